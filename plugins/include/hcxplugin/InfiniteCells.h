// The cells of a call's arguments the caller gave as infinities. The engine's DOUBLE holds an
// infinity as its null, so a price given as one would be refused as no price ("can't be NaN"): the
// binding notes where each stood, and the entry point, once it knows which of its fields are
// prices, refuses them by what they are. Kept per thread: a call runs on its caller's thread.
#pragma once

#include <algorithm>
#include <utility>
#include <vector>

namespace hcxplugin {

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

// The first cell noted of `argument` whose field is one of `fields`, or null.
inline const InfiniteCell* infiniteCellAmong(long long argument, const std::vector<long long>& fields) {
    for (const InfiniteCell& cell : infiniteCellsOfThisThread()) {
        if (cell.argument == argument && std::find(fields.begin(), fields.end(), cell.field) != fields.end())
            return &cell;
    }
    return nullptr;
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
