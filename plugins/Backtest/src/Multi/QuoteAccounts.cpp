// Which account a symbol's quotes belong to: the one its security reference makes it of. A quote
// row given to another account than that is refused before any row of its table runs, a contract's
// row given to the stock account too: its code may read as a stock's.
#include <string>

#include "backtest/MessagePrefix.h"
#include "backtest/MultiBacktestEngine.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const char* accountName(int account) { return account == 0 ? "stock" : account == 1 ? "futures" : "option"; }

// "a stock (assetType 0)", "a futures contract (assetType 1)", "an option (assetType 3)".
std::string assetKind(int referenceCode) {
    const char* kind = referenceCode == 0 ? "a stock" : referenceCode == 1 ? "a futures contract" : "an option";
    return kind + std::string(" (assetType ") + std::to_string(referenceCode) + ")";
}

}  // namespace

const ContractAccounts& MultiBacktestEngine::contractAccounts() {
    if (!contractAccountsStale_) return contractAccounts_;
    contractAccounts_.clear();
    for (const auto& [symbol, code] : referencedContracts) contractAccounts_.emplace(symbol, code == 1 ? 1 : 2);
    // The futures and option accounts' own contracts: those of a table given since, and of a
    // futures or option layout.
    for (const auto& [symbol, asset] : symbolAssets) {
        if (asset == Strategy::futures) contractAccounts_.emplace(symbol, 1);
        if (asset == Strategy::option) contractAccounts_.emplace(symbol, 2);
    }
    // A stock made a contract since keeps the contract's account.
    for (const std::string& symbol : referencedStocks) contractAccounts_.emplace(symbol, 0);
    contractAccountsStale_ = false;
    return contractAccounts_;
}

void MultiBacktestEngine::refuseQuotesOutsideTheirAccount(const ConstantSP& symbols, const ConstantSP& assetTypes,
                                                          Strategy tableAccount) {
    const int given = tableAccount == Strategy::stock ? 0 : tableAccount == Strategy::futures ? 1 : 2;
    const INDEX row = firstRowOutsideItsAccount(symbols, assetTypes, given, contractAccounts());
    if (row < 0) return;
    const std::string symbol = symbols->getString(row);
    const int held = contractAccounts().at(symbol);
    int referenceCode = held;
    if (auto coded = referencedContracts.find(symbol); held != 0 && coded != referencedContracts.end()) {
        referenceCode = coded->second;
    }
    const std::string reference = "the security reference makes " + symbol + " " + assetKind(referenceCode);
    if (assetTypes.isNull()) {
        throw RuntimeException(PREFIX + "Invalid account type in quotation table. Row " + std::to_string(row) + " (" +
                               symbol + ") is given to the " + accountName(given) + " account, but " + reference +
                               ": its quotes go to the " + accountName(held) + " account.");
    }
    const int code = assetTypes->getInt(row);
    throw RuntimeException(PREFIX + "Invalid account type in quotation table. At row " + std::to_string(row) + " (" +
                           symbol + ") assetType is " + std::to_string(code) + " (" + accountName(code) + "), but " +
                           reference + ": its quotes are of assetType " + std::to_string(held) + " (" +
                           accountName(held) + ").");
}

}  // namespace BacktestPlugin
}  // namespace hcx
