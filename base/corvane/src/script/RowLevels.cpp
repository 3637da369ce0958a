// The levels of an array column's rows, read by position in a stream engine's metrics.
#include "hcx/script/RowLevels.h"

#include <algorithm>
#include <string>

#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/VectorFactory.h"
#include "hcx/script/AstPrinter.h"
#include "hcx/script/ExprCode.h"
#include "Interpreter.h"

namespace hcx {
namespace script {

namespace {

thread_local const Table* levelRows = nullptr;

bool among(const std::vector<std::string>& names, const std::string& name) {
    return std::find(names.begin(), names.end(), name) != names.end();
}

bool namesOneOf(const Node& node, const std::vector<std::string>& names) {
    return node.kind == NodeKind::Identifier && among(names, node.text);
}

// The script function a call's plain callee names, if any.
const ScriptFunction* scriptFunctionCalled(const Node& call, Heap* heap) {
    if (call.kind != NodeKind::Call || call.children.empty() || !call.children[0] ||
        call.children[0]->kind != NodeKind::Identifier || heap == nullptr)
        return nullptr;
    const FunctionDefSP function = Util::getFuncDefFromHeap(heap, call.children[0]->text);
    return dynamic_cast<const ScriptFunction*>(function.get());
}

// Functions deeper than this are not followed: a read there is left to its evaluation.
constexpr int MAX_FOLLOWED_CALLS = 16;

// `whole` names values holding every row's array: the array columns in the metric itself, a
// function's parameters handed one of them in its body. In the metric itself a plain index of a
// column reads a level of every row; anywhere else an index of such a value reads a row by position.
std::string rowPositionRead(const Node& node, const std::vector<std::string>& whole, bool inMetric, Heap* heap,
                            int depth) {
    if (node.kind == NodeKind::Index && !node.children.empty() && node.children[0]) {
        const Node& target = *node.children[0];
        const bool levelOfColumn = inMetric && namesOneOf(target, whole);
        if (!levelOfColumn && namesOneOf(target, whole)) return toScript(node);
        if (target.kind == NodeKind::Index && target.children.size() > 0 && target.children[0] &&
            namesOneOf(*target.children[0], whole))
            return toScript(node);
    }
    if (const ScriptFunction* function = scriptFunctionCalled(node, heap); function != nullptr && depth < MAX_FOLLOWED_CALLS) {
        const Node& definition = function->definition();
        std::vector<std::string> handed;
        for (size_t i = 1; i < node.children.size() && i - 1 < definition.params.size(); ++i)
            if (node.children[i] && namesOneOf(*node.children[i], whole)) handed.push_back(definition.params[i - 1].name);
        if (!handed.empty() && !definition.children.empty() && definition.children[0] &&
            !rowPositionRead(*definition.children[0], handed, false, heap, depth + 1).empty())
            return toScript(node);
    }
    // A parameter of a lambda in the way hides the name it shares.
    std::vector<std::string> seen = whole;
    for (const auto& param : node.params) seen.erase(std::remove(seen.begin(), seen.end(), param.name), seen.end());
    for (const auto& child : node.children) {
        if (!child) continue;
        std::string read = rowPositionRead(*child, seen, inMetric, heap, depth);
        if (!read.empty()) return read;
    }
    return "";
}

}  // namespace

std::string rowPositionReadIn(const ConstantSP& code, const std::vector<std::string>& arrayColumns, Heap* heap) {
    if (code.isNull() || code->getType() != DT_CODE || arrayColumns.empty()) return "";
    const auto* expression = dynamic_cast<const ExprCode*>(codeOf(code).get());
    if (expression == nullptr) return "";
    return rowPositionRead(expression->node(), arrayColumns, true, heap, 0);
}

RowLevelScope::RowLevelScope(const Table& rows) : outer_(levelRows) { levelRows = &rows; }

RowLevelScope::~RowLevelScope() { levelRows = outer_; }

bool isRowLevelColumn(const std::string& name) {
    if (levelRows == nullptr) return false;
    const int c = levelRows->getColumnIndex(name);
    return c >= 0 && isArrayType(levelRows->getColumnType(c));
}

ConstantSP levelOfRows(const ConstantSP& arrays, long long position) {
    if (position < 0) throw RuntimeException("A level position can't be negative: " + std::to_string(position) + ".");
    ConstantSP held = arrays;
    auto* rows = dynamic_cast<FastArrayVector*>(held.get());
    // A view of an array column is read through a copy of its rows.
    if (rows == nullptr) {
        held = static_cast<Vector&>(*arrays).getValue();
        rows = dynamic_cast<FastArrayVector*>(held.get());
        if (rows == nullptr) throw RuntimeException("Only an array column's rows have levels.");
    }
    const INDEX n = rows->size();
    VectorSP positions = Util::createVector(DT_INT, n);
    int buffer[Util::BUF_SIZE];
    // The level's place among the values, -1 (a null) for a row without it.
    for (INDEX done = 0; done < n;) {
        const int m = static_cast<int>(std::min<INDEX>(n - done, Util::BUF_SIZE));
        for (int k = 0; k < m; ++k) {
            const auto [first, end] = rows->rowBounds(done + k);
            buffer[k] = position < end - first ? static_cast<int>(first + position) : -1;
        }
        positions->setInt(done, m, buffer);
        done += m;
    }
    return rows->getValueVector()->get(positions);
}

}  // namespace script
}  // namespace hcx
