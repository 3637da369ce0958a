#include "session/OltpConnection.h"

#include <initializer_list>
#include <string>
#include <utility>

#include "converter/Converter.h"
#include "errors/BindExceptions.h"
#include "runtime/WithoutGil.h"
#include "wrappers/CorvaneConstant.h"

namespace pybind_halcyra {

namespace {

const char* const PRIMARY_MESSAGE = "Param primary must be a str or a list of str";
const char* const SECONDARY_MESSAGE = "secondary must be like [(True, 'a'), (False, ['b', 'c'])].";

// Names every missing key at once, so that a caller does not learn them one failure at a time.
void requireKeys(const py::dict& dict, std::initializer_list<const char*> keys, const char* what) {
    std::string missing;
    for (const char* key : keys) {
        if (dict.contains(py::str(key))) continue;
        missing += (missing.empty() ? "" : ", ") + std::string(key);
    }
    if (!missing.empty()) throw py::key_error(std::string(what) + " missing: " + missing);
}

std::vector<hcx::ColumnDesc> readColumns(py::handle typesArg) {
    py::dict types = PyDict_Check(typesArg.ptr()) ? py::reinterpret_borrow<py::dict>(typesArg)
                                                   : py::dict(py::reinterpret_borrow<py::object>(typesArg));
    std::vector<hcx::ColumnDesc> columns;
    for (const auto& item : types) {
        converter::Type type = converter::Converter::toHelperType(item.second);
        columns.push_back(hcx::ColumnDesc{item.first.cast<std::string>(), std::string(), static_cast<int>(type.first), type.second});
    }
    return columns;
}

std::vector<std::pair<bool, std::vector<std::string>>> readSecondary(py::handle secondary) {
    const size_t count = py::len(secondary);  // TypeError for a value without a length
    if (!PyList_Check(secondary.ptr()) && !PyTuple_Check(secondary.ptr())) throw BindProgrammingException(SECONDARY_MESSAGE);
    std::vector<std::pair<bool, std::vector<std::string>>> keys;
    py::sequence items = py::reinterpret_borrow<py::sequence>(secondary);
    for (size_t i = 0; i < count; ++i) {
        py::object element = items[i];
        bool pairShaped = (PyList_Check(element.ptr()) || PyTuple_Check(element.ptr())) && py::len(element) == 2;
        if (!pairShaped) throw BindProgrammingException(SECONDARY_MESSAGE);
        py::sequence pair = py::reinterpret_borrow<py::sequence>(element);
        std::vector<std::string> columns = toStringVector(pair[1], SECONDARY_MESSAGE);
        bool flag = pair[0].cast<bool>();
        keys.emplace_back(flag, std::move(columns));
    }
    return keys;
}

}  // namespace

std::vector<std::string> toStringVector(py::handle object, const char* message) {
    if (PyUnicode_Check(object.ptr())) return {object.cast<std::string>()};
    if (!PyList_Check(object.ptr())) throw BindProgrammingException(message);
    std::vector<std::string> names;
    for (py::handle item : py::reinterpret_borrow<py::list>(object)) names.push_back(item.cast<std::string>());
    return names;
}

OLTPConnection::OLTPConnection(std::shared_ptr<hcx::oltp::DB> db, std::shared_ptr<hcx::oltp::Connection> connection)
    : BaseConnection(connection->getCurrentSession()), connection_(std::move(connection)), db_(std::move(db)) {
    if (!session_.isNull()) session_->setSelf(session_.get());
}

OLTPConnection::~OLTPConnection() {
    connection_.reset();
    db_.reset();
}

std::shared_ptr<OLTPConnection> OLTPConnection::connect(const std::string& path, const py::dict& options) {
    requireKeys(options,
                {"readOnly", "enableWAL", "syncOnTxnCommit", "enableCheckpoint", "checkpointThreshold", "checkpointInterval"},
                "connect options");
    hcx::oltp::DBOption option;
    option.readOnly = options["readOnly"].cast<bool>();
    option.enableWAL = options["enableWAL"].cast<bool>();
    option.syncOnTxnCommit = options["syncOnTxnCommit"].cast<bool>();
    option.enableCheckpoint = options["enableCheckpoint"].cast<bool>();
    option.checkpointThreshold = options["checkpointThreshold"].cast<unsigned long long>();
    option.checkpointInterval = options["checkpointInterval"].cast<unsigned long long>();
    auto db = std::make_shared<hcx::oltp::DB>(path, option);
    auto connection = std::make_shared<hcx::oltp::Connection>(*db);
    return std::make_shared<OLTPConnection>(std::move(db), std::move(connection));
}

hcx::oltp::Connection& OLTPConnection::engine() {
    if (!connection_) throw BindProgrammingException("The OLTP connection is closed.");
    return *connection_;
}

py::object OLTPConnection::lookUp(const std::string& name) {
    hcx::oltp::Connection& connection = engine();
    // The script waits for the database's other scripts, one of which may be calling into Python:
    // it must not wait holding the interpreter lock.
    hcx::ConstantSP table = withoutGil([&] { return connection.execute("objByName(`" + name + ")"); });
    py::object wrapped = CorvaneConstant::wrap(table);
    // The table object reads as this connection sees the table: its own open transaction included.
    if (py::isinstance<CorvaneTable>(wrapped)) wrapped.cast<CorvaneTable&>().readFor(connection.getCurrentSession()->getSessionId());
    return wrapped;
}

void OLTPConnection::begin_transaction() { engine().beginTransaction(); }

bool OLTPConnection::check_transaction() { return engine().isInActiveTransactionContext(); }

void OLTPConnection::commit() { engine().commit(); }

void OLTPConnection::rollback() {
    hcx::oltp::Connection& connection = engine();
    // The rollback waits for the database's running script, which may be calling into Python.
    withoutGil([&] { connection.rollback(); });
}

py::object OLTPConnection::create_table(const std::string& name, const py::kwargs& keywords) {
    requireKeys(keywords, {"types", "primary", "secondary"}, "create_table keywords");
    std::vector<hcx::ColumnDesc> columns = readColumns(keywords["types"]);
    std::vector<std::string> primary = toStringVector(keywords["primary"], PRIMARY_MESSAGE);
    auto secondary = readSecondary(keywords["secondary"]);
    engine().createTable(name, columns, primary, secondary);
    return lookUp(name);
}

void OLTPConnection::drop_table(const std::string& name) { engine().dropTable(name); }

py::list OLTPConnection::list_table() {
    py::list names;
    for (const std::string& name : engine().listAllTable()) names.append(py::str(name));
    return names;
}

bool OLTPConnection::exists_table(const std::string& name) {
    for (const std::string& table : engine().listAllTable()) {
        if (table == name) return true;
    }
    return false;
}

py::object OLTPConnection::get_table(const std::string& name) {
    if (!exists_table(name)) throw BindOperationalException("Table '" + name + "' does not exist.");
    return lookUp(name);
}

}  // namespace pybind_halcyra
