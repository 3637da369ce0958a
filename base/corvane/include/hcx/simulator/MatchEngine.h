// hcx::MatchingEnginePlugin::MatchEngine: the base of every simulator engine. It is a stream
// engine (a table by interface, type 19) whose concrete classes live in the simulator plugin; the
// library keeps the creation record, the order-id counter, the previous closes and the engine
// mutex, and answers appendMsg by dispatching to the quote and user-order handlers.
#pragma once

#include <atomic>
#include <string>
#include <utility>
#include <vector>

#include "hcx/Dictionary.h"
#include "hcx/Mutex.h"
#include "hcx/StreamEngine.h"
#include "hcx/simulator/SimulatorRecords.h"

namespace hcx {
class Vector;
namespace MatchingEnginePlugin {

class MatchEngine : public AbstractStreamEngine {
public:
    // typeName is what getEngineType() answers ("MATCHING_ENGINE_TICK", ...); creatorUser is the
    // creating session's user. The engine keeps its own copy of the argument.
    MatchEngine(const std::string& typeName, const std::string& name, const std::string& creatorUser,
                const TableSP& schemaTable, const EngineArgument& argument);
    ~MatchEngine() override;

    // The shared void placeholder.
    static ConstantSP void_;

    const std::string& getExchange() const { return argument_.exchange; }
    const EngineArgument& getArgument() const { return argument_; }
    const Config& getConfig() const { return argument_.config; }
    bool isRegisteredByName() const { return registeredByName_; }
    void setRegisteredByName(bool on) { registeredByName_ = on; }
    // Creation order among all simulator engines of the process (for stable listings).
    long long getCreationSequence() const { return creationSequence_; }
    // Recursive: an engine operation may take it again on the same thread.
    Mutex& getEngineMutex() { return engineMutex_; }

    // ---- stream engine ----
    TableSP generateEngineStatTable() override;  // one row: name, user, status, numRows
    void initEngineStat() override;
    // 1: handleQuote (answers VOID); 2: handleUserOrder(msg, true) (answers the order ids);
    // otherwise IllegalArgumentException("insertMsg", "msgType must be 1 or 2").
    ConstantSP insertMessage(const ConstantSP& msg, long long msgType);
    void appendMsg(const ConstantSP& msg, long long msgType) override { insertMessage(msg, msgType); }
    // Rows reach an engine through insertMsg only.
    bool append(std::vector<ConstantSP>& values, INDEX& insertedRows, std::string& errMsg) override;
    void restoreEngineState() override {}
    using AbstractStreamEngine::getSnapshotTable;

    // ---- limits and previous closes ----
    // Columns 0, 1, 2 of each row: symbol, up limit, down limit, put on the symbol's grid by
    // LimitGrid's rule -> setLimitDataWithSymbol. Every row is checked before any is stored.
    void setLimitData(const TableSP& limits);
    // The limit table with a column of None only (a data frame's object column holding nothing else,
    // which has no type of its own) as the empty column, as in insertMsg: an empty symbol column of
    // STRING, empty limits of `limitType`. So an empty limit is no limit and an empty symbol is refused
    // as one.
    static TableSP limitsWithNoneColumnsTyped(const TableSP& limits, const DummyColumnType& limitType);
    // Refuses a limit table whose symbol column holds an empty symbol or a symbol twice: a later row
    // would silently replace the earlier one's limits.
    static void checkLimitSymbols(const ConstantSP& symbols);
    // Refuses a pair the engine would refuse when storing it. The default compares the values as
    // given; 0 (or null) is no up limit. Engines that store scaled prices compare those.
    virtual void checkLimitPair(double upLimit, double downLimit) const;
    // Merges STRING/SYMBOL -> numeric entries into the previous closes, each a price as a quote
    // holds one; the whole dictionary is refused for one that is not.
    void mergePrevClose(const ConstantSP& prevClose);
    // The stored previous close, or a nothing VOID when none was set for the symbol.
    ConstantSP getPrevClose(const std::string& symbol);

    // ---- operations every concrete engine supplies ----
    virtual void reset(bool cancelOrders) = 0;
    virtual ConstantSP getAllSymbol() = 0;
    virtual void stopMatchEngine(const std::string& symbol) = 0;
    // "" means every symbol.
    virtual ConstantSP getOpenOrders(const std::string& symbol) = 0;
    virtual void setLimitDataWithSymbol(const std::string& symbol, double upLimit, double downLimit) = 0;
    // How many units of its stored limit prices make one (1000: a step of 0.001); 0 when the engine
    // keeps them unscaled. A limit above 0 that rounds to no unit would be stored as 0, no limit.
    virtual double limitPriceScale() const { return 0; }
    // Why a previous close is refused (its text after the value), or "" when it is a price.
    std::string prevCloseRefusal(const ConstantSP& value) const;
    // The bound a close above 0 breaks in a book counting prices in 1/scale units (0: unscaled), or
    // "": "at least half the price step, 0.0005, or it would be no price". For whoever takes closes
    // before handing them to a book (the backtest's prevClosePrice).
    static std::string prevCloseBound(double close, double scale);
    // The steps per unit of the price grid a symbol's limits are put on (LimitGrid's rule): the
    // engine's own step by default; 0 puts them on no grid.
    virtual double limitGridScale(const std::string&) const { return limitPriceScale(); }
    virtual void handleQuote(const ConstantSP& msg) = 0;
    // Answers the ids of the accepted orders (a LONG vector) when returnIds is set.
    virtual ConstantSP handleUserOrder(const ConstantSP& msg, bool returnIds) = 0;
    // all: no symbols were given. The default refuses; the tick engines answer.
    virtual ConstantSP getSnapshotTable(const std::vector<std::string>& symbols, bool all);

    // ---- tuple decoding shared by every engine ----
    // A tuple (ANY vector) with one item per name of `columnNames` becomes a table of those names.
    // A table whose first names are `tableNames` in order (or with no `tableNames`) is returned as
    // it is; one with the same names in another order comes back with its columns in that order,
    // and one without a name of `tableNames` is refused naming it. Errors carry the simulator prefix.
    // `columnTypes`: the dummy table's, position by position; an empty item takes its column's null.
    static TableSP decodeMessage(const ConstantSP& msg, const std::vector<std::string>& columnNames,
                                 const std::vector<std::string>& tableNames = {},
                                 const std::vector<DummyColumnType>& columnTypes = {});
    // The eleven tick columns in TickQuoteTableIndex order, resolved through the argument's tick
    // index (an absent optional column gives an empty entry).
    static void getColumnForTick(std::vector<ObjectPtr<Vector>>& columns, const ConstantSP& msg,
                                 const EngineArgument& argument);

protected:
    EngineArgument argument_;
    Mutex engineMutex_;
    long long nextOrderId_ = 1;
    // Local time minus UTC in nanoseconds, taken at creation.
    long long receiveTimeOffset_ = 0;
    bool registeredByName_ = false;
    // STRING -> DOUBLE, null until the first setPrevClose.
    ObjectPtr<Dictionary> prevCloseDict_;
    std::vector<std::string> openOrderNames_;
    std::vector<DATA_TYPE> openOrderTypes_;
    std::atomic<long long> numRows_{0};

private:
    long long creationSequence_;
};

typedef ObjectPtr<MatchEngine> MatchEngineSP;

}  // namespace MatchingEnginePlugin
}  // namespace hcx
