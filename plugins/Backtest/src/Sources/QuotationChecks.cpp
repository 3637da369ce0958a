#include "backtest/QuotationChecks.h"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/TemporalText.h"
#include "hcx/Vector.h"
#include "mes/QuoteChecks.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr long long MILLIS_PER_DAY = 86400000LL;

bool isEnd(std::string_view symbol) { return symbol == "END"; }

long long dayOf(long long millis) {
    return millis >= 0 ? millis / MILLIS_PER_DAY : (millis - MILLIS_PER_DAY + 1) / MILLIS_PER_DAY;
}

// The rows from `from` on that are not "END" rows.
INDEX rowsAfterEnd(const ConstantSP& symbols, INDEX from) {
    INDEX count = 0;
    for (INDEX row = from, n = symbols->size(); row < n; ++row) count += symbols->getString(row) != "END";
    return count;
}

}  // namespace

void QuotationOrder::check(const ConstantSP& symbols, const ConstantSP& times) {
    const INDEX rows = symbols->size();
    std::vector<HalcyraString*> symbolBuffer(Util::BUF_SIZE);
    std::vector<long long> timeBuffer(Util::BUF_SIZE);
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        HalcyraString* const* names = symbols->getStringConst(start, count, symbolBuffer.data());
        const long long* stamps = times->getLongConst(start, count, timeBuffer.data());
        for (int i = 0; i < count; ++i) {
            const std::string_view symbol =
                names[i] == nullptr ? std::string_view() : std::string_view(names[i]->data(), names[i]->size());
            if (isEnd(symbol)) {
                // Further "END" rows (one per asset of a multi-asset table) say the same; data may not follow.
                const INDEX after = rowsAfterEnd(symbols, start + i + 1);
                if (after == 0) return;
                throw RuntimeException(PREFIX + "The END row must be the last row of its table, but " +
                                       std::to_string(after) + (after == 1 ? " row follows" : " rows follow") +
                                       " it.");
            }
            const long long time = stamps[i];
            if (time == NULL_LONG) continue;
            auto found = lastTimes_.find(symbol);
            if (found == lastTimes_.end()) {
                lastTimes_.emplace(std::string(symbol), time);
                continue;
            }
            const long long last = found->second;
            const bool back = time < last;
            if (back && dayOf(time) < dayOf(last)) throw RuntimeException(PREFIX + "The dates of quotation must be increasive.");
            if (back || (time == last && !sharedTimes_)) {
                throw RuntimeException(PREFIX + "The times of quotation must be increasive for each symbol: " +
                                       std::string(symbol) + " at " + text::formatTimestamp(time) + " after " +
                                       text::formatTimestamp(last) + ".");
            }
            found->second = time;
        }
    }
}

void checkQuotationPrices(const TableSP& table, bool tickRecords) {
    static const std::unordered_set<std::string> prices{
        "lastPrice", "upLimitPrice", "downLimitPrice", "open", "high", "low", "close", "highPrice", "lowPrice",
        "openPrice", "closePrice", "prevClosePrice", "bidPrice", "offerPrice", "askPrice", "tradePrice",
        "settlementPrice", "prevSettlementPrice", "underlyingPrice"};
    for (INDEX i = 0; i < table->columns(); ++i) {
        const std::string& name = table->getColumnName(i);
        if (prices.count(name) > 0 || (tickRecords && name == "price")) {
            MatchingEnginePlugin::checkQuotePrices(table->getColumn(i), name, std::numeric_limits<double>::infinity(),
                                                   PREFIX);
        }
    }
}

void checkQuotationBookLengths(const TableSP& table) {
    std::unordered_map<std::string, int> positions;
    for (INDEX i = 0; i < table->columns(); ++i) positions.emplace(table->getColumnName(i), static_cast<int>(i));
    auto position = [&](const char* name) {
        auto found = positions.find(name);
        return found == positions.end() ? -1 : found->second;
    };
    MatchingEnginePlugin::checkBookSides(table, position("bidPrice"), position("bidQty"), position("offerPrice"),
                                         position("offerQty"), PREFIX);
    MatchingEnginePlugin::checkBookSides(table, -1, -1, position("askPrice"), position("askQty"), PREFIX);
}

}  // namespace BacktestPlugin
}  // namespace hcx
