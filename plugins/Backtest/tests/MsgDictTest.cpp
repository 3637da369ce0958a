// Message dictionaries: slots created once and refilled in place, the wrapper dictionary, and the
// sharing the strategy relies on (no copy on read or as a callback argument).
#include <gtest/gtest.h>

#include <limits>

#include "QuotationTestTables.h"
#include "backtest/MsgDict.h"
#include "backtest/QuotationSources.h"
#include "hcx/FunctionDef.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"

using namespace bttest;

namespace {

// A stock bar source over `rows` rows and its bar messages.
struct BarFixture {
    BacktestConfig config;
    SnapshotMode mode;
    QuotationBuffer buffer;
    StockQuotationSource source;
    BarMsgDict messages;

    explicit BarFixture(int rows, const std::vector<std::pair<std::string, int>>& extra = {}) {
        config.dataType = 3;
        setStockQuotationBuffer(3, mode, buffer);
        source.setDataSource(config, mode, schemaTable(buffer, rows, extra), buffer);
    }
    void append(int row, const std::string& symbol) {
        messages.prepareSlot(buffer, false, false);
        messages.appendStockBar(source, symbol, row, row - source.chunkStart);
    }
    std::vector<std::string> wrapperKeys(bool reset) {
        DictionarySP wrapper = messages.getWrapperDict(reset);
        std::vector<std::string> keys;
        ConstantSP k = wrapper->keys();
        for (INDEX i = 0; i < k->size(); ++i) keys.push_back(k->getString(i));
        return keys;
    }
};
// A stock snapshot source of 4 rows whose bid price and quantity columns are the given array
// vectors, and its snapshot messages.
struct LevelFixture {
    BacktestConfig config;
    SnapshotMode mode;
    QuotationBuffer buffer;
    StockQuotationSource source;
    SnapshotMsgDict messages;

    LevelFixture(const ConstantSP& bidPrices, const ConstantSP& bidQtys) {
        config.dataType = 1;
        setStockQuotationBuffer(1, mode, buffer);
        TableSP base = schemaTable(buffer, 4);
        std::vector<std::string> names;
        std::vector<ConstantSP> columns;
        for (int i = 0; i < static_cast<int>(base->columns()); ++i) {
            names.push_back(base->getColumnName(i));
            columns.push_back(i == 8 ? bidPrices : i == 9 ? bidQtys : base->getColumn(i));
        }
        source.setDataSource(config, mode, Util::createTable(names, columns), buffer);
    }
    ConstantSP message(int row) {
        messages.prepareSlot(buffer, false, false);
        messages.appendStockMarginSnapshot1(source, "S", row, row);
        return messages.getWrapperDict(true)->getMember("S");
    }
};


TEST(MsgDict, SlotsDoubleAndAreNeverRemoved) {
    BarFixture f(8);
    std::vector<int> capacities;
    for (int row = 0; row < 5; ++row) {
        f.append(row, "S" + std::to_string(row));
        capacities.push_back(f.messages.capacity);
    }
    EXPECT_EQ(capacities, (std::vector<int>{1, 2, 4, 4, 8}));
    EXPECT_EQ(f.messages.msgDicts.size(), 8u);
    EXPECT_EQ(f.messages.values.size(), 8u);
    EXPECT_EQ(f.messages.assetTypes.size(), 8u);
    EXPECT_EQ(f.wrapperKeys(true), (std::vector<std::string>{"S0", "S1", "S2", "S3", "S4"}));
    EXPECT_EQ(f.messages.count, 0);

    // Fewer messages than before: only this timestamp's slots, though older slots keep stale values.
    f.append(5, "S5");
    f.append(6, "S6");
    EXPECT_EQ(f.wrapperKeys(true), (std::vector<std::string>{"S5", "S6"}));
    EXPECT_EQ(f.messages.capacity, 8);
    EXPECT_EQ(f.messages.msgDicts[4]->getMember("symbol")->getString(), "S4");
}

TEST(MsgDict, HandOverForms) {
    BarFixture f(4);
    f.append(0, "A");
    f.append(1, "B");
    f.append(2, "A");
    // The wrapper keeps the later message of a symbol; the slots deliver both.
    DictionarySP wrapper = f.messages.getWrapperDict(false);
    EXPECT_EQ(wrapper->size(), 2);
    EXPECT_EQ(wrapper->getMember("A").get(), f.messages.msgDicts[2].get());
    EXPECT_EQ(f.messages.count, 3);
    // Without reset a second call gives the same object and contents.
    EXPECT_EQ(f.messages.getWrapperDict(false).get(), wrapper.get());
    EXPECT_EQ(wrapper->size(), 2);
    EXPECT_EQ(f.messages.count, 3);

    // The multi-asset form adds to a shared wrapper without emptying it.
    DictionarySP shared = dictionary();
    shared->set("X", f.messages.msgDicts[1]);
    f.messages.setAssetWrapperDict(shared);
    EXPECT_EQ(shared->size(), 3);
    EXPECT_EQ(f.messages.count, 0);
    EXPECT_EQ(f.messages.getWrapperDict(true)->size(), 0);
}

TEST(MsgDict, MessagesAreSharedAndRefilledInPlace) {
    SessionSP session = HalcyraLib::createSession();
    BarFixture f(4);
    f.append(0, "A");
    DictionarySP wrapper = f.messages.getWrapperDict(true);
    DictionarySP kept = f.messages.msgDicts[0];
    EXPECT_TRUE(wrapper->getFlags() & Constant::FLAG_SHARED_MESSAGE);
    EXPECT_TRUE(kept->getFlags() & Constant::FLAG_SHARED_MESSAGE);
    // The value objects are the very objects in the message.
    for (int k = 0; k < f.messages.columnCount; ++k) {
        EXPECT_EQ(kept->getMember(f.messages.columnNames[k]).get(), f.messages.values[0][k].get());
    }

    // A script callback receives the wrapper and its messages themselves.
    FunctionDefSP passThrough(HalcyraLib::execute(session, "def (msg) { return msg }").getAs<FunctionDef>());
    FunctionDefSP member(HalcyraLib::execute(session, "def (msg) { return msg[\"A\"] }").getAs<FunctionDef>());
    std::vector<ConstantSP> args{wrapper};
    EXPECT_EQ(passThrough->call(session->getHeap(), args).get(), wrapper.get());
    EXPECT_EQ(member->call(session->getHeap(), args).get(), kept.get());

    // A message the strategy kept changes with its slot at the next timestamp.
    const ConstantSP close = kept->getMember("close");
    f.append(3, "B");
    EXPECT_EQ(kept->getMember("symbol")->getString(), "B");
    EXPECT_EQ(close->getDouble(), cellDouble(5, 3));
    EXPECT_EQ(f.messages.getWrapperDict(true)->getMember("B").get(), kept.get());
}

TEST(MsgDict, KeysFromTheSchema) {
    QuotationBuffer buffer;
    buffer.setSchema({"symbol", "timestamp"}, {DT_STRING, DT_TIMESTAMP}, false);
    buffer.extraNames = {"note", "signal"};
    buffer.extraTypes = {DT_INT, static_cast<DATA_TYPE>(DOUBLE_ARRAY_TYPE)};
    MsgDict messages;
    messages.init(buffer, true, true);
    EXPECT_EQ(messages.columnNames, (std::vector<std::string>{"symbol", "timestamp", "note", "signal", "assetType"}));
    EXPECT_EQ(messages.columnTypes.back(), DT_INT);
    EXPECT_EQ(messages.extendColumnCount, 2);
    EXPECT_EQ(messages.columnCount, 5);
    EXPECT_TRUE(messages.withBarFields);
    // Later inits are ignored.
    QuotationBuffer other;
    other.setSchema({"x"}, {DT_INT}, false);
    messages.init(other, false, false);
    messages.init({"y"}, {DT_DOUBLE});
    EXPECT_EQ(messages.columnCount, 5);

    messages.expand();
    const DictionarySP& slot = messages.msgDicts[0];
    EXPECT_EQ(slot->getMember("symbol")->getString(), "");
    EXPECT_TRUE(slot->getMember("timestamp")->isNull());
    EXPECT_EQ(slot->getMember("note")->getInt(), 0);
    EXPECT_EQ(slot->getMember("signal")->getType(), DT_VOID);
    EXPECT_EQ(slot->getMember("assetType")->getInt(), 0);
}

TEST(MsgDict, ATypeWithoutDefaultAddsNoSlot) {
    MsgDict messages;
    messages.init({"symbol", "when"}, {DT_STRING, DT_SECOND});
    EXPECT_EQ(outcome([&] { messages.expand(); }),
              "[PLUGIN::BACKTEST] Invalid type in getting data type's default value.");
    EXPECT_TRUE(messages.msgDicts.empty());
    EXPECT_TRUE(messages.values.empty());
}

TEST(MsgDict, ExtendedColumns) {
    BarFixture f(3, {{"note", DT_INT}, {"score", DT_DOUBLE}, {"tag", DT_STRING}, {"signal", DOUBLE_ARRAY_TYPE}});
    f.append(2, "A");
    const DictionarySP& m = f.messages.msgDicts[0];
    EXPECT_EQ(m->getMember("note")->getInt(), cellNumber(9, 2));
    EXPECT_EQ(m->getMember("score")->getDouble(), cellDouble(10, 2));
    EXPECT_EQ(m->getMember("tag")->getString(), cellText("tag", 2));
    ConstantSP signal = m->getMember("signal");
    ASSERT_EQ(signal->size(), levelsOf(2));
    EXPECT_EQ(signal->getDouble(2), levelValue(12, 2, 2) + 0.5);

    // The store and the message keys must agree on every extended column.
    ExtendQuotationBuf shorter;
    shorter.push(DT_INT, "note");
    f.messages.count = 0;
    EXPECT_EQ(outcome([&] { f.messages.setExtendColumns(shorter, 9, 0, 0); }),
              "[PLUGIN::BACKTEST] Fail to get column with index 0.");  // pushed, never read
    const ConstantSP notes = columnOf("note", DT_INT, 9, 1);  // the chunk may point into it
    shorter.cache(notes, 0, 1, 0);
    EXPECT_EQ(outcome([&] { f.messages.setExtendColumns(shorter, 9, 0, 0); }), "_Map_base::at");
    ExtendQuotationBuf retyped;
    retyped.push(DT_DOUBLE, "note");
    EXPECT_EQ(outcome([&] { f.messages.setExtendColumns(retyped, 9, 0, 0); }),
              "[PLUGIN::BACKTEST] Invalid type extend column 9.");
}

}  // namespace

namespace {

// Array entries hold each message's own levels: one the strategy kept keeps its values.
TEST(MsgDict, ArrayEntriesKeptByTheStrategyStayUnchanged) {
    BacktestConfig config;
    config.dataType = 1;
    SnapshotMode mode;
    QuotationBuffer buffer;
    setStockQuotationBuffer(1, mode, buffer);
    StockQuotationSource source;
    source.setDataSource(config, mode, schemaTable(buffer, 6), buffer);
    SnapshotMsgDict messages;
    auto fill = [&](int row) {
        messages.prepareSlot(buffer, false, false);
        messages.appendStockMarginSnapshot1(source, "S", row, row);
        return messages.getWrapperDict(true)->getMember("S");
    };
    auto levels = [](const ConstantSP& v) {
        std::vector<double> out;
        for (INDEX i = 0; i < v->size(); ++i) out.push_back(v->getDouble(i));
        return out;
    };
    auto expected = [](int column, int row) {
        std::vector<double> out;
        for (int k = 0; k < levelsOf(row); ++k) out.push_back(levelValue(column, row, k) + 0.5);
        return out;
    };
    ConstantSP message = fill(1);
    ConstantSP kept = message->getMember("bidPrice");
    const ConstantSP keptSource = message->getMember("symbolSource");
    EXPECT_EQ(levels(kept), expected(8, 1));
    for (int row = 2; row < 6; ++row) {
        message = fill(row);
        EXPECT_EQ(levels(message->getMember("bidPrice")), expected(8, row)) << row;
        EXPECT_EQ(levels(message->getMember("offerPrice")), expected(10, row)) << row;
        EXPECT_EQ(message->getMember("symbolSource")->getString(), cellText("symbolSource", row));
        EXPECT_EQ(messages.values[0][8].get(), message->getMember("bidPrice").get());
    }
    EXPECT_EQ(levels(kept), expected(8, 1));
    EXPECT_EQ(keptSource->getString(), cellText("symbolSource", 1));
}

}  // namespace

namespace {

// Level rows are copied into the message whole, whatever their length: an empty row gives an
// empty vector, a null level stays null and is noted, quantities stay LONG.
TEST(MsgDict, LevelRowsOfAnyLengthAndNulls) {
    const std::vector<std::vector<double>> prices{{1.5, 2.5}, {}, {NULL_DOUBLE, 3.5, 4.5}, {5.5, 6.5, 7.5}};
    const std::vector<std::vector<double>> quantities{{10, 20}, {}, {5, 6, 7}, {8, 9, 10}};
    LevelFixture f(arrayVectorOf(DT_DOUBLE, prices), arrayVectorOf(DT_LONG, quantities));
    for (int row = 0; row < 4; ++row) {
        ConstantSP message = f.message(row);
        const ConstantSP bidPrice = message->getMember("bidPrice");
        const ConstantSP bidQty = message->getMember("bidQty");
        ASSERT_EQ(bidPrice->size(), static_cast<INDEX>(prices[row].size())) << row;
        ASSERT_EQ(bidQty->size(), static_cast<INDEX>(quantities[row].size())) << row;
        EXPECT_EQ(bidQty->getType(), DT_LONG);
        if (row == 2) EXPECT_TRUE(static_cast<Vector*>(bidPrice.get())->getNullFlag()) << "the null is noted";
        for (size_t k = 0; k < prices[row].size(); ++k) {
            if (prices[row][k] == NULL_DOUBLE) {
                EXPECT_TRUE(bidPrice->isNull(static_cast<INDEX>(k)));
            } else {
                EXPECT_EQ(bidPrice->getDouble(static_cast<INDEX>(k)), prices[row][k]);
            }
            EXPECT_EQ(bidQty->getLong(static_cast<INDEX>(k)), static_cast<long long>(quantities[row][k]));
        }
    }
}


// A row as long as the previous one is written over the vector the message holds: its null flag is
// the row's own (a null noted, a row without nulls clears it), and a NaN or infinity the column's
// storage holds reads as null, as a write of the values would store it.
TEST(MsgDict, LevelRowsWrittenInPlaceKeepTheirOwnNulls) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    const std::vector<std::vector<double>> prices{
        {1.5, NULL_DOUBLE, 2.5}, {3.5, 4.5, 5.5}, {0, 6.5, 0}, {7.5, 8.5, 9.5}};
    const std::vector<std::vector<double>> quantities{
        {1, 2, 3}, {4, static_cast<double>(NULL_LONG), 6}, {7, 8, 9}, {1, 2, 3}};
    ConstantSP priceColumn = arrayVectorOf(DT_DOUBLE, prices);
    // Values no write stores, as storage taken over from outside may hold them.
    auto* stored = static_cast<double*>(static_cast<FastArrayVector&>(*priceColumn).getValueVector()->getDataArray());
    stored[6] = nan;
    stored[8] = -inf;
    LevelFixture f(priceColumn, arrayVectorOf(DT_LONG, quantities));
    const std::vector<std::vector<bool>> nullPrices{{false, true, false}, {false, false, false}, {true, false, true},
                                                    {false, false, false}};
    const Constant* first = nullptr;
    for (int row = 0; row < 4; ++row) {
        ConstantSP message = f.message(row);
        const ConstantSP bidPrice = message->getMember("bidPrice");
        const ConstantSP bidQty = message->getMember("bidQty");
        if (row == 0) first = bidPrice.get();
        EXPECT_EQ(bidPrice.get(), first) << "refilled in place at row " << row;
        bool anyNull = false;
        for (INDEX k = 0; k < 3; ++k) {
            anyNull |= nullPrices[row][k];
            EXPECT_EQ(bidPrice->isNull(k), nullPrices[row][k]) << row << " " << k;
            if (!nullPrices[row][k]) EXPECT_EQ(bidPrice->getDouble(k), prices[row][k]) << row << " " << k;
        }
        EXPECT_EQ(bidQty->isNull(1), row == 1) << row;
        // The first row's vector is the column's own read, whose flag may say "maybe null".
        if (row == 0) continue;
        EXPECT_EQ(static_cast<Vector*>(bidPrice.get())->getNullFlag(), anyNull) << row;
        EXPECT_EQ(static_cast<Vector*>(bidQty.get())->getNullFlag(), row == 1) << row;
    }
}

// A slot keeps its symbol's texts while it takes the same symbol again; another symbol, and an
// empty one, replace them in the message and among the wrapper's keys.
TEST(MsgDict, SlotSymbolsRepeatedAndChanged) {
    BarFixture f(10);
    const std::vector<std::vector<std::string>> stamps{{"A", "B"}, {"A", "B"}, {"B", "A"}, {"", "B"}, {"C"}};
    int row = 0;
    for (const auto& symbols : stamps) {
        for (const std::string& symbol : symbols) f.append(row++, symbol);
        for (size_t slot = 0; slot < symbols.size(); ++slot) {
            EXPECT_EQ(f.messages.msgDicts[slot]->getMember("symbol")->getString(), symbols[slot]) << row;
            EXPECT_EQ(f.messages.symbols[slot], symbols[slot]) << row;
        }
        if (symbols[0].empty()) {
            f.messages.count = 0;  // an empty symbol is no key of the wrapper
        } else {
            EXPECT_EQ(f.wrapperKeys(true), symbols) << row;
        }
    }
}

}  // namespace
