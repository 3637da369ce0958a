// The way engine threads and engine objects reach Python once the interpreter may be exiting.
//
// The module's exit hook closes the gate while the interpreter still runs (before it finalises),
// and lets the threads already on their way take the interpreter lock first. After that no thread
// takes the lock from engine code: a Python reference an engine object drops is leaked, a Python
// function the engine calls fails, and a thread coming back from an engine call waits for the end
// of the process instead of running Python again. Taking the lock while the interpreter finalises
// would end the thread by unwinding its stack, which aborts the process wherever the unwinding
// meets a frame that may not throw.
#pragma once

#include <Python.h>
#include <cxxabi.h>

#include <type_traits>

namespace pybind_halcyra {

// False once the gate is closed (or the interpreter finalises or has gone), except on the thread
// that closed it while the interpreter exists. True registers the caller as on its way to the
// lock: it must call arrivedAtPython() once it holds it.
bool enterPython();
void arrivedAtPython();
// Called at interpreter exit, holding the lock: no thread enters after it.
void closePython();
bool pythonClosed();
// Blocks the calling thread until the process ends.
[[noreturn]] void waitForProcessEnd();

// Calls `callable` with the tuple `args`, the caller holding the interpreter lock: a new reference,
// or null with the Python error set. The interpreter ends a thread that wants the lock back while
// it exits (the lock changes hands while Python code runs); the thread then waits here for the
// end of the process, so that no Python reference held further up is dropped without the lock.
PyObject* callOrWait(PyObject* callable, PyObject* args);

// Runs `work` holding the interpreter lock (taken with PyGILState_Ensure, so from any thread);
// false, without running it, once the gate is closed. An exception of `work` passes through
// with the lock released.
template <class Work>
bool withPython(Work&& work) {
    if (!enterPython()) return false;
    PyGILState_STATE state;
    try {
        state = PyGILState_Ensure();
    } catch (abi::__forced_unwind&) {
        // The interpreter ends this thread: it may not run on.
        arrivedAtPython();
        waitForProcessEnd();
    }
    arrivedAtPython();
    try {
        work();
    } catch (abi::__forced_unwind&) {
        waitForProcessEnd();
    } catch (...) {
        PyGILState_Release(state);
        throw;
    }
    PyGILState_Release(state);
    return true;
}

}  // namespace pybind_halcyra
