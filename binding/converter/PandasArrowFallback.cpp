// Stand-ins for the PyArrow column converter, used only while it is not linked in: weak
// definitions that the PyArrow side's own definitions replace at link time.
#include "converter/PandasArrow.h"

namespace converter {

__attribute__((weak)) Type _helper_Type_Of_Arrow_Type(const py::handle& arrowType) {
    _throw_Data_Error("Cannot convert from pandas pyarrow dtype " + py::str(arrowType).cast<std::string>() + ".");
}

__attribute__((weak)) hcx::ConstantSP _create_And_Append_Vector_With_PANDAS_ARROW(const py::handle&, const py::handle& dtype,
                                                                                Type&, const VectorInfo&) {
    _throw_Data_Error("Cannot convert pandas dtype " + py::str(dtype).cast<std::string>() + ": PyArrow columns are not supported.");
}

__attribute__((weak)) hcx::ConstantSP _create_And_Append_ArrayVector_With_PANDAS_ARROW(const py::handle&,
                                                                                     const py::handle& dtype, Type&,
                                                                                     const VectorInfo&) {
    _throw_Data_Error("Cannot convert pandas dtype " + py::str(dtype).cast<std::string>() + ": PyArrow columns are not supported.");
}

}  // namespace converter
