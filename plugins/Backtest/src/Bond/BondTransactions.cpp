// The bond engine's trades of the exchange stream: each traded symbol's latest information from
// its own last trade of the group, and the strategy's onTransaction once per trade.
#include <string>
#include <vector>

#include "backtest/BondBacktestEngine.h"
#include "backtest/MessagePrefix.h"
#include "backtest/engine/Indicators.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Empties an indicator's output when the delivery ends, also when a callback raises.
struct ClearedIndicatorOutput {
    IndicatorEngine* record;
    ~ClearedIndicatorOutput() {
        if (record != nullptr) clearOutPutTable(*record);
    }
};

}  // namespace

void BondBacktestEngine::rememberTrade(const std::string& symbol, double tradeClean, double yield,
                                       double accruedInterest, double tradeDirty) {
    // A trade without a clean price is no price: the group's last priced trade, or its quotes, value it.
    if (!isQuotedPrice(tradeClean)) return;
    groupTrades_[symbol] = LastTrade{tradeClean, yield, accruedInterest, tradeDirty};
}

void BondBacktestEngine::updateLatestInfo() {
    for (const auto& [symbol, trade] : groupTrades_) {
        updateLastPrice(symbol, trade.tradeClean, true);
        BondLastestInfos& info = getLastestInfo(symbol, false);
        info.traded = true;
        info.yield = percentToFraction(trade.yield);
        info.accruedInterest = trade.accruedInterest;
        info.fullPrice = trade.tradeDirty;
    }
    groupTrades_.clear();
}

void BondBacktestEngine::handleTransaction(Heap* heap, const TableSP& groupRows) {
    if (config.jit) {
        handleTransactionJIT(heap, groupRows);
        return;
    }
    const int messages = transactionMsgs.count;
    // Dropped on every exit, the strategy's own failures included.
    struct DropMessages {
        TransactionMsgDict& dict;
        ~DropMessages() { dict.count = 0; }
    } drop{transactionMsgs};
    if (messages == 0) {
        groupTrades_.clear();
        return;
    }
    updateLatestInfo();
    if (isPlaceholderCallback(functions.onTransaction)) return;
    const TableSP indicators =
        groupRows.isNull() ? TableSP() : indicatorRowsOf(IndicatorKind::transaction, groupRows);
    // The stream engine writes each group's rows after the last ones: emptied on every exit, so the
    // next group's rows are its own.
    const ClearedIndicatorOutput cleared{indicators.isNull() ? nullptr : &indicatorInfo.record(IndicatorKind::transaction)};
    for (int i = 0; i < messages; ++i) {
        ConstantSP indicator = voidIndicator;
        if (!indicators.isNull() && i < indicators->rows()) indicator = indicators->get(i);
        std::vector<ConstantSP> args{context, transactionMsgs.msgDicts[static_cast<size_t>(i)], indicator};
        callCallback(heap, functions.onTransaction, args);
    }
}

void BondBacktestEngine::handleTransactionJIT(Heap* heap, const TableSP& groupRows) {
    const long long messages = jitTransactions.msgCount;
    struct DropMessages {
        SnapshotJITMsgInstances& set;
        ~DropMessages() { set.msgCount = 0; }
    } drop{jitTransactions};
    if (messages == 0) {
        groupTrades_.clear();
        return;
    }
    updateLatestInfo();
    if (jitOnTransaction == nullptr) return;
    const TableSP rows = groupRows.isNull() ? TableSP() : indicatorRowsOf(IndicatorKind::transaction, groupRows);
    const ClearedIndicatorOutput cleared{rows.isNull() ? nullptr : &indicatorInfo.record(IndicatorKind::transaction)};
    if (!rows.isNull()) {
        indicatorInstances(rows, jitIndicatorClass, jitIndicatorInstances, "BondTransactionIndicator");
    }
    for (long long i = 0; i < messages; ++i) {
        ConstantSP indicator;
        if (!rows.isNull() && i < rows->rows()) indicator = ConstantSP(jitIndicatorInstances[static_cast<size_t>(i)]);
        callJit(heap, jitOnTransaction, ConstantSP(jitTransactions.instances[static_cast<size_t>(i)]), indicator);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
