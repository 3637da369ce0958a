// The crypto accounts' row layouts.
#include "backtest/CryptoLayouts.h"

#include "hcxplugin/OTableStream.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

Field scalar(const char* name, DATA_TYPE type) { return Field{name, type, DF_SCALAR}; }
Field array(const char* name, DATA_TYPE type) { return Field{name, type, DF_VECTOR}; }

// Takes head by value, so the schema passed in is copied and stays unchanged; the tail's fields go
// after it in their own order.
std::vector<Field> joined(std::vector<Field> head, const std::vector<Field>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

}  // namespace

// The order matters: TradeRowColumns in the order flow reads orderId at position 0, tradeTime at
// 6, tradePrice at 7, tradeQty at 8 and the status at 9. These 11 fields and one closing flag make
// the 12 columns it accepts.
const std::vector<Field> tradeDetailSchema{
    scalar("orderId", DT_LONG),         scalar("symbol", DT_STRING),        scalar("direction", DT_INT),
    scalar("sendTime", DT_TIMESTAMP),   scalar("orderPrice", DT_DECIMAL128), scalar("orderQty", DT_DECIMAL128),
    scalar("tradeTime", DT_TIMESTAMP),  scalar("tradePrice", DT_DECIMAL128), scalar("tradeQty", DT_DECIMAL128),
    scalar("orderStatus", DT_INT),      scalar("label", DT_STRING)};

// Five fields for rows with queue positions: 11 + 5 + 1 closing flag gives 17, the other width
// TradeRowColumns accepts.
const std::vector<Field> tradeDetailExtraSchema{
    scalar("openVolumeWithBetterPrice", DT_DECIMAL128), scalar("openVolumeWithWorsePrice", DT_DECIMAL128),
    scalar("openVolumeAtOrderPrice", DT_DECIMAL128), scalar("priorOpenVolumeAtOrderPrice", DT_DECIMAL128),
    scalar("depthWithBetterPrice", DT_INT)};

// Must stay below tradeDetailSchema: globals of one source file are initialized in order of
// definition, and this one copies that vector at startup. It ends up with 12 fields, accountType
// last.
const std::vector<Field> gCryptocurrencyTradeDetailFields =
    joined(tradeDetailSchema, {scalar("accountType", DT_STRING)});

const std::vector<Field> cryptoUserOrderFields{
    scalar("symbol", DT_STRING),       scalar("symbolSource", DT_STRING), scalar("timestamp", DT_TIMESTAMP),
    scalar("orderType", DT_INT),       scalar("price", DT_DECIMAL128),    scalar("stopPrice", DT_DECIMAL128),
    scalar("orderQty", DT_DECIMAL128), scalar("direction", DT_INT),       scalar("timeInForce", DT_INT),
    scalar("orderId", DT_LONG)};

// Bars get 11 columns; every other type gets the 14 snapshot columns, and trade snapshots two
// more, 16 in all.
std::vector<Field> cryptoQuotationFields(QuotationType quotationType) {
    if (quotationType == CRYPTO_BAR_QUOTATION) {
        // The time column is tradeTime here but timestamp in snapshots, as mapQuotationColumns
        // expects. The price order differs from the field indexes parseBarRows uses, where close
        // is 0.
        return {scalar("symbol", DT_SYMBOL),          scalar("symbolSource", DT_SYMBOL),
                scalar("tradeTime", DT_TIMESTAMP),    scalar("open", DT_DECIMAL128),
                scalar("low", DT_DECIMAL128),         scalar("high", DT_DECIMAL128),
                scalar("close", DT_DECIMAL128),       scalar("volume", DT_DECIMAL128),
                scalar("amount", DT_DECIMAL128),      scalar("upLimitPrice", DT_DECIMAL128),
                scalar("downLimitPrice", DT_DECIMAL128)};
    }
    std::vector<Field> fields{scalar("symbol", DT_SYMBOL),          scalar("symbolSource", DT_SYMBOL),
                              scalar("timestamp", DT_TIMESTAMP),    scalar("lastPrice", DT_DECIMAL128),
                              scalar("upLimitPrice", DT_DECIMAL128), scalar("downLimitPrice", DT_DECIMAL128),
                              scalar("totalBidQty", DT_DECIMAL128), scalar("totalOfferQty", DT_DECIMAL128),
                              array("bidPrice", DT_DECIMAL128),     array("bidQty", DT_DECIMAL128),
                              array("offerPrice", DT_DECIMAL128),   array("offerQty", DT_DECIMAL128),
                              scalar("highPrice", DT_DECIMAL128),   scalar("lowPrice", DT_DECIMAL128)};
    // Appended last, so the first 14 positions are the same for both snapshot types.
    if (quotationType == CRYPTO_TRADE_SNAPSHOT_QUOTATION) {
        fields.push_back(array("tradePrice", DT_DECIMAL128));
        fields.push_back(array("tradeQty", DT_DECIMAL128));
    }
    return fields;
}

// The stream builds the table from the schema; no row is appended here.
TableSP emptyTableOf(const std::vector<Field>& fields, const std::string& name) {
    Schema schema;
    schema.setFields(fields, name);
    return OTableStream(schema).getTable();
}

}  // namespace BacktestPlugin
}  // namespace hcx
