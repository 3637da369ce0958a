// Last prices read from the messages of the stock engine's text streams: tables by column
// position, dictionaries of message dictionaries by entry name, and the refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "StockTick/MessageLastPrices.h"
#include "hcx/QuotationHandler.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

using Prices = std::vector<std::pair<std::string, double>>;

// Gathers the reported prices in the order they arrive. A vector keeps repeated symbols, so a
// symbol reported twice would show up as two entries.
Prices collect(const ConstantSP& message, bool snapshotTable, bool useClose) {
    Prices out;
    forEachMessageLastPrice(message, snapshotTable, useClose,
                            [&](const std::string& symbol, double price) { out.emplace_back(symbol, price); });
    return out;
}

// A table of `columns` DOUBLE columns after the symbol, column c of row r holding r * 100 + c,
// and a null in every column of the row named "gap".
TableSP numberedTable(const std::vector<std::string>& symbols, int columns) {
    // This column starts empty and grows by appending, while the price columns below are created
    // at full length because they are set by index.
    VectorSP symbolColumn(Util::createVector(DT_STRING, 0, 0));
    symbolColumn->appendString(symbols.data(), static_cast<int>(symbols.size()));
    std::vector<std::string> names{"symbol"};
    std::vector<ConstantSP> values{symbolColumn};
    // Counting from 1 makes c the column's position in the table, as the symbol is column 0. Row 2
    // of column 10 therefore holds 210, and a price tells where it was read.
    for (int c = 1; c <= columns; ++c) {
        VectorSP column(Util::createVector(DT_DOUBLE, static_cast<INDEX>(symbols.size())));
        for (size_t r = 0; r < symbols.size(); ++r)
            column->setDouble(static_cast<INDEX>(r), symbols[r] == "gap" ? NULL_DOUBLE : r * 100.0 + c);
        names.push_back("c" + std::to_string(c));
        values.push_back(column);
    }
    return TableSP(Util::createTable(names, values));
}

// Each expected price gives its column away: 3 for a message table, 10 for a simulator snapshot
// and 5 for close. The "gap" row is left out because its price is null, and "b" is row 2, hence
// 203, 210 and 205.
TEST(MessageLastPrices, TablesReadTheirPriceColumnByPosition) {
    TableSP table = numberedTable({"a", "gap", "b"}, 12);
    struct Case {
        const char* what;
        bool snapshotTable, useClose;
        Prices expected;
    };
    const std::vector<Case> cases = {
        {"message table", false, false, {{"a", 3}, {"b", 203}}},
        {"simulator snapshot", true, false, {{"a", 10}, {"b", 210}}},
        {"close", false, true, {{"a", 5}, {"b", 205}}},
        {"close wins over snapshot", true, true, {{"a", 5}, {"b", 205}}},
    };
    for (const Case& c : cases) EXPECT_EQ(collect(table, c.snapshotTable, c.useClose), c.expected) << c.what;
    // The table has the price column but no rows, so nothing is reported and nothing is refused.
    EXPECT_EQ(collect(numberedTable({}, 12), true, false), Prices{});
}

// The three price columns are just enough for a message table, which reads position 3. The last
// row has to give 2499 * 100 + 3 = 249903, so reading can't stop early.
TEST(MessageLastPrices, LongTablesAreReadWhole) {
    std::vector<std::string> symbols;
    for (int i = 0; i < 2500; ++i) symbols.push_back("s" + std::to_string(i));
    Prices prices = collect(numberedTable(symbols, 3), false, false);
    ASSERT_EQ(prices.size(), symbols.size());
    EXPECT_EQ(prices[2499], (std::pair<std::string, double>{"s2499", 249903}));
}

// The dictionary a snapshot handler builds from message texts.
ConstantSP snapshotDict(const std::vector<std::string>& texts) {
    // The table with no rows only supplies names and types. The positions 0, 3 and 4 point at
    // symbol, lastPrice and close in that list.
    QuotationHandler handler;
    handler.setSchema(nullptr,
                      TableSP(Util::createTable({"symbol", "symbolSource", "timestamp", "lastPrice", "close"},
                                                std::vector<int>{DT_STRING, DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_DOUBLE},
                                                0, 0)),
                      0, 3, 4);
    // A later text for the same symbol replaces the earlier one, so the dictionary ends up with
    // one message per symbol.
    for (const std::string& text : texts) handler.appendCombineQuotation(text);
    return handler.getDict();
}

// Builds the outer dictionary by hand, so that entries can be left out of a message. Its keys are
// "m0", "m1" and so on, not symbols, so the symbol has to come from the message itself.
DictionarySP messages(const std::vector<std::vector<std::pair<const char*, ConstantSP>>>& entries) {
    DictionarySP dict = bttest::dictionary();
    int i = 0;
    for (const auto& fields : entries) {
        DictionarySP message = bttest::dictionary();
        for (const auto& [key, value] : fields) message->set(key, value);
        dict->set("m" + std::to_string(i++), ConstantSP(message.get()));
    }
    return dict;
}

TEST(MessageLastPrices, DictionariesReadTheirEntriesByName) {
    // The first and third texts have the same symbol, so 10.6 and 10.1 replace 10.5 and 10.0. The
    // second has an empty lastPrice but a close of 9.0.
    ConstantSP dict = snapshotDict({"600000.XSHG,XSHG,2024.01.02T09:30:00.000,10.5,10.0",
                                    "000001.XSHE,XSHE,2024.01.02T09:30:00.000,,9.0",
                                    "600000.XSHG,XSHG,2024.01.02T09:30:01.000,10.6,10.1"});
    EXPECT_EQ(collect(dict, false, false), (Prices{{"600000.XSHG", 10.6}}));  // a null lastPrice is skipped
    // By close, both symbols are reported: the null lastPrice of 000001.XSHE no longer matters.
    EXPECT_EQ(collect(dict, false, true), (Prices{{"600000.XSHG", 10.1}, {"000001.XSHE", 9.0}}));
}

// An absent entry is an error, unlike a null value, which is skipped.
TEST(MessageLastPrices, Refusals) {
    struct Case {
        const char* what;
        ConstantSP message;
        bool useClose;
        std::string error;
    };
    // The "no close" message does have a lastPrice, so close has no fallback. An empty dictionary
    // has no entry to refuse and ends in "ok". The narrow table has positions 0 to 2, while the
    // price is expected at 3.
    const std::vector<Case> cases = {
        {"no lastPrice", messages({{{"symbol", bttest::str("600000.XSHG")}}}), false,
         "[PLUGIN::BACKTEST] Can't get last price infomation of symbol 600000.XSHG."},
        {"no close", messages({{{"symbol", bttest::str("600000.XSHG")}, {"lastPrice", bttest::f64(1)}}}), true,
         "[PLUGIN::BACKTEST] Can't get close infomation of symbol 600000.XSHG."},
        {"no symbol", messages({{{"lastPrice", bttest::f64(1)}}}), false,
         "[PLUGIN::BACKTEST] Can't get symbol infomation."},
        {"a value that is no message", bttest::dictionary(), false, "ok"},
        {"a vector", bttest::doubles({1.0}), false, "[PLUGIN::BACKTEST] Invalid data form."},
        {"nothing", ConstantSP(), false, "[PLUGIN::BACKTEST] Invalid data form."},
        {"a table too narrow", numberedTable({"a"}, 2), false, "[PLUGIN::BACKTEST] Invalid data form."},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bttest::outcome([&] { collect(c.message, false, c.useClose); }), c.error) << c.what;
    // The outer form is right here, but the entry is a number and not a message dictionary, which
    // gives the same refusal as a wrong outer form.
    DictionarySP notMessages = bttest::dictionary();
    notMessages->set("x", bttest::f64(1));
    EXPECT_EQ(bttest::outcome([&] { collect(notMessages, false, false); }), "[PLUGIN::BACKTEST] Invalid data form.");
}

}  // namespace
