/*
 * Translates type codes into names, one-letter symbols, categories and byte widths, form codes
 * into names, and type names back into codes. getDataTypeString and getDataType read the same name
 * table in opposite directions. An array type is its element's code plus ARRAY_TYPE_BASE for each
 * level of nesting, written as "[]" after the element's name.
 */
#include "hcx/TypeNames.h"

#include <limits>

namespace hcx {
namespace Util {

namespace {
// The position is the type code, so the order must not change and an unused code still needs an
// entry, as 33 does.
const char* const TYPE_NAMES[] = {
    "VOID", "BOOL", "CHAR", "SHORT", "INT", "LONG", "DATE", "MONTH", "TIME", "MINUTE", "SECOND", "DATETIME",
    "TIMESTAMP", "NANOTIME", "NANOTIMESTAMP", "FLOAT", "DOUBLE", "SYMBOL", "STRING", "UUID", "FUNCTIONDEF",
    "HANDLE", "CODE", "DATASOURCE", "RESOURCE", "ANY", "COMPRESS", "DICTIONARY", "DATEHOUR", "DATEMINUTE",
    "IPADDR", "INT128", "BLOB", "UNKNOWN33", "COMPLEX", "POINT", "DURATION", "DECIMAL32", "DECIMAL64",
    "DECIMAL128", "OBJECT"};
constexpr int TYPE_COUNT = sizeof(TYPE_NAMES) / sizeof(TYPE_NAMES[0]);

const char* const FORM_NAMES[] = {"SCALAR", "VECTOR", "PAIR", "MATRIX", "SET", "DICTIONARY",
                                  "TABLE", "CHART", "CHUNK", "SYSOBJ", "TENSOR", "FORM11"};

// Symbols of the types that have a script literal; '?' elsewhere.
const char TYPE_SYMBOLS[] = "vbchilduTmsDTnNfFSWUFhxarAzcHhIiBXxPyXXXo";
}  // namespace

std::string getDataTypeString(int type) {
    // Each level of array nesting adds "[]"; the levels are counted, not recursed through, as a
    // code from outside can nest millions of levels deep.
    int depth = 0;
    // A code of 2 * ARRAY_TYPE_BASE + 4 leaves depth 2 and element 4, which gives "INT[][]".
    // Negative codes skip this step and come out as, for example, "UNKNOWN-1".
    if (type >= ARRAY_TYPE_BASE) {
        depth = type / ARRAY_TYPE_BASE;
        type %= ARRAY_TYPE_BASE;
    }
    std::string name = type < TYPE_COUNT && type >= 0 ? std::string(TYPE_NAMES[type]) : "UNKNOWN" + std::to_string(type);
    name.reserve(name.size() + 2 * static_cast<size_t>(depth));
    for (int i = 0; i < depth; ++i) name += "[]";
    return name;
}

std::string getDataFormString(int form) {
    if (form >= 0 && form < 12) return FORM_NAMES[form];
    return "UNKNOWN";
}

char getDataTypeSymbol(int type) {
    // The string's closing NUL is not a symbol, hence the - 1. Adding a type name without a symbol
    // fails to compile.
    static_assert(sizeof(TYPE_SYMBOLS) - 1 == TYPE_COUNT, "one symbol per type");
    if (type >= 0 && type < TYPE_COUNT) return TYPE_SYMBOLS[type];
    return '?';
}

DATA_CATEGORY getCategory(int type) {
    // Arrays are caught first because their codes match none of the cases and would fall through
    // to SYSTEM.
    if (type >= ARRAY_TYPE_BASE) return ARRAY;
    switch (type) {
        case DT_VOID: return NOTHING;
        case DT_BOOL: return LOGICAL;
        case DT_CHAR: case DT_SHORT: case DT_INT: case DT_LONG: return INTEGRAL;
        case DT_FLOAT: case DT_DOUBLE: return FLOATING;
        case DT_DATE: case DT_MONTH: case DT_TIME: case DT_MINUTE: case DT_SECOND: case DT_DATETIME:
        case DT_TIMESTAMP: case DT_NANOTIME: case DT_NANOTIMESTAMP: case DT_DATEHOUR: return TEMPORAL;
        case DT_SYMBOL: case DT_STRING: case DT_BLOB: return LITERAL;
        case DT_ANY: return MIXED;
        case DT_UUID: case DT_IPADDR: case DT_INT128: return BINARY;
        case DT_COMPLEX: case DT_POINT: return COMPLEX;
        case DT_DECIMAL32: case DT_DECIMAL64: case DT_DECIMAL128: return DENARY;
        default: return SYSTEM;
    }
}

int getDataType(const std::string& name) {
    // Trailing "[]" pairs are counted rather than recursed through (a name from outside may
    // carry any number); a nesting whose code does not fit an int is unknown.
    size_t end = name.size();
    long long depth = 0;
    // Requiring more than two characters keeps a bare "[]" from shrinking to an empty element
    // name. "INT[][]" goes from 7 characters to 5 to 3, leaving "INT" with depth 2.
    while (end > 2 && name.compare(end - 2, 2, "[]") == 0) {
        end -= 2;
        ++depth;
    }
    int element = 0;
    // The search starts at 1 because 0 stands for "not found". "VOID" therefore gives 0, just as
    // an unknown name does.
    for (int t = 1; t < TYPE_COUNT && element == 0; ++t)
        if (name.compare(0, end, TYPE_NAMES[t]) == 0) element = t;
    if (element == 0) return 0;
    // Computed in 64 bits so that a code too large for an int is noticed instead of wrapping
    // around.
    long long code = element + depth * ARRAY_TYPE_BASE;
    return code > std::numeric_limits<int>::max() ? 0 : static_cast<int>(code);
}

int getDataTypeWidth(int type) {
    switch (type) {
        case DT_BOOL: case DT_CHAR: return 1;
        case DT_SHORT: return 2;
        case DT_INT: case DT_DATE: case DT_MONTH: case DT_TIME: case DT_MINUTE: case DT_SECOND:
        case DT_DATETIME: case DT_DATEHOUR: case DT_SYMBOL: case DT_FLOAT: case DT_DECIMAL32: return 4;
        case DT_LONG: case DT_TIMESTAMP: case DT_NANOTIME: case DT_NANOTIMESTAMP: case DT_DOUBLE:
        case DT_DECIMAL64: return 8;
        case DT_UUID: case DT_IPADDR: case DT_INT128: case DT_POINT: case DT_COMPLEX: case DT_DECIMAL128: return 16;
        // Zero means there is no width for the type here, as for strings, arrays and unknown
        // codes.
        default: return 0;
    }
}

}  // namespace Util
}  // namespace hcx
