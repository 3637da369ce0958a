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

// One row per group, in group order: the class, its factory and the reference data it takes. A
// class whose engine has not landed has no factory yet.
struct EngineClassTable {
    std::mutex mutex;
    std::array<EngineClass, 7> classes{{
        {"StockBacktestEngine", &createStockBacktestEngine, ReferenceForm::none},
        {"MarginTradingEngine", &createMarginTradingEngine, ReferenceForm::table},
        {"FutureBacktestEngine", &createFutureBacktestEngine, ReferenceForm::table},
        {"OptionBacktestEngine", &createOptionBacktestEngine, ReferenceForm::table},
        {"BondBacktestEngine", &createBondBacktestEngine, ReferenceForm::table},
        {"Cryptocurrency", &createCryptocurrencyEngine, ReferenceForm::table},
        {"MultiBacktestEngine", &createMultiBacktestEngine, ReferenceForm::anyValue},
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
