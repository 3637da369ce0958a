// One side of a futures handler's resting orders: price-time priority with an id index.
#pragma once

#include "Futures/FuturesRecords.h"
#include "mes/IndexedOrderSide.h"
#include "mes/MESExtraType.h"

namespace hcx::MatchingEnginePlugin::Futures {

using OrderSide = IndexedOrderSide<FuturesUserOrderInfo, OrderRemainInfo, FuturesUserOrderCmp>;

}  // namespace hcx::MatchingEnginePlugin::Futures
