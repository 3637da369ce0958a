// The rows of one table as they were before one writer first changed them, by key: what a
// rollback puts back and what readers of other connections read instead of the table's row.
// Only the rows a writer touched are kept, so a journal costs what its statements change.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Constant.h"

namespace hcx {
namespace oltp {

// A mark no other change of a journal or a table of transactions had, for readers that keep what
// they read until the rows or the journals under it change.
unsigned long long newChangeStamp();

class RowJournal {
public:
    struct Entry {
        bool existed;  // the key had a row; its values are row `saved` of the saved columns
        INDEX saved;
        bool fresh;    // (a script's journal) the transaction did not hold the key before this script
    };

    const Entry* find(const std::string& key) const {
        auto it = entries_.find(key);
        return it == entries_.end() ? nullptr : &it->second;
    }
    bool empty() const { return entries_.empty(); }
    const std::unordered_map<std::string, Entry>& entries() const { return entries_; }

    // Records rows `rows` of `columns` (one key each, in `keys`) unless their key is held already.
    // `fresh` tells, per key, whether the transaction held it before (only a script's journal
    // asks); null for none.
    void saveRows(const std::vector<std::string>& keys, const std::vector<ConstantSP>& columns,
                  const std::vector<INDEX>& rows, const std::vector<char>* fresh = nullptr);
    // Records keys that had no row.
    void saveAbsent(const std::vector<std::string>& keys, const std::vector<char>* fresh = nullptr);
    void erase(const std::string& key) {
        if (entries_.erase(key) != 0) stamp_ = newChangeStamp();
    }
    // Differs after every change of the entries, and between journals.
    unsigned long long stamp() const { return stamp_; }
    // Column `column` of the saved rows.
    const ConstantSP& savedColumn(std::size_t column) const { return saved_[column]; }
    std::size_t savedColumns() const { return saved_.size(); }

private:
    std::unordered_map<std::string, Entry> entries_;
    std::vector<ConstantSP> saved_;  // made on the first saved row, one per table column
    unsigned long long stamp_ = newChangeStamp();
};

}  // namespace oltp
}  // namespace hcx
