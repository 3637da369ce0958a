/*
 * Takes over stock quotes without copying their lists, and turns the user's optional settings
 * dictionary into checked engine flags. The settings are tested against the data type and latency
 * already in the engine argument, so that argument has to be filled in first. A separate pair of
 * functions maps the matching mode between the value the user gives and the one used internally.
 */
#include "mes/MESExtraType.h"

#include <algorithm>

#include "hcx/Dictionary.h"
#include "hcx/Exceptions.h"
#include "hcx/simulator/ColumnRoleDeclaration.h"
#include "mes/ConfigDomains.h"

namespace hcx {
namespace MatchingEnginePlugin {

// Only the levels the other quote holds are copied, so array entries past the level counts keep
// what an earlier quote left there. Readers must stop at bidLevels and offerLevels.
void ExtraType::HqSnapshotInfo::takeFrom(HqSnapshotInfo& other) {
    // Taking from itself would wipe the taken quantities below and move each list onto itself.
    if (this == &other) return;
    const int bids = std::clamp(other.bidLevels, 0, SNAPSHOT_LEVELS);
    const int offers = std::clamp(other.offerLevels, 0, SNAPSHOT_LEVELS);
    std::copy_n(other.bidPrice, bids, bidPrice);
    std::copy_n(other.bidQty, bids, bidQty);
    std::copy_n(other.bidCount, bids, bidCount);
    std::copy_n(other.offerPrice, offers, offerPrice);
    std::copy_n(other.offerQty, offers, offerQty);
    std::copy_n(other.offerCount, offers, offerCount);
    // A quote arrives whole: nothing of it is taken yet.
    bidTaken.clear();
    offerTaken.clear();
    totalBidTaken = totalOfferTaken = 0;
    timestamp = other.timestamp;
    offerCountTotal = other.offerCountTotal;
    bidCountTotal = other.bidCountTotal;
    totalBidQty = other.totalBidQty;
    totalOfferQty = other.totalOfferQty;
    // The lists are moved while the scalars are copied, so the caller must not count on the other
    // quote's lists afterwards.
    tradeList = std::move(other.tradeList);
    workTrades = std::move(other.workTrades);
    workList1 = std::move(other.workList1);
    workList2 = std::move(other.workList2);
    workList3 = std::move(other.workList3);
    workList4 = std::move(other.workList4);
    workScalar1 = other.workScalar1;
    workScalar2 = other.workScalar2;
    lastPrice = other.lastPrice;
    bidLevels = other.bidLevels;
    offerLevels = other.offerLevels;
    downLimitPrice = other.downLimitPrice;
    upLimitPrice = other.upLimitPrice;
}

// A setting that yields no value keeps the default of MESExtraConfig; a given one is a double,
// read as true when it is not zero.
ExtraType::MESExtraConfig ExtraType::getExtraConfig(const EngineArgument& arg, const ConstantSP& config) {
    if (!config || config->getForm() != DF_DICTIONARY)
        throw IllegalArgumentException("createMatchEngine", "config must be a dictionary");
    const auto& dict = static_cast<const Dictionary&>(*config);
    if (dict.getKeyType() != DT_STRING || dict.getType() != DT_DOUBLE)
        throw IllegalArgumentException("createMatchEngine", "The config dictionary must be <STRING, double>");
    MESExtraConfig extra;
    const int dataType = arg.config.dataType;
    if (ConstantSP value = declaredConfigValue(dict, "outputSeqNum")) extra.outputSeqNum = value->getDouble() != 0;
    if (ConstantSP value = declaredConfigValue(dict, "mutualTrigger")) {
        extra.mutualTrigger = value->getDouble() != 0;
        if (extra.mutualTrigger) {
            // Both conditions apply only when the flag is switched on: a mutualTrigger of 0 passes
            // under any data type and any latency.
            if (dataType > 1) throw RuntimeException("mutualTrigger only supports stock tick and stock snapshot.");
            if (arg.config.latency == UNLIMITED_LATENCY)
                throw IllegalArgumentException("createMatchEngine", "mutualTrigger cannot be set to true when latency is -1.");
        }
    }
    // Here the data type is tested before the value is read, so even a 0 is refused under data
    // type 2.
    if (ConstantSP value = declaredConfigValue(dict, "immediateOrderConfirmation")) {
        if (dataType != 0 && dataType != 1 && dataType != 3)
            throw RuntimeException("immediateOrderConfirmation only supports stock tick, stock snapshot, and XBond snapshot.");
        extra.immediateOrderConfirmation = value->getDouble() != 0;
    }
    return extra;
}

// Mode 2 stays 2 only for data type 1; for example data type 0 with mode 2 becomes mode 6. Other
// modes pass unchanged, and a second call changes nothing more.
void convertConfig(Config& config) {
    if (config.matchingMode == 2 && config.dataType != 1) config.matchingMode = 6;
}

void revertConfig(Config& config) { config.matchingMode = givenMatchingMode(config); }

}  // namespace MatchingEnginePlugin
}  // namespace hcx
