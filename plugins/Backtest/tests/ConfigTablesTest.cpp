/*
 * Checks how tables and columns handed to the configuration are accepted, converted or refused. It
 * covers three things: number columns read as DOUBLE, the initial-position table by strategy
 * group, and the previous-close table turned into a dictionary of dates holding dictionaries of
 * symbols. The tests build small tables, run the conversion and, where a refusal is possible,
 * compare the text from outcome() in full, so the wording of the errors is part of what is fixed
 * here. Columns are matched by name, while their number and types are still checked.
 */
#include <gtest/gtest.h>

#include "BacktestTestValues.h"
#include "backtest/BacktestConfig.h"
#include "backtest/DeclaredColumns.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;

namespace {

// A number column given for DOUBLE is read block by block as the DOUBLEs of its values, nulls kept
// where they lie (past the first block too); characters and truth values are no number.
TEST(DeclaredColumns, NumberColumnsAreReadAsDoublesByValue) {
    const INDEX rows = 3000;
    for (DATA_TYPE type : {DT_INT, DT_LONG, DT_SHORT, DT_FLOAT}) {
        VectorSP given(Util::createVector(type, rows));
        // The values run from -500 to 499 and repeat, which fits the narrowest type here, SHORT.
        // Row 0 holds -500 and row 2999 holds 999 - 500 = 499, the two values checked below.
        for (INDEX i = 0; i < rows; ++i) given->setInt(i, static_cast<int>(i % 1000) - 500);
        given->setNull(2500);
        // The flag is set by hand besides the null cell, and the converted column has to carry it
        // as well, as the hasNull() check at the end of the loop shows.
        given->setNullFlag(true);
        ASSERT_TRUE(columnTakenAsDeclared(given, DT_DOUBLE)) << Util::getDataTypeString(type);
        const ConstantSP read = asDeclaredType(given, DT_DOUBLE);
        ASSERT_EQ(read->getType(), DT_DOUBLE);
        ASSERT_EQ(read->size(), rows);
        EXPECT_EQ(read->getDouble(0), -500.0);
        EXPECT_EQ(read->getDouble(2999), 499.0);
        EXPECT_TRUE(read->isNull(2500));
        // The neighbour of the null cell must keep its value, which catches a null shifted by one
        // row.
        EXPECT_FALSE(read->isNull(2499));
        EXPECT_TRUE(static_cast<const Vector&>(*read).hasNull());
    }
    // This part asks about types only, and no column is converted. A DATE is refused too, although
    // it is stored as an integer.
    for (DATA_TYPE type : {DT_CHAR, DT_BOOL, DT_STRING, DT_DATE})
        EXPECT_FALSE(takenAsDeclaredType(type, DT_DOUBLE)) << Util::getDataTypeString(type);
    EXPECT_TRUE(takenAsDeclaredType(DT_DECIMAL64, DT_DOUBLE));
    EXPECT_TRUE(takenAsDeclaredType(DT_SYMBOL, DT_STRING));
    // another declared type keeps its column as given
    VectorSP ints(Util::createVector(DT_INT, 2));
    // Compares addresses: the same column object must come back, not an equal copy.
    EXPECT_EQ(asDeclaredType(ints, DT_INT).get(), ints.get());
}

// Runs setPosition on one table per case. INT passes for a LONG quantity and FLOAT for a DOUBLE
// price, but a DOUBLE quantity is refused. The futures, option and multiAsset cases pass a
// one-column table and still get the message about the group, so the group is judged before the
// layout.
TEST(InitialPositions, LayoutByStrategyGroup) {
    struct Case {
        const char* name;
        Strategy group;
        std::vector<std::string> names;
        std::vector<DATA_TYPE> types;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"stock with SYMBOL and INT", Strategy::stock, {"symbol", "longPosition", "costPrice", "closePrice"},
         {DT_SYMBOL, DT_INT, DT_DOUBLE, DT_DOUBLE}, "ok"},
        {"stock in another order", Strategy::stock, {"closePrice", "costPrice", "symbol", "longPosition"},
         {DT_DOUBLE, DT_FLOAT, DT_STRING, DT_LONG}, "ok"},
        // read by name: a column under another name is missing
        {"stock under other names", Strategy::stock, {"s", "qty", "cost", "close"},
         {DT_STRING, DT_LONG, DT_FLOAT, DT_DOUBLE},
         "[PLUGIN::BACKTEST] Invalid config: invalid column of setPositions table, should be symbol(STRING)."},
        {"stock with three columns", Strategy::stock, {"symbol", "longPosition", "costPrice"},
         {DT_STRING, DT_LONG, DT_DOUBLE}, "[PLUGIN::BACKTEST] Invalid config: invalid num of setPositions table."},
        {"stock with DOUBLE quantity", Strategy::stock, {"symbol", "longPosition", "costPrice", "closePrice"},
         {DT_STRING, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE},
         "[PLUGIN::BACKTEST] Invalid config: invalid column of setPositions table, should be longPosition(LONG)."},
        {"bond", Strategy::bond, {"symbol", "longPosition", "longPositionAvgPrice"}, {DT_STRING, DT_LONG, DT_DOUBLE},
         "ok"},
        {"futures", Strategy::futures, {"symbol"}, {DT_STRING},
         "setPosition: [PLUGIN::BACKTEST] Invalid config: initialPosition only support bond, stock and margin."},
        {"option", Strategy::option, {"symbol"}, {DT_STRING},
         "setPosition: [PLUGIN::BACKTEST] Invalid config: initialPosition only support bond, stock and margin."},
        {"multiAsset", Strategy::multiAsset, {"symbol"}, {DT_STRING},
         "setPosition: [PLUGIN::BACKTEST] Invalid config: initialPosition only support bond, stock and margin."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BacktestConfig config;
        config.strategyGroup = c.group;
        TableSP positions = table(c.names, c.types, 1);
        // a row inside every column's domain
        for (INDEX i = 0; i < positions->columns(); ++i) {
            ConstantSP column = positions->getColumn(i);
            // LITERAL covers both STRING and SYMBOL columns. The others get 10.0 through
            // setDouble, including the INT and LONG quantities.
            if (column->getCategory() == LITERAL) {
                column->setString(0, "600000.XSHG");
            } else {
                column->setDouble(0, 10.0);
            }
        }
        EXPECT_EQ(outcome([&] { config.setPosition(positions); }), c.expected);
        // The flag must stay false after a refusal, so a rejected table is not taken for a
        // starting position.
        EXPECT_EQ(config.hasInitialPosition, c.expected == "ok");
        // The configuration holds the caller's table itself, not a copy, so later changes to that
        // table would be seen through it.
        if (c.expected == "ok") EXPECT_EQ(config.initialPosition.get(), positions.get());
    }
}

// setPosition accepts any value as its argument, so the check for a table happens at run time. An
// INT scalar must be refused and leave the configuration without a position.
TEST(InitialPositions, NotATable) {
    BacktestConfig config;
    EXPECT_EQ(outcome([&] { config.setPosition(i32(1)); }),
              "setPosition: [PLUGIN::BACKTEST] Invalid config: setLastDayPosition must be a table (an engine table or a "
              "pandas DataFrame).");
    EXPECT_FALSE(config.hasInitialPosition);
}

// The three vectors are parallel and the row count comes from `symbols`. `days` and `prices` must
// be at least as long, since they are indexed without a bounds check.
TableSP prevCloseRows(const std::vector<std::string>& symbols, const std::vector<int>& days,
                      const std::vector<double>& prices) {
    TableSP t = table({"symbol", "tradeDate", "prevClose"}, {DT_SYMBOL, DT_DATE, DT_DOUBLE},
                      static_cast<INDEX>(symbols.size()));
    for (size_t i = 0; i < symbols.size(); ++i) {
        t->getColumn(0)->setString(static_cast<INDEX>(i), symbols[i]);
        t->getColumn(1)->setInt(static_cast<INDEX>(i), days[i]);
        t->getColumn(2)->setDouble(static_cast<INDEX>(i), prices[i]);
    }
    return t;
}

TEST(PrevClosePrice, ConvertsByDateThenSymbolAndKeepsTheLaterPrice) {
    const int day = Date(2024, 1, 2).getInt();
    TableSP t = prevCloseRows({"A", "B", "A"}, {day, day, day + 1}, {1.5, 2.5, 3.5});
    DictionarySP byDate = BacktestConfig::convertPreClosePrice(t);
    // Three rows but two dates: A and B share the first day, and the second A lies on the next.
    ASSERT_EQ(byDate->size(), 2);
    // The outer key is the date's text as Date::getString() writes it, not the day number.
    ConstantSP first = byDate->getMember(Date(2024, 1, 2).getString());
    ASSERT_TRUE(first->isDictionary());
    EXPECT_EQ(first->getMember(std::string("A"))->getDouble(), 1.5);
    EXPECT_EQ(first->getMember(std::string("B"))->getDouble(), 2.5);

    // The same symbol and day twice: the later row overwrites the earlier, so 2.0 replaces 1.0.
    TableSP repeated = prevCloseRows({"A", "A"}, {day, day}, {1.0, 2.0});
    EXPECT_EQ(BacktestConfig::convertPreClosePrice(repeated)->getMember(Date(2024, 1, 2).getString())
                  ->getMember(std::string("A"))->getDouble(),
              2.0);
    // A table with the right columns and no rows gives an empty dictionary, not an error.
    EXPECT_EQ(BacktestConfig::convertPreClosePrice(prevCloseRows({}, {}, {}))->size(), 0);
}

// Goes from the schema to the cells. A wrong column type or column count gives the long message
// and a null date the short one, while a bad price names its row and symbol.
TEST(PrevClosePrice, RefusesOtherSchemasAndNullCells) {
    const std::string longMessage =
        "[PLUGIN::BACKTEST] Invalid prevClosePrice table schema. The schema should only include three columns in the "
        "following order: symbol (string/symbol type), tradeDate (date type), and prevClose (double type).";
    const std::string shortMessage = "[PLUGIN::BACKTEST] Invalid prevClosePrice table schema.";
    // a price of any number type is read by its value; characters or text are no price
    for (DATA_TYPE type : {DT_FLOAT, DT_INT, DT_LONG, DT_SHORT}) {
        EXPECT_EQ(outcome([&] {
                      BacktestConfig::convertPreClosePrice(table({"symbol", "tradeDate", "prevClose"}, {DT_STRING, DT_DATE, type}));
                  }),
                  "ok")
            << Util::getDataTypeString(type);
    }
    for (DATA_TYPE type : {DT_CHAR, DT_BOOL, DT_STRING}) {
        EXPECT_EQ(outcome([&] {
                      BacktestConfig::convertPreClosePrice(table({"symbol", "tradeDate", "prevClose"}, {DT_STRING, DT_DATE, type}));
                  }),
                  longMessage)
            << Util::getDataTypeString(type);
    }
    // read by name: another order is taken, another number of columns refused
    EXPECT_EQ(outcome([] {
                  BacktestConfig::convertPreClosePrice(
                      table({"tradeDate", "symbol", "prevClose"}, {DT_DATE, DT_STRING, DT_DOUBLE}));
              }),
              "ok");
    // The three needed columns are all there, yet the extra "note" is refused: the count must be
    // exactly three.
    EXPECT_EQ(outcome([] {
                  BacktestConfig::convertPreClosePrice(
                      table({"symbol", "tradeDate", "prevClose", "note"}, {DT_STRING, DT_DATE, DT_DOUBLE, DT_DOUBLE}));
              }),
              longMessage);
    const int day = Date(2024, 1, 2).getInt();
    TableSP nullPrice = prevCloseRows({"A"}, {day}, {1.0});
    nullPrice->getColumn(2)->setNull(0);
    EXPECT_EQ(outcome([&] { BacktestConfig::convertPreClosePrice(nullPrice); }),
              "[PLUGIN::BACKTEST] Invalid prevClosePrice: column [prevClose] holds null at row 0 (A), should be above 0 "
              "and at most 1e+15.");
    // 0.0004 is above zero but below half of the 0.001 price step, so it would round to 0 steps.
    // From 0.0005 on, a price rounds to at least one step.
    TableSP noPrice = prevCloseRows({"A"}, {day}, {0.0004});
    EXPECT_EQ(outcome([&] { BacktestConfig::convertPreClosePrice(noPrice); }),
              "[PLUGIN::BACKTEST] Invalid prevClosePrice: column [prevClose] holds 0.0004 at row 0 (A), should be at "
              "least half the price step, 0.0005, or it would be no price.");
    TableSP nullDate = prevCloseRows({"A"}, {day}, {1.0});
    nullDate->getColumn(1)->setNull(0);
    EXPECT_EQ(outcome([&] { BacktestConfig::convertPreClosePrice(nullDate); }), shortMessage);
}

}  // namespace
