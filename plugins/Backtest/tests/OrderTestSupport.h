// Orders for the order tests: user-order tables in each layout, one row per order, and an engine
// fixture with a session.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "TestAssetEngine.h"
#include "backtest/BacktestTradeTable.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"

namespace bttest {

// Days since 1970.01.01. Times are milliseconds since the same day, so a date is multiplied by
// 86400000.
constexpr int JAN_3 = 19360;  // 2023.01.03, a Tuesday
// 34200000 ms is 9.5 hours. The LL suffix matters: 19360 * 86400000 is about 1.67e12, far beyond a
// 32-bit int.
constexpr long long JAN_3_0930 = JAN_3 * 86400000LL + 34200000LL;

// A table of the given columns; each row a list of scalars in column order.
inline TableSP orderRows(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types,
                         const std::vector<std::vector<ConstantSP>>& rows) {
    std::vector<ConstantSP> columns;
    for (size_t c = 0; c < names.size(); ++c) {
        // The rows are given as rows but a table is made of columns, so column c collects cell c
        // of each row. The vector starts empty, with room for all rows.
        VectorSP column = Util::createVector(types[c], 0, static_cast<INDEX>(rows.size()));
        for (const auto& row : rows) column->append(row[c]);
        columns.emplace_back(column);
    }
    return Util::createTable(names, columns);
}

// The six-field layout of stock and margin engines.
struct BasicOrder {
    // Has no default, so it comes first in the positional lists the tests write: {"600000.XSHG",
    // 4} changes the order type and leaves the rest. Moving a field would silently change what
    // those lists mean.
    std::string symbol;
    int orderType = 5;
    double price = 10.0;
    long long qty = 100;
    int direction = 1;
    long long time = JAN_3_0930;
};

inline TableSP basicOrders(const std::vector<BasicOrder>& orders) {
    std::vector<std::vector<ConstantSP>> rows;
    for (const BasicOrder& o : orders) {
        // The cells must follow the order of the names and types below.
        rows.push_back({str(o.symbol), new Timestamp(o.time), i32(o.orderType), f64(o.price), i64(o.qty),
                        i32(o.direction)});
    }
    return orderRows({"symbol", "timestamp", "orderType", "price", "qty", "direction"},
                     {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT}, rows);
}

// The nine-field layout of futures and option engines.
struct FuturesOrder {
    // Starts like BasicOrder, with symbol, type, price, quantity and direction, but the defaults
    // are type 0 and quantity 1.
    std::string symbol;
    int orderType = 0;
    double price = 10.0;
    long long qty = 1;
    int direction = 1;
    double stopPrice = 0;
    int timeInForce = 0;
};

inline TableSP futuresOrders(const std::vector<FuturesOrder>& orders) {
    std::vector<std::vector<ConstantSP>> rows;
    for (const FuturesOrder& o : orders) {
        // The stop price stands before the quantity in the table and after the direction in the
        // struct, so the cells are not in the struct's order. The source and the time are the same
        // for every order.
        rows.push_back({str(o.symbol), str("CFFEX"), new Timestamp(JAN_3_0930), i32(o.orderType), f64(o.price),
                        f64(o.stopPrice), i64(o.qty), i32(o.direction), i32(o.timeInForce)});
    }
    return orderRows({"symbol", "symbolSource", "timestamp", "orderType", "price", "stopPrice", "qty", "direction",
                      "timeInForce"},
                     {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_DOUBLE, DT_LONG, DT_INT, DT_INT},
                     rows);
}

// The twelve-field layout of algorithm orders (submit types 5 and 6).
struct AlgoOrder {
    // Unlike in the other two structs, the direction comes second and the order type last.
    std::string symbol;
    int direction = 1;
    double price = 10.0;
    // The defaults fit a buy at 10.0: the stop below it at 9.0, the take-profit above it at 11.0.
    double stopPrice = 9.0;
    double takeProfitPrice = 11.0;
    long long qty = 100;
    double slippage = 0.1;
    // The value a row carries when a test gives no expiry.
    long long expireTime = LLONG_MIN;
    int orderType = 5;
};

inline TableSP algoOrders(const std::vector<AlgoOrder>& orders) {
    std::vector<std::vector<ConstantSP>> rows;
    for (const AlgoOrder& o : orders) {
        ConstantSP expire = new Timestamp(o.expireTime);
        // Source, time and time in force are fixed, so the source reads XSHG for futures and
        // option symbols too.
        rows.push_back({str(o.symbol), str("XSHG"), new Timestamp(JAN_3_0930), i32(o.orderType), f64(o.price),
                        f64(o.stopPrice), f64(o.takeProfitPrice), i64(o.qty), i32(o.direction), f64(o.slippage),
                        i32(0), expire});
    }
    return orderRows({"symbol", "symbolSource", "timestamp", "orderType", "price", "stopPrice", "takeProfitPrice",
                      "qty", "direction", "slippage", "timeInForce", "expireTime"},
                     {DT_STRING, DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_DOUBLE, DT_DOUBLE, DT_LONG, DT_INT,
                      DT_DOUBLE, DT_INT, DT_TIMESTAMP},
                     rows);
}

inline BacktestConfig orderConfig(Strategy group, int dataType) {
    BacktestConfig c;
    c.strategyGroup = group;
    c.dataType = dataType;
    c.startDate = JAN_3;
    // The range covers the days after JAN_3, so a test can send quotes of the next day and have
    // the day settled.
    c.endDate = JAN_3 + 10;
    c.cash = 1000000;
    c.depth = 10;
    c.matchingMode = 1;
    c.configDict = dictionary();
    return c;
}

// "-" means the message has no such key, "null" that the key is there with a null value. The two
// are kept apart so that a log can tell a missing field from an empty one. The argument must be a
// dictionary, as the cast is not checked.
inline std::string member(const ConstantSP& dict, const std::string& key) {
    ConstantSP value = static_cast<Dictionary*>(dict.get())->getMember(key);
    if (value.isNull() || value->isNothing()) return "-";
    if (value->isNull()) return "null";
    return value->getString();
}

// The callbacks of the strategy: onOrder logs "order <id> <status> <tradeQty>" (with " while
// inserting" when an order is being inserted), onTrade logs
// "trade <id> <tradeQty>@<tradePrice>" per fill (with " #<tradeSeqNum>" when the message has it);
// onSnapshot runs `onSnapshot`.
inline void installMessageLog(Heap* heap, TestAssetEngine& engine, std::vector<std::string>& log,
                              std::function<void()> onSnapshot = nullptr) {
    // The callbacks keep references to the log and the engine, so both must still exist whenever a
    // callback runs.
    FunctionDefSP onOrder = new TestCallback("onOrder", [&log, &engine](std::vector<ConstantSP>& args) {
        // A message comes as one dictionary or as a list of them. From a list only the first is
        // logged.
        ConstantSP message = args[1]->isDictionary() ? args[1] : args[1]->get(0);
        // Reports reach the strategy only once their order is recorded.
        log.push_back("order " + member(message, "orderId") + " " + member(message, "status") + " " +
                      member(message, "tradeQty") + (engine.isInsertingOrder ? " while inserting" : ""));
    });
    FunctionDefSP onTrade = new TestCallback("onTrade", [&log](std::vector<ConstantSP>& args) {
        ConstantSP trades = args[1];
        // Unlike onOrder, this logs every trade of a list, so one call can add several entries.
        const INDEX n = trades->isDictionary() ? 1 : trades->size();
        for (INDEX i = 0; i < n; ++i) {
            ConstantSP trade = trades->isDictionary() ? trades : trades->get(i);
            std::string text = "trade " + member(trade, "orderId") + " " + member(trade, "tradeQty") + "@" +
                               member(trade, "tradePrice");
            if (member(trade, "tradeSeqNum") != "-") text += " #" + member(trade, "tradeSeqNum");
            log.push_back(text);
        }
    });
    // The function is captured by value, so a lambda written directly in the call may be gone by
    // the time a quote arrives.
    FunctionDefSP snapshot = new TestCallback("onSnapshot", [onSnapshot](std::vector<ConstantSP>&) {
        if (onSnapshot) onSnapshot();
    });
    FunctionDefSP none;
    // The callbacks are told apart by position alone: snapshot is the fourth, onOrder the fifth
    // and onTrade the sixth, and the empty ones hold the places of the rest.
    engine.initializeEngine(heap, none, none, none, snapshot, onOrder, onTrade, none, none, none, nullptr);
}

// One simulator report in the trade-table layout of `config`.
inline std::vector<ConstantSP> resultRow(const BacktestConfig& config, long long matchId, const std::string& symbol,
                                         int direction, double orderPrice, long long tradeQty, double tradePrice,
                                         int status) {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
    // The columns come from the engine's own layout for this configuration, so optional columns
    // appear here when a test turns them on.
    getTradeTableColumns(config, names, types);
    std::vector<ConstantSP> row;
    for (size_t i = 0; i < names.size(); ++i) {
        VectorSP cell = Util::createVector(types[i], 1);
        const std::string& name = names[i];
        // Filled by name, not by position, so the row stays right when the layout gains columns.
        // Columns not named here get an empty string or a null, and both times are one second
        // after 09:30.
        if (name == "orderId") cell->setLong(0, matchId);
        else if (name == "symbol") cell->setString(0, symbol);
        else if (name == "direction") cell->setInt(0, direction);
        else if (name == "orderPrice") cell->setDouble(0, orderPrice);
        else if (name == "tradePrice") cell->setDouble(0, tradePrice);
        else if (name == "tradeQty") cell->setLong(0, tradeQty);
        else if (name == "orderStatus") cell->setInt(0, status);
        else if (name == "tradeTime" || name == "sendTime") cell->setLong(0, JAN_3_0930 + 1000);
        else if (types[i] == DT_STRING) cell->setString(0, "");
        else cell->setNull(0);
        row.emplace_back(cell);
    }
    return row;
}

// One simulator report in the engine's trade-table layout.
inline std::vector<ConstantSP> report(const TestAssetEngine& engine, long long matchId, const std::string& symbol,
                                      int direction, double orderPrice, long long tradeQty, double tradePrice,
                                      int status) {
    return resultRow(engine.config, matchId, symbol, direction, orderPrice, tradeQty, tradePrice, status);
}

// An order the simulator knows as `matchId`, open in the engine.
inline GeneralOrderInfo& openOrder(TestAssetEngine& engine, long long orderId, long long matchId,
                                   const std::string& symbol, long long qty, int direction = 1) {
    GeneralOrderInfo order;
    order.orderId = orderId;
    order.matchOrderId = matchId;
    order.symbol = symbol;
    order.orderQty = qty;
    order.direction = direction;
    order.price = 10.0;
    order.timestamp = order.updateTime = JAN_3_0930;
    order.label = "L" + std::to_string(orderId);
    // A report names its order by match id, so the engine needs both entries: this one to get from
    // matchId to orderId, and the one in openOrders to find the order. The map used depends on the
    // symbol.
    engine.matchIdMapOf(symbol)[matchId] = orderId;
    // Returns the stored order, not the local one, so a test can go on changing it in place.
    return engine.openOrders[orderId] = order;
}

// Handles the given reports as one batch.
inline std::string handle(Heap*, TestAssetEngine& engine, const std::vector<std::vector<ConstantSP>>& rows) {
    // Adds to the queue without clearing it, so reports left over from before are handled in the
    // same batch. The test of a failed insertion relies on this.
    for (const auto& row : rows) engine.pendingTrades.push_back(row);
    return outcome([&] { engine.handleTradeRecordData(engine.callbackHeap); });
}

// Each test gets a new session. Engines are local to the test body and use this session's heap,
// and they are destroyed before the fixture lets go of it.
struct OrderFixture : testing::Test {
    SessionSP session = HalcyraLib::createSession();
    Heap* heap() { return session->getHeap(); }
};

}  // namespace bttest
