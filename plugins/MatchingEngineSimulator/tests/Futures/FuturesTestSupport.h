// Small fixtures for the futures suites: an order-details table that reads its rows back (and can
// refuse an append), order and quote builders, and times of day.
#pragma once

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Futures/FuturesRecords.h"
#include "hcx/BasicTable.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"
#include "mes/MESExtraType.h"
#include "mes/OutputTables.h"

namespace futures_test {

using namespace hcx;
using namespace hcx::MatchingEnginePlugin;

// Builds the inputs of futures matching tests and reads back the order details they write. The
// builders return filled order, snapshot and bar values with integer prices, and at() gives their
// times as milliseconds on one fixed day. DetailsTable creates the output table in the layout the
// configuration asks for, hands it out inside an OutputTableList and turns its rows into Row
// values by field, so a test need not know column positions. Call build() before passing on
// tables() or asking for failed appends; reading before it gives no rows.
constexpr int64_t kDay = 20'000LL * 86'400'000LL;

// The LL factors keep the arithmetic in 64 bits. at(9, 30) is kDay plus 34,200,000: 570 minutes
// are 34,200 seconds, times 1000.
constexpr int64_t at(int hours, int minutes, int seconds = 0, int millis = 0) {
    return kDay + ((hours * 60LL + minutes) * 60LL + seconds) * 1000LL + millis;
}

// One written order-details row; columns the layout lacks stay at these defaults.
struct Row {
    int64_t orderId = 0;
    std::string symbol;
    int32_t direction = 0;
    int64_t orderTime = 0;
    double orderPrice = 0;
    int64_t orderQty = 0;
    int64_t time = 0;
    double tradePrice = 0;
    int64_t tradeQty = 0;
    int32_t status = 0;
    std::string text;
    int64_t openVolumeWithBetterPrice = 0;
    int64_t openVolumeWithWorsePrice = 0;
    int64_t openVolumeAtOrderPrice = 0;
    int64_t priorOpenVolumeAtOrderPrice = 0;
    int32_t depthWithBetterPrice = 0;
    // The default is -1 rather than 0, so a layout without the flag column can be told from a
    // written 0.
    int32_t fillRole = -1;
    int64_t seqNum = 0;
};

// A table whose appends can be made to fail.
class RefusingTable : public BasicTable {
public:
    RefusingTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& names) : BasicTable(cols, names) {}
    // A refused append returns before the base class is reached, so the table keeps its size and
    // the caller gets the error text in err.
    bool append(std::vector<ConstantSP>& values, INDEX& rows, std::string& err) override {
        if (failuresLeft > 0) {
            --failuresLeft;
            err = "disk full";
            return false;
        }
        return BasicTable::append(values, rows, err);
    }
    // Counts append calls, not rows; at 0 the table behaves like a plain BasicTable.
    int failuresLeft = 0;
};

// The order-details output of a test: made once, in the layout the configuration asks for.
class DetailsTable {
public:
    void build(const Config& config, const std::string& exchange, bool seqNum) {
        // A second call changes nothing, even with another configuration: the first layout stays
        // for the life of the object.
        if (table_) return;
        layout_ = orderDetailColumns(config, exchange, seqNum);
        std::vector<ConstantSP> cols;
        std::vector<std::string> names;
        for (size_t i = 0; i < layout_.size(); ++i) {
            cols.push_back(Util::createVector(layout_[i].type, 0, 16));
            // The names are mere placeholders, since rows() finds a column by its place in
            // layout_.
            names.push_back("c" + std::to_string(i));
        }
        table_ = new RefusingTable(cols, names);
        // Both handles point at one table: table_ keeps the concrete type so that failuresLeft can
        // be reached, tables_ offers it as an ordinary output.
        tables_.orderDetailsOutput = TableSP(table_.get());
    }
    const OutputTableList& tables() const { return tables_; }
    // Needs build() first. The count is replaced, not added to: after failNextAppends(2) two
    // appends are refused and the third goes through.
    void failNextAppends(int n) { table_->failuresLeft = n; }
    // Rows written since the last clear().
    std::vector<Row> rows() const;
    // Deletes nothing, only moves the starting row. With 5 rows written, clear() makes rows()
    // start at index 5.
    void clear() { offset_ = table_ ? table_->size() : 0; }
    Row last() const {
        std::vector<Row> all = rows();
        if (all.empty()) {
            // A non-fatal failure: the test is marked failed but runs on with a default Row,
            // instead of calling back() on an empty vector.
            ADD_FAILURE() << "no result row";
            return Row{};
        }
        return all.back();
    }
    std::vector<int32_t> statuses() const {
        std::vector<int32_t> out;
        for (const Row& r : rows()) out.push_back(r.status);
        return out;
    }
    std::vector<int64_t> quantities() const {
        std::vector<int64_t> out;
        for (const Row& r : rows()) out.push_back(r.tradeQty);
        return out;
    }

private:
    // Entry c describes column c of table_, which rows() relies on.
    std::vector<DetailColumn> layout_;
    ObjectPtr<RefusingTable> table_;
    OutputTableList tables_;
    INDEX offset_ = 0;
};

inline std::vector<Row> DetailsTable::rows() const {
    std::vector<Row> out;
    if (!table_) return out;
    for (INDEX i = offset_; i < table_->size(); ++i) {
        Row r;
        for (size_t c = 0; c < layout_.size(); ++c) {
            ConstantSP col = table_->getColumn(static_cast<INDEX>(c));
            switch (layout_[c].field) {
                case DetailField::OrderId: r.orderId = col->getLong(i); break;
                case DetailField::Symbol: r.symbol = col->getString(i); break;
                case DetailField::Direction: r.direction = col->getInt(i); break;
                case DetailField::SendingTime: r.orderTime = col->getLong(i); break;
                case DetailField::LimitPrice: r.orderPrice = col->getDouble(i); break;
                case DetailField::OrderQty: r.orderQty = col->getLong(i); break;
                case DetailField::TradeTime: r.time = col->getLong(i); break;
                case DetailField::TradePrice: r.tradePrice = col->getDouble(i); break;
                case DetailField::TradeQty: r.tradeQty = col->getLong(i); break;
                case DetailField::OrderStatus: r.status = col->getInt(i); break;
                case DetailField::RejectText: r.text = col->getString(i); break;
                case DetailField::Position0: r.openVolumeWithBetterPrice = col->getLong(i); break;
                case DetailField::Position1: r.openVolumeWithWorsePrice = col->getLong(i); break;
                case DetailField::Position2: r.openVolumeAtOrderPrice = col->getLong(i); break;
                case DetailField::Position3: r.priorOpenVolumeAtOrderPrice = col->getLong(i); break;
                case DetailField::Position4: r.depthWithBetterPrice = col->getInt(i); break;
                case DetailField::OrderTradeFlag: r.fillRole = col->getInt(i); break;
                case DetailField::SeqNum: r.seqNum = col->getLong(i); break;
                // Fields of the layout that Row has no member for are skipped.
                default: break;
            }
        }
        out.push_back(std::move(r));
    }
    return out;
}

// Starts as an untouched order: the remaining quantity equals the full one and the original price
// equals the price. Direction follows the side, 1 for buy and 2 for sell.
inline FuturesUserOrderInfo limitOrder(int64_t id, bool buy, int64_t price, int64_t qty, int64_t time) {
    FuturesUserOrderInfo o;
    o.orderId = id;
    o.isBuy = buy;
    o.direction = buy ? 1 : 2;
    o.orderType = 5;
    o.price = o.originalPrice = price;
    o.orderQty = o.remainQty = qty;
    o.orderTime = time;
    return o;
}

// A limit order with price 0 whose type is then changed from 5 to 0.
inline FuturesUserOrderInfo marketOrder(int64_t id, bool buy, int64_t qty, int64_t time) {
    FuturesUserOrderInfo o = limitOrder(id, buy, 0, qty, time);
    o.orderType = 0;
    return o;
}

// The order id is that of the order to cancel. Side, price and quantity are fillers, so the side
// says buy even when the target is a sell.
inline FuturesUserOrderInfo cancelOrder(int64_t targetId, int64_t time) {
    FuturesUserOrderInfo o = limitOrder(targetId, true, 0, 0, time);
    o.orderType = 6;
    return o;
}

using Levels = std::vector<std::pair<int64_t, int64_t>>;   // (price, qty), best first

// Totals and depths are derived from the levels given: asks {101, 5} and {102, 7} make
// totalOfferQty 12 and offerDepth 2. Each list must fit the snapshot's level arrays, as the loops
// do not check it.
inline ExtraType::FuturesSnapshotInfo snapshot(int64_t time, int64_t last, const Levels& asks, const Levels& bids) {
    ExtraType::FuturesSnapshotInfo s;
    s.timestamp = time;
    s.lastPrice = last;
    for (size_t i = 0; i < asks.size(); ++i) {
        s.offerPrice[i] = asks[i].first;
        s.offerQty[i] = asks[i].second;
        s.totalOfferQty += asks[i].second;
    }
    for (size_t i = 0; i < bids.size(); ++i) {
        s.bidPrice[i] = bids[i].first;
        s.bidQty[i] = bids[i].second;
        s.totalBidQty += bids[i].second;
    }
    s.offerDepth = static_cast<int32_t>(asks.size());
    s.bidDepth = static_cast<int32_t>(bids.size());
    return s;
}

// Low comes before high here, unlike the usual open, high, low, close order. The parameters share
// one type, so swapped arguments still compile.
inline MidLowFreqHqInfo bar(int64_t time, int64_t open, int64_t low, int64_t high, int64_t close, int64_t volume) {
    MidLowFreqHqInfo b;
    b.tradeTime = time;
    b.open = open;
    b.low = low;
    b.high = high;
    b.close = close;
    b.volume = volume;
    return b;
}

}  // namespace futures_test
