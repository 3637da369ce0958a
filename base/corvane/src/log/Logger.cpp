#include "hcx/Logger.h"

#include <pthread.h>

#include <charconv>
#include <cstdio>
#include <ctime>

#include "LogWriter.h"
#include "hcx/Exceptions.h"

namespace hcx {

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

std::string Logger::getTime() {
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::tm local{};
    localtime_r(&now.tv_sec, &local);
    char text[64];
    int n = std::snprintf(text, sizeof(text), "%04d-%02d-%02d %02d:%02d:%02d.%06ld", local.tm_year + 1900,
                          local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec,
                          static_cast<long>(now.tv_nsec / 1000));
    return std::string(text, n > 0 ? static_cast<std::size_t>(n) : 0);
}

LogLineBuilder::LogLineBuilder(severity_type severity) {
    line_.reserve(128);
    line_.append(Logger::getTime());
    line_.push_back(',');
    line_.append(Logger::threadHashText(static_cast<unsigned long long>(pthread_self())));
    line_.append(tagOf(severity));
}

void LogLineBuilder::append(const char* text) {
    if (failed_) return;
    if (text == nullptr) {
        failed_ = true;
        return;
    }
    line_.append(text);
}

void LogLineBuilder::append(const std::string& text) {
    if (!failed_) line_.append(text);
}

void LogLineBuilder::append(long long value) {
    if (failed_) return;
    char digits[24];
    auto result = std::to_chars(digits, digits + sizeof(digits), value);
    line_.append(digits, result.ptr);
}

void Logger::setLevel(int level) {
    if (level < 0 || level > 3) {
        throw IllegalArgumentException("setLevel", "The log level must be between 0 and 3.");
    }
    level_.store(level, std::memory_order_relaxed);
}

void Logger::queueLine(const std::string& line) noexcept {
    logging::LogWriter::instance().submit(line);
}

void Logger::flush() { logging::LogWriter::instance().flush(); }

void Logger::stopWriter() { logging::LogWriter::instance().stop(); }

void Logger::setLogFile(const std::string& path) { logging::LogWriter::instance().setLogFile(path); }

void Logger::setSink(SinkFunction fn, void* context) { logging::LogWriter::instance().setSink(fn, context); }

}  // namespace hcx
