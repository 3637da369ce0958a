// The backtest engine manager: the process-wide registry of engines (by id and by name), the
// serialised use of each engine, and every plugin operation on an engine: creation, stop and drop,
// callback installation, quotation, orders, setters, real-time outputs, queries and JIT getters.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "backtest/ManagerEngineClasses.h"
#include "hcx/LocklessFlatHashmap.h"
#include "hcx/Mutex.h"
#include "hcx/VelocoreValue.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

// A registered engine. `dropped` is set, under the engine's lock, before the engine leaves the
// registry; whoever finds the engine just before and locks it afterwards must refuse it.
struct RegisteredEngine {
    explicit RegisteredEngine(BacktestEngineSP e) : engine(std::move(e)) {}
    BacktestEngineSP engine;
    std::atomic<bool> dropped{false};
};
using RegisteredEngineSP = SmartPointer<RegisteredEngine>;

// One level of an engine's lock, held by this thread until release or destruction. The thread
// knows while it holds any engine, so that it never waits for another one.
class LockedEngine {
public:
    LockedEngine() = default;
    // `entry`'s engine mutex has just been taken by this thread.
    explicit LockedEngine(RegisteredEngineSP entry);
    LockedEngine(LockedEngine&& other) noexcept;
    LockedEngine& operator=(LockedEngine&& other) noexcept;
    LockedEngine(const LockedEngine&) = delete;
    LockedEngine& operator=(const LockedEngine&) = delete;
    ~LockedEngine() { release(); }

    void release();
    BacktestEngine* get() const { return entry_.isNull() ? nullptr : entry_->engine.get(); }
    BacktestEngine* operator->() const { return get(); }
    BacktestEngine& operator*() const { return *get(); }
    const RegisteredEngineSP& entry() const { return entry_; }

    // True while the calling thread holds the lock of some backtest engine.
    static bool threadHoldsEngine();

private:
    RegisteredEngineSP entry_;
};

class BacktestManagerImpl {
public:
    // Made on first use and never destroyed: engines still registered at exit are left to the
    // operating system, and cv_uninit drops them properly.
    static BacktestManagerImpl* getInstance();

    // ---- registry ----
    // The engine a handle or LONG id names, locked without waiting.
    LockedEngine lockBacktestEngine(const ConstantSP& engineArg);
    // The first argument, or the invalid-engine error when there is none.
    LockedEngine lockBacktestEngine(const std::vector<ConstantSP>& args);
    ConstantSP getBacktestEngineList(Heap* heap);
    // Every registered engine, locked by the calling thread; none when another thread holds one:
    // RuntimeException ENGINE_BUSY then, and nothing stays locked.
    std::vector<LockedEngine> lockAllEngines();
    // Whether the engine a handle or LONG id names is a cryptocurrency engine, read without its lock
    // (the group never changes once made); false for anything that names no engine.
    bool isCryptocurrencyEngine(const ConstantSP& engineArg);
    // Handle of a registered engine.
    static ConstantSP makeHandle(long long id, const std::string& name, Heap* heap);

    // ---- creation, stop and drop ----
    ConstantSP createAndInitBacktestEngine(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP createBacktester(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP stopBacktestEngine(std::vector<ConstantSP>& args);
    ConstantSP destroyBacktestEngine(Heap* heap, std::vector<ConstantSP>& args);

    // ---- callbacks ----
    // callbacks: [handle, initialize, beforeTrading, onBar or onTick, onSnapshot, onOrder, onTrade,
    // afterTrading, finalize].
    ConstantSP initialize(Heap* heap, std::vector<ConstantSP>& callbacks);
    void initializeByDict(Heap* heap, const ConstantSP& handle, const ConstantSP& callbacks, bool jit);
    ConstantSP getEventCallbacks(Heap* heap, std::vector<ConstantSP>& args);

    // ---- orders, quotations and indicators ----
    ConstantSP appendQuotationMsg(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP appendEndMarker(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP submitOrder(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP cancelOrder(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP subscribeIndicator(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP genIndicatorColumns(Heap* heap, std::vector<ConstantSP>& args);

    // ---- setters ----
    ConstantSP setStockDividend(std::vector<ConstantSP>& args);
    ConstantSP triggerDailySettlement(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP setSimulatorTradingMode(std::vector<ConstantSP>& args);
    ConstantSP updatePosition(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP setSecurityReferenceData(std::vector<ConstantSP>& args);
    ConstantSP setPosition(std::vector<ConstantSP>& args);
    ConstantSP setUniverse(std::vector<ConstantSP>& args);

    // ---- real-time outputs ----
    ConstantSP setRealTimeOutputTable(Heap* heap, std::vector<ConstantSP>& args);

    // ---- queries ----
    ConstantSP getPosition(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getDailyPosition(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getEnableCash(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getTodayPnl(std::vector<ConstantSP>& args);
    ConstantSP getTradeDetails(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getContextDict(std::vector<ConstantSP>& args);
    ConstantSP getOpenOrders(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getDailyTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getReturnSummary(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args);
    ConstantSP getLastestPrices(std::vector<ConstantSP>& args);
    ConstantSP getTodayTradingStatistics(std::vector<ConstantSP>& args);
    ConstantSP getDailyTradingStatistics(std::vector<ConstantSP>& args);
    ConstantSP getStockTotalPortfolios(std::vector<ConstantSP>& args);
    ConstantSP getFuturesTotalPortfolios(std::vector<ConstantSP>& args);
    ConstantSP getOptionTotalPortfolios(std::vector<ConstantSP>& args);
    ConstantSP getMarginSecuPosition(std::vector<ConstantSP>& args);
    ConstantSP getMarginBuyPosition(std::vector<ConstantSP>& args);
    ConstantSP getSecuLendingSecuPosition(std::vector<ConstantSP>& args);
    ConstantSP getBacktestEngineStat(std::vector<ConstantSP>& args);
    ConstantSP getConfig(std::vector<ConstantSP>& args);

    // ---- JIT getters ----
    ConstantSP getPositionJIT(Heap* heap, const Velocore::VelocoreValue* cells, int count);
    ConstantSP getCryptocurrencyPositionJIT(Heap* heap, const Velocore::VelocoreValue* cells, int count);
    ConstantSP getCryptocurrencyPortfolioJIT(Heap* heap, const Velocore::VelocoreValue* cells, int count);
    ConstantSP getStockTotalPortfoliosJIT(const Velocore::VelocoreValue* cells, int count);
    ConstantSP getFuturesTotalPortfoliosJIT(const Velocore::VelocoreValue* cells, int count);
    ConstantSP getOptionTotalPortfoliosJIT(const Velocore::VelocoreValue* cells, int count);

private:
    BacktestManagerImpl() = default;
    ~BacktestManagerImpl() = delete;

    // The core of both creation forms: parses, constructs and registers; the new engine comes
    // back locked in `created`, so that nobody else reaches it before its callbacks are installed.
    ConstantSP createBacktestEngine(Heap* heap, const std::vector<ConstantSP>& creation, bool jit,
                                    bool fromCreateBacktester, LockedEngine& created);
    // Shows the warnings the creation kept so far (before the strategy's callbacks are installed,
    // and again once they are); drops the new engine when one is raised as an error.
    void showCreationWarnings(Heap* heap, const ConstantSP& handle);
    // Runs one step of installing the callbacks; when it fails, drops the engine and raises the
    // failure (an interrupt stays one).
    void installOrDrop(Heap* heap, const ConstantSP& handle, const std::function<void()>& step);
    // Drops the engine the handle names after a failed installation and raises the failure.
    [[noreturn]] void dropAfterFailedInstallation(Heap* heap, const ConstantSP& handle, const std::exception& failure);
    // Drops the engine whose installation failed; a failure of the drop is logged.
    void dropEngineOf(Heap* heap, const ConstantSP& handle);
    // Under the creation mutex: the registered engine of a name, or the drop's refusals.
    RegisteredEngineSP findByName(const std::string& name, long long& id);
    ConstantSP totalPortfoliosOf(std::vector<ConstantSP>& args, ClassOperation operation, const char* refusal);
    ConstantSP marginPositions(std::vector<ConstantSP>& args, const char* operation,
                               ConstantSP (MarginEngineOperations::*query)(const ConstantSP&));
    ConstantSP totalPortfoliosJIT(const Velocore::VelocoreValue* cells, int count, ClassOperation operation,
                                  const char* refusal);

    LocklessFlatHashmap<long long, std::string> names;
    Mutex creationMutex;
    LocklessFlatHashmap<long long, RegisteredEngineSP> engines;
};

}  // namespace BacktestPlugin
}  // namespace hcx
