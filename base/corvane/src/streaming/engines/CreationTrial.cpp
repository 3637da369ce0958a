#include "CreationTrial.h"

#include <algorithm>
#include <string>
#include <unordered_set>
#include <vector>

#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "hcx/MetaCode.h"
#include "hcx/SharedObjects.h"
#include "hcx/script/ExprCode.h"

namespace hcx {
namespace streaming {

namespace {

// Built-ins that act on nothing beyond their result and read nothing but their arguments (the clock
// and the version aside, which change nothing). A built-in missing here is only left untried.
bool effectFree(const std::string& name) {
    static const std::unordered_set<std::string> names = {
        // operators
        "abs", "add", "and", "bitAnd", "bitOr", "bitXor", "div", "eq", "ge", "gt", "le", "lt", "mod", "mul", "ne", "neg",
        "not", "or", "pow", "ratio", "sub",
        // aggregates, running and moving functions
        "at", "avg", "count", "covar", "cumavg", "cumcount", "cummax", "cummin", "cumsum", "deltas", "ema", "first", "imax",
        "imin", "kurtosis", "last", "mavg", "max", "mcount", "min", "mmax", "mmin", "move", "mstd", "msum", "next", "prev",
        "ratios", "skew", "std", "sum", "var", "iif",
        // conversions and times
        "bool", "char", "short", "int", "long", "float", "double", "string", "symbol", "date", "datehour", "datetime",
        "minute", "month", "second", "time", "timestamp", "nanotime", "nanotimestamp", "decimal32", "decimal64",
        "decimal128", "temporalAdd", "now",
        // shapes and kinds
        "cols", "columnNames", "flatten", "keys", "values", "rows", "size", "join", "unionAll", "form", "type", "typestr",
        "isNull", "isNothing", "isVoid", "version",
        // bonds
        "bondConvexity", "bondDirtyPrice", "bondDuration",
        // code built, not run
        "sql", "sqlCol", "sqlColAlias", "binaryExpr", "expression", "makeCall", "parseExpr", "parseExpression"};
    return names.count(name) != 0 && !FunctionRegistry::findBuiltin(name).isNull();
}

bool named(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool mayTry(const script::Node& node, const Table& columns, std::vector<std::string>& bound) {
    using script::NodeKind;
    if (node.sql) return false;
    switch (node.kind) {
        case NodeKind::Assign:
        case NodeKind::FunctionDef:
        case NodeKind::For:
        case NodeKind::While:
        case NodeKind::DoWhile:
            return false;
        case NodeKind::Identifier: {
            const std::string& name = node.text;
            if (columns.getColumnIndex(name) >= 0 || named(bound, name)) return true;
            if (!SharedObjects::find(name).isNull()) return false;
            if (effectFree(name)) return true;
            // Any other function is left untried; a name found nowhere only fails.
            return Util::getFuncDefFromHeap(nullptr, name).isNull();
        }
        case NodeKind::Member:
            // A member's target that is no column is a shared table, now or later.
            if (!node.children.empty() && node.children[0] && node.children[0]->kind == NodeKind::Identifier &&
                columns.getColumnIndex(node.children[0]->text) < 0 && !named(bound, node.children[0]->text))
                return false;
            break;
        default:
            break;
    }
    const size_t before = bound.size();
    for (const auto& param : node.params) bound.push_back(param.name);
    bool fine = true;
    for (const auto& child : node.children)
        if (child && !(fine = mayTry(*child, columns, bound))) break;
    bound.resize(before);
    return fine;
}

}  // namespace

bool mayTryBeforeRows(const ConstantSP& code, const Table& columns) {
    const auto* expression = dynamic_cast<const script::ExprCode*>(codeOf(code).get());
    if (expression == nullptr) return false;
    std::vector<std::string> bound;
    return mayTry(expression->node(), columns, bound);
}

}  // namespace streaming
}  // namespace hcx
