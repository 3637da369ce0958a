// The stock quotation feed on the account engine, shared by the stock engine and the credit
// engine: the stock quotation source, the simulator engines that match the orders (one engine of
// snapshots or bars on XSHG, or one tick engine per exchange), the quotes pushed straight into
// the simulator's per-symbol handlers before the strategy sees them, tick rows and text streams,
// the indicator subscriptions of the stock quotation kinds and the compiled quotation callbacks
// with their message instances. It books nothing: the account policy is the derived engine's.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backtest/JitMsgInstances.h"
#include "backtest/QuotationSources.h"
#include "backtest/RowDictionaries.h"
#include "backtest/TickRecordBlock.h"
#include "backtest/TouchedSymbols.h"
#include "backtest/engine/AccountEngine.h"
#include "mes/MESExtraType.h"

namespace hcx {
namespace MatchingEnginePlugin {
class MatchingEngineImp;
}  // namespace MatchingEnginePlugin
namespace BacktestPlugin {

struct TextStreamState;

// The JIT classes and reusable instances of the quotation messages of a JIT-mode stock feed.
struct StockJITField {
    SnapshotJITMsgInstances snapshotMsgs;
    BarJITMsgInstances barMsgs;
    HalcyraClassSP barIndicatorClass;
    HalcyraClassSP snapshotIndicatorClass;
    std::vector<JITInstanceSP> barIndicatorInstances;
    std::vector<JITInstanceSP> snapshotIndicatorInstances;
    // Tick data: the messages of the group's entrust, trade and exchange snapshot rows, the
    // simulator's snapshots of a closed period, the compiled onTick, and the indicator classes
    // and instances of each indicator kind.
    std::array<TickJITMsgInstances, 3> tickMsgs;
    SnapshotJITMsgFromMESInstance bookSnapshots;
    JitEntry jitOnTick = nullptr;
    std::array<HalcyraClassSP, INDICATOR_KINDS> tickIndicatorClasses;
    std::array<std::vector<JITInstanceSP>, INDICATOR_KINDS> tickIndicatorInstances;
    // The class names the compiled callbacks see for bar and snapshot indicator rows.
    const char* barIndicatorClassName = "StockOnBarIndicator";
    const char* snapshotIndicatorClassName = "StockOnSnapshotIndicator";
};

class StockFeedEngine : public AccountEngine {
public:
    // Creates the simulator engines: "<name>_backtest" (exchange XSHG, every symbol) for snapshots
    // and bars, "<name>_XSHG_backtest" then "<name>_XSHE_backtest" for tick data. In JIT mode the
    // strategy's context becomes an instance of `jitContextClass`.
    StockFeedEngine(Heap* heap, const std::string& engineName, const BacktestConfig& config,
                    const char* jitContextClass);
    ~StockFeedEngine() override;
    double orderPriceScale() const override { return 1000; }

    // ---- quotation rows (the account engine's intake calls them through parseQuotationRows) ----
    QuotationSource* quotationSource() override { return &source; }
    void parseQuotation(Heap* heap, int first, int end) override;
    void appendSnapshotMessage(const std::string& symbol, int batchRow, int row, bool jit);
    void appendBarMessage(const std::string& symbol, int batchRow, int row, bool jit);
    // The row's levels, totals, prices and (data type 2) interval trades into snapshotRecord.
    void buildSnapshotRecord(int row, int batchRow);
    void pushSnapshotRecord(const std::string& symbol);
    void pushBarRecord(const std::string& symbol, int row);
    // AccountFrame's, on the symbol's grid (0.01 for an A-share, else 0.001).
    void updatePriceTradeInfo(const std::string& symbol, const GeneralQuotationCache& cache, int row);
    // The multi-asset engine's entries: one bar or snapshot of its own cache pushed to the simulator.
    void insertMultiBarData(const GeneralQuotationCache& cache, const std::string& symbol, int row);
    void insertMultiSnapData(QuotationSource& source, const GeneralQuotationCache& cache, const std::string& symbol,
                             int row, int batchRow);

    // ---- text message streams (dataType 0) ----
    // With a frequency: entrust and trade messages, a period closed every `frequency` ms.
    void handleTickQuotationMsg(Heap* heap, const TableSP& table);
    // Replays the period's ticks, delivers them, then the simulator's snapshot of the touched books.
    void handleTickOnFrequency(Heap* heap, long long period);
    // Without a frequency: tick and snapshot groups cut by message kind and timestamp.
    void handleCombineQuotationMsg(Heap* heap, const TableSP& table);
    // The messages' times and symbols through the one order check, before any message runs.
    void checkTextMessageOrder(const TableSP& table);
    // The text streams end as an "END" row ends them: the open period (or the collected ticks and
    // snapshots) reaches the strategy first; a settlement the strategy triggers hands it on too.
    void appendEndMarker(Heap* heap) override;
    void handOnHeldBackQuotations(Heap* heap) override;
    // Delivers the collected snapshot group (the base's handleSnapshot serves the snapshot loops).
    void handleSnapshot(Heap* heap);
    using BacktestEngine::handleSnapshot;
    // One exchange's collected ticks to onTick.
    void handleTick(Heap* heap, bool xshg, const TableSP& ticks);
    void inputEntrustTradeReactiveState(const TableSP& ticks, int typeColumn);
    void updateStockLastPrice(const ConstantSP& message, bool snapshotTable, bool useClose);
    // ---- tick-by-tick quotes (dataType 5 and 6) ----
    // One appended batch: rows grouped by frequency period (5) or timestamp (6) and by day, each
    // group replayed into the exchange's book before the strategy gets it.
    void handleTickMsg(Heap* heap, const TableSP& table, int& cachedEnd, long long& bucket);
    // The tick records' codes (sourceType, symbolSource, orderType) over the whole table, before any
    // row runs.
    void checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) override;
    // Rows pushed to end - 1 as one group; untriggered: replayed only, delivered with the next group.
    void updateTickQuotation(Heap* heap, bool atFrequency, const TableSP& table, int& pushed, int end,
                             long long bucket, bool untriggered) override;
    void parseTickQuotationAndUpdateStatus(Heap* heap, int first, int end);
    void parseTickRows(Heap* heap, int first, int end);
    // The last prices of a simulator snapshot table, through takeQuotedLastPrice (a null last price
    // is none; a symbol whose book made no trade today has no price of today's).
    void updateTickLastPrice(const TableSP& snapshot);
    // ---- what a holding is valued at before the day's first trade ----
    // At a day's start, after its positions are set: every priced symbol takes the day's previous
    // close given, and no symbol has traded today yet.
    void openValuationDay();
    // A trade record of `symbol` about to go to `engine`: the symbol has traded today once the
    // record has made a trade in its book (a cancellation, or a record naming no order it holds,
    // makes none). Judged by settleTradeRecords after the records went in.
    void noteTradeRecord(const std::string& symbol, const MatchingEnginePlugin::RecordEntry& engine);
    // The noted symbols whose books made a trade since, as traded today.
    void settleTradeRecords();
    // Settles the noted records however the call sending them ends.
    struct TradeRecordsSettled {
        StockFeedEngine& engine;
        ~TradeRecordsSettled() { engine.settleTradeRecords(); }
    };
    // A quoted last price. Taken when above 0 and `tradeShown` (an exchange snapshot, or a simulator
    // snapshot of a symbol that traded today); else the day's previous close given stands for it,
    // else the symbol keeps the price it has (taking this one only when it has none above 0).
    void takeQuotedLastPrice(const std::string& symbol, double price, bool tradeShown);
    // The symbols whose books made a trade today.
    std::unordered_set<std::string> tradedToday_;
    // The noted symbols not yet settled: their engine and its trade count before their records.
    struct TradesBefore {
        const MatchingEnginePlugin::RecordEntry* engine = nullptr;
        unsigned long long trades = 0;
    };
    std::unordered_map<std::string, TradesBefore> tradeRecordsNoted_;
    void appendTickMsgHelper(TickMsgDict& dict, const std::string& symbol, int row);
    // The group's entrust (or trade) rows to onTick, with the chosen tick indicators.
    void handleTick(Heap* heap, const TableSP& rows, bool entrust);
    // A snapshot table to onSnapshot: the simulator's (fromSimulator) or the group's snapshot rows.
    void handleTickSnapshot(Heap* heap, const TableSP& snapshot, bool fromSimulator);
    // The symbols tick rows touched on each exchange since its last frequency snapshot.
    TouchedSymbols touchedSymbols;
    // The dictionary form of the simulator's period snapshots, kept from period to period.
    RowDictionaries snapshotDictionaries;
    // The open frequency period of dataType 5, kept across batches.
    long long tickBucket = 0;

    // ---- strategy callbacks ----
    void handleOnBarJIT(Heap* heap, const TableSP& message) override;
    void handleOnBarOnFrequencyJIT(Heap* heap, const TableSP& bars) override;
    void callOnSnapshotJIT(Heap* heap, const TableSP& indicators) override;
    void callOnBarInSnapshotModeJIT(Heap* heap, const TableSP& bars, const TableSP& indicators) override;

    // ---- indicators and algorithm orders ----
    void subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) override;
    bool batchComputationTakesKind(const std::string& kind) const override;
    // On tick data the entrust and trade kinds, and snapshots of the data's own, are computed at once
    // too; the tick kind never is.
    bool computesIndicatorAtOnce(const std::string& kind) const override;
    // A tick quotation update starts with empty compute indexes (snapshot, entrust, trade).
    void clearAllTickIndicatorComputeIndex();
    // Records the computation's next row in its index and moves on by one.
    void appendIndicatorIdx(IndicatorComputation& computation);
    // The computed row of table row `tableRow`, found past the rows the loop skipped.
    void appendIndicatorIdx(IndicatorComputation& computation, int tableRow);

    StockQuotationSource source;
    // Rebuilt for every snapshot pushed into the simulator.
    MatchingEnginePlugin::ExtraType::HqSnapshotInfo snapshotRecord;
    // The row's limits as given, put on the symbol's grid when the record is pushed.
    double snapshotUpLimit_ = 0, snapshotDownLimit_ = 0;
    StockJITField jitField;
    // dataType 0 only.
    std::unique_ptr<TextStreamState> textStreams;

protected:
    void bindCompiledCallbacks() override;
    // Text streams (data type 0) and tick rows (5, 6).
    void appendTickQuotation(Heap* heap, const TableSP& table) override;
    void bindCompiledMessages() override;
    // The row ends of the tradeQty arrays of each chunk (data type 2).
    void beforeChunkRead(bool newBatch) override;
    void afterChunkRead(int rows) override;

private:
    // The text streams' shared steps.
    void flushTextTicks(Heap* heap);
    // The trade records among a text stream's ticks, about to go to the `simulator` engine.
    void noteTextTrades(const TableSP& ticks, const ConstantSP& simulator);
    // The open period, or the collected ticks then snapshots, to the strategy.
    void handOnHeldTextMessages(Heap* heap);
    // The held messages, then the last day's settlement and finalize.
    void endTextStreams(Heap* heap);
    void openTextDay(Heap* heap, int day, long long time);
    void closeTextDay(Heap* heap, int day);
    void setTextStreamTime(long long time);
    void createSimulatorEngines(Heap* heap);
    // The row's levels, totals, prices and (data type 2) interval trades into snapshotRecord.
    void fillSnapshotRecord(QuotationSource& source, const GeneralQuotationCache& cache, int row, int batchRow,
                            bool withTrades);
    MatchingEnginePlugin::MidLowFreqHqInfo barRecord(const GeneralQuotationCache& cache, int row,
                                                     const std::string& symbol) const;
    void pushSnapshot(const std::string& symbol);
    void pushBar(const std::string& symbol, const MatchingEnginePlugin::MidLowFreqHqInfo& bar);

    // The typed entry of the simulator engine of snapshots or bars (one of the two is set).
    MatchingEnginePlugin::MatchingEngineImp* snapshotEngine_ = nullptr;
    MatchingEnginePlugin::MatchingEngineImp* barEngine_ = nullptr;
    // The tick engines of the two exchanges (tick data only).
    MatchingEnginePlugin::MatchingEngineImp* xshgTickEngine_ = nullptr;
    MatchingEnginePlugin::MatchingEngineImp* xsheTickEngine_ = nullptr;
    // Their records of the rows being parsed, sent before anything else may see those engines.
    TickRecordBlock xshgTickRecords_;
    TickRecordBlock xsheTickRecords_;
    void sendTickRecords();
    // The indicators of an entrust (or trade) call: the combined tick ones when active, else the
    // kind's own; null for none. `secondary`: the combined ones computed for trade rows.
    IndicatorEngine* tickIndicatorsFor(bool entrust, bool& secondary);
    // The indicator rows of a tick call (null for none), also appended to the kind's real-time table.
    TableSP tickIndicatorRows(IndicatorEngine* kind, const TableSP& rows, bool secondary, const TableSP& realtime);
    // JIT mode: one compiled call per message, with indicator instance i when there are indicators.
    void callTickJit(Heap* heap, JitEntry entry, JITMsgInstances& messages, IndicatorEngine* kind,
                     const TableSP& indicators);
    ChunkArray<int> tradeQtyEnds_;
    int chunkTradeQtyBase_ = 0;
    std::vector<double> tradePrices_;
    std::vector<long long> tradeQtys_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
