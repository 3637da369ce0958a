// The table of values every marshal test round-trips: each type and form.
#pragma once

#include <climits>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "MarshalTestValues.h"
#include "hcx/DecimalScalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StringScalar.h"
#include "hcx/SubTable.h"
#include "hcx/SubVector.h"
#include "hcx/SymbolBase.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

namespace marshaltest {

// A named recipe for one value. The value is built when make is called, not when the table is
// filled, so a test can ask for a fresh object and a case is cheap to copy.
struct MarshalCase {
    std::string name;
    std::function<ConstantSP()> make;
};

// GoogleTest finds this overload through the argument's namespace and prints the case name instead
// of the raw bytes of the struct.
inline void PrintTo(const MarshalCase& c, std::ostream* os) { *os << c.name; }

// Fills sixteen bytes in steps of 17, wrapping at 256. Seed 3 gives 3, 20, 37 and so on up to 3 +
// 255 = 258, stored as 2. The sixteen bytes always differ from each other, so the result is never
// all zero, and a swapped or shifted byte changes the value.
inline Guid guidOf(unsigned char seed) {
    unsigned char b[16];
    for (int i = 0; i < 16; ++i) b[i] = static_cast<unsigned char>(seed + i * 17);
    return Guid(b);
}

// Gives 123456789012345678000987654321, a 30-digit number far beyond 64 bits, so losing the upper
// half of a 128-bit value would be noticed. The cast must come before the multiplication, which
// would otherwise overflow long long. At scale 30 it reads as 0.123456789012345678000987654321.
inline __int128 bigRaw() { return static_cast<__int128>(123456789012345678LL) * 1000000000000LL + 987654321; }

// Lists ordinary and extreme single values first, then adds typed nulls in a loop, so each null
// carries its own type instead of being a plain void.
inline std::vector<MarshalCase> scalarCases() {
    // The int128 case captures this array by value. Its lambda runs after this function has
    // returned, so a reference would dangle.
    const unsigned char bytes16[16] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // Several temporal values describe the same moment in different units: 45296 seconds is
    // 12:34:56, 754 minutes is 12:34, and 1700000000 seconds is 472222 whole hours. Decimals take
    // the scale first and then the raw integer, so 2 and -12345 mean -123.45. The blob passes its
    // length of 4 explicitly, because its second byte is zero and would end a C string.
    std::vector<MarshalCase> cases = {
        {"void nothing", [] { return ConstantSP(new Void(false, false)); }},
        {"void null", [] { return ConstantSP(new Void(true, false)); }},
        {"void default", [] { return ConstantSP(new Void(false, true)); }},
        {"bool true", [] { return ConstantSP(new Bool(1)); }},
        {"bool false", [] { return ConstantSP(new Bool(0)); }},
        {"char", [] { return ConstantSP(new Char('x')); }},
        {"short", [] { return ConstantSP(new Short(-1234)); }},
        {"int", [] { return ConstantSP(new Int(INT_MAX)); }},
        {"long", [] { return ConstantSP(new Long(LLONG_MAX)); }},
        {"date", [] { return ConstantSP(new Date(2024, 2, 29)); }},
        {"month", [] { return ConstantSP(new Month(2024, 12)); }},
        {"time", [] { return ConstantSP(new Time(45296789)); }},
        {"minute", [] { return ConstantSP(new Minute(754)); }},
        {"second", [] { return ConstantSP(new Second(45296)); }},
        {"datetime", [] { return ConstantSP(new DateTime(1700000000)); }},
        {"datehour", [] { return ConstantSP(new DateHour(472222)); }},
        {"timestamp", [] { return ConstantSP(new Timestamp(1700000000123LL)); }},
        {"nanotime", [] { return ConstantSP(new NanoTime(45296123456789LL)); }},
        {"nanotimestamp", [] { return ConstantSP(new NanoTimestamp(1700000000123456789LL)); }},
        {"float", [] { return ConstantSP(new Float(1.25f)); }},
        {"double", [] { return ConstantSP(new Double(-0.1)); }},
        {"string", [] { return ConstantSP(new String("héllo, world")); }},
        {"string empty", [] { return ConstantSP(new String("")); }},
        {"symbol", [] { return ConstantSP(String::symbol("AAPL")); }},
        {"blob with zeros", [] { return ConstantSP(new String(std::string("a\0b\xff", 4), true)); }},
        {"uuid", [] { return ConstantSP(new Uuid(guidOf(3).bytes())); }},
        {"ipaddr", [] { return ConstantSP(new IPAddr("192.168.1.20", 12)); }},
        {"int128", [bytes16] { return ConstantSP(new Int128(bytes16)); }},
        {"point", [] { return ConstantSP(new Point(1.5, -2.5)); }},
        {"complex", [] { return ConstantSP(new Double2(3.0, 4.0)); }},
        {"duration", [] { return ConstantSP(new Duration(DurationUnit::MILLISECOND, 250)); }},
        {"duration months", [] { return ConstantSP(new Duration(DurationUnit::MONTH, -3)); }},
        {"decimal32 scale 2", [] { return ConstantSP(new Decimal<int>(2, -12345)); }},
        {"decimal64 scale 10", [] { return ConstantSP(new Decimal<long long>(10, 12345678901234LL)); }},
        {"decimal128 scale 30", [] { return ConstantSP(new Decimal<__int128>(30, bigRaw())); }},
        {"decimal128 scale 0", [] { return ConstantSP(new Decimal<__int128>(0, -bigRaw())); }},
    };
    // The null of every scalar type, decimals at a scale.
    for (int type : {DT_BOOL, DT_CHAR, DT_SHORT, DT_INT, DT_LONG, DT_DATE, DT_MONTH, DT_TIME, DT_MINUTE, DT_SECOND,
                     DT_DATETIME, DT_TIMESTAMP, DT_NANOTIME, DT_NANOTIMESTAMP, DT_FLOAT, DT_DOUBLE, DT_STRING,
                     DT_UUID, DT_DATEHOUR, DT_IPADDR, DT_INT128, DT_POINT, DT_DURATION, DT_DECIMAL32, DT_DECIMAL64,
                     DT_DECIMAL128}) {
        // The type is captured by value because the loop variable is gone by the time the factory
        // runs. Decimals get scale 3, which must survive the round trip even though the value is
        // null; other types pass 0.
        cases.push_back({"null " + Util::getDataTypeString(type), [type] {
                             return Util::createNullConstant(type, isDecimalType(type) ? 3 : 0);
                         }});
    }
    return cases;
}

// Covers typed vectors with nulls among ordinary values, empty vectors, views, array vectors, and
// vectors long enough to be split into blocks.
inline std::vector<MarshalCase> vectorCases() {
    // Temporal vectors take raw integers. Month 24299 is 2024 * 12 + 11, December 2024, and
    // 86399999, 1439 and 86399 are the last millisecond, minute and second of a day. The trailing
    // number on decimal vectors is the scale, so raw 12345 at scale 4 is 1.2345.
    return {
        {"bool vector", [] { return vectorOf<char>(DT_BOOL, {1, 0, NULL_BOOL, 1}); }},
        {"void vector", [] { return ConstantSP(Util::createVector(DT_VOID, 3)); }},
        {"empty void vector", [] { return ConstantSP(Util::createVector(DT_VOID, 0)); }},
        {"char vector", [] { return vectorOf<char>(DT_CHAR, {'a', NULL_CHAR, 127, -127}); }},
        {"short vector", [] { return vectorOf<short>(DT_SHORT, {1, NULL_SHORT, SHRT_MAX}); }},
        {"int vector", [] { return vectorOf<int>(DT_INT, {1, NULL_INT, INT_MAX, -5}); }},
        {"long vector", [] { return vectorOf<long long>(DT_LONG, {1, NULL_LONG, LLONG_MAX}); }},
        {"date vector", [] { return vectorOf<int>(DT_DATE, {0, 19000, NULL_INT}); }},
        {"month vector", [] { return vectorOf<int>(DT_MONTH, {24299, NULL_INT}); }},
        {"time vector", [] { return vectorOf<int>(DT_TIME, {1, 86399999, NULL_INT}); }},
        {"minute vector", [] { return vectorOf<int>(DT_MINUTE, {0, 1439, NULL_INT}); }},
        {"second vector", [] { return vectorOf<int>(DT_SECOND, {0, 86399, NULL_INT}); }},
        {"datetime vector", [] { return vectorOf<int>(DT_DATETIME, {1700000000, NULL_INT}); }},
        {"datehour vector", [] { return vectorOf<int>(DT_DATEHOUR, {472222, NULL_INT}); }},
        {"timestamp vector", [] { return vectorOf<long long>(DT_TIMESTAMP, {1700000000123LL, NULL_LONG}); }},
        {"nanotime vector", [] { return vectorOf<long long>(DT_NANOTIME, {1, NULL_LONG}); }},
        {"nanotimestamp vector", [] { return vectorOf<long long>(DT_NANOTIMESTAMP, {1700000000123456789LL, NULL_LONG}); }},
        {"float vector", [] { return vectorOf<float>(DT_FLOAT, {1.5f, NULL_FLOAT, -3.25f}); }},
        {"double vector", [] { return vectorOf<double>(DT_DOUBLE, {0.1, NULL_DOUBLE, 1e300}); }},
        {"uuid vector", [] { return vectorOf<Guid>(DT_UUID, {guidOf(1), Guid(), guidOf(9)}); }},
        {"ipaddr vector", [] { return vectorOf<Guid>(DT_IPADDR, {guidOf(2), Guid()}); }},
        {"int128 vector", [] { return vectorOf<Guid>(DT_INT128, {guidOf(5)}); }},
        {"point vector", [] {
             // Created with length 0, so the two appended points are its only elements.
             VectorSP v = Util::createVector(DT_POINT, 0, 2);
             v->append(new Point(1.0, 2.0));
             v->append(new Point(-1.0, 0.5));
             return v;
         }},
        {"decimal32 vector", [] { return vectorOf<int>(DT_DECIMAL32, {12345, NULL_DECIMAL32, -1}, 4); }},
        {"decimal64 vector", [] { return vectorOf<long long>(DT_DECIMAL64, {123456789012LL, NULL_DECIMAL64}, 8); }},
        {"decimal128 vector", [] { return vectorOf<__int128>(DT_DECIMAL128, {bigRaw(), NULL_DECIMAL128, -7}, 26); }},
        {"string vector", [] { return texts(DT_STRING, {"a", "", "longer than twenty-two bytes of text", "ü"}); }},
        {"blob vector", [] { return texts(DT_BLOB, {std::string("\0\1\2", 3), "", "xyz"}); }},
        {"symbol vector", [] { return texts(DT_SYMBOL, {"IBM", "", "AAPL", "IBM", "MSFT", "AAPL"}); }},
        {"symbol vector over a large shared pool", [] {
             // The pool holds S0 to S4999 while the vector refers to just a few of them, so the
             // symbol base is far larger than the data. S4999 is the last one inserted, which
             // makes its index a large one.
             SymbolBaseSP base(new SymbolBase());
             for (int i = 0; i < 5000; ++i) base->insert("S" + std::to_string(i));
             // Passing the base makes the vector use this pool instead of one built from its own
             // texts. S7 appears twice and must come back as the same text both times.
             return texts(DT_SYMBOL, {"S4999", "S7", "", "S7"}, base);
         }},
        {"any vector", [] {
             // Mixes scalars, a typed vector, a void null and another any vector, so each element
             // has to carry its own type and the nested one needs recursion.
             return anyOf({new Int(1), new String("two"), vectorOf<double>(DT_DOUBLE, {3.0, 4.0}), new Void(true, false),
                           anyOf({new Long(5)})});
         }},
        {"int array vector", [] { return arrayVector({2, 2, 5}, vectorOf<int>(DT_INT, {1, 2, 3, NULL_INT, 5})); }},
        {"decimal64 array vector", [] {
             // The first list holds the running end of each row, not its length, so its last entry
             // equals the number of values. Here 1, 3 gives the rows [100] and [200, null]. In the
             // int case above, 2, 2, 5 gives [1, 2], an empty row and [3, null, 5].
             return arrayVector({1, 3}, vectorOf<long long>(DT_DECIMAL64, {100, 200, NULL_DECIMAL64}, 2));
         }},
        {"empty array vector", [] { return arrayVector({}, vectorOf<double>(DT_DOUBLE, {})); }},
        {"view of a long vector", [] {
             // A view reads its values from another vector, so marshalling must write only the
             // selected part and not the whole source. The null lies inside that part.
             return VectorSP(new SubVector(vectorOf<long long>(DT_LONG, {1, 2, NULL_LONG, 4, 5}), 1, 3));
         }},
        {"view of a symbol vector", [] {
             // Symbols add a pool behind the view, so both the selected range and the lookup of
             // each text have to be right. The selection includes an empty symbol.
             return VectorSP(new SubVector(texts(DT_SYMBOL, {"x", "y", "", "y"}), 1, 3));
         }},
        {"view of a string vector", [] { return VectorSP(new SubVector(texts(DT_STRING, {"x", "yy", "zzz"}), 1, 2)); }},
        {"empty int vector", [] { return vectorOf<int>(DT_INT, {}); }},
        {"empty string vector", [] { return texts(DT_STRING, {}); }},
        {"empty symbol vector", [] { return texts(DT_SYMBOL, {}); }},
        {"empty any vector", [] { return anyOf({}); }},
        {"large double vector across blocks", [] {
             // The odd length leaves a partly filled last block. Nulls fall on every 97th index
             // from 0, which does not line up with power-of-two block sizes, while the other
             // values are half their index, so a misplaced block shows up as wrong numbers.
             std::vector<double> values(20011);
             for (size_t i = 0; i < values.size(); ++i) values[i] = i % 97 == 0 ? NULL_DOUBLE : i * 0.5;
             return vectorOf<double>(DT_DOUBLE, values);
         }},
        {"large string vector across blocks", [] {
             std::vector<std::string> values(2500);
             // Lengths run from 0 to 39 and the letter changes with the index, so strings meet
             // block boundaries at uneven places. Index 41 gives a single p, since 41 % 40 is 1
             // and 41 % 26 is 15. Empty texts occur at multiples of 11 and also of 40.
             for (size_t i = 0; i < values.size(); ++i) values[i] = i % 11 == 0 ? "" : std::string(i % 40, 'a' + i % 26);
             return texts(DT_STRING, values);
         }},
        {"large symbol vector across blocks", [] {
             std::vector<std::string> values(9000);
             // Nine thousand entries share 300 names plus the empty text, so most symbols repeat
             // ones sent in an earlier part of the vector. Index 301 gives sym1, the same text as
             // index 1.
             for (size_t i = 0; i < values.size(); ++i) values[i] = i % 13 == 0 ? "" : "sym" + std::to_string(i % 300);
             return texts(DT_SYMBOL, values);
         }},
    };
}

// Covers values made of other values: pairs, matrices, sets, dictionaries and tables, including
// empty ones. Their parts come from the same helpers as the vector cases, so a failure here but
// not there points at the container's own layout.
inline std::vector<MarshalCase> containerCases() {
    return {
        {"int pair", [] { return ConstantSP(Util::createPair(new Int(1), new Int(5))); }},
        {"string pair", [] { return ConstantSP(Util::createPair(new String("a"), new String(""))); }},
        {"double matrix with labels", [] {
             // The 2 is the column count and the 3 the row count, as the label lengths show. Six
             // values fill the matrix, one of them null.
             ObjectPtr<Matrix> m = new Matrix(vectorOf<double>(DT_DOUBLE, {1, 2, 3, 4, NULL_DOUBLE, 6}), 2, 3);
             // Row and column labels are separate vectors with their own types, here strings and
             // dates, and each must match its own dimension.
             m->setRowLabel(texts(DT_STRING, {"r1", "r2", "r3"}));
             m->setColumnLabel(vectorOf<int>(DT_DATE, {19000, 19001}));
             return ConstantSP(m);
         }},
        {"int matrix without labels", [] {
             // Three columns by two rows, with neither label set, so the absence of labels has to
             // survive the round trip too.
             return ConstantSP(new Matrix(vectorOf<int>(DT_INT, {1, 2, 3, 4, 5, 6}), 3, 2));
         }},
        {"int matrix with a column label only", [] {
             // Two columns and one row. Only one label is present, so a reader cannot treat the
             // labels as both there or both missing.
             ObjectPtr<Matrix> m = new Matrix(vectorOf<int>(DT_INT, {1, 2}), 2, 1);
             m->setColumnLabel(texts(DT_SYMBOL, {"a", "b"}));
             return ConstantSP(m);
         }},
        {"int set", [] {
             ObjectPtr<Set> s = Util::createSet(DT_INT, SymbolBaseSP(), 0);
             s->append(vectorOf<int>(DT_INT, {5, 3, 9}));
             return ConstantSP(s);
         }},
        {"string set", [] {
             ObjectPtr<Set> s = Util::createSet(DT_STRING, SymbolBaseSP(), 0);
             s->append(texts(DT_STRING, {"x", "y"}));
             return ConstantSP(s);
         }},
        {"symbol set", [] {
             ObjectPtr<Set> s = Util::createSet(DT_SYMBOL, SymbolBaseSP(), 0);
             // The repeated q collapses, leaving a set of two members from three inputs.
             s->append(texts(DT_SYMBOL, {"q", "r", "q"}));
             return ConstantSP(s);
         }},
        {"symbol to string dictionary", [] {
             DictionarySP d = Util::createDictionary(DT_SYMBOL, SymbolBaseSP(), DT_STRING, SymbolBaseSP(), true);
             // The second value is an empty string, which must stay attached to k2.
             d->set(texts(DT_SYMBOL, {"k1", "k2"}), texts(DT_STRING, {"v1", ""}));
             return ConstantSP(d);
         }},
        {"view of some table rows", [] {
             // The rows are picked as 3 and then 1, neither adjacent nor ascending, so marshalling
             // has to follow the row list and cannot copy one range of the source columns.
             TableSP source = tableOf("src", {"s", "v"}, {texts(DT_SYMBOL, {"a", "b", "c", "d"}), vectorOf<int>(DT_INT, {1, 2, 3, 4})});
             return ConstantSP(new SubTable(source, vectorOf<int>(DT_INT, {3, 1})));
         }},
        {"empty symbol set", [] { return ConstantSP(Util::createSet(DT_SYMBOL, SymbolBaseSP(), 0)); }},
        {"ordered string to int dictionary", [] {
             // The keys go in as z, a, m, which is not sorted order, so a round trip that sorted
             // them would be noticeable. The a key maps to a null.
             DictionarySP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_INT, SymbolBaseSP(), true);
             d->set(texts(DT_STRING, {"z", "a", "m"}), vectorOf<int>(DT_INT, {1, NULL_INT, 3}));
             return ConstantSP(d);
         }},
        {"unordered int to decimal dictionary", [] {
             // The trailing 3 is the value scale and matches the scale of the vector set below:
             // raw 1500 is 1.5 and raw -2 is -0.002. The preceding false asks for an unordered
             // dictionary.
             DictionarySP d = Util::createDictionary(DT_INT, SymbolBaseSP(), DT_DECIMAL64, SymbolBaseSP(), false, 0, 3);
             d->set(vectorOf<int>(DT_INT, {7, 1}), vectorOf<long long>(DT_DECIMAL64, {1500, -2}, 3));
             return ConstantSP(d);
         }},
        {"string to any dictionary of containers", [] {
             // The inner dictionary is filled before it is stored in the outer one, so the outer
             // value is complete when it is marshalled.
             DictionarySP inner = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
             inner->set(new String("n"), new Int(1));
             DictionarySP d = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
             // Each value is of a different form: a scalar, a vector, a dictionary and a table. An
             // any dictionary therefore has to write the type of every value separately, and
             // container values recurse.
             d->set(new String("scalar"), new Double(2.5));
             d->set(new String("vector"), texts(DT_SYMBOL, {"a", "b"}));
             d->set(new String("dict"), ConstantSP(inner));
             d->set(new String("table"), table("t", {"x"}, {vectorOf<int>(DT_INT, {1, 2})}));
             return ConstantSP(d);
         }},
        {"empty dictionary", [] {
             // With no entries to inspect, the key and value types can come only from the
             // dictionary itself, and they must not be lost.
             return ConstantSP(Util::createDictionary(DT_SYMBOL, SymbolBaseSP(), DT_DOUBLE, SymbolBaseSP(), true));
         }},
        {"table of every column kind", [] {
             // Names and columns pair up by position, nine of each, and every column has three
             // rows. The array column keeps to this: ends 2, 2, 3 over three values give [1, 2],
             // an empty row and [3].
             return table("trades", {"sym", "ts", "price", "qty", "note", "flags", "amount", "id", "book"},
                          {texts(DT_SYMBOL, {"A", "B", "A"}),
                           vectorOf<long long>(DT_TIMESTAMP, {1, 2, NULL_LONG}),
                           vectorOf<double>(DT_DOUBLE, {1.5, NULL_DOUBLE, 3}),
                           vectorOf<int>(DT_INT, {10, 20, 30}),
                           texts(DT_STRING, {"", "x", "yz"}),
                           vectorOf<char>(DT_BOOL, {1, 0, NULL_BOOL}),
                           vectorOf<__int128>(DT_DECIMAL128, {1, 2, NULL_DECIMAL128}, 10),
                           vectorOf<Guid>(DT_UUID, {guidOf(1), guidOf(2), Guid()}),
                           arrayVector({2, 2, 3}, vectorOf<double>(DT_DOUBLE, {1, 2, 3}))});
         }},
        {"empty table without a name", [] {
             // No rows, yet both column names and column types still have to come back.
             return table("", {"a", "b"}, {vectorOf<int>(DT_INT, {}), texts(DT_STRING, {})});
         }},
    };
}

// Joins the three lists in a fixed order: scalars, vectors, containers. Only names and factories
// are copied, so no test value is built here.
inline std::vector<MarshalCase> allCases() {
    std::vector<MarshalCase> all = scalarCases();
    for (auto& c : vectorCases()) all.push_back(c);
    for (auto& c : containerCases()) all.push_back(c);
    return all;
}

}  // namespace marshaltest
