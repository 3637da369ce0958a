// The shared life cycle of the futures and options engines, and the operations of their accounts
// and runs that are not built yet (the engine base's not-implemented error).
#include "Futures/ContractAccountEngine.h"

#include <cmath>

#include "hcx/ContainerFactory.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"

namespace hcx {
namespace BacktestPlugin {

ConstantSP referenceDouble(const ConstantSP& column, int row) {
    const double value = column->getDouble(row);
    if (column->isNull(row) || !std::isfinite(value)) return Util::createNullConstant(DT_DOUBLE);
    return new Double(value);
}

std::vector<Field> fieldsOf(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types) {
    std::vector<Field> fields;
    for (size_t i = 0; i < names.size(); ++i) fields.push_back(Field{names[i], types[i], DF_SCALAR});
    return fields;
}

template <class Position>
ContractAccountEngine<Position>::ContractAccountEngine(Heap* heap, const std::string& name, const BacktestConfig& cfg)
    : AccountEngine(heap, name, cfg), securityReference(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr)) {}

template <class Position>
ContractAccountEngine<Position>::~ContractAccountEngine() {
    stopSimulatorEngine(callbackHeap, matchEngine);
}

template <class Position>
void ContractAccountEngine<Position>::refuseUnsupportedDataType() const {
    if (profile.simulator.dataTypeError != nullptr) {
        throw RuntimeException(std::string("[PLUGIN::BACKTEST] ") + profile.simulator.dataTypeError);
    }
}

template <class Position>
void ContractAccountEngine<Position>::createSimulatorEngine(Heap* heap, const std::string& exchange) {
    TradeCallback onTradeRow = [this](std::vector<ConstantSP>& row) { onTrade(row); };
    matchEngine = createMatchEngineHelper(heap, engineName + "_backtest", exchange, onTradeRow);
}

template <class Position>
void ContractAccountEngine<Position>::updateAllDates(int) {
    for (auto& entry : longPositions) entry.second->updateDate();
    for (auto& entry : shortPositions) entry.second->updateDate();
}

template <class Position>
void ContractAccountEngine<Position>::setSymbolAssetMap(std::unordered_map<std::string, Strategy>& assets) {
    ConstantSP symbols = securityReference->keys();
    for (INDEX i = 0; i < symbols->size(); ++i) assets[symbols->getString(i)] = assetGroup();
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::stopMatchEngine(Heap* heap) {
    return new Bool(stopSimulatorEngine(heap, matchEngine));
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::submitUserOrder(Heap*, const std::string&, const ConstantSP&, int,
                                                            const std::string&) {
    throwNotImplemented("submitUserOrder");
}

template <class Position>
void ContractAccountEngine<Position>::handleAfterTrade(Heap*, bool) {
    throwNotImplemented("handleAfterTrade");
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::getOpenOrders(Heap*, const std::string&, const std::vector<long long>&,
                                                          const std::string&, bool) {
    throwNotImplemented("getOpenOrders");
}

template <class Position>
std::string ContractAccountEngine<Position>::admitOrder(GeneralOrderInfo&, bool) {
    throwNotImplemented("submitUserOrder");
}

template <class Position>
std::string ContractAccountEngine<Position>::admitSubOrder(GeneralOrderInfo&, const GeneralOrderInfo&) {
    throwNotImplemented("submitAlgoSubOrder");
}

template <class Position>
void ContractAccountEngine<Position>::fillAtOnce(Heap*, std::vector<GeneralOrderInfo>&, bool) {
    throwNotImplemented("submitUserOrder");
}

template <class Position>
void ContractAccountEngine<Position>::releaseOrder(GeneralOrderInfo&, int) {
    throwNotImplemented("releaseOrder");
}

template <class Position>
void ContractAccountEngine<Position>::applyFill(const TradeRecordData&, int, GeneralOrderInfo&) {
    throwNotImplemented("applyFill");
}

template <class Position>
std::unordered_set<std::string> ContractAccountEngine<Position>::symbolsHeld() const {
    throwNotImplemented("symbolsHeld");
}

template <class Position>
void ContractAccountEngine<Position>::releaseDayReservations() {
    throwNotImplemented("handleAfterTrade");
}

template <class Position>
void ContractAccountEngine<Position>::recordDay() {
    throwNotImplemented("handleAfterTrade");
}

template <class Position>
PosResData ContractAccountEngine<Position>::positionRowOf(const std::string&) const {
    throwNotImplemented("getPosition");
}

template <class Position>
void ContractAccountEngine<Position>::refreshRealTimePortfolio() {
    throwNotImplemented("computeRealTimeTotalPortfolios");
}

template class ContractAccountEngine<FuturePosition>;
template class ContractAccountEngine<OptionPosition>;

}  // namespace BacktestPlugin
}  // namespace hcx
