// Test helper: collects the lines the log writer hands to its sink.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <vector>

#include "hcx/Logger.h"

struct LineCollector {
    std::mutex mutex;
    std::vector<std::string> lines;

    static void sink(void* context, const char* line, std::size_t length) {
        auto* self = static_cast<LineCollector*>(context);
        std::lock_guard<std::mutex> lock(self->mutex);
        self->lines.emplace_back(line, length);
    }
    // The lines written so far (after a flush), emptied.
    std::vector<std::string> take() {
        hcx::Logger::flush();
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<std::string> out;
        out.swap(lines);
        return out;
    }
};
