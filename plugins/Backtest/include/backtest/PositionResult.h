// The position and trading-statistics results of an engine: the engine fills a row record and the
// builder writes it into table and dictionary objects made once, at engine construction. A single
// result is the builder's own object, overwritten by the next query of the same kind.
#pragma once

#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "hcx/Constant.h"
#include "hcx/Dictionary.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

// One position row. `symbol` refers to the caller's text: the row must not outlive it.
struct PosResData {
    // General row (stock, futures, option).
    PosResData(bool asDict, const std::string& symbol, long long lastDayLongPosition, long long lastDayShortPosition,
               long long longPosition, double longPositionAvgPrice, long long shortPosition,
               double shortPositionAvgPrice, long long todayBuyVolume, double todayBuyValue, long long todaySellVolume,
               double todaySellValue);
    // Bond row.
    PosResData(bool asDict, const std::string& symbol, long long bondLastDayLongPosition, long long longPosition,
               double longPositionAvgPrice, long long bondTodayBuyVolume, double bondTodayBuyValue, double totalValue,
               double accruedInterest, double fullBondPrice, double lastPrice, double yield, double interestIncome,
               double floatingProfit, double realizedProfit, double duration, double convexity, double DV01);

    bool asDict;
    const std::string& symbol;
    long long lastDayLongPosition;
    long long lastDayShortPosition;
    long long bondLastDayLongPosition;
    long long longPosition;
    double longPositionAvgPrice;
    long long shortPosition;
    double shortPositionAvgPrice;
    long long todayBuyVolume;
    double todayBuyValue;
    long long todaySellVolume;
    double todaySellValue;
    long long bondTodayBuyVolume;
    double bondTodayBuyValue;
    double totalValue;
    double accruedInterest;
    double fullBondPrice;
    double lastPrice;
    double yield;
    double interestIncome;
    double floatingProfit;
    double realizedProfit;
    double duration;
    double convexity;
    double DV01;
};

// One row of today's open and close trading statistics; average prices are derived when written.
struct IntradayPosStatData {
    IntradayPosStatData(std::string symbol, int tradeDate, long long todayBuyOpenTradeVolume,
                        double todayBuyOpenTradeValue, long long todaySellOpenTradeVolume,
                        double todaySellOpenTradeValue, long long todaySellCloseTradeVolume,
                        double todaySellCloseTradeValue, long long todayBuyCloseTradeVolume,
                        double todayBuyCloseTradeValue);

    std::string symbol;
    int tradeDate;
    long long todayBuyOpenTradeVolume;
    double todayBuyOpenTradeValue;
    long long todaySellOpenTradeVolume;
    double todaySellOpenTradeValue;
    long long todaySellCloseTradeVolume;
    double todaySellCloseTradeValue;
    long long todayBuyCloseTradeVolume;
    double todayBuyCloseTradeValue;
};

// Writes a value into a scalar (isScalar) or into element 0 of a vector.
template <class T>
void setConstantObj(const ConstantSP& target, const T& value, bool isScalar);

// Stores under `name` a new zero scalar of the type (LONG, DATE, DOUBLE or STRING); any other
// type raises "[PLUGIN::BACKTEST] Init position table failed.".
void setPositionDictHelper(const DictionarySP& dict, const std::string& name, DATA_TYPE type);

class PositionResult {
public:
    explicit PositionResult(const BacktestConfig& config);

    // The answer for a symbol without a position.
    ConstantSP getEmptyRes(bool asDict) const { return asDict ? ConstantSP(emptyDict) : ConstantSP(emptyTable); }
    ConstantSP getSingleRes(const PosResData& row, bool isBond);
    std::vector<ConstantSP> createMultiRes(int capacity, bool isBond) const;
    // A negative tradeDate appends a position row; a date appends a daily row (symbol, tradeDate,
    // then the values, without the account column). A row without any quantity is skipped unless
    // keepFlat is set.
    void appendToMultiRes(std::vector<ConstantSP>& columns, const PosResData& row, bool isBond, int tradeDate,
                          bool keepFlat = false) const;
    TableSP getMultiRes(const std::vector<ConstantSP>& columns);

    bool withAssetType = false;
    std::string accountName;
    std::vector<ConstantSP> singleColumns;
    std::vector<ConstantSP> dictMembers;
    TableSP emptyTable;
    DictionarySP emptyDict;
    TableSP singleTable;
    DictionarySP singleDict;
    TableSP multiTable;
    TableSP dailyTable;
};

class IntradayPosStat {
public:
    explicit IntradayPosStat(const BacktestConfig& config);

    DictionarySP getSingleRes(const IntradayPosStatData& row);
    std::vector<ConstantSP> createMultiRes(int capacity) const;
    void appendToMultiRes(std::vector<ConstantSP>& columns, const IntradayPosStatData& row) const;
    TableSP getMultiRes(const std::vector<ConstantSP>& columns);

    bool withAssetType = false;
    std::string accountName;
    std::vector<std::string> colNames;
    std::vector<DATA_TYPE> colTypes;
    DictionarySP emptyDict;
    DictionarySP singleDict;
    std::vector<ConstantSP> dictMembers;
    TableSP multiTable;
    TableSP dailyTable;
};

}  // namespace BacktestPlugin
}  // namespace hcx
