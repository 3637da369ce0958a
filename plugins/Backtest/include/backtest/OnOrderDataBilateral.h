// Bilateral quotes: the mother order of a quote holds the state of its bid and ask legs. Each leg
// event is merged into the mother, and the order and trade callbacks are shown the mother's state.
#pragma once

#include <unordered_map>

#include "backtest/BacktestTypes.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace BacktestPlugin {

using MotherOrderMap = std::unordered_map<long long, GeneralOrderInfo>;

// The submit type of a leg of a bilateral quote.
constexpr long long BILATERAL_SUBMIT_TYPE = 8;

// The quantity a cancellation reported, truncated to an integer; 0 for a value no 64-bit
// integer holds.
long long cancelledQuantity(const GeneralOrderInfo& order);

// Moves the leg's status and traded quantity (the cancelled quantity for a cancelled leg) into
// the mother's bid leg (directions 1 and 3) or ask leg, then derives the mother's status from
// both legs and copies the leg's sequence numbers.
void updateMotherOrder(GeneralOrderInfo& mother, const GeneralOrderInfo& leg);

// The leg's mother after merging the leg into it. RuntimeException "[PLUGIN::BACKTEST] Can't get
// mother order info, order id is <id>" when the map has no mother of that id.
const GeneralOrderInfo& mergeIntoMotherOrder(const GeneralOrderInfo& leg, MotherOrderMap& motherOrders);

// Stores the bilateral message of `mother` in `message`, a new scalar per key (earlier values
// are replaced, never written into, since a callback may keep them). The order message reports a
// cancelled leg's remaining volume as 0 (`cancelledLegRemainsZero`); the trade message always
// reports volume minus traded volume.
void writeBilateralMessage(Dictionary& message, const GeneralOrderInfo& mother, bool withSeqNum,
                           bool withTradeSeqNum, bool cancelledLegRemainsZero);

// The double a message shows for `value`: the DOUBLE null for NaN and infinities.
double finiteOrNull(double value);

}  // namespace BacktestPlugin
}  // namespace hcx
