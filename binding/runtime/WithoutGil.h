// Runs engine work with the interpreter lock released.
//
// A thread that comes back from the engine once the interpreter is exiting never runs Python
// again (see PythonGate.h): it waits for the end of the process.
#pragma once

#include <Python.h>

#include <type_traits>

#include "runtime/PythonGate.h"

namespace pybind_halcyra {

inline void takeBackGil(PyThreadState* state) {
    if (!enterPython()) waitForProcessEnd();
    try {
        PyEval_RestoreThread(state);
    } catch (abi::__forced_unwind&) {
        arrivedAtPython();
        waitForProcessEnd();
    }
    arrivedAtPython();
}

template <class Work>
auto withoutGil(Work&& work) -> decltype(work()) {
    PyThreadState* state = PyEval_SaveThread();
    try {
        if constexpr (std::is_void_v<decltype(work())>) {
            work();
            takeBackGil(state);
        } else {
            auto result = work();
            takeBackGil(state);
            return result;
        }
    } catch (...) {
        takeBackGil(state);
        throw;
    }
}

}  // namespace pybind_halcyra
