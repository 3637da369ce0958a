// The bond engine's quotation rows: CFETS snapshots (their quotes into the XBond simulator engine
// before the strategy sees the group) and CFETS bars, each setting the bond's last price and its
// latest information.
#include <cmath>
#include <string>
#include <vector>

#include "backtest/BondBacktestEngine.h"
#include "backtest/BacktestConstants.h"
#include "backtest/EngineFunctions.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "hcx/ContainerFactory.h"
#include "mes/MatchingEngineImp.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr int FORM_COLUMNS = 15;
constexpr int LONG_ARRAY = 69;

// The value at `level` of table row `row` of an array column; null when the row has none there.
double levelOf(const ConstantSP& column, int row, int level) {
    if (level < 0) return NULL_DOUBLE;
    ConstantSP values = column->get(row);
    if (values.isNull() || values->size() <= level) return NULL_DOUBLE;
    return values->getDouble(level);
}

}  // namespace

double calculateApproximateValue(double a, double b) {
    const bool hasA = !isNullValue(a) && a > 0 && a < MAX_BOND_PRICE;
    const bool hasB = !isNullValue(b) && b > 0 && b < MAX_BOND_PRICE;
    if (hasA && hasB) return (a + b) * 0.5;
    if (hasA) return a;
    if (hasB) return b;
    return 0;
}

int bestPricedLevel(const std::vector<double>& prices) {
    for (size_t i = 0; i < prices.size(); ++i)
        if (!isNullValue(prices[i]) && prices[i] > 0 && prices[i] < MAX_BOND_PRICE) return static_cast<int>(i);
    return -1;
}

double valueAtLevel(const std::vector<double>& values, int level) {
    return level < 0 || static_cast<size_t>(level) >= values.size() ? NULL_DOUBLE : values[level];
}

double middleOfGiven(double a, double b) {
    if (!isNullValue(a) && !isNullValue(b)) return (a + b) * 0.5;
    if (!isNullValue(a)) return a;
    if (!isNullValue(b)) return b;
    return NULL_DOUBLE;
}

namespace {

bool isPriced(double value) { return calculateApproximateValue(value, NULL_DOUBLE) > 0; }

// The first of `values` from `first` to `end` that `gives` takes; null when none.
template <class Gives>
double firstGiven(const std::vector<double>& values, int first, int end, Gives gives) {
    for (int i = first; i < end && static_cast<size_t>(i) < values.size(); ++i)
        if (gives(values[i])) return values[i];
    return NULL_DOUBLE;
}

}  // namespace

QuotedSide quotedSide(const std::vector<double>& clean, const std::vector<double>& dirty,
                      const std::vector<double>& yield, const std::vector<double>& accrued) {
    QuotedSide side;
    const int best = bestPricedLevel(clean);
    if (best < 0) return side;
    side.clean = clean[best];
    int end = best + 1;
    while (static_cast<size_t>(end) < clean.size() && clean[end] == side.clean) ++end;
    auto given = [](double value) { return !isNullValue(value); };
    side.dirty = firstGiven(dirty, best, end, isPriced);
    side.yield = firstGiven(yield, best, end, given);
    side.accrued = firstGiven(accrued, best, end, given);
    return side;
}

FullPrice fullPriceOfSides(const QuotedSide& bid, const QuotedSide& ask) {
    const bool bidPriced = isPriced(bid.clean), askPriced = isPriced(ask.clean);
    double bidDirty = bidPriced && isPriced(bid.dirty) ? bid.dirty : NULL_DOUBLE;
    double askDirty = askPriced && isPriced(ask.dirty) ? ask.dirty : NULL_DOUBLE;
    if (bidPriced && askPriced && isNullValue(bidDirty) != isNullValue(askDirty)) {
        if (isNullValue(askDirty)) {
            askDirty = ask.clean + (bidDirty - bid.clean);
        } else {
            bidDirty = bid.clean + (askDirty - ask.clean);
        }
    }
    FullPrice result;
    const double full = calculateApproximateValue(bidDirty, askDirty);
    if (full > 0) {
        result.full = full;
        result.accrued = middleOfGiven(isPriced(bidDirty) ? bidDirty - bid.clean : NULL_DOUBLE,
                                       isPriced(askDirty) ? askDirty - ask.clean : NULL_DOUBLE);
    } else {
        result.accrued = middleOfGiven(bidPriced ? bid.accrued : NULL_DOUBLE, askPriced ? ask.accrued : NULL_DOUBLE);
    }
    return result;
}

double percentToFraction(double percent) { return isNullValue(percent) ? NULL_DOUBLE : percent / 100; }

void BondBacktestEngine::appendQuotationMsg(Heap* heap, const TableSP& table) {
    // An "END" row the engine appends itself copies rows already in the current order.
    const bool oldForm = profile.quotation.isSnapshot() && config.bondType == CFETS && !config.fromCreateBacktester &&
                         !appendingEndRow_;
    AccountEngine::appendQuotationMsg(heap, oldForm ? parseOldQuotation(heap, table) : table);
}

TableSP BondBacktestEngine::parseOldQuotation(Heap* heap, const TableSP& table) const {
    if (table->columns() != FORM_COLUMNS) {
        throw RuntimeException(PREFIX +
                               "Old schema of bond backtest not support no order quotation and should has " +
                               std::to_string(FORM_COLUMNS) + " columns.");
    }
    std::vector<ConstantSP> columns(FORM_COLUMNS);
    for (int position = 0; position < FORM_COLUMNS; ++position) {
        const int old = oldBondQuoteColumnOrder.at(position);
        ConstantSP column = table->getColumn(old);
        if ((old == 9 || old == 10 || old == 11) && column->getType() == LONG_ARRAY) {
            std::vector<ConstantSP> args{column};
            column = callServerFunc(heap, "int", args);
        }
        columns[position] = column;
    }
    return Util::createTable(bondQuoteNames, columns);
}

BondLastestInfos& BondBacktestEngine::getLastestInfo(const std::string& symbol, bool mustExist) {
    auto it = latestInfos_.find(symbol);
    if (it != latestInfos_.end()) return it->second;
    if (mustExist) throw RuntimeException(PREFIX + "The lastest info of " + symbol + " is not exist.");
    return latestInfos_[symbol];
}

MatchingEnginePlugin::RecordEntry& BondBacktestEngine::recordEntry() {
    if (recordEntry_ == nullptr) {
        recordEntry_ = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(matchEngine.get());
        if (recordEntry_ == nullptr) throw RuntimeException(PREFIX + "The bond simulator engine is missing.");
    }
    return *recordEntry_;
}

void BondBacktestEngine::parseQuotation(Heap*, int first, int end) {
    if (first >= end) return;
    if (profile.quotation.isSnapshot() && config.bondType == XSHG) {
        parseCffexSnapshotRows(first, end);
    } else if (profile.quotation.isSnapshot()) {
        parseCfetsSnapshotRows(first, end);
    } else {
        parseCfetsBarRows(first, end);
    }
}

void BondBacktestEngine::parseCfetsSnapshotRows(int first, int end) {
    const bool messages = snapshotMode.callbackForSnapshot != 2;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = source.chunkStart + r;
        if (!selectChunkRow(r, batchRow, symbol)) continue;
        if (messages && config.jit) {
            jitSnapshots.appendCfetsBondSnapshot(source, symbol, batchRow, r);
        } else if (messages) {
            msgDict.prepareSlot(quotationBuffer, false, false);
            msgDict.appendCfetsBondSnapshot(source, symbol, batchRow, r);
        }
        const int channel = parseCfetsSnapshotMatchingEngine(&recordEntry(), source, quote_, scratch_, r);
        BondLastestInfos& info = updateCfetsQuotation(symbol, batchRow);
        if (!isMatchingMode3) {
            noteQuotedCeiling(info, channel, scratch_.highestLevelPrice);
            recordEntry().insertRecord(symbol, quote_, static_cast<MatchingEnginePlugin::SourceTypeExtra>(channel));
        }
    }
}

BondLastestInfos& BondBacktestEngine::updateCfetsQuotation(const std::string& symbol, int tableRow) {
    BondLastestInfos& info = getLastestInfo(symbol, false);
    // The scratch buffer holds the row's trades only when its first trade price is not null. The row's
    // last trade with a price values the bond; trades without one leave the row's quotes to value it.
    for (size_t t = scratch_.tradePrice.size(); t-- > 0;) {
        const double price = scratch_.tradePrice[t];
        if (!(price > 0 && isQuotedPrice(price))) continue;
        updateLastPrice(symbol, price, true);
        info.traded = true;
        info.yield = t < scratch_.tradeYield.size() ? percentToFraction(scratch_.tradeYield[t]) : NULL_DOUBLE;
        return info;
    }
    if (info.traded) return info;
    const std::vector<ConstantSP>& columns = source.boundColumns;
    // Each side at its best priced level: its price, and the yield quoted with that price.
    const int bid = bestPricedLevel(scratch_.bidPrice), ask = bestPricedLevel(scratch_.offerPrice);
    const double estimate =
        calculateApproximateValue(valueAtLevel(scratch_.bidPrice, bid), valueAtLevel(scratch_.offerPrice, ask));
    updateQuotedEstimate(symbol, estimate);
    // A quote with no side priced keeps the valuation, its yield too.
    if (estimate > 0)
        info.yield = percentToFraction(middleOfGiven(levelOf(columns[6], tableRow, bid), levelOf(columns[10], tableRow, ask)));
    return info;
}

void BondBacktestEngine::updateQuotedEstimate(const std::string& symbol, double estimate) {
    // A quote with no side priced (empty, null or 0) keeps the bond's last valuation; a bond never
    // priced yet is still entered, at 0, so that it is known.
    if (estimate > 0 || lastPrices.find(symbol) == lastPrices.end()) updateLastPrice(symbol, estimate, false);
}

void BondBacktestEngine::parseCfetsBarRows(int first, int end) {
    const BondQuotationCache& cache = source.bondCache;
    std::string symbol;
    for (int r = first; r < end; ++r) {
        const int batchRow = source.chunkStart + r;
        if (!selectChunkRow(r, batchRow, symbol)) continue;
        if (config.jit) {
            jitBars.appendCfetsBondBar(source, symbol, batchRow, r);
        } else {
            barMsgDict.prepareSlot(quotationBuffer, false, false);
            barMsgDict.appendCfetsBondBar(source, symbol, batchRow, r);
        }
        lastBarTime = cache.tradeDate[r];
        BondLastestInfos& info = getLastestInfo(symbol, false);
        // A bar without a clean price is no price: the symbol keeps its last price, yield and full price.
        if (!isQuotedPrice(cache.tradeClean[r])) continue;
        info.traded = true;
        info.yield = cache.yield[r];
        info.accruedInterest = cache.tradeAccruedInterest[r];
        info.fullPrice = cache.tradeDirty[r] > 0 ? cache.tradeDirty[r] : NULL_DOUBLE;
        updateLastPrice(symbol, cache.tradeClean[r], true);
    }
}

}  // namespace BacktestPlugin
}  // namespace hcx
