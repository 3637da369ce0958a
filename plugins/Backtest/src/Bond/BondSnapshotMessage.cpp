// The exchange bond stream's snapshot message.
#include "backtest/BondSnapshotMessage.h"

#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace BacktestPlugin {

// Keeps one reusable dictionary message per snapshot slot and rewrites its contents in place for
// each record. The key list fixes an order that prepare, bind and the type list share by position.
// A message is prepared first, which binds its fields to the value objects, then fill loads a
// record, and prependTrades may afterwards replace the four trade columns with a longer run.
// indicatorRow reads the bound fields back out as a one-row table, so it reflects whichever of
// these ran last.
const std::vector<std::string> bondCffexSnapshotKeys{
    "symbol",   "symbolSource", "timestamp", "bidSettlType", "bidQty",   "bidClean",   "bidDirty",
    "bidYield", "bidParty",     "askSettlType", "askQty",    "askClean", "askDirty",   "askYield",
    "askParty", "tradePrice",   "tradeQty",  "settlType",    "yield"};
// Entry k is the type of key k, 19 in each list. prepare reads it from index 3 on, as the first
// three values are scalars it builds by hand.
const std::vector<DATA_TYPE> bondCffexSnapshotTypes{
    DT_STRING, DT_STRING, DT_TIMESTAMP, DT_INT,    DT_LONG,   DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_STRING, DT_INT,
    DT_LONG,   DT_DOUBLE, DT_DOUBLE,    DT_DOUBLE, DT_STRING, DT_DOUBLE, DT_LONG,   DT_INT,    DT_DOUBLE};

// The message keys without symbolSource, bidParty and askParty. The order must match the order in
// which indicatorRow pushes its columns, since names and columns are paired by position.
const std::vector<std::string> bondCffexIndicatorNames{
    "symbol",    "timestamp", "bidSettlType", "bidQty",   "bidClean",   "bidDirty", "bidYield", "askSettlType",
    "askQty",    "askClean",  "askDirty",     "askYield", "tradePrice", "tradeQty", "settlType", "yield"};
// Parallel to the names above: two plain columns, then 14 array columns, each its element type
// plus ARRAY_TYPE_BASE. A column added to one list has to be added to the other and to
// indicatorRow.
const std::vector<DATA_TYPE> bondCffexIndicatorTypes{
    DT_STRING, DT_TIMESTAMP, static_cast<DATA_TYPE>(DT_INT + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE), static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE), static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_INT + ARRAY_TYPE_BASE), static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE), static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE), static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_LONG + ARRAY_TYPE_BASE), static_cast<DATA_TYPE>(DT_INT + ARRAY_TYPE_BASE),
    static_cast<DATA_TYPE>(DT_DOUBLE + ARRAY_TYPE_BASE)};

// Builds the values in key order, three scalars and then 16 empty vectors, and hands the same list
// to the dictionary and to bind, so that filling a field is meant to show under its key.
void BondCFFEXSnapshotMsg::prepare() {
    dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
    std::vector<ConstantSP> values;
    values.push_back(new String(""));
    values.push_back(new String(""));
    values.push_back(new Timestamp(0));
    for (size_t k = 3; k < bondCffexSnapshotKeys.size(); ++k) {
        values.push_back(Util::createVector(bondCffexSnapshotTypes[k], 0));
    }
    for (size_t k = 0; k < values.size(); ++k) dict->set(bondCffexSnapshotKeys[k], values[k]);
    bind(values);
}

// Binds to values the caller made and leaves dict untouched. They must come in the order of
// bondCffexSnapshotKeys.
void BondCFFEXSnapshotMsg::prepare(const std::vector<ConstantSP>& attributeValues) { bind(attributeValues); }

// Needs 19 values, as the indices run from 0 to 18 without a size check. A new key in the middle
// of the list shifts every index after it here.
void BondCFFEXSnapshotMsg::bind(const std::vector<ConstantSP>& values) {
    symbol = values[0];
    symbolSource = values[1];
    timestamp = values[2];
    // The cast is unchecked, so entries 3 to 18 must really be vectors.
    auto vec = [&](int k) { return VectorSP(static_cast<Vector*>(values[static_cast<size_t>(k)].get())); };
    bidSettlType.setVector(vec(3));
    bidQty.setVector(vec(4));
    bidClean.setVector(vec(5));
    bidDirty.setVector(vec(6));
    bidYield.setVector(vec(7));
    bidParty.setVector(vec(8));
    askSettlType.setVector(vec(9));
    askQty.setVector(vec(10));
    askClean.setVector(vec(11));
    askDirty.setVector(vec(12));
    askYield.setVector(vec(13));
    askParty.setVector(vec(14));
    tradePrice.setVector(vec(15));
    tradeQty.setVector(vec(16));
    settlType.setVector(vec(17));
    yield.setVector(vec(18));
}

namespace {

// One row holding the whole vector.
ConstantSP oneRow(const VectorSP& values) {
    // An array vector marks each row by its end offset in the flat values. Three levels give ends
    // = [3], one row of three; no levels give [0], one empty row, so the table still has its
    // single row.
    VectorSP ends = Util::createVector(DT_INT, 1);
    ends->setInt(0, static_cast<int>(values->size()));
    return new FastArrayVector(ends, VectorSP(static_cast<Vector*>(values->getValue().get())), false);
}

}  // namespace

// Makes the vector hold exactly these texts, resizing it first. Without plain_ it goes through the
// generic vector interface; with it, the strings are compared and written directly.
void TextFiller::fill(const std::vector<std::string>& texts) {
    const INDEX n = static_cast<INDEX>(texts.size());
    if (plain_ == nullptr) {
        if (vector_->size() != n) vector_->resize(n);
        // One block write; one by one where the vector takes no block.
        if (n == 0 || vector_->setString(0, static_cast<int>(n), texts.data())) return;
        for (INDEX i = 0; i < n; ++i) vector_->setString(i, texts[static_cast<size_t>(i)]);
        return;
    }
    if (plain_->StringVector::size() != n) plain_->StringVector::resize(n);
    const HalcyraString* held = plain_->texts();
    // Skips the leading texts that are already held, as successive snapshots may repeat them. With
    // A, B, C held and A, B, D given, i stops at 2 and just the last slot is written; from the
    // first difference on, slots are rewritten without comparing.
    INDEX i = 0;
    while (i < n && held[i].view() == texts[static_cast<size_t>(i)]) ++i;
    if (i == n) return;
    HalcyraString* out = plain_->data();
    for (; i < n; ++i) {
        const std::string& text = texts[static_cast<size_t>(i)];
        out[i].assign(text.data(), text.size());
        // "" is the null text.
        if (text.empty()) plain_->setNullFlag(true);
    }
}

// Symbol and timestamp become one-element columns, and each list becomes one array cell through
// oneRow, so levels and trades may differ in number within the same row.
TableSP BondCFFEXSnapshotMsg::indicatorRow() const {
    VectorSP symbols = Util::createVector(DT_STRING, 1);
    symbols->setString(0, symbol->getString());
    VectorSP times = Util::createVector(DT_TIMESTAMP, 1);
    times->setLong(0, timestamp->getLong());
    std::vector<ConstantSP> columns{symbols, times};
    for (const VectorSP* values :
         {&bidSettlType.vector(), &bidQty.vector(), &bidClean.vector(), &bidDirty.vector(), &bidYield.vector(),
          &askSettlType.vector(), &askQty.vector(), &askClean.vector(), &askDirty.vector(), &askYield.vector(),
          &tradePrice.vector(), &tradeQty.vector(), &settlType.vector(), &yield.vector()}) {
        columns.push_back(oneRow(*values));
    }
    return Util::createTable(bondCffexIndicatorNames, columns);
}

// Clean and dirty prices and the quote yields come from origin; quantities, settlement types,
// parties and trade yields come from record. The timestamp and symbolSource are not written here,
// so they keep what they held.
void BondCFFEXSnapshotMsg::fill(const BondCFFEXTotalQuotation& total) {
    symbol->setString(total.symbol);
    const MatchingEnginePlugin::XBondSnapshotExtraInfo& record = total.record;
    const BondCFFEXSnapshotOriginInfo& origin = total.origin;
    bidSettlType.fill(record.bid.settlType);
    bidQty.fill(record.bid.qty);
    bidClean.fill(origin.bidClean);
    bidDirty.fill(origin.bidDirty);
    bidYield.fill(origin.bidYield);
    bidParty.fill(record.bid.party);
    askSettlType.fill(record.offer.settlType);
    askQty.fill(record.offer.qty);
    askClean.fill(origin.askClean);
    askDirty.fill(origin.askDirty);
    askYield.fill(origin.askYield);
    askParty.fill(record.offer.party);
    tradePrice.fill(origin.tradeClean);
    tradeQty.fill(record.trades.tradeQty);
    settlType.fill(record.trades.tradeSettlType);
    yield.fill(record.trades.tradeYield);
}

// Appends the same record to all four lists, so index i keeps describing one trade across them as
// long as the record's own lists are equally long.
void BondCFFEXEarlierTrades::add(const BondCFFEXTotalQuotation& total) {
    const MatchingEnginePlugin::BondTradeInfo& trades = total.record.trades;
    price.insert(price.end(), total.origin.tradeClean.begin(), total.origin.tradeClean.end());
    qty.insert(qty.end(), trades.tradeQty.begin(), trades.tradeQty.end());
    settlType.insert(settlType.end(), trades.tradeSettlType.begin(), trades.tradeSettlType.end());
    yield.insert(yield.end(), trades.tradeYield.begin(), trades.tradeYield.end());
}

// Must follow fill for the same record, which would otherwise overwrite the joined lists. The work
// is done on a copy, leaving the caller's earlier trades as they were. Earlier prices 99.8 and
// 99.9 with a current 100.1 give 99.8, 99.9, 100.1.
void BondCFFEXSnapshotMsg::prependTrades(const BondCFFEXEarlierTrades& earlier, const BondCFFEXTotalQuotation& total) {
    if (earlier.empty()) return;
    BondCFFEXEarlierTrades all = earlier;
    all.add(total);
    tradePrice.fill(all.price);
    tradeQty.fill(all.qty);
    settlType.fill(all.settlType);
    yield.fill(all.yield);
}

}  // namespace BacktestPlugin
}  // namespace hcx
