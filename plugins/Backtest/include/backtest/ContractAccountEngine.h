// What the futures and options engines share: a margin account over contracts described by a
// security reference dictionary, a long and a short position per contract, one futures simulator
// engine named "<name>_backtest", and the life-cycle steps around it. The order flow, the fills,
// the settlement and the quotation loop are not part of these engines yet: their operations keep
// the engine base's not-implemented error.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "backtest/engine/AccountEngine.h"
#include "backtest/JitClasses.h"
#include "backtest/PositionResult.h"
#include "backtest/position/FutureOptionPosition.h"
#include "hcx/Field.h"

namespace hcx {
namespace BacktestPlugin {

// An exercise of options: the underlying futures to deliver, long and short, under the label of
// the exercise order.
struct ExerciseOptionInfo {
    std::string underlyingCode;
    long long longQty = 0;
    long long shortQty = 0;
    std::string label;
};

template <class Position>
class ContractAccountEngine : public AccountEngine {
public:
    using PositionMap = std::map<std::string, std::shared_ptr<Position>>;

    ContractAccountEngine(Heap* heap, const std::string& name, const BacktestConfig& config);
    // The simulator engine's trade table calls back into this engine: it must not outlive it.
    ~ContractAccountEngine() override;

    // The positions re-read their day (the date is not used).
    void updateAllDates(int date) override;
    // Every reference symbol is served by this engine's group.
    void setSymbolAssetMap(std::unordered_map<std::string, Strategy>& assets) override;
    // Stops the simulator engine; true when it is gone.
    ConstantSP stopMatchEngine(Heap* heap);
    // Stops the simulator engine, then the frame's tear-down (the indicator stream engines, and
    // the strategy caller's when the engine has one); true when the simulator engine is gone.
    ConstantSP Uninitialize(Heap* heap) override;

    // ---- positions ----
    // The side of a contract, created on first use (fails for a contract without reference data).
    Position& getLongPosition(const std::string& symbol);
    Position& getShortPosition(const std::string& symbol);
    // One contract (empty result when neither side exists) or every contract with a quantity.
    ConstantSP getPosition(Heap* heap, const std::string& symbol) override;
    // JIT mode: the engine's one position instance, refilled for `symbol` (zeros when the contract
    // is not reported); the heap form gives the table of all contracts for an empty symbol.
    ConstantSP getPositionByJIT(Heap* heap, const std::string& symbol) override;
    ConstantSP getPositionByJIT(const std::string& symbol);
    // A contract's opening and closing trades of today (empty result when neither side exists), or
    // those of every contract that opened today.
    ConstantSP getTodayTradingStatistics(const std::string& symbol) override;
    // The fee of an order's traded part: per lot, or a rate of the traded value times the unit.
    double computeTotalFee(const GeneralOrderInfo& order) override;
    // The money value of one price unit of one lot: the contract unit of the order's side.
    double getCoefficient(const std::string& symbol, int direction) override;
    // A simulator fill's traded value carries the unit already: the unit is not applied again.
    double reportedFillFee(const GeneralOrderInfo& order) override;
    // The fee of q lots at price p on a position: per lot, or a rate of the value.
    static double feeOf(const Position& p, double price, long long qty);
    // Frozen funds of the open orders, summed in ascending order id so that the sum does not
    // depend on the hash order.
    double computePreDeductedMargin() const;

    // ---- the day's records ----
    // Daily position rows of the contracts still held, the position day, the turnover and the
    // day's trading statistics.
    void computeDailyPosition(bool countDay);
    void computeDailyTradingStatistics();
    // Today's opening and closing trades of a contract.
    IntradayPosStatData prepareIntradayPosStat(const std::string& symbol, const Position* longSide,
                                               const Position* shortSide) const;

    // The side an order works on: long for directions 1 and 3, short otherwise.
    Position& sideOf(const std::string& symbol, int direction);
    // The side a fill of `direction` moves; "Unknown trade direction" outside 1 to 4.
    Position& filledSideOf(const std::string& symbol, int direction);
    // The price an order is checked at: its own for a limit order, else the latest price. Raises
    // "Market data for symbol … has not been received yet …" for a contract not priced yet.
    double checkPriceOf(const GeneralOrderInfo& order) const;
    // Algorithm type 9: opens become closes of the order's own side when it holds enough.
    void resolveAutoOrder(GeneralOrderInfo& order);
    // The reason a close of `position` is refused, else empty.
    static std::string closeRefusal(const GeneralOrderInfo& order, const Position& position);
    // A close order reserves its lots on the position it closes.
    void reserveClose(GeneralOrderInfo& order, Position& position);
    // A close order's reservation comes back to its position.
    void releaseClose(GeneralOrderInfo& order);
    // A close fill: the lots leave the reservation and the position; what the close yields.
    double applyCloseFill(GeneralOrderInfo& order, double price, long long qty, bool isOption);

    // Contract symbol -> the contract's dictionary of values (STRING -> ANY).
    DictionarySP securityReference;
    std::string unreferencedHolder(const std::string& symbol, int) const override {
        const ConstantSP values = securityReference.isNull() ? ConstantSP() : securityReference->getMember(symbol);
        return values.isNull() || !values->isDictionary() ? holderName() : std::string();
    }
    // Each side of each contract, in ascending symbol order.
    PositionMap longPositions;
    PositionMap shortPositions;
    // Closing profits minus every fee this engine charged.
    double realizedProfit = 0;
    // The simulator engine's price scale; 0 while there is none.
    double simulatorPriceScale = 0;
    // AccountFrame's, on the simulator's grid, the one it places the contract's quote-row limits on.
    void updatePriceTradeInfo(const std::string& symbol, const GeneralQuotationCache& cache, int row) {
        AccountFrame::updatePriceTradeInfo(symbol, cache, row, simulatorPriceScale);
    }

protected:
    // The data types the futures simulator cannot match are refused before anything is built.
    void refuseUnsupportedDataType() const;
    // The engine "<name>_backtest" on the exchange, its results reported to onTrade.
    void createSimulatorEngine(Heap* heap, const std::string& exchange);
    // Quoted and order prices are limited to the range of the simulator engine's price scale.
    void takeSimulatorPriceRange();
    // "Order price is out of range." for a price beyond that range, else empty.
    std::string priceRangeRefusal(double price) const;
    // The simulator's refusal of a limit price between two points of its price scale, for the
    // orders no simulator sees (matching mode 3), else empty: one price gets one answer in every mode.
    std::string offPriceGridRefusal(const GeneralOrderInfo& order) const;
    std::string fixedPriceRefusal(const std::string& symbol, double price) const override;
    double orderPriceScale() const override { return simulatorPriceScale; }
    // An order filled at once at its price beyond the limit prices (or a bar or last price at
    // them) is rejected: the reason, stored without the raised texts' prefix as every other
    // rejection reason of this engine is; empty when the price is within the limits.
    std::string limitPriceRefusal(const std::string& symbol, int direction, double price) const;

    // Prices the order, resolves an automatic order and admits a close; an open goes to the asset.
    std::string admitOrder(GeneralOrderInfo& order, bool isAlgo) override;
    void checkOrderPlaceable(const GeneralOrderInfo& order) const override;
    virtual std::string admitOpen(GeneralOrderInfo& order, Position& position, double price, bool isAlgo) = 0;
    std::string admitSubOrder(GeneralOrderInfo& child, const GeneralOrderInfo& parent) override;
    long long heldToClose(const GeneralOrderInfo& mother) override;
    // The largest quantity sum of the order's side: an automatic order may open or close it.
    long long largestQuantitySum(const GeneralOrderInfo& order) const override;
    // Every reserved close lot comes back at the day end.
    void releaseCloseReservations();
    std::unordered_set<std::string> symbolsHeld() const override;
    PosResData positionRowOf(const std::string& symbol) const override;
    // Both sides of every contract, in ascending symbol order (a missing side is null).
    using ContractSides = std::map<std::string, std::pair<const Position*, const Position*>>;
    ContractSides contractSides() const;
    // A row from the two sides (either may be missing).
    PosResData positionRow(const std::string& symbol, const Position* longSide, const Position* shortSide) const;
    void refreshRealTimePortfolio() override;

    // The JIT position class of the engine.
    virtual const HalcyraClassSP& jitPositionClass() const = 0;
    // Whether the JIT position query reports a contract's figures rather than zeros.
    virtual bool reportsJitPosition(const Position* longSide, const Position* shortSide) const {
        return longSide != nullptr || shortSide != nullptr;
    }
    JITInstanceSP positionInstance;

    // The group code reference symbols get in setSymbolAssetMap.
    virtual Strategy assetGroup() const = 0;
};

// JIT class fields from parallel name and type lists.
std::vector<Field> fieldsOf(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types);

// A DOUBLE scalar of a reference cell; NaN and infinities are the DOUBLE null.
ConstantSP referenceDouble(const ConstantSP& column, int row);

extern template class ContractAccountEngine<FuturePosition>;
extern template class ContractAccountEngine<OptionPosition>;

}  // namespace BacktestPlugin
}  // namespace hcx
