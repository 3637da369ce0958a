// Bond engines for their tests: reference tables, configurations, and snapshot and bar tables
// written row by row.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "ContractTestSupport.h"
#include "OrderTestSupport.h"
#include "QuotationTestTables.h"
#include "backtest/BondBacktestEngine.h"

namespace bttest {

using Engine = std::unique_ptr<BondBacktestEngine>;

// Dates are day counts, so by default a bond runs from 365 days before JAN_3 to 365 days after it
// and is live on the day the snapshots and orders here use. Only the symbol has no default, so
// {"b1"} is a complete row.
struct BondRow {
    std::string symbol;
    double couponRate = 3;
    int frequency = 1;
    int valueDate = JAN_3 - 365;
    int maturityDate = JAN_3 + 365;
};

// The five reference columns in another order than the engine reads them, with a column it ignores.
inline TableSP bondReference(const std::vector<BondRow>& rows, DATA_TYPE valueDateType = DT_DATE) {
    TableSP t = table({"maturityDate", "note", "valueDate", "frequency", "couponRate", "symbol"},
                      {DT_DATE, DT_STRING, valueDateType, DT_INT, DT_DOUBLE, DT_SYMBOL},
                      static_cast<INDEX>(rows.size()));
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) {
        const BondRow& row = rows[r];
        // Columns are looked up by name, so the filling holds whatever order the table lists them
        // in. "note" is not written at all.
        auto col = [&](const char* name) { return t->getColumn(std::string(name)); };
        col("symbol")->setString(r, row.symbol);
        col("couponRate")->setDouble(r, row.couponRate);
        col("frequency")->setInt(r, row.frequency);
        if (valueDateType == DT_DATE) {
            col("valueDate")->setInt(r, row.valueDate);
        } else {
            // A type other than DT_DATE is filled with milliseconds. The cast has to come before
            // the multiplication, since an int product would overflow: day 20,000 is
            // 1,728,000,000,000 ms, far above 2,147,483,647.
            col("valueDate")->setLong(r, static_cast<long long>(row.valueDate) * 86400000);
        }
        col("maturityDate")->setInt(r, row.maturityDate);
    }
    return t;
}

// orderConfig supplies the general settings for the bond group; the matching mode and bond type
// are written over its result.
inline BacktestConfig bondConfig(int dataType, int matchingMode, BOND_TYPE bondType = CFETS) {
    BacktestConfig c = orderConfig(Strategy::bond, dataType);
    c.matchingMode = matchingMode;
    c.bondType = bondType;
    return c;
}

// Milliseconds of a clock time on JAN_3: (9, 30) adds (540 + 30) * 60000 = 34,200,000 to midnight.
// The LL constants keep the products in 64 bits.
inline long long jan3At(int hour, int minute) { return JAN_3 * 86400000LL + (hour * 60LL + minute) * 60000; }

// One snapshot row: levels as (price, yield) a side, trades as (price, yield).
struct SnapshotRow {
    std::string symbol;
    // Minutes after 09:00, not bounded by 59: 90 would give 10:30.
    int minute;
    std::vector<std::pair<double, double>> bid, ask, trades;
    long long qty = 100;  // of every level and trade
    int day = 0;          // days after JAN_3
};

// Lays the rows out as three plain columns followed by twelve array columns: four for the bids,
// four for the offers and four for the trades. A row contributes one array to each of the twelve,
// empty when that side has no levels.
inline TableSP snapshotTable(const std::vector<SnapshotRow>& rows) {
    VectorSP symbol = Util::createVector(DT_STRING, 0), source = Util::createVector(DT_STRING, 0);
    VectorSP time = Util::createVector(DT_TIMESTAMP, 0);
    // Indexed by array column, then row, then level.
    std::vector<std::vector<double>> cells[12];
    for (const SnapshotRow& row : rows) {
        symbol->append(str(row.symbol));
        source->append(str("X_BOND"));
        time->append(new Timestamp(jan3At(9, row.minute) + row.day * 86400000LL));
        const std::vector<std::pair<double, double>>* sides[3] = {&row.bid, &row.ask, &row.trades};
        for (int s = 0; s < 3; ++s) {
            std::vector<double> settl, qty, price, yield;
            for (const auto& [p, y] : *sides[s]) {
                settl.push_back(1);
                // Quantities travel as doubles until arrayVectorOf is given the LONG element type;
                // whole numbers up to 2^53 survive that exactly.
                qty.push_back(static_cast<double>(row.qty));
                price.push_back(p);
                yield.push_back(y);
            }
            // Sides: settlType, qty, price, yield; trades: price, qty, settlType, yield.
            const std::vector<double>* order[4] = {&settl, &qty, &price, &yield};
            // Only the first three slots change places for trades; yield stays fourth in both
            // layouts.
            if (s == 2) order[0] = &price, order[1] = &qty, order[2] = &settl;
            // Slot k of group s lands in array column s * 4 + k: the offer price (s = 1, k = 2) is
            // column 6. An empty side still pushes its empty vector, which keeps all twelve
            // columns as long as the table.
            for (int k = 0; k < 4; ++k) cells[s * 4 + k].push_back(*order[k]);
        }
    }
    // These types follow the same slot order as the cells, so the trades' quartet starts with the
    // DOUBLE price and has its INT settlement type third. A change to one order needs the same
    // change to the other.
    const DATA_TYPE elements[12] = {DT_INT, DT_LONG, DT_DOUBLE, DT_DOUBLE, DT_INT, DT_LONG, DT_DOUBLE, DT_DOUBLE,
                                    DT_DOUBLE, DT_LONG, DT_INT, DT_DOUBLE};
    std::vector<ConstantSP> columns{symbol, source, time};
    for (int c = 0; c < 12; ++c) columns.push_back(arrayVectorOf(elements[c], cells[c]));
    return Util::createTable(bondQuoteNames, columns);
}

// Takes (symbol, minute after 09:00, clean, yield) for each bar. Cells are written by column
// position, so the order of bondBarQuoteNames is relied on here.
inline TableSP barTable(const std::vector<std::tuple<std::string, int, double, double>>& rows) {
    TableSP t = table(bondBarQuoteNames, bondBarQuoteTypes, static_cast<INDEX>(rows.size()));
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) {
        const auto& [symbol, minute, clean, yield] = rows[r];
        t->getColumn(0)->setString(r, symbol);
        t->getColumn(1)->setString(r, "bond");
        t->getColumn(2)->setLong(r, jan3At(9, minute));
        t->getColumn(3)->setDouble(r, clean);
        // Column 4 is column 3 plus column 5, which keeps the three consistent: a clean value of
        // 100 gives 100.5 and 0.5.
        t->getColumn(4)->setDouble(r, clean + 0.5);
        t->getColumn(5)->setDouble(r, 0.5);
        t->getColumn(6)->setDouble(r, yield);
        t->getColumn(7)->setDouble(r, 1000);
    }
    return t;
}

// One bond order in the user's eleven-field layout; the default is a limit bid of b1.
struct BondOrder {
    int direction = 1;
    // Both sides start at zero price and quantity, so a test fills in just the side or sides it
    // wants quoted.
    double bidPrice = 0;
    long long bidQty = 0;
    double askPrice = 0;
    long long askQty = 0;
    int orderType = 1;
    std::string symbol = "b1";
    long long time = 0;  // 0: 09:30 of JAN_3
};

inline TableSP bondOrders(const std::vector<BondOrder>& orders) {
    std::vector<std::vector<ConstantSP>> rows;
    for (const BondOrder& o : orders) {
        // The values must stand in the order of the names and types passed to orderRows below.
        // Settlement type 1, order id 0 and channel X_BOND are the same for all orders.
        rows.push_back({str(o.symbol), new Timestamp(o.time == 0 ? jan3At(9, 30) : o.time), i32(o.orderType), i32(1),
                        f64(o.bidPrice), i64(o.bidQty), f64(o.askPrice), i64(o.askQty), i32(o.direction), i64(0),
                        str("X_BOND")});
    }
    return orderRows({"symbol", "timestamp", "orderType", "settlType", "bidPrice", "bidQty", "askPrice", "askQty",
                      "direction", "orderId", "channel"},
                     {DT_STRING, DT_TIMESTAMP, DT_INT, DT_INT, DT_DOUBLE, DT_LONG, DT_DOUBLE, DT_LONG, DT_INT, DT_LONG,
                      DT_STRING},
                     rows);
}

// A bond account on a real XBond simulator engine whose strategy logs its order and trade
// messages: "order <id> <status>" and "trade <id> <qty>@<price> side <direction>", the fees in
// `fees`.
class BondAccount : public ContractFixture {
public:
    // Builds an engine on data type 2, hooks the logging callbacks to it and keeps it in
    // `engines`. The returned reference survives later calls of start: the vector may move its
    // unique_ptrs, but not the engines they own.
    BondBacktestEngine& start(int matchingMode, double cash, double commission = 0.001, double tax = 0.0005,
                 const std::vector<BondRow>& bonds = {{"b1"}, {"b2"}}, bool fromCreateBacktester = true,
                 const std::function<void(BacktestConfig&)>& configure = nullptr) {
        BacktestConfig c = bondConfig(2, matchingMode);
        // Runs before the assignments below, so it cannot change cash, commission, tax,
        // fromCreateBacktester or outputOrderInfo; those are overwritten.
        if (configure) configure(c);
        c.fromCreateBacktester = fromCreateBacktester;
        c.cash = cash;
        c.commission = commission;
        c.tax = tax;
        c.outputOrderInfo = true;
        Engine engine = std::make_unique<BondBacktestEngine>(heap(), uniqueName("bondaccount"), c, bondReference(bonds));
        // The callbacks capture `this` and write to the fixture's members, so the fixture must
        // outlive the engine.
        FunctionDefSP onOrder = new TestCallback("onOrder", [this](std::vector<ConstantSP>& args) {
            // The message may be one dictionary or a list of them; from a list, only the first is
            // logged.
            const ConstantSP m = args[1]->isDictionary() ? args[1] : args[1]->get(0);
            log.push_back("order " + member(m, "orderId") + " " + member(m, "status"));
        });
        FunctionDefSP onTrade = new TestCallback("onTrade", [this](std::vector<ConstantSP>& args) {
            const ConstantSP& trades = args[1];
            // A lone dictionary counts as one trade, because its size() would be the number of its
            // keys.
            const INDEX n = trades->isDictionary() ? 1 : trades->size();
            for (INDEX i = 0; i < n; ++i) {
                ConstantSP t = trades->isDictionary() ? trades : trades->get(i);
                log.push_back("trade " + member(t, "orderId") + " " + member(t, "tradeQty") + "@" +
                              member(t, "tradePrice") + " side " + member(t, "direction"));
                // Pushed together with the trade line, so fees[i] belongs to the i-th "trade"
                // line, not to log[i], as order lines lie in between.
                fees.push_back(static_cast<Dictionary*>(t.get())->getMember("totalFee")->getDouble());
            }
        });
        FunctionDefSP none;
        // The snapshot callback does nothing, so orders come only from what a test submits.
        FunctionDefSP quote = new TestCallback("onSnapshot", [](std::vector<ConstantSP>&) {});
        engine->initializeEngine(heap(), none, none, none, quote, onOrder, onTrade, none, none, none, nullptr);
        engines.push_back(std::move(engine));
        return *engines.back();
    }
    // b1 quoted bid 99 / offer 100 (1,000,000 each) at 09:30 of the day, b2 at 09:31 closes the group.
    // An engine not made by createBacktester takes its snapshots in the old column order.
    static void quoteDay(BondBacktestEngine& engine, Heap* heap, int day = 0, double bid = 99, double offer = 100) {
        TableSP rows = snapshotTable({{"b1", 30, {{bid, 3.1}}, {{offer, 2.9}}, {}, 1000000, day},
                                      {"b2", 31, {{98, 3.2}}, {{99, 3.0}}, {}, 1000000, day}});
        // The column order has to match the flag the engine was started with.
        engine.appendQuotationMsg(heap, engine.config.fromCreateBacktester ? rows : inOldOrder(rows));
    }
    static TableSP inOldOrder(const TableSP& rows) {
        const std::vector<std::string> names{"timestamp", "symbol", "symbolSource", "bidYield", "askYield", "bidPrice",
                                             "askPrice", "bidQty", "askQty", "bidSettlType", "askSettlType",
                                             "settlType", "tradePrice", "yield", "tradeQty"};
        std::vector<ConstantSP> columns;
        // Lookup by name makes this a pure reordering; the names must be those snapshotTable gives
        // its columns.
        for (const std::string& name : names) columns.push_back(rows->getColumn(name));
        return Util::createTable(names, columns);
    }
    ConstantSP submit(BondBacktestEngine& engine, const std::vector<BondOrder>& orders, int algoType = 0) {
        return engine.submitUserOrder(heap(), "L", bondOrders(orders), algoType, "");
    }
    // Same as submit, but a refusal comes back as text to compare instead of as an exception.
    std::string submitText(BondBacktestEngine& engine, const std::vector<BondOrder>& orders, int algoType = 0) {
        return outcome([&] { submit(engine, orders, algoType); });
    }
    static double frozenCash(const BondBacktestEngine& engine) { return engine.frozenOrderCash(); }
    // The trade-detail rows as "<orderId> <direction> <orderQty> <orderStatus> <orderInfo>".
    static std::vector<std::string> details(const BondBacktestEngine& engine) {
        std::vector<std::string> rows;
        const TableSP& t = engine.tradeDetails;
        for (INDEX r = 0; r < t->rows(); ++r) {
            std::string row;
            for (const char* name : {"orderId", "direction", "orderQty", "orderStatus", "orderInfo"}) {
                // The space is written only once the row holds some text, so an empty first field
                // would leave no leading space.
                row += (row.empty() ? "" : " ") + t->getColumn(std::string(name))->getString(r);
            }
            rows.push_back(row);
        }
        return rows;
    }
    void TearDown() override {
        // Runs before the fixture's members are destroyed, while the heap and the log can still be
        // used. A derived fixture with its own TearDown has to call this one.
        for (Engine& engine : engines) engine->Uninitialize(heap());
    }

    std::vector<std::string> log;
    std::vector<double> fees;
    // Declared last and so destroyed first, while the log and fees the callbacks write to still
    // exist.
    std::vector<Engine> engines;
};

}  // namespace bttest
