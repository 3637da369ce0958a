// hcx::HCXIterator and hcx::VectorIterator<T>: read a vector element by element without asking
// it for each value. A window of consecutive elements is fetched at a time with one block read
// into the iterator's own buffer (or read in place when the vector exposes its storage); cur
// points at the current element and stepping moves within the window until it runs out.
//
//   VectorIterator<int>            1024 per window   getIntConst
//   VectorIterator<long long>       512              getLongConst
//   VectorIterator<double>          512              getDoubleConst
//   VectorIterator<__int128>        256              getDecimal128Const at the vector's scale
//   VectorIterator<HalcyraString*>  512              getStringConst
//
// Array vectors (FastArrayVector) are read a window of rows at a time with
// VectorIterator<std::vector<V>> for V = double, long long, __int128: each position gives the
// address of its row's first value (cur) and the row's length (rowLength). A window holds about
// 512 values (256 for __int128), and always at least one row.
//
// total is fixed when the iterator is made. The vector must not change while it is read; cur is
// valid until the next fetch.
#pragma once

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "hcx/Vector.h"

namespace hcx {

class HCXIterator {
public:
    explicit HCXIterator(const ObjectPtr<Vector>& vector) : vector(vector) {}
    virtual ~HCXIterator() = default;
    HCXIterator(const HCXIterator&) = delete;
    HCXIterator& operator=(const HCXIterator&) = delete;

    // Positions the iterator at element (row) i.
    virtual void setIndex(unsigned long i) {}

    ObjectPtr<Vector> vector;        // the vector read (for an array vector: its values)
    void* cur = nullptr;             // the current element (first value of the current row)
    std::uint64_t chunkSize = 0;     // most elements (rows) per window
    std::uint64_t pos = 0;           // current position
    std::uint64_t winStart = 0;      // window [winStart, winEnd)
    std::uint64_t winEnd = 0;
    std::int64_t total = 0;          // elements (rows) when the iterator was made
    ObjectPtr<Vector> indexVector;   // array vectors: row ends
    std::vector<int> offsets;        // array vectors: start of the window's first row, then each row's end
    int* rowEnd = nullptr;           // array vectors: the current row's end entry
    std::uint64_t rowLength = 0;     // array vectors: values in the current row
};

namespace iterator_detail {

template <class T>
struct Plain;
template <>
struct Plain<int> {
    static constexpr std::uint64_t CHUNK = 1024;
    static const int* read(const Vector& v, INDEX start, int n, int* buf) { return v.getIntConst(start, n, buf); }
};
template <>
struct Plain<long long> {
    static constexpr std::uint64_t CHUNK = 512;
    static const long long* read(const Vector& v, INDEX start, int n, long long* buf) {
        return v.getLongConst(start, n, buf);
    }
};
template <>
struct Plain<double> {
    static constexpr std::uint64_t CHUNK = 512;
    static const double* read(const Vector& v, INDEX start, int n, double* buf) {
        return v.getDoubleConst(start, n, buf);
    }
};
template <>
struct Plain<__int128> {
    static constexpr std::uint64_t CHUNK = 256;
    static const __int128* read(const Vector& v, INDEX start, int n, __int128* buf) {
        return v.getDecimal128Const(start, n, v.getExtraParamForType(), buf);
    }
};
template <>
struct Plain<HalcyraString*> {
    static constexpr std::uint64_t CHUNK = 512;
    static HalcyraString* const* read(const Vector& v, INDEX start, int n, HalcyraString** buf) {
        return v.getStringConst(start, n, buf);
    }
};

template <class T>
struct IsRow : std::false_type {};
template <class V>
struct IsRow<std::vector<V>> : std::true_type {};

// Refuses, with a clear error, what an array-vector iterator cannot read.
[[noreturn]] void throwNotArrayVector();

}  // namespace iterator_detail

// Plain elements.
template <class T>
class VectorIterator : public HCXIterator {
    using Traits = iterator_detail::Plain<T>;

public:
    explicit VectorIterator(const ObjectPtr<Vector>& v) : HCXIterator(v) {
        chunkSize = Traits::CHUNK;
        total = vector ? vector->size() : 0;
        buffer.resize(chunkSize);
        setIndex(0);
    }

    // The current element; valid while pos < total.
    const T& value() const { return *static_cast<const T*>(cur); }
    // Advances one element, fetching the next window when the current one is used up.
    void step() {
        cur = const_cast<T*>(static_cast<const T*>(cur) + 1);
        ++pos;
        if (pos == winEnd && static_cast<std::int64_t>(pos) < total) setIndex(pos);
    }

    void setIndex(unsigned long i) override {
        if (i >= winStart && i < winEnd) {
            cur = const_cast<T*>(chunk + (i - winStart));
            pos = i;
            return;
        }
        if (static_cast<std::int64_t>(i) >= total) {
            cur = nullptr;
            return;
        }
        buffer.resize(chunkSize);
        const std::uint64_t n = std::min<std::uint64_t>(chunkSize, static_cast<std::uint64_t>(total) - i);
        chunk = Traits::read(*vector, static_cast<INDEX>(i), static_cast<int>(n), buffer.data());
        winStart = i;
        winEnd = i + n;
        cur = const_cast<T*>(chunk);
        pos = i;
    }

    std::vector<T> buffer;
    const T* chunk = nullptr;
};

// Rows of an array vector.
template <class V>
class VectorIterator<std::vector<V>> : public HCXIterator {
    using Traits = iterator_detail::Plain<V>;

public:
    explicit VectorIterator(const ObjectPtr<Vector>& v) : HCXIterator(nullptr) {
        auto* array = v ? dynamic_cast<FastArrayVector*>(v.get()) : nullptr;
        if (array == nullptr) iterator_detail::throwNotArrayVector();
        vector = array->getValueVector();
        indexVector = array->getIndexVector();
        total = array->size();
        // At least one value per row on average and one row per window, so that neither the
        // arithmetic nor the stepping can stall on rows longer than a window or on empty rows.
        const std::uint64_t values = static_cast<std::uint64_t>(vector->size());
        const std::uint64_t average = total > 0 ? std::max<std::uint64_t>(1, values / static_cast<std::uint64_t>(total)) : 1;
        chunkSize = std::max<std::uint64_t>(1, Traits::CHUNK / average);
        buffer.resize(average * chunkSize);
        offsets.resize(chunkSize + 1);
        if (total > 0) fetch(0);
    }

    // The current row: rowLength values from row()[0].
    const V* row() const { return static_cast<const V*>(cur); }
    // Advances one row (a no-op past the last one).
    void step() { setIndex(pos + 1); }

    void setIndex(unsigned long i) override {
        if (static_cast<std::int64_t>(i) >= total) return;
        if (i != 0 && i >= winStart && i < winEnd) {
            place(i);
            return;
        }
        fetch(i);
    }

    std::vector<V> buffer;
    const V* chunk = nullptr;

private:
    // Window of rows [i, i + n): offsets[0] is the start of row i, offsets[k + 1] the end of row i + k.
    void fetch(std::uint64_t i) {
        const std::uint64_t n = std::min<std::uint64_t>(chunkSize, static_cast<std::uint64_t>(total) - i);
        offsets.resize(n + 1);
        if (i == 0) {
            offsets[0] = 0;
            const int* ends = indexVector->getIntConst(0, static_cast<int>(n), offsets.data() + 1);
            if (ends != offsets.data() + 1) std::copy(ends, ends + n, offsets.begin() + 1);
        } else {
            const int* ends = indexVector->getIntConst(static_cast<INDEX>(i - 1), static_cast<int>(n + 1), offsets.data());
            if (ends != offsets.data()) std::copy(ends, ends + n + 1, offsets.begin());
        }
        const int first = offsets[0];
        const int count = offsets[n] - first;
        if (buffer.size() < static_cast<std::size_t>(count)) buffer.resize(static_cast<std::size_t>(count));
        chunk = Traits::read(*vector, first, count, buffer.data());
        winStart = i;
        winEnd = i + n;
        place(i);
    }

    void place(std::uint64_t i) {
        const std::uint64_t k = i - winStart;
        pos = i;
        rowEnd = &offsets[k + 1];
        cur = const_cast<V*>(chunk + (offsets[k] - offsets[0]));
        rowLength = static_cast<std::uint64_t>(offsets[k + 1] - offsets[k]);
    }
};

}  // namespace hcx
