// The asset type a message of one multi-asset account carries: 0 stock, 1 futures, 2 option.
#pragma once

#include "Sources/SourceUtil.h"
#include "backtest/BacktestTypes.h"

namespace hcx {
namespace BacktestPlugin {

inline int accountAssetType(Strategy strategy) {
    switch (strategy) {
        case Strategy::stock: return 0;
        case Strategy::futures: return 1;
        case Strategy::option: return 2;
        default: sourceError("Invalid account strategy.");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
