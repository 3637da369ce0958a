// The multi-asset engine's security reference data: the user's table split into the futures and
// the option reference tables their account engines are built from, and the futures reference
// replaced while the engine runs. The user's table is only read: every rewritten value goes into a
// column of the new tables.
#include <algorithm>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/BacktestLog.h"
#include "backtest/CombinedReference.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"
#include "backtest/StockBacktestEngine.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

bool hasColumn(const TableSP& table, const char* name) { return table->getColumnIndex(name) >= 0; }

// Option layout positions of the combined columns: symbol, (underlyingAssetType), multiplier,
// optType, strikePrice, then marginRatio to exerciseSettlementDate as they stand.
constexpr int COMBINED_TO_OPTION[] = {0, -1, 4, 2, 3, 5, 6, 7, 8, 9, 10, 11, 12, 13};

bool hasEveryColumn(const TableSP& table, const std::vector<std::string>& names) {
    return std::all_of(names.begin(), names.end(), [&](const std::string& name) { return hasColumn(table, name.c_str()); });
}

// A table of the combined layout, read and checked on every row, whichever accounts trade its rows:
// a row is held to its asset's declared domain whether an account reads it or not.
struct CombinedReading {
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    AssetRows byAsset;

    const ConstantSP& column(const char* name) const {
        return columns[static_cast<size_t>(std::find(names.begin(), names.end(), name) - names.begin())];
    }
};

// `sorted` reads the named columns of the table through their declaration.
template <typename SortColumns>
CombinedReading readCombined(const TableSP& table, bool hasUnderlyingCode, const SortColumns& sorted) {
    const char* const reference = "multi-asset reference";
    CombinedReading reading;
    reading.names = multiOptionReferenceNames;
    if (hasUnderlyingCode) reading.names.push_back("underlyingCode");
    checkAdjustSecuInfo(table, reading.names);
    reading.columns = sorted(reading.names);
    reading.byAsset = rowsByAsset(reading.columns[0], reading.columns[1]);
    const ConstantSP& symbols = reading.columns[0];
    checkCombinedRows(symbols, reading.column("deliveryCommissionMode"), reading.column("optType"), reading.byAsset);
    // The contract terms of every futures and option row, whether an account of the run trades it or
    // not, refused as the table's other cells are, naming the row.
    for (const char* name : {"multiplier", "marginRatio", "tradeUnit", "commission"}) {
        const ReferenceColumn& declared = declaredReferenceColumn(reference, name);
        const ReferenceRange range = rangeOfColumn(declared);
        const ConstantSP& values = reading.column(name);
        for (const std::vector<INDEX>* rows : {&reading.byAsset.futures, &reading.byAsset.options}) {
            for (INDEX row : *rows) {
                const bool empty = values->isNull(row);
                if (!empty && inReferenceRange(values->getDouble(row), range)) continue;
                refuseReferenceCellAs(reference, declared, empty ? "null" : shownValue(values->getDouble(row)), row,
                                      symbols, describeReferenceRange(range));
            }
        }
    }
    // An option row's empty date would never expire, exercise or settle it; a future's is not read.
    for (const char* name : {"lastTradingDay", "exerciseDate", "exerciseSettlementDate"}) {
        checkDateColumn(reference, declaredReferenceColumn(reference, name), reading.column(name), symbols,
                        &reading.byAsset.options);
    }
    if (reading.names.back() == "adjMultiplier") {
        // Checked here, where the rows are those of the table given.
        checkAdjustedContractRows(reference, reading.column("exDate"), reading.column("adjStrikePrice"),
                                  reading.column("adjMultiplier"), symbols, &reading.byAsset.options);
    }
    return reading;
}

// An option held to its last trading day is exercised into its underlyingCode's future: with a futures
// account, a code it cannot trade would end the run on that day. Refused when the table is taken,
// naming the row. (Without a futures account the exercise's own refusal stands.)
// `held`: futures the engine already holds, for a table given after creation.
void checkUnderlyingCodes(const char* table, const ConstantSP& codes, const ConstantSP& symbols,
                          const std::vector<INDEX>& optionRows, const std::vector<INDEX>& futuresRows,
                          std::unordered_set<std::string> futures = {},
                          const char* should = "empty or a future of the table") {
    for (INDEX row : futuresRows) futures.insert(symbols->getString(row));
    const ReferenceColumn& declared = declaredReferenceColumn(table, "underlyingCode");
    for (INDEX row : optionRows) {
        const std::string code = codes->getString(row);
        if (code.empty() || futures.count(code) != 0) continue;
        refuseReferenceCellAs(table, declared, code, row, symbols, should);
    }
}

// Without a futures account no option can be exercised into its future: the codes are not read,
// and the options close at their last price as on the option engine.
constexpr const char* NO_FUTURES_ACCOUNT = "multiAsset engine without a futures account";

ConstantSP noUnderlyingCodes(INDEX rows) {
    VectorSP codes = Util::createVector(DT_STRING, rows);
    for (INDEX row = 0; row < rows; ++row) codes->setString(row, "");
    return codes;
}

// Each contract row's symbol -> its assetType code.
void noteContracts(const ConstantSP& symbols, const AssetRows& rows, std::unordered_map<std::string, int>& contracts) {
    for (INDEX row : rows.futures) contracts[symbols->getString(row)] = 1;
    for (size_t i = 0; i < rows.options.size(); ++i) contracts[symbols->getString(rows.options[i])] = rows.underlyingTypes[i] + 1;
}

// Each stock row's symbol (assetType 0).
void noteStocks(const ConstantSP& symbols, const ConstantSP& assetTypes, std::unordered_set<std::string>& stocks) {
    for (INDEX row = 0, rows = symbols->size(); row < rows; ++row) {
        if (!assetTypes->isNull(row) && assetTypes->getInt(row) == 0) stocks.insert(symbols->getString(row));
    }
}

// The rows of a futures or option engine's own layout: every row a contract of that account, an
// option's code its underlyingAssetType plus 1.
AssetRows layoutRows(const std::vector<ConstantSP>& columns, bool futures) {
    AssetRows rows;
    for (INDEX row = 0, count = columns[0]->size(); row < count; ++row) {
        if (futures) {
            rows.futures.push_back(row);
        } else {
            rows.options.push_back(row);
            rows.underlyingTypes.push_back(columns[1]->getInt(row));
        }
    }
    return rows;
}

// A symbol the engine holds (a contract of its reference or of a futures table given since, or a
// stock the stock account holds a position or an open order in) given another assetType by a replacing table: the
// accounts keep their rows apart, so the symbol would be held in two accounts at once. Refused before
// anything is replaced, naming the row. `sorted` reads the named columns of the table through the
// named declaration.
template <typename SortColumns>
void checkHeldAssetTypes(const TableSP& table, const std::unordered_map<std::string, int>& contracts,
                         const std::unordered_map<std::string, Strategy>& assets, StockBacktestEngine* stocks,
                         const SortColumns& sorted) {
    // An open order fills in the stock account later, whatever the reference says by then; one that
    // has ended (filled, cancelled, rejected) or that the day's end is closing only waits to leave it.
    std::unordered_set<std::string> ordered;
    if (stocks != nullptr) {
        for (const auto& entry : stocks->openOrders)
            if (!entry.second.hasEnded() && !stocks->closingAtDayEnd(entry.first)) ordered.insert(entry.second.symbol);
    }
    const auto held = [&](const std::string& symbol) {
        if (auto coded = contracts.find(symbol); coded != contracts.end()) return coded->second;
        auto found = assets.find(symbol);
        if (found != assets.end() && found->second == Strategy::futures) return 1;
        // Set, traded or ordered, not merely quoted: quotations make no position.
        if (stocks == nullptr) return -1;
        return stocks->findPosition(symbol) != nullptr || ordered.count(symbol) != 0 ? 0 : -1;
    };
    const auto asHeld = [](int code) { return std::to_string(code) + " as held: a symbol is of one asset type"; };
    if (hasColumn(table, "assetType")) {
        const char* const reference = "multi-asset reference";
        const std::vector<ConstantSP> coded = sorted(reference, {"symbol", "assetType"});
        rowsByAsset(coded[0], coded[1]);  // the codes and the table's own rows first
        for (INDEX row = 0, count = coded[0]->size(); row < count; ++row) {
            const int code = coded[1]->getInt(row);
            const int before = held(coded[0]->getString(row));
            if (before < 0 || before == code) continue;
            refuseReferenceCellAs(reference, declaredReferenceColumn(reference, "assetType"), std::to_string(code), row,
                                  coded[0], asHeld(before));
        }
        return;
    }
    const ConstantSP symbols = sorted("futures reference", {"symbol"})[0];
    for (INDEX row = 0, count = symbols->size(); row < count; ++row) {
        const int before = held(symbols->getString(row));
        if (before < 0 || before == 1) continue;
        fail("Invalid futures reference: row " + std::to_string(row) + " (" + symbols->getString(row) +
             ") is given to the futures account as assetType 1, should be " + asHeld(before) + ".");
    }
}

}  // namespace

std::vector<std::pair<Strategy, ConstantSP>> MultiBacktestEngine::parseStrategyRef(
    const ConstantSP& reference, const std::vector<Strategy>& assets) {
    std::vector<std::pair<Strategy, ConstantSP>> result{{Strategy::stock, new Void()}};
    // None given (the argument's own default) is no reference, as the argument left out is.
    if (reference.isNull() || reference->isNothing() || (reference->isScalar() && reference->isNull())) {
        result.emplace_back(Strategy::futures, new Void());
        result.emplace_back(Strategy::option, new Void());
        return result;
    }
    if (!reference->isTable() || asType<Table>(reference)->getTableType() != BASICTBL) {
        fail("SecurityReference should be a basic table.");
    }
    const TableSP table = asType<Table>(reference);
    const bool hasUnderlyingCode = hasColumn(table, "underlyingCode");
    // A table of the combined layout is read as one, whatever account reads it.
    const bool combinedLayout = hasColumn(table, "assetType");
    const auto sortedCombined = [&](const std::vector<std::string>& names) {
        return sortSecuRefTb(table, "multi-asset reference", names);
    };
    const bool single = assets.size() == 1 &&
                        (assets[0] == Strategy::futures ||
                         (assets[0] == Strategy::option && !hasColumn(table, "assetType") && !hasColumn(table, "optType")));
    if (single) {
        const bool futures = assets[0] == Strategy::futures;
        std::vector<std::string> names = futures ? futuresReferenceNames : optionReferenceNames;
        // An option account alone reads its adjustments as the option engine does, with or without
        // the underlying's code, which it does not read (said below): a code column of another type
        // is left out, not refused for its type.
        const bool codesKept = !futures && hasTextColumn(table, "underlyingCode");
        if (!futures) {
            if (codesKept) names.push_back("underlyingCode");
            checkAdjustSecuInfo(table, names);
        }
        const std::string readingTable = combinedLayout ? "multi-asset reference"
                                         : futures      ? "futures reference"
                                                        : "option reference";
        if (futures) {
            warnUnreadReferenceColumns(table, readingTable, "multiAsset engine");
        } else {
            warnUnreadReferenceColumns(table, readingTable, "multiAsset engine", {"underlyingCode"}, NO_FUTURES_ACCOUNT);
        }
        std::vector<ConstantSP> columns = sortSecuRefTb(table, futures ? "futures reference" : "option reference", names);
        if (codesKept) {
            const size_t code = static_cast<size_t>(std::find(names.begin(), names.end(), "underlyingCode") - names.begin());
            columns[code] = noUnderlyingCodes(columns[code]->size());
        }
        ConstantSP built = Util::createTable(names, columns);
        if (!combinedLayout) noteContracts(columns[0], layoutRows(columns, futures), referencedContracts);
        // A combined-layout table given to a futures account alone: its stock and option rows are no
        // futures contracts, and its assetType is held to its codes as in the combined reading; a
        // table of every combined column holds its option rows to their domains too.
        if (futures && hasEveryColumn(table, multiOptionReferenceNames)) readCombined(table, hasUnderlyingCode, sortedCombined);
        if (futures && hasColumn(table, "assetType")) {
            const std::vector<ConstantSP> coded = sortSecuRefTb(table, "multi-asset reference", {"symbol", "assetType"});
            const std::vector<INDEX> futuresRows = futuresRowsChecked(coded, columns[7]);
            noteContracts(coded[0], rowsByAsset(coded[0], coded[1]), referencedContracts);
            noteStocks(coded[0], coded[1], referencedStocks);
            built = futuresRows.empty() ? ConstantSP(new Void())
                                        : ConstantSP(Util::createTable(names, selectRows(columns, futuresRows)));
        }
        result.emplace_back(Strategy::futures, futures ? built : ConstantSP(new Void()));
        result.emplace_back(Strategy::option, futures ? ConstantSP(new Void()) : built);
        return result;
    }

    // An account given 0 cash is not built: no future can be delivered to it.
    const auto built = accounts.find(Strategy::futures);
    const bool withFutures = built != accounts.end() && built->second->initialCash > 0;
    if (withFutures) {
        warnUnreadReferenceColumns(table, "multi-asset reference", "multiAsset engine");
    } else {
        warnUnreadReferenceColumns(table, "multi-asset reference", "multiAsset engine", {"underlyingCode"},
                                   NO_FUTURES_ACCOUNT);
    }
    const CombinedReading reading = readCombined(table, hasUnderlyingCode, sortedCombined);
    const std::vector<std::string>& names = reading.names;
    const std::vector<ConstantSP>& combined = reading.columns;
    const AssetRows& byAsset = reading.byAsset;
    const std::vector<INDEX>& futuresRows = byAsset.futures;
    const std::vector<INDEX>& optionRows = byAsset.options;
    const std::vector<int>& underlyingTypes = byAsset.underlyingTypes;
    noteContracts(combined[0], byAsset, referencedContracts);
    noteStocks(combined[0], combined[1], referencedStocks);
    const auto hasAccount = [&](Strategy account) { return std::find(assets.begin(), assets.end(), account) != assets.end(); };
    if (hasUnderlyingCode && hasAccount(Strategy::option) && withFutures) {
        checkUnderlyingCodes("multi-asset reference", reading.column("underlyingCode"), combined[0], optionRows,
                             futuresRows);
    }
    if (futuresRows.empty()) {
        result.emplace_back(Strategy::futures, new Void());
    } else {
        result.emplace_back(Strategy::futures, extractFuturesRef(Util::createTable(names, selectRows(combined, futuresRows))));
    }
    if (optionRows.empty()) {
        result.emplace_back(Strategy::option, new Void());
        return result;
    }
    const std::vector<ConstantSP> o = selectRows(combined, optionRows);
    // The rewritten codes live in the option table's own column.
    VectorSP underlying = Util::createVector(DT_INT, static_cast<INDEX>(underlyingTypes.size()));
    underlying->setInt(0, static_cast<int>(underlyingTypes.size()), underlyingTypes.data());
    std::vector<std::string> optionNames = optionReferenceNames;
    std::vector<ConstantSP> optionColumns;
    for (int position : COMBINED_TO_OPTION) optionColumns.push_back(position < 0 ? ConstantSP(underlying) : o[position]);
    size_t next = 14;
    if (hasUnderlyingCode) {
        optionNames.emplace_back("underlyingCode");
        optionColumns.push_back(withFutures ? o[next] : noUnderlyingCodes(o[next]->size()));
        ++next;
    }
    if (o.size() >= next + 3) {
        // Terms on a row without an exDate are not read, and were said so of this table: the option
        // account, which reads the rows again, gets them empty.
        const ConstantSP& exDates = o[next];
        for (INDEX row = 0, count = exDates->size(); row < count; ++row) {
            if (!exDates->isNull(row)) continue;
            o[next + 1]->setNull(row);
            o[next + 2]->setNull(row);
        }
        for (const char* name : {"exDate", "adjStrikePrice", "adjMultiplier"}) {
            optionNames.emplace_back(name);
            optionColumns.push_back(o[next++]);
        }
    }
    result.emplace_back(Strategy::option, Util::createTable(optionNames, optionColumns));
    return result;
}

void MultiBacktestEngine::warnRepeatedReferenceRows(const ConstantSP& reference) const {
    if (reference.isNull() || !reference->isTable()) return;
    const TableSP table = asType<Table>(reference);
    const bool futures = futuresAccount != nullptr, options = optionAccount != nullptr;
    if (!futures && !options) return;
    const char* const engine = "multiAsset engine";
    if (!hasColumn(table, "assetType")) {
        // One account's own layout: every row is one of its contracts.
        const char* const name = futures ? "futures reference" : "option reference";
        warnRowsOfRepeatedSymbols(sortSecuRefTb(table, name, {"symbol"})[0], name, engine, false);
        return;
    }
    const char* const name = "multi-asset reference";
    const std::vector<ConstantSP> coded = sortSecuRefTb(table, name, {"symbol", "assetType"});
    const AssetRows byAsset = rowsByAsset(coded[0], coded[1]);
    std::vector<INDEX> read;
    if (futures) read = byAsset.futures;
    if (options) read.insert(read.end(), byAsset.options.begin(), byAsset.options.end());
    std::sort(read.begin(), read.end());
    warnRowsOfRepeatedSymbols(coded[0], name, engine, false, nullptr, &read);
}

void MultiBacktestEngine::setSecurityReferenceData(const TableSP& table, const std::string& account) {
    if (account != "futures") fail("Only futures account support setSecurityReferenceData.");
    if (futuresAccount == nullptr) fail("The engine of futures account doesn't exist.");
    checkHeldAssetTypes(table, referencedContracts, symbolAssets, stockAccount,
                        [&](const char* declared, const std::vector<std::string>& names) {
                            return sortSecuRefTb(table, declared, names);
                        });
    if (hasColumn(table, "assetType")) checkCombinedAfterCreation(table);
    futuresAccount->setSecurityReferenceData(table);
    futuresAccount->setSymbolAssetMap(symbolAssets);
    // The option account keeps its terms (said when the table has option rows): the futures rows alone are read.
    if (hasColumn(table, "assetType")) {
        const std::vector<ConstantSP> coded = sortSecuRefTb(table, "multi-asset reference", {"symbol", "assetType"});
        const std::vector<INDEX> read = rowsByAsset(coded[0], coded[1]).futures;
        warnRowsOfRepeatedSymbols(coded[0], "multi-asset reference", "multiAsset engine", false, nullptr, &read);
    } else {
        warnRowsOfRepeatedSymbols(sortSecuRefTb(table, "futures reference", {"symbol"})[0], "futures reference",
                                  "multiAsset engine", false);
    }
    contractAccountsStale_ = true;
    securityReferencePending = true;
}

// A combined table given while the engine runs is held to what its creation holds it to: the same
// columns, every row's domains, the same messages. Its option rows are read for that alone: the option
// account keeps the terms it was built with, and is said so.
void MultiBacktestEngine::checkCombinedAfterCreation(const TableSP& table) {
    // As at creation, a futures account alone takes a combined table without the option columns.
    if (optionAccount == nullptr && !hasEveryColumn(table, multiOptionReferenceNames)) return;
    const bool hasUnderlyingCode = hasColumn(table, "underlyingCode");
    const CombinedReading reading =
        readCombined(table, hasUnderlyingCode, [&](const std::vector<std::string>& names) {
            return sortSecuRefTb(table, "multi-asset reference", names);
        });
    if (optionAccount == nullptr || reading.byAsset.options.empty()) return;
    if (hasUnderlyingCode) {
        // The futures given at creation or since stand beside the table's own.
        std::unordered_set<std::string> held;
        for (const auto& [symbol, code] : referencedContracts) {
            if (code == 1) held.insert(symbol);
        }
        for (const auto& [symbol, asset] : symbolAssets) {
            if (asset == Strategy::futures) held.insert(symbol);
        }
        checkUnderlyingCodes("multi-asset reference", reading.column("underlyingCode"), reading.columns[0],
                             reading.byAsset.options, reading.byAsset.futures, std::move(held),
                             "empty or a future of the table or of the engine");
    }
    // What the option account refuses of its rows at creation.
    const ConstantSP& strikes = reading.column("strikePrice");
    for (INDEX row : reading.byAsset.options) {
        checkReferenceCell(reading.columns[0]->getString(row), "strikePrice", strikes, static_cast<int>(row),
                           ReferenceRange::positive);
    }
    const std::string notice =
        "option rows of the multi-asset reference given to setSecurityReferenceData are not read: an option's "
        "terms stay those given at creation.";
    backtestLog<severity_type::info>(PREFIX, notice);
    hcxplugin::reportConfigKeyWarning("", notice);
}

}  // namespace BacktestPlugin
}  // namespace hcx
