// The kept row dictionaries of a table handed over again and again: every call reads as a fresh
// conversion of its table, and what a caller kept from an earlier call stays as it was.
#include <gtest/gtest.h>

#include "backtest/RowDictionaries.h"
#include "backtest/TableUtil.h"
#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/FastVector.h"
#include "hcx/VectorFactory.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

namespace {

struct Row {
    std::string symbol;
    double price;  // NULL_DOUBLE for a null
    std::vector<long long> levels;
};

TableSP rowsTable(const std::vector<Row>& rows) {
    VectorSP symbols = Util::createVector(DT_STRING, 0, 4);
    VectorSP prices = Util::createVector(DT_DOUBLE, 0, 4);
    VectorSP times = Util::createVector(DT_TIMESTAMP, 0, 4);
    VectorSP ends(new FastVector<int>(DT_INT, 0, 4));
    VectorSP levels = Util::createVector(DT_LONG, 0, 4);
    int end = 0;
    for (const Row& r : rows) {
        symbols->appendString(&r.symbol, 1);
        prices->appendDouble(&r.price, 1);
        const long long time = 1000 + end;
        times->appendLong(&time, 1);
        if (!r.levels.empty()) levels->appendLong(r.levels.data(), static_cast<int>(r.levels.size()));
        end += static_cast<int>(r.levels.size());
        ends->appendInt(&end, 1);
    }
    ConstantSP arrays(new FastArrayVector(ends, levels, true));
    return Util::createTable({"symbol", "price", "time", "levels"}, {symbols, prices, times, arrays});
}

}  // namespace

TEST(RowDictionaries, EachCallReadsAsAFreshConversionWhateverWasKept) {
    const double null = NULL_DOUBLE;
    // Symbols come and go, one repeats within a table (its last row wins), level rows change length.
    const std::vector<std::vector<Row>> calls = {
        {{"a", 1.0, {1, 2}}, {"b", 2.0, {3}}},
        {{"b", 2.5, {4, 5}}},
        {{"a", null, {}}, {"c", 3.0, {6}}, {"a", 1.5, {7, 8, 9}}},
        {{"c", 3.5, {10}}, {"a", 1.25, {11, 12, 13}}, {"b", 2.75, {14, 15}}},
        {},
    };
    RowDictionaries kept;
    std::vector<std::pair<ConstantSP, std::string>> held;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        TableSP table = rowsTable(calls[i]);
        ConstantSP got = kept.byFirstColumn(table);
        EXPECT_EQ(got->getString(), parseTableMsgToDict(table)->getString()) << "call " << i;
        // Keep, in turn, the whole message, one row of it, one value of a row, or nothing.
        if (got->size() == 0) continue;
        ConstantSP first = got->getMember(got->keys()->get(0));
        const ConstantSP choices[] = {got, first, first->getMember(std::string("levels")), ConstantSP()};
        const ConstantSP& choice = choices[i % 4];
        if (!choice.isNull()) held.emplace_back(choice, choice->getString());
    }
    ASSERT_FALSE(held.empty());
    for (const auto& [object, then] : held) EXPECT_EQ(object->getString(), then);
    EXPECT_EQ(kept.byFirstColumn(TableSP())->getType(), DT_VOID);
}

TEST(RowDictionaries, ANewLayoutStartsOver) {
    RowDictionaries kept;
    kept.byFirstColumn(rowsTable({{"a", 1.0, {1}}}));
    VectorSP symbols = Util::createVector(DT_STRING, 0, 1);
    VectorSP qtys = Util::createVector(DT_LONG, 0, 1);
    const std::string a = "a";
    const long long qty = 7;
    symbols->appendString(&a, 1);
    qtys->appendLong(&qty, 1);
    TableSP other = Util::createTable({"symbol", "qty"}, {symbols, qtys});
    EXPECT_EQ(kept.byFirstColumn(other)->getString(), parseTableMsgToDict(other)->getString());
}
