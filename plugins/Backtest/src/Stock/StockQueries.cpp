// The stock engine's answers to the position, open-order and day-profit queries, as a table, a
// dictionary (dictionary-result mode) or a JIT instance (JIT mode).
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/StockBacktestEngine.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"
#include "mes/SimulatorPlugin.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The order must match the vectors passed to createTable in getTodayPnl.
const std::vector<std::string> TODAY_PNL_NAMES{"symbol", "pnl", "todayPnl"};


// The day's profit of a whole position against the last close, and the part made by today's
// trades alone. Shares allotted today count at what was paid for them, as in the equity.
void calculateBalance(const StockPosition& p, double price, double& pnl, double& todayPnl) {
    const StockSide& l = p.longSide;
    const StockSide& s = p.shortSide;
    auto qty = [](long long v) { return static_cast<double>(v); };
    // Example, long side only: 100 shares carried over at a lastPrice of 10, 50 bought today for
    // 550, price now 12. That gives 150 * 12 - 100 * 10 - 550 = 250. The short side enters with
    // every sign reversed.
    pnl = qty(l.positionQty + l.extraPos) * price - qty(l.prevPositionQty) * p.lastPrice - l.todayOpenValue +
          l.todayCloseValue - l.todayExtraCost - qty(s.positionQty + s.extraPos) * price +
          qty(s.prevPositionQty) * p.lastPrice + s.todayOpenValue - s.todayCloseValue + s.todayExtraCost;
    // In the same example this is 50 * 12 - 550 = 50; the other 200 is the carried shares' move
    // from 10 to 12. Allotted shares and their cost are left out, so they affect pnl alone.
    todayPnl = qty(l.todayOpenQty - l.todayCloseQty) * price - l.todayOpenValue + l.todayCloseValue -
               qty(s.todayOpenQty - s.todayCloseQty) * price + s.todayOpenValue - s.todayCloseValue;
}

}  // namespace

// One named symbol gives a JIT instance in JIT mode, otherwise a single result, or an empty one if
// it has no position. Without a symbol all positions are returned as columns, in JIT mode too.
ConstantSP StockBacktestEngine::getPosition(Heap* heap, const std::string& symbol) {
    if (config.jit && !symbol.empty()) return getPositionByJIT(heap, symbol);
    const bool asDict = config.fromCreateBacktester;
    if (!symbol.empty()) {
        const StockPosition* position = findPosition(symbol);
        if (position == nullptr) return positionResult.getEmptyRes(asDict);
        return positionResult.getSingleRes(preparePosData(*position, symbol), false);
    }
    std::vector<ConstantSP> columns = positionResult.createMultiRes(static_cast<int>(positions.size()), false);
    for (const auto& [name, position] : positions) {
        // Every position is listed, flat ones too: a symbol bought and sold today shows its day's trades.
        const PosResData row = preparePosData(*position, name);
        positionResult.appendToMultiRes(columns, row, false, -1, true);
    }
    return positionResult.getMultiRes(columns);
}

// Selects the positions first, then answers in one of three forms: a JIT instance, a dictionary
// for one symbol in dictionary mode, or a table. The second argument is ignored.
ConstantSP StockBacktestEngine::getTodayPnl(const std::string& symbol, const std::string&) {
    if (config.jit && symbol.empty()) {
        throw RuntimeException("[PLUGIN::BACKTEST]must specify a symbol for getTodayPnl in JIT model.");
    }
    const bool asDict = config.fromCreateBacktester;
    // Holds pointers into the positions map, so no position may be removed before the method
    // returns.
    std::vector<std::pair<const std::string*, const StockPosition*>> selected;
    if (!symbol.empty()) {
        auto it = positions.find(symbol);
        // An unknown symbol leaves the selection empty, and each form then answers without
        // failing: zeros from JIT, an empty dictionary, or a table with no rows.
        if (it != positions.end()) selected.emplace_back(&it->first, it->second.get());
    } else {
        for (const auto& [name, position] : positions) selected.emplace_back(&name, position.get());
    }
    if (config.jit) {
        double pnl = 0, todayPnl = 0;
        // The price is looked up only for a symbol that has a position; otherwise both figures
        // stay 0.
        if (!selected.empty()) calculateBalance(*selected[0].second, getPriceHelper(symbol, lastPrices), pnl, todayPnl);
        return getTodayPnlByJIT(symbol, pnl, todayPnl);
    }
    // Dictionary mode applies only to a single symbol; a query for all symbols still gets the
    // table.
    if (!symbol.empty() && asDict) {
        DictionarySP result = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr);
        if (selected.empty()) return result;
        double pnl = 0, todayPnl = 0;
        calculateBalance(*selected[0].second, getPriceHelper(symbol, lastPrices), pnl, todayPnl);
        result->set("symbol", new String(symbol));
        result->set("pnl", new Double(pnl));
        result->set("todayPnl", new Double(todayPnl));
        return result;
    }
    // The vectors start empty with room for n rows, since the loop appends to them.
    const INDEX n = static_cast<INDEX>(selected.size());
    VectorSP symbols = Util::createVector(DT_STRING, 0, n);
    VectorSP pnls = Util::createVector(DT_DOUBLE, 0, n);
    VectorSP todayPnls = Util::createVector(DT_DOUBLE, 0, n);
    for (const auto& [name, position] : selected) {
        double pnl = 0, todayPnl = 0;
        calculateBalance(*position, getPriceHelper(*name, lastPrices), pnl, todayPnl);
        symbols->appendString(name, 1);
        pnls->appendDouble(&pnl, 1);
        todayPnls->appendDouble(&todayPnl, 1);
    }
    return Util::createTable(TODAY_PNL_NAMES, {symbols, pnls, todayPnls});
}

}  // namespace BacktestPlugin
}  // namespace hcx
