// hcx::QuotationHandler: collects market-data messages given as text and hands them back as a
// table or as dictionaries, optionally joined with indicator values computed for the same rows.
//
// Message text: the values of the schema's columns in order, separated by ','. An empty field is
// null; an array cell holds its values separated by '|' (an empty cell is an empty row); temporal
// cells use the engine's temporal text (2024.01.02T09:30:00.000, ...); BOOL cells are true, false,
// 1 or 0. A text with the wrong number of fields or a value its column cannot hold raises
// RuntimeException("Invalid quotation message: " + text) and adds nothing.
//
// Column types: BOOL, CHAR, SHORT, INT, LONG, FLOAT, DOUBLE, the temporal types, STRING and SYMBOL,
// and array vectors of the fixed-width ones.
//
// Messages are kept in typed buffers; the table is built once per change and shared by the views
// until the next append or clear, so callers must not change what they receive.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace hcx {

class Heap;

class QuotationHandler {
public:
    QuotationHandler() = default;
    ~QuotationHandler() { clear(); }
    QuotationHandler(const QuotationHandler&) = delete;
    QuotationHandler& operator=(const QuotationHandler&) = delete;

    // Takes the column names and types of `schemaTable` (its rows are ignored) and drops the
    // messages held. `symbolCol` is the STRING or SYMBOL column that keys the dictionary views;
    // `kindCol` the column whose value 0 marks an entrust message (read by the entrust/trade
    // join); `reserved` is unused. Raises RuntimeException for an unsupported column type or a
    // position outside the schema.
    void setSchema(Heap* heap, const TableSP& schemaTable, int symbolCol, int kindCol, int reserved);
    int getSymbolColumn() const { return symbolCol_; }
    int getKindColumn() const { return kindCol_; }
    bool hasSchema() const { return !columns_.empty(); }

    // Parses one message into a row. All or nothing.
    void appendCombineQuotation(const std::string& text);
    // Messages held since the last clear().
    INDEX size() const { return rows_; }
    // The messages as a table of the schema's columns (no row when none).
    TableSP getTable();
    void clear();

    // Symbol -> row dictionary of that symbol's last message, symbols in order of first message.
    ConstantSP getDict();
    // Symbol -> table of that symbol's messages in arrival order, symbols in order of first message.
    ConstantSP getTickDict();

    // The joins below take `output`'s columns except the first (its key), row i of `output`
    // belonging to message i; an output whose row count differs raises RuntimeException.
    ConstantSP getTickDictWithIndicator(const TableSP& output);
    TableSP getTickTableWithIndicator(const TableSP& output);
    ConstantSP getSnapshotBarDictWithIndicator(const TableSP& output);
    TableSP getSnapshotBarTableWithIndicator(const TableSP& output);
    // The tick dictionary with the entrust messages (kind 0) joined, in their order, with the rows
    // of `entrustOutput` and the others with the rows of `tradeOutput`. A null output adds no
    // column; a column both outputs name (of one type) is shared; a message gets nulls in the
    // columns of the other kind.
    ConstantSP getEntrustTradeDictWithIndicator(const TableSP& entrustOutput, const TableSP& tradeOutput);

private:
    struct Column {
        std::string name;
        DATA_TYPE type = DT_VOID;      // the column's type (an array type for array cells)
        DATA_TYPE valueType = DT_VOID;  // the type of one value
        int width = 0;                  // bytes of one value; 0 for texts
        // Fixed-width values: one value's text onto `bytes` (null when empty; false when refused),
        // and `n` values of `data` appended to a vector of valueType.
        bool (*parseValue)(std::string_view text, std::vector<unsigned char>& bytes) = nullptr;
        bool (*appendValues)(Vector& vector, const unsigned char* data, INDEX n) = nullptr;
        std::vector<unsigned char> bytes;
        std::vector<std::string> texts;
        std::vector<INDEX> rowEnds;  // array columns: end of each row's values
    };

    bool parseRow(const std::string& text);
    void truncate(INDEX rows);
    VectorSP buildColumn(const Column& column) const;
    // Symbol of each message and the messages of each symbol, symbols in order of first message.
    void groupBySymbol(std::vector<std::string>& symbols, std::vector<std::vector<INDEX>>& rowsOfSymbol) const;
    TableSP joinIndicators(const TableSP& output);
    ConstantSP splitBySymbol(const TableSP& table) const;
    ConstantSP lastRowBySymbol(const TableSP& table) const;

    std::vector<Column> columns_;
    INDEX rows_ = 0;
    int symbolCol_ = -1;
    int kindCol_ = -1;
    TableSP table_;
};

}  // namespace hcx
