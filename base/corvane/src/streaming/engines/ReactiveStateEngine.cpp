// The reactive state engine: each row joins its key's history, every metric is evaluated over that
// history, and the last value of each metric makes one output row [key columns..., metrics...].
#include <unordered_map>

#include "ComputingEngine.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/Void.h"

namespace hcx {
namespace streaming {

namespace {

class ReactiveStateEngine : public ComputingEngine {
public:
    ReactiveStateEngine(const std::string& name, const std::string& creator, const TableSP& dummy, std::vector<ConstantSP> metrics,
                        TableSP output, std::vector<int> keys, ConstantSP filter)
        : ComputingEngine("ReactiveStreamEngine", name, creator, dummy), metrics_(std::move(metrics)), output_(std::move(output)),
          keys_(std::move(keys)), filter_(std::move(filter)) {}

    TableSP generateEngineStatTable() override {
        LockGuard<Mutex> guard(&mutex_);
        StatRows rows(statColumns({{"numGroups", DT_LONG}, {"numRows", DT_LONG}, {"numMetrics", DT_LONG}, {"snapshotDir", DT_STRING},
                                   {"snapshotInterval", DT_LONG}, {"snapshotMsgId", DT_LONG}, {"snapshotTimestamp", DT_TIMESTAMP},
                                   {"memoryInUsed", DT_LONG}}));
        long long memory = 0;
        for (const auto& entry : histories_) memory += entry.second->getAllocatedMemory();
        rows.add(statValues({new Long(static_cast<long long>(histories_.size())), new Long(rowCount()),
                             new Long(static_cast<long long>(metrics_.size())), new String(""), new Long(NULL_LONG), new Long(NULL_LONG),
                             new Timestamp(NULL_LONG), new Long(memory)}));
        return rows.table();
    }

    void finalize() override {
        ComputingEngine::finalize();
        LockGuard<Mutex> guard(&mutex_);
        histories_.clear();
    }

protected:
    void process(const TableSP& rows) override {
        ConstantSP mask;
        if (!filter_.isNull()) mask = evaluateOver(rows, filter_);
        const INDEX n = rows->size();
        for (INDEX row = 0; row < n; ++row) {
            if (!mask.isNull() && (mask->isScalar() ? mask->getBool() : mask->getBool(row)) != 1) continue;
            std::vector<ConstantSP> cells;
            for (INDEX c = 0; c < rows->columns(); ++c) cells.push_back(rows->getColumn(c)->get(row));
            TableSP& history = historyOf(cells);
            INDEX added = 0;
            std::string errMsg;
            if (!history->append(cells, added, errMsg)) throw RuntimeException(errMsg);
            std::vector<ConstantSP> out;
            for (int key : keys_) out.push_back(cells[static_cast<size_t>(key)]);
            for (const auto& metric : metrics_) {
                ConstantSP value = evaluateOver(history, metric);
                if (value->isVector()) value = value->size() == 0 ? ConstantSP(new Void()) : value->get(value->size() - 1);
                out.push_back(value);
            }
            LockGuard<Mutex> guard(output_->getLock());
            if (!output_->append(out, added, errMsg)) throw RuntimeException("Can't append to the output table: " + errMsg);
        }
    }

private:
    TableSP& historyOf(const std::vector<ConstantSP>& cells) {
        std::string key;
        for (int k : keys_) {
            key += cells[static_cast<size_t>(k)]->getString();
            key += '\x1f';
        }
        TableSP& history = histories_[key];
        if (history.isNull()) history = TableSP(static_cast<Table*>(getSchemaTable()->getInstance(0).get()));
        return history;
    }

    std::vector<ConstantSP> metrics_;
    TableSP output_;
    std::vector<int> keys_;
    ConstantSP filter_;
    std::unordered_map<std::string, TableSP> histories_;
};

ConstantSP createReactiveStateEngine(Heap* heap, std::vector<ConstantSP>& args) {
    const char* fn = "createReactiveStateEngine";
    const std::string name = engineName(args, fn);
    std::vector<ConstantSP> metrics = metricList(args.size() > 1 ? args[1] : ConstantSP(), fn);
    TableSP dummy = tableArg(args, 2, fn, "the dummy table");
    TableSP output = tableArg(args, 3, fn, "the output table");
    std::vector<int> keys;
    if (isGiven(args, 4))
        for (const auto& column : columnNames(args[4], *dummy, fn, "the key column")) keys.push_back(dummy->getColumnIndex(column));
    ConstantSP filter;
    if (isGiven(args, 5)) {
        if (args[5]->getType() != DT_CODE) refuseEngine(fn, "the filter must be meta code.");
        filter = args[5];
    }
    output->enableLock();
    const size_t expected = keys.size() + metrics.size();
    if (static_cast<size_t>(output->columns()) != expected)
        refuseEngine(fn, "the output table must have " + std::to_string(expected) + " columns: the key columns, then one per metric.");
    return registerEngine(new ReactiveStateEngine(name, creatorOf(heap), dummy, std::move(metrics), output, std::move(keys), filter));
}

const BuiltinRegistrar registrar{"createReactiveStateEngine", &createReactiveStateEngine, 4, 12, false};

}  // namespace
}  // namespace streaming
}  // namespace hcx
