// ResultSet: the row cursor with which engines walk a decoded input table. Each column gets one
// typed reader, chosen once by the column's raw type from the reader table; a reader fetches
// Util::BUF_SIZE consecutive values with one block read and serves later rows from that block,
// so a forward walk costs one block read per column per 1024 rows.
#pragma once

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "hcx/Exceptions.h"
#include "hcx/HalcyraString.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace hcx {
namespace MatchingEnginePlugin {

// What a reader hands out, one kind per element type.
// A column without the reader the engine needs: "the data for index N" + what, then the column's
// name, "(column NAME)", so that the user sees which column it is.
[[noreturn]] void throwColumnType(const TableSP& table, int column, const char* what);

enum class ReaderKind : unsigned char { None, Int8, Int16, Int32, Int64, Float, Double, Text, Guid, Binary32, Binary64, Int128 };

class ResultSet {
public:
    // Reads a block of `count` values from `start` into `buffer` (or hands out the vector's own
    // storage) and returns their address.
    template <class T>
    using Fetch = const T* (*)(const Constant& vector, INDEX start, int count, T* buffer);

    template <class T>
    class Column {
    public:
        Column(const VectorSP& vector, Fetch<T> fetch)
            : vector_(vector), fetch_(fetch), buffer_(new T[Util::BUF_SIZE]), size_(vector->size()) {}
        // Brings `row` into the block; the value is data()[offset].
        int offsetConst(int row) {
            if (row >= blockStart_ && row < blockEnd_) return row - blockStart_;
            if (row < 0 || row >= size_) throw RuntimeException("Position is out of range.");
            int count = std::min<int>(Util::BUF_SIZE, size_ - row);
            data_ = fetch_(*vector_, row, count, buffer_.get());
            blockStart_ = row;
            blockEnd_ = row + count;
            return 0;
        }
        T value(int row) {
            int offset = offsetConst(row);
            return data_[offset];
        }
        int blockStart() const { return blockStart_; }
        int blockEnd() const { return blockEnd_; }

    private:
        VectorSP vector_;
        Fetch<T> fetch_;
        std::unique_ptr<T[]> buffer_;
        const T* data_ = nullptr;
        int blockStart_ = 0;
        int blockEnd_ = 0;
        int size_;
    };

    // Throws "ResultSet doesn't support data type <name>" for a column no reader serves (array
    // vectors get no reader and fail only when read).
    explicit ResultSet(const TableSP& table);
    ResultSet(const ResultSet&) = delete;
    ResultSet& operator=(const ResultSet&) = delete;
    ~ResultSet();

    // The row every accessor reads; the caller sets and advances it.
    long long position = 0;

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    DATA_TYPE rawType(int column) const { return rawTypes_[column]; }
    ReaderKind readerKind(int column) const { return records_[column].kind; }

    long long getLong(int column);       // LONG, or INT widened
    double getDouble(int column);        // DOUBLE, or FLOAT widened
    int getInt(int column);
    std::string getString(int column);   // STRING, BLOB, SYMBOL
    __int128 getDecimal128(int column);  // the raw value at the column's scale, of any decimal width
    // Block access for loops that read a whole block at once: the reader of a column.
    Column<long long>& longColumn(int column);
    Column<double>& doubleColumn(int column);

private:
    struct Record {
        VectorSP column;
        ReaderKind kind = ReaderKind::None;
        std::unique_ptr<Column<char>> int8;
        std::unique_ptr<Column<short>> int16;
        std::unique_ptr<Column<int>> int32;
        std::unique_ptr<Column<long long>> int64;
        std::unique_ptr<Column<float>> float32;
        std::unique_ptr<Column<double>> float64;
        std::unique_ptr<Column<HalcyraString*>> text;
        std::unique_ptr<Column<__int128>> int128;  // GUID/INT128 and decimal raw values
        std::unique_ptr<Column<long long>> binary64;
        std::unique_ptr<Column<int>> binary32;
    };
    Record& record(int column);
    [[noreturn]] void wrongType(int column, const char* text) const;

    TableSP table_;
    int rows_;
    int columns_;
    std::vector<Record> records_;
    std::vector<DATA_TYPE> rawTypes_;
};


}  // namespace MatchingEnginePlugin
}  // namespace hcx
