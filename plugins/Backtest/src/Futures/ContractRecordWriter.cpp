#include "backtest/ContractRecordWriter.h"

#include <algorithm>
#include <string>

#include "backtest/engine/SimulatorPriceRange.h"
#include "backtest/MessagePrefix.h"
#include "hcx/Exceptions.h"
#include "mes/MESUtil.h"
#include "mes/MatchingEngineImp.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using MatchingEnginePlugin::ExtraType::FuturesSnapshotInfo;
using MatchingEnginePlugin::ExtraType::kFuturesBookLevels;
using MatchingEnginePlugin::MESUtil::HCXArrayVectorIter;
using MatchingEnginePlugin::MESUtil::toScaledPrice;

long long orZero(long long value) { return value == NULL_LONG ? 0 : value; }

// A level price without its quantity, or the reverse, is refused rather than cut to the shorter
// array of the side.
void requireEqualLevels(const char* side, const HCXArrayVectorIter<double>& prices,
                        const HCXArrayVectorIter<long long>& qtys) {
    if (prices.rowSize() != qtys.rowSize()) {
        throw RuntimeException(PREFIX + "the size of " + side + " price and " + side + " qty must be equal");
    }
}

// One side of the current row, its arrays of equal length: a null price ends the side, a null
// quantity is 0; the record keeps the best 50 levels, as the simulator's own reader does (the intake
// refused a side beyond what any engine takes before any row ran).
int copySide(const HCXArrayVectorIter<double>& prices, const HCXArrayVectorIter<long long>& qtys, double scale,
             int64_t* outPrices, int64_t* outQtys) {
    const int n = std::min(prices.rowSize(), kFuturesBookLevels);
    const double* p = prices.rowData();
    const long long* q = qtys.rowData();
    int levels = 0;
    for (; levels < n; ++levels) {
        const long long price = toScaledPrice(p[levels], scale);
        if (price == 0) break;
        outPrices[levels] = price;
        outQtys[levels] = orZero(q[levels]);
    }
    return levels;
}

// A quoted price at the simulator's scale; one beyond the scale's range is no price (0), as the
// engine takes it, rather than a saturated one.
long long quotedPrice(double price, double scale) {
    return scaledPriceFits(price, scale) ? toScaledPrice(price, scale) : 0;
}

// A quote row's limit on the contract's grid, inward, as the simulator places the limits of its
// own quote rows; beyond the scale's range or null, no limit (0).
long long quotedLimit(double given, double scale, bool upLimit) {
    return scaledPriceFits(given, scale)
               ? MatchingEnginePlugin::TradingRules::quoteLimitUnits(given, scale, scale, upLimit, false)
               : 0;
}

}  // namespace

MatchingEnginePlugin::RecordEntry& ContractRecordWriter::entry(const ConstantSP& engine) {
    if (entry_ == nullptr) {
        entry_ = dynamic_cast<MatchingEnginePlugin::MatchingEngineImp*>(engine.get());
        if (entry_ == nullptr) throw RuntimeException(PREFIX + "The futures simulator engine is missing.");
        scale_ = entry_->recordPriceScale();
    }
    return *entry_;
}

void ContractRecordWriter::buildSnapshot(const ConstantSP& engine, QuotationSource& source, int row, int batchRow) {
    entry(engine);
    if (!snapshot_) snapshot_ = std::make_unique<FuturesSnapshotInfo>();
    FuturesSnapshotInfo& record = *snapshot_;
    const GeneralQuotationCache& cache = source.cache;
    const double scale = scale_;
    record.timestamp = cache.timestamp[row];
    source.nextTo(batchRow);
    requireEqualLevels("bid", source.bidPriceIter, source.bidQtyIter);
    requireEqualLevels("offer", source.offerPriceIter, source.offerQtyIter);
    record.bidDepth = copySide(source.bidPriceIter, source.bidQtyIter, scale, record.bidPrice,
                               record.bidQty);
    record.offerDepth = copySide(source.offerPriceIter, source.offerQtyIter, scale, record.offerPrice,
                                 record.offerQty);
    record.totalBidQty = orZero(cache.totalBidQty[row]);
    record.totalOfferQty = orZero(cache.totalOfferQty[row]);
    record.lastPrice = quotedPrice(cache.lastPrice[row], scale);
    record.lowPrice = quotedPrice(cache.low[row], scale);
    record.highPrice = quotedPrice(cache.high[row], scale);
    record.upLimitPrice = quotedLimit(cache.upLimitPrice[row], scale, true);
    record.downLimitPrice = quotedLimit(cache.downLimitPrice[row], scale, false);
}

void ContractRecordWriter::pushSnapshot(const std::string& symbol) {
    entry_->insertRecord(symbol, static_cast<const FuturesSnapshotInfo&>(*snapshot_));
}

void ContractRecordWriter::pushBar(const ConstantSP& engine, const GeneralQuotationCache& cache,
                                   const std::string& symbol, int row) {
    MatchingEnginePlugin::RecordEntry& target = entry(engine);
    const double scale = scale_;
    MatchingEnginePlugin::MidLowFreqHqInfo bar;
    bar.tradeTime = cache.timestamp[row];
    bar.open = quotedPrice(cache.open[row], scale);
    bar.low = quotedPrice(cache.low[row], scale);
    bar.high = quotedPrice(cache.high[row], scale);
    bar.close = quotedPrice(cache.close[row], scale);
    bar.volume = orZero(cache.volume[row]);
    bar.upLimitPrice = quotedLimit(cache.upLimitPrice[row], scale, true);
    bar.downLimitPrice = quotedLimit(cache.downLimitPrice[row], scale, false);
    target.insertRecord(symbol, bar);
}

}  // namespace BacktestPlugin
}  // namespace hcx
