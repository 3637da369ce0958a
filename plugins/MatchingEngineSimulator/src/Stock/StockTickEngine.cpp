#include "Stock/StockTickEngine.h"

#include <algorithm>

#include "hcx/ContainerFactory.h"
#include "hcx/SymbolBase.h"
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

// How far ahead a row's memory is fetched, each step reading what the one before loaded: its
// handler, its book and the recent-level entry of its price, its order's index entry and its level,
// its order.
constexpr int HANDLER_PREFETCH_DISTANCE = 32;
constexpr int BOOK_PREFETCH_DISTANCE = 24;
constexpr int INDEX_PREFETCH_DISTANCE = 16;
constexpr int ORDER_PREFETCH_DISTANCE = 8;

// Where the bulk reads of one block of tick records may land (a column may hand out its own storage).
struct QuoteBlocks {
    long long times[BLOCK], qtys[BLOCK], buyNos[BLOCK], sellNos[BLOCK], seqs[BLOCK];
    int sourceTypes[BLOCK], orderTypes[BLOCK], directions[BLOCK], codes[BLOCK];
    double prices[BLOCK];
    char* names[BLOCK];
};

}  // namespace

StockTickEngine::StockTickEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                                 const EngineArgument& argument, const ExtraType::MESExtraConfig& extra)
    : StockEngineFrame("MATCHING_ENGINE_TICK", name, userName, schemaTable, argument, extra, false) {}

void StockTickEngine::insertMsg(const std::string& symbol, HqTickOrderInfo& record) {
    if (replayHandlersVersion_ != handlersVersion_) {
        replayHandlers_.clear();
        replayHandlersVersion_ = handlersVersion_;
    }
    auto found = replayHandlers_.find(symbol);
    if (found == replayHandlers_.end()) {
        found = replayHandlers_.emplace(symbol, handlerFor(symbol)).first;
        // A handler made just now leaves the others in place.
        replayHandlersVersion_ = handlersVersion_;
    }
    // Held for the call: a table callback may drop the engine meanwhile.
    std::shared_ptr<StockTickHandler> handler = found->second;
    if (!intervalRows_) intervalRows_ = std::make_unique<SnapshotBlock>(argument_.config.depth);
    struct PendingRows {
        StockTickHandler& handler;
        ~PendingRows() { handler.intervalRows = nullptr; }
    } pending{*handler};
    handler->intervalRows = intervalRows_.get();
    MessageHandlers handlers(*this);
    deliverQuote(*handler, record, handlers);
    if (intervalRows_->size() >= BLOCK) flushIntervalRows();
}

void StockTickEngine::flushIntervalRows() {
    const TableSP& output = argument_.outputTables.snapshotOutput;
    if (intervalRows_ && output) intervalRows_->flushTo(output);
}

void StockTickEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    flushIntervalRows();
    static thread_local std::vector<VectorSP> columns;
    const TableSP table = decodeMessage(msg, argument_.quoteColumnNames);
    getColumnForTick(columns, table, argument_);
    // TickQuoteTableIndex order: symbol, symbolSource, timestamp, sourceType, orderType, price, qty,
    // buyNo, sellNo, direction, seqNum.
    enum { SYMBOL, SOURCE, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, DIRECTION, SEQ };
    for (int i : {SYMBOL, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, DIRECTION, SEQ})
        if (!columns[i]) throw RuntimeException("The tick quote table lacks a column the tick engines read.");
    // Each column the records are read from has the kind it is read as, checked by position (the
    // message names no column), so that a table of another layout fails with the column's name
    // instead of being misread.
    const TickQuoteTableIndex& q = argument_.tickQuoteIndex;
    checkColumnsType(table, {q.symbol, q.timestamp, q.sourceType, q.orderType, q.price, q.qty, q.buyNo, q.sellNo,
                             q.direction, q.seqNum},
                     {LITERAL, TEMPORAL, INTEGRAL, INTEGRAL, FLOATING, INTEGRAL, INTEGRAL, INTEGRAL, INTEGRAL, INTEGRAL},
                     {}, -1);
    checkSymbolCodes(columns[SYMBOL], quoteSymbolError());
    const INDEX n = columns[DIRECTION]->size();
    for (int i : {SYMBOL, TIME, SOURCE_TYPE, ORDER_TYPE, PRICE, QTY, BUY_NO, SELL_NO, SEQ})
        if (columns[i]->size() != n) throw RuntimeException("The columns of the tick quote table must be of equal length.");
    // One lookup of the thread's buffers per message, not one per row.
    static thread_local QuoteBlocks threadBlocks;
    QuoteBlocks& blocks = threadBlocks;
    MessageHandlers handlers(*this);
    // A SYMBOL column finds its rows' handlers by code.
    const bool byCode = columns[SYMBOL]->getType() == DT_SYMBOL && columns[SYMBOL]->getSymbolBase();
    if (byCode) handlers.expectCodes(columns[SYMBOL]->getSymbolBase()->size());
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        char* const* names = columns[SYMBOL]->getStringConst(start, count, blocks.names);
        const int* codes = byCode ? columns[SYMBOL]->getIntConst(start, count, blocks.codes) : nullptr;
        auto peek = [&](int row) { return codes ? handlers.peekByCode(codes[row]) : handlers.peek(names[row]); };
        const long long* times = columns[TIME]->getLongConst(start, count, blocks.times);
        const long long* qtys = columns[QTY]->getLongConst(start, count, blocks.qtys);
        const long long* buyNos = columns[BUY_NO]->getLongConst(start, count, blocks.buyNos);
        const long long* sellNos = columns[SELL_NO]->getLongConst(start, count, blocks.sellNos);
        const long long* seqs = columns[SEQ]->getLongConst(start, count, blocks.seqs);
        const int* sourceTypes = columns[SOURCE_TYPE]->getIntConst(start, count, blocks.sourceTypes);
        const int* orderTypes = columns[ORDER_TYPE]->getIntConst(start, count, blocks.orderTypes);
        const int* directions = columns[DIRECTION]->getIntConst(start, count, blocks.directions);
        const double* prices = columns[PRICE]->getDoubleConst(start, count, blocks.prices);
        for (int i = 0; i < count; ++i) {
            // Cancellations and trades name old orders, spread over large books: their memory is
            // fetched some rows ahead, while the rows before them are handled.
            // Many symbols taking turns leave each handler and book out of the caches.
            auto newOrderAt = [&](int row) { return sourceTypes[row] == 0 && orderTypes[row] == 2; };
            if (i + HANDLER_PREFETCH_DISTANCE < count) {
                if (const StockTickHandler* later = peek(i + HANDLER_PREFETCH_DISTANCE)) later->prefetchHandler();
            }
            if (i + BOOK_PREFETCH_DISTANCE < count) {
                const int ahead = i + BOOK_PREFETCH_DISTANCE;
                if (const StockTickHandler* later = peek(ahead))
                    later->prefetchBook(MESUtil::toScaledPrice(prices[ahead], 1000), directions[ahead] == 1);
            }
            if (i + INDEX_PREFETCH_DISTANCE < count) {
                const int ahead = i + INDEX_PREFETCH_DISTANCE;
                if (const StockTickHandler* later = peek(ahead)) {
                    later->prefetchOrderNumbers(buyNos[ahead], sellNos[ahead]);
                    if (newOrderAt(ahead))
                        later->prefetchLevel(MESUtil::toScaledPrice(prices[ahead], 1000), directions[ahead] == 1);
                }
            }
            if (i + ORDER_PREFETCH_DISTANCE < count) {
                const int ahead = i + ORDER_PREFETCH_DISTANCE;
                if (const StockTickHandler* later = peek(ahead)) later->prefetchOrders(buyNos[ahead], sellNos[ahead]);
            }
            HqTickOrderInfo record;
            record.timestamp = times[i];
            record.sourceType = sourceTypes[i];
            record.orderType = orderTypes[i];
            // A null price is no price.
            record.price = MESUtil::toScaledPrice(prices[i], 1000);
            record.qty = qtys[i];
            record.buyNo = buyNos[i];
            record.sellNo = sellNos[i];
            record.isBuy = directions[i] == 1;
            record.seqNum = seqs[i];
            checkRecordCodes(record);
            if (limitOrdersOnly_ && record.sourceType == 0 && (record.orderType == 1 || record.orderType == 3))
                throw RuntimeException("XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)");
            StockTickHandler& handler =
                codes && codes[i] >= 0 ? handlers.findByCode(codes[i], names[i]) : handlers.find(names[i]);
            deliverQuote(handler, record, handlers);
        }
    }
}

ConstantSP StockTickEngine::getSnapshotTable(const std::vector<std::string>& symbols, bool all) {
    LockGuard<Mutex> guard(&engineMutex_);
    const TableSP& output = argument_.outputTables.snapshotOutput;
    if (!argument_.config.outputOrderBook || !output)
        throw RuntimeException("The snapshot output table must be set up before getSnapshotTable. ");
    flushIntervalRows();
    // Kept from call to call, so that its blocks keep their room.
    if (!requestRows_) requestRows_ = std::make_unique<SnapshotBlock>(argument_.config.depth);
    SnapshotBlock& rows = *requestRows_;
    rows.clear();
    if (all) {
        for (const auto& entry : handlers_) entry.second->appendSnapshot(rows);
    } else {
        for (const std::string& symbol : symbols) {
            auto it = handlers_.find(symbol);
            if (it != handlers_.end()) it->second->appendSnapshot(rows);
        }
    }
    std::vector<ConstantSP> columnValues = rows.columns();
    return Util::createTable(SimulatorManager::SNAPSHOT_OUTPUT_NAMES, columnValues);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
