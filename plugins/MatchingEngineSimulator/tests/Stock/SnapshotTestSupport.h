// Small fixtures for the snapshot handler suites: an order-details table read back by field,
// snapshot and order builders, and times of one trading day.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "mes/MESExtraType.h"
#include "mes/OutputTables.h"

namespace snaptest {

using namespace hcx;
using namespace hcx::MatchingEnginePlugin;
using ExtraType::HqSnapshotInfo;
using ExtraType::UserOrderInfo;

// Sets up one snapshot handler with its own config and output table, and builds the snapshots and
// user orders a test feeds it. Fixture lets the test adjust the options, derives the column layout
// from them, creates the details table from that layout and constructs the handler last. Results
// are read by looking a field up in the same layout, so tests do not depend on column positions.
// Times count milliseconds from one fixed day.
constexpr long long DAY = 20000LL * 86400000LL;
// at(9, 31, 0) adds (9 x 60 + 31) x 60 x 1000 = 34,260,000 ms to DAY; day = 1 moves the same time
// 86,400,000 ms later.
constexpr long long at(int h, int m, int s, int ms = 0, int day = 0) {
    return DAY + day * 86400000LL + ((h * 60LL + m) * 60 + s) * 1000 + ms;
}

struct Level {
    long long price;  // x 1000
    long long qty;
};

// Levels are stored in the order given, without sorting, so the caller decides which one is level
// 0. Their number must fit the price and quantity arrays.
inline HqSnapshotInfo snapshot(long long time, std::vector<Level> bids = {}, std::vector<Level> offers = {},
                               long long lastPrice = 10000) {
    HqSnapshotInfo q;
    q.timestamp = time;
    q.lastPrice = lastPrice;
    for (const Level& l : bids) {
        q.bidPrice[q.bidLevels] = l.price;
        // The count moves on only after price and quantity have used the same index.
        q.bidQty[q.bidLevels++] = l.qty;
        q.totalBidQty += l.qty;
    }
    for (const Level& l : offers) {
        q.offerPrice[q.offerLevels] = l.price;
        q.offerQty[q.offerLevels++] = l.qty;
        q.totalOfferQty += l.qty;
    }
    return q;
}

// Nothing is filled yet, so remainQty equals orderQty, and price and limitPrice start out the
// same.
inline UserOrderInfo order(long long id, bool isBuy, int type, long long price, long long qty, long long sent) {
    UserOrderInfo o;
    o.orderId = id;
    o.isBuy = isBuy;
    o.orderType = type;
    o.orderQty = o.remainQty = qty;
    o.price = o.limitPrice = price;
    o.sendingTime = sent;
    return o;
}

// A cancel is an order of type 6 whose orderId names the order to cancel; price and quantity are
// 0.
inline UserOrderInfo cancelOf(long long target, long long sent) { return order(target, true, 6, 0, 0, sent); }

// Config, extra options and the order-details table of one handler under test.
template <class Handler>
struct Fixture {
    explicit Fixture(const std::function<void(Config&, ExtraType::MESExtraConfig&)>& configure = {},
                     const std::string& symbol = "000001", const std::string& exchange = "XSHE") {
        // Set before configure runs, so a test can still override these defaults.
        config.dataType = 1;
        config.outputOrderTradeFlag = true;
        config.outputRejectDetails = true;
        if (configure) configure(config, extra);
        // Has to follow configure, because the flags decide which columns exist.
        layout = orderDetailColumns(config, exchange, extra.outputSeqNum);
        std::vector<std::string> names;
        for (size_t i = 0; i < layout.size(); ++i) names.push_back("c" + std::to_string(i));
        details = Util::createTable(names, typesOf(layout), 0, 16);
        tables.orderDetailsOutput = details;
        // The handler gets the address of config, so the fixture must stay in place while the
        // handler is in use.
        handler = std::make_unique<Handler>(symbol, exchange, &config, tables, extra);
    }
    // A field missing from the layout fails the test but returns 0, so the caller goes on with the
    // first column and not with a bad index.
    int col(DetailField field) const {
        for (size_t i = 0; i < layout.size(); ++i)
            if (layout[i].field == field) return static_cast<int>(i);
        ADD_FAILURE() << "no column for the field";
        return 0;
    }
    long long longAt(DetailField field, INDEX row) const { return details->getColumn(col(field))->getLong(row); }
    int intAt(DetailField field, INDEX row) const { return details->getColumn(col(field))->getInt(row); }
    double doubleAt(DetailField field, INDEX row) const { return details->getColumn(col(field))->getDouble(row); }
    std::string textAt(DetailField field, INDEX row) const { return details->getColumn(col(field))->getString(row); }
    std::vector<int> statuses() const {
        std::vector<int> out;
        for (INDEX i = 0; i < details->size(); ++i) out.push_back(intAt(DetailField::OrderStatus, i));
        return out;
    }

    Config config;
    ExtraType::MESExtraConfig extra;
    OutputTableList tables;
    std::vector<DetailColumn> layout;
    TableSP details;
    // Declared last, so it is destroyed before the config and tables it was given.
    std::unique_ptr<Handler> handler;
};

}  // namespace snaptest
