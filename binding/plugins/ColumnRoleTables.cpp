// The roles each simulator engine looks up in its column maps, with the setting under which it
// does, as the engines declare them: for the script that writes the guide's list (and the tests
// that hold the engines and the guide to it).
#include <pybind11/pybind11.h>

#include "hcx/simulator/ColumnRoleDeclaration.h"
#include "mes/ColumnRoles.h"
#include "mes/EngineCreation.h"
#include "module/Registration.h"

namespace pybind_halcyra {

namespace py = pybind11;

void registerColumnRoleTables(py::module_& m) {
    m.def("_simulator_column_roles", [] {
        namespace mes = hcx::MatchingEnginePlugin;
        py::list rows;
        for (int dataType : mes::SIMULATOR_DATA_TYPES) {
            for (mes::ColumnMap map : {mes::ColumnMap::QUOTES, mes::ColumnMap::USER_ORDERS}) {
                for (const mes::DeclaredColumnRole& role : mes::declaredColumnRoles(map, dataType)) {
                    py::dict row;
                    row["dataType"] = dataType;
                    row["engine"] = mes::dataTypeDescription(dataType);
                    row["map"] = mes::columnMapName(map);
                    row["role"] = role.role;
                    row["readWith"] = mes::describeRoleSetting(role.readWhen);
                    row["actedOn"] = role.actedOn;
                    rows.append(row);
                }
            }
        }
        return rows;
    }, "The roles each simulator engine looks up in its column maps, as declared: [{dataType, engine, map, role, "
       "readWith, actedOn}], readWith the setting under which the role is read (\"always\", \"matchingMode 4\", ...). "
       "Used by scripts/column_role_tables.py.");
}

}  // namespace pybind_halcyra
