// Ctrl-C while Python's main thread waits for an engine script: the script stops at its next
// statement, loop round or call, and the call raises KeyboardInterrupt, as Python code would.
#pragma once

#include <pybind11/pybind11.h>

#include <atomic>
#include <optional>

#include "hcx/script/Evaluator.h"
#include "runtime/WithoutGil.h"

namespace pybind_halcyra {

// For the outermost script call on Python's main thread, a SIGINT handler that sets the engine's
// interrupt flag and then runs Python's own handler (installed on the first such call and kept).
// Made and destroyed holding the GIL.
class SigintRelay {
public:
    SigintRelay();
    ~SigintRelay();
    SigintRelay(const SigintRelay&) = delete;
    SigintRelay& operator=(const SigintRelay&) = delete;
    // The flag the scripts of this call read; null off the main thread.
    const std::atomic<bool>* flag() const { return flag_; }

private:
    const std::atomic<bool>* flag_ = nullptr;
};

// A KeyboardInterrupt raised by Python code the engine called: it stops the engine work as an
// interrupt does and reaches Python again as the same exception, traceback included.
class PythonInterrupt : public hcx::InterruptException {
public:
    explicit PythonInterrupt(pybind11::error_already_set error) : error_(std::move(error)) {}
    void restore() const { pybind11::error_already_set(error_).restore(); }

private:
    pybind11::error_already_set error_;
};

// Runs engine script work without the GIL, interruptible by Ctrl-C on the main thread.
template <class Work>
auto interruptibly(Work&& work) -> decltype(work()) {
    SigintRelay relay;
    return withoutGil([&] {
        std::optional<hcx::script::InterruptScope> scope;
        if (relay.flag() != nullptr) scope.emplace(relay.flag());
        return work();
    });
}

}  // namespace pybind_halcyra
