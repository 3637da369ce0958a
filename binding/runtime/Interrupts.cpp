#include "runtime/Interrupts.h"

#include <pythread.h>
#include <signal.h>

#include "module/Registration.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

std::atomic<bool> interruptRequested{false};
// The handler found when the relay was installed (Python's), run after the flag is set.
struct sigaction pythonHandler;
// Relays made on the main thread; only the outermost one looks at the handler.
int relayDepth = 0;
unsigned long mainThread = 0;

bool isHandlerFunction(const struct sigaction& action) {
    if (action.sa_flags & SA_SIGINFO) return action.sa_sigaction != nullptr;
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN && action.sa_handler != nullptr;
}

// Set while the relay runs: a handler installed over the relay that calls it in turn is not called
// back a second time.
volatile sig_atomic_t relaying = 0;

void relaySigint(int signal, siginfo_t* info, void* context) {
    interruptRequested.store(true, std::memory_order_relaxed);
    if (relaying) return;
    relaying = 1;
    if (pythonHandler.sa_flags & SA_SIGINFO) {
        pythonHandler.sa_sigaction(signal, info, context);
    } else {
        pythonHandler.sa_handler(signal);
    }
    relaying = 0;
}

bool isRelay(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) && action.sa_sigaction == &relaySigint;
}

}  // namespace

// The relay stays installed between calls (it only adds the flag to what Python's handler does):
// one look at the handler per call instead of a swap there and back, since every call of an engine
// function from Python passes here. A handler Python set since (signal.signal) is relayed anew.
SigintRelay::SigintRelay() {
    if (mainThread == 0 || PyThread_get_thread_ident() != mainThread) return;
    flag_ = &interruptRequested;
    if (relayDepth++ > 0) return;
    interruptRequested.store(false, std::memory_order_relaxed);
    struct sigaction current;
    if (sigaction(SIGINT, nullptr, &current) != 0 || isRelay(current)) return;
    if (!isHandlerFunction(current)) return;  // nobody listens
    pythonHandler = current;
    struct sigaction relay = {};
    relay.sa_sigaction = &relaySigint;
    relay.sa_flags = SA_SIGINFO | (current.sa_flags & SA_RESTART);
    relay.sa_mask = current.sa_mask;
    sigaction(SIGINT, &relay, nullptr);
}

SigintRelay::~SigintRelay() {
    if (flag_ != nullptr) --relayDepth;
}

void registerInterrupts(py::module_&) {
    mainThread = py::module_::import("threading").attr("main_thread")().attr("ident").cast<unsigned long>();
    py::register_exception_translator([](std::exception_ptr p) {
        if (!p) return;
        try {
            std::rethrow_exception(p);
        } catch (const PythonInterrupt& e) {
            e.restore();
        } catch (const hcx::InterruptException&) {
            // Delivered once: a script run after the KeyboardInterrupt is handled runs on.
            interruptRequested.store(false, std::memory_order_relaxed);
            // Python's handler has a pending call for the same Ctrl-C: it raises the exception now,
            // instead of a second one later.
            if (PyErr_CheckSignals() == 0) PyErr_SetNone(PyExc_KeyboardInterrupt);
        }
    });
}

}  // namespace pybind_halcyra
