// The bond engine's indicator subscriptions: snapshot indicators of both bond types (the exchange
// stream's over its aggregated snapshot row), bar indicators of interbank bars and trade
// indicators of the exchange stream.
#include <string>

#include "backtest/BondSnapshotMessage.h"
#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/engine/Indicators.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void refuse(const std::string& text) { throw RuntimeException(PREFIX + text); }

const char* const XSHG_KLINE_TEXT = "Only support to subscribe kline in cfets bond.";

// What the exchange stream's snapshot indicators read: the book each onSnapshot call shows, its
// levels as arrays, not the stream's own rows.
std::string exchangeBookColumnsText() {
    std::string names;
    // Starts at 2 because the sentence below spells out symbol and timestamp itself. The separator
    // goes in front of each name from k = 3 on, so a list of symbol, timestamp, A, B gives "A, B".
    for (size_t k = 2; k < bondCffexIndicatorNames.size(); ++k) names += (k > 2 ? ", " : "") + bondCffexIndicatorNames[k];
    return "The XSHGBond snapshot indicators read the book onSnapshot shows: symbol, timestamp and the arrays of "
           "levels " + names + "; read one level by position (askClean[0]).";
}

}  // namespace

// For the exchange type the answer comes from the same name and type lists that
// subscribeIndicatorImpl builds the snapshot input table from, so the two agree.
std::vector<std::string> BondBacktestEngine::indicatorArrayColumns() const {
    if (config.bondType != XSHG) return BacktestEngine::indicatorArrayColumns();
    std::vector<std::string> arrays;
    // One index reads both lists: they must keep the same length and order.
    for (size_t k = 0; k < bondCffexIndicatorNames.size(); ++k)
        if (isArrayType(bondCffexIndicatorTypes[k])) arrays.push_back(bondCffexIndicatorNames[k]);
    return arrays;
}

std::string BondBacktestEngine::levelReadHint() const {
    return config.bondType == XSHG ? exchangeBookColumnsText() : BacktestEngine::levelReadHint();
}

// Gives a kline subscription on the exchange type the same refusal as subscribeIndicatorImpl,
// before the base class makes its own checks.
void BondBacktestEngine::refuseSubscriptionAtCall(const std::string& kind, const ConstantSP& metrics) const {
    if (kind == "kline" && config.bondType == XSHG) refuse(XSHG_KLINE_TEXT);
    BacktestEngine::refuseSubscriptionAtCall(kind, metrics);
}

// Empties the queue of pending subscriptions. Each entry gets its output table first, then is
// either taken by the batch computation or subscribed through subscribeIndicatorHelper with an
// empty input table that carries only the column schema.
void BondBacktestEngine::subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) {
    std::vector<SubIndicatorArg>& pending = indicatorInfo.subIndicatorArgs;
    const bool xshg = config.bondType == XSHG;
    // Taken from the front one by one: an entry the batch computation takes is done too, and the
    // entries after it are still handled.
    while (!pending.empty()) {
        // A copy, not a reference: the erase below destroys the queue's element, while kind refers
        // into arg for the rest of the pass.
        const SubIndicatorArg arg = pending.front();
        // Removed before it is handled, so an entry that throws does not stay in the queue.
        pending.erase(pending.begin());
        const std::string& kind = arg.marketDataType;
        DictionarySP metrics = asType<Dictionary>(arg.metrics);
        TableSP output = prepareIndicatorOutput(heap, metrics);
        if (config.enableIndicatorOptimize &&
            subscribeIndicatorByComputation(kind, metrics, config.dataType, indicatorInfo.retentionWindow,
                                            indicatorInfo.record(IndicatorKind::snapshot).computation,
                                            indicatorInfo.record(IndicatorKind::kline).computation, config.jit,
                                            status)) {
            // A negative index means the kind has no record, and no output table is stored for it.
            const int index = indicatorKindIndex(kind);
            if (index >= 0) indicatorInfo.records[index].outputTable = indicatorColumns(heap, kind, metrics, nullptr);
            continue;
        }
        if (kind == "kline" && xshg) refuse(XSHG_KLINE_TEXT);
        checkValidSubscribeIndicator(kind);
        IndicatorKind record;
        TableSP input;
        // The exchange snapshot's schema comes from the fixed lists, so this branch works without
        // a quotation table; the other kinds take theirs from quotationTable and refuse when it is
        // null or not a table.
        if (kind == "snapshot" && xshg) {
            record = IndicatorKind::snapshot;
            input = Util::createTable(bondCffexIndicatorNames, bondCffexIndicatorTypes, 0, 1);
        } else if (kind == "snapshot" || kind == "kline" || kind == "transaction") {
            if (kind == "transaction" && isPlaceholderCallback(functions.onTransaction)) {
                refuse("Can't subscribe transaction indicator when not set onTransaction callback.");
            }
            record = kind == "snapshot" ? IndicatorKind::snapshot
                     : kind == "kline"  ? IndicatorKind::kline
                                        : IndicatorKind::transaction;
            if (quotationTable.isNull() || !quotationTable->isTable()) {
                refuse("Internal error: indicators subscribed without a quotation table.");
            }
            input = getEmptyQuotationSchema(asType<Table>(quotationTable));
        } else {
            refuse("Only support to subscribe snapshot, kline or transaction in bond backtest engine.");
        }
        // Captures by reference, which holds because it is called within the same pass, after
        // record and input are set.
        const auto subscribe = [&] {
            subscribeIndicatorHelper(heap, indicatorEngineName(kind), indicatorInfo.record(record), input, output,
                                     metrics, -1);
        };
        if (kind != "snapshot" || !xshg) {
            subscribe();
            continue;
        }
        try {
            subscribe();
        } catch (const IllegalArgumentException& e) {
            // Keeps the function name and message and adds the readable columns; exceptions of
            // other types pass through unchanged.
            throw IllegalArgumentException(e.getFunctionName(), e.getMessage() + " " + exchangeBookColumnsText());
        }
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
