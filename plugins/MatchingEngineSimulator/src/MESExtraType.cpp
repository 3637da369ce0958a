#include "mes/MESExtraType.h"

#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"

namespace hcx {
namespace MatchingEnginePlugin {

namespace {

// The value under key, or null when absent or null.
ConstantSP option(const Dictionary& dict, const char* key) {
    ConstantSP value = dict.getMember(std::string(key));
    if (!value || value->isNothing() || value->isNull()) return ConstantSP();
    return value;
}

}  // namespace

ExtraType::MESExtraConfig ExtraType::getExtraConfig(const EngineArgument& arg, const ConstantSP& config) {
    if (!config || config->getForm() != DF_DICTIONARY)
        throw IllegalArgumentException("createMatchEngine", "config must be a dictionary");
    const auto& dict = static_cast<const Dictionary&>(*config);
    if (dict.getKeyType() != DT_STRING || dict.getType() != DT_DOUBLE)
        throw IllegalArgumentException("createMatchEngine", "The config dictionary must be <STRING, double>");
    MESExtraConfig extra;
    const int dataType = arg.config.dataType;
    if (ConstantSP value = option(dict, "outputSeqNum")) extra.outputSeqNum = value->getDouble() != 0;
    if (ConstantSP value = option(dict, "mutualTrigger")) {
        extra.mutualTrigger = value->getDouble() != 0;
        if (extra.mutualTrigger) {
            if (dataType > 1) throw RuntimeException("mutualTrigger only supports stock tick and stock snapshot.");
            if (arg.config.latency == UNLIMITED_LATENCY)
                throw IllegalArgumentException("createMatchEngine", "mutualTrigger cannot be set to true when latency is -1.");
        }
    }
    if (ConstantSP value = option(dict, "immediateOrderConfirmation")) {
        if (dataType != 0 && dataType != 1 && dataType != 3)
            throw RuntimeException("immediateOrderConfirmation only supports stock tick, stock snapshot, and XBond snapshot.");
        extra.immediateOrderConfirmation = value->getDouble() != 0;
    }
    return extra;
}

void convertConfig(Config& config) {
    if (config.matchingMode == 2 && config.dataType != 1) config.matchingMode = 6;
}

void revertConfig(Config& config) {
    if (config.matchingMode == 6 && config.dataType != 1) config.matchingMode = 2;
}

}  // namespace MatchingEnginePlugin
}  // namespace hcx
