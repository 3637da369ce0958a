/*
 * Describes a callable function as a constant: its name, its parameters and how many arguments it
 * takes. The argument range is either derived from a parameter list or given directly as two
 * numbers. The call overloads bring their arguments into one vector of values and pass it to the
 * basic call, which throws here and is meant for subclasses to override. Serialization writes only
 * the qualified name, not the parameters or flags.
 */
#include "hcx/FunctionDef.h"

#include <cstdint>

#include "hcx/CodeBuffer.h"

namespace hcx {

namespace {
// An optional parameter before a required one still has to be supplied, because arguments go by
// position. Required, optional, required gives 3, while required, optional gives 1. A null entry
// counts as required.
int countUpToLastRequired(const std::vector<ParamSP>& params) {
    int count = 0;
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (params[i].isNull() || params[i]->isRequired()) count = static_cast<int>(i) + 1;
    }
    return count;
}
}  // namespace

FunctionDef::FunctionDef(FUNCTIONDEF_TYPE type, const std::string& name, const std::vector<ParamSP>& params,
                         bool hasReturnValue, bool aggregation, bool sequential, bool reserved)
    : Constant(DF_SCALAR, DT_FUNCTIONDEF, SYSTEM, false), type_(type), name_(name), params_(params),
      minParamCount_(countUpToLastRequired(params)), maxParamCount_(static_cast<int>(params.size())),
      hasReturnValue_(hasReturnValue), aggregation_(aggregation), sequential_(sequential), reserved_(reserved),
      aggregationCount_(0) {}

// No parameter descriptions exist in this form, so params_ stays empty and getParam() throws for
// any index, whatever the counts say.
FunctionDef::FunctionDef(FUNCTIONDEF_TYPE type, const std::string& name, int minParamCount, int maxParamCount,
                         bool hasReturnValue, bool aggregation, bool sequential, bool reserved)
    : Constant(DF_SCALAR, DT_FUNCTIONDEF, SYSTEM, false), type_(type), name_(name), minParamCount_(0),
      maxParamCount_(0), hasReturnValue_(hasReturnValue), aggregation_(aggregation), sequential_(sequential),
      reserved_(reserved), aggregationCount_(0) {
    // The counts start at 0 and are set here, so the constructor and later callers go through the
    // same range check.
    setParamCounts(minParamCount, maxParamCount);
}

void FunctionDef::setParamCounts(int minParamCount, int maxParamCount) {
    // The check comes before either assignment, so a rejected range leaves the old counts in
    // place.
    if (minParamCount < 0 || maxParamCount < minParamCount) {
        throw IllegalArgumentException(name_, "The function [" + name_ + "] has an invalid parameter count range: " +
                                                  std::to_string(minParamCount) + " to " +
                                                  std::to_string(maxParamCount) + ".");
    }
    minParamCount_ = minParamCount;
    maxParamCount_ = maxParamCount;
}

const ParamSP& FunctionDef::getParam(int index) const {
    if (index < 0 || index >= static_cast<int>(params_.size())) {
        throw RuntimeException("The function [" + getScript() + "] has no parameter at position " +
                               std::to_string(index) + ".");
    }
    return params_[static_cast<std::size_t>(index)];
}

std::string FunctionDef::getScript() const { return module_.empty() ? name_ : module_ + "::" + name_; }

void FunctionDef::serialize(Heap*, const SmartPointer<ByteArrayCodeBuffer>& buffer) const {
    // A definition travels by its qualified name: [0][type code, 16-bit little-endian][name][NUL].
    if (buffer.isNull()) throw RuntimeException("Can't serialize the function [" + getScript() + "] into a null buffer.");
    const std::uint16_t type = DT_FUNCTIONDEF;
    // The type code is split by hand so that its byte order doesn't depend on the machine.
    const char header[3] = {0, static_cast<char>(type & 0xFF), static_cast<char>(type >> 8)};
    buffer->write(header, 3);
    const std::string script = getScript();
    // The extra byte is the NUL from c_str(), which marks the end of the name.
    buffer->write(script.c_str(), static_cast<int>(script.size()) + 1);
}

void FunctionDef::checkArgumentCount(int count) const {
    if (count >= minParamCount_ && count <= maxParamCount_) return;
    // A fixed count is shown as a single number, such as "2", and a range as "1 to 3".
    std::string expected = minParamCount_ == maxParamCount_
                               ? std::to_string(minParamCount_)
                               : std::to_string(minParamCount_) + " to " + std::to_string(maxParamCount_);
    throw IllegalArgumentException(getScript(), "The function [" + getScript() + "] expects " + expected +
                                                    " argument(s), but the actual number of arguments is: " +
                                                    std::to_string(count));
}

// The other two overloads end up here, so a subclass that overrides this one serves them as well.
ConstantSP FunctionDef::call(Heap*, std::vector<ConstantSP>&) {
    throw RuntimeException("The function [" + getScript() + "] can't be called.");
}

ConstantSP FunctionDef::call(Heap* heap, const ConstantSP& a, const ConstantSP& b) {
    std::vector<ConstantSP> arguments{a, b};
    return call(heap, arguments);
}

ConstantSP FunctionDef::call(Heap* heap, std::vector<ObjectPtr<Object>>& arguments) {
    std::vector<ConstantSP> values;
    values.reserve(arguments.size());
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        // The cast also gives null for a null argument, so that is rejected together with objects
        // that aren't constants. The position in the message counts from 0.
        Constant* constant = dynamic_cast<Constant*>(arguments[i].get());
        if (constant == nullptr) {
            throw RuntimeException("The function [" + getScript() + "] received an argument at position " +
                                   std::to_string(i) + " that is not a value.");
        }
        // Arguments are evaluated in order, and a bad one stops the loop only after those before
        // it have been evaluated.
        values.push_back(constant->getValue(heap));
    }
    // The vector now holds ConstantSP, which selects the basic overload instead of calling this
    // one again.
    return call(heap, values);
}

// Throws unless a subclass overrides it, as does getVelocoreJitFuncPtr() below.
void FunctionDef::registerVelocoreImplementation(void*) {
    throw RuntimeException("registerVelocoreImplementation not implemented.");
}

void* FunctionDef::getVelocoreJitFuncPtr() {
    throw RuntimeException(getScript() + " is not a function that have a JIT-compatible implementation or can be JIT-compiled.");
}

}  // namespace hcx
