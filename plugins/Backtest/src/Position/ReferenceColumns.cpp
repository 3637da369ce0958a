// The columns of every reference, account and funding table an engine reads, one row per column,
// and the one lookup the engines read them through.
#include "backtest/ReferenceColumns.h"

#include <algorithm>
#include <climits>
#include <string>
#include <vector>

#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceRange.h"
#include "hcx/Exceptions.h"
#include "hcx/Vector.h"
#include "hcxplugin/Alternatives.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using D = ColumnDomain;

const char* const SYMBOL_MEANING = "the contract's symbol, as the quotations name it; the last row of a symbol wins";
const char* const MODE_MEANING = "1: commission is an amount per lot; 2: a rate of the traded value";

// The columns a futures and an option contract share, after the option's own ones.
std::vector<ReferenceColumn> contractTerms() {
    return {{"marginRatio", DT_DOUBLE, D::positive, {}, nullptr, "the share of a position's value held as margin"},
            {"tradeUnit", DT_DOUBLE, D::positive, {}, nullptr, "the units of the underlying one lot holds"},
            {"priceUnit", DT_DOUBLE, D::unchecked, {}, nullptr, "the unit prices are quoted in; kept with the contract, no figure uses it"},
            {"priceTick", DT_DOUBLE, D::unchecked, {}, nullptr, "the smallest price step; kept with the contract, no figure uses it"},
            {"commission", DT_DOUBLE, D::anySign, {}, nullptr,
             "the commission, per lot or a rate (deliveryCommissionMode); a negative one is a rebate"},
            {"deliveryCommissionMode", DT_INT, D::listed, {1, 2}, nullptr, MODE_MEANING}};
}

std::vector<ReferenceColumn> optionDates() {
    return {{"lastTradingDay", DT_DATE, D::date, {}, nullptr, "the contract's last trading day"},
            {"exerciseDate", DT_DATE, D::date, {}, nullptr, "the day the option is exercised"},
            {"exerciseSettlementDate", DT_DATE, D::date, {}, nullptr, "the day an exercise settles"}};
}

// The columns an option table may add: the underlying's code, and an adjustment of its terms.
std::vector<ReferenceColumn> optionExtras() {
    const char* const adjusted = "left out: the terms never change";
    return {{"underlyingCode", DT_STRING, D::text, {}, "left out: no underlying is tracked",
             "the future the option delivers: needed to exercise it; an option naming one is exercised on its "
             "lastTradingDay"},
            {"exDate", DT_DATE, D::date, {}, adjusted, "the day the adjusted terms apply from (empty: none)"},
            {"adjStrikePrice", DT_DOUBLE, D::positive, {}, adjusted, "the strike price from exDate on", "exDate"},
            {"adjMultiplier", DT_DOUBLE, D::positive, {}, adjusted, "the multiplier from exDate on", "exDate"}};
}

template <typename T>
std::vector<T> joined(std::vector<T> first, const std::vector<T>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

std::vector<ReferenceTable> declaredTables() {
    std::vector<ReferenceTable> tables;
    tables.push_back({"bond reference", "bond",
                      {{"symbol", DT_STRING, D::text, {}, nullptr, "the bond's symbol; the first row of a symbol wins"},
                       {"couponRate", DT_DOUBLE, D::notNegative, {}, nullptr, "the coupon in percent (2.5 for 2.5 %)"},
                       // the coupon frequencies the valuation functions discount by
                       {"frequency", DT_INT, D::listed, {1, 2, 3, 4, 6, 12}, nullptr, "the coupons a year"},
                       {"valueDate", DT_DATE, D::date, {}, nullptr, "the day the bond starts to accrue; never empty"},
                       {"maturityDate", DT_DATE, D::date, {}, nullptr, "the day the bond matures, after valueDate"}}});
    tables.push_back({"futures reference", "futures, multiAsset",
                      joined<ReferenceColumn>({{"symbol", DT_STRING, D::symbol, {}, nullptr, SYMBOL_MEANING},
                                               {"multiplier", DT_DOUBLE, D::positive, {}, nullptr,
                                                "the value of one point of price for one unit"}},
                                              contractTerms())});
    tables.push_back(
        {"option reference", "option",
         joined(joined<ReferenceColumn>(
                    {{"symbol", DT_STRING, D::text, {}, nullptr, SYMBOL_MEANING},
                     {"underlyingAssetType", DT_INT, D::listed, {1, 2, 3}, nullptr,
                      "1 commodity, 2 stock index, 3 ETF: how a short option's margin is computed"},
                     {"multiplier", DT_DOUBLE, D::positive, {}, nullptr, "the value of one point of price for one unit"},
                     {"type", DT_INT, D::listed, {1, 2}, nullptr, "1 a call, 2 a put"},
                     {"strikePrice", DT_DOUBLE, D::positive, {}, nullptr, "the strike price"}},
                    joined(contractTerms(), optionDates())),
                optionExtras())});
    tables.push_back(
        {"multi-asset reference", "multiAsset",
         joined(joined<ReferenceColumn>(
                    {{"symbol", DT_STRING, D::text, {}, nullptr, SYMBOL_MEANING},
                     {"assetType", DT_INT, D::listed, {0, 1, 2, 3, 4}, nullptr,
                      "0 a stock row (no contract), 1 a futures contract; 2, 3, 4 an option: on a future, on a "
                      "stock index, on an ETF"},
                     {"optType", DT_INT, D::unchecked, {}, nullptr, "options: 1 call, 2 put (any value for a future)"},
                     {"strikePrice", DT_DOUBLE, D::unchecked, {}, nullptr, "options: the strike"},
                     {"multiplier", DT_DOUBLE, D::unchecked, {}, nullptr,
                      "the contract's multiplier (held above 0 by the account that trades it)"}},
                    joined(contractTerms(), optionDates())),
                optionExtras())});
    tables.push_back(
        {"credit reference", "securityCreditAccount",
         {{"symbol", DT_STRING, D::text, {}, nullptr,
           "a symbol with its exchange, as the quotations' (600000.XSHG); never empty"},
          {"tradeDate", DT_DATE, D::date, {}, nullptr,
           "the day the row holds for; never empty. The rows may come in any order"},
          {"symbolSource", DT_STRING, D::text, {}, nullptr, "the exchange; carried, not used"},
          {"securityRating", DT_STRING, D::text, {}, nullptr, "carried, not used"},
          {"marginable", DT_BOOL, D::flag, {}, nullptr,
           "the stock may be bought with own cash into the account (direction 1) and counts as collateral"},
          {"conversionRatio", DT_DOUBLE, D::notNegative, {}, nullptr,
           "the share of the stock's value (and of a margin purchase's gain) that counts as guarantee"},
          {"tradingMargin", DT_DOUBLE, D::notNegative, {}, nullptr,
           "margin ratio of a margin buy: value × ratio must be covered by the available margin balance"},
          {"lendingMargin", DT_DOUBLE, D::notNegative, {}, nullptr, "margin ratio of a short sale"},
          {"eligibleForMarginTrading", DT_BOOL, D::flag, {}, nullptr, "the stock may be bought on margin (direction 3)"},
          {"eligibleForLending", DT_BOOL, D::flag, {}, nullptr, "the stock may be sold short (direction 4)"}}});
    tables.push_back(
        {"crypto reference", "cryptocurrency",
         {{"symbol", DT_STRING, D::symbol, {}, nullptr, "the contract's symbol, as the quotations name it"},
          {"contractType", DT_INT, D::listed, {0, 1, 2, 3}, nullptr,
           "0 spot, 1 a futures contract, 2 a perpetual, 3 an option"},
          {"contractSize", DT_DOUBLE, D::positive, {}, nullptr, "the units of the asset one contract holds (1 for spot)"},
          {"marginRatio", DT_DOUBLE, D::notNegative, {}, nullptr, "the share held as margin; above 0 but for spot"},
          {"tradeUnit", DT_DOUBLE, D::positive, {}, nullptr, "the contracts one lot holds (1 for spot)"},
          {"takerRate", DT_DOUBLE, D::anySign, {}, nullptr, "the fee rate of an order that takes liquidity"},
          {"makerRate", DT_DOUBLE, D::anySign, {}, nullptr, "the fee rate of an order that rests"},
          {"deliveryCommissionMode", DT_INT, D::listed, {1, 2}, nullptr, MODE_MEANING}}});
    tables.push_back(
        {"crypto funding", "cryptocurrency",
         {{"symbol", DT_STRING, D::perpetual, {}, nullptr, "the perpetual the row settles"},
          {"settlementTime", DT_TIMESTAMP, D::time, {}, nullptr, "when the funding settles"},
          {"lastFundingRate", DT_DOUBLE, D::unchecked, {}, nullptr,
           "the rate paid by longs (received when negative); never empty, and of a magnitude a decimal of eight "
           "places holds"},
          {"markPrice", DT_DOUBLE, D::unchecked, {}, "left out or 0: the last price settles",
           "the price the funding is settled at, a price as the quotations' are"}}});
    tables.push_back(
        {"stockDividend", "stock, securityCreditAccount, multiAsset",
         {{"symbol", DT_STRING, D::text, {}, nullptr,
           "the stock the event is of; a later row of a symbol and date replaces an earlier one"},
          {"endDate", DT_DATE, D::date, {}, nullptr, "the end of the period the event pays for; carried, not used"},
          {"annDate", DT_DATE, D::date, {}, nullptr, "the day the event was announced; carried, not used"},
          {"recordDate", DT_DATE, D::date, {}, nullptr, "the day whose closing holdings the event pays; never empty, before exDate"},
          {"exDate", DT_DATE, D::date, {}, nullptr, "the day the price goes ex"},
          {"payDate", DT_DATE, D::date, {}, nullptr, "the day the cash is paid; not before exDate when afterTaxCashDiv is above 0"},
          {"divListDate", DT_DATE, D::date, {}, nullptr,
           "the day the new shares list; not before exDate when bonusRatio and capitalConversion add up above 0"},
          {"bonusRatio", DT_DOUBLE, D::notNegative, {}, nullptr, "bonus shares per share held; empty: 0"},
          {"capitalConversion", DT_DOUBLE, D::notNegative, {}, nullptr,
           "shares converted from the reserves per share held; empty: 0"},
          {"afterTaxCashDiv", DT_DOUBLE, D::notNegative, {}, nullptr, "cash per share held, after tax; empty: 0"},
          {"allotPrice", DT_DOUBLE, D::notNegative, {}, nullptr, "the price of an allotted share; above 0 when allotRatio is"},
          {"allotRatio", DT_DOUBLE, D::notNegative, {}, nullptr, "shares allotted per share held; empty: 0"}}});
    return tables;
}

// Recorded only once a test has taken them: engines in production keep nothing.
struct AskedColumns {
    bool recording = false;
    std::vector<std::string> columns;
};

AskedColumns& askedOfThisThread() {
    static thread_local AskedColumns asked;
    return asked;
}

[[noreturn]] void undeclared(const std::string& what) {
    throw RuntimeException(PREFIX + "The engine reads " + what + ", which the reference declaration lacks.");
}

}  // namespace

const std::vector<ReferenceTable>& referenceTables() {
    static const std::vector<ReferenceTable> tables = declaredTables();
    return tables;
}

const ReferenceTable& referenceTable(const std::string& name) {
    const std::vector<ReferenceTable>& tables = referenceTables();
    auto table = std::find_if(tables.begin(), tables.end(), [&](const ReferenceTable& t) { return name == t.name; });
    if (table == tables.end()) undeclared("the table " + name);
    return *table;
}

const ReferenceColumn& declaredReferenceColumn(const std::string& table, const std::string& column) {
    const std::vector<ReferenceColumn>& columns = referenceTable(table).columns;
    auto found = std::find_if(columns.begin(), columns.end(), [&](const ReferenceColumn& c) { return column == c.name; });
    if (found == columns.end()) undeclared("column " + column + " of the " + table);
    if (askedOfThisThread().recording) askedOfThisThread().columns.push_back(table + "." + column);
    return *found;
}

std::vector<std::string> takeAskedReferenceColumns() {
    AskedColumns& asked = askedOfThisThread();
    asked.recording = true;
    std::vector<std::string> columns;
    columns.swap(asked.columns);
    return columns;
}

std::vector<std::string> requiredColumnNames(const std::string& table) {
    std::vector<std::string> names;
    for (const ReferenceColumn& column : referenceTable(table).columns) {
        if (column.fallback == nullptr) names.emplace_back(column.name);
    }
    return names;
}

std::vector<DATA_TYPE> requiredColumnTypes(const std::string& table) {
    std::vector<DATA_TYPE> types;
    for (const ReferenceColumn& column : referenceTable(table).columns) {
        if (column.fallback == nullptr) types.push_back(column.type);
    }
    return types;
}

std::string describeColumnDomain(const ReferenceColumn& column) {
    switch (column.domain) {
        case D::text: return "any text";
        case D::symbol: return "a non-empty text";
        case D::date: return "a date";
        case D::time: return "a time, never empty";
        case D::perpetual: return "a perpetual (contractType 2) of the crypto reference";
        case D::flag: return "true or false";
        // as the range checks of ReferenceRange.h word them
        case D::positive: return "above 0 and at most " + shownValue(MAX_REFERENCE_VALUE);
        case D::notNegative: return "0 or above and at most " + shownValue(MAX_REFERENCE_VALUE);
        case D::anySign: return "from -" + shownValue(MAX_REFERENCE_VALUE) + " to " + shownValue(MAX_REFERENCE_VALUE);
        case D::unchecked: return "any value of its type";
        case D::listed: break;
    }
    return hcxplugin::alternatives(column.values);
}

void checkListedColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                       const ConstantSP& symbols) {
    if (column.domain != D::listed || values.isNull()) return;
    const std::vector<int>& taken = column.values;
    std::vector<int> buffer(Util::BUF_SIZE);
    for (INDEX start = 0, rows = values->size(); start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const int* cells = values->getIntConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            if (cells[i] != INT_MIN && std::find(taken.begin(), taken.end(), cells[i]) != taken.end()) continue;
            refuseReferenceCell(table, column, cells[i] == INT_MIN ? "null" : std::to_string(cells[i]), start + i,
                                symbols);
        }
    }
}

void checkSymbolColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& symbols) {
    if (column.domain != D::symbol || symbols.isNull() || !symbols->isVector()) return;
    const INDEX rows = symbols->size();
    if (!static_cast<Vector*>(symbols.get())->hasNull(0, rows)) return;
    for (INDEX row = 0; row < rows; ++row) {
        if (symbols->isNull(row)) refuseReferenceCell(table, column, "\"\"", row, ConstantSP());
    }
}

void refuseReferenceCell(const std::string& table, const ReferenceColumn& column, const std::string& value, INDEX row,
                         const ConstantSP& symbols) {
    const std::string symbol = symbols.isNull() ? "" : " (" + symbols->getString(row) + ")";
    throw RuntimeException(PREFIX + "Invalid " + table + ": column [" + column.name + "] holds " + value + " at row " +
                           std::to_string(row) + symbol + ", should be " + describeColumnDomain(column) + ".");
}

}  // namespace BacktestPlugin
}  // namespace hcx
