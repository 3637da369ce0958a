// The reference, account and funding tables the backtest engines read, declared once per column:
// its type, what it takes, whether it may be left out, and what it means. The engines read these
// columns only through the declaration (readReferenceColumns, declaredReferenceColumn), which also
// refuses a listed column's value outside its list before the table is taken.
#pragma once

#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "backtest/ReferenceRange.h"
#include "hcx/Constant.h"
#include "hcx/Table.h"
#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

enum class ColumnDomain {
    text,         // any text
    symbol,       // a non-blank text: a row without its symbol never matches a quotation
    date,         // a date; the engine that reads it says whether it may be empty
    dateOrEmpty,  // a date, or empty where its meaning says the engine does not read it
    time,         // a time, never empty
    perpetual,    // the symbol of a perpetual of the crypto reference
    flag,         // true or false
    positive,     // above 0, at most MAX_REFERENCE_VALUE
    notNegative,  // 0 or above, at most MAX_REFERENCE_VALUE
    share,        // from 0 to 1: a share of a value
    anySign,      // of magnitude at most MAX_REFERENCE_VALUE (a negative one means something: a fee rebate)
    listed,       // one of `values`
    unchecked,    // any value of its type as far as this declaration goes (the meaning says what the engine holds it to)
    stockCode,    // a code with its exchange, XSHG, XSHE or XBJE (600000.XSHG): the engine refuses another
    optionType,   // `values` on an option row of the multi-asset reference (another is refused); any on another row
    contractListed,  // `values` on a futures or option row of the multi-asset reference; any on a stock row
    optionDate,   // a date on an option row of the multi-asset reference; any, empty too, on another row
    contractPositive,  // positive on a futures or option row of the multi-asset reference; any on a stock row
    contractAnySign,   // anySign on a futures or option row of the multi-asset reference; any on a stock row
    optionStrike, // above 0 on an option row where an option account trades it (which refuses another); else any
    resolved,     // at least 1e-08, the step of the engine's decimals of 8 places, and at most MAX_REFERENCE_VALUE
    resolvedOrSpotOne,  // 1 on a spot row of the crypto reference, resolved on another
    positiveOrSpotOne,  // 1 on a spot row of the crypto reference, positive on another
    contractMargin,  // notNegative on a spot row of the crypto reference, positive on another
    decimalPrice,    // empty, or from 0 and below MAX_DECIMAL_PRICE
    decimalRate,     // never empty, of magnitude below MAX_DECIMAL_PRICE
};

struct ReferenceColumn {
    const char* name;
    DATA_TYPE type;
    ColumnDomain domain;
    std::vector<int> values;  // the values taken by a listed column
    const char* fallback;     // null: the column is required; else what the engine does without it
    const char* meaning;
    const char* requiredWith = nullptr;  // an optional column required when this other one is given
};

struct ReferenceTable {
    const char* name;     // as the refusals and the guides name it: "bond reference", "fundingRate", ...
    const char* readBy;   // the strategy groups that read it
    std::vector<ReferenceColumn> columns;
};

// Every declared table.
const std::vector<ReferenceTable>& referenceTables();
// The table named `name`; a name not declared is a fault of the reader, raised as such.
const ReferenceTable& referenceTable(const std::string& name);

// The declared column `column` of the table `table`, recorded as asked; a column the declaration
// lacks is a fault of the reader, raised as such, never read.
const ReferenceColumn& declaredReferenceColumn(const std::string& table, const std::string& column);
// The "table.column" asked of declaredReferenceColumn on this thread since the last call, which
// forgets them (for the tests). The first call starts the recording on its thread.
std::vector<std::string> takeAskedReferenceColumns();

// The names and types of the table's required columns, in declaration order.
std::vector<std::string> requiredColumnNames(const std::string& table);
std::vector<DATA_TYPE> requiredColumnTypes(const std::string& table);

// What a column takes, in words ("1, 2, 3, 4, 6 or 12", "above 0 and at most 1e+15").
std::string describeColumnDomain(const ReferenceColumn& column);
// The range check of a column of a numeric domain (positive, notNegative, share, anySign), whose
// refusal words the domain as describeColumnDomain does; another domain is a fault of the caller.
ReferenceRange rangeOfColumn(const ReferenceColumn& column);

// Refuses the first row whose value in `values` (column `column` of table `table`) lies outside a
// listed column's list, nulls included: "[PLUGIN::BACKTEST] Invalid <table>: column [<column>]
// holds <value> at row <row> (<symbol>), should be <what it takes>." `symbols` may be null.
void checkListedColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                       const ConstantSP& symbols);
// Says of each column of the user's table `given` that the declared table `table` does not name, or
// that `unreadHere` names (declared for another engine that reads the table), that the engine
// (`engine`, "futures engine") does not read it: logged and reported as an ignored key is. The
// `unreadHere` columns are said of `engineHere` where one is given (the engine as set up: "multiAsset
// engine without a futures account"), every other of `engine`.
void warnUnreadReferenceColumns(const TableSP& given, const std::string& table, const std::string& engine,
                                const std::vector<std::string>& unreadHere = {}, const std::string& engineHere = "");
// Says of each row of `symbols` (the symbol column of the table `table`) that a row of the same
// symbol replaces, once per row, that the engine does not read it, naming the row read instead: "row 0
// of the futures reference (RB2405, read from row 2) is not read by the futures engine and is
// ignored." Of a symbol's rows the first is read where `firstWins`, else the last. With `books`, a
// row replaces only rows of its symbol in the same book (a crypto account: one per row). With `rows`
// (ascending), only those rows are read at all: the others neither replace nor are said.
void warnRowsOfRepeatedSymbols(const ConstantSP& symbols, const std::string& table, const std::string& engine,
                               bool firstWins, const std::vector<int>* books = nullptr,
                               const std::vector<INDEX>* rows = nullptr);
// Whether `given` has a column `name` of text (STRING or SYMBOL). A column an engine as set up says it
// does not read is read only so: one of another type is left unread, not refused for its type.
bool hasTextColumn(const TableSP& given, const std::string& name);
// As checkListedColumn, for a column whose refusal keeps an established text that names no row: the
// refusal's message is "[PLUGIN::BACKTEST] " + `text`, and its note is checkListedColumn's message.
void checkListedColumnKeepingText(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                                  const ConstantSP& symbols, const std::string& text);
// As checkListedColumn over the given rows only (the rows of one asset of a combined table), each
// refusal naming its row as the whole table has it.
void checkListedRows(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                     const ConstantSP& symbols, const std::vector<INDEX>& rows);
// Refuses the first row whose value in a share column (ColumnDomain::share) lies outside 0 to 1, with
// checkListedColumn's text; nulls are left to the reader; nothing for a column of another domain.
void checkShareColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                      const ConstantSP& symbols);
// Whether a symbol is empty or blank (white space only, Unicode's too: hcx::Util::isBlankText):
// none such matches a quotation.
bool isBlankSymbol(std::string_view symbol);
// The first row of a symbol column whose symbol is empty or blank, -1 when none is; read in blocks.
INDEX firstBlankSymbolRow(const ConstantSP& symbols);
// Why a symbol holding a NUL names no instrument (read up to the NUL it would be another), shown
// whole; "" for a symbol without one. Every door that takes a symbol asks it.
std::string symbolNulText(std::string_view symbol);
// The first cell of a text vector, pair or matrix holding a NUL, with its whole text; {-1, ""} when
// none does, or for any other value. Read in blocks.
std::pair<INDEX, std::string> firstSymbolHoldingNul(const ConstantSP& symbols);
// A symbol cell as the refusals show it: quoted, so that a blank one is seen.
// How an empty text cell is named in a refusal.
inline const std::string EMPTY_TEXT_SHOWN = "null (an empty text)";
std::string shownSymbol(const ConstantSP& symbols, INDEX row);
// Refuses the first empty or blank cell of a symbol column (ColumnDomain::symbol), then the first
// holding a NUL, naming the table and the row, before any row is taken; nothing for a column of
// another domain.
void checkSymbolColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& symbols);
// Refuses the first cell of a column declared INT given as another number type whose value is no
// whole number an INT holds (2.5, 2^33), with checkListedColumn's text, before the engine converts it;
// nothing for a column declared otherwise or given as INT.
void checkWholeColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                      const ConstantSP& symbols);
// Refuses the first cell of a number column the engine holds at 8 places (ColumnDomain::resolved)
// outside its domain, nulls included, showing the value as given; nothing for another domain.
void checkResolvedColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                         const ConstantSP& symbols);
// Refuses the first empty cell of a date column (ColumnDomain::date, optionDate) among the given rows, or among
// all rows when `rows` is null, with checkListedColumn's text; nothing for a column of another domain.
void checkDateColumn(const std::string& table, const ReferenceColumn& column, const ConstantSP& values,
                     const ConstantSP& symbols, const std::vector<INDEX>* rows = nullptr);
// Raises the refusal of checkListedColumn for row `row`, whose value is shown as `value`.
[[noreturn]] void refuseReferenceCell(const std::string& table, const ReferenceColumn& column, const std::string& value,
                                      INDEX row, const ConstantSP& symbols);
// As refuseReferenceCell, for a rule of the row the column's domain does not say: "..., should be
// <expected>."
[[noreturn]] void refuseReferenceCellAs(const std::string& table, const ReferenceColumn& column,
                                        const std::string& value, INDEX row, const ConstantSP& symbols,
                                        const std::string& expected);

// Refuses the first of `rows` (every row when null) holding an exDate whose adjStrikePrice or
// adjMultiplier is empty or outside its domain, or holding such a term outside its domain without an
// exDate, with the established text and a note naming the cell; terms given without an exDate are
// said to be unread ("the <table> gives adjusted terms without an exDate at row 0 (X): they are not read.").
void checkAdjustedContractRows(const std::string& table, const ConstantSP& exDates, const ConstantSP& strikes,
                               const ConstantSP& multipliers, const ConstantSP& symbols,
                               const std::vector<INDEX>* rows);

// As refuseReferenceCell, keeping an established text naming no row, as checkListedColumnKeepingText.
[[noreturn]] void refuseReferenceCellKeepingText(const std::string& table, const ReferenceColumn& column,
                                                 const std::string& value, INDEX row, const ConstantSP& symbols,
                                                 const std::string& text);

}  // namespace BacktestPlugin
}  // namespace hcx
