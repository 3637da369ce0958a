// The engine logger. A caller that wants a line (its level gate passed) calls print, which formats
// the line in memory and queues it without a lock; the log writer thread writes queued lines to the
// log sink (stderr unless a file or a test sink is set).
//
// Line format, with no terminator:
//   <getTime()>,<4 lowercase hex digits of the thread hash><tag><arguments...>
// where the tag is " <DEBUG> :", " <INFO> :" or " <ERROR> :".
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <utility>

namespace hcx {

// Severity of a line. 2 lies between info and error and is not written by anyone.
enum class severity_type : int { debug = 0, info = 1, error = 3 };

// Builds one log line. print's engine; callers use print.
class LogLineBuilder {
public:
    // Starts the line: time text, ",", thread hash, tag.
    explicit LogLineBuilder(severity_type severity);

    // A null text fails the line: it and every later argument are left out, the rest is kept.
    void append(const char* text);
    void append(const std::string& text);
    void append(long long value);
    void append(long value) { append(static_cast<long long>(value)); }
    void append(int value) { append(static_cast<long long>(value)); }

    std::string& line() { return line_; }

private:
    std::string line_;
    bool failed_ = false;
};

class Logger {
public:
    // Constant-initialised, so a logger's level can be read during static initialisation.
    constexpr Logger() noexcept : level_(1) {}
    constexpr explicit Logger(int level) noexcept : level_(level) {}
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;

    // A line of severity s is wanted when the level is at most s (0 debug ... 3 error).
    int getLevel() const noexcept { return level_.load(std::memory_order_relaxed); }
    // Accepts 0 to 3; IllegalArgumentException otherwise.
    void setLevel(int level);
    bool wants(severity_type severity) const noexcept { return getLevel() <= static_cast<int>(severity); }

    // Formats one line and queues it for the writer. Tests no level: callers gate first, so that a
    // line nobody wants costs nothing. Never throws; a line that cannot be built or queued is lost.
    template <severity_type Severity, typename... Args>
    void print(const Args&... args) noexcept {
        static_assert(Severity == severity_type::debug || Severity == severity_type::info ||
                          Severity == severity_type::error,
                      "lines are written at debug, info or error");
        try {
            LogLineBuilder builder(Severity);
            (builder.append(args), ...);
            queueLine(std::move(builder.line()));
        } catch (...) {
        }
    }

    // Local time as "YYYY-MM-DD HH:MM:SS.ffffff".
    static std::string getTime();
    // The four hex digits a thread of the given POSIX identity writes after the time.
    static std::string threadHashText(unsigned long long threadIdentity);

    // Log writer control. The writer thread starts with the first queued line and can be stopped
    // (it drains first) and started again.
    // Every line queued before the call is written to the sink when it returns.
    static void flush();
    // Drains the queue, then ends the writer thread; the next line starts it again.
    static void stopWriter();
    // Lines go to stderr, each followed by a newline, until one of these is called. An empty path
    // means stderr again; a file that cannot be opened raises RuntimeException and keeps the sink.
    static void setLogFile(const std::string& path);
    // Test aid: every line (no terminator) goes to fn instead; fn == nullptr restores stderr.
    // Lines queued before the call still go to the previous sink.
    using SinkFunction = void (*)(void* context, const char* line, std::size_t length);
    static void setSink(SinkFunction fn, void* context);

private:
    static void queueLine(std::string&& line) noexcept;

    std::atomic<int> level_;
};

// The engine's process-wide logger (default level 1, info).
extern Logger log_inst;

}  // namespace hcx
