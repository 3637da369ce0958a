// Binding a table to a schema: per field, find the column, check its form, convert it to the
// field's type and make the typed iterator that reads it.
#include "hcx/Schema.h"

#include <exception>
#include <iostream>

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

void Schema::setTable(const ObjectPtr<Table>& table) {
    if (table.isNull()) throw IllegalArgumentException("setTable", "[PLUGIN::BACKTEST] Invalid table for " + name_ + ": the table is null.");
    table_ = table;
    rowCount_ = static_cast<std::uint32_t>(table->size());
    currentRow = 0;
    currentIterator = 0;
    iterators_.clear();
    for (const Field& field : fields_) {
        ConstantSP column;
        try {
            column = table->getColumn(field.name);
        } catch (const std::exception&) {
            invalidTable(name_, field.name, "is missing.");
        }
        if (column.isNull()) invalidTable(name_, field.name, "is missing.");
        if (field.form == DF_VECTOR && !isArrayType(column->getType())) {
            invalidTable(name_, field.name, "must be array vector.");
        }
        std::shared_ptr<HCXIterator> iterator;
        try {
            // A column that reads as something else than its field (a text column for a
            // NANOTIMESTAMP field, a value that is not a vector) fails here too, not while reading.
            iterator = makeIterator(field, convertColumn(column, field.type));
        } catch (const std::exception&) {
            invalidTable(name_, field.name, "has invalid type, should be " + Util::getDataTypeString(field.type) + ".");
        }
        iterators_.push_back(std::move(iterator));
    }
    currentIterator = 0;
}

std::vector<std::string> Schema::getNames() const {
    std::vector<std::string> names;
    names.reserve(fields_.size());
    for (const Field& field : fields_) names.push_back(field.name);
    return names;
}

}  // namespace hcx
