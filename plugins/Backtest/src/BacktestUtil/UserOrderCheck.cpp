#include "backtest/UserOrderCheck.h"

#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

OrderLayout selectOrderLayout(int orderType, bool isMultiAssetSubEngine, bool jit, Strategy group) {
    if (orderType == 8) {
        if (jit) throw RuntimeException("[PLUGIN::BACKTEST] Not support bilateral order in JIT mode yet.");
        return {bondAlgoOrderLayoutMessage, bondAlgoOrderLayoutFields, bondAlgoOrderLayoutCategories};
    }
    if (isMultiAssetSubEngine || orderType == 5 || orderType == 6) {
        return {algoOrderLayoutMessage, algoOrderLayoutFields, algoOrderLayoutCategories};
    }
    switch (group) {
        case Strategy::stock:
        case Strategy::securityCreditAccount:
            return {sixFieldOrderLayoutMessage, sixFieldOrderLayoutFields, sixFieldOrderLayoutCategories};
        case Strategy::futures:
        case Strategy::option:
            return {nineFieldOrderLayoutMessage, nineFieldOrderLayoutFields, nineFieldOrderLayoutCategories};
        case Strategy::bond:
            return {elevenFieldOrderLayoutMessage, elevenFieldOrderLayoutFields, elevenFieldOrderLayoutCategories};
        default: throw RuntimeException("[PLUGIN::BACKTEST] Invalid strategy group during extract user order info.");
    }
}

std::unordered_map<int, ConstantSP> checkUserOrderInfo(ConstantSP msg, const std::string& countMessage,
                                                       const std::vector<OrderEnum>& codes,
                                                       const std::vector<DATA_CATEGORY>& categories,
                                                       const std::unordered_map<int, ConstantSP>& defaults, int& length) {
    const size_t n = codes.size();
    if (msg.isNull() || categories.size() != n) throw RuntimeException(countMessage);
    const bool isTable = msg->isTable();
    const INDEX fieldCount = isTable ? msg->columns() : msg->rows();
    if (fieldCount != static_cast<INDEX>(n)) throw RuntimeException(countMessage);

    // Lengths first, over every field, so a length mismatch is reported before a category one.
    std::vector<ConstantSP> fields(n);
    for (size_t j = 0; j < n; ++j) {
        fields[j] = isTable ? msg->getColumn(static_cast<INDEX>(j)) : msg->get(static_cast<INDEX>(j));
        INDEX size = fields[j]->size();
        if (j == 0) {
            length = static_cast<int>(size);
        } else if (size != length) {
            throw RuntimeException("[PLUGIN::BACKTEST] Invalid user order info, all fields should have the same length.");
        }
    }

    const bool isTuple = msg->getForm() == DF_VECTOR && msg->getType() == DT_ANY;
    for (size_t i = 0; i < n; ++i) {
        DATA_CATEGORY expected = categories[i];
        DATA_CATEGORY actual = fields[i]->getCategory();
        if (isTuple && actual == NOTHING) {
            auto fallback = defaults.find(static_cast<int>(i));
            if (fallback != defaults.end()) {
                fields[i] = fallback->second;
                actual = fields[i]->getCategory();
            }
        }
        if (actual == expected) continue;
        if (isTuple && ((actual == INTEGRAL && expected == FLOATING) || (actual == FLOATING && expected == INTEGRAL))) {
            continue;
        }
        throw RuntimeException("[PLUGIN::BACKTEST] Invalid type of column " + std::to_string(i) +
                               " in user order info, should be " + getCategoryString(expected) +
                               " category, but the real category is " + getCategoryString(actual) + ".");
    }
    std::unordered_map<int, ConstantSP> result;
    for (size_t i = 0; i < n; ++i) result[static_cast<int>(codes[i])] = fields[i];
    return result;
}

}  // namespace BacktestPlugin
}  // namespace hcx
