// hcx::StringVector: STRING and BLOB vectors, one contiguous array of HalcyraString. The null
// text is "". getStringConst hands out pointers to the stored strings, valid until the vector
// grows past its capacity or changes.
//
// getValue() copies the texts at once (unlike the fixed-width vectors, which share their storage
// until a write), so a result never sees its source's writes nor its source the result's.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "hcx/Alloc.h"
#include "hcx/Vector.h"

namespace hcx {

class StringVector : public Vector {
public:
    StringVector(DATA_TYPE type, INDEX size, INDEX capacity);
    ~StringVector() override = default;

    using Vector::getString;
    using Vector::isNull;
    using Vector::hasNull;
    using Vector::reverse;
    using Vector::append;
    using Constant::get;
    using Constant::set;
    using Constant::setString;
    using Vector::appendString;

    // Writable texts (a shared array is copied first).
    HalcyraString* data() { return static_cast<HalcyraString*>(getDataArray()); }
    // The texts, read in place without a copy.
    const HalcyraString* texts() const { return texts_->data(); }

    DATA_TYPE getRawType() const override { return getType(); }
    INDEX size() const override { return static_cast<INDEX>(texts_->size()); }
    INDEX capacity() const override { return static_cast<INDEX>(texts_->capacity()); }
    bool resize(INDEX size) override;
    void clear() override;
    bool reserve(INDEX capacity) override;
    int getUnitLength() const override { return static_cast<int>(sizeof(HalcyraString)); }
    bool isFastMode() const override { return true; }
    // Writable texts: a shared array is copied first.
    void* getDataArray() const override;
    VectorSP getInstance(INDEX size) const override;
    VectorSP getSubVector(INDEX start, INDEX len) const override;
    VectorSP getValue(INDEX capacity) const override;
    void reverse(INDEX start, INDEX len) override;
    bool hasNull(INDEX start, INDEX len) const override;
    long long getAllocatedMemory() const override;

    bool isNull(INDEX index) const override;
    std::string getString(INDEX index) const override;
    const HalcyraString& getHalcyraString(INDEX index) const;
    ConstantSP get(INDEX index) const override;
    ConstantSP get(const ConstantSP& index) const override;
    bool isNull(INDEX start, int len, char* buf) const override;
    bool isValid(INDEX start, int len, char* buf) const override;
    bool getString(INDEX start, int len, char** buf) const override;
    char** getStringConst(INDEX start, int len, char** buf) const override;
    HalcyraString** getStringConst(INDEX start, int len, HalcyraString** buf) const override;
    const int* getSymbolConst(INDEX start, int len, int* buf, SymbolBase* symBase, bool insertIfNotThere) const override;

    void setString(INDEX index, const std::string& val) override;
    void setNull(INDEX index) override;
    bool set(INDEX index, const ConstantSP& value) override;
    bool set(INDEX index, const ConstantSP& value, INDEX valueIndex) override;
    // Writes at the positions of an index vector (or one position), as update statements do.
    bool set(const ConstantSP& index, const ConstantSP& value) override;
    bool setString(INDEX start, int len, const std::string* buf) override;
    bool setString(INDEX start, int len, char** buf) override;
    bool assign(const ConstantSP& value) override;

    bool append(const ConstantSP& value, INDEX start, INDEX len) override;
    bool appendString(const std::string* buf, int len) override;
    bool appendString(const char** buf, int len) override;
    bool appendString(const HalcyraString* buf, int len) override;
    // Texts written once, straight into their slots (a converter's column of borrowed texts).
    bool appendString(const std::string_view* buf, int len);
    bool fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset = 0) override;

private:
    using Texts = std::vector<HalcyraString, EngineAllocator<HalcyraString>>;

    // A vector over texts another one holds (getValue).
    StringVector(DATA_TYPE type, std::shared_ptr<Texts> texts);

    // The array to write into, with room for `more` texts past the size: a shared one is copied
    // first. Every writing member starts here.
    Texts& writable(std::size_t more = 0);
    void checkIndex(INDEX index) const;
    void makeRoom(std::size_t more);
    void checkRange(INDEX start, long long len) const;
    // Texts of a scalar (n copies) or of a vector's elements [offset, offset + n), passed to
    // `sink` block by block; false when the value holds no texts.
    template <class Sink>
    bool forEachText(const ConstantSP& value, INDEX offset, INDEX n, Sink&& sink) const;
    static bool holdsTexts(const ConstantSP& value);

    std::shared_ptr<Texts> texts_;
};

}  // namespace hcx
