// fast_convert: an engine table of LONG columns to a pandas DataFrame whose columns view the
// columns' memory without copying it into NumPy; a column holding a null is copied as to_pandas()
// gives it.
//
// A NumPy array that views engine memory must never outlive that memory. Each array's base is a
// capsule holding its own reference to the column vector it views, and that vector is taken out of
// the table (the table gets a copy in its place), so no later append to the table can grow, move
// and free the block an array still views.
#include <pybind11/numpy.h>

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/ToNumpy.h"
#include "hcx/Exceptions.h"
#include "hcx/FastVector.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/Vector.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace {

py::capsule keepAlive(const hcx::ConstantSP& column) {
    auto* holder = new hcx::ConstantSP(column);
    return py::capsule(holder, [](void* p) { delete static_cast<hcx::ConstantSP*>(p); });
}

py::object fastConvert(py::object tableObj) {
    if (!py::isinstance<CorvaneTable>(tableObj))
        throw py::type_error("fast_convert(): incompatible function arguments; expected a Table, got " +
                             py::str(py::type::handle_of(tableObj)).cast<std::string>());
    // A table of transactions gives the rows its reader sees, as a table of their own: its columns
    // are handed over to NumPy.
    const CorvaneTable& self = tableObj.cast<CorvaneTable&>();
    const bool ofTransactions = dynamic_cast<const hcx::CommittedRows*>(self.getConstant().get()) != nullptr;
    hcx::ConstantSP tableConstant = ofTransactions ? self.readCopy() : self.readable();
    auto* table = static_cast<hcx::Table*>(tableConstant.get());
    py::dict columns;
    for (int i = 0; i < table->columns(); ++i) {
        hcx::ConstantSP column = table->getColumn(i);
        if (column->getType() != hcx::DT_LONG) throw hcx::RuntimeException("only support long.");
        auto* vector = static_cast<hcx::Vector*>(column.get());
        const py::ssize_t n = vector->size();
        const std::string& name = table->getColumnName(i);
        // A view would show a null as the number -2^63: a column holding one comes as to_pandas()
        // gives it (float64, NaN for the null), a copy.
        if (converter::_vector_Has_Null(column)) {
            columns[py::str(name)] = converter::Converter::toNumpy_Vector(column);
            continue;
        }
        // The array may be written from Python: the block it views must be the column's alone,
        // never shared with a copy (the table's new column included).
        auto* typed = dynamic_cast<hcx::FastVector<long long>*>(vector);
        if (typed != nullptr) typed->exposeStorage();
        void* data = typed != nullptr ? vector->getDataArray() : nullptr;
        hcx::ConstantSP copy = data ? hcx::ConstantSP(vector->getValue(vector->capacity())) : hcx::ConstantSP();
        py::array array;
        if (data && table->replaceColumn(i, copy)) {
            array = py::array(py::dtype("int64"), std::vector<py::ssize_t>{n},
                              std::vector<py::ssize_t>{static_cast<py::ssize_t>(sizeof(long long))}, data, keepAlive(column));
        } else {
            // No contiguous block, or a table that cannot swap columns: the array gets its own copy.
            array = py::array(py::dtype("int64"), std::vector<py::ssize_t>{n});
            if (n > 0) {
                long long* out = static_cast<long long*>(array.mutable_data());
                vector->getLong(0, static_cast<int>(n), out);
            }
        }
        columns[py::str(name)] = array;
    }
    return converter::pyObjs().pd_DataFrame(columns, py::arg("copy") = false);
}

}  // namespace

void registerFastConvert(py::module_& m) {
    m.def("fast_convert", &fastConvert,
          "A pandas DataFrame of a Table whose columns are all LONG. A column without nulls is an int64 array viewing "
          "the engine column's memory, no copy (the table keeps a copy of its own); a column holding a null comes as "
          "to_pandas() gives it, float64 with NaN for the null. Any other column type raises \"only support long.\".");
}

}  // namespace pybind_halcyra
