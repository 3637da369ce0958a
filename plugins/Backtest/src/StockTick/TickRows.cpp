/*
 * Checks the codes and times of one tick row and builds its simulator record. Each check raises
 * through one helper, so a bad row stops the batch with the plugin's prefix on the text.
 */
#include "StockTick/TickRows.h"

#include <string>

#include "hcx/Exceptions.h"
#include "mes/MESUtil.h"

namespace hcx {
namespace BacktestPlugin {

namespace {

// Being noreturn lets the switch in checkTickSourceType end without a return value after its
// default case.
[[noreturn]] void rowError(const std::string& text) { throw RuntimeException("[PLUGIN::BACKTEST] " + text); }

}  // namespace

TickRowKind checkTickSourceType(int sourceType, int dataType) {
    switch (sourceType) {
        case 0: return TickRowKind::entrust;
        case 1: return TickRowKind::trade;
        case 2:
            if (dataType == 5) rowError("Invalid snapshot quotation in data type 5.");
            return TickRowKind::snapshot;
        default:
            // An empty value is said by the caller, which names the row: the null marker means nothing.
            if (sourceType == NULL_INT) rowError("Invalid source type.");
            rowError("Invalid source type " + std::to_string(sourceType) + ".");
    }
}

bool checkTickSymbolSource(int symbolSource) {
    if (symbolSource != 0 && symbolSource != 1) rowError("invalid symbol source value.");
    return symbolSource == 0;
}

// Snapshot rows pass unchecked, whatever their order type.
void checkTickOrderType(TickRowKind kind, int orderType) {
    if (kind == TickRowKind::entrust) {
        if (orderType != 1 && orderType != 2 && orderType != 3 && orderType != 10)
            rowError("orderType must be 1, 2, 3, 10 in entrust quotation.");
    } else if (kind == TickRowKind::trade) {
        if (orderType != 0 && orderType != 1) rowError("orderType must be 0 or 1 in trade quotation.");
    }
}

// `row` indexes the loaded chunk, the same position in each column. Prices become integer
// thousandths, so 10.01 is stored as 10010, and any direction other than 1 counts as a sell.
MatchingEnginePlugin::HqTickOrderInfo tickOrderRecord(const StockQuotationSource& source, int row) {
    MatchingEnginePlugin::HqTickOrderInfo record;
    record.timestamp = source.cache.timestamp[row];
    record.sourceType = source.sourceType[row];
    record.orderType = source.orderType[row];
    record.price = MatchingEnginePlugin::MESUtil::toScaledPrice(source.price[row], 1000);
    record.qty = source.qty[row];
    record.buyNo = source.buyNo[row];
    record.sellNo = source.sellNo[row];
    record.isBuy = source.direction[row] == 1;
    record.seqNum = source.seqNum[row];
    return record;
}

// Zero is reserved: TickGrouping reads a last time of 0 as no row yet, so a row at 0 would make
// the next one look like the first.
void checkTickTimestampNotZero(long long timestamp) {
    if (timestamp == 0) rowError("Quotation timestamp can'te be zero.");
}

// Equal periods pass, so rows may step back inside the open period. With frequency 1000, 1500 then
// 1200 are both period 1 and pass, while 1000 after them is period 0 and raises.
void checkTickPeriodIncreases(long long period, long long currentPeriod) {
    if (period < currentPeriod) rowError("The timestamp of quotation must be incremental.");
}

}  // namespace BacktestPlugin
}  // namespace hcx
