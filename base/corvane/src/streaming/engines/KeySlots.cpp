#include "KeySlots.h"

#include <algorithm>
#include <cstdint>
#include <cstring>

#include "hcx/script/SqlGroups.h"
#include "hcx/script/ValueBuild.h"
#include "hcx/Vector.h"

namespace hcx {
namespace streaming {

namespace {

void appendWord(std::string& bytes, long long word) {
    char raw[sizeof word];
    std::memcpy(raw, &word, sizeof word);
    bytes.append(raw, sizeof word);
}

}  // namespace

KeySlots::KeySlots(const TableSP& schema, std::vector<int> keys) : keys_(std::move(keys)) {
    for (int k : keys_) {
        const ConstantSP column = schema->getColumn(k);
        values_.push_back(static_cast<Vector&>(*column).getInstance(0));
        const DATA_TYPE type = column->getType();
        const DATA_CATEGORY category = column->getCategory();
        if (type != DT_SYMBOL && (category == LOGICAL || category == INTEGRAL || category == TEMPORAL) && !isDecimalType(type))
            kinds_.push_back(Kind::WORD);
        else if (category == FLOATING)
            kinds_.push_back(Kind::FLOATING);
        else
            kinds_.push_back(Kind::TEXT);
    }
}

// Each group's key as bytes from which the values can be read back, so equal bytes are equal keys:
// a whole number or a floating value's bits in eight bytes, any other value as a null mark, then
// its text's length and the text.
void KeySlots::encode(const std::vector<ConstantSP>& firsts, INDEX groups) {
    offsets_.assign(static_cast<size_t>(groups) + 1, 0);
    std::vector<std::string> parts(static_cast<size_t>(groups));
    long long lbuf[Util::BUF_SIZE];
    double dbuf[Util::BUF_SIZE];
    for (size_t c = 0; c < firsts.size(); ++c) {
        const ConstantSP& values = firsts[c];
        for (INDEX s = 0; s < groups; s += Util::BUF_SIZE) {
            const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, groups - s));
            if (kinds_[c] == Kind::WORD) {
                const long long* p = values->getLongConst(s, len, lbuf);
                for (int k = 0; k < len; ++k) appendWord(parts[static_cast<size_t>(s + k)], p[k]);
            } else if (kinds_[c] == Kind::FLOATING) {
                const double* p = values->getDoubleConst(s, len, dbuf);
                for (int k = 0; k < len; ++k) {
                    long long bits;
                    std::memcpy(&bits, &p[k], sizeof bits);
                    appendWord(parts[static_cast<size_t>(s + k)], bits);
                }
            } else {
                for (int k = 0; k < len; ++k) {
                    std::string& bytes = parts[static_cast<size_t>(s + k)];
                    if (values->isNull(s + k)) {
                        bytes += '\0';
                        continue;
                    }
                    const std::string text = values->getString(s + k);
                    bytes += '\1';
                    appendWord(bytes, static_cast<long long>(text.size()));
                    bytes += text;
                }
            }
        }
    }
    bytes_.clear();
    for (INDEX g = 0; g < groups; ++g) {
        bytes_ += parts[static_cast<size_t>(g)];
        offsets_[static_cast<size_t>(g) + 1] = bytes_.size();
    }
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
    // The first row of each group, taken out a block at a time, is the group's key.
    ConstantSP firstRows = script::indexVector(groups.first);
    std::vector<ConstantSP> firsts;
    for (const auto& column : columns) firsts.push_back(column->get(firstRows));
    encode(firsts, groups.count());
    std::vector<int> slotOfGroup(static_cast<size_t>(groups.count()));
    std::vector<INDEX> newGroups;
    for (int g = 0; g < groups.count(); ++g) {
        const size_t from = offsets_[static_cast<size_t>(g)];
        const std::string_view key(bytes_.data() + from, offsets_[static_cast<size_t>(g) + 1] - from);
        auto found = byKey_.find(key);
        if (found == byKey_.end()) {
            found = byKey_.emplace(std::string(key), count_++).first;
            newGroups.push_back(g);
        }
        slotOfGroup[static_cast<size_t>(g)] = found->second;
    }
    if (!newGroups.empty()) {
        ConstantSP picked = script::indexVector(newGroups);
        for (size_t c = 0; c < firsts.size(); ++c) {
            if (!static_cast<Vector&>(*values_[c]).append(firsts[c]->get(picked)))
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
