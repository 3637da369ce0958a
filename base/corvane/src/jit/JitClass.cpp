/*
 * Builds classes for compiled code from a list of typed fields, and supplies a function that does
 * nothing. Each field becomes a public attribute in list order, so field positions and attribute
 * positions agree. The empty function answers VOID through each of its call forms, and its JIT
 * entry returns without touching any cell.
 */
#include "hcx/JitClass.h"

#include <iostream>

#include "hcx/ScalarFactory.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {

HalcyraClassSP createJitClass(const std::vector<Field>& fields, const std::string& name) {
    HalcyraClassSP cls(new HalcyraClass("Backtest", name));
    for (const Field& field : fields) {
        ConstantSP type;
        if (field.form == DF_SCALAR) {
            // The constant serves as a type carrier: JITHalcyraInstance derives the kind of the
            // cell from it.
            type = Util::createNullConstant(field.type, 0);
        } else if (field.form == DF_VECTOR) {
            type = Util::createVector(static_cast<DATA_TYPE>(field.type), 0, 0, true, 8, nullptr, nullptr, 0, false);
        } else {
            std::cerr << "Unsupported data form in "
                      << "hcx::HalcyraClassSP hcx::createJitClass(const std::vector<hcx::Field>&, const string&)"
                      << std::endl;
        }
        // A field of an unsupported form is still added, with a null type, so later fields keep
        // their positions; instances give it an object cell.
        cls->addAttributeWithType(field.name, OO_PUBLIC, type);
    }
    cls->setJitClass(true);
    // The atomic increment gives classes created at the same time on different threads different
    // ids.
    cls->setClassId(HalcyraClass::clsIdCnt_.fetch_add(1));
    return cls;
}

JITEmptyFunctionDef::JITEmptyFunctionDef(const std::string& name)
    : FunctionDef(USERDEFFUNC, name, 0, 0, false, false, false, false) {}

ConstantSP JITEmptyFunctionDef::getInstance() const { return new Void(false, false); }

ConstantSP JITEmptyFunctionDef::getValue() const { return new Void(false, false); }

ConstantSP JITEmptyFunctionDef::call(Heap*, std::vector<ConstantSP>&) { return new Void(false, false); }

ConstantSP JITEmptyFunctionDef::call(Heap*, const ConstantSP&, const ConstantSP&) { return new Void(false, false); }

ConstantSP JITEmptyFunctionDef::call(Heap*, std::vector<ObjectPtr<Object>>&) { return new Void(false, false); }

// Has the same signature as the bridge entries, so compiled code can call it in the same way.
void* JITEmptyFunctionDef::getVelocoreJitFuncPtr() { return reinterpret_cast<void*>(&emptyJITFunc); }

void JITEmptyFunctionDef::emptyJITFunc(char*, Heap*, char*, int) {}

}  // namespace hcx
