// The crypto engine's quotation intake on the account frame: the table checked and bound to the
// crypto source, the base's loops for the groups, the days and the end, and each row taken by the
// account of its contract type (the snapshot or bar into its simulator engine, the last price into
// its security manager).
#include <string>

#include "backtest/CryptoLayouts.h"
#include "backtest/Cryptocurrency.h"
#include "backtest/QuotationChecks.h"
#include "Callers/UserPolicy.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "mes/CryptoRecords.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// An account's re-margining left its cash negative.
[[noreturn]] void noEnoughCash(const CryptocurrencyEngine& account, long long timestamp) {
    throw RuntimeException("accout " + account.accountTypeName + " no enough cash at timestamp " +
                           std::to_string(timestamp));
}

}  // namespace

void Cryptocurrency::appendQuotation(const TableSP& table) { appendQuotationMsg(callbackHeap, table); }

void Cryptocurrency::appendQuotationMsg(Heap* heap, const TableSP& table) {
    if (!beforeBacktestDone_) beforeBacktest(table);
    AccountFrame::appendQuotationMsg(heap, table);
}

void Cryptocurrency::checkQuotationLayout(const TableSP& table) {
    try {
        source_.checkLayout(table);
    } catch (...) {
        // A DOUBLE price no decimal holds fails the layout's conversion: the price rule names it.
        if (table->contain("symbol")) checkQuotationPrices(table, false, MAX_DECIMAL_PRICE, table->getColumn("symbol"));
        throw;
    }
}

QuotationColMap Cryptocurrency::mapQuotationColumns(const TableSP& table, const std::vector<ConstantSP>&) {
    QuotationColMap map;
    map.symbolColumn = table->getColumn("symbol");
    map.timeColumn = table->getColumn(quotationType == CRYPTO_BAR_QUOTATION ? "tradeTime" : "timestamp");
    map.tradingDayColumn = table->getColumn("tradingDay");
    return map;
}

void Cryptocurrency::updateAccountDate(int date) {
    BacktestEngine::updateAccountDate(date);
    beforeTrade(date, openingDayTime);
}

void Cryptocurrency::updateAccountLastMsgTime(long long time) {
    lastQuotationTime = time;
    if (time == lastTimestamp) return;
    lastTimestamp = time;
    if (userPolicy) userPolicy->setTradeTime(time);
    for (auto& a : accounts_) a->advanceTime(time);
}

void Cryptocurrency::handleAfterTrade(Heap*, bool) {
    if (currentDate != -1) afterTrade();
}

void Cryptocurrency::finishRun(Heap*, std::vector<ConstantSP>&) { endRun(); }

void Cryptocurrency::barGroupPriced() {
    for (auto& a : accounts_) a->onBar();
}

void Cryptocurrency::parseQuotation(Heap*, int first, int end) {
    if (first >= end) return;
    if (quotationType == CRYPTO_BAR_QUOTATION) {
        parseBarRows(first, end);
    } else {
        parseSnapshotRows(first, end);
    }
}

void Cryptocurrency::parseSnapshotRows(int first, int end) {
    const bool withTrades = quotationType == CRYPTO_TRADE_SNAPSHOT_QUOTATION;
    QuotationSnapshot& s = snapshot_;
    for (int r = first; r < end; ++r) {
        const int batchRow = source_.chunkStart + r;
        if (!inWindow(source_.days[r]) || !selectChunkRow(r, batchRow, s.symbol)) continue;
        CryptocurrencyEngine& target =
            account(accountOfContract(source_.contractTypes[r], "appendQuotationMsg", "Invalid quotation", s.symbol));
        s.tradingDay = source_.days[r];
        s.timestamp = source_.times[r];
        // Field order: lastPrice, upLimitPrice, downLimitPrice, totalBidQty, totalOfferQty, highPrice,
        // lowPrice; arrays bidPrice, bidQty, offerPrice, offerQty, then tradePrice, tradeQty.
        s.lastPrice = source_.value(0, r);
        s.upLimitPrice = source_.value(1, r);
        s.downLimitPrice = source_.value(2, r);
        s.totalBidQty = source_.value(3, r);
        s.totalOfferQty = source_.value(4, r);
        s.highPrice = source_.value(5, r);
        s.lowPrice = source_.value(6, r);
        source_.levels(0, r, s.bidPrice);
        source_.levels(1, r, s.bidQty);
        source_.levels(2, r, s.offerPrice);
        source_.levels(3, r, s.offerQty);
        if (withTrades) {
            source_.levels(4, r, s.tradePrice);
            source_.levels(5, r, s.tradeQty);
        }
        if (target.updatePrice(s) == 3) noEnoughCash(target, lastTimestamp);
    }
}

void Cryptocurrency::parseBarRows(int first, int end) {
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = source_.chunkStart + r;
        if (!inWindow(source_.days[r]) || !selectChunkRow(r, batchRow, symbol)) continue;
        CryptocurrencyEngine& target =
            account(accountOfContract(source_.contractTypes[r], "appendQuotationMsg", "Invalid quotation", symbol));
        if (!target.manager->hasSecurity(symbol)) {
            throw IllegalArgumentException("updatePrice", PREFIX + "unknown symbol " + symbol + " in " +
                                                              target.accountTypeName + " account");
        }
        // Field order: close, open, low, high, volume, upLimitPrice, downLimitPrice, amount.
        MatchingEnginePlugin::CryptoMidFreqHqInfo bar;
        bar.timestamp = source_.times[r];
        bar.close = source_.raw(0, r);
        bar.open = source_.raw(1, r);
        bar.low = source_.raw(2, r);
        bar.high = source_.raw(3, r);
        bar.volume = source_.raw(4, r);
        bar.upLimitPrice = source_.raw(5, r);
        bar.downLimitPrice = source_.raw(6, r);
        bar.amount = source_.raw(7, r);
        target.insertBar(symbol, bar);
        // A null close (a NaN quoted) or a close of 0 is no price: the last one stays.
        const decimal128 close = source_.value(0, r);
        if (!isValuationPrice(close)) continue;
        if (target.manager->updatePrice(symbol, close) == 3) noEnoughCash(target, lastTimestamp);
        target.notePrice(symbol);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
