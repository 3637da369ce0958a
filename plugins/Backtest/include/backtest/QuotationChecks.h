// What a quotation table must hold, checked over the whole table before any of its rows is run: the
// one intake every backtest engine's quotation passes (the base's loops, the crypto and bond
// readers, both multi-asset forms). Its order: no row is earlier than a row already given, in the
// table or in an earlier one, whatever its symbol; the rows of one symbol never repeat a time (tick
// records and quotes of several channels excepted); an "END" row is the last row of its table; a
// time of 0 is refused where the engine refuses it; every row has a symbol and a time. Its values: each price can be a price, no
// quantity is below 0, and the arrays of one book side are of one length. A refusal names the check
// (the engine's own text first where it has one), the row, the symbol and the value.
#pragma once

#include <algorithm>
#include <climits>
#include <string>
#include <string_view>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "hcx/Calendar.h"
#include "hcx/Constant.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"
#include "mes/QuoteChecks.h"

namespace hcx {
namespace BacktestPlugin {

// Whether a quotation row's symbol is the end marker.
inline bool isEndSymbol(std::string_view symbol) { return symbol == "END"; }

// The day (from 1970-01-01) of a time in milliseconds, floored: a time before 1970 is of the day before.
// The one rule every loop and check reads a quotation row's day by.
inline long long quotationDayOf(long long millis) { return calendar::floorDiv(millis, calendar::MILLIS_PER_DAY); }
// The same day as a DATE's count of days.
inline int quotationDateOf(long long millis) { return static_cast<int>(quotationDayOf(millis)); }

struct QuotationOrderRules {
    bool sharedTimes = false;     // several rows of one symbol may carry one time
    bool endRowPerAsset = false;  // an "END" row may follow an "END" row (one per asset of a multi-asset table)
    std::string zeroTimeText;     // the engine's refusal of a time of 0; empty: 0 is a time like another
    std::string backText;         // the engine's own refusal of a row earlier than one given; empty: by
                                  // dates ("The dates of quotation must be increasive.") and times
    std::string dateBackText;     // the engine's own refusal of a trade date earlier than one given;
                                  // empty: as a time that goes back
    // The loops leave a row before the window out wherever it comes, its group keeping its other
    // rows; else only until a row inside the window was given (one after it goes back, and the
    // loops would drop the group it comes in).
    bool outsideRowsAnywhere = false;
    // In the same pass, find the first row whose symbol names no exchange a stock order can go to
    // (checkQuotationVenues's rule, tested once per symbol): QuotationOrder::offVenueRow(). Found,
    // not refused, so that the caller refuses it in its own turn among the table's checks.
    bool venueSymbols = false;
    // One-day bars end on the midnight after their trade date: a row of a trade date stamped after
    // that midnight would make a second bar of the day, stamped a day late. Where the loops read
    // trade dates such a row is refused.
    bool stampsWithinTradeDate = false;
};

// The backtest window as the loops apply it: a row whose value (its trade date where `tradeDates` is
// given, else its time) lies outside [start, end] is never given to the strategy, and so is not
// held to the order of the rows given (a row before it after rows inside it: see
// QuotationOrderRules::outsideRowsAnywhere).
struct QuotationWindow {
    ConstantSP tradeDates;  // DATE column, or null
    long long start = LLONG_MIN, end = LLONG_MAX;
};

class QuotationOrder {
public:
    explicit QuotationOrder(bool sharedTimes = false) { rules_.sharedTimes = sharedTimes; }

    void allowSharedTimes(bool shared) { rules_.sharedTimes = shared; }
    void setRules(QuotationOrderRules rules) { rules_ = std::move(rules); }

    // Checks the rows of one table by its symbol and time (TIMESTAMP) columns; refuses with a
    // RuntimeException naming the rows, symbols and times concerned.
    void check(const ConstantSP& symbols, const ConstantSP& times, const QuotationWindow& window = {});

    // The latest time given so far (LLONG_MIN before any).
    long long lastTime() const { return lastTime_; }
    // The latest trade date given so far, where the loops read trade dates (INT_MIN before any).
    int lastDate() const { return lastDate_; }
    // The symbol of the row at lastTime() ("" before any).
    const std::string& lastSymbol() const { return lastSymbol_; }
    // A later table may not go back before `time` (a row of `symbol`) either (the multi-asset
    // per-asset form checks each asset's table alone and all of them against the previous call).
    void holdFrom(long long time, const std::string& symbol = "");
    // With QuotationOrderRules::venueSymbols, the first row of the table last checked whose symbol
    // names no stock exchange (refuseOffVenueRow), else -1. A refused table may leave it unset.
    INDEX offVenueRow() const { return offVenueRow_; }

    void clear();

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    QuotationOrderRules rules_;
    long long lastTime_ = LLONG_MIN;
    int lastDate_ = INT_MIN;              // the latest trade date given, where the loops read trade dates
    std::string lastDateSymbol_;          // the symbol of the row of lastDate_
    INDEX lastDateRow_ = -1;              // the row of lastDate_ in the table being checked; -1: an earlier table
    std::string lastSymbol_;
    INDEX lastRow_ = -1;                  // the row of lastTime_ in the table being checked; -1: an earlier table
    INDEX offVenueRow_ = -1;
    // The symbols given at lastTime_: one of them again at that time is a repeated row.
    std::unordered_set<std::string, Hash, std::equal_to<>> atLastTime_;
};

// Refuses a price column of `table` (found by its name: the bar, snapshot and book prices, and
// the tick records' "price" with `tickRecords`) holding a value below zero or at or beyond `limit`
// (what the engine's simulator keeps as a price), naming the column, the row, the symbol and the
// value. An empty value (the conversion empties NaN and the infinities) and 0 are no price.
void checkQuotationPrices(const TableSP& table, bool tickRecords, double limit, const ConstantSP& symbols = nullptr);
// Refuses a quantity column (volume, qty, the book's quantities, the totals) holding a value below 0.
void checkQuotationQuantities(const TableSP& table, const ConstantSP& symbols = nullptr);

// How the engine's own text names a book side whose arrays differ in length.
enum class BookLengthWording {
    byColumns,  // "the number of bidPrice and bidQty must be equal. "
    bySide,     // "the size of bid price and bid qty must be equal"
};
// Refuses a row whose book arrays differ in length (bidPrice and bidQty, offerPrice and offerQty,
// askPrice and askQty, and the settlement types and yields a bond's levels carry), the engine's text
// first, then the row, the symbol and both counts.
void checkQuotationBookLengths(const TableSP& table, BookLengthWording wording = BookLengthWording::byColumns,
                               const ConstantSP& symbols = nullptr);

// Refuses a row whose symbol names no exchange a stock order can go to ("600000", "600000.SH"): every
// order on it would be rejected. With `assetTypes` (the multi-asset code column) only rows of code
// 0 (stock) are held to it. One comparison per run of equal symbols, none per character.
void checkQuotationVenues(const ConstantSP& symbols, const ConstantSP& assetTypes = nullptr);
// checkQuotationVenues's refusal of `row` (found by QuotationOrder::offVenueRow()).
void refuseOffVenueRow(const ConstantSP& symbols, INDEX row);
// Refuses a table none of whose rows (END rows, empty times and rows outside the window left out)
// falls within the session, after 09:15:00 and up to 15:00:00: the order hours and the close, whose
// bar or snapshot is the day's last quote (a live feed appends it alone). Every order sent from a
// refused table would be rejected. The refusal names the first row, its symbol and its time. With
// `assetTypes` only rows of code 0 count. Stops at the first row inside the session.
void checkQuotationHours(const ConstantSP& symbols, const ConstantSP& times, const QuotationWindow& window,
                         const ConstantSP& assetTypes = nullptr);
// Refuses a row whose book side (bidPrice, offerPrice, askPrice) holds more than `limit` levels,
// the engine's text first, then the row, the symbol, the column and its count.
void checkQuotationBookLevels(const TableSP& table, INDEX limit, const ConstantSP& symbols = nullptr);

// The first row of the code column `codes`, read as `T` (int or double), whose value `bad` holds and
// whose symbol (in `symbols`) is not "END", with that value; -1 when none. Read in blocks, a block
// searched only when it holds one.
template <class T, class Bad>
INDEX firstBadCodeRow(const ConstantSP& codes, const ConstantSP& symbols, Bad bad, T& value) {
    const INDEX rows = codes->size();
    std::vector<T> buffer(Util::BUF_SIZE);
    for (INDEX start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const T* block;
        if constexpr (std::is_same_v<T, int>) {
            block = codes->getIntConst(start, count, buffer.data());
        } else {
            block = codes->getDoubleConst(start, count, buffer.data());
        }
        bool any = false;
        for (int i = 0; i < count; ++i) any |= bad(block[i]);
        if (!any) continue;
        for (int i = 0; i < count; ++i) {
            if (!bad(block[i]) || (!symbols.isNull() && isEndSymbol(symbols->getString(start + i)))) continue;
            value = block[i];
            return start + i;
        }
    }
    return -1;
}

// The first row of the INT column `codes` whose value `allowed` refuses and whose symbol (in
// `symbols`) is not "END", or -1.
template <class Allowed>
INDEX firstRowNotAllowed(const ConstantSP& codes, const ConstantSP& symbols, Allowed allowed, int& value) {
    return firstBadCodeRow(codes, symbols, [&](int code) { return !allowed(code); }, value);
}

// The first row of the code column `codes`, of a number type wider than INT or not integral, whose
// value is no whole number an INT holds and whose symbol is not "END", with that value; -1 when none
// (always for an INT, SHORT, CHAR or BOOL column, read as INT exactly). Nulls are left to the INT
// reading, which keeps them.
// Read in blocks; read as INT such a value would be cut or wrapped into another code.
INDEX firstRowNotWholeCode(const ConstantSP& codes, const ConstantSP& symbols, double& value);

// A symbol's hash for the per-row scans, usable with a string_view key.
struct SymbolTextHash {
    using is_transparent = void;
    size_t operator()(std::string_view symbol) const;
};
// Each referenced symbol -> the account its quotes belong to: 0 (stock), 1 (futures) or 2 (option).
using ContractAccounts = std::unordered_map<std::string, int, SymbolTextHash, std::equal_to<>>;
// The first row of a symbol of `accounts` whose account is another: the row's code in `assetTypes`
// (the multi-asset code column), or `tableAccount` for every row when `assetTypes` is null; -1 when
// none. Symbols `accounts` does not hold (unreferenced stocks, END) are free. A SYMBOL column's texts are looked up once per pool code.
INDEX firstRowOutsideItsAccount(const ConstantSP& symbols, const ConstantSP& assetTypes, int tableAccount,
                                const ContractAccounts& accounts);
// Each referenced symbol -> the codes its quotation rows may carry, as bits (1 << code).
using SymbolCodes = std::unordered_map<std::string, unsigned, SymbolTextHash, std::equal_to<>>;
// The first row whose symbol is not "END" and whose code in `codes` (an INT column) is not among
// those `allowed` gives its symbol, a symbol `allowed` does not hold taking none; -1 when none. Read
// in blocks, a SYMBOL column's texts looked up once per pool code.
INDEX firstRowOffItsCodes(const ConstantSP& symbols, const ConstantSP& codes, const SymbolCodes& allowed);

// The symbol of `row` for a refusal's text ("" without a symbol column).
std::string symbolAt(const ConstantSP& symbols, INDEX row);

}  // namespace BacktestPlugin
}  // namespace hcx
