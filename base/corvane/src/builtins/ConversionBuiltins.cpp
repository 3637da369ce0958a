// Conversions: bool, char, short, int, long, float, double, date, month, time, minute, second,
// datetime, timestamp, nanotime, nanotimestamp, datehour, string, symbol, decimal32/64/128.
// Numbers and temporals go through OperatorImp::cast; text is parsed here (a text that is not a
// number of the type, or names one past its range, gives null).
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>

#include "hcx/script/ValueBuild.h"
#include "hcx/BuiltinSupport.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/SymbolVector.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace builtins {

namespace {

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
    return errno == 0 && end != begin && *end == '\0';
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
            ConstantSP parsed = parseTexts(x, DT_DOUBLE);
            return OperatorImp::cast(parsed, new Int(targetCode));
        }
        return parseTexts(x, type);
    }
    // An array vector keeps its rows: its values are converted, as int(LONG[]) gives INT[].
    if (x->getType() >= ARRAY_TYPE_BASE && targetCode >= 0 && targetCode < ARRAY_TYPE_BASE) targetCode += ARRAY_TYPE_BASE;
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

ConstantSP stringEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    if (x->isScalar()) return new String(x->getType() == DT_VOID ? std::string() : x->getString());
    if (!(x->isVector() || x->isPair())) argumentError("string", "expects a scalar or a vector.");
    INDEX n = x->size();
    std::vector<std::string> texts(static_cast<std::size_t>(n));
    for (INDEX i = 0; i < n; ++i) texts[static_cast<std::size_t>(i)] = x->isNull(i) ? std::string() : x->getString(i);
    return script::stringVector(texts);
}

ConstantSP symbolEntry(Heap* heap, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    if (x->isScalar()) return String::symbol(x->getType() == DT_VOID ? std::string() : x->getString());
    ConstantSP texts = x->getCategory() == LITERAL ? x : stringEntry(heap, args);
    INDEX n = texts->size();
    VectorSP result(Util::createVector(DT_SYMBOL, 0, n));
    std::vector<std::string> values(static_cast<std::size_t>(n));
    for (INDEX i = 0; i < n; ++i) values[static_cast<std::size_t>(i)] = texts->getString(i);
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
