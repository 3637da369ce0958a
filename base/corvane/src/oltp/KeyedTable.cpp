#include "KeyedTable.h"

#include "Store.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

#include "hcx/Exceptions.h"
#include "hcx/Mutex.h"
#include "hcx/VectorFactory.h"
#include "hcx/HalcyraString.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"

namespace hcx {
namespace oltp {

namespace {

void appendBytes(std::string& key, const void* data, std::size_t n) {
    key.append(static_cast<const char*>(data), n);
}

// Appends the encoding of rows [start, start + len) of one key column to keys[0..len). Every
// value is written with its length first, so keys of several columns can't run into each other.
void encodeBlock(const Vector& column, INDEX start, int len, std::string* keys) {
    switch (column.getCategory()) {
        case LOGICAL:
        case INTEGRAL:
        case TEMPORAL: {
            long long buf[Util::BUF_SIZE];
            const long long* values = column.getLongConst(start, len, buf);
            for (int i = 0; i < len; ++i) {
                keys[i] += '\x08';
                appendBytes(keys[i], &values[i], sizeof(long long));
            }
            break;
        }
        case FLOATING: {
            double buf[Util::BUF_SIZE];
            const double* values = column.getDoubleConst(start, len, buf);
            for (int i = 0; i < len; ++i) {
                double v = values[i] == 0.0 ? 0.0 : values[i];  // -0.0 and 0.0 are one key
                keys[i] += '\x08';
                appendBytes(keys[i], &v, sizeof(double));
            }
            break;
        }
        case LITERAL: {
            HalcyraString* buf[Util::BUF_SIZE];
            HalcyraString** texts = column.getStringConst(start, len, buf);
            for (int i = 0; i < len; ++i) {
                unsigned int n = static_cast<unsigned int>(texts[i]->size());
                appendBytes(keys[i], &n, sizeof n);
                appendBytes(keys[i], texts[i]->data(), n);
            }
            break;
        }
        default:
            for (int i = 0; i < len; ++i) {
                std::string text = column.getString(start + i);
                unsigned int n = static_cast<unsigned int>(text.size());
                appendBytes(keys[i], &n, sizeof n);
                keys[i] += text;
            }
            break;
    }
}

// Appends to keys[0..count) the encoding of rows [start, start + count) of the columns at `positions`.
void encodeRows(const std::vector<ConstantSP>& columns, const std::vector<int>& positions, INDEX start, INDEX count,
                std::vector<std::string>& keys) {
    keys.assign(static_cast<std::size_t>(count), std::string());
    for (int c : positions) {
        const Vector& column = static_cast<const Vector&>(*columns[static_cast<std::size_t>(c)]);
        for (INDEX s = 0; s < count; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, count - s));
            encodeBlock(column, start + s, len, keys.data() + s);
        }
    }
}

std::vector<int> allPositions(std::size_t n) {
    std::vector<int> positions(n);
    for (std::size_t i = 0; i < n; ++i) positions[i] = static_cast<int>(i);
    return positions;
}

ConstantSP positionsVector(const std::vector<INDEX>& positions) {
    VectorSP vector(Util::createIndexVector(0, 0));
    if (!positions.empty()) vector->appendIndex(positions.data(), static_cast<int>(positions.size()));
    return vector;
}

}  // namespace

KeyedTable::KeyedTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames,
                       std::vector<int> keyColumns, std::vector<std::pair<bool, std::vector<int>>> secondary)
    : BasicTable(cols, colNames), keyColumns_(std::move(keyColumns)), secondary_(std::move(secondary)) {
    if (keyColumns_.empty()) throw RuntimeException("A keyed table needs at least one key column.");
    for (int c : keyColumns_) {
        if (c < 0 || c >= columns()) throw RuntimeException("A key column position is out of range.");
    }
    // Connections on other threads read the table while one changes it: they copy under the lock.
    enableLock();
    rebuildIndex();
}

int KeyedTable::getKeyColumnIndex(int index) const {
    if (index < 0 || index >= getKeyColumnCount()) {
        throw RuntimeException("Key column " + std::to_string(index) + " is out of range.");
    }
    return keyColumns_[static_cast<std::size_t>(index)];
}

std::vector<ConstantSP> KeyedTable::liveColumns() const {
    std::vector<ConstantSP> cols;
    cols.reserve(static_cast<std::size_t>(columns()));
    for (INDEX c = 0; c < columns(); ++c) cols.push_back(getColumn(c));
    return cols;
}

bool KeyedTable::encodeKeys(INDEX start, INDEX count, std::vector<std::string>& keys, std::string& errMsg) const {
    char nulls[Util::BUF_SIZE];
    for (int c : keyColumns_) {
        ConstantSP columnSP = getColumn(c);
        const Vector& column = static_cast<const Vector&>(*columnSP);
        for (INDEX s = 0; s < count; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, count - s));
            if (column.isNull(start + s, len, nulls) &&
                std::memchr(nulls, 1, static_cast<std::size_t>(len)) != nullptr) {
                errMsg = "The primary key column " + getColumnName(c) + " of table " + getName() + " can't hold a null.";
                return false;
            }
        }
    }
    encodeRows(liveColumns(), keyColumns_, start, count, keys);
    return true;
}

void KeyedTable::rebuildIndex() {
    std::vector<std::string> keys;
    std::string ignored;
    index_.clear();
    if (encodeKeys(0, size(), keys, ignored)) index_.insert(keys.begin(), keys.end());
    indexedRows_ = size();
}

std::string KeyedTable::describeKey(INDEX row) const {
    std::string text;
    for (std::size_t i = 0; i < keyColumns_.size(); ++i) {
        if (i) text += ", ";
        text += getColumn(keyColumns_[i])->getString(row);
    }
    return text;
}

void KeyedTable::truncateTo(INDEX rows) {
    for (INDEX c = 0; c < columns(); ++c) static_cast<Vector&>(*getColumn(c)).resize(rows);
}

bool KeyedTable::append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) {
    LockGuard<Mutex> lock(getLock());
    // Rows removed by a script since the last append leave keys in the index that are gone.
    if (indexedRows_ != size()) rebuildIndex();
    INDEX before = size();
    if (!BasicTable::append(values, insertedRows, errMsg)) return false;
    INDEX added = size() - before;
    std::vector<std::string> keys;
    bool ok = encodeKeys(before, added, keys, errMsg);
    std::unordered_set<std::string> fresh;
    for (INDEX i = 0; ok && i < added; ++i) {
        const std::string& key = keys[static_cast<std::size_t>(i)];
        if (index_.count(key) != 0 || !fresh.insert(key).second) {
            errMsg = "Duplicate primary key [" + describeKey(before + i) + "] in table " + getName() + ".";
            ok = false;
        }
    }
    if (!ok) {
        truncateTo(before);
        insertedRows = 0;
        return false;
    }
    index_.insert(fresh.begin(), fresh.end());
    indexedRows_ = size();
    return true;
}

bool KeyedTable::clear() {
    LockGuard<Mutex> lock(getLock());
    BasicTable::clear();
    index_.clear();
    indexedRows_ = 0;
    return true;
}

std::vector<ConstantSP> KeyedTable::copyColumns() const {
    LockGuard<Mutex> lock(getLock());
    std::vector<ConstantSP> copies;
    copies.reserve(static_cast<std::size_t>(columns()));
    for (INDEX c = 0; c < columns(); ++c) {
        ConstantSP column = getColumn(c);
        copies.push_back(ConstantSP(static_cast<const Vector&>(*column).getValue(column->size())));
    }
    return copies;
}

KeyedTable::Changes KeyedTable::changesSince(const std::vector<ConstantSP>& before) const {
    LockGuard<Mutex> lock(getLock());
    return changesBetween(before, liveColumns());
}

KeyedTable::Changes KeyedTable::changesBetween(const std::vector<ConstantSP>& before,
                                               const std::vector<ConstantSP>& now) const {
    Changes changes;
    if (static_cast<INDEX>(before.size()) != columns() || now.size() != before.size()) return changes;
    const std::vector<int> every = allPositions(before.size());
    const INDEX oldRows = before[0]->size(), newRows = now[0]->size();
    std::vector<std::string> oldKeys, newKeys, oldValues, newValues;
    encodeRows(before, keyColumns_, 0, oldRows, oldKeys);
    encodeRows(now, keyColumns_, 0, newRows, newKeys);
    encodeRows(before, every, 0, oldRows, oldValues);
    encodeRows(now, every, 0, newRows, newValues);
    std::unordered_map<std::string, INDEX> newAt;
    newAt.reserve(static_cast<std::size_t>(newRows));
    for (INDEX j = 0; j < newRows; ++j) newAt.emplace(newKeys[static_cast<std::size_t>(j)], j);
    std::vector<INDEX> saved;
    for (INDEX i = 0; i < oldRows; ++i) {
        const std::string& key = oldKeys[static_cast<std::size_t>(i)];
        auto it = newAt.find(key);
        if (it == newAt.end() || newValues[static_cast<std::size_t>(it->second)] != oldValues[static_cast<std::size_t>(i)]) {
            saved.push_back(i);
            changes.savedKeys.push_back(key);
        }
        if (it != newAt.end()) newAt.erase(it);
    }
    for (INDEX j = 0; j < newRows; ++j) {
        const std::string& key = newKeys[static_cast<std::size_t>(j)];
        if (newAt.count(key) != 0) changes.addedKeys.push_back(key);
    }
    if (!saved.empty()) {
        ConstantSP rows = positionsVector(saved);
        for (const ConstantSP& column : before) changes.savedRows.push_back(column->get(rows));
    }
    return changes;
}

void KeyedTable::undo(const Changes& changes) {
    if (changes.empty()) return;
    LockGuard<Mutex> lock(getLock());
    undoOn(liveColumns(), changes);
    rebuildIndex();
}

void KeyedTable::undoOn(const std::vector<ConstantSP>& now, const Changes& changes) const {
    if (changes.empty() || now.empty()) return;
    std::vector<std::string> keys;
    encodeRows(now, keyColumns_, 0, now[0]->size(), keys);
    std::unordered_map<std::string, INDEX> at;
    at.reserve(keys.size());
    for (std::size_t j = 0; j < keys.size(); ++j) at.emplace(keys[j], static_cast<INDEX>(j));
    // Rewritten rows first, while the positions hold; then the removals; then the returning rows.
    std::vector<INDEX> returning;
    for (std::size_t s = 0; s < changes.savedKeys.size(); ++s) {
        auto it = at.find(changes.savedKeys[s]);
        if (it == at.end()) {
            returning.push_back(static_cast<INDEX>(s));
            continue;
        }
        for (std::size_t c = 0; c < now.size(); ++c) {
            if (!static_cast<Vector&>(*now[c]).fill(it->second, 1, changes.savedRows[c], static_cast<INDEX>(s))) {
                throw RuntimeException("Failed to restore a row of table " + getName() + ".");
            }
        }
    }
    std::vector<char> drop(keys.size(), 0);
    bool dropping = false;
    for (const std::string& key : changes.addedKeys) {
        auto it = at.find(key);
        if (it != at.end()) drop[static_cast<std::size_t>(it->second)] = dropping = true;
    }
    if (dropping) {
        std::vector<INDEX> keep;
        for (std::size_t j = 0; j < drop.size(); ++j) {
            if (!drop[j]) keep.push_back(static_cast<INDEX>(j));
        }
        ConstantSP rows = positionsVector(keep);
        for (std::size_t c = 0; c < now.size(); ++c) {
            ConstantSP kept = now[c]->get(rows);
            Vector& column = static_cast<Vector&>(*now[c]);
            column.clear();
            if (!keep.empty() && !column.append(kept)) {
                throw RuntimeException("Failed to restore the column " + getColumnName(static_cast<int>(c)) + " of table " +
                                       getName() + ".");
            }
        }
    }
    if (!returning.empty()) {
        ConstantSP rows = positionsVector(returning);
        for (std::size_t c = 0; c < now.size(); ++c) {
            if (!static_cast<Vector&>(*now[c]).append(changes.savedRows[c]->get(rows))) {
                throw RuntimeException("Failed to restore the column " + getColumnName(static_cast<int>(c)) + " of table " +
                                       getName() + ".");
            }
        }
    }
}

void KeyedTable::trackWrites() {
    LockGuard<Mutex> lock(getLock());
    written_.clear();
    trackingWrites_ = true;
}

std::unordered_set<std::string> KeyedTable::takeWrites() {
    LockGuard<Mutex> lock(getLock());
    trackingWrites_ = false;
    std::unordered_set<std::string> written;
    written.swap(written_);
    return written;
}

void KeyedTable::noteWrites(const std::vector<ConstantSP>& columns, const ConstantSP& rows) {
    if (!trackingWrites_ || columns.size() != static_cast<std::size_t>(this->columns())) return;
    std::vector<ConstantSP> selected = columns;
    if (!rows.isNull()) {
        for (int c : keyColumns_) selected[static_cast<std::size_t>(c)] = columns[static_cast<std::size_t>(c)]->get(rows);
    }
    std::vector<std::string> keys;
    encodeRows(selected, keyColumns_, 0, selected[static_cast<std::size_t>(keyColumns_[0])]->size(), keys);
    written_.insert(keys.begin(), keys.end());
}

bool KeyedTable::wantsSeenWrites(long long writer) const {
    return trackingWrites_ && store_ != nullptr && store_->conflictOf(writer, *this, nullptr) != nullptr;
}

ConstantSP KeyedTable::committedCopy(long long reader) const {
    std::vector<ConstantSP> copies = store_ == nullptr ? copyColumns() : store_->committedColumns(*this, reader);
    std::vector<std::string> names;
    names.reserve(copies.size());
    for (INDEX c = 0; c < columns(); ++c) names.push_back(getColumnName(static_cast<int>(c)));
    BasicTable* copy = new BasicTable(copies, names);
    copy->setName(getName());
    return copy;
}

}  // namespace oltp
}  // namespace hcx
