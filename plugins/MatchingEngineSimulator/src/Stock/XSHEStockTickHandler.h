// Shenzhen tick handler: one symbol's book rebuilt from the Shenzhen stream (with the price cage
// for "3" symbols) and the user orders matched against it. User market kinds: 0 takes up to five
// levels, 1 the whole side, 4 the whole side or nothing; the rest of each is cancelled.
#pragma once

#include "Stock/StockTickHandler.h"
#include "Stock/XSHEStockOrderBook.h"

namespace hcx {
namespace MatchingEnginePlugin {

class XSHEStockTickHandler : public StockTickHandler {
public:
    // `preClose` (x 1000) is the price cage's last fallback reference.
    XSHEStockTickHandler(const std::string& symbol, Config* config, const OutputTableList& tables,
                         ExtraType::MESExtraConfig& extra, long long preClose);

    void matchOrderByCurrentBook(OrderBookSnapshot& picture, ExtraType::UserOrderInfo& order, long long time) override;
    // Walks up to maxLevels levels of the opposite side with no price limit, consuming them;
    // `report` false walks without writing rows (the fill-or-kill probe).
    void matchMarketOrderByCurrentBook(int maxLevels, OrderBookSnapshot& picture, ExtraType::UserOrderInfo& order,
                                       long long time, bool report);

    void matchRemainedOrders(const HqTickOrderInfo& record) override;
    void handleHqOrder(const HqTickOrderInfo& record) override;

    XSHEStockOrderBook orderBook;
    bool pendingTaken = false;  // an exchange market order is being executed by its trades
    HqTickOrderInfo heldOrder;  // that order while pendingTaken

protected:
    bool holdsExchangeMarketOrder() const override { return pendingTaken; }
    void resetOwnState() override { pendingTaken = false; }
    void beforeRecord(const HqTickOrderInfo& record, long long previous) override;
    bool prepareFlowRecord(HqTickOrderInfo& record, OrderBookSnapshot& view) override;
    void applyToBookOnly(const HqTickOrderInfo& record) override;

private:
    // Follows an exchange market order through its trades. False when the record's flow fills
    // nobody; else whether it may (`usable`) and its aggressing side.
    bool followMarketOrder(const HqTickOrderInfo& record, bool& usable, bool& buyAggressor);
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
