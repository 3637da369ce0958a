// The valuation of a stock or bond account, in the order of the total-portfolio row's figures.
#pragma once

namespace hcx {
namespace BacktestPlugin {

struct StockBondTotalPortfoliosInfo {
    double cash = 0;
    double totalMarketValue = 0;
    double totalEquity = 0;
    double netValue = 0;
    double totalReturn = 0;
    double ratio = 0;
    double pnl = 0;
};

}  // namespace BacktestPlugin
}  // namespace hcx
