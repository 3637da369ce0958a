/*
 * Builds tables that hand each appended row to a callback instead of storing it. The column layout
 * follows the backtest configuration: names and types are gathered as parallel lists, paired into
 * fields, and turned into empty columns for a new table that keeps the hook.
 */
#include "backtest/BacktestTradeTable.h"

#include <utility>

#include "backtest/BacktestConstants.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

BacktestTradeTable::BacktestTradeTable(const std::vector<ConstantSP>& columns, const std::vector<std::string>& names,
                                       TradeHook hook)
    : BasicTable(columns, names), hook_(std::move(hook)) {}

BacktestTradeTable::~BacktestTradeTable() = default;

// The hook gets the row by reference, so it can change the caller's values. The columns, the index
// and the error string stay untouched and the result is true whatever the hook did, so only an
// exception can signal failure.
bool BacktestTradeTable::append(std::vector<ConstantSP>& values, INDEX&, std::string&) {
    hook_(values);
    return true;
}

std::vector<ConstantSP> initTable(const std::vector<Field>& fields, INDEX size) {
    std::vector<ConstantSP> columns;
    columns.reserve(fields.size());
    for (const Field& field : fields) {
        int extra = field.type == DT_DECIMAL128 ? 8 : 0;
        columns.emplace_back(Util::createVector(static_cast<DATA_TYPE>(field.type), size, size, true, extra));
    }
    return columns;
}

std::vector<std::string> getNames(const std::vector<Field>& fields) {
    std::vector<std::string> names;
    names.reserve(fields.size());
    for (const Field& field : fields) names.push_back(field.name);
    return names;
}

// The caller receives a raw pointer from new and must take over its lifetime.
BacktestTradeTable* createBacktestTable(const std::vector<Field>& fields, TradeHook hook) {
    return new BacktestTradeTable(initTable(fields, 0), getNames(fields), std::move(hook));
}

// Both lists are overwritten and then extended in step, so entry i of one belongs to entry i of
// the other. The checks fix the column order: an XSHG bond run with only outputSeqNum switched on
// adds yield, quoteParty, seqNum after the base columns.
void getTradeTableColumns(const BacktestConfig& config, std::vector<std::string>& names, std::vector<DATA_TYPE>& types) {
    names = tradeTableBaseNames;
    types = tradeTableBaseTypes;
    auto add = [&](const char* name, DATA_TYPE type) {
        names.emplace_back(name);
        types.push_back(type);
    };
    if (config.strategyGroup == Strategy::bond) {
        add("yield", DT_DOUBLE);
        if (config.bondType == XSHG) add("quoteParty", DT_STRING);
    }
    if (config.outputOrderInfo) add("rejectInfo", DT_STRING);
    if (config.outputQueuePosition != 0) {
        for (size_t i = 0; i < openOrderQueuePositionNames.size(); ++i) {
            add(openOrderQueuePositionNames[i].c_str(), openOrderQueuePositionTypes[i]);
        }
    }
    if (config.outputSeqNum) add("seqNum", DT_LONG);
}

BacktestTradeTable* createTradeTable(const BacktestConfig& config, TradeHook hook) {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
    getTradeTableColumns(config, names, types);
    std::vector<Field> fields;
    fields.reserve(names.size());
    for (size_t i = 0; i < names.size(); ++i) fields.push_back(Field{names[i], types[i], DF_SCALAR});
    return createBacktestTable(fields, std::move(hook));
}

}  // namespace BacktestPlugin
}  // namespace hcx
