// The bond engine's account policy. Orders, fills, positions and the day end of the bond account
// are not built yet: each step answers the not-implemented error, so that nothing is booked half.
#include <string>
#include <unordered_set>
#include <vector>

#include "backtest/BondBacktestEngine.h"

namespace hcx {
namespace BacktestPlugin {

std::string BondBacktestEngine::admitOrder(GeneralOrderInfo&, bool) { throwNotImplemented("submitOrder"); }
std::string BondBacktestEngine::admitSubOrder(GeneralOrderInfo&, const GeneralOrderInfo&) {
    throwNotImplemented("submitOrder");
}
void BondBacktestEngine::fillAtOnce(Heap*, std::vector<GeneralOrderInfo>&, bool) { throwNotImplemented("submitOrder"); }
void BondBacktestEngine::releaseOrder(GeneralOrderInfo&, int) { throwNotImplemented("releaseOrder"); }
void BondBacktestEngine::applyFill(const TradeRecordData&, int, GeneralOrderInfo&) { throwNotImplemented("onTrade"); }
std::unordered_set<std::string> BondBacktestEngine::symbolsHeld() const { return {}; }
void BondBacktestEngine::releaseDayReservations() {}
void BondBacktestEngine::updateAllDates(int) { throwNotImplemented("updateAllDates"); }
void BondBacktestEngine::recordDay() { throwNotImplemented("handleAfterTrade"); }
PosResData BondBacktestEngine::positionRowOf(const std::string&) const { throwNotImplemented("getPosition"); }
void BondBacktestEngine::refreshRealTimePortfolio() { throwNotImplemented("getTotalPortfolios"); }
ConstantSP BondBacktestEngine::updatePosition(Heap*, const std::string&, long long, double) {
    throwNotImplemented("updatePosition");
}

}  // namespace BacktestPlugin
}  // namespace hcx
