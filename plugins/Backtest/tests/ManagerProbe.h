// A probe engine for the manager's tests: an engine base that answers the manager's calls with
// texts naming the call and its arguments, runs a test hook as the strategy's batch callback
// (with the running flag set), and stands in for the classes whose engines have not landed.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "BacktestTestValues.h"
#include "backtest/CryptoAccountsFront.h"
#include "backtest/ManagerEngineClasses.h"
#include "backtest/MultiAssetFront.h"
#include "backtest/ManagerImpl.h"
#include "backtest/ManagerPlugin.h"
#include "hcx/HalcyraLib.h"
#include "hcx/Session.h"
#include "hcx/StringScalar.h"
#include "hcx/Users.h"
#include "hcxplugin/BacktestEntries.h"

namespace bttest {

using namespace hcx;
using namespace hcx::BacktestPlugin;

// Stands in for the backtest engines so that tests can see what the manager passes on and what
// comes back. ProbeEngines swaps the engine factories of groups 0 to 6 while it lives, so an
// engine made through the manager is a ProbeEngine, MultiProbe or CryptoProbe, chosen by
// config.strategyGroup. Mostly, calls without a result append a text to the probe's calls list,
// while calls with one return a text built from their arguments. ManagerFixture joins the swapped
// factories to a session, runs entry points on its heap and drops leftover engines when a test
// ends.
class ProbeEngine : public BacktestEngine, public MarginEngineOperations, public FuturesEngineOperations,
                    public BondEngineOperations {
public:
    ProbeEngine(Heap* heap, const std::string& name, const BacktestConfig& config) : BacktestEngine(heap, name, config) {}

    // Holds texts in the order the calls came in. Getters that answer through text() add nothing
    // here, so a test checks those by their return value instead.
    std::vector<std::string> calls;
    // Runs inside appendQuotationMsg as the strategy's callback would, the running flag set.
    std::function<void(Heap*)> onBatch;
    // Runs inside initializeEngine (callback installation).
    std::function<void()> onInstall;
    // When set, Uninitialize throws, but only after it has recorded the call, so a test can see
    // that the attempt was made.
    bool failUninitialize = false;

    // Static and public because CryptoProbe, which does not derive from ProbeEngine, builds its
    // answers with it too.
    static ConstantSP text(const std::string& s) { return new String(s); }

    void initializeEngine(Heap*, const FunctionDefSP& initialize, const FunctionDefSP& beforeTrading,
                          const FunctionDefSP& quote, const FunctionDefSP& onSnapshot, const FunctionDefSP& onOrder,
                          const FunctionDefSP& onTrade, const FunctionDefSP& afterTrading, const FunctionDefSP& finalize,
                          const FunctionDefSP& onTransaction, const DictionarySP&) override {
        // A null callback prints as "-", which keeps all nine places in the text fixed. With only
        // initialize given and named init, the record is "initializeEngine(init,-,-,-,-,-,-,-,-)".
        // The trailing dictionary does not appear in the text.
        auto name = [](const FunctionDefSP& f) { return f.isNull() ? std::string("-") : f->getName(); };
        calls.push_back("initializeEngine(" + name(initialize) + "," + name(beforeTrading) + "," + name(quote) + "," +
                        name(onSnapshot) + "," + name(onOrder) + "," + name(onTrade) + "," + name(afterTrading) + "," +
                        name(finalize) + "," + name(onTransaction) + ")");
        // The hook runs after the record is written, so the call stays listed even when the hook
        // throws.
        if (onInstall) onInstall();
    }
    ConstantSP Uninitialize(Heap*) override {
        calls.push_back("Uninitialize");
        if (failUninitialize) throw RuntimeException("simulator engine gone");
        return new Bool(1);
    }
    // Records the row count, then runs onBatch between setIsRunning(true) and setIsRunning(false).
    // Whatever the hook calls back into therefore meets an engine that says it is running.
    void appendQuotationMsg(Heap* heap, const TableSP& table) override {
        calls.push_back("appendQuotationMsg(" + std::to_string(table->rows()) + ")");
        setIsRunning(true);
        try {
            if (onBatch) onBatch(heap);
        } catch (...) {
            // The flag must be cleared on the error path too, or a throwing hook would leave the
            // probe marked as running for the rest of the test. The exception then goes on to the
            // caller unchanged.
            setIsRunning(false);
            throw;
        }
        setIsRunning(false);
    }
    void appendEndMarker(Heap*) override {
        calls.push_back("appendEndMarker");
        setEnd(false, "");
    }
    // The order itself is not part of the answer; only label, type and strategy are, in that
    // order. Label "a", type 5 and strategy "s" give "submit(a,5,s)".
    ConstantSP submitUserOrder(Heap*, const std::string& label, const ConstantSP&, int type,
                               const std::string& strategy) override {
        return text("submit(" + label + "," + std::to_string(type) + "," + strategy + ")");
    }
    ConstantSP getPosition(Heap*, const std::string& symbol) override { return text("position(" + symbol + ")"); }
    // Uses a different prefix from getPosition, so the answer alone shows which of the two lookups
    // the caller chose.
    ConstantSP getPositionByJIT(Heap*, const std::string& symbol) override { return text("jitPosition(" + symbol + ")"); }
    // A table built afresh on every call, as an engine not created for JIT callbacks answers.
    ConstantSP computeRealTimeTotalPortfolios() override { return table({"cash"}, {DT_DOUBLE}, 1); }
    // Shows the number of ids, not their values. Symbol "A", two ids, label "L" and no queue
    // position give "openOrders(A,2,L,false)".
    ConstantSP getOpenOrders(Heap*, const std::string& symbol, const std::vector<long long>& ids, const std::string& label,
                             bool queuePosition) override {
        return text("openOrders(" + symbol + "," + std::to_string(ids.size()) + "," + label + "," +
                    (queuePosition ? "true" : "false") + ")");
    }
    void subscribeIndicator(Heap*, const std::string& type, const ConstantSP&, const std::string& account) override {
        calls.push_back("subscribeIndicator(" + type + "," + account + ")");
    }
    ConstantSP genIndicatorColumns(Heap*, const std::string& type) override { return text("columns(" + type + ")"); }
    // Lists only the tables that were given, each as its field name and the name of its first
    // column, so a swapped table shows up. Tables whose first columns are p and k, given as
    // position and klineIndicators, yield "setRealTimeOutputTable(position:p,kline:k)". A table
    // that is given needs at least one column.
    void setRealTimeOutputTable(Heap*, const RealTimeOutputTables& t) override {
        std::string given;
        // Holds pointers into t rather than copies of the table handles; they are used only within
        // this call, while t is alive.
        const std::pair<const char*, const TableSP*> fields[] = {
            {"position", &t.position}, {"tradeDetails", &t.tradeDetails}, {"kline", &t.klineIndicators},
            {"snapshotKline", &t.snapshotKlineIndicators}, {"dailyTotalPortfolios", &t.dailyTotalPortfolios}};
        for (const auto& [name, field] : fields) {
            // The comma goes in only once something has been written, so skipped null tables leave
            // no empty places.
            if (!field->isNull()) given += std::string(given.empty() ? "" : ",") + name + ":" + (*field)->getColumnName(0);
        }
        calls.push_back("setRealTimeOutputTable(" + given + ")");
    }
    ConstantSP getTodayPnl(const std::string& symbol, const std::string& account) override {
        return text("todayPnl(" + symbol + "," + account + ")");
    }
    ConstantSP getReturnSummary(Heap*) override { return text("returnSummary"); }
    // std::to_string writes doubles with six decimals, so expected texts must do the same:
    // quantity 100, price 10.5 and last price 11 appear as "100,10.500000,11.000000".
    void setPosition(const std::string& symbol, long long qty, double price, double lastPrice,
                     const std::string& account) override {
        calls.push_back("setPosition(" + symbol + "," + std::to_string(qty) + "," + std::to_string(price) + "," +
                        std::to_string(lastPrice) + "," + account + ")");
    }
    // Margin, futures and bond operations.
    void setSecurityReferenceData(const TableSP& t) override {
        calls.push_back("setSecurityReferenceData(" + std::to_string(t->columns()) + ")");
    }
    // The three margin getters differ only in their prefix (secu, buy, lending), which tells a
    // test which one was reached; describe() words the symbols argument for all of them.
    ConstantSP getMarginSecuPosition(const ConstantSP& symbols) override { return text("secu:" + describe(symbols)); }
    ConstantSP getMarginBuyPosition(const ConstantSP& symbols) override { return text("buy:" + describe(symbols)); }
    ConstantSP getSecuLendingSecuPosition(const ConstantSP& symbols) override {
        return text("lending:" + describe(symbols));
    }
    ConstantSP updatePosition(Heap*, const std::string& symbol, long long qty, const ConstantSP& price) override {
        // A null price pointer is tested first because getString() would otherwise be called
        // through it. It reads as "none" in the answer.
        const std::string given = price.isNull() ? "none" : price->getString();
        return text("updatePosition(" + symbol + "," + std::to_string(qty) + "," + given + ")");
    }

    // A void argument gives "all"; otherwise the size is given, with " pair" added for a pair.
    // Three symbols in a vector give "3" and a pair of two gives "2 pair". The pointer itself must
    // not be null, as it is dereferenced at once.
    static std::string describe(const ConstantSP& symbols) {
        if (symbols->getType() == DT_VOID) return "all";
        return std::to_string(symbols->size()) + (symbols->isPair() ? " pair" : "");
    }
};

// The crypto engine's probe: three accounts ("spot", "futures", "option"), the heap stack its
// callers push and pop, and texts naming each call.
class CryptoProbe : public BacktestEngine, public CryptocurrencyOperations {
public:
    // One account of the crypto probe. It writes into its owner's calls list through a reference,
    // so records from all accounts and from the probe itself share a single order.
    struct Account : CryptocurrencyAccountOperations {
        Account(CryptoProbe& owner, std::string name) : owner(owner), name(std::move(name)) {}
        CryptoProbe& owner;
        std::string name;
        bool failUninit = false;
        ConstantSP getCash() override { return ProbeEngine::text("cash(" + name + ")"); }
        ConstantSP getAccountOpenOrders(const std::vector<long long>& ids, const std::string& symbol,
                                        const std::string& label) override {
            return ProbeEngine::text("openOrders(" + name + "," + std::to_string(ids.size()) + "," + symbol + "," +
                                     label + ")");
        }
        // Records before it may throw, so a test that sets failUninit on one account can still see
        // from calls which accounts were reached, and in what order.
        void Uninit() override {
            owner.calls.push_back("Uninit(" + name + ")");
            if (failUninit) throw RuntimeException("account engine gone");
        }
    };

    CryptoProbe(Heap* heap, const std::string& name, const BacktestConfig& config) : BacktestEngine(heap, name, config) {
        // Reserving room for all three keeps the vector from reallocating while it fills. Nothing
        // is added later, so the references and pointers given out by account(), getAccount() and
        // accounts() stay good as long as the probe lives.
        accounts_.reserve(3);
        for (const char* account : {"spot", "futures", "option"}) accounts_.emplace_back(*this, account);
    }
    EngineFront& front() override { return front_; }

    std::vector<std::string> calls;
    std::vector<Heap*> heaps;  // the pushed heaps, innermost last

    // Index 0 is spot, 1 is futures and 2 is option, following the constructor's list. The index
    // is not checked.
    Account& account(int i) { return accounts_[static_cast<std::size_t>(i)]; }

    void pushHeap(Heap* heap) override { heaps.push_back(heap); }
    // Needs an earlier pushHeap, since pop_back on an empty vector is undefined behaviour.
    void popHeap() override { heaps.pop_back(); }
    void setSecurityInfo(const TableSP& table) override {
        calls.push_back("setSecurityInfo(" + std::to_string(table->rows()) + ")");
    }
    void setCallbacks(const std::unordered_map<UserCallbackType, FunctionDefSP>& callbacks) override {
        std::string given;
        // Walks a fixed list of types because the order of an unordered_map is not dependable. A
        // type that is absent or null prints "-", and each entry is followed by a space, including
        // the last. With only initialize (init) and onBar (bar) set, the text is
        // "setCallbacks(init - bar - - - - - )".
        for (UserCallbackType type : {UserCallbackType::initialize, UserCallbackType::beforeTrading,
                                      UserCallbackType::onBar, UserCallbackType::onSnapshot, UserCallbackType::onOrder,
                                      UserCallbackType::onTrade, UserCallbackType::afterTrading,
                                      UserCallbackType::finalize}) {
            auto it = callbacks.find(type);
            given += (it == callbacks.end() || it->second.isNull()) ? "-" : it->second->getName();
            given += " ";
        }
        calls.push_back("setCallbacks(" + given + ")");
    }
    // The heap count shows whether the caller had pushed its heap before this call: "heaps 1"
    // after one push, "heaps 0" without any.
    void initializePolicy(Heap*) override { calls.push_back("initializePolicy(heaps " + std::to_string(heaps.size()) + ")"); }
    // An empty name means the first account, spot. A name that matches none of the three throws
    // rather than falling back to a default.
    CryptocurrencyAccountOperations& getAccount(const std::string& name) override {
        if (name.empty()) return accounts_.front();
        for (Account& a : accounts_) {
            if (a.name == name) return a;
        }
        throw IllegalArgumentException("getAccount", "[PLUGIN::BACKTEST] unknown accountType: " + name);
    }
    // The pointers come in creation order (spot, futures, option) and still belong to the probe,
    // so callers must not delete them.
    std::vector<CryptocurrencyAccountOperations*> accounts() override {
        std::vector<CryptocurrencyAccountOperations*> all;
        for (Account& a : accounts_) all.push_back(&a);
        return all;
    }
    void appendQuotation(const TableSP& table) override {
        calls.push_back("appendQuotation(" + std::to_string(table->rows()) + ")");
    }
    ConstantSP submitOrder(const std::string& account, const std::string& label, const ConstantSP&) override {
        return ProbeEngine::text("submit(" + account + "," + label + ")");
    }
    void cancelOrder(const std::string& account, const std::string& label, const std::vector<long long>& ids,
                     const std::string& symbol) override {
        calls.push_back("cancel(" + account + "," + label + "," + std::to_string(ids.size()) + "," + symbol + ")");
    }
    void accountSubscribeIndicator(const std::string& type, const ConstantSP&, const std::string& account) override {
        calls.push_back("subscribe(" + type + "," + account + ")");
    }
    ConstantSP genCryptoIndicatorColumns(Heap*, const std::string& type, const std::string& account) override {
        return ProbeEngine::text("columns(" + type + "," + account + ",heaps " + std::to_string(heaps.size()) + ")");
    }
    // Only the position table decides whether an account counts as given; the other tables in each
    // set are not looked at. Position tables for spot and option give "outputs(spot,-,option)".
    void setRealTimeOutputTable(Heap*, const RealTimeOutputTables& spot, const RealTimeOutputTables& futures,
                                const RealTimeOutputTables& option) override {
        calls.push_back(std::string("outputs(") + (spot.position.isNull() ? "-" : "spot") + "," +
                        (futures.position.isNull() ? "-" : "futures") + "," + (option.position.isNull() ? "-" : "option") +
                        ")");
    }
    ConstantSP getAccountPosition(const std::string& account, const std::string& symbol) override {
        return ProbeEngine::text("position(" + account + "," + symbol + ",heaps " + std::to_string(heaps.size()) + ")");
    }
    ConstantSP getPositionHistory(const std::string& account) override { return ProbeEngine::text("history(" + account + ")"); }
    ConstantSP getEquityHistory(const std::string& account) override { return ProbeEngine::text("equityHistory(" + account + ")"); }
    ConstantSP getTradeHistory(const std::string& account) override { return ProbeEngine::text("trades(" + account + ")"); }
    ConstantSP getSummary(const std::string& account) override { return ProbeEngine::text("summary(" + account + ")"); }
    // Checks the name, unlike the history and summary getters above, which echo any account text.
    // An empty name is refused here too, although getAccount takes it as spot.
    ConstantSP getEquity(const std::string& account) override {
        if (account != "spot" && account != "futures" && account != "option") {
            throw IllegalArgumentException("getEquity", "[PLUGIN::BACKTEST] unknown accountType: " + account);
        }
        return ProbeEngine::text("equity(" + account + ")");
    }

private:
    std::vector<Account> accounts_;
    // Built from this initializer before the constructor body runs, so accounts_ is still empty
    // when the front is constructed. The probe is passed twice, once as each of the front's two
    // arguments.
    CryptoAccountsFront front_{*this, *this};
};

// The multi-asset engine's probe: texts naming each per-account call.
class MultiProbe : public ProbeEngine, public MultiAssetOperations {
public:
    using ProbeEngine::ProbeEngine;
    EngineFront& front() override { return front_; }

    void appendMultiQuotationMsg(Heap*, const DictionarySP& tables) override {
        calls.push_back("appendMulti(" + std::to_string(tables->size()) + ")");
    }
    // Records the call and also returns a Void, so a test has to look in calls for the arguments,
    // not in the answer.
    ConstantSP cancelAccountOrder(Heap*, const std::string& symbol, const std::vector<long long>& ids,
                                  const std::string& label, const std::string& account) override {
        calls.push_back("cancel(" + symbol + "," + std::to_string(ids.size()) + "," + label + "," + account + ")");
        return new Void();
    }
    ConstantSP genAccountIndicatorColumns(const std::string& type, const std::string& account) override {
        return text("columns(" + type + "," + account + ")");
    }
    void setMultiRealTimeOutputTable(Heap*, const RealTimeOutputTables& stock, const RealTimeOutputTables& futures,
                                     const RealTimeOutputTables& option) override {
        // Judges each account by its dailyTotalPortfolios table alone, where CryptoProbe looks at
        // position. Tables for stock only give "outputs(daily,-,-)".
        auto given = [](const RealTimeOutputTables& t) { return t.dailyTotalPortfolios.isNull() ? "-" : "daily"; };
        calls.push_back(std::string("outputs(") + given(stock) + "," + given(futures) + "," + given(option) + ")");
    }
    // This overload would hide the inherited one that takes only a table; the using-declaration
    // after it brings that one back, so a call without an account still records the column count.
    void setSecurityReferenceData(const TableSP&, const std::string& account) override {
        calls.push_back("reference(" + account + ")");
    }
    using ProbeEngine::setSecurityReferenceData;
    ConstantSP getAccountPosition(Heap*, const std::string& symbol, const std::string& account) override {
        return text("position(" + symbol + "," + account + ")");
    }
    ConstantSP getAccountDailyPosition(const std::string& symbol, const std::string& account) override {
        return text("daily(" + symbol + "," + account + ")");
    }
    ConstantSP getAccountTradeDetails(Heap*, const std::string& account) override { return text("trades(" + account + ")"); }
    ConstantSP getAccountLastestPrices(const std::string& symbol, const std::string& account) override {
        return text("prices(" + symbol + "," + account + ")");
    }
    ConstantSP getAccountReturnSummary(Heap*, const std::string& account) override { return text("summary(" + account + ")"); }
    ConstantSP computeAccountRealTimeTotalPortfolios(const std::string& account) override {
        return text("portfolios(" + account + ")");
    }
    ConstantSP getAccountOpenOrders(Heap*, const std::string& symbol, const std::vector<long long>& ids,
                                    const std::string& label, bool queuePosition, const std::string& account) override {
        return text("openOrders(" + symbol + "," + std::to_string(ids.size()) + "," + label + "," +
                    (queuePosition ? "true" : "false") + "," + account + ")");
    }
    ConstantSP getAccountEnableCash(const std::string& account) override { return text("cash(" + account + ")"); }
    // Answers true for any index, so no account is reported as missing.
    bool builtAccount(int) const override { return true; }

private:
    MultiAssetFront front_{*this, *this};
};

// Makes every group build a probe engine while it lives; the groups' own factories come back after.
class ProbeEngines {
public:
    // replaceEngineFactory hands back the factory it displaces, and these are saved in group order
    // so the destructor can match them by index. The new factories capture this, so the object
    // must stay at the same address until it is destroyed.
    ProbeEngines() {
        for (int g = 0; g <= 6; ++g) {
            saved_.push_back(replaceEngineFactory(static_cast<Strategy>(g), [this](Heap* heap, const std::string& name,
                                                                                   BacktestConfig& config,
                                                                                   const ConstantSP& reference) {
                // Set before the class is chosen, so it reflects the latest creation in any probed
                // group, crypto included.
                lastReference = reference;
                // Returns before onCreate, because CryptoProbe is not a ProbeEngine and the hook
                // takes one.
                if (config.strategyGroup == Strategy::cryptocurrency) {
                    return BacktestEngineSP(new CryptoProbe(heap, name, config));
                }
                auto* engine = config.strategyGroup == Strategy::multiAsset ? new MultiProbe(heap, name, config)
                                                                            : new ProbeEngine(heap, name, config);
                // Runs before the engine is handed to the caller, which gives a test its chance to
                // set onInstall, onBatch or failUninitialize ahead of the first call.
                if (onCreate) onCreate(*engine);
                return BacktestEngineSP(engine);
            }));
        }
    }
    ~ProbeEngines() {
        for (int g = 0; g <= 6; ++g) replaceEngineFactory(static_cast<Strategy>(g), saved_[static_cast<std::size_t>(g)]);
    }
    // Leaves a group without a class, as one whose engine has not landed.
    void withhold(Strategy group) { replaceEngineFactory(group, nullptr); }

    ConstantSP lastReference;
    std::function<void(ProbeEngine&)> onCreate;

private:
    std::vector<EngineFactory> saved_;
};

}  // namespace bttest

namespace bttest {

// Ignores its arguments, so the same body can serve callbacks of any parameter count.
inline ConstantSP doNothing(Heap*, std::vector<ConstantSP>&) { return new Void(); }

// A callback of `params` parameters that does nothing.
inline ConstantSP callback(const std::string& name, int params) {
    return Util::createSystemFunction(name, &doNothing, params, params, false);
}

// A configuration the configuration reader accepts for the group.
inline DictionarySP probeConfig(const std::string& group = "stock", int dataType = 1) {
    DictionarySP dict = dictionary();
    dict->set("startDate", date(2024, 1, 2));
    dict->set("endDate", date(2024, 1, 5));
    dict->set("dataType", i32(dataType));
    dict->set("strategyGroup", str(group));
    dict->set("cash", f64(1e6));
    // Only this group gets the credit line, the two interest rates and the three maintenance
    // margin levels, which are listed from highest to lowest.
    if (group == "securityCreditAccount") {
        dict->set("lineOfCredit", f64(1e6));
        dict->set("marginTradingInterestRate", f64(0.05));
        dict->set("secuLendingInterestRate", f64(0.05));
        dict->set("maintenanceMargin", doubles({1.5, 1.3, 1.1}));
    }
    return dict;
}

// The users the ownership rules are tested with: u1 and u2 (plain users) besides "admin".
inline void ensureTestUsers() {
    // A static local is initialised once per process, so the users are created for the first
    // fixture and not again for later ones.
    static const bool created = [] {
        UserManager::createUser("u1", "pw", false);
        UserManager::createUser("u2", "pw", false);
        return true;
    }();
    (void)created;
}

// Member order matters: probes comes first, so the factories are swapped before the session exists
// and restored only after it is gone. The destructor body runs before either member is destroyed,
// so leftover engines are dropped while the probes are still installed.
struct ManagerFixture : testing::Test {
    ProbeEngines probes;
    SessionSP session = HalcyraLib::createSession();

    ManagerFixture() { ensureTestUsers(); }
    ~ManagerFixture() override {
        // Every engine a test left behind goes, whoever made it.
        SessionSP admin = HalcyraLib::createSession();
        // Uses the heap of a new session rather than the fixture's own, which a test may have
        // logged in as another user.
        dropAllBacktestEngines(admin->getHeap());
    }

    Heap* heap() { return session->getHeap(); }
    // A new session is used as it is for "admin". Any other name logs in with "pw", the password
    // ensureTestUsers gives u1 and u2.
    SessionSP sessionOf(const std::string& user) {
        SessionSP s = HalcyraLib::createSession();
        if (user != "admin") s->login(user, "pw");
        return s;
    }

    // The arguments are taken by value because an entry wants a modifiable vector; changes it
    // makes stay in this copy. This form lets a test call on another user's heap, while the one
    // below uses the fixture's.
    static ConstantSP call(Heap* heap, SysFunc entry, std::vector<ConstantSP> args) { return entry(heap, args); }
    ConstantSP call(SysFunc entry, std::vector<ConstantSP> args) { return entry(heap(), args); }
    std::string outcomeOf(SysFunc entry, std::vector<ConstantSP> args) {
        return outcome([&] { entry(heap(), args); });
    }
    // The answer's text, or the error as outcome() words it.
    std::string answerOf(SysFunc entry, std::vector<ConstantSP> args) {
        std::string answer;
        // The text is taken inside the lambda, so an error while turning the answer into a string
        // is reported in the same way as one from the entry itself.
        const std::string failure = outcome([&] { answer = entry(heap(), args)->getString(); });
        return failure == "ok" ? answer : failure;
    }

    // The eleven positional arguments with callbacks every probe accepts.
    static std::vector<ConstantSP> positional(const std::string& name, const DictionarySP& config,
                                              const ConstantSP& reference = null()) {
        return {str(name),
                config,
                reference,
                callback("init", 1),
                callback("before", 1),
                callback("bar", 3),
                callback("snap", 3),
                callback("order", 2),
                callback("trade", 2),
                callback("after", 1),
                callback("final", 1)};
    }
    // Returns the engine handle, which probeOf() takes. A refusal by the manager comes out as an
    // exception, so tests that expect one should go through outcomeOf() with positional().
    ConstantSP create(const std::string& name, const std::string& group = "stock", const ConstantSP& reference = null()) {
        // Bond engines take quotes (2) or bars, not snapshots.
        const int dataType = group == "CFETSBond" || group == "XSHGBond" ? 2 : 1;
        return call(&createBacktestEngine, positional(name, probeConfig(group, dataType), reference));
    }
    // The reference does not keep the engine alive, so it must not be used once the engine has
    // been dropped. The cast accepts a MultiProbe but throws std::bad_cast for a CryptoProbe,
    // which is not a ProbeEngine.
    static ProbeEngine& probeOf(const ConstantSP& handle) {
        LockedEngine engine = BacktestManagerImpl::getInstance()->lockBacktestEngine(handle);
        return dynamic_cast<ProbeEngine&>(*engine);
    }
    // Columns are named c0, c1 and so on, all of type DT_INT. refTable(3) has c0, c1 and c2, which
    // ProbeEngine records as "setSecurityReferenceData(3)".
    static TableSP refTable(int columns = 1) {
        std::vector<std::string> names;
        std::vector<DATA_TYPE> types;
        for (int i = 0; i < columns; ++i) {
            names.push_back("c" + std::to_string(i));
            types.push_back(DT_INT);
        }
        return table(names, types, 1);
    }
    std::vector<std::string> engineNames() {
        ConstantSP list = call(&getBacktestEngineList, {});
        ConstantSP keys = list->keys();
        std::vector<std::string> names;
        for (INDEX i = 0; i < keys->size(); ++i) names.push_back(keys->getString(i));
        // Sorted so that expected lists do not depend on the order in which the dictionary returns
        // its keys.
        std::sort(names.begin(), names.end());
        return names;
    }
};

}  // namespace bttest
