// What one account holds of one stock or bond: quantities, open lots (oldest first, closed first in
// first out), the day's trading totals and what corporate actions or coupons bring.
#pragma once

#include <string>
#include <unordered_map>
#include <vector>

namespace hcx {
namespace BacktestPlugin {

struct TradeData {
    double price = 0;
    long long qty = 0;
};

struct BondData {
    std::vector<TradeData> lots;
};

struct StockSide {
    long long unfinishedCloseNum = 0;
    long long positionQty = 0;
    long long dividendRecordQty = 0;
    long long extraPos = 0;
    // What the shares to come cost: an allotment's payment; bonus and conversion shares are free.
    double extraCost = 0;
    // What the shares that came today cost: the day's profit counts them at that cost, not as free.
    double todayExtraCost = 0;
    double dividendCash = 0;
    long long prevPositionQty = 0;
    long long todayOpenQty = 0;
    double todayOpenValue = 0;
    long long todayCloseQty = 0;
    double todayCloseValue = 0;
    long long holdingOpenQty = 0;
    double holdingOpenValue = 0;

    // The average price of what the side opened while held, the shares to come counted from their
    // ex-date at what they cost: bonus shares lower it as the cost spreads over more shares.
    double averageOpenPrice() const;
};

// What an ex-date's allotment came to: the shares allotted (whole shares, both sides; a double, as
// they may pass the 64-bit range where the cash takes few of them), those the account took and
// what it paid for them.
struct AllotmentTaken {
    double allotted = 0;
    long long taken = 0;
    double payment = 0;
};

// Takes `qty` from the front of `lots`; answers the cost of what was taken and leaves in `qty`
// what the lots could not cover.
double takeLotsFirstInFirstOut(std::vector<TradeData>& lots, long long& qty);

class StockPosition {
public:
    explicit StockPosition(const std::string& symbol);

    bool isHoldingPosition() const;
    void increaseUnfinishedCloseNum(long long qty, bool isLong);
    void decreaseUnfinishedCloseNum(long long qty, bool isLong);
    void clearUnfinishedCloseNum();
    long long getFreePositionQty(bool isLong) const;
    long long getPositionQty(bool isLong) const;
    // Shares bought today cannot be sold today.
    long long getRestrictSellClosePosQty() const;
    void addOpenTrade(bool isLong, long long qty, double price);
    // The cost of the closed quantity; "Close position failed." when the lots do not cover it.
    double addCloseTrade(bool isLong, long long qty, double price);
    // Throws the quantity-range text when qty more shares would carry a sum past the range; changes nothing.
    void checkSetPosition(long long qty) const;
    void setPosition(long long qty, double price, double lastPrice, bool setPrev);
    void updateDate(const std::unordered_map<std::string, double>& lastPrices);
    double computeFloatingPnl(double price) const;
    double computeMarketValue(double price) const;
    void setDividendRecord(double cashPerShare);
    void clearDividendPos();
    // The payment for allotted shares.
    double handleExclude(double capitalConversion, double bonusRatio, double allotRatio, double allotPrice);
    // As handleExclude, paid from `cash`: when it falls short of the whole allotment, the position
    // takes as many whole allotted shares as it pays for, the long side first, and none of the rest.
    AllotmentTaken handleExcludeWithin(double cash, double capitalConversion, double bonusRatio, double allotRatio,
                                       double allotPrice);
    double receiveDividendCash();
    void convertExtraPos();
    // The shares to come, listed before the run: already in the position given.
    void dropExtraPos();

    std::string symbol;
    double lastPrice = 0;
    StockSide longSide;
    StockSide shortSide;
    std::vector<TradeData> longLots;
    std::vector<TradeData> shortLots;

private:
    StockSide& side(bool isLong) { return isLong ? longSide : shortSide; }
    const StockSide& side(bool isLong) const { return isLong ? longSide : shortSide; }
};

struct BondSecuRefData {
    double couponRate = 0;  // a fraction
    int valueDate = 0;
    int maturityDate = 0;
    int frequency = 1;
};

class BondPosition {
public:
    BondPosition(const BondSecuRefData& ref, int tradeDate, bool isXSHGBond);

    void addBuyTrade(long long qty, double price);
    // "fatal error occurs in closing position." when the lots do not cover the quantity.
    void addSellTrade(long long qty, double price);
    void initBottomPosition(long long qty, double price, bool setPrev);
    void updateDate(int date, double lastPrice);
    void updateInterest(int days);
    double getFloatingProfit(double price) const;

    bool isXSHGBond;
    int lastDate;
    long long unfinishedSellQty = 0;
    long long positionQty = 0;
    double accruedInterest = 0;
    double realizedProfit = 0;
    double todayBuyValue = 0;
    long long todayBuyQty = 0;
    double buyValue = 0;
    long long buyQty = 0;
    double lastPrice = 0;
    long long prevPositionQty = 0;
    BondSecuRefData secuRef;
    std::vector<TradeData> todayLots;
    std::vector<BondData> lotHistory;
};

}  // namespace BacktestPlugin
}  // namespace hcx
