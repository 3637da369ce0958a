// Checking a user order message (a table of order fields, or a tuple of scalars or equally long
// vectors) against one order layout before an engine reads its orders.
#pragma once

#include <functional>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "backtest/BacktestTypes.h"
#include "hcx/Constant.h"

namespace hcx {
namespace BacktestPlugin {

struct OrderLayout {
    const std::string& message;
    const std::vector<OrderEnum>& fields;
    const std::vector<DATA_CATEGORY>& categories;
};

// The layout for an order of this submit type: 8 bilateral quotes (refused in JIT mode), 5 and 6
// and every order of a multi-asset account algorithm orders, otherwise by strategy group.
OrderLayout selectOrderLayout(int orderType, bool isMultiAssetSubEngine, bool jit, Strategy group);

// The name of an order field, as the refusals give it.
const char* orderFieldName(OrderEnum code);

// Refuses (RuntimeException) a number of a floating type given for an integer order field when it
// is not a whole number: cutting it would send another order than the one asked. A whole number
// beyond LONG is refused by that range, unless the field is a code (intField), whose INT range
// checkIntRange tells. Nulls pass; other types are left to the field's own check.
void checkWholeNumbers(const ConstantSP& field, const char* name, bool intField);

// Refuses (RuntimeException) an empty order code (a null, a NaN): read as INT it would be INT's
// least value and be refused as a code nobody gave.
void checkCodeGiven(const ConstantSP& field, const char* name);

// Whether the engines read this order field as an INT (a code: order type, direction, ...).
bool isIntOrderField(OrderEnum code);

// Refuses (RuntimeException) a LONG or a whole floating number given for an INT order field when
// INT cannot hold it, naming the field and the value given: read as INT it would wrap to another
// code. Nulls pass; narrower integers always fit.
void checkIntRange(const ConstantSP& field, const char* name);

// Refuses (RuntimeException) an order price that is no number ("Order price can't be NaN.", the null
// an infinity also converts to) or below zero ("Order price can't less than zero.").
void checkPriceNotBelowZero(double price);

// An order cell the caller gave as an infinity, which the binding notes (the engine holds one as the
// null, which the checks would call no price): its row, and the name its refusal gives the field.
struct InfiniteOrderCell {
    long long row = -1;  // -1: none
    long long field = -1;
    const char* name = "price";
};

// The first, by row, of the noted cells among `fields` (tuple positions or table columns of the
// orders, each with its name) of the orders argument. Takes the notes.
InfiniteOrderCell firstInfiniteOrderCell(const std::vector<std::pair<long long, const char*>>& fields);

// Refuses (RuntimeException, "Order price can't be infinite."; "Order stopPrice can't be infinite."
// for another field) the orders when `row` is the cell's row. Called as the row checks reach each
// row, before its own checks, so that the rows of a call are refused in order; with `rows` above 1 the
// refusal names the row and its `symbol`.
void refuseInfiniteOrderCellAt(const InfiniteOrderCell& cell, long long row, long long rows, const std::string& symbol);

// A refusal of one row of several, naming the row (from 0) and its symbol after the refusal's own text.
std::string orderRowRefusalText(const std::string& refusal, long long row, const std::string& symbol);

// The message's fields keyed by order-field code; `length` receives the number of orders. Untyped
// null tuple elements take the default of their position when there is one. A price field of another
// type that holds `infinite` is refused as infinite, whatever its type.
std::unordered_map<int, ConstantSP> checkUserOrderInfo(ConstantSP msg, const std::string& countMessage,
                                                       const std::vector<OrderEnum>& codes,
                                                       const std::vector<DATA_CATEGORY>& categories,
                                                       const std::unordered_map<int, ConstantSP>& defaults,
                                                       const InfiniteOrderCell& infinite, int& length);

}  // namespace BacktestPlugin
}  // namespace hcx
