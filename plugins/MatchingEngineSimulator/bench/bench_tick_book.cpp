// Replays 10 million synthetic Shenzhen tick records (passive orders, cancellations, aggressive
// orders with the trades they make) into one order book. Target: at least 5 million events per
// second on one core. The stream is built once, outside the timing, by a model book that keeps it
// consistent: every cancel and trade names an order that is resting at that moment.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <memory>
#include <random>
#include <vector>

#include "Stock/XSHEStockOrderBook.h"

namespace {

using hcx::MatchingEnginePlugin::NO_BID;
using hcx::MatchingEnginePlugin::NO_OFFER;
using hcx::MatchingEnginePlugin::XSHEStockOrderBook;

constexpr std::size_t N = 10'000'000;
constexpr long long START = 20000LL * 86400000LL + 34200000LL;  // a day at 09:30
constexpr long long TICK = 10;                                   // 0.01 x 1000

struct Record {
    enum Kind : unsigned char { Add, Trade, Cancel };
    long long a = 0;  // Add, Cancel: the order number; Trade: the buy order
    long long b = 0;  // Trade: the sell order
    int price = 0;
    int qty = 0;
    Kind kind = Add;
    bool isBuy = false;
};

struct Stream {
    std::vector<Record> records;
    long long bestBid = 0;  // the model's best prices after the last record
    long long bestOffer = 0;
};

void apply(XSHEStockOrderBook& book, const Record& r, long long seq) {
    const long long time = START + seq / 64;
    switch (r.kind) {
        case Record::Add:
            book.addOrder(r.a, seq, time, r.price, r.qty, 2, r.isBuy);
            break;
        case Record::Trade:
            book.addTrade(seq, time, r.price, r.qty, r.a, r.b);
            break;
        case Record::Cancel:
            book.cancelOrder(seq, time, r.qty, r.a);
            break;
    }
}

Stream makeStream() {
    Stream stream;
    std::vector<Record>& out = stream.records;
    out.reserve(N);
    XSHEStockOrderBook model("000001", 0);
    std::mt19937_64 rng(20261212);
    std::vector<long long> resting;
    long long nextNo = 1;
    long long mid = 100000;
    auto emit = [&](const Record& r) {
        out.push_back(r);
        apply(model, r, static_cast<long long>(out.size()));
    };
    while (out.size() < N) {
        const unsigned roll = rng() % 100;
        if (roll < 45) {
            // A passive order 1 to 10 ticks off the middle, never crossing.
            const bool isBuy = rng() & 1;
            const long long offset = static_cast<long long>(1 + rng() % 10) * TICK;
            long long price = isBuy ? mid - offset : mid + offset;
            if (isBuy && model.bestOffer() != NO_OFFER) price = std::min(price, model.bestOffer() - TICK);
            if (!isBuy && model.bestBid() != NO_BID) price = std::max(price, model.bestBid() + TICK);
            if (price <= 0) continue;
            const long long no = nextNo++;
            emit({no, 0, static_cast<int>(price), static_cast<int>(100 * (1 + rng() % 10)), Record::Add, isBuy});
            resting.push_back(no);
        } else if (roll < 85) {
            if (resting.empty()) continue;
            const std::size_t i = rng() % resting.size();
            const long long no = resting[i];
            resting[i] = resting.back();
            resting.pop_back();
            // An order traded away since it rested has left the book.
            const int slot = model.findOrder(no);
            if (slot < 0) continue;
            const auto& order = model.orders()[slot];
            if (order.qty == 0) continue;
            emit({no, 0, 0, static_cast<int>(order.qty), Record::Cancel, order.isBuy});
        } else {
            // An aggressive order two ticks through the opposite best, then its trades.
            const bool isBuy = rng() & 1;
            const long long opposite = isBuy ? model.bestOffer() : model.bestBid();
            if (opposite == NO_OFFER || opposite == NO_BID) continue;
            const long long limit = isBuy ? opposite + 2 * TICK : std::max(TICK, opposite - 2 * TICK);
            const long long no = nextNo++;
            long long remaining = 100 * static_cast<long long>(1 + rng() % 20);
            emit({no, 0, static_cast<int>(limit), static_cast<int>(remaining), Record::Add, isBuy});
            while (remaining > 0 && out.size() < N) {
                const long long best = isBuy ? model.bestOffer() : model.bestBid();
                if (best == NO_OFFER || best == NO_BID || (isBuy ? best > limit : best < limit)) break;
                const auto& levels = isBuy ? model.offerLevels() : model.bidLevels();
                const auto& head = model.orders()[levels.at(best).head];
                const long long qty = std::min(remaining, head.qty);
                emit({isBuy ? no : head.orderNo, isBuy ? head.orderNo : no, static_cast<int>(best),
                      static_cast<int>(qty), Record::Trade, isBuy});
                remaining -= qty;
            }
            if (remaining > 0) resting.push_back(no);
        }
        if (model.bestBid() != NO_BID && model.bestOffer() != NO_OFFER && model.bestBid() < model.bestOffer()) {
            mid = (model.bestBid() + model.bestOffer()) / 2 / TICK * TICK;
        }
        mid = std::clamp(mid, 200 * TICK, 1'000'000 * TICK);
    }
    stream.bestBid = model.bestBid();
    stream.bestOffer = model.bestOffer();
    return stream;
}

void BM_XSHEBookReplay(benchmark::State& state) {
    static const Stream stream = makeStream();
    for (auto _ : state) {
        state.PauseTiming();
        auto book = std::make_unique<XSHEStockOrderBook>("000001", 0);
        state.ResumeTiming();
        long long seq = 0;
        for (const Record& r : stream.records) apply(*book, r, ++seq);
        state.PauseTiming();
        if (book->bestBid() != stream.bestBid || book->bestOffer() != stream.bestOffer) {
            state.SkipWithError("the replayed book differs from the model");
        }
        book.reset();
        state.ResumeTiming();
    }
    state.counters["events/s"] =
        benchmark::Counter(static_cast<double>(N) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetLabel("target >= 5M events/s");
}

}  // namespace

BENCHMARK(BM_XSHEBookReplay)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
