// Fetches a few memory ranges into the core's second-level cache a few lines at a time, spread over
// work running meanwhile: a burst of thousands of fetches would take every fetch slot that work
// needs, and a structure read at random would come in one miss at a time instead.
#pragma once

#include <cstddef>
#include <cstdint>

#include "mes/MESUtil.h"

namespace hcx {
namespace MatchingEnginePlugin {

class StorageWarmer {
public:
    void clear() {
        count_ = 0;
        next_ = 0;
        lines_ = 0;
    }
    // Adds a range; empty ones and those beyond the first MAX_RANGES are left out.
    void add(const void* begin, std::size_t bytes) {
        if (bytes == 0 || count_ == MAX_RANGES) return;
        const char* end = static_cast<const char*>(begin) + bytes;
        // From the line that holds the first byte.
        const char* at = static_cast<const char*>(begin) - reinterpret_cast<std::uintptr_t>(begin) % LINE;
        ranges_[count_++] = Range{at, end};
        lines_ += (static_cast<std::size_t>(end - at) + LINE - 1) / LINE;
    }
    // Lines still to fetch.
    std::size_t lines() const { return lines_; }
    // Fetches up to `lines` more lines.
    void step(std::size_t lines) {
        for (; lines > 0 && next_ < count_; --lines) {
            Range& r = ranges_[next_];
            MESUtil::prefetchLineToL2(r.at);
            r.at += LINE;
            --lines_;
            if (r.at >= r.end) ++next_;
        }
    }

private:
    static constexpr std::size_t LINE = 64;
    static constexpr int MAX_RANGES = 16;
    struct Range {
        const char* at;
        const char* end;
    };
    Range ranges_[MAX_RANGES];
    int count_ = 0;
    int next_ = 0;
    std::size_t lines_ = 0;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
