/*
 * Keeps the last written value of a call, starting from and resetting to the engine's void
 * constant.
 */
#include "session/DummyOutput.h"

#include "hcx/Void.h"

namespace pybind_halcyra {

DummyOutput::DummyOutput() : lastValue(hcx::Expression::void_) {}

bool DummyOutput::write(const hcx::ConstantSP& obj) {
    lastValue = obj;
    return true;
}

void DummyOutput::reset() { lastValue = hcx::Expression::void_; }

}  // namespace pybind_halcyra
