// Each engine's status record: creator, OK/FATAL/END, last error, indicator count, latest
// quotation time and the cross-thread stop request; and the default scalar of a data type.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include "hcx/Constant.h"
#include "hcx/Table.h"

namespace hcx {
class Heap;
namespace BacktestPlugin {

enum BacktestStatus : int { OK = 0, FATAL = 1, END = 2 };

// BOOL, INT, LONG, DATE, DOUBLE: zero; TIMESTAMP: null; SYMBOL and STRING: an empty STRING.
ConstantSP getDefaultValue(DATA_TYPE type);

class BacktestStatusData {
public:
    BacktestStatusData();
    BacktestStatusData(Heap* heap, const std::string& name);

    void updateStatus(BacktestStatus status);
    void updateLastErrMsg(const std::string& msg);
    // A new one-row table of the six values, with the counters as they are now.
    TableSP getStatusTable();

    const std::string& getUser() const { return user_; }
    const std::string& getLastErrMsg() const { return lastErrMsg_; }
    bool isEnded() const { return ended_; }

    long long numIndicators = 0;
    long long snapshotTimestamp = 0;
    // Written by the thread that asks for a stop while the engine's thread reads it.
    std::atomic<bool> stopRequested{false};

private:
    std::string user_;
    std::vector<ConstantSP> values_;
    bool ended_ = false;
    std::string lastErrMsg_;
};

}  // namespace BacktestPlugin
}  // namespace hcx
