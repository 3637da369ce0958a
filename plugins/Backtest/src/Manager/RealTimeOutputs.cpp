// The user's real-time output tables: read from the output dictionary into one record per
// account kind, checked, and handed to the engine only when all passed.
#include <string>

#include "Manager/ManagerSupport.h"
#include "backtest/BacktestConstants.h"
#include "backtest/ManagerImpl.h"
#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

bool isStringAnyDictionary(const ConstantSP& value) {
    if (value.isNull() || !value->isDictionary()) return false;
    auto* dict = dynamic_cast<Dictionary*>(value.get());
    return dict != nullptr && dict->getKeyType() == DT_STRING && value->getType() == DT_ANY;
}

// The table under key, or null; a value that is neither fails the reading.
TableSP tableUnder(const DictionarySP& dict, const std::string& key) {
    ConstantSP value = dict->getMember(key);
    if (isNullValue(value)) return TableSP();
    if (!value->isTable()) runtimeError(key + " must be a Table for setTradingOutput");
    return asType<Table>(value);
}

// The table under `preferred`, else the one under `alternative`; the alternative is not looked at
// when the preferred key holds a table.
TableSP tableUnderEither(const DictionarySP& dict, const std::string& preferred, const std::string& alternative) {
    TableSP table = tableUnder(dict, preferred);
    return table.isNull() ? tableUnder(dict, alternative) : table;
}

// The three account records of the crypto and multi-asset engines, by their keys.
void readAccountRecords(const DictionarySP& output, const char* const (&keys)[3], RealTimeOutputTables (&records)[3]) {
    for (int i = 0; i < 3; ++i) {
        ConstantSP account = output->getMember(keys[i]);
        if (isNullValue(account)) account = ConstantSP();
        if (!account.isNull() && !account->isDictionary()) {
            argumentError("setRealTimeOutputTable", std::string("the output tables of account ") + keys[i] +
                                                        " must be given as a dictionary.");
        }
        BacktestManagerImpl::getRealtimeTableFromDict(records[i], account);
    }
}

}  // namespace

void BacktestManagerImpl::getRealtimeTableFromDict(RealTimeOutputTables& tables, const ConstantSP& given) {
    DictionarySP dict = given.isNull() ? DictionarySP(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr))
                                       : asType<Dictionary>(given);
    tables.position = tableUnder(dict, "position");
    tables.totalPortfolios = tableUnder(dict, "totalPortfolios");
    tables.tradeDetails = tableUnder(dict, "tradeDetails");
    tables.dailyPosition = tableUnder(dict, "dailyPosition");
    tables.dailyTotalPortfolios = tableUnder(dict, "dailyTotalPortfolios");
    tables.snapshotIndicators = tableUnder(dict, "snapshot");
    tables.transactionIndicators = tableUnder(dict, "transaction");
    tables.tradeIndicators = tableUnder(dict, "trade");
    tables.entrustIndicators = tableUnder(dict, "entrust");
    tables.tickIndicators = tableUnder(dict, "tick");
    tables.klineIndicators = tableUnder(dict, "ohlc");
    tables.secuPosition = tableUnder(dict, "secuPosition");
    tables.tradingPosition = tableUnder(dict, "tradingPosition");
    tables.secuLendingPosition = tableUnder(dict, "secuLendingPosition");
    if (tables.klineIndicators.isNull()) tables.klineIndicators = tableUnder(dict, "kline");
    tables.snapshotKlineIndicators = tableUnderEither(dict, "snapshot_ohlc", "snapshot_kline");
}

ConstantSP BacktestManagerImpl::setRealTimeOutputTable(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const ConstantSP output = argAt(args, 1);
    if (!isStringAnyDictionary(output)) {
        argumentError("setRealTimeOutputTable", "output must be a <string, any> dictionary.");
    }
    const DictionarySP dict = asType<Dictionary>(output);
    switch (engine->config.strategyGroup) {
        case Strategy::multiAsset: {
            static const char* const keys[3] = {"stock", "futures", "option"};
            RealTimeOutputTables records[3];
            readAccountRecords(dict, keys, records);
            for (const RealTimeOutputTables& record : records) {
                if (!record.dailyTotalPortfolios.isNull()) {
                    checkTableSchema(record.dailyTotalPortfolios, multiPortfolioTypes, "dailyTotalPortfolios");
                }
            }
            multiAssetOf(*engine).setMultiRealTimeOutputTable(heap, records[0], records[1], records[2]);
            break;
        }
        case Strategy::cryptocurrency: {
            static const char* const keys[3] = {"spot", "futures", "option"};
            RealTimeOutputTables records[3];
            readAccountRecords(dict, keys, records);
            cryptocurrencyOf(*engine).setRealTimeOutputTable(heap, records[0], records[1], records[2]);
            break;
        }
        default: {
            RealTimeOutputTables record;
            getRealtimeTableFromDict(record, dict);
            engine->setRealTimeOutputTable(heap, record);
        }
    }
    return voidResult();
}

}  // namespace BacktestPlugin
}  // namespace hcx
