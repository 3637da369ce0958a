// Conversions: bool, char, short, int, long, float, double, date, month, time, minute, second,
// datetime, timestamp, nanotime, nanotimestamp, datehour, string, symbol, decimal32/64/128.
// Numbers and temporals go through OperatorImp::cast; text is parsed here (a text that is not a
// number of the type, or names one past its range, gives null; a decimal refuses one past its range).
// An integer past a narrower integral type's range gives null, as a double or a text past it does.
#include <algorithm>
#include <cerrno>
#include <cfloat>
#include <climits>
#include <cmath>
#include <cstdlib>
#include <type_traits>

#include "hcx/script/ValueBuild.h"
#include "hcx/ArrayVector.h"
#include "hcx/BuiltinSupport.h"
#include "hcx/DecimalScalar.h"
#include "hcx/DecimalScaling.h"
#include "hcx/Exceptions.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/SymbolVector.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace builtins {

namespace {

constexpr int BLOCK = 1024;

// A refusal about one value of a vector, naming its place.
[[noreturn]] void throwAtPlace(const RuntimeException& refusal, INDEX place) {
    throw RuntimeException(refusal.getMessage() + " (at index " + std::to_string(place) + ")");
}

bool parseNumber(const std::string& text, bool integral, long long& asLong, double& asDouble) {
    if (text.empty()) return false;
    const char* begin = text.c_str();
    char* end = nullptr;
    errno = 0;
    if (integral) {
        asLong = std::strtoll(begin, &end, 10);
    } else {
        asDouble = std::strtod(begin, &end);
    }
    // The whole text is the number: one holding a NUL ("12\0x") is no number, not its head.
    return errno == 0 && end != begin && end == begin + text.size();
}

// Whether a parsed number is a value of `type`: a text naming a number the type cannot hold is no
// value of it, like a text that names no number (the cast would wrap it around).
bool holds(DATA_TYPE type, long long l, double d) {
    switch (type) {
        case DT_CHAR: return l >= -127 && l <= 127;
        case DT_SHORT: return l >= -32767 && l <= 32767;
        case DT_INT: return l >= -2147483647LL && l <= 2147483647LL;
        case DT_FLOAT: return !(std::fabs(d) > FLT_MAX) || std::isinf(d);
        default: return true;
    }
}

// Text to a number type: elementwise parse, null where the text is not a number of the type.
ConstantSP parseTexts(const ConstantSP& x, DATA_TYPE type) {
    bool integral = Util::getCategory(type) == INTEGRAL || type == DT_BOOL;
    INDEX n = x->isScalar() ? 1 : x->size();
    std::vector<long long> longs;
    std::vector<double> doubles;
    for (INDEX i = 0; i < n; ++i) {
        std::string text = x->isScalar() ? x->getString() : x->getString(i);
        long long l = NULL_LONG;
        double d = NULL_DOUBLE;
        bool ok = parseNumber(text, integral, l, d) && holds(type, l, d);
        if (integral) longs.push_back(ok ? l : NULL_LONG);
        else doubles.push_back(ok ? d : NULL_DOUBLE);
    }
    ConstantSP parsed = integral ? makeTyped(DT_LONG, longs) : makeDoubles(doubles);
    ConstantSP result = OperatorImp::cast(parsed, new Int(type));
    return x->isScalar() ? result->get(0) : result;
}

// Text to a decimal, read exactly at the scale (rounded half away from zero), not through a double,
// which keeps only about 17 digits. Leading blanks are skipped; a text that is no number gives null;
// a number the type can't hold at the scale is refused, naming the text (and its place in a vector).
template <class U>
U readDecimalText(const char* text, int scale, INDEX place = -1) {
    while (*text == ' ' || *text == '\t' || *text == '\n' || *text == '\r' || *text == '\f' || *text == '\v') ++text;
    U raw{};
    switch (decimal_scaling::readText<U>(text, scale, raw)) {
        case decimal_scaling::TextRead::Read: return raw;
        case decimal_scaling::TextRead::NotANumber: return decimal_scaling::nullRaw<U>();
        case decimal_scaling::TextRead::Overflow: break;
    }
    try {
        decimal_scaling::throwOverflow<U>(text, scale);
    } catch (const RuntimeException& refusal) {
        if (place < 0) throw;
        throwAtPlace(refusal, place);
    }
}

template <class U>
bool setDecimalBlock(Vector& v, INDEX start, int len, int scale, const U* raw) {
    if constexpr (std::is_same_v<U, int>) return v.setDecimal32(start, len, scale, raw);
    else if constexpr (std::is_same_v<U, long long>) return v.setDecimal64(start, len, scale, raw);
    else return v.setDecimal128(start, len, scale, raw);
}

template <class U>
ConstantSP textsToDecimal(const ConstantSP& x, int scale) {
    constexpr DATA_TYPE type = decimal_scaling::typeCode<U>();
    if (x->isScalar()) {
        const std::string text = x->getString();
        if (text.find('\0') != std::string::npos) return Util::createNullConstant(type, scale);
        const U raw = readDecimalText<U>(text.c_str(), scale);
        if (raw == decimal_scaling::nullRaw<U>()) return Util::createNullConstant(type, scale);
        return new Decimal<U>(scale, raw);
    }
    const INDEX n = x->size();
    VectorSP result(Util::createVector(type, n, n, true, scale));
    char* textBuf[BLOCK];
    HalcyraString* wholeBuf[BLOCK];
    U raw[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int len = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        char** texts = x->getStringConst(start, len, textBuf);
        HalcyraString** wholes = x->getStringConst(start, len, wholeBuf);
        for (int i = 0; i < len; ++i) {
            // A text holding a NUL is no number, not the number before it.
            const bool cut = wholes[i]->view().find('\0') != std::string_view::npos;
            raw[i] = cut ? decimal_scaling::nullRaw<U>() : readDecimalText<U>(texts[i], scale, start + i);
        }
        setDecimalBlock<U>(*result, start, len, scale, raw);
    }
    return result;
}

// The rank of a narrow integral type by width (CHAR 1 .. LONG 4), 0 for any other type.
int integralRank(int type) {
    switch (type) {
        case DT_CHAR: return 1;
        case DT_SHORT: return 2;
        case DT_INT: return 3;
        case DT_LONG: return 4;
        default: return 0;
    }
}

// A narrowing cast keeps an integer's low bits (short(40000) would be -25536): where the source
// integer lies past the target's range, the result gets a null instead, a block at a time. The
// type's least value is its null, and stays what the cast makes of it.
void nullPastRange(const Vector& source, Vector& result, long long lo, long long hi) {
    long long buf[BLOCK];
    long long fixed[BLOCK];
    const INDEX n = source.size();
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int len = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const long long* values = source.getLongConst(start, len, buf);
        bool past = false;
        for (int i = 0; i < len; ++i) past |= values[i] != NULL_LONG && (values[i] < lo || values[i] > hi);
        if (!past) continue;
        for (int i = 0; i < len; ++i) fixed[i] = values[i] < lo || values[i] > hi ? NULL_LONG : values[i];
        if (!result.setLong(start, len, fixed)) throw RuntimeException("can't write nulls into the converted values.");
    }
}

// A decimal's cast to an integer keeps the low bits of its whole part (cut toward zero): where that
// whole part lies past the target's range, the result gets a null instead, a block at a time. The
// decimal is read exactly, at its own scale, so LONG's edges are judged without a double's rounding.
void nullDecimalsPastRange(const Vector& source, Vector& result, long long lo, long long hi) {
    const int scale = source.getExtraParamForType();
    __int128 unit = 1;
    for (int i = 0; i < scale; ++i) unit *= 10;
    __int128 rawBuf[BLOCK];
    long long convertedBuf[BLOCK];
    long long fixed[BLOCK];
    bool pastAt[BLOCK];
    const INDEX n = source.size();
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int len = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        const __int128* raw = source.getDecimal128Const(start, len, scale, rawBuf);
        bool past = false;
        for (int i = 0; i < len; ++i) {
            const __int128 whole = raw[i] / unit;
            pastAt[i] = raw[i] != decimal_scaling::nullRaw<__int128>() && (whole < lo || whole > hi);
            past |= pastAt[i];
        }
        if (!past) continue;
        const long long* converted = result.getLongConst(start, len, convertedBuf);
        for (int i = 0; i < len; ++i) fixed[i] = pastAt[i] ? NULL_LONG : converted[i];
        if (!result.setLong(start, len, fixed)) throw RuntimeException("can't write nulls into the converted values.");
    }
}

// Puts nulls past the range into a converted vector, pair or matrix, or into an array vector's values.
void nullValuesPastRange(Constant& source, Constant& result, long long lo, long long hi,
                         void (*nullPast)(const Vector&, Vector&, long long, long long)) {
    auto* rows = dynamic_cast<FastArrayVector*>(&source);
    auto* resultRows = dynamic_cast<FastArrayVector*>(&result);
    if (rows != nullptr && resultRows != nullptr) {
        nullPast(*rows->getValueVector(), *resultRows->getValueVector(), lo, hi);
    } else if (source.isArray() && result.isArray()) {
        nullPast(static_cast<const Vector&>(source), static_cast<Vector&>(result), lo, hi);
    }
}

// An integral conversion that never wraps an integer around: past the type's range it gives null.
ConstantSP castIntegral(const ConstantSP& x, int targetCode, DATA_TYPE type) {
    const int sourceType = x->getType() >= ARRAY_TYPE_BASE ? x->getType() - ARRAY_TYPE_BASE : x->getType();
    const long long lo = type == DT_CHAR ? -128 : type == DT_SHORT ? -32768 : type == DT_INT ? -2147483648LL : LLONG_MIN;
    const long long hi = type == DT_CHAR ? 127 : type == DT_SHORT ? 32767 : type == DT_INT ? 2147483647LL : LLONG_MAX;
    if (isDecimalType(sourceType)) {
        // A decimal scalar past the range already reads as null; its vectors are judged here.
        ConstantSP result = OperatorImp::cast(x, new Int(targetCode));
        if (!x->isScalar()) nullValuesPastRange(*x, *result, lo, hi, nullDecimalsPastRange);
        return result;
    }
    if (integralRank(sourceType) <= integralRank(type)) return OperatorImp::cast(x, new Int(targetCode));
    if (x->isScalar()) {
        const long long v = x->getLong();
        if (!x->isNull() && (v < lo || v > hi)) return Util::createNullConstant(type);
        return OperatorImp::cast(x, new Int(targetCode));
    }
    ConstantSP result = OperatorImp::cast(x, new Int(targetCode));
    nullValuesPastRange(*x, *result, lo, hi, nullPastRange);
    return result;
}

// Whether the decimal type holds every value of a block at the scale.
template <class U>
bool blockFitsDecimal(const Vector& values, INDEX start, int len, int scale) {
    U buf[BLOCK];
    try {
        if constexpr (std::is_same_v<U, int>) values.getDecimal32Const(start, len, scale, buf);
        else if constexpr (std::is_same_v<U, long long>) values.getDecimal64Const(start, len, scale, buf);
        else values.getDecimal128Const(start, len, scale, buf);
        return true;
    } catch (const RuntimeException&) {
        return false;
    }
}

// A vector's cast to a decimal refuses a value past the range without naming it: find the first
// such value, a block at a time, and refuse it as its scalar form is refused, naming its place.
// Returns when no value is refused alone (an array vector has no decimal form to refuse it by).
template <class U>
void refuseDecimalValue(const ConstantSP& x, int scale, int scalarCode) {
    if (x->getType() >= ARRAY_TYPE_BASE || !x->isArray()) return;
    const Vector* values = static_cast<const Vector*>(x.get());
    const INDEX n = values->size();
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int len = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        if (blockFitsDecimal<U>(*values, start, len, scale)) continue;
        for (INDEX k = start; k < start + len; ++k) {
            try {
                OperatorImp::cast(values->get(k), new Int(scalarCode));
            } catch (const RuntimeException& refusal) {
                if (refusal.getMessage().rfind("Decimal math overflow", 0) != 0) return;
                throwAtPlace(refusal, k);
            }
        }
    }
}

ConstantSP castDecimal(const ConstantSP& x, int targetCode, DATA_TYPE type) {
    try {
        return OperatorImp::cast(x, new Int(targetCode));
    } catch (const RuntimeException&) {
        if (x->isScalar()) throw;
        const int scale = (targetCode >> 16) & 0xFF;
        const int scalarCode = static_cast<int>(0x80000000u | (static_cast<unsigned>(scale) << 16) | static_cast<unsigned>(type));
        if (type == DT_DECIMAL32) refuseDecimalValue<int>(x, scale, scalarCode);
        else if (type == DT_DECIMAL64) refuseDecimalValue<long long>(x, scale, scalarCode);
        else refuseDecimalValue<__int128>(x, scale, scalarCode);
        throw;
    }
}

ConstantSP convert(const char* function, const ConstantSP& x, int targetCode, DATA_TYPE type) {
    if (x->isTable() || x->isDictionary() || x->isSet()) argumentError(function, "expects a scalar or a vector.");
    if (x->getType() == DT_VOID) {
        ConstantSP null = Util::createNullConstant(type, (targetCode >> 16) & 0xFF);
        if (null.isNull()) return x;
        if (x->isScalar()) return null;
        // A VOID vector becomes as many nulls of the target type.
        VectorSP nulls(Util::createVector(type, 0, x->size(), true, (targetCode >> 16) & 0xFF));
        if (nulls.isNull() || !nulls->append(null, 0, x->size())) return x;
        return nulls;
    }
    if (x->getCategory() == LITERAL && Util::getCategory(type) != TEMPORAL) {
        if (isDecimalType(type)) {
            const int scale = (targetCode >> 16) & 0xFF;
            if (type == DT_DECIMAL32) return textsToDecimal<int>(x, scale);
            if (type == DT_DECIMAL64) return textsToDecimal<long long>(x, scale);
            return textsToDecimal<__int128>(x, scale);
        }
        return parseTexts(x, type);
    }
    // An array vector keeps its rows: its values are converted, as int(LONG[]) gives INT[].
    if (x->getType() >= ARRAY_TYPE_BASE && targetCode >= 0 && targetCode < ARRAY_TYPE_BASE) targetCode += ARRAY_TYPE_BASE;
    if (isDecimalType(type)) return castDecimal(x, targetCode, type);
    if (integralRank(type) > 0) return castIntegral(x, targetCode, type);
    return OperatorImp::cast(x, new Int(targetCode));
}

template <DATA_TYPE TYPE>
ConstantSP toType(Heap*, std::vector<ConstantSP>& args) {
    return convert(Util::getDataTypeString(TYPE).c_str(), args[0], TYPE, TYPE);
}

template <DATA_TYPE TYPE>
ConstantSP toDecimal(Heap*, std::vector<ConstantSP>& args) {
    long long scale = requireInteger("decimal", args[1], "the scale");
    int maxScale = TYPE == DT_DECIMAL32 ? 9 : (TYPE == DT_DECIMAL64 ? 18 : 38);
    if (scale < 0 || scale > maxScale) {
        argumentError(Util::getDataTypeString(TYPE), "the scale must be between 0 and " + std::to_string(maxScale) + ".");
    }
    int code = static_cast<int>(0x80000000u | (static_cast<unsigned>(scale) << 16) | static_cast<unsigned>(TYPE));
    return convert("decimal", args[0], code, TYPE);
}

// Bytes that are not UTF-8 text (a BLOB's, or a BLOB an ANY vector holds) are refused as text,
// naming them and their place: a STRING or SYMBOL holding them would lose those bytes on the way
// back to Python, as the engine's column doors refuse them too.
bool mayHoldBytes(const Constant& x) { return x.getType() == DT_BLOB || x.getType() == DT_ANY; }

void refuseNotUtf8(const char* function, int type, const std::string& text, INDEX place) {
    if (Util::isUtf8(text)) return;
    const std::string where = place < 0 ? "" : " (at index " + std::to_string(place) + ")";
    argumentError(function, "The value " + Util::bytesText(text) + where + Util::notUtf8Reason(type));
}

std::string scalarText(const char* function, int type, const Constant& x) {
    if (x.getType() == DT_VOID) return std::string();
    std::string text = x.getString();
    if (mayHoldBytes(x)) refuseNotUtf8(function, type, text, -1);
    return text;
}

// The text of each element of a vector or pair, a null as the empty text.
std::vector<std::string> elementTexts(const char* function, int type, const Constant& x) {
    if (!(x.isVector() || x.isPair())) argumentError(function, "expects a scalar or a vector.");
    const INDEX n = x.size();
    const bool bytes = mayHoldBytes(x);
    std::vector<std::string> texts(static_cast<std::size_t>(n));
    for (INDEX i = 0; i < n; ++i) {
        std::string& text = texts[static_cast<std::size_t>(i)];
        if (!x.isNull(i)) text = x.getString(i);
        if (bytes) refuseNotUtf8(function, type, text, i);
    }
    return texts;
}

ConstantSP stringEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    if (x->isScalar()) return new String(scalarText("string", DT_STRING, *x));
    return script::stringVector(elementTexts("string", DT_STRING, *x));
}

ConstantSP symbolEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    if (x->isScalar()) return String::symbol(scalarText("symbol", DT_SYMBOL, *x));
    std::vector<std::string> values = elementTexts("symbol", DT_SYMBOL, *x);
    const INDEX n = static_cast<INDEX>(values.size());
    VectorSP result(Util::createVector(DT_SYMBOL, 0, n));
    if (n > 0 && !result->appendString(values.data(), static_cast<int>(n))) {
        argumentError("symbol", "can't make symbols of these values.");
    }
    return result;
}

const BuiltinRegistrar registrars[] = {
    {"bool", &toType<DT_BOOL>, 1, 1, false},
    {"char", &toType<DT_CHAR>, 1, 1, false},
    {"short", &toType<DT_SHORT>, 1, 1, false},
    {"int", &toType<DT_INT>, 1, 1, false},
    {"long", &toType<DT_LONG>, 1, 1, false},
    {"float", &toType<DT_FLOAT>, 1, 1, false},
    {"double", &toType<DT_DOUBLE>, 1, 1, false},
    {"date", &toType<DT_DATE>, 1, 1, false},
    {"month", &toType<DT_MONTH>, 1, 1, false},
    {"time", &toType<DT_TIME>, 1, 1, false},
    {"minute", &toType<DT_MINUTE>, 1, 1, false},
    {"second", &toType<DT_SECOND>, 1, 1, false},
    {"datetime", &toType<DT_DATETIME>, 1, 1, false},
    {"timestamp", &toType<DT_TIMESTAMP>, 1, 1, false},
    {"nanotime", &toType<DT_NANOTIME>, 1, 1, false},
    {"nanotimestamp", &toType<DT_NANOTIMESTAMP>, 1, 1, false},
    {"datehour", &toType<DT_DATEHOUR>, 1, 1, false},
    {"decimal32", &toDecimal<DT_DECIMAL32>, 2, 2, false},
    {"decimal64", &toDecimal<DT_DECIMAL64>, 2, 2, false},
    {"decimal128", &toDecimal<DT_DECIMAL128>, 2, 2, false},
    {"string", &stringEntry, 1, 1, false},
    {"symbol", &symbolEntry, 1, 1, false},
};

}  // namespace
}  // namespace builtins
}  // namespace hcx
