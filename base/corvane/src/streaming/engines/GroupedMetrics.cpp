/*
 * Evaluates a stream engine's metrics through one SQL query that is built in the constructor and
 * reused for each batch of rows. The query reads its rows from a fixed variable name, which
 * evaluate binds in a fresh scope together with the session functions. Each metric's column
 * carries a generated name, by which its values are read back from the result. The same names are
 * turned back into the metrics' own text when the query fails.
 */
#include "GroupedMetrics.h"

#include "ComputingEngine.h"

#include "hcx/AnyVector.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Heap.h"
#include "hcx/MetaCode.h"
#include "hcx/OperatorImp.h"
#include "hcx/StringScalar.h"
#include "hcx/Void.h"

namespace hcx {
namespace streaming {

namespace {

// The query holds this name as its source, so evaluate must set a variable of exactly this name
// before running it.
const char* const ROWS = "__rows";

ConstantSP callBuiltin(const char* name, std::vector<ConstantSP> args) {
    FunctionDefSP def = FunctionRegistry::findBuiltin(name);
    if (def.isNull()) throw RuntimeException(std::string("The built-in ") + name + " is missing.");
    return def->call(nullptr, args);
}

}  // namespace

GroupedMetrics::GroupedMetrics(const std::vector<ConstantSP>& metrics, std::string groupColumn, std::string what,
                               std::vector<FunctionDefSP> functions, const Table& rows)
    : metrics_(metrics), groupColumn_(std::move(groupColumn)), what_(std::move(what)), functions_(std::move(functions)),
      resultPrefix_(nameNotIn(rows, "__metric")) {
    ConstantSP items(new AnyVector(static_cast<INDEX>(metrics.size()), static_cast<INDEX>(metrics.size())));
    for (size_t i = 0; i < metrics.size(); ++i)
        items->set(static_cast<INDEX>(i), callBuiltin("sqlColAlias", {metrics[i], new String(resultName(i))}));
    // The arguments are positional: select list, source, condition, grouping. The Void below fills
    // the condition's place so that the group column lands in the fourth.
    std::vector<ConstantSP> args{items, callBuiltin("parseExpr", {new String(ROWS)})};
    if (!groupColumn_.empty()) {
        args.push_back(new Void());
        args.push_back(callBuiltin("sqlCol", {new String(groupColumn_)}));
    }
    query_ = callBuiltin("sql", args);
}

// An error of the query names the metrics by their own text rather than by their result columns.
std::string GroupedMetrics::withMetricTexts(std::string message) const {
    // Runs from the last metric down because a short name begins a longer one: replacing __metric1
    // first would also hit __metric12 and leave a stray 2 after the wrong text.
    for (size_t i = metrics_.size(); i-- > 0;) {
        const std::string name = resultName(i);
        const std::string text = codeOf(metrics_[i])->getScript();
        // The search goes on behind the inserted text, so a metric whose text contains the name
        // can't make the loop endless.
        for (size_t at = message.find(name); at != std::string::npos; at = message.find(name, at + text.size()))
            message.replace(at, name.size(), text);
    }
    return message;
}

std::vector<ConstantSP> GroupedMetrics::evaluate(const TableSP& rows, ConstantSP* groups) const {
    // The engine's own scope has no session: the session functions are found there as variables.
    Heap scope;
    for (const auto& function : functions_) scope.setVariable(function->getName(), function);
    scope.setVariable(ROWS, rows);
    std::vector<ConstantSP> code{query_};
    ConstantSP result;
    try {
        result = OperatorImp::evaluate(&scope, code);
    } catch (const std::exception& e) {
        throw RuntimeException(withMetricTexts(e.what()));
    }
    if (result.isNull() || !result->isTable()) throw RuntimeException("The metrics did not give a table.");
    const auto& table = static_cast<const Table&>(*result);
    const INDEX count = table.size();
    std::vector<ConstantSP> values;
    for (size_t i = 0; i < metrics_.size(); ++i) {
        // Without a group column the result must be a single row: a plain column over five rows
        // gives five values and is refused.
        ConstantSP column = table.getColumn(resultName(i));
        if (column.isNull() || column->size() != count || (groupColumn_.empty() && count != 1))
            throw RuntimeException("The metric " + codeOf(metrics_[i])->getScript() + " must give one value per " + what_ +
                                   " (an aggregate).");
        values.push_back(column);
    }
    if (groups != nullptr) *groups = table.getColumn(groupColumn_);
    return values;
}

}  // namespace streaming
}  // namespace hcx
