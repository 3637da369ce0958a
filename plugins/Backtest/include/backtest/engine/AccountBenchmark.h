// The benchmark of an account, shared by the account engines of a multi-asset engine.
#pragma once

#include <string>

namespace hcx {
namespace BacktestPlugin {

class AccountBenchmark {
public:
    // The first price of the benchmark symbol becomes the start price; every price the last one.
    void updateLastPrice(const std::string& quotedSymbol, double price);

    std::string symbol;
    double startPrice = -1;  // negative until set
    double lastPrice = 0;
};

}  // namespace BacktestPlugin
}  // namespace hcx
