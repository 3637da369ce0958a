// The plugins' logging front: a plugin writes a line only when its own level (copied from the
// engine logger when the module loads) is at most the line's severity, and always passes its tag
// and message prefix before the text.
#pragma once

#include "hcx/Logger.h"

namespace hcxplugin {

template <hcx::severity_type Severity, class... Args>
inline void pluginLog(int pluginLevel, const char* tag, const char* prefix, const Args&... args) {
    if (pluginLevel <= static_cast<int>(Severity)) hcx::log_inst.print<Severity>(tag, prefix, args...);
}

}  // namespace hcxplugin
