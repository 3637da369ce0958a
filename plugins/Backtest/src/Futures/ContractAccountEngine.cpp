// The shared life cycle of the futures and options engines, and the operations of their accounts
// and runs that are not built yet (the engine base's not-implemented error).
#include "backtest/ContractAccountEngine.h"

#include <cmath>

#include "backtest/engine/SimulatorPriceRange.h"
#include "backtest/BacktestConstants.h"
#include "backtest/MessagePrefix.h"
#include "backtest/SymbolUtil.h"
#include "backtest/TableUtil.h"
#include "backtest/PluginTypeUtils.h"
#include "hcx/ContainerFactory.h"
#include "hcx/StringScalar.h"
#include "hcx/Exceptions.h"
#include "hcx/Scalar.h"
#include "hcx/ScalarFactory.h"
#include "mes/RecordEntry.h"
#include "mes/RejectionTexts.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// The simulator's refusal of a limit price between two points of its price scale, or of one it holds
// as 0, else empty.
std::string offScaleRefusal(const std::string& symbol, double price, double scale) {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    // Tested before the grid, so a price below the first point gets the outside-limits text and
    // not the off-grid one. With a scale of 0 or less neither test applies, and the empty string
    // means there is nothing to refuse.
    if (scale > 0 && Rules::belowFirstPoint(price, scale)) return MatchingEnginePlugin::RejectText::kOutsideLimits;
    if (scale <= 0 || Rules::onPriceGrid(price, scale)) return std::string();
    return Rules::offGridRefusal(symbol, price, Rules::scaleGridText(scale));
}

}  // namespace

ConstantSP referenceDouble(const ConstantSP& column, int row) {
    const double value = column->getDouble(row);
    // The column's own null flag is asked as well as the value read. A NaN or an infinity also
    // becomes a typed DOUBLE null, so later arithmetic meets one kind of absent value.
    if (column->isNull(row) || !std::isfinite(value)) return Util::createNullConstant(DT_DOUBLE);
    return new Double(value);
}

// The two vectors run in parallel: types is indexed by the position in names without a check, so
// it must be at least as long. Each field is declared as a scalar.
std::vector<Field> fieldsOf(const std::vector<std::string>& names, const std::vector<DATA_TYPE>& types) {
    std::vector<Field> fields;
    for (size_t i = 0; i < names.size(); ++i) fields.push_back(Field{names[i], types[i], DF_SCALAR});
    return fields;
}

// The reference starts as an empty dictionary from symbol to values of mixed type, and positions
// created later are handed this dictionary. No simulator engine exists yet; createSimulatorEngine
// makes it.
template <class Position>
ContractAccountEngine<Position>::ContractAccountEngine(Heap* heap, const std::string& name, const BacktestConfig& cfg)
    : AccountEngine(heap, name, cfg), securityReference(Util::createDictionary(DT_STRING, nullptr, DT_ANY, nullptr)) {}

template <class Position>
ContractAccountEngine<Position>::~ContractAccountEngine() {
    // A destructor is given no heap, so the stop runs on callbackHeap. Uninitialize stops the same
    // matchEngine through stopMatchEngine, so stopSimulatorEngine can be called twice for one
    // account engine.
    stopSimulatorEngine(callbackHeap, matchEngine);
}

template <class Position>
void ContractAccountEngine<Position>::refuseUnsupportedDataType() const {
    // A null dataTypeError means the profile accepts the configured data type; otherwise its text
    // becomes the message.
    if (profile.simulator.dataTypeError != nullptr) {
        throw RuntimeException(std::string("[PLUGIN::BACKTEST] ") + profile.simulator.dataTypeError);
    }
}

template <class Position>
void ContractAccountEngine<Position>::createSimulatorEngine(Heap* heap, const std::string& exchange) {
    // The callback holds a bare this, so the simulator must not report a trade once this object is
    // gone.
    TradeCallback onTradeRow = [this](std::vector<ConstantSP>& row) { onTrade(row); };
    matchEngine = createMatchEngineHelper(heap, engineName + "_backtest", exchange, onTradeRow);
    // Must follow the assignment of matchEngine, whose price scale it reads.
    takeSimulatorPriceRange();
}

template <class Position>
void ContractAccountEngine<Position>::takeSimulatorPriceRange() {
    auto* simulator = dynamic_cast<MatchingEnginePlugin::RecordEntry*>(matchEngine.get());
    // If the engine isn't a RecordEntry, the scale and the quoted limit keep the values they had.
    // The price checks below then work from those.
    if (simulator == nullptr) return;
    simulatorPriceScale = simulator->recordPriceScale();
    quotedPriceLimit = priceLimitOfScale(simulatorPriceScale);
}

template <class Position>
std::string ContractAccountEngine<Position>::priceRangeRefusal(double price) const {
    return priceRangeText(price, quotedPriceLimit);
}

template <class Position>
std::string ContractAccountEngine<Position>::offPriceGridRefusal(const GeneralOrderInfo& order) const {
    // Only an order of type 5 has its price held against the scale; every other type passes with
    // an empty text, whatever its price.
    return order.orderType == 5 ? offScaleRefusal(order.symbol, order.price, simulatorPriceScale) : std::string();
}

template <class Position>
std::string ContractAccountEngine<Position>::fixedPriceRefusal(const std::string& symbol, double price) const {
    namespace Rules = MatchingEnginePlugin::TradingRules;
    // Without a positive scale there are no price points to test against, so only the quoted limit
    // is checked. With one, the range comes first and the points second, so a price that fails
    // both is reported as out of range.
    if (simulatorPriceScale <= 0) return priceRangeRefusal(price);
    if (Rules::outsidePriceRange(price, simulatorPriceScale)) {
        return Rules::priceRangeRefusal(symbol, price, simulatorPriceScale);
    }
    return offScaleRefusal(symbol, price, simulatorPriceScale);
}

template <class Position>
std::string ContractAccountEngine<Position>::limitPriceRefusal(const std::string& symbol, int direction,
                                                              double price) const {
    std::string reason;
    // checkRejectLimitPrice returns true when it refuses and fills in the reason; false gives the
    // empty text here. The prefix is cut only where the reason begins with it, so the caller gets
    // the bare sentence in either case.
    if (!checkRejectLimitPrice(symbol, direction, price, reason)) return std::string();
    if (reason.compare(0, PREFIX.size(), PREFIX) == 0) reason.erase(0, PREFIX.size());
    return reason;
}

// The date passed in is not used: each position moves to the new day by itself. Sides that hold
// nothing are included, as they stay in the maps.
template <class Position>
void ContractAccountEngine<Position>::updateAllDates(int) {
    for (auto& entry : longPositions) entry.second->updateDate();
    for (auto& entry : shortPositions) entry.second->updateDate();
}

template <class Position>
void ContractAccountEngine<Position>::setSymbolAssetMap(std::unordered_map<std::string, Strategy>& assets) {
    ConstantSP symbols = securityReference->keys();
    // Assignment replaces an entry that is already there, so if several account engines fill one
    // map, the last to name a symbol decides its group.
    for (INDEX i = 0; i < symbols->size(); ++i) assets[symbols->getString(i)] = assetGroup();
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::stopMatchEngine(Heap* heap) {
    return new Bool(stopSimulatorEngine(heap, matchEngine));
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::Uninitialize(Heap* heap) {
    // Every step is attempted: neither step throws, failures are logged.
    ConstantSP stopped = stopMatchEngine(heap);
    // The base teardown comes after the stop, because the simulator's trade callback reaches back
    // into this object. The value returned tells only of the stop.
    AccountFrame::Uninitialize(heap);
    return stopped;
}

namespace {

// Finds the side or creates it. The map holds shared pointers, so the reference returned stays
// good when later insertions rearrange the map, for as long as the entry itself remains.
template <class Position>
Position& positionOf(typename ContractAccountEngine<Position>::PositionMap& map, const std::string& symbol,
                     const DictionarySP& reference) {
    auto it = map.find(symbol);
    if (it != map.end()) return *it->second;
    auto created = std::make_shared<Position>(symbol, reference);
    return *map.emplace(symbol, std::move(created)).first->second;
}

// Looks without creating. Null means the side was never made, which differs from a side that
// exists with a quantity of 0. The map keeps ownership.
template <class Position>
const Position* findSide(const typename ContractAccountEngine<Position>::PositionMap& map, const std::string& symbol) {
    auto it = map.find(symbol);
    return it == map.end() ? nullptr : it->second.get();
}

// A contract's statistics row is listed among all contracts only when it opened today.
bool openedToday(const IntradayPosStatData& row) {
    return row.todayBuyOpenTradeVolume != 0 || row.todaySellOpenTradeVolume != 0;
}

// Average opened price per unit of the underlying; 0 when nothing was ever opened.
double averageOpenPrice(const AbstractFutureAndOptionPosition* p) {
    if (p == nullptr || p->openQty == 0) return 0;
    // openValue includes the contract size, so it is divided out again: 2 lots with an openValue
    // of 80000, a multiplier of 10 and a tradeUnit of 1 give 80000 / (2 * 10 * 1) = 4000. The
    // divisor is openQty, not the quantity still held.
    return p->openValue / (static_cast<double>(p->openQty) * p->multiplier * p->tradeUnit);
}

}  // namespace

// Creates the side when it is missing, so it suits code that is about to change the position. Code
// that only reads should use findSide, or an empty side is left in the map and appears in later
// listings.
template <class Position>
Position& ContractAccountEngine<Position>::getLongPosition(const std::string& symbol) {
    return positionOf<Position>(longPositions, symbol, securityReference);
}

template <class Position>
Position& ContractAccountEngine<Position>::getShortPosition(const std::string& symbol) {
    return positionOf<Position>(shortPositions, symbol, securityReference);
}

// Either pointer may be null, and that side is then reported as zeros. The arguments are
// positional and alternate between long and short, so a swap would compile and silently exchange
// the two sides.
template <class Position>
PosResData ContractAccountEngine<Position>::positionRow(const std::string& symbol, const Position* l,
                                                        const Position* s) const {
    return PosResData(config.fromCreateBacktester, symbol, l ? l->prevPositionQty : 0, s ? s->prevPositionQty : 0,
                      l ? l->positionQty : 0, averageOpenPrice(l), s ? s->positionQty : 0, averageOpenPrice(s),
                      l ? l->todayOpenQty : 0, l ? l->todayOpenValue : 0, s ? s->todayOpenQty : 0,
                      s ? s->todayOpenValue : 0);
}

template <class Position>
PosResData ContractAccountEngine<Position>::positionRowOf(const std::string& symbol) const {
    return positionRow(symbol, findSide<Position>(longPositions, symbol), findSide<Position>(shortPositions, symbol));
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::getPosition(Heap* heap, const std::string& symbol) {
    // Only a named contract goes the JIT way. getPositionByJIT sends an empty symbol back here, so
    // dropping the second condition would make the two call each other without end.
    if (config.jit && !symbol.empty()) return getPositionByJIT(heap, symbol);
    if (!symbol.empty()) {
        if (longPositions.count(symbol) == 0 && shortPositions.count(symbol) == 0) {
            return positionResult.getEmptyRes(config.fromCreateBacktester);
        }
        // Read, not created: a query leaves no empty side behind to be valued later.
        return positionResult.getSingleRes(positionRowOf(symbol), false);
    }
    // An empty symbol lists every contract that has a side in either map, including those now
    // flat, which computeDailyPosition leaves out of its rows.
    const ContractSides sides = contractSides();
    std::vector<ConstantSP> columns = positionResult.createMultiRes(static_cast<int>(sides.size()), false);
    for (const auto& [name, pair] : sides) {
        positionResult.appendToMultiRes(columns, positionRow(name, pair.first, pair.second), false, -1);
    }
    return positionResult.getMultiRes(columns);
}

// Joins the two maps by symbol. A side that is missing stays null, because a new pair starts with
// null pointers: a contract with only a long side gives {long, null}. The pointers are borrowed,
// so the result must not outlive the entries it points to.
template <class Position>
typename ContractAccountEngine<Position>::ContractSides ContractAccountEngine<Position>::contractSides() const {
    ContractSides sides;
    for (const auto& [name, p] : longPositions) sides[name].first = p.get();
    for (const auto& [name, p] : shortPositions) sides[name].second = p.get();
    return sides;
}

// Opened amounts come first, long before short, then closed amounts in the same order. A missing
// side counts as zero, so one side is enough for a row.
template <class Position>
IntradayPosStatData ContractAccountEngine<Position>::prepareIntradayPosStat(const std::string& symbol, const Position* l,
                                                                            const Position* s) const {
    return IntradayPosStatData(symbol, currentTradeDate, l ? l->todayOpenQty : 0, l ? l->todayOpenValue : 0,
                               s ? s->todayOpenQty : 0, s ? s->todayOpenValue : 0, l ? l->todayCloseQty : 0,
                               l ? l->todayCloseValue : 0, s ? s->todayCloseQty : 0, s ? s->todayCloseValue : 0);
}

// Writes one row for each contract still held and decides whether the day counts as one in the
// market. Say A holds 5 lots, B opened and closed 2 today and C has long been flat: only A gets a
// row, and both A and B mark the day.
template <class Position>
void ContractAccountEngine<Position>::computeDailyPosition(bool countDay) {
    const ContractSides sides = contractSides();
    std::vector<ConstantSP> columns = positionResult.createMultiRes(static_cast<int>(sides.size()), false);
    bool positionDay = false;
    for (const auto& [symbol, pair] : sides) {
        const PosResData row = positionRow(symbol, pair.first, pair.second);
        if (row.longPosition != 0 || row.shortPosition != 0) {
            positionResult.appendToMultiRes(columns, row, false, currentTradeDate);
            positionDay = true;
        } else if (row.lastDayLongPosition != 0 || row.lastDayShortPosition != 0 || row.todayBuyVolume != 0 ||
                   row.todaySellVolume != 0) {
            // Held yesterday or opened today: still a day in the market. A contract flat for good
            // does not count, or nearly every day would.
            positionDay = true;
        }
    }
    // Outside the loop, so the count rises by one a day however many contracts were held. With
    // countDay false the rows are still written and only the count is left alone.
    if (countDay && positionDay) {
        ++summary.countedDays;
        summary.accountSettled = true;
    }
    // Has to come before the return below: a day on which everything opened was also closed has no
    // position rows, but it does have trading statistics.
    computeDailyTradingStatistics();
    if (columns.empty() || columns[0]->size() == 0) return;
    appendTableCols(positionResult.dailyTable, columns);
    const TableSP& realTime = realTimeOutputTables.dailyPosition;
    if (!realTime.isNull() && !realTime->isNull()) {
        // The account name is passed only for a sub-engine of the multi-asset engine; otherwise it
        // is empty.
        appendRealtimeCols(realTime, columns, config.isMultiAssetSubEngine,
                           config.isMultiAssetSubEngine ? getAccountString(assetGroup(), true, false) : "");
    }
}

template <class Position>
void ContractAccountEngine<Position>::computeDailyTradingStatistics() {
    const ContractSides sides = contractSides();
    std::vector<ConstantSP> columns = intradayPosStat.createMultiRes(static_cast<int>(sides.size()));
    for (const auto& [symbol, pair] : sides) {
        const IntradayPosStatData row = prepareIntradayPosStat(symbol, pair.first, pair.second);
        if (openedToday(row)) intradayPosStat.appendToMultiRes(columns, row);
    }
    // When no contract opened today the columns have no rows, and the daily table is left
    // untouched.
    if (!intradayPosStat.dailyTable.isNull() && !columns.empty() && columns[0]->size() > 0) {
        appendTableCols(intradayPosStat.dailyTable, columns);
    }
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::getPositionByJIT(Heap* heap, const std::string& symbol) {
    if (symbol.empty()) return getPosition(heap, symbol);
    return getPositionByJIT(symbol);
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::getPositionByJIT(const std::string& symbol) {
    if (symbol.empty()) throw RuntimeException("must specify symbol when getPosition in JIT Model");
    // The instance is built on the first call and refilled on each later one, so successive
    // queries, even for different symbols, write into the same object. Read the values needed
    // before asking again.
    if (positionInstance.isNull()) {
        HalcyraClassSP cls = jitPositionClass();
        positionInstance = createJITInstance(cls, convertSchemaField(generalPositionNames, generalPositionTypes));
    }
    const Position* l = findSide<Position>(longPositions, symbol);
    const Position* s = findSide<Position>(shortPositions, symbol);
    const bool reported = reportsJitPosition(l, s);
    // A position that is not to be reported still gives a full instance, with the symbol set and
    // the numbers zero, so the compiled strategy needs no null check.
    const PosResData row = reported ? positionRow(symbol, l, s) : positionRow(symbol, nullptr, nullptr);
    // The values are set by index, so their order must match generalPositionNames: 0 is the
    // symbol, 3 the long quantity, 4 its average price and 10 today's sell value. A field added
    // there needs its value at the same place here.
    const ConstantSP values[] = {new String(symbol),
                                 new Long(row.lastDayLongPosition), new Long(row.lastDayShortPosition),
                                 new Long(row.longPosition),        new Double(row.longPositionAvgPrice),
                                 new Long(row.shortPosition),       new Double(row.shortPositionAvgPrice),
                                 new Long(row.todayBuyVolume),      new Double(row.todayBuyValue),
                                 new Long(row.todaySellVolume),     new Double(row.todaySellValue)};
    int index = 0;
    for (const ConstantSP& value : values) positionInstance->set(ConstantSP(new Int(index++)), value);
    return ConstantSP(positionInstance);
}

template <class Position>
ConstantSP ContractAccountEngine<Position>::getTodayTradingStatistics(const std::string& symbol) {
    if (!symbol.empty()) {
        const Position* l = findSide<Position>(longPositions, symbol);
        const Position* s = findSide<Position>(shortPositions, symbol);
        // A named contract is answered even if it opened nothing today, as long as one side
        // exists; the openedToday filter applies only to the full listing below.
        if (l == nullptr && s == nullptr) return intradayPosStat.emptyDict;
        return intradayPosStat.getSingleRes(
            prepareIntradayPosStat(symbol, &getLongPosition(symbol), &getShortPosition(symbol)));
    }
    const ContractSides sides = contractSides();
    std::vector<ConstantSP> columns = intradayPosStat.createMultiRes(static_cast<int>(sides.size()));
    for (const auto& [name, pair] : sides) {
        const IntradayPosStatData row = prepareIntradayPosStat(name, pair.first, pair.second);
        if (openedToday(row)) intradayPosStat.appendToMultiRes(columns, row);
    }
    return intradayPosStat.getMultiRes(columns);
}

// Flat sides remain in the maps, so the quantity has to be tested. A contract held both long and
// short appears once.
template <class Position>
std::unordered_set<std::string> ContractAccountEngine<Position>::symbolsHeld() const {
    std::unordered_set<std::string> held;
    for (const auto& [symbol, p] : longPositions) {
        if (p->positionQty != 0) held.insert(symbol);
    }
    for (const auto& [symbol, p] : shortPositions) {
        if (p->positionQty != 0) held.insert(symbol);
    }
    return held;
}

// In mode 1 commission is an amount per lot: 3 lots at 2.5 cost 7.5. Otherwise it is a rate on the
// traded value, scaled up by the contract size: a rate of 0.0001 on a tradeValue of 8000, with a
// multiplier of 10 and a tradeUnit of 1, gives 8.
template <class Position>
double ContractAccountEngine<Position>::computeTotalFee(const GeneralOrderInfo& order) {
    const Position& p = sideOf(order.symbol, order.direction);
    if (p.deliveryCommissionMode == 1) return static_cast<double>(order.tradeQty) * p.commission;
    return p.multiplier * p.tradeUnit * (p.commission * order.tradeValue);
}

// The contract size that feeOf multiplies by and averageOpenPrice divides by: what a price move of
// 1 is worth on one lot.
template <class Position>
double ContractAccountEngine<Position>::getCoefficient(const std::string& symbol, int direction) {
    const Position& p = sideOf(symbol, direction);
    return p.multiplier * p.tradeUnit;
}

// Agrees with computeTotalFee in mode 1. In the rate mode the contract size is not applied, so the
// 8 of the example there is 0.8 here; the two can't stand in for each other.
template <class Position>
double ContractAccountEngine<Position>::reportedFillFee(const GeneralOrderInfo& order) {
    const Position& p = sideOf(order.symbol, order.direction);
    if (p.deliveryCommissionMode == 1) return static_cast<double>(order.tradeQty) * p.commission;
    return p.commission * order.tradeValue;
}

// For a price and quantity without an order. It matches computeTotalFee when tradeValue equals
// price times quantity: 2 lots at 4000, size 10 and rate 0.0001 again give 8.
template <class Position>
double ContractAccountEngine<Position>::feeOf(const Position& p, double price, long long qty) {
    const double lots = static_cast<double>(qty);
    if (p.deliveryCommissionMode == 1) return lots * p.commission;
    return lots * price * p.multiplier * p.tradeUnit * p.commission;
}

template <class Position>
double ContractAccountEngine<Position>::computePreDeductedMargin() const {
    // Floating-point sums depend on the order of their terms. Sorting by order id first makes the
    // total the same however openOrders happens to iterate; with no open orders it is 0.
    std::map<long long, double> byId;
    for (const auto& [id, order] : openOrders) byId.emplace(id, order.frozenCash);
    double funds = 0;
    for (const auto& entry : byId) funds += entry.second;
    return funds;
}

template <class Position>
void ContractAccountEngine<Position>::refreshRealTimePortfolio() {
    throwNotImplemented("computeRealTimeTotalPortfolios");
}

// The member bodies live in this source file, so other units can link only against the
// instantiations named here. A new position type needs its own line.
template class ContractAccountEngine<FuturePosition>;
template class ContractAccountEngine<OptionPosition>;

}  // namespace BacktestPlugin
}  // namespace hcx
