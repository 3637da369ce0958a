// A strategy caller that does nothing: tests derive from it and override only the callbacks they
// watch.
#pragma once

#include "Callers/UserPolicy.h"

namespace hcx::BacktestPlugin {

class SilentUserPolicy : public UserPolicy {
public:
    // The base class gets a null pointer, which is enough as long as the overrides here use
    // nothing from it.
    SilentUserPolicy() : UserPolicy(nullptr) {}
    // The context is null, so a test whose code reads it must override this method.
    ConstantSP getContext() override { return nullptr; }
    void setTradeDate(int) override {}
    void setTradeTime(long long) override {}
    void setBarTime(long long) override {}
    void prepareTable(Heap*, TableSP, bool) override {}
    void selectRows(VectorSP, VectorSP, bool, IndicatorType) override {}
    void saveRows() override {}
    void selectTable(const TableSP&, bool, IndicatorType) override {}
    // The callback map is ignored: a test watches events by overriding the methods below, not by
    // registering functions.
    void setCallbacks(CallbackMap&, ConstantSP) override {}
    void initialize(Heap*) override {}
    void finalize(Heap*) override {}
    void beforeTrade(Heap*) override {}
    void afterTrade(Heap*) override {}
    void onOrder(Heap*, ConstantSP) override {}
    void onTrade(Heap*, ConstantSP) override {}
    // The message pointer is neither kept nor released here.
    void onBar(Heap*, BarMsgDict*, long long) override {}
    void onSnapshot(Heap*, SnapshotMsgDict*, bool, long long) override {}
};

}  // namespace hcx::BacktestPlugin
