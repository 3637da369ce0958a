// The log writer's queue of finished lines: many producers append without locks, one consumer at
// a time takes lines off. Producers announce the node they are about to link through hazard
// records, so the consumer never frees a node a producer may still write to.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace hcx::logging {

struct LogLineNode {
    std::string line;
    std::atomic<LogLineNode*> next;
};

struct HazardRecord {
    std::atomic<LogLineNode*> hazard;
    void* reserved[3];
    HazardRecord* next;   // set before the record is published, never changed afterwards
    void* owner;          // the queue whose list holds the record
    std::atomic<unsigned char> active;
};

class LogLineQueue {
public:
    LogLineQueue();
    LogLineQueue(const LogLineQueue&) = delete;
    LogLineQueue& operator=(const LogLineQueue&) = delete;
    ~LogLineQueue();

    // Any thread, lock-free. False when the line was dropped for want of memory; the queue is then
    // as it was.
    bool push(std::string&& line) noexcept;

    // Consumer side: callers serialise among themselves. Moves up to maxLines linked lines, oldest
    // first, to the end of out; true when it stopped at the limit with lines left. Lines whose
    // producer is still linking them stay queued if the link takes too long.
    bool drainInto(std::vector<std::string>& out, std::size_t maxLines);

    // Lines appended and not yet taken off.
    int pending() const { return pending_.load(); }

    // Waking the consumer: read the epoch, look for work, then wait on the epoch read; every push
    // and every wake() moves the epoch on, so no wake-up is lost in between.
    std::uint32_t wakeEpoch() const { return wakeEpoch_.load(); }
    void waitForWake(std::uint32_t seenEpoch) const { wakeEpoch_.wait(seenEpoch); }
    void wake();

private:
    HazardRecord* claimRecord() noexcept;
    void retire(LogLineNode* node);
    void reclaimRetired();
    bool isGuarded(const LogLineNode* node) const;
    static void destroyNode(LogLineNode* node) noexcept;

    std::atomic<LogLineNode*> tail_;
    std::atomic<std::int32_t> recordCount_{0};
    std::atomic<HazardRecord*> records_{nullptr};
    std::atomic<std::int32_t> pending_{0};
    std::atomic<std::uint32_t> wakeEpoch_{0};

    // Consumer-owned: the node whose line was taken last (its next is the oldest pending line).
    LogLineNode* head_;
    // Taken-off nodes still named by a hazard pointer.
    std::vector<LogLineNode*> retired_;
};

}  // namespace hcx::logging
