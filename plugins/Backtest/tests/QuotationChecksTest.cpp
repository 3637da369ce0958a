#include <gtest/gtest.h>

#include <cmath>

#include "BacktestTestValues.h"
#include "backtest/QuotationChecks.h"
#include "hcx/VectorFactory.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;

namespace {

constexpr long long MINUTE = 60000;
constexpr long long NINE_THIRTY = 19786LL * 86400000 + 9 * 3600000 + 30 * MINUTE;  // 2024.03.04T09:30

ConstantSP symbols(std::initializer_list<const char*> names) {
    VectorSP v = Util::createVector(DT_STRING, 0, static_cast<INDEX>(names.size()));
    for (const char* name : names) v->append(new String(name));
    return v;
}

ConstantSP times(std::initializer_list<long long> minutes) {
    ConstantSP v = Util::createVector(DT_TIMESTAMP, static_cast<INDEX>(minutes.size()));
    INDEX i = 0;
    for (long long m : minutes) v->setLong(i++, NINE_THIRTY + m * MINUTE);
    return v;
}

const char* const BACK = "[PLUGIN::BACKTEST] The times of quotation must be increasive for each symbol: ";

TEST(QuotationOrder, RowsOfOneSymbolGoForward) {
    struct Case {
        const char* name;
        ConstantSP symbols;
        ConstantSP times;
        bool sharedTimes;
        std::string expected;
    };
    const std::vector<Case> cases = {
        {"in order", symbols({"A", "A", "A"}), times({1, 2, 3}), false, "ok"},
        {"symbols interleaved, each in order", symbols({"A", "B", "A", "B"}), times({1, 1, 2, 0}), false,
         std::string(BACK) + "B at 2024.03.04T09:30:00.000 after 2024.03.04T09:31:00.000."},
        {"one symbol back within the day", symbols({"A", "A", "A"}), times({1, 4, 3}), false,
         std::string(BACK) + "A at 2024.03.04T09:33:00.000 after 2024.03.04T09:34:00.000."},
        {"another symbol may be earlier", symbols({"A", "B"}), times({4, 3}), false, "ok"},
        {"one time twice", symbols({"A", "A"}), times({2, 2}), false,
         std::string(BACK) + "A at 2024.03.04T09:32:00.000 after 2024.03.04T09:32:00.000."},
        {"one time twice, tick records", symbols({"A", "A"}), times({2, 2}), true, "ok"},
        {"back a day", symbols({"A", "A"}), times({1440, 1}), false,
         "[PLUGIN::BACKTEST] The dates of quotation must be increasive."},
        {"END last", symbols({"A", "END"}), times({1, 0}), false, "ok"},
        {"an END row per asset", symbols({"A", "END", "END"}), times({1, 0, 0}), false, "ok"},
        {"rows after END", symbols({"A", "END", "A", "END"}), times({1, 2, 3, 4}), false,
         "[PLUGIN::BACKTEST] The END row must be the last row of its table, but 1 row follows it."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QuotationOrder order(c.sharedTimes);
        EXPECT_EQ(outcome([&] { order.check(c.symbols, c.times); }), c.expected);
    }
}

TEST(QuotationOrder, ALaterTableContinuesFromTheLastTimes) {
    QuotationOrder order;
    EXPECT_EQ(outcome([&] { order.check(symbols({"A", "B"}), times({1, 5})); }), "ok");
    EXPECT_EQ(outcome([&] { order.check(symbols({"B", "A"}), times({6, 2})); }), "ok");
    EXPECT_EQ(outcome([&] { order.check(symbols({"A"}), times({1})); }),
              std::string(BACK) + "A at 2024.03.04T09:31:00.000 after 2024.03.04T09:32:00.000.");
}

TEST(QuotationOrder, BlocksOfManyRows) {
    // The check reads 1024-row blocks: a fault in the third block is found at its row.
    const INDEX n = 3000;
    VectorSP names = Util::createVector(DT_STRING, 0, n);
    ConstantSP stamps = Util::createVector(DT_TIMESTAMP, n);
    for (INDEX i = 0; i < n; ++i) {
        names->append(new String(i % 2 == 0 ? "A" : "B"));
        stamps->setLong(i, NINE_THIRTY + (i == 2500 ? 2000 : i) * 1000);
    }
    QuotationOrder order;
    EXPECT_EQ(outcome([&] { order.check(names, stamps); }),
              std::string(BACK) + "A at 2024.03.04T10:03:20.000 after 2024.03.04T10:11:38.000.");
}

TEST(QuotationPrices, PriceColumnsByName) {
    auto bars = [](double close, const char* name) {
        TableSP t = table({"symbol", "tradeTime", name, "signal"}, {DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_DOUBLE}, 2);
        t->getColumn(2)->setDouble(0, 10.0);
        t->getColumn(2)->setDouble(1, close);
        t->getColumn(3)->setDouble(0, -5.0);  // not a price: left alone
        t->getColumn(3)->setDouble(1, -5.0);
        return t;
    };
    struct Case {
        const char* name;
        TableSP table;
        std::string expected;
    };
    const std::string tail = ": a price is empty or a number not below 0.";
    const std::vector<Case> cases = {
        {"sound", bars(10.5, "close"), "ok"},
        {"tick price, not a tick table", bars(-1, "price"), "ok"},
        {"empty", bars(NULL_DOUBLE, "close"), "ok"},
        {"zero", bars(0, "lastPrice"), "ok"},
        {"negative", bars(-1, "close"), "[PLUGIN::BACKTEST] The quote column close holds -1 at row 1" + tail},
        // The engine keeps no infinite or NaN double: either is stored as empty, no price.
        {"infinite", bars(INFINITY, "high"), "ok"},
        {"NaN", bars(std::nan(""), "low"), "ok"},
        // Beyond the simulator's range a price is read as no price by the engines.
        {"very large", bars(1e300, "open"), "ok"},
        {"a column of another name", bars(-1, "signalPrice"), "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(outcome([&] { checkQuotationPrices(c.table, false); }), c.expected);
    }
    EXPECT_EQ(outcome([&] { checkQuotationPrices(bars(-1, "price"), true); }),
              "[PLUGIN::BACKTEST] The quote column price holds -1 at row 1" + tail);
}

}  // namespace
