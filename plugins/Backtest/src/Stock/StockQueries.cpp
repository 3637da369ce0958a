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

const std::vector<std::string> TODAY_PNL_NAMES{"symbol", "pnl", "todayPnl"};


// The day's profit of a whole position against the last close, and the part made by today's
// trades alone.
void calculateBalance(const StockPosition& p, double price, double& pnl, double& todayPnl) {
    const StockSide& l = p.longSide;
    const StockSide& s = p.shortSide;
    auto qty = [](long long v) { return static_cast<double>(v); };
    pnl = qty(l.positionQty + l.extraPos) * price - qty(l.prevPositionQty) * p.lastPrice - l.todayOpenValue +
          l.todayCloseValue - qty(s.positionQty + s.extraPos) * price + qty(s.prevPositionQty) * p.lastPrice +
          s.todayOpenValue - s.todayCloseValue;
    todayPnl = qty(l.todayOpenQty - l.todayCloseQty) * price - l.todayOpenValue + l.todayCloseValue -
               qty(s.todayOpenQty - s.todayCloseQty) * price + s.todayOpenValue - s.todayCloseValue;
}

}  // namespace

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
        // A flat position stays listed: the row builder only skips entries without any quantity.
        const PosResData row = preparePosData(*position, name);
        positionResult.appendToMultiRes(columns, row, false, -1);
    }
    return positionResult.getMultiRes(columns);
}

ConstantSP StockBacktestEngine::getTodayPnl(const std::string& symbol, const std::string&) {
    if (config.jit && symbol.empty()) {
        throw RuntimeException("[PLUGIN::BACKTEST]must specify a symbol for getTodayPnl in JIT model.");
    }
    const bool asDict = config.fromCreateBacktester;
    std::vector<std::pair<const std::string*, const StockPosition*>> selected;
    if (!symbol.empty()) {
        auto it = positions.find(symbol);
        if (it != positions.end()) selected.emplace_back(&it->first, it->second.get());
    } else {
        for (const auto& [name, position] : positions) selected.emplace_back(&name, position.get());
    }
    if (config.jit) {
        double pnl = 0, todayPnl = 0;
        if (!selected.empty()) calculateBalance(*selected[0].second, getPriceHelper(symbol, lastPrices), pnl, todayPnl);
        return getTodayPnlByJIT(symbol, pnl, todayPnl);
    }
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

ConstantSP StockBacktestEngine::getOpenOrders(Heap* heap, const std::string& symbol,
                                              const std::vector<long long>& orderIds, const std::string& label,
                                              bool withQueuePosition) {
    if (!withQueuePosition) {
        const int capacity = static_cast<int>(openOrders.size());
        if (config.jit) {
            return BacktestPlugin::getOpenOrdersByJIT(symbol, orderIds, label, capacity, openOrders,
                                                      openOrderClass(), openOrderFields);
        }
        if (config.fromCreateBacktester) return getOpenOrdersDict(symbol, orderIds, label, capacity);
        return getOpenOrdersTable(symbol, orderIds, label, capacity);
    }
    if (config.outputQueuePosition <= 0) {
        throw RuntimeException("[PLUGIN::BACKTEST] Invalid config: need outputQueuePosition config great than 0.");
    }
    auto openOrdersOf = [heap](const ConstantSP& engine) {
        std::vector<ConstantSP> args{engine};
        return asType<Table>(MatchingEnginePlugin::getOpenOrders(heap, args));
    };
    TableSP table;
    if (profile.quotation.isTick()) {
        table = openOrdersOf(stockEngine.xshgEngine);
        TableSP xshe = openOrdersOf(stockEngine.xsheEngine);
        if (xshe->rows() > 0) {
            table = asType<Table>(table->getValue());
            appendTable(table, xshe);
        }
    } else {
        table = openOrdersOf(stockEngine.quoteEngine);
    }
    if (config.jit) return getOpenOrdersFromMatchingEngineByJIT(table, queueOpenOrderClass());
    const INDEX rows = table->rows();
    VectorSP ids = Util::createVector(DT_LONG, rows, rows);
    VectorSP labels = Util::createVector(DT_STRING, rows, rows);
    ConstantSP matchIds = table->getColumn(0);
    ConstantSP symbols = table->getColumn(2);
    long long matchIdBuffer[CHUNK_ROWS];
    for (INDEX start = 0; start < rows; start += CHUNK_ROWS) {
        const int count = static_cast<int>(std::min<INDEX>(CHUNK_ROWS, rows - start));
        const long long* read = matchIds->getLongConst(start, count, matchIdBuffer);
        for (int i = 0; i < count; ++i) {
            long long orderId = 0;
            std::string orderLabel;
            getBacktestIDAndLabel(read[i], orderId, orderLabel, symbols->getString(start + i));
            ids->setLong(start + i, orderId);
            labels->setString(start + i, orderLabel);
        }
    }
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (INDEX c = 0; c < table->columns(); ++c) {
        names.push_back(table->getColumnName(static_cast<int>(c)));
        columns.push_back(c == 0 ? ConstantSP(ids) : table->getColumn(static_cast<int>(c)));
    }
    names.emplace_back("label");
    columns.emplace_back(labels);
    return Util::createTable(names, columns);
}

}  // namespace BacktestPlugin
}  // namespace hcx
