// The configuration keys the backtest engines read, of every strategy group.
#include <string>
#include <unordered_set>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestLog.h"
#include "backtest/MessagePrefix.h"

namespace hcx {
namespace BacktestPlugin {

void warnUnknownConfigKeys(const DictionarySP& dict) {
    static const std::unordered_set<std::string> KNOWN{
        // every group
        "startDate", "endDate", "strategyGroup", "dataType", "cash", "commission", "tax", "matchingMode", "latency",
        "frequency", "depth", "msgAsTable", "msgAsPiecesOnSnapshot", "benchmark", "context", "matchingRatio",
        "orderBookMatchingRatio", "outputQueuePosition", "outputOrderInfo", "outputSeqNum", "outputTradeSeqNum",
        "tradeInLots", "mutualTrigger", "immediateOrderConfirmation", "immediateCancel", "enableAlgoOrder",
        "enableSubscriptionToTickQuotes", "addTimeColumnInIndicator", "enableIndicatorOptimize", "isBacktestMode",
        "dataRetentionWindow", "callbackForSnapshot",
        // stock
        "enableMinimumPerTransactionFee", "enableSellCloseRestrict", "setLastDayPosition", "prevClosePrice",
        "stockDividend",
        // futures and options
        "futuresType", "maintenanceMargin",
        // credit account
        "lineOfCredit", "marginTradingInterestRate", "secuLendingInterestRate", "repayWithoutMarginBuy",
        "longConcentration", "shortConcentration",
        // crypto and multi-asset
        "fundingRate", "multiAssetQuoteUnifiedInput"};
    ConstantSP keys = dict->keys();
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (KNOWN.count(key) == 0) backtestLog<severity_type::info>(PREFIX, "Unknown config key ", key, " is ignored.");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
