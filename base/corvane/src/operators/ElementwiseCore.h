// The machinery of the elementwise operators: the shape of a result, block readers over scalars
// and vectors, the block loops, and the building of scalar, vector, pair and matrix results.
//
// Every loop runs over blocks of Util::BUF_SIZE elements. A block of an operand comes from its
// block read (a pointer into its storage when it holds the compute width, else a converted copy);
// a scalar operand is read once and reused for every block. Results are written straight into a
// fresh malloc'd block that the result vector adopts, so nothing is zeroed first.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "hcx/BlockConvert.h"
#include "hcx/Alloc.h"
#include "hcx/Constant.h"
#include "hcx/Exceptions.h"
#include "hcx/Vector.h"

namespace hcx {
namespace ops {

constexpr int BUF = Util::BUF_SIZE;

template <class T>
constexpr T nullOf() { return blockconv::nullOf<T>(); }

// ---- wrapping integer arithmetic (overflow wraps, as in the vectors' own increments) ----

template <class T>
inline T wrapAdd(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) + static_cast<U>(b));
}
template <class T>
inline T wrapSub(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) - static_cast<U>(b));
}
template <class T>
inline T wrapMul(T a, T b) {
    using U = std::make_unsigned_t<T>;
    return static_cast<T>(static_cast<U>(a) * static_cast<U>(b));
}

// ---- refusals ----

// The type a refusal names for a value: DICTIONARY for dictionaries and tables.
int refusalType(const Constant& c);
[[noreturn]] void refuse(int expected, const Constant& actual);
[[noreturn]] void refuseType(int expected, int actual);

// True for the forms elementwise operators work on: scalar, vector, pair, matrix.
bool isElementwiseForm(const Constant& c);
// Refuses a set, dictionary, table, ANY or array operand of an elementwise operator.
void requireElementwise(const Constant& a, const Constant& other);

// ---- shapes ----

struct Shape {
    DATA_FORM form = DF_SCALAR;
    INDEX size = 1;
    const Constant* matrix = nullptr;  // the matrix whose shape and labels the result takes
};

// Scalar with scalar gives a scalar; otherwise the non-scalar's form (a matrix wins, then a
// vector, then a pair). Non-scalars need equal lengths, and matrices equal shapes.
Shape binaryShape(const Constant& a, const Constant& b, const char* opName);
Shape unaryShape(const Constant& a);

// True when the operand may hold a null (a scalar that is null, a vector whose flag is set).
inline bool mayHoldNull(const Constant& c) { return c.isScalar() ? c.isNull() : c.containsNull(); }

// ---- results ----

// Adopts `data` (myAlloc'd, n elements of the type's width) as the result in the shape's form.
// Frees data and throws when no vector of the type can be made.
ConstantSP adoptResult(void* data, INDEX n, int type, int scale, bool hasNull, const Shape& shape);
// A BOOL result (myAlloc'd `out`): the one value as a scalar when the shape is a scalar's,
// otherwise adopted as adoptResult does.
ConstantSP adoptBoolResult(char* out, INDEX n, bool hasNull, const Shape& shape);
// A vector result in the shape's form from a finished vector.
ConstantSP shapeResult(const VectorSP& v, const Shape& shape);
// The scalar of `type` (and scale) holding the raw value.
ConstantSP makeScalarInt(int type, int v);
ConstantSP makeScalarLong(int type, long long v);
ConstantSP makeScalarDouble(double v);
ConstantSP makeScalarFloat(float v);
ConstantSP makeScalarBool(char v);
ConstantSP makeScalarDecimal(int type, int scale, __int128 raw);
// A result of the shape holding nothing but nulls of the type.
ConstantSP nullResult(int type, int scale, const Shape& shape);

template <class R>
ConstantSP makeScalar(int type, int scale, R v) {
    if constexpr (std::is_same_v<R, char>) return type == DT_BOOL ? makeScalarBool(v) : makeScalarInt(type, v);
    else if constexpr (std::is_same_v<R, double>) return makeScalarDouble(v);
    else if constexpr (std::is_same_v<R, float>) return makeScalarFloat(v);
    else if constexpr (std::is_same_v<R, __int128>) return makeScalarDecimal(type, scale, v);
    else if constexpr (std::is_same_v<R, long long>)
        return isDecimalType(type) ? makeScalarDecimal(type, scale, v) : makeScalarLong(type, v);
    else return isDecimalType(type) ? makeScalarDecimal(type, scale, v) : makeScalarInt(type, v);
}

// myAlloc'd room for a result (MemoryException when there is none); large blocks sit on huge
// pages and are reused once freed (see Alloc.h).
void* allocResultBytes(std::size_t bytes);

template <class R>
R* allocResult(INDEX n) {
    return static_cast<R*>(allocResultBytes(sizeof(R) * static_cast<std::size_t>(std::max<INDEX>(n, 1))));
}

// ---- block reads ----

// How an operand is read into compute width C: decimals at `scale` (>= 0), 64-bit temporal
// counts multiplied by `factor` (> 1 brings a coarser unit to a finer one).
struct ReadSpec {
    int scale = -1;
    long long factor = 1;
};

// Scalars are read through their scalar getters (every scalar kind has them) and repeated.
template <class C>
const C* readBlock(const Constant& c, INDEX start, int n, C* buf, int scale) {
    if (scale < 0 && c.isScalar()) {
        C v;
        if constexpr (std::is_same_v<C, char>) v = c.getBool();
        else if constexpr (std::is_same_v<C, double>) v = c.getDouble();
        else if constexpr (std::is_same_v<C, long long>) v = c.getLong();
        else if constexpr (std::is_same_v<C, int>) v = c.getInt();
        else return c.getDecimal128Const(start, n, 0, buf);
        for (int i = 0; i < n; ++i) buf[i] = v;
        return buf;
    }
    if constexpr (std::is_same_v<C, char>) return c.getBoolConst(start, n, buf);
    else if constexpr (std::is_same_v<C, double>) return c.getDoubleConst(start, n, buf);
    else if constexpr (std::is_same_v<C, __int128>) return c.getDecimal128Const(start, n, scale, buf);
    else if constexpr (std::is_same_v<C, long long>)
        return scale >= 0 ? c.getDecimal64Const(start, n, scale, buf) : c.getLongConst(start, n, buf);
    else return scale >= 0 ? c.getDecimal32Const(start, n, scale, buf) : c.getIntConst(start, n, buf);
}

// Reads one operand block by block; a scalar is read once.
template <class C>
class BlockSource {
public:
    BlockSource(const Constant& c, const ReadSpec& reading, INDEX total) : c_(c), reading_(reading), scalar_(c.isScalar()) {
        if (scalar_) {
            const int n = static_cast<int>(std::min<INDEX>(std::max<INDEX>(total, 1), BUF));
            fixed_ = finish(readBlock<C>(c_, 0, n, buf_, reading_.scale), n);
        }
    }
    const C* read(INDEX start, int n) {
        if (scalar_) return fixed_;
        return finish(readBlock<C>(c_, start, n, buf_, reading_.scale), n);
    }

private:
    const C* finish(const C* p, int n) {
        if constexpr (std::is_same_v<C, long long>) {
            if (reading_.factor != 1) {
                const long long f = reading_.factor;
                const long long null = nullOf<long long>();
                for (int i = 0; i < n; ++i) buf_[i] = p[i] == null ? null : wrapMul(p[i], f);
                return buf_;
            }
        }
        return p;
    }

    const Constant& c_;
    ReadSpec reading_;
    bool scalar_;
    const C* fixed_ = nullptr;
    C buf_[BUF];
};

// ---- block loops ----

// NaN and infinities are no values of the engine: a floating result becomes null instead. Written
// as one ordered compare and a select, which vectorises.
template <class R>
inline R sanitize(R r) {
    if constexpr (std::is_floating_point_v<R>) {
        return std::fabs(r) <= std::numeric_limits<R>::max() ? r : nullOf<R>();
    } else {
        return r;
    }
}

// True when any of 64-bit values p[0..n) has the bit pattern `bits` (SSE2 where available).
bool anyEqual64(const void* p, int n, std::uint64_t bits);

// Whether a finished block holds a null. Kept out of the compute loops: a flag reduction there
// would stop them from vectorising.
template <class R>
inline bool anyNullBlock(const R* p, int n) {
    if constexpr (sizeof(R) == 8) {
        const R null = nullOf<R>();
        std::uint64_t bits;
        std::memcpy(&bits, &null, sizeof bits);
        return anyEqual64(p, n, bits);
    } else if constexpr (std::is_same_v<R, float>) {
        std::uint32_t nullBits;
        const float null = nullOf<float>();
        std::memcpy(&nullBits, &null, sizeof nullBits);
        std::uint32_t found = 0;
        for (int i = 0; i < n; ++i) {
            std::uint32_t b;
            std::memcpy(&b, p + i, sizeof b);
            found |= static_cast<std::uint32_t>(b == nullBits);
        }
        return found != 0;
    } else {
        // An accumulator of the element's width keeps the loop in one vector shape.
        using Acc = std::conditional_t<sizeof(R) == 1, unsigned char,
                                       std::conditional_t<sizeof(R) == 2, unsigned short, unsigned>>;
        const R null = nullOf<R>();
        Acc found = 0;
        for (int i = 0; i < n; ++i) found |= static_cast<Acc>(p[i] == null);
        return found != 0;
    }
}

// The block loops are compiled for the baseline and for AVX2, picked once at load time: on current
// machines the comparisons, 64-bit null tests and mixed-width loops then vectorise too. Every
// instantiation has internal linkage (its element function is a lambda of a source file), as the
// clones require. Under ThreadSanitizer there are none: their resolvers run while the library is
// relocated, before the sanitizer's runtime is up, and its instrumentation of them crashes the load.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__)
#define HCX_BLOCK_CLONES __attribute__((target_clones("avx2", "default")))
#else
#define HCX_BLOCK_CLONES
#endif

// out[i] = f(a[i], b[i]), null where either operand is null (tested only when checkNulls).
// Returns whether any output is null. Floating loops track that with a select into a floating
// flag, the one form of the test that still vectorises; other widths scan the block afterwards.
template <class C, class R, class F>
HCX_BLOCK_CLONES bool mapBlock(const C* __restrict a, const C* __restrict b, R* __restrict out, int n, bool checkNulls, F f) {
    const R nr = nullOf<R>();
    if constexpr (std::is_floating_point_v<R>) {
        R seen = 0;
        if (!checkNulls) {
            for (int i = 0; i < n; ++i) {
                const R r = sanitize<R>(f(a[i], b[i]));
                out[i] = r;
                seen = r == nr ? R(1) : seen;
            }
        } else {
            const C nc = nullOf<C>();
            for (int i = 0; i < n; ++i) {
                const C x = a[i];
                const C y = b[i];
                const R r = ((x == nc) | (y == nc)) ? nr : sanitize<R>(f(x, y));
                out[i] = r;
                seen = r == nr ? R(1) : seen;
            }
        }
        return seen != 0;
    } else {
        if (!checkNulls) {
            for (int i = 0; i < n; ++i) out[i] = f(a[i], b[i]);
        } else if constexpr (sizeof(R) < sizeof(C)) {
            // Narrower results (comparisons): the null test gets passes of its own, so that each
            // loop keeps one vector shape.
            const C nc = nullOf<C>();
            unsigned char isNull[BUF];
            for (int i = 0; i < n; ++i) out[i] = f(a[i], b[i]);
            for (int i = 0; i < n; ++i) isNull[i] = (a[i] == nc) | (b[i] == nc);
            for (int i = 0; i < n; ++i) out[i] = isNull[i] ? nr : out[i];
        } else {
            const C nc = nullOf<C>();
            for (int i = 0; i < n; ++i) {
                const C x = a[i];
                const C y = b[i];
                const R r = f(x, y);
                out[i] = ((x == nc) | (y == nc)) ? nr : r;
            }
        }
        return anyNullBlock(out, n);
    }
}

template <class C, class R, class F>
HCX_BLOCK_CLONES bool mapBlockUnary(const C* __restrict a, R* __restrict out, int n, bool checkNulls, F f) {
    const R nr = nullOf<R>();
    if (!checkNulls) {
        for (int i = 0; i < n; ++i) out[i] = sanitize<R>(f(a[i]));
    } else {
        const C nc = nullOf<C>();
        for (int i = 0; i < n; ++i) {
            const C x = a[i];
            const R r = sanitize<R>(f(x));
            out[i] = x == nc ? nr : r;
        }
    }
    return anyNullBlock(out, n);
}

// Runs `block(a, b, out, n, checkNulls) -> any null` over two operands of compute width C into
// results of width R, in the given shape.
template <class C, class R, class Block>
ConstantSP runBinaryBlocks(const Constant& a, const Constant& b, const ReadSpec& sa, const ReadSpec& sb,
                           int resultType, int resultScale, const Shape& shape, Block block) {
    const bool checkNulls = mayHoldNull(a) || mayHoldNull(b);
    if (shape.form == DF_SCALAR) {
        C xa[1], xb[1];
        const C* pa = readBlock<C>(a, 0, 1, xa, sa.scale);
        const C* pb = readBlock<C>(b, 0, 1, xb, sb.scale);
        C va = pa[0], vb = pb[0];
        if constexpr (std::is_same_v<C, long long>) {
            if (sa.factor != 1 && va != nullOf<C>()) va = wrapMul(va, sa.factor);
            if (sb.factor != 1 && vb != nullOf<C>()) vb = wrapMul(vb, sb.factor);
        }
        R r[1];
        block(&va, &vb, r, 1, checkNulls);
        return makeScalar<R>(resultType, resultScale, r[0]);
    }
    const INDEX n = shape.size;
    R* out = allocResult<R>(n);
    bool hasNull = false;
    try {
        BlockSource<C> ra(a, sa, n);
        BlockSource<C> rb(b, sb, n);
        for (INDEX start = 0; start < n; start += BUF) {
            const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
            hasNull |= block(ra.read(start, m), rb.read(start, m), out + start, m, checkNulls);
        }
    } catch (...) {
        myFree(out);
        throw;
    }
    return adoptResult(out, n, resultType, resultScale, hasNull, shape);
}

// Runs the element function f(x, y) -> R over two operands (see runBinaryBlocks).
template <class C, class R, class F>
ConstantSP runBinary(const Constant& a, const Constant& b, const ReadSpec& sa, const ReadSpec& sb, int resultType,
                     int resultScale, const Shape& shape, F f) {
    return runBinaryBlocks<C, R>(a, b, sa, sb, resultType, resultScale, shape,
                                 [&f](const C* x, const C* y, R* out, int n, bool checkNulls) {
                                     return mapBlock<C, R>(x, y, out, n, checkNulls, f);
                                 });
}

template <class C, class R, class F>
ConstantSP runUnary(const Constant& a, const ReadSpec& sa, int resultType, int resultScale, const Shape& shape, F f) {
    const bool checkNulls = mayHoldNull(a);
    if (shape.form == DF_SCALAR) {
        C xa[1];
        const C* pa = readBlock<C>(a, 0, 1, xa, sa.scale);
        R r[1];
        mapBlockUnary<C, R>(pa, r, 1, checkNulls, f);
        return makeScalar<R>(resultType, resultScale, r[0]);
    }
    const INDEX n = shape.size;
    R* out = allocResult<R>(n);
    bool hasNull = false;
    try {
        BlockSource<C> ra(a, sa, n);
        for (INDEX start = 0; start < n; start += BUF) {
            const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
            hasNull |= mapBlockUnary<C, R>(ra.read(start, m), out + start, m, checkNulls, f);
        }
    } catch (...) {
        myFree(out);
        throw;
    }
    return adoptResult(out, n, resultType, resultScale, hasNull, shape);
}

}  // namespace ops
}  // namespace hcx
