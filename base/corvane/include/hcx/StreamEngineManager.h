// hcx::StreamEngineManager: the process-wide registry of stream engines by name. Engines that
// register by name are found here by scripts and by the engine statistics; the runtime's
// finalization empties it, finalizing every engine it still holds.
#pragma once

#include <string>
#include <vector>

#include "hcx/StreamEngine.h"

namespace hcx {

class StreamEngineManager {
public:
    static StreamEngineManager& instance();

    // Null when no engine has that name.
    AbstractStreamEngineSP find(const std::string& name) const;
    // Raises RuntimeException when an engine of the same name is registered.
    void insert(const AbstractStreamEngineSP& engine);
    // Unregisters the engine under the registry lock, then finalizes it after releasing the lock:
    // finalize may re-enter whoever called remove (the simulator holds its plugin mutex here and
    // its engines unregister through the plugin again). False when no engine has that name.
    bool remove(const std::string& name);
    // The registered engines in registration order.
    std::vector<AbstractStreamEngineSP> list() const;
    // Removes and finalizes every engine; a failing finalize is logged, the rest still run.
    void clear();

private:
    StreamEngineManager() = default;
};

}  // namespace hcx
