// Rules the handlers share: time of day, an order's effective time under the configured latency,
// the stock exchanges' trading hours and no-cancel windows (times in ms), and the stock boards'
// order sizes.
#pragma once

#include <algorithm>
#include <cctype>
#include <cmath>
#include <iomanip>
#include <limits>
#include <sstream>
#include <string>

#include "hcx/simulator/LimitGrid.h"
#include "hcx/simulator/SimulatorRecords.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {
namespace TradingRules {

constexpr long long MS_PER_DAY = 86400000;

inline long long timeOfDay(long long ms) {
    long long t = ms % MS_PER_DAY;
    return t < 0 ? t + MS_PER_DAY : t;
}

// No latency: 0, or the configured -1 (held as UNLIMITED_LATENCY), which is never a delay.
inline bool isNoLatency(int latency) { return latency == 0 || latency == UNLIMITED_LATENCY; }

inline long long effectiveTime(long long orderTime, int latency) {
    return isNoLatency(latency) ? orderTime : MESUtil::saturatingAdd(orderTime, latency);
}

// Stock orders are taken after 09:15:00.000 and before 15:00:00.000.
constexpr long long STOCK_ORDER_START = 33300000;
constexpr long long STOCK_ORDER_END = 54000000;
inline bool inStockTradingHours(long long timeOfDayMs) {
    return timeOfDayMs > STOCK_ORDER_START && timeOfDayMs < STOCK_ORDER_END;
}
// The times whose quotes belong to the trading session: the order hours and the close itself
// (15:00:00.000, the end of the day's last minute bar and the closing snapshot's stamp).
inline bool inStockSessionQuoteHours(long long timeOfDayMs) {
    return timeOfDayMs > STOCK_ORDER_START && timeOfDayMs <= STOCK_ORDER_END;
}

// Stock cancels are refused in [09:20, 09:25] and [14:57, 15:00], both ends included.
inline bool inStockNoCancelWindow(long long timeOfDayMs) {
    return (timeOfDayMs >= 33600000 && timeOfDayMs <= 33900000) || (timeOfDayMs >= 53820000 && timeOfDayMs <= 54000000);
}

// The stock boards as far as order sizes go: 0 the main boards (buys in lots of 100, sells of any
// size), 1 the XSHG "68" board (at least 200; at most 100,000 for a limit order and 50,000 for a
// market order, except on day bars), 2 convertible bonds, "11" on XSHG and "12" on XSHE (lots of 10).
inline int stockBoardKind(const std::string& symbol, const std::string& exchange, int dataType) {
    auto startsWith = [&](const char* prefix) { return symbol.rfind(prefix, 0) == 0; };
    if (dataType == 3) return 0;
    if (exchange == "XSHG") return startsWith("68") ? 1 : startsWith("11") ? 2 : 0;
    return startsWith("12") ? 2 : 0;
}

// The exchange a symbol's suffix names: "XSHG" for ".XSHG" or ".SH", "XSHE" for ".XSHE" or ".SZ" (in
// any case); empty for no suffix or another one.
inline std::string suffixExchange(const std::string& symbol) {
    const size_t dot = symbol.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string suffix = symbol.substr(dot + 1);
    for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (suffix == "XSHG" || suffix == "SH") return "XSHG";
    if (suffix == "XSHE" || suffix == "SZ") return "XSHE";
    return std::string();
}

// The price grid (thousandths) of a symbol whose code makes it certain: 10 (0.01) for the A-shares
// (Shanghai 60xxxx and 68xxxx, Shenzhen 00xxxx and 30xxxx; the code may carry a suffix); 0 where
// the code does not tell (funds and ETFs trade in 0.001, which every stored price is on). A suffix
// naming an exchange decides the exchange, else `exchange` (the engine's) does: engines that trade
// both exchanges' symbols are made as Shanghai ones.
inline long long stockPriceGrid(const std::string& symbol, const std::string& exchange) {
    if (symbol.size() < 6) return 0;
    for (int i = 0; i < 6; ++i)
        if (symbol[i] < '0' || symbol[i] > '9') return 0;
    if (symbol.size() > 6 && symbol[6] != '.') return 0;
    const std::string named = suffixExchange(symbol);
    const std::string& venue = named.empty() ? exchange : named;
    const std::string board = symbol.substr(0, 2);
    if (venue == "XSHG") return board == "60" || board == "68" ? 10 : 0;
    if (venue == "XSHE") return board == "00" || board == "30" ? 10 : 0;
    return 0;
}

// A positive count of thousandths as a decimal: 9995 is "9.995", 10 is "0.01".
inline std::string thousandthsText(long long value) {
    std::string text = std::to_string(value / 1000);
    const long long fraction = value % 1000;
    if (fraction == 0) return text;
    std::string digits = std::to_string(1000 + fraction).substr(1);
    while (digits.back() == '0') digits.pop_back();
    return text + "." + digits;
}

// The refusal of a limit price (thousandths) off `grid` (stockPriceGrid's; 0 checks nothing): no
// exchange fills a price between two ticks. Empty for a price on the grid.
inline std::string priceGridRefusal(const std::string& symbol, long long price, long long grid) {
    if (grid == 0 || price % grid == 0) return std::string();
    return "The order price " + thousandthsText(price) + " is not on the price grid " + thousandthsText(grid) +
           " of " + symbol + ".";
}

// The point of the grid of 1/scale (a count of steps) a price stands for, NaN for none: within a
// double's own error of a point (20.6 is 20600.000000000004 thousandths), or, for a price that is
// exactly a FLOAT, a point whose decimal reads back as that FLOAT (10.01 is 10.010000228881836), by
// the rule every limit takes (LimitGrid::floatPointOf). 3.4567 is not on the thousandths, nor
// 3800.0004 however large the price, nor the FLOAT 3599.7998046875, which is not 3599.8's: a limit
// price between two points is refused, not rounded, as the nearer point may be beyond the order's
// own limit.
inline double gridStepsOf(double price, double scale) {
    const double scaled = price * scale;
    const double point = std::round(scaled);
    const bool nearPoint = LimitGrid::withinRoundingError(scaled, point);
    const float held = static_cast<float>(price);
    // A FLOAT first: its own value may be a point too (65000.12 as a FLOAT is 65000.12109375, an
    // eighth place), yet it stands for its shortest decimal. A yield may be below 0.
    const double steps = static_cast<double>(held) == price && held != 0
                             ? LimitGrid::floatPointOf(std::fabs(held), scale)
                             : std::numeric_limits<double>::quiet_NaN();
    if (!std::isnan(steps)) return held < 0 ? -steps : steps;
    return nearPoint ? point : std::numeric_limits<double>::quiet_NaN();
}

// Whether a price lies on the grid of 1/scale the engine keeps its prices in (thousandths for
// stocks), as gridStepsOf reads it.
inline bool onPriceGrid(double price, double scale) {
    if (!std::isfinite(price * scale)) return true;  // no grid reaches it: the range checks refuse it
    return !std::isnan(gridStepsOf(price, scale));
}

// Whether a price above 0 is held as 0 at the scale 1/scale (below half its first point): the
// simulator sees no price there and refuses it as a price of 0, so the orders no simulator sees
// (matching mode 3) and the closing prices checked when a bracket is sent refuse it alike.
inline bool belowFirstPoint(double price, double scale) {
    return price > 0 && MESUtil::toOrderPrice(price, scale) == 0;
}

// A quote row's own limit in units of 1/unitScale, put on the grid of 1/gridScale by the rule
// every limit takes (LimitGrid::placeOnGrid); a FLOAT no point of which can be told apart is
// refused before any row is read (MatchingEngineImp::checkQuoteLimitColumns). Null: no limit (0).
inline long long quoteLimitUnits(double value, double gridScale, double unitScale, bool upLimit, bool heldAsFloat) {
    return MESUtil::toScaledPrice(LimitGrid::placeOnGrid(value, gridScale, upLimit, heldAsFloat).price, unitScale);
}

// The steps per unit of a stock's price grid: an A-share's 0.01, else the engines' 0.001
// (`grid` as stockPriceGrid gives it, in thousandths).
inline double stockGridScale(long long grid) { return 1000.0 / static_cast<double>(std::max(1LL, grid)); }

// The grid of 1/scale as a decimal: 1000 is "0.001", 100000 is "0.00001".
inline std::string scaleGridText(double scale) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(15) << 1 / scale;
    std::string digits = text.str();
    while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
    if (digits.back() == '.') digits.pop_back();
    return digits;
}

// The refusal of a limit price off the grid named by `gridText`, the price shown as sent.
inline std::string offGridRefusal(const std::string& symbol, double price, const std::string& gridText) {
    std::ostringstream text;
    text.precision(15);
    text << price;
    return "The order price " + text.str() + " is not on the price grid " + gridText + " of " + symbol + ".";
}

// Whether a limit price given with an order is one the engine cannot keep in its 64-bit units of
// 1/scale: below 0, or at or beyond the bound its quotes are checked against (a yield, which may be
// negative, only by its magnitude). Null and NaN are no price: the "no price" rules take them.
inline double orderPriceBound(double scale) { return QUOTED_PRICE_UNITS / scale; }
inline bool isNoPrice(double price) { return price == NULL_DOUBLE || std::isnan(price); }
inline bool outsidePriceRange(double price, double scale, bool yield = false) {
    if (isNoPrice(price)) return false;
    const double bound = orderPriceBound(scale);
    return yield ? !(std::fabs(price) < bound) : price < 0 || !(price < bound);
}

// The refusal of such a price, shown as sent: never moved to the nearest price the engine keeps.
inline std::string priceRangeRefusal(const std::string& symbol, double price, double scale, bool yield = false) {
    std::ostringstream given, bound;
    given.precision(15);
    bound.precision(15);
    given << price;
    bound << orderPriceBound(scale);
    if (yield)
        return "The order yield " + given.str() + " of " + symbol + " is beyond the engine's range: a yield is a number above -" +
               bound.str() + " and below " + bound.str() + ".";
    const std::string why = price < 0 ? " is below 0" : " is beyond the engine's range";
    return "The order price " + given.str() + " of " + symbol + why + ": a price is a number from 0 and below " +
           bound.str() + ".";
}

// Whether a limit price is kept aside as sent, as the scale holds no point for it: beyond the
// range, or above 0 and held as 0 (a yield of 0 is a yield). Either is refused, and shown as sent,
// never as the point it was read to; a price between two points is kept as well.
inline bool keptApartFromScale(double price, double scale, bool yield = false) {
    return outsidePriceRange(price, scale, yield) || (!yield && belowFirstPoint(price, scale));
}

// A price on the grid of 1/scale (within a double's error, or as a FLOAT holds it) as the point it
// stands for: 3599.7999999970198 is 3599.8 on the 0.001 grid, as the simulator reads and shows it, so
// that the orders no simulator sees trade at the same price. Any other price (off the grid, held as
// 0, beyond the range, no number) stays as it is, for its own refusal.
inline double gridPointOf(double price, double scale) {
    if (price == 0) return 0.0;  // -0.0 is 0: one price shows one way
    if (!(price > 0) || outsidePriceRange(price, scale) || !onPriceGrid(price, scale)) return price;
    const double point = gridStepsOf(price, scale);
    return point >= 1 ? point / scale : price;
}

// The refusal of a limit price kept aside as sent (`given`, else 0): beyond the range, or off the grid.
inline std::string givenPriceRefusal(const std::string& symbol, double given, double scale, const std::string& gridText,
                                     bool yield = false) {
    // One held as 0 has the refusal of a price of 0.
    if (given == 0 || (!yield && belowFirstPoint(given, scale))) return std::string();
    if (outsidePriceRange(given, scale, yield)) return priceRangeRefusal(symbol, given, scale, yield);
    return offGridRefusal(symbol, given, gridText);
}

// A stock price between two thousandths, on the symbol's grid (stockPriceGrid's, 0.001 where the
// code sets none).
inline std::string offThousandthsRefusal(const std::string& symbol, double price, long long grid) {
    return offGridRefusal(symbol, price, thousandthsText(grid > 0 ? grid : 1));
}

// Why a stock engine of `exchange` cannot trade `symbol`, or empty: quotes and orders meet by the
// symbol's exact text, so a symbol may carry any suffix or none, but one whose suffix names the other
// exchange ("XSHE" or "SZ" on an XSHG engine, "XSHG" or "SH" on an XSHE engine, in any case) can
// never be quoted here. Engines of other exchange names check nothing.
inline std::string foreignVenueRefusal(const std::string& symbol, const std::string& exchange) {
    if (exchange != "XSHG" && exchange != "XSHE") return std::string();
    const std::string named = suffixExchange(symbol);
    if (named.empty() || named == exchange) return std::string();
    return "The symbol " + symbol + " names another exchange than the engine's " + exchange + ".";
}

// Whether a stock order's quantity keeps its board's rule (one rule for every matching mode).
inline bool stockQtyAllowed(int boardKind, bool isBuy, long long qty, bool limitOrder, bool dayBars) {
    if (qty <= 0) return false;
    switch (boardKind) {
        case 1: return qty >= 200 && (dayBars || qty <= (limitOrder ? 100000 : 50000));
        case 2: return qty % 10 == 0;
        default: return !isBuy || qty % 100 == 0;
    }
}

}  // namespace TradingRules
}  // namespace MatchingEnginePlugin
}  // namespace hcx
