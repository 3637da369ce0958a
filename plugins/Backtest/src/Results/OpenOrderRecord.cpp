/*
 * Writes open orders in three forms: records on a stream, name and type lists for a matching
 * table, and instances of a class for JIT strategies. For the stream, flags fixed at construction
 * drive both the schema and the writing, so each optional group of fields has to appear in
 * recordSchema and in fill or fillAlgorighm in the same order. One record is a call of fill
 * followed, when algorithm orders are enabled, by one of fillAlgorighm. getOpenOrdersByJIT stands
 * apart from this and reads a map of orders, filtered by id, label and symbol.
 */
#include "backtest/OpenOrderRecord.h"

#include <algorithm>

#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "hcx/Exceptions.h"
#include "hcx/StringScalar.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

// Algorithm orders of this type are never listed among the open orders.
constexpr int UNLISTED_ALGO_ORDER_TYPE = 8;

// The order of the fields is the order in which the cells are streamed, so a group moved here must
// move in fill too. quoteParty is nested under yield: asking for it without yield adds nothing,
// and fill nests it the same way.
Schema recordSchema(bool withYield, bool withQuoteParty, bool withOrderInfo, bool withQueuePosition, bool withSeqNum,
                    bool withTradeSeqNum, bool withAlgoOrder) {
    std::vector<Field> fields = simulatorOpenOrderFields;
    if (withYield) {
        fields.push_back({"yield", DT_DOUBLE, DF_SCALAR});
        if (withQuoteParty) fields.push_back({"quoteParty", DT_STRING, DF_SCALAR});
    }
    if (withOrderInfo) fields.push_back({"outputOrderInfo", DT_STRING, DF_SCALAR});
    if (withQueuePosition) {
        fields.insert(fields.end(), simulatorQueuePositionFields.begin(), simulatorQueuePositionFields.end());
    }
    if (withSeqNum) fields.push_back({"seqNum", DT_LONG, DF_SCALAR});
    if (withTradeSeqNum) fields.push_back({"tradeSeqNum", DT_LONG, DF_SCALAR});
    if (withAlgoOrder) fields.insert(fields.end(), simulatorAlgoOrderFields.begin(), simulatorAlgoOrderFields.end());
    Schema schema;
    schema.setFields(fields, "");
    return schema;
}

}  // namespace

// Members are initialised in the order of their declaration. The flags taken from the
// configuration are read as members when the schema is built, and the stream needs the finished
// schema, so the class must declare the flags first, then schema, then stream.
OpenOrderRecordData::OpenOrderRecordData(const BacktestConfig& config, bool withYield, bool withQuoteParty)
    : withQueuePosition(config.outputQueuePosition != 0),
      withSeqNum(config.outputSeqNum),
      withTradeSeqNum(config.outputTradeSeqNum),
      withAlgoOrder(config.enableAlgoOrder),
      withOrderInfo(config.outputOrderInfo),
      withYield(withYield),
      withQuoteParty(withQuoteParty),
      schema(recordSchema(withYield, withQuoteParty, withOrderInfo, withQueuePosition, withSeqNum, withTradeSeqNum,
                          withAlgoOrder)),
      stream(schema) {}

// Streams one order with the fixed status ORDER_OPEN_AT_SETTLEMENT. Optional fields it has no
// value for are still written, as nulls or empty strings, because a skipped cell would shift all
// the later ones into the wrong fields.
void OpenOrderRecordData::fill(long long id, const std::string& symbol, int direction, long long time,
                               double limitPrice, long long orderQty, long long tradeTime, double tradePrice,
                               long long volumeTraded, const std::string& label, long long& seqNum) {
    stream << id << symbol << direction << time << limitPrice << orderQty << tradeTime << tradePrice << volumeTraded
           << ORDER_OPEN_AT_SETTLEMENT << label;
    if (withYield) {
        stream << NULL_DOUBLE;
        if (withQuoteParty) stream << std::string();
    }
    if (withOrderInfo) stream << std::string();
    // Four longs and an int: the count and types must agree with simulatorQueuePositionFields.
    if (withQueuePosition) stream << NULL_LONG << NULL_LONG << NULL_LONG << NULL_LONG << NULL_INT;
    // The caller's counter moves only if the column is output: at 7 the record gets 7 and the
    // caller is left with 8. Without the column it stays 7.
    if (withSeqNum) stream << seqNum++;
    if (withTradeSeqNum) stream << NULL_LONG;
}

// Has to follow fill for the same order, since its four cells are the last ones of the schema.
// When algorithm orders are off, the schema lacks these fields and the call writes nothing.
void OpenOrderRecordData::fillAlgorighm(int algoOrderType, long long motherOrderId, int timeInForce,
                                        long long expireTime) {
    if (!withAlgoOrder) return;
    stream << algoOrderType << motherOrderId << timeInForce << expireTime;
}

// The queue position columns go in before updateTime and label, so these two stay last while their
// indexes shift with the flag.
std::pair<std::vector<std::string>, std::vector<DATA_TYPE>> prepraeMatchingOpenOrders(bool withQueuePosition) {
    std::vector<std::string> names = matchingOpenOrderNames;
    std::vector<DATA_TYPE> types = matchingOpenOrderTypes;
    if (withQueuePosition) {
        names.insert(names.end(), openOrderQueuePositionNames.begin(), openOrderQueuePositionNames.end());
        types.insert(types.end(), openOrderQueuePositionTypes.begin(), openOrderQueuePositionTypes.end());
    }
    names.emplace_back("updateTime");
    types.push_back(DT_TIMESTAMP);
    names.emplace_back("label");
    types.push_back(DT_STRING);
    return {names, types};
}

namespace {

// The attribute positions of the members an open-order instance receives, found once per query.
struct OpenOrderMembers {
    explicit OpenOrderMembers(const HalcyraClass& cls)
        : orderId(find(cls, "orderId")), timestamp(find(cls, "timestamp")), symbol(find(cls, "symbol")),
          price(find(cls, "price")), totalQty(find(cls, "totalQty")), openQty(find(cls, "openQty")),
          direction(find(cls, "direction")), label(find(cls, "label")) {}

    // A missing member throws here with its name, so a negative index never reaches setAttribute.
    static int find(const HalcyraClass& cls, const char* name) {
        const int index = cls.getAttributeIndex(name);
        if (index < 0) {
            throw RuntimeException("JIT: member '" + std::string(name) + "' not found in '" + cls.getFullName() + "'.");
        }
        return index;
    }

    int orderId, timestamp, symbol, price, totalQty, openQty, direction, label;
};

// Takes the type tag as an argument because a timestamp is stored in longVal just like a plain
// long and differs only by its tag.
Velocore::VelocoreValue longCell(Velocore::ValueType kind, long long value) {
    Velocore::VelocoreValue cell;
    cell.type = kind;
    cell.value.longVal = value;
    return cell;
}
Velocore::VelocoreValue intCell(int value) {
    Velocore::VelocoreValue cell;
    cell.type = Velocore::VT_INT;
    // Clears the value first, so that any part intVal does not cover is zero and not undefined.
    cell.value.bits = 0;
    cell.value.intVal = value;
    return cell;
}
Velocore::VelocoreValue doubleCell(double value) {
    Velocore::VelocoreValue cell;
    cell.type = Velocore::VT_DOUBLE;
    cell.value.doubleVal = value;
    return cell;
}
// Text has no direct cell as the numbers do: it is wrapped in a String constant, which the smart
// pointer owns from the start.
void setText(Velocore::JITHalcyraInstance& instance, int index, const std::string& text) {
    instance.setAttribute(index, Velocore::VelocoreValue::fromConstant(ConstantSP(new String(text))));
}

}  // namespace

// An empty symbol, label or id list means no filter on it. Given ids are answered in their own
// order, unknown ones are skipped and repeated ones repeat: {7, 3, 7} gives three instances if
// both orders exist and pass the other filters.
ConstantSP getOpenOrdersByJIT(const std::string& symbol, const std::vector<long long>& orderIds,
                              const std::string& label, int capacity,
                              const std::unordered_map<long long, GeneralOrderInfo>& orders, HalcyraClassSP cls,
                              const std::vector<Field>& fields) {
    VectorSP result(Util::createVector(DT_ANY, 0, capacity));
    // Resolved before the loop, so a class lacking a member fails even when there is no order to
    // list.
    const OpenOrderMembers members(*cls);
    auto add = [&](long long id, const GeneralOrderInfo& order) {
        if (!label.empty() && order.label != label) return;
        if (!symbol.empty() && order.symbol != symbol) return;
        if (order.algoOrderType == UNLISTED_ALGO_ORDER_TYPE) return;
        JITInstanceSP instance = createJITInstance(cls, fields);
        instance->setAttribute(members.orderId, longCell(Velocore::VT_LONG, id));
        instance->setAttribute(members.timestamp, longCell(Velocore::VT_TIMESTAMP, order.timestamp));
        setText(*instance, members.symbol, order.symbol);
        instance->setAttribute(members.price, doubleCell(order.price));
        instance->setAttribute(members.totalQty, longCell(Velocore::VT_LONG, order.orderQty));
        // The part not yet traded: an order for 1000 with 300 traded shows 700.
        instance->setAttribute(members.openQty, longCell(Velocore::VT_LONG, order.orderQty - order.tradeQty));
        instance->setAttribute(members.direction, intCell(order.direction));
        setText(*instance, members.label, order.label);
        result->append(ConstantSP(instance));
    };
    if (orderIds.empty()) {
        // Ascending id (the order of submission), whatever the map's own order.
        std::vector<long long> ids;
        ids.reserve(orders.size());
        for (const auto& entry : orders) ids.push_back(entry.first);
        std::sort(ids.begin(), ids.end());
        for (long long id : ids) add(id, orders.at(id));
    } else {
        // Asking by id does not bypass the rest: add still applies the label, symbol and algorithm
        // type tests.
        for (long long id : orderIds) {
            auto it = orders.find(id);
            if (it != orders.end()) add(id, it->second);
        }
    }
    return result;
}

}  // namespace BacktestPlugin
}  // namespace hcx
