/*
 * Keeps the current portfolio row of a strategy and a table of its days. The constructor derives
 * the columns from the strategy's layout; after that setInt and setDouble write single cells by
 * column index, with target choosing between the daily cells, the real-time cells and the
 * dictionary. The daily row shares its base cells with the real-time columns, so a write to one is
 * seen in the other, while the dictionary has cells of its own. The previous day's equity is read
 * back from the daily table.
 */
#include "backtest/PortfoliosData.h"

#include <algorithm>
#include <cstdint>

#include "backtest/ResultLayouts.h"
#include "Results/ResultWriters.h"
#include "backtest/BacktestConstants.h"
#include "backtest/BacktestStatus.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

// Bit 28 of a value's flag word: the engine asks for the object to be replaced before a write.
// Our flag word has 16 bits, so the replacement never happens; the test stays for engines that set it.
bool markedForReplacement(const Constant& value) {
    return (static_cast<std::uint32_t>(value.getFlags()) & (std::uint32_t{1} << 28)) != 0;
}

// An absent name gives 0, the same as the first column, so the result alone does not tell whether
// the name was found.
int indexOf(const std::vector<std::string>& names, const char* name) {
    auto it = std::find(names.begin(), names.end(), name);
    return it == names.end() ? 0 : static_cast<int>(it - names.begin());
}

}  // namespace

PortfoliosData::PortfoliosData(Strategy strategy, const BacktestConfig& config) : asDict(config.fromCreateBacktester) {
    const ResultLayouts layouts = makeResultLayouts(strategy);
    // Without a layout nothing below is created, neither cells nor tables, and target then throws
    // for every index.
    if (layouts.portfolio.names.empty()) return;
    colNames = layouts.portfolio.names;
    colTypes = layouts.portfolio.types;
    if (layouts.bottomNetValue) {
        bottomNetValueIndex = static_cast<int>(colNames.size());
        if (config.hasInitialPosition) {
            colNames.emplace_back("bottomNetValue");
            colTypes.push_back(DT_DOUBLE);
        }
    }
    totalEquityIndex = indexOf(colNames, "totalEquity");

    if (asDict) {
        realTimeDict = newResultDictionary();
        for (size_t i = 0; i < colNames.size(); ++i) {
            realTimeDict->set(colNames[i], getDefaultValue(colTypes[i]));
            // Fetched after the set, so dictMembers points at the dictionary's own values and a
            // setter changes the dictionary without a lookup.
            dictMembers.push_back(realTimeDict->getMember(colNames[i]));
        }
    }
    // Each real-time column is a vector of exactly one row, which is why the setters write at row
    // 0.
    for (DATA_TYPE type : colTypes) realTimeColumns.emplace_back(Util::createVector(type, 1, 1));
    if (layouts.perAccountDailyTables) {
        for (Strategy account : {Strategy::stock, Strategy::futures, Strategy::option, Strategy::bond}) {
            accountDailyTables[account] = Util::createTable(colNames, colTypes, 0, 0);
        }
    }

    // Copies the pointers, not the vectors: this is what makes both rows share their base cells.
    // The benchmark columns added below exist in the daily row alone. With 20 base columns they
    // sit at 20 and 21, and a real-time write to those indexes throws.
    dailyColumns = realTimeColumns;
    std::vector<std::string> dailyNames = colNames;
    std::vector<DATA_TYPE> dailyTypes = colTypes;
    const bool withBenchmark = !config.isMultiAssetSubEngine && !config.benchmark.empty();
    if (withBenchmark) {
        for (const char* name : {"benchmarkClosePrice", "benchmarkNetValue"}) {
            dailyColumns.emplace_back(Util::createVector(DT_DOUBLE, 1, 1));
            dailyNames.emplace_back(name);
            dailyTypes.push_back(DT_DOUBLE);
        }
    }
    dailyTable = Util::createTable(dailyNames, dailyTypes, 0, 0);
}

// asDictionary counts only together with realTime; a daily write ignores it. If the object was
// built without a dictionary, dictMembers is empty and the range check turns a dictionary write
// into an error.
const ConstantSP& PortfoliosData::target(int index, bool realTime, bool asDictionary) {
    std::vector<ConstantSP>& cells = !realTime ? dailyColumns : asDictionary ? dictMembers : realTimeColumns;
    if (index < 0 || static_cast<size_t>(index) >= cells.size()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Internal error: the portfolio row has no column " +
                               std::to_string(index) + ".");
    }
    // The new value has to go into both dictMembers and the dictionary, otherwise later writes
    // would reach a cell the dictionary no longer holds.
    if (realTime && asDictionary && markedForReplacement(*cells[static_cast<size_t>(index)])) {
        cells[static_cast<size_t>(index)] = getDefaultValue(colTypes[static_cast<size_t>(index)]);
        realTimeDict->set(colNames[static_cast<size_t>(index)], cells[static_cast<size_t>(index)]);
    }
    return cells[static_cast<size_t>(index)];
}

void PortfoliosData::setInt(int index, int value, bool realTime, bool asDictionary) {
    const ConstantSP& cell = target(index, realTime, asDictionary);
    // Dictionary cells are scalars and are set directly; the others are one-row vectors and need
    // the row index.
    realTime && asDictionary ? cell->setInt(value) : cell->setInt(0, value);
}

void PortfoliosData::setDouble(int index, double value, bool realTime, bool asDictionary) {
    const ConstantSP& cell = target(index, realTime, asDictionary);
    realTime && asDictionary ? cell->setDouble(value) : cell->setDouble(0, value);
}

// A copy of the row: the engine keeps writing into its cells (the next query, the day's settlement,
// which shares them), and a result the caller holds must stay what it was at the call.
ConstantSP PortfoliosData::getRealTimeResult() const {
    if (asDict) {
        DictionarySP copy = newResultDictionary();
        for (size_t i = 0; i < colNames.size(); ++i) copy->set(colNames[i], dictMembers[i]->getValue());
        return ConstantSP(copy);
    }
    std::vector<ConstantSP> columns;
    columns.reserve(realTimeColumns.size());
    for (const ConstantSP& column : realTimeColumns) columns.push_back(column->getValue());
    return Util::createTable(colNames, columns);
}

// Returns -1 when there is no table, which previousDayEquity treats as no earlier day. The dates
// are read as ints from column 0, so the trade date must stay the first column.
INDEX PortfoliosData::previousDayRow(const TableSP& daily, int tradeDate) {
    if (daily.isNull()) return -1;
    const ConstantSP dates = daily->getColumn(0);
    return previousDay(daily->rows(), tradeDate, [&](INDEX row) { return dates->getInt(row); });
}

// An empty result means no earlier day, which a caller can tell from an equity of 0.
// totalEquityIndex, found in the base columns, also holds for the daily table because the
// benchmark columns are appended after them.
std::optional<double> PortfoliosData::previousDayEquity(int tradeDate) const {
    const INDEX row = previousDayRow(dailyTable, tradeDate);
    if (row < 0) return std::nullopt;
    return dailyTable->getColumn(totalEquityIndex)->getDouble(row);
}

}  // namespace BacktestPlugin
}  // namespace hcx
