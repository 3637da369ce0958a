// A text of up to 22 bytes as three words: its bytes zero-padded, its length in the top byte (the
// engine's inline layout, with any stray bytes past the length cleared). Equal texts give equal
// words, so short texts are compared and hashed without touching their bytes one by one.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "hcx/HalcyraString.h"

namespace hcx {

struct ShortText {
    std::uint64_t words[3];
    bool fits;  // false for a longer text: the words are then meaningless

    // All words zero: equal to no text's key (a short text's top byte is never 0), so it marks free slots.
    ShortText() : words{0, 0, 0}, fits(false) {}
    explicit ShortText(const HalcyraString& s) {
        std::memcpy(words, &s, sizeof words);
        unsigned last = static_cast<unsigned>(words[2] >> 56);
        if (last & 0x80) {
            mask(last & 0x7F);
            return;
        }
        std::string_view text = s.view();
        fits = text.size() <= HalcyraString::INLINE_CAPACITY;
        if (!fits) return;
        words[0] = words[1] = words[2] = 0;
        std::memcpy(words, text.data(), text.size());
        words[2] |= static_cast<std::uint64_t>(0x80 | text.size()) << 56;
    }

    std::size_t hash() const {
        std::uint64_t h = words[0] * 0x9E3779B97F4A7C15ULL ^ words[1] * 0xC2B2AE3D27D4EB4FULL ^
                          words[2] * 0x165667B19E3779F9ULL;
        return static_cast<std::size_t>(h ^ (h >> 29));
    }
    bool operator==(const ShortText& o) const {
        return words[0] == o.words[0] && words[1] == o.words[1] && words[2] == o.words[2];
    }

private:
    void mask(unsigned length) {
        fits = true;
        for (unsigned w = 0; w < 3; ++w) {
            unsigned kept = length > 8 * w ? std::min(length - 8 * w, 8u) : 0;
            std::uint64_t bits = kept == 8 ? ~0ULL : ((1ULL << (8 * kept)) - 1);
            if (w == 2) bits |= 0xFFULL << 56;
            words[w] &= bits;
        }
    }
};

}  // namespace hcx
