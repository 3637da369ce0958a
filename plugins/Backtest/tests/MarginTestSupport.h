// Credit engines for the credit-account tests: a configuration over a week with a weekend, and the
// margin reference table written row by row.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "StockTestSupport.h"
#include "backtest/BacktestConstants.h"
#include "backtest/MarginTradingEngine.h"

namespace bttest {

inline BacktestConfig creditConfig(int dataType) {
    BacktestConfig c = stockConfig(dataType);
    c.strategyGroup = Strategy::securityCreditAccount;
    c.startDate = JAN_3;
    c.endDate = JAN_3 + 6;  // Tuesday to Monday: a weekend between
    c.lineOfCredit = 1000000;
    c.marginTradingInterestRate = 0.0864;
    c.secuLendingInterestRate = 0.108;
    c.marginCallRatio[0] = 1.5;
    c.marginCallRatio[1] = 1.3;
    c.marginCallRatio[2] = 1.1;
    return c;
}

// A concentration key given as the user writes it (the healthiest tier first), stored as the
// configuration reader stores it: in reverse.
inline void setConcentration(bool& present, double (&stored)[3], const std::vector<double>& given) {
    present = true;
    for (int i = 0; i < 3; ++i) stored[i] = given[2 - i];
}

struct RefRow {
    std::string symbol;
    int date;
    bool marginable = true;
    bool marginTrading = true;
    bool lending = true;
    double conversionRatio = 0.7;
};

// The ten reference columns; `edit` may reorder, drop or add columns before the table is made.
inline TableSP referenceTable(const std::vector<RefRow>& rows,
                              const std::function<void(std::vector<std::string>&, std::vector<ConstantSP>&)>& edit = nullptr) {
    std::vector<std::string> names = marginSecurityReferenceNames;
    const std::vector<DATA_TYPE>& types = marginSecurityReferenceTypes;
    const INDEX n = static_cast<INDEX>(rows.size());
    std::vector<ConstantSP> columns;
    for (DATA_TYPE type : types) columns.push_back(Util::createVector(type, n));
    for (INDEX i = 0; i < n; ++i) {
        const RefRow& r = rows[i];
        columns[0]->setString(i, r.symbol);
        columns[1]->setInt(i, r.date);
        columns[2]->setString(i, "XSHG");
        columns[3]->setString(i, "A");
        columns[4]->setBool(i, r.marginable);
        columns[5]->setDouble(i, r.conversionRatio);
        columns[6]->setDouble(i, 0.5);
        columns[7]->setDouble(i, 0.5);
        columns[8]->setBool(i, r.marginTrading);
        columns[9]->setBool(i, r.lending);
    }
    if (edit) edit(names, columns);
    return Util::createTable(names, columns);
}

// An order of `symbol` open in the engine and known to the simulator as 1000 + id; the caller
// reserves what its direction needs.
inline GeneralOrderInfo& openCreditOrder(MarginTradingEngine& engine, const std::string& symbol, long long id,
                                         int direction, long long qty, double price = 10.0) {
    GeneralOrderInfo order;
    order.orderId = id;
    order.matchOrderId = 1000 + id;
    order.symbol = symbol;
    order.orderType = 5;
    order.orderQty = qty;
    order.direction = direction;
    order.price = price;
    order.status = 4;
    order.timestamp = order.updateTime = JAN_3_0930;
    engine.matchIdMapOf(symbol)[order.matchOrderId] = id;
    return engine.openOrders[id] = order;
}

}  // namespace bttest
