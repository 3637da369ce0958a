/*
 * Feeds small in-memory tables to the checks on quotation data: row order, prices, quantities,
 * stock exchanges, trading hours and asset codes. The helpers build the columns, the check runs
 * inside a lambda given to outcome, and the result is compared with "ok" or with the whole refusal
 * text, so a changed word, row number or time fails a test. Several tests run the same texts as a
 * STRING and as a SYMBOL column, which must give the same result. QuotationOrder carries its last
 * time from one check to the next, so unrelated tables need an object of their own; the other
 * checks are plain functions over one table.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "BacktestTestValues.h"
#include "backtest/QuotationChecks.h"
#include "hcx/VectorFactory.h"

using namespace bttest;
using namespace hcx::BacktestPlugin;

namespace {

constexpr long long MINUTE = 60000;
// Milliseconds since 1970: 19786 whole days, then 9 hours and 30 minutes. The LL suffix matters,
// since 19786 * 86400000 is about 1.7e12 and would overflow an int.
constexpr long long NINE_THIRTY = 19786LL * 86400000 + 9 * 3600000 + 30 * MINUTE;  // 2024.03.04T09:30

// The vector starts with size 0 and room for the names, because append adds after the current
// size. Created at full size, it would hold the blank rows first and the names behind them.
ConstantSP symbols(std::initializer_list<const char*> names) {
    VectorSP v = Util::createVector(DT_STRING, 0, static_cast<INDEX>(names.size()));
    for (const char* name : names) v->append(new String(name));
    return v;
}

// The same texts as a SYMBOL column (codes into a pool), which the checks read by code.
ConstantSP asSymbolColumn(const ConstantSP& texts) {
    // Appends the whole STRING column in one call, so equal texts end up as equal codes. An empty
    // input skips the append and gives an empty column; an append that reports failure throws, so
    // that a test cannot go on with a half-filled column.
    VectorSP v = Util::createVector(DT_SYMBOL, 0, texts->size());
    if (texts->size() > 0 && !v->append(texts, 0, texts->size())) throw RuntimeException("not texts");
    return v;
}

// Each number is a count of minutes after 2024.03.04T09:30, so 1 is 09:31 and 2880, two days of
// 1440 minutes, is 2024.03.06T09:30. Unlike the symbols, the rows exist from the start and are set
// by index.
ConstantSP times_(std::initializer_list<long long> minutes) {
    ConstantSP v = Util::createVector(DT_TIMESTAMP, static_cast<INDEX>(minutes.size()));
    INDEX i = 0;
    for (long long m : minutes) v->setLong(i++, NINE_THIRTY + m * MINUTE);
    return v;
}

const std::string P = "[PLUGIN::BACKTEST] ";

// Builds the refusal for a row that goes back in time. The caller passes row and symbol as one
// text, such as "3 (B)", and the word "row" as part of the earlier one, because that may also read
// "a row given earlier".
std::string back(const char* lead, const char* row, const char* time, const char* earlier, const char* earlierTime) {
    return P + lead + " Row " + row + " is at " + time + ", before " + earlier + " at " + earlierTime + ".";
}

// Each case is one table under one set of rules, checked by a fresh QuotationOrder. The order
// holds over the whole table and not only within a symbol: B at 09:30 after A at 09:32 is refused
// although B's own previous row is 09:31 and A's rows are in order.
TEST(QuotationOrder, NoRowIsEarlierThanARowGiven) {
    struct Case {
        const char* name;
        ConstantSP symbols;
        ConstantSP times;
        QuotationOrderRules rules;
        std::string expected;
    };
    // Four rule sets, each differing from the defaults in one respect, so that a case shows what
    // that one rule changes. The default set refuses a time repeated by a symbol and a second END
    // row.
    const QuotationOrderRules plain;
    QuotationOrderRules shared;
    shared.sharedTimes = true;
    QuotationOrderRules perAsset;
    perAsset.endRowPerAsset = true;
    // With these texts set, a time of 0 is refused in the given words, and a row going back is
    // refused with backText in place of the default sentence.
    QuotationOrderRules strict;
    strict.zeroTimeText = "Quotation timestamp can'te be zero.";
    strict.backText = "The timestamp of quotation must be incremental.";
    const char* times = "The times of quotation must be increasive.";
    // The default refusal has two wordings. Going from 2024.03.06 to 2024.03.04 crosses a date and
    // gives the "dates" text, while 09:34 to 09:33 on one day gives the "times" text. An END row's
    // own time is not held to the order: END at 09:30 after A at 09:31 passes. Both END refusals
    // name row 1, the first END row.
    const std::vector<Case> cases = {
        {"in order", symbols({"A", "A", "A"}), times_({1, 2, 3}), plain, "ok"},
        {"symbols interleaved in time", symbols({"A", "B", "A", "B"}), times_({1, 1, 2, 2}), plain, "ok"},
        {"another symbol earlier", symbols({"A", "B", "A", "B"}), times_({1, 1, 2, 0}), plain,
         back(times, "3 (B)", "2024.03.04T09:30:00.000", "row 2 (A)", "2024.03.04T09:32:00.000")},
        {"sorted by symbol, then time", symbols({"A", "A", "B", "B"}), times_({1, 2880, 1, 2}), plain,
         back("The dates of quotation must be increasive.", "2 (B)", "2024.03.04T09:31:00.000", "row 1 (A)",
              "2024.03.06T09:30:00.000")},
        {"one symbol back within the day", symbols({"A", "A", "A"}), times_({1, 4, 3}), plain,
         back(times, "2 (A)", "2024.03.04T09:33:00.000", "row 1 (A)", "2024.03.04T09:34:00.000")},
        {"the engine's own text", symbols({"A", "A"}), times_({4, 3}), strict,
         back("The timestamp of quotation must be incremental.", "1 (A)", "2024.03.04T09:33:00.000", "row 0 (A)",
              "2024.03.04T09:34:00.000")},
        {"one time twice", symbols({"A", "B", "A"}), times_({2, 2, 2}), plain,
         P + "The times of quotation must be increasive for each symbol: row 2 (A) repeats the time "
             "2024.03.04T09:32:00.000 of an earlier row of its symbol."},
        {"one time twice, shared times", symbols({"A", "A"}), times_({2, 2}), shared, "ok"},
        {"a time of 0 where refused", symbols({"A", "A"}), {}, strict,
         P + "Quotation timestamp can'te be zero. At row 1 (A)."},
        {"END last", symbols({"A", "END"}), times_({1, 0}), plain, "ok"},
        {"an END row per asset", symbols({"A", "END", "END"}), times_({1, 0, 0}), perAsset, "ok"},
        {"a second END row", symbols({"A", "END", "END"}), times_({1, 0, 0}), plain,
         P + "The END row must be the last row of its table, but 1 row follows it (row 1)."},
        {"rows after END", symbols({"A", "END", "A", "END"}), times_({1, 2, 3, 4}), perAsset,
         P + "The END row must be the last row of its table, but 1 row follows it (row 1)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConstantSP stamps = c.times;
        // The zero-time case leaves its times null, because times_ can only give offsets from
        // 09:30. Here it gets two rows, 09:31 and then a plain 0, which is the value the strict
        // rules refuse at row 1.
        if (stamps.isNull()) {  // a time of 0 after a row of its symbol
            stamps = times_({1, 0});
            stamps->setLong(1, 0);
        }
        // The second pass reads the same symbols through SYMBOL codes. The order object is made
        // inside the loop: kept from the first pass, it would still hold that pass's last time and
        // refuse the early rows of the second.
        for (const ConstantSP& column : {c.symbols, asSymbolColumn(c.symbols)}) {
            SCOPED_TRACE(column->getType() == DT_SYMBOL ? "SYMBOL" : "STRING");
            QuotationOrder order;
            order.setRules(c.rules);
            EXPECT_EQ(outcome([&] { order.check(column, stamps); }), c.expected);
        }
    }
}

// The last time is carried over tables and symbols alike. After the second table it is 09:37, from
// A, so a first row of C at 09:36 is refused although C is new. The refusal can no longer give a
// row number for A, so it says "a row given earlier".
TEST(QuotationOrder, ALaterTableContinuesFromTheLastTime) {
    QuotationOrder order;
    EXPECT_EQ(outcome([&] { order.check(symbols({"A", "B"}), times_({1, 5})); }), "ok");
    EXPECT_EQ(outcome([&] { order.check(symbols({"B", "A"}), times_({6, 7})); }), "ok");
    EXPECT_EQ(outcome([&] { order.check(symbols({"C"}), times_({6})); }),
              back("The times of quotation must be increasive.", "0 (C)", "2024.03.04T09:36:00.000",
                   "a row given earlier (A)", "2024.03.04T09:37:00.000"));
    // A floor held from other tables (the multi-asset per-asset form).
    QuotationOrder other;
    // After the refused table lastTime still gives 09:37, which becomes the floor of a new object.
    // Only the time is handed over, so this refusal names no symbol in brackets after "a row given
    // earlier".
    other.holdFrom(order.lastTime());
    EXPECT_EQ(outcome([&] { other.check(symbols({"D"}), times_({3})); }),
              back("The times of quotation must be increasive.", "0 (D)", "2024.03.04T09:33:00.000",
                   "a row given earlier", "2024.03.04T09:37:00.000"));
}

TEST(QuotationOrder, BlocksOfManyRows) {
    // The check reads 1024-row blocks: a fault in the third block is found at its row.
    const INDEX n = 3000;
    VectorSP names = Util::createVector(DT_STRING, 0, n);
    ConstantSP stamps = Util::createVector(DT_TIMESTAMP, n);
    for (INDEX i = 0; i < n; ++i) {
        names->append(new String(i % 2 == 0 ? "A" : "B"));
        // Rows are one second apart, except that row 2500 gets 2000 seconds: 33 minutes 20 seconds
        // after 09:30 is 10:03:20. Row 2499 stands at 2499 seconds, which is 10:11:39. Rows 2048
        // to 3071 form the third block, and even rows are A, odd ones B.
        stamps->setLong(i, NINE_THIRTY + (i == 2500 ? 2000 : i) * 1000);
    }
    QuotationOrder order;
    EXPECT_EQ(outcome([&] { order.check(names, stamps); }),
              back("The times of quotation must be increasive.", "2500 (A)", "2024.03.04T10:03:20.000",
                   "row 2499 (B)", "2024.03.04T10:11:39.000"));
}

TEST(QuotationPrices, PriceColumnsByName) {
    // Makes two rows whose third column has the name under test. Row 0 holds a sound 10, and row 1
    // holds the value in question, so a refusal names row 1 and shows that the check reads past
    // the first row.
    auto bars = [](double close, const char* name) {
        TableSP t = table({"symbol", "tradeTime", name, "signal"}, {DT_STRING, DT_TIMESTAMP, DT_DOUBLE, DT_DOUBLE}, 2);
        t->getColumn(2)->setDouble(0, 10.0);
        t->getColumn(2)->setDouble(1, close);
        t->getColumn(3)->setDouble(0, -5.0);  // not a price: left alone
        t->getColumn(3)->setDouble(1, -5.0);
        return t;
    };
    struct Case {
        const char* name;
        TableSP table;
        std::string expected;
    };
    // Ending of the refusal when no upper limit is set. With a finite limit the text names the
    // range instead, as the last expectation of this test shows.
    const std::string tail = ": a price is empty or a number not below 0.";
    // Which columns count as prices is decided by name: -1 is refused in "close" but left alone in
    // "signalPrice". Empty and 0 are both accepted, so the lower bound is "not below 0" and not
    // "above 0".
    const std::vector<Case> cases = {
        {"sound", bars(10.5, "close"), "ok"},
        {"tick price, not a tick table", bars(-1, "price"), "ok"},
        {"empty", bars(NULL_DOUBLE, "close"), "ok"},
        {"zero", bars(0, "lastPrice"), "ok"},
        {"negative", bars(-1, "close"), "[PLUGIN::BACKTEST] The quote column close holds -1 at row 1" + tail},
        // The engine keeps no infinite or NaN double: either is stored as empty, no price.
        {"infinite", bars(INFINITY, "high"), "ok"},
        {"NaN", bars(std::nan(""), "low"), "ok"},
        {"very large, no limit", bars(1e300, "open"), "ok"},
        {"a column of another name", bars(-1, "signalPrice"), "ok"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The limit of INFINITY stands for no limit, which is why 1e300 passes. The false says
        // that the table is not a tick table, so a column called "price" is not looked at.
        EXPECT_EQ(outcome([&] { checkQuotationPrices(c.table, false, INFINITY); }), c.expected);
    }
    // The same -1 in "price" that passed above is refused once the flag says tick table, so that
    // name is a price column only there.
    EXPECT_EQ(outcome([&] { checkQuotationPrices(bars(-1, "price"), true, INFINITY); }),
              "[PLUGIN::BACKTEST] The quote column price holds -1 at row 1" + tail);
    // Beyond what the engine's simulator keeps, with the symbol when its column is given.
    EXPECT_EQ(outcome([&] { checkQuotationPrices(bars(1e16, "close"), false, 9.2e15, symbols({"A", "B"})); }),
              "[PLUGIN::BACKTEST] The quote column close holds 1e+16 at row 1 (B): a price is empty or a number "
              "from 0 and below 9.2e+15.");
}

}  // namespace

namespace {

// The check picks its columns by name, as the price check does: volume is read and signal is not.
// One table is changed step by step, so the second expectation still has the empty volume in row 1
// and must pass over it to reach row 2.
TEST(QuotationQuantities, NoQuantityBelowZero) {
    TableSP t = table({"symbol", "volume", "signal"}, {DT_STRING, DT_LONG, DT_LONG}, 3);
    for (INDEX i = 0; i < 3; ++i) {
        t->getColumn(0)->setString(i, i == 2 ? "B" : "A");
        t->getColumn(1)->setLong(i, 100);
        t->getColumn(2)->setLong(i, -5);  // not a quantity: left alone
    }
    t->getColumn(1)->setLong(1, NULL_LONG);  // empty: taken
    EXPECT_EQ(outcome([&] { checkQuotationQuantities(t, t->getColumn(0)); }), "ok");
    // Row 2 is the only row of symbol B, so the "(B)" in the refusal proves that the symbol is
    // read from the faulty row.
    t->getColumn(1)->setLong(2, -3);
    EXPECT_EQ(outcome([&] { checkQuotationQuantities(t, t->getColumn(0)); }),
              "[PLUGIN::BACKTEST] The quote column volume holds -3 at row 2 (B): a quantity is empty or a number "
              "not below 0.");
}

}  // namespace

// The expected texts follow one rule. A symbol without a dot gets the format refusal, as
// "600000XSHG" does. With a dot, the text from the first dot on must be exactly one of the three
// exchanges, or the source refusal follows: "60.0000.XSHG" fails because that part is
// ".0000.XSHG". Nothing is asked of the part before the dot, so ".XSHE" alone passes.
TEST(QuotationVenues, EveryStockRowNamesAKnownExchange) {
    const std::string format = P + "Invalid symbol format, it should be like 'xxxxxx.XSHG'. At row ";
    const std::string source = P + "Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'. At row ";
    struct Case {
        const char* name;
        ConstantSP symbols;
        std::string expected;
    };
    const Case cases[] = {
        {"the three exchanges and END", symbols({"600000.XSHG", "000001.XSHE", "430047.XBJE", "END"}), "ok"},
        {"no suffix after a sound repeat", symbols({"600000.XSHG", "600000.XSHG", "A"}),
         format + "2 (A): no order on it can trade."},
        {"another suffix", symbols({"600000.XSHG", "600000.SH"}), source + "1 (600000.SH): no order on it can trade."},
        {"a second dot", symbols({"600000.XSHG.X"}), source + "0 (600000.XSHG.X): no order on it can trade."},
        {"a dot before the exchange's", symbols({"60.0000.XSHG"}), source + "0 (60.0000.XSHG): no order on it can trade."},
        {"no dot before the exchange", symbols({"600000XSHG"}), format + "0 (600000XSHG): no order on it can trade."},
        {"lower case", symbols({"600000.xshg"}), source + "0 (600000.xshg): no order on it can trade."},
        {"a bad symbol twice", symbols({"600000.SH", "600000.SH"}), source + "0 (600000.SH): no order on it can trade."},
        {"the suffix alone", symbols({".XSHE"}), "ok"},
    };
    // With this rule on, the order check also looks for a symbol off the known exchanges, but only
    // notes its row and does not throw.
    QuotationOrderRules venues;
    venues.venueSymbols = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (const ConstantSP& column : {c.symbols, asSymbolColumn(c.symbols)}) {
            EXPECT_EQ(outcome([&] { checkQuotationVenues(column); }), c.expected);
            // The order check's pass finds the same row, once per symbol, and leaves its refusal
            // to the caller.
            ConstantSP stamps = Util::createVector(DT_TIMESTAMP, column->size());
            // Times rise by a minute a row, so the order rules have nothing to refuse, even for a
            // symbol that comes twice. A throw from check here would end the test, as the call is
            // not wrapped in outcome.
            for (INDEX row = 0; row < column->size(); ++row) stamps->setLong(row, NINE_THIRTY + row * MINUTE);
            QuotationOrder order;
            order.setRules(venues);
            order.check(column, stamps);
            const INDEX found = order.offVenueRow();
            // A row of 0 or more is turned into its refusal text, and a negative one means none
            // was found. The text must equal that of checkQuotationVenues, so the two ways of
            // finding the row cannot drift apart.
            EXPECT_EQ(found >= 0 ? outcome([&] { refuseOffVenueRow(column, found); }) : "ok", c.expected);
        }
    }
    // Only the stock rows of a multi-asset table (code 0) name an exchange.
    VectorSP codes = Util::createVector(DT_INT, 0, 2);
    codes->append(new Int(1));
    codes->append(new Int(0));
    // IF2403 has no dot and would be refused, but its code is 1, so the row is passed over and
    // only 600000.XSHG, with code 0, is judged.
    EXPECT_EQ(outcome([&] { checkQuotationVenues(symbols({"IF2403", "600000.XSHG"}), codes); }), "ok");
    EXPECT_EQ(outcome([&] { checkQuotationVenues(asSymbolColumn(symbols({"IF2403", "600000.XSHG"})), codes); }), "ok");
    // Changing just the code of row 0 to 0 makes the same symbol a stock row, and it is now
    // refused.
    codes->setInt(0, 0);
    EXPECT_EQ(outcome([&] { checkQuotationVenues(symbols({"IF2403", "600000.XSHG"}), codes); }),
              format + "0 (IF2403): no order on it can trade.");
}

TEST(QuotationOrder, ManySymbolsAtATimeGrowTheSymbolsKnown) {
    // 100 symbols at each of two times (past the first table size), then one of them again.
    VectorSP names = Util::createVector(DT_STRING, 0, 201);
    VectorSP stamps = Util::createVector(DT_TIMESTAMP, 0, 201);
    for (INDEX row = 0; row < 201; ++row) {
        // Rows 0 to 99 and 100 to 199 each hold the symbols 600000 to 600099 once. Row 200 is
        // 600037 again at 09:31, the time row 137 already has for it, so the repeat must still be
        // found among 100 symbols known at that time.
        names->append(new String(std::to_string(600000 + (row == 200 ? 37 : row % 100)) + ".XSHG"));
        stamps->append(new Timestamp(NINE_THIRTY + (row < 100 ? 0 : MINUTE)));
    }
    QuotationOrderRules rules;
    rules.venueSymbols = true;
    // The explicit ConstantSP gives both list elements one type, without which the braced list
    // would not compile.
    for (const ConstantSP& column : {ConstantSP(names), asSymbolColumn(names)}) {
        QuotationOrder order;
        order.setRules(rules);
        EXPECT_EQ(outcome([&] { order.check(column, stamps); }),
                  P + "The times of quotation must be increasive for each symbol: row 200 (600037.XSHG) repeats the "
                      "time 2024.03.04T09:31:00.000 of an earlier row of its symbol.");
        // The symbols all end in .XSHG, so no row is noted even though the check ended in a
        // refusal for another reason.
        EXPECT_EQ(order.offVenueRow(), -1);
    }
}

TEST(QuotationOrder, SymbolsOfEveryLengthDifferingInOneCharacter) {
    // At one time, a symbol and the many texts that differ from it in one character only are
    // distinct rows (enough of them that their lookups meet); the symbol itself again repeats. Every
    // length, so that every character of the short codes and of the word-compared lengths takes part.
    const std::string letters = "ABCDEFGHIJKLMNOPQRST";
    for (size_t length = 1; length <= letters.size(); ++length) {
        SCOPED_TRACE(length);
        const std::string base = letters.substr(0, length);
        // The base and its one-character variants, and the base once more when `repeated`.
        auto table = [&](bool repeated, ConstantSP& stamps) {
            VectorSP names = Util::createVector(DT_STRING, 0, 0);
            names->append(new String(base));
            for (size_t at = 0; at < length; ++at) {
                // The base is upper case and the 36 replacements are lower case letters and
                // digits, so no variant equals the base or another variant. A length of 3 gives 3
                // * 36 = 108 variants.
                for (char letter : std::string("abcdefghijklmnopqrstuvwxyz0123456789")) {
                    std::string other = base;
                    other[at] = letter;
                    names->append(new String(other));
                }
            }
            if (repeated) names->append(new String(base));
            VectorSP times = Util::createVector(DT_TIMESTAMP, 0, 0);
            // With one time for all rows, the order itself is never broken, and only a symbol
            // mistaken for another, or a true repeat, can cause a refusal.
            for (INDEX row = 0; row < names->size(); ++row) times->append(new Timestamp(NINE_THIRTY));
            stamps = times;
            return ConstantSP(names);
        };
        ConstantSP stamps;
        const ConstantSP distinct = table(false, stamps);
        for (const ConstantSP& column : {distinct, asSymbolColumn(distinct)}) {
            QuotationOrder order;
            EXPECT_EQ(outcome([&] { order.check(column, stamps); }), "ok");
        }
        // The base is row 0 and its variants fill rows 1 to 36 * length, so its second copy is at
        // row 36 * length + 1: row 37 for length 1 and row 721 for length 20.
        const ConstantSP again = table(true, stamps);
        for (const ConstantSP& column : {again, asSymbolColumn(again)}) {
            QuotationOrder order;
            EXPECT_EQ(outcome([&] { order.check(column, stamps); }),
                      P + "The times of quotation must be increasive for each symbol: row " + std::to_string(36 * length + 1) +
                          " (" + base + ") repeats the time 2024.03.04T09:30:00.000 of an earlier row of its symbol.");
        }
    }
}

TEST(QuotationVenues, ABadSymbolInALaterBlockOfASymbolColumn) {
    // Sound symbols repeat over blocks of 1024 rows; the bad one comes once, late, in a pool
    // shared with another column that holds texts this one does not.
    VectorSP other = Util::createVector(DT_SYMBOL, 0, 1);
    // This text would be refused if the check judged every entry of the shared pool. The expected
    // refusal names 000001.SZ instead, so only texts that the column's own rows use may count.
    other->append(new String("unused.SH"));
    VectorSP column = other->getInstance(0);
    for (INDEX row = 0; row < 3000; ++row)
        column->append(new String(row == 2500 ? "000001.SZ" : row % 2 ? "600000.XSHG" : "000001.XSHE"));
    EXPECT_EQ(outcome([&] { checkQuotationVenues(column); }),
              P + "Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'. At row 2500 (000001.SZ): no order on it "
                  "can trade.");
}

TEST(QuotationHours, ATableWithNoRowInTheHoursIsRefused) {
    constexpr long long HOUR = 60 * MINUTE;
    // Offsets here are milliseconds from 09:30, not minutes as in times_, so that the bounds can
    // be tested to the millisecond.
    auto at = [](std::initializer_list<long long> offsets) {
        ConstantSP v = Util::createVector(DT_TIMESTAMP, static_cast<INDEX>(offsets.size()));
        INDEX i = 0;
        for (long long o : offsets) v->setLong(i++, NINE_THIRTY + o);
        return v;
    };
    const std::string refused = P + "No row of the quotation table falls in the trading hours (after 09:15:00 and "
                                     "up to 15:00:00), so every order would be rejected: the first, ";
    const QuotationWindow all;
    // One row in the hours is enough. Row 0 is at 01:30, eight hours before 09:30, and row 1 is a
    // millisecond after 09:30, so the table passes.
    EXPECT_EQ(outcome([&] { checkQuotationHours(symbols({"A", "A"}), at({-8 * HOUR, 1}), all); }), "ok");
    EXPECT_EQ(outcome([&] { checkQuotationHours(symbols({"A", "B"}), at({-8 * HOUR, -8 * HOUR + MINUTE}), all); }),
              refused + "row 0 (A), is at 2024.03.04T01:30:00.000 (times are the exchange's local times).");
    // 09:15:00 itself is outside; an END row inside the hours counts for nothing.
    EXPECT_EQ(outcome([&] { checkQuotationHours(symbols({"A", "END"}), at({-15 * MINUTE, 0}), all); }),
              refused + "row 0 (A), is at 2024.03.04T09:15:00.000 (times are the exchange's local times).");
    // The close's quote (15:00:00) is the session's last; a millisecond later is after it.
    EXPECT_EQ(outcome([&] { checkQuotationHours(symbols({"A"}), at({5 * HOUR + 30 * MINUTE}), all); }), "ok");
    EXPECT_EQ(outcome([&] { checkQuotationHours(symbols({"A"}), at({5 * HOUR + 30 * MINUTE + 1}), all); }),
              refused + "row 0 (A), is at 2024.03.04T15:00:00.001 (times are the exchange's local times).");
    // Rows outside the window are given to nobody; a table of none is not refused.
    QuotationWindow late;
    // The window now starts at 10:30, so rows a few milliseconds after 09:30 lie outside it. In
    // the second expectation row 0 is therefore skipped, and the refusal names row 1 at 17:30 as
    // the first row.
    late.start = NINE_THIRTY + HOUR;
    EXPECT_EQ(outcome([&] { checkQuotationHours(symbols({"A", "A"}), at({1, 2}), late); }), "ok");
    EXPECT_EQ(outcome([&] { checkQuotationHours(symbols({"A", "B"}), at({1, 8 * HOUR}), late); }),
              refused + "row 1 (B), is at 2024.03.04T17:30:00.000 (times are the exchange's local times).");
}

// A code column of a wider or fractional number type: the first value an INT would cut or wrap into
// another code, END rows left out, nulls left to the INT reading; an INT or SHORT column is exact.
TEST(QuotationCodes, AWholeNumberOfAnyNumberTypeIsACode) {
    // Values are given as doubles for any column type, and NULL_DOUBLE becomes a null of that
    // type. A LONG keeps 4294967298 exactly, as a double holds whole numbers of that size without
    // loss.
    auto column = [](DATA_TYPE type, std::vector<double> values) {
        VectorSP v = Util::createVector(type, static_cast<INDEX>(values.size()));
        for (INDEX i = 0; i < v->size(); ++i) {
            if (values[i] == NULL_DOUBLE) v->setNull(i); else v->setDouble(i, values[i]);
        }
        return ConstantSP(v);
    };
    // A row of -1 means that each code is whole and in range, and then value is not compared.
    struct Case {
        const char* name;
        ConstantSP codes;
        ConstantSP symbols;
        INDEX row;
        double value;
    };
    const ConstantSP three = symbols({"BTCUSDT", "BTCUSDT-PERP", "ETHUSDT"});
    // Each bad value would pass for a valid code if it were simply converted: 2.5 cuts to 2, -0.5
    // cuts to 0, and 4294967298, which is 2^32 + 2, wraps to 2. END rows are recognised in STRING
    // and SYMBOL columns alike, so 2.5 or 7.5 beside END is passed over.
    const std::vector<Case> cases = {
        {"whole doubles and a null", column(DT_DOUBLE, {0, NULL_DOUBLE, 3}), three, -1, 0},
        {"a half", column(DT_DOUBLE, {0, 2.5, 3}), three, 1, 2.5},
        {"below 0 by a half", column(DT_DOUBLE, {-0.5, 2, 3}), three, 0, -0.5},
        {"past INT", column(DT_DOUBLE, {0, 2, 1e300}), three, 2, 1e300},
        {"a LONG past INT", column(DT_LONG, {0, 4294967298.0, 3}), three, 1, 4294967298.0},
        {"a FLOAT", column(DT_FLOAT, {0, 3.75, 3}), three, 1, 3.75},
        {"the END row's code is not read", column(DT_DOUBLE, {0, 2.5, 3.5}), symbols({"BTCUSDT", "END", "ETHUSDT"}), 2,
         3.5},
        {"nor in a SYMBOL column", column(DT_DOUBLE, {7.5, 2}), asSymbolColumn(symbols({"END", "BTCUSDT"})), -1, 0},
        {"an INT column is read as it is", column(DT_INT, {0, 7, 3}), three, -1, 0},
    };
    for (const Case& c : cases) {
        double value = 0;
        EXPECT_EQ(firstRowNotWholeCode(c.codes, c.symbols, value), c.row) << c.name;
        if (c.row >= 0) EXPECT_EQ(value, c.value) << c.name;
    }
    // A bad value past the first block is found in its own block.
    std::vector<double> many(Util::BUF_SIZE + 5, 1.0);
    many.back() = 1.5;
    double value = 0;
    EXPECT_EQ(firstRowNotWholeCode(column(DT_DOUBLE, many), nullptr, value), static_cast<INDEX>(many.size()) - 1);
    EXPECT_EQ(value, 1.5);
}
