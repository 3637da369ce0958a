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
    if (entry.isNull() || entry->isNull())
        throw RuntimeException("[PLUGIN::BACKTEST] Can't get previous price of day " + day + ".");
    std::vector<ConstantSP> args{xsheEngine, entry};
    simulatorPlugin().setPrevClose(heap, args);
}

}  // namespace BacktestPlugin
}  // namespace hcx
