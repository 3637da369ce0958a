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
    // Whether a record of `symbol` may wait in the block: the engine holds the symbol's book already
    // (making one may refuse the record, which must then raise in its place). `text` is the row's
    // symbol cell, whose address the other rows of the same symbol in a SYMBOL column share; the
    // cells must stay in place until forgetCells. Answers the symbol's index for add, else -1.
    int admit(const HalcyraString* text, const std::string& symbol, const MatchingEnginePlugin::RecordEntry& engine);
    void add(int symbolIndex, const MatchingEnginePlugin::HqTickOrderInfo& record) {
        symbolOf_.push_back(symbolIndex);
        records_.push_back(record);
    }
    bool empty() const { return records_.empty(); }
    // Inserts the records into `engine` in their order and empties the block, also when the engine
    // raises (the records before the one that raised are applied).
    void sendTo(MatchingEnginePlugin::RecordEntry& engine);
    // Forgets the cells' addresses, at the end of a run of rows.
    void forgetCells() { recent_.fill(Recent{}); }
    // Forgets which books the engine holds, for another engine or batch.
    void forgetBooks() { booksKnownAt_ = ~0ULL; }

private:
    int symbolIndex(const HalcyraString* text, const std::string& symbol);

    // Every symbol met, in the order first met; the records name them by index.
    std::vector<std::string> symbols_;
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> bySymbol_;
    // By symbol: the engine held its book at booksKnownAt_ (its booksVersion then).
    std::vector<char> bookHeld_;
    unsigned long long booksKnownAt_ = ~0ULL;
    std::vector<int> symbolOf_;  // by record
    std::vector<MatchingEnginePlugin::HqTickOrderInfo> records_;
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
