// Builders of JIT objects: createJitClass turns a field list into a JIT class of the module
// "Backtest", and JITEmptyFunctionDef stands in for a JIT callback the user did not give.
#pragma once

#include <string>
#include <vector>

#include "hcx/Field.h"
#include "hcx/FunctionDef.h"
#include "hcx/OOClass.h"
#include "hcx/VelocoreValue.h"

namespace hcx {

// A new JIT class `name` of the module "Backtest" with one attribute per field, in order: a scalar
// field's type is the null of its type, a vector field's an empty vector of it. A field of another
// form is reported on stderr and still added, without a type. The class takes the next class id.
HalcyraClassSP createJitClass(const std::vector<Field>& fields, const std::string& name);

// A function that does nothing: every call answers VOID and its JIT entry returns at once.
class JITEmptyFunctionDef : public FunctionDef {
public:
    explicit JITEmptyFunctionDef(const std::string& name = "emptyJIT");

    using FunctionDef::serialize;
    // Writes nothing.
    void serialize(Heap* heap, const SmartPointer<ByteArrayCodeBuffer>& buffer) const override {}
    ConstantSP getInstance() const override;
    ConstantSP getValue() const override;
    ConstantSP call(Heap* heap, std::vector<ConstantSP>& arguments) override;
    ConstantSP call(Heap* heap, const ConstantSP& a, const ConstantSP& b) override;
    ConstantSP call(Heap* heap, std::vector<ObjectPtr<Object>>& arguments) override;
    void* getVelocoreJitFuncPtr() override;

    static void emptyJITFunc(char* result, Heap* heap, char* arguments, int count);
};

}  // namespace hcx
