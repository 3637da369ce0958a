// The bond account over trading days: position rows valued at the day's yields, the day end (daily
// rows of the held positions, counted days, the total-portfolio row), the valuation functions'
// argument lists and failures, and the return summary.
#include <gtest/gtest.h>

#include <cmath>

#include "BondTestSupport.h"
#include "hcx/Temporal.h"

namespace bttest {
namespace {

// Large enough that the orders in these tests do not run short of cash: one lot at 100 costs
// 10,000,000, a tenth of it.
constexpr double CASH = 1e8;
// The expected cash amounts multiply price by quantity, while the expected profits divide by 100.
// A gain of 0.5 on one lot is thus a profit of 500.
constexpr long long LOT = 100000;

using BondDays = BondAccount;

// A valuation function that records its calls and answers `answer` (a VOID when null).
class RecordingFunction : public FunctionDef {
public:
    // The call list is held by reference, so it must outlive any call the engine may still make.
    // The parameter bounds matter too, as the engine's argument list differs for functions that
    // need ten arguments.
    RecordingFunction(const std::string& name, int minParams, int maxParams, std::vector<std::string>& calls,
                      ConstantSP answer)
        : FunctionDef(SYSFUNC, name, minParams, maxParams, true, false, false, false), calls_(calls),
          answer_(std::move(answer)) {}
    // Logs the call as "name(arg, arg)", with null arguments written as "null". Without an answer
    // it returns a fresh Void, which is a valid object but no DOUBLE; that is how the tests
    // provoke a failed valuation.
    ConstantSP call(Heap*, std::vector<ConstantSP>& args) override {
        std::string text = getName() + "(";
        for (size_t i = 0; i < args.size(); ++i) text += (i ? ", " : "") + (args[i]->isNull() ? "null" : args[i]->getString());
        calls_.push_back(text + ")");
        return answer_.isNull() ? ConstantSP(new Void()) : answer_;
    }

private:
    std::vector<std::string>& calls_;
    ConstantSP answer_;
};

// Reads through getDouble whatever the column's type, so whole-number columns such as longPosition
// can be compared in the same way as prices.
double column(const TableSP& table, const std::string& name, INDEX row) {
    return table->getColumn(name)->getDouble(row);
}

// Buys at once (matching mode 3) at the order's price, stamped with the engine's time.
void buy(BondAccount& fixture, BondBacktestEngine& engine, const std::string& symbol, long long qty, double price) {
    fixture.submit(engine, {{1, price, qty, 0, 0, 1, symbol, engine.shownTradeTime}});
}
// The mirror of buy: direction 2 puts price and quantity into the second pair of fields and leaves
// the first pair at 0.
void sell(BondAccount& fixture, BondBacktestEngine& engine, const std::string& symbol, long long qty, double price) {
    fixture.submit(engine, {{2, 0, 0, price, qty, 1, symbol, engine.shownTradeTime}});
}

// A day ends when the first rows of a later day arrive, so the test quotes a second day to get the
// daily rows of the first. b2 is bought before b1, which shows that the rows are sorted by symbol
// and not by the order of the trades.
TEST_F(BondDays, HeldPositionsAreWrittenAtTheDayEndInSymbolOrder) {
    BondBacktestEngine& engine = start(3, CASH, 0, 0, {{"b2"}, {"b1"}, {"b3"}});
    quoteDay(engine, heap());
    buy(*this, engine, "b2", LOT, 98.5);
    buy(*this, engine, "b1", 2 * LOT, 99);
    quoteDay(engine, heap(), 1);  // day 0 ends
    const TableSP& daily = engine.positionResult.dailyTable;
    // The daily table has one column more than the position query checked further down: the trade
    // date in second place.
    ASSERT_EQ(daily->columns(), 18);
    EXPECT_EQ(daily->getColumnName(1), "tradeDate");
    ASSERT_EQ(daily->rows(), 2);
    EXPECT_EQ(daily->getColumn(0)->getString(0), "b1");
    EXPECT_EQ(daily->getColumn(0)->getString(1), "b2");
    // The row carries the date of the day that ended, not that of the quotes that ended it.
    EXPECT_EQ(daily->getColumn(1)->getInt(0), JAN_3);
    // b1: quoted 99 / 100 at yields 3.1 / 2.9; coupon 3 %, a year after its value date.
    EXPECT_EQ(column(daily, "longPosition", 0), 2 * LOT);
    EXPECT_EQ(column(daily, "todayBuyVolume", 0), 2 * LOT);
    // Nothing has traded in the market, so the last price is the middle of the quotes, (99 + 100)
    // / 2.
    EXPECT_EQ(column(daily, "lastPrice", 0), 99.5);
    EXPECT_DOUBLE_EQ(column(daily, "totalValue", 0), 99.5 * 2 * LOT);
    // The position row shows the yield in percent, (3.1 + 2.9) / 2 = 3.0, whereas the DV01 formula
    // below works with the fraction 0.03.
    EXPECT_DOUBLE_EQ(column(daily, "yield", 0), 3.0);
    EXPECT_DOUBLE_EQ(column(daily, "accruedInterest", 0), 3.0);
    // 200000 * (99.5 - 99) / 100 = 1000.
    EXPECT_DOUBLE_EQ(column(daily, "floatingProfit", 0), 2 * LOT * 0.5 / 100);
    const double full = column(daily, "fullBondPrice", 0);
    const double duration = column(daily, "duration", 0);
    EXPECT_NEAR(full, 100, 1e-9);  // on a coupon date, at a yield equal to the coupon
    EXPECT_GT(duration, 0);
    EXPECT_GT(column(daily, "convexity", 0), 0);
    // One basis point times the full price times the duration, divided by 1 plus the yield per
    // coupon period. The bond pays once a year, hence 0.03 / 1.
    EXPECT_DOUBLE_EQ(column(daily, "DV01", 0), 0.0001 * full * duration / (1 + 0.03 / 1));
    // The position query lists every position by symbol, without a date.
    const TableSP all = asType<Table>(engine.getPosition(heap(), ""));
    ASSERT_EQ(all->columns(), 17);
    ASSERT_EQ(all->rows(), 2);
    EXPECT_EQ(all->getColumn(0)->getString(0), "b1");
    // The second day has begun, so the holding has moved to the previous day's position and the
    // count of today's purchases is back to 0.
    EXPECT_EQ(all->getColumn(std::string("lastDayLongPosition"))->getLong(0), 2 * LOT);
    EXPECT_EQ(all->getColumn(std::string("todayBuyVolume"))->getLong(0), 0);
}

// The same steps run for both creation forms: a query for one symbol answers a dictionary in one
// and a table in the other, while a query for the empty symbol answers a table in both.
TEST_F(BondDays, APositionQueryAnswersByTheCreationForm) {
    for (bool fromCreateBacktester : {true, false}) {
        BondBacktestEngine& engine = start(3, CASH, 0, 0, {{"b1"}, {"b2"}}, fromCreateBacktester);
        quoteDay(engine, heap());
        const ConstantSP none = engine.getPosition(heap(), "b1");
        EXPECT_EQ(none->getForm(), fromCreateBacktester ? DF_DICTIONARY : DF_TABLE);
        // Without a position the answer is empty but keeps the form, so a strategy can test its
        // size without checking the type first.
        EXPECT_EQ(none->size(), 0);
        buy(*this, engine, "b1", LOT, 99);
        sell(*this, engine, "b1", LOT, 99.5);
        const ConstantSP one = engine.getPosition(heap(), "b1");
        EXPECT_EQ(one->getForm(), fromCreateBacktester ? DF_DICTIONARY : DF_TABLE);
        // Sold out the same day: no daily row, but still listed, with its day's figures.
        quoteDay(engine, heap(), 1);
        EXPECT_EQ(engine.positionResult.dailyTable->rows(), 0);
        const TableSP all = asType<Table>(engine.getPosition(heap(), ""));
        ASSERT_EQ(all->rows(), 1);
        EXPECT_EQ(all->getColumn(std::string("longPosition"))->getLong(0), 0);
        // 100000 * (99.5 - 99) / 100 = 500.
        EXPECT_DOUBLE_EQ(column(all, "realizedProfit", 0), LOT * 0.5 / 100);
    }
}

// The day end has to cope with positions that cannot be valued: a bond past its maturity date and
// one that has never had a quote. The first block holds neither of them, and the second keeps the
// matured bond.
TEST_F(BondDays, OnlyHeldPositionsAreDatedAndValuedAtTheDayEnd) {
    // b1 matures on the first day; b3 is never quoted.
    const std::vector<BondRow> bonds{{"b1", 3, 1, JAN_3 - 365, JAN_3}, {"b2"}, {"b3"}};
    {
        BondBacktestEngine& engine = start(3, CASH, 0, 0, bonds);
        quoteDay(engine, heap());
        buy(*this, engine, "b1", LOT, 99);
        sell(*this, engine, "b1", LOT, 99);
        sell(*this, engine, "b3", LOT, 99);  // refused, but the position is made
        EXPECT_EQ(engine.positions.count("b3"), 1u);
        // Three more days are quoted so that day ends run on and after b1's maturity date with
        // both positions empty. None may throw, although b3 has no price to be valued at.
        for (int day = 1; day <= 3; ++day) EXPECT_EQ(outcome([&] { quoteDay(engine, heap(), day); }), "ok");
        EXPECT_EQ(outcome([&] { engine.getPosition(heap(), ""); }), "ok");
    }
    BondBacktestEngine& engine = start(3, CASH, 0, 0, bonds);
    quoteDay(engine, heap());
    buy(*this, engine, "b1", LOT, 99);
    // On its maturity date a bond has nothing left to discount: the valuation functions' figures are
    // null, the accrued interest is not.
    const DictionarySP matured = asType<Dictionary>(engine.getPosition(heap(), "b1"));
    for (const char* name : {"fullBondPrice", "duration", "convexity", "DV01"}) {
        EXPECT_TRUE(matured->getMember(name)->isNull()) << name;
    }
    // The accrued interest comes from the coupon and the dates: 365 days at 3 % is 3.0 per 100 of
    // face. It needs no cash flow after the maturity date, unlike the figures above.
    EXPECT_DOUBLE_EQ(matured->getMember("accruedInterest")->getDouble(), 3.0);
    quoteDay(engine, heap(), 1);
    // The day after, it is still held and settles at its last price: not redeemed, no yield, no
    // accrued interest or valuation figures, and no interest earned past the maturity date.
    EXPECT_EQ(outcome([&] { quoteDay(engine, heap(), 2); }), "ok");
    const TableSP& daily = engine.positionResult.dailyTable;
    // Two days have ended by now: row 0 is the maturity date and row 1 the day after it.
    ASSERT_EQ(daily->rows(), 2);
    EXPECT_EQ(daily->getColumn(1)->getInt(1), JAN_3 + 1);
    EXPECT_EQ(column(daily, "longPosition", 1), LOT);
    EXPECT_EQ(column(daily, "lastPrice", 1), 99.5);
    EXPECT_DOUBLE_EQ(column(daily, "totalValue", 1), 99.5 * LOT);
    for (const char* name : {"yield", "accruedInterest", "fullBondPrice", "duration", "convexity", "DV01"}) {
        EXPECT_TRUE(daily->getColumn(std::string(name))->isNull(1)) << name;
    }
    // Interest income stops growing at maturity, so the second day end adds nothing to the first
    // one's figure.
    EXPECT_DOUBLE_EQ(column(daily, "interestIncome", 1), column(daily, "interestIncome", 0));
    EXPECT_EQ(asType<Dictionary>(engine.getPosition(heap(), "b1"))->getMember("longPosition")->getLong(), LOT);
    EXPECT_TRUE(asType<Dictionary>(engine.getPosition(heap(), "b1"))->getMember("yield")->isNull());
}

// Each case acts on two days, and a day counts when at least one of three things holds: a position
// at its end, a position carried in from the day before, or a purchase during it. Checking the
// closing position alone would miss the days that end sold out.
TEST_F(BondDays, ADayCountsWhenAPositionIsHeldHeldYesterdayOrBought) {
    struct Case {
        const char* name;
        std::function<void(BondAccount&, BondBacktestEngine&)> day0, day1;
        // The total over both days, not the second day's share.
        int countedAfterDay1;
    };
    auto nothing = [](BondAccount&, BondBacktestEngine&) {};
    auto buyLot = [](BondAccount& f, BondBacktestEngine& e) { buy(f, e, "b1", LOT, 99); };
    auto sellLot = [](BondAccount& f, BondBacktestEngine& e) { sell(f, e, "b1", LOT, 99); };
    const std::vector<Case> cases{
        {"never in the market", nothing, nothing, 0},
        {"held both days", buyLot, nothing, 2},
        {"held yesterday, sold out", buyLot, sellLot, 2},
        {"held yesterday, bought again and sold out", buyLot,
         [](BondAccount& f, BondBacktestEngine& e) {
             // Sells two lots, yesterday's and today's, so the day ends flat although it both
             // began with a holding and bought more. It still counts once, for a total of 2.
             buy(f, e, "b1", LOT, 99);
             sell(f, e, "b1", 2 * LOT, 99);
         },
         2},
        {"bought and sold out the same day", nothing,
         [](BondAccount& f, BondBacktestEngine& e) {
             buy(f, e, "b1", LOT, 99);
             // Day 0 had no activity and day 1 ends flat, so the purchase is what makes day 1
             // count.
             sell(f, e, "b1", LOT, 99);
         },
         1},
    };
    for (const Case& c : cases) {
        BondBacktestEngine& engine = start(3, CASH, 0, 0);
        quoteDay(engine, heap());
        c.day0(*this, engine);
        quoteDay(engine, heap(), 1);
        c.day1(*this, engine);
        // Quoting the third day settles the second one; the third day itself stays open and is in
        // neither count.
        quoteDay(engine, heap(), 2);
        EXPECT_EQ(engine.summary.countedDays, c.countedAfterDay1) << c.name;
        // Settled days run on regardless of positions, so they are 2 in each case while the
        // counted days vary from 0 to 2.
        EXPECT_EQ(engine.summary.settledDays, 2) << c.name;
    }
}

// Follows one account through two day ends. One order fills and one rests, so the test can tell
// cash that was spent from cash that is merely reserved.
TEST_F(BondDays, TheDailyPortfolioRowValuesTheAccount) {
    BondBacktestEngine& engine = start(1, CASH, 0, 0);
    quoteDay(engine, heap());
    submit(engine, {{1, 100, LOT}});  // fills at the offer, 100
    submit(engine, {{1, 98, LOT}});   // rests, its cash reserved
    // 98 * 100000 = 9,800,000.
    const double reserve = 98 * LOT;
    // b1's last price is still its quote estimate, 99.5; the reserve counts in the equity.
    const ConstantSP live = engine.computeRealTimeTotalPortfolios();
    // The live portfolio may come as a dictionary or as a table, so the lookup handles both forms.
    auto liveValue = [&](const char* name) {
        return live->isDictionary() ? asType<Dictionary>(live)->getMember(name)->getDouble()
                                    : asType<Table>(live)->getColumn(std::string(name))->getDouble(0);
    };
    // 100,000,000 - 10,000,000 - 9,800,000 = 80,200,000: the reserve is taken out of the cash
    // shown.
    EXPECT_DOUBLE_EQ(liveValue("cash"), CASH - 100 * LOT - reserve);
    // 90,000,000 + 9,950,000 = 99,950,000. Had the reserve been left out of the equity, a resting
    // order would look like a loss.
    EXPECT_DOUBLE_EQ(liveValue("totalEquity"), CASH - 100 * LOT + 99.5 * LOT);
    // From here on b1 is quoted 99 / 101, with its middle at 100. The order resting at 98 does not
    // survive the end of the day, so its reserve is part of the cash in the first daily row.
    quoteDay(engine, heap(), 1, 99, 101);  // day 0 ends: the reserve comes back
    quoteDay(engine, heap(), 2, 99, 101);  // day 1 ends, b1 now at 100
    const TableSP daily = engine.portfolios.dailyTable;
    ASSERT_EQ(daily->rows(), 2);
    ASSERT_EQ(daily->columns(), 9);
    // The position was bought at 100 and is valued at 99.5, which puts the first day at
    // 99,950,000. The second day values it at 100 and is back at 100,000,000.
    const double equity0 = CASH - 100 * LOT + 99.5 * LOT;
    const double equity1 = CASH - 100 * LOT + 100 * LOT;
    EXPECT_EQ(daily->getColumn(0)->getInt(0), JAN_3);
    EXPECT_DOUBLE_EQ(column(daily, "cash", 0), CASH - 100 * LOT);
    EXPECT_DOUBLE_EQ(column(daily, "totalEquity", 0), equity0);
    // The first day has no earlier day to compare with, so its ratio is measured from the starting
    // cash, just as the total return is.
    EXPECT_DOUBLE_EQ(column(daily, "ratio", 0), column(daily, "totalReturn", 0));
    EXPECT_DOUBLE_EQ(column(daily, "pnl", 0), equity0 - CASH);
    // From the second day on, ratio and pnl compare with the day before: 100,000,000 / 99,950,000
    // - 1 is about 0.0005, and the pnl is 50,000. The net value still refers to the starting cash
    // and is 1.
    EXPECT_DOUBLE_EQ(column(daily, "ratio", 1), equity1 / equity0 - 1);
    EXPECT_DOUBLE_EQ(column(daily, "pnl", 1), equity1 - equity0);
    EXPECT_DOUBLE_EQ(column(daily, "netValue", 1), equity1 / CASH);
    // Day 0 lost, day 1 won.
    EXPECT_EQ(engine.summary.winningDays, 1);
    const TableSP summary = asType<Table>(engine.getReturnSummary(heap()));
    ASSERT_EQ(summary->columns(), 14);
    EXPECT_EQ(summary->getColumnName(0), "totalReturn");
    EXPECT_EQ(summary->getColumnName(13), "dailyWinningRate");
    // One winning day out of two settled days.
    EXPECT_EQ(column(summary, "dailyWinningRate", 0), 0.5);
}

// The benchmark b9 is not among the quoted bonds. The first day can still be quoted, because its
// benchmark price is not needed until the day is settled, and that happens with the first row of
// the next day.
TEST_F(BondDays, ABenchmarkWithoutAPriceStopsTheDayEnd) {
    BondBacktestEngine& engine =
        start(3, CASH, 0, 0, {{"b1"}, {"b2"}}, true, [](BacktestConfig& c) { c.benchmark = "b9"; });
    quoteDay(engine, heap());
    // The second day's first row would settle the first day: refused before it runs.
    EXPECT_EQ(outcome([&] { quoteDay(engine, heap(), 1); }),
              "[PLUGIN::BACKTEST] The benchmark b9 has no quotation on the first day given (by an earlier table), "
              "which ends at row 0 (b1): each settled day values the benchmark at its price.");
}

// Checks the list the engine builds for the valuation functions in both shapes, then the figures
// it takes from the answers, and finally that each function's failure is reported under its own
// name.
TEST_F(BondDays, TheValuationFunctionsTakeFiveOrTenArguments) {
    BondBacktestEngine& engine = start(3, CASH);
    // A 5 % coupon paid twice a year, with a value date 73 days before JAN_3. The maturity date
    // falls on 2026.01.02 and not on 01.03, since 3 * 365 days leave out the leap day of 2024.
    const BondSecuRefData reference{0.05, JAN_3 - 73, JAN_3 + 365 * 3, 2};
    auto text = [](const std::vector<ConstantSP>& args) {
        std::string s;
        for (const ConstantSP& a : args) s += (s.empty() ? "" : ", ") + (a->isNull() ? "null" : a->getString());
        return s;
    };
    EXPECT_EQ(text(engine.getBondComputingParams(reference, 0.03)), "2022.10.22, 2026.01.02, 0.05, 0.03, 2");
    // A NaN yield is passed on as a null in its usual place, so the arguments behind it do not
    // shift.
    EXPECT_EQ(text(engine.getBondComputingParams(reference, std::nan(""))), "2022.10.22, 2026.01.02, 0.05, null, 2");
    // Once a day is open the bond is valued as of it, not as of its value date.
    engine.currentTradeDate = JAN_3;
    EXPECT_EQ(text(engine.getBondComputingParams(reference, 0.03)), "2023.01.03, 2026.01.02, 0.05, 0.03, 2");
    // Closing the day again brings back the value date as the valuation date, which the next list
    // shows.
    engine.currentTradeDate = 0;
    std::vector<std::string> calls;
    // The replacements require at least ten arguments, and with them in place the engine builds
    // the ten-argument list. The fixed answers 4.5, 20 and 101 make it plain which function a
    // figure came from.
    engine.durationFunction = new RecordingFunction("duration", 10, 11, calls, new Double(4.5));
    engine.convexityFunction = new RecordingFunction("convexity", 10, 11, calls, new Double(20));
    engine.dirtyPriceFunction = new RecordingFunction("dirty", 10, 11, calls, new Double(101));
    // In the long form the valuation date stands in eighth place. It is 2022.10.22 while no day is
    // open and turns into 2023.01.03 once one is.
    EXPECT_EQ(text(engine.getBondComputingParams(reference, 0.03)),
              "1970.01.01, 2026.01.02, 100, 0.05, 2, ActualActual, FixedRate, 2022.10.22, 0.03, YTM");
    // 73 days at 5 %: 1.0 per 100 of face.
    engine.currentTradeDate = JAN_3;
    EXPECT_EQ(text(engine.getBondComputingParams(reference, 0.03)),
              "1970.01.01, 2026.01.02, 100, 0.05, 2, ActualActual, FixedRate, 2023.01.03, 0.03, YTM");
    const auto [accrued, full] = engine.getAccrInterestAndFullBondPrice(heap(), "b1", reference, 0.03);
    // 100 * 0.05 * 73 / 365 = 1.0. No function is called for it: of the pair, only the full price
    // comes from a stub.
    EXPECT_DOUBLE_EQ(accrued, 1.0);
    EXPECT_EQ(full, 101);
    EXPECT_EQ(engine.getDurationAndConvexity(heap(), reference, 0.03), std::make_pair(4.5, 20.0));
    // One call for each function, in the order dirty price, duration, convexity, so index 1 is the
    // duration.
    EXPECT_EQ(calls.size(), 3u);
    EXPECT_EQ(calls[1].substr(0, 9), "duration(");
    // With two coupons a year the divisor is 1 + 0.03 / 2 = 1.015, which gives about 0.0448.
    EXPECT_DOUBLE_EQ(BondBacktestEngine::getDV01(101, 0.03, 4.5, reference), 0.0001 * 101 * 4.5 / 1.015);
    // Takes away one input at a time, first as the database null and at the end as NaN. Each has
    // to yield the null value, since a calculation with it would give a number that looks like a
    // real DV01.
    for (const auto& [fullPrice, yield, duration] :
         std::vector<std::tuple<double, double, double>>{{NULL_DOUBLE, 0.03, 4.5}, {101, NULL_DOUBLE, 4.5},
                                                         {101, 0.03, NULL_DOUBLE}, {101, std::nan(""), 4.5}}) {
        EXPECT_EQ(BondBacktestEngine::getDV01(fullPrice, yield, duration, reference), NULL_DOUBLE);
    }
    // A function that answers no DOUBLE fails its call.
    const std::vector<std::pair<FunctionDefSP BondBacktestEngine::*, std::string>> failing{
        {&BondBacktestEngine::dirtyPriceFunction, "[PLUGIN::BACKTEST] call fiDirtyPrice failed."},
        {&BondBacktestEngine::durationFunction, "[PLUGIN::BACKTEST] call fiDuration failed."},
        {&BondBacktestEngine::convexityFunction, "[PLUGIN::BACKTEST] call fiConvexity failed."},
    };
    for (const auto& [slot, message] : failing) {
        // The working function is put back after each round, so exactly one of the three fails at
        // a time and the message can be tied to it.
        FunctionDefSP kept = engine.*slot;
        engine.*slot = new RecordingFunction("void", 10, 11, calls, nullptr);
        // Both calls sit in one block: a failing dirty price function stops the first, and the
        // other two let it pass and fail in the second. The message names the valuation step, not
        // the name of the function installed.
        EXPECT_EQ(outcome([&] {
                      engine.getAccrInterestAndFullBondPrice(heap(), "b1", reference, 0.03);
                      engine.getDurationAndConvexity(heap(), reference, 0.03);
                  }),
                  message);
        engine.*slot = kept;
    }
}

// A traded price without a yield must not be completed with the middle of the quoted yields, 3.0,
// as that would pair the price of one source with the yield of another.
TEST_F(BondDays, ANullYieldStaysNullInThePositionRow) {
    BondBacktestEngine& engine = start(3, CASH, 0, 0);
    // b1 trades at 99.8 with a null yield.
    engine.appendQuotationMsg(heap(), snapshotTable({{"b1", 30, {{99, 3.1}}, {{100, 2.9}}, {{99.8, NULL_DOUBLE}}, 1000000},
                                                     {"b2", 31, {{98, 3.2}}, {{99, 3.0}}, {}, 1000000}}));
    buy(*this, engine, "b1", LOT, 99);
    const DictionarySP row = asType<Dictionary>(engine.getPosition(heap(), "b1"));
    // The trade at 99.8 takes precedence over the middle of the quotes, 99.5.
    EXPECT_EQ(row->getMember("lastPrice")->getDouble(), 99.8);
    // The figures after the yield are derived from it, so they are null along with it.
    for (const char* name : {"yield", "fullBondPrice", "duration", "convexity", "DV01"}) {
        EXPECT_TRUE(row->getMember(name)->isNull()) << name;
    }
    // Needs the coupon and the dates but no yield, so it is still available.
    EXPECT_DOUBLE_EQ(row->getMember("accruedInterest")->getDouble(), 3.0);
}

// Runs with and without a callback, because remembering the last prices must not depend on whether
// the strategy listens to transactions.
TEST_F(BondDays, EveryTradedSymbolTakesItsOwnLastTradeOfTheGroup) {
    for (bool withCallback : {true, false}) {
        BondBacktestEngine& engine = start(1, CASH);
        std::vector<std::string> calls;
        engine.functions.onTransaction =
            withCallback ? FunctionDefSP(new TestCallback("onTransaction", [&](std::vector<ConstantSP>& args) {
                // Notes the message's number together with whether an indicator was passed; the
                // third argument is Nothing when there is none.
                calls.push_back(member(args[1], "n") + (args[2]->isNothing() ? " -" : " indicator"));
            }))
                         : FunctionDefSP();
        // Three trades of the group, b1 last in it but b2 traded too.
        engine.rememberTrade("b2", 99.0, 3.3, 0.2, 99.2);
        engine.rememberTrade("b1", 100.1, 3.1, 0.5, 100.6);
        engine.rememberTrade("b1", NULL_DOUBLE, NULL_DOUBLE, 0.6, 100.8);
        TransactionMsgDict& messages = engine.transactionMsgs;
        messages.init({"symbol", "n"}, {DT_STRING, DT_INT});
        while (messages.capacity < 3) messages.expand();
        // Numbers the messages so that the recorded calls reveal both their order and a message
        // that was skipped or sent twice.
        for (int i = 0; i < 3; ++i) messages.msgDicts[static_cast<size_t>(i)]->set(str("n"), i32(i));
        messages.count = 3;
        engine.handleTransaction(heap(), nullptr);
        const std::vector<std::string> expected{"0 -", "1 -", "2 -"};
        EXPECT_EQ(calls, withCallback ? expected : std::vector<std::string>());
        // The messages are used up even if no callback is set; otherwise they would be delivered
        // again with the next group.
        EXPECT_EQ(messages.count, 0);
        // b1's last trade has no price: it is no trade, and b1's last priced trade of the group values it.
        EXPECT_EQ(engine.lastPrices.at("b1"), 100.1);
        // Yields arrive in percent and are stored as fractions: 3.1 becomes 0.031.
        EXPECT_DOUBLE_EQ(engine.getLastestInfo("b1", true).yield, 0.031);
        // The full price stays with the trade that supplied price and yield. Taking 100.8 from the
        // trade without a price would mix two trades in one valuation.
        EXPECT_EQ(engine.getLastestInfo("b1", true).fullPrice, 100.6);
        // b2 is not the last symbol of the group, so this fails if the group's final trade alone
        // is remembered.
        EXPECT_EQ(engine.lastPrices.at("b2"), 99.0);
        EXPECT_DOUBLE_EQ(engine.getLastestInfo("b2", true).yield, 0.033);
        EXPECT_TRUE(engine.getLastestInfo("b2", true).traded);
    }
}

}  // namespace
}  // namespace bttest
