// SQL over in-memory tables: select/exec with where, group by, context by (csort, per-group
// limit), having, order by and limit; update, delete and insert.
#include <algorithm>
#include <cstring>
#include <memory>
#include <numeric>
#include <unordered_map>

#include "CodeObjects.h"
#include "SqlQuery.h"
#include "ValueBuild.h"
#include "hcx/BasicTable.h"
#include "hcx/ContainerFactory.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/script/AstPrinter.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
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

struct SortKey {
    int kind = 0;  // 0 integral, 1 floating, 2 text
    std::vector<long long> ints;
    std::vector<double> doubles;
    std::vector<std::string> texts;
    bool ascending = true;
};

SortKey makeSortKey(const ConstantSP& values, INDEX n, bool ascending) {
    SortKey key;
    key.ascending = ascending;
    if (values->size() != n) {
        throw RuntimeException("An ordering column has " + std::to_string(values->size()) + " values for " +
                               std::to_string(n) + " rows.");
    }
    DATA_CATEGORY category = values->getCategory();
    if (category == LITERAL || category == BINARY || category == MIXED) {
        key.kind = 2;
        key.texts.resize(static_cast<std::size_t>(n));
        for (INDEX i = 0; i < n; ++i) key.texts[static_cast<std::size_t>(i)] = values->getString(i);
    } else if (category == FLOATING || category == DENARY) {
        key.kind = 1;
        key.doubles.resize(static_cast<std::size_t>(n));
        for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
            const double* p = values->getDoubleConst(s, len, key.doubles.data() + s);
            if (p != key.doubles.data() + s) std::memcpy(key.doubles.data() + s, p, sizeof(double) * len);
        }
    } else {
        key.kind = 0;
        key.ints.resize(static_cast<std::size_t>(n));
        for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
            const long long* p = values->getLongConst(s, len, key.ints.data() + s);
            if (p != key.ints.data() + s) std::memcpy(key.ints.data() + s, p, sizeof(long long) * len);
        }
    }
    return key;
}

// Stable order of 0..n-1 by the keys; nulls sort first ascending.
std::vector<INDEX> sortPermutation(const std::vector<SortKey>& keys, INDEX n) {
    std::vector<INDEX> order(static_cast<std::size_t>(n));
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&](INDEX a, INDEX b) {
        for (const SortKey& key : keys) {
            int c = 0;
            if (key.kind == 0) c = key.ints[a] < key.ints[b] ? -1 : (key.ints[a] > key.ints[b] ? 1 : 0);
            else if (key.kind == 1) c = key.doubles[a] < key.doubles[b] ? -1 : (key.doubles[a] > key.doubles[b] ? 1 : 0);
            else c = key.texts[a].compare(key.texts[b]);
            if (c != 0) return key.ascending ? c < 0 : c > 0;
        }
        return false;
    });
    return order;
}

// Order of the rows of `scope` by the order clauses evaluated in it.
std::vector<INDEX> orderRows(Interpreter& in, const ColumnScope& scope, const std::vector<SqlOrder>& orders) {
    INDEX n = scope.rowCount();
    std::vector<SortKey> keys;
    in.withColumns(&scope, false, [&] {
        for (const SqlOrder& order : orders) {
            ConstantSP values = evalOperand(in, order.value);
            if (values->isScalar()) continue;
            keys.push_back(makeSortKey(values, n, order.ascending));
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

// ---- grouping ----

// Dense codes of the values in first-appearance order.
std::vector<int> encodeKey(const ConstantSP& values, INDEX n) {
    std::vector<int> codes(static_cast<std::size_t>(n));
    DATA_CATEGORY category = values->getCategory();
    if (category == LITERAL || category == BINARY || category == MIXED) {
        std::unordered_map<std::string, int> seen;
        for (INDEX i = 0; i < n; ++i) {
            auto it = seen.emplace(values->getString(i), static_cast<int>(seen.size())).first;
            codes[static_cast<std::size_t>(i)] = it->second;
        }
        return codes;
    }
    std::unordered_map<long long, int> seen;
    long long lbuf[Util::BUF_SIZE];
    double dbuf[Util::BUF_SIZE];
    bool floating = category == FLOATING || category == DENARY;
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const long long* lp = nullptr;
        const double* dp = nullptr;
        if (floating) dp = values->getDoubleConst(s, len, dbuf);
        else lp = values->getLongConst(s, len, lbuf);
        for (int k = 0; k < len; ++k) {
            long long bits;
            if (floating) std::memcpy(&bits, dp + k, sizeof bits);
            else bits = lp[k];
            auto it = seen.emplace(bits, static_cast<int>(seen.size())).first;
            codes[static_cast<std::size_t>(s + k)] = it->second;
        }
    }
    return codes;
}

// Row positions (into the scope's rows) of each group, groups in first-appearance order.
std::vector<std::vector<INDEX>> groupRows(const std::vector<ConstantSP>& keys, INDEX n) {
    std::vector<int> group(static_cast<std::size_t>(n), 0);
    if (keys.size() == 1) {
        group = encodeKey(keys[0], n);
    } else {
        std::vector<std::vector<int>> codes;
        for (const ConstantSP& key : keys) codes.push_back(encodeKey(key, n));
        std::unordered_map<std::string, int> seen;
        std::string composite;
        for (INDEX i = 0; i < n; ++i) {
            composite.clear();
            for (const auto& c : codes) composite.append(reinterpret_cast<const char*>(&c[i]), sizeof(int));
            group[static_cast<std::size_t>(i)] = seen.emplace(composite, static_cast<int>(seen.size())).first->second;
        }
    }
    std::vector<std::vector<INDEX>> groups;
    for (INDEX i = 0; i < n; ++i) {
        std::size_t g = static_cast<std::size_t>(group[static_cast<std::size_t>(i)]);
        if (g >= groups.size()) groups.resize(g + 1);
        groups[g].push_back(i);
    }
    return groups;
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
};

SourceTable readSource(const ConstantSP& value) {
    if (value.isNull() || !value->isTable()) throw RuntimeException("The from clause must give a table.");
    Table* table = static_cast<Table*>(value.get());
    auto names = std::make_shared<std::vector<std::string>>();
    SourceTable source;
    for (INDEX i = 0; i < table->columns(); ++i) {
        names->push_back(table->getColumnName(i));
        source.columns.push_back(table->getColumn(i));
    }
    source.names = names;
    source.rows = table->size();
    return source;
}

// The positions (into the source) of scope row positions.
std::vector<INDEX> basePositions(const ColumnScope& scope, const std::vector<INDEX>& local) {
    if (scope.rows().isNull()) return local;
    std::vector<INDEX> base(local.size());
    const ConstantSP& rows = scope.rows();
    for (std::size_t i = 0; i < local.size(); ++i) base[i] = rows->getIndex(local[i]);
    return base;
}

class QueryRunner {
public:
    QueryRunner(Interpreter& in, const SqlQuery& query) : in_(in), q_(query) {}

    ConstantSP run() {
        source_ = readSource(evalOperand(in_, q_.from));
        ColumnScope all(source_.names, source_.columns);
        ConstantSP rows;
        if (!q_.where.empty()) {
            ConstantSP mask = in_.withColumns(&all, true, [&] { return evalCondition(in_, q_.where); });
            rows = positionsOfTrue(mask, source_.rows);
        }
        ColumnScope filtered(source_.names, source_.columns, rows);
        return q_.groupBy.empty() ? plain(filtered) : grouped(filtered);
    }

private:
    // Values of the select items in the scope; stars expand to every column.
    void evaluateItems(const ColumnScope& scope, std::vector<std::string>& names, std::vector<ConstantSP>& values) {
        in_.withColumns(&scope, false, [&] {
            for (std::size_t i = 0; i < q_.items.size(); ++i) {
                const SqlItem& item = q_.items[i];
                if (item.star) {
                    for (std::size_t c = 0; c < scope.names().size(); ++c) {
                        names.push_back(scope.names()[c]);
                        values.push_back(scope.column(c));
                    }
                    continue;
                }
                values.push_back(evalOperand(in_, item.value));
                names.push_back(item.alias.empty() ? operandName(item.value) : item.alias);
            }
            return 0;
        });
    }

    std::vector<std::string> finalNames(const std::vector<std::string>& raw) {
        std::vector<std::string> taken;
        for (std::size_t i = 0; i < raw.size(); ++i) uniqueName(taken, raw[i], i);
        return taken;
    }

    ConstantSP finish(std::vector<std::string> names, std::vector<ConstantSP> columns) {
        if (q_.exec) {
            if (columns.size() == 1) return columns[0];
        }
        return makeTable(finalNames(names), std::move(columns));
    }

    ConstantSP plain(const ColumnScope& scope) {
        std::vector<std::string> names;
        std::vector<ConstantSP> values;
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
                if (k->size() != n) throw RuntimeException("A grouping column must have one value per row.");
                keys.push_back(k);
                keyNames.push_back(operandName(g));
            }
            return 0;
        });
        std::vector<std::vector<INDEX>> groups = groupRows(keys, n);
        return q_.contextBy ? contextBy(scope, groups) : groupBy(scope, groups, keys, keyNames);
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
        for (const std::vector<INDEX>& local : groups) {
            ColumnScope groupScope(source_.names, source_.columns, indexVector(basePositions(scope, local)));
            if (!havingHolds(groupScope)) continue;
            std::vector<std::string> names;
            std::vector<ConstantSP> values;
            evaluateItems(groupScope, names, values);
            if (itemValues.empty()) {
                itemValues.resize(values.size());
                itemNames = names;
            }
            for (std::size_t i = 0; i < values.size() && i < itemValues.size(); ++i) {
                ConstantSP v = values[i];
                // A grouping column holds one value throughout its group.
                bool isKey = std::find(keyNames.begin(), keyNames.end(), names[i]) != keyNames.end();
                if (!v->isScalar()) {
                    if (v->size() != 1 && !(isKey && v->size() > 0)) {
                        throw RuntimeException("The select item " + (names[i].empty() ? std::to_string(i) : names[i]) +
                                               " must give one value per group; use an aggregate function.");
                    }
                    v = v->get(0);
                }
                itemValues[i].push_back(v);
            }
            for (std::size_t k = 0; k < keys.size(); ++k) keyValues[k].push_back(keys[k]->get(local[0]));
        }
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        if (!q_.exec) {
            for (std::size_t k = 0; k < keys.size(); ++k) {
                if (std::find(itemNames.begin(), itemNames.end(), keyNames[k]) != itemNames.end()) continue;
                names.push_back(keyNames[k]);
                columns.push_back(keyValues[k].empty() ? keys[k]->getInstance() : makeVectorFrom(keyValues[k]));
            }
        }
        if (itemValues.empty() && groups.empty()) {
            // No rows: empty columns named after the items.
            std::vector<std::string> emptyNames;
            std::vector<ConstantSP> emptyValues;
            evaluateItems(scope, emptyNames, emptyValues);
            for (std::size_t i = 0; i < emptyValues.size(); ++i) {
                names.push_back(emptyNames[i]);
                ConstantSP v = emptyValues[i];
                columns.push_back(v->isScalar() ? broadcast(v, 0) : v->getInstance());
            }
        } else {
            for (std::size_t i = 0; i < itemValues.size(); ++i) {
                names.push_back(itemNames[i]);
                columns.push_back(makeVectorFrom(itemValues[i]));
            }
        }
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
            evaluateItems(groupScope, names, values);
            if (parts.empty()) {
                parts.resize(values.size());
                itemNames = names;
            }
            INDEX length = static_cast<INDEX>(base.size());
            for (std::size_t i = 0; i < values.size() && i < parts.size(); ++i) {
                ConstantSP v = values[i];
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
            evaluateItems(ColumnScope(source_.names, source_.columns, indexVector({})), emptyNames, emptyValues);
            for (const ConstantSP& v : emptyValues) columns.push_back(v->isScalar() ? broadcast(v, 0) : v->getInstance());
            itemNames = emptyNames;
        } else {
            for (const auto& p : parts) columns.push_back(concatenate(p));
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
};

Target targetOf(Interpreter& in, const Node& node) {
    Target target;
    target.value = in.eval(*node.sql->table);
    if (!target.value->isTable()) throwRuntimeError(node.sql->table->pos, "The target of the statement is not a table.");
    target.table = static_cast<Table*>(target.value.get());
    target.source = readSource(target.value);
    return target;
}

ConstantSP whereRows(Interpreter& in, const Node& node, const Target& target) {
    if (!node.sql->where) return ConstantSP();
    ColumnScope all(target.source.names, target.source.columns);
    ConstantSP mask = in.withColumns(&all, true, [&] { return in.eval(*node.sql->where); });
    return positionsOfTrue(mask, target.source.rows);
}

}  // namespace

ConstantSP runQuery(Interpreter& interpreter, const SqlQuery& query) { return QueryRunner(interpreter, query).run(); }

std::string queryScript(const SqlQuery& q) {
    auto text = [](const SqlOperand& op) {
        if (op.node != nullptr) return toScript(*op.node);
        if (op.code.isNull()) return std::string();
        if (op.code->isVector() && op.code->getType() == DT_ANY) {
            std::string joined;
            for (INDEX i = 0; i < op.code->size(); ++i) joined += (i ? ", " : "") + operandScript(op.code->get(i));
            return joined;
        }
        return operandScript(op.code);
    };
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

ConstantSP Interpreter::evalUpdate(const Node& node) {
    Target target = targetOf(*this, node);
    ConstantSP rows = whereRows(*this, node, target);
    ColumnScope scope(target.source.names, target.source.columns, rows);
    std::vector<ConstantSP> values;
    withColumns(&scope, false, [&] {
        for (const SetClause& set : node.sql->sets) values.push_back(eval(*set.value));
        return 0;
    });
    INDEX count = scope.rowCount();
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
        bool ok = rows.isNull() ? (count == 0 || static_cast<Vector*>(column.get())->fill(0, count, values[i], 0))
                                : column->set(rows, values[i]);
        if (!ok) {
            throwRuntimeError(set.pos, "Can't write " + Util::getDataTypeString(values[i]->getType()) + " values into the " +
                                           Util::getDataTypeString(column->getType()) + " column " + set.column + ".");
        }
    }
    return target.value;
}

ConstantSP Interpreter::evalDelete(const Node& node) {
    Target target = targetOf(*this, node);
    ConstantSP rows = whereRows(*this, node, target);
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
    for (std::size_t c = 0; c < kept.size(); ++c) {
        Vector* column = static_cast<Vector*>(target.source.columns[c].get());
        column->clear();
        if (!kept[c]->isScalar() && kept[c]->size() > 0 && !column->append(kept[c])) {
            throwRuntimeError(node.pos, "Can't delete rows of this table.");
        }
    }
    return target.value;
}

ConstantSP Interpreter::evalInsert(const Node& node) {
    Target target = targetOf(*this, node);
    std::vector<ConstantSP> values;
    for (const NodePtr& v : node.sql->values) values.push_back(eval(*v));
    if (static_cast<INDEX>(values.size()) != target.table->columns()) {
        throwRuntimeError(node.pos, "The table has " + std::to_string(target.table->columns()) + " columns but " +
                                        std::to_string(values.size()) + " values were given.");
    }
    INDEX inserted = 0;
    std::string error;
    if (!target.table->append(values, inserted, error)) throwRuntimeError(node.pos, error);
    return target.value;
}

}  // namespace script
}  // namespace hcx
