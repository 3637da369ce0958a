/*
 * Looks up previous closes by the date's text, for a whole day or one symbol. Installing a day
 * raises when its entry is missing, whereas reading one symbol answers 0.
 */
#include "StockTick/XshePrevCloses.h"

#include <vector>

#include "backtest/BacktestConstants.h"
#include "hcx/Exceptions.h"
#include "hcx/TemporalText.h"
#include "mes/SimulatorPlugin.h"

namespace hcx {
namespace BacktestPlugin {

void setXSHEPrevPrice(Heap* heap, const ConstantSP& xsheEngine, const DictionarySP& prevClosePrice, int date) {
    if (prevClosePrice.isNull()) return;
    const std::string day = text::formatDate(date);
    ConstantSP entry = prevClosePrice->getMember(day);
    // The pointer is tested before the value it points to; either being null counts as no entry.
    if (entry.isNull() || entry->isNull())
        throw RuntimeException("[PLUGIN::BACKTEST] Can't get previous price of day " + day + ".");
    std::vector<ConstantSP> args{xsheEngine, entry};
    simulatorPlugin().setPrevClose(heap, args);
}

// Each missing level, from the dictionary to the day to the symbol, gives 0, which the valuation
// code takes as no close because it accepts only prices above 0.
double givenPrevClose(const DictionarySP& prevClosePrice, int date, const std::string& symbol) {
    if (prevClosePrice.isNull()) return 0.0;
    const ConstantSP day = prevClosePrice->getMember(text::formatDate(date));
    if (day.isNull() || !day->isDictionary()) return 0.0;
    const ConstantSP close = day->getMember(symbol);
    if (close.isNull() || close->isNull()) return 0.0;
    return close->getDouble();
}

}  // namespace BacktestPlugin
}  // namespace hcx
