// Which account a crypto quotation row goes to: the one its contractType names (0 spot, 1 and 2
// futures, 3 option), which must hold its symbol by the security reference. A row that names no
// account, or one the reference does not put its symbol in, is refused with its table, before any
// row runs: found as the loops reach it, the rows before it would have run callbacks and fills.
#include <string>

#include "backtest/Cryptocurrency.h"
#include "backtest/MessagePrefix.h"
#include "backtest/QuotationChecks.h"
#include "backtest/ReferenceRange.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr unsigned SPOT_CODES = 1u << 0, FUTURES_CODES = (1u << 1) | (1u << 2), OPTION_CODES = 1u << 3;
constexpr unsigned ACCOUNT_CODES[] = {SPOT_CODES, FUTURES_CODES, OPTION_CODES};
const char* const ACCOUNT_NAMES[] = {"spot", "futures", "option"};

bool isContractType(int code) { return code >= 0 && code <= 3; }

const char* accountOfCode(int code) { return code == 0 ? "spot" : code == 3 ? "option" : "futures"; }

// "the spot and futures accounts", "the option account".
std::string accountsText(unsigned codes) {
    std::string names;
    int count = 0;
    for (int a = 0; a < 3; ++a) {
        if ((codes & ACCOUNT_CODES[a]) == 0) continue;
        if (count++ > 0) names += " and ";
        names += ACCOUNT_NAMES[a];
    }
    return "the " + names + (count > 1 ? " accounts" : " account");
}

// "0", "1 or 2", "0, 1 or 2".
std::string codesText(unsigned codes) {
    std::string text;
    int last = -1;
    for (int code = 0; code <= 3; ++code) {
        if ((codes & (1u << code)) == 0) continue;
        if (last >= 0) text += (text.empty() ? "" : ", ") + std::to_string(last);
        last = code;
    }
    return text.empty() ? std::to_string(last) : text + " or " + std::to_string(last);
}

}  // namespace

void Cryptocurrency::noteQuoteCodes() {
    quoteCodes_.clear();
    for (int a = 0; a < 3; ++a) {
        for (const auto& entry : accounts_[static_cast<std::size_t>(a)]->manager->securities) {
            quoteCodes_[entry.first] |= ACCOUNT_CODES[a];
        }
    }
}

void Cryptocurrency::checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) {
    const ConstantSP codes = table->getColumn("contractType");
    const ConstantSP& symbols = colMap.symbolColumn;
    const std::string head = PREFIX + "Invalid quotation table: at row ";
    auto refuseCode = [&](INDEX row, const std::string& shown) {
        throw RuntimeException(head + std::to_string(row) + " (" + symbolAt(symbols, row) + ") contractType is " +
                               shown + ", should be 0, 1, 2 or 3.");
    };
    // A code of a wider or a fractional number type is held to its value as given, as the security
    // reference's is: read as INT, 2.5 or 2^32 + 2 would be taken as 2.
    double value = 0;
    INDEX row = firstRowNotWholeCode(codes, symbols, value);
    if (row >= 0) refuseCode(row, shownValue(value));
    int code = 0;
    row = firstRowNotAllowed(codes, symbols, isContractType, code);
    if (row >= 0) refuseCode(row, code == NULL_INT ? "null" : std::to_string(code));
    row = firstRowOffItsCodes(symbols, codes, quoteCodes_);
    if (row < 0) return;
    const std::string symbol = symbolAt(symbols, row);
    code = codes->getInt(row);
    const std::string given = head + std::to_string(row) + " (" + symbol + ") contractType is " +
                              std::to_string(code) + " (the " + accountOfCode(code) + " account), but ";
    const auto found = quoteCodes_.find(symbol);
    if (found == quoteCodes_.end()) {
        throw RuntimeException(given + "no row of the security reference names " + symbol +
                               ": its quotes would reach no account.");
    }
    throw RuntimeException(given + "the security reference puts " + symbol + " in " + accountsText(found->second) +
                           ": its quotes are of contractType " + codesText(found->second) + ".");
}

}  // namespace BacktestPlugin
}  // namespace hcx
