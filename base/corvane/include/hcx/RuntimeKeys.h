// The runtime's configuration keys, each declared once: what it takes, its default, where it is
// read and what it means. The `-key value` arguments of the runtime's start and setDynamicConfig
// are held to it; a key of neither is kept but read by nothing.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace hcx {

struct RuntimeKey {
    const char* key;
    const char* takes;     // the domain, as the guide shows it
    const char* fallback;  // what holds when the key is not given
    bool readLater;        // also read after the start, so setDynamicConfig changes it
    const char* meaning;
    // "" for a value in the domain, else what the key expects ("Expected 0, 1, 2 or 3.")
    std::string (*outside)(const std::string& value);
};

const std::vector<RuntimeKey>& runtimeKeys();

// nullptr for a key the runtime does not read.
const RuntimeKey* findRuntimeKey(const std::string& key);

// RuntimeException naming the key and value: a key or value holding a NUL, or a value outside the
// key's domain ("Invalid value of -logLevel: \"9\". Expected 0, 1, 2 or 3."); `door` ("" for the
// start's arguments, else the call's name and ": ") comes first.
void checkRuntimeValue(const std::string& door, const std::string& key, const std::string& value);

// RuntimeException naming an argument of the start whose bytes are not UTF-8 text, and its position:
// it would be named by nothing later (warnings, topics, get_home_dir) or named wrongly.
void checkRuntimeArgumentText(size_t position, const std::string& argument);

// Why a key given at the start (atStart) or to setDynamicConfig does nothing there; "" when it acts.
std::string runtimeKeyUnread(const std::string& key, bool atStart);

}  // namespace hcx
