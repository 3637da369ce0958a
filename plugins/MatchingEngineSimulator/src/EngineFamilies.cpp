// The engine factory's table: one row per data type a family builds. A family declares its
// constructor in its block below and adds its rows to the table, with the matchingMode values its
// engines take: a value outside them would run as some other mode unnoticed, so creation refuses
// it. A data type without a row is refused at creation as not available in this build.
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
        // stock tick-by-tick: one way of matching
        {0, &makeStockTickEngine, {1}},

        // stock snapshots and bars
        {1, &makeStockSnapshotEngine, {1, 2, 3, 4}},
        {4, &makeStockBarEngine, {1, 2}},
        {5, &makeStockBarEngine, {1, 2}},

        // futures (the snapshot engine has one way of matching)
        {6, &makeFuturesSnapshotEngine, {1}},
        {7, &makeFuturesBarEngine, {1, 2}},
        {8, &makeFuturesBarEngine, {1, 2}},

        // crypto
        {13, &makeCryptoSnapshotEngine, {1, 2, 3}},
        {14, &makeCryptoBarEngine, {1, 2}},
        {15, &makeCryptoBarEngine, {1, 2}},

        // bond quotes: one way of matching, under 1 or 2 (the bond backtests pass 2)
        {3, &makeXBondSnapshotEngine, {1, 2}},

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
