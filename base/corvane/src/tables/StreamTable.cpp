/*
 * Keeps a table that several threads can append to and read, and tells registered listeners when
 * it grows. The methods below take the table's lock and then call the BasicTable version, so the
 * columns, the listener list and the persistence record are read and changed under one lock. The
 * script function at the end builds such a table either from an existing table's rows or from a
 * capacity and size pair with column names and types.
 */
#include "hcx/StreamTable.h"

#include <algorithm>

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Mutex.h"
#include "hcx/TableSnapshot.h"
#include "hcx/Vector.h"
#include "hcx/Void.h"
#include "hcx/script/Evaluator.h"

namespace hcx {

StreamTable::StreamTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& colNames)
    : BasicTable(cols, colNames) {
    enableLock();
}

// Listeners are called with the lock still held, so they hear of appends in the order these
// happened, and a slow listener holds up readers and writers alike. They receive the table's total
// row count, not the number added. A refused append, or one that adds no rows, notifies nobody.
bool StreamTable::append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) {
    LockGuard<Mutex> guard(getLock());
    if (!BasicTable::append(values, insertedRows, errMsg)) return false;
    if (insertedRows > 0) {
        const INDEX rows = BasicTable::size();
        for (const auto& listener : listeners_) listener->onAppend(rows);
    }
    return true;
}

// A range past the end is cut short rather than refused. With 10 rows, start 8 and count 5 give
// rows 8 and 9, and start 12 gives an empty table. A negative start becomes 0 without shortening
// count, and a negative count gives no rows.
TableSP StreamTable::readRows(INDEX start, INDEX count) const {
    LockGuard<Mutex> guard(getLock());
    const INDEX rows = BasicTable::size();
    const INDEX from = std::max<INDEX>(0, std::min(start, rows));
    const INDEX length = std::max<INDEX>(0, std::min<long long>(count, static_cast<long long>(rows) - from));
    std::vector<ConstantSP> columns;
    columns.reserve(static_cast<size_t>(BasicTable::columns()));
    for (INDEX i = 0; i < BasicTable::columns(); ++i) {
        ConstantSP column = BasicTable::getColumn(i);
        columns.push_back(static_cast<const Vector&>(*column).getSubVector(from, length));
    }
    return new BasicTable(columns, getColumnNames());
}

INDEX StreamTable::lockedSize() const {
    LockGuard<Mutex> guard(getLock());
    return BasicTable::size();
}

// Registration and the returned size share one hold of the lock, so no append falls between them:
// rows below that size were there before, and later appends reach the listener. A listener added
// twice is called twice per append.
INDEX StreamTable::addListener(const std::shared_ptr<StreamTableListener>& listener) {
    LockGuard<Mutex> guard(getLock());
    listeners_.push_back(listener);
    return BasicTable::size();
}

long long StreamTable::getAllocatedMemory() const {
    LockGuard<Mutex> guard(getLock());
    return BasicTable::getAllocatedMemory();
}

ConstantSP StreamTable::getValue(INDEX capacity) const {
    LockGuard<Mutex> guard(getLock());
    return BasicTable::getValue(capacity);
}

std::string StreamTable::getString() const {
    LockGuard<Mutex> guard(getLock());
    return BasicTable::getString();
}

ConstantSP StreamTable::get(INDEX index) const {
    LockGuard<Mutex> guard(getLock());
    return BasicTable::get(index);
}

// Matches by address and removes the first registration only; an unknown listener changes nothing.
// Locals are destroyed in reverse order, so declaring `removed` ahead of the guard lets a
// listener's last reference go after the lock is released.
void StreamTable::removeListener(const StreamTableListener* listener) {
    std::shared_ptr<StreamTableListener> removed;  // dropped after the lock
    LockGuard<Mutex> guard(getLock());
    for (auto it = listeners_.begin(); it != listeners_.end(); ++it) {
        if (it->get() == listener) {
            removed = *it;
            listeners_.erase(it);
            break;
        }
    }
}

StreamTablePersistence StreamTable::persistence() const {
    LockGuard<Mutex> guard(getLock());
    return persistence_;
}

namespace {

[[noreturn]] void refuse(const std::string& message) {
    throw IllegalArgumentException("streamTable", "streamTable: " + message);
}

// The capacity only reserves room; a huge one must not reserve memory the rows never use.
constexpr long long kMostReservedRows = 1 << 20;

// A scalar answers for whatever index is asked, which lets one name and one type describe a single
// column.
long long readInteger(const ConstantSP& value, INDEX i) {
    if (value->isScalar()) return value->getLong();
    long long buffer = 0;
    return *value->getLongConst(i, 1, &buffer);
}

ConstantSP fromTable(const Table& table) {
    std::vector<ConstantSP> columns;
    std::vector<std::string> names;
    for (INDEX i = 0; i < table.columns(); ++i) {
        ConstantSP column = table.getColumn(i);
        columns.push_back(static_cast<const Vector&>(*column).getValue(table.size()));
        names.push_back(table.getColumnName(static_cast<int>(i)));
    }
    return new StreamTable(columns, names);
}

ConstantSP fromSchema(const ConstantSP& sizes, const ConstantSP& names, const ConstantSP& types) {
    if (!sizes->isPair() || sizes->getCategory() != INTEGRAL)
        refuse("the first argument must be an integer pair of capacity and initial size.");
    // A scalar name and type describe a table of one column.
    if (!(names->isVector() || names->isScalar()) || names->getCategory() != LITERAL)
        refuse("the column names must be a STRING vector.");
    if (!(types->isVector() || types->isScalar()) || types->getCategory() != INTEGRAL)
        refuse("the column types must be an INT vector.");
    if (names->size() != types->size())
        refuse("there are " + std::to_string(names->size()) + " column names but " + std::to_string(types->size()) +
               " column types.");
    if (names->size() == 0) refuse("a stream table needs at least one column.");
    const long long capacity = readInteger(sizes, 0);
    const long long size = readInteger(sizes, 1);
    // Checked before the arithmetic below, which relies on both numbers being non-negative.
    if (capacity < 0 || size < 0 || capacity == NULL_LONG || size == NULL_LONG)
        refuse("the capacity and the initial size must not be negative or null.");
    script::checkVectorLength(size);
    if (size > INT32_MAX) refuse("the initial size is too large.");
    // Capacity 5,000,000 with size 100 reserves 1,048,676 rows; capacity 10 with size 100 reserves
    // 100.
    const INDEX reserved = static_cast<INDEX>(std::max(size, std::min(capacity, size + kMostReservedRows)));

    std::vector<std::string> colNames;
    std::vector<int> colTypes;
    for (INDEX i = 0; i < names->size(); ++i) {
        colNames.push_back(names->isScalar() ? names->getString() : names->getString(i));
        const long long code = readInteger(types, i);
        // A type code with its top bit set may come as a negative INT or as a large positive LONG.
        // Both forms are accepted, and the cast through unsigned makes them equal: 4294967295 and
        // -1 both give -1.
        if (code == NULL_LONG || code < INT32_MIN || code > UINT32_MAX) refuse("invalid column type for " + colNames.back() + ".");
        colTypes.push_back(static_cast<int>(static_cast<unsigned int>(code)));
    }
    TableSP shape(Util::createTable(colNames, colTypes, static_cast<INDEX>(size), reserved));
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < shape->columns(); ++i) {
        ConstantSP column = shape->getColumn(i);
        // The initial rows exist already at this point; filling them makes each one null.
        if (size > 0) static_cast<Vector&>(*column).fill(0, static_cast<INDEX>(size), Expression::null_);
        columns.push_back(column);
    }
    return new StreamTable(columns, colNames);
}

}  // namespace

ConstantSP OperatorImp::streamTable(Heap*, std::vector<ConstantSP>& args) {
    if (args.size() == 1 && !args[0].isNull() && args[0]->isTable()) {
        // A table other threads change gives the rows it has now.
        const ConstantSP rows = rowsToRead(args[0]);
        return fromTable(static_cast<const Table&>(*rows));
    }
    if (args.size() == 3 && !args[0].isNull() && !args[1].isNull() && !args[2].isNull())
        return fromSchema(args[0], args[1], args[2]);
    // No return follows because refuse always throws. One argument that is not a table, a null
    // pointer among the three, or another argument count ends up here.
    refuse("give a table, or an integer pair of capacity and initial size, the column names and the column types.");
}

}  // namespace hcx
