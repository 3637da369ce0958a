// Stock engines for the stock tests: configurations, snapshot and bar tables written row by row,
// simulator result rows, and a fixture whose engines log the strategy's order and trade callbacks.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "OrderTestSupport.h"
#include "backtest/BacktestTradeTable.h"
#include "backtest/StockBacktestEngine.h"
#include "hcx/ArrayVector.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/Temporal.h"

namespace bttest {

// A long long on purpose: a day number times 86,400,000 doesn't fit in 32 bits.
constexpr long long DAY_MS_STOCK = 86400000LL;
// Milliseconds since the epoch for a time on JAN_3. jan3(9, 30) is that day's midnight plus
// 34,200,000.
inline long long jan3(int hh, int mm, int ss = 0) { return JAN_3 * DAY_MS_STOCK + ((hh * 60LL + mm) * 60 + ss) * 1000; }

// The common base of the stock tests, with fees as a strategy would meet them. On small orders the
// minimum fee outweighs the rate: 9,500 * 0.0003 is 2.85, but the settlement tests expect 5.
inline BacktestConfig stockConfig(int dataType, double cash = 100000) {
    BacktestConfig c = orderConfig(Strategy::stock, dataType);
    c.cash = cash;
    c.commission = 0.0003;
    c.tax = 0.001;
    c.enableMinimumPerTransactionFee = true;
    c.outputOrderInfo = true;
    // Null leaves the ratio unset, which is different from a ratio of 0.
    c.orderBookMatchingRatio = NULL_DOUBLE;
    return c;
}

// One snapshot row; empty level lists are empty arrays. NULL_DOUBLE / NULL_LONG write nulls.
struct Snap {
    std::string symbol;
    long long time;
    // The default quote has one level on each side of 10.0. A buy at 10.01 meets the offer, while
    // one at 9.5 rests. Tests that move the price must move the levels and limits as well, since
    // none of them follow last.
    double last = 10.0;
    std::vector<double> bidPrices{9.99};
    std::vector<long long> bidQtys{1000};
    std::vector<double> offerPrices{10.01};
    std::vector<long long> offerQtys{1000};
    double up = 11.0;
    double down = 9.0;
    // Written to the table only when snapshotTable is called with withTrades. Without it, values
    // set here have no effect.
    std::vector<double> tradePrices;
    std::vector<long long> tradeQtys;
};

// Packs rows of different lengths into one array column: all values end to end, plus for each row
// the position where it ends. The rows {1, 2}, {}, {3} give the values 1, 2, 3 and the ends 2, 2,
// 3. An empty row repeats the previous end, so it still needs its entry.
template <class T>
ConstantSP arrayOf(DATA_TYPE element, const std::vector<std::vector<T>>& rows) {
    VectorSP index = Util::createVector(DT_INT, 0, static_cast<INDEX>(rows.size()) + 1);
    VectorSP values = Util::createVector(element, 0, 16);
    int end = 0;
    for (const auto& row : rows) {
        for (T v : row) {
            // Chosen at compile time, because each append call takes a pointer to its own element
            // type. The other branch has to suit T as well, and the callers here use long long.
            if constexpr (std::is_same_v<T, double>) values->appendDouble(&v, 1);
            else values->appendLong(&v, 1);
        }
        end += static_cast<int>(row.size());
        index->appendInt(&end, 1);
    }
    return new FastArrayVector(index, values, true);
}

// withBarFields: the open, close, low, high and volume columns a snapshot strategy with bar
// callbacks reads (the last price and a volume of 100).
inline TableSP snapshotTable(const std::vector<Snap>& snaps, bool withTrades = false, bool withBarFields = false) {
    const INDEX n = static_cast<INDEX>(snaps.size());
    VectorSP symbol = Util::createVector(DT_STRING, n), source = Util::createVector(DT_STRING, n);
    VectorSP time = Util::createVector(DT_TIMESTAMP, n), last = Util::createVector(DT_DOUBLE, n);
    VectorSP up = Util::createVector(DT_DOUBLE, n), down = Util::createVector(DT_DOUBLE, n);
    VectorSP totalBid = Util::createVector(DT_LONG, n), totalOffer = Util::createVector(DT_LONG, n);
    std::vector<std::vector<double>> bidP, offerP, tradeP;
    std::vector<std::vector<long long>> bidQ, offerQ, tradeQ;
    for (INDEX i = 0; i < n; ++i) {
        const Snap& s = snaps[i];
        symbol->setString(i, s.symbol);
        source->setString(i, "XSHG");
        time->setLong(i, s.time);
        last->setDouble(i, s.last);
        up->setDouble(i, s.up);
        down->setDouble(i, s.down);
        // A constant for both totals, not the sum of the row's level quantities.
        totalBid->setLong(i, 5000);
        totalOffer->setLong(i, 5000);
        bidP.push_back(s.bidPrices);
        bidQ.push_back(s.bidQtys);
        offerP.push_back(s.offerPrices);
        offerQ.push_back(s.offerQtys);
        tradeP.push_back(s.tradePrices);
        tradeQ.push_back(s.tradeQtys);
    }
    std::vector<std::string> names{"symbol",      "symbolSource", "timestamp", "lastPrice",  "upLimitPrice",
                                   "downLimitPrice", "totalBidQty", "totalOfferQty", "bidPrice", "bidQty",
                                   "offerPrice",  "offerQty"};
    // Names and columns are matched by position, so both lists must be changed together. The
    // optional columns below are added to both for the same reason.
    std::vector<ConstantSP> columns{symbol, source, time, last, up, down, totalBid, totalOffer,
                                    arrayOf(DT_DOUBLE, bidP), arrayOf(DT_LONG, bidQ), arrayOf(DT_DOUBLE, offerP),
                                    arrayOf(DT_LONG, offerQ)};
    if (withTrades) {
        names.insert(names.end(), {"tradePrice", "tradeQty"});
        columns.push_back(arrayOf(DT_DOUBLE, tradeP));
        columns.push_back(arrayOf(DT_LONG, tradeQ));
    }
    if (withBarFields) {
        for (const char* name : {"open", "close", "low", "high"}) {
            names.emplace_back(name);
            // Each of the four bar columns gets its own copy of the last prices, so the table
            // doesn't hold one vector under several names.
            columns.push_back(last->getValue());
        }
        names.emplace_back("volume");
        VectorSP volume = Util::createVector(DT_LONG, n);
        for (INDEX i = 0; i < n; ++i) volume->setLong(i, 100);
        columns.emplace_back(volume);
    }
    return Util::createTable(names, columns);
}

// A bar without a field for the open: barTable writes the close there too. As in Snap, the range
// and limits are fixed defaults that don't follow close.
struct Bar {
    std::string symbol;
    long long time;
    double close = 10.0;
    double low = 9.5;
    double high = 10.5;
    double up = 11.0;
    double down = 9.0;
    long long volume = 100000;
};

inline TableSP barTable(const std::vector<Bar>& bars) {
    const INDEX n = static_cast<INDEX>(bars.size());
    std::vector<std::string> names{"symbol", "tradeTime", "open", "low", "high", "close", "volume", "upLimitPrice",
                                   "downLimitPrice"};
    std::vector<DATA_TYPE> types{DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE,
                                 DT_DOUBLE, DT_LONG,      DT_DOUBLE, DT_DOUBLE};
    // Room for at least one row is reserved even for an empty list, while the size remains n.
    TableSP t = Util::createTable(names, types, n, std::max<INDEX>(n, 1));
    for (INDEX i = 0; i < n; ++i) {
        const Bar& b = bars[i];
        t->getColumn(0)->setString(i, b.symbol);
        t->getColumn(1)->setLong(i, b.time);
        t->getColumn(2)->setDouble(i, b.close);
        t->getColumn(3)->setDouble(i, b.low);
        t->getColumn(4)->setDouble(i, b.high);
        t->getColumn(5)->setDouble(i, b.close);
        t->getColumn(6)->setLong(i, b.volume);
        t->getColumn(7)->setDouble(i, b.up);
        t->getColumn(8)->setDouble(i, b.down);
    }
    return t;
}

// The end marker row of a table in the same layout.
inline TableSP withEndMarker(const TableSP& table) {
    // Works on a copy, so the caller's table keeps its rows without the marker.
    TableSP result = asType<Table>(table->getValue());
    std::vector<ConstantSP> columns;
    // Takes the last row as vectors of length one, which keeps each column's type for the append.
    // The table must have at least one row, or there is no last row to take.
    for (INDEX c = 0; c < table->columns(); ++c) {
        ConstantSP column = table->getColumn(static_cast<int>(c));
        columns.push_back(static_cast<Vector*>(column.get())->getSubVector(column->size() - 1, 1));
    }
    // Column 0 must be the symbol, as it is in both table builders above. The marker keeps the
    // time and prices of the last data row.
    columns[0]->setString(0, "END");
    INDEX inserted = 0;
    std::string error;
    // append reports a failure through its return value. Throwing stops the test here, where
    // otherwise a run without its end marker would fail later at some unrelated check.
    if (!result->append(columns, inserted, error)) throw RuntimeException(error);
    return result;
}

// Dates are day numbers like JAN_3. The tests fill the struct by position, and the five numbers
// follow the order of the table's last five columns, so reordering the fields would silently shift
// values.
struct DividendRow {
    std::string symbol;
    int recordDate, exDate, payDate, divListDate;
    double bonusRatio, capitalConversion, afterTaxCashDiv, allotPrice, allotRatio;
};

// The dividend table; the announcement and period-end dates lie 20 and 30 days before the record date.
inline TableSP dividendTable(const std::vector<DividendRow>& rows) {
    const INDEX n = static_cast<INDEX>(rows.size());
    const std::vector<std::string> names{"symbol",     "endDate",           "annDate",         "recordDate",
                                         "exDate",     "payDate",           "divListDate",     "bonusRatio",
                                         "capitalConversion", "afterTaxCashDiv", "allotPrice", "allotRatio"};
    std::vector<DATA_TYPE> types{DT_STRING, DT_DATE, DT_DATE, DT_DATE, DT_DATE, DT_DATE, DT_DATE};
    // The seven types given are the symbol and six dates. The resize fills the other five of the
    // twelve columns with DT_DOUBLE.
    types.resize(names.size(), DT_DOUBLE);
    TableSP t = Util::createTable(names, types, n, n);
    for (INDEX i = 0; i < n; ++i) {
        const DividendRow& r = rows[i];
        t->getColumn(0)->setString(i, r.symbol);
        // In column order from column 1: endDate is 30 days before the record date and annDate 20
        // days before it.
        const int dates[] = {r.recordDate - 30, r.recordDate - 20, r.recordDate, r.exDate, r.payDate, r.divListDate};
        for (int d = 0; d < 6; ++d) t->getColumn(1 + d)->setInt(i, dates[d]);
        const double ratios[] = {r.bonusRatio, r.capitalConversion, r.afterTaxCashDiv, r.allotPrice, r.allotRatio};
        for (int k = 0; k < 5; ++k) t->getColumn(7 + k)->setDouble(i, ratios[k]);
    }
    return t;
}

// Each test gets its own session, and engines use that session's heap. The tests hold their
// engines as locals, so these are gone before the session is.
struct StockFixture : testing::Test {
    SessionSP session = HalcyraLib::createSession();
    Heap* heap() { return session->getHeap(); }
    std::vector<std::string> log;
    // The "orderPrice" of every onTrade message the loggers saw.
    std::vector<std::string> tradeOrderPrices;

    // One counter serves all stems and all tests of the process, so no two engines get the same
    // name: "stk1" may be followed by "jitres2".
    static std::string uniqueName(const std::string& stem) {
        static std::atomic<int> counter{0};
        return stem + std::to_string(++counter);
    }

    // An engine whose onOrder and onTrade log "order <id> <status> <tradeQty>" and
    // "trade <id> <qty>@<price> fee <totalFee>", and whose onSnapshot / onBar log the message's size.
    std::unique_ptr<StockBacktestEngine> makeEngine(const BacktestConfig& config) {
        return withLoggers(std::make_unique<StockBacktestEngine>(heap(), uniqueName("stk"), config));
    }

    // The logging callbacks of makeEngine installed in an engine built elsewhere.
    template <class Engine>
    std::unique_ptr<Engine> withLoggers(std::unique_ptr<Engine> engine) {
        const BacktestConfig& config = engine->config;
        // The callbacks hold a pointer to the fixture and write into its log, so an engine must
        // not run on after the fixture is destroyed. Several engines in one test share the same
        // log.
        FunctionDefSP onOrder = new TestCallback("onOrder", [this](std::vector<ConstantSP>& args) {
            // The message arrives as one dictionary or as a list. Of a list only the first order
            // is logged.
            ConstantSP message = args[1]->isDictionary() ? args[1] : args[1]->get(0);
            log.push_back("order " + member(message, "orderId") + " " + member(message, "status") + " " +
                          member(message, "tradeQty"));
        });
        FunctionDefSP onTrade = new TestCallback("onTrade", [this](std::vector<ConstantSP>& args) {
            ConstantSP trades = args[1];
            // Unlike onOrder, this logs each trade of a list; a single dictionary counts as one
            // trade.
            const INDEX n = trades->isDictionary() ? 1 : trades->size();
            for (INDEX i = 0; i < n; ++i) {
                ConstantSP trade = trades->isDictionary() ? trades : trades->get(i);
                log.push_back("trade " + member(trade, "orderId") + " " + member(trade, "tradeQty") + "@" +
                              member(trade, "tradePrice") + " fee " + member(trade, "totalFee"));
                tradeOrderPrices.push_back(member(trade, "orderPrice"));
            }
        });
        // Makes a callback that logs its name and message size, rows for a table and size()
        // otherwise. The name is captured by value because the callback outlives this call.
        auto sizeLogger = [this](const std::string& name) {
            return FunctionDefSP(new TestCallback(name, [this, name](std::vector<ConstantSP>& args) {
                log.push_back(name + " " + std::to_string(args[1]->isTable() ? args[1]->rows() : args[1]->size()));
            }));
        };
        FunctionDefSP none;
        // Bar data and snapshot strategies with bar callbacks take onBar; snapshot strategies
        // without them onSnapshot.
        const bool bars = config.dataType == 3 || config.dataType == 4;
        const int mode = engine->snapshotMode.callbackForSnapshot;
        // For snapshot data, mode 0 installs onSnapshot only, mode 2 onBar only, and other values
        // both. Bar data takes onBar whatever the mode.
        const bool onBar = bars || mode != 0;
        const bool onSnapshot = !bars && mode != 2;
        engine->initializeEngine(heap(), none, none, onBar ? sizeLogger("onBar") : none,
                                 onSnapshot ? sizeLogger("onSnapshot") : none, onOrder, onTrade, none, none, none,
                                 nullptr);
        return engine;
    }
};

}  // namespace bttest
