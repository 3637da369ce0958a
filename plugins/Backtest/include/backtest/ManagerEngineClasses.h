// The engine classes the manager creates, one per strategy group, and the operations beyond the
// engine's front that it reaches on some engines (reference data of the credit and futures
// engines, positions of the credit engine, bond positions by hand, the crypto engine's compiled
// getters). Such a class derives
// from BacktestEngine and from the operation interface; the manager finds that interface with a
// checked cast.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestConstants.h"
#include "backtest/CryptoAccountOperations.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Object.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

using BacktestEngineSP = SmartPointer<BacktestEngine>;

// Builds the engine of one group from the caller's heap, the engine name, the parsed
// configuration (which the multi-asset engine may change) and the security reference data (a
// table for groups 1 to 5, any value or VOID for group 6, null for group 0).
using EngineFactory =
    std::function<BacktestEngineSP(Heap* heap, const std::string& name, BacktestConfig& config, const ConstantSP& reference)>;

// The security reference data a class's constructor takes at creation: none (the argument is not
// read), a table (required), or any value the caller gives (VOID when none).
enum class ReferenceForm { none, table, anyValue };

// The plugin operations beyond the front that only some classes answer; the others refuse them
// with the operation's own message.
enum class ClassOperation : unsigned {
    stockTotalPortfolios = 1u << 0,
    futuresTotalPortfolios = 1u << 1,
    optionTotalPortfolios = 1u << 2,
    creditPositions = 1u << 3,       // the margin, margin-buy and securities-lending positions
    creditReference = 1u << 4,       // setSecurityReferenceData with the margin reference table
    futuresReference = 1u << 5,      // setSecurityReferenceData with the futures reference table
    bondPositionUpdate = 1u << 6,    // updatePosition
};
constexpr unsigned operator|(ClassOperation a, ClassOperation b) {
    return static_cast<unsigned>(a) | static_cast<unsigned>(b);
}

struct EngineClass {
    std::string className;
    EngineFactory factory;  // empty while the class is not part of the build
    ReferenceForm reference = ReferenceForm::table;
    unsigned operations = 0;  // the ClassOperation bits the class answers
};

// The class of a group (0 to 6); a group whose class has not landed has no factory.
EngineClass engineClassOf(Strategy group);
// True when the class of the engine's group answers `operation`.
bool classAnswers(const BacktestEngine& engine, ClassOperation operation);
// For tests: makes `factory` build the engines of `group`; returns the factory it replaces.
EngineFactory replaceEngineFactory(Strategy group, EngineFactory factory);

// ---- operations of single asset engines ----

// The credit-account engine (group 1).
class MarginEngineOperations {
public:
    virtual ~MarginEngineOperations() = default;
    virtual void setSecurityReferenceData(const TableSP& table) = 0;
    // symbols: VOID for all symbols, else a STRING or SYMBOL vector, pair or matrix.
    virtual ConstantSP getMarginSecuPosition(const ConstantSP& symbols) = 0;
    virtual ConstantSP getMarginBuyPosition(const ConstantSP& symbols) = 0;
    virtual ConstantSP getSecuLendingSecuPosition(const ConstantSP& symbols) = 0;
};

// The futures engine (group 2).
class FuturesEngineOperations {
public:
    virtual ~FuturesEngineOperations() = default;
    virtual void setSecurityReferenceData(const TableSP& table) = 0;
};

// The bond engine (group 4).
class BondEngineOperations {
public:
    virtual ~BondEngineOperations() = default;
    // The id given to the booked order, a LONG scalar. `price` is the call's argument, null when none
    // is given; the engine reads it after its own and its mode's checks.
    virtual ConstantSP updatePosition(Heap* heap, const std::string& symbol, long long qty, const ConstantSP& price) = 0;
};

// The operations of an engine's class; the cast error names the class when the engine is another.
// (The crypto engine's are reached so by its compiled getters only.)
CryptocurrencyOperations& cryptocurrencyOf(BacktestEngine& engine);
MarginEngineOperations& marginOf(BacktestEngine& engine);
FuturesEngineOperations& futuresOf(BacktestEngine& engine);
BondEngineOperations& bondOf(BacktestEngine& engine);

// Runs f on the crypto engine with the caller's heap installed in it.
template <class F>
auto withCryptoHeap(BacktestEngine& engine, Heap* heap, F&& f) {
    CryptocurrencyOperations& crypto = cryptocurrencyOf(engine);
    CryptoHeapScope heapScope(crypto, heap);
    return f(crypto);
}

}  // namespace BacktestPlugin
}  // namespace hcx
