/*
 * Collects what a run of rows needs per symbol and hands the records to the engine in one call.
 * Symbols get dense indexes in order of first appearance, shared by `symbols_`, `bookHeld_` and
 * `bySymbol_`; sending empties only the records, so the indexes stay valid for the next run.
 */
#include "backtest/TickRecordBlock.h"

#include <algorithm>
#include <cstdint>

#include "mes/RecordEntry.h"

namespace hcx {
namespace BacktestPlugin {

int TickRecordBlock::symbolIndex(const HalcyraString* text, const std::string& symbol) {
    // Cells 16 bytes apart take neighbouring slots; two cells 16384 bytes apart share one, and the
    // later replaces the earlier, which costs only a hash lookup.
    Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(text) >> 4) % RECENT];
    if (recent.text == text && text != nullptr) return recent.index;
    auto found = bySymbol_.find(std::string_view(symbol));
    if (found == bySymbol_.end()) {
        found = bySymbol_.emplace(symbol, static_cast<int>(symbols_.size())).first;
        symbols_.push_back(symbol);
        bookHeld_.push_back(0);
    }
    recent = Recent{text, found->second};
    return found->second;
}

int TickRecordBlock::admit(const HalcyraString* text, const std::string& symbol,
                           const MatchingEnginePlugin::RecordEntry& engine) {
    const int index = symbolIndex(text, symbol);
    if (engine.booksVersion() != booksKnownAt_) {
        std::fill(bookHeld_.begin(), bookHeld_.end(), 0);
        booksKnownAt_ = engine.booksVersion();
    }
    // Only a yes is remembered: a symbol without a book is asked about again at its next row, and
    // a changed books version forgets every yes.
    if (!bookHeld_[index]) bookHeld_[index] = engine.holdsBookOf(symbol) ? 1 : 0;
    return bookHeld_[index] ? index : -1;
}

void TickRecordBlock::sendTo(MatchingEnginePlugin::RecordEntry& engine) {
    if (records_.empty()) return;
    // Emptied however the call ends.
    struct Emptied {
        TickRecordBlock& block;
        ~Emptied() {
            block.records_.clear();
            block.symbolOf_.clear();
        }
    } emptied{*this};
    engine.insertRecords(symbols_, symbolOf_.data(), records_.data(), static_cast<int>(records_.size()));
}

}  // namespace BacktestPlugin
}  // namespace hcx
