// Small fixtures for the crypto suites: order-details and composite tables in the configured
// layout (DECIMAL128 at scale 8) that read their rows back, and order and snapshot builders.
// Amounts are written as decimal strings' raw digits: d("1.5") is 150000000.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "Crypto/CryptoRecords.h"
#include "hcx/BasicTable.h"
#include "hcx/VectorFactory.h"
#include "mes/MESExtraType.h"
#include "mes/OutputTables.h"

namespace crypto_test {

using namespace hcx;
using namespace hcx::MatchingEnginePlugin;

// Supplies the crypto suites with exact amounts, input records and a reader for the output. d()
// makes raw integers from text, the order builders and snapshot() put them into records for a
// handler, and Tables owns the tables the handler writes to and decodes them into Row values.
// build() has to run before a handler is given tables(), since the list is empty until then.
constexpr int kScale = 8;
// Ten to the power of kScale. The two must change together, because d() pads the fraction by
// kScale and scales the whole part by kUnit.
constexpr Scaled kUnit = 100000000;

// Exact decimal literal at scale 8 ("101", "0.5", "0.00000001").
inline Scaled d(const std::string& text) {
    // The text may have at most eight fraction digits, as further ones are not cut off. Any
    // character other than a minus or a point is taken as a digit.
    Scaled whole = 0, frac = 0;
    int digits = 0;
    bool negative = false, inFraction = false;
    for (char c : text) {
        if (c == '-') negative = true;
        else if (c == '.') inFraction = true;
        else if (inFraction) { frac = frac * 10 + (c - '0'); ++digits; }
        else whole = whole * 10 + (c - '0');
    }
    while (digits++ < kScale) frac *= 10;
    // For "1.5" the fraction 5 has one digit and is multiplied by ten seven times to 50000000,
    // which gives 100000000 + 50000000.
    Scaled v = whole * kUnit + frac;
    // The sign is applied last so that "-0.5", whose whole part is 0, still comes out negative.
    return negative ? -v : v;
}

// One decoded output row. A field whose column is absent from the layout keeps the default given
// here.
struct Row {
    int64_t orderId = 0;
    int32_t direction = 0;
    Scaled price = 0, orderQty = 0, tradePrice = 0, tradeQty = 0;
    int64_t time = 0;
    int32_t status = 0;
    std::string text;
    int32_t triggerKind = -1;
    int64_t seqNum = 0;
    int64_t startMatchTime = 0;
};

class Tables {
public:
    void build(const Config& config, bool seqNum, bool composite = false) {
        // A second call changes nothing: handlers already hold these tables, so the first
        // configuration fixes the layout.
        if (details_) return;
        layout_ = orderDetailColumns(config, std::string(), seqNum);
        std::vector<ConstantSP> cols;
        std::vector<std::string> names;
        for (size_t i = 0; i < layout_.size(); ++i) {
            // DECIMAL128 columns need their scale when they are created; the other types get 0.
            cols.push_back(Util::createVector(layout_[i].type, 0, 16, true, layout_[i].type == DT_DECIMAL128 ? kScale : 0));
            names.push_back("c" + std::to_string(i));
        }
        details_ = new BasicTable(cols, names);
        // Both handles name the same table object, so what a handler writes through the list can
        // be read here through details_.
        tables_.orderDetailsOutput = TableSP(details_.get());
        if (composite) {
            composite_ = new BasicTable({Util::createVector(DT_INT, 0), Util::createVector(DT_BLOB, 0)}, {"kind", "record"});
            tables_.orderDetailsAndSnapshotOutput = TableSP(composite_.get());
        }
    }
    const OutputTableList& tables() const { return tables_; }
    const std::vector<DetailColumn>& layout() const { return layout_; }
    TableSP composite() const { return TableSP(composite_.get()); }
    TableSP details() const { return TableSP(details_.get()); }
    // Deletes nothing. The rows stay in the table, and later reads start behind them.
    void clear() { offset_ = details_ ? details_->size() : 0; }

    std::vector<Row> rows() const {
        std::vector<Row> out;
        // The test of details_ makes this return an empty list when nothing has been built.
        for (INDEX i = offset_; details_ && i < details_->size(); ++i) {
            Row r;
            for (size_t c = 0; c < layout_.size(); ++c) {
                ConstantSP col = details_->getColumn(static_cast<INDEX>(c));
                // Values are picked by the column's role and not by its position, because optional
                // columns shift the positions.
                switch (layout_[c].field) {
                    case DetailField::OrderId: r.orderId = col->getLong(i); break;
                    case DetailField::Direction: r.direction = col->getInt(i); break;
                    case DetailField::LimitPrice: r.price = col->getDecimal128(i, kScale); break;
                    case DetailField::OrderQty: r.orderQty = col->getDecimal128(i, kScale); break;
                    case DetailField::TradeTime: r.time = col->getLong(i); break;
                    case DetailField::TradePrice: r.tradePrice = col->getDecimal128(i, kScale); break;
                    case DetailField::TradeQty: r.tradeQty = col->getDecimal128(i, kScale); break;
                    case DetailField::OrderStatus: r.status = col->getInt(i); break;
                    case DetailField::RejectText: r.text = col->getString(i); break;
                    case DetailField::OrderTradeFlag: r.triggerKind = col->getInt(i); break;
                    case DetailField::SeqNum: r.seqNum = col->getLong(i); break;
                    case DetailField::StartMatchTime: r.startMatchTime = col->getLong(i); break;
                    default: break;
                }
            }
            out.push_back(std::move(r));
        }
        return out;
    }
    std::vector<int32_t> statuses() const {
        std::vector<int32_t> out;
        for (const Row& r : rows()) out.push_back(r.status);
        return out;
    }

private:
    std::vector<DetailColumn> layout_;
    ObjectPtr<BasicTable> details_;
    ObjectPtr<BasicTable> composite_;
    OutputTableList tables_;
    INDEX offset_ = 0;
};

// The remaining quantity starts equal to the ordered one. The side is stored twice, as isBuy and
// as direction 1 or 2, and the two must agree.
inline CryptoUserOrderInfo limitOrder(int64_t id, bool buy, Scaled price, Scaled qty, int64_t time, int tif = 0) {
    CryptoUserOrderInfo o;
    o.orderId = id;
    o.isBuy = buy;
    o.direction = buy ? 1 : 2;
    o.orderType = 5;
    o.price = o.displayPrice = price;
    o.orderQty = o.remainQty = qty;
    o.orderTime = time;
    o.timeInForce = tif;
    return o;
}

inline CryptoUserOrderInfo marketOrder(int64_t id, bool buy, Scaled qty, int64_t time) {
    CryptoUserOrderInfo o = limitOrder(id, buy, 0, qty, time);
    o.orderType = 0;
    return o;
}

// The id is that of the order to be cancelled. Side, price and quantity are mere fillers, and the
// time must be later than that order's own.
inline CryptoUserOrderInfo cancelOrder(int64_t targetId, int64_t time) {
    CryptoUserOrderInfo o = limitOrder(targetId, true, 0, 0, time);
    o.orderType = 6;
    return o;
}

using Levels = std::vector<std::pair<Scaled, Scaled>>;  // (price, qty), best first

// Levels are stored in the order given, without sorting. The totals are the sums of the levels,
// and a test that needs another trade pool overwrites them afterwards.
inline CryptoSnapshotInfoExtra snapshot(int64_t time, Scaled last, const Levels& asks, const Levels& bids) {
    CryptoSnapshotInfoExtra s;
    s.timestamp = time;
    s.lastPrice = last;
    for (const auto& [p, q] : asks) {
        s.offerPrice.push_back(p);
        s.offerQty.push_back(q);
        s.totalOfferQty += q;
    }
    for (const auto& [p, q] : bids) {
        s.bidPrice.push_back(p);
        s.bidQty.push_back(q);
        s.totalBidQty += q;
    }
    return s;
}

}  // namespace crypto_test
