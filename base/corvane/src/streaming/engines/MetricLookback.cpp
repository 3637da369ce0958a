/*
 * Analyses the syntax trees of stream engine metrics to learn how much history they need and which
 * calls can be kept as running values. The functions at the end take a metric, unwrap its
 * expression and hand it to recursive walkers above them. One walker counts the rows a value
 * depends on, and another replaces nested recurrences by generated columns, using that count for
 * their arguments. Further walkers look for calls that read later rows, read other rows of an
 * append, or fail whatever the rows hold. A result of "unbounded", "none" or empty text stands for
 * whatever a walker does not recognise.
 */
#include "MetricLookback.h"

#include <algorithm>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "hcx/FunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Heap.h"
#include "hcx/MetaCode.h"
#include "hcx/Void.h"
#include "hcx/VectorFactory.h"
#include "hcx/script/ExprCode.h"

namespace hcx {
namespace streaming {

namespace {

using script::Node;
using script::NodeKind;
using script::NodePtr;

// Lies below every real count, so it can't go through a plain maximum: the larger of -1 and 3
// would be 3 and hide the unbounded part. Use combine to join counts.
constexpr int UNBOUNDED = -1;
// Applies to nested moving calls only: a window of 7 stays in the outer expression, one of 8 gets
// its own column.
constexpr int kShortestNestedWindow = 8;

// Functions whose value for a row depends on that row's arguments alone.
const std::unordered_set<std::string>& elementwise() {
    // The set is built on first use and never deleted, so the reference stays valid until the
    // process ends. A name added here is treated as needing no rows beyond those of its arguments,
    // and also as usable in constant expressions.
    static const auto* names = new std::unordered_set<std::string>{
        "iif",  "abs",   "log",   "log10",  "exp",    "sqrt",    "round",  "floor", "ceil",   "signum",
        "isNull", "isValid", "nullFill", "add", "sub", "mul", "div",  "ratio", "pow",    "neg",
        "not",  "and",   "or",    "double", "int",    "long",    "float",  "bool",  "string", "mod"};
    return *names;
}

// Conversions beyond those above, which make a constant of a constant (`short(-1)`,
// `decimal32(2, 0)`) though a row's history is not judged through them.
bool conversion(const std::string& name) {
    static const std::unordered_set<std::string> names{"char", "short", "decimal32", "decimal64", "decimal128"};
    return names.count(name) > 0;
}

// Moving functions of (x, window) and (x, y, window).
const std::unordered_set<std::string>& moving() {
    static const auto* names = new std::unordered_set<std::string>{
        "mavg", "msum", "mmax", "mmin", "mstd", "mstdp", "mvar", "mvarp", "mcount", "mmed", "mprod", "mfirst", "mlast",
        "msum2"};
    return *names;
}

// Here the window is the third argument, after two series, which lookback relies on when it picks
// the argument to read.
const std::unordered_set<std::string>& movingPairs() {
    static const auto* names = new std::unordered_set<std::string>{"mcorr", "mcovar", "mbeta", "mwavg", "mwsum"};
    return *names;
}

// A non-negative integer literal, or -1.
long long literalCount(const Node& node) {
    // A negative number written with a sign operator is a Unary node, not a literal, and so gives
    // -1 like any other expression.
    if (node.kind != NodeKind::Literal) return -1;
    if (node.literal != script::LiteralKind::Int && node.literal != script::LiteralKind::Long &&
        node.literal != script::LiteralKind::Short) {
        return -1;
    }
    try {
        const long long value = std::stoll(node.text);
        // The upper limit lets callers cast the count to int without loss: 1073741823 is accepted,
        // 1073741824 gives -1. Text too large for stoll throws and ends the same way.
        return value >= 0 && value < (1LL << 30) ? value : -1;
    } catch (const std::exception&) {
        return -1;
    }
}

int combine(int a, int b) { return a == UNBOUNDED || b == UNBOUNDED ? UNBOUNDED : std::max(a, b); }

// Counts the rows needed for the newest value, that row included, so 1 means the row alone. Counts
// add up through nesting: in mavg(deltas(px), 5), px needs 1 row, deltas makes it 2, and the
// window adds 4, giving 6.
int lookback(const Node& node) {
    switch (node.kind) {
        case NodeKind::Literal:
        case NodeKind::Identifier:
            return 1;
        case NodeKind::MetaCode:
        case NodeKind::Unary:
        case NodeKind::Binary: {
            // Operators work on values of the same row, so the widest operand decides: px -
            // prev(px) needs 2 rows.
            int rows = 1;
            for (const auto& child : node.children) rows = combine(rows, lookback(*child));
            return rows;
        }
        case NodeKind::Call:
            break;
        default:
            return UNBOUNDED;
    }
    // The first child of a call is its callee and the arguments start at index 1, hence the count
    // below is one less than the children.
    const Node& callee = *node.children[0];
    if (callee.kind != NodeKind::Identifier) return UNBOUNDED;
    const std::string& name = callee.text;
    const size_t argc = node.children.size() - 1;
    // Takes the widest of the arguments up to and including the given position, counted from 1.
    // Stopping early keeps a window or step out of the count.
    auto argsUpTo = [&](size_t last) {
        int rows = 1;
        for (size_t i = 1; i <= last && i <= argc; ++i) rows = combine(rows, lookback(*node.children[i]));
        return rows;
    };
    if (elementwise().count(name) > 0) return argsUpTo(argc);
    // The newest row has no next row: next reads the rows of its argument alone.
    if (name == "next" && argc == 1) return argsUpTo(1);
    if ((name == "prev" || name == "deltas" || name == "ratios" || name == "percentChange") && argc == 1) {
        // Each of these reads one row further back than its argument, so deltas(prev(px)) needs 3.
        const int rows = argsUpTo(1);
        return rows == UNBOUNDED ? UNBOUNDED : rows + 1;
    }
    if (name == "move" && argc == 2) {
        // Only a step written as a whole number of zero or more is bounded: move(px, 3) needs 4
        // rows, while a negative or computed step gives unbounded.
        const long long steps = literalCount(*node.children[2]);
        const int rows = argsUpTo(1);
        return steps < 0 || rows == UNBOUNDED ? UNBOUNDED : rows + static_cast<int>(steps);
    }
    const bool single = moving().count(name) > 0;
    const bool pair = movingPairs().count(name) > 0;
    if (single || pair) {
        // The series come before the window: one of them for the single functions, two for the
        // pairs. Arguments after the window are not looked at.
        const size_t windowArg = single ? 2 : 3;
        if (argc < windowArg) return UNBOUNDED;
        const long long window = literalCount(*node.children[windowArg]);
        const int rows = argsUpTo(windowArg - 1);
        // A window of n values reaches n - 1 rows behind the rows its argument already needs:
        // mcorr(a, prev(b), 10) gives 2 + 10 - 1 = 11. A window of 0 or one that is not a literal
        // is unbounded.
        return window < 1 || rows == UNBOUNDED ? UNBOUNDED : rows + static_cast<int>(window) - 1;
    }
    // Any function not listed above ends here, cumulative ones included, since nothing is known of
    // how far back it reads.
    return UNBOUNDED;
}

// Collects every identifier read as a value, whether or not it is a column. On false the set may
// already hold some names, so it must not be taken as complete.
bool names(const Node& node, std::unordered_set<std::string>& out) {
    switch (node.kind) {
        case NodeKind::Literal: return true;
        case NodeKind::Identifier: out.insert(node.text); return true;
        case NodeKind::MetaCode:
        case NodeKind::Unary:
        case NodeKind::Binary:
        case NodeKind::Call:
            for (size_t i = 0; i < node.children.size(); ++i) {
                const Node& child = *node.children[i];
                // The function a call names is not read from the table.
                if (node.kind == NodeKind::Call && i == 0 && child.kind == NodeKind::Identifier) continue;
                if (!names(child, out)) return false;
            }
            return true;
        default: return false;
    }
}

// Gives null for a metric that is no parsed expression. The node belongs to the metric's tree, so
// the metric must stay alive while the node is used.
const Node* expressionOf(const ConstantSP& metric) {
    if (metric.isNull()) return nullptr;
    ConstantSP code = metric;
    if (auto* meta = dynamic_cast<MetaCode*>(metric.get())) code = meta->getCode();
    auto* expression = dynamic_cast<script::ExprCode*>(code.get());
    return expression == nullptr ? nullptr : &expression->node();
}

// The parsed script holding a metric expressionOf found.
script::ParsedScriptSP treeOf(const ConstantSP& metric) {
    // The cast below is unchecked: call this only after expressionOf gave a node for the same
    // metric.
    ConstantSP code = metric;
    if (auto* meta = dynamic_cast<MetaCode*>(metric.get())) code = meta->getCode();
    return static_cast<script::ExprCode&>(*code).tree();
}

// The recurrence a call is (kind none when it is none): name and argument count as written; the
// argument's look-back is not checked here.
CumulativeMetric recurrenceOf(const Node& call) {
    CumulativeMetric result;
    // Needs a plainly named callee and at least one argument, so callers may read child 1 whenever
    // the kind is not none.
    if (call.kind != NodeKind::Call || call.children.size() < 2 || call.children[0]->kind != NodeKind::Identifier) return result;
    const std::string& name = call.children[0]->text;
    const size_t argc = call.children.size() - 1;
    if (argc == 2) {
        const long long width = literalCount(*call.children[2]);
        // Also covers the -1 of a window that is not a literal, so a computed width is never taken
        // as a recurrence.
        if (width < 1) return result;
        if (name == "ema") {
            result.kind = Cumulative::ema;
            // The weight of the newest value: a width of 9 gives 2 / 10 = 0.2.
            result.alpha = 2.0 / (static_cast<double>(width) + 1.0);
        } else if (builtins::movingKindOf(name, result.moving)) {
            result.kind = Cumulative::moving;
            result.window = static_cast<int>(width);
        }
        return result;
    }
    // A call with three or more arguments is not recognised, even if its name is.
    if (argc != 1) return result;
    static const std::pair<const char*, Cumulative> kinds[] = {{"cumsum", Cumulative::sum},
                                                               {"cumavg", Cumulative::avg},
                                                               {"cummax", Cumulative::max},
                                                               {"cummin", Cumulative::min},
                                                               {"cumcount", Cumulative::count}};
    for (const auto& [n, k] : kinds) {
        if (name == n) result.kind = k;
    }
    return result;
}

// A copy of the node in which every nested recurrence of a bounded argument reads its column;
// null when the node holds a kind the copy does not know.
NodePtr withRecurrenceColumns(const Node& node, std::vector<CumulativeMetric>& out, int first) {
    // Children are rewritten before the call that holds them, so inner recurrences enter the list
    // first. With first = 0, cumsum(ema(px, 9)) gives running$0 for the ema and running$1 for the
    // cumsum over running$0. The list must therefore be computed in order. On a null result it may
    // hold leftover entries, which the caller has to discard.
    if (node.kind != NodeKind::Literal && node.kind != NodeKind::Identifier && node.kind != NodeKind::MetaCode &&
        node.kind != NodeKind::Unary && node.kind != NodeKind::Binary && node.kind != NodeKind::Call) {
        return nullptr;
    }
    auto copy = std::make_unique<Node>(node.kind, node.pos);
    copy->op = node.op;
    copy->literal = node.literal;
    copy->text = node.text;
    // Heights are counted anew, because a call replaced by a column changes the depth of the nodes
    // above it.
    int height = 0;
    for (const auto& child : node.children) {
        NodePtr c = withRecurrenceColumns(*child, out, first);
        if (c == nullptr) return nullptr;
        height = std::max(height, c->height);
        copy->children.push_back(std::move(c));
    }
    copy->height = height + 1;
    if (node.kind != NodeKind::Call || copy->children[0]->kind != NodeKind::Identifier) return copy;
    // The rewritten copy is judged, not the original: cumsum(cumsum(px)) has an unbounded argument
    // as written, but in the copy that argument is a single column needing 1 row.
    CumulativeMetric recurrence = recurrenceOf(*copy);
    if (recurrence.kind == Cumulative::none) return copy;
    // A short window is read from the history: a column of its own would cost more than its rows.
    if (recurrence.kind == Cumulative::moving && recurrence.window < kShortestNestedWindow) return copy;
    recurrence.argumentLookback = lookback(*copy->children[1]);
    // The call stays in place, though recurrences found inside its arguments have already been
    // replaced.
    if (recurrence.argumentLookback == UNBOUNDED) return copy;
    // The name has to be read before the argument node is moved into its own tree below.
    if (copy->children[1]->kind == NodeKind::Identifier) recurrence.argumentName = copy->children[1]->text;
    auto argument = std::make_shared<script::ParsedScript>();
    argument->root = std::move(copy->children[1]);
    // Taken before the tree pointer is moved away; the node stays where it is, so the raw pointer
    // remains good as long as the tree lives.
    const Node* root = argument->root.get();
    recurrence.argument = new MetaCode(ConstantSP(new script::ExprCode(std::move(argument), root)));
    // Numbering continues from first, so a caller handling several metrics can keep their columns
    // apart by raising it.
    recurrence.column = "running$" + std::to_string(first + static_cast<int>(out.size()));
    auto column = std::make_unique<Node>(NodeKind::Identifier, node.pos);
    column->text = recurrence.column;
    out.push_back(std::move(recurrence));
    return column;
}

// Null also for a call whose callee is itself an expression, so such calls are passed over by the
// name checks.
const Node* calledName(const Node& node) {
    if (node.kind != NodeKind::Call || node.children.empty() || node.children[0]->kind != NodeKind::Identifier) return nullptr;
    return node.children[0].get();
}

// A constant expression: literals, operators over them and functions of the row's own values
// (casts, abs) of them, so its value is known before any row arrives.
bool constantNode(const Node& node) {
    const Node* callee = calledName(node);
    if (callee != nullptr) {
        // An unlisted function makes the expression not constant, even with constant arguments.
        if (elementwise().count(callee->text) == 0 && !conversion(callee->text)) return false;
        for (size_t i = 1; i < node.children.size(); ++i)
            if (!node.children[i] || !constantNode(*node.children[i])) return false;
        return true;
    }
    // Identifiers fail here, so abs(-3) + 1 is constant while -n is not.
    if (node.kind != NodeKind::Literal && node.kind != NodeKind::Unary && node.kind != NodeKind::Binary) return false;
    for (const auto& child : node.children)
        if (!child || !constantNode(*child)) return false;
    return true;
}

// The code object is given the tree along with the node, since the node is only a part of that
// tree. Evaluation errors are passed on to the caller.
ConstantSP valueOf(const Node& constant, const script::ParsedScriptSP& tree, Heap& scope) {
    std::vector<ConstantSP> code{new MetaCode(ConstantSP(new script::ExprCode(tree, &constant)))};
    return OperatorImp::evaluate(&scope, code);
}

// How move's step reads a later row: "move" when it is a constant below zero, a longer text when
// it is known only from the rows, and so may be; "" for a constant step of zero or more (one that is
// no whole number is left to failingCall).
std::string laterRowStep(const Node& step, const script::ParsedScriptSP& tree, Heap& scope) {
    // Settles the usual case without evaluating anything.
    if (literalCount(step) >= 0) return "";
    if (!constantNode(step)) return "move, whose step is known only from the rows and may be below zero";
    ConstantSP value;
    try {
        value = valueOf(step, tree, scope);
    } catch (const std::exception&) {
        // Not reported as a later row: failingCall evaluates the same constant step and gives the
        // error's text.
        return "";
    }
    const DATA_CATEGORY category = value->getCategory();
    // The tests for a scalar, its category and null come before the value is read. A step of 1 - 3
    // gives -2 and so "move"; 2 - 2 gives "".
    const bool negative = value->isScalar() && (category == INTEGRAL || category == LOGICAL) && !value->isNull() && value->getLong() < 0;
    return negative ? "move" : "";
}

// Checks a call before its children and stops at the first finding, so the outermost offending
// call on a path is the one named.
std::string laterRowCall(const Node& node, const script::ParsedScriptSP& tree, Heap& scope) {
    if (const Node* callee = calledName(node)) {
        const size_t argc = node.children.size() - 1;
        if (callee->text == "next") return callee->text;
        if (callee->text == "move" && argc == 2) {
            std::string found = laterRowStep(*node.children[2], tree, scope);
            if (!found.empty()) return found;
        }
    }
    for (const auto& child : node.children) {
        if (!child) continue;
        std::string found = laterRowCall(*child, tree, scope);
        if (!found.empty()) return found;
    }
    return "";
}

// Functions whose value for a row reads the rows before (or after) it in the series.
bool readsSeries(const std::string& name) {
    // Kept apart from the look-back rules: a function added to lookback as reading earlier rows
    // belongs here too, or otherRowsCall will pass over it.
    static const std::unordered_set<std::string> names{"prev",   "next",   "move",   "deltas", "ratios",   "percentChange",
                                                       "cumsum", "cumavg", "cummax", "cummin", "cumcount", "ema"};
    return names.count(name) > 0 || moving().count(name) > 0 || movingPairs().count(name) > 0;
}

// True if any column is read at any depth, so sum(px + 1) counts as reading px.
bool readsColumn(const Node& node, const Table& columns) {
    if (node.kind == NodeKind::Identifier) return columns.getColumnIndex(node.text) >= 0;
    // A member is read from its target (a shared table's column), not from the rows.
    if (node.kind == NodeKind::Member) return false;
    for (const auto& child : node.children)
        if (child && readsColumn(*child, columns)) return true;
    return false;
}

// Functions giving the number of rows of their argument: over an append's rows, its length.
bool countsRows(const std::string& name) { return name == "size" || name == "rows"; }

// `inSubscript`: within an index's position (`px[size(px) - 1]`), where counting the append's rows
// is part of indexing them, which reads the append.
std::string otherRowsCall(const Node& node, const Table& columns, Heap& scope, bool inSubscript) {
    if (node.kind == NodeKind::Index && node.children.size() == 2) {
        // The indexed value keeps the flag it came with; only the position is searched with the
        // flag set. So px[size(px) - 1] passes, while size(px) outside a position is reported.
        std::string found = node.children[0] ? otherRowsCall(*node.children[0], columns, scope, inSubscript) : "";
        if (found.empty() && node.children[1]) found = otherRowsCall(*node.children[1], columns, scope, true);
        return found;
    }
    if (const Node* callee = calledName(node)) {
        const std::string& name = callee->text;
        // The flag excuses row counts alone: an aggregate or a moving function over a column is
        // still reported inside a position.
        bool several = readsSeries(name) || (countsRows(name) && !inSubscript);
        if (!several) {
            const FunctionDefSP def = Util::getFuncDefFromHeap(&scope, name);
            const size_t argc = node.children.size() - 1;
            // An aggregation count other than 0 restricts this to calls with exactly that many
            // arguments; with any other number the call isn't treated as an aggregate.
            several = !def.isNull() && def->isAggregateFunction() &&
                      (def->getAggregationCount() == 0 || def->getAggregationCount() == argc);
        }
        if (several) {
            // A call over constants or other variables reads no rows of the append, so it is named
            // only when a column occurs in one of its arguments.
            for (size_t i = 1; i < node.children.size(); ++i)
                if (readsColumn(*node.children[i], columns)) return name;
        }
    }
    for (const auto& child : node.children) {
        if (!child) continue;
        std::string found = otherRowsCall(*child, columns, scope, inSubscript);
        if (!found.empty()) return found;
    }
    return "";
}

// Tries the calls that can be judged without rows and returns the text of the first error, outer
// calls before inner ones. Names the scope can't resolve are skipped.
std::string failingCall(const Node& node, const script::ParsedScriptSP& tree, Heap& scope) {
    if (const Node* callee = calledName(node)) {
        const std::string& name = callee->text;
        const FunctionDefSP def = Util::getFuncDefFromHeap(&scope, name);
        const int argc = static_cast<int>(node.children.size()) - 1;
        try {
            if (!def.isNull() && (argc < def->getMinParamCount() || argc > def->getMaxParamCount())) {
                // With a wrong number of arguments the function is called on that many Void
                // values, so that the error comes in its own words.
                std::vector<ConstantSP> none(static_cast<size_t>(argc), ConstantSP(new Void()));
                def->call(&scope, none);
            }
            // A window, or move's step, written as a constant is tried on one value.
            const bool windowed = moving().count(name) > 0 || name == "ema" || name == "move";
            if (!def.isNull() && windowed && argc == 2 && constantNode(*node.children[2])) {
                // The series is one made-up value, as the trial is about the constant beside it.
                // An error while evaluating that constant is caught below as well.
                VectorSP values = Util::createVector(DT_DOUBLE, 1);
                values->setDouble(0, 1.0);
                std::vector<ConstantSP> args{values, valueOf(*node.children[2], tree, scope)};
                def->call(&scope, args);
            }
        } catch (const std::exception& e) {
            return e.what();
        }
    }
    for (const auto& child : node.children) {
        if (!child) continue;
        std::string found = failingCall(*child, tree, scope);
        if (!found.empty()) return found;
    }
    return "";
}

}  // namespace

// Empty text means either that no failing call was found or that the metric is no parsed
// expression. Functions are looked up in a new scope without variables.
std::string callFailingWithAnyRows(const ConstantSP& metric) {
    const Node* node = expressionOf(metric);
    if (node == nullptr) return "";
    Heap scope;
    return failingCall(*node, treeOf(metric), scope);
}

std::string laterRowReader(const ConstantSP& metric) {
    const Node* node = expressionOf(metric);
    if (node == nullptr) return "";
    Heap scope;
    return laterRowCall(*node, treeOf(metric), scope);
}

// The search starts outside any subscript, so a row count at the top level is reported.
std::string otherRowsReader(const ConstantSP& code, const Table& columns) {
    const Node* node = expressionOf(code);
    if (node == nullptr) return "";
    Heap scope;
    return otherRowsCall(*node, columns, scope, false);
}

// A metric that is no parsed expression counts as unbounded, the cautious answer for deciding how
// much history to keep.
int metricLookback(const ConstantSP& metric) {
    const Node* node = expressionOf(metric);
    return node == nullptr ? UNBOUNDED : lookback(*node);
}

// False when the metric is no expression or holds a node kind that names does not handle; the
// names collected by then are incomplete.
bool metricNames(const ConstantSP& metric, std::unordered_set<std::string>& out) {
    const Node* node = expressionOf(metric);
    return node != nullptr && names(*node, out);
}

// Splits a metric into recurrences and an outer expression reading their columns: cumsum(px) / 2
// becomes running$0 / 2 with first = 0. When nothing is split off, both parts of the result stay
// empty.
NestedRecurrences nestedRecurrences(const ConstantSP& metric, int first) {
    NestedRecurrences result;
    const Node* node = expressionOf(metric);
    while (node != nullptr && node->kind == NodeKind::MetaCode && node->children.size() == 1) node = node->children[0].get();
    if (node == nullptr) return result;
    std::vector<CumulativeMetric> recurrences;
    NodePtr outer = withRecurrenceColumns(*node, recurrences, first);
    // Entries gathered before a failed copy are dropped here with the local list, so the result
    // never holds recurrences without their outer expression.
    if (outer == nullptr || recurrences.empty()) return result;
    auto tree = std::make_shared<script::ParsedScript>();
    tree->root = std::move(outer);
    const Node* root = tree->root.get();
    result.outer = new MetaCode(ConstantSP(new script::ExprCode(std::move(tree), root)));
    result.recurrences = std::move(recurrences);
    return result;
}

// Recognises a metric only when the whole of it is one recurrence: cumsum(px) is, cumsum(px) + 1
// is not. The shortest window for nested calls does not apply, so mavg(px, 3) is accepted here.
CumulativeMetric cumulativeMetric(const ConstantSP& metric) {
    const Node* node = expressionOf(metric);
    while (node != nullptr && node->kind == NodeKind::MetaCode && node->children.size() == 1) {
        node = node->children[0].get();
    }
    if (node == nullptr) return CumulativeMetric();
    CumulativeMetric result = recurrenceOf(*node);
    if (result.kind == Cumulative::none) return result;
    const Node& argument = *node->children[1];
    const int rows = lookback(argument);
    // An empty metric is returned rather than the half-filled one, so a kind other than none
    // always comes with a bounded argument.
    if (rows == UNBOUNDED) return CumulativeMetric();
    ConstantSP code = metric;
    if (auto* meta = dynamic_cast<MetaCode*>(metric.get())) code = meta->getCode();
    const auto& tree = static_cast<script::ExprCode&>(*code).tree();
    // The argument shares the metric's own tree instead of a copy, as nothing in it is rewritten
    // here.
    result.argument = new MetaCode(ConstantSP(new script::ExprCode(tree, &argument)));
    result.argumentLookback = rows;
    if (argument.kind == NodeKind::Identifier) result.argumentName = argument.text;
    return result;
}

}  // namespace streaming
}  // namespace hcx
