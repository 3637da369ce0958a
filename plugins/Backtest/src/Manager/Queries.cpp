// The read side: each query locks its engine and hands the call to the engine's front, which reads
// the arguments in its form (with the account where the engine has several) and answers with what
// the engine (or the account the caller names) answers, as a copy taken at the call.
#include <string>

#include "Manager/ManagerSupport.h"
#include "backtest/EngineFront.h"
#include "backtest/ManagerImpl.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

// The engines answer with their own tables and cells, which they go on writing as the run goes on;
// a result the caller holds keeps the figures of its call.
ConstantSP heldCopy(const ConstantSP& answer) {
    // A null answer goes back as it is, because the form test below would dereference it.
    if (answer.isNull()) return answer;
    // Anything but a dictionary, such as a table or a vector, is copied by a single getValue().
    if (answer->getForm() != DF_DICTIONARY) return answer->getValue();
    const auto& dict = static_cast<const Dictionary&>(*answer);
    ConstantSP copy = dict.getValue();
    // The values of a typed dictionary are plain data, so its copy is complete here. One of type
    // ANY may hold tables or vectors that the engine still writes, and these need copies of their
    // own.
    if (dict.getType() != DT_ANY) return copy;
    const ConstantSP keys = dict.keys();
    for (INDEX i = 0; i < keys->size(); ++i) {
        const ConstantSP key = keys->get(i);
        const ConstantSP value = dict.getMember(key);
        // Puts a copy of the member in place of the one getValue() left under this key. With a
        // table under "a" and a null under "b", "a" gets its own table and "b" is passed over,
        // since a null has nothing to call getValue() on. The copying goes one level deep: a
        // dictionary held as a member gets getValue() alone, not this loop.
        if (!value.isNull()) copy->set(key, value->getValue());
    }
    return copy;
}

}  // namespace

// The pattern of most queries here: `engine` is a local, so its lock is let go only after
// heldCopy() has built the result. Copying after the lock is gone would let another thread's batch
// change the table halfway through.
ConstantSP BacktestManagerImpl::getPosition(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getPosition(heap, args));
}

ConstantSP BacktestManagerImpl::getDailyPosition(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getDailyPosition(heap, args));
}

ConstantSP BacktestManagerImpl::getEnableCash(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getEnableCash(heap, args));
}

ConstantSP BacktestManagerImpl::getTodayPnl(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getTodayPnl(args));
}

ConstantSP BacktestManagerImpl::getTradeDetails(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // A null (Python's None) names no account, as the other queries read it.
    std::string account;
    // Unlike its neighbours, this query reads the account itself and hands the front a string.
    // With the argument left out or null, `account` stays empty, and the front receives that empty
    // string.
    if (isGiven(args, 1) && args[1]->getType() != DT_VOID) {
        if (!isScalarOf(args[1], DT_STRING)) runtimeError(ACCOUNT_NOT_TEXT);
        account = args[1]->getString();
    }
    return heldCopy(engine->front().getTradeDetails(heap, account));
}

ConstantSP BacktestManagerImpl::getContextDict(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // Handed over as getContextDict() returns it, with no heldCopy() in between.
    return engine->getContextDict();
}

ConstantSP BacktestManagerImpl::getOpenOrders(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getOpenOrders(heap, args));
}

ConstantSP BacktestManagerImpl::getDailyTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getDailyTotalPortfolios(heap, args));
}

ConstantSP BacktestManagerImpl::getReturnSummary(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getReturnSummary(heap, args));
}

ConstantSP BacktestManagerImpl::getTotalPortfolios(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getTotalPortfolios(heap, args));
}

ConstantSP BacktestManagerImpl::getLastestPrices(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getLastestPrices(args));
}

ConstantSP BacktestManagerImpl::getTodayTradingStatistics(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getTodayTradingStatistics(args));
}

ConstantSP BacktestManagerImpl::getDailyTradingStatistics(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    return heldCopy(engine->front().getDailyTradingStatistics(args));
}

// Shared body of the three class-specific queries below. It asks the engine itself, not its front,
// and `operation` decides which class of engine may answer, while `refusal` is the text raised for
// the others.
ConstantSP BacktestManagerImpl::totalPortfoliosOf(std::vector<ConstantSP>& args, ClassOperation operation,
                                                  const char* refusal) {
    LockedEngine engine = lockBacktestEngine(args);
    // Tested under the lock and before anything is computed, so a refused call costs no valuation.
    if (!classAnswers(*engine, operation)) runtimeError(refusal);
    return heldCopy(engine->computeRealTimeTotalPortfolios());
}

ConstantSP BacktestManagerImpl::getStockTotalPortfolios(std::vector<ConstantSP>& args) {
    return totalPortfoliosOf(args, ClassOperation::stockTotalPortfolios, "only stock engine support getStockTotalPortfolios");
}
ConstantSP BacktestManagerImpl::getFuturesTotalPortfolios(std::vector<ConstantSP>& args) {
    return totalPortfoliosOf(args, ClassOperation::futuresTotalPortfolios, "only futures engine support getFuturesTotalPortfolios");
}
ConstantSP BacktestManagerImpl::getOptionTotalPortfolios(std::vector<ConstantSP>& args) {
    return totalPortfoliosOf(args, ClassOperation::optionTotalPortfolios, "only option engine support getOptionTotalPortfolios");
}

// Shared body of the three margin queries below. `query` is the member function to run, and
// `operation` is the name given to the check for NULs in symbols; the other refusals go out under
// CHECK.
ConstantSP BacktestManagerImpl::marginPositions(std::vector<ConstantSP>& args, const char* operation,
                                                ConstantSP (MarginEngineOperations::*query)(const ConstantSP&)) {
    constexpr const char* CHECK = "checkGetMarginPostionHelper";
    LockedEngine engine = lockBacktestEngine(args);
    // Must come before marginOf() below, which is meant for engines that answer this class of
    // operation.
    if (!classAnswers(*engine, ClassOperation::creditPositions)) {
        argumentError(CHECK, "Only margin backtest support this interface.");
    }
    // Stays this Void when the list is skipped, which is how the query learns that no symbols were
    // named.
    ConstantSP symbols = new Void(false, false);
    // A NULL list is refused, never widened to every symbol: only a list skipped asks for all.
    if (isPassed(args, 1)) {
        const ConstantSP& given = args[1];
        const bool textType = given->getType() == DT_SYMBOL || given->getType() == DT_STRING;
        // Both tests must hold: text elements and a list form. A vector holding just "A" passes,
        // while the scalar "A" is refused, and so is a vector of integers.
        if (!textType || !(given->isVector() || given->isPair() || given->isMatrix())) {
            argumentError(CHECK, "Symbol list should be a string or symbol vector.");
        }
        refuseSymbolsHoldingNul(operation, given);
        symbols = given;
    }
    // `query` is bound to the engine's margin operations here, still under the lock. The inner
    // parentheses are needed, as a call binds tighter than `.*`.
    return heldCopy((marginOf(*engine).*query)(symbols));
}

ConstantSP BacktestManagerImpl::getMarginSecuPosition(std::vector<ConstantSP>& args) {
    return marginPositions(args, "getMarginSecuPosition", &MarginEngineOperations::getMarginSecuPosition);
}
ConstantSP BacktestManagerImpl::getMarginBuyPosition(std::vector<ConstantSP>& args) {
    // The name passed for the refusals differs from the method's own, so a search for an error
    // text must look for this string.
    return marginPositions(args, "getMarginTradingPosition", &MarginEngineOperations::getMarginBuyPosition);
}
ConstantSP BacktestManagerImpl::getSecuLendingSecuPosition(std::vector<ConstantSP>& args) {
    return marginPositions(args, "getSecuLendingPosition", &MarginEngineOperations::getSecuLendingSecuPosition);
}

ConstantSP BacktestManagerImpl::getBacktestEngineStat(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // The status table goes on changing with the run, so the caller gets its state as of this
    // call.
    return heldCopy(engine->status.getStatusTable());
}

ConstantSP BacktestManagerImpl::getConfig(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // setSimulatorTradingMode writes into this same dictionary. The copy keeps a result already
    // handed out from changing with it, and keeps a caller's edits out of the engine's
    // configuration. A null dictionary comes back as null.
    return heldCopy(engine->config.configDict);
}

}  // namespace BacktestPlugin
}  // namespace hcx
