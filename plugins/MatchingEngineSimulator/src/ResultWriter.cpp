/*
 * Writes trade details as rows of the order-details table and, if configured, as packed records of
 * a composite table. Details wait in pending_ until flush takes them from the front, copies each
 * one into reusable one-row columns and appends these under the table's lock. The composite table
 * gets two cells a row, a kind and a marshalled one-row table. A detail can also go to the
 * composite table ahead of its queueing, and a flag on it then keeps flush from writing that
 * record again.
 */
#include "mes/ResultWriter.h"

#include <climits>

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Marshal.h"
#include "hcx/Mutex.h"
#include "hcx/StringScalar.h"
#include "hcx/VectorFactory.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// Makes a column of exactly one row, which later writes overwrite at index 0. A type the factory
// can't build is reported here instead of failing later as a null column.
VectorSP oneElement(DATA_TYPE type, int scale) {
    VectorSP vector = Util::createVector(type, 1, 1, true, scale);
    if (!vector) throw RuntimeException("The result writer can't make a column of type " + std::to_string(type) + ".");
    return vector;
}

// Resets the flag on every exit, so a failed flush does not block the next one.
struct FlushScope {
    bool& flag;
    explicit FlushScope(bool& f) : flag(f) { flag = true; }
    ~FlushScope() { flag = false; }
};

// The handlers take an order in at their latest quote time, 0 before the symbol's first quote:
// no quote gave that time, so it is written empty.
long long shownInsertTime(long long insertTime) { return insertTime == 0 ? LLONG_MIN : insertTime; }
// Likewise a row written before the symbol's first quote (a refusal at intake) has no quote's time.
long long shownTradeTime(long long tradeTime) { return tradeTime == 0 ? LLONG_MIN : tradeTime; }

}  // namespace

// Both config and extra are kept and read again on later writes, so they must outlive the writer.
// The column layout is worked out here once; switching outputSeqNum afterwards does not add or
// remove a column.
ResultWriter::ResultWriter(const Config* config, const std::string& exchange, const OutputTableList& tables,
                           ExtraType::MESExtraConfig* extra, int decimalScale)
    : config_(config), extra_(extra), tables_(tables), decimalScale_(decimalScale),
      crypto_(isCryptoDataType(config->dataType)),
      columns_(orderDetailColumns(*config, exchange, extra != nullptr && extra->outputSeqNum)) {}

void ResultWriter::prepareBuffers() {
    // The buffers are built on the first flush and then kept, so the layout check and the
    // allocation are not repeated for later rows.
    if (!detailBuffers_.empty()) return;
    const TableSP& table = tables_.orderDetailsOutput;
    // Also keeps the index passed to getColumnExtraParam below within the table's columns.
    if (table->columns() < static_cast<INDEX>(columns_.size()))
        throw RuntimeException("append matchResult Table Fail for the order-details table has fewer columns than its layout");
    for (size_t i = 0; i < columns_.size(); ++i)
        detailBuffers_.push_back(oneElement(columns_[i].type, table->getColumnExtraParam(static_cast<int>(i))));
}

// The cells still hold the previous row's values, so each field of the layout must be set on every
// call. A new DetailField without a case here would repeat the old value.
void ResultWriter::fillBuffers(const TradeDetail& d) {
    for (size_t i = 0; i < columns_.size(); ++i) {
        Constant& cell = *detailBuffers_[i];
        // Picks between the two sets of amounts in the detail: raw 128-bit integers, written
        // together with decimalScale_, or plain doubles and integers.
        const bool decimal = columns_[i].type == DT_DECIMAL128;
        switch (columns_[i].field) {
            case DetailField::OrderId: cell.setLong(0, d.orderId); break;
            case DetailField::Symbol: cell.setString(0, d.symbol); break;
            case DetailField::Direction: cell.setInt(0, d.direction); break;
            case DetailField::SendingTime: cell.setLong(0, d.sendingTime); break;
            case DetailField::LimitPrice:
                // The cast to void gives both arms of the conditional the same type, which the
                // language requires here.
                decimal ? (void)cell.setDecimal128(0, decimalScale_, d.decimalLimitPrice) : cell.setDouble(0, d.limitPrice);
                break;
            case DetailField::OrderQty:
                decimal ? (void)cell.setDecimal128(0, decimalScale_, d.decimalOrderQty) : cell.setLong(0, d.orderQty);
                break;
            case DetailField::TradeTime: cell.setLong(0, shownTradeTime(d.tradeTime)); break;
            case DetailField::TradePrice:
                decimal ? (void)cell.setDecimal128(0, decimalScale_, d.decimalTradePrice) : cell.setDouble(0, d.tradePrice);
                break;
            case DetailField::TradeQty:
                decimal ? (void)cell.setDecimal128(0, decimalScale_, d.decimalTradeQty) : cell.setLong(0, d.tradeQty);
                break;
            case DetailField::OrderStatus: cell.setInt(0, d.orderStatus); break;
            case DetailField::ReceiveTime: cell.setLong(0, d.receiveTime); break;
            case DetailField::Yield: cell.setDouble(0, d.yield); break;
            case DetailField::QuoteParty: cell.setString(0, d.quoteParty); break;
            case DetailField::UserOrderId: cell.setLong(0, d.userOrderId); break;
            case DetailField::RejectText: cell.setString(0, d.text); break;
            case DetailField::Position0:
            case DetailField::Position1:
            case DetailField::Position2:
            case DetailField::Position3:
            case DetailField::Position4: {
                // Works only while Position0 to Position4 are consecutive in the enum: Position3
                // gives k = 3.
                int k = static_cast<int>(columns_[i].field) - static_cast<int>(DetailField::Position0);
                if (decimal) cell.setDecimal128(0, decimalScale_, d.decimalPositionValues[k]);
                else if (columns_[i].type == DT_INT)
                    cell.setInt(0, d.positionValues[k] == LLONG_MIN ? INT_MIN : static_cast<int>(d.positionValues[k]));
                else cell.setLong(0, d.positionValues[k]);
                break;
            }
            case DetailField::OrderTradeFlag: cell.setInt(0, d.orderTradeFlag); break;
            case DetailField::InsertTime: cell.setLong(0, shownInsertTime(d.insertTime)); break;
            case DetailField::StartMatchTime: cell.setLong(0, d.startMatchTime); break;
            case DetailField::EndMatchTime: cell.setLong(0, d.endMatchTime); break;
            // Needs extra_ to be set. The constructor asks for the sequence number column only
            // when it is.
            case DetailField::SeqNum: cell.setLong(0, extra_->seqNum); break;
        }
    }
}

// The lock is held for one append only, so other users of the table can get in between two rows. A
// refused append becomes an exception, raised after the lock is released.
void ResultWriter::appendRow(const TableSP& table, std::vector<ConstantSP>& row) {
    INDEX inserted = -1;
    std::string error;
    bool appended;
    {
        LockGuard<Mutex> guard(table->getLock());
        appended = table->append(row, inserted, error);
    }
    if (!appended) throw RuntimeException("append matchResult Table Fail for " + error);
}

void ResultWriter::flush() {
    // An append may call back into this writer. The nested flush returns here at once, and the
    // outer loop writes whatever was queued meanwhile. This test must come before FlushScope,
    // whose destructor would otherwise clear the outer call's flag.
    if (flushing_ || pending_.empty()) return;
    if (!tables_.orderDetailsOutput) throw RuntimeException("append matchResult Table Fail for orderDetailsOutput is not set up");
    FlushScope scope(flushing_);
    prepareBuffers();
    const bool composite = orderDetailRecords_ && config_->outputComposite && tables_.orderDetailsAndSnapshotOutput;
    while (!pending_.empty()) {
        // The row stays queued until its append succeeded; rows queued by the append's callbacks
        // go behind it (a deque keeps the front in place meanwhile).
        const TradeDetail& detail = pending_.front();
        fillBuffers(detail);
        appendRow(tables_.orderDetailsOutput, detailBuffers_);
        // Advanced only after the row is in the table, so a failed append leaves the number for
        // the retry. With seqNum at 7, the row is written with 7 and the next one gets 8.
        if (extra_ != nullptr && extra_->outputSeqNum) ++extra_->seqNum;
        // Built before pop_front, which destroys the element that detail refers to. The record is
        // appended only after the pop, so that if this append throws, the next flush does not
        // write the order-details row a second time.
        TableSP record = composite && !detail.compositeWritten ? orderDetailRecord(detail) : TableSP();
        pending_.pop_front();
        if (record) appendComposite(COMPOSITE_ORDER_DETAIL, record);
    }
}

// For a detail whose composite record must come before the rows still queued. It does so without
// consulting orderDetailRecords_, which governs only the records written by flush.
void ResultWriter::addCompositeFirst(TradeDetail detail) {
    if (config_->outputComposite && tables_.orderDetailsAndSnapshotOutput) {
        appendComposite(COMPOSITE_ORDER_DETAIL, orderDetailRecord(detail));
        detail.compositeWritten = true;
    }
    add(std::move(detail));
}

void ResultWriter::appendComposite(int kind, const TableSP& record) {
    const TableSP& table = tables_.orderDetailsAndSnapshotOutput;
    if (!config_->outputComposite || !table) return;
    if (compositeBuffers_.empty()) {
        compositeBuffers_.push_back(oneElement(DT_INT, 0));
        compositeBuffers_.push_back(oneElement(DT_BLOB, 0));
    }
    compositeBuffers_[0]->setInt(0, kind);
    // The whole record table is serialised into one BLOB cell; the kind beside it tells a reader
    // what the bytes hold.
    compositeBuffers_[1]->setString(0, Util::marshall(ConstantSP(record.get())));
    appendRow(table, compositeBuffers_);
}

// Copies the values into new columns on each call, so the result stays valid after the detail has
// left the queue. The fixed indexes below must match the order of both base type lists and of
// COMPOSITE_ORDER_DETAIL_NAMES.
TableSP ResultWriter::orderDetailRecord(const TradeDetail& d) const {
    const std::vector<DATA_TYPE>& base = crypto_ ? CRYPTO_ORDER_DETAILS_BASE_TYPES : ORDER_DETAILS_BASE_TYPES;
    std::vector<std::string> names = COMPOSITE_ORDER_DETAIL_NAMES;
    std::vector<ConstantSP> columns;
    for (DATA_TYPE type : base) columns.push_back(oneElement(type, type == DT_DECIMAL128 ? decimalScale_ : 0));
    columns[0]->setLong(0, d.orderId);
    columns[1]->setString(0, d.symbol);
    columns[2]->setInt(0, d.direction);
    columns[3]->setLong(0, d.sendingTime);
    // Only the prices and quantities, columns 4, 5, 7 and 8, differ between the two layouts.
    if (crypto_) {
        columns[4]->setDecimal128(0, decimalScale_, d.decimalLimitPrice);
        columns[5]->setDecimal128(0, decimalScale_, d.decimalOrderQty);
        columns[7]->setDecimal128(0, decimalScale_, d.decimalTradePrice);
        columns[8]->setDecimal128(0, decimalScale_, d.decimalTradeQty);
    } else {
        columns[4]->setDouble(0, d.limitPrice);
        columns[5]->setLong(0, d.orderQty);
        columns[7]->setDouble(0, d.tradePrice);
        columns[8]->setLong(0, d.tradeQty);
    }
    columns[6]->setLong(0, shownTradeTime(d.tradeTime));
    columns[9]->setInt(0, d.orderStatus);
    columns[10]->setLong(0, d.receiveTime);
    if (config_->outputTimeInfo) {
        names.insert(names.end(), COMPOSITE_TIMING_NAMES.begin(), COMPOSITE_TIMING_NAMES.end());
        // The order must match COMPOSITE_TIMING_NAMES and TIMING_TYPES. Names and columns grow by
        // the same three entries, as the table needs one name for each column.
        const long long timing[] = {shownInsertTime(d.insertTime), d.startMatchTime, d.endMatchTime};
        for (int k = 0; k < 3; ++k) {
            VectorSP column = oneElement(TIMING_TYPES[k], 0);
            column->setLong(0, timing[k]);
            columns.push_back(column);
        }
    }
    return Util::createTable(names, columns);
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
