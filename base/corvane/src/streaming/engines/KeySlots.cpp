#include "KeySlots.h"

#include "hcx/script/SqlGroups.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/Vector.h"

namespace hcx {
namespace streaming {

KeySlots::KeySlots(const TableSP& schema, std::vector<int> keys) : keys_(std::move(keys)) {
    for (int k : keys_) values_.push_back(static_cast<Vector&>(*schema->getColumn(k)).getInstance(0));
}

void KeySlots::assign(const Table& batch, std::vector<int>& slots) {
    const INDEX n = batch.size();
    slots.assign(static_cast<size_t>(n), 0);
    if (keys_.empty()) {
        count_ = 1;
        return;
    }
    std::vector<ConstantSP> columns;
    for (int k : keys_) columns.push_back(batch.getColumn(k));
    script::GroupIds groups = script::groupIds(columns, n);
    std::vector<int> slotOfGroup(static_cast<size_t>(groups.count()));
    std::vector<INDEX> newRows;
    std::string text;
    for (int g = 0; g < groups.count(); ++g) {
        const INDEX row = groups.first[static_cast<size_t>(g)];
        text.clear();
        for (const auto& column : columns) {
            text += column->isNull(row) ? std::string("\x1e") : column->getString(row);
            text += '\x1f';
        }
        auto found = byText_.find(std::string_view(text));
        if (found == byText_.end()) {
            found = byText_.emplace(text, count_++).first;
            newRows.push_back(row);
        }
        slotOfGroup[static_cast<size_t>(g)] = found->second;
    }
    if (!newRows.empty()) {
        ConstantSP rows = script::indexVector(newRows);
        for (size_t c = 0; c < columns.size(); ++c) {
            if (!static_cast<Vector&>(*values_[c]).append(columns[c]->get(rows)))
                throw RuntimeException("The key column " + batch.getColumnName(keys_[c]) + " could not keep a new key.");
        }
    }
    for (INDEX i = 0; i < n; ++i) slots[static_cast<size_t>(i)] = slotOfGroup[static_cast<size_t>(groups.ids[static_cast<size_t>(i)])];
}

std::vector<ConstantSP> KeySlots::values(const ConstantSP& slots) const {
    std::vector<ConstantSP> result;
    for (const auto& column : values_) result.push_back(column->get(slots));
    return result;
}

}  // namespace streaming
}  // namespace hcx
