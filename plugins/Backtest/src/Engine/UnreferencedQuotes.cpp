// Quotes of a symbol no row of the security reference names: taken (a caller may quote more
// symbols than it trades, and may give the row later), but said once a symbol, in one warning a
// table and holder naming the first few with their first rows, since orders on them are refused
// until a row names them. The benchmark is quoted to value the run, not to trade, and is not said.
#include <algorithm>
#include <exception>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backtest/BacktestLog.h"
#include "backtest/ConfigDomains.h"
#include "backtest/MessagePrefix.h"
#include "backtest/engine/BacktestEngine.h"
#include "backtest/engine/Indicators.h"
#include "hcx/HalcyraString.h"
#include "hcxplugin/IgnoredConfigKeys.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

struct TextHash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};

using TextSet = std::unordered_set<std::string, TextHash, std::equal_to<>>;

struct Unreferenced {
    INDEX row;
    std::string symbol;
    std::string holder;
};

// A whole market quoted for a few traded symbols stays one line.
constexpr size_t NAMED_SYMBOLS = 3;

std::string unreferencedText(const std::vector<const Unreferenced*>& found) {
    const Unreferenced& first = *found.front();
    if (found.size() == 1) {
        return "quotes of " + first.symbol + " (from row " + std::to_string(first.row) +
               " of the quotation table) are taken by the " + first.holder +
               ", but no row of its security reference names " + first.symbol +
               ": orders on it are refused until a row names it.";
    }
    std::string named;
    for (size_t i = 0; i < found.size() && i < NAMED_SYMBOLS; ++i) {
        named += (i == 0 ? "" : ", ") + found[i]->symbol + " from row " + std::to_string(found[i]->row);
    }
    if (found.size() > NAMED_SYMBOLS) named += ", and " + std::to_string(found.size() - NAMED_SYMBOLS) + " more";
    return "quotes of " + std::to_string(found.size()) + " symbols (" + named + " of the quotation table) are taken by the " +
           first.holder + ", but no row of its security reference names them: orders on them are refused until a row names them.";
}

}  // namespace

std::string BacktestEngine::holderName() const {
    return config.isMultiAssetSubEngine ? "multiAsset engine's " + std::string(groupName(profile.group)) + " account"
                                        : engineKindName(config) + " engine";
}

void BacktestEngine::sayUnreferencedQuotes(const ConstantSP& symbols, const ConstantSP& times, const ConstantSP& codes,
                                           const QuotationWindow& window) {
    const ConstantSP& tradeDates = window.tradeDates;
    const INDEX rows = symbols->size();
    // Each symbol (of each asset code) is looked up once a table.
    TextSet looked[4];
    std::vector<Unreferenced> found;
    std::vector<HalcyraString*> names(Util::BUF_SIZE);
    std::vector<long long> stamps(Util::BUF_SIZE);
    std::vector<int> dates(Util::BUF_SIZE), assetCodes(Util::BUF_SIZE, -1);
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        HalcyraString* const* symbol = symbols->getStringConst(start, count, names.data());
        const int* code = codes.isNull() ? assetCodes.data() : codes->getIntConst(start, count, assetCodes.data());
        const int* date = tradeDates.isNull() ? nullptr : tradeDates->getIntConst(start, count, dates.data());
        const long long* time = date != nullptr ? nullptr : times->getLongConst(start, count, stamps.data());
        for (int i = 0; i < count; ++i) {
            if (symbol[i] == nullptr) continue;
            const std::string_view name(symbol[i]->data(), symbol[i]->size());
            // The rows the loops leave out of the window reach nobody.
            const long long at = date != nullptr ? date[i] : time[i];
            if (at < window.start || at > window.end || isEndSymbol(name) || name == config.benchmark) continue;
            const int c = code[i] >= 0 && code[i] <= 2 ? code[i] : -1;
            TextSet& seen = looked[c + 1];
            if (seen.find(name) != seen.end()) continue;
            seen.emplace(name);
            const std::string text(name);
            if (unreferencedQuotesSaid_.count(text) != 0) continue;
            std::string holder = unreferencedHolder(text, c);
            if (!holder.empty()) found.push_back({start + i, text, std::move(holder)});
        }
    }
    if (found.empty()) return;
    // One warning a holder (the multi-asset engine's accounts), in the order first quoted.
    std::vector<std::string> holders;
    for (const Unreferenced& each : found) {
        if (std::find(holders.begin(), holders.end(), each.holder) == holders.end()) holders.push_back(each.holder);
    }
    for (const std::string& holder : holders) {
        std::vector<const Unreferenced*> ofHolder;
        for (const Unreferenced& each : found) {
            if (each.holder == holder) ofHolder.push_back(&each);
        }
        const std::string text = unreferencedText(ofHolder);
        backtestLog<severity_type::info>(PREFIX, text);
        hcxplugin::reportConfigKeyWarning("", text);
    }
    // Shown before any row runs: a warning turned into an error refuses the table and leaves the
    // run as it was, and the saying is spent only once it reached the user.
    try {
        hcxplugin::showKeptKeysNow();
    } catch (...) {
        throw AppendRefusedBeforeItRan(std::current_exception());
    }
    for (const Unreferenced& each : found) unreferencedQuotesSaid_.insert(each.symbol);
}

}  // namespace BacktestPlugin
}  // namespace hcx
