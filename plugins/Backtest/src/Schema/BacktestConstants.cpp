// The one copy of the backtest's shared constants. Each is allocated once and never freed, so the
// lists outlive every engine, also at process exit.
#include "backtest/BacktestConstants.h"

#include <initializer_list>
#include <utility>

#include "backtest/ReferenceColumns.h"
#include "hcx/Logger.h"
#include "mes/SimulatorPlugin.h"

// Copied once during static initialisation, so a later change of the logger's level doesn't reach
// this variable by itself.
int PluginBacktestPLUGIN_LOG_LEVEL = hcx::log_inst.getLevel();

namespace hcx {
namespace BacktestPlugin {
namespace {

// Entry i of both lists describes column i, so the two must stay equally long and in the same
// order.
struct ColumnPair {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
};
using Column = std::pair<const char*, DATA_TYPE>;

constexpr DATA_TYPE BOOL = DT_BOOL, INT = DT_INT, LONG = DT_LONG, DATE = DT_DATE, TIMESTAMP = DT_TIMESTAMP,
                    NANOTIMESTAMP = DT_NANOTIMESTAMP, DOUBLE = DT_DOUBLE, SYMBOL = DT_SYMBOL, STRING = DT_STRING,
                    DECIMAL128 = DT_DECIMAL128;
// An array type's id is its element type's id plus ARRAY_TYPE_BASE, computed at compile time.
constexpr DATA_TYPE array(DATA_TYPE type) { return static_cast<DATA_TYPE>(type + ARRAY_TYPE_BASE); }
constexpr DATA_TYPE INT_ARRAY = array(DT_INT), LONG_ARRAY = array(DT_LONG), DOUBLE_ARRAY = array(DT_DOUBLE),
                    STRING_ARRAY = array(DT_STRING);

// The first `count` columns of `base` (all when count is negative), then `more`.
const ColumnPair& pair(const ColumnPair* base, int count, std::initializer_list<Column> more) {
    // Every call allocates a separate pair, so a derived schema can't alter its base, and the
    // returned reference stays valid for the whole process.
    auto* result = new ColumnPair();
    // A null base gives a schema made of `more` alone, which is how the one-argument overload
    // works.
    if (base != nullptr) {
        // A count of 0 or more is used as it is, without a bounds check, so it must not exceed the
        // number of columns in the base.
        size_t n = count < 0 ? base->names.size() : static_cast<size_t>(count);
        result->names.assign(base->names.begin(), base->names.begin() + n);
        result->types.assign(base->types.begin(), base->types.begin() + n);
    }
    for (const Column& column : more) {
        result->names.emplace_back(column.first);
        result->types.push_back(column.second);
    }
    return *result;
}
const ColumnPair& pair(std::initializer_list<Column> columns) { return pair(nullptr, 0, columns); }
// `base` with the column at `position` retyped.
const ColumnPair& retyped(const ColumnPair& base, size_t position, DATA_TYPE type) {
    // Works on a copy, so the base keeps its own type at that position. The position must be an
    // existing column index.
    auto* result = new ColumnPair(base);
    result->types[position] = type;
    return *result;
}

// Turns a pair into a list of scalar Field entries in the same order, for schemas that are also
// needed in that form.
const std::vector<Field>& fields(const ColumnPair& columns) {
    auto* result = new std::vector<Field>();
    for (size_t i = 0; i < columns.names.size(); ++i) result->push_back(Field{columns.names[i], columns.types[i], DF_SCALAR});
    return *result;
}
// Changes the target itself, unlike pair and retyped, so it is meant for a pair still under
// construction.
void append(ColumnPair& target, std::initializer_list<Column> columns) {
    for (const Column& column : columns) {
        target.names.emplace_back(column.first);
        target.types.push_back(column.second);
    }
}
// A pair of all-DOUBLE columns after the optional leading ones.
const ColumnPair& doubles(std::initializer_list<Column> leading, std::initializer_list<const char*> names) {
    // Leading columns come first with their own types; the names after them need no type, as each
    // becomes DOUBLE.
    auto* result = new ColumnPair();
    append(*result, leading);
    for (const char* name : names) {
        result->names.emplace_back(name);
        result->types.push_back(DOUBLE);
    }
    return *result;
}

// Quotation input schemas.
const ColumnPair& stockBarQuoteP = pair({{"symbol", STRING}, {"tradeTime", TIMESTAMP}, {"open", DOUBLE}, {"low", DOUBLE},
    {"high", DOUBLE}, {"close", DOUBLE}, {"volume", LONG}, {"upLimitPrice", DOUBLE}, {"downLimitPrice", DOUBLE}});
// Twelve columns. The book sides are arrays, one list of prices and one of quantities per side.
// Several schemas below extend this one, so a column added here shifts theirs too.
const ColumnPair& stockSnapshotQuoteP = pair({{"symbol", STRING}, {"symbolSource", STRING}, {"timestamp", TIMESTAMP},
    {"lastPrice", DOUBLE}, {"upLimitPrice", DOUBLE}, {"downLimitPrice", DOUBLE}, {"totalBidQty", LONG},
    {"totalOfferQty", LONG}, {"bidPrice", DOUBLE_ARRAY}, {"bidQty", LONG_ARRAY}, {"offerPrice", DOUBLE_ARRAY},
    {"offerQty", LONG_ARRAY}});
// Gives 12 + 2 = 14 columns. The base must be defined above: initialisation within a source file
// runs from top to bottom, and a derived schema copies its base at that moment.
const ColumnPair& stockSnapshotTradeQuoteP =
    pair(&stockSnapshotQuoteP, -1, {{"tradePrice", DOUBLE_ARRAY}, {"tradeQty", LONG_ARRAY}});
// symbolSource is INT here but STRING in the snapshot schema. stockTickHandlerQuoteP below retypes
// it by its index, 1, so moving this column means changing that index as well.
const ColumnPair& stockTickQuoteP = pair({{"symbol", STRING}, {"symbolSource", INT}, {"timestamp", TIMESTAMP},
    {"sourceType", INT}, {"orderType", INT}, {"price", DOUBLE}, {"qty", LONG}, {"buyNo", LONG}, {"sellNo", LONG},
    {"direction", INT}, {"channelNo", INT}, {"seqNum", LONG}});
// Adds the nine snapshot columns from lastPrice on, giving 12 + 9 = 21. The symbol, its source and
// the timestamp are already part of the tick columns and must not appear twice.
const ColumnPair& stockTickSnapshotQuoteP = pair(&stockTickQuoteP, -1, {{"lastPrice", DOUBLE}, {"upLimitPrice", DOUBLE},
    {"downLimitPrice", DOUBLE}, {"totalBidQty", LONG}, {"totalOfferQty", LONG}, {"bidPrice", DOUBLE_ARRAY},
    {"bidQty", LONG_ARRAY}, {"offerPrice", DOUBLE_ARRAY}, {"offerQty", LONG_ARRAY}});
// Fifteen columns. Compared with the stock snapshot, tradingDay is inserted at index 3 and the
// high and low prices follow the book.
const ColumnPair& futuresSnapshotQuoteP = pair({{"symbol", STRING}, {"symbolSource", STRING}, {"timestamp", TIMESTAMP},
    {"tradingDay", DATE}, {"lastPrice", DOUBLE}, {"upLimitPrice", DOUBLE}, {"downLimitPrice", DOUBLE},
    {"totalBidQty", LONG}, {"totalOfferQty", LONG}, {"bidPrice", DOUBLE_ARRAY}, {"bidQty", LONG_ARRAY},
    {"offerPrice", DOUBLE_ARRAY}, {"offerQty", LONG_ARRAY}, {"highPrice", DOUBLE}, {"lowPrice", DOUBLE}});
// low comes before high in this and the other bar schemas, so code that reads bars by position
// must keep that order.
const ColumnPair& futuresBarQuoteP = pair({{"symbol", STRING}, {"symbolSource", STRING}, {"tradeTime", TIMESTAMP},
    {"tradingDay", DATE}, {"open", DOUBLE}, {"low", DOUBLE}, {"high", DOUBLE}, {"close", DOUBLE}, {"volume", LONG},
    {"upLimitPrice", DOUBLE}, {"downLimitPrice", DOUBLE}});
// Extends the futures bar from 11 to 12 columns, with underlyingPrice last.
const ColumnPair& optionBarQuoteP = pair(&futuresBarQuoteP, -1, {{"underlyingPrice", DOUBLE}});
// Written out because amount stands between volume and upLimitPrice, while pair can only add
// columns at the end. It has 22 columns, and underlyingPrice is followed by Theta, Vega, Gamma,
// Delta and IV.
const ColumnPair& optionBarQuoteJitP = pair({{"symbol", STRING}, {"symbolSource", STRING}, {"tradeTime", TIMESTAMP},
    {"tradingDay", DATE}, {"open", DOUBLE}, {"low", DOUBLE}, {"high", DOUBLE}, {"close", DOUBLE}, {"volume", LONG},
    {"amount", DOUBLE}, {"upLimitPrice", DOUBLE}, {"downLimitPrice", DOUBLE}, {"signal", DOUBLE_ARRAY},
    {"prevClosePrice", DOUBLE}, {"settlementPrice", DOUBLE}, {"prevSettlementPrice", DOUBLE},
    {"underlyingPrice", DOUBLE}, {"Theta", DOUBLE}, {"Vega", DOUBLE}, {"Gamma", DOUBLE}, {"Delta", DOUBLE},
    {"IV", DOUBLE}});
const ColumnPair& optionSnapshotQuoteP = pair(&futuresSnapshotQuoteP, -1, {{"underlyingPrice", DOUBLE}});
// Has 15 + 10 = 25 columns. underlyingPrice is at index 19 here but at 15 in optionSnapshotQuoteP,
// so an index valid for one doesn't fit the other.
const ColumnPair& optionSnapshotQuoteJitP = pair(&futuresSnapshotQuoteP, -1, {{"signal", DOUBLE_ARRAY},
    {"prevClosePrice", DOUBLE}, {"settlementPrice", DOUBLE}, {"prevSettlementPrice", DOUBLE},
    {"underlyingPrice", DOUBLE}, {"Theta", DOUBLE}, {"Vega", DOUBLE}, {"Gamma", DOUBLE}, {"Delta", DOUBLE},
    {"IV", DOUBLE}});
// Fifteen columns, with settlement type, quantity, price and yield as parallel arrays for each
// side. oldBondQuoteColumnOrder below covers the same number of positions.
const ColumnPair& bondQuoteP = pair({{"symbol", STRING}, {"symbolSource", STRING}, {"timestamp", TIMESTAMP},
    {"bidSettlType", INT_ARRAY}, {"bidQty", LONG_ARRAY}, {"bidPrice", DOUBLE_ARRAY}, {"bidYield", DOUBLE_ARRAY},
    {"askSettlType", INT_ARRAY}, {"askQty", LONG_ARRAY}, {"askPrice", DOUBLE_ARRAY}, {"askYield", DOUBLE_ARRAY},
    {"tradePrice", DOUBLE_ARRAY}, {"tradeQty", LONG_ARRAY}, {"settlType", INT_ARRAY}, {"yield", DOUBLE_ARRAY}});
// tradeDate is a TIMESTAMP despite its name, and tradeVolume is DOUBLE here but INT in
// xshgBondQuoteP.
const ColumnPair& bondBarQuoteP = pair({{"symbol", STRING}, {"symbolName", STRING}, {"tradeDate", TIMESTAMP},
    {"tradeClean", DOUBLE}, {"tradeDirty", DOUBLE}, {"tradeAccruedInterest", DOUBLE}, {"yield", DOUBLE},
    {"tradeVolume", DOUBLE}});
// Each row has room for one bid, one ask and one trade as scalar columns, where bondQuoteP keeps
// arrays. All 27 columns belong to one schema, with msgType at index 2.
const ColumnPair& xshgBondQuoteP = pair({{"symbol", STRING}, {"timestamp", TIMESTAMP}, {"msgType", INT},
    {"symbolName", STRING}, {"bidId", INT}, {"bidTime", TIMESTAMP}, {"bidParty", STRING}, {"bidClean", DOUBLE},
    {"bidQty", LONG}, {"bidDirty", DOUBLE}, {"bidYield", DOUBLE}, {"askId", INT}, {"askTime", TIMESTAMP},
    {"askParty", STRING}, {"askClean", DOUBLE}, {"askQty", LONG}, {"askDirty", DOUBLE}, {"askYield", DOUBLE},
    {"accruedInterest", DOUBLE}, {"tradeTime", TIMESTAMP}, {"tradeClean", DOUBLE}, {"tradeAccruedInterest", DOUBLE},
    {"tradeDirty", DOUBLE}, {"yield", DOUBLE}, {"tradeVolume", INT}, {"tradeValue", DOUBLE}, {"tradeType", INT}});
// Sixteen columns: the whole futures snapshot, then assetType.
const ColumnPair& multiSnapshotQuoteP = pair(&futuresSnapshotQuoteP, -1, {{"assetType", INT}});
// Has the futures bar's names plus assetType, but symbol and symbolSource are SYMBOL instead of
// STRING, so it can't be derived with pair.
const ColumnPair& multiBarQuoteP = pair({{"symbol", SYMBOL}, {"symbolSource", SYMBOL}, {"tradeTime", TIMESTAMP},
    {"tradingDay", DATE}, {"open", DOUBLE}, {"low", DOUBLE}, {"high", DOUBLE}, {"close", DOUBLE}, {"volume", LONG},
    {"upLimitPrice", DOUBLE}, {"downLimitPrice", DOUBLE}, {"assetType", INT}});

// Schemas declared to the simulator.
const ColumnPair& simStockUserOrderP = pair({{"symbol", STRING}, {"timestamp", TIMESTAMP}, {"orderType", INT},
    {"price", DOUBLE}, {"orderQty", LONG}, {"direction", INT}, {"orderId", LONG}});
// Compared with the stock order it adds symbolSource, stopPrice and timeInForce, giving 10
// columns.
const ColumnPair& simFuturesUserOrderP = pair({{"symbol", STRING}, {"symbolSource", STRING}, {"timestamp", TIMESTAMP},
    {"orderType", INT}, {"price", DOUBLE}, {"stopPrice", DOUBLE}, {"orderQty", LONG}, {"direction", INT},
    {"timeInForce", INT}, {"orderId", LONG}});
// One order carries both sides, hence a price and quantity for the bid and another for the ask.
const ColumnPair& simBondUserOrderP = pair({{"symbol", STRING}, {"timestamp", TIMESTAMP}, {"orderType", INT},
    {"settlType", INT}, {"bidPrice", DOUBLE}, {"bidQty", LONG}, {"askPrice", DOUBLE}, {"askQty", LONG},
    {"direction", INT}, {"orderId", LONG}, {"channel", STRING}});
// An unchanged copy, so a column added to the quotation schema also reaches the simulator's.
const ColumnPair& simStockSnapshotQuoteP = pair(&stockSnapshotQuoteP, -1, {});
const ColumnPair& simStockSnapshotTradeQuoteP = pair(&stockSnapshotTradeQuoteP, -1, {});
// Not a copy of stockBarQuoteP: amount is inserted after volume, making 10 columns instead of 9.
const ColumnPair& simStockBarQuoteP = pair({{"symbol", STRING}, {"tradeTime", TIMESTAMP}, {"open", DOUBLE},
    {"low", DOUBLE}, {"high", DOUBLE}, {"close", DOUBLE}, {"volume", LONG}, {"amount", DOUBLE},
    {"upLimitPrice", DOUBLE}, {"downLimitPrice", DOUBLE}});
// Differs from stockTickQuoteP in two ways: symbolSource is STRING and channelNo is absent, which
// moves seqNum from index 11 to 10.
const ColumnPair& simStockTickQuoteP = pair({{"symbol", STRING}, {"symbolSource", STRING}, {"timestamp", TIMESTAMP},
    {"sourceType", INT}, {"orderType", INT}, {"price", DOUBLE}, {"qty", LONG}, {"buyNo", LONG}, {"sellNo", LONG},
    {"direction", INT}, {"seqNum", LONG}});
// The futures snapshot without tradingDay, so 14 columns. As tradingDay sits at index 3, a leading
// slice of the base can't leave it out and the list is written in full.
const ColumnPair& simFuturesSnapshotQuoteP = pair({{"symbol", STRING}, {"symbolSource", STRING},
    {"timestamp", TIMESTAMP}, {"lastPrice", DOUBLE}, {"upLimitPrice", DOUBLE}, {"downLimitPrice", DOUBLE},
    {"totalBidQty", LONG}, {"totalOfferQty", LONG}, {"bidPrice", DOUBLE_ARRAY}, {"bidQty", LONG_ARRAY},
    {"offerPrice", DOUBLE_ARRAY}, {"offerQty", LONG_ARRAY}, {"highPrice", DOUBLE}, {"lowPrice", DOUBLE}});
// Takes the stock bar's columns, so symbolSource and tradingDay from futuresBarQuoteP have no
// place in it.
const ColumnPair& simFuturesBarQuoteP = pair(&simStockBarQuoteP, -1, {});
// Thirteen columns in a different order from bondQuoteP: prices and quantities come first, the
// settlement types near the end, and there is one yield list.
const ColumnPair& simBondQuoteP = pair({{"symbol", STRING}, {"symbolSource", STRING}, {"timestamp", TIMESTAMP},
    {"bidMDEntryPx", DOUBLE_ARRAY}, {"bidMDEntrySize", LONG_ARRAY}, {"askMDEntryPx", DOUBLE_ARRAY},
    {"askMDEntrySize", LONG_ARRAY}, {"tradePrice", DOUBLE_ARRAY}, {"tradeQty", LONG_ARRAY},
    {"bidSettlType", INT_ARRAY}, {"askSettlType", INT_ARRAY}, {"settlType", INT_ARRAY}, {"yield", DOUBLE_ARRAY}});

// Engine-internal quotation, message and user-order lists.
const ColumnPair& stockTickHandlerQuoteP = retyped(stockTickQuoteP, 1, STRING);
// Three extra columns after the 12 of the snapshot, so signal is at index 12, seqNum at 13 and
// prevClosePrice at 14.
const ColumnPair& stockSnapshotHandlerQuoteP =
    pair(&stockSnapshotQuoteP, -1, {{"signal", DOUBLE_ARRAY}, {"seqNum", LONG}, {"prevClosePrice", DOUBLE}});
// Carries no symbolSource, so timestamp is at index 1 here and not at 2 as in the snapshot
// schemas.
const ColumnPair& stockTickSnapshotJitMsgP = pair({{"symbol", STRING}, {"timestamp", TIMESTAMP},
    {"avgTradePriceAtBid", DOUBLE}, {"avgTradePriceAtOffer", DOUBLE}, {"totalTradeQtyAtBid", LONG},
    {"totalTradeQtyAtOffer", LONG}, {"bidPrice", DOUBLE_ARRAY}, {"bidQty", LONG_ARRAY}, {"offerPrice", DOUBLE_ARRAY},
    {"offerQty", LONG_ARRAY}, {"lastPrice", DOUBLE}, {"highPrice", DOUBLE}, {"lowPrice", DOUBLE}});
// Prices are split into clean and dirty lists, giving five arrays per side and 16 columns in all.
const ColumnPair& bondSnapshotMsgP = pair({{"symbol", STRING}, {"timestamp", TIMESTAMP}, {"bidSettlType", INT_ARRAY},
    {"bidQty", LONG_ARRAY}, {"bidClean", DOUBLE_ARRAY}, {"bidDirty", DOUBLE_ARRAY}, {"bidYield", DOUBLE_ARRAY},
    {"askSettlType", INT_ARRAY}, {"askQty", LONG_ARRAY}, {"askClean", DOUBLE_ARRAY}, {"askDirty", DOUBLE_ARRAY},
    {"askYield", DOUBLE_ARRAY}, {"tradePrice", DOUBLE_ARRAY}, {"tradeQty", LONG_ARRAY}, {"settlType", INT_ARRAY},
    {"yield", DOUBLE_ARRAY}});
// Inserts symbolSource and one party list per side, 19 columns in all. Later positions shift by
// differing amounts: bidSettlType moves from 2 to 3, askSettlType from 7 to 9.
const ColumnPair& bondSnapshotMsgWithPartyP = pair({{"symbol", STRING}, {"symbolSource", STRING},
    {"timestamp", TIMESTAMP}, {"bidSettlType", INT_ARRAY}, {"bidQty", LONG_ARRAY}, {"bidClean", DOUBLE_ARRAY},
    {"bidDirty", DOUBLE_ARRAY}, {"bidYield", DOUBLE_ARRAY}, {"bidParty", STRING_ARRAY}, {"askSettlType", INT_ARRAY},
    {"askQty", LONG_ARRAY}, {"askClean", DOUBLE_ARRAY}, {"askDirty", DOUBLE_ARRAY}, {"askYield", DOUBLE_ARRAY},
    {"askParty", STRING_ARRAY}, {"tradePrice", DOUBLE_ARRAY}, {"tradeQty", LONG_ARRAY}, {"settlType", INT_ARRAY},
    {"yield", DOUBLE_ARRAY}});
// Holds one trade per row in scalar columns, while the bond messages above carry trades as arrays.
const ColumnPair& bondTradeSnapshotP = pair({{"symbol", STRING}, {"timestamp", TIMESTAMP}, {"symbolName", STRING},
    {"tradeTime", TIMESTAMP}, {"tradeClean", DOUBLE}, {"tradeAccruedInterest", DOUBLE}, {"tradeDirty", DOUBLE},
    {"yield", DOUBLE}, {"tradeVolume", INT}, {"tradeValue", DOUBLE}, {"tradeType", INT}});
// Same types in the same order as simStockUserOrderP, but three names differ: time, qty and
// orderID. A lookup by name must use the spelling of the right schema.
const ColumnPair& stockEngineUserOrderP = pair({{"symbol", STRING}, {"time", TIMESTAMP}, {"orderType", INT},
    {"price", DOUBLE}, {"qty", LONG}, {"direction", INT}, {"orderID", LONG}});
// These nine columns follow the order of nineFieldOrderLayoutFields below.
const ColumnPair& optionEngineUserOrderP = pair({{"symbol", STRING}, {"symbolSource", STRING},
    {"timestamp", TIMESTAMP}, {"orderType", INT}, {"price", DOUBLE}, {"stopPrice", DOUBLE}, {"orderQty", LONG},
    {"direction", INT}, {"timeInForce", INT}});
// Adds the order id as the tenth column, spelled orderID where simFuturesUserOrderP has orderId.
const ColumnPair& futuresEngineUserOrderP = pair(&optionEngineUserOrderP, -1, {{"orderID", LONG}});
// Types and order equal those of simBondUserOrderP; only time and orderID are spelled differently.
const ColumnPair& bondEngineUserOrderP = pair({{"symbol", STRING}, {"time", TIMESTAMP}, {"orderType", INT},
    {"settlType", INT}, {"bidPrice", DOUBLE}, {"bidQty", LONG}, {"askPrice", DOUBLE}, {"askQty", LONG},
    {"direction", INT}, {"orderID", LONG}, {"channel", STRING}});

// Reference and dividend tables.
// The reference tables' required columns, as their declaration has them.
const ColumnPair& declared(const char* table) {
    // Both lookups get the same table name, so the names and types belong to one declaration and a
    // new required column is picked up without an edit here.
    return *new ColumnPair{requiredColumnNames(table), requiredColumnTypes(table)};
}
const ColumnPair& marginSecurityReferenceP = declared("credit reference");
const ColumnPair& futuresReferenceP = declared("futures reference");
const ColumnPair& optionReferenceP = declared("option reference");
const ColumnPair& multiOptionReferenceP = declared("multi-asset reference");
const ColumnPair& dividendTableP = pair({{"symbol", STRING}, {"endDate", DATE}, {"annDate", DATE},
    {"recordDate", DATE}, {"exDate", DATE}, {"payDate", DATE}, {"divListDate", DATE}, {"bonusRatio", DOUBLE},
    {"capitalConversion", DOUBLE}, {"afterTaxCashDiv", DOUBLE}, {"allotPrice", DOUBLE}, {"allotRatio", DOUBLE}});

// Trade table and results.
const ColumnPair& tradeTableBaseP = pair({{"orderId", LONG}, {"symbol", STRING}, {"direction", INT},
    {"sendTime", TIMESTAMP}, {"orderPrice", DOUBLE}, {"orderQty", LONG}, {"tradeTime", TIMESTAMP},
    {"tradePrice", DOUBLE}, {"tradeQty", LONG}, {"orderStatus", INT}, {"sysReceiveTime", NANOTIMESTAMP}});
// Keeps the first 10 of the 11 trade columns, which drops sysReceiveTime, and puts label in its
// place. A column inserted into the base before index 10 would push orderStatus out, so the count
// has to change with it.
const ColumnPair& tradeDetailBaseP = pair(&tradeTableBaseP, 10, {{"label", STRING}});
const ColumnPair& openOrderColumnsP = pair({{"orderId", LONG}, {"timestamp", TIMESTAMP}, {"symbol", STRING},
    {"price", DOUBLE}, {"totalQty", LONG}, {"openQty", LONG}, {"direction", INT}, {"label", STRING}});
// Takes 7 of the 8 open-order columns, dropping label, and ends with isMatching.
const ColumnPair& matchingOpenOrderP = pair(&openOrderColumnsP, 7, {{"isMatching", INT}});
// Four LONG volumes and one INT depth, with no order id of their own, so a row means something
// only beside its order.
const ColumnPair& openOrderQueuePositionP = pair({{"openVolumeWithBetterPrice", LONG},
    {"openVolumeWithWorsePrice", LONG}, {"openVolumeAtOrderPrice", LONG}, {"priorOpenVolumeAtOrderPrice", LONG},
    {"depthWithBetterPrice", INT}});
// Similar information to openOrderColumnsP, but under other names and in another order: the symbol
// is at index 1 here and at 2 there.
const ColumnPair& simulatorOpenOrderP = pair({{"id", LONG}, {"symbol", STRING}, {"direction", INT},
    {"time", TIMESTAMP}, {"limitPrice", DOUBLE}, {"volumeTotalOriginal", LONG}, {"tradeTime", TIMESTAMP},
    {"tradePrice", DOUBLE}, {"volumeTraded", LONG}, {"orderStatus", INT}, {"intention", STRING}});
// Matches openOrderQueuePositionP type by type, four LONG columns and then an INT, though only the
// last name is the same.
const ColumnPair& simulatorQueuePositionP = pair({{"openOrderVolumeBetterThanQuote", LONG},
    {"openOrderVolumeWorseThanQuote", LONG}, {"openOrderVolumeEqualToQuote", LONG},
    {"openOrderVolumeEqualToQuote2", LONG}, {"depthWithBetterPrice", INT}});
const ColumnPair& simulatorAlgoOrderP = pair({{"algoOrderType", INT}, {"motherOrderId", LONG},
    {"timeInForce", INT}, {"expireTime", TIMESTAMP}});
// Price, total quantity and remaining quantity appear once per side, as a bond order can quote
// both.
const ColumnPair& bondOpenOrderP = pair({{"orderId", LONG}, {"time", TIMESTAMP}, {"symbol", STRING},
    {"bidPrice", DOUBLE}, {"bidTotalQty", LONG}, {"bidRemainQty", LONG}, {"askPrice", DOUBLE},
    {"askTotalQty", LONG}, {"askRemainQty", LONG}, {"direction", INT}, {"label", STRING}});

// The order after symbol must equal the writes in forEachValue of PositionResult.cpp. Only the
// number of columns is checked there, so swapping two columns here would put values under the
// wrong names without an error.
const ColumnPair& generalPositionP = pair({{"symbol", STRING}, {"lastDayLongPosition", LONG},
    {"lastDayShortPosition", LONG}, {"longPosition", LONG}, {"longPositionAvgPrice", DOUBLE},
    {"shortPosition", LONG}, {"shortPositionAvgPrice", DOUBLE}, {"todayBuyVolume", LONG},
    {"todayBuyValue", DOUBLE}, {"todaySellVolume", LONG}, {"todaySellValue", DOUBLE}});
// `leading` columns, then every column of `rest` after its first.
const ColumnPair& afterSymbol(std::initializer_list<Column> leading, const ColumnPair& rest) {
    // Drops the first column of `rest`, which must therefore exist, because the leading columns
    // bring their own symbol.
    auto* result = new ColumnPair();
    append(*result, leading);
    result->names.insert(result->names.end(), rest.names.begin() + 1, rest.names.end());
    result->types.insert(result->types.end(), rest.types.begin() + 1, rest.types.end());
    return *result;
}
// Two leading columns and 10 values make 12, the width appendToMultiRes expects for a daily row.
const ColumnPair& generalDailyPositionP = afterSymbol({{"symbol", STRING}, {"tradeDate", DATE}}, generalPositionP);
// Seventeen columns, tied to the bond branch of forEachValue in the same way as the general ones
// are to the other branch.
const ColumnPair& bondPositionP = pair({{"symbol", STRING}, {"lastDayLongPosition", LONG}, {"longPosition", LONG},
    {"longPositionAvgPrice", DOUBLE}, {"todayBuyVolume", LONG}, {"todayBuyValue", DOUBLE}, {"totalValue", DOUBLE},
    {"accruedInterest", DOUBLE}, {"fullBondPrice", DOUBLE}, {"lastPrice", DOUBLE}, {"yield", DOUBLE},
    {"interestIncome", DOUBLE}, {"floatingProfit", DOUBLE}, {"realizedProfit", DOUBLE}, {"duration", DOUBLE},
    {"convexity", DOUBLE}, {"DV01", DOUBLE}});
// Gives 2 + 16 = 18 columns, following each later change of bondPositionP.
const ColumnPair& bondDailyPositionP = afterSymbol({{"symbol", STRING}, {"tradeDate", DATE}}, bondPositionP);
// Written out in full, since its columns share only the symbol and date with the general daily
// layout.
const ColumnPair& marginDailyPositionP = pair({{"symbol", STRING}, {"tradeDate", DATE},
    {"lastDayMarginSecuPosition", LONG}, {"lastDayMarginDebt", DOUBLE}, {"lastDaySecuLendingDebt", DOUBLE},
    {"marginSecuPosition", LONG}, {"marginSecuAvgPrice", DOUBLE}, {"marginBuyPosition", LONG},
    {"marginBuyValue", DOUBLE}, {"secuLendingPosition", LONG}, {"secuLendingSellValue", DOUBLE},
    {"closePrice", DOUBLE}, {"longConcentration", DOUBLE}, {"shortConcentration", DOUBLE},
    {"marginBuyProfit", DOUBLE}, {"secuLendingProfit", DOUBLE}, {"financialFee", DOUBLE}, {"secuLendingFee", DOUBLE}});
// The credit account's positions have three separate schemas, this one and the next two, of 7, 10
// and 10 columns.
const ColumnPair& marginSecuPositionP = pair({{"symbol", STRING}, {"lastDayLongPosition", LONG},
    {"lastDayBuyValue", DOUBLE}, {"longPosition", LONG}, {"buyValue", DOUBLE}, {"todayBuyVolume", LONG},
    {"todayBuyValue", DOUBLE}});
const ColumnPair& marginBuyPositionP = pair({{"symbol", STRING}, {"lastDayLongPosition", LONG},
    {"lastDayBuyValue", DOUBLE}, {"lastDayMarginDebt", DOUBLE}, {"longPosition", LONG}, {"buyValue", DOUBLE},
    {"todayBuyVolume", LONG}, {"todayBuyValue", DOUBLE}, {"marginBuyProfit", DOUBLE}, {"financialFee", DOUBLE}});
// The counterpart of marginBuyPositionP for the short side: the same ten positions and types, with
// short values, debt, profit and fee.
const ColumnPair& secuLendingPositionP = pair({{"symbol", STRING}, {"lastDayShortPosition", LONG},
    {"lastDayShortValue", DOUBLE}, {"lastDaySecuLendingDebt", DOUBLE}, {"shortPosition", LONG},
    {"shortValue", DOUBLE}, {"todayShortVolume", LONG}, {"todayShortValue", DOUBLE}, {"secuLendingProfit", DOUBLE},
    {"secuLendingFee", DOUBLE}});
// assetType comes before tradeDate, so the date is at index 2 here but at index 1 in the other
// daily layouts. It has 3 + 10 = 13 columns.
const ColumnPair& multiDailyPositionP =
    afterSymbol({{"symbol", STRING}, {"assetType", STRING}, {"tradeDate", DATE}}, generalPositionP);

// One date and 12 DOUBLE columns. Amounts and ratios share a type, so the list gives names only.
const ColumnPair& stockPortfolioP = doubles({{"tradeDate", DATE}}, {"floatingPnl", "realizedPnl", "totalPnl", "cash",
    "totalMarketValue", "totalEquity", "netValue", "totalReturn", "ratio", "pnl", "totalFee", "frozenFunds"});
const ColumnPair& marginPortfolioP = doubles({{"tradeDate", DATE}}, {"lineOfCredit", "availableCash",
    "lastDayMarginDebt", "lastDaySecuLendingDebt", "marginSecuMarketValue", "marginDebt", "secuLendingSellValue",
    "marginBalance", "secuLendingDebt", "financialFee", "secuLendingFee", "maintenanceMargin",
    "availableMarginBalance", "totalMarketValue", "totalEquity", "netValue", "totalReturn", "yield", "pnl",
    "frozenFunds"});
// Thirteen columns with the date, including margin and marginRatio, which the stock portfolio
// lacks.
const ColumnPair& futuresPortfolioP = doubles({{"tradeDate", DATE}}, {"margin", "floatingPnl", "realizedPnl",
    "totalPnl", "cash", "totalEquity", "marginRatio", "pnl", "netValue", "totalReturn", "ratio", "totalFee"});
// The futures list with totalMarketValue inserted before cash, so columns from cash on are one
// position further right.
const ColumnPair& optionPortfolioP = doubles({{"tradeDate", DATE}}, {"margin", "floatingPnl", "realizedPnl",
    "totalPnl", "totalMarketValue", "cash", "totalEquity", "marginRatio", "pnl", "netValue", "totalReturn", "ratio",
    "totalFee"});
const ColumnPair& bondPortfolioP = doubles({{"tradeDate", DATE}}, {"cash", "totalMarketValue", "totalEquity",
    "netValue", "totalReturn", "ratio", "pnl", "totalProfit"});
// Two leading columns, because rows of different accounts share the table and assetType tells them
// apart.
const ColumnPair& multiPortfolioP = doubles({{"tradeDate", DATE}, {"assetType", STRING}}, {"margin", "floatingPnl",
    "realizedPnl", "totalPnl", "cash", "totalMarketValue", "totalEquity", "marginRatio", "pnl", "netValue",
    "totalReturn", "ratio", "totalFee", "frozenFunds"});

// After symbol and date come four groups of volume, value and average price: buy open, sell open,
// sell close and buy close, 2 + 4 * 3 = 14 columns.
const ColumnPair& intradayTradingStatisticsP = pair({{"symbol", STRING}, {"tradeDate", DATE},
    {"todayBuyOpenTradeVolume", LONG}, {"todayBuyOpenTradeValue", DOUBLE}, {"todayBuyOpenAvgPrice", DOUBLE},
    {"todaySellOpenTradeVolume", LONG}, {"todaySellOpenTradeValue", DOUBLE}, {"todaySellOpenAvgPrice", DOUBLE},
    {"todaySellCloseTradeVolume", LONG}, {"todaySellCloseTradeValue", DOUBLE}, {"todaySellCloseAvgPrice", DOUBLE},
    {"todayBuyCloseTradeVolume", LONG}, {"todayBuyCloseTradeValue", DOUBLE}, {"todayBuyCloseAvgPrice", DOUBLE}});
const ColumnPair& todayPnlColumnsP = pair({{"symbol", STRING}, {"pnl", DOUBLE}, {"todayPnl", DOUBLE}});

// A macro because braced lists can't be joined in an initializer, whereas these 14 names can be
// pasted in front of extra ones. A name added here widens each summary that uses it.
#define RETURN_SUMMARY_NAMES                                                                                    \
    "totalReturn", "annualReturn", "annualVolatility", "annualSkew", "annualKur", "sharpeRatio", "maxDrawdown", \
        "drawdownRatio", "beta", "alpha", "annualExcessReturn", "benchmarkReturn", "turnoverRate", "dailyWinningRate"
const ColumnPair& returnSummaryP = doubles({}, {RETURN_SUMMARY_NAMES});
// Has 14 + 1 = 15 columns, with maxMarginRatio last.
const ColumnPair& futuresReturnSummaryP = doubles({}, {RETURN_SUMMARY_NAMES, "maxMarginRatio"});
const ColumnPair& marginReturnSummaryP =
    doubles({}, {RETURN_SUMMARY_NAMES, "totalFee", "financialFee", "secuLendingFee"});
// Repeats the three fee columns of marginReturnSummaryP and adds two, so 14 + 3 + 2 = 19 columns,
// the first 17 being the same in both.
const ColumnPair& marginBottomReturnSummaryP = doubles(
    {}, {RETURN_SUMMARY_NAMES, "totalFee", "financialFee", "secuLendingFee", "bottomRet", "bottomExcessRet"});
// Listed in full because benchmarkReturn is missing, which the macro would bring in. A change to
// the shared names must be made here by hand.
const ColumnPair& cryptoReturnSummaryP = doubles({{"accountType", STRING}}, {"totalReturn", "annualReturn",
    "annualVolatility", "annualSkew", "annualKur", "sharpeRatio", "maxDrawdown", "drawdownRatio", "beta", "alpha",
    "annualExcessReturn", "turnoverRate", "dailyWinningRate", "maxMarginRatio"});
// The futures summary's 15 columns behind assetType, so each index is one higher.
const ColumnPair& multiAccountReturnSummaryP =
    doubles({{"assetType", STRING}}, {RETURN_SUMMARY_NAMES, "maxMarginRatio"});
#undef RETURN_SUMMARY_NAMES

// Crypto amounts are DECIMAL128 (scale 8); the ratios stay DOUBLE.
#define CRYPTO_POSITION_AMOUNTS                                                                                \
    {"lastDayLongPosition", DECIMAL128}, {"lastDayShortPosition", DECIMAL128}, {"longPosition", DECIMAL128},   \
        {"longPositionAvgPrice", DECIMAL128}, {"shortPosition", DECIMAL128}, {"shortPositionAvgPrice", DECIMAL128}, \
        {"todayBuyVolume", DECIMAL128}, {"todayBuyValue", DECIMAL128}, {"todaySellVolume", DECIMAL128},        \
        {"todaySellValue", DECIMAL128}
// The macro supplies the 10 amounts after symbol and accountType, 12 columns in all. Only the type
// id is stored in the schema; the decimal scale is not part of it.
const ColumnPair& cryptoPositionP = pair({{"symbol", STRING}, {"accountType", STRING}, CRYPTO_POSITION_AMOUNTS});
// Puts tradeDate between the two identifying columns and the amounts, so lastDayLongPosition is at
// index 3 and not at 2.
const ColumnPair& cryptoPositionHistoryP =
    pair({{"symbol", STRING}, {"accountType", STRING}, {"tradeDate", DATE}, CRYPTO_POSITION_AMOUNTS});
#undef CRYPTO_POSITION_AMOUNTS
// marginRatio, netValue, totalReturn and ratio are the four DOUBLE columns; the money columns are
// DECIMAL128.
const ColumnPair& cryptoEquityP = pair({{"tradeDate", DATE}, {"accountType", STRING}, {"margin", DECIMAL128},
    {"floatingPnl", DECIMAL128}, {"realizedPnl", DECIMAL128}, {"totalPnl", DECIMAL128}, {"cash", DECIMAL128},
    {"marketValue", DECIMAL128}, {"totalEquity", DECIMAL128}, {"marginRatio", DOUBLE}, {"pnl", DECIMAL128},
    {"netValue", DOUBLE}, {"totalReturn", DOUBLE}, {"ratio", DOUBLE}, {"totalFee", DECIMAL128},
    {"totalFundingFee", DECIMAL128}});

// Moves the value to the heap and returns a reference to it, so no destructor runs for it at exit
// while other static objects may still use it.
template <class T>
const T& leak(T value) {
    return *new T(std::move(value));
}

}  // namespace

// For the base generalPosition this defines generalPositionNames and generalPositionTypes, both
// bound to generalPositionP without copying.
#define BACKTEST_DEFINE_PAIR(base)                                  \
    const std::vector<std::string>& base##Names = base##P.names;    \
    const std::vector<DATA_TYPE>& base##Types = base##P.types;
// Has to follow the pairs, since each reference binds to an already built one. A base in the list
// without a matching pair ending in P doesn't compile.
BACKTEST_COLUMN_PAIRS(BACKTEST_DEFINE_PAIR)
#undef BACKTEST_DEFINE_PAIR

const std::vector<Field>& openOrderFields = fields(openOrderColumnsP);
// This list and the ones below are copies made from the same pairs as the name and type lists, so
// a schema is edited in its pair and nowhere else.
const std::vector<Field>& simulatorOpenOrderFields = fields(simulatorOpenOrderP);
const std::vector<Field>& simulatorQueuePositionFields = fields(simulatorQueuePositionP);
const std::vector<Field>& simulatorAlgoOrderFields = fields(simulatorAlgoOrderP);
const std::vector<Field>& returnSummaryFields = fields(returnSummaryP);
const std::vector<Field>& futuresReturnSummaryFields = fields(futuresReturnSummaryP);
const std::vector<Field>& marginReturnSummaryFields = fields(marginReturnSummaryP);
const std::vector<Field>& marginBottomReturnSummaryFields = fields(marginBottomReturnSummaryP);
const std::vector<Field>& cryptoReturnSummaryFields = fields(cryptoReturnSummaryP);
const std::vector<Field>& multiAccountReturnSummaryFields = fields(multiAccountReturnSummaryP);
// Field carries a name, type and form, so for these DECIMAL128 amounts the scale has to come from
// elsewhere.
const std::vector<Field>& gCryptocurrencyPositionFields = fields(cryptoPositionP);
const std::vector<Field>& gCryptocurrencyPositionHistoryFields = fields(cryptoPositionHistoryP);
const std::vector<Field>& gCryptocurrencyEquityFields = fields(cryptoEquityP);

// Only the names are kept, 13 + 2 = 15 of them. The two DT_ANY types are needed to form a column
// entry and are then dropped.
const std::vector<std::string>& simBondQuoteWithPartyNames =
    pair(&simBondQuoteP, -1, {{"bidParty", DT_ANY}, {"askParty", DT_ANY}}).names;

// A permutation: each position from 0 to 14 occurs once as a key and once as a value, so no column
// is lost or doubled. An edit has to keep that property and the size of 15, the width of
// bondQuoteP.
const std::unordered_map<int, int>& oldBondQuoteColumnOrder = leak(std::unordered_map<int, int>{{0, 1}, {1, 2},
    {2, 0}, {3, 9}, {4, 7}, {5, 5}, {6, 3}, {7, 10}, {8, 8}, {9, 6}, {10, 4}, {11, 12}, {12, 14}, {13, 11}, {14, 13}});

// The trailing 8 is the minimum bucket count passed to the map, not a limit; it equals the number
// of entries. A new callback type needs its own entry, or a lookup with at() throws.
const std::unordered_map<UserCallbackType, std::string>& callbackNames =
    leak(std::unordered_map<UserCallbackType, std::string>(
        {{UserCallbackType::initialize, "initialize"}, {UserCallbackType::finalize, "finalize"},
         {UserCallbackType::beforeTrading, "beforeTrading"}, {UserCallbackType::afterTrading, "afterTrading"},
         {UserCallbackType::onBar, "onBar"}, {UserCallbackType::onSnapshot, "onSnapshot"},
         {UserCallbackType::onOrder, "onOrder"}, {UserCallbackType::onTrade, "onTrade"}},
        8));

const std::string& strategyAccountName = leak(std::string("strategy"));
const std::string& backtestServerVersion = leak(std::string("3.00.3"));

// User-order layouts.
namespace {
using O = OrderEnum;
// Orders are described by type category and not by exact type: orderType is INT and orderQty LONG
// in simStockUserOrderP, and both are INTG below.
constexpr DATA_CATEGORY LIT = LITERAL, TMP = TEMPORAL, INTG = INTEGRAL, FLT = FLOATING, LOG = LOGICAL;
}  // namespace

// Each order layout is a trio of message, fields and categories. The text spells out the fields
// and their number, so it must be edited whenever the field list changes.
const std::string& sixFieldOrderLayoutMessage = leak(std::string(
    "[PLUGIN::BACKTEST] User order msg need symbol, timestamp, order type, price, order quantity and order flag these "
    "six fields."));
// Position i here belongs to position i of the categories below; orderType, for example, is third
// and has the third category, INTG.
const std::vector<OrderEnum>& sixFieldOrderLayoutFields =
    leak(std::vector<OrderEnum>{O::symbol, O::timestamp, O::orderType, O::price, O::orderQty, O::direction});
const std::vector<DATA_CATEGORY>& sixFieldOrderLayoutCategories =
    leak(std::vector<DATA_CATEGORY>{LIT, TMP, INTG, FLT, INTG, INTG});

// Compared with six fields, symbolSource, stopPrice and timeInForce are added, and the first two
// sit inside the list, so positions from timestamp on differ between the layouts.
const std::string& nineFieldOrderLayoutMessage = leak(std::string(
    "[PLUGIN::BACKTEST] User order msg need symbol, symbolSource, timestamp, orderType, price, stopPrice, orderQty, "
    "direction and timeInForce these nine fields."));
const std::vector<OrderEnum>& nineFieldOrderLayoutFields = leak(std::vector<OrderEnum>{O::symbol, O::symbolSource,
    O::timestamp, O::orderType, O::price, O::stopPrice, O::orderQty, O::direction, O::timeInForce});
// Two FLT entries in a row stand for price and stopPrice, at indexes 4 and 5.
const std::vector<DATA_CATEGORY>& nineFieldOrderLayoutCategories =
    leak(std::vector<DATA_CATEGORY>{LIT, LIT, TMP, INTG, FLT, FLT, INTG, INTG, INTG});

const std::string& elevenFieldOrderLayoutMessage = leak(std::string(
    "[PLUGIN::BACKTEST] User order msg need symbol, timestamp, orderType, settlType, bidPrice, bidQty, askPrice, "
    "askQty, direction, orderId and channel these eleven fields."));
// The bid and ask pairs are at indexes 4 to 7, price before quantity, as in simBondUserOrderP.
const std::vector<OrderEnum>& elevenFieldOrderLayoutFields = leak(std::vector<OrderEnum>{O::symbol, O::timestamp,
    O::orderType, O::settlType, O::bidPrice, O::bidQty, O::askPrice, O::askQty, O::direction, O::orderId, O::channel});
// Eleven entries; the literal at the end is channel, right after the integral orderId.
const std::vector<DATA_CATEGORY>& elevenFieldOrderLayoutCategories =
    leak(std::vector<DATA_CATEGORY>{LIT, TMP, INTG, INTG, FLT, INTG, FLT, INTG, INTG, INTG, LIT});

const std::string& algoOrderLayoutMessage = leak(std::string(
    "[PLUGIN::BACKTEST] Algorithm user order msg need symbol, symbolSource, timestamp, orderType, price, "
    "stopLossPrice, takeProfitPrice, orderQty, direction, slippage, timeInForce and expireTime these twelve fields."));
// The price called stopLossPrice in the message is held as O::stopPrice, the same enumerator the
// nine-field layout uses.
const std::vector<OrderEnum>& algoOrderLayoutFields = leak(std::vector<OrderEnum>{O::symbol, O::symbolSource,
    O::timestamp, O::orderType, O::price, O::stopPrice, O::takeProfitPrice, O::orderQty, O::direction, O::slippage,
    O::timeInForce, O::expireTime});
// Twelve entries, with a second temporal one at the end for expireTime.
const std::vector<DATA_CATEGORY>& algoOrderLayoutCategories =
    leak(std::vector<DATA_CATEGORY>{LIT, LIT, TMP, INTG, FLT, FLT, FLT, INTG, INTG, FLT, INTG, TMP});

const std::string& bondAlgoOrderLayoutMessage = leak(std::string(
    "[PLUGIN::BACKTEST] Algorithm user order msg need symbol, symbolSource, timestamp, orderType, bidOffsetFlag, "
    "bidPrice, bidQty, askOffsetFlag, askPrice, askQty, bidDifftolerance, askDifftolerance and quantityAllowed these "
    "thirteen fields."));
// Each side has an offset flag, a price and a quantity, at indexes 4 to 6 for the bid and 7 to 9
// for the ask. The two tolerances and quantityAllowed follow.
const std::vector<OrderEnum>& bondAlgoOrderLayoutFields = leak(std::vector<OrderEnum>{O::symbol, O::symbolSource,
    O::timestamp, O::orderType, O::bidOffsetFlag, O::bidPrice, O::bidQty, O::askOffsetFlag, O::askPrice, O::askQty,
    O::bidDifftolerance, O::askDifftolerance, O::quantityAllowed});
// Thirteen entries; quantityAllowed, the last, is the only logical field in these layouts.
const std::vector<DATA_CATEGORY>& bondAlgoOrderLayoutCategories =
    leak(std::vector<DATA_CATEGORY>{LIT, LIT, TMP, INTG, INTG, FLT, INTG, INTG, FLT, INTG, FLT, FLT, LOG});

MatchingEnginePlugin::MatchingEngineSimulatorPlugin& simulatorPlugin() {
    // Built on the first call, not at load, and C++ guarantees that concurrent first calls create
    // just one. Later calls return the same instance, which is never deleted, so references to it
    // stay valid through process exit.
    static auto* plugin = new MatchingEnginePlugin::MatchingEngineSimulatorPlugin();
    return *plugin;
}

}  // namespace BacktestPlugin
}  // namespace hcx
