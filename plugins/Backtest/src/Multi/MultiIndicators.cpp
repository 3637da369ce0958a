// The multi-asset engine's indicators: subscriptions per account and quotation kind, each computed
// by a reactive-state stream engine over the rows of its account's asset; a precomputed indicator
// table as the other way (the two exclude each other); the hand-out of indicator rows beside the
// messages, checked against them first; and the real-time tables routed to each account.
#include <string>
#include <vector>

#include "backtest/BacktestLog.h"
#include "backtest/ConfigDomains.h"
#include "backtest/MessagePrefix.h"
#include "backtest/RealTimeOutputReading.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/QuotationChecks.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/TemporalText.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

// An index into this array is also the asset code and the slot of an account: 0, 1 and 2 select
// the same account in the `given` arrays, in MULTI_ASSET_ACCOUNTS and in the `next` counters
// below. Reordering it would route rows and tables to the wrong account.
constexpr Strategy ACCOUNT_ORDER[3] = {Strategy::stock, Strategy::futures, Strategy::option};

// The name decides, not the output table: subscribeIndicator stores an output table in a record
// while its name may still be empty.
bool subscribed(const IndicatorEngine& record) { return !record.name.empty(); }

DictionarySP copyOf(const ConstantSP& metrics) { return asType<Dictionary>(metrics->getValue()); }

// The account of a unified row's asset code: 0 stock, 1 futures, anything else option.
Strategy accountOfCode(int code) {
    return code == 0 ? Strategy::stock : code == 1 ? Strategy::futures : Strategy::option;
}

// A result that does not hold one row per message would be read past its end.
void checkRowCount(INDEX messages, INDEX rows, bool bar) {
    if (messages == rows) return;
    if (bar) fail("Compute indicator failed.");
    fail("Compute indicator failed. msg size: " + std::to_string(messages) + ", indicator size " +
         std::to_string(rows));
}

}  // namespace

// Looking up an account that has no entry adds an empty one, so an entry in accountIndicators is
// no proof of a subscription: callers still test the name or the output table. Const methods and
// those that must not add entries use find instead.
IndicatorEngine& MultiBacktestEngine::indicatorRecord(Strategy account, bool bar) {
    AccountIndicator& entry = accountIndicators[account];
    return bar ? entry.kline : entry.snapshot;
}

bool MultiBacktestEngine::anyAccountIndicator(bool bar) const {
    for (const auto& [code, entry] : accountIndicators) {
        if (subscribed(bar ? entry.kline : entry.snapshot)) return true;
    }
    return false;
}

// Output tables that inactive records kept from the first initialize run are dropped before the
// subscriptions are made again. Otherwise a subscription the second run does not repeat would
// still look present to the code that tests only outputTable, such as genAccountIndicatorColumns.
void MultiBacktestEngine::resubscribeWithFirstTable(Heap* heap, const TableSP& table) {
    if (indicatorInfo.beforeFirstQuotation) {
        for (auto& [code, entry] : accountIndicators) {
            for (IndicatorEngine* record : {&entry.snapshot, &entry.kline}) {
                if (!record->active()) record->outputTable = TableSP();
            }
        }
    }
    initAgainToSubIndicator(heap, table);
}

// The metrics, the caller's state and the account are checked before anything is stored. A set
// resubscribeTable marks the second initialize run, which is handed to subscribeInSecondRun; the
// first run only prepares the output table, so that its columns are known before a quotation
// arrives.
void MultiBacktestEngine::subscribeIndicator(Heap* heap, const std::string& kind, const ConstantSP& metrics,
                                             const std::string& account) {
    if (metrics.isNull() || !metrics->isDictionary()) {
        throw IllegalArgumentException("subscribeIndicator", PREFIX + "dict should be a dictionary.");
    }
    refuseMetricNamedAsIndicatorColumn(metrics);
    refuseBookReadsOtherThanLevels(heap, metrics);
    if (indicatorInfo.resubscribeTable.isNull() && !inInitialize) {
        fail("Invoke subscribeIndicator should in initialize function.");
    }
    const Strategy code = builtIndicatorAccount(account, "SubscribeIndicator");
    // The account's own name, as the engine's stream engines are named after it.
    const std::string owner = groupName(code);
    // One text in both initialize runs, in the first before any quotation is seen.
    refuseSubscriptionAtCall(kind, metrics);
    if (!indicatorInfo.resubscribeTable.isNull()) {
        subscribeInSecondRun(heap, kind, owner, metrics);
        return;
    }
    // Prepared before the subscription is taken, so metrics that fail here leave no subscription
    // behind.
    TableSP output = prepareIndicatorOutput(heap, copyOf(metrics));
    takeSubscription(kind, owner);
    // The account's record is made once the subscription is taken: a refused one leaves none.
    if (kind == "snapshot" || kind == "kline") indicatorRecord(code, kind == "kline").outputTable = output;
}

// Refuses an account that parses but has no sub-engine. `call` serves only to name the caller in
// the message.
Strategy MultiBacktestEngine::builtIndicatorAccount(const std::string& account, const char* call) const {
    const Strategy code = parseAccountName(account, false);
    if (subEngines.count(code) == 0) fail(std::string(call) + ": account " + groupName(code) + " is not exist.");
    return code;
}

// Turns each pending subscription into a stream engine on its account's record. The engine gets
// only the empty schema of the input table here; its rows come later through feedIndicatorEngines
// or assetIndicatorRows. The pending list is cleared after the loop, so it stays whole when one of
// its entries throws.
void MultiBacktestEngine::subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) {
    // One half of the exclusion between subscriptions and a precomputed table; setIndicatorSource
    // holds the other half.
    if (precomputed.enabled) fail("Cannot append a message with the key indicator once subscribe the indicator");
    for (const SubIndicatorArg& arg : indicatorInfo.subIndicatorArgs) {
        DictionarySP metrics = copyOf(arg.metrics);
        TableSP output = prepareIndicatorOutput(heap, metrics);
        const Strategy code = builtIndicatorAccount(arg.account, "SubscribeIndicator");
        const std::string name = groupName(code);
        TableSP input;
        int filter = -1;
        // The unified table mixes the accounts, so the engine needs the asset code to filter on: 0
        // stock, 1 futures, 2 option, as in accountOfCode. In the per-asset form the table holds
        // one account's rows, and the filter stays -1.
        if (config.multiAssetQuoteUnifiedInput) {
            input = asType<Table>(quotationTable);
            filter = code == Strategy::stock ? 0 : code == Strategy::futures ? 1 : 2;
        } else {
            // parseMsgDict resets hasTable at each call, so an account's table has to be part of
            // the current call for its schema to be read.
            auto found = assetQuotations.find(code);
            if (found == assetQuotations.end() || !found->second.hasTable) {
                fail("Can't subscribe " + name + " asset because haven't received any market data from this asset type.");
            }
            input = found->second.table;
        }
        // This check has to come before the next line, which takes every type other than
        // "snapshot" for bars.
        checkValidSubscribeIndicator(arg.marketDataType);
        const bool bar = arg.marketDataType != "snapshot";
        // With engineName "bt" and the account name "stock", a bar subscription gets the stream
        // engine "bt_stock_reactiveState_kline". Account and kind are both in the name, so one
        // account's two engines do not collide.
        subscribeIndicatorHelper(heap, engineName + "_" + name + (bar ? "_reactiveState_kline" : "_reactiveState_snapshot"),
                                 indicatorRecord(code, bar), getEmptyQuotationSchema(input), output, metrics, filter);
    }
    indicatorInfo.subIndicatorArgs.clear();
}

// Replaces the precomputed state as a whole, which resets the cursor and the drop counts. Only the
// carried rows survive: they belong to a group held back from the last call and are still to be
// handed out. A null table leaves the source switched off.
void MultiBacktestEngine::setIndicatorSource(const TableSP& table) {
    PrecomputedIndicators bound;
    bound.carried = precomputed.carried;
    bound.carriedTime = precomputed.carriedTime;
    precomputed = bound;
    if (table.isNull()) return;
    if (config.dataType != 3 && config.dataType != 4) fail("Append indicator market data should in 3 or 4 data type.");
    if (anyAccountIndicator(false) || anyAccountIndicator(true)) {
        fail("Cannot append a message with the key indicator once subscribe the indicator.");
    }
    // The schema is set once and kept for the tables of later calls.
    if (indicatorBuffer.names.empty()) indicatorBuffer.setSchema({"symbol", "timestamp"}, {DT_STRING, DT_TIMESTAMP}, false);
    // Named as the indicator table: the column texts are the quotation tables' own.
    ConstantSP symbols;
    ConstantSP times;
    try {
        indicatorBuffer.checkQuotationValid(table, false, true);
        symbols = table->getColumn(std::string("symbol"));
        times = table->getColumn(std::string("timestamp"));
        // Held to the quotation table's order: a row behind an earlier one would never reach its bar,
        // and a symbol's second row at one time would replace the first.
        QuotationOrder().check(symbols, times);
    } catch (const RuntimeException& error) {
        throw RuntimeException(error.getMessage() + " In the table given as \"indicator\".");
    }
    // Filled in only after the checks have passed, with `enabled` last: a refused table leaves the
    // source off, and an enabled one has its table, symbols and times.
    precomputed.table = table;
    precomputed.symbols = symbols;
    precomputed.times = times;
    precomputed.enabled = true;
}

// Moves the cursor to `end` and counts the rows passed over; a negative firstDropped means none so
// far. From cursor 3, an `end` of 5 gives dropped 2 and firstDropped 3. A later drop from 7 to 8
// makes dropped 3, while firstDropped stays 3.
void MultiBacktestEngine::dropPrecomputedRows(INDEX end) {
    if (end <= precomputed.cursor) return;
    if (precomputed.firstDropped < 0) precomputed.firstDropped = precomputed.cursor;
    precomputed.dropped += end - precomputed.cursor;
    precomputed.cursor = end;
}

// Reads the symbol and time of the first dropped row from the bound columns, so it has to run
// before setIndicatorSource lets them go.
void MultiBacktestEngine::sayPrecomputedRowsDropped() const {
    if (precomputed.dropped == 0) return;
    const INDEX row = precomputed.firstDropped;
    const std::string text =
        std::to_string(precomputed.dropped) + (precomputed.dropped == 1 ? " row" : " rows") +
        " of the table given as \"indicator\" reached no bar and " + (precomputed.dropped == 1 ? "is" : "are") +
        " dropped, the first row " + std::to_string(row) + " (" + precomputed.symbols->getString(row) + ") at " +
        text::formatTimestamp(precomputed.times->getLong(row)) +
        ": a bar gets the rows of its own time given with its call.";
    backtestLog<severity_type::info>(PREFIX, text);
    hcxplugin::reportConfigKeyWarning("", text);
}

// Hands out the rows of exactly `time`, keyed by symbol, and uses them up: a second call for the
// same time finds none. Calls must come in rising time, as the cursor never goes back. With row
// times 1000, 1000, 2000, 3000 and the cursor at 0, a call for 2000 drops two rows, returns the
// third and leaves the cursor at 3.
ConstantSP MultiBacktestEngine::precomputedIndicators(long long time) {
    DictionarySP dict;
    // Carried rows are used once: handed out at their own time, discarded when that time has
    // passed, and kept while it is still ahead.
    if (!precomputed.carried.isNull() && precomputed.carriedTime <= time) {
        if (precomputed.carriedTime == time) dict = precomputed.carried;
        precomputed.carried = nullptr;
    }
    if (precomputed.enabled) {
        const INDEX rows = precomputed.table->rows();
        INDEX skipped = precomputed.cursor;
        while (skipped < rows && precomputed.times->getLong(skipped) < time) ++skipped;
        dropPrecomputedRows(skipped);
        INDEX& cursor = precomputed.cursor;
        // Rows of this call join the carried ones of the same time in one dictionary; for a symbol
        // in both, the row set here replaces the carried one.
        for (; cursor < rows && precomputed.times->getLong(cursor) == time; ++cursor) {
            if (dict.isNull()) dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
            dict->set(precomputed.symbols->getString(cursor), precomputed.table->get(cursor));
        }
    }
    return dict.isNull() ? voidIndicator : ConstantSP(dict);
}

// Ends a call's use of its indicator table. A heldTime of 0 means no group was held back. The held
// group's rows are taken first, or the drop of the remaining rows would count them as lost; the
// report comes next, while the columns are still bound.
void MultiBacktestEngine::carryHeldBackIndicators(long long heldTime) {
    ConstantSP rows = heldTime != 0 ? precomputedIndicators(heldTime) : voidIndicator;
    if (precomputed.enabled) {
        dropPrecomputedRows(precomputed.table->rows());
        sayPrecomputedRowsDropped();
    }
    setIndicatorSource(TableSP());
    if (rows->isNothing()) return;
    precomputed.carried = asType<Dictionary>(rows);
    precomputed.carriedTime = heldTime;
}

// For the unified form, where one message table serves three accounts. Asset codes 0, 1, 0, 2 make
// the expected counts 2 for stock, 1 for futures and 1 for option; each subscribed account's
// output must match its own count, not the table's 4 rows.
void MultiBacktestEngine::checkIndicatorRows(const TableSP& messages, bool bar) {
    ConstantSP assets = messages->getColumn(std::string("assetType"));
    for (Strategy code : ACCOUNT_ORDER) {
        const IndicatorEngine& record = indicatorRecord(code, bar);
        if (!subscribed(record)) continue;
        INDEX expected = 0;
        for (INDEX i = 0; i < assets->size(); ++i) expected += accountOfCode(assets->getInt(i)) == code;
        checkRowCount(expected, record.outputTable->rows(), bar);
    }
}

// The per-asset counterpart of feedIndicatorEngines: `rows` holds one account's rows only. It
// returns null for an account without a subscription, otherwise the record's own output table,
// which the caller has to clear after reading. Rows left in it would be counted again by the next
// check.
TableSP MultiBacktestEngine::assetIndicatorRows(Strategy account, bool bar, const TableSP& rows, INDEX messages) {
    IndicatorEngine& record = indicatorRecord(account, bar);
    if (!subscribed(record)) return nullptr;
    if (!record.streamEngine.isNull() && record.streamEngine->isTable()) {
        appendTable(asType<Table>(record.streamEngine), rows);
    }
    checkRowCount(messages, record.outputTable->rows(), bar);
    return record.outputTable;
}

// Each account's engine is given the whole message table; the filter set at subscription picks out
// its rows. The real-time tables are written after the row check, so a mismatched result does not
// reach them, and before the caller clears the outputs.
void MultiBacktestEngine::feedIndicatorEngines(const TableSP& messages, bool bar) {
    for (Strategy code : ACCOUNT_ORDER) {
        const IndicatorEngine& record = indicatorRecord(code, bar);
        if (subscribed(record) && !record.streamEngine.isNull() && record.streamEngine->isTable()) {
            appendTable(asType<Table>(record.streamEngine), messages);
        }
    }
    checkIndicatorRows(messages, bar);
    appendRealtimeIndicatorTable(bar);
}

void MultiBacktestEngine::clearIndicatorOutputs(bool bar) {
    for (Strategy code : ACCOUNT_ORDER) {
        IndicatorEngine& record = indicatorRecord(code, bar);
        if (subscribed(record)) clearOutPutTable(record);
    }
}

// Each output table holds only its account's rows, in message order, so each account has its own
// read position. For messages of stock, futures, stock, the rows read are stock 0, futures 0,
// stock 1. The check in feedIndicatorEngines keeps these positions within the tables.
ConstantSP MultiBacktestEngine::parseIndicatorDict(const TableSP& messages) {
    feedIndicatorEngines(messages, true);
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
    ConstantSP symbols = messages->getColumn(0);
    ConstantSP assets = messages->getColumn(std::string("assetType"));
    INDEX next[3] = {0, 0, 0};
    for (INDEX i = 0; i < messages->rows(); ++i) {
        const int slot = std::min(std::max(assets->getInt(i), 0), 2);
        const IndicatorEngine& record = indicatorRecord(ACCOUNT_ORDER[slot], true);
        // A symbol of an unsubscribed account still gets an entry, holding the void indicator.
        dict->set(symbols->getString(i), subscribed(record) ? record.outputTable->get(next[slot]++) : voidIndicator);
    }
    clearIndicatorOutputs(true);
    return dict;
}

void MultiBacktestEngine::appendRealtimeIndicatorTable(bool isBar) {
    for (const auto& [code, tables] : accountRealTimeTables) {
        auto entry = accountIndicators.find(code);
        if (entry == accountIndicators.end()) continue;
        const IndicatorEngine& record = isBar ? entry->second.kline : entry->second.snapshot;
        if (record.outputTable.isNull()) continue;
        appendRealtimeTable(isBar ? tables.klineIndicators : tables.snapshotIndicators, record.outputTable);
    }
}

// An empty `kind` prefers the snapshot table and falls back to the bar one. What is returned has
// the columns of the output table but no rows. When nothing matches, the result is an empty table
// with a single symbol column.
ConstantSP MultiBacktestEngine::genAccountIndicatorColumns(const std::string& kind, const std::string& account) {
    // An account the engine did not build has no indicator table to build on.
    const Strategy code = builtIndicatorAccount(account, "genIndicatorColumns");
    auto entry = accountIndicators.find(code);
    TableSP found;
    if (entry != accountIndicators.end()) {
        const TableSP& snapshot = entry->second.snapshot.outputTable;
        const TableSP& kline = entry->second.kline.outputTable;
        if (kind == "snapshot") found = snapshot;
        if (kind == "kline") found = kline;
        if (kind.empty()) found = snapshot.isNull() ? kline : snapshot;
    }
    if (!found.isNull()) return found->getInstance(0);
    return Util::createTable({"symbol"}, std::vector<DATA_TYPE>{DT_SYMBOL}, 0, 1);
}

void MultiBacktestEngine::setMultiRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& stock,
                                                      const RealTimeOutputTables& futures,
                                                      const RealTimeOutputTables& option) {
    if (isSharedAccount) refuseSharedAccountOutputs();
    const RealTimeOutputTables* given[3] = {&stock, &futures, &option};
    checkAccountIndicatorTables(given);
    // Every account's own tables are checked before any account takes its tables: a refused call
    // changes nothing. The indicator tables are this engine's, checked above.
    for (int i = 0; i < 3; ++i) {
        const auto engine = subEngines.find(ACCOUNT_ORDER[i]);
        if (engine != subEngines.end()) engine->second->checkRealTimeOutputTables(heap, accountTablesOf(*given[i]));
    }
    for (const auto& [code, engine] : subEngines) {
        switch (code) {
            case Strategy::stock: engine->setRealTimeOutputTable(heap, stock); break;
            case Strategy::futures: engine->setRealTimeOutputTable(heap, futures); break;
            case Strategy::option: engine->setRealTimeOutputTable(heap, option); break;
            default:
                fail("This strategy shouldn't appear in the multi-backtest: " +
                     std::to_string(static_cast<int>(code)));
        }
    }
    // The accounts hold no subscriptions: said here, of the snapshot and bar indicators each account
    // has (the only kinds written to an account's tables), once by the call that gives a table.
    for (int i = 0; i < 3; ++i) {
        const Strategy code = ACCOUNT_ORDER[i];
        if (subEngines.count(code) == 0) continue;
        const auto entry = accountIndicators.find(code);
        // A record with an output table but no name yet counts as subscribed, as after the first
        // initialize run. Kinds other than snapshot and kline have no record here and answer
        // false.
        const auto subscribedKind = [&](int kind) {
            if (entry == accountIndicators.end()) return false;
            const IndicatorEngine* record = kind == static_cast<int>(IndicatorKind::snapshot) ? &entry->second.snapshot
                                            : kind == static_cast<int>(IndicatorKind::kline)  ? &entry->second.kline
                                                                                              : nullptr;
            return record != nullptr && (!record->outputTable.isNull() || subscribed(*record));
        };
        // Takes the account's previous tables beside the new ones, so it has to run before they
        // are overwritten below.
        sayIndicatorOutputsUnsubscribed(*given[i], accountRealTimeTables[code], subscribedKind,
                                        std::string("multiAsset engine's ") + MULTI_ASSET_ACCOUNTS[i] + " account");
    }
    accountRealTimeTables[Strategy::stock] = stock;
    accountRealTimeTables[Strategy::futures] = futures;
    accountRealTimeTables[Strategy::option] = option;
}

// Compares a given table with the indicator output only where both exist; an account without a
// subscription has no columns to compare with yet. A refusal names the account and the kind,
// joined by a dot.
void MultiBacktestEngine::checkAccountIndicatorTables(const RealTimeOutputTables* const (&given)[3]) const {
    for (int i = 0; i < 3; ++i) {
        const auto entry = accountIndicators.find(ACCOUNT_ORDER[i]);
        if (entry == accountIndicators.end()) continue;
        const std::pair<const TableSP*, const IndicatorEngine*> kinds[] = {
            {&given[i]->snapshotIndicators, &entry->second.snapshot},
            {&given[i]->klineIndicators, &entry->second.kline}};
        for (const auto& [table, record] : kinds) {
            // The handle is tested before the object it points to, since a null handle cannot be
            // dereferenced.
            if (table->isNull() || (*table)->isNull() || record->outputTable.isNull()) continue;
            const char* kind = record == &entry->second.kline ? "kline" : "snapshot";
            checkIndicatorTableSchema(*table, record->outputTable, std::string(MULTI_ASSET_ACCOUNTS[i]) + "." + kind);
        }
    }
}

void MultiBacktestEngine::dropAccountIndicators(Heap* heap) {
    for (const auto& [code, entry] : accountIndicators) {
        uninitializeIndicator(heap, entry.snapshot);
        uninitializeIndicator(heap, entry.kline);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
