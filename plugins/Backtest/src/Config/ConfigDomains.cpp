// The configuration keys of every backtest engine, one row per key (per group where groups read a
// key differently), and the checker that holds a configuration to them.
#include "backtest/ConfigDomains.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceRange.h"
#include "hcx/Exceptions.h"
#include "hcx/simulator/SimulatorRecords.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using Kind = ConfigValueKind;

constexpr GroupSet STOCK = groupOf(Strategy::stock);
constexpr GroupSet CREDIT = groupOf(Strategy::securityCreditAccount);
constexpr GroupSet FUTURES = groupOf(Strategy::futures);
constexpr GroupSet OPTION = groupOf(Strategy::option);
constexpr GroupSet BOND = groupOf(Strategy::bond);
constexpr GroupSet CRYPTO = groupOf(Strategy::cryptocurrency);
constexpr GroupSet MULTI = groupOf(Strategy::multiAsset);
// Parsing ends early for the crypto engine: it reads its own few keys.
constexpr GroupSet NOT_CRYPTO = ALL_GROUPS & ~CRYPTO;

// The engine holds NaN, None and the infinities given from Python alike as its null value.
const char* const NULL_GIVEN = "null (NaN, None or an infinity)";

constexpr double INT_LOW = static_cast<double>(INT_MIN + 1);  // INT_MIN is the engine's null INT
constexpr double INT_HIGH = static_cast<double>(INT_MAX);

NumberRange from(double low, double high = std::numeric_limits<double>::infinity()) { return {low, high, false, false}; }
NumberRange above(double low, double high = std::numeric_limits<double>::infinity()) { return {low, high, true, false}; }

bool isPresent(const ConstantSP& value) { return !value.isNull() && !value->isNothing(); }

bool inRange(double value, const NumberRange& range) {
    if (!std::isfinite(value)) return false;
    if (range.lowOpen ? value <= range.low : value < range.low) return false;
    if (range.highOpen ? value >= range.high : value > range.high) return false;
    return true;
}

std::string shownNumber(double value) {
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
    return shownValue(value);
}

[[noreturn]] void refuse(const ConfigKeyDomain& domain, const std::string& given) {
    throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: " + domain.key + " must be " +
                                                    describeDomain(domain) + ", not " + given + ".");
}

// A number's value and whether it is one: a value of another type is left to the key's reader.
bool numberOf(const ConstantSP& value, Kind kind, double& number) {
    if (!value->isScalar()) return false;
    const DATA_CATEGORY category = value->getCategory();
    const bool numeric = kind == Kind::integer ? value->getType() == DT_INT
                                               : category == INTEGRAL || category == FLOATING || category == DENARY;
    if (!numeric) return false;
    number = value->getDouble();
    return true;
}

void checkNumber(const ConfigKeyDomain& domain, const ConstantSP& value) {
    // A null where a number is taken (None, or NaN, which the engine holds as null): no engine can
    // use it, and reading it as the default would run what the user did not ask for.
    if (value->isNull()) {
        if (value->isScalar()) refuse(domain, NULL_GIVEN);
        return;
    }
    double number = 0;
    if (!numberOf(value, domain.kind, number)) return;
    if (!inRange(number, domain.range)) refuse(domain, shownNumber(number));
}

void checkNumberVector(const ConfigKeyDomain& domain, const ConstantSP& value) {
    if (!value->isVector() || value->getType() != DT_DOUBLE) return;
    for (INDEX i = 0; i < value->size(); ++i) {
        ConstantSP element = value->get(i);
        if (element->isNull()) refuse(domain, std::string("a vector holding ") + NULL_GIVEN);
        const double number = element->getDouble();
        if (!inRange(number, domain.range)) refuse(domain, "a vector holding " + shownNumber(number));
    }
}

void checkText(const ConfigKeyDomain& domain, const ConstantSP& value) {
    if (domain.texts.empty() || !value->isScalar()) return;
    // "" is the engine's null text: read as absent it would run the default.
    if (value->isNull()) refuse(domain, value->getType() == DT_STRING ? "\"\"" : NULL_GIVEN);
    if (value->getType() != DT_STRING) return;
    const std::string text = value->getString();
    for (const std::string& taken : domain.texts) {
        if (text == taken) return;
    }
    refuse(domain, "\"" + text + "\"");
}

// A flag read only to refuse true (where its group has no use for it). A null given for a flag (None,
// or NaN) is refused as for a number: the default it would be read as is not what was given.
void checkFlag(const ConfigKeyDomain& domain, const ConstantSP& value) {
    if (value->isScalar() && value->isNull()) refuse(domain, NULL_GIVEN);
    if (domain.texts.empty() || !value->isScalar() || value->getType() != DT_BOOL) return;
    if (value->getBool()) refuse(domain, "true");
}

// A key whose default is "none" (a table, a dictionary, any text, a vector) takes None as none given;
// a null of another type (NaN, an infinity) is no such value, and would be read as none.
void checkNoneOnly(const ConfigKeyDomain& domain, const ConstantSP& value) {
    if (!value->isScalar() || !value->isNull() || value->getType() == DT_VOID) return;
    if (domain.kind == Kind::text && value->getType() == DT_STRING) return;  // "": the text's own empty value
    refuse(domain, "NaN or an infinity");
}

// startDate and endDate are checked as a pair: a run whose end comes before its start has no day.
void checkDateOrder(const DictionarySP& dict) {
    ConstantSP start = dict->getMember("startDate");
    ConstantSP end = dict->getMember("endDate");
    if (!isPresent(start) || !isPresent(end) || start->isNull() || end->isNull()) return;
    if (start->getType() != DT_DATE || end->getType() != DT_DATE) return;
    if (end->getInt() < start->getInt()) {
        throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: endDate must be startDate (" +
                                                        start->getString() + ") or later, not " + end->getString() + ".");
    }
}

// A whole number given for a key, or nothing: other values are left to the key's reader.
bool integralOf(const DictionarySP& dict, const char* key, long long& given) {
    ConstantSP value = dict->getMember(key);
    if (!isPresent(value) || !value->isScalar() || value->isNull() || value->getCategory() != INTEGRAL) return false;
    given = value->getLong();
    return true;
}

[[noreturn]] void refuseOnData(const char* key, const char* data, long long given) {
    throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: " + key + " must be 0 on " + data +
                                                    ", not " + std::to_string(given) + ".");
}

// On bars (dataType 3 or 4, in every group) orders meet whole bars: no delay applies, no period
// groups the rows and no bars are built from snapshots. A latency of -1 (which the matching engine
// lets through, unlike the other values but 0), any frequency but 0 or any callbackForSnapshot but
// 0 (which only snapshots read, and check) would be taken and do nothing. Tick data (dataType 0, 5
// or 6) build no bars from snapshots either: there too callbackForSnapshot is never read.
void checkDataKindKeys(const DictionarySP& dict, Strategy group) {
    // Snapshots read callbackForSnapshot as an INT: it is held to that on every data, not only where read.
    ConstantSP mode = dict->getMember("callbackForSnapshot");
    if (isDeclaredFor("callbackForSnapshot", group) && group != Strategy::multiAsset && isPresent(mode) &&
        !(mode->isScalar() && mode->isNull()) && (!mode->isScalar() || mode->getCategory() != INTEGRAL)) {
        throw IllegalArgumentException("setConfig", PREFIX + "Invalid config: callbackForSnapshot should be a int scalar.");
    }
    ConstantSP dataType = dict->getMember("dataType");
    if (!isPresent(dataType) || !dataType->isScalar() || dataType->isNull() || dataType->getType() != DT_INT) return;
    const int kind = dataType->getInt();
    long long given = 0;
    if (kind == 0 || kind == 5 || kind == 6) {
        if (isDeclaredFor("callbackForSnapshot", group) && integralOf(dict, "callbackForSnapshot", given) && given != 0) {
            refuseOnData("callbackForSnapshot", "tick data (dataType 0, 5 or 6)", given);
        }
        return;
    }
    if (kind != 3 && kind != 4) return;
    struct BarKey {
        const char* key;
        bool refusesPositive;  // positive latencies get the matching engine's own text
    };
    for (const BarKey& barKey :
         {BarKey{"latency", false}, BarKey{"frequency", true}, BarKey{"callbackForSnapshot", true}}) {
        if (!isDeclaredFor(barKey.key, group)) continue;
        // The multi-asset engine refuses any callbackForSnapshot, with its own text.
        if (group == Strategy::multiAsset && std::string(barKey.key) == "callbackForSnapshot") continue;
        if (!integralOf(dict, barKey.key, given)) continue;
        if (given == 0 || (given > 0 && !barKey.refusesPositive)) continue;
        refuseOnData(barKey.key, "bars (dataType 3 or 4)", given);
    }
}

struct GroupDataTypes {
    Strategy group;
    bool xshgBond;  // the bond group's exchange-traded kind
    std::vector<int> taken;
    const char* text;
};

const std::vector<GroupDataTypes>& dataTypesByGroup() {
    static const std::vector<GroupDataTypes> rows{
        {Strategy::stock, false, {0, 1, 2, 3, 4, 5, 6}, "Invalid config: dataType must from 0 to 6."},
        {Strategy::securityCreditAccount, false, {1, 3, 4}, "Invalid dataType for margin engine, only support 1, 3, 4."},
        {Strategy::futures, false, {1, 3, 4}, "Invalid data type for futures or option engine."},
        {Strategy::option, false, {1, 3, 4}, "Invalid data type for futures or option engine."},
        {Strategy::bond, false, {2, 3, 4}, "bond backtest engine only support data type 2, 3 and 4."},
        {Strategy::bond, true, {2}, "Only support data type 2 for XSHG bond or 2, 3, 4 for CFETS bond."},
        {Strategy::cryptocurrency, false, {1, 2, 3, 4},
         "Invalid config: dataType must be 1, 2, 3 or 4 in cryptocurrency backtest."},
        {Strategy::multiAsset, false, {1, 3, 4}, "Only support dataType 1, 3 and 4 in multiAsset backtest."},
    };
    return rows;
}

}  // namespace

const std::vector<ConfigKeyDomain>& backtestConfigDomains() {
    // Rows of one key differ where the groups' defaults or domains do; every group a row names
    // lists the key in its guide. A flag whose texts are {"false"} is read there to refuse true.
    static const std::vector<ConfigKeyDomain> rows{
        // what every engine reads
        {"startDate", Kind::date, ALL_GROUPS, "required"},
        {"endDate", Kind::date, ALL_GROUPS, "required"},
        {"strategyGroup", Kind::text, ALL_GROUPS, "required"},
        {"dataType", Kind::integer, ALL_GROUPS, "required"},
        {"latency", Kind::integer, ALL_GROUPS, "0", from(-1, INT_HIGH)},
        {"matchingMode", Kind::integer, ALL_GROUPS, "1"},
        // The multi-asset engine hands its callbacks its own messages.
        {"msgAsTable", Kind::flag, ALL_GROUPS & ~(BOND | MULTI), "false"},
        {"msgAsTable", Kind::flag, BOND, "false", {}, {"false"}},
        {"msgAsPiecesOnSnapshot", Kind::flag, ALL_GROUPS, "false"},
        {"enableAlgoOrder", Kind::flag, STOCK | FUTURES | OPTION, "false"},
        {"enableAlgoOrder", Kind::flag, ALL_GROUPS & ~(STOCK | FUTURES | OPTION), "false", {}, {"false"}},
        {"context", Kind::dictionary, ALL_GROUPS, "empty"},
        // Only the stock tick engine keeps a book of its own to take levels of (configKeysOnSomeDataTypes).
        {"depth", Kind::integer, STOCK, "10", from(0, MatchingEnginePlugin::MAX_CONFIG_DEPTH)},
        {"benchmark", Kind::text, ALL_GROUPS, "\"\""},
        {"matchingRatio", Kind::number, STOCK, "1.0", from(0, 1)},
        // The bond simulator matches quotes whole: the ratio of the last price never applies there.
        {"matchingRatio", Kind::number, ALL_GROUPS & ~(STOCK | BOND), "not set", from(0, 1)},
        {"orderBookMatchingRatio", Kind::number, STOCK | CREDIT | MULTI, "1.0; 0.2 on bars", above(0, 1)},
        {"orderBookMatchingRatio", Kind::number, FUTURES | OPTION, "0.2", above(0, 1)},
        {"orderBookMatchingRatio", Kind::number, CRYPTO, "not set", above(0, 1)},
        // The crypto accounts' trade details keep their own columns: the queue positions never reach them.
        {"outputQueuePosition", Kind::integer, NOT_CRYPTO, "0", from(INT_LOW, INT_HIGH)},
        {"mutualTrigger", Kind::flag, ALL_GROUPS, "false"},
        {"immediateOrderConfirmation", Kind::flag, ALL_GROUPS, "false"},
        // Only the bond simulator holds a cancel until the next quote.
        {"immediateCancel", Kind::flag, BOND, "false"},
        // The crypto engine cuts no period: its accounts' simulators take each row as it comes.
        {"frequency", Kind::integer, NOT_CRYPTO, "0", from(0, INT_HIGH)},
        // Its range is the engine's own check, with the engine's text.
        {"callbackForSnapshot", Kind::integer, NOT_CRYPTO, "0"},
        {"enableIndicatorOptimize", Kind::flag, ALL_GROUPS & ~CRYPTO, "false"},
        {"isBacktestMode", Kind::flag, ALL_GROUPS & ~CRYPTO, "true"},
        {"dataRetentionWindow", Kind::text, ALL_GROUPS & ~CRYPTO, "\"None\""},
        // every engine but the crypto one, whose accounts take their own cash and fees
        {"cash", Kind::number, NOT_CRYPTO & ~MULTI, "required", above(0)},
        {"cash", Kind::dictionary, CRYPTO | MULTI, "required"},
        // Contracts pay the fees of their reference rows (the multi-asset engine's stock account reads these).
        {"commission", Kind::number, NOT_CRYPTO & ~(FUTURES | OPTION), "0", from(0, 1)},
        {"tax", Kind::number, NOT_CRYPTO & ~(FUTURES | OPTION), "0", from(0, 1)},
        {"enableSubscriptionToTickQuotes", Kind::flag, STOCK, "false"},
        {"addTimeColumnInIndicator", Kind::flag, NOT_CRYPTO, "false"},
        {"outputOrderInfo", Kind::flag, NOT_CRYPTO, "false"},
        {"tradeInLots", Kind::flag, BOND, "true"},
        {"outputSeqNum", Kind::flag, NOT_CRYPTO, "false"},
        {"outputTradeSeqNum", Kind::flag, NOT_CRYPTO, "false"},
        {"multiAssetQuoteUnifiedInput", Kind::flag, MULTI, "true"},
        {"enableMinimumPerTransactionFee", Kind::flag, STOCK, "false"},
        {"enableMinimumPerTransactionFee", Kind::flag, NOT_CRYPTO & ~STOCK, "false", {}, {"false"}},
        {"enableSellCloseRestrict", Kind::flag, STOCK, "false"},
        {"enableSellCloseRestrict", Kind::flag, NOT_CRYPTO & ~STOCK, "false", {}, {"false"}},
        // Read in every group but the crypto one: the groups with no such table refuse one.
        {"setLastDayPosition", Kind::table, NOT_CRYPTO, "none"},
        {"prevClosePrice", Kind::table, NOT_CRYPTO, "none"},
        {"stockDividend", Kind::table, STOCK | CREDIT | MULTI, "none"},
        // futures and options, alone or as accounts of the multi-asset engine
        // Options always match on the "commodity" exchange; the "universal" group is fixed to its own.
        {"futuresType", Kind::text, FUTURES, "\"commodity\"; \"universal\" under strategyGroup \"universal\", whatever is given",
         {}, {"commodity", "equity", "universal"}},
        {"futuresType", Kind::text, MULTI, "\"commodity\"", {}, {"commodity", "equity", "universal"}},
        {"maintenanceMargin", Kind::number, FUTURES | OPTION, "0.75", from(0)},
        // the credit account
        {"maintenanceMargin", Kind::numberVector, CREDIT, "required", from(0)},
        {"lineOfCredit", Kind::number, CREDIT, "required", from(0)},
        {"marginTradingInterestRate", Kind::number, CREDIT, "required", from(0)},
        {"secuLendingInterestRate", Kind::number, CREDIT, "required", from(0)},
        {"repayWithoutMarginBuy", Kind::flag, CREDIT, "false"},
        {"longConcentration", Kind::numberVector, CREDIT, "not set: no check", from(0)},
        {"shortConcentration", Kind::numberVector, CREDIT, "not set: no check", from(0)},
        // the crypto engine
        {"fundingRate", Kind::table, CRYPTO, "required"},
    };
    return rows;
}

const char* groupName(Strategy group) {
    switch (group) {
        case Strategy::stock: return "stock";
        case Strategy::securityCreditAccount: return "securityCreditAccount";
        case Strategy::futures: return "futures";
        case Strategy::option: return "option";
        case Strategy::bond: return "bond";
        case Strategy::cryptocurrency: return "cryptocurrency";
        case Strategy::multiAsset: return "multiAsset";
    }
    return "";
}

std::vector<int> dataTypesOfGroup(Strategy group) {
    std::vector<int> taken;
    for (const GroupDataTypes& row : dataTypesByGroup()) {
        if (row.group != group) continue;
        for (int dataType : row.taken) {
            if (std::find(taken.begin(), taken.end(), dataType) == taken.end()) taken.push_back(dataType);
        }
    }
    std::sort(taken.begin(), taken.end());
    return taken;
}

std::string describeDomain(const ConfigKeyDomain& domain) {
    if (domain.kind == Kind::flag) return domain.texts.empty() ? "true or false" : "false only";
    if (domain.kind == Kind::text && domain.texts.empty()) return "a text, or None for none";
    if (domain.kind == Kind::table) return "a table, or None for none";
    if (domain.kind == Kind::dictionary) return "a dictionary, or None for none";
    if (!domain.texts.empty()) {
        std::string text = "one of ";
        for (std::size_t i = 0; i < domain.texts.size(); ++i) text += (i > 0 ? ", \"" : "\"") + domain.texts[i] + "\"";
        return text;
    }
    const NumberRange& r = domain.range;
    std::string what = domain.kind == Kind::integer ? "a whole number"
                       : domain.kind == Kind::numberVector ? "a vector of three finite numbers"
                                                           : "a finite number";
    const bool hasLow = std::isfinite(r.low), hasHigh = std::isfinite(r.high);
    if (hasLow && hasHigh && !r.lowOpen && !r.highOpen) return what + " from " + shownNumber(r.low) + " to " + shownNumber(r.high);
    if (hasLow) what += (r.lowOpen ? " above " : " of at least ") + shownNumber(r.low);
    if (hasLow && hasHigh) what += " and";
    if (hasHigh) what += (r.highOpen ? " below " : " of at most ") + shownNumber(r.high);
    return what;
}

void checkConfigDomains(const DictionarySP& dict, Strategy group) {
    const GroupSet bit = groupOf(group);
    for (const ConfigKeyDomain& domain : backtestConfigDomains()) {
        if ((domain.readBy & bit) == 0) continue;
        ConstantSP value = dict->getMember(domain.key);
        if (!isPresent(value)) continue;
        switch (domain.kind) {
            case Kind::integer:
            case Kind::number: checkNumber(domain, value); break;
            case Kind::numberVector:
                checkNumberVector(domain, value);
                checkNoneOnly(domain, value);
                break;
            case Kind::text:
                checkText(domain, value);
                checkNoneOnly(domain, value);
                break;
            case Kind::flag: checkFlag(domain, value); break;
            case Kind::table:
            case Kind::dictionary: checkNoneOnly(domain, value); break;
            default: break;
        }
    }
    checkDateOrder(dict);
    checkDataKindKeys(dict, group);
}

void checkDataTypeOfGroup(int dataType, Strategy group, bool xshgBond) {
    for (const GroupDataTypes& row : dataTypesByGroup()) {
        if (row.group != group || row.xshgBond != (xshgBond && group == Strategy::bond)) continue;
        for (int taken : row.taken) {
            if (taken == dataType) return;
        }
        throw IllegalArgumentException("checkDataTypeInvalid", PREFIX + row.text);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
