/*
 * Keeps a table's rows unique by primary key while transactions change them, and answers reads
 * with the changes of other open work undone. Row values live in the base table's columns; index_
 * maps each encoded primary key to its row position, and the secondary indexes are built at the
 * first lookup that needs them. Old values must reach the writer's journal through noteWrites
 * before rows are overwritten or removed, and wroteRows must follow an overwrite so that the
 * secondary indexes match again. restore puts a journal's rows back into the table itself, while
 * restoreOn and seenRowsOfKeys apply journals to copies. Deleting moves rows, so a position found
 * before removeAt may name another row after it.
 */
#include "KeyedTable.h"

#include <algorithm>
#include <cstring>
#include <unordered_set>

#include "KeyEncoding.h"
#include "Store.h"
#include "TransactionLog.h"
#include "hcx/Exceptions.h"
#include "hcx/Mutex.h"
#include "hcx/Session.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace oltp {

namespace {

ConstantSP positionsVector(const std::vector<INDEX>& positions) {
    VectorSP vector(Util::createIndexVector(0, 0));
    if (!positions.empty()) vector->appendIndex(positions.data(), static_cast<int>(positions.size()));
    return vector;
}

// A null `rows` stands for the whole table: positions 0 to all - 1. `all` is read only in that
// case.
std::vector<INDEX> positionsOf(const ConstantSP& rows, INDEX all) {
    std::vector<INDEX> positions;
    if (rows.isNull()) {
        positions.resize(static_cast<std::size_t>(all));
        for (INDEX i = 0; i < all; ++i) positions[static_cast<std::size_t>(i)] = i;
        return positions;
    }
    positions.resize(static_cast<std::size_t>(rows->size()));
    for (INDEX i = 0; i < rows->size(); ++i) positions[static_cast<std::size_t>(i)] = rows->getIndex(i);
    return positions;
}

std::vector<ConstantSP> savedColumnsOf(const RowJournal& journal) {
    std::vector<ConstantSP> saved;
    for (std::size_t c = 0; c < journal.savedColumns(); ++c) saved.push_back(journal.savedColumn(c));
    return saved;
}

// Overwrites one row of `column` with row `at` of `from`. Both may be the same column, which is
// how removeAt moves its last row into a hole.
void fillRow(const ConstantSP& column, INDEX row, const ConstantSP& from, INDEX at) {
    if (!static_cast<Vector&>(*column).fill(row, 1, from, at)) throw RuntimeException("Failed to restore a row.");
}

}  // namespace

KeyedTable::KeyedTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames,
                       std::vector<int> keyColumns, std::vector<std::pair<bool, std::vector<int>>> secondary)
    : BasicTable(cols, colNames), keyColumns_(std::move(keyColumns)), secondary_(std::move(secondary)) {
    if (keyColumns_.empty()) throw RuntimeException("A keyed table needs at least one key column.");
    // Checked before rebuildIndex, which uses these positions to pick columns without a check of
    // its own. With 3 columns, 0 to 2 pass.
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

// These are the table's own columns, not copies: resizing, clearing or filling one changes the
// table. load, removeAt and restore rely on that.
std::vector<ConstantSP> KeyedTable::liveColumns() const {
    std::vector<ConstantSP> cols;
    cols.reserve(static_cast<std::size_t>(columns()));
    for (INDEX c = 0; c < columns(); ++c) cols.push_back(getColumn(c));
    return cols;
}

// The lock is held for the whole loop, so that the copies belong to one state of the table and
// have equal lengths.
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

std::vector<std::string> KeyedTable::keysOf(const std::vector<ConstantSP>& columns, const std::vector<INDEX>& rows) const {
    return encodeRowsAt(columns, keyColumns_, rows);
}

// Gives -1 for a key the table doesn't hold; callers test for it before using the result as a
// position.
INDEX KeyedTable::rowOf(const std::string& key) const {
    auto it = index_.find(key);
    return it == index_.end() ? -1 : it->second;
}

// Looks only at rows [start, start + count), which must already be in the columns. On a null it
// returns before encoding, with `keys` untouched and the column named in errMsg.
bool KeyedTable::encodeNewKeys(INDEX start, INDEX count, std::vector<std::string>& keys, std::string& errMsg) const {
    std::vector<ConstantSP> cols = liveColumns();
    for (int c : keyColumns_) {
        if (hasNull(*cols[static_cast<std::size_t>(c)], start, count)) {
            errMsg = "The primary key column " + getColumnName(c) + " of table " + getName() + " can't hold a null.";
            return false;
        }
    }
    encodeRows(cols, keyColumns_, start, count, keys);
    return true;
}

// Derives index_ from the columns alone, so it suits cases where many positions changed at once.
// The secondary indexes are dropped rather than rebuilt; buildSecondary makes them again when a
// lookup asks.
void KeyedTable::rebuildIndex() {
    std::vector<std::string> keys;
    encodeRows(liveColumns(), keyColumns_, 0, size(), keys);
    index_.clear();
    index_.reserve(keys.size());
    // emplace keeps the first row of a repeated key, so index_ ends up smaller than the table.
    // load detects repeated keys by that difference.
    for (std::size_t i = 0; i < keys.size(); ++i) index_.emplace(std::move(keys[i]), static_cast<INDEX>(i));
    secondaryIndex_.clear();
    indexedAs_.clear();
    secondaryBuilt_ = false;
}

// Reads the values from the table, so the row must still be there: append builds its message
// before it cuts the refused rows off.
std::string KeyedTable::describeKey(INDEX row) const {
    std::string text;
    for (std::size_t i = 0; i < keyColumns_.size(); ++i) {
        if (i) text += ", ";
        text += getColumn(keyColumns_[i])->getString(row);
    }
    return text;
}

// Shortens the columns and the record of secondary keys, but leaves index_ alone. Callers either
// haven't indexed the cut rows yet (append) or have already erased their keys (removeAt).
void KeyedTable::truncateTo(INDEX rows) {
    for (INDEX c = 0; c < columns(); ++c) static_cast<Vector&>(*getColumn(c)).resize(rows);
    for (std::vector<std::string>& as : indexedAs_) {
        if (as.size() > static_cast<std::size_t>(rows)) as.resize(static_cast<std::size_t>(rows));
    }
}

// The log belongs to the session running on this thread. Without a session, a store or a log for
// that session, the change is refused with an exception, as it is on a read-only database, so
// callers never get a missing log.
TransactionLog& KeyedTable::writer() const {
    const Session* running = Session::runningOnThisThread();
    TransactionLog* log = running == nullptr || store_ == nullptr ? nullptr : store_->logOf(running->getSessionId());
    if (log == nullptr) {
        throw RuntimeException("Can't change the table " + getName() +
                               ": its rows change only through a script of a connection to its database.");
    }
    if (log->readOnly()) {
        throw RuntimeException("Can't change the table " + getName() + ": the database [" + log->path() +
                               "] is opened read-only.");
    }
    return *log;
}

// `columns` must still hold the values from before the change, since both the keys and the saved
// rows are taken from them.
void KeyedTable::journalRows(TransactionLog& log, const std::vector<ConstantSP>& columns, const std::vector<INDEX>& rows) {
    if (rows.empty()) return;
    log.journal(*this, keysOf(columns, rows), columns, rows);
}

bool KeyedTable::append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) {
    LockGuard<Mutex> lock(getLock());
    touch();
    // Asked for before any row is added, so a refused writer leaves the columns as they were.
    TransactionLog& log = writer();
    INDEX before = size();
    if (!BasicTable::append(values, insertedRows, errMsg)) return false;
    INDEX added = size() - before;
    std::vector<std::string> keys;
    bool ok = encodeNewKeys(before, added, keys, errMsg);
    std::unordered_set<std::string> fresh;
    for (INDEX i = 0; ok && i < added; ++i) {
        const std::string& key = keys[static_cast<std::size_t>(i)];
        // Two checks: against the rows already in the table and against the earlier rows of this
        // batch, which index_ doesn't know yet. Appending keys 2, 3, 2 to a table holding 1 fails
        // at the third row, because `fresh` already holds 2.
        if (index_.count(key) != 0 || !fresh.insert(key).second) {
            errMsg = "Duplicate primary key [" + describeKey(before + i) + "] in table " + getName() + ".";
            ok = false;
        }
    }
    if (ok) {
        // The journal learns of the new keys before index_ does. If it throws, cutting the rows
        // off is the whole undo, as no index refers to them yet.
        try {
            log.journalAbsent(*this, keys);
        } catch (...) {
            truncateTo(before);
            insertedRows = 0;
            throw;
        }
    }
    if (!ok) {
        truncateTo(before);
        insertedRows = 0;
        return false;
    }
    for (INDEX i = 0; i < added; ++i) {
        index_.emplace(std::move(keys[static_cast<std::size_t>(i)]), before + i);
        // Secondary indexes that aren't built yet are skipped: buildSecondary reads the columns
        // and will find these rows there.
        if (secondaryBuilt_) indexSecondary(before + i);
    }
    return true;
}

bool KeyedTable::clear() {
    LockGuard<Mutex> lock(getLock());
    // Has to come before removeRows, as the journal takes the old values from the columns that are
    // about to be emptied.
    noteWrites(liveColumns(), ConstantSP());
    removeRows(ConstantSP());
    return true;
}

void KeyedTable::sortBy(Heap*, const ObjectPtr<Object>&, const ConstantSP&) {
    // Rows have no fixed order; moving them would bypass the writer's journal and the rows kept
    // for readers, which place rows where they are.
    throw RuntimeException("The keyed table " + getName() + " can't be sorted in place: its rows have no fixed order.");
}

// To be called while `columns` still holds the old values. A null `rows` journals all rows of
// `columns`, not just a selection.
void KeyedTable::noteWrites(const std::vector<ConstantSP>& columns, const ConstantSP& rows) {
    touch();
    if (columns.size() != static_cast<std::size_t>(this->columns())) return;
    journalRows(writer(), columns, positionsOf(rows, columns.empty() ? 0 : columns[0]->size()));
}

void KeyedTable::setColumnName(int index, const std::string& name) {
    LockGuard<Mutex> lock(getLock());
    touch();
    BasicTable::setColumnName(index, name);
}

// Asks only whether such journals exist; their entries aren't compared with the table. A table
// without a store has none.
bool KeyedTable::holdsOthersChanges(long long reader) const {
    return store_ != nullptr && !store_->otherWorkOn(*this, reader).journals.empty();
}

// Translates rows of another set of columns, such as a reader's copy, into positions in this table
// by way of their primary keys. If row 0 of the copy has a key that sits at row 4 here, the result
// starts with 4. The order of `rows` is kept, and a key that isn't in the table throws instead of
// being left out.
ConstantSP KeyedTable::positionsInTable(const std::vector<ConstantSP>& columns, const ConstantSP& rows) const {
    std::vector<INDEX> positions;
    for (const std::string& key : keysOf(columns, positionsOf(rows, columns.empty() ? 0 : columns[0]->size()))) {
        const INDEX row = rowOf(key);
        if (row < 0) throw RuntimeException("A row of table " + getName() + " that the statement writes is not in the table.");
        positions.push_back(row);
    }
    return positionsVector(positions);
}

// Called once the new values are in the columns. index_ isn't updated, so it stays right only if
// the written rows kept their primary keys.
void KeyedTable::wroteRows(const ConstantSP& rows) {
    touch();
    if (!secondaryBuilt_) return;
    for (INDEX row : positionsOf(rows, size())) {
        // Must come first: it finds the old entry through the key recorded in indexedAs_, and
        // indexSecondary overwrites that record with the new key.
        unindexSecondary(row);
        indexSecondary(row);
    }
}

void KeyedTable::removeRows(const ConstantSP& rows) {
    touch();
    if (rows.isNull()) {
        BasicTable::clear();
        index_.clear();
        secondaryIndex_.clear();
        indexedAs_.clear();
        secondaryBuilt_ = false;
        return;
    }
    removeAt(positionsOf(rows, size()));
}

void KeyedTable::removeAt(std::vector<INDEX> rows) {
    if (rows.empty()) return;
    std::vector<ConstantSP> cols = liveColumns();
    const INDEX n = size();
    // Both ways below need ascending positions without repeats. A repeat would leave `next` stuck
    // in the first, so later rows would be kept by mistake, and would lower `last` twice in the
    // second.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    // Many rows: one pass that keeps the others, then the indexes anew.
    if (static_cast<INDEX>(rows.size()) * 8 > n) {
        std::vector<INDEX> keep;
        keep.reserve(static_cast<std::size_t>(n) - rows.size());
        std::size_t next = 0;
        for (INDEX i = 0; i < n; ++i) {
            if (next < rows.size() && rows[next] == i) {
                ++next;
                continue;
            }
            keep.push_back(i);
        }
        ConstantSP kept = positionsVector(keep);
        std::vector<ConstantSP> gathered;
        // The kept rows of all columns are gathered before the first column is cleared, since
        // clearing loses the values.
        for (const ConstantSP& column : cols) gathered.push_back(column->get(kept));
        for (std::size_t c = 0; c < cols.size(); ++c) {
            Vector& column = static_cast<Vector&>(*cols[c]);
            column.clear();
            if (!keep.empty() && !column.append(gathered[c])) throw RuntimeException("Failed to delete rows of table " + getName() + ".");
        }
        rebuildIndex();
        return;
    }
    // Few rows: the last row moves into each hole, last holes first so a moved row is never one to go.
    std::vector<std::string> gone = keysOf(cols, rows);
    // `gone` was encoded before any row moved. Encoded later, some of these positions would hold
    // moved rows, and the keys of rows that stay would be erased.
    for (const std::string& key : gone) index_.erase(key);
    INDEX last = n - 1;
    // With 20 rows and rows 3 and 19 to delete: 19 is the last row, so it is just dropped and
    // `last` becomes 18; then row 18 moves into 3 and `last` becomes 17. The table is cut to 18
    // rows.
    for (std::size_t k = rows.size(); k-- > 0;) {
        const INDEX row = rows[k];
        if (secondaryBuilt_) unindexSecondary(row);
        if (row != last) {
            // The moved row is indexed under its old position, which is about to be cut off. It is
            // taken out here and indexed again at `row` once its values are there.
            if (secondaryBuilt_) unindexSecondary(last);
            for (const ConstantSP& column : cols) fillRow(column, row, column, last);
            // The key is read after the fill, so it is the moved row's, and its entry in index_
            // switches from `last` to `row`.
            index_[keysOf(cols, {row})[0]] = row;
            if (secondaryBuilt_) indexSecondary(row);
        }
        --last;
    }
    truncateTo(last + 1);
}

// Copies the given rows of `from` to the end of the table and indexes them there: in a table of 5
// rows, rows 2 and 7 of `from` become rows 5 and 6. It neither journals nor checks for keys
// already present, so callers pass only rows whose keys are missing.
void KeyedTable::appendRows(const std::vector<ConstantSP>& from, const std::vector<INDEX>& rows) {
    if (rows.empty()) return;
    ConstantSP positions = positionsVector(rows);
    std::vector<ConstantSP> cols = liveColumns();
    const INDEX start = size();
    for (std::size_t c = 0; c < cols.size(); ++c) {
        if (!static_cast<Vector&>(*cols[c]).append(from[c]->get(positions))) {
            throw RuntimeException("Failed to restore the column " + getColumnName(static_cast<int>(c)) + " of table " + getName() + ".");
        }
    }
    std::vector<std::string> keys;
    encodeRows(cols, keyColumns_, start, static_cast<INDEX>(rows.size()), keys);
    for (std::size_t i = 0; i < keys.size(); ++i) {
        index_[keys[i]] = start + static_cast<INDEX>(i);
        if (secondaryBuilt_) indexSecondary(start + static_cast<INDEX>(i));
    }
}

// True when undoing this entry would change nothing: the key is absent now and was absent before,
// or both rows agree in all columns, not just the key. The rows are compared in their key
// encoding, so -0.0 and 0.0 count as equal.
bool KeyedTable::holdsAsSaved(const std::string& key, const RowJournal& journal, const RowJournal::Entry& entry) const {
    const INDEX row = rowOf(key);
    if (!entry.existed || row < 0) return !entry.existed && row < 0;
    std::vector<int> every(static_cast<std::size_t>(columns()));
    for (std::size_t c = 0; c < every.size(); ++c) every[c] = static_cast<int>(c);
    return encodeRowsAt(liveColumns(), every, {row}) == encodeRowsAt(savedColumnsOf(journal), every, {entry.saved});
}

// Each journaled key has one of three outcomes: a row that didn't exist before is removed, one
// that has since gone comes back, and one present both times gets its saved values. The last keeps
// its key, so index_ needs no change for it.
void KeyedTable::restore(const RowJournal& journal) {
    if (journal.empty()) return;
    touch();
    std::vector<ConstantSP> cols = liveColumns();
    std::vector<INDEX> removed, returning;
    std::vector<ConstantSP> saved = savedColumnsOf(journal);
    for (const auto& [key, entry] : journal.entries()) {
        const INDEX row = rowOf(key);
        if (!entry.existed) {
            if (row >= 0) removed.push_back(row);
        } else if (row < 0) {
            returning.push_back(entry.saved);
        } else {
            if (secondaryBuilt_) unindexSecondary(row);
            for (std::size_t c = 0; c < cols.size(); ++c) fillRow(cols[c], row, saved[c], entry.saved);
            if (secondaryBuilt_) indexSecondary(row);
        }
    }
    // Left until the loop is over, because deleting moves rows and would make the positions
    // already collected in `removed` wrong.
    removeAt(std::move(removed));
    appendRows(saved, returning);
}

// Does for copied columns what restore does for the table. Positions come from this table's
// index_, so the copy must have the table's rows in the same places and `gone` a slot for each.
// Rows to drop are only marked, which keeps the positions valid for the next journal. Keys found
// in `except` are skipped.
void KeyedTable::restoreOn(std::vector<ConstantSP>& columns, const RowJournal& journal, std::vector<char>& gone,
                           const RowJournal* except) const {
    std::vector<INDEX> returning;
    for (const auto& [key, entry] : journal.entries()) {
        if (except != nullptr && except->find(key) != nullptr) continue;
        const INDEX row = rowOf(key);
        if (!entry.existed) {
            if (row >= 0) gone[static_cast<std::size_t>(row)] = 1;
        } else if (row < 0) {
            returning.push_back(entry.saved);
        } else {
            for (std::size_t c = 0; c < columns.size(); ++c) fillRow(columns[c], row, journal.savedColumn(c), entry.saved);
        }
    }
    if (returning.empty()) return;
    ConstantSP positions = positionsVector(returning);
    for (std::size_t c = 0; c < columns.size(); ++c) {
        if (!static_cast<Vector&>(*columns[c]).append(journal.savedColumn(c)->get(positions))) {
            throw RuntimeException("Failed to read the committed rows of table " + getName() + ".");
        }
    }
}

void KeyedTable::load(const std::vector<ConstantSP>& columns) {
    LockGuard<Mutex> lock(getLock());
    touch();
    std::vector<ConstantSP> cols = liveColumns();
    if (columns.size() != cols.size()) throw RuntimeException("The stored rows of table " + getName() + " don't fit its columns.");
    for (std::size_t c = 0; c < cols.size(); ++c) {
        Vector& column = static_cast<Vector&>(*cols[c]);
        column.clear();
        if (columns[c]->size() > 0 && !column.append(columns[c])) {
            throw RuntimeException("The stored rows of table " + getName() + " don't fit its columns.");
        }
    }
    rebuildIndex();
    // Keys a, b, a give 3 rows but only 2 entries in index_, which shows the repeat.
    if (static_cast<INDEX>(index_.size()) != size()) throw RuntimeException("The stored rows of table " + getName() + " repeat a key.");
}

// Applies logged changes without journaling them. Rows whose keys are present are overwritten in
// place, the others appended, and the removals come last.
void KeyedTable::replay(const std::vector<ConstantSP>& rows, const std::vector<ConstantSP>& removedKeys) {
    LockGuard<Mutex> lock(getLock());
    touch();
    std::vector<ConstantSP> cols = liveColumns();
    if (!rows.empty() && rows.size() != cols.size()) throw RuntimeException("the log's rows of table " + getName() + " don't fit it");
    const INDEX n = rows.empty() ? 0 : rows[0]->size();
    std::vector<std::string> keys;
    encodeRows(rows, keyColumns_, 0, n, keys);
    std::vector<INDEX> adding;
    for (INDEX i = 0; i < n; ++i) {
        const INDEX row = rowOf(keys[static_cast<std::size_t>(i)]);
        if (row < 0) {
            adding.push_back(i);
            continue;
        }
        // The key is the same before and after, so index_ stays right; only appended rows need new
        // entries.
        for (std::size_t c = 0; c < cols.size(); ++c) fillRow(cols[c], row, rows[c], i);
    }
    appendRows(rows, adding);
    if (removedKeys.empty()) return;
    std::vector<int> positions(removedKeys.size());
    // removedKeys holds just the key columns, in key order, so they are encoded as columns 0, 1
    // and so on. With keyColumns_ {2, 0}, removedKeys[0] holds values of table column 2.
    for (std::size_t k = 0; k < positions.size(); ++k) positions[k] = static_cast<int>(k);
    std::vector<std::string> gone;
    encodeRows(removedKeys, positions, 0, removedKeys[0]->size(), gone);
    std::vector<INDEX> removing;
    for (const std::string& key : gone) {
        // Looked up after appendRows, so a key that is both among the rows and among the removed
        // ones ends up removed. Keys the table doesn't hold are passed over.
        const INDEX row = rowOf(key);
        if (row >= 0) removing.push_back(row);
    }
    removeAt(std::move(removing));
}

// ---- secondary keys ----

void KeyedTable::buildSecondary() const {
    if (secondaryBuilt_) return;
    secondaryIndex_.assign(secondary_.size(), {});
    indexedAs_.assign(secondary_.size(), {});
    secondaryBuilt_ = true;
    std::vector<ConstantSP> cols = liveColumns();
    for (std::size_t s = 0; s < secondary_.size(); ++s) {
        std::vector<std::string> keys;
        encodeRows(cols, secondary_[s].second, 0, size(), keys);
        for (std::size_t i = 0; i < keys.size(); ++i) secondaryIndex_[s][keys[i]].push_back(static_cast<INDEX>(i));
        // Kept by row position, so that unindexSecondary can find a row's entry after its column
        // values have been overwritten.
        indexedAs_[s] = std::move(keys);
    }
}

void KeyedTable::unindexSecondary(INDEX row) const {
    for (std::size_t s = 0; s < secondary_.size(); ++s) {
        std::vector<std::string>& as = indexedAs_[s];
        if (row < 0 || static_cast<std::size_t>(row) >= as.size()) continue;
        auto it = secondaryIndex_[s].find(as[static_cast<std::size_t>(row)]);
        if (it == secondaryIndex_[s].end()) continue;
        auto& rows = it->second;
        rows.erase(std::remove(rows.begin(), rows.end(), row), rows.end());
        // Empty lists are erased, so secondary keys no row has any more don't pile up in the map.
        if (rows.empty()) secondaryIndex_[s].erase(it);
    }
}

// Reads the key from the columns, so the row's final values must be in place. It only adds; an
// older entry of the same row has to be taken out with unindexSecondary first.
void KeyedTable::indexSecondary(INDEX row) const {
    std::vector<ConstantSP> cols = liveColumns();
    for (std::size_t s = 0; s < secondary_.size(); ++s) {
        std::string key = encodeRowsAt(cols, secondary_[s].second, {row})[0];
        secondaryIndex_[s][key].push_back(row);
        std::vector<std::string>& as = indexedAs_[s];
        if (static_cast<std::size_t>(row) >= as.size()) as.resize(static_cast<std::size_t>(row) + 1);
        as[static_cast<std::size_t>(row)] = std::move(key);
    }
}

// ---- reads ----

std::vector<std::string> KeyedTable::lookupKeys(const std::vector<FixedColumn>& fixed, const std::vector<int>*& key) const {
    // The primary key is tried first, then the secondary keys in their order. The first one whose
    // columns are all fixed, and whose values can be encoded as the columns hold them, is used.
    std::vector<const std::vector<int>*> candidates{&keyColumns_};
    for (const auto& index : secondary_) candidates.push_back(&index.second);
    std::vector<ConstantSP> cols = liveColumns();
    for (const std::vector<int>* columns : candidates) {
        std::vector<ConstantSP> values;
        for (int c : *columns) {
            ConstantSP found;
            for (const FixedColumn& f : fixed) {
                if (f.column == c) found = f.values;
            }
            if (found.isNull()) break;
            values.push_back(found);
        }
        if (values.size() != columns->size()) continue;
        std::vector<std::string> keys;
        if (!encodeLookups(cols, *columns, values, keys)) continue;
        // Points into keyColumns_ or secondary_, so callers can tell which key was chosen by
        // comparing addresses. Null means that no key fits and the caller has to scan.
        key = columns;
        return keys;
    }
    key = nullptr;
    return {};
}

// A null result means that no key could be used, an empty vector that a key was used and matched
// nothing. Callers must not mix the two up.
ConstantSP KeyedTable::rowsOfKeys(const std::vector<FixedColumn>& fixed) const {
    const std::vector<int>* key = nullptr;
    std::vector<std::string> keys = lookupKeys(fixed, key);
    if (key == nullptr) return ConstantSP();
    std::vector<INDEX> rows;
    if (key == &keyColumns_) {
        for (const std::string& k : keys) {
            INDEX row = rowOf(k);
            if (row >= 0) rows.push_back(row);
        }
    } else {
        buildSecondary();
        for (std::size_t i = 0; i < secondary_.size(); ++i) {
            if (&secondary_[i].second != key) continue;
            for (const std::string& k : keys) {
                auto it = secondaryIndex_[i].find(k);
                if (it != secondaryIndex_[i].end()) rows.insert(rows.end(), it->second.begin(), it->second.end());
            }
        }
    }
    // A list such as `in (5, 5)` looks the same key up twice, so repeats are dropped. Sorting
    // returns the rows in table order.
    std::sort(rows.begin(), rows.end());
    rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    return positionsVector(rows);
}

ConstantSP KeyedTable::seenRowsOfKeys(const std::vector<FixedColumn>& fixed, long long reader) const {
    LockGuard<Mutex> lock(getLock());
    ConstantSP rows = rowsOfKeys(fixed);
    if (rows.isNull()) return rows;
    std::vector<ConstantSP> cols = liveColumns();
    std::vector<ConstantSP> result;
    // Gathered rows, numbered from 0 in the order of `rows`. From here on, positions in `result`,
    // `gone` and `at` are these and not table positions.
    for (const ConstantSP& column : cols) result.push_back(column->get(rows));
    Store::OtherWork others = store_ == nullptr ? Store::OtherWork() : store_->otherWorkOn(*this, reader);
    if (!others.journals.empty()) {
        // The rows other open work changed read as the journals keep them: by key, among the rows
        // found and the rows those transactions removed.
        const std::vector<int>* key = nullptr;
        std::vector<std::string> wanted = lookupKeys(fixed, key);
        std::vector<INDEX> found = positionsOf(rows, 0);
        std::vector<char> gone(found.size(), 0);
        std::unordered_map<std::string, std::size_t> at;
        std::vector<std::string> foundKeys = keysOf(cols, found);
        for (std::size_t i = 0; i < foundKeys.size(); ++i) at.emplace(foundKeys[i], i);
        std::unordered_set<std::string> wantedSet(wanted.begin(), wanted.end());
        for (const auto& work : others.journals) {
            // Named copies: a lambda may not capture structured bindings under every compiler.
            const auto& journal = work.first;
            const auto& except = work.second;
            std::vector<INDEX> returning;
            // For keys 1 and 2, where other work added 1 and removed 2: key 1 is found at result
            // row 0 and marked gone; key 2 isn't found but existed, so its saved row is appended.
            // Only row 2 is returned, as before that work.
            auto take = [&](const std::string& k, const RowJournal::Entry& entry) {
                if (except != nullptr && except->find(k) != nullptr) return;
                auto it = at.find(k);
                if (it != at.end()) {
                    if (!entry.existed) gone[it->second] = 1;
                    else for (std::size_t c = 0; c < result.size(); ++c) fillRow(result[c], static_cast<INDEX>(it->second), journal->savedColumn(c), entry.saved);
                } else if (entry.existed && key != &keyColumns_ &&
                           wantedSet.count(encodeRowsAt(savedColumnsOf(*journal), *key, {entry.saved})[0]) != 0) {
                    returning.push_back(entry.saved);  // a removed row of a wanted secondary key
                } else if (entry.existed && key == &keyColumns_) {
                    returning.push_back(entry.saved);  // a removed row of a wanted key
                }
            };
            if (key == &keyColumns_) {
                // By key: only the wanted keys are looked up in the journal.
                for (const std::string& k : wantedSet) {
                    if (const RowJournal::Entry* entry = journal->find(k)) take(k, *entry);
                }
            } else {
                // Journal entries are held by primary key, so for a secondary key the whole
                // journal is walked and each missing row's saved values are tested against the
                // wanted keys.
                for (const auto& [k, entry] : journal->entries()) take(k, entry);
            }
            if (!returning.empty()) {
                ConstantSP positions = positionsVector(returning);
                for (std::size_t c = 0; c < result.size(); ++c) static_cast<Vector&>(*result[c]).append(journal->savedColumn(c)->get(positions));
                // Keeps one mark for each row of `result`, now that rows were appended; the filter
                // below turns these indexes into positions.
                gone.resize(gone.size() + returning.size(), 0);
            }
        }
        if (std::find(gone.begin(), gone.end(), 1) != gone.end()) {
            std::vector<INDEX> keep;
            for (std::size_t i = 0; i < gone.size(); ++i) {
                if (!gone[i]) keep.push_back(static_cast<INDEX>(i));
            }
            ConstantSP kept = positionsVector(keep);
            for (ConstantSP& column : result) column = column->get(kept);
        }
    }
    std::vector<std::string> names;
    for (INDEX c = 0; c < columns(); ++c) names.push_back(getColumnName(static_cast<int>(c)));
    BasicTable* copy = new BasicTable(result, names);
    copy->setName(getName());
    return copy;
}

// Counts without copying rows: with 10 rows in the table, of which other work added 2, and 1 more
// row that it removed, the reader sees 10 + 1 - 2 = 9.
INDEX KeyedTable::seenSize(long long reader) const {
    if (store_ == nullptr) return size();
    // As committedCopy counts: a key other open work added goes (once), a row it removed returns.
    Store::OtherWork others = store_->otherWorkOn(*this, reader);
    INDEX seen = size();
    std::unordered_set<INDEX> gone;
    for (const auto& [journal, except] : others.journals) {
        for (const auto& [key, entry] : journal->entries()) {
            if (except != nullptr && except->find(key) != nullptr) continue;
            const INDEX row = rowOf(key);
            if (!entry.existed && row >= 0) gone.insert(row);
            if (entry.existed && row < 0) ++seen;
        }
    }
    return seen - static_cast<INDEX>(gone.size());
}

// The table's own stamp, then two numbers for each journal of other work, with 0 where there is no
// `except`, so the places of later numbers don't shift. Stamp 7 with one such journal at stamp 3
// gives 7, 3, 0.
CommittedRows::SeenMark KeyedTable::seenMark(long long reader) const {
    SeenMark mark{changeStamp_};
    if (store_ == nullptr) return mark;
    Store::OtherWork others = store_->otherWorkOn(*this, reader);
    for (const auto& [journal, except] : others.journals) {
        mark.push_back(journal->stamp());
        mark.push_back(except == nullptr ? 0 : except->stamp());
    }
    return mark;
}

// Without a store there is no other work to undo, so a plain copy under the lock is enough;
// otherwise the store builds the columns for this reader. The result is an ordinary table without
// keys or journal.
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
