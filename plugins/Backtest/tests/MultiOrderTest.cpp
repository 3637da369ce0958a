// The multi-asset engine's order routing and its day end: order tuples completed and sent to the
// account of their asset, and the strategy's and the accounts' daily rows in separate and shared
// cash.
#include <gtest/gtest.h>

#include "MultiTestSupport.h"
#include "hcx/ScalarFactory.h"

namespace bttest {
namespace {

using Multi = std::unique_ptr<MultiBacktestEngine>;

// In 64 bits, so that a day number times this constant is too: 25 days of milliseconds are already
// 2,160,000,000, more than a 32-bit int holds.
constexpr long long DAY_MS = 86400000LL;

// An order tuple; a null entry stands for a field left out.
VectorSP tuple(std::vector<ConstantSP> fields) {
    // The vector starts at size 0 with room reserved, because append adds behind the existing
    // elements. DT_ANY lets the fields keep their different types.
    VectorSP t = Util::createVector(DT_ANY, 0, static_cast<INDEX>(fields.size()));
    for (const ConstantSP& f : fields) t->append(f);
    return t;
}

// The null keeps its type, as a field left out by a script would, so the engine has to recognise
// it by its nullness.
ConstantSP nullOf(DATA_TYPE type) { return Util::createNullConstant(type); }

// Fills the twelve fields in the order the engine expects: symbol, symbolSource, timestamp,
// orderType, price, stopLossPrice, takeProfitPrice, orderQty, direction, slippage, timeInForce,
// expireTime. The tests vary positions 0, 1, 4 and 8; the quantity is 100 and the expiry is left
// out.
VectorSP order(const std::string& symbol, ConstantSP source, ConstantSP price, ConstantSP direction) {
    return tuple({str(symbol), source, new Timestamp(JAN_3 * DAY_MS), i32(5), price, f64(0), f64(0), i32(100),
                  direction, f64(0), i32(0), nullOf(DT_TIMESTAMP)});
}

// Engines on bar data with unified messages off and a single empty bar callback. The tests drive
// orders and day ends by calling the engine directly, and read its accounts' state afterwards.
class MultiOrders : public MultiFixture {
public:
    Multi build(std::vector<std::pair<std::string, ConstantSP>> cash, const ConstantSP& reference) {
        Multi engine = make(multiConfig(std::move(cash), 3, false), reference);
        FunctionDefSP bar = new TestCallback("onBar", [](std::vector<ConstantSP>&) {});
        FunctionDefSP none;
        engine->initializeEngine(heap(), none, none, bar, none, none, none, none, none, none, nullptr);
        return engine;
    }
};

TEST_F(MultiOrders, OrderTuplesAreCheckedCompletedAndRouted) {
    const TableSP reference = combinedReference({{"IF", 1}, {"IO", 2}});
    Multi all = build({{"stock", f64(1e6)}, {"futures", f64(1e6)}, {"option", f64(1e6)}}, reference);
    // Has no stock account, so it shows what happens when the fallback for unknown symbols and for
    // cancellations is not there.
    Multi noStock = build({{"futures", f64(1e6)}}, combinedReference({{"IF", 1}}));
    struct Case {
        const char* name;
        // Borrowed from the two engines above, which outlive the cases.
        MultiBacktestEngine* engine;
        ConstantSP msg;
        std::string account;
        std::string expected;  // the account code, or the error
    };
    // One field too many: the count is checked exactly, so a valid order with an extra value is
    // refused rather than cut short.
    VectorSP longer = order("S1", str("X"), f64(10), i32(1));
    longer->append(i32(0));
    // The expected numbers are account codes: 0 stock, 2 futures, 3 option. They are not the asset
    // codes of the reference table, where IF has 1 and IO has 2. The account is the named one if
    // given, else the reference's, else stock. An exercise is direction 5 as an INT; the same 5 as
    // a LONG is treated as an ordinary order and so needs a price.
    const std::vector<Case> cases{
        {"13 fields", all.get(), longer, "",
         "[PLUGIN::BACKTEST] Invalid num of order tuple. The multi-asset engine takes 12 fields, given 13: symbol, "
         "symbolSource, timestamp, orderType, price, stopLossPrice, takeProfitPrice, orderQty, direction, slippage, "
         "timeInForce, expireTime."},
        {"a table", all.get(), table({"symbol"}, {DT_STRING}, 1), "",
         "[PLUGIN::BACKTEST] Only support tuple data form to submit order in multi backtest."},
        {"symbol not a string", all.get(), tuple({i32(1), str(""), str(""), str(""), str(""), str(""), str(""), str(""),
                                                  str(""), str(""), str(""), str("")}),
         "", "[PLUGIN::BACKTEST] Symbol field shoule be a string scalar."},
        {"unknown symbol goes to stock", all.get(), order("S1", str("X"), f64(10), i32(1)), "", "0"},
        {"reference symbol goes to its asset", all.get(), order("IF", str("X"), f64(10), i32(1)), "", "2"},
        {"named account wins", all.get(), order("IF", str("X"), f64(10), i32(1)), "options", "3"},
        {"bad account", all.get(), order("IF", str("X"), f64(10), i32(1)), "bond",
         "[PLUGIN::BACKTEST] Invalid account string bond."},
        {"no stock account", noStock.get(), order("S1", str("X"), f64(10), i32(1)), "",
         "[PLUGIN::BACKTEST] Can't get assetType from security reference data and there's no stock asset, please "
         "specify the assetType argument."},
        {"futures without symbolSource", all.get(), order("IF", nullOf(DT_STRING), f64(10), i32(1)), "",
         "[PLUGIN::BACKTEST] Can't ignore param symbolSource in futures or option account."},
        {"stock without symbolSource", all.get(), order("S1", nullOf(DT_STRING), f64(10), i32(1)), "", "0"},
        {"stock without price", all.get(), order("S1", str("X"), nullOf(DT_DOUBLE), i32(1)), "",
         "[PLUGIN::BACKTEST] Can't ignore param price in stock account."},
        {"exercise without price", all.get(), order("IO", str("X"), nullOf(DT_DOUBLE), i32(5)), "", "3"},
        {"exercise without symbolSource", all.get(), order("IO", nullOf(DT_STRING), nullOf(DT_DOUBLE), i32(5)), "",
         "[PLUGIN::BACKTEST] Can't ignore param symbolSource in exercise option in option account ."},
        {"direction 5 as LONG is an ordinary order", all.get(), order("IO", str("X"), nullOf(DT_DOUBLE), i64(5)), "",
         "[PLUGIN::BACKTEST] Can't ignore param price in futures or option account."},
    };
    // fillOrderParam writes the defaults into the tuple it is given, so each case has a tuple of
    // its own and none sees another's completed fields.
    for (const Case& c : cases) {
        std::string code;
        const std::string result =
            outcome([&] { code = std::to_string(static_cast<int>(c.engine->fillOrderParam(c.msg, c.account))); });
        // The code is meaningful just when the call succeeded; otherwise the error text is
        // compared instead.
        EXPECT_EQ(result == "ok" ? code : result, c.expected) << c.name;
    }
    // Fields left out take their type's default: "" for a string, 0.0 for a price.
    VectorSP stock = order("S1", nullOf(DT_STRING), f64(10), i32(1));
    all->fillOrderParam(stock, "");
    EXPECT_EQ(stock->get(1)->getString(), "");
    // An empty string may itself count as null, so isNull alone proves nothing. What must not
    // remain is a null of some other type.
    EXPECT_FALSE(stock->get(1)->isNull() && stock->get(1)->getType() != DT_STRING);
    // An exercise needs no price, but later code reads the field as a number, so the null at
    // position 4 must become 0.0.
    VectorSP exercise = order("IO", str("X"), nullOf(DT_DOUBLE), i32(5));
    all->fillOrderParam(exercise, "");
    EXPECT_EQ(exercise->get(4)->getDouble(), 0.0);
    // The 1 before the last argument is the algorithm order type, of which this engine accepts 0
    // alone. The order itself is valid, so the type is the sole reason for the refusal.
    EXPECT_EQ(outcome([&] { all->submitUserOrder(heap(), "", order("S1", str("X"), f64(10), i32(1)), 1, ""); }),
              "[PLUGIN::BACKTEST] Algorithm order type 1 is not one of the multiAsset engine's: 0.");
    // A cancellation without an account is the stock account's.
    EXPECT_EQ(outcome([&] { noStock->cancelAccountOrder(heap(), "", {}, "", ""); }),
              "[PLUGIN::BACKTEST] cancelOrder: the engine of strategy stock doesn't exist.");
}

TEST_F(MultiOrders, PositionsAreSetBeforeTheFirstQuotationOnly) {
    Multi engine = build({{"stock", f64(1e6)}}, nullptr);
    EXPECT_EQ(outcome([&] { engine->setPosition("600000.XSHG", 100, 10, 10, ""); }),
              "[PLUGIN::BACKTEST] Argument account can't be empty.");
    engine->setPosition("600000.XSHG", 100, 10, 10, "stock");
    // Runs the initialization that belongs to the first quotation, without any rows: this step
    // closes the time for setting positions, even before a price has been processed.
    engine->initAgainToSubIndicator(heap(), table(engine->quotationBuffer.names, engine->quotationBuffer.types));
    EXPECT_EQ(outcome([&] { engine->setPosition("600000.XSHG", 100, 10, 10, "stock"); }),
              "[PLUGIN::BACKTEST] Invoke setPosition should before appendQuotationMsg.");
}

// With shared cash the account tables must be there, with all 16 columns and no rows, before the
// first day end, so a query made early gets a table.
TEST_F(MultiOrders, SharedCashHasItsAccountTablesFromTheStart) {
    Multi engine = build({{"stock,futures", f64(2e6)}}, combinedReference({{"IF", 1}}));
    for (Strategy code : {Strategy::stock, Strategy::futures}) {
        TableSP daily = asType<Table>(engine->getDailyTotalPortfolios(heap(), code == Strategy::stock ? "stock" : "futures"));
        EXPECT_EQ(daily->columns(), 16);
        EXPECT_EQ(daily->rows(), 0);
    }
    // Compares the pointers: the strategy's query returns the engine's own table, not a copy, and
    // changes made to it would show in the engine.
    EXPECT_EQ(engine->getDailyTotalPortfolios(heap(), "strategy").get(), engine->portfolios.dailyTable.get());
    EXPECT_EQ(outcome([&] { engine->computeAccountRealTimeTotalPortfolios(""); }),
              "[PLUGIN::BACKTEST] Argument account can't be empty.");
}

TEST_F(MultiOrders, SharedCashRowsShowTheSharedCashAndNoAccountEquity) {
    Multi engine = build({{"stock,futures", f64(2e6)}}, combinedReference({{"IF", 1}}));
    engine->currentTradeDate = JAN_3;
    // Stands in for a day on which stock quotations arrived and futures ones did not.
    engine->assetTriggered[Strategy::stock] = true;
    engine->handleAfterTrade(heap(), false);
    TableSP strategy = engine->portfolios.dailyTable;
    ASSERT_EQ(strategy->rows(), 1);
    // The shared 2e6 enters the strategy's equity once, not once per account, which would give
    // 4e6. The net value is then 2e6 / 2e6 = 1.
    EXPECT_EQ(strategy->getColumn(std::string("totalEquity"))->getDouble(0), 2e6);
    EXPECT_EQ(strategy->getColumn(std::string("netValue"))->getDouble(0), 1.0);
    // Both accounts show the whole shared cash, so their cash must not be added up. No part of it
    // belongs to one account, which is why equity and the figures derived from it are null rather
    // than 0, while the profit is a real 0.
    for (const char* account : {"stock", "futures"}) {
        TableSP rows = engine->getDailyTotalPortfolios(heap(), account);
        ASSERT_EQ(rows->rows(), 1) << account;
        EXPECT_EQ(rows->getColumn(std::string("cash"))->getDouble(0), 2e6);
        for (const char* column : {"totalEquity", "netValue", "totalReturn", "ratio"}) {
            EXPECT_TRUE(rows->getColumn(std::string(column))->isNull(0)) << account << " " << column;
        }
        EXPECT_EQ(rows->getColumn(std::string("pnl"))->getDouble(0), 0.0);
    }
    // An empty account name returns all rows together, the strategy first. The stock account is
    // labelled "stocks" in this column although the queries use "stock".
    EXPECT_EQ(columnText(engine->getDailyTotalPortfolios(heap(), ""), "assetType"), "strategy stocks futures");
    // Only the account that had quotations counts the day.
    EXPECT_EQ(engine->stockAccount->summary.settledDays, 1);
    EXPECT_EQ(engine->futuresAccount->summary.settledDays, 0);
    // The day end clears the mark, so the next day counts for stock again only after new
    // quotations.
    EXPECT_FALSE(engine->assetTriggered.at(Strategy::stock));
    // The strategy counts the day although just one of its accounts had quotations.
    EXPECT_EQ(engine->summary.settledDays, 1);
}

TEST_F(MultiOrders, SeparateCashSumsTheAccountsIntoTheStrategyRow) {
    // Two keys, so the accounts have separate cash and the strategy row can be formed by adding
    // them.
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(5e5)}}, combinedReference({{"IF", 1}}));
    engine->currentTradeDate = JAN_3;
    engine->handleAfterTrade(heap(), false);
    TableSP strategy = engine->portfolios.dailyTable;
    ASSERT_EQ(strategy->rows(), 1);
    // 1e6 + 5e5 = 1.5e6. With no positions and nothing frozen, equity and cash are the same sum.
    EXPECT_EQ(strategy->getColumn(std::string("totalEquity"))->getDouble(0), 1.5e6);
    EXPECT_EQ(strategy->getColumn(std::string("cash"))->getDouble(0), 1.5e6);
    EXPECT_EQ(strategy->getColumn(std::string("frozenFunds"))->getDouble(0), 0.0);
    EXPECT_EQ(columnText(strategy, "assetType"), "strategy");
    // Separate cash gives the account an equity of its own, 5e5, where shared cash leaves this
    // column null.
    TableSP futures = engine->getDailyTotalPortfolios(heap(), "futures");
    EXPECT_EQ(columnText(futures, "assetType"), "futures");
    EXPECT_EQ(futures->getColumn(std::string("totalEquity"))->getDouble(0), 5e5);
}

TEST_F(MultiOrders, ABenchmarkNeverQuotedFailsTheSettlement) {
    BacktestConfig c = multiConfig({{"stock", f64(1e6)}}, 3, false);
    // A benchmark is configured but no quotation for it is ever sent, so the day end has no price
    // for it and must stop with an error instead of writing a row without one.
    c.benchmark = "000300";
    Multi engine = make(c);
    engine->currentTradeDate = JAN_3;
    EXPECT_EQ(outcome([&] { engine->handleAfterTrade(heap(), false); }),
              "[PLUGIN::BACKTEST] Can't get benchmark last price of 000300.");
}

}  // namespace
}  // namespace bttest

namespace bttest {
namespace {

// The future IF and an option IO on it, which names IF as its underlyingCode.
TableSP optionOnFutureReference() {
    // The base reference has no link between the two contracts. The function takes over its
    // columns and adds one more, because exercising IO needs to know which future to deliver.
    TableSP combined = combinedReference({{"IF", 1}, {"IO", 2}});
    // Aligned with the rows by position: row 0 is IF, which has no underlying, and row 1 is IO,
    // which names IF. A change in the order or number of the reference rows must be repeated here.
    VectorSP codes = Util::createVector(DT_STRING, 2);
    codes->setString(0, "");
    codes->setString(1, "IF");
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (int c = 0; c < combined->columns(); ++c) {
        names.push_back(combined->getColumnName(c));
        columns.push_back(combined->getColumn(c));
    }
    names.emplace_back("underlyingCode");
    columns.emplace_back(codes);
    return Util::createTable(names, columns);
}

TEST_F(MultiOrders, AnOptionExpiringTodayIsDeliveredOnTheFuturesAccountAfterItsDayEnd) {
    Multi engine = build({{"futures", f64(1e6)}, {"option", f64(1e6)}}, optionOnFutureReference());
    // The exercise needs the underlying's price, and no quotations are sent here, so it is put in
    // directly: under the option's own symbol in the option account, and under IF in the futures
    // account.
    engine->optionAccount->latestUnderlyingPrices["IO"] = 3000;
    engine->setPosition("IO", 1, 10, 10, "option");
    engine->futuresAccount->lastPrices["IF"] = 3000;
    // The day on which the option expires, so that one handleAfterTrade call does both the
    // ordinary day end and the automatic exercise.
    const int expiry = JAN_3 + 20;
    engine->currentTradeDate = expiry;
    engine->handleAfterTrade(heap(), false);
    // The one long option is gone and one long IF has taken its place, in the other account.
    EXPECT_EQ(engine->optionAccount->getLongPosition("IO").positionQty, 0);
    EXPECT_EQ(engine->futuresAccount->getLongPosition("IF").positionQty, 1);
    TableSP details = engine->futuresAccount->tradeDetails;
    // Stops the test if there are no trades, as the last row is read by rows() - 1 below, which
    // would be -1.
    ASSERT_GE(details->rows(), 1);
    EXPECT_EQ(details->getColumn(std::string("label"))->getString(details->rows() - 1),
              "__auto_exercise_option_on_last_trading_day");
    // The exercise came after the futures account's day end: its resting orders were already gone,
    // and the day's records show the delivered lot.
    EXPECT_EQ(columnText(engine->futuresAccount->positionResult.dailyTable, "symbol"), "IF");
}

// Without a futures account an exercise is refused before the options close: nothing changes.
TEST_F(MultiOrders, AnExerciseWithoutAFuturesAccountChangesNothing) {
    // The reference names IF as the underlying, but there is no futures account to receive it, so
    // the exercise cannot be delivered.
    Multi engine = build({{"option", f64(1e6)}}, optionOnFutureReference());
    engine->optionAccount->latestUnderlyingPrices["IO"] = 3000;
    engine->setPosition("IO", 1, 10, 10, "option");
    // Cash and the next order id are kept from before the call, so that any partial work shows up,
    // even an id used for a refused order.
    const double cash = engine->optionAccount->accountInfo->cash;
    const long long nextId = engine->optionAccount->nextOrderId;
    // The missing account must be found before the option position is touched. If the option were
    // closed first, the error would leave the position gone with nothing delivered for it.
    EXPECT_EQ(outcome([&] { engine->submitUserOrder(heap(), "", order("IO", str("X"), nullOf(DT_DOUBLE), i32(5)), 0,
                                                    "option"); }),
              "[PLUGIN::BACKTEST] submitOrder: the engine of strategy futures doesn't exist.");
    EXPECT_EQ(engine->optionAccount->getLongPosition("IO").positionQty, 1);
    EXPECT_EQ(engine->optionAccount->accountInfo->cash, cash);
    EXPECT_EQ(engine->optionAccount->nextOrderId, nextId);
    EXPECT_EQ(engine->optionAccount->tradeDetails->rows(), 0);
}

}  // namespace
}  // namespace bttest

namespace bttest {
namespace {

TEST_F(MultiOrders, RealTimePortfoliosOfTheStrategyAndOfAnAccount) {
    Multi separate = build({{"stock", f64(1e6)}, {"futures", f64(5e5)}}, combinedReference({{"IF", 1}}));
    // No day end has run: the row is worked out from the accounts' present state, and equity is
    // again 1e6 + 5e5.
    TableSP strategy = asType<Table>(separate->computeAccountRealTimeTotalPortfolios("strategy"));
    EXPECT_EQ(columnText(strategy, "assetType"), "strategy");
    EXPECT_EQ(strategy->getColumn(std::string("totalEquity"))->getDouble(0), 1.5e6);
    TableSP futures = asType<Table>(separate->computeAccountRealTimeTotalPortfolios("futures"));
    EXPECT_EQ(futures->getColumn(std::string("totalEquity"))->getDouble(0), 5e5);
    EXPECT_EQ(separate->portfolios.dailyTable->rows(), 0) << "a real-time row is no daily row";

    Multi shared = build({{"stock,futures", f64(2e6)}}, combinedReference({{"IF", 1}}));
    // The plural is accepted here too. As in the daily rows, an account in shared cash has a null
    // equity and shows the full 2e6 as cash, while the strategy's row carries the equity.
    TableSP stock = asType<Table>(shared->computeAccountRealTimeTotalPortfolios("stocks"));
    EXPECT_EQ(columnText(stock, "assetType"), "stocks");
    EXPECT_TRUE(stock->getColumn(std::string("totalEquity"))->isNull(0));
    EXPECT_EQ(stock->getColumn(std::string("cash"))->getDouble(0), 2e6);
    TableSP all = asType<Table>(shared->computeAccountRealTimeTotalPortfolios("strategy"));
    EXPECT_EQ(all->getColumn(std::string("totalEquity"))->getDouble(0), 2e6);
    EXPECT_EQ(outcome([&] { shared->computeAccountRealTimeTotalPortfolios("bond"); }),
              "[PLUGIN::BACKTEST] Invalid account string bond.");
}

}  // namespace
}  // namespace bttest

namespace bttest {
namespace {

// The day can be closed by two routes, a forced settlement and the ordinary day end. Whichever
// comes second must find the day already settled and add no second row.
TEST_F(MultiOrders, AForcedSettlementSettlesTheDayOnce) {
    Multi engine = build({{"stock", f64(1e6)}, {"futures", f64(5e5)}}, combinedReference({{"IF", 1}}));
    // Takes the engine out of backtest mode before the settlement is forced.
    engine->isBacktestMode = false;
    engine->currentTradeDate = JAN_3;
    engine->triggerDailySettlement(heap());
    engine->handleAfterTrade(heap(), false);
    EXPECT_EQ(engine->portfolios.dailyTable->rows(), 1);
}

}  // namespace
}  // namespace bttest
