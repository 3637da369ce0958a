// The library manager's script operations as the plugin's entry points reach them.
#include <gtest/gtest.h>

#include "SimulatorTestSupport.h"
#include "hcx/HalcyraLib.h"
#include "mes/OpenOrders.h"

using namespace mestest;

namespace {

// Calls the plugin's entry points directly, with a null Heap, and checks what they return, the
// text they throw and the state they leave in the engine. Tests that create engines declare a
// FakeFamily first and then look into an engine through fake(). The helper here turns an exception
// into its text, or gives "no error"; it takes the arguments by value so that braced lists can be
// passed to entry points that want a modifiable vector. Further tests cover runtime shutdown, the
// stream engine registry, tick column lookup and the open-order table.
std::string error(std::vector<ConstantSP> args, ConstantSP (*op)(Heap*, std::vector<ConstantSP>&)) {
    try {
        op(nullptr, args);
    } catch (const std::exception& e) {
        return e.what();
    }
    return "no error";
}

}  // namespace

TEST(ManagerOperations, RefuseWhatIsNotAnEngine) {
    struct Case {
        const char* op;
        ConstantSP (*entry)(Heap*, std::vector<ConstantSP>&);
    } cases[] = {{"insertMsg", &insertMsg},           {"getOpenOrders", &getOpenOrders},
                 {"resetMatchEngine", &resetMatchEngine}, {"getSymbolList", &getSymbolList},
                 {"setPrevClose", &setPrevClose},     {"getSnapshotTable", &getSnapshotTable}};
    for (const Case& c : cases) {
        EXPECT_EQ(error({str("not an engine")}, c.entry), std::string("must pass a engine to ") + c.op);
        // An empty argument list has to give the same message, so the operation must check that a
        // first argument exists before looking at its type.
        EXPECT_EQ(error({}, c.entry), std::string("must pass a engine to ") + c.op);
    }
}

TEST(ManagerOperations, InsertDispatchesByMessageType) {
    FakeFamily family;
    ConstantSP engine = create(tickArgs("e", configDict({})));
    TableSP orders = table({"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"},
                           {DT_STRING, DT_TIMESTAMP, DT_INT, DT_DOUBLE, DT_LONG, DT_INT, DT_LONG}, 2);
    // Message type 2 marks the table as user orders; type 1, used further down, marks it as
    // quotes.
    std::vector<ConstantSP> args{engine, ConstantSP(orders), new Int(2)};
    ConstantSP ids = insertMsg(nullptr, args);
    ASSERT_EQ(ids->getType(), DT_LONG);
    ASSERT_EQ(ids->size(), 2);
    EXPECT_EQ(ids->getLong(1), 2);
    // With this switch set on the fake the result must still be LONG. Ids also go on counting
    // across batches: the second row had id 2 in the first batch and has 4 in the next.
    fake(engine)->intIds = true;
    ids = insertMsg(nullptr, args);
    EXPECT_EQ(ids->getType(), DT_LONG);
    EXPECT_EQ(ids->getLong(1), 4);

    args = {engine, ConstantSP(tickQuoteDummy()), new Int(1)};
    // Quotes produce no order ids, so the result is Nothing; the fake's lastQuote shows that the
    // table took the quote path.
    EXPECT_TRUE(insertMsg(nullptr, args)->isNothing());
    EXPECT_TRUE(fake(engine)->lastQuote);

    EXPECT_EQ(error({engine, ConstantSP(orders), new Int(3)}, &insertMsg), "msgType must be 1 or 2");
    // The string "2" is refused just like the number 3: the type is not converted.
    EXPECT_EQ(error({engine, ConstantSP(orders), str("2")}, &insertMsg), "msgType must be 1 or 2");
    // A user-order table of the wrong category is refused by the decoder's check.
    TableSP wrong = table({"symbol", "timestamp", "orderType", "price", "orderQty", "direction", "orderId"},
                          {DT_STRING, DT_TIMESTAMP, DT_INT, DT_STRING, DT_LONG, DT_INT, DT_LONG}, 1);
    // The price column is STRING here instead of DOUBLE. Looking for a part of the message is
    // enough, because "no error" does not contain it either.
    EXPECT_NE(error({engine, ConstantSP(wrong), new Int(2)}, &insertMsg).find("must be of category FLOATING"), std::string::npos);
}

TEST(ManagerOperations, ListsResetsAndPrevCloses) {
    FakeFamily family;
    // The names run against the alphabet, so a list sorted by name would fail the creation order
    // check below.
    ConstantSP first = create(tickArgs("b-engine", configDict({})));
    ConstantSP second = create(tickArgs("a-engine", configDict({})));
    std::vector<ConstantSP> none;
    ConstantSP list = getEngineList(nullptr, none);
    ASSERT_EQ(list->size(), 2);
    EXPECT_EQ(list->keys()->getString(0), "b-engine");  // creation order
    // Compares addresses: the list hands out the engine itself, not a copy.
    EXPECT_EQ(list->getMember(std::string("a-engine")).get(), second.get());

    std::vector<ConstantSP> args{first};
    ConstantSP symbols = getSymbolList(nullptr, args);
    EXPECT_EQ(symbols->getString(0), "000002");
    EXPECT_EQ(symbols->getString(2), "600001");

    resetMatchEngine(nullptr, args);
    // Without the second argument the reset runs with cancelOrder off; the call after it passes
    // true and leaves 1.
    EXPECT_EQ(fake(first)->lastReset, 0);
    args = {first, new Bool(1)};
    resetMatchEngine(nullptr, args);
    EXPECT_EQ(fake(first)->lastReset, 1);
    EXPECT_EQ(error({first, str("yes")}, &resetMatchEngine), "cancelOrder must be a bool scalar.");

    args = {first, str("000001")};
    // The answer carries the symbol that reached the engine; when the argument is left out,
    // nothing follows the colon.
    EXPECT_EQ(getOpenOrders(nullptr, args)->getString(), "open:000001");
    args = {first};
    EXPECT_EQ(getOpenOrders(nullptr, args)->getString(), "open:");

    ConstantSP closes = Util::createDictionary(DT_STRING, SymbolBaseSP(), DT_DOUBLE, SymbolBaseSP(), true);
    closes->set(str("000001"), new Double(9.5));
    args = {first, closes};
    EXPECT_TRUE(setPrevClose(nullptr, args)->getBool());
    EXPECT_EQ(fake(first)->getPrevClose("000001")->getDouble(), 9.5);
    // A symbol that the dictionary does not name has no previous close, which is Nothing and not
    // 0.
    EXPECT_TRUE(fake(first)->getPrevClose("000002")->isNothing());
    EXPECT_EQ(error({first, stringMap()}, &setPrevClose), "prevClosePrice must be a dictionary with string key and double value.");

    args = {first};
    EXPECT_EQ(error(args, &getSnapshotTable), "getSnapshot is only be supported in tick matching. ");
}

TEST(ManagerOperations, FinalizingTheRuntimeDropsEveryEngine) {
    FakeFamily family;
    HalcyraLib::initializeRuntime(0, nullptr);
    ConstantSP named = create(tickArgs("named", configDict({})));
    // Not registered by name, so the stream engine registry does not hold it; shutdown has to
    // reach it through the plugin's own list.
    ConstantSP unnamed = create(tickArgs("unnamed", configDict({{"registerByName", 0}})));
    HalcyraLib::finalizeRuntime();
    EXPECT_TRUE(MatchingEngineSimulatorPlugin::getInstance()->listEngines().empty());
    EXPECT_FALSE(StreamEngineManager::instance().find("named"));
    // Exactly one clear, although the named engine was known to both the registry and the plugin.
    EXPECT_EQ(fake(named)->cleared, 1);
    EXPECT_EQ(fake(unnamed)->cleared, 1);
}

TEST(StreamEngineRegistry, NamesAreUniqueAndRemovalFinalizesOutsideTheLock) {
    FakeFamily family;
    // Registration by name is switched off so that the explicit insert below is the first under
    // this name.
    ConstantSP engine = create(tickArgs("registry-a", configDict({{"registerByName", 0}})));
    AbstractStreamEngineSP asStream(static_cast<AbstractStreamEngine*>(engine.get()));
    StreamEngineManager& registry = StreamEngineManager::instance();
    registry.insert(asStream);
    // Inserting the same engine again is refused too: the name decides, not the object.
    EXPECT_THROW(registry.insert(asStream), RuntimeException);
    std::vector<AbstractStreamEngineSP> before = registry.list();
    EXPECT_EQ(before.back().get(), engine.get());
    // Finalizing looks the registry up again, as an engine unregistering itself does: the lock is
    // no longer held then, and the engine is already gone from it.
    bool sawItself = true;
    // The flag starts as true, so a callback that never runs fails the check as well.
    fake(engine)->onClear = [&] { sawItself = registry.find("registry-a").get() != nullptr; };
    EXPECT_TRUE(registry.remove("registry-a"));
    EXPECT_FALSE(sawItself);
    EXPECT_EQ(fake(engine)->cleared, 1);
    // Removing an unknown name returns false and does not throw.
    EXPECT_FALSE(registry.remove("registry-a"));
}

TEST(TickColumns, ResolvedThroughTheTickIndex) {
    EngineArgument argument;
    argument.quoteColumnNames = {"symbol", "timestamp", "sourceType", "orderType", "price", "qty", "buyNo", "sellNo",
                                 "direction", "seqNum"};
    TickQuoteTableIndex& t = argument.tickQuoteIndex;
    t.symbol = 0, t.timestamp = 1, t.sourceType = 2, t.orderType = 3, t.price = 4, t.qty = 5, t.buyNo = 6, t.sellNo = 7,
    t.direction = 8, t.seqNum = 9;
    TableSP ticks = tickQuoteDummy();
    std::vector<VectorSP> columns;
    MatchEngine::getColumnForTick(columns, ticks, argument);
    // The result has one slot more than the table has columns, since an absent symbolSource keeps
    // its slot as an empty pointer. Later columns therefore move up by one: seqNum is column 9 of
    // the table and slot 10 here.
    ASSERT_EQ(columns.size(), 11u);
    EXPECT_EQ(columns[0].get(), ticks->getColumn(0).get());
    EXPECT_FALSE(columns[1]);  // no symbolSource column
    EXPECT_EQ(columns[10].get(), ticks->getColumn(9).get());
}

TEST(OpenOrders, TableOfTheEngineLayout) {
    OpenOrderRow row;
    row.orderId = 3;
    row.timestamp = 1000;
    row.symbol = "000001";
    row.price = 10.5;
    row.totalQty = 300;
    row.openQty = 100;
    row.direction = 2;
    row.isMatching = true;
    TableSP plain = makeOpenOrderTable(SimulatorManager::OPEN_ORDER_NAMES, SimulatorManager::OPEN_ORDER_TYPES, {row, row});
    // Price is column 3 and the matching flag is the last one, column 7.
    ASSERT_EQ(plain->columns(), 8);
    EXPECT_EQ(plain->size(), 2);
    EXPECT_EQ(plain->getColumnType(7), DT_BOOL);
    EXPECT_EQ(plain->getColumn(7)->getBool(1), 1);
    EXPECT_EQ(plain->getColumn(3)->getDouble(0), 10.5);
    TableSP positions = makeOpenOrderTable(SimulatorManager::OPEN_ORDER_NAMES_WITH_POSITION,
                                           SimulatorManager::OPEN_ORDER_TYPES_WITH_POSITION, {row});
    EXPECT_EQ(positions->columns(), 14);
    // The position layout adds six columns to the eight. The row sets no position, and column 8
    // shows that as null rather than 0.
    EXPECT_TRUE(positions->getColumn(8)->isNull(0));
    row.decimalPrice = 1050;
    TableSP crypto = makeOpenOrderTable(SimulatorManager::OPEN_ORDER_NAMES, SimulatorManager::CRYPTO_OPEN_ORDER_TYPES, {row}, 2);
    // An integer 1050 with two decimal places reads as "10.50", keeping the final zero.
    EXPECT_EQ(crypto->getColumn(3)->getString(0), "10.50");
    // An empty row list still gives a table, with no rows.
    EXPECT_EQ(makeOpenOrderTable(SimulatorManager::OPEN_ORDER_NAMES, SimulatorManager::OPEN_ORDER_TYPES, {})->size(), 0);
}
