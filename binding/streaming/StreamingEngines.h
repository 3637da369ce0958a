// The Python face of the engine's stream engines: the EngineType enumeration, the StreamEngine
// class family and engine creation by kind.
#pragma once

#include <cstdint>
#include <string>

#include <pybind11/pybind11.h>

#include "hcx/Constant.h"

namespace pybind_halcyra {

enum class EngineType : std::int32_t {
    StreamBroadcastEngine = 0,
    TimeSeriesEngine = 1,
    CrossSectionalEngine = 2,
    ReactiveStateEngine = 3,
    StreamFilterEngine = 4,
    ExtensionEngine = 5,
};

// The engine's statistics row of a stream engine: ProgrammingError "Engine is invalid." when the
// engine library reports nothing for its kind, "Engine has no stat." when no row has its name.
hcx::ConstantSP fetchEngineStat(const hcx::ConstantSP& engine);

}  // namespace pybind_halcyra
