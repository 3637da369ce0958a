/*
 * Keeps a pool of distinct texts and numbers them, a text's code being its position in texts_.
 * codes_ maps the other way, and one mutex guards both.
 */
#include "hcx/SymbolBase.h"

namespace hcx {

namespace {
const HalcyraString EMPTY_TEXT;
}

int SymbolBase::size() const {
    std::lock_guard<std::mutex> guard(mutex_);
    return static_cast<int>(texts_.size());
}

const HalcyraString& SymbolBase::getString(int k) const {
    std::lock_guard<std::mutex> guard(mutex_);
    if (k < 0 || k >= static_cast<int>(texts_.size())) return EMPTY_TEXT;
    // The reference outlives the lock, so texts_ has to keep its elements in place while insert
    // appends.
    return texts_[static_cast<std::size_t>(k)];
}

void SymbolBase::getStrings(const int* codes, int n, HalcyraString** out) const {
    std::lock_guard<std::mutex> guard(mutex_);
    const int count = static_cast<int>(texts_.size());
    for (int i = 0; i < n; ++i) {
        const int k = codes[i];
        out[i] = const_cast<HalcyraString*>(k >= 0 && k < count ? &texts_[static_cast<std::size_t>(k)] : &EMPTY_TEXT);
    }
}

// Empty text gives NULL_INT and an unknown one -1, so callers can tell them apart.
int SymbolBase::find(std::string_view text) const {
    if (text.empty()) return NULL_INT;
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = codes_.find(text);
    return it == codes_.end() ? -1 : it->second;
}

int SymbolBase::insert(std::string_view text) {
    if (text.empty()) return NULL_INT;
    // Lookup and append share one lock, so two threads cannot give the same text two codes.
    std::lock_guard<std::mutex> guard(mutex_);
    auto it = codes_.find(text);
    if (it != codes_.end()) return it->second;
    const int code = static_cast<int>(texts_.size());
    texts_.emplace_back(text);
    codes_.emplace(std::string(text), code);
    return code;
}

}  // namespace hcx
