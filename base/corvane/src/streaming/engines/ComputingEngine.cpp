#include "ComputingEngine.h"

#include <algorithm>
#include <cctype>

#include "CreationTrial.h"
#include "MetricLookback.h"

#include "hcx/BasicTable.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ContainerFactory.h"
#include "hcx/FunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "hcx/MetaCode.h"
#include "hcx/OperatorImp.h"
#include "hcx/TextUtil.h"
#include "hcx/TrialValues.h"
#include "hcx/Scalar.h"
#include "hcx/Session.h"
#include "hcx/SharedObjects.h"
#include "hcx/StreamEngineManager.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TypeNames.h"
#include "hcx/ValueFit.h"
#include "hcx/script/BuiltCode.h"
#include "hcx/script/ExprCode.h"
#include "hcx/script/RowLevels.h"
#include "hcx/script/UnknownFunction.h"

namespace hcx {
namespace streaming {

void refuseEngine(const std::string& function, const std::string& message) { refuseArgument(function, message); }

std::string engineName(const std::vector<ConstantSP>& args, const char* function) {
    if (!isGiven(args, 0) || !args[0]->isScalar() || args[0]->getCategory() != LITERAL || args[0]->getString().empty())
        refuseEngine(function, "the engine name must be a non-empty string.");
    const std::string name = args[0]->getString();
    refuseNulInName(name, function);
    return name;
}

void refuseNulInName(const std::string& name, const char* function) {
    // Kept, such a name is found by no lookup, and a message naming it ends at the NUL.
    if (const std::string nul = Util::nulInText(name, "name"); !nul.empty()) refuseEngine(function, "the name " + nul);
}

TableSP tableArg(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what) {
    if (!isGiven(args, i) || !args[i]->isTable()) refuseEngine(function, std::string(what) + " must be a table.");
    return TableSP(static_cast<Table*>(args[i].get()));
}

TableSP outputTableArg(const std::vector<ConstantSP>& args, size_t i, const char* function) {
    TableSP output = tableArg(args, i, function, "the output table");
    const std::string why = whyNeverWritten(*output, "the output table");
    if (!why.empty()) refuseEngine(function, why);
    return output;
}

std::vector<std::string> columnNames(const ConstantSP& value, const Table& table, const char* function, const char* what) {
    if (value.isNull() || value->getCategory() != LITERAL || !(value->isScalar() || value->isVector()))
        refuseEngine(function, std::string(what) + " must be a column name or a vector of them.");
    std::vector<std::string> names;
    for (INDEX i = 0; i < value->size(); ++i) {
        std::string name = value->isScalar() ? value->getString() : value->getString(i);
        refuseNulInName(name, function);
        if (table.getColumnIndex(name) < 0) refuseEngine(function, std::string(what) + ": " + name + " is not a column of the dummy table.");
        names.push_back(name);
    }
    return names;
}

std::vector<std::string> keyColumnNames(const ConstantSP& value, const Table& table, const char* function, const char* what) {
    std::vector<std::string> names = columnNames(value, table, function, what);
    for (size_t i = 0; i < names.size(); ++i)
        if (std::find(names.begin(), names.begin() + static_cast<std::ptrdiff_t>(i), names[i]) != names.begin() + static_cast<std::ptrdiff_t>(i))
            refuseEngine(function, std::string(what) + " " + names[i] + " is named twice.");
    for (const auto& name : names) {
        const int type = table.getColumnType(table.getColumnIndex(name));
        if (type >= ARRAY_TYPE_BASE)
            refuseEngine(function, std::string(what) + " " + name + " (" + Util::getDataTypeString(type) +
                                       ") holds arrays, not one value per row.");
    }
    return names;
}

std::string nameNotIn(const Table& table, std::string base) {
    const auto startsWith = [](const std::string& name, const std::string& prefix) {
        if (name.size() < prefix.size()) return false;
        for (size_t i = 0; i < prefix.size(); ++i)
            if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(prefix[i]))) return false;
        return true;
    };
    for (bool clash = true; clash;) {
        clash = false;
        for (INDEX c = 0; c < table.columns() && !clash; ++c) clash = startsWith(table.getColumnName(static_cast<int>(c)), base);
        if (clash) base += '_';
    }
    return base;
}

namespace {

// One code listing its metrics in brackets, <[cumsum(v), mavg(v, 5)]>, is that many metrics, each
// giving its own output column; taken as one, a metric would give a list for every row.
void addMetrics(const ConstantSP& metric, std::vector<ConstantSP>& metrics) {
    if (!metric.isNull() && metric->getType() == DT_CODE) {
        const auto* expression = dynamic_cast<const script::ExprCode*>(codeOf(metric).get());
        const script::Node* node = expression == nullptr ? nullptr : &expression->node();
        while (node != nullptr && node->kind == script::NodeKind::MetaCode && node->children.size() == 1) node = node->children[0].get();
        if (node != nullptr && node->kind == script::NodeKind::Vector && !node->children.empty()) {
            for (const auto& element : node->children)
                metrics.push_back(new MetaCode(ConstantSP(new script::ExprCode(expression->tree(), element.get()))));
            return;
        }
    }
    metrics.push_back(metric);
}

}  // namespace

std::vector<ConstantSP> metricList(const ConstantSP& value, const char* function) {
    std::vector<ConstantSP> metrics;
    if (!value.isNull() && value->isScalar() && value->getType() == DT_CODE) {
        addMetrics(value, metrics);
    } else if (!value.isNull() && value->isVector()) {
        for (INDEX i = 0; i < value->size(); ++i) metrics.push_back(value->get(i));
    }
    if (metrics.empty()) refuseEngine(function, "the metrics must be meta code or a tuple of meta code.");
    for (const auto& metric : metrics) {
        if (metric.isNull() || metric->getType() != DT_CODE) refuseEngine(function, "every metric must be meta code.");
        // A call no rows can make work would fail every append that computes.
        const std::string failing = callFailingWithAnyRows(metric);
        if (!failing.empty()) refuseEngine(function, "the metric " + metric->getString() + " can't be computed: " + failing);
    }
    return metrics;
}

std::string metricText(const std::vector<ConstantSP>& metrics) {
    std::string text;
    for (const auto& metric : metrics) text += (text.empty() ? "" : ",") + codeOf(metric)->getScript();
    return text;
}

long long positiveInteger(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what) {
    if (!isGiven(args, i) || !args[i]->isScalar() || args[i]->getCategory() != INTEGRAL || args[i]->isNull() || args[i]->getLong() <= 0)
        refuseEngine(function, std::string(what) + " must be a positive integer.");
    return args[i]->getLong();
}

bool truthArg(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what, bool absent) {
    if (!isGiven(args, i)) return absent;
    const ConstantSP& value = args[i];
    const bool scalar = value->isScalar();
    if (scalar && value->isNull() && (value->getCategory() == LOGICAL || value->getCategory() == INTEGRAL)) return absent;
    if (scalar && value->getCategory() == LOGICAL) return value->getBool() == 1;
    if (scalar && value->getCategory() == INTEGRAL && (value->getLong() == 0 || value->getLong() == 1)) return value->getLong() == 1;
    refuseEngine(function, std::string(what) + " must be true or false.");
}

void refuseIfGiven(const std::vector<ConstantSP>& args, size_t i, const char* function, const char* what) {
    if (isGiven(args, i)) refuseEngine(function, std::string(what) + " is not supported.");
}

std::vector<std::pair<std::string, DATA_TYPE>> snapshotStatColumns() {
    return {{"snapshotDir", DT_STRING}, {"snapshotInterval", DT_LONG}, {"snapshotMsgId", DT_LONG}, {"snapshotTimestamp", DT_TIMESTAMP}};
}

std::vector<ConstantSP> snapshotStatValues() {
    return {new String(""), new Long(NULL_LONG), new Long(NULL_LONG), new Timestamp(NULL_LONG)};
}

std::string creatorOf(Heap* heap) {
    if (heap == nullptr || heap->getSession() == nullptr) return "admin";
    AuthenticatedUserSP user = heap->getSession()->getUser();
    return user.isNull() ? std::string("admin") : user->getUserId();
}

std::vector<FunctionDefSP> sessionFunctions(Heap* heap) {
    if (heap == nullptr || heap->getSession() == nullptr) return {};
    return heap->getSession()->definedFunctions();
}

ConstantSP registerEngine(AbstractStreamEngine* engine) {
    AbstractStreamEngineSP held(engine);
    StreamEngineManager::instance().insert(held);
    return held;
}

ComputingEngine::ComputingEngine(const std::string& engineType, const std::string& name, const std::string& creator,
                                 const TableSP& dummy)
    : AbstractStreamEngine(engineType, name, creator, dummy) {}

bool ComputingEngine::append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) {
    LockGuard<Mutex> guard(&mutex_);
    insertedRows = 0;
    try {
        if (dropped_) throw RuntimeException("The stream engine " + getEngineName() + " has been dropped.");
        TableSP rows;
        if (values.size() == 1 && !values[0].isNull() && values[0]->isTable()) {
            const auto& given = static_cast<const Table&>(*values[0]);
            if (given.columns() != columns())
                throw RuntimeException("The message has " + std::to_string(given.columns()) + " columns but the engine " +
                                       getEngineName() + " expects " + std::to_string(columns()) + ".");
            // Kept as the table it is, so that its plain columns stay its rows in array columns.
        }
        // Reading into a copy of the dummy table converts and checks the columns.
        TableSP batch(static_cast<Table*>(getSchemaTable()->getInstance(0).get()));
        INDEX added = 0;
        std::string reason;
        if (!batch->append(values, added, reason)) throw RuntimeException(reason);
        pendingRows_ = added;
        process(batch);
        countRowsTaken();
        insertedRows = added;
        return true;
    } catch (const std::exception& e) {
        pendingRows_ = 0;
        errMsg = e.what();
        lastErr_ = errMsg;
        return false;
    }
}

void ComputingEngine::clockPassed(long long now) {
    LockGuard<Mutex> guard(&mutex_);
    if (dropped_) return;
    try {
        onClock(now);
    } catch (const std::exception& e) {
        lastErr_ = e.what();
    }
}

void ComputingEngine::finalize() {
    LockGuard<Mutex> guard(&mutex_);
    dropped_ = true;
}

std::vector<std::pair<std::string, DATA_TYPE>> ComputingEngine::statColumns(std::vector<std::pair<std::string, DATA_TYPE>> own) const {
    std::vector<std::pair<std::string, DATA_TYPE>> columns{{"name", DT_STRING}, {"user", DT_STRING}, {"status", DT_STRING}, {"lastErrMsg", DT_STRING}};
    columns.insert(columns.end(), own.begin(), own.end());
    return columns;
}

std::vector<ConstantSP> ComputingEngine::statValues(std::vector<ConstantSP> own) const {
    std::vector<ConstantSP> values{new String(getEngineName()), new String(getEngineCreator()), new String(dropped_ ? "dropped" : "OK"),
                                   new String(lastErr_)};
    values.insert(values.end(), own.begin(), own.end());
    return values;
}

void deliverTo(Heap* heap, const ConstantSP& target, const TableSP& rows) {
    if (rows->size() == 0) return;
    if (target->isTable()) {
        auto& table = static_cast<Table&>(*target);
        // Given as the table it is, so that its plain columns stay its rows in array columns.
        std::vector<ConstantSP> columns{rows};
        INDEX inserted = 0;
        std::string errMsg;
        LockGuard<Mutex> guard(table.getLock());
        if (!table.append(columns, inserted, errMsg)) throw RuntimeException(errMsg);
        return;
    }
    std::vector<ConstantSP> args{rows};
    static_cast<FunctionDef&>(*target).call(heap, args);
}

ConstantSP evaluateOver(const TableSP& columns, const ConstantSP& code, const std::vector<FunctionDefSP>& functions) {
    Heap scope;
    for (const auto& function : functions) scope.setVariable(function->getName(), function);
    for (INDEX i = 0; i < columns->columns(); ++i) scope.setVariable(columns->getColumnName(static_cast<int>(i)), columns->getColumn(i));
    // An array column indexed by one position reads that level of every row.
    const script::RowLevelScope levels(*columns);
    std::vector<ConstantSP> args{code};
    return OperatorImp::evaluate(&scope, args);
}

}  // namespace streaming
}  // namespace hcx

namespace hcx {
namespace streaming {

namespace {

// Whether a column of type `to` takes some values of type `from` at an append: an array column
// takes arrays, or plain values (one-element rows), whose elements its plain type takes; times
// move between units of one kind.
bool columnTakes(int to, int from) {
    if (to == DT_ANY) return true;
    const bool toArray = to >= ARRAY_TYPE_BASE, fromArray = from >= ARRAY_TYPE_BASE;
    if (fromArray) return toArray && columnTakes(to - ARRAY_TYPE_BASE, from - ARRAY_TYPE_BASE);
    if (toArray) return columnTakes(to - ARRAY_TYPE_BASE, from);
    return valueFitsType(to, from) || temporalUnitsDiffer(to, from);
}

}  // namespace

namespace {

std::string whyColumnRefusesType(const Table& table, int c, int from, const std::string& whose, const std::string& given) {
    const int to = table.getColumnType(c);
    if (columnTakes(to, from)) return "";
    return whose + " column " + table.getColumnName(c) + " (" + Util::getDataTypeString(to) + ") can't take " + given + " (" +
           Util::getDataTypeString(from) + ").";
}

}  // namespace

std::string whyColumnRefuses(const Table& table, int c, const Table& dummy, int d, const std::string& whose) {
    return whyColumnRefusesType(table, c, dummy.getColumnType(d), whose, "the dummy table's column " + dummy.getColumnName(d));
}

std::string whyLayoutRefused(const Table& table, const Table& layout, const std::string& whose, const std::string& layoutName) {
    if (table.columns() != layout.columns())
        return whose + " " + std::to_string(table.columns()) + " columns can't take the " + std::to_string(layout.columns()) +
               " columns of " + layoutName + ".";
    for (INDEX c = 0; c < layout.columns(); ++c) {
        const std::string why = whyColumnRefusesType(table, static_cast<int>(c), layout.getColumnType(static_cast<int>(c)), whose,
                                                     layoutName + "'s column " + layout.getColumnName(static_cast<int>(c)));
        if (!why.empty()) return why;
    }
    return "";
}

std::string whyTimeColumnRefuses(const Table& table, int c, int timeType, const std::string& whose, const std::string& times) {
    return whyColumnRefusesType(table, c, timeType, whose, times);
}

namespace {

// Whether evaluateOver finds the name: a column, a name a lambda binds, a function or a shared object.
bool foundName(const std::string& name, const Table& columns, Heap& scope, const std::vector<std::string>& bound) {
    return columns.getColumnIndex(name) >= 0 || std::find(bound.begin(), bound.end(), name) != bound.end() ||
           !Util::getFuncDefFromHeap(&scope, name).isNull() || !SharedObjects::find(name).isNull();
}

// The first name the node reads that evaluateOver would not find: no column, no name a lambda
// binds, no function, no shared object; "" when there is none. Statements and queries are not judged.
// Without `callees`, the functions a call names and the tables members are read from are left out
// (one may be defined or shared later).
std::string unknownName(const script::Node& node, const Table& columns, Heap& scope, std::vector<std::string>& bound, bool callees) {
    using script::NodeKind;
    if (node.sql || node.kind == NodeKind::Block || node.kind == NodeKind::Assign || node.kind == NodeKind::FunctionDef ||
        node.kind == NodeKind::For)
        return "";
    if (node.kind == NodeKind::Identifier) return foundName(node.text, columns, scope, bound) ? "" : node.text;
    const size_t before = bound.size();
    for (const auto& param : node.params) bound.push_back(param.name);
    std::string unknown;
    for (size_t i = 0; i < node.children.size(); ++i) {
        const auto& child = node.children[i];
        // A member's target is a shared table, which, like a function, may be shared later.
        const bool later = (node.kind == NodeKind::Call || node.kind == NodeKind::Member) && i == 0 && child &&
                           child->kind == NodeKind::Identifier;
        if (child && (callees || !later) && !(unknown = unknownName(*child, columns, scope, bound, callees)).empty()) break;
    }
    bound.resize(before);
    return unknown;
}

UnknownName unknownNameOf(const ConstantSP& code, const Table& columns, bool callees) {
    const ConstantSP object = codeOf(code);
    if (const auto* expression = dynamic_cast<const script::ExprCode*>(object.get())) {
        Heap scope;
        std::vector<std::string> bound;
        return {unknownName(expression->node(), columns, scope, bound, callees)};
    }
    // Built code (makeCall, sqlCol, ...) reads what its parsed parts read, and the columns sqlCol
    // names: evaluated, such a name finds a column or fails, whatever else bears it.
    const std::string column = script::builtColumnName(object);
    if (!column.empty()) return {columns.getColumnIndex(column) >= 0 ? "" : column, true};
    for (const ConstantSP& part : script::builtCodeParts(object)) {
        UnknownName unknown = unknownNameOf(part, columns, callees);
        if (!unknown.empty()) return unknown;
    }
    return {};
}

// The columns' types with no rows, with a row of nulls and with a row of plain values (1, "a"): a
// failure only some rows avoid (a window read from the rows) passes one of them.
std::vector<TableSP> trialRows(const Table& dummy) {
    TableSP none(static_cast<Table*>(dummy.getInstance(0).get()));
    TableSP nulls(static_cast<Table*>(dummy.getInstance(1).get()));
    TableSP plain(static_cast<Table*>(dummy.getInstance(1).get()));
    for (INDEX c = 0; c < dummy.columns(); ++c) {
        const ConstantSP column = nulls->getColumn(c);
        column->setNull(0);
        if (column->isVector()) static_cast<Vector&>(*column).setNullFlag(true);
        const ConstantSP value = plain->getColumn(c);
        if (!setPlainTrialValue(*value, 0)) value->setNull(0);
    }
    return {none, nulls, plain};
}

}  // namespace

std::string UnknownName::text() const {
    return Util::namedByEnds(name) + (columnOnly ? " is no column of the dummy table." : " is no column of the dummy table and no function.");
}

UnknownName unknownNameIn(const ConstantSP& code, const Table& columns) { return unknownNameOf(code, columns, true); }

UnknownName unknownValueNameIn(const ConstantSP& code, const Table& columns) { return unknownNameOf(code, columns, false); }

void refuseMetricsFailingOver(const std::vector<ConstantSP>& metrics, const Table& dummy, const char* function,
                              Heap* heap) {
    const std::vector<TableSP> trials = trialRows(dummy);
    for (const auto& metric : metrics) {
        // A function nothing knows now is never known to the engine, which takes the session's
        // functions as they are when it is made: every append would fail.
        const std::string unknownFunction = script::unknownFunctionIn(metric, heap);
        if (!unknownFunction.empty()) refuseEngine(function, script::unknownFunctionText(metric->getString(), unknownFunction));
        const std::string refused = "the metric " + metric->getString() + " can't be computed: ";
        if (script::readsAllColumns(metric)) refuseEngine(function, refused + script::ALL_COLUMNS_OUTSIDE_SELECT);
        // A function the session defines is left to each append: it is not run before rows arrive.
        const UnknownName unknownValue = unknownNameOf(metric, dummy, false);
        if (unknownValue.empty() && !unknownNameOf(metric, dummy, true).empty()) continue;
        const auto refuseUnknown = [&] { refuseEngine(function, refused + unknownValue.text()); };
        // A metric that would act, or read what may change before the rows arrive, is not run:
        // it is left to each append, a name found nowhere aside.
        if (!mayTryBeforeRows(metric, dummy)) {
            if (!unknownValue.empty()) refuseUnknown();
            continue;
        }
        std::string failure;
        for (const auto& rows : trials) {
            try {
                evaluateOver(rows, metric);
                failure.clear();
                break;
            } catch (const std::exception& e) {
                if (failure.empty()) failure = e.what();
            }
        }
        if (failure.empty()) continue;
        if (!unknownValue.empty()) refuseUnknown();
        refuseEngine(function, refused + failure);
    }
}

void requireRowMask(const ConstantSP& mask, INDEX rows) {
    if (mask.isNull() || mask->getType() != DT_BOOL || !(mask->isScalar() || (mask->isVector() && mask->size() == rows)))
        throw RuntimeException("A filter must give one BOOL per row.");
}

}  // namespace streaming
}  // namespace hcx
