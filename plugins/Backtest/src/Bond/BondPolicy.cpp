// The bond engine's account policy: one-sided and two-sided orders checked against the cash and
// the closable quantity and reserved before they reach the simulator, the direct fills of matching
// mode 3, the fills and cancellations the simulator reports, the fee, and the positions set
// directly (initial positions, live-mode bookings).
#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <unordered_set>
#include <vector>

#include "Engine/CashTexts.h"
#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcxplugin/InfiniteCells.h"
#include "mes/RejectionTexts.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/UserOrderCheck.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr const char* CASH_TEXT = "Insufficient available cash. (Available cash: ";

// The reason a price on a side the order uses is no number (null, NaN or infinite) or beyond the
// simulator's range; empty otherwise.
std::string sidePriceText(double price) {
    const std::string reason = nonFiniteOrderText(price == NULL_DOUBLE ? std::nan("") : price, 0, 0);
    return reason.empty() ? priceRangeText(price, MAX_BOND_PRICE) : reason;
}

// The simulator's refusal of a priced order's price between two of its points (1e-5), for the
// orders no simulator sees (matching mode 3): one price gets one answer in every mode. A price above
// 0 nearer 0 than the first point (1e-300) is kept as 0 by the simulator, which refuses it as no price.
std::string offBondGridText(const std::string& symbol, int orderType, double price) {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    constexpr double scale = MatchingEnginePlugin::kBondPriceScale;
    if (MatchingEnginePlugin::isBondMarketType(orderType)) return std::string();
    if (Rules::belowFirstPoint(price, scale)) return MatchingEnginePlugin::RejectText::kOutsideLimits;
    if (Rules::onPriceGrid(price, scale)) return std::string();
    return Rules::offGridRefusal(symbol, price, Rules::scaleGridText(scale));
}

// updatePosition's price argument as a number: 0 (the last price) when none is given, any number
// type read by its value, an infinity the caller gave known by the binding's note (held as the null).
double positionUpdatePrice(const ConstantSP& given) {
    if (given.isNull()) return 0.0;
    const DATA_CATEGORY category = given->isScalar() ? given->getCategory() : NOTHING;
    if (category != FLOATING && category != INTEGRAL && category != DENARY) {
        throw IllegalArgumentException("updatePosition", PREFIX + "The 4th arg price must be a number scalar.");
    }
    if (hcxplugin::infiniteCellAmong(hcxplugin::takeInfiniteCells(), hcxplugin::UPDATE_POSITION_PRICE_ARGUMENT, {0}) !=
        nullptr) {
        return std::numeric_limits<double>::infinity();
    }
    return given->isNull() ? NULL_DOUBLE : given->getDouble();
}

// updatePosition's price, refused as submitOrder's is on this engine: an infinity (which the
// binding reports as one), no number, below 0, beyond the range, or between two points of the grid.
// 0 stays: it books at the last price.
void checkPositionUpdatePrice(const std::string& symbol, double price) {
    if (std::isinf(price)) throw RuntimeException(PREFIX + "Order price can't be infinite.");
    checkPriceNotBelowZero(price);
    if (const std::string range = priceRangeText(price, MAX_BOND_PRICE); !range.empty()) {
        throw RuntimeException(PREFIX + range);
    }
    if (const std::string grid = offBondGridText(symbol, 1, price); !grid.empty()) {
        throw RuntimeException(PREFIX + grid);
    }
}

}  // namespace

std::string BondBacktestEngine::otherSideText(const GeneralOrderInfo& order) {
    // A NaN is not zero either.
    if (order.direction == 1 && (!(order.askPrice == 0) || order.askQty != 0)) {
        return "AskPrice and askQty must be zero when order direction is 1.";
    }
    if (order.direction == 2 && (!(order.bidPrice == 0) || order.bidQty != 0)) {
        return "BidPrice and bidQty must be zero when order direction is 2.";
    }
    return std::string();
}

std::string BondBacktestEngine::closableText(const char* prefix, long long qty, const BondPosition& position) {
    const long long closable = position.positionQty - position.unfinishedSellQty;
    if (qty <= closable) return std::string();
    return std::string(prefix) + std::to_string(qty) + ", closable position: " + std::to_string(closable) + ")";
}

void BondBacktestEngine::checkOrderPlaceable(const GeneralOrderInfo& order) const {
    // Raised before the order reaches the book or the trade details: a fill of a bond without
    // reference data could not be booked, and its matched part would be lost.
    requireReference(order.symbol);
}

std::string BondBacktestEngine::admitOrder(GeneralOrderInfo& order, bool) {
    const int direction = order.direction;
    if (direction < 1 || direction > 3) {
        throw RuntimeException(PREFIX + "Invalid UserOrder direction " + std::to_string(direction));
    }
    // The bond simulator would take an order without a time and fill it with none.
    std::string reason = untimedOrderText(order.timestamp);
    if (!reason.empty()) return reason;
    reason = otherSideText(order);
    if (!reason.empty()) return reason;
    double cost = 0;
    if (direction != 2) {
        reason = sidePriceText(order.bidPrice);
        if (!reason.empty()) return reason;
        const double price = buyReservationPrice(order);
        const double value = price * static_cast<double>(order.bidQty);
        cost = (1 + config.commission) * value;
        reason = nonFiniteOrderText(price, value, cost);
        if (!reason.empty()) return reason;
        if (cost > accountInfo->cash) return insufficientCashText(CASH_TEXT, accountInfo->cash);
    }
    if (direction != 1) {
        reason = sidePriceText(order.askPrice);
        if (!reason.empty()) return reason;
        BondPosition& position = positionOf(order.symbol);
        reason = closableText("Insufficient position to close. (Order quantity: ", order.askQty, position);
        if (!reason.empty()) return reason;
        order.unfinishedLongCloseQty = order.askQty;
        position.unfinishedSellQty += order.askQty;
    }
    order.frozenCash = cost;
    accountInfo->cash -= cost;
    return std::string();
}

void BondBacktestEngine::noteQuotedCeiling(BondLastestInfos& info, int channel, long long highestLevelPrice) {
    if (channel < 1 || channel > 3) return;
    info.quotedCeilings[static_cast<size_t>(channel)] = MatchingEnginePlugin::fromBondPrice(highestLevelPrice);
    info.quoted = true;
}

void BondBacktestEngine::noteQuotedCeiling(BondCFFEXTotalQuotation& total) {
    total.owner->quotedCeiling = MatchingEnginePlugin::fromBondPrice(total.highestLevelPrice);
    total.owner->quoted = true;
}

double BondBacktestEngine::buyReservationPrice(const GeneralOrderInfo& order) const {
    if (!MatchingEnginePlugin::isBondMarketType(order.orderType)) return order.bidPrice;
    // A market buy walks the offers and may rest at the last level it took (or at the best bid):
    // reserving at the mid would let it fill beyond the cash it holds. A ceiling is never below 0.
    double price = getPriceHelper(order.symbol, lastPrices);
    if (const BondCFFEXSymbolRecords* quoted = cffexHandler.findRecords(order.symbol);
        quoted != nullptr && quoted->quoted) {
        price = std::max(price, quoted->quotedCeiling);
    }
    auto it = latestInfos_.find(order.symbol);
    if (it != latestInfos_.end() && it->second.quoted) {
        for (double ceiling : it->second.quotedCeilings) price = std::max(price, ceiling);
    }
    return price;
}

std::string BondBacktestEngine::admitSubOrder(GeneralOrderInfo&, const GeneralOrderInfo&) {
    // Bond orders are never algorithm orders, so no order has a closing child.
    throw RuntimeException(PREFIX + "Algorithm order type only support 0 in bond backtest.");
}

std::string BondBacktestEngine::limitPriceText(const GeneralOrderInfo& order) const {
    const int direction = order.direction;
    if (order.orderType != 1 || (direction != 1 && direction != 2) || !otherSideText(order).empty()) {
        return std::string();
    }
    return nonPositivePriceText(direction == 1 ? order.bidPrice : order.askPrice);
}

void BondBacktestEngine::checkDirectFillOrder(const GeneralOrderInfo& order) const {
    const int direction = order.direction;
    if (direction != 1 && direction != 2) {
        throw RuntimeException(PREFIX + "Invalid order direction " + std::to_string(direction));
    }
}

void BondBacktestEngine::fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool) {
    submitTradeOrder(heap, orders);
}

void BondBacktestEngine::submitTradeOrder(Heap* heap, std::vector<GeneralOrderInfo>& orders) {
    for (GeneralOrderInfo& order : orders) {
        order.seqNum = nextSeqNum;
        checkDirectFillOrder(order);
        const int direction = order.direction;
        std::string reason = otherSideText(order);
        const bool bid = direction == 1;
        const double ownPrice = bid ? order.bidPrice : order.askPrice;
        const long long qty = bid ? order.bidQty : order.askQty;
        // Refused as the simulator refuses it in the other modes: an order of nothing is no fill.
        if (reason.empty() && qty < 1) reason = MatchingEnginePlugin::RejectText::kBadQty;
        // The types the simulator serves in the other modes; it refuses type 5 in the same words.
        if (reason.empty() && !MatchingEnginePlugin::isBondOrderType(order.orderType)) {
            reason = "appendMsg:: UserOrder wrong order Type " + std::to_string(order.orderType);
        }
        if (reason.empty()) reason = sidePriceText(ownPrice);
        if (reason.empty()) reason = offBondGridText(order.symbol, order.orderType, ownPrice);
        double price = 0;
        if (reason.empty()) {
            // A priced order (types 1, 7, 8) fills at its own price, never beyond its limit; a
            // market order at the last price.
            price = MatchingEnginePlugin::isBondMarketType(order.orderType) ? getPriceHelper(order.symbol, lastPrices)
                                                                           : ownPrice;
            const double value = static_cast<double>(qty) * price;
            reason = nonFiniteOrderText(price, value, value * (1 + config.commission));
        }
        const double value = static_cast<double>(qty) * price;
        if (reason.empty() && bid && accountInfo->cash < value * (1 + config.commission)) {
            reason = insufficientCashText(CASH_TEXT, accountInfo->cash);
        }
        BondPosition* position = nullptr;
        if (reason.empty()) {
            position = &positionOf(order.symbol);
            if (!bid) reason = closableText("Insufficient position to close. (Order quantity: ", qty, *position);
        }
        if (!reason.empty()) {
            rejectUserOrder(heap, order, reason);
            continue;
        }
        // Booked before the strategy hears of the order: an order it sends from onOrder is checked
        // against the cash and the bonds this one has already taken.
        if (bid) {
            accountInfo->cash -= value * (1 + config.commission);
            position->addBuyTrade(qty, price);
        } else {
            accountInfo->cash += (1 - config.commission - config.tax) * value;
            position->addSellTrade(qty, price);
        }
        callOnOrder(heap, order);
        triggerTradeOrderCallBack(heap, order, price, 0);
    }
}

double BondBacktestEngine::computeTotalFee(const GeneralOrderInfo& order) {
    return config.commission * order.bidTradeValue + (config.commission + config.tax) * order.askTradeValue;
}

void BondBacktestEngine::releaseOrder(GeneralOrderInfo& order, int) {
    accountInfo->cash += order.frozenCash;
    order.frozenCash = 0;
    if (order.unfinishedLongCloseQty != 0) {
        positionOf(order.symbol).unfinishedSellQty -= order.unfinishedLongCloseQty;
        order.unfinishedLongCloseQty = 0;
    }
}

void BondBacktestEngine::applyFill(const TradeRecordData& row, int, GeneralOrderInfo& order) {
    // The side of a fill is the row's: a two-sided order fills on both.
    const int side = row.direction;
    const long long qty = row.tradeQty;
    const double value = static_cast<double>(qty) * row.tradePrice;
    BondPosition& position = positionOf(order.symbol);
    if (side == 1) {
        const double cost = value * (1 + config.commission);
        if (order.status != 0) {
            accountInfo->cash += order.frozenCash - cost;
            order.frozenCash = 0;
        } else {
            order.frozenCash -= cost;
        }
        position.addBuyTrade(qty, row.tradePrice);
    } else if (side == 2) {
        position.unfinishedSellQty -= qty;
        order.unfinishedLongCloseQty -= qty;
        accountInfo->cash += (1 - config.commission - config.tax) * value;
        position.addSellTrade(qty, row.tradePrice);
        // A two-sided order completed by its ask fill gives back what its bid side still reserves.
        if (order.status == 1) {
            accountInfo->cash += order.frozenCash;
            order.frozenCash = 0;
        }
    } else {
        throw RuntimeException(PREFIX + "Unknown direction " + std::to_string(side));
    }
}

void BondBacktestEngine::setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice,
                                         bool payCash, bool setLastDay) {
    requireReference(symbol);
    double cost = 0;
    if (payCash) {
        // Checked before anything is set: a refused position changes nothing.
        cost = price * static_cast<double>(qty) * config.commission + static_cast<double>(qty) * lastPrice;
        if (!(cost < accountInfo->cash)) {
            throw RuntimeException(
                insufficientCashText("Insufficient available cash to setPosition. (Available cash: ", accountInfo->cash));
        }
    }
    positionOf(symbol).initBottomPosition(qty, price, setLastDay);
    if (payCash) {
        updateLastPrice(symbol, lastPrice, true);
        accountInfo->cash -= cost;
    } else {
        // Valued at the price it was taken at until its first quote, as the table's value counts
        // in the initial equity: a bond held and never quoted in the run still settles each day.
        if (lastPrices.count(symbol) == 0) updateLastPrice(symbol, price, false);
        initialPositionValue += static_cast<double>(qty) * price;
    }
}

ConstantSP BondBacktestEngine::updatePosition(Heap* heap, const std::string& symbol, long long qty,
                                              const ConstantSP& price) {
    // A run ended inside a callback books nothing: the call raises before it takes an id or cash.
    raiseOwedStop();
    // After the last day is settled nothing may change the account the results were taken from.
    if (inFinalize_) throw RuntimeException(PREFIX + "The engine was terminated due to receiving the END quotation.");
    return answerOnceInInitialize([&] { return bookPositionUpdate(heap, symbol, qty, price); });
}

ConstantSP BondBacktestEngine::bookPositionUpdate(Heap* heap, const std::string& symbol, long long qty,
                                                  const ConstantSP& given) {
    if (isBacktestMode) {
        throw RuntimeException(PREFIX + "updatePosition can only be called when isBacktestMode is false");
    }
    // Before an id is taken: a refused update books nothing.
    if (const std::string nul = symbolNulText(symbol); !nul.empty()) {
        throw RuntimeException(PREFIX + "updatePosition: " + nul);
    }
    requireReference(symbol);
    // A trade at a price below 0 would pay the buyer: refused with the order doors' texts.
    double price = positionUpdatePrice(given);
    checkPositionUpdatePrice(symbol, price);
    // Before the first quote the initial-positions table's row is still to be added: it counts too.
    // Looked up, not made: a refused update leaves no position row behind.
    const auto held = positions.find(symbol);
    const long long heldQty = held != positions.end() ? held->second->positionQty : 0;
    checkPositionUpdateBounds("updatePosition", symbol, qty, heldQty + initialTablePosition(symbol));
    // The table's rows are held from the start, as a position setPosition gave: an update trades
    // against them, so they are taken in now rather than at the first quote.
    initBottomPositionHelper(heap);
    if (price == 0) price = getPriceHelper(symbol, lastPrices);
    GeneralOrderInfo order;
    order.label = "__update_position";
    order.symbol = symbol;
    // Before any quote the engine's clock has no time to give the row.
    order.timestamp = order.updateTime = callbackClock() != 0 ? callbackClock() : NULL_LONG;
    order.matchOrderId = -1;
    order.orderId = nextOrderId++;
    order.status = 0;
    order.orderType = 0;
    order.account = profile.accountName;
    BondPosition& position = positionOf(symbol);
    std::string reason = sidePriceText(price);
    if (!reason.empty()) {
        order.direction = qty > 0 ? 1 : 2;
    } else if (qty <= 0) {
        const long long sold = -qty;
        order.direction = 2;
        order.askQty = sold;
        order.askPrice = price;
        reason = closableText("Fail to updatePosition for insufficient position to close. (Order quantity: ", sold,
                              position);
        if (reason.empty()) {
            accountInfo->cash += (1 - config.commission - config.tax) * (static_cast<double>(sold) * price);
            position.addSellTrade(sold, price);
        }
    } else {
        order.direction = 1;
        order.bidQty = qty;
        order.bidPrice = price;
        const double cost = static_cast<double>(qty) * price * (1 + config.commission);
        if (cost > accountInfo->cash) {
            reason = insufficientCashText("Fail to updatePosition for insufficient available cash. (Available cash: ",
                                          accountInfo->cash);
        } else {
            accountInfo->cash -= cost;
            position.addBuyTrade(qty, price);
        }
    }
    if (!reason.empty()) {
        rejectUserOrder(heap, order, reason);
    } else {
        if (indicatorInfo.beforeFirstQuotation) recordPositionUpdateBeforeQuotes(symbol, qty);
        // Valued at the price it was last traded at until its first quote, as a setPosition is: a
        // bond bought and never quoted still answers its queries and settles each day.
        if (latestInfos_.count(symbol) == 0 || lastPrices.count(symbol) == 0) updateLastPrice(symbol, price, false);
        triggerTradeOrderCallBack(heap, order, price, 0);
        appendRealtimePositionRow(symbol);
    }
    return new Long(order.orderId);
}

}  // namespace BacktestPlugin
}  // namespace hcx
