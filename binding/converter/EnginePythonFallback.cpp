// Stand-ins for the engine-to-Python conversions, used only while those files are not linked in:
// weak definitions that the real ones replace at link time.
#include "converter/Converter.h"

namespace converter {

namespace {
[[noreturn]] void notAvailable(const char* what) {
    throw py::type_error(std::string(what) + ": engine-to-Python conversion is not available in this build.");
}
}  // namespace

__attribute__((weak)) py::object Converter::toPython(const hcx::ConstantSP&, const ToPythonOption&) { notAvailable("toPython"); }
__attribute__((weak)) py::object Converter::toPython_Scalar(const hcx::ConstantSP&) { notAvailable("toPython_Scalar"); }
__attribute__((weak)) py::object Converter::toPython_Temporal(const hcx::ConstantSP&) { notAvailable("toPython_Temporal"); }
__attribute__((weak)) py::object Converter::toPython_Set(const hcx::ConstantSP&, const ToPythonOption&) { notAvailable("toPython_Set"); }
__attribute__((weak)) py::object Converter::toPython_Dictionary(const hcx::ConstantSP&, const ToPythonOption&) {
    notAvailable("toPython_Dictionary");
}
__attribute__((weak)) py::object Converter::toList_Matrix(const hcx::ConstantSP&, const ToPythonOption&) { notAvailable("toList_Matrix"); }
__attribute__((weak)) py::object Converter::toList_Vector(const hcx::ConstantSP&, const ToPythonOption&) { notAvailable("toList_Vector"); }
__attribute__((weak)) py::object Converter::toNumpy_Vector(const hcx::ConstantSP&, const ToPythonOption&, bool) {
    notAvailable("toNumpy_Vector");
}

}  // namespace converter
