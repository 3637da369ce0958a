// FastVector: the write side (element and range writes, appends, fill, reading other constants).
#include <algorithm>

#include "FastVectorImpl.h"

namespace hcx {

namespace {
// Scale given for values that are not decimals; 0 or more means a decimal of that scale. writeFrom
// and appendFrom compare it with decimalScale() to decide whether the input can be copied in one
// pass or has to be converted.
constexpr int PLAIN = -1;
}  // namespace

// ---- single elements ----

#define HCX_FASTVECTOR_SET(E, NAME)                        \
    template <class T>                                     \
    void FastVector<T>::NAME(INDEX index, E val) {         \
        checkIndex(index);                                 \
        writeFrom<E>(index, 1, &val, PLAIN);               \
    }
// An index outside the vector throws here, while the range forms below answer false for a range
// that does not fit. The value goes through writeFrom as a range of one, so it is converted to T
// and the null flag is kept up to date.
HCX_FASTVECTOR_SET(char, setBool)
HCX_FASTVECTOR_SET(char, setChar)
HCX_FASTVECTOR_SET(short, setShort)
HCX_FASTVECTOR_SET(int, setInt)
HCX_FASTVECTOR_SET(long long, setLong)
HCX_FASTVECTOR_SET(INDEX, setIndex)
HCX_FASTVECTOR_SET(float, setFloat)
HCX_FASTVECTOR_SET(double, setDouble)
#undef HCX_FASTVECTOR_SET

template <class T>
void FastVector<T>::setBinary(INDEX index, int unitLength, const unsigned char* val) {
    checkIndex(index);
    // A unit of another width is ignored and the element keeps its value.
    if (unitLength != static_cast<int>(sizeof(T))) return;
    auto keep = ownForWrite();
    // Copied as bytes, so val needs no particular alignment.
    std::memcpy(static_cast<void*>(data_ + index), val, sizeof(T));
    noteNulls(data_ + index, 1);
}

// The null depends on the vector's type and not on T alone: in 16-byte storage it is two DOUBLE
// nulls for DT_POINT and DT_COMPLEX, and zero bytes otherwise. The flag is set directly because no
// scan is needed to know that a null was written.
template <class T>
void FastVector<T>::setNull(INDEX index) {
    checkIndex(index);
    auto keep = ownForWrite();
    data_[index] = fastvec::nullElement<T>(getType());
    containsNull_ = true;
}

// The single form passes the address of its argument as a buffer of length 1 to the range overload
// of the same name, which rescales from `scale` to the vector's own type. The result is false when
// the value cannot be stored.
#define HCX_FASTVECTOR_SET_DECIMAL(E, NAME)                          \
    template <class T>                                               \
    bool FastVector<T>::NAME(INDEX index, int scale, E val) {        \
        checkIndex(index);                                           \
        return NAME(index, 1, scale, &val);                          \
    }
HCX_FASTVECTOR_SET_DECIMAL(int, setDecimal32)
HCX_FASTVECTOR_SET_DECIMAL(long long, setDecimal64)
HCX_FASTVECTOR_SET_DECIMAL(__int128, setDecimal128)
#undef HCX_FASTVECTOR_SET_DECIMAL

// ---- ranges: a buffer obtained from get…Buffer is already in place ----

#define HCX_FASTVECTOR_SET_RANGE(E, NAME)                                      \
    template <class T>                                                         \
    bool FastVector<T>::NAME(INDEX start, int len, const E* buf) {             \
        auto keep = ownForWrite();                                             \
        if (static_cast<const void*>(buf) == static_cast<const void*>(data_ + start) && \
            sizeof(E) == sizeof(T) && start >= 0 && start + len <= size_) {    \
            noteNulls(data_ + start, len);                                     \
            return true;                                                       \
        }                                                                      \
        return writeFrom<E>(start, len, buf, PLAIN);                           \
    }
HCX_FASTVECTOR_SET_RANGE(char, setBool)
HCX_FASTVECTOR_SET_RANGE(char, setChar)
HCX_FASTVECTOR_SET_RANGE(short, setShort)
HCX_FASTVECTOR_SET_RANGE(int, setInt)
HCX_FASTVECTOR_SET_RANGE(long long, setLong)
HCX_FASTVECTOR_SET_RANGE(INDEX, setIndex)
HCX_FASTVECTOR_SET_RANGE(float, setFloat)
HCX_FASTVECTOR_SET_RANGE(double, setDouble)
#undef HCX_FASTVECTOR_SET_RANGE

#define HCX_FASTVECTOR_SET_DECIMAL_RANGE(E, NAME)                                  \
    template <class T>                                                             \
    bool FastVector<T>::NAME(INDEX start, int len, int scale, const E* buf) {      \
        if constexpr (fastvec::IS_BINARY<T>) decimalUnsupported(#NAME);            \
        auto keep = ownForWrite();                                                 \
        if (static_cast<const void*>(buf) == static_cast<const void*>(data_ + start) && \
            std::is_same_v<E, T> && isDecimal() && scale == scale_ && start >= 0 && start + len <= size_) { \
            noteNulls(data_ + start, len);                                         \
            return true;                                                           \
        }                                                                          \
        return writeFrom<E>(start, len, buf, scale);                               \
    }
HCX_FASTVECTOR_SET_DECIMAL_RANGE(int, setDecimal32)
HCX_FASTVECTOR_SET_DECIMAL_RANGE(long long, setDecimal64)
HCX_FASTVECTOR_SET_DECIMAL_RANGE(__int128, setDecimal128)
#undef HCX_FASTVECTOR_SET_DECIMAL_RANGE

template <class T>
bool FastVector<T>::setBinary(INDEX start, int len, int unitLength, const unsigned char* buf) {
    // All conditions are tested before the storage is touched, so a false result means that
    // nothing was written.
    if (unitLength != static_cast<int>(sizeof(T)) || start < 0 || len < 0 || start + len > size_) return false;
    auto keep = ownForWrite();
    // When buf is the storage itself, the caller has already put the bytes in place and only the
    // null scan is left. Otherwise memmove is used because buf may overlap the target range.
    if (static_cast<const void*>(buf) != static_cast<const void*>(data_ + start))
        std::memmove(static_cast<void*>(data_ + start), buf, sizeof(T) * static_cast<std::size_t>(len));
    noteNulls(data_ + start, len);
    return true;
}

// ---- appends ----

#define HCX_FASTVECTOR_APPEND(E, NAME)                      \
    template <class T>                                      \
    bool FastVector<T>::NAME(const E* buf, int len) {       \
        return appendFrom<E>(buf, len, PLAIN);              \
    }
// appendFrom raises size_ only after the conversion has succeeded, so a failed append leaves the
// length as it was. A length of 0 succeeds and a negative one fails. Guid values into a numeric
// vector, or numbers into a 16-byte one, are turned down by convertIn.
HCX_FASTVECTOR_APPEND(char, appendBool)
HCX_FASTVECTOR_APPEND(char, appendChar)
HCX_FASTVECTOR_APPEND(short, appendShort)
HCX_FASTVECTOR_APPEND(int, appendInt)
HCX_FASTVECTOR_APPEND(long long, appendLong)
HCX_FASTVECTOR_APPEND(INDEX, appendIndex)
HCX_FASTVECTOR_APPEND(float, appendFloat)
HCX_FASTVECTOR_APPEND(double, appendDouble)
HCX_FASTVECTOR_APPEND(Guid, appendGuid)
#undef HCX_FASTVECTOR_APPEND

#define HCX_FASTVECTOR_APPEND_DECIMAL(E, NAME)                     \
    template <class T>                                             \
    bool FastVector<T>::NAME(const E* buf, int len, int scale) {   \
        if (scale < 0 || scale > MAX_POW10_INT128_EXPONENT) return false; \
        return appendFrom<E>(buf, len, scale);                     \
    }
HCX_FASTVECTOR_APPEND_DECIMAL(int, appendDecimal32)
HCX_FASTVECTOR_APPEND_DECIMAL(long long, appendDecimal64)
HCX_FASTVECTOR_APPEND_DECIMAL(__int128, appendDecimal128)
#undef HCX_FASTVECTOR_APPEND_DECIMAL

// ---- other constants ----

// Values of another type are taken when they are numbers of the same kind: any number into a
// number, but a temporal only into the same temporal type (the units differ) or a plain number;
// 16-byte values only between the 16-byte types of the same category.
template <class T>
bool FastVector<T>::acceptsType(const ConstantSP& value) const {
    const DATA_TYPE src = value->getType();
    const DATA_TYPE dst = getType();
    // DT_VOID fits everywhere because it is stored as the target's own null. Equal types must
    // return here: the temporal test below would otherwise refuse a temporal copied into its own
    // type.
    if (src == dst || src == DT_VOID) return true;
    if (isArrayType(src)) return false;
    const int srcCategory = Util::getCategory(src);
    if constexpr (fastvec::IS_BINARY<T>) {
        return srcCategory == getCategory() && Util::getDataTypeWidth(src) == 16;
    } else {
        if (!fastvec::isNumericCategory(srcCategory)) return false;
        // The source type differs from dst at this point, so two temporals here have different
        // types and their raw numbers cannot be exchanged.
        if (srcCategory == TEMPORAL && fastvec::isTemporal(dst)) return false;
        return true;
    }
}

// One value of a scalar as T; false when it cannot be stored.
template <class T>
static bool scalarValue(const FastVector<T>& self, const ConstantSP& value, T& out) {
    // Nulls are settled before any conversion, so the null pattern of the source type is never
    // converted as if it were a number.
    if (value->getType() == DT_VOID || value->isNull()) {
        out = fastvec::nullElement<T>(self.getType());
        return true;
    }
    if constexpr (fastvec::IS_BINARY<T>) {
        if (value->getCategory() == BINARY) {
            out = value->getInt128();
        } else {
            std::memcpy(static_cast<void*>(&out), value->getBinary(), sizeof(T));
        }
        return true;
    } else {
        // Used as a scale only when the target is a decimal; the conversions below pass -1 for the
        // other types.
        const int scale = self.getExtraParamForType();
        const bool targetDecimal = isDecimalType(self.getType());
        const int category = value->getCategory();
        if (category == DENARY) {
            if (targetDecimal) {
                // The scalar rescales itself to the target's scale, so convert only has to fit the
                // raw number into T. For example, 1.25 at scale 4 arrives as 12500; a raw number
                // too wide for T gives false.
                const __int128 raw = value->getDecimal128(scale);
                return blockconv::convert(&raw, 1, scale, &out, scale);
            }
            if constexpr (std::is_same_v<T, float>) {
                out = value->getFloat();  // rounded once from the decimal, not through a double
                return true;
            } else if constexpr (std::is_floating_point_v<T>) {
                out = static_cast<T>(value->getDouble());
                return true;
            }
        }
        // A decimal bound for an integral target has matched neither branch above and carries on
        // from here. BOOL comes before the numeric conversions because CHAR has the same storage
        // type but keeps its number.
        if (self.getType() == DT_BOOL) {
            out = value->getBool();
            // The null is kept as it is and any other nonzero byte becomes 1.
            out = out == NULL_BOOL ? out : static_cast<char>(out != 0);
            return true;
        }
        // Read as a double so that the fraction survives into a decimal target: 2.5 at scale 2 is
        // stored as 250, where a read through getLong would have lost the half.
        if (category == FLOATING) {
            const double d = value->getDouble();
            return blockconv::convert(&d, 1, -1, &out, targetDecimal ? scale : -1);
        }
        // Whatever is left is read as a whole number. With a decimal target the scale is applied
        // in convert, so 7 at scale 2 becomes 700.
        const long long l = value->getLong();
        return blockconv::convert(&l, 1, -1, &out, targetDecimal ? scale : -1);
    }
}

// Writes n values converted to T into out, which may be the vector's storage or a local variable.
// It leaves containsNull_ alone, so callers update the flag themselves once the values are in
// place.
template <class T>
bool FastVector<T>::readConstant(const ConstantSP& value, INDEX offset, INDEX n, T* out) const {
    if (!value || n < 0) return false;
    if (n == 0) return true;
    if (!acceptsType(value)) return false;
    // A scalar or VOID value is converted once and repeated n times; offset plays no part.
    if (value->isScalar() || value->getType() == DT_VOID) {
        T v;
        if (!scalarValue(*this, value, v)) return false;
        std::fill(out, out + n, v);
        return true;
    }
    // The sum is formed in long long so that a large offset cannot wrap round and pass the test.
    if (!value->isArray() || offset < 0 || static_cast<long long>(offset) + n > value->size()) return false;
    const DATA_TYPE type = getType();
    const void* got;
    // Each getter receives out as its scratch buffer and returns a pointer to the values, which
    // may lie in out or somewhere else. The conversion to the type and scale of this vector is
    // done by the source.
    if constexpr (fastvec::IS_BINARY<T>) {
        got = value->getBinaryConst(offset, n, 16, reinterpret_cast<unsigned char*>(out));
    } else if constexpr (std::is_same_v<T, char>) {
        // BOOL and CHAR share char storage, so the run-time type selects the getter: a BOOL read
        // yields 1 for a nonzero number, a CHAR read keeps the number.
        got = type == DT_BOOL ? value->getBoolConst(offset, n, out) : value->getCharConst(offset, n, out);
    } else if constexpr (std::is_same_v<T, short>) {
        got = value->getShortConst(offset, n, out);
    } else if constexpr (std::is_same_v<T, int>) {
        got = isDecimal() ? value->getDecimal32Const(offset, n, scale_, out) : value->getIntConst(offset, n, out);
    } else if constexpr (std::is_same_v<T, long long>) {
        got = isDecimal() ? value->getDecimal64Const(offset, n, scale_, out) : value->getLongConst(offset, n, out);
    } else if constexpr (std::is_same_v<T, float>) {
        got = value->getFloatConst(offset, n, out);
    } else if constexpr (std::is_same_v<T, double>) {
        got = value->getDoubleConst(offset, n, out);
    } else {
        got = value->getDecimal128Const(offset, n, scale_, out);
    }
    // The getter returned storage other than out, so the values still have to be copied. If value
    // is this very vector the two ranges may overlap, hence memmove.
    if (got != out) std::memmove(static_cast<void*>(out), got, sizeof(T) * static_cast<std::size_t>(n));
    return true;
}

// The values are written beyond size_, and the count is raised last, so a failed read leaves the
// visible elements unchanged. A vector appended to itself is read after growTo, when its storage
// has its final place, and with the old size_ still in force: with 5 elements, start 2 and len 3,
// elements 2 to 4 are copied to 5 to 7.
template <class T>
bool FastVector<T>::append(const ConstantSP& value, INDEX start, INDEX len) {
    if (!value || len < 0) return false;
    if (len == 0) return true;
    if (!acceptsType(value)) return false;
    auto keep = ownForWrite(static_cast<long long>(size_) + len);
    if (!growTo(static_cast<long long>(size_) + len)) return false;
    if (!readConstant(value, start, len, data_ + size_)) return false;
    noteNulls(data_ + size_, len);
    size_ += len;
    return true;
}

// Common end of the set overloads for one index and of assign. A range that does not fit gives
// false; an empty one succeeds before value is looked at.
template <class T>
bool FastVector<T>::fill(INDEX start, INDEX len, const ConstantSP& value, INDEX valueOffset) {
    if (start < 0 || len < 0 || static_cast<long long>(start) + len > size_) return false;
    if (len == 0) return true;
    auto keep = ownForWrite();
    // Reading this vector into itself is a block read of its own storage followed by a memmove.
    if (!readConstant(value, valueOffset, len, data_ + start)) return false;
    // The flag is only raised here. After the last null has been overwritten it can still be true,
    // so true means that nulls are possible and false that there are none.
    noteNulls(data_ + start, len);
    return true;
}

// Unlike setInt and its siblings, an index outside the vector gives false and does not throw.
template <class T>
bool FastVector<T>::set(INDEX index, const ConstantSP& value) {
    if (index < 0 || index >= size_) return false;
    return fill(index, 1, value, 0);
}

template <class T>
bool FastVector<T>::set(INDEX index, const ConstantSP& value, INDEX valueIndex) {
    if (index < 0 || index >= size_) return false;
    // A scalar has no positions, so valueIndex counts only for an array.
    return fill(index, 1, value, value->isScalar() ? 0 : valueIndex);
}

template <class T>
bool FastVector<T>::set(const ConstantSP& index, const ConstantSP& value) {
    if (!index || !value) return false;
    if (index->isScalar()) return set(index->getIndex(), value);
    // Tested before the first position is written, so a value of the wrong type changes nothing.
    if (!acceptsType(value)) return false;
    auto keep = ownForWrite();
    return fillPositions(index, value);
}

// A scalar is spread over the whole vector; any other value must have exactly as many elements as
// this one.
template <class T>
bool FastVector<T>::assign(const ConstantSP& value) {
    if (!value) return false;
    if (value->isScalar()) return fill(0, size_, value, 0);
    if (value->size() != size_) return false;
    return fill(0, size_, value, 0);
}

// Relies on containsNull_ being false only when there are no nulls, which lets it return without a
// scan. The replacement is converted once; if it cannot be stored, the elements and the flag stay
// as they are. An array as val supplies its element 0.
template <class T>
void FastVector<T>::nullFill(const ConstantSP& val) {
    if (!containsNull_) return;
    auto keep = ownForWrite();
    T replacement;
    if (!readConstant(val, 0, 1, &replacement)) return;
    const DATA_TYPE type = getType();
    for (INDEX i = 0; i < size_; ++i)
        if (fastvec::isNullElement(data_[i], type)) data_[i] = replacement;
    // The loop has visited the whole vector, so nulls can remain only if the replacement is itself
    // a null. This is the place where the flag can go back to false.
    containsNull_ = fastvec::isNullElement(replacement, type);
}

// Must stay below the definitions: an explicit instantiation emits only the members already
// defined at that point, and other source files link against them.
HCX_INSTANTIATE_FAST_VECTORS

}  // namespace hcx
