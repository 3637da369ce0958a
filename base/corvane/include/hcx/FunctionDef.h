// hcx::FunctionDef: an engine function as a value (type FUNCTIONDEF), its parameters, and the
// factories of system functions, system procedures and partial applications.
#pragma once

#include <string>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {

class ByteArrayCodeBuffer;

// Kind of a definition. Values are fixed: callers and the module read them as numbers.
enum FUNCTIONDEF_TYPE : int {
    USERDEFFUNC = 0,   // script function (`def`), also the empty JIT function
    PARTIALFUNC = 2,   // partial application of another definition
    SYSFUNC = 3,       // built-in or plugin entry
    SYSPROC = 4,       // built-in or plugin procedure (no result)
    PYTHONFUNC = 999   // a Python callable, defined by the module
};

// One declared parameter. An empty default marks a required parameter.
class Param {
public:
    Param(const std::string& name, bool modifiable, const ConstantSP& defaultValue = ConstantSP())
        : name_(name), modifiable_(modifiable), defaultValue_(defaultValue) {}

    const std::string& getName() const { return name_; }
    bool isModifiable() const { return modifiable_; }
    const ConstantSP& getDefaultValue() const { return defaultValue_; }
    bool isRequired() const { return defaultValue_.isNull(); }

private:
    std::string name_;
    bool modifiable_;
    ConstantSP defaultValue_;
};

typedef SmartPointer<Param> ParamSP;

class FunctionDef;
typedef ObjectPtr<FunctionDef> FunctionDefSP;

// The calling form of built-ins and plugin entries.
typedef ConstantSP (*SysFunc)(Heap* heap, std::vector<ConstantSP>& arguments);

class FunctionDef : public Constant {
public:
    // Minimum count = parameters up to the last required one; maximum = all parameters.
    FunctionDef(FUNCTIONDEF_TYPE type, const std::string& name, const std::vector<ParamSP>& params,
                bool hasReturnValue, bool aggregation, bool sequential, bool reserved);
    FunctionDef(FUNCTIONDEF_TYPE type, const std::string& name, int minParamCount, int maxParamCount,
                bool hasReturnValue, bool aggregation, bool sequential, bool reserved);
    ~FunctionDef() override = default;

    FUNCTIONDEF_TYPE getFunctionDefType() const { return type_; }
    const std::string& getName() const { return name_; }
    const std::string& getModuleName() const { return module_; }
    void setModuleName(const std::string& module) { module_ = module; }
    bool hasModule() const { return !module_.empty(); }

    int getMinParamCount() const { return minParamCount_; }
    int getMaxParamCount() const { return maxParamCount_; }
    int getParamCount() const { return static_cast<int>(params_.size()); }
    // Whether `count` arguments passed by position can call the function (a callback's check): the
    // declared range here; a host-language function whose parameters are not all positional narrows
    // or widens it.
    virtual bool takesPositionalArguments(int count) const {
        return minParamCount_ <= count && count <= maxParamCount_;
    }
    // The fewest arguments a positional call must pass: the required declared parameters here; a
    // host-language function counts its required positional ones only (keyword-only ones are not).
    virtual int fewestPositionalArguments() const { return minParamCount_; }
    // RuntimeException for an index outside the declared parameters.
    const ParamSP& getParam(int index) const;
    const std::vector<ParamSP>& getParams() const { return params_; }

    bool hasReturnValue() const { return hasReturnValue_; }
    bool isAggregateFunction() const { return aggregation_; }
    // Arguments the aggregate form takes; 0 means any number.
    unsigned char getAggregationCount() const { return aggregationCount_; }
    void setAggregationCount(unsigned char count) { aggregationCount_ = count; }
    bool isSequentialFunction() const { return sequential_; }
    void setSequentialFunction(bool sequential) { sequential_ = sequential; }

    // ---- Constant ----
    DATA_TYPE getRawType() const override { return DT_STRING; }
    ConstantSP getInstance() const override { return self(); }
    ConstantSP getValue() const override { return self(); }
    // "Module::name" for a definition with a module, the name otherwise.
    std::string getScript() const override;
    std::string getString() const override { return name_; }
    void serialize(Heap* heap, const SmartPointer<ByteArrayCodeBuffer>& buffer) const override;

    // The place (from 1) in the function getName() names of the argument at `place` of a call of
    // this definition: the same place, but for a partial application, whose arguments fill its open
    // slots first.
    virtual std::size_t placeInTarget(std::size_t place) const { return place; }

    // ---- calls ----
    virtual ConstantSP call(Heap* heap, std::vector<ConstantSP>& arguments);
    // Two operands: the vector form with [a, b].
    virtual ConstantSP call(Heap* heap, const ConstantSP& a, const ConstantSP& b);
    // Unevaluated arguments: each is evaluated on the heap, then the vector form runs.
    virtual ConstantSP call(Heap* heap, std::vector<ObjectPtr<Object>>& arguments);

    // ---- JIT hooks; a definition without a native implementation refuses them ----
    virtual void registerVelocoreImplementation(void* address);
    // Records the result class of a native implementation; nothing to record here.
    virtual void setVelocoreResultClass(const ObjectPtr<Object>& resultClass) {}
    virtual void* getVelocoreJitFuncPtr();

protected:
    ConstantSP self() const { return ConstantSP(const_cast<FunctionDef*>(this)); }
    // IllegalArgumentException naming the function unless min <= count <= max.
    void checkArgumentCount(int count) const;
    void setParamCounts(int minParamCount, int maxParamCount);

private:
    FUNCTIONDEF_TYPE type_;
    std::string name_;
    std::string module_;
    std::vector<ParamSP> params_;
    int minParamCount_;
    int maxParamCount_;
    bool hasReturnValue_;
    bool aggregation_;
    bool sequential_;
    bool reserved_;
    unsigned char aggregationCount_;
};

namespace Util {

// A built-in function over a plugin-form entry (kind 3). Argument counts outside [min, max] raise
// IllegalArgumentException naming the function.
FunctionDefSP createSystemFunction(const std::string& name, SysFunc entry, int minParamCount, int maxParamCount,
                                   bool aggregation);
// The same for a procedure (kind 4): it answers VOID whatever the entry returns.
FunctionDefSP createSystemProcedure(const std::string& name, SysFunc entry, int minParamCount, int maxParamCount);
// Fixes arguments of `def`. Entries that are Expression::void_ itself are open slots; a call fills
// them in order and appends its surplus arguments. min/max count the parameters still open.
FunctionDefSP createPartialFunction(const FunctionDefSP& def, const std::vector<ConstantSP>& arguments);

}  // namespace Util

}  // namespace hcx
