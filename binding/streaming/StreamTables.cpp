// Stream tables for Python: create_stream_table, convert_stream_table, the StreamTable class with
// its persistence settings, and the StreamTableInfo and PersistenceMetaInfo records.
#include <climits>

#include "converter/Converter.h"
#include "converter/SetsDictsTables.h"
#include "errors/BindExceptions.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Scalar.h"
#include "hcx/StreamTable.h"
#include "hcx/StreamTablePersistence.h"
#include "hcx/StringScalar.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "session/ContextStack.h"
#include "streaming/StreamingRegistration.h"
#include "wrappers/Containers.h"

namespace py = pybind11;

namespace pybind_halcyra {

namespace {

// Turns Python arguments into engine constants, hands them to the stream table operators and
// brings the answers back as wrapped tables or plain records. An operator tells its arguments
// apart by position alone, so the order in each argument vector matters. The heap is looked up
// anew for each call, so an operation runs in the context current at that moment. Methods that
// change settings return the table itself for chaining, while the properties question the engine
// again at each read and keep nothing between reads.
hcx::Heap* heap() { return ContextStack::currentHeap(); }

// The engine's column type code: decimals carry their scale.
int columnTypeCode(const converter::Type& type) {
    // The first half of the type is the engine code, the second the scale, which matters for
    // decimals only.
    const int code = static_cast<int>(type.first);
    // Codes above 63 are array types lying 64 above their element type, so 70 is looked up as 6
    // while 63 stays 63. Without this step an array of decimals would miss the category test and
    // lose its scale.
    const int base = code > 63 ? code - 64 : code;
    if (hcx::Util::getCategory(base) != hcx::DENARY) return code;
    // The low 16 bits keep the code, array offset included, the scale starts at bit 16 and the top
    // bit marks the packed form. A code of 37 with scale 4 gives 0x25 | 0x40000 | 0x80000000 =
    // 0x80040025, a negative number once it is an int. The work is done unsigned so that the top
    // bit can be set without signed overflow.
    return static_cast<int>((static_cast<unsigned>(code) & 0xFFFFu) | (static_cast<unsigned>(type.second) << 16) | 0x80000000u);
}

// The converter reads a text that names no type as VOID: such a column would silently hold nothing.
// "VOID" itself names a type; the engine refuses it as a column type.
void refuseUnknownTypeNames(const py::dict& schema, const char* function) {
    // Only str values are judged here; a DataType or an integer code passes on to the TableChecker
    // that both callers build next.
    for (const auto& item : schema) {
        if (!PyUnicode_Check(item.second.ptr())) continue;
        const std::string text = item.second.cast<std::string>();
        // The remainder drops the array offset, so an array of VOID is caught as well as a plain
        // one.
        if (static_cast<int>(converter::parseTypeString(text).first) % hcx::ARRAY_TYPE_BASE != hcx::DT_VOID) continue;
        // Upper case and the loop make the spellings of VOID alike: "void[][]" becomes "VOID[][]",
        // then "VOID[]", then "VOID", and is let through.
        std::string bare = hcx::Util::upper(text);
        while (hcx::Util::endWith(bare, "[]")) bare.resize(bare.size() - 2);
        if (bare == "VOID") continue;
        // The column name goes through py::str, so a key that is not a str can still be shown in
        // the message.
        throw BindDataException(std::string(function) + ": the type of column " + py::str(item.first).cast<std::string>() +
                                " must be a type name, a DataType or an integer type code; got " +
                                std::string(py::repr(item.second)) + " (str), which is no type.");
    }
}

// Both numbers arrive unsigned, so pybind11 turns a negative one away before this body runs. The
// range test must precede the casts to int below: 2147483647 passes and 2147483648 is refused. The
// three engine arguments are the pair of numbers, the column names and the type codes.
py::object createStreamTable(const py::dict& schema, unsigned long long size, unsigned long long capacity) {
    refuseUnknownTypeNames(schema, "create_stream_table");
    converter::TableChecker checker(schema);
    // The engine takes both as INT: larger values would wrap around.
    if (size > INT_MAX || capacity > INT_MAX)
        throw BindDataException("create_stream_table: the size and the capacity must be within 0 to 2147483647.");
    // Names and types are filled in step from one walk over the checker, so the same index in both
    // vectors means the same column.
    hcx::VectorSP names(hcx::Util::createVector(hcx::DT_STRING, 0, 0));
    hcx::VectorSP types(hcx::Util::createVector(hcx::DT_INT, 0, 0));
    for (const auto& column : checker) {
        names->append(new hcx::String(column.first));
        types->append(new hcx::Int(columnTypeCode(column.second)));
    }
    // A pair is a two-element vector with its form changed; the form tells the engine to read it
    // as one argument of two numbers.
    hcx::VectorSP pair(hcx::Util::createVector(hcx::DT_INT, 2, 2));
    pair->setForm(hcx::DF_PAIR);
    // The capacity goes first here although Python passes the size first. Both are plain INTs, so
    // nothing in the types would reveal a swap.
    pair->set(0, new hcx::Int(static_cast<int>(capacity)));
    pair->set(1, new hcx::Int(static_cast<int>(size)));
    std::vector<hcx::ConstantSP> args{pair, names, types};
    return CorvaneTable::wrap(hcx::OperatorImp::streamTable(heap(), args));
}

// Takes its rows from existing data: the schema steers the conversion to a table, and the same
// operator as in createStreamTable then gets that table as its single argument instead of the
// three parts.
py::object convertStreamTable(const py::object& data, const py::dict& schema) {
    // Declared outside the block because it must outlive the checker, which is needed only while
    // the data is converted.
    hcx::ConstantSP table;
    {
        refuseUnknownTypeNames(schema, "convert_stream_table");
        converter::TableChecker checker(schema);
        table = converter::Converter::toConstant_Table(data, checker);
    }
    std::vector<hcx::ConstantSP> args{table};
    return CorvaneTable::wrap(hcx::OperatorImp::streamTable(heap(), args));
}

// ---- persistence settings ----

using EngineOperation = hcx::ConstantSP (*)(hcx::Heap*, std::vector<hcx::ConstantSP>&);

// The table is always argument 0 and the rest follow in the order given. The vector is a named
// local because the operators take it by non-const reference. The operator's return value is
// dropped, so this suits operations run for their effect.
void callOn(const CorvaneStreamingTable& table, EngineOperation operation, std::vector<hcx::ConstantSP> rest) {
    std::vector<hcx::ConstantSP> args{table.getConstant()};
    args.insert(args.end(), rest.begin(), rest.end());
    operation(heap(), args);
}

hcx::ConstantSP flagOf(bool value) { return new hcx::Bool(value ? 1 : 0); }
hcx::ConstantSP longOf(long long value) { return new hcx::Long(value); }

// The caller names the engine type wanted, here text or DURATION, and it is passed to the
// converter along with the value.
hcx::ConstantSP scalarAs(const py::object& value, int type) {
    return converter::Converter::toConstant_Scalar(value, converter::makeType(type), true);
}

// A column name given as a Python text reaches the engine whole, a NUL in it too, for the engine to
// refuse as it refuses one given set_timestamp_column; the conversion would end it at the NUL.
hcx::ConstantSP columnNameOf(const py::object& value) {
    if (py::isinstance<py::str>(value)) return new hcx::String(value.cast<std::string>());
    // Anything but a str takes the converter's road, with STRING as the wanted type.
    return scalarAs(value, hcx::DT_STRING);
}

// Every argument is checked and converted before the single engine call at the end, so a refusal
// here leaves the table's settings as they were.
CorvaneStreamingTable& enablePersistence(CorvaneStreamingTable& self, bool asynWrite, bool compress, long long cacheSize,
                                         long long retentionMinutes, const std::string& flushMode, const py::object& preCache,
                                         const py::object& timeColumn, const py::object& purgeInterval, const py::object& retentionTime) {
    hcx::ConstantSP preCacheValue;
    if (preCache.is_none()) {
        preCacheValue = converter::Converter::getVoid();
    } else if (py::isinstance<py::int_>(preCache)) {
        // A Python bool is an int too, so pre_cache=True is taken as 1.
        preCacheValue = longOf(preCache.cast<long long>());
    } else {
        // Left out, the slot would reach the engine holding nothing at all.
        throw BindDataException("pre_cache must be None or an int.");
    }
    // The engine gets the mode as a number, 0 for async and 1 for sync. The match is exact, so
    // "Sync" is refused.
    long long flush = 0;
    if (flushMode == "async") flush = 0;
    else if (flushMode == "sync") flush = 1;
    else throw BindProgrammingException("The flush mode must be 'async' or 'sync'.");
    // Counts how many of the three purge settings are present. Without a cache size only 0 (no
    // purging) or 3 (the full set) may pass: a time column and an interval without a retention
    // time count 2 and are refused.
    const int given = !timeColumn.is_none() + !purgeInterval.is_none() + !retentionTime.is_none();
    if (cacheSize == 0 && given != 0 && given != 3)
        throw BindDataException("cache_purge_time_column, cache_purge_interval, cache_retention_time must be specified at the same time.");
    // Purge settings given beside a cache size reach the engine, which refuses the pair: never dropped.
    const hcx::ConstantSP column = timeColumn.is_none() ? converter::Converter::getVoid() : columnNameOf(timeColumn);
    const hcx::ConstantSP interval = purgeInterval.is_none() ? converter::Converter::getVoid() : scalarAs(purgeInterval, hcx::DT_DURATION);
    const hcx::ConstantSP retention = retentionTime.is_none() ? converter::Converter::getVoid() : scalarAs(retentionTime, hcx::DT_DURATION);
    // Nine values follow the table, and one left out is sent as a void so that those after it keep
    // their places. A cache size of 0 counts as left out. With all the Python defaults the list is
    // true, true, void, 1440, 0, void, void, void, void.
    callOn(self, &hcx::OperatorImp::enableTablePersistence,
           {flagOf(asynWrite), flagOf(compress), cacheSize != 0 ? longOf(cacheSize) : converter::Converter::getVoid(),
            longOf(retentionMinutes), longOf(flush), column, interval, retention, preCacheValue});
    return self;
}

// Four values follow the table: the size, or a void when it is 0, then the column, the interval
// and the retention time. Unlike enablePersistence it has no None test of its own, so a None goes
// to the converter with the type wanted for that slot.
CorvaneStreamingTable& enableCachePurge(CorvaneStreamingTable& self, long long cacheSize, const py::object& timeColumn,
                                        const py::object& purgeInterval, const py::object& retentionTime) {
    hcx::ConstantSP column = columnNameOf(timeColumn);
    hcx::ConstantSP interval = scalarAs(purgeInterval, hcx::DT_DURATION);
    hcx::ConstantSP retention = scalarAs(retentionTime, hcx::DT_DURATION);
    // Settings given beside a size reach the engine too, which refuses the pair: never dropped.
    callOn(self, &hcx::OperatorImp::enableTableCachePurge,
           {cacheSize != 0 ? longOf(cacheSize) : converter::Converter::getVoid(), column, interval, retention});
    return self;
}

// ---- what the engine reports ----

struct StreamTableProperty {
    // The record is a snapshot: its plain values are copied out of the engine's answer and do not
    // follow later changes to the table.
    std::string name;
    bool shared = false;
    bool persisted = false;
    bool cachePurgeEnabled = false;
    std::string filterColumn;
    std::string timeStampColumn;
    long long cacheSize = 0;
    std::string cachePurgeTimeColumn;
    // The two durations stay engine constants, so Python receives them with their unit; they are
    // null when the engine reports no such member.
    hcx::ConstantSP cachePurgeInterval;
    hcx::ConstantSP cacheRetentionTime;
    long long columns = 0;
    long long rowsInMemory = 0;
    long long totalRows = 0;
    long long memoryUsed = 0;
};

// A snapshot like StreamTableProperty, but made of plain values only, so its getters need no
// conversion to None.
struct PersistenceMetaInfo {
    long long sizeInMemory = 0;
    bool asynWrite = false;
    long long totalSize = 0;
    bool compress = false;
    long long memoryOffset = 0;
    long long sizeOnDisk = 0;
    long long retentionMinutes = 0;
    std::string persistenceDir;
    long long hashValue = 0;
    long long diskOffset = 0;
};

// Readers of one dictionary member each; a missing member reads as empty, false or 0.
struct Report {
    // Must hold the engine's answer before a reader is called, since each reader goes through
    // member(), which dereferences it.
    hcx::ConstantSP dict;
    hcx::ConstantSP member(const char* key) const { return dict->getMember(std::string(key)); }
    std::string text(const char* key) const {
        hcx::ConstantSP v = member(key);
        return v.isNull() ? std::string() : v->getString();
    }
    bool flag(const char* key) const {
        hcx::ConstantSP v = member(key);
        // Two different nulls are tested: no such member at all, and a member whose value is null.
        // Both read as false; the first test must come first because the second dereferences the
        // pointer.
        return !v.isNull() && !v->isNull() && v->getBool() != 0;
    }
    long long number(const char* key) const {
        hcx::ConstantSP v = member(key);
        // Only a missing member turns into 0; a member that is present gives whatever its getLong
        // returns.
        return v.isNull() ? 0 : v->getLong();
    }
};

// Fetches the whole report in one engine call, even when the caller wants a single flag from it.
StreamTableProperty readStreamTableProperty(const hcx::ConstantSP& table) {
    std::vector<hcx::ConstantSP> args{table};
    Report r{hcx::OperatorImp::getStreamTableProperty(heap(), args)};
    StreamTableProperty p;
    // The keys must match the engine's spelling exactly: a mistyped key raises no error here but
    // reads as empty, false or 0.
    p.name = r.text("name");
    p.shared = r.flag("shared");
    p.persisted = r.flag("persisted");
    p.cachePurgeEnabled = r.flag("cachePurgeEnabled");
    p.filterColumn = r.text("filterColumn");
    p.timeStampColumn = r.text("timeStampColumn");
    p.cacheSize = r.number("cacheSize");
    p.cachePurgeTimeColumn = r.text("cachePurgeTimeColumn");
    // Taken by member() rather than text(), to keep the duration itself and to let a missing one
    // stay null.
    p.cachePurgeInterval = r.member("cachePurgeInterval");
    p.cacheRetentionTime = r.member("cacheRetentionTime");
    p.columns = r.number("columns");
    p.rowsInMemory = r.number("rowsInMemory");
    p.totalRows = r.number("totalRows");
    p.memoryUsed = r.number("memoryUsed");
    return p;
}

// Works as readStreamTableProperty does, with another operator and another set of keys.
PersistenceMetaInfo readPersistenceMeta(const hcx::ConstantSP& table) {
    std::vector<hcx::ConstantSP> args{table};
    Report r{hcx::OperatorImp::getPersistenceMeta(heap(), args)};
    PersistenceMetaInfo p;
    p.sizeInMemory = r.number("sizeInMemory");
    p.asynWrite = r.flag("asynWrite");
    p.totalSize = r.number("totalSize");
    p.compress = r.flag("compress");
    p.memoryOffset = r.number("memoryOffset");
    p.sizeOnDisk = r.number("sizeOnDisk");
    p.retentionMinutes = r.number("retentionMinutes");
    p.persistenceDir = r.text("persistenceDir");
    p.hashValue = r.number("hashValue");
    p.diskOffset = r.number("diskOffset");
    return p;
}

// Python sees None for an empty text, so a missing member and an empty name look the same there.
// Both branches are cast to py::object because the conditional needs one common type.
py::object textOrNone(const std::string& text) { return text.empty() ? py::object(py::none()) : py::object(py::str(text)); }

// The null test comes before wrapping, so a duration the engine did not report shows as None.
py::object durationOf(const hcx::ConstantSP& value) {
    return value.isNull() ? py::object(py::none()) : CorvaneConstant::wrap(value);
}

}  // namespace

void registerStreamTableFunctions(py::module_& m) {
    // Its arguments are given no names, so Python can pass them by position only.
    m.def("convert_stream_table", &convertStreamTable);
    // Named for help(), and positional only as before.
    m.def("create_stream_table", &createStreamTable, py::arg("schema"), py::arg("size"), py::arg("capacity"), py::pos_only());
}

void registerStreamTableClasses(py::module_& m) {
    // No constructor is bound, so Python gets such a record only from StreamTable.info. Both
    // record classes are registered ahead of StreamTable, so that the signatures pybind11 writes
    // for its properties can use their Python names.
    py::class_<StreamTableProperty> info(m, "StreamTableInfo");
    info.def_property_readonly("cache_size", [](const StreamTableProperty& p) { return p.cacheSize; });
    info.def_property_readonly("cache_purge_time_column", [](const StreamTableProperty& p) { return textOrNone(p.cachePurgeTimeColumn); });
    info.def_property_readonly("cache_purge_interval", [](const StreamTableProperty& p) { return durationOf(p.cachePurgeInterval); });
    info.def_property_readonly("cache_retention_time", [](const StreamTableProperty& p) { return durationOf(p.cacheRetentionTime); });
    info.def_property_readonly("rows_in_memory", [](const StreamTableProperty& p) { return p.rowsInMemory; });
    info.def_property_readonly("total_rows", [](const StreamTableProperty& p) { return p.totalRows; });
    info.def_property_readonly("memory_used", [](const StreamTableProperty& p) { return p.memoryUsed; });

    py::class_<PersistenceMetaInfo> meta(m, "PersistenceMetaInfo");
    meta.def_property_readonly("size_in_memory", [](const PersistenceMetaInfo& p) { return p.sizeInMemory; });
    meta.def_property_readonly("asyn_write", [](const PersistenceMetaInfo& p) { return p.asynWrite; });
    meta.def_property_readonly("total_size", [](const PersistenceMetaInfo& p) { return p.totalSize; });
    meta.def_property_readonly("compress", [](const PersistenceMetaInfo& p) { return p.compress; });
    meta.def_property_readonly("memory_offset", [](const PersistenceMetaInfo& p) { return p.memoryOffset; });
    meta.def_property_readonly("retention_minutes", [](const PersistenceMetaInfo& p) { return p.retentionMinutes; });
    meta.def_property_readonly("persistence_dir", [](const PersistenceMetaInfo& p) { return p.persistenceDir; });
    meta.def_property_readonly("hash_value", [](const PersistenceMetaInfo& p) { return p.hashValue; });
    meta.def_property_readonly("disk_offset", [](const PersistenceMetaInfo& p) { return p.diskOffset; });

    // CorvaneTable must already be registered when this line runs, since pybind11 looks up the
    // base class at once.
    py::class_<CorvaneStreamingTable, CorvaneTable> table(m, "StreamTable");
    registerStreamTableSubscribe(table);
    // The defaults keep 1440 minutes, which is one day, and write asynchronously with compression.
    // The method returns its own table, so t.enable_persistence().set_filter_column("x") works on
    // one table throughout.
    table.def("enable_persistence", &enablePersistence, py::arg("asyn_write") = true, py::arg("compress") = true, py::arg("cache_size") = 0,
              py::arg("retention_minutes") = 1440, py::arg("flush_mode") = "async", py::arg("pre_cache") = py::none(),
              py::arg("cache_purge_time_column") = py::none(), py::arg("cache_purge_interval") = py::none(),
              py::arg("cache_retention_time") = py::none(), py::return_value_policy::reference_internal);
    table.def("enable_cache_purge", &enableCachePurge, py::arg("cache_size") = 0, py::arg("cache_purge_time_column") = py::none(),
              py::arg("cache_purge_interval") = py::none(), py::arg("cache_retention_time") = py::none(),
              py::return_value_policy::reference_internal);
    table.def(
        "disable_persistence",
        [](CorvaneStreamingTable& self) -> CorvaneStreamingTable& {
            // An empty list leaves the table as the only argument.
            callOn(self, &hcx::OperatorImp::disableTablePersistence, {});
            return self;
        },
        py::return_value_policy::reference_internal);
    table.def(
        "clear_persistence",
        [](CorvaneStreamingTable& self) -> CorvaneStreamingTable& {
            callOn(self, &hcx::OperatorImp::clearTablePersistence, {});
            return self;
        },
        py::return_value_policy::reference_internal);
    table.def(
        "set_timestamp_column",
        [](CorvaneStreamingTable& self, const std::string& name) -> CorvaneStreamingTable& {
            // The name is built from the std::string, so its full length reaches the engine, even
            // with a NUL inside.
            callOn(self, &hcx::OperatorImp::setStreamTableTimestamp, {new hcx::String(name)});
            return self;
        },
        py::arg("name"), py::return_value_policy::reference_internal);
    table.def(
        "set_filter_column",
        [](CorvaneStreamingTable& self, const std::string& name) -> CorvaneStreamingTable& {
            callOn(self, &hcx::OperatorImp::setStreamTableFilterColumn, {new hcx::String(name)});
            return self;
        },
        py::arg("name"), py::return_value_policy::reference_internal);
    // Reads the engine's present state, so the answer follows enable_persistence and
    // disable_persistence without any flag kept on this side.
    table.def_property_readonly("is_persisted", [](const CorvaneStreamingTable& self) -> py::object {
        return py::bool_(readStreamTableProperty(self.getConstant()).persisted);
    });
    table.def_property_readonly("is_cache_purge", [](const CorvaneStreamingTable& self) -> py::object {
        return py::bool_(readStreamTableProperty(self.getConstant()).cachePurgeEnabled);
    });
    // Each read builds a new record; code that needs several values that belong together should
    // read the property once and keep the result.
    table.def_property_readonly("persistence_meta", [](const CorvaneStreamingTable& self) { return readPersistenceMeta(self.getConstant()); });
    table.def_property_readonly("info", [](const CorvaneStreamingTable& self) { return readStreamTableProperty(self.getConstant()); });
    // None stands for a table on which no timestamp column is reported.
    table.def_property_readonly("timestamp_column", [](const CorvaneStreamingTable& self) {
        return textOrNone(readStreamTableProperty(self.getConstant()).timeStampColumn);
    });
    table.def_property_readonly("filter_column", [](const CorvaneStreamingTable& self) {
        return textOrNone(readStreamTableProperty(self.getConstant()).filterColumn);
    });
}

}  // namespace pybind_halcyra
