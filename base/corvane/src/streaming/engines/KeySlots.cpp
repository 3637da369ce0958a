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

std::string_view KeySlots::encoded(INDEX group) const {
    const size_t from = offsets_[static_cast<size_t>(group)];
    return {bytes_.data() + from, offsets_[static_cast<size_t>(group) + 1] - from};
}

void KeySlots::assign(const Table& batch, std::vector<int>& slots, const std::vector<char>* kept) {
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
    std::vector<int> slotOfGroup(static_cast<size_t>(groups.count()), -1);
    std::vector<INDEX> newGroups;
    for (int g = 0; g < groups.count(); ++g) {
        const auto found = byKey_.find(encoded(g));
        if (found != byKey_.end()) slotOfGroup[static_cast<size_t>(g)] = found->second;
    }
    const auto giveSlot = [&](int g) {
        int& slot = slotOfGroup[static_cast<size_t>(g)];
        if (slot >= 0) return;
        slot = count_ + static_cast<int>(newGroups.size());
        newGroups.push_back(g);
    };
    // New keys in order of their first row, or of their first kept row: a key whose rows are all
    // left out gets no slot.
    if (kept == nullptr) {
        for (int g = 0; g < groups.count(); ++g) giveSlot(g);
    } else {
        for (INDEX i = 0; i < n; ++i)
            if ((*kept)[static_cast<size_t>(i)]) giveSlot(groups.ids[static_cast<size_t>(i)]);
    }
    if (!newGroups.empty()) {
        // The new keys' values are kept first, so that a key column refusing one leaves no key behind.
        ConstantSP picked = script::indexVector(newGroups);
        for (size_t c = 0; c < firsts.size(); ++c) {
            if (static_cast<Vector&>(*values_[c]).append(firsts[c]->get(picked))) continue;
            for (size_t done = 0; done < c; ++done) static_cast<Vector&>(*values_[done]).resize(count_);
            throw RuntimeException("The key column " + batch.getColumnName(keys_[c]) + " could not keep a new key.");
        }
        for (INDEX g : newGroups) byKey_.emplace(std::string(encoded(g)), slotOfGroup[static_cast<size_t>(g)]);
        count_ += static_cast<int>(newGroups.size());
    }
    for (INDEX i = 0; i < n; ++i) slots[static_cast<size_t>(i)] = slotOfGroup[static_cast<size_t>(groups.ids[static_cast<size_t>(i)])];
}

void KeySlots::truncate(int count) {
    if (count >= count_) return;
    if (!keys_.empty()) {
        // The forgotten keys are encoded again from their kept values, as they were when given.
        std::vector<INDEX> forgotten(static_cast<size_t>(count_ - count));
        for (size_t i = 0; i < forgotten.size(); ++i) forgotten[i] = count + static_cast<INDEX>(i);
        const ConstantSP at = script::indexVector(forgotten);
        std::vector<ConstantSP> values;
        for (const auto& column : values_) values.push_back(column->get(at));
        encode(values, static_cast<INDEX>(forgotten.size()));
        size_t erased = 0;
        for (INDEX g = 0; g < static_cast<INDEX>(forgotten.size()); ++g) {
            const auto found = byKey_.find(encoded(g));
            if (found == byKey_.end() || found->second < count) continue;
            byKey_.erase(found);
            ++erased;
        }
        // A key its values did not give back would keep a slot another key is given next.
        if (erased != forgotten.size()) std::erase_if(byKey_, [count](const auto& entry) { return entry.second >= count; });
        for (const auto& column : values_) static_cast<Vector&>(*column).resize(count);
    }
    count_ = count;
}

std::vector<ConstantSP> KeySlots::values(const ConstantSP& slots) const {
    std::vector<ConstantSP> result;
    for (const auto& column : values_) result.push_back(column->get(slots));
    return result;
}

}  // namespace streaming
}  // namespace hcx
