// Built-ins given a shared table read the statement's moment of it: `size(t)`, `rows(t)`,
// `sum(t.v) \ size(t)`, `t.v[size(t) - 1]` and every other read of its size, columns, rows or keys
// agree with the statement's other reads while other threads change the table.
#include "StatementMoment.h"

#include <string>
#include <unordered_set>

#include "hcx/FunctionRegistry.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"

namespace hcx {
namespace script {

namespace {

// Built-ins that take the table itself rather than its rows: they change it (and so does every
// built-in whose name ends in '!'), share or drop it, subscribe to it, keep it as a stream engine's
// input or output, read its kind or its settings, or name it in a database.
const std::unordered_set<std::string>& builtinsTakingTheTable() {
    static const std::unordered_set<std::string> names = {
        // the table's kind and the session's names
        "typestr", "share", "undef", "defined", "objByName",
        // stream tables, subscriptions and persistence
        "streamTable", "subscribeTable", "unsubscribeTable", "getTopicProcessedOffset", "removeTopicOffset",
        "getStreamingStat", "enableTablePersistence", "enableTableCachePurge", "disableTablePersistence",
        "clearTablePersistence", "setStreamTableTimestamp", "setStreamTableFilterColumn", "getStreamTableProperty",
        "getPersistenceMeta",
        // stream engines
        "createStreamBroadcastEngine", "streamFilter", "createReactiveStateEngine", "createCrossSectionalEngine",
        "createTimeSeriesEngine", "getStreamEngineStat", "appendMsg", "dropStreamEngine", "getStreamEngine",
        // databases and catalogs
        "database", "getTables", "dropTable", "truncate", "loadTable", "createPartitionedTable",
        "createDimensionTable", "runSQL"};
    return names;
}

// Whether `def` is an engine built-in that reads the rows of the tables it is given. Plugin
// functions and Python callables get the table itself, and so do script functions, whose own
// statements read the running statement's moment.
bool readsRowsOfItsTables(const FunctionDef& def) {
    const std::string& name = def.getName();
    if (name.empty() || name.back() == '!' || builtinsTakingTheTable().count(name) != 0) return false;
    return FunctionRegistry::findBuiltin(name).get() == &def;
}

}  // namespace

MomentArguments::MomentArguments(const FunctionDef& def, std::vector<ConstantSP>& args) {
    const FUNCTIONDEF_TYPE kind = def.getFunctionDefType();
    if (kind != SYSFUNC && kind != SYSPROC) return;
    bool checked = false;
    for (ConstantSP& arg : args) {
        if (arg.isNull() || !arg->isTable() || static_cast<const Table&>(*arg).getLock() == nullptr) continue;
        if (!checked) {
            if (!readsRowsOfItsTables(def)) return;
            checked = true;
        }
        ConstantSP seen = statementSnapshot(static_cast<const Table&>(*arg));
        if (seen.isNull()) continue;
        swapped_.emplace_back(seen.get(), arg);
        arg = std::move(seen);
    }
}

ConstantSP MomentArguments::result(ConstantSP value) const {
    // A built-in that hands back a table it was given hands back the table itself, not the moment.
    for (const auto& [seen, table] : swapped_) {
        if (value.get() == seen) return table;
    }
    return value;
}

}  // namespace script
}  // namespace hcx
