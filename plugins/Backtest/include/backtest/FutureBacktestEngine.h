// The engine of the strategy groups "futures" and "universal": one margin account over futures
// contracts, fed by one futures simulator engine on the configured exchange ("futuresType").
// Contract reference data: one dictionary of values per contract, added or replaced by every
// reference table loaded; positions re-read their contract when a new trading date opens after a
// change.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include "backtest/ContractAccountEngine.h"
#include "backtest/JitMsgInstances.h"
#include "backtest/ManagerEngineClasses.h"
#include "backtest/QuotationSources.h"
#include "backtest/ContractRecordWriter.h"

namespace hcx {
namespace BacktestPlugin {

// The JIT classes and indicator instances of a JIT-mode futures engine.
struct FutureJITField {
    // The messages of the bound table's rows: snapshots (data type 1) or bars (3, 4); on snapshots
    // with callbackForSnapshot 1 or 2 also the bars built from them.
    SnapshotJITMsgInstances snapshotMsgs;
    BarJITMsgInstances barMsgs;
    HalcyraClassSP positionClass;
    HalcyraClassSP portfolioClass;
    // The class of the latest snapshot or bar indicator subscription and the instances of every one.
    HalcyraClassSP indicatorClass;
    std::vector<JITInstanceSP> indicatorInstances;
    // The same for the bars built from snapshots ("snapshot_kline"), kept apart: onBar takes them
    // beside onSnapshot's, in a layout of their own.
    HalcyraClassSP snapshotBarIndicatorClass;
    std::vector<JITInstanceSP> snapshotBarIndicatorInstances;
};

class FutureBacktestEngine : public ContractAccountEngine<FuturePosition>, public FuturesEngineOperations {
public:
    // Fails (nothing left registered) on a dividend table, a reference table without a required
    // column, a JIT context holding a reserved key, or a data type the simulator refuses.
    FutureBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& config, const ConstantSP& reference);

    // Adds and replaces contracts; positions see them when the next trading date opens. A table
    // without a required column changes nothing.
    void setSecurityReferenceData(const TableSP& table) override;
    void updateAllDatesSecurityReferenceData(int date) override;

    // ---- quotation rows ----
    QuotationSource* quotationSource() override { return &source; }
    void parseQuotation(Heap* heap, int first, int end) override;
    // The strategy's message of a row, and the row's simulator record pushed before the strategy
    // sees the row (prices at the simulator's scale, a null price 0, at most 50 levels a side).
    void appendSnapshotMessage(const std::string& symbol, int batchRow, int row, bool jit);
    void buildSnapshotRecord(int row, int batchRow);
    void pushSnapshotRecord(const std::string& symbol);
    void appendBarMessage(const std::string& symbol, int batchRow, int row, bool jit);
    void pushBarRecord(const std::string& symbol, int row);
    // A multi-asset engine's row of its own source: the last price, then the simulator record.
    void insertMultiBarData(const GeneralQuotationCache& cache, const std::string& symbol, int row);
    void insertMultiSnapData(QuotationSource& source, const GeneralQuotationCache& cache, const std::string& symbol,
                             int row, int batchRow);
    // JIT mode: onBar with the group's bar instances, onSnapshot once per snapshot of the group,
    // each with its indicator instance when indicators are subscribed.
    void handleOnBarJIT(Heap* heap, const TableSP& message) override;
    void callOnSnapshotJIT(Heap* heap, const TableSP& indicators) override;
    // onBar over the bars built from snapshots (callbackForSnapshot 1 and 2), as instances of the
    // snapshot rows' class, as on the stock engine.
    void handleOnBarOnFrequencyJIT(Heap* heap, const TableSP& bars) override;
    void callOnBarInSnapshotModeJIT(Heap* heap, const TableSP& bars, const TableSP& indicators) override;

    // Every queued subscription is taken, in order, by the batch computation or a stream engine;
    // the queue ends empty.
    void subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) override;

    // ---- the margin account ----
    // Floating profit, real-time margin and the margin at the open prices, over every position.
    double computeFloatingPnl() const;
    double computeRealTimeMargin() const;
    double computeOpenPosMargin() const;
    // Futures profit and futures margin of the account record refreshed.
    void updateAccountCash() const;
    // Equity without the initial position value (refreshes the futures profit).
    double getFutureEquityCashHelper() const;
    // Available cash (refreshes the account first).
    double getEnableCashHelper() const;
    // The available cash as it would be with `symbol` last priced at `lastPrice`; nothing is kept.
    double availableCashAt(const std::string& symbol, double lastPrice);
    double totalEquity() const { return getFutureEquityCashHelper() + initialPositionValue; }
    double initialCapital() const { return accountInfo->initialCash + initialPositionValue; }
    ConstantSP getEnableCash() override;
    double computeNetValue() const override;
    void computeMaxMarginRatio() override;
    // Fails when the margin at the open prices times the maintenance rate exceeds the equity.
    void checkMaintenanceMargin() const;
    // The daily or the real-time total-portfolio row.
    void computePortfoliosHelper(bool daily, bool dictionaryRow, bool countDay);
    ConstantSP computePortfoliosHelperByJIT();
    ConstantSP computeRealTimeTotalPortfolios() override;
    void updateAccountPortfolios(AccountPortfoliosInfo& info) override;
    // ---- the day end (the account engine's sequence) ----
    // The day's records alone.
    void handleAccountSettment(bool countDay) override;

    // ---- delivery of exercised options ----
    // Opens the delivered long, then short, futures of an exercise.
    void insertExerciseOptionOrder(Heap* heap, const ExerciseOptionInfo& info);
    // Opens n futures at their latest price, with fee; margin and fee must fit in the available cash.
    void processExerciseOptionOrder(Heap* heap, const std::string& symbol, FuturePosition& position, long long n,
                                    int direction, const std::string& label);
    // Raises what delivering `requests` in turn would refuse (the contract's terms, an open past the
    // quantity range, no latest price, short cash), with the delivery's own texts, and changes nothing.
    // cashGain: what the options' closing adds to this account's available cash first (shared cash).
    // Returns the cash the deliveries take (margin and fee).
    double checkExerciseDeliveries(const std::vector<ExerciseOptionInfo>& requests, double cashGain) const;

    // An initial position: margin and fee must fit in the available cash.
    void setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice,
                         bool fromSetPosition, bool asPreviousDay) override;

    FutureQuotationSource source;
    FutureJITField jitField;

protected:
    // ---- policy hooks ----
    // The margin ratio is checked every minute of the snapshot-bar modes too.
    bool checksMarginEveryMinuteOfBarModes() const override { return true; }
    // A queue-position result without rows is the simulator's empty table as it is.
    bool labelsEmptyQueueOrders() const override { return false; }

    Strategy assetGroup() const override { return Strategy::futures; }
    void refreshRealTimePortfolio() override { computePortfoliosHelper(false, false, true); }
    const HalcyraClassSP& jitPositionClass() const override { return jitField.positionClass; }
    void releaseDayReservations() override;
    void recordDay() override;

    // ---- orders and fills ----
    // An opening order reserves its margin and fee as frozen funds (cash is never written).
    std::string admitOpen(GeneralOrderInfo& order, FuturePosition& position, double price, bool isAlgo) override;
    // Matching mode 3: each order filled in full at its price, or rejected.
    void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) override;
    void releaseOrder(GeneralOrderInfo& order, int direction) override;
    void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) override;
    void checkBeforeOrders() override { checkMaintenanceMargin(); }
    void checkAfterReport() override { checkMaintenanceMargin(); }

private:
    // The margin and fee an opening of q lots at p reserves.
    static double openingFunds(const FuturePosition& p, double price, long long qty);
    // The selected reference columns, in the futures order, into contract dictionaries.
    // With the assetType column of a combined multi-asset table, only its futures rows are range-checked.
    void loadReference(const std::vector<ConstantSP>& columns);
    void prepareFutureJITMode();
    // JIT mode: the subscription's indicator class and its 512 null instances (of the snapshot
    // bars' own class and pool for "snapshot_kline").
    void addIndicatorInstances(const TableSP& layout, bool snapshotBars);

    // The total-portfolio figures after "tradeDate", in column order; `lastEquityNullRatio` is the
    // "ratio" when the last daily row's equity is 0.
    enum PortfolioFigure { MARGIN = 0, FLOATING = 1, CASH = 4, EQUITY = 5, PNL = 7, NET_VALUE = 8 };
    std::array<double, 12> portfolioFigures(double lastEquityNullRatio) const;

    JITInstanceSP portfolioInstance;

    void bindCompiledMessages() override;
    ContractRecordWriter records_;
};

// The futures columns of a multi-asset reference table, by position, under the futures names;
// every row is kept.
TableSP extractFuturesRef(const TableSP& table);

SmartPointer<BacktestEngine> createFutureBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                       const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
