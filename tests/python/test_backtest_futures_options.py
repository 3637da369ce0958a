"""The futures and options backtest engines from Python up to their first quotation: creation with
pandas reference tables and the simulator engine each owns, refusals that leave nothing behind,
reference data changes, JIT contexts, and engines left at cv_uninit."""
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv
import test_backtest_bond as bonds
import test_backtest_credit as credit
import test_backtest_multi_asset as multi


def config(group="futures", data_type=1, **changes):
    settings = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-05", "D"),
                "dataType": np.int32(data_type), "strategyGroup": group, "cash": 1e6}
    settings.update(changes)
    return settings


def futures_reference(symbols=("IF2401",), drop=None):
    frame = pd.DataFrame({
        "symbol": list(symbols), "multiplier": [300.0] * len(symbols), "marginRatio": [0.12] * len(symbols),
        "tradeUnit": [1.0] * len(symbols), "priceUnit": [1.0] * len(symbols), "priceTick": [0.2] * len(symbols),
        "commission": [0.000023] * len(symbols),
        "deliveryCommissionMode": np.array([2] * len(symbols), dtype="int32")})
    return frame.drop(columns=[drop]) if drop else frame


def option_reference(asset_type=1, option_type=1, multiplier=10000.0, commission=1.7):
    day = np.datetime64("2024-01-24", "D")
    frame = pd.DataFrame({
        "symbol": ["10006000"], "underlyingAssetType": np.array([asset_type], dtype="int32"),
        "multiplier": [multiplier], "type": np.array([option_type], dtype="int32"), "strikePrice": [2.5],
        "marginRatio": [0.12], "tradeUnit": [1.0], "priceUnit": [1.0], "priceTick": [0.0001],
        "commission": [commission], "deliveryCommissionMode": np.array([1], dtype="int32"),
        "lastTradingDay": np.array([day]), "exerciseDate": np.array([day]), "exerciseSettlementDate": np.array([day])})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update({"symbol": "STRING", "underlyingAssetType": "INT", "type": "INT",
                  "deliveryCommissionMode": "INT", "lastTradingDay": "DATE", "exerciseDate": "DATE",
                  "exerciseSettlementDate": "DATE"})
    return cv.convert_table(frame, types)


def callbacks():
    def initialize(context):
        pass

    def on_snapshot(context, msg, indicators):
        pass
    return {"initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_snapshot)}


def simulator_names():
    return [entry[0] for entry in cv.MatchingEngineSimulator.list()]


def engine_names():
    return sorted(str(name) for name in cv.plugin_backtest_getBacktestEngineList().to_dict())


@pytest.fixture
def made(runtime):
    names = []
    yield names
    for name in names:
        if name in engine_names():
            cv.plugin_backtest_dropBacktestEngine(name)


@pytest.mark.parametrize("group, reference", [("futures", futures_reference), ("universal", futures_reference),
                                              ("option", option_reference)])
def test_each_engine_owns_one_simulator_engine_until_dropped(made, group, reference):
    before = engine_names()
    made.append("fut")
    cv.plugin_backtest_createBacktester("fut", config(group), callbacks(), False, reference())
    assert "fut_backtest" in simulator_names()
    cv.plugin_backtest_dropBacktestEngine("fut")
    assert "fut_backtest" not in simulator_names()
    assert engine_names() == before


@pytest.mark.parametrize("group, settings, reference, message", [
    ("futures", {"dataType": np.int32(2)}, futures_reference,
     "[PLUGIN::BACKTEST] Invalid data type for futures or option engine."),
    ("futures", {}, lambda: futures_reference(drop="commission"),
     "[PLUGIN::BACKTEST] Invalid security info: can't get column commission."),
    ("futures", {"dataType": np.int32(3), "outputQueuePosition": np.int32(1)}, futures_reference,
     "[PLUGIN::BACKTEST] Invalid config: not support the outputQueuePosition in minute or day frequency mode."),
    ("option", {}, lambda: option_reference(asset_type=4),
     "[PLUGIN::BACKTEST] Invalid security info: underlyingAssetType should be 1, 2 or 3."),
    ("option", {}, lambda: option_reference(option_type=3),
     "[PLUGIN::BACKTEST] Invalid security info: option type should be 1(call) or 2(put)."),
])
def test_refused_creations_leave_nothing(runtime, group, settings, reference, message):
    before = engine_names()
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("bad", config(group, **settings), callbacks(), False, reference())
    assert str(info.value) == message
    assert engine_names() == before
    assert "bad_backtest" not in simulator_names()


def test_security_reference_changes(made):
    made.extend(["fut", "opt"])
    futures = cv.plugin_backtest_createBacktester("fut", config(), callbacks(), False, futures_reference())
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setSecurityReferenceData(futures, futures_reference(("IH2401",), drop="commission"))
    assert str(info.value) == "[PLUGIN::BACKTEST] Invalid security info: can't get column commission."
    cv.plugin_backtest_setSecurityReferenceData(futures, futures_reference(("IH2401",)))
    options = cv.plugin_backtest_createBacktester("opt", config("option"), callbacks(), False, option_reference())
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_setSecurityReferenceData(options, futures_reference())
    assert str(info.value).endswith(
        "[PLUGIN::BACKTEST] Only securityCreditAccount or futures backtest engine support setSecurityReference "
        "interface (the universal and multiAsset engines too; not the option engine).")


def test_late_subscriptions_are_refused(made):
    made.append("fut")
    engine = cv.plugin_backtest_createBacktester("fut", config(), callbacks(), False, futures_reference())
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_subscribeIndicator(engine, "snapshot", {"m": cv._global_exec("<mavg(lastPrice, 2)>")})
    assert str(info.value).endswith("[PLUGIN::BACKTEST] Invoke subscribeIndicator should in initialize function.")


@pytest.mark.parametrize("group, reference", [("futures", futures_reference), ("option", option_reference)])
def test_jit_contexts(made, group, reference):
    init = cv._global_exec(
        'def (ctx) { ctx.seen = string(ctx.tradeDate) + "/" + string(ctx.barTime) + "/" + string(ctx.engine) }')
    quote = cv._global_exec("def (ctx, msg, ind) {}")
    before = engine_names()
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("jit", config(group, context={"engine": np.int64(1), "seen": ""}),
                                            {"initialize": init, "onSnapshot": quote}, True, reference())
    assert str(info.value) == ("[PLUGIN::BACKTEST] Invalid config: config context dictionary should't have these "
                               "keys: tradeTime, tradeDate, barTime, engine.")
    assert engine_names() == before
    assert "jit_backtest" not in simulator_names()
    made.extend(["plain", "jit"])
    # Ids count up: the interpreted engine made just before tells the next one's.
    plain = cv.plugin_backtest_createBacktester("plain", config(group), callbacks(), False, reference())
    engine_id = int(cv.plugin_backtest_getContextDict(plain).to_dict()["engine"]) + 1
    engine = cv.plugin_backtest_createBacktester("jit", config(group, context={"seen": "", "n": np.int64(0)}),
                                                 {"initialize": init, "onSnapshot": quote}, True, reference())
    seen = cv._global_exec("def (c) { return c.seen }")(cv.plugin_backtest_getContextDict(engine))
    assert str(seen) == f"2024.01.02/1970.01.01T00:00:00.000/{engine_id}"


def test_cv_uninit_leaves_no_engine(engines_across_uninit):
    before, after = engines_across_uninit("test_backtest_futures_options", """
        cv.plugin_backtest_createBacktester("fut", t.config(), t.callbacks(), False, t.futures_reference())
        cv.plugin_backtest_createBacktester("opt", t.config("option"), t.callbacks(), False, t.option_reference())
    """)
    assert before == {"backtest": ["fut", "opt"], "simulator": ["fut_backtest", "opt_backtest"]}
    assert after == {"backtest": [], "simulator": []}


def small_futures_reference(commission=2.0, mode=1):
    return pd.DataFrame({
        "symbol": ["IF2401"], "multiplier": [10.0], "marginRatio": [0.1], "tradeUnit": [1.0], "priceUnit": [1.0],
        "priceTick": [0.2], "commission": [commission], "deliveryCommissionMode": np.array([mode], dtype="int32")})


def test_initial_short_position_values_the_futures_account(made):
    made.append("acct")
    acct = cv.plugin_backtest_createBacktester("acct", config(cash=100000.0), callbacks(), False, small_futures_reference())
    cv.plugin_backtest_setPosition(acct, "IF2401", np.int64(-5), 100.0, 110.0)
    position = cv.plugin_backtest_getPosition(acct, "IF2401").to_dict()
    assert position["shortPosition"] == 5 and position["lastDayShortPosition"] == 5
    assert position["longPosition"] == 0 and position["shortPositionAvgPrice"] == pytest.approx(100.0)
    row = cv.plugin_backtest_getFuturesTotalPortfolios(acct).to_dict()
    # 5 lots short at 100, marked at 110, a unit of 10, margin 10 %, a fee of 2 a lot: margin
    # 5 * 110 * 10 * 0.1 = 550 at the mark; floating (100 - 110) * 5 * 10 = -500; realized the fee
    # -5 * 2 = -10; equity 100,000 - 500 - 10 = 99,490, of which the cash is what the margin leaves:
    # 99,490 - 550 = 98,940.
    expected = {"margin": 550.0, "floatingPnl": -500.0, "realizedPnl": -10.0, "totalPnl": -510.0, "cash": 98940.0,
                "totalEquity": 99490.0, "netValue": 0.9949, "pnl": -510.0, "totalFee": 10.0}
    assert {key: row[key] for key in expected} == pytest.approx(expected)
    assert cv.plugin_backtest_getAvailableCash(acct) == pytest.approx(98940.0)
    # Asked twice with nothing in between, the row does not change.
    assert cv.plugin_backtest_getFuturesTotalPortfolios(acct).to_dict() == pytest.approx(row)


# Prices the accounts pay for (the option's premium is 10000 a lot a yuan of price).
ONE_ACCOUNT_POSITIONS = [("stock", "600000.XSHG", 10.0), ("futures", "IF2401", 100.0), ("option", "10006000", 1.0)]


def one_account_refusal(group, call, account):
    allowed = 'empty or "stock"' if group == "stock" else f'empty, "stock" or "{group}"'
    return f"The {group} engine has one account: the account of {call} must be {allowed}, not {account}."


@pytest.mark.parametrize("account", ["", "stock", "futures", "option", "bogus"])
@pytest.mark.parametrize("group, symbol, price", ONE_ACCOUNT_POSITIONS, ids=[g for g, _, _ in ONE_ACCOUNT_POSITIONS])
def test_an_account_named_to_setPosition_of_a_one_account_engine_is_taken_only_if_it_names_that_account(
        made, group, symbol, price, account):
    """An engine of one account books the position there, without a word, when the call names that
    account (nothing, "stock" or the engine's kind); another name is refused, as every call of the
    engine refuses it, before any cash is paid: the strategy meant a position elsewhere."""
    engine = one_account_engine(made, group)
    cash = cv.plugin_backtest_getAvailableCash(engine)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        if account in ("", "stock", group):
            cv.plugin_backtest_setPosition(engine, symbol, np.int64(1), price, price, account)
            assert cv.plugin_backtest_getPosition(engine, symbol).to_dict()["longPosition"] == 1
            return
        with pytest.raises(RuntimeError, match=re.escape(one_account_refusal(group, "setPosition", account))):
            cv.plugin_backtest_setPosition(engine, symbol, np.int64(1), price, price, account)
    assert cv.plugin_backtest_getAvailableCash(engine) == pytest.approx(cash)
    assert cv.plugin_backtest_getPosition(engine, symbol).to_dict().get("longPosition", 0) == 0


def one_account_engine(made, group):
    name = f"one_{group}"
    made.append(name)
    reference = {"stock": None, "futures": small_futures_reference(), "option": option_reference()}[group]
    return cv.plugin_backtest_createBacktester(name, config(group, cash=100000.0), callbacks(), False, reference)


@pytest.mark.parametrize("symbol", ["", " ", "\u3000", "\xa0\x1c"], ids=["empty", "blank", "ideographic space",
                                                                         "no-break space and separator"])
@pytest.mark.parametrize("group, price", [("stock", 10.0), ("futures", 100.0), ("option", 5.0), ("multiAsset", 10.0)])
def test_a_position_without_its_symbol_is_refused(made, group, price, symbol):
    """A position without its symbol never matches a quotation: refused, as a row of the initial
    positions table is, with no cash paid for it."""
    if group == "multiAsset":
        made.append("one_multi")
        settings = {**config(group, data_type=3), "cash": {"stock": 1e6, "futures": 1e6}}
        on_bar = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
        engine = cv.plugin_backtest_createBacktester("one_multi", settings, on_bar, False, multi.reference())
        account, cash = ("stock",), 1e6
    else:
        engine, account, cash = one_account_engine(made, group), (), 100000.0
    with pytest.raises(Exception, match=re.escape(
            f'Symbol in initial position should be a non-blank text, not "{symbol}".')):
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(1), price, price, *account)
    assert cv.plugin_backtest_getAvailableCash(engine, *account) == pytest.approx(cash)


CONTRACT_POSITION_BOUNDS = [
    # (group, qty, price, lastPrice, refused argument or None): the bounds the stock and bond positions take
    ("futures", 10**15, 1e-9, 0.0, None),
    ("futures", 2 * 10**15, 1.0, 1.0, "qty holds 2000000000000000"),
    ("futures", -2**62, 1e-300, 1e-300, "qty holds -4611686018427387904"),
    ("futures", 1, 2e15, 2e15, "orderPrice holds 2e+15"),
    ("futures", 1, 1.0, 1.1e15, "lastPrice holds 1.1e+15"),
    ("futures", 1, 1.0, 1e300, "lastPrice holds 1e+300"),
    ("option", -10**15, 1.0, 0.0, None),
    ("option", -2 * 10**15, 1.0, 1.0, "qty holds -2000000000000000"),
    ("option", 1, 1e15 * 1.0000001, 1.0, "orderPrice holds 1.0000001e+15"),
    ("multiFutures", 2 * 10**15, 1.0, 1.0, "qty holds 2000000000000000"),
    ("multiFutures", 1, 2e15, 2e15, "orderPrice holds 2e+15"),
]


@pytest.mark.parametrize("group, qty, price, last_price, refused", CONTRACT_POSITION_BOUNDS)
def test_a_contract_position_is_held_to_the_bounds_other_positions_take(made, group, qty, price, last_price, refused):
    """A futures or option position given to setPosition is held to a magnitude of 1e+15 lots and
    prices above 0 up to 1e+15, as the stock and bond positions: beyond them the first quote would
    value the account in the 1e+24s. A refusal names the argument and the value and changes nothing."""
    if group == "multiFutures":
        made.append("bounds_multi")
        settings = {**config("multiAsset", data_type=3), "cash": {"stock": 1e6, "futures": 1e6}}
        on_bar = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
        engine = cv.plugin_backtest_createBacktester("bounds_multi", settings, on_bar, False, multi.reference())
        symbol, account, kind = multi.FUTURE, ("futures",), "futures"
    else:
        name = f"bounds_{group}"
        made.append(name)
        reference = small_futures_reference(commission=0.0) if group == "futures" else option_reference(commission=0.0)
        engine = cv.plugin_backtest_createBacktester(name, config(group, cash=1e15), callbacks(), False, reference)
        symbol, account, kind = ("IF2401" if group == "futures" else "10006000"), (), group
    cash = cv.plugin_backtest_getAvailableCash(engine, *account)
    if refused is None:
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(qty), price, last_price, *account)
        position = cv.plugin_backtest_getPosition(engine, symbol, *account).to_dict()
        assert position["longPosition"] - position["shortPosition"] == qty, position
        return
    with pytest.raises(RuntimeError, match=re.escape(
            f"Invalid {kind} position given to setPosition: {refused} for {symbol}, should be ")):
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(qty), price, last_price, *account)
    assert cv.plugin_backtest_getAvailableCash(engine, *account) == pytest.approx(cash)
    assert cv.plugin_backtest_getPosition(engine, symbol, *account).to_dict().get("longPosition", 0) == 0


@pytest.mark.parametrize("group, symbol, price", ONE_ACCOUNT_POSITIONS, ids=[g for g, _, _ in ONE_ACCOUNT_POSITIONS])
def test_a_second_position_of_a_symbol_adds_to_the_first_as_carried_over(made, group, symbol, price):
    """Two positions of one symbol add up, and the sum is what the account held the day before:
    the held and the previous day's quantities agree."""
    engine = one_account_engine(made, group)
    cv.plugin_backtest_setPosition(engine, symbol, np.int64(1), price, price)
    cv.plugin_backtest_setPosition(engine, symbol, np.int64(2), price * 2, price * 2)
    position = cv.plugin_backtest_getPosition(engine, symbol).to_dict()
    assert (position["longPosition"], position["lastDayLongPosition"]) == (3, 3), position


# (engine, the account named to setSecurityReferenceData, whether it names the engine's account)
REFERENCE_ACCOUNTS = [("futures", "bogus", False), ("futures", "option", False), ("futures", "stock", True),
                      ("futures", "futures", True), ("futures", "", True), ("securityCreditAccount", "futures", False),
                      ("securityCreditAccount", "securityCreditAccount", True)]


@pytest.mark.parametrize("group, account, taken", REFERENCE_ACCOUNTS)
def test_an_account_named_to_setSecurityReferenceData_of_a_one_account_engine_is_taken_only_if_it_names_that_account(
        made, group, account, taken):
    """The reference table of an engine of one account is that account's: the call takes the names of
    that account without a word and refuses another, as every call of the engine does."""
    name = f"ref_{group}"
    made.append(name)
    if group == "futures":
        settings, reference, given = config(cash=100000.0), small_futures_reference(), callbacks()
    else:
        settings, reference = credit.config(), credit.reference()
        given = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
    engine = cv.plugin_backtest_createBacktester(name, settings, given, False, reference)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        if taken:
            cv.plugin_backtest_setSecurityReferenceData(engine, reference, account)
            return
        with pytest.raises(RuntimeError, match=re.escape(one_account_refusal(group, "setSecurityReferenceData", account))):
            cv.plugin_backtest_setSecurityReferenceData(engine, reference, account)


def test_initial_position_beyond_the_cash_is_refused_with_the_cash_left(made):
    made.append("poor")
    poor = cv.plugin_backtest_createBacktester("poor", config(cash=100.0), callbacks(), False, small_futures_reference())
    with pytest.raises(Exception, match=r"Insufficient available cash to setPosition\. \(Available cash: 100\.000000\)"):
        cv.plugin_backtest_setPosition(poor, "IF2401", np.int64(1), 100.0, 100.0)
    assert cv.plugin_backtest_getAvailableCash(poor) == pytest.approx(100.0)


# The new call's last price values the lots of the contract already held: a refusal gives the
# account's available cash as it stands (what getAvailableCash says), then the figure at that price the
# position was checked against.
@pytest.mark.parametrize("held", [1, -1], ids=["long held", "short held"])
def test_a_refused_position_gives_the_available_cash_and_the_figure_at_the_new_price(made, held):
    made.append("revalued")
    engine = cv.plugin_backtest_createBacktester("revalued", config(cash=1e5), callbacks(), False,
                                                 small_futures_reference())
    cv.plugin_backtest_setPosition(engine, "IF2401", np.int64(held), 10.0, 10.0)
    now = cv.plugin_backtest_getAvailableCash(engine)
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_setPosition(engine, "IF2401", np.int64(100), 3400.0, 3400.0)
    shown = re.fullmatch(r".*\(Available cash: (-?[0-9.]+); (-?[0-9.]+) with the lots of IF2401 already held valued at "
                         r"its new last price 3400\)", str(info.value))
    assert shown, str(info.value)
    assert float(shown.group(1)) == pytest.approx(now, abs=1e-6)
    # the held lot marked from 10 to 3400 gains (long) or loses (short) its move less the margin change
    assert (float(shown.group(2)) > now) == (held > 0)
    assert cv.plugin_backtest_getAvailableCash(engine) == pytest.approx(now)


def test_initial_long_option_pays_premium_and_fee(made):
    made.append("oacct")
    reference = option_reference(multiplier=10.0, commission=1.0)
    acct = cv.plugin_backtest_createBacktester("oacct", config("option", cash=100000.0), callbacks(), False, reference)
    cv.plugin_backtest_setPosition(acct, "10006000", np.int64(1), 5.0, 6.0)
    row = cv.plugin_backtest_getOptionTotalPortfolios(acct).to_dict()
    # 1 call bought at 5, marked at 6, a unit of 10, a fee of 1 a lot, no margin on a bought option:
    # the premium 5 * 10 = 50 and the fee leave cash 100,000 - 50 - 1 = 99,949 and realized -51;
    # market value 6 * 10 = 60, floating (6 - 5) * 10 = 10; equity 99,949 + 60 = 100,009, a pnl of 9.
    expected = {"margin": 0.0, "floatingPnl": 10.0, "realizedPnl": -51.0, "totalPnl": -41.0,
                "totalMarketValue": 60.0, "cash": 99949.0, "totalEquity": 100009.0, "pnl": 9.0, "totalFee": 1.0}
    assert {key: row[key] for key in expected} == pytest.approx(expected)
    assert cv.plugin_backtest_getAvailableCash(acct) == pytest.approx(99949.0)


BIG = 9_000_000_000_000_000_000  # near the 64-bit end, far past the bound of 1e+15
POOR_CASH = "Insufficient available cash to setPosition"
QTY_BOUND = "The value 9000000000000000000 of longPosition is outside its range, above 0 and at most 1e+15."
CONTRACT_QTY_BOUND = "qty holds 9000000000000000000"
SUM_BOUND = "already set for"  # the position a call leaves, with earlier calls, past 1e+15
# (engine, symbol, accepted positions first (qty, price, lastPrice), the refused one, its refusal)
REFUSED_POSITIONS = [
    ("futures", "IF2401", [], (10**15, 100.0, 100.0), POOR_CASH),
    ("futures", "IF2401", [(1, 100.0, 100.0)], (-10**15, 100.0, 120.0), POOR_CASH),
    # A contract quantity is held to 1e+15 lots as well, far from the 64-bit range.
    ("futures", "IF2401", [(10**15, 1e-15, 1e-15)], (BIG, 1e-15, 2e-15), CONTRACT_QTY_BOUND),
    ("option without fee", "10006000", [(10**15, 1e-15, 1e-15)], (BIG, 1e-15, 2e-15), CONTRACT_QTY_BOUND),
    # A stock quantity is held to the initial-positions table's bound of 1e+15, far from the 64-bit range.
    ("stock", "600000.XSHG", [], (10**15, 10.0, 10.0), POOR_CASH),
    ("stock", "600000.XSHG", [(10**15, 1e-15, 1e-15)], (BIG, 1e-15, 2e-15), QTY_BOUND),
    # A long option pays its premium (here 5 x 10000 a lot) and fee, a short one its fee (1.7 a lot).
    ("option", "10006000", [], (1000, 5.0, 5.0), POOR_CASH),
    ("option", "10006000", [(1, 5.0, 5.0)], (1, 5.0, 5.0), POOR_CASH),
    ("option", "10006000", [], (-1_000_000, 5.0, 5.0), POOR_CASH),
    ("multi futures", multi.FUTURE, [], (10**15, 100.0, 100.0), POOR_CASH),
    ("multi option", multi.OPTION, [], (10**9, 25.0, 26.0), POOR_CASH),
    ("multi stock", multi.STOCKS[0], [(10**15, 1e-15, 1e-15)], (BIG, 1e-15, 2e-15), QTY_BOUND),
    # Each call within 1e+15, the position they leave on its side past it.
    ("futures", "IF2401", [(10**15, 1e-15, 1e-15)], (1, 1e-15, 1e-15), SUM_BOUND),
    ("futures", "IF2401", [(-10**15 + 1, 1e-15, 1e-15), (10**15, 1e-15, 1e-15)], (-2, 1e-15, 1e-15), SUM_BOUND),
    ("option without fee", "10006000", [(10**15, 1e-15, 1e-15)], (1, 1e-15, 1e-15), SUM_BOUND),
    ("stock", "600000.XSHG", [(10**15 - 1, 1e-15, 1e-15)], (2, 1e-15, 1e-15), SUM_BOUND),
    ("bond", "B2", [(10**15, 1e-15, 1e-15)], (1, 1e-15, 1e-15), SUM_BOUND),
    ("multi stock", multi.STOCKS[0], [(10**15, 1e-15, 1e-15)], (1, 1e-15, 1e-15), SUM_BOUND),
    # A bond's mark, which its table has no column of, is held to the stock's bound.
    ("bond", "B1", [], (1, 1.0, 2e15), "LastPrice in initial position should greater than zero."),
]


@pytest.mark.parametrize("group, symbol, accepted, refused, text", REFUSED_POSITIONS)
def test_a_refused_position_changes_nothing(made, group, symbol, accepted, refused, text):
    """A refused setPosition is checked before anything is set: no position row, no last price (an
    order on an unquoted contract would otherwise be priced against it), no cash or fee taken."""
    if group.startswith("multi"):
        made.append("one_multi")
        account = (group.split()[1],)
        cash = {"stock": 1e6, "futures": 1e6, **({"option": 2e5} if account == ("option",) else {})}
        contracts = ((multi.FUTURE, 1), (multi.OPTION, 2)) if account == ("option",) else ((multi.FUTURE, 1),)
        settings = {**config("multiAsset", data_type=3), "cash": cash}
        on_bar = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}
        engine = cv.plugin_backtest_createBacktester("one_multi", settings, on_bar, False, multi.reference(contracts))
    elif group == "futures":
        made.append("one_futures")  # no fee, so that the cash does not refuse a sum past the range first
        engine = cv.plugin_backtest_createBacktester("one_futures", config(cash=100000.0), callbacks(), False,
                                                     small_futures_reference(commission=0.0))
        account = ()
    elif group == "bond":
        made.append("one_bond")
        engine = cv.plugin_backtest_createBacktester("one_bond", config("CFETSBond", data_type=2, cash=1e18),
                                                     callbacks(), False, bonds.reference())
        account = ()
    elif group == "option without fee":
        made.append("one_option")  # a premium and no fee the cash pays, so that the range refuses
        engine = cv.plugin_backtest_createBacktester("one_option", config("option", cash=100000.0), callbacks(), False,
                                                     option_reference(multiplier=1.0, commission=0.0))
        account = ()
    else:
        engine, account = one_account_engine(made, group), ()
    for qty, price, last in accepted:
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(qty), price, last, *account)

    def state():
        # engine scalars as Python values: a null (no position yet) compares equal only so
        def values(dictionary):
            return {key: inv.plain(value) for key, value in dictionary.to_dict().items()}
        prices = values(cv.plugin_backtest_getLastestPrices(engine, "", *account))
        return (values(cv.plugin_backtest_getPosition(engine, symbol, *account)), prices,
                values(cv.plugin_backtest_getTotalPortfolios(engine, *account)))
    before = state()
    qty, price, last = refused
    with pytest.raises(Exception, match=re.escape(text)):
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(qty), price, last, *account)
    assert state() == before


# (group, symbol, the initial-positions table holding 1e+15 of the symbol)
TABLE_HOLDS_THE_BOUND = [
    ("stock", "600000.XSHG", {"symbol": ["600000.XSHG"], "longPosition": np.array([10**15], dtype=np.int64),
                              "costPrice": [1e-15], "closePrice": [1e-15]}),
    ("CFETSBond", "B1", {"symbol": ["B1"], "longPosition": np.array([10**15], dtype=np.int64),
                         "longPositionAvgPrice": [1e-15]}),
]


@pytest.mark.parametrize("group, symbol, held", TABLE_HOLDS_THE_BOUND)
def test_set_position_counts_the_initial_positions_table(made, group, symbol, held):
    """The table is added at the first quote, after every call: a call past the bound with the
    table's row is refused all the same (the position had reached 2e+15)."""
    types = {name: {"symbol": "STRING", "longPosition": "LONG"}.get(name, "DOUBLE") for name in held}
    name = f"table_{group}"
    made.append(name)
    settings = config(group, data_type=2 if group == "CFETSBond" else 1, cash=1e18,
                      setLastDayPosition=cv.convert_table(held, types))
    reference = bonds.reference() if group == "CFETSBond" else None
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks(), False, reference)
    with pytest.raises(Exception, match=re.escape(f"1 added to the {10**15} already set for {symbol}")):
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(1), 1e-15, 1e-15)


# The algorithm order types each one-account engine takes.
ENGINE_ORDER_TYPES = {"stock": "0, 5, 6", "futures": "0, 5, 6, 8, 9", "option": "0, 8, 9"}


@pytest.mark.parametrize("order_type", [1, 4, 7, 10, -1, 2**31 - 1])
@pytest.mark.parametrize("group", list(ENGINE_ORDER_TYPES))
def test_an_order_type_outside_the_engines_types_is_refused_naming_it(made, group, order_type):
    """A type the engine has no meaning for (7 typed for 6) would go out as a plain order without its
    stop: refused, with or without enableAlgoOrder, before any order is numbered."""
    engine = one_account_engine(made, group)
    order = ("600000.XSHG", np.datetime64("2024-01-02T09:31"), np.int32(5), 10.0, np.int64(100), np.int32(1))
    with pytest.raises(RuntimeError, match=re.escape(
            f"Algorithm order type {order_type} is not one of the {group} engine's: {ENGINE_ORDER_TYPES[group]}.")):
        cv.plugin_backtest_submitOrder(engine, order, "typed", np.int32(order_type))
    assert len(cv.plugin_backtest_getTradeDetails(engine).to_pandas()) == 0


# (engine kind, a type it does not take, its name, the types it takes): every engine names both.
OTHER_ENGINE_ORDER_TYPES = [("stock", 8, "stock", "0, 5, 6"), ("stock", 9, "stock", "0, 5, 6"),
                            ("option", 5, "option", "0, 8, 9"), ("option", 6, "option", "0, 8, 9"),
                            ("credit", 5, "securityCreditAccount", "0"), ("credit", 8, "securityCreditAccount", "0"),
                            ("bond", 5, "CFETSBond", "0"), ("xshg_bond", 1, "XSHGBond", "0"),
                            ("multi", 5, "multiAsset", "0")]


@pytest.mark.parametrize("kind_name, order_type, engine_kind, types", OTHER_ENGINE_ORDER_TYPES,
                         ids=[f"{case[0]}-{case[1]}" for case in OTHER_ENGINE_ORDER_TYPES])
def test_every_engine_names_the_order_type_it_refuses_and_its_own(made, kind_name, order_type, engine_kind, types):
    kind = inv.KINDS[kind_name]()
    engine = inv.idle_engine(made, kind, f"types_{kind_name}", inv.WEEKDAYS[:1])
    order = kind.order(np.datetime64("2024-03-04T09:31", "ms"), kind.price, kind.lot, 1)
    account = (kind.account,) if kind.account else ()
    with pytest.raises(RuntimeError, match=re.escape(
            f"Algorithm order type {order_type} is not one of the {engine_kind} engine's: {types}.")):
        cv.plugin_backtest_submitOrder(engine, order, "typed", np.int32(order_type), *account)


# (call, the account argument in its place) on a one-account engine.
ACCOUNT_CALLS = {
    "getAvailableCash": lambda engine, account: cv.plugin_backtest_getAvailableCash(engine, account),
    "getPosition": lambda engine, account: cv.plugin_backtest_getPosition(engine, "X", account),
    "getDailyPosition": lambda engine, account: cv.plugin_backtest_getDailyPosition(engine, "X", account),
    "getTodayPnl": lambda engine, account: cv.plugin_backtest_getTodayPnl(engine, "X", account),
    "getTradeDetails": lambda engine, account: cv.plugin_backtest_getTradeDetails(engine, account),
    "getTotalPortfolios": lambda engine, account: cv.plugin_backtest_getTotalPortfolios(engine, account),
    "getDailyTotalPortfolios": lambda engine, account: cv.plugin_backtest_getDailyTotalPortfolios(engine, account),
    "getReturnSummary": lambda engine, account: cv.plugin_backtest_getReturnSummary(engine, account),
    "getLastestPrices": lambda engine, account: cv.plugin_backtest_getLastestPrices(engine, "", account),
    "backtestGetOpenOrders": lambda engine, account: cv.plugin_backtest_backtestGetOpenOrders(
        engine, "X", None, "", False, account),
    "cancelOrder": lambda engine, account: cv.plugin_backtest_cancelOrder(engine, "X", None, "", account),
    "genIndicatorColumns": lambda engine, account: cv.plugin_backtest_genIndicatorColumns(engine, "kline", account),
    "submitOrder": lambda engine, account: cv.plugin_backtest_submitOrder(
        engine, ("X", np.datetime64("2024-01-02T09:31"), np.int32(5), 10.0, np.int64(100), np.int32(1)), "",
        np.int32(0), account),
}
OTHER_ACCOUNTS = {"stock": ["futures", "nosuch"], "futures": ["option", "spot"], "option": ["futures", "nosuch"]}


@pytest.mark.parametrize("call", list(ACCOUNT_CALLS))
@pytest.mark.parametrize("group", list(OTHER_ACCOUNTS))
def test_an_account_the_one_account_engine_lacks_is_refused_by_every_call(made, group, call):
    """A strategy written for several accounts, run on an engine of one, must not be answered (or have
    its orders cancelled) for that one account when it names another; its own names are taken."""
    engine = one_account_engine(made, group)
    allowed = 'empty or "stock"' if group == "stock" else f'empty, "stock" or "{group}"'
    for account in OTHER_ACCOUNTS[group]:
        with pytest.raises(RuntimeError, match=re.escape(
                f"The {group} engine has one account: the account of {call} must be {allowed}, not {account}.")):
            ACCOUNT_CALLS[call](engine, account)
    if call == "submitOrder":
        return  # outside a callback the order itself is refused later, whatever the account
    for account in ["", "stock", group]:
        try:
            ACCOUNT_CALLS[call](engine, account)
        except RuntimeError as refusal:
            assert "has one account" not in str(refusal)


@pytest.mark.parametrize("call", list(ACCOUNT_CALLS))
def test_an_account_that_is_no_text_is_refused_alike_by_every_call(made, call):
    engine = one_account_engine(made, "stock")
    for account in (b"stock", 0, np.nan):
        with pytest.raises(RuntimeError, match=re.escape(
                "[PLUGIN::BACKTEST] Invalid data type of argument account, should be STRING.")):
            ACCOUNT_CALLS[call](engine, account)


# (call, its arguments with one past the end, the refusal)
SURPLUS_CALLS = [
    ("getConfig", ("surplus",), "getConfig takes at most one argument (engine), not 2."),
    ("getContextDict", ("surplus",), "getContextDict takes at most one argument (engine), not 2."),
    ("getAvailableCash", ("", "surplus"), "getAvailableCash takes at most two arguments (engine, account), not 3."),
    ("getPosition", ("X", "", "surplus"), "getPosition takes at most three arguments (engine, symbol, account), not 4."),
    ("backtestGetOpenOrders", ("X", None, "", False, "", "surplus"),
     "backtestGetOpenOrders takes at most six arguments (engine, symbol, orderIds, label, outputQueuePosition, "
     "account), not 7."),
    ("cancelOrder", ("X", None, "x", "", "surplus"),
     "cancelOrder takes at most five arguments (engine, symbol, orderIds, label, account), not 6."),
    ("submitOrder", (("X",), "", np.int32(0), "", "surplus"),
     "submitOrder takes at most five arguments (engine, order, label, orderType, account), not 6."),
    ("appendEndMarker", ("surplus",), "appendEndMarker takes at most one argument (engine), not 2."),
]


@pytest.mark.parametrize("call, args, refusal", SURPLUS_CALLS, ids=[case[0] for case in SURPLUS_CALLS])
def test_an_argument_past_a_calls_last_is_refused(made, call, args, refusal):
    """As a Python function refuses more arguments than it has, rather than acting as if they were absent."""
    engine = one_account_engine(made, "stock")
    with pytest.raises(RuntimeError, match=re.escape(refusal)):
        getattr(cv, "plugin_backtest_" + call)(engine, *args)
    # A trailing None is an argument left out.
    assert cv.plugin_backtest_getAvailableCash(engine, "", None) == pytest.approx(100000.0)


@pytest.mark.parametrize("call, args, refusal", [
    ("dropBacktestEngine", ("surplus",), "dropBacktestEngine takes at most one argument (engine), not 2."),
    ("getBacktestEngineList", ("surplus",), "getBacktestEngineList takes no arguments, not 1."),
    ("initialize", ("surplus",), "initialize takes no arguments, not 1."),
], ids=["drop", "list", "initialize"])
def test_an_argument_past_an_engine_free_calls_last_is_refused(made, call, args, refusal):
    one_account_engine(made, "stock")
    lead = ("one_stock",) if call == "dropBacktestEngine" else ()
    with pytest.raises(RuntimeError, match=re.escape(refusal)):
        getattr(cv, "plugin_backtest_" + call)(*lead, *args)
    assert "one_stock" in engine_names()
