/*
 * Builds the snapshot of the symbols touched since the last one. The touched set of an exchange is
 * drained into a sorted vector, the simulator is asked for those symbols, and the rows are stamped
 * with the caller's time; a period snapshot joins both exchanges.
 */
#include "backtest/TouchedSymbols.h"

#include <algorithm>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"
#include "mes/SimulatorPlugin.h"

namespace hcx {
namespace BacktestPlugin {

ConstantSP TouchedSymbols::getSymbols(bool xshg) {
    std::unordered_set<std::string>& touched = xshg ? xshg_ : xshe_;
    // Ascending, so that snapshot rows and callback order are the same in every run.
    std::vector<std::string> symbols(touched.begin(), touched.end());
    std::sort(symbols.begin(), symbols.end());
    // Cleared only after the copy above; the next snapshot then lists just the symbols touched
    // from here on.
    touched.clear();
    const INDEX n = static_cast<INDEX>(symbols.size());
    VectorSP vector(Util::createVector(DT_STRING, 0, n));
    if (n > 0) vector->appendString(symbols.data(), n);
    return vector;
}

// Overwrites the whole column with one time, 32 values per call: 70 rows take writes of 32, 32 and
// 6.
void stampTimestamps(const ConstantSP& column, long long time) {
    constexpr int block = 32;
    long long times[block];
    std::fill(times, times + block, time);
    const INDEX rows = column->size();
    for (INDEX start = 0; start < rows; start += block) {
        const int len = std::min<INDEX>(block, rows - start);
        if (!column->setLong(start, len, times)) throw RuntimeException("[PLUGIN::BACKTEST] Can't set snapshot timestamps.");
    }
}

TableSP TouchedSymbols::getSnapshot(Heap* heap, const ConstantSP& engine, bool xshg, long long time) {
    std::vector<ConstantSP> args{engine, getSymbols(xshg)};
    ConstantSP result = simulatorPlugin().getSnapshotTable(heap, args);
    if (result.isNull() || !result->isTable())
        throw RuntimeException("[PLUGIN::BACKTEST] Function getSnapshot shold return a table.");
    TableSP snapshot(static_cast<Table*>(result.get()));
    // The timestamp is found by position, so column 1 of the simulator's snapshot table must stay
    // the time column.
    if (snapshot->size() > 0) stampTimestamps(snapshot->getColumn(1), time);
    return snapshot;
}

// Shanghai rows come first, then Shenzhen, each sorted by symbol. Both touched sets are drained,
// even when one exchange has no rows, and the Shenzhen rows are appended into the Shanghai table
// itself.
TableSP TouchedSymbols::getPeriodSnapshot(Heap* heap, const ConstantSP& xshgEngine, const ConstantSP& xsheEngine,
                                          long long time) {
    TableSP snapshot = getSnapshot(heap, xshgEngine, true, time);
    TableSP xshe = getSnapshot(heap, xsheEngine, false, time);
    if (xshe->size() > 0) appendTable(snapshot, xshe);
    return snapshot;
}

}  // namespace BacktestPlugin
}  // namespace hcx
