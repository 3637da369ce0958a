// A list of values as the plugins' texts give it: "1, 2 or 3" (or "1, 2 and 3").
#pragma once

#include <string>

namespace hcxplugin {

template <class Values>
std::string alternatives(const Values& values, const char* conjunction = "or") {
    std::string text;
    size_t i = 0;
    for (const auto& value : values) {
        if (i > 0) text += i + 1 == values.size() ? std::string(" ") + conjunction + " " : std::string(", ");
        text += std::to_string(value);
        ++i;
    }
    return text;
}

}  // namespace hcxplugin
