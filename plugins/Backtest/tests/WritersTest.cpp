// Schema row reads, the table writer and the dictionary writer.
#include <gtest/gtest.h>

#include "backtest/BacktestTypeOps.h"
#include "backtest/PluginTypeUtils.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcxplugin/ODictStream.h"
#include "hcxplugin/OTableStream.h"
#include "hcxplugin/Schema.h"

using namespace hcx;

namespace {

// Created with size 0 and room for all values because appendInt adds behind the existing elements;
// starting at full size would leave unset entries in front.
VectorSP ints(std::vector<int> values) {
    VectorSP v = Util::createVector(DT_INT, 0, static_cast<INDEX>(values.size()));
    v->appendInt(values.data(), static_cast<int>(values.size()));
    return v;
}
VectorSP doubles(std::vector<double> values) {
    VectorSP v = Util::createVector(DT_DOUBLE, 0, static_cast<INDEX>(values.size()));
    v->appendDouble(values.data(), static_cast<int>(values.size()));
    return v;
}

// The same names describe both the schema's fields and the table, so a field's position is also
// its column's position.
Schema bound(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types, std::vector<ConstantSP> cols) {
    Schema schema;
    schema.setFields(convertSchemaField(names, types), "t");
    schema.setTable(Util::createTable(names, cols));
    return schema;
}

}  // namespace

TEST(SchemaRead, RowsThenZerosPastTheLastColumn) {
    Schema schema = bound({"a", "b"}, {DT_INT, DT_DOUBLE}, {ints({1, 2}), doubles({0.5, 1.5})});
    int a = 0;
    // The nonzero start values of extra and more show that a read past the last column overwrites
    // its target with zero instead of leaving it alone.
    double b = 0, extra = 7;
    int more = 9;
    schema >> a >> b >> extra >> more;
    EXPECT_EQ(a, 1);
    EXPECT_EQ(b, 0.5);
    EXPECT_EQ(extra, 0);
    EXPECT_EQ(more, 0);
    // Moves to the next row and also back to the first column, so the reads below start at column
    // 0 again despite the two extra reads.
    nextRow(schema);
    schema >> a >> b;
    EXPECT_EQ(a, 2);
    EXPECT_EQ(b, 1.5);
}

TEST(SchemaRead, ContractTypesOutsideZeroToThreeReadAsFour) {
    Schema schema = bound({"contractType"}, {DT_INT}, {ints({3, 5, -1})});
    const struct {
        int expected;
        const char* stderrText;
    } rows[] = {{3, ""}, {4, "unknown contract type: 5\n"}, {4, "unknown contract type: -1\n"}};
    for (const auto& row : rows) {
        BacktestPlugin::ContractType type{};
        testing::internal::CaptureStderr();
        schema >> type;
        EXPECT_EQ(testing::internal::GetCapturedStderr(), row.stderrText);
        EXPECT_EQ(type, row.expected);
        nextRow(schema);
    }
    // After three nextRow calls the schema stands behind the last row. Reading there gives 0, not
    // the 4 used for unknown values; starting from 2 makes that visible.
    BacktestPlugin::ContractType pastEnd = static_cast<BacktestPlugin::ContractType>(2);
    schema >> pastEnd >> pastEnd;
    EXPECT_EQ(pastEnd, 0);
}

// A schema with fields but no table does not throw: the read leaves a note on stderr and sets its
// target to zero.
TEST(SchemaRead, WithoutTableWritesANoteAndYieldsZero) {
    Schema schema;
    schema.setFields(convertSchemaField({"a"}, {DT_INT}), "t");
    int a = 5;
    testing::internal::CaptureStderr();
    schema >> a;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Table is not set\n");
    EXPECT_EQ(a, 0);
}

TEST(TableWriter, ColumnsFollowTheFieldTypes) {
    Schema schema;
    // Adding 64 to a type gives its array type, the same as adding ARRAY_TYPE_BASE below. The
    // array column gets scale 8 just like the plain decimal.
    schema.setFields(convertSchemaField({"d", "a", "x"}, {DT_DOUBLE, static_cast<DATA_TYPE>(DT_DECIMAL128 + 64), DT_DECIMAL128}), "t");
    OTableStream out(schema);
    EXPECT_EQ(out.columns[0]->getType(), DT_DOUBLE);
    EXPECT_EQ(out.columns[1]->getType(), DT_DECIMAL128 + ARRAY_TYPE_BASE);
    EXPECT_EQ(out.columns[1]->getExtraParamForType(), 8);
    EXPECT_EQ(out.columns[2]->getExtraParamForType(), 8);
    out << 1.5;
    // Writing 1.5 moved the index on to 1; setting it to 2 skips the array column, so the next
    // value lands in "x".
    out.columnIndex = 2;
    out.setValue(decimal128(250000000));
    // The raw integer 250000000 at scale 8 means 2.5, and reading at the same scale returns it
    // unscaled.
    EXPECT_EQ(out.columns[2]->getDecimal128(0, 8), static_cast<__int128>(250000000));
}

TEST(TableWriter, SummaryRowsAfterAnAccountColumn) {
    std::vector<std::string> names{"accountType", "totalReturn", "annualReturn", "annualVolatility", "annualSkew",
                                   "annualKur", "sharpeRatio", "maxDrawdown", "drawdownRatio", "beta", "alpha",
                                   "annualExcessReturn", "turnoverRate", "dailyWinningRate", "maxMarginRatio"};
    std::vector<DATA_TYPE> types(names.size(), DT_DOUBLE);
    types[0] = DT_STRING;
    Schema schema;
    schema.setFields(convertSchemaField(names, types), "returnSummary");
    OTableStream out(schema);
    BacktestPlugin::ReturnSummary first, second;
    first.totalReturn = 0.1;
    first.maxMarginRatio = 0.9;
    second.totalReturn = 0.2;
    // A summary fills the 14 columns that follow the current position, so the account type has to
    // be written first.
    out << std::string("spot") << first;
    EXPECT_EQ(out.columnIndex, 15);
    // The writer does not wrap by itself: the index stays at 15 after a full row, and the caller
    // resets it to begin the next one.
    out.columnIndex = 0;
    out << std::string("futures") << second;
    out.columnIndex = 0;
    TableSP table = out.getTable();
    ASSERT_EQ(table->columns(), 15);
    ASSERT_EQ(table->rows(), 2);
    EXPECT_EQ(table->getColumn(0)->getString(1), "futures");
    EXPECT_EQ(table->getColumn(1)->getDouble(0), 0.1);
    EXPECT_EQ(table->getColumn(1)->getDouble(1), 0.2);
    // Finding maxMarginRatio in the last column shows that the summary's fields ran through to the
    // end without a shift.
    EXPECT_EQ(table->getColumn(14)->getDouble(0), 0.9);
    EXPECT_EQ(table->getColumnName(14), "maxMarginRatio");
}

TEST(DictWriter, RewoundRefillsTheSameDictionary) {
    ODictStream out(convertSchemaField({"symbol", "qty"}, {DT_STRING, DT_DECIMAL128}));
    out << std::string("BTC") << decimal128(100000000);
    ObjectPtr<Dictionary> first = out.getDict();
    out.rewind();
    out << std::string("ETH") << decimal128(200000000);
    // Rewinding reuses the dictionary, so a handle taken earlier now shows the second record. Code
    // that wants to keep the first record must copy it before writing on.
    EXPECT_EQ(out.getDict().get(), first.get());
    EXPECT_EQ(first->getMember("symbol")->getString(), "ETH");
    EXPECT_EQ(first->getMember("qty")->getDecimal128(8), static_cast<__int128>(200000000));
}

TEST(DictWriter, WrongKindAndWritingPastTheEndAreRefused) {
    ODictStream out(convertSchemaField({"symbol"}, {DT_STRING}));
    try {
        out << decimal128(1);
        FAIL();
    } catch (const RuntimeException& e) {
        // Only a fragment of the message is required, so the rest of its wording may change.
        EXPECT_NE(std::string(e.what()).find("is not allowed"), std::string::npos) << e.what();
    }
    out.rewind();
    out << std::string("a");
    // The single field is already filled, so a second write throws, whereas a schema read past its
    // last column quietly yields zero.
    EXPECT_THROW(out << std::string("b"), RuntimeException);
}
