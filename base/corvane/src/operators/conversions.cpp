// The column conversions asInt ... asDecimal128: cast to one type, array vectors element by
// element; asString also takes any value by its display text.
#include "ElementwiseCore.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {

namespace {

// Builds the type code that OperatorImp::cast unpacks, so the two layouts must change together. An
// array vector gets the array version of the target type, because cast refuses to mix array and
// plain types.
ConstantSP castTo(const ConstantSP& c, int type, int scale = 0) {
    if (!c) throw RuntimeException("Can't convert a missing value to " + Util::getDataTypeString(type) + ".");
    const int target = isArrayType(c->getType()) ? type + ARRAY_TYPE_BASE : type;
    // Bit 31 makes the code negative, which is how cast recognises a scale in bits 16 to 30. Scale
    // 4 gives 0x80040000 plus the type in the low bits. The work is done in unsigned, as a shift
    // into the sign bit is not portable in int.
    const int code = isDecimalType(type) ? static_cast<int>(0x80000000u | (static_cast<unsigned>(scale) << 16) |
                                                            static_cast<unsigned>(target))
                                         : target;
    return OperatorImp::cast(c, new Int(code));
}

}  // namespace

ConstantSP OperatorImp::asInt(const ConstantSP& c, const ConstantSP&) { return castTo(c, DT_INT); }
ConstantSP OperatorImp::asLong(const ConstantSP& c, const ConstantSP&) { return castTo(c, DT_LONG); }
ConstantSP OperatorImp::date(const ConstantSP& c, const ConstantSP&) { return castTo(c, DT_DATE); }
ConstantSP OperatorImp::timestamp(const ConstantSP& c, const ConstantSP&) { return castTo(c, DT_TIMESTAMP); }
ConstantSP OperatorImp::asDouble(const ConstantSP& c, const ConstantSP&) { return castTo(c, DT_DOUBLE); }
ConstantSP OperatorImp::asSymbol(const ConstantSP& c, const ConstantSP&) { return castTo(c, DT_SYMBOL); }

// A missing or null second argument means scale 0. The range is checked before packing, so that
// the scale can't spill out of its bit field in castTo.
ConstantSP OperatorImp::asDecimal128(const ConstantSP& c, const ConstantSP& second) {
    int scale = 0;
    if (second && !second->isNull()) {
        const int category = second->getCategory();
        if (!second->isScalar() || (category != INTEGRAL && category != LOGICAL))
            throw RuntimeException("asDecimal128: the scale must be an integer.");
        scale = second->getInt();
        if (scale < 0 || scale > 38) throw RuntimeException("asDecimal128: scale " + std::to_string(scale) + " is out of [0, 38].");
    }
    return castTo(c, DT_DECIMAL128, scale);
}

ConstantSP OperatorImp::asString(const ConstantSP& c, const ConstantSP&) {
    if (!c) throw RuntimeException("Can't convert a missing value to STRING.");
    const int type = c->getType();
    // Text goes through cast, so nulls and form are kept and SYMBOL becomes STRING without a
    // detour through display text.
    if (type == DT_STRING || type == DT_SYMBOL) return castTo(c, DT_STRING);
    // Scalars are handled before the form check, so it applies only to values with several
    // elements.
    if (c->isScalar()) return new String(c->getString());
    if (!ops::isElementwiseForm(*c) || isArrayType(type))
        throw RuntimeException("Can't convert a " + Util::getDataTypeString(type) + " " +
                               Util::getDataFormString(c->getForm()) + " to STRING.");
    const INDEX n = c->size();
    VectorSP out = Util::createVector(DT_STRING, 0, n);
    std::vector<std::string> texts;
    // At most one block of texts is held at a time; clear keeps the capacity, so later blocks
    // reuse it.
    texts.reserve(static_cast<std::size_t>(std::min<INDEX>(n, ops::BUF)));
    // A column of BUF + 3 elements is appended in two steps, BUF texts and then 3. getString takes
    // the position in the whole column, hence start + i.
    for (INDEX start = 0; start < n; start += ops::BUF) {
        const INDEX m = std::min<INDEX>(ops::BUF, n - start);
        texts.clear();
        for (INDEX i = 0; i < m; ++i) texts.push_back(c->getString(start + i));
        if (!out->appendString(texts.data(), static_cast<int>(m)))
            throw RuntimeException("Can't build the STRING column.");
    }
    // The texts were collected in a flat vector; this restores the form of a pair or matrix.
    return ops::shapeResult(out, ops::unaryShape(*c));
}

}  // namespace hcx
