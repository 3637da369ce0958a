// Allocated once and never freed, like the other shared lists: engines may still read them while
// the process exits.
#include "backtest/ManagerArgs.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

// Binding a reference to the heap copy means no destructor runs for the list at exit.
const std::vector<ArgField>& leak(std::vector<ArgField> fields) { return *new std::vector<ArgField>(std::move(fields)); }

// The fields must stay above the lists: objects at namespace scope in one file are initialised in
// order of definition, and each list copies its fields while it is built.
const ArgField engine{"engine", DT_RESOURCE, DF_SCALAR, 0};
const ArgField symbol{"symbol", DT_STRING, DF_SCALAR, 0};
const ArgField account{"account", DT_STRING, DF_SCALAR, 0};
const ArgField orders{"orders", DT_INT, DF_VECTOR, INTEGRAL};
const ArgField label{"label", DT_STRING, DF_SCALAR, 0};
const ArgField outputQueuePosition{"outputQueuePosition", DT_BOOL, DF_SCALAR, 0};
const ArgField qty{"qty", DT_LONG, DF_SCALAR, 0};
const ArgField orderPrice{"orderPrice", DT_DOUBLE, DF_SCALAR, 0};
const ArgField lastPrice{"lastPrice", DT_DOUBLE, DF_SCALAR, 0};

}  // namespace

const std::vector<ArgField>& engineSymbolAccountArgs = leak({engine, symbol, account});
const std::vector<ArgField>& engineAccountArgs = leak({engine, account});
const std::vector<ArgField>& openOrdersArgs = leak({engine, symbol, orders, label, account});
// Here outputQueuePosition comes before account, so account sits at index 5, not at index 4 as in
// openOrdersArgs.
const std::vector<ArgField>& openOrdersWithPositionArgs =
    leak({engine, symbol, orders, label, outputQueuePosition, account});
const std::vector<ArgField>& setPositionArgs = leak({engine, symbol, qty, orderPrice, lastPrice, account});

}  // namespace BacktestPlugin
}  // namespace hcx
