// The trade details: the table's configured columns, simulator rows rewritten into it, rows of
// fills and rejections made by the engine itself, the end-of-day rows of orders still open, and
// the open-order queries in table and dictionary form. Open orders are always listed by ascending
// order id (the order they were submitted in).
#include <algorithm>
#include <climits>
#include <cmath>
#include <string>
#include <vector>

#include "Position/QuantitySums.h"
#include "backtest/BacktestConstants.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Calendar.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// A row of the engine's own (not the simulator's): a fill (1) stamped at the order's time; a refusal
// (-1) or a cancellation (2) at its updateTime.
bool isFill(int status) { return status == 1; }

// The price and quantity a bond order's row shows: a one-sided order's own side (what a refused
// one carries on its other side is not its order), both sides of a two-sided one.
BondBilateralOrder bondOrderFigures(const GeneralOrderInfo& order) {
    if (order.direction == 1) return {order.bidPrice, order.bidQty, 1};
    if (order.direction == 2) return {order.askPrice, order.askQty, 2};
    return {order.bidPrice + order.askPrice, saturatedQuantitySum(order.bidQty, order.askQty), order.direction};
}

// Wraps one value in a one-element DT_LONG vector, the shape the other cells of a row have.
// updateTradeData puts it in place of a cell instead of writing into the one the row brought.
ConstantSP longCell(long long value) {
    VectorSP cell = Util::createVector(DT_LONG, 1);
    cell->setLong(0, value);
    return cell;
}

// Adds one cell at the end of a row, so calls must come in the order setTradeDetailTable added the
// trailing columns. For DT_INT, LLONG_MIN is mapped to INT_MIN by hand, because a plain narrowing
// cast keeps the low 32 bits and would turn it into 0.
void appendCell(std::vector<ConstantSP>& row, DATA_TYPE type, long long value) {
    VectorSP cell = Util::createVector(type, 1);
    if (type == DT_INT) {
        cell->setInt(0, value == LLONG_MIN ? INT_MIN : static_cast<int>(value));
    } else {
        cell->setLong(0, value);
    }
    row.emplace_back(cell);
}

// A child whose mother has type 8 shows 8, not its own type; handleBilateralQuoteHelper copies the
// mother's type into motherAlgoType for this.
int algoTypeShown(const GeneralOrderInfo& order) { return order.motherAlgoType == 8 ? 8 : order.algoOrderType; }

}  // namespace

// Builds the column list from the base columns plus those the configuration asks for, then creates
// the table and the row buffer. The order of the additions is a contract: writeOwnOrderRow steps
// through its cells in this order and updateTradeData appends its last cells in it, so a new
// column needs the same place in all three.
void BacktestEngine::setTradeDetailTable() {
    if (config.outputQueuePosition != 0 && config.enableAlgoOrder) {
        throw RuntimeException(PREFIX + "Not support outputQueuePosition and openAlgoOrder are both true yet.");
    }
    std::vector<std::string> names = tradeDetailBaseNames;
    std::vector<DATA_TYPE> types = tradeDetailBaseTypes;
    if (tradeDetailsShowAssetType()) {
        // The column goes in at index 1, right after the order id, and moves each later base
        // column one place on; writeOwnOrderRow makes the same step.
        names.insert(names.begin() + 1, "assetType");
        types.insert(types.begin() + 1, DT_STRING);
    }
    auto add = [&](const std::string& name, DATA_TYPE type) {
        names.push_back(name);
        types.push_back(type);
    };
    if (profile.twoSidedQuotes) {
        add("yield", DT_DOUBLE);
        if (config.bondType == XSHG) add("quoteParty", DT_STRING);
    }
    if (config.outputOrderInfo) add("orderInfo", DT_STRING);
    if (config.outputQueuePosition != 0) {
        // writeOwnOrderRow writes exactly five nulls for these columns, so the name and type lists
        // must hold five entries, or the cells after them land in the wrong columns.
        for (size_t i = 0; i < openOrderQueuePositionNames.size(); ++i) {
            add(openOrderQueuePositionNames[i], openOrderQueuePositionTypes[i]);
        }
    }
    seqNumColumn = -1;
    if (config.outputSeqNum) {
        // Taken before the column is added, so the size is the index it will get: with 12 columns
        // so far, seqNum is column 12. updateTradeData writes through this index.
        seqNumColumn = static_cast<int>(names.size());
        add("seqNum", DT_LONG);
    }
    if (config.outputTradeSeqNum) add("tradeSeqNum", DT_LONG);
    if (config.enableAlgoOrder) {
        add("algoOrderType", DT_INT);
        add("motherOrderId", DT_LONG);
        add("timeInForce", DT_INT);
        add("expireTime", DT_TIMESTAMP);
    }
    tradeDetailRow.clear();
    // One single-value cell per column, reused for every row writeOwnOrderRow writes.
    for (DATA_TYPE type : types) tradeDetailRow.emplace_back(Util::createVector(type, 1));
    tradeDetails = Util::createTable(names, types, 0, 1);
}

// Turns a simulator row into a trade details row in place and hands the numbers it drew back
// through seqNum and tradeSeqNum, for the fill message. updateUserOrderInfo must have run first,
// since order->status decides the trade number. A number whose column is switched off is left as
// the caller set it.
void BacktestEngine::updateTradeData(std::vector<ConstantSP>& row, GeneralOrderInfo* order, long long& seqNum,
                                     long long& tradeSeqNum, int rowDirection) {
    // Until here the cell held the simulator's own id, which getOrderID translates; after this the
    // row can no longer be looked up that way.
    row[0] = longCell(order->orderId);
    // The simulator saw the order when it arrived; the row keeps the time the order gave.
    row[3]->setLong(0, order->timestamp);
    // An order with direction 3 would show 3 on each row, so its rows show the side the simulator
    // reported instead.
    const bool twoSidedBond = profile.twoSidedQuotes && order->direction == 3;
    row[2]->setInt(0, twoSidedBond ? rowDirection : order->direction);
    row[10] = new String(order->label);
    // The row already has a cell for seqNum, which is overwritten, while the trade number and the
    // algo values below are appended. Those are at most five cells, the extra room queueTradeRow
    // reserves.
    if (config.outputSeqNum && seqNumColumn != -1) {
        seqNum = order->seqNum = nextSeqNum;
        row[static_cast<size_t>(seqNumColumn)]->setLong(0, nextSeqNum);
        ++nextSeqNum;
    }
    if (config.outputTradeSeqNum) {
        // Only statuses 0 and 1 use up a trade number, so a cancellation leaves no gap: fill,
        // cancellation, fill gives 1, null, 2.
        if (order->status == 0 || order->status == 1) {
            tradeSeqNum = order->tradeSeqNum = nextTradeSeqNum++;
        } else {
            tradeSeqNum = NULL_LONG;
        }
        appendCell(row, DT_LONG, tradeSeqNum);
    }
    if (config.enableAlgoOrder) {
        appendCell(row, DT_INT, algoTypeShown(*order));
        appendCell(row, DT_LONG, order->motherOrderId);
        appendCell(row, DT_INT, order->timeInForce);
        appendCell(row, DT_TIMESTAMP, order->expireTime);
    }
    appendTableCols(tradeDetails, row);
    appendRealtimeCols(realTimeOutputTables.tradeDetails, row, config.isMultiAssetSubEngine,
                       profile.accountName);
}

// Picks the time in order of preference: the held time if one is set, then the callback clock,
// then the order's own time. Zero means not set for the first two. The result may be NULL_LONG.
long long BacktestEngine::refusalTime(long long orderTime) const {
    if (reachedHeldTime != 0) return reachedHeldTime;
    if (callbackClock() != 0) return callbackClock();
    // Before any quote the order's own time stands, unless it lies outside the run's dates (a night
    // session of the first trade date may open up to a weekend before it): no quote is there.
    if (orderTime == NULL_LONG || config.startDate == 0 || config.endDate == 0) return orderTime;
    // Dates are day counts, turned into a half-open range of milliseconds. With startDate 10 and
    // endDate 12 it runs from the start of day 7 up to, but not including, the start of day 13; an
    // order stamped on day 6 gets NULL_LONG.
    const long long from = (static_cast<long long>(config.startDate) - 3) * calendar::MILLIS_PER_DAY;
    const long long until = (static_cast<long long>(config.endDate) + 1) * calendar::MILLIS_PER_DAY;
    return orderTime >= from && orderTime < until ? orderTime : NULL_LONG;
}

// For a refusal the caller must set order.updateTime beforehand, as rejectUnquotedAtClose does,
// because the row takes its time from there.
void BacktestEngine::fillPriceTradeOrRejectTradeDetail(GeneralOrderInfo& order, bool isReject, long long& seqNum,
                                                       long long& tradeSeqNum, double price, const std::string& info,
                                                       const BondBilateralOrder& side) {
    writeOwnOrderRow(order, isReject ? -1 : 1, seqNum, tradeSeqNum, price, info, side);
}

// Fills the shared row buffer cell by cell and appends it to the table and the realtime output.
// Each next() call moves one column on, so the calls and their conditions must mirror
// setTradeDetailTable. Every configured column has to be written, even if only with null, since
// the buffer still holds the previous row's values.
void BacktestEngine::writeOwnOrderRow(GeneralOrderInfo& order, int status, long long& seqNum, long long& tradeSeqNum,
                                      double price, const std::string& info, const BondBilateralOrder& side) {
    const bool isReject = status == -1;
    const bool bond = profile.twoSidedQuotes;
    std::vector<ConstantSP>& r = tradeDetailRow;
    int at = 0;
    auto next = [&]() -> Constant& { return *r[static_cast<size_t>(at++)]; };
    int direction = order.direction;
    double orderPrice = order.price;
    long long orderQty = order.orderQty;
    if (bond) {
        // A two-sided quote that is refused or cancelled shows the side the caller passed; all
        // other bond rows take their figures from the order itself.
        const BondBilateralOrder shown = !isFill(status) && order.direction == 3 ? side : bondOrderFigures(order);
        direction = shown.direction;
        orderPrice = shown.price;
        orderQty = shown.qty;
    }
    next().setLong(0, order.orderId);
    if (tradeDetailsShowAssetType()) next().setString(0, std::string());
    next().setString(0, order.symbol);
    next().setInt(0, direction);
    next().setLong(0, order.timestamp);
    next().setDouble(0, orderPrice);
    next().setLong(0, orderQty);
    // A refusal is written when the engine refuses it: its updateTime, set from the quote clock.
    next().setLong(0, isFill(status) ? order.timestamp : order.updateTime);
    // Changes the caller's order as well as the row. For a fill the status is left alone, and
    // triggerTradeOrderCallBack sets it after this call.
    if (!isFill(status)) order.status = status;
    next().setDouble(0, isFill(status) ? price : 0.0);
    // An acknowledgement has traded nothing yet.
    // A cancellation ends what the order has not traded.
    const long long endedQty = status == 2 && !bond ? orderQty - order.tradeQty : orderQty;
    next().setLong(0, isReject || status == 4 ? 0 : endedQty);
    next().setInt(0, status);
    next().setString(0, order.label);
    if (bond) {
        next().setNull(0);
        if (config.bondType == XSHG) next().setString(0, std::string());
    }
    if (config.outputOrderInfo) next().setString(0, info);
    if (config.outputQueuePosition != 0) {
        for (int i = 0; i < 5; ++i) next().setNull(0);
    }
    if (config.outputSeqNum) {
        seqNum = order.seqNum = nextSeqNum++;
        next().setLong(0, seqNum);
    }
    // The trade number is null for anything but a fill, and the cell is cleared explicitly because
    // it may still hold the last fill's number.
    if (!isFill(status)) {
        tradeSeqNum = NULL_LONG;
        if (config.outputTradeSeqNum) next().setNull(0);
    } else if (config.outputTradeSeqNum) {
        tradeSeqNum = order.tradeSeqNum = nextTradeSeqNum++;
        next().setLong(0, tradeSeqNum);
    }
    if (config.enableAlgoOrder) {
        next().setInt(0, algoTypeShown(order));
        next().setLong(0, order.motherOrderId);
        next().setInt(0, order.timeInForce);
        next().setLong(0, order.expireTime);
    }
    appendTableCols(tradeDetails, r);
    appendRealtimeCols(realTimeOutputTables.tradeDetails, r, config.isMultiAssetSubEngine,
                       profile.accountName);
}

// Shared by the table and dictionary queries. An empty symbol, label or id list means no filter on
// it. The pointers lead into openOrders and heldDirectFills, so they must be used before either
// container changes.
std::vector<const GeneralOrderInfo*> BacktestEngine::selectOpenOrders(const std::string& symbol,
                                                                      const std::vector<long long>& orderIds,
                                                                      const std::string& label) const {
    std::vector<const GeneralOrderInfo*> selected;
    auto consider = [&](const GeneralOrderInfo& order) {
        if (!label.empty() && order.label != label) return;
        if (!symbol.empty() && order.symbol != symbol) return;
        // Orders of type 8 are left out even when asked for by id.
        if (order.algoOrderType == 8) return;
        selected.push_back(&order);
    };
    if (orderIds.empty()) {
        for (const auto& entry : openOrders) consider(entry.second);
        for (const GeneralOrderInfo& order : heldDirectFills) {
            if (!cancelWaits(order)) consider(order);
        }
        // Held fills were added behind the open orders, so the two groups have to be merged by id.
        std::sort(selected.begin(), selected.end(),
                  [](const GeneralOrderInfo* a, const GeneralOrderInfo* b) { return a->orderId < b->orderId; });
    } else {
        // Requested ids keep the caller's order and are not sorted; a repeated id gives a repeated
        // entry, and an id found in neither container is skipped silently.
        for (long long id : orderIds) {
            auto it = openOrders.find(id);
            if (it != openOrders.end()) {
                consider(it->second);
                continue;
            }
            const auto held = findHeldDirectFill(id);
            if (held != heldDirectFills.end()) consider(*held);
        }
    }
    return selected;
}

// clearUserOrderInfo calls this first, before it restarts the sequence numbers and empties
// openOrders, because the rows need both as the day left them.
void BacktestEngine::recordDailyOpenOrders() {
    if (openOrders.empty()) return;
    const bool bond = profile.twoSidedQuotes;
    OpenOrderRecordData record(config, bond, bond && config.bondType == XSHG);
    std::vector<const GeneralOrderInfo*> orders;
    for (const auto& entry : openOrders) {
        // The ended test applies to non-bond orders only; a bond order still listed gets its row
        // either way.
        if (entry.second.algoOrderType == 8 || (!bond && entry.second.hasEnded())) continue;
        orders.push_back(&entry.second);
    }
    std::sort(orders.begin(), orders.end(),
              [](const GeneralOrderInfo* a, const GeneralOrderInfo* b) { return a->orderId < b->orderId; });
    for (const GeneralOrderInfo* o : orders) {
        auto row = [&](int direction, double price, long long qty, long long openQty) {
            record.fill(o->orderId, o->symbol, direction, o->timestamp, price, qty, openAtSettlementTime(*o), 0.0, openQty,
                        o->label, nextSeqNum);
            record.fillAlgorighm(algoTypeShown(*o), o->motherOrderId, o->timeInForce, o->expireTime);
            // Back to the first column, or the next row's values would carry on behind the last
            // one.
            record.stream.columnIndex = 0;
        };
        if (!bond) {
            // An order of 100 with 30 traded is listed with 70 open.
            row(o->direction, o->price, o->orderQty, o->orderQty - o->tradeQty);
        } else if (o->direction == 3) {
            // A two-sided quote gives two rows under one order id, bid first, each with its own
            // price and quantity.
            row(1, o->bidPrice, o->bidQty, 0);
            row(2, o->askPrice, o->askQty, 0);
        } else {
            const BondBilateralOrder shown = bondOrderFigures(*o);
            row(o->direction, shown.price, shown.qty, 0);
        }
    }
    std::vector<ConstantSP> columns(record.stream.columns.begin(), record.stream.columns.end());
    appendTableCols(tradeDetails, columns);
    appendRealtimeCols(realTimeOutputTables.tradeDetails, columns, config.isMultiAssetSubEngine,
                       profile.accountName);
}

TableSP BacktestEngine::getOpenOrdersTable(const std::string& symbol, const std::vector<long long>& orderIds,
                                           const std::string& label, int) {
    Schema schema;
    schema.setFields(openOrderFields, "");
    OTableStream stream(schema);
    for (const GeneralOrderInfo* o : selectOpenOrders(symbol, orderIds, label)) {
        // The values must be streamed in the order of openOrderFields, which sets the columns; the
        // eight go in by position, not by name.
        stream << o->orderId << o->timestamp << o->symbol << o->price << o->orderQty << o->orderQty - o->tradeQty
               << o->direction << o->label;
        stream.columnIndex = 0;
    }
    return stream.getTable();
}

// Gives the same orders as getOpenOrdersTable, one dictionary each. The capacity only sizes the
// vector up front and does not limit the result.
VectorSP BacktestEngine::getOpenOrdersDict(const std::string& symbol, const std::vector<long long>& orderIds,
                                           const std::string& label, int capacity) {
    VectorSP result = Util::createVector(DT_ANY, 0, capacity);
    for (const GeneralOrderInfo* o : selectOpenOrders(symbol, orderIds, label)) {
        DictionarySP order = createMessageDictionary();
        order->set("orderId", new Long(o->orderId));
        order->set("timestamp", new Timestamp(o->timestamp));
        order->set("symbol", new String(o->symbol));
        // An infinite or NaN price is given as null here, whereas the table form passes the price
        // on unchanged.
        order->set("price", new Double(std::isfinite(o->price) ? o->price : NULL_DOUBLE));
        order->set("totalQty", new Long(o->orderQty));
        order->set("openQty", new Long(o->orderQty - o->tradeQty));
        order->set("direction", new Int(o->direction));
        order->set("label", new String(o->label));
        result->append(ConstantSP(order));
    }
    return result;
}

}  // namespace BacktestPlugin
}  // namespace hcx
