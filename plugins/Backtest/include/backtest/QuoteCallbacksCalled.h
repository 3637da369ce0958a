// Which quotation callbacks an engine calls: one table by engine kind, data type,
// callbackForSnapshot and matching mode, read wherever a creation form says what a strategy gave in vain.
#pragma once

#include <string>
#include <vector>

namespace hcx {
namespace BacktestPlugin {

// The four quotation callbacks, in the order the warnings name them.
const std::vector<std::string>& quoteCallbackNames();

// The name of the quotation callback a creation's quote slot holds: onTick on tick data (dataType
// 0, 5 and 6), onBar on every other data. Both creation forms store and check the slot by it.
std::string quoteSlotCallback(int dataType);

// Those of quoteCallbackNames() the engine calls. `engineKind` is engineKindName's answer;
// `compiled`: the strategy's callbacks are compiled.
std::vector<std::string> quoteCallbacksCalled(const std::string& engineKind, int dataType, int callbackForSnapshot,
                                              bool compiled, int matchingMode);

// Where the engine never calls `callback` ("<kind> engine on <data> (dataType n)"), naming the
// callbackForSnapshot or matchingMode where another value of it would have the callback called, and
// the compiled callbacks where interpreted ones would be.
std::string whereNeverCalled(const std::string& engineKind, int dataType, int callbackForSnapshot, bool compiled,
                             int matchingMode, const std::string& callback);

}  // namespace BacktestPlugin
}  // namespace hcx
