// The strategy callbacks' messages per order event and per fill, into native callbacks that do
// nothing: the reused onOrder message (engine dictionary in a tuple, and the JIT instance) beside
// the same events delivered as freshly built dictionaries, and fills in batches of 10 as new trade
// dictionaries or through the reused JIT trade instance. Each benchmark runs 1 M events per
// iteration and reports allocations per event, counted at malloc (operator new included) and at
// operator new alone. Half of the orders carry a label too long for a string's inline storage.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <new>

#include "backtest/OnOrderData.h"
#include "backtest/TradeRecordList.h"
#include "hcx/Scalar.h"
#include "hcx/StringScalar.h"
#include "hcx/Temporal.h"

using namespace hcx;
using namespace hcx::BacktestPlugin;

// ---- allocation counters ----
namespace {
// Constant-initialized, so the counters are already valid when malloc is called during program
// start-up, before dynamic initializers run.
long long mallocCalls = 0;
long long newCalls = 0;
}  // namespace

// The C library's own entry points. The replacements below forward to these, since calling malloc
// from within malloc would recurse without end.
extern "C" void* __libc_malloc(std::size_t);
extern "C" void* __libc_calloc(std::size_t, std::size_t);
extern "C" void* __libc_realloc(void*, std::size_t);

// Takes the place of the library's malloc for the whole program. Blocks still come from the
// library's heap, so its free, which is not replaced, can release them.
extern "C" void* malloc(std::size_t size) {
    ++mallocCalls;
    return __libc_malloc(size);
}
extern "C" void* calloc(std::size_t n, std::size_t size) {
    ++mallocCalls;
    return __libc_calloc(n, size);
}
extern "C" void* realloc(void* p, std::size_t size) {
    // Counts as one allocation whether the block grows, shrinks or stays in place.
    ++mallocCalls;
    return __libc_realloc(p, size);
}

// The counting operator new takes its memory from malloc, so free releases it.
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    ++newCalls;
    // A zero-size new must return a non-null pointer, which malloc(0) does not guarantee, hence at
    // least 1 byte. Going through malloc also raises mallocCalls, so one new adds one to both
    // counters.
    if (void* p = std::malloc(size == 0 ? 1 : size)) return p;
    throw std::bad_alloc();
}
// Forwards to the single-object form, which does the counting, so an array new is counted once.
void* operator new[](std::size_t size) { return operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// Has to stay a multiple of BATCH: the trade loops step by BATCH, and measure divides by EVENTS on
// the assumption that exactly this many were delivered.
constexpr long long EVENTS = 1000000;
constexpr int BATCH = 10;
constexpr int DISTINCT_ORDERS = 1024;

ConstantSP noopInterpreted(Heap*, std::vector<ConstantSP>&) {
    // One shared result, created on the first call, keeps the callback from adding an allocation
    // of its own to each event.
    static ConstantSP result(new Int(0));
    return result;
}

void noopJit(char*, Heap*, char*, int) {}

FunctionDefSP noopCallback() {
    FunctionDefSP def = Util::createSystemFunction("noop", &noopInterpreted, 2, 2, false);
    // The cast to void* drops the signature, so the compiler cannot notice if noopJit stops
    // matching the way the engine calls it.
    def->registerVelocoreImplementation(reinterpret_cast<void*>(&noopJit));
    return def;
}

const std::vector<GeneralOrderInfo>& orders() {
    // Built once on first use and then shared. The benchmarks fetch it before measure starts, so
    // its strings do not enter the counts.
    static const std::vector<GeneralOrderInfo> all = [] {
        std::vector<GeneralOrderInfo> v(DISTINCT_ORDERS);
        char symbol[16];
        for (int i = 0; i < DISTINCT_ORDERS; ++i) {
            std::snprintf(symbol, sizeof symbol, "%06d.XSHG", 600000 + i);
            GeneralOrderInfo& o = v[i];
            o.orderId = i + 1;
            o.symbol = symbol;
            o.timestamp = 1700000000000LL + i;
            o.updateTime = o.timestamp + 5;
            o.orderQty = 1000;
            o.price = 10.0 + i * 0.01;
            // Every fifth order gets status 2, which freshOrderMessage treats as cancelled. As a
            // worked case, i = 7 gives id 8, price 10.07, status 0, direction 2, tradeQty 700,
            // tradeValue 7049 and cancelQty 300.
            o.status = i % 5 == 0 ? 2 : 0;
            o.direction = 1 + i % 2;
            o.tradeQty = 100 * (i % 10);
            o.tradeValue = o.tradeQty * o.price;
            o.cancelQty = 1000 - o.tradeQty;
            // The longer label has 21 characters, more than the 15 that libstdc++ keeps inside a
            // string, so copying it into a new string needs the heap; the other label and the
            // 11-character symbols fit.
            o.label = i % 2 ? "momentum" : "meanReversionLongTerm";
        }
        return v;
    }();
    return all;
}

BacktestConfig engineConfig() {
    BacktestConfig config;
    config.strategyGroup = Strategy::stock;
    return config;
}

// Runs `events` of the body per iteration and reports the rate and allocations per event.
template <class Body>
void measure(benchmark::State& state, Body&& body) {
    long long mallocs = 0;
    long long news = 0;
    for (auto _ : state) {
        // Snapshots right around the body leave out setup, warm-up and the benchmark library's own
        // allocations.
        const long long m0 = mallocCalls;
        const long long n0 = newCalls;
        body();
        mallocs += mallocCalls - m0;
        news += newCalls - n0;
    }
    // body must deliver EVENTS events per call, because the total is derived from the iteration
    // count and not counted.
    const double events = static_cast<double>(state.iterations()) * EVENTS;
    state.SetItemsProcessed(static_cast<long long>(events));
    state.counters["mallocsPerEvent"] = static_cast<double>(mallocs) / events;
    state.counters["newsPerEvent"] = static_cast<double>(news) / events;
}

void onOrderReusedMessage(benchmark::State& state) {
    OnOrderData data(engineConfig());
    // The callback has to be registered before callOnOrder; false selects the interpreted form
    // here, where onOrderJitInstance passes true and uses callOnOrderJIT.
    data.initOnOrderFunc(noopCallback(), false);
    ConstantSP context(createMessageDictionary());
    MotherOrderMap mothers;
    const auto& all = orders();
    // Steady state: the texts have grown to the longest label once.
    for (const GeneralOrderInfo& o : all) data.callOnOrder(nullptr, o, context, mothers);
    measure(state, [&] {
        for (long long e = 0; e < EVENTS; ++e) data.callOnOrder(nullptr, all[e % DISTINCT_ORDERS], context, mothers);
    });
}

// What a message built afresh per event costs: a new dictionary with a new scalar per key, in a
// new one-element tuple.
ConstantSP freshOrderMessage(const GeneralOrderInfo& o) {
    DictionarySP d(createMessageDictionary());
    const bool cancelled = o.status == 2;
    d->set("orderId", ConstantSP(new Long(o.orderId)));
    d->set("symbol", ConstantSP(new String(o.symbol)));
    d->set("timestamp", ConstantSP(new Timestamp(o.timestamp)));
    d->set("qty", ConstantSP(new Long(o.orderQty)));
    d->set("price", ConstantSP(new Double(o.price)));
    d->set("status", ConstantSP(new Int(o.status)));
    d->set("direction", ConstantSP(new Int(o.direction)));
    // A cancelled order reports its cancelled quantity under tradeQty with a tradeValue of 0: for
    // i = 10 the order has tradeQty 0 and cancelQty 1000, and the message says 1000 and 0.0.
    d->set("tradeQty", ConstantSP(new Long(cancelled ? static_cast<long long>(o.cancelQty) : o.tradeQty)));
    d->set("tradeValue", ConstantSP(new Double(cancelled ? 0.0 : o.tradeValue)));
    d->set("label", ConstantSP(new String(o.label)));
    d->set("updateTime", ConstantSP(new Timestamp(o.updateTime)));
    return createMessageTuple(d);
}

void onOrderFreshDictionary(benchmark::State& state) {
    FunctionDefSP callback = noopCallback();
    ConstantSP context(createMessageDictionary());
    const auto& all = orders();
    std::vector<ConstantSP> args(2);
    measure(state, [&] {
        for (long long e = 0; e < EVENTS; ++e) {
            // Calls the callback directly, without OnOrderData, so the figure covers building the
            // message and the call alone. The argument vector is reused, and both slots are set
            // each time because the callback receives it by mutable reference.
            args[0] = context;
            args[1] = freshOrderMessage(all[e % DISTINCT_ORDERS]);
            callback->call(nullptr, args);
        }
    });
}

void onOrderJitInstance(benchmark::State& state) {
    OnOrderData data(engineConfig());
    data.initOnOrderFunc(noopCallback(), true);
    Velocore::VelocoreValue context;
    context.type = Velocore::VT_LONG;
    const auto& all = orders();
    // The same warm-up pass as in onOrderReusedMessage, so that first-use growth stays out of the
    // measured part.
    for (const GeneralOrderInfo& o : all) data.callOnOrderJIT(nullptr, o, context);
    measure(state, [&] {
        for (long long e = 0; e < EVENTS; ++e) data.callOnOrderJIT(nullptr, all[e % DISTINCT_ORDERS], context);
    });
}

TradeRecordData tradeRow(const GeneralOrderInfo& o, long long e) {
    TradeRecordData row;
    row.orderId = o.orderId;
    row.direction = o.direction;
    row.orderPrice = o.price;
    // The offset e moves the trade time on with each batch; the fills of one batch share it, as
    // they do in onTradeDictionaries.
    row.tradeTime = o.timestamp + e;
    row.tradePrice = o.price;
    row.tradeQty = 100;
    row.orderStatus = 0;
    return row;
}

void onTradeDictionaries(benchmark::State& state) {
    OnTradeData data(engineConfig());
    data.initOnTradeFunc(noopCallback(), false);
    DictionarySP context(createMessageDictionary());
    MotherOrderMap mothers;
    const auto& all = orders();
    measure(state, [&] {
        for (long long e = 0; e < EVENTS; e += BATCH) {
            // The row storage and list are created per batch inside the measured body, so their
            // allocations are spread over 10 fills. rows is declared first and therefore outlives
            // batch.
            std::vector<std::vector<ConstantSP>> rows(BATCH);
            TradeRecordList batch(rows);
            for (int k = 0; k < BATCH; ++k) {
                const GeneralOrderInfo& o = all[(e + k) % DISTINCT_ORDERS];
                // Each fill adds its own dictionary to the batch, and the callback then runs once
                // for the 10 of them, so the cost per event includes a tenth of a call.
                batch.trades->append(data.setTradeDict(o, o.price, o.timestamp + e, o.price, 100, 0.5, e + k, e + k,
                                                       mothers, -1));
            }
            data.callOnTrade(nullptr, batch.trades, context);
        }
    });
}

void onTradeJitInstance(benchmark::State& state) {
    OnTradeData data(engineConfig());
    data.initOnTradeFunc(noopCallback(), true);
    Velocore::VelocoreValue context;
    context.type = Velocore::VT_LONG;
    const auto& all = orders();
    measure(state, [&] {
        for (long long e = 0; e < EVENTS; e += BATCH) {
            std::vector<std::vector<ConstantSP>> rows(BATCH);
            TradeRecordList batch(rows);
            for (int k = 0; k < BATCH; ++k) {
                const GeneralOrderInfo& o = all[(e + k) % DISTINCT_ORDERS];
                batch.onTradeResultJIT(o, tradeRow(o, e), 0.5);
                // Reads batch.fillInfo as onTradeResultJIT left it, so the two calls must keep
                // this order.
                batch.jitTrades.emplace_back(batch.fillInfo, o.account);
            }
            data.callOnTradeJIT(nullptr, batch.jitTrades, context);
        }
    });
}

}  // namespace

// One iteration is a million events, so the milliseconds shown per iteration can be read directly
// as nanoseconds per event.
BENCHMARK(onOrderReusedMessage)->Unit(benchmark::kMillisecond);
BENCHMARK(onOrderFreshDictionary)->Unit(benchmark::kMillisecond);
BENCHMARK(onOrderJitInstance)->Unit(benchmark::kMillisecond);
BENCHMARK(onTradeDictionaries)->Unit(benchmark::kMillisecond);
BENCHMARK(onTradeJitInstance)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
