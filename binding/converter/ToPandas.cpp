// Engine tables to pandas DataFrames. Each column becomes one NumPy array (Converter::toNumpy_Vector)
// and pandas takes the arrays as they are, so a numeric column is copied exactly once.
#include "converter/ToPandas.h"

#include "converter/PyObjs.h"
#include "hcx/Table.h"

namespace converter {

py::object toPandas_Table(const hcx::ConstantSP& table) {
    const auto* source = static_cast<const hcx::Table*>(table.get());
    const int count = static_cast<int>(source->columns());
    // A repeated name keeps its first position and its last data, as a dict does.
    py::dict columns;
    for (int i = 0; i < count; ++i) {
        const std::string& name = source->getColumnName(i);
        py::object array = Converter::toNumpy_Vector(source->getColumn(i));
        columns[py::str(name.data(), name.size())] = array;
    }
    return pyObjs().pd_DataFrame(columns, py::arg("copy") = false);
}

}  // namespace converter
