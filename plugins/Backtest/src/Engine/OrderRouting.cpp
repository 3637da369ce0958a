// Orders on their way to the simulator: one reused one-row message per order or cancellation,
// the simulator engine and id map of each symbol, cancellation by id or by symbol and label, and
// the simulator's open orders as JIT instances.
#include <algorithm>
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "backtest/OpenOrderRecord.h"
#include "backtest/PluginTypeUtils.h"
#include "backtest/SymbolUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Exceptions.h"
#include "hcx/JITHalcyraInstance.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "mes/MatchingEngineImp.h"
#include "mes/SimulatorPlugin.h"
#include "mes/RejectionTexts.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

namespace {


// The table route: engine, message and the Int 2 travel as one argument list to insertMsg.
// insertOrderToMatch reads the new match id from the result, while sendCancelOrder drops it.
ConstantSP sendToSimulator(Heap* heap, const ConstantSP& engine, const TableSP& message) {
    std::vector<ConstantSP> args{engine, message, new Int(2)};
    return simulatorPlugin().insertMsg(heap, args);
}

// The typed entry of a registered simulator engine; a stopped one is refused as the table entry
// refuses it.
MatchingEnginePlugin::MatchingEngineImp& typedEntryOf(const ConstantSP& engine) {
    // The cast gives null both for an empty handle and for an object of another type. findEngine
    // is asked as well because an engine object can outlive its registration, and the cast alone
    // would still accept it.
    auto* entry = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(engine.get());
    if (entry == nullptr || simulatorPlugin().findEngine(engine).isNull()) {
        throw RuntimeException("must pass a engine to insertMsg");
    }
    return *entry;
}

// Serves new orders and cancellations alike. A new order passes orderId 0 and gets its match id
// back as the result; a cancellation passes type 6, no price or quantity, and puts the match id of
// the order it names into orderId.
long long sendTypedOrder(const ConstantSP& engine, const std::string& symbol, long long time, int orderType,
                         double price, long long qty, bool buy, long long orderId) {
    MatchingEnginePlugin::UserOrderRecord record;
    record.timestamp = time;
    record.orderType = orderType;
    record.price = price;
    record.qty = qty;
    record.isBuy = buy;
    record.orderId = orderId;
    return typedEntryOf(engine).insertRecord(symbol, record);
}

// The futures counterpart of sendTypedOrder, with the same use of orderId. It hands the direction
// over as a number instead of reducing it to a buy flag, and adds the fill condition.
long long sendFuturesOrder(const ConstantSP& engine, const std::string& symbol, long long time, int orderType,
                           double price, long long qty, int direction, int fillCondition, long long orderId) {
    MatchingEnginePlugin::FuturesOrderRecord record;
    record.timestamp = time;
    record.orderType = orderType;
    record.price = price;
    record.qty = qty;
    record.direction = direction;
    record.fillCondition = fillCondition;
    record.orderId = orderId;
    return typedEntryOf(engine).insertRecord(symbol, record);
}

}  // namespace

// Takes column names and types from the dummy table and builds one-row vectors from them. Later
// code writes cells through orderColumns but sends orderTable, so it relies on the table holding
// these same vectors; replacing one without the other would send stale cells.
void BacktestEngine::initOrderTable() {
    TableSP layout = getDummyUserOrderTable();
    std::vector<std::string> names;
    // Without the clear, a second call would append a second set of columns behind the first, and
    // the positions used by the row writers would point at the old vectors.
    orderColumns.clear();
    for (INDEX i = 0; i < layout->columns(); ++i) {
        names.push_back(layout->getColumnName(static_cast<int>(i)));
        orderColumns.emplace_back(Util::createVector(layout->getColumnType(static_cast<int>(i)), 1));
    }
    orderTable = Util::createTable(names, orderColumns);
}

bool BacktestEngine::routesByExchange() const { return profile.slots == SimulatorSlots::stockExchangeEngines; }

// Returns a reference to the member, not a copy. With an engine per exchange the choice is
// two-way: whatever isXSHGSymbol does not accept goes to the xshe engine, so no symbol is left
// without a slot.
const ConstantSP& BacktestEngine::simulatorEngineOf(const std::string& symbol) const {
    switch (profile.slots) {
        case SimulatorSlots::matchEngine: return matchEngine;
        case SimulatorSlots::stockQuoteEngine: return stockEngine.quoteEngine;
        case SimulatorSlots::stockExchangeEngines: break;
    }
    return isXSHGSymbol(symbol, true) ? stockEngine.xshgEngine : stockEngine.xsheEngine;
}

// Makes the same slot choice as simulatorEngineOf, but without a symbol it lists both exchange
// engines, xshg first. A new slot kind has to be handled in both methods.
std::vector<ConstantSP> BacktestEngine::simulatorEngines() const {
    switch (profile.slots) {
        case SimulatorSlots::matchEngine: return {matchEngine};
        case SimulatorSlots::stockQuoteEngine: return {stockEngine.quoteEngine};
        case SimulatorSlots::stockExchangeEngines: break;
    }
    return {stockEngine.xshgEngine, stockEngine.xsheEngine};
}

// Each exchange engine has its own map, so an equal match id from both does not overwrite the
// other's entry. The split must follow the same symbol test as simulatorEngineOf, or an id would
// be looked up in the wrong map.
std::unordered_map<long long, long long>& BacktestEngine::matchIdMapOf(const std::string& symbol) {
    if (!routesByExchange()) return matchIdToOrderId;
    return isXSHGSymbol(symbol, true) ? xshgMatchIdToOrderId : xsheMatchIdToOrderId;
}

// Casting const away changes no state here, as the other overload only selects a member; this one
// hands it back read-only.
const std::unordered_map<long long, long long>& BacktestEngine::matchIdMapOf(const std::string& symbol) const {
    return const_cast<BacktestEngine*>(this)->matchIdMapOf(symbol);
}

// Writes the message row, sends the order by one of three routes, and only then records it. The
// match id is written into the caller's order. If the send throws, neither the id map nor
// openOrders gets an entry.
void BacktestEngine::insertOrderToMatch(Heap* heap, GeneralOrderInfo& order, int direction, bool isAlgo) {
    // The destructor lowers the flag on every way out, including the rethrows below, so a failed
    // insertion cannot leave the engine marked as inserting.
    struct InsertingScope {
        bool& flag;
        explicit InsertingScope(bool& f) : flag(f) { flag = true; }
        ~InsertingScope() { flag = false; }
    } inserting(isInsertingOrder);
    updateCallbackHeap(heap);
    // Rows the simulator reports during the insertion wait for the order to be recorded; when it
    // is not recorded they are dropped, so the next batch does not fail on an unknown order.
    const size_t queuedBefore = pendingTrades.size();
    const ConstantSP& engine = simulatorEngineOf(order.symbol);
    // The one-row message keeps the last order in the simulator's layout either way.
    if (orderTable.isNull()) initOrderTable();
    // The order keeps its own stamp as its sendTime; the simulator sees when it arrives.
    const long long arrival = simulatorArrivalTime(order);
    if (arrival == order.timestamp) {
        profile.writeOrderRow(orderColumns, order, direction, config);
    } else {
        // The later time goes into a copy, because the order itself is stored in openOrders
        // further down and must keep its own timestamp.
        GeneralOrderInfo arriving = order;
        arriving.timestamp = arrival;
        profile.writeOrderRow(orderColumns, arriving, direction, config);
    }
    // This test comes first, so a profile with typedFuturesOrders set never reaches
    // typedOrderBuys. Both typed routes pass the arrival time directly, not through the row
    // written above.
    if (profile.typedFuturesOrders) {
        try {
            order.matchOrderId = sendFuturesOrder(engine, order.symbol, arrival, order.orderType, order.price,
                                                  order.orderQty, order.direction, order.timeInForce, 0);
        } catch (...) {
            // Cuts the queue back to its length before the send: with 3 rows waiting before and 5
            // at the throw, the last 2 go and the first 3, which belong to earlier orders, stay.
            pendingTrades.resize(queuedBefore);
            throw;
        }
    } else if (profile.typedOrderBuys != nullptr) {
        try {
            order.matchOrderId = sendTypedOrder(engine, order.symbol, arrival, order.orderType, order.price,
                                                order.orderQty, profile.typedOrderBuys(order, direction), 0);
        } catch (...) {
            pendingTrades.resize(queuedBefore);
            throw;
        }
    } else {
        ConstantSP ids;
        try {
            ids = sendToSimulator(heap, engine, orderTable);
        } catch (...) {
            pendingTrades.resize(queuedBefore);
            throw;
        }
        // One row was sent, so exactly one id must come back. The null test stands first, since
        // size() could not be called on an empty result.
        if (ids.isNull() || ids->size() != 1) {
            pendingTrades.resize(queuedBefore);
            throw RuntimeException(PREFIX + "Fatal Error Occurs! submit Order size != ids size.");
        }
        order.matchOrderId = ids->getLong(0);
    }
    // Recording comes after the send because the map key is the id just received. openOrders takes
    // a copy, so whatever awaitClock sets on the order has to be set before that line; later
    // changes to the caller's order do not reach the stored one.
    matchIdMapOf(order.symbol)[order.matchOrderId] = order.orderId;
    awaitClock(order);
    openOrders[order.orderId] = order;
    if (isAlgo) algoOrderHandler.algoOrders[order.symbol].push_back(algorithmOrderOf(order));
}

// Only minute bars shift the time. With the bar at 09:35 and the last quotation at 09:36, an order
// stamped 09:31 arrives at 09:35, and one stamped 09:40 is pulled back to 09:36, unless its type
// is 5, when it stays at 09:40.
long long BacktestEngine::simulatorArrivalTime(const GeneralOrderInfo& order) const {
    const long long stamp = order.timestamp;
    // A null stamp must leave here, since the max below would treat it as an ordinary number and
    // replace it with the bar time.
    if (!profile.quotation.isMinuteBar() || stamp == NULL_LONG) return stamp;
    // A bar reaches the strategy only once the simulator holds it: an order stamped before it,
    // sent after seeing it, would otherwise be matched against the very bar it was sent on.
    const long long arrival = std::max(stamp, dayBarTime);
    // A market order waits for no stamp: one stamped ahead is matched at the engine's time.
    if (order.orderType != 5 && lastQuotationTime != 0) {
        // The inner max keeps the cap from undoing the step above: with the last quotation at
        // 09:30 and the bar at 09:35, the cap is 09:35, not 09:30.
        return std::min(arrival, std::max(lastQuotationTime, dayBarTime));
    }
    return arrival;
}

// Sends a type 6 message that names the order by its match id, using the same route choice as
// insertOrderToMatch. An order at status 2 gets no message at all.
void BacktestEngine::sendCancelOrder(Heap* heap, const GeneralOrderInfo& order) {
    if (order.status == 2) return;
    if (orderTable.isNull()) initOrderTable();
    const CancelRowPositions& at = profile.cancelRow;
    const long long time = callbackClock();
    // The refusal needs both a clock and a stamp, so a clock of 0 or a null stamp lets the
    // cancellation through. So does an equal time: at clock 10:00:00 an order stamped 10:00:05 is
    // refused, one stamped 10:00:00 is not.
    if (time != 0 && order.timestamp != NULL_LONG && order.timestamp > time) {
        refuseCancelBeforeOrderTime(heap, order.orderId, time);
        return;
    }
    // Makes the time and id of the cancellation visible to code that runs during the send. Both
    // return to 0 on every exit, so 0 means that no cancellation is being sent.
    struct CancelSentScope {
        BacktestEngine& engine;
        CancelSentScope(BacktestEngine& e, long long at, long long orderId) : engine(e) {
            engine.cancelSentTime = at;
            engine.cancelSentOrderId = orderId;
        }
        ~CancelSentScope() { engine.cancelSentTime = engine.cancelSentOrderId = 0; }
    } sent(*this, time, order.orderId);
    // The map entry itself is passed here, not the order argument, which cancelOrder fills with a
    // copy.
    if (auto open = openOrders.find(order.orderId); open != openOrders.end()) awaitCancelClock(open->second, time);
    std::vector<ConstantSP>& c = orderColumns;
    // The row is reused, so cells not written here, such as price and quantity, still hold the
    // last order's values. The symbol is fixed at column 0; the other positions depend on the
    // profile's layout.
    c[0]->setString(0, order.symbol);
    c[at.time]->setLong(0, time);
    c[at.orderType]->setInt(0, 6);
    c[at.matchOrderId]->setLong(0, order.matchOrderId);
    if (profile.typedFuturesOrders) {
        sendFuturesOrder(simulatorEngineOf(order.symbol), order.symbol, time, 6, 0.0, 0, order.direction, 0,
                         order.matchOrderId);
        return;
    }
    if (profile.typedOrderBuys != nullptr) {
        // The simulator reads only the time and the named order of a cancellation.
        sendTypedOrder(simulatorEngineOf(order.symbol), order.symbol, time, 6, 0.0, 0, true,
                       order.matchOrderId);
        return;
    }
    sendToSimulator(heap, simulatorEngineOf(order.symbol), orderTable);
}

// The order must be in openOrders, as at() throws for an unknown id. It yields the stored order,
// so refuseCancel's changes stay with the order that remains open.
void BacktestEngine::refuseCancelBeforeOrderTime(Heap* heap, long long orderId, long long time) {
    // An order stamped ahead waits for its time in the simulator, which takes no cancellation made
    // before it. Refused here, at the callback's clock, whichever callback made it (a bar, or a
    // fill's onOrder the simulator would only answer at its next quote); the order stays open.
    refuseCancel(heap, openOrders.at(orderId), time, MatchingEnginePlugin::RejectText::kCancelTooEarly);
}

// Updates the time and state first, so the copy made for the row carries both. The zeros go into
// that copy alone, since the order is still open and needs its price and quantity. The row is
// written before the strategy is called.
void BacktestEngine::refuseCancel(Heap* heap, GeneralOrderInfo& order, long long time, const std::string& reason) {
    order.updateTime = time;
    setOrderState(order, -2);
    // The row reports the cancel request: no price, no quantity.
    GeneralOrderInfo request = order;
    request.price = 0.0;
    request.orderQty = 0;
    request.bidPrice = request.askPrice = 0.0;
    request.bidQty = request.askQty = 0;
    long long seqNum = 0;
    long long tradeSeqNum = 0;
    writeOwnOrderRow(request, -2, seqNum, tradeSeqNum, 0.0, reason, BondBilateralOrder{0.0, 0, order.direction});
    callOnOrder(heap, order);
}

void BacktestEngine::endOwnOrder(Heap* heap, GeneralOrderInfo& order, int status, const std::string& reason) {
    long long seqNum = 0;
    long long tradeSeqNum = 0;
    if (profile.twoSidedQuotes && order.direction == 3) {
        writeOwnOrderRow(order, status, seqNum, tradeSeqNum, 0.0, reason,
                         BondBilateralOrder{order.bidPrice, order.bidQty, 1});
        writeOwnOrderRow(order, status, seqNum, tradeSeqNum, 0.0, reason,
                         BondBilateralOrder{order.askPrice, order.askQty, 2});
    } else {
        writeOwnOrderRow(order, status, seqNum, tradeSeqNum, 0.0, reason, BondBilateralOrder());
    }
    callOnOrder(heap, order);
}

// Only marks the held order: no row is written and no callback runs here. An id that is not held
// is ignored.
void BacktestEngine::cancelHeldOrder(long long orderId) {
    const auto held = findHeldDirectFill(orderId);
    if (held == heldDirectFills.end()) return;
    // A waiting order ends no earlier than its own time, wherever the cancellation comes from
    // (initialize, a quote before its time, another waiting order's fill): a row written now would
    // stand before its send time, and before the rows of the waiting orders of earlier times. It ends
    // when the quotes reach it, the strategy told then.
    heldDirectFills[held - heldDirectFills.cbegin()].status = 2;
}

// Looks among the open orders first, then among the held ones; an id found in neither does
// nothing. That lets callers pass ids that may have ended in the meantime.
void BacktestEngine::cancelOrder(Heap* heap, long long orderId) {
    updateCallbackHeap(heap);
    auto it = openOrders.find(orderId);
    if (it == openOrders.end()) {
        cancelHeldOrder(orderId);
        return;
    }
    if (closingAtDayEnd(orderId)) return;
    // Copies: the cancellation's reports may change or retire the order.
    const GeneralOrderInfo order = it->second;
    if (order.algoOrderType == 8) {
        // A type 8 order is cancelled through its two children and sends no message of its own.
        // Each child is looked up just before its turn, because cancelling the bid side may
        // already have removed the ask side from openOrders.
        for (long long child : {order.bidChildOrderId, order.askChildOrderId}) {
            auto found = openOrders.find(child);
            if (found == openOrders.end()) continue;
            const GeneralOrderInfo childOrder = found->second;
            sendCancelOrder(heap, childOrder);
        }
        return;
    }
    // The id is noted before the message goes out, so code that runs during the send already finds
    // it among the cancelled ones.
    if (order.algoOrderType == 5 || order.algoOrderType == 6) algoOrderHandler.cancelledAlgoIds.insert(orderId);
    sendCancelOrder(heap, order);
}

// Collects the ids first and cancels afterwards, since a cancellation can change openOrders and
// would upset a loop still walking it. Without ids, symbol and label, every open order is
// selected.
ConstantSP BacktestEngine::cancelOrder(Heap* heap, const std::string& symbol, const std::vector<long long>& orderIds,
                                       const std::string& label) {
    // An empty filter matches everything and the two are combined: label "a" with no symbol takes
    // the orders labelled "a" of all symbols.
    auto matches = [&](const GeneralOrderInfo& order) {
        return (symbol.empty() || order.symbol == symbol) && (label.empty() || order.label == label);
    };
    std::vector<long long> selected;
    if (orderIds.empty()) {
        for (const auto& [id, order] : openOrders) {
            if (matches(order)) selected.push_back(id);
        }
        for (const GeneralOrderInfo& order : heldDirectFills) {
            if (!cancelWaits(order) && matches(order)) selected.push_back(order.orderId);
        }
        // Puts open and held orders into one fixed sequence, whatever order their containers give:
        // open 7 and 3 with held 5 become 3, 5, 7. Ids passed by the caller keep the caller's
        // order instead.
        std::sort(selected.begin(), selected.end());
    } else {
        // Each id is looked for in the open orders, then the held ones, then the finished algo
        // mothers. The continue ends the search at the first place that knows the id, even when
        // the filters reject it there.
        for (long long id : orderIds) {
            auto open = openOrders.find(id);
            if (open != openOrders.end()) {
                if (matches(open->second)) selected.push_back(id);
                continue;
            }
            const auto held = findHeldDirectFill(id);
            if (held != heldDirectFills.end()) {
                if (matches(*held)) selected.push_back(id);
                continue;
            }
            // A finished mother is no longer open, so it is not selected for sending; its id only
            // joins cancelledAlgoIds.
            auto finished = algoOrderHandler.finishedAlgoMothers.find(id);
            if (finished != algoOrderHandler.finishedAlgoMothers.end() && matches(finished->second)) {
                algoOrderHandler.cancelledAlgoIds.insert(id);
            }
        }
    }
    // An earlier cancellation in this loop may have ended a later id, or the caller may have
    // listed one twice. cancelOrder looks each id up again, so neither case reaches a stale order.
    for (long long id : selected) cancelOrder(heap, id);
    return new Void();
}

// Creates one instance per row, then fills them column by column. Attribute 0 is the backtest's
// order id, 1 to k - 1 are the simulator's columns at the same positions, and k is the label.
ConstantSP BacktestEngine::getOpenOrdersFromMatchingEngineByJIT(const TableSP& simulatorOpenOrders,
                                                                const HalcyraClassSP& cls) {
    const bool withQueuePosition = config.outputQueuePosition != 0;
    // Only the length of this list is used: it gives k, which is 9 without the queue position and
    // 14 with it.
    std::vector<DATA_TYPE> types{DT_LONG, DT_TIMESTAMP, DT_STRING, DT_DOUBLE, DT_LONG, DT_LONG, DT_INT, DT_INT};
    if (withQueuePosition) types.insert(types.end(), {DT_LONG, DT_LONG, DT_LONG, DT_LONG, DT_INT});
    types.push_back(DT_TIMESTAMP);
    const int k = static_cast<int>(types.size());
    // Attributes are set by index further down, so the fields named here must stand in the same
    // order as the simulator's columns, with the label last.
    const auto [names, fieldTypes] = prepraeMatchingOpenOrders(withQueuePosition);
    const std::vector<Field> fields = convertSchemaField(names, fieldTypes);
    HalcyraClassSP instanceClass = cls;
    const INDEX n = simulatorOpenOrders->rows();
    VectorSP result = Util::createVector(DT_ANY, 0, n);
    std::vector<JITInstanceSP> instances;
    instances.reserve(static_cast<size_t>(n));
    for (INDEX r = 0; r < n; ++r) {
        // The result and the instances vector hold the same objects; the typed vector spares a
        // cast at each setAttribute.
        instances.push_back(createJITInstance(instanceClass, fields));
        result->append(ConstantSP(instances.back()));
    }
    BacktestBuffers& b = chunkBuffers();
    // Clears the whole value first, so that storing a narrower int leaves no stray bits beside it.
    auto cell = [](Velocore::ValueType type) {
        Velocore::VelocoreValue value;
        value.type = type;
        value.value.bits = 0;
        return value;
    };
    // Column 0, the simulator's match id, is skipped because the last loop puts the backtest's id
    // there. A table with fewer than k columns ends the loop early.
    for (int column = 1; column < k && column < simulatorOpenOrders->columns(); ++column) {
        ConstantSP values = simulatorOpenOrders->getColumn(column);
        DATA_TYPE type = values->getType();
        // The simulator's flag column is BOOL; small integers read as INT.
        if (type == DT_BOOL || type == DT_CHAR || type == DT_SHORT) type = DT_INT;
        if (type != DT_INT && type != DT_LONG && type != DT_TIMESTAMP && type != DT_DOUBLE && type != DT_STRING) {
            throw RuntimeException(PREFIX + "unsupport this type in openOrder table. " + Util::getDataTypeString(type));
        }
        // Reads at most CHUNK_ROWS at a time to stay within the shared buffers. If that were 1000,
        // 2500 rows would be read as 1000, 1000 and 500.
        for (INDEX start = 0; start < n; start += CHUNK_ROWS) {
            const int length = static_cast<int>(std::min<INDEX>(CHUNK_ROWS, n - start));
            // Just one of these four pointers is set per chunk, and the row loop chooses its
            // branch by which one it is.
            HalcyraString* const* texts = nullptr;
            const double* doubles = nullptr;
            const int* ints = nullptr;
            const long long* longs = nullptr;
            if (type == DT_STRING) {
                texts = values->getStringConst(start, length, b.tickStrings1);
            } else if (type == DT_DOUBLE) {
                doubles = values->getDoubleConst(start, length, b.orderDoubles1);
            } else if (type == DT_INT) {
                ints = values->getIntConst(start, length, b.orderInts1);
            } else {
                longs = values->getLongConst(start, length, b.orderLongs1);
            }
            // Timestamps are read through the long getter, so only this tag tells them from plain
            // longs. Strings fall to the last case too, but their branch never uses the tag.
            const Velocore::ValueType kind = type == DT_DOUBLE ? Velocore::VT_DOUBLE
                                             : type == DT_INT  ? Velocore::VT_INT
                                             : type == DT_LONG ? Velocore::VT_LONG
                                                               : Velocore::VT_TIMESTAMP;
            for (int i = 0; i < length; ++i) {
                Velocore::JITHalcyraInstance& instance = *instances[static_cast<size_t>(start + i)];
                if (texts != nullptr) {
                    // Each text gets its own String, as the pointers may refer to a buffer that
                    // the next chunk overwrites.
                    ConstantSP text = new String(texts[i]->str());
                    instance.setAttribute(column, Velocore::VelocoreValue::fromConstant(text));
                    continue;
                }
                Velocore::VelocoreValue value = cell(kind);
                if (doubles != nullptr) {
                    value.value.doubleVal = doubles[i];
                } else if (ints != nullptr) {
                    value.value.intVal = ints[i];
                } else {
                    value.value.longVal = longs[i];
                }
                instance.setAttribute(column, value);
            }
        }
    }
    // The id and label need a second pass because their lookup takes two columns together: the
    // match id and the symbol, by which match ids are kept apart when each exchange has its own
    // engine.
    ConstantSP ids = simulatorOpenOrders->getColumn(0);
    ConstantSP symbols = simulatorOpenOrders->getColumn(2);
    for (INDEX start = 0; start < n; start += CHUNK_ROWS) {
        const int length = static_cast<int>(std::min<INDEX>(CHUNK_ROWS, n - start));
        const long long* matchIds = ids->getLongConst(start, length, b.orderLongs2);
        HalcyraString** texts = symbols->getStringConst(start, length, b.orderSymbols);
        for (int i = 0; i < length; ++i) {
            long long orderId = 0;
            std::string label;
            getBacktestIDAndLabel(matchIds[i], orderId, label, texts[i]->str());
            Velocore::JITHalcyraInstance& instance = *instances[static_cast<size_t>(start + i)];
            Velocore::VelocoreValue id = cell(Velocore::VT_LONG);
            id.value.longVal = orderId;
            instance.setAttribute(0, id);
            ConstantSP text = new String(label);
            // Index k lies just past the simulator's columns: 9 normally, 14 with the queue
            // position.
            instance.setAttribute(k, Velocore::VelocoreValue::fromConstant(text));
        }
    }
    return result;
}

}  // namespace BacktestPlugin
}  // namespace hcx
