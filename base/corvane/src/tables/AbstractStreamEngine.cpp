/*
 * Supplies what stream engines have in common: their identity, the column names read from a schema
 * table, and default answers for operations a derived engine may not offer. update, remove and
 * warmup refuse by returning false with a text in errMsg, while the other unsupported calls throw.
 * An incoming message passes through appendMsg, which splits it into column values and hands them
 * to append.
 */
#include "hcx/StreamEngine.h"

namespace hcx {

// The column names are copied once here, so getColumnIndex never goes back to the schema table.
// The null test has to come before columns() is called through the pointer.
AbstractStreamEngine::AbstractStreamEngine(const std::string& engineType, const std::string& name,
                                           const std::string& creator, const TableSP& schemaTable)
    : engineType_(engineType), name_(name), creator_(creator), qualifier_(name),
      colNames_(new std::vector<std::string>()), schema_(schemaTable) {
    if (!schema_) throw RuntimeException("A stream engine needs a schema table.");
    INDEX n = schema_->columns();
    for (INDEX i = 0; i < n; ++i) colNames_->push_back(schema_->getColumnName(i));
}

AbstractStreamEngine::~AbstractStreamEngine() = default;

ConstantSP AbstractStreamEngine::get(INDEX, INDEX) const { throw RuntimeException("get() not supported"); }

ConstantSP AbstractStreamEngine::getValue() const { return const_cast<AbstractStreamEngine*>(this); }

// Matches the exact spelling, case included, and returns the first position found. An unknown name
// gives -1 rather than an exception, so callers must test for it.
int AbstractStreamEngine::getColumnIndex(const std::string& name) const {
    for (size_t i = 0; i < colNames_->size(); ++i)
        if ((*colNames_)[i] == name) return static_cast<int>(i);
    return -1;
}

// A name set here is no longer provisional. qualifier_ keeps the name given to the constructor.
void AbstractStreamEngine::setName(const std::string& name) {
    name_ = name;
    setProvisionalName(false);
}

bool AbstractStreamEngine::update(std::vector<ConstantSP>&, const ConstantSP&, std::vector<std::string>&,
                                  std::string& errMsg) {
    errMsg = "StreamEngine doesn't support data update.";
    return false;
}

bool AbstractStreamEngine::remove(const ConstantSP&, std::string& errMsg) {
    errMsg = "StreamEngine doesn't support data deletion.";
    return false;
}

bool AbstractStreamEngine::warmup(std::vector<ConstantSP>&, std::string& errMsg) {
    errMsg = "warmupStreamEngine currently only supports the reactive state engine and time series engine. RefId:S03018";
    return false;
}

void AbstractStreamEngine::serialize(SmartPointer<Buffer>&) {
    throw RuntimeException("AbstractStreamEngine::serialize not implemented yet.");
}

// A DT_ANY vector of three elements becomes three values, while a table or a typed vector goes on
// as one value. The number argument is ignored and the row count is dropped; a refusal by append
// becomes an exception carrying its text.
void AbstractStreamEngine::appendMsg(const ConstantSP& msg, long long) {
    if (!msg) throw RuntimeException("The message to append to " + name_ + " is empty.");
    std::vector<ConstantSP> values;
    if (msg->isVector() && msg->getType() == DT_ANY) {
        // A tuple: one element per column.
        INDEX n = msg->size();
        for (INDEX i = 0; i < n; ++i) values.push_back(msg->get(i));
    } else {
        values.push_back(msg);
    }
    INDEX rows = 0;
    std::string errMsg;
    if (!append(values, rows, errMsg)) throw RuntimeException(errMsg);
}

ConstantSP AbstractStreamEngine::getKeyColumn() const { throw RuntimeException("getKeyColumn not supported"); }

ConstantSP AbstractStreamEngine::get(const ConstantSP&, const std::vector<std::string>&) const {
    throw RuntimeException("get not supported");
}

TableSP AbstractStreamEngine::getSnapshotTable(SmartPointer<LockGuard<Mutex>>&, std::string&) {
    throw RuntimeException("getSnapshotTable not supported");
}

}  // namespace hcx
