#include "backtest/JitTables.h"

#include <algorithm>

#include "Jit/JitCells.h"
#include "Jit/JitClassSupport.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/StringScalar.h"
#include "hcx/TypeNames.h"
#include "hcx/TypeTraits.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {
namespace {

using Velocore::ValueType;
using Velocore::VelocoreValue;

constexpr int BLOCK = 1024;

// How a column's values are read: by value width into cells, as texts, or as one engine object per
// row (array rows, and types the JIT runtime keeps as objects).
enum class ReadAs { Bool, Char, Short, Int, Long, Float, Double, Text, Object };

bool isNumber(int type) {
    const DATA_CATEGORY category = Util::getCategory(static_cast<DATA_TYPE>(type));
    return category == INTEGRAL || category == FLOATING || category == DENARY || category == LOGICAL;
}

// A number column into a FLOAT or DOUBLE attribute is read as the attribute holds it: the column's
// own conversion keeps fractions (decimals) and nulls. Any other column is read by its own type.
ReadAs readAsOf(int type, Velocore::ValueType attributeKind) {
    if (type >= ARRAY_TYPE_BASE) return ReadAs::Object;
    if (type == DT_STRING || type == DT_SYMBOL) return ReadAs::Text;
    if (isNumber(type) && attributeKind == Velocore::VT_DOUBLE) return ReadAs::Double;
    if (isNumber(type) && attributeKind == Velocore::VT_FLOAT) return ReadAs::Float;
    switch (Velocore::cellTypeOfScalarType(type)) {
        case Velocore::VT_BOOL: return ReadAs::Bool;
        case Velocore::VT_CHAR: return ReadAs::Char;
        case Velocore::VT_SHORT: return ReadAs::Short;
        case Velocore::VT_INT:
        case Velocore::VT_TIME:
        case Velocore::VT_SECOND:
        case Velocore::VT_DATE: return ReadAs::Int;
        case Velocore::VT_LONG:
        case Velocore::VT_TIMESTAMP: return ReadAs::Long;
        case Velocore::VT_FLOAT: return ReadAs::Float;
        case Velocore::VT_DOUBLE: return ReadAs::Double;
        default: return ReadAs::Object;
    }
}

struct Column {
    ConstantSP holder;  // a table view may build its column afresh on every request
    const Vector* vector;
    int attribute;
    ReadAs readAs;
    ValueType kind;  // the cell kind the values are read as
};

// Rows [start, start + n) of a column held by value: one block read as `Type`, then one typed cell
// per row, null where the value is the type's null.
template <DATA_TYPE Type>
void assignValues(const Column& column, INDEX start, int n, std::vector<JITInstanceSP>& pool) {
    using T = typename TypeTraits<Type>::type;
    constexpr T nullValue = TypeTraits<Type>::null();
    T buffer[BLOCK];
    const T* values = TypeTraits<Type>::read(*column.vector, start, n, buffer);
    VelocoreValue cell;
    cell.type = column.kind;
    for (int i = 0; i < n; ++i) {
        cell.value.bits = 0;
        store(cell, values[i]);
        cell.flags = values[i] == nullValue ? VelocoreValue::FLAG_NULL : 0;
        pool[static_cast<size_t>(start + i)]->setAttribute(column.attribute, cell);
    }
}

// Text rows become STRING scalars; each is handed to visit(row, scalar) after the assignment.
template <class Visit>
void assignTexts(const Column& column, INDEX start, int n, std::vector<JITInstanceSP>& pool, Visit visit) {
    HalcyraString* buffer[BLOCK];
    HalcyraString* const* texts = TypeTraits<DT_STRING>::read(*column.vector, start, n, buffer);
    for (int i = 0; i < n; ++i) {
        ConstantSP text(new String(texts[i]->str()));
        pool[static_cast<size_t>(start + i)]->setAttribute(column.attribute, VelocoreValue::fromConstant(text));
        visit(start + i, text);
    }
}

void assignObjects(const Column& column, INDEX start, int n, std::vector<JITInstanceSP>& pool) {
    for (int i = 0; i < n; ++i) {
        ConstantSP value = column.vector->get(start + i);
        pool[static_cast<size_t>(start + i)]->setAttribute(column.attribute, VelocoreValue::fromConstant(value));
    }
}

void assignBlock(const Column& column, INDEX start, int n, std::vector<JITInstanceSP>& pool) {
    switch (column.readAs) {
        case ReadAs::Bool: assignValues<DT_BOOL>(column, start, n, pool); break;
        case ReadAs::Char: assignValues<DT_CHAR>(column, start, n, pool); break;
        case ReadAs::Short: assignValues<DT_SHORT>(column, start, n, pool); break;
        case ReadAs::Int: assignValues<DT_INT>(column, start, n, pool); break;
        case ReadAs::Long: assignValues<DT_LONG>(column, start, n, pool); break;
        case ReadAs::Float: assignValues<DT_FLOAT>(column, start, n, pool); break;
        case ReadAs::Double: assignValues<DT_DOUBLE>(column, start, n, pool); break;
        case ReadAs::Text: assignTexts(column, start, n, pool, [](INDEX, const ConstantSP&) {}); break;
        case ReadAs::Object: assignObjects(column, start, n, pool); break;
    }
}

// Refuses, before anything is written, a column without an attribute or whose values cannot go
// into its attribute: a value cell and an object attribute (or the reverse) never convert.
Column checkedColumn(const TableSP& table, int index, const HalcyraClass& cls) {
    if (index >= cls.getAttributeCount()) {
        throw RuntimeException("JIT: member '" + std::to_string(index) + "' not found in '" + cls.getFullName() + "'.");
    }
    const ConstantSP& attributeType = cls.getAttributeType(index);
    const ValueType attributeKind = attributeType.isNull() ? Velocore::VT_COUNTER : Velocore::cellTypeOf(*attributeType);
    ConstantSP vector = table->getColumn(index);
    const int type = vector->getType();
    const ReadAs readAs = readAsOf(type, attributeKind);
    const bool asAttribute = isNumber(type) && (attributeKind == Velocore::VT_DOUBLE || attributeKind == Velocore::VT_FLOAT);
    const ValueType kind = asAttribute ? attributeKind
                           : type >= ARRAY_TYPE_BASE ? Velocore::VT_COUNTER
                                                     : Velocore::cellTypeOfScalarType(type);
    Column column{vector, static_cast<const Vector*>(vector.get()), index, readAs, kind};
    const bool attributeHoldsObject = attributeKind == Velocore::VT_COUNTER;
    if (attributeHoldsObject != (column.kind == Velocore::VT_COUNTER)) {
        throw RuntimeException("JIT: Data type does not match when assign value to attribute '" +
                               cls.getAttributeName(index) + "' in class '" + cls.getName() + "'.");
    }
    return column;
}

}  // namespace

void fillInstancesOfClass(const TableSP& table, std::vector<JITInstanceSP>& pool, const HalcyraClassSP& cls,
                          Dictionary& bySymbol) {
    const INDEX rows = table->size();
    const int columnCount = table->columns();
    if (rows == 0 || columnCount == 0) return;

    std::vector<Column> columns;
    columns.reserve(static_cast<size_t>(columnCount));
    for (int c = 0; c < columnCount; ++c) columns.push_back(checkedColumn(table, c, *cls));
    if (columns[0].readAs != ReadAs::Text) {
        throw RuntimeException("[PLUGIN::BACKTEST] The first column of a quotation table must be STRING or SYMBOL.");
    }

    while (static_cast<INDEX>(pool.size()) < rows) pool.emplace_back(new Velocore::JITHalcyraInstance(cls));

    for (INDEX start = 0; start < rows; start += BLOCK) {
        const int n = static_cast<int>(std::min<INDEX>(BLOCK, rows - start));
        assignTexts(columns[0], start, n, pool, [&](INDEX row, const ConstantSP& symbol) {
            bySymbol.set(symbol, pool[static_cast<size_t>(row)]);
        });
        for (int c = 1; c < columnCount; ++c) assignBlock(columns[static_cast<size_t>(c)], start, n, pool);
    }
}

DictionarySP convertEngineTableToDictOfClass(TableSP table, std::vector<JITInstanceSP>& pool, HalcyraClassSP& cls) {
    DictionarySP result(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    fillInstancesOfClass(table, pool, cls, *result);
    return result;
}

void prepareIndicatorJIT(HalcyraClassSP& cls, const std::string& className, TableSP& indicatorTable,
                         std::vector<JITInstanceSP>& pool) {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
    // As the indicator output layout declares them: numbers as DOUBLE, whatever type the computed
    // column has, so that an indicator reaches a compiled callback as the same type on every path.
    for (int c = 0; c < indicatorTable->columns(); ++c) {
        const DATA_TYPE type = indicatorTable->getColumnType(c);
        names.push_back(indicatorTable->getColumnName(c));
        types.push_back(c > 0 && isNumber(type) ? DT_DOUBLE : type);
    }
    cls = initJITClass(className, names, types, false, backtestClassModule());
    pool.reserve(pool.size() + BLOCK);
    for (int i = 0; i < BLOCK; ++i) pool.emplace_back(new Velocore::JITHalcyraInstance(cls));
}

}  // namespace BacktestPlugin
}  // namespace hcx
