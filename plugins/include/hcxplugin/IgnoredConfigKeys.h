// Configuration keys that no engine reads, kept for the caller of the engine creation that met
// them: the plugins log each such key, and the Python binding also shows it to the user as a
// warning naming the nearest known key. Kept per thread: a creation runs on its caller's thread.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace hcxplugin {

struct IgnoredConfigKey {
    std::string key;
    std::vector<std::string> knownKeys;  // the keys the engine reads, to name the nearest one
    std::string reason;                  // a known key this engine does not use: why (no nearest key then)
    std::string engine;                  // a known key this kind of engine never reads: the engine ("stock engine")
    std::string subject;                 // what is ignored, where not a configuration key ("column 'x' of the ...")
    std::string warning;                 // a key taken and acted on that cannot do what it is for: the whole text
};

inline std::vector<IgnoredConfigKey>& ignoredConfigKeysOfThisThread() {
    static thread_local std::vector<IgnoredConfigKey> keys;
    return keys;
}

inline void reportIgnoredConfigKey(std::string key, std::vector<std::string> knownKeys) {
    ignoredConfigKeysOfThisThread().push_back({std::move(key), std::move(knownKeys)});
}

// A name of something other than a configuration key that no engine knows; `subject` says what it
// is, starting with the word the warning calls the nearest of `knownNames` ("output 'x' of ...").
inline void reportUnknownName(std::string name, std::vector<std::string> knownNames, std::string subject) {
    ignoredConfigKeysOfThisThread().push_back({std::move(name), std::move(knownNames), {}, {}, std::move(subject)});
}

// A key some engines read that this one, as configured, does not use.
inline void reportUnusedConfigKey(std::string key, std::string reason) {
    ignoredConfigKeysOfThisThread().push_back({std::move(key), {}, std::move(reason)});
}

// A key some engines read that engines of this kind never do; `engine` names it ("the stock engine").
inline void reportConfigKeyUnreadByEngine(std::string key, std::string engine) {
    ignoredConfigKeysOfThisThread().push_back({std::move(key), {}, {}, std::move(engine)});
}

// A column of a table the engine takes that its declaration does not name: kept, never read.
inline void reportColumnUnreadByEngine(const std::string& column, const std::string& table, std::string engine) {
    ignoredConfigKeysOfThisThread().push_back(
        {column, {}, {}, std::move(engine), "column '" + column + "' of the " + table});
}

// An argument of a call that engines of this kind never read; `subject` names it with its value.
inline void reportArgumentUnreadByEngine(std::string subject, std::string engine) {
    ignoredConfigKeysOfThisThread().push_back({{}, {}, {}, std::move(engine), std::move(subject)});
}

// A key taken as given that, with the rest of the configuration, leaves the engine unable to do what
// it is for: `warning` is the whole text shown.
inline void reportConfigKeyWarning(std::string key, std::string warning) {
    ignoredConfigKeysOfThisThread().push_back({std::move(key), {}, {}, {}, {}, std::move(warning)});
}

// While alive, the keys reported are forgotten at its end: an engine one plugin creates from a
// configuration it wrote itself (a backtest's simulator engines) reports nothing to the user.
// `owner` names the engine the created one serves ("backtest engine b1"), for a refusal of its name.
class InternalConfigScope {
public:
    explicit InternalConfigScope(std::string owner = {})
        : mark_(ignoredConfigKeysOfThisThread().size()), outerOwner_(std::move(ownerOfThisThread())) {
        ++depth();
        ownerOfThisThread() = std::move(owner);
    }
    ~InternalConfigScope() {
        --depth();
        ownerOfThisThread() = std::move(outerOwner_);
        std::vector<IgnoredConfigKey>& keys = ignoredConfigKeysOfThisThread();
        if (keys.size() > mark_) keys.resize(mark_);
    }
    // Whether this thread creates an engine from a configuration a plugin wrote (nothing to log of
    // the keys it sends to engines that do not use them).
    static bool active() { return depth() > 0; }
    // The engine the one being created serves, empty when none was named.
    static const std::string& owner() { return ownerOfThisThread(); }
    InternalConfigScope(const InternalConfigScope&) = delete;
    InternalConfigScope& operator=(const InternalConfigScope&) = delete;

private:
    static int& depth() {
        static thread_local int count = 0;
        return count;
    }
    static std::string& ownerOfThisThread() {
        static thread_local std::string owner;
        return owner;
    }
    size_t mark_;
    std::string outerOwner_;
};

// A host that shows the kept keys to its user as warnings (the Python binding) installs here a way
// to show those kept so far at once; it throws the error the user's settings may turn a warning
// into ("error" filters). Null: the keys wait for the end of the call.
using ShowKeptKeysNow = void (*)();
inline ShowKeptKeysNow& showKeptKeysNowHook() {
    static ShowKeptKeysNow hook = nullptr;
    return hook;
}

// Shows the keys kept so far before the caller commits what it was asked to do (registers an
// engine, runs a table's rows): a warning the user turned into an error then leaves nothing done.
// Throws that error. Nothing is shown while a plugin creates an engine from its own configuration.
inline void showKeptKeysNow() {
    if (InternalConfigScope::active() || ignoredConfigKeysOfThisThread().empty()) return;
    if (ShowKeptKeysNow hook = showKeptKeysNowHook()) hook();
}

// The keys reported since the last call, and forgets them.
inline std::vector<IgnoredConfigKey> takeIgnoredConfigKeys() {
    std::vector<IgnoredConfigKey> keys;
    keys.swap(ignoredConfigKeysOfThisThread());
    return keys;
}

}  // namespace hcxplugin
