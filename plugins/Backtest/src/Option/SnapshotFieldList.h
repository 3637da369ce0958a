// The process-wide field list of onSnapshot messages. An options engine in a snapshot-bar mode
// adds the bar fields (open, close, low, high, volume), one in plain snapshot mode takes them off
// again. Engines are initialised on many threads: the list changes only under its own mutex.
#pragma once

#include <string>
#include <vector>

#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

struct SnapshotFields {
    std::vector<std::string> names;
    std::vector<DATA_TYPE> types;
};

// Adds the bar fields (barFields true) when the list has its initial length, or takes them off
// when it holds them; returns the list as it is afterwards.
SnapshotFields applySnapshotBarFields(bool barFields);
// A copy of the list as it is now.
SnapshotFields onSnapshotFields();

}  // namespace BacktestPlugin
}  // namespace hcx
