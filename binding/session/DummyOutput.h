// The output a call by name writes its result to: it keeps the last value written and discards
// everything else a session may send (printed text, progress). Header-only and free of Python.
#pragma once

#include "hcx/Output.h"
#include "hcx/Void.h"

namespace pybind_halcyra {

// Everything but the written value and the output type is the engine's own DummyOutput.
class DummyOutput : public hcx::DummyOutput {
public:
    DummyOutput() : lastValue(hcx::Expression::void_) {}

    bool write(const hcx::ConstantSP& obj) override {
        lastValue = obj;
        return true;
    }
    int getOutputType() const override { return -1; }

    // The last value written; the engine's void constant when nothing was.
    const hcx::ConstantSP& getLastValue() const { return lastValue; }
    // Back to the void constant, letting go of the last value.
    void reset() { lastValue = hcx::Expression::void_; }

    hcx::ConstantSP lastValue;
};

}  // namespace pybind_halcyra
