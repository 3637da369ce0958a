// The bond engine's open orders: one dictionary per order with both sides' prices and quantities.
#include <cmath>
#include <string>
#include <vector>

#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// NaN and infinities are no price.
double shownPrice(double price) { return std::isfinite(price) ? price : NULL_DOUBLE; }

}  // namespace

ConstantSP BondBacktestEngine::getOpenOrders(Heap*, const std::string& symbol, const std::vector<long long>& orderIds,
                                             const std::string& label, bool withQueuePosition) {
    // Refused before any order is selected, so the caller gets an error and not a list lacking the
    // queue position.
    if (withQueuePosition) {
        throw RuntimeException(PREFIX + "Not support isIncludeUpdateOrderLastPosition in bond backtest.");
    }
    // Without ids, in ascending order id.
    const std::vector<const GeneralOrderInfo*> orders = selectOpenOrders(symbol, orderIds, label);
    // Starts empty with room for all open orders, the most a selection without ids can return;
    // orders the symbol or label leaves out only leave spare capacity.
    VectorSP result = Util::createVector(DT_ANY, 0, static_cast<INDEX>(openOrders.size()));
    for (const GeneralOrderInfo* o : orders) {
        DictionarySP order = createMessageDictionary();
        order->set("orderId", new Long(o->orderId));
        order->set("time", new Timestamp(o->timestamp));
        order->set("symbol", new String(o->symbol));
        order->set("bidPrice", new Double(shownPrice(o->bidPrice)));
        order->set("bidTotalQty", new Long(o->bidQty));
        // What is left is derived from the total and the traded quantity: a bid of 1000 with 300
        // traded shows 700. The ask side is worked out separately, so a two-sided order can be
        // part filled on one side and untouched on the other.
        order->set("bidRemainQty", new Long(o->bidQty - o->bidTradeQty));
        order->set("askPrice", new Double(shownPrice(o->askPrice)));
        order->set("askTotalQty", new Long(o->askQty));
        order->set("askRemainQty", new Long(o->askQty - o->askTradeQty));
        order->set("direction", new Int(o->direction));
        order->set("label", new String(o->label));
        result->append(ConstantSP(order));
    }
    // The compiled form is filled from these dictionaries by key, so a name in bondOpenOrderNames
    // must match a key set above.
    if (config.jit) return openOrdersByJIT(result);
    return result;
}

}  // namespace BacktestPlugin
}  // namespace hcx
