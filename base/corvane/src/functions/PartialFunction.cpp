// Partial application: fixed arguments with open slots, completed at call time.
#include <algorithm>

#include "hcx/FunctionDef.h"
#include "hcx/Void.h"

namespace hcx {

namespace {

// Compares identity, not value: only the shared Expression::void_ object marks an open slot, and
// another VOID constant counts as a fixed argument.
bool isOpenSlot(const ConstantSP& argument) { return argument.get() == Expression::void_.get(); }

// A function that holds its target and a copy of the fixed list, and takes its name, module and
// return/aggregate/sequential flags from the target. The parameter counts passed in are those of
// the remaining arguments, not of the target.
class PartialFunctionDef : public FunctionDef {
public:
    PartialFunctionDef(const FunctionDefSP& target, const std::vector<ConstantSP>& fixed, int minParamCount,
                       int maxParamCount)
        : FunctionDef(PARTIALFUNC, target->getName(), minParamCount, maxParamCount, target->hasReturnValue(),
                      target->isAggregateFunction(), target->isSequentialFunction(), false),
          target_(target), fixed_(fixed) {
        setModuleName(target->getModuleName());
    }

    ConstantSP call(Heap* heap, std::vector<ConstantSP>& arguments) override {
        checkArgumentCount(static_cast<int>(arguments.size()));
        // Filling a copy leaves the open slots in fixed_ intact for the next call.
        std::vector<ConstantSP> full(fixed_);
        std::size_t next = 0;
        // Arguments fill the open slots from left to right, and those left over follow the fixed
        // list: fixed (a, open, c) called with (x, y) gives the target (a, x, c, y). With fewer
        // arguments than open slots, the remaining slots reach the target still holding the void
        // marker.
        for (ConstantSP& slot : full) {
            if (next < arguments.size() && isOpenSlot(slot)) slot = arguments[next++];
        }
        full.insert(full.end(), arguments.begin() + static_cast<std::ptrdiff_t>(next), arguments.end());
        return target_->call(heap, full);
    }
    using FunctionDef::call;

    // Maps a 1-based place in this function's arguments to the place in the target's. With fixed
    // (a, open, c), place 1 is the open slot, place 2 of the target; place 2 lies past the list
    // and gives 3 + 2 - 1 = 4. The target is asked in turn, so a partial application of a partial
    // application resolves through each layer.
    std::size_t placeInTarget(std::size_t place) const override {
        std::size_t open = 0;
        for (std::size_t i = 0; i < fixed_.size(); ++i) {
            if (isOpenSlot(fixed_[i]) && ++open == place) return target_->placeInTarget(i + 1);
        }
        return target_->placeInTarget(fixed_.size() + place - open);
    }

private:
    FunctionDefSP target_;
    std::vector<ConstantSP> fixed_;
};

}  // namespace

namespace Util {

FunctionDefSP createPartialFunction(const FunctionDefSP& def, const std::vector<ConstantSP>& arguments) {
    if (def.isNull()) throw IllegalArgumentException("createPartialFunction", "Can't partially apply a null function.");
    const int count = static_cast<int>(arguments.size());
    // Also keeps the subtraction for maxCount below from going negative.
    if (count > def->getMaxParamCount()) {
        throw IllegalArgumentException(def->getScript(), "The function [" + def->getScript() + "] expects at most " +
                                                             std::to_string(def->getMaxParamCount()) +
                                                             " argument(s), but a partial application fixes " +
                                                             std::to_string(count) + ".");
    }
    // Open slots before the target's minimum stay required; parameters past the fixed list keep
    // the target's own required/optional split.
    int openRequired = 0, open = 0;
    for (int i = 0; i < count; ++i) {
        if (arguments[static_cast<std::size_t>(i)].isNull()) {
            throw IllegalArgumentException(def->getScript(), "The argument at position " + std::to_string(i) +
                                                                 " of a partial application is null.");
        }
        if (!isOpenSlot(arguments[static_cast<std::size_t>(i)])) continue;
        ++open;
        if (i < def->getMinParamCount()) ++openRequired;
    }
    // For a target taking 2 to 4 arguments and the list (a, open, open), open is 2 and
    // openRequired is 1, since only the slot at index 1 lies below the minimum. That gives a
    // minimum of 1 + 0 = 1 and a maximum of 2 + (4 - 3) = 3.
    const int minCount = openRequired + std::max(0, def->getMinParamCount() - count);
    const int maxCount = open + (def->getMaxParamCount() - count);
    return new PartialFunctionDef(def, arguments, minCount, maxCount);
}

}  // namespace Util
}  // namespace hcx
