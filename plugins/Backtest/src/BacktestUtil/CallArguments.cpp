// The argument readers the manager and the engines' fronts share.
#include "backtest/CallArguments.h"

#include "backtest/ManagerArgs.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcxplugin/IArgStream.h"

namespace hcx {
namespace BacktestPlugin {
namespace callargs {

std::string optionalString(const std::vector<ConstantSP>& args, std::size_t i, const std::string& fallback,
                           const char* operation, const std::string& message) {
    if (!isGiven(args, i)) return fallback;
    if (!isScalarOf(args[i], DT_STRING)) argumentError(operation, message);
    return args[i]->getString();
}

int orderTypeArg(const std::vector<ConstantSP>& args, std::size_t i) {
    if (!isGiven(args, i)) return 0;
    const ConstantSP& type = args[i];
    if (!isScalarOf(type, DT_INT)) argumentError("submitOrder", "OrderType must be an INT scalar.");
    if (type->isNull()) argumentError("submitOrder", "OrderType is empty (a null); it takes an algorithm order type.");
    return type->getInt();
}

std::string marketDataAlias(const std::string& type) {
    if (type == "ohlc") return "kline";
    if (type == "snapshot_ohlc") return "snapshot_kline";
    return type;
}

void refuseSymbolHoldingNul(const std::string& operation, std::string_view symbol) {
    if (const std::string nul = symbolNulText(symbol); !nul.empty()) {
        throw RuntimeException(PREFIX + operation + ": " + nul);
    }
}

void refuseSymbolsHoldingNul(const std::string& operation, const ConstantSP& symbols) {
    const auto [row, text] = firstSymbolHoldingNul(symbols);
    if (row >= 0) refuseSymbolHoldingNul(operation, text);
}

SymbolAccount readSymbolAccount(const char* operation, const std::vector<ConstantSP>& args, int required,
                                int maximum) {
    IArgStream stream(args, engineSymbolAccountArgs, {required, maximum});
    long long engineArg = 0;
    SymbolAccount read;
    stream >> engineArg >> read.symbol >> read.account;
    refuseSymbolHoldingNul(operation, read.symbol);
    return read;
}

std::string readAccount(const std::vector<ConstantSP>& args, int maximum) {
    IArgStream stream(args, engineAccountArgs, {1, maximum});
    long long engineArg = 0;
    std::string account;
    stream >> engineArg >> account;
    return account;
}

namespace {

std::vector<long long> toIds(const std::vector<long>& orders) { return {orders.begin(), orders.end()}; }

constexpr std::size_t ORDER_IDS = 2;

// A list of nothing but empty ids ([None], [pd.NA], an object array of None) arrives untyped. Each
// is an id that names no order, as a null in a LONG list is, never the empty list that selects all
// open orders: a lost id must not widen a call about one order to every order of the symbol. None
// itself (a scalar) stays an absent list.
std::vector<ConstantSP> withEmptyIdsTyped(const std::vector<ConstantSP>& args) {
    if (args.size() <= ORDER_IDS) return args;
    const ConstantSP& ids = args[ORDER_IDS];
    if (ids.isNull() || ids->getType() != DT_VOID || ids->getForm() != DF_VECTOR || ids->size() == 0) return args;
    std::vector<ConstantSP> typed(args);
    VectorSP empties = Util::createVector(DT_LONG, ids->size());
    for (INDEX i = 0; i < ids->size(); ++i) empties->setNull(i);
    typed[ORDER_IDS] = empties;
    return typed;
}

OrderSelection readSelection(const char* operation, const std::vector<ConstantSP>& given, int maximum) {
    const std::vector<ConstantSP> args = withEmptyIdsTyped(given);
    IArgStream stream(args, openOrdersArgs, {1, maximum});
    long long engineArg = 0;
    std::vector<long> orders;
    OrderSelection read;
    stream >> engineArg >> read.symbol >> orders >> read.label >> read.account;
    refuseSymbolHoldingNul(operation, read.symbol);
    read.orders = toIds(orders);
    return read;
}

}  // namespace

OrderSelection readCancelSelection(const std::vector<ConstantSP>& args, int maximum) {
    OrderSelection read = readSelection("cancelOrder", args, maximum);
    // A call that names no order, symbol or label would cancel every open order (on the
    // cryptocurrency engine those of all three accounts); an empty id ([None]) is a condition that
    // no order meets.
    if (read.symbol.empty() && read.orders.empty() && read.label.empty()) {
        argumentError("cancelOrder", "Must specify at least one condition in cancelOrder.");
    }
    return read;
}

OrderSelection readOpenOrderSelection(const std::vector<ConstantSP>& args) {
    return readSelection("backtestGetOpenOrders", args, 5);
}

OrderSelection readOpenOrderSelectionWithPosition(const std::vector<ConstantSP>& given, int maximum) {
    const std::vector<ConstantSP> args = withEmptyIdsTyped(given);
    IArgStream stream(args, openOrdersWithPositionArgs, {1, maximum});
    long long engineArg = 0;
    std::vector<long> orders;
    OrderSelection read;
    stream >> engineArg >> read.symbol >> orders >> read.label >> read.outputQueuePosition >> read.account;
    refuseSymbolHoldingNul("backtestGetOpenOrders", read.symbol);
    read.orders = toIds(orders);
    return read;
}

}  // namespace callargs
}  // namespace BacktestPlugin
}  // namespace hcx
