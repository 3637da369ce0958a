// What the quotation loops write as they walk the rows: the trade date, trade time and bar time
// of the strategy's context (with the once-per-row stop check), and the latest price per symbol.
#include <cmath>
#include <string>

#include "backtest/engine/AccountBenchmark.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

void setContextAttribute(CommonContextInfo& info, int field, Velocore::ValueType type, long long value) {
    if (info.contextInstance.isNull()) return;
    Velocore::VelocoreValue cell;
    cell.type = type;
    cell.flags = 0;
    if (type == Velocore::VT_DATE) {
        cell.value.intVal = static_cast<int>(value);
    } else {
        cell.value.longVal = value;
    }
    info.contextInstance->setAttribute(field, cell);
}

}  // namespace

void BacktestEngine::setTradeDate(int date, const ConstantSP& slot) {
    if (config.jit) {
        setContextAttribute(commonContext, commonContext.tradeDateIndex, Velocore::VT_DATE, date);
    } else {
        slot->setInt(date);
    }
}

ConstantSP BacktestEngine::tradeTimeSlot() const { return config.jit ? ConstantSP() : context->getMember("tradeTime"); }

void BacktestEngine::showTradeTime(long long time, const ConstantSP& slot) {
    shownTradeTime = time;
    if (firstShownTradeTime == 0) firstShownTradeTime = time;
    if (dayOpenTradeTime <= settledTradeTime && time > settledTradeTime) dayOpenTradeTime = time;
    if (config.jit) {
        setContextAttribute(commonContext, commonContext.tradeTimeIndex, Velocore::VT_TIMESTAMP, time);
    } else {
        slot->setLong(time);
    }
}

void BacktestEngine::setTradeTime(long long time, const ConstantSP& slot) {
    showTradeTime(time, slot);
    // In both modes, so that a JIT run can be stopped and its status shows where it is.
    status.snapshotTimestamp = time;
    checkForceStop();
    raiseOwedStop();
}

void BacktestEngine::setBarTime(long long time, const ConstantSP& slot) {
    if (config.jit) {
        setContextAttribute(commonContext, commonContext.barTimeIndex, Velocore::VT_TIMESTAMP, time);
    } else {
        slot->setLong(time);
    }
}

void BacktestEngine::updateLastPrice(const std::string& symbol, double price, bool updateBenchmark) {
    // An account engine of a multi-asset engine also follows the shared account's benchmark.
    if (config.isMultiAssetSubEngine && accountBenchmark) accountBenchmark->updateLastPrice(symbol, price);
    lastPrices[symbol] = price;
    if (updateBenchmark) updateBenchmarkStartPrice(symbol);
}

double BacktestEngine::getPriceHelper(const std::string& symbol,
                                      const std::unordered_map<std::string, double>& prices) const {
    auto it = prices.find(symbol);
    if (it == prices.end()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Market data for symbol " + symbol +
                               " has not been received yet, and its last price is unavailable.");
    }
    return it->second;
}

DictionarySP BacktestEngine::getLastestPrices(const std::string& symbol) const {
    DictionarySP prices = Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr);
    auto put = [&](const std::string& key, double price) {
        prices->set(key, new Double(std::isfinite(price) ? price : NULL_DOUBLE));
    };
    if (symbol.empty()) {
        for (const auto& [key, price] : lastPrices) put(key, price);
    } else {
        put(symbol, getPriceHelper(symbol, lastPrices));
    }
    return prices;
}

}  // namespace BacktestPlugin
}  // namespace hcx
