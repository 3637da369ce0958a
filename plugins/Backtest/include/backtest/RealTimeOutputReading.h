// Reading the user's real-time output tables from setRealTimeOutputTable's dictionary: one record
// of an account's tables, or one record per account of an engine with several.
#pragma once

#include "backtest/engine/EngineRecords.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace BacktestPlugin {

// The tables of `given` (a dictionary, or null for none) by their keys; a value that is neither a
// table nor null fails the reading.
void readRealTimeOutputTables(RealTimeOutputTables& tables, const ConstantSP& given);
// The records of three accounts, each under its key as a dictionary (or null for none).
void readAccountOutputTables(const DictionarySP& output, const char* const (&keys)[3],
                             RealTimeOutputTables (&records)[3]);

}  // namespace BacktestPlugin
}  // namespace hcx
