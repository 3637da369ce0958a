// What the Shenzhen and Shanghai tick engines share: the stock engine frame over tick handlers, the
// decoding of tick records in 1024-row blocks, and book snapshots. The exchanges differ in their
// handler and their error texts.
#pragma once

#include <memory>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "Stock/StockEngineFrame.h"
#include "Stock/StockTickHandler.h"
#include "hcx/TextHash.h"

namespace hcx {
namespace MatchingEnginePlugin {

class StockTickEngine : public StockEngineFrame<StockTickHandler> {
public:
    StockTickEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                    const EngineArgument& argument, const ExtraType::MESExtraConfig& extra);
    ~StockTickEngine() override;

    void handleQuote(const ConstantSP& msg) override;
    // The books start a new day empty: the day they hold is forgotten with them.
    void reset(bool cancelOpenOrders) override;
    ConstantSP getSnapshotTable(const std::vector<std::string>& symbols, bool all) override;
    // One ready-made (already scaled) tick record from a backtest replay, which keeps other callers
    // out itself: no lock is taken. The symbol's handler is made on first use; in mutualTrigger
    // mode every other handler is stepped to the record's time, in symbol order.
    void insertMsg(const std::string& symbol, HqTickOrderInfo& record);
    void insertRecord(const std::string& symbol, HqTickOrderInfo& record) override { insertMsg(symbol, record); }
    // A block of them, in their order: each symbol's handler found once, and the handlers, books and
    // orders of the records further on fetched while the ones before are applied.
    void insertRecords(const std::vector<std::string>& symbols, const int* symbolOf, HqTickOrderInfo* records,
                       int count) override;
    bool holdsBookOf(const std::string& symbol) const override { return handlers_.count(symbol) != 0; }
    unsigned long long booksVersion() const override { return handlersVersion_; }
    unsigned long long tradesOf(const std::string& symbol) const override {
        auto it = handlers_.find(symbol);
        return it == handlers_.end() ? 0 : it->second->tickBook().trades();
    }
    using StockEngineFrame<StockTickHandler>::insertRecord;

protected:
    virtual const char* quoteSymbolError() const = 0;

    // Shanghai books take limit orders only: market and own-side-best exchange orders are refused
    // before any handler sees them.
    bool limitOrdersOnly_ = false;

private:
    // Appends the interval rows replayed records left pending to the snapshot output table.
    void flushIntervalRows();
    // Applies the records of a SYMBOL-coded message chunk by chunk, each chunk's records grouped by
    // symbol (in their order within each symbol) when nothing outside the books can tell the
    // difference: no user order waits or rests in any handler, no handler steps the others, and no
    // interval snapshot row falls due within the chunk. A symbol's book then stays in the caches
    // for its run of records instead of being fetched again at every record.
    void replayCodedQuotes(const std::vector<VectorSP>& columns, INDEX n, MessageHandlers& handlers);
    // Whether the chunk's records (from `first` to `last` in time) may be grouped by symbol.
    bool groupable(long long first, long long last) const;
    // Applies a run of one symbol's records, in order; `coldBook`: the book is not in the caches;
    // `warmBook`: its storage was fetched during the run before.
    // Meanwhile `warmer` fetches the storage of the book whose run comes next, `linesPerRecord` a record.
    void applyRun(StockTickHandler& handler, const HqTickOrderInfo* records, int count, bool coldBook, bool warmBook,
                  StorageWarmer& warmer, std::size_t linesPerRecord);

    // The handler a replayed record of `symbol` goes to, its interval rows going to the engine's block.
    std::shared_ptr<StockTickHandler> replayHandler(const std::string& symbol);

    // Refuses, before any row runs, a table of records of another day than the one the books hold
    // (or than its first row's, when they hold none): the exchanges number their orders again from
    // 1 every day, and what is left of a day's book would meet the next day's orders.
    void checkOneDay(const TableSP& table, int symbol, const ConstantSP& times);
    // The date (days since 1970) of the records the books hold; kNoDay: none since the last reset.
    long long bookDay_;

    struct CodedChunk;
    std::unique_ptr<CodedChunk> chunk_;  // made with the first coded message

    // The handlers replayed records reached, by symbol: one hash look-up per record instead of a
    // walk of the ordered map. Emptied whenever the engine's handlers change.
    std::unordered_map<std::string, std::shared_ptr<StockTickHandler>, TextHash, std::equal_to<>> replayHandlers_;
    unsigned long long replayHandlersVersion_ = 0;
    // The interval snapshot rows of replayed records, appended to the output table in blocks: when
    // a block fills, and before anything else the engine does with the table or the quotes.
    std::unique_ptr<SnapshotBlock> intervalRows_;
    // The rows of a snapshot request.
    std::unique_ptr<SnapshotBlock> requestRows_;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
