// The messages of JIT strategies: one JIT class per message kind and a pool of its instances,
// created once and refilled for every timestamp group. A group's messages are the first msgCount
// instances of the pool; the pool starts at 1024 instances and doubles when a group needs more.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "backtest/ExtendQuotationBuf.h"
#include "backtest/JitClasses.h"
#include "backtest/QuotationBuffer.h"
#include "hcx/Dictionary.h"
#include "hcx/HalcyraString.h"
#include "hcx/Table.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

class QuotationSource;
struct GeneralQuotationCache;
class StockQuotationSource;
class BondQuotationSource;

// An engine value as a JIT value: numbers of the JIT kinds by value, anything else (texts, vectors,
// other temporal types) as a reference; a null gets the kind's null payload and the null mark.
Velocore::VelocoreValue toVelocoreValue(const ConstantSP& value);

class JITMsgInstances {
public:
    static constexpr int INITIAL_POOL = 1024;

    JITMsgInstances() = default;
    virtual ~JITMsgInstances();
    JITMsgInstances(const JITMsgInstances&) = delete;
    JITMsgInstances& operator=(const JITMsgInstances&) = delete;

    // From a fixed attribute list; a set initialised before keeps its class and pool.
    void init(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types,
              const std::string& className);
    // From the engine's quotation buffer: its schema fields, then its extra columns. columnOrder
    // maps each attribute to its column in the appended table ("_Map_base::at" when a schema field
    // is not among the table's columns).
    void init(const QuotationBuffer& buffer, const std::string& className);
    // Doubles the pool.
    void expand();
    // Makes sure instance msgCount exists.
    void ensureMemory();
    // Element i of target becomes row rowIndex[i], attribute j from columns[j]; target grows one
    // instance at a time as needed.
    void fillInstanceByIndex(std::vector<JITInstanceSP>& target, const std::vector<ConstantSP>& columns,
                             const VectorSP& rowIndex);
    // The listed rows of the table a view shows, as instances of tableInstances, by symbol.
    DictionarySP convertQuotationTable(const TableSP& table, const VectorSP& rowIndex);
    // The extra-column attributes of the current instance, from firstAttribute on.
    void setExtendColumns(const ExtendQuotationBuf& buf, int firstAttribute, int cacheRow, int tableRow);

    long long msgCount = 0;
    int extendColumnCount = 0;
    std::vector<std::string> attributeNames;
    std::vector<DATA_TYPE> attributeTypes;
    HalcyraClassSP msgClass;
    std::vector<JITInstanceSP> instances;
    std::vector<JITInstanceSP> tableInstances;
    std::vector<int> columnOrder;

protected:
    // The instance the next message goes to.
    Velocore::JITHalcyraInstance& current() { return *instances[static_cast<size_t>(msgCount)]; }
    // Numbers stored straight into the payload; the attribute's kind and null mark stay.
    void setInt(int attribute, int value) { current().attributeCell(attribute).value.intVal = value; }
    void setLong(int attribute, long long value) { current().attributeCell(attribute).value.longVal = value; }
    void setDouble(int attribute, double value) { current().attributeCell(attribute).value.doubleVal = value; }
    // Texts are written into the attribute's own STRING scalar.
    void setText(int attribute, std::string_view text);
    void setText(int attribute, const HalcyraString* text);
    // The same by element type, for writers that dispatch through the type table.
    void setValue(int attribute, int value) { setInt(attribute, value); }
    void setValue(int attribute, double value) { setDouble(attribute, value); }
    void setValue(int attribute, const HalcyraString* text) { setText(attribute, text); }
    // Element tableRow of an array column (a row vector) as the attribute's object.
    void setArrayRow(int attribute, const ConstantSP& column, int tableRow);
    // A new dictionary STRING -> ANY of the given instances by the text of their attribute 0.
    static DictionarySP dictionaryBySymbol(const std::vector<JITInstanceSP>& pool, size_t count);

private:
    void createPool(const std::string& className);
};

class SnapshotJITMsgInstances : public JITMsgInstances {
public:
    using JITMsgInstances::init;
    void init(const QuotationBuffer& buffer, bool frequencyFields, const std::string& className);
    void appendStockMarginSnapshot1(const StockQuotationSource& source, std::string_view symbol, int tableRow,
                                    int cacheRow);
    void appendStockMarginSnapshot2(const StockQuotationSource& source, std::string_view symbol, int tableRow,
                                    int cacheRow);
    void appendStockSnapshotHelper(const StockQuotationSource& source, std::string_view symbol, int tableRow,
                                   int cacheRow);
    void appendStockExtraHelper(const QuotationSource& source, int cacheRow, int firstAttribute, int tableRow);
    void appendFutureSnapshot(const QuotationSource& source, std::string_view symbol, int tableRow, int cacheRow);
    void appendCfetsBondSnapshot(const BondQuotationSource& source, std::string_view symbol, int tableRow,
                                 int cacheRow);
    void appendCffexBondTransaction(const BondQuotationSource& source, std::string_view symbol, int cacheRow);

    bool hasFrequencyFields = false;
};

class BarJITMsgInstances : public JITMsgInstances {
public:
    void appendStockBar(const QuotationSource& source, std::string_view symbol, int tableRow, int cacheRow);
    void appendFutureBar(const QuotationSource& source, std::string_view symbol, int tableRow, int cacheRow);
    void appendCfetsBondBar(const BondQuotationSource& source, std::string_view symbol, int tableRow, int cacheRow);
    // symbol -> instance over the group's messages; msgCount stays.
    DictionarySP getWrapperDict();

private:
    // open, low, high, close, volume, upLimitPrice, downLimitPrice from attribute `first` on.
    void setBarPrices(const GeneralQuotationCache& cache, int cacheRow, int first);
};

class TickJITMsgInstances : public JITMsgInstances {
public:
    // Data type 5: the twelve tick attributes; any other: with the snapshot fields.
    void appendStockTickSnapshot(const StockQuotationSource& source, std::string_view symbol, int tableRow,
                                 int cacheRow, int dataType);
    void appendStockTickSnapshot1(const StockQuotationSource& source, std::string_view symbol, int tableRow,
                                  int cacheRow);
    void appendStockTickSnapshot2(const StockQuotationSource& source, std::string_view symbol, int tableRow,
                                  int cacheRow);
    void appendStockTickHelper(const StockQuotationSource& source, std::string_view symbol, int cacheRow);
};

class SnapshotJITMsgFromMESInstance : public JITMsgInstances {
public:
    // The rows of a simulator snapshot output table become the group's messages.
    void appendSnapshot(const TableSP& table);
};

}  // namespace BacktestPlugin
}  // namespace hcx
