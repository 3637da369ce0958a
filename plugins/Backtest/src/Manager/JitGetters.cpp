// The getters behind the JIT entries: the engine in cell 0 locked as any plugin call locks it,
// then the position or total-portfolio answer the engine keeps.
#include <cstdio>
#include <string>

#include "Manager/ManagerSupport.h"
#include "backtest/ManagerImpl.h"
#include "hcx/Temporal.h"

namespace hcx {
namespace BacktestPlugin {

using namespace manager;
using Velocore::VelocoreValue;

namespace {

// Answers position and portfolio queries that arrive as an array of typed JIT cells instead of
// ordinary arguments. Each getter turns cell 0 into an engine handle and holds that engine's lock
// while it asks for the answer. The other cells become text first, by one of two conversions:
// getPositionJIT formats by cell type itself, while the crypto getters convert through a constant.
// The total-portfolio getters share one body and differ in the operation they require and in the
// refusal text.
std::string printed(const char* format, double value) {
    // The longest "%f" text of a double has 317 characters: a sign, 309 digits, a point and six
    // decimals. It fits with its terminator.
    char text[512];
    std::snprintf(text, sizeof(text), format, value);
    return text;
}

// A symbol cell as text; an object cell without an object reads as "".
std::string cellText(const VelocoreValue& cell) {
    switch (cell.type) {
        case Velocore::VT_BOOL:
        // Both types print as a signed number, not as a letter or a word: a char cell holding 'A'
        // reads as "65" and a true bool as "1".
        case Velocore::VT_CHAR: return std::to_string(static_cast<int>(static_cast<signed char>(cell.value.charVal)));
        case Velocore::VT_SHORT: return std::to_string(cell.value.shortVal);
        case Velocore::VT_INT: return std::to_string(cell.value.intVal);
        case Velocore::VT_LONG: return std::to_string(cell.value.longVal);
        case Velocore::VT_TIME: return Time(cell.value.intVal).getString();
        case Velocore::VT_TIMESTAMP: return Timestamp(cell.value.longVal).getString();
        case Velocore::VT_SECOND: return Second(cell.value.intVal).getString();
        case Velocore::VT_DATE: return Date(cell.value.intVal).getString();
        // Six decimals are printed in every case, so 1.5 becomes "1.500000".
        case Velocore::VT_FLOAT: return printed("%f", static_cast<double>(cell.value.floatVal));
        case Velocore::VT_DOUBLE: return printed("%f", cell.value.doubleVal);
        case Velocore::VT_DECIMAL64:
        case Velocore::VT_COUNTER: return cell.value.object == nullptr ? std::string() : cell.value.object->getString();
        default: throw RuntimeException("JIT internal error");
    }
}

// The string form of a crypto getter's symbol or account cell.
std::string cellString(const VelocoreValue& cell) {
    // A null object is answered before the conversion below, whose result is used without a check.
    if ((cell.type == Velocore::VT_DECIMAL64 || cell.type == Velocore::VT_COUNTER) && cell.value.object == nullptr) {
        return std::string();
    }
    return cell.toConstantSP(false)->getString();
}

// Both conditions are tested before cell 0 is read, so a call without cells gets the same
// invalid-engine error text as stopBacktestEngine gives for an unknown handle.
ConstantSP engineCell(const VelocoreValue* cells, int count) {
    if (cells == nullptr || count < 1) throw IllegalArgumentException("lockBacktestEngine", INVALID_ENGINE);
    return cells[0].toConstantSP(false);
}

}  // namespace

ConstantSP BacktestManagerImpl::getPositionJIT(Heap* heap, const VelocoreValue* cells, int count) {
    LockedEngine engine = lockBacktestEngine(engineCell(cells, count));
    // A call with the engine alone asks with an empty symbol. Cells after the second are ignored,
    // whereas the crypto getters insist on an exact count.
    const std::string symbol = count <= 1 ? std::string() : cellText(cells[1]);
    // As the interpreted door: read up to a NUL the symbol would name another instrument.
    refuseSymbolHoldingNul("getPosition", symbol);
    return engine->getPositionByJIT(heap, symbol);
}

// The count is checked before cells 1 and 2 are read. The texts are made before the engine is
// locked, so a conversion that throws does so without taking the lock.
ConstantSP BacktestManagerImpl::getCryptocurrencyPositionJIT(Heap* heap, const VelocoreValue* cells, int count) {
    if (count != 3) {
        argumentError("getCryptocurrencyPositionJIT", "Usage: getCryptocurrencyPosition(engine, symbol, account)");
    }
    const std::string symbol = cellString(cells[1]);
    const std::string account = cellString(cells[2]);
    LockedEngine engine = lockBacktestEngine(engineCell(cells, count));
    refuseSymbolHoldingNul("getPosition", symbol);
    // The engine stays locked through the callback, because the lock object lives until this
    // function returns.
    return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) {
        return crypto.getAccountPosition(account, symbol);
    });
}

ConstantSP BacktestManagerImpl::getCryptocurrencyPortfolioJIT(Heap* heap, const VelocoreValue* cells, int count) {
    if (count != 2) {
        argumentError("getCryptocurrencyPortfolioJIT", "Usage: getCryptocurrencyTotalPortfolio(engine, account)");
    }
    const std::string account = cellString(cells[1]);
    LockedEngine engine = lockBacktestEngine(engineCell(cells, count));
    return withCryptoHeap(*engine, heap, [&](CryptocurrencyOperations& crypto) { return crypto.getEquity(account); });
}

// Serves the three getters below. The engine's strategy group decides through the class table
// whether it answers the operation: a futures engine asked for stock portfolios lacks that bit and
// gets the caller's refusal text.
ConstantSP BacktestManagerImpl::totalPortfoliosJIT(const VelocoreValue* cells, int count, ClassOperation operation,
                                                   const char* refusal) {
    LockedEngine engine = lockBacktestEngine(engineCell(cells, count));
    if (!classAnswers(*engine, operation)) runtimeError(refusal);
    return engine->computeRealTimeTotalPortfolios();
}

ConstantSP BacktestManagerImpl::getStockTotalPortfoliosJIT(const VelocoreValue* cells, int count) {
    return totalPortfoliosJIT(cells, count, ClassOperation::stockTotalPortfolios, "only stock engine support getStockTotalPortfolios");
}
ConstantSP BacktestManagerImpl::getFuturesTotalPortfoliosJIT(const VelocoreValue* cells, int count) {
    return totalPortfoliosJIT(cells, count, ClassOperation::futuresTotalPortfolios, "only futures engine support getFuturesTotalPortfolios");
}
ConstantSP BacktestManagerImpl::getOptionTotalPortfoliosJIT(const VelocoreValue* cells, int count) {
    return totalPortfoliosJIT(cells, count, ClassOperation::optionTotalPortfolios, "only option engine support getOptionTotalPortfolios");
}

}  // namespace BacktestPlugin
}  // namespace hcx
