// Driving a run: quotation batches, the end marker, orders, cancellations and indicators; what every
// engine shares is checked here, the rest is the engine front's.
#include <string>

#include "Engine/QuotationLoopSupport.h"
#include "Manager/ManagerSupport.h"
#include "backtest/EngineFront.h"
#include "backtest/ManagerImpl.h"
#include "backtest/engine/Indicators.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

// Set on constants the engine marks as order messages beside tables and tuples: the bit directly
// above the four data-form bits.
constexpr unsigned short ORDER_MESSAGE_FLAG = 1u << 12;

}  // namespace

void manager::checkNotTerminatedByError(const BacktestEngine& engine) {
    if (!engine.status.isEnded()) return;
    const std::string& error = engine.status.getLastErrMsg();
    if (!error.empty()) runtimeError("The engine was terminated due to receiving an error.(Error msg: " + error + ")");
}

void manager::checkEngineEnded(const BacktestEngine& engine) {
    checkNotTerminatedByError(engine);
    if (engine.status.isEnded()) runtimeError("The engine was terminated due to receiving the END quotation.");
}

void manager::checkTakesAccountCalls(const BacktestEngine& engine) {
    if (!engine.getIsRunning()) checkEngineEnded(engine);
    checkNotTerminatedByError(engine);
}

ConstantSP BacktestManagerImpl::appendQuotationMsg(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    checkEngineEnded(*engine);
    // A callback's batch inside the running one would end it early and clear its running flag.
    if (engine->getIsRunning()) runtimeError("Can't appendQuotationMsg during appendQuotationMsg.");
    const ConstantSP msg = argAt(args, 1);
    const BatchReading reading(*engine);
    try {
        engine->front().appendQuotation(heap, msg);
        engine->raiseOwedStop();
    } catch (const AppendRefusedBeforeItRan& refused) {
        refused.raise();
    } catch (const std::exception& e) {
        // A stop met inside a callback ends the day and the run here, with no callback running.
        engine->runOwedStopEnding(heap);
        engine->setEnd(true, e.what());
        throw;
    }
    return voidResult();
}

ConstantSP BacktestManagerImpl::appendEndMarker(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    checkEngineEnded(*engine);
    if (engine->getIsRunning()) runtimeError("Can't appendEndMarker during appendQuotationMsg.");
    const BatchReading reading(*engine);
    try {
        engine->appendEndMarker(heap);
        engine->raiseOwedStop();
    } catch (const std::exception& e) {
        engine->runOwedStopEnding(heap);
        // As an "END" row's failure does: later calls name the error, not a clean end.
        engine->setEnd(true, e.what());
        throw;
    }
    return voidResult();
}

ConstantSP BacktestManagerImpl::submitOrder(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // Once a run has ended no data is left to match an order: it is refused before it takes an id
    // or holds cash. The callbacks the ending itself runs (the last group's, afterTrading,
    // finalize) still send as before. Queries still answer.
    checkTakesAccountCalls(*engine);
    const ConstantSP msg = argAt(args, 1);
    const bool isOrderMessage = !msg.isNull() && (msg->isTable() || (msg->isVector() && msg->getType() == DT_ANY) ||
                                                  (msg->getFlags() & ORDER_MESSAGE_FLAG) != 0);
    if (!isOrderMessage) argumentError("submitOrder", "Msg must be a table or a tuple.");
    const std::string label = optionalString(args, 2, "", "submitOrder", "Label must be a string scalar.");
    const FlagScope submitting(engine->submittingOrder_);
    if (engine->getIsRunning()) return engine->front().submitOrder(heap, args, label);
    // Sent from outside any run: a stop it meets ends the run before it raises.
    try {
        return engine->front().submitOrder(heap, args, label);
    } catch (...) {
        engine->runOwedStopEnding(heap);
        throw;
    }
}

ConstantSP BacktestManagerImpl::cancelOrder(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // As submitOrder: an ended run keeps its open orders listed as open, and no callback runs.
    checkTakesAccountCalls(*engine);
    if (engine->getIsRunning()) engine->raiseOwedStop();
    return engine->front().cancelOrder(heap, args);
}

ConstantSP BacktestManagerImpl::subscribeIndicator(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // Every engine's subscription: a metric no append could compute is refused now.
    refuseIndicatorsOfUnknownFunctions(heap, argAt(args, 2));
    return engine->front().subscribeIndicator(heap, args);
}

ConstantSP BacktestManagerImpl::genIndicatorColumns(Heap* heap, std::vector<ConstantSP>& args) {
    const std::string marketDataType = marketDataAlias(
        optionalString(args, 1, "", "genIndicatorColumns", "marketDataType must be a string scalar."));
    const std::string given =
        optionalString(args, 2, "", "genIndicatorColumns", ACCOUNT_NOT_TEXT);
    LockedEngine engine = lockBacktestEngine(args);
    const std::string accountType = isGiven(args, 2) ? given : engine->front().defaultIndicatorAccount();
    return engine->front().genIndicatorColumns(heap, marketDataType, accountType);
}

}  // namespace BacktestPlugin
}  // namespace hcx
