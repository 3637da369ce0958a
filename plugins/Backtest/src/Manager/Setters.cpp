// Changing an engine's state between or around batches: dividends, settlement on demand, the
// trading mode, bond positions by hand, reference data, initial positions and the universe.
#include <string>
#include <unordered_set>

#include "Manager/ManagerSupport.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/SymbolUtil.h"
#include "backtest/BacktestConstants.h"
#include "backtest/ConfigDomains.h"
#include "backtest/EngineFront.h"
#include "backtest/ManagerImpl.h"
#include "hcx/Dictionary.h"
#include "hcx/Scalar.h"
#include "hcx/Utf8Text.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;

namespace {

// The account argument (the third) of a one-account engine's call: left out, empty, "stock" or the
// engine's own kind name, as every call of the engine takes it.
void checkOneAccountArgument(const BacktestEngine& engine, const std::vector<ConstantSP>& args, const char* operation) {
    engine.oneAccountOwner(
        optionalString(args, 2, "", operation, "Fail to get account argumnet, should be string scalar type."),
        operation);
}

}  // namespace

ConstantSP BacktestManagerImpl::setStockDividend(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const ConstantSP table = argAt(args, 1);
    if (table.isNull() || !table->isTable() || !asType<Table>(table)->isBasicTable()) {
        runtimeError("param stockDividend should be a basic table.");
    }
    engine->setStockDividend(asType<Table>(table));
    return voidResult();
}

ConstantSP BacktestManagerImpl::triggerDailySettlement(Heap* heap, std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // The end settles the last day itself: settled again, its daily row would be written twice.
    checkEngineEnded(*engine);
    engine->triggerDailySettlement(heap);
    return voidResult();
}

ConstantSP BacktestManagerImpl::setSimulatorTradingMode(std::vector<ConstantSP>& args) {
    const ConstantSP mode = argAt(args, 1);
    if (!isScalarOf(mode, DT_BOOL)) argumentError("setSimulatorTradingMode", "mode should be a bool scalar.");
    const bool isBacktestMode = mode->getBool() != 0;
    LockedEngine engine = lockBacktestEngine(args);
    // The call sets what the key "isBacktestMode" sets, under the same rules: an engine whose
    // configuration takes no such key (the cryptocurrency one settles each day itself) has no
    // simulated trading, and batch indicators need backtest mode as they do at creation.
    const Strategy group = engine->config.strategyGroup;
    if (!isDeclaredFor("isBacktestMode", group)) {
        argumentError("setSimulatorTradingMode", std::string("setSimulatorTradingMode is not supported by the ") +
                                                     groupName(group) +
                                                     " engine: it reads no isBacktestMode and settles each trading "
                                                     "day itself.");
    }
    // dataRetentionWindow acts under enableIndicatorOptimize only: the optimisation bars the switch.
    if (!isBacktestMode && engine->config.enableIndicatorOptimize) {
        runtimeError("Can't enable indicator optimize when isBacktestMode is false.");
    }
    engine->isBacktestMode = isBacktestMode;
    // getConfig reports the mode in force, not the one given at creation.
    if (!engine->config.configDict.isNull()) engine->config.configDict->set(new String("isBacktestMode"), new Bool(isBacktestMode ? 1 : 0));
    return voidResult();
}

ConstantSP BacktestManagerImpl::updatePosition(Heap* heap, std::vector<ConstantSP>& args) {
    constexpr const char* OPERATION = "updatePosition";
    const ConstantSP symbol = argAt(args, 1);
    // Bytes are read as their text, as setUniverse and the initial positions read them.
    if (!isScalarOf(symbol, DT_STRING) && !isScalarOf(symbol, DT_BLOB)) {
        argumentError(OPERATION, "The 2nd arg symbol must be a string scalar.");
    }
    if (!Util::isUtf8(symbol->getString())) {
        argumentError(OPERATION, "The 2nd arg symbol holds the value " + Util::bytesText(symbol->getString()) + ", which" +
                                     Util::notUtf8Reason(DT_STRING));
    }
    const ConstantSP qty = argAt(args, 2);
    if (qty.isNull() || !qty->isScalar() || qty->getCategory() != INTEGRAL) {
        argumentError(OPERATION, "The 3rd arg qty must be an integer scalar.");
    }
    // None is no price given, as leaving the argument out is.
    const ConstantSP price = isGiven(args, 3) && args[3]->getType() != DT_VOID ? args[3] : ConstantSP();
    const long long quantity = qty->getLong();
    if (quantity == 0) argumentError(OPERATION, "in updatePosition, qty cannot be 0.");
    LockedEngine engine = lockBacktestEngine(args);
    if (!classAnswers(*engine, ClassOperation::bondPositionUpdate)) {
        argumentError(OPERATION, "only bond backtest support updatePosition.");
    }
    // As submitOrder: an ended run books no position and runs no callback.
    checkTakesAccountCalls(*engine);
    return bondOf(*engine).updatePosition(heap, symbol->getString(), quantity, price);
}

ConstantSP BacktestManagerImpl::setSecurityReferenceData(std::vector<ConstantSP>& args) {
    constexpr const char* OPERATION = "setSecurityReferenceData";
    LockedEngine engine = lockBacktestEngine(args);
    const ConstantSP given = argAt(args, 1);
    if (given.isNull() || !given->isTable()) argumentError(OPERATION, "argument security reference data must be a table.");
    const TableSP table = asType<Table>(given);
    // The account is refused before the table is kept: the terms in force stay.
    if (classAnswers(*engine, ClassOperation::creditReference)) {
        checkOneAccountArgument(*engine, args, OPERATION);
        marginOf(*engine).setSecurityReferenceData(table);
    } else if (classAnswers(*engine, ClassOperation::futuresReference)) {
        checkOneAccountArgument(*engine, args, OPERATION);
        futuresOf(*engine).setSecurityReferenceData(table);
    } else {
        engine->front().setSecurityReferenceData(table, args);
    }
    return voidResult();
}

ConstantSP BacktestManagerImpl::setPosition(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    // A run ended before any quotation (its end marker alone) would still take a paid position.
    checkTakesAccountCalls(*engine);
    engine->front().setPosition(args);
    return voidResult();
}

namespace {

bool isTextType(DATA_TYPE type) { return type == DT_SYMBOL || type == DT_STRING || type == DT_BLOB; }

// A list of texts: a text vector, or a list mixing str and bytes (each read as its text, as a table's
// text column takes them); a null element is kept, to be refused as blank.
bool isTextList(const ConstantSP& symbols) {
    if (symbols.isNull() || !symbols->isVector()) return false;
    if (isTextType(symbols->getType())) return true;
    if (symbols->getType() != DT_ANY) return false;
    for (INDEX i = 0, n = symbols->size(); i < n; ++i) {
        const ConstantSP element = symbols->get(i);
        const bool null = element.isNull() || element->isNothing() || (element->isScalar() && element->isNull());
        if (!null && (!element->isScalar() || !isTextType(element->getType()))) return false;
    }
    return true;
}

}  // namespace

ConstantSP BacktestManagerImpl::setUniverse(std::vector<ConstantSP>& args) {
    LockedEngine engine = lockBacktestEngine(args);
    const ConstantSP symbols = argAt(args, 1);
    // An empty list, however typed, names no symbol: it lifts the filter, every symbol is kept again.
    const bool emptyList = !symbols.isNull() && symbols->isVector() && symbols->size() == 0;
    // Bytes are read as their text, as the initial positions' and the prices' symbols are.
    if (!emptyList && !isTextList(symbols)) {
        argumentError("setUniverse", "Symbol list must be a string vector in setUniverse.");
    }
    // Held to the quote column's rules: a symbol no quotation can carry would drop every quote unseen.
    std::unordered_set<std::string> universe;
    for (INDEX i = 0, n = symbols->size(); i < n; ++i) {
        const ConstantSP element = symbols->getType() == DT_ANY ? symbols->get(i) : ConstantSP();
        const std::string symbol =
            element.isNull() ? symbols->getString(i)
                             : (element->isNothing() || element->isNull() ? std::string() : element->getString());
        if (isBlankSymbol(symbol)) {
            argumentError("setUniverse", "Symbol list holds a blank symbol at position " + std::to_string(i) +
                                             ": no quotation names one.");
        }
        refuseSymbolHoldingNul("setUniverse", symbol);
        if (!Util::isUtf8(symbol)) {
            argumentError("setUniverse", "Symbol list holds the value " + Util::bytesText(symbol) + " at position " +
                                             std::to_string(i) + ", which" + Util::notUtf8Reason(DT_STRING));
        }
        if (engine->profile.venueSymbols) {
            if (const std::string text = unquotableStockSymbolText(symbol); !text.empty()) {
                argumentError("setUniverse", "Symbol list at position " + std::to_string(i) + ": " + text);
            }
        }
        universe.insert(symbol);
    }
    // From a callback of a running batch the list takes effect from the next table appended; the
    // initialize the first table replays still sets it for that table.
    if (engine->readingBatch && !engine->replayingInitialize()) {
        engine->universeAfterBatch = std::move(universe);
    } else {
        engine->universe = std::move(universe);
    }
    return voidResult();
}

}  // namespace BacktestPlugin
}  // namespace hcx
