// The tick records of a run of quotation rows bound for one exchange's simulator engine, handed
// over in one call when the run ends instead of one call per row.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hcx/TextHash.h"
#include "mes/HqTickOrderInfo.h"

namespace hcx {
class HalcyraString;
namespace MatchingEnginePlugin {
class RecordEntry;
}
namespace BacktestPlugin {

class TickRecordBlock {
public:
    // One record of `symbol`; `text` is the row's symbol cell, whose address most rows of a SYMBOL
    // column share with the other rows of the same symbol (the cells must stay in place until the
    // block is sent).
    void add(const HalcyraString* text, const std::string& symbol, const MatchingEnginePlugin::HqTickOrderInfo& record) {
        const int index = symbolIndex(text, symbol);
        symbolOf_.push_back(index >= 0 ? index : newSymbol(text, symbol));
        records_.push_back(record);
    }
    // Whether the block has a record of the symbol.
    bool holds(const HalcyraString* text, const std::string& symbol) { return symbolIndex(text, symbol) >= 0; }
    bool empty() const { return records_.empty(); }
    // Inserts the records into `engine` in their order and empties the block, also when the engine
    // raises (the records before the one that raised are applied).
    void sendTo(MatchingEnginePlugin::RecordEntry& engine);

private:
    // The symbol's index in the block, or -1.
    int symbolIndex(const HalcyraString* text, const std::string& symbol);
    int newSymbol(const HalcyraString* text, const std::string& symbol);

    std::vector<std::string> symbols_;  // in the order they first appear
    std::vector<int> symbolOf_;         // by record
    std::vector<MatchingEnginePlugin::HqTickOrderInfo> records_;
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> bySymbol_;
    // Symbol cells seen lately, by address: most rows skip hashing their text.
    struct Recent {
        const HalcyraString* text = nullptr;
        int index = -1;
    };
    static constexpr std::size_t RECENT = 1024;
    std::array<Recent, RECENT> recent_{};
};

}  // namespace BacktestPlugin
}  // namespace hcx
