/*
 * Keeps a bilateral mother order in step with its bid and ask legs and writes it out as a message
 * dictionary. A leg enters through mergeIntoMotherOrder, which finds the mother by id and lets
 * updateMotherOrder record the leg and derive a joint status. writeBilateralMessage reads only the
 * mother, so the merge has to run first for the message to show the new leg. Two numeric guards
 * used by the message builders live here as well.
 */
#include "backtest/OnOrderDataBilateral.h"

#include <cmath>
#include <string>

#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int STATUS_PARTLY_FILLED = 0;
constexpr int STATUS_FILLED = 1;
constexpr int STATUS_CANCELLED = 2;
constexpr int STATUS_REJECTED = -1;
constexpr int STATUS_CANCEL_REJECTED = -2;
constexpr int STATUS_ACCEPTED = 4;

// An open leg can still change, so the mother cannot take a final status while either leg is open.
bool isOpen(int status) { return status == STATUS_ACCEPTED || status == STATUS_PARTLY_FILLED; }

// With volume 1000 and a stored quantity of 400, the result is 600, or 0 if the leg is cancelled
// and the flag is set.
long long remainOf(long long volume, long long traded, int status, bool cancelledLegRemainsZero) {
    return cancelledLegRemainsZero && status == STATUS_CANCELLED ? 0 : volume - traded;
}

}  // namespace

// NaN and both infinities become the null double, so that scripts see a null.
double finiteOrNull(double value) { return std::isfinite(value) ? value : NULL_DOUBLE; }

long long cancelledQuantity(const GeneralOrderInfo& order) {
    constexpr double bound = 9.2233720368547758e18;  // 2^63
    const double q = order.cancelQty;
    // Converting an out-of-range double to an integer is undefined, hence the check before the
    // cast. NaN fails both comparisons and gives 0; a fraction is cut off, 299.7 to 299.
    return q > -bound && q < bound ? static_cast<long long>(q) : 0;
}

// Directions 1 and 3 update the bid side, any other the ask side.
void updateMotherOrder(GeneralOrderInfo& mother, const GeneralOrderInfo& leg) {
    const bool bidLeg = leg.direction == 1 || leg.direction == 3;
    // For a cancelled leg the trade quantity field of the mother holds the cancelled amount
    // instead.
    const long long traded = leg.status == STATUS_CANCELLED ? cancelledQuantity(leg) : leg.tradeQty;
    (bidLeg ? mother.bidStatus : mother.askStatus) = leg.status;
    (bidLeg ? mother.bidTradeQty : mother.askTradeQty) = traded;

    // Read after the leg's status is stored, so the rules below see both sides as they now stand.
    const int bid = mother.bidStatus;
    const int ask = mother.askStatus;
    // The order of the tests matters. A rejected cancel wins over everything; then two closed legs
    // give a final status. Bid filled with ask accepted gives partly filled; if the ask is then
    // cancelled, the mother becomes filled.
    if (bid == STATUS_CANCEL_REJECTED || ask == STATUS_CANCEL_REJECTED) {
        mother.status = STATUS_CANCEL_REJECTED;
    } else if (!isOpen(bid) && !isOpen(ask)) {
        if (bid == STATUS_CANCELLED && ask == STATUS_CANCELLED) mother.status = STATUS_CANCELLED;
        else if (bid == STATUS_FILLED || ask == STATUS_FILLED) mother.status = STATUS_FILLED;
        else mother.status = STATUS_REJECTED;
    } else if (leg.status == STATUS_PARTLY_FILLED || leg.status == STATUS_FILLED) {
        // Other updates with a leg still open, such as an acceptance or one leg's cancel, leave
        // the mother's status unchanged.
        mother.status = STATUS_PARTLY_FILLED;
    }
    mother.seqNum = leg.seqNum;
    mother.tradeSeqNum = leg.tradeSeqNum;
}

// Returns the map's own entry, not a copy, so the entry must stay in the map while the caller uses
// it.
const GeneralOrderInfo& mergeIntoMotherOrder(const GeneralOrderInfo& leg, MotherOrderMap& motherOrders) {
    auto found = motherOrders.find(leg.motherOrderId);
    if (found == motherOrders.end()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Can't get mother order info, order id is " +
                               std::to_string(leg.motherOrderId));
    }
    updateMotherOrder(found->second, leg);
    return found->second;
}

// Sets new scalar objects under each key, so it works on an empty dictionary and on one being
// refilled.
void writeBilateralMessage(Dictionary& message, const GeneralOrderInfo& mother, bool withSeqNum,
                           bool withTradeSeqNum, bool cancelledLegRemainsZero) {
    auto putLong = [&](const char* key, long long v) { message.set(key, ConstantSP(new Long(v))); };
    auto putInt = [&](const char* key, int v) { message.set(key, ConstantSP(new Int(v))); };
    auto putDouble = [&](const char* key, double v) { message.set(key, ConstantSP(new Double(finiteOrNull(v)))); };
    putLong("orderId", mother.orderId);
    putInt("algoOrderType", mother.algoOrderType);
    message.set("symbolSource", ConstantSP(new String(mother.symbolSource)));
    putInt("orderType", mother.orderType);
    putInt("bidOffsetFlag", mother.bidOffsetFlag);
    putDouble("bidPrice", mother.bidPrice);
    putLong("bidVolume", mother.bidQty);
    putInt("askOffsetFlag", mother.askOffsetFlag);
    putDouble("askPrice", mother.askPrice);
    putLong("askVolume", mother.askQty);
    putLong("bidOrderId", mother.bidChildOrderId);
    putLong("askOrderId", mother.askChildOrderId);
    putInt("bidOrderStatus", mother.bidStatus);
    putInt("askOrderStatus", mother.askStatus);
    putInt("orderStatus", mother.status);
    if (withSeqNum) putLong("seqNum", mother.seqNum);
    if (withTradeSeqNum) putLong("tradeSeqNum", mother.tradeSeqNum);
    putLong("bidVolumeRemain", remainOf(mother.bidQty, mother.bidTradeQty, mother.bidStatus, cancelledLegRemainsZero));
    putLong("bidTradeVolume", mother.bidTradeQty);
    putLong("askVolumeRemain", remainOf(mother.askQty, mother.askTradeQty, mother.askStatus, cancelledLegRemainsZero));
    putLong("askTradeVolume", mother.askTradeQty);
}

}  // namespace BacktestPlugin
}  // namespace hcx
