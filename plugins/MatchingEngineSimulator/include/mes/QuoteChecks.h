// Checks of the quotes an engine is given, shared by the simulator's quote readers and the backtest
// engines that feed it: a price column must hold prices, and the price and quantity arrays of one
// book side must be of one length. Each check reads its columns in blocks, once per table.
#pragma once

#include <climits>
#include <functional>
#include <initializer_list>
#include <string>

#include "hcx/Constant.h"
#include "hcx/Table.h"
#include "hcx/simulator/SimulatorRecords.h"

namespace hcx {
namespace MatchingEnginePlugin {

// The prefix of the simulator's own refusals.
inline constexpr char kQuotePrefix[] = "[PLUGIN::MatchingEngineSimulator]: ";

// The magnitude from which a price of an engine keeping prices as 64-bit integers of `scale` units
// per unit can no longer be held (a little below 2^63 units).
inline double priceLimitOfScale(double scale) { return QUOTED_PRICE_UNITS / scale; }

// Refuses (RuntimeException, `prefix` first) a value of a price column that cannot be a price: below
// zero, NaN or infinite, or at or beyond `limit` (the magnitude the engine's price can no longer
// hold). An empty value (null) is no price and passes. `column` is a floating, integer or
// decimal vector, or an array vector of them; other types are left alone. The text names the column, the row,
// the row's symbol (from `symbols`, when given) and the value.
void checkQuotePrices(const ConstantSP& column, const std::string& name, double limit, const std::string& prefix,
                      const ConstantSP& symbols = ConstantSP());
// The same for the columns of `table` at `positions` (a negative position is a column not given),
// the symbol read from column `symbol`.
void checkQuotePriceColumns(const TableSP& table, int symbol, std::initializer_list<int> positions, double limit,
                            const std::string& prefix = kQuotePrefix);

// The same for yields (bond quotes given as yields), which may be negative: a yield is empty or a
// number above -limit and below limit.
void checkQuoteYieldColumns(const TableSP& table, int symbol, std::initializer_list<int> positions, double limit,
                            const std::string& prefix = kQuotePrefix);

// Refuses a value below zero (a null passes) of the quantity columns of `table` at `positions`
// (integers, decimals or doubles, or array vectors of them), naming the column, the row, its symbol
// (column `symbol`) and the value.
void checkQuoteQuantityColumns(const TableSP& table, int symbol, std::initializer_list<int> positions,
                               const std::string& prefix = kQuotePrefix);

// Whether no value of the price columns at `prices` (below `limit`) and of the quantity columns at
// `quantities` could be refused by checkQuotePriceColumns and checkQuoteQuantityColumns: one pass
// over the table's rows in blocks, from the last to the first, reading every column of a block
// together. False when it meets a doubtful value or a column it does not read; the column checks
// then run and name the refusal.
bool quoteValuesAllGood(const TableSP& table, std::initializer_list<int> prices, double limit,
                        std::initializer_list<int> quantities);

// Refuses a quote row whose symbol (column `symbol`, a negative position: not given) is empty or
// null, naming the row.
void checkQuoteSymbols(const TableSP& table, int symbol, const std::string& prefix = kQuotePrefix);

// Refuses a quote row whose time (column `time`, a negative position: not given) is empty or 0,
// naming the column, the row and its symbol (column `symbol`): the matcher would take an empty time
// as earlier than any time and match orders against it, and a time of 0 as no quote at all.
void checkQuoteTimes(const TableSP& table, int symbol, int time, const std::string& prefix = kQuotePrefix);

// The first empty row of the column at `position` (a negative position: not given) on which
// `counts` holds (every row without it), or -1.
INDEX firstEmptyRow(const TableSP& table, int position, const std::function<bool(INDEX)>& counts = {});

// Refuses a column at `positions` (a negative position: not given) whose values are not of the
// category at the same place, or that is an array where `arrays` says plain or the other way round,
// in checkColumnsType's words: the optional columns an engine takes without reading them are still
// of the kinds and shapes its schema declares.
void checkOptionalColumnKinds(const TableSP& table, std::initializer_list<int> positions,
                              std::initializer_list<DATA_CATEGORY> categories, std::initializer_list<bool> arrays);

// "row 3 (600000.XSHG)", or "row 3" without a symbol column; the column at `symbol` of `table`, or
// none for a position not given.
std::string rowText(INDEX row, const ConstantSP& symbols);
ConstantSP symbolColumn(const TableSP& table, int symbol);

// The first row of a millisecond time column (`times`) whose date is not `day`, or -1; `day` of
// kNoDay takes the first row's date. `day` receives the date the rows hold (as days since 1970).
constexpr long long kNoDay = LLONG_MIN;
INDEX firstRowOfAnotherDay(const ConstantSP& times, long long& day);

// The searches the checks run, for callers that word their own refusals: the table row of the first
// value of `column` that is no price (below zero, NaN, infinite or at or beyond `limit`; a null
// passes), of the first quantity below zero (a null passes), and of the first row whose two arrays
// hold different counts; -1 where there is none. `value`, `first` and `second` receive what was found.
INDEX firstNonPriceRow(const ConstantSP& column, double limit, double& value);
INDEX firstNegativeRow(const ConstantSP& column, double& value);
INDEX firstUnequalLengthRow(const ConstantSP& first, const ConstantSP& second, INDEX& firstCount, INDEX& secondCount);

// The first row of an array vector `column` holding more than `limit` values (its count into
// `count`), or -1; other columns have none. A column of at most `limit` values in all is passed at
// once; else its row ends are read in blocks.
INDEX firstRowOverLevels(const ConstantSP& column, INDEX limit, INDEX& count);

// The refusal of a row of more than `limit` levels: "the number of bidPrice, offerPrice, bidQty,
// offerQty must be less than " and the first count refused (limit + 1), so that the bound named is
// the one checked: exactly `limit` levels are taken.
std::string levelLimitText(INDEX limit);

// Refuses, before any row is read, the first row whose array at one of `positions` (a negative
// position is a column not given) holds more than `limit` levels: `text` (the engine's own), then
// the row, its symbol (column `symbol`), the column and its count.
void checkLevelLimit(const TableSP& table, int symbol, std::initializer_list<int> positions, INDEX limit,
                     const std::string& text, const std::string& prefix = kQuotePrefix);

// The most levels a book side of a quote row may hold, in every engine that reads book arrays (the
// stock and futures books keep their best 50 of them), and the refusal of a side beyond it.
constexpr int kMaxQuoteLevels = 1024;
// checkLevelLimit with that bound and text, over the price arrays of both sides.
void checkQuoteLevels(const TableSP& table, int symbol, int bidPrice, int offerPrice,
                      const std::string& prefix = kQuotePrefix);

// The first row whose text names no bond channel (END rows passed when asked), its text in `text`;
// -1 when every row names one.
INDEX firstUnknownChannelRow(const ConstantSP& column, const ConstantSP& names, bool endRowsPass, std::string& text);
// How a refusal names such a text of `column`: "symbolSource is 'XBOND'.", or for a text holding a NUL
// (read up to it, it could be a channel) "symbolSource 'X_BOND\x00a' holds a NUL character: ...".
std::string unknownChannelText(const std::string& column, const std::string& text);

// Refuses, before any row runs, the first row whose symbolSource (of `sources`) names no bond
// channel: kBondSourceText, then the row, its symbol (of `symbols`) and its source. With
// `endRowsPass`, the rows of the symbol "END" (a backtest's end marker) are not held to it.
inline const char* const kBondSourceText = "symbolSource must be X_BOND, ESP or CFFEX_BOND";
void checkBondSources(const ConstantSP& sources, const ConstantSP& symbols, bool endRowsPass,
                      const std::string& prefix = kQuotePrefix);

// One pair of array columns of a row that must hold as many values, with the engine's own text
// for a row where they do not (a negative position is a column not given).
struct LevelCountPair {
    int first;
    int second;
    const char* text;
};

// Refuses, before any row is read, the first row whose arrays of one of `pairs` hold different
// counts: the pair's own text, then the row, its symbol (column `symbol`) and both counts.
void checkLevelCounts(const TableSP& table, int symbol, std::initializer_list<LevelCountPair> pairs,
                      const std::string& prefix = kQuotePrefix);

// Refuses a row whose price array and quantity array (one book side) hold different counts of
// levels, naming the columns, the row and both counts. Columns that are not array vectors pass.
void checkBookSideLengths(const ConstantSP& prices, const std::string& priceName, const ConstantSP& qtys,
                          const std::string& qtyName, const std::string& prefix);
// Both sides of a book of `table`: (bid prices, bid quantities, offer prices, offer quantities).
void checkBookSides(const TableSP& table, int bidPrice, int bidQty, int offerPrice, int offerQty,
                    const std::string& prefix = kQuotePrefix);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
