#include "Stock/StockTickEngine.h"

#include <algorithm>

#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

constexpr int BLOCK = 1024;

void checkRecordCodes(const HqTickOrderInfo& r) {
    if (r.sourceType != 0 && r.sourceType != 1) throw RuntimeException("sourceType must be 0 for order or 1 for trade!");
    if (r.sourceType == 1 && r.orderType != 0 && r.orderType != 1)
        throw RuntimeException("orderType must be 0 for deal or 1 for cancel order!");
    if (r.sourceType == 0 && r.orderType != 1 && r.orderType != 2 && r.orderType != 3 && r.orderType != 10)
        throw RuntimeException("orderType must be 1,3 for market order or 2 for limit order or 10 for cancel order!");
}

// One block of a numeric column.
template <class T>
struct Block {
    T buffer[BLOCK];
    const T* values = nullptr;
};

}  // namespace

StockTickEngine::StockTickEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                                 const EngineArgument& argument, const ExtraType::MESExtraConfig& extra)
    : StockEngineFrame("MATCHING_ENGINE_TICK", name, userName, schemaTable, argument, extra, false) {}

void StockTickEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    static thread_local std::vector<VectorSP> columns;
    getColumnForTick(columns, msg, argument_);
    // TickQuoteTableIndex order: symbol, symbolSource, timestamp, sourceType, orderType, price, qty,
    // buyNo, sellNo, direction, seqNum.
    enum { SYMBOL, SOURCE, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, DIRECTION, SEQ };
    for (int i : {SYMBOL, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, DIRECTION, SEQ})
        if (!columns[i]) throw RuntimeException("The tick quote table lacks a column the tick engines read.");
    checkSymbolCodes(columns[SYMBOL], quoteSymbolError());
    const INDEX n = columns[DIRECTION]->size();
    for (int i : {SYMBOL, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, SEQ})
        if (columns[i]->size() != n) throw RuntimeException("The columns of the tick quote table must be of equal length.");
    static thread_local Block<long long> times, qtys, buyNos, sellNos, seqs;
    static thread_local Block<int> sourceTypes, orderTypes, directions;
    static thread_local Block<double> prices;
    static thread_local Block<char*> names;
    MessageHandlers handlers(*this);
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        names.values = columns[SYMBOL]->getStringConst(start, count, names.buffer);
        times.values = columns[TIME]->getLongConst(start, count, times.buffer);
        qtys.values = columns[QTY]->getLongConst(start, count, qtys.buffer);
        buyNos.values = columns[BUY_NO]->getLongConst(start, count, buyNos.buffer);
        sellNos.values = columns[SELL_NO]->getLongConst(start, count, sellNos.buffer);
        seqs.values = columns[SEQ]->getLongConst(start, count, seqs.buffer);
        sourceTypes.values = columns[SOURCE_TYPE]->getIntConst(start, count, sourceTypes.buffer);
        orderTypes.values = columns[ORDER_TYPE]->getIntConst(start, count, orderTypes.buffer);
        directions.values = columns[DIRECTION]->getIntConst(start, count, directions.buffer);
        prices.values = columns[PRICE]->getDoubleConst(start, count, prices.buffer);
        for (int i = 0; i < count; ++i) {
            HqTickOrderInfo record;
            record.timestamp = times.values[i];
            record.sourceType = sourceTypes.values[i];
            record.orderType = orderTypes.values[i];
            // A null price is no price.
            record.price = MESUtil::toScaledPrice(prices.values[i], 1000);
            record.qty = qtys.values[i];
            record.buyNo = buyNos.values[i];
            record.sellNo = sellNos.values[i];
            record.isBuy = directions.values[i] == 1;
            record.seqNum = seqs.values[i];
            checkRecordCodes(record);
            if (limitOrdersOnly_ && record.sourceType == 0 && (record.orderType == 1 || record.orderType == 3))
                throw RuntimeException("XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)");
            deliverQuote(handlers.find(names.values[i]), record, handlers);
        }
    }
}

ConstantSP StockTickEngine::getSnapshotTable(const std::vector<std::string>& symbols, bool all) {
    LockGuard<Mutex> guard(&engineMutex_);
    const TableSP& output = argument_.outputTables.snapshotOutput;
    if (!argument_.config.outputOrderBook || !output)
        throw RuntimeException("The snapshot output table must be set up before getSnapshotTable. ");
    std::vector<VectorSP> columns;
    std::vector<ConstantSP> columnValues;
    for (int i = 0; i < output->columns(); ++i) {
        // The level columns are array vectors, which the plain vector factory does not make.
        const DATA_TYPE type = output->getColumnType(i);
        columns.push_back(isArrayType(type) ? Util::createArrayVector(type, 0, 0, 0, 0, true, 0)
                                            : Util::createVector(type, 0, 0));
    }
    if (all) {
        for (const auto& entry : handlers_) entry.second->appendSnapshot(columns);
    } else {
        for (const std::string& symbol : symbols) {
            auto it = handlers_.find(symbol);
            if (it != handlers_.end()) it->second->appendSnapshot(columns);
        }
    }
    for (const VectorSP& column : columns) columnValues.push_back(column);
    return Util::createTable(SimulatorManager::SNAPSHOT_OUTPUT_NAMES, columnValues);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
