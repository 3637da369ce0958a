// The credit account: the fee of each direction, the checks of the opening directions, fills at
// once and fills the simulator reports, the measures (maintenance ratio, concentration, margin
// ratios), the maintenance stop, the daily accrual and settlement, and the results of two days.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "MarginTestSupport.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<MarginTradingEngine>;

// JAN_3 is 2023.01.03, so these are 2023.01.06 and 2023.01.09. The two days have a weekend between
// them, which lets the two-day test check that interest also accrues on days without quotes.
constexpr int FRIDAY = JAN_3 + 3;
constexpr int MONDAY = JAN_3 + 6;
const std::string SYMBOL = "600000.XSHG";
const std::string ETF = "510050.XSHG";
const std::string BARRED = "600001.XSHG";  // in the reference data, eligible for nothing
const std::string OUTSIDE_LIMITS =
    "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";

// One row per symbol for each calendar day from JAN_3 to MONDAY, weekend included, because the
// lookup needs an exact date match. SYMBOL's last figure drops from 0.7 to 0.6 on MONDAY, so a
// test can tell whether a lot opened earlier is valued with the current day's row. There is no row
// after MONDAY, which the missing-date check relies on.
std::vector<RefRow> referenceRows() {
    std::vector<RefRow> rows;
    for (int date = JAN_3; date <= MONDAY; ++date) {
        rows.push_back({SYMBOL, date, true, true, true, date < MONDAY ? 0.7 : 0.6});
        rows.push_back({ETF, date});
        rows.push_back({BARRED, date, false, false, false});
    }
    return rows;
}

// Returns the reason on the newest trade detail row. The result is empty both when there are no
// rows and when the last row carries no reason, so an empty result alone does not prove that an
// order was filled; tests that need this also look at the positions, the status or the open
// orders.
std::string lastReason(const BacktestEngine& engine) {
    const TableSP& t = engine.tradeDetails;
    return t->rows() == 0 ? "" : t->getColumn("orderInfo")->getString(t->rows() - 1);
}

// Drives one credit engine at a time in two ways. `submit` sends user orders through the normal
// checks, while `openOrder` with `fill` skips submission and feeds result rows straight to
// onTrade, so a test can choose the exact reservation and the sequence of reports. The engines
// made by `make` write their callbacks to the fixture's `log`.
class MarginAccount : public StockFixture {
protected:
    // A credit engine on `date` with the last prices of its three symbols at 10.
    Engine make(const BacktestConfig& config, int date = JAN_3) { return withLoggers(build(config, date)); }
    // The same without callbacks.
    Engine build(const BacktestConfig& config, int date = JAN_3) {
        // Each engine gets its own name and its own copy of the configuration, so a test may build
        // many engines in a loop and change `engine->config` on one of them afterwards.
        Engine engine =
            std::make_unique<MarginTradingEngine>(heap(), uniqueName("macc"), config, referenceTable(referenceRows()));
        // The flag is separate from the configured mode and has to agree with it. Tests that
        // construct the engine directly with matching mode 3 set it themselves.
        engine->isMatchingMode3 = config.matchingMode == 3;
        engine->currentTradeDate = date;
        // A submission for a symbol without a last price raises an error instead of recording a
        // refusal, so every symbol needs a price before a test sends orders without feeding
        // quotes.
        for (const std::string& symbol : {SYMBOL, ETF, BARRED}) engine->updateLastPrice(symbol, 10.0, false);
        log.clear();
        return engine;
    }
    // In matching mode 3 an accepted order is filled within the submitting call, at its order
    // price in these tests. The minimum fee is switched off so that expected fees are plain
    // products, such as 10000 * 0.0003 = 3.
    static BacktestConfig directFills(double cash = 100000) {
        BacktestConfig c = creditConfig(1);
        c.matchingMode = 3;
        c.cash = cash;
        c.enableMinimumPerTransactionFee = false;
        return c;
    }
    // "ok" means that no exception came out, not that the orders were accepted: an order refused
    // by a check leaves its reason in the trade details and the call still returns normally.
    // Errors that stop the whole submission come back as their message.
    std::string submit(MarginTradingEngine& engine, const std::vector<BasicOrder>& orders) {
        return outcome([&] { engine.submitUserOrder(heap(), "", basicOrders(orders), 0, ""); });
    }
    // An open order the simulator knows as `matchId`, with what its direction reserves.
    GeneralOrderInfo& openOrder(MarginTradingEngine& engine, long long id, int direction, long long qty,
                                double price = 10.0) {
        return openCreditOrder(engine, SYMBOL, id, direction, qty, price);
    }
    // Reports one result row for an open order. Status 0 is a partial fill, 1 completes the order,
    // 2 cancels it and -2 reports a rejected cancellation. The order must be open under `id`,
    // since its price and its simulator id are copied into the row.
    std::string fill(MarginTradingEngine& engine, long long id, long long qty, double price, int status) {
        const GeneralOrderInfo& order = engine.openOrders.at(id);
        // The row is complete before onTrade runs, so nothing here reads `order` after the engine
        // has had the chance to remove it.
        std::vector<ConstantSP> row =
            resultRow(engine.config, order.matchOrderId, SYMBOL, 1, order.price, qty, price, status);
        return outcome([&] { engine.onTrade(row); });
    }
    // Runs `bars` (and the end marker) with `order` sent from the first onBar; the log gets "bar",
    // "order <status> <tradeQty>" and "trade <qty>@<price>" lines in call order.
    void runBarsWithOneOrder(MarginTradingEngine& engine, const BasicOrder& order, const TableSP& bars) {
        // The callbacks keep references to the local `sent`, so the engine must not be fed more
        // bars once this helper has returned.
        MarginTradingEngine* raw = &engine;
        bool sent = false;
        FunctionDefSP onBar(new TestCallback("onBar", [&, raw, order](std::vector<ConstantSP>&) {
            log.push_back("bar");
            if (sent) return;
            // Set before the submission, so the order goes out once even if submitting leads back
            // into a callback.
            sent = true;
            raw->submitUserOrder(heap(), "", basicOrders({order}), 0, "");
        }));
        FunctionDefSP onOrder(new TestCallback("onOrder", [&](std::vector<ConstantSP>& args) {
            // The message may arrive as a single dictionary or as a list of them; in the second
            // case the first element is read, which is enough for one order.
            ConstantSP message = args[1]->isDictionary() ? args[1] : args[1]->get(0);
            log.push_back("order " + member(message, "status") + " " + member(message, "tradeQty"));
        }));
        FunctionDefSP onTrade(new TestCallback("onTrade", [&](std::vector<ConstantSP>& args) {
            ConstantSP trade = args[1]->isDictionary() ? args[1] : args[1]->get(0);
            log.push_back("trade " + member(trade, "tradeQty") + "@" + member(trade, "tradePrice"));
        }));
        FunctionDefSP none;
        engine.initializeEngine(heap(), none, none, onBar, none, onOrder, onTrade, none, none, none, nullptr);
        // The end marker is part of the same append, so matching and the end of the run are
        // finished when this returns and `log` is complete. A failed assertion here leaves this
        // helper but not the calling test.
        ASSERT_EQ(outcome([&] { engine.appendQuotationMsg(heap(), withEndMarker(bars)); }), "ok");
    }
};

// For a value of 10000 the expected fee is 3 (a rate of 0.0003) for directions 1, 3 and 4, 13
// (0.0013) for 2, 5, 6 and 8, and twice 13 for 7 and 9. Later tests build their expected cash from
// these rates. Direction 5 has a rate here, yet its cash repayment is reported with a fee of 0.
TEST_F(MarginAccount, FeeOfEachDirection) {
    Engine engine = make(directFills());
    const std::vector<std::pair<int, double>> cases = {{1, 3},  {2, 13}, {3, 3},  {4, 3}, {5, 13},
                                                       {6, 13}, {7, 26}, {8, 13}, {9, 26}};
    for (const auto& [direction, fee] : cases) {
        GeneralOrderInfo order;
        order.direction = direction;
        order.tradeValue = 10000;
        EXPECT_NEAR(engine->computeTotalFee(order), fee, 1e-9) << direction;
    }
}

// Each case sends one order to a fresh engine, once filled directly and once through the
// simulator, and expects the same reason both times. A case has to fail on the check it names and
// pass those before it, so quantities and limits are chosen together: 30000 shares at 10 are worth
// 300000, too much for the guarantee balance, while 1000 shares pass that check and reach the
// credit line, lowered to 5000.
TEST_F(MarginAccount, OpeningDirectionChecks) {
    struct Case {
        const char* what;
        BasicOrder order;
        std::string reason;  // empty: filled
        // Adjusts the configuration before the engine is built; null keeps directFills as it is.
        std::function<void(BacktestConfig&)> change = nullptr;
        double lastPrice = 10.0;
    };
    const std::vector<Case> cases = {
        {"not marginable", {BARRED, 5, 10.0, 100, 1}, "The security is not marginable on the current date."},
        {"cash", {SYMBOL, 5, 10.0, 100000, 1}, "Insufficient available cash. (Available cash: 100000.000000)"},
        {"not for margin trading", {BARRED, 5, 10.0, 100, 3},
         "This security is not eligible for margin trading on the current date."},
        {"guarantee", {SYMBOL, 5, 10.0, 30000, 3},
         "Insufficient margin guarantee balance. (margin guarantee balance: 100000.000000)"},
        {"credit line", {SYMBOL, 5, 10.0, 1000, 3},
         "Exceeds the line of credit limit. (total debt including interest and fees: 10000.000000)",
         [](BacktestConfig& c) { c.lineOfCredit = 5000; }},
        {"not for lending", {BARRED, 5, 10.0, 100, 4},
         "This security is not eligible for security lending on the current date."},
        {"short 0.01 under the last price", {SYMBOL, 5, 9.99, 100, 4},
         "Security lending price must be greater than or equal to the latest price. (order price: 9.990000, "
         "lastest price: 10.000000)"},
        // An order price is on the grid of thousandths; a last price may be any double.
        {"short 1e-6 under the last price", {SYMBOL, 5, 10.0, 100, 4}, "", nullptr, 10.000001},
        {"short at market", {SYMBOL, 0, 10.5, 100, 4},
         "Security lending order must be a limit order(type 5). (order type: 0)"},
        {"long concentration", {SYMBOL, 5, 10.0, 5000, 1},
         "Long position concentration exceeds the limit. (before: 0.000000, after: 0.333333)",
         [](BacktestConfig& c) {
             // The order adds 5000 * 10 = 50000 to both the position and the total: 50000 /
             // (100000 + 50000) = 0.333333, above the limit of 0.3. All three tiers get the same
             // limit, so the maintenance ratio has no influence on this case.
             c.hasLongConcentration = true;
             c.longConcentration[0] = c.longConcentration[1] = c.longConcentration[2] = 0.3;
         }},
        {"no long concentration configured", {SYMBOL, 5, 10.0, 5000, 3}, ""},
        {"short concentration", {SYMBOL, 5, 10.0, 1000, 4},
         "Short position concentration exceeds the limit. (before: 0.000000, after: 1.000000)",
         [](BacktestConfig& c) {
             // With no other debt the sale is the whole short side, 10000 / 10000 = 1, whatever
             // its size, and any limit below 1 refuses it.
             c.hasShortConcentration = true;
             c.shortConcentration[0] = c.shortConcentration[1] = c.shortConcentration[2] = 0.3;
         }},
        {"an ETF skips short concentration", {ETF, 5, 10.0, 1000, 4}, "",
         [](BacktestConfig& c) {
             // The same limits and the same size as the refused sale of SYMBOL, so what lets this
             // order through is the kind of security.
             c.hasShortConcentration = true;
             c.shortConcentration[0] = c.shortConcentration[1] = c.shortConcentration[2] = 0.3;
         }},
        // The simulator's refusal in the other modes, and before any fill at once.
        {"buy at 0", {SYMBOL, 5, 0.0, 100, 1}, OUTSIDE_LIMITS},
        {"margin buy at 0", {SYMBOL, 5, 0.0, 100, 3}, OUTSIDE_LIMITS},
        {"direction 2 with nothing held", {SYMBOL, 5, 10.0, 100, 2},
         "Insufficient collateral and margin buy positions to close. (Order quantity: 100, closable collateral "
         "position: 0, closable margin buy position: 0)"},
        {"direction 7 with nothing held", {SYMBOL, 5, 10.0, 100, 7},
         "Insufficient collateral and margin buy positions to close. (Order quantity: 100, closable collateral "
         "position: 0, closable margin buy position: 0)"},
    };
    for (bool direct : {true, false}) {
        for (const Case& c : cases) {
            BacktestConfig config = directFills();
            // Must come before make, which derives isMatchingMode3 from the configured mode.
            if (!direct) config.matchingMode = 1;
            if (c.change) c.change(config);
            Engine engine = make(config);
            // Overrides the price of 10 set by build. The case with 10.000001 needs this: its
            // order at 10.0 is a millionth below the last price and still has to pass, while 9.99
            // is refused.
            engine->updateLastPrice(c.order.symbol, c.lastPrice, false);
            EXPECT_EQ(submit(*engine, {c.order}), "ok") << c.what;
            if (c.reason.empty() && direct) {
                ASSERT_GT(engine->tradeDetails->rows(), 0) << c.what;
                // An empty reason is also what a pending row would show, so the completed status 1
                // is checked as well.
                EXPECT_EQ(engine->tradeDetails->getColumn("orderStatus")->getInt(engine->tradeDetails->rows() - 1), 1)
                    << c.what;
            } else if (c.reason.empty()) {
                // Resting in the simulator, which has no quotes yet.
                EXPECT_EQ(engine->openOrders.size(), 1u) << c.what;
            } else {
                EXPECT_EQ(lastReason(*engine), c.reason) << c.what << (direct ? " (mode 3)" : "");
            }
        }
    }
}

// One call carries a margin buy, a short sale and a cash buy. Their fees are 10000 * 0.0003 = 3,
// 10500 * 0.0003 = 3.15 and 1000 * 0.0003 = 0.3, together 6.45. Cash pays these fees and the 1000
// of the cash buy; the margin buy becomes debt, and the short sale adds nothing to cash.
TEST_F(MarginAccount, DirectFillsMoveTheAccount) {
    Engine engine = make(directFills());
    ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 10.0, 1000, 3}, {SYMBOL, 5, 10.5, 1000, 4}, {SYMBOL, 5, 10.0, 100, 1}}),
              "ok");
    // The fee at the end of each trade line is cut off, because fees are checked numerically
    // further down.
    for (std::string& line : log) line = line.substr(0, line.find(" fee "));
    // Each order is reported as 4, then as 1 with its quantity, then as a trade, and is finished
    // before the next one starts. An order therefore sees the account as the previous fill left
    // it.
    EXPECT_EQ(log, (std::vector<std::string>{"order 1 4 0", "order 1 1 1000", "trade 1 1000@10", "order 2 4 0",
                                             "order 2 1 1000", "trade 2 1000@10.5", "order 3 4 0", "order 3 1 100",
                                             "trade 3 100@10"}));
    const MarginBuyPosition& marginBuy = *engine->marginBuyPositions.at(SYMBOL);
    const SecuLendingPosition& lending = *engine->secuLendingPositions.at(SYMBOL);
    EXPECT_DOUBLE_EQ(marginBuy.debt, 10000);
    // Credit reserved for an order has to be fully released once it is filled. A remainder here
    // would go on using up the credit line.
    EXPECT_DOUBLE_EQ(marginBuy.unfinishedBalance, 0);
    EXPECT_DOUBLE_EQ(lending.unfinishedBalance, 0);
    EXPECT_EQ(engine->collateralPositions.at(SYMBOL)->positionQty, 100);
    EXPECT_NEAR(engine->accountInfo->cash, 100000 - 3 - 3.15 - 1000.3, 1e-9);
    EXPECT_NEAR(engine->summary.totalFee, 6.45, 1e-9);
    // The short sale's proceeds stay with its lot: 10500 sold, 10000 owed at the last price.
    EXPECT_NEAR(engine->computeTotalMarketValue(), 1000 + 0 + 500, 1e-9);
}

// HALF is 4611686018427387900. Twice that is 9223372036854775800, which still fits a signed 64-bit
// integer, whose largest value is 9223372036854775807. One more lot of 100 passes the end, and
// that is why the second order is HALF + 100.
TEST_F(MarginAccount, OpeningFillsNeverCarryACreditPositionPastTheQuantityRange) {
    // Half the quantity range in whole lots; a second order of HALF + 100 passes its end.
    constexpr long long HALF = (1LL << 62) / 100 * 100;
    struct Case {
        int direction;
        std::function<long long(const MarginTradingEngine&)> held;
    };
    const std::vector<Case> cases{
        {1, [](const MarginTradingEngine& e) { return e.collateralPositions.at(SYMBOL)->positionQty; }},
        {3, [](const MarginTradingEngine& e) { return e.marginBuyPositions.at(SYMBOL)->getClosableTotalQty(); }},
        {4, [](const MarginTradingEngine& e) { return e.secuLendingPositions.at(SYMBOL)->todayQty; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.direction);
        // The first order is worth about 4.6e16 even at a price of 0.01. Cash and credit line are
        // set far above that, so the quantity range is the check that refuses the second order.
        BacktestConfig config = directFills(1e30);
        config.lineOfCredit = 1e30;
        Engine engine = make(config);
        engine->updateLastPrice(SYMBOL, 0.01, false);
        ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 0.01, HALF, c.direction}}), "ok");
        ASSERT_EQ(lastReason(*engine), "");
        const double cash = engine->accountInfo->cash;
        ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 0.01, HALF + 100, c.direction}}), "ok");
        EXPECT_EQ(lastReason(*engine), "Order quantity would overflow the position quantities.");
        EXPECT_EQ(c.held(*engine), HALF);
        // Exact equality still means something at this size: neighbouring doubles near 1e30 are
        // about 1.4e14 apart, so a purchase of about 4.6e16 booked by mistake would show.
        EXPECT_EQ(engine->accountInfo->cash, cash);
        EXPECT_TRUE(std::isfinite(engine->computeTotalMarketValue()));
    }
    // Each kind within range, their closable sum beyond it: a sale is measured against it unwrapped.
    BacktestConfig config = directFills(1e30);
    config.lineOfCredit = 1e30;
    Engine engine = make(config);
    engine->updateLastPrice(SYMBOL, 0.01, false);
    // Collateral holds HALF and the margin-bought position HALF + 100, each within range, but
    // their sum is not. If that sum wrapped around it would be negative, and the sale of 100 below
    // would be refused as more than is held.
    ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 0.01, HALF, 1}, {SYMBOL, 5, 0.01, HALF + 100, 3}}), "ok");
    ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 0.01, 100, 2}}), "ok");
    EXPECT_EQ(lastReason(*engine), "");
    // The 100 shares sold came from the margin-bought position, which direction 2 uses before
    // collateral.
    EXPECT_EQ(engine->marginBuyPositions.at(SYMBOL)->getClosableTotalQty(), HALF);
}

// The buy costs 10000 * 1.0003 = 10003 and the account holds 0.000005 less. The order is accepted,
// cash stops at exactly 0 instead of going negative, and the shortfall is kept as owed cash on the
// position. Available cash takes what is owed into account, so it is below zero.
TEST_F(MarginAccount, CashWithinToleranceBecomesOwedCash) {
    Engine engine = make(directFills(1000 * 10 * 1.0003 - 0.000005));
    ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 10.0, 1000, 1}}), "ok");
    EXPECT_EQ(lastReason(*engine), "");
    EXPECT_EQ(engine->accountInfo->cash, 0);
    EXPECT_NEAR(engine->collateralPositions.at(SYMBOL)->owedCash, 0.000005, 1e-9);
    EXPECT_LT(engine->getEnableCash()->getDouble(), 0);
}

// Missing data raises an error instead of giving a default. A symbol with rows but none for the
// date and a symbol with no rows at all have different messages.
TEST_F(MarginAccount, MissingQuotesAndReferenceRows) {
    Engine engine = make(directFills());
    EXPECT_EQ(submit(*engine, {{"600002.XSHG", 0, 10.0, 100, 1}}),
              "[PLUGIN::BACKTEST] Market data for symbol 600002.XSHG has not been received yet, and its last price is "
              "unavailable.");
    // The date must match: an earlier row does not stand in.
    EXPECT_EQ(outcome([&] { engine->getTradingOrLendingMargin(SYMBOL, MONDAY + 1, true); }),
              "[PLUGIN::BACKTEST] Can't get margin trading infomation of 600000.XSHG at date 2023.01.10.");
    EXPECT_EQ(outcome([&] { engine->getTradingOrLendingMargin("none", JAN_3, false); }),
              "[PLUGIN::BACKTEST] Can't get margin trading infomation of symbol none.");
    EXPECT_DOUBLE_EQ(engine->getTradingOrLendingMargin(SYMBOL, JAN_3, false), 0.5);
}

TEST_F(MarginAccount, MaintenanceRatioAndConcentration) {
    Engine engine = make(directFills(0));
    // With no cash and no positions there is nothing to divide by, and the expected result is
    // 10000. Under any ordinary limit this counts as exceeded.
    EXPECT_DOUBLE_EQ(engine->computeLongConcentration(0, 0, SYMBOL), 10000);  // nothing at all
    CollateralPosition& collateral = engine->getCollateralPos(SYMBOL);
    collateral.updatePosition(1, 4500, 10.0);
    engine->accountInfo->cash = 55000;
    // Only collateral: no debt.
    EXPECT_DOUBLE_EQ(engine->computeMaintainanceMargin(), 1000);
    EXPECT_DOUBLE_EQ(engine->computeLongConcentration(0, 0, SYMBOL), 0.45);
    BacktestConfig& c = engine->config;
    setConcentration(c.hasLongConcentration, c.longConcentration, {0.6, 0.5, 0.4});
    // The concentration is 45000 / 100000 = 0.45. A ratio of 2.5 takes the limit 0.6, while 2.4
    // and 2.0 take 0.5, because the top tier starts above 2.4. A ratio of 1.80000001 counts as
    // 1.8, so the limit is 0.4 and the check fails; the comparison with a tier's edge has a small
    // tolerance.
    const std::vector<std::pair<double, bool>> tiers = {{2.5, true}, {2.4, true}, {2.0, true}, {1.80000001, false}};
    for (const auto& [ratio, passes] : tiers) {
        double after = 0;
        EXPECT_EQ(engine->checkLongConcentration(ratio, 0, 0, SYMBOL, after), passes) << ratio;
    }
    // Adds 1000 shares to the 4500. With 55000 in shares and 45000 in cash the total stays 100000
    // and the concentration becomes 0.55.
    collateral.updatePosition(1, 1000, 10.0);
    engine->accountInfo->cash = 45000;  // 0.55: only the top tier takes it
    for (const auto& [ratio, passes] : std::vector<std::pair<double, bool>>{{2.5, true}, {2.4, false}}) {
        double after = 0;
        EXPECT_EQ(engine->checkLongConcentration(ratio, 0, 0, SYMBOL, after), passes) << ratio;
    }
    // More held than borrowed: no short exposure.
    EXPECT_DOUBLE_EQ(engine->computeShortConcentration(SYMBOL, 100, 10.0), 0);
}

// The limit of each tier, long and short: the first given value above a maintenance ratio of 2.4,
// the second in (1.8, 2.4], the third at or below 1.8.
TEST_F(MarginAccount, ConcentrationLimitOfEachTierInTheGivenOrder) {
    // Keeps both concentrations fixed, long at 0.45 and short at 0.5, and varies the ratio and the
    // limits. The ratio is passed as an argument, so each tier can be reached without changing the
    // account.
    Engine engine = make(directFills(0));
    engine->getCollateralPos(SYMBOL).updatePosition(1, 4500, 10.0);
    engine->accountInfo->cash = 55000;                // long: 45,000 of 100,000
    // The debt is written directly, without shares to go with it, so it raises the short side's
    // denominator and leaves the long concentration at 0.45.
    engine->getMarginBuyPos(ETF).debt = 1000;         // short: a sale of 1,000 against 1,000 of other debt
    BacktestConfig& c = engine->config;
    struct Tier {
        double ratio;
        std::vector<double> limits;  // as given
        bool passes;
    };
    // Each tier's own value decides: 0.45 and 0.5 pass only where their tier's value is above them.
    const std::vector<Tier> tiers = {
        {1000, {0.9, 0.9, 0.3}, true},  {1000, {0.3, 0.3, 0.3}, false}, {2.5, {0.6, 0.2, 0.1}, true},
        {2.4, {0.9, 0.6, 0.1}, true},   {2.4, {0.9, 0.3, 0.3}, false},  {2.0, {0.9, 0.6, 0.1}, true},
        {1.8, {0.9, 0.9, 0.6}, true},   {1.8, {0.9, 0.9, 0.3}, false},  {1.0, {0.9, 0.9, 0.6}, true},
        {1.80000001, {0.9, 0.9, 0.3}, false}};
    for (const Tier& tier : tiers) {
        setConcentration(c.hasLongConcentration, c.longConcentration, tier.limits);
        setConcentration(c.hasShortConcentration, c.shortConcentration, tier.limits);
        double after = 0;
        EXPECT_EQ(engine->checkLongConcentration(tier.ratio, 0, 0, SYMBOL, after), tier.passes) << tier.ratio;
        EXPECT_DOUBLE_EQ(after, 0.45);
        // BARRED is used because the account holds none of it. The 4500 shares held of SYMBOL
        // would outweigh a sale of 100 and make its short concentration 0. Here the result is 1000
        // / (1000 + 1000) = 0.5.
        EXPECT_EQ(engine->checkShortConcentration(tier.ratio, 100, 10.0, BARRED, after), tier.passes) << tier.ratio;
        // The concentration is written to `after` whether the check passes or fails; the refusal
        // messages quote it.
        EXPECT_DOUBLE_EQ(after, 0.5);
    }
}

TEST_F(MarginAccount, MaintenanceStopEndsOnce) {
    int afterTradings = 0;
    int finalizes = 0;
    for (const auto& [price, stops] : std::vector<std::pair<double, bool>>{{3.003, false}, {3.0029, true}}) {
        Engine engine = make(directFills(10000));
        ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 10.0, 1000, 3}}), "ok");
        engine->updateLastPrice(SYMBOL, price, false);
        // One share is enough, since the order only has to trigger the ratio check. Even if it is
        // refused for another reason, the submission returns normally, and an exception can be
        // told apart from that.
        const std::string result = submit(*engine, {{SYMBOL, 5, price, 1, 1}});
        EXPECT_EQ(result == "ok", !stops) << price << ": " << result;
    }
    // Uses build because this test installs its own callbacks through initializeEngine, where make
    // would already have attached the loggers.
    Engine engine = build(directFills(10000));
    MarginTradingEngine* raw = engine.get();
    // Orders from afterTrading and finalize under the line only raise the message again.
    auto orderFrom = [&](int& count) {
        return FunctionDefSP(new TestCallback("cb", [&, raw](std::vector<ConstantSP>&) {
            ++count;
            raw->submitUserOrder(heap(), "", basicOrders({{SYMBOL, 5, 1.5, 1, 1}}), 0, "");
        }));
    };
    FunctionDefSP none;
    FunctionDefSP onSnapshot(new TestCallback("onSnapshot", [](std::vector<ConstantSP>&) {}));
    // Callbacks go by position: onBar is third, onSnapshot fourth, onOrder fifth and onTrade
    // sixth, followed by the two counted here, the one for the end of the trading day and
    // finalize.
    engine->initializeEngine(heap(), none, none, none, onSnapshot, none, none, orderFrom(afterTradings),
                             orderFrom(finalizes), none, nullptr);
    ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 10.0, 1000, 3}}), "ok");
    // The ratio becomes (9997 + 1500) / 10000 = 1.1497, the figure quoted in the message.
    engine->updateLastPrice(SYMBOL, 1.5, false);
    const std::string stop =
        "[PLUGIN::BACKTEST] maintenanceMargin is 1.149700, which is less than margin call line 1.300000 at "
        "2023.01.03.";
    EXPECT_EQ(submit(*engine, {{SYMBOL, 5, 1.5, 1, 1}}), stop);
    // The engine counts as ended at once, although its closing callbacks are still owed; they wait
    // for runOwedStopEnding.
    EXPECT_TRUE(engine->status.isEnded());
    // Nothing runs inside the refused submission, whose caller may be a callback that catches it.
    EXPECT_EQ(afterTradings, 0);
    EXPECT_EQ(finalizes, 0);
    // The stop holds: a later order raises it again, before it takes an id.
    EXPECT_EQ(submit(*engine, {{SYMBOL, 5, 1.5, 1, 1}}), stop);
    EXPECT_EQ(afterTradings, 0);
    // Back in the engine's entry: the day is settled and finalize runs, once.
    engine->runOwedStopEnding(heap());
    // The second call finds nothing left to do. Both counts below stay at 1 although each callback
    // raised the stop message again from its own submission.
    engine->runOwedStopEnding(heap());
    EXPECT_EQ(afterTradings, 1);
    EXPECT_EQ(finalizes, 1);
    EXPECT_EQ(submit(*engine, {{SYMBOL, 5, 1.5, 1, 1}}), stop);
}

// Feeds reports for orders whose reservations are set by hand, so the release of frozen cash and
// credit is tested apart from the checks that normally create them.
TEST_F(MarginAccount, ReportedFillsAndReleases) {
    Engine engine = make(creditConfig(1));
    double& cash = engine->accountInfo->cash;
    const double start = cash;

    // A buy filled in two rows: the first only draws on its frozen cash.
    GeneralOrderInfo& buy = openOrder(*engine, 1, 1, 200);
    // 200 * 10 * 1.0003 = 2000.6, the cost with its fee. Submission would take this from cash, so
    // the test has to subtract it too, or the final balance would be too high by that amount.
    buy.frozenCash = 2000.6;
    cash -= buy.frozenCash;
    ASSERT_EQ(fill(*engine, 1, 100, 10.0, 0), "ok");
    EXPECT_NEAR(engine->openOrders.at(1).frozenCash, 1000.3, 1e-9);
    EXPECT_NEAR(cash, start - 2000.6, 1e-9);
    // This part costs 990 * 1.0003 = 990.297 out of the remaining 1000.3. Because the order is now
    // complete, the 10.003 left over goes back to cash.
    ASSERT_EQ(fill(*engine, 1, 100, 9.9, 1), "ok");
    EXPECT_NEAR(cash, start - 1000.3 - 990.297, 1e-9);
    EXPECT_EQ(engine->collateralPositions.at(SYMBOL)->positionQty, 200);

    // A margin buy partly filled, then cancelled: its reserved credit comes back.
    GeneralOrderInfo& credit = openOrder(*engine, 2, 3, 1000);
    MarginBuyPosition& marginBuy = engine->getMarginBuyPos(SYMBOL);
    // The credit reservation is kept in two places, as an amount on the position and as a quantity
    // on the order, and they must be set together. Filling 400 of 1000 lowers both, to 6000 and
    // 600.
    marginBuy.increaseUnfinishedBalance(credit, 10.0);
    credit.unfinishedCreditQty = 1000;
    const double beforeCredit = cash;
    ASSERT_EQ(fill(*engine, 2, 400, 10.0, 0), "ok");
    EXPECT_NEAR(marginBuy.unfinishedBalance, 6000, 1e-9);
    EXPECT_DOUBLE_EQ(marginBuy.debt, 4000);
    // Only the fee, 4000 * 0.0003 = 1.2, is paid from cash. The purchase itself becomes debt.
    EXPECT_NEAR(cash, beforeCredit - 1.2, 1e-9);
    ASSERT_EQ(fill(*engine, 2, 0, 0, -2), "ok");  // cancel rejected: nothing moves
    EXPECT_NEAR(marginBuy.unfinishedBalance, 6000, 1e-9);
    EXPECT_EQ(engine->openOrders.at(2).unfinishedCreditQty, 600);
    // The cancellation releases the credit of the 600 unfilled shares. The debt of the 400 already
    // bought is not part of that reservation.
    ASSERT_EQ(fill(*engine, 2, 0, 0, 2), "ok");
    EXPECT_NEAR(marginBuy.unfinishedBalance, 0, 1e-9);
}

TEST_F(MarginAccount, ReportedClosesOfEarlierDays) {
    Engine engine = make(creditConfig(1));
    double& cash = engine->accountInfo->cash;
    MarginBuyPosition& marginBuy = engine->getMarginBuyPos(SYMBOL);
    CollateralPosition& collateral = engine->getCollateralPos(SYMBOL);
    SecuLendingPosition& lending = engine->getSecuLendingPos(SYMBOL);
    marginBuy.addTradeOrder(10, 100, 10, 100, 0);
    collateral.updatePosition(1, 200, 10);
    lending.addTradeOrder(10, 100, 10, 100, 0);
    // Moves the positions to the next day, so the shares added above count as holdings of an
    // earlier day and can be closed.
    engine->updateAllDates(JAN_3 + 1);

    // A sell of 300 with 100 margin-bought shares reserved: those first, then collateral.
    GeneralOrderInfo& sell = openOrder(*engine, 1, 2, 300, 11.0);
    // The quantities frozen on the order and the unfinished closing quantities on the positions
    // describe the same reservation and have to match. A fill takes from both, and they must reach
    // 0 together.
    sell.frozenMarginBuyQty = 100;
    sell.frozenCollateralQty = 200;
    marginBuy.unfinishedCloseQty = 100;
    collateral.unfinishedCloseQty = 200;
    const double before = cash;
    ASSERT_EQ(fill(*engine, 1, 300, 11.0, 1), "ok");
    // The 100 margin-bought shares bring 1100 less a fee of 1.43, and 1000 of that repays their
    // debt, leaving 98.57. The 200 collateral shares bring 2200 less 2.86, which is 2197.14. Cash
    // rises by the sum, 2295.71.
    EXPECT_NEAR(cash - before, (1100 * (1 - 0.0013) - 1000) + (2200 - 2200 * 0.0013), 1e-9);
    EXPECT_EQ(collateral.positionQty, 0);
    EXPECT_DOUBLE_EQ(marginBuy.debt, 0);
    EXPECT_EQ(marginBuy.unfinishedCloseQty + collateral.unfinishedCloseQty, 0);

    // A buy to return 100 borrowed shares at 9: the gain joins the short-sale surplus.
    GeneralOrderInfo& cover = openOrder(*engine, 2, 8, 100, 9.0);
    cover.frozenSecuLendingQty = 100;
    lending.unfinishedCloseQty = 100;
    ASSERT_EQ(fill(*engine, 2, 100, 9.0, 1), "ok");
    // The shares were sold short for 1000 and cost 900 plus a fee of 1.17 to buy back. The
    // difference of 98.83 is kept apart from cash.
    EXPECT_NEAR(engine->shortSaleSurplus, 1000 - 900 - 900 * 0.0013, 1e-9);

    // Selling margin-bought shares that are no longer held.
    openOrder(*engine, 3, 6, 100).frozenMarginBuyQty = 100;
    EXPECT_EQ(fill(*engine, 3, 100, 10.0, 1), "[PLUGIN::BACKTEST] Close position failed.");
}

TEST_F(MarginAccount, SettlementAccrualAndPositionDays) {
    Engine engine = make(creditConfig(1));
    double& cash = engine->accountInfo->cash;
    // Owed cash that cash cannot repay grows by the rate over 360 days, before the open orders'
    // frozen cash comes back and the orders are gone.
    cash = 0;
    // One day's growth is 360 * 0.0864 / 360 = 0.0864. Had the frozen 1000.3 been returned first,
    // it would have repaid the debt and there would be nothing to grow, so the result also proves
    // the order of the steps.
    engine->getMarginBuyPos(SYMBOL).owedCash = 360;
    openOrder(*engine, 1, 1, 100).frozenCash = 1000.3;
    engine->handleAfterTrade(heap(), false);
    EXPECT_NEAR(engine->getMarginBuyPos(SYMBOL).owedCash, 360 + 0.0864, 1e-9);
    EXPECT_NEAR(cash, 1000.3, 1e-9);
    EXPECT_TRUE(engine->openOrders.empty());
    EXPECT_EQ(engine->portfolios.dailyTable->rows(), 1);
    // The next day's accrual repays it from cash first.
    engine->updateInterestAndFee();
    EXPECT_NEAR(engine->getMarginBuyPos(SYMBOL).owedCash, 0, 1e-9);
    EXPECT_NEAR(cash, 1000.3 - 360.0864, 1e-9);

    // A flat symbol counts the day only when it held or traded something.
    struct Case {
        const char* what;
        std::function<void(MarginTradingEngine&)> set;
        int days;
    };
    const std::vector<Case> cases = {
        {"closed on an earlier day", [](MarginTradingEngine&) {}, 0},
        {"held yesterday", [](MarginTradingEngine& e) { e.getCollateralPos(SYMBOL).prevPositionQty = 100; }, 1},
        {"margin debt yesterday", [](MarginTradingEngine& e) { e.getMarginBuyPos(SYMBOL).prevBalance = 1000; }, 1},
        {"bought today", [](MarginTradingEngine& e) { e.getCollateralPos(SYMBOL).todayBuyQty = 100; }, 1},
        {"sold short today", [](MarginTradingEngine& e) { e.getSecuLendingPos(SYMBOL).todayQty = 100; }, 1},
    };
    for (const Case& c : cases) {
        Engine flat = make(creditConfig(1));
        // Creates an empty position, so that the symbol is known to the engine. Each case then
        // sets a single trace of activity on it, and one is enough to count the day.
        flat->getCollateralPos(SYMBOL);
        c.set(*flat);
        flat->computeDailyPosition();
        EXPECT_EQ(flat->summary.countedDays, c.days) << c.what;
        // A symbol without a position gets no row in the daily table, even when the day was
        // counted.
        EXPECT_EQ(flat->positionResult.dailyTable->rows(), 0) << c.what;
    }
}

TEST_F(MarginAccount, TwoDaysOfMinuteBars) {
    BacktestConfig config = creditConfig(3);
    config.startDate = FRIDAY;
    config.endDate = MONDAY;
    config.matchingMode = 3;
    config.enableMinimumPerTransactionFee = false;
    Engine engine = std::make_unique<MarginTradingEngine>(heap(), uniqueName("mbar"), config,
                                                          referenceTable(referenceRows()));
    // This engine does not come from make, so the flag is set here. No last prices are set either;
    // the bars supply them.
    engine->isMatchingMode3 = true;
    MarginTradingEngine* raw = engine.get();
    // 34260000 milliseconds after midnight is 9:31, and the second bar of each day follows a
    // minute later.
    const long long friday = FRIDAY * DAY_MS_STOCK + 34260000LL;
    const long long monday = MONDAY * DAY_MS_STOCK + 34260000LL;
    bool sent = false;
    FunctionDefSP onBar(new TestCallback("onBar", [&, raw](std::vector<ConstantSP>&) {
        // The order goes out on the first Friday bar only. Monday's figures therefore come from
        // holding the position and from accrual, not from another trade.
        if (sent) return;
        sent = true;
        raw->submitUserOrder(heap(), "", basicOrders({{SYMBOL, 5, 10.0, 1000, 3, friday}}), 0, "");
    }));
    FunctionDefSP none;
    engine->initializeEngine(heap(), none, none, onBar, none, none, none, none, none, none, nullptr);
    TableSP bars = barTable({{SYMBOL, friday, 10.0, 10.0, 10.0, 20.0, 1.0},
                             {SYMBOL, friday + 60000, 10.0, 10.0, 10.0, 20.0, 1.0},
                             {SYMBOL, monday, 11.0, 11.0, 11.0, 20.0, 1.0},
                             {SYMBOL, monday + 60000, 11.0, 11.0, 11.0, 20.0, 1.0}});
    ASSERT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), withEndMarker(bars)); }), "ok");
    const TableSP& daily = engine->portfolios.dailyTable;
    ASSERT_EQ(daily->rows(), 2);
    auto figure = [&](const char* name, int row) { return daily->getColumn(name)->getDouble(row); };
    struct Expected {
        const char* column;
        double friday;
        double monday;
    };
    // A day's interest on the debt of 10000 is 10000 * 0.0864 / 360 = 2.4, so four days from
    // Friday to Monday make 9.6. Monday's equity is 99997 + 11000 - 10000 - 9.6 = 100987.4, and
    // pnl is the change since Friday, 992.8. The available margin is 99997 + 1000 * 0.6 - 5000 -
    // 9.6 = 95587.4.
    const std::vector<Expected> expected = {
        {"availableCash", 99997, 99997},
        {"marginDebt", 10000, 10000},
        {"financialFee", 2.4, 9.6},  // Monday: Saturday and Sunday accrue too
        {"totalEquity", 99994.6, 100987.4},
        {"pnl", -5.4, 992.8},
        {"yield", -0.000054, 100987.4 / 99994.6 - 1},
        {"availableMarginBalance", 94994.6, 95587.4},  // Friday's lot valued with Monday's 0.6
        {"maintenanceMargin", 109997 / 10002.4, 110997 / 10009.6},
        {"marginBalance", 990000, 990000},
        {"lastDayMarginDebt", 0, 10000},
    };
    for (const Expected& e : expected) {
        EXPECT_NEAR(figure(e.column, 0), e.friday, 1e-6) << e.column;
        EXPECT_NEAR(figure(e.column, 1), e.monday, 1e-6) << e.column;
    }
    const TableSP& positions = engine->positionResult.dailyTable;
    ASSERT_EQ(positions->rows(), 2);
    EXPECT_NEAR(positions->getColumn("marginBuyProfit")->getDouble(0), -5.4, 1e-9);
    // Unlike the account's pnl, this profit is cumulative: 1000 of price gain less the fee of 3
    // and the interest of 9.6.
    EXPECT_NEAR(positions->getColumn("marginBuyProfit")->getDouble(1), 987.4, 1e-9);
    EXPECT_NEAR(positions->getColumn("longConcentration")->getDouble(0), 10000.0 / 109997, 1e-12);
    EXPECT_EQ(positions->getColumn("marginBuyPosition")->getLong(1), 1000);
    // The fee runs as a total, so the summary shows 9.6 and not 2.4 + 9.6.
    EXPECT_NEAR(engine->summary.financialFee, 9.6, 1e-9);
    ConstantSP summary = engine->getReturnSummary(heap());
    ASSERT_EQ(summary->columns(), 17);
    EXPECT_EQ(static_cast<Table*>(summary.get())->getColumnName(16), "secuLendingFee");
    EXPECT_NEAR(summary->getColumn(15)->getDouble(0), 9.6, 1e-9);  // financialFee
    EXPECT_NEAR(summary->getColumn(14)->getDouble(0), 3, 1e-9);    // totalFee
    EXPECT_EQ(outcome([&] { engine->getOpenOrders(heap(), "", {}, "", true); }),
              "[PLUGIN::BACKTEST] Not support isIncludeUpdateOrderLastPosition in this mode.");
}

// A credit engine that records the days whose reference data it refreshed.
class RefreshRecordingEngine : public MarginTradingEngine {
public:
    using MarginTradingEngine::MarginTradingEngine;
    // The day is recorded before the call is passed on to the base class, so the engine still
    // works with refreshed data and the run behaves as usual.
    void updateAllDatesSecurityReferenceData(int date) override {
        refreshed.push_back(date);
        MarginTradingEngine::updateAllDatesSecurityReferenceData(date);
    }
    std::vector<int> refreshed;
};

TEST_F(MarginAccount, SnapshotDaysEachRefreshTheReferenceData) {
    BacktestConfig config = creditConfig(1);
    config.startDate = FRIDAY;
    config.endDate = MONDAY;
    auto engine = withLoggers(std::make_unique<RefreshRecordingEngine>(heap(), uniqueName("mref"), config,
                                                                       referenceTable(referenceRows())));
    const long long friday = FRIDAY * DAY_MS_STOCK + 34260000LL;
    const long long monday = MONDAY * DAY_MS_STOCK + 34260000LL;
    ASSERT_EQ(outcome([&] {
                  engine->appendQuotationMsg(heap(), withEndMarker(snapshotTable({{SYMBOL, friday},
                                                                                  {SYMBOL, friday + 60000},
                                                                                  {SYMBOL, monday},
                                                                                  {SYMBOL, monday + 60000}})));
              }),
              "ok");
    // Two snapshots a day give one refresh a day, on the first of them. The weekend has reference
    // rows but no quotes and is not refreshed.
    EXPECT_EQ(engine->refreshed, (std::vector<int>{FRIDAY, MONDAY}));
}

TEST_F(MarginAccount, RefusedSubmissionChangesNothing) {
    Engine engine = make(creditConfig(1));
    // Takes back the date set by make, so the trading day starts from the quotes below.
    engine->currentTradeDate = 0;
    log.clear();
    // A quote first: the simulator has an offer for the market buy.
    engine->appendQuotationMsg(heap(), snapshotTable({{SYMBOL, jan3(9, 30)}}));
    engine->appendQuotationMsg(heap(), snapshotTable({{SYMBOL, jan3(9, 31)}}));
    // Clears what the quotes may have logged, so that the empty log further down speaks for the
    // submission alone.
    log.clear();
    const double cash = engine->accountInfo->cash;
    // A row of a direction outside 1 to 8 refuses the whole submission before any order is sent.
    EXPECT_EQ(submit(*engine, {{SYMBOL, 0, 0, 100, 1}, {SYMBOL, 5, 10.0, 100, 9}}),
              "[PLUGIN::BACKTEST] Invalid order direction 9, the range should be from 1 to 8. At row 1 (" + SYMBOL +
                  ").");
    EXPECT_EQ(log, std::vector<std::string>{});
    EXPECT_EQ(engine->accountInfo->cash, cash);
    // Not even an empty position may be created for a submission that was refused.
    EXPECT_EQ(engine->collateralPositions.count(SYMBOL), 0u);
}

// The second bar reaches 10.2, below the sale price of 10.5, and the order stays open. The third
// reaches 10.6 and fills it at its own price of 10.5. The fill is reported before the third onBar,
// so a strategy already sees the new position in that callback.
TEST_F(MarginAccount, ShortSaleWaitsForItsPriceOnBars) {
    BacktestConfig config = creditConfig(3);
    config.matchingMode = 1;
    Engine engine = std::make_unique<MarginTradingEngine>(heap(), uniqueName("mshort"), config,
                                                          referenceTable(referenceRows()));
    TableSP bars = barTable({{SYMBOL, jan3(9, 31), 10.0, 10.0, 10.0},
                             {SYMBOL, jan3(9, 32), 10.1, 9.95, 10.2},
                             {SYMBOL, jan3(9, 33), 10.5, 10.3, 10.6}});
    runBarsWithOneOrder(*engine, {SYMBOL, 5, 10.5, 1000, 4}, bars);
    EXPECT_EQ(log, (std::vector<std::string>{"bar", "order 4 0", "bar", "order 1 1000", "trade 1000@10.5", "bar"}));
}

// Holdings of earlier days: 500 margin-bought, 300 collateral and 80 borrowed shares at 10.
void holdEarlierPositions(MarginTradingEngine& engine, long long marginBought = 500, long long collateral = 300,
                          long long lent = 80) {
    // Positions are added directly, not through orders, so cash and the fee total stay as they
    // were and tests can expect the full starting cash. A quantity of 0 adds no lot.
    if (marginBought > 0) engine.getMarginBuyPos(SYMBOL).addTradeOrder(10, marginBought, 10, marginBought, 0);
    if (collateral > 0) engine.getCollateralPos(SYMBOL).updatePosition(1, collateral, 10);
    engine.getSecuLendingPos(SYMBOL).addTradeOrder(10, lent, 10, lent, 0);
    engine.updateAllDates(JAN_3 + 1);
}

// Every order is sent against holdings of an earlier day, in a mode where accepted orders rest in
// the simulator, so reservations can be read before any fill. Selling 700 freezes the 500
// margin-bought shares and then 200 of the collateral, and 801 is one more than both together. A
// repayment carries its amount in the price and has quantity 0; it must be smaller than the
// available cash, so offering all 100000 is refused.
TEST_F(MarginAccount, ClosingDirectionChecksAndReservations) {
    struct Case {
        const char* what;
        BasicOrder order;
        std::string reason;  // empty: accepted
        long long marginBought = 500;
        long long collateral = 300;
        bool withoutMarginBuy = false;
        // Reserved on the margin-buy, collateral and lending positions when accepted.
        long long frozenMarginBuy = 0, frozenCollateral = 0, frozenLending = 0;
    };
    const std::vector<Case> cases = {
        {"sell 700: margin-bought first", {SYMBOL, 5, 10.0, 700, 2}, "", 500, 300, false, 500, 200, 0},
        {"sell without margin-bought shares", {SYMBOL, 5, 10.0, 200, 2}, "", 0, 300, false, 0, 200, 0},
        {"sell more than held", {SYMBOL, 5, 10.0, 801, 2},
         "Insufficient collateral and margin buy positions to close. (Order quantity: 801, closable collateral "
         "position: 300, closable margin buy position: 500)"},
        {"sell to repay", {SYMBOL, 5, 10.0, 500, 6}, "", 500, 300, false, 500, 0, 0},
        {"sell to repay more than margin-bought", {SYMBOL, 5, 10.0, 501, 6},
         "Insufficient margin buy positions to close. (Order quantity: 501, closable margin buy position: 500)"},
        // A buy-back is a purchase: whole lots, also for the last odd shares lent.
        {"buy to return the odd shares lent", {SYMBOL, 5, 10.0, 80, 8},
         "The order qty does not match the requirements."},
        {"buy to return more than borrowed", {SYMBOL, 5, 10.0, 100, 8},
         "Insufficient security lending positions to close. (Order quantity: 100, closable security lending "
         "position: 80)"},
        {"return more than borrowed", {SYMBOL, 5, 10.0, 100, 7},
         "Insufficient security lending positions to close. (Order quantity: 100, closable security lending "
         "position: 80)"},
        {"return from margin-bought shares refused", {SYMBOL, 5, 10.0, 50, 7},
         "Insufficient collateral positions to close. (Order quantity: 50, closable collateral position: 0)", 500, 0,
         true},
        {"repay all the cash", {SYMBOL, 5, 100000.0, 0, 5},
         "Insufficient available cash to reapy. (Available cash: 100000.000000, repay amount: 100000.000000)"},
        {"repay more than the cash", {SYMBOL, 5, 100000.5, 0, 5},
         "Insufficient available cash to reapy. (Available cash: 100000.000000, repay amount: 100000.500000)"},
    };
    for (const Case& c : cases) {
        BacktestConfig config = creditConfig(1);
        // When set, margin-bought shares may not be used to return borrowed ones. The case with
        // 500 of them and no collateral is then refused with a closable quantity of 0.
        config.repayWithoutMarginBuy = c.withoutMarginBuy;
        Engine engine = make(config);
        holdEarlierPositions(*engine, c.marginBought, c.collateral);
        EXPECT_EQ(submit(*engine, {c.order}), "ok") << c.what;
        EXPECT_EQ(lastReason(*engine), c.reason) << c.what;
        // A refused order must not stay open, and there is no reservation left to compare.
        if (!c.reason.empty()) {
            EXPECT_TRUE(engine->openOrders.empty()) << c.what;
            continue;
        }
        ASSERT_EQ(engine->openOrders.size(), 1u) << c.what;
        const GeneralOrderInfo& order = engine->openOrders.begin()->second;
        EXPECT_EQ(order.frozenMarginBuyQty, c.frozenMarginBuy) << c.what;
        EXPECT_EQ(order.frozenCollateralQty, c.frozenCollateral) << c.what;
        EXPECT_EQ(order.frozenSecuLendingQty, c.frozenLending) << c.what;
        EXPECT_EQ(engine->getMarginBuyPos(SYMBOL).unfinishedCloseQty, c.frozenMarginBuy) << c.what;
        EXPECT_EQ(engine->getCollateralPos(SYMBOL).unfinishedCloseQty, c.frozenCollateral) << c.what;
        EXPECT_EQ(engine->getSecuLendingPos(SYMBOL).unfinishedCloseQty, c.frozenLending) << c.what;
        // A cancellation gives every reservation back.
        ASSERT_EQ(fill(*engine, order.orderId, 0, 0, 2), "ok") << c.what;
        EXPECT_EQ(engine->getMarginBuyPos(SYMBOL).unfinishedCloseQty + engine->getCollateralPos(SYMBOL).unfinishedCloseQty +
                      engine->getSecuLendingPos(SYMBOL).unfinishedCloseQty,
                  0)
            << c.what;
    }
}

// A cash repayment has nothing to match in the market, so both modes finish it at once with the
// same messages. The debt is 60 * 10 = 600 and the offer is 1000; only what is owed is taken, and
// the other 400 stay in cash.
TEST_F(MarginAccount, RepaymentsCompleteWithinTheCall) {
    for (int mode : {3, 1}) {
        BacktestConfig config = directFills();
        config.matchingMode = mode;
        Engine engine = make(config);
        holdEarlierPositions(*engine, 60, 0);  // a margin debt of 600
        double& cash = engine->accountInfo->cash;
        const double before = cash;
        tradeOrderPrices.clear();
        ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 1000.0, 0, 5}}), "ok");
        EXPECT_EQ(log, (std::vector<std::string>{"order 1 4 0", "order 1 1 0", "trade 1 0@600 fee 0"})) << mode;
        // The message's order price is the amount offered, its trade price the debt repaid.
        EXPECT_EQ(tradeOrderPrices, std::vector<std::string>{"1000"}) << mode;
        EXPECT_NEAR(cash, before - 600, 1e-9) << mode;
        EXPECT_DOUBLE_EQ(engine->getMarginBuyPos(SYMBOL).debt, 0);
        const TableSP& rows = engine->tradeDetails;
        const INDEX last = rows->rows() - 1;
        EXPECT_DOUBLE_EQ(rows->getColumn("tradePrice")->getDouble(last), 600) << mode;
        // No shares change hands. The repaid amount stands in the trade price, and a reader of
        // this table must not multiply it by the quantity.
        EXPECT_EQ(rows->getColumn("tradeQty")->getLong(last), 0) << mode;
        EXPECT_EQ(rows->getColumn("orderStatus")->getInt(last), 1) << mode;
        EXPECT_TRUE(engine->openOrders.empty()) << mode;
    }
}

TEST_F(MarginAccount, ReturningBorrowedSharesFromHeldShares) {
    struct Case {
        const char* what;
        long long marginBought, collateral;
        bool withoutMarginBuy;
    };
    const std::vector<Case> cases = {{"collateral only", 0, 300, false},
                                     {"margin-bought first", 500, 300, false},
                                     {"collateral when margin-bought shares may not serve", 500, 300, true}};
    // Never through the simulator: finished within the call in either matching mode.
    for (const Case& c : cases) {
        for (int mode : {3, 1}) {
            SCOPED_TRACE(mode);
            BacktestConfig config = directFills();
            config.matchingMode = mode;
            config.repayWithoutMarginBuy = c.withoutMarginBuy;
            Engine engine = make(config);
            holdEarlierPositions(*engine, c.marginBought, c.collateral);
            // The last price of 12 differs from both the holding price of 10 and the order price
            // of 5, so the fee and the trade line show which of the three was used.
            engine->updateLastPrice(SYMBOL, 12.0, false);
            const double fee = engine->summary.totalFee;
            // A limit price of 5 is ignored: the return is at the latest price.
            ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 5.0, 80, 7}}), "ok") << c.what;
            EXPECT_EQ(lastReason(*engine), "") << c.what;
            ASSERT_EQ(log.size(), 3u) << c.what;
            // Cuts the line after the first digit of the price, which tells 12 from the order
            // price of 5. The exact price is confirmed by the fee.
            EXPECT_EQ(log[2].substr(0, 12), "trade 1 80@1") << c.what;
            // The return is charged on both sides, 2 * 960 * 0.0013 = 2.496, the doubled rate of
            // direction 7.
            EXPECT_NEAR(engine->summary.totalFee - fee, 2 * 80 * 12 * 0.0013, 1e-9) << c.what;
            EXPECT_EQ(engine->getSecuLendingPos(SYMBOL).getClosableTotalQty(), 0) << c.what;
            // Margin-bought shares are used first when there are any and the configuration allows
            // it; otherwise collateral gives up the 80 shares.
            const bool fromMarginBuy = c.marginBought > 0 && !c.withoutMarginBuy;
            EXPECT_EQ(engine->getCollateralPos(SYMBOL).positionQty, c.collateral - (fromMarginBuy ? 0 : 80)) << c.what;
            EXPECT_EQ(engine->getMarginBuyPos(SYMBOL).getClosableTotalQty(), c.marginBought - (fromMarginBuy ? 80 : 0))
                << c.what;
        }
    }
}

// The same closes as in the reported fills, now through submission and the immediate fill, so the
// two paths can be compared. The 100 borrowed shares make a whole lot, which direction 8 requires.
TEST_F(MarginAccount, ClosingFillsAtOnce) {
    Engine engine = make(directFills());
    holdEarlierPositions(*engine, 500, 300, 100);
    double& cash = engine->accountInfo->cash;
    const double before = cash;
    engine->updateLastPrice(SYMBOL, 11.0, false);
    // 500 margin-bought shares repay their 5000 debt, 200 collateral shares are sold.
    ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 11.0, 700, 2}}), "ok");
    EXPECT_EQ(lastReason(*engine), "");
    // The margin-bought part leaves 5500 - 7.15 - 5000 = 492.85 and the collateral part 2200 -
    // 2.86 = 2197.14.
    EXPECT_NEAR(cash - before, (5500 * (1 - 0.0013) - 5000) + (2200 - 2200 * 0.0013), 1e-9);
    EXPECT_EQ(engine->getCollateralPos(SYMBOL).positionQty, 100);
    EXPECT_DOUBLE_EQ(engine->getMarginBuyPos(SYMBOL).debt, 0);
    EXPECT_EQ(engine->getMarginBuyPos(SYMBOL).unfinishedCloseQty + engine->getCollateralPos(SYMBOL).unfinishedCloseQty,
              0);
    // 100 borrowed shares bought back at 9: the gain joins the short-sale surplus.
    ASSERT_EQ(submit(*engine, {{SYMBOL, 5, 9.0, 100, 8}}), "ok");
    EXPECT_EQ(lastReason(*engine), "");
    EXPECT_NEAR(engine->shortSaleSurplus, 1000 - 900 - 900 * 0.0013, 1e-9);
    EXPECT_EQ(engine->getSecuLendingPos(SYMBOL).unfinishedCloseQty, 0);
    EXPECT_NEAR(engine->summary.totalFee, (5500 + 2200 + 900) * 0.0013, 1e-9);
}

TEST_F(MarginAccount, BuyToReturnWaitsForItsPriceOnBars) {
    BacktestConfig config = creditConfig(3);
    config.matchingMode = 1;
    Engine engine = std::make_unique<MarginTradingEngine>(heap(), uniqueName("mcover"), config,
                                                          referenceTable(referenceRows()));
    engine->currentTradeDate = JAN_3;
    // The borrowed lot, 100 shares at 10, is written directly while the date is JAN_3. The date
    // then goes back to 0, so the bars start the trading day themselves.
    engine->getSecuLendingPos(SYMBOL).lotGroups.push_back({0.7, 0.5, {{true, 10.0, 100}}});
    engine->currentTradeDate = 0;
    TableSP bars = barTable({{SYMBOL, jan3(9, 31), 10.0, 10.0, 10.0},
                             {SYMBOL, jan3(9, 32), 9.9, 9.8, 10.0},
                             {SYMBOL, jan3(9, 33), 9.5, 9.4, 9.6}});
    runBarsWithOneOrder(*engine, {SYMBOL, 5, 9.5, 100, 8}, bars);
    // The mirror of the short sale: the second bar's low of 9.8 is above the limit of 9.5, and the
    // third falls to 9.4 and fills the order at 9.5, again before its onBar.
    EXPECT_EQ(log, (std::vector<std::string>{"bar", "order 4 0", "bar", "order 1 100", "trade 100@9.5", "bar"}));
    EXPECT_EQ(engine->getSecuLendingPos(SYMBOL).getClosableTotalQty(), 0);
}

}  // namespace
}  // namespace bttest
