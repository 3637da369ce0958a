#include "LogLineQueue.h"

#include <chrono>
#include <new>
#include <thread>

#include "hcx/Alloc.h"

namespace hcx::logging {

namespace {
// About 50 ms of waiting for one link.
constexpr unsigned kMaxLinkWaits = 64 + 500;
}  // namespace

// All cross-thread operations here are sequentially consistent: a producer's hazard store and its
// second read of the tail must not be reordered, and the consumer's scan of the hazards must come
// after the tail has moved past the node it retires.

LogLineQueue::LogLineQueue() {
    void* mem = mySmallAlloc(sizeof(LogLineNode));
    if (mem == nullptr) throw std::bad_alloc();
    head_ = new (mem) LogLineNode{std::string(), nullptr};
    tail_.store(head_);
}

LogLineQueue::~LogLineQueue() {
    // Only reached with no producers left.
    LogLineNode* node = head_;
    while (node != nullptr) {
        LogLineNode* next = node->next.load();
        destroyNode(node);
        node = next;
    }
    for (LogLineNode* n : retired_) destroyNode(n);
    HazardRecord* rec = records_.load();
    while (rec != nullptr) {
        HazardRecord* next = rec->next;
        rec->~HazardRecord();
        myFree(rec);
        rec = next;
    }
}

void LogLineQueue::destroyNode(LogLineNode* node) noexcept {
    node->~LogLineNode();
    myFree(node);
}

HazardRecord* LogLineQueue::claimRecord() noexcept {
    for (HazardRecord* rec = records_.load(); rec != nullptr; rec = rec->next) {
        if (rec->active.exchange(1) == 0) return rec;
    }
    void* mem = mySmallAlloc(sizeof(HazardRecord));
    if (mem == nullptr) return nullptr;
    recordCount_.fetch_add(1);
    HazardRecord* rec = new (mem) HazardRecord{{nullptr}, {nullptr, nullptr, nullptr}, nullptr, this, {0}};
    rec->active.exchange(1);
    HazardRecord* head = records_.load();
    do {
        rec->next = head;
    } while (!records_.compare_exchange_weak(head, rec));
    return rec;
}

bool LogLineQueue::push(std::string&& line) noexcept {
    void* mem = mySmallAlloc(sizeof(LogLineNode));
    if (mem == nullptr) return false;
    LogLineNode* node = new (mem) LogLineNode{std::move(line), nullptr};

    LogLineNode* guarded = tail_.load();
    HazardRecord* rec = claimRecord();
    if (rec == nullptr) {
        destroyNode(node);
        return false;
    }
    for (;;) {
        rec->hazard.store(guarded);
        LogLineNode* current = tail_.load();
        if (current != guarded) {
            guarded = current;
            continue;
        }
        if (tail_.compare_exchange_strong(guarded, node)) break;
    }
    // The tail already names the new node; the consumer waits for this link.
    guarded->next.store(node);
    rec->hazard.store(nullptr);
    rec->active.store(0);

    pending_.fetch_add(1);
    wake();
    return true;
}

void LogLineQueue::wake() {
    wakeEpoch_.fetch_add(1);
    wakeEpoch_.notify_all();
}

bool LogLineQueue::isGuarded(const LogLineNode* node) const {
    for (HazardRecord* rec = records_.load(); rec != nullptr; rec = rec->next) {
        if (rec->hazard.load() == node) return true;
    }
    return false;
}

void LogLineQueue::retire(LogLineNode* node) {
    if (!isGuarded(node)) {
        destroyNode(node);
        return;
    }
    retired_.push_back(node);
}

void LogLineQueue::reclaimRetired() {
    std::size_t kept = 0;
    for (LogLineNode* node : retired_) {
        if (isGuarded(node)) {
            retired_[kept++] = node;
        } else {
            destroyNode(node);
        }
    }
    retired_.resize(kept);
}

bool LogLineQueue::drainInto(std::vector<std::string>& out, std::size_t maxLines) {
    std::size_t taken = 0;
    bool more = false;
    unsigned linkWaits = 0;
    for (;;) {
        LogLineNode* next = head_->next.load();
        if (next == nullptr) {
            if (tail_.load() == head_) break;
            // A producer has swapped the tail but not linked its node yet: it is about to, and
            // wakes the consumer when it has. A producer that never gets there (it was descheduled
            // for long, or a fork left it behind) must not hold the consumer forever.
            if (++linkWaits > kMaxLinkWaits) break;
            if (linkWaits < 64) {
                std::this_thread::yield();
            } else {
                std::this_thread::sleep_for(std::chrono::microseconds(100));
            }
            continue;
        }
        linkWaits = 0;
        if (taken == maxLines) {
            more = true;
            break;
        }
        out.push_back(std::move(next->line));
        LogLineNode* done = head_;
        head_ = next;
        ++taken;
        pending_.fetch_sub(1);
        retire(done);
    }
    if (!retired_.empty()) reclaimRetired();
    return more;
}

}  // namespace hcx::logging
