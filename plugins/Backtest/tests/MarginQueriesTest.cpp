// The credit account's position queries (table, dictionary of createBacktester, JIT instance), the
// real-time tables that follow every trade report, and the compiled strategy's context and result
// instances.
#include <gtest/gtest.h>

#include "MarginTestSupport.h"
#include "hcx/HalcyraLib.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<MarginTradingEngine>;

const std::string SYMBOL = "600000.XSHG";
const std::string OTHER = "600036.XSHG";
// No reference row and no last price is made for this symbol, so a query for it shows the answer
// for a name the account does not know.
const std::string UNKNOWN = "600519.XSHG";

// An empty `values` gives a STRING vector of size 0, which the queries may treat differently from
// the VOID of noList(): the createBacktester form refuses the first and answers the second with a
// table.
ConstantSP strings(const std::vector<std::string>& values) {
    VectorSP vector = Util::createVector(DT_STRING, 0, static_cast<INDEX>(values.size()));
    for (const std::string& value : values) vector->appendString(&value, 1);
    return vector;
}

ConstantSP noList() { return new Void(false, false); }

// Cells are read as text, so quantities and amounts are compared in printed form, such as "100",
// whatever the column type is.
std::vector<std::string> column(const ConstantSP& table, const char* name) {
    std::vector<std::string> values;
    ConstantSP cells = static_cast<Table*>(table.get())->getColumn(name);
    for (INDEX i = 0; i < cells->size(); ++i) values.push_back(cells->getString(i));
    return values;
}

double number(const ConstantSP& result, const char* name) { return result->getMember(name)->getDouble(); }

// Columns are named by position, c0, c1 and so on. Tests that read a table made here therefore
// address the fifth column as "c4", whatever the engine calls it in its own tables.
TableSP emptyTable(const std::vector<DATA_TYPE>& types) {
    std::vector<std::string> names;
    for (size_t i = 0; i < types.size(); ++i) names.push_back("c" + std::to_string(i));
    return Util::createTable(names, types, 0, 8);
}

// A credit fill of `qty` at 10 as the account books it: reserved, then filled.
template <class Position>
void creditFill(Position& position, long long qty) {
    // Just the quantity is filled in. The reservation and the fill must use the same `qty`, so
    // that nothing of the order stays reserved afterwards.
    GeneralOrderInfo order;
    order.orderQty = qty;
    position.increaseUnfinishedBalance(order, 10);
    position.addTradeOrder(10, qty, 10, qty, 0);
}

// Builds credit engines without a running simulator: positions are booked directly, days are
// rolled by hand and trade reports are fed to onTrade as rows.
class MarginQueries : public StockFixture {
protected:
    // `change` runs after the defaults and before the engine is constructed, so it can override
    // any of them, and even replace the whole configuration.
    Engine make(const std::function<void(BacktestConfig&)>& change = nullptr) {
        BacktestConfig config = creditConfig(1);
        config.enableMinimumPerTransactionFee = false;
        if (change) change(config);
        std::vector<RefRow> rows;
        // One row per symbol for all seven dates of creditConfig, first and last included, 14 in
        // total. nextDay() looks the reference data up by date, so a test may roll forward within
        // this span.
        for (int date = JAN_3; date <= JAN_3 + 6; ++date) {
            for (const std::string& symbol : {SYMBOL, OTHER}) rows.push_back({symbol, date});
        }
        Engine engine = std::make_unique<MarginTradingEngine>(heap(), uniqueName("mq"), config, referenceTable(rows));
        // The engine's state is set by hand here: the matching flag has to agree with the
        // configuration for a test that chooses mode 3, and the trade date has to be the first
        // date of the reference rows.
        engine->isMatchingMode3 = config.matchingMode == 3;
        engine->currentTradeDate = JAN_3;
        // The starting price equals the price of the opening trades, so an open credit position
        // shows a profit or loss once a test moves the price or closes at another one.
        for (const std::string& symbol : {SYMBOL, OTHER}) engine->updateLastPrice(symbol, 10.0, false);
        return engine;
    }
    // Day 1: OTHER bought and sold out again; SYMBOL 200 collateral, 100 bought on margin and 100
    // sold short, all at 10.
    static void tradeFirstDay(MarginTradingEngine& engine) {
        CollateralPosition& other = engine.getCollateralPos(OTHER);
        // Direction 1 buys and 2 sells. The quantity returns to zero, but the day's trading
        // remains on the position, which is what keeps it listed until the day is rolled.
        other.updatePosition(1, 100, 10);
        other.updatePosition(2, 100, 11);
        engine.getCollateralPos(SYMBOL).updatePosition(1, 200, 10);
        creditFill(engine.getMarginBuyPos(SYMBOL), 100);
        creditFill(engine.getSecuLendingPos(SYMBOL), 100);
    }
    static void nextDay(MarginTradingEngine& engine) {
        // The positions are rolled while currentTradeDate still holds the old day. The date
        // advances next, because the reference data must be loaded for the new day.
        engine.updateAllDates(engine.currentTradeDate + 1);
        engine.currentTradeDate += 1;
        engine.updateAllDatesSecurityReferenceData(engine.currentTradeDate);
    }
    // An open order of `direction` the simulator knows, with what the direction reserves, then
    // the simulator's report of it.
    void report(MarginTradingEngine& engine, long long id, int direction, long long qty, int status) {
        // The reference points into engine.openOrders, so the change to unfinishedCreditQty below
        // reaches the order the engine will look up. It must be made before onTrade runs.
        GeneralOrderInfo& order = openCreditOrder(engine, SYMBOL, id, direction, qty);
        // Direction 3 is the margin buy, the one direction these tests report. Another direction
        // would arrive here without a reservation.
        if (direction == 3) {
            engine.getMarginBuyPos(SYMBOL).increaseUnfinishedBalance(order, 10.0);
            order.unfinishedCreditQty = qty;
        }
        // A traded quantity is reported for status 1 alone; a cancellation (2) or a rejected
        // cancel (-2) carries 0.
        std::vector<ConstantSP> row =
            resultRow(engine.config, order.matchOrderId, SYMBOL, 1, 10.0, status == 1 ? qty : 0, 10.0, status);
        // A fatal assertion needs a function returning void, and it leaves this helper without
        // ending the calling test.
        ASSERT_EQ(outcome([&] { engine.onTrade(row); }), "ok");
    }
};

TEST_F(MarginQueries, TablesInAscendingSymbolOrderWithoutFlatPositions) {
    Engine engine = make();
    tradeFirstDay(*engine);
    // Bought and sold out today: still listed.
    EXPECT_EQ(column(engine->getMarginSecuPosition(noList()), "symbol"), (std::vector<std::string>{SYMBOL, OTHER}));
    // Asked for in descending order, listed ascending.
    EXPECT_EQ(column(engine->getMarginSecuPosition(strings({OTHER, SYMBOL})), "symbol"),
              (std::vector<std::string>{SYMBOL, OTHER}));

    // After the roll OTHER has neither a quantity nor trades of the current day, so it drops out
    // of the tables, even when it is asked for by name.
    nextDay(*engine);
    // Raised after the roll to separate booked amounts from valuation: the rows expected below
    // keep 200 * 10 = 2000 and 100 * 10 = 1000, while the profit columns follow the new price.
    engine->updateLastPrice(SYMBOL, 11.0, false);
    struct Case {
        const char* what;
        ConstantSP symbols;
        std::vector<std::string> listed;
    };
    // A null and an empty list both mean all positions here. An unknown symbol gives a table
    // without rows, not an error.
    const std::vector<Case> cases = {
        {"null list", noList(), {SYMBOL}},
        {"empty list", strings({}), {SYMBOL}},
        {"both symbols, descending", strings({OTHER, SYMBOL}), {SYMBOL}},
        {"an unknown symbol", strings({UNKNOWN}), {}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(column(engine->getMarginSecuPosition(c.symbols), "symbol"), c.listed) << c.what;
        EXPECT_EQ(column(engine->getMarginBuyPosition(c.symbols), "symbol"), c.listed) << c.what;
        EXPECT_EQ(column(engine->getSecuLendingSecuPosition(c.symbols), "symbol"), c.listed) << c.what;
    }
    struct Row {
        ConstantSP table;
        std::vector<std::string> values;
    };
    // The ninth value is the profit at the last price of 11: (11 - 10) * 100 = 100 for the margin
    // buy, and the same amount lost, -100, for the short sale.
    const std::vector<Row> rows = {
        {engine->getMarginSecuPosition(noList()), {SYMBOL, "200", "2000", "200", "2000", "0", "0"}},
        {engine->getMarginBuyPosition(noList()), {SYMBOL, "100", "1000", "1000", "100", "1000", "0", "0", "100", "0"}},
        {engine->getSecuLendingSecuPosition(noList()),
         {SYMBOL, "100", "1000", "1000", "100", "1000", "0", "0", "-100", "0"}},
    };
    for (const Row& r : rows) {
        ASSERT_EQ(r.table->rows(), 1);
        std::vector<std::string> values;
        // The whole row is compared in column order, so a column that is moved, added or dropped
        // fails the test as well as a wrong amount.
        for (INDEX c = 0; c < r.table->columns(); ++c) values.push_back(r.table->getColumn(c)->getString(0));
        EXPECT_EQ(values, r.values);
    }
    EXPECT_EQ(static_cast<Table*>(rows[1].table.get())->getColumnName(8), "marginBuyProfit");
}

TEST_F(MarginQueries, DictionaryOfOneSymbolStartsEmpty) {
    // This flag turns the answer for a one-symbol list from a table into a dictionary.
    Engine engine = make([](BacktestConfig& c) { c.fromCreateBacktester = true; });
    tradeFirstDay(*engine);
    ConstantSP held = engine->getMarginBuyPosition(strings({SYMBOL}));
    ASSERT_TRUE(held->isDictionary());
    EXPECT_EQ(held->getMember("symbol")->getString(), SYMBOL);
    EXPECT_EQ(held->getMember("longPosition")->getLong(), 100);
    EXPECT_EQ(number(held, "buyValue"), 1000);
    // A symbol without position shows its own name and zeros, never the previous answer.
    ConstantSP unknown = engine->getMarginBuyPosition(strings({UNKNOWN}));
    EXPECT_EQ(unknown->getMember("symbol")->getString(), UNKNOWN);
    EXPECT_EQ(unknown->getMember("longPosition")->getLong(), 0);
    EXPECT_EQ(number(unknown, "buyValue"), 0);
    // Read again after the query for UNKNOWN: each answer is a dictionary of its own here, unlike
    // the shared instance in JIT mode.
    EXPECT_EQ(held->getMember("longPosition")->getLong(), 100);
    EXPECT_EQ(unknown->size(), held->size());
    // OTHER was traded as collateral and not sold short, so a symbol the account does know also
    // answers with a zero lending position.
    EXPECT_EQ(engine->getSecuLendingSecuPosition(strings({OTHER}))->getMember("shortPosition")->getLong(), 0);
    // Without a list every position comes as a table.
    EXPECT_TRUE(engine->getMarginSecuPosition(noList())->isTable());
    for (const ConstantSP& list : {strings({}), strings({SYMBOL, OTHER})}) {
        EXPECT_EQ(outcome([&] { engine->getMarginSecuPosition(list); }),
                  "[PLUGIN::BACKTEST] SymbolList size should be 1 when engine is created by createBacktester.");
    }
}

TEST_F(MarginQueries, JitInstancesOfOneSymbol) {
    Engine engine = make([](BacktestConfig& c) { c.jit = true; });
    using Query = ConstantSP (MarginTradingEngine::*)(const ConstantSP&);
    // The refusal texts carry other names than two of the methods: getMarginBuyPosition reports
    // getMarginTradingPosition, and getSecuLendingSecuPosition reports getSecuLendingPosition.
    const std::vector<std::pair<Query, std::string>> refusals = {
        {&MarginTradingEngine::getMarginSecuPosition, "getMarginSecuPosition"},
        {&MarginTradingEngine::getMarginBuyPosition, "getMarginTradingPosition"},
        {&MarginTradingEngine::getSecuLendingSecuPosition, "getSecuLendingPosition"}};
    for (const auto& [query, entry] : refusals) {
        // Unlike the table and dictionary forms, JIT mode refuses a null list too; exactly one
        // symbol is required.
        for (const ConstantSP& list : {noList(), strings({}), strings({SYMBOL, OTHER})}) {
            // The init capture is needed because C++17 does not let a lambda capture a structured
            // binding by name.
            EXPECT_EQ(outcome([&, query = query] { ((*engine).*query)(list); }),
                      "[PLUGIN::BACKTEST]the size of symbolList in " + entry + " must be 1 in JIT mode.");
        }
    }
    // The reference is kept so that the same position can be closed further down, after a day has
    // passed.
    MarginBuyPosition& marginBuy = engine->getMarginBuyPos(SYMBOL);
    creditFill(marginBuy, 100);
    engine->getCollateralPos(SYMBOL).updatePosition(1, 100, 10);
    ConstantSP held = engine->getMarginBuyPosition(strings({SYMBOL}));
    EXPECT_EQ(held->getMember("longPosition")->getLong(), 100);
    ConstantSP unknown = engine->getMarginBuyPosition(strings({UNKNOWN}));
    // Both answers are one object that the second query rewrote, so `held` now describes UNKNOWN.
    // Fields must be read before the next query, as the check of longPosition above does.
    EXPECT_EQ(held.get(), unknown.get());
    EXPECT_EQ(unknown->getMember("symbol")->getString(), UNKNOWN);
    EXPECT_EQ(unknown->getMember("longPosition")->getLong(), 0);
    EXPECT_EQ(number(unknown, "financialFee"), 0);

    // Closed on an earlier day: the collateral instance shows zeros, the margin-buy instance the
    // position's realised profit.
    nextDay(*engine);
    double cash = 0;
    double surplus = 0;
    // Closes the 100 bought at 10 for 11, which realises (11 - 10) * 100 = 100, the
    // marginBuyProfit expected below. The two amounts passed along are not checked.
    marginBuy.addCloseOrder(11, 100, 0, cash, surplus);
    engine->getCollateralPos(SYMBOL).updatePosition(2, 100, 11);
    // The second roll turns the closing into a trade of an earlier day, the case in which the two
    // instances differ.
    nextDay(*engine);
    EXPECT_EQ(number(engine->getMarginBuyPosition(strings({SYMBOL})), "marginBuyProfit"), 100);
    EXPECT_EQ(number(engine->getMarginSecuPosition(strings({SYMBOL})), "buyValue"), 0);
    EXPECT_EQ(engine->getMarginSecuPosition(strings({SYMBOL}))->getMember("symbol")->getString(), SYMBOL);
}

TEST_F(MarginQueries, JitContextAndResultInstances) {
    Engine engine = make([](BacktestConfig& c) {
        c.jit = true;
        // The keys of the user's context become members of the compiled context instance, next to
        // the engine's own such as tradeDate. The initial value of `bars` is a LONG, and the
        // callback adds to it.
        DictionarySP userContext = dictionary();
        userContext->set("bars", new Long(0));
        c.configDict->set("context", userContext);
    });
    ConstantSP context = engine->getContextDict();
    EXPECT_EQ(context->getMember("engine")->getLong(), engine->engineId);
    EXPECT_EQ(context->getMember("tradeDate")->getInt(), JAN_3);
    EXPECT_EQ(context->getMember("barTime")->getLong(), 0);

    FunctionDefSP onSnapshot(HalcyraLib::execute(session, "def (ctx, msg, ind) { ctx.bars = ctx.bars + 1 }")
                                 .getAs<FunctionDef>());
    FunctionDefSP none;
    // The third callback slot is onBar and the fourth onSnapshot. The slots left null must not
    // produce an entry point, which the check of jitOnBar confirms.
    engine->initializeEngine(heap(), none, none, none, onSnapshot, none, none, none, none, none, nullptr);
    EXPECT_NE(engine->jitCallbacks.jitOnSnapshot, nullptr);
    EXPECT_EQ(engine->jitCallbacks.jitOnBar, nullptr);
    // The instance the compiled callbacks change is the one the context query returns.
    ASSERT_EQ(outcome([&] {
                  // One snapshot and the end marker are appended, and `bars` ends at 1: the marker
                  // does not reach the callback as a message.
                  engine->appendQuotationMsg(heap(), withEndMarker(snapshotTable({{SYMBOL, jan3(9, 30)}})));
              }),
              "ok");
    EXPECT_EQ(engine->getContextDict().get(), context.get());
    EXPECT_EQ(context->getMember("bars")->getLong(), 1);

    ConstantSP portfolio = engine->computeRealTimeTotalPortfolios();
    // Nothing has been traded yet. These values have to be checked before the next computation,
    // which updates the same instance.
    EXPECT_EQ(number(portfolio, "totalEquity"), 100000);
    EXPECT_EQ(number(portfolio, "lineOfCredit"), 1000000);
    creditFill(engine->getMarginBuyPos(SYMBOL), 100);
    ConstantSP again = engine->computeRealTimeTotalPortfolios();
    EXPECT_EQ(portfolio.get(), again.get());
    // 100 shares bought on margin at 10 make a debt of 1000.
    EXPECT_EQ(number(again, "marginDebt"), 1000);

    GeneralOrderInfo order;
    order.orderId = 7;
    order.symbol = SYMBOL;
    order.orderQty = 100;
    order.direction = 3;
    order.price = 9.5;
    // Put straight into the map without a simulator id, which is enough for a query that lists
    // open orders.
    engine->openOrders[7] = order;
    ConstantSP open = engine->getOpenOrders(heap(), "", {}, "", false);
    ASSERT_EQ(open->size(), 1);
    // In JIT mode the list holds one instance per order, read by member and not by table column.
    EXPECT_EQ(open->get(0)->getMember("orderId")->getLong(), 7);
    EXPECT_EQ(open->get(0)->getMember("direction")->getInt(), 3);
}

TEST_F(MarginQueries, JitEntryPointsOnlyForTheCallbacksGiven) {
    FunctionDefSP quotation(HalcyraLib::execute(session, "def (ctx, msg, ind) { }").getAs<FunctionDef>());
    FunctionDefSP none;
    struct Case {
        const char* what;
        int dataType;
        FunctionDefSP onBar, onSnapshot;
    };
    for (const Case& c : std::vector<Case>{{"onBar alone", 3, quotation, none}, {"onSnapshot alone", 1, none, quotation}}) {
        Engine engine = make([&](BacktestConfig& config) {
            // Replaces everything make() has set so far, because the data type must fit the
            // callback under test. The jit flag therefore has to be set after it.
            config = creditConfig(c.dataType);
            config.jit = true;
        });
        engine->initializeEngine(heap(), none, none, c.onBar, c.onSnapshot, none, none, none, none, none, nullptr);
        // Both entry points are checked in both cases: the one given must exist, and the other
        // must stay null.
        EXPECT_EQ(engine->jitCallbacks.jitOnBar != nullptr, !c.onBar.isNull()) << c.what;
        EXPECT_EQ(engine->jitCallbacks.jitOnSnapshot != nullptr, !c.onSnapshot.isNull()) << c.what;
    }
}

TEST_F(MarginQueries, JitIndicatorRowsAreMarginInstances) {
    Engine engine = make([](BacktestConfig& c) {
        c.jit = true;
        DictionarySP userContext = dictionary();
        // Collects what the callback sees. Each call appends the indicator value and a semicolon,
        // so the text shows the number of calls as well as the values.
        userContext->set("seen", new String(""));
        c.configDict->set("context", userContext);
    });
    FunctionDefSP onSnapshot(
        HalcyraLib::execute(session, "def (ctx, msg, ind) { ctx.seen = ctx.seen + string(ind.m) + \";\" }")
            .getAs<FunctionDef>());
    FunctionDefSP none;
    engine->initializeEngine(heap(), none, none, none, onSnapshot, none, none, none, none, none, nullptr);
    DictionarySP metrics = dictionary();
    // The metric is passed as metacode and evaluated on the snapshot columns: a last price of 10
    // gives 20.
    metrics->set("m", HalcyraLib::execute(session, "<lastPrice * 2>"));
    engine->indicatorInfo.subIndicatorArgs.push_back(SubIndicatorArg{"snapshot", "stock", metrics});
    TableSP table = withEndMarker(snapshotTable({{SYMBOL, jan3(9, 30)}}));
    // The test calls subscribeIndicatorImpl itself, ahead of the first message, so it also sets
    // this state by hand. The subscription must be in place before the table is appended.
    engine->indicatorInfo.beforeFirstQuotation = false;
    engine->subscribeIndicatorImpl(heap(), table);
    ASSERT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), table); }), "ok");
    // A single "20;" proves that the callback ran once and already had the indicator for that
    // snapshot.
    EXPECT_EQ(engine->getContextDict()->getMember("seen")->getString(), "20;");
    EXPECT_EQ(engine->jitField.snapshotIndicatorClass->getFullName(), "BacktestClass::MarginOnSnapshotIndicator");
    engine->Uninitialize(heap());
}

TEST_F(MarginQueries, RealTimeTablesChecked) {
    Engine engine = make();
    struct Case {
        const char* what;
        std::function<void(RealTimeOutputTables&)> given;
        std::string expected;
    };
    // One column short of the expected layout, so the check on the number of columns has to catch
    // it.
    std::vector<DATA_TYPE> secu = marginSecuPositionTypes;
    secu.pop_back();
    std::vector<DATA_TYPE> lending = secuLendingPositionTypes;
    // The number of columns stays right and a single type is wrong, so counting columns would not
    // find it.
    lending[1] = DT_INT;
    const std::vector<Case> cases = {
        {"a wrong trade details table",
         [&](RealTimeOutputTables& t) { t.tradeDetails = emptyTable({DT_INT}); },
         "[PLUGIN::BACKTEST] wrong table structure for tradeDetails: the table has 1 columns; expect"
              "ed the columns orderId LONG, symbol STRING, direction INT, sendTime TIMESTAMP, orderPrice "
              "DOUBLE, orderQty LONG, tradeTime TIMESTAMP, tradePrice DOUBLE, tradeQty LONG, orderStatus "
              "INT, label STRING, orderInfo STRING."},
        {"six secuPosition columns", [&](RealTimeOutputTables& t) { t.secuPosition = emptyTable(secu); },
         "[PLUGIN::BACKTEST] wrong table structure for secuPosition"},
        {"an INT lending quantity", [&](RealTimeOutputTables& t) { t.secuLendingPosition = emptyTable(lending); },
         "[PLUGIN::BACKTEST] wrong table structure for secuLendingPosition"},
        {"the three position tables",
         [&](RealTimeOutputTables& t) {
             // The columns are called c0, c1 and so on, and the set is still accepted: position
             // tables are checked by their types, not their names.
             t.secuPosition = emptyTable(marginSecuPositionTypes);
             t.tradingPosition = emptyTable(marginBuyPositionTypes);
             t.secuLendingPosition = emptyTable(secuLendingPositionTypes);
             // The stock engine's position table is stored unchecked: a credit account has none.
             t.position = emptyTable({DT_INT});
         },
         "ok"},
    };
    for (const Case& c : cases) {
        RealTimeOutputTables tables;
        // Each case starts from a fresh set, so the tables it does not fill in stay null and are
        // not checked.
        c.given(tables);
        EXPECT_EQ(outcome([&] { engine->setRealTimeOutputTable(heap(), tables); }), c.expected) << c.what;
    }
    // A valid trade details table alone passes.
    RealTimeOutputTables details;
    // The engine's own trade details supply a table with exactly the expected columns.
    details.tradeDetails = asType<Table>(engine->tradeDetails->getValue());
    EXPECT_EQ(outcome([&] { engine->setRealTimeOutputTable(heap(), details); }), "ok");
    // A refused set stores none of its tables, the valid ones neither.
    RealTimeOutputTables refused;
    refused.tradingPosition = emptyTable(marginBuyPositionTypes);
    // The invalid member of the set; the margin-buy table beside it is valid and would take a row
    // from the report below if it had been stored.
    refused.secuPosition = emptyTable(secu);
    EXPECT_NE(outcome([&] { engine->setRealTimeOutputTable(heap(), refused); }), "ok");
    report(*engine, 1, 3, 100, 1);
    EXPECT_EQ(refused.tradingPosition->rows(), 0);
    // The refused call also left the earlier setting in force: the details table accepted before
    // it receives the fill.
    EXPECT_EQ(details.tradeDetails->rows(), 1);
}

TEST_F(MarginQueries, RealTimeRowsFollowEveryReport) {
    Engine engine = make();
    // The quantities differ, 300 as collateral, 50 sold short and 100 to be bought on margin, so
    // each row can be told apart by its quantity alone.
    engine->getCollateralPos(SYMBOL).updatePosition(1, 300, 10);
    creditFill(engine->getSecuLendingPos(SYMBOL), 50);
    // Margin-buy and lending rows share one layout: one table shows which comes first.
    TableSP credit = emptyTable(marginBuyPositionTypes);
    TableSP collateral = emptyTable(marginSecuPositionTypes);
    // Built from the engine's own portfolio columns, which lets the test read marginDebt by name.
    TableSP totals = Util::createTable(engine->portfolios.colNames, engine->portfolios.colTypes, 0, 8);
    RealTimeOutputTables tables;
    tables.tradingPosition = credit;
    tables.secuLendingPosition = credit;
    tables.secuPosition = collateral;
    tables.totalPortfolios = totals;
    ASSERT_EQ(outcome([&] { engine->setRealTimeOutputTable(heap(), tables); }), "ok");

    // One report adds one row per position to each table that was set, and one row of totals. The
    // debt is 100 * 10 = 1000.
    report(*engine, 1, 3, 100, 1);
    EXPECT_EQ(column(credit, "c4"), (std::vector<std::string>{"100", "50"}));  // margin-buy, then lending
    EXPECT_EQ(column(collateral, "c3"), std::vector<std::string>{"300"});
    EXPECT_EQ(totals->rows(), 1);
    EXPECT_EQ(totals->getColumn("marginDebt")->getDouble(0), 1000);

    report(*engine, 2, 3, 100, -2);  // cancel rejected: nothing
    EXPECT_EQ(credit->rows(), 2);
    report(*engine, 3, 3, 100, 2);   // cancelled: the rows as they stand
    // Rows are appended and earlier ones are kept: the cancellation adds a margin-buy and a
    // lending row to the two from the fill.
    EXPECT_EQ(credit->rows(), 4);
    EXPECT_EQ(collateral->rows(), 2);
    EXPECT_EQ(totals->rows(), 2);

    // Filled at once: the same rows.
    Engine direct = make([](BacktestConfig& c) { c.matchingMode = 3; });
    TableSP directCredit = emptyTable(marginBuyPositionTypes);
    RealTimeOutputTables directTables;
    directTables.tradingPosition = directCredit;
    ASSERT_EQ(outcome([&] { direct->setRealTimeOutputTable(heap(), directTables); }), "ok");
    // In matching mode 3 the order is filled inside submitUserOrder, so the row must appear
    // without any call of onTrade. The account has no short sale here, hence the single row.
    ASSERT_EQ(outcome([&] { direct->submitUserOrder(heap(), "", basicOrders({{SYMBOL, 5, 10.0, 100, 3}}), 0, ""); }),
              "ok");
    EXPECT_EQ(column(directCredit, "c4"), std::vector<std::string>{"100"});
}

TEST_F(MarginQueries, StockQueriesAreNotOffered) {
    Engine engine = make();
    EXPECT_EQ(outcome([&] { engine->getPosition(heap(), SYMBOL); }),
              "[PLUGIN::BACKTEST] Not implement function getPosition in current strategy.");
    EXPECT_EQ(outcome([&] { engine->getTodayPnl(SYMBOL, ""); }),
              "[PLUGIN::BACKTEST] Not implement function getTodayPnl in current strategy.");
    // The message says getPositionJIT although the method is getPositionByJIT; the expected text
    // follows the message.
    EXPECT_EQ(outcome([&] { engine->getPositionByJIT(heap(), SYMBOL); }),
              "[PLUGIN::BACKTEST] Not implement function getPositionJIT in current strategy.");
}

}  // namespace
}  // namespace bttest
