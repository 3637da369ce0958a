// The reusable message containers of interpreted strategy callbacks: one message dictionary
// (column name -> value) per slot, created once and refilled in place for every later message, and
// a wrapper dictionary symbol -> message handed to onBar and onSnapshot. The dictionaries and value
// objects stay shared: the engine never copies them on read or when passing them to a callback, so
// a message the strategy kept changes with its slot.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backtest/BacktestTypes.h"
#include "backtest/ExtendQuotationBuf.h"
#include "backtest/QuotationBuffer.h"
#include "backtest/RowRefill.h"
#include "hcx/Dictionary.h"

namespace hcx {
class FastArrayVector;

namespace BacktestPlugin {

class QuotationSource;
class StockQuotationSource;
class MultiQuotationSource;
class BondQuotationSource;
class IndicatorQuotationSource;

class MsgDict {
public:
    MsgDict();
    ~MsgDict();
    MsgDict(const MsgDict&) = delete;
    MsgDict& operator=(const MsgDict&) = delete;

    // First call only: the keys are the schema's columns, then (already part of a snapshot schema
    // with bar callbacks) the bar fields, then the user's extended columns, then "assetType" (INT)
    // when withAssetType.
    void init(const QuotationBuffer& schema, bool withBarFields, bool withAssetType);
    // First call only: the keys as given (the XSHGBond transaction messages).
    void init(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types);
    // Doubles the slots (0 -> 1 -> 2 -> 4 ...).
    void expand();
    // Fills `dict` with one default value per key and appends it as a new slot.
    void expandHelper(const DictionarySP& dict);
    // The wrapper refilled with symbol i -> message i for the slots of this timestamp.
    DictionarySP getWrapperDict(bool resetCount);
    // Adds this container's messages to a wrapper shared by several containers (not emptied
    // first), then starts a new timestamp.
    void setAssetWrapperDict(const DictionarySP& target);
    // The extended columns of one row into slot `count`, from key `firstColumn` on.
    void setExtendColumns(const ExtendQuotationBuf& buf, int firstColumn, int cacheRow, int tableRow);
    // Calling protocol of an owner, step 1: a free slot before the next append.
    void prepareSlot(const QuotationBuffer& schema, bool withBarFields, bool withAssetType) {
        if (count == capacity) {
            init(schema, withBarFields, withAssetType);
            expand();
        }
    }

    int count = 0;
    std::vector<DictionarySP> msgDicts;
    std::vector<std::string> symbols;
    std::vector<int> assetTypes;
    bool withBarFields = false;
    bool initialized = false;
    int capacity = 0;
    int columnCount = 0;
    int extendColumnCount = 0;
    std::vector<std::string> columnNames;
    std::vector<DATA_TYPE> columnTypes;
    std::vector<std::vector<ConstantSP>> values;
    DictionarySP wrapperDict;

protected:
    // Writes the symbol into the slot's key and into [0].
    void setSymbol(std::string_view symbol);
    // {key}: the dictionary entry at key position `key` becomes the column's object for the row
    // (the entry's own object refilled when nothing but this slot holds it).
    void setByName(int key, const ConstantSP& column, int row);
    ConstantSP& value(int key) { return values[count][key]; }
    void setString(int key, const HalcyraString* text);
    // The five bar fields from `firstKey` when withBarFields; the next key position.
    int setBarFields(const QuotationSource& source, int position, int firstKey);

private:
    void initKeys();

    // The key objects of the message dictionaries and of the wrapper, made once, so that no key
    // object is created per message.
    std::vector<ConstantSP> keyObjects_;
    std::vector<ConstantSP> symbolKeys_;
    // Per key written by name: the column last seen (held, so that its address is not reused) and,
    // when it is one, its array-vector form.
    struct ByNameColumn {
        ConstantSP column;
        const FastArrayVector* array = nullptr;
        // The array's value type (DOUBLE and LONG rows are copied as one block).
        DATA_TYPE valueType = DT_VOID;
    };
    std::vector<ByNameColumn> byNameColumns_;
    RowRefillBuffers rowBuffers_;

    bool refill(const ConstantSP& held, const ByNameColumn& seen, int row);
};

class SnapshotMsgDict : public MsgDict {
public:
    void appendStockMarginSnapshot1(const QuotationSource& source, std::string_view symbol, int row, int position);
    void appendStockMarginSnapshot2(const QuotationSource& source, std::string_view symbol, int row, int position);
    void appendStockSnapshotHelper(const QuotationSource& source, std::string_view symbol, int row, int position);
    void appendStockExtraHelper(const QuotationSource& source, int position, int firstKey, int row);
    void appendFutureSnapshot(const QuotationSource& source, std::string_view symbol, int row, int position);
    void appendOptionSnapshot(const QuotationSource& source, std::string_view symbol, int row, int position);
    void appendCfetsBondSnapshot(const BondQuotationSource& source, std::string_view symbol, int row, int position);
    // The unified multi-asset table.
    void appendMultiSnapshot(const MultiQuotationSource& source, std::string_view symbol, int row, int position);
    // One account's table of the multi-asset engine: its asset type in the last key.
    void appendMultiSnapshot(const QuotationSource& source, Strategy strategy, std::string_view symbol, int row,
                             int position);

private:
    // Keys 0..14 of the futures snapshot layout.
    void fillFutureSnapshot(const QuotationSource& source, std::string_view symbol, int row, int position);
};

class BarMsgDict : public MsgDict {
public:
    void appendStockBar(const QuotationSource& source, std::string_view symbol, int row, int position);
    void appendFutureBar(const QuotationSource& source, std::string_view symbol, int row, int position);
    void appendOptionBar(const QuotationSource& source, std::string_view symbol, int row, int position);
    void appendCfetsBondBar(const BondQuotationSource& source, std::string_view symbol, int row, int position);
    void appendMultiBar(const MultiQuotationSource& source, std::string_view symbol, int row, int position);
    void appendMultiBar(const QuotationSource& source, Strategy strategy, std::string_view symbol, int row,
                        int position);
    // Every row of the indicator source stamped `timestamp` becomes a message; earlier rows are
    // skipped, later ones wait for a later call. Expands the container itself.
    void appendIndicatorBar(IndicatorQuotationSource& source, long long timestamp);

private:
    // Keys 0..10 of the futures bar layout.
    void fillFutureBar(const QuotationSource& source, std::string_view symbol, int position);
};

class TickMsgDict : public MsgDict {
public:
    void appendStockTickSnapshot1(const StockQuotationSource& source, std::string_view symbol, int row, int position);
    void appendStockTickSnapshot2(const StockQuotationSource& source, std::string_view symbol, int row, int position);
    // Keys 0..11; does not advance the slot.
    void appendStockTickHelper(const StockQuotationSource& source, std::string_view symbol, int position);
};

class TransactionMsgDict : public MsgDict {
public:
    // XSHGBond transactions: eleven keys, no extended columns.
    void appendBond(const BondQuotationSource& source, std::string_view symbol, int position);
};

// The tick message builders of an engine, one per row kind (0, 1, other).
struct TickMsgDicts {
    TickMsgDict byKind[3];
};

}  // namespace BacktestPlugin
}  // namespace hcx
