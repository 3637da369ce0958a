// One row per engine data type read or written by type: the C++ element type, its null, the
// vector's block read and the element write; fixed-width rows add the index-list read (gather),
// the block append and write and the scalar assignment, temporal rows their text parse. Typed readers and
// writers dispatch through this table (visitType) instead of a switch of their own; a new type is
// one more row.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "hcx/Constant.h"
#include "hcx/HalcyraString.h"
#include "hcx/Types.h"
#include "hcx/Vector.h"

namespace hcx {

template <DATA_TYPE Type>
struct TypeTraits;

#define HCX_TYPE_ROW(CTYPE, NULLVALUE, READ, WRITE)                                                      \
    using type = CTYPE;                                                                                  \
    static constexpr type null() { return NULLVALUE; }                                                   \
    static const type* read(const Constant& v, INDEX start, int count, type* buffer) { return READ; }   \
    static void write(Constant& v, INDEX index, type value) { WRITE; }

// Values of a fixed width that the engine's typed block calls of stem STEM (getIntConst, setInt,
// appendInt, ...) read and write directly.
#define HCX_FIXED_ROW(CTYPE, NULLVALUE, STEM)                                                            \
    HCX_TYPE_ROW(CTYPE, NULLVALUE, v.get##STEM##Const(start, count, buffer), v.set##STEM(index, value)) \
    static bool gather(const Constant& v, const INDEX* rows, int count, type* buffer) {                  \
        return v.get##STEM(rows, count, buffer);                                                         \
    }                                                                                                    \
    static bool append(Vector& v, const type* values, INDEX count) { return v.append##STEM(values, count); } \
    static bool writeBlock(Constant& v, INDEX start, int count, const type* values) {                    \
        return v.set##STEM(start, count, values);                                                        \
    }                                                                                                    \
    static void assign(Constant& scalar, type value) { scalar.set##STEM(value); }

#define HCX_FIXED_TYPE_TRAITS(TYPE, CTYPE, NULLVALUE, STEM) \
    template <>                                             \
    struct TypeTraits<TYPE> {                               \
        HCX_FIXED_ROW(CTYPE, NULLVALUE, STEM)               \
    };

// Temporal values are counts held as INT or LONG; parse reads their text form (nothing when the
// text is refused; defined with the temporal text parsers, which this header leaves out).
#define HCX_TEMPORAL_TYPE_TRAITS(TYPE, CTYPE, NULLVALUE, STEM) \
    template <>                                                \
    struct TypeTraits<TYPE> {                                  \
        HCX_FIXED_ROW(CTYPE, NULLVALUE, STEM)                  \
        static std::optional<type> parse(std::string_view text); \
    };

// Texts: references to the vector's own strings.
#define HCX_TEXT_TYPE_TRAITS(TYPE)                                                                   \
    template <>                                                                                      \
    struct TypeTraits<TYPE> {                                                                        \
        HCX_TYPE_ROW(HalcyraString*, nullptr, v.getStringConst(start, count, buffer),                \
                     v.setString(index, value ? value->str() : std::string()))                       \
        static void assign(Constant& scalar, const HalcyraString* value) {                           \
            scalar.setString(value ? value->str() : std::string());                                  \
        }                                                                                            \
    };

HCX_FIXED_TYPE_TRAITS(DT_BOOL, char, NULL_BOOL, Bool)
HCX_FIXED_TYPE_TRAITS(DT_CHAR, char, NULL_CHAR, Char)
HCX_FIXED_TYPE_TRAITS(DT_SHORT, short, NULL_SHORT, Short)
HCX_FIXED_TYPE_TRAITS(DT_INT, int, NULL_INT, Int)
HCX_FIXED_TYPE_TRAITS(DT_LONG, long long, NULL_LONG, Long)
HCX_FIXED_TYPE_TRAITS(DT_FLOAT, float, NULL_FLOAT, Float)
HCX_FIXED_TYPE_TRAITS(DT_DOUBLE, double, NULL_DOUBLE, Double)
HCX_TEMPORAL_TYPE_TRAITS(DT_DATE, int, NULL_INT, Int)
HCX_TEMPORAL_TYPE_TRAITS(DT_MONTH, int, NULL_INT, Int)
HCX_TEMPORAL_TYPE_TRAITS(DT_TIME, int, NULL_INT, Int)
HCX_TEMPORAL_TYPE_TRAITS(DT_MINUTE, int, NULL_INT, Int)
HCX_TEMPORAL_TYPE_TRAITS(DT_SECOND, int, NULL_INT, Int)
HCX_TEMPORAL_TYPE_TRAITS(DT_DATETIME, int, NULL_INT, Int)
HCX_TEMPORAL_TYPE_TRAITS(DT_DATEHOUR, int, NULL_INT, Int)
HCX_TEMPORAL_TYPE_TRAITS(DT_TIMESTAMP, long long, NULL_LONG, Long)
HCX_TEMPORAL_TYPE_TRAITS(DT_NANOTIME, long long, NULL_LONG, Long)
HCX_TEMPORAL_TYPE_TRAITS(DT_NANOTIMESTAMP, long long, NULL_LONG, Long)
HCX_TEXT_TYPE_TRAITS(DT_STRING)
HCX_TEXT_TYPE_TRAITS(DT_SYMBOL)

template <>
struct TypeTraits<DT_DECIMAL128> {
    HCX_TYPE_ROW(__int128, NULL_DECIMAL128, v.getDecimal128Const(start, count, v.getExtraParamForType(), buffer),
                 v.setDecimal128(index, v.getExtraParamForType(), value))
};

template <>
struct TypeTraits<DT_INT128> {
    HCX_TYPE_ROW(__int128, 0,
                 reinterpret_cast<const __int128*>(
                     v.getBinaryConst(start, count, 16, reinterpret_cast<unsigned char*>(buffer))),
                 v.setBinary(index, 16, reinterpret_cast<const unsigned char*>(&value)))
};

#undef HCX_TEXT_TYPE_TRAITS
#undef HCX_TEMPORAL_TYPE_TRAITS
#undef HCX_FIXED_TYPE_TRAITS
#undef HCX_FIXED_ROW
#undef HCX_TYPE_ROW

template <DATA_TYPE Type>
using TypeTag = std::integral_constant<DATA_TYPE, Type>;

// A set of rows a reader or writer accepts.
template <DATA_TYPE... Types>
struct TypeSet {};

// The temporal rows, and every row of a fixed width.
using TemporalTypes = TypeSet<DT_DATE, DT_MONTH, DT_TIME, DT_MINUTE, DT_SECOND, DT_DATETIME, DT_DATEHOUR, DT_TIMESTAMP,
                              DT_NANOTIME, DT_NANOTIMESTAMP>;
using FixedWidthTypes = TypeSet<DT_BOOL, DT_CHAR, DT_SHORT, DT_INT, DT_LONG, DT_DATE, DT_MONTH, DT_TIME, DT_MINUTE,
                                DT_SECOND, DT_DATETIME, DT_DATEHOUR, DT_TIMESTAMP, DT_NANOTIME, DT_NANOTIMESTAMP,
                                DT_FLOAT, DT_DOUBLE>;

// Whether a row has a text parse (the temporal rows).
template <DATA_TYPE Type>
constexpr bool hasTextParse = requires(std::string_view text) { TypeTraits<Type>::parse(text); };

// The one dispatch from a type code to its row: visit(TypeTag<T>{}) for the row of `type` among
// the set, otherwise() when the set has none. Both return the same type.
template <DATA_TYPE First, DATA_TYPE... Rest, class Visit, class Otherwise>
decltype(auto) visitType(TypeSet<First, Rest...>, int type, Visit&& visit, Otherwise&& otherwise) {
    if (type == First) return visit(TypeTag<First>{});
    if constexpr (sizeof...(Rest) == 0) {
        return otherwise();
    } else {
        return visitType(TypeSet<Rest...>{}, type, static_cast<Visit&&>(visit), static_cast<Otherwise&&>(otherwise));
    }
}

}  // namespace hcx
