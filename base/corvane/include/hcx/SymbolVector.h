// hcx::SymbolVector: SYMBOL values stored as INT codes into a shared SymbolBase. The null symbol
// is code NULL_INT, and appending "" stores it. Integer block reads give the codes themselves;
// text reads (getString, getStringConst) give the pool's strings.
#pragma once

#include "hcx/FastVector.h"
#include "hcx/SymbolBase.h"

namespace hcx {

class SymbolVector : public FastVector<int> {
public:
    // `size` null codes over `base` (a new pool when it is empty).
    SymbolVector(const SymbolBaseSP& base, INDEX size, INDEX capacity);
    ~SymbolVector() override = default;

    using FastVector<int>::getString;
    using FastVector<int>::get;
    using FastVector<int>::set;
    using FastVector<int>::append;
    using FastVector<int>::setInt;
    using Constant::setString;
    using Vector::appendString;

    SymbolBaseSP getSymbolBase() const override { return base_; }
    VectorSP getInstance(INDEX size) const override;
    VectorSP getSubVector(INDEX start, INDEX len) const override;
    VectorSP getValue(INDEX capacity) const override;

    std::string getString(INDEX index) const override;
    ConstantSP get(INDEX index) const override;
    ConstantSP get(const ConstantSP& index) const override;
    bool getString(INDEX start, int len, char** buf) const override;
    char** getStringConst(INDEX start, int len, char** buf) const override;
    HalcyraString** getStringConst(INDEX start, int len, HalcyraString** buf) const override;
    const int* getSymbolConst(INDEX start, int len, int* buf, SymbolBase* symBase, bool insertIfNotThere) const override;

    void setString(INDEX index, const std::string& val) override;
    bool setString(INDEX start, int len, const std::string* buf) override;
    bool setString(INDEX start, int len, char** buf) override;
    bool set(INDEX index, const ConstantSP& value) override;
    bool set(INDEX index, const ConstantSP& value, INDEX valueIndex) override;
    bool set(const ConstantSP& index, const ConstantSP& value) override;
    bool assign(const ConstantSP& value) override;
    void nullFill(const ConstantSP& val) override;

    bool append(const ConstantSP& value, INDEX start, INDEX len) override;
    bool appendString(const std::string* buf, int len) override;
    bool appendString(const char** buf, int len) override;
    bool appendString(const HalcyraString* buf, int len) override;
    bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset = 0) override;

    // Codes are only taken when they name a text of the pool (or are null).
    bool appendInt(const int* buf, int len) override;
    bool setInt(INDEX start, int len, const int* buf) override;

private:
    // No codes and no storage yet: a copy about to share another vector's (getValue).
    explicit SymbolVector(const SymbolBaseSP& base);
    // The codes of a scalar's text (n times) or of a vector's texts [offset, offset + n), in
    // this vector's pool; false when the value holds no texts.
    bool codesOf(const ConstantSP& value, INDEX offset, INDEX n, int* out);
    bool validCodes(const int* codes, int n) const;

    SymbolBaseSP base_;
};

}  // namespace hcx
