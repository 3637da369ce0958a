/*
 * Keeps a table as equally long column vectors beside a list of names and a map from name to
 * position, and holds the three in step when the table is built, renamed or loses columns. Copies
 * and new instances go through the same constructor, so they meet the same checks on names and
 * lengths. append, drop, clear and sortByColumn work under the table's lock, while the lookups
 * take none. Sorting first works out a row order from one column and then rewrites every column in
 * that order.
 */
#include "hcx/BasicTable.h"

#include <algorithm>
#include <numeric>

#include "hcx/ContainerText.h"
#include "ColumnAppend.h"
#include "hcx/RowGather.h"
#include "hcx/Dictionary.h"
#include "hcx/Mutex.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Utf8Text.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {

namespace {

// A scalar column becomes a one-element vector of its type.
ConstantSP asColumn(const ConstantSP& value, const std::string& name) {
    if (!value) throw RuntimeException("The column " + name + " is empty.");
    if (value->isVector()) return value;
    // A void scalar is refused because it has no type from which a column could be made.
    if (!value->isScalar() || value->getType() == DT_VOID)
        throw RuntimeException("The column " + name + " must be a vector, not a " +
                               Util::getDataFormString(value->getForm()) + " of type " +
                               Util::getDataTypeString(value->getType()) + ".");
    // The vector starts with no rows, and the append below brings it to one. The extra type
    // parameter goes along so that the column matches the scalar's type in full.
    VectorSP column = Util::createVector(value->getType(), 0, 1, true, value->getExtraParamForType());
    if (!column || !column->append(value))
        throw RuntimeException("The column " + name + " can't hold a " + Util::getDataTypeString(value->getType()) + ".");
    return column;
}

// Every table's column names pass here, from scripts, queries, databases and Python alike.
void checkColumnName(const std::string& name) {
    if (name.empty()) throw RuntimeException("A column name can't be empty.");
    // The helper returns an empty text for an acceptable name, otherwise the rest of the sentence
    // that the exception begins.
    if (const std::string why = Util::notUtf8Name(name); !why.empty()) throw RuntimeException("The column name " + why);
    // Names end at a NUL in scripts, queries and every function that names a column: a column so
    // named could be named by none of them.
    if (const std::string nul = Util::nulInText(name, "name"); !nul.empty()) throw RuntimeException("The column name " + nul);
}

}  // namespace

// A vector passed in becomes the column itself, not a copy, so the table shares it with whoever
// else holds it. A scalar counts as one row and is not stretched: next to a column of three rows
// it is refused.
BasicTable::BasicTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames) {
    if (cols.size() != colNames.size())
        throw RuntimeException("A table needs one name per column: " + std::to_string(colNames.size()) + " names for " +
                               std::to_string(cols.size()) + " columns.");
    cols_.reserve(cols.size());
    for (size_t i = 0; i < cols.size(); ++i) {
        const std::string& name = colNames[i];
        checkColumnName(name);
        // emplace leaves an existing entry alone and reports false, which is how a repeated name
        // is found without a second lookup.
        if (!nameIndex_.emplace(name, static_cast<int>(i)).second)
            throw RuntimeException("Duplicate column name " + name + ".");
        cols_.push_back(asColumn(cols[i], name));
        if (cols_[i]->size() != cols_[0]->size())
            throw RuntimeException("All columns of a table must have the same length: column " + colNames[0] + " has " +
                                   std::to_string(cols_[0]->size()) + " rows, column " + name + " has " +
                                   std::to_string(cols_[i]->size()) + ".");
    }
    names_ = colNames;
}

BasicTable::~BasicTable() = default;

std::string BasicTable::getString() const { return formatGrid(names_, cols_, size()); }

// Builds a dictionary from column name to cell for one row. Valid rows run from 0 to size() - 1,
// so an empty table refuses every index.
ConstantSP BasicTable::get(INDEX index) const {
    if (index < 0 || index >= size())
        throw RuntimeException("Row index " + std::to_string(index) + " is out of range [0, " + std::to_string(size()) + ").");
    DictionarySP row = new Dictionary(DT_STRING, SymbolBaseSP(), DT_ANY, SymbolBaseSP(), true);
    for (size_t i = 0; i < cols_.size(); ++i) row->set(names_[i], cols_[i]->get(index));
    return row;
}

// Only the row is tested here; getColumn tests the column position.
ConstantSP BasicTable::get(INDEX column, INDEX row) const {
    if (row < 0 || row >= size())
        throw RuntimeException("Row index " + std::to_string(row) + " is out of range [0, " + std::to_string(size()) + ").");
    return getColumn(column)->get(row);
}

// Returns the index it was given, so the test can stand inside a subscript. It throws when the
// position is outside the columns.
int BasicTable::checkColumn(int index) const {
    if (index < 0 || index >= static_cast<int>(cols_.size()))
        throw RuntimeException("Column index " + std::to_string(index) + " is out of range [0, " +
                               std::to_string(cols_.size()) + ").");
    return index;
}

ConstantSP BasicTable::getColumn(INDEX index) const { return cols_[checkColumn(index)]; }

ConstantSP BasicTable::getColumn(const std::string& name) const {
    auto it = nameIndex_.find(name);
    if (it == nameIndex_.end()) throw RuntimeException("Unrecognized column name " + name);
    return cols_[it->second];
}

// Unlike getColumn by name, an unknown name is answered with -1 and no exception.
int BasicTable::getColumnIndex(const std::string& name) const {
    auto it = nameIndex_.find(name);
    return it == nameIndex_.end() ? -1 : it->second;
}

void BasicTable::setColumnName(int index, const std::string& name) {
    checkColumn(index);
    checkColumnName(name);
    auto it = nameIndex_.find(name);
    // A match at the same position is allowed, so giving a column its present name succeeds.
    if (it != nameIndex_.end() && it->second != index) throw RuntimeException("Duplicate column name " + name + ".");
    // The old entry must go before the new one is written: when both names are equal, the reverse
    // order would erase the entry just stored.
    nameIndex_.erase(names_[index]);
    names_[index] = name;
    nameIndex_[name] = index;
}

ConstantSP BasicTable::getValue(INDEX capacity) const {
    std::vector<ConstantSP> copies;
    copies.reserve(cols_.size());
    // The request never falls below the present row count: capacity 0 on a table of 5 rows asks
    // for 5, and capacity 8 asks for 8.
    for (const ConstantSP& col : cols_)
        copies.push_back(static_cast<const Vector&>(*col).getValue(std::max(capacity, size())));
    BasicTable* copy = new BasicTable(copies, names_);
    copy->setName(getName());
    return copy;
}

// Makes a table with the same column names and table name and with size rows in each column.
ConstantSP BasicTable::getInstance(INDEX size) const {
    std::vector<ConstantSP> empty;
    empty.reserve(cols_.size());
    for (const ConstantSP& col : cols_) {
        VectorSP fresh = static_cast<const Vector&>(*col).getInstance(size);
        // The constructor refuses columns of unequal length, so a vector that comes back with
        // another length is brought to the requested one first.
        if (fresh->size() != size) fresh->resize(size);
        empty.push_back(fresh);
    }
    BasicTable* instance = new BasicTable(empty, names_);
    instance->setName(getName());
    return instance;
}

long long BasicTable::getAllocatedMemory() const {
    long long bytes = 0;
    for (const ConstantSP& col : cols_) bytes += col->getAllocatedMemory();
    return bytes;
}

bool BasicTable::append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) {
    if (isReadOnly()) {
        errMsg = readOnlyRefusal();
        return false;
    }
    if (fixedSize_) {
        errMsg = "The table " + getName() + " has a fixed size.";
        return false;
    }
    // A shared table's statements are whole for every other session (see Table::getLock).
    LockGuard<Mutex> guard(getLock());
    // The values list may be rewritten during the call, as a table argument is expanded into its
    // columns and values are converted to the column types. If a column fails part way, all
    // columns are cut back to their former lengths, so the table never keeps half a row.
    return appendToColumns(cols_, names_, values, insertedRows, errMsg);
}

bool BasicTable::drop(std::vector<int>& columns) {
    // Other sessions read a shared table without a lock: its columns must not move under them.
    if (isReadOnly() || isShared()) return false;
    // A table no longer shared may still be held by another thread (an engine writing it).
    LockGuard<Mutex> guard(getLock());
    // Every position is tested before anything changes, so a bad one throws and leaves the table
    // whole. A position listed twice does no harm, since the loop below only asks whether it is
    // listed.
    for (int c : columns) checkColumn(c);
    std::vector<ConstantSP> keptCols;
    std::vector<std::string> keptNames;
    for (size_t i = 0; i < cols_.size(); ++i) {
        if (std::find(columns.begin(), columns.end(), static_cast<int>(i)) != columns.end()) continue;
        keptCols.push_back(cols_[i]);
        keptNames.push_back(names_[i]);
    }
    cols_.swap(keptCols);
    names_.swap(keptNames);
    // Positions shift once a column is gone: dropping 1 from a, b, c moves c from 2 to 1. The map
    // is therefore rebuilt from the remaining names.
    nameIndex_.clear();
    for (size_t i = 0; i < names_.size(); ++i) nameIndex_.emplace(names_[i], static_cast<int>(i));
    return true;
}

// Removes the rows but keeps the column objects and names, so holders of a column see it emptied
// too.
bool BasicTable::clear() {
    LockGuard<Mutex> guard(getLock());
    for (const ConstantSP& col : cols_) static_cast<Vector&>(*col).clear();
    return true;
}

namespace {

// Sort keys of one column, in the column's own order of values; nulls are the least values.
std::vector<INDEX> sortedOrder(const Vector& column, bool ascending) {
    // The result lists source rows in their sorted order: values 30, 10, 20 sorted ascending give
    // 1, 2, 0.
    INDEX n = column.size();
    std::vector<INDEX> order(n);
    std::iota(order.begin(), order.end(), 0);
    // Descending order swaps the comparison instead of reversing the result, so equal keys keep
    // their original order both ways: 5, 7, 5 descending gives 1, 0, 2.
    auto sortBy = [&](const auto& keys) {
        if (ascending)
            std::stable_sort(order.begin(), order.end(), [&](INDEX a, INDEX b) { return keys[a] < keys[b]; });
        else
            std::stable_sort(order.begin(), order.end(), [&](INDEX a, INDEX b) { return keys[b] < keys[a]; });
    };
    switch (column.getCategory()) {
        case LOGICAL:
        case INTEGRAL:
        case TEMPORAL: {
            std::vector<long long> keys(n);
            for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
                int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
                // The column may fill the given buffer or return a pointer to its own data. Only
                // in the second case must the block be copied, so that keys ends up complete.
                const long long* p = column.getLongConst(s, len, keys.data() + s);
                if (p != keys.data() + s) std::copy(p, p + len, keys.data() + s);
            }
            sortBy(keys);
            break;
        }
        case FLOATING:
        case DENARY: {
            std::vector<double> keys(n);
            for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
                int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
                const double* p = column.getDoubleConst(s, len, keys.data() + s);
                if (p != keys.data() + s) std::copy(p, p + len, keys.data() + s);
            }
            sortBy(keys);
            break;
        }
        case LITERAL: {
            std::vector<std::string> keys(n);
            for (INDEX i = 0; i < n; ++i) keys[i] = column.getString(i);
            sortBy(keys);
            break;
        }
        default:
            throw RuntimeException("A table can't be sorted by a column of type " +
                                   Util::getDataTypeString(column.getType()) + ".");
    }
    return order;
}

}  // namespace

void BasicTable::sortByColumn(int column, bool ascending) {
    LockGuard<Mutex> guard(getLock());
    const Vector& key = static_cast<const Vector&>(*getColumn(column));
    // The order is finished before any column is touched, because the key column is itself among
    // those rewritten below.
    std::vector<INDEX> order = sortedOrder(key, ascending);
    // Reorder each column in place, so holders of the column objects see the sorted rows.
    for (const ConstantSP& col : cols_) {
        VectorSP vec(static_cast<Vector*>(col.get()));
        // The sorted rows are gathered before the clear, which would otherwise remove the values
        // still to be read.
        VectorSP sorted = gatherRows(vec, order.data(), static_cast<INDEX>(order.size()));
        vec->clear();
        if (!vec->append(sorted)) throw RuntimeException("Failed to reorder the rows of the table.");
    }
}

void BasicTable::sortBy(Heap*, const ObjectPtr<Object>& sortExpr, const ConstantSP& sortOrder) {
    const Constant* key = dynamic_cast<const Constant*>(sortExpr.get());
    if (!key || !key->isScalar()) throw RuntimeException("Sort a table by a column name or position.");
    // Text is looked up as a column name and anything else is read as a position, whose range is
    // tested later by getColumn.
    int column = key->getCategory() == LITERAL ? getColumnIndex(key->getString()) : key->getInt();
    if (key->getCategory() == LITERAL && column < 0) throw RuntimeException("Unrecognized column name " + key->getString());
    // A missing or void order means ascending, and a value of 0 means descending.
    bool ascending = !sortOrder || sortOrder->getType() == DT_VOID || sortOrder->getBool() != 0;
    sortByColumn(column, ascending);
}

}  // namespace hcx
