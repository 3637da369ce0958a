// hcx::String: a text scalar of type STRING, BLOB (raw bytes, `String(text, true)`) or SYMBOL (a
// string scalar; only vectors keep symbols as codes). The empty text is the null.
#pragma once

#include <string>

#include "hcx/Constant.h"

namespace hcx {

class String : public Constant {
public:
    using Constant::getString; using Constant::getStringRef; using Constant::setString;
    using Constant::isNull; using Constant::isValid; using Constant::getScript; using Constant::set;
    using Constant::serialize;

    String() : String(std::string(), false) {}
    explicit String(std::string value, bool blob = false)
        : Constant(static_cast<unsigned short>(3), blob ? DT_BLOB : DT_STRING, LITERAL), val_(std::move(value)),
          halcyra_(val_) { setLeafObject(true); }
    String(const HalcyraString& value, bool blob) : String(value.str(), blob) {}
    explicit String(const char* value) : String(std::string(value ? value : "")) {}
    // A SYMBOL scalar: the same text value under the SYMBOL type code.
    static String* symbol(std::string value);

    bool isBlob() const { return getType() == DT_BLOB; }

    DATA_TYPE getRawType() const override { return getType() == DT_BLOB ? DT_BLOB : DT_STRING; }
    ConstantSP getInstance() const override;
    ConstantSP getValue() const override;

    bool isNull() const override { return val_.empty(); }
    void setNull() override { setText(std::string()); }
    std::string getString() const override { return val_; }
    const std::string& getStringRef() const override { return val_; }
    const std::string& getStringRef(INDEX) const override { return val_; }
    // Overwrites in place: a text that fits the current capacity allocates nothing, so a scalar
    // refilled per event costs no allocation.
    void setString(const std::string& value) override {
        val_.assign(value);
        halcyra_.assign(val_.data(), val_.size());
    }
    // Quoted so that the script reads the same text back.
    std::string getScript() const override;

    bool isNull(INDEX, int len, char* buf) const override;
    bool isValid(INDEX, int len, char* buf) const override;
    bool getString(INDEX, int len, std::string** buf) const override;
    bool getString(INDEX, int len, char** buf) const override;
    char** getStringConst(INDEX, int len, char** buf) const override;
    HalcyraString** getStringConst(INDEX, int len, HalcyraString** buf) const override;
    bool setString(INDEX, int len, const std::string* buf) override;

    bool assign(const ConstantSP& value) override;
    void nullFill(const ConstantSP& value) override;
    bool set(INDEX, const ConstantSP& value, INDEX valueIndex) override;
    int compare(INDEX, const ConstantSP& target) const override;
    unsigned long long hash() const override;
    // Equal to any scalar text of the same text (STRING and SYMBOL alike), but a BLOB only to a BLOB.
    bool equal(const ConstantSP& target) const override;
    void serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const override;
    long long getAllocatedMemory() const override { return 16 + 32 + static_cast<long long>(val_.capacity()); }

private:
    void setText(std::string value) {
        val_ = std::move(value);
        halcyra_.assign(val_.data(), val_.size());
    }

    std::string val_;
    // The same text in the engine's string form, for getStringConst(HalcyraString**); kept in step
    // with val_ by every write, so const reads never modify the object.
    HalcyraString halcyra_;
};

}  // namespace hcx
