// The crypto engine's quotation source: snapshot or bar tables in the crypto layouts (the contract
// type before the symbol, prices and quantities as exact decimals, the book levels as decimal
// arrays), read a chunk at a time into the scaled values the accounts take.
#pragma once

#include <vector>

#include "backtest/CryptoOrders.h"
#include "backtest/QuotationSource.h"
#include "hcx/Schema.h"

namespace hcx {

class FastArrayVector;

namespace BacktestPlugin {

class CryptoQuotationSource : public QuotationSource {
public:
    explicit CryptoQuotationSource(QuotationType type);

    // The columns of a quotation type: by name, the scalar decimals and the arrays in the order the
    // accounts take them.
    static std::vector<Field> fieldsOf(QuotationType type);
    // The table against the type's columns; the schema's error names the first that does not fit.
    void checkLayout(const TableSP& table) const;

    int setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode, const TableSP& table,
                      QuotationBuffer& quotationBuffer) override;
    int cacheDataFromSource(const BacktestConfig& config, SnapshotMode& snapshotMode) override;

    // ---- the chunk, by chunk row ----
    std::vector<int> contractTypes;
    std::vector<long long> times;
    std::vector<int> days;
    // Scalar decimal field d (in field order) of chunk row r, scaled.
    __int128 raw(std::size_t d, int r) const { return decimals_[d][static_cast<std::size_t>(r)]; }
    decimal128 value(std::size_t d, int r) const { return decimal128(raw(d, r)); }
    // The levels of array field a at chunk row r into `out`, reusing its storage.
    void levels(std::size_t a, int r, std::vector<decimal128>& out) const;

private:
    // One array column over a chunk: the row ends and the chunk's values, read in two calls; a
    // column of another kind is read cell by cell.
    struct ArrayChunk {
        const FastArrayVector* column = nullptr;
        ConstantSP generic;
        std::vector<int> ends;
        std::vector<__int128> values;
        int firstValue = 0;
    };
    void readArrays(int first, int count);

    std::vector<Field> fields_;
    std::vector<std::size_t> decimalColumns_;  // bound positions of the scalar decimals
    std::vector<std::size_t> arrayColumns_;    // bound positions of the arrays
    std::vector<std::vector<__int128>> decimals_;
    std::vector<ArrayChunk> arrays_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
