/*
 * Small helpers around symbols, accounts and orders. The symbol checks work on the text from the
 * first dot onwards or on fixed prefixes and suffixes, and come in a throwing form and in one that
 * returns the reason as text. The remaining functions build an order record, extend column lists
 * that the caller owns, and note the latest row of a symbol.
 */
#include "backtest/SymbolUtil.h"

#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }
bool endsWith(const std::string& s, const std::string& suffix) {
    return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

bool isETFSymbol(const std::string& symbol) {
    // "51.XSHG" has 7 characters and would match both prefix and suffix; requiring 8 leaves at
    // least one character between them.
    if (symbol.size() < 8) return false;
    return (startsWith(symbol, "51") && endsWith(symbol, ".XSHG")) || (startsWith(symbol, "15") && endsWith(symbol, ".XSHE"));
}

bool isXSHGSymbol(const std::string& symbol, bool strict) {
    const std::size_t dot = symbol.find('.');
    if (dot == std::string::npos) {
        throw RuntimeException("[PLUGIN::BACKTEST] Invalid symbol format, it should be like 'xxxxxx.XSHG'.");
    }
    // Takes everything after the first dot too, so "600000.XSHG.A" gives ".XSHG.A" and is refused.
    const std::string suffix = symbol.substr(dot);
    if (suffix == ".XSHE") return false;
    if (suffix == ".XSHG") return true;
    // Under strict, ".XBJE" is refused like any unknown venue; otherwise it counts as a valid
    // symbol that is not XSHG.
    if (strict) throw RuntimeException("[PLUGIN::BACKTEST] Invalid symbol source, must be 'XSHG' or 'XSHE'.");
    if (suffix == ".XBJE") return false;
    throw RuntimeException("[PLUGIN::BACKTEST] Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'.");
}

// Null means the venue is accepted. A refusal is a string literal, so the caller may keep the
// pointer and must not free it.
const char* stockVenueRefusal(std::string_view symbol) {
    const std::size_t dot = symbol.find('.');
    if (dot == std::string_view::npos) return "Invalid symbol format, it should be like 'xxxxxx.XSHG'.";
    const std::string_view venue = symbol.substr(dot);
    if (venue == ".XSHG" || venue == ".XSHE" || venue == ".XBJE") return nullptr;
    return "Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'.";
}

std::string unquotableStockSymbolText(std::string_view symbol) {
    const char* refusal = stockVenueRefusal(symbol);
    if (refusal == nullptr) return std::string();
    return "the symbol '" + std::string(symbol) + "' is one no stock quotation can carry and no order can trade: " +
           refusal;
}

// The plural flag has no effect on futures. Other strategies give an empty string under allowOther
// and throw without it.
std::string getAccountString(const Strategy& strategy, bool allowOther, bool plural) {
    switch (strategy) {
        case Strategy::stock: return plural ? "stocks" : "stock";
        case Strategy::futures: return "futures";
        case Strategy::option: return plural ? "options" : "option";
        default:
            if (allowOther) return "";
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid account strategy.");
    }
}

GeneralOrderInfo constructOrder(long long& nextOrderId, const std::string& symbol, long long time, int orderType,
                                long long qty, double price, int direction, const std::string& label,
                                const std::string& account) {
    GeneralOrderInfo order;
    // The caller's counter moves on with each order: at 7, this order gets 7 and the next one 8.
    order.orderId = nextOrderId++;
    order.symbol = symbol;
    order.timestamp = time;
    order.updateTime = time;
    order.orderType = orderType;
    order.orderQty = qty;
    order.price = price;
    order.direction = direction;
    order.status = 4;
    order.label = label;
    order.account = account;
    return order;
}

void addCallbackForFrequencyFields(int callbackForSnapshot, std::vector<std::string>& names, std::vector<DATA_TYPE>& types) {
    if (callbackForSnapshot == 0) return;
    // Names and types must stay matched by position: the four prices are doubles and volume, the
    // fifth, is a long.
    names.insert(names.end(), {"open", "close", "low", "high", "volume"});
    types.insert(types.end(), {DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_LONG});
}

void checkAdjustSecuInfo(const ObjectPtr<Table>& securityTable, std::vector<std::string>& names) {
    if (securityTable.isNull()) return;
    bool hasExDate = false;
    for (INDEX i = 0; i < securityTable->columns() && !hasExDate; ++i) {
        hasExDate = securityTable->getColumnName(static_cast<int>(i)) == "exDate";
    }
    // The presence of exDate, matched with case, decides whether all three names are added.
    if (!hasExDate) return;
    names.insert(names.end(), {"exDate", "adjStrikePrice", "adjMultiplier"});
}

void updateBarMap(SnapshotMode& mode, long long rowIndex, const std::string& symbol) {
    if (mode.callbackForSnapshot == 0) return;
    // A later row of the same symbol overwrites the earlier index.
    mode.barMap[symbol] = rowIndex;
}

}  // namespace BacktestPlugin
}  // namespace hcx
