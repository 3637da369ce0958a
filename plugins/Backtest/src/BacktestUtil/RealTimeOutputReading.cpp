// The user's real-time output tables, read from the output dictionary into one record per account.
#include "backtest/RealTimeOutputReading.h"

#include <string>

#include "backtest/CallArguments.h"
#include "hcx/ContainerFactory.h"

namespace hcx {
namespace BacktestPlugin {

using namespace callargs;

namespace {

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

}  // namespace

void readRealTimeOutputTables(RealTimeOutputTables& tables, const ConstantSP& given) {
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

void readAccountOutputTables(const DictionarySP& output, const char* const (&keys)[3],
                             RealTimeOutputTables (&records)[3]) {
    for (int i = 0; i < 3; ++i) {
        ConstantSP account = output->getMember(keys[i]);
        if (isNullValue(account)) account = ConstantSP();
        if (!account.isNull() && !account->isDictionary()) {
            argumentError("setRealTimeOutputTable", std::string("the output tables of account ") + keys[i] +
                                                        " must be given as a dictionary.");
        }
        readRealTimeOutputTables(records[i], account);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
