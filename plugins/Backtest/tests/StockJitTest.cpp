// A JIT strategy on the stock engine: the "stockContext" instance, onSnapshot once per snapshot
// of a group with its own instance, onBar once per group with a dictionary of instances, and an
// empty third argument without indicators.
#include <gtest/gtest.h>

#include <cmath>
#include <map>

#include "StockTestSupport.h"
#include "hcx/HalcyraLib.h"

namespace bttest {
namespace {

// The callbacks are script functions compiled at run time, so a test cannot capture their
// arguments in C++. They leave text in the context instead, and the helpers below read it back.
class StockJit : public StockFixture {
protected:
    // The callbacks write what they received into the context: a count and one text per call.
    // `what` describes the message (an expression over msg).
    std::unique_ptr<StockBacktestEngine> makeJitEngine(int dataType, const std::string& what) {
        // Each call appends "message/indicator type;". The semicolon ends an entry, so the
        // description itself must not contain one.
        return makeJitEngineWith(dataType, "  ctx.seen = ctx.seen + " + what + " + \"/\" + typestr(ind) + \";\"\n");
    }
    // `body` is the quotation callback's code after the call count.
    // snapshotBars: a snapshot engine whose bars of a minute go to onBar (the callback given).
    std::unique_ptr<StockBacktestEngine> makeJitEngineWith(int dataType, const std::string& body,
                                                           bool snapshotBars = false) {
        // The callback is assembled as source text and compiled in the session; body has to
        // consist of complete lines, because the closing brace follows it directly.
        FunctionDefSP quote(HalcyraLib::execute(session,
                                                "def (ctx, msg, ind) {\n"
                                                "  ctx.calls = ctx.calls + 1\n" + body + "}")
                                .getAs<FunctionDef>());
        BacktestConfig config = stockConfig(dataType);
        config.jit = true;
        // Both attributes need a starting value, since the callback reads them before it adds to
        // them.
        DictionarySP userContext = dictionary();
        userContext->set("calls", new Long(0));
        userContext->set("seen", new String(""));
        config.configDict->set("context", userContext);
        if (snapshotBars) {
            config.configDict->set("callbackForSnapshot", new Int(2));
            // In milliseconds: 60000 is the one-minute bar.
            config.configDict->set("frequency", new Int(60000));
        }
        auto engine = std::make_unique<StockBacktestEngine>(heap(), uniqueName("jit"), config);
        FunctionDefSP none;
        // Decides which slot receives the one callback. Data types 3 and 4 deliver bars, and so
        // does a snapshot engine that builds them; the other slot stays empty, so a message sent
        // the wrong way is not counted.
        const bool bars = dataType == 3 || dataType == 4 || snapshotBars;
        engine->initializeEngine(heap(), none, none, bars ? quote : none, bars ? none : quote, none, none, none, none,
                                 none, nullptr);
        return engine;
    }

    // Values come back as text, which is why call counts are compared with strings such as "3".
    static std::string attribute(const StockBacktestEngine& engine, const std::string& name) {
        return engine.getContextDict()->getMember(name)->getString();
    }
    // The "message/indicators" type pairs the callback saw, one per call.
    static std::vector<std::string> seen(const StockBacktestEngine& engine) {
        std::vector<std::string> calls;
        const std::string text = attribute(engine, "seen");
        // Cuts at each semicolon and skips it: "a/VOID;b/VOID;" gives "a/VOID" and "b/VOID". Text
        // after the last semicolon would be dropped, but every call ends with one.
        for (size_t start = 0, end; (end = text.find(';', start)) != std::string::npos; start = end + 1) {
            calls.push_back(text.substr(start, end - start));
        }
        return calls;
    }
};

// The same three symbols at one time are sent as snapshots and as bars: three calls with one
// instance each against one call with a dictionary of three. VOID is the type of the indicator
// argument when nothing is subscribed.
TEST_F(StockJit, OnSnapshotOncePerRowOnBarOncePerGroup) {
    auto snapshots = makeJitEngine(1, "typestr(msg) + \" \" + msg.symbol");
    EXPECT_EQ(snapshots->getContextDict()->getType(), DT_OBJECT);
    snapshots->appendQuotationMsg(heap(), withEndMarker(snapshotTable(
                                             {{"000001.XSHE", jan3(9, 30)}, {"600000.XSHG", jan3(9, 30)}, {"600036.XSHG", jan3(9, 30)}})));
    EXPECT_EQ(attribute(*snapshots, "calls"), "3");
    EXPECT_EQ(seen(*snapshots), (std::vector<std::string>{"OBJECT SYSOBJ 000001.XSHE/VOID", "OBJECT SYSOBJ 600000.XSHG/VOID",
                                                           "OBJECT SYSOBJ 600036.XSHG/VOID"}));

    auto bars = makeJitEngine(3, "typestr(msg) + \" \" + string(size(msg))");
    bars->appendQuotationMsg(heap(), withEndMarker(barTable({{"000001.XSHE", jan3(9, 31)}, {"600000.XSHG", jan3(9, 31)}, {"600036.XSHG", jan3(9, 31)}})));
    EXPECT_EQ(attribute(*bars, "calls"), "1");
    EXPECT_EQ(seen(*bars), std::vector<std::string>{"ANY DICTIONARY 3/VOID"});
}

TEST_F(StockJit, SnapshotMovingAverageIsTheRollingMeanOfEachSymbol) {
    // Writes "symbol=value;" and relies on a null indicator turning into empty text.
    auto engine = makeJitEngineWith(1, "  ctx.seen = ctx.seen + msg.symbol + \"=\" + string(ind.m) + \";\"\n");
    DictionarySP metrics = dictionary();
    metrics->set("m", HalcyraLib::execute(session, "<mavg(lastPrice, 3)>"));
    engine->indicatorInfo.subIndicatorArgs.push_back(SubIndicatorArg{"snapshot", "stock", metrics});
    // Two symbols interleaved, one of them missing from a group: each window is its own symbol's.
    const std::vector<std::vector<std::pair<std::string, double>>> groups{
        {{"000001.XSHE", 9.0}, {"600000.XSHG", 20.0}}, {{"000001.XSHE", 9.3}, {"600000.XSHG", 21.5}}, {{"000001.XSHE", 9.9}}, {{"000001.XSHE", 10.2}, {"600000.XSHG", 19.0}},
        {{"000001.XSHE", 9.6}, {"600000.XSHG", 20.0}}};
    std::vector<Snap> snaps;
    // Prices seen so far for each symbol, from which the expected means are computed independently
    // of the engine.
    std::map<std::string, std::vector<double>> history;
    std::vector<std::pair<std::string, double>> expected;  // NaN while a window is short
    for (size_t g = 0; g < groups.size(); ++g) {
        for (const auto& [symbol, price] : groups[g]) {
            // Groups are three seconds apart; rows of one group share their time.
            Snap snap{symbol, jan3(9, 30, static_cast<int>(3 * g))};
            snap.last = price;
            snaps.push_back(snap);
            std::vector<double>& prices = history[symbol];
            prices.push_back(price);
            const size_t n = prices.size();
            // For 000001.XSHE the third price gives (9.0 + 9.3 + 9.9) / 3 = 9.4 and the fourth
            // (9.3 + 9.9 + 10.2) / 3 = 9.8. The other symbol misses the third group, so its first
            // full window closes only in the fifth, with 60.5 / 3.
            expected.emplace_back(symbol, n < 3 ? std::nan("") : (prices[n - 1] + prices[n - 2] + prices[n - 3]) / 3);
        }
    }
    TableSP table = withEndMarker(snapshotTable(snaps));
    // Subscribed as the first quotation would, without running initialize again.
    engine->indicatorInfo.beforeFirstQuotation = false;
    // Has to come before the quotations: the callback reads ind.m, which exists only once the
    // metric is subscribed.
    engine->subscribeIndicatorImpl(heap(), table);
    engine->appendQuotationMsg(heap(), table);
    const std::string text = attribute(*engine, "seen");
    std::vector<std::pair<std::string, std::string>> got;
    for (size_t start = 0, end; (end = text.find(';', start)) != std::string::npos; start = end + 1) {
        const std::string call = text.substr(start, end - start);
        const size_t equals = call.find('=');
        got.emplace_back(call.substr(0, equals), call.substr(equals + 1));
    }
    // Nine rows mean nine calls. The loop below indexes both lists, so their lengths must agree
    // first.
    ASSERT_EQ(got.size(), expected.size()) << text;
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(text);
        EXPECT_EQ(got[i].first, expected[i].first);
        if (std::isnan(expected[i].second)) {
            EXPECT_EQ(got[i].second, "");
        } else {
            // The value has been through text and back, hence a tolerance instead of equality.
            EXPECT_NEAR(std::stod(got[i].second), expected[i].second, 1e-9);
        }
    }
    EXPECT_EQ(engine->jitField.snapshotIndicatorClass->getFullName(), "BacktestClass::StockOnSnapshotIndicator");
    // This engine belongs to the test and not to a fixture list, so its indicator resources are
    // released here.
    engine->Uninitialize(heap());
}

TEST_F(StockJit, BarsBuiltFromSnapshotsReachOnBar) {
    auto engine = makeJitEngineWith(1, "  ctx.seen = ctx.seen + typestr(msg) + \" \" + string(size(msg)) + \";\"\n", true);
    // Two symbols in minute 9:30 and one in 9:31 make bar groups of two and one.
    const std::vector<Snap> snaps{{"000001.XSHE", jan3(9, 30, 10)}, {"600000.XSHG", jan3(9, 30, 10)}, {"000001.XSHE", jan3(9, 31, 20)}};
    // No later snapshot follows the 9:31 one; only the end marker comes after it, and that bar
    // still has to reach onBar.
    engine->appendQuotationMsg(heap(), withEndMarker(snapshotTable(snaps, false, true)));
    EXPECT_EQ(seen(*engine), (std::vector<std::string>{"ANY DICTIONARY 2", "ANY DICTIONARY 1"}));

    // A bar group and indicator rows of different lengths are refused before onBar runs.
    TableSP bars = snapshotTable({{"000001.XSHE", jan3(9, 32)}, {"600000.XSHG", jan3(9, 32)}}, false, true);
    // Rows 0 and 1 are set as the bar group by hand, against an indicator table of a single row.
    engine->barMsgRows = Util::createIndexVector(0, 2);
    TableSP oneRow = Util::createTable(std::vector<std::string>{"symbol", "m"},
                                       std::vector<DATA_TYPE>{DT_STRING, DT_DOUBLE}, 1, 1);
    EXPECT_EQ(outcome([&] { engine->callOnBarInSnapshotModeJIT(heap(), bars, oneRow); }),
              "outputTable and barIndex must be the same");
    // Still the two calls of the bar groups above: the length check came before the callback and
    // its counter.
    EXPECT_EQ(attribute(*engine, "calls"), "2");
}

// Only the size of the indicator dictionary is recorded, so this covers how indicators are
// delivered to onBar, not their values.
TEST_F(StockJit, BarIndicatorsReachOnBarAsInstancesOfTheBarIndicatorClass) {
    auto engine = makeJitEngineWith(3, "  ctx.seen = ctx.seen + string(size(ind)) + \";\"\n");
    DictionarySP metrics = dictionary();
    metrics->set("m", HalcyraLib::execute(session, "<mavg(close, 2)>"));
    engine->indicatorInfo.subIndicatorArgs.push_back(SubIndicatorArg{"kline", "stock", metrics});
    TableSP table = withEndMarker(barTable({{"000001.XSHE", jan3(9, 31)}, {"600000.XSHG", jan3(9, 31)}, {"000001.XSHE", jan3(9, 32)}}));
    engine->indicatorInfo.beforeFirstQuotation = false;
    engine->subscribeIndicatorImpl(heap(), table);
    engine->appendQuotationMsg(heap(), table);
    // The dictionary follows the bar group: two symbols at 9:31, then one at 9:32.
    EXPECT_EQ(seen(*engine), (std::vector<std::string>{"2", "1"}));
    EXPECT_EQ(engine->jitField.barIndicatorClass->getFullName(), "BacktestClass::StockOnBarIndicator");
    engine->Uninitialize(heap());
}

}  // namespace
}  // namespace bttest
