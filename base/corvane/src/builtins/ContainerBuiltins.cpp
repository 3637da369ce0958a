// Containers: append!, join, flatten, at, dropColumns!, unionAll.
#include <algorithm>

#include "hcx/script/ValueBuild.h"
#include "hcx/BuiltinSupport.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/ContainerFactory.h"
#include "hcx/OperatorImp.h"
#include "hcx/ScalarFactory.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/TypeNames.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"
#include "hcx/script/Evaluator.h"

namespace hcx {
namespace builtins {

namespace {

std::vector<std::string> columnNamesOf(const Table& table) {
    std::vector<std::string> names;
    for (INDEX i = 0; i < table.columns(); ++i) names.push_back(table.getColumnName(i));
    return names;
}

// Why a table keeps its columns, for the refusal of dropColumns!.
std::string unchangeableKind(const Table& table) {
    if (table.getTableType() == STREAMTBL) return "a stream table";
    if (table.getKeyColumnCount() > 0) return "a keyed table";
    if (table.isReadOnly()) return "a read-only table";
    if (table.isShared()) return "a shared table";
    return "a table of this kind";
}

// append!(target, values): in place; a vector takes a scalar or a vector, a table takes another
// table's rows (by position) or a list of columns. Returns the target.
ConstantSP appendEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& target = args[0];
    const ConstantSP& values = args[1];
    if (target->isTable()) {
        Table* table = static_cast<Table*>(target.get());
        std::vector<ConstantSP> columns;
        if (values->isTable()) {
            // A table other threads change gives the rows it has now (and t appended to itself
            // appends its rows once).
            // Given as the table it is, so that its plain columns stay its rows in array columns.
            columns.push_back(rowsToRead(values));
        } else if (values->isVector() && values->getType() == DT_ANY) {
            for (INDEX i = 0; i < values->size(); ++i) columns.push_back(values->get(i));
        } else {
            argumentError("append!", "a table takes a table or a list of columns.");
        }
        INDEX inserted = 0;
        std::string error;
        if (!table->append(columns, inserted, error)) argumentError("append!", error);
        return target;
    }
    if (!target->isVector()) argumentError("append!", "the target must be a vector or a table.");
    if (!(values->isScalar() || values->isVector() || values->isPair())) {
        argumentError("append!", "a vector takes a scalar or a vector.");
    }
    script::checkVectorLength(static_cast<long long>(target->size()) + (values->isScalar() ? 1 : values->size()));
    ConstantSP stored = values;
    std::string refusal;
    const VectorCrossing crossing = crossIntoVector(*target, stored, refusal);
    if (crossing == VectorCrossing::REFUSED) argumentError("append!", refusal);
    if (crossing == VectorCrossing::OTHER_TYPE || !static_cast<Vector*>(target.get())->append(stored)) {
        argumentError("append!", "can't append " + Util::getDataTypeString(values->getType()) + " values to a " +
                                     Util::getDataTypeString(target->getType()) + " vector.");
    }
    return target;
}

// join(a, b): vectors and scalars end to end (CODE vectors included); tables side by side.
ConstantSP joinEntry(Heap*, std::vector<ConstantSP>& args) {
    // A table other threads change is read as the rows it has now.
    const ConstantSP a = rowsToRead(args[0]);
    const ConstantSP b = rowsToRead(args[1]);
    if (a->isTable() && b->isTable()) {
        if (a->rows() != b->rows()) argumentError("join", "the tables differ in length.");
        std::vector<std::string> names = columnNamesOf(*static_cast<Table*>(a.get()));
        std::vector<ConstantSP> columns;
        // The joined table is a value of its own: changing it leaves both tables as they were.
        for (INDEX i = 0; i < a->columns(); ++i) columns.push_back(a->getColumn(i)->getValue());
        std::vector<std::string> more = columnNamesOf(*static_cast<Table*>(b.get()));
        for (INDEX i = 0; i < b->columns(); ++i) {
            names.push_back(more[static_cast<std::size_t>(i)]);
            columns.push_back(b->getColumn(i)->getValue());
        }
        return Util::createTable(names, columns);
    }
    for (const ConstantSP* x : {&a, &b}) {
        if (!((*x)->isScalar() || (*x)->isVector() || (*x)->isPair())) argumentError("join", "expects scalars or vectors.");
    }
    return script::concatenate({a, b}, std::string(), true);
}

// flatten(x): the elements of nested vectors of an ANY vector, one level.
ConstantSP flattenEntry(Heap*, std::vector<ConstantSP>& args) {
    const ConstantSP& x = args[0];
    if (x->isScalar() || x->getType() != DT_ANY) return x;
    std::vector<ConstantSP> items;
    for (INDEX i = 0; i < x->size(); ++i) {
        ConstantSP element = x->get(i);
        if (element->isVector()) {
            for (INDEX k = 0; k < element->size(); ++k) items.push_back(element->get(k));
        } else {
            items.push_back(element);
        }
    }
    return script::makeVectorFrom(items);
}

ConstantSP atEntry(Heap* heap, std::vector<ConstantSP>& args) {
    if (args.size() == 1) return OperatorImp::at(args[0], Expression::void_);
    return OperatorImp::at(heap, args[0], args[1]);
}

// dropColumns!(t, names): removes the columns in place and returns t; a table that can't change
// its columns (read-only, shared, a stream or keyed table) is refused rather than copied.
ConstantSP dropColumnsEntry(Heap*, std::vector<ConstantSP>& args) {
    if (!args[0]->isTable()) argumentError("dropColumns!", "expects a table.");
    Table* table = static_cast<Table*>(args[0].get());
    const ConstantSP& names = args[1];
    if (names->getCategory() != LITERAL) argumentError("dropColumns!", "the column names must be STRING.");
    std::vector<int> drop;
    INDEX count = names->isScalar() ? 1 : names->size();
    for (INDEX i = 0; i < count; ++i) {
        std::string name = names->isScalar() ? names->getString() : names->getString(i);
        int index = table->getColumnIndex(name);
        if (index < 0) refuseMissingColumn("dropColumns!", name);
        if (std::find(drop.begin(), drop.end(), index) == drop.end()) drop.push_back(index);
    }
    if (static_cast<INDEX>(drop.size()) >= table->columns()) argumentError("dropColumns!", "can't drop every column.");
    if (!table->drop(drop)) argumentError("dropColumns!", unchangeableKind(*table) + " can't drop columns.");
    return args[0];
}

// n null rows of the column's own type, so the union keeps it: empty rows for an array column,
// null codes for a SYMBOL column.
ConstantSP nullColumn(DATA_TYPE type, int scale, INDEX n) {
    if (isArrayType(type)) {
        ConstantSP rows(Util::createArrayVector(type, n, n, 0, 0, true, scale));
        if (!rows.isNull()) return rows;
    }
    if (type == DT_SYMBOL) return ConstantSP(Util::createSymbolVector(SymbolBaseSP(), n));
    ConstantSP null = Util::createNullConstant(type, scale);
    if (null.isNull()) null = new Void(true, false);
    return script::broadcast(null, n);
}

// A later table's column after the first's, taken as append! takes a table's column: a plain column
// after an array column is one one-element row per value.
ConstantSP followingColumn(const ConstantSP& first, ConstantSP part, const std::string& name) {
    std::string why;
    if (!plainColumnAsRows(*first, part, name, why)) throw RuntimeException(why);
    return part;
}

// unionAll(a, b[, byName]): a's rows then b's. By name: a's columns, then b's extra ones, null
// where a table lacks a column. By position: the tables must have as many columns.
ConstantSP unionAllEntry(Heap*, std::vector<ConstantSP>& args) {
    if (!args[0]->isTable() || !args[1]->isTable()) argumentError("unionAll", "expects two tables.");
    // A table other threads change is read as the rows it has now.
    const ConstantSP rowsA = rowsToRead(args[0]);
    const ConstantSP rowsB = rowsToRead(args[1]);
    Table* a = static_cast<Table*>(rowsA.get());
    Table* b = static_cast<Table*>(rowsB.get());
    bool byName = args.size() > 2 && !isVoidArg(args[2]) && args[2]->getBool() != 0;
    std::vector<std::string> names = columnNamesOf(*a);
    std::vector<ConstantSP> columns;
    if (!byName) {
        if (a->columns() != b->columns()) argumentError("unionAll", "the tables have different numbers of columns.");
        for (INDEX i = 0; i < a->columns(); ++i) {
            const std::string& name = names[static_cast<std::size_t>(i)];
            columns.push_back(script::concatenate({a->getColumn(i), followingColumn(a->getColumn(i), b->getColumn(i), name)}, name, true));
        }
        return Util::createTable(names, columns);
    }
    for (const std::string& name : columnNamesOf(*b)) {
        if (std::find(names.begin(), names.end(), name) == names.end()) names.push_back(name);
    }
    INDEX na = a->rows(), nb = b->rows();
    for (const std::string& name : names) {
        int ia = a->getColumnIndex(name), ib = b->getColumnIndex(name);
        ConstantSP partA = ia >= 0 ? a->getColumn(ia) : nullColumn(b->getColumnType(ib), b->getColumnExtraParam(ib), na);
        ConstantSP partB = ib >= 0 ? b->getColumn(ib) : nullColumn(a->getColumnType(ia), a->getColumnExtraParam(ia), nb);
        columns.push_back(script::concatenate({partA, followingColumn(partA, partB, name)}, name, true));
    }
    return Util::createTable(names, columns);
}

const BuiltinRegistrar registrars[] = {
    {"append!", &appendEntry, 2, 2, false},       {"join", &joinEntry, 2, 2, false},
    {"flatten", &flattenEntry, 1, 1, false},      {"at", &atEntry, 1, 2, false},
    {"dropColumns!", &dropColumnsEntry, 2, 2, false}, {"unionAll", &unionAllEntry, 2, 3, false},
};

}  // namespace
}  // namespace builtins
}  // namespace hcx
