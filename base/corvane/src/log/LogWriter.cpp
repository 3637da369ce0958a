#include "LogWriter.h"

#include <cerrno>
#include <cstring>

#include <pthread.h>

#include "hcx/Exceptions.h"

namespace hcx::logging {

namespace {

constexpr std::size_t kBatchLines = 4096;

// Stops the writer thread before the process tears down; the writer itself is never destroyed,
// so lines queued by later exit code still find it.
struct ExitHook {
    ~ExitHook() { LogWriter::instance().shutDownAtExit(); }
} exitHook;

}  // namespace

LogWriter& LogWriter::instance() {
    static LogWriter* const writer = [] {
        LogWriter* w = new LogWriter();
        pthread_atfork([] { LogWriter::instance().beforeFork(); },
                       [] { LogWriter::instance().afterForkInParent(); },
                       [] { LogWriter::instance().afterForkInChild(); });
        return w;
    }();
    return *writer;
}

void LogWriter::beforeFork() {
    // Neither lock may be left held by a thread that will not exist in the child.
    lifecycleMutex_.lock();
    consumerMutex_.lock();
}

void LogWriter::afterForkInParent() {
    consumerMutex_.unlock();
    lifecycleMutex_.unlock();
}

void LogWriter::afterForkInChild() {
    // The thread does not exist here: joining or destroying its object would be wrong, so it is
    // only kept.
    if (thread_ != nullptr) parentThread_ = thread_;
    thread_ = nullptr;
    running_.store(false);
    stopRequested_.store(false);
    consumerMutex_.unlock();
    lifecycleMutex_.unlock();
}

void LogWriter::submit(std::string&& line) noexcept {
    if (!queue_.push(std::move(line))) return;
    if (running_.load()) return;
    try {
        ensureWriter();
    } catch (...) {
        // No thread could be started: write the line from here instead of losing it.
        try {
            flush();
        } catch (...) {
        }
    }
}

void LogWriter::ensureWriter() {
    if (exiting_.load()) {
        flush();
        return;
    }
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (running_.load()) return;
    if (exiting_.load()) {
        std::lock_guard<std::mutex> consumer(consumerMutex_);
        drainLocked();
        return;
    }
    startLocked();
}

void LogWriter::startLocked() {
    stopRequested_.store(false);
    thread_ = new std::thread([this] { run(); });
    running_.store(true);
}

void LogWriter::run() {
    for (;;) {
        std::uint32_t epoch = queue_.wakeEpoch();
        try {
            std::lock_guard<std::mutex> lock(consumerMutex_);
            drainLocked();
        } catch (...) {
            // Out of memory while batching: the lines stay queued for the next round.
        }
        if (stopRequested_.load()) return;
        queue_.waitForWake(epoch);
    }
}

void LogWriter::stop() {
    std::lock_guard<std::mutex> lock(lifecycleMutex_);
    if (running_.load()) {
        stopRequested_.store(true);
        queue_.wake();
        thread_->join();
        delete thread_;
        thread_ = nullptr;
        stopRequested_.store(false);
        running_.store(false);
    }
    // Lines queued while the thread was ending saw it running and left the writing to it.
    std::lock_guard<std::mutex> consumer(consumerMutex_);
    drainLocked();
}

void LogWriter::shutDownAtExit() {
    exiting_.store(true);
    try {
        stop();
        std::lock_guard<std::mutex> consumer(consumerMutex_);
        if (file_ != nullptr) std::fflush(file_);
    } catch (...) {
    }
}

void LogWriter::flush() {
    std::lock_guard<std::mutex> lock(consumerMutex_);
    drainLocked();
}

void LogWriter::drainLocked() {
    bool more = true;
    while (more) {
        batch_.clear();
        more = queue_.drainInto(batch_, kBatchLines);
        writeLocked(batch_);
    }
    batch_.clear();
    if (batch_.capacity() > kBatchLines) std::vector<std::string>().swap(batch_);
}

void LogWriter::writeLocked(const std::vector<std::string>& lines) {
    if (lines.empty()) return;
    if (sinkFn_ != nullptr) {
        for (const std::string& line : lines) {
            try {
                sinkFn_(sinkContext_, line.data(), line.size());
            } catch (...) {
            }
        }
        return;
    }
    buffer_.clear();
    for (const std::string& line : lines) {
        buffer_.append(line);
        buffer_.push_back('\n');
    }
    std::FILE* out = file_ != nullptr ? file_ : stderr;
    std::fwrite(buffer_.data(), 1, buffer_.size(), out);
    std::fflush(out);
    if (buffer_.capacity() > (1u << 20)) std::string().swap(buffer_);
}

void LogWriter::closeFileLocked() {
    if (file_ != nullptr) {
        std::fclose(file_);
        file_ = nullptr;
    }
}

void LogWriter::setLogFile(const std::string& path) {
    std::FILE* opened = nullptr;
    if (!path.empty()) {
        opened = std::fopen(path.c_str(), "a");
        if (opened == nullptr) {
            throw RuntimeException("Failed to open the log file " + path + ": " + std::strerror(errno));
        }
    }
    std::lock_guard<std::mutex> lock(consumerMutex_);
    drainLocked();
    closeFileLocked();
    file_ = opened;
    sinkFn_ = nullptr;
    sinkContext_ = nullptr;
}

void LogWriter::setSink(Logger::SinkFunction fn, void* context) {
    std::lock_guard<std::mutex> lock(consumerMutex_);
    drainLocked();
    closeFileLocked();
    sinkFn_ = fn;
    sinkContext_ = fn != nullptr ? context : nullptr;
}

}  // namespace hcx::logging
