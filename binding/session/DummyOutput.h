// The output a call by name writes its result to: it keeps the last value written and discards
// everything else a session may send (printed text, progress). Header-only and free of Python.
#pragma once

#include "hcx/Output.h"
#include "hcx/Void.h"

namespace pybind_halcyra {

class DummyOutput : public hcx::Output {
public:
    DummyOutput() : lastValue(hcx::Expression::void_) {}
    ~DummyOutput() override = default;

    bool timeElapsed(long long) override { return true; }
    bool write(const hcx::ConstantSP& obj) override {
        lastValue = obj;
        return true;
    }
    bool message(const std::string&) override { return true; }
    void enableIntermediateMessage(bool) override {}
    bool start() override { return true; }
    bool start(const std::string&) override { return true; }
    bool done() override { return false; }
    bool done(const std::string&) override { return false; }
    bool writeReady() override { return false; }
    void close() override {}
    int getOutputType() const override { return -1; }
    void setWindow(int, int) override {}
    bool flush() override { return false; }

    // The last value written; the engine's void constant when nothing was.
    const hcx::ConstantSP& getLastValue() const { return lastValue; }
    // Back to the void constant, letting go of the last value.
    void reset() { lastValue = hcx::Expression::void_; }

    hcx::ConstantSP lastValue;
};

}  // namespace pybind_halcyra
