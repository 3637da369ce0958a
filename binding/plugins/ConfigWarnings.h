// Configuration keys no engine reads: the plugins log each one and keep it for the caller; a
// Python caller also gets a UserWarning naming the key and the nearest key the engine knows, so
// that a misspelt key ("matchingmode") does not run unnoticed with its default.
#pragma once

#include <utility>

namespace pybind_halcyra {

// Forgets keys kept by an earlier call (a script's, say), before an engine call of our own.
void forgetIgnoredConfigKeys();

// One UserWarning per key kept since forgetIgnoredConfigKeys; holds the GIL. Raises
// pybind11::error_already_set when a warning filter turns the warning into an error.
void warnIgnoredConfigKeys();

// How many engine calls this thread is inside: a call a strategy callback makes from within another
// (initialize building an indicator, say) leaves the keys the outer call gathered to that call.
int& engineCallDepth();

// Runs an engine call and then warns of the keys it ignored, also when it fails: a misspelt key may
// be what made it fail. The engine shows them earlier where it must commit (registers an engine,
// runs a table's rows) so that a warning turned into an error leaves nothing done; one raised here,
// after the call did its work, first has `undo` take back its result.
template <class Work, class Undo>
auto showingIgnoredConfigKeys(Work&& work, Undo&& undo) -> decltype(work()) {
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
    try {
        warnIgnoredConfigKeys();
    } catch (...) {
        undo(result);
        throw;
    }
    return result;
}

template <class Work>
auto showingIgnoredConfigKeys(Work&& work) -> decltype(work()) {
    return showingIgnoredConfigKeys(std::forward<Work>(work), [](const auto&) {});
}

}  // namespace pybind_halcyra
