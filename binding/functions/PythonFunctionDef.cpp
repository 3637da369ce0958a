// A Python callable called by the engine: every entry into Python holds the interpreter lock, and
// the engine heap of the call is the calling thread's current heap while the callable runs.
#include "functions/PythonFunctionDef.h"

#include <pybind11/pybind11.h>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "hcx/Void.h"
#include "session/ContextStack.h"
#include "wrappers/CorvaneConstant.h"

namespace py = pybind11;

namespace pybind_halcyra {

PythonFunctionDef::PythonFunctionDef(const std::string& name, const std::vector<hcx::ParamSP>& params,
                                     bool aggregation, PyObject* callable)
    : hcx::FunctionDef(hcx::PYTHONFUNC, name, params, true, aggregation, false, false), callable_(nullptr),
      aggregation_(aggregation) {
    py::gil_scoped_acquire gil;
    Py_XINCREF(callable);
    callable_ = callable;
}

PythonFunctionDef::~PythonFunctionDef() {
    if (callable_ == nullptr) return;
    // The engine may drop its last reference at any time, even while the interpreter is being
    // finalised or after it has gone; then there is no lock to take (waiting for it would never
    // end) and the reference goes with the process.
    if (!Py_IsInitialized() || _Py_IsFinalizing()) return;
    py::gil_scoped_acquire gil;
    Py_DECREF(callable_);
    callable_ = nullptr;
}

hcx::ConstantSP PythonFunctionDef::call(hcx::Heap* heap, std::vector<hcx::ConstantSP>& arguments) {
    // Taking the lock while the interpreter finalises would end this thread mid-call.
    if (!Py_IsInitialized() || _Py_IsFinalizing()) {
        throw hcx::RuntimeException("The function [" + getScript() + "] can't run: the Python interpreter has shut down.");
    }
    py::gil_scoped_acquire gil;
    py::tuple wrapped(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const hcx::ConstantSP& argument = arguments[i];
        wrapped[i] = CorvaneConstant::wrap(argument.isNull() ? hcx::Expression::void_ : argument);
    }
    py::object result;
    {
        HeapContextScope scope(heap);
        result = py::reinterpret_borrow<py::object>(callable_)(*wrapped);
    }
    return converter::Converter::toConstant(result);
}

hcx::ConstantSP PythonFunctionDef::getValue() const {
    return hcx::ConstantSP(new PythonFunctionDef(getName(), getParams(), aggregation_, callable_));
}

hcx::ConstantSP PythonFunctionDef::getInstance() const {
    throw BindNotSupportedException("unsupport getInstance of PythonFunctionDef.");
}

void PythonFunctionDef::serialize(hcx::Heap*, const hcx::SmartPointer<hcx::ByteArrayCodeBuffer>&) const {
    throw BindNotSupportedException("unsupport serialize PythonFunctionDef.");
}

}  // namespace pybind_halcyra
