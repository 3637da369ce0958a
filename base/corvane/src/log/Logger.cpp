/*
 * Formats log lines in the calling thread and hands the finished text to the process-wide
 * LogWriter. A LogLineBuilder starts its line with the local time, a short thread tag and the
 * severity, and its append() overloads add the message. queueLine() then moves the string into the
 * writer's queue, while flushing, stopping and choosing the output are forwarded to the same
 * writer.
 */
#include "hcx/Logger.h"

#include <pthread.h>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <ctime>

#include "LogWriter.h"
#include "hcx/Exceptions.h"

namespace hcx {

// constinit guarantees initialisation before any dynamic initialiser runs, so static constructors
// in other source files can already use the logger.
constinit Logger log_inst{1};

namespace {

const char* tagOf(severity_type severity) {
    switch (severity) {
        case severity_type::debug: return " <DEBUG> :";
        case severity_type::info: return " <INFO> :";
        case severity_type::error: return " <ERROR> :";
    }
    return "";
}

}  // namespace

// XORs the four 16-bit parts of the id together: 0x0001000200030004 gives 1^2^3^4 = 4, written
// "0004". Different threads can share a tag.
std::string Logger::threadHashText(unsigned long long t) {
    unsigned long long h = (t ^ (t >> 16) ^ (t >> 32) ^ (t >> 48)) & 0xffffULL;
    static const char digits[] = "0123456789abcdef";
    std::string text(4, '0');
    for (int i = 3; i >= 0; --i) {
        text[static_cast<std::size_t>(i)] = digits[h & 0xf];
        h >>= 4;
    }
    return text;
}

namespace {

// Calendar fields change once a second; converting them takes a lock inside the C library, so each
// thread keeps the text of the last second it converted.
struct SecondText {
    time_t second = -1;
    char text[32] = {};
    std::size_t length = 0;
};

void appendTime(std::string& out) {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    static thread_local SecondText cached;
    if (now.tv_sec != cached.second) {
        std::tm local{};
        localtime_r(&now.tv_sec, &local);
        int n = std::snprintf(cached.text, sizeof(cached.text), "%04d-%02d-%02d %02d:%02d:%02d",
                              local.tm_year + 1900, local.tm_mon + 1, local.tm_mday, local.tm_hour,
                              local.tm_min, local.tm_sec);
        // snprintf returns the length it wanted to write, so the value is capped at what the
        // buffer really holds.
        cached.length = n > 0 ? std::min(static_cast<std::size_t>(n), sizeof(cached.text) - 1) : 0;
        cached.second = now.tv_sec;
    }
    out.append(cached.text, cached.length);
    char micros[7];
    long us = static_cast<long>(now.tv_nsec / 1000);
    micros[0] = '.';
    // Filling from the right keeps leading zeros: 1234567 ns is 1234 us and becomes ".001234".
    for (int i = 6; i >= 1; --i) {
        micros[i] = static_cast<char>('0' + us % 10);
        us /= 10;
    }
    out.append(micros, sizeof(micros));
}

}  // namespace

std::string Logger::getTime() {
    std::string text;
    appendTime(text);
    return text;
}

LogLineBuilder::LogLineBuilder(severity_type severity) {
    line_.reserve(128);
    appendTime(line_);
    line_.push_back(',');
    line_.append(Logger::threadHashText(static_cast<unsigned long long>(pthread_self())));
    line_.append(tagOf(severity));
}

void LogLineBuilder::append(const char* text) {
    if (failed_) return;
    if (text == nullptr) {
        // A null pointer ends the message: what was appended before stays, and every later
        // append() is ignored.
        failed_ = true;
        return;
    }
    line_.append(text);
}

void LogLineBuilder::append(const std::string& text) {
    if (failed_) return;
    // A NUL would end the line for whoever reads the log as text: it is written as \x00.
    size_t from = 0;
    for (size_t at = text.find('\0'); at != std::string::npos; at = text.find('\0', from)) {
        line_.append(text, from, at - from);
        line_.append("\\x00");
        from = at + 1;
    }
    line_.append(text, from, std::string::npos);
}

void LogLineBuilder::append(long long value) {
    if (failed_) return;
    // The longest value, -9223372036854775808, takes 20 characters, so to_chars cannot run out of
    // room and its error code needs no check.
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    line_.append(digits, result.ptr);
}

void Logger::setLevel(int level) {
    if (level < 0 || level > 3) {
        throw IllegalArgumentException("setLevel", "The log level must be between 0 and 3.");
    }
    // Relaxed order is enough because the level publishes no other data.
    level_.store(level, std::memory_order_relaxed);
}

void Logger::queueLine(std::string&& line) noexcept {
    logging::LogWriter::instance().submit(std::move(line));
}

void Logger::flush() { logging::LogWriter::instance().flush(); }

void Logger::stopWriter() { logging::LogWriter::instance().stop(); }

void Logger::setLogFile(const std::string& path) { logging::LogWriter::instance().setLogFile(path); }

void Logger::setSink(SinkFunction fn, void* context) { logging::LogWriter::instance().setSink(fn, context); }

}  // namespace hcx
