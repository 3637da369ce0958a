// The Shenzhen and Shanghai tick engines: record and user-order decoding in blocks, order ids,
// record code checks, previous closes, limits, snapshots through the factory.
#include <cmath>

#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"
#include "Stock/BookTestSupport.h"
#include "Stock/StockTickEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/simulator/SimulatorManager.h"
#include "hcx/VectorFactory.h"
#include "mes/QuoteChecks.h"
#include "mes/SimulatorPlugin.h"

namespace {

using namespace mestest;
using booktest::at;

struct TickRow {
    std::string symbol;
    long long time;
    int sourceType, orderType;
    double price;
    long long qty, buyNo, sellNo;
    int direction;
    long long seqNum;
};

struct OrderRow {
    std::string symbol;
    long long time;
    int orderType;
    double price;
    long long qty;
    int direction;
    long long orderId;
};

template <class Row, class Getter>
VectorSP column(const std::vector<Row>& rows, DATA_TYPE type, Getter get) {
    VectorSP v = Util::createVector(type, 0, static_cast<INDEX>(rows.size()));
    for (const Row& r : rows) {
        auto value = get(r);
        if constexpr (std::is_same_v<decltype(value), std::string>) {
            v->appendString(&value, 1);
        } else if constexpr (std::is_same_v<decltype(value), double>) {
            v->appendDouble(&value, 1);
        } else if constexpr (std::is_same_v<decltype(value), int>) {
            v->appendInt(&value, 1);
        } else {
            v->appendLong(&value, 1);
        }
    }
    return v;
}

TableSP ticks(const std::vector<TickRow>& rows) {
    std::vector<ConstantSP> cols{
        column(rows, DT_STRING, [](const TickRow& r) { return r.symbol; }),
        column(rows, DT_TIMESTAMP, [](const TickRow& r) { return r.time; }),
        column(rows, DT_INT, [](const TickRow& r) { return r.sourceType; }),
        column(rows, DT_INT, [](const TickRow& r) { return r.orderType; }),
        column(rows, DT_DOUBLE, [](const TickRow& r) { return r.price; }),
        column(rows, DT_LONG, [](const TickRow& r) { return r.qty; }),
        column(rows, DT_LONG, [](const TickRow& r) { return r.buyNo; }),
        column(rows, DT_LONG, [](const TickRow& r) { return r.sellNo; }),
        column(rows, DT_INT, [](const TickRow& r) { return r.direction; }),
        column(rows, DT_LONG, [](const TickRow& r) { return r.seqNum; })};
    return Util::createTable({"symbol", "timestamp", "sourceType", "orderType", "price", "qty", "buyNo", "sellNo",
                              "direction", "seqNum"},
                             cols);
}

TableSP orders(const std::vector<OrderRow>& rows) {
    std::vector<ConstantSP> cols{column(rows, DT_STRING, [](const OrderRow& r) { return r.symbol; }),
                                 column(rows, DT_TIMESTAMP, [](const OrderRow& r) { return r.time; }),
                                 column(rows, DT_INT, [](const OrderRow& r) { return r.orderType; }),
                                 column(rows, DT_DOUBLE, [](const OrderRow& r) { return r.price; }),
                                 column(rows, DT_LONG, [](const OrderRow& r) { return r.qty; }),
                                 column(rows, DT_INT, [](const OrderRow& r) { return r.direction; }),
                                 column(rows, DT_LONG, [](const OrderRow& r) { return r.orderId; })};
    return Util::createTable({"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"}, cols);
}

TickRow sellAt(const std::string& symbol, long long seq, double price, long long qty, long long time = at(9, 31, 0)) {
    return {symbol, time, 0, 2, price, qty, 0, seq, 2, seq};
}

// A row as the typed entry takes it.
HqTickOrderInfo recordOf(const TickRow& r) {
    HqTickOrderInfo record;
    record.timestamp = r.time;
    record.sourceType = r.sourceType;
    record.orderType = r.orderType;
    record.price = std::llround(r.price * 1000);
    record.qty = r.qty;
    record.buyNo = r.buyNo;
    record.sellNo = r.sellNo;
    record.isBuy = r.direction == 1;
    record.seqNum = r.seqNum;
    return record;
}

// Rows [from, to) through the typed entry in one block, symbols in the order they first appear.
void insertBlock(StockTickEngine& engine, const std::vector<TickRow>& rows, size_t from, size_t to) {
    std::vector<std::string> symbols;
    std::vector<int> symbolOf;
    std::vector<HqTickOrderInfo> records;
    for (size_t i = from; i < to; ++i) {
        auto known = std::find(symbols.begin(), symbols.end(), rows[i].symbol);
        if (known == symbols.end()) known = symbols.insert(symbols.end(), rows[i].symbol);
        symbolOf.push_back(static_cast<int>(known - symbols.begin()));
        records.push_back(recordOf(rows[i]));
    }
    engine.insertRecords(symbols, symbolOf.data(), records.data(), static_cast<int>(records.size()));
}

// Every cell of two tables (of their first `columns` columns), as text.
void expectSameRows(const TableSP& got, const TableSP& expected, int columns = -1) {
    ASSERT_EQ(got->size(), expected->size());
    ASSERT_EQ(got->columns(), expected->columns());
    for (int c = 0; c < (columns < 0 ? expected->columns() : columns); ++c) {
        for (INDEX r = 0; r < expected->size(); ++r) {
            ASSERT_EQ(got->getColumn(c)->get(r)->getString(), expected->getColumn(c)->get(r)->getString())
                << "column " << c << " row " << r;
        }
    }
}

class TickEngineTest : public ::testing::Test {
protected:
    ~TickEngineTest() override {
        for (const MatchEngineSP& engine : MatchingEngineSimulatorPlugin::getInstance()->listEngines()) {
            std::vector<ConstantSP> args{ConstantSP(engine.get())};
            MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(nullptr, args);
        }
    }
    StockTickEngine* make(const std::string& exchange, const std::string& name = "tick",
                          std::initializer_list<std::pair<const char*, double>> config = {}, bool snapshots = false,
                          const std::vector<DATA_TYPE>& detailColumns = {}, double snapshotInterval = 86400000) {
        ConstantSP settings = configDict(config);
        std::vector<ConstantSP> args = tickArgs(name, settings, orderDetails(detailColumns));
        args[1] = str(exchange);
        if (snapshots) {
            // Book snapshots on, with an interval no test reaches: the tests ask for them.
            static_cast<Dictionary*>(settings.get())->set("outputOrderBook", new Double(1));
            static_cast<Dictionary*>(settings.get())->set("outputInterval", new Double(snapshotInterval));
            std::vector<ConstantSP> columns;
            for (DATA_TYPE type : SNAPSHOT_OUTPUT_TYPES)
                columns.push_back(isArrayType(type) ? Util::createArrayVector(type, 0, 1, 0, 1, true, 0)
                                                    : Util::createVector(type, 0, 1));
            args.push_back(nothing());
            args.push_back(Util::createTable(SimulatorManager::SNAPSHOT_OUTPUT_NAMES, columns));
        }
        engine_ = createMatchEngine(nullptr, args);
        return dynamic_cast<StockTickEngine*>(engine_.get());
    }
    std::vector<long long> ids(const TableSP& rows) {
        ConstantSP result = engine()->insertMessage(rows, 2);
        std::vector<long long> out;
        for (INDEX i = 0; i < result->size(); ++i) out.push_back(result->getLong(i));
        return out;
    }
    StockTickEngine* engine() const { return dynamic_cast<StockTickEngine*>(engine_.get()); }
    TableSP details() const { return engine()->getArgument().outputTables.orderDetailsOutput; }
    // One column of the order-details rows (base columns: 1 symbol, 4 orderPrice, 6 tradeTime,
    // 7 tradePrice, 8 tradeQty, 9 orderStatus).
    template <class T>
    std::vector<T> detail(int column) const {
        std::vector<T> out;
        for (INDEX i = 0; i < details()->size(); ++i) {
            ConstantSP cell = details()->getColumn(column)->get(i);
            if constexpr (std::is_same_v<T, std::string>) out.push_back(cell->getString());
            else if constexpr (std::is_same_v<T, double>) out.push_back(cell->getDouble());
            else out.push_back(static_cast<T>(cell->getLong()));
        }
        return out;
    }
    ConstantSP engine_;
};

TEST_F(TickEngineTest, ExchangePicksTheEngine) {
    EXPECT_NE(make("XSHE"), nullptr);
    EXPECT_EQ(engine()->getEngineType(), "MATCHING_ENGINE_TICK");
    EXPECT_NE(make("XSHG", "tick2"), nullptr);
    EXPECT_EQ(engine()->getEngineType(), "MATCHING_ENGINE_TICK");
}

TEST_F(TickEngineTest, OrderIdsAcrossBlocksAndCancelsKeepTheirOwn) {
    make("XSHE");
    std::vector<OrderRow> rows;
    for (int i = 0; i < 2500; ++i) rows.push_back({"000001", at(9, 31, 0), 5, 10.0, 100, 1, 900 + i});
    rows.push_back({"000001", at(9, 31, 1), 6, 0.0, 0, 1, 77});
    std::vector<long long> got = ids(orders(rows));
    ASSERT_EQ(got.size(), 2501u);
    for (int i = 0; i < 2500; ++i) ASSERT_EQ(got[i], i + 1);
    EXPECT_EQ(got[2500], 77);
    EXPECT_EQ(ids(orders({{"000001", at(9, 31, 2), 5, 10.0, 100, 1, 5}})), std::vector<long long>{2501});
    EXPECT_EQ(ids(orders({})), std::vector<long long>{});
}

TEST_F(TickEngineTest, RecordsAcrossBlocksAllReachTheBook) {
    make("XSHE");
    std::vector<TickRow> rows;
    for (int i = 1; i <= 2500; ++i) rows.push_back(sellAt("000001", i, 10.0, 100));
    engine()->insertMessage(ticks(rows), 1);
    ids(orders({{"000001", at(9, 31, 0), 5, 10.0, 250000, 1, 1}}));
    ASSERT_EQ(details()->size(), 2);
    EXPECT_EQ(details()->getColumn(8)->getLong(1), 250000);
    EXPECT_EQ(details()->getColumn(9)->getInt(1), ORDER_FILLED);
}

TEST_F(TickEngineTest, ShenzhenNeedsThePreviousCloseOfThreeSymbolsOnly) {
    make("XSHE");
    EXPECT_EQ(ids(orders({{"000001", at(9, 31, 0), 5, 10.0, 100, 1, 1}})), std::vector<long long>{1});
    EXPECT_EQ(errorOf([&] { ids(orders({{"300001", at(9, 31, 0), 5, 10.0, 100, 1, 1}})); }),
              "Can't find the previous close price for 300001");
    EXPECT_EQ(errorOf([&] { engine()->insertMessage(ticks({sellAt("300001", 1, 10.0, 100)}), 1); }),
              "Can't find the previous close price for 300001");
    ConstantSP symbols = engine()->getAllSymbol();
    ASSERT_EQ(symbols->size(), 1);
    EXPECT_EQ(symbols->getString(0), "000001");
}

struct CodeCase {
    const char* name;
    const char* exchange;
    int sourceType, orderType;
    std::string error;  // empty: accepted
};

class TickRecordCodes : public TickEngineTest, public ::testing::WithParamInterface<CodeCase> {};

TEST_P(TickRecordCodes, AreCheckedBeforeAnyHandlerSeesTheRecord) {
    const CodeCase& c = GetParam();
    make(c.exchange);
    TickRow row = sellAt("600001", 1, 10.0, 100);
    row.sourceType = c.sourceType;
    row.orderType = c.orderType;
    std::string error = c.error.empty() ? "no error" : std::string(kQuotePrefix) + c.error + (c.error.back() == '!' ? "" : ".") + " At row 0 (600001).";
    EXPECT_EQ(errorOf([&] { engine()->insertMessage(ticks({row}), 1); }), error);
    EXPECT_EQ(engine()->getAllSymbol()->size(), c.error.empty() ? 1 : 0);
}

const std::string ORDER_TYPES = "orderType must be 1,3 for market order or 2 for limit order or 10 for cancel order!";
const std::string TRADE_TYPES = "orderType must be 0 for deal or 1 for cancel order!";
const std::string LIMIT_ONLY = "XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)";

INSTANTIATE_TEST_SUITE_P(
    Cases, TickRecordCodes,
    ::testing::Values(CodeCase{"SourceTypeTwo", "XSHE", 2, 2, "sourceType must be 0 for order or 1 for trade!"},
                      CodeCase{"TradeOfTypeTwo", "XSHE", 1, 2, TRADE_TYPES},
                      CodeCase{"TradeOfTypeMinusOne", "XSHE", 1, -1, TRADE_TYPES},
                      CodeCase{"OrderOfTypeZero", "XSHE", 0, 0, ORDER_TYPES},
                      CodeCase{"OrderOfTypeFour", "XSHE", 0, 4, ORDER_TYPES},
                      CodeCase{"OrderOfTypeEleven", "XSHE", 0, 11, ORDER_TYPES},
                      CodeCase{"OrderCancellation", "XSHE", 0, 10, ""},
                      CodeCase{"TradeCancellation", "XSHE", 1, 1, ""},
                      CodeCase{"ShenzhenMarketOrder", "XSHE", 0, 1, ""},
                      CodeCase{"ShanghaiMarketOrder", "XSHG", 0, 1, LIMIT_ONLY},
                      CodeCase{"ShanghaiOwnSideBest", "XSHG", 0, 3, LIMIT_ONLY},
                      CodeCase{"ShanghaiLimit", "XSHG", 0, 2, ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(TickEngineTest, LimitsZeroUpMeansNoneAndAnUpBelowTheDownIsRefused) {
    make("XSHE");
    engine()->insertMessage(ticks({sellAt("000001", 1, 10.0, 200)}), 1);
    engine()->setLimitDataWithSymbol("000001", 0, 5.0);
    // 4.99 is below the lower limit; 1000.00 is under no upper limit.
    ids(orders({{"000001", at(9, 31, 0), 5, 4.99, 100, 1, 1}, {"000001", at(9, 31, 0), 5, 1000.0, 100, 1, 2}}));
    EXPECT_EQ(errorOf([&] { engine()->setLimitDataWithSymbol("000001", 9.99, 10); }),
              "upLimitPrice must be not less than downLimitPrice");
    // The refused pair left the previous limits: 11.00 is still under no upper limit.
    ids(orders({{"000001", at(9, 31, 0), 5, 11.0, 100, 1, 3}}));
    std::vector<int> statuses;
    for (INDEX i = 0; i < details()->size(); ++i) statuses.push_back(details()->getColumn(9)->getInt(i));
    EXPECT_EQ(statuses, (std::vector<int>{4, -1, 4, 1, 4, 1}));
}

TEST_F(TickEngineTest, SnapshotTableNeedsBookOutput) {
    make("XSHE");
    EXPECT_EQ(errorOf([&] { engine()->getSnapshotTable({"000001"}, false); }),
              "The snapshot output table must be set up before getSnapshotTable. ");
}


TableSP asTable(const ConstantSP& value) { return TableSP(static_cast<Table*>(value.get())); }

// Best offer of a symbol as the engine's book snapshot shows it; 0 with no offer.
double bestOffer(StockTickEngine* engine, const std::string& symbol) {
    TableSP book = asTable(engine->getSnapshotTable({symbol}, false));
    ConstantSP offers = book->getColumn(8)->get(0);
    return offers->size() == 0 ? 0.0 : offers->getDouble(0);
}

struct PriceCase {
    const char* name;
    double given;
    double held;  // the price x 1000, rounded half away from zero, shown again
};

class TickPriceScaling : public TickEngineTest, public ::testing::WithParamInterface<PriceCase> {};

TEST_P(TickPriceScaling, RecordsHoldThePriceTimesAThousandRoundedAndOrdersBetweenThousandthsAreRefused) {
    const PriceCase& c = GetParam();
    make("XSHE", "tick", {}, true);
    // A fund's code: its grid of 0.001 is the engine's own, where an A-share's 0.01 would refuse
    // the order's price before its scaling could show.
    engine()->insertMessage(ticks({sellAt("159915", 1, c.given, 100)}), 1);
    EXPECT_DOUBLE_EQ(bestOffer(engine(), "159915"), c.held);
    // Rounded like a quote, a buy at 10.2345 filled at 10.235, beyond its own limit.
    if (c.given != c.held) {
        ids(orders({{"159915", at(9, 31, 0), 5, c.given, 100, 1, 1}}));
        EXPECT_EQ(detail<int>(9), (std::vector<int>{4, -1}));
    }
    ids(orders({{"159915", at(9, 31, 0), 5, c.held, 100, 1, 2}}));
    EXPECT_EQ(detail<int>(9).back(), 1);
    EXPECT_EQ(detail<double>(4).back(), c.held);
    EXPECT_EQ(detail<double>(7).back(), c.held);
}

INSTANTIATE_TEST_SUITE_P(Cases, TickPriceScaling,
                         ::testing::Values(PriceCase{"HalfAwayFromZero", 10.2345, 10.235},
                                           PriceCase{"BelowTheHalf", 10.2344, 10.234},
                                           PriceCase{"Exact", 9.99, 9.99}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(TickEngineTest, NullPricesAreNoPrice) {
    make("XSHE", "tick", {}, true);
    // An exchange cancellation carries no price.
    engine()->insertMessage(ticks({sellAt("000001", 1, 10.0, 100), {"000001", at(9, 31, 0), 1, 1, DBL_NMIN, 100, 0, 1, 2, 2}}), 1);
    EXPECT_EQ(bestOffer(engine(), "000001"), 0.0);
    // A user cancel without a price cancels; a user limit without a price is refused, its rows
    // showing the price empty (never 0, a price nobody gave).
    ids(orders({{"000001", at(9, 30, 59), 5, 9.0, 100, 1, 0}, {"000001", at(9, 31, 0), 6, DBL_NMIN, 0, 1, 1},
                {"000001", at(9, 31, 0), 5, DBL_NMIN, 100, 1, 0}}));
    std::vector<int> statuses = detail<int>(9);
    ASSERT_GE(statuses.size(), 4u);
    EXPECT_EQ(statuses, (std::vector<int>{4, 2, 4, -1}));
    EXPECT_EQ(detail<double>(4)[2], DBL_NMIN);
    EXPECT_EQ(detail<double>(4)[3], DBL_NMIN);
}

TEST_F(TickEngineTest, MutualTriggerStepsTheOtherSymbolsInSymbolOrder) {
    make("XSHE", "tick", {{"mutualTrigger", 1}, {"latency", 10}});
    // Handlers made in the order 000003, 000001; orders waiting in both.
    engine()->insertMessage(ticks({sellAt("000003", 1, 10.0, 100), sellAt("000001", 1, 10.0, 100)}), 1);
    ids(orders({{"000003", at(9, 31, 0), 5, 9.0, 100, 1, 0}, {"000001", at(9, 31, 0), 5, 9.0, 100, 1, 0}}));
    ASSERT_EQ(details()->size(), 0);
    // A record of a new symbol, after both orders took effect: its handler is made, and the other
    // two are moved on to its time in symbol order (acknowledged, not matched).
    engine()->insertMessage(ticks({sellAt("000002", 1, 10.0, 100, at(9, 31, 1))}), 1);
    EXPECT_EQ(detail<std::string>(1), (std::vector<std::string>{"000001", "000003"}));
    EXPECT_EQ(detail<int>(9), (std::vector<int>{4, 4}));
    EXPECT_EQ(detail<long long>(6), (std::vector<long long>{at(9, 31, 1), at(9, 31, 1)}));
    EXPECT_EQ(engine()->getExtraConfig().latestQuoteTime, at(9, 31, 1));
    // An older record does not move the engine's clock back.
    engine()->insertMessage(ticks({sellAt("000002", 2, 10.0, 100, at(9, 31, 0))}), 1);
    EXPECT_EQ(engine()->getExtraConfig().latestQuoteTime, at(9, 31, 1));
}

TEST_F(TickEngineTest, OpenOrdersOfEverySymbolComeInSymbolOrder) {
    make("XSHE");
    engine()->insertMessage(ticks({sellAt("000003", 1, 10.0, 100), sellAt("000002", 1, 10.0, 100),
                                   sellAt("000001", 1, 10.0, 100)}),
                            1);
    // 000002's order fills; the others rest.
    ids(orders({{"000003", at(9, 31, 0), 5, 9.5, 300, 1, 0}, {"000002", at(9, 31, 0), 5, 10.0, 100, 1, 0},
                {"000001", at(9, 31, 0), 5, 9.0, 200, 1, 0}}));
    TableSP all = asTable(engine()->getOpenOrders(""));
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->getColumn(2)->getString(0), "000001");
    EXPECT_EQ(all->getColumn(5)->getLong(0), 200);
    EXPECT_EQ(all->getColumn(2)->getString(1), "000003");
    EXPECT_EQ(all->getColumn(0)->getLong(1), 1);
    EXPECT_EQ(engine()->getOpenOrders("000003")->size(), 1);
    TableSP none = asTable(engine()->getOpenOrders("000009"));
    EXPECT_EQ(none->size(), 0);
    EXPECT_EQ(none->columns(), 8);
    make("XSHE", "tick2");
    EXPECT_EQ(engine()->getOpenOrders("")->size(), 0);
}

TEST_F(TickEngineTest, SnapshotTableOfListedOrAllSymbols) {
    make("XSHE", "tick", {}, true);
    engine()->insertMessage(ticks({sellAt("000002", 1, 10.0, 100), sellAt("000001", 1, 10.5, 300)}), 1);
    TableSP listed = asTable(engine()->getSnapshotTable({"000009", "000002", "000002"}, false));
    EXPECT_EQ(listed->columns(), 13);
    EXPECT_EQ(listed->getColumnName(8), "offerPrice");
    ASSERT_EQ(listed->size(), 2);
    EXPECT_EQ(listed->getColumn(0)->getString(1), "000002");
    EXPECT_EQ(listed->getColumn(9)->get(0)->getLong(0), 100);
    TableSP all = asTable(engine()->getSnapshotTable({}, true));
    ASSERT_EQ(all->size(), 2);
    EXPECT_EQ(all->getColumn(0)->getString(0), "000001");
    EXPECT_EQ(all->getColumn(8)->get(0)->getDouble(0), 10.5);
    EXPECT_EQ(engine()->getSnapshotTable({}, false)->size(), 0);
}

TEST_F(TickEngineTest, ReplayedRecordsWriteTheIntervalRowsOfAQuoteMessage) {
    // Two symbols, each record in a new one-second interval, a trade now and then so that the
    // interval totals move; more rows than one block of pending rows holds.
    std::vector<TickRow> rows;
    for (long long i = 0; i < 1300; ++i) {
        const std::string symbol = i % 2 == 0 ? "000001" : "000002";
        const long long time = at(9, 31, 0) + 1001 * i;
        if (i % 5 == 4) {
            rows.push_back({symbol, time, 1, 0, 10.0, 100, 0, i - 2, 1, i + 1});
        } else {
            rows.push_back({symbol, time, 0, 2, 10.0 + 0.01 * (i % 7), 300, 0, i + 1, 2, i + 1});
        }
    }
    StockTickEngine* byMessage = make("XSHE", "bymessage", {}, true, {}, 1000);
    ConstantSP kept = engine_;
    byMessage->insertMessage(ticks(rows), 1);
    const std::string books = asTable(byMessage->getSnapshotTable({}, true))->getString();
    const TableSP expected = byMessage->getArgument().outputTables.snapshotOutput;
    ASSERT_GT(expected->size(), 1024);
    // Record by record, and in blocks of the typed entry (one block smaller than the rows per
    // interval, one that passes many intervals and more than one block of pending rows).
    for (size_t block : {size_t(0), size_t(1), size_t(97), size_t(1300)}) {
        SCOPED_TRACE(block);
        StockTickEngine* replayed = make("XSHE", "replayed" + std::to_string(block), {}, true, {}, 1000);
        for (size_t from = 0; from < rows.size(); from += std::max<size_t>(block, 1)) {
            if (block == 0) {
                HqTickOrderInfo record = recordOf(rows[from]);
                replayed->insertMsg(rows[from].symbol, record);
            } else {
                insertBlock(*replayed, rows, from, std::min(rows.size(), from + block));
            }
        }
        // A snapshot request sees the books with the same running totals, after every pending row.
        EXPECT_EQ(asTable(replayed->getSnapshotTable({}, true))->getString(), books);
        expectSameRows(replayed->getArgument().outputTables.snapshotOutput, expected);
    }
}

TEST_F(TickEngineTest, BlocksOfRecordsFillUserOrdersAsRecordByRecord) {
    // Three symbols taking turns; user orders rest in two of them (one of them a Shenzhen market
    // order held while its trades come in), one waits for a later record; the rows in between
    // meet no user order in their own book.
    std::vector<TickRow> rows;
    const std::vector<std::string> names{"000001", "000002", "000003"};
    for (long long i = 0; i < 60; ++i) {
        const std::string& symbol = names[i % 3];
        const long long seq = i + 1;
        const long long time = at(9, 31, 0) + 100 * i;
        if (i % 6 == 5) {
            rows.push_back({symbol, time, 1, 0, 10.0, 100, seq, seq - 3, 1, seq});  // a trade of the sell before
        } else if (i == 31) {
            rows.push_back({symbol, time, 0, 1, 0.0, 300, seq, 0, 1, seq});  // an exchange market buy
        } else {
            rows.push_back({symbol, time, 0, 2, 10.0 + 0.01 * (i % 4), 200, 0, seq, 2, seq});
        }
    }
    const std::vector<OrderRow> users{{"000001", at(9, 31, 0) + 50, 5, 10.0, 300, 1, 1},
                                      {"000002", at(9, 31, 0) + 50, 5, 10.02, 100, 1, 2},
                                      {"000002", at(9, 31, 3) + 10, 5, 10.01, 200, 1, 3}};
    auto replay = [&](const std::string& name, size_t block) {
        StockTickEngine* e = make("XSHE", name, {{"latency", 5}}, true);
        // The first rows, then the orders, then the rest: by blocks or record by record.
        insertBlock(*e, rows, 0, 6);
        e->insertMessage(orders(users), 2);
        for (size_t from = 6; from < rows.size(); from += block) {
            if (block == 1) {
                HqTickOrderInfo record = recordOf(rows[from]);
                e->insertMsg(rows[from].symbol, record);
            } else {
                insertBlock(*e, rows, from, std::min(rows.size(), from + block));
            }
        }
        return e;
    };
    StockTickEngine* one = replay("one", 1);
    ConstantSP kept = engine_;
    const TableSP expected = one->getArgument().outputTables.orderDetailsOutput;
    ASSERT_GT(expected->size(), 4);
    const std::string books = asTable(one->getSnapshotTable({}, true))->getString();
    for (size_t block : {size_t(7), size_t(100)}) {
        SCOPED_TRACE(block);
        StockTickEngine* blocks = replay("blocks" + std::to_string(block), block);
        // The columns after the tenth time the matching by the wall clock.
        expectSameRows(blocks->getArgument().outputTables.orderDetailsOutput, expected, 10);
        EXPECT_EQ(asTable(blocks->getSnapshotTable({}, true))->getString(), books);
    }
}

TEST_F(TickEngineTest, AnExchangeMarketOrderHoldsBackUserOrdersWhateverTheEntry) {
    // The book sees the market order and its trade while no user order exists; a user order that
    // comes before the next order record (more trades of it may follow) waits, and acts then.
    const std::vector<TickRow> before{sellAt("000001", 1, 10.0, 100), sellAt("000001", 2, 10.1, 100),
                                      {"000001", at(9, 31, 1), 0, 1, 0.0, 50, 3, 0, 1, 3},
                                      {"000001", at(9, 31, 1), 1, 0, 10.0, 50, 3, 1, 1, 4}};
    const std::vector<TickRow> after{sellAt("000001", 5, 10.2, 100, at(9, 31, 3))};
    for (int entry : {0, 1, 2}) {
        SCOPED_TRACE(entry);
        make("XSHE", "held" + std::to_string(entry));
        auto insert = [&](const std::vector<TickRow>& rows) {
            if (entry == 0) {
                engine()->insertMessage(ticks(rows), 1);
            } else if (entry == 1) {
                for (const TickRow& r : rows) {
                    HqTickOrderInfo record = recordOf(r);
                    engine()->insertMsg(r.symbol, record);
                }
            } else {
                insertBlock(*engine(), rows, 0, rows.size());
            }
        };
        insert(before);
        ids(orders({{"000001", at(9, 31, 1), 5, 10.1, 100, 1, 1}}));
        EXPECT_EQ(details()->size(), 0);
        insert(after);
        EXPECT_GT(details()->size(), 0);
    }
}

TEST_F(TickEngineTest, ABlockStopsAtARecordWhoseBookCannotBeMade) {
    make("XSHE");
    const std::vector<TickRow> rows{sellAt("000001", 1, 10.0, 100), sellAt("000002", 1, 10.0, 200),
                                    sellAt("300001", 1, 10.0, 100), sellAt("000001", 2, 10.0, 300)};
    EXPECT_EQ(errorOf([&] { insertBlock(*engine(), rows, 0, rows.size()); }),
              "Can't find the previous close price for 300001");
    EXPECT_TRUE(engine()->holdsBookOf("000002"));
    EXPECT_FALSE(engine()->holdsBookOf("300001"));
    // The records before the refused one are in the books, the one after it is not.
    ids(orders({{"000001", at(9, 31, 0), 5, 10.0, 400, 1, 1}}));
    EXPECT_EQ(detail<long long>(8), (std::vector<long long>{0, 100}));
}

TEST_F(TickEngineTest, ResetCancelsOpenOrdersAndRestartsIdsAndNumbers) {
    make("XSHE", "tick", {{"latency", 10}, {"outputSeqNum", 1}}, false, {DT_LONG});
    engine()->insertMessage(ticks({sellAt("000001", 1, 10.0, 100)}), 1);
    // One order rests (it took effect before the next record), one still waits.
    ids(orders({{"000001", at(9, 31, 0), 5, 9.0, 100, 1, 0}}));
    engine()->insertMessage(ticks({sellAt("000001", 2, 10.0, 100, at(9, 31, 1))}), 1);
    EXPECT_EQ(ids(orders({{"000001", at(9, 31, 1), 5, 9.0, 200, 1, 0}})), std::vector<long long>{2});
    const INDEX before = details()->size();
    engine()->reset(true);
    std::vector<int> statuses = detail<int>(9);
    EXPECT_EQ(std::vector<int>(statuses.begin() + before, statuses.end()), (std::vector<int>{4, 2, 2}));
    std::vector<long long> seqNums = detail<long long>(11);
    // The reset's cancellations close the old run, numbered on from its rows; the next run starts at 1.
    const long long last = static_cast<long long>(before);
    EXPECT_EQ(std::vector<long long>(seqNums.begin() + before, seqNums.end()),
              (std::vector<long long>{last + 1, last + 2, last + 3}));
    EXPECT_EQ(engine()->getExtraConfig().seqNum, 1);
    EXPECT_EQ(engine()->getExtraConfig().latestQuoteTime, 0);
    EXPECT_EQ(ids(orders({{"000001", at(9, 31, 2), 5, 9.0, 100, 1, 0}})), std::vector<long long>{1});
    engine()->reset(false);
    EXPECT_EQ(engine()->getOpenOrders("")->size(), 0);
}

}  // namespace
