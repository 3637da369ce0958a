// The bond quote engine (data type 3): decodes quote rows and user-order rows into bond records
// and hands each to the handler of its symbol on its quote channel. The same symbol on two
// channels is two handlers with separate books.
#pragma once

#include <memory>
#include <string>
#include <utility>

#include "EngineFrame.h"
#include "XBond/XBondSnapshotHandler.h"
#include "mes/EngineCreation.h"

namespace hcx::MatchingEnginePlugin {

// A bond's handler on one quote channel; channel first, so that handlers go channel by channel.
using BondChannelKey = std::pair<SourceTypeExtra, std::string>;

class XSHEXBondSnapshotEngine : public EngineFrame<XBondSnapshotHandler, BondChannelKey> {
public:
    XSHEXBondSnapshotEngine(const std::string& name, const std::string& userName, const TableSP& schemaTable,
                            const EngineArgument& argument, const XBondSnapshotQuoteTableExtraIndex& quoteIndex,
                            const XBondUserOrderTableIndex& userOrderIndex,
                            const ExtraType::XBondExtraConfig& bondConfig, const ExtraType::MESExtraConfig& extra);

    void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) override;
    double limitPriceScale() const override { return kBondPriceScale; }
    void handleQuote(const ConstantSP& msg) override;
    ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) override;

    // Ready-made quotes of the bond backtest engine, which serialises its calls itself.
    void insertMsg(const std::string& symbol, const XBondSnapshotExtraInfo& quote, SourceTypeExtra channel);
    void insertRecord(const std::string& symbol, const XBondSnapshotExtraInfo& quote, SourceTypeExtra channel) override {
        insertMsg(symbol, quote, channel);
    }
    using MatchingEngineImp::insertRecord;

    // Whether quote levels carry their parties (the "CFFEX" exchange).
    bool keepsQuoteParties() const override { return isCFFEX_; }
    // The symbol's handler on a channel, or null (tests).
    std::shared_ptr<XBondSnapshotHandler> findHandler(const std::string& symbol, SourceTypeExtra channel) const {
        return EngineFrame::findHandler({channel, symbol});
    }

protected:
    long long storedLimitPrice(double price) const override { return toBondPrice(price); }
    std::shared_ptr<XBondSnapshotHandler> makeHandler(const BondChannelKey& key) override;

private:
    void appendToHandles(XBondUserOrderExtraInfo& order, const std::string& symbol, SourceTypeExtra channel);

    XBondSnapshotQuoteTableExtraIndex quoteIndex_;
    XBondUserOrderTableIndex userOrderIndex_;
    ExtraType::XBondExtraConfig bondConfig_;
    bool isCFFEX_;
};

}  // namespace hcx::MatchingEnginePlugin
