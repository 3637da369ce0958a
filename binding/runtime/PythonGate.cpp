#include "runtime/PythonGate.h"

#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace pybind_halcyra {

namespace {

struct Gate {
    std::mutex mutex;
    std::condition_variable arrived;
    bool closed = false;
    std::thread::id closer;  // the thread that closed the gate goes on to finalise the interpreter
    int onTheirWay = 0;
};

// Never destroyed: engine threads may still ask after static destruction began.
Gate& gate() {
    static Gate* instance = new Gate();
    return *instance;
}

// How long the exit waits for threads that were let in before the gate closed.
constexpr std::chrono::seconds kArrivalWait{2};

}  // namespace

bool enterPython() {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    if (!Py_IsInitialized()) return false;
    // The finalising thread itself may take the lock it holds anyway (later exit hooks, __del__).
    const bool finalising = g.closed && g.closer == std::this_thread::get_id();
    if (!finalising && (g.closed || _Py_IsFinalizing())) return false;
    ++g.onTheirWay;
    return true;
}

void arrivedAtPython() {
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        --g.onTheirWay;
    }
    g.arrived.notify_all();
}

void closePython() {
    Gate& g = gate();
    {
        std::lock_guard<std::mutex> lock(g.mutex);
        g.closed = true;
        g.closer = std::this_thread::get_id();
        if (g.onTheirWay == 0) return;
    }
    // They wait for the lock this thread holds.
    Py_BEGIN_ALLOW_THREADS
    {
        std::unique_lock<std::mutex> lock(g.mutex);
        g.arrived.wait_for(lock, kArrivalWait, [&g] { return g.onTheirWay == 0; });
    }
    Py_END_ALLOW_THREADS
}

bool pythonClosed() {
    Gate& g = gate();
    std::lock_guard<std::mutex> lock(g.mutex);
    return g.closed || !Py_IsInitialized() || _Py_IsFinalizing();
}

PyObject* callOrWait(PyObject* callable, PyObject* args) {
    try {
        return PyObject_Call(callable, args, nullptr);
    } catch (abi::__forced_unwind&) {
        waitForProcessEnd();
    }
}

void waitForProcessEnd() {
    for (;;) pause();
}

}  // namespace pybind_halcyra
