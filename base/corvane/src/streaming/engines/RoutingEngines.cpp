// Engines that route rows without computing: the broadcast engine copies every row to each of its
// outputs; the stream filter sends each of its handlers the rows that match the handler's condition.
#include "ComputingEngine.h"
#include "hcx/BinaryText.h"
#include "hcx/Calendar.h"
#include "hcx/ColumnCrossing.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/HalcyraLib.h"
#include "hcx/OperatorImp.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/TextUtil.h"
#include "hcx/TypeNames.h"
#include "hcx/ValueFit.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace streaming {

namespace {

class StreamBroadcastEngine : public ComputingEngine {
public:
    StreamBroadcastEngine(const std::string& name, const std::string& creator, const TableSP& dummy, std::vector<TableSP> outputs)
        : ComputingEngine("StreamBroadcastEngine", name, creator, dummy), outputs_(std::move(outputs)) {}

    TableSP generateEngineStatTable() override {
        LockGuard<Mutex> guard(&mutex_);
        StatRows rows(statColumns({{"numGroups", DT_LONG}, {"numRows", DT_LONG}, {"numMetrics", DT_LONG}, {"metrics", DT_STRING},
                                   {"snapshotDir", DT_STRING}, {"snapshotInterval", DT_LONG}, {"snapshotMsgId", DT_LONG},
                                   {"snapshotTimestamp", DT_TIMESTAMP}, {"garbageSize", DT_LONG}, {"memoryUsed", DT_LONG}}));
        rows.add(statValues({new Long(0), new Long(rowCount()), new Long(0), new String(""), new String(""), new Long(NULL_LONG),
                             new Long(NULL_LONG), new Timestamp(NULL_LONG), new Long(NULL_LONG), new Long(0)}));
        return rows.table();
    }

    std::vector<TableSP> tablesFed() const override { return outputs_; }

protected:
    // Every output table takes the batch on trial before any is written: one that refuses its
    // values (a 1.5 for an INT column) leaves all unwritten, so a sender that sends the batch again
    // writes no row twice. An output engine can't be tried; one that fails leaves the outputs
    // before it written.
    void process(const TableSP& rows) override {
        std::vector<ConstantSP> columns{rows};
        for (const auto& output : outputs_) {
            // Shared read-only, or dropped, since the engine was made: it would refuse the rows
            // after the outputs before it took them.
            if (const auto* engine = dynamic_cast<const AbstractStreamEngine*>(output.get())) {
                if (engine->isDropped()) throw RuntimeException("The stream engine " + engine->getEngineName() + " has been dropped.");
                continue;
            }
            if (output->isReadOnly()) throw RuntimeException(output->readOnlyRefusal());
            TableSP trial(static_cast<Table*>(output->getInstance(0).get()));
            INDEX added = 0;
            std::string errMsg;
            if (!trial->append(columns, added, errMsg)) throw RuntimeException(errMsg);
        }
        for (const auto& output : outputs_) deliverTo(&heap(), output, rows);
    }

private:
    std::vector<TableSP> outputs_;
};

struct FilterRoute {
    ConstantSP condition;  // null: every row
    ConstantSP handler;    // a table or a function
    std::string text;      // the condition as given, for the statistics
};

// The rows of `rows` that the route's condition selects.
TableSP selectRows(Heap* heap, const FilterRoute& route, int filterColumn, const TableSP& rows) {
    if (route.condition.isNull()) return rows;
    ConstantSP mask = route.condition->getType() == DT_CODE ? evaluateOver(rows, route.condition)
                                                            : OperatorImp::in(heap, rows->getColumn(filterColumn), route.condition);
    requireRowMask(mask, rows->size());
    return rowsWhere(heap, rows, mask);
}

class StreamFilterEngine : public ComputingEngine {
public:
    StreamFilterEngine(const std::string& name, const std::string& creator, const TableSP& dummy, std::vector<FilterRoute> routes,
                       int filterColumn, std::string text)
        : ComputingEngine("StreamFilter", name, creator, dummy), routes_(std::move(routes)), filterColumn_(filterColumn),
          text_(std::move(text)), session_(HalcyraLib::createSession()) {
        session_->setSelf(session_.get());
    }

    TableSP generateEngineStatTable() override {
        LockGuard<Mutex> guard(&mutex_);
        StatRows rows(statColumns({{"numRows", DT_LONG}, {"filters", DT_STRING}}));
        rows.add(statValues({new Long(rowCount()), new String(text_)}));
        return rows.table();
    }

    std::vector<TableSP> tablesFed() const override {
        std::vector<TableSP> tables;
        for (const auto& route : routes_)
            if (route.handler->isTable()) tables.emplace_back(static_cast<Table*>(route.handler.get()));
        return tables;
    }

protected:
    // Every route's rows are selected before any is delivered, so a condition that fails leaves
    // every handler without the batch.
    void process(const TableSP& rows) override {
        std::vector<TableSP> selected;
        selected.reserve(routes_.size());
        for (const auto& route : routes_) selected.push_back(selectRows(&heap(), route, filterColumn_, rows));
        // Function handlers run in a session of the engine's own, as a subscription's handler runs in
        // its own: one that runs script or calls functions by name (from Python too) needs a session.
        for (size_t i = 0; i < routes_.size(); ++i) deliverTo(session_->getHeap(), routes_[i].handler, selected[i]);
    }

private:
    std::vector<FilterRoute> routes_;
    int filterColumn_;
    std::string text_;
    SessionSP session_;
};

ConstantSP createStreamBroadcastEngine(Heap* heap, std::vector<ConstantSP>& args) {
    const char* fn = "createStreamBroadcastEngine";
    const std::string name = engineName(args, fn);
    TableSP dummy = tableArg(args, 1, fn, "the dummy table");
    std::vector<TableSP> outputs;
    if (isGiven(args, 2) && args[2]->isVector() && args[2]->getType() == DT_ANY) {
        for (INDEX i = 0; i < args[2]->size(); ++i) {
            std::vector<ConstantSP> one{args[2]->get(i)};
            outputs.push_back(tableArg(one, 0, fn, "every output"));
        }
    } else {
        outputs.push_back(tableArg(args, 2, fn, "the outputs"));
    }
    // Outputs are written one after another: one that can never take the rows would fail the
    // append after the outputs before it were written, and a retry would write those twice.
    for (size_t i = 0; i < outputs.size(); ++i) {
        const Table& output = *outputs[i];
        const std::string whose = "output " + std::to_string(i + 1);
        const std::string never = whyNeverWritten(output, whose);
        if (!never.empty()) refuseEngine(fn, never);
        if (output.columns() != dummy->columns()) refuseEngine(fn, "every output table must have the dummy table's columns.");
        for (INDEX c = 0; c < dummy->columns(); ++c) {
            const std::string why = whyColumnRefuses(output, static_cast<int>(c), *dummy, static_cast<int>(c), whose + "'s");
            if (!why.empty()) refuseEngine(fn, why);
        }
    }
    for (const auto& output : outputs) output->enableLock();
    return registerEngine(new StreamBroadcastEngine(name, creatorOf(heap), dummy, std::move(outputs)));
}

// Why the table can't take rows of the dummy table's layout; empty when it can.
std::string whyTableRefuses(const Table& table, const Table& dummy) {
    if (std::string never = whyNeverWritten(table, "the handler table"); !never.empty()) return never;
    if (table.columns() != dummy.columns())
        return "a handler table must have the dummy table's " + std::to_string(dummy.columns()) + " columns, not " +
               std::to_string(table.columns()) + ".";
    for (INDEX c = 0; c < dummy.columns(); ++c) {
        const std::string why = whyColumnRefuses(table, static_cast<int>(c), dummy, static_cast<int>(c), "the handler table's");
        if (!why.empty()) return why;
    }
    return "";
}

// A route is checked whole here, so that an append reaches every route or none: the handler must
// take the dummy table's rows and the condition must select from them.
FilterRoute readRoute(const ConstantSP& spec, const TableSP& dummy, int filterColumn, const char* fn) {
    if (spec.isNull() || !spec->isDictionary()) refuseEngine(fn, "each filter must be a dictionary with a handler and a condition.");
    // A misspelt key would otherwise leave the route without its condition, passing every row.
    ConstantSP keys = spec->keys();
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string key = keys->getString(i);
        if (keys->getCategory() != LITERAL || (key != "handler" && key != "condition"))
            refuseEngine(fn, "a filter has an unknown key \"" + key + "\"; its keys are \"handler\" and \"condition\".");
    }
    FilterRoute route;
    ConstantSP handler = spec->getMember(std::string("handler"));
    if (handler.isNull() || handler->getType() == DT_VOID || !(handler->isTable() || handler->getType() == DT_FUNCTIONDEF))
        refuseEngine(fn, "each filter needs a handler: a table or a function.");
    if (handler->isTable()) {
        const std::string why = whyTableRefuses(static_cast<const Table&>(*handler), *dummy);
        if (!why.empty()) refuseEngine(fn, why);
    } else {
        const auto& function = static_cast<const FunctionDef&>(*handler);
        if (function.getMinParamCount() > 1 || function.getMaxParamCount() < 1)
            refuseEngine(fn, "a handler function must take the rows as its one argument.");
    }
    route.handler = handler;
    ConstantSP condition = spec->getMember(std::string("condition"));
    // Only a missing condition or a lone null (None, NULL) stands for none: a list of nulls, or a
    // typed null, is a value that picks the rows whose filter value is null.
    if (!condition.isNull() && !(condition->isScalar() && condition->getType() == DT_VOID)) {
        if (condition->getType() != DT_CODE && filterColumn < 0)
            refuseEngine(fn, "a condition of values needs the filter column (\"filterColumn\").");
        route.text = condition->getString();
        route.condition = condition->getType() == DT_CODE
                              ? condition
                              : valuesOfColumn(condition, dummy->getColumn(filterColumn), fn, "the condition", "the filter column");
        Heap scratch;
        try {
            // A value the column could never hold (a number on a SYMBOL column) would never match.
            if (route.condition->getType() != DT_CODE) {
                const std::string why = whyColumnTakesNo(route.condition, dummy->getColumn(filterColumn),
                                                         dummy->getColumnName(filterColumn));
                if (!why.empty()) throw RuntimeException(why);
            }
            selectRows(&scratch, route, filterColumn, TableSP(static_cast<Table*>(dummy->getInstance(0).get())));
        } catch (const std::exception& e) {
            refuseEngine(fn, "the condition " + Util::nulShown(condition->getString()) + " can't select rows: " + e.what());
        }
    }
    if (handler->isTable()) static_cast<Table&>(*handler).enableLock();
    return route;
}

ConstantSP streamFilter(Heap* heap, std::vector<ConstantSP>& args) {
    const char* fn = "streamFilter";
    const std::string name = engineName(args, fn);
    TableSP dummy = tableArg(args, 1, fn, "the dummy table");
    if (!isGiven(args, 2)) refuseEngine(fn, "the filter is missing.");
    int filterColumn = -1;
    if (isGiven(args, 3)) {
        // Rows are routed on one column: a second name would be dropped without a word.
        std::vector<std::string> filterColumns = columnNames(args[3], *dummy, fn, "the filter column");
        if (filterColumns.size() != 1) refuseEngine(fn, "the filter column (\"filterColumn\") must be one column.");
        filterColumn = dummy->getColumnIndex(filterColumns[0]);
    }
    std::vector<ConstantSP> specs;
    if (args[2]->isVector() && args[2]->getType() == DT_ANY) {
        for (INDEX i = 0; i < args[2]->size(); ++i) specs.push_back(args[2]->get(i));
    } else {
        specs.push_back(args[2]);
    }
    std::vector<FilterRoute> routes;
    std::string text;
    for (const auto& spec : specs) {
        routes.push_back(readRoute(spec, dummy, filterColumn, fn));
        if (!text.empty()) text += ";";
        text += routes.back().text;
    }
    return registerEngine(new StreamFilterEngine(name, creatorOf(heap), dummy, std::move(routes), filterColumn, text));
}

const BuiltinRegistrar registrars[] = {
    {"createStreamBroadcastEngine", &createStreamBroadcastEngine, 3, 3, false},
    {"streamFilter", &streamFilter, 3, 4, false},
};

}  // namespace
}  // namespace streaming
}  // namespace hcx
