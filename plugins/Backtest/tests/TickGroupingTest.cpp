// Where the stock tick loop cuts rows into groups: timestamps (dataType 6), frequency periods
// (dataType 5) and trading days, across batches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "StockTick/TickGrouping.h"
#include "StockTick/TickRows.h"
#include "hcx/TemporalText.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// Rows are written as day and time within January 2024. The parsed value is dereferenced directly,
// so a row text has to be well formed.
long long at(const std::string& text) { return *text::parseTimestamp("2024.01." + text); }

// One step in short: "" for nothing, "close" / "close P" (P the closed period relative to the
// first row's), then "+day" / "+first day" when a day begins.
std::string describe(const TickGroupStep& step, long long basePeriod) {
    std::string out;
    if (step.closeGroup) out = "close";
    // Period 0 is printed as a bare "close": it is what timestamp groups report and what the first
    // frequency row closes. Other periods are shown relative to the base, so the period of the
    // first row reads "close 0".
    if (step.closeGroup && step.closedPeriod != 0) out += " " + std::to_string(step.closedPeriod - basePeriod);
    if (step.newDay) out += std::string(out.empty() ? "" : " ") + (step.hadLastTime ? "+day" : "+first day");
    return out;
}

// Rows and steps correspond by position: each row yields exactly one step, and a row that changes
// nothing needs an empty string.
struct Case {
    const char* what;
    int dataType;
    std::vector<std::string> rows;  // "02T09:30:00.001" ...
    std::vector<std::string> steps;
};

// A new grouping is built per call while period and last time belong to the caller, which is how
// the tests imitate a batch boundary.
void run(const Case& c, long long& period, long long& lastTime, long long basePeriod) {
    TickGrouping grouping(c.dataType, 3000, period, lastTime);
    std::vector<std::string> steps;
    for (const std::string& row : c.rows) steps.push_back(describe(grouping.onRow(at(row)), basePeriod));
    EXPECT_EQ(steps, c.steps) << c.what;
}

TEST(TickGrouping, TimestampGroups) {
    // A timestamp group closes on any change of time, not just on a later one, hence the case in
    // which time goes back by a second. At a day change, the close and the new day come in the
    // same step.
    const std::vector<Case> cases = {
        {"rows of one timestamp close at the next",
         6,
         {"02T09:30:00.000", "02T09:30:00.000", "02T09:30:00.000", "02T09:30:00.500"},
         {"+first day", "", "", "close"}},
        {"time going back closes too", 6, {"02T09:30:01.000", "02T09:30:00.000"}, {"+first day", "close"}},
        {"a new day closes the last timestamp before the day change",
         6,
         {"02T14:59:59.000", "03T09:30:00.000", "03T09:30:00.000"},
         {"+first day", "close +day", ""}},
    };
    for (const Case& c : cases) {
        long long period = 0, lastTime = 0;
        run(c, period, lastTime, 0);
        // Timestamp grouping leaves the period untouched, which is why its closes carry no number.
        EXPECT_EQ(period, 0) << c.what;
    }
}

TEST(TickGrouping, FrequencyPeriods) {
    // One millisecond is subtracted before dividing because a period includes its end.
    // 09:30:00.001 less one is exactly 09:30:00.000, the start of the period that runs up to and
    // including 09:30:03.000.
    const long long base = (at("02T09:30:00.001") - 1) / 3000;
    // 09:30:03.000 less one millisecond still divides into the base period, while 09:30:03.001
    // lands in the next and closes it as "close 0". In the case with the long pause, 09:30:30.000
    // is nine periods later, yet one close is reported and the eight periods without rows are
    // passed over.
    const std::vector<Case> cases = {
        // The first row closes the initial, empty period 0.
        {"rows 09:30:00.001 to 09:30:03.000 are one period",
         5,
         {"02T09:30:00.001", "02T09:30:01.500", "02T09:30:03.000", "02T09:30:03.001"},
         {"close +first day", "", "", "close 0"}},
        {"rows out of order inside a period", 5, {"02T09:30:02.000", "02T09:30:00.500", "02T09:30:03.500"},
         {"close +first day", "", "close 0"}},
        {"a gap of empty periods closes only the last non-empty one",
         5,
         {"02T09:30:00.001", "02T09:30:30.000"},
         {"close +first day", "close 0"}},
        {"a new day closes the day's last period first",
         5,
         {"02T14:59:59.000", "03T09:30:00.001"},
         {"close +first day", "close " + std::to_string((at("02T14:59:59.000") - 1) / 3000 - base) + " +day"}},
    };
    for (const Case& c : cases) {
        long long period = 0, lastTime = 0;
        run(c, period, lastTime, base);
    }
}

// Whatever the frequency, a group holds the rows of one day and its snapshot is stamped inside that
// day, at or before its first row: the day change closes a period longer than the night.
TEST(TickGrouping, NoPeriodHoldsTwoDays) {
    const std::vector<std::string> rows = {"04T09:30:00.000", "04T14:59:00.000", "05T09:30:00.000",
                                           "05T10:00:00.000", "06T09:30:00.000"};
    // From 14:59 to 09:30 the next day is 18 hours and 31 minutes. The second value, 20 hours and
    // 100 seconds, is longer than that, and the others reach one day, two days and nearly 25 days,
    // so one period number can cover rows of several days.
    for (const long long frequency : {3000LL, 72100000LL, 86400000LL, 172800000LL, 2147483647LL}) {
        SCOPED_TRACE("frequency " + std::to_string(frequency));
        long long period = 0, lastTime = 0;
        TickGrouping grouping(5, frequency, period, lastTime);
        std::vector<long long> group;
        const auto checkClosed = [&](long long closedPeriod) {
            // The first row closes the initial period, which has no rows and therefore nothing to
            // check.
            if (group.empty()) return;
            // The period number alone cannot place the stamp in the right day. With the two-day
            // frequency, the rows of 5 January belong to a period that starts at midnight on 4
            // January, so the time of the group's last row is passed as well.
            const long long stamp = tickPeriodStamp(closedPeriod, frequency, group.back());
            EXPECT_EQ(quotationDateOf(group.front()), quotationDateOf(group.back()));
            EXPECT_EQ(quotationDateOf(stamp), quotationDateOf(group.front()));
            EXPECT_LE(stamp, group.front());
            group.clear();
        };
        for (const std::string& row : rows) {
            const TickGroupStep step = grouping.onRow(at(row));
            // The closed group is checked before the current row is added, because that row
            // already belongs to the next group.
            if (step.closeGroup) checkClosed(step.closedPeriod);
            EXPECT_TRUE(group.empty() || !step.newDay) << row << " begins a day inside an open group";
            group.push_back(at(row));
        }
        // No later row closes the last group, so it is checked here with the period number the
        // grouping left in the caller's variable.
        checkClosed(period);
    }
}

TEST(TickGrouping, ALowerPeriodIsRefused) {
    long long period = 0, lastTime = 0;
    TickGrouping grouping(5, 3000, period, lastTime);
    // This row is the first millisecond of a period, and 09:30:03.000 is the last of the one
    // before. One millisecond back is enough for a refusal here, although rows may go back within
    // a period.
    grouping.onRow(at("02T09:30:03.001"));
    EXPECT_EQ(bttest::outcome([&] { grouping.onRow(at("02T09:30:03.000")); }),
              "[PLUGIN::BACKTEST] The timestamp of quotation must be incremental.");
    // Zero would also give a lower period than the current one, so this text shows that the zero
    // check comes first.
    EXPECT_EQ(bttest::outcome([&] { grouping.onRow(0); }), "[PLUGIN::BACKTEST] Quotation timestamp can'te be zero.");
}

TEST(TickGrouping, StateCarriesOverToTheNextBatch) {
    // A timestamp split over two batches stays one group; so does a period.
    long long period = 0, lastTime = 0;
    run({"first batch", 6, {"02T09:30:00.000", "02T09:30:01.000"}, {"+first day", "close"}}, period, lastTime, 0);
    // The first row repeats the timestamp left open by the first batch and so joins its group. The
    // carried last time also keeps it from counting as a first day.
    run({"second batch", 6, {"02T09:30:01.000", "02T09:30:02.000"}, {"", "close"}}, period, lastTime, 0);

    const long long base = (at("02T09:30:00.001") - 1) / 3000;
    // The second half uses another dataType and must start as a new stream.
    period = 0, lastTime = 0;
    run({"first batch", 5, {"02T09:30:00.001"}, {"close +first day"}}, period, lastTime, base);
    // 09:30:02.000 falls into the period opened in the first batch, so it gives no step. A lost
    // period number would show as another "close" on this row.
    run({"second batch", 5, {"02T09:30:02.000", "02T09:30:03.001"}, {"", "close 0"}}, period, lastTime, base);
}

}  // namespace
