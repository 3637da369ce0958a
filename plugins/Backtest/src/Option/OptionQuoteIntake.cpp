// The options engine's quotation rows: the strategy's message of a snapshot or bar row, the row's
// simulator record pushed into the commodity simulator engine before the strategy sees it, and
// the underlying's price the option margins read.
#include <string>

#include "Callers/UserPolicy.h"
#include "Engine/QuotationRows.h"
#include "backtest/OptionBacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

void OptionBacktestEngine::parseQuotation(Heap* heap, int first, int end) { parseQuotationRows(*this, heap, first, end); }

void OptionBacktestEngine::bindCompiledMessages() {
    // Compiled strategies get their messages from the strategy caller, which reads the group's rows.
}

void OptionBacktestEngine::appendSnapshotMessage(const std::string& symbol, int batchRow, int row, bool jit) {
    if (jit) return;
    msgDict.prepareSlot(quotationBuffer, snapshotMode.callbackForSnapshot != 0, false);
    msgDict.appendOptionSnapshot(source, symbol, batchRow, row);
}

void OptionBacktestEngine::appendBarMessage(const std::string& symbol, int batchRow, int row, bool jit) {
    if (jit) return;
    barMsgDict.prepareSlot(quotationBuffer, false, false);
    barMsgDict.appendOptionBar(source, symbol, batchRow, row);
}

void OptionBacktestEngine::buildSnapshotRecord(int row, int batchRow) {
    records_.buildSnapshot(matchEngine, source, row, batchRow);
}

void OptionBacktestEngine::pushSnapshotRecord(const std::string& symbol) { records_.pushSnapshot(symbol); }

void OptionBacktestEngine::pushBarRecord(const std::string& symbol, int row) {
    records_.pushBar(matchEngine, source.cache, symbol, row);
}

namespace {

// A null underlying price is no price: the option keeps the last one it had.
void keepUnderlyingPrice(OptionBacktestEngine& engine, const GeneralQuotationCache& cache, const std::string& symbol,
                         int row) {
    if (cache.underlyingPrice.data == nullptr) return;
    const double price = cache.underlyingPrice[row];
    if (engine.isQuotedPrice(price)) engine.latestUnderlyingPrices[symbol] = price;
}

}  // namespace

void OptionBacktestEngine::insertMultiBarData(const GeneralQuotationCache& cache, const std::string& symbol, int row) {
    keepUnderlyingPrice(*this, cache, symbol, row);
    if (isQuotedPrice(cache.close[row])) updateLastPrice(symbol, cache.close[row], true);
    records_.pushBar(matchEngine, cache, symbol, row);
}

void OptionBacktestEngine::insertMultiSnapData(QuotationSource& quotes, const GeneralQuotationCache& cache,
                                               const std::string& symbol, int row, int batchRow) {
    keepUnderlyingPrice(*this, cache, symbol, row);
    if (isQuotedPrice(cache.lastPrice[row])) updateLastPrice(symbol, cache.lastPrice[row], true);
    records_.buildSnapshot(matchEngine, quotes, row, batchRow);
    records_.pushSnapshot(symbol);
}

void OptionBacktestEngine::takeUnderlyingPrice(const std::string& symbol, int row) {
    // A null underlying price is no price: the option keeps the last one it had.
    const double price = source.cache.underlyingPrice[row];
    if (isQuotedPrice(price)) latestUnderlyingPrices[symbol] = price;
}

}  // namespace BacktestPlugin
}  // namespace hcx
