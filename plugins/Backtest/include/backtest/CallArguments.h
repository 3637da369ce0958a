// Reading a plugin call's arguments, for the manager and the engines' fronts alike: the prefixed
// refusals, the tests of an argument (given or omitted, null, scalar of a type) and the readers of
// the argument forms several operations share.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backtest/MessagePrefix.h"
#include "hcx/Constant.h"
#include "hcx/Exceptions.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {
namespace callargs {

[[noreturn]] inline void argumentError(const std::string& function, const std::string& message) {
    throw IllegalArgumentException(function, PREFIX + message);
}
[[noreturn]] inline void runtimeError(const std::string& message) { throw RuntimeException(PREFIX + message); }

inline ConstantSP voidResult() { return new Void(); }

// An account argument that is no text, in the words every function reading one uses.
inline const char* const ACCOUNT_NOT_TEXT = "Invalid data type of argument account, should be STRING.";

// Present and not the placeholder the engine passes for a skipped argument: a NULL (None) is passed.
inline bool isPassed(const std::vector<ConstantSP>& args, std::size_t i) {
    if (i >= args.size() || args[i].isNull()) return false;
    const ConstantSP& arg = args[i];
    return !(arg->getType() == DT_VOID && arg->isNothing());
}

// Present, and neither the placeholder the engine passes for a skipped argument nor a NULL (None):
// an optional argument given as None is left out, in every place of every call.
inline bool isGiven(const std::vector<ConstantSP>& args, std::size_t i) {
    if (i >= args.size() || args[i].isNull()) return false;
    const ConstantSP& arg = args[i];
    return !(arg->getType() == DT_VOID && arg->isScalar());
}

// Absent, a null object, or a null scalar (NULL, or a null of any type).
inline bool isNullValue(const ConstantSP& value) {
    return value.isNull() || (value->isScalar() && value->isNull());
}

inline bool isScalarOf(const ConstantSP& value, DATA_TYPE type) {
    return !value.isNull() && value->isScalar() && value->getType() == type;
}

// The argument at i, or null when the vector is shorter.
inline ConstantSP argAt(const std::vector<ConstantSP>& args, std::size_t i) {
    return i < args.size() ? args[i] : ConstantSP();
}

// Refuses a call with fewer arguments than an operation reads unconditionally.
inline void requireCount(const std::vector<ConstantSP>& args, std::size_t count, const std::string& operation,
                         const std::string& usage) {
    if (args.size() < count) {
        argumentError(operation, operation + " needs at least " + std::to_string(count) + " arguments: " + usage + ".");
    }
}

// The string at i, or `fallback` when it is not given; anything but a STRING scalar is refused
// with `message`.
// submitOrder's algorithm order type at args[i]: an INT scalar, 0 when left out; a null INT is
// refused as empty, never read as INT's least value.
int orderTypeArg(const std::vector<ConstantSP>& args, std::size_t i);

std::string optionalString(const std::vector<ConstantSP>& args, std::size_t i, const std::string& fallback,
                           const char* operation, const std::string& message);

// "ohlc" and "snapshot_ohlc" are the user's names of "kline" and "snapshot_kline".
std::string marketDataAlias(const std::string& type);

// Refuses a symbol holding a NUL, shown whole, as `operation`'s: read up to the NUL it would name
// another instrument. The symbols form refuses the first such text of a text vector, pair or matrix.
void refuseSymbolHoldingNul(const std::string& operation, std::string_view symbol);
void refuseSymbolsHoldingNul(const std::string& operation, const ConstantSP& symbols);

// The (engine, symbol, account) form of the symbol queries, between `required` and `maximum`
// arguments. A symbol holding a NUL is refused, shown whole, as `operation`'s: read up to the NUL
// it would name another instrument.
struct SymbolAccount {
    std::string symbol;
    std::string account;
};
SymbolAccount readSymbolAccount(const char* operation, const std::vector<ConstantSP>& args, int required,
                                int maximum);

// The (engine, account) form, at most `maximum` arguments.
std::string readAccount(const std::vector<ConstantSP>& args, int maximum);

// The (engine, symbol, orders, label, account) form of cancelOrder, at most `maximum` arguments.
struct OrderSelection {
    std::string symbol;
    std::vector<long long> orders;
    std::string label;
    bool outputQueuePosition = false;
    std::string account;
};
// A symbol holding a NUL is refused as the symbol queries refuse it, and so is a call naming no
// symbol, order id or label ("Must specify at least one condition in cancelOrder.").
OrderSelection readCancelSelection(const std::vector<ConstantSP>& args, int maximum);
// getOpenOrders' forms: without outputQueuePosition (at most 5 arguments), or with it before the
// account (at most `maximum`); a symbol holding a NUL is refused as cancelOrder's is.
OrderSelection readOpenOrderSelection(const std::vector<ConstantSP>& args);
OrderSelection readOpenOrderSelectionWithPosition(const std::vector<ConstantSP>& args, int maximum);

}  // namespace callargs
}  // namespace BacktestPlugin
}  // namespace hcx
