// What the stock feed keeps for its text message streams (dataType 0): one quotation handler per
// exchange collecting tick messages, one collecting the snapshot messages of the combined stream,
// the symbols touched in the open frequency period, the open period and the last message's time.
#pragma once

#include "backtest/TouchedSymbols.h"
#include "hcx/QuotationHandler.h"
#include "hcx/Table.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

// The layouts of the text messages: the tick columns (symbolSource as STRING) and the snapshot
// columns. The indicator subscriptions of dataType 0 take them as their input.
TableSP textTickLayout();
TableSP textSnapshotLayout();
// The rows snapshot indicators of dataType 0 compute on: the snapshot messages of the combined
// stream, or with a frequency the simulator's snapshot of the period's books (asked of
// `xshgEngine` for none).
TableSP textSnapshotIndicatorInput(Heap* heap, bool combined, const ConstantSP& xshgEngine);
// Parses the text of every message of `messages` (time, type, text, symbol; its types checked) as
// the streams will, and refuses a field no quotation may hold (a time other than its row's, a price
// or quantity out of range, book sides of unequal levels, a text the layout cannot read), naming the
// message's row and symbol.
void checkTextMessageFields(Heap* heap, const TableSP& messages, double priceLimit);

struct TextStreamState {
    // Tick handlers key their dictionaries by "symbol" and mark entrust rows in "sourceType".
    // The snapshot handler is set up only for the combined stream (no frequency).
    TextStreamState(Heap* heap, bool combined);

    QuotationHandler& ticks(bool xshg) { return xshg ? xshgTicks : xsheTicks; }

    QuotationHandler snapshots;
    QuotationHandler xshgTicks;
    QuotationHandler xsheTicks;
    TouchedSymbols periodSymbols;
    long long period = 0;
    // A message came in the open period since it was last handed on.
    bool periodHeld = false;
    long long lastTime = 0;
    bool inSnapshotRun = false;
};

}  // namespace BacktestPlugin
}  // namespace hcx
