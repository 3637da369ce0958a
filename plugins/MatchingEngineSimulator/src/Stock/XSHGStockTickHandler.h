// Shanghai tick handler: one symbol's book rebuilt from the Shanghai stream and the user orders
// matched against it. User market kinds 0 and 7 take up to five levels and cancel the rest; 1 and 8
// take up to five levels and rest the remainder as a limit order; 7 to 10 stay within their price.
#pragma once

#include "Stock/StockTickHandler.h"
#include "Stock/XSHGStockOrderBook.h"

namespace hcx {
namespace MatchingEnginePlugin {

class XSHGStockTickHandler : public StockTickHandler {
public:
    XSHGStockTickHandler(const std::string& symbol, Config* config, const OutputTableList& tables,
                         ExtraType::MESExtraConfig& extra);

    void matchOrderByCurrentBook(OrderBookSnapshot& picture, ExtraType::UserOrderInfo& order, long long time) override;
    // Walks up to maxLevels levels of the opposite side that the order's price accepts, consuming
    // them; lastFillPrice is the price of the latest fill. The picture is never extended.
    void matchMarketOrderByCurrentBook(int maxLevels, OrderBookSnapshot& picture, ExtraType::UserOrderInfo& order,
                                       long long& lastFillPrice, long long time);

    void matchRemainedOrders(const HqTickOrderInfo& record) override;
    void handleHqOrder(const HqTickOrderInfo& record) override;

    XSHGStockOrderBook orderBook;

protected:
    bool prepareFlowRecord(HqTickOrderInfo& record, OrderBookSnapshot& view) override;
    void applyToBookOnly(const HqTickOrderInfo& record) override { XSHGStockTickHandler::handleHqOrder(record); }
    // Order cancellations fill nobody.
    bool recordFillsResting(const HqTickOrderInfo& record) const override {
        return !(record.sourceType == 0 && record.orderType == 10);
    }
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
