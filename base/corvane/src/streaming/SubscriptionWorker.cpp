// The delivery thread of a subscription: waits for rows, reads them from the table as one
// consistent copy, filters them and hands them to the handler; never holds a lock while the
// handler runs.
#include <algorithm>
#include <thread>

#include "StreamingSupport.h"
#include "Subscription.h"
#include "hcx/AnyVector.h"
#include "hcx/BasicTable.h"
#include "hcx/Clock.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Logger.h"
#include "hcx/OperatorImp.h"
#include "hcx/StreamEngine.h"
#include "hcx/Scalar.h"
#include "hcx/Table.h"
#include "hcx/Void.h"

namespace hcx {
namespace streaming {

namespace {

using Clock = std::chrono::steady_clock;

// Most rows handed over in one call when no batch size asks for more.
constexpr INDEX kMostRowsPerCall = 65536;

struct WorkerCensus {
    std::mutex mutex;
    std::condition_variable changed;
    int live = 0;
    std::atomic<long long> undelivered{0};
};

// Never destroyed: detached threads may still report while the process exits.
WorkerCensus& census() {
    static WorkerCensus* instance = new WorkerCensus();
    return *instance;
}

thread_local bool onDeliveryThread = false;

TableSP applyFilter(Subscription& sub, Heap* heap, const TableSP& rows) {
    const SubscriptionSettings& s = sub.settings;
    if (s.filter.isNull() || s.filter->isNothing()) return rows;
    if (s.filter->getType() == DT_FUNCTIONDEF) {
        std::vector<ConstantSP> args{rows};
        ConstantSP result = static_cast<FunctionDef&>(*s.filter).call(heap, args);
        if (!result.isNull() && result->isTable()) return TableSP(static_cast<Table*>(result.get()));
        if (!result.isNull() && result->getType() == DT_BOOL && result->size() == rows->size())
            return rowsWhere(heap, rows, result);
        throw RuntimeException("The filter function of " + s.topic + " must return a table or a BOOL vector of the message's length.");
    }
    ConstantSP mask = OperatorImp::in(heap, rows->getColumn(s.filterColumn), s.filter);
    return rowsWhere(heap, rows, mask);
}

void callHandler(Subscription& sub, Heap* heap, const TableSP& rows, long long lastMsgId) {
    const SubscriptionSettings& s = sub.settings;
    if (s.handler->isTable()) {
        auto& target = static_cast<Table&>(*s.handler);
        // Given as the table it is, so that its plain columns stay its rows in array columns.
        std::vector<ConstantSP> columns{rows};
        INDEX inserted = 0;
        std::string errMsg;
        LockGuard<Mutex> guard(target.getLock());
        if (!target.append(columns, inserted, errMsg)) throw RuntimeException(errMsg);
        return;
    }
    ConstantSP message;
    if (s.msgAsTable) {
        message = rows;
    } else {
        auto* tuple = new AnyVector(rows->columns(), rows->columns());
        message = tuple;
        for (INDEX i = 0; i < rows->columns(); ++i) tuple->set(i, rows->getColumn(i));
    }
    std::vector<ConstantSP> args{message};
    if (s.handlerNeedMsgId) args.push_back(new Long(lastMsgId));
    static_cast<FunctionDef&>(*s.handler).call(heap, args);
}

// The stream engine the rows go to, when it was dropped: it never takes rows again.
const AbstractStreamEngine* droppedEngine(const Subscription& sub) {
    const auto* engine = dynamic_cast<const AbstractStreamEngine*>(sub.settings.handler.get());
    return engine != nullptr && engine->isDropped() ? engine : nullptr;
}

void noteFailure(Subscription& sub, INDEX count, long long lastMsgId, const std::string& reason) {
    sub.stats.failedMsgCount += count;
    sub.stats.lastFailedMsgId = lastMsgId;
    sub.stats.lastFailedTimestamp = Util::getEpochTime();
    std::lock_guard<std::mutex> lock(sub.stats.errorMutex);
    sub.stats.lastErrMsg = reason;
}

// Handles rows [first, first + count): each row counts as processed, or as failed with the reason.
// False when the handler is an engine that was dropped: the rows stay unhandled (the offset stays
// before them) and no later rows can be handled either.
bool deliver(Subscription& sub, Heap* heap, INDEX first, INDEX count) {
    const long long lastMsgId = static_cast<long long>(first) + count - 1;
    if (const AbstractStreamEngine* engine = droppedEngine(sub)) {
        noteFailure(sub, count, lastMsgId, "The stream engine " + engine->getEngineName() + " has been dropped.");
        return false;
    }
    try {
        TableSP rows = sub.table->readRows(first, count);
        TableSP selected = applyFilter(sub, heap, rows);
        if (selected->size() > 0) callHandler(sub, heap, selected, lastMsgId);
    } catch (const std::exception& e) {
        noteFailure(sub, count, lastMsgId, e.what());
        // Dropped while these rows were on their way: they were not taken either.
        if (droppedEngine(sub) != nullptr) return false;
    }
    sub.stats.processedMsgCount += count;
    sub.stats.lastMsgId = lastMsgId;
    sub.nextOffset = lastMsgId + 1;
    return true;
}

// After a dropped handler: waits for the subscription to end, the rows left counted as undelivered.
void waitForTheEnd(Subscription& sub) {
    DeliverySignal& signal = *sub.signal;
    std::unique_lock<std::mutex> lock(signal.mutex);
    signal.wake.wait(lock, [&] { return signal.stop; });
    const long long left = std::max<long long>(0, signal.available - sub.nextOffset.load());
    sub.stats.undelivered += left;
    census().undelivered += left;
}

void run(const SubscriptionPtr& sub) {
    onDeliveryThread = true;
    DeliverySignal& signal = *sub->signal;
    const SubscriptionSettings& s = sub->settings;
    Heap* heap = sub->session->getHeap();
    // The clock counts nanoseconds in 64 bits (about 292 years): a longer throttle waits as a century
    // does, never as one that has wrapped round to no wait at all.
    constexpr double kLongestWaitSeconds = 100.0 * 365 * 24 * 3600;
    const auto throttle = std::chrono::duration_cast<Clock::duration>(
        std::chrono::duration<double>(std::clamp(s.throttle, 0.0, kLongestWaitSeconds)));
    Clock::time_point lastCall = Clock::now();
    for (;;) {
        INDEX next = static_cast<INDEX>(sub->nextOffset.load());
        INDEX available = 0;
        bool stopping = false;
        {
            std::unique_lock<std::mutex> lock(signal.mutex);
            for (;;) {
                available = signal.available;
                const INDEX pending = available - next;
                if (signal.stop) break;
                if (pending > 0) {
                    if (s.batchSize <= 0 || pending >= s.batchSize) break;
                    const Clock::time_point due = lastCall + throttle;
                    if (Clock::now() >= due) break;
                    signal.wake.wait_until(lock, due);
                    continue;
                }
                signal.wake.wait(lock);
            }
            stopping = signal.stop;
            if (stopping && (!signal.drain || Clock::now() >= signal.drainDeadline)) {
                const long long left = std::max<long long>(0, available - next);
                sub->stats.undelivered += left;
                census().undelivered += left;
                return;
            }
        }
        if (available <= next) {
            if (stopping) return;
            continue;
        }
        const INDEX count = std::min<INDEX>(available - next, std::max<INDEX>(kMostRowsPerCall, static_cast<INDEX>(std::min<long long>(s.batchSize, INT32_MAX))));
        if (!deliver(*sub, heap, next, count)) {
            waitForTheEnd(*sub);
            return;
        }
        lastCall = Clock::now();
    }
}

}  // namespace

void startWorker(const SubscriptionPtr& subscription) {
    {
        std::lock_guard<std::mutex> lock(census().mutex);
        ++census().live;
    }
    try {
        std::thread([subscription = SubscriptionPtr(subscription)]() mutable {
            try {
                run(subscription);
            } catch (const std::exception& e) {
                log_inst.print<severity_type::error>("The delivery thread of ", subscription->settings.topic, " failed: ", e.what());
            }
            // The subscription (and its handler, which may hold a Python function) goes before the
            // thread counts itself gone: whoever waits for the workers then waits for that too.
            subscription.reset();
            {
                std::lock_guard<std::mutex> lock(census().mutex);
                --census().live;
            }
            census().changed.notify_all();
        }).detach();
    } catch (...) {
        std::lock_guard<std::mutex> lock(census().mutex);
        --census().live;
        throw;
    }
}

void stopWorker(Subscription& subscription, bool drain, Clock::time_point deadline) {
    DeliverySignal& signal = *subscription.signal;
    {
        std::lock_guard<std::mutex> lock(signal.mutex);
        if (!signal.stop) {
            signal.stop = true;
            signal.drain = drain;
            signal.drainDeadline = deadline;
        }
    }
    signal.wake.notify_all();
}

bool waitForWorkers(Clock::time_point deadline) {
    const int self = onDeliveryThread ? 1 : 0;
    std::unique_lock<std::mutex> lock(census().mutex);
    return census().changed.wait_until(lock, deadline, [self] { return census().live <= self; });
}

int liveWorkerCount() {
    std::lock_guard<std::mutex> lock(census().mutex);
    return census().live;
}

long long totalUndelivered() { return census().undelivered.load(); }

}  // namespace streaming
}  // namespace hcx
