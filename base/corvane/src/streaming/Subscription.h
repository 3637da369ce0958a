// One subscription: its settings, its signal (shared with the table it listens to) and its
// statistics. The delivery thread (SubscriptionWorker.cpp) owns a reference to it.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

#include "hcx/FunctionDef.h"
#include "hcx/Session.h"
#include "hcx/StreamTable.h"

namespace hcx {
namespace streaming {

// What the table tells a subscription, and what the subscription's owner asks of its thread.
struct DeliverySignal : StreamTableListener {
    std::mutex mutex;
    std::condition_variable wake;
    INDEX available = 0;  // rows in the table
    bool stop = false;
    bool drain = false;   // deliver what was appended before the stop, until drainDeadline
    std::chrono::steady_clock::time_point drainDeadline;

    void onAppend(INDEX rowCount) override {
        {
            std::lock_guard<std::mutex> lock(mutex);
            available = rowCount;
        }
        wake.notify_one();
    }
};

struct SubscriptionSettings {
    std::string tableName;
    std::string actionName;
    std::string topic;
    long long offset = -1;
    ConstantSP handler;         // a FunctionDef or a table
    bool msgAsTable = false;
    long long batchSize = 0;
    double throttle = 1;        // seconds
    long long hash = -1;
    bool reconnect = false;
    ConstantSP filter;          // null, a set of values, or a function
    std::string filterText;
    int filterColumn = -1;
    bool persistOffset = false;
    bool timeTrigger = false;
    bool handlerNeedMsgId = false;
};

struct SubscriptionStats {
    std::atomic<long long> processedMsgCount{0};
    std::atomic<long long> lastMsgId{-1};
    std::atomic<long long> failedMsgCount{0};
    std::atomic<long long> lastFailedMsgId{-1};
    std::atomic<long long> lastFailedTimestamp{LLONG_MIN};
    std::atomic<long long> undelivered{0};
    std::mutex errorMutex;
    std::string lastErrMsg;
};

struct Subscription {
    int workerId = 0;
    SubscriptionSettings settings;
    ObjectPtr<StreamTable> table;
    SessionSP session;
    std::shared_ptr<DeliverySignal> signal;
    SubscriptionStats stats;
    std::atomic<long long> nextOffset{0};  // the first row not yet handled
};

typedef std::shared_ptr<Subscription> SubscriptionPtr;

// Starts the subscription's delivery thread (detached; it keeps the subscription alive and counts
// itself among the live workers until it ends).
void startWorker(const SubscriptionPtr& subscription);
// Asks the thread to end: at once, or after delivering what was appended (drain) until the deadline.
void stopWorker(Subscription& subscription, bool drain, std::chrono::steady_clock::time_point deadline);
// Waits until no delivery thread but the caller's runs, at most until the deadline; false on timeout.
bool waitForWorkers(std::chrono::steady_clock::time_point deadline);
int liveWorkerCount();
long long totalUndelivered();

}  // namespace streaming
}  // namespace hcx
