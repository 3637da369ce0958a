// Which quotation callbacks an engine calls: one table by engine kind, data type and
// callbackForSnapshot, read wherever a creation form says what a strategy gave in vain.
#pragma once

#include <string>
#include <vector>

namespace hcx {
namespace BacktestPlugin {

// The four quotation callbacks, in the order the warnings name them.
const std::vector<std::string>& quoteCallbackNames();

// Those of quoteCallbackNames() the engine calls. `engineKind` is engineKindName's answer.
std::vector<std::string> quoteCallbacksCalled(const std::string& engineKind, int dataType, int callbackForSnapshot);

// Where the engine never calls `callback` ("<kind> engine on <data> (dataType n)"), naming the
// callbackForSnapshot where another value of it would have the callback called.
std::string whereNeverCalled(const std::string& engineKind, int dataType, int callbackForSnapshot,
                             const std::string& callback);

}  // namespace BacktestPlugin
}  // namespace hcx
