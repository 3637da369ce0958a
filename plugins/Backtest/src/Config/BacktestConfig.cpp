// Reading and checking the configuration dictionary, key by key, in a fixed order: the first
// invalid value ends parsing with its message.
#include "backtest/BacktestConfig.h"

#include <cmath>
#include <string>

#include "backtest/ConfigDomains.h"
#include "backtest/ReferenceRange.h"

#include "hcx/ContainerFactory.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"
#include "backtest/MessagePrefix.h"
#include "backtest/BacktestLog.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "hcxplugin/NotedRefusal.h"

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
    // The engine fills these entries itself for every callback: a value given under one of them would
    // never be seen. Refused on both creation forms, in the JIT form's words.
    for (const char* reserved : {"tradeTime", "tradeDate", "barTime", "engine"}) {
        const ConstantSP value = asDictionary->getMember(reserved);
        if (!value.isNull() && !value->isNothing() && !value->isNull()) {
            throw RuntimeException(PREFIX + "Invalid config: config context dictionary should't have these keys: "
                                            "tradeTime, tradeDate, barTime, engine.");
        }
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
// under matchingMode 3 (which bars require) any quantity above 0 fills without the simulator.
void warnUnusedLotRule(const BacktestConfig& config) {
    if (isNullValue(config.given("tradeInLots"))) return;
    if (config.bondType == XSHG) {
        warnConfigKeyUnreadBy("tradeInLots", "XSHGBond engine");
    } else if (config.matchingMode == 3) {
        warnConfigKeyUnreadBy("tradeInLots", "CFETSBond engine under matchingMode 3");
    }
}

// createBacktester hands every quotation callback dictionaries: a table asked for is not given.
void warnTablesNotHanded(const BacktestConfig& config) {
    if (!config.fromCreateBacktester || !config.msgAsTable) return;
    const char* reason = "createBacktester hands the quotation callbacks dictionaries; createBacktestEngine takes it";
    backtestLog<severity_type::info>(PREFIX, "Config key msgAsTable is ignored: ", reason, ".");
    hcxplugin::reportUnusedConfigKey("msgAsTable", reason);
}

// The stock, credit, futures and option engines cut snapshots into pieces for createBacktester's
// Python dictionaries only: createBacktestEngine and JIT callbacks get the whole snapshot time.
void warnPiecesNotCut(const BacktestConfig& config) {
    if ((config.fromCreateBacktester && !config.jit) || !config.msgAsPiecesOnSnapshot) return;
    const Strategy group = config.strategyGroup;
    if (group != Strategy::stock && group != Strategy::securityCreditAccount && group != Strategy::futures &&
        group != Strategy::option)
        return;
    // Off snapshots the key is said to be unread on those data already.
    if (config.dataType != 1 && config.dataType != 2) return;
    const char* const form = config.fromCreateBacktester ? " engine with JIT callbacks" : " engine under createBacktestEngine";
    warnConfigKeyUnreadBy("msgAsPiecesOnSnapshot", engineKindName(config) + form);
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
    throw RuntimeException(PREFIX + "Invalid config: can't recognize strategyGroup " + Util::namedByEnds(name) +
                           ". The strategyGroup is one of: stock, futures, universal, option, securityCreditAccount, "
                           "cryptocurrency, CFETSBond, XSHGBond, multiAsset.");
}

bool isNumberType(DATA_TYPE type) {
    const DATA_CATEGORY category = Util::getCategory(type);
    return category == INTEGRAL || category == FLOATING || category == DENARY;
}

// A list of numbers no one vector type holds (Decimals of several scales, Decimals beside floats)
// arrives as a vector of scalars: numbers all the same, empty ones among them.
bool holdsNumberScalars(const ConstantSP& value) {
    if (value->getType() != DT_ANY) return false;
    for (INDEX i = 0; i < value->size(); ++i) {
        const ConstantSP element = value->get(i);
        if (element.isNull() || element->getForm() != DF_SCALAR) return false;
        if (!isNumberType(element->getType()) && element->getType() != DT_VOID) return false;
    }
    return true;
}

// A vector of numbers of another type (ints, float32, decimals of any scales) is stored as the
// DOUBLE vector it means, as a number key takes any number; anything else is left for the readers
// to refuse.
void widenNumberVector(const DictionarySP& dict, const std::string& key) {
    if (dict.isNull()) return;
    const ConstantSP value = dict->getMember(key);
    if (value.isNull() || value->getForm() != DF_VECTOR || value->getType() == DT_DOUBLE) return;
    if (!isNumberType(value->getType()) && !holdsNumberScalars(value)) return;
    const INDEX size = value->size();
    VectorSP doubles = Util::createVector(DT_DOUBLE, size, size);
    for (INDEX i = 0; i < size; ++i) {
        const ConstantSP element = value->getType() == DT_ANY ? value->get(i) : ConstantSP();
        const bool empty = element.isNull() ? value->isNull(i) : element->isNull();
        doubles->setDouble(i, empty ? NULL_DOUBLE : element.isNull() ? value->getDouble(i) : element->getDouble());
    }
    dict->set(key, doubles);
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
void readConcentration(const BacktestConfig& config, const std::string& key, bool& present, double (&target)[3]) {
    ConstantSP value = config.given(key);
    if (isNullValue(value)) return;
    threeDoubles(value, key);
    // A value outside the key's domain is refused for itself before the three are ordered (a
    // negative one is refused for its sign, not for its order).
    for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
        if (key != domain.key) continue;
        for (int i = 0; i < 3; ++i) {
            const double number = value->getDouble(i);
            if (number >= 0) continue;
            throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: " + key + " must be " +
                                                            describeDomain(domain) + ", not a vector holding " +
                                                            shownValue(number) + ".");
        }
    }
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
    configDict = dict;
    warnUnknownConfigKeys(dict);
    // Until the group is known only keys every group declares are read.
    getIntConfig(startDate, *this, "startDate", DT_DATE, 0, false);
    getIntConfig(endDate, *this, "endDate", DT_DATE, 0, false);
    getIntConfig(dataType, *this, "dataType", DT_INT, 0, false);
    getIntConfig(latency, *this, "latency", DT_INT, 0, true);
    getIntConfig(matchingMode, *this, "matchingMode", DT_INT, 1, true);
    std::string groupText;
    getStringConfig(groupText, *this, "strategyGroup", "", false);
    strategyGroup = parseStrategyGroup(groupText, *this);
    declaredGroup = strategyGroup;
    groupKnown = true;
    for (const std::string& key : keysAskedBeforeGroup) recordConfigKeyAsked(declaredGroup, key);
    keysAskedBeforeGroup.clear();
    warnConfigKeysUnreadByGroup(dict, *this);
    if (reads("msgAsTable")) getBoolConfig(msgAsTable, *this, "msgAsTable", false);
    getBoolConfig(enableAlgoOrder, *this, "enableAlgoOrder", false);
    // The "universal" group is the futures engine with the five-decimal exchange, whatever is given:
    // a futuresType given there is said to be ignored.
    if (reads("futuresType")) {
        std::string givenType;
        getStringConfig(givenType, *this, "futuresType", futuresType, true);
        if (groupText != "universal") {
            futuresType = givenType;
        } else if (!isNullValue(given("futuresType"))) {
            warnConfigKeyUnreadBy("futuresType", "universal engine");
        }
    }
    getBoolConfig(msgAsPiecesOnSnapshot, *this, "msgAsPiecesOnSnapshot", false);

    checkDataTypeOfGroup(dataType, strategyGroup, bondType == XSHG);
    checkValueOnData("matchingMode", matchingMode, strategyGroup, dataType, bondType == XSHG);
    if (msgAsTable && strategyGroup == Strategy::bond) {
        throw RuntimeException(PREFIX + "StrategyGroup CCFX_bond only support msgAsTable is false.");
    }
    if (enableAlgoOrder && strategyGroup != Strategy::stock && strategyGroup != Strategy::futures &&
        strategyGroup != Strategy::option) {
        throw RuntimeException(PREFIX + "Invalid config: only support enableAlgoOrder in stock, futures, and option type.");
    }
    warnTablesNotHanded(*this);
    warnPiecesNotCut(*this);
    if (fromCreateBacktester) msgAsTable = false;
    // Both creation forms read the strategy's context by one rule: a context given to
    // createBacktestEngine is the callbacks' too, not dropped without a word.
    ConstantSP givenContext = given("context");
    if (isNullValue(givenContext)) {
        context = newStringAnyDictionary();
    } else {
        context = contextDictionary(givenContext);
        // The stored configuration shows (and the JIT context is built from) the context taken.
        if (context.get() != givenContext.get()) dict->set("context", context);
    }
    // The crypto engine reads its own keys, and checks them, when it is built.
    if (strategyGroup == Strategy::cryptocurrency) return;
    if (strategyGroup != Strategy::multiAsset) {
        getDoubleConfig(cash, *this, "cash", false, 0);
        if (!(cash > 0)) throw RuntimeException(PREFIX + "Initial cash must greater than zero.");
    }
    if (reads("commission")) getDoubleConfig(commission, *this, "commission", true, 0);
    if (reads("tax")) getDoubleConfig(tax, *this, "tax", true, 0);
    getLongConfig(frequency, *this, "frequency", 0);
    // Without a frequency tick data are not cut into bars: they come combined with snapshots.
    combineQuotation = frequency <= 0;
    if (reads("depth")) getLongConfig(depth, *this, "depth", 10);
    getStringConfig(benchmark, *this, "benchmark", "", true);
    checkBenchmarkSymbol();
    if (reads("enableSubscriptionToTickQuotes")) {
        getBoolConfig(enableSubscriptionToTickQuotes, *this, "enableSubscriptionToTickQuotes", false);
    }
    getBoolConfig(addTimeColumnInIndicator, *this, "addTimeColumnInIndicator", false);
    if (reads("matchingRatio")) getDoubleConfig(matchingRatio, *this, "matchingRatio", true, NULL_DOUBLE);
    if (reads("orderBookMatchingRatio")) {
        getDoubleConfig(orderBookMatchingRatio, *this, "orderBookMatchingRatio", true, NULL_DOUBLE);
    }
    getIntConfig(outputQueuePosition, *this, "outputQueuePosition", DT_INT, 0, true);
    getBoolConfig(outputOrderInfo, *this, "outputOrderInfo", false);
    if (reads("tradeInLots")) {
        getBoolConfig(tradeInLots, *this, "tradeInLots", true);
        warnUnusedLotRule(*this);
    }
    getBoolConfig(outputSeqNum, *this, "outputSeqNum", false);
    getBoolConfig(outputTradeSeqNum, *this, "outputTradeSeqNum", false);
    if (reads("multiAssetQuoteUnifiedInput")) {
        getBoolConfig(multiAssetQuoteUnifiedInput, *this, "multiAssetQuoteUnifiedInput", true);
    }
    getBoolConfig(enableMinimumPerTransactionFee, *this, "enableMinimumPerTransactionFee", false);
    getBoolConfig(enableSellCloseRestrict, *this, "enableSellCloseRestrict", false);
    getBoolConfig(mutualTrigger, *this, "mutualTrigger", false);
    getBoolConfig(immediateOrderConfirmation, *this, "immediateOrderConfirmation", false);
    if (reads("immediateCancel")) getBoolConfig(immediateCancel, *this, "immediateCancel", false);

    if (enableMinimumPerTransactionFee && strategyGroup != Strategy::stock) {
        throw IllegalArgumentException("getBacktestConfig",
                                       PREFIX + "Invalid config: only stock support enableMinimumPerTransactionFee.");
    }
    if (enableSellCloseRestrict && strategyGroup != Strategy::stock) {
        throw IllegalArgumentException("getBacktestConfig",
                                       PREFIX + "Invalid config: only stock support enableSellCloseRestrict.");
    }
    ConstantSP positions = given("setLastDayPosition");
    if (!isNullValue(positions)) setPosition(positions);
    checkMatchingRatios();
    if (outputQueuePosition != 0 && enableAlgoOrder) {
        throw RuntimeException(PREFIX + "Not support outputQueuePosition when enableAlgoOrder is true yet. ");
    }
    ConstantSP prevClose = given("prevClosePrice");
    if (!isNullValue(prevClose)) {
        if (!prevClose->isTable()) {
            throw IllegalArgumentException("getBacktestConfig", PREFIX + "Invalid config: prevClosePrice must be a table.");
        }
        if (dataType != 0 && dataType != 5 && dataType != 6) {
            // the established text names 0 alone: the note says every data type that takes the table
            throw hcxplugin::NotedRefusal(PREFIX + "Invalid config: prevClosePrice must be set in dataType 0.",
                                          "prevClosePrice is read on tick data, dataType 0, 5 or 6; dataType " +
                                              std::to_string(dataType) + " given.");
        }
        prevClosePrice = convertPreClosePrice(TableSP(static_cast<Table*>(prevClose.get())));
    }
    ConstantSP dividends = reads("stockDividend") ? given("stockDividend") : ConstantSP();
    if (!isNullValue(dividends)) {
        if (!dividends->isTable()) {
            throw IllegalArgumentException("getBacktestConfig", PREFIX + "Invalid config: stockDividend must be a table.");
        }
        stockDividend = TableSP(static_cast<Table*>(dividends.get()));
    }
    if (strategyGroup == Strategy::securityCreditAccount) {
        getMarginTradingConfig();
    } else if (reads("maintenanceMargin")) {
        getDoubleConfig(maintenanceMargin, *this, "maintenanceMargin", true, 0.75);
    }
    checkConfigDomains(dict, strategyGroup);
    warnConfigKeysUnreadOnData(*this);
    warnDepthWithoutFrequency(*this);
    warnSimulatorKeysUnreadUnderMode3(*this);
    warnDirectFillWithoutPrices(*this);
}

ConstantSP BacktestConfig::givenContext() const {
    ConstantSP value = given("context");
    if (!value.isNull() && value->isNothing()) return nullptr;
    return value;
}

void BacktestConfig::checkBenchmarkSymbol() const {
    // Read up to a NUL it would be another symbol, and a message naming it would end there.
    if (const std::string nul = Util::nulInText(benchmark, "symbol"); !nul.empty()) {
        throw RuntimeException(PREFIX + "Invalid config: the benchmark " + nul);
    }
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

void BacktestConfig::getMarginTradingConfig() {
    for (const char* key : {"maintenanceMargin", "longConcentration", "shortConcentration"}) widenNumberVector(configDict, key);
    getDoubleConfig(lineOfCredit, *this, "lineOfCredit", false, 0);
    getDoubleConfig(marginTradingInterestRate, *this, "marginTradingInterestRate", false, 0);
    getDoubleConfig(secuLendingInterestRate, *this, "secuLendingInterestRate", false, 0);
    getBoolConfig(repayWithoutMarginBuy, *this, "repayWithoutMarginBuy", false);
    ConstantSP margin = threeDoubles(given("maintenanceMargin"), "maintenanceMargin");
    for (int i = 0; i < 3; ++i) marginCallRatio[i] = margin->getDouble(i);
    if (marginCallRatio[1] > marginCallRatio[0]) {
        throw RuntimeException(PREFIX + "The caution line of marginCallRatio can't less than the margin line.");
    }
    if (marginCallRatio[2] > marginCallRatio[1]) {
        throw RuntimeException(PREFIX + "The margin line of marginCallRatio can't less than the bottom line.");
    }
    readConcentration(*this, "longConcentration", hasLongConcentration, longConcentration);
    readConcentration(*this, "shortConcentration", hasShortConcentration, shortConcentration);
}

}  // namespace BacktestPlugin
}  // namespace hcx
