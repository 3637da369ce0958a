// The streaming built-ins by name: subscriptions, stream-table settings and reports, and the
// runtime's shut-down of the delivery threads and stream engines.
#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "hcx/StreamTablePersistence.h"
#include "hcx/Subscriptions.h"

namespace hcx {
namespace builtins {

namespace {

// Each row ties a built-in's name to the OperatorImp function of the same name. A name is spelled
// twice per row, as text and as a function, and the compiler checks only the function.
const BuiltinRegistrar registrars[] = {
    {"subscribeTable", &OperatorImp::subscribeTable, 5, 18, false},
    {"unsubscribeTable", &OperatorImp::unsubscribeTable, 2, 4, false},
    {"getTopicProcessedOffset", &OperatorImp::getTopicProcessedOffset, 1, 1, false},
    {"removeTopicOffset", &OperatorImp::removeTopicOffset, 1, 1, false},
    {"getStreamingStat", &OperatorImp::getStreamingStat, 0, 0, false},
    {"enableTablePersistence", &OperatorImp::enableTablePersistence, 1, 10, false},
    {"enableTableCachePurge", &OperatorImp::enableTableCachePurge, 2, 5, false},
    {"disableTablePersistence", &OperatorImp::disableTablePersistence, 1, 1, false},
    {"clearTablePersistence", &OperatorImp::clearTablePersistence, 1, 1, false},
    {"setStreamTableTimestamp", &OperatorImp::setStreamTableTimestamp, 2, 2, false},
    {"setStreamTableFilterColumn", &OperatorImp::setStreamTableFilterColumn, 2, 2, false},
    {"getStreamTableProperty", &OperatorImp::getStreamTableProperty, 1, 1, false},
    {"getPersistenceMeta", &OperatorImp::getPersistenceMeta, 1, 1, false},
};

// Gives the hook a plain function to point at, with no arguments and no result.
void stopStreaming() { Subscriptions::stopAll(); }

// Constructing the one static object below registers the hook. C++ leaves the order of static
// initialization across source files open, so don't count on this hook being registered before or
// after the "streamEngines" one.
struct ShutDownRegistrar {
    ShutDownRegistrar() { HalcyraLib::addFinalizationHook("streaming", &stopStreaming); }
} shutDownRegistrar;

}  // namespace
}  // namespace builtins
}  // namespace hcx
