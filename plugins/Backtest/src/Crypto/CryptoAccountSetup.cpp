// A crypto account's construction, its simulator engine and its run steps.
#include <cmath>

#include "backtest/CryptoLayouts.h"
#include "backtest/CryptoQuotationSource.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/CryptocurrencyEngine.h"
#include "backtest/BacktestConstants.h"
#include "backtest/BacktestTradeTable.h"
#include "backtest/MessagePrefix.h"
#include "Callers/UserPolicy.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "mes/SimulatorPlugin.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Backtest data types 1 and 2: snapshots; 3 and 4: minute and day bars.
double simulatorDataType(int dataType) {
    switch (dataType) {
        case 1:
        case 2: return 13;
        case 3: return 14;
        case 4: return 15;
        default: return 0;
    }
}

DictionarySP identityMap(const std::vector<Field>& fields) {
    DictionarySP map = Util::createDictionary(DT_STRING, nullptr, DT_STRING, nullptr);
    for (const Field& field : fields) map->set(field.name, new String(field.name));
    return map;
}

}  // namespace

CryptocurrencyEngine::CryptocurrencyEngine() = default;

// The simulator engine's trade table calls back into this account, so it never outlives it.
CryptocurrencyEngine::~CryptocurrencyEngine() { Uninit(); }

void CryptocurrencyEngine::init(Heap* heap, const std::string& name, const BacktestConfig& givenConfig,
                                AccountType accountType, QuotationType quotation) {
    BacktestEngine::init(heap, name, givenConfig);
    quotationType = quotation;
    switch (accountType) {
        case AccountType::spot:
            accountTypeName = "spot";
            manager = std::make_shared<SpotManager>();
            maintenanceMarginRatio = decimal128();
            isSpot_ = true;
            break;
        case AccountType::futures:
            accountTypeName = "futures";
            manager = std::make_shared<FutureManager>();
            break;
        case AccountType::option:
            accountTypeName = "option";
            manager = std::make_shared<FutureManager>();
            break;
    }
}

DictionarySP CryptocurrencyEngine::matchEngineConfig() {
    if (config.matchingMode == 3) throw RuntimeException(PREFIX + "Crypto backtest does not support matching mode 3.");
    // An infinite ratio would pass "0 or above" and multiply the simulator's book quantities.
    if (std::isinf(config.orderBookMatchingRatio)) {
        throw RuntimeException(PREFIX + "Invalid config: orderBookMatchingRatio must be a finite number.");
    }
    if (config.matchingMode == 4) config.matchingMode = 3;
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_DOUBLE, nullptr);
    auto number = [&](const char* key, double value) { dict->set(key, new Double(value)); };
    // An unset ratio is left out, so the simulator's own default applies.
    auto ratio = [&](const char* key, double value) {
        if (!std::isnan(value) && value != NULL_DOUBLE) number(key, value);
    };
    number("dataType", simulatorDataType(config.dataType));
    number("matchingMode", config.dataType == 2 ? 2.0 : static_cast<double>(config.matchingMode));
    number("latency", config.latency);
    number("depth", static_cast<double>(config.depth));
    ratio("orderBookMatchingRatio", config.orderBookMatchingRatio);
    ratio("matchingRatio", config.matchingRatio);
    number("outputQueuePosition", config.outputQueuePosition);
    number("outputOrderTradeFlag", 1.0);
    number("detectionInList", 0.0);
    number("mutualTrigger", config.mutualTrigger ? 1.0 : 0.0);
    number("immediateCancel", config.immediateCancel ? 1.0 : 0.0);
    if (config.immediateOrderConfirmation) number("immediateOrderConfirmation", 1.0);
    return dict;
}

ConstantSP CryptocurrencyEngine::getMatchEngine(const std::string& name, const std::string& exchange,
                                                const std::vector<Field>& tradeFields) {
    DictionarySP matchConfig = matchEngineConfig();
    const std::vector<Field> quotationFields = cryptoQuotationFields(quotationType);
    std::vector<Field> tradeRowFields = tradeFields;
    if (tradeRowFields.size() > 10) tradeRowFields[10] = Field{"sysReceiveTime", DT_NANOTIMESTAMP, DF_SCALAR};
    tradeRowFields.push_back(Field{"orderTradeFlag", DT_INT, DF_SCALAR});
    ObjectPtr<BacktestTradeTable> tradeTable(
        createBacktestTable(tradeRowFields, [this](std::vector<ConstantSP>& columns) { onTrade(columns); }));
    std::vector<ConstantSP> args{new String(name),
                                 new String(exchange),
                                 matchConfig,
                                 emptyTableOf(quotationFields, "quotation"),
                                 identityMap(quotationFields),
                                 emptyTableOf(cryptoUserOrderFields, "order"),
                                 identityMap(cryptoUserOrderFields),
                                 ConstantSP(tradeTable.get())};
    // The keys are the backtest's own choice: none is the user's to be told about.
    hcxplugin::InternalConfigScope ownKeys("backtest engine " + engineName.substr(0, engineName.rfind('_')));
    ConstantSP engine = simulatorPlugin().createMatchEngine(callbackHeap, args);
    if (engine.isNull()) throw RuntimeException(PREFIX + "Create match engine failed.");
    return engine;
}

int CryptocurrencyEngine::beforeBacktest(const TableSP& quotation) {
    if (!quotation.isNull()) firstQuotationLayout = getEmptyQuotationSchema(quotation);
    for (const auto& [kind, subscription] : indicatorSubscriptions) {
        const TableSP realtime = kind == "snapshot" ? realTimeOutputTables.snapshotIndicators
                                                    : realTimeOutputTables.klineIndicators;
        createIndicator(callbackHeap, kind, subscription.first, quotation, realtime);
        madeIndicatorMetrics[kind] = subscription.first;
    }
    indicatorSubscriptions.clear();
    return status.numIndicators;
}

TableSP CryptocurrencyEngine::indicatorQuotationLayout() const {
    if (!firstQuotationLayout.isNull()) return firstQuotationLayout;
    return emptyTableOf(CryptoQuotationSource::fieldsOf(quotationType), "quotation");
}

void CryptocurrencyEngine::beforeTrade(int date) {
    tradeDate = date;
    manager->tradeDate = date;
}

void CryptocurrencyEngine::advanceTime(long long time) {
    if (currentTime == -1) {
        manager->skipSettlement(time);
        // Orders sent before any quotation (from initialize) reach the book with the first one.
        for (auto& [id, info] : openOrders) info.sendTime = time;
    }
    currentTime = time;
    // Most clock steps cross no settlement time: the funding tables are walked only when one is due.
    if (time < nextSettlement_) return;
    manager->checkSettlement(time);
    nextSettlement_ = manager->nextSettlementTime();
}

void CryptocurrencyEngine::settleFundingBefore(long long bound) {
    if (currentTime == -1 || nextSettlement_ >= bound) return;
    manager->checkSettlement(bound - 1);
    nextSettlement_ = manager->nextSettlementTime();
}

int CryptocurrencyEngine::portfolioTradeDate() const { return tradeDate != -1 ? tradeDate : config.startDate; }

long long CryptocurrencyEngine::clockTime() const {
    constexpr long long MS_PER_DAY = 86400000LL;
    return currentTime != -1 ? currentTime : static_cast<long long>(config.startDate) * MS_PER_DAY;
}

void CryptocurrencyEngine::endDayBarOrders() {
    // On day bars an order is matched once, against its symbol's bar of the day: one whose symbol has
    // no bar that day is still open, and ends with the day unfilled (-3) rather than meet a bar of
    // another day. The simulator forgets the day's bars, so no later order meets them either.
    if (config.dataType != 4 || matchEngine.isNull()) return;
    closeOrders();
    std::vector<ConstantSP> args{matchEngine};
    simulatorPlugin().resetMatchEngine(callbackHeap, args);
}

void CryptocurrencyEngine::afterBacktest() {
    if (!matchEngine.isNull()) {
        std::vector<ConstantSP> args{matchEngine};
        simulatorPlugin().resetMatchEngine(callbackHeap, args);
    }
    setEnd(false, "");
}

void CryptocurrencyEngine::Uninit() {
    if (matchEngine.isNull()) return;
    stopSimulatorEngine(callbackHeap, matchEngine);
    matchEngine = nullptr;
}

ConstantSP CryptocurrencyEngine::getCash() { return decimalScalar(manager->pnl.cash); }

CryptoReportSchemas::CryptoReportSchemas() {
    tradeDetail.setFields(gCryptocurrencyTradeDetailFields, "tradeDetails");
    position.setFields(gCryptocurrencyPositionFields, "position");
    dailyPosition.setFields(gCryptocurrencyPositionHistoryFields, "dailyPosition");
    portfolio.setFields(gCryptocurrencyEquityFields, "portfolio");
}

void setCryptoResultSchemas(CryptocurrencyEngine& account, const CryptoReportSchemas& schemas) {
    account.tradeDetailTableSchema = schemas.tradeDetail;
    account.positionTableSchema = schemas.position;
    account.dailyPositionTableSchema = schemas.dailyPosition;
    account.portfolioTableSchema = schemas.portfolio;
}

void setCryptoResultSchemas(CryptocurrencyEngine& account) { setCryptoResultSchemas(account, CryptoReportSchemas()); }

}  // namespace BacktestPlugin
}  // namespace hcx
