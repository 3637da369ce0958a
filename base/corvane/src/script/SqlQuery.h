// One select/exec query, from parsed SQL or from the parts `sql(...)` receives, and its evaluation
// over an in-memory table.
#pragma once

#include <string>
#include <vector>

#include "Interpreter.h"

namespace hcx {
namespace script {

// A piece of a query: a node of the parsed text, or a code value (meta code or a plain value).
struct SqlOperand {
    const Node* node = nullptr;
    ConstantSP code;
    bool empty() const { return node == nullptr && code.isNull(); }
};

struct SqlItem {
    SqlOperand value;
    std::string alias;   // empty: named after the expression
    bool star = false;   // every column
};

struct SqlOrder {
    SqlOperand value;
    bool ascending = true;
};

struct SqlQuery {
    bool exec = false;
    std::vector<SqlItem> items;
    SqlOperand from;
    SqlOperand where;
    std::vector<SqlOperand> groupBy;
    bool contextBy = false;
    std::vector<SqlOrder> csort;   // context by: order within each group
    SqlOperand having;
    std::vector<SqlOrder> orderBy;
    SqlOperand limit;              // context by: per group, after csort
};

ConstantSP runQuery(Interpreter& interpreter, const SqlQuery& query);

// Script text of a query (for the script form of `sql(...)` code).
std::string queryScript(const SqlQuery& query);

}  // namespace script
}  // namespace hcx
