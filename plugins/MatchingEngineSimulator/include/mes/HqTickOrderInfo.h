// One record of an exchange's tick-by-tick stream: a new order, an order cancellation or a trade.
// The symbol travels beside the record (it selects the handler), so the record is a plain value.
#pragma once

#include <cfloat>
#include <cmath>
#include <sstream>
#include <string>

#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

struct HqTickOrderInfo {
    long long timestamp = 0;  // ms since the epoch
    int sourceType = 0;       // 0 order record, 1 trade record
    int orderType = 0;        // order: 1 market, 2 limit, 3 own-side best, 10 cancellation; trade: 0 deal, 1 cancellation
    long long price = 0;      // price x 1000
    long long qty = 0;
    long long buyNo = 0;      // buy order of a trade, own number of a buy order or cancellation; 0 when absent
    long long sellNo = 0;
    bool isBuy = false;
    long long seqNum = 0;     // stands in for the order number when buyNo / sellNo is 0
};

// The refusal of a record that `tickRecordQtyTaken` does not take.
inline constexpr char kOrderQtyNotPositive[] = "The order quantity must be positive.";

// Whether a record's `qty` is one the books take: a new order rests in the book, which has no place
// for one of no quantity (0 or null). A cancellation removes the order's whole remainder and a trade
// of nothing fills nothing, so those carry any quantity (below 0 is the quantity check's).
inline bool tickRecordQtyTaken(int sourceType, int orderType, long long qty) {
    return sourceType != 0 || orderType == 10 || qty > 0;
}

// The refusal of a record without the order number it rests under or names.
inline constexpr char kRecordNoOrderNumber[] =
    "An exchange record rests under or names an order number, so the number must not be empty.";

// The refusal of a record that `tickRecordPriceTaken` does not take; `tickRecordPriceText` gives
// the price it names.
inline constexpr char kLimitRecordNoPrice[] =
    "A limit order record rests at its price, so it needs a price above 0 once rounded to 0.001.";

// Whether a record's `price` is one the books take: a limit order record rests at its price, and an
// empty one (the column's null, -DBL_MAX, or a NaN) or one the books' thousandths round to 0 would be
// an offer at 0 or a bid nobody can see. Market records, cancellations and trades take their price
// from the book or need none.
inline bool tickRecordPriceTaken(int sourceType, int orderType, double price) {
    return sourceType != 0 || orderType != 2 || MESUtil::toScaledPrice(price, 1000) > 0;
}

inline std::string tickRecordPriceText(double price) {
    if (price == -DBL_MAX || std::isnan(price)) return "empty";
    std::ostringstream text;
    text.precision(15);
    text << price;
    return text.str();
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
