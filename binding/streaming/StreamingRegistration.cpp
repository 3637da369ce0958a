// Block 14 (stream tables and subscriptions) and the stop of delivery and engine clock threads at
// interpreter exit.
#include "streaming/StreamingRegistration.h"

#include "hcx/StreamEngineClock.h"
#include "hcx/Subscriptions.h"
#include "module/Registration.h"
#include "runtime/WithoutGil.h"

namespace py = pybind11;

namespace pybind_halcyra {

void stopDeliveryThreads() {
    // Handlers in Python (and metrics calling Python) need the interpreter lock to finish.
    withoutGil([] {
        hcx::StreamEngineClock::stop();
        hcx::Subscriptions::stopAll();
    });
}

void registerStreaming(py::module_& m) {
    registerStreamTableFunctions(m);
    registerSubscribeFunctions(m);
    registerStreamTableClasses(m);
    registerSubscriptionClasses(m);
    // Delivery threads must end while the interpreter can still run their Python handlers.
    py::module_::import("atexit").attr("register")(py::cpp_function(&stopDeliveryThreads));
}

}  // namespace pybind_halcyra
