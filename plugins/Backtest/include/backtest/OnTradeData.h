// The messages a backtest engine hands to the strategy's onTrade callback for the fills of its
// orders, and the calls: a new dictionary per fill for an interpreted callback (one call per
// batch with the vector of them, or one call per fill for engines made by createBacktester), or
// the reused "onOrderMsg" trade instance for a JIT callback, called once per fill.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "backtest/OnOrderDataBilateral.h"
#include "backtest/OnOrderDataJit.h"
#include "backtest/BacktestConfig.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionDef.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

// The figures of one fill, as the JIT message shows them.
struct GeneralOnTradeInfo {
    int direction = 0;
    long long orderId = 0;
    long long tradeQty = 0;
    long long totalVolume = 0;
    long long tradeTime = 0;
    long long seqNum = 0;
    long long tradeSeqNum = 0;
    double tradePrice = 0;
    double tradeValue = 0;
    double totalFee = 0;
    double totalValue = 0;
    double orderPrice = 0;
    std::string symbol;
    std::string label;
};

// The figures of a fill of `tradeQty` at `tradePrice` on `order` (the order's totals already
// include it); the sequence numbers are left as they are.
void setFillFigures(GeneralOnTradeInfo& fill, const GeneralOrderInfo& order, double orderPrice, long long tradeTime,
                    double tradePrice, long long tradeQty, double totalFee);

// A fill for the JIT callback and the account of its order.
using JitFill = std::pair<GeneralOnTradeInfo, std::string>;

class OnTradeData {
public:
    // Strategy group 5, no flags, no callback.
    OnTradeData();
    explicit OnTradeData(const BacktestConfig& config);

    // Keeps the callback; in JIT mode also builds the trade class and instance and takes the
    // callback's compiled entry (its errors leave this call). A null callback is never called.
    void initOnTradeFunc(const FunctionDefSP& onTrade, bool jit);

    // A new message for one fill. `direction` is shown by bond messages only (others pass -1). A
    // leg of a bilateral quote is merged into its mother and gets the mother's message.
    DictionarySP setTradeDict(const GeneralOrderInfo& order, double orderPrice, long long tradeTime, double tradePrice,
                              long long tradeQty, double totalFee, long long seqNum, long long tradeSeqNum,
                              MotherOrderMap& motherOrders, int direction);
    // A batch: nothing for no trades; one call with the vector, or one call per trade for
    // engines made by createBacktester.
    void callOnTrade(Heap* heap, const VectorSP& trades, const DictionarySP& context);
    // One fill made outside a simulator batch.
    void callOnTrade(Heap* heap, const DictionarySP& context, ConstantSP trade);

    // Keeps one fill's figures in pendingTrade (its sequence numbers unchanged).
    void getOnTradeInfo(const GeneralOrderInfo& order, double orderPrice, long long tradeTime, double tradePrice,
                        long long tradeQty, double totalFee);
    // Writes one fill into an instance of the trade class.
    void fillOnTradeMsgInstance(const JitFill& fill, const ObjectPtr<Velocore::JITHalcyraInstance>& instance,
                                long long seqNum, long long tradeSeqNum);
    // The JIT call for pendingTrade.
    void callOnTradeJIT(Heap* heap, const Velocore::VelocoreValue& context, const std::string& account,
                        long long seqNum, long long tradeSeqNum);
    // The JIT calls for a batch, one per fill, each with the fill's own sequence numbers.
    void callOnTradeJIT(Heap* heap, const std::vector<JitFill>& fills, const Velocore::VelocoreValue& context);

    int strategyGroup() const { return strategyGroup_; }
    const GeneralOnTradeInfo& pendingTrade() const { return pendingTrade_; }
    const ObjectPtr<Velocore::JITHalcyraInstance>& jitInstance() const { return jit_.instance(); }

private:
    void writeFill(const GeneralOnTradeInfo& fill, const std::string& account, Velocore::JITHalcyraInstance& target,
                   long long seqNum, long long tradeSeqNum) const;
    void callInterpreted(Heap* heap, const ConstantSP& context, const ConstantSP& message);

    int strategyGroup_ = 5;
    bool twoSidedQuotes_ = false;
    bool messageBare_ = false;
    bool withAccount_ = false;
    bool withSeqNum_ = false;
    bool withTradeSeqNum_ = false;
    FunctionDefSP onTradeFunc_;
    MessageInstance jit_;
    JitEntry jitFunc_ = nullptr;
    GeneralOnTradeInfo pendingTrade_;
    // Reused by every interpreted call.
    std::vector<ConstantSP> callArgs_;
    // Positions of the optional attributes of the trade class; -1 when absent.
    int accountIndex_ = -1;
    int seqNumIndex_ = -1;
    int tradeSeqNumIndex_ = -1;
};

}  // namespace BacktestPlugin
}  // namespace hcx
