// The engine of the strategy group "option": one margin account over option contracts, fed by one
// futures simulator engine on the exchange "commodity". The strategy is called through a strategy
// caller (interpreted or JIT), which also holds the indicators; the account frame installs it.
// Reference adjustments (a new strike and multiplier from an ex-date on) wait until the first
// trading date on or after their ex-date.
#pragma once

#include <array>
#include <functional>
#include <map>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "backtest/ContractRecordWriter.h"
#include "backtest/ContractAccountEngine.h"
#include "backtest/JitClasses.h"
#include "backtest/QuotationSources.h"

namespace hcx {
namespace BacktestPlugin {

struct AdjustSecuRefInfo {
    int exDate = 0;
    double adjStrikePrice = 0;
    double adjMultiplier = 0;
};

class OptionBacktestEngine : public ContractAccountEngine<OptionPosition> {
public:
    // Fails (nothing left registered) on a reference table the option rules refuse, a dividend
    // table, or a data type the simulator refuses.
    OptionBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& config, const ConstantSP& reference);

    // ---- quotation rows ----
    QuotationSource* quotationSource() override { return &source; }
    void parseQuotation(Heap* heap, int first, int end) override;
    // The strategy's message of a row, and the row's simulator record pushed before the strategy
    // sees the row, as the futures engine's; a row's underlying price is kept unless it is null.
    void appendSnapshotMessage(const std::string& symbol, int batchRow, int row, bool jit);
    void buildSnapshotRecord(int row, int batchRow);
    void pushSnapshotRecord(const std::string& symbol);
    void appendBarMessage(const std::string& symbol, int batchRow, int row, bool jit);
    void pushBarRecord(const std::string& symbol, int row);
    void takeUnderlyingPrice(const std::string& symbol, int row);
    // A multi-asset engine's row of its own source: the underlying and last prices, then the
    // simulator record.
    void insertMultiBarData(const GeneralQuotationCache& cache, const std::string& symbol, int row);
    void insertMultiSnapData(QuotationSource& source, const GeneralQuotationCache& cache, const std::string& symbol,
                             int row, int batchRow);

    // The adjustments due by `date`, in ascending symbol order, into the positions and the
    // reference dictionary; each applies once.
    void adjustSecrRef(int date);
    void adjustOptionSecrRef(int date) override { adjustSecrRef(date); }

    // An option is not traded after its lastTradingDay: what is still held then waits for the
    // day end's close.
    std::string tradingEndedText(const std::string& symbol) const override;

    // ---- the margin account ----
    // The "underlyingPrice" of the option's last quotation row.
    double getLastestUnderlyingPrice(const std::string& symbol) const;
    // Margin of n short options, by the kind of underlying.
    double computeOptionMargin(const OptionPosition& position, const std::string& symbol, long long n) const;
    // Margin of every short position, and the frozen funds of open sell-open and buy-close orders.
    double computeShortRealTimeMargin() const;
    double computeShortPreDeductedMargin() const;
    // The short side's floating profit, plus the long side's when asked.
    double computeFloatingPnl(bool withLongSide) const;
    // Value of the long positions.
    double computeTotalMarketValue() const;
    // Option margin of the account record refreshed.
    void updateAccountCash() const;
    // The same, when every short position can be valued (false, nothing changed, when a short set by
    // setPosition has had no quote with an underlying price yet).
    bool updateAccountCashWhereValued() const;
    double getEnableCashHelper() const;
    double totalEquity() const;
    double initialCapital() const { return accountInfo->initialCash + initialPositionValue; }
    ConstantSP getEnableCash() override;
    double computeNetValue() const override;
    void computeMaxMarginRatio() override;
    void computePortfoliosHelper(bool daily, bool dictionaryRow, bool countDay);
    ConstantSP getTotalPortfoliosByJIT();
    ConstantSP computeRealTimeTotalPortfolios() override;
    void updateAccountPortfolios(AccountPortfoliosInfo& info) override;
    // An initial position: the premium and the fee are paid; the cash is not checked.
    void setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice,
                         bool fromSetPosition, bool asPreviousDay) override;

    // ---- the day end (the account engine's sequence and these steps) ----
    // A sub-engine of a multi-asset backtest exercises what expires that day first.
    void exerciseBeforeDayEnd(Heap* heap) override;
    // The option summary counts no turnover.
    void recordDayTurnover() override {}
    // Buy-open orders give their funds back, close orders their lots.
    void releaseDayReservations() override;
    void closeExpiredPositionsAtDayEnd() override { closeExpiredPositions(); }
    // Sequence numbers restart every day.
    void resetDailyCounters() override;
    void recordDay() override;
    void handleAccountSettment(bool countDay) override;
    // Every option held whose last trading day is on or before the trade date is closed, without
    // fee, at its latest price (0 when it was never quoted); the closes are trade-detail rows.
    void closeExpiredPositions();

    // ---- exercise ----
    // One exercise worked out before anything changes: the options to close (qty 0: none) and the
    // futures to deliver.
    struct ExercisePlan {
        std::string symbol;
        long long qty = 0;
        int direction = 0;  // 3 closes the long side, 4 the short side
        ExerciseOptionInfo delivery;
    };
    // The exercise of order.symbol's net position; raises what its closing would refuse. Adds to
    // cashGain what the closing adds to the available cash when the futures share this account's cash.
    ExercisePlan planExercise(const GeneralOrderInfo& order, const OptionPosition& shortPosition,
                              double& cashGain) const;
    // Has the futures account check the deliveries of `plans` together; raises before any change.
    void checkPlannedDeliveries(const std::vector<ExercisePlan>& plans, double cashGain) const;
    // Closes the options of the plan and records its delivery.
    void carryOutExercise(Heap* heap, const ExercisePlan& plan);
    // Exercises the net of the two sides of order.symbol and records the futures to deliver.
    void handleOrderExerciseOption(Heap* heap, GeneralOrderInfo& order, const OptionPosition& shortPosition);
    // Closes n options (direction 3: long, 4: short) at their latest price, with fee.
    void processExerciseOptionOrder(Heap* heap, const std::string& symbol, long long n, int direction,
                                    const std::string& label);
    // Multi-asset sub-engine: every held option whose last trading day is on or before the day seen
    // last by the quotation loop, and not yet exercised, is exercised.
    void exerciseOnLastTradingDay(Heap* heap);
    void exerciseDue(Heap* heap, const std::vector<std::pair<std::string, std::string>>& due);
    // The order entry of a multi-asset backtest: submitUserOrder, then the exercises made (and any
    // left before) move into `exercises`; the ids of the orders.
    ConstantSP insertAccountUserOrder(Heap* heap, const std::string& label, const ConstantSP& orders,
                                      int algoOrderType, const std::string& account,
                                      std::vector<ExerciseOptionInfo>& exercises);
    // The day end of a multi-asset backtest for `date`; the exercises it made, the list emptied.
    std::vector<ExerciseOptionInfo> handleAccountAfterTrade(Heap* heap, int date);
    std::vector<ExerciseOptionInfo> pendingExercises;
    // Counts the exercises whose options began to close: an error after that leaves one half made.
    long long exercisesBegun = 0;
    // Set by the multi-asset engine with a futures account: raises what delivering the requests would
    // refuse, and changes nothing. deliveriesShareCash: the futures account's cash is this account's.
    std::function<void(const std::vector<ExerciseOptionInfo>&, double)> checkDeliveries;
    bool deliveriesShareCash = false;

    OptionQuotationSource source;
    std::unordered_map<std::string, double> latestUnderlyingPrices;
    HalcyraClassSP positionClass;
    HalcyraClassSP portfolioClass;
    HalcyraClassSP userOrderClass;
    // Last trading day -> (option symbol, underlying code) of the options that name an underlying.
    std::map<int, std::vector<std::pair<std::string, std::string>>> lastTradingDayUnderlyings;
    std::map<std::string, AdjustSecuRefInfo> pendingAdjustments;

protected:
    // The strategy is called through a strategy caller, which the frame installs.
    bool callsThroughStrategyCaller() const override { return true; }
    // The JIT classes of the results (JIT mode) and the snapshot field list of the snapshot-bar modes.
    void strategyCallerInstalled() override;

    // ---- policy hooks ----
    // Order types 0 and 5 only; an exercise (direction 5) on a multi-asset account.
    bool optionOrderRules() const override { return true; }
    // Algorithm types 8 and 9 only.
    bool takesStopLossOrders() const override { return false; }
    // The expiry closes of the day end write trade rows: resetDailyCounters restarts the numbers.
    bool restartsSeqNumbersWithOpenOrders() const override { return false; }
    // JIT mode: the open orders as a table or dictionary, as in the other modes.
    bool openOrdersAsJitInstances() const override { return false; }

    Strategy assetGroup() const override { return Strategy::option; }
    void refreshRealTimePortfolio() override { computePortfoliosHelper(false, false, true); }
    const HalcyraClassSP& jitPositionClass() const override { return positionClass; }
    // A side counts only while it holds options now or held them the day before.
    bool reportsJitPosition(const OptionPosition* l, const OptionPosition* s) const override {
        auto holds = [](const OptionPosition* p) { return p != nullptr && (p->positionQty > 0 || p->prevPositionQty > 0); };
        return holds(l) || holds(s);
    }

    // ---- orders and fills ----
    // A buy-open takes its premium and fee from the cash; a sell-open reserves margin and fee.
    std::string admitOpen(GeneralOrderInfo& order, OptionPosition& position, double price, bool isAlgo) override;
    // An exercise (direction 5) of a multi-asset account is handled here, not by the simulator.
    bool handleOrderItself(Heap* heap, GeneralOrderInfo& order) override;
    // Matching mode 3: each order filled in full at its price, or rejected.
    void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) override;
    void releaseOrder(GeneralOrderInfo& order, int direction) override;
    void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) override;

private:
    void convertOptionSecuRefTb(const std::vector<ConstantSP>& columns, bool hasUnderlyingCode);
    void createJITClasses();

    // The total-portfolio figures after "tradeDate", in column order; `countDay` and `daily` count
    // the winning day and append the net value.
    enum PortfolioFigure { MARGIN = 0, FLOATING = 1, MARKET_VALUE = 4, CASH = 5, EQUITY = 6, PNL = 8, NET_VALUE = 9 };
    std::array<double, 12> portfolioFigures(bool daily, bool countDay);

    JITInstanceSP portfolioInstance;

    void bindCompiledMessages() override;
    ContractRecordWriter records_;
};

SmartPointer<BacktestEngine> createOptionBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                       const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
