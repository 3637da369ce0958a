// A Python callable called by the engine: every entry into Python holds the interpreter lock, and
// the engine heap of the call is the calling thread's current heap while the callable runs.
#include "functions/PythonFunctionDef.h"

#include <pybind11/pybind11.h>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "hcx/Heap.h"
#include "hcx/Session.h"
#include "hcx/TableSnapshot.h"
#include "hcx/Void.h"
#include "runtime/Interrupts.h"
#include "runtime/PythonGate.h"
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
    // The engine may drop its last reference on any thread at any time, also while the interpreter
    // exits: the reference is then left to the process (see PythonGate.h).
    PyObject* callable = callable_;
    callable_ = nullptr;
    withPython([callable] { Py_DECREF(callable); });
}

hcx::ConstantSP PythonFunctionDef::call(hcx::Heap* heap, std::vector<hcx::ConstantSP>& arguments) {
    // The Python code is not part of the calling statement: what it reads of a shared table is fresh.
    hcx::OutsideStatement outside;
    hcx::ConstantSP converted;
    // A table of transactions passed in reads as the calling script's session sees it.
    const hcx::Session* caller = heap == nullptr ? nullptr : heap->getSession();
    const long long reader = caller == nullptr ? hcx::NO_READER : caller->getSessionId();
    const bool ran = withPython([&] {
        py::tuple wrapped(arguments.size());
        for (std::size_t i = 0; i < arguments.size(); ++i) {
            const hcx::ConstantSP& argument = arguments[i];
            wrapped[i] = CorvaneConstant::wrapFor(argument.isNull() ? hcx::Expression::void_ : argument, reader);
        }
        py::object result;
        try {
            HeapContextScope scope(heap);
            PyObject* called = callOrWait(callable_, wrapped.ptr());
            if (called == nullptr) throw py::error_already_set();
            result = py::reinterpret_steal<py::object>(called);
        } catch (py::error_already_set& e) {
            // The engine work that called it stops as for Ctrl-C; Python gets the same exception back.
            if (e.matches(PyExc_KeyboardInterrupt)) throw PythonInterrupt(std::move(e));
            throw;
        }
        try {
            converted = converter::Converter::toConstant(result);
        } catch (const BindDataException& e) {
            // The engine calls many functions (a backtest's callbacks, each, ...): say whose result it was.
            const std::string name = py::str(py::getattr(py::handle(callable_), "__qualname__", py::str(getName())));
            throw BindDataException(std::string(e.what()) + " (the result of the Python function " + name + ")");
        }
    });
    if (!ran) throw hcx::RuntimeException("The function [" + getScript() + "] can't run: the Python interpreter has shut down.");
    return converted;
}

hcx::ConstantSP PythonFunctionDef::getValue() const {
    auto* copy = new PythonFunctionDef(getName(), getParams(), aggregation_, callable_);
    copy->setPositionalRange(fewestPositional_, mostPositional_);
    return hcx::ConstantSP(copy);
}

hcx::ConstantSP PythonFunctionDef::getInstance() const {
    throw BindNotSupportedException("unsupport getInstance of PythonFunctionDef.");
}

void PythonFunctionDef::serialize(hcx::Heap*, const hcx::SmartPointer<hcx::ByteArrayCodeBuffer>&) const {
    throw BindNotSupportedException("unsupport serialize PythonFunctionDef.");
}

}  // namespace pybind_halcyra
