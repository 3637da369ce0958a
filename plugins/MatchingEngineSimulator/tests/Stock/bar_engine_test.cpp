// The stock bar engine through the factory: bar and user-order decoding in 1024-row blocks, column
// types, order ids, null prices, sequence numbers across handlers, and the engine services.
#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"
#include "Stock/SnapshotTestSupport.h"
#include "Stock/StockBarEngine.h"

namespace {

using namespace mestest;
using snaptest::at;

// Drives the bar engine from its creation to its result table, with bars and orders written as
// plain structs. The builders turn the structs into column tables, and the fixture creates an
// engine whose schema and details table match the settings. Tables then go through insertMessage,
// kind 1 for bars and 2 for orders. Tests read the details table by position: 7 trade price, 8
// traded quantity, 9 status. The codes seen are 4 accepted, 0 partly filled, 1 filled, 2 cancelled
// and -1 refused.
struct BarRow {
    std::string symbol;
    long long time;
    double open, low, high, close;
    long long volume;
    double up, down;
};

// A direction of 1 is a buy. orderId matters for a cancel, type 6, where it names the target;
// buy() leaves it 0.
struct OrderRow {
    std::string symbol;
    long long time;
    int orderType;
    double price;
    long long qty;
    int direction;
    long long orderId;
};

// Fills one column from a field getter. Value picks the append call and type the storage, so a
// double can go into a FLOAT column and a long long into a SHORT one.
template <class Row, class Value>
VectorSP column(const std::vector<Row>& rows, DATA_TYPE type, Value (*get)(const Row&)) {
    VectorSP v = Util::createVector(type, 0, static_cast<INDEX>(rows.size()));
    for (const Row& r : rows) {
        Value value = get(r);
        // Each append takes a pointer to its own element type, so the branches that do not fit
        // Value must not be compiled.
        if constexpr (std::is_same_v<Value, std::string>) {
            v->appendString(&value, 1);
        } else if constexpr (std::is_same_v<Value, double>) {
            v->appendDouble(&value, 1);
        } else if constexpr (std::is_same_v<Value, int>) {
            v->appendInt(&value, 1);
        } else {
            v->appendLong(&value, 1);
        }
    }
    return v;
}

// The order matters: the type overrides count columns from 0 in it, volume being 6.
const std::vector<std::string> BAR_NAMES{"symbol", "tradeTime", "open", "low", "high", "close", "volume",
                                         "upLimitPrice", "downLimitPrice"};

// A bar table; `types` replaces the default column types by position.
TableSP bars(const std::vector<BarRow>& rows, std::map<int, DATA_TYPE> types = {}) {
    // Checks for the key first, because operator[] on the map would add a missing one.
    auto typeOf = [&](int i, DATA_TYPE fallback) { return types.count(i) ? types[i] : fallback; };
    // The template arguments are spelled out because Value cannot be deduced from a lambda; the
    // captureless lambdas then convert to the plain function pointer that column takes.
    std::vector<ConstantSP> cols{
        column<BarRow, std::string>(rows, typeOf(0, DT_STRING), [](const BarRow& r) { return r.symbol; }),
        column<BarRow, long long>(rows, typeOf(1, DT_TIMESTAMP), [](const BarRow& r) { return r.time; }),
        column<BarRow, double>(rows, typeOf(2, DT_DOUBLE), [](const BarRow& r) { return r.open; }),
        column<BarRow, double>(rows, typeOf(3, DT_DOUBLE), [](const BarRow& r) { return r.low; }),
        column<BarRow, double>(rows, typeOf(4, DT_DOUBLE), [](const BarRow& r) { return r.high; }),
        column<BarRow, double>(rows, typeOf(5, DT_DOUBLE), [](const BarRow& r) { return r.close; }),
        column<BarRow, long long>(rows, typeOf(6, DT_LONG), [](const BarRow& r) { return r.volume; }),
        column<BarRow, double>(rows, typeOf(7, DT_DOUBLE), [](const BarRow& r) { return r.up; }),
        column<BarRow, double>(rows, typeOf(8, DT_DOUBLE), [](const BarRow& r) { return r.down; })};
    return Util::createTable(BAR_NAMES, cols);
}

// The order type column is INT by default. Other types are filled through the long long path, so
// the same value can arrive as LONG, SHORT or DOUBLE.
TableSP orders(const std::vector<OrderRow>& rows, DATA_TYPE orderTypeType = DT_INT) {
    std::vector<ConstantSP> cols{
        column<OrderRow, std::string>(rows, DT_STRING, [](const OrderRow& r) { return r.symbol; }),
        column<OrderRow, long long>(rows, DT_TIMESTAMP, [](const OrderRow& r) { return r.time; }),
        orderTypeType == DT_INT
            ? column<OrderRow, int>(rows, DT_INT, [](const OrderRow& r) { return r.orderType; })
            : column<OrderRow, long long>(rows, orderTypeType, [](const OrderRow& r) { return (long long)r.orderType; }),
        column<OrderRow, double>(rows, DT_DOUBLE, [](const OrderRow& r) { return r.price; }),
        column<OrderRow, long long>(rows, DT_LONG, [](const OrderRow& r) { return r.qty; }),
        column<OrderRow, int>(rows, DT_INT, [](const OrderRow& r) { return r.direction; }),
        column<OrderRow, long long>(rows, DT_LONG, [](const OrderRow& r) { return r.orderId; })};
    return Util::createTable({"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"}, cols);
}

// Open and close are 10.0 and both limits null, so a test varies low, high and volume. The default
// volume is ample for orders of 100.
BarRow barOf(const std::string& symbol, long long time, double low, double high, long long volume = 100000) {
    return {symbol, time, 10.0, low, high, 10.0, volume, NULL_DOUBLE, NULL_DOUBLE};
}

// Type 5 rests until a bar reaches its price; type 0 is a market order.
OrderRow buy(const std::string& symbol, long long time, double price, long long qty, int type = 5) {
    return {symbol, time, type, price, qty, 1, 0};
}

class BarEngineTest : public ::testing::Test {
protected:
    // Runs even after a failed ASSERT has left the test early, so the engine named bars is gone
    // before the next test creates one of that name.
    ~BarEngineTest() override {
        for (const MatchEngineSP& engine : MatchingEngineSimulatorPlugin::getInstance()->listEngines()) {
            std::vector<ConstantSP> args{ConstantSP(engine.get())};
            MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(nullptr, args);
        }
    }
    // An engine of `dataType` whose order-details table has the columns `config` asks for.
    MidLowSnapshotEngine* make(int dataType, std::initializer_list<std::pair<const char*, double>> settings = {},
                               std::map<int, DATA_TYPE> quoteTypes = {}) {
        ConstantSP dict = configDict(settings);
        static_cast<Dictionary*>(dict.get())->set("dataType", new Double(dataType));
        // This local config only serves to work out the table layout. It must agree with what the
        // engine reads from the dictionary.
        Config config;
        config.dataType = dataType;
        config.outputOrderTradeFlag = false;
        bool seq = false;
        // Two settings are carried over by name. A further setting that changes the columns needs
        // a line here, or the details table will not match what was asked for.
        for (const auto& [key, value] : settings) {
            if (std::string(key) == "outputSeqNum") seq = value != 0;
            if (std::string(key) == "outputRejectDetails") config.outputRejectDetails = value != 0;
        }
        TableSP details = tableOfTypes(typesOf(orderDetailColumns(config, "XSHE", seq)));
        // An empty bar table is the quote schema, so changed column types are given to the engine
        // at its creation.
        std::vector<ConstantSP> args{str("bars"), str("XSHE"), dict, bars({}, quoteTypes), stringMap(),
                                     userOrderDummy(), stringMap(), details};
        engine_ = createMatchEngine(nullptr, args);
        return engine();
    }
    // Null when the factory made an engine of another class.
    MidLowSnapshotEngine* engine() const { return dynamic_cast<MidLowSnapshotEngine*>(engine_.get()); }
    std::vector<long long> ids(const TableSP& rows) {
        // Message kind 2 is a table of user orders; the answer holds one id per row.
        ConstantSP result = engine()->insertMessage(rows, 2);
        std::vector<long long> out;
        for (INDEX i = 0; i < result->size(); ++i) out.push_back(result->getLong(i));
        return out;
    }
    // Taken from the engine's own arguments, so tests read the table the engine was given for
    // output.
    TableSP details() const { return engine()->getArgument().outputTables.orderDetailsOutput; }
    std::vector<int> statuses() const {
        std::vector<int> out;
        for (INDEX i = 0; i < details()->size(); ++i) out.push_back(details()->getColumn(9)->getInt(i));
        return out;
    }
    long long tradeQty(INDEX row) const { return details()->getColumn(8)->getLong(row); }
    ConstantSP engine_;
};

TEST_F(BarEngineTest, BothBarTypesMakeTheBarEngine) {
    for (int dataType : {4, 5}) {
        ASSERT_NE(make(dataType), nullptr);
        EXPECT_EQ(engine()->getEngineType(), "MATCHING_ENGINE_SNAP");
        std::vector<ConstantSP> args{engine_};
        // Dropped inside the loop, as the second pass creates an engine of the same name.
        MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(nullptr, args);
    }
}

TEST_F(BarEngineTest, OrderIdsSkipCancelsWhichNameTheirTarget) {
    make(4);
    std::vector<OrderRow> first;
    // These orders take ids 1 to 9.
    for (int i = 0; i < 9; ++i) first.push_back(buy("000001", at(9, 30, 0), 10.0, 100));
    ids(orders(first));
    // Type 6 with orderId 3 cancels the third order above.
    OrderRow cancel{"000001", at(9, 30, 1), 6, 0.0, 0, 1, 3};
    // The new orders take 10 and 11; the cancel between them answers 3 and uses up no id.
    EXPECT_EQ(ids(orders({buy("000001", at(9, 30, 1), 10.0, 100), cancel, buy("000001", at(9, 30, 1), 10.0, 100)})),
              (std::vector<long long>{10, 3, 11}));
    EXPECT_EQ(engine()->insertMessage(orders({buy("000001", at(9, 30, 2), 10.0, 100)}), 2)->getLong(0), 12);
    // Without the ids the call answers void and still takes one.
    EXPECT_EQ(engine()->handleUserOrder(orders({buy("000001", at(9, 30, 3), 10.0, 100)}), false)->getType(), DT_VOID);
    // 14 shows that the call without ids took 13.
    EXPECT_EQ(ids(orders({buy("000001", at(9, 30, 4), 10.0, 100)})), std::vector<long long>{14});
    EXPECT_EQ(ids(orders({})), std::vector<long long>{});
}

TEST_F(BarEngineTest, OrdersAndBarsAcrossBlocksAllReachTheirHandlers) {
    make(4);
    std::vector<OrderRow> many;
    // 2500 rows make two blocks of 1024 and one of 452, and the alternating symbols put both
    // handlers in each block.
    for (int i = 0; i < 2500; ++i) many.push_back(buy(i % 2 ? "000002" : "000001", at(9, 30, 0), 10.0, 100));
    std::vector<long long> got = ids(orders(many));
    ASSERT_EQ(got.size(), 2500u);
    for (int i = 0; i < 2500; ++i) ASSERT_EQ(got[i], i + 1);
    // 150,000 in quantity, as much as 1500 fills of 100.
    ids(orders({buy("000003", at(9, 30, 0), 10.0, 1500 * 100)}));
    // 1500 bars of one symbol: each gives the resting order of "000003" one fill of 100.
    std::vector<BarRow> rows;
    // The low of 11.0 stays above the buy price of 10.0 and the volume is 0, so this first batch
    // fills nothing.
    for (int i = 0; i < 1500; ++i) rows.push_back(barOf("000003", at(9, 31, 0) + i * 1000, 11.0, 12.0, 0));
    // Follows the last bar above, at 9:31:00 plus 1499 s = 9:55:59. From here on the low is 9.0
    // and each bar has a volume of 100.
    rows.push_back(barOf("000003", at(9, 56, 0), 9.0, 12.0, 100));
    for (int i = 0; i < 1499; ++i) rows.push_back(barOf("000003", at(9, 56, 1) + i * 1000, 9.0, 12.0, 100));
    // 3000 bars in one message: the first that can trade is row 1500, inside the second block, and
    // the fills run on into the third.
    engine()->insertMessage(bars(rows), 1);
    INDEX fills = 0;
    // The comparison adds 1 for a fill and 0 otherwise. The first 2500 orders get no bar of their
    // symbols and do not add to the count.
    for (int status : statuses()) fills += status == ORDER_PARTIALLY_FILLED || status == ORDER_FILLED;
    EXPECT_EQ(fills, 1500);
    // 1499 partial fills leave 100, which the last bar completes.
    EXPECT_EQ(statuses().back(), ORDER_FILLED);
    ConstantSP symbols = engine()->getAllSymbol();
    ASSERT_EQ(symbols->size(), 3);
    EXPECT_EQ(symbols->getString(0), "000001");
    EXPECT_EQ(symbols->getString(2), "000003");
}

TEST_F(BarEngineTest, FloatPriceColumnsAreReadAndTheirNullsAreNoPrice) {
    // Positions in BAR_NAMES: the four prices and the two limits. The volume at 6 stays LONG.
    std::map<int, DATA_TYPE> floats{{2, DT_FLOAT}, {3, DT_FLOAT}, {4, DT_FLOAT}, {5, DT_FLOAT}, {7, DT_FLOAT}, {8, DT_FLOAT}};
    make(4, {}, floats);
    ids(orders({buy("000001", at(9, 30, 0), 10.0, 100)}));
    // A null low cannot trade; null limits are no limits.
    BarRow noLow = barOf("000001", at(9, 31, 0), NULL_DOUBLE, 12.0);
    engine()->insertMessage(bars({noLow}, floats), 1);
    EXPECT_EQ(statuses(), (std::vector<int>{4}));
    engine()->insertMessage(bars({barOf("000001", at(9, 32, 0), 9.5, 12.0)}, floats), 1);
    EXPECT_EQ(statuses(), (std::vector<int>{4, 1}));
    // Filled at the order's own 10.0, although the low was 9.5.
    EXPECT_EQ(details()->getColumn(7)->getDouble(1), 10.0);
}

TEST_F(BarEngineTest, ANullOrderPriceIsZero) {
    make(4);
    // The bar has to come before the order: a market order trades against the bar already
    // received, here one with a volume of 300.
    engine()->insertMessage(bars({barOf("000001", at(9, 31, 0), 9.5, 12.0, 300)}), 1);
    ids(orders({buy("000001", at(9, 31, 10), NULL_DOUBLE, 1000, 0)}));
    // Accepted, partly filled, and the rest cancelled instead of left resting.
    EXPECT_EQ(statuses(), (std::vector<int>{4, 0, 2}));
    EXPECT_EQ(details()->getColumn(4)->getDouble(1), 10.0);  // the close it traded against
    EXPECT_EQ(tradeQty(1), 300);
    // 300 filled and 700 cancelled account for the full 1000.
    EXPECT_EQ(tradeQty(2), 700);
}

// quote chooses the message under test: bars with quoteTypes, or an order table whose order type
// column has the type orderType.
struct TypeCase {
    const char* name;
    bool quote;
    std::map<int, DATA_TYPE> quoteTypes;
    DATA_TYPE orderType;
    std::string error;
};

class BarColumnTypes : public BarEngineTest, public ::testing::WithParamInterface<TypeCase> {};

TEST_P(BarColumnTypes, AreRefusedWithTheirPosition) {
    const TypeCase& c = GetParam();
    // Stands outside errorOf, so creation has to accept the column type; the refusal comes with
    // the first message.
    make(4, {}, c.quoteTypes);
    const std::string error = errorOf([&] {
        if (c.quote) {
            // A volume a SHORT holds: the column's kind is refused, not a value wrapped below 0.
            engine()->insertMessage(bars({barOf("000001", at(9, 31, 0), 9.5, 12.0, 300)}, c.quoteTypes), 1);
        } else {
            engine()->insertMessage(orders({buy("000001", at(9, 31, 0), 10.0, 100)}, c.orderType), 2);
        }
    });
    EXPECT_EQ(error, c.error);
    // The refused message has not left a symbol behind in the engine.
    EXPECT_EQ(engine()->getAllSymbol()->size(), 0);
}

// The last argument names each case after its name field. GoogleTest wants just letters, digits
// and underscores there.
INSTANTIATE_TEST_SUITE_P(
    Cases, BarColumnTypes,
    ::testing::Values(TypeCase{"ShortVolume", true, {{6, DT_SHORT}}, DT_INT, "the data for index 6 must be type of long or int (column volume)"},
                      TypeCase{"DoubleOrderType", false, {}, DT_DOUBLE,
                               "[PLUGIN::MatchingEngineSimulator]: The column orderType must be of category INTEGRAL "
                               "(INT, LONG, SHORT or CHAR), but it is DOUBLE. "}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(BarEngineTest, LongAndShortOrderTypesAreReadAsInt) {
    make(4);
    EXPECT_EQ(ids(orders({buy("000001", at(9, 30, 0), 10.0, 100)}, DT_LONG)), (std::vector<long long>{1}));
    EXPECT_EQ(ids(orders({buy("000001", at(9, 30, 1), 10.0, 100)}, DT_SHORT)), (std::vector<long long>{2}));
    engine()->insertMessage(bars({barOf("000001", at(9, 31, 0), 9.5, 12.0)}), 1);
    // Both orders were accepted as they came, then the one bar filled the two of them.
    EXPECT_EQ(statuses(), (std::vector<int>{4, 4, 1, 1}));
}

TEST_F(BarEngineTest, IntVolumesAreWidened) {
    make(4, {}, {{6, DT_INT}});
    ids(orders({buy("000001", at(9, 30, 0), 10.0, 100)}));
    // Schema and message both have an INT volume; 100 is just enough to fill the order.
    engine()->insertMessage(bars({barOf("000001", at(9, 31, 0), 9.5, 12.0, 100)}, {{6, DT_INT}}), 1);
    EXPECT_EQ(statuses(), (std::vector<int>{4, 1}));
}

TEST_F(BarEngineTest, ResetNumbersTheRowsOfEveryHandlerInOneSequence) {
    make(4, {{"outputSeqNum", 1}});
    // The two acknowledgements take numbers 1 and 2.
    ids(orders({buy("000001", at(9, 30, 0), 10.0, 100), buy("000002", at(9, 30, 0), 10.0, 100)}));
    // Lows of 11.0 leave both buys at 10.0 resting, so the reset has two orders to cancel.
    engine()->insertMessage(bars({barOf("000001", at(9, 31, 0), 11.0, 12.0), barOf("000002", at(9, 31, 0), 11.0, 12.0)}), 1);
    engine()->reset(true);
    // With outputSeqNum on, the sequence number is the last column.
    const int seq = details()->columns() - 1;
    ASSERT_EQ(statuses(), (std::vector<int>{4, 4, 2, 2}));
    // The reset's cancellations close the old run: numbered on from its rows.
    EXPECT_EQ(details()->getColumn(seq)->getLong(2), 3);
    EXPECT_EQ(details()->getColumn(seq)->getLong(3), 4);
    // A market order with no bar since the reset: acknowledged and refused, numbered from 1 again.
    EXPECT_EQ(ids(orders({buy("000001", at(9, 32, 0), 10.0, 100, 0)})), std::vector<long long>{1});
    // Rows 4 and 5 are the acknowledgement and the refusal; the four rows from before the reset
    // are still in the table.
    EXPECT_EQ(details()->getColumn(seq)->getLong(4), 1);
    EXPECT_EQ(details()->getColumn(seq)->getLong(5), 2);
}

TEST_F(BarEngineTest, LimitsAndOpenOrders) {
    make(4);
    // An upper limit of 9.99 under a lower one of 10.0 is refused, and no handler is created for
    // the symbol.
    EXPECT_EQ(errorOf([&] { engine()->setLimitDataWithSymbol("000001", 9.99, 10.0); }),
              "upLimitPrice must be not less than downLimitPrice");
    EXPECT_EQ(engine()->getAllSymbol()->size(), 0);
    // An upper limit of 0 means none, so just the lower limit of 9.0 applies.
    engine()->setLimitDataWithSymbol("000001", 0, 9.0);
    // 8.99 is below the lower limit; 100.00 is under no upper limit.
    ids(orders({buy("000001", at(9, 30, 0), 8.99, 100), buy("000001", at(9, 30, 0), 100.0, 100),
                buy("000002", at(9, 30, 0), 10.0, 100)}));
    // The 8.99 order still counts as open here; it is refused when the bar arrives.
    EXPECT_EQ(engine()->getOpenOrders("")->size(), 3);
    // The low of 100.5 is above the buy at 100.0, so order 2 keeps resting.
    engine()->insertMessage(bars({barOf("000001", at(9, 31, 0), 100.5, 101.0)}), 1);
    EXPECT_EQ(statuses(), (std::vector<int>{4, 4, -1}));
    ConstantSP result = engine()->getOpenOrders("");
    TableSP open(static_cast<Table*>(result.get()));
    ASSERT_EQ(open->size(), 2);
    // Column 0 is the order id. An empty symbol lists orders 2 and 3 across both symbols.
    EXPECT_EQ(open->getColumn(0)->getLong(0), 2);
    EXPECT_EQ(open->getColumn(0)->getLong(1), 3);
    EXPECT_EQ(engine()->getOpenOrders("000002")->size(), 1);
    // An unknown symbol gives an empty answer, not an error.
    EXPECT_EQ(engine()->getOpenOrders("000009")->size(), 0);
    engine()->stopMatchEngine("000002");
    // Stopping 000002 took order 3 away and left order 2 of 000001.
    EXPECT_EQ(engine()->getOpenOrders("")->size(), 1);
}

TEST_F(BarEngineTest, InsertMsgFeedsOneBarWithoutATable) {
    make(5);
    ids(orders({buy("000001", at(9, 30, 0), 10.0, 100)}));
    MidLowFreqHqInfo bar;
    bar.tradeTime = at(15, 0, 0);
    // The struct takes integer prices, where the bar table has doubles.
    bar.open = bar.low = bar.high = 9900;
    bar.close = 9900;
    bar.volume = 1000;
    // Skips the column decoding. The volume of 1000 covers the order of 100, so it is filled in
    // one go.
    engine()->insertMsg("000001", bar);
    EXPECT_EQ(statuses(), (std::vector<int>{4, 1}));
}

}  // namespace
