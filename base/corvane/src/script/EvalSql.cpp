// SQL over in-memory tables: select/exec with where, group by, context by (csort, per-group
// limit), having, order by and limit; update, delete and insert.
#include <algorithm>
#include <cctype>
#include <cstring>
#include <exception>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "CodeObjects.h"
#include "SqlGroupAggregates.h"
#include "SqlGroupOrder.h"
#include "SqlGroupWindows.h"
#include "hcx/script/SqlGroups.h"
#include "SqlQuery.h"
#include "SqlSort.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/BasicTable.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Heap.h"
#include "hcx/Mutex.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"
#include "hcx/TableSnapshot.h"
#include "hcx/script/AstPrinter.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {
namespace script {

namespace {

using Names = std::shared_ptr<const std::vector<std::string>>;

ConstantSP evalOperand(Interpreter& in, const SqlOperand& op) {
    if (op.node != nullptr) return in.eval(*op.node);
    return in.evalCode(op.code);
}

// A condition given as several codes (a vector of them) holds where all of them hold.
ConstantSP evalCondition(Interpreter& in, const SqlOperand& op) {
    if (op.node == nullptr && !op.code.isNull() && op.code->getType() == DT_ANY && op.code->isVector()) {
        ConstantSP combined;
        for (INDEX i = 0; i < op.code->size(); ++i) {
            ConstantSP part = in.evalCode(op.code->get(i));
            combined = combined.isNull() ? part : OperatorImp::logicalAnd(in.heap(), combined, part);
        }
        return combined.isNull() ? ConstantSP(new Bool(1)) : combined;
    }
    return evalOperand(in, op);
}

std::string nodeColumnName(const Node& node) {
    switch (node.kind) {
        case NodeKind::Identifier: {
            std::size_t colons = node.text.rfind("::");
            return colons == std::string::npos ? node.text : node.text.substr(colons + 2);
        }
        case NodeKind::Member:
            return node.text;
        case NodeKind::Call: {
            std::string name = nodeColumnName(*node.children[0]);
            if (name.empty()) return name;
            if (!name.empty() && name.back() == '!') name.pop_back();
            for (std::size_t i = 1; i < node.children.size(); ++i) {
                std::string arg = nodeColumnName(*node.children[i]);
                if (!arg.empty()) name += "_" + arg;
            }
            return name;
        }
        default:
            return std::string();
    }
}

std::string operandName(const SqlOperand& op) {
    if (op.node != nullptr) return nodeColumnName(*op.node);
    ConstantSP code = codeOf(op.code);
    if (auto* object = dynamic_cast<CodeObject*>(code.get())) return object->columnName();
    return std::string();
}

// The operand as script text.
std::string operandText(const SqlOperand& op) {
    if (op.node != nullptr) return toScript(*op.node);
    if (op.code.isNull()) return std::string();
    if (op.code->isVector() && op.code->getType() == DT_ANY) {
        std::string joined;
        for (INDEX i = 0; i < op.code->size(); ++i) joined += (i ? ", " : "") + operandScript(op.code->get(i));
        return joined;
    }
    return operandScript(op.code);
}

// The value an operand computes, as script text: an alias given through meta code names the value
// and is no part of it.
std::string valueText(const SqlOperand& op) {
    if (auto* alias = dynamic_cast<const AliasCode*>(codeOf(op.code).get())) return operandScript(alias->code());
    return operandText(op);
}

// Output names are unique: a repeated name gets "_1", "_2", ...
std::string uniqueName(std::vector<std::string>& taken, std::string name, std::size_t position) {
    if (name.empty()) name = "col" + std::to_string(position);
    std::string candidate = name;
    for (int k = 1; std::find(taken.begin(), taken.end(), candidate) != taken.end(); ++k) {
        candidate = name + "_" + std::to_string(k);
    }
    taken.push_back(candidate);
    return candidate;
}

// ---- sorting ----

void checkSortLength(const ConstantSP& values, INDEX n) {
    if (values->size() != n) {
        throw RuntimeException("An ordering column has " + std::to_string(values->size()) + " values for " +
                               std::to_string(n) + " rows.");
    }
}

// Order of the rows of `scope` by the order clauses evaluated in it.
std::vector<INDEX> orderRows(Interpreter& in, const ColumnScope& scope, const std::vector<SqlOrder>& orders) {
    INDEX n = scope.rowCount();
    std::vector<SortKey> keys;
    in.withColumns(&scope, false, [&] {
        for (const SqlOrder& order : orders) {
            ConstantSP values = evalOperand(in, order.value);
            if (values->isScalar()) continue;
            checkSortLength(values, n);
            keys.push_back(SortKey{values, order.ascending});
        }
        return 0;
    });
    if (keys.empty()) {
        std::vector<INDEX> identity(static_cast<std::size_t>(n));
        std::iota(identity.begin(), identity.end(), 0);
        return identity;
    }
    return sortPermutation(keys, n);
}

// ---- results ----

ConstantSP makeTable(const std::vector<std::string>& names, std::vector<ConstantSP> columns) {
    INDEX length = 0;
    bool anyVector = false;
    for (const ConstantSP& c : columns) {
        if (!c->isScalar() && !c->isVector() && !c->isPair()) {
            throw RuntimeException("A select item must give a scalar or a vector, not a " +
                                   Util::getDataFormString(c->getForm()) + ".");
        }
    }
    for (const ConstantSP& c : columns) {
        if (!c->isScalar()) {
            if (anyVector && c->size() != length) {
                throw RuntimeException("The select items give columns of different lengths (" + std::to_string(length) +
                                       " and " + std::to_string(c->size()) + ").");
            }
            length = c->size();
            anyVector = true;
        }
    }
    if (!anyVector) length = 1;
    for (ConstantSP& c : columns) {
        if (c->isScalar()) c = broadcast(c, length);
        else if (!c->isVector()) {
            VectorSP copy = static_cast<Vector*>(c->getValue().get());
            copy->setForm(DF_VECTOR);
            c = copy;
        }
    }
    return Util::createTable(names, columns);
}

ConstantSP reorder(const ConstantSP& column, const std::vector<INDEX>& order) {
    if (column->isScalar()) return column;
    return column->get(indexVector(order));
}

long long limitOf(Interpreter& in, const SqlOperand& op) {
    ConstantSP value = evalOperand(in, op);
    if (!value->isScalar() || value->getCategory() != INTEGRAL || value->isNull()) {
        throw RuntimeException("The limit must be an integer.");
    }
    return value->getLong();
}

// First `limit` positions, or the last -limit when negative.
void applyLimit(std::vector<INDEX>& rows, long long limit) {
    long long n = static_cast<long long>(rows.size());
    if (limit >= 0) {
        if (limit < n) rows.resize(static_cast<std::size_t>(limit));
    } else if (-limit < n) {
        rows.erase(rows.begin(), rows.begin() + static_cast<std::ptrdiff_t>(n + limit));
    }
}

struct SourceTable {
    Names names;
    std::vector<ConstantSP> columns;
    INDEX rows = 0;
    bool ownColumns = false;  // the table's own columns, not a copy taken for this statement
};

// The session a query reads for: it sees its own transaction's changes.
long long readerOf(const Interpreter& in) {
    Session* session = in.heap() == nullptr ? nullptr : in.heap()->getSession();
    return session == nullptr ? NO_READER : session->getSessionId();
}

// reader: the session querying the table, or NO_READER for the target of a change, which works on
// the table's own rows, uncommitted ones included.
SourceTable readSource(const ConstantSP& value, long long reader) {
    if (value.isNull() || !value->isTable()) throw RuntimeException("The from clause must give a table.");
    // A table that others append to is queried through a copy of the rows it has now.
    const Table& shared = static_cast<const Table&>(*value);
    const ConstantSP copy = reader == NO_READER ? copyIfShared(shared) : readCopy(shared, reader);
    Table* table = static_cast<Table*>(copy ? copy.get() : value.get());
    auto names = std::make_shared<std::vector<std::string>>();
    SourceTable source;
    for (INDEX i = 0; i < table->columns(); ++i) {
        names->push_back(table->getColumnName(i));
        source.columns.push_back(table->getColumn(i));
    }
    source.names = names;
    source.rows = table->size();
    source.ownColumns = !copy;
    return source;
}

// The positions (into the source) of scope row positions.
std::vector<INDEX> basePositions(const ColumnScope& scope, const std::vector<INDEX>& local) {
    if (scope.rows().isNull()) return local;
    const ConstantSP& rows = scope.rows();
    INDEX n = rows->size();
    std::vector<INDEX> all(static_cast<std::size_t>(n));
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const INDEX* p = rows->getIndexConst(s, len, all.data() + s);
        if (p != all.data() + s) std::memcpy(all.data() + s, p, sizeof(INDEX) * static_cast<std::size_t>(len));
    }
    std::vector<INDEX> base(local.size());
    for (std::size_t i = 0; i < local.size(); ++i) base[i] = all[static_cast<std::size_t>(local[i])];
    return base;
}

// ---- statements by key ----

bool isColumnOf(const Node& node, const std::vector<std::string>& names) {
    return node.kind == NodeKind::Identifier && std::find(names.begin(), names.end(), node.text) != names.end();
}

// Values of `where` evaluated before its rows are read (what it fixes its columns to), kept so that
// its evaluation over the rows gives the same: a call (`rand`, `now`, a function with effects) runs
// once per statement, as it does when the statement scans.
using KnownValues = std::unordered_map<const Node*, ConstantSP>;

// Evaluates `where` over the rows in scope with the values known in advance.
template <class F>
ConstantSP withKnown(Interpreter& in, const KnownValues& known, F&& body) {
    if (known.empty()) return body();
    return in.withKnownValues(&known, body);
}

// A value the statement fixes a column to: an expression that reads no column of the table
// (`118 + 5`, `x + 1`, `int(x)`, `f(k - 1)`: literals, variables, operators and calls of named
// functions on such values), evaluated once.
bool isFixedValue(const Node& node, const std::vector<std::string>& names) {
    switch (node.kind) {
        case NodeKind::Literal:
        case NodeKind::SymbolVector: return true;
        case NodeKind::Identifier: return !isColumnOf(node, names) && node.text.find("::") == std::string::npos;
        case NodeKind::Unary: return isFixedValue(*node.children[0], names);
        case NodeKind::Binary: return isFixedValue(*node.children[0], names) && isFixedValue(*node.children[1], names);
        case NodeKind::Vector:
            return std::all_of(node.children.begin(), node.children.end(),
                               [&](const NodePtr& child) { return isFixedValue(*child, names); });
        case NodeKind::Call: {
            const Node& callee = *node.children[0];
            if (callee.kind != NodeKind::Identifier || isColumnOf(callee, names)) return false;
            return std::all_of(node.children.begin() + 1, node.children.end(),
                               [&](const NodePtr& argument) { return isFixedValue(*argument, names); });
        }
        default: return false;
    }
}

// The columns a `where` fixes: `col = value` (either way round) and `col in values`, alone or
// joined by `and`. Values that can't be read here leave the statement to the scan.
bool collectFixed(Interpreter& in, const Node& node, const std::vector<std::string>& names,
                  std::vector<CommittedRows::FixedColumn>& fixed, KnownValues& known) {
    if (node.kind == NodeKind::Binary && node.op == Op::And) {
        collectFixed(in, *node.children[0], names, fixed, known);
        collectFixed(in, *node.children[1], names, fixed, known);
        return true;
    }
    const Node* column = nullptr;
    const Node* value = nullptr;
    if (node.kind == NodeKind::Binary && node.op == Op::Eq) {
        for (int side = 0; side < 2; ++side) {
            if (isColumnOf(*node.children[side], names) && isFixedValue(*node.children[1 - side], names)) {
                column = node.children[side].get();
                value = node.children[1 - side].get();
            }
        }
    } else if (node.kind == NodeKind::Binary && node.op == Op::In && isColumnOf(*node.children[0], names) &&
               isFixedValue(*node.children[1], names)) {
        column = node.children[0].get();
        value = node.children[1].get();
    }
    if (column == nullptr) return false;
    try {
        ConstantSP values = in.withColumns(nullptr, false, [&] { return in.eval(*value); });
        known[value] = values;
        // `col = vector` compares row by row, not as a list of keys: the scan answers it.
        if (node.op == Op::Eq && !values->isScalar()) return true;
        int position = static_cast<int>(std::find(names.begin(), names.end(), column->text) - names.begin());
        fixed.push_back(CommittedRows::FixedColumn{position, values});
    } catch (const std::exception&) {
        // The scan reports what is wrong with the value.
    }
    return true;
}

std::vector<CommittedRows::FixedColumn> fixedColumns(Interpreter& in, const Node& where, const Table& table,
                                                     KnownValues& known) {
    std::vector<CommittedRows::FixedColumn> fixed;
    std::vector<std::string> names;
    for (INDEX c = 0; c < table.columns(); ++c) names.push_back(table.getColumnName(static_cast<int>(c)));
    collectFixed(in, where, names, fixed, known);
    return fixed;
}

// The rows of a keyed table a `where` that fixes a key selects candidates among, as `reader`
// sees them; null when the statement must scan the table.
ConstantSP rowsByKey(Interpreter& in, const ConstantSP& from, const Node& where, long long reader, KnownValues& known) {
    if (from.isNull() || !from->isTable()) return ConstantSP();
    auto* keyed = dynamic_cast<const CommittedRows*>(from.get());
    if (keyed == nullptr) return ConstantSP();
    std::vector<CommittedRows::FixedColumn> fixed = fixedColumns(in, where, static_cast<const Table&>(*from), known);
    return fixed.empty() ? ConstantSP() : keyed->seenRowsOfKeys(fixed, reader);
}

class QueryRunner {
public:
    QueryRunner(Interpreter& in, const SqlQuery& query) : in_(in), q_(query) {}

    ConstantSP run() {
        ConstantSP from = evalOperand(in_, q_.from);
        KnownValues known;
        ConstantSP byKey =
            q_.where.node == nullptr ? ConstantSP() : rowsByKey(in_, from, *q_.where.node, readerOf(in_), known);
        source_ = byKey.isNull() ? readSource(from, readerOf(in_)) : readSource(byKey, NO_READER);
        ColumnScope all(source_.names, source_.columns);
        ConstantSP rows;
        if (!q_.where.empty()) {
            ConstantSP mask = in_.withColumns(&all, true, [&] {
                return withKnown(in_, known, [&] { return evalCondition(in_, q_.where); });
            });
            rows = positionsOfTrue(mask, source_.rows);
        }
        ColumnScope filtered(source_.names, source_.columns, rows);
        return q_.groupBy.empty() ? plain(filtered) : grouped(filtered);
    }

private:
    // Values of the select items in the scope; stars expand to every column.
    // With `columnOf`, items that are plain columns are not evaluated: their value stays null and
    // columnOf gives the column (-1 for the evaluated items). With `only`, that item alone.
    void evaluateItems(const ColumnScope& scope, std::vector<std::string>& names, std::vector<ConstantSP>& values,
                       std::vector<int>* columnOf = nullptr, const SqlItem* only = nullptr) {
        in_.withColumns(&scope, false, [&] {
            for (std::size_t i = 0; i < q_.items.size(); ++i) {
                const SqlItem& item = q_.items[i];
                if (only != nullptr && &item != only) continue;
                if (item.star) {
                    for (std::size_t c = 0; c < scope.names().size(); ++c) {
                        names.push_back(scope.names()[c]);
                        values.push_back(columnOf != nullptr ? ConstantSP() : scope.column(c));
                        if (columnOf != nullptr) columnOf->push_back(static_cast<int>(c));
                    }
                    continue;
                }
                int column = columnOf != nullptr ? columnIndex(scope, item.value) : -1;
                if (columnOf != nullptr) columnOf->push_back(column);
                values.push_back(column >= 0 ? ConstantSP() : evalOperand(in_, item.value));
                names.push_back(item.alias.empty() ? operandName(item.value) : item.alias);
            }
            return 0;
        });
    }

    // What each item computes, as script text, in the order evaluateItems gives the items: a star
    // gives its columns' names.
    std::vector<std::string> itemTexts() const {
        std::vector<std::string> texts;
        for (const SqlItem& item : q_.items) {
            if (item.star) texts.insert(texts.end(), source_.names->begin(), source_.names->end());
            else texts.push_back(valueText(item.value));
        }
        return texts;
    }

    // The items over no rows, to name and type the columns of a result without a group. An item
    // that cannot be evaluated over no rows (`x[0]`) is typed by its value over one row of nulls.
    void evaluateItemsOverNoRows(std::vector<std::string>& names, std::vector<ConstantSP>& values) {
        ColumnScope none(source_.names, source_.columns, indexVector({}));
        std::vector<ConstantSP> nulls;
        for (const SqlItem& item : q_.items) {
            try {
                evaluateItems(none, names, values, nullptr, &item);
            } catch (const TraceableException&) {
                std::exception_ptr overNoRows = std::current_exception();
                if (nulls.empty()) nulls = nullRow();
                try {
                    evaluateItems(ColumnScope(source_.names, nulls), names, values, nullptr, &item);
                } catch (const TraceableException&) {
                    std::rethrow_exception(overNoRows);
                }
            }
        }
    }

    // One row of nulls, of each source column's type.
    std::vector<ConstantSP> nullRow() const {
        std::vector<ConstantSP> row;
        for (const ConstantSP& column : source_.columns) {
            if (!column->isVector()) {
                row.push_back(column);
                continue;
            }
            VectorSP one = static_cast<const Vector&>(*column).getInstance(1);
            one->setNull(0);
            row.push_back(one);
        }
        return row;
    }

    std::vector<std::string> finalNames(const std::vector<std::string>& raw) {
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < raw.size(); ++i) uniqueName(taken, raw[i], i);
        return taken;
    }

    // A result is a value of its own: a column still shared with the source table (a plain column
    // over all rows) or with an earlier item is copied; computed and gathered columns are new.
    void separateColumns(std::vector<ConstantSP>& columns) const {
        std::vector<const Constant*> taken;
        for (ConstantSP& column : columns) {
            if (column->isScalar()) continue;
            auto same = [&](const ConstantSP& other) { return other.get() == column.get(); };
            bool shared = std::find(taken.begin(), taken.end(), column.get()) != taken.end() ||
                          (source_.ownColumns && std::any_of(source_.columns.begin(), source_.columns.end(), same));
            if (shared) column = column->getValue();
            taken.push_back(column.get());
        }
    }

    ConstantSP finish(std::vector<std::string> names, std::vector<ConstantSP> columns) {
        separateColumns(columns);
        if (q_.exec) {
            if (columns.size() == 1) return columns[0];
        }
        return makeTable(finalNames(names), std::move(columns));
    }

    // Whether every item is a column of the scope (or every column).
    bool onlyColumns(const ColumnScope& scope) const {
        for (const SqlItem& item : q_.items) {
            if (item.star) continue;
            const Node* node = item.value.node;
            if (node == nullptr || node->kind != NodeKind::Identifier || !hasColumn(scope, node->text)) return false;
        }
        return !q_.items.empty();
    }

    ConstantSP plain(const ColumnScope& scope) {
        std::vector<std::string> names;
        std::vector<ConstantSP> values;
        if (!q_.orderBy.empty() && scope.rowCount() > 0 && onlyColumns(scope)) {
            // Plain columns: order the rows first, then gather each column once, in its final order.
            std::vector<INDEX> order = orderRows(in_, scope, q_.orderBy);
            if (!q_.limit.empty()) applyLimit(order, limitOf(in_, q_.limit));
            ColumnScope ordered(source_.names, source_.columns, indexVector(basePositions(scope, order)));
            evaluateItems(ordered, names, values);
            return finish(std::move(names), std::move(values));
        }
        evaluateItems(scope, names, values);
        INDEX n = scope.rowCount();
        bool perRow = false;
        for (const ConstantSP& v : values) perRow = perRow || (!v->isScalar() && v->size() == n);
        if (perRow && (!q_.orderBy.empty() || !q_.limit.empty())) {
            std::vector<INDEX> order = q_.orderBy.empty() ? allLocal(n) : orderRows(in_, scope, q_.orderBy);
            if (!q_.limit.empty()) applyLimit(order, limitOf(in_, q_.limit));
            for (ConstantSP& v : values) {
                if (!v->isScalar() && v->size() == n) v = reorder(v, order);
            }
        } else if (!q_.limit.empty() && !perRow) {
            limitOf(in_, q_.limit);  // checked even when there is one row
        }
        return finish(std::move(names), std::move(values));
    }

    // An item's column when no group is left: empty, of the type the item gives over no rows. A
    // vector it gives whatever the rows (`[1, 2]`) is no row of its own.
    static ConstantSP noRowsColumn(const ConstantSP& v) {
        if (v->isScalar()) return broadcast(v, 0);
        if (v->isVector() || v->isPair()) return static_cast<const Vector&>(*v).getInstance(0);
        return v->getInstance();
    }

    static std::vector<INDEX> allLocal(INDEX n) {
        std::vector<INDEX> v(static_cast<std::size_t>(n));
        std::iota(v.begin(), v.end(), 0);
        return v;
    }

    ConstantSP grouped(const ColumnScope& scope) {
        INDEX n = scope.rowCount();
        std::vector<ConstantSP> keys;
        std::vector<std::string> keyNames;
        in_.withColumns(&scope, false, [&] {
            for (const SqlOperand& g : q_.groupBy) {
                ConstantSP k = evalOperand(in_, g);
                if (k->isScalar()) k = broadcast(k, n);
                // A query's table, a dictionary or a set is no column, whatever its size.
                if (!k->isArray()) {
                    std::string form = Util::getDataFormString(k->getForm());
                    std::transform(form.begin(), form.end(), form.begin(), [](unsigned char c) { return std::tolower(c); });
                    throw RuntimeException("A grouping column must be a vector with one value per row, not a " + form + ".");
                }
                if (k->size() != n) throw RuntimeException("A grouping column must have one value per row.");
                keys.push_back(k);
                keyNames.push_back(operandName(g));
            }
            return 0;
        });
        GroupIds ids = groupIds(keys, n);
        ConstantSP whole = q_.contextBy ? contextByColumns(scope, ids, keys) : groupByColumns(scope, ids, keys, keyNames);
        if (!whole.isNull()) return whole;
        std::vector<std::vector<INDEX>> groups = ids.rowsOfEach();
        return q_.contextBy ? contextBy(scope, groups) : groupBy(scope, groups, keys, keyNames);
    }

    // A call of `arguments` arguments to the built-in of that name, which `grouped` says has a
    // grouped form.
    bool isGroupedCall(const Node& node, std::size_t arguments, bool (*grouped)(const std::string&)) {
        if (node.kind != NodeKind::Call || node.children.size() != arguments + 1) return false;
        const Node& callee = *node.children[0];
        if (callee.kind != NodeKind::Identifier || !grouped(callee.text)) return false;
        FunctionDefSP def = in_.findFunction(callee.text);
        return !def.isNull() && def->getFunctionDefType() == SYSFUNC && def->getName() == callee.text;
    }

    bool isGroupedAggregate(const Node& node) { return isGroupedCall(node, 1, &hasGroupedForm); }

    // Whether `node` computes the same per group as over all groups at once: constants, operators
    // and grouped aggregates outside, columns, constants and operators inside the aggregates.
    bool wholeColumnForm(const Node& node, bool inAggregate, const ColumnScope& scope, std::vector<const Node*>& calls) {
        switch (node.kind) {
            case NodeKind::Literal:
                return true;
            case NodeKind::Identifier:
                return inAggregate && hasColumn(scope, node.text);
            case NodeKind::Unary:
                return node.op == Op::Neg && wholeColumnForm(*node.children[0], inAggregate, scope, calls);
            case NodeKind::Binary:
                if (node.op == Op::And || node.op == Op::Or || node.op == Op::Pair) return false;
                return wholeColumnForm(*node.children[0], inAggregate, scope, calls) &&
                       wholeColumnForm(*node.children[1], inAggregate, scope, calls);
            case NodeKind::Call:
                if (inAggregate || !isGroupedAggregate(node)) return false;
                calls.push_back(&node);
                return wholeColumnForm(*node.children[1], true, scope, calls);
            default:
                return false;
        }
    }

    // Whether `node`, evaluated over the rows in group order, gives what the per-group path
    // gives group after group: constants, columns and operators row by row, and moving windows
    // of a literal width over such values. `calls` gets the windows, inner ones first.
    bool groupOrderForm(const Node& node, const ColumnScope& scope, std::vector<const Node*>& calls) {
        switch (node.kind) {
            case NodeKind::Literal:
                return true;
            case NodeKind::Identifier:
                return hasColumn(scope, node.text);
            case NodeKind::Unary:
                return node.op == Op::Neg && groupOrderForm(*node.children[0], scope, calls);
            case NodeKind::Binary:
                if (node.op == Op::And || node.op == Op::Or || node.op == Op::Pair) return false;
                return groupOrderForm(*node.children[0], scope, calls) && groupOrderForm(*node.children[1], scope, calls);
            case NodeKind::Call:
                if (!isGroupedCall(node, 2, &hasGroupedWindow) || node.children[2]->kind != NodeKind::Literal) return false;
                if (!groupOrderForm(*node.children[1], scope, calls)) return false;
                calls.push_back(&node);
                return true;
            default:
                return false;
        }
    }

    // Context by without evaluating the items group by group: the rows are put in group order
    // once, columns and operators evaluated over all of them, and each moving window runs over the
    // groups' slices of its argument. Null when an item or a clause needs the per-group path.
    ConstantSP contextByColumns(const ColumnScope& scope, const GroupIds& ids, const std::vector<ConstantSP>& keys) {
        if (!q_.csort.empty() || !q_.having.empty() || !q_.limit.empty() || ids.count() == 0) return ConstantSP();
        std::vector<const Node*> calls;
        for (const SqlItem& item : q_.items) {
            if (item.star) continue;
            if (item.value.node == nullptr || !groupOrderForm(*item.value.node, scope, calls)) return ConstantSP();
        }
        const INDEX n = scope.rowCount();
        GroupOrder order(ids, scope.rows(), keys);
        ColumnScope ordered(source_.names, source_.columns, order);
        std::unordered_map<const Node*, ConstantSP> known;
        std::vector<std::string> names;
        std::vector<ConstantSP> values;
        bool taken = in_.withColumns(&ordered, false, [&] {
            return in_.withKnownValues(&known, [&] {
                for (const Node* call : calls) {
                    ConstantSP result = groupedWindow(call->children[0]->text, in_.eval(*call->children[1]),
                                                      in_.eval(*call->children[2]), ids);
                    if (result.isNull()) return false;
                    known[call] = result;
                }
                evaluateItems(ordered, names, values);
                return true;
            });
        });
        if (!taken) return ConstantSP();
        for (ConstantSP& v : values) {
            if (v->isScalar()) v = broadcast(v, n);
            else if (!v->isVector() || v->size() != n) return ConstantSP();
        }
        if (!q_.orderBy.empty()) {
            std::vector<INDEX> order = orderRows(in_, ordered, q_.orderBy);
            for (ConstantSP& c : values) c = reorder(c, order);
        }
        return finish(std::move(names), std::move(values));
    }

    // The scope's column that the operand names plainly, or -1.
    static int columnIndex(const ColumnScope& scope, const SqlOperand& op) {
        if (op.node == nullptr || op.node->kind != NodeKind::Identifier) return -1;
        auto at = std::find(scope.names().begin(), scope.names().end(), op.node->text);
        return at == scope.names().end() ? -1 : static_cast<int>(at - scope.names().begin());
    }

    static bool hasColumn(const ColumnScope& scope, const std::string& name) {
        return std::find(scope.names().begin(), scope.names().end(), name) != scope.names().end();
    }

    // The grouping operand that is this plain column, or -1.
    int keyOperandOf(const Node& node) const {
        if (node.kind != NodeKind::Identifier) return -1;
        for (std::size_t k = 0; k < q_.groupBy.size(); ++k) {
            const Node* g = q_.groupBy[k].node;
            if (g != nullptr && g->kind == NodeKind::Identifier && g->text == node.text) return static_cast<int>(k);
        }
        return -1;
    }

    // The value of a grouping column for each group, as the per-group path builds it.
    static ConstantSP keyColumn(const ConstantSP& key, const GroupIds& ids) {
        DATA_CATEGORY c = key->getCategory();
        if (c == INTEGRAL || c == FLOATING || c == TEMPORAL || c == LOGICAL) return key->get(indexVector(ids.first));
        std::vector<ConstantSP> values;
        values.reserve(ids.first.size());
        for (INDEX row : ids.first) values.push_back(key->get(row));
        return makeVectorFrom(values);
    }

    // Group by without evaluating the items group by group: each aggregate runs once over its whole
    // argument by group id. Null when an item needs the per-group path.
    ConstantSP groupByColumns(const ColumnScope& scope, const GroupIds& ids, const std::vector<ConstantSP>& keys,
                              const std::vector<std::string>& keyNames) {
        if (!q_.having.empty() || ids.count() == 0) return ConstantSP();
        std::vector<const Node*> calls;
        for (const SqlItem& item : q_.items) {
            if (item.star || item.value.node == nullptr) return ConstantSP();
            const Node& node = *item.value.node;
            if (keyOperandOf(node) >= 0 && hasColumn(scope, node.text)) continue;
            std::size_t before = calls.size();
            if (!wholeColumnForm(node, false, scope, calls) || calls.size() == before) return ConstantSP();
        }
        std::unordered_map<const Node*, ConstantSP> known;
        bool grouped = in_.withColumns(&scope, false, [&] {
            for (const Node* call : calls) {
                ConstantSP values = in_.eval(*call->children[1]);
                ConstantSP result = groupedAggregate(call->children[0]->text, values, ids);
                if (result.isNull()) return false;
                known[call] = result;
            }
            return true;
        });
        if (!grouped) return ConstantSP();
        std::vector<std::string> itemNames;
        std::vector<ConstantSP> itemValues;
        for (const SqlItem& item : q_.items) {
            const Node& node = *item.value.node;
            int k = keyOperandOf(node);
            ConstantSP v = k >= 0 ? keyColumn(keys[static_cast<std::size_t>(k)], ids)
                                  : in_.withColumns(&scope, false, [&] {
                                        return in_.withKnownValues(&known, [&] { return in_.eval(node); });
                                    });
            if (v->isScalar() || !v->isVector() || v->size() != ids.count()) return ConstantSP();
            itemNames.push_back(item.alias.empty() ? operandName(item.value) : item.alias);
            itemValues.push_back(v);
        }
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        leadingKeys(itemNames, itemTexts(), keyNames, names, columns, [&](std::size_t k) { return keyColumn(keys[k], ids); });
        names.insert(names.end(), itemNames.begin(), itemNames.end());
        columns.insert(columns.end(), itemValues.begin(), itemValues.end());
        return orderedGroups(std::move(names), std::move(columns));
    }

    bool havingHolds(const ColumnScope& groupScope) {
        if (q_.having.empty()) return true;
        ConstantSP ok = in_.withColumns(&groupScope, false, [&] { return evalCondition(in_, q_.having); });
        if (!ok->isScalar()) {
            if (ok->size() == 0) return false;
            ok = ok->get(0);
        }
        return ok->getType() != DT_VOID && !ok->isNull() && ok->getBool() != 0;
    }

    ConstantSP groupBy(const ColumnScope& scope, const std::vector<std::vector<INDEX>>& groups,
                       const std::vector<ConstantSP>& keys, const std::vector<std::string>& keyNames) {
        std::vector<std::vector<ConstantSP>> keyValues(keys.size());
        std::vector<std::vector<ConstantSP>> itemValues;
        std::vector<std::string> itemNames;
        const std::vector<std::string> texts = itemTexts();
        std::vector<bool> isKey;  // a grouping column holds one value throughout its group
        for (const std::string& text : texts) isKey.push_back(isKeyText(text));
        bool kept = false;
        for (const std::vector<INDEX>& local : groups) {
            ColumnScope groupScope(source_.names, source_.columns, indexVector(basePositions(scope, local)));
            if (!havingHolds(groupScope)) continue;
            std::vector<std::string> names;
            std::vector<ConstantSP> values;
            evaluateItems(groupScope, names, values);
            if (!kept) {
                kept = true;
                itemValues.resize(values.size());
                itemNames = names;
            }
            for (std::size_t i = 0; i < values.size() && i < itemValues.size(); ++i) {
                ConstantSP v = values[i];
                if (!v->isScalar()) {
                    if (v->size() != 1 && !(i < isKey.size() && isKey[i] && v->size() > 0)) {
                        throw RuntimeException("The select item " + (names[i].empty() ? std::to_string(i) : names[i]) +
                                               " must give one value per group; use an aggregate function.");
                    }
                    v = v->get(0);
                }
                itemValues[i].push_back(v);
            }
            for (std::size_t k = 0; k < keys.size(); ++k) keyValues[k].push_back(keys[k]->get(local[0]));
        }
        if (!kept) return noGroups(keys, keyNames);
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        leadingKeys(itemNames, texts, keyNames, names, columns, [&](std::size_t k) { return makeVectorFrom(keyValues[k]); });
        for (std::size_t i = 0; i < itemValues.size(); ++i) {
            names.push_back(itemNames[i]);
            columns.push_back(makeVectorFrom(itemValues[i]));
        }
        return orderedGroups(std::move(names), std::move(columns));
    }

    // Group by when no group is left (no rows, or `having` kept none): the columns, in name, order
    // and type, that groups would give, without a row. The items are named and typed over no rows.
    ConstantSP noGroups(const std::vector<ConstantSP>& keys, const std::vector<std::string>& keyNames) {
        std::vector<std::string> itemNames;
        std::vector<ConstantSP> itemValues;
        evaluateItemsOverNoRows(itemNames, itemValues);
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        leadingKeys(itemNames, itemTexts(), keyNames, names, columns, [&](std::size_t k) { return groupValuesColumn(keys[k]); });
        for (std::size_t i = 0; i < itemValues.size(); ++i) {
            names.push_back(itemNames[i]);
            columns.push_back(groupValuesColumn(itemValues[i]));
        }
        return orderedGroups(std::move(names), std::move(columns));
    }

    // An empty column of the type a column of one value per group takes: the groups' values are
    // gathered as makeVectorFrom gathers them, which gives SYMBOL values as STRING.
    static ConstantSP groupValuesColumn(const ConstantSP& v) {
        ConstantSP column = noRowsColumn(v);
        if (column->isVector() && column->getType() == DT_SYMBOL) return ConstantSP(Util::createVector(DT_STRING, 0));
        return column;
    }

    // Whether an item computing `text` is a grouping column, which holds one value per group.
    bool isKeyText(const std::string& text) const {
        return std::any_of(q_.groupBy.begin(), q_.groupBy.end(), [&](const SqlOperand& g) { return valueText(g) == text; });
    }

    // A select's result starts with the grouping columns that are not among its items. An item
    // selects a grouping column when it is that column under its name, or under any name when the
    // column has none of its own (`k % 2 as g`): one only named like it (`count(x) as k`) leaves the
    // column in place, and takes the next free name.
    template <class Column>
    void leadingKeys(const std::vector<std::string>& itemNames, const std::vector<std::string>& itemTexts,
                     const std::vector<std::string>& keyNames, std::vector<std::string>& names,
                     std::vector<ConstantSP>& columns, Column column) const {
        if (q_.exec) return;
        for (std::size_t k = 0; k < keyNames.size(); ++k) {
            const std::string key = valueText(q_.groupBy[k]);
            bool selected = false;
            for (std::size_t i = 0; i < itemNames.size() && i < itemTexts.size(); ++i) {
                selected = selected || (itemTexts[i] == key && (itemNames[i] == keyNames[k] || keyNames[k].empty()));
            }
            if (selected) continue;
            names.push_back(keyNames[k]);
            columns.push_back(column(k));
        }
    }

    // The group rows in the order and number `order by` and `limit` ask.
    ConstantSP orderedGroups(std::vector<std::string> names, std::vector<ConstantSP> columns) {
        if (!q_.orderBy.empty() || !q_.limit.empty()) {
            INDEX rows = columns.empty() ? 0 : columns[0]->size();
            std::vector<INDEX> order = allLocal(rows);
            if (!q_.orderBy.empty()) {
                auto resultNames = std::make_shared<std::vector<std::string>>(names);
                ColumnScope resultScope(resultNames, columns);
                order = orderRows(in_, resultScope, q_.orderBy);
            }
            if (!q_.limit.empty()) applyLimit(order, limitOf(in_, q_.limit));
            for (ConstantSP& c : columns) c = reorder(c, order);
        }
        return finish(std::move(names), std::move(columns));
    }

    ConstantSP contextBy(const ColumnScope& scope, const std::vector<std::vector<INDEX>>& groups) {
        std::vector<std::vector<ConstantSP>> parts;
        std::vector<std::string> itemNames;
        std::vector<INDEX> sourceRows;  // source position of every output row
        sourceRows.reserve(static_cast<std::size_t>(scope.rowCount()));
        std::vector<int> columnOf;      // the source column of each plain-column item, else -1
        long long limit = 0;
        bool hasLimit = !q_.limit.empty();
        if (hasLimit) limit = limitOf(in_, q_.limit);
        for (const std::vector<INDEX>& local : groups) {
            std::vector<INDEX> base = basePositions(scope, local);
            if (!q_.csort.empty()) {
                ColumnScope unsorted(source_.names, source_.columns, indexVector(base));
                std::vector<INDEX> order = orderRows(in_, unsorted, q_.csort);
                std::vector<INDEX> sorted(order.size());
                for (std::size_t i = 0; i < order.size(); ++i) sorted[i] = base[static_cast<std::size_t>(order[i])];
                base.swap(sorted);
            }
            if (hasLimit) applyLimit(base, limit);
            if (base.empty()) continue;
            ColumnScope groupScope(source_.names, source_.columns, indexVector(base));
            if (!havingHolds(groupScope)) continue;
            std::vector<std::string> names;
            std::vector<ConstantSP> values;
            columnOf.clear();
            evaluateItems(groupScope, names, values, &columnOf);
            if (parts.empty()) {
                parts.resize(values.size());
                itemNames = names;
            }
            INDEX length = static_cast<INDEX>(base.size());
            for (std::size_t i = 0; i < values.size() && i < parts.size(); ++i) {
                ConstantSP v = values[i];
                if (v.isNull()) continue;  // a plain column: gathered once at the end
                if (v->isScalar()) v = broadcast(v, length);
                else if (v->size() != length) {
                    throw RuntimeException("The select item " + (names[i].empty() ? std::to_string(i) : names[i]) +
                                           " must give one value per row of its group or one per group.");
                }
                parts[i].push_back(v);
            }
            sourceRows.insert(sourceRows.end(), base.begin(), base.end());
        }
        std::vector<ConstantSP> columns;
        if (parts.empty()) {
            std::vector<std::string> emptyNames;
            std::vector<ConstantSP> emptyValues;
            evaluateItemsOverNoRows(emptyNames, emptyValues);
            for (const ConstantSP& v : emptyValues) columns.push_back(noRowsColumn(v));
            itemNames = emptyNames;
        } else {
            ConstantSP rows = indexVector(sourceRows);
            for (std::size_t i = 0; i < parts.size(); ++i) {
                int column = i < columnOf.size() ? columnOf[i] : -1;
                columns.push_back(column >= 0 ? source_.columns[static_cast<std::size_t>(column)]->get(rows)
                                              : concatenate(parts[i]));
            }
        }
        if (!q_.orderBy.empty() && !sourceRows.empty()) {
            ColumnScope outputRows(source_.names, source_.columns, indexVector(sourceRows));
            std::vector<INDEX> order = orderRows(in_, outputRows, q_.orderBy);
            for (ConstantSP& c : columns) c = reorder(c, order);
        }
        return finish(std::move(itemNames), std::move(columns));
    }

    Interpreter& in_;
    const SqlQuery& q_;
    SourceTable source_;
};

SqlQuery queryOfNode(const Node& node) {
    const SqlParts& sql = *node.sql;
    SqlQuery q;
    q.exec = sql.exec;
    for (const SelectColumn& column : sql.columns) {
        SqlItem item;
        item.star = column.expr->kind == NodeKind::Star;
        item.value.node = column.expr.get();
        item.alias = column.alias;
        q.items.push_back(item);
    }
    q.from.node = sql.table.get();
    q.where.node = sql.where.get();
    for (const NodePtr& g : sql.groupBy) q.groupBy.push_back(SqlOperand{g.get(), ConstantSP()});
    q.contextBy = sql.contextBy;
    for (const OrderColumn& o : sql.orderBy) q.orderBy.push_back(SqlOrder{SqlOperand{o.expr.get(), ConstantSP()}, o.ascending});
    q.limit.node = sql.limit.get();
    return q;
}

// The table a data change works on, with its columns in scope and the rows `where` selects.
struct Target {
    ConstantSP value;
    Table* table = nullptr;
    SourceTable source;
    CommittedRows* keyed = nullptr;  // a table of transactions, changed through its own hooks
    std::vector<CommittedRows::FixedColumn> fixed;  // what `where` fixes of its columns
    KnownValues known;                              // the values it fixes them to
    bool seen = false;  // the source is the rows the writer sees, not the table's (see targetOf)
};

// The table's own columns, for a table the statement holds the lock of.
SourceTable ownSource(const Table& table) {
    auto names = std::make_shared<std::vector<std::string>>();
    SourceTable source;
    for (INDEX i = 0; i < table.columns(); ++i) {
        names->push_back(table.getColumnName(static_cast<int>(i)));
        source.columns.push_back(table.getColumn(i));
    }
    source.names = names;
    source.rows = table.size();
    source.ownColumns = true;
    return source;
}

Target targetOf(Interpreter& in, const Node& node, const ConstantSP& value = ConstantSP()) {
    Target target;
    target.value = value.isNull() ? in.eval(*node.sql->table) : value;
    if (!target.value->isTable()) throwRuntimeError(node.sql->table->pos, "The target of the statement is not a table.");
    target.table = static_cast<Table*>(target.value.get());
    target.keyed = dynamic_cast<CommittedRows*>(target.table);
    if (target.keyed != nullptr) {
        // Changed under its lock (lockTarget; an insert's append takes it). The statement selects
        // among, and computes from, the rows its session sees: the table's own, in place, unless
        // other sessions' open work changed some; then a copy of what it sees, whose rows are
        // written in the table by key.
        if (node.sql->where) target.fixed = fixedColumns(in, *node.sql->where, *target.table, target.known);
        const long long writer = readerOf(in);
        target.seen = writer != NO_READER && target.keyed->holdsOthersChanges(writer);
        if (!target.seen) {
            target.source = ownSource(*target.table);
        } else {
            ConstantSP seen = target.fixed.empty() ? ConstantSP() : target.keyed->seenRowsOfKeys(target.fixed, writer);
            if (seen.isNull()) seen = statementSnapshot(*target.table);  // the rows its reads of the table see
            if (seen.isNull()) seen = readCopy(*target.table, writer);
            target.source = readSource(seen, NO_READER);
        }
    } else {
        target.source = readSource(target.value, NO_READER);
    }
    return target;
}

// The positions among `candidates` (positions into the source; null for all) that `where` keeps.
ConstantSP whereAmong(Interpreter& in, const Node& where, const SourceTable& source, const ConstantSP& candidates,
                      const KnownValues& known) {
    ColumnScope scope(source.names, source.columns, candidates);
    ConstantSP mask = in.withColumns(&scope, true, [&] { return withKnown(in, known, [&] { return in.eval(where); }); });
    if (candidates.isNull()) return positionsOfTrue(mask, source.rows);
    ConstantSP local = positionsOfTrue(mask, candidates->size());
    std::vector<INDEX> rows(static_cast<std::size_t>(local->size()));
    for (INDEX i = 0; i < local->size(); ++i) rows[static_cast<std::size_t>(i)] = candidates->getIndex(local->getIndex(i));
    return indexVector(rows);
}

ConstantSP whereRows(Interpreter& in, const Node& node, const Target& target) {
    if (!node.sql->where) return ConstantSP();
    // A key the statement fixes: its index gives the candidates, so the cost does not grow with the table.
    ConstantSP candidates = target.fixed.empty() || target.seen || !target.source.ownColumns
                                ? ConstantSP()
                                : target.keyed->rowsOfKeys(target.fixed);
    return whereAmong(in, *node.sql->where, target.source, candidates, target.known);
}

// The rows a change writes (`rows`, positions into the source; null for all), as positions into
// the table. A table of transactions learns them first, whatever the new values.
ConstantSP writtenRows(const Target& target, const ConstantSP& rows) {
    if (target.keyed == nullptr) return rows;
    target.keyed->noteWrites(target.source.columns, rows);
    return target.seen ? target.keyed->positionsInTable(target.source.columns, rows) : rows;
}

}  // namespace

ConstantSP runQuery(Interpreter& interpreter, const SqlQuery& query) { return QueryRunner(interpreter, query).run(); }

std::string queryScript(const SqlQuery& q) {
    auto text = operandText;
    std::string s = q.exec ? "exec " : "select ";
    for (std::size_t i = 0; i < q.items.size(); ++i) {
        if (i) s += ", ";
        s += q.items[i].star ? "*" : text(q.items[i].value);
        if (!q.items[i].alias.empty()) s += " as " + q.items[i].alias;
    }
    s += " from " + text(q.from);
    if (!q.where.empty()) s += " where " + text(q.where);
    if (!q.groupBy.empty()) {
        s += q.contextBy ? " context by " : " group by ";
        for (std::size_t i = 0; i < q.groupBy.size(); ++i) s += (i ? ", " : "") + text(q.groupBy[i]);
    }
    if (!q.csort.empty()) {
        s += " csort ";
        for (std::size_t i = 0; i < q.csort.size(); ++i) {
            s += (i ? ", " : "") + text(q.csort[i].value) + (q.csort[i].ascending ? "" : " desc");
        }
    }
    if (!q.having.empty()) s += " having " + text(q.having);
    if (!q.orderBy.empty()) {
        s += " order by ";
        for (std::size_t i = 0; i < q.orderBy.size(); ++i) {
            s += (i ? ", " : "") + text(q.orderBy[i].value) + (q.orderBy[i].ascending ? "" : " desc");
        }
    }
    if (!q.limit.empty()) s += " limit " + text(q.limit);
    return s;
}

ConstantSP Interpreter::evalSelect(const Node& node) {
    SqlQuery query = queryOfNode(node);
    return runQuery(*this, query);
}

// A table others read on other threads (one with a lock) is changed whole under its lock: they
// see it before the statement or after it. A read-only table is refused as an insert refuses it.
static std::unique_ptr<TableChangeGuard> lockTarget(Interpreter& in, const Node& node, ConstantSP& value) {
    value = in.eval(*node.sql->table);
    if (!value->isTable()) throwRuntimeError(node.sql->table->pos, "The target of the statement is not a table.");
    if (static_cast<Table&>(*value).isReadOnly()) throwRuntimeError(node.pos, static_cast<Table&>(*value).readOnlyRefusal());
    return std::make_unique<TableChangeGuard>(static_cast<Table&>(*value));
}

ConstantSP Interpreter::evalUpdate(const Node& node) {
    ConstantSP value;
    auto locked = lockTarget(*this, node, value);
    Target target = targetOf(*this, node, value);
    ConstantSP rows = whereRows(*this, node, target);
    const ConstantSP tableRows = writtenRows(target, rows);
    ColumnScope scope(target.source.names, target.source.columns, rows);
    std::vector<ConstantSP> values;
    withColumns(&scope, false, [&] {
        for (const SetClause& set : node.sql->sets) values.push_back(eval(*set.value));
        return 0;
    });
    INDEX count = scope.rowCount();
    // A keyed table's keys stay unique only if they are never rewritten in place.
    for (const SetClause& set : node.sql->sets) {
        int index = target.table->getColumnIndex(set.column);
        for (int k = 0; index >= 0 && k < target.table->getKeyColumnCount(); ++k) {
            if (target.table->getKeyColumnIndex(k) == index) {
                throwRuntimeError(set.pos, "The key column " + set.column + " of a keyed table can't be updated.");
            }
        }
    }
    // Every value is of the rows as they were: one that is a column an earlier clause writes (a
    // plain column over all rows) is copied before that write.
    std::vector<const Constant*> written;
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (std::find(written.begin(), written.end(), values[i].get()) != written.end()) values[i] = values[i]->getValue();
        int index = target.table->getColumnIndex(node.sql->sets[i].column);
        if (index >= 0) written.push_back(target.table->getColumn(index).get());
    }
    // Each column takes its new values as a table door does, checked before any row is written.
    for (std::size_t i = 0; i < values.size(); ++i) {
        const SetClause& set = node.sql->sets[i];
        int index = target.table->getColumnIndex(set.column);
        if (index < 0) continue;
        std::string refusal;
        if (!crossIntoColumn(*target.table->getColumn(index), values[i], set.column, refusal))
            throwRuntimeError(set.pos, refusal);
    }
    // A keyed table's indexes follow the rows written, also when a later clause fails.
    struct Reindex {
        CommittedRows* keyed;
        const ConstantSP& rows;
        ~Reindex() {
            if (keyed != nullptr) keyed->wroteRows(rows);
        }
    } reindex{target.keyed, tableRows};
    for (std::size_t i = 0; i < values.size(); ++i) {
        const SetClause& set = node.sql->sets[i];
        int index = target.table->getColumnIndex(set.column);
        if (index < 0) throwRuntimeError(set.pos, "The table has no column " + set.column + ".");
        if (!values[i]->isScalar() && values[i]->size() != count) {
            throwRuntimeError(set.pos, "The new values of " + set.column + " have " + std::to_string(values[i]->size()) +
                                           " elements for " + std::to_string(count) + " rows.");
        }
        ConstantSP column = target.table->getColumn(index);
        if (!column->isVector()) throwRuntimeError(set.pos, "The column " + set.column + " can't be updated.");
        bool ok = tableRows.isNull() ? (count == 0 || static_cast<Vector*>(column.get())->fill(0, count, values[i], 0))
                                     : column->set(tableRows, values[i]);
        if (!ok) {
            throwRuntimeError(set.pos, "Can't write " + Util::getDataTypeString(values[i]->getType()) + " values into the " +
                                           Util::getDataTypeString(column->getType()) + " column " + set.column + ".");
        }
    }
    return target.value;
}

ConstantSP Interpreter::evalDelete(const Node& node) {
    ConstantSP value;
    auto locked = lockTarget(*this, node, value);
    Target target = targetOf(*this, node, value);
    ConstantSP rows = whereRows(*this, node, target);
    if (target.keyed != nullptr) {
        // Its indexes follow the rows it loses.
        target.keyed->removeRows(writtenRows(target, rows));
        return target.value;
    }
    INDEX n = target.source.rows;
    std::vector<char> drop(static_cast<std::size_t>(n), rows.isNull() ? 1 : 0);
    if (!rows.isNull()) {
        for (INDEX i = 0; i < rows->size(); ++i) drop[static_cast<std::size_t>(rows->getIndex(i))] = 1;
    }
    std::vector<INDEX> keep;
    for (INDEX i = 0; i < n; ++i) {
        if (!drop[static_cast<std::size_t>(i)]) keep.push_back(i);
    }
    if (static_cast<INDEX>(keep.size()) == n) return target.value;
    ConstantSP keepIndex = indexVector(keep);
    // Gather everything first so that a refused column leaves the table whole.
    std::vector<ConstantSP> kept;
    for (const ConstantSP& column : target.source.columns) {
        if (!column->isVector()) throwRuntimeError(node.pos, "Can't delete rows of this table.");
        kept.push_back(column->get(keepIndex));
    }
    // The table's own columns: the source may be a copy of a table others read.
    for (std::size_t c = 0; c < kept.size(); ++c) {
        ConstantSP own = target.table->getColumn(static_cast<INDEX>(c));
        if (!own->isVector()) throwRuntimeError(node.pos, "Can't delete rows of this table.");
        Vector* column = static_cast<Vector*>(own.get());
        column->clear();
        if (!kept[c]->isScalar() && kept[c]->size() > 0 && !column->append(kept[c])) {
            throwRuntimeError(node.pos, "Can't delete rows of this table.");
        }
    }
    return target.value;
}

ConstantSP Interpreter::evalInsert(const Node& node) {
    ConstantSP value = eval(*node.sql->table);
    if (!value->isTable()) throwRuntimeError(node.sql->table->pos, "The target of the statement is not a table.");
    Table* table = static_cast<Table*>(value.get());
    // The values are of the table as the rows go in (values that read it are part of the statement).
    TableChangeGuard lock(*table);
    std::vector<ConstantSP> values;
    for (const NodePtr& v : node.sql->values) values.push_back(eval(*v));
    if (static_cast<INDEX>(values.size()) != table->columns()) {
        throwRuntimeError(node.pos, "The table has " + std::to_string(table->columns()) + " columns but " +
                                        std::to_string(values.size()) + " values were given.");
    }
    INDEX inserted = 0;
    std::string error;
    if (!table->append(values, inserted, error)) throwRuntimeError(node.pos, error);
    return value;
}

}  // namespace script
}  // namespace hcx
