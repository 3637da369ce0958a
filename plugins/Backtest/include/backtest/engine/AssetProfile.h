// What an engine's strategy group and data type decide, chosen once when the engine is built: the
// simulator setting and layouts, how user orders and cancellations are written for the simulator,
// the group's result-layout row (ResultLayouts.h), the date rules and the quotation kind. The
// engine base reads these fields and never tests the group or the data type again. A rule one
// engine alone decides otherwise is not a field here but that engine's policy hook
// (engine/BacktestEngine.h, AccountFrame.h, AccountEngine.h).
#pragma once

#include <string>
#include <vector>

#include "backtest/BacktestConfig.h"
#include "backtest/BacktestTypes.h"
#include "backtest/ResultLayouts.h"
#include "hcx/Field.h"
#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

enum class QuotationKind : unsigned char { tick, snapshot, bar };

// The quotation kind and the variants inside a kind that change what a loop does.
struct QuotationForm {
    QuotationKind kind = QuotationKind::snapshot;
    bool textStreams = false;     // tick messages as text streams
    bool periodTicks = false;     // tick rows grouped by frequency period
    bool tickSnapshots = false;   // tick rows grouped by timestamp, exchange snapshots among them
    bool intervalTrades = false;  // snapshots carrying the interval's trades
    bool dayBars = false;         // bars of a day (else of a minute)

    bool isTick() const { return kind == QuotationKind::tick; }
    bool isSnapshot() const { return kind == QuotationKind::snapshot; }
    bool isBar() const { return kind == QuotationKind::bar; }
    bool isMinuteBar() const { return isBar() && !dayBars; }
    // Tick rows in tables (not text streams).
    bool isTickRows() const { return isTick() && !textStreams; }
};
// The form of a configuration's data type (0 to 6; other values read as snapshots).
QuotationForm quotationFormOf(int dataType);

// The simulator's view of a backtest.
struct SimulatorSetting {
    int dataType = 0;
    int matchingMode = -1;          // -1: the configured one
    double defaultBookRatio = 1.0;  // when the configuration leaves the ratio unset
    double fixedBookRatio = -1;     // 0 or above: the ratio whatever the configuration says
    int outputOrderBook = 0;
    int fixedDepth = 0;             // above 0: the depth whatever the configuration says
    bool tradeInLots = false;       // the "tradeInLots" key is passed
    bool bookOutput = false;        // the engine gets a table of its period book snapshots
    // A refused configuration: the text of outputQueuePosition set on bars, of a refused data type.
    const char* barQueuePositionError = nullptr;
    const char* dataTypeError = nullptr;
};

// Which simulator engine an order, a reset or a stop goes to.
enum class SimulatorSlots : unsigned char { matchEngine, stockQuoteEngine, stockExchangeEngines };

// The one-row user-order message of the simulator's order layout.
using OrderRowWriter = void (*)(std::vector<ConstantSP>& columns, const GeneralOrderInfo& order, int direction,
                                const BacktestConfig& config);

// Whether the simulator reads a user order as a buy.
using OrderBuySide = bool (*)(const GeneralOrderInfo& order, int direction);

// Where a cancellation writes its time, its order type (6) and the simulator's order id.
struct CancelRowPositions {
    int time = 1;
    int orderType = 2;
    int matchOrderId = 9;
};

// The user's order fields and the row checks they get.
enum class OrderFields : unsigned char { basic, futures, bond };
enum class OrderRowCheck : unsigned char { ordinary, margin, bond };

// The backtest window: calendar days up to a closing time, or trade dates.
enum class WindowClock : unsigned char { closeAt1530, closeAt2000, tradeDates };

// The rows of an initial-position table.
enum class InitialPositionRows : unsigned char { none, withLastPrice, withoutLastPrice };

// Built on the group's result-layout row: the account name, the message keys and the result
// layouts are its fields.
struct AssetProfile : ResultLayouts {
    Strategy group = Strategy::stock;
    QuotationForm quotation;

    // ---- simulator ----
    bool hasSimulator = false;
    SimulatorSetting simulator;
    SimulatorSlots slots = SimulatorSlots::matchEngine;
    FieldLayout quotationLayout;
    bool hasUserOrderLayout = false;
    FieldLayout userOrderLayout;
    OrderRowWriter writeOrderRow = nullptr;
    CancelRowPositions cancelRow;
    // Set where the simulator engines take user orders as typed records (else one-row tables).
    OrderBuySide typedOrderBuys = nullptr;
    // Set where orders go in as typed futures records, their direction (open or close) with them.
    bool typedFuturesOrders = false;

    // ---- orders ----
    OrderFields orderFields = OrderFields::basic;
    OrderRowCheck rowCheck = OrderRowCheck::ordinary;
    bool bilateralRowsReadable = true;
    bool bilateralQuoteOrders = false; // algorithm types 8 and 9

    // ---- symbols and hours ----
    bool venueSymbols = false;     // a symbol names its exchange ("600000.XSHG"): stock and credit
    bool stockOrderHours = false;  // orders are taken in the stock exchanges' hours only (minute data)

    // ---- fills and trade rows ----
    bool contractMultiplier = false;   // a traded value is scaled by the contract's coefficient

    // ---- dates ----
    WindowClock window = WindowClock::tradeDates;
    bool tradeDateInLoops = false;          // the loops read the trade-date column
    bool tradeDateInFrequencyLoop = false;  // the snapshot frequency loop reads it
    bool referenceOnEveryBarDay = false;    // the reference data refreshed when a bar day opens
    // The account's margin ratio is checked every minute of snapshots (an engine may check it in
    // the snapshot-bar modes too: checksMarginEveryMinuteOfBarModes).
    bool minuteMarginChecks = false;

    // ---- set-up ----
    bool snapshotBarModes = true;   // callbackForSnapshot 1 and 2
    InitialPositionRows initialPositions = InitialPositionRows::none;
    bool setPosition = false;
    bool signedPositions = false;   // a position quantity may be negative
    bool dividends = false;
    bool dailyTradingStatistics = false;

    // ---- results ----
    // The daily row a multi-asset account reports (null: none).
    const std::vector<std::string>* multiAssetDailyRow = nullptr;
    // The return summary's columns (null: the group's engine reports none); after the common
    // figures, the row carries the figures the remaining column names say.
    const std::vector<Field>* returnSummaryColumns = nullptr;
    std::vector<double ReturnSummary::*> returnSummaryTail;
};

// The profile row of the configuration's group, completed by its data type and settings.
AssetProfile makeAssetProfile(const BacktestConfig& config);
AssetProfile makeAssetProfile(Strategy group, const BacktestConfig& config);

}  // namespace BacktestPlugin
}  // namespace hcx
