// The crypto accounts' callback dictionaries over shared scalars.
#include "backtest/CryptoOrders.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Each call site gets its scalar from here, so the type setDecimal casts to is fixed in one place.
ConstantSP decimalZero() { return decimalScalar(decimal128()); }

// The cast is unchecked and the raw integer is copied without rescaling, so the scalar must be a
// 128-bit decimal of the scale decimalScalar gives it.
void setDecimal(const ConstantSP& scalar, decimal128 v) {
    static_cast<Decimal<__int128>*>(scalar.get())->setRawData(v.raw());
}

DictionarySP dictionaryOf(const std::vector<std::pair<const char*, ConstantSP>>& entries) {
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
    for (const auto& [key, value] : entries) dict->set(new String(key), value);
    return dict;
}

// Size 0 with capacity 1: append then makes the element the first and only one, where a size of 1
// would leave an empty slot before it.
VectorSP oneElement(const ConstantSP& element) {
    VectorSP vector = Util::createVector(DT_ANY, 0, 1);
    vector->append(element);
    return vector;
}

}  // namespace

OrderTradeDict::OrderTradeDict()
    : orderId(new Long(0)),
      symbol(new String("")),
      orderPrice(decimalZero()),
      direction(new Int(0)),
      label(new String("")),
      tradeQty(decimalZero()),
      tradeValue(decimalZero()),
      updateTime(new Timestamp(0)),
      orderTime(new Timestamp(0)),
      orderQty(decimalZero()),
      status(new Int(0)),
      tradePrice(decimalZero()),
      totalFee(decimalZero()),
      totalVolume(decimalZero()),
      totalValue(decimalZero()) {
    // Both dictionaries are built over the same member scalars, so the keys are set once here and
    // setValues never touches a dictionary. A scalar replaced by a new object, not written in
    // place, would drop out of both.
    orderDict = dictionaryOf({{"orderId", orderId},
                              {"symbol", symbol},
                              {"timestamp", orderTime},
                              {"qty", orderQty},
                              {"price", orderPrice},
                              {"status", status},
                              {"direction", direction},
                              {"tradeQty", tradeQty},
                              {"tradeValue", tradeValue},
                              {"label", label},
                              {"updateTime", updateTime}});
    // The scalar shown as updateTime in the order dictionary is tradeTime here.
    tradeDict = dictionaryOf({{"orderId", orderId},
                              {"symbol", symbol},
                              {"tradePrice", tradePrice},
                              {"tradeQty", tradeQty},
                              {"tradeValue", tradeValue},
                              {"totalFee", totalFee},
                              {"totalVolume", totalVolume},
                              {"totalValue", totalValue},
                              {"direction", direction},
                              {"tradeTime", updateTime},
                              {"orderPrice", orderPrice},
                              {"label", label}});
    orderVector = oneElement(orderDict);
    tradeVector = oneElement(tradeDict);
}

// Overwrites the scalars in place, so whoever still holds either dictionary sees the latest
// order's values, not those it was handed.
void OrderTradeDict::setValues(long long id, const OrderInfo& order) {
    orderId->setLong(id);
    symbol->setString(order.symbol);
    setDecimal(orderPrice, order.price);
    direction->setInt(order.direction);
    label->setString(order.label);
    setDecimal(tradeQty, order.tradeQty);
    // Price times quantity with no contract multiplier: 4 traded at 2.5 gives 10.
    setDecimal(tradeValue, order.tradePrice * order.tradeQty);
    updateTime->setLong(order.updateTime);
    orderTime->setLong(order.sendTime);
    setDecimal(orderQty, order.orderQty);
    status->setInt(static_cast<int>(order.status));
    setDecimal(tradePrice, order.tradePrice);
    setDecimal(totalFee, order.totalFee);
    // A cancelled order shows its tradeQty as the total volume and a total value of 0: with
    // tradeQty 3, 3 and 0, whatever its own totals are. The zero has to be written, as the scalar
    // still holds the previous order's value.
    if (order.status != OrderState::cancelled) {
        setDecimal(totalVolume, order.totalVolume);
        setDecimal(totalValue, order.totalValue);
    } else {
        setDecimal(totalVolume, order.tradeQty);
        setDecimal(totalValue, decimal128());
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
