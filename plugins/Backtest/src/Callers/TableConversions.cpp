// Tables as JIT values for the JIT strategy caller: one engine value as a value cell, a table's
// columns as a field list, selected rows as instances of a schema's class, and an indicator output
// table as a dictionary symbol -> instance. Columns are read in blocks of 1024 values.
#include "Callers/TableConversions.h"

#include <algorithm>

#include "hcx/ContainerFactory.h"
#include "hcx/Decimal128.h"
#include "hcx/DecimalScalar.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/StringScalar.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

using Velocore::VelocoreValue;

namespace {

constexpr int BLOCK = 1024;

VelocoreValue numberCell(Velocore::ValueType type, long long value) {
    VelocoreValue cell;
    cell.type = type;
    cell.value.longVal = 0;
    if (type == Velocore::VT_INT || type == Velocore::VT_DATE) {
        cell.value.intVal = static_cast<int>(value);
    } else {
        cell.value.longVal = value;
    }
    return cell;
}

VelocoreValue doubleCell(double value) {
    VelocoreValue cell;
    cell.type = Velocore::VT_DOUBLE;
    cell.value.doubleVal = value;
    return cell;
}

// Reads `count` values of rows[done .. done + count) of a column with an indexed gather.
template <class T, class Gather>
const T* gather(const INDEX* rows, int count, T* buffer, Gather read) {
    if (!read(rows, count, buffer)) throw RuntimeException("JIT internal error");
    return buffer;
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
    int ints[BLOCK];
    double doubles[BLOCK];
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
            switch (field.type) {
                case DT_INT:
                case DT_DATE: {
                    const int* v = gather(rowBuffer, count, ints, [&](const INDEX* r, int c, int* b) {
                        return column->getInt(r, c, b);
                    });
                    const auto kind = field.type == DT_INT ? Velocore::VT_INT : Velocore::VT_DATE;
                    for (int k = 0; k < count; ++k) instance(k).setAttribute(attribute, numberCell(kind, v[k]));
                    break;
                }
                case DT_LONG:
                case DT_TIMESTAMP: {
                    const long long* v = gather(rowBuffer, count, longs, [&](const INDEX* r, int c, long long* b) {
                        return column->getLong(r, c, b);
                    });
                    const auto kind = field.type == DT_LONG ? Velocore::VT_LONG : Velocore::VT_TIMESTAMP;
                    for (int k = 0; k < count; ++k) instance(k).setAttribute(attribute, numberCell(kind, v[k]));
                    break;
                }
                case DT_DOUBLE: {
                    const double* v = gather(rowBuffer, count, doubles, [&](const INDEX* r, int c, double* b) {
                        return column->getDouble(r, c, b);
                    });
                    for (int k = 0; k < count; ++k) instance(k).setAttribute(attribute, doubleCell(v[k]));
                    break;
                }
                case DT_SYMBOL:
                case DT_STRING:
                case DT_DECIMAL128:
                    for (int k = 0; k < count; ++k) {
                        ConstantSP value = field.type == DT_DECIMAL128 ? column->get(rowBuffer[k])
                                                                       : ConstantSP(new String(column->getString(rowBuffer[k])));
                        instance(k).setAttribute(attribute, toJitValue(value, false));
                    }
                    break;
                default:
                    break;  // other types keep the attribute as it is
            }
        }
    }
}

DictionarySP convertEngineOutputTableToDictOfClass(const TableSP& table, const HalcyraClassSP& cls) {
    const INDEX n = table->rows();
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true, 0, 0);
    std::vector<JITInstanceSP> instances;
    instances.reserve(static_cast<size_t>(n));
    for (INDEX i = 0; i < n; ++i) instances.emplace_back(new Velocore::JITHalcyraInstance(cls));
    // setAttribute converts to the attribute's declared type, or refuses.
    auto assign = [&](INDEX row, int attribute, const VelocoreValue& value) {
        instances[static_cast<size_t>(row)]->setAttribute(attribute, value);
    };
    ConstantSP symbols = table->getColumn(0);
    HalcyraString* texts[BLOCK];
    long long longs[BLOCK];
    double doubles[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int count = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        HalcyraString** keys = symbols->getStringConst(start, count, texts);
        for (int k = 0; k < count; ++k) {
            ConstantSP key = new String(keys[k] == nullptr ? std::string() : std::string(keys[k]->data(), keys[k]->size()));
            assign(start + k, 0, toJitValue(key, false));
            dict->set(key, instances[static_cast<size_t>(start + k)]);
        }
        for (INDEX c = 1; c < table->columns(); ++c) {
            ConstantSP column = table->getColumn(c);
            const bool isDouble = table->getColumnType(static_cast<int>(c)) == DT_DOUBLE;
            if (isDouble) {
                const double* v = column->getDoubleConst(start, count, doubles);
                for (int k = 0; k < count; ++k) assign(start + k, static_cast<int>(c), doubleCell(v[k]));
            } else {
                const long long* v = column->getLongConst(start, count, longs);
                for (int k = 0; k < count; ++k) {
                    assign(start + k, static_cast<int>(c), numberCell(Velocore::VT_TIMESTAMP, v[k]));
                }
            }
        }
    }
    return dict;
}

}  // namespace BacktestPlugin
}  // namespace hcx
