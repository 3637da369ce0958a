// What engine creation hands a family: the resolved creation record and the column positions of
// the family's inputs. A family adds its engines to the factory with one row per data type in
// src/EngineFamilies.cpp: {dataType, constructor, matching modes}. The constructor builds the engine class that
// fits the exchange (for example XSHG or XSHE) from an EngineCreation.
#pragma once

#include <string>
#include <vector>

#include "hcx/simulator/MatchEngine.h"
#include "mes/MESExtraType.h"

namespace hcx {
namespace MatchingEnginePlugin {

// Bond quote columns; P/Y: the price-quote or yield-quote role, by the configuration's
// bondPriceQuote. The last three are set only when their option is on.
struct XBondSnapshotQuoteTableExtraIndex {
    int symbol = -1, symbolSource = -1, timestamp = -1, bidPrice = -1, bidSize = -1, bidSettlType = -1,
        askPrice = -1, askSize = -1, askSettlType = -1, tradePrice = -1, tradeQty = -1, settlType = -1,
        yield = -1, bidParty = -1, askParty = -1;
};

struct XBondUserOrderTableIndex {
    int symbol = -1, timestamp = -1, orderType = -1, direction = -1, orderId = -1, settlType = -1, bidPrice = -1,
        bidQty = -1, askPrice = -1, askQty = -1, channel = -1;
};

struct EngineCreation {
    EngineCreation(EngineArgument& argument, const std::string& userName, const ExtraType::MESExtraConfig& extra)
        : name(argument.name), userName(userName), argument(argument), extra(extra) {}

    std::string name;
    std::string userName;
    TableSP schemaTable;
    // Filled by the factory; an engine's MatchEngine base copies it.
    EngineArgument& argument;
    ExtraType::MESExtraConfig extra;
    // Data type 3.
    XBondSnapshotQuoteTableExtraIndex xbondQuoteIndex;
    XBondUserOrderTableIndex xbondUserOrderIndex;
    ExtraType::XBondExtraConfig xbondConfig;
    // Data types 13 to 15: the column positions and the DECIMAL128 scale of prices.
    CryptoSnapshotQuoteTableIndex cryptoSnapshotIndex;
    CryptoMidLowFreqTableIndex cryptoBarIndex;
    CryptoUserOrderTableIndex cryptoUserOrderIndex;
    int scale = 0;
};

// Builds a new engine (no reference taken); the factory holds it and registers it.
typedef MatchEngine* (*EngineConstructor)(EngineCreation& creation);

struct EngineFamily {
    int dataType;
    EngineConstructor construct;
    // The matchingMode values the engines of the row tell apart; creation refuses any other.
    // Empty: any value (rows that tests add).
    std::vector<int> matchingModes{};
};

// The rows of every family built into this module (src/EngineFamilies.cpp).
const std::vector<EngineFamily>& engineFamilies();
// Rows added at run time (tests bring engines of their own); looked up before the built-in rows.
std::vector<EngineFamily>& extraEngineFamilies();

// The market data of a data type the simulator knows ("stock tick-by-tick", ...), or null for a
// data type it does not know.
const char* dataTypeDescription(int dataType);

}  // namespace MatchingEnginePlugin
}  // namespace hcx
