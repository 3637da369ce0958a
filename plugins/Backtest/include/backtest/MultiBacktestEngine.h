// The engine of the strategy group "multiAsset": one strategy over a stock, a futures and an option
// account engine built under it. It books nothing itself: quotation rows go to the account of
// their asset, orders to the account they name, and the day is settled account by account, the
// strategy's figures being the accounts' together (separate cash) or the shared account's.
#pragma once

#include <array>
#include <limits>
#include <algorithm>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backtest/engine/AccountFrame.h"
#include "backtest/FutureBacktestEngine.h"
#include "backtest/ManagerEngineClasses.h"
#include "backtest/MultiAssetFront.h"
#include "backtest/OptionBacktestEngine.h"
#include "backtest/QuotationChecks.h"
#include "backtest/QuotationSources.h"
#include "backtest/StockBacktestEngine.h"
#include "hcx/SubTable.h"

namespace hcx {
namespace BacktestPlugin {

// One asset's table in the per-asset quotation form, read chunk by chunk by the merge loop.
struct AssetQuotation {
    Strategy strategy = Strategy::stock;
    QuotationBuffer buffer;
    std::unique_ptr<QuotationSource> source;
    SnapshotMsgDict snapshotMsgs;
    BarMsgDict barMsgs;
    long long lastTimestamp = 0;  // kept across calls; 0 when no group waits
    int lastDate = 0;             // the trade date of the group waiting
    bool groupHeldBack = false;   // the messages built hold a group carried to the next call
    bool rowsAtStep = false;  // the current merge step accepted rows of this asset
    TableSP table;
    std::string key;  // the table's key in the message, as the caller gave it
    bool hasTable = false;
    int chunkStart = 0;
    int untriggeredRow = -1;  // the END row or the first row after the end date
    int chunkSize = 0;
    int rowCount = 0;
    int handledRow = 0;  // first row not yet handed to the account
    int cursor = 0;
    QuotationTail pending;  // rows carried to the next call
    QuotationOrder order;   // each symbol's last time, across calls
    StringChunk sourceSymbols;  // the symbols of the source's cached chunk
    VectorSP selected;
    ConstantSP symbolColumn;
    ConstantSP timeColumn;
    ConstantSP tradingDayColumn;
    std::array<HalcyraString*, 1024> symbols{};
    std::array<long long, 1024> timestamps{};
    std::array<int, 1024> dates{};
};

// The indicator stream engines of one account.
struct AccountIndicator {
    IndicatorEngine snapshot;
    IndicatorEngine kline;
};

// A precomputed indicator table ("symbol", "timestamp", then the indicators), read in timestamp order.
struct PrecomputedIndicators {
    bool enabled = false;
    TableSP table;
    ConstantSP symbols;
    ConstantSP times;
    INDEX cursor = 0;
    // The rows of the time group a call ended with, which reaches the strategy with the next call or
    // the end: they wait with it, whatever table the next call binds.
    DictionarySP carried;
    long long carriedTime = 0;
    // The rows no bar of the call got (at a time with no bar, or after the last): their count, and the first.
    INDEX dropped = 0;
    INDEX firstDropped = -1;
};

// Both forms of appendQuotationMsg refuse a value of msg that is not a table in these words, naming its key.
inline std::string valueNotATable(const std::string& key) { return "The value for key " + key + " should be a table."; }

class MultiBacktestEngine : public AccountFrame, public MultiAssetOperations {
public:
    // Builds every account whose cash is above 0, in the order stock, futures, option; fails (and
    // builds nothing lasting) on a configuration the engine refuses.
    MultiBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config, const ConstantSP& reference);
    ~MultiBacktestEngine() override;
    EngineFront& front() override { return multiAssetFront_; }

    // ---- accounts ----
    static Strategy parseAccountName(const std::string& text, bool emptyIsStock);
    BacktestEngine& getAccountEngine(Strategy code, const std::string& caller) const;
    bool hasAccount(Strategy code) const { return accounts.count(code) > 0; }
    // The three (asset, reference) pairs for futures and options from the user's reference value;
    // notes every contract row of a combined table in referencedContracts.
    std::vector<std::pair<Strategy, ConstantSP>> parseStrategyRef(const ConstantSP& reference,
                                                                  const std::vector<Strategy>& assets);
    // Says each contract row of the reference that a later row of its symbol replaces in the
    // account reading it, by its row in the table given; once every account has taken its rows.
    void warnRepeatedReferenceRows(const ConstantSP& reference) const;

    // ---- life cycle ----
    void initializeEngine(Heap* heap, const FunctionDefSP& initialize, const FunctionDefSP& beforeTrading,
                          const FunctionDefSP& quoteCallback, const FunctionDefSP& onSnapshot,
                          const FunctionDefSP& onOrder, const FunctionDefSP& onTrade,
                          const FunctionDefSP& afterTrading, const FunctionDefSP& finalize,
                          const FunctionDefSP& onTransaction, const DictionarySP& sharedContext) override;
    // Every account and every indicator engine is released; failures are logged.
    ConstantSP Uninitialize(Heap* heap) override;
    ConstantSP getContextDict() const override { return context; }
    void subscribeIndicator(Heap* heap, const std::string& kind, const ConstantSP& metrics,
                            const std::string& asset) override;
    // The account an indicator call names, one check in both initialize runs and in
    // genIndicatorColumns: an account name ("stocks" is "stock", "options" is "option"; empty
    // refused) of an account the engine has ("<call>: account futures is not exist." otherwise).
    Strategy builtIndicatorAccount(const std::string& account, const char* call) const;
    // Creates the stream engines of the pending subscriptions over the quotation table's layout.
    void subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) override;
    // Binds a precomputed indicator table; a null table only unbinds the last one.
    void setIndicatorSource(const TableSP& table);
    // Symbol -> indicator row of every account with bar indicators, for the bar messages given.
    ConstantSP parseIndicatorDict(const TableSP& messages);
    void appendRealtimeIndicatorTable(bool isBar);

    // ---- quotations ----
    void appendMultiQuotationMsg(Heap* heap, const DictionarySP& tables) override;
    // The groups the last call held back reach the strategy, then the day is settled and the run ends.
    void appendEndMarker(Heap* heap) override;
    // The per-asset form's groups held back by the last call reach the strategy, as at its end.
    void handOnHeldBackQuotations(Heap* heap) override;
    QuotationSource* quotationSource() override { return &unifiedSource; }
    void setDataSource(Heap* heap, const TableSP& table) override;
    void cacheDataFromSource() override;
    void clearDataSource() override;
    void parseQuotation(Heap* heap, int first, int end) override;
    void updateSnapshotQuotation(Heap* heap, int& cursor, int end, long long time, bool closeBar,
                                 bool parseOnly) override;
    bool rereadsHeldBackSnapshotsInFrequencyBars() const override { return true; }
    void updateBarQuotation(Heap* heap, const TableSP& table, int& cursor, int end, bool parseOnly) override;

    // ---- orders ----
    Strategy fillOrderParam(const ConstantSP& msg, const std::string& account) const;
    // Why the stock account refuses `action` ("trade", "set a position of") on a symbol the reference
    // makes a contract, naming its assetType; empty for any other symbol, which it may hold.
    std::string stockContractRefusal(const std::string& action, const std::string& symbol) const;
    ConstantSP submitUserOrder(Heap* heap, const std::string& label, const ConstantSP& msg, int algoType,
                               const std::string& account) override;
    ConstantSP cancelAccountOrder(Heap* heap, const std::string& symbol, const std::vector<long long>& orders,
                                  const std::string& label, const std::string& account) override;
    void setPosition(const std::string& symbol, long long qty, double price, double lastPrice,
                     const std::string& account) override;

    // ---- days and settlement ----
    void updateAllDates(int date) override;
    void updateAccountDate(int date) override;
    void updateAccountLastMsgTime(long long time) override;
    void initBottomPosition(Heap* heap) override;
    void handleStockDiviend(int date) override;
    void updateAllDatesSecurityReferenceData(int date) override;
    void adjustOptionSecrRef(int date) override;
    void computeMaxMarginRatioOnFrequency(long long time) override;
    void computeMaxMarginRatio() override { computeAccountMaxMarginRatio(); }
    double computeNetValue() const override;
    void openSummaryDay() override;
    void computeAccountMaxMarginRatio();
    void handleAfterTrade(Heap* heap, bool force) override;
    TableSP getDailyTotalPortfolios(Heap* heap, const std::string& account) override;
    ConstantSP computeAccountRealTimeTotalPortfolios(const std::string& account) override;

    // ---- the other account operations ----
    ConstantSP genAccountIndicatorColumns(const std::string& marketDataType, const std::string& accountType) override;
    void setMultiRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& stock, const RealTimeOutputTables& futures,
                                     const RealTimeOutputTables& option) override;
    // Each account's snapshot and kline indicator tables against its subscription's layout, before
    // the call changes anything.
    void checkAccountIndicatorTables(const RealTimeOutputTables* const (&given)[3]) const;
    void setSecurityReferenceData(const TableSP& table, const std::string& account) override;
    ConstantSP getAccountPosition(Heap* heap, const std::string& symbol, const std::string& account) override;
    ConstantSP getAccountDailyPosition(const std::string& symbol, const std::string& account) override;
    ConstantSP getAccountTradeDetails(Heap* heap, const std::string& account) override;
    ConstantSP getAccountLastestPrices(const std::string& symbol, const std::string& account) override;
    ConstantSP getAccountReturnSummary(Heap* heap, const std::string& account) override;
    ConstantSP getAccountOpenOrders(Heap* heap, const std::string& symbol, const std::vector<long long>& orders,
                                    const std::string& label, bool outputQueuePosition,
                                    const std::string& account) override;
    ConstantSP getAccountEnableCash(const std::string& account) override;
    bool builtAccount(int slot) const override;
    ConstantSP getTodayPnl(const std::string& symbol, const std::string& account) override;

    // ---- indicators ----
    IndicatorEngine& indicatorRecord(Strategy account, bool bar);
    bool anyAccountIndicator(bool bar) const;
    // Runs initialize again with the first table, the accounts' layouts of the first run forgotten:
    // a subscription the second run refuses leaves none.
    void resubscribeWithFirstTable(Heap* heap, const TableSP& table);
    // The rows of the precomputed table stamped `time`, by symbol, after those carried for that time
    // from the last call; VOID when there are none.
    ConstantSP precomputedIndicators(long long time);
    // At the end of a call: keeps the rows of `heldTime`, the group held for the next call or the end,
    // and unbinds the call's table.
    void carryHeldBackIndicators(long long heldTime);
    // Counts the precomputed rows before `end` not yet handed on as dropped, and moves past them.
    void dropPrecomputedRows(INDEX end);
    // Warns of the precomputed rows the call dropped, naming the first.
    void sayPrecomputedRowsDropped() const;
    // Every account's stream engine of the kind takes the messages; each result must hold one row
    // per message of its account before any callback reads it.
    void feedIndicatorEngines(const TableSP& messages, bool bar);
    void checkIndicatorRows(const TableSP& messages, bool bar);
    void clearIndicatorOutputs(bool bar);
    // The per-asset form: the asset's own rows through its account's stream engine; null without one.
    TableSP assetIndicatorRows(Strategy account, bool bar, const TableSP& rows, INDEX messages);
    void dropAccountIndicators(Heap* heap);
    void callOnSnapshot(Heap* heap, const TableSP& messages);
    QuotationBuffer indicatorBuffer;


    // Account code -> its engine, visited in the order stock, futures, option.
    std::map<Strategy, SmartPointer<BacktestEngine>> subEngines;
    StockBacktestEngine* stockAccount = nullptr;
    FutureBacktestEngine* futuresAccount = nullptr;
    OptionBacktestEngine* optionAccount = nullptr;
    // Open manual exercises (an exercise may be sent from a callback of another's closing): while one
    // is open, the futures cash its check found is held until its delivery.
    int openExercises = 0;
    std::map<Strategy, std::shared_ptr<AccountInfo>> accounts;
    std::map<Strategy, bool> assetTriggered;
    std::unordered_map<std::string, Strategy> symbolAssets;
    // Each futures or option symbol of a combined reference table -> its assetType, whichever accounts
    // are built: the stock account refuses them all.
    std::unordered_map<std::string, int> referencedContracts;
    // Each stock symbol (assetType 0) of a combined reference table: its quotes go to the stock account.
    std::unordered_set<std::string> referencedStocks;
    ContractAccounts contractAccounts_;
    bool contractAccountsStale_ = true;  // built again once the reference has changed
    MultiQuotationSource unifiedSource;
    FunctionDefSP unionAllFunc;
    std::map<Strategy, AssetQuotation> assetQuotations;
    std::map<Strategy, AccountIndicator> accountIndicators;
    std::map<Strategy, RealTimeOutputTables> accountRealTimeTables;
    PrecomputedIndicators precomputed;

protected:
    // ---- policy hooks ----
    // No onTimer in a multi-asset backtest.
    bool takesTimers() const override { return false; }
    // The trade details carry each row's account (asset) type.
    bool tradeDetailsShowAssetType() const override { return true; }

private:
    // A combined table given after creation, checked as at creation; its option rows are not applied.
    void checkCombinedAfterCreation(const TableSP& table);
    MultiAssetFront multiAssetFront_{*this, *this};

    void checkIfSupport() const;
    // The margins (and futures profit) of the positions setPosition gave, held in the account records
    // before the first day's corporate actions read the cash.
    void holdMarginsOfPositionsSet() const;
    bool positionsSetMarginsHeld_ = false;  // done once, before the first day's corporate actions
    std::map<Strategy, std::shared_ptr<AccountInfo>> parseAccountCash(const ConstantSP& cash);
    void warnAccountKeysWithoutAccount() const;
    void warnBenchmarkWithSeparateCash() const;
    void refuseBenchmarkNoAccountQuotes();
    void setMultiSchema();
    void buildAccount(Heap* heap, Strategy code, const ConstantSP& reference, BacktestConfig& record,
                      const std::shared_ptr<AccountBenchmark>& benchmark);
    std::vector<BacktestEngine*> accountEngines() const;
    std::shared_ptr<AccountInfo> sharedAccount;

    // ---- the per-asset form ----
    void parseMsgDict(Heap* heap, const DictionarySP& tables);
    // Notes the day of the merge step at time t (dated `date`) for triggerDailySettlement.
    void noteStepAhead(long long t, int date);
    void handleAssetQuotationDictMsg(Heap* heap);
    // The unified table's assetType: 0 (stock), 1 (futures) or 2 (option) on every row but "END".
    void checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) override;
    ConstantSP quotationAssetCodes(const TableSP& table) const override;
    std::string unreferencedHolder(const std::string& symbol, int assetCode) const override;
    void checkAssetTypes(const ConstantSP& codes, const QuotationColMap& colMap);
    // Refuses, naming the row, a quote of a contract given to another account than the one its
    // security reference makes it of: the strategy would see its price while its position stays
    // valued at the old one. `assetTypes`: the unified table's codes; null for one account's table
    // (`tableAccount`).
    void refuseQuotesOutsideTheirAccount(const ConstantSP& symbols, const ConstantSP& assetTypes,
                                         Strategy tableAccount);
    // Each contract of the reference (and of tables given since) -> its quotes' account.
    const ContractAccounts& contractAccounts();
    bool endsEachAssetApart() const override { return true; }
    bool reportingFills() const override {
        if (BacktestEngine::reportingFills()) return true;
        for (const auto& [code, engine] : subEngines)
            if (!engine.isNull() && engine->reportingFills()) return true;
        return false;
    }
    std::string tradeDateBackText() const override {
        return "The order of market trading date should be increasive.";
    }
    // A price of the unified table is beyond range where any account's simulator cannot keep it.
    double quotationPriceLimit() const override {
        double limit = quotedPriceLimit;
        for (const auto& [code, engine] : subEngines)
            if (!engine.isNull()) limit = std::min(limit, engine->quotationPriceLimit());
        return limit;
    }
    void prepareSingleAssetMsg(AssetQuotation& data);
    // The asset's next row: (timestamp, trade date); the largest value when it has none left.
    std::pair<long long, int> getCurrentTimestamp(AssetQuotation& data);
    bool loadAssetChunk(AssetQuotation& data);
    bool parseSingleAssetQuotation(Heap* heap, AssetQuotation& data, long long t, int date);
    void updateAssetQuotation(Heap* heap, AssetQuotation& data, int end, bool parseOnly);
    // Hands on the account's group of a time before t (each merge step delivers every account's
    // earlier group, so the strategy sees the rows in time order whatever table they came in).
    void handOnEndedGroup(Heap* heap, AssetQuotation& data, long long t, int date);
    void checkMergedTradeDates() const;
    // Hands on the account's open group: its rows before `end` in this call, after the group carried
    // from the last call, or the carried group alone.
    void handOnOpenGroup(Heap* heap, AssetQuotation& data, int end);
    void handOnCarriedGroup(Heap* heap, AssetQuotation& data);
    // Every account's group carried from the last call of the per-asset form, then their callbacks.
    void handOnCarriedGroups(Heap* heap);
    void parseAssetQuotation(AssetQuotation& data, int first, int end);
    void handleAssetSnapshot(Heap* heap, INDEX rows, AssetQuotation& data, const TableSP& messages);
    void handleAssetBar(Heap* heap);
    void handleMsgAsPieceSnapshot(Heap* heap);
    // The callbacks of the groups handed on in a merge step (bars, or snapshots as pieces).
    void handOnMergeStep(Heap* heap);
    // At an "END" row: the rows before it reach the strategy as a group of their own, then the
    // run settles.
    void endMergedRun(Heap* heap);
    void handleUntriggeredAssetQuotation(Heap* heap, AssetQuotation& data);
    void recordAssetLastAppendMsg(AssetQuotation& data, int first, int end);
    void openMergeDate(Heap* heap, int date, long long t);

    // ---- the row feed shared by both forms ----
    BacktestEngine& feedTarget(int assetCode);
    void feedRow(QuotationSource& source, Strategy asset, const std::string& symbol, int row, int batchRow);
    void callOnBar(Heap* heap, const DictionarySP& messages, const ConstantSP& indicators);
    // The latest minute bar each account's orders arrive after (stock, futures, option; 0 without).
    std::array<long long, 3> accountBarTimes() const;
    void setAccountBarTimes(const std::array<long long, 3>& times);

    // ---- queries over accounts ----
    // `into` with `rows` united by column name; the appended rows carry `name` in `accountColumn`.
    TableSP uniteAccountRows(Heap* heap, const TableSP& into, const TableSP& rows, const std::string& name,
                             int accountColumn) const;
    // An account's daily positions with `name` as their second column.
    static void appendDailyPosition(const TableSP& result, const TableSP& rows, const std::string& name);

    // ---- settlement ----
    void writeStrategyRow(const StrategyPortfoliosData& record, bool asDictionary, bool realTime);
    void writeSharedRow(const std::string& account, bool daily, bool asDictionary, MultiPortfoliosData* out);
    AccountPortfoliosInfo sumAccountPortfolios() const;
    double availableCash() const;
    void settleBenchmark();
    void setAssetTypeCell(const std::string& text, bool realTime, bool asDictionary);

    DictionarySP symbolMessages;
    DictionarySP indicatorMessages;  // symbol -> indicator row of one callback
    ConstantSP tradeDateCell;
    ConstantSP tradeTimeCell;
    ConstantSP barTimeCell;
    long long currentQuotationTime = std::numeric_limits<long long>::max();
    // The per-asset form: the time of the groups a merge step hands on (0 when none).
    long long handedOnTime = 0;
    int lastHandledDate = 0;
    bool dateHandled = false;
};

SmartPointer<BacktestEngine> createMultiBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                      const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
