// The total-portfolio row of an account: one real-time row (table or dictionary form) whose column
// objects the daily row shares, the daily table the engines append that row to, and the
// multi-asset engine's per-account tables and figures.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "hcx/Constant.h"
#include "hcx/Dictionary.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

// One account's figures at its last daily settlement (multi-asset engine).
struct MultiPortfoliosData {
    double realizedPnl = 0;
    double marketValue = 0;
    double floatingPnl = 0;
    double optionFloatingValue = 0;
};

// An account's figures of its last two daily rows, all a day's figures are measured from.
struct MultiPortfoliosDays {
    MultiPortfoliosData previous;
    MultiPortfoliosData latest;
    INDEX rows = 0;  // the daily rows recorded

    void record(const MultiPortfoliosData& day) {
        previous = latest;
        latest = day;
        ++rows;
    }
    // The figures of daily row `row`, one of the last two.
    const MultiPortfoliosData& atRow(INDEX row) const { return row == rows - 1 ? latest : previous; }
};

class PortfoliosData {
public:
    // Groups 5 and unknown codes build nothing.
    PortfoliosData(Strategy strategy, const BacktestConfig& config);

    // One cell of the daily row (realTime false), of the real-time table row (realTime true) or of
    // the real-time dictionary (realTime and asDict).
    void setInt(int index, int value, bool realTime, bool asDict);
    void setDouble(int index, double value, bool realTime, bool asDict);
    // A copy of the real-time row: a new dictionary, or a new one-row table.
    ConstantSP getRealTimeResult() const;
    // The row of `daily` (dated in its first column, in date order) of the last day before
    // `tradeDate`, the day a day's figures are measured from, or -1. Once a day is recorded (at its
    // settlement, and so after the run) its own row is no reference for itself.
    static INDEX previousDayRow(const TableSP& daily, int tradeDate);
    // The same rule over `count` days in date order, day i dated dateOf(i).
    template <class DateOf>
    static INDEX previousDay(INDEX count, int tradeDate, DateOf dateOf) {
        INDEX day = count - 1;
        if (day >= 0 && dateOf(day) >= tradeDate) --day;
        return day;
    }
    // The totalEquity of that row of the daily table, or none.
    std::optional<double> previousDayEquity(int tradeDate) const;

    std::vector<ConstantSP> dictMembers;
    std::vector<ConstantSP> realTimeColumns;
    std::vector<ConstantSP> dailyColumns;
    TableSP dailyTable;
    std::map<Strategy, TableSP> accountDailyTables;
    // The figures of each account's last two daily rows.
    std::map<Strategy, MultiPortfoliosDays> accountPortfolios;
    int bottomNetValueIndex = 0;
    int totalEquityIndex = 0;
    bool asDict = false;
    std::vector<std::string> colNames;
    std::vector<DATA_TYPE> colTypes;
    DictionarySP realTimeDict;

private:
    // The object that receives a cell; a dictionary member the engine marked is replaced first.
    const ConstantSP& target(int index, bool realTime, bool asDict);
};

}  // namespace BacktestPlugin
}  // namespace hcx
