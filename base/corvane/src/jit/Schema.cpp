// Binding a table to a schema: per field, find the column, check its form, convert it to the
// field's type and make the typed iterator that reads it.
#include "hcx/Schema.h"

#include <algorithm>
#include <exception>
#include <iostream>

#include "hcx/ArrayVector.h"
#include "hcx/JitClass.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/TypeNames.h"
#include "hcx/Void.h"

namespace hcx {

namespace {

const ConstantSP& voidArgument() {
    static const ConstantSP value(new Void(false, false));
    return value;
}

[[noreturn]] void invalidTable(const std::string& schema, const std::string& field, const std::string& problem) {
    throw IllegalArgumentException("setTable", "[PLUGIN::BACKTEST] Invalid table for " + schema + ": column [" +
                                                   field + "] " + problem);
}

// The column converted to the field's type; the column itself for a type read as it is.
ConstantSP convertColumn(const ConstantSP& column, int type) {
    switch (type) {
        case DT_INT: return OperatorImp::asInt(column, voidArgument());
        case DT_LONG: return OperatorImp::asLong(column, voidArgument());
        case DT_DATE: return OperatorImp::date(column, voidArgument());
        case DT_TIMESTAMP: return OperatorImp::timestamp(column, voidArgument());
        case DT_DOUBLE: return OperatorImp::asDouble(column, voidArgument());
        case DT_SYMBOL:
            return column->getType() == DT_STRING ? column : OperatorImp::asSymbol(column, voidArgument());
        case DT_STRING: return OperatorImp::asString(column, voidArgument());
        case DT_DECIMAL128: return OperatorImp::asDecimal128(column, ConstantSP(new Int(8)));
        default: return column;
    }
}

template <class T>
std::shared_ptr<HCXIterator> iterate(const ConstantSP& column) {
    return std::make_shared<VectorIterator<T>>(ObjectPtr<Vector>(column.getAs<Vector>()));
}

// The iterator of a field over its converted column; empty (with a line on stderr) for a type or
// form that has none.
std::shared_ptr<HCXIterator> makeIterator(const Field& field, const ConstantSP& column) {
    if (field.form == DF_SCALAR) {
        switch (field.type) {
            case DT_DOUBLE: return iterate<double>(column);
            case DT_DECIMAL128: return iterate<__int128>(column);
            case DT_LONG:
            case DT_TIMESTAMP:
            case DT_NANOTIMESTAMP: return iterate<long long>(column);
            case DT_INT:
            case DT_DATE: return iterate<int>(column);
            case DT_SYMBOL:
            case DT_STRING: return iterate<HalcyraString*>(column);
            default: std::cerr << "unknown data type " << field.type << std::endl; return nullptr;
        }
    }
    if (field.form == DF_VECTOR) {
        switch (field.type) {
            case DT_DOUBLE: return iterate<std::vector<double>>(column);
            case DT_LONG: return iterate<std::vector<long long>>(column);
            case DT_DECIMAL128: return iterate<std::vector<__int128>>(column);
            default: std::cerr << "unknown data type with form=DF_VECTOR: " << field.type << std::endl; return nullptr;
        }
    }
    std::cerr << "unknown data form " << field.form << std::endl;
    return nullptr;
}

}  // namespace

HalcyraClassSP Schema::setFields(const std::vector<Field>& fields, const std::string& name) {
    HalcyraClassSP cls = createJitClass(fields, name);
    name_ = name;
    fields_ = fields;
    jitClass_ = cls;
    return cls;
}

namespace {

// The field's column, present and of the right form; the errors of setTable otherwise.
ConstantSP fieldColumn(const ObjectPtr<Table>& table, const std::string& schema, const Field& field) {
    ConstantSP column;
    try {
        column = table->getColumn(field.name);
    } catch (const std::exception&) {
        invalidTable(schema, field.name, "is missing.");
    }
    if (column.isNull()) invalidTable(schema, field.name, "is missing.");
    if (field.form == DF_VECTOR && !isArrayType(column->getType())) {
        invalidTable(schema, field.name, "must be array vector.");
    }
    return column;
}

[[noreturn]] void invalidType(const std::string& schema, const Field& field) {
    invalidTable(schema, field.name, "has invalid type, should be " + Util::getDataTypeString(field.type) + ".");
}

bool readsAsDecimal(int type) {
    switch (type) {
        case DT_INT:
        case DT_LONG:
        case DT_FLOAT:
        case DT_DOUBLE:
        case DT_DECIMAL32:
        case DT_DECIMAL64:
        case DT_DECIMAL128: return true;
        default: return false;
    }
}

// Whether a column of this element type holds numbers a decimal field may take (a column of nulls
// only, VOID, holds no value to misread). The conversion would also read a truth value as 1, a
// character as its code, a text as the number it spells and a time as its count: none of them is a
// price or an amount.
bool holdsNumbers(int type) {
    return type == DT_SHORT || type == DT_VOID || readsAsDecimal(type);
}

// A decimal field's column that holds no numbers is refused before any row is read.
void refuseNonNumbers(const std::string& schema, const Field& field, const ConstantSP& column) {
    if (field.type != DT_DECIMAL128) return;
    int type = column->getType();
    if (field.form == DF_VECTOR && type >= ARRAY_TYPE_BASE) type -= ARRAY_TYPE_BASE;
    if (!holdsNumbers(type)) invalidType(schema, field);
}

// Whether every value converts to a decimal of the field's scale, read block by block as the
// whole-column conversion reads it. Doubles well inside the range need no conversion at all.
bool decimalsFit(const Vector& values) {
    constexpr int BLOCK = 1024;
    const INDEX size = values.size();
    if (values.getType() == DT_DOUBLE) {
        int outside = 0;
        double buffer[BLOCK];
        for (INDEX start = 0; start < size && outside == 0; start += BLOCK) {
            const int n = static_cast<int>(std::min<INDEX>(BLOCK, size - start));
            const double* p = values.getDoubleConst(start, n, buffer);
            for (int i = 0; i < n; ++i) {
                const double v = p[i];
                // The null is the lowest double; NaN fails both comparisons.
                outside += static_cast<int>(!(v <= 1e29)) | static_cast<int>((v < -1e29) & (v != NULL_DOUBLE));
            }
        }
        if (outside == 0) return true;
    }
    __int128 buffer[BLOCK];
    try {
        for (INDEX start = 0; start < size; start += BLOCK) {
            values.getDecimal128Const(start, static_cast<int>(std::min<INDEX>(BLOCK, size - start)), 8, buffer);
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// True when the column is known to convert to the field's type without converting it: the
// field's own type, or numbers that fit a decimal field. False: it must be converted to know.
bool convertsWithoutCopy(const Field& field, const ConstantSP& column) {
    const int type = column->getType();
    if (field.type == DT_DECIMAL128) {
        if (field.form == DF_SCALAR) {
            return readsAsDecimal(type) && column->isVector() && decimalsFit(*static_cast<const Vector*>(column.get()));
        }
        auto* rows = dynamic_cast<const FastArrayVector*>(column.get());
        return rows != nullptr && readsAsDecimal(type - ARRAY_TYPE_BASE) && decimalsFit(*rows->getValueVector());
    }
    if (field.form != DF_SCALAR || !column->isVector()) return false;
    switch (field.type) {
        case DT_INT:
        case DT_LONG:
        case DT_DATE:
        case DT_TIMESTAMP:
        case DT_DOUBLE:
        case DT_STRING: return type == field.type;
        case DT_SYMBOL: return type == DT_SYMBOL || type == DT_STRING;
        default: return false;
    }
}

}  // namespace

void Schema::setTable(const ObjectPtr<Table>& table) {
    if (table.isNull()) throw IllegalArgumentException("setTable", "[PLUGIN::BACKTEST] Invalid table for " + name_ + ": the table is null.");
    table_ = table;
    rowCount_ = static_cast<std::uint32_t>(table->size());
    currentRow = 0;
    currentIterator = 0;
    iterators_.clear();
    for (const Field& field : fields_) {
        const ConstantSP column = fieldColumn(table, name_, field);
        refuseNonNumbers(name_, field, column);
        std::shared_ptr<HCXIterator> iterator;
        try {
            // A column that reads as something else than its field (a text column for a
            // NANOTIMESTAMP field, a value that is not a vector) fails here too, not while reading.
            iterator = makeIterator(field, convertColumn(column, field.type));
        } catch (const std::exception&) {
            invalidType(name_, field);
        }
        iterators_.push_back(std::move(iterator));
    }
    currentIterator = 0;
}

void Schema::checkTable(const ObjectPtr<Table>& table) const {
    if (table.isNull()) throw IllegalArgumentException("setTable", "[PLUGIN::BACKTEST] Invalid table for " + name_ + ": the table is null.");
    for (const Field& field : fields_) {
        const ConstantSP column = fieldColumn(table, name_, field);
        refuseNonNumbers(name_, field, column);
        if (convertsWithoutCopy(field, column)) continue;
        try {
            makeIterator(field, convertColumn(column, field.type));
        } catch (const std::exception&) {
            invalidType(name_, field);
        }
    }
}

std::vector<std::string> Schema::getNames() const {
    std::vector<std::string> names;
    names.reserve(fields_.size());
    for (const Field& field : fields_) names.push_back(field.name);
    return names;
}

}  // namespace hcx
