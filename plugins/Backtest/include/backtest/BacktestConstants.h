// The column lists, order layouts, callback names and single constants every backtest unit reads.
// One shared copy, built when the module loads and never destroyed, so engines still registered at
// process exit read valid lists. Read them at run time only, never from another unit's static
// initialiser. Users copy a list before changing it.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Field.h"
#include "hcx/Types.h"

extern "C" {
// Copied from the engine logger's level when the module loads; later changes do not reach it.
extern int PluginBacktestPLUGIN_LOG_LEVEL;
}

namespace hcx {

// The fields a user order message may carry, by code.
enum class OrderEnum : int {
    symbol = 0, symbolSource, timestamp, orderType, price, stopPrice, orderQty, direction, timeInForce,
    takeProfitPrice, slippage, expireTime, settlType, bidOffsetFlag, bidPrice, bidQty, askOffsetFlag, askPrice,
    askQty, orderId, channel, bidDifftolerance, askDifftolerance, quantityAllowed
};

namespace MatchingEnginePlugin {
class MatchingEngineSimulatorPlugin;
}

namespace BacktestPlugin {

enum class UserCallbackType : int {
    initialize = 0, finalize, beforeTrading, afterTrading, onBar, onSnapshot, onOrder, onTrade
};

// Every column-list pair: X(base) declares base##Names and base##Types, of equal length.
#define BACKTEST_COLUMN_PAIRS(X)                                                                              \
    X(stockBarQuote) X(stockSnapshotQuote) X(stockSnapshotTradeQuote) X(stockTickQuote) X(stockTickSnapshotQuote) \
    X(futuresSnapshotQuote) X(futuresBarQuote) X(optionBarQuote) X(optionBarQuoteJit) X(optionSnapshotQuote)     \
    X(optionSnapshotQuoteJit) X(bondQuote) X(bondBarQuote) X(xshgBondQuote) X(multiSnapshotQuote)               \
    X(multiBarQuote) X(simStockUserOrder) X(simFuturesUserOrder) X(simBondUserOrder) X(simStockSnapshotQuote)  \
    X(simStockSnapshotTradeQuote) X(simStockBarQuote) X(simStockTickQuote) X(simFuturesSnapshotQuote)          \
    X(simFuturesBarQuote) X(simBondQuote) X(stockTickHandlerQuote) X(stockSnapshotHandlerQuote)                \
    X(stockTickSnapshotJitMsg) X(bondSnapshotMsg) X(bondSnapshotMsgWithParty) X(bondTradeSnapshot)             \
    X(stockEngineUserOrder) X(futuresEngineUserOrder) X(optionEngineUserOrder) X(bondEngineUserOrder)          \
    X(marginSecurityReference) X(futuresReference) X(optionReference) X(multiOptionReference) X(dividendTable) \
    X(tradeTableBase) X(tradeDetailBase) X(openOrderColumns) X(matchingOpenOrder) X(openOrderQueuePosition)    \
    X(bondOpenOrder) X(generalPosition) X(generalDailyPosition) X(bondPosition) X(bondDailyPosition)           \
    X(marginDailyPosition) X(marginSecuPosition) X(marginBuyPosition) X(secuLendingPosition)                   \
    X(multiDailyPosition) X(stockPortfolio) X(marginPortfolio) X(futuresPortfolio) X(optionPortfolio)          \
    X(bondPortfolio) X(multiPortfolio) X(intradayTradingStatistics) X(todayPnlColumns)                         \
    X(multiAccountReturnSummary)

// Every Field list (all fields of scalar form).
#define BACKTEST_FIELD_LISTS(X)                                                                          \
    X(openOrderFields) X(simulatorOpenOrderFields) X(simulatorQueuePositionFields) X(simulatorAlgoOrderFields) \
    X(returnSummaryFields) X(futuresReturnSummaryFields) X(marginReturnSummaryFields)                       \
    X(marginBottomReturnSummaryFields) X(cryptoReturnSummaryFields) X(gCryptocurrencyPositionFields)         \
    X(gCryptocurrencyPositionHistoryFields) X(gCryptocurrencyEquityFields) X(multiAccountReturnSummaryFields)

// Every user-order layout: X(base) declares base##Message, base##Fields and base##Categories.
#define BACKTEST_ORDER_LAYOUTS(X)                                                                        \
    X(sixFieldOrderLayout) X(nineFieldOrderLayout) X(elevenFieldOrderLayout) X(algoOrderLayout)             \
    X(bondAlgoOrderLayout)

#define BACKTEST_DECLARE_PAIR(base)                       \
    extern const std::vector<std::string>& base##Names; \
    extern const std::vector<DATA_TYPE>& base##Types;
#define BACKTEST_DECLARE_FIELDS(base) extern const std::vector<Field>& base;
#define BACKTEST_DECLARE_LAYOUT(base)                          \
    extern const std::string& base##Message;                  \
    extern const std::vector<OrderEnum>& base##Fields;        \
    extern const std::vector<DATA_CATEGORY>& base##Categories;

BACKTEST_COLUMN_PAIRS(BACKTEST_DECLARE_PAIR)
BACKTEST_FIELD_LISTS(BACKTEST_DECLARE_FIELDS)
BACKTEST_ORDER_LAYOUTS(BACKTEST_DECLARE_LAYOUT)

#undef BACKTEST_DECLARE_PAIR
#undef BACKTEST_DECLARE_FIELDS
#undef BACKTEST_DECLARE_LAYOUT

// Names only: the thirteen of simBondQuote, then "bidParty" and "askParty" (built as ANY columns).
extern const std::vector<std::string>& simBondQuoteWithPartyNames;

// Position in the older bond quote layout of each column position of bondQuote.
extern const std::unordered_map<int, int>& oldBondQuoteColumnOrder;

extern const std::unordered_map<UserCallbackType, std::string>& callbackNames;

extern const std::string& strategyAccountName;
extern const std::string& backtestServerVersion;

// The simulator's plugin object through which engines create, stop, reset and query their
// simulator engines: made on first use, never destroyed.
MatchingEnginePlugin::MatchingEngineSimulatorPlugin& simulatorPlugin();

}  // namespace BacktestPlugin
}  // namespace hcx
