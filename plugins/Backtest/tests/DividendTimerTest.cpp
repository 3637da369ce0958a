// The dividend table's conversion into date lookups, and the timer settings and day registration.
#include <gtest/gtest.h>

#include <cmath>

#include "backtest/Dividend.h"
#include "backtest/OnTimer.h"
#include "hcx/ContainerFactory.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"
#include "hcxplugin/IgnoredConfigKeys.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// Feeds hand-made dividend tables and timer dictionaries to the conversion and timer functions and
// compares the error text or the lookups that come out. For dividends, rows become a twelve-column
// table, and convertDividendTb fills a DividendInfo with one dictionary per kind of date, keyed by
// date and then by symbol. For timers, setOnTimeCallback checks the user's dictionary first and
// either returns the timers or, in day mode, stores dates in OnTimeData; updateOnTime then
// registers those timers under day numbers. Helpers turn exceptions into strings so that refusals
// and successes can share one comparison.
const double N = NULL_DOUBLE;  // a null ratio cell

// Dates are plain day numbers, so a case can say "one day earlier" as 100 against 101. The end and
// announcement dates have no field here because dividendTable derives them from recordDate.
struct DividendRow {
    std::string symbol;
    int recordDate, exDate, payDate, divListDate;
    double bonusRatio, capitalConversion, afterTaxCashDiv, allotPrice, allotRatio;
};

// The order must match the order in which dividendTable pushes its columns, since names and
// columns are paired by position. ColumnChecks also relies on it: index 4 is exDate and index 0 is
// symbol.
std::vector<std::string> dividendNames() {
    return {"symbol", "endDate", "annDate", "recordDate", "exDate", "payDate", "divListDate",
            "bonusRatio", "capitalConversion", "afterTaxCashDiv", "allotPrice", "allotRatio"};
}

// Builds the table column by column. The names and the symbol type can be replaced without
// touching the data, which lets ColumnChecks break one property of the schema at a time.
TableSP dividendTable(const std::vector<DividendRow>& rows, std::vector<std::string> names = dividendNames(),
                      DATA_TYPE symbolType = DT_STRING) {
    std::vector<ConstantSP> cols;
    // Starting from size 0 and appending means that an empty row list still gives twelve typed
    // columns with no rows, which is the input for the empty-table check.
    VectorSP symbols = Util::createVector(symbolType, 0);
    for (const auto& r : rows) symbols->appendString(&r.symbol, 1);
    cols.push_back(symbols);
    // The field argument is a small accessor, so one loop serves all six date columns, including
    // the two computed from recordDate.
    auto dates = [&](auto field) {
        VectorSP v = Util::createVector(DT_DATE, 0);
        for (const auto& r : rows) {
            int d = field(r);
            v->appendInt(&d, 1);
        }
        return v;
    };
    // Same loop as for the dates, but a cell given as N must also end up as a real null in the
    // vector.
    auto ratios = [&](auto field) {
        VectorSP v = Util::createVector(DT_DOUBLE, 0);
        for (const auto& r : rows) {
            double x = field(r);
            v->appendDouble(&x, 1);
            // The cell to mark is the one just appended, hence size() - 1; doing this before the
            // append would hit the previous row.
            if (x == N) v->setNull(v->size() - 1);
        }
        return v;
    };
    // endDate and annDate are filled only to complete the schema: a recordDate of 100 gives 70 and
    // 80.
    cols.push_back(dates([](const DividendRow& r) { return r.recordDate - 30; }));
    cols.push_back(dates([](const DividendRow& r) { return r.recordDate - 20; }));
    cols.push_back(dates([](const DividendRow& r) { return r.recordDate; }));
    cols.push_back(dates([](const DividendRow& r) { return r.exDate; }));
    cols.push_back(dates([](const DividendRow& r) { return r.payDate; }));
    cols.push_back(dates([](const DividendRow& r) { return r.divListDate; }));
    cols.push_back(ratios([](const DividendRow& r) { return r.bonusRatio; }));
    cols.push_back(ratios([](const DividendRow& r) { return r.capitalConversion; }));
    cols.push_back(ratios([](const DividendRow& r) { return r.afterTaxCashDiv; }));
    cols.push_back(ratios([](const DividendRow& r) { return r.allotPrice; }));
    cols.push_back(ratios([](const DividendRow& r) { return r.allotRatio; }));
    return Util::createTable(names, cols);
}

// Returns the message of a refused conversion and an empty string for an accepted one. Only
// RuntimeException is caught, so an exception of an unrelated type fails the test instead of
// passing as text. The info comes from the caller, who can then inspect what a failure left in it.
std::string convertError(const TableSP& table, DividendInfo& info) {
    try {
        convertDividendTb(table, info);
    } catch (const RuntimeException& e) {
        return e.what();
    }
    return "";
}

// Passes each date rule with the closest allowed values: recordDate 100 is below exDate 101, and
// payDate and divListDate equal exDate although cash and bonus are both positive.
const DividendRow good{"600000.XSHG", 100, 101, 101, 101, 0.1, 0, 0.5, 0, 0};

}  // namespace

// Each case is a single row that sits on one side of a rule. With exDate 101 and cash 0.5, payDate
// 101 is accepted and 100 is refused. In the bonus case the conversion cell is null, yet 0.1 plus
// null still counts as greater than zero, so divListDate 100 is refused.
TEST(Dividend, RowChecks) {
    const struct {
        const char* what;
        DividendRow row;
        std::string message;
    } cases[] = {
        {"plain row", good, ""},
        {"record date equal to ex date", {"a", 101, 101, 101, 101, 0, 0, 0, 0, 0}, "[PLUGIN::BACKTEST] recordDate should less than exDate."},
        {"cash paid on the ex date", {"a", 100, 101, 101, 200, 0, 0, 0.5, 0, 0}, ""},
        {"cash paid before the ex date", {"a", 100, 101, 100, 200, 0, 0, 0.5, 0, 0},
         "[PLUGIN::BACKTEST] exDate should not greater than payDate when afterTaxCashDiv is greater than zero."},
        {"bonus listed before the ex date", {"a", 100, 101, 200, 100, 0.1, N, 0, 0, 0},
         "[PLUGIN::BACKTEST] exDate should not greater than divListDate when bonusRatio add capitalConversion is greater than zero."},
        {"both allotment cells null", {"a", 100, 101, 101, 101, N, N, N, N, N}, ""},
        {"allotment without price", {"a", 100, 101, 101, 101, 0, 0, 0, N, 0.1},
         "[PLUGIN::BACKTEST] allotPrice should greater than zero when allotRatio is greater than zero."},
    };
    for (const auto& c : cases) {
        // A new DividendInfo per case keeps rows accepted earlier from mixing with the next
        // conversion.
        DividendInfo info;
        EXPECT_EQ(convertError(dividendTable({c.row}), info), c.message) << c.what;
    }
}

// Column names are compared with case, so "exdate" is refused, and the number in the message
// counts from zero. The symbol column may hold DT_SYMBOL as well as DT_STRING, but a wrong name is
// refused whichever type it has.
TEST(Dividend, ColumnChecks) {
    std::vector<std::string> misspelt = dividendNames();
    misspelt[4] = "exdate";
    std::vector<std::string> sym = dividendNames();
    sym[0] = "sym";
    const struct {
        TableSP table;
        std::string message;
    } cases[] = {
        {dividendTable({good}, misspelt), "[PLUGIN::BACKTEST] Column 4 is invalid, should be exDate (DATE type)."},
        {dividendTable({good}, sym, DT_SYMBOL), "[PLUGIN::BACKTEST] Column 0 is invalid, should be symbol (STRING type)."},
        {dividendTable({good}, dividendNames(), DT_SYMBOL), ""},
        {Util::createTable({"symbol"}, {ConstantSP(Util::createVector(DT_STRING, 0))}),
         "[PLUGIN::BACKTEST] Invalid config: invalid schema of stockDividend, the num of columns should be 12."},
    };
    for (const auto& c : cases) {
        DividendInfo info;
        EXPECT_EQ(convertError(c.table, info), c.message);
        // The dictionaries are created only on success: a refused table must leave the pointer
        // null, an accepted one must not.
        EXPECT_EQ(info.recordDateDividends.isNull(), !c.message.empty());
    }
}

// Both rows share record date 100 but differ in the other dates, so one key holds two symbols in
// the record lookup, while each of the others gets two keys.
TEST(Dividend, GroupsRowsByEachDate) {
    DividendInfo info;
    TableSP t = dividendTable({{"a", 100, 101, 101, 101, 0, 0, 0, 0, 0}, {"b", 100, 102, 102, 102, 0, 0, 0, 0, 0}});
    convertDividendTb(t, info);
    convertDividendTb(t, info);  // the same rows replace themselves
    EXPECT_EQ(info.recordDateDividends->size(), 1);
    EXPECT_EQ(info.recordDateDividends->getMember(ConstantSP(new Int(100)))->size(), 2);
    EXPECT_EQ(info.exDateDividends->size(), 2);
    EXPECT_EQ(info.exDateDividends->getMember(ConstantSP(new Int(102)))->size(), 1);
    EXPECT_EQ(info.payDateDividends->size(), 2);
    EXPECT_EQ(info.divListDateDividends->size(), 2);

    // An empty table is a success: the dictionaries exist with size 0, unlike after a refusal,
    // where they stay null.
    DividendInfo empty;
    convertDividendTb(dividendTable({}), empty);
    EXPECT_FALSE(empty.exDateDividends.isNull());
    EXPECT_EQ(empty.exDateDividends->size(), 0);
}

// Rows a and b are valid and only c fails, with record date and ex date both 101. Nothing of a or
// b may be stored, so the checks must finish before the info is changed.
TEST(Dividend, AFailingRowAddsNothingAndTheUsersNullsStay) {
    DividendInfo info;
    TableSP t = dividendTable({{"a", 100, 101, 101, 101, N, 0, 0, 0, 0},
                               {"b", 100, 101, 101, 101, 0, 0, 0, 0, 0},
                               {"c", 101, 101, 101, 101, 0, 0, 0, 0, 0}});
    EXPECT_EQ(convertError(t, info), "[PLUGIN::BACKTEST] recordDate should less than exDate.");
    EXPECT_TRUE(info.recordDateDividends.isNull());
    // Column 7 is bonusRatio. Nulls are read as zero inside the conversion, and this shows that
    // the replacement does not reach the input table.
    EXPECT_TRUE(t->getColumn(7)->isNull(0));

    DividendInfo kept;
    TableSP ok = dividendTable({{"a", 100, 101, 101, 101, N, 0, 0, 0, N}});
    convertDividendTb(ok, kept);
    EXPECT_TRUE(ok->getColumn(7)->isNull(0)) << "the user's table is never written";
    // Lookups take two steps, first the date and then the symbol, and end at a dictionary of the
    // row's fields. There the null bonusRatio of the input reads 0.0.
    ConstantSP row = kept.exDateDividends->getMember(ConstantSP(new Int(101)))->getMember(std::string("a"));
    EXPECT_EQ(row->getMember(std::string("bonusRatio"))->getDouble(), 0.0);
    EXPECT_FALSE(row->getMember(std::string("allotRatio"))->isNull());
    EXPECT_EQ(convertError(t, kept), "[PLUGIN::BACKTEST] recordDate should less than exDate.");
    EXPECT_EQ(kept.exDateDividends->size(), 1) << "a failed conversion leaves earlier contents alone";
}

namespace {

// Three parameters are what the timer check demands, so this function passes it;
// SettingsAndRefusals uses a one-parameter function for the refusal.
FunctionDefSP someFunction(const SessionSP& session) {
    return FunctionDefSP(HalcyraLib::execute(session, "def (ctx, msg, indicators) { return 1 }").getAs<FunctionDef>());
}

// Seconds are scaled by 1000 for DT_TIME keys, which count milliseconds: 3600 becomes 3600000, the
// same 01:00:00. Only the key type then differs from a valid dictionary.
ConstantSP secondTimers(const SessionSP& session, std::vector<int> seconds, DATA_TYPE keyType = DT_SECOND) {
    DictionarySP dict = Util::createDictionary(keyType, nullptr, DT_ANY, nullptr);
    for (int s : seconds) {
        ConstantSP key = keyType == DT_SECOND ? ConstantSP(new Second(s)) : ConstantSP(new Time(s * 1000));
        dict->set(key, ConstantSP(someFunction(session)));
    }
    return dict;
}

// Gives the function name and the message carried by the exception, or two empty strings when the
// setting is accepted. The OnTimeData is discarded, so tests that need its contents call
// setOnTimeCallback themselves.
std::pair<std::string, std::string> timerError(const ConstantSP& onTimer, bool dayFrequency) {
    OnTimeData data;
    try {
        setOnTimeCallback(onTimer, dayFrequency, data);
    } catch (const IllegalArgumentException& e) {
        return {e.getFunctionName(), e.what()};
    }
    return {"", ""};
}

// Days are counted from 1970.01.01, which makes this 2024.01.08.
const int D = 19730;  // a trading day
const long long DAY_MS = 86400000LL;

}  // namespace

// The timers are 09:30 and 21:30. On the first registered day both are stored for D, and the night
// one is also copied to each of the 20 calendar days before it, because a trading day's night
// session runs on an earlier date.
TEST(OnTimer, NightTimersAreBackFilledOnTheFirstDay) {
    SessionSP session = HalcyraLib::createSession();
    OnTimeData data;
    TimerMap timers = setOnTimeCallback(secondTimers(session, {9 * 3600 + 1800, 21 * 3600 + 1800}), false, data);
    ASSERT_EQ(timers.size(), 2u);
    EXPECT_FALSE(data.dayMode);
    // The clock stands at 09:15 on D, before both timers, so both must be enabled.
    updateOnTime(D, data.timersByDate, timers, D * DAY_MS + (9 * 3600 + 900) * 1000LL);
    ASSERT_EQ(data.timersByDate[D].size(), 2u);
    for (const OnTimeInfo& info : data.timersByDate[D]) EXPECT_TRUE(info.enabled);
    for (int d = D - 1; d >= D - 20; --d) {
        ASSERT_EQ(data.timersByDate[d].size(), 1u) << d;
        // Timers are set in seconds but stored in milliseconds: 77400 becomes 77400000.
        EXPECT_EQ(data.timersByDate[d][0].timeOfDay, (21 * 3600 + 1800) * 1000);
    }
    // Uses count because operator[] would insert an empty entry for the missing day and hide
    // whether one had been there.
    EXPECT_EQ(data.timersByDate.count(D - 21), 0u);

    // The next day starts in the night session of the day before: 09:30 there has passed.
    updateOnTime(D + 1, data.timersByDate, timers, D * DAY_MS + 21 * 3600 * 1000LL);
    EXPECT_EQ(data.timersByDate[D + 1].size(), 2u);
    // At 21:00 on D the 09:30 timer is behind the clock and gets disabled, while 21:30 is still to
    // come and stays enabled. The indices rely on a day's timers being in time order.
    EXPECT_FALSE(data.timersByDate[D][0].enabled);
    EXPECT_TRUE(data.timersByDate[D][1].enabled);
}

// The limit for copying a timer to earlier days is 20:55:00 itself: 75300 seconds is copied to D -
// 1, and 75299 is not.
TEST(OnTimer, ThresholdIsIncluded) {
    SessionSP session = HalcyraLib::createSession();
    const struct {
        int second;
        std::size_t backFilled;
    } cases[] = {{20 * 3600 + 55 * 60, 1}, {20 * 3600 + 54 * 60 + 59, 0}};
    for (const auto& c : cases) {
        OnTimeData data;
        TimerMap timers = setOnTimeCallback(secondTimers(session, {c.second}), false, data);
        updateOnTime(D, data.timersByDate, timers, 0);
        EXPECT_EQ(data.timersByDate[D - 1].size(), c.backFilled) << c.second;
    }
}

TEST(OnTimer, SettingsAndRefusals) {
    SessionSP session = HalcyraLib::createSession();
    OnTimeData data;
    // A null setting means no timers and is not an error.
    EXPECT_TRUE(setOnTimeCallback(ConstantSP(), false, data).empty());
    std::unordered_map<int, std::vector<OnTimeInfo>> none;
    // Without timers not even an empty entry is added for the day.
    updateOnTime(D, none, {}, 0);
    EXPECT_TRUE(none.empty());

    const std::string fn = "setOnTimeCallback";
    EXPECT_EQ(timerError(secondTimers(session, {3600}, DT_TIME), false),
              std::make_pair(fn, std::string("[PLUGIN::BACKTEST] Callback onTimer should be a second key type dict.")));
    DictionarySP notFunction = Util::createDictionary(DT_SECOND, nullptr, DT_ANY, nullptr);
    notFunction->set(ConstantSP(new Second(3600)), ConstantSP(new Int(1)));
    EXPECT_EQ(timerError(notFunction, false).second, "[PLUGIN::BACKTEST] Callback onTimer value should be function.");

    // A null argument leaves its key out of the dictionary, so the same helper builds complete
    // settings and settings with a missing entry.
    auto dayDict = [&](ConstantSP dates, ConstantSP callback) {
        DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
        if (!dates.isNull()) dict->set(std::string("dateList"), dates);
        if (!callback.isNull()) dict->set(std::string("onTimeCallback"), callback);
        return ConstantSP(dict);
    };
    ConstantSP datePair = HalcyraLib::execute(session, "2024.01.02 : 2024.01.03");
    ConstantSP intDates = HalcyraLib::execute(session, "[1, 2]");
    ConstantSP function = someFunction(session);
    EXPECT_EQ(timerError(dayDict(datePair, function), true).second, "");
    // A timer is called as the quotation callbacks are: another parameter count is refused now.
    ConstantSP oneParameter = HalcyraLib::execute(session, "def (ctx) { return 1 }");
    EXPECT_EQ(timerError(dayDict(datePair, oneParameter), true).second,
              "[PLUGIN::BACKTEST] onTimeCallback expect 3 parameter(s), but the function has 1");
    DictionarySP oneParameterTimer = Util::createDictionary(DT_SECOND, nullptr, DT_ANY, nullptr);
    oneParameterTimer->set(ConstantSP(new Second(3600)), oneParameter);
    EXPECT_EQ(timerError(oneParameterTimer, false).second,
              "[PLUGIN::BACKTEST] onTimer expect 3 parameter(s), but the function has 1");
    EXPECT_EQ(timerError(dayDict(intDates, function), true).second, "[PLUGIN::BACKTEST] The dateList should be a date type vector.");
    EXPECT_EQ(timerError(dayDict(datePair, nullptr), true).second, "[PLUGIN::BACKTEST] The onTimeCallback should be a function.");
    EXPECT_EQ(timerError(secondTimers(session, {1}), true).second,
              "[PLUGIN::BACKTEST] Callback onTimer should be a string key type dict in day frequency.");

    OnTimeData day;
    // Day mode returns no timers; the result is in OnTimeData, where the pair of dates counts as
    // two.
    EXPECT_TRUE(setOnTimeCallback(dayDict(datePair, function), true, day).empty());
    EXPECT_TRUE(day.dayMode);
    EXPECT_EQ(day.dates.size(), 2u);
    // A refused setting must change nothing: even with a valid dateList, the missing callback
    // leaves dayMode and dates as they were.
    OnTimeData untouched;
    EXPECT_THROW(setOnTimeCallback(dayDict(datePair, nullptr), true, untouched), IllegalArgumentException);
    EXPECT_FALSE(untouched.dayMode);
    EXPECT_TRUE(untouched.dates.empty());

    // A key the day timer does not read is kept for the caller to say, with the two it reads, and
    // the timer keeps the dates of "dateList" only.
    hcxplugin::takeIgnoredConfigKeys();
    EXPECT_TRUE(hcxplugin::takeIgnoredConfigKeys().empty());
    // "dateList" holds one date and the lower-case twin two, so a size of 1 shows which key was
    // read.
    ConstantSP twin = dayDict(HalcyraLib::execute(session, "[2024.01.02]"), function);
    twin.getAs<Dictionary>()->set(std::string("datelist"), datePair);
    OnTimeData withTwin;
    setOnTimeCallback(twin, true, withTwin);
    EXPECT_EQ(withTwin.dates.size(), 1u);
    const std::vector<hcxplugin::IgnoredConfigKey> kept = hcxplugin::takeIgnoredConfigKeys();
    ASSERT_EQ(kept.size(), 1u);
    EXPECT_EQ(kept[0].key, "datelist");
    EXPECT_EQ(kept[0].subject, "key 'datelist' of the onTimer dictionary");
    EXPECT_EQ(kept[0].knownKeys, (std::vector<std::string>{"dateList", "onTimeCallback"}));
    // A dictionary with just the two known keys adds nothing to the list.
    setOnTimeCallback(dayDict(datePair, function), true, withTwin);
    EXPECT_TRUE(hcxplugin::takeIgnoredConfigKeys().empty());
}
