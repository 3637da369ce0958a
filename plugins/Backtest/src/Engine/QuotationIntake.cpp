// The one intake of a quotation table: every check the engine's loops would make as they reach a
// row is made over the whole table first, so that a table is refused before any of its rows runs
// (no callback, no fill, no settled day): the order of its rows, its times, its prices and
// quantities, its book arrays, the exchange its symbols name and whether any row falls in the
// hours orders are taken, and what the engine itself adds (checkQuotationValues).
#include <limits>

#include "backtest/QuotationChecks.h"
#include "backtest/engine/BacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const char* const ZERO_TIME = "Quotation timestamp can'te be zero.";
const char* const NOT_INCREMENTAL = "The timestamp of quotation must be incremental.";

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
    return rules;
}

void BacktestEngine::checkQuotationTable(const TableSP& table, const QuotationColMap& colMap) {
    quotationOrder.setRules(quotationOrderRules());
    // The rows the loops leave out of the window are given to nobody: they are not held to the order.
    QuotationWindow window;
    const bool frequencyLoop = profile.quotation.isSnapshot() && snapshotMode.callbackForSnapshot == 2;
    if ((frequencyLoop ? profile.tradeDateInFrequencyLoop : profile.tradeDateInLoops) &&
        !colMap.tradingDayColumn.isNull())
        window.tradeDates = colMap.tradingDayColumn;
    window.start = windowStartTime;
    window.end = windowEndTime;
    quotationOrder.check(colMap.symbolColumn, colMap.timeColumn, window);
    checkQuotationPrices(table, profile.quotation.isTickRows(), quotationPriceLimit(), colMap.symbolColumn);
    checkQuotationQuantities(table, colMap.symbolColumn);
    checkQuotationBookLengths(table, bookLengthWording(), colMap.symbolColumn);
    if (const INDEX levels = bookLevelLimit()) checkQuotationBookLevels(table, levels, colMap.symbolColumn);
    if (profile.venueSymbols) checkQuotationVenues(colMap.symbolColumn);
    if (profile.stockOrderHours) checkQuotationHours(colMap.symbolColumn, colMap.timeColumn, window);
    checkQuotationValues(table, colMap);
}

}  // namespace BacktestPlugin
}  // namespace hcx
