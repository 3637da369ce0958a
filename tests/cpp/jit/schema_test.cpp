// Table schemas: fields and their JIT class, binding checks with their messages, and the typed
// iterators binding prepares.
#include "JitTestSupport.h"
#include "hcx/ContainerFactory.h"
#include "hcx/OperatorImp.h"
#include "hcx/Schema.h"
#include "hcx/VectorFactory.h"

namespace {

using namespace jit_test;
using hcx::ConstantSP;

// Builds small in-memory tables and binds hcx::Schema objects to them. A schema first gets its
// fields, which also yield a JIT class; setTable then goes through the fields in order, converts
// the matching columns and leaves one iterator entry per accepted field, stopping at the first
// failure. checkTable must reach the same verdict without keeping the table. The iterators are
// read through unchecked casts, so the element type named in a test has to fit the type declared
// for the field.
ConstantSP ints(hcx::DATA_TYPE type, const std::vector<int>& values) {
    // The vector is created at its full length, so each index written below already exists. Values
    // go in through setInt whatever the column type, which lets one helper make INT, LONG, DATE
    // and BOOL columns.
    ConstantSP v(hcx::Util::createVector(type, static_cast<hcx::INDEX>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) v->setInt(static_cast<hcx::INDEX>(i), values[i]);
    return v;
}
ConstantSP doubles(const std::vector<double>& values) {
    ConstantSP v(hcx::Util::createVector(hcx::DT_DOUBLE, static_cast<hcx::INDEX>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) v->setDouble(static_cast<hcx::INDEX>(i), values[i]);
    return v;
}
ConstantSP strings(hcx::DATA_TYPE type, const std::vector<std::string>& values) {
    ConstantSP v(hcx::Util::createVector(type, static_cast<hcx::INDEX>(values.size())));
    for (std::size_t i = 0; i < values.size(); ++i) v->setString(static_cast<hcx::INDEX>(i), values[i]);
    return v;
}
// Rows {1.5, 2.5}, {}, {3.5}.
ConstantSP doubleRows() {
    // The first argument holds running end positions, not row lengths: {2, 2, 3} gives row 0 the
    // values 0 and 1, row 1 nothing because its end equals the previous one, and row 2 the value
    // at 2.
    return hcx::OperatorImp::arrayVector(ints(hcx::DT_INT, {2, 2, 3}), doubles({1.5, 2.5, 3.5}));
}

hcx::ObjectPtr<hcx::Table> tableOf(const std::vector<std::string>& names, const std::vector<ConstantSP>& columns) {
    return hcx::Util::createTable(names, columns);
}

// Three rows of every column kind the schemas below read.
hcx::ObjectPtr<hcx::Table> quotes() {
    // Each call builds new columns, so tests share no data. "ts" is a plain INT column here, which
    // means that a TIMESTAMP field has to convert it.
    return tableOf({"qty", "price", "sym", "text", "day", "ts", "bids", "flag", "vol"},
                   {ints(hcx::DT_INT, {1, 2, 3}), doubles({10.5, 11, 12}), strings(hcx::DT_SYMBOL, {"A", "B", "C"}),
                    strings(hcx::DT_STRING, {"x", "y", "z"}), ints(hcx::DT_DATE, {100, 101, 102}),
                    ints(hcx::DT_INT, {5, 6, 7}), doubleRows(), ints(hcx::DT_BOOL, {1, 0, 1}),
                    ints(hcx::DT_INT, {7, 8, 9})});
}

std::string bindError(hcx::Schema& schema, const hcx::ObjectPtr<hcx::Table>& table) {
    // Gives the message of the exception, or "<no error>" when the table is accepted. The schema
    // comes by reference so that the caller can inspect the state a failed binding leaves.
    return errorOf([&] { schema.setTable(table); });
}

TEST(Schema, FieldsGiveNamesAndAJitClassOfTheSameShape) {
    hcx::Schema schema;
    EXPECT_TRUE(schema.getNames().empty());
    hcx::HalcyraClassSP cls = schema.setFields({{"a", hcx::DT_INT, 0}, {"b", hcx::DT_DOUBLE, 0}, {"c", hcx::DT_STRING, 0}}, "S");
    EXPECT_EQ(schema.getNames(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(schema.getName(), "S");
    // The schema hands back the very class object that setFields returned, not an equal one.
    EXPECT_EQ(schema.getJitClass().get(), cls.get());
    EXPECT_EQ(cls->getFullName(), "Backtest::S");
    EXPECT_EQ(cls->getAttributeCount(), 3);
}

TEST(Schema, BindingRefusesTheFirstFieldThatFails) {
    struct Case {
        std::vector<hcx::Field> fields;
        std::string message;
        std::size_t iterators;  // entries left in the list
    };
    const std::string prefix = "[PLUGIN::BACKTEST] Invalid table for S: column ";
    // The iterator count equals the number of fields accepted before the failure. In the first
    // case "qty" passes, "b" is missing and "price" is never reached, which leaves 1. In the
    // third, INT converts to LONG but STRING does not convert to DOUBLE, again leaving 1.
    const std::vector<Case> cases = {
        {{{"qty", hcx::DT_INT, 0}, {"b", hcx::DT_DOUBLE, 0}, {"price", hcx::DT_DOUBLE, 0}}, prefix + "[b] is missing.", 1},
        {{{"price", hcx::DT_DOUBLE, 1}}, prefix + "[price] must be array vector.", 0},
        {{{"qty", hcx::DT_LONG, 0}, {"text", hcx::DT_DOUBLE, 0}}, prefix + "[text] has invalid type, should be DOUBLE.", 1},
        {{{"bids", hcx::DT_INT, 0}}, prefix + "[bids] has invalid type, should be INT.", 0},
        {{{"text", hcx::DT_NANOTIMESTAMP, 0}}, prefix + "[text] has invalid type, should be NANOTIMESTAMP.", 0},
    };
    for (const Case& c : cases) {
        hcx::Schema schema;
        schema.setFields(c.fields, "S");
        auto table = quotes();
        EXPECT_EQ(bindError(schema, table), c.message);
        EXPECT_EQ(schema.getIterators().size(), c.iterators) << c.message;
        // A refused binding is not rolled back: the table and its row count are already set when
        // the fields are examined, so callers can't take a bound table as a sign of success.
        EXPECT_EQ(schema.getTable().get(), table.get()) << "the table stays bound";
        EXPECT_EQ(schema.getRowCount(), 3u);
    }
    hcx::Schema schema;
    schema.setFields({{"qty", hcx::DT_INT, 0}}, "S");
    // errorOf yields only text, so this case catches the exception itself to check its class and
    // the function name it carries.
    try {
        schema.setTable(tableOf({"x"}, {ints(hcx::DT_INT, {1})}));
        FAIL() << "no error";
    } catch (const hcx::IllegalArgumentException& e) {
        EXPECT_EQ(e.getFunctionName(), "setTable");
    }
    EXPECT_EQ(bindError(schema, hcx::ObjectPtr<hcx::Table>()), "[PLUGIN::BACKTEST] Invalid table for S: the table is null.");
}

ConstantSP decimals(const std::vector<__int128>& raw, int scale) {
    // The vector starts with no elements, because the values are appended, not set by index. The
    // raw integers are unscaled: with scale 0 they are the values themselves.
    ConstantSP v(hcx::Util::createVector(hcx::DT_DECIMAL128, 0, 0, true, scale));
    static_cast<hcx::Vector&>(*v).appendDecimal128(raw.data(), static_cast<int>(raw.size()), scale);
    return v;
}

TEST(Schema, CheckingRefusesWhatBindingRefusesWithoutBinding) {
    struct Case {
        std::vector<hcx::Field> fields;
        std::string message;  // "<no error>" when accepted; empty: whatever binding says
    };
    const std::string prefix = "[PLUGIN::BACKTEST] Invalid table for S: column ";
    const std::string notDecimal = "has invalid type, should be DECIMAL128.";
    // DECIMAL128 fields use scale 8, so a value is multiplied by 10^8 and has to fit 128 signed
    // bits, about 1.7e38. Hence 1.5e30 in "far" fits as 1.5e38, while 2e30 in "huge" would need
    // 2e38. "scale0" holds 4e30, which is valid at scale 0 but needs 4e38 when rescaled. The cast
    // to __int128 comes before the multiplication because the product exceeds 64 bits.
    auto table = tableOf(
        {"qty", "price", "sym", "text", "day", "ts", "bids", "flag", "vol", "huge", "edge", "far", "scale0",
         "hugeRows", "long"},
        {ints(hcx::DT_INT, {1, 2, 3}), doubles({10.5, 11, 12}), strings(hcx::DT_SYMBOL, {"A", "B", "C"}),
         strings(hcx::DT_STRING, {"x", "y", "z"}), ints(hcx::DT_DATE, {100, 101, 102}),
         hcx::OperatorImp::timestamp(ints(hcx::DT_LONG, {5, 6, 7}), ConstantSP()), doubleRows(),
         ints(hcx::DT_BOOL, {1, 0, 1}), ints(hcx::DT_INT, {7, 8, 9}), doubles({1.0, 2e30, 3.0}),
         doubles({1e29, -1e29, hcx::NULL_DOUBLE}), doubles({1.5e30, -1.5e30, 0}),
         decimals({1, 2, static_cast<__int128>(4000000000000000000LL) * 1000000000000LL}, 0),
         hcx::OperatorImp::arrayVector(ints(hcx::DT_INT, {1, 2, 3}), doubles({1.0, 5e30, 2.0})),
         ints(hcx::DT_LONG, {1, 2, 3})});
    // The accepted case includes "edge" with its null double: a null must pass as a null and not
    // be measured against the range. The last case gives no text of its own and only asks that
    // checking and binding agree.
    const std::vector<Case> cases = {
        {{{"qty", hcx::DT_INT, 0}, {"sym", hcx::DT_SYMBOL, 0}, {"text", hcx::DT_SYMBOL, 0}, {"day", hcx::DT_DATE, 0},
          {"ts", hcx::DT_TIMESTAMP, 0}, {"price", hcx::DT_DECIMAL128, 0}, {"bids", hcx::DT_DECIMAL128, 1},
          {"edge", hcx::DT_DECIMAL128, 0}, {"far", hcx::DT_DECIMAL128, 0}, {"vol", hcx::DT_DECIMAL128, 0},
          {"long", hcx::DT_DECIMAL128, 0}},
         "<no error>"},
        {{{"qty", hcx::DT_INT, 0}, {"b", hcx::DT_DOUBLE, 0}}, prefix + "[b] is missing."},
        {{{"price", hcx::DT_DECIMAL128, 1}}, prefix + "[price] must be array vector."},
        {{{"qty", hcx::DT_LONG, 0}, {"text", hcx::DT_DOUBLE, 0}}, prefix + "[text] has invalid type, should be DOUBLE."},
        {{{"text", hcx::DT_NANOTIMESTAMP, 0}}, prefix + "[text] has invalid type, should be NANOTIMESTAMP."},
        {{{"price", hcx::DT_DECIMAL128, 0}, {"huge", hcx::DT_DECIMAL128, 0}}, prefix + "[huge] " + notDecimal},
        {{{"scale0", hcx::DT_DECIMAL128, 0}}, prefix + "[scale0] " + notDecimal},
        {{{"hugeRows", hcx::DT_DECIMAL128, 1}}, prefix + "[hugeRows] " + notDecimal},
        {{{"text", hcx::DT_DECIMAL128, 0}, {"huge", hcx::DT_DECIMAL128, 0}}, ""},
    };
    for (const Case& c : cases) {
        // Two schemas are used because binding keeps the table, and the checking one has to show
        // afterwards that it kept nothing. Both see the same table, which also serves all the
        // cases, so neither call may change its columns.
        hcx::Schema binding;
        binding.setFields(c.fields, "S");
        const std::string bound = bindError(binding, table);
        hcx::Schema checking;
        checking.setFields(c.fields, "S");
        const std::string checked = errorOf([&] { checking.checkTable(table); });
        EXPECT_EQ(checked, bound) << "checking and binding agree";
        // The comparison with the binding message has already run, so an empty message skips only
        // the fixed text.
        if (!c.message.empty()) {
            EXPECT_EQ(checked, c.message);
        }
        EXPECT_TRUE(checking.getTable().isNull()) << "nothing is bound";
        EXPECT_TRUE(checking.getIterators().empty());
    }
    hcx::Schema schema;
    schema.setFields({{"qty", hcx::DT_INT, 0}}, "S");
    EXPECT_EQ(errorOf([&] { schema.checkTable(hcx::ObjectPtr<hcx::Table>()); }),
              "[PLUGIN::BACKTEST] Invalid table for S: the table is null.");
}

TEST(Schema, TypesWithoutIteratorsAreReportedAndLeftEmpty) {
    hcx::Schema schema;
    schema.setFields({{"flag", hcx::DT_BOOL, 0}, {"qty", hcx::DT_INT, 0}, {"bids", hcx::DT_INT, 1},
                      {"vol", hcx::DT_INT, 3}, {"price", hcx::DT_FLOAT, 0}},
                     "S");
    // The capture starts after setFields, so the text holds only what binding writes.
    testing::internal::CaptureStderr();
    std::string error = bindError(schema, quotes());
    const std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(error, "<no error>");
    // The lines follow field order. "qty" adds none, and a vector field is reported by type code
    // and form, since INT is supported as a scalar but not as an array here.
    EXPECT_EQ(err, "unknown data type 1\nunknown data type with form=DF_VECTOR: 4\nunknown data form 3\nunknown data type 15\n");
    const auto& its = schema.getIterators();
    // Unsupported fields keep a null entry instead of being left out, so an iterator's position
    // still equals its field's position. Code that walks the list has to test for null.
    ASSERT_EQ(its.size(), 5u);
    EXPECT_EQ(its[0], nullptr);
    EXPECT_NE(its[1], nullptr);
    EXPECT_EQ(its[2], nullptr);
    EXPECT_EQ(its[3], nullptr);
    EXPECT_EQ(its[4], nullptr);
}

TEST(Schema, IteratorsReadTheConvertedColumns) {
    hcx::Schema schema;
    schema.setFields({{"qty", hcx::DT_DOUBLE, 0},
                      {"price", hcx::DT_DECIMAL128, 0},
                      {"ts", hcx::DT_TIMESTAMP, 0},
                      {"day", hcx::DT_DATE, 0},
                      {"vol", hcx::DT_LONG, 0},
                      {"text", hcx::DT_SYMBOL, 0},
                      {"sym", hcx::DT_STRING, 0},
                      {"bids", hcx::DT_DOUBLE, 1},
                      {"flag", hcx::DT_INT, 0}},
                     "S");
    // The table is a temporary that ends with this statement, so the reads below depend on the
    // schema holding on to the columns.
    schema.setTable(quotes());
    const auto& its = schema.getIterators();
    ASSERT_EQ(its.size(), 9u);
    // Each entry is dereferenced below, so a null one must end the test here.
    for (const auto& it : its) ASSERT_NE(it, nullptr);
    EXPECT_EQ(static_cast<hcx::VectorIterator<double>&>(*its[0]).value(), 1.0);
    // 10.5 at scale 8 is 10.5 * 100000000 = 1050000000, held as an unscaled integer.
    EXPECT_EQ(static_cast<hcx::VectorIterator<__int128>&>(*its[1]).value(), static_cast<__int128>(1050000000));
    EXPECT_EQ(its[1]->vector->getExtraParamForType(), 8);
    EXPECT_EQ(static_cast<hcx::VectorIterator<long long>&>(*its[2]).value(), 5);
    EXPECT_EQ(static_cast<hcx::VectorIterator<int>&>(*its[3]).value(), 100);
    auto& vol = static_cast<hcx::VectorIterator<long long>&>(*its[4]);
    // A new iterator already stands on row 0, so one step reaches the second value, 8, without a
    // first call to start it.
    vol.step();
    EXPECT_EQ(vol.value(), 8);
    EXPECT_EQ(its[5]->vector->getType(), hcx::DT_STRING) << "a SYMBOL field reads a STRING column as it is";
    EXPECT_EQ(static_cast<hcx::VectorIterator<hcx::HalcyraString*>&>(*its[5]).value()->str(), "x");
    EXPECT_EQ(static_cast<hcx::VectorIterator<hcx::HalcyraString*>&>(*its[6]).value()->str(), "A");
    auto& bids = static_cast<hcx::VectorIterator<std::vector<double>>&>(*its[7]);
    // rowLength belongs to the current row and bounds the index into row(). It is 2 for the first
    // row and falls to 0 after the step, where row() has no element to read.
    ASSERT_EQ(bids.rowLength, 2u);
    EXPECT_EQ(bids.row()[1], 2.5);
    bids.step();
    EXPECT_EQ(bids.rowLength, 0u);
    EXPECT_EQ(static_cast<hcx::VectorIterator<int>&>(*its[8]).value(), 1) << "BOOL column read as INT";
    // The steps above moved only their own iterators. The schema's row and iterator cursors are
    // separate state and stay at the start.
    EXPECT_EQ(schema.currentRow, 0);
    EXPECT_EQ(schema.currentIterator, 0u);
}

TEST(Schema, RebindingRewindsAndRebuilds) {
    hcx::Schema schema;
    schema.setFields({{"qty", hcx::DT_INT, 0}}, "S");
    schema.setTable(quotes());
    // Both cursors are moved off zero by hand, so the zeros checked after the second binding can
    // only come from setTable.
    schema.currentRow = 2;
    schema.currentIterator = 1;
    // The new table differs in row count and in its first value, 40 against 1, so an iterator left
    // over from the old table would be noticed.
    auto second = tableOf({"qty"}, {ints(hcx::DT_INT, {40, 41, 42, 43, 44})});
    schema.setTable(second);
    EXPECT_EQ(schema.getRowCount(), 5u);
    EXPECT_EQ(schema.currentRow, 0);
    EXPECT_EQ(schema.currentIterator, 0u);
    ASSERT_EQ(schema.getIterators().size(), 1u);
    EXPECT_EQ(static_cast<hcx::VectorIterator<int>&>(*schema.getIterators()[0]).value(), 40);

    // A schema that never received fields accepts a table: the row count is known, but there is
    // nothing to iterate.
    hcx::Schema empty;
    empty.setTable(second);
    EXPECT_EQ(empty.getRowCount(), 5u);
    EXPECT_TRUE(empty.getIterators().empty());
}

}  // namespace
