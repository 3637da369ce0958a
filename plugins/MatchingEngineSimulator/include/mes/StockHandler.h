// StockHandler: the base of every per-symbol stock handler (tick, snapshot, bar). It holds the
// resting orders, the orders and cancels that wait for a quote, the price limits and the result
// writer, and implements the stock rules: order validation (trading hours, board quantities, price
// limits), rejection, acknowledgement, cancelling a remaining quantity, cancel requests with their
// no-cancel windows, and the 15:00 step of mutual triggering.
//
// A subclass builds each result row in fillMatchResultTable (buildDetail fills what the base
// knows; the subclass adds its queue-position values) and adds it to `writer`; every operation
// that produced rows calls outTradeDetail() before returning to its engine.
#pragma once

#include <algorithm>
#include <climits>

#include <list>
#include <map>
#include <string>
#include <vector>

#include "mes/MESExtraType.h"
#include "mes/OpenOrders.h"
#include "mes/ResultWriter.h"

namespace hcx {
namespace MatchingEnginePlugin {

typedef std::map<ExtraType::UserOrderInfo, OrderRemainInfo, ExtraType::UserOrderCmp> RestingOrders;

class StockHandler {
public:
    // config and extra belong to the engine and outlive the handler.
    StockHandler(const std::string& symbol, const std::string& exchange, Config* config, const OutputTableList& tables,
                 ExtraType::MESExtraConfig& extra);
    virtual ~StockHandler();
    StockHandler(const StockHandler&) = delete;
    StockHandler& operator=(const StockHandler&) = delete;

    // Builds one result row for the order and adds it to `writer`; withPosition asks for the
    // queue-position values.
    virtual void fillMatchResultTable(const std::string& symbol, const ExtraType::UserOrderInfo& order, long long time,
                                      double tradePrice, long long tradeQty, int status, long long queueQty,
                                      const std::string& text, bool withPosition) = 0;

    // Empty when the order is valid, else the reason. An order earlier than the quote it meets
    // (quoteTime) is held to that quote's time of day too.
    std::string isValidUserOrder(const ExtraType::UserOrderInfo& order) const {
        return isValidUserOrder(order, lastQuoteTime);
    }
    std::string isValidUserOrder(const ExtraType::UserOrderInfo& order, long long quoteTime) const;
    // What no later quote can mend, checked when an order arrives: a symbol of another exchange
    // (venueRefusal), an empty direction, a quantity that is not positive, an order of a type that
    // reads `price` without a positive one (null, NaN and infinities are refused as no price), or
    // one off the symbol's price grid where the code makes the grid certain. Empty for a valid
    // order and for cancel requests.
    std::string intakeRefusal(const ExtraType::UserOrderInfo& order) const;
    // What the symbol's first quote would refuse whatever it shows: an order outside trading hours
    // or off the lot (the reason), or of a type the exchange does not take (wrongType set). Judged
    // with latency -1 before that quote, so such an order is refused at once, never held.
    std::string unquotedRefusal(const ExtraType::UserOrderInfo& order, bool& wrongType) const;
    void rejectOrder(ExtraType::UserOrderInfo& order, long long time, OrderStatus status, const std::string& reason);
    void outputEntrustInfo(ExtraType::UserOrderInfo& order, long long time, long long queueQty, bool withPosition = false);
    void cancelRemainQty(ExtraType::UserOrderInfo& order, long long time, long long queueQty, bool withPosition);
    // The request's orderId names the order. A pending order (not yet effective) is found as well.
    // A refused request's row carries `refusalTime` when given (the latest quote's), else `time`.
    void cancelUserOrder(ExtraType::UserOrderInfo& cancel, long long time, bool allowPending = false,
                         long long refusalTime = LLONG_MIN);
    void triggerMarketOrderAfter1500InMutualTrigger(long long time);
    // Writes the queued rows. Most exchange records queue none: the common case stays inline.
    void outTradeDetail() {
        if (!writer.empty()) writer.flush();
    }
    // The open orders: resting buys by priority, then resting sells, then the orders still waiting,
    // in arrival order. With queue positions on, resting rows carry theirs (addQueuePosition) and
    // every row the latest quote time (null on a waiting order while there is none).
    std::vector<OpenOrderRow> openOrders() const;

    const std::string& getSymbol() const { return symbol; }

    static bool isMarketWithoutPrice(int orderType) { return orderType >= 0 && orderType <= 4; }
    // The types that read `price` as a limit: 5, and Shanghai's 7 to 10 (Shenzhen refuses those).
    static bool readsOrderPrice(int orderType) { return orderType == 5 || (orderType >= 7 && orderType <= 10); }
    // Whether this symbol's exchange reads `price` for the type: such an order is held to a limit
    // order's price checks (above 0, on the grid, within the day's limits), since it may rest at it.
    bool readsPrice(int orderType) const { return orderType == 5 || (exchangeCode == 0 && readsOrderPrice(orderType)); }

protected:
    // The queue-position values of a resting order's open-order row; a handler without a queue
    // model leaves them null.
    virtual void addQueuePosition(OpenOrderRow& row, const ExtraType::UserOrderInfo& order) const {}
    // The debug line of a refused order (status -1) or cancel request (-2), at log level 0.
    static void logRejection(int status, const std::string& reason);

    // The row the base's rules describe: ids, times, prices in currency units, status, match kind
    // and timing values; queue-position values stay null.
    TradeDetail buildDetail(const ExtraType::UserOrderInfo& order, long long time, double tradePrice, long long tradeQty,
                            int status, const std::string& text) const;

public:
    std::string symbol;
    Config* config;
    OutputTableList outputTables;
    ResultWriter writer;
    RestingOrders buyOrders;
    RestingOrders sellOrders;
    std::list<ExtraType::UserOrderInfo> unhandledOrders;
    std::list<ExtraType::UserOrderInfo> unhandledCancels;
    std::vector<std::string> openOrderNames;
    std::vector<DATA_TYPE> openOrderTypes;
    long long lastQuoteTime = 0;
    bool bookDirty = true;
    bool noLatency;
    long long startMatchTime = 0;  // ns, set by the subclasses when the time-info columns are on
    long long endMatchTime = 0;
    long long upLimitPrice = LLONG_MAX;  // x 1000
    long long downLimitPrice = 0;
    // `price` held within the limit table's limits: a market order turned into a limit one never
    // rests beyond them.
    long long withinLimitTable(bool isBuy, long long price) const {
        return isBuy ? std::min(price, upLimitPrice) : std::max(price, downLimitPrice);
    }
    // A level a market order of that side may not trade at: the limit table binds it as it binds a
    // limit order's price.
    bool beyondLimitTable(bool isBuy, long long price) const {
        return isBuy ? price > upLimitPrice : price < downLimitPrice;
    }
    long long localOffset;  // local time minus UTC, ns
    int boardKind;          // 1: XSHG "68" symbols; 2: XSHG "11" or XSHE "12" symbols; 0 otherwise
    long long priceGrid;    // thousandths a limit price must be a multiple of; 0: not known
    int exchangeCode;       // 0 for XSHG, 2 otherwise
    bool isDayBar;
    // Set by the subclasses: true while a new order or the waiting orders are taken in (their
    // fills are match kind 2), false while resting orders meet a quote (kind 1).
    bool newOrderPhase = false;
    // While an order or cancellation is refused: its rows carry the time given (the latest quote's),
    // never the order's own later timestamp, whatever the latency.
    bool refusingAtIntake = false;
    ExtraType::MESExtraConfig* extraConfig;
    // Set by the simulator's order intake when the symbol names another exchange than its engine's
    // (TradingRules::foreignVenueRefusal); drivers that feed handlers themselves leave it empty.
    std::string venueRefusal;
    bool venueChecked = false;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
