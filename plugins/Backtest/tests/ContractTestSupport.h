// Futures and options engines for their tests: configurations, reference tables written row by
// row, a column taken out or retyped, registered simulator and stream engines, and an initialize
// callback that subscribes indicators.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "OrderTestSupport.h"
#include "TestAssetEngine.h"
#include "backtest/BacktestConstants.h"
#include "hcx/HalcyraLib.h"
#include "hcx/MetaCode.h"
#include "hcx/Session.h"
#include "hcx/StreamEngineManager.h"
#include "mes/SimulatorPlugin.h"

namespace bttest {

// Turns short row structs with usable defaults into futures and options reference tables, so that
// a test writes out just the values it is about. FuturesRow and OptionRow feed futuresReference
// and optionReference; a finished table can lose a column through without, or go into a
// configuration as one of contractConfig's extra keys. ContractFixture adds a session and names
// that do not repeat, which matters because the simulator and stream engines are looked up by
// name.
struct FuturesRow {
    std::string symbol;
    double multiplier = 10;
    double marginRatio = 0.1;
    double commission = 0.0001;
    int mode = 1;
};

// The eight futures reference columns; the symbol column of `symbolType`.
inline TableSP futuresReference(const std::vector<FuturesRow>& rows, DATA_TYPE symbolType = DT_STRING) {
    // This is a copy, so giving the symbol column another type leaves the shared default list
    // unchanged for later tables.
    std::vector<DATA_TYPE> types = futuresReferenceTypes;
    types[0] = symbolType;
    TableSP t = table(futuresReferenceNames, types, static_cast<INDEX>(rows.size()));
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) {
        const FuturesRow& row = rows[r];
        t->getColumn(0)->setString(r, row.symbol);
        // Columns 1 to 6 are filled by position, so the order here must follow
        // futuresReferenceNames: the fixed 1.0, 1.0 and 0.2 land in columns 3 to 5 and the
        // commission in column 6.
        const double values[] = {row.multiplier, row.marginRatio, 1.0, 1.0, 0.2, row.commission};
        for (int c = 0; c < 6; ++c) t->getColumn(c + 1)->setDouble(r, values[c]);
        t->getColumn(7)->setInt(r, row.mode);
    }
    return t;
}

// One option contract. underlyingCode and the three adjustment fields reach the table only when
// optionReference is asked for those columns; otherwise they are ignored.
struct OptionRow {
    std::string symbol;
    int assetType = 1;
    int type = 1;
    double strike = 100;
    double multiplier = 10;
    int lastTradingDay = JAN_3 + 20;
    std::string underlyingCode;
    int exDate = NULL_INT;  // null: no adjustment
    double adjStrike = 90;
    double adjMultiplier = 12;
};

// The fourteen option columns, then "underlyingCode" and the adjustment columns when asked for.
inline TableSP optionReference(const std::vector<OptionRow>& rows, bool withCode = false, bool withAdjustment = false) {
    std::vector<std::string> names = optionReferenceNames;
    std::vector<DATA_TYPE> types = optionReferenceTypes;
    if (withCode) {
        names.push_back("underlyingCode");
        types.push_back(DT_STRING);
    }
    if (withAdjustment) {
        names.insert(names.end(), {"exDate", "adjStrikePrice", "adjMultiplier"});
        types.insert(types.end(), {DT_DATE, DT_DOUBLE, DT_DOUBLE});
    }
    TableSP t = table(names, types, static_cast<INDEX>(rows.size()));
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) {
        const OptionRow& row = rows[r];
        // Cells are found by column name, so this function does not depend on the order of
        // optionReferenceNames, unlike futuresReference.
        auto col = [&](const char* name) { return t->getColumn(std::string(name)); };
        col("symbol")->setString(r, row.symbol);
        col("underlyingAssetType")->setInt(r, row.assetType);
        col("multiplier")->setDouble(r, row.multiplier);
        col("type")->setInt(r, row.type);
        col("strikePrice")->setDouble(r, row.strike);
        for (const char* name : {"marginRatio", "tradeUnit", "priceUnit", "priceTick"}) col(name)->setDouble(r, 0.1);
        col("commission")->setDouble(r, 1.5);
        col("deliveryCommissionMode")->setInt(r, 1);
        // All three dates take lastTradingDay, so a row cannot put exercise or settlement on
        // another day.
        for (const char* name : {"lastTradingDay", "exerciseDate", "exerciseSettlementDate"}) {
            col(name)->setInt(r, row.lastTradingDay);
        }
        if (withCode) col("underlyingCode")->setString(r, row.underlyingCode);
        if (withAdjustment) {
            col("exDate")->setInt(r, row.exDate);
            col("adjStrikePrice")->setDouble(r, row.adjStrike);
            col("adjMultiplier")->setDouble(r, row.adjMultiplier);
        }
    }
    return t;
}

// The table without the named column.
inline TableSP without(const TableSP& t, const std::string& name) {
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (int c = 0; c < t->columns(); ++c) {
        // A name that matches no column drops nothing, so a misspelt one gives back every column.
        if (t->getColumnName(c) == name) continue;
        names.push_back(t->getColumnName(c));
        columns.push_back(t->getColumn(c));
    }
    return Util::createTable(names, columns);
}

inline BacktestConfig contractConfig(Strategy group, int dataType,
                                     std::vector<std::pair<std::string, ConstantSP>> keys = {}) {
    BacktestConfig c = orderConfig(group, dataType);
    // The extra keys are set after orderConfig has built the dictionary, so the test's value for a
    // key is the last one written.
    for (auto& [key, value] : keys) c.configDict->set(key, value);
    return c;
}

// Registered simulator engines whose name starts with `prefix`.
inline std::vector<std::string> simulatorEnginesOf(Heap* heap, const std::string& prefix) {
    std::vector<ConstantSP> none;
    ConstantSP all = MatchingEnginePlugin::getEngineList(heap, none);
    ConstantSP keys = static_cast<Dictionary*>(all.get())->keys();
    std::vector<std::string> names;
    for (INDEX i = 0; i < keys->size(); ++i) {
        const std::string name = keys->getString(i);
        // rfind with position 0 can match only at the first character, which makes this a prefix
        // test: with "opt", the name "opt_1" is kept and "my_opt" is not.
        if (name.rfind(prefix, 0) == 0) names.push_back(name);
    }
    return names;
}

inline bool streamEngineExists(const std::string& name) { return !StreamEngineManager::instance().find(name).isNull(); }

// Parses the text into an expression without evaluating it, so the columns it names need not exist
// yet.
inline ConstantSP parsedMetric(const std::string& text) {
    std::vector<ConstantSP> args{str(text)};
    return OperatorImp::parseExpression(nullptr, args);
}

// A single indicator under the key "m"; with the default column it is mavg(lastPrice, 2), a moving
// average over two rows.
inline DictionarySP lastPriceMetric(const std::string& column = "lastPrice") {
    DictionarySP d = dictionary();
    d->set(str("m"), parsedMetric("mavg(" + column + ", 2)"));
    return d;
}

// googletest builds a new fixture object for each test, so each one has its own session. heap()
// points into that session and must not be used after the fixture is gone.
struct ContractFixture : testing::Test {
    SessionSP session = HalcyraLib::createSession();
    Heap* heap() { return session->getHeap(); }

    // One counter serves all stems and does not restart, so first calls with "a" and then "b" give
    // a1 and b2. It is atomic so that concurrent calls cannot draw the same number.
    static std::string uniqueName(const std::string& stem) {
        static std::atomic<int> counter{0};
        return stem + std::to_string(++counter);
    }
};

}  // namespace bttest
