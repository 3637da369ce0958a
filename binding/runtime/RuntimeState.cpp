#include "runtime/RuntimeState.h"

#include <cstdlib>

#include "errors/BindExceptions.h"
#include "hcx/HalcyraLib.h"

namespace pybind_halcyra {

std::atomic<bool> runtimeInitialized{false};
hcx::Mutex runtimeMutex;
std::vector<std::function<void()>> shutdownCallbacks;
std::string serverInfoText;
std::string defaultNodeAlias;

void checkRuntimeInitialized() {
    if (!runtimeInitialized.load()) throw BindInterfaceException("Please initialize Halcyra runtime first");
}

namespace {
// A runtime still running at process exit is finalised once, before static engine objects go.
struct FinalizeAtExit {
    FinalizeAtExit() {
        std::atexit([] {
            if (runtimeInitialized.load()) hcx::HalcyraLib::finalizeRuntime();
        });
    }
} finalizeAtExit;
}  // namespace

}  // namespace pybind_halcyra
