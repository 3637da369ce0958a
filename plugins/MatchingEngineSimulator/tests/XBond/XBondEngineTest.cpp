// The bond quote engine as the simulator's entry points reach it: decoding of quote and user-order
// tables into records, channels, order ids, limit prices and the engine services.
#include <gtest/gtest.h>

#include <climits>
#include <initializer_list>
#include <string>
#include <vector>

#include "SimulatorTestSupport.h"
#include "XBond/XSHEXBondSnapshotEngine.h"
#include "hcx/AnyVector.h"
#include "hcx/ArrayVector.h"
#include "hcx/Scalar.h"

using namespace mestest;

namespace {

// These names are paired by position with the columns built in quotes(), so both lists must be
// changed together. They also serve as the keys of the name map handed to the engine.
const std::vector<std::string> kQuoteNames{"symbol",         "symbolSource",   "timestamp",    "bidMDEntryPx",
                                           "bidMDEntrySize", "bidSettlType",   "askMDEntryPx", "askMDEntrySize",
                                           "askSettlType",   "tradePrice",     "tradeQty",     "settlType"};

// One quote row, with parallel lists for bids, offers and trades. The defaults make {"A"} a
// complete row without levels or trades. The time comes last so that positional initialisers can
// leave it at 1000.
struct QuoteRow {
    std::string symbol;
    std::string source = "X_BOND";
    std::vector<double> bidPrices = {};
    std::vector<long long> bidQtys = {};
    std::vector<int> bidSettls = {};
    std::vector<double> askPrices = {};
    std::vector<long long> askQtys = {};
    std::vector<int> askSettls = {};
    std::vector<double> tradePrices = {};
    std::vector<long long> tradeQtys = {};
    std::vector<int> tradeSettls = {};
    long long time = 1000;
};

// Turns the rows into a table with one array per row in the level columns. List lengths are passed
// on unchecked, which lets a test hand the engine lists that do not match. With no rows it gives
// an empty table that still has its columns, used as the schema when an engine is created.
TableSP quotes(const std::vector<QuoteRow>& rows) {
    VectorSP symbol = Util::createVector(DT_STRING, 0, 4), source = Util::createVector(DT_STRING, 0, 4);
    VectorSP time = Util::createVector(DT_TIMESTAMP, 0, 4);
    // The array columns are created from the complete nested lists in one go, so the levels are
    // first gathered here, one inner list per row, also for a row without levels. Skipping an
    // empty row would shift later rows against their symbols.
    std::vector<std::vector<double>> bp, ap, tp;
    std::vector<std::vector<long long>> bq, aq, tq;
    std::vector<std::vector<int>> bs, as, ts;
    for (const QuoteRow& r : rows) {
        symbol->append(new String(r.symbol));
        source->append(new String(r.source));
        time->append(new Long(r.time));
        bp.push_back(r.bidPrices), bq.push_back(r.bidQtys), bs.push_back(r.bidSettls);
        ap.push_back(r.askPrices), aq.push_back(r.askQtys), as.push_back(r.askSettls);
        tp.push_back(r.tradePrices), tq.push_back(r.tradeQtys), ts.push_back(r.tradeSettls);
    }
    return Util::createTable(kQuoteNames, {symbol, source, time, arrayVector(DT_DOUBLE, bp), arrayVector(DT_LONG, bq),
                                           arrayVector(DT_INT, bs), arrayVector(DT_DOUBLE, ap), arrayVector(DT_LONG, aq),
                                           arrayVector(DT_INT, as), arrayVector(DT_DOUBLE, tp), arrayVector(DT_LONG, tq),
                                           arrayVector(DT_INT, ts)});
}

const std::vector<std::string> kOrderNames{"symbol",   "timestamp", "orderType", "direction", "orderId",  "settlType",
                                           "bidPrice", "bidQty",    "askPrice",  "askQty",    "channel"};

// One user order. A buy uses the bid fields, a sell the ask fields, a two-sided order both, and a
// cancellation only the id of its target. The default time of 500 lies before the default quote
// time of 1000, so a quote given first is already later than the orders.
struct OrderRow {
    int type;
    int direction;
    double bidPrice = 0;
    long long bidQty = 0;
    double askPrice = 0;
    long long askQty = 0;
    long long id = 0;
    std::string channel = "X_BOND";
    std::string symbol = "B";
    long long time = 500;
};

TableSP orders(const std::vector<OrderRow>& rows) {
    std::vector<VectorSP> c;
    // The types follow kOrderNames position by position, and the appends below use the same
    // positions; a new column has to be added in all three places.
    for (DATA_TYPE t : {DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_LONG, DT_INT, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_LONG,
                        DT_STRING})
        c.push_back(Util::createVector(t, 0, 4));
    for (const OrderRow& r : rows) {
        c[0]->append(new String(r.symbol));
        c[1]->append(new Long(r.time));
        c[2]->append(new Int(r.type));
        c[3]->append(new Int(r.direction));
        c[4]->append(new Long(r.id));
        // The settlement type is fixed at 0, so these orders can meet the levels in this file's
        // quotes that have type 0.
        c[5]->append(new Int(0));
        c[6]->append(new Double(r.bidPrice));
        c[7]->append(new Long(r.bidQty));
        c[8]->append(new Double(r.askPrice));
        c[9]->append(new Long(r.askQty));
        c[10]->append(new String(r.channel));
    }
    return Util::createTable(kOrderNames, std::vector<ConstantSP>(c.begin(), c.end()));
}

// The engine takes a dictionary of column names along with each input table. The test tables
// already carry the expected names, so each name is mapped to itself.
ConstantSP identityMap(const std::vector<std::string>& names) {
    ConstantSP dict = stringMap();
    for (const std::string& n : names) static_cast<Dictionary*>(dict.get())->set(n, new String(n));
    return dict;
}

VectorSP texts(const std::vector<std::string>& values) {
    VectorSP v = Util::createVector(DT_STRING, 0, static_cast<INDEX>(values.size()) + 1);
    for (const std::string& text : values) v->append(new String(text));
    return v;
}

// A quote table of the "CFFEX" exchange: the party columns hold one list of texts per row.
TableSP cffexQuotes(const std::vector<QuoteRow>& rows, const std::vector<std::vector<std::string>>& bidParties,
                    const std::vector<ConstantSP>& askParties) {
    // The ordinary columns come from quotes(), and the two party columns are added behind them.
    // Names and columns must be added in the same order, bidParty before askParty.
    TableSP base = quotes(rows);
    std::vector<ConstantSP> columns;
    std::vector<std::string> names = kQuoteNames;
    for (INDEX i = 0; i < base->columns(); ++i) columns.push_back(base->getColumn(i));
    // These columns hold a whole vector in each cell, hence the mixed-type vector. Bid parties are
    // always built as texts, but ask parties arrive as ready-made values, so that a test can pass
    // a vector of numbers and reach the type check.
    ObjectPtr<AnyVector> bid = new AnyVector(0, 4), ask = new AnyVector(0, 4);
    for (const auto& parties : bidParties) bid->append(ConstantSP(texts(parties).get()));
    for (const ConstantSP& parties : askParties) ask->append(parties);
    columns.push_back(ConstantSP(bid.get()));
    columns.push_back(ConstantSP(ask.get()));
    names.push_back("bidParty");
    names.push_back("askParty");
    return Util::createTable(names, columns);
}

class XBondEngineTest : public ::testing::Test {
protected:
    // Engines stay registered in the plugin's single instance beyond the test that made them.
    // Dropping them here keeps one test's engine from still being listed when the next test
    // creates one under the same default name "bond".
    ~XBondEngineTest() override {
        for (const MatchEngineSP& engine : MatchingEngineSimulatorPlugin::getInstance()->listEngines()) {
            std::vector<ConstantSP> args{ConstantSP(engine.get())};
            MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(nullptr, args);
        }
    }

    // Creates an engine of data type 3 for "XSHE". The input tables are empty and only give the
    // column layout. The one extra text column requested for the details holds the reject reason,
    // which goes with outputRejectDetails being on.
    XSHEXBondSnapshotEngine* make(const std::string& name = "bond") {
        ConstantSP config = configDict({{"dataType", 3}, {"outputYield", 0}, {"outputRejectDetails", 1}});
        std::vector<ConstantSP> args{str(name), str("XSHE"), config, quotes({}), identityMap(kQuoteNames), orders({}),
                                     identityMap(kOrderNames), orderDetails({DT_STRING})};
        return create(args);
    }
    // Exchange "CFFEX": party columns in the quotes and a party column in the rows.
    XSHEXBondSnapshotEngine* makeCffex() {
        // Sequence numbers are switched on here, and the details table gets a LONG column for them
        // behind the text column. The setting and the list of extra columns must agree: the tests
        // read the party in column 11 and the number in column 12.
        ConstantSP config = configDict({{"dataType", 3}, {"outputYield", 0}, {"outputSeqNum", 1}});
        std::vector<std::string> quoteKeys = kQuoteNames;
        quoteKeys.push_back("bidParty");
        quoteKeys.push_back("askParty");
        std::vector<ConstantSP> args{str("cffex"), str("CFFEX"), config, cffexQuotes({}, {}, {}), identityMap(quoteKeys),
                                     orders({}), identityMap(kOrderNames), orderDetails({DT_STRING, DT_LONG})};
        return create(args);
    }
    // The engine_ member keeps the engine alive while tests work with the plain pointer. The cast
    // gives null if another kind of engine was created. A further call replaces engine_, and
    // details() and statuses() then read the newer engine.
    XSHEXBondSnapshotEngine* create(std::vector<ConstantSP>& args) {
        engine_ = createMatchEngine(nullptr, args);
        return dynamic_cast<XSHEXBondSnapshotEngine*>(engine_.get());
    }
    // Sends the rows to the engine and returns the ids it answers with, one per row; a two-sided
    // order gives one id and a cancellation gives the id it names. Several tests call this only to
    // place orders and ignore the result.
    std::vector<long long> ids(XSHEXBondSnapshotEngine* engine, const TableSP& rows) {
        ConstantSP result = engine->handleUserOrder(rows, true);
        std::vector<long long> out;
        for (INDEX i = 0; i < result->size(); ++i) out.push_back(result->getLong(i));
        return out;
    }
    std::vector<std::string> symbols(XSHEXBondSnapshotEngine* engine) {
        ConstantSP all = engine->getAllSymbol();
        std::vector<std::string> out;
        for (INDEX i = 0; i < all->size(); ++i) out.push_back(all->getString(i));
        return out;
    }
    // Returns the table the engine itself writes to and not a copy, so a handle taken once shows
    // rows that are added later.
    TableSP details() const {
        return dynamic_cast<MatchEngine*>(engine_.get())->getArgument().outputTables.orderDetailsOutput;
    }
    std::vector<int> statuses() const {
        std::vector<int> out;
        TableSP t = details();
        for (INDEX i = 0; i < t->size(); ++i) out.push_back(t->getColumn(9)->getInt(i));
        return out;
    }

    ConstantSP engine_;
};

TEST_F(XBondEngineTest, IsTheQuoteEngineOfDataTypeThree) {
    XSHEXBondSnapshotEngine* engine = make();
    ASSERT_NE(engine, nullptr);
    EXPECT_EQ(engine->getEngineType(), "MATCHING_ENGINE_SNAP");
    EXPECT_EQ(errorOf([&] { engine->getSnapshotTable({}, true); }),
              "getSnapshot is only be supported in tick matching. ");
}

// Symbol B covers the conversion of levels and of missing values, symbol C the special rule for a
// trade list whose first price is missing.
TEST_F(XBondEngineTest, QuoteRowsDecodeIntoRecords) {
    XSHEXBondSnapshotEngine* engine = make();
    engine->handleQuote(quotes({{"B", "X_BOND", {99.999995, 99.5}, {100000, LLONG_MIN}, {0, 1}, {100.5}, {200000},
                                 {0}, {101.5, NULL_DOUBLE}, {300000, LLONG_MIN}, {0, 1}},
                                {"C", "ESP", {}, {}, {}, {}, {}, {}, {NULL_DOUBLE, 101.5}, {1, 2}, {0, 0}}}));
    auto b = engine->findHandler("B", SOURCE_X_BOND);
    ASSERT_TRUE(b);
    const XBondSnapshotExtraInfo& q = b->currentQuote();
    EXPECT_EQ(q.timestamp, 1000);
    // Prices are stored as whole numbers of 0.00001, rounded to the nearest. 99.999995 becomes
    // 9999999.5 and is rounded to 10000000, where cutting it off would give 9999999; 99.5 becomes
    // 9950000.
    EXPECT_EQ(q.bid.price, (std::vector<long long>{10000000, 9950000}));
    // A missing quantity becomes 0 while its level is kept. Removing it would shift prices,
    // quantities and settlement types against each other.
    EXPECT_EQ(q.bid.qty, (std::vector<long long>{100000, 0}));
    EXPECT_EQ(q.bid.settlType, (std::vector<int>{0, 1}));
    EXPECT_EQ(q.offer.price, (std::vector<long long>{10050000}));
    EXPECT_EQ(q.trades.tradeCount, 2);
    // A missing price after the first trade is stored as kNoBondLevel and still counted. Symbol C
    // below differs: there the first price is missing, and the whole list is dropped although the
    // second trade has a price of 101.5.
    EXPECT_EQ(q.trades.tradePrice, (std::vector<long long>{10150000, kNoBondLevel}));
    EXPECT_EQ(q.trades.tradeQty, (std::vector<long long>{300000, 0}));
    auto c = engine->findHandler("C", SOURCE_ESP);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->currentQuote().trades.tradeCount, 0) << "a first trade without a price means no trades";
    EXPECT_TRUE(c->currentQuote().trades.tradePrice.empty());
}

// Row 0 is always the valid symbol A and row 1 the one under test. If rows were handled as they
// are checked, A would already have a handler when B fails; the empty list of handled symbols
// shows that the whole table is checked beforehand.
TEST_F(XBondEngineTest, QuoteTableErrors) {
    struct Case {
        const char* name;
        std::vector<QuoteRow> rows;
        const char* error;
        std::vector<std::string> handled;  // symbols with a handler afterwards
    };
    // Prices, quantities and settlement types have equal lengths here, so 1025 levels can fail
    // only because of the limit, and 1024 is the largest accepted number.
    const std::vector<double> levels1025(1025, 100.0);
    const std::vector<long long> qtys1025(1025, 1);
    const std::vector<int> settls1025(1025, 0);
    const std::vector<double> levels1024(1024, 100.0);
    const std::vector<long long> qtys1024(1024, 1);
    const std::vector<int> settls1024(1024, 0);
    const Case cases[] = {
        {"trade counts are checked before any row", {{"A"}, {"B", "X_BOND", {}, {}, {}, {}, {}, {}, {1.0, 2.0}, {1}, {0, 0}}},
         "[PLUGIN::MatchingEngineSimulator]: the number of tradePrice and tradeQty must be equal. At row 1 (B) ", {}},
        {"trade settlement types", {{"A"}, {"B", "X_BOND", {}, {}, {}, {}, {}, {}, {1.0}, {1}, {}}},
         "[PLUGIN::MatchingEngineSimulator]: the number of tradePrice and tradeSettlType must be equal. At row 1 (B) ", {}},
        {"bid settlement types", {{"A"}, {"B", "X_BOND", {1.0, 2.0, 3.0}, {1, 1, 1}, {0, 0}}},
         "[PLUGIN::MatchingEngineSimulator]: the number of bidPrice and bidSettlType must be equal. At row 1 (B) ", {}},
        {"offer quantities", {{"A"}, {"B", "X_BOND", {}, {}, {}, {1.0}, {}, {0}}},
         "[PLUGIN::MatchingEngineSimulator]: the number of offerPrice and offerQty must be equal. At row 1 (B) ", {}},
        {"1025 levels", {{"A"}, {"B", "X_BOND", levels1025, qtys1025, settls1025}},
         "[PLUGIN::MatchingEngineSimulator]: the number of bidPrice, offerPrice, bidQty, offerQty must be less than "
         "1025. At row 1 (B) bidMDEntryPx holds 1025 levels.", {}},
        {"1024 levels", {{"A"}, {"B", "X_BOND", levels1024, qtys1024, settls1024}}, "no error", {"A", "B"}},
        {"an unknown channel", {{"A"}, {"B", "x_bond"}},
         "[PLUGIN::MatchingEngineSimulator]: symbolSource must be X_BOND, ESP or CFFEX_BOND. At row 1 (B) symbolSource is "
         "'x_bond'.", {}},
    };
    int n = 0;
    for (const Case& c : cases) {
        // A new engine per case, with its own name, so that the list of handled symbols starts
        // empty and no earlier case can add to it.
        XSHEXBondSnapshotEngine* engine = make("errors" + std::to_string(n++));
        // Each text begins with the expected one; every check runs before any row.
        const std::string error = errorOf([&] { engine->handleQuote(quotes(c.rows)); });
        // rfind with start position 0 can match only at the beginning, so this is a prefix test.
        // The success case uses the same path, with "no error" as the expected text.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.name << ": " << error;
        EXPECT_EQ(symbols(engine), c.handled) << c.name;
    }
}

// A handler belongs to a symbol and a channel together. Calls that take only a symbol cover its
// channels as one: the symbol is listed once, its open orders are joined, and stopping it removes
// both handlers.
TEST_F(XBondEngineTest, ChannelsKeepSeparateHandlers) {
    XSHEXBondSnapshotEngine* engine = make();
    engine->handleQuote(quotes({{"B", "X_BOND", {99.0}, {100000}, {0}, {101.0}, {100000}, {0}},
                                {"B", "ESP", {99.0}, {100000}, {0}, {101.0}, {100000}, {0}}}));
    EXPECT_EQ(symbols(engine), (std::vector<std::string>{"B"}));
    EXPECT_NE(engine->findHandler("B", SOURCE_X_BOND), engine->findHandler("B", SOURCE_ESP));
    // One resting order on each channel: the symbol's open orders list both.
    ids(engine, orders({{1, 1, 98.0, 100000}, {1, 2, 0, 0, 102.0, 100000, 0, "ESP"}}));
    ConstantSP open = engine->getOpenOrders("B");
    ASSERT_EQ(open->size(), 2);
    // Neither order can trade: the buy at 98.0 is below the offer of 101.0, and the sell at 102.0
    // is above the bid of 99.0. Column 6 is the direction, so the buy from X_BOND comes before the
    // sell from ESP.
    EXPECT_EQ(static_cast<Table*>(open.get())->getColumn(6)->getInt(0), 1);
    EXPECT_EQ(static_cast<Table*>(open.get())->getColumn(6)->getInt(1), 2);
    EXPECT_EQ(engine->getOpenOrders("")->size(), 2);
    engine->stopMatchEngine("B");
    EXPECT_TRUE(symbols(engine).empty());
    // Stopping a symbol that has no handler does nothing and must not throw.
    engine->stopMatchEngine("nothing");
}

TEST_F(XBondEngineTest, UserOrderRowsAndIds) {
    XSHEXBondSnapshotEngine* engine = make();
    engine->handleQuote(quotes({{"B", "X_BOND", {99.0}, {100000}, {0}, {101.0}, {100000}, {0}}}));
    // A one-sided order, a two-sided order (both legs under one id, buy first), a cancellation of 7.
    EXPECT_EQ(ids(engine, orders({{1, 1, 98.0, 100000}, {2, 1, 98.5, 100000, 101.5, 100000}, {6, 1, 0, 0, 0, 0, 7}})),
              (std::vector<long long>{1, 2, 7}));
    auto handler = engine->findHandler("B", SOURCE_X_BOND);
    // The two buys are order 1 at 98.0 and the buy leg of order 2 at 98.5; the only sell is the
    // other leg at 101.5. All stay inside the quote of 99.0 to 101.0 or behind it, so none of them
    // trades.
    ASSERT_EQ(handler->buyOrders().size(), 2u);
    ASSERT_EQ(handler->sellOrders().size(), 1u);
    EXPECT_EQ(handler->sellOrders().begin()->first.orderId, 2);
    // Three input rows give four output rows: one acknowledgement for order 1, one for each leg of
    // order 2, and the refusal (-2) of the cancellation, since no order 7 exists.
    EXPECT_EQ(statuses(), (std::vector<int>{4, 4, 4, -2}));

    struct Case {
        OrderRow row;
        const char* error;
    };
    const Case refused[] = {
        {{1, 1, 98.0, 100000, 0, 0, 0, "CFFEX"},
         "channel must be X_BOND, ESP, CFFEX_BOND. At row 1 (B) channel is 'CFFEX'."},
        {{2, 3, 98.0, 100000, 101.5, 100000},
         "order type must be 1 when direction is 3. At row 1 (B) orderType is 2."},
    };
    // Each refused table starts with a good order. The row count taken here, and the next id being
    // 3, show that this good row was not carried out either. The earlier cancellation, which
    // returned 7, did not move the id counter.
    const size_t rowsBefore = statuses().size();
    for (const Case& c : refused)
        EXPECT_EQ(errorOf([&] { engine->handleUserOrder(orders({{1, 1, 98.0, 100000}, c.row}), true); }), c.error);
    // Each table was refused before any of its rows ran: no row written, no id taken.
    EXPECT_EQ(statuses().size(), rowsBefore);
    EXPECT_EQ(ids(engine, orders({{1, 1, 98.0, 100000}})), (std::vector<long long>{3}));
    // Direction 3: type 1 is two-sided, type 6 a cancellation; direction 0 is a sell.
    EXPECT_EQ(ids(engine, orders({{1, 3, 98.0, 100000, 101.5, 100000}, {6, 3, 0, 0, 0, 0, 4}, {1, 0, 0, 0, 101.5, 100000}})),
              (std::vector<long long>{4, 4, 5}));
    // Order 5 has the same price of 101.5 and the same time of 500 as the earlier sell of order 2,
    // so the id decides and the newest order stands last.
    EXPECT_EQ(handler->sellOrders().rbegin()->first.orderId, 5);
    // After a reset, ids and sequence numbers start again.
    engine->reset(false);
    EXPECT_EQ(ids(engine, orders({{1, 1, 98.0, 100000}})), (std::vector<long long>{1}));
}

TEST_F(XBondEngineTest, LimitPricesReachEveryChannel) {
    XSHEXBondSnapshotEngine* engine = make();
    // An upper limit of 0 means that there is none, stored as LLONG_MAX so that comparisons need
    // no special case; the lower limit 99.5 becomes 9950000. The call also creates the handlers
    // for the four channels, before any quote or order has named the symbol.
    engine->setLimitDataWithSymbol("B", 0, 99.5);
    for (SourceTypeExtra channel : {SOURCE_NONE, SOURCE_X_BOND, SOURCE_ESP, SOURCE_CFFEX_BOND}) {
        auto handler = engine->findHandler("B", channel);
        ASSERT_TRUE(handler) << channel;
        EXPECT_EQ(handler->upLimitPrice, LLONG_MAX);
        EXPECT_EQ(handler->downLimitPrice, 9950000);
    }
    EXPECT_EQ(errorOf([&] { engine->setLimitDataWithSymbol("B", 100, 101); }),
              "upLimitPrice must be not less than downLimitPrice");
    // Nothing was stored: every channel keeps its limits.
    for (SourceTypeExtra channel : {SOURCE_NONE, SOURCE_X_BOND, SOURCE_ESP, SOURCE_CFFEX_BOND})
        EXPECT_EQ(engine->findHandler("B", channel)->upLimitPrice, LLONG_MAX);
    // Equal limits are allowed; only an upper limit below the lower one is refused. 100 is stored
    // as 10000000.
    engine->setLimitDataWithSymbol("B", 100, 100);
    EXPECT_EQ(engine->findHandler("B", SOURCE_ESP)->upLimitPrice, 10000000);
}

TEST_F(XBondEngineTest, CffexQuotesCarryPartiesIntoFillRows) {
    XSHEXBondSnapshotEngine* engine = makeCffex();
    ASSERT_NE(engine, nullptr);
    // One bid level and two offer levels, so a matching table needs one bid party and two ask
    // parties in this row.
    const QuoteRow row{"B", "CFFEX_BOND", {99.0}, {100}, {0}, {101.0, 101.5}, {100, 200}, {0, 0}};
    struct Case {
        const char* name;
        std::vector<std::vector<std::string>> bidParties;
        std::vector<ConstantSP> askParties;
        const char* error;
    };
    // Each case breaks one rule only: no bid party for one bid, one ask party for two offers, and
    // finally two numbers as ask parties, where the count is right and only the type can be
    // refused.
    const Case cases[] = {
        {"bid party count", {{}}, {texts({"s1", "s2"})}, "the number of bidPrice and bidParty must be equal. "},
        {"offer party count", {{"b1"}}, {texts({"s1"})}, "the number of offerPrice and askParty must be equal. "},
        {"parties that are not texts", {{"b1"}}, {longVector({1, 2})}, "bidParty and askParty must be string type"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(errorOf([&] { engine->handleQuote(cffexQuotes({row}, c.bidParties, c.askParties)); }), c.error)
            << c.name;
    engine->handleQuote(cffexQuotes({row}, {{"b1"}}, {texts({"s1", "s2"})}));
    // A CFFEX buy of 300 fills 100 from s1 and 200 from s2; rows are numbered engine-wide.
    ids(engine, orders({{1, 1, 101.5, 300, 0, 0, 0, "CFFEX_BOND"}}));
    TableSP rows = details();
    // The rows are the acknowledgement, 100 at 101.0 and 200 at 101.5. Each fill carries the party
    // of the offer level it took, which works only if parties stay aligned with their levels.
    ASSERT_EQ(rows->size(), 3);
    EXPECT_EQ(rows->getColumn(11)->getString(1), "s1");
    EXPECT_EQ(rows->getColumn(11)->getString(2), "s2");
    for (INDEX i = 0; i < 3; ++i) EXPECT_EQ(rows->getColumn(12)->getLong(i), i + 1);
    // The reset clears the quote and restarts the numbering but leaves the rows already written:
    // the table grows from three rows to five, and the new rows are again numbered 1 and 2.
    engine->reset(false);
    // A market order without a quote: an acknowledgement and a rejection, numbered from 1 again.
    ids(engine, orders({{3, 1, 0, 100, 0, 0, 0, "CFFEX_BOND"}}));
    ASSERT_EQ(rows->size(), 5);
    EXPECT_EQ(rows->getColumn(12)->getLong(3), 1);
    EXPECT_EQ(rows->getColumn(12)->getLong(4), 2);
}

}  // namespace
