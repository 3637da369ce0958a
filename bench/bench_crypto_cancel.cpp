// 100,000 resting crypto orders (random prices, both sides), cancelled one by one in random order,
// and the same at 10,000. "ScanBook" is the former lookup, a walk over each side until the id
// turns up (quadratic: minutes at 100,000); "IdIndex" is the books' id index. Both erase the order
// they find and see the same orders in the same order.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <map>
#include <random>
#include <vector>

#include "mes/CryptoBook.h"

namespace {

using hcx::MatchingEnginePlugin::CryptoBook;
using hcx::MatchingEnginePlugin::CryptoOrderRemainInfo;
using hcx::MatchingEnginePlugin::CryptoUserOrderCmp;
using hcx::MatchingEnginePlugin::CryptoUserOrderInfo;
using hcx::MatchingEnginePlugin::Scaled;

constexpr Scaled kScale = 100'000'000;  // eight decimal places

struct Orders {
    std::vector<CryptoUserOrderInfo> resting;
    std::vector<int64_t> cancelOrder;  // ids, in the order they are cancelled
};

Orders makeOrders(int n) {
    Orders out;
    std::mt19937_64 rng(20261212);
    std::uniform_int_distribution<int> tick(0, 2000);
    for (int i = 0; i < n; ++i) {
        CryptoUserOrderInfo order;
        order.orderId = i + 1;
        order.isBuy = i % 2 == 0;
        order.direction = order.isBuy ? 1 : 2;
        order.orderType = 5;
        order.price = order.displayPrice = (order.isBuy ? 30'000 - tick(rng) : 30'001 + tick(rng)) * kScale;
        order.orderQty = order.remainQty = kScale;
        order.orderTime = order.effectiveTime = 1'700'000'000'000LL + i;
        out.resting.push_back(order);
        out.cancelOrder.push_back(order.orderId);
    }
    std::shuffle(out.cancelOrder.begin(), out.cancelOrder.end(), rng);
    return out;
}

void ScanBook(benchmark::State& state) {
    using Book = std::map<CryptoUserOrderInfo, CryptoOrderRemainInfo, CryptoUserOrderCmp>;
    const Orders o = makeOrders(static_cast<int>(state.range(0)));
    Scaled cancelled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Book buys, sells;
        for (const CryptoUserOrderInfo& order : o.resting)
            (order.isBuy ? buys : sells).emplace(order, CryptoOrderRemainInfo{order.remainQty, 0});
        state.ResumeTiming();
        for (int64_t id : o.cancelOrder) {
            for (Book* book : {&buys, &sells}) {
                for (auto it = book->begin(); it != book->end(); ++it) {
                    if (it->first.orderId != id) continue;
                    cancelled += it->second.remainQty;
                    book->erase(it);
                    break;
                }
            }
        }
    }
    benchmark::DoNotOptimize(cancelled);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void IdIndex(benchmark::State& state) {
    const Orders o = makeOrders(static_cast<int>(state.range(0)));
    Scaled cancelled = 0;
    for (auto _ : state) {
        state.PauseTiming();
        CryptoBook buys, sells;
        for (const CryptoUserOrderInfo& order : o.resting)
            (order.isBuy ? buys : sells).insert(order, CryptoOrderRemainInfo{order.remainQty, 0});
        state.ResumeTiming();
        for (int64_t id : o.cancelOrder) {
            for (CryptoBook* book : {&buys, &sells}) {
                auto it = book->find(id);
                if (it == book->end()) continue;
                cancelled += it->second.remainQty;
                book->erase(it);
            }
        }
    }
    benchmark::DoNotOptimize(cancelled);
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

}  // namespace

BENCHMARK(IdIndex)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ScanBook)->Arg(10'000)->Arg(100'000)->Unit(benchmark::kMillisecond)->Iterations(1);

BENCHMARK_MAIN();
