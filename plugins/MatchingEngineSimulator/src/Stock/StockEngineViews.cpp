/*
 * Answers questions about an engine held as a ConstantSP by casting it to the concrete stock
 * engine types, so callers need none of those classes. An engine of another type gives null, false
 * or an empty optional, not an error.
 */
#include "mes/StockEngineViews.h"

#include "Stock/StockBarEngine.h"
#include "Stock/StockSnapshotEngine.h"
#include "Stock/XSHEStockTickEngine.h"
#include "Stock/XSHGStockSnapshotHandler.h"

namespace hcx::MatchingEnginePlugin {

namespace {

// Looks the symbol up with find, so asking never creates a handler. The pointer is borrowed from
// the engine's map and must not outlive the handler there.
StockSnapshotHandler* snapshotHandler(const ConstantSP& engine, const std::string& symbol) {
    auto* snapshots = dynamic_cast<StockSnapshotEngine*>(engine.get());
    if (snapshots == nullptr) return nullptr;
    auto found = snapshots->handlers().find(symbol);
    return found == snapshots->handlers().end() ? nullptr : found->second.get();
}

}  // namespace

const ExtraType::HqSnapshotInfo* currentStockSnapshot(const ConstantSP& engine, const std::string& symbol) {
    StockSnapshotHandler* handler = snapshotHandler(engine, symbol);
    return handler == nullptr ? nullptr : &handler->current();
}

bool followsShanghaiSnapshotRules(const ConstantSP& engine, const std::string& symbol) {
    // A null handler casts to null, so a symbol without one answers false.
    return dynamic_cast<XSHGStockSnapshotHandler*>(snapshotHandler(engine, symbol)) != nullptr;
}

std::optional<long long> shenzhenTickPreClose(const ConstantSP& engine, const std::string& symbol) {
    auto* ticks = dynamic_cast<XSHEStockTickEngine*>(engine.get());
    if (ticks == nullptr) return std::nullopt;
    return ticks->getPreClose(symbol);
}

bool isStockBarEngine(const ConstantSP& engine) { return dynamic_cast<MidLowSnapshotEngine*>(engine.get()) != nullptr; }

}  // namespace hcx::MatchingEnginePlugin
