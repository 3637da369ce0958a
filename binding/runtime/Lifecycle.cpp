#include "runtime/Lifecycle.h"

#include <algorithm>
#include <memory>

#include <pybind11/pybind11.h>

#include "converter/PyObjs.h"
#include "hcx/HalcyraLib.h"
#include "hcx/StreamEngineClock.h"
#include "hcx/Subscriptions.h"
#include "runtime/RuntimeKeyWarnings.h"
#include "runtime/RuntimeState.h"
#include "runtime/WithoutGil.h"
#include "session/ContextStack.h"

namespace py = pybind11;

namespace pybind_halcyra {

void pyobjsInit() {
    py::gil_scoped_acquire gil;
    if (!converter::pyObjsReady()) converter::createPyObjs();
}

void cvInit(const std::vector<std::string>& args) {
    py::gil_scoped_acquire gil;
    if (runtimeInitialized.load()) {
        warnArgumentsOfRunningRuntime(args);
    } else {
        checkStartArguments(args);
    }
    {
        hcx::LockGuard<hcx::Mutex> lock(&runtimeMutex);
        if (!runtimeInitialized.load()) {
            // argv[0] is the first argument: the runtime reads `-key value` pairs from the start.
            std::vector<std::unique_ptr<char[]>> copies;
            std::vector<char*> argv;
            copies.reserve(args.size());
            argv.reserve(args.size() + 1);
            for (const std::string& arg : args) {
                copies.emplace_back(new char[arg.size() + 1]);
                std::copy(arg.c_str(), arg.c_str() + arg.size() + 1, copies.back().get());
                argv.push_back(copies.back().get());
            }
            argv.push_back(nullptr);
            hcx::HalcyraLib::initializeRuntime(static_cast<int>(args.size()), argv.data());
            // Only a runtime that has started counts as running: a failed start can be retried.
            runtimeInitialized.store(true);
        }
    }
    initBuiltinFunctions();
}

void cvUninit() {
    py::gil_scoped_acquire gil;
    // What may refuse goes first (the backtest engines drop all together or not at all, when
    // another thread uses one), so that a refused call leaves everything as it was.
    {
        hcx::LockGuard<hcx::Mutex> lock(&runtimeMutex);
        if (runtimeInitialized.load()) {
            for (const auto& callback : shutdownCallbacks) callback();
        }
    }
    // Delivery threads and the engines' clock end next, the interpreter lock released: their
    // Python handlers and metrics need it.
    withoutGil([] {
        hcx::StreamEngineClock::stop();
        hcx::Subscriptions::stopAll();
    });
    if (converter::pyObjsReady()) converter::freePyObjs();
    ContextStack::releaseDefaultContext();
    {
        hcx::LockGuard<hcx::Mutex> lock(&runtimeMutex);
        if (runtimeInitialized.load()) {
            hcx::HalcyraLib::finalizeRuntime();
            runtimeInitialized.store(false);
        }
    }
    releaseBuiltinFunctionSignatures();
}

bool cvCheck() { return runtimeInitialized.load(); }

void cvInfo(const std::string& info, long long, const std::string& nodeAlias) {
    serverInfoText = info;
    defaultNodeAlias = nodeAlias;
}

}  // namespace pybind_halcyra
