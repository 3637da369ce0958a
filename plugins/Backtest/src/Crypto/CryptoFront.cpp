// The crypto front's construction, its reference data, starting cash and simulator settings, the
// strategy it calls, its heap stack and the run phases.
#include <algorithm>
#include <climits>
#include <cmath>
#include <exception>
#include <sstream>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backtest/CryptoDecimals.h"
#include "backtest/DeclaredColumns.h"
#include "backtest/CryptoLayouts.h"
#include "backtest/Cryptocurrency.h"
#include "Callers/UserPolicy.h"
#include "backtest/BacktestConstants.h"
#include "backtest/BacktestLog.h"
#include "backtest/JitClasses.h"
#include "backtest/ConfigDomains.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/ReferenceRange.h"
#include "hcx/Exceptions.h"
#include "hcx/Schema.h"
#include "hcx/TypeNames.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/SimulatorRecords.h"
#include "mes/QuoteChecks.h"
#include "hcx/TextUtil.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const char* const ACCOUNT_NAMES[] = {"spot", "futures", "option"};

QuotationType quotationTypeOf(int dataType) {
    switch (dataType) {
        case 1: return 0;
        case 2: return CRYPTO_TRADE_SNAPSHOT_QUOTATION;
        case 3:
        case 4: return CRYPTO_BAR_QUOTATION;
        default: return 3;
    }
}

[[noreturn]] void unknownAccount(const char* function, const std::string& name) {
    // Shown whole: a message ends at a raw NUL, and would name a valid account.
    throw IllegalArgumentException(function, PREFIX + "unknown accountType: " + Util::nulShown(name));
}

// Any number: a whole amount given as an integer is as plain as a float or a decimal.
bool isCashNumber(const ConstantSP& value) {
    if (value.isNull() || value->isNull() || !value->isScalar()) return false;
    const DATA_CATEGORY category = value->getCategory();
    return category == INTEGRAL || category == FLOATING || category == DENARY;
}

// The day's net value divides the equity by the initial cash, and a position's value multiplies
// price by quantity, at eight places in 128 bits (about 1.7e22 at most): the bound leaves room for
// leverage and gains above the cash.
constexpr double MAX_CRYPTO_CASH = 1e20;
constexpr const char* TOO_MUCH_CASH =
    "too large: at most 1e+20, so that the equity and position values at eight decimal places hold.";

// The amount of one cash entry at eight places; false for a type that gives none.
bool cashAmount(const ConstantSP& value, decimal128& amount) {
    if (!isCashNumber(value)) return false;
    // A FLOAT is the place it stands for; a decimal is rescaled from its own scale.
    amount = decimal128(eighthPlacesAt(value, 0));
    return true;
}

decimal128 decimalAt(const ConstantSP& column, INDEX row) {
    return decimal128(eighthPlacesAt(column, row));
}

}  // namespace

AccountType accountOfContract(int contractType, const char* function, const char* what, const std::string& symbol) {
    switch (contractType) {
        case 0: return AccountType::spot;
        case 1:
        case 2: return AccountType::futures;
        case 3: return AccountType::option;
        default: break;
    }
    const std::string shown = contractType == INT_MIN ? "null" : std::to_string(contractType);
    throw IllegalArgumentException(function, PREFIX + what + ": contractType of " + symbol + " is " + shown +
                                                 ", should be 0, 1, 2 or 3.");
}

Cryptocurrency::Cryptocurrency(Heap* heap, const std::string& name, const BacktestConfig& givenConfig)
    : AccountFrame(heap, name, givenConfig),
      source_(quotationTypeOf(givenConfig.dataType)),
      positionDict_(gCryptocurrencyPositionFields) {
    quotationType = quotationTypeOf(config.dataType);
    // The accounts subscribe their own indicators: the frame has none to subscribe again.
    indicatorInfo.beforeFirstQuotation = false;
    readSimulatorSettings();
    for (int type = 0; type < 3; ++type) {
        auto account = std::make_unique<CryptocurrencyEngine>();
        account->init(heap, name + "_" + ACCOUNT_NAMES[type], config, static_cast<AccountType>(type), quotationType);
        setCryptoResultSchemas(*account, reportSchemas_);
        account->context = context;
        account->endOrdersAtStop = [this](const std::string& stop) { endOrdersAtStop(stop); };
        accounts_[static_cast<std::size_t>(type)] = std::move(account);
    }
    HalcyraClassSP positionClass = getCryptocurrencyPositionClass();
    positionInstance_ = createJITInstance(positionClass, gCryptocurrencyPositionFields);
    HalcyraClassSP equityClass = getCryptocurrencyEquityClass();
    equityInstance_ = createJITInstance(equityClass, gCryptocurrencyEquityFields);
}

// The accounts' simulator engines are stopped by the manager's drop.
Cryptocurrency::~Cryptocurrency() = default;

void Cryptocurrency::readSimulatorSettings() {
    const DictionarySP& dict = config.configDict;
    if (dict.isNull()) return;
    if (config.reads("depth")) getLongConfig(config.depth, config, "depth", 10);
    getStringConfig(config.benchmark, config, "benchmark", "", true);
    config.checkBenchmarkSymbol();
    getDoubleConfig(config.matchingRatio, config, "matchingRatio", true, NULL_DOUBLE);
    getDoubleConfig(config.orderBookMatchingRatio, config, "orderBookMatchingRatio", true, NULL_DOUBLE);
    getBoolConfig(config.mutualTrigger, config, "mutualTrigger", false);
    getBoolConfig(config.immediateOrderConfirmation, config, "immediateOrderConfirmation", false);
    config.checkMatchingRatios();
    checkConfigDomains(dict, Strategy::cryptocurrency);
    warnConfigKeysUnreadOnData(config);
    warnMatchingModeUnreadOnData(config);
}

namespace {

// The row of the first finite floating or decimal value whose magnitude no decimal of the layout
// holds, with the value; -1 when there is none or the column holds other values. Nulls, NaN and
// infinities are left to the checks of empty values.
INDEX firstRowPastReach(const ConstantSP& values, double& found) {
    if (values->getCategory() != FLOATING && values->getCategory() != DENARY) return -1;
    std::vector<double> buffer(Util::BUF_SIZE);
    for (INDEX start = 0, rows = values->size(); start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const double* value = values->getDoubleConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            if (!(std::fabs(value[i]) >= MAX_DECIMAL_PRICE) || std::isinf(value[i]) || value[i] == NULL_DOUBLE) continue;
            found = value[i];
            return start + i;
        }
    }
    return -1;
}

// Refuses a rate no decimal of the layout holds, naming the row, its symbol and the value.
void checkFundingRateMagnitudes(const ConstantSP& rates, const ConstantSP& symbols) {
    double rate = 0;
    const INDEX row = firstRowPastReach(rates, rate);
    if (row < 0) return;
    std::ostringstream text;
    text << PREFIX << "Invalid table for fundingRate: column [lastFundingRate] holds " << shownValue(rate) << " at row "
         << row << " (" << symbols->getString(row) << "): a rate is empty or a number of magnitude below "
         << MAX_DECIMAL_PRICE << ".";
    throw IllegalArgumentException("setSecurityInfo", text.str());
}

const char* const FUNDING = "crypto funding";
const char* const SECURITY = "crypto reference";

// A column of a declared table as the engine holds it: texts as SYMBOL, numbers as decimals.
Field heldField(const char* table, const char* column) {
    const ReferenceColumn& declared = declaredReferenceColumn(table, column);
    const DATA_TYPE type = declared.type == DT_STRING   ? DT_SYMBOL
                           : declared.type == DT_DOUBLE ? DT_DECIMAL128
                                                        : declared.type;
    return Field{declared.name, type, DF_SCALAR};
}

// A number column given as text, a BOOL or another kind is refused naming the type the declaration
// gives it, not the decimal the engine converts it to (a BOOL would be read as the number 1); a text
// column of another kind than STRING or SYMBOL likewise, not as the SYMBOL the layout holds it as.
void refuseColumnsOfOtherKinds(const TableSP& table, const char* declared, const char* shownName) {
    for (const ReferenceColumn& column : referenceTable(declared).columns) {
        if (column.type != DT_DOUBLE && column.type != DT_INT && column.type != DT_STRING) continue;
        if (!table->contain(column.name)) continue;
        const ConstantSP values = table->getColumn(column.name);
        // A whole number (contractType) is taken of any number type too, and held to whole values by its
        // row check; a CHAR column holds characters, not numbers.
        if (columnTakenAsDeclared(values, column.type == DT_INT ? DT_DOUBLE : column.type)) continue;
        throw IllegalArgumentException("setSecurityInfo", PREFIX + "Invalid table for " + shownName + ": column [" +
                                                              column.name + "] has invalid type, should be " +
                                                              Util::getDataTypeString(column.type) + ".");
    }
}

// A value of a DOUBLE column of the security reference that no decimal of the layout holds is refused
// by its value, with the text the column's range check gives, before the layout's conversion fails
// and names no value. Nulls, NaN and infinities are left to the rows' own checks.
void refuseReferenceValuesPastReach(const TableSP& table) {
    if (!table->contain("symbol")) return;
    const ConstantSP symbols = table->getColumn("symbol");
    ConstantSP types;
    if (table->contain("contractType")) {
        const DATA_CATEGORY category = table->getColumn("contractType")->getCategory();
        if (category == INTEGRAL || category == FLOATING || category == DENARY) types = table->getColumn("contractType");
    }
    for (const char* name : {"contractSize", "marginRatio", "tradeUnit", "takerRate", "makerRate"}) {
        if (!table->contain(name)) continue;
        double value = 0;
        const INDEX row = firstRowPastReach(table->getColumn(name), value);
        if (row < 0) continue;
        const std::string column = name;
        // The range the row's own check would give: a spot account's margin may be 0.
        const bool spot = !types.isNull() && !types->isNull(row) && types->getInt(row) == 0;
        const ReferenceRange range = column == "takerRate" || column == "makerRate" ? ReferenceRange::anySign
                                     : column == "marginRatio" && spot           ? ReferenceRange::notNegative
                                                                                 : ReferenceRange::positive;
        checkReferenceRow(SECURITY, row, symbols->getString(row),
                          [&] { checkReferenceValue(symbols->getString(row), column, value, false, range); });
    }
}

const char* fundingColumn(const char* column) { return declaredReferenceColumn(FUNDING, column).name; }

// A funding row of a symbol that is no perpetual of the security reference would never settle:
// refused naming the first such row and its symbol.
void checkFundedSymbols(const TableSP& funding, const ConstantSP& symbols, const ConstantSP& contractTypes) {
    // The last row of a symbol is the contract kept: an earlier perpetual row of it settles nothing.
    std::unordered_map<std::string, bool> perpetual;
    for (INDEX row = 0; row < symbols->size(); ++row) {
        perpetual[symbols->getString(row)] = !contractTypes->isNull(row) && contractTypes->getInt(row) == 2;
    }
    std::unordered_set<std::string> perpetuals;
    for (const auto& [symbol, isPerpetual] : perpetual) {
        if (isPerpetual) perpetuals.insert(symbol);
    }
    const ConstantSP funded = funding->getColumn(fundingColumn("symbol"));
    for (INDEX row = 0; row < funded->size(); ++row) {
        const std::string symbol = funded->getString(row);
        if (perpetuals.count(symbol) != 0) continue;
        throw IllegalArgumentException(
            "setSecurityInfo", PREFIX + "Invalid table for fundingRate: column [symbol] holds " + symbol + " at row " +
                                   std::to_string(row) +
                                   ", which is no perpetual (contractType 2) of the security reference: its "
                                   "funding would never be settled.");
    }
}

}  // namespace

void Cryptocurrency::setSecurityInfo(const TableSP& given) {
    ConstantSP funding = config.given("fundingRate");
    if (funding.isNull() || !funding->isTable()) {
        throw IllegalArgumentException("setSecurityInfo", PREFIX + "Invalid config: fundingRate must be a table.");
    }
    // An empty frame's untyped text columns read as declared, as the other engines' references do.
    const TableSP table = withUntypedColumnsDeclared(given, SECURITY);
    TableSP fundingTable = withUntypedColumnsDeclared(TableSP(static_cast<Table*>(funding.get())), FUNDING);
    warnUnreadReferenceColumns(table, SECURITY, "cryptocurrency engine");
    warnUnreadReferenceColumns(fundingTable, FUNDING, "cryptocurrency engine");
    refuseColumnsOfOtherKinds(fundingTable, FUNDING, "fundingRate");
    std::vector<Field> fundingFields{heldField(FUNDING, "symbol"), heldField(FUNDING, "settlementTime"),
                                     heldField(FUNDING, "lastFundingRate")};
    // Read by name, as the other columns: a column the declaration lacks is no mark price.
    const bool withMarkPrice = fundingTable->contain(fundingColumn("markPrice"));
    if (withMarkPrice) fundingFields.push_back(heldField(FUNDING, "markPrice"));
    // A mark price is a price: the price rule holds it, before the layout converts it to decimals.
    if (withMarkPrice && fundingTable->contain(fundingColumn("markPrice")) && fundingTable->contain(fundingColumn("symbol"))) {
        MatchingEnginePlugin::checkQuotePrices(fundingTable->getColumn(fundingColumn("markPrice")), "markPrice",
                                               MAX_DECIMAL_PRICE, PREFIX, fundingTable->getColumn(fundingColumn("symbol")));
    }
    // A rate may be below 0, but a number no decimal holds is refused by its value, not as a column of
    // a wrong type when the layout converts it.
    if (fundingTable->contain(fundingColumn("lastFundingRate")) && fundingTable->contain(fundingColumn("symbol"))) {
        checkFundingRateMagnitudes(fundingTable->getColumn(fundingColumn("lastFundingRate")),
                                   fundingTable->getColumn(fundingColumn("symbol")));
    }
    Schema fundingSchema;
    fundingSchema.setFields(fundingFields, "fundingRate");
    fundingSchema.setTable(fundingTable);
    // The times are read as the column's own integers, as the quotation tables' are: a date, a
    // second or a nanosecond count would settle every row long before or after the run.
    if (fundingTable->getColumn(fundingColumn("settlementTime"))->getType() != DT_TIMESTAMP) {
        throw IllegalArgumentException("setSecurityInfo", PREFIX + "Invalid table for fundingRate: column "
                                                                   "[settlementTime] has invalid type, should be "
                                                                   "TIMESTAMP.");
    }
    {
        const ConstantSP symbols = fundingTable->getColumn(fundingColumn("symbol"));
        const ConstantSP times = fundingTable->getColumn(fundingColumn("settlementTime"));
        const ConstantSP rates = fundingTable->getColumn(fundingColumn("lastFundingRate"));
        const ConstantSP marks = withMarkPrice ? fundingTable->getColumn(fundingColumn("markPrice")) : ConstantSP();
        // Each settlement is charged once: a second row of a symbol and time would charge it again.
        std::unordered_map<std::string, INDEX> settlementRows;
        for (INDEX row = 0; row < fundingTable->size(); ++row) {
            // A row without its symbol settles nothing: refused with the table, as one without its time.
            if (symbols->isNull(row)) {
                throw IllegalArgumentException(
                    "setSecurityInfo", PREFIX + "Invalid table for fundingRate: column [symbol] is empty at row " +
                                           std::to_string(row) + ": a settlement needs its symbol.");
            }
            // An empty rate or time would stop the run part-way, at the settlement it cannot make.
            if (times->isNull(row) || rates->isNull(row)) {
                const char* column = times->isNull(row) ? "settlementTime" : "lastFundingRate";
                throw IllegalArgumentException(
                    "setSecurityInfo", PREFIX + "Invalid table for fundingRate: column [" + column + "] is empty at row " +
                                           std::to_string(row) + " (" + symbols->getString(row) +
                                           "): a settlement needs its time and its rate.");
            }
            const auto [first, isNew] = settlementRows.emplace(symbols->getString(row) + '\n' + std::to_string(times->getLong(row)), row);
            if (!isNew) {
                throw IllegalArgumentException(
                    "setSecurityInfo", PREFIX + "Invalid table for fundingRate: rows " + std::to_string(first->second) +
                                           " and " + std::to_string(row) + " both settle " + symbols->getString(row) +
                                           " at " + times->getString(row) + ": a settlement is given once.");
            }
            FundingRate rate;
            rate.settlementTime = times->getLong(row);
            rate.lastFundingRate = decimalAt(rates, row);
            if (withMarkPrice) rate.markPrice = decimalAt(marks, row);
            rate.hasMarkPrice = rate.markPrice > decimal128();
            fundingRates_[symbols->getString(row)].push_back(rate);
        }
        // Settled in time order whatever the table's order: a later row listed first must not
        // hold back the earlier ones.
        for (auto& entry : fundingRates_) {
            std::stable_sort(entry.second.begin(), entry.second.end(),
                             [](const FundingRate& a, const FundingRate& b) { return a.settlementTime < b.settlementTime; });
        }
    }

    std::vector<Field> securityFields;
    for (const char* column : {"symbol", "contractType", "contractSize", "marginRatio", "tradeUnit", "takerRate",
                               "makerRate", "deliveryCommissionMode"}) {
        securityFields.push_back(heldField(SECURITY, column));
    }
    refuseColumnsOfOtherKinds(table, SECURITY, "SecurityInfo");
    refuseReferenceValuesPastReach(table);
    Schema securitySchema;
    securitySchema.setFields(securityFields, "SecurityInfo");
    securitySchema.setTable(table);
    std::vector<ConstantSP> columns;
    for (const Field& field : securityFields) columns.push_back(table->getColumn(field.name));
    checkSymbolColumn(SECURITY, declaredReferenceColumn(SECURITY, "symbol"), columns[0]);
    // Refused as given, before the engine's conversion truncates them or rounds them to 8 places.
    checkWholeColumn(SECURITY, declaredReferenceColumn(SECURITY, "contractType"), columns[1], columns[0]);
    checkWholeColumn(SECURITY, declaredReferenceColumn(SECURITY, "deliveryCommissionMode"), columns[7], columns[0]);
    checkResolvedColumn(SECURITY, declaredReferenceColumn(SECURITY, "contractSize"), columns[2], columns[0]);
    // Any mode but 1 would be charged as a rate of the traded value.
    checkListedColumnKeepingText(SECURITY, declaredReferenceColumn(SECURITY, "deliveryCommissionMode"), columns[7],
                                 columns[0], "Invalid security info: deliveryCommissionMode must be 1 or 2.");
    const decimal128 one(100000000);
    std::vector<int> accountOfRow;  // a symbol has a row per account
    accountOfRow.reserve(static_cast<std::size_t>(table->size()));
    for (INDEX row = 0; row < table->size(); ++row) {
        const std::string symbol = columns[0]->getString(row);
        const int contractType = columns[1]->getInt(row);
        const decimal128 contractSize = decimalAt(columns[2], row), marginRatio = decimalAt(columns[3], row),
                         tradeUnit = decimalAt(columns[4], row), takerRate = decimalAt(columns[5], row),
                         makerRate = decimalAt(columns[6], row);
        const int commissionMode = columns[7]->getInt(row);
        checkReferenceRow(SECURITY, row, symbol, [&] {
            checkReferenceValue(symbol, "contractSize", contractSize, ReferenceRange::positive);
            checkReferenceValue(symbol, "tradeUnit", tradeUnit, ReferenceRange::positive);
            checkReferenceValue(symbol, "takerRate", takerRate, ReferenceRange::anySign);
            checkReferenceValue(symbol, "makerRate", makerRate, ReferenceRange::anySign);
        });
        const FactorChain multiplier(contractSize, tradeUnit);
        std::vector<FundingRate> rates;
        if (contractType == 2) {
            auto it = fundingRates_.find(symbol);
            if (it != fundingRates_.end()) rates = it->second;
        }
        AccountType accountType{};
        checkReferenceRow(SECURITY, row, symbol, [&] {
            accountType = accountOfContract(contractType, "setSecurityInfo", "Invalid security info", symbol);
        });
        // A spot account holds no margin: its ratio may be 0.
        checkReferenceRow(SECURITY, row, symbol, [&] {
            checkReferenceValue(symbol, "marginRatio", marginRatio,
                                accountType == AccountType::spot ? ReferenceRange::notNegative : ReferenceRange::positive);
        });
        if (accountType == AccountType::spot && (contractSize != one || tradeUnit != one)) {
            const int column = contractSize != one ? 2 : 4;
            refuseReferenceCellKeepingText(SECURITY, declaredReferenceColumn(SECURITY, column == 2 ? "contractSize" : "tradeUnit"),
                                           shownValue(columns[column]->getDouble(row)), row, columns[0],
                                           "For spot account type, both contractSize and tradeUnit must be set to 1.");
        }
        accountOfRow.push_back(static_cast<int>(accountType));
        Security& s = account(accountType).manager->securities[symbol];
        s.multiplier = multiplier;
        s.makerRate = makerRate;
        s.takerRate = takerRate;
        s.frozenFeeRate = makerRate > takerRate ? makerRate : takerRate;
        s.quantityFeeFactor = commissionMode == 1 ? one : decimal128();
        s.valueFeeFactor = commissionMode == 2 ? multiplier : FactorChain(decimal128());
        s.marginFactor = FactorChain(contractSize, tradeUnit, marginRatio);
        s.fundingRates = std::move(rates);
        s.nextFunding = 0;
    }
    // After the rows' own checks, which name a contractType outside 0 to 3 first.
    checkFundedSymbols(fundingTable, columns[0], columns[1]);
    // Said once the table has passed its checks: a table refused has no row said to be ignored.
    warnRowsOfRepeatedSymbols(columns[0], SECURITY, "cryptocurrency engine", false, &accountOfRow);
    for (auto& a : accounts_) a->fundingChanged();
    noteQuoteCodes();
    if (!config.benchmark.empty()) {
        bool held = false;
        for (auto& a : accounts_) held = (a->holdsBenchmark = a->manager->hasSecurity(config.benchmark)) || held;
        // A benchmark no account quotes would compare with nothing.
        if (!held) {
            throw IllegalArgumentException("setSecurityInfo", PREFIX + "Invalid config: benchmark " + Util::namedByEnds(config.benchmark) +
                                                                  " is not a symbol of the security reference.");
        }
    }
}

void Cryptocurrency::setCallbacks(const std::unordered_map<UserCallbackType, FunctionDefSP>& givenCallbacks) {
    auto given = [&](UserCallbackType type) {
        auto it = givenCallbacks.find(type);
        return it != givenCallbacks.end() && !it->second.isNull();
    };
    if (quotationType == CRYPTO_BAR_QUOTATION && !given(UserCallbackType::onBar)) {
        throw IllegalArgumentException("setCallbacks",
                                       PREFIX + "onBar is needed when dataType is " + std::to_string(config.dataType));
    }
    if ((quotationType == 0 || quotationType == CRYPTO_TRADE_SNAPSHOT_QUOTATION) && !given(UserCallbackType::onSnapshot)) {
        throw IllegalArgumentException("setCallbacks", PREFIX + "onSnapshot is needed when dataType is " +
                                                           std::to_string(config.dataType));
    }
    setCash();
    CallbackMap callbacks(givenCallbacks.begin(), givenCallbacks.end());
    // The previous caller drops its indicators before the new one is made.
    userPolicy.reset();
    userPolicy = makeStrategyCaller(*this, callbacks);
    userPolicy->heap = callbackHeap;
    for (auto& a : accounts_) a->userPolicy = userPolicy;
}

void Cryptocurrency::setCash() {
    ConstantSP cash = config.given("cash");
    if (cash.isNull() || cash->isNull() || !cash->isDictionary()) {
        throw IllegalArgumentException("setCallbacks",
                                       PREFIX + "Invalid config: cash must be a dict type in cryptocurrency.");
    }
    DictionarySP amounts(static_cast<Dictionary*>(cash.get()));
    // A key naming no account (a misspelt one, "margin") would hold cash no account ever gets.
    const ConstantSP names = amounts->keys();
    std::string keyOf[3];
    for (INDEX k = 0; k < names->size(); ++k) {
        const std::string name = names->getString(k);
        const int slot = cryptoAccountSlot(name);
        if (slot < 0) throw IllegalArgumentException("setCash", PREFIX + "Invalid account string " + name + ".");
        std::string& key = keyOf[slot];
        if (!key.empty()) {
            // Two amounts for one account: neither is its cash.
            throw IllegalArgumentException("setCash", PREFIX + "Invalid config: the cash of account " +
                                                          accounts_[static_cast<std::size_t>(slot)]->accountTypeName +
                                                          " is given twice, as " + std::min(key, name) + " and " +
                                                          std::max(key, name) + ".");
        }
        key = name;
    }
    for (std::size_t slot = 0; slot < accounts_.size(); ++slot) {
        auto& a = accounts_[slot];
        const ConstantSP given = amounts->getMember(keyOf[slot].empty() ? a->accountTypeName : keyOf[slot]);
        const auto refuse = [&](const std::string& why) {
            const std::string shown = given->isNull()                    ? std::string("null")
                                      : given->getCategory() == FLOATING ? shownValue(decimalValueOf(given))
                                                                         : given->getString();
            throw IllegalArgumentException("setCash", PREFIX + "Invalid config: the cash of account " +
                                                          a->accountTypeName + " is " + shown + ", " + why);
        };
        // Judged as given, before the rounding to eight places: -4e-9 is a debt, not 0.
        if (isCashNumber(given)) {
            const double value = decimalValueOf(given);
            if (value < 0) refuse("should be 0 or above.");
            // Far past the bound, refused before the conversion to eight places could overflow.
            if (value > 2 * MAX_CRYPTO_CASH) refuse(TOO_MUCH_CASH);
        }
        decimal128 amount;
        if (!cashAmount(given, amount)) {
            if (given.isNull() || given->isNothing()) {
                throw IllegalArgumentException("setCash", PREFIX + "please set cash for " + a->accountTypeName);
            }
            // Given, but no amount (None, NaN, a text, a flag): said as given, not as missing.
            if (given->isScalar() && given->isNull()) refuse("should be 0 or above.");
            // A list or a dictionary is named as such, not by the type of what it holds.
            const std::string type = given->isScalar()       ? Util::getDataTypeString(given->getType())
                                     : given->isDictionary() ? std::string("dictionary")
                                                             : Util::getDataTypeString(given->getType()) + " vector";
            throw IllegalArgumentException("setCash", PREFIX + "Invalid config: the cash of account " + a->accountTypeName +
                                                          " is " + (!given->isScalar()              ? std::string()
                                                                      : given->getType() == DT_STRING ? Util::namedByEnds("\"" + given->getString() + "\"") + ", "
                                                                                                      : given->getString() + ", ") +
                                                          "a " + type + ", should be a number of 0 or above.");
        }
        // Compared at eight places, where a decimal a hair above the bound stays above it.
        if (amount > decimal128(static_cast<__int128>(MAX_CRYPTO_CASH) * 100000000)) refuse(TOO_MUCH_CASH);
        a->initialCash = amount;
        a->manager->pnl.cash = amount;
    }
}

void Cryptocurrency::initializePolicy(Heap* heap) {
    // Orders sent from initialize reach the simulator engines, which match them against the first
    // quotes.
    makeSimulatorEngines();
    if (userPolicy) userPolicy->initialize(heap);
}

void Cryptocurrency::makeSimulatorEngines() {
    std::vector<Field> tradeFields = tradeDetailSchema;
    if (config.outputQueuePosition != 0) {
        tradeFields.insert(tradeFields.end(), tradeDetailExtraSchema.begin(), tradeDetailExtraSchema.end());
    }
    for (auto& a : accounts_) {
        if (!a->matchEngine.isNull()) continue;
        a->matchEngine = a->getMatchEngine(a->engineName + "_backtest", "commodity", tradeFields);
    }
}

void Cryptocurrency::installHeap(Heap* heap) {
    callbackHeap = heap;
    for (auto& a : accounts_) a->callbackHeap = heap;
    if (userPolicy) userPolicy->heap = heap;
}

void Cryptocurrency::pushHeap(Heap* heap) {
    heapStack.push_back(callbackHeap);
    if (heap != callbackHeap) installHeap(heap);
}

void Cryptocurrency::popHeap() {
    if (heapStack.empty()) return;
    Heap* saved = heapStack.back();
    heapStack.pop_back();
    if (saved != callbackHeap) installHeap(saved);
}

std::vector<CryptocurrencyEngine*> Cryptocurrency::accountRange(const std::string& name) {
    if (name.empty()) return {accounts_[0].get(), accounts_[1].get(), accounts_[2].get()};
    // Read as the indicator and output-table calls read it: "perp" is the futures account.
    const int slot = cryptoAccountSlot(name);
    if (slot < 0) unknownAccount("getAccount", name);
    return {accounts_[static_cast<std::size_t>(slot)].get()};
}

CryptocurrencyAccountOperations& Cryptocurrency::getAccount(const std::string& name) { return *accountRange(name)[0]; }

std::vector<CryptocurrencyAccountOperations*> Cryptocurrency::accounts() {
    return {accounts_[0].get(), accounts_[1].get(), accounts_[2].get()};
}

// ---- run phases ----

void Cryptocurrency::beforeBacktest(const TableSP& table) {
    makeSimulatorEngines();
    for (auto& a : accounts_) status.numIndicators += a->beforeBacktest(table);
    beforeBacktestDone_ = true;
    inInitialize = false;
}

void Cryptocurrency::beforeTrade(int date, long long time) {
    currentDate = date;
    if (userPolicy) userPolicy->setTradeDate(date);
    if (userPolicy) userPolicy->setTradeTime(time);
    lastTimestamp = time;
    for (auto& a : accounts_) {
        a->beforeTrade(date);
        a->advanceTime(time);
    }
    if (userPolicy) userPolicy->beforeTrade(callbackHeap);
    // From here to the day's settlement the return summary counts the day, at its latest prices.
    for (auto& a : accounts_) a->summary.dayOpen = true;
}

long long Cryptocurrency::dayFundingBound() const {
    constexpr long long MS_PER_DAY = 86400000LL;
    long long bound = (static_cast<long long>(currentDate) + 1) * MS_PER_DAY;
    // A later day's first quote ends the day; only the last day, with none after it, is held to 24
    // hours from its own first quote (a day opened the evening before still runs to its midnight).
    if (nextDayFirstTime != 0) return std::min(bound, nextDayFirstTime);
    if (openingDayTime != 0) bound = std::min(bound, openingDayTime + MS_PER_DAY);
    return bound;
}

void Cryptocurrency::afterTrade() {
    // A settlement after the day's last quote is the day's: its row shows it.
    const long long bound = dayFundingBound();
    for (auto& a : accounts_) a->settleFundingBefore(bound);
    if (userPolicy) userPolicy->afterTrade(callbackHeap);
    for (auto& a : accounts_) a->endDayBarOrders();
    for (auto& a : accounts_) a->afterTrade();
}

void Cryptocurrency::closeOrders() {
    // Every account's orders end even when an onOrder raised; the first error is raised after.
    std::exception_ptr raised;
    for (auto& a : accounts_) {
        try {
            a->closeOrders();
        } catch (...) {
            if (!raised) raised = std::current_exception();
        }
    }
    if (raised) std::rethrow_exception(raised);
}

void Cryptocurrency::afterBacktest() {
    for (auto& a : accounts_) a->afterBacktest();
    if (userPolicy) userPolicy->finalize(callbackHeap);
}

void Cryptocurrency::endOrdersAtStop(const std::string& stop) {
    // As at the run's end, without its afterTrading and finalize: the run ends with the stop.
    ordersClosed_ = true;
    try {
        closeOrders();
    } catch (const std::exception& e) {
        backtestLog<severity_type::info>(
            "[PLUGIN::BACKTEST] The run met a stop; the callback told of an order it ends raised: ", e.what());
    }
    // Owed once the orders are told: a strategy that catches the stop still ends the run with it.
    oweStop(stop);
}

void Cryptocurrency::endRun() {
    // Orders sent from the onOrder of an order closed here are refused as after the run's end.
    ordersClosed_ = true;
    closeOrders();
    if (currentDate != -1) afterTrade();
    afterBacktest();
    setEnd(false, "");
}

void Cryptocurrency::appendEndMarker(Heap*) {
    handOutCarriedGroup(callbackHeap);
    endRun();
}

void Cryptocurrency::handOnHeldBackQuotations(Heap* heap) {
    updateCallbackHeap(heap);
    handOutCarriedGroup(heap);
}

BacktestEngineSP createCryptocurrencyEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                            const ConstantSP&) {
    return BacktestEngineSP(new Cryptocurrency(heap, name, config));
}

}  // namespace BacktestPlugin
}  // namespace hcx
