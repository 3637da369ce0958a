// The crypto engine users drive: three accounts (spot, futures, option) behind one front that
// reads the reference data and the starting cash, numbers the orders, runs the strategy's phases,
// takes the quotations and answers the result queries by account.
#pragma once

#include <array>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/CryptoAccountsFront.h"
#include "backtest/CryptoQuotationSource.h"
#include "backtest/CryptocurrencyEngine.h"
#include "backtest/QuotationChecks.h"
#include "backtest/engine/AccountFrame.h"
#include "backtest/ManagerEngineClasses.h"
#include "hcxplugin/ODictStream.h"

namespace hcx {
namespace BacktestPlugin {

// The account of a contract type: 0 spot, 1 and 2 (dated and perpetual) futures, 3 option. Any
// other raises IllegalArgumentException(function, "[PLUGIN::BACKTEST] " + what +
// ": contractType of <symbol> is <type>, should be 0, 1, 2 or 3.").
AccountType accountOfContract(int contractType, const char* function, const char* what, const std::string& symbol);

// On the account frame: its snapshots and bars go through the frame's intake and the base's loops,
// each row to the account of its contract type, each group to the strategy caller.
class Cryptocurrency : public AccountFrame, public CryptocurrencyOperations {
public:
    Cryptocurrency(Heap* heap, const std::string& name, const BacktestConfig& config);
    ~Cryptocurrency() override;
    EngineFront& front() override { return front_; }

    // ---- set-up ----
    void setSecurityInfo(const TableSP& table) override;
    void setCallbacks(const std::unordered_map<UserCallbackType, FunctionDefSP>& callbacks) override;
    void initializePolicy(Heap* heap) override;
    void pushHeap(Heap* heap) override;
    void popHeap() override;
    // The accounts a name selects: all three for "", one for a type name; "getAccount" refuses others.
    std::vector<CryptocurrencyEngine*> accountRange(const std::string& account);
    CryptocurrencyAccountOperations& getAccount(const std::string& account) override;
    std::vector<CryptocurrencyAccountOperations*> accounts() override;
    CryptocurrencyEngine& account(AccountType type) { return *accounts_[static_cast<std::size_t>(type)]; }
    // The layouts of the reports, which the accounts get copies of.
    const CryptoReportSchemas& reportSchemas() const { return reportSchemas_; }

    // ---- run phases ----
    void beforeBacktest(const TableSP& table);
    // The day's beforeTrading at `time`, the day's first quote time: its context and its orders
    // are of that day.
    void beforeTrade(int date, long long time);
    // The day's funding still due, the strategy's afterTrading, then each account's day end.
    void afterTrade();
    // Where the current day ends for its funding: the midnight after its trading date, no later
    // than the next day's first quote when one came, else than 24 hours after its own first quote.
    long long dayFundingBound() const;
    void closeOrders();
    // A maintenance stop (its text) met by an account: every open order ends with -3, told, and
    // the run ends with the stop; no afterTrading or finalize.
    void endOrdersAtStop(const std::string& stop);
    void afterBacktest();
    void appendEndMarker(Heap* heap) override;
    // The group the last table held back reaches the strategy, as at the run's end.
    void handOnHeldBackQuotations(Heap* heap) override;

    // ---- quotations ----
    void appendQuotation(const TableSP& table) override;
    // The accounts' indicators are made with the first table.
    void appendQuotationMsg(Heap* heap, const TableSP& table) override;
    QuotationSource* quotationSource() override { return &source_; }
    // Chunk rows first to end - 1, each to the account of its contract type.
    void parseQuotation(Heap* heap, int first, int end) override;
    // The context the strategy sees is the caller's, as before the callbacks are bound.
    ConstantSP getContextDict() const override { return BacktestEngine::getContextDict(); }

    // ---- the base loops' steps ----
    // The policy hooks: timestamp 0 taken, quotations incremental, an out-of-window row inside a
    // group left to the parse, a snapshot row a group of its own unless messages come as pieces, a
    // minute-bar group handed on once the universe has reached it, messages made from the rows.
    bool refusesZeroTimestamps() const override { return false; }
    bool requiresIncrementalQuotations() const override { return true; }
    BookLengthWording bookLengthWording() const override { return BookLengthWording::byColumns; }
    bool keepsOutOfWindowRowsInGroup() const override { return true; }
    bool handsOnEachSnapshotRow() const override { return !config.msgAsPiecesOnSnapshot; }
    bool completesBarGroupAtOnce() const override { return true; }
    bool callerMessagesFromRows() const override { return true; }
    void checkQuotationLayout(const TableSP& table) override;
    // Each row's contractType is 0 to 3 and names an account the security reference puts its symbol
    // in, checked over the whole table before any row runs.
    void checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) override;
    QuotationColMap mapQuotationColumns(const TableSP& table, const std::vector<ConstantSP>& columns) override;
    // A new trade date: the accounts' day and the strategy's beforeTrading.
    void updateAccountDate(int date) override;
    // The clock of a row: funding due by then is settled.
    void updateAccountLastMsgTime(long long time) override;
    // The day end: the strategy's afterTrading, then each account's.
    void handleAfterTrade(Heap* heap, bool force) override;
    void updateAllDates(int) override {}
    // The run ends after the last group: open orders closed, the day ended, the accounts and the
    // strategy finished, then the run marked ended.
    void endMarkerRead() override {}
    void finishRun(Heap* heap, std::vector<ConstantSP>& finalizeArgs) override;

    // ---- orders ----
    ConstantSP submitOrder(const std::string& account, const std::string& label, const ConstantSP& msg) override;
    void cancelOrder(const std::string& account, const std::string& label, const std::vector<long long>& orders,
                     const std::string& symbol) override;

    // ---- reports ----
    ConstantSP getAccountPosition(const std::string& account, const std::string& symbol) override;
    ConstantSP getPositionHistory(const std::string& account) override;
    ConstantSP getEquity(const std::string& account) override;
    ConstantSP getEquityHistory(const std::string& account) override;
    ConstantSP getTradeHistory(const std::string& account) override;
    ConstantSP getSummary(const std::string& account) override;
    void setRealTimeOutputTable(Heap* heap, const RealTimeOutputTables& spot, const RealTimeOutputTables& futures,
                                const RealTimeOutputTables& option) override;
    ConstantSP genCryptoIndicatorColumns(Heap* heap, const std::string& marketDataType,
                                         const std::string& accountType) override;
    void accountSubscribeIndicator(const std::string& marketDataType, const ConstantSP& dict,
                                   const std::string& contractType) override;

    QuotationType quotationType = 0;
    int currentDate = -1;
    long long lastTimestamp = -1;

protected:
    // A bar group's prices are all in: each account samples its margin ratio before the strategy
    // trades on them.
    void barGroupPriced() override;

private:
    // The simulator settings the configuration parser leaves to this engine.
    void readSimulatorSettings();
    // The contract types each referenced symbol's quotes may carry: those of the accounts holding it.
    void noteQuoteCodes();
    // Each account's simulator engine, made once: before initialize runs, or with the first table.
    void makeSimulatorEngines();
    void setCash();
    void installHeap(Heap* heap);
    void endRun();
    // Rows outside the date window are skipped wherever they stand.
    bool inWindow(int tradingDay) const { return tradingDay >= config.startDate && tradingDay <= config.endDate; }
    void parseSnapshotRows(int first, int end);
    void parseBarRows(int first, int end);
    // Bars match every order as a plain one: only snapshots read an order's timeInForce.
    bool readsTimeInForce() const { return config.dataType != 3 && config.dataType != 4; }
    // Says, once per engine and field, that an order field other than 0 is not read: timeInForce on
    // bars, lowerLimit, upperLimit and slippage anywhere (no crypto order type reads them).
    void sayUnreadOrderFields(const std::vector<OrderInfo>& orders);

    CryptoReportSchemas reportSchemas_;
    std::array<std::unique_ptr<CryptocurrencyEngine>, 3> accounts_;
    CryptoQuotationSource source_;
    bool beforeBacktestDone_ = false;
    // Set once the run's end has closed the open orders: an order sent later (from the last
    // afterTrading or finalize) has nothing left to match it and is refused.
    bool ordersClosed_ = false;
    bool timeInForceUnreadSaid_ = false;
    bool lowerLimitUnreadSaid_ = false;
    bool upperLimitUnreadSaid_ = false;
    bool slippageUnreadSaid_ = false;
    QuotationSnapshot snapshot_;
    std::unordered_map<std::string, std::vector<FundingRate>> fundingRates_;
    SymbolCodes quoteCodes_;
    ODictStream positionDict_;
    JITInstanceSP positionInstance_, equityInstance_;
    CryptoAccountsFront front_{*this, *this};
};

BacktestEngineSP createCryptocurrencyEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                            const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
