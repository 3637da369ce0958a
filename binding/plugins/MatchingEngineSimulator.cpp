// The simulator for Python: the class MatchingEngineSimulator over any simulator engine that
// reaches Python, and createMatchingEngineSimulator. Each method converts its arguments, calls the
// plugin's function of the same role on the current heap and wraps the result. The call runs
// without the interpreter lock and stops at Ctrl-C, since the engine may run script handlers.
#include <pybind11/pybind11.h>

#include <algorithm>
#include <array>
#include <string>
#include <unordered_map>
#include <unordered_set>

#include "converter/Converter.h"
#include "converter/KeyText.h"
#include "converter/Sequences.h"
#include "converter/TextsHoldingNul.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "mes/ConfigDomains.h"
#include "mes/SimulatorPlugin.h"
#include "module/Registration.h"
#include "plugins/ConfigKeyNames.h"
#include "plugins/ConfigWarnings.h"
#include "plugins/LoadedPlugins.h"
#include "plugins/PluginDocstrings.h"
#include "plugins/RowTimes.h"
#include "runtime/Interrupts.h"
#include "wrappers/CorvaneConstant.h"
#include "wrappers/WrapperSupport.h"
#include "hcx/TextUtil.h"

namespace py = pybind11;
namespace sim = hcx::MatchingEnginePlugin;

namespace pybind_halcyra {

namespace {

constexpr int EXTENSION_ENGINE = 5;

// EngineType 5 when the streaming bindings registered EngineType, else the plain number.
py::object extensionEngineType() {
    py::module_ module = py::module_::import("_corvanecpp");
    if (py::hasattr(module, "EngineType")) return module.attr("EngineType")(EXTENSION_ENGINE);
    return py::int_(EXTENSION_ENGINE);
}

using SimulatorFunction = hcx::ConstantSP (*)(hcx::Heap*, std::vector<hcx::ConstantSP>&);

hcx::ConstantSP call(SimulatorFunction function, std::vector<hcx::ConstantSP> args) {
    hcx::Heap* heap = currentHeap();
    return interruptibly([&] { return function(heap, args); });
}

class CorvaneMatchingEngineSimulatorEngine : public CorvaneStreamingEngine {
public:
    using CorvaneStreamingEngine::CorvaneStreamingEngine;

    int getEngineType() const override { return EXTENSION_ENGINE; }
    py::object getStat() const override { return py::dict(); }

    static py::object list() {
        hcx::ConstantSP engines = call(&sim::getEngineList, {});
        py::list result;
        hcx::ConstantSP names = engines->keys();
        for (hcx::INDEX i = 0; i < names->size(); ++i) {
            hcx::ConstantSP engine = engines->getMember(names->get(i));
            auto* streamEngine = dynamic_cast<hcx::AbstractStreamEngine*>(engine.get());
            py::str creator(streamEngine ? streamEngine->getEngineCreator() : std::string());
            result.append(py::make_tuple(py::str(names->getString(i)), extensionEngineType(), creator));
        }
        return result;
    }

    static py::object get(const py::object& name) {
        hcx::ConstantSP engines = call(&sim::getEngineList, {});
        return CorvaneConstant::wrap(engines->getMember(converter::Converter::toConstant(name)));
    }

    void reset(const py::object& cancelOrder);
    void drop() { call(&sim::dropMatchEngine, {getConstant()}); }

    py::object getOpenOrders(const py::object& symbol) {
        std::vector<hcx::ConstantSP> args{getConstant()};
        if (!symbol.is_none()) args.push_back(converter::Converter::toConstant(symbol));
        return CorvaneConstant::wrap(call(&sim::getOpenOrders, args));
    }
    py::object symbolList() { return CorvaneVector::wrap(call(&sim::getSymbolList, {getConstant()})); }

    void insertMarket(const py::object& msg) {
        call(&sim::insertMsg, {getConstant(), rowMessageOf(msg), new hcx::Int(1)});
    }
    py::object insertOrder(const py::object& msg) {
        // An order column the engine never reads is shown as a warning, as an unread key is.
        hcx::ConstantSP body = rowMessageOf(msg);
        return CorvaneVector::wrap(
            showingIgnoredConfigKeys([&] { return call(&sim::insertMsg, {getConstant(), body, new hcx::Int(2)}); }));
    }
    bool setLimitPrice(const py::object& data) {
        return call(&sim::setLimitPrice, {getConstant(), converter::Converter::toConstant(data)})->getBool() != 0;
    }
    bool setPrevClose(const py::object& prevClose) {
        // Judged before the conversion, which would end a symbol at a NUL and merge a bytes symbol
        // into its str twin: one close would be lost, or checked under another symbol.
        if (PyDict_Check(prevClose.ptr()))
            refuseKeysReadOtherwise(py::reinterpret_borrow<py::dict>(prevClose), "setPrevClose", "The symbol of a previous close",
                                    "symbol", "The previous close of ");
        hcx::ConstantSP dict = converter::Converter::toConstant_Dictionary(
            prevClose, converter::makeType(hcx::DT_STRING), converter::makeType(hcx::DT_DOUBLE), false);
        return call(&sim::setPrevClose, {getConstant(), dict})->getBool() != 0;
    }
    py::object getSnapshot(const py::object& symbol) {
        std::vector<hcx::ConstantSP> args{getConstant()};
        if (!symbol.is_none()) args.push_back(converter::Converter::toConstant(symbol));
        return CorvaneTable::wrap(call(&sim::getSnapshotTable, args));
    }
};

// The engine writes its results into its output tables: a Python value (a DataFrame, ...) would
// be converted to a copy that nobody sees, so only engine tables are taken there.
void checkOutputTable(size_t position, const py::handle& arg, const hcx::ConstantSP& converted) {
    static const char* const NAMES[] = {"orderDetailsOutput", "orderDetailsAndSnapshotOutput", "snapshotOutput"};
    constexpr size_t FIRST_OUTPUT = 7;
    if (position < FIRST_OUTPUT || position >= FIRST_OUTPUT + 3 || !converted || !converted->isTable()) return;
    if (py::isinstance<CorvaneTable>(arg)) return;
    throw hcx::RuntimeException(std::string(NAMES[position - FIRST_OUTPUT]) +
                                " must be an engine table that you keep, since the engine writes its results into "
                                "it; a " + std::string(py::str(arg.get_type().attr("__name__"))) +
                                " would be copied and the results lost. Make one with convert_table, "
                                "create_stream_table or an engine table(...).");
}

// The names of the arguments in their order, as help() and the guide show them; the last two
// are optional.
constexpr std::array<const char*, 10> ARGUMENT_NAMES{
    "name", "exchange", "config", "quoteSchema", "quoteColMap", "userOrderSchema", "userOrderColMap",
    "orderDetailsOutput", "compositeOutput", "snapshotOutput"};
constexpr size_t REQUIRED_ARGUMENTS = 8;

// The arguments by position, keywords put in their places. A call without keywords passes through
// unchanged, so that a short one gets the engine's own message naming what it needs; one longer
// than the list is refused, since the engine would not look at the extra arguments.
std::vector<py::object> argumentsInOrder(const py::args& args, const py::kwargs& kwargs) {
    const std::string function = "createMatchingEngineSimulator() ";
    if (args.size() > ARGUMENT_NAMES.size())
        throw py::type_error(function + "takes from " + std::to_string(REQUIRED_ARGUMENTS) + " to " +
                             std::to_string(ARGUMENT_NAMES.size()) + " positional arguments but " +
                             std::to_string(args.size()) + " were given");
    std::vector<py::object> ordered;
    for (const py::handle& arg : args) ordered.push_back(py::reinterpret_borrow<py::object>(arg));
    if (kwargs.empty()) return ordered;
    for (const auto& [key, value] : kwargs) {
        const std::string name = py::str(key);
        auto known = std::find(ARGUMENT_NAMES.begin(), ARGUMENT_NAMES.end(), name);
        if (known == ARGUMENT_NAMES.end())
            throw py::type_error(function + "got an unexpected keyword argument '" + name + "'");
        const size_t position = static_cast<size_t>(known - ARGUMENT_NAMES.begin());
        if (position < args.size())
            throw py::type_error(function + "got multiple values for argument '" + name + "'");
        if (ordered.size() <= position) ordered.resize(position + 1);
        ordered[position] = py::reinterpret_borrow<py::object>(value);
    }
    for (size_t position = 0; position < ordered.size(); ++position) {
        if (ordered[position].ptr() != nullptr) continue;
        if (position < REQUIRED_ARGUMENTS)
            throw py::type_error(function + "missing required argument '" + ARGUMENT_NAMES[position] + "'");
        ordered[position] = py::none();
    }
    return ordered;
}

constexpr size_t CONFIG_POSITION = 2;

// NumPy's types, kept for the process: handles, so nothing is released after the interpreter ends.
py::handle numpyType(const char* name) { return py::object(py::module_::import("numpy").attr(name)).release(); }
const py::handle& numpyInteger() { static const py::handle type = numpyType("integer"); return type; }
const py::handle& numpyFloating() { static const py::handle type = numpyType("floating"); return type; }
const py::handle& numpyBool() { static const py::handle type = numpyType("bool_"); return type; }
const py::handle& numpyTimedelta() { static const py::handle type = numpyType("timedelta64"); return type; }

const py::handle& numpyGeneric() { static const py::handle type = numpyType("generic"); return type; }
const py::handle& numpyCharacter() { static const py::handle type = numpyType("character"); return type; }
const py::handle& numpyArray() { static const py::handle type = numpyType("ndarray"); return type; }
const py::handle& numpyLongDouble() { static const py::handle type = numpyType("longdouble"); return type; }

const py::handle& numberType() {
    static const py::handle type = py::object(py::module_::import("numbers").attr("Number")).release();
    return type;
}

const py::handle& decimalType() {
    static const py::handle type = py::object(py::module_::import("decimal").attr("Decimal")).release();
    return type;
}

bool isBool(const py::handle& value) { return PyBool_Check(value.ptr()) || py::isinstance(value, numpyBool()); }

// A Python or NumPy integer, not a bool. NumPy counts its span among its integers: a span is no
// number here, and is refused as any other span is.
bool isInteger(const py::handle& value) {
    if (PyLong_Check(value.ptr())) return !PyBool_Check(value.ptr());
    return py::isinstance(value, numpyInteger()) && !py::isinstance(value, numpyTimedelta());
}

// A plain number: a Python or NumPy integer or float, not a bool.
bool isPlainNumber(const py::handle& value) {
    return isInteger(value) || PyFloat_Check(value.ptr()) || py::isinstance(value, numpyFloating());
}

// A truth value is a bool (Python's or NumPy's) or the number 0 or 1, never another number (nor
// None) read for its truth, as the other truth-value arguments are taken.
void CorvaneMatchingEngineSimulatorEngine::reset(const py::object& given) {
    // A 0-dimensional array is its one value, as wherever one value is read (the script's
    // resetMatchEngine reads it so).
    const bool zeroDimensional =
        py::isinstance(given, numpyArray()) && given.attr("ndim").cast<int>() == 0;
    // The module's own truth values and numbers (cv.Bool(True), cv.Int(1)) are read as Python's, as
    // the config reads them.
    const py::object cancelOrder = plainValue(zeroDimensional ? py::object(given[py::tuple()]) : given);
    bool cancel = false;
    if (isBool(cancelOrder)) {
        cancel = cancelOrder.cast<bool>();
    } else if (isPlainNumber(cancelOrder) && (cancelOrder.equal(py::int_(0)) || cancelOrder.equal(py::int_(1)))) {
        cancel = cancelOrder.equal(py::int_(1));
    } else {
        const std::string kind = isPlainNumber(cancelOrder) ? "a number other than 0 or 1"
                                                             : std::string(py::str(py::type::of(cancelOrder).attr("__name__")));
        throw py::type_error("reset: cancel_order takes True or False (or 0 or 1), not " + kind + ".");
    }
    call(&sim::resetMatchEngine, {getConstant(), new hcx::Bool(cancel ? 1 : 0)});
}

// A value refused naming its key and type: a number of another kind than those taken, or a NumPy
// scalar or array that is none (a date, raw bytes, an array of any length). A span and a string
// are refused as they are elsewhere, by their type.
bool namedAsNoDouble(const py::handle& value) {
    if (isPlainNumber(value) || isBool(value) || py::isinstance(value, numpyTimedelta())) return false;
    if (py::isinstance(value, numberType())) return true;
    // An engine value left after its numbers were read as Python's (a date, a text, a vector).
    if (py::isinstance<CorvaneConstant>(value)) return true;
    if (py::isinstance(value, numpyCharacter())) return false;
    return py::isinstance(value, numpyGeneric()) || py::isinstance(value, numpyArray());
}

// A scalar of the engine's own decimal types (cv.convert_scalar(5, "DECIMAL32(0)")).
bool isEngineDecimal(const py::handle& value) {
    if (!py::isinstance<CorvaneScalar>(value)) return false;
    const auto& scalar = value.cast<const CorvaneScalar&>();
    return scalar.holdsConstant() && scalar.getConstant()->getCategory() == hcx::DENARY;
}

// A NumPy long double holding a whole number (finite).
bool isWholeLongDouble(const py::handle& value) {
    return py::isinstance(value, numpyLongDouble()) && py::cast<bool>(value.attr("is_integer")());
}

// An integer's own digits; one too long for Python to print is named by its size.
std::string digitsOf(const py::int_& whole) {
    try {
        return py::str(py::object(whole));
    } catch (py::error_already_set&) {
        return "an integer of " + std::string(py::str(whole.attr("bit_length")())) + " bits";
    }
}

// Whether the key's domain takes the integer as given: Python compares an int with a float exactly,
// so one past 2^53 or past 64 bits is not judged by the double nearest it.
bool takesExactly(const sim::SimulatorKeyDomain& domain, const py::int_& whole) {
    const auto compare = [&](double bound, int op) {
        const int result = PyObject_RichCompareBool(whole.ptr(), py::float_(bound).ptr(), op);
        if (result < 0) throw py::error_already_set();
        return result == 1;
    };
    return compare(domain.high, Py_LE) && compare(domain.low, domain.lowOpen ? Py_GT : Py_GE);
}

const char* const CONFIG_TYPE_REFUSAL = "The config dictionary must be <STRING, double>";

constexpr size_t QUOTE_MAP_POSITION = 4, ORDER_MAP_POSITION = 6;

// A column map reads its role names as the config reads its keys: a bytes one or an engine STRING
// (cv.String) as its text, so these and str may mix; one given twice (in two spellings) or holding a
// NUL is refused naming the map. A column name is a str, refused naming its role otherwise; one
// holding a NUL is refused whole: the engine would end it there and look for another column.
py::dict columnMapOf(const py::dict& map, const std::string& mapName) {
    refuseKeysReadOtherwise(map, "createMatchEngine", "A " + mapName + " role", "role", "The " + mapName + " role ");
    py::dict read;
    for (const auto& item : map) {
        std::string role;
        if (!nameRead(item.first, role))
            throw hcx::IllegalArgumentException(
                "createMatchEngine", mapName + " names each role by a str (or bytes): " +
                                         std::string(py::repr(item.first)) + " given, a " +
                                         std::string(py::str(item.first.get_type().attr("__name__"))) + ".");
        // A column is named by a str (None: an empty name, which the engine refuses naming the role).
        if (!item.second.is_none() && !PyUnicode_Check(item.second.ptr()))
            throw hcx::IllegalArgumentException(
                "createMatchEngine", mapName + " maps " + role + " to " + std::string(py::repr(item.second)) + ", a " +
                                         std::string(py::str(item.second.get_type().attr("__name__"))) +
                                         ": a column name is given as a str.");
        if (PyUnicode_Check(item.second.ptr())) {
            if (const auto column = textWithNul(item.second.ptr()))
                throw hcx::IllegalArgumentException(
                    "createMatchEngine", mapName + " maps " + role + " to a column name holding a NUL: " +
                                             hcx::Util::nulInText(std::string(*column), "column name"));
        }
        read[keyAsStr(item.first, role)] = item.second;
    }
    return read;
}

// The configuration is a STRING -> DOUBLE dictionary. A dict of plain numbers is read as one even
// when its values are all ints (which alone would convert to LONG) or when it is empty (no values
// to tell a type), so {"dataType": 1} and {} work; a None among them is the null double, as NaN is,
// whatever type the other values have. A bool is no number: under a key of the table it is refused
// by that key, elsewhere as the dictionary's type. Anything else converts as it is and is refused by
// the engine if it is not of that type.
hcx::ConstantSP toArgument(size_t position, const py::object& arg) {
    if (arg.is_none()) return converter::Converter::getVoid();
    if (position == CONFIG_POSITION && py::isinstance<py::dict>(arg)) {
        // A 0-dimensional array is its one value here as on every door (the masked one is None).
        py::dict config;
        // The engine's own numbers and truth values (cv.Int(1), cv.Char(5), cv.Bool(True)) are read as
        // Python's. An engine decimal stays itself, to be refused naming its key and type as every
        // engine value no number is, rather than as a Python Decimal, which says neither.
        for (const auto& item : py::reinterpret_borrow<py::dict>(arg)) {
            const py::object one = converter::_one_Value_Of(item.second);
            config[item.first] = isEngineDecimal(one) ? one : plainValue(one);
        }
        refuseKeysReadOtherwise(config, "createMatchEngine", "A config key", "key", "The config key ");
        bool numbers = true;
        for (const auto& item : config) {
            // A Decimal is none of the numbers taken: refused as such whatever its value, not first
            // judged by its key's range as if its type were fine. Another kind of number (a Fraction,
            // a complex), or a NumPy value no number (a date, raw bytes, an array of any length) has
            // no DOUBLE either: each named with its key.
            if (py::isinstance(item.second, decimalType()) || namedAsNoDouble(item.second)) {
                std::string name;
                if (!nameRead(item.first, name)) name = py::str(item.first);
                const std::string type = py::isinstance(item.second, numpyArray())
                                             ? "an array"
                                             : "a " + std::string(py::str(item.second.get_type().attr("__name__")));
                throw hcx::IllegalArgumentException(
                    "createMatchEngine",
                    std::string(CONFIG_TYPE_REFUSAL) + ": the value of config " + name + " is " + type + ".");
            }
            numbers = numbers && (item.second.is_none() || isPlainNumber(item.second) || isBool(item.second));
        }
        if (numbers) {
            // Each number as a Python float: NumPy's unsigned ints, float16 and long double have no
            // engine scalar of their own, and the dictionary holds doubles anyway. An integer or a
            // bool under a key of the table is also kept as given, so that the one walk of the
            // table judges and names it as given (its digits, True), not as that float.
            py::dict asFloats;
            std::unordered_map<std::string, sim::GivenConfigValue> given;
            bool boolElsewhere = false;
            for (const auto& item : config) {
                const py::object value = py::reinterpret_borrow<py::object>(item.second);
                // Each key is judged by the name the engine reads.
                std::string name;
                const bool named = nameRead(item.first, name);
                const sim::SimulatorKeyDomain* domain = named ? sim::declaredSimulatorKey(name) : nullptr;
                const py::object key = named ? keyAsStr(item.first, name) : py::reinterpret_borrow<py::object>(item.first);
                if (isBool(value)) {
                    if (domain != nullptr) given[domain->key] = {false, py::str(value)};
                    boolElsewhere = boolElsewhere || domain == nullptr;
                    asFloats[key] = py::float_(0.0);
                } else if (converter::_is_Integer_Null_Marker(value)) {
                    // An integer's least value (-128 in an int8, -2^63 for an int) is its null marker,
                    // None here as in every conversion and as an engine dictionary holds it.
                    asFloats[key] = py::none();
                } else if (domain != nullptr && (isInteger(value) || isWholeLongDouble(value))) {
                    // A long double holds more digits than a double: a whole one is judged as the
                    // integer it is, not as the double nearest it.
                    const py::int_ whole = py::reinterpret_steal<py::int_>(
                        isInteger(value) ? PyNumber_Index(value.ptr()) : PyNumber_Long(value.ptr()));
                    if (!whole) throw py::error_already_set();
                    const bool taken = takesExactly(*domain, whole);
                    given[domain->key] = {taken, digitsOf(whole)};
                    // One refused may be past what a float holds; its float is never read.
                    asFloats[key] = taken ? py::float_(whole) : py::float_(0.0);
                } else if (value.is_none()) {
                    asFloats[key] = py::none();
                } else {
                    PyObject* number = PyNumber_Float(value.ptr());
                    // An integer past what a DOUBLE holds, under a key of no table: no value the
                    // engine could warn about and ignore.
                    if (number == nullptr && isInteger(value) && PyErr_ExceptionMatches(PyExc_OverflowError)) {
                        PyErr_Clear();
                        const py::int_ whole = py::reinterpret_steal<py::int_>(PyNumber_Index(value.ptr()));
                        if (!whole) throw py::error_already_set();
                        throw hcx::IllegalArgumentException(
                            "createMatchEngine", "The value of config " + (named ? name : std::string(py::str(key))) +
                                                     " is no DOUBLE: " + digitsOf(whole) + " given.");
                    }
                    if (number == nullptr) throw py::error_already_set();
                    asFloats[key] = py::reinterpret_steal<py::object>(number);
                }
            }
            hcx::ConstantSP dictionary = converter::Converter::toConstant_Dictionary(
                asFloats, converter::makeType(hcx::DT_STRING), converter::makeType(hcx::DT_DOUBLE), false);
            sim::checkConfigDomains(dictionary, given);
            // A bool under a key of no table is not a number either: refused as the dictionary's type.
            if (!boolElsewhere) return dictionary;
        }
    }
    if ((position == QUOTE_MAP_POSITION || position == ORDER_MAP_POSITION) && py::isinstance<py::dict>(arg))
        return converter::Converter::toConstant(
            columnMapOf(py::reinterpret_borrow<py::dict>(arg), ARGUMENT_NAMES[position]));
    return converter::Converter::toConstant(arg);
}

py::object createMatchingEngineSimulator(const py::args& args, const py::kwargs& kwargs) {
    std::vector<hcx::ConstantSP> arguments;
    for (const py::object& arg : argumentsInOrder(args, kwargs)) {
        arguments.push_back(toArgument(arguments.size(), arg));
        checkOutputTable(arguments.size() - 1, arg, arguments.back());
    }
    hcx::ConstantSP engine =
        showingIgnoredConfigKeys([&] { return sim::createMatchEngine(currentHeap(), arguments); });
    return CorvaneStreamingEngine::wrap(engine);
}

bool isSimulatorEngine(const hcx::ConstantSP& value) { return dynamic_cast<const sim::MatchEngine*>(value.get()) != nullptr; }

py::object wrapSimulatorEngine(const hcx::ConstantSP& value) {
    return py::cast(std::unique_ptr<CorvaneTable>(new CorvaneMatchingEngineSimulatorEngine(value)));
}

// The streaming bindings register the StreamEngine base; until they are part of the build the
// simulator brings a minimal one.
void ensureStreamEngineBase(py::module_& m) {
    if (py::detail::get_type_info(typeid(CorvaneStreamingEngine)) != nullptr || py::hasattr(m, "StreamEngine")) return;
    py::class_<CorvaneStreamingEngine, CorvaneTable> base(m, "StreamEngine");
    base.def_property_readonly("stat", &CorvaneStreamingEngine::getStat);
    base.def("__str__", &CorvaneStreamingEngine::OperatorStr);
    base.def("__repr__", &CorvaneStreamingEngine::OperatorRepr);
}

}  // namespace

void registerMatchingEngineSimulator(py::module_& m) {
    loadedPlugins();
    ensureStreamEngineBase(m);
    using Engine = CorvaneMatchingEngineSimulatorEngine;
    const auto doc = [](const char* name) { return pluginDocstring(std::string("MatchingEngineSimulator.") + name); };
    py::class_<Engine, CorvaneStreamingEngine> engine(m, "MatchingEngineSimulator", pluginDocstring("MatchingEngineSimulator"));
    engine.def_property_readonly_static("engine_type", [](const py::object&) { return extensionEngineType(); });
    engine.def_static("list", &Engine::list, doc("list"));
    engine.def_static("get", &Engine::get, py::arg("name") = py::none(), doc("get"));
    engine.def("reset", &Engine::reset, py::arg("cancel_order") = py::bool_(false), doc("reset"));
    engine.def("drop", &Engine::drop, doc("drop"));
    engine.def("get_open_orders", &Engine::getOpenOrders, py::arg("symbol") = py::none(), doc("get_open_orders"));
    engine.def_property_readonly("symbol_list", &Engine::symbolList, doc("symbol_list"));
    engine.def("insert_market", &Engine::insertMarket, py::arg("msg_body") = py::none(), doc("insert_market"));
    engine.def("insert_order", &Engine::insertOrder, py::arg("msg_body") = py::none(), doc("insert_order"));
    engine.def("set_limit_price", &Engine::setLimitPrice, py::arg("data") = py::none(), doc("set_limit_price"));
    engine.def("set_prev_close", &Engine::setPrevClose, py::arg("prev_close") = py::none(), doc("set_prev_close"));
    engine.def("get_snapshot", &Engine::getSnapshot, py::arg("symbol") = py::none(), doc("get_snapshot"));
    engine.def_property_readonly("stat", &Engine::getStat, doc("stat"));
    m.def("createMatchingEngineSimulator", &createMatchingEngineSimulator, pluginDocstring("createMatchingEngineSimulator"));
    streamEngineMatchers().emplace_back(&isSimulatorEngine, &wrapSimulatorEngine);
}

}  // namespace pybind_halcyra
