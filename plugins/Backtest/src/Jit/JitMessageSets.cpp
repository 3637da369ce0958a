// JIT message sets: the class and pool of a message kind, their growth, rows of a table copied into
// instances, the dictionaries of instances by symbol, and the simulator's snapshot output.
#include "backtest/JitMsgInstances.h"

#include <cstdio>
#include <stdexcept>
#include <type_traits>

#include "Jit/JitCells.h"

#include "backtest/PluginTypeUtils.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/StringScalar.h"
#include "hcx/SubTable.h"
#include "hcx/Temporal.h"
#include "hcx/TypeTraits.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

using Velocore::VelocoreValue;

// Keeps pools of JIT instances for one message kind and fills them from table rows. An init
// records the attribute names and types and makes the class with its first instances; ensureMemory
// and expand then enlarge the pool as msgCount reaches its size. fillInstanceByIndex writes chosen
// rows into instances by position, and dictionaryBySymbol keys the filled ones by the text of
// attribute 0. An init must run first, because growing and filling both need msgClass. Instances
// are reused, so a later fill overwrites the values of an earlier one.
VelocoreValue toVelocoreValue(const ConstantSP& value) { return VelocoreValue::fromConstant(value); }

namespace {

// Attribute types read into plain number cells by element width (a TIMESTAMP as a LONG cell that
// the attribute converts to its own kind); others go through an engine scalar.
using PlainCellTypes = TypeSet<DT_INT, DT_LONG, DT_TIMESTAMP, DT_DOUBLE>;

using CellReader = VelocoreValue (*)(const Constant& column, INDEX row);

// Any element type other than int and long long falls through to VT_DOUBLE, so a type added to
// PlainCellTypes with another element type needs its own branch here.
template <class T>
constexpr Velocore::ValueType plainKind = std::is_same_v<T, int>         ? Velocore::VT_INT
                                          : std::is_same_v<T, long long> ? Velocore::VT_LONG
                                                                         : Velocore::VT_DOUBLE;

// The element is taken through the pointer that read returns, not from value, which is only the
// one-element buffer offered to it.
template <DATA_TYPE Type>
VelocoreValue plainCell(const Constant& column, INDEX row) {
    using T = typename TypeTraits<Type>::type;
    T value;
    return numberCell(plainKind<T>, *TypeTraits<Type>::read(column, row, 1, &value));
}

// The text of attribute 0 as a dictionary key.
std::string keyText(const Velocore::JITHalcyraInstance& instance) {
    // The key depends on attribute 0 alone, so the symbol has to be the first attribute of the
    // class.
    const VelocoreValue& cell = instance.getAttribute(0);
    char text[64];
    switch (cell.type) {
        case Velocore::VT_DECIMAL64:
        // Both kinds carry an object pointer, and a null one gives the empty key.
        case Velocore::VT_COUNTER:
            return cell.value.object == nullptr ? std::string() : cell.value.object->getString();
        case Velocore::VT_BOOL:
        // %d prints the number and not the character: a CHAR cell holding 65 gives the key 65.
        case Velocore::VT_CHAR: std::snprintf(text, sizeof(text), "%d", cell.value.charVal); return text;
        case Velocore::VT_SHORT: std::snprintf(text, sizeof(text), "%d", cell.value.shortVal); return text;
        case Velocore::VT_INT: std::snprintf(text, sizeof(text), "%d", cell.value.intVal); return text;
        case Velocore::VT_LONG: std::snprintf(text, sizeof(text), "%lld", cell.value.longVal); return text;
        case Velocore::VT_FLOAT: std::snprintf(text, sizeof(text), "%f", cell.value.floatVal); return text;
        // %f writes six decimals, so 1.5 becomes the key 1.500000.
        case Velocore::VT_DOUBLE: std::snprintf(text, sizeof(text), "%f", cell.value.doubleVal); return text;
        // Temporal cells hold a bare number; a scalar of the matching type is built just to format
        // it.
        case Velocore::VT_TIME: return Time(cell.value.intVal).getString();
        case Velocore::VT_TIMESTAMP: return Timestamp(cell.value.longVal).getString();
        case Velocore::VT_SECOND: return Second(cell.value.intVal).getString();
        case Velocore::VT_DATE: return Date(cell.value.intVal).getString();
        default: throw RuntimeException("JIT internal error");
    }
}

}  // namespace

JITMsgInstances::~JITMsgInstances() = default;

// Both init forms end up here once, after the attribute lists are complete, since the class and
// its instances share one field list.
void JITMsgInstances::createPool(const std::string& className) {
    std::vector<Field> fields = convertSchemaField(attributeNames, attributeTypes);
    msgClass = createJITClass(className, fields, false).first;
    instances.reserve(INITIAL_POOL);
    for (int i = 0; i < INITIAL_POOL; ++i) instances.push_back(createJITInstance(msgClass, fields));
}

void JITMsgInstances::init(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types,
                           const std::string& className) {
    // Non-empty names mark the set as initialised, so a second call changes nothing, even with
    // other names or types. This form leaves columnOrder alone, which convertQuotationTable relies
    // on.
    if (!attributeNames.empty()) return;
    attributeNames = names;
    attributeTypes = types;
    extendColumnCount = 0;
    createPool(className);
}

void JITMsgInstances::init(const QuotationBuffer& buffer, const std::string& className) {
    if (!attributeNames.empty()) return;
    attributeNames = buffer.names;
    attributeTypes = buffer.types;
    // The extra attributes are appended after the buffer's own, so they are the last
    // extendColumnCount entries of both lists.
    extendColumnCount = static_cast<int>(buffer.extraNames.size());
    attributeNames.insert(attributeNames.end(), buffer.extraNames.begin(), buffer.extraNames.end());
    attributeTypes.insert(attributeTypes.end(), buffer.extraTypes.begin(), buffer.extraTypes.end());
    createPool(className);
    const size_t attributes = attributeNames.size();
    // Marks the table positions claimed by the buffer's own names; the unclaimed ones are left for
    // the extra attributes.
    std::vector<bool> taken(attributes, false);
    for (const std::string& name : buffer.names) {
        auto found = buffer.columnPositions.find(name);
        // The standard map look-up's own text.
        if (found == buffer.columnPositions.end()) throw std::out_of_range("_Map_base::at");
        const int position = found->second;
        if (position >= 0 && static_cast<size_t>(position) < attributes) taken[static_cast<size_t>(position)] = true;
        columnOrder.push_back(position);
    }
    // Positions left over go to the remaining attributes in ascending order. With names a and b at
    // positions 2 and 0 and one extra name x, the first loop gives {2, 0} and this one adds 1, so
    // attribute x reads table column 1.
    for (size_t p = 0; p < attributes; ++p) {
        if (!taken[p]) columnOrder.push_back(static_cast<int>(p));
    }
}

// Doubles the pool, for example from 8 instances to 16; the existing ones keep their place and
// content.
void JITMsgInstances::expand() {
    if (msgClass.isNull()) throw RuntimeException("[PLUGIN::BACKTEST] JIT messages used before their class was made.");
    std::vector<Field> fields = convertSchemaField(attributeNames, attributeTypes);
    // The size is taken before the loop, because instances.size() rises with each push_back.
    const size_t n = instances.size();
    instances.reserve(2 * n);
    for (size_t i = 0; i < n; ++i) instances.push_back(createJITInstance(msgClass, fields));
}

// Call this before each message is written: at msgCount equal to the size, slot msgCount does not
// exist yet. The test is for equality, so the count may rise by no more than one between calls.
void JITMsgInstances::ensureMemory() {
    if (msgCount == static_cast<long long>(instances.size())) expand();
}

// Column j goes to attribute j, and the row named by rowIndex[i] goes to target[i]: with rowIndex
// {4, 7}, target[0] gets row 4 and target[1] gets row 7.
void JITMsgInstances::fillInstanceByIndex(std::vector<JITInstanceSP>& target, const std::vector<ConstantSP>& columns,
                                          const VectorSP& rowIndex) {
    if (msgClass.isNull()) throw RuntimeException("[PLUGIN::BACKTEST] JIT messages used before their class was made.");
    // The target grows to m but never shrinks, so instances past m keep values from an earlier
    // fill and callers must limit themselves to the first m.
    const INDEX m = rowIndex->size();
    while (static_cast<INDEX>(target.size()) < m) target.emplace_back(new Velocore::JITHalcyraInstance(msgClass));
    // Surplus columns are ignored, and an attribute without a column keeps the value it had.
    const size_t attributes = std::min(columns.size(), attributeTypes.size());
    std::vector<CellReader> readers(attributes);
    for (size_t j = 0; j < attributes; ++j) {
        // The reader is picked once per column, which keeps the type dispatch out of the row loop;
        // a null reader selects the engine scalar path.
        readers[j] = visitType(
            PlainCellTypes{}, attributeTypes[j], [](auto tag) -> CellReader { return &plainCell<tag()>; },
            []() -> CellReader { return nullptr; });
    }
    for (INDEX i = 0; i < m; ++i) {
        const INDEX row = static_cast<INDEX>(rowIndex->getLong(i));
        Velocore::JITHalcyraInstance& instance = *target[static_cast<size_t>(i)];
        for (size_t j = 0; j < attributes; ++j) {
            const ConstantSP& column = columns[j];
            if (readers[j] != nullptr) {
                instance.setAttribute(static_cast<int>(j), readers[j](*column, row));
                continue;
            }
            // The cell points at the element without a count of its own: held until assigned.
            const ConstantSP element = column->get(row);
            instance.setAttribute(static_cast<int>(j), toVelocoreValue(element));
        }
    }
}

// Only the first count instances are entered, which leaves out stale ones; count must not exceed
// the pool's size, as pool[i] is unchecked.
DictionarySP JITMsgInstances::dictionaryBySymbol(const std::vector<JITInstanceSP>& pool, size_t count) {
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true, 0, 0);
    for (size_t i = 0; i < count; ++i) dict->set(new String(keyText(*pool[i])), pool[i]);
    return dict;
}

DictionarySP JITMsgInstances::convertQuotationTable(const TableSP& table, const VectorSP& rowIndex) {
    auto* view = dynamic_cast<SubTable*>(table.get());
    // A view is replaced by its source table, so rowIndex must hold row numbers of the source and
    // not of the view.
    TableSP full = view != nullptr ? view->getSource() : table;
    std::vector<ConstantSP> columns;
    const INDEX count = std::min<INDEX>(full->columns(), static_cast<INDEX>(columnOrder.size()));
    // Fetching in columnOrder lines up columns[i] with attribute i, as fillInstanceByIndex
    // expects.
    for (INDEX i = 0; i < count; ++i) columns.push_back(full->getColumn(columnOrder[static_cast<size_t>(i)]));
    fillInstanceByIndex(tableInstances, columns, rowIndex);
    return dictionaryBySymbol(tableInstances, static_cast<size_t>(rowIndex->size()));
}

// Changes the scalar the attribute already holds instead of assigning a new one. The attribute
// must be of a kind kept as an object, because value.object is read without looking at the cell's
// type.
void JITMsgInstances::setText(int attribute, std::string_view text) {
    Constant* scalar = current().getAttribute(attribute).value.object;
    if (scalar != nullptr) scalar->setString(std::string(text));
}

// A null text is written as the empty string, so the previous message's text does not remain.
void JITMsgInstances::setText(int attribute, const HalcyraString* text) {
    setText(attribute, text == nullptr ? std::string_view() : std::string_view(text->data(), text->size()));
}

void JITMsgInstances::setArrayRow(int attribute, const ConstantSP& column, int tableRow) {
    ConstantSP row = column->get(tableRow);
    current().setAttribute(attribute, toVelocoreValue(row));
}

// The base init returns early on a repeated call, but hasFrequencyFields is still set each time.
void SnapshotJITMsgInstances::init(const QuotationBuffer& buffer, bool frequencyFields, const std::string& className) {
    JITMsgInstances::init(buffer, className);
    hasFrequencyFields = frequencyFields;
}

// Only the first msgCount instances carry messages; the rest of the pool is spare.
DictionarySP BarJITMsgInstances::getWrapperDict() { return dictionaryBySymbol(instances, static_cast<size_t>(msgCount)); }

// Writes from instance 0 on each call, replacing the previous snapshot, and sets msgCount to the
// row count. Columns are taken in table order without columnOrder, so the table must list them in
// attribute order.
void SnapshotJITMsgFromMESInstance::appendSnapshot(const TableSP& table) {
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < table->columns(); ++i) columns.push_back(table->getColumn(i));
    VectorSP rows = Util::createIndexVector(0, table->rows());
    fillInstanceByIndex(instances, columns, rows);
    msgCount = table->rows();
}

}  // namespace BacktestPlugin
}  // namespace hcx
