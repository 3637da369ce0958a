// The texts of refused orders and cancellations, shared by every simulator family.
#pragma once

#include <string>
#include <string_view>

#include "hcx/BlankText.h"
#include "hcx/Types.h"

namespace hcx::MatchingEnginePlugin::RejectText {

inline constexpr char kEmptySymbol[] = "The symbol for the user order must not be empty.";
inline constexpr char kBlankSymbol[] = "The symbol for the user order must not be blank (white space only).";
inline constexpr char kNulInSymbol[] =
    "The symbol for the user order must not hold a NUL character: read up to it, it would name another.";

// Why an order's symbol can name no book (empty, blank, or holding a NUL), or nullptr when it can.
inline const char* symbolRefusal(std::string_view symbol) {
    if (symbol.empty()) return kEmptySymbol;
    if (hcx::Util::isBlankText(symbol)) return kBlankSymbol;
    return symbol.find('\0') == std::string_view::npos ? nullptr : kNulInSymbol;
}
inline constexpr char kBadOrderType[] = "order type must be 0, 5 or 6.";
// An order whose type is empty: the column's null is no code, and naming INT's least value would
// name a code nobody gave.
inline constexpr char kNoOrderType[] = "The user order has no order type: an order needs its type.";
// The refusal of an order type the engine does not take: `separator` between the text and the code
// as each engine has it, or kNoOrderType for an empty type.
inline std::string wrongOrderType(int orderType, const char* separator) {
    if (orderType == NULL_INT) return kNoOrderType;
    return std::string("appendMsg:: UserOrder wrong order Type") + separator + std::to_string(orderType);
}
// The bar and crypto engines' refusal of an order type, or kNoOrderType for an empty one.
inline const char* badOrderType(int orderType) { return orderType == NULL_INT ? kNoOrderType : kBadOrderType; }
inline constexpr char kBadQty[] = "The order qty does not match the requirements.";
inline constexpr char kBadDirection[] = "The order direction must be 1, 2, 3 or 4.";
// An order whose direction is empty, on every family: the engines that read any other code as a
// sell would otherwise sell what nobody asked to.
inline constexpr char kNoDirection[] = "The user order has no direction: an order needs its side.";
inline constexpr char kOutsideLimits[] =
    "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.";
// A limit order whose price is empty (null, NaN): 0 would be refused as beyond the limits, which
// says nothing of why.
inline constexpr char kNoPrice[] = "The user order has no price: a limit order needs its price.";
// A bond limit order on yields whose yield is empty: 0 would be a yield like any other.
inline constexpr char kNoYield[] = "The user order has no yield: a limit order on yields needs its yield.";
// The leg of a two-sided order on yields whose other leg has none: the order is refused whole.
inline constexpr char kOtherLegNoYield[] =
    "The other leg of the two-sided user order has no yield: a two-sided order is refused whole.";
// The leg of a two-sided order on prices whose other leg has none.
inline constexpr char kOtherLegNoPrice[] =
    "The other leg of the two-sided user order has no price: a two-sided order is refused whole.";
// The leg of a two-sided order whose other leg is refused for any other reason.
inline constexpr char kOtherLegRefused[] =
    "The other leg of the two-sided user order is refused: a two-sided order is refused whole.";
inline constexpr char kNoQuoteYet[] =
    "There are no available quotes earlier than the user order time when dataType is 0 or 1.";
inline constexpr char kNoBarForMarketOrder[] =
    "There are no available quotes earlier than the market order time when dataType is 4.";
// The futures bar engines (simulator dataType 7, backtest dataType 3) say it without the stock engine's
// data type.
inline constexpr char kNoBarForFuturesMarketOrder[] =
    "There are no available quotes earlier than the market order time: no bar of the symbol has come yet.";
inline constexpr char kCancelTooEarly[] = "The cancelation of an order must be made later than the order time.";
inline constexpr char kNoCancelWindow[] = "An order cannot be canceled in [9:20, 9:25] or [14:57, 15:00].";
inline constexpr char kCancelUnknown[] = "The order to be canceled does not exist or has been fully traded.";
inline constexpr char kNoQuoteForMarketOrder[] = "No quotes are available for this market order. ";
inline constexpr char kOutsideTradingHours[] = "User orders must be placed during trading hours.";
inline constexpr char kCancelOutsideTradingHours[] = "User orders must be canceled during trading hours.";
// After the 15:00 close in mutualTrigger mode (the stock tick and snapshot families).
inline constexpr char kCancelAfterClose[] = "In mutualTrigger mode, user orders cannot be canceled after 15:00. ";
inline constexpr char kCancelAfterCloseQuote[] =
    "In mutualTrigger mode, user orders cannot be canceled after the quote at 15:00. ";
inline constexpr char kOrderAfterClose[] = "In mutualTrigger mode, user orders cannot be placed after 15:00. ";
inline constexpr char kOrderAfterCloseQuote[] =
    "In mutualTrigger mode, user orders cannot be placed after the quote at 15:00. ";
inline constexpr char kMarketOrderAfterCloseQuote[] =
    "In mutualTrigger mode, market orders cannot be handled after the quote at 15:00. ";

}  // namespace hcx::MatchingEnginePlugin::RejectText
