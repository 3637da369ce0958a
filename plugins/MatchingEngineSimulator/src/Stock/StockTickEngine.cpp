#include "Stock/StockTickEngine.h"

#include <algorithm>
#include <cstring>

#include "hcx/ContainerFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/SimulatorManager.h"
#include "mes/MESUtil.h"
#include "mes/OpenOrders.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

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
    : MatchingEngineImp("MATCHING_ENGINE_TICK", name, userName, schemaTable, argument, extra) {}

std::shared_ptr<StockTickHandler> StockTickEngine::handlerFor(const std::string& symbol) {
    auto it = handlers_.find(symbol);
    if (it != handlers_.end()) return it->second;
    std::shared_ptr<StockTickHandler> handler = makeHandler(symbol);
    handlers_.emplace(symbol, handler);
    ++handlersVersion_;
    return handler;
}

void StockTickEngine::reset(bool cancelOpenOrders) {
    LockGuard<Mutex> guard(&engineMutex_);
    resetCounters();
    // A copy: rows written by a reset may reach a table whose callback drops this engine.
    std::vector<std::shared_ptr<StockTickHandler>> handlers;
    for (const auto& entry : handlers_) handlers.push_back(entry.second);
    for (const auto& handler : handlers) handler->reset(cancelOpenOrders);
    extraConfig_.latestQuoteTime = 0;
}

ConstantSP StockTickEngine::getAllSymbol() {
    LockGuard<Mutex> guard(&engineMutex_);
    VectorSP symbols = Util::createVector(DT_STRING, 0, static_cast<INDEX>(handlers_.size()));
    for (const auto& entry : handlers_) symbols->append(new String(entry.first));
    return symbols;
}

void StockTickEngine::stopMatchEngine(const std::string& symbol) {
    LockGuard<Mutex> guard(&engineMutex_);
    if (handlers_.erase(symbol) != 0) ++handlersVersion_;
}

ConstantSP StockTickEngine::getOpenOrders(const std::string& symbol) {
    LockGuard<Mutex> guard(&engineMutex_);
    std::vector<OpenOrderRow> rows;
    if (!symbol.empty()) {
        auto it = handlers_.find(symbol);
        if (it != handlers_.end()) rows = it->second->openOrders();
    } else {
        for (const auto& entry : handlers_) {
            std::vector<OpenOrderRow> more = entry.second->openOrders();
            rows.insert(rows.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
        }
    }
    return makeOpenOrderTable(openOrderNames_, openOrderTypes_, rows);
}

void StockTickEngine::setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) {
    LockGuard<Mutex> guard(&engineMutex_);
    const long long up = MESUtil::toScaledPrice(upLimit, 1000);
    const long long down = MESUtil::toScaledPrice(downLimit, 1000);
    // Checked before anything is stored: a refused pair leaves the previous limits.
    if (up != 0 && up < down) throw RuntimeException("upLimitPrice must be not less than downLimitPrice");
    std::shared_ptr<StockTickHandler> handler = handlerFor(symbol);
    handler->upLimitPrice = up == 0 ? LLONG_MAX : up;
    handler->downLimitPrice = down;
}

// The handlers one quote message reaches. A row names its symbol by the text its column hands out:
// a SYMBOL column repeats its pool's pointers, so most rows are found by the pointer alone, the
// others by comparing a few texts; only a symbol not met yet goes to the map. The references keep
// each handler alive for the whole message, as a table callback may drop the engine meanwhile.
class StockTickEngine::MessageHandlers {
public:
    explicit MessageHandlers(StockTickEngine& engine) : engine_(engine) {}

    StockTickHandler& find(const char* text) {
        sync();
        for (Entry& e : recent_)
            if (e.text == text) return *e.handler;
        for (Entry& e : recent_) {
            if (std::strcmp(e.name.c_str(), text) == 0) {
                e.text = text;
                return *e.handler;
            }
        }
        std::shared_ptr<StockTickHandler> handler = engine_.handlerFor(text);
        sync();  // the handler may be new
        Entry& entry = recent_.size() < CAPACITY ? recent_.emplace_back() : recent_[replaced_++ % CAPACITY];
        entry = Entry{text, text, std::move(handler)};
        return *entry.handler;
    }

    // Every handler of the engine, in symbol order.
    const std::vector<std::shared_ptr<StockTickHandler>>& all() {
        sync();
        if (!allValid_) {
            all_.clear();
            for (const auto& entry : engine_.handlers_) all_.push_back(entry.second);
            allValid_ = true;
        }
        return all_;
    }

private:
    static constexpr size_t CAPACITY = 16;
    struct Entry {
        const char* text = nullptr;  // the last text pointer that named it
        std::string name;
        std::shared_ptr<StockTickHandler> handler;
    };

    void sync() {
        if (version_ == engine_.handlersVersion_ && size_ == engine_.handlers_.size()) return;
        version_ = engine_.handlersVersion_;
        size_ = engine_.handlers_.size();
        recent_.clear();
        allValid_ = false;
    }

    StockTickEngine& engine_;
    std::vector<Entry> recent_;
    size_t replaced_ = 0;
    std::vector<std::shared_ptr<StockTickHandler>> all_;
    bool allValid_ = false;
    unsigned long long version_ = ~0ULL;
    size_t size_ = 0;
};

void StockTickEngine::dispatchRecord(StockTickHandler& handler, const HqTickOrderInfo& record,
                                     MessageHandlers& handlers) {
    if (!extraConfig_.mutualTrigger) {
        handler.insertQuote(record);
        return;
    }
    extraConfig_.latestQuoteTime = std::max(extraConfig_.latestQuoteTime, record.timestamp);
    for (const auto& other : handlers.all()) {
        if (other.get() == &handler) {
            other->insertQuote(record);
        } else {
            other->triggerUserOrder(record.timestamp, false);
        }
    }
}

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
            dispatchRecord(handlers.find(names.values[i]), record, handlers);
        }
    }
}

ConstantSP StockTickEngine::handleUserOrder(const ConstantSP& msg, bool returnIds) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = getTableForStockFuturesUserOrder(msg, argument_);
    const UserOrderTableIndex& u = argument_.userOrderIndex;
    const VectorSP symbols(static_cast<Vector*>(table->getColumn(u.symbol).get()));
    checkSymbolCodes(symbols, orderSymbolError());
    const INDEX n = table->rows();
    VectorSP ids = Util::createVector(DT_LONG, 0, n);
    const bool keepUserIds = argument_.config.outputUserOrderId;
    static thread_local Block<long long> times, qtys, rowIds;
    static thread_local Block<int> kinds, directions;
    static thread_local Block<double> prices;
    long long assigned[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        times.values = table->getColumn(u.timestamp)->getLongConst(start, count, times.buffer);
        qtys.values = table->getColumn(u.orderQty)->getLongConst(start, count, qtys.buffer);
        rowIds.values = table->getColumn(u.orderId)->getLongConst(start, count, rowIds.buffer);
        kinds.values = table->getColumn(u.orderType)->getIntConst(start, count, kinds.buffer);
        directions.values = table->getColumn(u.direction)->getIntConst(start, count, directions.buffer);
        prices.values = table->getColumn(u.price)->getDoubleConst(start, count, prices.buffer);
        for (int i = 0; i < count; ++i) {
            UserOrderInfo order;
            order.orderType = kinds.values[i];
            // A cancellation names its target; every other row takes the next id.
            order.orderId = order.orderType == 6 ? rowIds.values[i] : takeOrderId();
            if (keepUserIds && order.orderType != 6) order.userOrderId = rowIds.values[i];
            assigned[i] = order.orderId;
            order.sendingTime = times.values[i];
            order.price = order.limitPrice = MESUtil::toScaledPrice(prices.values[i], 1000);
            order.orderQty = order.remainQty = qtys.values[i];
            order.isBuy = directions.values[i] == 1;
            order.receiveTime = localNanoTime();
            std::shared_ptr<StockTickHandler> handler = handlerFor(symbols->getString(start + i));
            handler->insertUserOrder(order);
        }
        if (returnIds) ids->appendLong(assigned, count);
    }
    return returnIds ? ConstantSP(ids) : MatchEngine::void_;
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
