// The answers of JIT-compiled strategies: the total-portfolio row, the position and the day's
// profit as members of instances the engine keeps and refills on every query, and the open-order
// classes of the open-order queries.
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/PluginTypeUtils.h"
#include "backtest/StockBacktestEngine.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Members are addressed by position, so callers must set values in the order of the name list the
// class was built from.
void setMember(const JITInstanceSP& instance, int index, const ConstantSP& value) {
    instance->set(ConstantSP(new Int(index)), value);
}

JITInstanceSP instanceOf(HalcyraClassSP cls, const std::vector<std::string>& names,
                         const std::vector<DATA_TYPE>& types) {
    return createJITInstance(cls, convertSchemaField(names, types));
}

}  // namespace

// The instance is built on the first query and refilled afterwards. The caller receives the same
// object each time, so a result kept from an earlier query shows the newer figures after the next
// one.
ConstantSP StockBacktestEngine::getTotalPortfoliosByJIT() {
    StockBondTotalPortfoliosInfo info;
    getTotalPortfolios(info, true, true);
    if (totalPortfoliosInstance.isNull()) {
        totalPortfoliosInstance = instanceOf(getStockTotalPortfoliosClass(), stockPortfolioNames, stockPortfolioTypes);
    }
    // The date takes member 0 and the figures follow from 1, so portfolioFigures must return them
    // in the order of stockPortfolioNames.
    setMember(totalPortfoliosInstance, 0, new Date(portfolioTradeDate()));
    int index = 1;
    for (double value : portfolioFigures(info)) setMember(totalPortfoliosInstance, index++, new Double(value));
    return ConstantSP(totalPortfoliosInstance);
}

// An empty symbol asks for all positions and goes back to getPosition. That does not loop, because
// getPosition calls here only for a symbol that is not empty.
ConstantSP StockBacktestEngine::getPositionByJIT(Heap* heap, const std::string& symbol) {
    if (symbol.empty()) return getPosition(heap, symbol);
    return getPositionByJIT(symbol);
}

// Answers for one symbol through the kept instance, which the next query overwrites whatever its
// symbol.
ConstantSP StockBacktestEngine::getPositionByJIT(const std::string& symbol) {
    if (symbol.empty()) throw RuntimeException("must specify symbol when getPosition in JIT Model");
    if (positionInstance.isNull()) {
        positionInstance = instanceOf(getPositionClass(), generalPositionNames, generalPositionTypes);
    }
    setMember(positionInstance, 0, new String(symbol));
    const StockPosition* p = findPosition(symbol);
    // A symbol without a position is answered with zeros, not an error. Every member is written
    // again, so nothing of the previously queried symbol remains.
    const PosResData row = p == nullptr ? PosResData(false, symbol, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0)
                                        : preparePosData(*p, symbol);
    // These ten values fill members 1 to 10, after the symbol in member 0. Their order and types
    // must match generalPositionNames and generalPositionTypes.
    const ConstantSP values[] = {new Long(row.lastDayLongPosition), new Long(row.lastDayShortPosition),
                                 new Long(row.longPosition),        new Double(row.longPositionAvgPrice),
                                 new Long(row.shortPosition),       new Double(row.shortPositionAvgPrice),
                                 new Long(row.todayBuyVolume),      new Double(row.todayBuyValue),
                                 new Long(row.todaySellVolume),     new Double(row.todaySellValue)};
    int index = 1;
    for (const ConstantSP& value : values) setMember(positionInstance, index++, value);
    return ConstantSP(positionInstance);
}

// Only wraps figures that getTodayPnl has already computed. The class is created together with its
// instance on the first call, and later calls just replace the three members.
ConstantSP StockBacktestEngine::getTodayPnlByJIT(const std::string& symbol, double pnl, double todayPnl) {
    if (todayPnlInstance.isNull()) {
        todayPnlInstance =
            createJITClass("StockTodayPnl", convertSchemaField({"symbol", "pnl", "todayPnl"}, {DT_STRING, DT_DOUBLE, DT_DOUBLE}),
                           true)
                .second;
    }
    setMember(todayPnlInstance, 0, new String(symbol));
    setMember(todayPnlInstance, 1, new Double(pnl));
    setMember(todayPnlInstance, 2, new Double(todayPnl));
    return ConstantSP(todayPnlInstance);
}

}  // namespace BacktestPlugin
}  // namespace hcx
