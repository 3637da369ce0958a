// Private templates of FastVector shared by its source files: element traits, conversions in and
// out of the storage, and the reading of another constant into the storage.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <type_traits>

#include "hcx/BlockConvert.h"
#include "VectorErrors.h"
#include "hcx/Alloc.h"
#include "hcx/FastVector.h"
#include "hcx/TypeNames.h"

// The element types of FastVector; every source file of its members instantiates them for each.
#define HCX_INSTANTIATE_FAST_VECTORS       \
    template class FastVector<char>;      \
    template class FastVector<short>;     \
    template class FastVector<int>;       \
    template class FastVector<long long>; \
    template class FastVector<float>;     \
    template class FastVector<double>;    \
    template class FastVector<Guid>;      \
    template class FastVector<__int128>;

namespace hcx {

namespace fastvec {

template <class T>
constexpr bool IS_BINARY = std::is_same_v<T, Guid>;

// The null of element type T for vector type `type`. 16-byte values: all-zero bytes, except POINT
// and COMPLEX, whose halves are both the DOUBLE null.
template <class T>
inline T nullElement(DATA_TYPE type) {
    if constexpr (IS_BINARY<T>) {
        unsigned char bytes[16] = {};
        if (type == DT_POINT || type == DT_COMPLEX) {
            const double halves[2] = {NULL_DOUBLE, NULL_DOUBLE};
            std::memcpy(bytes, halves, 16);
        }
        return Guid(bytes);
    } else {
        return blockconv::nullOf<T>();
    }
}

template <class T>
inline bool isNullElement(const T& v, DATA_TYPE type) {
    if constexpr (IS_BINARY<T>) {
        return v == nullElement<T>(type);
    } else {
        return v == blockconv::nullOf<T>();
    }
}

inline bool isTemporal(int type) { return Util::getCategory(type) == TEMPORAL; }

inline bool isNumericCategory(int category) {
    return category == LOGICAL || category == INTEGRAL || category == FLOATING || category == DENARY ||
           category == TEMPORAL;
}

}  // namespace fastvec

// Inline: the library exports its vectors, and an exported out-of-line member is never inlined
// into the block reads that call it for every block.
template <class T>
inline void FastVector<T>::checkIndex(INDEX index) const {
    if (index < 0 || index >= size_) [[unlikely]]
        vectorerr::throwIndexOutOfRange(index, size_);
}

template <class T>
inline void FastVector<T>::checkRange(INDEX start, long long len) const {
    if (start < 0 || len < 0 || start + len > size_) [[unlikely]]
        vectorerr::throwRangeOutOfBounds(start, len, size_);
}

// Converts n stored elements from `start` into E (a decimal of outScale when outScale >= 0).
template <class T>
template <class E>
void FastVector<T>::readAs(INDEX start, int n, E* out, int outScale, const char* operation) const {
    if constexpr (fastvec::IS_BINARY<T>) {
        vectorerr::throwUnsupported(operation, getType());
    } else {
        if (n <= 0) return;
        const T* src = data_ + start;
        if constexpr (std::is_same_v<E, char>) {
            // A read as BOOL (outScale == -2) gives 1/0; a CHAR read keeps the low bits.
            if (outScale == -2) {
                if (getType() == DT_BOOL) {
                    std::memcpy(out, src, static_cast<std::size_t>(n));
                } else {
                    blockconv::toBool(src, n, out);
                }
                return;
            }
        }
        if (!blockconv::convert(src, n, decimalScale(), out, outScale)) vectorerr::throwDecimalOverflow(operation);
    }
}

template <class T>
template <class E>
void FastVector<T>::gatherAs(const INDEX* indices, int n, E* out, int outScale) const {
    T chunk[256];
    const T null = fastvec::nullElement<T>(getType());
    for (int done = 0; done < n;) {
        const int m = std::min(n - done, 256);
        for (int k = 0; k < m; ++k) {
            const INDEX i = indices[done + k];
            chunk[k] = (i >= 0 && i < size_) ? data_[i] : null;
        }
        if constexpr (std::is_same_v<E, T>) {
            if (outScale == decimalScale()) {
                std::memcpy(out + done, chunk, sizeof(T) * static_cast<std::size_t>(m));
                done += m;
                continue;
            }
        }
        if constexpr (!fastvec::IS_BINARY<T> && !fastvec::IS_BINARY<E>) {
            if constexpr (std::is_same_v<E, char>) {
                if (outScale == -2) {
                    if (getType() == DT_BOOL) std::memcpy(out + done, chunk, static_cast<std::size_t>(m));
                    else blockconv::toBool(chunk, m, out + done);
                    done += m;
                    continue;
                }
            }
            if (!blockconv::convert(chunk, m, decimalScale(), out + done, outScale))
                vectorerr::throwDecimalOverflow("gather");
        }
        done += m;
    }
}

template <class T>
template <class E>
bool FastVector<T>::convertIn(const E* in, int n, int inScale, T* out) const {
    if constexpr (fastvec::IS_BINARY<T> || fastvec::IS_BINARY<E>) {
        if constexpr (std::is_same_v<E, T>) {
            std::memmove(out, in, sizeof(T) * static_cast<std::size_t>(n));
            return true;
        }
        return false;
    } else {
        if constexpr (std::is_same_v<T, char>) {
            if (getType() == DT_BOOL) {
                blockconv::toBool(in, n, out);
                return true;
            }
        }
        if (!blockconv::convert(in, n, inScale, out, decimalScale())) return false;
        if constexpr (std::is_floating_point_v<T>) blockconv::nanToNull(out, n);
        return true;
    }
}

template <class T>
void FastVector<T>::noteNulls(const T* p, long long n) {
    if (containsNull_ || n <= 0) return;
    if constexpr (fastvec::IS_BINARY<T>) {
        const T null = fastvec::nullElement<T>(getType());
        for (long long i = 0; i < n; ++i)
            if (p[i] == null) { containsNull_ = true; return; }
    } else {
        if (blockconv::anyNull(p, n)) containsNull_ = true;
    }
}

template <class T>
template <class E>
bool FastVector<T>::writeFrom(INDEX start, int n, const E* in, int inScale) {
    if (n <= 0) return n == 0;
    if (start < 0 || static_cast<long long>(start) + n > size_) return false;
    auto keep = ownForWrite();
    if constexpr (std::is_same_v<E, T> && !fastvec::IS_BINARY<T>) {
        const bool apart = in + n <= data_ + start || in >= data_ + start + n;
        if (inScale == decimalScale() && getType() != DT_BOOL && apart) {
            if (blockconv::copyNotingNulls(in, n, data_ + start)) containsNull_ = true;
            return true;
        }
    }
    if (!convertIn(in, n, inScale, data_ + start)) return false;
    noteNulls(data_ + start, n);
    return true;
}

template <class T>
template <class E>
bool FastVector<T>::appendFrom(const E* in, int n, int inScale) {
    if (n <= 0) return n == 0;
    auto keep = ownForWrite(static_cast<long long>(size_) + n);
    // Values read from this vector's own storage move with it when it grows.
    const auto from = reinterpret_cast<std::uintptr_t>(in);
    const auto base = reinterpret_cast<std::uintptr_t>(data_);
    const bool ownValues = from >= base && from < base + sizeof(T) * static_cast<std::size_t>(size_);
    if (!growTo(static_cast<long long>(size_) + n)) return false;
    if (ownValues) in = reinterpret_cast<const E*>(reinterpret_cast<const char*>(data_) + (from - base));
    if constexpr (std::is_same_v<E, T> && !fastvec::IS_BINARY<T>) {
        // The common case, values of the stored width and meaning: one pass.
        if (inScale == decimalScale() && getType() != DT_BOOL) {
            if (blockconv::copyNotingNulls(in, n, data_ + size_)) containsNull_ = true;
            size_ += n;
            return true;
        }
    }
    if (!convertIn(in, n, inScale, data_ + size_)) return false;
    noteNulls(data_ + size_, n);
    size_ += n;
    return true;
}

}  // namespace hcx
