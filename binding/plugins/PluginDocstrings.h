// What help() shows for the functions and classes through which Python reaches the matching-engine
// simulator and the backtest plugin: one table, by the name Python knows each one by
// ("plugin_backtest_submitOrder", "createMatchingEngineSimulator", "MatchingEngineSimulator.reset").
#pragma once

#include <string_view>

#include <pybind11/pybind11.h>

namespace pybind_halcyra {

struct PluginDocstring {
    const char* name;
    // The call form "(engine, order, label='')" for objects that have no signature of their own
    // (the backtest function objects); null where pybind11 writes the signature.
    const char* signature;
    const char* text;
};

// The entry of `name`, or null when it has none.
const PluginDocstring* findPluginDocstring(std::string_view name);

// The docstring of `name`; an empty text when it has none.
const char* pluginDocstring(std::string_view name);

// Gives a published function object its name, call form and docstring, so that help() describes
// it; an object whose name has no entry gets its name only.
void describePluginFunction(const pybind11::object& function, const std::string& publishedName);

}  // namespace pybind_halcyra
