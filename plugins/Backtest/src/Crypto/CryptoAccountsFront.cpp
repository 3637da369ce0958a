// The crypto engine's front: set-up, callbacks, release, quotations, orders and indicators by
// account, with the caller's heap installed where strategy code may run.
#include <algorithm>
#include <iterator>

#include "backtest/CryptoAccountsFront.h"

#include <unordered_map>

#include "backtest/CallArguments.h"
#include "backtest/OnTimer.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/StrategyCallbackChecks.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcxplugin/IArgStream.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

// The reference table is spread over the spot, futures and option accounts by contract type,
// together with the funding rates read from the configuration. A wrong row raises an error from
// here.
void CryptoAccountsFront::takeReference(const ConstantSP& reference) {
    accounts_.setSecurityInfo(asType<Table>(reference));
}

// The callbacks come as a list in which the place alone gives the type, so the order of `given`
// must stay the order the stream reads. afterTrading is passed as the caller gave it, not as the
// checked set holds it.
void CryptoAccountsFront::installPositionalCallbacks(Heap* heap, const StrategyCallbacks& checked,
                                                     const ConstantSP& givenAfterTrading, const DictionarySP& stored) {
    // The callback map reads the checked callbacks, stand-ins included; afterTrading stays optional.
    std::vector<ConstantSP> given{checked.initialize, checked.beforeTrading, checked.quote,     checked.onSnapshot,
                                  checked.onOrder,    checked.onTrade,       givenAfterTrading, checked.finalize};
    IArgStream stream(given);
    std::unordered_map<UserCallbackType, FunctionDefSP> callbackMap;
    stream >> callbackMap;
    // setCallbacks goes first: it reads the starting cash and makes the strategy caller, and
    // initializePolicy skips the strategy's initialize without an error when there is no caller.
    // The event callbacks are set last, under the same heap.
    withHeap(heap, [&](CryptocurrencyOperations& crypto) {
        crypto.setCallbacks(callbackMap);
        crypto.initializePolicy(heap);
        engine_.setEventCallbacks(heap, stored);
    });
}

void CryptoAccountsFront::takeTimers(const ConstantSP& onTimer) {
    // The accounts run no timers: one given would be taken and never run.
    refuseTimers(isNullValue(onTimer) ? ConstantSP() : onTimer, engine_.profile.quotation.dayBars, "cryptocurrency");
}

// Here each callback is keyed by its type, so the order of the entries does not matter. The quote
// callback is filed as onBar, and afterTrading is the checked one, unlike in the positional form.
void CryptoAccountsFront::installCallbacks(Heap* heap, const StrategyCallbacks& checked, const DictionarySP&) {
    std::unordered_map<UserCallbackType, FunctionDefSP> callbackMap{
        {UserCallbackType::initialize, checked.initialize},
        {UserCallbackType::finalize, checked.finalize},
        {UserCallbackType::beforeTrading, checked.beforeTrading},
        {UserCallbackType::afterTrading, checked.afterTrading},
        {UserCallbackType::onBar, checked.quote},
        {UserCallbackType::onSnapshot, checked.onSnapshot},
        {UserCallbackType::onOrder, checked.onOrder},
        {UserCallbackType::onTrade, checked.onTrade}};
    withHeap(heap, [&](CryptocurrencyOperations& crypto) {
        // This refuses bar data without onBar and snapshot data without onSnapshot, so such a
        // strategy is turned away before its initialize runs.
        crypto.setCallbacks(callbackMap);
        crypto.initializePolicy(heap);
    });
}

// The outer attempt keeps the heap scope open around the whole loop, and each account's Uninit is
// an attempt of its own within it.
void CryptoAccountsFront::release(Heap* heap, const ReleaseStep& attempt) {
    attempt([&] {
        CryptoHeapScope heapScope(accounts_, heap);
        for (CryptocurrencyAccountOperations* account : accounts_.accounts()) attempt([account] { account->Uninit(); });
    });
}

void CryptoAccountsFront::appendQuotation(Heap* heap, const ConstantSP& msg) {
    // The pointer is tested before isTable is called on it, and the row count is read from a table
    // only.
    if (msg.isNull() || !msg->isTable()) argumentError("appendQuotationMsg", "The 2nd arg must be a table.");
    // An empty table is accepted and does nothing: no heap is installed and no account sees it.
    if (msg->rows() == 0) return;
    withHeap(heap, [&](CryptocurrencyOperations& crypto) { crypto.appendQuotation(asType<Table>(msg)); });
}

ConstantSP CryptoAccountsFront::submitOrder(Heap* heap, const std::vector<ConstantSP>& args, const std::string&) {
    // A null past the last argument is one left out, as on every engine.
    std::size_t given = args.size();
    while (given > 5 && (args[given - 1].isNull() || args[given - 1]->getType() == DT_VOID)) --given;
    // The loop above stops at five, so a null account still counts as given. Seven arguments
    // ending in two nulls come to five and pass; four arguments, or six with a real sixth, are
    // refused.
    if (given != 5) {
        argumentError("submitOrder", "cryptocurrency submitOrder(engine, msg, label, algoType, account) need 5 arguments");
    }
    IArgStream stream(args);
    ConstantSP skippedEngine, message, skippedType;
    std::string label, account;
    // The stream reads by position, so the engine and the order type are taken into unused
    // variables to reach the label and the account.
    stream >> skippedEngine >> message >> label >> skippedType >> account;
    // Read as every engine reads it: a number of another type is never cast into a type.
    const int algoType = orderTypeArg(args, 3);
    // The accounts place plain orders only: another type would be placed as one without a word.
    if (algoType != 0) {
        argumentError("submitOrder", "Algorithm order type " + std::to_string(algoType) +
                                         " is not one of the cryptocurrency engine's: 0.");
    }
    return withHeap(heap, [&](CryptocurrencyOperations& crypto) {
        return crypto.submitOrder(account, label, message);
    });
}

ConstantSP CryptoAccountsFront::cancelOrder(Heap* heap, const std::vector<ConstantSP>& args) {
    // The selection is read before the heap is installed, so arguments refused here leave the
    // accounts untouched.
    const OrderSelection read = readCancelSelection(args, 5);
    withHeap(heap, [&](CryptocurrencyOperations& crypto) {
        crypto.cancelOrder(read.account, read.label, read.orders, read.symbol);
    });
    return voidResult();
}

ConstantSP CryptoAccountsFront::subscribeIndicator(Heap* heap, const std::vector<ConstantSP>& args) {
    requireCount(args, 4, "subscribeIndicator", "engine, marketDataType, dict, account");
    IArgStream stream(args);
    ConstantSP skippedEngine, dict;
    std::string marketDataType, account;
    stream >> skippedEngine >> marketDataType >> dict >> account;
    withHeap(heap, [&](CryptocurrencyOperations& crypto) {
        // "ohlc" is "kline" here too, as on every engine.
        crypto.accountSubscribeIndicator(callargs::marketDataAlias(marketDataType), dict, account);
    });
    return voidResult();
}

ConstantSP CryptoAccountsFront::genIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                                    const std::string& accountType) {
    // The heap is handed on as an argument here, not installed through withHeap.
    return accounts_.genCryptoIndicatorColumns(heap, marketDataType, accountType);
}

void CryptoAccountsFront::setRealTimeOutputTable(Heap* heap, const DictionarySP& output) {
    // The tables are read into copies and written back after the accounts have taken them, so an
    // error in either step leaves accountOutputs_ as it was. The places are those of
    // cryptoAccountSlot: spot, futures, option.
    RealTimeOutputTables records[3] = {accountOutputs_[0], accountOutputs_[1], accountOutputs_[2]};
    readAccountOutputTables(output, CRYPTO_ACCOUNTS, cryptoAccountSlot, records, cryptoOutputKeys(), "cryptocurrency engine");
    accounts_.setRealTimeOutputTable(heap, records[0], records[1], records[2]);
    std::copy(std::begin(records), std::end(records), std::begin(accountOutputs_));
}

}  // namespace BacktestPlugin
}  // namespace hcx
