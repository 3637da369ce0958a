// EngineType, _create_engine and the StreamEngine classes with their statistics dicts.
#include "streaming/StreamingEngines.h"

#include <unordered_map>
#include <vector>

#include "converter/Converter.h"
#include "converter/KeyText.h"
#include "converter/TextsHoldingNul.h"
#include "converter/TypeModelSupport.h"
#include "errors/BindExceptions.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraLib.h"
#include "hcx/StreamEngine.h"
#include "hcx/StreamEngines.h"
#include "hcx/Table.h"
#include "module/Registration.h"
#include "runtime/WithoutGil.h"
#include "session/ContextStack.h"
#include "wrappers/CorvaneConstant.h"
#include "wrappers/WrapperSupport.h"
#include "hcx/TextUtil.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

const std::unordered_map<std::string, EngineType>& engineTypesByName() {
    static const auto* names = new std::unordered_map<std::string, EngineType>{
        {"StreamBroadcastEngine", EngineType::StreamBroadcastEngine}, {"TimeSeriesEngine", EngineType::TimeSeriesEngine},
        {"CrossSectionalEngine", EngineType::CrossSectionalEngine},   {"ReactiveStateEngine", EngineType::ReactiveStateEngine},
        {"ReactiveStreamEngine", EngineType::ReactiveStateEngine},    {"StreamFilter", EngineType::StreamFilterEngine},
        {"ExtensionEngine", EngineType::ExtensionEngine}};
    return *names;
}

const std::unordered_map<std::string, std::string>& triggeringPatternNames() {
    static const auto* names = new std::unordered_map<std::string, std::string>{
        {"perBatch", "per_batch"}, {"perRow", "per_row"}, {"interval", "interval"}, {"keyCount", "key_count"}, {"dataInterval", "data_interval"}};
    return *names;
}

// How a statistic's engine value becomes a Python value.
enum class StatKind { Text, Integer, Boolean, Wrapped, Pattern };

struct StatColumn {
    const char* key;
    const char* column;
    StatKind kind;
};

py::object utf8(const std::string& text) {
    PyObject* decoded = PyUnicode_DecodeUTF8(text.data(), static_cast<Py_ssize_t>(text.size()), "strict");
    if (decoded == nullptr) throw py::error_already_set();
    return py::reinterpret_steal<py::object>(decoded);
}

py::object statValue(const hcx::ConstantSP& row, const StatColumn& column) {
    hcx::ConstantSP value = row->getMember(std::string(column.column));
    if (value.isNull()) return py::none();
    switch (column.kind) {
        case StatKind::Text: return utf8(value->getString());
        case StatKind::Integer: return value->isNull() ? py::object(py::none()) : py::object(py::int_(value->getLong()));
        case StatKind::Boolean: return py::bool_(value->getBool() != 0);
        case StatKind::Wrapped: return CorvaneConstant::wrap(value);
        case StatKind::Pattern: {
            auto found = triggeringPatternNames().find(value->getString());
            return py::str(found == triggeringPatternNames().end() ? std::string("unknown") : found->second);
        }
    }
    return py::none();
}

using K = StatKind;
const std::vector<StatColumn> FILTER_STATS{
    {"user", "user", K::Text}, {"status", "status", K::Text}, {"last_err_msg", "lastErrMsg", K::Text}, {"num_rows", "numRows", K::Integer},
    {"filters", "filters", K::Text}};
const std::vector<StatColumn> REACTIVE_STATS{
    {"user", "user", K::Text},
    {"status", "status", K::Text},
    {"last_err_msg", "lastErrMsg", K::Text},
    {"num_groups", "numGroups", K::Integer},
    {"num_rows", "numRows", K::Integer},
    {"num_metrics", "numMetrics", K::Integer},
    {"snapshot_dir", "snapshotDir", K::Text},
    {"snapshot_interval", "snapshotInterval", K::Integer},
    {"snapshot_msg_id", "snapshotMsgId", K::Integer},
    {"snapshot_timestamp", "snapshotTimestamp", K::Wrapped},
    {"memory_used", "memoryInUsed", K::Integer}};
const std::vector<StatColumn> TIME_SERIES_STATS{
    {"user", "user", K::Text},
    {"status", "status", K::Text},
    {"last_err_msg", "lastErrMsg", K::Text},
    {"window_time", "windowTime", K::Text},
    {"step", "step", K::Integer},
    {"use_system_time", "useSystemTime", K::Boolean},
    {"num_groups", "numGroups", K::Integer},
    {"num_rows", "numRows", K::Integer},
    {"num_metrics", "numMetrics", K::Integer},
    {"metrics", "metrics", K::Text},
    {"snapshot_dir", "snapshotDir", K::Text},
    {"snapshot_interval", "snapshotInterval", K::Integer},
    {"snapshot_msg_id", "snapshotMsgId", K::Integer},
    {"snapshot_timestamp", "snapshotTimestamp", K::Wrapped},
    {"garbage_size", "garbageSize", K::Integer},
    {"memory_used", "memoryUsed", K::Integer}};
const std::vector<StatColumn> BROADCAST_STATS{
    {"user", "user", K::Text},
    {"status", "status", K::Text},
    {"last_err_msg", "lastErrMsg", K::Text},
    {"num_groups", "numGroups", K::Integer},
    {"num_rows", "numRows", K::Integer},
    {"num_metrics", "numMetrics", K::Integer},
    {"metrics", "metrics", K::Text},
    {"snapshot_dir", "snapshotDir", K::Text},
    {"snapshot_interval", "snapshotInterval", K::Integer},
    {"snapshot_msg_id", "snapshotMsgId", K::Integer},
    {"snapshot_timestamp", "snapshotTimestamp", K::Wrapped},
    {"garbage_size", "garbageSize", K::Integer},
    {"memory_used", "memoryUsed", K::Integer}};
const std::vector<StatColumn> CROSS_SECTIONAL_STATS{
    {"user", "user", K::Text},
    {"status", "status", K::Text},
    {"last_err_msg", "lastErrMsg", K::Text},
    {"num_rows", "numRows", K::Integer},
    {"num_metrics", "numMetrics", K::Integer},
    {"metrics", "metrics", K::Text},
    {"triggering_pattern", "triggeringPattern", K::Pattern},
    {"triggering_interval", "triggeringInterval", K::Integer},
    {"snapshot_dir", "snapshotDir", K::Text},
    {"snapshot_interval", "snapshotInterval", K::Integer},
    {"snapshot_msg_id", "snapshotMsgId", K::Integer},
    {"snapshot_timestamp", "snapshotTimestamp", K::Wrapped},
    {"memory_used", "memoryUsed", K::Integer}};

py::dict statDict(const hcx::ConstantSP& engine, const std::vector<StatColumn>& columns) {
    hcx::ConstantSP row = fetchEngineStat(engine);
    py::dict result;
    for (const auto& column : columns) result[column.key] = statValue(row, column);
    return result;
}

// One engine class per kind: its type and its statistics.
template <EngineType Type>
class CorvaneEngineOfKind : public CorvaneStreamingEngine {
public:
    static constexpr EngineType ENGINE_TYPE = Type;
    explicit CorvaneEngineOfKind(const hcx::ConstantSP& engine) : CorvaneStreamingEngine(engine) {}
    int getEngineType() const override { return static_cast<int>(Type); }
    py::object getStat() const override { return statDict(getConstant(), statsOf()); }

private:
    static const std::vector<StatColumn>& statsOf() {
        switch (Type) {
            case EngineType::StreamBroadcastEngine: return BROADCAST_STATS;
            case EngineType::TimeSeriesEngine: return TIME_SERIES_STATS;
            case EngineType::CrossSectionalEngine: return CROSS_SECTIONAL_STATS;
            case EngineType::ReactiveStateEngine: return REACTIVE_STATS;
            default: return FILTER_STATS;
        }
    }
};

using CorvaneStreamBroadcastEngine = CorvaneEngineOfKind<EngineType::StreamBroadcastEngine>;
using CorvaneTimeSeriesEngine = CorvaneEngineOfKind<EngineType::TimeSeriesEngine>;
using CorvaneCrossSectionalEngine = CorvaneEngineOfKind<EngineType::CrossSectionalEngine>;
using CorvaneReactiveStateEngine = CorvaneEngineOfKind<EngineType::ReactiveStateEngine>;
using CorvaneStreamFilterEngine = CorvaneEngineOfKind<EngineType::StreamFilterEngine>;

template <class W>
py::object wrapEngine(const hcx::ConstantSP& engine) {
    return py::cast(std::unique_ptr<CorvaneTable>(new W(engine)));
}

// A condition's text holding a NUL, which the conversion would end at the NUL: refused as the
// engine refuses one that reaches it whole. A refusal of a nested condition would show it cut.
void refuseConditionTextsHoldingNul(const py::handle& condition) {
    refuseTextsHoldingNul(
        condition, [](const std::string& why) { throw BindDataException("streamFilter: the condition's text " + why); },
        "text");
}

// A filter's keys are judged before the conversion, which would end a key at a NUL: "condition\0x"
// would be taken as the condition, replacing one given beside it without a word.
void refuseFilterKeysHoldingNul(const py::handle& filters) {
    const auto refuseWithin = [](const py::handle& filter) {
        if (!PyDict_Check(filter.ptr())) return;
        for (const auto& item : py::reinterpret_borrow<py::dict>(filter)) {
            const KeyText text = keyText(item.first);
            if (text.kind == KeyText::TEXT && text.name == "condition") refuseConditionTextsHoldingNul(item.second);
            if (const std::string nul = nulKeyReadAs(text, "key"); !nul.empty())
                throw BindDataException("streamFilter: a filter key must not hold a NUL character: " + nul);
        }
    };
    if (converter::holdsPythonObjects(filters)) {
        for (const auto& filter : py::reinterpret_borrow<py::sequence>(filters.attr("tolist")())) refuseWithin(filter);
    } else if (PyList_Check(filters.ptr()) || PyTuple_Check(filters.ptr())) {
        for (const auto& filter : py::reinterpret_borrow<py::sequence>(filters)) refuseWithin(filter);
    } else {
        refuseWithin(filters);
    }
}

// A name given as a text (an engine's name, a key, time, context or filter column; a str, an engine
// text, bytes or a NumPy text array; alone, in a list or a tuple, in a Series or array of objects, or
// as a 0-d array's value) holding a NUL: read as a name it would end there, and a column named up to it
// would be read in its place. Refused in the words the engine refuses such a name with when a script
// gives it, on every form a refused conversion as any other (DataError).
void refuseNamesHoldingNul(const py::handle& arg, const std::string& function) {
    const auto refuse = [&](const std::string& why) { throw BindDataException(function + ": the name " + why); };
    refuseTextsHoldingNul(arg, refuse, "name");
    // An engine text, bytes or a NumPy text array is a name here as a str is, refused alike, alone or
    // within a list, a tuple or a Series or array of objects.
    if (const auto kept = keptTextWithNulWithin(arg)) refuse(hcx::Util::nulInText(*kept, "name"));
}

// The filter column's type, where the dummy table (an engine table) has a column of that name.
bool filterColumnType(const py::args& args, converter::Type& type) {
    if (args.size() < 4 || !py::isinstance<CorvaneConstant>(args[1]) || !PyUnicode_Check(args[3].ptr())) return false;
    const hcx::ConstantSP table = args[1].cast<const CorvaneConstant&>().getConstant();
    if (!table->isTable()) return false;
    const int column = static_cast<const hcx::Table&>(*table).getColumnIndex(args[3].cast<std::string>());
    if (column < 0) return false;
    const hcx::ConstantSP values = table->getColumn(column);
    if (values->isArrayVector() || values->getType() == hcx::DT_ANY) return false;
    type = converter::makeType(values->getType(), values->getExtraParamForType());
    return true;
}

// A filter's condition values from Python the plain reading takes no type for (an int past LONG on a
// DECIMAL128 or DOUBLE column) are read as the filter column's type reads them, refused in its words.
py::object conditionsForColumn(const py::args& args) {
    converter::Type type;
    if (!filterColumnType(args, type)) return args[2];
    const auto readOne = [&type](py::handle filter) -> py::object {
        if (!PyDict_Check(filter.ptr())) return py::reinterpret_borrow<py::object>(filter);
        py::dict copy;
        for (const auto& item : py::reinterpret_borrow<py::dict>(filter)) {
            copy[item.first] = item.second;
            const KeyText key = keyText(item.first);
            if (key.kind != KeyText::TEXT || key.name != "condition" || item.second.is_none() ||
                py::isinstance<CorvaneConstant>(item.second) || PyUnicode_Check(item.second.ptr()))
                continue;
            try {
                converter::Converter::toConstant(item.second);
            } catch (const BindDataException&) {
                copy[item.first] = CorvaneConstant::wrap(converter::Converter::toConstant(item.second, type));
            }
        }
        return copy;
    };
    if (!PyList_Check(args[2].ptr()) && !PyTuple_Check(args[2].ptr())) return readOne(args[2]);
    py::list filters;
    for (const auto& filter : py::reinterpret_borrow<py::sequence>(args[2])) filters.append(readOne(filter));
    return filters;
}

py::object createStreamEngine(const EngineType& type, const py::args& args) {
    if (type == EngineType::StreamFilterEngine && args.size() > 2) refuseFilterKeysHoldingNul(args[2]);
    std::vector<hcx::ConstantSP> arguments;
    arguments.reserve(args.size());
    for (std::size_t i = 0; i < args.size(); ++i) {
        const py::object arg = type == EngineType::StreamFilterEngine && i == 2 ? conditionsForColumn(args) : args[i];
        arguments.push_back(arg.is_none() ? converter::Converter::getVoid() : converter::Converter::toConstant(arg));
    }
    const std::string name =
        type == EngineType::StreamFilterEngine ? std::string("streamFilter") : "create" + getEngineTypeName(static_cast<int>(type));
    for (const auto& arg : args) refuseNamesHoldingNul(arg, name);
    hcx::Heap* heap = ContextStack::currentHeap();
    hcx::FunctionDefSP def = hcx::Util::getFuncDefFromHeap(heap, name);
    if (def.isNull()) throw BindProgrammingException("The engine function " + name + " is not available.");
    hcx::ConstantSP engine = def->call(heap, arguments);
    if (engine.isNull() || !engine->isTable() || dynamic_cast<const hcx::AbstractStreamEngine*>(engine.get()) == nullptr)
        throw BindProgrammingException("The engine function " + name + " did not return a stream engine.");
    return CorvaneStreamingEngine::wrap(engine);
}

template <class W>
void registerEngineClass(py::module_& m, const char* name) {
    py::class_<W, CorvaneStreamingEngine> cls(m, name);
    cls.attr("engine_type") = py::cast(W::ENGINE_TYPE);
}

}  // namespace

hcx::ConstantSP fetchEngineStat(const hcx::ConstantSP& engine) {
    std::vector<hcx::ConstantSP> none;
    // Each engine reports under its own lock, which a delivery thread may hold while its Python
    // metric waits for the interpreter lock: read the statistics without holding it.
    hcx::Heap* const session = ContextStack::currentHeap();
    hcx::ConstantSP stats = withoutGil([&] { return hcx::OperatorImp::getStreamEngineStat(session, none); });
    const auto* streamEngine = engine.getAs<hcx::AbstractStreamEngine>();
    // A dropped engine's name may name a newer engine now: its statistics are not this one's.
    if (streamEngine->isDropped()) throw BindProgrammingException("Engine is invalid.");
    hcx::ConstantSP member = stats->getMember(streamEngine->getEngineType());
    if (member.isNull() || member->isNull() || !member->isTable()) throw BindProgrammingException("Engine is invalid.");
    hcx::ConstantSP row = getRowByKey(member, "name", streamEngine->getEngineName());
    if (row.isNull() || row->isNull() || row->getType() == hcx::DT_VOID) throw BindProgrammingException("Engine has no stat.");
    return row;
}

void registerStreamingEngines(py::module_& m) {
    m.def("_create_engine", &createStreamEngine);
    py::enum_<EngineType> engineType(m, "EngineType");
    engineType.value("StreamBroadcastEngine", EngineType::StreamBroadcastEngine)
        .value("TimeSeriesEngine", EngineType::TimeSeriesEngine)
        .value("CrossSectionalEngine", EngineType::CrossSectionalEngine)
        .value("ReactiveStateEngine", EngineType::ReactiveStateEngine)
        .value("StreamFilterEngine", EngineType::StreamFilterEngine)
        .value("ExtensionEngine", EngineType::ExtensionEngine);
    engineType.def_static("get_from_str", [](const std::string& name) {
        auto found = engineTypesByName().find(name);
        return found == engineTypesByName().end() ? EngineType::ExtensionEngine : found->second;
    });

    py::class_<CorvaneStreamingEngine, CorvaneTable> streamEngine(m, "StreamEngine");
    streamEngine.def_property_readonly("stat", &CorvaneStreamingEngine::getStat);
    registerEngineClass<CorvaneStreamBroadcastEngine>(m, "StreamBroadcastEngine");
    registerEngineClass<CorvaneTimeSeriesEngine>(m, "TimeSeriesEngine");
    registerEngineClass<CorvaneCrossSectionalEngine>(m, "CrossSectionalEngine");
    registerEngineClass<CorvaneReactiveStateEngine>(m, "ReactiveStateEngine");
    registerEngineClass<CorvaneStreamFilterEngine>(m, "StreamFilterEngine");

    auto& factories = streamEngineFactories();
    factories["StreamBroadcastEngine"] = &wrapEngine<CorvaneStreamBroadcastEngine>;
    factories["TimeSeriesEngine"] = &wrapEngine<CorvaneTimeSeriesEngine>;
    factories["CrossSectionalEngine"] = &wrapEngine<CorvaneCrossSectionalEngine>;
    factories["ReactiveStreamEngine"] = &wrapEngine<CorvaneReactiveStateEngine>;
    factories["StreamFilter"] = &wrapEngine<CorvaneStreamFilterEngine>;
}

}  // namespace pybind_halcyra
