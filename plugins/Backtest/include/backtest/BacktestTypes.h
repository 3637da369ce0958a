// Plain records and codes every backtest engine shares: the strategy group, order and contract type
// codes, the return summary, the order record and the bar boundaries of snapshot mode.
#pragma once

#include <climits>
#include <limits>
#include <string>
#include <unordered_map>

namespace hcx {
namespace BacktestPlugin {

// The strategy group of an engine (or of one account of the multi-asset engine).
enum class Strategy : int {
    stock = 0,
    securityCreditAccount = 1,
    futures = 2,
    option = 3,
    bond = 4,
    cryptocurrency = 5,
    multiAsset = 6,
};

// The submit type of a user order; 0 is a plain order.
enum OrderType : int {};

// Crypto contract types: 0..3 are known kinds, 4 stands for any other code read from a table.
enum ContractType : int {};
constexpr int UNKNOWN_CONTRACT_TYPE = 4;

// The return statistics of one account; the fourteen leading doubles are written as a table row.
// A statistic that cannot be computed stays 0. While a day is open the caller may include it
// (includeCurrentDay, with the day's net value, and the benchmark's when the account keeps one:
// left NaN, the open day adds nothing to the benchmark's series).
struct ReturnSummary {
    double totalReturn = 0;
    double annualReturn = 0;
    double annualVolatility = 0;
    double annualSkew = 0;
    double annualKur = 0;
    double sharpeRatio = 0;
    double maxDrawdown = 0;
    double drawdownRatio = 0;
    double beta = 0;
    double alpha = 0;
    double annualExcessReturn = 0;
    double turnoverRate = 0;
    double dailyWinningRate = 0;
    double maxMarginRatio = 0;
    double benchmarkReturn = 0;
    double totalFee = 0;
    double financialFee = 0;
    double secuLendingFee = 0;
    double bottomRet = 0;
    double bottomExcessRet = 0;
    bool includeCurrentDay = false;
    double currentNetValue = 0;
    double currentBenchmarkNetValue = std::numeric_limits<double>::quiet_NaN();
};

// The status of an order still open when its day is settled (it is dropped then).
constexpr int ORDER_OPEN_AT_SETTLEMENT = -3;

// One order as the engines keep it; the defaults are those of an order just extracted.
struct GeneralOrderInfo {
    std::string symbol;
    std::string label;
    int status = 4;
    int orderType = 0;
    int direction = 0;
    double price = 0;
    double tradeValue = 0;
    long long orderQty = 0;
    long long tradeQty = 0;
    long long timestamp = 0;
    long long updateTime = 0;
    double frozenCash = 0;
    double frozenMargin = 0;
    long long orderId = 0;
    long long matchOrderId = -1;
    long long seqNum = 0;
    long long tradeSeqNum = LLONG_MIN;
    std::string account;
    double cancelQty = 0;
    bool cancelOnBidSide = true;
    int settlType = 0;
    double bidPrice = 0;
    double askPrice = 0;
    long long bidQty = 0;
    long long bidTradeQty = 0;
    double bidTradeValue = 0;
    long long askQty = 0;
    long long askTradeQty = 0;
    double askTradeValue = 0;
    std::string channel;
    long long unfinishedLongCloseQty = 0;
    long long unfinishedShortCloseQty = 0;
    long long unfinishedCreditQty = 0;
    // What of the order the account still counts as on its way into its quantity sums.
    long long inFlightQty = 0;
    long long frozenCollateralQty = 0;
    long long frozenMarginBuyQty = 0;
    long long frozenSecuLendingQty = 0;
    double creditPrice = 0;
    std::string symbolSource;
    double stopPrice = 0;
    int timeInForce = 0;
    double takeProfitPrice = 0;
    double slippage = 0;
    long long expireTime = LLONG_MIN;
    long long motherOrderId = LLONG_MIN;
    // How the order was submitted; 8 marks a leg of a bilateral quote, whose state its mother holds.
    long long submitType = 0;
    int motherAlgoType = 0;
    int algoOrderType = 0;
    bool isFinished = false;
    long long bidChildOrderId = -1;
    long long askChildOrderId = -1;
    int bidStatus = 4;
    int askStatus = 4;
    int bidOffsetFlag = -1;
    int askOffsetFlag = -1;
    // The engine's first quote time (of any symbol) at or after the order's arrival, 0 before one; and
    // whether the order has reached its book, which a quote of its own symbol does.
    long long clockAtArrival = 0;
    bool reachedBook = false;
    // A cancellation sent for the order that no answer has met yet: its arrival (0 for none) and the
    // engine's first quote time at or after it (0 before one).
    long long cancelArrival = 0;
    long long clockAtCancel = 0;

    // Filled, cancelled or rejected: a callback that raised may have left the order among the open
    // ones, but it has ended and takes no second ending at the settlement.
    bool hasEnded() const { return status == 1 || status == 2 || status == -1; }
};

// The engine's snapshot callback mode: 0 builds no bars from snapshots.
struct SnapshotMode {
    int callbackForSnapshot = 0;
    long long nextBarTime = 0;  // end of the bar now open; 0 before the first row
    long long dayClosedBarEnd = 0;  // end of the bar the last day change closed; later bars end after it
    long long frequency = 0;    // bar length in milliseconds
    std::unordered_map<std::string, long long> barMap;  // each symbol's last snapshot row in the open bar
};

}  // namespace BacktestPlugin
}  // namespace hcx
