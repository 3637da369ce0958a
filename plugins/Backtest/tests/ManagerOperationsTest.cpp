// The manager's operations on one engine: quotation batches and the end marker, orders,
// indicators, setters, real-time output tables, queries, and the JIT getters and entries.
#include <gtest/gtest.h>

#include "ManagerProbe.h"
#include "hcx/AnyVector.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionRegistry.h"
#include "hcx/Temporal.h"
#include "hcx/VectorFactory.h"
#include "hcx/VelocoreValue.h"

using namespace bttest;

namespace {

const std::string INVALID = "lockBacktestEngine: [PLUGIN::BACKTEST] The first arg must be a valid backtest engine.";

ConstantSP skipped() { return new Void(); }  // the placeholder of a skipped argument

// Builds a vector of STRING or SYMBOL. It starts at size 0 and appends, so an empty list gives an
// empty vector of the requested type.
ConstantSP strings(std::initializer_list<const char*> values, DATA_TYPE type = DT_STRING) {
    VectorSP v = Util::createVector(type, 0);
    for (const char* s : values) v->append(new String(s));
    return v;
}

// "A\0x": read up to its NUL it is "A", a symbol the engine may hold.
const std::string HOLDING_NUL("A\0x", 3);

// Builds the expected refusal for HOLDING_NUL. The message writes the NUL as the four visible
// characters \x00 and then names the shorter symbol, here A, that a reader stopping at the NUL
// would see.
std::string nulRefusal(const std::string& operation) {
    return "[PLUGIN::BACKTEST] " + operation +
           ": The symbol 'A\\x00x' holds a NUL character: a symbol ends at it, and would be read as A.";
}

// "B" then the symbol holding a NUL.
ConstantSP symbolsHoldingNul(DATA_TYPE type) {
    // The ordinary symbol comes first on purpose: a check of the first element alone would let
    // this list through.
    VectorSP v = Util::createVector(type, 0);
    v->append(new String("B"));
    // Has to be built from the std::string, which knows its length of 3. From a plain C string the
    // symbol would already end after A.
    v->append(new String(HOLDING_NUL));
    return v;
}

}  // namespace

using Operations = ManagerFixture;

// Follows one engine from OK to FATAL and a second one to its end marker. Refusals of nested calls
// leave the run alive, a bad batch from outside ends it, and after either end further batches fail
// with the reason.
TEST_F(Operations, QuotationBatchesAndTheEndOfARun) {
    ConstantSP handle = create("q");
    ProbeEngine& probe = probeOf(handle);
    // Reads the status text from the third column of the statistics table, first row. It is a
    // function because the status is checked several times as the run changes.
    auto status = [&] { return call(&getBacktestEngineStat, {handle})->getColumn(2)->getString(0); };

    // An empty table runs nothing and leaves the status OK.
    EXPECT_EQ(call(&appendQuotationMsg, {handle, refTable(1)->getValue()})->getType(), DT_VOID);
    TableSP empty = table({"c"}, {DT_INT}, 0);
    call(&appendQuotationMsg, {handle, empty});
    // The probe records its initialization and each batch that reaches it, so the batch without
    // rows must have been turned away before the engine.
    EXPECT_EQ(probe.calls.size(), 2u) << "installation and the one non-empty batch";

    // A nested batch from a callback is refused before the error trap: the run goes on.
    std::string nested;
    // The inner error is caught in the hook, so the outer batch sees no exception. The outer call
    // below must therefore succeed.
    probe.onBatch = [&](Heap* h) { nested = outcome([&] { call(h, &appendQuotationMsg, {handle, refTable()}); }); };
    call(&appendQuotationMsg, {handle, refTable()});
    EXPECT_EQ(nested, "[PLUGIN::BACKTEST] Can't appendQuotationMsg during appendQuotationMsg.");
    std::string endFromCallback;
    probe.onBatch = [&](Heap* h) { endFromCallback = outcome([&] { call(h, &appendEndMarker, {handle}); }); };
    call(&appendQuotationMsg, {handle, refTable()});
    EXPECT_EQ(endFromCallback, "[PLUGIN::BACKTEST] Can't appendEndMarker during appendQuotationMsg.");
    // Two refused calls from callbacks have happened by now. Had either been treated as an error
    // of the run, the status would be FATAL here.
    EXPECT_EQ(status(), "OK");
    // Takes the hook off so that the calls below test the entry itself and do not also run the
    // nested end marker.
    probe.onBatch = nullptr;

    // A missing table fails as a vector does, and the engine ends FATAL with that text.
    EXPECT_EQ(outcomeOf(&appendQuotationMsg, {handle}), "appendQuotationMsg: [PLUGIN::BACKTEST] The 2nd arg must be a table.");
    // The same wrong argument that is merely reported by other entries is final here: a batch that
    // fails outside a callback ends the run.
    EXPECT_EQ(status(), "FATAL");
    // The vector is as wrong as the missing table, but it is not examined any more. The engine
    // repeats its first error, wrapped in the termination text and without the function prefix.
    EXPECT_EQ(outcomeOf(&appendQuotationMsg, {handle, doubles({1})}),
              "[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: [PLUGIN::BACKTEST] The "
              "2nd arg must be a table.)");
    EXPECT_EQ(outcomeOf(&appendEndMarker, {handle}),
              "[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: [PLUGIN::BACKTEST] The "
              "2nd arg must be a table.)");

    // After the end marker: the prefix once; orders and queries still reach the engine.
    ConstantSP ended = create("ended");
    // A normal end also closes the engine to batches, but with a text of its own.
    call(&appendEndMarker, {ended});
    const std::string endText = "[PLUGIN::BACKTEST] The engine was terminated due to receiving the END quotation.";
    EXPECT_EQ(outcomeOf(&appendQuotationMsg, {ended, refTable()}), endText);
    // A second end marker is an error too, not a repetition without effect.
    EXPECT_EQ(outcomeOf(&appendEndMarker, {ended}), endText);
    // Reading results after the end is the usual use of a finished run, so queries must keep
    // working in this state.
    EXPECT_EQ(call(&getPosition, {ended})->getString(), "position()");
}

// Each case makes one call on the same stock engine and compares the answer or the error. The
// cases show which arguments may be skipped, which types are demanded, and in which order the
// checks run.
TEST_F(Operations, OrdersAndIndicators) {
    ConstantSP handle = create("o");
    // An empty vector of type ANY is what the entry takes for a tuple. A typed vector, such as the
    // DOUBLE one below, is refused.
    ConstantSP tuple = Util::createVector(DT_ANY, 0);
    struct Case {
        const char* what;
        SysFunc entry;
        std::vector<ConstantSP> args;
        std::string expected;
    };
    // The probe answers submitOrder with label, order type and account, so "submit(,0,)" shows the
    // defaults: no label, type 0, no account. The LONG 5 is refused where the INT 5 passes, so no
    // integer conversion takes place.
    const std::vector<Case> cases = {
        {"table order with defaults", &submitOrder, {handle, refTable()}, "submit(,0,)"},
        {"tuple with every argument", &submitOrder, {handle, tuple, str("L"), i32(5), str("stock")},
         "submit(L,5,stock)"},
        {"strategy naming an account the engine lacks", &submitOrder, {handle, tuple, str("L"), i32(5), str("S")},
         "[PLUGIN::BACKTEST] The stock engine has one account: the account of submitOrder must be empty or \"stock\", "
         "not S."},
        {"skipped orderType and strategy", &submitOrder, {handle, tuple, str("L"), skipped(), skipped()}, "submit(L,0,)"},
        {"no message", &submitOrder, {handle}, "submitOrder: [PLUGIN::BACKTEST] Msg must be a table or a tuple."},
        {"a DOUBLE vector", &submitOrder, {handle, doubles({1})},
         "submitOrder: [PLUGIN::BACKTEST] Msg must be a table or a tuple."},
        {"label not a string", &submitOrder, {handle, tuple, i32(1)},
         "submitOrder: [PLUGIN::BACKTEST] Label must be a string scalar."},
        {"orderType as LONG", &submitOrder, {handle, tuple, str("L"), i64(5)},
         "submitOrder: [PLUGIN::BACKTEST] OrderType must be an INT scalar."},
        {"strategy not a string", &submitOrder, {handle, tuple, str("L"), i32(5), i32(1)},
         "submitOrder: [PLUGIN::BACKTEST] Invalid data type of argument account, should be STRING."},
        {"cancel without a condition", &cancelOrder, {handle},
         "cancelOrder: [PLUGIN::BACKTEST] Must specify at least one condition in cancelOrder."},
        {"cancel with an account not a string", &cancelOrder, {handle, str(""), skipped(), str(""), i32(1)},
         "[PLUGIN::BACKTEST] Invalid data type of argument account, should be STRING."},
        {"cancel with symbol not a string", &cancelOrder, {handle, i32(1)},
         "[PLUGIN::BACKTEST] Invalid data type of argument symbol, should be STRING."},
        {"subscribe ohlc", &subscribeIndicator, {handle, str("ohlc"), dictionary()}, "SubscribeIndicator finished."},
        {"subscribe without a type", &subscribeIndicator, {handle},
         "subscribeIndicator: [PLUGIN::BACKTEST] marketDataType should be a string scalar."},
        {"subscribe without a dictionary", &subscribeIndicator, {handle, str("tick"), i32(1)},
         "subscribeIndicator: [PLUGIN::BACKTEST] dict should be a dictionary."},
        {"subscribe with a bad account", &subscribeIndicator, {handle, str("tick"), dictionary(), i32(1)},
         "subscribeIndicator: [PLUGIN::BACKTEST] account should be string scalar."},
        {"columns with defaults", &genIndicatorColumns, {handle}, "columns()"},
        {"columns of snapshot_ohlc", &genIndicatorColumns, {handle, str("snapshot_ohlc")}, "columns(snapshot_kline)"},
        {"columns: the type is checked before the engine", &genIndicatorColumns, {str("no engine"), i32(1)},
         "genIndicatorColumns: [PLUGIN::BACKTEST] marketDataType must be a string scalar."},
        {"columns: then the account type", &genIndicatorColumns, {str("no engine"), str("tick"), i32(1)},
         "genIndicatorColumns: [PLUGIN::BACKTEST] Invalid data type of argument account, should be STRING."},
        {"columns of no engine", &genIndicatorColumns, {str("no engine")}, INVALID},
    };
    for (const Case& c : cases) {
        // Cases that pass "no engine" and still get an argument error prove that the arguments are
        // checked before the engine is looked up.
        EXPECT_EQ(answerOf(c.entry, c.args), c.expected) << c.what;
    }
    // The user's name ohlc reaches the engine as kline, with an empty account. Since this is still
    // the last record, the refused subscriptions after it did not reach the engine.
    EXPECT_EQ(probeOf(handle).calls.back(), "subscribeIndicator(kline,)");
}

// Uses four engines because the setters differ by group: a setter that one group takes is refused
// by another, and some share an entry but read other arguments.
TEST_F(Operations, Setters) {
    ConstantSP stock = create("s");
    // The three engines from here on are created with a reference table. Only the stock engine
    // above is made without one.
    ConstantSP margin = create("m", "securityCreditAccount", refTable());
    ConstantSP bond = create("b", "CFETSBond", refTable());
    ConstantSP option = create("op", "option", refTable());

    // The margin reference table: ten columns by name and type, SYMBOL for STRING.
    auto marginTable = [](std::function<void(std::vector<std::string>&, std::vector<DATA_TYPE>&)> change) {
        // Names and types are copied before the change, so a case can alter them without spoiling
        // the shared lists for the other cases.
        std::vector<std::string> names = marginSecurityReferenceNames;
        std::vector<DATA_TYPE> types = marginSecurityReferenceTypes;
        change(names, types);
        return table(names, types, 1);
    };
    struct Case {
        const char* what;
        SysFunc entry;
        std::vector<ConstantSP> args;
        std::string expected;  // "ok" or the error
    };
    // Where a case passes "no engine" and the error is about another argument, the order of checks
    // is being tested. The margin engine accepts two account names, "stock" and its own group
    // name, while the stock engine accepts just "stock".
    const std::vector<Case> cases = {
        {"margin table", &setSecurityReferenceData, {margin, marginTable([](auto&, auto&) {})}, "ok"},
        {"margin table for the engine's account", &setSecurityReferenceData,
         {margin, marginTable([](auto&, auto&) {}), str("securityCreditAccount")}, "ok"},
        {"margin table for an account the engine lacks", &setSecurityReferenceData,
         {margin, marginTable([](auto&, auto&) {}), str("futures")},
         "[PLUGIN::BACKTEST] The securityCreditAccount engine has one account: the account of "
         "setSecurityReferenceData must be empty, \"stock\" or \"securityCreditAccount\", not futures."},
        {"margin table, account not a string", &setSecurityReferenceData,
         {margin, marginTable([](auto&, auto&) {}), i32(1)},
         "setSecurityReferenceData: [PLUGIN::BACKTEST] Fail to get account argumnet, should be string scalar type."},
        {"margin table, symbol as SYMBOL", &setSecurityReferenceData,
         {margin, marginTable([](auto&, auto& t) { t[0] = DT_SYMBOL; })}, "ok"},
        {"reference data on an option engine", &setSecurityReferenceData, {option, refTable()},
         "setSecurityReferenceData: [PLUGIN::BACKTEST] Only securityCreditAccount or futures backtest engine support "
         "setSecurityReference interface (the universal and multiAsset engines too; not the option engine)."},
        {"reference data not a table", &setSecurityReferenceData, {margin, i32(1)},
         "setSecurityReferenceData: [PLUGIN::BACKTEST] argument security reference data must be a table."},
        {"qty 0 on a bond engine", &updatePosition, {bond, str("A"), i32(0)},
         "updatePosition: [PLUGIN::BACKTEST] in updatePosition, qty cannot be 0."},
        {"update on a stock engine", &updatePosition, {stock, str("A"), i32(100)},
         "updatePosition: [PLUGIN::BACKTEST] only bond backtest support updatePosition."},
        {"update: arguments before the engine", &updatePosition, {str("no engine"), str("A"), f64(1)},
         "updatePosition: [PLUGIN::BACKTEST] The 3rd arg qty must be an integer scalar."},
        {"update: symbol", &updatePosition, {bond, i32(1), i32(1)},
         "updatePosition: [PLUGIN::BACKTEST] The 2nd arg symbol must be a string scalar."},
        {"update: price as INT", &updatePosition, {bond, str("A"), i32(1), i32(2)}, "ok"},
        {"mode not a bool, before the engine", &setSimulatorTradingMode, {str("no engine"), i32(1)},
         "setSimulatorTradingMode: [PLUGIN::BACKTEST] mode should be a bool scalar."},
        {"universe of INT", &setUniverse, {stock, Util::createVector(DT_INT, 1)},
         "setUniverse: [PLUGIN::BACKTEST] Symbol list must be a string vector in setUniverse."},
        {"dividends not in a table", &setStockDividend, {stock, i32(1)},
         "[PLUGIN::BACKTEST] param stockDividend should be a basic table."},
        {"setPosition with qty as INT", &setPosition, {stock, str("A"), i32(100), f64(10)},
         "[PLUGIN::BACKTEST] Invalid data type of argument qty, should be LONG."},
        {"setPosition without a price", &setPosition, {stock, str("A"), i64(100)},
         "[PLUGIN::BACKTEST] Failed to read argument orderPrice."},
        {"setPosition for an account the engine lacks", &setPosition,
         {stock, str("A"), i64(100), f64(10), f64(10.5), str("futures")},
         "[PLUGIN::BACKTEST] The stock engine has one account: the account of setPosition must be empty or "
         "\"stock\", not futures."},
        {"setPosition, account not a string", &setPosition, {stock, str("A"), i64(100), f64(10), f64(10.5), i32(1)},
         "[PLUGIN::BACKTEST] Invalid data type of argument account, should be STRING."},
    };
    // Only success or the error text is compared here. What the accepted calls did is checked in
    // the lines below.
    for (const Case& c : cases) EXPECT_EQ(outcomeOf(c.entry, c.args), c.expected) << c.what;

    // A negative quantity is valid and means a reduction is passed on as it is: only 0 was refused
    // in the cases above. Without a price the engine is told none.
    EXPECT_EQ(call(&updatePosition, {bond, str("A"), i64(-5)})->getString(), "updatePosition(A,-5,none)");
    // The price is the engine's to read, after its own and its mode's checks; NULL is none given.
    EXPECT_EQ(call(&updatePosition, {bond, str("A"), i64(-5), str("2")})->getString(), "updatePosition(A,-5,2)");
    // An explicit NULL price gives the same record as leaving the price out.
    EXPECT_EQ(call(&updatePosition, {bond, str("A"), i64(-5), new Void(true)})->getString(), "updatePosition(A,-5,none)");
    call(&setPosition, {stock, str("A"), i64(100), f64(10)});
    // Gives all six arguments, so that a price of 10.5 and the account can be told apart from the
    // defaults of the call before.
    call(&setPosition, {stock, str("A"), i64(100), f64(10), f64(10.5), str("stock")});
    const std::vector<std::string>& calls = probeOf(stock).calls;
    // The second to last record belongs to the four-argument call: the missing fifth argument
    // repeats the price 10, and the account is empty.
    EXPECT_EQ(calls[calls.size() - 2], "setPosition(A,100,10.000000,10.000000,)");
    EXPECT_EQ(calls.back(), "setPosition(A,100,10.000000,10.500000,stock)");

    call(&setUniverse, {stock, strings({"600000.XSHG", "600036.XSHG"})});
    // A second list replaces the first instead of adding to it, so one symbol remains out of three
    // named. A SYMBOL vector is as good as a STRING one.
    call(&setUniverse, {stock, strings({"000001.XSHE"}, DT_SYMBOL)});
    EXPECT_EQ(probeOf(stock).universe, (std::unordered_set<std::string>{"000001.XSHE"}));
    call(&setUniverse, {stock, strings({})});
    EXPECT_TRUE(probeOf(stock).universe.empty());
    // An empty list names no symbol whatever its type: every one lifts the filter alike.
    for (DATA_TYPE emptyType : {DT_ANY, DT_VOID, DT_INT}) {
        // Puts a symbol back in each round, so that the empty set found afterwards is the work of
        // this round's empty list.
        call(&setUniverse, {stock, strings({"000001.XSHE"})});
        // An INT vector with one element was refused in the cases above. With no element the same
        // type is accepted, so the size has to be looked at before the type.
        call(&setUniverse, {stock, Util::createVector(emptyType, 0)});
        EXPECT_TRUE(probeOf(stock).universe.empty()) << "an empty list of type " << static_cast<int>(emptyType);
    }

    // The flag is the backtest mode: false means simulation, and true, set again below, is what
    // makes the daily settlement refuse.
    call(&setSimulatorTradingMode, {stock, flag(false)});
    EXPECT_FALSE(probeOf(stock).isBacktestMode);
    call(&setSimulatorTradingMode, {stock, flag(true)});
    EXPECT_EQ(outcomeOf(&triggerDailySettlement, {stock}),
              "[PLUGIN::BACKTEST] Not support to invoke triggerDailySettlement when isBacktestMode is true.");
}

// Covers what one call accepts, with a new engine per case, and then how several calls to one
// engine add up.
TEST_F(Operations, RealTimeOutputTables) {
    // The table's one column name serves as a tag: the probe's record shows it, and so which table
    // arrived under which key.
    auto named = [](const char* column) { return table({column}, {DT_INT}, 0); };
    // Builds the argument from key and value pairs. The dictionary is <string, any>, so tables,
    // NULL and wrong values can be mixed.
    auto output = [](std::initializer_list<std::pair<const char*, ConstantSP>> entries) {
        DictionarySP d = dictionary();
        for (const auto& [key, value] : entries) d->set(key, value);
        return d;
    };
    struct Case {
        const char* what;
        ConstantSP output;
        std::string expected;  // the probe's record, or the error
    };
    // The names ohlc and kline mean one output, and so do snapshot_ohlc and snapshot_kline. Giving
    // both is refused even if one value is NULL, so the check goes by the keys present and not by
    // the tables.
    const std::vector<Case> cases = {
        {"trade details only", output({{"tradeDetails", named("td")}}), "setRealTimeOutputTable(tradeDetails:td)"},
        // One output under both its names: one of the two tables would never be written.
        {"kline and ohlc", output({{"ohlc", named("o")}, {"kline", named("k")}}),
         "setRealTimeOutputTable: [PLUGIN::BACKTEST] the stock engine's kline output is given twice, as kline and "
         "ohlc."},
        {"kline and ohlc, one of them None", output({{"ohlc", null()}, {"kline", named("k")}}),
         "setRealTimeOutputTable: [PLUGIN::BACKTEST] the stock engine's kline output is given twice, as kline and "
         "ohlc."},
        {"snapshot_kline and snapshot_ohlc", output({{"snapshot_kline", named("k")}, {"snapshot_ohlc", named("o")}}),
         "setRealTimeOutputTable: [PLUGIN::BACKTEST] the stock engine's snapshot_kline output is given twice, as "
         "snapshot_kline and snapshot_ohlc."},
        {"ohlc alone", output({{"ohlc", named("o")}}), "setRealTimeOutputTable(kline:o)"},
        {"kline alone", output({{"kline", named("k")}}), "setRealTimeOutputTable(kline:k)"},
        {"snapshot_kline alone", output({{"snapshot_kline", named("sk")}}), "setRealTimeOutputTable(snapshotKline:sk)"},
        {"a NULL value is not wanted", output({{"position", null()}}), "setRealTimeOutputTable()"},
        {"position as a vector", output({{"position", doubles({1})}}),
         "[PLUGIN::BACKTEST] position must be a Table for setRealTimeOutputTable"},
        {"kline not a table", output({{"kline", i32(1)}}), "[PLUGIN::BACKTEST] kline must be a Table for setRealTimeOutputTable"},
        {"INT keys", dictionary(DT_INT, DT_ANY),
         "setRealTimeOutputTable: [PLUGIN::BACKTEST] output must be a <string, any> dictionary."},
        {"STRING values", dictionary(DT_STRING, DT_STRING),
         "setRealTimeOutputTable: [PLUGIN::BACKTEST] output must be a <string, any> dictionary."},
    };
    int made = 0;
    for (const Case& c : cases) {
        // A new engine for every case, because an engine keeps the tables of earlier calls and
        // they would show up in the next record.
        ConstantSP handle = create("r" + std::to_string(made++));
        std::string got = outcomeOf(&setRealTimeOutputTable, {handle, c.output});
        // On success the text "ok" is replaced by what the engine recorded, so one expected string
        // covers both outcomes.
        if (got == "ok") got = probeOf(handle).calls.back();
        EXPECT_EQ(got, c.expected) << c.what;
    }
    // A later call changes only the keys it gives; None stops a table; a refused call changes nothing.
    ConstantSP handle = create("r_later");
    call(&setRealTimeOutputTable, {handle, output({{"tradeDetails", named("td")}})});
    call(&setRealTimeOutputTable, {handle, output({{"kline", named("k")}})});
    // Both tables are recorded although this call gave only kline: the engine receives the merged
    // set, not just the change.
    EXPECT_EQ(probeOf(handle).calls.back(), "setRealTimeOutputTable(tradeDetails:td,kline:k)");
    call(&setRealTimeOutputTable, {handle, output({{"tradeDetails", null()}})});
    EXPECT_EQ(probeOf(handle).calls.back(), "setRealTimeOutputTable(kline:k)");
    call(&setRealTimeOutputTable, {handle, output({{"ohlc", named("k2")}})});
    // The alias applies across calls too. In separate calls the later name wins, while within one
    // call the pair is refused.
    EXPECT_EQ(probeOf(handle).calls.back(), "setRealTimeOutputTable(kline:k2)") << "ohlc replaces kline's";
    // The trade details are valid and come first, but the bad kline must undo the whole call. The
    // empty call that follows shows the stored set, still without tradeDetails.
    EXPECT_NE(outcomeOf(&setRealTimeOutputTable, {handle, output({{"tradeDetails", named("t")}, {"kline", i32(1)}})}),
              "ok");
    // An empty dictionary changes nothing but still makes the engine record its present tables,
    // which makes it a way to look at them.
    call(&setRealTimeOutputTable, {handle, output({})});
    EXPECT_EQ(probeOf(handle).calls.back(), "setRealTimeOutputTable(kline:k2)");
}

// The cases pair queries with engine groups: what a query answers, which account it accepts, and
// which group it demands.
TEST_F(Operations, Queries) {
    ConstantSP stock = create("s");
    ConstantSP futures = create("f", "futures", refTable());
    ConstantSP margin = create("m", "securityCreditAccount", refTable());
    ConstantSP bond = create("b", "CFETSBond", refTable());
    // The two elements are SYMBOL scalars, each taken out of a one-element vector. The pair is
    // accepted as a list of two symbols.
    ConstantSP pair = Util::createPair(strings({"A"}, DT_SYMBOL)->get(0), strings({"B"}, DT_SYMBOL)->get(0));
    struct Case {
        const char* what;
        SysFunc entry;
        std::vector<ConstantSP> args;
        std::string expected;
    };
    // For the margin queries, no list or a skipped one means all symbols, but an explicit NULL and
    // a single string are refused. On the stock engine the complaint is about the group although
    // the string scalar is wrong as well, so the group is checked first.
    const std::vector<Case> cases = {
        {"position, account not a string", &getPosition, {stock, str(""), i32(1)},
         "[PLUGIN::BACKTEST] Invalid data type of argument account, should be STRING."},
        {"position of the stock engine's account", &getPosition, {stock, str(""), str("stock")}, "position()"},
        {"crypto position entry is the same operation", &getCryptocurrencyPosition, {stock, str("A")}, "position(A)"},
        {"today's pnl needs the symbol", &getTodayPnl, {stock}, "[PLUGIN::BACKTEST] Failed to read argument symbol."},
        {"today's pnl", &getTodayPnl, {stock, str("A")}, "todayPnl(A,)"},
        {"trade details with a SYMBOL account", &getTradeDetails, {stock, strings({"A"}, DT_SYMBOL)->get(0)},
         "[PLUGIN::BACKTEST] Invalid data type of argument account, should be STRING."},
        {"open orders", &backtestGetOpenOrders, {stock, str("A"), skipped(), str("L"), flag(true)},
         "openOrders(A,0,L,true)"},
        {"return summary", &getReturnSummary, {stock, str("stock")}, "returnSummary"},
        {"return summary of an account the engine lacks", &getReturnSummary, {stock, str("futures")},
         "[PLUGIN::BACKTEST] The stock engine has one account: the account of getReturnSummary must be empty or "
         "\"stock\", not futures."},
        {"stock portfolios on a bond engine", &getStockTotalPortfolios, {bond},
         "[PLUGIN::BACKTEST] only stock engine support getStockTotalPortfolios"},
        {"option portfolios on a futures engine", &getOptionTotalPortfolios, {futures},
         "[PLUGIN::BACKTEST] only option engine support getOptionTotalPortfolios"},
        {"futures portfolios on a stock engine", &getFuturesTotalPortfolios, {stock},
         "[PLUGIN::BACKTEST] only futures engine support getFuturesTotalPortfolios"},
        {"margin positions of every symbol", &getMarginSecuPosition, {margin}, "secu:all"},
        {"margin positions, skipped symbols", &getMarginTradingPosition, {margin, skipped()}, "buy:all"},
        {"margin positions of a pair", &getSecuLendingPosition, {margin, pair}, "lending:2 pair"},
        {"margin positions of a string scalar", &getMarginSecuPosition, {margin, str("A")},
         "checkGetMarginPostionHelper: [PLUGIN::BACKTEST] Symbol list should be a string or symbol vector."},
        {"margin positions of NULL", &getMarginSecuPosition, {margin, null()},
         "checkGetMarginPostionHelper: [PLUGIN::BACKTEST] Symbol list should be a string or symbol vector."},
        {"margin positions on a stock engine", &getMarginSecuPosition, {stock, str("A")},
         "checkGetMarginPostionHelper: [PLUGIN::BACKTEST] Only margin backtest support this interface."},
        {"query of no engine", &getAvailableCash, {str("s")}, INVALID},
        // A symbol holding a NUL is refused, not answered as the symbol it would be read as.
        {"margin positions holding a NUL", &getMarginSecuPosition, {margin, symbolsHoldingNul(DT_STRING)},
         nulRefusal("getMarginSecuPosition")},
        {"margin positions of SYMBOLs holding a NUL", &getMarginTradingPosition,
         {margin, symbolsHoldingNul(DT_SYMBOL)}, nulRefusal("getMarginTradingPosition")},
        {"margin positions of a pair holding a NUL", &getSecuLendingPosition,
         {margin, Util::createPair(str("B"), new String(HOLDING_NUL))}, nulRefusal("getSecuLendingPosition")},
        {"open orders of a symbol holding a NUL", &backtestGetOpenOrders, {stock, new String(HOLDING_NUL)},
         nulRefusal("backtestGetOpenOrders")},
        {"cancel of a symbol holding a NUL", &cancelOrder, {stock, new String(HOLDING_NUL)},
         nulRefusal("cancelOrder")},
    };
    for (const Case& c : cases) {
        // The cases with a NUL character run through five entries. Each names the operation that
        // was called, so the check must be told by which entry it is used.
        EXPECT_EQ(answerOf(c.entry, c.args), c.expected) << c.what;
    }
    // Each query answers a copy taken at the call: the same figures, not the engine's own object.
    ConstantSP config = call(&getConfig, {stock});
    ConstantSP again = call(&getConfig, {stock});
    // Two calls give two objects with equal contents. A caller that changes its copy does not
    // change the engine's configuration.
    EXPECT_NE(config.get(), again.get());
    EXPECT_EQ(config->size(), again->size());
    EXPECT_EQ(config->getMember("cash")->getDouble(), again->getMember("cash")->getDouble());
    // The context dictionary holds the engine's id under "engine", equal to the LONG of the
    // handle, so a callback can find its engine from its context.
    EXPECT_EQ(call(&getContextDict, {stock})->getMember("engine")->getLong(), stock->getLong());
    EXPECT_EQ(call(&getAvailableCash, {stock})->getDouble(), 1e6);
    EXPECT_TRUE(call(&getTotalPortfolios, {stock})->isTable());
    // No batch has run, so there are no prices. The answer is an empty collection, not an error.
    EXPECT_EQ(call(&getLastestPrices, {stock})->size(), 0);
}

// Calls the manager's JIT functions directly with arrays of typed cells and a count, where the
// other tests pass argument vectors. Types, counts and errors are checked on this way in as well.
TEST_F(Operations, JitGetters) {
    ConstantSP stock = create("s");
    ConstantSP futures = create("f", "futures", refTable());
    BacktestManagerImpl& manager = *BacktestManagerImpl::getInstance();
    using Velocore::VelocoreValue;
    // Takes the cells by value, so that it owns an array whose address and length can be handed
    // over.
    auto positionOf = [&](std::vector<VelocoreValue> cells) {
        std::string answer;
        const std::string failure = outcome(
            [&] { answer = manager.getPositionJIT(heap(), cells.data(), static_cast<int>(cells.size()))->getString(); });
        // Gives back the position text on success and the error otherwise, as answerOf does for
        // the ordinary entries.
        return failure == "ok" ? answer : failure;
    };
    VelocoreValue engineCell = VelocoreValue::fromConstant(stock);
    // A LONG cell with the id must reach the same engine as the cell that holds the handle.
    VelocoreValue idCell = VelocoreValue::fromConstant(i64(stock->getLong()));
    VelocoreValue intCell = VelocoreValue::fromConstant(i32(42));
    VelocoreValue doubleCell = VelocoreValue::fromConstant(f64(1.5));
    VelocoreValue dateCell = VelocoreValue::fromConstant(date(2024, 1, 2));
    // Has the tag of an object cell but no object put into it. As a symbol it is read as not
    // given, and as an engine it is refused.
    VelocoreValue nullObject;
    nullObject.type = Velocore::VT_COUNTER;
    // A cell with a tag that the reader has no case for. It must end in an error instead of being
    // read as some other type.
    VelocoreValue badTag;
    badTag.type = 13;
    EXPECT_EQ(positionOf({engineCell}), "jitPosition()");
    // A symbol cell that is not a string is turned into its text instead of being refused: INT 42
    // becomes "42", and the date becomes "2024.01.02".
    EXPECT_EQ(positionOf({idCell, intCell}), "jitPosition(42)");
    EXPECT_EQ(positionOf({engineCell, doubleCell}), "jitPosition(1.500000)");
    EXPECT_EQ(positionOf({engineCell, dateCell}), "jitPosition(2024.01.02)");
    EXPECT_EQ(positionOf({engineCell, nullObject}), "jitPosition()");
    EXPECT_EQ(positionOf({engineCell, badTag}), "JIT internal error");
    // As the interpreted door: a symbol holding a NUL is refused, not read up to it.
    EXPECT_EQ(positionOf({engineCell, VelocoreValue::fromConstant(new String(HOLDING_NUL))}),
              nulRefusal("getPosition"));
    // With no cells the count is 0 and the data pointer may be null, so the count has to be
    // checked before the first cell is read.
    EXPECT_EQ(positionOf({}), INVALID);
    EXPECT_EQ(positionOf({nullObject}), INVALID);

    // The cell's type does not matter for these calls. The arrays serve to pass a count of two or
    // three.
    std::vector<VelocoreValue> two{engineCell, intCell}, three{engineCell, intCell, intCell};
    EXPECT_EQ(outcome([&] { manager.getCryptocurrencyPositionJIT(heap(), two.data(), 2); }),
              "getCryptocurrencyPositionJIT: [PLUGIN::BACKTEST] Usage: getCryptocurrencyPosition(engine, symbol, account)");
    // Three cells pass the count check, and then the stock engine fails the cast to the
    // cryptocurrency engine. The message is compared in full, type names included.
    EXPECT_EQ(outcome([&] { manager.getCryptocurrencyPositionJIT(heap(), three.data(), 3); }),
              "cast from type<hcx::BacktestPlugin::BacktestEngine> to type<hcx::BacktestPlugin::Cryptocurrency> is not "
              "allowed");
    // The portfolio query takes an engine and an account, so here three cells are one too many,
    // while the position query above needs three.
    EXPECT_EQ(outcome([&] { manager.getCryptocurrencyPortfolioJIT(heap(), three.data(), 3); }),
              "getCryptocurrencyPortfolioJIT: [PLUGIN::BACKTEST] Usage: getCryptocurrencyTotalPortfolio(engine, account)");
    VelocoreValue futuresCell = VelocoreValue::fromConstant(futures);
    // The futures engine is wrong for both the option and the stock query, so one cell serves the
    // two refusals.
    EXPECT_EQ(outcome([&] { manager.getOptionTotalPortfoliosJIT(&futuresCell, 1); }),
              "[PLUGIN::BACKTEST] only option engine support getOptionTotalPortfolios");
    EXPECT_EQ(outcome([&] { manager.getStockTotalPortfoliosJIT(&futuresCell, 1); }),
              "[PLUGIN::BACKTEST] only stock engine support getStockTotalPortfolios");

    // An answer built afresh stays alive after the entry returns, until the entry's next call on
    // this thread.
    VelocoreValue result;
    // The compiled-code form of the entry: the result is written through the first pointer, and
    // cells travel as char pointers.
    jitGetStockTotalPortfolios(reinterpret_cast<char*>(&result), heap(), reinterpret_cast<char*>(&engineCell), 1);
    // Stops the test on any other tag, because the next line reads the object member of the
    // result.
    ASSERT_EQ(result.type, Velocore::VT_COUNTER);
    // A raw pointer that takes no reference, so the count checked next is the entry's own.
    // Wrapping it in a smart pointer would raise that count.
    Constant* first = result.value.object;
    EXPECT_EQ(first->refCount(), 1) << "held by the entry only";
    EXPECT_EQ(static_cast<Table*>(first)->getColumnName(0), "cash");
    VelocoreValue again;
    // This second call replaces the answer that the entry was keeping, so first must not be used
    // from here on.
    jitGetStockTotalPortfolios(reinterpret_cast<char*>(&again), heap(), reinterpret_cast<char*>(&engineCell), 1);
    EXPECT_EQ(again.value.object->rows(), 1);
}

// Calls initialize before and after the plugin's functions are known to the session. It has to
// cope with both and must not disturb what is registered.
TEST_F(Operations, JitRegistrationFindsThePluginsEntries) {
    // Before the plugin is loaded the session knows none of the names: nothing happens.
    EXPECT_EQ(call(&initialize, {})->getType(), DT_VOID);
    // Loading makes the functions known under the BacktestPlugin:: prefix, which the lookups below
    // rely on.
    hcxplugin::PluginManifest manifest = load();
    EXPECT_EQ(manifest.module, "BacktestPlugin");
    FunctionDefSP def = Util::getFuncDefFromHeap(heap(), "BacktestPlugin::getStockTotalPortfolios");
    ASSERT_FALSE(def.isNull());
    EXPECT_EQ(def->getFunctionDefType(), SYSFUNC);
    // Run again, now with the functions in place. The lone NULL counts as no argument, whereas the
    // string on the next line is counted and refused.
    EXPECT_EQ(call(&initialize, {null()})->getType(), DT_VOID);
    EXPECT_EQ(answerOf(&initialize, {str("surplus")}), "initialize: [PLUGIN::BACKTEST] initialize takes no arguments, not 1.");
    // These lookups come after initialize, so they also show that the registered names are still
    // there.
    EXPECT_FALSE(Util::getFuncDefFromHeap(heap(), "BacktestPlugin::pluginInfo").isNull());
    EXPECT_FALSE(Util::getFuncDefFromHeap(heap(), "BacktestPlugin::stopBacktestEngine").isNull());
}

// Compares the manifest that load returns with what the session has registered. The published
// functions are a subset of the registered ones.
TEST_F(Operations, LoadPublishesRegisteredEntriesAndItsShutDown) {
    hcxplugin::PluginManifest manifest = load();
    // The host is handed dropAllBacktestEngines as the shutdown function, so unloading relies on
    // the rules tested for that function: it refuses while a batch is running.
    EXPECT_EQ(manifest.shutdown, &dropAllBacktestEngines);
    std::vector<std::string> published;
    for (const hcxplugin::PluginFunction& function : manifest.published) {
        // Names are collected in manifest order, which the checks on the first and last name
        // depend on.
        published.push_back(function.name);
        // Every published function is one the plugin registered, with the same parameter counts.
        FunctionDefSP def = Util::getFuncDefFromHeap(heap(), std::string("BacktestPlugin::") + function.name);
        // Ends the test if a published name is unknown, because def is dereferenced right below.
        ASSERT_FALSE(def.isNull()) << function.name;
        // The counts are kept in two places, the manifest and the registration. A change to one of
        // them alone is caught here.
        EXPECT_EQ(def->getMinParamCount(), function.minArgs) << function.name;
        EXPECT_EQ(def->getMaxParamCount(), function.maxArgs) << function.name;
    }
    // Guards front and back, which are undefined on an empty vector.
    ASSERT_FALSE(published.empty());
    EXPECT_EQ(published.front(), "setUniverse");
    EXPECT_EQ(published.back(), "appendEndMarker");
    // Script-only entries are registered but not published.
    for (const char* name : {"stopBacktestEngine", "pluginInfo", "getDailyTradingStatistics"}) {
        // Both halves are needed: without this one, a misspelt or removed entry would pass as
        // simply not published.
        EXPECT_FALSE(Util::getFuncDefFromHeap(heap(), std::string("BacktestPlugin::") + name).isNull()) << name;
        EXPECT_EQ(std::find(published.begin(), published.end(), name), published.end()) << name;
    }
}
