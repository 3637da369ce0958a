// The one-account front: set-up, callbacks, release, quotations, orders, indicators and setters,
// each call read in its one-account form and handed to the engine's own operation.
#include "backtest/AccountFront.h"

#include "backtest/ConfigDomains.h"
#include "backtest/ManagerArgs.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/StrategyCallbackChecks.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcxplugin/IArgStream.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

void AccountFront::takeReference(const ConstantSP&) {}

void AccountFront::installPositionalCallbacks(Heap* heap, const StrategyCallbacks& checked,
                                              const ConstantSP& givenAfterTrading, const DictionarySP& stored) {
    FunctionDefSP afterTrading = checkPositionalCallback(givenAfterTrading, "afterTrading", 1, false);
    if (!isNullValue(givenAfterTrading)) setIfGiven(stored, "afterTrading", afterTrading);
    engine_.setEventCallbacks(heap, stored);
    engine_.initializeEngine(heap, checked.initialize, checked.beforeTrading, checked.quote, checked.onSnapshot,
                             checked.onOrder, checked.onTrade, afterTrading, checked.finalize, FunctionDefSP(),
                             DictionarySP());
}

void AccountFront::takeTimers(const ConstantSP& onTimer) {
    engine_.initOnTimeCallback(isNullValue(onTimer) ? ConstantSP() : onTimer);
}

void AccountFront::installCallbacks(Heap* heap, const StrategyCallbacks& checked, const DictionarySP&) {
    engine_.initializeEngine(heap, checked.initialize, checked.beforeTrading, checked.quote, checked.onSnapshot,
                             checked.onOrder, checked.onTrade, checked.afterTrading, checked.finalize,
                             checked.onTransaction, DictionarySP());
}

void AccountFront::release(Heap* heap, const ReleaseStep& attempt) {
    attempt([&] { engine_.Uninitialize(heap); });
}

void AccountFront::appendQuotation(Heap* heap, const ConstantSP& msg) {
    if (msg.isNull() || !msg->isTable()) argumentError("appendQuotationMsg", "The 2nd arg must be a table.");
    if (msg->rows() > 0) engine_.appendQuotationMsg(heap, asType<Table>(msg));
}

ConstantSP AccountFront::submitOrder(Heap* heap, const std::vector<ConstantSP>& args, const std::string& label) {
    const int orderType = orderTypeArg(args, 3);
    const std::string strategy = optionalString(args, 4, "", "submitOrder", ACCOUNT_NOT_TEXT);
    checkNamedAccount("submitOrder", strategy);
    return engine_.submitStrategyOrder(heap, label, args[1], orderType, strategy);
}

bool AccountFront::readCancellation(const std::vector<ConstantSP>& args, int maximum, OrderSelection& read) const {
    read = readCancelSelection(args, maximum);
    return !engine_.replayingInitialize();
}

ConstantSP AccountFront::cancelOrder(Heap* heap, const std::vector<ConstantSP>& args) {
    OrderSelection read;
    const bool acts = readCancellation(args, 5, read);
    checkNamedAccount("cancelOrder", read.account);
    if (acts) engine_.cancelOrder(heap, read.symbol, read.orders, read.label);
    return voidResult();
}

ConstantSP AccountFront::subscribeIndicator(Heap* heap, const std::vector<ConstantSP>& args) {
    const ConstantSP type = argAt(args, 1);
    if (!isScalarOf(type, DT_STRING)) argumentError("subscribeIndicator", "marketDataType should be a string scalar.");
    const ConstantSP dict = argAt(args, 2);
    if (dict.isNull() || !dict->isDictionary()) argumentError("subscribeIndicator", "dict should be a dictionary.");
    const std::string account = optionalString(args, 3, "", "subscribeIndicator", "account should be string scalar.");
    engine_.subscribeIndicator(heap, marketDataAlias(type->getString()), dict, account);
    return new String("SubscribeIndicator finished.");
}

ConstantSP AccountFront::genIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                             const std::string& accountType) {
    checkNamedAccount("genIndicatorColumns", accountType);
    return engine_.genIndicatorColumns(heap, marketDataType);
}

void AccountFront::setRealTimeOutputTable(Heap* heap, const DictionarySP& output) {
    RealTimeOutputTables record = outputs_;
    const Strategy group = engine_.config.strategyGroup;
    readRealTimeOutputTables(record, output,
                             group == Strategy::securityCreditAccount ? creditOutputKeys() : accountOutputKeys(),
                             engineKindName(engine_.config) + " engine");
    engine_.setRealTimeOutputTable(heap, record);
    outputs_ = record;
}

void AccountFront::setSecurityReferenceData(const TableSP&, const std::vector<ConstantSP>&) {
    // The established text, then the engines it leaves out: "futures" reads as the whole contract page.
    argumentError("setSecurityReferenceData",
                  "Only securityCreditAccount or futures backtest engine support setSecurityReference interface "
                  "(the universal and multiAsset engines too; not the " +
                      engineKindName(engine_.config) + " engine).");
}

namespace {

// A price given as another number type than DOUBLE (an integer, a FLOAT, a decimal; a whole NumPy
// long double arrives as an integer) as the DOUBLE of its value, as updatePosition reads its price.
ConstantSP priceAsDouble(const ConstantSP& arg) {
    const DATA_CATEGORY category = arg->getCategory();
    if (arg->getType() == DT_DOUBLE || (category != INTEGRAL && category != FLOATING && category != DENARY)) return arg;
    return arg->isNull() ? Util::createNullConstant(DT_DOUBLE) : ConstantSP(new Double(arg->getDouble()));
}

// The arguments with an empty quantity or price (None, pd.NA, or a NaT) as their type's null, which
// the engine names empty in the order it checks the fields, as the initial-positions table names an
// empty cell; an empty last price is left out, as None is.
std::vector<ConstantSP> emptiedPositionArgs(const std::vector<ConstantSP>& args) {
    std::vector<ConstantSP> read = args;
    const DATA_TYPE types[] = {DT_LONG, DT_DOUBLE};
    for (size_t index = 2; index < read.size() && index <= 4; ++index) {
        const ConstantSP& arg = read[index];
        if (arg.isNull() || !arg->isScalar()) continue;
        if (index >= 3) read[index] = priceAsDouble(arg);
        const bool emptyTime = arg->getCategory() == TEMPORAL && arg->isNull();
        if (arg->getType() != DT_VOID && !emptyTime) continue;
        read[index] = index < 4 ? Util::createNullConstant(types[index - 2]) : ConstantSP(new Void());
    }
    return read;
}

}  // namespace

void AccountFront::setPosition(const std::vector<ConstantSP>& given) {
    const std::vector<ConstantSP> args = emptiedPositionArgs(given);
    IArgStream stream(args, setPositionArgs, {4, 6});
    long long engineArg = 0;
    std::string symbol, account;
    long long qty = 0;
    double orderPrice = 0, lastPrice = 0;
    stream >> engineArg >> symbol >> qty >> orderPrice >> lastPrice >> account;
    if (lastPrice == 0) lastPrice = orderPrice;
    // Refused before the engine sets anything: the position and the cash stay as they were.
    checkNamedAccount("setPosition", account);
    engine_.setPosition(symbol, qty, orderPrice, lastPrice, account);
}

}  // namespace BacktestPlugin
}  // namespace hcx
