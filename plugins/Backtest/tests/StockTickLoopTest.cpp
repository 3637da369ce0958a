// The stock engine's loop over entrust and trade rows (dataType 5) across batches: the previous
// closes a Shenzhen book takes when a later batch makes it, and the books' output kept from growing.
#include <gtest/gtest.h>

#include "StockTestSupport.h"
#include "mes/SimulatorPlugin.h"
#include "mes/StockEngineViews.h"

namespace bttest {
namespace {

struct TickRow {
    std::string symbol;
    int day;  // days after 2023.01.03
    long long msAfterOpen;
};

// Buy limit orders at 10.0, one per row, numbered in row order; "END" rows end the run.
TableSP entrustRows(const std::vector<TickRow>& rows) {
    const INDEX n = static_cast<INDEX>(rows.size());
    VectorSP symbol = Util::createVector(DT_STRING, n), time = Util::createVector(DT_TIMESTAMP, n);
    std::vector<VectorSP> ints, longs;
    for (int i = 0; i < 5; ++i) ints.push_back(Util::createVector(DT_INT, n));  // symbolSource, sourceType, orderType, direction, channelNo
    for (int i = 0; i < 4; ++i) longs.push_back(Util::createVector(DT_LONG, n));  // qty, buyNo, sellNo, seqNum
    VectorSP price = Util::createVector(DT_DOUBLE, n);
    static long long number = 1;
    for (INDEX i = 0; i < n; ++i) {
        const TickRow& r = rows[i];
        symbol->setString(i, r.symbol);
        time->setLong(i, jan3(9, 30) + r.day * DAY_MS_STOCK + r.msAfterOpen);
        ints[0]->setInt(i, r.symbol.find(".XSHE") != std::string::npos ? 1 : 0);
        ints[1]->setInt(i, 0);
        ints[2]->setInt(i, 2);
        ints[3]->setInt(i, 1);
        ints[4]->setInt(i, 1);
        price->setDouble(i, 10.0);
        longs[0]->setLong(i, 100);
        longs[1]->setLong(i, number);
        longs[2]->setLong(i, 0);
        longs[3]->setLong(i, number++);
    }
    return Util::createTable({"symbol", "symbolSource", "timestamp", "sourceType", "orderType", "price", "qty",
                              "buyNo", "sellNo", "direction", "channelNo", "seqNum"},
                             {symbol, ints[0], time, ints[1], ints[2], price, longs[0], longs[1], longs[2], ints[3],
                              ints[4], longs[3]});
}

class StockTickLoop : public StockFixture {};

TEST_F(StockTickLoop, AShenzhenBookMadeInALaterBatchTakesThatDaysClose) {
    BacktestConfig config = stockConfig(5);
    config.frequency = 3000;
    config.combineQuotation = false;
    VectorSP symbol = Util::createVector(DT_STRING, 2), date = Util::createVector(DT_DATE, 2);
    VectorSP close = Util::createVector(DT_DOUBLE, 2);
    for (INDEX i = 0; i < 2; ++i) {
        symbol->setString(i, "300001.XSHE");
        date->setInt(i, JAN_3 + static_cast<int>(i));
        close->setDouble(i, i == 0 ? 9.0 : 9.5);
    }
    config.prevClosePrice =
        config.convertPreClosePrice(Util::createTable({"symbol", "tradeDate", "prevClose"}, {symbol, date, close}));
    auto engine = std::make_unique<StockBacktestEngine>(heap(), uniqueName("tick"), config);
    engine->appendQuotationMsg(heap(), entrustRows({{"600000.XSHG", 0, 1}, {"600000.XSHG", 1, 1}}));
    // The second batch is on the second day: the book made now takes that day's close, not the
    // start date's.
    engine->appendQuotationMsg(heap(), entrustRows({{"300001.XSHE", 1, 500}, {"END", 1, 600}}));
    EXPECT_EQ(MatchingEnginePlugin::shenzhenTickPreClose(engine->stockEngine.xsheEngine, "300001.XSHE"), 9500LL);
    std::vector<ConstantSP> args{engine->stockEngine.xsheEngine};
    ConstantSP symbols = MatchingEnginePlugin::getSymbolList(heap(), args);
    int handlers = 0;
    for (INDEX i = 0; i < symbols->size(); ++i) handlers += symbols->getString(i) == "300001.XSHE" ? 1 : 0;
    EXPECT_EQ(handlers, 1);
}

TEST_F(StockTickLoop, TheBooksOutputTablesAreEmptiedWhenAPeriodCloses) {
    BacktestConfig config = stockConfig(5);
    config.frequency = 3000;
    config.combineQuotation = false;
    auto engine = std::make_unique<StockBacktestEngine>(heap(), uniqueName("tick"), config);
    ASSERT_EQ(engine->stockEngine.bookOutputs.size(), 2u);
    // Rows over many periods: each period's book rows would otherwise stay for the whole run.
    std::vector<TickRow> rows;
    for (int i = 0; i < 50; ++i) rows.push_back({i % 2 ? "000001.XSHE" : "600000.XSHG", 0, 1 + i * 3000LL});
    engine->appendQuotationMsg(heap(), entrustRows(rows));
    for (const TableSP& output : engine->stockEngine.bookOutputs) EXPECT_LE(output->rows(), 2);
}

}  // namespace
}  // namespace bttest
