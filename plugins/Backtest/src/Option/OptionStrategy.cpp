// What the options engine adds to the strategy caller the account frame installs: the JIT classes
// of its results and the snapshot field list of the snapshot-bar modes.
#include "backtest/OptionBacktestEngine.h"
#include "Option/SnapshotFieldList.h"
#include "backtest/BacktestConstants.h"
#include "backtest/JitClasses.h"

namespace hcx {
namespace BacktestPlugin {

void OptionBacktestEngine::createJITClasses() {
    positionClass = createJITClass("OptionPosition", fieldsOf(generalPositionNames, generalPositionTypes), true).first;
    portfolioClass =
        createJITClass("OptionTotalPortfolios", fieldsOf(optionPortfolioNames, optionPortfolioTypes), true).first;
    userOrderClass = initJITClass("UserOrder", optionEngineUserOrderNames, optionEngineUserOrderTypes, false,
                                  "BacktestClass");
}

void OptionBacktestEngine::strategyCallerInstalled() {
    if (config.jit) createJITClasses();
    // No strategy caller reads the list back (neither overrides setFields); it is kept process-wide.
    applySnapshotBarFields(snapshotMode.callbackForSnapshot != 0);
}

}  // namespace BacktestPlugin
}  // namespace hcx
