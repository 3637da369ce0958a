// Corporate actions: the user's dividend table regrouped into four lookups by date (record, ex,
// pay and listing date), each date -> symbol -> that symbol's row.
#pragma once

#include "hcx/Dictionary.h"
#include "hcx/Table.h"

namespace hcx {
namespace BacktestPlugin {

struct DividendInfo {
    DictionarySP recordDateDividends;
    DictionarySP exDateDividends;
    DictionarySP payDateDividends;
    DictionarySP divListDateDividends;
};

// Checks the columns and every row before adding anything: a refused table leaves `info` as it
// was, and the user's table is never written (null ratios read as 0.0 in the stored rows).
void convertDividendTb(const ObjectPtr<Table>& table, DividendInfo& info);

}  // namespace BacktestPlugin
}  // namespace hcx
