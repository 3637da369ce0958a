// hcx::SymbolBase: the pool of distinct texts behind SYMBOL vectors. A symbol vector stores INT
// codes into its pool; pools are shared between vectors through SymbolBaseSP. Code k names the
// k-th text inserted. The null symbol has code NULL_INT and is never in the pool.
// Inserts may come from several threads; a text once in the pool never moves, so readers may keep
// the references getString gives.
#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>

#include "hcx/Constant.h"
#include "hcx/HalcyraString.h"
#include "hcx/TextHash.h"

namespace hcx {

class SymbolBase {
public:
    SymbolBase() = default;
    SymbolBase(const SymbolBase&) = delete;
    SymbolBase& operator=(const SymbolBase&) = delete;

    int size() const;
    // The text of code k (0 <= k < size()); "" for the null code or any code outside the pool.
    const HalcyraString& getString(int k) const;
    // The texts of n codes at once (one lock for the block); the null code and codes outside
    // the pool give "".
    void getStrings(const int* codes, int n, HalcyraString** out) const;
    // The code of `text`, or -1 when absent. "" gives NULL_INT.
    int find(std::string_view text) const;
    // The code of `text`, adding it when absent. "" gives NULL_INT.
    int insert(std::string_view text);

private:
    mutable std::mutex mutex_;
    std::deque<HalcyraString> texts_;
    std::unordered_map<std::string, int, TextHash, std::equal_to<>> codes_;
};

}  // namespace hcx
