// One row per engine data type read or written by type: the C++ element type, its null, the
// vector's block read and the element write. Typed readers and writers (the simulator's column
// readers, the backtest's chunk and cell readers) dispatch through this table instead of a switch
// of their own; a new type is one more row.
#pragma once

#include "hcx/HalcyraString.h"
#include "hcx/Types.h"
#include "hcx/Constant.h"

namespace hcx {

template <DATA_TYPE Type>
struct TypeTraits;

#define HCX_TYPE_TRAITS(TYPE, CTYPE, NULLVALUE, READ, WRITE)                                             \
    template <>                                                                                          \
    struct TypeTraits<TYPE> {                                                                            \
        using type = CTYPE;                                                                              \
        static constexpr type null() { return NULLVALUE; }                                               \
        static const type* read(const Constant& v, INDEX start, int count, type* buffer) { return READ; }  \
        static void write(Constant& v, INDEX index, type value) { WRITE; }                                 \
    };

HCX_TYPE_TRAITS(DT_BOOL, char, NULL_BOOL, v.getBoolConst(start, count, buffer), v.setBool(index, value))
HCX_TYPE_TRAITS(DT_CHAR, char, NULL_CHAR, v.getCharConst(start, count, buffer), v.setChar(index, value))
HCX_TYPE_TRAITS(DT_SHORT, short, NULL_SHORT, v.getShortConst(start, count, buffer), v.setShort(index, value))
HCX_TYPE_TRAITS(DT_INT, int, NULL_INT, v.getIntConst(start, count, buffer), v.setInt(index, value))
HCX_TYPE_TRAITS(DT_LONG, long long, NULL_LONG, v.getLongConst(start, count, buffer), v.setLong(index, value))
HCX_TYPE_TRAITS(DT_FLOAT, float, NULL_FLOAT, v.getFloatConst(start, count, buffer), v.setFloat(index, value))
HCX_TYPE_TRAITS(DT_DOUBLE, double, NULL_DOUBLE, v.getDoubleConst(start, count, buffer), v.setDouble(index, value))
HCX_TYPE_TRAITS(DT_STRING, HalcyraString*, nullptr, v.getStringConst(start, count, buffer),
                  v.setString(index, value ? value->str() : std::string()))
HCX_TYPE_TRAITS(DT_DECIMAL128, __int128, NULL_DECIMAL128,
                  v.getDecimal128Const(start, count, v.getExtraParamForType(), buffer),
                  v.setDecimal128(index, v.getExtraParamForType(), value))
HCX_TYPE_TRAITS(DT_INT128, __int128, 0,
                  reinterpret_cast<const __int128*>(
                      v.getBinaryConst(start, count, 16, reinterpret_cast<unsigned char*>(buffer))),
                  v.setBinary(index, 16, reinterpret_cast<const unsigned char*>(&value)))

#undef HCX_TYPE_TRAITS

}  // namespace hcx
