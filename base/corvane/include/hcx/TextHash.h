// A hash of texts that lets a map keyed by std::string be searched by a string_view (with
// std::equal_to<>), without making a string for each look-up.
#pragma once

#include <cstddef>
#include <functional>
#include <string_view>

namespace hcx {

struct TextHash {
    using is_transparent = void;
    std::size_t operator()(std::string_view s) const noexcept { return std::hash<std::string_view>{}(s); }
};

}  // namespace hcx
