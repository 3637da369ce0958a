// Reading crypto quotation tables a chunk at a time: the contract types, times and trade days,
// every scalar decimal column in one block read each, and each array column's row ends and values
// in two.
#include "backtest/CryptoQuotationSource.h"

#include <algorithm>

#include "backtest/CryptoDecimals.h"
#include "backtest/DeclaredColumns.h"
#include "backtest/MessagePrefix.h"
#include "backtest/QuotationBuffer.h"
#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The first bound column is the symbol column the frame reads; the fields follow it.
constexpr std::size_t FIRST_FIELD = 1;
constexpr std::size_t CONTRACT_TYPE = 0, TIME = 2, TRADING_DAY = 3;

}  // namespace

std::vector<Field> CryptoQuotationSource::fieldsOf(QuotationType type) {
    auto scalar = [](const char* name, DATA_TYPE t) { return Field{name, t, DF_SCALAR}; };
    auto decimals = [](const char* name) { return Field{name, DT_DECIMAL128, DF_SCALAR}; };
    auto arrays = [](const char* name) { return Field{name, DT_DECIMAL128, DF_VECTOR}; };
    if (type == CRYPTO_BAR_QUOTATION) {
        return {scalar("contractType", DT_INT), scalar("symbol", DT_SYMBOL), scalar("tradeTime", DT_TIMESTAMP),
                scalar("tradingDay", DT_DATE), decimals("close"), decimals("open"), decimals("low"), decimals("high"),
                decimals("volume"), decimals("upLimitPrice"), decimals("downLimitPrice"), decimals("amount")};
    }
    std::vector<Field> fields{scalar("contractType", DT_INT), scalar("symbol", DT_SYMBOL),
                              scalar("timestamp", DT_TIMESTAMP), scalar("tradingDay", DT_DATE),
                              decimals("lastPrice"), decimals("upLimitPrice"), decimals("downLimitPrice"),
                              decimals("totalBidQty"), decimals("totalOfferQty"), arrays("bidPrice"),
                              arrays("bidQty"), arrays("offerPrice"), arrays("offerQty"), decimals("highPrice"),
                              decimals("lowPrice")};
    if (type == CRYPTO_TRADE_SNAPSHOT_QUOTATION) {
        fields.push_back(arrays("tradePrice"));
        fields.push_back(arrays("tradeQty"));
    }
    return fields;
}

CryptoQuotationSource::CryptoQuotationSource(QuotationType type) : fields_(fieldsOf(type)) {
    for (std::size_t c = 0; c < fields_.size(); ++c) {
        if (fields_[c].type != DT_DECIMAL128) continue;
        if (fields_[c].form == DF_SCALAR) {
            decimalColumns_.push_back(FIRST_FIELD + c);
        } else {
            arrayColumns_.push_back(FIRST_FIELD + c);
        }
    }
    decimals_.resize(decimalColumns_.size());
    arrays_.resize(arrayColumns_.size());
}

void CryptoQuotationSource::checkLayout(const TableSP& table) const {
    const std::string& time = fields_[TIME].name;
    // A time column of another time type gets the one text every engine gives it, before the
    // layout's own check names it otherwise.
    if (table->contain(time) && table->getColumn(time)->getCategory() == TEMPORAL)
        checkQuotationColumnType(time, table->getColumn(time)->getType(), DT_TIMESTAMP);
    Schema schema;
    schema.setFields(fields_, "Quotation");
    schema.checkTable(table);
    // The code is a whole number of any number type, as the security reference takes it: a truth
    // value or a character column, which the layout would read as codes, is none.
    const std::string& code = fields_[CONTRACT_TYPE].name;
    if (!columnTakenAsDeclared(table->getColumn(code), DT_DOUBLE)) {
        throw IllegalArgumentException("setTable", PREFIX + "Invalid table for Quotation: column [" + code +
                                                       "] has invalid type, should be INT.");
    }
    // The days and times are read as the columns' own integers: another temporal type would give
    // dates outside any window (the run would skip every row) or times a million times too late.
    checkQuotationColumnType("tradingDay", table->getColumn("tradingDay")->getType(), DT_DATE);
    checkQuotationColumnType(time, table->getColumn(time)->getType(), DT_TIMESTAMP);
}

int CryptoQuotationSource::setDataSource(const BacktestConfig& config, SnapshotMode& snapshotMode,
                                         const TableSP& table, QuotationBuffer&) {
    boundColumns.clear();
    boundColumns.push_back(table->getColumn("symbol"));
    for (const Field& field : fields_) boundColumns.push_back(table->getColumn(field.name));
    for (std::size_t a = 0; a < arrays_.size(); ++a) {
        ArrayChunk& array = arrays_[a];
        array.generic = boundColumns[arrayColumns_[a]];
        array.column = dynamic_cast<const FastArrayVector*>(array.generic.get());
    }
    rowCount = static_cast<int>(table->rows());
    chunkStart = 0;
    chunkEnd = 0;
    return cacheDataFromSource(config, snapshotMode);
}

int CryptoQuotationSource::cacheDataFromSource(const BacktestConfig&, SnapshotMode&) {
    const int n = nextChunkSize();
    const int first = chunkEnd;
    if (n > 0) {
        const std::size_t count = static_cast<std::size_t>(n);
        contractTypes.resize(count);
        times.resize(count);
        days.resize(count);
        column(FIRST_FIELD + CONTRACT_TYPE)->getInt(first, n, contractTypes.data());
        column(FIRST_FIELD + TIME)->getLong(first, n, times.data());
        column(FIRST_FIELD + TRADING_DAY)->getInt(first, n, days.data());
        for (std::size_t d = 0; d < decimalColumns_.size(); ++d) {
            decimals_[d].resize(count);
            readEighthPlaces(column(static_cast<int>(decimalColumns_[d])), first, n, decimals_[d].data());
        }
        readArrays(first, n);
    }
    chunkStart = first;
    chunkEnd = first + n;
    return chunkStart;
}

void CryptoQuotationSource::readArrays(int first, int count) {
    for (ArrayChunk& array : arrays_) {
        if (array.column == nullptr) continue;
        array.ends.resize(static_cast<std::size_t>(count));
        array.column->getIndexVector()->getInt(first, count, array.ends.data());
        array.firstValue = first == 0 ? 0 : array.column->getIndexVector()->getInt(first - 1);
        const int total = array.ends.back() - array.firstValue;
        array.values.resize(static_cast<std::size_t>(std::max(total, 0)));
        if (total > 0) {
            readEighthPlaces(array.column->getValueVector(), array.firstValue, total, array.values.data());
        }
    }
}

void CryptoQuotationSource::levels(std::size_t a, int r, std::vector<decimal128>& out) const {
    out.clear();
    const ArrayChunk& array = arrays_[a];
    if (array.column == nullptr) {
        const ConstantSP cell = array.generic->get(chunkStart + r);
        const INDEX n = cell->size();
        std::vector<__int128> raw(static_cast<std::size_t>(n));
        if (n > 0) readEighthPlaces(cell, 0, static_cast<int>(n), raw.data());
        for (__int128 v : raw) out.emplace_back(v);
        return;
    }
    const std::size_t k = static_cast<std::size_t>(r);
    const int begin = (k == 0 ? array.firstValue : array.ends[k - 1]) - array.firstValue;
    const int end = array.ends[k] - array.firstValue;
    for (int i = begin; i < end; ++i) out.emplace_back(array.values[static_cast<std::size_t>(i)]);
}

}  // namespace BacktestPlugin
}  // namespace hcx
