// Message contents per asset and data type: one cached row into the message at the current slot.
#include <gtest/gtest.h>

#include "QuotationTestTables.h"
#include "backtest/MsgDict.h"
#include "backtest/QuotationSources.h"

using namespace bttest;

namespace {

// The message as (key, type, text) in key order; array entries as the row's values.
std::vector<std::string> describe(const MsgDict& messages, int slot) {
    std::vector<std::string> out;
    const DictionarySP& m = messages.msgDicts[slot];
    // Goes through the column list and not the dictionary's keys, so position i of the result is
    // column i of the layout.
    for (const std::string& key : messages.columnNames) {
        ConstantSP v = m->getMember(key);
        std::string text = key + ":" + Util::getDataTypeString(v->getType()) + ":";
        // Array entries are joined element by element, with commas between them.
        if (v->isVector()) {
            for (INDEX i = 0; i < v->size(); ++i) text += (i ? "," : "") + v->getString(i);
        } else {
            text += v->getString();
        }
        out.push_back(text);
    }
    return out;
}

// Type and text in one string, so that "INT:1" and "STRING:1" differ even though the values print
// alike.
std::string keyOf(const MsgDict& messages, int slot, const std::string& key) {
    ConstantSP v = messages.msgDicts[slot]->getMember(key);
    return Util::getDataTypeString(v->getType()) + ":" + v->getString();
}

// The fullest stock layout: twelve snapshot columns, two of trades, five bar fields and one user
// column, which makes the 20 entries checked below.
TEST(MsgDictFill, StockSnapshotWithTradesAndBarFields) {
    BacktestConfig config;
    config.dataType = 2;
    SnapshotMode mode;
    // Asks for the bar fields in the buffer's layout. prepareSlot() below gets true as its second
    // argument to match.
    mode.callbackForSnapshot = 1;
    QuotationBuffer buffer;
    buffer.setStockSchema(config, mode);
    StockQuotationSource source;
    source.setDataSource(config, mode, schemaTable(buffer, 1030, {{"note", DT_INT}}), buffer);
    // The other tests read their first rows right after setDataSource(). Here the row lies beyond
    // the first 1024, so the next part has to be cached first.
    source.cacheDataFromSource(config, mode);
    SnapshotMsgDict messages;
    messages.prepareSlot(buffer, true, false);
    // The cache is addressed by the row's place in its part: 1028 % 1024 = 4. Using a row where
    // the two numbers differ shows that each is used where it belongs.
    const int row = 1028;
    messages.appendStockMarginSnapshot2(source, "600000.XSHG", row, row % 1024);
    EXPECT_EQ(messages.count, 1);
    // Slot 0 is the first message, since the count went from 0 to 1.
    const std::vector<std::string> got = describe(messages, 0);
    ASSERT_EQ(got.size(), 20u);
    EXPECT_EQ(got[0], "symbol:STRING:600000.XSHG");
    EXPECT_EQ(got[1], "symbolSource:STRING:" + cellText("symbolSource", row));
    EXPECT_EQ(keyOf(messages, 0, "timestamp"), "TIMESTAMP:" + Timestamp(cellNumber(2, row)).getString());
    EXPECT_EQ(messages.msgDicts[0]->getMember("lastPrice")->getDouble(), cellDouble(3, row));
    EXPECT_EQ(messages.msgDicts[0]->getMember("totalOfferQty")->getLong(), cellNumber(7, row));
    // Array entries have a length that depends on the row, so the size shows that the right row's
    // slice was taken.
    EXPECT_EQ(messages.msgDicts[0]->getMember("bidQty")->size(), levelsOf(row));
    // The trades of that row exactly, then the bar fields, then the user's column.
    ConstantSP prices = messages.msgDicts[0]->getMember("tradePrice");
    ConstantSP qtys = messages.msgDicts[0]->getMember("tradeQty");
    // Must hold before the elements are read below, as the last index is derived from the same
    // length.
    ASSERT_EQ(prices->size(), levelsOf(row));
    // The first price and the last quantity together cover both ends of the row's slice, so a
    // slice shifted by one entry would be noticed.
    EXPECT_EQ(prices->getDouble(0), levelValue(12, row, 0) + 0.5);
    EXPECT_EQ(qtys->getLong(levelsOf(row) - 1), static_cast<long long>(levelValue(13, row, levelsOf(row) - 1)));
    // Skips the twelve snapshot columns and compares the names of the rest in order. The user's
    // "note" has to stay last.
    EXPECT_EQ(std::vector<std::string>(messages.columnNames.begin() + 12, messages.columnNames.end()),
              (std::vector<std::string>{"tradePrice", "tradeQty", "open", "close", "low", "high", "volume", "note"}));
    EXPECT_EQ(messages.msgDicts[0]->getMember("open")->getDouble(), cellDouble(14, row));
    // Column 17, not 16, because low comes before high in the bar fields.
    EXPECT_EQ(messages.msgDicts[0]->getMember("high")->getDouble(), cellDouble(17, row));
    EXPECT_EQ(messages.msgDicts[0]->getMember("volume")->getLong(), cellNumber(18, row));
    EXPECT_EQ(messages.msgDicts[0]->getMember("note")->getInt(), cellNumber(19, row));
}

// The same key has a different type depending on the message: INT in the two tick layouts and
// STRING in the futures snapshot at the end.
TEST(MsgDictFill, SymbolSourceIsIntOnlyInTicks) {
    for (int dataType : {5, 6}) {
        BacktestConfig config;
        config.dataType = dataType;
        // Data type 6 is the tick layout with the quotation combined into it, so the flag is set
        // together with the type.
        config.combineQuotation = dataType == 6;
        SnapshotMode mode;
        QuotationBuffer buffer;
        buffer.setStockSchema(config, mode);
        StockQuotationSource source;
        source.setDataSource(config, mode, schemaTable(buffer, 3, {{"note", DT_INT}}), buffer);
        TickMsgDict messages;
        messages.prepareSlot(buffer, false, false);
        // Each layout has its own method, but both are given the last of the three rows, so the
        // shared checks below apply to either.
        if (dataType == 5) messages.appendStockTickSnapshot1(source, "000001.XSHE", 2, 2);
        else messages.appendStockTickSnapshot2(source, "000001.XSHE", 2, 2);
        EXPECT_EQ(keyOf(messages, 0, "symbolSource"), "INT:" + std::to_string(cellNumber(1, 2)));
        EXPECT_EQ(keyOf(messages, 0, "seqNum"), "LONG:" + std::to_string(cellNumber(11, 2)));
        EXPECT_EQ(messages.msgDicts[0]->getMember("price")->getDouble(), cellDouble(5, 2));
        // The user's column follows the built-in ones. Type 6 has nine more of them, at positions
        // 12 to 20, which moves "note" from 12 to 21.
        const int first = dataType == 5 ? 12 : 21;
        EXPECT_EQ(messages.msgDicts[0]->getMember("note")->getInt(), cellNumber(first, 2));
        // Two of the extra columns, one scalar and one array, which only the combined layout has.
        if (dataType == 6) {
            EXPECT_EQ(messages.msgDicts[0]->getMember("downLimitPrice")->getDouble(), cellDouble(14, 2));
            EXPECT_EQ(messages.msgDicts[0]->getMember("offerQty")->size(), levelsOf(2));
        }
    }
    // A futures message: a string.
    BacktestConfig config;
    config.dataType = 1;
    SnapshotMode mode;
    QuotationBuffer buffer;
    setFutureQuotationBuffer(1, mode, buffer);
    FutureQuotationSource source;
    source.setDataSource(config, mode, schemaTable(buffer, 2), buffer);
    SnapshotMsgDict messages;
    messages.prepareSlot(buffer, false, false);
    messages.appendFutureSnapshot(source, "IF2401", 1, 1);
    // Compared with the text of the cell, where the tick messages above used its number.
    EXPECT_EQ(keyOf(messages, 0, "symbolSource"), "STRING:" + cellText("symbolSource", 1));
    EXPECT_EQ(keyOf(messages, 0, "tradingDay"), "DATE:" + Date(static_cast<int>(cellNumber(3, 1))).getString());
    // Here high comes before low, at 13 and 14, the reverse of the order in the stock bar fields.
    EXPECT_EQ(messages.msgDicts[0]->getMember("highPrice")->getDouble(), cellDouble(13, 1));
    EXPECT_EQ(messages.msgDicts[0]->getMember("lowPrice")->getDouble(), cellDouble(14, 1));
}

// The option layouts end in underlyingPrice; the futures and option bars share their first keys.
TEST(MsgDictFill, FuturesAndOptionLayouts) {
    // Expected values are named by key and taken from the table column they should come from, so
    // an offset error in a layout shows up as a wrong number.
    struct Case {
        bool option;
        int dataType;
        int callbackForSnapshot;
        std::vector<std::pair<std::string, double>> expected;
    };
    // The user's "score" shows how long each layout is. An option snapshot ends with
    // underlyingPrice at 15, so score is at 16; the five bar fields move it to 21. An option bar
    // has one column more than a futures bar, so score is at 12 and not 11.
    const Case cases[] = {
        {false, 1, 1, {{"lastPrice", cellDouble(4, 1)}, {"open", cellDouble(15, 1)}, {"volume", cellNumber(19, 1)}, {"score", cellDouble(20, 1)}}},
        {true, 1, 0, {{"underlyingPrice", cellDouble(15, 1)}, {"score", cellDouble(16, 1)}}},
        {true, 1, 1, {{"underlyingPrice", cellDouble(15, 1)}, {"close", cellDouble(17, 1)}, {"score", cellDouble(21, 1)}}},
        {false, 3, 0, {{"open", cellDouble(4, 1)}, {"close", cellDouble(7, 1)}, {"downLimitPrice", cellDouble(10, 1)}, {"score", cellDouble(11, 1)}}},
        {true, 3, 0, {{"underlyingPrice", cellDouble(11, 1)}, {"score", cellDouble(12, 1)}}},
    };
    for (const Case& c : cases) {
        BacktestConfig config;
        config.dataType = c.dataType;
        SnapshotMode mode;
        mode.callbackForSnapshot = c.callbackForSnapshot;
        QuotationBuffer buffer;
        // Held by the base type, so one loop body can serve both the futures and the option
        // source.
        std::unique_ptr<QuotationSource> source;
        if (c.option) {
            setOptionQuotationBuffer(c.dataType, false, mode, buffer);
            source.reset(new OptionQuotationSource());
        } else {
            setFutureQuotationBuffer(c.dataType, mode, buffer);
            source.reset(new FutureQuotationSource());
        }
        // The buffer's layout has to be set before this, because the test table is built from it
        // with "score" added at the end.
        source->setDataSource(config, mode, schemaTable(buffer, 2, {{"score", DT_DOUBLE}}), buffer);
        // Data type 3 selects bars, which use their own message class and their own append
        // methods; the other cases are snapshots.
        const bool bar = c.dataType == 3;
        if (bar) {
            BarMsgDict messages;
            messages.prepareSlot(buffer, false, false);
            if (c.option) messages.appendOptionBar(*source, "S", 1, 1);
            else messages.appendFutureBar(*source, "S", 1, 1);
            for (const auto& e : c.expected) EXPECT_EQ(messages.msgDicts[0]->getMember(e.first)->getDouble(), e.second) << e.first;
            EXPECT_EQ(keyOf(messages, 0, "tradeTime"), "TIMESTAMP:" + Timestamp(cellNumber(2, 1)).getString());
        } else {
            SnapshotMsgDict messages;
            // The flag has to agree with the mode the buffer's layout was made with, or the
            // message's columns wouldn't line up with the cached ones.
            messages.prepareSlot(buffer, c.callbackForSnapshot != 0, false);
            if (c.option) messages.appendOptionSnapshot(*source, "S", 1, 1);
            else messages.appendFutureSnapshot(*source, "S", 1, 1);
            // All values are read as doubles, including the volume, whose cell is a whole number.
            for (const auto& e : c.expected) EXPECT_EQ(messages.msgDicts[0]->getMember(e.first)->getDouble(), e.second) << e.first;
        }
    }
}

// With the third argument of prepareSlot() set, an assetType entry is added that the table doesn't
// have. Its value comes from the strategy passed to the append call: 0 for stock, 1 for futures
// and 2 for option.
TEST(MsgDictFill, MultiAssetAccountsCarryTheirAssetType) {
    struct Case {
        Strategy strategy;
        int assetType;
    };
    for (const Case& c : {Case{Strategy::stock, 0}, Case{Strategy::futures, 1}, Case{Strategy::option, 2}}) {
        BacktestConfig config;
        config.dataType = 1;
        SnapshotMode mode;
        QuotationBuffer buffer;
        setMultiQuotationBuffer(c.strategy, 1, false, mode, buffer);
        std::unique_ptr<QuotationSource> source;
        if (c.strategy == Strategy::stock) source.reset(new StockQuotationSource());
        else if (c.strategy == Strategy::futures) source.reset(new FutureQuotationSource());
        else source.reset(new OptionQuotationSource());
        source->setDataSource(config, mode, schemaTable(buffer, 2, {{"note", DT_INT}}), buffer);
        SnapshotMsgDict messages;
        // The third argument requests the added entry, which goes behind the user's columns.
        messages.prepareSlot(buffer, false, true);
        messages.appendMultiSnapshot(*source, c.strategy, "S", 1, 1);
        EXPECT_EQ(messages.columnNames.back(), "assetType");
        // "note" is the last column of the table and so second to last in the message.
        EXPECT_EQ(messages.columnNames[messages.columnCount - 2], "note");
        EXPECT_EQ(keyOf(messages, 0, "assetType"), "INT:" + std::to_string(c.assetType));
        // Up to "note", message positions and table columns agree, so the same index finds the
        // cell. The added assetType comes after them and doesn't shift them.
        EXPECT_EQ(messages.msgDicts[0]->getMember("note")->getInt(), cellNumber(messages.columnCount - 2, 1));
        EXPECT_EQ(messages.count, 1);
    }
    // Bond has no asset type among these accounts and is refused. One column and a source without
    // data are enough to show it.
    SnapshotMsgDict messages;
    QuotationBuffer buffer;
    buffer.setSchema({"symbol"}, {DT_STRING}, false);
    messages.prepareSlot(buffer, false, true);
    StockQuotationSource none;
    EXPECT_EQ(outcome([&] { messages.appendMultiSnapshot(none, Strategy::bond, "S", 0, 0); }),
              "[PLUGIN::BACKTEST] Invalid account strategy.");
}

// Here assetType is a column of the table itself, so each row brings its own value and no strategy
// is passed to the append calls.
TEST(MsgDictFill, MultiAssetUnifiedTable) {
    for (int dataType : {1, 3}) {
        BacktestConfig config;
        config.dataType = dataType;
        QuotationBuffer buffer;
        if (dataType == 1) buffer.setSchema(multiSnapshotQuoteNames, multiSnapshotQuoteTypes, false);
        else buffer.setSchema(multiBarQuoteNames, multiBarQuoteTypes, false);
        MultiQuotationSource source;
        source.setMultiDataSource(config, schemaTable(buffer, 2, {{"underlyingPrice", DT_DOUBLE}}), true, buffer);
        // The position of assetType in the two layouts. The user's underlyingPrice is appended
        // directly behind it, at 16 for snapshots and 12 for bars.
        const int assetColumn = dataType == 1 ? 15 : 11;
        // Owns the messages through the base type for the checks shared by both cases; the typed
        // pointers below are only needed for the append methods.
        std::unique_ptr<MsgDict> holder;
        if (dataType == 1) {
            auto* messages = new SnapshotMsgDict();
            holder.reset(messages);
            messages->prepareSlot(buffer, false, false);
            messages->appendMultiSnapshot(source, "S", 1, 1);
        } else {
            auto* messages = new BarMsgDict();
            holder.reset(messages);
            messages->prepareSlot(buffer, false, false);
            messages->appendMultiBar(source, "S", 1, 1);
        }
        // The asset type is kept twice, in a list by slot and in the message itself. Both have to
        // hold the row's value.
        EXPECT_EQ(holder->assetTypes[0], cellNumber(assetColumn, 1));
        EXPECT_EQ(holder->msgDicts[0]->getMember("assetType")->getInt(), cellNumber(assetColumn, 1));
        EXPECT_EQ(holder->msgDicts[0]->getMember("underlyingPrice")->getDouble(), cellDouble(assetColumn + 1, 1));
    }
}

// A user column of array type named "signal" is accepted in a snapshot and arrives as the vector
// of that row.
TEST(MsgDictFill, SignalIsTheRowsVector) {
    BacktestConfig config;
    config.dataType = 1;
    SnapshotMode mode;
    QuotationBuffer buffer;
    setStockQuotationBuffer(1, mode, buffer);
    StockQuotationSource source;
    // The signal follows the twelve columns of the stock snapshot, hence column 12 in the check of
    // its value.
    source.setDataSource(config, mode, schemaTable(buffer, 3, {{"signal", DOUBLE_ARRAY_TYPE}}), buffer);
    SnapshotMsgDict messages;
    messages.prepareSlot(buffer, false, false);
    messages.appendStockMarginSnapshot1(source, "S", 1, 1);
    ConstantSP signal = messages.msgDicts[0]->getMember("signal");
    ASSERT_EQ(signal->size(), levelsOf(1));
    EXPECT_EQ(signal->getDouble(1), levelValue(12, 1, 1) + 0.5);
}

// Indicator rows sorted by timestamp: one message per row of the requested time.
TEST(MsgDictFill, IndicatorBars) {
    // The layout names just the two leading columns; "ma" and "label" reach the messages as extra
    // columns of the table.
    QuotationBuffer buffer;
    buffer.setSchema({"symbol", "timestamp"}, {DT_STRING, DT_TIMESTAMP}, false);
    // Three rows share time 20, with an earlier and a later one around them, so both ends of the
    // range are tested.
    const std::vector<std::pair<std::string, long long>> rows{{"A", 10}, {"B", 20}, {"C", 20}, {"D", 20}, {"E", 30}};
    const INDEX n = static_cast<INDEX>(rows.size());
    std::vector<ConstantSP> columns{Util::createVector(DT_STRING, n), Util::createVector(DT_TIMESTAMP, n),
                                    Util::createVector(DT_DOUBLE, n), Util::createVector(DT_STRING, n)};
    for (INDEX r = 0; r < n; ++r) {
        columns[0]->setString(r, rows[r].first);
        columns[1]->setLong(r, rows[r].second);
        columns[2]->setDouble(r, static_cast<double>(r));
        columns[3]->setString(r, "t" + std::to_string(r));
    }
    TableSP table = Util::createTable({"symbol", "timestamp", "ma", "label"}, columns);
    // The table is checked against the buffer and bound to the source before messages.init() reads
    // the buffer, since the messages also carry the two extra columns.
    buffer.checkQuotationValid(table, true, true);
    IndicatorQuotationSource source;
    BarMsgDict messages;
    messages.appendIndicatorBar(source, 20);  // not bound yet: nothing
    EXPECT_EQ(messages.count, 0);
    source.setDataSource(table, buffer);
    messages.init(buffer, false, false);
    // "A" at time 10 is passed over, and "B", "C" and "D" are taken, each into a slot of its own.
    messages.appendIndicatorBar(source, 20);
    EXPECT_EQ(messages.count, 3);
    // The list has four places for three messages: it can be longer than count, so a reader has to
    // go by count and not by its size.
    EXPECT_EQ(messages.symbols, (std::vector<std::string>{"B", "C", "D", ""}));
    // Slot 2 is "D", which is table row 3, so slot and row numbers differ.
    EXPECT_EQ(messages.msgDicts[2]->getMember("ma")->getDouble(), 3.0);
    EXPECT_EQ(messages.msgDicts[2]->getMember("label")->getString(), "t3");
    // The cursor rests on row 4, the first row not used yet, and the next call goes on from there.
    EXPECT_EQ(source.cursor, 4);
    // Appending continues at count, so the caller sets it back to 0 to reuse the slots for the
    // next time.
    messages.count = 0;
    // The next row has time 30, which is later than 25, so the cursor stays on it and the row is
    // still available below.
    messages.appendIndicatorBar(source, 25);  // E waits
    EXPECT_EQ(messages.count, 0);
    messages.appendIndicatorBar(source, 30);
    EXPECT_EQ(messages.count, 1);
    EXPECT_EQ(messages.symbols[0], "E");
    messages.appendIndicatorBar(source, 40);  // past the end: an empty chunk
    // Still 1 from the call before: nothing was added, and the append itself doesn't reset count.
    EXPECT_EQ(messages.count, 1);
}

// Unlike the snapshot above, indicator messages don't take an array column. The source accepts the
// table, and the error comes only when a message is built.
TEST(MsgDictFill, IndicatorSignalColumnIsRefused) {
    QuotationBuffer buffer;
    buffer.setSchema({"symbol", "timestamp"}, {DT_STRING, DT_TIMESTAMP}, false);
    TableSP table = schemaTable(buffer, 2, {{"ma", DT_DOUBLE}, {"signal", DOUBLE_ARRAY_TYPE}});
    IndicatorQuotationSource source;
    source.setDataSource(table, buffer);
    BarMsgDict messages;
    messages.init(buffer, false, false);
    // Uses the time of the first row, so that a row matches and its columns are really read. The
    // signal is column 3, counted from 0 after symbol, timestamp and ma.
    EXPECT_EQ(outcome([&] { messages.appendIndicatorBar(source, cellNumber(1, 0)); }),
              "[PLUGIN::BACKTEST] Invalid type extend column 3.");
    // count is unchanged after the error, so the message that failed isn't counted.
    EXPECT_EQ(messages.count, 0);
}

TEST(MsgDictFill, Bonds) {
    {
        // Exchange bonds: the transaction message has its own list of columns and is filled from a
        // wider quotation table.
        BacktestConfig config;
        config.dataType = 2;
        config.bondType = XSHG;
        SnapshotMode mode;
        QuotationBuffer quotes;
        setBondQuotationBuffer(2, quotes, XSHG, true);
        BondQuotationSource source;
        source.setDataSource(config, mode, schemaTable(quotes, 2), quotes);
        // Message positions and table columns differ here: tradeTime is fourth in the message but
        // column 19 of the table, and tradeType is last but column 26.
        const std::vector<std::string> names{"symbol", "timestamp", "symbolName", "tradeTime", "tradeClean",
                                             "tradeAccruedInterest", "tradeDirty", "yield", "tradeVolume",
                                             "tradeValue", "tradeType"};
        const std::vector<DATA_TYPE> types{DT_STRING, DT_TIMESTAMP, DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_DOUBLE,
                                           DT_DOUBLE, DT_DOUBLE, DT_INT, DT_DOUBLE, DT_INT};
        TransactionMsgDict messages;
        // The layout is given by name and type with init() and expand() in place of prepareSlot(),
        // because it isn't the layout of the buffer.
        messages.init(names, types);
        messages.expand();
        messages.appendBond(source, "019547.XSHG", 1);
        EXPECT_EQ(messages.columnCount, 11);
        // The dictionary holds the eleven listed keys and none of the table's other columns.
        EXPECT_EQ(messages.msgDicts[0]->size(), 11);
        EXPECT_EQ(keyOf(messages, 0, "symbolName"), "STRING:" + cellText("symbolName", 1));
        EXPECT_EQ(messages.msgDicts[0]->getMember("tradeTime")->getLong(), cellNumber(19, 1));
        EXPECT_EQ(messages.msgDicts[0]->getMember("tradeDirty")->getDouble(), cellDouble(22, 1));
        // The volume is INT in this message, as declared in the list of types, while the bond bar
        // in the last block has a fractional one.
        EXPECT_EQ(keyOf(messages, 0, "tradeVolume"), "INT:" + std::to_string(cellNumber(24, 1)));
        EXPECT_EQ(keyOf(messages, 0, "tradeType"), "INT:" + std::to_string(cellNumber(26, 1)));
    }
    {
        // Interbank snapshots of the same data type use another layout, taken directly from the
        // buffer.
        BacktestConfig config;
        config.dataType = 2;
        SnapshotMode mode;
        QuotationBuffer quotes;
        setBondQuotationBuffer(2, quotes, CFETS, true);
        BondQuotationSource source;
        source.setDataSource(config, mode, schemaTable(quotes, 2, {{"note", DT_INT}}), quotes);
        SnapshotMsgDict messages;
        messages.prepareSlot(quotes, false, false);
        messages.appendCfetsBondSnapshot(source, "B", 1, 1);
        EXPECT_EQ(keyOf(messages, 0, "symbolSource"), "STRING:" + cellText("symbolSource", 1));
        EXPECT_EQ(messages.msgDicts[0]->getMember("bidSettlType")->getType(), DT_INT);
        // Here yield is an array with one value per level, whereas in the exchange message above
        // it is a single number.
        EXPECT_EQ(messages.msgDicts[0]->getMember("yield")->size(), levelsOf(1));
        // The user's column comes behind the fifteen built-in ones.
        EXPECT_EQ(messages.msgDicts[0]->getMember("note")->getInt(), cellNumber(15, 1));
    }
    {
        // Interbank bars: data type 3 with a bar message, where symbolName is a column of its own
        // although the symbol is also passed in.
        BacktestConfig config;
        config.dataType = 3;
        SnapshotMode mode;
        QuotationBuffer bars;
        setBondQuotationBuffer(3, bars, CFETS, true);
        BondQuotationSource source;
        source.setDataSource(config, mode, schemaTable(bars, 2), bars);
        BarMsgDict messages;
        messages.prepareSlot(bars, false, false);
        messages.appendCfetsBondBar(source, "B", 1, 1);
        EXPECT_EQ(keyOf(messages, 0, "symbolName"), "STRING:" + cellText("symbolName", 1));
        EXPECT_EQ(messages.msgDicts[0]->getMember("tradeDate")->getLong(), cellNumber(2, 1));
        // Read as a double from column 7, so a fractional volume has to arrive without being
        // rounded.
        EXPECT_EQ(messages.msgDicts[0]->getMember("tradeVolume")->getDouble(), cellDouble(7, 1));
    }
}

}  // namespace
