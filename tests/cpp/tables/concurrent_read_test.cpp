// A stream table read (by a query, an aggregate, a copy and marshalling) while another thread
// appends rows of text to it: every reader sees whole rows and a row count that matches its
// columns. Run under ThreadSanitizer by scripts/test.sh.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "hcx/HalcyraLib.h"
#include "hcx/Marshal.h"
#include "hcx/Session.h"
#include "hcx/StreamTable.h"
#include "hcx/StringScalar.h"
#include "hcx/TableSnapshot.h"
#include "hcx/VectorFactory.h"

using namespace hcx;

namespace {

// Builds one batch as two columns of equal length, in the order of the table's columns id and
// text, so append can match them by position. rowsOf(20, 10) gives ids 20 to 29, each text
// carrying its own id.
std::vector<ConstantSP> rowsOf(int first, int count) {
    VectorSP ids = Util::createVector(DT_INT, 0, count);
    VectorSP texts = Util::createVector(DT_STRING, 0, count);
    for (int i = 0; i < count; ++i) {
        int id = first + i;
        ids->appendInt(&id, 1);
        std::string text = "row number " + std::to_string(id) + " with a text too long to fit in place";
        texts->appendString(&text, 1);
    }
    return {ids, texts};
}

TEST(StreamTableReads, ReadersSeeWholeRowsWhileAnotherThreadAppends) {
    SessionSP session = HalcyraLib::createSession();
    ConstantSP table = HalcyraLib::execute(session, "streamTable(16:0, `id`text, [4, 18])");
    // Stops before a thread is started: the table has to carry a lock for the append and the reads
    // to take turns.
    ASSERT_TRUE(static_cast<Table&>(*table).getLock() != nullptr);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::thread writer([&] {
        Table& t = static_cast<Table&>(*table);
        // 1000 batches of 10 rows, first running 0, 10, ... 9990, give the 10000 rows checked at
        // the end.
        for (int first = 0; first < 10000; first += 10) {
            std::vector<ConstantSP> values = rowsOf(first, 10);
            INDEX inserted = 0;
            std::string error;
            // Counted rather than asserted, so that the loop still reaches done, without which the
            // readers would not end.
            if (!t.append(values, inserted, error)) ++wrong;
        }
        done = true;
    });
    std::vector<std::thread> readers;
    for (int kind = 0; kind < 3; ++kind) {
        readers.emplace_back([&, kind] {
            SessionSP own = HalcyraLib::createSession();
            while (!done) {
                if (kind == 0) {
                    ConstantSP n = HalcyraLib::execute(own, "exec count(id) from t where text != \"\"", {{"t", table}});
                    ConstantSP m = HalcyraLib::execute(own, "exec sum(id) from t", {{"t", table}});
                    // The two queries may see different moments of the growing table, so their
                    // answers are not compared with each other.
                    if (n->getLong() < 0 || m.isNull()) ++wrong;
                } else if (kind == 1) {
                    ConstantSP copy = copyIfShared(static_cast<Table&>(*table));
                    const Table& c = static_cast<const Table&>(*copy);
                    // Measured against the copy's own size, since the table itself may have grown
                    // meanwhile.
                    if (c.getColumn(0)->size() != c.size() || c.getColumn(1)->size() != c.size()) ++wrong;
                    // The last row is the newest one, where a missing text would show; an empty
                    // copy has no such row.
                    if (c.size() > 0 && c.getColumn(1)->getString(c.size() - 1).empty()) ++wrong;
                } else {
                    ConstantSP back = Util::unmarshall(Util::marshall(table));
                    if (back->getColumn(0)->size() != back->size()) ++wrong;
                }
            }
        });
    }
    writer.join();
    for (std::thread& reader : readers) reader.join();
    EXPECT_EQ(wrong.load(), 0);
    EXPECT_EQ(table->size(), 10000);
}

}  // namespace
