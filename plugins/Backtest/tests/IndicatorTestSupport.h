// Indicator tests: engines that subscribe from their initialize callback, metric dictionaries, and
// minute bars of two symbols with varying prices and volumes.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "QuotationTestData.h"
#include "TestAssetEngine.h"
#include "hcx/HalcyraLib.h"
#include "hcx/MetaCode.h"
#include "hcx/Session.h"

namespace bttest {

constexpr int IND_DAY = 19360;  // 2023.01.03

inline ConstantSP metaCode(const std::string& text) {
    std::vector<ConstantSP> args{str(text)};
    return OperatorImp::parseExpression(nullptr, args);
}

// key -> metric text, in the given order.
inline DictionarySP metrics(const std::vector<std::pair<std::string, std::string>>& entries) {
    DictionarySP d = dictionary();
    for (const auto& [key, text] : entries) d->set(str(key), metaCode(text));
    return d;
}

inline DictionarySP maAndSum() { return metrics({{"ma3", "mavg(close, 3)"}, {"vol5", "msum(volume, 5)"}}); }

struct IndicatorFixture : testing::Test {
    SessionSP session = HalcyraLib::createSession();
    Heap* heap() { return session->getHeap(); }

    static BacktestConfig config(int dataType, std::vector<std::pair<std::string, ConstantSP>> keys = {}) {
        BacktestConfig c;
        c.strategyGroup = Strategy::stock;
        c.dataType = dataType;
        c.startDate = IND_DAY;
        c.endDate = IND_DAY + 10;
        c.cash = 1000000;
        c.depth = 10;
        c.matchingMode = 1;
        c.configDict = dictionary();
        for (auto& [key, value] : keys) c.configDict->set(key, value);
        return c;
    }

    // An engine whose initialize subscribes every (kind, metrics) pair; the quotation callback
    // records its indicator argument (a table, a dictionary or VOID) into `seen`.
    std::unique_ptr<TestAssetEngine> make(const BacktestConfig& c,
                                          std::vector<std::pair<std::string, DictionarySP>> subscriptions,
                                          const std::string& name = "ind",
                                          std::function<void(TestAssetEngine&)> body = {}) {
        auto engine = std::make_unique<TestAssetEngine>(heap(), name, c);
        TestAssetEngine* e = engine.get();
        if (!body) {
            body = [this, subscriptions](TestAssetEngine& self) {
                for (const auto& [kind, dict] : subscriptions) self.subscribeIndicator(heap(), kind, dict, "");
            };
        }
        FunctionDefSP initialize = new TestCallback("initialize", [e, body](std::vector<ConstantSP>&) { body(*e); });
        FunctionDefSP quote = new TestCallback("quote", [this](std::vector<ConstantSP>& args) {
            // Tables are copied: the engine refills or clears them after the call.
            auto keep = [](const ConstantSP& v) { return !v.isNull() && v->isTable() ? v->getValue() : v; };
            seen.push_back(args.size() > 2 ? keep(args[2]) : ConstantSP());
            messages.push_back(keep(args[1]));
        });
        FunctionDefSP none;
        const bool bars = c.dataType == 3 || c.dataType == 4;
        const bool snapshotBars = !bars && engine->snapshotMode.callbackForSnapshot != 0;
        engine->initializeEngine(heap(), initialize, none, bars || snapshotBars ? quote : none, bars ? none : quote,
                                 none, none, none, none, none, nullptr);
        engine->runInitialize(heap());
        return engine;
    }

    // Bars of A and B per minute from 09:31: A closes at 10 + i, B at 20 - i; volumes 100 * (i + 1)
    // and 10 * (i + 1).
    static TableSP bars(const TestAssetEngine& engine, int from, int to, bool withEnd = false) {
        std::vector<Quote> quotes;
        for (int i = from; i < to; ++i) {
            quotes.push_back({"000001.XSHE", at(IND_DAY, 9, 31 + i), 0, 10.0 + i});
            quotes.push_back({"600000.XSHG", at(IND_DAY, 9, 31 + i), 0, 20.0 - i});
        }
        if (withEnd) quotes.push_back({"END", at(IND_DAY, 15, 0), 0, 0});
        TableSP table = quotationTable(engine.quotationBuffer.names, engine.quotationBuffer.types, quotes);
        ConstantSP volume = table->getColumn("volume");
        for (INDEX r = 0; r < table->rows(); ++r) {
            const int i = from + static_cast<int>(r / 2);
            volume->setLong(r, r % 2 == 0 ? 100LL * (i + 1) : 10LL * (i + 1));
        }
        return table;
    }

    // The rows every callback saw, as "symbol:ma3/vol5" texts in call order.
    std::vector<std::string> seenRows() const {
        std::vector<std::string> out;
        for (const ConstantSP& t : seen) {
            if (t.isNull() || !t->isTable()) continue;
            for (INDEX r = 0; r < t->rows(); ++r) out.push_back(rowText(t, r));
        }
        return out;
    }
    static std::string rowText(const ConstantSP& t, INDEX r) {
        std::string text = t->getColumn(0)->getString(r);
        for (INDEX c = 1; c < t->columns(); ++c) text += (c == 1 ? ":" : "/") + t->getColumn(c)->getString(r);
        return text;
    }

    std::vector<ConstantSP> seen;
    std::vector<ConstantSP> messages;
};

}  // namespace bttest
