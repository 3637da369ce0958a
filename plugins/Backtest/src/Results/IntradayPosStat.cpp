/*
 * Lays out a symbol's intraday trading statistics, either as a dictionary for one row or as table
 * columns for many. The constructor fixes the column order once, and both writers follow it by
 * counting up an index: symbol, the account name for a multi-asset sub-engine, then the thirteen
 * cells from forEachValue. For many rows, createMultiRes makes the columns, appendToMultiRes adds
 * to them row by row, and getMultiRes passes them on with the member table.
 */
#include "backtest/ResultLayouts.h"
#include "Results/ResultWriters.h"
#include "backtest/BacktestConstants.h"
#include "backtest/PositionResult.h"
#include "backtest/SymbolUtil.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

// The volume and value pairs come in the order buy open, sell open, sell close, buy close. As all
// pairs have the same types, two of them swapped by a caller would still compile.
IntradayPosStatData::IntradayPosStatData(std::string symbol, int tradeDate, long long todayBuyOpenTradeVolume,
                                         double todayBuyOpenTradeValue, long long todaySellOpenTradeVolume,
                                         double todaySellOpenTradeValue, long long todaySellCloseTradeVolume,
                                         double todaySellCloseTradeValue, long long todayBuyCloseTradeVolume,
                                         double todayBuyCloseTradeValue)
    : symbol(std::move(symbol)), tradeDate(tradeDate), todayBuyOpenTradeVolume(todayBuyOpenTradeVolume),
      todayBuyOpenTradeValue(todayBuyOpenTradeValue), todaySellOpenTradeVolume(todaySellOpenTradeVolume),
      todaySellOpenTradeValue(todaySellOpenTradeValue), todaySellCloseTradeVolume(todaySellCloseTradeVolume),
      todaySellCloseTradeValue(todaySellCloseTradeValue), todayBuyCloseTradeVolume(todayBuyCloseTradeVolume),
      todayBuyCloseTradeValue(todayBuyCloseTradeValue) {}

namespace {

// With no volume the average is 0 rather than the infinity or NaN of a division by zero; a value
// of 3000 over a volume of 200 gives 15.
double averagePrice(double value, long long volume) { return volume == 0 ? 0.0 : value / static_cast<double>(volume); }

// The row's cells after the symbol and the account, in column order: the date, then volume, value
// and average price of each of the four kinds of trade.
template <class Write>
void forEachValue(const IntradayPosStatData& row, Write write) {
    // write receives an int, then long long and double values, so it must be a generic callable,
    // like the auto lambdas of both callers. The order here has to match the statistics columns
    // after the symbol.
    write(row.tradeDate);
    const std::pair<long long, double> pairs[] = {{row.todayBuyOpenTradeVolume, row.todayBuyOpenTradeValue},
                                                  {row.todaySellOpenTradeVolume, row.todaySellOpenTradeValue},
                                                  {row.todaySellCloseTradeVolume, row.todaySellCloseTradeValue},
                                                  {row.todayBuyCloseTradeVolume, row.todayBuyCloseTradeValue}};
    for (const auto& [volume, value] : pairs) {
        write(volume);
        write(value);
        write(averagePrice(value, volume));
    }
}

}  // namespace

IntradayPosStat::IntradayPosStat(const BacktestConfig& config) : withAssetType(config.isMultiAssetSubEngine) {
    for (size_t i = 0; i < intradayTradingStatisticsNames.size(); ++i) {
        colNames.push_back(intradayTradingStatisticsNames[i]);
        colTypes.push_back(intradayTradingStatisticsTypes[i]);
        // Puts assetType directly after the first column, which is why both writers emit
        // accountName second. Without the flag, neither the column nor the cell exists.
        if (i == 0 && withAssetType) {
            accountName = makeResultLayouts(config.strategyGroup).requiredAccountName();
            colNames.emplace_back("assetType");
            colTypes.push_back(DT_STRING);
        }
    }
    dailyTable = Util::createTable(colNames, colTypes, 0, 0);
    emptyDict = newResultDictionary();
    singleDict = newResultDictionary();
    // dictMembers follows the order of colNames, so getSingleRes can write by index without
    // looking up names.
    for (size_t i = 0; i < colNames.size(); ++i) {
        setPositionDictHelper(singleDict, colNames[i], colTypes[i]);
        dictMembers.push_back(singleDict->getMember(colNames[i]));
    }
    multiTable = Util::createTable(colNames, colTypes, 0, 24);
}

// Overwrites the one member dictionary and returns it, so a later call changes what an earlier
// caller still holds. A row that has to last must be copied.
DictionarySP IntradayPosStat::getSingleRes(const IntradayPosStatData& row) {
    size_t i = 0;
    setConstantObj(dictMembers[i++], row.symbol, true);
    if (withAssetType) setConstantObj(dictMembers[i++], accountName, true);
    forEachValue(row, [&](auto value) { setConstantObj(dictMembers[i++], value, true); });
    return singleDict;
}

// The columns start empty with room for capacity rows and belong to the caller; this object keeps
// no reference to them.
std::vector<ConstantSP> IntradayPosStat::createMultiRes(int capacity) const {
    std::vector<ConstantSP> columns;
    for (DATA_TYPE type : colTypes) columns.emplace_back(Util::createVector(type, 0, capacity));
    return columns;
}

void IntradayPosStat::appendToMultiRes(std::vector<ConstantSP>& columns, const IntradayPosStatData& row) const {
    // A symbol with no trade of any of the four kinds adds no row, so the result can have fewer
    // rows than the calls made.
    if (row.todayBuyOpenTradeVolume == 0 && row.todaySellOpenTradeVolume == 0 && row.todaySellCloseTradeVolume == 0 &&
        row.todayBuyCloseTradeVolume == 0) {
        return;
    }
    // Tested before the first cell is written, so columns made for a layout without assetType, one
    // too few here, are refused whole instead of being left with uneven lengths.
    if (columns.size() != colTypes.size()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Internal error: a statistics row of " +
                               std::to_string(colTypes.size()) + " columns written to " +
                               std::to_string(columns.size()) + " columns.");
    }
    size_t i = 0;
    appendCell(columns[i++], row.symbol);
    if (withAssetType) appendCell(columns[i++], accountName);
    forEachValue(row, [&](auto value) { appendCell(columns[i++], value); });
}

TableSP IntradayPosStat::getMultiRes(const std::vector<ConstantSP>& columns) { return refillTable(multiTable, columns); }

}  // namespace BacktestPlugin
}  // namespace hcx
