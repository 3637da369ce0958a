/*
 * Table and dictionary helpers for feeding strategy callbacks and writing result tables. Appends
 * go through appendTableCols, which turns a reported error into an exception; appends to real-time
 * tables do nothing when no output table was given. The schema checks compare a user's table with
 * the columns the engine writes, position by position, because rows are appended that way. The
 * filters scan a column in blocks, collect row numbers and wrap them with the source table in a
 * SubTable.
 */
#include "backtest/TableUtil.h"

#include <algorithm>
#include <cctype>
#include <functional>
#include <string_view>
#include <unordered_map>

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/StringScalar.h"
#include "hcx/TextHash.h"
#include "hcx/TypeNames.h"
#include "hcx/Vector.h"
#include "hcx/VectorFactory.h"
#include "hcx/Void.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Rows read per step, and the size of the stack buffers. 2500 rows are read as 1024, 1024 and 452.
constexpr int BLOCK = 1024;

[[noreturn]] void wrongStructure(const std::string& name) {
    throw RuntimeException("[PLUGIN::BACKTEST] wrong table structure for " + name);
}

// The refusal of a real-time output table, with the columns the engine writes and where the given
// table first differs from them.
[[noreturn]] void wrongStructure(const std::string& name, const std::vector<std::string>& names,
                                 const std::vector<std::string>& types, const std::string& difference) {
    std::string expected;
    for (std::size_t i = 0; i < names.size(); ++i) expected += (i == 0 ? "" : ", ") + names[i] + " " + types[i];
    throw RuntimeException("[PLUGIN::BACKTEST] wrong table structure for " + name + ": " + difference +
                           "; expected the columns " + expected + ".");
}

// Column names are matched as the engine's queries match them: case aside.
bool sameColumnName(const std::string& a, const std::string& b) {
    // Sizes are compared first because std::equal reads as many characters of b as a has. The
    // casts matter because std::tolower is undefined for negative char values.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

// Covers both an unset pointer and an object that is itself a null value; the pointer has to be
// tested first.
bool isMissing(const TableSP& table) { return table.isNull() || table->isNull(); }

// Calls visit(row, text) for every row of a text column, reading it 1024 rows at a time.
template <class Visit>
void forEachText(const ConstantSP& column, Visit visit) {
    const INDEX n = column->size();
    HalcyraString* buffer[BLOCK];
    for (INDEX start = 0; start < n; start += BLOCK) {
        const int len = static_cast<int>(std::min<INDEX>(BLOCK, n - start));
        HalcyraString* const* texts = column->getStringConst(start, len, buffer);
        for (int i = 0; i < len; ++i) visit(start + i, texts[i]->view());
    }
}

// No rows gives an empty index vector, and so a view without rows rather than an error.
VectorSP indexVectorOf(const std::vector<int>& rows) {
    VectorSP index = Util::createIndexVector(0, 0);
    if (!rows.empty()) index->appendInt(rows.data(), static_cast<int>(rows.size()));
    return index;
}

// Per symbol of column 0, in first-seen order: its last row and the row before it (or the same
// row for a single one); returned sorted by symbol bytes.
struct LastRows {
    // The three vectors run in parallel: position i in each belongs to the same symbol.
    std::vector<std::string> symbols;
    std::vector<int> last;
    std::vector<int> previous;
};

// For a symbol column A, B, A the last rows are A=2 and B=1, the previous rows A=0 and B=1, and
// the result lists A before B.
LastRows lastRowsBySymbol(const TableSP& table) {
    // Maps a symbol to its position in the found vectors. The transparent comparison lets a
    // string_view be looked up, so a std::string is built only when a symbol is first seen.
    std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> slots;
    LastRows found;
    if (table->columns() > 0) {
        forEachText(table->getColumn(0), [&](INDEX row, std::string_view text) {
            auto it = slots.find(text);
            if (it == slots.end()) {
                slots.emplace(std::string(text), found.symbols.size());
                found.symbols.emplace_back(text);
                found.last.push_back(static_cast<int>(row));
                found.previous.push_back(static_cast<int>(row));
            } else {
                // The old last row has to be saved before it is overwritten, or both would name
                // the current row.
                found.previous[it->second] = found.last[it->second];
                found.last[it->second] = static_cast<int>(row);
            }
        });
    }
    // Sorts positions instead of the symbols themselves, so that one ordering can be applied to
    // all three vectors.
    std::vector<std::size_t> order(found.symbols.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return found.symbols[a] < found.symbols[b]; });
    LastRows sorted;
    for (std::size_t i : order) {
        // Moving the text out is fine as each position occurs once in order and the sort that
        // compares the symbols has finished.
        sorted.symbols.push_back(std::move(found.symbols[i]));
        sorted.last.push_back(found.last[i]);
        sorted.previous.push_back(found.previous[i]);
    }
    return sorted;
}

}  // namespace

// Failure is recognised by a non-empty error text; the inserted count is not looked at.
void appendTableCols(const TableSP& table, std::vector<ConstantSP> cols) {
    INDEX inserted = 0;
    std::string error;
    table->append(cols, inserted, error);
    if (!error.empty()) throw RuntimeException("[PLUGIN::BACKTEST] Append table failed: " + error);
}

// Passes the whole table as the single element of the column list.
void appendTable(const TableSP& target, const TableSP& rows) { appendTableCols(target, {rows}); }

void appendRealtimeTable(const TableSP& target, const TableSP& rows) {
    if (isMissing(target)) return;
    appendTable(target, rows);
}

// With withAccount, the account name is put in as the second column, repeated for every row. The
// columns are taken by value, so the caller's list is not extended.
void appendRealtimeCols(const TableSP& target, std::vector<ConstantSP> cols, bool withAccount, std::string accountName) {
    if (isMissing(target)) return;
    if (!withAccount) {
        appendTableCols(target, std::move(cols));
        return;
    }
    // A lone table is split into its columns first, since the account column has to go between
    // them. The local pointer keeps the table alive once cols is cleared.
    if (cols.size() == 1 && !cols[0].isNull() && cols[0]->getForm() == DF_TABLE) {
        ConstantSP table = cols[0];
        cols.clear();
        for (INDEX i = 0; i < table->columns(); ++i) cols.push_back(table->getColumn(i));
    }
    if (cols.empty()) throw RuntimeException("[PLUGIN::BACKTEST] Append table failed: no columns to append.");
    // The first column sets the row count for the account vector; a scalar there means a single
    // row.
    const INDEX n = cols[0]->isScalar() ? 1 : cols[0]->size();
    VectorSP account = Util::createVector(DT_STRING, n);
    for (INDEX i = 0; i < n; ++i) account->setString(i, accountName);
    cols.insert(cols.begin() + 1, account);
    appendTableCols(target, std::move(cols));
}

// Compares count and types by position; column names are not examined.
void checkTableSchema(const TableSP& table, const std::vector<DATA_TYPE>& types, const std::string& name) {
    if (table->columns() != static_cast<INDEX>(types.size())) wrongStructure(name);
    for (std::size_t i = 0; i < types.size(); ++i) {
        if (table->getColumn(static_cast<INDEX>(i))->getType() != types[i]) wrongStructure(name);
    }
}

namespace {

// A column's type as the refusal names it: with its scale where scales are held to.
std::string columnTypeText(const TableSP& table, INDEX column, bool withScale) {
    const DATA_TYPE type = table->getColumnType(static_cast<int>(column));
    const std::string name = Util::getDataTypeString(type);
    // Only decimal types carry a scale in their text, so for the others this is the plain type
    // name even when scales are compared.
    if (!withScale || Util::getCategory(type) != DENARY) return name;
    return name + "(" + std::to_string(table->getColumnExtraParam(static_cast<int>(column))) + ")";
}

// Compares by position, with names matched regardless of case. With withAccount, a STRING column
// is expected at index 1, after the first schema column. withScale also holds decimals to the same
// scale, and withTypes set to false leaves just the count and names to be checked.
void checkTableColumns(const TableSP& userTable, const TableSP& schemaTable, const std::string& name, bool withAccount,
                       bool withScale, bool withTypes = true) {
    const INDEX shift = withAccount ? 1 : 0;
    std::vector<std::string> names;
    std::vector<std::string> types;
    for (INDEX i = 0; i < schemaTable->columns(); ++i) {
        names.push_back(schemaTable->getColumnName(static_cast<int>(i)));
        types.push_back(columnTypeText(schemaTable, i, withScale));
        if (i == 0 && withAccount) {
            names.emplace_back("account");
            types.push_back(Util::getDataTypeString(DT_STRING));
        }
    }
    // Tested before the loop so that the positions read from the user's table below exist.
    if (userTable->columns() != static_cast<INDEX>(names.size())) {
        wrongStructure(name, names, types, "the table has " + std::to_string(userTable->columns()) + " columns");
    }
    for (INDEX i = 0; i < schemaTable->columns(); ++i) {
        // With an account column, schema columns 0, 1 and 2 are found at 0, 2 and 3 of the user's
        // table.
        const INDEX userColumn = i > 0 ? i + shift : i;
        // Rows are appended by position: a column of the right type under another name would take
        // another column's values.
        const std::string& userName = userTable->getColumnName(static_cast<int>(userColumn));
        const std::string& schemaName = schemaTable->getColumnName(static_cast<int>(i));
        if (!sameColumnName(userName, schemaName)) {
            wrongStructure(name, names, types,
                           "its column " + std::to_string(userColumn + 1) + " is " + userName + " where " +
                               schemaName + " is written");
        }
        // A decimal column of another scale would round the values written into it.
        const std::string given = columnTypeText(userTable, userColumn, withScale);
        const std::string written = columnTypeText(schemaTable, i, withScale);
        if (withTypes && (schemaTable->getColumnType(static_cast<int>(i)) !=
                              userTable->getColumnType(static_cast<int>(userColumn)) ||
                          given != written)) {
            wrongStructure(name, names, types,
                           "its column " + std::to_string(userColumn + 1) + " (" + userName + ") is " + given +
                               " where " + schemaName + " is " + written);
        }
    }
    // The loop above steps over index 1, so the type of the account column is checked separately.
    if (withAccount && userTable->getColumnType(1) != DT_STRING) {
        throw RuntimeException("[PLUGIN::BACKTEST] the first column must be STRING for " + name);
    }
}

}  // namespace

// Decimal scales are not compared here, unlike in the indicator checks below.
void checkRealtimeTableSchema(const TableSP& userTable, const TableSP& schemaTable, const std::string& name,
                              bool withAccount) {
    checkTableColumns(userTable, schemaTable, name, withAccount, false);
}

void checkIndicatorTableSchema(const TableSP& userTable, const TableSP& schemaTable, const std::string& name) {
    checkTableColumns(userTable, schemaTable, name, false, true);
}

// Accepts differing types as long as the number, order and names of the columns agree.
void checkIndicatorTableNames(const TableSP& userTable, const TableSP& schemaTable, const std::string& name) {
    checkTableColumns(userTable, schemaTable, name, false, true, false);
}

void setDictionary(const DictionarySP& dict, const std::vector<ConstantSP>& keys, const std::vector<ConstantSP>& values) {
    // Checked before anything is set, so a mismatch leaves the dictionary as it was.
    if (keys.size() != values.size()) {
        throw RuntimeException("[PLUGIN::BACKTEST] The sizes of dictionary keys and values are not consistent.");
    }
    for (std::size_t i = 0; i < keys.size(); ++i) dict->set(keys[i], values[i]);
}

void setDictionaryStr(const DictionarySP& dict, const std::vector<std::string>& keys, const std::vector<std::string>& values) {
    if (keys.size() != values.size()) {
        throw RuntimeException("[PLUGIN::BACKTEST] The sizes of dictionary keys and values are not consistent.");
    }
    for (std::size_t i = 0; i < keys.size(); ++i) dict->set(ConstantSP(new String(keys[i])), ConstantSP(new String(values[i])));
}

// Pairs keys and values by position, which relies on keys() and values() listing entries in the
// same order. The new dictionary takes over the key and value types, and stores what getValue()
// returns for each value.
DictionarySP deppcopyDictionary(const DictionarySP& dict) {
    DictionarySP copy = Util::createDictionary(dict->getKeyType(), nullptr, dict->getType(), nullptr, true);
    ConstantSP keys = dict->keys();
    ConstantSP values = dict->values();
    for (INDEX i = 0; i < keys->size(); ++i) copy->set(keys->get(i), values->get(i)->getValue());
    return copy;
}

// A null table gives a Void, while a table without rows gives an empty dictionary.
ConstantSP parseTableMsgToDict(const TableSP& table) {
    if (table.isNull()) return new Void(false, false);
    DictionarySP dict = Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr, true);
    parseTableMsgToDict(table, dict);
    return dict;
}

// Adds to the dictionary without clearing it, so entries for symbols not in this table remain.
// When a symbol occurs more than once, its last row is the one kept.
void parseTableMsgToDict(const TableSP& table, const DictionarySP& dict) {
    if (table.isNull()) return;
    const INDEX rows = table->size();
    if (rows == 0) return;
    // Keyed by symbol: a layout that leads with another column (the crypto contract type) would
    // otherwise fold the symbols sharing its value into one entry.
    const int symbolColumn = table->getColumnIndex("symbol");
    ConstantSP symbols = table->getColumn(symbolColumn >= 0 ? symbolColumn : 0);
    for (INDEX i = 0; i < rows; ++i) dict->set(symbols->getString(i), table->get(i));
}

std::vector<ConstantSP> splitTableCols(const TableSP& table) {
    std::vector<ConstantSP> cols;
    for (INDEX i = 0; i < table->columns(); ++i) cols.push_back(table->getColumn(i));
    return cols;
}

// The row numbers found in symbolColumn are applied to table, so the two must have their rows in
// the same order. The match is exact, including case.
SubTableSP getSubTableFilterBySymbol(const TableSP& table, const ConstantSP& symbolColumn, const std::string& symbol) {
    std::vector<int> rows;
    forEachText(symbolColumn, [&](INDEX row, std::string_view text) {
        if (text == symbol) rows.push_back(static_cast<int>(row));
    });
    return new SubTable(table, indexVectorOf(rows));
}

// Returns matching row numbers in ascending order, or none when the column comes back null.
std::vector<int> rowsWhereIntColumnIs(const TableSP& table, const std::string& column, int value) {
    std::vector<int> rows;
    const ConstantSP values = table->getColumn(column);
    if (values.isNull()) return rows;
    const int total = static_cast<int>(table->rows());
    int block[BLOCK];
    for (int start = 0; start < total; start += BLOCK) {
        const int count = std::min(BLOCK, total - start);
        const int* read = values->getIntConst(start, count, block);
        // Reads through the returned pointer, not through block, which is only the buffer offered
        // to the call.
        for (int i = 0; i < count; ++i) {
            if (read[i] == value) rows.push_back(start + i);
        }
    }
    return rows;
}

SubTableSP rowsWhereIntColumnIsView(const TableSP& table, const std::string& column, int value) {
    return new SubTable(table, indexVectorOf(rowsWhereIntColumnIs(table, column, value)));
}

// Keeps the last row of each symbol, in symbol order and not in table order. Under saveIndex the
// caller receives the same index object that the view is built on; otherwise indexVector is left
// untouched.
SubTableSP filterTable(const TableSP& table, ConstantSP& indexVector, bool saveIndex) {
    LastRows found = lastRowsBySymbol(table);
    VectorSP index = indexVectorOf(found.last);
    if (saveIndex) indexVector = index;
    return new SubTable(table, index);
}

// Also sets previousRows to the row before the last for each symbol. Both views have one row per
// symbol in the same order, so row i of one matches row i of the other; a symbol with a single row
// shows that row in both.
SubTableSP filterTableWithIndicator(const TableSP& table, ConstantSP& indexVector, bool saveIndex, TableSP& previousRows) {
    LastRows found = lastRowsBySymbol(table);
    VectorSP index = indexVectorOf(found.last);
    if (saveIndex) indexVector = index;
    previousRows = new SubTable(table, indexVectorOf(found.previous));
    return new SubTable(table, index);
}

}  // namespace BacktestPlugin
}  // namespace hcx
