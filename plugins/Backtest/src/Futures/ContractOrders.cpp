// What the futures and options engines share of an order's way: the side it works on, the price it
// is checked at, automatic open-or-close orders, and the lots a close order reserves on its
// position until it fills, ends or the day ends.
#include <algorithm>
#include <string>

#include "backtest/ContractAccountEngine.h"
#include "Engine/CashTexts.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

// Decides whether an order may enter the account and keeps the count of lots waiting to be closed.
// admitOrder runs the checks in turn, then hands an opening order to admitOpen or reserves the
// lots of a closing one. A reservation is kept twice, on the order and in the position's
// unfinishedCloseQty, so reserveClose, applyCloseFill and releaseClose change both together.
// Directions 1 and 3 work on the long position; sideOf takes every other value as short, so
// callers must rule out bad directions themselves.
template <class Position>
Position& ContractAccountEngine<Position>::sideOf(const std::string& symbol, int direction) {
    return direction == 1 || direction == 3 ? getLongPosition(symbol) : getShortPosition(symbol);
}

// Unlike sideOf, throws for a direction outside 1 to 4: a 0 or a 7 would otherwise land on the
// short position.
template <class Position>
Position& ContractAccountEngine<Position>::filledSideOf(const std::string& symbol, int direction) {
    if (direction < 1 || direction > 4) {
        throw RuntimeException(PREFIX + "Unknown trade direction " + std::to_string(direction) + ".");
    }
    return sideOf(symbol, direction);
}

template <class Position>
double ContractAccountEngine<Position>::checkPriceOf(const GeneralOrderInfo& order) const {
    // A contract without a price yet is refused here, before the order touches a position: the
    // account is valued at that price from the order on, and would fail at every later valuation.
    // A symbol the reference does not know is refused for that first (the position's own check).
    if (lastPrices.count(order.symbol) == 0) Position(order.symbol, securityReference);
    // Looked up before the order type is considered, so an order of type 5, checked at its own
    // price, goes through the lookup too.
    const double last = getPriceHelper(order.symbol, lastPrices);
    return order.orderType == 5 ? order.price : last;
}

// Only the exceptions of checkPriceOf matter here; its price is dropped. A direction outside 1 to
// 4 passes unchecked.
template <class Position>
void ContractAccountEngine<Position>::checkOrderPlaceable(const GeneralOrderInfo& order) const {
    if (order.direction >= 1 && order.direction <= 4) checkPriceOf(order);
}

// Does nothing unless algoOrderType is 9. The side is chosen by the direction the order carries on
// entry.
template <class Position>
void ContractAccountEngine<Position>::resolveAutoOrder(GeneralOrderInfo& order) {
    if (order.algoOrderType != 9) return;
    handleAutoAlgoOrder(order, sideOf(order.symbol, order.direction).closableQty());
}

// An empty text means the close may go ahead. With 5 closable lots an order for 5 passes and one
// for 6 is refused.
template <class Position>
std::string ContractAccountEngine<Position>::closeRefusal(const GeneralOrderInfo& order, const Position& position) {
    const long long closable = position.closableQty();
    if (order.orderQty <= closable) return std::string();
    return "Insufficient position to close. (Order quantity: " + std::to_string(order.orderQty) +
           ", closable position: " + std::to_string(closable) + ")";
}

// Makes no check itself, so closeRefusal must have passed first. The order's field is set while
// the position's is added to: closes of 3 and 4 lots leave 7 on the position. Reserving the same
// order twice would count it twice there.
template <class Position>
void ContractAccountEngine<Position>::reserveClose(GeneralOrderInfo& order, Position& position) {
    (order.direction == 3 ? order.unfinishedLongCloseQty : order.unfinishedShortCloseQty) = order.orderQty;
    position.unfinishedCloseQty += order.orderQty;
}

// Gives back what fills have not used: an order for 10 with 4 filled returns 6. A second call
// subtracts 0.
template <class Position>
void ContractAccountEngine<Position>::releaseClose(GeneralOrderInfo& order) {
    if (order.direction != 3 && order.direction != 4) return;
    // A reference, so that setting it to 0 below clears the order's own field.
    long long& reserved = order.direction == 3 ? order.unfinishedLongCloseQty : order.unfinishedShortCloseQty;
    sideOf(order.symbol, order.direction).unfinishedCloseQty -= reserved;
    reserved = 0;
}

// Lowers both counters by the filled lots only, so a partial fill keeps the rest reserved. The
// quantity is not capped: beyond what is still reserved, the counters would go negative.
template <class Position>
double ContractAccountEngine<Position>::applyCloseFill(GeneralOrderInfo& order, double price, long long qty,
                                                       bool isOption) {
    const bool longSide = order.direction == 3;
    Position& position = sideOf(order.symbol, order.direction);
    (longSide ? order.unfinishedLongCloseQty : order.unfinishedShortCloseQty) -= qty;
    position.unfinishedCloseQty -= qty;
    return position.closePosition(price, qty, longSide, isOption);
}

// A refusal comes back as text, empty when the order is admitted; an unknown direction throws
// instead.
template <class Position>
std::string ContractAccountEngine<Position>::admitOrder(GeneralOrderInfo& order, bool isAlgo) {
    // The futures simulator would take an order without a time and fill it with none.
    std::string untimed = untimedOrderText(order.timestamp);
    if (!untimed.empty()) return untimed;
    const double price = checkPriceOf(order);
    std::string outOfRange = priceRangeRefusal(price);
    if (!outOfRange.empty()) return outOfRange;
    resolveAutoOrder(order);
    // Read only after resolveAutoOrder, which receives the order by mutable reference.
    const int direction = order.direction;
    if (direction == 1 || direction == 2) return admitOpen(order, sideOf(order.symbol, direction), price, isAlgo);
    if (direction != 3 && direction != 4) {
        throw RuntimeException(PREFIX + "Invalid order direction " + std::to_string(direction));
    }
    // Refused before anything is reserved, so there is nothing to undo.
    if (isAlgo) return "Algorithm orders are not supported for direction " + std::to_string(direction) + ".";
    Position& position = sideOf(order.symbol, direction);
    std::string reason = closeRefusal(order, position);
    // Reserved only when there is no refusal, so a refused close leaves both counters as they
    // were.
    if (reason.empty()) reserveClose(order, position);
    return reason;
}

// The position follows the parent, long for direction 1 and short otherwise, but the child's own
// direction picks the field reserveClose sets. The child must therefore be 3 under a parent of 1
// and 4 under a parent of 2, or a later release would reach the other side.
template <class Position>
std::string ContractAccountEngine<Position>::admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) {
    Position& position = parent.direction == 1 ? getLongPosition(child.symbol) : getShortPosition(child.symbol);
    std::string reason = closeRefusal(child, position);
    if (reason.empty()) reserveClose(child, position);
    return reason;
}

// Searches the map directly, so a symbol without a position gives 0 and no entry is added.
template <class Position>
long long ContractAccountEngine<Position>::heldToClose(const GeneralOrderInfo& mother) {
    const PositionMap& sides = mother.direction == 1 ? longPositions : shortPositions;
    auto found = sides.find(mother.symbol);
    return found == sides.end() ? 0 : found->second->closableQty();
}

// The largest of four running counts, not their total: 5, 20, 12 and 8 give 20.
template <class Position>
long long ContractAccountEngine<Position>::largestQuantitySum(const GeneralOrderInfo& order) const {
    const PositionMap& sides = order.direction == 1 || order.direction == 3 ? longPositions : shortPositions;
    auto found = sides.find(order.symbol);
    if (found == sides.end()) return 0;
    const Position& p = *found->second;
    return std::max({p.positionQty, p.todayOpenQty, p.openQty, p.todayCloseQty});
}

template <class Position>
void ContractAccountEngine<Position>::releaseCloseReservations() {
    for (auto& entry : longPositions) entry.second->unfinishedCloseQty = 0;
    for (auto& entry : shortPositions) entry.second->unfinishedCloseQty = 0;
}

// The member templates are defined in this source file, so other sources can link to them only
// through these explicit instantiations. A member added above needs its line here, with the same
// signature.
#define CONTRACT_ORDER_MEMBERS(P)                                                                              \
    template P& ContractAccountEngine<P>::sideOf(const std::string&, int);                                     \
    template P& ContractAccountEngine<P>::filledSideOf(const std::string&, int);                               \
    template double ContractAccountEngine<P>::checkPriceOf(const GeneralOrderInfo&) const;                      \
    template void ContractAccountEngine<P>::checkOrderPlaceable(const GeneralOrderInfo&) const;                 \
    template void ContractAccountEngine<P>::resolveAutoOrder(GeneralOrderInfo&);                                \
    template std::string ContractAccountEngine<P>::closeRefusal(const GeneralOrderInfo&, const P&);             \
    template void ContractAccountEngine<P>::reserveClose(GeneralOrderInfo&, P&);                                \
    template void ContractAccountEngine<P>::releaseClose(GeneralOrderInfo&);                                    \
    template double ContractAccountEngine<P>::applyCloseFill(GeneralOrderInfo&, double, long long, bool);       \
    template std::string ContractAccountEngine<P>::admitOrder(GeneralOrderInfo&, bool);                         \
    template std::string ContractAccountEngine<P>::admitSubOrder(GeneralOrderInfo&, const GeneralOrderInfo&);   \
    template long long ContractAccountEngine<P>::heldToClose(const GeneralOrderInfo&);                          \
    template long long ContractAccountEngine<P>::largestQuantitySum(const GeneralOrderInfo&) const;             \
    template void ContractAccountEngine<P>::releaseCloseReservations();

CONTRACT_ORDER_MEMBERS(FuturePosition)
CONTRACT_ORDER_MEMBERS(OptionPosition)

}  // namespace BacktestPlugin
}  // namespace hcx
