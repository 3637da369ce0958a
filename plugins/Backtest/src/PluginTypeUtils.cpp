/*
 * Turns parallel name and type lists into schema fields, and looks up a fixed set of built-in
 * functions once so that later calls go by code. Both throw as soon as their input does not fit.
 */
#include "backtest/PluginTypeUtils.h"

#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"

namespace hcx {

std::vector<Field> convertSchemaField(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types) {
    // Surplus types are tolerated and ignored, since the loop runs over the names.
    if (types.size() < names.size()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Internal error: fewer column types than names.");
    }
    std::vector<Field> fields;
    fields.reserve(names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        // A type above the base stands for an array: the element type is what remains after
        // subtracting the base, and the form becomes vector.
        const bool isArray = types[i] > ARRAY_TYPE_BASE;
        fields.push_back(Field{names[i], isArray ? types[i] - ARRAY_TYPE_BASE : static_cast<int>(types[i]),
                               isArray ? DF_VECTOR : DF_SCALAR});
    }
    return fields;
}

HalcyraFunctions::HalcyraFunctions(Heap* heap) {
    // The position in this array is the function's code, so "max" is 0 and "deltas" is 2. The
    // order must match the values of HCXfunc, or call would run another function.
    static const char* const names[] = {"max", "imax", "deltas", "prev", "cummax", "sub",
                                        "ratio", "std", "skew", "kurtosis", "covar"};
    for (int code = 0; code < static_cast<int>(sizeof(names) / sizeof(names[0])); ++code) {
        FunctionDefSP def = Util::getFuncDefFromHeap(heap, names[code]);
        if (def.isNull()) throw RuntimeException(std::string("[PLUGIN::BACKTEST] Can't get Halcyra function: ") + names[code]);
        functions_[code] = def;
    }
}

ConstantSP HalcyraFunctions::call(Heap* heap, HCXfunc code, std::vector<ConstantSP>& args) const {
    auto it = functions_.find(static_cast<int>(code));
    if (it == functions_.end()) throw RuntimeException("[PLUGIN::BACKTEST] Internal error: no function of code " +
                                                       std::to_string(static_cast<int>(code)) + ".");
    return it->second->call(heap, args);
}

}  // namespace hcx
