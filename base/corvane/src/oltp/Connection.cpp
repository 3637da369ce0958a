// DB handles and connections: table creation and removal, listing, scripts, transactions.
#include <cctype>
#include <climits>
#include <unordered_set>

#include "StoreFiles.h"
#include "TransactionLog.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Logger.h"
#include "hcx/Table.h"
#include "hcx/TextUtil.h"

namespace hcx {
namespace oltp {

// Both path checks come before Store::open, so a refused path never gets as far as opening a
// store.
DB::DB(const std::string& path, const DBOption& option) : path_(path), option_(option) {
    if (path.empty()) throw IllegalArgumentException("DB", "The database path can't be empty.");
    if (const std::string fault = pathFault(path); !fault.empty()) throw IllegalArgumentException("DB", fault);
    store_ = Store::open(path, option);
}

// Returns an empty string for an acceptable path and otherwise a full sentence, which the
// constructor uses as its error text.
std::string DB::pathFault(const std::string& path) {
    const std::string nul = Util::nulInText(path, "path");
    return nul.empty() ? nul : "The database path " + nul;
}

DB::~DB() = default;

std::string DB::checkpointFailure() const {
    StoreFiles* files = store_->files();
    // files() can be null; the answer is then an empty string.
    return files == nullptr ? std::string() : files->checkpointFailure();
}

// The transaction log is built with the session's id, so session_ must be declared ahead of
// transaction_ in the class: members are initialised in order of declaration. The body then ties
// the session to the store through an attachment, a lock and an observer, which the destructor
// takes off again.
Connection::Connection(DB& db)
    : db_(db), session_(HalcyraLib::createSession()), transaction_(new TransactionLog(db.getStore(), db.isReadOnly(), session_->getSessionId(), db.getPath())) {
    session_->setSelf(session_.get());
    session_->setAttachment(SessionLink::KEY, ObjectPtr<Object>(new SessionLink(db.getStore(), db.getPath(), db.isReadOnly())));
    session_->setExecutionLock(db.getStore()->executionLock());
    // The log that beginTransaction, commit and rollback drive is also the session's observer, so
    // scripts and these methods work on the same transaction.
    session_->setExecutionObserver(transaction_);
}

Connection::~Connection() {
    // A transaction left open ends as a rollback: its staged tables and rows are not kept.
    if (transaction_->active()) {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program; a failed rollback is logged instead.
        try {
            transaction_->rollback();
        } catch (const std::exception& e) {
            log_inst.print<severity_type::error>("An open transaction could not be rolled back at the connection's end: ",
                                                 e.what());
        }
    }
    // The session may outlive the connection (its holders share it); it no longer reaches the tables.
    session_->setAttachment(SessionLink::KEY, ObjectPtr<Object>());
    // The links are cut only after the rollback, which therefore still runs with the session fully
    // attached.
    session_->setExecutionLock(Session::ExecutionLockSP());
    session_->setExecutionObserver(Session::ExecutionObserverSP());
}

namespace {

// Table names are written into scripts (objByName(`name)), so they keep to the script's names.
bool isScriptName(const std::string& name) {
    // The cast is needed because the ctype functions are undefined for negative values, which a
    // plain char can hold. "t_1" passes, while "1t" and "a-b" do not.
    if (name.empty() || std::isdigit(static_cast<unsigned char>(name[0]))) return false;
    for (char c : name) {
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '_') return false;
    }
    return true;
}

void requireWritable(const DB& db) {
    if (db.isReadOnly()) throw RuntimeException("The database [" + db.getPath() + "] is opened read-only.");
}

// The comparison is exact, including case. role only words the error, so one helper serves primary
// and secondary keys.
int positionOf(const std::string& column, const std::vector<ColumnDesc>& columns, const char* role) {
    for (std::size_t i = 0; i < columns.size(); ++i) {
        if (columns[i].name == column) return static_cast<int>(i);
    }
    throw RuntimeException(std::string("The ") + role + " column [" + Util::nulShown(column) + "] is not a column of the table.");
}

// Turns column names into positions, keeping the order of the key and not that of the table: with
// columns a, b, c the key {c, a} gives {2, 0}. An empty key, an unknown column or a repeated one
// throws.
std::vector<int> keyPositions(const std::vector<std::string>& key, const std::vector<ColumnDesc>& columns,
                              const char* role) {
    if (key.empty()) throw RuntimeException(std::string("The ") + role + " needs at least one column.");
    std::vector<int> positions;
    std::unordered_set<int> seen;
    for (const std::string& column : key) {
        int position = positionOf(column, columns, role);
        if (!seen.insert(position).second) {
            throw RuntimeException(std::string("The ") + role + " names the column [" + Util::nulShown(column) + "] twice.");
        }
        positions.push_back(position);
    }
    return positions;
}

// A type code as the table factory takes it: decimals carry their scale packed in.
int packedType(const ColumnDesc& column) {
    // INT_MIN marks a column without a scale, whose type code goes through unchanged. It must be
    // tested first, as the range check below would refuse it.
    if (column.scale == INT_MIN) return column.type;
    if (column.scale < 0 || column.scale > 38) {
        throw RuntimeException("The scale " + std::to_string(column.scale) + " of column [" + Util::nulShown(column.name) +
                               "] is out of range.");
    }
    // The top bit flags a packed scale, the scale starts at bit 16 and the type sits below it:
    // scale 4 with type code 37 gives 0x80040025. The work is done in unsigned, since the top bit
    // does not fit a positive int.
    return static_cast<int>(0x80000000u | (static_cast<unsigned>(column.scale) << 16) | static_cast<unsigned>(column.type));
}

}  // namespace

// All checks on names, columns and keys run before the store is touched, so a refused definition
// leaves no trace there. The table is then built empty, added to the store as staged, and reported
// to the transaction log.
void Connection::createTable(const std::string& name, const std::vector<ColumnDesc>& columns,
                             const std::vector<std::string>& primaryKey,
                             const std::vector<std::pair<bool, std::vector<std::string>>>& secondaryKeys) {
    requireWritable(db_);
    if (name.empty()) throw RuntimeException("The table name can't be empty.");
    if (!isScriptName(name)) {
        throw RuntimeException("The table name [" + Util::nulShown(name) +
                               "] is invalid: use letters, digits and underscores, starting with a letter or an underscore.");
    }
    if (columns.empty()) throw RuntimeException("The table [" + Util::nulShown(name) + "] needs at least one column.");
    std::vector<std::string> names;
    std::vector<int> types;
    std::unordered_set<std::string> seen;
    for (const ColumnDesc& column : columns) {
        if (column.name.empty()) throw RuntimeException("A column name can't be empty.");
        // Names are compared exactly, so "price" and "Price" count as two columns.
        if (!seen.insert(column.name).second) {
            throw RuntimeException("The column name [" + Util::nulShown(column.name) + "] appears twice.");
        }
        if (column.type == DT_VOID) throw RuntimeException("The column [" + Util::nulShown(column.name) + "] needs a type.");
        names.push_back(column.name);
        types.push_back(packedType(column));
    }
    // The positions index columns, and names, types and cols are filled in that same order, so
    // they hold for the finished table too.
    std::vector<int> key = keyPositions(primaryKey, columns, "primary key");
    std::vector<std::pair<bool, std::vector<int>>> secondary;
    for (const auto& index : secondaryKeys) secondary.emplace_back(index.first, keyPositions(index.second, columns, "secondary key"));

    // A table of zero rows is made just to obtain empty columns of the right types, which the
    // keyed table is then built from.
    TableSP layout(Util::createTable(names, types, 0, 0));
    std::vector<ConstantSP> cols;
    for (INDEX c = 0; c < layout->columns(); ++c) cols.push_back(layout->getColumn(c));
    KeyedTableSP table(new KeyedTable(cols, names, std::move(key), std::move(secondary)));
    table->setName(name);
    table->setStore(db_.getStore().get());
    // Staged: seen by this connection alone until the commit (outside a transaction, until its
    // record is written).
    db_.getStore()->add(name, table, session_->getSessionId(), true);
    // Told only after the add has succeeded, so an add that throws leaves no record of a table
    // that was never staged. The entry refers to the same table object as the store.
    transaction_->tableCreated(Store::Entry{name, table});
}

// The lookup carries the session id, so it answers for this connection's view of the store.
void Connection::dropTable(const std::string& name) {
    requireWritable(db_);
    const StoreSP& store = db_.getStore();
    KeyedTableSP table = store->find(name, session_->getSessionId());
    if (table.isNull()) throw RuntimeException("The table [" + Util::nulShown(name) + "] does not exist.");
    // conflictOf gives null when nothing stands in the way, or else a phrase that completes the
    // message below. The test comes before the removal, so a refused drop leaves the table in
    // place.
    if (const char* conflict = store->conflictOf(session_->getSessionId(), *table, nullptr)) {
        throw RuntimeException("Write conflict on table " + name + ": another open transaction " + conflict +
                               "; the table is not dropped.");
    }
    // Staged: the other connections see the table until the commit (outside a transaction, until
    // its record is written).
    transaction_->tableDropped(store->remove(name, session_->getSessionId(), true));
}

std::vector<std::string> Connection::listAllTable() const { return db_.getStore()->names(session_->getSessionId()); }

// Runs in this connection's own session, and so with the lock and observer the constructor
// installed.
ConstantSP Connection::execute(const std::string& script) { return HalcyraLib::execute(session_, script); }

void Connection::beginTransaction() { transaction_->begin(); }

bool Connection::isInActiveTransactionContext() const { return transaction_->active(); }

// Like begin and rollback, this only forwards to the log, whose exceptions reach the caller; the
// destructor alone catches them.
void Connection::commit() { transaction_->commit(); }

void Connection::rollback() { transaction_->rollback(); }

}  // namespace oltp
}  // namespace hcx
