// The simulator's plain records shared by the core and the families: the extra options of the
// configuration, the bond options, the stock user order and resting-order value, the snapshot and
// trade records, the result-row record every family queues, and the status codes. All are copied
// by value and hold no engine references.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/simulator/SimulatorRecords.h"

namespace hcx {
namespace MatchingEnginePlugin {

// Status of a result row.
enum OrderStatus : int {
    ORDER_ACCEPTED = 4,
    ORDER_PARTIALLY_FILLED = 0,
    ORDER_FILLED = 1,
    ORDER_CANCELLED = 2,
    ORDER_REJECTED = -1,
    CANCEL_REJECTED = -2,
};

namespace ExtraType {

// Extra options of the configuration dictionary; one copy per engine, shared by its handlers.
struct MESExtraConfig {
    bool outputSeqNum = false;
    // The next sequence number; engine-wide, advanced only when a row carrying it is written.
    long long seqNum = 1;
    // The latest quote time any handler saw while mutualTrigger is on.
    long long latestQuoteTime = 0;
    bool mutualTrigger = false;
    bool immediateOrderConfirmation = false;
    // The user-order columns named (or mapped to) timeInForce and stopPrice on an engine that never
    // reads them, -1 where there is none: a value in them is said once per engine, not ignored in silence.
    int unreadTimeInForce = -1;
    int unreadStopPrice = -1;
};

// One stock user order or cancel request (orderType 6: orderId names the order to cancel).
struct UserOrderInfo {
    long long orderId = 0;
    bool isBuy = false;           // the request's direction is 1
    bool noDirection = false;     // the request's direction is empty: refused, its rows show it empty
    int orderType = 0;            // 0-4 and 7-10 market kinds, 5 limit, 6 cancel
    long long orderQty = 0;
    long long remainQty = 0;
    long long price = 0;          // working price x 1000
    int matchTag = 0;             // the snapshot handlers' trace value; 0 when decoded
    long long sendingTime = 0;    // the request's time (ms)
    long long insertTime = 0;     // the handler's latest quote time at intake (ms)
    long long effectiveTime = 0;  // sendingTime + latency (sendingTime when there is none)
    long long receiveTime = 0;    // local clock at intake (ns)
    long long auxValue = 0;       // kept by the tick matching; 0 when decoded
    long long userOrderId = 0;    // the user's own id
    long long limitPrice = 0;     // submitted price x 1000, shown in result rows
    double offGridPrice = 0;      // the price as sent: between two thousandths, beyond them or held as 0; else 0
    bool acknowledged = false;    // the status-4 row was written
};

// Resting-order order of one side: better price first, then earlier effectiveTime, then lower id.
struct UserOrderCmp {
    bool operator()(const UserOrderInfo& a, const UserOrderInfo& b) const {
        if (a.price != b.price) return a.isBuy ? a.price > b.price : a.price < b.price;
        if (a.effectiveTime != b.effectiveTime) return a.effectiveTime < b.effectiveTime;
        return a.orderId < b.orderId;
    }
};

}  // namespace ExtraType

// Value of a resting order in the buy and sell maps.
struct OrderRemainInfo {
    long long remainQty = 0;
    long long queueQty = 0;  // the quantity queued ahead, reported with the order's cancellation
};

// Trades reported with a snapshot (prices x 1000).
struct TradeInfo {
    std::vector<long long> tradePrices;
    std::vector<long long> tradeQtys;
    std::vector<long long> workA;  // kept by the snapshot matching
    std::vector<long long> workB;
    unsigned long long consumed = 0;  // trades already used; 0 for a new snapshot
};

namespace ExtraType {

constexpr int SNAPSHOT_LEVELS = 50;

// One level-2 snapshot of one symbol (prices x 1000). Only the first bidLevels / offerLevels
// entries are meaningful.
struct HqSnapshotInfo {
    long long timestamp = 0;
    long long offerPrice[SNAPSHOT_LEVELS] = {};
    long long offerQty[SNAPSHOT_LEVELS] = {};
    int offerCount[SNAPSHOT_LEVELS] = {};
    int offerCountTotal = 0;
    long long bidPrice[SNAPSHOT_LEVELS] = {};
    long long bidQty[SNAPSHOT_LEVELS] = {};
    int bidCount[SNAPSHOT_LEVELS] = {};
    int bidCountTotal = 0;
    long long totalBidQty = 0;
    long long totalOfferQty = 0;
    TradeInfo tradeList;
    // Working state of the snapshot handlers, empty when decoded.
    TradeInfo workTrades;
    std::vector<long long> workList1, workList2, workList3;
    std::vector<double> workList4;
    long long workScalar1 = 0, workScalar2 = 0;
    // What the user's orders have taken from each level (and through the opposite totals) since
    // the quote arrived: the orders of one quote share the one share a ratio gives of each. The
    // levels grow only as far as a fill reaches (most quotes see none) and a level beyond their
    // size has nothing taken: fixed arrays would add 800 bytes to every record.
    std::vector<long long> offerTaken, bidTaken;
    long long totalOfferTaken = 0, totalBidTaken = 0;
    long long takenAt(bool offer, int level) const {
        const std::vector<long long>& taken = offer ? offerTaken : bidTaken;
        return static_cast<size_t>(level) < taken.size() ? taken[static_cast<size_t>(level)] : 0;
    }
    void addTaken(bool offer, int level, long long qty) {
        std::vector<long long>& taken = offer ? offerTaken : bidTaken;
        if (taken.size() <= static_cast<size_t>(level)) taken.resize(static_cast<size_t>(level) + 1, 0);
        taken[static_cast<size_t>(level)] += qty;
    }
    long long lastPrice = 0;
    int bidLevels = 0;
    int offerLevels = 0;
    long long downLimitPrice = 0;
    long long upLimitPrice = 0;

    // Takes over `other`: its sequences move, and of the level arrays only the entries its counts
    // cover are copied (nothing reads beyond them; copying all fifty levels of both sides twice
    // per quote would cost more than the rest of a quote's handling). A member added above must
    // be taken over here too.
    void takeFrom(HqSnapshotInfo& other);
};

// Options of the bond engines (data type 3).
struct XBondExtraConfig {
    bool immediateOrderConfirmation = false;
    bool immediateCancel = false;
    bool tradeInLots = true;
};

}  // namespace ExtraType

// One minute or day bar, for the stock and futures bar handlers: prices scaled, limits 0 when
// unknown.
struct MidLowFreqHqInfo {
    long long tradeTime = 0;
    long long open = 0;
    long long low = 0;
    long long high = 0;
    long long close = 0;
    long long volume = 0;
    long long amount = 0;
    long long upLimitPrice = 0;
    long long downLimitPrice = 0;
};

// One result row waiting to be written, for every family. The stock, futures and bond families
// fill the double/long amounts; the crypto family fills the decimal ones (at the engine's scale).
// seqNum is not here: the writer numbers rows as it writes them, so numbers never have gaps.
struct TradeDetail {
    long long orderId = 0;
    std::string symbol;
    int direction = 1;             // 1 buy, 2 sell
    long long sendingTime = 0;     // ms
    double limitPrice = 0;
    long long orderQty = 0;
    long long tradeTime = 0;       // ms
    double tradePrice = 0;
    long long tradeQty = 0;
    __int128 decimalLimitPrice = 0, decimalOrderQty = 0, decimalTradePrice = 0, decimalTradeQty = 0;
    int orderStatus = 0;           // OrderStatus
    long long receiveTime = 0;     // ns
    double yield = 0;              // bonds
    std::string quoteParty;        // exchange CFFEX
    long long userOrderId = 0;
    std::string text;              // reject reason
    // openVolumeWithBetterPrice, openVolumeWithWorsePrice, openVolumeAtOrderPrice,
    // priorOpenVolumeAtOrderPrice, depthWithBetterPrice; LLONG_MIN when not computed.
    long long positionValues[5] = {LLONG_MIN, LLONG_MIN, LLONG_MIN, LLONG_MIN, LLONG_MIN};
    __int128 decimalPositionValues[4] = {0, 0, 0, 0};
    int orderTradeFlag = 3;        // 0 acknowledgement, 1/2 fills, 3 otherwise
    long long insertTime = LLONG_MIN;      // ms
    long long startMatchTime = LLONG_MIN;  // ns
    long long endMatchTime = LLONG_MIN;    // ns
    bool compositeWritten = false;         // the kind-1 record went out when the row was queued
};

typedef TradeDetail StockTradeDetail;


namespace ExtraType {
// Reads the extra options (after the engine library filled arg.config); refuses what the data
// type does not support.
MESExtraConfig getExtraConfig(const EngineArgument& arg, const ConstantSP& config);
}  // namespace ExtraType
using ExtraType::getExtraConfig;

// Logs each key of the configuration dictionary that no engine reads, by name: a misspelt key
// would otherwise be dropped without a word and surface later as a confusing error. A declared key
// that the engine of `dataType` does not act on is taken and said the same way.
void logUnknownConfigKeys(const ConstantSP& config, int dataType, const std::string& exchange);

// Matching mode 2 is held as 6 while an engine is created (except for stock snapshots) and
// reverted by the engine constructor.
void convertConfig(Config& config);
void revertConfig(Config& config);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
