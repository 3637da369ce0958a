// The multi-asset engine's construction: the configuration it refuses, the cash dictionary and its
// accounts, the account engines built under it, the strategy's callbacks and the tear-down.
#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "backtest/RealTimeOutputReading.h"
#include "backtest/BacktestConstants.h"
#include "backtest/BacktestLog.h"
#include "backtest/ConfigDomains.h"
#include "backtest/EngineFunctions.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/ReferenceRange.h"
#include "backtest/SymbolUtil.h"
#include "backtest/engine/AccountBenchmark.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "hcxplugin/NotedRefusal.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

ConstantSP configValue(const BacktestConfig& config, const char* key) {
    ConstantSP value = config.given(key);
    if (value.isNull() || value->isNothing()) return ConstantSP();
    return value;
}

// The unified quotation table of snapshots, and of minute and day bars.
const std::vector<std::string> MULTI_SNAPSHOT_NAMES{
    "symbol",        "symbolSource", "timestamp",   "tradingDay", "lastPrice",  "upLimitPrice",
    "downLimitPrice", "totalBidQty", "totalOfferQty", "bidPrice", "bidQty",     "offerPrice",
    "offerQty",      "highPrice",    "lowPrice",    "assetType"};
const std::vector<DATA_TYPE> MULTI_SNAPSHOT_TYPES{
    DT_STRING, DT_STRING, DT_TIMESTAMP, DT_DATE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_LONG, DT_LONG,
    static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE), static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE), static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE),
    DT_DOUBLE, DT_DOUBLE, DT_INT};
const std::vector<std::string> MULTI_BAR_NAMES{"symbol", "symbolSource", "tradeTime", "tradingDay",
                                               "open",   "low",          "high",      "close",
                                               "volume", "upLimitPrice", "downLimitPrice", "assetType"};
const std::vector<DATA_TYPE> MULTI_BAR_TYPES{DT_STRING, DT_STRING, DT_TIMESTAMP, DT_DATE,   DT_DOUBLE, DT_DOUBLE,
                                             DT_DOUBLE, DT_DOUBLE, DT_LONG,      DT_DOUBLE, DT_DOUBLE, DT_INT};

}  // namespace

MultiBacktestEngine::MultiBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& record,
                                         const ConstantSP& reference)
    : AccountFrame(heap, name, record),
      symbolMessages(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr)),
      indicatorMessages(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr)) {
    checkIfSupport();
    initBacktest();
    record.isMultiAssetSubEngine = true;
    strategyPortfolios = std::make_shared<StrategyPortfoliosData>();
    auto benchmark = std::make_shared<AccountBenchmark>();
    benchmark->symbol = config.benchmark;
    accountBenchmark = benchmark;

    ConstantSP cash = configValue(config, "cash");
    auto* dict = cash.isNull() || !cash->isDictionary() ? nullptr : dynamic_cast<Dictionary*>(cash.get());
    if (dict == nullptr || dict->getKeyType() != DT_STRING) {
        fail("Invalid config: cash should be a dictionary and the type of key is string.");
    }
    accounts = parseAccountCash(cash);
    warnAccountKeysWithoutAccount();
    // The reference's layout is chosen by the contract accounts that are built: a key given 0 cash
    // builds none and must not turn one account's own layout into the combined one. Where no
    // contract account is built, the keys named still choose it.
    std::vector<Strategy> referenceAssets, namedAssets;
    for (const auto& [account, info] : accounts) {
        if (account == Strategy::stock) continue;
        namedAssets.push_back(account);
        if (info->initialCash > 0) referenceAssets.push_back(account);
    }
    if (referenceAssets.empty()) referenceAssets = namedAssets;
    for (const auto& [code, table] : parseStrategyRef(reference, referenceAssets)) {
        buildAccount(heap, code, table, record, benchmark);
    }
    auto typed = [this](Strategy code) { return subEngines.count(code) ? subEngines[code].get() : nullptr; };
    stockAccount = dynamic_cast<StockBacktestEngine*>(typed(Strategy::stock));
    futuresAccount = dynamic_cast<FutureBacktestEngine*>(typed(Strategy::futures));
    optionAccount = dynamic_cast<OptionBacktestEngine*>(typed(Strategy::option));
    // An exercise's futures are delivered after its options close: what the futures account would
    // refuse is asked first, so a refusal leaves both accounts as they were.
    if (optionAccount != nullptr && futuresAccount != nullptr) {
        FutureBacktestEngine* futures = futuresAccount;
        optionAccount->checkDeliveries = [this, futures](const std::vector<ExerciseOptionInfo>& requests,
                                                         double cashGain) {
            const double taken = futures->checkExerciseDeliveries(requests, cashGain);
            if (openExercises > 0) futures->accountInfo->exerciseHeld += taken;
        };
        optionAccount->deliveriesShareCash = isSharedAccount;
    }
    // A contract sent to the stock account would be held there as shares beside its own account's
    // contracts: it is rejected at once, whichever table made it a contract, then or since.
    if (stockAccount != nullptr) {
        stockAccount->foreignSymbolText = [this](const std::string& symbol) {
            return stockContractRefusal("trade", symbol);
        };
    }
    setMultiSchema();
    assetTriggered = {{Strategy::stock, false}, {Strategy::futures, false}, {Strategy::option, false},
                      {Strategy::bond, false}};
    unionAllFunc = getFunctionDef(heap, "unionAll");
    setTradeDetailTable();
    refuseBenchmarkNoAccountQuotes();
    // Said once the engine stands: a refused engine has no summary to warn of.
    warnBenchmarkWithSeparateCash();
    warnRepeatedReferenceRows(reference);
}

// A key that only one account reads is taken and does nothing without that account: said so.
void MultiBacktestEngine::warnAccountKeysWithoutAccount() const {
    const std::pair<const char*, Strategy> keys[] = {{"commission", Strategy::stock}, {"tax", Strategy::stock},
                                                     {"stockDividend", Strategy::stock},
                                                     {"futuresType", Strategy::futures}};
    for (const auto& [key, account] : keys) {
        const auto built = accounts.find(account);
        if (built != accounts.end() && built->second->initialCash > 0) continue;
        const ConstantSP value = config.given(key);
        if (value.isNull() || value->isNothing() || (value->isScalar() && value->isNull())) continue;
        warnConfigKeyUnreadBy(key, std::string("multiAsset engine without a ") +
                                       (account == Strategy::stock ? "stock" : "futures") + " account");
    }
}

// The benchmark is priced by the account its quotes go to: without that account no day could settle,
// after the day's strategy had run and traded. Refused before any row runs.
void MultiBacktestEngine::refuseBenchmarkNoAccountQuotes() {
    if (config.benchmark.empty()) return;
    const auto held = contractAccounts().find(config.benchmark);
    const int account = held == contractAccounts().end() ? 0 : held->second;
    const Strategy code = account == 1 ? Strategy::futures : account == 2 ? Strategy::option : Strategy::stock;
    if (subEngines.count(code) != 0) return;
    const std::string kind = account == 1   ? "makes it a futures contract"
                             : account == 2 ? "makes it an option"
                                            : "holds no contract of it: it is quoted as a stock";
    fail("Invalid config: the benchmark " + Util::nulShown(config.benchmark) + " can't be quoted: the security reference " +
         kind + ", and the multiAsset engine has no " + groupName(code) +
         " account; the first day's settlement would stop without its price.");
}

// With separate cash, or one account alone, the return summary has account rows only, which a
// benchmark does not reach: it fills the strategy's daily rows alone. Said, so that a summary of zeros
// is not taken for a result; shared cash is offered only where there are accounts to share it.
void MultiBacktestEngine::warnBenchmarkWithSeparateCash() const {
    if (isSharedAccount || config.benchmark.empty()) return;
    std::string funded;
    for (const auto& [account, info] : accounts) {
        if (info->initialCash > 0) funded += (funded.empty() ? "" : ",") + std::string(groupName(account));
    }
    const std::string rows =
        "the return summary's account rows keep beta, alpha, annualExcessReturn and benchmarkReturn at 0";
    std::string effect =
        "fills only the strategy's daily rows (benchmarkClosePrice, benchmarkNetValue) of the multiAsset engine ";
    if (funded.find(',') == std::string::npos) {
        effect += "with the " + funded + " account alone: " + rows + ".";
    } else {
        effect += "with separate cash: " + rows + "; shared cash (\"" + funded + "\") compares the strategy with it.";
    }
    backtestLog<severity_type::info>(PREFIX, "Config key benchmark ", effect);
    hcxplugin::reportConfigKeyWarning("benchmark", "config key 'benchmark' " + effect);
}

// The account engines' simulator engines call back into them: stop them before they go.
MultiBacktestEngine::~MultiBacktestEngine() = default;

SmartPointer<BacktestEngine> createMultiBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                      const ConstantSP& reference) {
    return SmartPointer<BacktestEngine>(new MultiBacktestEngine(heap, name, config, reference));
}

void MultiBacktestEngine::checkIfSupport() const {
    const int d = config.dataType;
    if (d != 1 && d != 3 && d != 4) fail("Only support dataType 1, 3 and 4 in multiAsset backtest.");
    if (configValue(config, "callbackForSnapshot")) fail("Not support callbackForSnapshot in multiAsset backtest yet.");
    ConstantSP optimize = configValue(config, "enableIndicatorOptimize");
    if (optimize && optimize->isScalar() && optimize->getType() == DT_BOOL && optimize->getBool()) {
        fail("Not support enableIndicatorOptimize in multiAsset backtest yet.");
    }
    if (config.matchingMode == 3) fail("Not support matching mode 3 in multiAsset backtest yet.");
    if (config.jit) fail("Not support JIT mode  in multiAsset backtest yet.");
}

Strategy MultiBacktestEngine::parseAccountName(const std::string& text, bool emptyIsStock) {
    switch (multiAssetAccountSlot(text)) {
        case 0: return Strategy::stock;
        case 1: return Strategy::futures;
        case 2: return Strategy::option;
        default: break;
    }
    if (text.empty()) {
        if (emptyIsStock) return Strategy::stock;
        fail("Argument account can't be empty.");
    }
    // Shown whole: a message ends at a raw NUL, and would name a valid account.
    fail("Invalid account string " + Util::nulShown(text) + ".");
}

namespace {

// What a value that is no scalar is, by its form: a dictionary's type is that of its values, which
// alone would read as a number.
std::string formOfValue(const ConstantSP& value) {
    const std::string type = Util::getDataTypeString(value->getType());
    switch (value->getForm()) {
        case DF_DICTIONARY: return "a dictionary";
        case DF_TABLE: return "a table";
        case DF_VECTOR: return "a " + type + " vector";
        case DF_PAIR: return "a " + type + " pair";
        case DF_MATRIX: return "a " + type + " matrix";
        case DF_SET: return "a " + type + " set";
        default: return "a " + type + " that is not a scalar";
    }
}

// Two amounts for one account, under its two names ("stock", "stocks") or under one name in two
// keys ("stock,futures", "stock"): neither is its cash.
struct NameInKey {
    std::string name, key;
};

std::string cashGivenTwice(const NameInKey& given, const NameInKey& earlier) {
    const std::string as = given.name != earlier.name
                               ? std::min(given.name, earlier.name) + " and " + std::max(given.name, earlier.name)
                               : std::min(given.key, earlier.key) + " and " + std::max(given.key, earlier.key);
    return std::string("Invalid config: the cash of account ") +
           MULTI_ASSET_ACCOUNTS[multiAssetAccountSlot(given.name)] + " is given twice, as " + as + ".";
}

}  // namespace

std::map<Strategy, std::shared_ptr<AccountInfo>> MultiBacktestEngine::parseAccountCash(const ConstantSP& cash) {
    std::map<Strategy, std::shared_ptr<AccountInfo>> result;
    std::map<Strategy, NameInKey> givenAs;  // the name and key an account's cash came under
    auto* dict = static_cast<Dictionary*>(cash.get());
    ConstantSP keys = dict->keys();
    const INDEX count = keys->size();
    double total = 0;
    for (INDEX k = 0; k < count; ++k) {
        const std::string key = keys->getString(k);
        ConstantSP value = dict->getMember(key);
        const bool isNull = value.isNull() || value->isNull();
        const DATA_CATEGORY category = isNull ? NOTHING : value->getCategory();
        if (!isNull && (!value->isScalar() || (category != INTEGRAL && category != FLOATING && category != DENARY))) {
            throw hcxplugin::NotedRefusal(PREFIX + "The value of cash dictionary should be double.",
                                          "Invalid config: the cash of account " + key + " is given as " +
                                              (value->isScalar() ? Util::getDataTypeString(value->getType()) + " " +
                                                                       value->getString()
                                                                 : formOfValue(value)) +
                                              ".");
        }
        // 0 leaves the account unbuilt; a missing or negative cash would leave it unbuilt as well,
        // and the run would only stop at the account's first quotation row.
        const double initialCash = isNull ? NULL_DOUBLE : value->getDouble();
        if (isNull || !std::isfinite(initialCash) || initialCash < 0) {
            fail("Invalid config: the cash of account " + key + " is " + (isNull ? "null" : shownValue(initialCash)) +
                 ", should be 0 or above.");
        }
        auto account = std::make_shared<AccountInfo>();
        account->initialCash = initialCash;
        account->cash = account->initialCash;
        std::string names;
        for (char c : key) {
            if (c != ' ') names.push_back(c);
        }
        std::vector<std::string> pieces;
        std::string piece;
        for (char c : names) {
            if (c == ',') {
                pieces.push_back(piece);
                piece.clear();
            } else {
                piece.push_back(c);
            }
        }
        if (!piece.empty() || pieces.empty()) pieces.push_back(piece);
        for (const std::string& p : pieces) {
            const Strategy code = parseAccountName(p, false);
            const auto earlier = givenAs.find(code);
            if (earlier != givenAs.end()) fail(cashGivenTwice({p, key}, earlier->second));
            givenAs[code] = {p, key};
            result[code] = account;
            if (account->initialCash > 0) total += account->initialCash;
        }
        if (pieces.size() >= 2) {
            isSharedAccount = true;
            sharedAccount = account;
        }
    }
    if (isSharedAccount && count >= 2) {
        fail("When account sharing is exists, all asset types must share the same account.");
    }
    // The strategy's figures add the accounts up; each account's rows show a shared cash whole.
    if (!std::isfinite(total)) fail("Invalid config: the cash of the accounts adds up beyond the range of DOUBLE.");
    // Only an account with cash gets an engine: without one every quotation row would be refused.
    if (!(total > 0)) fail("Invalid config: no account has cash above 0.");
    // The engine's own account: the shared one, else a record no account writes.
    if (sharedAccount) accountInfo = sharedAccount;
    return result;
}

void MultiBacktestEngine::buildAccount(Heap* heap, Strategy code, const ConstantSP& reference, BacktestConfig& record,
                                       const std::shared_ptr<AccountBenchmark>& benchmark) {
    auto found = accounts.find(code);
    if (found == accounts.end() || !(found->second->initialCash > 0)) return;
    const bool missing = reference.isNull() || reference->isNothing();
    if (code != Strategy::stock && missing) {
        fail("Miss security reference data of strategy " + getAccountString(code, false, false) + ".");
    }
    record.benchmark = "";
    // The dividend table is the stock account's: the contract accounts, which refuse one, never see it.
    BacktestConfig contractRecord = record;
    contractRecord.stockDividend = TableSP();
    SmartPointer<BacktestEngine> engine;
    switch (code) {
        case Strategy::futures:
            record.strategyGroup = contractRecord.strategyGroup = Strategy::futures;
            engine = SmartPointer<BacktestEngine>(new FutureBacktestEngine(heap, engineName, contractRecord, reference));
            break;
        case Strategy::option:
            record.strategyGroup = contractRecord.strategyGroup = Strategy::option;
            engine = SmartPointer<BacktestEngine>(new OptionBacktestEngine(heap, engineName, contractRecord, reference));
            break;
        case Strategy::stock:
            record.strategyGroup = Strategy::stock;
            engine = SmartPointer<BacktestEngine>(new StockBacktestEngine(heap, engineName, record));
            break;
        default:
            fail("Invalid strategy for multiple backtest engine.");
    }
    engine->setAccountInfo(found->second, isSharedAccount,
                           isSharedAccount ? std::shared_ptr<StrategyPortfoliosData>() : strategyPortfolios, benchmark);
    engine->setSymbolAssetMap(symbolAssets);
    subEngines[code] = engine;
    if (!config.multiAssetQuoteUnifiedInput) {
        AssetQuotation& data = assetQuotations[code];
        data.strategy = code;
        switch (code) {
            case Strategy::stock: data.source = std::make_unique<StockQuotationSource>(); break;
            case Strategy::futures: data.source = std::make_unique<FutureQuotationSource>(); break;
            default: data.source = std::make_unique<OptionQuotationSource>(); break;
        }
        setMultiQuotationBuffer(code, config.dataType, config.jit, snapshotMode, data.buffer);
        data.selected = Util::createIndexVector(0, 0);
    }
}

void MultiBacktestEngine::setMultiSchema() {
    if (config.dataType == 1) {
        quotationBuffer.setSchema(MULTI_SNAPSHOT_NAMES, MULTI_SNAPSHOT_TYPES, false);
    } else if (config.dataType == 3 || config.dataType == 4) {
        quotationBuffer.setSchema(MULTI_BAR_NAMES, MULTI_BAR_TYPES, false);
    } else {
        fail("Only support snapshot(1), minute(3) and day(4) data type in multiAsset backtest.");
    }
}

BacktestEngine& MultiBacktestEngine::getAccountEngine(Strategy code, const std::string& caller) const {
    auto found = subEngines.find(code);
    if (found == subEngines.end()) {
        fail(caller + ": the engine of strategy " + getAccountString(code, false, false) + " doesn't exist.");
    }
    return *found->second;
}

std::vector<BacktestEngine*> MultiBacktestEngine::accountEngines() const {
    std::vector<BacktestEngine*> engines;
    for (const auto& entry : subEngines) engines.push_back(entry.second.get());
    return engines;
}

void MultiBacktestEngine::initializeEngine(Heap* heap, const FunctionDefSP& initialize,
                                           const FunctionDefSP& beforeTrading, const FunctionDefSP& quoteCallback,
                                           const FunctionDefSP& onSnapshot, const FunctionDefSP& onOrder,
                                           const FunctionDefSP& onTrade, const FunctionDefSP& afterTrading,
                                           const FunctionDefSP& finalizeCallback, const FunctionDefSP& onTransaction,
                                           const DictionarySP&) {
    functions.initialize = initialize;
    functions.beforeTrading = beforeTrading;
    functions.onBar = quoteCallback;
    functions.onSnapshot = onSnapshot;
    functions.afterTrading = afterTrading;
    functions.finalize = finalizeCallback;
    for (BacktestEngine* engine : accountEngines()) {
        engine->initializeEngine(heap, initialize, beforeTrading, quoteCallback, onSnapshot, onOrder, onTrade,
                                 afterTrading, finalizeCallback, onTransaction, context);
    }
    // The same id form as every engine's context: the strategy reaches this engine, not an account.
    context->set("engine", new Long(engineId));
    tradeDateCell = context->getMember("tradeDate");
    tradeTimeCell = context->getMember("tradeTime");
    barTimeCell = context->getMember("barTime");
    if (!isPlaceholderCallback(functions.initialize)) {
        std::vector<ConstantSP> args{context};
        functions.initialize->call(heap, args);
    }
    inInitialize = false;
}

ConstantSP MultiBacktestEngine::Uninitialize(Heap* heap) {
    for (BacktestEngine* engine : accountEngines()) {
        try {
            engine->Uninitialize(heap);
        } catch (const std::exception& e) {
            backtestLog<severity_type::error>("Fail to uninitialize an account engine of ", engineName, ": ", e.what());
        }
    }
    dropAccountIndicators(heap);
    return new Bool(1);
}

}  // namespace BacktestPlugin
}  // namespace hcx
