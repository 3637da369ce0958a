// Fixtures of the stock tick bookkeeping tests: a simulator engine registered for a test's
// lifetime that answers snapshot requests from a fixed set of books and keeps what it was given.
#pragma once

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backtest/BacktestConstants.h"
#include "hcx/ContainerFactory.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/MatchEngine.h"
#include "mes/SimulatorPlugin.h"

namespace {

using namespace hcx;

// A simulator engine whose books hold `known` symbols, each recorded at its own time; it keeps
// every symbol list it was asked for.
class BookEngine : public MatchingEnginePlugin::MatchEngine {
public:
    explicit BookEngine(std::set<std::string> known)
        : MatchEngine("MATCHING_ENGINE_TICK", "book", "admin",
                      TableSP(Util::createTable({"symbol"}, std::vector<int>{DT_STRING}, 0, 0)),
                      MatchingEnginePlugin::EngineArgument()),
          known_(std::move(known)) {}

    void reset(bool) override {}
    ConstantSP getAllSymbol() override { return Util::createVector(DT_STRING, 0); }
    void stopMatchEngine(const std::string&) override {}
    ConstantSP getOpenOrders(const std::string&) override { return ConstantSP(); }
    void setLimitDataWithSymbol(const std::string&, double, double) override {}
    void handleQuote(const ConstantSP&) override {}
    ConstantSP handleUserOrder(const ConstantSP&, bool) override { return ConstantSP(); }

    ConstantSP getSnapshotTable(const std::vector<std::string>& symbols, bool all) override {
        requests.push_back(symbols);
        EXPECT_FALSE(all);
        std::vector<std::string> rows;
        for (const std::string& s : symbols)
            if (known_.count(s)) rows.push_back(s);
        const INDEX n = static_cast<INDEX>(rows.size());
        VectorSP symbolColumn(Util::createVector(DT_STRING, 0, n));
        if (n > 0) symbolColumn->appendString(rows.data(), n);
        VectorSP times(Util::createVector(DT_TIMESTAMP, n));
        for (INDEX i = 0; i < n; ++i) times->setLong(i, 1000 + i);  // the book's own record times
        VectorSP prices(Util::createVector(DT_DOUBLE, n));
        return Util::createTable({"symbol", "timestamp", "lastPrice"}, {symbolColumn, times, prices});
    }

    std::vector<std::vector<std::string>> requests;

private:
    std::set<std::string> known_;
};

// Registers a book engine with the simulator for the test's lifetime.
struct RegisteredBook {
    explicit RegisteredBook(std::set<std::string> known) : engine(new BookEngine(std::move(known))) {
        BacktestPlugin::simulatorPlugin().registerEngine(engine);
    }
    ~RegisteredBook() {
        BacktestPlugin::simulatorPlugin().unregisterEngine(MatchingEnginePlugin::SimulatorManager::handleOf(engine.get()));
    }
    BookEngine& book() { return static_cast<BookEngine&>(*engine); }
    MatchingEnginePlugin::MatchEngineSP engine;
};

}  // namespace
