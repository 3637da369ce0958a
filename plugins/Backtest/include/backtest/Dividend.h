// Corporate actions: the user's dividend table regrouped into four lookups by date (record, ex,
// pay and listing date), each date -> symbol -> that symbol's row.
#pragma once

#include <climits>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Dictionary.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

struct DividendInfo {
    DictionarySP recordDateDividends;
    DictionarySP exDateDividends;
    DictionarySP payDateDividends;
    DictionarySP divListDateDividends;
    // Each symbol's stored events: the record date and the last date it acts on (ex, pay or listing).
    // A position holds one pending event at a time, so a symbol's events must not overlap.
    struct Span {
        int dates[4];  // record, ex, pay, listing (INT_MIN: empty)
        int end;
    };
    std::unordered_map<std::string, std::vector<Span>> spans;
    // Every day a stored row acts on (the day after its record date, its ex, pay and listing dates):
    // the walk steps these alone.
    std::set<int> days;
};

// Checks the columns and every row before adding anything: a refused table leaves `info` as it
// was, and the user's table is never written (null ratios read as 0.0 in the stored rows). A row of
// the table that a later row of its symbol replaces is said to be unread by `engine`.
void convertDividendTb(const ObjectPtr<Table>& table, DividendInfo& info, const std::string& engine = "stock engine");

// One day of the dividend walk: the record rows of the day before, the ex, pay and listing rows of
// the day (each symbol -> row, or null).
struct DividendDay {
    DictionarySP recordRows;
    DictionarySP exRows;
    DictionarySP payRows;
    DictionarySP listRows;
    // A day before the run's first trade date (`start`): its ex, pay and listing steps took place
    // before the run and are in the holdings and cash it starts with. Its ex step still sets the
    // shares to come, but moves no cash; its pay step pays nothing and its listing step adds no
    // shares, each only clearing what the steps before it set. Its record step acts as in the run.
    bool beforeStart = false;
    int start = INT_MIN;
    bool empty() const { return recordRows.isNull() && exRows.isNull() && payRows.isNull() && listRows.isNull(); }
};

// The walk from the day after `previous` to `today` steps each day a row acts on, so that dates on
// days without quotations (weekends, holidays, suspensions) are applied, not skipped; a `previous`
// not before `today` walks `today` alone. On the first trade date (`previous` 0) the walk starts
// the day after the earliest record date of an event with a step on or after `today`: the holdings
// the run starts with were held on it. An event whose every step came before `today` took place
// before the run and is left out of that walk.
struct DividendWalk {
    std::vector<int> days;  // the days stepped, in order
    int start;              // the first trade date on the first walk, else INT_MIN
};
DividendWalk dividendWalk(const DividendInfo& info, int previous, int today);
DividendDay dividendDayOf(const DividendInfo& info, int day, const DividendWalk& walk);
// The symbol's row of one lookup, or null.
ConstantSP dividendRowOf(const DictionarySP& rows, const std::string& symbol);
// False when the row has no value under `name`.
bool dividendValue(const ConstantSP& row, const char* name, double& value);
// The row's date under `name`, or INT_MIN when it is empty.
int dividendDate(const ConstantSP& row, const char* name);

}  // namespace BacktestPlugin
}  // namespace hcx
