// Reading the user's real-time output tables from setRealTimeOutputTable's dictionary: one record
// of an account's tables, or one record per account of an engine with several.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "backtest/engine/EngineRecords.h"
#include "hcx/Dictionary.h"

namespace hcx {
namespace BacktestPlugin {

// The accounts of the multiAsset and the cryptocurrency engine, the keys of their output dictionary.
inline constexpr const char* MULTI_ASSET_ACCOUNTS[3] = {"stock", "futures", "option"};
inline constexpr const char* CRYPTO_ACCOUNTS[3] = {"spot", "futures", "option"};

// Every door that names an account of these engines reads the name so: its slot in the list above,
// -1 for no account. The multiAsset engine also takes "stocks" and "options"; the cryptocurrency
// engine "perp", the contract type its futures account holds.
int multiAssetAccountSlot(const std::string& name);
int cryptoAccountSlot(const std::string& name);

// The output keys each kind of account writes rows to.
const std::vector<std::string>& accountOutputKeys();  // stock, futures, option and bond accounts
const std::vector<std::string>& creditOutputKeys();
const std::vector<std::string>& cryptoOutputKeys();

// Merges the tables of `given` (a dictionary, or null for none) into `tables`: a key given replaces
// its table (None clears it), a key not given keeps the table an earlier call gave. A value neither
// a table nor None fails the reading; a key `engine` does not write (`written`) is taken with a
// warning that names the engine and, for a key no engine writes, the nearest one it does.
void readRealTimeOutputTables(RealTimeOutputTables& tables, const ConstantSP& given,
                              const std::vector<std::string>& written, const std::string& engine);
// `tables` without the indicator tables, which an engine's strategy caller (or the multiAsset engine)
// checks and writes apart from the account's own.
RealTimeOutputTables accountTablesOf(const RealTimeOutputTables& tables);
// Said of an indicator output table given while `engine` has no indicator of `kind` subscribed:
// nothing checks the table, and nothing writes to it.
void warnIndicatorOutputUnsubscribed(const std::string& kind, const std::string& engine);
// Says it of each indicator table of `given` that is not the one `kept` holds for its kind (a kept
// table is said once, by the call that gave it) while `subscribed(kind)` is false; kinds are
// IndicatorKind's positions.
void sayIndicatorOutputsUnsubscribed(const RealTimeOutputTables& given, const RealTimeOutputTables& kept,
                                     const std::function<bool(int)>& subscribed, const std::string& engine);
// The multi-asset engine whose accounts share one cash keeps no real-time output tables.
[[noreturn]] void refuseSharedAccountOutputs();
// The records of three accounts (named `keys`), each under a name `slotOf` reads as that account, as
// a dictionary (or null for none), each merged as readRealTimeOutputTables does; an account not given
// keeps its tables, and one given under two names is refused. Tables given for an account the
// engine has not built (`built` false) are said to be ignored.
void readAccountOutputTables(const DictionarySP& output, const char* const (&keys)[3], int (*slotOf)(const std::string&),
                             RealTimeOutputTables (&records)[3], const std::vector<std::string>& written,
                             const std::string& engine, const std::function<bool(int)>& built = nullptr);

}  // namespace BacktestPlugin
}  // namespace hcx
