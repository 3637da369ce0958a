// The reference, account and funding tables the backtest engines read, as their declaration has
// them, for the script that writes the guides' column lists (and the test that holds the guides
// to it).
#include <string>
#include <vector>

#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "module/Registration.h"
#ifdef CORVANE_WITH_BACKTEST
#include "backtest/ReferenceColumns.h"
#include "hcx/TypeNames.h"
#endif

namespace pybind_halcyra {

namespace py = pybind11;

// Publishes two underscore-named module functions that let Python inspect the reference
// declaration: one copies its tables into plain dictionaries and lists, the other drains the
// record of columns read through it. Both exist in every build. Without CORVANE_WITH_BACKTEST they
// return an empty dictionary and an empty list, so a caller sees no data rather than a missing
// attribute.
void registerReferenceColumnTables(py::module_& m) {
    m.def("_reference_column_tables", [] {
        py::dict tables;
#ifdef CORVANE_WITH_BACKTEST
        namespace bt = hcx::BacktestPlugin;
        for (const bt::ReferenceTable& table : bt::referenceTables()) {
            // A list keeps the columns in the order they are declared.
            py::list columns;
            for (const bt::ReferenceColumn& column : table.columns) {
                py::dict row;
                row["column"] = column.name;
                row["type"] = hcx::Util::getDataTypeString(column.type);
                // Tested on the pointer, since "fallback" below turns null into "": a null
                // fallback gives True and "", a declared "0" gives False and "0".
                row["required"] = column.fallback == nullptr;
                row["requiredWith"] = column.requiredWith == nullptr ? "" : column.requiredWith;
                row["takes"] = bt::describeColumnDomain(column);
                row["listed"] = py::cast(column.values);
                row["fallback"] = column.fallback == nullptr ? "" : column.fallback;
                row["meaning"] = column.meaning;
                columns.append(row);
            }
            py::dict entry;
            entry["readBy"] = table.readBy;
            entry["columns"] = columns;
            tables[table.name] = entry;
        }
#endif
        return tables;
    }, "The reference, account and funding tables the backtest engines read, as declared: {table: {readBy, "
       "columns: [{column, type, required, requiredWith, takes, listed, fallback, meaning}]}}. Used by "
       "scripts/reference_column_tables.py.");
    m.def("_take_asked_reference_columns", [] {
        std::vector<std::string> asked;
#ifdef CORVANE_WITH_BACKTEST
        // Taking empties the record, so a second call straight after returns an empty list; call
        // it on the thread that did the reading.
        asked = hcx::BacktestPlugin::takeAskedReferenceColumns();
#endif
        return asked;
    }, "The \"table.column\" the engines read through the reference declaration on this thread since the last "
       "call, which forgets them (for the tests).");
}

}  // namespace pybind_halcyra
