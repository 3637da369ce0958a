// Metrics of a stream engine evaluated by the script evaluator over groups of rows: the query
// "select metric0, metric1, ... from rows group by column", built once, so aggregates with a
// grouped form (sum, avg, count, min, max, first, last) run once over whole columns and any other
// expression is evaluated group by group.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/FunctionDef.h"
#include "hcx/Table.h"

namespace hcx {
namespace streaming {

class GroupedMetrics {
public:
    // `groupColumn` empty: the metrics are evaluated over all the rows at once. `what` names a
    // group in errors ("window", "cross-section"). `functions`: the session functions the metrics
    // may call by name, as they were when the engine was created. `rows`: the layout of the rows
    // given, whose columns the metrics' result names must not meet.
    GroupedMetrics(const std::vector<ConstantSP>& metrics, std::string groupColumn, std::string what,
                   std::vector<FunctionDefSP> functions, const Table& rows);

    // One vector per metric with one value per group, groups in order of first appearance (one
    // value without a group column); `groups`, when given, receives the group column's value of
    // each group. A metric that does not give one value per group (not an aggregate) is refused.
    std::vector<ConstantSP> evaluate(const TableSP& rows, ConstantSP* groups = nullptr) const;

private:
    std::string withMetricTexts(std::string message) const;
    std::string resultName(size_t i) const { return resultPrefix_ + std::to_string(i); }

    std::vector<ConstantSP> metrics_;
    std::string groupColumn_;
    std::string what_;
    std::vector<FunctionDefSP> functions_;
    std::string resultPrefix_;
    ConstantSP query_;
};

}  // namespace streaming
}  // namespace hcx
