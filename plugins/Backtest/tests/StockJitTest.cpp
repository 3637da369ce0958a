// A JIT strategy on the stock engine: the "stockContext" instance, onSnapshot once per snapshot
// of a group with its own instance, onBar once per group with a dictionary of instances, and an
// empty third argument without indicators.
#include <gtest/gtest.h>

#include "StockTestSupport.h"
#include "hcx/HalcyraLib.h"

namespace bttest {
namespace {

class StockJit : public StockFixture {
protected:
    // The callbacks write what they received into the context: a count and one text per call.
    // `what` describes the message (an expression over msg).
    std::unique_ptr<StockBacktestEngine> makeJitEngine(int dataType, const std::string& what) {
        FunctionDefSP quote(HalcyraLib::execute(session,
                                                "def (ctx, msg, ind) {\n"
                                                "  ctx.calls = ctx.calls + 1\n"
                                                "  ctx.seen = ctx.seen + " + what + " + \"/\" + typestr(ind) + \";\"\n"
                                                "}")
                                .getAs<FunctionDef>());
        BacktestConfig config = stockConfig(dataType);
        config.jit = true;
        DictionarySP userContext = dictionary();
        userContext->set("calls", new Long(0));
        userContext->set("seen", new String(""));
        config.configDict->set("context", userContext);
        auto engine = std::make_unique<StockBacktestEngine>(heap(), uniqueName("jit"), config);
        FunctionDefSP none;
        const bool bars = dataType == 3 || dataType == 4;
        engine->initializeEngine(heap(), none, none, bars ? quote : none, bars ? none : quote, none, none, none, none,
                                 none, nullptr);
        return engine;
    }

    static std::string attribute(const StockBacktestEngine& engine, const std::string& name) {
        return engine.getContextDict()->getMember(name)->getString();
    }
    // The "message/indicators" type pairs the callback saw, one per call.
    static std::vector<std::string> seen(const StockBacktestEngine& engine) {
        std::vector<std::string> calls;
        const std::string text = attribute(engine, "seen");
        for (size_t start = 0, end; (end = text.find(';', start)) != std::string::npos; start = end + 1) {
            calls.push_back(text.substr(start, end - start));
        }
        return calls;
    }
};

TEST_F(StockJit, OnSnapshotOncePerRowOnBarOncePerGroup) {
    auto snapshots = makeJitEngine(1, "typestr(msg) + \" \" + msg.symbol");
    EXPECT_EQ(snapshots->getContextDict()->getType(), DT_OBJECT);
    snapshots->appendQuotationMsg(heap(), withEndMarker(snapshotTable(
                                             {{"A", jan3(9, 30)}, {"B", jan3(9, 30)}, {"C", jan3(9, 30)}})));
    EXPECT_EQ(attribute(*snapshots, "calls"), "3");
    EXPECT_EQ(seen(*snapshots), (std::vector<std::string>{"OBJECT SYSOBJ A/VOID", "OBJECT SYSOBJ B/VOID",
                                                           "OBJECT SYSOBJ C/VOID"}));

    auto bars = makeJitEngine(3, "typestr(msg) + \" \" + string(size(msg))");
    bars->appendQuotationMsg(heap(), withEndMarker(barTable({{"A", jan3(9, 31)}, {"B", jan3(9, 31)}, {"C", jan3(9, 31)}})));
    EXPECT_EQ(attribute(*bars, "calls"), "1");
    EXPECT_EQ(seen(*bars), std::vector<std::string>{"ANY DICTIONARY 3/VOID"});
}

}  // namespace
}  // namespace bttest
