/*
 * Raises the sources' errors with a common prefix and reads a stretch of a column into a typed
 * chunk. The readChunk overloads differ in their target's element type, which selects the engine
 * type the column is read as; they meet in readTyped, which checks the column, provides the buffer
 * and stores the resulting pointer.
 */
#include "Sources/SourceUtil.h"

#include "backtest/ExtendQuotationBuf.h"
#include "hcx/Exceptions.h"
#include "hcx/TypeNames.h"
#include "hcx/TypeTraits.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

void sourceError(const std::string& text) { throw RuntimeException("[PLUGIN::BACKTEST] " + text); }

// The reference points into the object the column holds, so the caller must keep that column alive
// while using it.
const FastArrayVector& arrayColumn(const ConstantSP& column, const std::string& name) {
    auto* array = dynamic_cast<const FastArrayVector*>(column.get());
    if (array == nullptr) sourceError("The column " + name + " must be an array vector.");
    return *array;
}

void missingExtendColumn(int id) { sourceError("Fail to get column with index " + std::to_string(id) + "."); }

std::string typeName(int type) { return Util::getDataTypeString(type); }

namespace {

template <class T>
T* chunkBuffer(ChunkArray<T>& target) {
    // Sized once, on first use, and then reused. A read must therefore not ask for more than
    // BUF_SIZE elements, the cap nextChunkSize applies.
    if (target.buffer.empty()) target.buffer.resize(Util::BUF_SIZE);
    return target.buffer.data();
}

void checkColumn(const ConstantSP& column) {
    if (!column) sourceError("Quotation column is not bound.");
}

}  // namespace

namespace {

template <DATA_TYPE Type, class Chunk>
void readTyped(const ConstantSP& column, int start, int length, Chunk& target) {
    checkColumn(column);
    // Values are to be taken through data, which is whatever pointer read returns; buffer is the
    // room offered to it.
    target.data = TypeTraits<Type>::read(*column, start, length, chunkBuffer(target));
}

}  // namespace

void readChunk(const ConstantSP& column, int start, int length, ChunkArray<int>& target) {
    readTyped<DT_INT>(column, start, length, target);
}

void readChunk(const ConstantSP& column, int start, int length, ChunkArray<long long>& target) {
    readTyped<DT_LONG>(column, start, length, target);
}

void readChunk(const ConstantSP& column, int start, int length, ChunkArray<double>& target) {
    readTyped<DT_DOUBLE>(column, start, length, target);
}

void readChunk(const ConstantSP& column, int start, int length, StringChunk& target) {
    readTyped<DT_STRING>(column, start, length, target);
}

}  // namespace BacktestPlugin
}  // namespace hcx
