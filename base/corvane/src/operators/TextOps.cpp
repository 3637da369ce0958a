/*
 * Joins and compares texts and 16-byte values element by element. Each operation works through its
 * operands in blocks of at most BUF elements, a scalar operand being repeated across the block,
 * and then hands the finished values over to be given the form that the Shape asks for.
 * Comparisons reduce each pair to an ordering, which compareOrdering turns into a BOOL, and note
 * whether a null came up.
 */
#include "TextOps.h"

#include <cstring>
#include <string>
#include <vector>
#include <string_view>

#include "hcx/Guid.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace ops {

namespace {

// Walks the texts of two operands block by block; a scalar repeats its text.
template <class Visit>
void forEachTextPair(const Constant& a, const Constant& b, INDEX n, Visit visit) {
    // The buffers are only scratch space: getStringConst says where the texts are, so visitors
    // read through pa and pb. The last block may be short: n = BUF + 3 gives blocks of BUF and 3.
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
    // A null on either side decides the result before the operator does, so two empty texts
    // compared with EQ give null, not true.
    if (x.empty() || y.empty()) return NULL_BOOL;
    return compareOrdering(x.compare(y), op);
}

constexpr int WIDTH16 = 16;

bool isZero16(const unsigned char* p) {
    unsigned char any = 0;
    for (int i = 0; i < WIDTH16; ++i) any |= p[i];
    return any == 0;
}

// 16-byte values of one operand, block by block; a scalar repeats its value.
const unsigned char* bytesBlock(const Constant& c, INDEX start, int n, unsigned char* buf) {
    // A scalar ignores start and fills buf with n copies, so buf must have room for 16 * n bytes.
    if (c.isScalar()) {
        const Guid g = c.getInt128();
        for (int i = 0; i < n; ++i) std::memcpy(buf + WIDTH16 * i, g.bytes(), WIDTH16);
        return buf;
    }
    return c.getBinaryConst(start, n, WIDTH16, buf);
}

}  // namespace

ConstantSP compareBytes16(const Constant& a, const Constant& b, const Shape& shape, CmpOp op) {
    const INDEX n = shape.form == DF_SCALAR ? 1 : shape.size;
    char* out = allocResult<char>(n);
    bool hasNull = false;
    try {
        // Allocated inside the try, so that running out of memory here also frees out.
        std::vector<unsigned char> bufA(static_cast<std::size_t>(WIDTH16) * BUF), bufB(bufA.size());
        for (INDEX start = 0; start < n; start += BUF) {
            const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
            const unsigned char* pa = bytesBlock(a, start, m, bufA.data());
            const unsigned char* pb = bytesBlock(b, start, m, bufB.data());
            for (int i = 0; i < m; ++i) {
                const unsigned char* x = pa + WIDTH16 * i;
                const unsigned char* y = pb + WIDTH16 * i;
                // memcmp orders bytes as unsigned from the first one on, so a leading 0x80 sorts
                // after 0x7f.
                const char r = isZero16(x) || isZero16(y) ? NULL_BOOL : compareOrdering(std::memcmp(x, y, WIDTH16), op);
                hasNull |= r == NULL_BOOL;
                out[start + i] = r;
            }
        }
    } catch (...) {
        myFree(out);
        throw;
    }
    // The handover stays outside the try, so the catch can't free a buffer that has already been
    // given away.
    return adoptBoolResult(out, n, hasNull, shape);
}

ConstantSP concatTexts(const Constant& a, const Constant& b, const Shape& shape) {
    if (shape.form == DF_SCALAR) return new String(a.getString() + b.getString());
    const INDEX n = shape.size;
    // Starts empty with room for n, since the blocks are appended in order. The strings in texts
    // are reused, and only the first m of them belong to the current block.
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
        // Named copies keep the characters alive while compareViews looks at them through views.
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
