#include "TextOps.h"

#include <string>
#include <string_view>

#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace ops {

namespace {

// Walks the texts of two operands block by block; a scalar repeats its text.
template <class Visit>
void forEachTextPair(const Constant& a, const Constant& b, INDEX n, Visit visit) {
    HalcyraString* bufA[BUF];
    HalcyraString* bufB[BUF];
    for (INDEX start = 0; start < n; start += BUF) {
        const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
        HalcyraString** pa = a.getStringConst(a.isScalar() ? 0 : start, m, bufA);
        HalcyraString** pb = b.getStringConst(b.isScalar() ? 0 : start, m, bufB);
        visit(start, m, pa, pb);
    }
}

char compareViews(std::string_view x, std::string_view y, CmpOp op) {
    if (x.empty() || y.empty()) return NULL_BOOL;
    const int c = x.compare(y);
    switch (op) {
        case CmpOp::LT: return c < 0;
        case CmpOp::LE: return c <= 0;
        case CmpOp::EQ: return c == 0;
        case CmpOp::NE: return c != 0;
        case CmpOp::GT: return c > 0;
        case CmpOp::GE: return c >= 0;
    }
    return NULL_BOOL;
}

}  // namespace

ConstantSP concatTexts(const Constant& a, const Constant& b, const Shape& shape) {
    if (shape.form == DF_SCALAR) return new String(a.getString() + b.getString());
    const INDEX n = shape.size;
    VectorSP out = Util::createVector(DT_STRING, 0, n);
    if (!out) throw RuntimeException("Can't make a STRING vector for the result.");
    std::string texts[BUF];
    forEachTextPair(a, b, n, [&](INDEX, int m, HalcyraString** pa, HalcyraString** pb) {
        for (int i = 0; i < m; ++i) {
            texts[i].assign(pa[i]->data(), pa[i]->size());
            texts[i].append(pb[i]->data(), pb[i]->size());
        }
        if (!out->appendString(texts, m)) throw RuntimeException("Can't append to the STRING result.");
    });
    return shapeResult(out, shape);
}

ConstantSP compareTexts(const Constant& a, const Constant& b, const Shape& shape, CmpOp op) {
    if (shape.form == DF_SCALAR) {
        const std::string x = a.getString(), y = b.getString();
        return makeScalarBool(compareViews(x, y, op));
    }
    const INDEX n = shape.size;
    char* out = allocResult<char>(n);
    bool hasNull = false;
    try {
        forEachTextPair(a, b, n, [&](INDEX start, int m, HalcyraString** pa, HalcyraString** pb) {
            for (int i = 0; i < m; ++i) {
                const char r = compareViews(pa[i]->view(), pb[i]->view(), op);
                hasNull |= r == NULL_BOOL;
                out[start + i] = r;
            }
        });
    } catch (...) {
        myFree(out);
        throw;
    }
    return adoptResult(out, n, DT_BOOL, 0, hasNull, shape);
}

}  // namespace ops
}  // namespace hcx
