// Whether a backtest engine reads its orders' prices and quantities as decimal amounts (the
// cryptocurrency engine does): the binding then hands it each number as the decimal it stands for,
// whatever its places or exponent, where the plain conversion would refuse some. Set by the
// backtest plugin when it loads; without it no engine does.
#pragma once

#include "hcx/Constant.h"

namespace hcxplugin {

using ReadsDecimalOrders = bool (*)(const hcx::ConstantSP& engine);

inline ReadsDecimalOrders& readsDecimalOrdersHook() {
    static ReadsDecimalOrders hook = nullptr;
    return hook;
}

// `engine` is the handle (or id) a call names; false for anything that names no such engine.
inline bool readsDecimalOrders(const hcx::ConstantSP& engine) {
    const ReadsDecimalOrders hook = readsDecimalOrdersHook();
    return hook != nullptr && !engine.isNull() && hook(engine);
}

}  // namespace hcxplugin
