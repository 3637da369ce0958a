// cast: a scalar, vector, pair or matrix converted to another type, keeping its form and nulls.
//
//   numeric -> numeric          through the block reads of the target width (decimals rescaled,
//                               floating values rounded half away from zero into decimals)
//   integral <-> temporal       the raw count
//   temporal -> temporal        counts from the epoch to a coarser unit floor (a TIMESTAMP before
//                               1970 falls on the previous day), to a finer unit multiply; to a
//                               time of day take the part within the day; to MONTH the month
//                               holding the day; SECOND -> MINUTE and the other clock units alike
//   STRING/SYMBOL -> temporal   parsed; text that does not parse is an error, empty text is null
//   STRING <-> SYMBOL
//   VOID -> any type            the null of that type
// Anything else raises RuntimeException.
#include <cstring>
#include <optional>
#include <string_view>

#include "ArithmeticKernels.h"
#include "TypePlan.h"
#include "hcx/ArrayVector.h"
#include "hcx/Calendar.h"
#include "hcx/OperatorImp.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/TypeTraits.h"
#include "hcx/VectorFactory.h"

namespace hcx {

namespace ops {
namespace {

// Shared dead end of the casts: the functions below call it for type pairs they don't convert.
// Being [[noreturn]], it can stand as the last statement of a function that returns a ConstantSP.
[[noreturn]] void cannotCast(int from, int to) {
    throw RuntimeException("Can't cast " + Util::getDataTypeString(from) + " to " + Util::getDataTypeString(to) + ".");
}

// TEMPORAL is left out on purpose: castValue sends temporal values through branches of its own,
// where units and the day matter.
bool isNumeric(int category) {
    return category == LOGICAL || category == INTEGRAL || category == FLOATING || category == DENARY;
}

// Fills a result of width R block by block; `read(start, n, buf)` returns the block (in buf or
// elsewhere).
template <class R, class Read>
ConstantSP convertBlocks(const Constant& c, int type, int scale, Read read) {
    const Shape s = unaryShape(c);
    // A scalar takes the same read callback with a block of one. The callback may answer with a
    // pointer other than `one`, so the value is taken from p.
    if (s.form == DF_SCALAR) {
        R one[1];
        const R* p = read(0, 1, one);
        return makeScalar<R>(type, scale, p[0]);
    }
    const INDEX n = s.size;
    // The raw buffer belongs to this function until adoptResult takes it. A read may throw
    // halfway, as parseTexts does on bad text, and the catch below then frees it.
    R* out = allocResult<R>(n);
    try {
        // No block exceeds BUF, which the callbacks rely on: transformCounts and parseTexts keep
        // arrays of just BUF entries. With n = 2 * BUF + 5 the blocks are BUF, BUF and 5 long;
        // with n = 0 nothing is read.
        for (INDEX start = 0; start < n; start += BUF) {
            const int m = static_cast<int>(std::min<INDEX>(BUF, n - start));
            const R* p = read(start, m, out + start);
            // A read that wrote into out + start is already in place; one that answered from
            // elsewhere is copied.
            if (p != out + start) std::memcpy(out + start, p, sizeof(R) * static_cast<std::size_t>(m));
        }
    } catch (...) {
        myFree(out);
        throw;
    }
    // Nulls are looked for in the finished output, because a conversion can create them: empty
    // text becomes null in parseTexts.
    const bool hasNull = blockconv::anyNull(out, n);
    return adoptResult(out, n, type, scale, hasNull, s);
}

// One block of a numeric value at the target width: a scalar through its scalar getter (every
// scalar kind has those), a vector through its block read.
#define HCX_CAST_READ(R, SCALAR_GET, BLOCK_READ)                                  \
    [&](INDEX st, int n, R* b) -> const R* {                                      \
        if (c.isScalar()) {                                                       \
            b[0] = SCALAR_GET;                                                    \
            return b;                                                             \
        }                                                                         \
        return BLOCK_READ;                                                        \
    }

// Chooses the storage type by target: BOOL and CHAR share char, and the decimals are stored as
// int, long long or __int128. castValue also uses it to take the raw count of a temporal value as
// INT or LONG.
ConstantSP numericToNumeric(const Constant& c, int type, int scale) {
    switch (type) {
        case DT_BOOL:
            return convertBlocks<char>(c, type, 0, HCX_CAST_READ(char, c.getBool(), c.getBoolConst(st, n, b)));
        case DT_CHAR:
            return convertBlocks<char>(c, type, 0, HCX_CAST_READ(char, c.getChar(), c.getCharConst(st, n, b)));
        case DT_SHORT:
            return convertBlocks<short>(c, type, 0, HCX_CAST_READ(short, c.getShort(), c.getShortConst(st, n, b)));
        case DT_INT:
            return convertBlocks<int>(c, type, 0, HCX_CAST_READ(int, c.getInt(), c.getIntConst(st, n, b)));
        case DT_LONG:
            return convertBlocks<long long>(c, type, 0,
                                            HCX_CAST_READ(long long, c.getLong(), c.getLongConst(st, n, b)));
        case DT_FLOAT:
            return convertBlocks<float>(c, type, 0, HCX_CAST_READ(float, c.getFloat(), c.getFloatConst(st, n, b)));
        case DT_DOUBLE:
            return convertBlocks<double>(c, type, 0,
                                         HCX_CAST_READ(double, c.getDouble(), c.getDoubleConst(st, n, b)));
        // The decimal cases need the scale twice, once for the reads that produce the raw integers
        // and once for the result that declares it. The two must agree: 1.5 at scale 2 is the raw
        // 150, which at another declared scale would be a different number.
        case DT_DECIMAL32:
            return convertBlocks<int>(c, type, scale,
                                      HCX_CAST_READ(int, c.getDecimal32(scale), c.getDecimal32Const(st, n, scale, b)));
        case DT_DECIMAL64:
            return convertBlocks<long long>(
                c, type, scale,
                HCX_CAST_READ(long long, c.getDecimal64(scale), c.getDecimal64Const(st, n, scale, b)));
        case DT_DECIMAL128:
            return convertBlocks<__int128>(
                c, type, scale,
                HCX_CAST_READ(__int128, c.getDecimal128(scale), c.getDecimal128Const(st, n, scale, b)));
        default:
            cannotCast(c.getType(), type);
    }
}
#undef HCX_CAST_READ

// Raw counts of a source read as 64 bits, transformed by f, stored at the target's width.
template <class F>
ConstantSP transformCounts(const Constant& c, int type, F f) {
    // One buffer serves all blocks of the call. getLongConst may return another pointer, so the
    // loops read through p and not through buf.
    long long buf[BUF];
    const long long null = nullOf<long long>();
    // Targets stored as int still have f computed in 64 bits, and only its result is narrowed. The
    // null is tested before f, since it is an ordinary long long value that the arithmetic would
    // turn into a bogus count, and it has to become the int null here.
    if (isNarrowIntegral(type)) {
        return convertBlocks<int>(c, type, 0, [&](INDEX st, int n, int* out) {
            const long long* p = c.getLongConst(st, n, buf);
            for (int i = 0; i < n; ++i) out[i] = p[i] == null ? nullOf<int>() : narrowToInt(f(p[i]));
            return out;
        });
    }
    return convertBlocks<long long>(c, type, 0, [&](INDEX st, int n, long long* out) {
        const long long* p = c.getLongConst(st, n, buf);
        for (int i = 0; i < n; ++i) out[i] = p[i] == null ? null : f(p[i]);
        return out;
    });
}

// As used here, family 0 counts from the epoch, family 1 counts within a day and family 2 counts
// months. The conversions are 0 to 2, 0 to 1, and between units of one family other than 2; other
// pairs end in cannotCast, since a time of day, for one, doesn't say which day it belongs to.
ConstantSP temporalToTemporal(const Constant& c, int type) {
    const int from = c.getType();
    const int ff = temporalFamily(from), ft = temporalFamily(type);
    const long long uf = calendar::nanosPerUnit(from), ut = calendar::nanosPerUnit(type);
    if (ft == 2) {
        if (ff != 0) cannotCast(from, type);
        const long long perDay = calendar::NANOS_PER_DAY / uf;  // source units per day
        return transformCounts(c, type, [perDay](long long v) -> long long {
            // Goes through whole days, rounding down so that moments before 1970 stay in their own
            // month. For a source in seconds perDay is 86400, and -1 gives day -1, 31 December
            // 1969, which becomes 1969 * 12 + 12 - 1 = 23639.
            const calendar::CivilDate d = calendar::civilFromDays(calendar::floorDiv(v, perDay));
            return static_cast<long long>(d.year) * 12 + d.month - 1;
        });
    }
    if (ff == ft) {
        // The target unit is finer or equal, so each count is multiplied: days to seconds gives k
        // = 86400, and equal units give k = 1, which leaves the count as it is.
        if (uf >= ut) {
            const long long k = uf / ut;
            return transformCounts(c, type, [k](long long v) { return wrapMul(v, k); });
        }
        // Plain division would round towards zero and move times before the epoch forward. Seconds
        // to minutes has k = 60, and -1 must give -1, the last minute before 1970, not 0.
        const long long k = ut / uf;
        return transformCounts(c, type, [k](long long v) { return calendar::floorDiv(v, k); });
    }
    if (ff == 0 && ft == 1) {
        const long long perDay = calendar::NANOS_PER_DAY / uf;
        if (uf >= ut) {
            const long long k = uf / ut;
            // The day is removed before scaling. 90061 seconds leave 90061 - 86400 = 3661, or
            // 3661000 milliseconds. The product stays below the target units in one day, so a
            // plain multiply can't overflow, unlike the wrapMul case above.
            return transformCounts(c, type, [perDay, k](long long v) { return calendar::floorMod(v, perDay) * k; });
        }
        const long long k = ut / uf;
        // Plain division is enough here, because floorMod never gives a negative value. From
        // milliseconds to seconds, -1 becomes 86399999 and then 86399, the last second of the day
        // before.
        return transformCounts(c, type, [perDay, k](long long v) { return calendar::floorMod(v, perDay) / k; });
    }
    cannotCast(from, type);
}

// Parses each text with `parse` (an optional count), empty text giving null.
template <class R, class Parse>
ConstantSP parseTexts(const Constant& c, int type, Parse parse) {
    HalcyraString* texts[BUF];
    return convertBlocks<R>(c, type, 0, [&](INDEX st, int n, R* out) {
        HalcyraString** p = c.getStringConst(st, n, texts);
        for (int i = 0; i < n; ++i) {
            const std::string_view text = p[i]->view();
            // Empty text must skip the parser, whose failure would otherwise be reported as an
            // error instead of giving null.
            if (text.empty()) {
                out[i] = nullOf<R>();
                continue;
            }
            const auto v = parse(text);
            // One text that doesn't parse ends the whole cast; convertBlocks frees the partly
            // filled result on the way out.
            if (!v) {
                throw RuntimeException("Can't convert \"" + Util::nulShown(Util::namedByEnds(std::string(text))) + "\" to " +
                                       Util::getDataTypeString(type) + ".");
            }
            out[i] = static_cast<R>(*v);
        }
        return out;
    });
}

// visitType turns the runtime type code into a compile-time row of TypeTraits, which supplies both
// the stored type and the parse function for parseTexts. A type outside TemporalTypes reaches the
// second lambda and is refused.
ConstantSP textToTemporal(const Constant& c, int type) {
    return visitType(
        TemporalTypes{}, type,
        [&](auto tag) {
            using Row = TypeTraits<tag()>;
            return parseTexts<typename Row::type>(c, type, &Row::parse);
        },
        [&]() -> ConstantSP { cannotCast(c.getType(), type); });
}

ConstantSP textToText(const Constant& c, int type) {
    if (c.isScalar()) {
        const std::string text = c.getString();
        return type == DT_SYMBOL ? ConstantSP(String::symbol(text)) : ConstantSP(new String(text));
    }
    // The new vector starts empty with room for the whole source, and append stores the texts in
    // the target type. It is built as a flat vector, so shapeResult has to give back the form of a
    // pair or matrix.
    VectorSP v = Util::createVector(static_cast<DATA_TYPE>(type), 0, c.size());
    if (!v || !v->append(ConstantSP(const_cast<Constant*>(&c)), 0, c.size())) cannotCast(c.getType(), type);
    return shapeResult(v, unaryShape(c));
}

// Declared ahead because castValue and castArrayVector call each other.
ConstantSP castArrayVector(const ConstantSP& c, int type, int scale, const ConstantSP& target);

// The order of the tests matters. Array types leave first, so the later tests see only plain
// element types; equal types return before any conversion, and a VOID scalar before the category
// rules.
ConstantSP castValue(const ConstantSP& cp, int type, int scale, const ConstantSP& target) {
    const Constant& c = *cp;
    const int from = c.getType();
    if (isArrayType(type) || isArrayType(from)) return castArrayVector(cp, type, scale, target);
    // For decimals an equal type is not enough: a different scale needs new raw values, so it goes
    // on to numericToNumeric.
    if (from == type && (!isDecimalType(type) || c.getExtraParamForType() == scale)) return c.getValue();
    if (from == DT_VOID && c.isScalar()) {
        ConstantSP n = Util::createNullConstant(type, scale);
        if (!n) cannotCast(from, type);
        return n;
    }
    const int cf = Util::getCategory(from), ct = Util::getCategory(type);
    if (isNumeric(cf) && isNumeric(ct)) return numericToNumeric(c, type, scale);
    if ((cf == INTEGRAL || cf == LOGICAL) && ct == TEMPORAL) {
        // Types with a nonzero countsPerDay have their counts passed through withinDay; the other
        // temporal types take the integer unchanged as their raw count.
        if (const long long perDay = calendar::countsPerDay(type)) {
            return transformCounts(c, type, [perDay](long long v) { return calendar::withinDay(v, perDay); });
        }
        return transformCounts(c, type, [](long long v) { return v; });
    }
    if (cf == TEMPORAL && (type == DT_INT || type == DT_LONG)) {
        // LONG can hold the count of any temporal type, but INT is accepted only when the source
        // itself is stored as int, so a 64-bit count is refused rather than cut.
        if (type == DT_LONG || isNarrowIntegral(from)) return numericToNumeric(c, type, 0);
        cannotCast(from, type);
    }
    if (cf == TEMPORAL && ct == TEMPORAL) return temporalToTemporal(c, type);
    if ((from == DT_STRING || from == DT_SYMBOL) && ct == TEMPORAL) return textToTemporal(c, type);
    if ((from == DT_STRING || from == DT_SYMBOL) && (type == DT_STRING || type == DT_SYMBOL)) return textToText(c, type);
    cannotCast(from, type);
}

// Array vectors convert their values and keep their rows.
ConstantSP castArrayVector(const ConstantSP& c, int type, int scale, const ConstantSP& target) {
    const int from = c->getType();
    if (!isArrayType(type) || !isArrayType(from)) cannotCast(from, type);
    auto* av = dynamic_cast<FastArrayVector*>(c.get());
    if (!av) cannotCast(from, type);
    // Only the flat values are cast, with the array offset taken off the type. Each value yields
    // exactly one value, so the row ends stay valid and the index is carried over unconverted.
    ConstantSP values = castValue(av->getValueVector(), type - ARRAY_TYPE_BASE, scale, target);
    VectorSP index = av->getIndexVector()->getValue(av->getIndexVector()->size());
    return new FastArrayVector(index, VectorSP(static_cast<Vector*>(values.get())), false);
}

}  // namespace
}  // namespace ops

ConstantSP OperatorImp::cast(const ConstantSP& c, const ConstantSP& target) {
    if (!c || !target) throw RuntimeException("cast needs a value and a target type.");
    const int targetCategory = target->getCategory();
    if (!target->isScalar() || (targetCategory != INTEGRAL && targetCategory != LOGICAL) || target->isNull())
        throw RuntimeException("The target of cast must be a data type code.");
    const int code = target->getInt();
    int type = code, scale = 0;
    // A negative code is a packed decimal type: the low 16 bits are the type and the 15 bits above
    // them the scale. The mask drops the sign bits brought in by the shift, so 0x8004 in the upper
    // half gives scale 4. A code that isn't negative means scale 0.
    if (code < 0) {
        type = code & 0xFFFF;
        scale = (code >> 16) & 0x7FFF;
    }
    if (!ops::isElementwiseForm(*c))
        throw RuntimeException("cast can't convert a " + Util::getDataFormString(c->getForm()) + ".");
    // The array offset is removed so that arrays of decimals get the same scale check as plain
    // decimals. Only the upper bound is tested, since the unpacking above can't give a negative
    // scale.
    const int element = type >= ARRAY_TYPE_BASE ? type - ARRAY_TYPE_BASE : type;
    if (isDecimalType(element) && scale > ops::decimalMaxScale(element))
        throw RuntimeException("Scale out of bound for " + Util::getDataTypeString(type) + ": " + std::to_string(scale));
    return ops::castValue(c, type, scale, target);
}

// Returns the values untouched unless they are integers bound for a type with a nonzero
// countsPerDay; those go through castValue, whose withinDay step fits them to the day. The values
// must not be null pointers, as they are read at once.
ConstantSP OperatorImp::asStoredIn(int type, const ConstantSP& values) {
    const int category = values->getCategory();
    if (calendar::countsPerDay(type) == 0 || (category != INTEGRAL && category != LOGICAL) ||
        !ops::isElementwiseForm(*values))
        return values;
    return ops::castValue(values, type, 0, ConstantSP());
}

}  // namespace hcx
