// The strategy group -> engine class table, and the casts to the operations of one class.
#include <array>
#include <mutex>
#include <typeinfo>

#include "backtest/ManagerEngineClasses.h"
#include "backtest/StockBacktestEngine.h"
#include "backtest/MarginTradingEngine.h"
#include "backtest/FutureBacktestEngine.h"
#include "backtest/OptionBacktestEngine.h"
#include "backtest/BondBacktestEngine.h"
#include "backtest/Cryptocurrency.h"
#include "backtest/MultiBacktestEngine.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// One row per group, in group order: the class, its factory, the reference data it takes and the
// operations beyond the front it answers. A class whose engine has not landed has no factory yet.
struct EngineClassTable {
    std::mutex mutex;
    std::array<EngineClass, 7> classes{{
        {"StockBacktestEngine", &createStockBacktestEngine, ReferenceForm::none,
         static_cast<unsigned>(ClassOperation::stockTotalPortfolios)},
        {"MarginTradingEngine", &createMarginTradingEngine, ReferenceForm::table,
         ClassOperation::creditPositions | ClassOperation::creditReference},
        {"FutureBacktestEngine", &createFutureBacktestEngine, ReferenceForm::table,
         ClassOperation::futuresTotalPortfolios | ClassOperation::futuresReference},
        {"OptionBacktestEngine", &createOptionBacktestEngine, ReferenceForm::table,
         static_cast<unsigned>(ClassOperation::optionTotalPortfolios)},
        {"BondBacktestEngine", &createBondBacktestEngine, ReferenceForm::table,
         static_cast<unsigned>(ClassOperation::bondPositionUpdate)},
        {"Cryptocurrency", &createCryptocurrencyEngine, ReferenceForm::table, 0},
        {"MultiBacktestEngine", &createMultiBacktestEngine, ReferenceForm::anyValue, 0},
    }};
};

EngineClassTable& engineClasses() {
    static EngineClassTable* table = new EngineClassTable();
    return *table;
}

std::size_t rowOf(Strategy group) {
    const int code = static_cast<int>(group);
    if (code < 0 || code > 6) throw RuntimeException("[PLUGIN::BACKTEST] Invalid config: can't recognize strategyGroup.");
    return static_cast<std::size_t>(code);
}

// The error text names the class the group's engines have.
template <class Operations>
Operations& castTo(BacktestEngine& engine, const char* className) {
    if (auto* operations = dynamic_cast<Operations*>(&engine)) return *operations;
    throw RuntimeException("cast from type<hcx::BacktestPlugin::BacktestEngine> to type<hcx::BacktestPlugin::" +
                           std::string(className) + "> is not allowed");
}

}  // namespace

EngineClass engineClassOf(Strategy group) {
    EngineClassTable& table = engineClasses();
    std::lock_guard<std::mutex> lock(table.mutex);
    return table.classes[rowOf(group)];
}

bool classAnswers(const BacktestEngine& engine, ClassOperation operation) {
    // Only factories are ever replaced, so the operations are read without the table's lock.
    const EngineClass& row = engineClasses().classes[rowOf(engine.config.strategyGroup)];
    return (row.operations & static_cast<unsigned>(operation)) != 0;
}

EngineFactory replaceEngineFactory(Strategy group, EngineFactory factory) {
    EngineClassTable& table = engineClasses();
    std::lock_guard<std::mutex> lock(table.mutex);
    std::swap(table.classes[rowOf(group)].factory, factory);
    return factory;
}

CryptocurrencyOperations& cryptocurrencyOf(BacktestEngine& engine) {
    return castTo<CryptocurrencyOperations>(engine, "Cryptocurrency");
}
MarginEngineOperations& marginOf(BacktestEngine& engine) {
    return castTo<MarginEngineOperations>(engine, "MarginTradingEngine");
}
FuturesEngineOperations& futuresOf(BacktestEngine& engine) {
    return castTo<FuturesEngineOperations>(engine, "FutureBacktestEngine");
}
BondEngineOperations& bondOf(BacktestEngine& engine) { return castTo<BondEngineOperations>(engine, "BondBacktestEngine"); }

}  // namespace BacktestPlugin
}  // namespace hcx
