// The stock engine's text message streams (dataType 0): with a frequency, periods of entrust and
// trade messages closed by a later message or "END"; without one, tick and snapshot groups cut by
// kind and timestamp. What each callback sees, and in which order, through whole runs.
#include <gtest/gtest.h>

#include "DiscardedStockBacktestEngine/TextStreamState.h"
#include "StockTestSupport.h"
#include "mes/StockEngineViews.h"
#include "hcx/MetaCode.h"
#include "hcx/TemporalText.h"
#include "mes/SimulatorPlugin.h"

namespace bttest {
namespace {

using Engine = std::unique_ptr<StockBacktestEngine>;

// The day is pasted after a literal 0, so it has to stay within 1 to 9: at("09:30:00.001", 4)
// parses "2023.01.04T09:30:00.001". The parse result is dereferenced at once, so the clock must be
// a complete, well-formed time.
long long at(const std::string& clock, int day = 3) {
    return *text::parseTimestamp("2023.01.0" + std::to_string(day) + "T" + clock);
}

// One message: "entrust", "trade", "snapshot", "END" or any other type, its time and symbol.
struct Msg {
    // Goes unchanged into the type column, so a misspelt type reaches the engine as written. For
    // "END" the clock, symbol and price are ignored and only the day counts.
    std::string type;
    std::string clock;
    // The suffix also picks the exchange field of the message text, so a Shenzhen message needs
    // nothing but a symbol ending in ".XSHE".
    std::string symbol = "600000.XSHG";
    int day = 3;
    double price = 10.0;
};

// Builds the same text that at() parses, so the timestamp inside a message text agrees with the
// time column of its row.
std::string stamp(const Msg& m) { return "2023.01.0" + std::to_string(m.day) + "T" + m.clock; }

// Entrust messages are limit orders numbered by `number`; trades report order 1.
std::string messageText(const Msg& m, INDEX number) {
    // Anything without ".XSHE" counts as Shanghai.
    const std::string source = m.symbol.find(".XSHE") != std::string::npos ? "XSHE" : "XSHG";
    if (m.type == "snapshot") {
        // Fifteen comma-separated fields in the order of snapshotColumns in
        // IndicatorsJoinTheMessages. The empty one between the last quantity and the sequence
        // number 1 is the signal; the trailing 10.0 is the previous close.
        return m.symbol + "," + source + "," + stamp(m) + "," + std::to_string(m.price) +
               ",11.0,9.0,100,100,9.99,100,10.01,100,,1,10.0";
    }
    // Two fields at once, sourceType and orderType: "1,0" for a trade, "0,2" for an entrust. A
    // type that is neither trade nor snapshot also gets the entrust layout, which is enough for
    // the messages refused by their type.
    const std::string kind = m.type == "trade" ? "1,0" : "0,2";
    // An entrust carries its own number twice, as buyNo here and as the closing seqNum. A trade
    // keeps its number for seqNum and names order 1 as the buyer; sellNo is 0 for both.
    const std::string buyNo = m.type == "trade" ? "1" : std::to_string(number);
    return m.symbol + "," + source + "," + stamp(m) + "," + kind + "," + std::to_string(m.price) + ",100," + buyNo +
           ",0,1,1," + std::to_string(number);
}

// Turns a list of messages into one batch for appendQuotationMsg, one row per message in list
// order. Nothing is sorted, so a test can hand over times that run backwards.
TableSP messages(const std::vector<Msg>& list) {
    // Order numbers stay distinct across the batches of a run.
    static INDEX nextNumber = 1;
    const INDEX n = static_cast<INDEX>(list.size());
    VectorSP time = Util::createVector(DT_TIMESTAMP, n), type = Util::createVector(DT_STRING, n);
    VectorSP text = Util::createVector(DT_STRING, n), symbol = Util::createVector(DT_STRING, n);
    for (INDEX i = 0; i < n; ++i) {
        const Msg& m = list[i];
        // An END row has no clock of its own and is placed at 15:00 of its day, so Msg{"END", ""}
        // never sends an empty clock to the parser.
        time->setLong(i, m.type == "END" ? at("15:00:00.000", m.day) : at(m.clock, m.day));
        type->setString(i, m.type);
        // The number moves on for snapshots too, although their text does not use it; END rows
        // take none.
        text->setString(i, m.type == "END" ? "" : messageText(m, nextNumber++));
        symbol->setString(i, m.type == "END" ? "END" : m.symbol);
    }
    // The column order is part of the engine's contract, not just the names: RefusedMessages
    // checks that a missing or wrongly typed column is refused.
    return Util::createTable({"time", "type", "text", "symbol"}, {time, type, text, symbol});
}

// Gives "-" both when the context has no trade date and when the date is null, so a log line can
// always be built and a missing date shows up as a mismatch instead of a crash.
std::string dateOf(const DictionarySP& context) {
    ConstantSP date = context->getMember("tradeDate");
    return date.isNull() || date->isNull() ? "-" : text::formatDate(date->getInt());
}

// The context holds the configured start date until the first day opens.
// The size of a callback's message, and for tables the distinct timestamps of its rows.
std::string describe(const ConstantSP& message) {
    // A message that is not a table, such as a dictionary, is reported by its number of entries
    // alone.
    if (!message->isTable()) return std::to_string(message->size());
    std::string out = std::to_string(message->rows());
    const Table& t = static_cast<const Table&>(*message);
    // The lookup comes before the row loop, so a table with rows must have a "timestamp" column,
    // while an empty one gives just "0".
    const int timeColumn = t.getColumnIndex("timestamp");
    long long last = -1;
    for (INDEX r = 0; r < t.rows(); ++r) {
        const long long time = t.getColumn(timeColumn)->getLong(r);
        // Compares with the row before only, so a run of equal times prints once. Rows at
        // 09:30:00.500 and 09:30:01.000 give "2 09:30:00.500 09:30:01.000", two rows at
        // 09:30:00.000 give "2 09:30:00.000". Cutting 11 characters removes the date and the "T".
        if (time != last) out += " " + text::formatTimestamp(time).substr(11);
        last = time;
    }
    return out;
}

// Fixture for whole runs: textConfig picks the kind of stream, makeTextEngine wires callbacks that
// append to the inherited log, and a test compares that log with the expected lines. A test that
// builds several engines clears the log before each one, as they share it.
class TextMessageStream : public StockFixture {
public:
    // The frequency is in milliseconds and selects the stream: 1000 gives periods of one second, 0
    // the combined stream of ticks and exchange snapshots. With asTable false the quotation
    // callbacks get dictionaries instead of tables.
    BacktestConfig textConfig(long long frequency, bool asTable = true) {
        BacktestConfig config = stockConfig(0);
        config.frequency = frequency;
        // Kept opposite to the frequency, so a configuration never asks for periods and combined
        // quotations together.
        config.combineQuotation = frequency <= 0;
        config.msgAsTable = asTable;
        config.enableSubscriptionToTickQuotes = true;
        return config;
    }

    // Every callback logs its name, the context's trade date and, for quotation callbacks, its
    // message; beforeTrading also the long position of 600000.XSHG.
    Engine makeTextEngine(const BacktestConfig& config) {
        auto engine = std::make_unique<StockBacktestEngine>(heap(), uniqueName("txt"), config);
        // The callbacks need the engine's context while the owning pointer is moved out to the
        // caller. The raw pointer stays valid through that move, and the callbacks are used by
        // this engine's own runs.
        StockBacktestEngine* raw = engine.get();
        auto logger = [this, raw](const std::string& name) {
            return FunctionDefSP(new TestCallback(name, [this, raw, name](std::vector<ConstantSP>& args) {
                std::string line = name + " " + dateOf(raw->context);
                // The message is the second argument. Callbacks that get only the context, such as
                // beforeTrading, log no size, which is why their expected lines end after the date
                // or the held quantity.
                if (args.size() > 1) line += " " + describe(args[1]);
                if (name == "beforeTrading") {
                    // There may be no position for the symbol yet; that is logged as 0, the same
                    // as an empty position.
                    StockPosition* position = raw->findPosition("600000.XSHG");
                    line += " held " + std::to_string(position ? position->getPositionQty(true) : 0);
                }
                log.push_back(line);
            }));
        };
        // A null function stands for each callback that these tests leave out.
        FunctionDefSP none;
        engine->initializeEngine(heap(), none, logger("beforeTrading"), logger("onTick"), logger("onSnapshot"), none,
                                 none, logger("afterTrading"), logger("finalize"), none, nullptr);
        return engine;
    }
};

TEST_F(TextMessageStream, DataTypeZeroEnginesReplayIntoBothExchanges) {
    // Both kinds of stream have to build the two matching engines, and neither may build the quote
    // engine.
    for (long long frequency : {0LL, 1000LL}) {
        const std::string name = uniqueName("txt");
        StockBacktestEngine engine(heap(), name, textConfig(frequency));
        ASSERT_NE(engine.textStreams, nullptr);
        EXPECT_FALSE(engine.stockEngine.xshgEngine.isNull());
        EXPECT_FALSE(engine.stockEngine.xsheEngine.isNull());
        // Prices come from entrust and trade messages replayed into the exchange books, so no
        // separate quote engine is expected.
        EXPECT_TRUE(engine.stockEngine.quoteEngine.isNull());
        // Only the combined stream collects exchange snapshots.
        EXPECT_EQ(engine.textStreams->snapshots.hasSchema(), frequency == 0);
    }
}

TEST_F(TextMessageStream, FrequencyStreamRuns) {
    struct Case {
        const char* what;
        // Each inner list is one call of appendQuotationMsg, so a case can split a period over two
        // calls.
        std::vector<std::vector<Msg>> batches;
        std::vector<std::string> log;
    };
    // A period includes its upper end: with 1000 ms, 09:30:01.000 still belongs to the period
    // stamped 09:30:00.000, and 09:30:01.001 is the first message to close it. The message that
    // closes a period opens the next one, so it is missing from the expected log unless something
    // later closes that one too.
    const std::vector<Case> cases = {
        {"the first message closes the empty period 0 before the first day opens",
         {{{"entrust", "09:30:00.001"}}},
         {"onSnapshot 2023.01.03 0", "beforeTrading 2023.01.03 held 0"}},
        {"one period of both exchanges: ticks Shanghai first, then one snapshot stamped with the period's start",
         {{{"entrust", "09:30:00.001", "000001.XSHE"},
           {"entrust", "09:30:00.500"},
           {"trade", "09:30:01.000"},
           {"entrust", "09:30:01.001"}}},
         {"onSnapshot 2023.01.03 0", "beforeTrading 2023.01.03 held 0", "onTick 2023.01.03 2 09:30:00.500 09:30:01.000",
          "onTick 2023.01.03 1 09:30:00.001", "onSnapshot 2023.01.03 2 09:30:00.000"}},
        {"a period of one exchange gives one onTick; a batch ending mid-period leaves it open",
         {{{"entrust", "09:30:00.001"}}, {{"entrust", "09:30:00.900"}, {"entrust", "09:30:02.500"}}},
         {"onSnapshot 2023.01.03 0", "beforeTrading 2023.01.03 held 0", "onTick 2023.01.03 2 09:30:00.001 09:30:00.900",
          "onSnapshot 2023.01.03 1 09:30:00.000"}},
        {"END closes the open period before the settlement and finalize",
         {{{"entrust", "09:30:00.001"}, {"END", ""}}},
         {"onSnapshot 2023.01.03 0", "beforeTrading 2023.01.03 held 0", "onTick 2023.01.03 1 09:30:00.001",
          "onSnapshot 2023.01.03 1 09:30:00.000", "afterTrading 2023.01.03", "finalize 2023.01.03"}},
        {"the day's last period closes before its settlement",
         {{{"entrust", "09:30:00.001"}, {"entrust", "09:30:00.001", "600000.XSHG", 4}}},
         {"onSnapshot 2023.01.03 0", "beforeTrading 2023.01.03 held 0", "onTick 2023.01.03 1 09:30:00.001",
          "onSnapshot 2023.01.03 1 09:30:00.000", "afterTrading 2023.01.03", "beforeTrading 2023.01.04 held 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The log belongs to the fixture and would otherwise still hold the lines of the previous
        // case.
        log.clear();
        Engine engine = makeTextEngine(textConfig(1000));
        // The same engine takes the batches one after the other, so whatever the first leaves open
        // must survive until the second.
        for (const auto& batch : c.batches) engine->appendQuotationMsg(heap(), messages(batch));
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(TextMessageStream, TheBooksOutputTablesAreEmptiedWhenAPeriodCloses) {
    Engine engine = makeTextEngine(textConfig(1000));
    // Without this the loop at the end would pass on an empty list and prove nothing.
    ASSERT_FALSE(engine->stockEngine.bookOutputs.empty());
    // Messages over many periods: each period's book rows would otherwise stay for the whole run.
    std::vector<Msg> batch;
    // Fifty messages from 09:30:00.001 to 09:34:09.001, at least a second apart, so each falls
    // into its own period: i = 23 gives 09:32:03.001. Even and odd i alternate between Shanghai
    // and Shenzhen so that both books write output.
    for (int i = 0; i < 50; ++i) {
        const std::string clock = "09:3" + std::to_string(i / 10) + ":0" + std::to_string(i % 10) + ".001";
        batch.push_back({"entrust", clock, i % 2 ? "000001.XSHE" : "600000.XSHG"});
    }
    engine->appendQuotationMsg(heap(), messages(batch));
    // The bound does not depend on the number of messages; outputs that were kept would grow with
    // the fifty periods.
    for (const TableSP& output : engine->stockEngine.bookOutputs) EXPECT_LE(output->rows(), 2);
}

TEST_F(TextMessageStream, CombinedStreamRuns) {
    struct Case {
        const char* what;
        std::vector<Msg> messages;
        std::vector<std::string> log;
    };
    // Only delivered groups appear in a log. In the first case the entrust at 09:30:01.000 is
    // still waiting when the batch ends, so there is no second onTick. Unlike the stream with a
    // frequency, no empty snapshot comes before beforeTrading.
    const std::vector<Case> cases = {
        {"ticks t1, t1, snapshots t1, t1, tick t2",
         {{"entrust", "09:30:00.000"},
          {"trade", "09:30:00.000"},
          {"snapshot", "09:30:00.000"},
          {"snapshot", "09:30:00.000", "600001.XSHG"},
          {"entrust", "09:30:01.000"}},
         {"beforeTrading 2023.01.03 held 0", "onTick 2023.01.03 2 09:30:00.000",
          "onSnapshot 2023.01.03 2 09:30:00.000"}},
        {"snapshots t1 then t2: t1 goes when t2 arrives, t2 waits",
         {{"snapshot", "09:30:00.000"}, {"snapshot", "09:30:03.000"}},
         {"beforeTrading 2023.01.03 held 0", "onSnapshot 2023.01.03 1 09:30:00.000"}},
        {"END: the pending ticks, then the pending snapshots, then the settlement and finalize",
         {{"snapshot", "09:30:00.000"}, {"entrust", "09:30:00.000"}, {"snapshot", "09:30:03.000"}, {"END", ""}},
         {"beforeTrading 2023.01.03 held 0", "onSnapshot 2023.01.03 1 09:30:00.000",
          "onTick 2023.01.03 1 09:30:00.000", "onSnapshot 2023.01.03 1 09:30:03.000", "afterTrading 2023.01.03",
          "finalize 2023.01.03"}},
        {"a day's last ticks and snapshots reach the strategy with their own date, before the day's settlement",
         {{"snapshot", "14:59:00.000"},
          {"entrust", "14:59:57.000"},
          {"snapshot", "09:30:00.000", "600000.XSHG", 4}},
         {"beforeTrading 2023.01.03 held 0", "onSnapshot 2023.01.03 1 14:59:00.000",
          "onTick 2023.01.03 1 14:59:57.000", "afterTrading 2023.01.03", "beforeTrading 2023.01.04 held 0"}},
        {"a day ending on snapshots delivers them before its settlement",
         {{"entrust", "14:59:57.000"}, {"snapshot", "15:00:00.000"}, {"entrust", "09:30:00.000", "600000.XSHG", 4}},
         {"beforeTrading 2023.01.03 held 0", "onTick 2023.01.03 1 14:59:57.000",
          "onSnapshot 2023.01.03 1 15:00:00.000", "afterTrading 2023.01.03", "beforeTrading 2023.01.04 held 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        log.clear();
        // Each case needs a new engine, since a group left pending by one case would be delivered
        // in the next.
        Engine engine = makeTextEngine(textConfig(0));
        engine->appendQuotationMsg(heap(), messages(c.messages));
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(TextMessageStream, RefusedMessages) {
    struct Case {
        const char* what;
        long long frequency;
        std::vector<Msg> messages;
        // An empty error marks the malformed text case: its row is spoilt after the table is built
        // and its expected message is written out below.
        std::string error;
    };
    // Row numbers in the errors count from 0 within the batch, and the symbol in brackets is the
    // one of the refused row. The second and third cases put a valid row first, so the error has
    // to name row 1.
    const std::vector<Case> cases = {
        {"a snapshot with a frequency", 1000, {{"snapshot", "09:30:00.000"}},
         "[PLUGIN::BACKTEST] Invalid message type, only trade and entrust types are supported when the dataType is 0 "
         "and the frequency is greater than 0. At row 0 (600000.XSHG)."},
        {"a type differing in letter case", 0, {{"entrust", "09:30:00.000"}, {"Snapshot", "09:30:00.000"}},
         "[PLUGIN::BACKTEST] Wrong msgType: Snapshot. At row 1 (600000.XSHG)."},
        {"an earlier period", 1000, {{"entrust", "09:30:02.000"}, {"entrust", "09:30:00.500"}},
         "[PLUGIN::BACKTEST] The timestamp of quotation must be incremental. Row 1 (600000.XSHG) is at "
         "2023.01.03T09:30:00.500, before row 0 (600000.XSHG) at 2023.01.03T09:30:02.000."},
        {"a malformed text", 0, {{"entrust", "09:30:00.000"}, {"trade", "09:30:00.000", "600000.XSHG"}}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Engine engine = makeTextEngine(textConfig(c.frequency));
        TableSP table = messages(c.messages);
        if (c.error.empty()) {
            // Column 2 is the text. The time, type and symbol of the row stay valid, so nothing
            // but the text can cause the refusal.
            table->getColumn(2)->setString(1, "600000.XSHG,XSHG,not a time");
            EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), table); }),
                      "[PLUGIN::BACKTEST] Invalid quotation message: 600000.XSHG,XSHG,not a time. At row 1 "
                      "(600000.XSHG).");
        } else {
            EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), table); }), c.error);
        }
    }
    Engine engine = makeTextEngine(textConfig(0));
    const std::string layout =
        "[PLUGIN::BACKTEST] The messages of data type 0 need the columns time, type, text and symbol, in this order.";
    TableSP good = messages({{"entrust", "09:30:00.000"}});
    std::vector<std::string> names{"time", "type", "text", "symbol"};
    std::vector<ConstantSP> columns;
    for (int c = 0; c < 4; ++c) columns.push_back(good->getColumn(c));
    VectorSP numbers = Util::createVector(DT_INT, 1);
    // Three ways to break the layout: -1 drops the symbol column, 0 puts the string column "type"
    // in place of the times, 2 puts integers in place of the texts. The column names stay right in
    // the last two, so the types must be checked as well.
    for (const int wrong : {-1, 0, 2}) {
        // Names and columns are copied for each round, so one broken layout does not carry over
        // into the next.
        std::vector<std::string> n = names;
        std::vector<ConstantSP> cols = columns;
        if (wrong < 0) {
            n.pop_back();
            cols.pop_back();
        } else {
            cols[wrong] = wrong == 0 ? ConstantSP(columns[1]) : ConstantSP(numbers);
        }
        // All rounds use one engine, as does the zero timestamp below, so a refused batch must
        // leave it able to judge the next one.
        EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), Util::createTable(n, cols)); }), layout) << wrong;
    }
    TableSP zero = messages({{"entrust", "09:30:00.000"}});
    // Only the time column is zeroed; the text still carries its valid timestamp, so the check is
    // on the column.
    zero->getColumn(0)->setLong(0, 0);
    EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), zero); }),
              "[PLUGIN::BACKTEST] Quotation timestamp can'te be zero. At row 0 (600000.XSHG).");
}

TEST_F(TextMessageStream, LastPricesOfMessages) {
    // Messages go out as dictionaries here, the form that the direct call of updateStockLastPrice
    // at the end also uses.
    Engine engine = makeTextEngine(textConfig(0, false));
    // A null last price leaves the symbol's last price as it was.
    engine->appendQuotationMsg(heap(), messages({{"snapshot", "09:30:00.000"}, {"entrust", "09:30:01.000"}}));
    // The entrust at 09:30:01.000 is there to close the snapshot's group; the price 10.0 is Msg's
    // default.
    EXPECT_DOUBLE_EQ(engine->lastPrices.at("600000.XSHG"), 10.0);
    TableSP nullPrice = messages({{"snapshot", "09:30:02.000"}, {"entrust", "09:30:03.000"}});
    // The field after the timestamp, the last price, is empty; the other fields keep the values of
    // a normal snapshot.
    nullPrice->getColumn(2)->setString(0, "600000.XSHG,XSHG,2023.01.03T09:30:02.000,,11.0,9.0,100,100,9.99,100,10.01,"
                                          "100,,1,10.0");
    engine->appendQuotationMsg(heap(), nullPrice);
    EXPECT_DOUBLE_EQ(engine->lastPrices.at("600000.XSHG"), 10.0);

    // A tick without a price reaches the books as no price.
    TableSP nullTick = messages({{"trade", "09:30:04.000"}, {"entrust", "09:30:05.000"}});
    // A trade whose sixth field, the price, is empty. The entrust a second later closes its group,
    // so the tick is really processed and not just stored.
    nullTick->getColumn(2)->setString(0, "600000.XSHG,XSHG,2023.01.03T09:30:04.000,1,1,,100,1,0,1,1,1");
    EXPECT_EQ(outcome([&] { engine->appendQuotationMsg(heap(), nullTick); }), "ok");
    EXPECT_DOUBLE_EQ(engine->lastPrices.at("600000.XSHG"), 10.0);

    // A message for one symbol whose fields hold no last price at all. Unlike a null price, which
    // is passed over above, a missing field is an error that names the symbol.
    DictionarySP message(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    DictionarySP fields(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    fields->set("symbol", new String("600000.XSHG"));
    message->set("600000.XSHG", fields);
    EXPECT_EQ(outcome([&] { engine->updateStockLastPrice(message, false, false); }),
              "[PLUGIN::BACKTEST] Can't get last price infomation of symbol 600000.XSHG.");
}

TEST_F(TextMessageStream, ConfiguredPositionsAreHeldOnTheFirstDay) {
    for (long long frequency : {0LL, 1000LL}) {
        SCOPED_TRACE(frequency);
        log.clear();
        BacktestConfig config = textConfig(frequency);
        VectorSP symbol = Util::createVector(DT_STRING, 1), qty = Util::createVector(DT_LONG, 1);
        VectorSP price = Util::createVector(DT_DOUBLE, 1), last = Util::createVector(DT_DOUBLE, 1);
        symbol->setString(0, "600000.XSHG");
        qty->setLong(0, 500);
        price->setDouble(0, 9.5);
        last->setDouble(0, 10.0);
        // One row: 500 shares long of the symbol whose position the beforeTrading line reports.
        config.initialPosition =
            Util::createTable({"symbol", "longPosition", "costPrice", "closePrice"}, {symbol, qty, price, last});
        Engine engine = makeTextEngine(config);
        engine->appendQuotationMsg(heap(), messages({{"entrust", "09:30:00.001"}}));
        ASSERT_FALSE(log.empty());
        // The last line is compared, not the whole log, because with a frequency the empty
        // period's onSnapshot comes first. The single message leaves its own group open, so
        // beforeTrading is the last callback in both streams.
        EXPECT_EQ(log.back(), "beforeTrading 2023.01.03 held 500");
    }
}

TEST_F(TextMessageStream, ABatchInstallsThePreviousClosesOfItsOwnDay) {
    for (long long frequency : {0LL, 1000LL}) {
        SCOPED_TRACE(frequency);
        BacktestConfig config = textConfig(frequency);
        VectorSP symbol = Util::createVector(DT_STRING, 2), date = Util::createVector(DT_DATE, 2);
        VectorSP close = Util::createVector(DT_DOUBLE, 2);
        for (INDEX i = 0; i < 2; ++i) {
            symbol->setString(i, "300001.XSHE");
            // Dates are day numbers, so adding i gives January 3 with a close of 9.0 and January 4
            // with 9.5. Two different closes make it visible which day was installed.
            date->setInt(i, JAN_3 + static_cast<int>(i));
            close->setDouble(i, i == 0 ? 9.0 : 9.5);
        }
        config.prevClosePrice =
            config.convertPreClosePrice(Util::createTable({"symbol", "tradeDate", "prevClose"}, {symbol, date, close}));
        Engine engine = makeTextEngine(config);
        // The first two batches name only a Shanghai symbol, so 300001.XSHE is not seen until the
        // third batch, which is already the second one of January 4.
        engine->appendQuotationMsg(heap(), messages({{"entrust", "09:30:00.001"}}));
        engine->appendQuotationMsg(heap(), messages({{"entrust", "09:30:00.001", "600000.XSHG", 4}}));
        // A later batch of the same day: the Shenzhen book made now takes that day's close.
        engine->appendQuotationMsg(heap(), messages({{"entrust", "09:30:00.500", "300001.XSHE", 4}, {"END", "", "", 4}}));
        // The close is read back in thousandths: 9.5 gives 9500. The close of January 3 would give
        // 9000.
        EXPECT_EQ(MatchingEnginePlugin::shenzhenTickPreClose(engine->stockEngine.xsheEngine, "300001.XSHE"), 9500LL);
    }
}

TEST_F(TextMessageStream, APeriodSnapshotListsEachExchangesSymbolsAscending) {
    auto engine = std::make_unique<StockBacktestEngine>(heap(), uniqueName("txt"), textConfig(1000));
    std::vector<std::string> symbols;
    FunctionDefSP onSnapshot = new TestCallback("onSnapshot", [&](std::vector<ConstantSP>& args) {
        // Column 0 of the period snapshot is the symbol. The empty snapshot that comes before the
        // first day has no rows and adds nothing to the list.
        ConstantSP column = static_cast<Table&>(*args[1]).getColumn(0);
        for (INDEX r = 0; r < column->size(); ++r) symbols.push_back(column->getString(r));
    });
    FunctionDefSP onTick = new TestCallback("onTick", [](std::vector<ConstantSP>&) {});
    FunctionDefSP none;
    engine->initializeEngine(heap(), none, none, onTick, onSnapshot, none, none, none, none, none, nullptr);
    // The symbols arrive in descending order and with the exchanges mixed, so neither arrival
    // order nor one sort over everything gives the expected list: that sort would put 000001.XSHE
    // before 600000.XSHG.
    engine->appendQuotationMsg(heap(), messages({{"entrust", "09:30:00.001", "600002.XSHG"},
                                                 {"entrust", "09:30:00.002", "000002.XSHE"},
                                                 {"entrust", "09:30:00.003", "600001.XSHG"},
                                                 {"entrust", "09:30:00.004", "000001.XSHE"},
                                                 {"entrust", "09:30:00.005", "600000.XSHG"},
                                                 {"END", ""}}));
    EXPECT_EQ(symbols, (std::vector<std::string>{"600000.XSHG", "600001.XSHG", "600002.XSHG", "000001.XSHE",
                                                 "000002.XSHE"}));
}

// The column names of a message (a table, or the first entry of a dictionary: a table of ticks
// or a snapshot's row dictionary), and the values of its indicator column "v".
std::string columnsOf(const ConstantSP& message) {
    // For a dictionary only the first entry is looked at, so the caller's messages should hold a
    // single symbol.
    ConstantSP first = message->isTable() ? message : static_cast<Dictionary&>(*message).values()->get(0);
    std::string out;
    if (first->isTable()) {
        const Table& t = static_cast<const Table&>(*first);
        for (INDEX c = 0; c < t.columns(); ++c) out += t.getColumnName(static_cast<int>(c)) + " ";
        const int v = t.getColumnIndex("v");
        // Without the indicator the text ends after the column names and has no "=", so a missing
        // "v" differs from a "v" column without rows, which ends in "v =".
        if (v < 0) return out;
        out += "=";
        for (INDEX r = 0; r < t.rows(); ++r) out += " " + t.getColumn(v)->getString(r);
    } else {
        ConstantSP keys = static_cast<Dictionary&>(*first).keys();
        std::vector<std::string> names;
        for (INDEX i = 0; i < keys->size(); ++i) names.push_back(keys->getString(i));
        // Sorting makes the text independent of the dictionary's key order. For a row dictionary
        // only the keys are listed, so such a case shows that "v" is present but not its value.
        std::sort(names.begin(), names.end());
        for (const std::string& name : names) out += name + " ";
    }
    return out;
}

TEST_F(TextMessageStream, IndicatorsJoinTheMessages) {
    struct Case {
        const char* what;
        long long frequency;
        bool asTable;
        std::vector<std::pair<std::string, std::string>> subscriptions;  // kind, metric of key "v"
        std::vector<std::string> log;
    };
    const std::string tickColumns =
        "symbol symbolSource timestamp sourceType orderType price qty buyNo sellNo direction channelNo seqNum ";
    const std::string snapshotColumns =
        "symbol symbolSource timestamp lastPrice upLimitPrice downLimitPrice totalBidQty totalOfferQty bidPrice bidQty "
        "offerPrice offerQty signal seqNum prevClosePrice ";
    const std::string periodColumns =
        "symbol timestamp avgBidPrice avgOfferPrice totalBidQty totalOfferQty bidPrice bidQty offerPrice offerQty "
        "lastPrice highPrice lowPrice ";
    // A snapshot's row dictionary, its keys sorted.
    const std::string snapshotFields =
        "bidPrice bidQty downLimitPrice lastPrice offerPrice offerQty prevClosePrice seqNum signal symbol symbolSource "
        "timestamp totalBidQty totalOfferQty upLimitPrice ";
    // Every message has quantity 100 and price 10. Over entrust and trade together cumsum(qty)
    // gives 100 200; with one indicator per kind each runs over its own rows, giving 100 for the
    // entrust and 10 for the trade's price. lastPrice * 2 gives 20. The period stream starts with
    // the empty snapshot, hence "v =" with nothing after it.
    const std::vector<Case> cases = {
        {"tick indicators on a tick table", 0, true, {{"tick", "cumsum(qty)"}},
         {"onTick " + tickColumns + "v = 100 200", "onSnapshot " + snapshotColumns}},
        {"tick indicators on a tick dictionary", 0, false, {{"tick", "cumsum(qty)"}},
         {"onTick " + tickColumns + "v = 100 200", "onSnapshot " + snapshotFields}},
        {"entrust and trade indicators on a tick dictionary", 0, false,
         {{"entrust", "cumsum(qty)"}, {"trade", "cumsum(price)"}},
         {"onTick " + tickColumns + "v = 100 10", "onSnapshot " + snapshotFields}},
        {"snapshot indicators on exchange snapshots", 0, true, {{"snapshot", "lastPrice * 2"}},
         {"onTick " + tickColumns, "onSnapshot " + snapshotColumns + "v = 20"}},
        {"snapshot indicators on a snapshot dictionary", 0, false, {{"snapshot", "lastPrice * 2"}},
         {"onTick " + tickColumns, "onSnapshot " + snapshotFields.substr(0, snapshotFields.find("upLimitPrice")) +
                                       "upLimitPrice v "}},
        {"snapshot indicators on the simulator's snapshot of a period", 1000, true, {{"snapshot", "lastPrice * 2"}},
         {"onSnapshot " + periodColumns + "v =", "onTick " + tickColumns,
          "onSnapshot " + periodColumns + "v = 20"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        BacktestConfig config = textConfig(c.frequency, c.asTable);
        auto engine = std::make_unique<StockBacktestEngine>(heap(), uniqueName("txt"), config);
        StockBacktestEngine* raw = engine.get();
        std::vector<std::string> seen;
        // The subscriptions are made inside the initialize callback, before any message arrives,
        // so the first message already carries the indicator column. The case is captured by
        // reference and lives as long as the loop over the cases.
        FunctionDefSP initialize = new TestCallback("initialize", [&, raw](std::vector<ConstantSP>&) {
            for (const auto& [kind, metric] : c.subscriptions) {
                DictionarySP keys(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
                std::vector<ConstantSP> text{new String(metric)};
                // The metric is text in the case table and has to become an expression before it
                // can be subscribed.
                keys->set("v", OperatorImp::parseExpression(nullptr, text));
                raw->subscribeIndicator(heap(), kind, keys, "");
            }
        });
        auto recorder = [&seen](const std::string& name) {
            return FunctionDefSP(new TestCallback(name, [&seen, name](std::vector<ConstantSP>& args) {
                seen.push_back(name + " " + columnsOf(args[1]));
            }));
        };
        FunctionDefSP none;
        engine->initializeEngine(heap(), initialize, none, recorder("onTick"), recorder("onSnapshot"), none, none,
                                 none, none, none, nullptr);
        if (c.frequency > 0) {
            // No snapshot message here, because a stream with a frequency refuses that type. The
            // last entrust only closes the period of the first two messages.
            engine->appendQuotationMsg(heap(), messages({{"entrust", "09:30:00.001"},
                                                         {"trade", "09:30:00.002"},
                                                         {"entrust", "09:30:01.001"}}));
        } else {
            // The entrust at 09:30:01.000 makes the groups of 09:30:00.000 go out; it stays
            // pending itself and adds no line.
            engine->appendQuotationMsg(heap(), messages({{"entrust", "09:30:00.000"},
                                                         {"trade", "09:30:00.000"},
                                                         {"snapshot", "09:30:00.000"},
                                                         {"entrust", "09:30:01.000"}}));
        }
        EXPECT_EQ(seen, c.log);
    }
}

TEST_F(TextMessageStream, OrdersMeetNoPriceLimitTest) {
    // Text messages carry no limits: an order reaches the simulator whatever limit or last price
    // the engine holds, also for a symbol no message named yet.
    Engine engine = makeTextEngine(textConfig(1000));
    // Opens the trading day and names the first symbol; the second one of the loop never appears
    // in a message.
    engine->appendQuotationMsg(heap(), messages({{"entrust", "09:30:00.001"}}));
    engine->upLimitPrices["600000.XSHG"] = 10.0;
    // Above the upper limit set just before, and above the order's price, so a price limit test
    // would have something to object to.
    engine->lastPrices["600000.XSHG"] = 10.5;
    for (const char* symbol : {"600000.XSHG", "600001.XSHG"}) {
        SCOPED_TRACE(symbol);
        BasicOrder order{symbol};
        order.price = 10.0;
        order.time = at("09:30:00.001");
        ConstantSP ids = engine->submitUserOrder(heap(), "L", basicOrders({order}), 0, "");
        // The order is looked up by the first id that the submission returned. The assertion stops
        // the test before a missing entry could be dereferenced.
        auto open = engine->openOrders.find(ids->getLong(0));
        ASSERT_NE(open, engine->openOrders.end());
        // A non-negative id here means that the order went on to the simulator.
        EXPECT_GE(open->second.matchOrderId, 0);
    }
}

}  // namespace
}  // namespace bttest
