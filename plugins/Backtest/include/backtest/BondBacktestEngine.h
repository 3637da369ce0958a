// The engine of the bond strategy group: one cash account over bonds quoted bilaterally, fed by
// one XBond simulator engine: interbank (CFETS) quote books and bars, or the exchange (XSHG) stream
// of single offers and trades, for interpreted or compiled strategies; the bond reference data (coupon, dates, frequency) is fixed at construction, the first row of a
// symbol winning.
#pragma once

#include <array>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "backtest/BondSnapshotMessage.h"
#include "backtest/XshgQuoteBook.h"
#include "backtest/engine/AccountEngine.h"
#include "backtest/engine/SimulatorPriceRange.h"
#include "backtest/MsgDict.h"
#include "backtest/JitMsgInstances.h"
#include "backtest/ManagerEngineClasses.h"
#include "backtest/MsgDict.h"
#include "backtest/QuotationSources.h"
#include "backtest/TotalPortfoliosInfo.h"
#include "backtest/engine/CfetsQuote.h"
#include "backtest/position/StockBondPosition.h"
#include "mes/XBondRecords.h"

namespace hcx {
namespace BacktestPlugin {

// A yield or price that is no number: the engine's DOUBLE null or a NaN.
inline bool isNullValue(double value) { return value == NULL_DOUBLE || std::isnan(value); }

// The magnitude from which a bond price is beyond the bond simulator's range: no price.
constexpr double MAX_BOND_PRICE = SCALED_PRICE_RANGE / MatchingEnginePlugin::kBondPriceScale;

// The mean of two quoted values, or the one that is positive and below MAX_BOND_PRICE; 0 when
// neither is.
double calculateApproximateValue(double a, double b);

// A side's best level: its first with a price (a level of no price hides none after it); -1 for none.
int bestPricedLevel(const std::vector<double>& prices);
double valueAtLevel(const std::vector<double>& values, int level);  // null past the side's levels

// The middle of two values that are not null (a yield may be 0 or below), or the one given; null for none.
double middleOfGiven(double a, double b);
// One side of an exchange book as its best clean price quotes it: that price (null for a side with
// none), and the dirty price, yield and accrued interest of the first of its levels at that price
// that gives each (null when none does). Levels come best first.
struct QuotedSide {
    double clean = NULL_DOUBLE;
    double dirty = NULL_DOUBLE;
    double yield = NULL_DOUBLE;
    double accrued = NULL_DOUBLE;
};
QuotedSide quotedSide(const std::vector<double>& clean, const std::vector<double>& dirty,
                      const std::vector<double>& yield, const std::vector<double>& accrued);
// The full price and accrued interest of a book whose clean price is the middle of the sides priced.
struct FullPrice {
    double full = NULL_DOUBLE;
    double accrued = NULL_DOUBLE;
};
// The full price is the middle of the priced sides' dirty prices; a priced side without its dirty
// price takes its clean price plus the accrued interest the other side's quote carries (its dirty
// less its clean). The accrued interest is the full price less the clean price, the middle of the
// sides' dirty less clean. With no priced side giving a dirty price the full price is null and the
// accrued interest is the one the priced sides' rows give.
FullPrice fullPriceOfSides(const QuotedSide& bid, const QuotedSide& ask);
// A yield quoted in percent as the fraction the valuation takes; null stays null.
double percentToFraction(double percent);

// What the latest quotation of a bond says: `traded` once a trade or a bar set it (an estimate
// from quotes never does); yields of snapshots as fractions, of bars as given.
struct BondLastestInfos {
    bool traded = false;
    // Null until a quote or trade gives one: a bond quoted with no yield has none to value it by.
    double yield = NULL_DOUBLE;
    double accruedInterest = NULL_DOUBLE;
    double fullPrice = NULL_DOUBLE;
    // The highest price of the bond's latest quote record given to the simulator on each
    // interbank channel (1 to 3), once it has had one.
    std::array<double, 4> quotedCeilings{};
    bool quoted = false;
};

class BondBacktestEngine : public AccountEngine, public BondEngineOperations {
public:
    // Fails (no simulator engine left registered) on a configuration the bond engine refuses or a
    // reference table without a required column or with a column of the wrong type.
    BondBacktestEngine(Heap* heap, const std::string& name, const BacktestConfig& config, const ConstantSP& reference);

    // Every symbol of the reference data is a bond.
    void setSymbolAssetMap(std::unordered_map<std::string, Strategy>& assets) override;
    // Stops the simulator engine and drops the indicator engines; every step is attempted.
    ConstantSP Uninitialize(Heap* heap) override;
    double orderPriceScale() const override { return MatchingEnginePlugin::kBondPriceScale; }

    // ---- quotations ----
    // A snapshot table of the old column order (an engine not made by createBacktester) is
    // brought into the named order first.
    void appendQuotationMsg(Heap* heap, const TableSP& table) override;
    // A bond is quoted on several channels (and an exchange bond's book comes level by level): rows
    // of one bond may share a time, never go back.
    bool sharesQuotationTimes() const override { return true; }
    BookLengthWording bookLengthWording() const override { return BookLengthWording::byColumns; }
    // The exchange stream's rows are quotes (msgType 0) or trades (1): another kind is refused by row.
    void checkQuotationValues(const TableSP& table, const QuotationColMap& colMap) override;
    // A bond's benchmark starts at its first trade: a quote row prices it only when it holds one.
    bool pricesBenchmark(const TableSP& table, INDEX row) const override;
    bool benchmarkPricedByTrades() const override { return true; }
    QuotationSource* quotationSource() override { return &source; }
    // Chunk rows first to end - 1: each snapshot's quote reaches the XBond simulator engine before
    // the strategy sees the group; bars set the prices the direct fills read.
    void parseQuotation(Heap* heap, int first, int end) override;
    // The fifteen columns of the old order under the names of the current one, sharing the
    // table's columns; LONG[] settlement types become INT[].
    TableSP parseOldQuotation(Heap* heap, const TableSP& table) const;
    // The latest information of a symbol; a missing one is made (all zero) unless it must exist.
    BondLastestInfos& getLastestInfo(const std::string& symbol, bool mustExist);

    // ---- compiled strategies ----
    // The strategy's context as a "bondContext" instance starting at the first date; for the
    // exchange stream also the "BondOnSnapshot" message instance.
    void prepareBondJITMode();
    void bindCompiledMessages() override;
    void callOnSnapshotJIT(Heap* heap, const TableSP& indicators) override;
    void handleOnBarJIT(Heap* heap, const TableSP& message) override;
    SnapshotJITMsgInstances jitSnapshots;
    BarJITMsgInstances jitBars;
    // Exchange stream: the trade messages and the snapshot message's instance.
    SnapshotJITMsgInstances jitTransactions;
    JITInstanceSP jitSnapshotInstance;
    HalcyraClassSP jitSnapshotClass;
    // Compiled strategies read a symbol's position, the account's figures and the open orders as
    // instances of BondPosition, BondTotalPortfolios and BondOpenOrder.
    ConstantSP getPositionByJIT(Heap* heap, const std::string& symbol) override;
    ConstantSP totalPortfoliosByJIT();
    ConstantSP openOrdersByJIT(const ConstantSP& dictionaries);
    JITInstanceSP jitPositionInstance, jitPortfolioInstance;
    HalcyraClassSP jitPositionClass, jitPortfolioClass, jitOpenOrderClass;
    // The compiled onTransaction, when given.
    void bindCompiledCallbacks() override;
    JitEntry jitOnTransaction = nullptr;
    HalcyraClassSP jitIndicatorClass;
    std::vector<JITInstanceSP> jitIndicatorInstances;

    // ---- the exchange (XSHG) quote-and-trade stream ----
    // One timestamp group: its rows read, the quote records closed by them inserted into the
    // simulator once, then the records and the trades handed to the strategy.
    void updateSnapshotQuotation(Heap* heap, int& cursor, int end, long long time, bool closeBar,
                                 bool parseOnly) override;
    bool rereadsHeldBackSnapshotsInFrequencyBars() const override { return config.bondType == XSHG; }
    // Chunk rows first to end - 1: quote rows become pending offers, trade rows transaction
    // messages and pending trades.
    void parseCffexSnapshotRows(int first, int end);
    // The closed records into the simulator (not in matching mode 3), in time order from `next` on,
    // those stamped up to `upTo`: a record goes in only once the strategy has seen every earlier
    // one, so that an order sent from an earlier book of the step waits for it as for any later
    // book, and the fills it brings come after that book's callback.
    void insertCffexTotals(size_t& next, long long upTo);
    // The closed records to onSnapshot, one symbol at a time or all in pieces.
    void handleCFFEXSnapshot(Heap* heap);
    // A book handed to onSnapshot (or the pieces of one call): its time, message and indicator.
    struct HandedBook {
        long long time = 0;
        ConstantSP message;
        ConstantSP indicator;
    };
    // One closed record as the strategy gets it: the symbol's quotation updated, the message filled
    // (a copy of its own when `ownMessage`, else the one message every record reuses) and the
    // indicator computed. `earlier`: trades the message shows before the record's own (the
    // indicator reads the record's own).
    HandedBook fillCffexBook(const BondCFFEXTotalQuotation& total, bool ownMessage,
                             const BondCFFEXEarlierTrades* earlier = nullptr);
    // Of one time's books, each bond's last (`last` flags them).
    static std::vector<HandedBook> lastBookOfEachBond(std::vector<HandedBook> books, const std::vector<char>& last);
    // The timers due before a book stamped `dueBy` (those before its time of day), in time order,
    // each called once per book of `books` with its message and indicator at its time: the
    // strategy's clock and what the timers send are that time; the context's time is the step's
    // again after them. True when any ran.
    bool callTimersDueBy(Heap* heap, long long dueBy, const std::vector<HandedBook>& books,
                         const ConstantSP& tradeTimeSlot);
    // The same, with the last books handed on, when they were handed on that book's day.
    void callTimersSeeingLastBooks(Heap* heap, long long bookTime, const ConstantSP& tradeTimeSlot);
    // The day or the data ends: the records closed but not yet handed on, then the pending quote
    // time, each into the simulator and to onSnapshot on its own, before the day is settled.
    void closeDayQuotations(Heap* heap) override;
    bool snapshotIndicatorsSubscribed();
    // The current message's row through the snapshot indicators: their single output row (as a
    // table, then as a dictionary).
    ConstantSP cffexSnapshotIndicatorRows();
    ConstantSP cffexSnapshotIndicator();
    // Compiled strategies: the records to the compiled onSnapshot, one symbol at a time.
    void handleCFFEXSnapshotJIT(Heap* heap);
    // Pending subscriptions of kind "snapshot", "kline" (interbank) or "transaction" (exchange,
    // with onTransaction), each taken off the list as it is handled.
    void subscribeIndicatorImpl(Heap* heap, const ConstantSP& quotationTable) override;
    void refuseSubscriptionAtCall(const std::string& kind, const ConstantSP& metrics) const override;
    // The exchange stream's indicators read the books onSnapshot shows, not the stream's rows.
    std::vector<std::string> indicatorArrayColumns() const override;
    std::string levelReadHint() const override;
    // Last price and latest information from the record's best offers while the bond is untraded.
    void updateCffexQuotation(const std::string& symbol, const BondCFFEXSnapshotOriginInfo& origin);
    // Prices an untraded bond at its quotes' estimate; an estimate of 0 (no side priced) is no price.
    void updateQuotedEstimate(const std::string& symbol, double estimate);

    BondCFFEXQuotationHandler cffexHandler;
    BondCFFEXSnapshotMsg cffexSnapshotMsg;
    // The last quote time's calls to onSnapshot (one per bond of that time; one in pieces), for the
    // timers due before the next books.
    std::vector<HandedBook> lastHandedBooks;

    // ---- orders ----
    // Matching mode 3: each one-sided order filled at once in full at its own price (order type 1)
    // or the last price, or rejected.
    void submitTradeOrder(Heap* heap, std::vector<GeneralOrderInfo>& orders);
    // Commission on the bid fills, commission and tax on the ask fills, so far.
    double computeTotalFee(const GeneralOrderInfo& order) override;
    // Live mode: a purchase (qty > 0) or a sale booked at once, or rejected; the new order's id.
    // Refused on an ended run; in initialize's second run it books nothing and answers the first
    // run's id.
    ConstantSP updatePosition(Heap* heap, const std::string& symbol, long long qty, const ConstantSP& price) override;
    ConstantSP bookPositionUpdate(Heap* heap, const std::string& symbol, long long qty, const ConstantSP& given);
    // An initial position; paid (setPosition) or counted in the initial equity (initial positions).
    void setPositionImpl(const std::string& symbol, long long qty, double price, double lastPrice, bool payCash,
                         bool setLastDay) override;

    // ---- trades of the exchange stream ----
    // A trade row of the group: the symbol's last one so far.
    void rememberTrade(const std::string& symbol, double tradeClean, double yield, double accruedInterest,
                       double tradeDirty);
    // Every symbol traded in the group takes its own last trade as its last price (when it is a
    // price) and latest information (the yield as a fraction); the remembered trades are dropped.
    void updateLatestInfo();
    // The group's trades: the latest information updated, then onTransaction once per message in
    // arrival order (with its indicator row when transaction indicators are subscribed); the
    // messages are dropped whether or not the strategy takes them.
    void handleTransaction(Heap* heap, const TableSP& groupRows);
    // Compiled: onTransaction once per trade message instance, with its indicator instance.
    void handleTransactionJIT(Heap* heap, const TableSP& groupRows);
    TransactionMsgDict transactionMsgs;

    // Open orders as dictionaries of both sides (without ids: all, in ascending order id; with
    // ids: the open ones among them, in list order).
    ConstantSP getOpenOrders(Heap* heap, const std::string& symbol, const std::vector<long long>& orderIds,
                             const std::string& label, bool withQueuePosition) override;

    // ---- positions and valuation ----
    // The symbol's position, made from its reference data on first use.
    BondPosition& positionOf(const std::string& symbol);
    // The position row; checkDates: a date outside the bond's life is an error.
    PosResData preparePosData(const std::string& symbol, const BondPosition& position, bool checkDates) const;
    ConstantSP getPosition(Heap* heap, const std::string& symbol) override;
    // The day's rows of the held positions and the day count.
    void computeDailyPosition();
    // The argument list of the valuation functions: five or ten values by the duration
    // function's parameter counts, the settlement date being the current trade date.
    std::vector<ConstantSP> getBondComputingParams(const BondSecuRefData& reference, double yield) const;
    // The date the bond is valued as of: the current trade date, the value date before the first.
    int settlementDate(const BondSecuRefData& reference) const;
    // Whether the bond has cash flows left after the settlement date; from its maturity date on,
    // the figures the valuation functions give are null.
    bool leftToDiscount(const BondSecuRefData& reference) const;
    // Accrued interest per 100 of face since the value date, and the full price.
    std::pair<double, double> getAccrInterestAndFullBondPrice(Heap* heap, const std::string& symbol,
                                                              const BondSecuRefData& reference, double yield) const;
    std::pair<double, double> getDurationAndConvexity(Heap* heap, const BondSecuRefData& reference,
                                                      double yield) const;
    // One basis point of the full price over the modified duration; null when an input is.
    static double getDV01(double fullPrice, double yield, double duration, const BondSecuRefData& reference);
    double getAllTotalValue() const;
    double getAllRealizedProfit() const;
    double frozenOrderCash() const;
    double initialEquity() const;
    double computeNetValue() const override;
    // The total-portfolio figures; a day-end row (realTime false) also counts a winning day and
    // appends the net value.
    void getTotalPortfolios(StockBondTotalPortfoliosInfo& info, bool realTime);
    void computePortfoliosHelper(bool realTime, bool asDictionary);
    ConstantSP computeRealTimeTotalPortfolios() override;
    // Positions made before the first trade date start at it.
    void updateAccountDate(int date) override;

    // The valuation functions, looked up by name at construction.
    FunctionDefSP durationFunction, convexityFunction, dirtyPriceFunction;

    // The reference data of a symbol; null when the symbol has none.
    const BondSecuRefData* referenceOf(const std::string& symbol) const;
    // Raises the missing reference data text for a symbol the reference has no row of.
    void requireReference(const std::string& symbol) const;
    std::string unreferencedHolder(const std::string& symbol, int) const override {
        return referenceOf(symbol) == nullptr ? holderName() : std::string();
    }
    void refuseInitialPositionsWithoutReference() const;

    // Positions by symbol, ascending; a position stays once made, also at quantity 0.
    std::map<std::string, std::shared_ptr<BondPosition>> positions;

protected:
    // ---- policy hooks ----
    // No indicator optimisation in an XSHG (cffex) bond backtest.
    bool allowsIndicatorOptimize() const override { return config.bondType != XSHG; }
    // Real-time position rows in the bond layout.
    bool bondPositionRows() const override { return true; }
    // Only plain orders (algorithm type 0).
    bool takesPlainOrdersOnly() const override { return true; }

    // ---- the asset policy ----
    std::string admitOrder(GeneralOrderInfo& order, bool isAlgo) override;
    void checkOrderPlaceable(const GeneralOrderInfo& order) const override;
    std::string admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) override;
    void fillAtOnce(Heap* heap, std::vector<GeneralOrderInfo>& orders, bool isAlgo) override;
    bool holdsDirectFillsUntilQuoted() const override { return true; }
    // A one-sided priced order (type 1) needs its side's price positive; an order that carries
    // its other side keeps that refusal, as in the other modes.
    std::string limitPriceText(const GeneralOrderInfo& order) const override;
    // Only a bid (1) or an offer (2) fills at once.
    void checkDirectFillOrder(const GeneralOrderInfo& order) const override;
    void releaseOrder(GeneralOrderInfo& order, int direction) override;
    void applyFill(const TradeRecordData& row, int direction, GeneralOrderInfo& order) override;
    std::unordered_set<std::string> symbolsHeld() const override;
    void releaseDayReservations() override;
    void updateAllDates(int date) override;
    void recordDay() override;
    PosResData positionRowOf(const std::string& symbol) const override;
    void refreshRealTimePortfolio() override;

private:
    void checkConfiguration() const;
    // The reason a one-sided order carries a price or quantity on its other side; empty otherwise.
    static std::string otherSideText(const GeneralOrderInfo& order);
    // The rejection of a sale of `qty` against the position's closable quantity; empty when it fits.
    static std::string closableText(const char* prefix, long long qty, const BondPosition& position);
    void parseCfetsSnapshotRows(int first, int end);
    void parseCfetsBarRows(int first, int end);
    // Last price and latest information of a snapshot row at table row `tableRow`; the bond's
    // latest information.
    BondLastestInfos& updateCfetsQuotation(const std::string& symbol, int tableRow);
    MatchingEnginePlugin::RecordEntry& recordEntry();
    // Remembers the highest price of a quote record given to the simulator on a channel: no
    // market order sent before the next record of that bond and channel fills above it. Kept
    // beside the bond's latest information (interbank) or its exchange record, which the intake
    // has at hand: no lookup per row.
    // `highestLevelPrice`: scaled, as the record's levels.
    static void noteQuotedCeiling(BondLastestInfos& info, int channel, long long highestLevelPrice);
    static void noteQuotedCeiling(BondCFFEXTotalQuotation& total);
    // The price a buy reserves at: its own limit, or for a market order (types 3 and 4) the
    // highest price the bond's latest quotes show on any channel, its last price when higher.
    double buyReservationPrice(const GeneralOrderInfo& order) const;

    struct LastTrade {
        double tradeClean, yield, accruedInterest, tradeDirty;
    };
    // The group's last trade of each symbol, in symbol order.
    std::map<std::string, LastTrade> groupTrades_;
    BondQuotationSource source;
    std::unordered_map<std::string, BondLastestInfos> latestInfos_;
    MatchingEnginePlugin::XBondSnapshotExtraInfo quote_;
    CfetsVecBuffer scratch_;
    MatchingEnginePlugin::RecordEntry* recordEntry_ = nullptr;
    void loadReference(const std::vector<ConstantSP>& columns);

    std::map<std::string, BondSecuRefData> references_;
};

SmartPointer<BacktestEngine> createBondBacktestEngine(Heap* heap, const std::string& name, BacktestConfig& config,
                                                     const ConstantSP& reference);

}  // namespace BacktestPlugin
}  // namespace hcx
