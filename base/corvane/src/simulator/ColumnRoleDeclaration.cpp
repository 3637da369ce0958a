// The roles each engine looks up in its column maps, with the setting under which it does. The
// readers of the maps (ConfigAndColumnMaps) look up only what is declared here for the
// configuration; the bond maps' own reading is held to it by recording its lookups.
#include "hcx/simulator/ColumnRoleDeclaration.h"

#include <algorithm>

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

using Roles = std::vector<std::string>;
using Declared = std::vector<DeclaredColumnRole>;

bool holds(const Roles& roles, const std::string& role) {
    return std::find(roles.begin(), roles.end(), role) != roles.end();
}

// Roles read under every setting; those of `unacted` are looked up and checked by kind, never acted on.
Declared always(const Roles& roles, const Roles& unacted = {}) {
    Declared out;
    for (const std::string& role : roles) out.push_back({role, RoleSetting::ALWAYS, !holds(unacted, role)});
    return out;
}

Declared joined(Declared roles, const Declared& more) {
    roles.insert(roles.end(), more.begin(), more.end());
    return roles;
}

Declared readWith(RoleSetting setting, const Roles& roles, bool actedOn = true) {
    Declared out;
    for (const std::string& role : roles) out.push_back({role, setting, actedOn});
    return out;
}

const Roles SNAPSHOT_BOOK{"symbol",      "timestamp",     "lastPrice", "upLimitPrice", "downLimitPrice",
                          "totalBidQty", "totalOfferQty", "bidPrice",  "bidQty",       "offerPrice",
                          "offerQty"};
const Roles SNAPSHOT_EXTREMES{"highPrice", "lowPrice"};
const Roles BAR_QUOTES{"symbol", "tradeTime", "open",   "low",          "high",
                       "close",  "volume",    "amount", "upLimitPrice", "downLimitPrice"};
const Roles ORDERS{"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"};
// Looked up to say a value in them once, where the engine does not act on them (UserOrderCodes).
const Roles SAID_ORDER_ROLES{"timeInForce", "stopPrice"};
// What the engines take and check by kind but never act on (the guide's Input columns).
const Roles UNACTED{"symbolSource", "amount", "timeInForce", "stopPrice"};
const Roles UNACTED_STOCK_SNAPSHOT{"symbolSource", "highPrice", "lowPrice"};

// The bond engine's quotes: prices or yields by bondPriceQuote, the trade yields also written out
// under outputYield, and the quoting parties on CFFEX.
Declared bondQuoteRoles() {
    return joined(always({"symbol", "symbolSource", "timestamp", "bidMDEntrySize", "bidSettlType", "askMDEntrySize",
                          "askSettlType", "tradeQty", "settlType"}),
                  joined(joined(readWith(RoleSetting::PRICE_QUOTES, {"bidMDEntryPx", "askMDEntryPx", "tradePrice"}),
                                readWith(RoleSetting::YIELD_QUOTES, {"bidYield", "askYield"})),
                         joined(readWith(RoleSetting::YIELDS_READ, {"yield"}),
                                readWith(RoleSetting::EXCHANGE_CFFEX, {"bidParty", "askParty"}))));
}

Declared bondOrderRoles() {
    return joined(always({"symbol", "timestamp", "orderType", "direction", "orderId", "settlType", "bidQty", "askQty",
                          "channel"}),
                  joined(readWith(RoleSetting::PRICE_QUOTES, {"bidPrice", "askPrice"}),
                         readWith(RoleSetting::YIELD_QUOTES, {"bidYield", "askYield"})));
}

Declared quoteRoles(int dataType) {
    switch (dataType) {
        case 0:
            return always({"symbol", "symbolSource", "timestamp", "sourceType", "orderType", "price",
                           "qty",    "buyNo",        "sellNo",    "direction",  "seqNum"},
                          UNACTED);
        case 1:
            // The trades are matched under mode 2 only; mode 4's second picture of the book is
            // checked as the levels are, never matched against.
            return joined(joined(always(SNAPSHOT_BOOK), always({"highPrice", "lowPrice", "symbolSource"}, UNACTED_STOCK_SNAPSHOT)),
                          joined(readWith(RoleSetting::MATCHING_MODE_TWO, {"tradePrice", "tradeQty"}),
                                 readWith(RoleSetting::MATCHING_MODE_FOUR,
                                          {"orderBookBidPrice", "orderBookBidQty", "orderBookOfferPrice", "orderBookOfferQty"},
                                          false)));
        case 3: return bondQuoteRoles();
        case 4: case 5: case 7: case 8: return always(BAR_QUOTES, UNACTED);
        case 6: return joined(always(SNAPSHOT_BOOK), always(SNAPSHOT_EXTREMES));
        // Mode 2 has neither the new-low/high step of mode 1 nor the low/high step of mode 3.
        case 13:
            return joined(joined(always(SNAPSHOT_BOOK), readWith(RoleSetting::MATCHING_MODE_ONE_OR_THREE, SNAPSHOT_EXTREMES)),
                          always({"symbolSource"}, UNACTED));
        case 14: case 15: return joined(always(BAR_QUOTES, UNACTED), always({"symbolSource"}, UNACTED));
        default: return {};
    }
}

Declared orderRoles(int dataType) {
    switch (dataType) {
        case 0: case 1: case 4: case 5: case 7: case 8: return joined(always(ORDERS), always(SAID_ORDER_ROLES, UNACTED));
        case 3: return bondOrderRoles();
        // The snapshot engines act on timeInForce; the bar engines only say a value in it.
        case 6: case 13: return joined(always(ORDERS), always({"symbolSource", "timeInForce", "stopPrice"}, {"symbolSource", "stopPrice"}));
        case 14: case 15: return joined(always(ORDERS), always({"symbolSource", "timeInForce", "stopPrice"}, UNACTED));
        default: return {};
    }
}

thread_local ColumnLookupRecorder* innermostRecorder = nullptr;

}  // namespace

std::vector<DeclaredColumnRole> declaredColumnRoles(ColumnMap map, int dataType) {
    return map == ColumnMap::QUOTES ? quoteRoles(dataType) : orderRoles(dataType);
}

std::optional<DeclaredColumnRole> declaredColumnRole(ColumnMap map, int dataType, const std::string& role) {
    for (DeclaredColumnRole& row : declaredColumnRoles(map, dataType))
        if (row.role == role) return row;
    return std::nullopt;
}

int givenMatchingMode(const Config& config) {
    return config.matchingMode == 6 && config.dataType != 1 ? 2 : config.matchingMode;
}

bool roleReadUnder(RoleSetting setting, const Config& config, const std::string& exchange) {
    switch (setting) {
        case RoleSetting::ALWAYS: return true;
        case RoleSetting::MATCHING_MODE_TWO: return givenMatchingMode(config) == 2;
        case RoleSetting::MATCHING_MODE_ONE_OR_THREE: return givenMatchingMode(config) == 1 || givenMatchingMode(config) == 3;
        case RoleSetting::MATCHING_MODE_FOUR: return givenMatchingMode(config) == 4;
        case RoleSetting::PRICE_QUOTES: return config.bondPriceQuote;
        case RoleSetting::YIELD_QUOTES: return !config.bondPriceQuote;
        case RoleSetting::YIELDS_READ: return !config.bondPriceQuote || config.outputYield;
        case RoleSetting::EXCHANGE_CFFEX: return exchange == "CFFEX";
    }
    return true;
}

const char* describeRoleSetting(RoleSetting setting) {
    switch (setting) {
        case RoleSetting::ALWAYS: return "always";
        case RoleSetting::MATCHING_MODE_TWO: return "matchingMode 2";
        case RoleSetting::MATCHING_MODE_ONE_OR_THREE: return "matchingMode 1 or 3";
        case RoleSetting::MATCHING_MODE_FOUR: return "matchingMode 4";
        case RoleSetting::PRICE_QUOTES: return "bondPriceQuote 1";
        case RoleSetting::YIELD_QUOTES: return "bondPriceQuote 0";
        case RoleSetting::YIELDS_READ: return "bondPriceQuote 0, or outputYield 1";
        case RoleSetting::EXCHANGE_CFFEX: return "exchange \"CFFEX\"";
    }
    return "";
}

bool saidOnlyOrderRole(int dataType, const std::string& role) {
    const std::optional<DeclaredColumnRole> own = declaredColumnRole(ColumnMap::USER_ORDERS, dataType, role);
    return own && !own->actedOn && holds(SAID_ORDER_ROLES, role);
}

ColumnLookupRecorder::ColumnLookupRecorder() : outer_(innermostRecorder) { innermostRecorder = this; }

ColumnLookupRecorder::~ColumnLookupRecorder() { innermostRecorder = outer_; }

void ColumnLookupRecorder::record(const Dictionary* map, const std::string& role) {
    if (innermostRecorder != nullptr) innermostRecorder->lookups_.push_back({map, role});
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
