// The stock engine's tick bookkeeping: the base index's row lists by kind and carried rows, the
// symbols touched per exchange, and the simulator snapshot of those symbols stamped with a time.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "backtest/TouchedSymbols.h"
#include "StockTickTestSupport.h"
#include "backtest/engine/EngineRecords.h"
#include "backtest/BacktestConstants.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

// Reads a vector element by element as text, so results can be compared with plain string lists.
// An empty vector gives an empty list.
std::vector<std::string> texts(const ConstantSP& vector) {
    std::vector<std::string> out;
    for (INDEX i = 0; i < vector->size(); ++i) out.push_back(vector->getString(i));
    return out;
}

// The row lists exist from the start and can be appended to at once, as the next test does. A
// carried-rows table starts as a null pointer, so it must be assigned or tested for null before
// use.
TEST(TickQuotationIndex, StartsWithEmptyRowListsAndNoCarriedRows) {
    TickQuotationIndex index;
    for (const VectorSP& rows : index.rowsByKind) {
        EXPECT_EQ(rows->size(), 0);
        EXPECT_EQ(rows->getType(), DT_INT);
    }
    for (const TableSP& tail : index.tickTails) EXPECT_TRUE(tail.isNull());
}

TEST(TickQuotationIndex, ClearEmptiesTheRowsButKeepsTouchedSymbolsAndCarriedRows) {
    TickQuotationIndex index;
    TouchedSymbols touched;
    // Two rows make the carried table recognisable: after the clear its size must still be 2.
    index.tickTails[1] = TableSP(Util::createTable({"symbol"}, std::vector<int>{DT_STRING}, 2, 2));
    // Two groups of one period: the symbols of both reach the period's snapshot.
    for (INDEX row : {0, 1, 2}) index.rowsByKind[row]->appendInt(&row, 1);
    touched.touch(true, "b");
    index.clear();
    INDEX row = 5;
    index.rowsByKind[0]->appendInt(&row, 1);
    touched.touch(true, "a");
    // A list that had kept its old content would read "[0,5]" here.
    EXPECT_EQ(index.rowsByKind[0]->getString(), "[5]");
    EXPECT_EQ(index.rowsByKind[1]->size(), 0);
    EXPECT_EQ(index.rowsByKind[2]->size(), 0);
    EXPECT_EQ(index.tickTails[1]->size(), 2);
    // "b" was touched before the clear and "a" after it. Both come back, in ascending order,
    // because the touched symbols live in their own object and outlast the groups of a period.
    EXPECT_EQ(texts(touched.getSymbols(true)), (std::vector<std::string>{"a", "b"}));
}

TEST(TouchedSymbols, EmptySetsGiveEmptyStringVectors) {
    TouchedSymbols touched;
    for (bool xshg : {true, false}) {
        // Reading the symbols also empties the set, so the second call checks that an already
        // drained set still yields a vector of type STRING.
        for (int call = 0; call < 2; ++call) {
            ConstantSP symbols = touched.getSymbols(xshg);
            EXPECT_EQ(symbols->getType(), DT_STRING);
            EXPECT_TRUE(symbols->isVector());
            EXPECT_EQ(symbols->size(), 0);
        }
    }
}

// The set removes the repeated 600002.XSHG and sorts the rest, whatever the order of the touches.
TEST(TouchedSymbols, SymbolsAscendOnceEachAndLeaveTheSetEmpty) {
    TouchedSymbols touched;
    for (const char* s : {"600002.XSHG", "600000.XSHG", "600002.XSHG", "600001.XSHG"}) touched.touch(true, s);
    touched.touch(false, "000001.XSHE");
    EXPECT_EQ(texts(touched.getSymbols(true)), (std::vector<std::string>{"600000.XSHG", "600001.XSHG", "600002.XSHG"}));
    // The call above took the symbols out, so a second call finds none. The next line shows that
    // draining one exchange leaves the other's symbols in place.
    EXPECT_EQ(touched.getSymbols(true)->size(), 0);
    EXPECT_EQ(texts(touched.getSymbols(false)), (std::vector<std::string>{"000001.XSHE"}));
}

// The simulator is asked even when nothing was touched: one request is recorded, and its symbol
// list is empty.
TEST(TouchedSymbols, SnapshotOfNoTouchedSymbolAsksForNoneAndStampsNothing) {
    RegisteredBook registered({"a"});
    TouchedSymbols touched;
    TableSP snapshot = touched.getSnapshot(nullptr, registered.engine, true, 5000);
    EXPECT_EQ(snapshot->size(), 0);
    // This has to be an assertion that stops the test, since the next line reads the first
    // request.
    ASSERT_EQ(registered.book().requests.size(), 1u);
    EXPECT_TRUE(registered.book().requests[0].empty());
}

// The flag selects one of two separate sets, so the same text under both flags is two entries.
// Taking the snapshot of one exchange must not use up the other's entry.
TEST(TouchedSymbols, SymbolTouchedOnBothExchangesIsAskedOfBothEngines) {
    RegisteredBook xshg({"600000"}), xshe({"600000"});
    TouchedSymbols touched;
    touched.touch(true, "600000");
    touched.touch(false, "600000");
    EXPECT_EQ(touched.getSnapshot(nullptr, xshg.engine, true, 3000)->size(), 1);
    EXPECT_EQ(touched.getSnapshot(nullptr, xshe.engine, false, 3000)->size(), 1);
    EXPECT_EQ(xshg.book().requests, (std::vector<std::vector<std::string>>{{"600000"}}));
    EXPECT_EQ(xshe.book().requests, (std::vector<std::vector<std::string>>{{"600000"}}));
}

TEST(TouchedSymbols, EveryRowIsStampedWithTheGivenTime) {
    // Row counts around the 32-row blocks of the stamping.
    for (int rows : {1, 31, 32, 33, 70}) {
        std::set<std::string> known;
        TouchedSymbols touched;
        for (int i = 0; i < rows; ++i) {
            // Counting from 1000 keeps the names equally long, up to "s1069" for 70 rows, so text
            // order equals numeric order and "s1000" is sure to come first.
            const std::string symbol = "s" + std::to_string(1000 + i);
            known.insert(symbol);
            touched.touch(false, symbol);
        }
        // A touched symbol that the book does not know yields no row, so the snapshot must have
        // exactly the given number of rows and not one more.
        touched.touch(false, "not-in-any-book");
        RegisteredBook registered(known);
        // The value exceeds the range of a 32-bit integer, so a stamp cut to that width would fail
        // the comparison.
        const long long time = 1704187803000LL;
        TableSP snapshot = touched.getSnapshot(nullptr, registered.engine, false, time);
        ASSERT_EQ(snapshot->size(), rows);
        // Column 1 of the snapshot holds the time and column 0 the symbol.
        ConstantSP stamps = snapshot->getColumn(1);
        for (INDEX i = 0; i < rows; ++i) EXPECT_EQ(stamps->getLong(i), time) << rows << " rows, row " << i;
        EXPECT_EQ(snapshot->getColumn(0)->getString(0), "s1000");
    }
}

TEST(TouchedSymbols, PeriodSnapshotHoldsShanghaiRowsThenShenzhenRows) {
    RegisteredBook xshg({"600000.XSHG", "600001.XSHG"}), xshe({"000001.XSHE"});
    struct Case {
        const char* what;
        std::vector<std::string> shanghai, shenzhen, rows;
    };
    // Rows ascend within each exchange but not across the two: 000001.XSHE follows the 6xxxxx
    // symbols although it sorts before them as text. An exchange without touched symbols adds no
    // rows.
    const std::vector<Case> cases = {
        {"both", {"600001.XSHG", "600000.XSHG"}, {"000001.XSHE"}, {"600000.XSHG", "600001.XSHG", "000001.XSHE"}},
        {"Shenzhen only", {}, {"000001.XSHE"}, {"000001.XSHE"}},
        {"Shanghai only", {"600000.XSHG"}, {}, {"600000.XSHG"}},
        {"none", {}, {}, {}},
    };
    for (const Case& c : cases) {
        // The books are shared by the cases, but the touched symbols start anew for each.
        TouchedSymbols touched;
        for (const std::string& s : c.shanghai) touched.touch(true, s);
        for (const std::string& s : c.shenzhen) touched.touch(false, s);
        TableSP snapshot = touched.getPeriodSnapshot(nullptr, xshg.engine, xshe.engine, 9000);
        EXPECT_EQ(texts(snapshot->getColumn(0)), c.rows) << c.what;
        for (INDEX i = 0; i < snapshot->size(); ++i) EXPECT_EQ(snapshot->getColumn(1)->getLong(i), 9000) << c.what;
        // One period snapshot uses up both sets, so the next period starts without symbols.
        EXPECT_EQ(touched.getSymbols(true)->size(), 0) << c.what;
        EXPECT_EQ(touched.getSymbols(false)->size(), 0) << c.what;
    }
}

TEST(TouchedSymbols, AnEngineTheSimulatorDoesNotKnowIsRefused) {
    TouchedSymbols touched;
    // An INT vector stands in the place of the engine. It is refused although no symbol was
    // touched, so the engine's type matters even when there is nothing to ask for.
    EXPECT_THROW(touched.getSnapshot(nullptr, ConstantSP(Util::createVector(DT_INT, 0)), true, 0), std::exception);
}

}  // namespace
