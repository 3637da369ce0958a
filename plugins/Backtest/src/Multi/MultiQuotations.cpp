// The multi-asset engine's unified quotation form: one table whose "assetType" column names each
// row's account, walked by the base's loop; each row reaches its account's simulator before the
// strategy sees it, and one callback covers every asset of a timestamp (one per snapshot without
// pieces).
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "Engine/QuotationLoopSupport.h"
#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "backtest/TableUtil.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

[[noreturn]] void fail(const std::string& message) { throw RuntimeException(PREFIX + message); }

// The running flags of the engine and of its accounts, cleared on every way out of a batch.
class AccountsRunning {
public:
    AccountsRunning(BacktestEngine& engine, const std::vector<BacktestEngine*>& accounts, Heap* heap)
        : engine_(engine), accounts_(accounts) {
        for (BacktestEngine* account : accounts_) account->updateCallbackHeap(heap);
        for (BacktestEngine* account : accounts_) account->setIsRunning(true);
    }
    ~AccountsRunning() {
        engine_.setIsRunning(false);
        for (BacktestEngine* account : accounts_) account->setIsRunning(false);
    }
    AccountsRunning(const AccountsRunning&) = delete;
    AccountsRunning& operator=(const AccountsRunning&) = delete;

private:
    BacktestEngine& engine_;
    std::vector<BacktestEngine*> accounts_;
};

}  // namespace

void MultiBacktestEngine::appendMultiQuotationMsg(Heap* heap, const DictionarySP& tables) {
    if (!config.multiAssetQuoteUnifiedInput) {
        parseMsgDict(heap, tables);
        AccountsRunning running(*this, accountEngines(), heap);
        setIsRunning(true);
        callbackHeap = heap;
        callbackArgs = {context};
        handleAssetQuotationDictMsg(heap);
        return;
    }
    ConstantSP keys = tables->keys();
    bool indicatorGiven = false;
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (key != "multiAsset" && key != "indicator") {
            fail("Can't recognize the key '" + key +
                 "', only support key 'multiAsset' and 'indicator' when multiAssetQuoteUnifiedInput is true.");
        }
        indicatorGiven = indicatorGiven || key == "indicator";
    }
    ConstantSP table = tables->getMember("multiAsset");
    if (table.isNull() || table->isNothing() || table->isNull()) {
        fail("Failed to get the quotation table for key multiAsset.");
    }
    if (!table->isTable()) fail(valueNotATable("multiAsset"));
    // Given, it is a table, as in the form of one table per account: another value would leave the run
    // without its indicators.
    ConstantSP indicators = indicatorGiven ? tables->getMember("indicator") : ConstantSP();
    if (indicatorGiven && (indicators.isNull() || !indicators->isTable()))
        fail(valueNotATable("indicator"));
    // A call without an indicator table unbinds the last one: no call reads a table it was not given.
    setIndicatorSource(indicatorGiven ? asType<Table>(indicators) : TableSP());
    resubscribeWithFirstTable(heap, asType<Table>(table));
    AccountsRunning running(*this, accountEngines(), heap);
    callbackArgs = {context, voidIndicator, voidIndicator};
    try {
        appendQuotationMsgHelper(heap, asType<Table>(table), unifiedSource.chunkEnd);
    } catch (...) {
        precomputed = PrecomputedIndicators();
        throw;
    }
    carryHeldBackIndicators(lastQuotationTime);
}

void MultiBacktestEngine::handOnHeldBackQuotations(Heap* heap) {
    if (config.multiAssetQuoteUnifiedInput) {
        AccountFrame::handOnHeldBackQuotations(heap);
        return;
    }
    // Running, as in the call that held them back: the callbacks' orders and calls are a batch's.
    AccountsRunning running(*this, accountEngines(), heap);
    setIsRunning(true);
    handOnCarriedGroups(heap);
}

void MultiBacktestEngine::appendEndMarker(Heap* heap) {
    if (config.multiAssetQuoteUnifiedInput) {
        AccountFrame::appendEndMarker(heap);
        return;
    }
    // Running, as the unified form's end is: the last day's afterTrading and finalize may still send
    // orders, refused with the day's-end row rather than as calls to an ended run.
    AccountsRunning running(*this, accountEngines(), heap);
    setIsRunning(true);
    handOnCarriedGroups(heap);
    setEnd(false, "");
    settleAtEnd(heap);
    std::vector<ConstantSP> args{context};
    finalize(heap, args);
}

void MultiBacktestEngine::checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) {
    if (!config.multiAssetQuoteUnifiedInput || !table->contain("assetType")) return;
    const ConstantSP codes = table->getColumn("assetType");
    checkAssetTypes(codes, colMap);
    refuseQuotesOutsideTheirAccount(colMap.symbolColumn, codes, Strategy::stock);
    if (stockAccount == nullptr) return;
    // The stock rows are held to the stock account's rules: symbols that name their exchange, and
    // at least one row in the hours its orders are taken.
    checkQuotationVenues(colMap.symbolColumn, codes);
    if (profile.quotation.dayBars || config.mutualTrigger) return;
    QuotationWindow window;
    if (profile.tradeDateInLoops && !colMap.tradingDayColumn.isNull()) window.tradeDates = colMap.tradingDayColumn;
    window.start = windowStartTime;
    window.end = windowEndTime;
    checkQuotationHours(colMap.symbolColumn, colMap.timeColumn, window, codes);
}

ConstantSP MultiBacktestEngine::quotationAssetCodes(const TableSP& table) const {
    if (!config.multiAssetQuoteUnifiedInput || !table->contain("assetType")) return {};
    return table->getColumn("assetType");
}

std::string MultiBacktestEngine::unreferencedHolder(const std::string& symbol, int assetCode) const {
    // A stock row needs no reference row; a contract row, one of its account's reference.
    const BacktestEngine* account = assetCode == 1   ? static_cast<const BacktestEngine*>(futuresAccount)
                                    : assetCode == 2 ? static_cast<const BacktestEngine*>(optionAccount)
                                                     : nullptr;
    return account == nullptr ? std::string() : account->unreferencedHolder(symbol, -1);
}

void MultiBacktestEngine::checkAssetTypes(const ConstantSP& codes, const QuotationColMap& colMap) {
    int code = 0;
    const INDEX row = firstRowNotAllowed(codes, colMap.symbolColumn, [](int k) { return k >= 0 && k <= 2; }, code);
    if (row >= 0) {
        fail("Invalid account type in quotation table. At row " + std::to_string(row) + " (" +
             symbolAt(colMap.symbolColumn, row) + ") assetType is " +
             (code == NULL_INT ? std::string("empty") : std::to_string(code)) +
             ": it must be 0 (stock), 1 (futures) or 2 (option).");
    }
    // A row of an account the cash did not build would stop the run where it comes, after the rows
    // before it had run.
    const BacktestEngine* accounts[] = {stockAccount, futuresAccount, optionAccount};
    const INDEX unbuilt = firstRowNotAllowed(codes, colMap.symbolColumn, [&](int k) { return accounts[k] != nullptr; }, code);
    if (unbuilt < 0) return;
    const char* names[] = {"stock", "futures", "option"};
    std::string built;
    for (int k = 0; k < 3; ++k) {
        if (accounts[k] != nullptr) built += std::string(built.empty() ? "" : " and ") + names[k];
    }
    fail("Invalid account type in quotation table. At row " + std::to_string(unbuilt) + " (" +
         symbolAt(colMap.symbolColumn, unbuilt) + ") assetType is " + std::to_string(code) + " (" + names[code] +
         "), but the engine has no " + names[code] + " account: its cash builds " + built +
         ". In the table given as \"multiAsset\".");
}

void MultiBacktestEngine::setDataSource(Heap*, const TableSP& table) {
    unifiedSource.setMultiDataSource(config, table, optionAccount != nullptr, quotationBuffer);
    const int rows = unifiedSource.chunkEnd - unifiedSource.chunkStart;
    if (rows > 0) BacktestPlugin::readChunk(unifiedSource.boundColumns[0], unifiedSource.chunkStart, rows, chunkSymbols_);
}

void MultiBacktestEngine::cacheDataFromSource() {
    unifiedSource.cacheMultiDataFromSource(config, optionAccount != nullptr);
    const int rows = unifiedSource.chunkEnd - unifiedSource.chunkStart;
    if (rows > 0) BacktestPlugin::readChunk(unifiedSource.boundColumns[0], unifiedSource.chunkStart, rows, chunkSymbols_);
}

void MultiBacktestEngine::clearDataSource() { unifiedSource.clear(); }

BacktestEngine& MultiBacktestEngine::feedTarget(int assetCode) {
    switch (assetCode) {
        case 0:
            if (stockAccount == nullptr) fail("Stock account engine has not been created.");
            return *stockAccount;
        case 1:
            if (futuresAccount == nullptr) fail("Futures account engine has not been created.");
            return *futuresAccount;
        default:
            if (optionAccount == nullptr) fail("Option account engine has not been created.");
            return *optionAccount;
    }
}

void MultiBacktestEngine::feedRow(QuotationSource& source, Strategy asset, const std::string& symbol, int row,
                                  int batchRow) {
    const bool snapshot = profile.quotation.isSnapshot();
    const GeneralQuotationCache& cache = source.cache;
    switch (asset) {
        case Strategy::stock:
            feedTarget(0);
            snapshot ? stockAccount->insertMultiSnapData(source, cache, symbol, row, batchRow)
                     : stockAccount->insertMultiBarData(cache, symbol, row);
            break;
        case Strategy::futures:
            feedTarget(1);
            snapshot ? futuresAccount->insertMultiSnapData(source, cache, symbol, row, batchRow)
                     : futuresAccount->insertMultiBarData(cache, symbol, row);
            // The shared cash follows the new prices before the next row.
            futuresAccount->updateAccountCash();
            break;
        default:
            feedTarget(2);
            snapshot ? optionAccount->insertMultiSnapData(source, cache, symbol, row, batchRow)
                     : optionAccount->insertMultiBarData(cache, symbol, row);
            optionAccount->updateAccountCash();
            break;
    }
    assetTriggered[asset] = true;
}

void MultiBacktestEngine::parseQuotation(Heap*, int first, int end) {
    const bool snapshot = profile.quotation.isSnapshot();
    const GeneralQuotationCache& cache = unifiedSource.cache;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = unifiedSource.chunkStart + r;
        if (!selectChunkRow(r, batchRow, symbol)) continue;
        if (snapshot) {
            msgDict.prepareSlot(quotationBuffer, false, false);
            msgDict.appendMultiSnapshot(unifiedSource, symbol, batchRow, r);
        } else {
            barMsgDict.prepareSlot(quotationBuffer, false, false);
            barMsgDict.appendMultiBar(unifiedSource, symbol, batchRow, r);
            lastBarTime = cache.timestamp[r];
        }
        const int code = cache.assetType[r];
        if (code < 0 || code > 2) fail("Invalid account type in quotation table.");
        const Strategy asset = code == 0 ? Strategy::stock : code == 1 ? Strategy::futures : Strategy::option;
        feedRow(unifiedSource, asset, symbol, r, batchRow);
    }
}

void MultiBacktestEngine::updateSnapshotQuotation(Heap* heap, int& cursor, int end, long long, bool closeBar,
                                                  bool parseOnly) {
    prepareUpdateQuotation(cursor, end, unifiedSource.chunkStart, unifiedSource.chunkEnd);
    if (updateQuotationHelper(heap, cursor, end, parseOnly)) return;
    bool snapshotTailUsed = false;
    bool barTailUsed = false;
    QuotationGroup group = handleSnapshotHelper(cursor, end, closeBar, snapshotTailUsed, barTailUsed);
    if (!group.message.isNull() && group.message->size() > 0) callOnSnapshot(heap, group.message);
    clearQuotationTail(snapshotTailUsed, barTailUsed);
    cursor = end;
}

void MultiBacktestEngine::updateBarQuotation(Heap* heap, const TableSP& table, int& cursor, int end, bool parseOnly) {
    prepareUpdateQuotation(cursor, end, unifiedSource.chunkStart, unifiedSource.chunkEnd);
    // The group's fills reach onOrder and onTrade before onBar: an order sent from them comes after
    // the group too, and is never matched against it. A group held back for the next table reaches
    // onBar only then.
    const std::array<long long, 3> seen = accountBarTimes();
    setAccountBarTimes({shownTradeTime, shownTradeTime, shownTradeTime});
    if (updateQuotationHelper(heap, cursor, end, parseOnly)) {
        setAccountBarTimes(seen);
        return;
    }
    bool snapshotTailUsed = false;
    QuotationGroup group = handleBarHelper(table, snapshotTailUsed);
    if (profile.quotation.isMinuteBar() && !universe.empty()) barSymbols.clear();
    if (!group.barMessage.isNull() && group.barMessage->size() > 0) {
        ConstantSP indicators = precomputedIndicators(lastBarTime);
        // Each account's indicator rows join its messages; rows of an account without them are empty.
        if (indicators->isNothing() && anyAccountIndicator(true)) indicators = parseIndicatorDict(group.barMessage);
        callOnBar(heap, barMsgDict.getWrapperDict(true), indicators);
    }
    clearQuotationTail(snapshotTailUsed, false);
    cursor = end;
}

void MultiBacktestEngine::callOnSnapshot(Heap* heap, const TableSP& messages) {
    const bool withIndicators = anyAccountIndicator(false);
    if (withIndicators) feedIndicatorEngines(messages, false);
    if (config.msgAsPiecesOnSnapshot) {
        msgDict.setAssetWrapperDict(symbolMessages);
        ConstantSP indicators = voidIndicator;
        if (withIndicators) {
            for (Strategy code : {Strategy::stock, Strategy::futures, Strategy::option}) {
                IndicatorEngine& record = indicatorRecord(code, false);
                if (record.name.empty()) continue;
                parseTableMsgToDict(record.outputTable, indicatorMessages);
                clearOutPutTable(record);
            }
            indicators = indicatorMessages;
        }
        callbackArgs = {context, symbolMessages, indicators};
        callCallback(heap, functions.onSnapshot, callbackArgs);
        symbolMessages->clear();
        indicatorMessages->clear();
        return;
    }
    const int count = msgDict.count;
    INDEX next[3] = {0, 0, 0};
    for (int i = 0; i < count; ++i) {
        ConstantSP indicator = voidIndicator;
        if (withIndicators) {
            const int slot = std::min(std::max(msgDict.assetTypes[static_cast<size_t>(i)], 0), 2);
            const Strategy code = slot == 0 ? Strategy::stock : slot == 1 ? Strategy::futures : Strategy::option;
            const IndicatorEngine& record = indicatorRecord(code, false);
            if (!record.name.empty()) indicator = record.outputTable->get(next[slot]++);
        }
        callbackArgs = {context, msgDict.msgDicts[static_cast<size_t>(i)], indicator};
        callCallback(heap, functions.onSnapshot, callbackArgs);
    }
    msgDict.count = 0;
    if (withIndicators) clearIndicatorOutputs(false);
}

void MultiBacktestEngine::callOnBar(Heap* heap, const DictionarySP& messages, const ConstantSP& indicators) {
    callbackArgs = {context, messages, indicators};
    // Each account's orders arrive after the bars the strategy sees now.
    setAccountBarTimes({shownTradeTime, shownTradeTime, shownTradeTime});
    callCallback(heap, functions.onBar, callbackArgs);
    computeAccountMaxMarginRatio();
}

std::array<long long, 3> MultiBacktestEngine::accountBarTimes() const {
    std::array<long long, 3> times{0, 0, 0};
    const std::array<const BacktestEngine*, 3> accounts{stockAccount, futuresAccount, optionAccount};
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i] != nullptr) times[i] = accounts[i]->dayBarTime;
    }
    return times;
}

void MultiBacktestEngine::setAccountBarTimes(const std::array<long long, 3>& times) {
    const std::array<BacktestEngine*, 3> accounts{stockAccount, futuresAccount, optionAccount};
    for (size_t i = 0; i < accounts.size(); ++i) {
        if (accounts[i] != nullptr && accounts[i]->profile.quotation.isMinuteBar()) accounts[i]->dayBarTime = times[i];
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
