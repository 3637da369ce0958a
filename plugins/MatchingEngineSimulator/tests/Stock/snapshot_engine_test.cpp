// The Shenzhen and Shanghai snapshot engines: decoding of snapshot rows with array columns of
// levels and trades, user-order decoding and ids, and the engine services, through the factory.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "SimulatorTestSupport.h"
#include "Stock/SnapshotTestSupport.h"
#include "Stock/StockSnapshotEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"
#include "mes/SimulatorPlugin.h"

namespace {

using namespace mestest;
using snaptest::at;

// The null of a DOUBLE cell. Written into a QuoteRow or OrderRow it reaches the table as an empty
// value, which the engine must tell apart from a price of 0.
constexpr double NO = NULL_DOUBLE;

// One quote row. The defaults are one level of 1000 on each side, 9.99 bid and 10.01 offered, so a
// case spells out only what differs. Cases fill it by position, so the order of the fields
// matters. The price and quantity vectors of a side are independent, which lets a case give them
// different lengths.
struct QuoteRow {
    std::string symbol;
    long long time;
    double last = 10.0;
    std::vector<double> bidPrices = {9.99};
    std::vector<long long> bidQtys = {1000};
    std::vector<double> offerPrices = {10.01};
    std::vector<long long> offerQtys = {1000};
    double up = NO, down = NO;
    std::vector<double> tradePrices = {};
    std::vector<long long> tradeQtys = {};
};

// The names must keep the order in which quotes() pushes its columns. The two trade columns come
// last, so the first eleven names alone describe a table without trades.
const std::vector<std::string> QUOTE_NAMES{"symbol",   "timestamp",  "lastPrice", "upLimitPrice", "downLimitPrice",
                                           "totalBidQty", "totalOfferQty", "bidPrice", "bidQty", "offerPrice",
                                           "offerQty", "tradePrice", "tradeQty"};

// Turns rows into the column table that insertMessage takes: scalars are appended to plain
// vectors, while levels and trades are gathered per row and become array columns at the end. Each
// vector starts at size 0 with room for one more than the rows, so an empty list still asks for a
// capacity above zero.
TableSP quotes(const std::vector<QuoteRow>& rows, bool withTrades = true) {
    const INDEX n = static_cast<INDEX>(rows.size());
    VectorSP symbol = Util::createVector(DT_STRING, 0, n + 1), time = Util::createVector(DT_TIMESTAMP, 0, n + 1);
    VectorSP last = Util::createVector(DT_DOUBLE, 0, n + 1), up = Util::createVector(DT_DOUBLE, 0, n + 1);
    VectorSP down = Util::createVector(DT_DOUBLE, 0, n + 1), totals = Util::createVector(DT_LONG, 0, n + 1);
    std::vector<std::vector<double>> bp, op, tp;
    std::vector<std::vector<long long>> bq, oq, tq;
    for (const QuoteRow& r : rows) {
        symbol->append(new String(r.symbol));
        time->append(new Long(r.time));
        last->appendDouble(&r.last, 1);
        up->appendDouble(&r.up, 1);
        down->appendDouble(&r.down, 1);
        totals->append(new Long(5000));
        bp.push_back(r.bidPrices);
        bq.push_back(r.bidQtys);
        op.push_back(r.offerPrices);
        oq.push_back(r.offerQtys);
        tp.push_back(r.tradePrices);
        tq.push_back(r.tradeQtys);
    }
    // The totals vector stands in the list twice, once for totalBidQty and once for totalOfferQty,
    // so both read 5000 in each row.
    std::vector<ConstantSP> columns{symbol, time, last, up, down, totals, totals, arrayVector(DT_DOUBLE, bp),
                                    arrayVector(DT_LONG, bq), arrayVector(DT_DOUBLE, op), arrayVector(DT_LONG, oq)};
    std::vector<std::string> names(QUOTE_NAMES.begin(), QUOTE_NAMES.begin() + 11);
    if (withTrades) {
        columns.push_back(arrayVector(DT_DOUBLE, tp));
        columns.push_back(arrayVector(DT_LONG, tq));
        names = QUOTE_NAMES;
    }
    return Util::createTable(names, columns);
}

// A table of no rows: it carries just the column names and types, which is what make() hands to
// the factory as the quote schema.
TableSP quoteDummy(bool withTrades) { return quotes({}, withTrades); }

// One user order. In the cases below order type 5 is a limit order and 6 a cancel, direction 1
// buys and 2 sells. The orderId names the order to cancel; on a new order it does not choose the
// id, as the 77 in OrderIdsAndCancelsAcrossMessages shows.
struct OrderRow {
    std::string symbol;
    long long time;
    int orderType;
    double price;
    long long qty;
    int direction;
    long long orderId = 0;
};

// The order table; `orderTypeType`, `directionType` and `priceType` set the storage of those columns.
TableSP orders(const std::vector<OrderRow>& rows, DATA_TYPE orderTypeType = DT_INT, DATA_TYPE directionType = DT_INT,
               DATA_TYPE priceType = DT_DOUBLE) {
    const INDEX n = static_cast<INDEX>(rows.size()) + 1;
    VectorSP symbol = Util::createVector(DT_STRING, 0, n), time = Util::createVector(DT_TIMESTAMP, 0, n);
    VectorSP type = Util::createVector(orderTypeType, 0, n), price = Util::createVector(priceType, 0, n);
    VectorSP qty = Util::createVector(DT_LONG, 0, n), direction = Util::createVector(directionType, 0, n);
    VectorSP id = Util::createVector(DT_LONG, 0, n);
    // Codes are appended as Long and prices as Double whatever the column's storage is; the vector
    // converts them to its own type. That is how the same rows can fill SHORT, CHAR, LONG or FLOAT
    // columns.
    for (const OrderRow& r : rows) {
        symbol->append(new String(r.symbol));
        time->append(new Long(r.time));
        type->append(new Long(r.orderType));
        price->append(new Double(r.price));
        qty->append(new Long(r.qty));
        direction->append(new Long(r.direction));
        id->append(new Long(r.orderId));
    }
    return Util::createTable({"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"},
                             {symbol, time, type, price, qty, direction, id});
}

// Columns of the order-details table that the cases read.
enum Detail { ORDER_ID = 0, TRADE_PRICE = 7, TRADE_QTY = 8, STATUS = 9 };

// Builds engines through the plugin's factory and reads back what they did: quoteOf() gives the
// record held for a symbol, ids() sends user orders, and details() and statuses() show the
// order-details output. Call make() first, since the other helpers dereference the current engine.
class SnapshotEngineTest : public ::testing::Test {
protected:
    // A test may call make() several times while engine_ keeps just the latest, so the engines to
    // drop are taken from the plugin's own list. One left behind would still be registered when
    // the next test reuses its name, as the numbering restarts with each fixture.
    ~SnapshotEngineTest() override {
        for (const MatchEngineSP& engine : MatchingEngineSimulatorPlugin::getInstance()->listEngines()) {
            std::vector<ConstantSP> args{ConstantSP(engine.get())};
            MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(nullptr, args);
        }
    }
    // Creates an engine under a fresh name and makes it the current one. The quote schema has to
    // fit the configuration: matchingMode 2 needs the trade columns, so they are included for that
    // value alone.
    StockSnapshotEngine* make(const std::string& exchange,
                              std::initializer_list<std::pair<const char*, double>> config = {}) {
        std::vector<std::pair<const char*, double>> entries{{"dataType", 1}};
        entries.insert(entries.end(), config.begin(), config.end());
        bool withTrades = false;
        ConstantSP dict = configDict({});
        // The entries are set in order, with dataType 1 first, so a dataType given by the caller
        // replaces it.
        for (const auto& [key, value] : entries) {
            static_cast<Dictionary*>(dict.get())->set(key, new Double(value));
            if (std::string(key) == "matchingMode" && value == 2) withTrades = true;
        }
        std::vector<ConstantSP> args{str("snap" + std::to_string(++count_)), str(exchange), dict,
                                     quoteDummy(withTrades), stringMap(), userOrderDummy(), stringMap(),
                                     orderDetails()};
        engine_ = createMatchEngine(nullptr, args);
        return engine();
    }
    // Null when the factory returned some other kind of engine. The pointer is a view of what
    // engine_ holds now, so fetch it again after another make().
    StockSnapshotEngine* engine() const { return dynamic_cast<StockSnapshotEngine*>(engine_.get()); }
    // Null means the symbol has no handler. An order or a limit setting also makes a handler, so a
    // result other than null does not prove that a quote came. The pointer leads into the
    // handler's own record rather than to a copy.
    const ExtraType::HqSnapshotInfo* quoteOf(const std::string& symbol) {
        auto it = engine()->handlers().find(symbol);
        return it == engine()->handlers().end() ? nullptr : &it->second->current();
    }
    // Sends the rows as message type 2, user orders, where quotes go as type 1. The result has one
    // id per row: a new number for an order, the named order's id for a cancel.
    std::vector<long long> ids(const TableSP& rows) {
        ConstantSP result = engine()->insertMessage(rows, 2);
        std::vector<long long> out;
        for (INDEX i = 0; i < result->size(); ++i) out.push_back(result->getLong(i));
        return out;
    }
    TableSP details() const { return engine()->getArgument().outputTables.orderDetailsOutput; }
    // The statuses in the order the rows were written. There is one row per event, not per order,
    // and rows pile up over messages until the table is cleared.
    std::vector<int> statuses() const {
        std::vector<int> out;
        for (INDEX i = 0; i < details()->size(); ++i) out.push_back(details()->getColumn(STATUS)->getInt(i));
        return out;
    }
    ConstantSP engine_;
    int count_ = 0;
};

// Both exchanges report the same engine type, so the type string cannot tell them apart; each must
// also take a quote and keep its timestamp.
TEST_F(SnapshotEngineTest, ExchangePicksTheEngine) {
    for (const char* exchange : {"XSHE", "XSHG"}) {
        SCOPED_TRACE(exchange);
        ASSERT_NE(make(exchange), nullptr);
        EXPECT_EQ(engine()->getEngineType(), "MATCHING_ENGINE_SNAP");
        engine()->insertMessage(quotes({{"600000", at(9, 30, 3)}}), 1);
        ASSERT_NE(quoteOf("600000"), nullptr);
        EXPECT_EQ(quoteOf("600000")->timestamp, at(9, 30, 3));
    }
}

// Prices are held as whole thousandths, so 9.99 becomes 9990, and a null last or limit price
// becomes 0. A side ends at its first null price: {9.99, NO, 9.97} keeps one level, although the
// third has a price.
TEST_F(SnapshotEngineTest, RowsBecomeRecordsOfTheirLevels) {
    struct Case {
        const char* name;
        QuoteRow row;
        int bidLevels, offerLevels;
        long long lastPrice, up, down;
    };
    // One level more than the record holds. Prices run from 10.00 down to 9.50 and quantities from
    // 100 to 150, so the level to be dropped is 9.50 with 150.
    std::vector<double> fiftyOne;
    std::vector<long long> fiftyOneQtys;
    for (int i = 0; i < 51; ++i) {
        fiftyOne.push_back(10.0 - i * 0.01);
        fiftyOneQtys.push_back(100 + i);
    }
    const long long t = at(9, 30, 3);
    const Case cases[] = {
        {"TwoLevelsEachSide", {"s", t, 10.0, {9.99, 9.98}, {100, 200}, {10.01, 10.02}, {300, 400}, 11.0, 9.0},
         2, 2, 10000, 11000, 9000},
        {"NullPriceEndsTheSide", {"s", t, 10.0, {9.99, NO, 9.97}, {100, 200, 300}, {10.01}, {300}}, 1, 1, 10000, 0, 0},
        {"NullFirstPriceEmptiesTheSide", {"s", t, 10.0, {9.99}, {100}, {NO, 10.02}, {1, 2}}, 1, 0, 10000, 0, 0},
        {"EmptyArrays", {"s", t, 10.0, {}, {}, {}, {}}, 0, 0, 10000, 0, 0},
        {"NullLastPriceIsNoPrice", {"s", t, NO}, 1, 1, 0, 0, 0},
        {"FiftyOneBidsKeepFifty", {"s", t, 10.0, fiftyOne, fiftyOneQtys}, 50, 1, 10000, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new engine for each case, so that "s" has no record left from the case before.
        make("XSHE");
        // A row of a quiet symbol first: a message may hold at most 50 levels a row on average.
        engine()->insertMessage(quotes({{"quiet", t}, c.row}), 1);
        const ExtraType::HqSnapshotInfo* q = quoteOf("s");
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q->bidLevels, c.bidLevels);
        EXPECT_EQ(q->offerLevels, c.offerLevels);
        EXPECT_EQ(q->lastPrice, c.lastPrice);
        EXPECT_EQ(q->upLimitPrice, c.up);
        EXPECT_EQ(q->downLimitPrice, c.down);
        EXPECT_EQ(q->totalBidQty, 5000);
        for (int i = 0; i < c.bidLevels; ++i) {
            EXPECT_EQ(q->bidPrice[i], std::llround(c.row.bidPrices[i] * 1000)) << i;
            EXPECT_EQ(q->bidQty[i], c.row.bidQtys[i]) << i;
        }
        // The record's fixed arrays end where the level count allows; nothing lies past them.
        EXPECT_LE(q->bidLevels, ExtraType::SNAPSHOT_LEVELS);
        EXPECT_TRUE(q->tradeList.tradePrices.empty()) << "no trades outside matching mode 2";
    }
}

TEST_F(SnapshotEngineTest, MoreLevelsThanTheMessageCanHoldAreRefused) {
    make("XSHE");
    std::vector<double> prices(1025, 9.99);
    std::vector<long long> qtys(1025, 100);
    EXPECT_EQ(errorOf([&] { engine()->insertMessage(quotes({{"s", at(9, 30, 3), 10.0, prices, qtys}}), 1); }),
              "[PLUGIN::MatchingEngineSimulator]: the number of bidPrice, offerPrice, bidQty, offerQty must be less "
              "than 1025. At row 0 (s) bidPrice holds 1025 levels.");
    // The refusal comes before the symbol gets a handler, so there is no half-filled record
    // either.
    EXPECT_EQ(quoteOf("s"), nullptr);
    // Up to 1,024 are taken; the record keeps the best 50.
    prices.resize(1024);
    qtys.resize(1024);
    EXPECT_EQ(errorOf([&] { engine()->insertMessage(quotes({{"s", at(9, 30, 3), 10.0, prices, qtys}}), 1); }), "no error");
    ASSERT_NE(quoteOf("s"), nullptr);
    EXPECT_EQ(quoteOf("s")->bidLevels, ExtraType::SNAPSHOT_LEVELS);
}

// The bad row stands between two good ones. If rows were run as they were checked, "a" would
// already have a record when "b" is refused; finding none shows that the whole message is checked
// first.
TEST_F(SnapshotEngineTest, AMismatchedRowRefusesTheMessageBeforeAnyRow) {
    struct Case {
        const char* name;
        QuoteRow bad;
        int mode;
        const char* text;
    } cases[] = {
        {"Bids", {"b", at(9, 30, 6), 10.0, {9.99, 9.98}, {100}}, 1,
         "[PLUGIN::MatchingEngineSimulator]: the size of bid price and bid qty must be equal. At row 1 (b) bidPrice "
         "holds 2 and bidQty 1."},
        {"Offers", {"b", at(9, 30, 6), 10.0, {9.99}, {100}, {10.01}, {}}, 1,
         "[PLUGIN::MatchingEngineSimulator]: the size of offer price and offer qty must be equal. At row 1 (b) "
         "offerPrice holds 1 and offerQty 0."},
        {"Trades", {"b", at(9, 30, 6), 10.0, {9.99}, {100}, {10.01}, {100}, NO, NO, {10.0}, {}}, 2,
         "[PLUGIN::MatchingEngineSimulator]: the size of trade price and trade qty must be equal. At row 1 (b) "
         "tradePrice holds 1 and tradeQty 0."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make("XSHG", {{"matchingMode", static_cast<double>(c.mode)}});
        QuoteRow good{"a", at(9, 30, 3)};
        good.tradePrices = {10.0};
        good.tradeQtys = {100};
        QuoteRow after{"c", at(9, 30, 9)};
        // The trade columns are sent for mode 2 alone, to match the schema the engine was made
        // with. In mode 1 the trades of the good row never reach the table.
        EXPECT_EQ(errorOf([&] { engine()->insertMessage(quotes({good, c.bad, after}, c.mode == 2), 1); }), c.text);
        EXPECT_EQ(quoteOf("a"), nullptr) << "no row runs before the refusal";
        EXPECT_EQ(quoteOf("b"), nullptr);
        EXPECT_EQ(quoteOf("c"), nullptr);
    }
}

TEST_F(SnapshotEngineTest, IntervalTradesAreReadInMatchingModeTwo) {
    make("XSHE", {{"matchingMode", 2}});
    QuoteRow row{"s", at(9, 30, 3)};
    row.tradePrices = {10.0, NO, 10.01};
    row.tradeQtys = {100, 200, 300};
    engine()->insertMessage(quotes({row}, true), 1);
    ASSERT_NE(quoteOf("s"), nullptr);
    // The trade without a price is left out.
    EXPECT_EQ(quoteOf("s")->tradeList.tradePrices, (std::vector<long long>{10000, 10010}));
    // The 200 goes together with its null price. Dropping the price alone would pair 10.01 with
    // 200.
    EXPECT_EQ(quoteOf("s")->tradeList.tradeQtys, (std::vector<long long>{100, 300}));
    // Without trade columns in the table, matching mode 2 cannot be created.
    std::vector<ConstantSP> args{str("snapNoTrades"), str("XSHE"), configDict({{"dataType", 1}, {"matchingMode", 2}}),
                                 quoteDummy(false), stringMap(), userOrderDummy(), stringMap(), orderDetails()};
    EXPECT_NE(errorOf([&] { createMatchEngine(nullptr, args); }), "no error");
}

// Ids count over the whole engine, not per symbol: the three new orders get 1, 2 and 3 across two
// symbols. The cancel answers with the 2 it names and uses up no number, so the next order gets 4.
// Order 3 writes no detail row yet, because 000002 has had no quote.
TEST_F(SnapshotEngineTest, OrderIdsAndCancelsAcrossMessages) {
    make("XSHE");
    engine()->insertMessage(quotes({{"000001", at(9, 30, 3)}}), 1);
    // A buy below the offers and a sell (direction 2) above the bids rest; the cancel names the sell.
    EXPECT_EQ(ids(orders({{"000001", at(9, 30, 2), 5, 9.0, 100, 1, 77},
                          {"000001", at(9, 30, 2), 5, 11.0, 100, 2},
                          {"000002", at(9, 30, 2), 5, 9.0, 100, 1},
                          {"000001", at(9, 30, 3), 6, 0.0, 0, 1, 2}})),
              (std::vector<long long>{1, 2, 3, 2}));
    EXPECT_EQ(statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_ACCEPTED, ORDER_CANCELLED}));
    EXPECT_EQ(details()->getColumn(ORDER_ID)->getLong(2), 2);
    EXPECT_EQ(ids(orders({{"000001", at(9, 30, 3), 5, 9.0, 100, 1}})), (std::vector<long long>{4}));
    EXPECT_EQ(ids(orders({})), (std::vector<long long>{}));
    ASSERT_NE(engine()->handlers().count("000002"), 0u) << "an order makes its symbol's handler";
    EXPECT_EQ(engine()->getAllSymbol()->size(), 2);
    // Orders 1 and 4 are open, as 2 was cancelled. Asking with an empty symbol adds the waiting
    // order 3.
    EXPECT_EQ(engine()->getOpenOrders("000001")->size(), 2);
    EXPECT_EQ(engine()->getOpenOrders("")->size(), 3) << "with the order waiting for its symbol's first quote";

    // Cleared so that the statuses below come from the reset alone. Orders 1 and 4 are cancelled
    // with one row each; order 3 had not been acknowledged, so it is accepted first and then
    // cancelled, which makes four rows.
    details()->clear();
    engine()->reset(true);
    EXPECT_EQ(statuses(), (std::vector<int>{ORDER_CANCELLED, ORDER_CANCELLED, ORDER_ACCEPTED, ORDER_CANCELLED}));
    EXPECT_EQ(ids(orders({{"000001", at(9, 31, 0), 5, 9.0, 100, 1}})), (std::vector<long long>{1}))
        << "reset restarts the ids";
}

TEST_F(SnapshotEngineTest, UserOrderCodesOfAnyIntegerWidthAreReadAsInt) {
    struct Case {
        const char* name;
        DATA_TYPE orderType, direction;
    } cases[] = {{"LongOrderType", DT_LONG, DT_INT}, {"LongDirection", DT_INT, DT_LONG},
                 {"ShortOrderType", DT_SHORT, DT_INT}, {"CharDirection", DT_INT, DT_CHAR}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        make("XSHE");
        EXPECT_EQ(ids(orders({{"000001", at(9, 30, 3), 5, 9.0, 100, 1}}, c.orderType, c.direction)),
                  (std::vector<long long>{1}));
    }
    // A LONG code an INT cannot hold (it would wrap to 1, a buy) refuses the table before any row runs.
    make("XSHE");
    TableSP wide = orders({{"000001", at(9, 30, 3), 5, 9.0, 100, 1}, {"000001", at(9, 30, 3), 5, 9.0, 100, 1}},
                          DT_INT, DT_LONG);
    // Column 5 is the direction. Row 0 stays valid, so the empty details and the unused id 1
    // checked below show that it did not run ahead of the refusal.
    wide->getColumn(5)->setLong(1, (1LL << 32) + 1);
    EXPECT_EQ(errorOf([&] { engine()->insertMessage(wide, 2); }),
              "[PLUGIN::MatchingEngineSimulator]: The user order column direction holds 4294967297 at row 1: a code "
              "is empty or a whole number from -2147483647 to 2147483647.");
    EXPECT_EQ(details()->size(), 0);
    EXPECT_EQ(ids(orders({{"000001", at(9, 30, 3), 5, 9.0, 100, 1}})), (std::vector<long long>{1}))
        << "no id was taken";
    // A FLOAT price is widened; a limit order without one is refused as it arrives.
    make("XSHE", {{"latency", 10}});
    TableSP floatPrices = orders({{"000001", at(9, 30, 3), 5, 9.5, 100, 1}, {"000001", at(9, 30, 3), 5, NO, 100, 1}},
                                 DT_INT, DT_INT, DT_FLOAT);
    // The order without a price still gets id 2, though it is rejected on arrival; just the first
    // is left waiting. Its 9.5 is exact in a FLOAT, so it is held as 9500.
    EXPECT_EQ(ids(floatPrices), (std::vector<long long>{1, 2}));
    auto& handler = *engine()->handlers().at("000001");
    ASSERT_EQ(handler.unhandledOrders.size(), 1u);
    EXPECT_EQ(handler.unhandledOrders.front().price, 9500);
    EXPECT_EQ(details()->getColumn(9)->getInt(details()->size() - 1), ORDER_REJECTED);
}

// The order for 500 up to 10.02 writes nothing until a quote comes. Then it takes the 300 offered
// at 10.01, which fills it in part, and the remaining 200 at 10.02, which completes it: one
// acknowledgement and two trade rows.
TEST_F(SnapshotEngineTest, WaitingOrdersMeetTheFirstQuoteOfTheirSymbol) {
    make("XSHE", {{"latency", 10}});
    QuoteRow book{"000001", at(9, 30, 3), 10.0, {9.99}, {1000}, {10.01, 10.02}, {300, 500}};
    ids(orders({{"000001", at(9, 30, 0), 5, 10.02, 500, 1}}));
    EXPECT_EQ(details()->size(), 0);
    engine()->insertMessage(quotes({book}), 1);
    EXPECT_EQ(statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_PARTIALLY_FILLED, ORDER_FILLED}));
    EXPECT_EQ(details()->getColumn(TRADE_QTY)->getLong(1), 300);
    EXPECT_EQ(details()->getColumn(TRADE_PRICE)->getDouble(2), 10.02);
}

// Order type 8 is not refused on entry; the latency holds it until the next quote of its symbol,
// where it is accepted and then rejected. It must also leave the queue, or later quotes would meet
// it again.
TEST_F(SnapshotEngineTest, AWaitingOrderOfAnUnknownKindStopsNoQuoteMessage) {
    make("XSHE", {{"latency", 10}});
    engine()->insertMessage(quotes({{"000001", at(9, 30, 0)}}), 1);
    ids(orders({{"000001", at(9, 30, 0), 8, 10.01, 100, 1}}));
    engine()->insertMessage(quotes({{"000001", at(9, 30, 3)}, {"000002", at(9, 30, 3)}}), 1);
    ASSERT_NE(quoteOf("000002"), nullptr) << "the row after the one that met the order is delivered";
    EXPECT_EQ(statuses(), (std::vector<int>{ORDER_ACCEPTED, ORDER_REJECTED}));
    EXPECT_TRUE(engine()->handlers().at("000001")->unhandledOrders.empty());
}

// The order is timed 9:30:01 and its own symbol gets no further quote, so only the clock shared
// between symbols can release it. At 9.0 it is below the 10.01 offer, hence an acknowledgement and
// no trade. The second row, timed 9:30:02, must not pull the clock back from 9:30:03.
TEST_F(SnapshotEngineTest, MutualTriggerStepsTheOtherSymbols) {
    make("XSHE", {{"latency", 10}, {"outputAcknowledgement", 1}});
    engine()->getExtraConfig().mutualTrigger = true;
    engine()->insertMessage(quotes({{"000001", at(9, 30, 0)}, {"000002", at(9, 30, 0)}}), 1);
    ids(orders({{"000001", at(9, 30, 1), 5, 9.0, 100, 1}}));
    EXPECT_EQ(details()->size(), 0);
    // A quote of another symbol brings the engine's clock past the order's time: it is acknowledged.
    engine()->insertMessage(quotes({{"000002", at(9, 30, 3)}, {"000002", at(9, 30, 2)}}), 1);
    EXPECT_EQ(statuses(), (std::vector<int>{ORDER_ACCEPTED}));
    EXPECT_EQ(engine()->getExtraConfig().latestQuoteTime, at(9, 30, 3)) << "never moves back";
    engine()->reset(false);
    EXPECT_EQ(engine()->getExtraConfig().latestQuoteTime, 0);
}

// The values sit where rounding by hand goes wrong. Adding 0.5 to 0.49999999999999994, the double
// just below one half, gives 1, while llround gives 0. From 4503599627370496, which is 2^52,
// doubles are at least 1 apart and have no halves. 9.2e15 times 1000 is 9.2e18, just inside the
// range of a 64-bit integer.
TEST(SnapshotPrices, RoundHalfAwayFromZeroAsTheLibraryDoes) {
    const double values[] = {0.0,    0.0005,  -0.0005, 0.0015,  2.5e-3,   9.995,     10.0049999, 0.49999999999999994e-3,
                             -9.995, 123.4565, 1e12,   4503599627370.4965, 4503599627370496.5e-3, 9.2e15, -9.2e15,
                             1e-310, 0.1 + 0.2};
    for (double v : values) EXPECT_EQ(MESUtil::toScaledPrice(v, 1000), std::llround(v * 1000)) << v;
    // The fixed seed repeats the same prices on each run, so a failure can be reproduced.
    std::mt19937_64 random(7);
    std::uniform_real_distribution<double> prices(-1e6, 1e6);
    for (int i = 0; i < 100000; ++i) {
        // Prices on a tick of a thousandth, with their binary noise, and arbitrary ones.
        const double tick = std::round(prices(random) * 1000) / 1000;
        const double any = prices(random);
        ASSERT_EQ(MESUtil::toScaledPrice(tick, 1000), std::llround(tick * 1000)) << tick;
        ASSERT_EQ(MESUtil::toScaledPrice(any, 1000), std::llround(any * 1000)) << any;
        ASSERT_EQ(MESUtil::toScaledPrice(any + 0.0005, 1000), std::llround((any + 0.0005) * 1000)) << any;
    }
}

// Setting limits makes the handler of a symbol that has had no quote. An upper limit of 0 means no
// limit and is stored as LLONG_MAX, while 5.0 is stored as 5000. Stopping a symbol removes it from
// the list, and stopping an unknown one does nothing; the handler reference is not for use after
// that.
TEST_F(SnapshotEngineTest, ServicesOfTheFrame) {
    make("XSHG");
    engine()->setLimitDataWithSymbol("600000", 0, 5.0);
    auto& handler = *engine()->handlers().at("600000");
    EXPECT_EQ(handler.upLimitPrice, LLONG_MAX);
    EXPECT_EQ(handler.downLimitPrice, 5000);
    EXPECT_EQ(errorOf([&] { engine()->setLimitDataWithSymbol("600000", 9.99, 10.0); }),
              "upLimitPrice must be not less than downLimitPrice");
    EXPECT_EQ(handler.downLimitPrice, 5000) << "a refused pair leaves the limits";
    EXPECT_EQ(engine()->getOpenOrders("")->size(), 0);
    engine()->stopMatchEngine("600000");
    engine()->stopMatchEngine("none");
    EXPECT_EQ(engine()->getAllSymbol()->size(), 0);
}

}  // namespace
