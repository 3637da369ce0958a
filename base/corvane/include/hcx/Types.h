// Type, form and category codes of engine values, and the in-band null of every width.
#pragma once

#include <cfloat>
#include <climits>
#include <cstdint>

namespace hcx {

// Gives engine values their type, form and category numbers and reserves one value of each numeric
// width as its null. Codes are plain ints, so the range tests at the end depend on the order of
// the enumerators. Nulls sit in-band, so a reader detects one by comparing with the constant of
// that width.
typedef int INDEX;

// Numbering is implicit up to DT_OBJECT (40), so an enumerator inserted earlier shifts every later
// code; DT_UNKNOWN33 holds place 33.
enum DATA_TYPE : int {
    DT_VOID = 0, DT_BOOL, DT_CHAR, DT_SHORT, DT_INT, DT_LONG, DT_DATE, DT_MONTH, DT_TIME, DT_MINUTE,
    DT_SECOND, DT_DATETIME, DT_TIMESTAMP, DT_NANOTIME, DT_NANOTIMESTAMP, DT_FLOAT, DT_DOUBLE, DT_SYMBOL,
    DT_STRING, DT_UUID, DT_FUNCTIONDEF, DT_HANDLE, DT_CODE, DT_DATASOURCE, DT_RESOURCE, DT_ANY,
    DT_COMPRESS, DT_DICTIONARY, DT_DATEHOUR, DT_DATEMINUTE, DT_IPADDR, DT_INT128, DT_BLOB,
    DT_UNKNOWN33, DT_COMPLEX, DT_POINT, DT_DURATION, DT_DECIMAL32, DT_DECIMAL64, DT_DECIMAL128,
    DT_OBJECT,
    // Pseudo codes of the converter's packed target type.
    DT_EXTENSION = 41, DT_NONE_GIVEN = 42,
    ARRAY_TYPE_BASE = 64
};

enum DATA_FORM : int {
    DF_SCALAR = 0, DF_VECTOR, DF_PAIR, DF_MATRIX, DF_SET, DF_DICTIONARY, DF_TABLE,
    DF_CHART, DF_CHUNK, DF_SYSOBJ, DF_TENSOR, DF_FORM11
};

enum DATA_CATEGORY : int {
    NOTHING = 0, LOGICAL, INTEGRAL, FLOATING, TEMPORAL, LITERAL, SYSTEM, MIXED, BINARY, COMPLEX, ARRAY,
    DENARY
};

// Kinds of engine objects that are not plain values.
enum OBJECT_TYPE : int { CONSTOBJ = 0, OBJECT_CODE = 21 };
constexpr int SYSOBJ_TYPE = 13;

constexpr char NULL_BOOL = CHAR_MIN;
constexpr char NULL_CHAR = CHAR_MIN;
constexpr short NULL_SHORT = SHRT_MIN;
constexpr int NULL_INT = INT_MIN;
constexpr long long NULL_LONG = LLONG_MIN;
// A finite number, so unlike NaN it equals itself and == finds it.
constexpr float NULL_FLOAT = -FLT_MAX;
constexpr double NULL_DOUBLE = -DBL_MAX;
constexpr float FLT_NMIN = -FLT_MAX;
constexpr double DBL_NMIN = -DBL_MAX;
constexpr int NULL_DECIMAL32 = INT_MIN;
constexpr long long NULL_DECIMAL64 = LLONG_MIN;
// The shift is done unsigned because 2^127 does not fit a signed __int128; the cast yields the
// minimum, -2^127.
inline constexpr __int128 NULL_DECIMAL128 = static_cast<__int128>(static_cast<unsigned __int128>(1) << 127);

inline bool isArrayType(int type) { return type >= ARRAY_TYPE_BASE; }
// Needs the three decimal codes to stay adjacent (37 to 39); array codes, from 64 up, give false.
inline bool isDecimalType(int type) { return type >= DT_DECIMAL32 && type <= DT_DECIMAL128; }

}  // namespace hcx
