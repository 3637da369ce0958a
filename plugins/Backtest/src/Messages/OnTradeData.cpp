/*
 * Turns fills into onTrade messages and calls the strategy's callback. The interpreted path builds
 * a fresh dictionary per fill in setTradeDict and hands it over through callOnTrade. The JIT path
 * keeps the figures in a plain record, writes them by position into one reused instance and calls
 * the compiled function. For a single JIT fill, getOnTradeInfo must run before callOnTradeJIT,
 * because the two share pendingTrade_. initOnTradeFunc has to come before either path, as it
 * stores the callbacks and creates the instance.
 */
#include "backtest/OnTradeData.h"

#include "backtest/OnOrderData.h"
#include "backtest/ResultLayouts.h"
#include "backtest/JitClasses.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Attribute positions in the JIT trade class, the same in every strategy group.
enum TradeKey : int {
    // The order must match tradeKeyNames and tradeKeyTypes, since writeFill uses these values as
    // attribute indexes. BASE_KEY_COUNT comes out as 12, the first index free for optional keys.
    ORDER_ID = 0, SYMBOL, TRADE_PRICE, TRADE_QTY, TRADE_VALUE, TOTAL_FEE, TOTAL_VOLUME, TOTAL_VALUE, DIRECTION,
    TRADE_TIME, ORDER_PRICE, LABEL, BASE_KEY_COUNT
};

const std::vector<std::string>& tradeKeyNames() {
    static const auto* names = new std::vector<std::string>{
        "orderId", "symbol", "tradePrice", "tradeQty", "tradeValue", "totalFee", "totalVolume", "totalValue",
        "direction", "tradeTime", "orderPrice", "label"};
    return *names;
}

// Parallel to tradeKeyNames: index 9, for instance, is tradeTime and a timestamp.
const std::vector<DATA_TYPE>& tradeKeyTypes() {
    static const auto* types = new std::vector<DATA_TYPE>{
        DT_LONG, DT_STRING, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_INT, DT_TIMESTAMP,
        DT_DOUBLE, DT_STRING};
    return *types;
}

// Each helper puts a new scalar into the dictionary, so messages built for different fills share
// no values.
void putLong(Dictionary& d, const char* key, long long v) { d.set(key, ConstantSP(new Long(v))); }
void putInt(Dictionary& d, const char* key, int v) { d.set(key, ConstantSP(new Int(v))); }
// Non-finite figures are stored as null.
void putDouble(Dictionary& d, const char* key, double v) { d.set(key, ConstantSP(new Double(finiteOrNull(v)))); }
void putString(Dictionary& d, const char* key, const std::string& v) { d.set(key, ConstantSP(new String(v))); }

}  // namespace

OnTradeData::OnTradeData() = default;

OnTradeData::OnTradeData(const BacktestConfig& config)
    : strategyGroup_(static_cast<int>(config.strategyGroup)),
      twoSidedQuotes_(makeResultLayouts(config.strategyGroup).twoSidedQuotes),
      messageBare_(config.fromCreateBacktester),
      withAccount_(config.isMultiAssetSubEngine),
      withSeqNum_(config.outputSeqNum),
      withTradeSeqNum_(config.outputTradeSeqNum) {
    // Only keys that are switched on use up an index: with account and tradeSeqNum but no seqNum,
    // they get 12 and 13. An index not assigned here must stay negative, which writeFill takes as
    // absent.
    int next = BASE_KEY_COUNT;
    if (withAccount_) accountIndex_ = next++;
    if (withSeqNum_) seqNumIndex_ = next++;
    if (withTradeSeqNum_) tradeSeqNumIndex_ = next++;
}

// The interpreted path needs nothing but the function; key lists and instance are built for JIT
// alone.
void OnTradeData::initOnTradeFunc(const FunctionDefSP& onTrade, bool jit) {
    onTradeFunc_ = onTrade;
    if (!jit) return;
    std::vector<std::string> names = tradeKeyNames();
    std::vector<DATA_TYPE> types = tradeKeyTypes();
    auto add = [&](const char* name, DATA_TYPE type) {
        names.push_back(name);
        types.push_back(type);
    };
    // The order of these additions must equal the order in the constructor, or writeFill would put
    // a value into the wrong attribute.
    if (withAccount_) add("account", DT_STRING);
    if (withSeqNum_) add("seqNum", DT_LONG);
    if (withTradeSeqNum_) add("tradeSeqNum", DT_LONG);
    jit_ = MessageInstance(names, types);
    jitFunc_ = getJITVersionFunction(onTrade, "onTrade");
}

// Returns a new dictionary on each call, so several can be gathered in a vector before the
// callback runs.
DictionarySP OnTradeData::setTradeDict(const GeneralOrderInfo& order, double orderPrice, long long tradeTime,
                                       double tradePrice, long long tradeQty, double totalFee, long long seqNum,
                                       long long tradeSeqNum, MotherOrderMap& motherOrders, int direction) {
    DictionarySP message = createMessageDictionary();
    Dictionary& d = *message;
    if (order.submitType == BILATERAL_SUBMIT_TYPE) {
        // A bilateral leg yields the mother's message, and the price, quantity and fee arguments
        // are not used. Since the merge changes the mother in motherOrders, this call has an
        // effect beyond the returned dictionary. With false, a cancelled leg's remaining volume is
        // computed as volume minus stored quantity.
        writeBilateralMessage(d, mergeIntoMotherOrder(order, motherOrders), withSeqNum_, withTradeSeqNum_, false);
        return message;
    }
    putLong(d, "orderId", order.orderId);
    putString(d, "symbol", order.symbol);
    putDouble(d, "tradePrice", tradePrice);
    putLong(d, "tradeQty", tradeQty);
    // The value of this fill alone: 300 at 10.5 gives 3150. The totals further down come from the
    // order.
    putDouble(d, "tradeValue", static_cast<double>(tradeQty) * tradePrice);
    putDouble(d, "totalFee", totalFee);
    // A two-sided quote keeps separate totals per side, and the direction argument says which side
    // this fill belongs to. In the other branch that argument is ignored in favour of the order's
    // own direction.
    if (twoSidedQuotes_) {
        putLong(d, "bidTotalQty", order.bidTradeQty);
        putDouble(d, "bidTotalValue", order.bidTradeValue);
        putLong(d, "askTotalQty", order.askTradeQty);
        putDouble(d, "askTotalValue", order.askTradeValue);
        putInt(d, "direction", direction);
    } else {
        putLong(d, "totalVolume", order.tradeQty);
        putDouble(d, "totalValue", order.tradeValue);
        putInt(d, "direction", order.direction);
    }
    d.set("tradeTime", ConstantSP(new Timestamp(tradeTime)));
    putDouble(d, "orderPrice", orderPrice);
    putString(d, "label", order.label);
    if (withAccount_) putString(d, "account", order.account);
    if (withSeqNum_) putLong(d, "seqNum", seqNum);
    if (withTradeSeqNum_) putLong(d, "tradeSeqNum", tradeSeqNum);
    return message;
}

// Expects a non-null onTradeFunc_; both callOnTrade overloads test it first.
void OnTradeData::callInterpreted(Heap* heap, const ConstantSP& context, const ConstantSP& message) {
    callArgs_.resize(2);  // a callee may have changed the vector's length
    callArgs_[0] = context;
    callArgs_[1] = message;
    onTradeFunc_->call(heap, callArgs_);
}

// The message form decides the number of calls. For three trades, an engine with bare messages
// gets three calls with one dictionary each, any other gets one call with the whole vector. A null
// or empty vector makes no call.
void OnTradeData::callOnTrade(Heap* heap, const VectorSP& trades, const DictionarySP& context) {
    const INDEX count = trades.isNull() ? 0 : trades->size();
    if (count == 0 || onTradeFunc_.isNull()) return;
    if (!messageBare_) {
        callInterpreted(heap, context, trades);
        return;
    }
    for (INDEX i = 0; i < count; ++i) callInterpreted(heap, context, trades->get(i));
}

void OnTradeData::callOnTrade(Heap* heap, const DictionarySP& context, ConstantSP trade) {
    if (onTradeFunc_.isNull()) return;
    // Wrapped in a one-element tuple so that the callback gets a list here just as it does for a
    // batch.
    callInterpreted(heap, context, messageBare_ ? trade : ConstantSP(createMessageTuple(trade)));
}

// Totals are copied from the order as it stands at the time of the call, while tradeValue is
// computed from this fill. Sequence numbers and account are not set here and have to reach
// writeFill separately.
void setFillFigures(GeneralOnTradeInfo& fill, const GeneralOrderInfo& order, double orderPrice, long long tradeTime,
                    double tradePrice, long long tradeQty, double totalFee) {
    fill.orderId = order.orderId;
    fill.symbol = order.symbol;
    fill.label = order.label;
    fill.direction = order.direction;
    fill.totalVolume = order.tradeQty;
    fill.totalValue = order.tradeValue;
    fill.tradeQty = tradeQty;
    fill.tradePrice = tradePrice;
    fill.tradeTime = tradeTime;
    fill.orderPrice = orderPrice;
    fill.totalFee = totalFee;
    fill.tradeValue = static_cast<double>(tradeQty) * tradePrice;
}

// There is one pending slot, so a second call before callOnTradeJIT replaces the first fill.
void OnTradeData::getOnTradeInfo(const GeneralOrderInfo& order, double orderPrice, long long tradeTime,
                                 double tradePrice, long long tradeQty, double totalFee) {
    setFillFigures(pendingTrade_, order, orderPrice, tradeTime, tradePrice, tradeQty, totalFee);
}

// Writes by enum position for the fixed keys and by stored index for the optional ones. The target
// must have the layout built in initOnTradeFunc.
void OnTradeData::writeFill(const GeneralOnTradeInfo& fill, const std::string& account,
                            Velocore::JITHalcyraInstance& target, long long seqNum, long long tradeSeqNum) const {
    jit_.setLong(target, ORDER_ID, fill.orderId);
    jit_.setString(target, SYMBOL, fill.symbol);
    jit_.setDouble(target, TRADE_PRICE, fill.tradePrice);
    jit_.setLong(target, TRADE_QTY, fill.tradeQty);
    jit_.setDouble(target, TRADE_VALUE, fill.tradeValue);
    jit_.setDouble(target, TOTAL_FEE, fill.totalFee);
    jit_.setLong(target, TOTAL_VOLUME, fill.totalVolume);
    jit_.setDouble(target, TOTAL_VALUE, fill.totalValue);
    jit_.setInt(target, DIRECTION, fill.direction);
    jit_.setLong(target, TRADE_TIME, fill.tradeTime);
    jit_.setDouble(target, ORDER_PRICE, fill.orderPrice);
    jit_.setString(target, LABEL, fill.label);
    if (accountIndex_ >= 0) jit_.setString(target, accountIndex_, account);
    if (seqNumIndex_ >= 0) jit_.setLong(target, seqNumIndex_, seqNum);
    if (tradeSeqNumIndex_ >= 0) jit_.setLong(target, tradeSeqNumIndex_, tradeSeqNum);
}

// Fills an instance supplied by the caller and does not invoke the callback. The member instance
// is checked too, because it exists only after the layout's cell kinds have been set up.
void OnTradeData::fillOnTradeMsgInstance(const JitFill& fill, const ObjectPtr<Velocore::JITHalcyraInstance>& instance,
                                         long long seqNum, long long tradeSeqNum) {
    if (instance.isNull() || jit_.instance().isNull()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Internal error: the onTrade message is not built.");
    }
    writeFill(fill.first, fill.second, *instance, seqNum, tradeSeqNum);
}

// Sends the fill left by getOnTradeInfo. The sequence numbers come as arguments, since that step
// does not store them.
void OnTradeData::callOnTradeJIT(Heap* heap, const Velocore::VelocoreValue& context, const std::string& account,
                                 long long seqNum, long long tradeSeqNum) {
    if (jitFunc_ == nullptr) return;
    writeFill(pendingTrade_, account, *jit_.instance(), seqNum, tradeSeqNum);
    callWithMessageInstance(jitFunc_, heap, context, *jit_.instance());
}

// Calls the function once per fill, in vector order, with account and sequence numbers taken from
// each entry. The same instance is rewritten on each pass, so a fill's values last only until the
// next one is written.
void OnTradeData::callOnTradeJIT(Heap* heap, const std::vector<JitFill>& fills, const Velocore::VelocoreValue& context) {
    if (jitFunc_ == nullptr) return;
    for (const JitFill& fill : fills) {
        writeFill(fill.first, fill.second, *jit_.instance(), fill.first.seqNum, fill.first.tradeSeqNum);
        callWithMessageInstance(jitFunc_, heap, context, *jit_.instance());
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
