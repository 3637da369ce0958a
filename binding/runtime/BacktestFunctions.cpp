#include "runtime/BacktestFunctions.h"

#include "runtime/BacktestArgumentValues.h"
#include "runtime/CryptoOrderNumbers.h"

#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcxplugin/DecimalOrders.h"
#include "hcxplugin/InfiniteCells.h"

#include "converter/Converter.h"
#include "converter/KeyText.h"
#include "converter/NestingGuard.h"
#include "converter/ObjectsInPlace.h"
#include "converter/PythonScalars.h"
#include "converter/Sequences.h"
#include "converter/TypeModelSupport.h"
#include "errors/BindExceptions.h"
#include "functions/CorvaneFunctionDef.h"
#include "module/Registration.h"
#include "plugins/ConfigKeyNames.h"
#include "plugins/LoadedPlugins.h"
#include "plugins/PluginDocstrings.h"
#include "runtime/Interrupts.h"
#include "wrappers/CorvaneConstant.h"
#include "hcx/TextUtil.h"

namespace pybind_halcyra {

namespace {

using namespace pybind11::literals;

constexpr std::size_t CONFIG_POSITION = 1;

// As deep as the conversion goes: past it the conversion refuses the value itself.
constexpr int KEY_WALK_DEPTH = converter::NestingGuard::MAX_DEPTH;

void refuseKeysHoldingNul(py::handle dictionary, const std::string& within, int depth);

// The dictionaries within a value, at any depth of lists, tuples and object arrays the conversion
// takes, are held to the key rule.
void refuseKeysWithin(py::handle value, const std::string& within, int depth) {
    // Deeper than the walk goes the keys are unchecked: refused as the conversion refuses deeper values.
    // The walk starts a level above the conversion, at the config itself.
    if (depth > KEY_WALK_DEPTH + 1)
        throw hcx::RuntimeException("[PLUGIN::BACKTEST] Cannot convert a value nested more than " +
                                    std::to_string(KEY_WALK_DEPTH) + " levels deep" +
                                    (within.empty() ? "" : " in the value of config key '" + within + "'") + ".");
    if (PyDict_Check(value.ptr())) {
        refuseKeysHoldingNul(value, within, depth + 1);
    } else if (PyList_Check(value.ptr()) || PyTuple_Check(value.ptr())) {
        for (const auto& item : py::reinterpret_borrow<py::sequence>(value)) refuseKeysWithin(item, within, depth + 1);
    } else if (converter::holdsPythonObjects(value)) {
        refuseKeysWithin(value.attr("tolist")(), within, depth);  // the list stands for the array: one level
    }
}

// A key the engine would end at a NUL, as it ends every text key, is refused naming it, here and in
// every dictionary within (cash, accounts, context): its value would be read under a key the caller
// never wrote, and beside that key one of the two values would be lost without a word. A key is
// read and shown by its own text (keyText: a NumPy str's repr hides trailing NULs).
void refuseKeysHoldingNul(py::handle dictionary, const std::string& within, int depth) {
    const std::string place = within.empty() ? "" : " in the value of config key '" + hcx::Util::namedByEnds(within) + "'";
    for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(dictionary)) {
        const KeyText text = keyText(key);
        if (text.kind == KeyText::NOT_UTF8) {
            // Keys the engine reads (the config's, and those of a dictionary it holds, such as the
            // context's own) are texts. Below them the dictionaries are the strategy's own data, whose
            // bytes keys the conversion takes as they are.
            if (depth > 1 && PyBytes_Check(key.ptr())) {
                refuseKeysWithin(value, within, depth);
                continue;
            }
            throw hcx::RuntimeException("[PLUGIN::BACKTEST] A config key must be UTF-8 text: " + hcx::Util::namedByEnds(text.shown) + " given" +
                                        place + ".");
        }
        if (const std::string nul = nulKeyReadAs(text, "key", place); !nul.empty())
            throw hcx::RuntimeException("[PLUGIN::BACKTEST] A config key must not hold a NUL character: " + nul);
        // Named by the config key it sits under, as other refusals within a value are.
        refuseKeysWithin(value, within.empty() ? text.name : within, depth);
    }
}

// A config key as the engine reads it: by its content (a key's own __str__, an enum member's
// "Cfg.context" say, is not what the engine reads).
std::string configKeyName(py::handle key) {
    const KeyText text = keyText(key);
    return text.kind == KeyText::TEXT ? text.name : py::str(key).cast<std::string>();
}

// Any argument of a backtest function, its long doubles read as numbers and its texts whole.
hcx::ConstantSP backtestArgument(std::size_t, py::handle argument) {
    return converter::Converter::toConstant(backtestValues(argument));
}

// The outputs of setRealTimeOutputTable: an empty dictionary, there or as an account's, has no
// type for the conversion to take, and gives no table (the call then changes nothing).
hcx::ConstantSP outputsArgument(std::size_t position, py::handle argument) {
    using converter::Converter;
    if (!PyDict_Check(argument.ptr())) return backtestArgument(position, argument);
    const auto emptyOutputs = [](py::handle value) {
        return CorvaneConstant::wrap(Converter::toConstant_Dictionary(py::reinterpret_borrow<py::object>(value),
                                                                      converter::makeType(hcx::DT_STRING),
                                                                      converter::makeType(hcx::DT_ANY), false));
    };
    if (PyDict_Size(argument.ptr()) == 0) return Converter::toConstant(emptyOutputs(argument));
    py::dict outputs;
    for (const auto& [key, value] : py::reinterpret_borrow<py::dict>(argument)) {
        const bool empty = PyDict_Check(value.ptr()) && PyDict_Size(value.ptr()) == 0;
        outputs[key] = empty ? py::object(emptyOutputs(value)) : py::reinterpret_borrow<py::object>(value);
    }
    return Converter::toConstant(outputs);
}

// The config's keys, and the account names of its cash, read by the text they hold, as the
// simulator reads its config: a bytes or cv.String key as its text, so they mix with str keys; one
// name given twice in two spellings is refused naming it.
py::dict keysReadAsText(const py::dict& config) {
    refuseKeysReadOtherwise(config, "createBacktester", "[PLUGIN::BACKTEST] A config key", "key",
                            "[PLUGIN::BACKTEST] The config key ");
    py::dict read = keysAsStr(config);
    for (const auto& [key, value] : read) {
        if (!PyDict_Check(value.ptr()) || configKeyName(key) != "cash") continue;
        const py::dict cash = py::reinterpret_borrow<py::dict>(value);
        refuseKeysReadOtherwise(cash, "createBacktester", "[PLUGIN::BACKTEST] An account of config key 'cash'",
                                "key", "[PLUGIN::BACKTEST] In config key 'cash', the account ");
        read[key] = keysAsStr(cash);
    }
    return read;
}

// The configuration of createBacktestEngine and createBacktester. Its "context" is any dictionary
// with text keys: converted on its own, as text keys to values of any type, so that {} and values
// of mixed kinds ({"lots": 2, "threshold": 0.5}) stay what they are (converted with the rest, {}
// has no type to take and 2 would become 2.0). So is "cash" with text keys: each account's cash is
// its own value, and converted together an int beside a np.float32 would be rounded to a FLOAT
// (123456789 to 123456792), a np.float32 beside a float widened from the decimal it stands for. An
// empty dictionary given to another key ("cash": {}) is such an empty dictionary too, so the engine
// names what it misses. Anything else is left for the engine to refuse.
hcx::ConstantSP creationArgument(std::size_t position, py::handle argument) {
    using converter::Converter;
    if (position != CONFIG_POSITION || !PyDict_Check(argument.ptr())) return backtestArgument(position, argument);
    refuseKeysHoldingNul(argument, "", 0);
    const py::object read = backtestValues(keysReadAsText(py::reinterpret_borrow<py::dict>(argument)));
    py::dict config = py::reinterpret_borrow<py::dict>(read);
    const auto textKeyed = [](const py::handle& value) {
        for (const auto& item : py::reinterpret_borrow<py::dict>(value)) {
            if (!PyUnicode_Check(item.first.ptr())) return false;
        }
        return true;
    };
    py::dict converted;
    bool any = false;
    // The key whose value is being converted on its own, named if that conversion refuses it.
    py::handle converting;
    try {
        for (const auto& [key, value] : config) {
            const std::string name = PyUnicode_Check(key.ptr()) ? configKeyName(key) : std::string();
            const bool valuesOnTheirOwn = name == "context" || name == "cash";
            if (PyDict_Check(value.ptr()) && ((valuesOnTheirOwn && textKeyed(value)) || PyDict_Size(value.ptr()) == 0)) {
                converting = key;
                converted[key] = CorvaneConstant::wrap(Converter::toConstant_Dictionary(
                    py::reinterpret_borrow<py::object>(value), converter::makeType(hcx::DT_STRING),
                    converter::makeType(hcx::DT_ANY), false));
                converting = py::handle();
                any = true;
            } else {
                converted[key] = value;
            }
        }
        return Converter::toConstant(any ? py::object(converted) : read);
    } catch (BindException& refused) {
        // The conversion's text names the value, not where it sits: a note names the key, below any
        // note the conversion gave.
        if (converting) {
            refused.addNote("in the value of config key '" + configKeyName(converting) + "'");
        } else {
            for (const auto& [key, value] : converted) {
                try {
                    Converter::toConstant(value);
                } catch (const BindException&) {
                    refused.addNote("in the value of config key '" + configKeyName(key) + "'");
                    break;
                }
            }
        }
        throw;
    }
}

// A dictionary argument whose keys name things (callbacks, accounts): a bytes or cv.String key is
// read as its text, as the config's keys are; one name given twice in two spellings is refused.
hcx::ConstantSP namesReadAsText(std::size_t position, py::handle argument, const char* function, const std::string& what,
                                const std::string& given) {
    if (!PyDict_Check(argument.ptr())) return backtestArgument(position, argument);
    const py::dict names = py::reinterpret_borrow<py::dict>(argument);
    refuseKeysReadOtherwise(names, function, "[PLUGIN::BACKTEST] " + what, "key", "[PLUGIN::BACKTEST] " + given);
    return backtestArgument(position, keysAsStr(names));
}

// createBacktester(name, config, eventCallbacks, ...): the callbacks named as the config's keys are.
hcx::ConstantSP backtesterArgument(std::size_t position, py::handle argument) {
    if (position != 2) return creationArgument(position, argument);
    return namesReadAsText(position, argument, "createBacktester", "A callback name", "The callback ");
}

// appendQuotationMsg(engine, msg): a multi-asset engine's tables keyed by account, named as the cash's are.
hcx::ConstantSP quotationArgument(std::size_t position, py::handle argument) {
    if (position != 1) return backtestArgument(position, argument);
    return namesReadAsText(position, argument, "appendQuotationMsg", "An account of the quotation dictionary",
                           "In the quotation dictionary, the account ");
}

constexpr std::size_t ORDER_POSITION = hcxplugin::SUBMIT_ORDER_ORDERS_ARGUMENT;

// A loaded module of sys.modules, or null: a value can't be of the types of a module not loaded,
// so nothing is imported for an order.
PyObject* loadedModule(const char* name) { return PyDict_GetItemString(PyImport_GetModuleDict(), name); }

struct NumpyPriceTypes {
    py::object floating, ndarray, issubdtype, isinf, argmax;
};

// Read once NumPy is loaded, and kept (as the module keeps them) for every order after.
const NumpyPriceTypes* numpyPriceTypes() {
    static const NumpyPriceTypes* types = nullptr;
    if (types != nullptr) return types;
    PyObject* numpy = loadedModule("numpy");
    if (numpy == nullptr) return nullptr;
    py::object module = py::reinterpret_borrow<py::object>(numpy);
    types = new NumpyPriceTypes{module.attr("floating"), module.attr("ndarray"), module.attr("issubdtype"), module.attr("isinf"),
                                 module.attr("argmax")};
    return types;
}

// The decimal type, read once the decimal module is loaded.
const py::object* decimalType() {
    static const py::object* type = nullptr;
    if (type != nullptr) return type;
    PyObject* decimal = loadedModule("decimal");
    if (decimal == nullptr) return nullptr;
    type = new py::object(py::reinterpret_borrow<py::object>(decimal).attr("Decimal"));
    return type;
}

bool isInfiniteNumber(py::handle value) {
    if (PyFloat_Check(value.ptr())) return std::isinf(PyFloat_AS_DOUBLE(value.ptr()));
    // What an order's text and whole-number fields hold is passed at once: a symbol column is
    // looked through cell by cell.
    if (PyUnicode_Check(value.ptr()) || PyLong_Check(value.ptr()) || PyBytes_Check(value.ptr()) || value.is_none())
        return false;
    const NumpyPriceTypes* numpy = numpyPriceTypes();
    if (numpy != nullptr && py::isinstance(value, numpy->floating)) return std::isinf(value.cast<double>());
    // The crypto engine takes its prices as decimals too.
    const py::object* decimal = decimalType();
    return decimal != nullptr && py::isinstance(value, *decimal) && value.attr("is_infinite")().cast<bool>();
}

// The first row of `values` holding an infinity: a number is row 0; a list or a tuple (a column of
// several orders) is searched item by item, an array of floats whole and an array of objects by its
// items; -1 when none does.
long long firstInfiniteRow(py::handle values) {
    if (isInfiniteNumber(values)) return 0;
    if (PyList_Check(values.ptr()) || PyTuple_Check(values.ptr())) {
        for (Py_ssize_t row = 0, rows = PySequence_Fast_GET_SIZE(values.ptr()); row < rows; ++row) {
            if (isInfiniteNumber(PySequence_Fast_GET_ITEM(values.ptr(), row))) return row;
        }
        return -1;
    }
    const NumpyPriceTypes* numpy = numpyPriceTypes();
    if (numpy == nullptr || !py::isinstance(values, numpy->ndarray)) return -1;
    if (py::str(values.attr("dtype").attr("kind")).equal(py::str("O"))) {
        // tolist(): a list of the items, or the one item of a 0-d array.
        const py::object items = values.attr("tolist")();
        return PyList_Check(items.ptr()) ? firstInfiniteRow(items) : (isInfiniteNumber(items) ? 0 : -1);
    }
    if (!numpy->issubdtype(values.attr("dtype"), numpy->floating).cast<bool>()) return -1;
    py::object infinite = numpy->isinf(values);
    if (!infinite.attr("any")().cast<bool>()) return -1;
    return numpy->argmax(infinite).cast<long long>();
}

bool holdsInfinity(py::handle value) { return firstInfiniteRow(value) == 0; }

// The first row of a pandas Series or Index holding an infinity: only float ones (NumPy's or
// pandas' nullable ones), read as one block, and object ones (decimals), read where their objects
// lie, can hold one; -1 for the others.
long long firstInfiniteRowOfColumn(py::handle column) {
    const py::object kind = py::getattr(column.attr("dtype"), "kind", py::none());
    if (kind.equal(py::str("f")))
        return firstInfiniteRow(column.attr("to_numpy")("dtype"_a = "float64", "na_value"_a = std::nan("")));
    if (!kind.equal(py::str("O"))) return -1;
    long long row = 0;
    const auto found = stopAtObjectInPlace(column, [&](PyObject* value) {
        if (isInfiniteNumber(value)) return true;
        ++row;
        return false;
    });
    if (!found) return firstInfiniteRow(column.attr("tolist")());
    return *found ? row : -1;
}

// The conversion holds an infinity as the null a NaN becomes, whose refusal ("Order price can't be
// NaN.") would name the wrong value: each field (tuple) or column (DataFrame) of the orders that
// holds one is noted with its first such row, and the engine refuses those of its price fields once
// it has checked the orders' layout. A Series or Index field is read as a DataFrame's column is.
void noteInfiniteOrderCells(py::handle orders) {
    const auto noteRow = [](Py_ssize_t field, long long row) {
        if (row >= 0) hcxplugin::noteInfiniteCell(static_cast<long long>(ORDER_POSITION), row, field);
    };
    const auto note = [&](Py_ssize_t field, py::handle values) { noteRow(field, firstInfiniteRow(values)); };
    PyObject* pandas = loadedModule("pandas");
    const py::object pandasModule = pandas == nullptr ? py::object() : py::reinterpret_borrow<py::object>(pandas);
    const auto isPandasColumn = [&](py::handle value) {
        return pandas != nullptr && (py::isinstance(value, pandasModule.attr("Series")) ||
                                     py::isinstance(value, pandasModule.attr("Index")));
    };
    // An order is taken as a list of fields as it is as a tuple.
    if (PyTuple_Check(orders.ptr()) || PyList_Check(orders.ptr())) {
        for (Py_ssize_t field = 0, fields = PySequence_Fast_GET_SIZE(orders.ptr()); field < fields; ++field) {
            py::handle value = PySequence_Fast_GET_ITEM(orders.ptr(), field);
            if (isPandasColumn(value)) {
                noteRow(field, firstInfiniteRowOfColumn(value));
            } else {
                note(field, value);
            }
        }
        return;
    }
    if (pandas == nullptr || !py::isinstance(orders, pandasModule.attr("DataFrame"))) return;
    // Each column once, as a Series: a frame with a label given twice still gives one per field.
    Py_ssize_t field = 0;
    for (const py::handle item : orders.attr("items")())
        noteRow(field++, firstInfiniteRowOfColumn(py::reinterpret_borrow<py::tuple>(item)[1]));
}

// A time with a zone would be read at its wall clock, another instant than the one it marks (an
// order sent for 14:00 at the exchange, given in UTC, would be a back-dated 06:00 order): refused,
// as a zoned column of an order table and a zoned element of an array are.
void refuseZonedOrderFields(py::handle order) {
    for (Py_ssize_t field = 0, fields = PySequence_Fast_GET_SIZE(order.ptr()); field < fields; ++field) {
        // A 0-dimensional array is read as the value it holds, so its zone is that value's.
        const py::object value = converter::_one_Value_Of(PySequence_Fast_GET_ITEM(order.ptr(), field));
        if (!converter::hasTimeZone(value)) continue;
        throw hcx::RuntimeException(
            "[PLUGIN::BACKTEST] " +
            converter::zonedValueRefusal("The order time " + converter::pyStr(value) + " (field " + std::to_string(field) + " of the order)",
                                         "the exchange's local time without one (time.tz_convert(\"Asia/Shanghai\").tz_localize(None))."));
    }
}

// The id of the engine a submitOrder call names, while its orders are converted (its arguments are
// converted in order, on the caller's thread); kept as a number, so no handle outlives the call.
thread_local std::optional<long long> orderEngine;

// An order's time with a zone is refused here; its infinite cells are noted for the engine. A
// cryptocurrency engine's decimal fields are taken as the amounts they stand for.
hcx::ConstantSP orderArgument(std::size_t position, py::handle argument) {
    if (position == 0) {
        hcx::ConstantSP engine = backtestArgument(position, argument);
        orderEngine.reset();
        if (engine->isScalar() && (engine->getType() == hcx::DT_RESOURCE || engine->getType() == hcx::DT_LONG))
            orderEngine = engine->getLong();
        return engine;
    }
    if (position != ORDER_POSITION) return backtestArgument(position, argument);
    // An order given as a list of its fields is read as its tuple is.
    if (PyTuple_Check(argument.ptr()) || PyList_Check(argument.ptr())) refuseZonedOrderFields(argument);
    noteInfiniteOrderCells(argument);
    const std::optional<long long> engine = orderEngine;
    orderEngine.reset();
    if (engine && hcxplugin::readsDecimalOrders(hcx::ConstantSP(new hcx::Long(*engine))))
        return convertCryptoOrders(position, argument, &backtestArgument);
    return backtestArgument(position, argument);
}

// updatePosition's price: an infinity is noted for the engine, which refuses it as such after its
// own checks of the engine and its mode, not as no price.
constexpr std::size_t UPDATE_PRICE_POSITION = hcxplugin::UPDATE_POSITION_PRICE_ARGUMENT;

hcx::ConstantSP positionUpdateArgument(std::size_t position, py::handle argument) {
    if (position == UPDATE_PRICE_POSITION && holdsInfinity(argument))
        hcxplugin::noteInfiniteCell(static_cast<long long>(position), 0, 0);
    return backtestArgument(position, argument);
}

// cancelOrder(engine, symbol, orderIds, ...) and backtestGetOpenOrders(engine, symbol, orderIds, ...).
constexpr std::size_t ORDER_IDS_POSITION = 2;

// Only None, an engine Void and [] leave the ids out (every open order). Another lone null in the
// ids' place (pd.NA, which converts to the Void None gives) is an id lost upstream: it goes on as a
// LONG null scalar, refused as any lone id is, never widened to every order.
hcx::ConstantSP orderIdsArgument(std::size_t position, py::handle argument) {
    hcx::ConstantSP converted = backtestArgument(position, argument);
    if (position != ORDER_IDS_POSITION || argument.is_none() || py::isinstance<CorvaneConstant>(argument)) return converted;
    if (converted->getType() != hcx::DT_VOID || !converted->isScalar()) return converted;
    return hcx::Util::createNullConstant(hcx::DT_LONG);
}

// A creation whose warning the caller turned into an error drops the engine it made, so that its
// name stays free. A drop that fails is not raised over the warning's error, which the caller gets.
void dropCreatedEngine(hcx::Heap* heap, const hcx::ConstantSP& handle) {
    for (const hcx::FunctionDefSP& def : backtestFunctionDefs()) {
        if (def->getName() != "dropBacktestEngine") continue;
        std::vector<hcx::ConstantSP> args{handle};
        try {
            interruptibly([&] { return def->call(heap, args); });
        } catch (const std::exception&) {
        }
        return;
    }
}

}  // namespace

const std::vector<hcx::FunctionDefSP>& backtestFunctionDefs() {
    static const std::vector<hcx::FunctionDefSP>* defs = [] {
        const std::vector<hcxplugin::PluginFunction>& published = loadedPlugins().backtest.published;
        auto* built = new std::vector<hcx::FunctionDefSP>();
        built->reserve(published.size());
        for (const hcxplugin::PluginFunction& function : published) {
            hcx::FunctionDefSP def =
                hcx::Util::createSystemFunction(function.name, function.entry, function.minArgs, function.maxArgs, false);
            def->setSequentialFunction(false);
            def->setAggregationCount(0);
            built->push_back(def);
        }
        return built;
    }();
    return *defs;
}

CorvaneFunctionDef& backtestFunctionObject(std::size_t index) {
    static const std::vector<CorvaneFunctionDef*>* objects = [] {
        auto* built = new std::vector<CorvaneFunctionDef*>();
        built->reserve(backtestFunctionDefs().size());
        for (const hcx::FunctionDefSP& def : backtestFunctionDefs())
            built->push_back(new CorvaneFunctionDef(def, FUNCTION_KIND_PLUGIN, py::none(), 1));
        return built;
    }();
    return *objects->at(index);
}

void registerBacktestFunctions(py::module_& m) {
    const std::vector<hcx::FunctionDefSP>& defs = backtestFunctionDefs();
    for (std::size_t i = 0; i < defs.size(); ++i) {
        const std::string name = "plugin_backtest_" + defs[i]->getName();
        py::object function = py::cast(backtestFunctionObject(i), py::return_value_policy::reference);
        describePluginFunction(function, name);
        // help() shows the documented call form; a call's keywords bind to the same form.
        if (!py::getattr(function, "__text_signature__", py::none()).is_none())
            backtestFunctionObject(i).setCallForm(py::module_::import("inspect").attr("signature")(function));
        if (defs[i]->getName() == "createBacktestEngine" || defs[i]->getName() == "createBacktester") {
            backtestFunctionObject(i).setArgumentConversion(defs[i]->getName() == "createBacktester" ? &backtesterArgument
                                                                                                     : &creationArgument);
            backtestFunctionObject(i).setUndoOnWarningError(&dropCreatedEngine);
        } else if (defs[i]->getName() == "submitOrder") {
            backtestFunctionObject(i).setArgumentConversion(&orderArgument);
        } else if (defs[i]->getName() == "updatePosition") {
            backtestFunctionObject(i).setArgumentConversion(&positionUpdateArgument);
        } else if (defs[i]->getName() == "cancelOrder" || defs[i]->getName() == "backtestGetOpenOrders") {
            backtestFunctionObject(i).setArgumentConversion(&orderIdsArgument);
        } else if (defs[i]->getName() == "appendQuotationMsg") {
            backtestFunctionObject(i).setArgumentConversion(&quotationArgument);
        } else if (defs[i]->getName() == "setRealTimeOutputTable") {
            backtestFunctionObject(i).setArgumentConversion(&outputsArgument);
        } else {
            backtestFunctionObject(i).setArgumentConversion(&backtestArgument);
        }
        m.attr(name.c_str()) = function;
    }
}

}  // namespace pybind_halcyra
