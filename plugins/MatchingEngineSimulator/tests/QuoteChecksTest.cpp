// The whole-column scans of the quote checks: the block scans must find the same first bad row as
// a value-by-value reading, at any place in a block, and take nulls as nulls.
#include <gtest/gtest.h>

#include <cfloat>
#include <cmath>
#include <limits>

#include "SimulatorTestSupport.h"
#include "mes/QuoteChecks.h"

using namespace mestest;
using namespace hcx::MatchingEnginePlugin;

namespace {

// 3000 rows (three blocks) of `fill`, with `bad` at `row`.
template <class T>
VectorSP columnWith(DATA_TYPE type, T fill, T bad, INDEX row) {
    VectorSP column = Util::createVector(type, 3000, 3000);
    for (INDEX i = 0; i < column->size(); ++i) {
        if constexpr (std::is_same_v<T, double>) column->setDouble(i, i == row ? bad : fill);
        else column->setLong(i, i == row ? bad : fill);
    }
    return column;
}

}  // namespace

TEST(QuoteChecks, NegativeQuantitiesAndNulls) {
    struct Case {
        long long value;
        bool refused;
    };
    const Case cases[] = {{-1, true}, {LLONG_MIN + 1, true}, {-4611686018427387905LL, true}, {NULL_LONG, false},
                          {0, false}, {LLONG_MAX, false}};
    for (const Case& c : cases) {
        for (INDEX row : {0, 1023, 1024, 2999}) {
            double value = 0;
            const INDEX found = firstNegativeRow(columnWith<long long>(DT_LONG, 5, c.value, row), value);
            EXPECT_EQ(found, c.refused ? row : -1) << c.value << " at " << row;
            if (c.refused) EXPECT_EQ(value, static_cast<double>(c.value));
        }
    }
    double value = 0;
    EXPECT_EQ(firstNegativeRow(columnWith<double>(DT_DOUBLE, 1.0, -0.5, 1500), value), 1500);
    EXPECT_EQ(firstNegativeRow(columnWith<double>(DT_DOUBLE, 1.0, NULL_DOUBLE, 1500), value), -1);
}

// (A NaN or an infinity stored in a column is the null: setDouble keeps it as such.)
TEST(QuoteChecks, PricesAndNulls) {
    const double limit = 1e13;
    struct Case {
        double value;
        bool refused;
    };
    const Case cases[] = {{-0.01, true}, {limit, true},
                          {-DBL_MAX / 2, true}, {NULL_DOUBLE, false}, {0.0, false}, {-0.0, false}, {limit / 2, false}};
    for (const Case& c : cases) {
        for (INDEX row : {0, 1023, 1024, 2999}) {
            double value = 0;
            const INDEX found = firstNonPriceRow(columnWith<double>(DT_DOUBLE, 10.5, c.value, row), limit, value);
            EXPECT_EQ(found, c.refused ? row : -1) << c.value << " at " << row;
        }
    }
    double value = 0;
    EXPECT_EQ(firstNonPriceRow(columnWith<double>(DT_DOUBLE, 10.5, 1e300, 7), INFINITY, value), -1);
    EXPECT_EQ(firstNonPriceRow(columnWith<double>(DT_DOUBLE, 10.5, -1e300, 7), INFINITY, value), 7);
}

// The price scan reads a block a few values at a time: a bad value in the last values of a column
// whose length is no multiple of that, or in a column shorter than it, is found as well.
TEST(QuoteChecks, PricesAtTheEndOfOddLengths) {
    const double limit = 1e13;
    for (INDEX size : {1, 3, 5, 7, 1027, 2050}) {
        for (INDEX row : {INDEX{0}, size - 1}) {
            for (double bad : {-0.01, limit}) {
                VectorSP column = Util::createVector(DT_DOUBLE, size, size);
                for (INDEX i = 0; i < size; ++i) column->setDouble(i, i == row ? bad : 10.5);
                double value = 0;
                EXPECT_EQ(firstNonPriceRow(column, limit, value), row) << bad << " at " << row << " of " << size;
                EXPECT_EQ(value, bad);
            }
        }
    }
}

// A block holding nulls is read again with the nulls set aside: a bad value beside them is found
// wherever it lies, and a column of nulls alone, or nulls beside good values, passes.
TEST(QuoteChecks, BadValuesAmongNulls) {
    const double limit = 1e13;
    for (INDEX every : {1, 2, 5}) {
        auto priceColumn = [&](double bad, INDEX row) {
            VectorSP column = Util::createVector(DT_DOUBLE, 3000, 3000);
            for (INDEX i = 0; i < 3000; ++i) column->setDouble(i, i == row ? bad : i % every == 0 ? NULL_DOUBLE : 10.5);
            return column;
        };
        auto quantityColumn = [&](long long bad, INDEX row) {
            VectorSP column = Util::createVector(DT_LONG, 3000, 3000);
            for (INDEX i = 0; i < 3000; ++i) column->setLong(i, i == row ? bad : i % every == 0 ? NULL_LONG : 300);
            return column;
        };
        double value = 0;
        EXPECT_EQ(firstNonPriceRow(priceColumn(10.5, -1), limit, value), -1) << every;
        EXPECT_EQ(firstNegativeRow(quantityColumn(300, -1), value), -1) << every;
        for (INDEX row : {0, 1, 3, 1023, 1024, 2998, 2999}) {
            for (double bad : {-0.01, -DBL_MAX / 2, limit}) {
                EXPECT_EQ(firstNonPriceRow(priceColumn(bad, row), limit, value), row) << bad << " at " << row << " / " << every;
                EXPECT_EQ(value, bad);
            }
            for (long long bad : {-1LL, LLONG_MIN + 1}) {
                EXPECT_EQ(firstNegativeRow(quantityColumn(bad, row), value), row) << bad << " at " << row << " / " << every;
                EXPECT_EQ(value, static_cast<double>(bad));
            }
        }
    }
}

// The one pass over a table's values clears a table only when no column check refuses it: a bad
// value in any checked column, at the edges of the pass's row blocks and of the table, in a row
// of scalars or among an array's levels, makes it answer false; nulls alone pass.
TEST(QuoteChecks, ValuePassClearsOnlyWhatTheChecksPass) {
    const double limit = 1e13;
    const INDEX rows = 3000;
    enum Column { PRICE, PRICE_LEVELS, QTY, QTY_LEVELS, INT_QTY, DOUBLE_QTY };
    auto levelsOf = [](INDEX row) { return static_cast<size_t>(1 + row % 3); };
    // Good values with a null every fifth value; `bad` at `row` of column `target` (the row's last level).
    auto make = [&](int target, double bad, INDEX row) {
        VectorSP price = Util::createVector(DT_DOUBLE, rows, rows), qty = Util::createVector(DT_LONG, rows, rows);
        VectorSP intQty = Util::createVector(DT_INT, rows, rows), doubleQty = Util::createVector(DT_DOUBLE, rows, rows);
        std::vector<std::vector<double>> priceLevels(rows);
        std::vector<std::vector<long long>> qtyLevels(rows);
        for (INDEX i = 0; i < rows; ++i) {
            const bool null = i % 5 == 0, here = i == row;
            price->setDouble(i, here && target == PRICE ? bad : null ? NULL_DOUBLE : 10.5);
            qty->setLong(i, here && target == QTY ? static_cast<long long>(bad) : null ? NULL_LONG : 300);
            intQty->setInt(i, here && target == INT_QTY ? static_cast<int>(bad) : null ? NULL_INT : 300);
            doubleQty->setDouble(i, here && target == DOUBLE_QTY ? bad : null ? NULL_DOUBLE : 300.0);
            priceLevels[i].assign(levelsOf(i), null ? NULL_DOUBLE : 9.5);
            qtyLevels[i].assign(levelsOf(i), null ? NULL_LONG : 100);
            if (here && target == PRICE_LEVELS) priceLevels[i].back() = bad;
            if (here && target == QTY_LEVELS) qtyLevels[i].back() = static_cast<long long>(bad);
        }
        return Util::createTable({"price", "priceLevels", "qty", "qtyLevels", "intQty", "doubleQty"},
                                 {price, arrayVector<double>(DT_DOUBLE, priceLevels), qty,
                                  arrayVector<long long>(DT_LONG, qtyLevels), intQty, doubleQty});
    };
    auto allGood = [&](const TableSP& t) { return quoteValuesAllGood(t, {PRICE, PRICE_LEVELS}, limit, {QTY, QTY_LEVELS, INT_QTY, DOUBLE_QTY}); };
    auto checksPass = [&](const TableSP& t) {
        return errorOf([&] {
                   checkQuotePriceColumns(t, -1, {PRICE, PRICE_LEVELS}, limit);
                   checkQuoteQuantityColumns(t, -1, {QTY, QTY_LEVELS, INT_QTY, DOUBLE_QTY});
               }) == "no error";
    };
    const TableSP good = make(PRICE, 10.5, -1);
    EXPECT_TRUE(allGood(good));
    EXPECT_TRUE(checksPass(good));
    struct Case {
        int column;
        double bad;
    };
    const Case cases[] = {{PRICE, -0.01}, {PRICE, limit}, {PRICE_LEVELS, -0.01}, {PRICE_LEVELS, limit * 2},
                          {QTY, -1}, {QTY_LEVELS, -7}, {INT_QTY, -1}, {DOUBLE_QTY, -0.5}};
    for (const Case& c : cases) {
        for (INDEX row : {0, 1, 1023, 1024, 2047, 2048, 2999}) {
            const TableSP t = make(c.column, c.bad, row);
            EXPECT_FALSE(allGood(t)) << c.column << " " << c.bad << " at " << row;
            EXPECT_FALSE(checksPass(t)) << c.column << " " << c.bad << " at " << row;
        }
    }
    // A column of a form the pass does not read sends the table to the checks; columns the checks
    // leave alone are left alone.
    const TableSP text = Util::createTable({"symbol"}, {Util::createVector(DT_STRING, rows, rows)});
    EXPECT_TRUE(quoteValuesAllGood(text, {0}, limit, {0}));
    EXPECT_TRUE(quoteValuesAllGood(good, {-1, 99}, limit, {-1}));
}

// A decimal yield column is held to the range as a double one is, in the same words.
TEST(QuoteChecks, YieldsOfEveryFloatingTypeAreChecked) {
    const double limit = 92000000000000.0;
    std::string doubleText;
    for (auto [type, scale] : {std::pair{DT_DOUBLE, 0}, std::pair{DT_DECIMAL64, 2}, std::pair{DT_DECIMAL128, 4}}) {
        VectorSP yields = Util::createVector(type, 3000, 3000, true, scale);
        VectorSP symbols = Util::createVector(DT_STRING, 3000, 3000);
        for (INDEX i = 0; i < 3000; ++i) {
            yields->setDouble(i, i == 1500 ? -1e14 : -2.5);
            symbols->setString(i, "B");
        }
        TableSP table = Util::createTable({"symbol", "bidYield"}, {symbols, yields});
        try {
            checkQuoteYieldColumns(table, 0, {1}, limit);
            ADD_FAILURE() << Util::getDataTypeString(type) << ": taken";
        } catch (const RuntimeException& e) {
            if (doubleText.empty()) doubleText = e.what();
            EXPECT_EQ(e.what(), doubleText) << Util::getDataTypeString(type);
        }
        yields->setDouble(1500, -2.5);
        EXPECT_NO_THROW(checkQuoteYieldColumns(table, 0, {1}, limit)) << Util::getDataTypeString(type);
    }
    EXPECT_EQ(doubleText, "[PLUGIN::MatchingEngineSimulator]: The quote column bidYield holds -100000000000000 at "
                          "row 1500 (B): a yield is empty or a "
                          "number above -92000000000000 and below 92000000000000.");
}

// An integer price column is held to the price's range as a double one is, in the same words, and
// the one pass over a table's values sends it to the checks whenever they would refuse it.
TEST(QuoteChecks, IntegerPricesAreCheckedAsDoubleOnes) {
    const double limit = 1e13;
    struct Case {
        long long value;
        bool refused;
    };
    const Case cases[] = {{-1, true}, {0, false}, {7, false}, {-100, true}};
    for (DATA_TYPE type : {DT_CHAR, DT_SHORT, DT_INT, DT_LONG}) {
        for (const Case& c : cases) {
            for (INDEX row : {0, 1023, 1024, 2999}) {
                VectorSP prices = columnWith<long long>(type, 5, c.value, row);
                if (row != 0) prices->setNull(0);
                double value = 0;
                EXPECT_EQ(firstNonPriceRow(prices, limit, value), c.refused ? row : -1)
                    << Util::getDataTypeString(type) << " " << c.value << " at " << row;
                if (c.refused) EXPECT_EQ(value, static_cast<double>(c.value));
                const TableSP table = Util::createTable({"price"}, {prices});
                EXPECT_EQ(quoteValuesAllGood(table, {0}, limit, {}), !c.refused) << Util::getDataTypeString(type);
            }
        }
    }
    // A LONG at the limit is no price either.
    double value = 0;
    VectorSP high = columnWith<long long>(DT_LONG, 5, 10000000000000LL, 1500);
    EXPECT_EQ(firstNonPriceRow(high, limit, value), 1500);
    EXPECT_FALSE(quoteValuesAllGood(Util::createTable({"price"}, {high}), {0}, limit, {}));
    VectorSP symbols = Util::createVector(DT_STRING, 3000, 3000);
    for (INDEX i = 0; i < 3000; ++i) symbols->setString(i, "S");
    EXPECT_EQ(errorOf([&] {
                  checkQuotePrices(columnWith<long long>(DT_INT, 5, -1, 3), "markPrice", limit, "", symbols);
              }),
              "The quote column markPrice holds -1 at row 3 (S): a price is empty or a number from 0 and below "
              "10000000000000.");
}
