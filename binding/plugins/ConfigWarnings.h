// Configuration keys no engine reads: the plugins log each one and keep it for the caller; a
// Python caller also gets a UserWarning naming the key and the nearest key the engine knows, so
// that a misspelt key ("matchingmode") does not run unnoticed with its default.
#pragma once

namespace pybind_halcyra {

// Forgets keys kept by an earlier call (a script's, say), before an engine call of our own.
void forgetIgnoredConfigKeys();

// One UserWarning per key kept since forgetIgnoredConfigKeys; holds the GIL. Raises
// pybind11::error_already_set when a warning filter turns the warning into an error.
void warnIgnoredConfigKeys();

// Runs an engine call and then warns of the keys it ignored, also when it fails: a misspelt key may
// be what made it fail.
// How many engine calls this thread is inside: a call a strategy callback makes from within another
// (initialize building an indicator, say) leaves the keys the outer call gathered to that call.
int& engineCallDepth();

template <class Work>
auto showingIgnoredConfigKeys(Work&& work) -> decltype(work()) {
    struct Depth {
        Depth() { ++engineCallDepth(); }
        ~Depth() { --engineCallDepth(); }
    } depth;
    if (engineCallDepth() > 1) return work();
    forgetIgnoredConfigKeys();
    decltype(work()) result;
    try {
        result = work();
    } catch (...) {
        warnIgnoredConfigKeys();
        throw;
    }
    warnIgnoredConfigKeys();
    return result;
}

}  // namespace pybind_halcyra
