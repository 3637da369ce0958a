// The order-details table a backtest engine gives its simulator engine: appending a row stores
// nothing and hands the row's values to the engine's trade handler at once, on the same thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "hcx/BasicTable.h"
#include "hcx/Field.h"

namespace hcx {
namespace BacktestPlugin {

using TradeHook = std::function<void(std::vector<ConstantSP>&)>;

class BacktestTradeTable : public BasicTable {
public:
    BacktestTradeTable(const std::vector<ConstantSP>& columns, const std::vector<std::string>& names, TradeHook hook);
    ~BacktestTradeTable() override;

    using BasicTable::append;
    // Calls the hook with the row's values (valid only during the call); an empty hook raises
    // std::bad_function_call. The table stays empty.
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override;

private:
    TradeHook hook_;
};

// One new vector per field, `size` elements; DECIMAL128 fields at scale 8.
std::vector<ConstantSP> initTable(const std::vector<Field>& fields, INDEX size);
std::vector<std::string> getNames(const std::vector<Field>& fields);
BacktestTradeTable* createBacktestTable(const std::vector<Field>& fields, TradeHook hook);

// The trade table's columns for an engine of this configuration: the base columns, then yield and
// quote party (bonds), rejectInfo, the queue-position columns and seqNum as the options ask.
void getTradeTableColumns(const BacktestConfig& config, std::vector<std::string>& names, std::vector<DATA_TYPE>& types);
// An engine's trade table: those columns, empty, with the engine's handler as hook.
BacktestTradeTable* createTradeTable(const BacktestConfig& config, TradeHook hook);

}  // namespace BacktestPlugin
}  // namespace hcx
