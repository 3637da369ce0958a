// hcx::Output: where a session sends results of calls by name and printed messages.
// DummyOutput accepts everything and keeps nothing.
#pragma once

#include <string>

#include "hcx/Constant.h"

namespace hcx {

class Output {
public:
    virtual bool timeElapsed(long long nanoSeconds) = 0;
    // The result of a call by name.
    virtual bool write(const ConstantSP& obj) = 0;
    // Text printed by a script (`print`).
    virtual bool message(const std::string& msg) = 0;
    virtual void enableIntermediateMessage(bool enabled) = 0;
    virtual bool start() = 0;
    virtual bool start(const std::string& message) = 0;
    virtual bool done() = 0;
    virtual bool done(const std::string& message) = 0;
    virtual bool writeReady() = 0;
    virtual ~Output() = default;
    virtual void close() = 0;
    virtual int getOutputType() const = 0;
    virtual void setWindow(int index, int size) = 0;
    virtual bool flush() = 0;
};

typedef SmartPointer<Output> OutputSP;

class DummyOutput : public Output {
public:
    bool timeElapsed(long long) override { return true; }
    bool write(const ConstantSP&) override { return true; }
    bool message(const std::string&) override { return true; }
    void enableIntermediateMessage(bool) override {}
    bool start() override { return true; }
    bool start(const std::string&) override { return true; }
    bool done() override { return false; }
    bool done(const std::string&) override { return false; }
    bool writeReady() override { return false; }
    ~DummyOutput() override = default;
    void close() override {}
    int getOutputType() const override { return 0; }
    void setWindow(int, int) override {}
    bool flush() override { return false; }
};

}  // namespace hcx
