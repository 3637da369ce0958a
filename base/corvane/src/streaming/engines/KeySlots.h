// Dense numbers (slots) for the keys of a stream engine's rows, given in order of first appearance
// and kept for the engine's life (unless an engine takes back the last ones given, for an append it
// refuses), with each key's values for output rows. A batch is grouped once
// by its key columns; only the first row of each of its keys is looked up, by its values.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Table.h"
#include "hcx/TextHash.h"

namespace hcx {
namespace streaming {

class KeySlots {
public:
    // `keys`: columns of `schema`; none puts every row in slot 0.
    KeySlots(const TableSP& schema, std::vector<int> keys);

    // The slot of each row of the batch (a table of the schema's layout); new keys get new slots.
    // A refusal leaves the slots as they were. With `kept` (one flag per row), only the kept rows
    // give keys: a new key's slot follows its first kept row, and a row not kept whose key is not
    // known yet gets -1, so a row the engine drops leaves no key behind.
    void assign(const Table& batch, std::vector<int>& slots, const std::vector<char>* kept = nullptr);
    // Forgets the keys of the slots from `count` on, the last ones given: their slots are given anew.
    void truncate(int count);
    int count() const { return count_; }
    const std::vector<int>& columns() const { return keys_; }
    // The key columns' values at the slots (an INT vector), one vector per key column.
    std::vector<ConstantSP> values(const ConstantSP& slots) const;

private:
    // How a key column's values are kept in a key: whole numbers and floating bits in eight bytes,
    // anything else by its text.
    enum class Kind { WORD, FLOATING, TEXT };
    void encode(const std::vector<ConstantSP>& firsts, INDEX groups);
    // The key of group `group` as the last encode gave it.
    std::string_view encoded(INDEX group) const;

    std::vector<int> keys_;
    std::vector<Kind> kinds_;
    std::vector<ConstantSP> values_;  // per key column, the value of each slot
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> byKey_;
    int count_ = 0;
    // Scratch of one batch: the keys of its groups, one after another.
    std::string bytes_;
    std::vector<size_t> offsets_;
};

}  // namespace streaming
}  // namespace hcx
