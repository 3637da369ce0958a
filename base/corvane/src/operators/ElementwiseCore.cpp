/*
 * Holds the untemplated half of the elementwise operators: operand checks, the choice of a
 * result's shape, the 64-bit null scan and the building of results. The loops in runBinaryBlocks
 * and runUnary fill a buffer from allocResultBytes, which adoptResult turns into a vector and
 * shapeResult then makes a pair or matrix where the shape asks for it. The buffer is the loop's to
 * free until it is handed to adoptResult. A Shape only borrows its matrix operand, so that operand
 * must outlive the building of the result.
 */
#include "ElementwiseCore.h"

#include <cstdint>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

#include "hcx/DecimalScalar.h"
#include "hcx/Matrix.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace ops {

int refusalType(const Constant& c) {
    const DATA_FORM form = c.getForm();
    if (form == DF_DICTIONARY || form == DF_TABLE) return DT_DICTIONARY;
    return c.getType();
}

void refuse(int expected, const Constant& actual) { throw IncompatibleTypeException(expected, refusalType(actual)); }

void refuseType(int expected, int actual) { throw IncompatibleTypeException(expected, actual); }

bool isElementwiseForm(const Constant& c) {
    const DATA_FORM form = c.getForm();
    return form == DF_SCALAR || form == DF_VECTOR || form == DF_PAIR || form == DF_MATRIX;
}

// Checks only `a`; `other` merely supplies the type named in the exception, so checking both
// operands takes a second call with the arguments swapped. A set met by an INT vector is refused
// with INT as the expected type; met by an ANY vector or an array vector, with DOUBLE.
void requireElementwise(const Constant& a, const Constant& other) {
    if (!isElementwiseForm(a) || a.getType() == DT_ANY || isArrayType(a.getType())) {
        int expected = isElementwiseForm(other) && other.getType() != DT_ANY ? other.getType() : DT_DOUBLE;
        if (isArrayType(expected)) expected = DT_DOUBLE;
        refuse(expected, a);
    }
}

namespace {

[[noreturn]] void lengthMismatch(const char* opName, INDEX a, INDEX b) {
    throw RuntimeException(std::string("The operands of ") + opName + " have different lengths: " +
                           std::to_string(a) + " and " + std::to_string(b) + ".");
}

// Ranks the forms for binaryShape, where the higher one gives the result its form; anything that
// is not a matrix, vector or pair ranks 0.
int formRank(DATA_FORM form) { return form == DF_MATRIX ? 3 : form == DF_VECTOR ? 2 : form == DF_PAIR ? 1 : 0; }

}  // namespace

Shape unaryShape(const Constant& a) {
    Shape s;
    s.form = a.getForm();
    // A scalar counts as one element without asking for its size.
    s.size = a.isScalar() ? 1 : a.size();
    if (s.form == DF_MATRIX) s.matrix = &a;
    return s;
}

Shape binaryShape(const Constant& a, const Constant& b, const char* opName) {
    // Scalars are settled first because they repeat to whatever length the other operand has, so
    // the length check below must not see them. Two scalars end here too, with a scalar shape of
    // size 1.
    if (a.isScalar()) return unaryShape(b);
    if (b.isScalar()) return unaryShape(a);
    if (a.size() != b.size()) lengthMismatch(opName, a.size(), b.size());
    // Equal sizes are not enough for two matrices: 2 x 3 and 3 x 2 both hold six elements but are
    // refused here. A matrix and a vector of six elements do go together, and the result is a
    // matrix.
    if (a.isMatrix() && b.isMatrix() && (a.rows() != b.rows() || a.columns() != b.columns())) {
        throw RuntimeException(std::string("The matrix operands of ") + opName + " have different shapes: " +
                               std::to_string(a.rows()) + " x " + std::to_string(a.columns()) + " and " +
                               std::to_string(b.rows()) + " x " + std::to_string(b.columns()) + ".");
    }
    // On a tie the left operand wins, so the result of two matrices carries the labels of `a`.
    return formRank(a.getForm()) >= formRank(b.getForm()) ? unaryShape(a) : unaryShape(b);
}

// Compares bit patterns, not numbers, so for doubles 0.0 and -0.0 count as different. The data
// needs no alignment: the vector loop loads unaligned and the tail goes through memcpy.
bool anyEqual64(const void* p, int n, std::uint64_t bits) {
    const auto* bytes = static_cast<const unsigned char*>(p);
    int i = 0;
#ifdef __SSE2__
    // Equal 64-bit lanes are those whose two 32-bit halves both compare equal.
    const __m128i target = _mm_set1_epi64x(static_cast<long long>(bits));
    __m128i seen = _mm_setzero_si128();
    for (; i + 2 <= n; i += 2) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 8 * i));
        const __m128i eq = _mm_cmpeq_epi32(v, target);
        // The shuffle swaps the two halves of each 64-bit lane, so the AND keeps a lane only if
        // both halves matched. If just the low half is equal, eq is (ones, 0), its swap (0, ones),
        // and the AND gives 0.
        seen = _mm_or_si128(seen, _mm_and_si128(eq, _mm_shuffle_epi32(eq, _MM_SHUFFLE(2, 3, 0, 1))));
    }
    if (_mm_movemask_epi8(seen) != 0) return true;
#endif
    // Takes the odd last value after the SSE2 loop, or the whole block where SSE2 is not
    // available.
    for (; i < n; ++i) {
        std::uint64_t v;
        std::memcpy(&v, bytes + 8 * i, sizeof v);
        if (v == bits) return true;
    }
    return false;
}

void* allocResultBytes(std::size_t bytes) {
    void* p = myAlloc(bytes);  // large blocks: huge pages, reused when freed
    if (!p) throw MemoryException();
    return p;
}

// Has no case for a scalar shape, which would come back as a plain vector; the callers here and in
// the block loops deal with scalars beforehand. A pair is the same vector with its form changed in
// place.
ConstantSP shapeResult(const VectorSP& v, const Shape& shape) {
    if (shape.form == DF_PAIR) {
        v->setForm(DF_PAIR);
        return v;
    }
    if (shape.form == DF_MATRIX && shape.matrix) {
        // The constructor takes columns before rows, the reverse of the order used in the shape
        // messages.
        MatrixSP m = new Matrix(v, shape.matrix->columns(), shape.matrix->rows());
        ConstantSP rowLabel = shape.matrix->getRowLabel();
        ConstantSP colLabel = shape.matrix->getColumnLabel();
        // Labels that are missing, Nothing or a scalar are not carried over, which leaves the
        // result without that label.
        if (rowLabel && !rowLabel->isNothing() && !rowLabel->isScalar()) m->setRowLabel(rowLabel->getValue());
        if (colLabel && !colLabel->isNothing() && !colLabel->isScalar()) m->setColumnLabel(colLabel->getValue());
        return m;
    }
    return v;
}

ConstantSP adoptResult(void* data, INDEX n, int type, int scale, bool hasNull, const Shape& shape) {
    // The capacity is at least 1 even for an empty result, matching allocResult, which never asks
    // for less than one element.
    Vector* v = Util::createVector(static_cast<DATA_TYPE>(type), n, std::max<INDEX>(n, 1), true, scale, data,
                                   nullptr, 0, hasNull);
    if (!v) {
        myFree(data);
        throw RuntimeException("Can't make a vector of " + Util::getDataTypeString(type) + " for the result.");
    }
    return shapeResult(VectorSP(v), shape);
}

ConstantSP adoptBoolResult(char* out, INDEX n, bool hasNull, const Shape& shape) {
    if (shape.form == DF_SCALAR) {
        // The value has to be read before the buffer is freed, since no vector adopts it on this
        // path.
        const char r = out[0];
        myFree(out);
        return makeScalarBool(r);
    }
    return adoptResult(out, n, DT_BOOL, 0, hasNull, shape);
}

ConstantSP makeScalarInt(int type, int v) {
    if (type == DT_BOOL) return makeScalarBool(static_cast<char>(v));
    ConstantSP c = Util::createConstant(type, 0);
    if (!c) throw RuntimeException("Can't make a scalar of " + Util::getDataTypeString(type) + ".");
    switch (type) {
        // The int null has to be mapped to the null of the narrower type, because a plain cast
        // would keep only its low bits. A null already in the narrow type, as makeScalar passes
        // for char results, goes through the cast unchanged.
        case DT_CHAR: c->setChar(v == NULL_INT ? NULL_CHAR : static_cast<char>(v)); break;
        case DT_SHORT: c->setShort(v == NULL_INT ? NULL_SHORT : static_cast<short>(v)); break;
        default: c->setInt(v); break;
    }
    return c;
}

ConstantSP makeScalarLong(int type, long long v) {
    ConstantSP c = Util::createConstant(type, 0);
    if (!c) throw RuntimeException("Can't make a scalar of " + Util::getDataTypeString(type) + ".");
    c->setLong(v);
    return c;
}

ConstantSP makeScalarDouble(double v) { return new Double(v); }

ConstantSP makeScalarFloat(float v) { return new Float(v); }

ConstantSP makeScalarBool(char v) { return new Bool(v); }

// `raw` must fit the width of the type, since the casts do not check it. Only the 128-bit null is
// translated; every type other than DECIMAL32 and DECIMAL64 is built 128 bits wide.
ConstantSP makeScalarDecimal(int type, int scale, __int128 raw) {
    switch (type) {
        case DT_DECIMAL32:
            return new Decimal<int>(scale, raw == NULL_DECIMAL128 ? NULL_DECIMAL32 : static_cast<int>(raw));
        case DT_DECIMAL64:
            return new Decimal<long long>(scale, raw == NULL_DECIMAL128 ? NULL_DECIMAL64 : static_cast<long long>(raw));
        default:
            return new Decimal<__int128>(scale, raw);
    }
}

ConstantSP nullResult(int type, int scale, const Shape& shape) {
    if (shape.form == DF_SCALAR) {
        ConstantSP c = Util::createNullConstant(type, scale);
        if (!c) throw RuntimeException("Can't make a null of " + Util::getDataTypeString(type) + ".");
        return c;
    }
    // The vector starts empty with room for the full size, so that the resize creates all the
    // elements and thereby fills them.
    VectorSP v = Util::createVector(static_cast<DATA_TYPE>(type), 0, shape.size, true, scale);
    if (!v || !v->resize(shape.size))
        throw RuntimeException("Can't make a vector of " + Util::getDataTypeString(type) + " for the result.");
    // mayHoldNull trusts this flag for vectors; without it a later operator would skip its null
    // tests and compute with the null markers as if they were values.
    v->setContainsNull(shape.size > 0);  // resize fills with nulls
    return shapeResult(v, shape);
}

}  // namespace ops
}  // namespace hcx
