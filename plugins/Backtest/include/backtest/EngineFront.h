// The front every engine shows the manager: each plugin operation on a locked engine, whatever its
// strategy group. Where engines take a call in different forms (an account named in the call, the
// crypto engine's own order form), the front reads the call's arguments itself, so the manager
// never tests the group: it checks what every engine shares, then hands the call on.
//
// Implementations: AccountFront (one account; the engine base's default), MultiAssetFront (the
// multi-asset engine's accounts) and CryptoAccountsFront (the crypto engine's accounts). The
// argument readers they share are in backtest/CallArguments.h.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "hcx/Dictionary.h"
#include "hcx/FunctionDef.h"
#include "hcx/Table.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

// The strategy's callbacks as the manager checked them (a required one the strategy left out is a
// do-nothing stand-in; an optional one is null).
struct StrategyCallbacks {
    FunctionDefSP initialize;
    FunctionDefSP beforeTrading;
    FunctionDefSP quote;  // onBar or onTick, by the data type
    FunctionDefSP onSnapshot;
    FunctionDefSP onTransaction;
    FunctionDefSP onOrder;
    FunctionDefSP onTrade;
    FunctionDefSP afterTrading;
    FunctionDefSP finalize;
};

// Runs one step of a release, so that a failing step does not stop the others.
using ReleaseStep = std::function<void(const std::function<void()>& step)>;

class EngineFront {
public:
    virtual ~EngineFront() = default;

    // ---- set-up and release ----
    // After construction, before anyone can find the engine: the security reference data the
    // group's creation form admitted (null, a table, or any value).
    virtual void takeReference(const ConstantSP& reference) = 0;
    // The positional form: `checked` holds every callback but afterTrading, which comes as given
    // (callbacks[7]); `stored` is the dictionary of what the strategy gave, kept for
    // getEventCallbacks.
    virtual void installPositionalCallbacks(Heap* heap, const StrategyCallbacks& checked,
                                            const ConstantSP& givenAfterTrading, const DictionarySP& stored) = 0;
    // The dictionary form's onTimer entry (null when none), taken before the callbacks are
    // installed, so that what reading it said is shown before any of the strategy's code runs.
    virtual void takeTimers(const ConstantSP& onTimer) = 0;
    // The dictionary form, the dictionary (`given`) already stored, its timers already taken.
    virtual void installCallbacks(Heap* heap, const StrategyCallbacks& checked, const DictionarySP& given) = 0;
    // Releases the simulator and stream engines, each step through `attempt`.
    virtual void release(Heap* heap, const ReleaseStep& attempt) = 0;

    // ---- quotations, orders and indicators ----
    // A batch: the message as the engine takes it (a table, or a dictionary of tables).
    virtual void appendQuotation(Heap* heap, const ConstantSP& msg) = 0;
    // After the order message and the label (args[2]) were checked.
    virtual ConstantSP submitOrder(Heap* heap, const std::vector<ConstantSP>& args, const std::string& label) = 0;
    virtual ConstantSP cancelOrder(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP subscribeIndicator(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    // marketDataType already under its engine name.
    virtual ConstantSP genIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                           const std::string& accountType) = 0;
    // The account genIndicatorColumns answers for when the call names none.
    virtual const char* defaultIndicatorAccount() const { return "stock"; }

    // ---- setters ----
    // The output dictionary, checked to be a <string, any> dictionary.
    virtual void setRealTimeOutputTable(Heap* heap, const DictionarySP& output) = 0;
    // Engines without operations of their own for reference data (see the manager's setter).
    virtual void setSecurityReferenceData(const TableSP& table, const std::vector<ConstantSP>& args) = 0;
    virtual void setPosition(const std::vector<ConstantSP>& args) = 0;

    // ---- queries ----
    virtual ConstantSP getPosition(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getDailyPosition(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getEnableCash(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getTodayPnl(const std::vector<ConstantSP>& args) = 0;
    // The account argument already read ("" when not given).
    virtual ConstantSP getTradeDetails(Heap* heap, const std::string& account) = 0;
    virtual ConstantSP getOpenOrders(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getDailyTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getReturnSummary(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getTotalPortfolios(Heap* heap, const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getLastestPrices(const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getTodayTradingStatistics(const std::vector<ConstantSP>& args) = 0;
    virtual ConstantSP getDailyTradingStatistics(const std::vector<ConstantSP>& args) = 0;
};

}  // namespace BacktestPlugin
}  // namespace hcx
