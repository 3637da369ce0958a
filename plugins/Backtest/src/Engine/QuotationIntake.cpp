// The one intake of a quotation table: every check the engine's loops would make as they reach a
// row is made over the whole table first, so that a table is refused before any of its rows runs
// (no callback, no fill, no settled day): the order of its rows, its times, its prices and
// quantities, its book arrays, the exchange its symbols name and whether any row falls in the
// hours orders are taken, and what the engine itself adds (checkQuotationValues).
#include <algorithm>
#include <climits>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "backtest/QuotationChecks.h"
#include "backtest/MessagePrefix.h"
#include "backtest/engine/AccountBenchmark.h"
#include "backtest/engine/BacktestEngine.h"
#include "backtest/engine/Indicators.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/TemporalText.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const char* const ZERO_TIME = "Quotation timestamp can'te be zero.";
const char* const NOT_INCREMENTAL = "The timestamp of quotation must be incremental.";
using calendar::MILLIS_PER_DAY;

}  // namespace

QuotationOrderRules BacktestEngine::quotationOrderRules() const {
    const QuotationForm& q = profile.quotation;
    QuotationOrderRules rules;
    // Tick records of one symbol may share a millisecond (as may a bond's quotes of several channels).
    rules.sharedTimes = q.isTick() || sharesQuotationTimes();
    rules.endRowPerAsset = endsEachAssetApart();
    rules.outsideRowsAnywhere = keepsOutOfWindowRowsInGroup();
    const bool frequencyLoop = q.isSnapshot() && snapshotMode.callbackForSnapshot == 2;
    if (refusesZeroTimestamps() || frequencyLoop || q.isTick()) rules.zeroTimeText = ZERO_TIME;
    if (requiresIncrementalQuotations() || q.isTick()) rules.backText = NOT_INCREMENTAL;
    rules.dateBackText = tradeDateBackText();
    rules.stampsWithinTradeDate = q.isSnapshot() && snapshotMode.callbackForSnapshot != 0 &&
                                  snapshotMode.frequency == MILLIS_PER_DAY;
    return rules;
}

void BacktestEngine::checkQuotationTable(const TableSP& table, const QuotationColMap& colMap) {
    // Restored when the table is refused after its order was taken in (a warning turned into an error).
    const QuotationOrder given = quotationOrder;
    QuotationOrderRules rules = quotationOrderRules();
    rules.venueSymbols = profile.venueSymbols;  // refused below, after the values
    quotationOrder.setRules(std::move(rules));
    // The rows the loops leave out of the window are given to nobody: they are not held to the order.
    QuotationWindow window;
    const bool frequencyLoop = profile.quotation.isSnapshot() && snapshotMode.callbackForSnapshot == 2;
    if ((frequencyLoop ? profile.tradeDateInFrequencyLoop : profile.tradeDateInLoops) &&
        !colMap.tradingDayColumn.isNull())
        window.tradeDates = colMap.tradingDayColumn;
    window.start = windowStartTime;
    window.end = windowEndTime;
    // The day earlier tables left open, before this table's rows move it on.
    const long long previousDay =
        !window.tradeDates.isNull()
            ? (quotationOrder.lastDate() == INT_MIN ? LLONG_MIN : quotationOrder.lastDate())
            : (quotationOrder.lastTime() == LLONG_MIN ? LLONG_MIN : quotationDayOf(quotationOrder.lastTime()));
    refuseRowsOfSettledDay(colMap.symbolColumn, colMap.timeColumn, window);
    quotationOrder.check(colMap.symbolColumn, colMap.timeColumn, window);
    checkQuotationPrices(table, profile.quotation.isTickRows(), quotationPriceLimit(), colMap.symbolColumn);
    checkQuotationQuantities(table, colMap.symbolColumn);
    checkQuotationBookLengths(table, bookLengthWording(), colMap.symbolColumn);
    if (const INDEX levels = bookLevelLimit()) checkQuotationBookLevels(table, levels, colMap.symbolColumn);
    if (quotationOrder.offVenueRow() >= 0) refuseOffVenueRow(colMap.symbolColumn, quotationOrder.offVenueRow());
    if (profile.stockOrderHours) checkQuotationHours(colMap.symbolColumn, colMap.timeColumn, window);
    checkQuotationValues(table, colMap);
    const bool benchmarkPriced = accountBenchmark ? accountBenchmark->startPrice > 0
                                                  : summary.benchmarkStartPrice != NULL_DOUBLE;
    if (summary.hasBenchmark && !benchmarkPriced)
        checkBenchmarkQuoted(table, colMap.symbolColumn, colMap.timeColumn, window, previousDay);
    // Said once the table passed every check: a refused table says nothing.
    try {
        sayUnreferencedQuotes(colMap.symbolColumn, colMap.timeColumn, quotationAssetCodes(table), window);
    } catch (const AppendRefusedBeforeItRan&) {
        quotationOrder = given;
        throw;
    }
}

void BacktestEngine::refuseRowsOfSettledDay(const ConstantSP& symbols, const ConstantSP& times,
                                            const QuotationWindow& window) const {
    // Until the next day's rows open it, the day the strategy settled takes no row: its daily row
    // is written and its matching ended. The rows are in time order (checked next), so the first
    // one the loops take tells.
    if (triggeredTradeDate == 0 || triggeredTradeDate != currentTradeDate) return;
    const ConstantSP& tradeDates = window.tradeDates;
    for (INDEX row = 0, rows = symbols->size(); row < rows; ++row) {
        const std::string symbol = symbols->getString(row);
        if (isEndSymbol(symbol)) continue;
        const long long time = times->getLong(row);
        const long long value = tradeDates.isNull() ? time : tradeDates->getInt(row);
        if (value < window.start || value > window.end) continue;
        const long long day = tradeDates.isNull() ? quotationDayOf(time) : value;
        if (day != triggeredTradeDate) return;
        throw RuntimeException(PREFIX + "The trading day " + text::formatDate(triggeredTradeDate) +
                               " is settled already: triggerDailySettlement ended its quotations, but row " +
                               std::to_string(row) + " (" + symbol + ") at " + text::formatTimestamp(time) +
                               " belongs to it.");
    }
}

void BacktestEngine::checkBenchmarkQuoted(const TableSP& table, const ConstantSP& symbols, const ConstantSP& times,
                                          const QuotationWindow& window, long long previousDay) const {
    // The benchmark's value of a day is its price over its first one: a day that ends before any
    // price of it came would stop the run at that day's settlement, after the day's rows ran. A
    // benchmark row of a later day comes after that settlement; the rows the loops leave out of the
    // window end no day.
    const std::string_view benchmark(config.benchmark);
    const ConstantSP& tradeDates = window.tradeDates;
    const INDEX rows = symbols->size();
    std::vector<HalcyraString*> names(Util::BUF_SIZE);
    std::vector<long long> stamps(Util::BUF_SIZE);
    std::vector<int> dates(tradeDates.isNull() ? 0 : Util::BUF_SIZE);
    long long firstDay = previousDay;
    bool quotedOnly = false;  // rows of it came, none priced it
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        HalcyraString* const* symbol = symbols->getStringConst(start, count, names.data());
        const long long* time = times->getLongConst(start, count, stamps.data());
        const int* date = tradeDates.isNull() ? nullptr : tradeDates->getIntConst(start, count, dates.data());
        for (int i = 0; i < count; ++i) {
            const std::string_view name = symbol[i] == nullptr ? std::string_view()
                                                               : std::string_view(symbol[i]->data(), symbol[i]->size());
            const bool end = isEndSymbol(name);
            const long long windowed = date != nullptr ? date[i] : time[i];
            if (!end && (windowed < window.start || windowed > window.end)) continue;
            const long long day = date != nullptr ? date[i] : quotationDayOf(time[i]);
            if (firstDay == LLONG_MIN && !end) firstDay = day;
            if (!end && day == firstDay) {
                if (name == benchmark) {
                    if (pricesBenchmark(table, start + i)) return;
                    quotedOnly = benchmarkPricedByTrades();
                }
                continue;
            }
            const bool earlierTable = previousDay != LLONG_MIN && firstDay == previousDay;
            throw RuntimeException(unquotedBenchmarkText(quotedOnly, earlierTable ? "given (by an earlier table)" : "of the table",
                                                         start + i, name));
        }
    }
}

ConstantSP BacktestEngine::benchmarkPriceColumn(const TableSP& table) const {
    const char* name = profile.quotation.isSnapshot() ? "lastPrice" : profile.quotation.isBar() ? "close" : nullptr;
    return name != nullptr && table->contain(name) ? table->getColumn(name) : ConstantSP();
}

bool BacktestEngine::pricesBenchmark(const TableSP& table, INDEX row) const {
    // A row whose price is empty or 0 is a valid row that gives none: the day would settle unpriced.
    const ConstantSP prices = benchmarkPriceColumn(table);
    if (prices.isNull()) return true;
    const double price = prices->getDouble(row);
    return price > 0 && std::isfinite(price);
}

std::string BacktestEngine::unquotedBenchmarkText(bool quotedOnly, const std::string& firstDay, INDEX row,
                                                  std::string_view symbol) const {
    return PREFIX + "The benchmark " + config.benchmark + (quotedOnly ? " has no trade" : " has no quotation") +
           " on the first day " + firstDay + ", which ends at row " + std::to_string(row) + " (" + std::string(symbol) +
           "): each settled day values the benchmark at its price.";
}

}  // namespace BacktestPlugin
}  // namespace hcx
