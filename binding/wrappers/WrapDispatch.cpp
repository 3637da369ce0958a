// CorvaneConstant::wrap and its four sub-dispatchers: the one road from an engine constant to the
// Python object of its most specific wrapper class. Forms and scalar types are a fixed switch on
// the constant's header; only tables cost engine calls.
#include "errors/BindExceptions.h"
#include "functions/CorvaneFunctionDef.h"
#include "functions/CorvaneMetaCode.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StreamEngine.h"
#include "hcx/Table.h"
#include "hcx/Void.h"
#include "wrappers/Containers.h"
#include "wrappers/Scalars.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

// Chooses the Python wrapper class for an engine constant by narrowing in steps: the form first,
// then the type code of a scalar or vector, or the table type, and last the type name of a stream
// engine. Forms, scalar types and table types without a case of their own fall back to a general
// wrapper, whereas an unrecognised stream engine throws. Stream engines are resolved through two
// shared registries, so a factory or matcher has to be registered before an engine it serves is
// wrapped. The value must hold a constant, since its header is read at once.
py::object CorvaneConstant::wrap(const hcx::ConstantSP& value) {
    switch (value->getForm()) {
        case hcx::DF_SCALAR: return CorvaneScalar::wrap(value);
        case hcx::DF_VECTOR: return CorvaneVector::wrap(value);
        case hcx::DF_PAIR: return newWrapper<CorvanePair>(value);
        case hcx::DF_MATRIX: return newWrapper<CorvaneMatrix>(value);
        case hcx::DF_SET: return newWrapper<CorvaneSet>(value);
        case hcx::DF_DICTIONARY: return newWrapper<CorvaneDictionary>(value);
        case hcx::DF_TABLE: return CorvaneTable::wrap(value);
        default: return newWrapper<CorvaneUnknown>(value);
    }
}

py::object CorvaneConstant::wrapFor(const hcx::ConstantSP& value, long long reader) {
    py::object wrapped = wrap(value);
    // The cast yields a reference to the wrapper inside `wrapped`, so readFor acts on the very
    // object that is returned. The test is on the Python class, so it also covers a stream table,
    // which is cast as a CorvaneTable; for any other result `reader` is ignored.
    if (py::isinstance<CorvaneTable>(wrapped)) wrapped.cast<CorvaneTable&>().readFor(reader);
    return wrapped;
}

namespace {

bool isModuleHandle(const hcx::ConstantSP& value) {
    // The cast checks the C++ class behind the type code: a value typed DT_HANDLE that is not an
    // hcx::Handle gives null here and counts as no match, instead of being read as a handle.
    const auto* handle = dynamic_cast<const hcx::Handle*>(value.get());
    return handle != nullptr && handle->getKind() == 3;
}

}  // namespace

py::object CorvaneScalar::wrap(const hcx::ConstantSP& value) {
    switch (value->getType()) {
        // Every void comes back as the shared null, whichever flavour it was.
        case hcx::DT_VOID: return newWrapper<CorvaneVoid>(hcx::Expression::null_);
        case hcx::DT_BOOL: return newWrapper<CorvaneBool>(value);
        case hcx::DT_CHAR: return newWrapper<CorvaneChar>(value);
        case hcx::DT_SHORT: return newWrapper<CorvaneShort>(value);
        case hcx::DT_INT: return newWrapper<CorvaneInt>(value);
        case hcx::DT_LONG: return newWrapper<CorvaneLong>(value);
        case hcx::DT_DATE: return newWrapper<CorvaneDate>(value);
        case hcx::DT_MONTH: return newWrapper<CorvaneMonth>(value);
        case hcx::DT_TIME: return newWrapper<CorvaneTime>(value);
        case hcx::DT_MINUTE: return newWrapper<CorvaneMinute>(value);
        case hcx::DT_SECOND: return newWrapper<CorvaneSecond>(value);
        case hcx::DT_DATETIME: return newWrapper<CorvaneDateTime>(value);
        case hcx::DT_TIMESTAMP: return newWrapper<CorvaneTimestamp>(value);
        case hcx::DT_NANOTIME: return newWrapper<CorvaneNanoTime>(value);
        case hcx::DT_NANOTIMESTAMP: return newWrapper<CorvaneNanoTimestamp>(value);
        case hcx::DT_FLOAT: return newWrapper<CorvaneFloat>(value);
        case hcx::DT_DOUBLE: return newWrapper<CorvaneDouble>(value);
        case hcx::DT_STRING: return newWrapper<CorvaneString>(value);
        case hcx::DT_UUID: return newWrapper<CorvaneUuid>(value);
        // Function definitions, and metacode below, go to their own class's wrap function instead
        // of straight to newWrapper.
        case hcx::DT_FUNCTIONDEF: return CorvaneFunctionDef::wrapDefinition(value);
        case hcx::DT_HANDLE:
            // The type code alone does not decide here: a handle of another kind is still wrapped,
            // but as CorvaneUnknown.
            return isModuleHandle(value) ? newWrapper<CorvaneHandle>(value) : newWrapper<CorvaneUnknown>(value);
        case hcx::DT_CODE: return CorvaneMetaCode::wrapCode(value);
        case hcx::DT_RESOURCE: return newWrapper<CorvaneResource>(value);
        case hcx::DT_DATEHOUR: return newWrapper<CorvaneDateHour>(value);
        case hcx::DT_IPADDR: return newWrapper<CorvaneIpaddr>(value);
        case hcx::DT_INT128: return newWrapper<CorvaneInt128>(value);
        case hcx::DT_BLOB: return newWrapper<CorvaneBlob>(value);
        case hcx::DT_POINT: return newWrapper<CorvanePoint>(value);
        case hcx::DT_DURATION: return newWrapper<CorvaneDuration>(value);
        case hcx::DT_DECIMAL32: return newWrapper<CorvaneDecimal32>(value);
        case hcx::DT_DECIMAL64: return newWrapper<CorvaneDecimal64>(value);
        case hcx::DT_DECIMAL128: return newWrapper<CorvaneDecimal128>(value);
        // SYMBOL, DATASOURCE, ANY, COMPRESS, DICTIONARY, the unnamed codes, COMPLEX, 40 and above.
        default: return newWrapper<CorvaneUnknown>(value);
    }
}

py::object CorvaneVector::wrap(const hcx::ConstantSP& value) {
    const int type = value->getType();
    // Array vectors are recognised by range, not by a list of codes: a type code equal to
    // ARRAY_TYPE_BASE or above it is one. Codes below it other than DT_ANY give a plain Vector.
    if (type >= hcx::ARRAY_TYPE_BASE) return newWrapper<CorvaneArrayVector>(value);
    if (type == hcx::DT_ANY) return newWrapper<CorvaneAnyVector>(value);
    return newWrapper<CorvaneVector>(value);
}

py::object CorvaneTable::wrap(const hcx::ConstantSP& value) {
    const auto* table = dynamic_cast<const hcx::Table*>(value.get());
    // A value of table form that is not an hcx::Table counts as a basic table, so it skips both
    // special cases and ends as a plain CorvaneTable.
    const int tableType = table ? table->getTableType() : hcx::BASICTBL;
    // Held as a table: until the stream-table class is registered, a stream table is a plain Table.
    if (tableType == hcx::STREAMTBL) return py::cast(std::unique_ptr<CorvaneTable>(new CorvaneStreamingTable(value)));
    // This branch can throw: a stream engine that no factory or matcher takes is not wrapped as a
    // plain table.
    if (tableType == hcx::STREAMENGINE) return CorvaneStreamingEngine::wrap(value);
    return newWrapper<CorvaneTable>(value);
}

// The map is built on the first call, so code that registers during static initialisation finds it
// ready whatever the order of the source files. It is never deleted, so it also outlives the
// destructors of other statics. Callers get the map itself and add their factories through the
// reference.
std::unordered_map<std::string, StreamEngineFactory>& streamEngineFactories() {
    static auto* factories = new std::unordered_map<std::string, StreamEngineFactory>();
    return *factories;
}

// A vector, because order counts: matchers are tried in the order they stand here, so a narrow
// predicate belongs before a broader one that would accept the same values.
std::vector<std::pair<StreamEnginePredicate, StreamEngineFactory>>& streamEngineMatchers() {
    static auto* matchers = new std::vector<std::pair<StreamEnginePredicate, StreamEngineFactory>>();
    return *matchers;
}

py::object CorvaneStreamingEngine::wrap(const hcx::ConstantSP& value) {
    const auto* engine = dynamic_cast<const hcx::AbstractStreamEngine*>(value.get());
    // The name is left empty when the value is not an AbstractStreamEngine; the lookups below
    // still run, since a matcher judges the value itself and needs no name.
    const std::string engineType = engine ? engine->getEngineType() : std::string();
    const auto& factories = streamEngineFactories();
    auto found = factories.find(engineType);
    // An exact name wins over the matchers, which are not consulted once a factory is found.
    if (found != factories.end()) return found->second(value);
    for (const auto& [accepts, factory] : streamEngineMatchers()) {
        // The first predicate that accepts decides: if the second and third would both accept, the
        // second's factory builds the object and the third is not asked.
        if (accepts(value)) return factory(value);
    }
    throw hcx::RuntimeException("Unsupported StreamEngine: " + engineType);
}

}  // namespace pybind_halcyra
