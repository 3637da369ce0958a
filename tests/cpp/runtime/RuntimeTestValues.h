// Small values and entries shared by the runtime tests, independent of the scalar classes.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Output.h"

namespace runtime_test {

// Passes itself to the base as an integral long scalar, and getRawType repeats that type.
class TestNumber : public hcx::Constant {
public:
    explicit TestNumber(long long value) : Constant(hcx::DF_SCALAR, hcx::DT_LONG, hcx::INTEGRAL, false), value_(value) {}
    hcx::DATA_TYPE getRawType() const override { return hcx::DT_LONG; }
    // Gives a new object holding zero, while getValue gives a new object with the same number, so
    // neither hands back the object it was called on.
    hcx::ConstantSP getInstance() const override { return new TestNumber(0); }
    hcx::ConstantSP getValue() const override { return new TestNumber(value_); }
    std::string getScript() const override { return std::to_string(value_); }
    std::string getString() const override { return std::to_string(value_); }
    long long getLong() const override { return value_; }

private:
    long long value_;
};

inline hcx::ConstantSP number(long long value) { return new TestNumber(value); }

// Keeps what a session writes to it.
class RecordingOutput : public hcx::DummyOutput {
public:
    bool write(const hcx::ConstantSP& obj) override {
        // Keeps the pointer and not a copy, so a test reads the very object the session handed
        // over, in writing order.
        written.push_back(obj);
        return true;
    }
    bool message(const std::string& text) override {
        messages.push_back(text);
        return true;
    }
    std::vector<hcx::ConstantSP> written;
    std::vector<std::string> messages;
};

}  // namespace runtime_test
