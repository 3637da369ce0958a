// Quotation tables for the source and message tests: every cell holds a value computed from its
// column and row, so a test can say what any chunk position must hold.
#pragma once

#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "backtest/BacktestConstants.h"
#include "backtest/QuotationBuffer.h"
#include "hcx/ArrayVector.h"

namespace bttest {

using namespace hcx;
using namespace hcx::BacktestPlugin;

// Scalar cells: column * 100000 + row (doubles + 0.5); texts name + "_" + row.
inline long long cellNumber(int column, int row) { return static_cast<long long>(column) * 100000 + row; }
inline double cellDouble(int column, int row) { return static_cast<double>(cellNumber(column, row)) + 0.5; }
inline std::string cellText(const std::string& name, int row) { return name + "_" + std::to_string(row); }
// Array cells: row r holds (r % 3) + 1 values, value k = column * 100000 + r * 10 + k (+ 0.5 for doubles).
inline int levelsOf(int row) { return row % 3 + 1; }
inline double levelValue(int column, int row, int k) {
    return static_cast<double>(static_cast<long long>(column) * 100000 + row * 10 + k);
}

inline ConstantSP arrayVectorOf(DATA_TYPE element, const std::vector<std::vector<double>>& rows) {
    int total = 0;
    for (const auto& row : rows) total += static_cast<int>(row.size());
    VectorSP index = Util::createVector(DT_INT, static_cast<INDEX>(rows.size()));
    VectorSP values = Util::createVector(element, total);
    int end = 0;
    for (size_t r = 0; r < rows.size(); ++r) {
        for (double v : rows[r]) {
            if (element == DT_DOUBLE) values->setDouble(end, v);
            else if (element == DT_INT) values->setInt(end, static_cast<int>(v));
            else values->setLong(end, static_cast<long long>(v));
            ++end;
        }
        index->setInt(static_cast<INDEX>(r), end);
    }
    return new FastArrayVector(index, values, true);
}

inline ConstantSP columnOf(const std::string& name, int type, int column, int rows) {
    if (type >= ARRAY_TYPE_BASE) {
        const DATA_TYPE element = static_cast<DATA_TYPE>(type - ARRAY_TYPE_BASE);
        std::vector<std::vector<double>> cells(static_cast<size_t>(rows));
        for (int r = 0; r < rows; ++r) {
            for (int k = 0; k < levelsOf(r); ++k) {
                cells[r].push_back(levelValue(column, r, k) + (element == DT_DOUBLE ? 0.5 : 0.0));
            }
        }
        return arrayVectorOf(element, cells);
    }
    ConstantSP vector = Util::createVector(static_cast<DATA_TYPE>(type), rows);
    for (int r = 0; r < rows; ++r) {
        switch (type) {
            case DT_STRING:
            case DT_SYMBOL: vector->setString(r, cellText(name, r)); break;
            case DT_DOUBLE:
            case DT_FLOAT: vector->setDouble(r, cellDouble(column, r)); break;
            case DT_INT:
            case DT_DATE: vector->setInt(r, static_cast<int>(cellNumber(column, r))); break;
            default: vector->setLong(r, cellNumber(column, r)); break;
        }
    }
    return vector;
}

// A table of the schema's columns followed by the extra columns, `rows` rows of cell values.
inline TableSP quotationTable(std::vector<std::string> names, std::vector<DATA_TYPE> types, int rows,
                              const std::vector<std::pair<std::string, int>>& extra = {}) {
    for (const auto& column : extra) {
        names.push_back(column.first);
        types.push_back(static_cast<DATA_TYPE>(column.second));
    }
    std::vector<ConstantSP> columns;
    for (size_t i = 0; i < names.size(); ++i) columns.push_back(columnOf(names[i], types[i], static_cast<int>(i), rows));
    return Util::createTable(names, columns);
}

// The schema of `buffer` as a table (and extra columns), ready for the buffer's by-name check.
inline TableSP schemaTable(QuotationBuffer& buffer, int rows, const std::vector<std::pair<std::string, int>>& extra = {}) {
    TableSP table = quotationTable(buffer.names, buffer.types, rows, extra);
    buffer.checkQuotationValid(table, true, true);
    return table;
}

}  // namespace bttest
