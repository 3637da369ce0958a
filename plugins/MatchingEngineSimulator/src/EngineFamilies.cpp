// The engine factory's table: one row per data type a family builds. A family declares its
// constructor in its block below and adds its rows to the table; a data type without a row is
// refused at creation as not available in this build.
#include "mes/EngineCreation.h"

namespace hcx {
namespace MatchingEnginePlugin {

// ---- stock tick-by-tick (src/Stock) ----
MatchEngine* makeStockTickEngine(EngineCreation& creation);

// ---- stock snapshots and bars (src/Stock) ----
MatchEngine* makeStockSnapshotEngine(EngineCreation& creation);
MatchEngine* makeStockBarEngine(EngineCreation& creation);

// ---- futures (src/Futures) ----
MatchEngine* makeFuturesSnapshotEngine(EngineCreation& creation);
MatchEngine* makeFuturesBarEngine(EngineCreation& creation);

// ---- crypto (src/Crypto) ----
MatchEngine* makeCryptoSnapshotEngine(EngineCreation& creation);
MatchEngine* makeCryptoBarEngine(EngineCreation& creation);

// ---- bond quotes (src/XBond) ----
MatchEngine* makeXBondSnapshotEngine(EngineCreation& creation);

const std::vector<EngineFamily>& engineFamilies() {
    static const std::vector<EngineFamily> rows{
        // stock tick-by-tick
        {0, &makeStockTickEngine},

        // stock snapshots and bars
        {1, &makeStockSnapshotEngine},
        {4, &makeStockBarEngine},
        {5, &makeStockBarEngine},

        // futures
        {6, &makeFuturesSnapshotEngine},
        {7, &makeFuturesBarEngine},
        {8, &makeFuturesBarEngine},

        // crypto
        {13, &makeCryptoSnapshotEngine},
        {14, &makeCryptoBarEngine},
        {15, &makeCryptoBarEngine},

        // bond quotes
        {3, &makeXBondSnapshotEngine},

    };
    return rows;
}

std::vector<EngineFamily>& extraEngineFamilies() {
    static std::vector<EngineFamily> rows;
    return rows;
}

const char* dataTypeDescription(int dataType) {
    switch (dataType) {
        case 0: return "stock tick-by-tick";
        case 1: return "stock snapshot";
        case 3: return "bond quote";
        case 4: return "stock minute bar";
        case 5: return "stock day bar";
        case 6: return "futures snapshot";
        case 7: return "futures minute bar";
        case 8: return "futures day bar";
        case 13: return "crypto snapshot";
        case 14: return "crypto minute bar";
        case 15: return "crypto day bar";
        default: return nullptr;
    }
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
