#include "Futures/FuturesEngineBase.h"

#include <vector>

#include "hcx/VectorFactory.h"
#include "mes/MESUtil.h"
#include "mes/ResultSet.h"

namespace hcx::MatchingEnginePlugin {

FuturesEngineBase::FuturesEngineBase(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                                     const EngineArgument& argument, const ExtraType::MESExtraConfig& extra)
    : EngineFrame("MATCHING_ENGINE_SNAP", name, userName, schemaTable, argument, extra),
      kind_(Futures::exchangeKindOf(argument.exchange)),
      priceScale_(Futures::priceScaleOf(kind_)) {}

int64_t FuturesEngineBase::scaled(double price) const { return MESUtil::toScaledPrice(price, priceScale_); }

void FuturesEngineBase::setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) {
    LockGuard<Mutex> guard(&engineMutex_);
    std::shared_ptr<FuturesHandler> handler = handlerFor(symbol);
    // A null up limit scales to 0, which means no up limit.
    handler->setLimitPrices(scaled(upLimit), scaled(downLimit));
}

ConstantSP FuturesEngineBase::decodeUserOrders(const TableSP& orders, const UserOrderColumns& c, bool returnIds) {
    ResultSet rows(orders);
    const int n = rows.rows();
    std::vector<long long> ids;
    ids.reserve(static_cast<size_t>(n));
    const bool keepUserIds = argument_.config.outputUserOrderId;
    for (int row = 0; row < n; ++row) {
        rows.position = row;
        FuturesUserOrderInfo o;
        const std::string symbol = rows.getString(c.symbol);
        o.orderType = rows.getInt(c.orderType);
        o.orderTime = rows.getLong(c.time);
        o.direction = rows.getInt(c.direction);
        o.isBuy = o.direction == 1 || o.direction == 4;
        o.receiveTime = localNanoTime();
        const long long rowId = rows.getLong(c.orderId);
        // A cancellation names its target; every other row takes the next id, rejected or not.
        o.orderId = o.orderType == 6 ? rowId : takeOrderId();
        if (keepUserIds) o.userOrderId = rowId;
        o.price = o.originalPrice = MESUtil::toOrderPrice(rows.getDouble(c.price), priceScale_);
        o.orderQty = o.remainQty = rows.getLong(c.qty);
        if (c.fillCondition >= 0) o.fillCondition = rows.getInt(c.fillCondition);
        std::shared_ptr<FuturesHandler> handler = handlerFor(symbol);
        handler->insertUserOrder(o);
        ids.push_back(o.orderId);
    }
    if (!returnIds) return MatchEngine::void_;
    VectorSP result = Util::createVector(DT_LONG, 0, n);
    if (n > 0) result->appendLong(ids.data(), n);
    return result;
}

}  // namespace hcx::MatchingEnginePlugin
