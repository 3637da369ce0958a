/*
 * Builds the onOrder message from an order record and passes it with the strategy context to the
 * callback, interpreted or JIT compiled. The constructor fixes the key layout from the
 * configuration; writeOrder then fills that layout by position through one of two writers, into
 * dictionary values or into instance cells. Dictionary and instance are made once and refilled for
 * later orders. initOnOrderFunc has to follow the configuring constructor, because the JIT
 * instance is created from its key lists. Bilateral legs take another route in callOnOrder: they
 * are merged into their mother order, and the mother is written out.
 */
#include "backtest/OnOrderData.h"

#include "backtest/ResultLayouts.h"
#include "backtest/JitClasses.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/ScalarFactory.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The two lists run in parallel: types[i] belongs to names[i], so an insertion must be made in
// both at the same place.
struct KeyList {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
};

// Positions are a contract with the one-sided branch of writeOrder, which addresses these eleven
// keys as 0 to 10.
const KeyList& ordinaryOrderKeys() {
    // Allocated once on first use and never deleted, so the reference stays valid even while other
    // static objects are being destroyed.
    static const KeyList* keys = new KeyList{
        {"orderId", "symbol", "timestamp", "qty", "price", "status", "direction", "tradeQty", "tradeValue", "label",
         "updateTime"},
        {DT_LONG, DT_STRING, DT_TIMESTAMP, DT_LONG, DT_DOUBLE, DT_INT, DT_INT, DT_LONG, DT_DOUBLE, DT_STRING,
         DT_TIMESTAMP}};
    return *keys;
}

// Fifteen keys for two-sided quotes, in the order of the other branch of writeOrder: askQty, for
// example, is written at index 6.
const KeyList& bondOrderKeys() {
    static const KeyList* keys = new KeyList{
        {"orderId", "symbol", "timestamp", "bidQty", "bidPrice", "bidTotalVolume", "askQty", "askPrice",
         "askTotalVolume", "status", "direction", "bidTradeValue", "askTradeValue", "label", "updateTime"},
        {DT_LONG, DT_STRING, DT_TIMESTAMP, DT_LONG, DT_DOUBLE, DT_LONG, DT_LONG, DT_DOUBLE, DT_LONG, DT_INT, DT_INT,
         DT_DOUBLE, DT_DOUBLE, DT_STRING, DT_TIMESTAMP}};
    return *keys;
}

constexpr int STATUS_CANCELLED = 2;

[[noreturn]] void throwNotBuilt() {
    throw RuntimeException("[PLUGIN::BACKTEST] Internal error: the onOrder message is not built.");
}

// Writes into the dictionary's value objects through their typed setters.
struct ValueWriter {
    // Refers to the cached value objects, so a write needs no key lookup in the dictionary.
    std::vector<ConstantSP>& values;
    void setLong(int i, long long v) { values[i]->setLong(v); }
    void setInt(int i, int v) { values[i]->setInt(v); }
    void setDouble(int i, double v) { values[i]->setDouble(v); }
    void setString(int i, const std::string& v) { values[i]->setString(v); }
};

// Offers the same four setters as ValueWriter, which is what lets writeOrder compile for both. The
// message supplies the cell kinds, the target receives the values.
struct InstanceWriter {
    const MessageInstance& message;
    Velocore::JITHalcyraInstance& target;
    void setLong(int i, long long v) { message.setLong(target, i, v); }
    void setInt(int i, int v) { message.setInt(target, i, v); }
    void setDouble(int i, double v) { message.setDouble(target, i, v); }
    void setString(int i, const std::string& v) { message.setString(target, i, v); }
};

}  // namespace

DictionarySP createMessageDictionary() { return Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true); }

VectorSP createMessageTuple(const ConstantSP& message) {
    VectorSP tuple(Util::createVector(DT_ANY, 0, 1));
    tuple->append(message);
    return tuple;
}

OnOrderData::OnOrderData() = default;

// Optional keys are appended after the base keys, in a fixed order, and each one's position is
// remembered. With the eleven one-sided keys, no symbolSource, and both account and seqNum
// switched on, account gets index 11 and seqNum 12.
OnOrderData::OnOrderData(const BacktestConfig& config)
    : strategyGroup_(static_cast<int>(config.strategyGroup)),
      messageBare_(config.fromCreateBacktester),
      withAccount_(config.isMultiAssetSubEngine),
      withSeqNum_(config.outputSeqNum),
      withTradeSeqNum_(config.outputTradeSeqNum) {
    const ResultLayouts layouts = makeResultLayouts(config.strategyGroup);
    twoSidedQuotes_ = layouts.twoSidedQuotes;
    const KeyList& base = twoSidedQuotes_ ? bondOrderKeys() : ordinaryOrderKeys();
    keyNames_ = base.names;
    keyTypes_ = base.types;
    auto add = [this](const char* name, DATA_TYPE type) {
        keyNames_.push_back(name);
        keyTypes_.push_back(type);
        return static_cast<int>(keyNames_.size()) - 1;
    };
    if (layouts.onOrderSymbolSource) symbolSourceIndex_ = add("symbolSource", DT_STRING);
    if (withAccount_) accountIndex_ = add("account", DT_STRING);
    if (withSeqNum_) seqNumIndex_ = add("seqNum", DT_LONG);
    if (withTradeSeqNum_) tradeSeqNumIndex_ = add("tradeSeqNum", DT_LONG);

    callArgs_.resize(2);
    messageDict_ = createMessageDictionary();
    for (size_t i = 0; i < keyNames_.size(); ++i) {
        messageDict_->set(keyNames_[i], Util::createConstant(keyTypes_[i]));
        // Collected in key order, so index i in writeOrder reaches the value of keyNames_[i]. The
        // fills rely on these being the dictionary's own objects.
        messageValues_.push_back(messageDict_->getMember(keyNames_[i]));
    }
    // Wrapped once here; later fills write through the dictionary's values and do not rebuild the
    // tuple.
    messageTuple_ = createMessageTuple(messageDict_);
    if (config.enableAlgoOrder) {
        bilateralDict_ = createMessageDictionary();
        bilateralTuple_ = createMessageTuple(bilateralDict_);
    }
}

// The JIT instance is made from the same key lists as the dictionary, so one set of indexes serves
// both forms.
void OnOrderData::initOnOrderFunc(const FunctionDefSP& onOrder, bool jit) {
    onOrderFunc_ = onOrder;
    if (!jit) return;
    jit_ = MessageInstance(keyNames_, keyTypes_);
    jitFunc_ = getJITVersionFunction(onOrder, "onOrder");
}

template <class Writer>
void OnOrderData::writeOrder(const GeneralOrderInfo& order, Writer& writer) const {
    // A cancelled order shows the quantity cancelled, one dropped at the day's settlement the
    // quantity dropped, as their trade-detail rows do.
    const bool dropped = order.status == ORDER_OPEN_AT_SETTLEMENT;
    // In one-sided groups a dropped order is treated like a cancelled one. With two-sided quotes
    // it is kept apart, because both sides may have dropped something.
    const bool cancelled = order.status == STATUS_CANCELLED || (dropped && !twoSidedQuotes_);
    // An order for 1000 with 300 traded that is dropped at settlement gives 700. A cancelled order
    // uses its recorded cancel quantity instead.
    const long long cancelledQty = dropped ? order.orderQty - order.tradeQty : cancelledQuantity(order);
    writer.setLong(0, order.orderId);
    writer.setString(1, order.symbol);
    writer.setLong(2, order.timestamp);
    if (!twoSidedQuotes_) {
        writer.setLong(3, order.orderQty);
        writer.setDouble(4, order.price);
        writer.setInt(5, order.status);
        writer.setInt(6, order.direction);
        writer.setLong(7, cancelled ? cancelledQty : order.tradeQty);
        // The quantity just written is not a traded one in this case, so the value beside it is
        // zero.
        writer.setDouble(8, cancelled ? 0.0 : order.tradeValue);
        writer.setString(9, order.label);
        writer.setLong(10, order.updateTime);
    } else {
        writer.setLong(3, order.bidQty);
        writer.setDouble(4, order.bidPrice);
        // Dropped at the day's end: each side shows what it dropped, as a cancelled side does.
        const long long bidShown = dropped      ? order.bidQty - order.bidTradeQty
                                   : cancelled ? (order.cancelOnBidSide ? cancelledQty : 0)
                                               : order.bidTradeQty;
        // With bid 500/200 and ask 400/100 ordered/traded, a dropped quote shows 300 on each side.
        // A cancel of 300 on the bid side shows 300 for bid and 0 for ask.
        const long long askShown = dropped      ? order.askQty - order.askTradeQty
                                   : cancelled ? (order.cancelOnBidSide ? 0 : cancelledQty)
                                               : order.askTradeQty;
        writer.setLong(5, bidShown);
        writer.setLong(6, order.askQty);
        writer.setDouble(7, order.askPrice);
        writer.setLong(8, askShown);
        writer.setInt(9, order.status);
        writer.setInt(10, order.direction);
        writer.setDouble(11, cancelled || dropped ? 0.0 : order.bidTradeValue);
        writer.setDouble(12, cancelled || dropped ? 0.0 : order.askTradeValue);
        writer.setString(13, order.label);
        writer.setLong(14, order.updateTime);
    }
    // A negative index means that the key is not part of this layout.
    if (symbolSourceIndex_ >= 0) writer.setString(symbolSourceIndex_, order.symbolSource);
    if (accountIndex_ >= 0) writer.setString(accountIndex_, order.account);
    if (seqNumIndex_ >= 0) writer.setLong(seqNumIndex_, order.seqNum);
    if (tradeSeqNumIndex_ >= 0) writer.setLong(tradeSeqNumIndex_, order.tradeSeqNum);
}

// Overwrites the one shared message, so its contents hold until the next fill. Throws when the
// object was default constructed and has no dictionary.
void OnOrderData::fillOnOrder(const GeneralOrderInfo& order) {
    if (messageDict_.isNull()) throwNotBuilt();
    ValueWriter writer{messageValues_};
    writeOrder(order, writer);
}

// The bare dictionary goes to engines that take one message per call, the one-element tuple to the
// others.
ConstantSP OnOrderData::inEngineForm(const DictionarySP& message, const VectorSP& tuple) const {
    return messageBare_ ? ConstantSP(message) : ConstantSP(tuple);
}

ConstantSP OnOrderData::getOnOrderArgs(const GeneralOrderInfo& order) {
    fillOnOrder(order);
    return inEngineForm(messageDict_, messageTuple_);
}

// The merge must come first, as the message is written from the updated mother and not from the
// leg. An unknown mother id throws from the merge.
ConstantSP OnOrderData::getOnOrderBilateralArgs(const GeneralOrderInfo& leg, MotherOrderMap& motherOrders) {
    const GeneralOrderInfo& mother = mergeIntoMotherOrder(leg, motherOrders);
    fillBilateralOnOrder(mother);
    return inEngineForm(bilateralDict_, bilateralTuple_);
}

void OnOrderData::fillBilateralOnOrder(const GeneralOrderInfo& mother) {
    // Bilateral orders need enableAlgoOrder, which builds the dictionary; an engine that lets one
    // through without it still gets a message rather than a null.
    if (bilateralDict_.isNull()) {
        bilateralDict_ = createMessageDictionary();
        bilateralTuple_ = createMessageTuple(bilateralDict_);
    }
    // The final true makes a cancelled leg report a remaining volume of zero; the onTrade message
    // passes false here.
    writeBilateralMessage(*bilateralDict_, mother, withSeqNum_, withTradeSeqNum_, true);
}

void OnOrderData::callOnOrder(Heap* heap, const GeneralOrderInfo& order, const ConstantSP& context,
                              MotherOrderMap& motherOrders) {
    // The message is built even without a callback: building merges a bilateral leg into its mother.
    ConstantSP message = order.submitType == BILATERAL_SUBMIT_TYPE ? getOnOrderBilateralArgs(order, motherOrders)
                                                                    : getOnOrderArgs(order);
    if (onOrderFunc_.isNull()) return;
    callArgs_.resize(2);  // a callee may have changed the vector's length
    callArgs_[0] = context;
    callArgs_[1] = message;
    onOrderFunc_->call(heap, callArgs_);
}

// Two instances are checked because both are used: the given one receives the values, while the
// member supplies cell kinds and text objects.
void OnOrderData::fillOnOrderJIT(const GeneralOrderInfo& order, const ObjectPtr<Velocore::JITHalcyraInstance>& instance) {
    if (instance.isNull() || jit_.instance().isNull()) throwNotBuilt();
    InstanceWriter writer{jit_, *instance};
    writeOrder(order, writer);
}

// Returns before touching the message when there is no compiled function, unlike callOnOrder,
// which builds it regardless.
void OnOrderData::callOnOrderJIT(Heap* heap, const GeneralOrderInfo& order, const Velocore::VelocoreValue& context) {
    if (jitFunc_ == nullptr) return;
    fillOnOrderJIT(order, jit_.instance());
    callWithMessageInstance(jitFunc_, heap, context, *jit_.instance());
}

}  // namespace BacktestPlugin
}  // namespace hcx
