// MatchingEngineImp: the base of every concrete simulator engine (stock, futures, crypto, bond).
// It adds to the library's MatchEngine the engine's copy of the extra options, the unregistering
// finalize, and the decoding of inserted messages into checked tables.
//
// A concrete engine:
//   - calls this constructor first and revertConfig(argument_.config) last in its own;
//   - holds getEngineMutex() for the whole of every operation (the mutex is recursive);
//   - overrides reset, getAllSymbol, stopMatchEngine, getOpenOrders, setLimitDataWithSymbol,
//     handleQuote, handleUserOrder, and clearHandlers (what finalize releases);
//   - takes new order ids with takeOrderId() and resets them, and the sequence numbers, with
//     resetCounters() in its reset.
#pragma once

#include <string>
#include <vector>

#include "hcx/Clock.h"
#include "hcx/simulator/MatchEngine.h"
#include "mes/MESExtraType.h"
#include "mes/MESUtil.h"
#include "mes/RecordEntry.h"
#include "mes/TradingRules.h"

namespace hcx {
namespace MatchingEnginePlugin {

class MatchingEngineImp : public MatchEngine, public RecordEntry {
public:
    MatchingEngineImp(const std::string& typeName, const std::string& name, const std::string& userName,
                      const TableSP& schemaTable, const EngineArgument& argument,
                      const ExtraType::MESExtraConfig& extra);
    ~MatchingEngineImp() override;

    // Unregisters from the simulator registry (through the plugin singleton), then releases the
    // handlers under the engine mutex.
    void finalize() override;

    // ---- message decoding ----
    // A tuple with one item per name becomes a table of those names; a table is read by the names
    // of `tableNames` when they do not come first in order (see MatchEngine::decodeMessage).
    static TableSP createTableWithDataExtra(const ConstantSP& msg, const std::vector<std::string>& columnNames,
                                            const std::vector<std::string>& tableNames = {},
                                            const std::vector<DummyColumnType>& columnTypes = {});
    // An inserted quote or user-order message as a table in the dummy table's column order.
    TableSP quoteTableOf(const ConstantSP& msg) const {
        return decodeMessage(msg, argument_.quoteColumnNames, argument_.quoteTableNames, argument_.quoteColumnTypes);
    }
    TableSP userOrderTableOf(const ConstantSP& msg) const {
        return decodeMessage(msg, argument_.userOrderColumnNames, argument_.userOrderTableNames,
                             argument_.userOrderColumnTypes);
    }
    // Stock level-2 snapshots (data type 1), checked by column category.
    TableSP getStockTableForSnapshot(const ConstantSP& msg, const EngineArgument& argument);
    // Stock and futures minute and day bars.
    TableSP getTableForStockFuturesMinuteSnapshot(const ConstantSP& msg, const EngineArgument& argument);
    // Refuses a quote table whose own FLOAT limit (columns `upLimit`, `downLimit`) several points of
    // its symbol's price grid are held as, before any row is read; each row's limits are then put on
    // that grid by the rule the limit table takes (TradingRules::quoteLimitUnits).
    void checkQuoteLimitColumns(const TableSP& table, int symbol, int upLimit, int downLimit) const;
    // Stock and futures-bar user orders.
    TableSP getTableForStockFuturesUserOrder(const ConstantSP& msg, const EngineArgument& argument);

    // Every code of a SYMBOL column must be the null code or name an entry of its pool; otherwise
    // throws `message`. Other columns pass.
    static void checkSymbolCodes(const ConstantSP& column, const std::string& message);

    // setLimitPrice's table: the library's setLimitData (symbol, up, down per row) unless the
    // family reads limits its own way (the crypto engines read DECIMAL128 limits).
    virtual void setLimitPriceTable(const TableSP& limits) { setLimitData(limits); }
    // setLimitData's up-front check compares the limits as the engine stores them.
    void checkLimitPair(double upLimit, double downLimit) const override {
        MESUtil::checkStoredLimits(storedLimitPrice(upLimit), storedLimitPrice(downLimit));
    }

    // ---- the typed entry: every record kind refused unless the engine takes it ----
    void insertRecord(const std::string& symbol, ExtraType::HqSnapshotInfo& record) override;
    void insertRecord(const std::string& symbol, const MidLowFreqHqInfo& record) override;
    void insertRecord(const std::string& symbol, HqTickOrderInfo& record) override;
    void insertRecord(const std::string& symbol, const XBondSnapshotExtraInfo& quote, SourceTypeExtra channel) override;
    long long insertRecord(const std::string& symbol, const UserOrderRecord& order) override;
    void insertRecord(const std::string& symbol, CryptoUserOrderInfo& order) override;
    void insertRecord(const std::string& symbol, CryptoSnapshotInfoExtra& snapshot) override;
    void insertRecord(const std::string& symbol, const CryptoMidFreqHqInfo& bar) override;
    void insertRecord(const std::string& symbol, const ExtraType::FuturesSnapshotInfo& record) override;
    long long insertRecord(const std::string& symbol, const FuturesOrderRecord& order) override;

    ExtraType::MESExtraConfig& getExtraConfig() { return extraConfig_; }

    // The engine a backtest created for itself names that backtest ("backtest engine b1"): the
    // backtest feeds it records and orders of its own, so the user's doors only read it.
    void setOwner(const std::string& owner) { owner_ = owner; }
    const std::string& getOwner() const { return owner_; }
    // Refuses a user's change of an engine that a backtest owns, before anything changes;
    // `dropping` says the user asked to drop or stop it.
    void refuseUserChange(bool dropping) const;
    // The stream-engine door (appendMsg, from a script or through getStreamEngine): an owned
    // engine takes it only while its owner feeds it (OwnerFeedScope), anyone else is refused.
    void appendMsg(const ConstantSP& msg, long long msgType) override;
    // The script's dropStreamEngine: an owned engine is dropped with its owner only.
    void refuseUserDrop() const override { refuseUserChange(true); }
    const OutputTableList& getOutputTables() const { return argument_.outputTables; }

protected:
    // A limit price as the engine stores it: x 1000 rounded unless the family scales otherwise.
    virtual long long storedLimitPrice(double price) const { return MESUtil::toScaledPrice(price, 1000); }
    // What finalize releases: the per-symbol handlers. Called under the engine mutex.
    virtual void clearHandlers() {}
    long long takeOrderId() { return nextOrderId_++; }
    // Order ids and sequence numbers start again at 1 (an engine reset).
    void resetCounters();
    // A user order as the handlers take it: a cancellation names its target, every other order
    // takes the next id (and keeps the user's own id when outputUserOrderId is set).
    ExtraType::UserOrderInfo userOrderOf(const UserOrderRecord& record);
    // The local clock in nanoseconds: an order's receive time.
    long long localNanoTime() const { return Util::getNanoEpochTime() + receiveTimeOffset_; }

    // Says, once per engine, that a value in the user orders' timeInForce or stopPrice column (when
    // the engine never reads it: extraConfig_) is ignored. Called once every check of the table passed.
    void sayUnreadOrderRoles(const TableSP& table);

    // Refuses, before any row runs, a quote or order table whose time column is of the other kind
    // than the times the engine has taken (a time of day against dates with times): a time of day
    // read as a moment falls on 1970-01-01, so it would fill against any dated quote or never meet
    // one. The first table with rows to reach this check fixes the kind for the engine's life (a
    // reset may leave open orders of that kind); call it before the column is converted.
    void checkTimeKind(const TableSP& table, int position, bool quotes);

    ExtraType::MESExtraConfig extraConfig_;

private:
    DATA_TYPE timeKindType_ = DT_VOID;  // the time type of the first table with rows
    std::string owner_;                 // empty: the user's own engine
    bool timeInForceUnreadSaid_ = false;
    bool stopPriceUnreadSaid_ = false;
};

// While alive, this thread's calls are the owner feeding `engine` its own rows through the
// stream-engine door (a backtest sends its ticks with the built-in appendMsg). Scopes nest; the
// outer engine is restored when one ends, also when the feeding throws.
class OwnerFeedScope {
public:
    explicit OwnerFeedScope(const ConstantSP& engine);
    ~OwnerFeedScope();
    OwnerFeedScope(const OwnerFeedScope&) = delete;
    OwnerFeedScope& operator=(const OwnerFeedScope&) = delete;
    // Whether this thread's owner is feeding `engine` now.
    static bool feeding(const Constant* engine);

private:
    const Constant* outer_;
};

}  // namespace MatchingEnginePlugin
}  // namespace hcx
