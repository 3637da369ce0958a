// sortBy!(table, columns[, ascending]): sorts a table's rows in place by one or more columns.
// Stable: rows with equal keys keep their order. Nulls are the least values of every column.
#include <algorithm>
#include <string_view>

#include "hcx/RowGather.h"
#include "hcx/BuiltinSupport.h"
#include "hcx/HalcyraString.h"
#include "hcx/Mutex.h"
#include "hcx/Table.h"
#include "hcx/TypeNames.h"

namespace hcx {
namespace builtins {

namespace {

constexpr const char* kName = "sortBy!";

struct SortKey {
    int column;
    bool ascending;
};

// Reads a whole column in blocks into `keys` with the block read `read(start, len, buf)`.
template <class T, class Read>
std::vector<T> readKeys(INDEX n, Read read) {
    std::vector<T> keys(static_cast<std::size_t>(n));
    for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
        const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
        const T* p = read(s, len, keys.data() + s);
        if (p != keys.data() + s) std::copy(p, p + len, keys.data() + s);
    }
    return keys;
}

template <class T>
void stableSortBy(std::vector<INDEX>& order, const std::vector<T>& keys, bool ascending) {
    if (ascending)
        std::stable_sort(order.begin(), order.end(), [&](INDEX a, INDEX b) { return keys[a] < keys[b]; });
    else
        std::stable_sort(order.begin(), order.end(), [&](INDEX a, INDEX b) { return keys[b] < keys[a]; });
}

// One stable pass of `order` by the column's values.
void sortPass(std::vector<INDEX>& order, const Vector& column, bool ascending) {
    const INDEX n = column.size();
    switch (column.getCategory()) {
        case LOGICAL:
        case INTEGRAL:
        case TEMPORAL:
            stableSortBy(order, readKeys<long long>(n, [&](INDEX s, int len, long long* buf) {
                             return column.getLongConst(s, len, buf);
                         }), ascending);
            return;
        case FLOATING:
        case DENARY:
            stableSortBy(order, readKeys<double>(n, [&](INDEX s, int len, double* buf) {
                             return column.getDoubleConst(s, len, buf);
                         }), ascending);
            return;
        case LITERAL: {
            // Views into the column's own strings, which stay put until the rows are moved.
            std::vector<std::string_view> keys(static_cast<std::size_t>(n));
            HalcyraString* buf[Util::BUF_SIZE];
            for (INDEX s = 0; s < n; s += Util::BUF_SIZE) {
                const int len = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, n - s));
                HalcyraString** p = column.getStringConst(s, len, buf);
                for (int k = 0; k < len; ++k) keys[static_cast<std::size_t>(s + k)] = std::string_view(p[k]->data(), p[k]->size());
            }
            stableSortBy(order, keys, ascending);
            return;
        }
        default:
            argumentError(kName, "can't sort by a column of type " + Util::getDataTypeString(column.getType()) + ".");
    }
}

std::vector<SortKey> sortKeysOf(const Table& table, const ConstantSP& columns, const ConstantSP* directions) {
    if (columns->getCategory() != LITERAL || !(columns->isScalar() || columns->isVector()))
        argumentError(kName, "the sort columns must be a column name or a vector of names.");
    const INDEX count = columns->isScalar() ? 1 : columns->size();
    if (count == 0) argumentError(kName, "no sort column given.");
    std::vector<SortKey> keys;
    for (INDEX i = 0; i < count; ++i) {
        const std::string name = columns->isScalar() ? columns->getString() : columns->getString(i);
        const int index = table.getColumnIndex(name);
        if (index < 0) refuseMissingColumn(kName, name);
        keys.push_back({index, true});
    }
    if (directions == nullptr || isVoidArg(*directions)) return keys;
    const ConstantSP& order = *directions;
    if (order->getCategory() != LOGICAL && order->getCategory() != INTEGRAL)
        argumentError(kName, "the sort directions must be BOOL.");
    if (order->isScalar()) {
        for (SortKey& key : keys) key.ascending = order->getBool() != 0;
        return keys;
    }
    if (!order->isVector() || order->size() != count)
        argumentError(kName, "give one sort direction, or one per sort column.");
    for (INDEX i = 0; i < count; ++i) {
        if (order->isNull(i)) argumentError(kName, "a sort direction is null.");
        keys[static_cast<std::size_t>(i)].ascending = order->getBool(i) != 0;
    }
    return keys;
}

ConstantSP sortByEntry(Heap*, std::vector<ConstantSP>& args) {
    if (!args[0]->isTable()) argumentError(kName, "expects a table.");
    Table* table = static_cast<Table*>(args[0].get());
    if (table->getTableType() != BASICTBL) argumentError(kName, "only an in-memory table can be sorted in place.");
    if (table->isReadOnly()) argumentError(kName, "the table " + table->getName() + " is read-only.");
    // A keyed table's rows have no fixed order, and its index, its writers' journals and the rows
    // kept for its readers all place rows where they are: moving them here would lose them.
    if (table->getKeyColumnCount() > 0)
        argumentError(kName, "the keyed table " + table->getName() + " can't be sorted in place: its rows have no fixed order.");
    const std::vector<SortKey> keys = sortKeysOf(*table, args[1], args.size() > 2 ? &args[2] : nullptr);

    LockGuard<Mutex> guard(table->getLock());
    const INDEX n = table->rows();
    std::vector<INDEX> order(static_cast<std::size_t>(n));
    for (INDEX i = 0; i < n; ++i) order[static_cast<std::size_t>(i)] = i;
    // Stable passes from the last key to the first give the order of all keys together.
    for (auto key = keys.rbegin(); key != keys.rend(); ++key) {
        sortPass(order, static_cast<const Vector&>(*table->getColumn(key->column)), key->ascending);
    }

    // Every column is gathered before any is changed, so a failure leaves the table as it was.
    std::vector<VectorSP> sorted;
    for (INDEX c = 0; c < table->columns(); ++c) {
        VectorSP column(static_cast<Vector*>(table->getColumn(c).get()));
        sorted.push_back(gatherRows(column, order.data(), n));
    }
    // The column objects stay the same, so whoever holds one sees the sorted rows.
    for (INDEX c = 0; c < table->columns(); ++c) {
        Vector& column = static_cast<Vector&>(*table->getColumn(c));
        column.clear();
        if (!column.append(sorted[static_cast<std::size_t>(c)])) {
            throw RuntimeException("sortBy!: failed to move the rows of column " + table->getColumnName(c) + ".");
        }
    }
    return args[0];
}

const BuiltinRegistrar registrar(kName, &sortByEntry, 2, 3, false);

}  // namespace
}  // namespace builtins
}  // namespace hcx
