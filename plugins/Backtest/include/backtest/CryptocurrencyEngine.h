// One account of a crypto backtest (spot, futures or option): its security manager, its own
// crypto simulator engine, its open orders, its daily equity and its records. The crypto front
// holds one per account type and calls these operations directly.
#pragma once

#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backtest/CryptoAccountOperations.h"
#include "backtest/CryptoOrders.h"
#include "backtest/SecurityManager.h"
#include "mes/CryptoRecords.h"
#include "backtest/ManagerEngineClasses.h"
#include "backtest/engine/BacktestEngine.h"
#include "hcx/Schema.h"
#include "hcxplugin/OTableStream.h"

namespace hcx {
namespace BacktestPlugin {

struct Indicator;

// The crypto front reaches an account through CryptocurrencyAccountOperations.
class CryptocurrencyEngine : public BacktestEngine, public CryptocurrencyAccountOperations {
public:
    CryptocurrencyEngine();
    ~CryptocurrencyEngine() override;

    // ---- construction and run steps ----
    void init(Heap* heap, const std::string& name, const BacktestConfig& config, AccountType accountType,
              QuotationType quotationType);
    // Creates the account's simulator engine (stored in matchEngine by the caller).
    ConstantSP getMatchEngine(const std::string& engineName, const std::string& exchange,
                              const std::vector<Field>& tradeFields);
    // The simulator configuration of the account; refuses matching mode 3 and an infinite
    // orderBookMatchingRatio.
    DictionarySP matchEngineConfig();
    // Creates the subscribed indicators over the quotation table; the number of indicators.
    int beforeBacktest(const TableSP& quotation);
    // The first quotation table's columns, else those the quotation type declares: the engine keeps
    // its quotation columns in its own source, none in the shared buffer.
    TableSP indicatorQuotationLayout() const override;
    void beforeTrade(int date);
    // The clock step of every quotation row: funding due by `time` is settled.
    void advanceTime(long long time);
    // The day closes: funding due before `bound` (the day's end) is settled at the day's last price.
    void settleFundingBefore(long long bound);
    // The time order records and cancellations show: the last quotation's, or before the first
    // quotation (from initialize) the start of the run, startDate at midnight (an order still
    // open then takes the first quotation's time as its sendTime).
    long long clockTime() const;
    // The date its current portfolio row carries: the trading day, or before the first quotation the
    // start date the context shows.
    int portfolioTradeDate() const;
    // The funding tables changed: the next clock step looks for settlements again.
    void fundingChanged() { nextSettlement_ = std::numeric_limits<long long>::min(); }
    // The simulator engine is reset and the account ends.
    void afterBacktest();
    // Ends, unfilled, the day-bar orders still waiting for a bar of their symbol at the day's end.
    void endDayBarOrders();
    // Stops and releases the simulator engine; a second call does nothing.
    void Uninit() override;
    ConstantSP getCash() override;

    // ---- order flow ----
    // Refuses an order the account can't take at all: an unknown symbol, a spot sell_open or
    // buy_close, no positive quantity, or no positive price.
    void checkOrder(const OrderInfo& info) const;
    // The price an order is booked at: a market order that opens takes the last price.
    decimal128 orderPrice(const OrderInfo& info) const;
    // Raises "run out of cash when opening position ..." when a fill of the order could not be
    // paid; the fill stays booked and the unpaid rest of the order is rejected.
    int submitOrder(long long orderId, OrderInfo& info);
    // Asks the simulator to cancel an open order; other ids are ignored.
    void cancelOrder(long long orderId);
    // Open orders listed (all when empty) of the symbol and label (any when empty), ascending id.
    void cancelOrder(const std::vector<long long>& orderIds, const std::string& symbol, const std::string& label);
    void rejectUserOrder(long long orderId, OrderInfo& info);
    // The trade table's hook: one simulator event per row.
    void onTrade(std::vector<ConstantSP>& columns);
    // A report's time, never before its order was sent (the simulator stamps a market order with
    // its symbol's latest bar, which may be older).
    long long reportTimeOf(long long orderId, long long simulatorTime) const;
    // What one simulator event did to its order.
    enum class OrderEvent { notOpen, booked, unpaidFill };
    // One event of an open order; notOpen when the id is not open (nothing changed), unpaidFill
    // when an opening fill was booked but left cash negative.
    OrderEvent updatePosition(long long orderId, long long time, OrderState state, bool hasTrade, SecurityData fill,
                              bool isTaker);
    // The end of the run: every open order closed with status -3, told to onOrder; an error
    // onOrder raised is raised once every order is closed.
    void closeOrders();
    // Set by the front: a stop an order's event met (its text) ends the open orders of every
    // account; without it, the account's own.
    std::function<void(const std::string&)> endOrdersAtStop;
    // One snapshot of one symbol: 0, or 3 when re-margining left cash negative.
    int updatePrice(const QuotationSnapshot& snapshot);
    // After a price of `symbol` was taken: the benchmark's first price is its start price.
    void notePrice(const std::string& symbol);
    // One bar of one symbol into the simulator engine.
    void insertBar(const std::string& symbol, const MatchingEnginePlugin::CryptoMidFreqHqInfo& bar);

    // ---- equity, margin and day end ----
    Equity calcEquity() const;
    void checkMaintenanceMargin() const;
    virtual void updateMaxMarginRatio();
    void onBar() { updateMaxMarginRatio(); }
    void afterTrade();
    // The account's return summary; an account without capital has no return to report.
    ReturnSummary returnSummary(Heap* heap);

    // ---- queries and real-time tables ----
    // The security of `symbol`, or every security when it is empty, in symbol order.
    std::vector<std::pair<std::string, const Security*>> filterSymbol(const std::string& symbol) const;
    void getAccountPosition(OTableStream& out) const;
    // lastDayLongPosition, longPosition, longPositionAvgPrice, todayBuyVolume, todayBuyValue,
    // lastDayShortPosition, shortPosition, shortPositionAvgPrice, todaySellVolume, todaySellValue.
    std::vector<decimal128> getAccountPosition(const std::string& symbol) const;
    void getPositionHistory(OTableStream& out) const;
    ConstantSP getAccountOpenOrders(const std::vector<long long>& orderIds, const std::string& symbol,
                                    const std::string& label) override;
    void appendTradeDetailRealtimeTable(long long orderId, const OrderInfo& info);
    // One trade-detail row, and one equity row, in the front's and the real-time tables' layouts.
    void writeTradeRow(OTableStream& out, long long orderId, const OrderInfo& info) const;
    void writePortfolioRow(OTableStream& out, int date, const Equity& equity) const;
    void appendPositionRealtimeTable();
    void appendTotalPortfoliosRealtimeTable();
    void appendDailyTotalPortfoliosRealtimeTable(int date, const Equity& equity);
    void appendDailyPositionRealtimeTable();
    void setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& tables) override;
    void checkRealTimeOutputTables(Heap* heap, const RealTimeOutputTables& tables) override;
    // The indicator of a kind made at the first append ("snapshot" or "kline"), or none.
    std::shared_ptr<Indicator> madeIndicator(const std::string& kind) const;
    void accountSubscribeIndicator(const std::string& quote, const ConstantSP& metrics);
    ConstantSP genIndicatorColumns(Heap* heap, const std::string& quote) override;

    // ---- members ----
    std::string accountTypeName = "[no account type]";
    std::shared_ptr<SecurityManager> manager;
    decimal128 initialCash;
    int tradeDate = -1;
    long long currentTime = -1;
    decimal128 maintenanceMarginRatio{75000000};
    // Ascending order id: cancels and the end of the run walk them in submission order.
    std::map<long long, OrderInfo> openOrders;
    OrderTradeDict orderTradeDict;
    std::vector<std::pair<int, Equity>> dailyEquities;
    std::vector<std::pair<long long, OrderInfo>> tradeDetailRecords;
    QuotationType quotationType = 0;
    std::map<std::string, std::pair<ConstantSP, TableSP>> indicatorSubscriptions;
    // This account's subscriptions made into indicators of the strategy caller, which the three
    // accounts share: their metrics by kind, kept for their columns after the run drops the indicators.
    std::map<std::string, ConstantSP> madeIndicatorMetrics;
    // Empty, of the columns of the first quotation table appended.
    TableSP firstQuotationLayout;
    bool tradedToday = false;
    Schema tradeDetailTableSchema, positionTableSchema, dailyPositionTableSchema, portfolioTableSchema;
    // Set by the front when the configured benchmark is a security of this account.
    bool holdsBenchmark = false;

private:
    void writePositionRow(OTableStream& out, const Security& s, const std::string& symbol) const;
    // Hands a record to the simulator engine, then raises the cash failure of a fill it reported.
    template <class Record>
    void submitToSimulator(const std::string& symbol, Record& record);
    // After an unpaid fill: the rest of the order is rejected, its money freed and the simulator
    // told to drop it; the failure is raised once the simulator call returns.
    void rejectUnpaidRest(long long orderId);
    // Raises the cash failure a fill left behind, if any, once.
    void raiseCashShortfall();
    void callOrderCallback();
    void callTradeCallback();

    bool isSpot_ = false;
    // The cash failure of a fill, raised when the simulator call that reported it returns: raised
    // from inside the simulator's report, the report would be delivered again.
    std::string cashShortfall_;
    // Orders whose unpaid rest was rejected: the simulator's later reports of them are dropped.
    std::unordered_set<long long> rejectedForCash_;
    MatchingEnginePlugin::CryptoSnapshotInfoExtra snapshotRecord_;
    // The earliest unpaid settlement time as of the last walk of the funding tables.
    long long nextSettlement_ = std::numeric_limits<long long>::min();
    // The figures the maximum margin ratio was last taken from.
    bool ratioTaken_ = false;
    decimal128 ratioCash_, ratioFloatingPnl_, ratioMargin_;
    // Daily position rows this account has appended to its real-time table.
    std::size_t dailyPositionRowsAppended_ = 0;
};

// The four result layouts every account writes: the front builds them once and gives each
// account copies.
struct CryptoReportSchemas {
    Schema tradeDetail, position, dailyPosition, portfolio;
    CryptoReportSchemas();
};
void setCryptoResultSchemas(CryptocurrencyEngine& account, const CryptoReportSchemas& schemas);
// An account outside a front builds its own.
void setCryptoResultSchemas(CryptocurrencyEngine& account);

}  // namespace BacktestPlugin
}  // namespace hcx
