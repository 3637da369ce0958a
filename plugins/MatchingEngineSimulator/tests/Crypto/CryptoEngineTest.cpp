// The crypto engines as the simulator's entry points reach them: creation and its scale checks,
// decoding of DECIMAL128 snapshot, bar and user-order tables, order ids, limit tables and reset.
#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <string>
#include <vector>

#include "Crypto/CryptoEngineBase.h"
#include "CryptoTestSupport.h"
#include "SimulatorTestSupport.h"
#include "hcx/ArrayVector.h"
#include "hcx/Scalar.h"

using namespace mestest;
using crypto_test::d;
using crypto_test::kScale;

namespace {

// The values are raw units and scale only labels them; nothing is rescaled. d("1") is 100000000
// units, so with scale 4 the same integer would read as 10000, which is enough for tests that only
// expect a refusal. With a narrower type each value must also fit its width.
VectorSP decimals(const std::vector<Scaled>& values, int scale = kScale, DATA_TYPE type = DT_DECIMAL128) {
    VectorSP v = Util::createVector(type, static_cast<INDEX>(values.size()), static_cast<INDEX>(values.size()) + 1,
                                    true, scale);
    for (size_t i = 0; i < values.size(); ++i) v->setDecimal128(static_cast<INDEX>(i), scale, values[i]);
    return v;
}

// Flattens the rows into one value vector plus an index of running end positions: rows of 2 and 3
// levels give ends 2 and 5, and an empty row repeats the end before it. An empty side of a book is
// therefore still a row of the column.
VectorSP levelArrays(const std::vector<std::vector<Scaled>>& rows, int scale = kScale) {
    std::vector<int> ends;
    std::vector<Scaled> values;
    for (const auto& row : rows) {
        values.insert(values.end(), row.begin(), row.end());
        ends.push_back(static_cast<int>(values.size()));
    }
    VectorSP index = Util::createVector(DT_INT, 0, static_cast<INDEX>(ends.size()) + 1);
    // With no rows, data() of the empty vector may be null, so the append is skipped and the index
    // stays empty.
    if (!ends.empty()) index->appendInt(ends.data(), static_cast<int>(ends.size()));
    return new FastArrayVector(index, decimals(values, scale), true);
}

// Writing through setLong lets one helper fill both timestamp and integer columns.
VectorSP repeated(DATA_TYPE type, size_t n, long long value) {
    VectorSP v = Util::createVector(type, static_cast<INDEX>(n), static_cast<INDEX>(n) + 1);
    for (size_t i = 0; i < n; ++i) v->setLong(static_cast<INDEX>(i), value);
    return v;
}

VectorSP strings(const std::vector<std::string>& values, DATA_TYPE type = DT_STRING) {
    VectorSP v = Util::createVector(type, 0, static_cast<INDEX>(values.size()) + 1);
    for (const std::string& s : values) v->append(new String(s));
    return v;
}

// Prices and quantities are separate lists so that a test can make their lengths differ. The offer
// side defaults to empty, so {"BTC", {p}, {q}} is a book with bids only.
struct Quote {
    std::string symbol;
    std::vector<Scaled> bidPrices, bidQtys, offerPrices = {}, offerQtys = {};
};

// The order must match the column list built in quotes(). ASymbolCodeOutsideItsPoolIsRefused also
// relies on the symbol being column 0.
const std::vector<std::string> kQuoteNames{"symbol", "timestamp", "lastPrice", "upLimitPrice", "downLimitPrice",
                                           "totalBidQty", "totalOfferQty", "bidPrice", "bidQty", "offerPrice",
                                           "offerQty"};

// Each row gets time 1000, a last price of 100 and zero limits, so the limits that matter in a
// test are those it sets on the engine itself. An empty list yields a table with the full schema
// and no rows, which make() passes as the dummy.
TableSP quotes(const std::vector<Quote>& rows, int scale = kScale) {
    std::vector<std::string> symbols;
    std::vector<std::vector<Scaled>> bp, bq, op, oq;
    for (const Quote& q : rows) {
        symbols.push_back(q.symbol);
        bp.push_back(q.bidPrices);
        bq.push_back(q.bidQtys);
        op.push_back(q.offerPrices);
        oq.push_back(q.offerQtys);
    }
    const std::vector<Scaled> zeros(rows.size(), 0), hundred(rows.size(), d("100"));
    return Util::createTable(kQuoteNames, {strings(symbols), repeated(DT_TIMESTAMP, rows.size(), 1000),
                                           decimals(hundred, scale), decimals(zeros, scale), decimals(zeros, scale),
                                           decimals(zeros, scale), decimals(zeros, scale), levelArrays(bp, scale),
                                           levelArrays(bq, scale), levelArrays(op, scale), levelArrays(oq, scale)});
}

// The id comes last and defaults to 0, so only rows that refer to an existing order need to name
// one. In these tests direction 1 is a buy.
struct OrderRow {
    std::string symbol;
    int type;
    Scaled price;
    Scaled qty;
    int direction;
    long long id = 0;
};

// Prices and quantities are gathered first because decimals() builds its vector at full size,
// while the other columns grow row by row. Only the two decimal columns follow scale and
// decimalType. Each order has time 1000, the same as the rows of quotes().
TableSP orders(const std::vector<OrderRow>& rows, int scale = kScale, DATA_TYPE decimalType = DT_DECIMAL128) {
    VectorSP symbol = Util::createVector(DT_STRING, 0, 4), time = Util::createVector(DT_TIMESTAMP, 0, 4);
    VectorSP type = Util::createVector(DT_INT, 0, 4), direction = Util::createVector(DT_INT, 0, 4);
    VectorSP id = Util::createVector(DT_LONG, 0, 4), tif = Util::createVector(DT_INT, 0, 4);
    std::vector<Scaled> prices, qtys;
    for (const OrderRow& r : rows) {
        symbol->append(new String(r.symbol));
        time->append(new Long(1000));
        type->append(new Int(r.type));
        direction->append(new Int(r.direction));
        id->append(new Long(r.id));
        tif->append(new Int(0));
        prices.push_back(r.price);
        qtys.push_back(r.qty);
    }
    return Util::createTable({"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId", "timeInForce"},
                             {symbol, time, type, decimals(prices, scale, decimalType), decimals(qtys, scale, decimalType),
                              direction, id, tif});
}

const std::vector<std::string> kBarNames{"symbol", "tradeTime", "open", "low", "high", "close", "volume", "upLimitPrice",
                                         "downLimitPrice"};

TableSP bars(size_t n, DATA_TYPE decimalType = DT_DECIMAL128, int scale = kScale) {
    std::vector<ConstantSP> cols{strings(std::vector<std::string>(n, "BTC")), repeated(DT_TIMESTAMP, n, 60000)};
    // The first five columns, open to volume, hold 1; the last two, the limits, hold 0.
    for (int k = 0; k < 7; ++k) cols.push_back(decimals(std::vector<Scaled>(n, k < 5 ? d("1") : 0), scale, decimalType));
    return Util::createTable(kBarNames, cols);
}

// Builds the output table from the engine's own list of column types, so it follows that list when
// it changes. The names are just c0, c1 and so on, which is why the tests read results by
// position, with the order status at column 9.
TableSP details(int scale = kScale) {
    std::vector<ConstantSP> cols;
    std::vector<std::string> names;
    for (DATA_TYPE type : CRYPTO_ORDER_DETAILS_BASE_TYPES) {
        // The scale is meaningful for the decimal columns only; the others get 0. Passing a scale
        // other than the configured one is how a test provokes the creation check.
        cols.push_back(Util::createVector(type, 0, 16, true, type == DT_DECIMAL128 ? scale : 0));
        names.push_back("c" + std::to_string(names.size()));
    }
    return Util::createTable(names, cols);
}

// Engines are registered in the plugin's single instance and would outlive a test, so the
// destructor drops each one listed and the next test can use the name "crypto" again. engine_
// refers to the engine made last: after another make(), output() reads the new engine, so results
// of the earlier one must be read first.
class CryptoEngineTest : public ::testing::Test {
protected:
    ~CryptoEngineTest() override {
        for (const MatchEngineSP& engine : MatchingEngineSimulatorPlugin::getInstance()->listEngines()) {
            std::vector<ConstantSP> args{ConstantSP(engine.get())};
            MatchingEngineSimulatorPlugin::getInstance()->dropMatchEngine(nullptr, args);
        }
    }
    // Data type 13 gets the snapshot schema, the bar types 14 and 15 the bar schema; the dummies
    // have no rows. The default details() is evaluated on each call, so engines never share an
    // output table by accident. The cast gives null if the engine created is not a crypto one.
    CryptoEngineBase* make(int dataType, const TableSP& out = details(), const std::string& name = "crypto") {
        TableSP dummy = dataType == 13 ? quotes({}) : bars(0);
        std::vector<ConstantSP> args{str(name), str("crypto"), configDict({{"dataType", dataType}}), dummy,
                                     stringMap(), orders({}), stringMap(), out};
        engine_ = createMatchEngine(nullptr, args);
        return dynamic_cast<CryptoEngineBase*>(engine_.get());
    }
    // Inserts the rows as message type 2, the user orders; type 1 is market data. The returned ids
    // are in row order.
    std::vector<long long> ids(MatchEngine* engine, const TableSP& rows) {
        ConstantSP result = engine->insertMessage(rows, 2);
        std::vector<long long> out;
        for (INDEX i = 0; i < result->size(); ++i) out.push_back(result->getLong(i));
        return out;
    }
    // Fetched from the engine's arguments because a test that relies on the default details()
    // holds no reference to the table itself.
    TableSP output() const { return dynamic_cast<MatchEngine*>(engine_.get())->getArgument().outputTables.orderDetailsOutput; }

    ConstantSP engine_;
};

TEST_F(CryptoEngineTest, CreationNamesTheEngineTypeAndChecksTheOutputScale) {
    EXPECT_EQ(make(13)->getEngineType(), "MATCHING_ENGINE_CRYPTO_SNAPSHOT");
    EXPECT_EQ(make(14, details(), "m")->getEngineType(), "MATCHING_ENGINE_CRYPTO_MINUTE");
    EXPECT_EQ(make(15, details(), "d")->getEngineType(), "MATCHING_ENGINE_CRYPTO_DAY");
    EXPECT_EQ(errorOf([&] { make(13, details(4), "s4"); }),
              "the scale of orderDetailsOutput must be equal to the config scale 8");
}

// 1024 levels is the largest count taken and 1025 the first refused. The BTC insert proves the
// upper bound and also gives the one symbol expected at the end, so an ETH or SOL in the list
// would show that a refused table had been partly handled.
TEST_F(CryptoEngineTest, SnapshotLevelCountsAreChecked) {
    CryptoEngineBase* engine = make(13);
    const std::vector<Scaled> levels1024(1024, d("1")), levels1025(1025, d("1"));
    engine->insertMessage(quotes({{"BTC", levels1024, levels1024}}), 1);
    // A row of too many levels refuses the table before any of its rows is handled: ETH gets no handler.
    EXPECT_EQ(errorOf([&] {
                  // Row numbers in the message count from 0, so XRP, the third row, is row 2. Its
                  // bids are at the permitted 1024, which leaves the offers as the only fault.
                  engine->insertMessage(quotes({{"ETH", {d("1")}, {d("1")}}, {"SOL", levels1024, levels1024},
                                                {"XRP", levels1024, levels1024, levels1025, levels1025}}), 1);
              }),
              "[PLUGIN::MatchingEngineSimulator]: the number of bidPrice, offerPrice, bidQty, offerQty must be less "
              "than 1025. At row 2 (XRP) offerPrice holds 1025 levels.");
    // A row of unequal levels refuses the table before any of its rows is handled.
    EXPECT_EQ(errorOf([&] {
                  engine->insertMessage(quotes({{"ETH", {d("1")}, {d("1")}}, {"SOL", {d("1"), d("2"), d("3")}, {d("1"), d("2")}}}), 1);
              }),
              "[PLUGIN::MatchingEngineSimulator]: the number of bidPrice and bidQty must be equal. At row 1 (SOL) "
              "bidPrice holds 3 and bidQty 2.");
    std::vector<std::string> symbols;
    ConstantSP all = engine->getAllSymbol();
    for (INDEX i = 0; i < all->size(); ++i) symbols.push_back(all->getString(i));
    EXPECT_EQ(symbols, (std::vector<std::string>{"BTC"}));
    // The levels are valid here; only the scale label of 4 differs from the configured 8.
    EXPECT_NE(errorOf([&] { engine->insertMessage(quotes({{"BTC", {d("1")}, {d("1")}}}, 4), 1); }).find("must be 8"),
              std::string::npos);
}

TEST_F(CryptoEngineTest, ASymbolCodeOutsideItsPoolIsRefused) {
    CryptoEngineBase* engine = make(13);
    TableSP t = quotes({{"BTC", {d("1")}, {d("1")}}});
    for (int code : {5, -1, INT_MAX}) {
        VectorSP symbols = Util::createVector(DT_SYMBOL, 1, 1);
        // setInt stores a raw code without adding any string, so the code refers to nothing. The
        // three codes cover one past the end, a negative one and the largest int.
        symbols->setInt(0, code);
        std::vector<ConstantSP> cols;
        // Only column 0 is replaced; the rest come from a valid quote, so the symbol must be what
        // causes the refusal.
        for (INDEX c = 0; c < t->columns(); ++c) cols.push_back(c == 0 ? ConstantSP(symbols) : t->getColumn(c));
        EXPECT_EQ(errorOf([&] { engine->insertMessage(Util::createTable(kQuoteNames, cols), 1); }),
                  "CryptoSnapshotEngine invalid Quote symbol vector")
            << code;
    }
}

TEST_F(CryptoEngineTest, OrderIdsRunOnAndRestartWithSequenceNumbersAfterReset) {
    CryptoEngineBase* engine = make(13);
    // The third row returns the id it carries, 7, and uses up no number: the next new order gets
    // 3, not 4 or 8.
    EXPECT_EQ(ids(engine, orders({{"BTC", 5, d("1"), d("1"), 1}, {"BTC", 5, d("1"), d("1"), 2}, {"BTC", 6, 0, 0, 1, 7}})),
              (std::vector<long long>{1, 2, 7}));
    EXPECT_EQ(ids(engine, orders({{"BTC", 5, d("1"), d("1"), 1}})), (std::vector<long long>{3}));
    engine->reset(false);
    EXPECT_EQ(ids(engine, orders({{"BTC", 5, d("1"), d("1"), 1}})), (std::vector<long long>{1}));
    // One order since the reset brings the counter to 1, so the reset cleared the sequence number
    // as well as the ids.
    EXPECT_EQ(engine->getExtraConfig().seqNum, 1);
    EXPECT_NE(errorOf([&] { engine->insertMessage(orders({{"BTC", 5, d("1"), d("1"), 1}}, 4), 2); }).find("must be 8"),
              std::string::npos);
}

TEST_F(CryptoEngineTest, LimitTablesAreCheckedBeforeAnyRowAndZeroIsNoUpLimit) {
    CryptoEngineBase* engine = make(13);
    // upScale applies to the up column alone, so the scale case can fail on upLimitPrice while the
    // down column stays valid.
    auto limits = [](const std::vector<std::string>& symbols, const std::vector<Scaled>& ups,
                     const std::vector<Scaled>& downs, int upScale = kScale) {
        return Util::createTable({"symbol", "up", "down"}, {strings(symbols), decimals(ups, upScale), decimals(downs)});
    };
    struct Case {
        const char* name;
        TableSP table;
        const char* error;
    };
    // In the last case BTC is valid, 9 over 1, and comes before the faulty ETH, 5 under 8. A check
    // made row by row while storing would leave BTC with a limit of 9, which the buy at 9.5 below
    // would reveal.
    const std::vector<Case> cases{
        {"two columns", Util::createTable({"symbol", "up"}, {strings({"BTC"}), decimals({d("1")})}),
         "the columns of data must be at least 3"},
        {"long limits",
         Util::createTable({"symbol", "up", "down"}, {strings({"BTC"}), repeated(DT_LONG, 1, 1), decimals({d("1")})}),
         "the upLimitPrice column must be a decimal vector (DECIMAL32, DECIMAL64 or DECIMAL128)"},
        {"scale", limits({"BTC"}, {d("1")}, {0}, 4), "the scale of upLimitPrice must be equal to the config scale 8"},
        {"up below down", limits({"BTC", "ETH"}, {d("9"), d("5")}, {d("1"), d("8")}),
         "upLimitPrice must be not less than downLimitPrice: the limits of ETH, 5.00000000 and 8.00000000, leave no "
         "price between them."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(errorOf([&] { engine->setLimitPriceTable(c.table); }), c.error);
    }
    // No refused table stored a row, not even the rows before the one refused: BTC has no limit,
    // and a buy at 9.5 fills.
    engine->setLimitPriceTable(limits({"SOL"}, {0}, {d("2")}));
    ConstantSP open = engine->getOpenOrders("");
    EXPECT_EQ(open->size(), 0);
    engine->insertMessage(quotes({{"BTC", {}, {}, {d("8")}, {d("1")}}}), 1);
    engine->insertMessage(orders({{"BTC", 5, d("9.5"), d("1"), 1}}), 2);
    // Set by a table of its own, BTC's up limit is 9: a buy at 9.5 is refused, a buy at 9 fills.
    engine->setLimitPriceTable(limits({"BTC"}, {d("9")}, {d("1")}));
    // Quoting the book again gives the buy at 9 an offer of 8 to meet, whatever the first fill
    // took from it.
    engine->insertMessage(quotes({{"BTC", {}, {}, {d("8")}, {d("1")}}}), 1);
    engine->insertMessage(orders({{"BTC", 5, d("9.5"), d("1"), 1}, {"BTC", 5, d("9"), d("1"), 1}}), 2);
    TableSP out = output();
    std::vector<int> statuses;
    for (INDEX row = 0; row < out->size(); ++row) statuses.push_back(out->getColumn(9)->getInt(row));
    // Two rows per order, the acknowledgement 4 and then the outcome: filled (1) without a limit,
    // refused (-1) at 9.5 over the limit of 9, filled (1) at 9.
    EXPECT_EQ(statuses, (std::vector<int>{4, 1, 4, -1, 4, 1}));
}

TEST_F(CryptoEngineTest, DoubleLimitsAreScaledAndNonNumbersRefused) {
    CryptoEngineBase* engine = make(13);
    // 0.29 is 28999999.99... units of 1e-8 as a double: scaled, it must still be exactly 0.29.
    engine->setLimitDataWithSymbol("BTC", 0.29, 0.1);
    engine->insertMessage(quotes({{"BTC", {}, {}, {d("0.2")}, {d("10")}}}), 1);
    engine->insertMessage(orders({{"BTC", 5, d("0.29"), d("1"), 1}, {"BTC", 5, d("0.30"), d("1"), 1}}), 2);
    TableSP out = output();
    // Each order writes an acknowledgement and an outcome, so rows 1 and 3 hold the outcomes: 0.29
    // equals the limit and fills, 0.30 is above it and is refused.
    ASSERT_EQ(out->size(), 4);
    EXPECT_EQ(out->getColumn(9)->getInt(1), 1);
    EXPECT_EQ(out->getColumn(9)->getInt(3), -1);
    EXPECT_EQ(errorOf([&] { engine->setLimitDataWithSymbol("BTC", std::nan(""), 0); }),
              "upLimitPrice must be a finite number");
}

// Every crypto table takes each decimal width at the engine's scale, read exactly as 128-bit values.
TEST_F(CryptoEngineTest, EveryDecimalWidthAtTheScaleIsTakenAlike) {
    // Values must fit the narrowest width: at scale 8 a DECIMAL32 reaches only about 21.47, so
    // 9.5, or 950000000 units, fits while 100 would not. That is why prices here stay small and
    // quotes(), with its last price of 100, is left at 128 bits.
    for (DATA_TYPE width : {DT_DECIMAL32, DT_DECIMAL64, DT_DECIMAL128}) {
        SCOPED_TRACE(Util::getDataTypeString(width));
        const std::string name = Util::getDataTypeString(width);
        // The width and the prefixes s and b give every engine of the loop its own name, since
        // none is dropped before the test ends.
        CryptoEngineBase* snapshot = make(13, details(), "s" + name);
        snapshot->setLimitPriceTable(Util::createTable(
            {"symbol", "up", "down"}, {strings({"BTC"}), decimals({d("9")}, kScale, width), decimals({0}, kScale, width)}));
        snapshot->insertMessage(quotes({{"BTC", {}, {}, {d("8")}, {d("1")}}}), 1);
        // Above the up limit of 9, refused; at 8.5 it fills at the offer of 8.
        snapshot->insertMessage(orders({{"BTC", 5, d("9.5"), d("1"), 1}, {"BTC", 5, d("8.5"), d("0.5"), 1}}, kScale, width), 2);
        TableSP out = output();
        ASSERT_EQ(out->size(), 4);
        EXPECT_EQ(out->getColumn(9)->getInt(1), -1);
        EXPECT_EQ(out->getColumn(9)->getInt(3), 1);

        // This replaces engine_, so the snapshot engine's output has to be checked before this
        // point.
        CryptoEngineBase* bar = make(14, details(), "b" + name);
        bar->insertMessage(bars(1, width), 1);
        EXPECT_NE(errorOf([&] { bar->insertMessage(bars(1, width, 4), 1); }).find("must be 8"), std::string::npos);
    }
}

}  // namespace
