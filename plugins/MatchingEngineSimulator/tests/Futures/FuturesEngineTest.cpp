// The futures engines as the simulator's entry points reach them: decoding of quote, bar and
// user-order tables, order ids, limit prices and the engine services.
#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <type_traits>
#include <string>
#include <vector>

#include "Futures/FuturesSnapshotEngine.h"
#include "SimulatorTestSupport.h"
#include "hcx/ArrayVector.h"
#include "hcx/Scalar.h"

using namespace mestest;

namespace {

// Milliseconds since the epoch: 20,000 whole days plus twelve hours, 1,728,043,200,000. Quotes and
// orders both carry this stamp unless a test changes it, so an order is not later than the quote
// before it. Midday also lies outside the auction and no-cancel windows of the exchange kinds.
constexpr long long kNoon = 20'000LL * 86'400'000LL + 12LL * 3'600'000LL;

VectorSP strings(std::initializer_list<std::string> values) {
    VectorSP v = Util::createVector(DT_STRING, 0, static_cast<INDEX>(values.size()));
    for (const std::string& s : values) v->append(new String(s));
    return v;
}

// The element type is a parameter so that one helper fills both LONG and TIMESTAMP columns. An
// empty list skips the append, because data() of an empty vector may be null.
VectorSP longs(DATA_TYPE type, std::initializer_list<long long> values) {
    std::vector<long long> data(values);
    VectorSP v = Util::createVector(type, 0, static_cast<INDEX>(data.size()));
    if (!data.empty()) v->appendLong(data.data(), static_cast<int>(data.size()));
    return v;
}

VectorSP doubles(std::initializer_list<double> values) {
    std::vector<double> data(values);
    VectorSP v = Util::createVector(DT_DOUBLE, 0, static_cast<INDEX>(data.size()));
    if (!data.empty()) v->appendDouble(data.data(), static_cast<int>(data.size()));
    return v;
}

// The order must match the column list at the end of quotes(), which pairs names and vectors by
// position.
const std::vector<std::string> kQuoteNames{"symbol", "timestamp", "lastPrice", "upLimitPrice", "downLimitPrice",
                                           "totalBidQty", "totalOfferQty", "bidPrice", "bidQty", "offerPrice",
                                           "offerQty", "highPrice", "lowPrice"};

// One quotation. Price and quantity lists are kept apart, so a test can give them unequal lengths
// on purpose. Offers default to empty, a book with bids only.
struct QuoteRow {
    std::string symbol;
    double last;
    std::vector<double> bidPrices;
    std::vector<long long> bidQtys;
    std::vector<double> offerPrices = {};
    std::vector<long long> offerQtys = {};
};

// Builds a quote table with one table row per QuoteRow. With no rows it still has every column and
// type, which is how make() uses it as a schema. symbolType lets a test send the symbols as
// DT_SYMBOL instead of plain strings.
TableSP quotes(const std::vector<QuoteRow>& rows, DATA_TYPE symbolType = DT_STRING) {
    VectorSP symbol = Util::createVector(symbolType, 0, 4), time = Util::createVector(DT_TIMESTAMP, 0, 4);
    VectorSP last = Util::createVector(DT_DOUBLE, 0, 4), totals = Util::createVector(DT_LONG, 0, 4);
    std::vector<std::vector<double>> bp, op;
    std::vector<std::vector<long long>> bq, oq;
    for (const QuoteRow& r : rows) {
        symbol->append(new String(r.symbol));
        time->append(new Long(kNoon));
        last->append(new Double(r.last));
        totals->append(new Long(100));
        bp.push_back(r.bidPrices);
        bq.push_back(r.bidQtys);
        op.push_back(r.offerPrices);
        oq.push_back(r.offerQtys);
    }
    // One all-null vector serves as both limit prices, the high and the low. A quote from here
    // therefore brings no price limit of its own. Give a column its own vector before writing to
    // it, since the four share this one.
    VectorSP nulls = Util::createVector(DT_DOUBLE, static_cast<INDEX>(rows.size()));
    for (INDEX i = 0; i < nulls->size(); ++i) nulls->setDouble(i, NULL_DOUBLE);
    return Util::createTable(kQuoteNames, {symbol, time, last, nulls, nulls, totals, totals,
                                           arrayVector(DT_DOUBLE, bp), arrayVector(DT_LONG, bq),
                                           arrayVector(DT_DOUBLE, op), arrayVector(DT_LONG, oq), nulls, nulls});
}

// One user order. Type 5 is a limit order, 0 a market order and 6 a cancel; direction 1 buys and 2
// sells. The id matters for a cancel, where it names the target order, and stays 0 for the others.
struct OrderRow {
    std::string symbol;
    int type;
    double price;
    long long qty;
    int direction;
    long long id = 0;
};

// Builds an order table. The column set has to fit the engine: data type 6 takes the trailing
// timeInForce column, while 7 and 8 take tables without it, so those tests pass false both for the
// schema and for the orders they send.
TableSP orders(const std::vector<OrderRow>& rows, bool withFillCondition = true) {
    VectorSP symbol = Util::createVector(DT_STRING, 0, 4), time = Util::createVector(DT_TIMESTAMP, 0, 4);
    VectorSP type = Util::createVector(DT_INT, 0, 4), price = Util::createVector(DT_DOUBLE, 0, 4);
    VectorSP qty = Util::createVector(DT_LONG, 0, 4), direction = Util::createVector(DT_INT, 0, 4);
    VectorSP id = Util::createVector(DT_LONG, 0, 4), fill = Util::createVector(DT_INT, 0, 4);
    for (const OrderRow& r : rows) {
        symbol->append(new String(r.symbol));
        time->append(new Long(kNoon));
        type->append(new Int(r.type));
        price->append(new Double(r.price));
        qty->append(new Long(r.qty));
        direction->append(new Int(r.direction));
        id->append(new Long(r.id));
        fill->append(new Int(0));
    }
    std::vector<std::string> names{"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"};
    std::vector<ConstantSP> cols{symbol, time, type, price, qty, direction, id};
    if (withFillCondition) {
        names.push_back("timeInForce");
        cols.push_back(fill);
    }
    return Util::createTable(names, cols);
}

// A bar table without rows. It gives the engine its column names and types, and the order must
// stay in step with the bar that the data type 8 test builds by hand.
TableSP barDummy() {
    return table({"symbol", "tradeTime", "open", "low", "high", "close", "volume", "amount", "upLimitPrice", "downLimitPrice"},
                 {DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE});
}

// Holds the engine of the running test. make() creates it and stores the owning handle in engine_,
// and the helpers below read its output through that handle, so they report on the engine made
// last.
class FuturesEngineTest : public ::testing::Test {
protected:
    // The plugin instance is a singleton that outlives a test. Dropping whatever it still lists
    // keeps engines from leaking into the next test, where make() uses the same default name
    // again.
    ~FuturesEngineTest() override {
        for (const MatchEngineSP& engine : MatchingEngineSimulatorPlugin::getInstance()->listEngines()) {
            std::vector<ConstantSP> args{ConstantSP(engine.get())};
            MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(nullptr, args);
        }
    }

    // A futures engine of data type 6, 7 or 8 with the base order-details columns (and the
    // queue-position columns when asked for).
    MatchEngine* make(int dataType, const std::string& exchange, const std::string& name = "futures",
                      bool queuePosition = false) {
        // Data type 6 is fed with quotes, the other two with bars. The returned pointer is
        // borrowed from engine_, so it must not be used after a further make() has replaced that
        // handle unless something else still holds the engine.
        TableSP quoteDummy = dataType == 6 ? quotes({}) : barDummy();
        ConstantSP config = queuePosition ? configDict({{"dataType", dataType}, {"outputQueuePosition", 1}})
                                          : configDict({{"dataType", dataType}});
        std::vector<ConstantSP> args{str(name),  str(exchange), config,
                                     quoteDummy, stringMap(),   orders({}, dataType == 6),
                                     stringMap(), orderDetails(queuePosition ? QUEUE_POSITION_TYPES : std::vector<DATA_TYPE>{})};
        engine_ = createMatchEngine(nullptr, args);
        return dynamic_cast<MatchEngine*>(engine_.get());
    }
    // Sends an order table as message kind 2 and returns the ids, one per row in row order. Many
    // tests call it only to get the orders in and ignore the result.
    std::vector<long long> ids(MatchEngine* engine, const TableSP& rows) {
        ConstantSP result = engine->insertMessage(rows, 2);
        std::vector<long long> out;
        for (INDEX i = 0; i < result->size(); ++i) out.push_back(result->getLong(i));
        return out;
    }
    // Returns the exception text, or "no error" when nothing was thrown. A missing refusal then
    // shows up as a plain text mismatch in EXPECT_EQ.
    static std::string errorOf(const std::function<void()>& f) {
        try {
            f();
        } catch (const std::exception& e) {
            return e.what();
        }
        return "no error";
    }
    // This is the engine's own output table, not a snapshot: rows written by later orders appear
    // in a handle taken earlier.
    TableSP details() const { return dynamic_cast<MatchEngine*>(engine_.get())->getArgument().outputTables.orderDetailsOutput; }
    // Reads column 9 of every detail row, oldest first. In these tests an accepted order writes 4,
    // a full fill 1 and a refusal -1, so one order can leave several entries.
    std::vector<int> statuses() const {
        std::vector<int> out;
        TableSP t = details();
        for (INDEX i = 0; i < t->size(); ++i) out.push_back(t->getColumn(9)->getInt(i));
        return out;
    }

    ConstantSP engine_;
};

// The scale follows the exchange: 0.25 x 1000 and 0.0025 x 100000 both give 250. A half rounds
// away from zero, so 0.0005 x 1000 = 0.5 becomes 1 and its negative -1. A null price becomes 0.
TEST_F(FuturesEngineTest, PricesScalePerExchange) {
    struct Case {
        const char* exchange;
        double price;
        long long scaled;
    };
    const Case cases[] = {
        {"equity", 0.25, 250},       {"universal", 0.0025, 250}, {"equity", 0.0005, 1},
        {"equity", -0.0005, -1},     {"commodity", 0.5, 500},    {"commodity", 0.25, 250},
        {"commodity", 0.75, 750},    {"commodity", NULL_DOUBLE, 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        // Engines stay registered until the fixture is destroyed, so each case needs a name of its
        // own.
        auto* engine = dynamic_cast<FuturesEngineBase*>(make(6, c.exchange, "scale" + std::to_string(n++)));
        ASSERT_NE(engine, nullptr);
        EXPECT_EQ(engine->scaled(c.price), c.scaled) << c.exchange << " " << c.price;
    }
}

TEST_F(FuturesEngineTest, AFinerScaleKeepsTheExchangeRulesAndTheFourthDecimal) {
    auto* engine = dynamic_cast<FuturesEngineBase*>(make(6, "commodity"));
    ASSERT_NE(engine, nullptr);
    EXPECT_FALSE(engine->useRecordPriceScale(0.5));
    ASSERT_TRUE(engine->useRecordPriceScale(100000));
    EXPECT_EQ(engine->recordPriceScale(), 100000);
    EXPECT_EQ(engine->exchangeKind(), Futures::ExchangeKind::Commodity);
    EXPECT_EQ(engine->scaled(0.1001), 10010);
    // The first quote creates the handler for "m", and from here the scale can no longer change.
    // The buy of 2 at 0.1001 meets 5 on offer at that price and fills completely.
    engine->handleQuote(quotes({{"m", 0.1, {0.0999}, {5}, {0.1001}, {5}}}));
    ids(engine, orders({{"m", 5, 0.1001, 2, 1}}));
    TableSP rows = details();
    ASSERT_GT(rows->size(), 0);
    EXPECT_EQ(statuses().back(), 1);
    EXPECT_DOUBLE_EQ(rows->getColumn(7)->getDouble(rows->size() - 1), 0.1001);
    // Handlers made at one scale would read orders of another: the scale is fixed from then on.
    EXPECT_FALSE(engine->useRecordPriceScale(1000));
    EXPECT_EQ(engine->scaled(0.1001), 10010);
}

// Ids count up from 1 across the engine. The buys at 0.9 lie below the offer of 1.01, so they rest
// and can be counted as open orders.
TEST_F(FuturesEngineTest, OrderIdsRestartAfterResetAndCancelsNameTheirTarget) {
    MatchEngine* engine = make(6, "universal");
    engine->handleQuote(quotes({{"IF", 1.0, {0.99}, {5}, {1.01}, {5}}}));
    EXPECT_EQ(ids(engine, orders({{"IF", 5, 0.9, 1, 1}, {"IF", 5, 0.9, 1, 1}})), (std::vector<long long>{1, 2}));
    engine->reset(false);
    EXPECT_EQ(engine->getAllSymbol()->size(), 1);   // handlers stay, emptied
    EXPECT_EQ(engine->getOpenOrders("IF")->size(), 0);
    engine->handleQuote(quotes({{"IF", 1.0, {0.99}, {5}, {1.01}, {5}}}));
    // After the reset numbering starts at 1 again. The third row is a cancel and returns the id it
    // names, 1, without using up a new one, which is why the next order gets 3.
    EXPECT_EQ(ids(engine, orders({{"IF", 5, 0.9, 1, 1}, {"IF", 5, 0.9, 1, 1}, {"IF", 6, 0.0, 0, 1, 1}})),
              (std::vector<long long>{1, 2, 1}));
    // A row the handler rejects (quantity 0) still takes an id.
    EXPECT_EQ(ids(engine, orders({{"IF", 5, 0.9, 0, 1}})), (std::vector<long long>{3}));
    EXPECT_EQ(statuses().back(), -1);
    // Without returned ids the orders still go in.
    EXPECT_TRUE(engine->handleUserOrder(orders({{"IF", 5, 0.9, 1, 1}}), false)->isNothing());
    EXPECT_EQ(engine->getOpenOrders("IF")->size(), 3);
    // A row of an unknown order type is refused with a row of its own; the rows after it go in.
    EXPECT_EQ(ids(engine, orders({{"IF", 3, 0.9, 1, 1}, {"IF", 5, 0.9, 1, 1}})), (std::vector<long long>{5, 6}));
    EXPECT_EQ(engine->getOpenOrders("IF")->size(), 4);
}

// Level counts are checked over the whole table first. Row 0 is valid here, yet its symbol "a"
// must not be registered when row 1 fails, or the table would be half applied. Row numbers in the
// message count from 0.
TEST_F(FuturesEngineTest, AQuoteRowOfUnequalLevelsRefusesTheTableBeforeAnyRow) {
    MatchEngine* engine = make(6, "universal");
    EXPECT_EQ(errorOf([&] {
                  engine->handleQuote(quotes({{"a", 1.0, {0.99}, {5}}, {"b", 1.0, {0.99, 0.98, 0.97}, {5, 5}}}));
              }),
              "[PLUGIN::MatchingEngineSimulator]: the size of bid price and bid qty must be equal. At row 1 (b) "
              "bidPrice holds 3 and bidQty 2.");
    EXPECT_EQ(engine->getAllSymbol()->size(), 0);
    EXPECT_EQ(errorOf([&] { engine->handleQuote(quotes({{"c", 1.0, {}, {}, {1.0}, {}}})); }),
              "[PLUGIN::MatchingEngineSimulator]: the size of offer price and offer qty must be equal. At row 0 (c) "
              "offerPrice holds 1 and offerQty 0.");
    // A table without rows changes nothing.
    engine->handleQuote(quotes({}));
    EXPECT_EQ(engine->getAllSymbol()->size(), 0);
}

TEST_F(FuturesEngineTest, ASymbolColumnHoldingANullSymbolIsRefusedBeforeAnyRow) {
    // A quote of no symbol belongs to no book that could ever trade.
    MatchEngine* engine = make(6, "universal");
    // DT_SYMBOL matters here, as it takes the symbol column through its own decoding. The good row
    // "a" must leave no trace either.
    EXPECT_EQ(errorOf([&] { engine->handleQuote(quotes({{"a", 1.0, {0.99}, {5}}, {"", 1.0, {0.99}, {5}}}, DT_SYMBOL)); }),
              "[PLUGIN::MatchingEngineSimulator]: The quote column symbol is empty at row 1: a quotation row needs "
              "its symbol.");
    EXPECT_EQ(engine->getAllSymbol()->size(), 0);
}

// Sell orders priced below every bid sweep the book, so what they fail to fill shows how many
// levels the engine kept. "deep" has 51 levels of quantity 1, from 2.00 down to 1.50.
TEST_F(FuturesEngineTest, BidLevelsEndAtANullPriceAndAtFiftyLevels) {
    MatchEngine* engine = make(6, "universal");
    std::vector<double> many;
    std::vector<long long> ones;
    for (int i = 0; i < 51; ++i) {
        many.push_back(2.0 - i * 0.01);
        ones.push_back(1);
    }
    // Two rows in one block, so the 51 levels of the first stay within 50 a row on average.
    engine->handleQuote(quotes({{"deep", 2.0, many, ones}, {"null", 1.0, {1.0, 0.9, NULL_DOUBLE, 0.8}, {1, 2, 3, 4}}}));
    engine->insertMessage(orders({{"deep", 5, 0.1, 100, 2}, {"null", 5, 0.1, 10, 2}}), 2);
    // An empty symbol asks for the open orders of every symbol. Column 5 is the quantity still
    // open: "null" sells 10 and takes 1 + 2, leaving 7. Had the level at 0.8 behind the null been
    // read, only 3 would remain.
    ConstantSP open = engine->getOpenOrders("");
    ASSERT_EQ(open->size(), 2);
    EXPECT_EQ(open->getColumn(2)->getString(0), "deep");
    EXPECT_EQ(open->getColumn(5)->getLong(0), 50);   // 50 levels of 1 taken, the 51st dropped
    EXPECT_EQ(open->getColumn(5)->getLong(1), 7);    // the two levels before the null price
}

// Limits may be set before any quote, and doing so already registers the symbol. An up limit of 0
// means none, so 0 with 3000 passes the order check while 10 with 20 does not. The refused call
// must leave the earlier limits in place.
TEST_F(FuturesEngineTest, LimitPricesScaleAndAreCheckedBeforeTheyAreStored) {
    MatchEngine* engine = make(6, "commodity");
    engine->setLimitDataWithSymbol("c", 0, 3000);
    EXPECT_EQ(engine->getAllSymbol()->getString(0), "c");
    EXPECT_EQ(errorOf([&] { engine->setLimitDataWithSymbol("c", 10, 20); }),
              "upLimitPrice must be not less than downLimitPrice");
    engine->handleQuote(quotes({{"c", 3500.0, {3499.0}, {5}, {3501.0}, {5}}}));
    // The down limit of 3000 still holds; there is no up limit.
    ids(engine, orders({{"c", 5, 2999.0, 1, 1}, {"c", 5, 5000.0, 1, 1}}));
    // Two entries per order: the buy at 2999 is accepted and then refused for being under 3000,
    // while the one at 5000 is accepted and fills against the offer at 3501.
    EXPECT_EQ(statuses(), (std::vector<int>{4, -1, 4, 1}));
}

// Symbols arrive as b, then a, and the orders are mixed, so sorted output cannot come from arrival
// order. No order crosses its book: the buys stay under 1.01 and the sells above 0.99.
TEST_F(FuturesEngineTest, OpenOrdersOfEverySymbolComeTogetherInSymbolOrder) {
    MatchEngine* engine = make(6, "universal");
    engine->handleQuote(quotes({{"b", 1.0, {0.99}, {5}, {1.01}, {5}}, {"a", 1.0, {0.99}, {5}, {1.01}, {5}}}));
    ids(engine, orders({{"b", 5, 0.9, 1, 1}, {"a", 5, 0.9, 1, 1}, {"b", 5, 0.8, 1, 1}, {"a", 5, 1.1, 1, 2},
                        {"b", 5, 1.2, 1, 2}}));
    ConstantSP all = engine->getOpenOrders("");
    ASSERT_EQ(all->size(), 5);
    std::vector<std::string> symbols;
    for (INDEX i = 0; i < all->size(); ++i) symbols.push_back(all->getColumn(2)->getString(i));
    EXPECT_EQ(symbols, (std::vector<std::string>{"a", "a", "b", "b", "b"}));
    EXPECT_EQ(engine->getOpenOrders("b")->size(), 3);
    EXPECT_EQ(engine->getOpenOrders("none")->size(), 0);
    // An unknown symbol still yields the full set of columns, so callers can read the result
    // without a special case.
    EXPECT_EQ(engine->getOpenOrders("none")->columns(), 8);

    engine->stopMatchEngine("b");
    EXPECT_EQ(engine->getOpenOrders("b")->size(), 0);
    // The handle in engine_ keeps the object alive after the drop, which is why engine can still
    // be asked for its symbols.
    std::vector<ConstantSP> args{engine_};
    dropMatchEngine(nullptr, args);
    EXPECT_EQ(engine->getAllSymbol()->size(), 0);
}

// The buy at 1.0 stands behind three better bid levels of 10 each, giving 30 ahead in 3 levels,
// and joins 7 at its own price.
TEST_F(FuturesEngineTest, QueuePositionColumnsOfRowsAndOpenOrders) {
    MatchEngine* engine = make(6, "universal", "positions", true);
    engine->handleQuote(quotes({{"IF", 1.0, {1.03, 1.02, 1.01, 1.0}, {10, 10, 10, 7}, {1.1}, {5}}}));
    ids(engine, orders({{"IF", 5, 1.0, 1, 1}}));
    TableSP rows = details();
    ASSERT_EQ(rows->columns(), 16);
    EXPECT_EQ(rows->getColumn(11)->getLong(0), 30);   // better levels' volume
    EXPECT_EQ(rows->getColumn(13)->getLong(0), 7);    // at the order's price
    EXPECT_TRUE(rows->getColumn(14)->isNull(0));      // prior volume is never computed
    EXPECT_EQ(rows->getColumn(15)->getInt(0), 3);     // better levels

    // A pending order (stamped after the last quote) has no position, but the quote time.
    TableSP pending = orders({{"IF", 5, 0.9, 2, 1}});
    // Five seconds after the quote: the order stays pending until market data reaches that time.
    pending->getColumn(1)->setLong(0, kNoon + 5000);
    ids(engine, pending);
    ConstantSP open = engine->getOpenOrders("IF");
    ASSERT_EQ(open->columns(), 14);
    // The eight base columns are followed by six for the position. Column 7 tells whether a
    // position is known; when it is false, the figures checked below are null rather than 0, which
    // would read as first in the queue.
    const std::vector<DATA_TYPE> types{DT_LONG, DT_TIMESTAMP, DT_STRING, DT_DOUBLE, DT_LONG, DT_LONG, DT_INT,
                                       DT_BOOL, DT_LONG,      DT_LONG,   DT_LONG,   DT_LONG, DT_INT,  DT_TIMESTAMP};
    for (size_t c = 0; c < types.size(); ++c)
        EXPECT_EQ(open->getColumn(static_cast<INDEX>(c))->getType(), types[c]) << c;
    ASSERT_EQ(open->size(), 2);
    EXPECT_TRUE(open->getColumn(7)->getBool(0));
    EXPECT_EQ(open->getColumn(8)->getLong(0), 30);
    EXPECT_EQ(open->getColumn(12)->getInt(0), 3);
    EXPECT_FALSE(open->getColumn(7)->getBool(1));
    EXPECT_TRUE(open->getColumn(8)->isNull(1));
    EXPECT_TRUE(open->getColumn(12)->isNull(1));
    EXPECT_EQ(open->getColumn(13)->getLong(1), kNoon);
}

// A null limit must mean no limit. Taken as an up limit of 0, it would put the buy at 0.6 above
// the limit and refuse it. Instead the order is accepted and fills at its own price, which lies
// within the bar's 0.25 to 0.75.
TEST_F(FuturesEngineTest, BarsWithANullUpLimitHaveNoUpLimit) {
    MatchEngine* engine = make(8, "commodity");
    VectorSP nullLimit = doubles({NULL_DOUBLE});
    TableSP bar = Util::createTable(
        {"symbol", "tradeTime", "open", "low", "high", "close", "volume", "amount", "upLimitPrice", "downLimitPrice"},
        {strings({"rb"}), longs(DT_TIMESTAMP, {kNoon}), doubles({0.5}), doubles({0.25}), doubles({0.75}), doubles({0.5}),
         longs(DT_LONG, {100}), doubles({0}), nullLimit, nullLimit});
    engine->handleQuote(bar);
    ids(engine, orders({{"rb", 5, 0.6, 3, 1}}, false));
    EXPECT_EQ(statuses(), (std::vector<int>{4, 1}));
    TableSP rows = details();
    EXPECT_EQ(rows->getColumn(7)->getDouble(1), 0.6);
    // Data types 7 and 8 read orders without a fill condition; a market sell trades at the close.
    ids(engine, orders({{"rb", 0, NULL_DOUBLE, 2, 2}}, false));
    EXPECT_EQ(rows->getColumn(7)->getDouble(rows->size() - 1), 0.5);
}

}  // namespace
