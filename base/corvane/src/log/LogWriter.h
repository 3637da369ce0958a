// The engine's single log writer: owns the line queue, the writer thread and the sink. It lives
// until the process ends; at exit the thread is drained and stopped, and later lines are written
// by the thread that queues them.
#pragma once

#include <atomic>
#include <cstdio>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "LogLineQueue.h"
#include "hcx/Logger.h"

namespace hcx::logging {

class LogWriter {
public:
    static LogWriter& instance();

    // Queues a line and makes sure it will be written.
    void submit(std::string&& line) noexcept;

    void flush();
    void stop();
    void setLogFile(const std::string& path);
    void setSink(Logger::SinkFunction fn, void* context);

    // Called once when the process exits.
    void shutDownAtExit();

    // fork(): the child has no writer thread; it starts its own with its first line.
    void beforeFork();
    void afterForkInParent();
    void afterForkInChild();

private:
    LogWriter() = default;
    void ensureWriter();
    void startLocked();
    void run();
    // Takes every linked line off the queue and writes it to the sink. Callers hold consumerMutex_.
    void drainLocked();
    void writeLocked(const std::vector<std::string>& lines);
    void closeFileLocked();

    LogLineQueue queue_;

    std::mutex lifecycleMutex_;   // starting and stopping the thread
    std::thread* thread_ = nullptr;   // heap: a child process forgets it without ending it
    std::thread* parentThread_ = nullptr;   // in a forked child: the parent's writer, never joined
    std::atomic<bool> running_{false};
    std::atomic<bool> stopRequested_{false};
    std::atomic<bool> exiting_{false};

    std::mutex consumerMutex_;   // one consumer of the queue at a time; guards the sink
    Logger::SinkFunction sinkFn_ = nullptr;
    void* sinkContext_ = nullptr;
    std::FILE* file_ = nullptr;   // null: stderr
    std::vector<std::string> batch_;
    std::string buffer_;
};

}  // namespace hcx::logging
