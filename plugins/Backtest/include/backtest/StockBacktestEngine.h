// The backtest engine of the strategy group "stock": the stock account policy over the stock
// quotation feed (StockFeedEngine.h). Stock positions, order checks and reservations, the fee,
// direct fills and the fills the simulator reports, valuation, the day's records, dividends,
// queries and the results of compiled strategies.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <vector>

#include "backtest/StockFeedEngine.h"
#include "backtest/TotalPortfoliosInfo.h"
#include "backtest/position/StockBondPosition.h"

namespace hcx {
namespace BacktestPlugin {

class StockBacktestEngine : public StockFeedEngine {
public:
    // The feed builds the base, the simulator engines and, in JIT mode, the strategy's context
    // (an instance of `jitContextClass`).
    StockBacktestEngine(Heap* heap, const std::string& engineName, const BacktestConfig& config,
                        const char* jitContextClass = "stockContext");

    // ---- the stock account policy ----
    double computeTotalFee(const GeneralOrderInfo& order) override;
    // Matching mode 3: every order filled at once in full, or rejected.
    void submitTradeOrder(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo);
    void setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice, bool pay,
                         bool carried) override;
    // The positions' day roll.
    void updateAllDates(int date) override;

    // ---- valuation ----
    double getFrozenDividendCash() const;
    double computeFloatingPnl() const;
    double computeTotalMarketValue() const;
    double computeNetValue() const override;
    // The funds held back by every open user order.
    double frozenOrderFunds() const;
    // Initial cash plus the value of the positions set at the start without payment.
    double initialBase() const;
    // The valuation; a day record (realTime false, recordDay true) also counts a winning day and
    // appends the net value.
    void getTotalPortfolios(StockBondTotalPortfoliosInfo& info, bool realTime, bool recordDay);
    // Columns 1 to 12 of the total-portfolio row: floatingPnl to frozenFunds.
    std::array<double, 12> portfolioFigures(const StockBondTotalPortfoliosInfo& info) const;
    // The whole total-portfolio row into the daily row (realTime false) or the real-time row.
    void computePortfoliosHelper(bool realTime, bool dictionaryResult, bool recordDay);
    ConstantSP computeRealTimeTotalPortfolios() override;
    // Adds this engine's figures into the sums of a shared multi-asset account.
    void updateAccountPortfolios(AccountPortfoliosInfo& info) override;
    PosResData preparePosData(const StockPosition& position, const std::string& symbol) const;

    // ---- day-end settlement and dividends ----
    void handleStockDiviend(int date) override;
    void handleAccountSettment(bool countDay) override;
    void computeDailyPosition(bool countDay);

    // ---- queries ----
    ConstantSP getPosition(Heap* heap, const std::string& symbol) override;
    ConstantSP getTodayPnl(const std::string& symbol, const std::string& account) override;

    // ---- JIT results (one reused instance per kind; the classes made on first use) ----
    ConstantSP getPositionByJIT(Heap* heap, const std::string& symbol) override;
    ConstantSP getPositionByJIT(const std::string& symbol);
    ConstantSP getTotalPortfoliosByJIT();
    ConstantSP getTodayPnlByJIT(const std::string& symbol, double pnl, double todayPnl);
    JITInstanceSP positionInstance;
    JITInstanceSP totalPortfoliosInstance;
    JITInstanceSP todayPnlInstance;

    // ---- state ----
    double availableCash() const;
    StockPosition* findPosition(const std::string& symbol);
    StockPosition& positionOf(const std::string& symbol);

    // Positions by symbol, in ascending symbol order; never removed during a run.
    std::map<std::string, std::shared_ptr<StockPosition>> positions;
    // Realised profit of closed trades, fees subtracted.
    double realizedProfit = 0;

protected:
    // ---- the stock account policy ----
    std::string admitOrder(GeneralOrderInfo& order, bool isAlgo) override;
    void checkOrderPlaceable(const GeneralOrderInfo& order) const override;
    std::string admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) override;
    std::string fixedPriceRefusal(const std::string& symbol, double price) const override;
    bool closesOnlyEarlierDaysBuys(const GeneralOrderInfo& mother) const override;
    long long heldToClose(const GeneralOrderInfo& mother) override;
    long long sellableToClose(const GeneralOrderInfo& mother) override;
    long long largestQuantitySum(const GeneralOrderInfo& order) const override;
    void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) override;
    void releaseOrder(GeneralOrderInfo& order, int direction) override;
    void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) override;
    std::unordered_set<std::string> symbolsHeld() const override;
    void releaseDayReservations() override;
    void recordDay() override;
    PosResData positionRowOf(const std::string& symbol) const override;
    void refreshRealTimePortfolio() override;

private:
    // The close-side checks of directions 3 and 4 (and of algorithm sub-orders): the reason when
    // the order is refused, empty when the position covers it.
    std::string checkClose(const GeneralOrderInfo& order, bool longSide, bool algoRefused);
    // A close (direction 3 on the long side, 4 on the short side) checked and its quantity reserved
    // on the position; the reason when it is refused.
    std::string admitClose(GeneralOrderInfo& order, bool longSide, bool isAlgo);
    // Commission (and tax on closing directions) on a traded value, with the minimum fee.
    double feeOf(double value, int direction) const;
};

// The manager's factory of the group's engines (the reference data are not used by stock engines).
SmartPointer<BacktestEngine> createStockBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                      const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
