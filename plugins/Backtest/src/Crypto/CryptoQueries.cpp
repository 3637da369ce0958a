// A crypto account's queries (positions now and by day, open orders), its real-time tables and
// its indicator subscriptions. Every row carries the account type.
#include <algorithm>

#include "backtest/CryptoLayouts.h"
#include "backtest/CryptocurrencyEngine.h"
#include "Callers/UserPolicy.h"
#include "backtest/BacktestConstants.h"
#include "backtest/MessagePrefix.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/StreamEngines.h"
#include "hcx/StringScalar.h"
#include "hcx/SubTable.h"
#include "hcx/VectorFactory.h"
#include "mes/SimulatorPlugin.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Stands for the day before a security's first day-end record, so code that needs a previous or
// last record can read default values instead of testing for a missing one. Pointers and
// references to it are handed out, which works because it lives as long as the program.
const DailyPositionRecord NO_RECORD{};

// An average price is the value divided by the volume it was built from: a value of 300 over a
// volume of 2 gives 150. A volume of zero or less gives 0, which keeps a side with nothing open
// from dividing by zero.
decimal128 averageOf(decimal128 value, decimal128 volume) {
    return volume > decimal128() ? value / volume : decimal128();
}

// One row of the position history: a security's day-end record and the one before it.
struct HistoryRow {
    // The symbol is copied, but both records are only pointed at: a row must be used before the
    // securities or their dailyPositions change.
    std::string symbol;
    const DailyPositionRecord* record;
    const DailyPositionRecord* previous;
};

// Walks each security's records in stored order and leaves out a day only when it and the day
// before both ended flat. The day a position is closed therefore still gets its row. With day-end
// long positions of 0, 2, 0, 0, the second day gives a row (previous 0) and so does the third
// (previous 2), while the first and fourth give none. Rows come out grouped by security, not by
// date.
std::vector<HistoryRow> historyRows(const std::vector<std::pair<std::string, const Security*>>& securities) {
    std::vector<HistoryRow> rows;
    for (const auto& [symbol, s] : securities) {
        const DailyPositionRecord* previous = &NO_RECORD;
        for (const DailyPositionRecord& record : s->dailyPositions) {
            const bool flat = record.longPosition == decimal128() && record.shortPosition == decimal128();
            const bool wasFlat = previous->longPosition == decimal128() && previous->shortPosition == decimal128();
            if (!flat || !wasFlat) rows.push_back({symbol, &record, previous});
            // Moves on for a skipped day too, so previous is the record just before this one and
            // not the last one that gave a row.
            previous = &record;
        }
    }
    return rows;
}

// A null table means that output was not asked for; the append methods return on it before they
// build a row.
bool given(const TableSP& table) { return !table.isNull(); }

}  // namespace

// An empty symbol selects all securities; an unknown one gives an empty list and no error. The
// pointers lead into manager->securities, so they hold only while those entries stay in place.
std::vector<std::pair<std::string, const Security*>> CryptocurrencyEngine::filterSymbol(const std::string& symbol) const {
    std::vector<std::pair<std::string, const Security*>> out;
    for (const auto& [name, s] : manager->securities) {
        if (symbol.empty() || name == symbol) out.emplace_back(name, &s);
    }
    return out;
}

// Values go out by position, so their order must match positionTableSchema: the position at the
// last day end comes before the current one on each side, then today's volumes and values.
void CryptocurrencyEngine::writePositionRow(OTableStream& out, const Security& s, const std::string& symbol) const {
    // Calling back() on an empty history would be undefined, so a security with no day-end record
    // yet reads its last positions from NO_RECORD.
    const DailyPositionRecord& last = s.dailyPositions.empty() ? NO_RECORD : s.dailyPositions.back();
    out << symbol << accountTypeName << last.longPosition << last.shortPosition << s.longPosition
        << averageOf(s.longOpenValue, s.longOpenVolume) << s.shortPosition
        << averageOf(s.shortOpenValue, s.shortOpenVolume) << s.todayBuyVolume << s.todayBuyValue
        << s.todaySellVolume << s.todaySellValue;
    // Puts the stream back at its first column, so that the next security's row can go into the
    // same stream.
    out.columnIndex = 0;
}

// A security flat on both sides is left out, even if it was traded today; its volumes of the day
// then show in no row here.
void CryptocurrencyEngine::getAccountPosition(OTableStream& out) const {
    for (const auto& [symbol, s] : filterSymbol("")) {
        if (s->longPosition != decimal128() || s->shortPosition != decimal128()) writePositionRow(out, *s, symbol);
    }
}

// Gives the long side's five values, then the short side's five: last day-end position, current
// position, average price, today's volume and today's value. This is not the column order of
// writePositionRow. A known security that is flat is still answered, unlike in the table form, and
// only a symbol the manager doesn't hold is refused.
std::vector<decimal128> CryptocurrencyEngine::getAccountPosition(const std::string& symbol) const {
    auto it = manager->securities.find(symbol);
    if (it == manager->securities.end()) {
        throw IllegalArgumentException("getAccountPosition", PREFIX + "Failed to get position in " + accountTypeName +
                                                                 " account: Invalid symbol " + symbol);
    }
    const Security& s = it->second;
    const DailyPositionRecord& last = s.dailyPositions.empty() ? NO_RECORD : s.dailyPositions.back();
    return {last.longPosition,
            s.longPosition,
            averageOf(s.longOpenValue, s.longOpenVolume),
            s.todayBuyVolume,
            s.todayBuyValue,
            last.shortPosition,
            s.shortPosition,
            averageOf(s.shortOpenValue, s.shortOpenVolume),
            s.todaySellVolume,
            s.todaySellValue};
}

namespace {

// The two earlier positions come from row.previous and the rest from the day's own record. The
// order must match dailyPositionTableSchema.
void writeHistoryRow(OTableStream& out, const HistoryRow& row, const std::string& accountTypeName) {
    const DailyPositionRecord& r = *row.record;
    out << row.symbol << accountTypeName << r.tradeDate << row.previous->longPosition << row.previous->shortPosition
        << r.longPosition << averageOf(r.longOpenValue, r.longOpenVolume) << r.shortPosition
        << averageOf(r.shortOpenValue, r.shortOpenVolume) << r.todayBuyVolume << r.todayBuyValue << r.todaySellVolume
        << r.todaySellValue;
    out.columnIndex = 0;
}

}  // namespace

// Rows stay grouped by security here; only the real-time table gets them sorted by date.
void CryptocurrencyEngine::getPositionHistory(OTableStream& out) const {
    for (const HistoryRow& row : historyRows(filterSymbol(""))) writeHistoryRow(out, row, accountTypeName);
}

// An empty orderIds, symbol or label sets no limit. The symbol is passed to the simulator to
// filter on, while ids and label are checked here against openOrders, the account's own record of
// what is still open.
ConstantSP CryptocurrencyEngine::getAccountOpenOrders(const std::vector<long long>& orderIds, const std::string& symbol,
                                                      const std::string& label) {
    // With no matching engine there is no book to ask, so the answer is a table with columns and
    // no rows.
    if (matchEngine.isNull()) {
        static const std::vector<Field> OPEN_ORDER_FIELDS{
            {"orderId", DT_LONG, DF_SCALAR},       {"timestamp", DT_TIMESTAMP, DF_SCALAR},
            {"symbol", DT_STRING, DF_SCALAR},      {"price", DT_DECIMAL128, DF_SCALAR},
            {"totalQty", DT_DECIMAL128, DF_SCALAR}, {"openQty", DT_DECIMAL128, DF_SCALAR},
            {"direction", DT_INT, DF_SCALAR},      {"isMatching", DT_BOOL, DF_SCALAR}};
        return emptyTableOf(OPEN_ORDER_FIELDS, "openOrders");
    }
    std::vector<ConstantSP> args{matchEngine};
    if (!symbol.empty()) args.emplace_back(new String(symbol));
    ConstantSP listed = simulatorPlugin().getOpenOrders(callbackHeap, args);
    TableSP table(static_cast<Table*>(listed.get()));
    const ConstantSP ids = table->getColumn(0);
    // Only the orders the account holds open: one it has ended (at a stop, with its -3 row told)
    // may still rest in the simulator's book, which the run no longer feeds.
    std::vector<INDEX> kept;
    for (INDEX row = 0; row < ids->size(); ++row) {
        const long long id = ids->getLong(row);
        if (!orderIds.empty() && std::find(orderIds.begin(), orderIds.end(), id) == orderIds.end()) continue;
        auto it = openOrders.find(id);
        if (it == openOrders.end() || (!label.empty() && it->second.label != label)) continue;
        kept.push_back(row);
    }
    // Nothing was filtered out, so the listing goes back as it came; an empty listing ends here
    // too, as 0 equals 0.
    if (kept.size() == static_cast<size_t>(ids->size())) return listed;
    // The index vector starts empty and grows by the kept rows. When none is kept, the SubTable
    // has no rows but still has the listing's columns.
    VectorSP rows = Util::createIndexVector(0, 0);
    if (!kept.empty()) rows->appendIndex(kept.data(), static_cast<int>(kept.size()));
    return new SubTable(table, rows);
}

void CryptocurrencyEngine::appendTradeDetailRealtimeTable(long long orderId, const OrderInfo& info) {
    const TableSP& target = realTimeOutputTables.tradeDetails;
    if (!given(target)) return;
    OTableStream out(tradeDetailTableSchema);
    writeTradeRow(out, orderId, info);
    appendTable(target, out.getTable());
}

// The order must match tradeDetailTableSchema. Unlike the other rows written here, this one has
// the account type last, after the label. The status is cast to int so that it goes out as its
// number.
void CryptocurrencyEngine::writeTradeRow(OTableStream& out, long long orderId, const OrderInfo& info) const {
    out << orderId << info.symbol << info.direction << info.sendTime << info.price << info.orderQty << info.updateTime
        << info.tradePrice << info.tradeQty << static_cast<int>(info.status) << info.label << accountTypeName;
    out.columnIndex = 0;
}

// Each call appends the positions open at that moment. A security closed since the last call adds
// no row, so its earlier rows stay the last ones in the table.
void CryptocurrencyEngine::appendPositionRealtimeTable() {
    const TableSP& target = realTimeOutputTables.position;
    if (!given(target)) return;
    OTableStream out(positionTableSchema);
    getAccountPosition(out);
    appendTable(target, out.getTable());
}

// Shared by the running and the daily portfolio tables, which have one layout: a change of order
// here must be made in portfolioTableSchema too, and reaches both.
void CryptocurrencyEngine::writePortfolioRow(OTableStream& out, int date, const Equity& e) const {
    out << date << accountTypeName << e.margin << e.floatingPnl << e.realizedPnl << e.totalPnl << e.cash
        << e.marketValue << e.totalEquity << e.marginRatio << e.pnl << e.netValue << e.totalReturn << e.ratio
        << e.totalFee << e.totalFundingFee;
    out.columnIndex = 0;
}

// The equity is calculated only once a table is known to be given. The daily form below takes its
// date and equity from the caller instead.
void CryptocurrencyEngine::appendTotalPortfoliosRealtimeTable() {
    const TableSP& target = realTimeOutputTables.totalPortfolios;
    if (!given(target)) return;
    OTableStream out(portfolioTableSchema);
    writePortfolioRow(out, portfolioTradeDate(), calcEquity());
    appendTable(target, out.getTable());
}

void CryptocurrencyEngine::appendDailyTotalPortfoliosRealtimeTable(int date, const Equity& equity) {
    const TableSP& target = realTimeOutputTables.dailyTotalPortfolios;
    if (!given(target)) return;
    OTableStream out(portfolioTableSchema);
    writePortfolioRow(out, date, equity);
    appendTable(target, out.getTable());
}

// Rebuilds the whole history at each call and appends only the rows past
// dailyPositionRowsAppended_: with 3 rows appended and 5 now built, rows 3 and 4 (from 0) go out.
// This relies on new records sorting after those already appended, as later dates do. With no
// table given the count stands still, so a table given later also receives the rows built up until
// then.
void CryptocurrencyEngine::appendDailyPositionRealtimeTable() {
    const TableSP& target = realTimeOutputTables.dailyPosition;
    if (!given(target)) return;
    std::vector<HistoryRow> rows = historyRows(filterSymbol(""));
    // By date, and by symbol within a date.
    std::stable_sort(rows.begin(), rows.end(),
                     [](const HistoryRow& a, const HistoryRow& b) { return a.record->tradeDate < b.record->tradeDate; });
    // The account counts its own rows: the table may be shared or hold older rows.
    if (rows.size() <= dailyPositionRowsAppended_) return;
    OTableStream out(dailyPositionTableSchema);
    for (std::size_t i = dailyPositionRowsAppended_; i < rows.size(); ++i) writeHistoryRow(out, rows[i], accountTypeName);
    appendTable(target, out.getTable());
    // Moved on only after the append, so rows whose append throws are still counted as not
    // written.
    dailyPositionRowsAppended_ = rows.size();
}

// The order matters: the check comes first, so a table of the wrong layout throws before anything
// is changed, and the notice compares the new tables with the old ones, so it must come before
// they are replaced.
void CryptocurrencyEngine::setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) {
    checkRealTimeOutputTables(heap, tables);
    // Said when the table is given, not again for it kept at each later call.
    sayIndicatorOutputsUnsubscribed(
        tables, realTimeOutputTables,
        [&](int kind) {
            const std::string name = indicatorKindName(kind);
            return indicatorSubscriptions.count(name) != 0 || madeIndicatorMetrics.count(name) != 0;
        },
        "cryptocurrency engine's " + accountTypeName + " account");
    realTimeOutputTables = tables;
    // The indicators made at the first append write to the tables given now; None stops them.
    if (const std::shared_ptr<Indicator> snapshot = madeIndicator("snapshot")) {
        snapshot->realtimeTable = tables.snapshotIndicators;
    }
    if (const std::shared_ptr<Indicator> kline = madeIndicator("kline")) kline->realtimeTable = tables.klineIndicators;
}

// The five account tables are compared with their fixed schemas, the indicator tables with the
// layout their subscribed metrics give. A table not given is skipped, and so is an indicator table
// whose kind has no metrics, as there is no layout to hold it to.
void CryptocurrencyEngine::checkRealTimeOutputTables(Heap* heap, const RealTimeOutputTables& tables) {
    const std::pair<const TableSP*, std::pair<const Schema*, const char*>> checks[] = {
        {&tables.tradeDetails, {&tradeDetailTableSchema, ".tradeDetails"}},
        {&tables.position, {&positionTableSchema, ".position"}},
        {&tables.dailyPosition, {&dailyPositionTableSchema, ".dailyPosition"}},
        {&tables.dailyTotalPortfolios, {&portfolioTableSchema, ".dailyTotalPortfolios"}},
        {&tables.totalPortfolios, {&portfolioTableSchema, ".totalPortfolios"}},
    };
    for (const auto& [table, layout] : checks) {
        if (!given(*table)) continue;
        checkRealtimeTableSchema(*table, emptyTableOf(layout.first->getFields(), layout.first->getName()),
                                 accountTypeName + layout.second, false);
    }
    const std::pair<TableSP RealTimeOutputTables::*, const char*> indicatorTables[] = {
        {&RealTimeOutputTables::snapshotIndicators, "snapshot"},
        {&RealTimeOutputTables::klineIndicators, "kline"},
        {&RealTimeOutputTables::snapshotKlineIndicators, "snapshot_kline"},
    };
    for (const auto& [slot, kind] : indicatorTables) {
        const TableSP& table = tables.*slot;
        if (!given(table)) continue;
        // A kind made into an indicator keeps its layout after the run drops the indicator.
        auto it = indicatorSubscriptions.find(kind);
        auto kept = madeIndicatorMetrics.find(kind);
        if (it == indicatorSubscriptions.end() && kept == madeIndicatorMetrics.end()) continue;
        // A subscription still waiting takes precedence over the metrics kept from an indicator
        // already made.
        const ConstantSP metrics = it != indicatorSubscriptions.end() ? it->second.first : kept->second;
        const std::shared_ptr<Indicator> made = madeIndicator(kind);
        // An indicator that already has its output table is the surest source of the layout;
        // otherwise the layout is worked out from the metrics.
        const TableSP layout = made && !made->outputTable.isNull()
                                   ? made->outputTable
                                   : prepareIndicatorOutput(heap, asType<Dictionary>(metrics->getValue()));
        checkRealtimeTableSchema(table, layout, accountTypeName + "." + kind, false);
    }
}

// Null until the kind has been made into an indicator and while there is no user policy, so
// callers must test the result. The policy is asked for index 1 for snapshot and 0 for any other
// kind.
std::shared_ptr<Indicator> CryptocurrencyEngine::madeIndicator(const std::string& kind) const {
    if (!userPolicy || madeIndicatorMetrics.count(kind) == 0) return nullptr;
    return userPolicy->indicatorOf(kind == "snapshot" ? 1 : 0);
}

// The checks come before takeSubscription and the assignment, so a refused metric leaves
// indicatorSubscriptions as it was.
void CryptocurrencyEngine::accountSubscribeIndicator(const std::string& quote, const ConstantSP& metrics) {
    if (quote != "snapshot" && quote != "kline") {
        throw RuntimeException(PREFIX + "Only support to subscribe snapshot and kline(ohlc) in crypto engine.");
    }
    // Bars carry no snapshot to compute one on: taken, it would never give a row.
    if (quote == "snapshot" && (config.dataType == 3 || config.dataType == 4)) {
        throw RuntimeException(PREFIX + "Only support to subscribe snapshot in snapshot data type.");
    }
    refuseMetricNamedAsIndicatorColumn(metrics);
    refuseBookReadsOtherThanLevels(callbackHeap, metrics);
    // The indicator's engine is made at the first append, after initialize, which this engine runs
    // once: a metric no column can be named for, or that engine could never compute, is refused
    // here, where the strategy can catch it.
    if (!metrics.isNull() && metrics->isDictionary()) {
        // The table it returns is dropped: the call is made for the exception it throws on a
        // metric that can't be given a column.
        prepareIndicatorOutput(callbackHeap, asType<Dictionary>(metrics->getValue()));
        if (!config.enableIndicatorOptimize && metrics->size() > 0) {
            streaming::refuseReactiveStateMetricsOver(callbackHeap, metrics->values(), *indicatorQuotationLayout());
        }
    }
    takeSubscription(quote, accountTypeName);
    indicatorSubscriptions[quote] = {metrics, TableSP()};
}

// With no quote named, the single subscription is meant, and more than one is refused as
// ambiguous. A quote that was not subscribed is no error: it gives an empty table with only a
// symbol column.
ConstantSP CryptocurrencyEngine::genIndicatorColumns(Heap* heap, const std::string& quote) {
    // This account's own subscriptions, waiting for the first append or made into indicators: the
    // columns stay those subscribed through the run and after its end, an empty table of them.
    std::map<std::string, ConstantSP> subscribed = madeIndicatorMetrics;
    // Runs after the copy of madeIndicatorMetrics, so where a kind is in both, the waiting
    // subscription's metrics win.
    for (const auto& [kind, subscription] : indicatorSubscriptions) subscribed[kind] = subscription.first;
    auto it = subscribed.end();
    if (quote.empty()) {
        if (subscribed.size() > 1) {
            throw RuntimeException(PREFIX + "must specify quote when subscribe more than 1 indicator");
        }
        // With nothing subscribed, begin() equals end(), which leads to the symbol-only table
        // below.
        it = subscribed.begin();
    } else {
        it = subscribed.find(quote);
    }
    if (it == subscribed.end()) return emptyTableOf({Field{"symbol", DT_SYMBOL, DF_SCALAR}}, "indicator");
    return prepareIndicatorOutput(heap, asType<Dictionary>(it->second->getValue()));
}

}  // namespace BacktestPlugin
}  // namespace hcx
