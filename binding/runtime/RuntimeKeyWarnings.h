// The runtime's configuration keys as a Python caller gives them: a key the runtime does not read
// where it is given is taken with a UserWarning saying so, rather than in silence.
#pragma once

#include <string>
#include <vector>

namespace pybind_halcyra {

// Refuses an argument holding a NUL (the runtime reads its arguments as C texts, so the text read
// would be shorter than the one given) or bytes that are not UTF-8 text, then warns of every `-key` the start does not read, before
// anything starts: a warning turned into an error leaves the runtime stopped.
void checkStartArguments(const std::vector<std::string>& args);

// A warning for the arguments of a cv_init that starts nothing: the running runtime keeps its own.
void warnArgumentsOfRunningRuntime(const std::vector<std::string>& args);

// A warning for a key set_dynamic_config took that nothing reads after the start.
void warnUnreadDynamicKey(const std::string& key);

}  // namespace pybind_halcyra
