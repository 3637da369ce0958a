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

// Whether the subtree names no value: literals, operators and calls only, so it reads no column.
bool namesNoValue(const Node& node) {
    switch (node.kind) {
        case NodeKind::Literal:
        case NodeKind::Unary:
        case NodeKind::Binary:
            break;
        case NodeKind::Call:
            if (node.children.empty() || !node.children[0] || node.children[0]->kind != NodeKind::Identifier)
                return false;
            for (size_t i = 1; i < node.children.size(); ++i)
                if (!node.children[i] || !namesNoValue(*node.children[i])) return false;
            return true;
        default:
            return false;
    }
    for (const auto& child : node.children)
        if (!child || !namesNoValue(*child)) return false;
    return true;
}

// Whether `position` is one level: a constant integer, 0 or more, however written (1 + 0, int(0)).
// It is worked out once here, as every row would work it out alike.
bool isOneLevel(const Node& position, const ParsedScriptSP& tree, Heap* heap) {
    if (!namesNoValue(position)) return false;
    if (heap == nullptr) return position.kind == NodeKind::Literal && position.literal >= LiteralKind::Char &&
                                 position.literal <= LiteralKind::Long;
    ConstantSP value;
    try {
        EvaluationGuard guard;
        Frame frame(heap, true);
        Interpreter interpreter(heap, frame, tree);
        value = interpreter.eval(position);
    } catch (const std::exception&) {
        return false;
    }
    return !value.isNull() && value->isScalar() && value->getCategory() == INTEGRAL && !value->isNull() &&
           value->getLong() >= 0;
}

bool isLevelRead(const Node& node, const std::vector<std::string>& columns, const ParsedScriptSP& tree, Heap* heap) {
    return node.kind == NodeKind::Index && node.children.size() == 2 && node.children[0] && node.children[1] &&
           namesOneOf(*node.children[0], columns) && isOneLevel(*node.children[1], tree, heap);
}

// The first node reading one of `columns` otherwise than as one level; `parent` holds `node`.
std::string readOtherThanLevel(const Node& node, const Node* parent, const std::vector<std::string>& columns,
                               const ParsedScriptSP& tree, Heap* heap) {
    if (namesOneOf(node, columns)) {
        // The column alone is the whole metric: its book's last level, or its levels over a table.
        if (parent == nullptr) return "";
        const bool indexed = parent->kind == NodeKind::Index && parent->children[0].get() == &node;
        return indexed && isLevelRead(*parent, columns, tree, heap) ? "" : toScript(*parent);
    }
    // An index of a level reads the level's rows by position.
    if (node.kind == NodeKind::Index && !node.children.empty() && node.children[0] &&
        isLevelRead(*node.children[0], columns, tree, heap))
        return toScript(node);
    // A parameter of a lambda in the way hides the name it shares.
    std::vector<std::string> seen = columns;
    for (const auto& param : node.params) seen.erase(std::remove(seen.begin(), seen.end(), param.name), seen.end());
    for (const auto& child : node.children) {
        if (!child) continue;
        std::string read = readOtherThanLevel(*child, &node, seen, tree, heap);
        if (!read.empty()) return read;
    }
    return "";
}

}  // namespace

std::string readOtherThanLevelIn(const ConstantSP& code, const std::vector<std::string>& arrayColumns, Heap* heap) {
    if (code.isNull() || code->getType() != DT_CODE || arrayColumns.empty()) return "";
    const auto* expression = dynamic_cast<const ExprCode*>(codeOf(code).get());
    if (expression == nullptr) return "";
    return readOtherThanLevel(expression->node(), nullptr, arrayColumns, expression->tree(), heap);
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
