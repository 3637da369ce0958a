// The configuration keys the simulator engines read, of every data type.
#include <string>
#include <unordered_set>

#include "hcx/Dictionary.h"
#include "mes/MESExtraType.h"
#include "mes/SimulatorLog.h"

namespace hcx {
namespace MatchingEnginePlugin {

void logUnknownConfigKeys(const ConstantSP& config) {
    static const std::unordered_set<std::string> KNOWN{
        // the matching configuration
        "dataType", "latency", "orderBookMatchingRatio", "matchingRatio", "depth", "outputInterval",
        "outputOrderBook", "outputComposite", "outputTimeInfo", "matchingMode", "registerByName",
        "outputAcknowledgement", "outputQueuePosition", "outputRejectDetails", "outputYield", "outputOrderTradeFlag",
        "outputUserOrderId", "bondPriceQuote",
        // the extra options and the bond options
        "outputSeqNum", "mutualTrigger", "immediateOrderConfirmation", "immediateCancel", "tradeInLots",
        // sent by the backtest engines; no matching rule depends on it
        "detectionInList"};
    if (!config || config->getForm() != DF_DICTIONARY) return;
    ConstantSP keys = static_cast<const Dictionary&>(*config).keys();
    bool logged = false;
    for (INDEX k = 0; k < keys->size(); ++k) {
        const std::string key = keys->getString(k);
        if (KNOWN.count(key) > 0) continue;
        mesLog<severity_type::info>("Unknown config key " + key + " is ignored.");
        logged = true;
    }
    // Written out now, so that the line comes before any error the ignored key leads to.
    if (logged) Logger::flush();
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
