// Rows of the stock tick loop: the checks that stop a batch at a bad row, the simulator record of
// an entrust or trade row, frequency periods, and the Shenzhen previous closes of a day.
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "StockTick/TickRows.h"
#include "StockTick/XshePrevCloses.h"
#include "BacktestTestValues.h"
#include "StockTickTestSupport.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/TemporalText.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// Unlike a bare time, the text must be a full date and time, and it must parse, since the result
// is dereferenced unchecked.
long long at(const char* text) { return *text::parseTimestamp(text); }
// Days are plain integers, the form in which the functions for previous closes take them.
int day(const char* text) { return *text::parseDate(text); }

// A row's codes as the loop checks them, in its order: the kind, then for entrust and trade rows
// the exchange and the order type.
void checkRow(int dataType, int sourceType, int symbolSource, int orderType) {
    TickRowKind kind = checkTickSourceType(sourceType, dataType);
    // A snapshot row ends here, so its exchange and order type are not looked at. That is why the
    // case with codes 7 and 99 passes.
    if (kind == TickRowKind::snapshot) return;
    checkTickSymbolSource(symbolSource);
    // The permitted order types depend on the kind found above: 1, 2, 3 and 10 for entrust rows, 0
    // and 1 for trade rows.
    checkTickOrderType(kind, orderType);
}

TEST(TickRows, BadRowsStopWithTheirOwnText) {
    struct Case {
        const char* what;
        int dataType, sourceType, symbolSource, orderType;
        std::string error;
    };
    // Each bad row has one wrong code, apart from the case that tests which check comes first.
    // Order type 10 is good in an entrust row and bad in a trade row, and source type 2 is good in
    // dataType 6 and bad in dataType 5.
    const std::vector<Case> cases = {
        {"symbolSource 2", 5, 0, 2, 2, "[PLUGIN::BACKTEST] invalid symbol source value."},
        {"symbolSource null", 6, 1, INT_MIN, 0, "[PLUGIN::BACKTEST] invalid symbol source value."},
        {"entrust orderType 4", 5, 0, 0, 4, "[PLUGIN::BACKTEST] orderType must be 1, 2, 3, 10 in entrust quotation."},
        {"entrust orderType 0", 6, 0, 1, 0, "[PLUGIN::BACKTEST] orderType must be 1, 2, 3, 10 in entrust quotation."},
        {"trade orderType 2", 5, 1, 1, 2, "[PLUGIN::BACKTEST] orderType must be 0 or 1 in trade quotation."},
        {"trade orderType 10", 6, 1, 0, 10, "[PLUGIN::BACKTEST] orderType must be 0 or 1 in trade quotation."},
        {"snapshot row in dataType 5", 5, 2, 0, 0, "[PLUGIN::BACKTEST] Invalid snapshot quotation in data type 5."},
        {"sourceType 3", 5, 3, 0, 2, "[PLUGIN::BACKTEST] Invalid source type 3."},
        {"sourceType -1", 6, -1, 0, 2, "[PLUGIN::BACKTEST] Invalid source type -1."},
        // The kind is checked first: a bad source type hides a bad exchange.
        {"sourceType 3 with symbolSource 2", 6, 3, 2, 2, "[PLUGIN::BACKTEST] Invalid source type 3."},
        // Good rows.
        {"entrust limit", 5, 0, 0, 2, "ok"},
        {"entrust market", 5, 0, 1, 1, "ok"},
        {"entrust own best", 6, 0, 0, 3, "ok"},
        {"entrust cancel", 6, 0, 1, 10, "ok"},
        {"trade deal", 5, 1, 0, 0, "ok"},
        {"trade cancel", 6, 1, 1, 1, "ok"},
        {"snapshot row in dataType 6, codes unchecked", 6, 2, 7, 99, "ok"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bttest::outcome([&] { checkRow(c.dataType, c.sourceType, c.symbolSource, c.orderType); }), c.error) << c.what;
    // The check also returns which exchange the code means, a result that checkRow drops: true for
    // 0 and false for 1.
    EXPECT_TRUE(checkTickSymbolSource(0));
    EXPECT_FALSE(checkTickSymbolSource(1));
}

// The period check takes the new period first and the current one second. Equal periods pass,
// since several rows may share one, and a jump from 5 to 9 passes too; only a step back is
// refused.
TEST(TickRows, TimeChecks) {
    EXPECT_EQ(bttest::outcome([] { checkTickTimestampNotZero(0); }), "[PLUGIN::BACKTEST] Quotation timestamp can'te be zero.");
    EXPECT_EQ(bttest::outcome([] { checkTickTimestampNotZero(1); }), "ok");
    EXPECT_EQ(bttest::outcome([] { checkTickPeriodIncreases(4, 5); }),
              "[PLUGIN::BACKTEST] The timestamp of quotation must be incremental.");
    EXPECT_EQ(bttest::outcome([] { checkTickPeriodIncreases(5, 5); }), "ok");
    EXPECT_EQ(bttest::outcome([] { checkTickPeriodIncreases(9, 5); }), "ok");
}

TEST(TickRows, PeriodsEndOnTheirLastMillisecondAndAreStampedWithTheirStart) {
    const long long frequency = 3000;
    // The period number is the time less one millisecond, divided by the frequency and rounded
    // down.
    const long long period = tickPeriod(at("2024.01.02T09:30:00.001"), frequency);
    // Multiplying back gives the start of the period, which lies one millisecond before the
    // earliest time that belongs to it.
    EXPECT_EQ(period * frequency, at("2024.01.02T09:30:00.000"));
    struct Case {
        const char* time;
        long long offset;  // from the period of 09:30:00.001
    };
    // 09:30:00.000 closes the period before, hence -1. 09:30:12.000 is 11.999 seconds after the
    // start, and three whole periods of 3 seconds fit into that, hence 3.
    for (const Case& c : std::vector<Case>{{"2024.01.02T09:30:00.000", -1},
                                           {"2024.01.02T09:30:00.001", 0},
                                           {"2024.01.02T09:30:01.500", 0},
                                           {"2024.01.02T09:30:03.000", 0},
                                           {"2024.01.02T09:30:03.001", 1},
                                           {"2024.01.02T09:30:12.000", 3}})
        EXPECT_EQ(tickPeriod(at(c.time), frequency), period + c.offset) << c.time;
}

// One cached chunk of tick columns.
struct Chunk {
    // The vectors are parallel: index i in each of them is the same row. The test fills them by
    // position, so changing the order of these members would silently move values of the same type
    // to another column.
    std::vector<long long> times, qtys, buyNos, sellNos, seqs;
    std::vector<int> sourceTypes, orderTypes, directions;
    std::vector<double> prices;

    // The source receives raw pointers into these vectors. The chunk must therefore outlive the
    // source, and its vectors must not be resized while the source is in use.
    void bind(StockQuotationSource& source) const {
        source.cache.timestamp.data = times.data();
        source.sourceType.data = sourceTypes.data();
        source.orderType.data = orderTypes.data();
        source.price.data = prices.data();
        source.qty.data = qtys.data();
        source.buyNo.data = buyNos.data();
        source.sellNo.data = sellNos.data();
        source.direction.data = directions.data();
        source.seqNum.data = seqs.data();
    }
};

TEST(TickRows, RecordsCarryTheRowWithThePriceInThousandths) {
    Chunk chunk{{100, 200, 300},  {500, 600, 700}, {11, 0, 13},    {0, 22, 23}, {1, 2, 3},
                {0, 1, 0},        {2, 0, 10},      {1, 2, 1},      {1.0625, NULL_DOUBLE, 9.9994}};
    StockQuotationSource source;
    chunk.bind(source);
    struct Expected {
        long long time, price, qty, buyNo, sellNo, seq;
        int sourceType, orderType;
        bool isBuy;
    };
    // 1.0625 times 1000 is 1062.5 and becomes 1063, while 9.9994 gives 9999.4 and becomes 9999.
    // The buy flag comes from the direction column, where 1 gives true and 2 gives false. Source
    // type and order type are passed on unchanged, also for a cancellation with order type 10.
    const std::vector<Expected> expected = {
        {100, 1063, 500, 11, 0, 1, 0, 2, true},    // half a thousandth rounds away from zero
        {200, 0, 600, 0, 22, 2, 1, 0, false},      // a null price is no price
        {300, 9999, 700, 13, 23, 3, 0, 10, true},
    };
    for (int row = 0; row < 3; ++row) {
        const MatchingEnginePlugin::HqTickOrderInfo r = tickOrderRecord(source, row);
        const Expected& e = expected[row];
        EXPECT_EQ(r.timestamp, e.time) << row;
        EXPECT_EQ(r.price, e.price) << row;
        EXPECT_EQ(r.qty, e.qty) << row;
        EXPECT_EQ(r.buyNo, e.buyNo) << row;
        EXPECT_EQ(r.sellNo, e.sellNo) << row;
        EXPECT_EQ(r.seqNum, e.seq) << row;
        EXPECT_EQ(r.sourceType, e.sourceType) << row;
        EXPECT_EQ(r.orderType, e.orderType) << row;
        EXPECT_EQ(r.isBuy, e.isBuy) << row;
    }
}

// Builds the nested form in which closes are configured: a dictionary from day text to a
// dictionary from symbol to close. The keys are written like "2024.01.02", the form that also
// appears in the error for a missing day.
DictionarySP closesByDay(const std::vector<std::pair<const char*, std::vector<std::pair<const char*, double>>>>& days) {
    DictionarySP byDay(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    for (const auto& [date, closes] : days) {
        DictionarySP entry(Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr));
        for (const auto& [symbol, close] : closes) entry->set(symbol, ConstantSP(new Double(close)));
        byDay->set(date, ConstantSP(entry.get()));
    }
    return byDay;
}

TEST(XshePrevCloses, ADayInstallsItsOwnEntry) {
    RegisteredBook xshe({});
    // The same symbol has a different close on each day, so the second installation has to replace
    // the first: 10.0 becomes 11.0.
    DictionarySP closes = closesByDay({{"2024.01.02", {{"300001.XSHE", 10.0}}}, {"2024.01.03", {{"300001.XSHE", 11.0}}}});
    setXSHEPrevPrice(nullptr, xshe.engine, closes, day("2024.01.02"));
    EXPECT_EQ(xshe.engine->getPrevClose("300001.XSHE")->getDouble(), 10.0);
    setXSHEPrevPrice(nullptr, xshe.engine, closes, day("2024.01.03"));
    EXPECT_EQ(xshe.engine->getPrevClose("300001.XSHE")->getDouble(), 11.0);
}

TEST(XshePrevCloses, ADayWithoutAnEntryIsRefused) {
    RegisteredBook xshe({});
    DictionarySP closes = closesByDay({{"2024.01.03", {{"300001.XSHE", 11.0}}}});
    // The dictionary has the next day only. It is not used as a substitute; the call throws, and
    // the check below shows that no close was installed.
    EXPECT_EQ(bttest::outcome([&] { setXSHEPrevPrice(nullptr, xshe.engine, closes, day("2024.01.02")); }),
              "[PLUGIN::BACKTEST] Can't get previous price of day 2024.01.02.");
    EXPECT_TRUE(xshe.engine->getPrevClose("300001.XSHE")->isNothing());
}

TEST(XshePrevCloses, NothingIsInstalledWithoutConfiguredCloses) {
    RegisteredBook xshe({});
    // A null dictionary means that no closes were configured and is accepted quietly. This differs
    // from a dictionary that lacks the day, which is an error.
    EXPECT_EQ(bttest::outcome([&] { setXSHEPrevPrice(nullptr, xshe.engine, DictionarySP(), day("2024.01.02")); }), "ok");
    EXPECT_TRUE(xshe.engine->getPrevClose("300001.XSHE")->isNothing());
}

TEST(XshePrevCloses, ABatchStartsWithTheDayItIsIn) {
    const int start = day("2024.01.02"), later = day("2024.01.04");
    // Zero and the integer null both stand for no day known so far, and then the day the batch
    // starts with is used. A day that is already known wins, even when it differs from that start
    // day.
    EXPECT_EQ(prevCloseDateAtBatchStart(0, start), start);
    EXPECT_EQ(prevCloseDateAtBatchStart(NULL_INT, start), start);
    EXPECT_EQ(prevCloseDateAtBatchStart(later, start), later);
}

}  // namespace
