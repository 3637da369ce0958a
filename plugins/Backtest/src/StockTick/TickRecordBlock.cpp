#include "StockTick/TickRecordBlock.h"

#include <cstdint>

#include "mes/RecordEntry.h"

namespace hcx {
namespace BacktestPlugin {

int TickRecordBlock::symbolIndex(const HalcyraString* text, const std::string& symbol) {
    Recent& recent = recent_[(reinterpret_cast<std::uintptr_t>(text) >> 4) % RECENT];
    if (recent.text == text && text != nullptr) return recent.index;
    auto found = bySymbol_.find(std::string_view(symbol));
    if (found == bySymbol_.end()) return -1;
    recent = Recent{text, found->second};
    return found->second;
}

int TickRecordBlock::newSymbol(const HalcyraString* text, const std::string& symbol) {
    const int index = static_cast<int>(symbols_.size());
    bySymbol_.emplace(symbol, index);
    symbols_.push_back(symbol);
    recent_[(reinterpret_cast<std::uintptr_t>(text) >> 4) % RECENT] = Recent{text, index};
    return index;
}

void TickRecordBlock::sendTo(MatchingEnginePlugin::RecordEntry& engine) {
    if (records_.empty()) return;
    // Emptied however the call ends: the cells' addresses are only known to stay while the rows of
    // one run are read.
    struct Emptied {
        TickRecordBlock& block;
        ~Emptied() {
            block.records_.clear();
            block.symbolOf_.clear();
            block.symbols_.clear();
            block.bySymbol_.clear();
            block.recent_.fill(Recent{});
        }
    } emptied{*this};
    engine.insertRecords(symbols_, symbolOf_.data(), records_.data(), static_cast<int>(records_.size()));
}

}  // namespace BacktestPlugin
}  // namespace hcx
