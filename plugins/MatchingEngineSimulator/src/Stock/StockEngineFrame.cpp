/*
 * Shared intake of the stock engines: it stores a symbol's price limits and turns user orders,
 * from a table or as single records, into calls on the symbol's handler. A table passes a symbol
 * check and, where the engine asks for it, a storage check before the first row is handed over.
 * Setting limits and taking orders hold the engine lock throughout; orderHandlerFor takes none and
 * relies on its caller's.
 */
#include "Stock/StockEngineFrame.h"

#include <algorithm>
#include <climits>

#include "Stock/StockBarHandler.h"
#include "Stock/StockSnapshotHandler.h"
#include "Stock/StockTickHandler.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"
#include "mes/MESUtil.h"
#include "mes/OpenOrders.h"
#include "mes/TradingRules.h"
#include "mes/ResultSet.h"

namespace hcx {
namespace MatchingEnginePlugin {

using ExtraType::UserOrderInfo;

namespace {

constexpr int BLOCK = 1024;

// One block of a numeric column.
template <class T>
struct Block {
    T buffer[BLOCK];
    // May point into buffer or straight at the column's storage, so rows are read through values,
    // not through buffer.
    const T* values = nullptr;
};


// INT storage qualifies too, because getLongConst widens it.
bool readsAsLong(ReaderKind kind) { return kind == ReaderKind::Int64 || kind == ReaderKind::Int32; }

// The storage each user-order column must have, checked in the order a row is read.
void checkUserOrderStorage(const TableSP& table, const ResultSet& rs, const UserOrderTableIndex& u) {
    // The first wrong column throws, so a table with several is told of one at a time. orderId is
    // left out here, as the caller judges it row by row.
    auto wrongStorage = [&table](int column, const char* text) { throwColumnType(table, column, text); };
    if (rs.readerKind(u.symbol) != ReaderKind::Text) wrongStorage(u.symbol, " must be type of string");
    if (rs.readerKind(u.orderType) != ReaderKind::Int32) wrongStorage(u.orderType, " must be type of int");
    if (!readsAsLong(rs.readerKind(u.timestamp))) wrongStorage(u.timestamp, " must be type of long or int");
    if (rs.readerKind(u.direction) != ReaderKind::Int32) wrongStorage(u.direction, " must be type of int");
    const ReaderKind price = rs.readerKind(u.price);
    if (price != ReaderKind::Double && price != ReaderKind::Float)
        wrongStorage(u.price, rs.rawType(u.price) == DT_DOUBLE ? " must be type of double"
                                                                : " must be type of double or float");
    if (!readsAsLong(rs.readerKind(u.orderQty))) wrongStorage(u.orderQty, " must be type of long or int");
}

}  // namespace

// storedUserOrderTypes makes handleUserOrder check the column storage before it reads. The bar
// engine passes false, since its own override does the checking.
template <class Handler>
StockEngineFrame<Handler>::StockEngineFrame(const std::string& typeName, const std::string& name,
                                            const std::string& userName, const TableSP& schemaTable,
                                            const EngineArgument& argument, const ExtraType::MESExtraConfig& extra,
                                            bool storedUserOrderTypes)
    : EngineFrame<Handler>(typeName, name, userName, schemaTable, argument, extra),
      storedUserOrderTypes_(storedUserOrderTypes) {}

template <class Handler>
void StockEngineFrame<Handler>::setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) {
    LockGuard<Mutex> guard(&this->engineMutex_);
    // Limits are kept in thousandths, like the prices they are compared with: 11.05 becomes 11050.
    const long long up = MESUtil::toScaledPrice(upLimit, 1000);
    const long long down = MESUtil::toScaledPrice(downLimit, 1000);
    // Checked before anything is stored: a refused pair leaves the previous limits.
    MESUtil::checkStoredLimits(up, down);
    std::shared_ptr<Handler> handler = handlerFor(symbol);
    // No upper limit is stored as LLONG_MAX, so no price can exceed it; at the lower end 0 already
    // serves. The bar handler's reset restores these no-limit values, so limits must be set again
    // after it.
    handler->upLimitPrice = up == 0 ? LLONG_MAX : up;
    handler->downLimitPrice = down;
}

template <class Handler>
double StockEngineFrame<Handler>::limitGridScale(const std::string& symbol) const {
    return TradingRules::stockGridScale(TradingRules::stockPriceGrid(symbol, this->argument_.exchange));
}

template <class Handler>
ConstantSP StockEngineFrame<Handler>::handleUserOrder(const ConstantSP& msg, bool returnIds) {
    LockGuard<Mutex> guard(&this->engineMutex_);
    TableSP table = this->getTableForStockFuturesUserOrder(msg, this->argument_);
    const UserOrderTableIndex& u = this->argument_.userOrderIndex;
    const VectorSP symbols(static_cast<Vector*>(table->getColumn(u.symbol).get()));
    this->checkSymbolCodes(symbols, orderSymbolError());
    const INDEX n = table->rows();
    // Stays true when the storage check is off, so the id refusal in the row loop cannot fire
    // then.
    bool orderIdReadable = true;
    if (storedUserOrderTypes_ && n > 0) {
        ResultSet rs(table);
        checkUserOrderStorage(table, rs, u);
        // Read only for a cancel's target or the user's own id: refused at the first row that needs it.
        orderIdReadable = readsAsLong(rs.readerKind(u.orderId));
    }
    this->sayUnreadOrderRoles(table);
    VectorSP ids = Util::createVector(DT_LONG, 0, n);
    const bool keepUserIds = this->argument_.config.outputUserOrderId;
    // Kept off the stack, about 40 KB per thread. Engines of one handler type share these buffers
    // on a thread, so nothing called from the row loop may start another order table there: it
    // would overwrite rows still to be read.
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
            // With unreadable ids and keepUserIds off, order types 5, 0, 6 insert the first two
            // rows and throw at the third, before its record is built.
            if ((kinds.values[i] == 6 || keepUserIds) && !orderIdReadable)
                throwColumnType(table, u.orderId, " must be type of long or int");
            UserOrderRecord record;
            record.timestamp = times.values[i];
            record.orderType = kinds.values[i];
            record.price = prices.values[i];
            record.qty = qtys.values[i];
            record.isBuy = directions.values[i] == 1;
            record.noDirection = directions.values[i] == NULL_INT;
            record.orderId = rowIds.values[i];
            UserOrderInfo order = this->userOrderOf(record);
            assigned[i] = order.orderId;
            // Symbols are read by table row, the other columns by position in the block: row 1030
            // has start 1024 and i 6.
            std::shared_ptr<Handler> handler = orderHandlerFor(symbols->getString(start + i));
            handler->insertUserOrder(order);
        }
        if (returnIds) ids->appendLong(assigned, count);
    }
    return returnIds ? ConstantSP(ids) : MatchEngine::void_;
}

template <class Handler>
std::shared_ptr<Handler> StockEngineFrame<Handler>::orderHandlerFor(const std::string& symbol) {
    std::shared_ptr<Handler> handler = handlerFor(symbol);
    // The venue is judged once, at the symbol's first table order, and the answer kept in the
    // handler. The separate flag is needed because venueRefusal alone need not show whether the
    // test was made.
    if (!handler->venueChecked) {
        handler->venueRefusal = TradingRules::foreignVenueRefusal(symbol, this->argument_.exchange);
        handler->venueChecked = true;
    }
    return handler;
}

template <class Handler>
long long StockEngineFrame<Handler>::insertRecord(const std::string& symbol, const UserOrderRecord& record) {
    LockGuard<Mutex> guard(&this->engineMutex_);
    UserOrderInfo order = this->userOrderOf(record);
    // Counted before the order is handed on, so a record whose insertion throws is counted too.
    ++this->numRows_;
    std::shared_ptr<Handler> handler = this->handlerFor(symbol);
    handler->insertUserOrder(order);
    return order.orderId;
}

// The member templates are defined in this source file, so a further handler type needs its own
// line here, or its engine will not link.
template class StockEngineFrame<StockTickHandler>;
template class StockEngineFrame<StockSnapshotHandler>;
template class StockEngineFrame<MidLowSnapshotHandler>;

}  // namespace MatchingEnginePlugin
}  // namespace hcx
