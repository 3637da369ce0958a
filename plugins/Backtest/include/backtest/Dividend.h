// Corporate actions: the user's dividend table regrouped into four lookups by date (record, ex,
// pay and listing date), each date -> symbol -> that symbol's row.
#pragma once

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
};

// Checks the columns and every row before adding anything: a refused table leaves `info` as it
// was, and the user's table is never written (null ratios read as 0.0 in the stored rows).
void convertDividendTb(const ObjectPtr<Table>& table, DividendInfo& info);

// One day of the dividend walk: the record rows of the day before, the ex, pay and listing rows of
// the day (each symbol -> row, or null).
struct DividendDay {
    DictionarySP recordRows;
    DictionarySP exRows;
    DictionarySP payRows;
    DictionarySP listRows;
    bool empty() const { return recordRows.isNull() && exRows.isNull() && payRows.isNull() && listRows.isNull(); }
};

// The walk from the day after `previous` to `today` steps through every calendar day, so that dates
// on days without quotations (weekends, holidays, suspensions) are applied, not skipped; a
// `previous` not before `today` walks `today` alone. On the first trade date (`previous` 0) the walk
// starts the day after the earliest record date of an event still acting on `today`: the holdings
// the run starts with were held on it. An event that paid and listed everything before `today` took
// place before the run and is left out of that walk.
struct DividendWalk {
    int first;     // the first day stepped
    int actingOn;  // a day before it given only the rows of events acting on this day or later
};
DividendWalk dividendWalk(const DividendInfo& info, int previous, int today);
DividendDay dividendDayOf(const DividendInfo& info, int day, const DividendWalk& walk);
// The symbol's row of one lookup, or null.
ConstantSP dividendRowOf(const DictionarySP& rows, const std::string& symbol);
// False when the row has no value under `name`.
bool dividendValue(const ConstantSP& row, const char* name, double& value);

}  // namespace BacktestPlugin
}  // namespace hcx
