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

// The refusal of a record whose codes no book takes, or null when they are taken: a record is an
// order (0) or a trade (1) of the kinds each takes, and Shanghai's book (`limitOrdersOnly`) keeps
// limit orders only.
inline const char* recordCodesRefusal(int sourceType, int orderType, bool limitOrdersOnly) {
    if (sourceType != 0 && sourceType != 1) return "sourceType must be 0 for order or 1 for trade!";
    if (sourceType == 1 && orderType != 0 && orderType != 1) return "orderType must be 0 for deal or 1 for cancel order!";
    if (sourceType == 0 && orderType != 1 && orderType != 2 && orderType != 3 && orderType != 10)
        return "orderType must be 1,3 for market order or 2 for limit order or 10 for cancel order!";
    if (limitOrdersOnly && sourceType == 0 && (orderType == 1 || orderType == 3))
        return "XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)";
    return nullptr;
}

// That refusal ended as a sentence, for a row's place to follow it; empty when the codes are taken.
inline std::string recordCodesSentence(int sourceType, int orderType, bool limitOrdersOnly) {
    const char* refusal = recordCodesRefusal(sourceType, orderType, limitOrdersOnly);
    if (refusal == nullptr) return std::string();
    std::string text = refusal;
    if (text.back() != '.' && text.back() != '!') text += '.';
    return text;
}

// Whether a record's codes are ones the books take, by recordCodesRefusal's rule.
inline bool recordCodesTaken(int sourceType, int orderType, bool limitOrdersOnly) {
    return recordCodesRefusal(sourceType, orderType, limitOrdersOnly) == nullptr;
}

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

// The refusal of a new order record whose own side's number and seqNum are both 0.
inline constexpr char kOrderRecordUnderNoNumber[] =
    "A new order record rests under its own side's number, or under seqNum when that is 0, so the two "
    "must not both be 0.";

// The order number a record lacks, if any: a new order rests under its own side's number (seqNum when
// that is 0), a cancellation names buyNo (sellNo when it is 0), a trade both. An order resting under
// no number (an empty one, or 0 in both places) could be named by no later record, and a second one
// would collide with it and be dropped. 0 in a number a trade or cancellation names stays "none given".
enum class RecordNumberLack { none, buyNo, sellNo, seqNum, ownAndSeqNum };

inline RecordNumberLack recordNumberLack(int sourceType, int orderType, int direction, long long buyNo,
                                         long long sellNo, long long seqNum) {
    if (sourceType == 1 && orderType == 0) {
        if (buyNo == NULL_LONG) return RecordNumberLack::buyNo;
        return sellNo == NULL_LONG ? RecordNumberLack::sellNo : RecordNumberLack::none;
    }
    if ((sourceType == 1 && orderType == 1) || (sourceType == 0 && orderType == 10)) {
        if (buyNo == NULL_LONG) return RecordNumberLack::buyNo;
        return buyNo == 0 && sellNo == NULL_LONG ? RecordNumberLack::sellNo : RecordNumberLack::none;
    }
    if (sourceType != 0) return RecordNumberLack::none;
    const bool buy = direction == 1;
    const long long own = buy ? buyNo : sellNo;
    if (own == NULL_LONG) return buy ? RecordNumberLack::buyNo : RecordNumberLack::sellNo;
    if (own != 0) return RecordNumberLack::none;
    if (seqNum == NULL_LONG) return RecordNumberLack::seqNum;
    return seqNum == 0 ? RecordNumberLack::ownAndSeqNum : RecordNumberLack::none;
}

// The columns a refusal of a lacking number names, as the table names them.
struct RecordNumberNames {
    std::string buyNo, sellNo, seqNum;
};

// The refusal of a record that lacks a number (`lack` not none), the row's `place` (" At row 1
// (000001)") after its sentence; `direction` is the record's.
inline std::string recordNumberRefusal(RecordNumberLack lack, int direction, const std::string& place,
                                       const RecordNumberNames& names) {
    if (lack == RecordNumberLack::ownAndSeqNum) {
        return std::string(kOrderRecordUnderNoNumber) + place + " " + (direction == 1 ? names.buyNo : names.sellNo) +
               " and " + names.seqNum + " are 0.";
    }
    const std::string& name = lack == RecordNumberLack::buyNo    ? names.buyNo
                              : lack == RecordNumberLack::sellNo ? names.sellNo
                                                                 : names.seqNum;
    return std::string(kRecordNoOrderNumber) + place + " " + name + " is empty.";
}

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

// A record's order numbers and the side it is on.
struct RecordNumbers {
    int direction = 0;
    long long buyNo = 0, sellNo = 0, seqNum = 0;
};

// The names the table gives the columns a refusal names.
struct RecordColumnNames {
    std::string qty, price;
    RecordNumberNames numbers;
};

// The refusal of a record whose codes the books take but whose quantity, price or order number they
// do not, checked in that order, with the row's `place` (" At row 1 (000001)") after its sentence and
// the value after that; empty when the record is taken. Every door that reads tick records refuses
// them by this one rule; a door whose table lacks a column gives null for it.
inline std::string recordFieldRefusal(int sourceType, int orderType, const long long* qty, const double* price,
                                      const RecordNumbers* numbers, const std::string& place,
                                      const RecordColumnNames& names) {
    if (qty != nullptr && !tickRecordQtyTaken(sourceType, orderType, *qty)) {
        return std::string(kOrderQtyNotPositive) + place + " " + names.qty + " is " +
               (*qty == NULL_LONG ? std::string("empty") : std::to_string(*qty)) + ".";
    }
    if (price != nullptr && !tickRecordPriceTaken(sourceType, orderType, *price)) {
        return std::string(kLimitRecordNoPrice) + place + " " + names.price + " is " + tickRecordPriceText(*price) + ".";
    }
    if (numbers == nullptr) return {};
    const RecordNumberLack lack = recordNumberLack(sourceType, orderType, numbers->direction, numbers->buyNo,
                                                   numbers->sellNo, numbers->seqNum);
    return lack == RecordNumberLack::none ? std::string()
                                          : recordNumberRefusal(lack, numbers->direction, place, names.numbers);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
