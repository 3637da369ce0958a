// hcx::OperatorImp: the engine's operators on values, called by the script evaluator, the
// built-ins and the Python wrappers. Every function returns a new constant (fillInPlace and share
// change their target and return it).
//
// Elementwise operators take scalars, vectors, pairs and matrices:
//   - scalar (+) scalar gives a scalar; scalar (+) vector applies the scalar to every element;
//     vector (+) vector needs equal lengths (RuntimeException otherwise); a matrix keeps its shape.
//   - promotion: BOOL, CHAR, SHORT, INT -> INT; LONG -> LONG; FLOAT, DOUBLE -> DOUBLE;
//     decimal (+) integer -> decimal; decimal (+) floating -> DOUBLE; decimal (+) decimal -> the
//     wider decimal (scale: the larger for add/sub/mod/divide, the sum for multiply);
//     temporal +/- integer -> that temporal; temporal - the same temporal -> LONG.
//   - a null operand, or a division by zero, gives null. NaN and infinities become null.
//   - `ratio` is always DOUBLE; `divide` floors integers and divides other numbers plainly; `mod`
//     takes the divisor's sign; `power` of integers stays integral (negative exponents truncate),
//     of decimals it is DOUBLE.
//   - comparisons give BOOL, and null whenever an operand is null. Temporals of one family compare
//     in the finer unit (a DATE against a TIMESTAMP), texts compare bytewise.
//   - STRING + STRING concatenates. Types an operator refuses (STRING + INT, arithmetic on a set,
//     dictionary or table) raise IncompatibleTypeException(expected, actual).
// Hot loops run over whole blocks of Util::BUF_SIZE elements read with the block reads; when
// neither operand may hold a null the loops skip the null tests.
#pragma once

#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class Heap;

namespace OperatorImp {

// ---- arithmetic (the second operand of the unary forms is ignored, normally void) ----
ConstantSP neg(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP abs(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP add(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP sub(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP multiply(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP ratio(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP divide(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP mod(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP power(Heap* heap, const ConstantSP& a, const ConstantSP& b);

// ---- comparisons: BOOL, null when an operand is null ----
ConstantSP lt(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP le(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP equal(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP ne(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP gt(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP ge(Heap* heap, const ConstantSP& a, const ConstantSP& b);

// ---- bitwise (integral and BOOL) and logical (three-valued: false and null, true or null) ----
ConstantSP bitAnd(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP bitOr(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP bitXor(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP logicalAnd(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP logicalOr(Heap* heap, const ConstantSP& a, const ConstantSP& b);
ConstantSP logicalNot(Heap* heap, const ConstantSP& a, const ConstantSP& b);

// ---- membership: is x (scalar -> BOOL scalar, vector -> BOOL vector) in c (a vector, a set, or
// a dictionary's keys)? ----
ConstantSP in(Heap* heap, const ConstantSP& x, const ConstantSP& c);

// ---- element access ----
// c[idx]: vector by int, INT vector, pair slice [a, b) (void ends open), BOOL mask; matrix by
// int (a column) or ANY (row, col); table by int (row dictionary), string (column), pair (rows);
// dictionary by key. RuntimeException for an index out of range or of a kind c does not take.
ConstantSP at(Heap* heap, const ConstantSP& c, const ConstantSP& idx);
// The INT positions of the true elements of a BOOL mask (null counts as false).
ConstantSP at(const ConstantSP& mask, const ConstantSP& unused);
// args = [target, index, value]: writes value (broadcast, or of the index's length) into target
// at a scalar, INT-vector or pair index; (row, col) ANY index on a matrix; key on a dictionary.
// Returns the target.
ConstantSP fillInPlace(Heap* heap, std::vector<ConstantSP>& args);

// ---- copies and construction ----
// Shallow copy: a new container over the same elements (ANY members and dictionary values shared).
ConstantSP copy(const ConstantSP& c, const ConstantSP& unused);
// Recursive copy: nested containers copied too.
ConstantSP deepCopy(Heap* heap, const ConstantSP& c, const ConstantSP& unused);
ConstantSP pair(const ConstantSP& a, const ConstantSP& b);
// args = [v]: v as a matrix (a vector becomes one column; a matrix is copied).
ConstantSP matrix(Heap* heap, std::vector<ConstantSP>& args);
// An array vector from INT row ends and the concatenated values.
ConstantSP arrayVector(const ConstantSP& index, const ConstantSP& values);

// ---- conversion ----
// target: an integral scalar holding a type code, or 0x80000000 | scale << 16 | code for decimals.
// Numeric <-> numeric, temporal truncations, STRING -> temporals by parsing, decimal rescale;
// nulls stay null. RuntimeException for a conversion it does not make.
ConstantSP cast(const ConstantSP& c, const ConstantSP& target);
// The values as a vector of type `type` stores them (an element written, a value appended): a count
// (integral or BOOL) given a time-of-day type is the time of day its cast makes, within the day;
// anything else is itself.
ConstantSP asStoredIn(int type, const ConstantSP& values);

// Column conversions for typed readers: cast to INT, LONG, DATE, TIMESTAMP, DOUBLE, SYMBOL, STRING
// or DECIMAL128 (`second` gives the scale, void for 0), scalar, vector or array vector alike;
// anything becomes STRING by its display text. RuntimeException when a column can't convert.
ConstantSP asInt(const ConstantSP& c, const ConstantSP& second);
ConstantSP asLong(const ConstantSP& c, const ConstantSP& second);
ConstantSP date(const ConstantSP& c, const ConstantSP& second);
ConstantSP timestamp(const ConstantSP& c, const ConstantSP& second);
ConstantSP asDouble(const ConstantSP& c, const ConstantSP& second);
ConstantSP asSymbol(const ConstantSP& c, const ConstantSP& second);
ConstantSP asString(const ConstantSP& c, const ConstantSP& second);
ConstantSP asDecimal128(const ConstantSP& c, const ConstantSP& second);

// ---- aggregates ----
// The sum of the non-null elements: INT/LONG inputs give LONG, floating DOUBLE, decimals keep
// their type; null when every element is null.
ConstantSP sum(Heap* heap, const ConstantSP& x, const ConstantSP& unused);

// ---- runtime ----
// args = [table, name, void, void, void, readonly]: names the table, marks it shared (and
// read-only), registers it process-wide; returns it.
ConstantSP share(Heap* heap, std::vector<ConstantSP>& args);
ConstantSP version(Heap* heap, const ConstantSP& a, const ConstantSP& b);
// args = [key, value]: stores the value's text under the key in the runtime configuration.
ConstantSP setDynamicConfig(Heap* heap, std::vector<ConstantSP>& args);

}  // namespace OperatorImp
}  // namespace hcx
