// The message a backtest engine hands to the strategy's onOrder callback when one of its orders
// changes state, and the call itself: an engine dictionary for an interpreted callback (bare, or
// in a one-element tuple for engines made by createBacktestEngine), or the "onOrderMsg" instance
// for a JIT callback. The ordinary message is built once and overwritten by every event, so a
// callback always receives the same object and an event allocates nothing.
#pragma once

#include <string>
#include <vector>

#include "backtest/OnOrderDataBilateral.h"
#include "backtest/OnOrderDataJit.h"
#include "backtest/BacktestConfig.h"
#include "hcx/Dictionary.h"
#include "hcx/FunctionDef.h"
#include "hcx/Vector.h"

namespace hcx {
namespace BacktestPlugin {

class OnOrderData {
public:
    // Strategy group 5, no flags, nothing built: the state of an engine base made without a
    // configuration.
    OnOrderData();
    // Builds the keys of the configuration's message, the dictionary with one value object per
    // key, the tuple holding it and, with enableAlgoOrder, the bilateral dictionary and tuple.
    explicit OnOrderData(const BacktestConfig& config);

    // Keeps the callback; in JIT mode also builds the message class and instance and takes the
    // callback's compiled entry (its errors leave this call). A null callback is never called.
    void initOnOrderFunc(const FunctionDefSP& onOrder, bool jit);

    // Writes an order into the message's value objects.
    void fillOnOrder(const GeneralOrderInfo& order);
    // fillOnOrder, then the message in the engine's form.
    ConstantSP getOnOrderArgs(const GeneralOrderInfo& order);
    // Merges a bilateral leg into its mother and returns the mother's bilateral message in the
    // engine's form.
    ConstantSP getOnOrderBilateralArgs(const GeneralOrderInfo& leg, MotherOrderMap& motherOrders);
    void fillBilateralOnOrder(const GeneralOrderInfo& mother);
    // The interpreted call: (context, message); bilateral legs get the mother's message.
    void callOnOrder(Heap* heap, const GeneralOrderInfo& order, const ConstantSP& context, MotherOrderMap& motherOrders);

    // Writes an order into an instance of the message class.
    void fillOnOrderJIT(const GeneralOrderInfo& order, const ObjectPtr<Velocore::JITHalcyraInstance>& instance);
    // The JIT call: (context, the message instance).
    void callOnOrderJIT(Heap* heap, const GeneralOrderInfo& order, const Velocore::VelocoreValue& context);

    int strategyGroup() const { return strategyGroup_; }
    const std::vector<std::string>& keyNames() const { return keyNames_; }
    const std::vector<DATA_TYPE>& keyTypes() const { return keyTypes_; }
    const DictionarySP& messageDict() const { return messageDict_; }
    const VectorSP& messageTuple() const { return messageTuple_; }
    const DictionarySP& bilateralDict() const { return bilateralDict_; }
    const ObjectPtr<Velocore::JITHalcyraInstance>& jitInstance() const { return jit_.instance(); }

private:
    template <class Writer>
    void writeOrder(const GeneralOrderInfo& order, Writer& writer) const;
    ConstantSP inEngineForm(const DictionarySP& message, const VectorSP& tuple) const;

    int strategyGroup_ = 5;
    bool twoSidedQuotes_ = false;
    bool messageBare_ = false;
    bool withAccount_ = false;
    bool withSeqNum_ = false;
    bool withTradeSeqNum_ = false;
    std::vector<ConstantSP> callArgs_;
    std::vector<std::string> keyNames_;
    std::vector<DATA_TYPE> keyTypes_;
    VectorSP messageTuple_;
    DictionarySP messageDict_;
    std::vector<ConstantSP> messageValues_;
    FunctionDefSP onOrderFunc_;
    VectorSP bilateralTuple_;
    DictionarySP bilateralDict_;
    MessageInstance jit_;
    JitEntry jitFunc_ = nullptr;
    // Positions of the keys that follow the base list; -1 when absent.
    int symbolSourceIndex_ = -1;
    int accountIndex_ = -1;
    int seqNumIndex_ = -1;
    int tradeSeqNumIndex_ = -1;
};

// A new ordered STRING -> ANY dictionary and a one-element ANY vector holding a dictionary.
DictionarySP createMessageDictionary();
VectorSP createMessageTuple(const ConstantSP& message);

}  // namespace BacktestPlugin
}  // namespace hcx
