#include "KeyedTable.h"

#include <algorithm>
#include <cstring>

#include "hcx/Exceptions.h"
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

}  // namespace

KeyedTable::KeyedTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames,
                       std::vector<int> keyColumns, std::vector<std::pair<bool, std::vector<int>>> secondary)
    : BasicTable(cols, colNames), keyColumns_(std::move(keyColumns)), secondary_(std::move(secondary)) {
    if (keyColumns_.empty()) throw RuntimeException("A keyed table needs at least one key column.");
    for (int c : keyColumns_) {
        if (c < 0 || c >= columns()) throw RuntimeException("A key column position is out of range.");
    }
    rebuildIndex();
}

int KeyedTable::getKeyColumnIndex(int index) const {
    if (index < 0 || index >= getKeyColumnCount()) {
        throw RuntimeException("Key column " + std::to_string(index) + " is out of range.");
    }
    return keyColumns_[static_cast<std::size_t>(index)];
}

bool KeyedTable::encodeKeys(INDEX start, INDEX count, std::vector<std::string>& keys, std::string& errMsg) const {
    keys.assign(static_cast<std::size_t>(count), std::string());
    char nulls[Util::BUF_SIZE];
    for (int c : keyColumns_) {
        ConstantSP columnSP = getColumn(c);
        const Vector& column = static_cast<const Vector&>(*columnSP);
        for (INDEX s = 0; s < count; s += Util::BUF_SIZE) {
            int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, count - s));
            if (column.isNull(start + s, len, nulls)) {
                const char* hit = static_cast<const char*>(std::memchr(nulls, 1, static_cast<std::size_t>(len)));
                if (hit != nullptr) {
                    errMsg = "The primary key column " + getColumnName(c) + " of table " + getName() +
                             " can't hold a null.";
                    return false;
                }
            }
            encodeBlock(column, start + s, len, keys.data() + s);
        }
    }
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
    std::lock_guard<std::mutex> lock(mutex_);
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
    std::lock_guard<std::mutex> lock(mutex_);
    BasicTable::clear();
    index_.clear();
    indexedRows_ = 0;
    return true;
}

std::vector<ConstantSP> KeyedTable::copyColumns() const {
    std::lock_guard<std::mutex> lock(mutex_);
    std::vector<ConstantSP> copies;
    copies.reserve(static_cast<std::size_t>(columns()));
    for (INDEX c = 0; c < columns(); ++c) {
        ConstantSP column = getColumn(c);
        copies.push_back(ConstantSP(static_cast<const Vector&>(*column).getValue(column->size())));
    }
    return copies;
}

void KeyedTable::restoreColumns(const std::vector<ConstantSP>& copies) {
    std::lock_guard<std::mutex> lock(mutex_);
    for (INDEX c = 0; c < columns(); ++c) {
        Vector& column = static_cast<Vector&>(*getColumn(c));
        column.clear();
        const ConstantSP& copy = copies[static_cast<std::size_t>(c)];
        if (copy->size() > 0 && !column.append(copy)) {
            throw RuntimeException("Failed to restore the column " + getColumnName(static_cast<int>(c)) + " of table " +
                                   getName() + ".");
        }
    }
    rebuildIndex();
}

}  // namespace oltp
}  // namespace hcx
