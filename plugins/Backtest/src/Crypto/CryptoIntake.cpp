// The crypto front's quotation intake: snapshots or bars, row by row in 1024-row blocks, with the
// clock step, the date window, the trade days, the universe and the groups handed to the strategy.
#include <iostream>

#include "backtest/CryptoLayouts.h"
#include "backtest/Cryptocurrency.h"
#include "Callers/UserPolicy.h"
#include "backtest/MessagePrefix.h"
#include "hcx/ArrayVector.h"
#include "hcx/Exceptions.h"
#include "hcx/Schema.h"
#include "mes/CryptoRecords.h"
#include "mes/RecordEntry.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

constexpr INDEX BLOCK = 1024;

std::vector<Field> quotationFields(QuotationType type) {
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

// The quotation columns of one table, read a block at a time in their field order.
struct QuotationBlock {
    std::vector<ConstantSP> columns;
    INDEX start = 0, size = 0;
    std::vector<int> contractTypes, days;
    std::vector<long long> times;
    std::vector<std::string> symbols;
    std::vector<std::size_t> decimalColumns;
    std::vector<std::vector<__int128>> decimals;  // the scalar decimal fields, in field order

    QuotationBlock(const TableSP& table, const std::vector<Field>& fields) {
        for (const Field& field : fields) columns.push_back(table->getColumn(field.name));
        for (std::size_t c = 0; c < fields.size(); ++c) {
            if (fields[c].type == DT_DECIMAL128 && fields[c].form == DF_SCALAR) decimalColumns.push_back(c);
        }
        decimals.resize(decimalColumns.size());
    }
    void read(INDEX first, INDEX count) {
        start = first;
        size = count;
        contractTypes.resize(count);
        days.resize(count);
        times.resize(count);
        symbols.resize(count);
        columns[0]->getInt(first, count, contractTypes.data());
        columns[2]->getLong(first, count, times.data());
        columns[3]->getInt(first, count, days.data());
        for (INDEX i = 0; i < count; ++i) symbols[i] = columns[1]->getString(first + i);
        for (std::size_t d = 0; d < decimalColumns.size(); ++d) {
            decimals[d].resize(count);
            columns[decimalColumns[d]]->getDecimal128(first, count, decimal128::SCALE, decimals[d].data());
        }
    }
    decimal128 value(std::size_t decimalField, INDEX i) const { return decimal128(decimals[decimalField][i]); }
};

// One array column over a block: the row ends and the block's values, read in two calls.
struct ArrayBlock {
    const FastArrayVector* column = nullptr;
    ConstantSP generic;  // a column of another kind: read cell by cell
    std::vector<int> ends;
    std::vector<__int128> values;
    int firstValue = 0;

    explicit ArrayBlock(const ConstantSP& c) : column(dynamic_cast<const FastArrayVector*>(c.get())), generic(c) {}
    void read(INDEX first, INDEX count) {
        if (column == nullptr) return;
        ends.resize(static_cast<std::size_t>(count));
        column->getIndexVector()->getInt(first, count, ends.data());
        firstValue = first == 0 ? 0 : column->getIndexVector()->getInt(first - 1);
        const int total = count == 0 ? 0 : ends.back() - firstValue;
        values.resize(static_cast<std::size_t>(total));
        if (total > 0) column->getValueVector()->getDecimal128(firstValue, total, decimal128::SCALE, values.data());
    }
    // Row k of the block into `out`, reusing its storage.
    void cell(INDEX first, INDEX k, std::vector<decimal128>& out) const {
        out.clear();
        if (column == nullptr) {
            const ConstantSP c = generic->get(first + k);
            const INDEX n = c->size();
            std::vector<__int128> raw(static_cast<std::size_t>(n));
            if (n > 0) c->getDecimal128(0, n, decimal128::SCALE, raw.data());
            for (__int128 v : raw) out.emplace_back(v);
            return;
        }
        const int begin = (k == 0 ? firstValue : ends[k - 1]) - firstValue;
        const int end = ends[k] - firstValue;
        for (int i = begin; i < end; ++i) out.emplace_back(values[static_cast<std::size_t>(i)]);
    }
};

MatchingEnginePlugin::RecordEntry& recordEntryOf(const ConstantSP& engine) {
    auto* entry = dynamic_cast<MatchingEnginePlugin::RecordEntry*>(engine.get());
    if (entry == nullptr) throw RuntimeException(PREFIX + "Internal error: the simulator engine takes no typed records.");
    return *entry;
}

}  // namespace

void Cryptocurrency::appendQuotation(const TableSP& table) {
    struct RunningFlag {
        BacktestEngine& engine;
        explicit RunningFlag(BacktestEngine& e) : engine(e) { engine.setIsRunning(true); }
        ~RunningFlag() { engine.setIsRunning(false); }
    } running(*this);
    if (!beforeBacktestDone_) beforeBacktest(table);
    if (quotationType == CRYPTO_BAR_QUOTATION) {
        appendBarQuotation(table);
    } else {
        appendSnapshotQuotation(table);
    }
}

void Cryptocurrency::clockStep(long long timestamp) {
    lastTimestamp = timestamp;
    if (userPolicy) userPolicy->setTradeTime(timestamp);
    lastQuotationTime = timestamp;
    checkForceStop();
    for (auto& a : accounts_) a->advanceTime(timestamp);
}

void Cryptocurrency::checkIncreasing(long long timestamp, int tradingDay) const {
    if ((lastTimestamp != -1 && timestamp < lastTimestamp) || (currentDate != -1 && tradingDay < currentDate)) {
        throw RuntimeException(PREFIX + "The timestamp of quotation must be incremental.");
    }
}

int Cryptocurrency::appendSnapshotQuotation(const TableSP& table) {
    if (userPolicy) userPolicy->prepareTable(callbackHeap, table, true);
    const std::vector<Field> fields = quotationFields(quotationType);
    Schema schema;
    schema.setFields(fields, "Quotation");
    schema.checkTable(table);
    QuotationBlock block(table, fields);
    const bool pieces = config.msgAsPiecesOnSnapshot;
    const bool withTrades = quotationType == CRYPTO_TRADE_SNAPSHOT_QUOTATION;
    std::vector<ArrayBlock> arrays;
    for (std::size_t c = 0; c < fields.size(); ++c) {
        if (fields[c].form == DF_VECTOR) arrays.emplace_back(block.columns[c]);
    }
    QuotationSnapshot s;
    const INDEX rows = table->size();
    for (INDEX first = 0; first < rows; first += BLOCK) {
        block.read(first, std::min(BLOCK, rows - first));
        for (ArrayBlock& array : arrays) array.read(first, block.size);
        for (INDEX k = 0; k < block.size; ++k) {
            const INDEX i = first + k;
            const std::string& symbol = block.symbols[k];
            const long long ts = block.times[k];
            const int day = block.days[k];
            if (symbol == "END") {
                if (pieces) onSnapshot();
                endRun();
                return 0;
            }
            if (day < config.startDate || day > config.endDate) continue;
            checkIncreasing(ts, day);
            if (ts != lastTimestamp) {
                // The previous group belongs to its own day: it goes out before the day ends.
                if (pieces && lastTimestamp != -1) onSnapshot();
                if (day != currentDate) {
                    if (currentDate != -1) afterTrade();
                    beforeTrade(day);
                }
            }
            clockStep(ts);
            if (!universe.empty() && universe.count(symbol) == 0) continue;
            CryptocurrencyEngine& target =
                account(accountOfContract(block.contractTypes[k], "appendQuotationMsg", "Invalid quotation", symbol));
            s.symbol = symbol;
            s.tradingDay = day;
            s.timestamp = ts;
            s.lastPrice = block.value(0, k);
            s.upLimitPrice = block.value(1, k);
            s.downLimitPrice = block.value(2, k);
            s.totalBidQty = block.value(3, k);
            s.totalOfferQty = block.value(4, k);
            s.highPrice = block.value(5, k);
            s.lowPrice = block.value(6, k);
            arrays[0].cell(first, k, s.bidPrice);
            arrays[1].cell(first, k, s.bidQty);
            arrays[2].cell(first, k, s.offerPrice);
            arrays[3].cell(first, k, s.offerQty);
            if (withTrades) {
                arrays[4].cell(first, k, s.tradePrice);
                arrays[5].cell(first, k, s.tradeQty);
            }
            const int result = target.updatePrice(s);
            if (result == 1) {
                std::cerr << "invalid " << target.accountTypeName << " symbol in quotation: " << symbol << std::endl;
                return 1;
            }
            if (result == 3) {
                throw RuntimeException("accout " + target.accountTypeName + " no enough cash at timestamp " +
                                       std::to_string(lastTimestamp));
            }
            pendingRows_.push_back(static_cast<int>(i));
            if (!pieces) onSnapshot();
        }
    }
    if (pieces && !pendingRows_.empty() && userPolicy) {
        VectorSP kept = Util::createIndexVector(0, 0);
        kept->appendIndex(pendingRows_.data(), static_cast<int>(pendingRows_.size()));
        userPolicy->selectRows(kept, VectorSP(), false, 1);
        userPolicy->saveRows();
        pendingRows_.clear();
        keptRows_ = true;
    }
    return 0;
}

int Cryptocurrency::appendBarQuotation(const TableSP& table) {
    if (userPolicy) userPolicy->prepareTable(callbackHeap, table, true);
    const std::vector<Field> fields = quotationFields(quotationType);
    Schema schema;
    schema.setFields(fields, "Quotation");
    schema.checkTable(table);
    QuotationBlock block(table, fields);
    const INDEX rows = table->size();
    for (INDEX first = 0; first < rows; first += BLOCK) {
        block.read(first, std::min(BLOCK, rows - first));
        for (INDEX k = 0; k < block.size; ++k) {
            const INDEX i = first + k;
            const std::string& symbol = block.symbols[k];
            const long long ts = block.times[k];
            const int day = block.days[k];
            if (symbol == "END") {
                onBar();
                endRun();
                return 0;
            }
            if (day < config.startDate || day > config.endDate) continue;
            checkIncreasing(ts, day);
            if (ts != lastTimestamp) {
                if (day != currentDate) {
                    if (currentDate != -1) {
                        onBar();
                        afterTrade();
                    }
                    beforeTrade(day);
                }
                if (lastTimestamp != -1) onBar();
                clockStep(ts);
            }
            if (!universe.empty() && universe.count(symbol) == 0) continue;
            CryptocurrencyEngine& target =
                account(accountOfContract(block.contractTypes[k], "appendQuotationMsg", "Invalid quotation", symbol));
            if (!target.manager->hasSecurity(symbol)) {
                throw IllegalArgumentException("updatePrice", PREFIX + "unknown symbol " + symbol + " in " +
                                                                  target.accountTypeName + " account");
            }
            // Field order: close, open, low, high, volume, upLimitPrice, downLimitPrice, amount.
            MatchingEnginePlugin::CryptoMidFreqHqInfo bar;
            bar.timestamp = ts;
            bar.close = block.decimals[0][k];
            bar.open = block.decimals[1][k];
            bar.low = block.decimals[2][k];
            bar.high = block.decimals[3][k];
            bar.volume = block.decimals[4][k];
            bar.upLimitPrice = block.decimals[5][k];
            bar.downLimitPrice = block.decimals[6][k];
            bar.amount = block.decimals[7][k];
            recordEntryOf(target.matchEngine).insertRecord(symbol, bar);
            // A null close (a NaN quoted) is no price: the last one stays.
            const decimal128 close = block.value(0, k);
            const int result = close.isNull() ? 0 : target.manager->updatePrice(symbol, close);
            if (result == 1) {
                std::cerr << "invalid " << target.accountTypeName << " symbol in quotation: " << symbol << std::endl;
                return 1;
            }
            if (result == 3) {
                throw RuntimeException("accout " + target.accountTypeName + " no enough cash at timestamp " +
                                       std::to_string(lastTimestamp));
            }
            pendingRows_.push_back(static_cast<int>(i));
            barSymbols.insert(symbol);
            if (config.dataType == 3 && barSymbols.size() == universe.size()) onBar();
        }
    }
    if (!pendingRows_.empty() && userPolicy) {
        VectorSP kept = Util::createIndexVector(0, 0);
        kept->appendIndex(pendingRows_.data(), static_cast<int>(pendingRows_.size()));
        userPolicy->selectRows(kept, VectorSP(), true, 0);
        userPolicy->saveRows();
        pendingRows_.clear();
    }
    return 0;
}

}  // namespace BacktestPlugin
}  // namespace hcx
