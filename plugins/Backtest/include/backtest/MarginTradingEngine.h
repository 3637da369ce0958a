// The backtest engine of the strategy group "securityCreditAccount": one credit account over the
// stock quotation feed (StockFeedEngine.h: quotations, the simulator engine "<name>_backtest" on
// XSHG, quotation records and price checks). The credit policy adds the margin reference data (per
// symbol and date the reference row, and the dates on which the symbol may serve as collateral, be
// bought on margin or be borrowed and sold short) and the credit account: collateral, margin-buy
// and securities-lending positions, their checks, fills, daily interest and fees, settlement and
// results.
#pragma once

#include <map>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include <memory>

#include "backtest/ManagerEngineClasses.h"
#include "backtest/StockFeedEngine.h"
#include "backtest/position/MarginPosition.h"

namespace hcx {
namespace BacktestPlugin {

// Per symbol, the dates (engine DATE values) a reference column marks true.
using SymbolDates = std::map<std::string, std::set<int>>;

// The figures of one total-portfolio row, in column order.
struct MarginTotalPortfoliosInfo {
    double lineOfCredit = 0;
    double availableCash = 0;
    double lastDayMarginDebt = 0;
    double lastDaySecuLendingDebt = 0;
    double marginSecuMarketValue = 0;
    double marginDebt = 0;
    double secuLendingSellValue = 0;
    double marginBalance = 0;
    double secuLendingDebt = 0;
    double financialFee = 0;
    double secuLendingFee = 0;
    double maintenanceMargin = 0;
    double availableMarginBalance = 0;
    double totalMarketValue = 0;
    double totalEquity = 0;
    double netValue = 0;
    double totalReturn = 0;
    double yield = 0;
    double pnl = 0;
    double frozenFunds = 0;
    double bottomNetValue = 0;
};

// An initial ("bottom") position of one kind, valued as held unchanged through the whole run.
struct BottomTradeData {
    long long qty = 0;
    double lastPrice = 0;
    double costPrice = 0;
    double dividendCash = 0;
    double recordPrice = 0;
    double allotmentPayment = 0;
    long long bonusQty = 0;
};

// The initial positions by kind and symbol (ascending symbol).
struct BottomPositionData {
    std::map<std::string, BottomTradeData> collateral;
    std::map<std::string, BottomTradeData> marginBuy;
    std::map<std::string, BottomTradeData> secuLending;
};

class MarginTradingEngine : public StockFeedEngine, public MarginEngineOperations {
public:
    // The feed builds the base; the credit reference data, calendar and JIT classes follow.
    MarginTradingEngine(Heap* heap, const std::string& engineName, const BacktestConfig& config,
                        const ConstantSP& reference);

    // ---- margin reference data ----
    // Rows added during a run: a later row of a symbol and date replaces the stored one; a date
    // once entered in a set stays there.
    void setSecurityReferenceData(const TableSP& table) override;

    // ---- position queries (collateral, margin-buy, securities-lending) ----
    // `symbols`: null or a string vector (empty: every symbol). A table in ascending symbol order;
    // a dictionary of one symbol for an engine of createBacktester; the kind's JIT instance of one
    // symbol in JIT mode.
    ConstantSP getMarginSecuPosition(const ConstantSP& symbols) override;
    ConstantSP getMarginBuyPosition(const ConstantSP& symbols) override;
    ConstantSP getSecuLendingSecuPosition(const ConstantSP& symbols) override;
    // The symbol's margin-buy, collateral and lending rows, in this order, into the real-time
    // tables "tradingPosition", "secuPosition" and "secuLendingPosition" that are set.
    void appendPositionRealtimeTable(const std::string& symbol);

    // symbol -> (INT date -> the reference row of that date as a dictionary column -> value).
    DictionarySP marginTradingInfo;
    // A symbol no row of any date names: no order on it can trade.
    std::string unreferencedHolder(const std::string& symbol, int) const override {
        const ConstantSP days = marginTradingInfo.isNull() ? ConstantSP() : marginTradingInfo->getMember(symbol);
        return days.isNull() || !days->isDictionary() ? holderName() : std::string();
    }
    SymbolDates marginableDates;
    SymbolDates marginTradingDates;
    SymbolDates secuLendingDates;

    // ---- the credit account (positions by symbol in ascending order, never removed) ----
    std::map<std::string, std::shared_ptr<CollateralPosition>> collateralPositions;
    std::map<std::string, std::shared_ptr<MarginBuyPosition>> marginBuyPositions;
    std::map<std::string, std::shared_ptr<SecuLendingPosition>> secuLendingPositions;
    // Net gain of closed short lots not yet free cash; it repays debts, interest and fees first.
    double shortSaleSurplus = 0;
    // Find or create the symbol's position at the current trade date.
    CollateralPosition& getCollateralPos(const std::string& symbol);
    MarginBuyPosition& getMarginBuyPos(const std::string& symbol);
    SecuLendingPosition& getSecuLendingPos(const std::string& symbol);
    // Every symbol holding a position of any kind, ascending.
    std::set<std::string> positionSymbols() const;

    // ---- account figures ----
    double lastPriceOf(const std::string& symbol) const;
    // The price a position of `shares` is valued at: one holding nothing (an order refused for want
    // of a quote left it) needs none, and is valued at 0 until its symbol is quoted.
    double markPriceOf(const std::string& symbol, long long shares) const;
    static long long sharesOf(const CollateralPosition& p);
    static long long sharesOf(const MarginBuyPosition& p);
    static long long sharesOf(const SecuLendingPosition& p);
    double getCashHelper(bool includeSurplus) const;
    ConstantSP getEnableCash() override;
    double getYesterdayMarginBuyDebt() const;
    double getYesterdaySecuLendingDebt() const;
    double getCollateralMarketValue() const;
    double computeTotalMarginBuyDebt() const;
    double computeTotalMarginBuyInterest() const;
    double getTotalSecuLendingValue() const;
    double computeTotalSecuLendingDebt() const;
    double computeTotalSecuLendingFee() const;
    double computeTotalDebtWithInterestAndFee() const;
    double computeTotalCollateralMarginBuyMarketValue() const;
    double computeTotalMarketValue() const;
    double computeTotalEquity(double marketValue, double cash, double frozen) const;
    double computeNetValue() const override;
    double getFrozenDividendCash() const;
    // The cash held by the open orders, in ascending order id.
    double frozenOrderFunds() const;
    double computeMarginGuarantee() const;
    double computeMaintainanceMargin() const;

    // ---- ratios, the maintenance stop and concentration ----
    double getTradingOrLendingMargin(const std::string& symbol, int date, bool isTrading) const;
    // The maintenance ratio; at or under the margin call line the backtest ends (the day settled
    // and finalize run the first time only) and the ratio's message is raised.
    double getAndCheckMaintainanceMargin(Heap* heap);
    double computeCollateralMarginBuyMarketValue(const std::string& symbol);
    double computeLongConcentration(long long qty, double price, const std::string& symbol);
    bool checkLongConcentration(double ratio, long long qty, double price, const std::string& symbol, double& after);
    double computeShortConcentration(const std::string& symbol, long long qty, double price);
    bool checkShortConcentration(double ratio, long long qty, double price, const std::string& symbol, double& after);

    // ---- orders ----
    double computeTotalFee(const GeneralOrderInfo& order) override;

    // ---- day end ----
    void updateAllDates(int date) override;
    void updateAllDatesSecurityReferenceData(int date) override;
    // One calendar day of interest and lending fees; owed cash repaid from cash first.
    void updateInterestAndFee() override;
    // The account engine's day end with these steps: the day's interest and fees on the balances
    // without their unfinished parts, every open order's frozen cash back (ascending order id), the
    // unfinished quantities of the day cleared, and the credit account's records; no turnover.
    void accrueDayInterest() override;
    void recordDayTurnover() override {}
    void releaseDayReservations() override;
    void resetDailyCounters() override;
    void recordDay() override;
    void computeDailyPosition();

    // ---- results ----
    void getTotalPortfolios(MarginTotalPortfoliosInfo& info, bool realTime);
    void computePortfoliosHelper(bool realTime, bool dictionaryForm);
    ConstantSP computeRealTimeTotalPortfolios() override;
    ConstantSP getReturnSummary(Heap* heap) override;
    ConstantSP getOpenOrders(Heap* heap, const std::string& symbol, const std::vector<long long>& orderIds,
                             const std::string& label, bool withQueuePosition) override;
    void subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) override;
    // The three credit position tables checked against their layouts, then the account's tables;
    // every slot stored once all passed.
    void setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) override;

    // ---- initial positions ----
    // Applies the configured initial positions on the first trade date: the positions, their
    // shadow records, one day of interest and fees at once, then the account's checks.
    void initBottomPosition(Heap* heap) override;
    void checkValidInitialPosition(Heap* heap, const std::set<std::string>& symbols);
    // {equity of the initial positions, value of their bonus shares}; `update` re-marks the records
    // to the current prices.
    std::pair<double, double> computeBottomEquity(bool update);
    void updateBottomInterestAndFee();
    // The equity the initial positions gave on the first day when they were applied, else the
    // initial cash: the base of the net value.
    double initialCapital() const;
    BottomPositionData bottomPositions;
    double bottomInterestAndFee = 0;
    double bottomInitialEquity = 0;
    double bottomCumulativeEquity = 0;
    double bottomDividendAdjustment = 0;
    bool bottomApplied = false;

    // ---- dividends ----
    // The dividend steps since the previous step, in date order: per day the collateral, then the
    // margin-buy, then the securities-lending positions, each kind's initial records after it.
    void handleStockDiviend(int previousDate) override;
    void handleMarginSecuDiviend(const DividendDay& day);
    void handleMargnBuyDiviend(const DividendDay& day);
    void handleSecuLendingDiviend(const DividendDay& day);
    // Refuses the day's stockDividend rows whose shares would carry a position past the range of
    // LONG, before any position takes a share of them.
    void refuseSharesPastRange(const DividendDay& day, int exDate) const;
    // The trade date of the last dividend step, 0 before the first.
    int lastDividendDate = 0;

    // ---- JIT mode: the classes and the reused instances compiled strategies receive ----
    void prepareMarginJIT();
    ConstantSP getTotalPortfoliosByJIT();
    // Collateral, margin-buy and lending position instances, in this order.
    std::vector<JITInstanceSP> positionInstances;
    JITInstanceSP portfolioInstance;
    HalcyraClassSP openOrderJitClass;

    // True when `symbol` is marked in `dates` on `date`.
    static bool marked(const SymbolDates& dates, const std::string& symbol, int date);
    // The date orders are judged and positions made on: the open trade date, or before the first
    // one (an order from initialize, matched against the first quotes) the calendar's first day.
    int orderDate() const;

protected:
    // ---- policy hooks ----
    // Only plain orders (algorithm type 0).
    bool takesPlainOrdersOnly() const override { return true; }
    // Margin buys and short sales (directions 3 and 4) carry their unfinished credit quantity.
    bool tracksCreditCloseQty() const override { return true; }
    // A direct fill's onTrade message shows the price the credit flow gives as the order's.
    bool fillMessageShowsOrderPrice() const override { return true; }
    // Every calendar trade day is opened and closed (interest accrues on days without quotations).
    bool opensEveryCalendarTradeDay() const override { return true; }
    // Every row inside the window must be of a day of the calendar.
    void checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) override;
    bool refreshesReferenceEverySnapshotDay() const override { return true; }
    // A cancellation or rejection report refreshes the real-time rows too.
    bool realTimeRowsOnRelease() const override { return true; }

    // Directions 1, 3 and 4 checked and reserved; 2 and 5 to 8 refused in this build.
    std::string admitOrder(GeneralOrderInfo& order, bool isAlgo) override;
    std::string admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) override;
    void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) override;
    void releaseOrder(GeneralOrderInfo& order, int direction) override;
    void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) override;
    void refreshRealTimePortfolio() override;
    void appendRealtimePositionRow(const std::string& symbol) override;
    // Not reached: the credit account counts no turnover (recordDayTurnover) and writes three
    // position rows per symbol (appendRealtimePositionRow); each answers the not-implemented error.
    std::unordered_set<std::string> symbolsHeld() const override;
    PosResData positionRowOf(const std::string& symbol) const override;
    bool handleOrderItself(Heap* heap, GeneralOrderInfo& order) override;
    long long settledDayEnd(const GeneralOrderInfo& order) const override;
    // The credit account's own sums an opening fill adds to: the collateral (direction 1), the
    // margin-buy (3) or the lending (4) position of the symbol and its day's volume.
    long long largestQuantitySum(const GeneralOrderInfo& order) const override;
    // The directions that reach the simulator in the other modes (all but the repayments 5 and 7).
    std::string limitPriceText(const GeneralOrderInfo& order) const override;

private:
    // The ten reference columns in their order; `fromConstruction`: the date sets are rebuilt from
    // the stored rows (the last row of a symbol and date decides), else each row's true values are
    // added.
    void loadReference(const std::vector<ConstantSP>& columns, bool fromConstruction);
    // The calendar the credit walk opens: the XSHG weekdays from startDate to endDate.
    void loadCalendar(Heap* heap);
    // The checks of an opening direction at price `price`: the reason when refused, else empty.
    std::string checkSecuBuy(const GeneralOrderInfo& order, double price, double ratio);
    std::string checkCreditOpen(const GeneralOrderInfo& order, double price, double ratio, bool marginBuy);
    // The order's price: its own for a limit order (type 5), else the symbol's last price.
    double orderPrice(const GeneralOrderInfo& order) const;
    // The maintenance check, then the invalid-direction error; the ratio. The order that meets the
    // stop ends with it in the trade details.
    double checkBeforeDirection(Heap* heap, GeneralOrderInfo& order);
    // Closing directions: 2, 6 and 8 are checked and frozen, then filled by the simulator or at
    // once; 5 and 7 are checked and completed within the call.
    long long closableCollateral(const std::string& symbol) const;
    long long closableMarginBuy(const std::string& symbol) const;
    long long closableLending(const std::string& symbol) const;
    std::string freezeClose(GeneralOrderInfo& order);
    // The exchange's lot rule, for every traded direction: empty when the quantity may be sent.
    std::string lotRefusal(const GeneralOrderInfo& order) const;
    void closeFrozenAtOnce(Heap* heap, GeneralOrderInfo& order);
    std::string checkRepay(const GeneralOrderInfo& order);
    void repayAtOnce(Heap* heap, GeneralOrderInfo& order);
    // Set once the maintenance stop has settled the day and run finalize.
    bool maintenanceStopped_ = false;
};

// The manager's factory of the group's engines.
SmartPointer<BacktestEngine> createMarginTradingEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                      const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
