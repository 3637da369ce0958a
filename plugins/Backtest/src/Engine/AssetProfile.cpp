// The asset-profile table: one row per strategy group, completed by the data type and settings.
// This is the one place that tells the groups apart for the engine base.
#include "backtest/engine/AssetProfile.h"

#include <algorithm>
#include <utility>

#include "backtest/BacktestConstants.h"
#include "backtest/BacktestTypes.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

const char* const STOCK_BAR_QUEUE_POSITION =
    "Invalid config: not support the outputQueuePosition config in minute or day frequency mode.";
// The wording differs from the stock text only by the missing word "config", so the two constants
// are not interchangeable for anyone who matches on the message.
const char* const FUTURES_BAR_QUEUE_POSITION =
    "Invalid config: not support the outputQueuePosition in minute or day frequency mode.";

// ---- the simulator's user-order rows ----

// Stock sells are 2 (open short) and 3 (close long).
bool stockBuys(const GeneralOrderInfo&, int direction) { return direction != 2 && direction != 3; }

// The margin group's sells are 2, 4 (borrowed shares sold short), 5 and 6; a buy to return
// borrowed shares (8) is a buy.
bool marginBuys(const GeneralOrderInfo& order, int) {
    // The direction is read from the order and the second parameter is ignored, unlike stockBuys,
    // which judges the value it is passed. Directions 1, 3, 7 and 8 come out as buys.
    const int d = order.direction;
    return d > 8 || !(d == 2 || d == 4 || d == 5 || d == 6);
}

// Fills row 0 of seven columns by position, so the vector must hold at least seven, each with a
// row already allocated. The caller decides the side, because stock and margin orders read their
// direction codes differently.
void writeBasicOrderRow(std::vector<ConstantSP>& c, const GeneralOrderInfo& order, bool buy) {
    c[0]->setString(0, order.symbol);
    c[1]->setLong(0, order.timestamp);
    c[2]->setInt(0, order.orderType);
    c[3]->setDouble(0, order.price);
    c[4]->setLong(0, order.orderQty);
    // The direction codes shrink to two sides here: a stock order with direction 3 (close long)
    // makes stockBuys false and is written as 2, while direction 1 is written as 1.
    c[5]->setInt(0, buy ? 1 : 2);
    c[6]->setLong(0, 0);
}

// All order-row writers share one signature so that AssetProfile::writeOrderRow can point at
// whichever the group needs; parameters a writer has no use for stay unnamed.
void writeStockOrderRow(std::vector<ConstantSP>& c, const GeneralOrderInfo& order, int direction,
                        const BacktestConfig&) {
    writeBasicOrderRow(c, order, stockBuys(order, direction));
}

void writeMarginOrderRow(std::vector<ConstantSP>& c, const GeneralOrderInfo& order, int direction,
                         const BacktestConfig&) {
    writeBasicOrderRow(c, order, marginBuys(order, direction));
}

// A bond row carries both sides of a quote, bid and ask each with its own price and quantity, so
// there is no single price column and the direction is written as it stands.
void writeBondOrderRow(std::vector<ConstantSP>& c, const GeneralOrderInfo& order, int, const BacktestConfig& config) {
    c[0]->setString(0, order.symbol);
    c[1]->setLong(0, order.timestamp);
    c[2]->setInt(0, order.orderType);
    // On XSHG the settlement type is fixed at 2 and whatever the order holds is disregarded; the
    // other bond types pass the order's own value through.
    c[3]->setInt(0, config.bondType == XSHG ? 2 : order.settlType);
    c[4]->setDouble(0, order.bidPrice);
    c[5]->setLong(0, order.bidQty);
    c[6]->setDouble(0, order.askPrice);
    c[7]->setLong(0, order.askQty);
    c[8]->setInt(0, order.direction);
    c[9]->setLong(0, order.matchOrderId);
    c[10]->setString(0, order.channel);
}

// The symbol source in column 1 moves everything after it along by one compared with the stock
// row, so the timestamp sits in column 2 and the order type in column 3. The direction is kept in
// full, not reduced to buy or sell.
void writeFuturesOrderRow(std::vector<ConstantSP>& c, const GeneralOrderInfo& order, int, const BacktestConfig&) {
    c[0]->setString(0, order.symbol);
    c[1]->setString(0, order.symbolSource);
    c[2]->setLong(0, order.timestamp);
    c[3]->setInt(0, order.orderType);
    c[4]->setDouble(0, order.price);
    c[5]->setDouble(0, order.stopPrice);
    c[6]->setLong(0, order.orderQty);
    c[7]->setInt(0, order.direction);
    c[8]->setInt(0, order.timeInForce);
    c[9]->setLong(0, 0);
}

// The daily row of each asset in a multi-asset account, in the order its settlement writes it.
const std::vector<std::string> STOCK_DAILY_ROW{"tradeDate", "floatingPnl", "realizedPnl", "totalPnl", "cash",
                                               "totalMarketValue", "totalEquity", "netValue", "totalReturn",
                                               "ratio", "pnl", "totalFee", "frozenFunds"};
const std::vector<std::string> FUTURES_DAILY_ROW{"tradeDate", "margin", "floatingPnl", "realizedPnl", "totalPnl",
                                                 "cash", "totalEquity", "marginRatio", "pnl", "netValue",
                                                 "totalReturn", "ratio", "totalFee"};
// The futures row with totalMarketValue added between totalPnl and cash. Settlement writes by this
// order, so a name moved here must move there too.
const std::vector<std::string> OPTION_DAILY_ROW{"tradeDate", "margin", "floatingPnl", "realizedPnl", "totalPnl",
                                                "totalMarketValue", "cash", "totalEquity", "marginRatio", "pnl",
                                                "netValue", "totalReturn", "ratio", "totalFee"};

// The groups of the stock quotation source: stock and the credit account.
// The figures of the return-summary columns after the eleven every summary starts with.
void setReturnSummary(AssetProfile& p, const std::vector<Field>& columns) {
    // Maps a column name to the ReturnSummary member holding its figure. A column added after the
    // common ones in a summary layout needs an entry here, or building the profile throws.
    static const std::vector<std::pair<std::string, double ReturnSummary::*>> figures{
        {"benchmarkReturn", &ReturnSummary::benchmarkReturn}, {"turnoverRate", &ReturnSummary::turnoverRate},
        {"dailyWinningRate", &ReturnSummary::dailyWinningRate}, {"maxMarginRatio", &ReturnSummary::maxMarginRatio},
        {"totalFee", &ReturnSummary::totalFee}, {"financialFee", &ReturnSummary::financialFee},
        {"secuLendingFee", &ReturnSummary::secuLendingFee}, {"bottomRet", &ReturnSummary::bottomRet},
        {"bottomExcessRet", &ReturnSummary::bottomExcessRet}};
    constexpr size_t COMMON_FIGURES = 11;
    // Only the address is kept, so the column list must outlive the profile; never pass a
    // temporary.
    p.returnSummaryColumns = &columns;
    p.returnSummaryTail.clear();
    // Entry 0 of the tail belongs to column 11: a layout of 13 columns gives two entries, for
    // columns 11 and 12, and one of 11 columns or fewer gives none.
    for (size_t i = COMMON_FIGURES; i < columns.size(); ++i) {
        auto it = std::find_if(figures.begin(), figures.end(), [&](const auto& f) { return f.first == columns[i].name; });
        if (it == figures.end()) throw RuntimeException("[PLUGIN::BACKTEST] No return-summary figure " + columns[i].name);
        p.returnSummaryTail.push_back(it->second);
    }
}

void stockFamily(AssetProfile& p, const BacktestConfig& config) {
    const QuotationForm& q = p.quotation;
    const int configured = -1;
    p.hasSimulator = true;
    // The order of these tests matters: bars come first, so a credit account on bars gets the same
    // row as stock, and only its other data types reach the credit account's own branch.
    if (q.isBar()) {
        p.simulator = {q.dayBars ? 5 : 4, configured, 0.2};
    } else if (p.group == Strategy::securityCreditAccount) {
        p.simulator = {1, configured, 1.0};
    } else if (q.isSnapshot()) {
        p.simulator = {1, q.intervalTrades ? 2 : 1, 1.0};
    } else {
        p.simulator = {0, 1, 1.0};
        // A combined quotation turns the order book output off; this is the same condition under
        // which makeAssetProfile leaves bookOutput false for stock ticks.
        p.simulator.outputOrderBook = config.combineQuotation ? 0 : 1;
    }
    if (q.isSnapshot()) {
        p.quotationLayout.add(simFuturesSnapshotQuoteNames, simFuturesSnapshotQuoteTypes);
        // Matching on the interval's trades needs the trade columns.
        if (q.intervalTrades) {
            // Both are array-vector types, so a single snapshot row can hold several trades, with
            // prices and quantities in matching lists.
            p.quotationLayout.add({"tradePrice", "tradeQty"},
                                  {DATA_TYPE(DT_DOUBLE + ARRAY_TYPE_BASE), DATA_TYPE(DT_LONG + ARRAY_TYPE_BASE)});
        }
    } else if (q.isTick()) {
        p.quotationLayout.add(simStockTickQuoteNames, simStockTickQuoteTypes);
    } else {
        p.quotationLayout.add(simStockBarQuoteNames, simStockBarQuoteTypes);
    }
    p.hasUserOrderLayout = true;
    p.userOrderLayout.add(simStockUserOrderNames, simStockUserOrderTypes);
    // These are column positions in the row writeBasicOrderRow fills: timestamp, order type and
    // the trailing zero. They must change together with that writer and the layout above.
    p.cancelRow = {1, 2, 6};
    p.window = WindowClock::closeAt1530;
    p.venueSymbols = true;
    // Day bars are matched whatever their time; tick records keep the exchanges' own calls.
    p.stockOrderHours = !q.dayBars && !q.isTick() && !config.mutualTrigger;
}

// Shared by futures and options; what differs between the two is set in makeAssetProfile after
// this returns. Needs p.quotation filled in beforehand.
void futuresFamily(AssetProfile& p) {
    const QuotationForm& q = p.quotation;
    p.hasSimulator = true;
    if (q.isBar()) {
        p.simulator = {q.dayBars ? 8 : 7, -1, 0.2};
    } else {
        p.simulator = {6, 1, 1.0};
    }
    p.simulator.barQueuePositionError = q.isBar() ? FUTURES_BAR_QUEUE_POSITION : nullptr;
    // The text is only stored here. Nothing is thrown, and the rest of the profile is still
    // completed for such a data type.
    if (q.isTick() || q.intervalTrades) p.simulator.dataTypeError = "Invalid data type for futures or option engine.";
    if (q.isSnapshot() && !q.intervalTrades) {
        p.quotationLayout.add(simStockSnapshotQuoteNames, simStockSnapshotQuoteTypes);
    } else if (q.isSnapshot()) {
        p.quotationLayout.add(simStockSnapshotTradeQuoteNames, simStockSnapshotTradeQuoteTypes);
    } else if (q.isBar()) {
        p.quotationLayout.add(simFuturesBarQuoteNames, simFuturesBarQuoteTypes);
    } else {
        p.quotationLayout.add(simStockTickQuoteNames, simStockTickQuoteTypes);
    }
    p.hasUserOrderLayout = true;
    p.userOrderLayout.add(simFuturesUserOrderNames, simFuturesUserOrderTypes);
    p.writeOrderRow = writeFuturesOrderRow;
    p.typedFuturesOrders = true;
    // The same three fields as the stock family's {1, 2, 6}, at their places in the ten-column row
    // of writeFuturesOrderRow.
    p.cancelRow = {2, 3, 9};
    p.orderFields = OrderFields::futures;
    p.bilateralQuoteOrders = true;
    p.contractMultiplier = true;
    p.setPosition = true;
    p.signedPositions = true;
    p.dailyTradingStatistics = true;
}

}  // namespace

// Type 2 keeps the form's initial kind and only adds the interval trades. A number without a case,
// such as 1 or 7, yields the untouched default form and raises no error.
QuotationForm quotationFormOf(int dataType) {
    QuotationForm form;
    switch (dataType) {
        case 0: form.kind = QuotationKind::tick; form.textStreams = true; break;
        case 5: form.kind = QuotationKind::tick; form.periodTicks = true; break;
        case 6: form.kind = QuotationKind::tick; form.tickSnapshots = true; break;
        case 2: form.intervalTrades = true; break;
        case 3: form.kind = QuotationKind::bar; break;
        case 4: form.kind = QuotationKind::bar; form.dayBars = true; break;
        default: break;
    }
    return form;
}

AssetProfile makeAssetProfile(const BacktestConfig& config) { return makeAssetProfile(config.strategyGroup, config); }

// The group is passed separately so that a profile can be built for a group other than
// config.strategyGroup; data type and settings still come from the config.
AssetProfile makeAssetProfile(Strategy group, const BacktestConfig& config) {
    AssetProfile p;
    // Assigns the base part only, leaving the members AssetProfile adds at their initial values.
    static_cast<ResultLayouts&>(p) = makeResultLayouts(group);
    p.group = group;
    p.quotation = quotationFormOf(config.dataType);
    // The starting choice for every group; stock, the credit account and bonds replace it below.
    p.writeOrderRow = writeFuturesOrderRow;
    switch (group) {
        case Strategy::stock:
            stockFamily(p, config);
            // Has to follow stockFamily, whose assignment to p.simulator would wipe it out.
            p.simulator.barQueuePositionError = p.quotation.isBar() ? STOCK_BAR_QUEUE_POSITION : nullptr;
            p.simulator.bookOutput = p.quotation.isTick() && !config.combineQuotation;
            p.slots = p.quotation.isTick() ? SimulatorSlots::stockExchangeEngines : SimulatorSlots::stockQuoteEngine;
            p.writeOrderRow = writeStockOrderRow;
            p.typedOrderBuys = stockBuys;
            p.initialPositions = InitialPositionRows::withLastPrice;
            p.setPosition = true;
            p.dividends = true;
            p.multiAssetDailyRow = &STOCK_DAILY_ROW;
            setReturnSummary(p, returnSummaryFields);
            break;
        case Strategy::securityCreditAccount:
            stockFamily(p, config);
            p.slots = SimulatorSlots::stockQuoteEngine;
            p.writeOrderRow = writeMarginOrderRow;
            p.typedOrderBuys = marginBuys;
            p.rowCheck = OrderRowCheck::margin;
            p.bilateralRowsReadable = false;
            p.referenceOnEveryBarDay = true;
            p.snapshotBarModes = false;
            p.dividends = true;
            // An account that starts with positions gets the summary layout for a bottom position.
            // setReturnSummary keeps the address of the list chosen, so both must be long-lived
            // objects.
            setReturnSummary(p, config.hasInitialPosition ? marginBottomReturnSummaryFields : marginReturnSummaryFields);
            break;
        case Strategy::futures:
            futuresFamily(p);
            p.tradeDateInLoops = true;
            p.referenceOnEveryBarDay = true;
            p.minuteMarginChecks = true;
            p.multiAssetDailyRow = &FUTURES_DAILY_ROW;
            setReturnSummary(p, futuresReturnSummaryFields);
            break;
        case Strategy::option:
            futuresFamily(p);
            p.tradeDateInLoops = true;
            p.multiAssetDailyRow = &OPTION_DAILY_ROW;
            setReturnSummary(p, futuresReturnSummaryFields);
            break;
        case Strategy::bond:
            p.hasSimulator = true;
            p.simulator = {3, 2, 1.0, 1.0};
            p.simulator.fixedDepth = 6;
            p.simulator.tradeInLots = config.bondType == CFETS;
            p.quotationLayout.add(simBondQuoteNames, simBondQuoteTypes);
            // The party columns are appended last, so the positions of the common bond columns are
            // the same for every bond type.
            if (config.bondType != CFETS) p.quotationLayout.add({"bidParty", "askParty"}, {DT_ANY, DT_ANY});
            p.hasUserOrderLayout = true;
            p.userOrderLayout.add(simBondUserOrderNames, simBondUserOrderTypes);
            p.writeOrderRow = writeBondOrderRow;
            p.orderFields = OrderFields::bond;
            p.rowCheck = OrderRowCheck::bond;
            p.bilateralRowsReadable = false;
            p.window = WindowClock::closeAt2000;
            p.snapshotBarModes = false;
            p.initialPositions = InitialPositionRows::withoutLastPrice;
            p.setPosition = true;
            setReturnSummary(p, returnSummaryFields);
            break;
        // No family function runs for this group or for multiAsset, so the simulator settings and
        // the quotation and user-order layouts are not filled in here.
        case Strategy::cryptocurrency:
            p.tradeDateInLoops = true;
            p.snapshotBarModes = false;
            break;
        case Strategy::multiAsset:
            p.tradeDateInLoops = true;
            p.minuteMarginChecks = true;
            break;
    }
    // Set after the switch, so it covers every group: the credit account gets true although it
    // shares stockFamily with stock.
    p.tradeDateInFrequencyLoop = group != Strategy::stock;
    return p;
}

}  // namespace BacktestPlugin
}  // namespace hcx
