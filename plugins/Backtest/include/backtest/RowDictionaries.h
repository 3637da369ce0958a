// A table's rows as the dictionary first-column value -> row dictionary (column name -> value),
// the same as parseTableMsgToDict makes, for a table of one layout handed over again and again
// (a period's book snapshots). The dictionaries and value objects of earlier calls are kept per
// key and written over in place when nothing but this container holds them; one the strategy
// kept is left as it was and a new object takes its place, as if every call made its own.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "backtest/RowRefill.h"
#include "hcx/Dictionary.h"
#include "hcx/Table.h"
#include "hcx/TextHash.h"

namespace hcx {
namespace BacktestPlugin {

class RowDictionaries {
public:
    // The dictionary of `table`'s rows by the text of column 0; a later row of the same key
    // replaces an earlier one. A null table gives VOID.
    ConstantSP byFirstColumn(const TableSP& table);

private:
    struct Entry {
        ConstantSP key;  // the key's STRING object
        DictionarySP row;
        std::vector<ConstantSP> values;  // the objects `row` holds, by column
    };

    // Keeps the column names and types of `table`; a different layout drops the kept rows.
    void bindLayout(const TableSP& table);
    // Row `row` into `entry`, reusing what no one else holds; `block` is the row's position in the
    // typed blocks just read.
    void fillEntry(Entry& entry, const TableSP& table, INDEX row, int block);
    bool refill(const ConstantSP& held, int column, INDEX row, int block);

    std::vector<std::string> names_;
    std::vector<DATA_TYPE> types_;
    std::vector<ConstantSP> keyObjects_;
    std::unordered_map<std::string, Entry, TextHash, std::equal_to<>> entries_;
    DictionarySP wrapper_;
    // The current block's columns: array forms, and typed values of the scalar ones.
    std::vector<ConstantSP> columns_;
    std::vector<const FastArrayVector*> arrays_;
    std::vector<std::vector<long long>> longs_;
    std::vector<std::vector<double>> doubles_;
    std::vector<const long long*> longRows_;
    std::vector<const double*> doubleRows_;
    RowRefillBuffers buffers_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
