// The quotation handler: message texts into typed buffers, and the table and dictionary views.
#include "hcx/QuotationHandler.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <string_view>
#include <type_traits>
#include <unordered_map>

#include "hcx/ArrayVector.h"
#include "hcx/ContainerFactory.h"
#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/ScalarFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/TypeNames.h"
#include "hcx/TypeTraits.h"
#include "hcx/VectorFactory.h"
#include "hcx/RowGather.h"

namespace hcx {

namespace {

const std::string& schemaError() {
    static const std::string prefix = "QuotationHandler: ";
    return prefix;
}

// The whole text must be a number that fits T: from_chars stops at the first foreign character,
// and the end test turns that into a refusal. So "12a", " 12" and "+12" fail, as does a value out
// of range.
template <class T>
bool parseInteger(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end;
}

// from_chars also accepts texts such as "inf" and "nan", which the isfinite test refuses. As with
// integers, leftover characters refuse the text.
template <class T>
bool parseFloating(std::string_view text, T& out) {
    const char* end = text.data() + text.size();
    auto result = std::from_chars(text.data(), end, out);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(out);
}

// Appends the raw bytes of the value in the machine's own layout. memcpy is used because a
// position in a byte buffer need not be aligned for T. appendBlock later reads the bytes back as
// the same type.
template <class T>
void put(std::vector<unsigned char>& bytes, T value) {
    const size_t at = bytes.size();
    bytes.resize(at + sizeof(T));
    std::memcpy(bytes.data() + at, &value, sizeof(T));
}

// The types a message cell can hold: the fixed-width rows of the type table and the texts.
using MessageCellTypes = TypeSet<DT_BOOL, DT_CHAR, DT_SHORT, DT_INT, DT_LONG, DT_DATE, DT_MONTH, DT_TIME, DT_MINUTE,
                                 DT_SECOND, DT_DATETIME, DT_DATEHOUR, DT_TIMESTAMP, DT_NANOTIME, DT_NANOTIMESTAMP,
                                 DT_FLOAT, DT_DOUBLE, DT_STRING, DT_SYMBOL>;

// Decides by how a type is stored rather than by listing types, so cellStepsOf needs no separate
// list of text types.
template <DATA_TYPE Type>
constexpr bool isTextRow = std::is_same_v<typename TypeTraits<Type>::type, HalcyraString*>;

// A non-empty value text of `Type`: BOOL as true/false/1/0, CHAR as a small integer, temporal
// types in their text form, other numbers as written; false when refused.
template <DATA_TYPE Type>
bool parseText(std::string_view text, typename TypeTraits<Type>::type& out) {
    using T = typename TypeTraits<Type>::type;
    if constexpr (Type == DT_BOOL) {
        // The match is exact and case-sensitive: "True" or "2" is refused.
        if (text == "true" || text == "1") out = 1;
        else if (text == "false" || text == "0") out = 0;
        else return false;
        return true;
    } else if constexpr (Type == DT_CHAR) {
        // Parsing into signed char reads digits as a number, so "65" gives 65 and "A" is refused.
        // It also fixes the range at -128 to 127 on platforms where plain char is unsigned.
        signed char v;
        if (!parseInteger(text, v)) return false;
        out = static_cast<char>(v);
        return true;
    } else if constexpr (hasTextParse<Type>) {
        // This branch stands before the numeric ones so that a type with a text form of its own is
        // not read as a bare number.
        const std::optional<T> parsed = TypeTraits<Type>::parse(text);
        if (parsed) out = *parsed;
        return parsed.has_value();
    } else if constexpr (std::is_floating_point_v<T>) {
        return parseFloating(text, out);
    } else {
        return parseInteger(text, out);
    }
}

// Appends one value of `Type` parsed from `text` (null when empty); false when refused.
template <DATA_TYPE Type>
bool appendParsed(std::string_view text, std::vector<unsigned char>& bytes) {
    // The value starts as the type's null, which is what an empty cell stores. A refused text
    // returns before put, so it adds no bytes of its own.
    typename TypeTraits<Type>::type value = TypeTraits<Type>::null();
    if (!text.empty() && !parseText<Type>(text, value)) return false;
    put(bytes, value);
    return true;
}

// n counts values, not bytes. The data must be a buffer that put filled with values of this same
// Type, since the bytes are simply viewed as T.
template <DATA_TYPE Type>
bool appendBlock(Vector& vector, const unsigned char* data, INDEX n) {
    using T = typename TypeTraits<Type>::type;
    return TypeTraits<Type>::append(vector, reinterpret_cast<const T*>(data), n);
}

// How the values of a type are read from messages: bytes of one value (0 for texts, -1 for a type
// no cell can hold), and for fixed widths the parse of one value and the block append.
struct CellSteps {
    // The defaults mark a type that no cell can hold, so a plain CellSteps{} is enough to report
    // one.
    int width = -1;
    bool (*parseValue)(std::string_view text, std::vector<unsigned char>& bytes) = nullptr;
    bool (*appendValues)(Vector& vector, const unsigned char* data, INDEX n) = nullptr;
};

CellSteps cellStepsOf(DATA_TYPE type) {
    // Turns the runtime type into a compile-time tag, so the right template instances can be
    // stored as function pointers. A type outside MessageCellTypes reaches the last lambda and
    // comes back with width -1.
    return visitType(
        MessageCellTypes{}, type,
        [](auto tag) {
            constexpr DATA_TYPE Type = tag();
            if constexpr (isTextRow<Type>) {
                return CellSteps{0, nullptr, nullptr};
            } else {
                return CellSteps{static_cast<int>(sizeof(typename TypeTraits<Type>::type)), &appendParsed<Type>,
                                 &appendBlock<Type>};
            }
        },
        [] { return CellSteps{}; });
}

// Calls visit(field) for every field of `text` between separators; stops at the first false.
template <class Visit>
bool forEachField(std::string_view text, char separator, Visit&& visit) {
    // There is always one field more than there are separators: "a,,b" gives "a", "" and "b", "a,"
    // gives "a" and "", and an empty text gives one empty field. Callers that treat empty text
    // differently must test for it first.
    size_t start = 0;
    while (true) {
        const size_t at = text.find(separator, start);
        if (!visit(text.substr(start, at == std::string_view::npos ? std::string_view::npos : at - start))) return false;
        if (at == std::string_view::npos) return true;
        start = at + 1;
    }
}

std::vector<std::string> columnNames(const Table& table) {
    std::vector<std::string> names;
    for (INDEX i = 0; i < table.columns(); ++i) names.push_back(table.getColumnName(i));
    return names;
}

std::vector<ConstantSP> columnsOf(const Table& table) {
    std::vector<ConstantSP> columns;
    for (INDEX i = 0; i < table.columns(); ++i) columns.push_back(table.getColumn(i));
    return columns;
}

// A copy of an indicator output's column: the output is cleared after each delivery.
ConstantSP copyColumn(const Table& output, INDEX column) { return output.getColumn(column)->getValue(); }

// Indicator rows are matched to messages purely by position, so a differing row count would pair
// values with the wrong messages. The kind text carries its own trailing space, or is empty for
// the combined output.
void checkOutputRows(const TableSP& output, INDEX rows, const char* kind) {
    if (output->size() != rows)
        throw RuntimeException(schemaError() + "the " + kind + "indicator table has " + std::to_string(output->size()) +
                               " rows for " + std::to_string(rows) + " messages.");
}

}  // namespace

void QuotationHandler::setSchema(Heap*, const TableSP& schemaTable, int symbolCol, int kindCol, int) {
    if (schemaTable.isNull() || schemaTable->columns() == 0)
        throw RuntimeException(schemaError() + "the schema table must have columns.");
    const int count = schemaTable->columns();
    if (symbolCol < 0 || symbolCol >= count || kindCol < 0 || kindCol >= count)
        throw RuntimeException(schemaError() + "the symbol and kind columns must lie in the schema.");
    // The new columns are built aside and moved in only after every check, so a refused schema
    // leaves the previous one and its messages untouched.
    std::vector<Column> columns(count);
    for (int i = 0; i < count; ++i) {
        Column& column = columns[i];
        column.name = schemaTable->getColumnName(i);
        column.type = schemaTable->getColumnType(i);
        // An array type is its element type plus ARRAY_TYPE_BASE, so subtracting the base gives
        // the type in which single values are parsed and stored.
        column.valueType = isArrayType(column.type) ? static_cast<DATA_TYPE>(column.type - ARRAY_TYPE_BASE) : column.type;
        const CellSteps steps = cellStepsOf(column.valueType);
        // Arrays of texts are refused as well as unknown types: array cells are kept as bytes and
        // counted by dividing by the width, which is 0 for texts.
        if (steps.width < 0 || (isArrayType(column.type) && steps.width == 0))
            throw RuntimeException(schemaError() + "column " + column.name + " of type " +
                                   Util::getDataTypeString(column.type) + " cannot be read from a message.");
        column.width = steps.width;
        column.parseValue = steps.parseValue;
        column.appendValues = steps.appendValues;
    }
    // groupBySymbol reads the symbols from the column's texts, and parseRow fills those only for
    // text columns.
    if (columns[symbolCol].type != DT_STRING && columns[symbolCol].type != DT_SYMBOL)
        throw RuntimeException(schemaError() + "the symbol column " + columns[symbolCol].name + " must be STRING or SYMBOL.");
    columns_ = std::move(columns);
    symbolCol_ = symbolCol;
    kindCol_ = kindCol;
    // The new columns have empty buffers, so the row count and the cached table must start afresh
    // with them.
    rows_ = 0;
    table_ = TableSP();
}

void QuotationHandler::appendCombineQuotation(const std::string& text) {
    if (columns_.empty()) throw RuntimeException(schemaError() + "no schema was set.");
    // parseRow appends cell by cell and may fail halfway, leaving some columns one row longer than
    // others. Cutting all of them back to rows_ restores equal lengths before the exception
    // leaves, so later messages can still be appended.
    if (!parseRow(text)) {
        truncate(rows_);
        throw RuntimeException("Invalid quotation message: " + text);
    }
    // The row counts only once every cell is stored. The cached table is dropped only now, because
    // a refused message leaves the rows unchanged and the cache still valid.
    ++rows_;
    table_ = TableSP();
}

bool QuotationHandler::parseRow(const std::string& text) {
    size_t field = 0;
    const bool parsed = forEachField(text, ',', [&](std::string_view cell) {
        // Refuses a message with more cells than the schema has columns; the final comparison
        // refuses one with fewer.
        if (field >= columns_.size()) return false;
        Column& column = columns_[field++];
        if (column.width == 0) {
            // The cell is only a view into the message, so the text is copied. Cells are split at
            // every comma with no quoting, so a text value can't contain one.
            column.texts.emplace_back(cell);
            return true;
        }
        if (!isArrayType(column.type)) return column.parseValue(cell, column.bytes);
        // An empty cell is an array without values, whereas an empty piece between bars, as in
        // "1||2", refuses the message. The emptiness test is needed because forEachField would
        // report an empty cell as one empty piece.
        if (!cell.empty() && !forEachField(cell, '|', [&](std::string_view value) {
                return !value.empty() && column.parseValue(value, column.bytes);
            }))
            return false;
        // Records the running count of values after this row, not the row's own length. Cells
        // "10|20", "" and "30" in three messages give ends 2, 2 and 3.
        column.rowEnds.push_back(static_cast<INDEX>(column.bytes.size() / column.width));
        return true;
    });
    return parsed && field == columns_.size();
}

// Drops everything past the first `rows` messages (the remains of a refused text included).
void QuotationHandler::truncate(INDEX rows) {
    // Expects every column to hold at least the given number of rows, so the resizes only shrink.
    // After a refused message, columns the parser never reached already have the right length and
    // don't change.
    for (Column& column : columns_) {
        if (column.width == 0) {
            column.texts.resize(rows);
        } else if (isArrayType(column.type)) {
            column.rowEnds.resize(rows);
            // rowEnds is shortened first, so its last entry is the value count of the rows kept.
            // With ends 2, 2, 3 and a width of 4, keeping two rows leaves 2 * 4 = 8 bytes. Zero
            // rows are handled apart because back() needs an element. Values of a half-read array
            // cell are cut off too.
            column.bytes.resize(static_cast<size_t>(rows == 0 ? 0 : column.rowEnds.back()) * column.width);
        } else {
            column.bytes.resize(static_cast<size_t>(rows) * column.width);
        }
    }
}

void QuotationHandler::clear() {
    // Empties the buffers but keeps the schema, so new messages can follow at once. The vectors
    // keep their capacity for reuse.
    truncate(0);
    rows_ = 0;
    table_ = TableSP();
}

VectorSP QuotationHandler::buildColumn(const Column& column) const {
    if (column.width == 0) {
        VectorSP vector(Util::createVector(column.type, 0, rows_));
        if (rows_ > 0 && !vector->appendString(column.texts.data(), rows_))
            throw RuntimeException(schemaError() + "cannot build column " + column.name + ".");
        return vector;
    }
    // For an array column this is the number of values across all rows, which can be more or fewer
    // than rows_; for other columns the two are equal.
    const INDEX values = static_cast<INDEX>(column.bytes.size() / column.width);
    VectorSP valueVector(Util::createVector(column.valueType, 0, values));
    if (values > 0 && !column.appendValues(*valueVector, column.bytes.data(), values))
        throw RuntimeException(schemaError() + "cannot build column " + column.name + ".");
    if (!isArrayType(column.type)) return valueVector;
    // The row ends become the index of the array vector, telling where each row's values stop
    // within the flat value vector.
    VectorSP index(Util::createVector(DT_INT, 0, rows_));
    if (rows_ > 0) index->appendInt(column.rowEnds.data(), rows_);
    return VectorSP(new FastArrayVector(index, valueVector, false));
}

TableSP QuotationHandler::getTable() {
    if (columns_.empty()) throw RuntimeException(schemaError() + "no schema was set.");
    // Until a message is accepted, the handler is cleared or a schema is set, repeated calls
    // return the same table object, so callers share it with the cache.
    if (!table_.isNull()) return table_;
    std::vector<std::string> names;
    std::vector<ConstantSP> vectors;
    for (const Column& column : columns_) {
        names.push_back(column.name);
        vectors.push_back(buildColumn(column));
    }
    table_ = TableSP(Util::createTable(names, vectors));
    return table_;
}

void QuotationHandler::groupBySymbol(std::vector<std::string>& symbols,
                                     std::vector<std::vector<INDEX>>& rowsOfSymbol) const {
    const std::vector<std::string>& texts = columns_[symbolCol_].texts;
    // The keys are views into the column's texts, which don't change during this call. Views into
    // symbols would not do, as its strings may move when that vector grows.
    std::unordered_map<std::string_view, size_t> position;
    for (INDEX row = 0; row < rows_; ++row) {
        // The size of symbols is the position a new symbol is about to take; for a known symbol
        // emplace changes nothing and returns the existing entry. Symbols A, B, A give symbols {A,
        // B} with rows {0, 2} and {1}, so symbols stay in order of first appearance and rows in
        // message order.
        auto [it, added] = position.emplace(texts[row], symbols.size());
        if (added) {
            symbols.push_back(texts[row]);
            rowsOfSymbol.emplace_back();
        }
        rowsOfSymbol[it->second].push_back(row);
    }
}

// Makes one table per symbol, holding its rows in message order. The row numbers come from the
// handler's own buffers, so the table passed in must have exactly one row per message, in the same
// order.
ConstantSP QuotationHandler::splitBySymbol(const TableSP& table) const {
    std::vector<std::string> symbols;
    std::vector<std::vector<INDEX>> rowsOfSymbol;
    groupBySymbol(symbols, rowsOfSymbol);
    const std::vector<std::string> names = columnNames(*table);
    const std::vector<ConstantSP> columns = columnsOf(*table);
    DictionarySP dict(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    for (size_t s = 0; s < symbols.size(); ++s) {
        const std::vector<INDEX>& rows = rowsOfSymbol[s];
        std::vector<ConstantSP> picked;
        for (const ConstantSP& column : columns)
            picked.push_back(gatherRows(VectorSP(static_cast<Vector*>(column.get())), rows.data(), static_cast<INDEX>(rows.size())));
        dict->set(symbols[s], ConstantSP(Util::createTable(names, picked)));
    }
    return dict;
}

ConstantSP QuotationHandler::lastRowBySymbol(const TableSP& table) const {
    std::vector<std::string> symbols;
    std::vector<std::vector<INDEX>> rowsOfSymbol;
    groupBySymbol(symbols, rowsOfSymbol);
    DictionarySP dict(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr));
    // Row lists ascend and a symbol is listed only once it has a row, so back() always exists and
    // is the symbol's latest message.
    for (size_t s = 0; s < symbols.size(); ++s) dict->set(symbols[s], table->get(rowsOfSymbol[s].back()));
    return dict;
}

// Puts the indicator columns beside the message columns, row by row. The output must have one row
// for each buffered message.
TableSP QuotationHandler::joinIndicators(const TableSP& output) {
    TableSP table = getTable();
    if (output.isNull()) throw RuntimeException(schemaError() + "the indicator table is missing.");
    checkOutputRows(output, rows_, "");
    std::vector<std::string> names = columnNames(*table);
    std::vector<ConstantSP> columns = columnsOf(*table);
    // The output's first column is left out; only the columns after it are added.
    for (INDEX i = 1; i < output->columns(); ++i) {
        names.push_back(output->getColumnName(i));
        columns.push_back(copyColumn(*output, i));
    }
    return TableSP(Util::createTable(names, columns));
}

// With a schema but no messages the result is an empty dictionary; without a schema getTable
// throws.
ConstantSP QuotationHandler::getDict() { return lastRowBySymbol(getTable()); }

ConstantSP QuotationHandler::getTickDict() { return splitBySymbol(getTable()); }

ConstantSP QuotationHandler::getTickDictWithIndicator(const TableSP& output) { return splitBySymbol(joinIndicators(output)); }

TableSP QuotationHandler::getTickTableWithIndicator(const TableSP& output) { return joinIndicators(output); }

// Gives each symbol only its latest message with the indicators beside it, where
// getTickDictWithIndicator keeps all of the symbol's rows.
ConstantSP QuotationHandler::getSnapshotBarDictWithIndicator(const TableSP& output) {
    return lastRowBySymbol(joinIndicators(output));
}

TableSP QuotationHandler::getSnapshotBarTableWithIndicator(const TableSP& output) { return joinIndicators(output); }

// Merges two outputs, each with rows for just one kind of message, back into message order and
// then splits the result by symbol. Either output may be null; its messages then hold nulls in the
// indicator columns.
ConstantSP QuotationHandler::getEntrustTradeDictWithIndicator(const TableSP& entrustOutput, const TableSP& tradeOutput) {
    TableSP table = getTable();
    const Column& kind = columns_[kindCol_];
    // Checked here rather than in setSchema, because this is the only view that reads numbers from
    // the kind column.
    if (isArrayType(kind.type) || Util::getCategory(kind.type) != INTEGRAL)
        throw RuntimeException(schemaError() + "the message-kind column " + kind.name + " must be integral.");
    // Each message's source: its kind and its position among the messages of that kind.
    std::vector<bool> isEntrust(rows_);
    std::vector<INDEX> positionInKind(rows_);
    INDEX entrustCount = 0, tradeCount = 0;
    ConstantSP kinds = table->getColumn(kindCol_);
    for (INDEX row = 0; row < rows_; ++row) {
        // Kind 0 is an entrust message; any other value, null included, counts as a trade.
        isEntrust[row] = !kinds->isNull(row) && kinds->getLong(row) == 0;
        // Each kind is numbered on its own, which gives a message's row in that kind's output.
        // Kinds 0, 1, 0, 0, 1 get positions 0, 0, 1, 2, 1 and end with counts of 3 and 2.
        positionInKind[row] = isEntrust[row] ? entrustCount++ : tradeCount++;
    }
    if (!entrustOutput.isNull()) checkOutputRows(entrustOutput, entrustCount, "entrust ");
    if (!tradeOutput.isNull()) checkOutputRows(tradeOutput, tradeCount, "trade ");

    struct Extra {
        std::string name;
        DATA_TYPE type;
        int scale;
        // A column found in just one output leaves the other pointer empty, and the copy loop then
        // leaves that kind's rows null.
        ConstantSP fromEntrust, fromTrade;
    };
    std::vector<Extra> extras;
    auto addColumns = [&](const TableSP& output, bool entrust) {
        if (output.isNull()) return;
        for (INDEX i = 1; i < output->columns(); ++i) {
            const std::string& name = output->getColumnName(i);
            const DATA_TYPE type = output->getColumnType(i);
            if (isArrayType(type))
                throw RuntimeException(schemaError() + "indicator column " + name + " must not be an array.");
            // Columns are matched by name, so one name in both outputs becomes a single result
            // column. The pointer is used only within this pass of the loop, since a later
            // push_back may move the elements.
            Extra* extra = nullptr;
            for (Extra& e : extras)
                if (e.name == name) extra = &e;
            if (extra == nullptr) {
                extras.push_back({name, type, output->getColumnExtraParam(i), ConstantSP(), ConstantSP()});
                extra = &extras.back();
            } else if (extra->type != type) {
                // Both outputs write into the same result vector, so a shared name needs one type.
                // The scale is taken from the output that introduced the name.
                throw RuntimeException(schemaError() + "indicator column " + name + " has two types.");
            }
            (entrust ? extra->fromEntrust : extra->fromTrade) = output->getColumn(i);
        }
    };
    // Entrust columns are added first and so come first in the result; trade columns with new
    // names follow.
    addColumns(entrustOutput, true);
    addColumns(tradeOutput, false);

    std::vector<std::string> names = columnNames(*table);
    std::vector<ConstantSP> columns = columnsOf(*table);
    for (const Extra& extra : extras) {
        VectorSP vector(Util::createVector(extra.type, rows_, 0, true, extra.scale));
        if (vector.isNull()) throw RuntimeException(schemaError() + "indicator column " + extra.name + " has an unsupported type.");
        // Every row starts as null, so rows whose kind has no source for this column need no
        // further handling.
        vector->fill(0, rows_, Util::createNullConstant(extra.type, extra.scale));
        // Copy runs of consecutive messages of one kind: their indicator rows are consecutive too.
        for (INDEX row = 0; row < rows_;) {
            INDEX end = row + 1;
            while (end < rows_ && isEntrust[end] == isEntrust[row]) ++end;
            const ConstantSP& source = isEntrust[row] ? extra.fromEntrust : extra.fromTrade;
            // For kinds 0, 1, 0, 0, 1 the runs are row 0, row 1, rows 2 to 3 and row 4; the third
            // copies 2 values from the entrust output starting at its row 1. The values go into a
            // new vector, so the result doesn't depend on the outputs staying filled.
            if (!source.isNull() && !vector->fill(row, end - row, source, positionInKind[row]))
                throw RuntimeException(schemaError() + "cannot copy indicator column " + extra.name + ".");
            row = end;
        }
        names.push_back(extra.name);
        columns.push_back(vector);
    }
    return splitBySymbol(TableSP(Util::createTable(names, columns)));
}

}  // namespace hcx
