// VOID values in their three flavours: nothing (an empty argument), an explicit null, and the
// default-argument marker. The three shared instances live on Expression.
#pragma once

#include "hcx/Constant.h"

namespace hcx {

class Void : public Constant {
public:
    explicit Void(bool explicitNull = false, bool isDefault = false);

    bool isExplicitNull() const { return explicitNull_; }
    bool isDefault() const { return default_; }

    DATA_TYPE getRawType() const override { return DT_VOID; }
    ConstantSP getInstance() const override { return new Void(explicitNull_, default_); }
    ConstantSP getValue() const override { return new Void(explicitNull_, default_); }
    std::string getScript() const override { return "NULL"; }
    std::string getString() const override { return ""; }
    bool isNull() const override { return true; }

    char getBool() const override { return NULL_BOOL; }
    char getChar() const override { return NULL_CHAR; }
    short getShort() const override { return NULL_SHORT; }
    int getInt() const override { return NULL_INT; }
    long long getLong() const override { return NULL_LONG; }
    INDEX getIndex() const override { return NULL_INT; }
    float getFloat() const override { return NULL_FLOAT; }
    double getDouble() const override { return NULL_DOUBLE; }
    bool equal(const ConstantSP& target) const override { return target && target->getType() == DT_VOID; }
    int compare(INDEX, const ConstantSP& target) const override { return target->isNull() ? 0 : -1; }
    bool isNull(INDEX start, int len, char* buf) const override;
    bool isValid(INDEX start, int len, char* buf) const override;

private:
    bool explicitNull_;
    bool default_;
};

class Expression {
public:
    static ConstantSP void_;     // nothing: an empty slot or argument
    static ConstantSP null_;     // an explicit NULL
    static ConstantSP default_;  // a parameter left to its default
};

}  // namespace hcx
