// Table, StreamTable and the stream-engine texts, Iterator and Unknown: table naming, pandas
// conversions, column types, sharing and column access by attribute.
#include "converter/Converter.h"
#include "converter/PyObjs.h"
#include "converter/ToPandas.h"
#include "errors/BindExceptions.h"
#include "hcx/MetaCode.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "hcx/SpecialScalars.h"
#include "hcx/StreamEngine.h"
#include "hcx/StringScalar.h"
#include "hcx/Table.h"
#include "hcx/TableSnapshot.h"
#include "hcx/TextUtil.h"
#include "hcx/Void.h"
#include "runtime/WithoutGil.h"
#include "session/ContextStack.h"
#include "wrappers/Containers.h"
#include "wrappers/Enumerations.h"
#include "wrappers/WrapperSupport.h"

namespace pybind_halcyra {

namespace {

hcx::Table* tableOf(const hcx::ConstantSP& value) { return value.getAs<hcx::Table>(); }

// A name the engine accepts as a variable name: the first four characters of a new UUID's text.
std::string generatedTableName() {
    std::string candidate;
    while (!hcx::Util::isVariableCandidate(candidate)) {
        const std::string text = hcx::Uuid(true).getString();
        candidate = text.substr(0, 4);
    }
    return candidate;
}

hcx::ConstantSP stringScalar(const std::string& text) { return new hcx::String(text); }

}  // namespace

// ---- Table ----

CorvaneTable::CorvaneTable(const hcx::ConstantSP& table) : CorvaneConstant(table) {
    auto* t = dynamic_cast<hcx::Table*>(table.get());
    if (t == nullptr) return;
    const std::string current = t->isProvisionalName() ? std::string() : t->getName();
    if (!current.empty()) return;
    // A valid variable name is kept even while it is still provisional.
    if (hcx::Util::isVariableCandidate(t->getName())) return;
    t->setName(generatedTableName());
}

py::object CorvaneTable::getDataForm() const { return makeDataForm(hcx::DF_TABLE); }
py::object CorvaneTable::getDataType() const { return makeDataTypeOf(getConstant()); }
std::string CorvaneTable::OperatorStr() const { return getString(); }
std::string CorvaneTable::OperatorRepr() const {
    // A cut text says so, with the table's size (of the rows the text shows).
    const hcx::ConstantSP rows = readable();
    const std::string note = cutSizeNote(tableOf(rows)->rows(), "rows");
    std::string text = textOf(rows);
    if (note.empty()) return text;
    if (!text.empty() && text.back() != '\n') text += '\n';
    return text + "(" + note + ")";
}

py::object CorvaneTable::OperatorIter() const {
    // A table other threads change is iterated over the rows it has now, as to_pandas reads them.
    if (tableOf(getConstant())->getLock() == nullptr) return CorvaneIterator::iterate(getConstant());
    return CorvaneIterator::iterate(readCopy());
}

py::object CorvaneTable::OperatorGetAttr(const std::string& name) const {
    try {
        if (ContextStack::inMetaCodeContext()) {
            // Under a meta-code context the attribute is a column reference qualified by the table.
            const std::string tableName = tableOf(getConstant())->getName();
            std::vector<hcx::ConstantSP> args{stringScalar(name), hcx::Expression::void_, hcx::Expression::void_,
                                              stringScalar(tableName)};
            return CorvaneConstant::wrap(hcx::OperatorImp::sqlCol(currentHeap(), args));
        }
        // A column of its own, as t.a gives in a script: writing it leaves the table alone. A table
        // of transactions gives the column of the rows its reader sees, copying no other column.
        const hcx::Table& table = *tableOf(getConstant());
        if (table.getLock() == nullptr) return CorvaneConstant::wrap(hcx::columnCopy(table, name));
        return CorvaneConstant::wrap(withoutGil([&] { return hcx::seenColumn(table, reader_, name); }));
    } catch (...) {
        throw py::attribute_error("Attribute '" + hcx::Util::nulShown(name) + "' was not found.");
    }
}

hcx::ConstantSP CorvaneTable::readable() const {
    const hcx::ConstantSP& self = getConstant();
    if (dynamic_cast<const hcx::CommittedRows*>(self.get()) == nullptr) return self;
    const hcx::Table& table = *tableOf(self);
    return withoutGil([&] { return hcx::seenRows(table, reader_); });
}

long long CorvaneTable::readableSize() const {
    const hcx::ConstantSP& self = getConstant();
    if (dynamic_cast<const hcx::CommittedRows*>(self.get()) == nullptr) return CorvaneConstant::readableSize();
    const hcx::Table& table = *tableOf(self);
    // Counted under the table's lock, which is never waited for holding the GIL.
    return withoutGil([&] { return static_cast<long long>(hcx::seenSize(table, reader_)); });
}

hcx::ConstantSP CorvaneTable::readColumn(const hcx::ConstantSP& index) const {
    const hcx::ConstantSP& self = getConstant();
    if (dynamic_cast<const hcx::CommittedRows*>(self.get()) == nullptr) return hcx::ConstantSP();
    // A column name, as `at` reads one from a table.
    if (!index->isScalar() || index->getCategory() != hcx::LITERAL) return hcx::ConstantSP();
    const hcx::Table& table = *tableOf(self);
    const std::string name = index->getString();
    return withoutGil([&] { return hcx::seenColumn(table, reader_, name); });
}

hcx::ConstantSP CorvaneTable::readCopy() const {
    const hcx::Table& table = *tableOf(getConstant());
    if (table.getLock() == nullptr) return hcx::readCopy(table, reader_);
    // The lock may be held by a statement that calls Python: never wait for it holding the GIL.
    return withoutGil([&] { return hcx::readCopy(table, reader_); });
}

py::object CorvaneTable::toPandas() const {
    // A table that others append to is converted from a copy of the rows it has now.
    const hcx::ConstantSP copy = readCopy();
    return converter::toPandas_Table(copy ? copy : getConstant());
}

py::object CorvaneTable::getName() const {
    const std::string& name = tableOf(getConstant())->getName();
    if (name.empty()) return py::none();
    return py::str(name);
}

py::object CorvaneTable::getTypes() const {
    hcx::Table* table = tableOf(getConstant());
    py::dict types;
    const int count = table->columns();
    for (int i = 0; i < count; ++i) {
        py::str name(table->getColumnName(i));
        // A repeated name keeps the type of its first column.
        if (types.contains(name)) continue;
        types[name] = makeDataType(table->getColumnType(i), table->getColumnExtraParam(i));
    }
    return types;
}

CorvaneTable& CorvaneTable::share(const std::string& name, bool readonly) {
    std::vector<hcx::ConstantSP> args{getConstant(),          stringScalar(name),     hcx::Expression::void_,
                                      hcx::Expression::void_, hcx::Expression::void_, hcx::ConstantSP(new hcx::Bool(readonly ? 1 : 0))};
    // A table already shared may be held by a statement that calls Python: its lock is never
    // waited for holding the GIL.
    hcx::Heap* heap = currentHeap();
    withoutGil([&] { hcx::OperatorImp::share(heap, args); });
    return *this;
}

bool CorvaneTable::isShared() const { return tableOf(getConstant())->isShared(); }

// ---- stream tables and engines ----

std::string CorvaneStreamingTable::OperatorRepr() const { return CorvaneTable::OperatorRepr(); }

std::string getEngineTypeName(int engineType) {
    static const char* const NAMES[] = {"StreamBroadcastEngine", "TimeSeriesEngine",   "CrossSectionalEngine",
                                        "ReactiveStateEngine",   "StreamFilterEngine", "ExtensionEngine"};
    if (engineType < 0 || engineType >= 6) throw BindProgrammingException("Unrecongnized engine type.");
    return NAMES[engineType];
}

std::string CorvaneStreamingEngine::OperatorStr() const {
    const auto* engine = getConstant().getAs<hcx::AbstractStreamEngine>();
    return getEngineTypeName(getEngineType()) + "(name=" + engine->getEngineName() + ")";
}

std::string CorvaneStreamingEngine::OperatorRepr() const { return OperatorStr(); }

// ---- Iterator ----

py::object CorvaneIterator::getDataForm() const { return makeDataForm(getConstant()->getForm()); }
py::object CorvaneIterator::getDataType() const { return makeDataTypeOf(getConstant()); }
std::string CorvaneIterator::OperatorStr() const { return getString(); }
std::string CorvaneIterator::OperatorRepr() const { return getString(); }

py::object CorvaneIterator::OperatorNext() const {
    hcx::ConstantSP next = getConstant()->next();
    if (next.isNull()) throw py::stop_iteration();
    return CorvaneConstant::wrap(next);
}

py::object CorvaneIterator::iterate(const hcx::ConstantSP& over) {
    return newWrapper<CorvaneIterator>(over->getIterator(over));
}

// ---- Unknown ----

py::object CorvaneUnknown::getDataForm() const { return makeDataForm(getConstant()->getForm()); }
py::object CorvaneUnknown::getDataType() const { return makeDataTypeOf(getConstant()); }
std::string CorvaneUnknown::OperatorStr() const { return getString(); }
std::string CorvaneUnknown::OperatorRepr() const { return "Unknown(" + getString() + ")"; }

}  // namespace pybind_halcyra
