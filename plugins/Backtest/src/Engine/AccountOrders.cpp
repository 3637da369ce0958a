// The account engine's order flow and fills: orders checked and reserved by the asset policy, then
// inserted into the simulator; the simulator's reports queued while an order is inserted, else
// handled at once, each one releasing its order or applying its fill.
#include <algorithm>
#include <string>
#include <typeinfo>
#include <vector>

#include "Callers/UserPolicy.h"
#include "backtest/engine/AccountEngine.h"
#include "Engine/CashTexts.h"
#include "backtest/BacktestLog.h"
#include "backtest/MessagePrefix.h"
#include "Position/QuantitySums.h"
#include "backtest/PositionResult.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "backtest/UserOrderCheck.h"
#include "hcx/Calendar.h"
#include "hcx/Scalar.h"
#include "hcx/TemporalText.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const char* const MATCHING_CLOSED_TEXT =
    "The day's matching has ended: an order sent from afterTrading, finalize or the onOrder of the day's end is refused.";

// The refusal of an order sent after triggerDailySettlement settled `date` and before the next
// day's quotations.
std::string closedByTriggerText(int date) {
    return "The day's matching has ended: the trading day " + text::formatDate(date) +
           " was settled by triggerDailySettlement, and an order sent before the next day's quotations is refused.";
}

// A stock symbol names its exchange ("600000.XSHG"): without it, or with an exchange no quotation
// can carry ("600000.SH"), no quotation ever reaches the order, which would hold its cash all day
// for nothing.
std::string venuelessSymbolText(const AssetProfile& profile, const GeneralOrderInfo& order) {
    if (!profile.venueSymbols) return std::string();
    const char* refusal = stockVenueRefusal(order.symbol);
    return refusal == nullptr ? std::string() : std::string(refusal);
}

// The reason the order's symbol is refused before anything else is read: a NUL in it, no exchange
// named, a symbol another account holds, else a contract whose trading has ended.
std::string symbolRefusalText(const AssetProfile& profile, const AccountEngine& engine,
                              const GeneralOrderInfo& order) {
    std::string reason = symbolNulText(order.symbol);
    if (reason.empty()) reason = venuelessSymbolText(profile, order);
    if (reason.empty() && engine.foreignSymbolText) reason = engine.foreignSymbolText(order.symbol);
    if (reason.empty()) reason = engine.tradingEndedText(order.symbol);
    return reason;
}

// While the rows before a stop are applied and told, the callbacks do not raise the stop again,
// which would cut the pass short: the submission raises it itself.
struct RowsBeforeStopScope {
    BacktestEngine& engine;
    explicit RowsBeforeStopScope(BacktestEngine& e) : engine(e) { engine.setApplyingRowsBeforeStop(true); }
    ~RowsBeforeStopScope() { engine.setApplyingRowsBeforeStop(false); }
};

}  // namespace

void AccountEngine::rejectUserOrder(Heap* heap, GeneralOrderInfo& order, const std::string& reason) {
    // The order keeps its own time as sendTime; the refusal happens at the engine's time, which an
    // order stamped ahead of the quotes (or years off) has not reached.
    order.updateTime = refusalTime(order.timestamp);
    endOwnOrder(heap, order, -1, reason);
}

ConstantSP AccountEngine::submitUserOrder(Heap* heap, const std::string& label, const ConstantSP& message,
                                          int algoOrderType, const std::string&) {
    if (algoOrderType != 0 && takesPlainOrdersOnly())
        throw RuntimeException(algoOrderTypeText(algoOrderType, engineKindName(config), takenAlgoOrderTypes()));
    updateCallbackHeap(heap);
    // After a stop decided inside a callback, every order raises it: the run is over.
    raiseOwedStop();
    const bool isAlgo = checkAlgoOrder(algoOrderType);
    checkBeforeOrders();
    std::vector<GeneralOrderInfo> given;
    const long long firstId = nextOrderId;
    extractUserOrderInfo(message, label, algoOrderType, given);
    if (!summary.matchingClosed) {
        try {
            checkOrdersPlaceable(given);
        } catch (...) {
            // Nothing was placed: the submission takes no id.
            nextOrderId = firstId;
            throw;
        }
    }
    // Every order keeps its id, rejected ones too.
    VectorSP ids = Util::createVector(DT_LONG, 0, static_cast<INDEX>(given.size()));
    for (const GeneralOrderInfo& order : given) ids->append(ConstantSP(new Long(order.orderId)));
    std::vector<GeneralOrderInfo> orders = quotesAsLegs(given);
    const long long numberedUpTo = nextOrderId;
    if (summary.matchingClosed) {
        // Nothing is left to match it: refused at once, holding no cash and no position. Its row is
        // stamped with the last quote's time, the time the callback saw, not the order's own field:
        // no quote reached that, and it may lie years from the run.
        const std::string reason =
            summary.closedByTrigger ? closedByTriggerText(currentTradeDate) : std::string(MATCHING_CLOSED_TEXT);
        for (GeneralOrderInfo& order : orders) {
            order.timestamp = order.updateTime = lastQuotationTime != 0 ? lastQuotationTime : NULL_LONG;
            rejectUserOrder(heap, order, reason);
        }
        return ids;
    }
    // The order being worked on, and the trade-detail rows there were when it began.
    long long working = 0;
    INDEX rowsBefore = 0;
    auto begin = [&](const GeneralOrderInfo& order) {
        working = order.orderId;
        rowsBefore = tradeDetails.isNull() ? 0 : tradeDetails->size();
    };
    if (isMatchingMode3) {
        // One at a time: each fill moves the sums the next order's quantity check reads.
        std::vector<GeneralOrderInfo> single(1);
        try {
            for (GeneralOrderInfo& order : orders) {
                begin(order);
                std::string reason = symbolRefusalText(profile, *this, order);
                if (reason.empty()) reason = directFillRefusal(order);
                if (reason.empty()) {
                    // No order waits here: one stamped ahead of the engine would fill before its time.
                    checkDirectFillOrder(order);
                    reason = shownTradeTime != 0
                                 ? directFillAheadText(order.timestamp, shownTradeTime, settledTradeTime,
                                                       settledDayEnd(order), firstShownTradeTime)
                                 : directFillOutsideRunText(order.timestamp, config.startDate, config.endDate);
                }
                if (!reason.empty()) {
                    rejectUserOrder(heap, order, reason);
                    continue;
                }
                if (shownTradeTime == 0 && holdsDirectFillsUntilQuoted()) {
                    // No quote has come: the quotes of its day have not reached its time yet. Kept
                    // in time order (sent order among equal times), the order they are handled in.
                    const auto at = std::upper_bound(heldDirectFills.begin(), heldDirectFills.end(), order.timestamp,
                                                     [](long long time, const GeneralOrderInfo& held) {
                                                         return time < held.timestamp;
                                                     });
                    heldDirectFills.insert(at, std::move(order));
                    continue;
                }
                single[0] = std::move(order);
                fillAtOnce(heap, single, isAlgo);
            }
        } catch (...) {
            giveBackRaisedIds(working, rowsBefore, numberedUpTo);
            throw;
        }
        return ids;
    }
    try {
        for (GeneralOrderInfo& order : orders) {
            begin(order);
            std::string reason = symbolRefusalText(profile, *this, order);
            if (!reason.empty()) {
                rejectUserOrder(heap, order, reason);
                continue;
            }
            if (handleOrderItself(heap, order)) continue;
            reason = quantityRoomText(order);
            if (reason.empty()) reason = admitOrder(order, isAlgo);
            if (!reason.empty()) {
                rejectUserOrder(heap, order, reason);
                continue;
            }
            insertCountedOrder(heap, order, isAlgo);
        }
    } catch (...) {
        // The orders inserted before the failure stay submitted: the fills they were given are
        // applied before the error leaves, not left queued until the day's orders are forgotten.
        applyQueuedFillsAfterFailure(heap);
        giveBackRaisedIds(working, rowsBefore, numberedUpTo);
        throw;
    }
    handleTradeRecordData(heap);
    return ids;
}

void AccountEngine::quotesReachedTime(Heap* heap) {
    if (shownTradeTime == 0) return;
    const long long today = calendar::floorDiv(shownTradeTime, calendar::MILLIS_PER_DAY);
    std::vector<GeneralOrderInfo> single(1);
    // Taken off one at a time, in time order: the strategy told of one still sees (and may cancel)
    // the ones after it as open.
    while (!heldDirectFills.empty()) {
        const bool dayEnded = calendar::floorDiv(heldDirectFills.front().timestamp, calendar::MILLIS_PER_DAY) < today;
        if (!dayEnded && heldDirectFills.front().timestamp > shownTradeTime) return;
        GeneralOrderInfo order = std::move(heldDirectFills.front());
        heldDirectFills.erase(heldDirectFills.begin());
        if (dayEnded) {
            // Its day ended without a quote at its time: no later quote is of its day.
            endHeldOrder(heap, order, directFillUnreachedText(order.timestamp, 0));
            continue;
        }
        // Handled at its own time, filled or refused: the rows keep to the held orders' times.
        struct ReachedScope {
            long long& time;
            ~ReachedScope() { time = 0; }
        } reached{reachedHeldTime};
        reachedHeldTime = order.timestamp;
        if (cancelWaits(order)) {
            endHeldOrder(heap, order, std::string());
            continue;
        }
        single[0] = std::move(order);
        fillAtOnce(heap, single, false);
    }
}

void AccountEngine::endHeldDirectFills(Heap* heap) {
    const long long last = shownTradeTime != 0 && calendar::floorDiv(shownTradeTime, calendar::MILLIS_PER_DAY) ==
                                                      config.startDate
                               ? shownTradeTime
                               : 0;
    while (!heldDirectFills.empty()) {
        GeneralOrderInfo order = std::move(heldDirectFills.front());
        heldDirectFills.erase(heldDirectFills.begin());
        endHeldOrder(heap, order, directFillUnreachedText(order.timestamp, last));
    }
}

void AccountEngine::endHeldOrder(Heap* heap, GeneralOrderInfo& order, const std::string& unreached) {
    if (!cancelWaits(order)) {
        rejectUserOrder(heap, order, unreached);
        return;
    }
    // The cancellation made before any quote, stamped where the order ends, as a refusal would be.
    order.updateTime = refusalTime(order.timestamp);
    endOwnOrder(heap, order, 2, std::string());
}

void AccountEngine::checkOrdersPlaceable(const std::vector<GeneralOrderInfo>& orders) const {
    // An order refused with a reason, not raised, while placing is left to be refused then. A
    // quote is placed as its two legs: each is checked as an order of its own.
    auto placeable = [&](const GeneralOrderInfo& order) {
        if (!untimedOrderText(order.timestamp).empty() || !symbolRefusalText(profile, *this, order).empty()) return;
        if (isMatchingMode3 && (!directFillRefusal(order).empty() ||
                                !directFillAheadText(order.timestamp, shownTradeTime, settledTradeTime,
                                                     settledDayEnd(order), firstShownTradeTime)
                                     .empty())) {
            return;
        }
        checkOrderPlaceable(order);
    };
    for (size_t row = 0; row < orders.size(); ++row) {
        const GeneralOrderInfo& order = orders[row];
        try {
            if (order.algoOrderType != 8) {
                placeable(order);
                continue;
            }
            auto legPlaceable = [&](int direction, double price, long long qty) {
                GeneralOrderInfo leg = order;
                leg.algoOrderType = 0;
                leg.direction = direction;
                leg.price = price;
                leg.orderQty = qty;
                placeable(leg);
            };
            legPlaceable(order.bidOffsetFlag, order.bidPrice, order.bidQty);
            legPlaceable(order.askOffsetFlag, order.askPrice, order.askQty);
        } catch (const RuntimeException& refusal) {
            if (orders.size() < 2 || typeid(refusal) != typeid(RuntimeException)) throw;
            throw RuntimeException(
                orderRowRefusalText(refusal.getMessage(), static_cast<long long>(row), order.symbol));
        }
    }
}

void AccountEngine::applyQueuedFillsAfterFailure(Heap* heap) {
    // A stop the submission met is its own error: every row queued before it is applied and told.
    RowsBeforeStopScope scope(*this);
    try {
        handleTradeRecordData(heap);
    } catch (const std::exception& e) {
        if (owesStop()) {
            // The rows up to that callback are applied; the run stops with the submission's error.
            backtestLog<severity_type::info>(
                "[PLUGIN::BACKTEST] The submission met a stop; a callback told of its earlier orders raised: ",
                e.what());
            return;
        }
        backtestLog<severity_type::error>("[PLUGIN::BACKTEST] Fail to apply the fills of a failed submission: ",
                                          e.what());
    }
}

void AccountEngine::endOrderAtStop(Heap* heap, GeneralOrderInfo& order, const std::string& stop) {
    // The rows the submission's earlier orders were given come first: they were reported before
    // this order met the stop.
    applyQueuedFillsAfterFailure(heap);
    std::string reason = stop;
    if (reason.compare(0, PREFIX.size(), PREFIX) == 0) reason.erase(0, PREFIX.size());
    RowsBeforeStopScope scope(*this);
    try {
        rejectUserOrder(heap, order, reason);
    } catch (const std::exception& e) {
        // The submission raises the stop itself, whatever onOrder raised on hearing of it.
        backtestLog<severity_type::info>(
            "[PLUGIN::BACKTEST] The submission met a stop; the callback told of the order that met it raised: ",
            e.what());
    }
}

void AccountEngine::giveBackRaisedIds(long long raised, INDEX rowsBefore, long long numberedUpTo) {
    // The order that met a stop keeps its id: it ends with the stop. A quote's legs are numbered
    // apart from the quote they stand for (ids taken since: none is given back). A bond order
    // raised for its direction gives its id back as any other order does.
    if (raised == 0 || owesStop() || nextOrderId != numberedUpTo) return;
    if (highestToldOrderId() >= raised || tradeDetails.isNull()) return;
    for (long long id = raised; id < numberedUpTo; ++id) {
        if (openOrders.count(id) != 0 || cancelledOrders.count(id) != 0) return;
    }
    const ConstantSP recorded = tradeDetails->getColumn(0);
    for (INDEX row = rowsBefore; row < tradeDetails->size(); ++row) {
        if (recorded->getLong(row) >= raised) return;
    }
    nextOrderId = raised;
}

std::vector<GeneralOrderInfo> AccountEngine::quotesAsLegs(std::vector<GeneralOrderInfo>& orders) {
    std::vector<GeneralOrderInfo> routed;
    routed.reserve(orders.size());
    for (GeneralOrderInfo& order : orders) {
        if (order.algoOrderType != 8) {
            routed.push_back(order);
            continue;
        }
        for (GeneralOrderInfo& leg : handleBilateralQuoteHelper(order)) routed.push_back(leg);
    }
    return routed;
}

std::string AccountEngine::quantityRoomText(const GeneralOrderInfo& order) const {
    auto counted = inFlightQty_.find(order.symbol);
    const long long inFlight = counted == inFlightQty_.end() ? 0 : counted->second;
    const long long due = saturatedQuantitySum(largestQuantitySum(order), inFlight);
    return quantitySumFits(due, order.orderQty) ? std::string() : quantityOverflowText();
}

std::string AccountEngine::directFillRefusal(const GeneralOrderInfo& order) const {
    // No simulator sees these orders: an order without a time would fill with a null time.
    std::string reason = untimedOrderText(order.timestamp);
    if (reason.empty()) reason = quantityRoomText(order);
    if (reason.empty()) reason = limitPriceText(order);
    return reason;
}

std::string AccountEngine::limitPriceText(const GeneralOrderInfo& order) const {
    if (order.orderType != 5 || order.direction < 1 || order.direction > 4) return std::string();
    return nonPositivePriceText(order.price);
}

void AccountEngine::insertCountedOrder(Heap* heap, GeneralOrderInfo& order, bool isAlgo) {
    // Counted before the insertion: the simulator may fill the order while it is inserted.
    long long& inFlight = inFlightQty_[order.symbol];
    inFlight = saturatedQuantitySum(inFlight, order.orderQty);
    order.inFlightQty = order.orderQty;
    try {
        insertOrderToMatch(heap, order, order.direction, isAlgo);
    } catch (...) {
        // The simulator did not take the order: what it reserved comes back.
        settleInFlight(order, order.inFlightQty);
        releaseOrder(order, order.direction);
        throw;
    }
}

void AccountEngine::settleInFlight(GeneralOrderInfo& order, long long qty) {
    const long long settled = std::min(std::max(qty, 0LL), order.inFlightQty);
    if (settled == 0) return;
    order.inFlightQty -= settled;
    auto counted = inFlightQty_.find(order.symbol);
    if (counted == inFlightQty_.end()) return;
    counted->second -= settled;
    if (counted->second <= 0) inFlightQty_.erase(counted);
}

void AccountEngine::clearUserOrderInfo() {
    BacktestEngine::clearUserOrderInfo();
    inFlightQty_.clear();
}

void AccountEngine::submitAlgoSubOrder(Heap* heap, AlgorithmOrder& algo, GeneralOrderInfo& parent, long long time) {
    if (algo.qty <= 0) return;
    GeneralOrderInfo child = submitAlgoSubOrderHelper(algo, parent, time);
    if (isMatchingMode3) {
        const std::string reason = directFillRefusal(child);
        if (!reason.empty()) {
            rejectUserOrder(heap, child, reason);
            return;
        }
        std::vector<GeneralOrderInfo> children{child};
        fillAtOnce(heap, children, false);
        return;
    }
    std::string reason = quantityRoomText(child);
    if (reason.empty()) reason = admitSubOrder(child, parent);
    if (reason.empty()) {
        insertCountedOrder(heap, child, false);
    } else {
        rejectUserOrder(heap, child, reason);
    }
    handleTradeRecordData(heap);
}

void AccountEngine::onTrade(std::vector<ConstantSP>& row) {
    // A row reported while an order is inserted waits for the insertion to record the order.
    if (queueTradeRow(row)) handleTradeRecordData(callbackHeap);
}

void AccountEngine::handleTradeRecordData(Heap* heap) {
    bool reported = false;
    handleTradeRecords(heap, [this, heap, &reported](const TradeRecordData& row, int direction,
                                                     GeneralOrderInfo& order) {
        updateStatisticData(heap, row, direction, order);
        reported = true;
    });
    // Checked once the pass is through: raised half-way, a fill already in the position would miss
    // its trade-detail row and its onOrder, and the rows after it would be lost.
    if (!reported) return;
    try {
        checkAfterReport();
    } catch (const std::exception& stop) {
        endOpenOrdersAtStop(heap, stop.what());
        throw;
    }
}

void AccountEngine::endOpenOrdersAtStop(Heap* heap, const std::string& stop) {
    // The stop ends the run: a strategy that catches it is refused every later order with it.
    oweStop(stop);
    RowsBeforeStopScope scope(*this);
    try {
        reportOrdersOpenAtSettlement(heap);
    } catch (const std::exception& e) {
        backtestLog<severity_type::info>(
            "[PLUGIN::BACKTEST] The run met a stop; the callback told of an order it ends raised: ", e.what());
    }
    // Their -3 rows, and nothing left open.
    clearUserOrderInfo();
}

void AccountEngine::updateStatisticData(Heap*, const TradeRecordData& row, int direction, GeneralOrderInfo& order) {
    const int status = row.orderStatus;
    if (status == -2) return;
    if (status != 0 && status != 1) {
        // Cancelled or rejected: everything the order still reserves comes back.
        settleInFlight(order, order.inFlightQty);
        releaseOrder(order, direction);
        if (realTimeRowsOnRelease()) appendRealtimeFillOutputs(order.symbol);
        return;
    }
    settleInFlight(order, row.tradeQty);
    applyFill(row, direction, order);
    appendRealtimeFillOutputs(order.symbol);
}

void AccountEngine::appendRealtimePositionRow(const std::string& symbol) {
    const RealTimeOutputTables& outputs = realTimeOutputTables;
    if (outputs.position.isNull()) return;
    // Always a row, also for a strategy that takes dictionaries.
    PosResData row = positionRowOf(symbol);
    row.asDict = false;
    appendRealtimeTable(outputs.position,
                        asType<Table>(positionResult.getSingleRes(row, bondPositionRows())));
}

void AccountEngine::appendRealtimeFillOutputs(const std::string& symbol) {
    const RealTimeOutputTables& outputs = realTimeOutputTables;
    appendRealtimePositionRow(symbol);
    if (!outputs.totalPortfolios.isNull()) {
        refreshRealTimePortfolio();
        appendRealtimeCols(outputs.totalPortfolios, portfolios.realTimeColumns, false, std::string());
    }
}

void AccountEngine::handleAfterTrade(Heap* heap, bool force) {
    // A run stopped inside a callback has settled its day already.
    raiseOwedStop();
    const bool open = openDaySettlement(force);
    closeDayQuotations(heap);
    endHeldDirectFills(heap);
    exerciseBeforeDayEnd(heap);
    // The next day's first bar is not seen before the strategy's beforeTrading.
    dayBarTime = 0;
    if (prepareHandleAfterTrade(heap, !open)) return;
    settledTradeTime = std::max(settledTradeTime, shownTradeTime);
    accrueDayInterest();
    recordDayTurnover();
    releaseDayReservations();
    rejectUnquotedAtClose(heap);
    refuseArrivingAfterClose(heap);
    acknowledgeArrivedUnreported(heap);
    answerArrivedCancels(heap);
    reportOrdersOpenAtSettlement(heap);
    clearUserOrderInfo();
    closeExpiredPositionsAtDayEnd();
    resetDailyCounters();
    if (config.isMultiAssetSubEngine) return;
    callAfterTrading(heap);
    summary.dayOpen = false;
    ++summary.settledDays;
    recordDay();
    computeDailyPortfolios(portfolios.dailyColumns);
}

void AccountEngine::callAfterTrading(Heap* heap) {
    if (userPolicy) {
        userPolicy->afterTrade(heap);
        return;
    }
    if (config.jit) {
        callContextJit(heap, jitCallbacks.jitAfterTrading);
    } else {
        std::vector<ConstantSP> args{context};
        callCallback(heap, functions.afterTrading, args);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
