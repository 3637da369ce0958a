// hcx::AbstractScalar<T>: one in-band-null value of a fixed width, with the typed reads and writes,
// ordering, assignment, increments, script text and compact code forms that every numeric and
// temporal scalar shares; and the plain scalars Bool, Char, Short, Int, Long, Float, Double over it.
//
// Null mapping: every width has its own null (NULL_BOOL ... NULL_DOUBLE); a read into another width
// turns the null into that width's null, a write of a width's null stores this value's null.
// Narrowing integer reads and writes keep the low bits; floating values are truncated toward zero
// into integers, and NaN, infinities and out-of-range values become null.
#pragma once

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "hcx/CodeBuffer.h"
#include "hcx/Constant.h"
#include "hcx/DecimalScaling.h"
#include "hcx/HashMix.h"
#include "hcx/TypeNames.h"

namespace hcx {

namespace scalar_detail {

// Ties each of the six storage types to its null, so templates can ask for the null of whatever
// width they work in. The primary template has no body, so another T needs its own specialisation
// here. Typed reads in the class below compare with this null before converting, and typed writes
// compare with the incoming width's null before storing, because a null is an ordinary value of
// its type and would otherwise be converted as a number.
template <class T> constexpr T nullOf();
template <> constexpr char nullOf<char>() { return NULL_CHAR; }
template <> constexpr short nullOf<short>() { return NULL_SHORT; }
template <> constexpr int nullOf<int>() { return NULL_INT; }
template <> constexpr long long nullOf<long long>() { return NULL_LONG; }
template <> constexpr float nullOf<float>() { return NULL_FLOAT; }
template <> constexpr double nullOf<double>() { return NULL_DOUBLE; }

// A double into width T: truncated toward zero; NaN, infinities, the double null and values outside
// [-2^(bits-1), 2^(bits-1)) give T's null.
template <class T>
inline T castDouble(double x) {
    // The double null has to be caught before the range tests, which would treat it as just
    // another number.
    if (x == NULL_DOUBLE || std::isnan(x)) return nullOf<T>();
    if constexpr (std::is_integral_v<T>) {
        // The limit comes from min() because max() is not exact for 64 bits: 2^63-1 becomes 2^63
        // as a double. Negating min() gives exactly 2^63, which the test below excludes.
        constexpr double bound = -static_cast<double>(std::numeric_limits<T>::min());  // 2^(bits-1), exact
        // Converting an out-of-range double to an integer is undefined in C++, so the range is
        // tested first. For int, 2147483647.5 passes and truncates to 2147483647, while
        // 2147483648.0 gives the null. Infinities fail here too.
        if (!(x >= -bound && x < bound)) return nullOf<T>();
        return static_cast<T>(x);
    } else if constexpr (std::is_same_v<T, float>) {
        // Values beyond the float range, such as 1e39, and infinities become the null here instead
        // of reaching the narrowing cast.
        if (!(std::fabs(x) <= static_cast<double>(FLT_MAX))) return nullOf<T>();
        return static_cast<float>(x);
    } else {
        return std::isfinite(x) ? x : nullOf<T>();
    }
}

// An integer of another width into T: its null gives T's null; integers keep their low bits.
template <class T, class S>
inline T castIntegral(S x) {
    // The null is tested in the source width, because after narrowing only its low bits would be
    // left. A non-null int 300 read into a char becomes 44 (300 - 256).
    if (x == nullOf<S>()) return nullOf<T>();
    return static_cast<T>(x);
}

// A non-null value of width T read as width R.
template <class R, class T>
inline R convert(T v) {
    // The caller must have ruled out the null, as read() does. Integers convert directly, so
    // narrowing wraps and never fails; floating values headed for an integer or a float go through
    // castDouble, which turns what does not fit into the null.
    if constexpr (std::is_integral_v<T>) {
        return static_cast<R>(v);
    } else if constexpr (std::is_integral_v<R>) {
        return castDouble<R>(static_cast<double>(v));
    } else if constexpr (std::is_same_v<R, float>) {
        return castDouble<float>(static_cast<double>(v));
    } else {
        return static_cast<R>(v);
    }
}

// Element serialisation of a value of `width` bytes: its bytes from byte `offset` on, at most
// bufSize of them; complete (numElement 1) or partial (the offset to resume from). -1 when nothing
// is left or the request is malformed.
inline int serializeBytes(const char* bytes, int width, char* buf, int bufSize, int offset, int& numElement,
                          int& partial) {
    // A value can be sent in pieces. With width 8 and bufSize 5, the call at offset 0 writes 5
    // bytes, sets numElement to 0 and partial to 5; the call at offset 5 writes the last 3, sets
    // numElement to 1 and partial to 0.
    const int remaining = width - offset;
    // On this return numElement and partial are left as they were, so the caller must look at the
    // result before using them.
    if (remaining < 0 || offset < 0 || bufSize < 0) return -1;
    if (bufSize < remaining) {
        std::memcpy(buf, bytes + offset, static_cast<std::size_t>(bufSize));
        numElement = 0;
        partial = offset + bufSize;
        return bufSize;
    }
    std::memcpy(buf, bytes + offset, static_cast<std::size_t>(remaining));
    numElement = 1;
    partial = 0;
    return remaining;
}

using ::hcx::mixHash;

// A len of zero or less writes nothing; buf must have room for len elements.
template <class T>
inline void fillBuffer(T* buf, int len, T value) {
    for (int i = 0; i < len; ++i) buf[i] = value;
}

}  // namespace scalar_detail

// Holds one value in val_, with the null in band. Reads go through read(), which maps the null and
// converts; most writes end in store() or one of its variants, which put the value into stored
// form. Positions are ignored throughout. T alone does not decide the behaviour: Bool and Char
// both store a char, and the category given at construction tells them apart at run time.
template <class T>
class AbstractScalar : public Constant {
    static constexpr bool INTEGRAL_VALUE = std::is_integral_v<T>;

public:
    using Constant::getBool; using Constant::getChar; using Constant::getShort; using Constant::getInt;
    using Constant::getLong; using Constant::getIndex; using Constant::getFloat; using Constant::getDouble;
    using Constant::setBool; using Constant::setChar; using Constant::setShort; using Constant::setInt;
    using Constant::setLong; using Constant::setIndex; using Constant::setFloat; using Constant::setDouble;
    using Constant::isNull; using Constant::isValid; using Constant::get; using Constant::set;
    using Constant::getScript; using Constant::getString; using Constant::serialize; using Constant::setNull;
    using Constant::getDecimal32; using Constant::getDecimal64; using Constant::getDecimal128;
    using Constant::setDecimal32; using Constant::setDecimal64; using Constant::setDecimal128;

    // Stores the value untouched, so a subclass with a stricter stored form must see to it itself,
    // as Bool, Float and Double do in their constructors.
    AbstractScalar(DATA_TYPE type, DATA_CATEGORY category, T value)
        : Constant(static_cast<unsigned short>(3), type, category), val_(value) { setLeafObject(true); }
    ~AbstractScalar() override = default;

    T getRawValue() const { return val_; }
    // Bypasses store(), so the value must already be in stored form: 0, 1 or the null for a BOOL,
    // and no NaN or infinity for a floating type.
    void setRawValue(T value) { val_ = value; }

    // The test is plain equality. A NaN equals nothing, so one held in val_ would count as a valid
    // value; this is why floating writes pass through castDouble.
    bool isNull() const override { return val_ == scalar_detail::nullOf<T>(); }
    void setNull() override { val_ = scalar_detail::nullOf<T>(); }

    // ---- scalar reads ----
    char getBool() const override {
        // Needed before the test against zero, which would otherwise give the null a truth value.
        if (isNull()) return NULL_BOOL;
        return val_ != 0 ? 1 : 0;
    }
    char getChar() const override { return read<char>(); }
    short getShort() const override { return read<short>(); }
    int getInt() const override { return read<int>(); }
    long long getLong() const override { return read<long long>(); }
    INDEX getIndex() const override { return read<int>(); }
    float getFloat() const override { return read<float>(); }
    double getDouble() const override { return read<double>(); }

    // ---- scalar writes ----
    void setBool(char x) override { x == NULL_BOOL ? setNull() : storeInteger(x); }
    // In these setters the null is recognised in the width of the argument, before any narrowing.
    // Other values wrap to the stored width, so setInt(300) leaves 44 in a CHAR, but 1 in a BOOL.
    void setChar(char x) override { x == NULL_CHAR ? setNull() : storeInteger(x); }
    void setShort(short x) override { x == NULL_SHORT ? setNull() : storeInteger(x); }
    void setInt(int x) override {
        // With equal widths the null has the same representation on both sides, so a plain copy
        // carries it over without a test. The same holds for setLong on a 64-bit value.
        if constexpr (std::is_same_v<T, int>) val_ = x;
        else x == NULL_INT ? setNull() : storeInteger(x);
    }
    void setLong(long long x) override {
        if constexpr (std::is_same_v<T, long long>) val_ = x;
        else x == NULL_LONG ? setNull() : storeInteger(x);
    }
    void setIndex(INDEX x) override { x == NULL_INT ? setNull() : storeInteger(x); }
    // NULL_FLOAT must be caught before the argument widens to double, since castDouble recognises
    // only the double null.
    void setFloat(float x) override { x == NULL_FLOAT ? setNull() : storeFloating(x); }
    void setDouble(double x) override { x == NULL_DOUBLE ? setNull() : storeFloating(x); }

    // ---- range and index-list reads: a scalar has the same value at every position ----
    bool isNull(INDEX, int len, char* buf) const override { return fill(buf, len, static_cast<char>(isNull() ? 1 : 0)); }
    bool isValid(INDEX, int len, char* buf) const override { return fill(buf, len, static_cast<char>(isNull() ? 0 : 1)); }
    // The scalar getter runs once and its result is repeated len times. The getter is virtual, so
    // a subclass that overrides it, as Double does with getDouble, changes the range reads too.
    bool getBool(INDEX, int len, char* buf) const override { return fill(buf, len, getBool()); }
    bool getChar(INDEX, int len, char* buf) const override { return fill(buf, len, getChar()); }
    bool getShort(INDEX, int len, short* buf) const override { return fill(buf, len, getShort()); }
    bool getInt(INDEX, int len, int* buf) const override { return fill(buf, len, getInt()); }
    bool getLong(INDEX, int len, long long* buf) const override { return fill(buf, len, getLong()); }
    bool getIndex(INDEX, int len, INDEX* buf) const override { return fill(buf, len, getIndex()); }
    bool getFloat(INDEX, int len, float* buf) const override { return fill(buf, len, getFloat()); }
    bool getDouble(INDEX, int len, double* buf) const override { return fill(buf, len, getDouble()); }
    // The index list is never read, so its positions are not range-checked either.
    bool isNull(const INDEX*, int len, char* buf) const override { return fill(buf, len, static_cast<char>(isNull() ? 1 : 0)); }
    bool isValid(const INDEX*, int len, char* buf) const override { return fill(buf, len, static_cast<char>(isNull() ? 0 : 1)); }
    bool getBool(const INDEX*, int len, char* buf) const override { return fill(buf, len, getBool()); }
    bool getChar(const INDEX*, int len, char* buf) const override { return fill(buf, len, getChar()); }
    bool getShort(const INDEX*, int len, short* buf) const override { return fill(buf, len, getShort()); }
    bool getInt(const INDEX*, int len, int* buf) const override { return fill(buf, len, getInt()); }
    bool getLong(const INDEX*, int len, long long* buf) const override { return fill(buf, len, getLong()); }
    bool getIndex(const INDEX*, int len, INDEX* buf) const override { return fill(buf, len, getIndex()); }
    bool getFloat(const INDEX*, int len, float* buf) const override { return fill(buf, len, getFloat()); }
    bool getDouble(const INDEX*, int len, double* buf) const override { return fill(buf, len, getDouble()); }

    // The Const forms fill the caller's buffer and return it, never a pointer into the scalar. The
    // result therefore lives as long as that buffer and does not follow later writes.
    const char* getBoolConst(INDEX, int len, char* buf) const override { fill(buf, len, getBool()); return buf; }
    const char* getCharConst(INDEX, int len, char* buf) const override { fill(buf, len, getChar()); return buf; }
    const short* getShortConst(INDEX, int len, short* buf) const override { fill(buf, len, getShort()); return buf; }
    const int* getIntConst(INDEX, int len, int* buf) const override { fill(buf, len, getInt()); return buf; }
    const long long* getLongConst(INDEX, int len, long long* buf) const override { fill(buf, len, getLong()); return buf; }
    const INDEX* getIndexConst(INDEX, int len, INDEX* buf) const override { fill(buf, len, getIndex()); return buf; }
    const float* getFloatConst(INDEX, int len, float* buf) const override { fill(buf, len, getFloat()); return buf; }
    const double* getDoubleConst(INDEX, int len, double* buf) const override { fill(buf, len, getDouble()); return buf; }

    // ---- range writes: a scalar takes exactly one element ----
    bool setBool(INDEX, int len, const char* buf) override { return len == 1 ? (setBool(buf[0]), true) : false; }
    // The start position is ignored. Any count other than 1 returns false and leaves the value
    // unchanged, and buf is not read then.
    bool setChar(INDEX, int len, const char* buf) override { return len == 1 ? (setChar(buf[0]), true) : false; }
    bool setShort(INDEX, int len, const short* buf) override { return len == 1 ? (setShort(buf[0]), true) : false; }
    bool setInt(INDEX, int len, const int* buf) override { return len == 1 ? (setInt(buf[0]), true) : false; }
    bool setLong(INDEX, int len, const long long* buf) override { return len == 1 ? (setLong(buf[0]), true) : false; }
    bool setFloat(INDEX, int len, const float* buf) override { return len == 1 ? (setFloat(buf[0]), true) : false; }
    bool setDouble(INDEX, int len, const double* buf) override { return len == 1 ? (setDouble(buf[0]), true) : false; }

    // ---- decimals: every form forwards to readDecimal / writeDecimal ----
    int getDecimal32(int scale) const override { return getDecimal32(0, scale); }
    long long getDecimal64(int scale) const override { return getDecimal64(0, scale); }
    __int128 getDecimal128(int scale) const override { return getDecimal128(0, scale); }
    // The single-value forms ask for a range of one. The initial 0 never reaches the caller:
    // readDecimal either overwrites r, with the raw null for a null value, or throws.
    int getDecimal32(INDEX index, int scale) const override { int r = 0; getDecimal32(index, 1, scale, &r); return r; }
    long long getDecimal64(INDEX index, int scale) const override { long long r = 0; getDecimal64(index, 1, scale, &r); return r; }
    __int128 getDecimal128(INDEX index, int scale) const override { __int128 r = 0; getDecimal128(index, 1, scale, &r); return r; }
    bool getDecimal32(INDEX start, int len, int scale, int* buf) const override { return readDecimal(start, len, scale, buf); }
    bool getDecimal64(INDEX start, int len, int scale, long long* buf) const override { return readDecimal(start, len, scale, buf); }
    bool getDecimal128(INDEX start, int len, int scale, __int128* buf) const override { return readDecimal(start, len, scale, buf); }
    // The index list is dropped and 0 passed as the start, since readDecimal ignores the position.
    bool getDecimal32(const INDEX*, int len, int scale, int* buf) const override { return readDecimal(0, len, scale, buf); }
    bool getDecimal64(const INDEX*, int len, int scale, long long* buf) const override { return readDecimal(0, len, scale, buf); }
    bool getDecimal128(const INDEX*, int len, int scale, __int128* buf) const override { return readDecimal(0, len, scale, buf); }
    const int* getDecimal32Const(INDEX start, int len, int scale, int* buf) const override { return getDecimal32Buffer(start, len, scale, buf); }
    const long long* getDecimal64Const(INDEX start, int len, int scale, long long* buf) const override { return getDecimal64Buffer(start, len, scale, buf); }
    const __int128* getDecimal128Const(INDEX start, int len, int scale, __int128* buf) const override { return getDecimal128Buffer(start, len, scale, buf); }
    int* getDecimal32Buffer(INDEX start, int len, int scale, int* buf) const override { readDecimal(start, len, scale, buf); return buf; }
    long long* getDecimal64Buffer(INDEX start, int len, int scale, long long* buf) const override { readDecimal(start, len, scale, buf); return buf; }
    __int128* getDecimal128Buffer(INDEX start, int len, int scale, __int128* buf) const override { readDecimal(start, len, scale, buf); return buf; }
    // The argument serves as a one-element buffer, which meets the count of 1 that writeDecimal
    // insists on.
    bool setDecimal32(INDEX index, int scale, int val) override { return setDecimal32(index, 1, scale, &val); }
    bool setDecimal64(INDEX index, int scale, long long val) override { return setDecimal64(index, 1, scale, &val); }
    bool setDecimal128(INDEX index, int scale, __int128 val) override { return setDecimal128(index, 1, scale, &val); }
    bool setDecimal32(INDEX start, int len, int scale, const int* buf) override { return writeDecimal(start, len, scale, buf); }
    bool setDecimal64(INDEX start, int len, int scale, const long long* buf) override { return writeDecimal(start, len, scale, buf); }
    bool setDecimal128(INDEX start, int len, int scale, const __int128* buf) override { return writeDecimal(start, len, scale, buf); }

    // ---- ordering, assignment, increments ----
    // Nulls first; integers compare exactly with integers, and through doubles with floating and
    // decimal targets, so 2 < 2.5 and an INT never equals a LONG that only shares its low bits.
    int compare(INDEX, const ConstantSP& target) const override {
        // Both null cases are settled first, so the numeric comparisons below never see a null as
        // a number. Two nulls compare equal, whatever their widths.
        if (isNull()) return target->isNull() ? 0 : -1;
        if (target->isNull()) return 1;
        if constexpr (INTEGRAL_VALUE) {
            const DATA_CATEGORY c = target->getCategory();
            // Reading the target as a 64-bit integer keeps INT 1 apart from LONG 4294967297, whose
            // low 32 bits are also 1. Floating and decimal targets are kept out because getLong
            // would truncate 2.5 to 2 and report it equal to 2.
            if (c != FLOATING && c != DENARY) return threeWay(static_cast<long long>(val_), target->getLong());
        }
        // Where long double has a 64-bit mantissa, as on x86 Linux, a LONG such as
        // 9007199254740993 stays exact on this side; a plain double would round it to
        // 9007199254740992. The target still comes through getDouble.
        return threeWay(static_cast<long double>(val_), static_cast<long double>(target->getDouble()));
    }

    bool assign(const ConstantSP& value) override {
        if (value->isNull(0)) {
            setNull();
            return true;
        }
        if constexpr (INTEGRAL_VALUE) {
            if (getCategory() != FLOATING) {
                // A non-null source can still come back from getLong as NULL_LONG, as a DOUBLE of
                // 1e30 does, and then the null is stored. What fits 64 bits wraps to this width: a
                // DOUBLE of 5e9 assigned to an INT leaves 705032704, whereas setDouble(5e9) stores
                // the null.
                storeLongOrNull(value->getLong());
                return true;
            }
        }
        storeFloating(value->getDouble());
        return true;
    }

    void nullFill(const ConstantSP& value) override {
        // Only a null is replaced; a valid value stays whatever the argument holds.
        if (!isNull()) return;
        if (value->getCategory() == FLOATING) storeFloating(value->getDouble());
        else storeLongOrNull(value->getLong());
    }

    bool add(INDEX, INDEX, long long inc) override {
        // A null stays null under an increment, and false tells the caller that nothing was added.
        if (isNull()) return false;
        if constexpr (INTEGRAL_VALUE) {
            using UT = std::make_unsigned_t<T>;
            // The sum is made in the unsigned type because signed overflow is undefined in C++. An
            // INT of 2147483647 plus 1 becomes -2147483648.
            val_ = static_cast<T>(static_cast<UT>(static_cast<UT>(val_) + static_cast<UT>(inc)));  // wraps
        } else {
            // The sum is made in double and checked on the way back, so a FLOAT pushed beyond its
            // range becomes the null, not infinity.
            store(scalar_detail::castDouble<T>(static_cast<double>(val_) + static_cast<double>(inc)));
        }
        return true;
    }
    bool add(INDEX, INDEX, double inc) override {
        if (isNull()) return false;
        // For integer storage the fraction is cut at each call: 3 plus 0.75 is 3.75 and is stored
        // as 3, so repeated small increments do not add up. A sum outside T's range becomes the
        // null.
        store(scalar_detail::castDouble<T>(static_cast<double>(val_) + inc));
        return true;
    }

    bool set(INDEX, const ConstantSP& value, INDEX valueIndex) override {
        // The source is read in this scalar's own width, so its getter already returns the
        // matching null and val_ can be written directly. A BOOL has to use getBool, since getChar
        // could hand it a value such as 5 and break the rule of 0, 1 or null.
        if constexpr (std::is_same_v<T, char>) val_ = getCategory() == LOGICAL ? value->getBool(valueIndex) : value->getChar(valueIndex);
        else if constexpr (std::is_same_v<T, short>) val_ = value->getShort(valueIndex);
        else if constexpr (std::is_same_v<T, int>) val_ = value->getInt(valueIndex);
        else if constexpr (std::is_same_v<T, long long>) val_ = value->getLong(valueIndex);
        else if constexpr (std::is_same_v<T, float>) val_ = value->getFloat(valueIndex);
        else val_ = value->getDouble(valueIndex);
        return true;
    }

    // A scalar index gives a copy; a vector, pair or matrix index gives a vector of that many
    // copies (the index's elements are not looked at).
    ConstantSP get(const ConstantSP& index) const override;

    unsigned long long hash() const override {
        // Integers are widened to 64 bits with their sign before mixing, so INT 7 and LONG 7 hash
        // alike. Floating values hash the bits of their double form, so FLOAT 0.5 and DOUBLE 0.5
        // agree, but INT 2 and DOUBLE 2.0 are mixed from different bits.
        if constexpr (INTEGRAL_VALUE) {
            return scalar_detail::mixHash(static_cast<unsigned long long>(static_cast<long long>(val_)));
        } else {
            double d = val_ == 0 ? 0.0 : static_cast<double>(val_);  // +0.0 and -0.0 are equal
            unsigned long long bits;
            std::memcpy(&bits, &d, sizeof bits);
            return scalar_detail::mixHash(bits);
        }
    }
    bool equal(const ConstantSP& target) const override {
        // Stricter than compare: the types must match, so INT 1 does not equal LONG 1 although
        // compare gives 0. Two nulls of one type are equal, and an empty pointer equals nothing.
        return target && target->getType() == getType() && target->getForm() == DF_SCALAR && compare(0, target) == 0;
    }

    // ---- texts ----
    std::string getString() const override {
        if (isNull()) return std::string();
        // The cast makes a CHAR print as its number, 65 and not a letter. It would also drop a
        // fraction, so Float and Double override this method.
        return std::to_string(static_cast<long long>(val_));
    }
    std::string getScript() const override { return isNull() ? nullScript() : getString(); }
    std::string getScript(Heap* heap) const override { return isNull() ? nullScript() : getString(heap); }

    // ---- code forms ----
    // 1 byte 0, the type code as a little-endian u16, then the value's little-endian bytes.
    void serialize(const SmartPointer<ByteArrayCodeBuffer>& buffer) const override {
        if (!buffer) return;
        // Three header bytes plus the value: 7 bytes for an INT, 11 for a LONG.
        char out[3 + sizeof(T)];
        out[0] = 0;
        const unsigned short type = static_cast<unsigned short>(getType());
        // The type code is split by hand, low byte first, so its order does not depend on the
        // machine; the value's bytes are copied as they lie in memory.
        out[1] = static_cast<char>(type & 0xFF);
        out[2] = static_cast<char>(type >> 8);
        int complete = 0, partial = 0;
        // The space left is exactly sizeof(T), so the value is complete in one call and the two
        // progress outputs can be ignored.
        serialize(out + 3, static_cast<int>(sizeof(T)), 0, 0, complete, partial);
        buffer->write(out, static_cast<int>(sizeof out));
    }
    // The value's bytes from byte `offset` on, at most bufSize of them; -1 when nothing is left
    // (or the request is malformed).
    int serialize(char* buf, int bufSize, INDEX, int offset, int& numElement, int& partial) const override {
        return scalar_detail::serializeBytes(reinterpret_cast<const char*>(&val_), static_cast<int>(sizeof(T)), buf,
                                             bufSize, offset, numElement, partial);
    }

    long long getAllocatedMemory() const override { return sizeof(T) <= 4 ? 24 : 32; }

    // Takes no part in any behaviour; kept as the template's own operation after the common ones.
    virtual void reserved() {}

protected:
    // The suffix follows the engine type, not T, so scalars that share a storage width can still
    // write different null texts.
    std::string nullScript() const { return std::string("00") + Util::getDataTypeSymbol(getType()); }

    void store(T t) {
        // The null is tested before the BOOL step below, which would otherwise turn it into a
        // truth value.
        if (t == scalar_detail::nullOf<T>()) {
            setNull();
            return;
        }
        if constexpr (std::is_same_v<T, char>) {
            if (getCategory() == LOGICAL) t = t != 0 ? 1 : 0;
        }
        val_ = t;
    }
    // A non-null integer of any width: low bits kept, except that a BOOL takes any non-zero as 1.
    template <class S>
    void storeInteger(S x) {
        // A BOOL is decided on the full-width value, before narrowing: 256 has a zero low byte and
        // would end up false if it were cut to a char first.
        if constexpr (std::is_same_v<T, char>) {
            if (getCategory() == LOGICAL) {
                val_ = x != 0 ? 1 : 0;
                return;
            }
        }
        // The low bits left by narrowing can happen to equal T's null; the scalar is then null.
        store(static_cast<T>(x));
    }
    void storeLongOrNull(long long x) { x == NULL_LONG ? setNull() : storeInteger(x); }
    void storeFloating(double x) {
        // A BOOL counts any non-zero as true, so 0.5 stores 1, where castDouble would truncate it
        // to 0. NaN skips this branch and becomes the null below. The double null has to be ruled
        // out before the call, as setDouble and assign do, because here it would count as
        // non-zero.
        if constexpr (std::is_same_v<T, char>) {
            if (getCategory() == LOGICAL && !std::isnan(x)) {
                store(x != 0 ? 1 : 0);
                return;
            }
        }
        store(scalar_detail::castDouble<T>(x));
    }

    T val_;

private:
    template <class R>
    R read() const {
        // convert expects a non-null value; without this test the null would reach another width
        // as a number.
        if (isNull()) return scalar_detail::nullOf<R>();
        return scalar_detail::convert<R>(val_);
    }
    template <class B>
    static bool fill(B* buf, int len, B value) {
        // The constant true lets the range reads return this call directly: a scalar can serve any
        // range.
        scalar_detail::fillBuffer(buf, len, value);
        return true;
    }
    template <class V>
    static int threeWay(V a, V b) { return a == b ? 0 : (a < b ? -1 : 1); }

    // The value at `scale` in raw units of U, into all len elements; throws when it does not fit.
    template <class U>
    bool readDecimal(INDEX, int len, int scale, U* buf) const {
        // The scale is checked before the length, so a bad scale throws even when no element is
        // asked for.
        if (!decimal_scaling::isValidScale<U>(scale)) decimal_scaling::throwScaleOutOfRange<U>(scale);
        if (len <= 0) return true;
        // Starts as the raw null, which is what a null scalar writes. The conversion runs once,
        // before buf is touched, so an overflow leaves the buffer unchanged. INT 12 at scale 3
        // gives 12000; INT 3000000 at scale 3 needs 3000000000, which a 32-bit raw value cannot
        // hold, and throws.
        U raw = decimal_scaling::nullRaw<U>();
        if (!isNull()) {
            bool ok;
            if constexpr (INTEGRAL_VALUE) ok = decimal_scaling::fromInteger<U>(val_, scale, raw);
            else ok = decimal_scaling::fromDouble<U>(static_cast<double>(val_), scale, raw);
            if (!ok) decimal_scaling::throwOverflow<U>(getString(), scale);
        }
        scalar_detail::fillBuffer(buf, len, raw);
        return true;
    }
    // One raw decimal at `scale` into this value: rounded half away from zero for integers; false
    // when it does not fit, the count is not 1 or the scale is out of range.
    template <class U>
    bool writeDecimal(INDEX, int len, int scale, const U* buf) {
        // Unlike readDecimal, a bad scale is reported by false and not by an exception.
        if (len != 1 || !decimal_scaling::isValidScale<U>(scale)) return false;
        if (buf[0] == decimal_scaling::nullRaw<U>()) {
            setNull();
            return true;
        }
        if constexpr (INTEGRAL_VALUE) {
            long long whole;
            // Rescaling to 0 leaves the whole number: raw 250 at scale 2 is 2.5 and becomes 3, raw
            // -250 becomes -3.
            if (!decimal_scaling::rescale<long long>(buf[0], scale, 0, whole)) return false;
            // Decimal writes refuse what the integer setters would wrap: 300 into a CHAR returns
            // false and keeps the old value. A result equal to T's null is refused as well, since
            // storing it would turn a valid number into a null.
            if (whole < std::numeric_limits<T>::min() || whole > std::numeric_limits<T>::max() ||
                whole == scalar_detail::nullOf<T>())
                return false;
            store(static_cast<T>(whole));
        } else {
            // Goes through double, so digits of a wide decimal beyond a double's precision are
            // lost.
            storeFloating(decimal_scaling::toDouble(buf[0], scale));
        }
        return true;
    }
};

// These declarations keep each including source from instantiating the six templates again; one
// source must hold the matching explicit instantiations. The get that takes an index is only
// declared in the class, so its definition has to be visible there.
extern template class AbstractScalar<char>;
extern template class AbstractScalar<short>;
extern template class AbstractScalar<int>;
extern template class AbstractScalar<long long>;
extern template class AbstractScalar<float>;
extern template class AbstractScalar<double>;

// BOOL: stores 0, 1 or the null; any non-zero write is 1.
class Bool : public AbstractScalar<char> {
public:
    explicit Bool(char value = 0) : AbstractScalar<char>(DT_BOOL, LOGICAL, value) {
        // The base has already stored the raw argument, so Bool(5) is corrected to 1 here, while 0
        // and the null stay.
        if (value != NULL_BOOL && value != 0) val_ = 1;
    }
    DATA_TYPE getRawType() const override { return DT_BOOL; }
    ConstantSP getInstance() const override { return new Bool(); }
    // Builds an independent copy. A null survives because the constructor leaves NULL_BOOL alone.
    ConstantSP getValue() const override { return new Bool(val_); }
    std::string getString() const override;
    using AbstractScalar<char>::getString;
};

// Shares its storage type with Bool; the INTEGRAL category is what makes store() and
// storeInteger() keep values other than 0 and 1.
class Char : public AbstractScalar<char> {
public:
    explicit Char(char value = 0) : AbstractScalar<char>(DT_CHAR, INTEGRAL, value) {}
    DATA_TYPE getRawType() const override { return DT_CHAR; }
    ConstantSP getInstance() const override { return new Char(); }
    ConstantSP getValue() const override { return new Char(val_); }
};

class Short : public AbstractScalar<short> {
public:
    explicit Short(short value = 0) : AbstractScalar<short>(DT_SHORT, INTEGRAL, value) {}
    DATA_TYPE getRawType() const override { return DT_SHORT; }
    ConstantSP getInstance() const override { return new Short(); }
    ConstantSP getValue() const override { return new Short(val_); }
};

class Int : public AbstractScalar<int> {
public:
    explicit Int(int value = 0) : AbstractScalar<int>(DT_INT, INTEGRAL, value) {}
    DATA_TYPE getRawType() const override { return DT_INT; }
    ConstantSP getInstance() const override { return new Int(); }
    ConstantSP getValue() const override { return new Int(val_); }

protected:
    // For types that store an int under their own type code and category. Such a class should
    // override getRawType, getInstance and getValue as well, since the inherited ones report and
    // create a plain INT.
    Int(DATA_TYPE type, DATA_CATEGORY category, int value) : AbstractScalar<int>(type, category, value) {}
};

class Long : public AbstractScalar<long long> {
public:
    explicit Long(long long value = 0) : AbstractScalar<long long>(DT_LONG, INTEGRAL, value) {}
    DATA_TYPE getRawType() const override { return DT_LONG; }
    ConstantSP getInstance() const override { return new Long(); }
    ConstantSP getValue() const override { return new Long(val_); }

protected:
    // The 64-bit counterpart of Int's protected constructor; the inherited getInstance and
    // getValue likewise create a plain LONG unless overridden.
    Long(DATA_TYPE type, DATA_CATEGORY category, long long value) : AbstractScalar<long long>(type, category, value) {}
};

// FLOAT and DOUBLE: NaN and infinities are never stored; writing one stores the null.
class Float : public AbstractScalar<float> {
public:
    // The argument is filtered before the base stores it, because the base constructor does no
    // checking: a Float built from infinity or NaN is null from the start.
    explicit Float(float value = 0) : AbstractScalar<float>(DT_FLOAT, FLOATING, scalar_detail::castDouble<float>(value)) {}
    DATA_TYPE getRawType() const override { return DT_FLOAT; }
    ConstantSP getInstance() const override { return new Float(); }
    ConstantSP getValue() const override { return new Float(val_); }
    std::string getString() const override;
    std::string getScript() const override;
    // The heap plays no part in the text, so both forms give the same script; the base version
    // would go through getString(heap) instead.
    std::string getScript(Heap*) const override { return getScript(); }
    using AbstractScalar<float>::getString;
};

class Double : public AbstractScalar<double> {
public:
    explicit Double(double value = 0) : AbstractScalar<double>(DT_DOUBLE, FLOATING, scalar_detail::castDouble<double>(value)) {}
    DATA_TYPE getRawType() const override { return DT_DOUBLE; }
    ConstantSP getInstance() const override { return new Double(); }
    ConstantSP getValue() const override { return new Double(val_); }
    // No null test or conversion is needed, because the stored null already is the double null.
    // The range reads of doubles call this override too.
    double getDouble() const override { return val_; }
    std::string getString() const override;
    std::string getScript() const override;
    std::string getScript(Heap*) const override { return getScript(); }
    using AbstractScalar<double>::getString;
    using AbstractScalar<double>::getDouble;
};

}  // namespace hcx
