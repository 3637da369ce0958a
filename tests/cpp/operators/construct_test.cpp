// pair, matrix, arrayVector, copy and deepCopy, sum, share, version, setDynamicConfig, and the
// built-in and operator names the operators register.
#include <gtest/gtest.h>

#include "OperatorTestValues.h"
#include "hcx/AnyVector.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/OperatorImp.h"
#include "hcx/RuntimeConfig.h"
#include "hcx/SharedObjects.h"
#include "hcx/Table.h"

using namespace hcx;
using namespace optest;

namespace {

// Checks the constructors by shape, element type and independence from their inputs, and then the
// index vectors that arrayVector must refuse.
TEST(Construct, PairMatrixArrayVector) {
    ConstantSP p = OperatorImp::pair(I(1), I(5));
    EXPECT_EQ(describe(p), "INT PAIR: [1,5]");
    // matrix takes its arguments as a list, and a single vector of three becomes one column of
    // three rows.
    std::vector<ConstantSP> args{IV({1, 2, 3})};
    ConstantSP m = OperatorImp::matrix(nullptr, args);
    ASSERT_EQ(m->getForm(), DF_MATRIX);
    EXPECT_EQ(m->rows(), 3);
    EXPECT_EQ(m->columns(), 1);
    // Writing to the source after the matrix is built shows whether the two share storage.
    args[0]->setInt(0, 9);
    EXPECT_EQ(m->getInt(0), 1);  // a copy
    std::vector<ConstantSP> scalarArgs{D(2.5)};
    EXPECT_EQ(OperatorImp::matrix(nullptr, scalarArgs)->rows(), 1);
    // A STRING scalar is accepted as matrix input, while the table below is refused.
    std::vector<ConstantSP> bad{S("x")};
    EXPECT_NO_THROW(OperatorImp::matrix(nullptr, bad));
    std::vector<ConstantSP> table{Util::createTable({"a"}, {IV({1})})};
    EXPECT_THROW(OperatorImp::matrix(nullptr, table), RuntimeException);

    // Rows of lengths 2, 0, 3.
    ConstantSP av = OperatorImp::arrayVector(IV({2, 2, 5}), DV({1, 2, 3, 4, 5}));
    // The first argument holds the end position of each row, counted over the values. With {2, 2,
    // 5}, row 0 is values 0 to 1, row 1 starts and ends at 2 and is empty, and row 2 is values 2
    // to 4, so its element 2 is 5. The result type is the element type plus ARRAY_TYPE_BASE.
    EXPECT_EQ(av->getType(), DT_DOUBLE + ARRAY_TYPE_BASE);
    ASSERT_EQ(av->size(), 3);
    EXPECT_EQ(av->get(0)->size(), 2);
    EXPECT_EQ(av->get(1)->size(), 0);
    EXPECT_EQ(av->get(2)->getDouble(2), 5);
    // The index may be LONG too: the ends {1, 2} give row 1 only the second value, 8.
    EXPECT_EQ(OperatorImp::arrayVector(LV({1, 2}), IV({7, 8}))->get(1)->getInt(0), 8);
    // These four lines fix the rules for the index: the ends may not decrease, the last must equal
    // the number of values (2 against 3 fails), none may be null, and the index can't be DOUBLE.
    EXPECT_THROW(OperatorImp::arrayVector(IV({3, 1}), IV({1, 2, 3})), RuntimeException);
    EXPECT_THROW(OperatorImp::arrayVector(IV({1, 2}), IV({1, 2, 3})), RuntimeException);
    EXPECT_THROW(OperatorImp::arrayVector(IV({1, NI}), IV({1, 2})), RuntimeException);
    EXPECT_THROW(OperatorImp::arrayVector(DV({1}), IV({1})), RuntimeException);
}

TEST(Copy, ShallowAndDeep) {
    VectorSP inner = IV({1, 2});
    // An ANY vector holds pointers to its elements, which is where copy and deepCopy differ: the
    // first makes a new outer vector around the same inner objects, the second clones those as
    // well.
    VectorSP any = Util::createVector(DT_ANY, 0, 2);
    any->append(ConstantSP(inner));
    any->append(I(3));
    ConstantSP shallow = OperatorImp::copy(any, Expression::void_);
    ConstantSP deep = OperatorImp::deepCopy(nullptr, any, Expression::void_);
    EXPECT_NE(shallow.get(), any.get());
    EXPECT_EQ(shallow->get(0).get(), inner.get());
    EXPECT_NE(deep->get(0).get(), inner.get());
    // The write goes through the original inner vector, so it must show up in the shallow copy and
    // not in the deep one.
    inner->setInt(0, 100);
    EXPECT_EQ(shallow->get(0)->getInt(0), 100);
    EXPECT_EQ(deep->get(0)->getInt(0), 1);

    // A typed vector stores its numbers directly, so the plain copy is already independent here.
    VectorSP v = DV({1.5});
    ConstantSP c = OperatorImp::copy(v, Expression::void_);
    c->setDouble(0, 2.5);
    EXPECT_DOUBLE_EQ(v->getDouble(0), 1.5);

    ConstantSP d = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
    d->set(S("v"), ConstantSP(IV({1})));
    ConstantSP dd = OperatorImp::deepCopy(nullptr, d, Expression::void_);
    // Changes the vector stored in the original dictionary in place. The deep copy must still read
    // 1, so it has to clone the values and not only the table of keys.
    d->getMember(S("v"))->setInt(0, 5);
    EXPECT_EQ(dd->getMember(S("v"))->getInt(0), 1);

    ConstantSP t = Util::createTable({"a"}, {IV({1, 2})});
    ConstantSP td = OperatorImp::deepCopy(nullptr, t, Expression::void_);
    // The same check for a table: its columns must be cloned, not shared.
    t->getColumn(0)->setInt(0, 7);
    EXPECT_EQ(td->getColumn(0)->getInt(0), 1);
}

TEST(Sum, BlocksNullsAndTypes) {
    // Nulls are skipped, so 1 + 2 + 4 gives 7, but with nothing left to add the sum is null, not
    // 0. INT and BOOL widen to LONG. A decimal is summed on its raw values at the same scale: 150
    // + 25 = 175 reads as 1.75.
    const struct {
        const char* what;
        ConstantSP x;
        const char* expected;
    } cases[] = {
        {"INT vector", IV({1, 2, NI, 4}), "LONG SCALAR: 7"},
        {"all null", IV({NI, NI}), "LONG SCALAR: "},
        {"empty", DV({}), "DOUBLE SCALAR: "},
        {"DOUBLE with nulls", DV({1.5, ND, 2.5}), "DOUBLE SCALAR: 4"},
        {"BOOL counts trues", BV({1, 1, 0}), "LONG SCALAR: 2"},
        {"decimal keeps its type", Dec32V(2, {150, NULL_DECIMAL32, 25}), "DECIMAL32(2) SCALAR: 1.75"},
        {"scalar", I(5), "LONG SCALAR: 5"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(describe(OperatorImp::sum(nullptr, c.x, Expression::void_)), c.expected);
    }
    const int n = 10007;  // several blocks and a ragged tail
    VectorSP big = Util::createVector(DT_DOUBLE, n);
    double expected = 0;
    for (int i = 0; i < n; ++i) {
        // Multiples of 0.25 are exact in binary and the total, about 12.5 million, stays far below
        // the precision limit. Adding block by block therefore gives the same value as this plain
        // loop.
        big->setDouble(i, i * 0.25);
        expected += i * 0.25;
    }
    EXPECT_DOUBLE_EQ(OperatorImp::sum(nullptr, big, Expression::void_)->getDouble(), expected);
    // Nulling element 17 must take exactly 17 * 0.25 = 4.25 off the total. The flag is set along
    // with it, because a loop that saw false could add the stored null marker as a number.
    big->setNull(17);
    big->setContainsNull(true);
    EXPECT_DOUBLE_EQ(OperatorImp::sum(nullptr, big, Expression::void_)->getDouble(), expected - 17 * 0.25);
    EXPECT_THROW(OperatorImp::sum(nullptr, SV({"a"}), Expression::void_), IncompatibleTypeException);
}

TEST(Runtime, ShareVersionConfig) {
    ConstantSP t = Util::createTable({"a"}, {IV({1})});
    // The three void_ entries leave optional arguments unset; the final true is what makes the
    // table read-only, as checked below.
    std::vector<ConstantSP> args{t, S("opsSharedT"), Expression::void_, Expression::void_, Expression::void_, B(1)};
    ConstantSP r = OperatorImp::share(nullptr, args);
    // share hands back the very same table, not a copy, and lookup by name must find that object
    // too.
    EXPECT_EQ(r.get(), t.get());
    auto* table = static_cast<Table*>(t.get());
    EXPECT_EQ(table->getName(), "opsSharedT");
    EXPECT_TRUE(table->isShared());
    EXPECT_TRUE(table->isReadOnly());
    EXPECT_EQ(SharedObjects::find("opsSharedT").get(), t.get());
    ConstantSP other = Util::createTable({"a"}, {IV({2})});
    std::vector<ConstantSP> again{other, S("opsSharedT")};
    EXPECT_THROW(OperatorImp::share(nullptr, again), RuntimeException);
    // A refused share must leave its table untouched, so the table may not stay marked as shared
    // once the name turns out to be taken.
    EXPECT_FALSE(static_cast<Table*>(other.get())->isShared());
    std::vector<ConstantSP> notTable{IV({1}), S("opsSharedV")};
    EXPECT_THROW(OperatorImp::share(nullptr, notTable), RuntimeException);
    // Shared names outlive this test body. Left in place, the name would make a repeated run in
    // the same process fail at the first share.
    SharedObjects::unshare("opsSharedT");

    EXPECT_EQ(describe(OperatorImp::version(nullptr, Expression::void_, Expression::void_)),
              "STRING SCALAR: 3.00.4.3 2025.10.23");

    // The value goes in as INT 5 and is kept as text, "5". The key must be a string, so an INT key
    // is refused.
    std::vector<ConstantSP> config{S("opsTestKey"), I(5)};
    OperatorImp::setDynamicConfig(nullptr, config);
    EXPECT_EQ(RuntimeConfig::get("opsTestKey"), "5");
    std::vector<ConstantSP> badKey{I(1), I(5)};
    EXPECT_THROW(OperatorImp::setDynamicConfig(nullptr, badKey), RuntimeException);
}

TEST(Registry, BuiltinsAndOperatorNames) {
    const struct {
        const char* name;
        int minCount;
        int maxCount;
    } builtins[] = {
        {"add", 2, 2}, {"sub", 2, 2}, {"mul", 2, 2}, {"div", 2, 2}, {"ratio", 2, 2}, {"mod", 2, 2},
        {"pow", 2, 2}, {"neg", 1, 1}, {"abs", 1, 1}, {"lt", 2, 2}, {"gt", 2, 2},  {"eq", 2, 2},
        {"le", 2, 2},  {"ge", 2, 2},  {"ne", 2, 2},  {"and", 2, 2}, {"or", 2, 2},   {"sum", 1, 1},
    };
    for (const auto& b : builtins) {
        SCOPED_TRACE(b.name);
        FunctionDefSP def = FunctionRegistry::findBuiltin(b.name);
        // An assertion, not an expectation, because the next lines dereference def.
        ASSERT_TRUE(def);
        EXPECT_EQ(def->getMinParamCount(), b.minCount);
        EXPECT_EQ(def->getMaxParamCount(), b.maxCount);
    }
    EXPECT_TRUE(FunctionRegistry::findBuiltin("sum")->isAggregateFunction());
    std::vector<ConstantSP> args{I(1), I(2)};
    EXPECT_EQ(FunctionRegistry::findBuiltin("add")->call(nullptr, args)->getInt(), 3);

    // Most operator names end in an underscore and the operand count, which keeps -_2 (subtract)
    // apart from -_1 (negate); pow and abs have no suffix. On INT operands / drops the fraction, 7
    // / 2 = 3, while the backslash operator gives DOUBLE 3.5. For the bitwise rows, 7 is 111 and 2
    // is 010, so xor leaves 101, which is 5.
    const struct {
        const char* op;
        ConstantSP a;
        ConstantSP b;
        const char* expected;
    } operators[] = {
        {"+_2", I(7), I(2), "INT SCALAR: 9"},     {"-_2", I(7), I(2), "INT SCALAR: 5"},
        {"*_2", I(7), I(2), "INT SCALAR: 14"},    {"/_2", I(7), I(2), "INT SCALAR: 3"},
        {"\\_2", I(7), I(2), "DOUBLE SCALAR: 3.5"}, {"%_2", I(7), I(2), "INT SCALAR: 1"},
        {"<_2", I(7), I(2), "BOOL SCALAR: false"}, {"<=_2", I(7), I(2), "BOOL SCALAR: false"},
        {"==_2", I(7), I(2), "BOOL SCALAR: false"}, {"!=_2", I(7), I(2), "BOOL SCALAR: true"},
        {">_2", I(7), I(2), "BOOL SCALAR: true"},  {">=_2", I(7), I(2), "BOOL SCALAR: true"},
        {"&_2", I(7), I(2), "INT SCALAR: 2"},      {"|_2", I(7), I(2), "INT SCALAR: 7"},
        {"^_2", I(7), I(2), "INT SCALAR: 5"},      {"pow", I(7), I(2), "LONG SCALAR: 49"},
    };
    for (const auto& o : operators) {
        SCOPED_TRACE(o.op);
        FunctionDefSP def = FunctionRegistry::findOperator(o.op);
        ASSERT_TRUE(def);
        std::vector<ConstantSP> operands{o.a, o.b};
        EXPECT_EQ(describe(def->call(nullptr, operands)), o.expected);
    }
    // One operand serves both names, as negating -3 and taking its absolute value both give 3.
    for (const char* unary : {"-_1", "abs"}) {
        SCOPED_TRACE(unary);
        FunctionDefSP def = FunctionRegistry::findOperator(unary);
        ASSERT_TRUE(def);
        std::vector<ConstantSP> operand{I(-3)};
        EXPECT_EQ(def->call(nullptr, operand)->getInt(), 3);
    }
}

}  // namespace
