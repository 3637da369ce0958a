// The multi-asset engine on snapshots: one onSnapshot per message, or one per timestamp with every
// asset's messages when they come as pieces, in both quotation forms.
#include <gtest/gtest.h>

#include <algorithm>

#include "IndicatorTestSupport.h"
#include "MultiTestSupport.h"
#include "QuotationTestData.h"

namespace bttest {
namespace {

using Multi = std::unique_ptr<MultiBacktestEngine>;

class MultiSnapshots : public MultiFixture {
public:
    std::vector<std::string> log;

    // With `futuresIndicator`, initialize subscribes the futures account to its last price as "p";
    // each logged message then carries "=" and its indicator value ("-" for the empty value).
    Multi build(bool unified, bool pieces, bool futuresIndicator = false) {
        BacktestConfig c = multiConfig({{"stock", f64(1e6)}, {"futures", f64(1e6)}}, 1, unified);
        c.msgAsPiecesOnSnapshot = pieces;
        Multi engine = make(c, combinedReference({{"IF", 1}}));
        FunctionDefSP onSnapshot = new TestCallback("onSnapshot", [this, futuresIndicator](std::vector<ConstantSP>& args) {
            auto* msg = static_cast<Dictionary*>(args[1].get());
            std::string text;
            if (!msg->getMember("symbol").isNull() && !msg->getMember("symbol")->isNothing()) {
                text = msg->getMember("symbol")->getString() + "#" + msg->getMember("assetType")->getString();
            } else {
                ConstantSP keys = msg->keys();
                std::vector<std::string> symbols;
                for (INDEX i = 0; i < keys->size(); ++i) symbols.push_back(keys->getString(i));
                std::sort(symbols.begin(), symbols.end());
                text = "{";
                for (const std::string& s : symbols) text += (text.size() > 1 ? "," : "") + s;
                text += "}";
            }
            if (futuresIndicator) {
                const ConstantSP& row = args[2];
                text += "=" + (row->isNothing() ? std::string("-") : row->getMember("p")->getString());
            }
            log.push_back(text);
        });
        MultiBacktestEngine* target = engine.get();
        FunctionDefSP initialize = new TestCallback("initialize", [this, target](std::vector<ConstantSP>&) {
            target->subscribeIndicator(heap(), "snapshot", metrics({{"p", "lastPrice"}}), "futures");
        });
        FunctionDefSP none;
        engine->initializeEngine(heap(), futuresIndicator ? initialize : none, none, none, onSnapshot, none, none,
                                 none, none, none, nullptr);
        return engine;
    }

    std::string joined() const {
        std::string text;
        for (const std::string& line : log) text += (text.empty() ? "" : " ") + line;
        return text;
    }
};

TableSP unifiedSnapshots(const QuotationBuffer& buffer, const std::vector<std::pair<Quote, int>>& rows) {
    std::vector<Quote> quotes;
    for (const auto& row : rows) quotes.push_back(row.first);
    TableSP t = quotationTable(buffer.names, buffer.types, quotes);
    for (INDEX r = 0; r < static_cast<INDEX>(rows.size()); ++r) t->getColumn(std::string("assetType"))->setInt(r, rows[r].second);
    return t;
}

// The rows (quote, asset code 0 stock or 1 futures) in the unified form, one table with the codes,
// or in the per-asset form, one table per asset.
DictionarySP snapshotTables(Multi& engine, bool unified, const std::vector<std::pair<Quote, int>>& rows) {
    DictionarySP tables = dictionary();
    if (unified) {
        tables->set("multiAsset", unifiedSnapshots(engine->quotationBuffer, rows));
        return tables;
    }
    const char* keys[] = {"stock", "futures"};
    const Strategy assets[] = {Strategy::stock, Strategy::futures};
    for (int code = 0; code < 2; ++code) {
        std::vector<Quote> quotes;
        for (const auto& row : rows) {
            if (row.second == code) quotes.push_back(row.first);
        }
        const QuotationBuffer& buffer = engine->assetQuotations.at(assets[code]).buffer;
        tables->set(keys[code], quotationTable(buffer.names, buffer.types, quotes));
    }
    return tables;
}

// Both input forms, each with messages per row or per timestamp, and the calls two groups of a
// stock and a future make.
const struct {
    bool unified;
    bool pieces;
    const char* expected;
} TWO_GROUPS_IN_EVERY_FORM[] = {
    {true, false, "600000.XSHG#0 IF#1 600000.XSHG#0 IF#1"},
    {true, true, "{600000.XSHG,IF} {600000.XSHG,IF}"},
    {false, false, "600000.XSHG#0 IF#1 600000.XSHG#0 IF#1"},
    {false, true, "{600000.XSHG,IF} {600000.XSHG,IF}"},
};

TEST_F(MultiSnapshots, EachMessageOrEachTimestampCallsOnSnapshotOnce) {
    const long long t1 = at(JAN_3, 9, 30, 3);
    const long long t2 = at(JAN_3, 9, 30, 6);
    const long long t3 = at(JAN_3, 9, 30, 9);
    for (const auto& c : TWO_GROUPS_IN_EVERY_FORM) {
        log.clear();
        Multi engine = build(c.unified, c.pieces);
        engine->appendMultiQuotationMsg(heap(), snapshotTables(engine, c.unified, {{{"600000.XSHG", t1}, 0}, {{"IF", t1}, 1},
                                                                                   {{"600000.XSHG", t2}, 0}, {{"IF", t2}, 1},
                                                                                   {{"600000.XSHG", t3}, 0}, {{"IF", t3}, 1}}));
        EXPECT_EQ(joined(), c.expected) << (c.unified ? "unified" : "per asset") << (c.pieces ? ", pieces" : "");
        EXPECT_EQ(engine->stockAccount->lastPrices.at("600000.XSHG"), 10.0);
    }
}

// The group before an END row (here of the END row's own time) is a call of its own, not joined to
// the group before it.
TEST_F(MultiSnapshots, TheGroupBeforeAnEndRowIsCalledByItselfInBothForms) {
    const long long t1 = at(JAN_3, 9, 30, 3);
    const long long t2 = at(JAN_3, 9, 30, 6);
    for (const auto& c : TWO_GROUPS_IN_EVERY_FORM) {
        log.clear();
        Multi engine = build(c.unified, c.pieces);
        // The unified form needs one END row, the per-asset form one per asset.
        std::vector<std::pair<Quote, int>> rows = {{{"600000.XSHG", t1}, 0}, {{"IF", t1}, 1}, {{"600000.XSHG", t2}, 0}, {{"IF", t2}, 1},
                                                   {{"END", t2}, 0}};
        if (!c.unified) rows.push_back({{"END", t2}, 1});
        engine->appendMultiQuotationMsg(heap(), snapshotTables(engine, c.unified, rows));
        EXPECT_EQ(joined(), c.expected) << (c.unified ? "unified" : "per asset") << (c.pieces ? ", pieces" : "");
        EXPECT_TRUE(engine->status.isEnded());
    }
}

TEST_F(MultiSnapshots, FuturesMessagesGetTheFuturesIndicatorRowsInOrderAndStockMessagesNone) {
    const long long t1 = at(JAN_3, 9, 30, 3);
    const long long t2 = at(JAN_3, 9, 30, 6);
    for (const bool unified : {true, false}) {
        log.clear();
        Multi engine = build(unified, false, true);
        DictionarySP tables = dictionary();
        if (unified) {
            tables->set("multiAsset", unifiedSnapshots(engine->quotationBuffer,
                                                       {{{"600000.XSHG", t1, 0, 10}, 0}, {{"IF", t1, 0, 11}, 1},
                                                        {{"IG", t1, 0, 12}, 1}, {{"600000.XSHG", t2, 0, 13}, 0},
                                                        {{"IF", t2, 0, 14}, 1}, {{"600000.XSHG", t2 + 3000, 0, 15}, 0}}));
        } else {
            const QuotationBuffer& stock = engine->assetQuotations.at(Strategy::stock).buffer;
            const QuotationBuffer& futures = engine->assetQuotations.at(Strategy::futures).buffer;
            tables->set("stock", quotationTable(stock.names, stock.types,
                                                {{"600000.XSHG", t1, 0, 10}, {"600000.XSHG", t2, 0, 13}, {"600000.XSHG", t2 + 3000, 0, 15}}));
            tables->set("futures", quotationTable(futures.names, futures.types,
                                                  {{"IF", t1, 0, 11}, {"IG", t1, 0, 12}, {"IF", t2, 0, 14}}));
        }
        engine->appendMultiQuotationMsg(heap(), tables);
        // A later row of any asset ends the time before it in both forms: IF's t2 row goes out at
        // 600000.XSHG's t2 + 3 s row, as the unified table hands it on.
        EXPECT_EQ(joined(), "600000.XSHG#0=- IF#1=11 IG#1=12 600000.XSHG#0=- IF#1=14") << (unified ? "unified" : "per asset");
        EXPECT_EQ(engine->indicatorRecord(Strategy::futures, false).outputTable->rows(), 0);
        EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
    }
}

}  // namespace
}  // namespace bttest
