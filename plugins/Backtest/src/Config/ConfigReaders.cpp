// The typed readers of configuration keys. An absent key and a null value are the same to them; a
// value of another type is refused, never converted, except that a number key takes any number.
#include "backtest/BacktestConfig.h"

#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

bool absent(const ConstantSP& value) { return value.isNull() || value->isNull(); }

// "an INT", "a DOUBLE": the type's name after its article.
std::string typeWithArticle(DATA_TYPE type) {
    const std::string name = Util::getDataTypeString(type);
    const bool vowel = !name.empty() && std::string("AEIO").find(name[0]) != std::string::npos;
    return (vowel ? "an " : "a ") + name;
}

[[noreturn]] void refuse(const std::string& key, DATA_TYPE expected) {
    throw IllegalArgumentException("setConfig", "[PLUGIN::BACKTEST] Invalid config: " + key + " must be " +
                                                    typeWithArticle(expected) + " scalar.");
}

// The value, when it is a non-null scalar of the expected type; refused otherwise.
const ConstantSP& typedScalar(const ConstantSP& value, const std::string& key, DATA_TYPE expected) {
    if (absent(value) || !value->isScalar() || value->getType() != expected) refuse(key, expected);
    return value;
}

}  // namespace

void getIntConfig(int& target, const BacktestConfig& config, const std::string& key, DATA_TYPE type, int defaultValue,
                  bool optional) {
    ConstantSP value = config.given(key);
    if (optional && absent(value)) {
        target = defaultValue;
        return;
    }
    // A null of the very type wanted (date(NULL), a NaT, int(NULL)) holds no value: said as such, not as a
    // value of another type.
    if (!value.isNull() && value->isScalar() && value->isNull() && value->getType() == type) {
        throw IllegalArgumentException("setConfig", "[PLUGIN::BACKTEST] Invalid config: " + key + " must be " +
                                                        typeWithArticle(type) + " scalar, not an empty value.");
    }
    target = typedScalar(value, key, type)->getInt();
}

void getLongConfig(long long& target, const BacktestConfig& config, const std::string& key, long long defaultValue) {
    ConstantSP value = config.given(key);
    if (absent(value)) {
        target = defaultValue;
        return;
    }
    target = typedScalar(value, key, DT_INT)->getLong();
}

// Any number: an amount or a rate given as an integer is as plain as one given as a float.
void getDoubleConfig(double& target, const BacktestConfig& config, const std::string& key, bool optional,
                     double defaultValue) {
    ConstantSP value = config.given(key);
    if (optional && absent(value)) {
        target = defaultValue;
        return;
    }
    // A null given (None, NaN or an infinity from Python) is named as such after the type wanted.
    if (!value.isNull() && value->isScalar() && value->isNull()) {
        throw IllegalArgumentException("setConfig", "[PLUGIN::BACKTEST] Invalid config: " + key +
                                                        " must be a DOUBLE scalar, not an empty value (NaN, None or an "
                                                        "infinity).");
    }
    if (absent(value) || !value->isScalar()) refuse(key, DT_DOUBLE);
    DATA_CATEGORY category = Util::getCategory(value->getType());
    if (category != INTEGRAL && category != FLOATING && category != DENARY) refuse(key, DT_DOUBLE);
    target = value->getDouble();
}

void getBoolConfig(bool& target, const BacktestConfig& config, const std::string& key, bool defaultValue) {
    ConstantSP value = config.given(key);
    if (absent(value)) {
        target = defaultValue;
        return;
    }
    target = typedScalar(value, key, DT_BOOL)->getBool() != 0;
}

void getStringConfig(std::string& target, const BacktestConfig& config, const std::string& key,
                     const std::string& defaultValue, bool optional) {
    ConstantSP value = config.given(key);
    if (optional && absent(value)) {
        target = defaultValue;
        return;
    }
    target = typedScalar(value, key, DT_STRING)->getString();
}

}  // namespace BacktestPlugin
}  // namespace hcx
