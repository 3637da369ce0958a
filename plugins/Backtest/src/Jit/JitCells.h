// JIT value cells of plain numbers: the payload written at the value's own width, the rest zero.
#pragma once

#include "hcx/VelocoreValue.h"

namespace hcx {
namespace BacktestPlugin {

inline void store(Velocore::VelocoreValue& cell, char v) { cell.value.charVal = v; }
inline void store(Velocore::VelocoreValue& cell, short v) { cell.value.shortVal = v; }
inline void store(Velocore::VelocoreValue& cell, int v) { cell.value.intVal = v; }
inline void store(Velocore::VelocoreValue& cell, long long v) { cell.value.longVal = v; }
inline void store(Velocore::VelocoreValue& cell, float v) { cell.value.floatVal = v; }
inline void store(Velocore::VelocoreValue& cell, double v) { cell.value.doubleVal = v; }

// A cell of kind `kind` holding `value` (no null flag).
template <class T>
Velocore::VelocoreValue numberCell(Velocore::ValueType kind, T value) {
    Velocore::VelocoreValue cell;
    cell.type = kind;
    cell.value.bits = 0;
    store(cell, value);
    return cell;
}

}  // namespace BacktestPlugin
}  // namespace hcx
