// The cells of a call's arguments the caller gave as infinities. The engine's DOUBLE holds an
// infinity as its null, so a price given as one would be refused as no price ("can't be NaN"): the
// binding notes where each stood, and the entry point, once it knows which of its fields are
// prices, refuses them by what they are. Kept per thread: a call runs on its caller's thread.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace hcxplugin {

// The argument positions cells are noted at, as the binding and the engine both count them.
constexpr long long SUBMIT_ORDER_ORDERS_ARGUMENT = 1;     // submitOrder(engine, orders, ...)
constexpr long long UPDATE_POSITION_PRICE_ARGUMENT = 3;   // updatePosition(engine, symbol, qty, price)

// `argument` is the call's argument position, `row` the order's row in it (0 for a single one),
// `field` the field or column position within a row.
struct InfiniteCell {
    long long argument = 0;
    long long row = 0;
    long long field = 0;
};

inline std::vector<InfiniteCell>& infiniteCellsOfThisThread() {
    static thread_local std::vector<InfiniteCell> cells;
    return cells;
}

inline void noteInfiniteCell(long long argument, long long row, long long field) {
    infiniteCellsOfThisThread().push_back({argument, row, field});
}

// The cells noted so far, forgotten here: read once by the entry point, they are not read again by a
// call a compiled callback makes inside it.
inline std::vector<InfiniteCell> takeInfiniteCells() {
    std::vector<InfiniteCell> taken;
    taken.swap(infiniteCellsOfThisThread());
    return taken;
}

// The first of `cells` of `argument` whose field is one of `fields` (the lowest row), or null.
inline const InfiniteCell* infiniteCellAmong(const std::vector<InfiniteCell>& cells, long long argument,
                                             const std::vector<long long>& fields) {
    const InfiniteCell* first = nullptr;
    for (const InfiniteCell& cell : cells) {
        if (cell.argument != argument || std::find(fields.begin(), fields.end(), cell.field) == fields.end()) continue;
        if (first == nullptr || cell.row < first->row) first = &cell;
    }
    return first;
}

// One call's cells: begun empty, and the cells of the call it runs inside (a callback's call runs
// inside the call that fed the quote) given back at its end.
class InfiniteCellsScope {
public:
    InfiniteCellsScope() : outer_(std::move(infiniteCellsOfThisThread())) { infiniteCellsOfThisThread().clear(); }
    ~InfiniteCellsScope() { infiniteCellsOfThisThread() = std::move(outer_); }
    InfiniteCellsScope(const InfiniteCellsScope&) = delete;
    InfiniteCellsScope& operator=(const InfiniteCellsScope&) = delete;

private:
    std::vector<InfiniteCell> outer_;
};

}  // namespace hcxplugin
