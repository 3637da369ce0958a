// Tables as JIT values for the JIT strategy caller: one engine value as a value cell, a table's
// columns as a field list, selected rows as instances of a schema's class, and an indicator output
// table as a dictionary symbol -> instance. Columns are read in blocks of 1024 values.
#include "Callers/TableConversions.h"

#include "backtest/JitTables.h"

#include <algorithm>

#include "Jit/JitCells.h"

#include "hcx/ContainerFactory.h"
#include "hcx/Decimal128.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/StringScalar.h"
#include "hcx/TypeTraits.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

using Velocore::VelocoreValue;

namespace {

constexpr int BLOCK = 1024;

// Field types whose rows are gathered in blocks into number cells of the type's own kind.
using GatheredTypes = TypeSet<DT_INT, DT_DATE, DT_LONG, DT_TIMESTAMP, DT_DOUBLE>;

// The listed rows of a column of a gathered type into attribute `attribute` of each instance.
template <DATA_TYPE Type, class Instance>
void assignGathered(const Constant& column, const INDEX* rows, int count, int attribute, Instance instance) {
    using Row = TypeTraits<Type>;
    typename Row::type values[BLOCK];
    if (!Row::gather(column, rows, count, values)) throw RuntimeException("JIT internal error");
    const Velocore::ValueType kind = Velocore::cellTypeOfScalarType(Type);
    for (int k = 0; k < count; ++k) instance(k).setAttribute(attribute, numberCell(kind, values[k]));
}

}  // namespace

VelocoreValue toJitValue(const ConstantSP& value, bool skipNullTest) {
    VelocoreValue cell = VelocoreValue::fromConstant(value);
    if (skipNullTest) cell.flags &= ~VelocoreValue::FLAG_NULL;
    return cell;
}

void getFieldsFromTable(const TableSP& table, std::vector<Field>& fields) {
    for (INDEX i = 0; i < table->columns(); ++i) {
        const int type = table->getColumnType(static_cast<int>(i));
        Field field;
        field.name = table->getColumnName(static_cast<int>(i));
        field.type = type > ARRAY_TYPE_BASE ? type - ARRAY_TYPE_BASE : type;
        field.form = type > ARRAY_TYPE_BASE ? DF_VECTOR : DF_SCALAR;
        fields.push_back(field);
    }
}

void getInstances(Schema& schema, std::vector<JITInstanceSP>& instances, int start, const VectorSP& rows) {
    const int n = static_cast<int>(rows->size());
    const size_t target = static_cast<size_t>(start) + n;
    HalcyraClassSP cls = schema.getJitClass();
    while (instances.size() < target) instances.emplace_back(new Velocore::JITHalcyraInstance(cls));
    instances.resize(target);
    const TableSP& table = schema.getTable();
    const std::vector<Field>& fields = schema.getFields();
    INDEX rowBuffer[BLOCK];
    long long longs[BLOCK];
    for (int done = 0; done < n; done += BLOCK) {
        const int count = std::min(BLOCK, n - done);
        const long long* rowNumbers = rows->getLongConst(done, count, longs);
        for (int k = 0; k < count; ++k) rowBuffer[k] = static_cast<INDEX>(rowNumbers[k]);
        for (size_t j = 0; j < fields.size(); ++j) {
            const Field& field = fields[j];
            ConstantSP column = table->getColumn(field.name);
            const int attribute = static_cast<int>(j);
            auto instance = [&](int k) -> Velocore::JITHalcyraInstance& { return *instances[start + done + k]; };
            if (field.form == DF_VECTOR) {
                if (field.type != DT_DOUBLE && field.type != DT_LONG && field.type != DT_DECIMAL128) continue;
                for (int k = 0; k < count; ++k) {
                    ConstantSP row = column->get(rowBuffer[k]);
                    VectorSP copy = Util::createVector(static_cast<DATA_TYPE>(field.type), 0, row->size(), true,
                                                       field.type == DT_DECIMAL128 ? 8 : 0);
                    copy->append(row);
                    instance(k).setAttribute(attribute, toJitValue(copy, false));
                }
                continue;
            }
            const bool gathered = visitType(
                GatheredTypes{}, field.type,
                [&](auto tag) {
                    assignGathered<tag()>(*column, rowBuffer, count, attribute, instance);
                    return true;
                },
                [] { return false; });
            if (gathered || (field.type != DT_SYMBOL && field.type != DT_STRING && field.type != DT_DECIMAL128)) {
                continue;  // other types keep the attribute as it is
            }
            for (int k = 0; k < count; ++k) {
                ConstantSP value = field.type == DT_DECIMAL128 ? column->get(rowBuffer[k])
                                                               : ConstantSP(new String(column->getString(rowBuffer[k])));
                instance(k).setAttribute(attribute, toJitValue(value, false));
            }
        }
    }
}

DictionarySP convertEngineOutputTableToDictOfClass(const TableSP& table, const HalcyraClassSP& cls) {
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true, 0, 0);
    std::vector<JITInstanceSP> instances;  // new ones on every call: a callback may keep them
    instances.reserve(static_cast<size_t>(table->rows()));
    fillInstancesOfClass(table, instances, cls, *dict);
    return dict;
}

}  // namespace BacktestPlugin
}  // namespace hcx
