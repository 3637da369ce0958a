// Chunk arrays (one column's values for the current chunk of at most 1024 rows) and the store of
// the extended (user) columns that follow an engine's quotation schema in an appended table.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/HalcyraString.h"
#include "hcx/Table.h"
#include "hcx/TypeTraits.h"
#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

// The values of one column for the current chunk: `data` addresses either the column's own
// storage or `buffer`, so readers always go through `data`. Element p is table row chunkStart + p.
template <class T>
struct ChunkArray {
    const T* data = nullptr;
    std::vector<T> buffer;  // 1024 elements, allocated at the first read

    const T& operator[](int position) const { return data[position]; }
};

using StringChunk = ChunkArray<HalcyraString*>;

// Typed block reads of `length` rows from `start` into a chunk array (the engine's own reads:
// INT, LONG, DOUBLE, INDEX and string references).
void readChunk(const ConstantSP& column, int start, int length, ChunkArray<int>& target);
void readChunk(const ConstantSP& column, int start, int length, ChunkArray<long long>& target);
void readChunk(const ConstantSP& column, int start, int length, ChunkArray<double>& target);
void readChunk(const ConstantSP& column, int start, int length, StringChunk& target);

// DOUBLE array vector, the only array form an extended column may take (and only as "signal").
constexpr int DOUBLE_ARRAY_TYPE = ARRAY_TYPE_BASE + DT_DOUBLE;

// The types an extended column is read into chunk arrays as; the signal array column is the other.
using ExtendChunkTypes = TypeSet<DT_INT, DT_DOUBLE, DT_STRING>;

struct ExtendColumnInfo {
    int type;   // DT_INT, DT_DOUBLE, DT_STRING or DOUBLE_ARRAY_TYPE
    int index;  // into the list of its type
};

class ExtendQuotationBuf {
public:
    int nextId = 0;
    int count = 0;
    int underlyingPriceId = -1;
    std::unordered_map<int, ExtendColumnInfo> columnInfo;
    std::unordered_map<int, std::string> columnNames;
    std::vector<ChunkArray<int>> intPtrs;
    std::vector<ChunkArray<double>> doublePtrs;
    std::vector<StringChunk> stringPtrs;
    std::vector<ConstantSP> arrayVectors;  // whole columns: messages take the row from them

    // The chunk arrays of the extended columns of one of ExtendChunkTypes.
    template <DATA_TYPE Type>
    auto& chunks() {
        if constexpr (Type == DT_INT) return intPtrs;
        else if constexpr (Type == DT_DOUBLE) return doublePtrs;
        else return stringPtrs;
    }
    template <DATA_TYPE Type>
    const auto& chunks() const {
        return const_cast<ExtendQuotationBuf&>(*this).chunks<Type>();
    }
    // visit(TypeTag<T>{}) for a column type of ExtendChunkTypes, otherwise() for any other (the
    // signal array column, or a type no extended column takes).
    template <class Visit, class Otherwise>
    static decltype(auto) visitColumnType(int type, Visit&& visit, Otherwise&& otherwise) {
        return visitType(ExtendChunkTypes{}, type, static_cast<Visit&&>(visit), static_cast<Otherwise&&>(otherwise));
    }

    // Throws what push would throw for this column, without changing anything; the binding runs
    // it on every extended column before the first push, so a refused table leaves no half state.
    static void checkPushable(int type, const std::string& name);
    void push(int type, const std::string& name);
    // Reads `length` rows of `column` from `start` into the chunk array of extended column `id`.
    void cache(const ConstantSP& column, int start, int length, int id);
    const double* getUnderlyingPtr(int id) const;
    int getType(int id) const;
    std::string getName(int id) const;
    // Checks that the last `count` columns of `table` match the recorded extended columns.
    void checkMsgDict(const TableSP& table, int count) const;

private:
    const ExtendColumnInfo& find(int id) const;
};

}  // namespace BacktestPlugin
}  // namespace hcx
