#include "session/OltpConnection.h"

#include <climits>
#include <initializer_list>
#include <optional>
#include <string>
#include <utility>

#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/TypeModelSupport.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Types.h"
#include "errors/BindExceptions.h"
#include "runtime/WithoutGil.h"
#include "wrappers/CorvaneConstant.h"
#include "wrappers/Enumerations.h"
#include "wrappers/WrapperSupport.h"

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

const char* const KEYWORDS_MESSAGE = "(the keywords are types, primary and secondary)";

// "<repr> (<type>)", for a refusal that shows what was given.
std::string described(py::handle value) {
    return std::string(py::repr(value)) + " (" + Py_TYPE(value.ptr())->tp_name + ")";
}

// Refuses (RuntimeError) a value given for `what`, naming the type expected and what was given.
[[noreturn]] void refuseValue(py::handle value, const std::string& what, const std::string& expected) {
    throw py::cast_error(what + " must be " + expected + "; got " + described(value) + ".");
}

// The value read as T; one that does not convert is refused (RuntimeError) naming what it is for
// and the type expected, where the binding library's own text names neither.
template <class T>
T readAs(py::handle value, const std::string& what, const char* expected) {
    try {
        return value.cast<T>();
    } catch (const py::cast_error&) {
        refuseValue(value, what, expected);
    }
}

// A truth value of either kind: Python's bool or NumPy's.
bool isTruthValue(py::handle value) {
    return PyBool_Check(value.ptr()) || converter::isInstance(value, converter::pyObjs().numpy.attr("bool_"));
}

// An int of Python's or NumPy's, a duration (NumPy counts one among its integers) and a truth value
// apart.
bool isWholeNumberType(py::handle value) {
    const py::object& numpy = converter::pyObjs().numpy;
    return (PyLong_Check(value.ptr()) && !PyBool_Check(value.ptr())) ||
           (converter::isInstance(value, numpy.attr("integer")) &&
            !converter::isInstance(value, numpy.attr("timedelta64")));
}

// An object Python itself takes as an integer (operator.index): any other number type that says it
// is whole. NumPy's own kinds are judged above, and an array is no single number.
bool isIndexType(py::handle value) {
    const py::object& numpy = converter::pyObjs().numpy;
    return PyIndex_Check(value.ptr()) && !PyBool_Check(value.ptr()) &&
           !converter::isInstance(value, numpy.attr("generic")) && !converter::isInstance(value, numpy.attr("ndarray"));
}

// A number of the real line that may hold a fraction: a float of Python's or NumPy's, a Decimal, a
// Fraction. A complex, a duration, an array are none, whatever their __int__ or __bool__ would say.
bool isFractionalNumberType(py::handle value) {
    return PyFloat_Check(value.ptr()) || converter::isInstance(value, converter::pyObjs().numpy.attr("floating")) ||
           converter::isInstance(value, converter::pyObjs().decimal_Decimal) ||
           converter::isInstance(value, py::module_::import("fractions").attr("Fraction"));
}

// The whole number a real number holds; none for a NaN, an infinity or one with a fraction, which
// no count or truth value is read from (it would be cut).
std::optional<py::int_> wholeNumber(py::handle value) {
    if (isWholeNumberType(value)) return py::int_(py::reinterpret_borrow<py::object>(value));
    // A float or decimal kind that also has __index__ is judged by its value: its __index__ cuts.
    if (isIndexType(value) && !isFractionalNumberType(value)) {
        PyObject* whole = PyNumber_Index(value.ptr());
        if (whole == nullptr) {
            PyErr_Clear();  // an __index__ that fails gives no number: refused as such
            return std::nullopt;
        }
        return py::reinterpret_steal<py::int_>(whole);
    }
    if (!isFractionalNumberType(value)) return std::nullopt;
    py::int_ whole;
    try {
        whole = py::int_(py::reinterpret_borrow<py::object>(value));
    } catch (const py::error_already_set&) {
        return std::nullopt;
    }
    if (!value.equal(whole)) return std::nullopt;
    return whole;
}

// A connect option given as a bool: None reads as false, and a number is taken when it is 0 or 1;
// another number (a NaN, 2) is more likely a lost or wrong value than a wish, and is refused, as is
// what is no number (a duration, a complex, an array).
bool readFlag(py::handle given, const std::string& what) {
    const py::object value = plainValue(given);
    if (value.is_none()) return false;
    if (isTruthValue(value)) return value.cast<bool>();
    const std::optional<py::int_> whole = wholeNumber(value);
    if (whole && (whole->equal(py::int_(0)) || whole->equal(py::int_(1)))) return whole->equal(py::int_(1));
    refuseValue(given, what, "a bool");
}

// A connect option given as a count from 0 to `largest` (`unit` names what it counts): a whole
// number of any number type. A truth value is no count, and a fraction would be cut. Every whole
// number past a bound gets the one range text, however many bits it takes; a count with no bound
// below 64 bits (largest ULLONG_MAX) reads a larger one as the largest, which never comes.
unsigned long long readCount(py::handle given, const std::string& what, unsigned long long largest, const char* unit) {
    const py::object value = plainValue(given);
    const std::optional<py::int_> whole = isTruthValue(value) ? std::nullopt : wholeNumber(value);
    if (!whole || *whole < py::int_(0)) refuseValue(given, what, "an int >= 0");
    if (*whole > py::int_(largest)) {
        if (largest == ULLONG_MAX) return largest;
        refuseValue(given, what, "an int from 0 to " + std::to_string(largest) + " (" + unit + ")");
    }
    return whole->cast<unsigned long long>();
}

// The largest checkpointThreshold: a log of more MiB would hold more bytes than 64 bits count.
constexpr unsigned long long LARGEST_THRESHOLD_MIB = ULLONG_MAX >> 20;

std::vector<hcx::ColumnDesc> readColumns(py::handle typesArg) {
    py::dict types;
    if (PyDict_Check(typesArg.ptr())) {
        types = py::reinterpret_borrow<py::dict>(typesArg);
    } else {
        try {
            types = py::dict(py::reinterpret_borrow<py::object>(typesArg));
        } catch (const py::error_already_set& e) {
            if (!e.matches(PyExc_TypeError) && !e.matches(PyExc_ValueError)) throw;
            throw py::type_error("create_table: types must be a dict of column name to type, or (name, type) pairs; got " +
                                 described(typesArg) + ".");
        }
    }
    std::vector<hcx::ColumnDesc> columns;
    for (const auto& item : types) {
        std::string name = readAs<std::string>(item.first, "create_table: a column name of types", "a str");
        // None would leave the type to be guessed, and a bool or a fraction read as a code is a
        // type nobody meant.
        PyObject* given = item.second.ptr();
        const bool typeObject = py::isinstance<pybind_halcyra::CorvaneDataType>(item.second);
        if (given == Py_None || PyBool_Check(given) || (!typeObject && PyNumber_Check(given) && !PyIndex_Check(given))) {
            throw py::type_error("create_table: the type of column " + name +
                                 " must be a type name, a DataType or an integer type code; got " + described(item.second) + ".");
        }
        converter::Type type = converter::Converter::toHelperType(item.second);
        // A code outside the engine's types (or an array of arrays) would only fail later, under
        // a type name made of the stray bits.
        const int code = static_cast<int>(type.first);
        if (code < 0 || code >= 2 * hcx::ARRAY_TYPE_BASE ||
            hcx::Util::getDataTypeString(code % hcx::ARRAY_TYPE_BASE).rfind("UNKNOWN", 0) == 0) {
            throw py::type_error("create_table: the type of column " + name + " must be a type name, a DataType or an "
                                 "integer type code; got " + described(item.second) + ", which is no type.");
        }
        columns.push_back(hcx::ColumnDesc{std::move(name), std::string(), static_cast<int>(type.first), type.second});
    }
    return columns;
}

std::vector<std::pair<bool, std::vector<std::string>>> readSecondary(py::handle secondary) {
    const Py_ssize_t count = PyObject_Length(secondary.ptr());
    if (count < 0) {
        PyErr_Clear();
        throw py::type_error("create_table: secondary must be a list of (flag, column or list of columns) pairs, [] for none; got " +
                             described(secondary) + ".");
    }
    if (!PyList_Check(secondary.ptr()) && !PyTuple_Check(secondary.ptr())) throw BindProgrammingException(SECONDARY_MESSAGE);
    std::vector<std::pair<bool, std::vector<std::string>>> keys;
    py::sequence items = py::reinterpret_borrow<py::sequence>(secondary);
    for (Py_ssize_t i = 0; i < count; ++i) {
        py::object element = items[static_cast<size_t>(i)];
        bool pairShaped = (PyList_Check(element.ptr()) || PyTuple_Check(element.ptr())) && py::len(element) == 2;
        if (!pairShaped) throw BindProgrammingException(SECONDARY_MESSAGE);
        py::sequence pair = py::reinterpret_borrow<py::sequence>(element);
        std::vector<std::string> columns = toStringVector(pair[1], SECONDARY_MESSAGE, "create_table: a column of secondary");
        bool flag = readAs<bool>(pair[0], "create_table: the flag of a secondary key", "a bool");
        keys.emplace_back(flag, std::move(columns));
    }
    return keys;
}

}  // namespace

std::vector<std::string> toStringVector(py::handle object, const char* message, const std::string& item) {
    if (PyUnicode_Check(object.ptr())) return {object.cast<std::string>()};
    if (!PyList_Check(object.ptr())) throw BindProgrammingException(message);
    std::vector<std::string> names;
    for (py::handle name : py::reinterpret_borrow<py::list>(object)) names.push_back(readAs<std::string>(name, item, "a str"));
    return names;
}

OLTPConnection::OLTPConnection(std::shared_ptr<hcx::oltp::DB> db, std::shared_ptr<hcx::oltp::Connection> connection)
    : BaseConnection(connection->getCurrentSession()), connection_(std::move(connection)), db_(std::move(db)) {
    if (!session_.isNull()) session_->setSelf(session_.get());
}

OLTPConnection::~OLTPConnection() {
    // Closing rolls back a transaction left open, which waits for the database's running script:
    // that one may be calling into Python, so the wait releases the interpreter lock. Not once the
    // interpreter exits: no thread takes the lock back then (this one would wait for ever), and no
    // script reaches Python any more.
    if (connection_ && connection_->isInActiveTransactionContext() && PyGILState_Check() && Py_IsInitialized() &&
        !pythonClosed()) {
        withoutGil([&] { connection_.reset(); });
    }
    connection_.reset();
    db_.reset();
}

std::shared_ptr<OLTPConnection> OLTPConnection::connect(const std::string& path, const py::dict& options) {
    // Refused before the options are read and before anything is made on the disk.
    if (const std::string fault = hcx::oltp::DB::pathFault(path); !fault.empty()) throw BindDataException(fault);
    requireKeys(options,
                {"readOnly", "enableWAL", "syncOnTxnCommit", "enableCheckpoint", "checkpointThreshold", "checkpointInterval"},
                "connect options");
    auto flag = [&](const char* key) { return readFlag(options[key], std::string("The connect option ") + key); };
    auto count = [&](const char* key, unsigned long long largest, const char* unit) {
        return readCount(options[key], std::string("The connect option ") + key, largest, unit);
    };
    hcx::oltp::DBOption option;
    option.readOnly = flag("readOnly");
    option.enableWAL = flag("enableWAL");
    option.syncOnTxnCommit = flag("syncOnTxnCommit");
    option.enableCheckpoint = flag("enableCheckpoint");
    option.checkpointThreshold = count("checkpointThreshold", LARGEST_THRESHOLD_MIB, "MiB");
    option.checkpointInterval = count("checkpointInterval", ULLONG_MAX, "seconds");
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
    // The table object reads as this connection sees the table: its own open transaction included.
    return CorvaneConstant::wrapFor(table, connection.getCurrentSession()->getSessionId());
}

void OLTPConnection::begin_transaction() { engine().beginTransaction(); }

bool OLTPConnection::check_transaction() { return engine().isInActiveTransactionContext(); }

void OLTPConnection::commit() {
    hcx::oltp::Connection& connection = engine();
    // A commit refused for a write conflict rolls back, waiting as a rollback does.
    withoutGil([&] { connection.commit(); });
}

void OLTPConnection::rollback() {
    hcx::oltp::Connection& connection = engine();
    // The rollback waits for the database's running script, which may be calling into Python.
    withoutGil([&] { connection.rollback(); });
}

py::object OLTPConnection::create_table(const std::string& name, const py::kwargs& keywords) {
    requireKeys(keywords, {"types", "primary", "secondary"}, "create_table keywords");
    for (const auto& item : keywords) {
        std::string keyword = py::str(item.first);
        if (keyword != "types" && keyword != "primary" && keyword != "secondary") {
            throw py::type_error("create_table: unknown keyword '" + keyword + "' " + KEYWORDS_MESSAGE + ".");
        }
    }
    std::vector<hcx::ColumnDesc> columns = readColumns(keywords["types"]);
    std::vector<std::string> primary = toStringVector(keywords["primary"], PRIMARY_MESSAGE, "create_table: a column of primary");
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
    if (!exists_table(name)) throw BindOperationalException("Table '" + hcx::Util::nulShown(name) + "' does not exist.");
    return lookUp(name);
}

py::object OLTPConnection::checkpoint_failure() {
    engine();  // refused once closed
    const std::string failure = db_->checkpointFailure();
    return failure.empty() ? py::object(py::none()) : py::object(py::str(failure));
}

}  // namespace pybind_halcyra
