// Driving a run: quotation batches, the end marker, orders, cancellations and indicators.
#include <string>

#include "Manager/ManagerSupport.h"
#include "backtest/ManagerArgs.h"
#include "backtest/ManagerImpl.h"
#include "hcx/Dictionary.h"
#include "hcx/StringScalar.h"
#include "hcxplugin/IArgStream.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

// Set on constants the engine marks as order messages beside tables and tuples: the bit directly
// above the four data-form bits.
constexpr unsigned short ORDER_MESSAGE_FLAG = 1u << 12;

void checkEngineEnded(const BacktestEngine& engine) {
    if (!engine.status.isEnded()) return;
    const std::string& error = engine.status.getLastErrMsg();
    if (error.empty()) runtimeError("The engine was terminated due to receiving the END quotation.");
    runtimeError("The engine was terminated due to receiving an error.(Error msg: " + error + ")");
}

// "ohlc" and "snapshot_ohlc" are the user's names of "kline" and "snapshot_kline".
std::string marketDataAlias(const std::string& type) {
    if (type == "ohlc") return "kline";
    if (type == "snapshot_ohlc") return "snapshot_kline";
    return type;
}

std::string optionalString(const std::vector<ConstantSP>& args, std::size_t i, const std::string& fallback,
                           const char* operation, const std::string& message) {
    if (!isGiven(args, i)) return fallback;
    if (!isScalarOf(args[i], DT_STRING)) argumentError(operation, message);
    return args[i]->getString();
}

}  // namespace

ConstantSP BacktestManagerImpl::appendQuotationMsg(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    checkEngineEnded(*engine);
    // A callback's batch inside the running one would end it early and clear its running flag.
    if (engine->getIsRunning()) runtimeError("Can't appendQuotationMsg during appendQuotationMsg.");
    const ConstantSP msg = argAt(args, 1);
    const Strategy group = engine->config.strategyGroup;
    try {
        if (group == Strategy::multiAsset) {
            if (msg.isNull() || !msg->isDictionary()) {
                argumentError("appendQuotationMsg", "The 2nd arg must be a dictionary.");
            }
            if (msg->size() > 0) multiAssetOf(*engine).appendMultiQuotationMsg(heap, asType<Dictionary>(msg));
        } else {
            if (msg.isNull() || !msg->isTable()) argumentError("appendQuotationMsg", "The 2nd arg must be a table.");
            if (msg->rows() > 0) {
                if (group == Strategy::cryptocurrency) {
                    CryptocurrencyOperations& crypto = cryptocurrencyOf(*engine);
                    CryptoHeapScope heapScope(crypto, heap);
                    crypto.appendQuotation(asType<Table>(msg));
                } else {
                    engine->appendQuotationMsg(heap, asType<Table>(msg));
                }
            }
        }
    } catch (const std::exception& e) {
        engine->setEnd(true, e.what());
        throw;
    }
    return voidResult();
}

ConstantSP BacktestManagerImpl::appendEndMarker(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    checkEngineEnded(*engine);
    if (engine->getIsRunning()) runtimeError("Can't appendEndMarker during appendQuotationMsg.");
    engine->appendEndMarker(heap);
    return voidResult();
}

ConstantSP BacktestManagerImpl::submitOrder(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const ConstantSP msg = argAt(args, 1);
    const bool isOrderMessage = !msg.isNull() && (msg->isTable() || (msg->isVector() && msg->getType() == DT_ANY) ||
                                                  (msg->getFlags() & ORDER_MESSAGE_FLAG) != 0);
    if (!isOrderMessage) argumentError("submitOrder", "Msg must be a table or a tuple.");
    const std::string label = optionalString(args, 2, "", "submitOrder", "Label must be a string scalar.");
    if (engine->config.strategyGroup == Strategy::cryptocurrency) {
        if (args.size() != 5) {
            argumentError("submitOrder", "cryptocurrency submitOrder(engine, msg, label, algoType, account) need 5 arguments");
        }
        IArgStream stream(args);
        ConstantSP skippedEngine, message;
        std::string streamLabel, account;
        int algoType = 0;
        stream >> skippedEngine >> message >> streamLabel >> algoType >> account;
        return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
            return crypto.submitOrder(account, streamLabel, message);
        });
    }
    int orderType = 0;
    if (isGiven(args, 3)) {
        if (!isScalarOf(args[3], DT_INT)) argumentError("submitOrder", "OrderType must be a int scalar.");
        orderType = args[3]->getInt();
    }
    const std::string strategy = optionalString(args, 4, "", "submitOrder", "Strategy must be a string scalar.");
    return engine->submitStrategyOrder(heap, label, msg, orderType, strategy);
}

ConstantSP BacktestManagerImpl::cancelOrder(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const Strategy group = engine->config.strategyGroup;
    const bool perAccount = group == Strategy::cryptocurrency || group == Strategy::multiAsset;
    IArgStream stream(args, openOrdersArgs, {1, perAccount ? 5 : 4});
    long long engineArg = 0;
    std::string symbol, label, account;
    std::vector<long> orders;
    stream >> engineArg >> symbol >> orders >> label >> account;
    const std::vector<long long> orderIds(orders.begin(), orders.end());
    if (group == Strategy::cryptocurrency) {
        CryptocurrencyOperations& crypto = cryptocurrencyOf(*engine);
        CryptoHeapScope heapScope(crypto, heap);
        crypto.cancelOrder(account, label, orderIds, symbol);
        return voidResult();
    }
    if (symbol.empty() && orderIds.empty() && label.empty()) {
        argumentError("cancelOrder", "Must specify at least one condition in cancelOrder.");
    }
    if (engine->replayingInitialize()) return voidResult();
    if (group == Strategy::multiAsset) return multiAssetOf(*engine).cancelAccountOrder(heap, symbol, orderIds, label, account);
    engine->cancelOrder(heap, symbol, orderIds, label);
    return voidResult();
}

ConstantSP BacktestManagerImpl::subscribeIndicator(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    if (engine->config.strategyGroup == Strategy::cryptocurrency) {
        requireCount(args, 4, "subscribeIndicator", "engine, marketDataType, dict, account");
        IArgStream stream(args);
        ConstantSP skippedEngine, dict;
        std::string marketDataType, account;
        stream >> skippedEngine >> marketDataType >> dict >> account;
        CryptocurrencyOperations& crypto = cryptocurrencyOf(*engine);
        CryptoHeapScope heapScope(crypto, heap);
        crypto.accountSubscribeIndicator(marketDataType, dict, account);
        return voidResult();
    }
    const ConstantSP type = argAt(args, 1);
    if (!isScalarOf(type, DT_STRING)) argumentError("subscribeIndicator", "marketDataType should be a string scalar.");
    const ConstantSP dict = argAt(args, 2);
    if (dict.isNull() || !dict->isDictionary()) argumentError("subscribeIndicator", "dict should be a dictionary.");
    const std::string account = optionalString(args, 3, "", "subscribeIndicator", "account should be string scalar.");
    engine->subscribeIndicator(heap, marketDataAlias(type->getString()), dict, account);
    return new String("SubscribeIndicator finished.");
}

ConstantSP BacktestManagerImpl::genIndicatorColumns(Heap* heap, std::vector<ConstantSP>& args) {
    const std::string marketDataType = marketDataAlias(
        optionalString(args, 1, "", "genIndicatorColumns", "marketDataType must be a string scalar."));
    const std::string accountType =
        optionalString(args, 2, "stock", "genIndicatorColumns", "accountType must be a string scalar.");
    LockedEngine engine = lockBacktestEngine(args);
    switch (engine->config.strategyGroup) {
        case Strategy::cryptocurrency:
            return cryptocurrencyOf(*engine).genCryptoIndicatorColumns(heap, marketDataType, accountType);
        case Strategy::multiAsset:
            return multiAssetOf(*engine).genAccountIndicatorColumns(marketDataType, accountType);
        default:
            return engine->genIndicatorColumns(heap, marketDataType);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
