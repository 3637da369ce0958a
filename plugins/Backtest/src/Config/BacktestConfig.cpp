// Reading and checking the configuration dictionary, key by key, in a fixed order: the first
// invalid value ends parsing with its message.
#include "backtest/BacktestConfig.h"

#include <cmath>
#include <string>

#include "backtest/ConfigDomains.h"
#include "backtest/ReferenceRange.h"

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "backtest/MessagePrefix.h"
#include "backtest/BacktestLog.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {
namespace {


DictionarySP newStringAnyDictionary() { return Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr); }

bool isNullValue(const ConstantSP& value) { return value.isNull() || value->isNull(); }

// The strategy's context: any dictionary with text keys. One of a single value type (all numbers,
// say) is copied into a dictionary of any values, so that the strategy may store what it likes.
DictionarySP contextDictionary(const ConstantSP& given) {
    auto* asDictionary = given->isDictionary() ? dynamic_cast<Dictionary*>(given.get()) : nullptr;
    if (asDictionary == nullptr || asDictionary->getKeyType() != DT_STRING) {
        throw RuntimeException(PREFIX + "Invalid context type, must be a dictionary with string -> any type.");
    }
    if (given->getType() == DT_ANY) return DictionarySP(asDictionary);
    DictionarySP copy = newStringAnyDictionary();
    ConstantSP keys = asDictionary->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        copy->set(key, asDictionary->getMember(key));
    }
    return copy;
}

// The lot rule is the interbank simulator's: the exchange engine keeps the exchange's lots, and
// under matchingMode 3 (which bars require) orders fill without the simulator.
void warnUnusedLotRule(const DictionarySP& dict, Strategy group, int bondType, int matchingMode) {
    if (group != Strategy::bond || isNullValue(dict->getMember("tradeInLots"))) return;
    const char* reason = bondType == XSHG      ? "an XSHGBond engine keeps the exchange's lots"
                         : matchingMode == 3   ? "under matchingMode 3 any quantity above 0 fills"
                                               : nullptr;
    if (reason == nullptr) return;
    backtestLog<severity_type::info>(PREFIX, "Config key tradeInLots is ignored: ", reason, ".");
    hcxplugin::reportUnusedConfigKey("tradeInLots", reason);
}

// Strategy group by name; "cfets_bond" is an alias of "CFETSBond".
Strategy parseStrategyGroup(std::string name, BacktestConfig& config) {
    if (name == "cfets_bond") name = "CFETSBond";
    if (name == "stock" || name == "stocks") return Strategy::stock;
    if (name == "futures") return Strategy::futures;
    if (name == "option" || name == "options") return Strategy::option;
    if (name == "securityCreditAccount") return Strategy::securityCreditAccount;
    if (name == "universal") {
        config.futuresType = "universal";
        return Strategy::futures;
    }
    if (name == "cryptocurrency") return Strategy::cryptocurrency;
    if (name == "CFETSBond") return Strategy::bond;
    if (name == "XSHGBond") {
        config.bondType = XSHG;
        return Strategy::bond;
    }
    if (name == "multiAsset") return Strategy::multiAsset;
    throw RuntimeException(PREFIX + "Invalid config: can't recognize strategyGroup " + name +
                           ". The strategyGroup is one of: stock, futures, universal, option, securityCreditAccount, "
                           "cryptocurrency, CFETSBond, XSHGBond, multiAsset.");
}

void checkMatchingMode(int mode, int dataType, Strategy group) {
    if (mode == 3) return;
    if (dataType >= 3) {
        if (mode == 1 || mode == 2) return;
        throw IllegalArgumentException("checkMatchingModeInvalid",
                                       PREFIX + "Invalid config: matchingMode must be 1, 2 or 3.");
    }
    if (mode == 1 || (mode == 4 && group == Strategy::cryptocurrency)) return;
    throw RuntimeException(PREFIX + "Invalid config: matchingMode " + std::to_string(mode) + " is invalid in data type" +
                           std::to_string(dataType) + ".");
}

// A non-null DOUBLE vector of three elements, or the key's messages.
ConstantSP threeDoubles(const ConstantSP& value, const std::string& key) {
    if (isNullValue(value) || !value->isVector() || value->getType() != DT_DOUBLE) {
        throw IllegalArgumentException("getMarginTradingConfig",
                                       PREFIX + "Invalid config: " + key + " must be a double vector.");
    }
    if (value->size() != 3) {
        throw RuntimeException(PREFIX + "Invalid config: " + key + " should be a double vector with 3 elements.");
    }
    // An empty value cannot be ordered against the others: it gets its domain's refusal before they
    // are compared.
    for (int i = 0; i < 3; ++i) {
        const double number = value->getDouble(i);
        if (number != NULL_DOUBLE && std::isfinite(number)) continue;
        for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
            if (key != domain.key) continue;
            throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: " + key + " must be " +
                                                            describeDomain(domain) +
                                                            ", not a vector holding null (NaN, None or an infinity).");
        }
    }
    return value;
}

// Stored in reverse of the given order; the stored values must not decrease.
void readConcentration(const DictionarySP& dict, const std::string& key, bool& present, double (&target)[3]) {
    ConstantSP value = dict->getMember(key);
    if (isNullValue(value)) return;
    threeDoubles(value, key);
    present = true;
    for (int i = 0; i < 3; ++i) target[i] = value->getDouble(2 - i);
    if (target[1] > target[2]) {
        throw RuntimeException(PREFIX + "The third value of " + key + " can't less than the second value.");
    }
    if (target[0] > target[1]) {
        throw RuntimeException(PREFIX + "The second value of " + key + " can't less than the first value.");
    }
}

}  // namespace

BacktestConfig::BacktestConfig() : context(newStringAnyDictionary()), eventCallbacks(newStringAnyDictionary()) {}

void BacktestConfig::getBacktestConfig(const DictionarySP& dict, bool fromCreateBacktester, bool jit) {
    this->fromCreateBacktester = fromCreateBacktester;
    this->jit = jit;
    warnUnknownConfigKeys(dict);
    getIntConfig(startDate, dict, "startDate", DT_DATE, 0, false);
    getIntConfig(endDate, dict, "endDate", DT_DATE, 0, false);
    getIntConfig(dataType, dict, "dataType", DT_INT, 0, false);
    getIntConfig(latency, dict, "latency", DT_INT, 0, true);
    getIntConfig(matchingMode, dict, "matchingMode", DT_INT, 1, true);
    getBoolConfig(msgAsTable, dict, "msgAsTable", false);
    getBoolConfig(enableAlgoOrder, dict, "enableAlgoOrder", false);
    getStringConfig(futuresType, dict, "futuresType", "commodity", true);
    getBoolConfig(msgAsPiecesOnSnapshot, dict, "msgAsPiecesOnSnapshot", false);
    std::string groupName;
    getStringConfig(groupName, dict, "strategyGroup", "", false);
    strategyGroup = parseStrategyGroup(groupName, *this);

    checkDataTypeOfGroup(dataType, strategyGroup, bondType == XSHG);
    checkMatchingMode(matchingMode, dataType, strategyGroup);
    if (msgAsTable && strategyGroup == Strategy::bond) {
        throw RuntimeException(PREFIX + "StrategyGroup CCFX_bond only support msgAsTable is false.");
    }
    if (enableAlgoOrder && strategyGroup != Strategy::stock && strategyGroup != Strategy::futures &&
        strategyGroup != Strategy::option) {
        throw RuntimeException(PREFIX + "Invalid config: only support enableAlgoOrder in stock, futures, and option type.");
    }
    if (fromCreateBacktester) msgAsTable = false;
    // Both creation forms read the strategy's context by one rule: a context given to
    // createBacktestEngine is the callbacks' too, not dropped without a word.
    ConstantSP given = dict->getMember("context");
    if (isNullValue(given)) {
        context = newStringAnyDictionary();
    } else {
        context = contextDictionary(given);
        // The stored configuration shows (and the JIT context is built from) the context taken.
        if (context.get() != given.get()) dict->set("context", context);
    }
    // The crypto engine reads its own keys, and checks them, when it is built.
    if (strategyGroup == Strategy::cryptocurrency) return;
    if (strategyGroup != Strategy::multiAsset) {
        getDoubleConfig(cash, dict, "cash", false, 0);
        if (!(cash > 0)) throw RuntimeException(PREFIX + "Initial cash must greater than zero.");
    }
    getDoubleConfig(commission, dict, "commission", true, 0);
    getDoubleConfig(tax, dict, "tax", true, 0);
    getLongConfig(frequency, dict, "frequency", 0);
    // Without a frequency tick data are not cut into bars: they come combined with snapshots.
    combineQuotation = frequency <= 0;
    getLongConfig(depth, dict, "depth", 10);
    getStringConfig(benchmark, dict, "benchmark", "", true);
    getBoolConfig(enableSubscriptionToTickQuotes, dict, "enableSubscriptionToTickQuotes", false);
    getBoolConfig(addTimeColumnInIndicator, dict, "addTimeColumnInIndicator", false);
    getDoubleConfig(matchingRatio, dict, "matchingRatio", true, NULL_DOUBLE);
    getDoubleConfig(orderBookMatchingRatio, dict, "orderBookMatchingRatio", true, NULL_DOUBLE);
    getIntConfig(outputQueuePosition, dict, "outputQueuePosition", DT_INT, 0, true);
    getBoolConfig(outputOrderInfo, dict, "outputOrderInfo", false);
    getBoolConfig(tradeInLots, dict, "tradeInLots", true);
    warnUnusedLotRule(dict, strategyGroup, bondType, matchingMode);
    getBoolConfig(outputSeqNum, dict, "outputSeqNum", false);
    getBoolConfig(outputTradeSeqNum, dict, "outputTradeSeqNum", false);
    getBoolConfig(multiAssetQuoteUnifiedInput, dict, "multiAssetQuoteUnifiedInput", true);
    getBoolConfig(enableMinimumPerTransactionFee, dict, "enableMinimumPerTransactionFee", false);
    getBoolConfig(enableSellCloseRestrict, dict, "enableSellCloseRestrict", false);
    getBoolConfig(mutualTrigger, dict, "mutualTrigger", false);
    getBoolConfig(immediateOrderConfirmation, dict, "immediateOrderConfirmation", false);
    getBoolConfig(immediateCancel, dict, "immediateCancel", false);

    if (enableMinimumPerTransactionFee && strategyGroup != Strategy::stock) {
        throw IllegalArgumentException("getBacktestConfig",
                                       PREFIX + "Invalid config: only stock support enableMinimumPerTransactionFee.");
    }
    if (enableSellCloseRestrict && strategyGroup != Strategy::stock) {
        throw IllegalArgumentException("getBacktestConfig",
                                       PREFIX + "Invalid config: only stock support enableSellCloseRestrict.");
    }
    ConstantSP positions = dict->getMember("setLastDayPosition");
    if (!isNullValue(positions)) setPosition(positions);
    checkMatchingRatios();
    if (outputQueuePosition != 0 && enableAlgoOrder) {
        throw RuntimeException(PREFIX + "Not support outputQueuePosition when enableAlgoOrder is true yet. ");
    }
    ConstantSP prevClose = dict->getMember("prevClosePrice");
    if (!isNullValue(prevClose)) {
        if (!prevClose->isTable()) {
            throw IllegalArgumentException("getBacktestConfig", PREFIX + "Invalid config: prevClosePrice must be a table.");
        }
        if (dataType != 0 && dataType != 5 && dataType != 6) {
            throw RuntimeException(PREFIX + "Invalid config: prevClosePrice must be set in dataType 0.");
        }
        prevClosePrice = convertPreClosePrice(TableSP(static_cast<Table*>(prevClose.get())));
    }
    ConstantSP dividends = dict->getMember("stockDividend");
    if (!isNullValue(dividends)) {
        if (!dividends->isTable()) {
            throw IllegalArgumentException("getBacktestConfig", PREFIX + "Invalid config: stockDividend must be a table.");
        }
        stockDividend = TableSP(static_cast<Table*>(dividends.get()));
    }
    if (strategyGroup == Strategy::securityCreditAccount) {
        getMarginTradingConfig(dict);
    } else if (strategyGroup == Strategy::futures || strategyGroup == Strategy::option) {
        getDoubleConfig(maintenanceMargin, dict, "maintenanceMargin", true, 0.75);
    }
    checkConfigDomains(dict, strategyGroup);
}

ConstantSP BacktestConfig::givenContext() const {
    ConstantSP given = configDict.isNull() ? ConstantSP() : configDict->getMember("context");
    if (!given.isNull() && given->isNothing()) return nullptr;
    return given;
}

void BacktestConfig::checkMatchingRatios() const {
    if (matchingRatio != NULL_DOUBLE && (matchingRatio < 0 || matchingRatio > 1)) {
        throw IllegalArgumentException("checkMatchingRatioInvalid",
                                       PREFIX + "Invalid config: matchingRatio must not larger than 1 or less than 0, not " +
                                           shownValue(matchingRatio) + ".");
    }
    if (orderBookMatchingRatio != NULL_DOUBLE && orderBookMatchingRatio < 0) {
        throw IllegalArgumentException("checkOrderBookMatchingRatioInvalid",
                                       PREFIX + "Invalid config: orderBookMatchingRatio must not less than 0");
    }
}

void BacktestConfig::getMarginTradingConfig(const DictionarySP& dict) {
    getDoubleConfig(lineOfCredit, dict, "lineOfCredit", false, 0);
    getDoubleConfig(marginTradingInterestRate, dict, "marginTradingInterestRate", false, 0);
    getDoubleConfig(secuLendingInterestRate, dict, "secuLendingInterestRate", false, 0);
    getBoolConfig(repayWithoutMarginBuy, dict, "repayWithoutMarginBuy", false);
    ConstantSP margin = threeDoubles(dict->getMember("maintenanceMargin"), "maintenanceMargin");
    for (int i = 0; i < 3; ++i) marginCallRatio[i] = margin->getDouble(i);
    if (marginCallRatio[1] > marginCallRatio[0]) {
        throw RuntimeException(PREFIX + "The caution line of marginCallRatio can't less than the margin line.");
    }
    if (marginCallRatio[2] > marginCallRatio[1]) {
        throw RuntimeException(PREFIX + "The margin line of marginCallRatio can't less than the bottom line.");
    }
    readConcentration(dict, "longConcentration", hasLongConcentration, longConcentration);
    readConcentration(dict, "shortConcentration", hasShortConcentration, shortConcentration);
}

}  // namespace BacktestPlugin
}  // namespace hcx
