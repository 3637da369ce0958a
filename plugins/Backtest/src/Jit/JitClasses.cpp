/*
 * Builds the classes whose instances carry data to JIT callbacks, creates fresh instances of them,
 * and finds the entry pointers of the callbacks. Attributes are added in list order, so a field's
 * position is also its attribute index, and createJITInstance relies on that when it fills by
 * index. Each class gets all its attributes before finishJitClass marks it and draws its id.
 * createJITClass and createJITInstance take their defaults from the same helper, so class and
 * instance agree, while initJITClass starts from typed nulls and empty vectors.
 */
#include "backtest/JitClasses.h"

#include "Jit/JitClassSupport.h"
#include "hcx/Exceptions.h"
#include "hcx/JitClass.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

constexpr int DECIMAL128_SCALE = 8;

// DECIMAL128 is the one type given a scale here; every other type, including the narrower
// decimals, gets 0.
int scaleOf(int type) { return type == DT_DECIMAL128 ? DECIMAL128_SCALE : 0; }

// The default value of a field: what a fresh instance of a message class shows before its first
// event. May be empty for a type that has no scalar.
ConstantSP createConstantByTypeForm(int form, int type) {
    if (form == DF_SCALAR) {
        if (type == DT_STRING || type == DT_SYMBOL) return new String("string");
        return Util::createConstant(type, scaleOf(type));
    }
    if (form == DF_VECTOR) {
        return Util::createVector(static_cast<DATA_TYPE>(type), 0, 0, true, scaleOf(type));
    }
    throw RuntimeException("[PLUGIN::BACKTEST] unsupport form for createConstantByTypeForm " + std::to_string(form));
}

}  // namespace

std::pair<HalcyraClassSP, JITInstanceSP> createJITClass(const std::string& className, const std::vector<Field>& fields,
                                                         bool withInstance) {
    HalcyraClassSP cls(new HalcyraClass(backtestClassModule(), className));
    for (const Field& field : fields) {
        cls->addAttributeWithType(field.name, OO_PUBLIC, createConstantByTypeForm(field.form, field.type));
    }
    finishJitClass(*cls);
    JITInstanceSP instance;
    // Built after the class is finished, so the instance sees the complete attribute list.
    if (withInstance) instance = createJITInstance(cls, fields);
    return {cls, instance};
}

JITInstanceSP createJITInstance(HalcyraClassSP& cls, const std::vector<Field>& fields) {
    JITInstanceSP instance(new Velocore::JITHalcyraInstance(cls));
    for (size_t i = 0; i < fields.size(); ++i) {
        ConstantSP value = createConstantByTypeForm(fields[i].form, fields[i].type);
        // A type without a scalar leaves the attribute empty, as its class declares it.
        if (value.isNull()) continue;
        // The index is the field's own position, so a skipped field leaves a gap and later fields
        // don't shift.
        instance->setAttribute(static_cast<int>(i), Velocore::VelocoreValue::fromConstant(value));
    }
    return instance;
}

void setJITClassAttriute(const HalcyraClassSP& cls, const std::vector<std::string>& names,
                         const std::vector<DATA_TYPE>& types) {
    // Checked before the first attribute is added, so a mismatch leaves the class unchanged and
    // types[i] is never read past its end.
    if (names.size() != types.size()) {
        throw RuntimeException("[PLUGIN::BACKTEST] Internal error: " + std::to_string(names.size()) +
                               " attribute names for " + std::to_string(types.size()) + " types in class " +
                               cls->getName() + ".");
    }
    for (size_t i = 0; i < names.size(); ++i) {
        const int type = types[i];
        // A type above ARRAY_TYPE_BASE stands for an array of its element type: ARRAY_TYPE_BASE +
        // DT_DOUBLE gives an empty DT_DOUBLE vector. Any other type gives a null scalar of that
        // type.
        ConstantSP defaultValue = type > ARRAY_TYPE_BASE
                                      ? ConstantSP(Util::createVector(static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE), 0,
                                                                      0, true, scaleOf(type - ARRAY_TYPE_BASE)))
                                      : Util::createNullConstant(type, scaleOf(type));
        cls->addAttributeWithType(names[i], OO_PUBLIC, defaultValue);
    }
}

HalcyraClassSP initJITClass(const std::string& className, const std::vector<std::string>& names,
                            const std::vector<DATA_TYPE>& types, bool withBarFields, const std::string& moduleName) {
    HalcyraClassSP cls(new HalcyraClass(moduleName, className));
    setJITClassAttriute(cls, names, types);
    if (withBarFields) {
        // The bar fields follow the caller's names: after 12 names, open is attribute 12 and
        // volume 16. appendStockExtraHelper writes them by position in this same order, so both
        // must change together.
        setJITClassAttriute(cls, {"open", "close", "low", "high", "volume"},
                            {DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_LONG});
    }
    finishJitClass(*cls);
    return cls;
}

JitEntry getJITVersionFunction(const FunctionDefSP& func, const std::string& name) {
    // No callback at all runs as the placeholder does: nothing.
    if (func.isNull() || dynamic_cast<JITEmptyFunctionDef*>(func.get()) != nullptr) {
        return &JITEmptyFunctionDef::emptyJITFunc;
    }
    try {
        void* entry = func->getVelocoreJitFuncPtr();
        // A missing entry becomes an error here, so the caller never receives a null pointer.
        if (entry == nullptr) throw RuntimeException(name + " does not have a JIT version");
        return reinterpret_cast<JitEntry>(entry);
    } catch (const std::exception& e) {
        throw RuntimeException("compile function " + name + " fail, reason: " + e.what());
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
