// The one way result rows leave a handler, for every family. A handler queues TradeDetail records
// while it works and flushes them before returning to its engine. A flush writes each row to the
// order-details table (the layout of orderDetailColumns) and, when the composite output is on, the
// row's kind-1 record to the composite table, each append under the table's own mutex.
//
// Sequence numbers are taken from the engine's MESExtraConfig when a row is written, so they are
// engine-wide and have no gaps. A failed append raises "append matchResult Table Fail for " + the
// table's reason and keeps that row and the later ones queued for the next flush.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "hcx/Table.h"
#include "hcx/Vector.h"
#include "mes/MESExtraType.h"
#include "mes/OutputTables.h"

namespace hcx {
namespace MatchingEnginePlugin {

class ResultWriter {
public:
    // config and extra belong to the engine and outlive the writer. decimalScale is the scale of
    // the crypto amounts (ignored by the other families).
    ResultWriter(const Config* config, const std::string& exchange, const OutputTableList& tables,
                 ExtraType::MESExtraConfig* extra, int decimalScale = 0);

    void add(TradeDetail detail) { pending_.push_back(std::move(detail)); }
    // Queues a row whose kind-1 composite record is appended now, ahead of the order-details row
    // (families whose composite rows lead their order-details rows).
    void addCompositeFirst(TradeDetail detail);
    std::deque<TradeDetail>& pending() { return pending_; }
    bool empty() const { return pending_.empty(); }
    // Handlers that write no kind-1 records (the stock tick and bar handlers) turn them off.
    void skipOrderDetailRecords() { orderDetailRecords_ = false; }
    // Drops the queued rows (a reset that discards a handler's state).
    void discard() { pending_.clear(); }

    // Writes every queued row, including rows queued while the tables' appends run (a table's
    // append may call back into the simulator); a flush called from inside a flush returns at once.
    void flush();

    // Appends one record of `kind` to the composite table; nothing when composite output is off.
    void appendComposite(int kind, const TableSP& record);
    // The kind-1 record of a row: the eleven named base columns (and the three timing columns when
    // the time-info flag is on), filled from the row itself.
    TableSP orderDetailRecord(const TradeDetail& detail) const;

    const std::vector<DetailColumn>& columns() const { return columns_; }
    const OutputTableList& tables() const { return tables_; }

private:
    void prepareBuffers();
    void fillBuffers(const TradeDetail& detail);
    static void appendRow(const TableSP& table, std::vector<ConstantSP>& row);

    const Config* config_;
    ExtraType::MESExtraConfig* extra_;
    OutputTableList tables_;
    int decimalScale_;
    bool crypto_;
    std::vector<DetailColumn> columns_;
    std::deque<TradeDetail> pending_;
    // One single-element vector per order-details column, made at the first flush.
    std::vector<ConstantSP> detailBuffers_;
    std::vector<ConstantSP> compositeBuffers_;
    bool flushing_ = false;
    bool orderDetailRecords_ = true;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
