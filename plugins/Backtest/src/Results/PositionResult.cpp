/*
 * Builds a backtest engine's position results, either one row as a dictionary or one-row table, or
 * many rows as a table. The constructor takes the columns from the strategy group's layout and
 * prepares reusable containers. For one symbol, getSingleRes overwrites the prepared cells; for
 * many, createMultiRes makes empty columns, appendToMultiRes adds at most one row per call, and
 * getMultiRes puts the columns into the shared table. Both paths take their cell order from
 * forEachValue, so that function and the layouts have to change together, and both compare column
 * counts before writing a cell.
 */
#include "backtest/PositionResult.h"

#include "backtest/ResultLayouts.h"
#include "Results/ResultWriters.h"
#include "backtest/BacktestConstants.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

// Values are DT_ANY so that one dictionary can mix LONG, DOUBLE and STRING cells.
DictionarySP newResultDictionary() {
    return DictionarySP(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true, 0, 0));
}

// Overwrites one cell in place. A scalar target is a dictionary value; otherwise the target is a
// column and index 0 is written, so it must already have a row.
template <class T>
void setConstantObj(const ConstantSP& target, const T& value, bool isScalar) {
    if constexpr (std::is_same_v<T, std::string>) {
        isScalar ? target->setString(value) : target->setString(0, value);
    } else if constexpr (std::is_same_v<T, double>) {
        isScalar ? target->setDouble(value) : target->setDouble(0, value);
    } else if constexpr (std::is_same_v<T, int>) {
        isScalar ? target->setInt(value) : target->setInt(0, value);
    } else {
        // Another type, such as float, stops the build here instead of being converted to long
        // long.
        static_assert(std::is_same_v<T, long long>, "a result cell is INT, LONG, DOUBLE or STRING");
        isScalar ? target->setLong(value) : target->setLong(0, value);
    }
}
// The template body is visible only in this source file, so a type used from another one needs its
// instantiation here.
template void setConstantObj<int>(const ConstantSP&, const int&, bool);
template void setConstantObj<long long>(const ConstantSP&, const long long&, bool);
template void setConstantObj<double>(const ConstantSP&, const double&, bool);
template void setConstantObj<std::string>(const ConstantSP&, const std::string&, bool);

// Stores a fresh constant that getSingleRes later overwrites. A type outside the four cases
// throws, so adding an INT column to a position layout would make the PositionResult constructor
// fail.
void setPositionDictHelper(const DictionarySP& dict, const std::string& name, DATA_TYPE type) {
    switch (type) {
        case DT_LONG:
        case DT_DATE:
        case DT_DOUBLE:
        case DT_STRING: dict->set(name, Util::createConstant(type)); return;
        default: throw RuntimeException("[PLUGIN::BACKTEST] Init position table failed.");
    }
}

// General row: the bond-only fields are zeroed, while longPosition and longPositionAvgPrice serve
// both kinds of row.
PosResData::PosResData(bool asDict, const std::string& symbol, long long lastDayLongPosition,
                       long long lastDayShortPosition, long long longPosition, double longPositionAvgPrice,
                       long long shortPosition, double shortPositionAvgPrice, long long todayBuyVolume,
                       double todayBuyValue, long long todaySellVolume, double todaySellValue)
    : asDict(asDict), symbol(symbol), lastDayLongPosition(lastDayLongPosition),
      lastDayShortPosition(lastDayShortPosition), bondLastDayLongPosition(0), longPosition(longPosition),
      longPositionAvgPrice(longPositionAvgPrice), shortPosition(shortPosition),
      shortPositionAvgPrice(shortPositionAvgPrice), todayBuyVolume(todayBuyVolume), todayBuyValue(todayBuyValue),
      todaySellVolume(todaySellVolume), todaySellValue(todaySellValue), bondTodayBuyVolume(0), bondTodayBuyValue(0),
      totalValue(0), accruedInterest(0), fullBondPrice(0), lastPrice(0), yield(0), interestIncome(0),
      floatingProfit(0), realizedProfit(0), duration(0), convexity(0), DV01(0) {}

// Bond row: last-day position and today's buys go to the bond-prefixed fields and the general ones
// stay 0, so such a row must be written with isBond true or those values are lost.
PosResData::PosResData(bool asDict, const std::string& symbol, long long bondLastDayLongPosition,
                       long long longPosition, double longPositionAvgPrice, long long bondTodayBuyVolume,
                       double bondTodayBuyValue, double totalValue, double accruedInterest, double fullBondPrice,
                       double lastPrice, double yield, double interestIncome, double floatingProfit,
                       double realizedProfit, double duration, double convexity, double DV01)
    : asDict(asDict), symbol(symbol), lastDayLongPosition(0), lastDayShortPosition(0),
      bondLastDayLongPosition(bondLastDayLongPosition), longPosition(longPosition),
      longPositionAvgPrice(longPositionAvgPrice), shortPosition(0), shortPositionAvgPrice(0), todayBuyVolume(0),
      todayBuyValue(0), todaySellVolume(0), todaySellValue(0), bondTodayBuyVolume(bondTodayBuyVolume),
      bondTodayBuyValue(bondTodayBuyValue), totalValue(totalValue), accruedInterest(accruedInterest),
      fullBondPrice(fullBondPrice), lastPrice(lastPrice), yield(yield), interestIncome(interestIncome),
      floatingProfit(floatingProfit), realizedProfit(realizedProfit), duration(duration), convexity(convexity),
      DV01(DV01) {}

namespace {

// The row's cells after the symbol, in the column order of its layout.
template <class Write>
void forEachValue(const PosResData& row, bool isBond, Write write) {
    if (isBond) {
        write(row.bondLastDayLongPosition);
        write(row.longPosition);
        write(row.longPositionAvgPrice);
        write(row.bondTodayBuyVolume);
        // A braced list needs one element type, which works because these twelve columns are all
        // DOUBLE. Their order follows bondPositionNames from todayBuyValue to DV01.
        for (double value : {row.bondTodayBuyValue, row.totalValue, row.accruedInterest, row.fullBondPrice,
                             row.lastPrice, row.yield, row.interestIncome, row.floatingProfit, row.realizedProfit,
                             row.duration, row.convexity, row.DV01}) {
            write(value);
        }
        return;
    }
    write(row.lastDayLongPosition);
    write(row.lastDayShortPosition);
    write(row.longPosition);
    write(row.longPositionAvgPrice);
    write(row.shortPosition);
    write(row.shortPositionAvgPrice);
    write(row.todayBuyVolume);
    write(row.todayBuyValue);
    write(row.todaySellVolume);
    write(row.todaySellValue);
}

// The symbol is left out of the count: 17 - 1 = 16 for bonds and 11 - 1 = 10 otherwise, the number
// of writes forEachValue makes.
size_t valueCount(bool isBond) { return (isBond ? bondPositionNames.size() : generalPositionNames.size()) - 1; }

[[noreturn]] void layoutMismatch(size_t have, size_t want) {
    throw RuntimeException("[PLUGIN::BACKTEST] Internal error: a position row of " + std::to_string(want) +
                           " columns written to " + std::to_string(have) + " columns.");
}

}  // namespace

// For a sub-engine of a multi-asset backtest, the position layout gets an assetType column at its
// end, filled with the account name.
PositionResult::PositionResult(const BacktestConfig& config) : withAssetType(config.isMultiAssetSubEngine) {
    const ResultLayouts layouts = makeResultLayouts(config.strategyGroup);
    std::vector<std::string> names = layouts.position.names;
    std::vector<DATA_TYPE> types = layouts.position.types;
    if (withAssetType) {
        accountName = layouts.requiredAccountName();
        names.emplace_back("assetType");
        types.push_back(DT_STRING);
    }
    // The daily layout is taken as it stands, without the assetType column added above.
    dailyTable = Util::createTable(layouts.dailyPosition.names, layouts.dailyPosition.types, 0, 0);
    // Groups without position queries stop here with empty cell lists, so a getSingleRes call on
    // them ends in layoutMismatch.
    if (!layouts.positionQueries) return;
    emptyTable = Util::createTable(names, types, 0, 1);
    emptyDict = newResultDictionary();
    singleDict = newResultDictionary();
    for (size_t i = 0; i < names.size(); ++i) setPositionDictHelper(singleDict, names[i], types[i]);
    // The single row has to exist up front because getSingleRes sets index 0 and doesn't append.
    singleTable = Util::createTable(names, types, 1, 1);
    // Keeps column and dictionary handles in layout order, so getSingleRes can write by position
    // without looking up names.
    for (size_t i = 0; i < names.size(); ++i) {
        singleColumns.push_back(singleTable->getColumn(static_cast<INDEX>(i)));
        dictMembers.push_back(singleDict->getMember(names[i]));
    }
    multiTable = Util::createTable(names, types, 0, 24);
}

// Returns the builder's own dictionary or table, not a copy: the next call in the same form
// overwrites what an earlier caller still holds.
ConstantSP PositionResult::getSingleRes(const PosResData& row, bool isBond) {
    std::vector<ConstantSP>& cells = row.asDict ? dictMembers : singleColumns;
    // A general row with the account column needs 1 + 10 + 1 = 12 cells, a plain bond row 1 + 16 =
    // 17.
    const size_t want = 1 + valueCount(isBond) + (withAssetType ? 1 : 0);
    if (cells.size() != want) layoutMismatch(cells.size(), want);
    size_t i = 0;
    setConstantObj(cells[i++], row.symbol, row.asDict);
    // The lambda advances i by reference, so afterwards i points at the account cell, if there is
    // one.
    forEachValue(row, isBond, [&](auto value) { setConstantObj(cells[i++], value, row.asDict); });
    if (withAssetType) setConstantObj(cells[i], accountName, row.asDict);
    return row.asDict ? ConstantSP(singleDict) : ConstantSP(singleTable);
}

std::vector<ConstantSP> PositionResult::createMultiRes(int capacity, bool isBond) const {
    const std::vector<DATA_TYPE>& types = isBond ? bondPositionTypes : generalPositionTypes;
    std::vector<ConstantSP> columns;
    for (DATA_TYPE type : types) columns.emplace_back(Util::createVector(type, 0, capacity));
    if (withAssetType) columns.emplace_back(Util::createVector(DT_STRING, 0, capacity));
    return columns;
}

// A negative tradeDate asks for a plain position row; zero or more asks for a daily row that
// carries the date.
void PositionResult::appendToMultiRes(std::vector<ConstantSP>& columns, const PosResData& row, bool isBond,
                                      int tradeDate, bool keepFlat) const {
    // A position closed today is not flat: with longPosition 0 but lastDayLongPosition 100 the row
    // is still written.
    const bool flat = isBond ? row.longPosition == 0 && row.bondLastDayLongPosition == 0
                             : row.longPosition == 0 && row.shortPosition == 0 && row.lastDayLongPosition == 0 &&
                                   row.lastDayShortPosition == 0;
    if (flat && !keepFlat) return;
    const bool daily = tradeDate >= 0;
    // createMultiRes gives the position layout; the first daily row turns it into the daily one
    // (a DATE column after the symbol, no account column), so no row spills past the last column.
    const bool hasDateColumn = columns.size() > 1 && columns[1]->getType() == DT_DATE;
    // Conversion is possible only while the columns hold no rows, since an inserted empty DATE
    // column would otherwise be shorter than the rest.
    if (daily && !hasDateColumn && !columns.empty() && columns[0]->size() == 0) {
        const INDEX capacity = asVector(columns[0])->capacity();
        columns.insert(columns.begin() + 1, ConstantSP(Util::createVector(DT_DATE, 0, capacity)));
        if (withAssetType) columns.pop_back();
    }
    const size_t want = 1 + valueCount(isBond) + (daily ? 1 : (withAssetType ? 1 : 0));
    // The type test is needed because the count alone can't tell the layouts apart: general
    // columns with an account and daily ones without it both number 12.
    if (columns.size() != want || (daily && columns[1]->getType() != DT_DATE)) layoutMismatch(columns.size(), want);

    size_t i = 0;
    appendCell(columns[i++], row.symbol);
    if (daily) appendCell(columns[i++], tradeDate);
    forEachValue(row, isBond, [&](auto value) { appendCell(columns[i++], value); });
    if (!daily && withAssetType) appendCell(columns[i], accountName);
}

// Clears and refills the one multiTable, so a table returned earlier changes with the next call.
TableSP PositionResult::getMultiRes(const std::vector<ConstantSP>& columns) { return refillTable(multiTable, columns); }

}  // namespace BacktestPlugin
}  // namespace hcx
