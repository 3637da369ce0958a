// One side of one futures or option contract: the contract's reference values, its open lots by
// day (closed first in, first out) and the day's opening and closing totals.
#pragma once

#include <string>
#include <vector>

#include "backtest/position/StockBondPosition.h"
#include "hcx/Dictionary.h"
#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

class AbstractFutureAndOptionPosition {
public:
    // refData: contract symbol -> the contract's dictionary of values (shared: later updates are seen).
    AbstractFutureAndOptionPosition(const std::string& symbol, const ObjectPtr<Dictionary>& refData);

    // Throws the quantity-range text when opening qty more would carry a sum past the range; changes nothing.
    void checkOpenPosition(long long qty) const;
    void openPosition(double price, long long qty);
    // What the close yields; "Close num invalid." when the lots do not cover it.
    double closePosition(double price, long long qty, bool isLong, bool isOption);
    void updateDate();
    void updateDateSecurityReferenceData();
    // A null value, or one not of `type`, is refused naming `name`.
    static void checkSecuRefValue(const ConstantSP& value, const std::string& name, DATA_TYPE type);

    std::string symbol;
    ObjectPtr<Dictionary> refData;
    double multiplier = 0;
    double marginRatio = 0;
    double tradeUnit = 0;
    double commission = 0;
    int deliveryCommissionMode = 0;
    long long positionQty = 0;
    // Lots that resting close orders have reserved.
    long long unfinishedCloseQty = 0;
    long long closableQty() const { return positionQty - unfinishedCloseQty; }
    double positionValue = 0;
    long long prevPositionQty = 0;
    long long todayOpenQty = 0;
    double todayOpenValue = 0;
    long long todayCloseQty = 0;
    double todayCloseValue = 0;
    long long openQty = 0;
    double openValue = 0;
    std::vector<TradeData> todayLots;
    std::vector<std::vector<TradeData>> lotHistory;

protected:
    // The contract's dictionary of values.
    ConstantSP contractValues() const;
};

class FuturePosition : public AbstractFutureAndOptionPosition {
public:
    FuturePosition(const std::string& symbol, const ObjectPtr<Dictionary>& refData);
    double computeMargin(double price) const;
};

class OptionPosition : public AbstractFutureAndOptionPosition {
public:
    OptionPosition(const std::string& symbol, const ObjectPtr<Dictionary>& refData);

    int lastTradingDay = 0;
    int underlyingAssetType = 0;
    int optionType = 0;
    double strikePrice = 0;
    std::string underlyingCode;
};

}  // namespace BacktestPlugin
}  // namespace hcx
