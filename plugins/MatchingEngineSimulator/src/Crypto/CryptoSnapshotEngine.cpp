/*
 * Turns a table of level-2 snapshots into one record per row and passes each, in table order, to
 * the handler of the row's symbol, which does the matching. A table is first checked under the
 * engine mutex, then read in blocks: DecimalLevels cuts the four array columns into rows, and
 * plain buffers hold the scalar decimals. One record serves all rows, because insertQuote swaps it
 * for an older snapshot's storage. A ready-made snapshot enters through updatePrice, which skips
 * the table checks and takes no lock.
 */
#include "Crypto/CryptoSnapshotEngine.h"
#include "mes/QuoteChecks.h"
#include <limits>

#include <algorithm>
#include <vector>

#include "hcx/ArrayVector.h"
#include "hcx/simulator/SimulatorManager.h"
#include "hcx/TypeTraits.h"
#include "mes/EngineCreation.h"
#include "mes/MESUtil.h"

namespace hcx::MatchingEnginePlugin {

namespace {

// A DECIMAL128 array column read one block of rows at a time: the rows' end offsets, and each
// row's levels straight from the value vector at the engine's scale.
class DecimalLevels {
public:
    DecimalLevels(const ConstantSP& column, int scale) : scale_(scale) {
        auto* array = dynamic_cast<FastArrayVector*>(column.get());
        if (array == nullptr) throw RuntimeException("the level columns must be array vectors");
        array_ = ObjectPtr<FastArrayVector>(array);
        ends_.resize(Util::BUF_SIZE);
    }
    // Reads the end offsets of rows [start, start + count).
    void block(int start, int count) {
        // The end offsets replace those of the previous block, so finishBlock must have saved that
        // block's last end before this is called for the next one.
        blockStart_ = start;
        endData_ = MESUtil::getConstHCXData(array_->getIndexVector(), start, count, ends_);
    }
    // A row starts where the row before it ended. With ends 2, 5, 5 the rows start at 0, 2 and 5
    // and hold 2, 3 and 0 levels. The first row of a later block has its predecessor outside
    // endData_, hence previousEnd_.
    int begin(int row) const { return row == 0 ? 0 : (row == blockStart_ ? previousEnd_ : endData_[row - blockStart_ - 1]); }
    int count(int row) const { return endData_[row - blockStart_] - begin(row); }
    void finishBlock(int lastRow) { previousEnd_ = endData_[lastRow - blockStart_]; }
    // The row's levels, a null element read as 0.
    void read(int row, std::vector<Scaled>& out) {
        const int n = count(row);
        out.resize(static_cast<size_t>(n));
        // An empty row leaves `out` empty, so levels of an earlier record cannot linger in it.
        if (n == 0) return;
        array_->getValueVector()->getDecimal128(begin(row), n, scale_, out.data());
        for (Scaled& v : out)
            if (v == kDecimalNull) v = 0;
    }

private:
    ObjectPtr<FastArrayVector> array_;
    int scale_;
    std::vector<int> ends_;
    // Indexed relative to blockStart_, not by table row.
    const int* endData_ = nullptr;
    int blockStart_ = 0;
    int previousEnd_ = 0;
};

}  // namespace

CryptoSnapshotEngine::CryptoSnapshotEngine(const std::string& name, const std::string& userName,
                                           const TableSP& schemaTable, const EngineArgument& argument,
                                           const CryptoSnapshotQuoteTableIndex& quoteIndex,
                                           const CryptoUserOrderTableIndex& userOrderIndex, int scale,
                                           const ExtraType::MESExtraConfig& extra)
    : CryptoEngineBase("MATCHING_ENGINE_CRYPTO_SNAPSHOT", name, userName, schemaTable, argument, userOrderIndex, scale,
                       extra),
      quoteIndex_(quoteIndex) {
    // Changes the engine's own config before makeHandler gives out its address.
    revertConfig(argument_.config);
}

// The handler works through a pointer to argument_.config, so the config must stay in place for as
// long as the handler is used. The casts to CryptoSnapshotHandler in this engine rely on this
// method building that type.
std::shared_ptr<CryptoHandler> CryptoSnapshotEngine::makeHandler(const std::string& symbol) {
    return std::make_shared<CryptoSnapshotHandler>(symbol, &argument_.config, argument_.outputTables, scale_,
                                                   extraConfig_);
}

// The snapshot is swapped into the handler: on return the caller's object holds the handler's
// oldest snapshot, not the values passed in.
void CryptoSnapshotEngine::updatePrice(const std::string& symbol, CryptoSnapshotInfoExtra& snapshot) {
    std::shared_ptr<CryptoHandler> handler = handlerFor(symbol);
    static_cast<CryptoSnapshotHandler&>(*handler).insertQuote(snapshot);
}

void CryptoSnapshotEngine::handleQuote(const ConstantSP& msg) {
    LockGuard<Mutex> guard(&engineMutex_);
    TableSP table = quoteTableOf(msg);
    const CryptoSnapshotQuoteTableIndex& q = quoteIndex_;
    checkPresentColumns(table, {q.symbol, q.symbolSource, q.timestamp, q.bidPrice, q.bidQty, q.offerPrice, q.offerQty},
                        {LITERAL, LITERAL, TEMPORAL, DENARY, DENARY, DENARY, DENARY},
                        {false, false, false, true, true, true, true}, -1);
    // The scales of all its decimal columns at once, in the table's order: the refusal names the first.
    checkColumnScales(table, {q.bidPrice, q.bidQty, q.offerPrice, q.offerQty, q.totalBidQty, q.totalOfferQty, q.lastPrice,
                              q.downLimitPrice, q.upLimitPrice, q.highPrice, q.lowPrice},
                      scale_);
    checkTimeKind(table, q.timestamp, true);
    // Everything below must read from the table returned here, since the timestamps are taken from
    // it without further conversion.
    table = withMillisecondTimes(table, {q.timestamp});
    checkQuoteSymbols(table, q.symbol);
    checkQuoteTimes(table, q.symbol, q.timestamp);
    checkColumnsType(table, {q.totalBidQty, q.totalOfferQty, q.lastPrice, q.downLimitPrice, q.upLimitPrice},
                     {DENARY, DENARY, DENARY, DENARY, DENARY}, {}, -1);
    checkPresentColumns(table, {q.highPrice, q.lowPrice}, {DENARY, DENARY}, {}, -1);
    checkSymbolCodes(table->getColumn(q.symbol), "CryptoSnapshotEngine invalid Quote symbol vector");
    // Decimals hold any price of their scale: only a price below zero is no price.
    checkQuotePriceColumns(table, q.symbol, {q.lastPrice, q.upLimitPrice, q.downLimitPrice, q.bidPrice, q.offerPrice, q.highPrice,
                                   q.lowPrice},
                           std::numeric_limits<double>::infinity());
    checkQuoteQuantityColumns(table, q.symbol, {q.totalBidQty, q.totalOfferQty, q.bidQty, q.offerQty});
    checkLevelCounts(table, q.symbol,
                     {{q.bidPrice, q.bidQty, "the number of bidPrice and bidQty must be equal. "},
                      {q.offerPrice, q.offerQty, "the number of offerPrice and offerQty must be equal. "}});
    checkQuoteLevels(table, q.symbol, q.bidPrice, q.offerPrice);

    const int rows = static_cast<int>(table->getColumn(q.timestamp)->size());
    // An empty table still goes through the checks above, but reaches no handler.
    if (rows == 0) return;
    MESUtil::HCXVectorIter<HalcyraString*> symbols(table->getColumn(q.symbol));
    MESUtil::HCXVectorIter<long long> timestamps(table->getColumn(q.timestamp));
    DecimalLevels bidPrices(table->getColumn(q.bidPrice), scale_), bidQtys(table->getColumn(q.bidQty), scale_);
    DecimalLevels offerPrices(table->getColumn(q.offerPrice), scale_), offerQtys(table->getColumn(q.offerQty), scale_);
    // The scalar decimal columns, one block buffer each; absent high/low read as 0.
    const int scalarPositions[7] = {q.highPrice, q.lowPrice, q.upLimitPrice, q.downLimitPrice,
                                    q.lastPrice, q.totalBidQty, q.totalOfferQty};
    // scalars[k] belongs to scalarPositions[k]. The record is filled from fixed indexes 0 to 6
    // further down, so both places must change together.
    std::vector<std::vector<Scaled>> scalars(7, std::vector<Scaled>(Util::BUF_SIZE));

    CryptoSnapshotInfoExtra record;
    for (int start = 0; start < rows; start += Util::BUF_SIZE) {
        const int count = std::min(Util::BUF_SIZE, rows - start);
        for (auto* levels : {&bidPrices, &bidQtys, &offerPrices, &offerQtys}) levels->block(start, count);
        for (int k = 0; k < 7; ++k) {
            // A negative position means the table has no such column. The zeros make the handler
            // skip its low and high price steps, which need a positive extreme.
            if (scalarPositions[k] < 0) {
                std::fill(scalars[k].begin(), scalars[k].end(), 0);
                continue;
            }
            table->getColumn(scalarPositions[k])->getDecimal128(start, count, scale_, scalars[k].data());
        }
        for (int i = 0; i < count; ++i) {
            const int row = start + i;
            symbols.next();
            timestamps.next();
            const HalcyraString* symbolText = symbols.value();
            // A null symbol pointer becomes an empty string.
            const std::string symbol = symbolText ? symbolText->str() : std::string();
            // Bids and offers may differ in depth; only price and quantity of the same side must
            // agree. Five bids with three offers pass, five bid prices with four bid quantities
            // throw. A throw inside this loop comes after earlier rows have already been matched.
            const int nBid = bidPrices.count(row), nOffer = offerPrices.count(row);
            if (nBid != bidQtys.count(row)) throw RuntimeException("the number of bidPrice and bidQty must be equal. ");
            if (nOffer != offerQtys.count(row))
                throw RuntimeException("the number of offerPrice and offerQty must be equal. ");
            if (nBid > kMaxLevels || nOffer > kMaxLevels)
                throw RuntimeException(levelLimitText(kMaxLevels));
            record.timestamp = timestamps.value();
            bidPrices.read(row, record.bidPrice);
            bidQtys.read(row, record.bidQty);
            offerPrices.read(row, record.offerPrice);
            offerQtys.read(row, record.offerQty);
            record.highPrice = scalars[0][i];
            record.lowPrice = scalars[1][i];
            record.upLimitPrice = scalars[2][i];
            record.downLimitPrice = scalars[3][i];
            record.lastPrice = scalars[4][i];
            record.totalBidQty = scalars[5][i];
            record.totalOfferQty = scalars[6][i];
            // Every field has to be set for each row, these included: after insertQuote the record
            // carries old contents. If the handler holds A and B and is given C, it keeps B and C
            // and the record comes back as A.
            record.tradePrice.clear();
            record.tradeQty.clear();
            record.reserved = 0;
            // Looked up per row because one table may mix symbols. Rows of one symbol must stay in
            // order, as the handler compares each snapshot with the one before.
            std::shared_ptr<CryptoHandler> handler = handlerFor(symbol);
            static_cast<CryptoSnapshotHandler&>(*handler).insertQuote(record);
        }
        // Runs after the last row of the block is read and before the next block call. With blocks
        // of 1024 rows, row 1024 starts at the end saved here for row 1023.
        for (auto* levels : {&bidPrices, &bidQtys, &offerPrices, &offerQtys}) levels->finishBlock(start + count - 1);
    }
}

// The engine is returned as a raw pointer from new and nothing here keeps it, so the caller must
// take ownership.
MatchEngine* makeCryptoSnapshotEngine(EngineCreation& c) {
    return new CryptoSnapshotEngine(c.name, c.userName, c.schemaTable, c.argument, c.cryptoSnapshotIndex,
                                    c.cryptoUserOrderIndex, c.scale, c.extra);
}

}  // namespace hcx::MatchingEnginePlugin
