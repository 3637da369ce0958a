// The one result-row writer: column order, sequence numbers, failed appends, composite records
// and appends that call back into the simulator.
#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"
#include "hcx/BasicTable.h"
#include "hcx/Marshal.h"
#include "mes/ResultWriter.h"

using namespace mestest;

namespace {

// Queues hand-built result rows in a ResultWriter, flushes them into in-memory tables and checks
// the cells that come out. One builder gives the fields distinct values, so a swapped column shows
// up as a wrong cell. The writers get their tables from an OutputTableList and a pointer to the
// extra options, whose seqNum is the shared counter for row numbers. A table subclass sits between
// the writer and BasicTable to make an append fail once or to call back into the writer while its
// flush is still running.
TradeDetail row(long long orderId, int status = ORDER_ACCEPTED) {
    TradeDetail d;
    d.orderId = orderId;
    d.symbol = "000001";
    d.direction = 2;
    d.sendingTime = 1000;
    d.limitPrice = 10.5;
    d.orderQty = 300;
    d.tradeTime = 2000;
    d.tradePrice = 10.4;
    d.tradeQty = 100;
    d.orderStatus = status;
    d.receiveTime = 3000;
    d.userOrderId = 77;
    d.text = "why";
    d.positionValues[0] = 11;
    d.positionValues[4] = 15;
    d.orderTradeFlag = 1;
    d.insertTime = 4000;
    d.startMatchTime = 5000;
    d.endMatchTime = 6000;
    return d;
}

// A table whose append fails on demand and may run a callback, as the backtest's trade table does.
class ScriptedTable : public BasicTable {
public:
    ScriptedTable(const std::vector<ConstantSP>& cols, const std::vector<std::string>& names) : BasicTable(cols, names) {}
    bool append(std::vector<ConstantSP>& values, INDEX& rows, std::string& err) override {
        if (failNext) {
            // Clears itself before failing, so one flush fails and a retry of the same rows goes
            // through.
            failNext = false;
            err = "disk full";
            return false;
        }
        // Runs before the rows are stored, so a nested write from the callback would land ahead of
        // the batch now being appended.
        if (onAppend) onAppend();
        return BasicTable::append(values, rows, err);
    }
    bool failNext = false;
    std::function<void()> onAppend;
};

ObjectPtr<ScriptedTable> scriptedDetails(const std::vector<DATA_TYPE>& types) {
    std::vector<ConstantSP> cols;
    std::vector<std::string> names;
    for (size_t i = 0; i < types.size(); ++i) {
        // Size 0 with room for 1, so the tests count rows from an empty table.
        cols.push_back(Util::createVector(types[i], 0, 1));
        names.push_back(std::string(1, 'c').append(std::to_string(i)));
    }
    return new ScriptedTable(cols, names);
}

}  // namespace

TEST(ResultWriter, WritesEveryOptionalColumnInLayoutOrder) {
    Config config;
    config.outputUserOrderId = config.outputRejectDetails = config.outputOrderTradeFlag = config.outputTimeInfo = true;
    config.outputQueuePosition = 1;
    ExtraType::MESExtraConfig extra;
    extra.outputSeqNum = true;
    // The counter holds the next number to give out: the one row takes 41 and leaves 42.
    extra.seqNum = 41;
    OutputTableList tables;
    // The column types come from orderDetailColumns for the same config, while the expected cells
    // below are written by hand, so a moved column is noticed.
    tables.orderDetailsOutput = tableOfTypes(typesOf(orderDetailColumns(config, "XSHE", true)));
    ResultWriter writer(&config, "XSHE", tables, &extra);
    writer.add(row(7));
    writer.flush();
    const TableSP& out = tables.orderDetailsOutput;
    ASSERT_EQ(out->size(), 1);
    // 23 cells: 11 base columns, then user order id, reject text, five position values, trade
    // flag, three times and the sequence number. Position values 1 to 3 were not set and read as
    // empty. The input 3000 shows as 3 microseconds in a nanosecond column, while 4000 shows as 4
    // seconds in a millisecond one.
    const std::vector<std::string> expected{"7", "000001", "2", "1970.01.01T00:00:01.000", "10.5", "300",
                                            "1970.01.01T00:00:02.000", "10.4", "100", "4", "1970.01.01T00:00:00.000003000",
                                            "77", "why", "11", "", "", "", "15", "1", "1970.01.01T00:00:04.000",
                                            "1970.01.01T00:00:00.000005000", "1970.01.01T00:00:00.000006000", "41"};
    // Stops the test on a different width, since the loop indexes expected by the table's column
    // number.
    ASSERT_EQ(out->columns(), static_cast<INDEX>(expected.size()));
    for (INDEX c = 0; c < out->columns(); ++c) EXPECT_EQ(out->getColumn(c)->get(0)->getString(), expected[c]) << "column " << c;
    EXPECT_EQ(extra.seqNum, 42);
}

TEST(ResultWriter, SequenceNumbersAreEngineWideAndGapFree) {
    Config config;
    ExtraType::MESExtraConfig extra;
    extra.outputSeqNum = true;
    // Keeps the concrete type so that failNext can be set below; the output list holds the same
    // table through a base handle.
    auto details = scriptedDetails(typesOf(orderDetailColumns(config, "XSHE", true)));
    OutputTableList tables;
    tables.orderDetailsOutput = details;
    // Two handlers of one engine share its extra options.
    ResultWriter first(&config, "XSHE", tables, &extra), second(&config, "XSHE", tables, &extra);
    first.add(row(1));
    first.add(row(2));
    details->failNext = true;
    try {
        first.flush();
        // Reached only when flush does not throw.
        ADD_FAILURE();
    } catch (const RuntimeException& e) {
        EXPECT_STREQ(e.what(), "append matchResult Table Fail for disk full");
    }
    // Nothing written, nothing lost, no number used.
    EXPECT_EQ(details->size(), 0);
    EXPECT_EQ(first.pending().size(), 2u);
    EXPECT_EQ(extra.seqNum, 1);
    // The second writer flushes first, so its row 3 takes number 1; the retried rows 1 and 2 then
    // take 2 and 3.
    second.add(row(3));
    second.flush();
    first.flush();
    ASSERT_EQ(details->size(), 3);
    // With the optional columns off, the sequence number follows the 11 base columns at index 11.
    ConstantSP seq = details->getColumn(11), ids = details->getColumn(0);
    for (INDEX i = 0; i < 3; ++i) EXPECT_EQ(seq->getLong(i), i + 1);
    EXPECT_EQ(ids->getLong(0), 3);
    EXPECT_EQ(ids->getLong(1), 1);
    EXPECT_EQ(ids->getLong(2), 2);
}

TEST(ResultWriter, RowsQueuedByAnAppendCallbackAreWrittenInTheSameFlush) {
    Config config;
    ExtraType::MESExtraConfig extra;
    auto details = scriptedDetails(ORDER_DETAILS_BASE_TYPES);
    OutputTableList tables;
    tables.orderDetailsOutput = details;
    ResultWriter writer(&config, "XSHE", tables, &extra);
    // Limits the callback to one extra row. Writing row 99 calls append again, and without the
    // count each such append would queue another row and the flush would not end.
    int callbacks = 0;
    details->onAppend = [&] {
        // The callback submits another order whose handler flushes again.
        if (callbacks++ == 0) {
            writer.add(row(99));
            // Runs inside the outer flush, before rows 1 and 2 are stored. If it wrote at once, 99
            // would be the first row.
            writer.flush();
        }
    };
    writer.add(row(1));
    writer.add(row(2));
    writer.flush();
    ASSERT_EQ(details->size(), 3);
    // The last place shows that row 99 was written after the batch that was already under way.
    EXPECT_EQ(details->getColumn(0)->getLong(2), 99);
    EXPECT_TRUE(writer.empty());
}

TEST(ResultWriter, CompositeRecordIsBuiltFromTheRowItself) {
    Config config;
    config.outputComposite = true;
    config.outputTimeInfo = true;
    config.outputRejectDetails = true;  // not part of the record
    ExtraType::MESExtraConfig extra;
    OutputTableList tables;
    // The plain details table does get a reject text column, which the composite record leaves
    // out.
    tables.orderDetailsOutput = tableOfTypes(typesOf(orderDetailColumns(config, "XSHE", false)));
    tables.orderDetailsAndSnapshotOutput = tableOfTypes(COMPOSITE_TYPES);
    ResultWriter writer(&config, "XSHE", tables, &extra);
    writer.add(row(5, ORDER_FILLED));
    writer.add(row(6, ORDER_REJECTED));
    writer.flush();
    const TableSP& composite = tables.orderDetailsAndSnapshotOutput;
    ASSERT_EQ(composite->size(), 2);
    EXPECT_EQ(composite->getColumn(0)->getInt(0), COMPOSITE_ORDER_DETAIL);
    // Column 1 holds the marshalled record as bytes; row 1 is the rejected order 6.
    ConstantSP record = Util::unmarshall(composite->getColumn(1)->getString(1));
    ASSERT_TRUE(record->isTable());
    auto* t = static_cast<Table*>(record.get());
    // 11 base columns plus the three times; the reject text would make it 15.
    ASSERT_EQ(t->columns(), 14);
    EXPECT_EQ(t->getColumnName(0), "OrderSysID");
    EXPECT_EQ(t->getColumnName(13), "EndMatchTime");
    EXPECT_EQ(t->getColumn(0)->getLong(0), 6);
    EXPECT_EQ(t->getColumn(9)->getInt(0), ORDER_REJECTED);

    // extractInfo joins the records of each kind.
    std::vector<ConstantSP> args{ConstantSP(composite)};
    ConstantSP byKind = MatchingEngineSimulatorPlugin::getInstance()->extractInfo(nullptr, args);
    // The result is keyed by record kind, so the two one-row records come back as one table of two
    // rows.
    ConstantSP details = byKind->getMember(new Int(COMPOSITE_ORDER_DETAIL));
    ASSERT_TRUE(details->isTable());
    EXPECT_EQ(details->size(), 2);
    std::vector<ConstantSP> blob{composite->getColumn(1)->get(0)};
    // A single blob cell is accepted too and gives back its one row.
    EXPECT_EQ(MatchingEngineSimulatorPlugin::getInstance()->extractInfo(nullptr, blob)->size(), 1);
    std::vector<ConstantSP> bad{str("x")};
    EXPECT_THROW(MatchingEngineSimulatorPlugin::getInstance()->extractInfo(nullptr, bad), IllegalArgumentException);
}
