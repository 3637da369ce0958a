// The built-in appendMsg on a simulator engine: market data to its quote handler, user orders to
// its order handler, any other message type refused.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Scalar.h"
#include "hcx/VectorFactory.h"
#include "hcx/simulator/MatchEngine.h"

using namespace hcx;

namespace {

// Stands in for a simulator engine and records which handler appendMsg reached, so that dispatch
// by message type can be checked without matching any orders. Each case clears the record, calls
// the built-in through callAppendMsg, then compares both the returned text and the recorded call.
// Type 1 must arrive at handleQuote and type 2 at handleUserOrder; a refused type must reach
// neither.
class RecordingMatchEngine : public MatchingEnginePlugin::MatchEngine {
public:
    RecordingMatchEngine()
        : MatchEngine("MATCHING_ENGINE_TICK", "recording", "admin",
                      TableSP(Util::createTable({"symbol"}, std::vector<int>{DT_STRING}, 0, 0)),
                      MatchingEnginePlugin::EngineArgument()) {}

    void reset(bool) override {}
    ConstantSP getAllSymbol() override { return Util::createVector(DT_STRING, 0); }
    void stopMatchEngine(const std::string&) override {}
    ConstantSP getOpenOrders(const std::string&) override { return ConstantSP(); }
    void setLimitDataWithSymbol(const std::string&, double, double) override {}
    // The row count goes into the record, which shows that the message itself arrived and not just
    // the call: two rows give "quote 2".
    void handleQuote(const ConstantSP& msg) override { calls.push_back("quote " + std::to_string(msg->size())); }
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override {
        // The flag is recorded too, so the "order 2 with ids" case proves that appendMsg asks for
        // the order ids.
        calls.push_back("order " + std::to_string(msg->size()) + (returnIds ? " with ids" : ""));
        return Util::createVector(DT_LONG, 0);
    }

    std::vector<std::string> calls;
};

// Turns each outcome into one string, so that success and refusal can be compared alike. An
// IllegalArgumentException is caught first because its function name is kept apart from its
// message and is put in front here.
std::string callAppendMsg(std::vector<ConstantSP> args) {
    FunctionDefSP def = FunctionRegistry::findBuiltin("appendMsg");
    if (def.isNull()) return "no built-in appendMsg";
    try {
        def->call(nullptr, args);
    } catch (const IllegalArgumentException& e) {
        return e.getFunctionName() + ": " + e.getMessage();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "ok";
}

TEST(AppendMsg, SimulatorEnginesTakeMarketDataAndUserOrders) {
    ObjectPtr<RecordingMatchEngine> engine = new RecordingMatchEngine();
    ConstantSP rows(Util::createTable({"symbol"}, std::vector<int>{DT_STRING}, 2, 2));
    struct Case {
        const char* what;
        ConstantSP type;
        std::string outcome, call;
    };
    const std::vector<Case> cases = {
        {"market data", new Int(1), "ok", "quote 2"},
        {"user orders", new Int(2), "ok", "order 2 with ids"},
        {"long type", new Long(1), "ok", "quote 2"},
        {"other type", new Int(3), "insertMsg: msgType must be 1 or 2", ""},
        {"no type", ConstantSP(), "insertMsg: msgType must be 1 or 2", ""},
    };
    for (const Case& c : cases) {
        engine->calls.clear();
        std::vector<ConstantSP> args{ConstantSP(engine.get()), rows};
        // A null type means that the argument is left out, so that case calls appendMsg with two
        // arguments instead of passing a null.
        if (!c.type.isNull()) args.push_back(c.type);
        EXPECT_EQ(callAppendMsg(args), c.outcome) << c.what;
        EXPECT_EQ(engine->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call}) << c.what;
    }
    // The name shows twice because the message already begins with it and callAppendMsg adds the
    // exception's function name.
    EXPECT_EQ(callAppendMsg({new Int(1), rows, new Int(1)}), "appendMsg: appendMsg: the first argument must be a stream engine.");
}

}  // namespace
