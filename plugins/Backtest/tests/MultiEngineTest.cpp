// The multi-asset engine up to its first quotation: the configurations it refuses, the cash
// dictionary and its accounts, the reference split, the account engines built under it with their
// simulator engines, the strategy's context and the tear-down.
#include <gtest/gtest.h>

#include <cmath>

#include "MultiTestSupport.h"
#include "hcx/ScalarFactory.h"
#include "hcx/simulator/MatchEngine.h"

namespace bttest {
namespace {

using Multi = std::unique_ptr<MultiBacktestEngine>;

class MultiEngine : public MultiFixture {};

// Every simulator engine of the engine's accounts.
std::vector<ConstantSP> simulatorHandles(MultiBacktestEngine& engine) {
    // Gathers the handles into a plain list that a test can keep after the engine has let go of
    // them. The teardown test needs this, as it asks about the same handles again once the
    // accounts are torn down.
    std::vector<ConstantSP> handles;
    for (auto& [code, account] : engine.subEngines) {
        for (const ConstantSP& handle : account->simulatorEngines()) {
            // The pointer is tested before the object, since isNothing would go through a null
            // pointer. An account entry that holds no simulator engine is left out, so the size of
            // the result counts real engines only.
            if (!handle.isNull() && !handle->isNothing()) handles.push_back(handle);
        }
    }
    return handles;
}

// Asks the plugin's own registry, because a handle kept by a test stays a non-null object after
// its engine has been stopped. Testing the handle itself would not tell the two states apart.
bool simulatorExists(const ConstantSP& handle) { return !simulatorPlugin().findEngine(handle).isNull(); }

// Each case takes a configuration with 1000 of stock cash, changes it, and compares the whole
// error text. A change in wording, or in which check fires first, therefore fails the case as
// surely as a missing check does.
TEST_F(MultiEngine, RefusedConfigurationsNameTheirReason) {
    const TableSP futuresOnly = combinedReference({{"IF", 1}});
    struct Case {
        const char* name;
        std::function<void(BacktestConfig&)> change;
        // Handed to make next to the changed configuration; null means that the user gave no
        // reference data.
        ConstantSP reference;
        std::string error;
    };
    auto cash = [](std::vector<std::pair<std::string, ConstantSP>> accounts) {
        // Accounts are captured by value: the returned function runs long after the helper has
        // returned, and a reference to its parameter would dangle by then.
        return [accounts](BacktestConfig& c) {
            // A new dictionary replaces the whole cash entry, so the 1000 of stock cash from the
            // base configuration does not mix with the case's accounts. Its keys are distinct as
            // texts; stock and stocks clash only once they are read as account names.
            DictionarySP d = dictionary();
            for (auto& [k, v] : accounts) d->set(k, v);
            c.configDict->set("cash", d);
        };
    };
    // Rows in the messages count from 0, so X, the second entry of its reference, is reported at
    // row 1. NaN, null and infinite cash all read as null in the message, while a negative amount
    // is shown as given. In the case past the DOUBLE range each 1e308 is finite by itself; only
    // the sum of 2e308 overflows.
    const std::vector<Case> cases{
        {"tick data", [](BacktestConfig& c) { c.dataType = 0; }, nullptr,
         "[PLUGIN::BACKTEST] Only support dataType 1, 3 and 4 in multiAsset backtest."},
        {"tick rows", [](BacktestConfig& c) { c.dataType = 5; }, nullptr,
         "[PLUGIN::BACKTEST] Only support dataType 1, 3 and 4 in multiAsset backtest."},
        {"interval snapshots", [](BacktestConfig& c) { c.dataType = 2; }, nullptr,
         "[PLUGIN::BACKTEST] Only support dataType 1, 3 and 4 in multiAsset backtest."},
        {"callbackForSnapshot 0", [](BacktestConfig& c) { c.configDict->set("callbackForSnapshot", i32(0)); }, nullptr,
         "[PLUGIN::BACKTEST] Not support callbackForSnapshot in multiAsset backtest yet."},
        {"indicator optimize", [](BacktestConfig& c) { c.configDict->set("enableIndicatorOptimize", flag(true)); },
         nullptr, "[PLUGIN::BACKTEST] Not support enableIndicatorOptimize in multiAsset backtest yet."},
        {"matching mode 3", [](BacktestConfig& c) { c.matchingMode = 3; }, nullptr,
         "[PLUGIN::BACKTEST] Not support matching mode 3 in multiAsset backtest yet."},
        {"JIT", [](BacktestConfig& c) { c.jit = true; }, nullptr,
         "[PLUGIN::BACKTEST] Not support JIT mode  in multiAsset backtest yet."},
        {"cash not a dictionary", [](BacktestConfig& c) { c.configDict->set("cash", f64(1.0)); }, nullptr,
         "[PLUGIN::BACKTEST] Invalid config: cash should be a dictionary and the type of key is string."},
        {"text cash", cash({{"stock", str("100")}}), nullptr,
         "[PLUGIN::BACKTEST] The value of cash dictionary should be double."},
        {"stock twice", cash({{"stock", f64(1)}, {"stocks", f64(1)}}), nullptr,
         "[PLUGIN::BACKTEST] Invalid config: the cash of account stock is given twice, as stock and stocks."},
        {"stock in two keys", cash({{"stock,futures", f64(1)}, {"stock", f64(1)}}), nullptr,
         "[PLUGIN::BACKTEST] Invalid config: the cash of account stock is given twice, as stock and stock,futures."},
        {"partial sharing", cash({{"stock,futures", f64(1)}, {"option", f64(1)}}), nullptr,
         "[PLUGIN::BACKTEST] When account sharing is exists, all asset types must share the same account."},
        {"tab in a key", cash({{"stock,\tfutures", f64(1)}}), nullptr,
         "[PLUGIN::BACKTEST] Invalid account string \tfutures."},
        {"empty piece", cash({{"stock,,futures", f64(1)}}), nullptr,
         "[PLUGIN::BACKTEST] Argument account can't be empty."},
        {"unknown account", cash({{"bond", f64(1)}}), nullptr, "[PLUGIN::BACKTEST] Invalid account string bond."},
        {"futures without reference", cash({{"stock", f64(100)}, {"futures", f64(50)}}), nullptr,
         "[PLUGIN::BACKTEST] Miss security reference data of strategy futures."},
        {"futures rows missing", cash({{"futures", f64(50)}, {"option", f64(50)}}), combinedReference({{"X", 0}}),
         "[PLUGIN::BACKTEST] Miss security reference data of strategy futures."},
        {"contract type 5", cash({{"stock", f64(1)}}), combinedReference({{"IF", 1}, {"X", 5}}),
         "[PLUGIN::BACKTEST] Invalid contract type, should be 0, 1, 2, 3, 4. At row 1 (X) of the multi-asset "
         "reference, assetType holds 5."},
        {"null contract type", cash({{"stock", f64(1)}}), combinedReference({{"IF", NULL_INT}}),
         "[PLUGIN::BACKTEST] Invalid contract type, should be 0, 1, 2, 3, 4. At row 0 (IF) of the multi-asset "
         "reference, assetType holds null."},
        {"reference not a table", cash({{"stock", f64(1)}}), f64(1.0),
         "[PLUGIN::BACKTEST] SecurityReference should be a basic table."},
        {"combined column missing", cash({{"stock", f64(1)}}), without(futuresOnly, "optType"),
         "[PLUGIN::BACKTEST] Invalid security info: can't get column optType."},
        // The strategy's figures add the accounts' cash up.
        // 0 leaves an account unbuilt; a missing, infinite or negative cash is refused by name.
        {"NaN cash", cash({{"stock", f64(std::nan(""))}}), nullptr,
         "[PLUGIN::BACKTEST] Invalid config: the cash of account stock is null, should be 0 or above."},
        {"null cash", cash({{"futures", Util::createNullConstant(DT_DOUBLE)}}), futuresOnly,
         "[PLUGIN::BACKTEST] Invalid config: the cash of account futures is null, should be 0 or above."},
        {"infinite cash", cash({{"stock,futures", f64(INFINITY)}}), futuresOnly,
         "[PLUGIN::BACKTEST] Invalid config: the cash of account stock,futures is null, should be 0 or above."},
        {"negative cash", cash({{"stock", f64(1e6)}, {"futures", f64(-5)}}), futuresOnly,
         "[PLUGIN::BACKTEST] Invalid config: the cash of account futures is -5, should be 0 or above."},
        {"cash past the DOUBLE range together", cash({{"stock", f64(1e308)}, {"futures", f64(1e308)}}), futuresOnly,
         "[PLUGIN::BACKTEST] Invalid config: the cash of the accounts adds up beyond the range of DOUBLE."},
        {"a futures contract of trade unit 1e308", cash({{"futures", f64(1)}}),
         [] {
             // Starts from a valid reference and overwrites a single cell, so nothing but the
             // trade unit can be refused. 1e308 is a finite DOUBLE, which means the upper bound of
             // 1e+15 has to catch it. The write relies on getColumn giving the table's own column
             // and not a copy.
             TableSP reference = combinedReference({{"IF", 1}});
             reference->getColumn(std::string("tradeUnit"))->setDouble(0, 1e308);
             return reference;
         }(),
         "[PLUGIN::BACKTEST] Invalid multi-asset reference: column [tradeUnit] holds 1e+308 at row 0 (IF), should be "
         "above 0 and at most 1e+15."},
    };
    for (const Case& c : cases) {
        // Built anew for each case, because the changes write into the configuration and its
        // dictionary and would otherwise carry over to the next case.
        BacktestConfig config = multiConfig({{"stock", f64(1000)}});
        c.change(config);
        // outcome gives the text of the error, or "ok" when nothing was thrown, so a configuration
        // accepted by mistake shows up as "ok" against the expected message.
        EXPECT_EQ(outcome([&] { make(config, c.reference); }), c.error) << c.name;
    }
}

// Two cash keys give two accounts with their own balances, 100 and 50, while the portfolio record
// and the benchmark record are the engine's own objects, compared here by identity. An account
// that made its own record would drop out of the strategy's figures.
TEST_F(MultiEngine, SeparateAccountsEachHaveTheirCashAndReportIntoTheStrategyRecord) {
    Multi engine = make(multiConfig({{"stock", f64(100)}, {"futures", f64(50)}}), combinedReference({{"IF", 1}}));
    ASSERT_EQ(engine->subEngines.size(), 2u);
    EXPECT_FALSE(engine->isSharedAccount);
    ASSERT_NE(engine->stockAccount, nullptr);
    ASSERT_NE(engine->futuresAccount, nullptr);
    // No cash key names option, so its pointer stays null; code that reaches for an account
    // directly has to expect that.
    EXPECT_EQ(engine->optionAccount, nullptr);
    EXPECT_EQ(engine->stockAccount->accountInfo->cash, 100);
    EXPECT_EQ(engine->futuresAccount->accountInfo->cash, 50);
    for (auto& [code, account] : engine->subEngines) {
        EXPECT_EQ(account->strategyPortfolios, engine->strategyPortfolios);
        EXPECT_EQ(account->accountBenchmark, engine->accountBenchmark);
        EXPECT_EQ(account->engineName, engine->engineName) << "accounts carry the engine's name";
        EXPECT_TRUE(account->config.isMultiAssetSubEngine);
        EXPECT_TRUE(account->config.benchmark.empty());
    }
    // The reference row carries contract type 1, but the map holds the strategy group the symbol
    // belongs to. The two numberings differ and must not be exchanged.
    EXPECT_EQ(engine->symbolAssets.at("IF"), Strategy::futures);
    EXPECT_EQ(engine->config.strategyGroup, Strategy::multiAsset);
}

TEST_F(MultiEngine, OneKeyOfEveryAssetSharesOneAccount) {
    const TableSP reference = combinedReference({{"IF", 1}, {"IO", 2}});
    // Blanks around the names are dropped, whereas a tab is refused, as the case table above
    // shows.
    Multi engine = make(multiConfig({{" stock , futures,option ", f64(100)}}), reference);
    ASSERT_EQ(engine->subEngines.size(), 3u);
    EXPECT_TRUE(engine->isSharedAccount);
    for (auto& [code, account] : engine->subEngines) {
        // All three engines point at one accountInfo, so cash spent through one is gone for the
        // others. The 100 is therefore checked once on the engine, not as three balances.
        EXPECT_EQ(account->accountInfo, engine->accountInfo);
        EXPECT_TRUE(account->isSharedAccount);
        // With a common account the sub-engines get no portfolio record of their own to report
        // into, unlike separate accounts, which hold the engine's.
        EXPECT_EQ(account->strategyPortfolios, nullptr);
    }
    EXPECT_EQ(engine->accountInfo->initialCash, 100);
    // A trailing comma ends the list.
    Multi trailing = make(multiConfig({{"stock,", f64(100)}}));
    // One name is left after the comma, so this is an ordinary single account and not a shared
    // one. An empty piece in the middle, as in "stock,,futures", is an error instead.
    EXPECT_FALSE(trailing->isSharedAccount);
    EXPECT_EQ(trailing->subEngines.size(), 1u);
}

TEST_F(MultiEngine, AnAccountWithoutCashHasNoEngine) {
    // Zero is a valid amount that means "do not build this account", so construction succeeds and
    // the refusal comes only when something asks for the stock engine.
    Multi engine = make(multiConfig({{"stock", f64(0.0)}, {"futures", f64(100)}}), combinedReference({{"IF", 1}}));
    EXPECT_EQ(engine->stockAccount, nullptr);
    // The second argument is the name of the calling operation, which is put in front of the
    // message. setPosition below supplies its own name in the same way.
    EXPECT_EQ(outcome([&] { engine->getAccountEngine(Strategy::stock, "submitOrder"); }),
              "[PLUGIN::BACKTEST] submitOrder: the engine of strategy stock doesn't exist.");
    EXPECT_EQ(outcome([&] { engine->setPosition("600000", 100, 10, 10, "stock"); }),
              "[PLUGIN::BACKTEST] setPosition: the engine of strategy stock doesn't exist.");
}

// Matching is case-sensitive and takes the listed spellings alone: stock and option also have a
// plural, but futures has no singular form.
TEST_F(MultiEngine, AccountNamesConvertExactly) {
    const std::vector<std::pair<std::string, std::string>> cases{
        {"stock", "0"},   {"stocks", "0"}, {"futures", "2"},
        {"option", "3"},  {"options", "3"}, {"", "[PLUGIN::BACKTEST] Argument account can't be empty."},
        {"Stock", "[PLUGIN::BACKTEST] Invalid account string Stock."},
        {"future", "[PLUGIN::BACKTEST] Invalid account string future."}};
    for (const auto& [text, expected] : cases) {
        std::string got;
        // got is filled only if the parse returns, so the check below uses the number after "ok"
        // and the error text otherwise. The text = text capture is there because C++17 does not
        // let a lambda capture a structured binding by its plain name.
        const std::string result = outcome([&, text = text] { got = std::to_string(static_cast<int>(MultiBacktestEngine::parseAccountName(text, false))); });
        EXPECT_EQ(result == "ok" ? got : result, expected) << text;
    }
    // With true as second argument an empty name is allowed and means the stock account; with
    // false, as in the cases above, it is an error.
    EXPECT_EQ(MultiBacktestEngine::parseAccountName("", true), Strategy::stock);
}

TEST_F(MultiEngine, CombinedReferenceSplitsWithoutWritingTheUsersTable) {
    // The entries give symbol, contract type, multiplier and option type. Types 1, 2 and 4 go to
    // futures or option, while X with type 0 belongs to neither and must appear in neither result.
    const TableSP reference = combinedReference({{"IF", 1, 300}, {"IO", 2, 100}, {"X", 0}, {"HO", 4, 50, 2}});
    const std::string before = columnText(reference, "assetType");
    Multi engine = make(multiConfig({{"stock", f64(1)}}));
    // Split twice on purpose: a split that adjusted the types inside the user's table would pass
    // the first time and read shifted types the second time.
    for (int pass = 0; pass < 2; ++pass) {
        auto pairs = engine->parseStrategyRef(reference, {Strategy::futures, Strategy::option});
        ASSERT_EQ(pairs.size(), 3u);
        // The result has a fixed place for each asset: 0 for stock, which has no reference here, 1
        // for futures and 2 for option.
        EXPECT_TRUE(pairs[0].second->isNothing());
        TableSP futures = asType<Table>(pairs[1].second);
        TableSP options = asType<Table>(pairs[2].second);
        EXPECT_EQ(columnText(futures, "symbol"), "IF");
        EXPECT_EQ(columnText(futures, "multiplier"), "300");
        EXPECT_EQ(futures->columns(), 8);
        EXPECT_EQ(columnText(options, "symbol"), "IO HO");
        // The underlying's type is the contract type less one: IO has 2 and gives 1, HO has 4 and
        // gives 3. This is the value that must be computed into a new column, never written back
        // into assetType.
        EXPECT_EQ(columnText(options, "underlyingAssetType"), "1 3");
        EXPECT_EQ(columnText(options, "type"), "1 2");
        EXPECT_EQ(columnText(options, "multiplier"), "100 50");
        // The combined table calls this column optType; the option account reads it as type, so
        // the split renames it.
        EXPECT_EQ(options->getColumnName(3), "type");
        EXPECT_EQ(columnText(reference, "assetType"), before) << "pass " << pass;
    }
    // A second engine from the same table builds the same accounts.
    for (int k = 0; k < 2; ++k) {
        Multi built = make(multiConfig({{"futures", f64(1)}, {"option", f64(1)}}), reference);
        // Of the four rows, IF alone reaches futures, and IO and HO reach option. The same sizes
        // for the second engine show that the first left the table as it was.
        EXPECT_EQ(built->futuresAccount->securityReference->size(), 1);
        EXPECT_EQ(built->optionAccount->securityReference->size(), 2);
    }
}

TEST_F(MultiEngine, TheLayoutFollowsTheConfiguredAssetsAndTheColumns) {
    Multi engine = make(multiConfig({{"stock", f64(1)}}));
    // Option only, in the option layout with an adjustment column but no underlyingCode.
    TableSP optionLayout = optionReference({{"IO1"}}, false, true);
    auto pairs = engine->parseStrategyRef(optionLayout, {Strategy::option});
    EXPECT_TRUE(pairs[1].second->isNothing());
    TableSP options = asType<Table>(pairs[2].second);
    EXPECT_EQ(options->columns(), 17) << "the adjustment columns come along without underlyingCode too";
    // With underlyingCode they come along beside it.
    TableSP withCode = optionReference({{"IO1"}}, true, true);
    // One more than the 17 above: the underlyingCode column itself.
    EXPECT_EQ(asType<Table>(engine->parseStrategyRef(withCode, {Strategy::option})[2].second)->columns(), 18);
    // Option only with "optType": the combined names are required.
    TableSP mixed = optionReference({{"IO1"}});
    // Reduces the table to one column under the name optType. That name alone selects the combined
    // layout, so the first column then looked up and missed is symbol; the cell values play no
    // part.
    mixed = Util::createTable({"optType"}, {ConstantSP(mixed->getColumn(3))});
    EXPECT_EQ(outcome([&] { engine->parseStrategyRef(mixed, {Strategy::option}); }),
              "[PLUGIN::BACKTEST] Invalid security info: can't get column symbol.");
    // Futures only in the futures layout; a SYMBOL symbol column serves for STRING.
    auto futures = engine->parseStrategyRef(futuresReference({{"IF"}}, DT_SYMBOL), {Strategy::futures});
    EXPECT_EQ(columnText(asType<Table>(futures[1].second), "symbol"), "IF");
    EXPECT_TRUE(futures[2].second->isNothing());
    // No reference at all: both empty.
    auto none = engine->parseStrategyRef(nullptr, {});
    // Absent parts come back as Nothing objects in their usual places, not as a shorter list, so
    // callers can index the result without checking its size.
    EXPECT_TRUE(none[1].second->isNothing() && none[2].second->isNothing());
}

TEST_F(MultiEngine, OnlyTheFuturesAccountTakesANewReference) {
    Multi engine = make(multiConfig({{"futures", f64(1)}, {"option", f64(1)}}), combinedReference({{"IF", 1}, {"IO", 2}}));
    EXPECT_EQ(outcome([&] { engine->setSecurityReferenceData(futuresReference({{"IC"}}), "option"); }),
              "[PLUGIN::BACKTEST] Only futures account support setSecurityReferenceData.");
    engine->setSecurityReferenceData(futuresReference({{"IC"}}), "futures");
    // The symbol can be looked up at once, although the pending flag below shows that the new
    // reference has still to be taken over.
    EXPECT_EQ(engine->symbolAssets.at("IC"), Strategy::futures);
    EXPECT_TRUE(engine->securityReferencePending);
    Multi stockOnly = make(multiConfig({{"stock", f64(1)}}));
    // The name passes the futures-only check here, so this is the second refusal: the account is
    // of the right kind but was never built.
    EXPECT_EQ(outcome([&] { stockOnly->setSecurityReferenceData(futuresReference({{"IC"}}), "futures"); }),
              "[PLUGIN::BACKTEST] The engine of futures account doesn't exist.");
}

TEST_F(MultiEngine, ThreeAccountsEachGetTheirOwnSimulatorEngineAndTearDownReleasesThem) {
    // Other simulator engines may already be there, so the test compares with this count and not
    // with zero.
    const size_t before = simulatorPlugin().listEngines().size();
    Multi engine = make(multiConfig({{"stock", f64(1)}, {"futures", f64(1)}, {"option", f64(1)}}),
                        combinedReference({{"IF", 1}, {"IO", 2}}));
    std::vector<ConstantSP> handles = simulatorHandles(*engine);
    ASSERT_EQ(handles.size(), 3u);
    for (const ConstantSP& handle : handles) EXPECT_TRUE(simulatorExists(handle));
    // The three are all the simulator engines the accounts made: same-named, so counted, not listed by name.
    EXPECT_EQ(simulatorPlugin().listEngines().size(), before + 3);
    // None is registered by name: a second engine of the same name builds too.
    EXPECT_FALSE(streamEngineExists(engine->engineName + "_backtest"));
    // One already gone does not keep the others.
    std::vector<ConstantSP> first{handles[0]};
    // Stops one engine behind the accounts' back. Uninitialize must still return true and go on to
    // the other two instead of giving up at the missing one.
    simulatorPlugin().stopMatchEngine2(heap(), first);
    EXPECT_TRUE(engine->Uninitialize(heap())->getBool());
    for (const ConstantSP& handle : handles) EXPECT_FALSE(simulatorExists(handle));
    // The handles cover only what the accounts reported; the total returning to its starting value
    // shows that no further engine was left behind.
    EXPECT_EQ(simulatorPlugin().listEngines().size(), before);
}

TEST_F(MultiEngine, TheStrategySeesOneContextThatNamesThisEngine) {
    Multi engine = make(multiConfig({{"stock", f64(1)}, {"futures", f64(1)}}), combinedReference({{"IF", 1}}));
    int initialized = 0;
    ConstantSP seen;
    // The callback writes to the test's locals by reference, so these must outlive the engine's
    // use of it. Keeping args[0] lets the test compare the very object the strategy received.
    FunctionDefSP init = new TestCallback("initialize", [&](std::vector<ConstantSP>& args) {
        ++initialized;
        seen = args[0];
    });
    FunctionDefSP bar = new TestCallback("onBar", [](std::vector<ConstantSP>&) {});
    FunctionDefSP none;
    // Callbacks are told apart by position alone, with a null handle for each one the strategy
    // does not define. Two accounts exist, yet initialize must run once, not once for each
    // account.
    engine->initializeEngine(heap(), init, none, bar, none, none, none, none, none, none, nullptr);
    EXPECT_EQ(initialized, 1);
    EXPECT_EQ(seen.get(), engine->context.get());
    // The context carries the id of the multi-asset engine, not of an account, so a strategy call
    // that goes through it reaches the engine that can choose the account.
    EXPECT_EQ(engine->context->getMember("engine")->getLong(), engine->engineId);
    for (auto& [code, account] : engine->subEngines) {
        EXPECT_EQ(account->context.get(), engine->context.get());
        EXPECT_NE(account->engineId, engine->engineId);
    }
    // The flag is down again once initialize has returned, and that is what makes the later
    // subscribeIndicator call fail.
    EXPECT_FALSE(engine->inInitialize);
    EXPECT_EQ(outcome([&] { engine->subscribeIndicator(heap(), "kline", dictionary(), "stock"); }),
              "[PLUGIN::BACKTEST] Invoke subscribeIndicator should in initialize function.");
    engine->Uninitialize(heap());
}

// What the multi-asset engine decides otherwise than the other engines, as its policy hooks answer:
// no onTimer, and the trade details carry each row's asset type.
TEST_F(MultiEngine, TheMultiAssetRulesAreTheEnginesPolicyHooks) {
    Multi engine = make(multiConfig({{"stock", f64(100)}, {"futures", f64(50)}}), combinedReference({{"IF", 1}}));
    // The hooks are asked through the base class, as shared engine code would do it, so an
    // override that failed to match the base signature would show here.
    BacktestEngine& base = *engine;
    EXPECT_FALSE(base.takesTimers());
    EXPECT_TRUE(base.tradeDetailsShowAssetType());
    // The trade details table has to agree with the hook: the asset type takes the second column,
    // which moves the columns after it by one for anyone who reads them by index.
    EXPECT_EQ(engine->tradeDetails->getColumnName(1), "assetType");
}

}  // namespace
}  // namespace bttest
