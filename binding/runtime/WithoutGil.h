// Runs engine work with the interpreter lock released.
//
// Taking the lock back while the interpreter finalises would end the calling (daemon) thread by
// unwinding its stack through frames that hold Python references and cannot drop them without the
// lock; the process would abort. Such a thread never runs Python again, so it waits instead, until
// the process ends.
#pragma once

#include <Python.h>
#include <unistd.h>

#include <type_traits>

namespace pybind_halcyra {

inline void takeBackGil(PyThreadState* state) {
    if (_Py_IsFinalizing()) {
        for (;;) pause();
    }
    PyEval_RestoreThread(state);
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
