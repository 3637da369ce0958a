// A Python callable as an engine function. The engine may call it from any of its threads: each
// call takes the interpreter lock, makes the engine's heap the thread's current heap, and hands
// the callable wrapped engine values.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include <Python.h>

#include "hcx/FunctionDef.h"

namespace pybind_halcyra {

class PythonFunctionDef : public hcx::FunctionDef {
public:
    // Takes a new reference to `callable` (the interpreter lock is taken for it).
    PythonFunctionDef(const std::string& name, const std::vector<hcx::ParamSP>& params, bool aggregation,
                      PyObject* callable);
    // Releases the callable under the interpreter lock, unless the interpreter is exiting.
    ~PythonFunctionDef() override;

    using hcx::FunctionDef::call;
    hcx::ConstantSP call(hcx::Heap* heap, std::vector<hcx::ConstantSP>& arguments) override;

    // The range of argument counts a positional call fills the callable's required parameters with:
    // keyword-only parameters and **kwargs are never filled so, *args takes any number past the rest.
    // With *args it is also the engine's count: the parameter standing for *args is no required one,
    // and a call or a partial application may give it any number of arguments.
    void setPositionalRange(int fewest, int most) {
        fewestPositional_ = fewest, mostPositional_ = most;
        if (fewest >= 0 && most == INT_MAX) setParamCounts(fewest, most);
    }
    bool takesPositionalArguments(int count) const override {
        if (fewestPositional_ < 0) return hcx::FunctionDef::takesPositionalArguments(count);
        return fewestPositional_ <= count && count <= mostPositional_;
    }
    int fewestPositionalArguments() const override {
        return fewestPositional_ < 0 ? hcx::FunctionDef::fewestPositionalArguments() : fewestPositional_;
    }

    // A copy sharing the callable and the parameter descriptors.
    hcx::ConstantSP getValue() const override;
    hcx::ConstantSP getInstance() const override;   // refuses
    void serialize(hcx::Heap* heap, const hcx::SmartPointer<hcx::ByteArrayCodeBuffer>& buffer) const override;  // refuses

private:
    PyObject* callable_;
    bool aggregation_;
    int fewestPositional_ = -1;  // -1: not set, the declared range stands
    int mostPositional_ = -1;
};

}  // namespace pybind_halcyra
