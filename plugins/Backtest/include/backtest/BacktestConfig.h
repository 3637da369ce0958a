// The configuration of one backtest engine, read and checked from the user's configuration
// dictionary when the engine is created, then copied into the engine and only read.
#pragma once

#include <string>
#include <vector>

#include "backtest/BacktestTypes.h"
#include "hcx/Constant.h"
#include "hcx/Dictionary.h"
#include "hcx/Table.h"
#include "hcx/Types.h"

namespace hcx {
namespace BacktestPlugin {

enum BOND_TYPE : int { CFETS = 0, XSHG = 1 };

struct BacktestConfig {
    int startDate = 0;
    int endDate = 0;
    // Set when no frequency is given: tick data then come combined with snapshots (dataType 6, or
    // the combined stream of dataType 0) instead of being cut into bars (dataType 5).
    bool combineQuotation = false;
    long long frequency = 0;
    long long depth = 0;
    double cash = 0;
    double commission = 0;
    double tax = 0;
    bool msgAsTable = false;
    int dataType = 0;
    int matchingMode = 0;
    int latency = 0;
    bool enableSubscriptionToTickQuotes = false;
    int outputQueuePosition = 0;
    double matchingRatio = NULL_DOUBLE;
    double orderBookMatchingRatio = NULL_DOUBLE;
    bool outputOrderInfo = false;
    double maintenanceMargin = 0;
    bool addTimeColumnInIndicator = false;
    bool fromCreateBacktester = false;
    bool jit = false;
    bool enableAlgoOrder = false;
    bool enableIndicatorOptimize = false;
    bool hasInitialPosition = false;
    std::string futuresType = "commodity";
    BOND_TYPE bondType = CFETS;
    bool tradeInLots = true;
    bool isMultiAssetSubEngine = false;
    bool outputSeqNum = false;
    bool outputTradeSeqNum = false;
    bool multiAssetQuoteUnifiedInput = true;
    bool msgAsPiecesOnSnapshot = false;
    bool enableMinimumPerTransactionFee = false;
    bool enableSellCloseRestrict = false;
    bool mutualTrigger = false;
    bool immediateOrderConfirmation = false;
    bool immediateCancel = false;
    Strategy strategyGroup = Strategy::stock;
    std::string benchmark;
    TableSP stockDividend;
    double lineOfCredit = 0;
    double marginTradingInterestRate = 0;
    double secuLendingInterestRate = 0;
    bool hasLongConcentration = false;
    bool hasShortConcentration = false;
    bool repayWithoutMarginBuy = false;
    double longConcentration[3] = {0, 0, 0};
    double shortConcentration[3] = {0, 0, 0};
    double marginCallRatio[3] = {0, 0, 0};
    DictionarySP prevClosePrice;
    DictionarySP configDict;
    DictionarySP context;
    TableSP initialPosition;
    DictionarySP eventCallbacks;
    // The group the configuration names, kept when the account engines of a multi-asset engine
    // take their own strategyGroup: the one whose declared keys every read is held to.
    bool groupKnown = false;
    Strategy declaredGroup = Strategy::stock;
    mutable std::vector<std::string> keysAskedBeforeGroup;

    BacktestConfig();

    // The one way an engine reads a configuration key: the value given, or null when the key is
    // absent or is not declared for the configured group (so no engine acts on a key its
    // declaration, and so its guide, lacks). Each key asked is recorded for the check that holds
    // the engines' reads to the declaration.
    ConstantSP given(const std::string& key) const;
    // Whether the declaration gives the key to the configured group: the guard of a read that
    // only some groups' engines make.
    bool reads(const std::string& key) const;

    // Fills the fields from the dictionary; throws at the first invalid value (the structure is
    // then partly filled and the creator discards it).
    void getBacktestConfig(const DictionarySP& dict, bool fromCreateBacktester, bool jit);
    void getMarginTradingConfig();
    // The two matching ratios: 0 to 1, and 0 or above (unset passes).
    void checkMatchingRatios() const;
    // The benchmark is matched against the quotes' symbols: one holding a NUL is refused.
    void checkBenchmarkSymbol() const;
    // The configuration's "context" entry as given, null when absent: what a JIT context instance
    // is made from.
    ConstantSP givenContext() const;

    // Checks an initial position table against the layout of the strategy group and keeps it.
    BacktestConfig& setPosition(const ConstantSP& table);
    // Trade date text -> (symbol -> previous close price).
    static DictionarySP convertPreClosePrice(const TableSP& table);
};

// The typed readers of configuration keys, through BacktestConfig::given: an absent key reads as null.
void getIntConfig(int& target, const BacktestConfig& config, const std::string& key, DATA_TYPE type, int defaultValue,
                  bool optional);
void getLongConfig(long long& target, const BacktestConfig& config, const std::string& key, long long defaultValue);
// Any number (INT, LONG, DOUBLE, DECIMAL...); refused as "must be a DOUBLE scalar." otherwise.
void getDoubleConfig(double& target, const BacktestConfig& config, const std::string& key, bool optional,
                     double defaultValue);
void getBoolConfig(bool& target, const BacktestConfig& config, const std::string& key, bool defaultValue);
void getStringConfig(std::string& target, const BacktestConfig& config, const std::string& key,
                     const std::string& defaultValue, bool optional);

// Refuses an initial-position table naming a symbol twice, naming the symbol and both rows:
// "[PLUGIN::BACKTEST] Invalid initial position of symbol <symbol>: the symbol appears twice (rows <a> and <b>)."
void refuseRepeatedPositionSymbols(const ConstantSP& symbols);
// The declared table ("stock initial positions", ...) of the group's initial positions; a group that
// takes none is refused: "Invalid config: initialPosition only support bond, stock and margin."
const std::string& initialPositionTable(Strategy group);
// The columns of the group's initial-position table, found by name in declaration order.
std::vector<ConstantSP> initialPositionColumns(const TableSP& table, Strategy group);

// Logs "[PLUGIN::BACKTEST] Unknown config key <key> is ignored." for every key no engine reads (a
// typo such as "comission" would otherwise go unnoticed); the keys are still kept and the run goes on.
void warnUnknownConfigKeys(const DictionarySP& dict);
// Logs "[PLUGIN::BACKTEST] Config key <key> is not read by the <group> engine and is ignored." for
// every key given that some engine reads but the group's declaration does not give it.
void warnConfigKeysUnreadByGroup(const DictionarySP& dict, const BacktestConfig& config);
// The engine's name in its texts: the group's, but "universal", "CFETSBond" or "XSHGBond" for
// those set-ups of the futures and bond groups.
std::string engineKindName(const BacktestConfig& config);
// The one wording of a key taken and not used: logs "[PLUGIN::BACKTEST] Config key <key> is not read
// by the <engine> and is ignored." and reports it to the caller. `engine` names the engine, and the
// data it runs on where only those data leave the key unused ("stock engine on bars (dataType 3)").
void warnConfigKeyUnreadBy(const std::string& key, const std::string& engine);
// The same wording for something other than a configuration key: `subject` names it ("callback
// 'onTick'"), logged and reported as "<subject> is not read by the <engine> and is ignored.".
void warnUnreadBy(const std::string& subject, const std::string& engine);
// Warns of each key given that the group's engine acts on with other data types only.
void warnConfigKeysUnreadOnData(const BacktestConfig& config);
// Under matchingMode 3 orders fill without the simulator: warns of each key given that only the
// simulator reads ("stock engine under matchingMode 3").
void warnSimulatorKeysUnreadUnderMode3(const BacktestConfig& config);
// matchingMode 4 on the crypto engine's snapshots with trades, where it runs as 1: said so.
void warnMatchingModeUnreadOnData(const BacktestConfig& config);
// Warns of a depth given to the stock engine on text messages without a frequency: no book
// snapshot is made there.
void warnDepthWithoutFrequency(const BacktestConfig& config);
// Warns of a dataRetentionWindow given while enableIndicatorOptimize is off (always on the
// multi-asset engine, which refuses it on): the indicators take in every row.
void warnRetentionWindowWithoutOptimize(const BacktestConfig& config);
// Warns that matchingMode 3 lets no stock order fill on tick data without snapshots (dataType 5).
void warnDirectFillWithoutPrices(const BacktestConfig& config);
// `engine` followed by the data of `dataType` in words: "stock engine on bars (dataType 3)".
std::string engineOnData(const std::string& engine, int dataType);

}  // namespace BacktestPlugin
}  // namespace hcx
