/*
 * Supplies the shared behaviour of tables: resolving column names with an optional table
 * qualifier, reading a column through a row filter, and listing the column names. The lookups
 * narrow step by step, from qualifier and name to name, then to index, and end in the getColumn
 * that takes only a name or an index. Most of the other operations are refused here, so a kind of
 * table that supports one has to supply its own version. Most refusals throw, but two of them
 * return false with a message.
 */
#include "hcx/Table.h"

#include "hcx/ElementIterator.h"
#include "hcx/RowGather.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {

namespace {
// Being noreturn lets the functions below that have a result type end in this call without a
// return statement.
[[noreturn]] void notSupported(const char* message) { throw RuntimeException(message); }
}  // namespace

Table::~Table() = default;

// Accepts a name only while the table is temporary or its present name is provisional; otherwise
// the name stays and the result is false. Clearing the provisional mark makes the accepted name
// final for a table that isn't temporary.
bool Table::tryName(const std::string& name) {
    if (!isTemporary() && !isProvisionalName()) return false;
    setName(name);
    setProvisionalName(false);
    return true;
}

ConstantSP Table::getColumnRef(INDEX) { notSupported("unsupport table getColumnRef."); }

ConstantSP Table::getIterator(const ConstantSP& self) const {
    // Without a handle from the caller, one is made from this; the const_cast is needed because
    // ConstantSP holds a non-const pointer.
    return new ElementIterator(self ? self : ConstantSP(const_cast<Table*>(this)));
}

ConstantSP Table::getColumn(const std::string& qualifier, const std::string& name) const {
    // An empty qualifier matches any table. On a table named t, t.price goes on as price, while
    // u.price throws even if a column price exists.
    if (!qualifier.empty() && qualifier != getName())
        throw RuntimeException("Unrecognized column name " + qualifier + "." + name);
    return getColumn(name);
}

ConstantSP Table::getColumn(const std::string& name, const ConstantSP& rowFilter) const {
    int index = getColumnIndex(name);
    // This relies on the lookup by name throwing: if it returned a column, that column would come
    // back with rowFilter ignored.
    if (index < 0) return getColumn(name);   // raises the unknown-column error
    return getColumn(index, rowFilter);
}

ConstantSP Table::getColumn(const std::string& qualifier, const std::string& name, const ConstantSP& rowFilter) const {
    if (!qualifier.empty() && qualifier != getName())
        throw RuntimeException("Unrecognized column name " + qualifier + "." + name);
    return getColumn(name, rowFilter);
}

// Fetches the whole column first and then picks rows from it, so a filter doesn't reduce the cost
// of getColumn(index).
ConstantSP Table::getColumn(INDEX index, const ConstantSP& rowFilter) const {
    ConstantSP column = getColumn(index);
    // No filter means every row, and the column is handed on as getColumn gave it.
    if (!rowFilter || rowFilter->getType() == DT_VOID) return column;
    return gatherRows(column, rowFilter, size());
}

// A foreign qualifier gives false here, where getColumn with the same arguments throws.
bool Table::contain(const std::string& qualifier, const std::string& name) const {
    return (qualifier.empty() || qualifier == getName()) && contain(name);
}

// Stops at the first column not found; an empty list gives true.
bool Table::containAll(const std::vector<ObjectPtr<ColumnRef>>& cols) const {
    for (const auto& col : cols)
        if (!contain(col)) return false;
    return true;
}

void Table::remove(Heap*, const SmartPointer<SQLContext>&, const ConstantSP&) { notSupported("Table::remove() not supported"); }
void Table::sortBy(Heap*, const ObjectPtr<Object>&, const ConstantSP&) { notSupported("Table::sortBy() not supported"); }
void Table::update(Heap*, const SmartPointer<SQLContext>&, const ConstantSP&, const ObjectPtr<Object>&, const ConstantSP&) {
    notSupported("Table::update() not supported");
}

// This update and the remove below report refusal through errMsg and a false result, while the
// overloads that take a Heap throw. Callers of these two must check the result, as no exception
// will stop them.
bool Table::update(std::vector<ConstantSP>&, const ConstantSP&, std::vector<std::string>&, std::string& errMsg) {
    errMsg = "Table::update() not supported";
    return false;
}

bool Table::remove(const ConstantSP&, std::string& errMsg) {
    errMsg = "Table::remove() not supported";
    return false;
}

// Both upserts throw and leave the error string and the row counts untouched, so a caller can't
// rely on the bool result to learn of the refusal.
bool Table::upsert(std::vector<ConstantSP>&, bool, INDEX&, std::string&) { notSupported("Table::upsert() not supported"); }
bool Table::upsert(std::vector<ConstantSP>&, bool, INDEX&, INDEX&, std::string&) {
    notSupported("Table::upsert() not supported");
}
void Table::setGlobalPartition(const SmartPointer<Domain>&, const std::string&) {
    notSupported("Table::setGlobalPartition() not supported");
}
TableSP Table::getSegment(Heap*, const SmartPointer<DomainPartition>&, PartitionGuard*) {
    notSupported("Table::getSegment() not supported");
}
TableSP Table::getSegment(Heap*, const SmartPointer<DomainPartition>&, std::vector<ObjectPtr<Object>>&,
                          const std::vector<std::string>&, PartitionGuard*, int, bool,
                          const std::unordered_map<int, void*>&) {
    notSupported("Table::getSegment() not supported");
}
TableSP Table::getEmptySegment() const { notSupported("Table::getEmptySegment() not supported"); }
// Questions such as this one and isSortedOnColumn throw instead of answering false, so an
// unsupported question isn't mistaken for a no.
bool Table::segmentExists(const SmartPointer<DomainPartition>&) const { notSupported("Table::segmentExists() not supported"); }
long long Table::getPartitionCount() const { notSupported("Table::getPartitionCount() not supported"); }
TableSP Table::retrieveMessage(long long, int, bool, const ObjectPtr<Object>&, long long&) {
    notSupported("Table::retrieveMessage() not supported");
}
ConstantSP Table::transferAsString(bool) { notSupported("Table::transferAsString() not supported"); }
int Table::getKeyColumnIndex(int) const { notSupported("Table::getKeyColumnIndex() not supported"); }
int Table::getKeyTimeColumnIndex() const { notSupported("Table::getKeyTimeColumnIndex() not supported"); }
void Table::update(Heap*, std::vector<ObjectPtr<Object>>&, const std::vector<ObjectPtr<ColumnDef>>&) {
    notSupported("Table::update() not supported");
}
void Table::remove(Heap*, std::vector<ObjectPtr<Object>>&) { notSupported("Table::remove() not supported"); }
ConstantSP Table::getFilter(Heap*, std::vector<ObjectPtr<Object>>&) { notSupported("Table::getFilter() not supported"); }
int Table::getBlockStartIdxsSize() const { notSupported("Table::getBlockStartIdxsSize() not supported"); }
ConstantSP Table::filterTopKVector(const ConstantSP&, const ObjectPtr<Vector>&, int, bool&) {
    notSupported("Table::filterTopKVector() not supported");
}
bool Table::isSortedOnColumn(const std::string&) const { notSupported("Table::isSortedOnColumn() not supported"); }
void Table::setCastIotAnyCol(bool) { notSupported("Table::setCastIotAnyCol() not supported"); }

// Creates the mutex on the first call and returns the same one afterwards. The table keeps
// ownership through lock_, so callers must not delete the pointer or use it after the table is
// gone.
Mutex* Table::enableLock() {
    if (!lock_) lock_.reset(new Mutex());
    return lock_.get();
}

ConstantSP AbstractTable::getColumnLabel() const {
    INDEX n = columns();
    // Starts at length 0 with room for n names, because the loop appends; a starting length of n
    // would leave n blank entries ahead of the names.
    VectorSP names = Util::createVector(DT_STRING, 0, n);
    for (INDEX i = 0; i < n; ++i) {
        const std::string& name = getColumnName(i);
        // appendString takes an array and a count, so the single name is passed as an array of
        // one.
        names->appendString(&name, 1);
    }
    return names;
}

}  // namespace hcx
