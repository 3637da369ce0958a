// streamTable(capacity:size, names, types) or streamTable(table): a table of the stream-table kind.
#include "hcx/FunctionRegistry.h"
#include "hcx/StreamTable.h"

namespace hcx {
namespace builtins {

namespace {

ConstantSP streamTableEntry(Heap* heap, std::vector<ConstantSP>& args) { return OperatorImp::streamTable(heap, args); }

const BuiltinRegistrar registrar{"streamTable", &streamTableEntry, 1, 3, false};

}  // namespace
}  // namespace builtins
}  // namespace hcx
