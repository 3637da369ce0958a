// The simulator's creation records: the matching configuration (Config), the column positions of
// each input kind (the *TableIndex records), the four output tables (OutputTableList) and the
// record an engine is created from (EngineArgument). The engine library fills them from the
// creation arguments; every engine keeps its own copy of the EngineArgument.
#pragma once

#include <climits>
#include <string>
#include <vector>

#include "hcx/Table.h"
#include "hcx/Types.h"

namespace hcx {
namespace MatchingEnginePlugin {

// The deepest order book a snapshot output shows ("depth"), as deep as the deepest books held
// (1024 levels): every output row is sized by the depth, so a deeper one only costs memory.
constexpr int MAX_CONFIG_DEPTH = 1024;

// The price units below which an engine keeping prices as 64-bit counts of 1/scale holds a price
// (a little below 2^63): quotes, orders and previous closes stay below QUOTED_PRICE_UNITS / scale.
constexpr double QUOTED_PRICE_UNITS = 9.2e18;

// The stock engines count prices in thousandths (a price step of 0.001).
constexpr double STOCK_PRICE_SCALE = 1000;

// Configuration keys in brackets; the ones without a documented key have the library's own names
// ("outputComposite", "outputTimeInfo", "registerByName", "outputAcknowledgement", "outputYield",
// "outputOrderTradeFlag", "outputUserOrderId", "bondPriceQuote").
struct Config {
    int dataType = 0;                     // "dataType": 0 tick, 1 snapshot, 3 bond, 4/5 bars, 6-8 futures, 13-15 crypto
    int latency = 0;                      // "latency" (ms); a configured -1 is stored as INT_MIN: no latency
    double orderBookMatchingRatio = 1.0;  // "orderBookMatchingRatio"
    double matchingRatio = 1.0;           // "matchingRatio"
    int depth = 10;                       // "depth": levels of snapshot output
    long long outputInterval = 1000;      // "outputInterval" (ms)
    bool outputOrderBook = false;         // "outputOrderBook": needs snapshotOutput
    bool outputComposite = false;         // cleared when no composite table is given
    bool outputTimeInfo = false;          // InsertTime, StartMatchTime, EndMatchTime columns
    int matchingMode = 1;                 // "matchingMode" (2 is held as 6 while the engine is created)
    int reserved = -1;                    // no key
    bool registerByName = true;
    bool outputAcknowledgement = true;    // status-4 rows
    int outputQueuePosition = 0;          // "outputQueuePosition": five queue-position columns when not 0
    bool outputRejectDetails = false;     // "outputRejectDetails": reject-text column
    bool outputYield = true;              // bond engines expect and write the yield column
    bool outputOrderTradeFlag = false;    // INT match-kind column
    bool outputUserOrderId = false;       // the user's own order id column
    bool bondPriceQuote = true;           // bond column maps use price keys (else yield keys)
};

// A configured latency of -1: orders take effect at their own time. Held outside the key's domain
// (-1 to 2147483647), so that every latency given, the largest included, stays a delay.
constexpr int UNLIMITED_LATENCY = INT_MIN;

// Column positions (-1 when an optional column is absent). Field order is the order of the roles.
struct TickQuoteTableIndex {
    int symbol = -1, symbolSource = -1, timestamp = -1, sourceType = -1, orderType = -1, price = -1, qty = -1,
        buyNo = -1, sellNo = -1, direction = -1, seqNum = -1;
};

struct SnapshotQuoteTableIndex {
    int symbol = -1, symbolSource = -1, timestamp = -1, lastPrice = -1, upLimitPrice = -1, downLimitPrice = -1,
        totalBidQty = -1, totalOfferQty = -1, bidPrice = -1, bidQty = -1, bondBidExtra = -1, offerPrice = -1,
        offerQty = -1, bondOfferExtra = -1, tradePrice = -1, tradeQty = -1, highPrice = -1, lowPrice = -1,
        orderBookBidPrice = -1, orderBookBidQty = -1, orderBookOfferPrice = -1, orderBookOfferQty = -1;
};

struct MidLowFreqTableIndex {
    int symbol = -1, tradeTime = -1, open = -1, low = -1, high = -1, close = -1, volume = -1, amount = -1,
        upLimitPrice = -1, downLimitPrice = -1;
};

struct UserOrderTableIndex {
    int symbol = -1, timestamp = -1, orderType = -1, price = -1, orderQty = -1, direction = -1, orderId = -1;
};

struct FuturesSnapshotQuoteTableIndex {
    int symbol = -1, timestamp = -1, lastPrice = -1, upLimitPrice = -1, downLimitPrice = -1, totalBidQty = -1,
        totalOfferQty = -1, bidPrice = -1, bidQty = -1, offerPrice = -1, offerQty = -1, highPrice = -1,
        lowPrice = -1;
};

// The first seven as UserOrderTableIndex; timeInForce (the fill condition) last.
struct FuturesUserOrderTableIndex {
    int symbol = -1, timestamp = -1, orderType = -1, price = -1, orderQty = -1, direction = -1, orderId = -1,
        symbolSource = -1, stopPrice = -1, timeInForce = -1;
};

struct CryptoSnapshotQuoteTableIndex {
    int symbol = -1, symbolSource = -1, timestamp = -1, lastPrice = -1, upLimitPrice = -1, downLimitPrice = -1,
        totalBidQty = -1, totalOfferQty = -1, bidPrice = -1, bidQty = -1, offerPrice = -1, offerQty = -1,
        highPrice = -1, lowPrice = -1;
};

struct CryptoMidLowFreqTableIndex {
    int symbol = -1, symbolSource = -1, tradeTime = -1, open = -1, low = -1, high = -1, close = -1, volume = -1,
        amount = -1, upLimitPrice = -1, downLimitPrice = -1;
};

// Positions 8 to 11 are not read by any engine and stay -1.
struct CryptoUserOrderTableIndex {
    int symbol = -1, symbolSource = -1, timestamp = -1, orderType = -1, price = -1, orderQty = -1, direction = -1,
        orderId = -1, unused8 = -1, unused9 = -1, unused10 = -1, unused11 = -1, timeInForce = -1;
};

// Order of the references: composite, order details, snapshots, and one that creation never sets.
struct OutputTableList {
    TableSP orderDetailsAndSnapshotOutput;
    TableSP orderDetailsOutput;
    TableSP snapshotOutput;
    TableSP unused;
};

// The type of one dummy-table column, with its scale for a decimal.
struct DummyColumnType {
    DATA_TYPE type = DT_VOID;
    int extra = 0;
};

struct EngineArgument {
    std::string name;
    std::string exchange;
    Config config;
    SnapshotQuoteTableIndex snapshotQuoteIndex;
    TickQuoteTableIndex tickQuoteIndex;
    MidLowFreqTableIndex barQuoteIndex;
    UserOrderTableIndex userOrderIndex;
    FuturesSnapshotQuoteTableIndex futuresSnapshotQuoteIndex;
    FuturesUserOrderTableIndex futuresUserOrderIndex;
    OutputTableList outputTables;
    // The columns an inserted tuple is named by: the dummy tables' names ("col0"... for bonds).
    std::vector<std::string> quoteColumnNames;
    std::vector<std::string> userOrderColumnNames;
    // The dummy tables' own names: an inserted table is read by them (none: read as it is).
    std::vector<std::string> quoteTableNames;
    std::vector<std::string> userOrderTableNames;
    // The dummy tables' column types: an empty value (None) of an inserted tuple is its column's null.
    std::vector<DummyColumnType> quoteColumnTypes;
    std::vector<DummyColumnType> userOrderColumnTypes;
    // Position and category of each role a reader resolved, in the reader's role order.
    std::vector<int> quoteColumnPositions;
    std::vector<DATA_CATEGORY> quoteColumnCategories;
    std::vector<int> userOrderColumnPositions;
    std::vector<DATA_CATEGORY> userOrderColumnCategories;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
