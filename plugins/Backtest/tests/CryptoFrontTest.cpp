// The crypto front: reference data, simulator settings and cash read from the configuration,
// order numbering and routing, and the run phases driven by snapshot and bar tables.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "QuotationTestTables.h"
#include "CryptoTestSupport.h"
#include "backtest/CryptoDecimals.h"
#include "backtest/Cryptocurrency.h"
#include "hcx/DecimalScalar.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/ContainerFactory.h"
#include "hcx/FunctionDef.h"
#include "hcx/VectorFactory.h"
#include "hcxplugin/OTableStream.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;
using crypto_test::dec;
using crypto_test::errorOf;
using bttest::str;
using bttest::i32;
using bttest::f64;

namespace {

// Expected where a message is neither a tuple nor a table, and where the symbol field of a tuple
// holds a vector.
const std::string ORDER_FORMS =
    "[PLUGIN::BACKTEST] cryptocurrency submitOrder takes one order as a tuple of 12 fields, or several orders as a "
    "table of 12 columns.";

// What the strategy saw, in call order.
std::vector<std::string> gLog;
// The logging callbacks are plain functions without an object of their own, so they reach the
// engine under test through this pointer. Front's constructor sets it and its destructor clears
// it, so only one Front may live at a time.
Cryptocurrency* gEngine = nullptr;

// The futures account's dailyEquities gains an entry per finished day, so its size tells whether a
// day's rows are written yet: 0 during the first afterTrading, 1 during the second. The cast is
// there because account() is not const.
std::string daysOf(const Cryptocurrency& e) {
    return std::to_string(const_cast<Cryptocurrency&>(e).account(AccountType::futures).dailyEquities.size());
}
ConstantSP logInit(Heap*, std::vector<ConstantSP>&) { gLog.push_back("init"); return new Void(); }
ConstantSP logBefore(Heap*, std::vector<ConstantSP>&) {
    // The date is logged as a day number, so 2024-01-02 reads "before 19724".
    gLog.push_back("before " + std::to_string(gEngine->currentDate));
    return new Void();
}
// The day's rows are not yet written when afterTrading runs.
ConstantSP logAfter(Heap*, std::vector<ConstantSP>&) {
    gLog.push_back("after " + std::to_string(gEngine->currentDate) + " days " + daysOf(*gEngine));
    return new Void();
}
// Builds one entry per message, with each row as symbol@milliseconds, such as "quote
// BTC@1704153600000 BTC-PERP@1704153600000". Rows in one entry came in one call. It finds the
// symbol in column 1 and the time in column 2, the places bars() and snapshots() give them, and it
// needs msgAsTable, since the cast to a table is unchecked.
ConstantSP logQuote(Heap*, std::vector<ConstantSP>& args) {
    TableSP rows(static_cast<Table*>(args[1].get()));
    std::string text = "quote";
    const ConstantSP times = rows->getColumn(2);
    for (INDEX i = 0; i < rows->size(); ++i) text += " " + rows->getColumn(1)->getString(i) + "@" + std::to_string(times->getLong(i));
    gLog.push_back(text);
    return new Void();
}
ConstantSP logFinal(Heap*, std::vector<ConstantSP>&) { gLog.push_back("final"); return new Void(); }
// The row the strategy sees and the futures account's last price of BTC-PERP at that moment.
ConstantSP logPerpPrice(Heap* heap, std::vector<ConstantSP>& args) {
    logQuote(heap, args);
    // Extends the entry logQuote has just pushed, so the price stands beside the row that was
    // being delivered when it was read.
    gLog.back() += " perp " + decimalText(gEngine->account(AccountType::futures).manager->securityOf("BTC-PERP").lastPrice);
    return new Void();
}
// Whether the run shows as ended while the strategy's last callbacks run.
ConstantSP logEnded(Heap*, std::vector<ConstantSP>&) {
    gLog.push_back(gEngine->status.isEnded() ? "ended" : "running");
    return new Void();
}
// Messages as dictionaries: the symbols of the rows they hold, in order.
ConstantSP logQuoteDict(Heap*, std::vector<ConstantSP>& args) {
    std::vector<std::string> symbols;
    // A message that is no dictionary adds no symbol and is logged as a bare "dict", so a wrong
    // form shows up as a failed comparison and not as a bad cast.
    if (args[1]->isDictionary()) {
        const ConstantSP rows = static_cast<Dictionary*>(args[1].get())->values();
        for (INDEX i = 0; i < rows->size(); ++i) symbols.push_back(rows->get(i)->getMember("symbol")->getString());
    }
    // Sorted, so the expected text doesn't depend on the order in which the dictionary gives its
    // values.
    std::sort(symbols.begin(), symbols.end());
    std::string text = "dict";
    for (const std::string& s : symbols) text += " " + s;
    gLog.push_back(text);
    return new Void();
}

// The same count is passed as the fewest and the most parameters, so it must match the call
// exactly: 1 for the phase callbacks, 3 for the quotation callbacks.
FunctionDefSP fn(const std::string& name, SysFunc f, int params) {
    return Util::createSystemFunction(name, f, params, params, false);
}

// Days since 1970-01-01, the form currentDate and the DATE columns use: dayOf(2) is 19724, and
// 19724 * 86400000 is T0.
int dayOf(int d) { return Date(2024, 1, d).getInt(); }
const long long T0 = 1704153600000LL;  // 2024-01-02 00:00:00

// The callback streams the cells one after another, each going to the column at out.columnIndex. A
// callback that writes several rows must set that index back to 0 after each one, or the next cell
// would have no column to go to.
TableSP tableOf(const std::vector<Field>& fields, const std::function<void(OTableStream&)>& rows) {
    Schema schema;
    schema.setFields(fields, "t");
    OTableStream out(schema);
    rows(out);
    return out.getTable();
}

// securities() streams its cells in exactly this order, so a column added or moved here has to be
// changed there too.
const std::vector<Field> SECURITY_FIELDS{
    {"symbol", DT_SYMBOL, DF_SCALAR},         {"contractType", DT_INT, DF_SCALAR},
    {"contractSize", DT_DECIMAL128, DF_SCALAR}, {"marginRatio", DT_DECIMAL128, DF_SCALAR},
    {"tradeUnit", DT_DECIMAL128, DF_SCALAR},  {"takerRate", DT_DECIMAL128, DF_SCALAR},
    {"makerRate", DT_DECIMAL128, DF_SCALAR},  {"deliveryCommissionMode", DT_INT, DF_SCALAR}};

// The fields with defaults come last, so {"BTC", 0, "1", 2} is a complete row and a case spells
// out only what it varies. The order in braces is not the table's: contractSize, marginRatio,
// takerRate and makerRate follow the commission mode.
struct SecurityRow {
    const char* symbol;
    int contractType;
    const char* tradeUnit;
    int mode;
    const char* contractSize = "1";
    const char* marginRatio = "0.1";
    const char* takerRate = "0.0004";
    const char* makerRate = "0.0002";
};

// "null" is a null cell.
decimal128 cell(const std::string& text) { return text == "null" ? decimal128::null() : dec(text); }

TableSP securities(const std::vector<SecurityRow>& rows) {
    return tableOf(SECURITY_FIELDS, [&](OTableStream& out) {
        for (const SecurityRow& r : rows) {
            // Cells follow SECURITY_FIELDS, where the contract size and margin ratio stand before
            // the trade unit. Swapping two decimals here would raise no type error, only give
            // wrong figures.
            out << std::string(r.symbol) << r.contractType << cell(r.contractSize) << cell(r.marginRatio)
                << cell(r.tradeUnit) << cell(r.takerRate) << cell(r.makerRate) << r.mode;
            out.columnIndex = 0;
        }
    });
}

// Holds a single settlement of BTC-PERP, at 08:00 of 2 January (T0 + 28800000). Any configuration
// using it therefore needs BTC-PERP as a perpetual in the security reference, or setSecurityInfo
// refuses it.
TableSP fundingTable(bool withMarkPrice) {
    std::vector<Field> fields{{"symbol", DT_SYMBOL, DF_SCALAR},
                              {"settlementTime", DT_TIMESTAMP, DF_SCALAR},
                              {"lastFundingRate", DT_DECIMAL128, DF_SCALAR}};
    if (withMarkPrice) fields.push_back({"markPrice", DT_DECIMAL128, DF_SCALAR});
    return tableOf(fields, [&](OTableStream& out) {
        out << std::string("BTC-PERP") << T0 + 8 * 3600000LL << dec("0.0001");
        // A mark price of 0 stands for none; SecuritiesLandInTheirAccounts checks that it is read
        // so.
        if (withMarkPrice) out << dec("0");
        out.columnIndex = 0;
    });
}

// The smallest configuration the front accepts, with a window from 2 to 5 January. Bars dated 1 or
// 9 January are thus the ones outside it. Tests change single keys of the returned dictionary
// before they build a Front.
DictionarySP baseConfig(int dataType, bool withFunding = true) {
    DictionarySP dict = bttest::dictionary();
    dict->set("startDate", new Date(2024, 1, 2));
    dict->set("endDate", new Date(2024, 1, 5));
    dict->set("dataType", i32(dataType));
    dict->set("strategyGroup", str("cryptocurrency"));
    // Messages come as tables, which logQuote's cast relies on; the dictionary test turns this
    // off.
    dict->set("msgAsTable", new Bool(1));
    if (withFunding) dict->set("fundingRate", fundingTable(true));
    DictionarySP cash = bttest::dictionary();
    // Each account needs its own entry: a missing one is refused when the run starts.
    for (const char* a : {"spot", "futures", "option"}) cash->set(a, f64(100000.0));
    dict->set("cash", cash);
    return dict;
}

// Owns a session and the front built on its heap. The session is declared first, so it outlives
// the engine. The usual course is to construct, call start(), then feed tables with
// appendQuotation; tests that need other callbacks do the steps of start() themselves.
struct Front {
    SessionSP session = HalcyraLib::createSession();
    std::unique_ptr<Cryptocurrency> engine;

    explicit Front(const DictionarySP& dict, const std::string& name = "e1") {
        BacktestConfig config;
        config.configDict = dict;
        // Reads the dictionary into the typed settings. This has to come before the engine is
        // built, since the engine takes the config as its argument.
        config.getBacktestConfig(dict, false, false);
        engine = std::make_unique<Cryptocurrency>(session->getHeap(), name, config);
        engine->pushHeap(session->getHeap());
        // Set only once the engine stands, so a constructor that throws on a bad configuration
        // leaves no pointer to a half-built engine. Clearing the log here gives each Front an
        // empty one.
        gEngine = engine.get();
        gLog.clear();
    }
    ~Front() {
        // The accounts are shut down by hand while the engine and the session's heap still exist.
        // gEngine is cleared after that, because the engine itself goes away right after this
        // body.
        for (CryptocurrencyAccountOperations* a : engine->accounts()) a->Uninit();
        gEngine = nullptr;
    }
    // Brings the run to the point where quotations can be fed. The reference comes first, so that
    // an initialize callback can already send orders for its symbols. Afterwards gLog holds just
    // "init". Errors about the reference or the cash come out of this call and not out of the
    // constructor.
    void start(const std::vector<SecurityRow>& rows) {
        engine->setSecurityInfo(securities(rows));
        std::unordered_map<UserCallbackType, FunctionDefSP> callbacks{
            {UserCallbackType::initialize, fn("init", &logInit, 1)},
            {UserCallbackType::beforeTrading, fn("before", &logBefore, 1)},
            {UserCallbackType::afterTrading, fn("after", &logAfter, 1)},
            {UserCallbackType::onBar, fn("bar", &logQuote, 3)},
            {UserCallbackType::onSnapshot, fn("snap", &logQuote, 3)},
            {UserCallbackType::finalize, fn("final", &logFinal, 1)}};
        engine->setCallbacks(callbacks);
        // Runs the initialize callback at once, so the callbacks have to be set before it.
        engine->initializePolicy(session->getHeap());
    }
    CryptocurrencyEngine& futures() { return engine->account(AccountType::futures); }
};

// One spot symbol and one perpetual. BTC-PERP must stay in this list because the funding table of
// baseConfig settles it.
const std::vector<SecurityRow> TWO_SYMBOLS{{"BTC", 0, "1", 2}, {"BTC-PERP", 2, "1", 2}};

// A bar row: (symbol, contract type, minute from T0, day of January).
struct Bar {
    const char* symbol;
    int contractType;
    // snapshots() reads this same field as seconds: 86400 there and 1440 in bars() both mean
    // midnight of 3 January.
    long long minute;
    int day;
};

TableSP bars(const std::vector<Bar>& rows) {
    // The symbol and time have to stay in columns 1 and 2, where logQuote looks for them.
    const std::vector<Field> fields{
        {"contractType", DT_INT, DF_SCALAR},      {"symbol", DT_SYMBOL, DF_SCALAR},
        {"tradeTime", DT_TIMESTAMP, DF_SCALAR},   {"tradingDay", DT_DATE, DF_SCALAR},
        {"close", DT_DECIMAL128, DF_SCALAR},      {"open", DT_DECIMAL128, DF_SCALAR},
        {"low", DT_DECIMAL128, DF_SCALAR},        {"high", DT_DECIMAL128, DF_SCALAR},
        {"volume", DT_DECIMAL128, DF_SCALAR},     {"upLimitPrice", DT_DECIMAL128, DF_SCALAR},
        {"downLimitPrice", DT_DECIMAL128, DF_SCALAR}, {"amount", DT_DECIMAL128, DF_SCALAR}};
    return tableOf(fields, [&](OTableStream& out) {
        for (const Bar& b : rows) {
            // The trading day is given apart from the time, so a row can carry a time and a day
            // that disagree. The prices are the same in every bar: open and close 100, low 99,
            // high 101, volume 10. Limits of 0 are none, and the amount is 100 * 10.
            out << b.contractType << std::string(b.symbol) << T0 + b.minute * 60000LL << dayOf(b.day) << dec("100")
                << dec("100") << dec("99") << dec("101") << dec("10") << dec("0") << dec("0") << dec("1000");
            out.columnIndex = 0;
        }
    });
}

// A one-level snapshot row (symbol, contract type, second from T0, day of January), in DOUBLE
// columns as users give them.
TableSP snapshots(const std::vector<Bar>& rows) {
    const INDEX n = static_cast<INDEX>(rows.size());
    VectorSP types = Util::createVector(DT_INT, n), symbols = Util::createVector(DT_SYMBOL, n),
             times = Util::createVector(DT_TIMESTAMP, n), days = Util::createVector(DT_DATE, n);
    // These handles share the vectors filled below, so the values set in the loop appear in the
    // table.
    std::vector<ConstantSP> columns{types, symbols, times, days};
    for (INDEX i = 0; i < n; ++i) {
        types->setInt(i, rows[i].contractType);
        symbols->setString(i, rows[i].symbol);
        // The field named minute counts seconds here, hence the factor 1000 in place of 60000.
        times->setLong(i, T0 + rows[i].minute * 1000LL);
        days->setInt(i, dayOf(rows[i].day));
    }
    auto doubles = [&](double v) {
        VectorSP column = Util::createVector(DT_DOUBLE, n);
        for (INDEX i = 0; i < n; ++i) column->setDouble(i, v);
        return ConstantSP(column);
    };
    // Each row gets an array of one element, which makes a book of a single level.
    auto levels = [&](double v) { return bttest::arrayVectorOf(DT_DOUBLE, std::vector<std::vector<double>>(n, {v})); };
    // In the order of the names below: last price 100, upper and lower limit 0, then total bid and
    // offer quantity 10.
    for (double v : {100.0, 0.0, 0.0, 10.0, 10.0}) columns.push_back(doubles(v));
    // Bid 99 for 10 and offer 101 for 10, so the totals above agree with the one level.
    for (double v : {99.0, 10.0, 101.0, 10.0}) columns.push_back(levels(v));
    columns.push_back(doubles(101));
    columns.push_back(doubles(99));
    // Names and columns are matched by position: 4 typed columns, 5 plain, 4 of levels and 2 for
    // high and low, 15 in all. A name out of place would label another column's values.
    const std::vector<std::string> names{"contractType", "symbol",   "timestamp", "tradingDay", "lastPrice",
                                         "upLimitPrice", "downLimitPrice", "totalBidQty", "totalOfferQty",
                                         "bidPrice",     "bidQty",   "offerPrice", "offerQty",  "highPrice",
                                         "lowPrice"};
    return TableSP(Util::createTable(names, columns));
}

}  // namespace

// Runs each reference through setSecurityInfo of a front of its own and compares the error text in
// full, where "no error" is what errorOf gives when nothing is thrown. A front per case keeps
// securities of one case from reaching the next.
TEST(CryptoFront, SecurityInfoCases) {
    const std::string positive = ", should be above 0 and at most 1e+15.";
    struct Case {
        const char* what;
        std::vector<SecurityRow> rows;
        bool withFunding;
        std::string expected;
    };
    // The reference rows meant to pass include BTC-PERP, since the funding table settles it. Most
    // refused ones leave it out and still expect their own message, which shows that the checks of
    // a row's values come before the check of the funding symbols. The contract size is also
    // tested at its lower bound, since the engine keeps 8 decimal places.
    const std::vector<Case> cases = {
        {"no fundingRate, even without a perpetual", {{"BTC", 0, "1", 2}}, false,
         "[PLUGIN::BACKTEST] Invalid config: fundingRate must be a table."},
        {"spot trade unit 1.5", {{"BTC", 0, "1.5", 2}}, true,
         "[PLUGIN::BACKTEST] For spot account type, both contractSize and tradeUnit must be set to 1."},
        {"futures trade unit 1.5", {{"BTC-F", 1, "1.5", 2}, {"BTC-PERP", 2, "1", 2}}, true, "no error"},
        // The funding table settles BTC-PERP: without it as a perpetual its rows would never settle.
        {"funding of no perpetual", {{"BTC-F", 1, "1", 2}}, true,
         "[PLUGIN::BACKTEST] Invalid table for fundingRate: column [symbol] holds BTC-PERP at row 0, which is no "
         "perpetual (contractType 2) of the security reference: its funding would never be settled."},
        {"funding of a futures contract", {{"BTC-PERP", 1, "1", 2}}, true,
         "[PLUGIN::BACKTEST] Invalid table for fundingRate: column [symbol] holds BTC-PERP at row 0, which is no "
         "perpetual (contractType 2) of the security reference: its funding would never be settled."},
        {"commission mode 3", {{"BTC", 0, "1", 3}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: deliveryCommissionMode must be 1 or 2."},
        {"contract type 7", {{"BTC", 7, "1", 1}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: contractType of BTC is 7, should be 0, 1, 2 or 3."},
        {"contract type -1 after a sound row", {{"BTC", 0, "1", 1}, {"ETH", -1, "1", 1}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: contractType of ETH is -1, should be 0, 1, 2 or 3."},
        // The values every figure of a contract is multiplied by.
        {"null trade unit", {{"BTC-F", 1, "null", 2}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: tradeUnit of BTC-F is null" + positive},
        {"trade unit 0", {{"BTC-F", 1, "0", 2}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: tradeUnit of BTC-F is 0" + positive},
        {"negative contract size", {{"BTC-F", 1, "1", 2, "-2"}}, true,
         "[PLUGIN::BACKTEST] Invalid crypto reference: column [contractSize] holds -2 at row 0 (BTC-F), should be "
         "from 1e-08 (the engine keeps 8 decimal places) to 1e+15."},
        {"contract size 1e16", {{"BTC-F", 1, "1", 2, "10000000000000000"}}, true,
         "[PLUGIN::BACKTEST] Invalid crypto reference: column [contractSize] holds 1e+16 at row 0 (BTC-F), should be "
         "from 1e-08 (the engine keeps 8 decimal places) to 1e+15."},
        {"futures margin ratio 0", {{"BTC-F", 1, "1", 2, "1", "0"}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: marginRatio of BTC-F is 0" + positive},
        {"option margin ratio null", {{"BTC-C", 3, "1", 2, "1", "null"}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: marginRatio of BTC-C is null" + positive},
        {"spot margin ratio 0: a spot account holds no margin", {{"BTC", 0, "1", 2, "1", "0"}, {"BTC-PERP", 2, "1", 2}},
         true, "no error"},
        {"negative spot margin ratio", {{"BTC", 0, "1", 2, "1", "-0.1"}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: marginRatio of BTC is -0.1, should be 0 or above and at most 1e+15."},
        {"null taker rate", {{"BTC", 0, "1", 2, "1", "0.1", "null"}}, true,
         "[PLUGIN::BACKTEST] Invalid security info: takerRate of BTC is null, should be from -1e+15 to 1e+15."},
        {"a maker rebate", {{"BTC", 0, "1", 2, "1", "0.1", "0.0004", "-0.0001"}, {"BTC-PERP", 2, "1", 2}}, true,
         "no error"},
    };
    for (const Case& c : cases) {
        DictionarySP dict = baseConfig(3, c.withFunding);
        Front front(dict);
        EXPECT_EQ(errorOf([&] { front.engine->setSecurityInfo(securities(c.rows)); }), c.expected) << c.what;
    }
}

// One reference with each of the four contract types is split over three accounts: type 0 goes to
// spot, types 1 and 2 share futures, and type 3 goes to option. The test then checks the factors
// derived from each row.
TEST(CryptoFront, SecuritiesLandInTheirAccounts) {
    Front front(baseConfig(3));
    front.engine->setSecurityInfo(securities({{"BTC", 0, "1", 1}, {"BTC-PERP", 2, "1.5", 2}, {"BTC-F", 1, "1", 2},
                                              {"BTC-C", 3, "1", 2}}));
    EXPECT_EQ(front.engine->account(AccountType::spot).engineName, "e1_spot");
    EXPECT_EQ(front.engine->account(AccountType::option).engineName, "e1_option");
    const Security& spot = front.engine->account(AccountType::spot).manager->securityOf("BTC");
    // Commission mode 1 charges by quantity, so the quantity factor is 1 and the value factor
    // comes to 0; BTC-PERP below is of mode 2 and is charged by value.
    EXPECT_EQ(spot.quantityFeeFactor, dec("1"));
    // The factors are tested by what they make of a value, since they are applied to it in steps
    // and are not held as one rounded decimal.
    EXPECT_EQ(dec("10") * spot.valueFeeFactor, dec("0"));
    // The frozen rate equals the taker rate 0.0004 and not the lower maker rate 0.0002, so the fee
    // set aside covers either side.
    EXPECT_EQ(spot.frozenFeeRate, dec("0.0004"));
    const Security& perp = front.futures().manager->securityOf("BTC-PERP");
    // Contract size 1 times trade unit 1.5 makes 10 into 15; with the margin ratio 0.1 on top, the
    // same 10 holds 1.5 of margin.
    EXPECT_EQ(dec("10") * perp.multiplier, dec("15"));
    EXPECT_EQ(dec("10") * perp.valueFeeFactor, dec("15"));
    EXPECT_EQ(dec("10") * perp.marginFactor, dec("1.5"));
    ASSERT_EQ(perp.fundingRates.size(), 1u);
    // A mark price of 0 is no mark price.
    EXPECT_FALSE(perp.fundingRates[0].hasMarkPrice);
    // BTC-F sits in the same account as BTC-PERP but is not named in the funding table, so it gets
    // no settlement.
    EXPECT_TRUE(front.futures().manager->securityOf("BTC-F").fundingRates.empty());
    EXPECT_TRUE(front.engine->account(AccountType::option).manager->hasSecurity("BTC-C"));
    EXPECT_EQ(front.engine->accounts().size(), 3u);
    // "perp" is the futures account at every call, as at the indicator calls; a name's case counts.
    EXPECT_EQ(&front.engine->getAccount("perp"), &front.engine->getAccount("futures"));
    EXPECT_EQ(errorOf([&] { front.engine->getAccount("Perp"); }), "[PLUGIN::BACKTEST] unknown accountType: Perp");
}


// The unit and the margin ratio apply to a position's value one after another: their products
// alone, at eight places, would be 0 or lose digits at the small ends the reference takes.
TEST(CryptoFront, SmallUnitsAndRatiosKeepTheirShareOfAValue) {
    struct Case {
        const char *contractSize, *tradeUnit, *marginRatio;
        const char *value, *unitValue, *margin;
    };
    // In the first case 110000000000 * 0.00000001 is 1100, and a tenth of it is 110; size times
    // ratio alone would be 0.000000001, which is 0 at eight places. In the fourth, size times unit
    // is 0.000000015, which eight places can't hold either: rounded to 0.00000002 it would give
    // 60, not 45.
    const std::vector<Case> cases{
        {"0.00000001", "1", "0.1", "110000000000", "1100", "110"},
        {"1", "0.00000001", "0.1", "110000000000", "1100", "110"},
        {"0.0001", "0.00001", "0.1", "100000000000", "100", "10"},
        {"0.00015", "0.0001", "1", "3000000000", "45", "45"},
        {"0.5", "1", "0.00000001", "100000000000", "50000000000", "500"},
    };
    for (const Case& c : cases) {
        Front front(baseConfig(3));
        // The braces follow SecurityRow, so the trade unit comes before the contract size although
        // the case lists them the other way round.
        front.engine->setSecurityInfo(securities({{"BTC-PERP", 2, c.tradeUnit, 2, c.contractSize, c.marginRatio}}));
        const Security& perp = front.futures().manager->securityOf("BTC-PERP");
        const std::string what = std::string(c.contractSize) + " x " + c.tradeUnit + " x " + c.marginRatio;
        EXPECT_EQ(dec(c.value) * perp.multiplier, dec(c.unitValue)) << what;
        EXPECT_EQ(dec(c.value) * perp.valueFeeFactor, dec(c.unitValue)) << what;
        EXPECT_EQ(dec(c.value) * perp.marginFactor, dec(c.margin)) << what;
        // Dividing has to undo the multiplication without loss: 1100 divided by the first case's
        // multiplier is 110000000000 again.
        EXPECT_EQ(dec(c.unitValue) / perp.multiplier, dec(c.value)) << what;
    }
}
TEST(CryptoFront, SimulatorSettingsAreReadFromTheConfiguration) {
    {
        // The inner block ends this Front before the next is built, since both would use gEngine
        // and gLog.
        Front front(baseConfig(3));
        EXPECT_EQ(front.engine->config.depth, 0) << "the crypto simulators keep no book of their own: not read";
    }
    DictionarySP dict = baseConfig(3);
    dict->set("depth", i32(5));
    dict->set("matchingRatio", f64(0.5));
    dict->set("immediateCancel", new Bool(1));
    {
        Front front(dict);
        EXPECT_EQ(front.engine->config.depth, 0) << "the crypto simulators keep no book of their own";
        EXPECT_EQ(front.engine->config.matchingRatio, 0.5);
        EXPECT_FALSE(front.engine->config.immediateCancel) << "a bond simulator's key: not read here";
        EXPECT_EQ(front.futures().config.matchingRatio, 0.5) << "the accounts build their simulators from it";
    }
    // The accepted range is 0 to 1. The refusal comes out of the constructor, so building the
    // Front is itself what errorOf wraps.
    dict->set("matchingRatio", f64(1.5));
    EXPECT_EQ(errorOf([&] { Front front(dict); }),
              "[PLUGIN::BACKTEST] Invalid config: matchingRatio must not larger than 1 or "
              "less than 0, not 1.5.");
}

// Gives the spot account its cash in different types and reads back the decimal stored, always
// shown with eight places. The last case, a text, must be refused with the account, the value and
// its type named.
TEST(CryptoFront, CashIsTakenExactly) {
    struct Case {
        const char* what;
        ConstantSP spot;
        std::string expected;
    };
    // Decimal takes the scale first and the raw integer second: scale 2 with 12345 is 123.45. The
    // DOUBLE 100.9 has no exact binary form, yet must arrive as 100.90000000 and not be cut to 100
    // or carry stray digits.
    const std::vector<Case> cases = {
        {"a DOUBLE keeps its fraction", f64(100.9), "100.90000000"},
        {"a decimal of scale 0", new Decimal<__int128>(0, 100000), "100000.00000000"},
        {"a decimal of scale 2", new Decimal<__int128>(2, 12345), "123.45000000"},
        {"an INT is a whole amount", i32(5), "5.00000000"},
        {"a LONG is a whole amount", bttest::i64(100000), "100000.00000000"},
        {"a text is no amount", str("100"), "[PLUGIN::BACKTEST] Invalid config: the cash of account spot is \"100\", a STRING, should be a number of 0 "
         "or above."},
    };
    for (const Case& c : cases) {
        DictionarySP dict = baseConfig(3);
        DictionarySP cash = bttest::dictionary();
        cash->set("spot", c.spot);
        cash->set("futures", f64(1.0));
        cash->set("option", f64(1.0));
        dict->set("cash", cash);
        // Built outside errorOf on purpose: a bad cash entry is reported by start(), not by the
        // constructor.
        Front front(dict);
        const std::string error = errorOf([&] { front.start(TWO_SYMBOLS); });
        // Folds the result and the error into one string, so a case expects either an amount or a
        // message through the same comparison.
        const std::string got =
            error == "no error" ? decimalText(front.engine->account(AccountType::spot).initialCash) : error;
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // The dictionary leaves out option, and the refusal names that account: missing cash is not
    // taken as 0.
    DictionarySP dict = baseConfig(3);
    DictionarySP cash = bttest::dictionary();
    cash->set("spot", f64(1.0));
    cash->set("futures", f64(1.0));
    dict->set("cash", cash);
    Front front(dict);
    EXPECT_EQ(errorOf([&] { front.start(TWO_SYMBOLS); }), "[PLUGIN::BACKTEST] please set cash for option");
}

// Follows two trading days across two tables. It fixes three things: rows of one minute go out as
// one message, a day's afterTrading runs before that day is recorded, and the END row closes the
// run.
TEST(CryptoFront, BarDaysRunAfterTradingBeforeTheirRows) {
    Front front(baseConfig(3));
    front.start(TWO_SYMBOLS);
    // Minute 0 has both symbols and makes one message, and minute 1 makes another. Minute 1440 is
    // midnight of 3 January and the last group of the table, so it is held back, as the next table
    // could still add rows to it.
    front.engine->appendQuotation(bars({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}, {"BTC", 0, 1, 2}, {"BTC", 0, 1440, 3}}));
    // The row of minute 1441 shows that the held group is complete and releases it. The END row
    // then releases 1441, ends the day and runs finalize; no quote of END itself reaches the
    // strategy.
    front.engine->appendQuotation(bars({{"BTC", 0, 1441, 3}, {"END", 0, 1442, 3}}));
    const long long m = 60000;
    const std::vector<std::string> expected{
        "init",
        "before " + std::to_string(dayOf(2)),
        "quote BTC@" + std::to_string(T0) + " BTC-PERP@" + std::to_string(T0),
        "quote BTC@" + std::to_string(T0 + m),
        "after " + std::to_string(dayOf(2)) + " days 0",
        "before " + std::to_string(dayOf(3)),
        // The group kept at the table's end goes out by itself.
        "quote BTC@" + std::to_string(T0 + 1440 * m),
        "quote BTC@" + std::to_string(T0 + 1441 * m),
        "after " + std::to_string(dayOf(3)) + " days 1",
        "final"};
    EXPECT_EQ(gLog, expected);
    // The second day's row is written after its afterTrading, which still counted 1, so the
    // finished run has 2.
    EXPECT_EQ(front.futures().dailyEquities.size(), 2u);
}

TEST(CryptoFront, QuotationsOutOfOrderAreRefused) {
    struct Case {
        const char* what;
        std::vector<Bar> rows;
        std::string refusal;
    };
    const std::string incremental = "[PLUGIN::BACKTEST] The timestamp of quotation must be incremental. Row 1 ";
    // In the second case ETH is not in the reference, yet the message is about time, so the order
    // of rows is checked ahead of the symbol. In the third, the time does go forward (1440, then
    // 1441) and only the trade date goes back, which is refused on its own.
    const std::vector<Case> cases = {
        {"an earlier minute of the symbol", {{"BTC", 0, 5, 2}, {"BTC", 0, 4, 2}},
         incremental + "(BTC) is at 2024.01.02T00:04:00.000, before row 0 (BTC) at 2024.01.02T00:05:00.000."},
        {"an earlier minute of another symbol", {{"BTC", 0, 5, 2}, {"ETH", 0, 4, 2}},
         incremental + "(ETH) is at 2024.01.02T00:04:00.000, before row 0 (BTC) at 2024.01.02T00:05:00.000."},
        {"an earlier trade day", {{"BTC", 0, 1440, 3}, {"BTC", 0, 1441, 2}},
         "[PLUGIN::BACKTEST] The timestamp of quotation must be incremental. Row 1 (BTC) is of trade date 2024.01.02, "
         "after row 0 (BTC) of trade date 2024.01.03."},
    };
    for (const Case& c : cases) {
        Front front(baseConfig(3));
        front.start(TWO_SYMBOLS);
        EXPECT_EQ(errorOf([&] { front.engine->appendQuotation(bars(c.rows)); }), c.refusal) << c.what;
        // After the throw the engine must not still count as running.
        EXPECT_FALSE(front.engine->getIsRunning());
    }
}

// The engine counts days and times from the epoch, 0 being "none yet": a row of 1970.01.01 or
// earlier is refused before any row runs, even under a trade date of the run.
TEST(CryptoFront, AQuotationAtOrBeforeTheEpochDayIsRefusedNamingIt) {
    // T0 is a whole number of minutes, so the division is exact: -28402560. The assertion below
    // guards this should T0 change.
    const long long zero = -T0 / 60000;  // the minute whose timestamp is 0
    ASSERT_EQ(T0 + zero * 60000LL, 0);
    struct Case {
        long long minute;
        const char* shown;
    };
    // These are the first and last minute of the epoch day, and the minute before it, whose
    // timestamp is negative. Each must be refused and shown as a proper date.
    const Case cases[] = {{zero, "1970.01.01T00:00:00.000"},
                          {zero + 1439, "1970.01.01T23:59:00.000"},
                          {zero - 1, "1969.12.31T23:59:00.000"}};
    for (const Case& c : cases) {
        Front front(baseConfig(3));
        front.start(TWO_SYMBOLS);
        // The trading day of both rows is 2 January, inside the run, and the second row is sound:
        // the refusal rests on the first row's time alone.
        EXPECT_EQ(errorOf([&] { front.engine->appendQuotation(bars({{"BTC", 0, c.minute, 2}, {"BTC", 0, 0, 2}})); }),
                  std::string("[PLUGIN::BACKTEST] The quotation time ") + c.shown +
                      " at row 0 (BTC) is before 1970.01.02: a quotation row's day must be 1970.01.02 or later.")
            << c.shown;
        EXPECT_FALSE(front.engine->getIsRunning());
    }
}

TEST(CryptoFront, QuotationsOfAnUnknownContractTypeAreRefusedNamingIt) {
    struct Case {
        int dataType;
        const char* symbol;
        int contractType;
        std::string refusal;  // after "at row 1 (<symbol>) contractType is "
    };
    // Common to bars and snapshots: type 0 is a valid number, but it names the spot account while
    // BTC-PERP is held by futures.
    const std::string offReference = " (the spot account), but the security reference puts BTC-PERP in the futures "
                                     "account: its quotes are of contractType 1 or 2.";
    const std::vector<Case> cases{
        {3, "BTC-PERP", -100, "-100, should be 0, 1, 2 or 3."},
        {3, "BTC-PERP", 4, "4, should be 0, 1, 2 or 3."},
        {1, "BTC-PERP", 7, "7, should be 0, 1, 2 or 3."},
        // The account the contract type names must hold the symbol.
        {3, "BTC-PERP", 0, "0" + offReference},
        {1, "BTC-PERP", 0, "0" + offReference},
        {3, "ETH", 0, "0 (the spot account), but no row of the security reference names ETH: its quotes would reach "
                      "no account."}};
    for (const Case& c : cases) {
        Front front(baseConfig(c.dataType));
        front.start(TWO_SYMBOLS);
        // The sound row in front makes the bad one row 1, so the message must name the right row.
        // It also shows that the whole table is checked first, since not even row 0 reaches the
        // strategy.
        const std::vector<Bar> rows{{"BTC", 0, 0, 2}, {c.symbol, c.contractType, 0, 2}};
        EXPECT_EQ(errorOf([&] { front.engine->appendQuotation(c.dataType == 3 ? bars(rows) : snapshots(rows)); }),
                  std::string("[PLUGIN::BACKTEST] Invalid quotation table: at row 1 (") + c.symbol +
                      ") contractType is " + c.refusal)
            << c.dataType << " " << c.contractType;
        EXPECT_FALSE(front.engine->getIsRunning());
        EXPECT_EQ(gLog, std::vector<std::string>{"init"}) << "refused before the first row runs";
    }
}

// The snapshot counterpart of the bar-day test: a group held over from one table must go out with
// its own rows and day after the next table has arrived.
TEST(CryptoFront, SnapshotGroupsInPiecesKeepTheirDayAndTable) {
    DictionarySP dict = baseConfig(1);
    // With this setting, snapshots of one timestamp are handed over together; without it, each row
    // is its own message.
    dict->set("msgAsPiecesOnSnapshot", new Bool(1));
    Front front(dict);
    front.start(TWO_SYMBOLS);
    // Times are in seconds, so 86400 is midnight of 3 January. That row is the last group here and
    // waits for the next table; it must not be merged with 86401, which comes from another table.
    front.engine->appendQuotation(snapshots({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}, {"BTC", 0, 86400, 3}}));
    front.engine->appendQuotation(snapshots({{"BTC", 0, 86401, 3}}));
    front.engine->appendQuotation(snapshots({{"END", 0, 86402, 3}}));
    const std::vector<std::string> expected{
        "init",
        "before " + std::to_string(dayOf(2)),
        "quote BTC@" + std::to_string(T0) + " BTC-PERP@" + std::to_string(T0),
        "after " + std::to_string(dayOf(2)) + " days 0",
        "before " + std::to_string(dayOf(3)),
        "quote BTC@" + std::to_string(T0 + 86400000LL),
        "quote BTC@" + std::to_string(T0 + 86401000LL),
        "after " + std::to_string(dayOf(3)) + " days 1",
        "final"};
    EXPECT_EQ(gLog, expected);
}

TEST(CryptoFront, SnapshotsOneByOneWithoutPieces) {
    Front front(baseConfig(1));
    front.start(TWO_SYMBOLS);
    // BTC and BTC-PERP share a timestamp but arrive as two messages. The third row is dated 9
    // January, after the window's end on the 5th: it neither reaches the strategy nor ends 2
    // January, so there is no "after" entry.
    front.engine->appendQuotation(snapshots({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}, {"BTC", 0, 1, 9}}));
    const std::vector<std::string> expected{"init", "before " + std::to_string(dayOf(2)),
                                            "quote BTC@" + std::to_string(T0), "quote BTC-PERP@" + std::to_string(T0)};
    EXPECT_EQ(gLog, expected) << "a row outside the date window reaches nobody";
}

// Checks the single-order form of submitOrder: which messages it takes, how ids are given out and
// which account an order goes to. Ids are one sequence over the accounts, and the refusals in
// between must leave no gap in it.
TEST(CryptoFront, OrdersAreNumberedAndRouted) {
    Front front(baseConfig(3));
    front.start(TWO_SYMBOLS);
    front.engine->appendQuotation(bars({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}}));
    // Builds the first elements fields of a sound limit buy: type 5, price 100, quantity 1,
    // direction 1. It can give at most 12, the length of values, so the message with 13 is made by
    // appending to a full one.
    auto tuple = [](const char* symbol, int elements) {
        VectorSP msg = Util::createVector(DT_ANY, 0);
        const ConstantSP values[] = {str(symbol), str("x"), new Long(T0), i32(5), f64(100), f64(0),
                                     f64(0),      f64(1),   i32(1),       f64(0), i32(0),   new Long(0)};
        for (int i = 0; i < elements; ++i) msg->append(values[i]);
        return ConstantSP(msg);
    };
    EXPECT_EQ(errorOf([&] { front.engine->submitOrder("", "a", tuple("BTC", 11)); }),
              "[PLUGIN::BACKTEST] order tuple should have 12 fields, given 11.");
    ConstantSP longer = tuple("BTC", 12);
    static_cast<Vector*>(longer.get())->append(str("unread"));
    EXPECT_EQ(errorOf([&] { front.engine->submitOrder("", "a", longer); }),
              "[PLUGIN::BACKTEST] order tuple should have 12 fields, given 13.")
        << "a field beyond the twelfth is not dropped without a word";
    EXPECT_EQ(errorOf([&] { front.engine->submitOrder("spot", "a", bttest::dictionary()); }), ORDER_FORMS)
        << "a message of another form is refused, not taken without an order";
    // An empty account name means spot here. The id is 1 although three messages were refused
    // before it.
    ConstantSP first = front.engine->submitOrder("", "a", tuple("BTC", 12));
    EXPECT_EQ(first->getType(), DT_LONG);
    EXPECT_EQ(first->getLong(0), 1);
    EXPECT_EQ(front.engine->submitOrder("", "a", tuple("BTC", 12))->getLong(0), 2);
    // An accepted order must have left a trace, either as still open or as a trade detail record.
    EXPECT_EQ(front.engine->account(AccountType::spot).openOrders.size() +
                  front.engine->account(AccountType::spot).tradeDetailRecords.size() > 0,
              true);
    // BTC exists, but only in the spot account: a symbol is looked up in the account named and not
    // across the front.
    EXPECT_EQ(errorOf([&] { front.engine->submitOrder("futures", "a", tuple("BTC", 12)); }),
              "[PLUGIN::BACKTEST] unknown symbol BTC in futures account");
    EXPECT_EQ(front.engine->submitOrder("futures", "a", tuple("BTC-PERP", 12))->getLong(0), 3)
        << "a refused order takes no id";
    // An empty name is read differently by each call: getEquity refuses it, while getSummary
    // covers the three accounts.
    EXPECT_EQ(errorOf([&] { front.engine->getEquity(""); }), "[PLUGIN::BACKTEST] unknown accountType: ");
    EXPECT_EQ(front.engine->getSummary("")->size(), 3);
    // No day has ended yet, so there is no equity row, and no order has been filled into a
    // position.
    EXPECT_EQ(front.engine->getEquityHistory("")->size(), 0);
    EXPECT_EQ(front.engine->getAccountPosition("", "")->size(), 0);
}

// A table of orders: its first twelve columns are the tuple's fields, whatever their names.
static TableSP orderTable(const std::vector<std::string>& symbols, const std::vector<int>& directions, ConstantSP time) {
    const INDEX n = static_cast<INDEX>(symbols.size());
    // Repeats one value over a column of n rows, so the rows of the table differ only in symbol
    // and direction.
    auto filled = [n](DATA_TYPE type, const ConstantSP& value) {
        VectorSP column = Util::createVector(type, n);
        for (INDEX i = 0; i < n; ++i) column->set(i, value);
        return ConstantSP(column);
    };
    VectorSP symbolColumn = Util::createVector(DT_STRING, n);
    VectorSP directionColumn = Util::createVector(DT_INT, n);
    for (INDEX i = 0; i < n; ++i) {
        symbolColumn->set(i, str(symbols[i]));
        directionColumn->set(i, i32(directions[i]));
    }
    // The same value fills both time and expire, so a text given as time makes both columns wrong;
    // the message expected by the test below is the one for the timestamp.
    return Util::createTable(
        {"sym", "source", "time", "type", "price", "low", "up", "qty", "dir", "slip", "tif", "expire"},
        {symbolColumn, filled(DT_STRING, str("")), filled(time->getType(), time), filled(DT_INT, i32(5)),
         filled(DT_DOUBLE, f64(100)), filled(DT_DOUBLE, f64(0)), filled(DT_DOUBLE, f64(0)), filled(DT_DOUBLE, f64(1)),
         directionColumn, filled(DT_DOUBLE, f64(0)), filled(DT_INT, i32(0)), filled(time->getType(), time)});
}

TEST(CryptoFront, ATableOfOrdersSendsEachRowAndATableWithARefusedRowSendsNone) {
    Front front(baseConfig(3));
    front.start(TWO_SYMBOLS);
    front.engine->appendQuotation(bars({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}}));
    CryptocurrencyEngine& spot = front.engine->account(AccountType::spot);
    // One call returns a vector with an id per row, in row order. No bar follows, so both limit
    // orders stay open.
    ConstantSP ids = front.engine->submitOrder("spot", "t", orderTable({"BTC", "BTC"}, {1, 1}, new Long(T0)));
    ASSERT_EQ(ids->size(), 2);
    EXPECT_EQ(ids->getLong(0), 1);
    EXPECT_EQ(ids->getLong(1), 2);
    EXPECT_EQ(spot.openOrders.size(), 2u);
    // The second argument of submitOrder becomes the label of each order in the table.
    EXPECT_EQ(spot.openOrders.at(2).label, "t");

    struct Case {
        const char* what;
        TableSP orders;
        std::string error;
    };
    // In the first two cases row 0 is sound and row 1 is not. An engine that sent rows as it went
    // would have booked row 0 by the time it failed; the unchanged count of 2 open orders shows
    // that the table is checked as a whole first.
    const std::vector<Case> cases = {
        {"a spot sell_open in the second row", orderTable({"BTC", "BTC"}, {1, 2}, new Long(T0)),
         "[PLUGIN::BACKTEST] spot does not support sell_open/buy_close. At row 1 (BTC)."},
        {"a symbol of another account in the second row", orderTable({"BTC", "BTC-PERP"}, {1, 1}, new Long(T0)),
         "[PLUGIN::BACKTEST] unknown symbol BTC-PERP in spot account. At row 1 (BTC-PERP)."},
        {"a text time", orderTable({"BTC"}, {1}, str("2024.01.02T00:00:00")),
         "[PLUGIN::BACKTEST] order timestamp should be a TIMESTAMP, but the real type is STRING."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { front.engine->submitOrder("spot", "t", c.orders); }), c.error) << c.what;
        EXPECT_EQ(spot.openOrders.size(), 2u) << c.what << ": no row of the table is sent";
    }
    // A table without rows is a valid message: it sends nothing and returns an empty list of ids.
    EXPECT_EQ(front.engine->submitOrder("spot", "t", orderTable({}, {}, new Long(T0)))->size(), 0);
    EXPECT_EQ(errorOf([&] { front.engine->submitOrder("spot", "t", bttest::table({"symbol"}, {DT_STRING}, 1)); }),
              "[PLUGIN::BACKTEST] order table should have at least 12 columns.");
}

TEST(CryptoFront, AnOrderFieldThatCantBeReadIsRefusedByName) {
    Front front(baseConfig(3));
    front.start(TWO_SYMBOLS);
    front.engine->appendQuotation(bars({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}}));
    // Makes a sound spot order and replaces the field at index, so an error can only come from
    // that field. The places are 0 symbol, 2 time, 3 type, 4 price, 5 and 6 the lower and upper
    // limit, 7 quantity, 8 direction, 9 slippage and 11 expiry.
    auto order = [](std::size_t index, const ConstantSP& value) {
        std::vector<ConstantSP> values{str("BTC"), str(""), new Long(T0), i32(5), f64(100), f64(0),
                                       f64(0),     f64(1),  i32(1),       f64(0), i32(0),   new Long(T0)};
        values[index] = value;
        VectorSP msg = Util::createVector(DT_ANY, 0);
        for (const ConstantSP& v : values) msg->append(v);
        return ConstantSP(msg);
    };
    const std::string P = "[PLUGIN::BACKTEST] ";
    auto emptyText = [&](const std::string& field) {
        return P + "The order field " + field + " is empty (None, a NaN or an infinity); it takes a number, 0 when not used.";
    };
    struct Case {
        std::size_t index;
        ConstantSP value;
        std::string error;
    };
    // The quantity 1e31 is a valid DOUBLE, but at eight decimal places it needs 1e39, more than a
    // 128-bit integer holds (about 1.7e38). A vector in place of the symbol makes the tuple no
    // order at all, so it gets the message on forms and not one on a field.
    const std::vector<Case> cases = {
        {2, str("09:30"), P + "order timestamp should be a TIMESTAMP, but the real type is STRING."},
        {11, str("never"), P + "order expireTime should be a TIMESTAMP, but the real type is STRING."},
        {3, str("limit"), P + "order orderType should be an INT, but the real type is STRING."},
        {8, str("buy"), P + "order direction should be an INT, but the real type is STRING."},
        {4, str("100"), P + "order price should be a DECIMAL128, a DOUBLE or an integer, but the real type is STRING."},
        {7, f64(1e31), P + "order quantity is out of range."},
        {0, bttest::doubles({1.0}), ORDER_FORMS},
        // Fields no crypto order reads: an empty one (None, a NaN, an emptied infinity) is refused.
        {5, bttest::null(), emptyText("lowerLimit")},
        {6, f64(NULL_DOUBLE), emptyText("upperLimit")},
        {9, f64(NULL_DOUBLE), emptyText("slippage")},
        {9, str("0.01"), P + "order slippage should be a DECIMAL128, a DOUBLE or an integer, but the real type is STRING."},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { front.engine->submitOrder("spot", "t", order(c.index, c.value)); }), c.error)
            << "field " << c.index;
    }
    EXPECT_TRUE(front.engine->account(AccountType::spot).openOrders.empty());
    // The id 1 also shows that none of the refused orders above used one up.
    EXPECT_EQ(front.engine->submitOrder("spot", "t", order(2, bttest::null()))->getLong(0), 1)
        << "the order's time is not read: the account stamps the order with its own";
}

TEST(CryptoFront, RealTimeTablesGiveEveryAccountTheFrontsReportLayouts) {
    Front front(baseConfig(3));
    const CryptoReportSchemas& layouts = front.engine->reportSchemas();
    // Gives the addresses of the account's four report layouts, in the same order as expected
    // below, so the two lists can be compared by index.
    auto layoutsOf = [](const CryptocurrencyEngine& a) {
        return std::vector<const Schema*>{&a.tradeDetailTableSchema, &a.positionTableSchema,
                                          &a.dailyPositionTableSchema, &a.portfolioTableSchema};
    };
    const std::vector<const Schema*> expected{&layouts.tradeDetail, &layouts.position, &layouts.dailyPosition,
                                              &layouts.portfolio};
    for (AccountType type : {AccountType::spot, AccountType::futures, AccountType::option}) {
        for (const Schema* s : layoutsOf(front.engine->account(type))) {
            // Each layout is first overwritten with a single wrong column. If they match
            // afterwards, setRealTimeOutputTable must have written them; without this step,
            // layouts set at construction would pass as well. The accounts themselves are not
            // const, so casting the const away is allowed.
            const_cast<Schema*>(s)->setFields({{"stale", DT_INT, DF_SCALAR}}, "stale");
        }
    }
    front.engine->setRealTimeOutputTable(front.session->getHeap(), {}, {}, {});
    for (AccountType type : {AccountType::spot, AccountType::futures, AccountType::option}) {
        const std::vector<const Schema*> given = layoutsOf(front.engine->account(type));
        for (std::size_t i = 0; i < given.size(); ++i) {
            // Names and column names are compared separately, since a layout could have the right
            // columns under a wrong table name.
            EXPECT_EQ(given[i]->getName(), expected[i]->getName());
            EXPECT_EQ(given[i]->getNames(), expected[i]->getNames()) << expected[i]->getName();
        }
    }
    front.start(TWO_SYMBOLS);
    // No position exists, so the table has no rows, but it must still have the full set of
    // columns.
    EXPECT_EQ(front.engine->getAccountPosition("futures", "")->columns(),
              static_cast<INDEX>(gCryptocurrencyPositionFields.size()));
}

TEST(CryptoFront, ReportsFollowTheAccountRange) {
    Front front(baseConfig(3));
    front.start({{"BTC", 0, "1", 2}, {"BTC-PERP", 2, "1", 2}, {"ETH-PERP", 2, "1", 2}});
    // The bar at minute 1440 belongs to 3 January and so ends 2 January. That writes one equity
    // row for each of the three accounts, whether or not it traded.
    front.engine->appendQuotation(bars({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}, {"ETH-PERP", 2, 0, 2},
                                        {"BTC", 0, 1440, 3}}));
    Cryptocurrency& e = *front.engine;
    TableSP history(static_cast<Table*>(e.getEquityHistory("").get()));
    ASSERT_EQ(history->size(), 3) << "one day ended";
    const ConstantSP accounts = history->getColumn("accountType");
    // The rows come in the order spot, futures, option; joining the names checks the order in one
    // step.
    EXPECT_EQ(accounts->getString(0) + accounts->getString(1) + accounts->getString(2), "spotfuturesoption");
    EXPECT_EQ(e.getEquityHistory("futures")->size(), 1);
    EXPECT_EQ(errorOf([&] { e.getEquity(""); }), "[PLUGIN::BACKTEST] unknown accountType: ");

    // With a symbol the result is a dictionary for that one position, and with an empty symbol it
    // is a table. The cast fits only the first form.
    DictionarySP spotPosition(static_cast<Dictionary*>(e.getAccountPosition("", "BTC").get()));
    EXPECT_EQ(spotPosition->getMember("accountType")->getString(), "spot") << "no account name means spot";
    EXPECT_EQ(e.getAccountPosition("futures", "")->size(), 0) << "a security without a position writes no row";
    EXPECT_EQ(e.getAccountPosition("perp", "")->size(), 0) << "perp reads as futures";
    EXPECT_EQ(errorOf([&] { e.getAccountPosition("stock", ""); }), "[PLUGIN::BACKTEST] unknown accountType: stock");

    struct Case {
        const char* account;
        std::string error;
    } cases[] = {{"spot", "no error"},
                 {"futures", "no error"},
                 // as subscribeIndicator reads it: the perpetual contracts' account
                 {"perp", "no error"},
                 // no account is spot, as at submitOrder
                 {"", "no error"},
                 {"stock", "[PLUGIN::BACKTEST] Invalid accountType: stock"}};
    // The indicator columns are only asked for without an error here; what they hold is not
    // checked.
    for (const Case& c : cases) {
        EXPECT_EQ(errorOf([&] { e.genCryptoIndicatorColumns(front.session->getHeap(), "", c.account); }), c.error)
            << c.account;
    }
    // "perp" is a valid name, so the refusal is about timing: subscriptions are taken only up to
    // the first quotation table.
    EXPECT_EQ(errorOf([&] { e.accountSubscribeIndicator("kline", bttest::dictionary(), "perp"); }),
              "[PLUGIN::BACKTEST] Invoke subscribeIndicator should in initialize function.")
        << "the first batch closed subscriptions";
}

TEST(CryptoFront, SubscriptionsGoToTheAccountOfTheContractType) {
    struct Case {
        const char* contractType;
        AccountType account;
    } cases[] = {{"spot", AccountType::spot},
                 {"perp", AccountType::futures},
                 {"futures", AccountType::futures},
                 {"option", AccountType::option}};
    for (const Case& c : cases) {
        Front front(baseConfig(3));
        // Subscribes on a front that has seen no quotation yet, because the first table closes
        // subscriptions.
        front.engine->accountSubscribeIndicator("kline", bttest::dictionary(), c.contractType);
        for (AccountType type : {AccountType::spot, AccountType::futures, AccountType::option}) {
            // All three accounts are checked, so a subscription that reached the right one and
            // another as well would fail too. "perp" and "futures" both lead to the futures
            // account.
            EXPECT_EQ(front.engine->account(type).indicatorSubscriptions.count("kline"), type == c.account ? 1u : 0u)
                << c.contractType;
        }
    }
    Front front(baseConfig(3));
    EXPECT_EQ(errorOf([&] { front.engine->accountSubscribeIndicator("kline", bttest::dictionary(), "swap"); }),
              "[PLUGIN::BACKTEST] unknown contractType: swap");
}

TEST(CryptoFront, GroupsKeepTheirRowsAroundRowsOutsideTheWindow) {
    const long long m = 60000;
    const std::string day2 = std::to_string(dayOf(2)), day3 = std::to_string(dayOf(3));
    struct Case {
        const char* what;
        std::vector<Bar> rows;
        std::vector<std::string> expected;
    };
    // Rows outside the window must act as if they weren't there. In the first case one stands in
    // the middle of a group, which still goes out; in the second one of 9 January must not end the
    // run early. In the third, minute 4 follows minute 5, which would be refused inside the
    // window.
    const std::vector<Case> cases = {
        {"a row before the window inside a group",
         {{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 1}, {"BTC", 0, 1, 2}, {"END", 0, 2, 2}},
         {"init", "before " + day2, "quote BTC@" + std::to_string(T0),
          "quote BTC@" + std::to_string(T0 + m), "after " + day2 + " days 0", "final"}},
        {"a row after the window, then the window again",
         {{"BTC", 0, 0, 2}, {"BTC", 0, 1, 9}, {"BTC", 0, 1440, 3}, {"END", 0, 1441, 3}},
         {"init", "before " + day2, "quote BTC@" + std::to_string(T0), "after " + day2 + " days 0", "before " + day3,
          "quote BTC@" + std::to_string(T0 + 1440 * m), "after " + day3 + " days 1", "final"}},
        {"an earlier row outside the window is skipped, not refused",
         {{"BTC", 0, 5, 2}, {"BTC-PERP", 2, 4, 1}, {"END", 0, 6, 2}},
         {"init", "before " + day2, "quote BTC@" + std::to_string(T0 + 5 * m), "after " + day2 + " days 0", "final"}},
    };
    for (const Case& c : cases) {
        Front front(baseConfig(3));
        front.start(TWO_SYMBOLS);
        front.engine->appendQuotation(bars(c.rows));
        EXPECT_EQ(gLog, c.expected) << c.what;
    }
}

TEST(CryptoFront, MinuteBarsCompleteForTheUniverseGoOutAtTheirLastRow) {
    Front front(baseConfig(3));
    front.start(TWO_SYMBOLS);
    // Names the symbols a minute is waited for. Once each has its bar the minute is complete and
    // needn't wait for a later row to show it.
    front.engine->universe = {"BTC", "BTC-PERP"};
    front.engine->appendQuotation(bars({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}}));
    const std::vector<std::string> complete{"init", "before " + std::to_string(dayOf(2)),
                                            "quote BTC@" + std::to_string(T0) + " BTC-PERP@" + std::to_string(T0)};
    EXPECT_EQ(gLog, complete) << "the table's last row completed the minute";
    // BTC-PERP is still missing for minute 1, so the group is held as it would be without a
    // universe.
    front.engine->appendQuotation(bars({{"BTC", 0, 1, 2}}));
    EXPECT_EQ(gLog, complete) << "an incomplete minute waits for its next row";
    // Does what an END row does: it hands out the held group, ends the day and runs finalize.
    front.engine->appendEndMarker(front.session->getHeap());
    std::vector<std::string> ended = complete;
    ended.push_back("quote BTC@" + std::to_string(T0 + 60000));
    ended.push_back("after " + std::to_string(dayOf(2)) + " days 0");
    ended.push_back("final");
    EXPECT_EQ(gLog, ended) << "the end marker hands the kept minute out";
}

TEST(CryptoFront, SnapshotGroupKeptAtATablesEndGoesOutAtTheEndMarker) {
    DictionarySP dict = baseConfig(1);
    dict->set("msgAsPiecesOnSnapshot", new Bool(1));
    Front front(dict);
    front.start(TWO_SYMBOLS);
    front.engine->appendQuotation(snapshots({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}}));
    // The two rows are the last group of the only table, so they are still held when the marker
    // arrives. Without this release the strategy would miss the final quotes of its run.
    front.engine->appendEndMarker(front.session->getHeap());
    const std::vector<std::string> expected{"init", "before " + std::to_string(dayOf(2)),
                                            "quote BTC@" + std::to_string(T0) + " BTC-PERP@" + std::to_string(T0),
                                            "after " + std::to_string(dayOf(2)) + " days 0", "final"};
    EXPECT_EQ(gLog, expected);
}

TEST(CryptoFront, MessagesAsDictionariesHoldTheGroupsRows) {
    for (int dataType : {1, 3}) {
        DictionarySP dict = baseConfig(dataType);
        // Overrides the table form from baseConfig. The pieces setting below it is needed for
        // dataType 1, so that both snapshots arrive in one message as the bars do.
        dict->set("msgAsTable", new Bool(0));
        dict->set("msgAsPiecesOnSnapshot", new Bool(1));
        Front front(dict);
        // The steps of start() are done by hand with the quotation callbacks alone, so the log
        // holds nothing but the messages.
        front.engine->setSecurityInfo(securities(TWO_SYMBOLS));
        std::unordered_map<UserCallbackType, FunctionDefSP> callbacks{
            {UserCallbackType::onBar, fn("bar", &logQuoteDict, 3)},
            {UserCallbackType::onSnapshot, fn("snap", &logQuoteDict, 3)}};
        front.engine->setCallbacks(callbacks);
        // The END row releases the group of the two symbols; without it the group would stay held
        // and the log would be empty.
        const std::vector<Bar> rows{{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}, {"END", 0, 1, 2}};
        front.engine->appendQuotation(dataType == 3 ? bars(rows) : snapshots(rows));
        EXPECT_EQ(gLog, std::vector<std::string>{"dict BTC BTC-PERP"}) << dataType;
    }
}

TEST(CryptoFront, SnapshotsWithoutPiecesReachTheStrategyBeforeTheNextRowIsPriced) {
    Front front(baseConfig(1));
    front.engine->setSecurityInfo(securities(TWO_SYMBOLS));
    std::unordered_map<UserCallbackType, FunctionDefSP> callbacks{
        {UserCallbackType::onSnapshot, fn("snap", &logPerpPrice, 3)}};
    front.engine->setCallbacks(callbacks);
    front.engine->appendQuotation(snapshots({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}, {"BTC", 0, 1, 2}}));
    const std::string t0 = std::to_string(T0);
    // When BTC arrives, BTC-PERP still has its initial price although its row stands next in the
    // same table: each row is priced and delivered before the next one is read. A strategy would
    // otherwise see prices from rows it hasn't been given yet.
    const std::vector<std::string> expected{"quote BTC@" + t0 + " perp " + decimalText(decimal128()),
                                            "quote BTC-PERP@" + t0 + " perp 100.00000000",
                                            "quote BTC@" + std::to_string(T0 + 1000) + " perp 100.00000000"};
    EXPECT_EQ(gLog, expected);
}

TEST(CryptoFront, TheEndRowMarksTheRunEndedAfterTheStrategyFinished) {
    Front front(baseConfig(3));
    front.engine->setSecurityInfo(securities(TWO_SYMBOLS));
    std::unordered_map<UserCallbackType, FunctionDefSP> callbacks{
        {UserCallbackType::onBar, fn("bar", &logEnded, 3)},
        {UserCallbackType::afterTrading, fn("after", &logEnded, 1)},
        {UserCallbackType::finalize, fn("final", &logEnded, 1)}};
    front.engine->setCallbacks(callbacks);
    front.engine->appendQuotation(bars({{"BTC", 0, 0, 2}, {"END", 0, 1, 2}}));
    // The three entries are the bar, afterTrading and finalize. The run still shows as running in
    // the last of them, and only after appendQuotation returns does it show as ended.
    EXPECT_EQ(gLog, (std::vector<std::string>{"running", "running", "running"}));
    EXPECT_TRUE(front.engine->status.isEnded());
}

namespace {

// A buy of 1 at price 100 with a chosen order type: 5 is a limit order, 0 a market order. The
// twelve fields stand in the order submitOrder reads them.
ConstantSP orderTuple(const char* symbol, int orderType) {
    VectorSP msg = Util::createVector(DT_ANY, 0);
    const ConstantSP values[] = {str(symbol), str("x"), new Long(T0), i32(orderType), f64(100), f64(0),
                                 f64(0),      f64(1),   i32(1),       f64(0),         i32(0),   new Long(0)};
    for (const ConstantSP& v : values) msg->append(v);
    return msg;
}

// initialize sends a limit buy of BTC-PERP, then a market buy of BTC, which has no price yet.
ConstantSP initOrders(Heap*, std::vector<ConstantSP>&) {
    gEngine->submitOrder("futures", "init", orderTuple("BTC-PERP", 5));
    // The refusal is caught and logged inside the callback, so it doesn't escape into
    // initializePolicy and the test can read it from gLog.
    gLog.push_back(errorOf([] { gEngine->submitOrder("spot", "init", orderTuple("BTC", 0)); }));
    return new Void();
}

}  // namespace

// Orders sent in initialize come before any quote or trading day. The limit buy must wait and fill
// at the first bar, while the market buy has no last price to take and is refused at once.
TEST(CryptoFront, OrdersFromInitializeAreMatchedAgainstTheFirstQuotes) {
    Front front(baseConfig(3));
    front.engine->setSecurityInfo(securities(TWO_SYMBOLS));
    std::unordered_map<UserCallbackType, FunctionDefSP> callbacks{
        {UserCallbackType::initialize, fn("init", &initOrders, 1)}, {UserCallbackType::onBar, fn("bar", &logQuote, 3)}};
    front.engine->setCallbacks(callbacks);
    front.engine->initializePolicy(front.session->getHeap());
    // The limit order logged nothing, so this single entry also shows that it was taken without an
    // error.
    EXPECT_EQ(gLog, std::vector<std::string>{"[PLUGIN::BACKTEST] order price should greater than zero."});
    EXPECT_TRUE(front.engine->account(AccountType::spot).openOrders.empty()) << "a refused order is not booked";
    // BTC-PERP trades at 100 in its first bar, which meets the limit of 100. The END row then
    // releases the bar and closes the run.
    front.engine->appendQuotation(bars({{"BTC", 0, 0, 2}, {"BTC-PERP", 2, 0, 2}, {"END", 0, 1, 2}}));
    const auto& records = front.futures().tradeDetailRecords;
    std::vector<int> statuses;
    for (const auto& [id, info] : records) {
        statuses.push_back(static_cast<int>(info.status));
        // No clock runs during initialize, so the order is stamped with the start date at
        // midnight: 19724 * 86400000 is 1704153600000, the same moment as T0.
        EXPECT_EQ(info.sendTime, static_cast<long long>(dayOf(2)) * 86400000LL) << "the run's start";
    }
    EXPECT_EQ(statuses, (std::vector<int>{4, 1})) << "accepted, then filled at the first bar";
    EXPECT_EQ(records.back().second.updateTime, T0) << "the first bar, which opens at the run's start";
    EXPECT_EQ(decimalText(front.futures().getAccountPosition("BTC-PERP")[1]), "1.00000000");
    // The refused market order left no trade detail record either.
    EXPECT_TRUE(front.engine->account(AccountType::spot).tradeDetailRecords.empty());
}

TEST(CryptoFront, AnEndMarkerBeforeAnyQuotationEndsTheRun) {
    Front front(baseConfig(3));
    front.start(TWO_SYMBOLS);
    EXPECT_EQ(errorOf([&] { front.engine->appendEndMarker(front.session->getHeap()); }), "no error");
    // No trading day was opened, so there is no "before" or "after", but finalize must still run
    // once.
    EXPECT_EQ(gLog, (std::vector<std::string>{"init", "final"}));
    EXPECT_TRUE(front.engine->status.isEnded());
}

TEST(CryptoFront, ATradingDayOfAnotherTypeThanDateIsRefused) {
    Front front(baseConfig(3));
    front.start(TWO_SYMBOLS);
    // A sound table is built first and only its tradingDay column is exchanged, so the refusal
    // can't come from anything else.
    TableSP table = bars({{"BTC", 0, 0, 2}, {"END", 0, 1, 2}});
    VectorSP days = Util::createVector(DT_TIMESTAMP, table->size());
    // The same day as before, given as midnight in milliseconds: the value would be right, and
    // only the type is wrong.
    for (INDEX i = 0; i < table->size(); ++i) days->setLong(i, static_cast<long long>(dayOf(2)) * 86400000LL);
    std::vector<std::string> names;
    std::vector<ConstantSP> columns;
    for (INDEX c = 0; c < table->columns(); ++c) {
        names.push_back(table->getColumnName(c));
        columns.push_back(names.back() == "tradingDay" ? ConstantSP(days) : table->getColumn(c));
    }
    EXPECT_EQ(errorOf([&] { front.engine->appendQuotation(Util::createTable(names, columns)); }),
              "[PLUGIN::BACKTEST] Invalid data type of column tradingDay, should be DATE.");
    // The table is refused as a whole, so not even beforeTrading has run.
    EXPECT_EQ(gLog, std::vector<std::string>{"init"});
}

// A FLOAT column is read as the decimals its values stand for: one held as a place is that place,
// one between two places its shortest decimal rounded half away from 0 (as a DOUBLE or a Decimal of
// that decimal is), never its binary value rounded (np.float32(5e-9) holds 4.99999997e-9).
TEST(CryptoFront, FloatValuesBetweenPlacesRoundTheirShortestDecimal) {
    struct Case {
        float value;
        long long places;
    };
    // places counts units of 0.00000001. 1.5e-8 is 1.5 places and becomes 2, 4.9e-9 is 0.49 and
    // becomes 0, and 1.25e-7 is 12.5 and becomes 13. The literal 0.123456785f is the same float as
    // 0.12345678f, so it counts as held at that place and gives 12345678, not 12345679.
    const Case cases[] = {
        {0.3f, 30000000},        {100.01f, 10001000000}, {5e-9f, 1},        {-5e-9f, -1},
        {1.5e-8f, 2},            {2.5e-8f, 3},           {3.5e-8f, 4},      {4.9e-9f, 0},
        {1.25e-7f, 13},          {1e-45f, 0},            {0.123456785f, 12345678},
    };
    const INDEX n = static_cast<INDEX>(std::size(cases));
    VectorSP column = Util::createVector(DT_FLOAT, n);
    for (INDEX i = 0; i < n; ++i) column->setFloat(i, cases[i].value);
    std::vector<__int128> read(static_cast<std::size_t>(n));
    // Reads the column in one go from row 0 for n rows. The loop below reads the same cells one at
    // a time through eighthPlacesAt, and both ways must agree on each value.
    readEighthPlaces(column, 0, static_cast<int>(n), read.data());
    for (INDEX i = 0; i < n; ++i) {
        // Adds the float to a failure's message, since the compared integers alone wouldn't tell
        // which case broke.
        SCOPED_TRACE(cases[i].value);
        // Narrowed for printing by the test library; the expected values are far inside the range
        // of long long.
        EXPECT_EQ(static_cast<long long>(read[static_cast<std::size_t>(i)]), cases[i].places);
        EXPECT_EQ(static_cast<long long>(eighthPlacesAt(column, i)), cases[i].places);
    }
}
