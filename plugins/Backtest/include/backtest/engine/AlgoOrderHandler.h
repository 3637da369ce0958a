// Stop-loss/take-profit orders an engine monitors, the copies of their finished mother orders and
// the mothers whose monitoring was cancelled; the read buffers of the algorithm order fields.
#pragma once

#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "backtest/BacktestTypes.h"
#include "backtest/engine/EngineRecords.h"

namespace hcx {
namespace BacktestPlugin {

// One monitored algorithm order. `qty` is, at its trigger, what the closing order closes.
struct AlgorithmOrder {
    long long orderId = 0;
    std::string symbol;
    std::string symbolSource;
    int algoType = 0;
    long long qty = 0;
    int direction = 0;
    int triggerKind = 0;  // 0 not triggered, 1 take-profit, 2 stop-loss
    // Armed again after its closing order ended a day unfilled: what is left to close; -1 while it
    // closes what the mother filled.
    long long armedQty = -1;
    // Orders last a day: once a day has ended, every share the order closes was bought on an
    // earlier one.
    bool boughtBeforeToday = false;
};

// What of a stop-loss/take-profit order's armed quantity open orders closing the same side held
// when its trigger came, and those orders' ids; and what shares bought that day covered under T+1,
// which may be sold from the next day on.
struct HeldBackClose {
    long long qty = 0;
    std::vector<long long> holders;
    long long boughtToday = 0;
};

// A trigger's split of what the order is armed for: what is held and may be sold now goes in the
// closing order; what other open closing orders hold, or T+1 holds back until the next day, is held
// back. An order whose own shares were bought that day under T+1 sends nothing and waits for a
// later day.
struct ClosingSplit {
    long long send = 0;
    HeldBackClose heldBack;
    bool waits = false;
};

constexpr int TAKE_PROFIT = 1;
constexpr int STOP_LOSS = 2;

// Where order extraction reads a chunk of the algorithm fields.
struct AlgoOrderBuffers {
    double takeProfitPrices[CHUNK_ROWS];
    double slippages[CHUNK_ROWS];
    long long expireTimes[CHUNK_ROWS];
    int bidOffsetFlags[CHUNK_ROWS];
    int askOffsetFlags[CHUNK_ROWS];
};

struct AlgoOrderHandler {
    // Allocated on first use.
    std::unique_ptr<AlgoOrderBuffers> buffers;
    // By symbol, each in the order its entries were made.
    std::map<std::string, std::vector<AlgorithmOrder>> algoOrders;
    std::unordered_map<long long, GeneralOrderInfo> finishedAlgoMothers;
    std::set<long long> cancelledAlgoIds;
    // The mothers whose closing orders were sent this day, by mother id: a closing order the day's
    // end drops with a rest arms its mother again for that rest.
    std::unordered_map<long long, GeneralOrderInfo> closingMothers;
    // By mother id (in the order the mothers were sent), what its trigger this day could not close
    // because other open orders closing the side held those shares, or because the side held only
    // shares bought that day under T+1: at the day's end the mother is armed again for what those
    // orders did not fill and for those shares.
    std::map<long long, HeldBackClose> heldBackCloses;
    // The mothers whose unfilled rest the engine cancels itself at their trigger: the cancellation
    // does not end their monitoring as a user's does.
    std::set<long long> restCancelsAtTrigger;
};

// What an order has filled: a cancellation report adds the cancelled rest to tradeQty, which a
// cancelled order's filled quantity leaves out.
long long filledQuantity(const GeneralOrderInfo& order);
// A new, untriggered entry for an algorithm mother order.
AlgorithmOrder algorithmOrderOf(const GeneralOrderInfo& order);

}  // namespace BacktestPlugin
}  // namespace hcx
