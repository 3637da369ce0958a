// The columns of every reference, account and funding table an engine reads, one row per column,
// and the one lookup the engines read them through.
#include "backtest/ReferenceColumns.h"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backtest/BacktestLog.h"
#include "backtest/CryptoLayouts.h"
#include "backtest/MessagePrefix.h"
#include "backtest/ReferenceRange.h"
#include "hcx/BlankText.h"
#include "hcx/Exceptions.h"
#include "hcx/TextColumnNul.h"
#include "hcx/Vector.h"
#include "hcxplugin/Alternatives.h"
#include "hcxplugin/AskedNames.h"
#include "hcxplugin/IgnoredConfigKeys.h"
#include "hcxplugin/NotedRefusal.h"
#include "hcx/TextUtil.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

using D = ColumnDomain;

const char* const SYMBOL_MEANING =
    "the contract's symbol, as the quotations name it; the last row of a symbol wins, and the futures and option "
    "engines say each earlier one is unread (\"row 0 of the futures reference (RB2405, read from row 2) is not read "
    "by the futures engine and is ignored.\")";
const char* const MODE_MEANING = "1: commission is an amount per lot; 2: a rate of the traded value";

// A required column with no list of values, and a listed INT column.
ReferenceColumn required(const char* name, DATA_TYPE type, ColumnDomain domain, const char* meaning) {
    return {name, type, domain, {}, nullptr, meaning};
}

ReferenceColumn listedColumn(const char* name, std::vector<int> values, const char* meaning) {
    return {name, DT_INT, D::listed, std::move(values), nullptr, meaning};
}

// Required columns of one type and domain: (name, meaning) each.
std::vector<ReferenceColumn> columnsOf(DATA_TYPE type, ColumnDomain domain,
                                       const std::vector<std::pair<const char*, const char*>>& columns) {
    std::vector<ReferenceColumn> declared;
    for (const auto& [name, meaning] : columns) declared.push_back(required(name, type, domain, meaning));
    return declared;
}

// The columns a futures and an option contract share, after the option's own ones. In the
// multi-asset reference, whose stock rows are no contracts, the ranges hold on the contract rows.
std::vector<ReferenceColumn> contractTerms(bool combined = false) {
    const D positive = combined ? D::contractPositive : D::positive;
    return {required("marginRatio", DT_DOUBLE, positive, "the share of a position's value held as margin"),
            required("tradeUnit", DT_DOUBLE, positive, "the units of the underlying one lot holds"),
            required("priceUnit", DT_DOUBLE, D::unchecked,
                     "the unit prices are quoted in; kept with the contract, no figure uses it"),
            required("priceTick", DT_DOUBLE, D::unchecked,
                     "the smallest price step; kept with the contract, no figure uses it"),
            required("commission", DT_DOUBLE, combined ? D::contractAnySign : D::anySign,
                     "the commission, per lot or a rate (deliveryCommissionMode); a negative one is a rebate"),
            {"deliveryCommissionMode", DT_INT, combined ? D::contractListed : D::listed, {1, 2}, nullptr,
             MODE_MEANING}};
}

// Exercise and its settlement follow the last trading day; these two dates are only carried.
const char* const EXERCISE_DATE_KEPT =
    "kept with the contract, no figure uses it: what ends an option's positions happens at the end of its "
    "lastTradingDay";
const char* const EXERCISE_DATE_KEPT_ON_OPTION_ROWS =
    "options: kept with the contract, no figure uses it: what ends an option's positions happens at the end of its "
    "lastTradingDay; a future's: not read";

// `onOptionRows`: a combined table, whose futures rows are not read for these.
std::vector<ReferenceColumn> optionDates(bool onOptionRows) {
    if (onOptionRows) {
        return {required("lastTradingDay", DT_DATE, D::optionDate,
                         "options: the contract's last trading day, after which an order on it is refused (a "
                         "future's: not read)"),
                required("exerciseDate", DT_DATE, D::optionDate, EXERCISE_DATE_KEPT_ON_OPTION_ROWS),
                required("exerciseSettlementDate", DT_DATE, D::optionDate, EXERCISE_DATE_KEPT_ON_OPTION_ROWS)};
    }
    return {required("lastTradingDay", DT_DATE, D::date,
                     "the contract's last trading day, after which an order on it is refused"),
            required("exerciseDate", DT_DATE, D::date, EXERCISE_DATE_KEPT),
            required("exerciseSettlementDate", DT_DATE, D::date, EXERCISE_DATE_KEPT)};
}

// The columns an option table may add: the underlying's code, and an adjustment of its terms.
std::vector<ReferenceColumn> optionExtras() {
    const char* const adjusted = "left out: the terms never change";
    return {{"underlyingCode", DT_STRING, D::text, {}, "left out: no underlying is tracked",
             "the future the option delivers, read by a multi-asset option account: needed to exercise it; an "
             "option naming one is exercised at the end of its lastTradingDay (or of the first day after it with "
             "data, as positions are closed), and beside a futures account a code that is "
             "no future of the table is refused; without a futures account it is not read, said at creation, and "
             "the option closes at its last price as on the option engine. The option engine, which closes an option's positions at their "
             "last price instead, does not read it and says so"},
            {"exDate", DT_DATE, D::date, {}, adjusted, "the day the adjusted terms apply from (empty: none; terms given on such a row are still held to "
             "their domain, and are said to be unread, naming the first such row and how many more: \"... adjusted terms "
             "without an exDate at row 0 (10006000) and 1 more: they are not read.\")"},
            {"adjStrikePrice", DT_DOUBLE, D::positive, {}, adjusted, "the strike price from exDate on", "exDate"},
            {"adjMultiplier", DT_DOUBLE, D::positive, {}, adjusted, "the multiplier from exDate on", "exDate"}};
}

template <typename T>
std::vector<T> joined(std::vector<T> first, const std::vector<T>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

// The credit ratios an initial position is taken in with: the reference rows replace them from the first
// trade date on. A literal, as it is joined into several meanings.
#define TAKEN_IN                                                                                              \
    ", as the position is taken in; the credit reference's row of each trade date replaces it from the first " \
    "date on, so the daily rows and the summary show the reference's ratio"

// The positions the stock, bond and credit engines hold before the first trade date
// (setLastDayPosition): a column of a given table the engine does not read is said, not refused.
void appendInitialPositionTables(std::vector<ReferenceTable>& tables) {
    const char* const symbol = "the position's symbol, as the quotations name it; a symbol given twice is refused";
    tables.push_back({"stock initial positions", "stock",
                      {required("symbol", DT_STRING, D::symbol, symbol),
                       required("longPosition", DT_LONG, D::positive, "the shares held"),
                       required("costPrice", DT_DOUBLE, D::positive,
                                "the price the shares cost: floatingPnl and totalPnl count from it"),
                       required("closePrice", DT_DOUBLE, D::positive,
                                "the last price of the shares until a quotation gives one")}});
    tables.push_back({"bond initial positions", "bond",
                      {required("symbol", DT_STRING, D::symbol, symbol),
                       required("longPosition", DT_LONG, D::positive, "the bonds held"),
                       required("longPositionAvgPrice", DT_DOUBLE, D::positive, "the price the bonds cost")}});
    tables.push_back(
        {"credit initial positions", "securityCreditAccount",
         {required("symbol", DT_STRING, D::symbol, symbol),
          required("marginSecuPosition", DT_LONG, D::notNegative, "the shares held as collateral"),
          required("marginSecuAvgPrice", DT_DOUBLE, D::notNegative,
                   "the price the collateral cost (needed when marginSecuPosition is above 0)"),
          required("marginPosition", DT_LONG, D::notNegative, "the shares bought on margin"),
          required("marginBuyValue", DT_DOUBLE, D::notNegative,
                   "the amount the margin purchase owes (needed when marginPosition is above 0)"),
          required("secuLendingPosition", DT_LONG, D::notNegative, "the shares sold short"),
          required("secuLendingSellValue", DT_DOUBLE, D::notNegative,
                   "the amount the short sale raised (needed when secuLendingPosition is above 0)"),
          required("closePrice", DT_DOUBLE, D::positive, "the last price of the stock until a quotation gives one"),
          required("conversionRatio", DT_DOUBLE, D::share,
                   "the share of the stock's value that counts as guarantee (needed when a quantity is above 0)" TAKEN_IN),
          required("tradingMargin", DT_DOUBLE, D::notNegative,
                   "the margin ratio of the margin purchase (needed when marginPosition is above 0)" TAKEN_IN),
          required("lendingMargin", DT_DOUBLE, D::notNegative,
                   "the margin ratio of the short sale (needed when secuLendingPosition is above 0)" TAKEN_IN)}});
}

std::vector<ReferenceTable> declaredTables() {
    std::vector<ReferenceTable> tables;
    tables.push_back({"bond reference", "bond",
                      {required("symbol", DT_STRING, D::symbol,
                                "the bond's symbol; the first row of a symbol wins, each later one said to be unread "
                                "(\"row 2 of the bond reference (C1, read from row 0) is not read by the CFETSBond "
                                "engine and is ignored.\"), and every row is held to its columns' domains"),
                       required("couponRate", DT_DOUBLE, D::notNegative, "the coupon in percent (2.5 for 2.5 %)"),
                       // the coupon frequencies the valuation functions discount by
                       listedColumn("frequency", {1, 2, 3, 4, 6, 12}, "the coupons a year"),
                       required("valueDate", DT_DATE, D::date,
                                "the day the bond starts to accrue; never empty. A bond held on a day before it ends "
                                "the run at that day's end (\"CurrentDate is not within the expiration date ...\")"),
                       required("maturityDate", DT_DATE, D::date, "the day the bond matures, after valueDate")}});
    tables.push_back({"futures reference", "futures, multiAsset",
                      joined<ReferenceColumn>({required("symbol", DT_STRING, D::symbol, SYMBOL_MEANING),
                                               required("multiplier", DT_DOUBLE, D::positive,
                                                        "the value of one point of price for one unit")},
                                              contractTerms())});
    tables.push_back(
        {"option reference", "option, multiAsset",
         joined(joined<ReferenceColumn>(
                    {required("symbol", DT_STRING, D::symbol, SYMBOL_MEANING),
                     listedColumn("underlyingAssetType", {1, 2, 3},
                                  "1 commodity, 2 stock index, 3 ETF: how a short option's margin is computed"),
                     required("multiplier", DT_DOUBLE, D::positive, "the value of one point of price for one unit"),
                     listedColumn("type", {1, 2}, "1 a call, 2 a put"),
                     required("strikePrice", DT_DOUBLE, D::positive, "the strike price")},
                    joined(contractTerms(), optionDates(false))),
                optionExtras())});
    tables.push_back(
        {"multi-asset reference", "multiAsset",
         joined(joined<ReferenceColumn>(
                    {required("symbol", DT_STRING, D::symbol,
                              "the contract's symbol, as the quotations name it; all its rows are of one assetType "
                              "(a row of another is refused, naming both rows); the last row of a symbol wins, each "
                              "earlier contract row said to be unread (\"row 0 of the multi-asset reference (RB2405, "
                              "read from row 2) is not read by the multiAsset engine and is ignored.\")"),
                     listedColumn("assetType", {0, 1, 2, 3, 4},
                                  "0 a stock row (no contract), 1 a futures contract; 2, 3, 4 an option: on a "
                                  "future, on a stock index, on an ETF"),
                     {"optType", DT_INT, D::optionType, {1, 2}, nullptr, "options: 1 call, 2 put"},
                     required("strikePrice", DT_DOUBLE, D::optionStrike, "options: the strike"),
                     required("multiplier", DT_DOUBLE, D::contractPositive, "the contract's multiplier")},
                    joined(contractTerms(true), optionDates(true))),
                optionExtras())});
    tables.push_back(
        {"credit reference", "securityCreditAccount",
         {required("symbol", DT_STRING, D::stockCode,
                   "a symbol with its exchange, as the quotations' (600000.XSHG); never empty"),
          required("tradeDate", DT_DATE, D::date,
                   "the day the row holds for; never empty. The rows may come in any order; a second row of a "
                   "symbol and day in one table is refused, naming both rows"),
          required("symbolSource", DT_STRING, D::text, "the exchange; carried, not used"),
          required("securityRating", DT_STRING, D::text, "carried, not used"),
          required("marginable", DT_BOOL, D::flag,
                   "the stock may be bought with own cash into the account (direction 1) on that day; shares held "
                   "count as guarantee at the day's conversionRatio whatever this says (a conversionRatio of 0 for "
                   "none)"),
          required("conversionRatio", DT_DOUBLE, D::share,
                   "the share of the stock's value (and of a margin purchase's gain) that counts as guarantee"),
          required("tradingMargin", DT_DOUBLE, D::notNegative,
                   "margin ratio of a margin buy: value × ratio must be covered by the available margin balance"),
          required("lendingMargin", DT_DOUBLE, D::notNegative, "margin ratio of a short sale"),
          required("eligibleForMarginTrading", DT_BOOL, D::flag, "the stock may be bought on margin (direction 3)"),
          required("eligibleForLending", DT_BOOL, D::flag, "the stock may be sold short (direction 4)")}});
    tables.push_back(
        {"crypto reference", "cryptocurrency",
         {required("symbol", DT_STRING, D::symbol,
                   "the contract's symbol, as the quotations name it; a later row of a symbol replaces an earlier "
                   "one of the same account, which is said to be unread, rows counted from 0 (two rows of it, "
                   "both of the futures account: \"row 0 of the crypto reference (BTCUSDT-PERP, read from row 1) "
                   "is not read by the cryptocurrency engine and is ignored.\"), while rows of it in two accounts "
                   "(spot and futures) both stand, one per account; a funding row is held to the last row's contractType"),
          listedColumn("contractType", {0, 1, 2, 3},
                       "0 spot, 1 a futures contract, 2 a perpetual, 3 an option"),
          required("contractSize", DT_DOUBLE, D::resolvedOrSpotOne, "the units of the asset one contract holds"),
          required("marginRatio", DT_DOUBLE, D::contractMargin, "the share held as margin"),
          required("tradeUnit", DT_DOUBLE, D::positiveOrSpotOne, "the contracts one lot holds"),
          required("takerRate", DT_DOUBLE, D::anySign, "the fee rate of an order that takes liquidity"),
          required("makerRate", DT_DOUBLE, D::anySign, "the fee rate of an order that rests"),
          listedColumn("deliveryCommissionMode", {1, 2}, MODE_MEANING)}});
    tables.push_back(
        {"crypto funding", "cryptocurrency",
         {required("symbol", DT_STRING, D::perpetual, "the perpetual the row settles"),
          required("settlementTime", DT_TIMESTAMP, D::time,
                   "when the funding settles; a second row of a symbol and time is refused"),
          required("lastFundingRate", DT_DOUBLE, D::decimalRate,
                   "the rate: at a positive rate the longs pay it, at a negative one the shorts pay its "
                   "magnitude; the other side receives nothing. Held to eight decimal places, as every number "
                   "of the engine: 0.000123456789 settles as 0.00012346, and a rate of magnitude below "
                   "0.000000005 as 0, charging nothing"),
          {"markPrice", DT_DOUBLE, D::decimalPrice, {}, "left out, empty or 0: the last price settles",
           "the price the funding is settled at, a price as the quotations' are"}}});
    tables.push_back(
        {"stockDividend", "stock, securityCreditAccount, multiAsset",
         joined<ReferenceColumn>(
             {required("symbol", DT_STRING, D::symbol,
                       "the stock the event is of; a later row of a symbol sharing a date with an earlier one "
                       "replaces that row whole; any other row recorded before the symbol's previous event has "
                       "paid and listed what it gives is refused, naming both")},
             joined(joined(columnsOf(DT_DATE, D::dateOrEmpty,
                                     {{"endDate", "the end of the period the event pays for; carried, not used"},
                                      {"annDate", "the day the event was announced; carried, not used"}}),
                           {required("recordDate", DT_DATE, D::date,
                                     "the day whose closing holdings the event pays; never empty, before exDate. "
                                     "One before the first trade date counts the holdings the run starts with, and "
                                     "the event's steps dated before that date are taken as already in them and in "
                                     "the cash given: an allotment with its exDate there is not paid again, cash "
                                     "with its payDate there is not paid again, shares with their divListDate there "
                                     "are not added again; new shares listing in the run (bonus and conversion shares, "
                                     "and on the stock engine and a multi-asset stock account allotted ones) count in "
                                     "the holdings from the first trade date, as they count from exDate in the run, "
                                     "and can be sold from their divListDate (without a divListDate, allotted shares "
                                     "whose exDate is before the first trade date never come, and those whose exDate "
                                     "is in the run are paid for and counted from exDate but can never be sold; the "
                                     "credit engine's collateral and margin-bought shares take no allotment, while "
                                     "its initial long positions' allotted shares count in bottomNetValue (at their "
                                     "whole price from the first trade date when the exDate is before it, less "
                                     "allotPrice from an exDate in the run) and a short pays for its allotment on an "
                                     "exDate in the run, as the credit guide's stockDividend says); "
                                     "an event that paid and "
                                     "listed everything before that date changes nothing"),
                            required("exDate", DT_DATE, D::date, "the day the price goes ex; never empty"),
                            required("payDate", DT_DATE, D::dateOrEmpty,
                                     "the day the cash is paid; when afterTaxCashDiv is above 0 never empty and not "
                                     "before exDate"),
                            required("divListDate", DT_DATE, D::dateOrEmpty,
                                     "the day the new shares list; when bonusRatio and capitalConversion add up above "
                                     "0 never empty and not before exDate")}),
                    // amounts per share held: a negative one would take shares or cash away
                    columnsOf(DT_DOUBLE, D::notNegative,
                              {{"bonusRatio",
                                "bonus shares per share held; empty: 0. Bonus, converted and allotted shares "
                                "come whole: a fraction of a share is dropped, and a count within a rounding "
                                "error of a whole number is that number (100 held at 0.29 take 29). Bonus and "
                                "converted shares that would carry a position, with the shares it holds, past the "
                                "range of LONG (9223372036854775807) end the run on exDate, before any day's rows "
                                "hold them, naming the row and both columns, whichever of them is above 0 "
                                "(\"[PLUGIN::BACKTEST] stockDividend: the row "
                                "of 600000.XSHG with exDate 2024.03.05 would carry its position past the range of "
                                "LONG (capitalConversion, bonusRatio).\")"},
                               {"capitalConversion", "shares converted from the reserves per share held; empty: 0"},
                               {"afterTaxCashDiv", "cash per share held, after tax; empty: 0"},
                               {"allotPrice", "the price of an allotted share; above 0 when allotRatio is"},
                               {"allotRatio",
                                "shares allotted per share held, paid for at allotPrice from the cash on exDate; "
                                "empty: 0. Whole shares are allotted and paid for: 2,000 held at 0.1234 take 246 "
                                "shares for 246 × allotPrice, the fraction neither paid nor held. An exDate's "
                                "allotments are paid before that day's cash dividends come in, symbol by symbol in "
                                "the order of the symbols' names. An account whose cash falls short of the payment "
                                "takes as many whole allotted shares as its cash pays for (those of its long side "
                                "first) and none of the rest, its cash never below 0, and the call that ran the day "
                                "warns of it, naming the symbol, the exDate and the shares taken and not "
                                "(\"stockDividend: the allotment of 600000.XSHG on its exDate 2024.03.05 took 250 of "
                                "the 500 shares allotted at 6, as many as the cash of 1500.000000 pays for; the "
                                "other 250 are not taken.\"). On a multi-asset account whose cash stock shares with "
                                "futures or options, the cash is what the margins held leave (the account's cash "
                                "row), from the first trading day on, those of positions setPosition gave "
                                "included; a short option set before the run holds no margin until a quote of it "
                                "gives its underlyingPrice, so an allotment on the first day does not see that "
                                "one. Allotted shares past the range of LONG are taken as far as the cash pays "
                                "for them, with that warning; only shares taken that would carry the position "
                                "past it end the run, naming the row and column (\"... would carry its position past the range of LONG "
                                "(allotRatio).\")"}})))});
    appendInitialPositionTables(tables);
    tables.push_back(
        {"prevClosePrice", "stock",
         {required("symbol", DT_STRING, D::symbol, "the stock, as the quotations name it"),
          required("tradeDate", DT_DATE, D::date,
                   "the trade date the close is the previous one of; never empty. A later row of a symbol and "
                   "date replaces an earlier one. The start date and every trade date of the data need a row (of "
                   "any symbol): the first record without one ends the run, naming that day (\"Can't get previous "
                   "price of day 2024.05.06.\"); a ChiNext code needs a row of its own dated from the start date up "
                   "to the day of its first record (rows dated before the start date are not read), else that record ends the run naming it (\"Can't find the previous close "
                   "price for 300124.XSHE\")"),
          required("prevClose", DT_DOUBLE, D::positive,
                   "the stock's previous close, handed to the tick matching of that date; at least half its price "
                   "step, 0.0005, as the matching holds a close (a smaller one is refused naming its row: \"... "
                   "should be at least half the price step, 0.0005, or it would be no price.\")")}});
    return tables;
}

struct ReferenceColumnsTag {};
using AskedColumns = hcxplugin::AskedNames<ReferenceColumnsTag>;

// The first row whose cell lies outside a listed column's list, nulls included; -1 when none does.
INDEX firstUnlistedRow(const ReferenceColumn& column, const ConstantSP& values) {
    if (column.domain != D::listed || values.isNull()) return -1;
    const std::vector<int>& taken = column.values;
    std::vector<int> buffer(Util::BUF_SIZE);
    for (INDEX start = 0, rows = values->size(); start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const int* cells = values->getIntConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            if (cells[i] == INT_MIN || std::find(taken.begin(), taken.end(), cells[i]) == taken.end()) return start + i;
        }
    }
    return -1;
}

std::string shownCell(const ConstantSP& values, INDEX row) {
    const int cell = values->getInt(row);
    return cell == INT_MIN ? "null" : std::to_string(cell);
}

std::string cellRefusal(const std::string& table, const ReferenceColumn& column, const std::string& value, INDEX row,
                        const ConstantSP& symbols, const std::string& expected) {
    const std::string symbol = symbols.isNull() ? "" : " (" + Util::namedByEnds(symbols->getString(row)) + ")";
    return "Invalid " + table + ": column [" + column.name + "] holds " + value + " at row " + std::to_string(row) +
           symbol + ", should be " + expected + ".";
}

std::string cellRefusal(const std::string& table, const ReferenceColumn& column, const std::string& value, INDEX row,
                        const ConstantSP& symbols) {
    return cellRefusal(table, column, value, row, symbols, describeColumnDomain(column));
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
    AskedColumns::record(table + "." + column);
    return *found;
}

std::vector<std::string> takeAskedReferenceColumns() { return AskedColumns::take(); }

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

namespace {

std::string resolvedRangeText() {
    return "from 1e-08 (the engine keeps 8 decimal places) to " + shownValue(MAX_REFERENCE_VALUE);
}

}  // namespace

std::string describeColumnDomain(const ReferenceColumn& column) {
    switch (column.domain) {
        case D::text: return "any text";
        case D::symbol: return "a non-blank text";
        case D::date: return "a date";
        case D::dateOrEmpty: return "a date, or empty";
        case D::time: return "a time, never empty";
        case D::perpetual: return "a perpetual (contractType 2) of the crypto reference";
        case D::flag: return "true or false";
        // as the range checks of ReferenceRange.h word them
        case D::positive: return "above 0 and at most " + shownValue(MAX_REFERENCE_VALUE);
        case D::notNegative: return "0 or above and at most " + shownValue(MAX_REFERENCE_VALUE);
        case D::share: return "from 0 to 1";
        case D::anySign: return "from -" + shownValue(MAX_REFERENCE_VALUE) + " to " + shownValue(MAX_REFERENCE_VALUE);
        case D::unchecked: return "any value of its type";
        case D::stockCode: return "a code with XSHG, XSHE or XBJE (600000.XSHG)";
        case D::optionType:
            return "on an option row (assetType 2, 3 or 4): " + hcxplugin::alternatives(column.values) +
                   " (another is refused); any value on a stock or futures row";
        case D::contractListed:
            return "on a futures or option row: " + hcxplugin::alternatives(column.values) +
                   " (another is refused); any value on a stock row";
        case D::optionDate:
            return "on an option row: a date (an empty one is refused); any value, empty too, on a stock or futures "
                   "row";
        case D::contractPositive:
            return "on a futures or option row: above 0 and at most " + shownValue(MAX_REFERENCE_VALUE) +
                   " (another is refused, whichever accounts there are); any value on a stock row";
        case D::contractAnySign:
            return "on a futures or option row: from -" + shownValue(MAX_REFERENCE_VALUE) + " to " +
                   shownValue(MAX_REFERENCE_VALUE) + " (another is refused, whichever accounts there are); any value "
                   "on a stock row";
        case D::optionStrike:
            return "on an option row, while there is an option account: above 0 and at most " +
                   shownValue(MAX_REFERENCE_VALUE) + " (another is refused); any value on a futures row";
        case D::resolved: return resolvedRangeText();
        case D::resolvedOrSpotOne:
            return resolvedRangeText() + "; only 1 on a spot row (contractType 0: another is refused)";
        case D::positiveOrSpotOne:
            return "above 0 and at most " + shownValue(MAX_REFERENCE_VALUE) +
                   "; only 1 on a spot row (contractType 0: another is refused)";
        case D::contractMargin:
            return "0 or above and at most " + shownValue(MAX_REFERENCE_VALUE) +
                   " on a spot row (contractType 0); above 0 and at most " + shownValue(MAX_REFERENCE_VALUE) +
                   " on another";
        case D::decimalPrice:
            return "empty (NaN or an infinity too), or from 0 and below " + shownValue(MAX_DECIMAL_PRICE);
        case D::decimalRate:
            return "of magnitude below " + shownValue(MAX_DECIMAL_PRICE) + ", never empty (nor NaN or an infinity)";
        case D::listed: break;
    }
    return hcxplugin::alternatives(column.values);
}

ReferenceRange rangeOfColumn(const ReferenceColumn& column) {
    switch (column.domain) {
        case D::positive:
        case D::contractPositive: return ReferenceRange::positive;
        case D::notNegative: return ReferenceRange::notNegative;
        case D::share: return ReferenceRange::share;
        case D::anySign:
        case D::contractAnySign: return ReferenceRange::anySign;
        default: break;
    }
    throw RuntimeException(PREFIX + "The engine checks column " + column.name + " as a number range, which its "
                           "declaration does not give.");
}

void checkListedColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                       const ConstantSP& symbols) {
    const INDEX row = firstUnlistedRow(column, values);
    if (row >= 0) refuseReferenceCell(table, column, shownCell(values, row), row, symbols);
}

void checkListedColumnKeepingText(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                                  const ConstantSP& symbols, const std::string& text) {
    const INDEX row = firstUnlistedRow(column, values);
    if (row < 0) return;
    throw hcxplugin::NotedRefusal(PREFIX + text, cellRefusal(table, column, shownCell(values, row), row, symbols));
}

void warnUnreadReferenceColumns(const TableSP& given, const std::string& table, const std::string& engine,
                                const std::vector<std::string>& unreadHere, const std::string& engineHere) {
    if (given.isNull()) return;
    const std::vector<ReferenceColumn>& declared = referenceTable(table).columns;
    for (INDEX c = 0; c < given->columns(); ++c) {
        const std::string& name = given->getColumnName(c);
        auto found =
            std::find_if(declared.begin(), declared.end(), [&](const ReferenceColumn& d) { return name == d.name; });
        // A column read only with another (adjStrikePrice with exDate) is not read without it.
        const bool unreadAsSetUp =
            found != declared.end() && std::find(unreadHere.begin(), unreadHere.end(), name) != unreadHere.end();
        const bool read = found != declared.end() &&
                          (found->requiredWith == nullptr || given->contain(found->requiredWith)) && !unreadAsSetUp;
        if (read) continue;
        // Only the columns this set-up leaves unread are said of it; any other is of no set-up.
        const std::string& by = unreadAsSetUp && !engineHere.empty() ? engineHere : engine;
        backtestLog<severity_type::info>(PREFIX, "Column ", name, " of the ", table, " is not read by the ", by,
                                         " and is ignored.");
        hcxplugin::reportColumnUnreadByEngine(name, table, by);
    }
}

void warnRowsOfRepeatedSymbols(const ConstantSP& symbols, const std::string& table, const std::string& engine,
                               bool firstWins, const std::vector<int>* books, const std::vector<INDEX>* rows) {
    std::vector<INDEX> all;
    if (rows == nullptr) {
        all.resize(static_cast<std::size_t>(symbols->size()));
        for (std::size_t i = 0; i < all.size(); ++i) all[i] = static_cast<INDEX>(i);
        rows = &all;
    }
    const auto keyOf = [&](INDEX row) {
        return books == nullptr ? symbols->getString(row)
                                : symbols->getString(row) + '\0' + std::to_string((*books)[static_cast<std::size_t>(row)]);
    };
    std::unordered_map<std::string, INDEX> readRow;
    readRow.reserve(rows->size());
    for (INDEX row : *rows) {
        const auto [entry, added] = readRow.emplace(keyOf(row), row);
        if (!added && !firstWins) entry->second = row;
    }
    if (readRow.size() == rows->size()) return;
    for (INDEX row : *rows) {
        const std::string symbol = symbols->getString(row);
        const INDEX read = readRow[keyOf(row)];
        if (read == row) continue;
        const std::string subject = "row " + std::to_string(row) + " of the " + table + " (" + Util::namedByEnds(symbol) +
                                    ", read from row " + std::to_string(read) + ")";
        backtestLog<severity_type::info>(PREFIX, subject, " is not read by the ", engine, " and is ignored.");
        hcxplugin::reportArgumentUnreadByEngine(subject, engine);
    }
}

bool hasTextColumn(const TableSP& given, const std::string& name) {
    const int index = given->getColumnIndex(name);
    if (index < 0) return false;
    const DATA_TYPE type = given->getColumnType(index);
    return type == DT_STRING || type == DT_SYMBOL;
}

void checkListedRows(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                     const ConstantSP& symbols, const std::vector<INDEX>& rows) {
    const bool listed =
        column.domain == D::listed || column.domain == D::optionType || column.domain == D::contractListed;
    if (!listed || values.isNull()) return;
    const std::vector<int>& taken = column.values;
    for (INDEX row : rows) {
        const int cell = values->getInt(row);
        if (cell != INT_MIN && std::find(taken.begin(), taken.end(), cell) != taken.end()) continue;
        // The rows given are those the list holds for: the refusal names the list alone.
        refuseReferenceCellAs(table, column, shownCell(values, row), row, symbols, hcxplugin::alternatives(taken));
    }
}

void checkShareColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                      const ConstantSP& symbols) {
    if (column.domain != D::share || values.isNull()) return;
    std::vector<double> buffer(Util::BUF_SIZE);
    for (INDEX start = 0, rows = values->size(); start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const double* cells = values->getDoubleConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            // NaN passes both comparisons: the reader refuses it as null
            if (cells[i] == NULL_DOUBLE || (cells[i] >= 0 && cells[i] <= 1) || std::isnan(cells[i])) continue;
            refuseReferenceCell(table, column, shownValue(cells[i]), start + i, symbols);
        }
    }
}

namespace {

// The first cell (its row and value) of a number column that `outside` refuses, read in whole
// blocks; false when none is.
template <typename Outside>
bool firstNumberOutside(const ConstantSP& values, Outside outside, INDEX& row, double& value) {
    std::vector<double> buffer(Util::BUF_SIZE);
    for (INDEX start = 0, rows = values->size(); start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        const double* cells = values->getDoubleConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            if (!outside(cells[i])) continue;
            row = start + i;
            value = cells[i];
            return true;
        }
    }
    return false;
}

bool isNumberColumn(const ConstantSP& values) {
    if (values.isNull() || !values->isVector()) return false;
    const DATA_CATEGORY category = values->getCategory();
    return category == INTEGRAL || category == FLOATING || category == DENARY;
}

}  // namespace

void checkWholeColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                      const ConstantSP& symbols) {
    if (column.type != DT_INT || !isNumberColumn(values) || values->getType() == DT_INT) return;
    if (values->getType() == DT_SHORT || values->getType() == DT_CHAR) return;
    INDEX row = 0;
    double value = 0;
    // Nulls are left to the column's own check; a whole double converts exactly.
    if (firstNumberOutside(values, notWholeInt, row, value)) {
        refuseReferenceCell(table, column, shownValue(value), row, symbols);
    }
}

void checkResolvedColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                         const ConstantSP& symbols) {
    if ((column.domain != D::resolved && column.domain != D::resolvedOrSpotOne) || !isNumberColumn(values)) return;
    INDEX row = 0;
    double value = 0;
    // NaN fails both comparisons; the null is the lowest double.
    auto outside = [](double cell) { return !(cell >= 1e-8 && cell <= MAX_REFERENCE_VALUE); };
    if (!firstNumberOutside(values, outside, row, value)) return;
    // The spot rule of a column is checked row by row, with its own text.
    refuseReferenceCellAs(table, column, values->isNull(row) ? "null" : shownValue(value), row, symbols,
                          resolvedRangeText());
}

void checkDateColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                     const ConstantSP& symbols, const std::vector<INDEX>* rows) {
    if ((column.domain != D::date && column.domain != D::optionDate) || values.isNull() || !values->isVector()) return;
    if (rows == nullptr) {
        if (!static_cast<Vector*>(values.get())->hasNull(0, values->size())) return;
        for (INDEX row = 0; row < values->size(); ++row) {
            if (values->isNull(row)) refuseReferenceCellAs(table, column, "null", row, symbols, "a date");
        }
        return;
    }
    for (INDEX row : *rows) {
        if (values->isNull(row)) refuseReferenceCellAs(table, column, "null", row, symbols, "a date");
    }
}

bool isBlankSymbol(std::string_view symbol) { return hcx::Util::isBlankText(symbol); }

INDEX firstBlankSymbolRow(const ConstantSP& symbols) {
    if (symbols.isNull() || !symbols->isVector()) return -1;
    // Read whole: "\0IF2404" is no blank symbol but one holding a NUL, refused as such.
    std::vector<HalcyraString*> buffer(Util::BUF_SIZE);
    for (INDEX start = 0, rows = symbols->size(); start < rows; start += Util::BUF_SIZE) {
        const int count = static_cast<int>(std::min<INDEX>(Util::BUF_SIZE, rows - start));
        HalcyraString* const* cells = symbols->getStringConst(start, count, buffer.data());
        for (int i = 0; i < count; ++i) {
            if (isBlankSymbol(cells[i]->view())) return start + i;
        }
    }
    return -1;
}

std::string symbolNulText(std::string_view symbol) {
    if (symbol.find('\0') == std::string_view::npos) return std::string();
    return "The symbol " + Util::nulInText(std::string(symbol), "symbol");
}

std::pair<INDEX, std::string> firstSymbolHoldingNul(const ConstantSP& symbols) {
    if (symbols.isNull() || !symbols->isArray()) return {-1, ""};
    Util::TextHoldingNul found = Util::firstTextHoldingNul(symbols);
    return {found.row, std::move(found.text)};
}

// A missing text and an empty one are one cell in a text column: it is named as both, since the
// frame may have given either.
std::string shownSymbol(const ConstantSP& symbols, INDEX row) {
    const std::string text = symbols->getString(row);
    return text.empty() ? EMPTY_TEXT_SHOWN : "\"" + text + "\"";
}

void checkSymbolColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& symbols) {
    if (column.domain != D::symbol) return;
    // A blank symbol is as empty as a missing one: its row would never be priced or traded.
    const INDEX row = firstBlankSymbolRow(symbols);
    if (row >= 0) refuseReferenceCell(table, column, shownSymbol(symbols, row), row, ConstantSP());
    const auto [nulRow, text] = firstSymbolHoldingNul(symbols);
    if (nulRow >= 0) {
        throw RuntimeException(PREFIX + "Invalid " + table + ": column [" + column.name + "] at row " +
                               std::to_string(nulRow) + ": " + symbolNulText(text));
    }
}

void refuseReferenceCell(const std::string& table, const ReferenceColumn& column, const std::string& value, INDEX row,
                         const ConstantSP& symbols) {
    throw RuntimeException(PREFIX + cellRefusal(table, column, value, row, symbols));
}

void refuseReferenceCellAs(const std::string& table, const ReferenceColumn& column, const std::string& value,
                           INDEX row, const ConstantSP& symbols, const std::string& expected) {
    throw RuntimeException(PREFIX + cellRefusal(table, column, value, row, symbols, expected));
}

void checkAdjustedContractRows(const std::string& table, const ConstantSP& exDates, const ConstantSP& strikes,
                               const ConstantSP& multipliers, const ConstantSP& symbols,
                               const std::vector<INDEX>* rows) {
    if (exDates.isNull() || strikes.isNull() || multipliers.isNull()) return;
    // A row without an exDate takes empty terms; terms given there are held to their domain all the
    // same, and said to be unread, so that a forgotten date does not drop them without a word.
    INDEX firstUndated = -1, undated = 0;
    auto check = [&](INDEX row) {
        const bool dated = !exDates->isNull(row);
        bool given = false;
        for (const auto& [name, values] : {std::pair{"adjStrikePrice", &strikes}, std::pair{"adjMultiplier", &multipliers}}) {
            const bool empty = (*values)->isNull(row);
            if (empty && !dated) continue;
            const double value = (*values)->getDouble(row);
            given = true;
            // A dated term beyond the bound is refused where it is read, naming its symbol.
            if (!empty && value > 0 && (dated || value <= MAX_REFERENCE_VALUE)) continue;
            refuseReferenceCellKeepingText(table, declaredReferenceColumn(table, name),
                                           empty ? "null" : shownValue(value), row, symbols,
                                           "adjStrikePrice and adjMultiplier must be positive.");
        }
        if (dated || !given) return;
        if (undated++ == 0) firstUndated = row;
    };
    if (rows != nullptr) {
        for (INDEX row : *rows) check(row);
    } else {
        for (INDEX row = 0, count = exDates->size(); row < count; ++row) check(row);
    }
    if (undated == 0) return;
    std::string where = "row " + std::to_string(firstUndated);
    if (symbols != nullptr && !symbols.isNull()) where += " (" + symbols->getString(firstUndated) + ")";
    if (undated > 1) where += " and " + std::to_string(undated - 1) + " more";
    const std::string text = "the " + table + " gives adjusted terms without an exDate at " + where +
                             ": they are not read.";
    backtestLog<severity_type::info>(PREFIX, text);
    hcxplugin::reportConfigKeyWarning("exDate", text);
}

void refuseReferenceCellKeepingText(const std::string& table, const ReferenceColumn& column, const std::string& value,
                                    INDEX row, const ConstantSP& symbols, const std::string& text) {
    throw hcxplugin::NotedRefusal(PREFIX + text, cellRefusal(table, column, value, row, symbols));
}

}  // namespace BacktestPlugin
}  // namespace hcx
