// What a quotation table must hold, checked over the whole table before any of its rows is run.
// Its order: the times of one symbol never go back (nor, for bars and snapshots, repeat), and an
// "END" row is the last row of its table; what one table leaves (each symbol's last time) is kept
// for the next, so a later table cannot go back either. Its prices: each can be a price, and the
// price and quantity arrays of a book side are of one length.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

#include "hcx/Constant.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

class QuotationOrder {
public:
    // `sharedTimes`: several rows of one symbol may carry one time (tick records).
    explicit QuotationOrder(bool sharedTimes = false) : sharedTimes_(sharedTimes) {}

    void allowSharedTimes(bool shared) { sharedTimes_ = shared; }

    // Checks the rows of one table by its symbol and time (TIMESTAMP) columns; refuses with a
    // RuntimeException naming the symbol and the times, or the rows that follow an "END" row.
    void check(const ConstantSP& symbols, const ConstantSP& times);

    void clear() { lastTimes_.clear(); }

private:
    struct Hash {
        using is_transparent = void;
        size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    bool sharedTimes_;
    std::unordered_map<std::string, long long, Hash, std::equal_to<>> lastTimes_;
};

// Refuses a price column of `table` (found by its name: the bar, snapshot and book prices, and
// the tick records' "price" with `tickRecords`) holding a value below zero, naming the column, the
// row and the value. (The engine keeps no NaN or infinite double; a price beyond the simulator's
// range is read as no price by the engines.)
void checkQuotationPrices(const TableSP& table, bool tickRecords);
// Refuses a row whose bidPrice and bidQty (or offerPrice and offerQty, askPrice and askQty) hold
// different counts of levels, naming the columns, the row and both counts.
void checkQuotationBookLengths(const TableSP& table);

}  // namespace BacktestPlugin
}  // namespace hcx
