// The running windows a stream engine keeps per key: values pushed after mark() and taken back by
// rollback() leave no trace, to the bit, and commit() keeps them, whatever the window's kind and
// however far round it is; the deque under them undoes its own changes the same way.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <tuple>
#include <vector>

#include "hcx/MovingWindow.h"
#include "hcx/UndoableDeque.h"

using namespace hcx;
using builtins::Moving;

namespace {

struct WindowCase {
    Moving kind;
    std::size_t window;
    std::size_t before;  // values pushed before the mark
    std::size_t undone;  // values pushed after it, then taken back
};

std::string describe(const WindowCase& c) {
    return "kind " + std::to_string(static_cast<int>(c.kind)) + ", window " + std::to_string(c.window) + ", " +
           std::to_string(c.before) + " pushed, " + std::to_string(c.undone) + " undone";
}

// A series with nulls and runs of equal values (the extremes' ties), as doubles; `salt` makes
// another series of the same shape.
std::vector<double> series(std::size_t n, unsigned salt) {
    std::vector<double> values(n);
    unsigned long long state = 0x9e3779b97f4a7c15ULL + salt;
    for (std::size_t i = 0; i < n; ++i) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        const long long draw = static_cast<long long>(state >> 40) % 2000 - 1000;
        values[i] = draw % 9 == 0 ? NULL_DOUBLE : (draw % 4 == 0 ? 7.25 : static_cast<double>(draw) / 8.0 + 1e9);
    }
    return values;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

const std::vector<Moving> kKinds = {Moving::Avg, Moving::Sum, Moving::Max, Moving::Min, Moving::Std, Moving::Count};

// Windows part way round, pushes under, at and past a window (the ring written over more than
// once), and a deviation's reference taken again among the undone values (every 4,096 values).
std::vector<WindowCase> windowCases() {
    std::vector<WindowCase> cases;
    for (Moving kind : kKinds) {
        for (auto [window, before, undone] : std::vector<std::tuple<std::size_t, std::size_t, std::size_t>>{
                 {1, 0, 1}, {1, 5, 3}, {3, 0, 7}, {3, 2, 1}, {50, 0, 20}, {50, 73, 1}, {50, 73, 49}, {50, 73, 51}, {50, 73, 160},
                 {20, 4090, 12}, {20, 4080, 40}}) {
            cases.push_back({kind, window, before, undone});
        }
    }
    return cases;
}

// The values `kept` pushed through a window never marked, and through windows that meet a mark
// after `before` values: one pushes `undone` there and takes them back (twice, marked anew each
// time), one pushes the kept values and commits them. Each gives the unmarked window's values.
template <class Window, class Value, class Push>
void expectUndoneLeavesNoTrace(const WindowCase& c, const std::vector<Value>& kept, const std::vector<Value>& undone, Push push,
                               bool (*same)(Value, Value)) {
    Window plain(c.kind, c.window), rolled(c.kind, c.window), committed(c.kind, c.window);
    for (std::size_t i = 0; i < kept.size(); ++i) {
        if (i == c.before) {
            for (int attempt = 0; attempt < 2; ++attempt) {
                rolled.mark();
                for (std::size_t u = 0; u < c.undone; ++u) push(rolled, undone[u]);
                rolled.rollback();
            }
            committed.mark();
        }
        if (i == c.before + c.undone) committed.commit();
        const Value expected = push(plain, kept[i]);
        ASSERT_TRUE(same(push(rolled, kept[i]), expected)) << describe(c) << ", rolled back, value " << i;
        ASSERT_TRUE(same(push(committed, kept[i]), expected)) << describe(c) << ", committed, value " << i;
    }
}

}  // namespace

TEST(RunningWindowRollback, DoublesWindowTakesBackWhatItPushed) {
    for (const WindowCase& c : windowCases()) {
        const std::size_t n = c.before + c.undone + 2 * c.window + 10;
        expectUndoneLeavesNoTrace<builtins::RunningMovingWindow, double>(
            c, series(n, 1), series(c.undone, 2), [](auto& w, double x) { return w.push(x); }, &sameBits);
    }
}

// Exact windows: mmax, mmin and msum of LONGs, mmax and mmin of decimals' digits.
template <class T>
std::vector<T> exactSeries(std::size_t n, unsigned salt) {
    std::vector<T> values;
    for (double d : series(n, salt))
        values.push_back(d == NULL_DOUBLE ? builtins::RunningExact<T>::nullValue() : static_cast<T>(d * 8) * 1000003);
    return values;
}

template <class T>
bool sameValue(T a, T b) {
    return a == b;
}

TEST(RunningWindowRollback, ExactWindowsTakeBackWhatTheyPushed) {
    for (const WindowCase& c : windowCases()) {
        const std::size_t n = c.before + c.undone + 2 * c.window + 10;
        if (c.kind == Moving::Max || c.kind == Moving::Min || c.kind == Moving::Sum) {
            expectUndoneLeavesNoTrace<builtins::RunningExtreme, long long>(
                c, exactSeries<long long>(n, 3), exactSeries<long long>(c.undone, 4), [](auto& w, long long x) { return w.push(x); },
                &sameValue<long long>);
        }
        if (c.kind == Moving::Max || c.kind == Moving::Min) {
            expectUndoneLeavesNoTrace<builtins::RunningExact<__int128>, __int128>(
                c, exactSeries<__int128>(n, 5), exactSeries<__int128>(c.undone, 6), [](auto& w, __int128 x) { return w.push(x); },
                &sameValue<__int128>);
        }
    }
}

// Each kind of change undone, latest first: pushes, pops at either end, an item popped and pushed
// again; a commit keeps them, and an unmarked deque notes nothing for a later rollback.
TEST(UndoableDequeTest, RollbackUndoesEachChangeLatestFirst) {
    using Step = void (*)(UndoableDeque<int>&);
    const std::vector<std::pair<const char*, std::vector<Step>>> cases = {
        {"nothing", {}},
        {"push", {[](auto& d) { d.push_back(9); }}},
        {"pop back", {[](auto& d) { d.pop_back(); }}},
        {"pop front", {[](auto& d) { d.pop_front(); }}},
        {"emptied", {[](auto& d) { d.pop_front(); }, [](auto& d) { d.pop_back(); }, [](auto& d) { d.pop_front(); }}},
        {"popped and pushed back", {[](auto& d) { d.pop_back(); }, [](auto& d) { d.push_back(8); }, [](auto& d) { d.pop_front(); },
                                    [](auto& d) { d.push_back(7); }, [](auto& d) { d.pop_back(); }}},
    };
    const auto contents = [](UndoableDeque<int> d) {
        std::vector<int> items;
        for (; !d.empty(); d.pop_front()) items.push_back(d.front());
        return items;
    };
    for (const auto& [name, steps] : cases) {
        UndoableDeque<int> deque, kept;
        for (int v : {1, 2, 3}) {
            deque.push_back(v);
            kept.push_back(v);
        }
        deque.mark();
        kept.mark();
        for (Step step : steps) {
            step(deque);
            step(kept);
        }
        const std::vector<int> changed = contents(kept);
        deque.rollback();
        kept.commit();
        EXPECT_EQ(contents(deque), (std::vector<int>{1, 2, 3})) << name;
        EXPECT_EQ(contents(kept), changed) << name;
        kept.push_back(4);
        kept.rollback();  // nothing marked since the commit: nothing to undo
        std::vector<int> grown = changed;
        grown.push_back(4);
        EXPECT_EQ(contents(kept), grown) << name;
    }
}
