// Built-ins of databases and their tables.
#include <algorithm>
#include <cctype>

#include "CatalogArguments.h"
#include "CatalogRegistry.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {
namespace catalog {

namespace {

// Covers both a null pointer, used below for an argument that was not passed, and an explicit void
// value. A null of another type, such as a null integer, is not void.
bool isVoid(const ConstantSP& value) { return value.isNull() || value->getType() == DT_VOID; }

// A STRING name (any case) or the code itself; void gives OLAP.
int engineOf(const ConstantSP& value) {
    if (isVoid(value)) return ENGINE_OLAP;
    static const std::pair<const char*, int> engines[] = {
        {"OLAP", ENGINE_OLAP}, {"OLTP", ENGINE_OLTP}, {"TSDB", ENGINE_TSDB}, {"PKEY", ENGINE_PKEY}};
    if (value->isScalar() && value->getCategory() == LITERAL) {
        std::string name = value->getString();
        // The lambda takes unsigned char because toupper is undefined for negative values, which
        // plain char can hold for bytes above 127. "oltp" becomes "OLTP" and then matches the
        // table.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::toupper(c); });
        for (const auto& engine : engines) {
            if (name == engine.first) return engine.second;
        }
    } else if (value->isScalar() && value->getCategory() == INTEGRAL && !value->isNull()) {
        long long code = value->getLong();
        for (const auto& engine : engines) {
            if (code == engine.second) return engine.second;
        }
    }
    // Unknown names, unknown codes and other types all arrive here. refuseArgument does not
    // return, so the function needs no value at its end.
    refuseArgument("database", "the engine must be one of OLAP, OLTP, TSDB and PKEY.");
}

// Void gives "TRANS". Unlike the engine name, the level is matched with its case, so "trans" is
// refused.
std::string atomicOf(const ConstantSP& value) {
    if (isVoid(value)) return "TRANS";
    if (value->isScalar() && value->getCategory() == LITERAL) {
        std::string level = value->getString();
        if (level == "TRANS" || level == "CHUNK") return level;
    }
    refuseArgument("database", "atomic must be \"TRANS\" or \"CHUNK\".");
}

// database(path) opens; database(path, partitionType, partitionScheme, locations, engine, atomic) creates.
ConstantSP databaseEntry(Heap*, std::vector<ConstantSP>& args) {
    std::string path = requireText("database", args[0], "the path");
    // The number of arguments picks the mode: one opens, and a second one, even if void, means
    // create. The path format is not checked when opening, as an unregistered path is refused
    // anyway.
    if (args.size() == 1) {
        DomainSP domain = findDatabase(path);
        if (domain.isNull()) throw RuntimeException("The database [" + path + "] does not exist.");
        return new SystemHandle(path, domain);
    }
    if (path.rfind("dfs://", 0) != 0 || path.size() == 6) refuseArgument("database", "the path must start with dfs:// and name a database.");
    ConstantSP partitionType = args[1];
    if (!isVoid(partitionType) && (!partitionType->isScalar() || partitionType->getCategory() != INTEGRAL)) {
        refuseArgument("database", "the partition type must be an integer.");
    }
    ConstantSP scheme = args.size() > 2 ? args[2] : ConstantSP(new Void(false, false));
    // Arguments left out are passed as null pointers, which engineOf and atomicOf turn into OLAP
    // and "TRANS".
    int engine = engineOf(args.size() > 4 ? args[4] : ConstantSP());
    std::string atomic = atomicOf(args.size() > 5 ? args[5] : ConstantSP());
    // A void partition type is stored as -1. The domain is fully built before createDatabase
    // publishes it, so other threads never find a half-filled one, and the returned handle is
    // given the same domain pointer as the registry.
    DomainSP domain(new Domain(isVoid(partitionType) ? -1 : partitionType->getInt(), scheme, engine, atomic));
    createDatabase(path, domain);
    return new SystemHandle(path, domain);
}

ConstantSP getTablesEntry(Heap*, std::vector<ConstantSP>& args) {
    std::vector<std::string> names = tableNames(requireDatabasePath("getTables", args[0]));
    VectorSP result(Util::createVector(DT_STRING, 0));
    // With no tables the append is skipped and the result is an empty STRING vector.
    if (!names.empty()) result->appendString(names.data(), static_cast<int>(names.size()));
    return result;
}

ConstantSP dropTableEntry(Heap*, std::vector<ConstantSP>& args) {
    // Both arguments are checked before removeTable starts, though C++ leaves open which of them
    // is checked first.
    removeTable(requireDatabasePath("dropTable", args[0]), requireText("dropTable", args[1], "the table name"));
    return new Void(false, false);
}

ConstantSP truncateEntry(Heap*, std::vector<ConstantSP>& args) {
    std::string path = requireDatabasePath("truncate", args[0]);
    std::string name = requireText("truncate", args[1], "the table name");
    // findTable releases the registry's lock before it returns, so clear runs without it. The
    // table pointer held here keeps the table alive even if it is dropped from the database
    // meanwhile.
    TableSP table = findTable(path, name);
    if (!table->clear()) throw RuntimeException("The table [" + name + "] can't be truncated.");
    return new Void(false, false);
}

// Returns the registered table itself, not a copy, so callers that load the same name share one
// object.
ConstantSP loadTableEntry(Heap*, std::vector<ConstantSP>& args) {
    return findTable(requireDatabasePath("loadTable", args[0]), requireText("loadTable", args[1], "the table name"));
}

// A new empty table in the database with the columns of the model table.
ConstantSP createTableLike(const std::string& function, std::vector<ConstantSP>& args, const ConstantSP& partitionColumns) {
    std::string path = requireDatabasePath(function, args[0]);
    if (args[1].isNull() || !args[1]->isTable()) refuseArgument(function, "the model must be a table.");
    const Table& model = static_cast<const Table&>(*args[1]);
    std::string name = requireText(function, args[2], "the table name");
    if (name.empty()) refuseArgument(function, "the table name can't be empty.");
    if (!partitionColumns.isNull()) {
        // A single name and a vector of names are both accepted. A void value fails the category
        // test and is refused, unlike the null pointer tested above.
        if (partitionColumns->getCategory() != LITERAL || partitionColumns->size() == 0) {
            refuseArgument(function, "the partition columns must be column names.");
        }
        for (INDEX i = 0; i < partitionColumns->size(); ++i) {
            // A scalar is read without an index and a vector by position, so one loop serves both:
            // a scalar "date" is checked once, a vector of two names twice.
            std::string column = partitionColumns->isScalar() ? partitionColumns->getString() : partitionColumns->getString(i);
            if (model.getColumnIndex(column) < 0) {
                refuseArgument(function, "the partition column [" + column + "] is not a column of the table.");
            }
        }
    }
    TableSP table(static_cast<Table*>(model.getInstance(0).get()));
    // The name is set before addTable makes the table visible to other threads. addTable comes
    // last and refuses an unknown database or a used name, so a failed call registers nothing.
    table->setName(name);
    addTable(path, name, table);
    return table;
}

// args[3] can be read untested because the registration below requires at least 4 arguments.
ConstantSP createPartitionedTableEntry(Heap*, std::vector<ConstantSP>& args) {
    return createTableLike("createPartitionedTable", args, args[3]);
}

ConstantSP createDimensionTableEntry(Heap*, std::vector<ConstantSP>& args) {
    return createTableLike("createDimensionTable", args, ConstantSP());
}

// The numbers are the least and most arguments. Entries may index args freely below the minimum;
// beyond it, as in database with 1 to 6, they must test the size first.
const BuiltinRegistrar registrars[] = {
    {"database", &databaseEntry, 1, 6, false},
    {"getTables", &getTablesEntry, 1, 1, false},
    {"dropTable", &dropTableEntry, 2, 2, false},
    {"truncate", &truncateEntry, 2, 2, false},
    {"loadTable", &loadTableEntry, 2, 2, false},
    {"createPartitionedTable", &createPartitionedTableEntry, 4, 10, false},
    {"createDimensionTable", &createDimensionTableEntry, 3, 8, false},
};

}  // namespace
}  // namespace catalog
}  // namespace hcx
