#include "backtest/QuotationChecks.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceColumns.h"
#include "backtest/ReferenceRange.h"
#include "backtest/SymbolUtil.h"
#include "hcx/Exceptions.h"
#include "hcx/TextUtil.h"
#include "hcx/HalcyraString.h"
#include "hcx/StringVector.h"
#include "hcx/SymbolBase.h"
#include "hcx/TemporalText.h"
#include "hcx/Vector.h"
#include "mes/QuoteChecks.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using calendar::MILLIS_PER_DAY;

// The rows from `from` on, "END" rows left out when `endRows` are taken there.
INDEX rowsAfterEnd(const ConstantSP& symbols, INDEX from, bool endRows) {
    INDEX count = 0;
    for (INDEX row = from, n = symbols->size(); row < n; ++row) count += !endRows || !isEndSymbol(symbols->getString(row));
    return count;
}

// "row 3 (600000.XSHG)", or "row 3" without a symbol.
std::string rowText(INDEX row, const std::string& symbol) {
    return "row " + std::to_string(row) + (symbol.empty() ? "" : " (" + symbol + ")");
}

[[noreturn]] void refuse(const std::string& message) { throw RuntimeException(PREFIX + message); }

// A hash of a symbol cheap enough for every row: a word at a time, the last word overlapping the
// one before it.
size_t symbolHash(std::string_view symbol) {
    constexpr uint64_t MIX = 0xbf58476d1ce4e5b9ULL;
    const char* p = symbol.data();
    const size_t n = symbol.size();
    uint64_t h = n * 0x9e3779b97f4a7c15ULL;
    auto mix = [&](uint64_t word) {
        h = (h ^ word) * MIX;
        h ^= h >> 31;
    };
    if (n >= 8) {
        uint64_t word;
        for (size_t at = 0; at + 8 < n; at += 8) {
            std::memcpy(&word, p + at, 8);
            mix(word);
        }
        std::memcpy(&word, p + n - 8, 8);
        mix(word);
    } else if (n >= 4) {
        // A contract code ("IF2401"): its first and last four characters, overlapping.
        uint32_t head, tail;
        std::memcpy(&head, p, 4);
        std::memcpy(&tail, p + n - 4, 4);
        mix(static_cast<uint64_t>(head) << 32 | tail);
    } else {
        uint64_t word = 0;
        for (size_t k = 0; k < n; ++k) word |= static_cast<uint64_t>(static_cast<unsigned char>(p[k])) << (8 * k);
        mix(word);
    }
    return static_cast<size_t>(h ^ (h >> 29));
}

// Whether two symbols are one text: those of 8 to 16 characters (stock codes with their venue) and
// of 4 to 7 (contract codes) compared a word at a time, without a library call.
bool sameText(std::string_view a, std::string_view b) {
    const size_t n = a.size();
    if (n != b.size()) return false;
    if (n >= 8 && n <= 16) {
        uint64_t x[2], y[2];
        std::memcpy(&x[0], a.data(), 8);
        std::memcpy(&x[1], a.data() + n - 8, 8);
        std::memcpy(&y[0], b.data(), 8);
        std::memcpy(&y[1], b.data() + n - 8, 8);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    if (n >= 4 && n < 8) {
        uint32_t x[2], y[2];
        std::memcpy(&x[0], a.data(), 4);
        std::memcpy(&x[1], a.data() + n - 4, 4);
        std::memcpy(&y[0], b.data(), 4);
        std::memcpy(&y[1], b.data() + n - 4, 4);
        return ((x[0] ^ y[0]) | (x[1] ^ y[1])) == 0;
    }
    return a == b;
}

// The symbols of the table being checked: an open-addressing map of views into it, emptied per
// table by a new generation instead of freeing nodes, so that a row costs a hash and a probe, never
// an allocation. A symbol keeps the last run (the rows of one time) it came in.
class TableSymbols {
public:
    struct Entry {
        uint64_t generation = 0;  // the table it belongs to
        uint64_t run = 0;         // the last run of the table it came in; 0: none yet
        std::string_view key;
    };
    TableSymbols() : slots_(64) {}
    void reset() {
        ++generation_;
        size_ = 0;
    }
    // The entry of `symbol`, made at its first row in the table (`fresh`); valid until the next call.
    Entry& find(std::string_view symbol, bool& fresh) {
        const size_t mask = slots_.size() - 1;
        for (size_t i = symbolHash(symbol) & mask;; i = (i + 1) & mask) {
            Entry& slot = slots_[i];
            if (slot.generation == generation_) {
                if (!sameText(slot.key, symbol)) continue;
                fresh = false;
                return slot;
            }
            if ((size_ + 1) * 2 > slots_.size()) {
                grow();
                return find(symbol, fresh);
            }
            slot = Entry{generation_, 0, symbol};
            ++size_;
            fresh = true;
            return slot;
        }
    }
    // Calls `visit` with each symbol that came in `run`.
    template <class Visit>
    void forEachInRun(uint64_t run, Visit visit) const {
        for (const Entry& slot : slots_)
            if (slot.generation == generation_ && slot.run == run) visit(slot.key);
    }

private:
    void grow() {
        std::vector<Entry> old(slots_.size() * 2);
        old.swap(slots_);
        const size_t mask = slots_.size() - 1;
        for (const Entry& entry : old) {
            if (entry.generation != generation_) continue;
            size_t i = symbolHash(entry.key) & mask;
            while (slots_[i].generation == generation_) i = (i + 1) & mask;
            slots_[i] = entry;
        }
    }
    std::vector<Entry> slots_;
    size_t size_ = 0;
    uint64_t generation_ = 1;
};

// The symbols of a column as views, a block at a time. A SYMBOL column's texts are looked up in
// its pool once per code, not once per row (the pool's texts never move); a STRING vector's are
// read in place.
class SymbolBlocks {
public:
    explicit SymbolBlocks(const ConstantSP& symbols)
        : symbols_(symbols), base_(symbols->isVector() && symbols->getType() == DT_SYMBOL ? static_cast<const Vector&>(*symbols).getSymbolBase()
                                                                                    : SymbolBaseSP()),
          views_(Util::BUF_SIZE) {
        if (base_) codeBuffer_.resize(Util::BUF_SIZE);
        else if (const auto* strings = dynamic_cast<const StringVector*>(symbols.get())) texts_ = strings->texts();
        else nameBuffer_.resize(Util::BUF_SIZE);
    }
    const std::string_view* read(INDEX start, int count) {
        if (base_) {
            codes_ = symbols_->getIntConst(start, count, codeBuffer_.data());
            for (int i = 0; i < count; ++i) views_[i] = textOf(codes_[i]);
        } else if (texts_ != nullptr) {
            const HalcyraString* texts = texts_ + start;
            for (int i = 0; i < count; ++i) views_[i] = std::string_view(texts[i].data(), texts[i].size());
        } else {
            HalcyraString* const* names = symbols_->getStringConst(start, count, nameBuffer_.data());
            for (int i = 0; i < count; ++i)
                views_[i] = names[i] == nullptr ? std::string_view() : std::string_view(names[i]->data(), names[i]->size());
        }
        return views_.data();
    }
    // The pool codes of the block last read (a SYMBOL column), else nullptr.
    const int* codes() const { return base_ ? codes_ : nullptr; }

private:
    std::string_view textOf(int code) {
        if (code < 0) return {};
        if (static_cast<size_t>(code) >= byCode_.size()) {
            const int known = static_cast<int>(byCode_.size());
            const int pool = std::max(base_->size(), code + 1);
            std::vector<int> fresh(static_cast<size_t>(pool - known));
            for (int k = known; k < pool; ++k) fresh[static_cast<size_t>(k - known)] = k;
            std::vector<HalcyraString*> texts(fresh.size());
            base_->getStrings(fresh.data(), static_cast<int>(fresh.size()), texts.data());
            for (HalcyraString* text : texts) byCode_.emplace_back(text->data(), text->size());
        }
        return byCode_[static_cast<size_t>(code)];
    }
    const ConstantSP& symbols_;
    SymbolBaseSP base_;
    std::vector<std::string_view> views_;
    const HalcyraString* texts_ = nullptr;  // of a STRING vector
    std::vector<HalcyraString*> nameBuffer_;
    std::vector<int> codeBuffer_;
    const int* codes_ = nullptr;
    std::vector<std::string_view> byCode_;
};

// The first row for which `found(symbol, poolCode, assetType)` holds, or -1: the symbols read a block
// at a time, with the row's pool code (-1 off a SYMBOL column) and its code in `assetTypes`
// (`noCode` for every row without them).
template <class Found>
INDEX firstSymbolRow(const ConstantSP& symbols, const ConstantSP& assetTypes, int noCode, Found found) {
    const INDEX rows = symbols->size();
    SymbolBlocks symbolBlocks(symbols);
    std::vector<int> codeBuffer(assetTypes.isNull() ? 0 : Util::BUF_SIZE);
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const std::string_view* names = symbolBlocks.read(start, count);
        const int* pool = symbolBlocks.codes();
        const int* codes = assetTypes.isNull() ? nullptr : assetTypes->getIntConst(start, count, codeBuffer.data());
        for (int i = 0; i < count; ++i) {
            if (found(names[i], pool != nullptr ? pool[i] : -1, codes != nullptr ? codes[i] : noCode)) return start + i;
        }
    }
    return -1;
}

// stockVenueRefusal's acceptance, inline for a scan over every row: the first dot starts the
// suffix, which is one of the three venues.
bool isStockVenueSymbol(std::string_view symbol) {
    const size_t n = symbol.size();
    if (n < 5 || symbol[n - 5] != '.') return false;
    for (size_t k = 0; k + 5 < n; ++k)
        if (symbol[k] == '.') return false;
    const std::string_view venue = symbol.substr(n - 4);
    return venue == "XSHG" || venue == "XSHE" || venue == "XBJE";
}

// Whether a stock order on `symbol` can reach an exchange (stockVenueRefusal accepts it).
bool namesStockVenue(std::string_view symbol) { return isStockVenueSymbol(symbol) || stockVenueRefusal(symbol) == nullptr; }

}  // namespace

size_t SymbolTextHash::operator()(std::string_view symbol) const { return symbolHash(symbol); }

namespace {

// A symbol's value for a per-row scan, looked up once per pool code of a SYMBOL column (each row
// of another column looks it up).
template <class Value, class Lookup>
class PoolCodeLookup {
public:
    explicit PoolCodeLookup(Lookup lookup) : lookup_(std::move(lookup)) {}
    Value operator()(std::string_view symbol, int poolCode) {
        if (poolCode < 0) return lookup_(symbol);
        const size_t code = static_cast<size_t>(poolCode);
        if (code >= known_.size()) {
            known_.resize(code + 1, false);
            values_.resize(code + 1);
        }
        if (!known_[code]) {
            values_[code] = lookup_(symbol);
            known_[code] = true;
        }
        return values_[code];
    }

private:
    Lookup lookup_;
    std::vector<bool> known_;
    std::vector<Value> values_;
};

template <class Value, class Lookup>
PoolCodeLookup<Value, Lookup> poolCodeLookup(Lookup lookup) {
    return PoolCodeLookup<Value, Lookup>(std::move(lookup));
}

}  // namespace

INDEX firstRowOutsideItsAccount(const ConstantSP& symbols, const ConstantSP& assetTypes, int tableAccount,
                                const ContractAccounts& accounts) {
    if (accounts.empty()) return -1;
    auto accountOf = poolCodeLookup<int>([&](std::string_view symbol) {
        auto found = accounts.find(symbol);
        return found == accounts.end() ? -1 : found->second;
    });
    return firstSymbolRow(symbols, assetTypes, tableAccount, [&](std::string_view symbol, int poolCode, int given) {
        const int held = accountOf(symbol, poolCode);
        return held >= 0 && given != held;
    });
}

INDEX firstRowOffItsCodes(const ConstantSP& symbols, const ConstantSP& codes, const SymbolCodes& allowed) {
    constexpr unsigned ANY_CODE = ~0u;  // the END row's: it quotes nothing
    auto codesOf = poolCodeLookup<unsigned>([&](std::string_view symbol) {
        if (isEndSymbol(symbol)) return ANY_CODE;
        auto found = allowed.find(symbol);
        return found == allowed.end() ? 0u : found->second;
    });
    return firstSymbolRow(symbols, codes, 0, [&](std::string_view symbol, int poolCode, int code) {
        const unsigned taken = codesOf(symbol, poolCode);
        if (taken == ANY_CODE) return false;
        return code < 0 || code >= 32 || (taken & (1u << code)) == 0;
    });
}

INDEX firstRowNotWholeCode(const ConstantSP& codes, const ConstantSP& symbols, double& value) {
    const DATA_TYPE type = codes->getType();
    if (type == DT_INT || type == DT_SHORT || type == DT_CHAR || type == DT_BOOL) return -1;
    return firstBadCodeRow(codes, symbols, notWholeInt, value);
}

std::string symbolAt(const ConstantSP& symbols, INDEX row) {
    if (symbols.isNull() || row < 0 || row >= symbols->size()) return "";
    return symbols->getString(row);
}

void refuseOffVenueRow(const ConstantSP& symbols, INDEX row) {
    const std::string symbol = symbolAt(symbols, row);
    const char* refusal = stockVenueRefusal(symbol);
    if (refusal == nullptr) return;
    refuse(std::string(refusal) + " At " + rowText(row, symbol) + ": no order on it can trade.");
}

void QuotationOrder::clear() {
    lastTime_ = LLONG_MIN;
    lastDate_ = INT_MIN;
    lastDateSymbol_.clear();
    lastDateRow_ = -1;
    lastSymbol_.clear();
    lastRow_ = -1;
    atLastTime_.clear();
}

void QuotationOrder::holdFrom(long long time, const std::string& symbol) {
    if (time <= lastTime_) return;
    lastTime_ = time;
    lastSymbol_ = symbol;
    lastRow_ = -1;
    atLastTime_.clear();
}

void QuotationOrder::check(const ConstantSP& symbols, const ConstantSP& times, const QuotationWindow& window) {
    const INDEX rows = symbols->size();
    lastRow_ = -1;  // lastTime_, if any, is of an earlier table
    lastDateRow_ = -1;
    SymbolBlocks symbolBlocks(symbols);
    std::vector<long long> timeBuffer(Util::BUF_SIZE);
    std::vector<int> dateBuffer;
    const bool byDate = !window.tradeDates.isNull();
    if (byDate) dateBuffer.resize(Util::BUF_SIZE);
    const bool windowed = window.start != LLONG_MIN || window.end != LLONG_MAX;
    const bool zeroRefused = !rules_.zeroTimeText.empty();
    // The symbols of this table, each with the last run (time) it came in: with those an earlier
    // table left at its last time (atLastTime_) while that time goes on, they tell a repeated row. A
    // row's one lookup serves that test and, where asked, the venue test (once per symbol).
    static thread_local TableSymbols symbolsOfThread;
    // The thread's map looked up once: hidden from the optimiser, which would otherwise look the
    // thread-local up again on every row.
    TableSymbols* symbolsOfCall = &symbolsOfThread;
    asm("" : "+r"(symbolsOfCall));
    TableSymbols& known = *symbolsOfCall;
    known.reset();
    const bool lookUps = !rules_.sharedTimes || rules_.venueSymbols;
    offVenueRow_ = -1;
    uint64_t run = 1;  // this table's rows at lastTime_
    bool carried = !atLastTime_.empty();
    // What this table leaves for the next: the last row given and the symbols of its time.
    auto leave = [&] {
        if (lastDateRow_ >= 0) lastDateSymbol_ = symbolAt(symbols, lastDateRow_);
        if (lastRow_ < 0) return;
        lastSymbol_ = symbolAt(symbols, lastRow_);
        if (rules_.sharedTimes) return;
        if (!carried) atLastTime_.clear();
        known.forEachInRun(run, [&](std::string_view key) { atLastTime_.emplace(key); });
    };
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const std::string_view* names = symbolBlocks.read(start, count);
        const long long* stamps = times->getLongConst(start, count, timeBuffer.data());
        const int* dates = byDate ? window.tradeDates->getIntConst(start, count, dateBuffer.data()) : nullptr;
        for (int i = 0; i < count; ++i) {
            const INDEX row = start + i;
            const std::string_view symbol = names[i];
            // A row without a symbol or a time belongs to nothing the loops can give: it would be lost.
            if (symbol.empty()) refuse("The quote column symbol is empty at row " + std::to_string(row) +
                                       ": a quotation row needs its symbol.");
            // White space only is as empty: no reference row or order names it.
            if (isBlankSymbol(symbol)) refuse("The quote column symbol is blank at row " + std::to_string(row) +
                                              ": a quotation row needs its symbol.");
            // Read up to the NUL it would be another symbol, and a message naming it would end there.
            if (symbol.find('\0') != std::string_view::npos) {
                refuse("The quote column symbol at row " + std::to_string(row) + ": " +
                       Util::nulInText(std::string(symbol), "symbol"));
            }
            if (isEndSymbol(symbol)) {
                const INDEX after = rowsAfterEnd(symbols, row + 1, rules_.endRowPerAsset);
                if (after == 0) {
                    leave();
                    return;
                }
                refuse("The END row must be the last row of its table, but " + std::to_string(after) +
                       (after == 1 ? " row follows" : " rows follow") + " it (row " + std::to_string(row) + ").");
            }
            TableSymbols::Entry* entry = nullptr;
            if (lookUps) {
                bool fresh = false;
                entry = &known.find(symbol, fresh);
                if (fresh && rules_.venueSymbols && offVenueRow_ < 0 && !namesStockVenue(symbol)) offVenueRow_ = row;
            }
            const long long time = stamps[i];
            if (time == NULL_LONG) {
                refuse("The quotation time is empty at " + rowText(row, std::string(symbol)) +
                       ": a quotation row needs its time.");
            }
            if (time == 0 && zeroRefused) refuse(rules_.zeroTimeText + " At " + rowText(row, std::string(symbol)) + ".");
            // The loops count days from the epoch, day 0 being their "no day yet": an earlier time
            // would fall in a wrong day, or in none.
            if (time < MILLIS_PER_DAY) {
                refuse("The quotation time " + text::formatTimestamp(time) + " at " +
                       rowText(row, std::string(symbol)) + " is before 1970.01.02: a quotation row's day must be 1970.01.02 or later.");
            }
            // The loops that read trade dates settle by them: a row without one has no day.
            if (byDate && dates[i] == NULL_INT) {
                refuse("The trade date is empty at " + rowText(row, std::string(symbol)) +
                       ": a quotation row needs its trade date.");
            }
            if (byDate && dates[i] <= 0) {
                refuse("The trade date " + text::formatDate(dates[i]) + " at " + rowText(row, std::string(symbol)) +
                       " is before 1970.01.02: a quotation row's day must be 1970.01.02 or later.");
            }
            if (windowed) {
                const long long value = byDate ? dates[i] : time;
                const bool givenInside = byDate ? lastDate_ != INT_MIN : lastTime_ != LLONG_MIN;
                if ((value < window.start && (rules_.outsideRowsAnywhere || !givenInside)) || value > window.end) continue;
            }
            if (rules_.stampsWithinTradeDate && byDate && time > (static_cast<long long>(dates[i]) + 1) * MILLIS_PER_DAY) {
                refuse("The quotation time " + text::formatTimestamp(time) + " at " + rowText(row, std::string(symbol)) +
                       " is after its trade date " + text::formatDate(dates[i]) +
                       " ended: a one-day bar (frequency 86400000) ends on the midnight after its trade date.");
            }
            if (time < lastTime_) {
                const std::string earlier =
                    lastRow_ >= 0 ? rowText(lastRow_, symbolAt(symbols, lastRow_))
                                  : "a row given earlier" + (lastSymbol_.empty() ? "" : " (" + lastSymbol_ + ")");
                std::string lead = rules_.backText;
                if (lead.empty()) {
                    lead = quotationDayOf(time) < quotationDayOf(lastTime_) ? "The dates of quotation must be increasive."
                                                          : "The times of quotation must be increasive.";
                }
                refuse(lead + " R" + rowText(row, std::string(symbol)).substr(1) + " is at " + text::formatTimestamp(time) +
                       ", before " + earlier + " at " + text::formatTimestamp(lastTime_) + ".");
            }
            if (byDate && dates[i] != NULL_INT) {
                // The loops that read trade dates settle by them: a trade date never goes back either.
                if (dates[i] < lastDate_) {
                    const std::string lead = !rules_.dateBackText.empty() ? rules_.dateBackText
                                             : rules_.backText.empty() ? "The dates of quotation must be increasive."
                                                                       : rules_.backText;
                    const std::string earlier =
                        lastDateRow_ >= 0 ? rowText(lastDateRow_, symbolAt(symbols, lastDateRow_))
                                          : "a row given earlier" + (lastDateSymbol_.empty() ? "" : " (" + lastDateSymbol_ + ")");
                    refuse(lead + " R" + rowText(row, std::string(symbol)).substr(1) + " is of trade date " +
                           text::formatDate(dates[i]) + ", after " + earlier + " of trade date " +
                           text::formatDate(lastDate_) + ".");
                }
                lastDate_ = dates[i];
                lastDateRow_ = row;
            }
            if (time > lastTime_) {
                lastTime_ = time;
                ++run;
                carried = false;
            }
            lastRow_ = row;
            if (rules_.sharedTimes) continue;
            const bool repeated = (carried && atLastTime_.count(symbol) > 0) || entry->run == run;
            entry->run = run;
            if (repeated) {
                refuse("The times of quotation must be increasive for each symbol: " +
                       rowText(row, std::string(symbol)) + " repeats the time " + text::formatTimestamp(time) +
                       " of an earlier row of its symbol.");
            }
        }
    }
    leave();
}

void checkQuotationPrices(const TableSP& table, bool tickRecords, double limit, const ConstantSP& symbols) {
    static const std::unordered_set<std::string> prices{
        "lastPrice", "upLimitPrice", "downLimitPrice", "open", "high", "low", "close", "highPrice", "lowPrice",
        "openPrice", "closePrice", "prevClosePrice", "bidPrice", "offerPrice", "askPrice", "tradePrice",
        "settlementPrice", "prevSettlementPrice", "underlyingPrice",
        // the exchange bond stream's single offers and trades
        "bidClean", "askClean", "bidDirty", "askDirty", "tradeClean", "tradeDirty"};
    for (INDEX i = 0; i < table->columns(); ++i) {
        const std::string& name = table->getColumnName(i);
        if (prices.count(name) == 0 && !(tickRecords && name == "price")) continue;
        double value = 0;
        const INDEX row = MatchingEnginePlugin::firstNonPriceRow(table->getColumn(i), limit, value);
        if (row < 0) continue;
        const std::string range =
            limit == std::numeric_limits<double>::infinity() ? "not below 0." : "from 0 and below " + shownValue(limit) + ".";
        refuse("The quote column " + name + " holds " + shownValue(value) + " at " +
               rowText(row, symbolAt(symbols, row)) + ": a price is empty or a number " + range);
    }
}

void checkQuotationQuantities(const TableSP& table, const ConstantSP& symbols) {
    static const std::unordered_set<std::string> quantities{
        "volume", "totalVolume", "totalBidQty", "totalOfferQty", "bidQty", "offerQty", "askQty", "tradeQty", "qty",
        "openInterest", "tradeVolume"};
    for (INDEX i = 0; i < table->columns(); ++i) {
        const std::string& name = table->getColumnName(i);
        if (quantities.count(name) == 0) continue;
        double value = 0;
        const INDEX row = MatchingEnginePlugin::firstNegativeRow(table->getColumn(i), value);
        if (row < 0) continue;
        refuse("The quote column " + name + " holds " + shownValue(value) + " at " +
               rowText(row, symbolAt(symbols, row)) + ": a quantity is empty or a number not below 0.");
    }
}

void checkQuotationBookLengths(const TableSP& table, BookLengthWording wording, const ConstantSP& symbols) {
    struct Pair {
        const char* first;
        const char* second;
        const char* side;  // the side's words in the engine's own text
    };
    static const Pair pairs[] = {
        {"bidPrice", "bidQty", "bid"},           {"offerPrice", "offerQty", "offer"},
        {"askPrice", "askQty", "ask"},           {"bidPrice", "bidSettlType", nullptr},
        {"askPrice", "askSettlType", nullptr},   {"bidPrice", "bidYield", nullptr},
        {"askPrice", "askYield", nullptr},       {"tradePrice", "tradeQty", "trade"},
        {"tradePrice", "settlType", nullptr},    {"tradePrice", "yield", nullptr},
    };
    for (const Pair& pair : pairs) {
        if (!table->contain(pair.first) || !table->contain(pair.second)) continue;
        INDEX first = 0, second = 0;
        const INDEX row = MatchingEnginePlugin::firstUnequalLengthRow(table->getColumn(pair.first),
                                                                      table->getColumn(pair.second), first, second);
        if (row < 0) continue;
        const std::string lead =
            wording == BookLengthWording::bySide && pair.side != nullptr
                ? std::string("the size of ") + pair.side + " price and " + pair.side + " qty must be equal"
                : std::string("the number of ") + pair.first + " and " + pair.second + " must be equal";
        refuse(lead + ". At " + rowText(row, symbolAt(symbols, row)) + " " + pair.first + " holds " +
               std::to_string(first) + " and " + pair.second + " " + std::to_string(second) + ".");
    }
}

void checkQuotationVenues(const ConstantSP& symbols, const ConstantSP& assetTypes) {
    std::vector<char> soundCodes;  // of a SYMBOL column: the pool codes already found sound
    const INDEX row = firstSymbolRow(symbols, assetTypes, 0, [&](std::string_view symbol, int poolCode, int assetType) {
        if (assetType != 0) return false;
        const size_t code = poolCode >= 0 ? static_cast<size_t>(poolCode) : SIZE_MAX;
        if (code < soundCodes.size() && soundCodes[code]) return false;
        if (!isStockVenueSymbol(symbol) && !isEndSymbol(symbol)) return true;
        if (code == SIZE_MAX) return false;
        if (code >= soundCodes.size()) soundCodes.resize(code + 1, 0);
        soundCodes[code] = 1;
        return false;
    });
    if (row >= 0) refuseOffVenueRow(symbols, row);
}

void checkQuotationHours(const ConstantSP& symbols, const ConstantSP& times, const QuotationWindow& window,
                         const ConstantSP& assetTypes) {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    const INDEX rows = symbols->size();
    std::vector<long long> timeBuffer(Util::BUF_SIZE);
    std::vector<int> codeBuffer(assetTypes.isNull() ? 0 : Util::BUF_SIZE);
    std::vector<int> dateBuffer(window.tradeDates.isNull() ? 0 : Util::BUF_SIZE);
    INDEX first = -1;
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const long long* stamps = times->getLongConst(start, count, timeBuffer.data());
        const int* codes = assetTypes.isNull() ? nullptr : assetTypes->getIntConst(start, count, codeBuffer.data());
        const int* dates =
            window.tradeDates.isNull() ? nullptr : window.tradeDates->getIntConst(start, count, dateBuffer.data());
        for (int i = 0; i < count; ++i) {
            const long long time = stamps[i];
            if (time == NULL_LONG || (codes != nullptr && codes[i] != 0)) continue;
            // The window's last day counts whole: a table of rows after its close (the window ends
            // at 15:30) is as far from the hours as one of the close of an earlier day.
            const bool outside = dates != nullptr ? dates[i] < window.start || dates[i] > window.end
                                                  : time < window.start || quotationDayOf(time) > quotationDayOf(window.end);
            if (outside) continue;
            if (Rules::inStockSessionQuoteHours(Rules::timeOfDay(time))) {
                if (!isEndSymbol(symbolAt(symbols, start + i))) return;
                continue;
            }
            if (first < 0 && !isEndSymbol(symbolAt(symbols, start + i))) first = start + i;
        }
    }
    if (first < 0) return;
    const std::string symbol = symbolAt(symbols, first);
    refuse("No row of the quotation table falls in the trading hours (after 09:15:00 and up to 15:00:00), so "
           "every order would be rejected: the first, " + rowText(first, symbol) + ", is at " +
           text::formatTimestamp(times->getLong(first)) + " (times are the exchange's local times).");
}

void checkQuotationBookLevels(const TableSP& table, INDEX limit, const ConstantSP& symbols) {
    for (const char* name : {"bidPrice", "offerPrice", "askPrice"}) {
        if (!table->contain(name)) continue;
        INDEX count = 0;
        const INDEX row = MatchingEnginePlugin::firstRowOverLevels(table->getColumn(name), limit, count);
        if (row < 0) continue;
        refuse(MatchingEnginePlugin::levelLimitText(limit) + ". At " + rowText(row, symbolAt(symbols, row)) + " " + name + " holds " + std::to_string(count) +
               " levels.");
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
