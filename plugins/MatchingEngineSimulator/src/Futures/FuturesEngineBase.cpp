/*
 * Turns futures orders, given as table rows or as single records, into FuturesUserOrderInfo values
 * and passes each to its symbol's handler. Both ways in go through userOrderOf, so ids, sides and
 * prices come out the same whichever is used. Order prices and limit prices share one scale, which
 * comes from the exchange and can be replaced only while the engine has no handlers.
 */
#include "Futures/FuturesEngineBase.h"

#include <vector>

#include "hcx/VectorFactory.h"
#include "mes/MESUtil.h"
#include "mes/ResultSet.h"
#include "mes/TradingRules.h"

namespace hcx::MatchingEnginePlugin {

// priceScale_ is computed from kind_, so kind_ must be initialised first; the members' declaration
// order decides that, not the order of this list.
FuturesEngineBase::FuturesEngineBase(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                                     const EngineArgument& argument, const ExtraType::MESExtraConfig& extra)
    : EngineFrame("MATCHING_ENGINE_SNAP", name, userName, schemaTable, argument, extra),
      kind_(Futures::exchangeKindOf(argument.exchange)),
      priceScale_(Futures::priceScaleOf(kind_)) {}

bool FuturesEngineBase::useRecordPriceScale(double scale) {
    LockGuard<Mutex> guard(&engineMutex_);
    // Existing handlers may already hold prices in the old scale, so a change is refused once
    // there is one. The negated comparison also turns away NaN, which `scale < 1.0` would let
    // through.
    if (!handlers_.empty() || !(scale >= 1.0)) return false;
    priceScale_ = scale;
    return true;
}

int64_t FuturesEngineBase::scaled(double price) const { return MESUtil::toScaledPrice(price, priceScale_); }

void FuturesEngineBase::setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) {
    LockGuard<Mutex> guard(&engineMutex_);
    // Setting limits creates the symbol's handler if it has none, and from then on
    // useRecordPriceScale returns false.
    std::shared_ptr<FuturesHandler> handler = handlerFor(symbol);
    // A null up limit scales to 0, which means no up limit.
    handler->setLimitPrices(scaled(upLimit), scaled(downLimit));
}

ConstantSP FuturesEngineBase::decodeUserOrders(const TableSP& orders, const UserOrderColumns& c, bool returnIds) {
    ResultSet rows(orders);
    const int n = rows.rows();
    std::vector<long long> ids;
    ids.reserve(static_cast<size_t>(n));
    for (int row = 0; row < n; ++row) {
        rows.position = row;
        FuturesOrderRecord record;
        const std::string symbol = rows.getString(c.symbol);
        record.orderType = rows.getInt(c.orderType);
        record.timestamp = rows.getLong(c.time);
        record.direction = rows.getInt(c.direction);
        record.orderId = rows.getLong(c.orderId);
        record.price = rows.getDouble(c.price);
        record.qty = rows.getLong(c.qty);
        // A negative index means the table has no such column, and the record keeps its default.
        if (c.fillCondition >= 0) record.fillCondition = rows.getInt(c.fillCondition);
        FuturesUserOrderInfo o = userOrderOf(record);
        std::shared_ptr<FuturesHandler> handler = handlerFor(symbol);
        handler->insertUserOrder(o);
        ids.push_back(o.orderId);
    }
    if (!returnIds) return MatchEngine::void_;
    VectorSP result = Util::createVector(DT_LONG, 0, n);
    if (n > 0) result->appendLong(ids.data(), n);
    return result;
}

FuturesUserOrderInfo FuturesEngineBase::userOrderOf(const FuturesOrderRecord& record) {
    FuturesUserOrderInfo o;
    o.orderType = record.orderType;
    o.orderTime = record.timestamp;
    o.direction = record.direction;
    // Any other direction, an invalid one included, gives false here, so isBuy alone does not
    // prove a sell.
    o.isBuy = o.direction == 1 || o.direction == 4;
    o.receiveTime = localNanoTime();
    o.orderId = o.orderType == 6 ? record.orderId : takeOrderId();
    // A cancellation's id names its target, not an order of the user's: its refusal carries 0, as
    // on every other engine.
    if (argument_.config.outputUserOrderId && o.orderType != 6) o.userOrderId = record.orderId;
    o.price = o.originalPrice = MESUtil::toOrderPrice(TradingRules::gridPointOf(record.price, priceScale_), priceScale_);
    // The grid test counts only for a converted price above 0, while keptApartFromScale can keep
    // the given price whatever its sign.
    if (o.orderType == 5 && (TradingRules::keptApartFromScale(record.price, priceScale_) ||
                             (o.price > 0 && !TradingRules::onPriceGrid(record.price, priceScale_))))
        o.offGridPrice = record.price;
    // An empty limit price is kept empty, refused as no price and shown so.
    if (o.orderType == 5 && TradingRules::isNoPrice(record.price)) o.offGridPrice = NULL_DOUBLE;
    o.orderQty = o.remainQty = record.qty;
    o.fillCondition = record.fillCondition;
    return o;
}

long long FuturesEngineBase::insertRecord(const std::string& symbol, const FuturesOrderRecord& record) {
    LockGuard<Mutex> guard(&engineMutex_);
    // Converted under the mutex because it reads priceScale_, which useRecordPriceScale changes
    // under the same lock.
    FuturesUserOrderInfo order = userOrderOf(record);
    std::shared_ptr<FuturesHandler> handler = handlerFor(symbol);
    handler->insertUserOrder(order);
    return order.orderId;
}

}  // namespace hcx::MatchingEnginePlugin
