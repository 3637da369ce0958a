// CFETS bond snapshot rows as the simulator's bond quote records.
#include <gtest/gtest.h>

#include "BacktestTestValues.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/engine/CfetsQuote.h"
#include "hcx/ArrayVector.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;
using hcx::MatchingEnginePlugin::XBondSnapshotExtraInfo;

namespace {

// One snapshot as a test writes it. The vectors of a side may differ in length on purpose, to
// provoke the parser's refusals. Yields and the settlement types of offers and trades are not
// given here; CfetsFixture fills them in.
struct CfetsRow {
    std::string symbolSource;
    std::vector<double> bidPrice;
    std::vector<double> bidQty;
    std::vector<double> bidSettlType;
    std::vector<double> offerPrice;
    std::vector<double> offerQty;
    std::vector<double> tradePrice = {};
    std::vector<double> tradeQty = {};
};

// Packs the rows into one flat data vector and an index of running end positions: {{1, 2}, {},
// {3}} becomes data 1, 2, 3 with ends 2, 2, 3.
ConstantSP arrays(DATA_TYPE element, const std::vector<std::vector<double>>& rows) {
    std::vector<int> ends;
    VectorSP data = Util::createVector(element, 0, 16);
    for (const auto& row : rows) {
        for (double v : row) {
            if (element == DT_DOUBLE) {
                data->appendDouble(&v, 1);
            } else if (element == DT_LONG) {
                // The null is mapped by hand to the LONG null, since a cast of the double null
                // could not be relied on to give it. The INT branch has no such mapping, so
                // settlement types must be real numbers.
                long long x = v == NULL_DOUBLE ? LLONG_MIN : static_cast<long long>(v);
                data->appendLong(&x, 1);
            } else {
                int x = static_cast<int>(v);
                data->appendInt(&x, 1);
            }
        }
        // Pushed for an empty row too; the repeated end position is what marks it as empty.
        ends.push_back(static_cast<int>(data->size()));
    }
    VectorSP index = Util::createVector(DT_INT, 0, static_cast<INDEX>(ends.size()));
    if (!ends.empty()) index->appendInt(ends.data(), static_cast<int>(ends.size()));
    return new FastArrayVector(index, data, true);
}

// Builds the snapshot table and its source once, then parses a row at a time. `quote` and
// `scratch` are reused by successive parses, so a test must check them before parsing the next
// row, and leftovers of an earlier row would show up.
struct CfetsFixture {
    BacktestConfig config;
    SnapshotMode mode;
    QuotationBuffer buffer;
    BondQuotationSource source;
    XBondSnapshotExtraInfo quote;
    CfetsVecBuffer scratch;

    explicit CfetsFixture(const std::vector<CfetsRow>& rows) {
        config.strategyGroup = Strategy::bond;
        config.dataType = 2;
        // Has to come before the table is built, because the column names are taken from the
        // buffer.
        setBondQuotationBuffer(2, buffer, CFETS, false);
        std::vector<std::vector<double>> bidPrice, bidQty, bidSettl, offerPrice, offerQty, offerSettl, tradePrice,
            tradeQty, tradeSettl, tradeYield, yields, offerYields;
        VectorSP symbol = Util::createVector(DT_STRING, 0, 4), symbolSource = Util::createVector(DT_STRING, 0, 4);
        VectorSP time = Util::createVector(DT_TIMESTAMP, 0, 4);
        long long t = 1672736400000LL;
        for (const CfetsRow& r : rows) {
            symbol->append(str("220010.IB"));
            symbolSource->append(str(r.symbolSource));
            // Each row is one millisecond later than the one before, so times rise strictly.
            time->append(new Timestamp(t++));
            bidPrice.push_back(r.bidPrice);
            bidQty.push_back(r.bidQty);
            bidSettl.push_back(r.bidSettlType);
            // Sized by the prices, so yields cannot be the cause of a length mismatch.
            yields.push_back(std::vector<double>(r.bidPrice.size(), 2.5));
            offerPrice.push_back(r.offerPrice);
            offerQty.push_back(r.offerQty);
            // Offers get their settlement types from the price count as well, so on that side only
            // the quantity can disagree.
            offerSettl.push_back(std::vector<double>(r.offerPrice.size(), 1));
            offerYields.push_back(std::vector<double>(r.offerPrice.size(), 2.4));
            tradePrice.push_back(r.tradePrice);
            tradeQty.push_back(r.tradeQty);
            tradeSettl.push_back(std::vector<double>(r.tradePrice.size(), 2));
            tradeYield.push_back(std::vector<double>(r.tradePrice.size(), 2.45));
        }
        // The columns are matched to buffer.names by position, so their order here is fixed.
        std::vector<ConstantSP> columns{symbol,
                                        symbolSource,
                                        time,
                                        arrays(DT_INT, bidSettl),
                                        arrays(DT_LONG, bidQty),
                                        arrays(DT_DOUBLE, bidPrice),
                                        arrays(DT_DOUBLE, yields),
                                        arrays(DT_INT, offerSettl),
                                        arrays(DT_LONG, offerQty),
                                        arrays(DT_DOUBLE, offerPrice),
                                        arrays(DT_DOUBLE, offerYields),
                                        arrays(DT_DOUBLE, tradePrice),
                                        arrays(DT_LONG, tradeQty),
                                        arrays(DT_INT, tradeSettl),
                                        arrays(DT_DOUBLE, tradeYield)};
        TableSP table = Util::createTable(buffer.names, columns);
        buffer.checkQuotationValid(table, false, true);
        source.setDataSource(config, mode, table, buffer);
    }
    // Gives "ok" or the error text. `kind` is written only when parsing succeeds; after a refusal
    // the caller's variable keeps its old value. The null first argument means no engine is
    // passed.
    std::string parse(int row, int* kind = nullptr) {
        return outcome([&] {
            const int k = parseCfetsSnapshotMatchingEngine(nullptr, source, quote, scratch, row);
            if (kind != nullptr) *kind = k;
        });
    }
};

}  // namespace

// Three rows, one for each accepted symbolSource, parsed in turn through one fixture. The returned
// kind follows the source: 1 for X_BOND, 2 for ESP and 3 for CFFEX_BOND.
TEST(CfetsQuote, LevelsAndTradesScaledWithNullsAsZero) {
    CfetsFixture f({{"X_BOND", {100.0, 99.99}, {1000, 2000}, {1, 2}, {100.01}, {3000}},
                    {"ESP", {100.5}, {NULL_DOUBLE}, {1}, {NULL_DOUBLE}, {500}, {100.123456, 100.2}, {10, 20}},
                    {"CFFEX_BOND", {}, {}, {}, {}, {}, {NULL_DOUBLE}, {5}}});
    int kind = 0;
    ASSERT_EQ(f.parse(0, &kind), "ok");
    EXPECT_EQ(kind, 1);
    // Prices become integers scaled by 100,000: 99.99 gives 9,999,000. Quantities are left
    // unscaled.
    EXPECT_EQ(f.quote.bid.price, (std::vector<long long>{10000000, 9999000}));
    EXPECT_EQ(f.quote.bid.qty, (std::vector<long long>{1000, 2000}));
    EXPECT_EQ(f.quote.bid.settlType, (std::vector<int>{1, 2}));
    EXPECT_EQ(f.quote.offer.price, std::vector<long long>{10001000});
    EXPECT_EQ(f.quote.trades.tradeCount, 0);
    EXPECT_TRUE(f.quote.bid.party.empty()) << "no parties without an engine that keeps them";

    ASSERT_EQ(f.parse(1, &kind), "ok");
    EXPECT_EQ(kind, 2);
    EXPECT_EQ(f.quote.bid.qty, std::vector<long long>{0}) << "a null quantity";
    EXPECT_TRUE(f.quote.offer.price.empty()) << "a null price is no level";
    ASSERT_EQ(f.quote.trades.tradeCount, 2);
    // Scaling rounds to the nearest integer: 100.123456 gives 10,012,345.6 and so 10,012,346,
    // where truncation would end in 345.
    EXPECT_EQ(f.quote.trades.tradePrice, (std::vector<long long>{10012346, 10020000}));
    EXPECT_EQ(f.quote.trades.tradeQty, (std::vector<long long>{10, 20}));
    EXPECT_EQ(f.quote.trades.tradeYield, (std::vector<double>{2.45, 2.45}));
    EXPECT_EQ(f.scratch.tradePrice, (std::vector<double>{100.123456, 100.2})) << "unscaled for the bond engine";

    ASSERT_EQ(f.parse(2, &kind), "ok");
    EXPECT_EQ(kind, 3);
    EXPECT_EQ(f.quote.trades.tradeCount, 0) << "a null first trade price: no trades";
    // The row before had a bid, so this also shows that a parse clears the levels left in the
    // reused quote.
    EXPECT_TRUE(f.quote.bid.price.empty());
}

// A level with a zero or null price is dropped together with its quantity and settlement type, so
// the remaining arrays stay aligned. A trade at zero keeps its place instead.
TEST(CfetsQuote, LevelsOfNoPriceAreLeftOutAndTradesAtZeroTradeWithNobody) {
    CfetsFixture f({{"X_BOND", {0, 99.9}, {1000, 2000}, {1, 2}, {0, 100.1, NULL_DOUBLE, 100.2}, {1, 2, 3, 4},
                     {0, 100.0}, {5, 6}}});
    ASSERT_EQ(f.parse(0), "ok");
    EXPECT_EQ(f.quote.bid.price, std::vector<long long>{9990000});
    EXPECT_EQ(f.quote.bid.qty, std::vector<long long>{2000});
    EXPECT_EQ(f.quote.bid.settlType, std::vector<int>{2});
    EXPECT_EQ(f.quote.offer.price, (std::vector<long long>{10010000, 10020000})) << "levels after one of no price stay";
    // Of the quantities 1, 2, 3 and 4, the first goes with the zero price and the third with the
    // null one.
    EXPECT_EQ(f.quote.offer.qty, (std::vector<long long>{2, 4}));
    ASSERT_EQ(f.quote.trades.tradeCount, 2);
    // The zero print is replaced by kNoBondLevel rather than removed, so the count stays 2 and the
    // second price keeps its index.
    EXPECT_EQ(f.quote.trades.tradePrice, (std::vector<long long>{MatchingEnginePlugin::kNoBondLevel, 10000000}));
    EXPECT_EQ(f.scratch.tradePrice, (std::vector<double>{0, 100.0})) << "the bond engine still reads the print as given";
}

TEST(CfetsQuote, RowsWhoseLevelsDisagreeAreRefused) {
    // The two sides of the limit: 1024 levels are accepted, 1025 refused.
    const std::vector<double> levels1024(1024, 100.0), levels1025(1025, 100.0);
    const struct {
        CfetsRow row;
        const char* expected;
    } cases[] = {
        {{"X_BOND", {100, 99.9, 99.8}, {1, 2}, {1, 1, 1}, {}, {}}, "the number of bidPrice and bidQty must be equal. "},
        {{"X_BOND", {100}, {1}, {1, 1}, {}, {}}, "the number of bidPrice and bidSettlType must be equal. "},
        {{"X_BOND", {}, {}, {}, {100}, {1, 2}}, "the number of askPrice and askQty must be equal. "},
        {{"X_BOND", levels1025, levels1025, levels1025, {}, {}},
         "the number of bidPrice, offerPrice, bidQty, offerQty must be less than 1025"},
        {{"X_BOND", levels1024, levels1024, levels1024, {}, {}}, "ok"},
        {{"SHFE", {100}, {1}, {1}, {}, {}}, "symbolSource must be X_BOND, ESP or CFFEX_BOND"},
    };
    for (const auto& c : cases) {
        // Built outside outcome(), so the refusal has to come from parsing the row; an exception
        // while the table is set up would fail the test.
        CfetsFixture f({c.row});
        EXPECT_EQ(f.parse(0), c.expected);
    }
}
