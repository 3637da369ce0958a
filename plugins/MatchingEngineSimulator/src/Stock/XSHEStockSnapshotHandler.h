// The Shenzhen rules for snapshot matching: what each order kind does against the snapshot's levels.
#pragma once

#include "Stock/StockSnapshotHandler.h"

namespace hcx {
namespace MatchingEnginePlugin {

class XSHEStockSnapshotHandler : public StockSnapshotHandler {
public:
    using StockSnapshotHandler::StockSnapshotHandler;

protected:
    void matchOrderByCurrentBook(ExtraType::HqSnapshotInfo& quote, ExtraType::UserOrderInfo& order,
                                 long long time) override;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
