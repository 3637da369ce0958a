// The names an engine asked of a declaration (configuration keys, reference columns), recorded on
// the asking thread only once a test has taken them: engines in production keep nothing. Each
// declaration keeps its own record, told apart by the tag type.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hcxplugin {

template <typename Tag>
class AskedNames {
public:
    static void record(std::string name) {
        State& state = ofThisThread();
        if (state.recording) state.names.push_back(std::move(name));
    }

    // The names recorded since the last call, forgotten; the first call starts the recording.
    static std::vector<std::string> take() {
        State& state = ofThisThread();
        state.recording = true;
        std::vector<std::string> names;
        names.swap(state.names);
        return names;
    }

private:
    struct State {
        bool recording = false;
        std::vector<std::string> names;
    };
    static State& ofThisThread() {
        static thread_local State state;
        return state;
    }
};

}  // namespace hcxplugin
