// Rules the handlers share: time of day, an order's effective time under the configured latency,
// the stock exchanges' trading hours and no-cancel windows (times in ms), and the stock boards'
// order sizes.
#pragma once

#include <cctype>
#include <string>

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

// The price grid (thousandths) of a symbol whose code makes it certain: 10 (0.01) for the A-shares
// (Shanghai 60xxxx and 68xxxx, Shenzhen 00xxxx and 30xxxx; the code may carry a suffix); 0 where
// the code does not tell (funds and ETFs trade in 0.001, which every stored price is on).
inline long long stockPriceGrid(const std::string& symbol, const std::string& exchange) {
    if (symbol.size() < 6) return 0;
    for (int i = 0; i < 6; ++i)
        if (symbol[i] < '0' || symbol[i] > '9') return 0;
    if (symbol.size() > 6 && symbol[6] != '.') return 0;
    const std::string board = symbol.substr(0, 2);
    if (exchange == "XSHG") return board == "60" || board == "68" ? 10 : 0;
    if (exchange == "XSHE") return board == "00" || board == "30" ? 10 : 0;
    return 0;
}

// Why a stock engine of `exchange` cannot trade `symbol`, or empty: quotes and orders meet by the
// symbol's exact text, so a symbol may carry any suffix or none, but one whose suffix names the other
// exchange ("XSHE" or "SZ" on an XSHG engine, "XSHG" or "SH" on an XSHE engine, in any case) can
// never be quoted here. Engines of other exchange names check nothing.
inline std::string foreignVenueRefusal(const std::string& symbol, const std::string& exchange) {
    const char* other[2];
    if (exchange == "XSHG") {
        other[0] = "XSHE", other[1] = "SZ";
    } else if (exchange == "XSHE") {
        other[0] = "XSHG", other[1] = "SH";
    } else {
        return std::string();
    }
    const size_t dot = symbol.rfind('.');
    if (dot == std::string::npos) return std::string();
    std::string suffix = symbol.substr(dot + 1);
    for (char& c : suffix) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (suffix != other[0] && suffix != other[1]) return std::string();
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
