// The result classes of the JIT-callable getters: built on first request under the language's
// one-time initialisation and kept for the whole process (never destroyed, so a class is still
// valid for engines torn down at exit).
#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"
#include "Jit/JitClassSupport.h"
#include "hcx/JitClass.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

const HalcyraClassSP& keep(HalcyraClassSP cls) { return *new HalcyraClassSP(std::move(cls)); }

HalcyraClassSP resultClass(const std::string& name, const std::vector<std::string>& names,
                           const std::vector<DATA_TYPE>& types) {
    return initJITClass(name, names, types, false, backtestClassModule());
}

}  // namespace

HalcyraClassSP getStockTotalPortfoliosClass() {
    static const HalcyraClassSP& cls = keep(resultClass("StockTotalPortfolios", stockPortfolioNames, stockPortfolioTypes));
    return cls;
}

HalcyraClassSP getFuturesOptionTotalPortfoliosClass(bool futures) {
    struct Both {
        HalcyraClassSP futures;
        HalcyraClassSP option;
    };
    static const Both& both = *new Both{resultClass("FuturesPortfolios", futuresPortfolioNames, futuresPortfolioTypes),
                                        resultClass("OptionPortfolios", optionPortfolioNames, optionPortfolioTypes)};
    return futures ? both.futures : both.option;
}

HalcyraClassSP getBondPositionClass() {
    static const HalcyraClassSP& cls = keep(resultClass("BondPosition", bondPositionNames, bondPositionTypes));
    return cls;
}

HalcyraClassSP getPositionClass() {
    static const HalcyraClassSP& cls = keep(resultClass("NormalPosition", generalPositionNames, generalPositionTypes));
    return cls;
}

HalcyraClassSP getCryptocurrencyPositionClass() {
    static const HalcyraClassSP& cls = keep(createJitClass(gCryptocurrencyPositionFields, "CryptocurrencyPosition"));
    return cls;
}

HalcyraClassSP getCryptocurrencyEquityClass() {
    static const HalcyraClassSP& cls = keep(createJitClass(gCryptocurrencyEquityFields, "CryptocurrencyTotalPortfolio"));
    return cls;
}

}  // namespace BacktestPlugin
}  // namespace hcx
