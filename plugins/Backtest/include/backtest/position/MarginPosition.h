// The three positions a credit account holds per symbol: shares bought with its own cash
// (collateral), shares bought on credit, and shares borrowed and sold short. Each keeps its lots
// per day with that day's conversion ratio and margin ratio, taken from the symbol's margin
// reference data by date.
#pragma once

#include <string>
#include <vector>

#include "backtest/BacktestTypes.h"
#include "backtest/position/StockBondPosition.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace BacktestPlugin {

class AbstractMarginPosition {
public:
    // refData: symbol -> (INT date -> the day's DOUBLE values).
    AbstractMarginPosition(const std::string& symbol, const ObjectPtr<Dictionary>& refData, int date);

    ConstantSP getDaySecuRefInfo(const std::string& symbol, int date) const;
    double getSecuRefVal(const ConstantSP& day, const std::string& key) const;
    // The dividend cash due (collateral, margin buy) or owed (securities lending), then none.
    double receiveDividendCash();

    std::string symbol;
    ObjectPtr<Dictionary> refData;
    long long unfinishedCloseQty = 0;
    double owedCash = 0;
    bool hasRefInfo = true;
    int refDate = 0;
    long long prevQty = 0;
    double prevBalance = 0;
    long long todayQty = 0;
    double todayBalance = 0;
    long long dividendRecordQty = 0;
    double dividendCash = 0;

protected:
    // The day's values for the reference update of `date`: true with the day's dictionary, false
    // when there is none (which a position still holding shares refuses).
    bool loadDay(int date, bool holdsShares, ConstantSP& day);
    // Pays what is owed from cash as far as cash goes.
    void payOwedCash(double& cash);
    // An update without the day's reference data is refused ("collateral", "margin buy", ...).
    void requireRefInfo(const char* kind) const;
};

struct CollateralTradeData {
    double conversionRatio = 0;
    long long qty = 0;
};

class CollateralPosition : public AbstractMarginPosition {
public:
    CollateralPosition(const std::string& symbol, const ObjectPtr<Dictionary>& refData, int date);

    void initPosition(long long qty, double price, double conversionRatio);
    void updatePosition(int direction, long long qty, double price);
    void updateDate();
    void updateDateSecurityReferenceData(int date);
    double computeMargin(double price) const;
    double getBuyAvgPrice() const;
    void updateInsufficientCash(double& cash);
    void handleDividendRecordDay(double cashPerShare, double allotPrice, double allotRatio);
    double handleExclude(double capitalConversion, double bonusRatio, double allotRatio);
    long long releaseForzenPos();

    double todayBuyValue = 0;
    long long todayBuyQty = 0;
    double buyValue = 0;
    long long positionQty = 0;
    double prevBuyValue = 0;
    long long prevPositionQty = 0;
    long long frozenPos = 0;
    std::vector<CollateralTradeData> lots;
    CollateralTradeData todayLot;
};

struct MarginBuyPositionData {
    double conversionRatio = 0;
    double tradingMargin = 0;
    std::vector<TradeData> lots;
};

class MarginBuyPosition : public AbstractMarginPosition {
public:
    MarginBuyPosition(const std::string& symbol, const ObjectPtr<Dictionary>& refData, int date, double interestRate);

    void initPosition(long long qty, double value, double conversionRatio, double tradingMargin);
    void increaseUnfinishedBalance(GeneralOrderInfo& order, double price);
    void failOrder(double price, long long qty);
    void addTradeOrder(double orderPrice, long long orderQty, double tradePrice, long long tradeQty, double feeRate);
    void addCloseOrder(double price, long long qty, double feeRate, double& cash, double& repayFund);
    void repayAmount(double& cash, double amount);
    void updateInterest(double& interest);
    void updateInsufficientCash(double& cash);
    void clearUnfinishedTrade();
    void updateDate();
    void updateDateSecurityReferenceData(int date);
    double computeMargin(double price) const;
    double computeMarketValue(double price) const;
    double computeMarketValueDeductTradeValue(double price) const;
    double getProfit(double price) const;
    long long getClosableTotalQty() const;
    void getTotalBuyQtyAndBalance(long long& qty, double& balance) const;
    void getTodayBuyQtyAndBalance(long long& qty, double& balance) const;
    void getYesterdayBuyQtyAndBalance(long long& qty, double& balance) const;
    void handleDividendRecordDay(double cashPerShare, double allotPrice, double allotRatio);
    double handleExclude(double capitalConversion, double bonusRatio, double allotRatio);
    long long releaseForzenPos();

    double interestRate;
    double accruedInterest = 0;
    double conversionRatio = 0;
    double tradingMargin = 0;
    std::vector<TradeData> todayLots;
    double unfinishedBalance = 0;
    std::vector<MarginBuyPositionData> lotGroups;
    long long frozenPos = 0;
    double totalInterest = 0;
    double realizedCash = 0;
    double debt = 0;

    // The shares the lots hold, the record quantity of a corporate action.
    long long lotQty() const;
};

struct SecuLendingTradeData {
    bool closable = false;
    double price = 0;
    long long qty = 0;
};

struct SecuLendingPositionData {
    double conversionRatio = 0;
    double lendingMargin = 0;
    std::vector<SecuLendingTradeData> lots;
};

class SecuLendingPosition : public AbstractMarginPosition {
public:
    SecuLendingPosition(const std::string& symbol, const ObjectPtr<Dictionary>& refData, int date, double shortFeeRate);

    void initPosition(long long qty, double value, double conversionRatio, double lendingMargin, double price);
    void increaseUnfinishedBalance(GeneralOrderInfo& order, double price);
    void failOrder(double price, long long qty);
    void addTradeOrder(double orderPrice, long long orderQty, double tradePrice, long long tradeQty, double feeRate);
    void addCloseOrder(double price, long long qty, double feeRate, double& cash, double& repayFund);
    void updateShortFee(double price, double& fee);
    void updateInsufficientCash(double& cash);
    void clearUnfinishedTrade();
    void updateDate(double price);
    void updateDateSecurityReferenceData(int date);
    double computeDebt(double price) const;
    double computeMargin(double price) const;
    double computeTradeValueDeductMarketValue(double price) const;
    double getProfit(double price) const;
    long long getClosableTotalQty() const;
    void getTotalSellQtyAndBalance(long long& qty, double& balance) const;
    void getTodaySellQtyAndBalance(long long& qty, double& balance) const;
    void getYesterdaySellQtyAndBalance(long long& qty, double& balance) const;
    void handleDividendRecordDay(double cashPerShare, double recordPrice);
    double equityCompensation(double allotPrice, double allotRatio, double cashPerShare, double bonusRatio) const;
    // What a short seller of `qty` shares owes for a rights issue priced below the theoretical
    // ex-rights price, from the last price on the record date.
    static double rightsCompensation(long long qty, double recordPrice, double allotPrice, double allotRatio,
                                     double cashPerShare, double bonusRatio);
    long long handleExclude(double capitalConversion, double bonusRatio);

    double shortFeeRate;
    double accruedShortFee = 0;
    double prevSellValue = 0;
    double conversionRatio = 0;
    double lendingMargin = 0;
    std::vector<SecuLendingTradeData> todayLots;
    double unfinishedBalance = 0;
    std::vector<SecuLendingPositionData> lotGroups;
    double recordPrice = 0;
    double totalShortFee = 0;
    double realizedCash = 0;

    // The shares the lots hold, the record quantity of a corporate action.
    long long lotQty() const;
};

}  // namespace BacktestPlugin
}  // namespace hcx
