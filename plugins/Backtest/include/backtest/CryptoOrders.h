// What a crypto account hands around for one order and one quote: the user order as the account
// keeps it, the dictionaries the strategy's order and trade callbacks receive (one set per account,
// refilled for every event), one snapshot quote, and one equity record.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Decimal128.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Dictionary.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

enum class AccountType : int { spot = 0, futures = 1, option = 2 };

// 2: minute or day bars; 1: snapshots with trade columns; anything else: snapshots.
using QuotationType = int;
constexpr QuotationType CRYPTO_BAR_QUOTATION = 2;
constexpr QuotationType CRYPTO_TRADE_SNAPSHOT_QUOTATION = 1;
// Every crypto price is kept in eight decimal places (decimal128's).
constexpr double CRYPTO_PRICE_SCALE = 1e8;

// The simulator's statuses, and -3: still open at the end of the run.
enum class OrderState : int {
    partiallyFilled = 0,
    filled = 1,
    cancelled = 2,
    accepted = 4,
    rejected = -1,
    cancelRejected = -2,
    closedAtEnd = -3,
};

struct OrderInfo {
    std::string symbol;
    std::string symbolSource;
    std::string label;
    int direction = 0;  // 1 buy open, 2 sell open, 3 sell close, 4 buy close
    int orderType = 0;
    int timeInForce = 0;
    long long sendTime = 0;
    long long updateTime = 0;
    long long expireTime = 0;
    decimal128 price;
    double offGridPrice = 0;  // the price as given when it lies between two of the eight places kept; else 0
    decimal128 orderQty;
    decimal128 takeProfitPrice, stopPrice, slippage;
    decimal128 tradePrice, tradeQty;
    decimal128 totalValue;  // traded value of its fills so far
    decimal128 totalVolume;
    decimal128 totalFee;  // fees of its fills so far, positive
    OrderState status = OrderState::accepted;
};

// The strategy's order message read into orders, labelled: one order as a tuple of twelve
// fields (symbol, symbolSource, timestamp, orderType, price, lowerLimit, upperLimit,
// orderQty, direction, slippage, timeInForce, expireTime), or one per row of a table whose first
// twelve columns are those fields in that order. Anything else, and a field that can't be read as
// its type, is refused by IllegalArgumentException("submitOrder", ...). timeInForceRead: the engine
// fills by timeInForce (on snapshots), so an empty one is refused as a code nobody gave.
std::vector<OrderInfo> readCryptoOrders(const ConstantSP& msg, const std::string& label, bool timeInForceRead);

// One snapshot quote of one symbol.
struct QuotationSnapshot {
    std::string symbol;
    int tradingDay = 0;
    long long timestamp = 0;
    decimal128 lastPrice, upLimitPrice, downLimitPrice, totalBidQty, totalOfferQty, highPrice, lowPrice;
    std::vector<decimal128> bidPrice, bidQty, offerPrice, offerQty, tradePrice, tradeQty;
};

// The order and trade dictionaries of an account: their values are fifteen shared scalars, so
// refilling the scalars refills both dictionaries, and every callback gets the same objects.
class OrderTradeDict {
public:
    OrderTradeDict();
    void setValues(long long orderId, const OrderInfo& order);

    ConstantSP orderId, symbol, orderPrice, direction, label, tradeQty, tradeValue, updateTime, orderTime, orderQty,
        status, tradePrice, totalFee, totalVolume, totalValue;
    DictionarySP orderDict;
    DictionarySP tradeDict;
    VectorSP orderVector;
    VectorSP tradeVector;
};

struct Equity {
    decimal128 margin;
    decimal128 floatingPnl;
    decimal128 realizedPnl;
    decimal128 totalPnl;
    decimal128 cash;
    decimal128 marketValue;
    decimal128 totalEquity;
    decimal128 pnl;
    decimal128 totalFee;
    decimal128 totalFundingFee;
    double marginRatio = 0;
    double netValue = 0;
    double totalReturn = 0;
    double ratio = 0;
};

// A decimal quotient as a double: the raw quotient converted, then divided by 10^8.
inline double decimalToDouble(decimal128 v) { return static_cast<double>(v.raw()) / 1e8; }

// A DECIMAL128 scalar of scale 8.
inline ConstantSP decimalScalar(decimal128 v) { return new Decimal<__int128>(decimal128::SCALE, v.raw()); }

}  // namespace BacktestPlugin
}  // namespace hcx
