// The multi-asset engine on snapshots: one onSnapshot per message, or one per timestamp with every
// asset's messages when they come as pieces, in both quotation forms.
#include <gtest/gtest.h>

#include <algorithm>

#include "MultiTestSupport.h"
#include "QuotationTestData.h"

namespace bttest {
namespace {

using Multi = std::unique_ptr<MultiBacktestEngine>;

class MultiSnapshots : public MultiFixture {
public:
    std::vector<std::string> log;

    Multi build(bool unified, bool pieces) {
        BacktestConfig c = multiConfig({{"stock", f64(1e6)}, {"futures", f64(1e6)}}, 1, unified);
        c.msgAsPiecesOnSnapshot = pieces;
        Multi engine = make(c, combinedReference({{"IF", 1}}));
        FunctionDefSP onSnapshot = new TestCallback("onSnapshot", [this](std::vector<ConstantSP>& args) {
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
            log.push_back(text);
        });
        FunctionDefSP none;
        engine->initializeEngine(heap(), none, none, none, onSnapshot, none, none, none, none, none, nullptr);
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

TEST_F(MultiSnapshots, EachMessageOrEachTimestampCallsOnSnapshotOnce) {
    const long long t1 = at(JAN_3, 9, 30, 3);
    const long long t2 = at(JAN_3, 9, 30, 6);
    const long long t3 = at(JAN_3, 9, 30, 9);
    const struct {
        bool unified;
        bool pieces;
        const char* expected;
    } cases[] = {
        {true, false, "S1#0 IF#1 S1#0 IF#1"},
        {true, true, "{IF,S1} {IF,S1}"},
        {false, false, "S1#0 IF#1 S1#0 IF#1"},
        {false, true, "{IF,S1} {IF,S1}"},
    };
    for (const auto& c : cases) {
        log.clear();
        Multi engine = build(c.unified, c.pieces);
        DictionarySP tables = dictionary();
        if (c.unified) {
            tables->set("multiAsset", unifiedSnapshots(engine->quotationBuffer, {{{"S1", t1}, 0}, {{"IF", t1}, 1},
                                                                                 {{"S1", t2}, 0}, {{"IF", t2}, 1},
                                                                                 {{"S1", t3}, 0}}));
        } else {
            const QuotationBuffer& stock = engine->assetQuotations.at(Strategy::stock).buffer;
            const QuotationBuffer& futures = engine->assetQuotations.at(Strategy::futures).buffer;
            tables->set("stock", quotationTable(stock.names, stock.types, {{"S1", t1}, {"S1", t2}, {"S1", t3}}));
            tables->set("futures", quotationTable(futures.names, futures.types, {{"IF", t1}, {"IF", t2}, {"IF", t3}}));
        }
        engine->appendMultiQuotationMsg(heap(), tables);
        EXPECT_EQ(joined(), c.expected) << (c.unified ? "unified" : "per asset") << (c.pieces ? ", pieces" : "");
        EXPECT_EQ(engine->stockAccount->lastPrices.at("S1"), 10.0);
    }
}

}  // namespace
}  // namespace bttest
