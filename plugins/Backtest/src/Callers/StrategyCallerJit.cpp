// The strategy caller of JIT strategies: the context as a class instance, quotation rows as
// instances of classes built from the quotation table, indicator rows as instances too, and every
// argument as a value cell. Callbacks the user did not give are skipped.
#include <stdexcept>

#include "Callers/TableConversions.h"
#include "Callers/StrategyCalls.h"
#include "Callers/UserPolicy.h"
#include "backtest/JitContext.h"
#include "backtest/JitTables.h"
#include "backtest/TableUtil.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/JitClass.h"
#include "hcx/SubTable.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

using Velocore::VelocoreValue;

namespace {

// Runs a compiled strategy, whose entries take an array of typed cells and not script values.
// setCallbacks comes first, as it builds the context instance and the context cell used by every
// call. For each table, prepareTable derives the message classes from the columns, then selectRows
// or selectTable turns rows into instances and raises a count. onBar passes the collected
// instances in one dictionary, onSnapshot passes them one by one, and both set the count back to
// zero.
VelocoreValue nullBoolCell() {
    VelocoreValue cell;
    cell.type = Velocore::VT_BOOL;
    cell.setNull(true);
    return cell;
}

// Three argument cells: the context, the message, the indicator (a null BOOL when none).
struct QuotationCells {
    VelocoreValue cells[3];
    // The message cell is left unset here, so each user has to fill cells[1] before the entry is
    // called.
    explicit QuotationCells(const VelocoreValue& context) {
        cells[0] = context;
        cells[2] = nullBoolCell();
    }
    char* data() { return reinterpret_cast<char*>(cells); }
};

}  // namespace

UserPolicyJIT::UserPolicyJIT(BacktestEngine* owner) : UserPolicy(owner) {}

UserPolicyJIT::~UserPolicyJIT() = default;

void UserPolicyJIT::setCallbacks(CallbackMap& callbacks, ConstantSP context) {
    contextInstance = convertDictToJITClassInstance(context, "Context");
    HalcyraClass* cls = contextInstance->getHalcyraClass();
    VelocoreValue id;
    // The type tag tells which member of the value is in use, so the two are set together. An
    // engine id of 0 stands for no engine.
    id.type = Velocore::VT_LONG;
    id.value.longVal = engine == nullptr ? 0 : engine->engineId;
    contextInstance->setAttribute(cls->getAttributeIndex("engine"), id);
    contextArg = toJitValue(contextInstance, false);
    // These are fixed attribute positions in the context class: trade time 0, trade date 1, bar
    // time 2. The class must keep that order, or the setters would write to the wrong attribute;
    // "engine" is looked up by name and may sit elsewhere.
    tradeDateField = 1;
    tradeTimeField = 0;
    barTimeField = 2;
    const std::pair<UserCallbackType, JitEntry*> kinds[] = {
        {UserCallbackType::initialize, &jitInitialize},       {UserCallbackType::finalize, &jitFinalize},
        {UserCallbackType::beforeTrading, &jitBeforeTrading}, {UserCallbackType::afterTrading, &jitAfterTrading},
        {UserCallbackType::onOrder, &jitOnOrder},             {UserCallbackType::onTrade, &jitOnTrade},
        {UserCallbackType::onBar, &jitOnBar},                 {UserCallbackType::onSnapshot, &jitOnSnapshot},
    };
    // Every kind listed must be a key of the map, even when the user gave no function for it. A
    // missing onTrade key throws, while an onTrade key holding the placeholder leaves its entry
    // null and is skipped at each call.
    for (const auto& [kind, entry] : kinds) {
        auto found = callbacks.find(kind);
        // The standard map look-up's own text.
        if (found == callbacks.end()) throw std::out_of_range("_Map_base::at");
        const FunctionDefSP& definition = found->second;
        // An absent callback keeps no entry and is skipped.
        if (isPlaceholderCallback(definition)) continue;
        *entry = getJITVersionFunction(definition, callbackNames.at(kind));
    }
}

// A date is stored as a 32-bit value and a time as a 64-bit one, each under its own type tag. The
// context instance must exist, so setCallbacks has to run before any setter.
void UserPolicyJIT::writeContextCell(int field, long long value, bool asInt) {
    VelocoreValue cell;
    if (asInt) {
        cell.type = Velocore::VT_DATE;
        cell.value.intVal = static_cast<int>(value);
    } else {
        cell.type = Velocore::VT_TIMESTAMP;
        cell.value.longVal = value;
    }
    contextInstance->setAttribute(field, cell);
}

void UserPolicyJIT::setTradeDate(int date) { writeContextCell(tradeDateField, date, true); }
void UserPolicyJIT::setTradeTime(long long timestamp) { writeContextCell(tradeTimeField, timestamp, false); }
void UserPolicyJIT::setBarTime(long long timestamp) { writeContextCell(barTimeField, timestamp, false); }

void UserPolicyJIT::callWithContext(Heap* callHeap, JitEntry entry) {
    if (entry == nullptr) return;
    // The entry gets the address of a copy, so whatever it does to its argument cell, the stored
    // context cell stays as it was.
    VelocoreValue argument = contextArg;
    entry(reinterpret_cast<char*>(&callResult), callHeap, reinterpret_cast<char*>(&argument), 1);
}

void UserPolicyJIT::callWithValue(Heap* callHeap, JitEntry entry, const ConstantSP& value) {
    VelocoreValue cells[2] = {contextArg, toJitValue(value, false)};
    callCompiled(callHeap, entry, cells, 2);
}

void UserPolicyJIT::finalize(Heap* callHeap) {
    callWithContext(callHeap, jitFinalize);
    // Reached without a finalize function too, since a null entry only skips the call above.
    dropIndicators(callHeap);
}

void UserPolicyJIT::prepareTable(Heap* callHeap, TableSP table, bool) {
    std::vector<Field> fields;
    getFieldsFromTable(table, fields);
    // The symbol's column number doubles as its attribute number in a bar instance: with columns
    // time, symbol, price it is 1. Without a symbol column it stays 0, and onBar takes its keys
    // from the first attribute.
    symbolAttribute = 0;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].name == "symbol") {
            symbolAttribute = static_cast<int>(i);
            break;
        }
    }
    barSchema.setFields(fields, "bar");
    snapshotSchema.setFields(fields, "snapshot");
    chunkTable = table;
    // Both schemas read the new table from here on, since the same table may serve bars or
    // snapshots.
    barSchema.setTable(table);
    snapshotSchema.setTable(table);
    computeBatchIndicators(callHeap, table);
}

void UserPolicyJIT::selectRows(VectorSP rows, VectorSP indicatorRowList, bool isBar, IndicatorType) {
    const int n = static_cast<int>(rows->size());
    Indicator* indicator;
    if (isBar) {
        getInstances(barSchema, barInstances, barInstanceCount, rows);
        // Instances pile up over several selections until the callback runs. With 3 collected and
        // 2 more rows, the new ones start at position 3 and the count becomes 5.
        barInstanceCount += n;
        indicator = barIndicator.get();
    } else {
        getInstances(snapshotSchema, snapshotInstances, snapshotInstanceCount, rows);
        snapshotInstanceCount += n;
        indicator = snapshotIndicator.get();
    }
    if (indicator == nullptr) return;
    // Without a separate list, the indicator is given the same rows as the messages.
    if (indicatorRowList.isNull()) indicatorRowList = rows;
    if (indicator->isBatch) {
        // Only moves the view over results that prepareTable has already computed.
        resetIndicatorComputeTb(indicator->computation, indicatorRowList);
    } else {
        appendTable(asType<Table>(indicator->streamEngine), new SubTable(chunkTable, indicatorRowList));
    }
}

void UserPolicyJIT::selectTable(const TableSP& messages, bool isBar, IndicatorType type) {
    // Instances of the ready table's rows, then the schema back on the prepared table.
    Schema& schema = isBar ? barSchema : snapshotSchema;
    std::vector<int> all(static_cast<size_t>(messages->rows()));
    // The ready table is taken whole, so the row list is simply 0 to n-1; for 3 rows it is 0, 1,
    // 2.
    for (size_t i = 0; i < all.size(); ++i) all[i] = static_cast<int>(i);
    VectorSP rows = Util::createVector(DT_INT, 0, static_cast<INDEX>(all.size()));
    rows->appendInt(all.data(), static_cast<int>(all.size()));
    schema.setTable(messages);
    if (isBar) {
        getInstances(schema, barInstances, barInstanceCount, rows);
        barInstanceCount += static_cast<int>(all.size());
    } else {
        getInstances(schema, snapshotInstances, snapshotInstanceCount, rows);
        snapshotInstanceCount += static_cast<int>(all.size());
    }
    // Later selections give row numbers of the prepared table, and would read the wrong rows if
    // the schema stayed on the ready one.
    schema.setTable(chunkTable);
    feedReadyMessages(type, messages);
}

void UserPolicyJIT::setIndicator(ConstantSP streamEngine, TableSP outputTable, const IndicatorComputation& computation,
                                 IndicatorType type, const std::string& name, TableSP realtimeTable,
                                 const std::string& kind) {
    // Runs first because it creates the indicator that the slot reference below then points at.
    UserPolicy::setIndicator(streamEngine, outputTable, computation, type, name, realtimeTable, kind);
    const std::shared_ptr<Indicator>& indicator = indicatorOf(type);
    // indicatorOf answers any unknown type with the snapshot slot, so without this test a foreign
    // type would overwrite the snapshot indicator's class.
    if (type != 0 && type != 1) return;
    // Batch mode has no output table: the computed rows have the layout the metrics give.
    TableSP layout = !outputTable.isNull() ? outputTable
                     : computation.metrics.isNull() ? TableSP()
                                                    : indicatorOutputLayout(computation.metrics);
    // With neither an output table nor metrics there are no columns to build a class from, so the
    // indicator keeps none.
    if (layout.isNull()) return;
    std::vector<Field> fields;
    for (INDEX i = 0; i < layout->columns(); ++i) {
        Field field;
        field.name = layout->getColumnName(static_cast<int>(i));
        field.type = layout->getColumnType(static_cast<int>(i));
        fields.push_back(field);
    }
    // Each output column becomes an attribute, in column order. The callbacks use this class to
    // turn indicator rows into instances.
    indicator->jitClass = createJitClass(fields, type == 0 ? "kline" : "snapshot");
}

void UserPolicyJIT::onBar(Heap* callHeap, BarMsgDict*, long long) {
    QuotationCells args(contextArg);
    DictionarySP messages = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true, 0, 0);
    for (int i = 0; i < barInstanceCount; ++i) {
        // Keyed by symbol, so a second bar of the same symbol in the group replaces the first.
        messages->set(barInstances[i]->getAttribute(symbolAttribute).toConstantSP(false), barInstances[i]);
    }
    args.cells[1] = toJitValue(messages, false);
    DictionarySP indicatorDict;
    TableSP rows;
    if (barIndicator) {
        IndicatorComputation& computation = barIndicator->computation;
        if (!barIndicator->isBatch) {
            rows = barIndicator->outputTable;
        } else if (!computation.carriedRows.isNull() && computation.carriedRows->rows() > 0) {
            // Rows carried from earlier come first and the current selection's follow: 2 carried
            // and 3 selected give 5. The carried rows are then emptied so that the next group does
            // not get them again.
            rows = asType<Table>(computation.carriedRows->getValue());
            appendTable(rows, computation.view);
            computation.carriedRows->clear();
        } else {
            rows = computation.view;
        }
        // Compared with the number of symbols, not of bars: two bars of one symbol make one entry,
        // and two indicator rows for them would be refused.
        if (rows->rows() != messages->size()) throw RuntimeException("[PLUGIN::BACKTEST] Compute indicator failed.");
        appendRealtimeTable(barIndicator->realtimeTable, rows);
        indicatorDict = convertEngineOutputTableToDictOfClass(rows, barIndicator->jitClass);
        args.cells[2] = toJitValue(indicatorDict, false);
    }
    callCompiled(callHeap, jitOnBar, args.cells, 3);
    // Only the count is reset; the next group fills the instance list from position 0 again.
    barInstanceCount = 0;
    // Output left in the table would be counted with the next bar group's rows and fail the size
    // check. A batch indicator has no output table to clear.
    if (barIndicator && !barIndicator->isBatch) barIndicator->outputTable->clear();
}

void UserPolicyJIT::onSnapshot(Heap* callHeap, SnapshotMsgDict*, bool, long long) {
    QuotationCells args(contextArg);
    Indicator* indicator = snapshotIndicator.get();
    if (indicator != nullptr) {
        TableSP rows = indicatorRows(*indicator);
        // Here the count of instances is the measure, since each snapshot gets its own call and
        // repeated symbols stay separate.
        if (rows->rows() != snapshotInstanceCount) {
            throw RuntimeException("[PLUGIN::BACKTEST] Compute indicator failed. msg size: " +
                                   std::to_string(snapshotInstanceCount) + ", indicator size " +
                                   std::to_string(rows->rows()));
        }
        appendRealtimeTable(indicator->realtimeTable, rows);
        // All rows are converted once before the loop, so that indicator instance i goes with
        // snapshot i.
        convertEngineTableToDictOfClass(rows, indicatorInstances, indicator->jitClass);
    }
    for (int i = 0; i < snapshotInstanceCount; ++i) {
        // The cells are reused from call to call: the context stays, and the other two are
        // replaced for each snapshot. Without an indicator, the third keeps its null BOOL.
        args.cells[1] = toJitValue(snapshotInstances[i], false);
        if (indicator != nullptr) args.cells[2] = toJitValue(indicatorInstances[i], false);
        callCompiled(callHeap, jitOnSnapshot, args.cells, 3);
    }
    snapshotInstanceCount = 0;
    if (indicator != nullptr && !indicator->isBatch) indicator->outputTable->clear();
}

}  // namespace BacktestPlugin
}  // namespace hcx
