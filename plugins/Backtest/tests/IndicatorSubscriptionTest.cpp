// Indicator subscription on the engine base: recording during initialize, the second initialize run
// of the first appended table, stream engines, output layouts, the kinds each configuration takes,
// and the indicator rows the loops hand to the callbacks.
#include <gtest/gtest.h>

#include "IndicatorTestSupport.h"
#include "hcx/Output.h"
#include "hcx/StreamEngineManager.h"

using namespace bttest;

namespace {

// Renders a table's columns as "name TYPE" joined by commas, so one comparison covers names, types
// and order, as in "symbol STRING,ma5 DOUBLE". Rows play no part in it.
std::string layout(const ConstantSP& value) {
    TableSP t = asType<Table>(value);
    std::string text;
    for (INDEX i = 0; i < t->columns(); ++i) {
        if (i > 0) text += ",";
        text += t->getColumnName(static_cast<int>(i)) + " " + Util::getDataTypeString(t->getColumnType(static_cast<int>(i)));
    }
    return text;
}

// Keeps what a session prints.
class RecordingOutput : public DummyOutput {
public:
    // Collects the text instead of showing it, and returns true so that the caller sees a
    // successful write.
    bool message(const std::string& text) override {
        lines.push_back(text);
        return true;
    }
    std::vector<std::string> lines;
};

// Looks the name up in the process-wide manager, so a stream engine left behind by one test would
// be visible to another that uses the same name.
bool registered(const std::string& name) { return !StreamEngineManager::instance().find(name).isNull(); }

}  // namespace

TEST_F(IndicatorFixture, KlineOnMinuteBarsRecordsFirstAndCreatesItsStreamEngineOnTheFirstAppend) {
    for (const bool timeColumn : {false, true}) {
        BacktestConfig c = config(3);
        c.addTimeColumnInIndicator = timeColumn;
        const std::string name = timeColumn ? "indKlineTime" : "indKline";
        auto engine = make(c, {{"kline", metrics({{"ma5", "mavg(close, 5)"}})}}, name);
        // The reference stays bound to the engine's record across the append, so the later check
        // of its name sees what the append filled in.
        const IndicatorEngine& kline = engine->indicatorInfo.record(IndicatorKind::kline);
        // The output layout is known right after initialize, before any quotation. The optional
        // time column goes behind the metrics, so the positions of the others do not shift.
        EXPECT_EQ(layout(kline.outputTable), timeColumn ? "symbol STRING,ma5 DOUBLE,tradeTime TIMESTAMP"
                                                        : "symbol STRING,ma5 DOUBLE");
        EXPECT_TRUE(kline.name.empty());
        EXPECT_FALSE(registered(name + "_reactiveState_kline"));

        // The first table triggers the second initialize run, and that run creates the stream
        // engine. Before this line the name is empty and nothing is registered.
        engine->appendQuotationMsg(heap(), bars(*engine, 0, 2));
        EXPECT_TRUE(registered(name + "_reactiveState_kline"));
        EXPECT_EQ(kline.name, name + "_reactiveState_kline");
        // The count covers the output columns besides symbol: ma5 alone gives 1, and ma5 with
        // tradeTime gives 2.
        EXPECT_EQ(engine->status.numIndicators, timeColumn ? 2 : 1);
        EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
        EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
        EXPECT_FALSE(registered(name + "_reactiveState_kline"));
    }
}

TEST_F(IndicatorFixture, OutputColumnsFollowTheKeys) {
    auto engine = make(config(1), {});
    // Two of the keys are named like time columns but are ordinary metrics. The output must keep
    // them in key order after symbol, each typed by its expression: TIMESTAMP for timestamp and
    // DOUBLE for lastPrice.
    DictionarySP d = metrics({{"timestamp", "timestamp"}, {"tradeTime", "timestamp"}, {"x", "lastPrice"}});
    EXPECT_EQ(layout(engine->prepareIndicatorOutput(heap(), d)),
              "symbol STRING,timestamp TIMESTAMP,tradeTime TIMESTAMP,x DOUBLE");
}

// A refused subscription was recorded all the same: later tables were checked against it and
// genIndicatorColumns answered its columns, though no indicator was ever computed.
TEST_F(IndicatorFixture, SubscribingOutsideInitializeIsRefusedAndLeavesNothing) {
    auto engine = make(config(1), {});
    EXPECT_EQ(outcome([&] { engine->subscribeIndicator(heap(), "snapshot", metrics({{"p", "lastPrice"}}), ""); }),
              "[PLUGIN::BACKTEST] Invoke subscribeIndicator should in initialize function.");
    EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
    EXPECT_TRUE(engine->indicatorInfo.record(IndicatorKind::snapshot).outputTable.isNull());
    // With nothing recorded, the answer is the fallback table with a single SYMBOL column. A real
    // subscription would show symbol as STRING, so the two cannot be confused.
    EXPECT_EQ(layout(engine->genIndicatorColumns(heap(), "")), "symbol SYMBOL");
    // This call is wrong twice, in its phase and in its argument. The complaint about the
    // dictionary wins, so the argument check runs before the phase check.
    EXPECT_EQ(outcome([&] { engine->subscribeIndicator(heap(), "snapshot", doubles({1}), ""); }),
              "subscribeIndicator: [PLUGIN::BACKTEST] dict should be a dictionary.");
    EXPECT_TRUE(engine->indicatorInfo.subIndicatorArgs.empty());
}

TEST_F(IndicatorFixture, KindsTheConfigurationRefusesAreRefusedAtTheirCall) {
    const struct {
        int dataType;
        int snapshotMode;
        std::string kind;
        std::string expected;
    } cases[] = {
        {1, 0, "kline", "[PLUGIN::BACKTEST] Only support to subscribe kline(ohlc) in bar data type."},
        {1, 0, "snapshot_kline",
         "[PLUGIN::BACKTEST] Only support to subscribe snapshot_kline(snapshot_ohlc) in snapshot data type when "
         "callback for snapshot is 1 or 2."},
        {3, 0, "snapshot", "[PLUGIN::BACKTEST] Only support to subscribe snapshot in snapshot and tick data type."},
        {1, 0, "tick", "[PLUGIN::BACKTEST] Only support to subscribe tick, entrust, trade in tick data type."},
        {1, 0, "transaction", "[PLUGIN::BACKTEST] Only support subscribe transaction in CFFEX bond backtest."},
        {1, 0, "depth",
         "[PLUGIN::BACKTEST] Only support to subscribe snapshot, snapshot_kline(snapshot_ohlc), tick, entrust, trade, "
         "kline(ohlc) and transaction."},
    };
    for (const auto& c : cases) {
        // Refused at the call, needing no quotation: in every initialize run, with one text.
        std::vector<std::string> refusals;
        // The callback adds to a vector declared before the engine, which therefore outlives it.
        // That matters because the callback runs again when the first table is appended.
        auto engine = make(config(c.dataType), {}, "refused", [&](TestAssetEngine& e) {
            // The outcome helper turns the refusal into text, so initialize itself finishes
            // normally and the append below can still succeed.
            refusals.push_back(outcome([&] { e.subscribeIndicator(heap(), c.kind, metrics({{"p", "close"}}), ""); }));
        });
        ASSERT_FALSE(refusals.empty()) << c.kind;
        // The table has to match the data type: bars for type 3, and one row in the engine's own
        // buffer layout for the others.
        TableSP table = c.dataType == 3 ? bars(*engine, 0, 1)
                                        : quotationTable(engine->quotationBuffer.names, engine->quotationBuffer.types,
                                                         {{"000001.XSHE", at(IND_DAY, 9, 30)}});
        EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), table); }), "ok") << c.kind;
        // The refusals of all initialize runs are compared, so the text may not depend on whether
        // quotations have arrived.
        for (const std::string& refusal : refusals) EXPECT_EQ(refusal, c.expected) << c.kind;
        // An unknown kind such as depth has no record of its own. Clamping the index at 0 keeps
        // the access within bounds, and record 0 must be inactive as well.
        EXPECT_FALSE(engine->indicatorInfo.records[std::max(0, indicatorKindIndex(c.kind))].active());
    }
}

TEST_F(IndicatorFixture, OneStreamEnginePerKind) {
    // The second subscription of a kind is refused at its call; the first one stands.
    std::string second;
    auto engine = make(config(1), {}, "twice", [&](TestAssetEngine& e) {
        e.subscribeIndicator(heap(), "snapshot", metrics({{"p", "lastPrice"}}), "");
        const std::string refusal =
            outcome([&] { e.subscribeIndicator(heap(), "snapshot", metrics({{"q", "lastPrice"}}), ""); });
        // The callback runs more than once, and the text of the first run is the one kept for the
        // check below.
        if (second.empty()) second = refusal;
    });
    EXPECT_EQ(second, "[PLUGIN::BACKTEST] The snapshot indicator is already subscribed.");
    TableSP table = quotationTable(engine->quotationBuffer.names, engine->quotationBuffer.types,
                                   {{"000001.XSHE", at(IND_DAY, 9, 30)}});
    EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), table); }), "ok");
    // The stream engine exists after the append, so the refused second subscription did not
    // disturb the first.
    EXPECT_TRUE(registered("twice_reactiveState_snapshot"));
    engine->Uninitialize(heap());
    EXPECT_FALSE(registered("twice_reactiveState_snapshot"));
}

TEST_F(IndicatorFixture, ColumnsWithoutAKindNeedASingleSubscription) {
    // Both settings are needed for two kinds at once, because snapshot_kline is accepted only when
    // snapshots also drive a bar callback.
    BacktestConfig c = config(1, {{"callbackForSnapshot", i32(1)}, {"frequency", i64(60000)}});
    auto two = make(c, {}, "two", [&](TestAssetEngine& e) {
        e.subscribeIndicator(heap(), "snapshot", metrics({{"p", "lastPrice"}}), "");
        // With one subscription the kind may be left out. The same call after the second one is
        // ambiguous and must be refused.
        EXPECT_EQ(outcome([&] { e.genIndicatorColumns(heap(), ""); }), "ok");
        e.subscribeIndicator(heap(), "snapshot_kline", metrics({{"h", "high"}}), "");
        EXPECT_EQ(outcome([&] { e.genIndicatorColumns(heap(), ""); }),
                  "[PLUGIN::BACKTEST] must specify quote when subscribe more than 1 indicator");
        EXPECT_EQ(layout(e.genIndicatorColumns(heap(), "snapshot_kline")), "symbol STRING,h DOUBLE");
    });
    // The running phase answers from the records.
    two->indicatorInfo.subIndicatorArgs.clear();
    EXPECT_EQ(outcome([&] { two->genIndicatorColumns(heap(), ""); }),
              "[PLUGIN::BACKTEST] must specify quote when subscribe more than 1 indicator");
    EXPECT_EQ(layout(two->genIndicatorColumns(heap(), "snapshot")), "symbol STRING,p DOUBLE");
    // The kind kline was never subscribed here, so the fallback layout is returned and no error is
    // raised.
    EXPECT_EQ(layout(two->genIndicatorColumns(heap(), "kline")), "symbol SYMBOL");

    auto none = make(config(1), {}, "none");
    TableSP fallback = asType<Table>(none->genIndicatorColumns(heap(), ""));
    EXPECT_EQ(layout(fallback), "symbol SYMBOL");
    EXPECT_EQ(fallback->rows(), 0);
}

TEST_F(IndicatorFixture, PrintsOfInitializeAppearOnce) {
    auto output = new RecordingOutput();
    // The smart pointer keeps the output alive, while the raw pointer gives access to the
    // collected lines. The session is handed the same object.
    OutputSP kept(output);
    session->setOutput(kept);
    auto engine = make(config(3), {}, "prints", [&](TestAssetEngine& e) {
        heap()->getSession()->getOutput()->message("hello");
        e.subscribeIndicator(heap(), "kline", metrics({{"c", "close"}}), "");
    });
    // This append runs initialize a second time. If its output were not held back, hello would be
    // recorded twice.
    engine->appendQuotationMsg(heap(), bars(*engine, 0, 2));
    // A further table must not bring the text back either.
    engine->appendQuotationMsg(heap(), bars(*engine, 2, 3));
    EXPECT_EQ(output->lines, std::vector<std::string>{"hello"});
    EXPECT_EQ(session->getOutput().get(), output) << "the session's output is put back";
    engine->Uninitialize(heap());
}

TEST_F(IndicatorFixture, RealtimeTablesAreCheckedAgainstTheKindsLayout) {
    auto engine = make(config(3), {{"kline", metrics({{"c", "close"}})}}, "realtime");
    IndicatorEngine& kline = engine->indicatorInfo.record(IndicatorKind::kline);
    EXPECT_EQ(outcome([&] {
                  engine->checkIndicatorRealtimeTable(heap(), table({"symbol", "c"}, {DT_STRING, DT_DOUBLE}), kline, "kline");
              }),
              "ok");
    EXPECT_EQ(outcome([&] {
                  // Types and column count are right and only the first name differs, so the
                  // refusal comes from the comparison of names.
                  engine->checkIndicatorRealtimeTable(heap(), table({"s", "c"}, {DT_STRING, DT_DOUBLE}), kline, "kline");
              }),
              "[PLUGIN::BACKTEST] wrong table structure for kline: its column 1 is s where symbol is written; expected "
              "the columns symbol STRING, c DOUBLE.");
    EXPECT_EQ(outcome([&] {
                  // Here the names match and only the second type differs. INT is not accepted
                  // where DOUBLE is written, even though it is numeric.
                  engine->checkIndicatorRealtimeTable(heap(), table({"symbol", "c"}, {DT_STRING, DT_INT}), kline, "kline");
              }),
              "[PLUGIN::BACKTEST] wrong table structure for kline: its column 2 (c) is INT where c is DOU"
              "BLE; expected the columns symbol STRING, c DOUBLE.");
    // No table means that the user wants no real-time output for this kind, so null passes the
    // check.
    EXPECT_EQ(outcome([&] { engine->checkIndicatorRealtimeTable(heap(), nullptr, kline, "kline"); }), "ok");
}

TEST_F(IndicatorFixture, StreamEngineRowsReachEachBarGroupAndTheRealtimeTable) {
    BacktestConfig c = config(3);
    c.msgAsTable = true;
    auto engine = make(c, {{"kline", maAndSum()}}, "streamBars");
    TableSP realtime = table({"symbol", "ma3", "vol5"}, {DT_STRING, DT_DOUBLE, DT_DOUBLE});
    // The table is attached before the append, so the rows of the first group are included in the
    // count at the end.
    engine->realTimeOutputTables.klineIndicators = realtime;
    // Six bar times with two symbols each make 12 rows. The callback is therefore expected six
    // times, with two rows per call.
    engine->appendQuotationMsg(heap(), bars(*engine, 0, 6, true));
    ASSERT_EQ(seen.size(), 6u);
    for (size_t i = 0; i < seen.size(); ++i) {
        ASSERT_TRUE(seen[i]->isTable());
        EXPECT_EQ(seen[i]->rows(), 2) << "each group gets only its own rows";
    }
    // Each entry reads symbol:ma3/vol5. The first is empty for two groups and the second for four,
    // as windows of three and five rows need that many bars. Each symbol fills its own window, so
    // the rows of the two do not mix.
    EXPECT_EQ(seenRows(), (std::vector<std::string>{"000001.XSHE:/", "600000.XSHG:/", "000001.XSHE:/", "600000.XSHG:/", "000001.XSHE:11/", "600000.XSHG:19/", "000001.XSHE:12/", "600000.XSHG:18/",
                                                    "000001.XSHE:13/1500", "600000.XSHG:17/150", "000001.XSHE:14/2000", "600000.XSHG:16/200"}));
    // Six groups of two rows give 12, so rows whose indicators are still null are written as well.
    EXPECT_EQ(realtime->rows(), 12);
    engine->Uninitialize(heap());
}
