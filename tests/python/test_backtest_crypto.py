"""The crypto backtest from Python: a spot and a perpetual account fed with two days of minute bars
from pandas, orders from a Python onBar, funding on the perpetual, results per account, and the
simulator engines gone after the drop."""
import datetime
import warnings
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAY = np.datetime64("2024-01-02", "D")
PRICES = ["close", "open", "low", "high", "volume", "upLimitPrice", "downLimitPrice", "amount"]
BAR_TYPES = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             **{name: "DOUBLE" for name in PRICES}}
SYMBOLS = (("BTCUSDT", 0), ("BTCUSDT-PERP", 2))
FUNDING = [(8, 0.0001, 101.0), (16, 0.0002, 102.0), (24, 0.00005, 103.0)]  # hour, rate, mark price


def at(minutes):
    return DAY.astype("datetime64[ms]") + np.timedelta64(int(minutes) * 60000, "ms")


def bars(days=2, symbols=SYMBOLS):
    rows = []
    for minute in range(days * 1440):
        price = 100.0 + 0.01 * (minute % 1440)
        for symbol, contract in symbols:
            rows.append((contract, symbol, at(minute), DAY + minute // 1440, price, price, price - 0.5, price + 0.5,
                         10.0, 0.0, 0.0, 1000.0))
    return cv.convert_table(pd.DataFrame(rows, columns=list(BAR_TYPES)), BAR_TYPES)


def end_row(minute):
    frame = pd.DataFrame({"contractType": np.array([0], dtype="int32"), "symbol": ["END"],
                          "tradeTime": np.array([at(minute)]), "tradingDay": np.array([DAY + minute // 1440]),
                          **{name: [0.0] for name in PRICES}})
    return cv.convert_table(frame, BAR_TYPES)


def reference(symbols=SYMBOLS):
    n = len(symbols)
    frame = pd.DataFrame({"symbol": [s for s, _ in symbols], "contractType": np.array([c for _, c in symbols], "int32"),
                          "contractSize": [1.0] * n, "marginRatio": [0.1] * n, "tradeUnit": [1.0] * n,
                          "takerRate": [0.0004] * n, "makerRate": [0.0002] * n,
                          "deliveryCommissionMode": np.array([2] * n, dtype="int32")})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")
    return cv.convert_table(frame, types)


def funding_table(rates, times, marks=None):
    frame = pd.DataFrame({"symbol": "BTCUSDT-PERP", "settlementTime": np.array(times, "datetime64[ms]"),
                          "lastFundingRate": rates})
    types = {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"}
    if marks is not None:
        frame["markPrice"] = marks
        types["markPrice"] = "DOUBLE"
    return cv.convert_table(frame, types)


def unnamed_funding_row(table):
    """`table` with the symbol of its last row emptied."""
    frame = table.to_pandas()
    frame.loc[len(frame) - 1, "symbol"] = ""
    return cv.convert_table(frame, {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})


def config(**changes):
    funding = pd.DataFrame({"symbol": ["BTCUSDT-PERP"] * len(FUNDING),
                            "settlementTime": np.array([at(60 * hour) for hour, _, _ in FUNDING]),
                            "lastFundingRate": [rate for _, rate, _ in FUNDING],
                            "markPrice": [mark for _, _, mark in FUNDING]})
    settings = {"startDate": DAY, "endDate": DAY + 5, "dataType": np.int32(3), "strategyGroup": "cryptocurrency",
                "cash": {"spot": 100000.0, "futures": 100000.0, "option": 100000.0},
                "fundingRate": cv.convert_table(funding, {"symbol": "STRING", "settlementTime": "TIMESTAMP",
                                                          "lastFundingRate": "DOUBLE", "markPrice": "DOUBLE"})}
    settings.update(changes)
    return settings


def order(symbol, price, qty=1.0):
    when = np.datetime64("2024-01-02T00:00:00.000")
    return (symbol, "", when, np.int32(5), price, 0.0, 0.0, qty, np.int32(1), 0.0, np.int32(0), when)


def simulator_names(prefix):
    return [entry[0] for entry in cv.MatchingEngineSimulator.list() if entry[0].startswith(prefix)]


@pytest.fixture
def crypto(runtime):
    made = []

    def create(name, callbacks, jit=False, symbols=SYMBOLS, **changes):
        made.append(name)
        return cv.plugin_backtest_createBacktester(name, config(**changes), callbacks, jit, reference(symbols))

    yield create
    for name in made:
        if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine(name)


def test_spot_and_perpetual_accounts_through_a_run(crypto):
    ids = []
    refusals = []

    def initialize(context):
        pass

    def on_bar(context, msg, indicators):
        if ids:
            return
        engine = context["engine"]
        with pytest.raises(Exception) as info:
            cv.plugin_backtest_submitOrder(engine, order("BTCUSDT", 101.0), "l", np.int32(0))
        refusals.append(str(info.value))
        for symbol, account in (("BTCUSDT", "spot"), ("BTCUSDT-PERP", "futures")):
            ids.append(list(cv.plugin_backtest_submitOrder(engine, order(symbol, 101.0), "l", np.int32(0), account)))

    engine = crypto("c1", {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars())
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(2 * 1440))
    assert ids == [[1], [2]]
    assert refusals == ["[PLUGIN::BACKTEST] cryptocurrency submitOrder(engine, msg, label, algoType, account) "
                        "need 5 arguments"]

    position = cv.plugin_backtest_getPosition(engine, "BTCUSDT-PERP", "futures")
    assert Decimal(str(position["longPosition"])) == 1
    equity = cv.plugin_backtest_getTotalPortfolios(engine, "futures").to_pandas().iloc[0]
    assert equity["totalEquity"] == equity["cash"] + equity["margin"] + equity["marketValue"] + equity["floatingPnl"]
    worked = sum(Decimal(str(mark)) * Decimal(str(rate)) for _, rate, mark in FUNDING)
    assert equity["totalFundingFee"] == worked

    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "").to_pandas()
    assert list(daily["accountType"]) == ["spot", "spot", "futures", "futures", "option", "option"]
    trades = cv.plugin_backtest_getTradeDetails(engine, "").to_pandas()
    filled = trades[trades["orderStatus"] == 1]
    assert list(filled["orderId"]) == [1, 2] and list(filled["accountType"]) == ["spot", "futures"]
    summary = cv.plugin_backtest_getReturnSummary(engine, "").to_pandas()
    assert list(summary["accountType"]) == ["spot", "futures", "option"]


def test_the_drop_leaves_no_simulator_engine(crypto):
    engine = crypto("c2", {"initialize": cv.FunctionDef(lambda context: None),
                           "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    assert simulator_names("c2_") == ["c2_spot_backtest", "c2_futures_backtest", "c2_option_backtest"]
    cv.plugin_backtest_dropBacktestEngine("c2")
    assert simulator_names("c2_") == []


@pytest.mark.parametrize("account, symbol, qty, price, text", [
    ("spot", "BTCUSDT", 0.0, 101.0, "order quantity should be greater than zero."),
    ("spot", "BTCUSDT", -1.0, 101.0, "order quantity should be greater than zero."),
    # Below the eighth decimal place: a quantity of 0.
    ("spot", "BTCUSDT", 1e-12, 101.0, "order quantity should be greater than zero."),
    # A NaN arrives as the decimal null.
    ("futures", "BTCUSDT-PERP", float("nan"), 101.0, "order quantity should be greater than zero."),
    ("futures", "BTCUSDT-PERP", -1.0, 101.0, "order quantity should be greater than zero."),
    ("futures", "BTCUSDT-PERP", 1.0, float("nan"), "order price should greater than zero."),
    # Beyond a decimal of 8 places.
    ("futures", "BTCUSDT-PERP", 1.0, 1e308, "order price is out of range."),
    ("spot", "BTCUSDT", 1e31, 101.0, "order quantity is out of range."),
    # Within eight places each, yet their product, the order's value, is not.
    ("futures", "BTCUSDT-PERP", 1.0, 1e30,
     "The order value, price 1e+30 by quantity 1, is beyond what a decimal of eight places holds: Decimal mul overflow."),
    ("spot", "BTCUSDT", 1.0, np.float32(1e30),
     "The order value, price 1e+30 by quantity 1, is beyond what a decimal of eight places holds: Decimal mul overflow."),
    ("spot", "BTCUSDT", Decimal("1000000000000000000000"), 101.0,
     "The order value, price 101 by quantity 1e+21, is beyond what a decimal of eight places holds: "
     "Decimal mul overflow."),
    # A FLOAT is named by the decimal it stands for, not its binary value 4.99999997e-09.
    ("futures", "BTCUSDT-PERP", 1.0, np.float32(5e-9),
     "The order price 5e-09 is not on the price grid 0.00000001 of BTCUSDT-PERP."),
    # A positive price below the grid's first point is off the grid, not "no more than zero".
    ("spot", "BTCUSDT", 1.0, Decimal("1E-9"), "The order price 1e-09 is not on the price grid 0.00000001 of BTCUSDT."),
    ("spot", "BTCUSDT", 1.0, Decimal("-1E-9"), "order price should greater than zero."),
    # An infinite quantity is said to be infinite, as an infinite price is (+inf is greater than zero).
    ("spot", "BTCUSDT", float("inf"), 101.0, "Order quantity can't be infinite."),
    ("futures", "BTCUSDT-PERP", -np.inf, 101.0, "Order quantity can't be infinite."),
    ("spot", "BTCUSDT", Decimal("Infinity"), 101.0, "Order quantity can't be infinite."),
    ("spot", "BTCUSDT", 1.0, float("inf"), "Order price can't be infinite."),
])
def test_an_order_without_a_positive_quantity_or_price_is_refused(crypto, account, symbol, qty, price, text):
    refusals = []

    def on_bar(context, msg, indicators):
        if refusals:
            return
        with pytest.raises(Exception) as info:
            cv.plugin_backtest_submitOrder(context["engine"], order(symbol, price, qty), "l", np.int32(0), account)
        refusals.append(str(info.value))

    engine = crypto("c5", {"initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(1440))
    assert refusals == ["[PLUGIN::BACKTEST] " + text]
    assert len(cv.plugin_backtest_getTradeDetails(engine, "").to_pandas()) == 0
    assert cv.plugin_backtest_getTotalPortfolios(engine, account).to_pandas()["cash"].iloc[0] == 100000


def test_dictionary_messages_hold_every_symbol_of_a_contract_type(crypto):
    """Two spot symbols share contract type 0, which leads the quotation layout: the onBar
    dictionary is keyed by symbol, so neither hides the other."""
    symbols = (("BTCUSDT", 0), ("ETHUSDT", 0), ("BTCUSDT-PERP", 2))
    keys = []

    def on_bar(context, msg, indicators):
        keys.append(sorted(msg.to_dict()))

    engine = crypto("c9", {"initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)},
                    symbols=symbols, msgAsTable=False)
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1, symbols))
    assert keys[0] == ["BTCUSDT", "BTCUSDT-PERP", "ETHUSDT"]
    assert all(k == keys[0] for k in keys)


def run_holding_a_perpetual(crypto, name, frame):
    """One day of bars with a perpetual bought at the first one: the futures account's last figures."""
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(cv.plugin_backtest_submitOrder(context["engine"], order("BTCUSDT-PERP", 101.0), "l",
                                                       np.int32(0), "futures"))

    engine = crypto(name, {"initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(1440))
    return cv.plugin_backtest_getTotalPortfolios(engine, "futures").to_pandas().iloc[0]


def test_a_bar_without_a_price_keeps_the_last_one(crypto):
    """A perpetual held from the first bar meets a bar whose prices are NaN (decimal nulls): it is no
    price, and the run ends where a run with that bar's prices sound ends."""
    def run(name, frame):
        return run_holding_a_perpetual(crypto, name, frame)

    frame = bars(1).to_pandas()
    plain = run("c6", frame.copy())
    holed = frame[frame["symbol"] == "BTCUSDT-PERP"].index[20]
    frame.loc[holed, ["close", "open", "low", "high"]] = np.nan
    odd = run("c7", frame)
    assert Decimal(str(odd["totalEquity"])) != 100000
    for column in ("cash", "margin", "floatingPnl", "totalEquity"):
        assert odd[column] == plain[column], column


def test_a_close_of_0_is_no_price_as_nan_is(crypto):
    """The day's last bar of a held perpetual closes at 0: the position keeps its last price, as
    with a NaN close, instead of being valued at 0."""
    frame = bars(1).to_pandas()
    last = frame[frame["symbol"] == "BTCUSDT-PERP"].index[-1]
    figures = {}
    for name, close in (("c8", np.nan), ("c9", 0.0)):
        holed = frame.copy()
        holed.loc[last, "close"] = close
        figures[name] = run_holding_a_perpetual(crypto, name, holed)
    for column in ("cash", "margin", "floatingPnl", "totalEquity"):
        assert figures["c9"][column] == figures["c8"][column], column


def test_out_of_order_bars_end_the_run(crypto):
    engine = crypto("c3", {"initialize": cv.FunctionDef(lambda context: None),
                           "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    # The same bars again: the first row is earlier than the last one given, both named.
    assert str(info.value) == ("[PLUGIN::BACKTEST] The timestamp of quotation must be incremental. Row 0 (BTCUSDT) "
                               "is at 2024.01.02T00:00:00.000, before a row given earlier (BTCUSDT-PERP) at "
                               "2024.01.02T23:59:00.000.")


@pytest.mark.parametrize("first", ["AAAUSDT-PERP", "BBBUSDT-PERP"])
def test_the_highest_margin_ratio_is_sampled_at_each_bar_not_between_its_rows(engines, first):
    """Two perpetuals held long; at the day's last minute one rises by 20 and the other falls by 5.
    The highest margin ratio is the ratio at that bar, which is the day's closing ratio, whichever
    of the two rows comes first in the group."""
    name = f"crypto_ratio_{first[0]}"
    engines.append(name)
    symbols = sorted(["AAAUSDT-PERP", "BBBUSDT-PERP"], key=lambda s: s != first)
    moves = {0: {}, 1: {}, 2: {"AAAUSDT-PERP": 20.0, "BBBUSDT-PERP": -5.0}, 1440: {}, 1441: {}}
    rows = []
    for minute, changes in moves.items():
        for symbol in symbols:
            price = 100.0 + changes.get(symbol, 0.0)
            rows.append((2, symbol, at(minute), DAY + minute // 1440, price, price, price - 0.5, price + 0.5,
                         10.0, 0.0, 0.0, 1000.0))
    frame = pd.DataFrame(rows, columns=list(BAR_TYPES))
    end = frame.iloc[[-1]].assign(symbol="END")
    reference = pd.DataFrame({"symbol": symbols, "contractType": np.array([2, 2], "int32"), "contractSize": 1.0,
                              "marginRatio": 0.1, "tradeUnit": 1.0, "takerRate": 0.0, "makerRate": 0.0,
                              "deliveryCommissionMode": np.array([2, 2], dtype="int32")})
    types = {name: "DOUBLE" for name in reference.columns}
    types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")

    def on_bar(context, msg, indicators):
        if context["tradeTime"] == at(0):
            for symbol in symbols:
                cv.plugin_backtest_submitOrder(context["engine"], order(symbol, 100.0), "l", np.int32(0), "futures")

    settings = config(endDate=DAY + 1)
    settings["fundingRate"] = cv.convert_table(
        pd.DataFrame({"symbol": pd.Series([], dtype=str), "settlementTime": pd.Series([], dtype="datetime64[ms]"),
                      "lastFundingRate": pd.Series([], dtype=float)}),
        {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)}, False,
        cv.convert_table(reference, types))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([frame, end]), BAR_TYPES))
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "futures").to_pandas()
    summary = cv.plugin_backtest_getReturnSummary(engine, "futures").to_pandas()
    assert daily["marginRatio"].iloc[0] > daily["marginRatio"].iloc[1] > 0
    assert summary["maxMarginRatio"].iloc[0] == daily["marginRatio"].iloc[0]


@pytest.mark.parametrize("changes, text", [
    ({"matchingRatio": 1.5}, "[PLUGIN::BACKTEST] Invalid config: matchingRatio must not larger than 1 or less than 0, not 1.5."),
    ({"fundingRate": None}, "[PLUGIN::BACKTEST] Invalid config: fundingRate must be a table."),
    ({"cash": {"spot": 1.0, "futures": 1.0}}, "[PLUGIN::BACKTEST] please set cash for option"),
    ({"cash": {}}, "[PLUGIN::BACKTEST] please set cash for spot"),  # no value to tell a type: still a dictionary
    # a key naming no account holds cash no account gets
    ({"cash": {"spot": 1.0, "futures": 1.0, "option": 1.0, "margin": 5e6}},
     "[PLUGIN::BACKTEST] Invalid account string margin."),
    ({"cash": {"spot": 1.0, "futures": 1.0, "option": 1.0, "Spot": 1.0}}, "[PLUGIN::BACKTEST] Invalid account string Spot."),
    ({"cash": {"spot": 1.0, "futures": 1.0, "option": 1.0, "": 1.0}}, "[PLUGIN::BACKTEST] Invalid account string ."),
    ({"cash": {"spot": 1.0, "futures": 1.0, "options": 1.0}}, "[PLUGIN::BACKTEST] Invalid account string options."),
    # "perp" names the futures account, as at every call: with "futures" beside it the account has two
    ({"cash": {"spot": 1.0, "futures": 1.0, "perp": 2.0, "option": 1.0}},
     "[PLUGIN::BACKTEST] Invalid config: the cash of account futures is given twice, as futures and perp."),
    # A settlement without its rate or time is refused when the engine is made, not when its time comes.
    ({"fundingRate": lambda: funding_table([0.0001, float("nan")], [at(60), at(120)])},
     "[PLUGIN::BACKTEST] Invalid table for fundingRate: column [lastFundingRate] is empty at row 1 (BTCUSDT-PERP): "
     "a settlement needs its time and its rate."),
    ({"fundingRate": lambda: funding_table([float("inf")], [at(60)])},
     "[PLUGIN::BACKTEST] Invalid table for fundingRate: column [lastFundingRate] is empty at row 0 (BTCUSDT-PERP): "
     "a settlement needs its time and its rate."),
    ({"fundingRate": lambda: funding_table([0.0001], [np.datetime64("NaT", "ms")])},
     "[PLUGIN::BACKTEST] Invalid table for fundingRate: column [settlementTime] is empty at row 0 (BTCUSDT-PERP): "
     "a settlement needs its time and its rate."),
    # A rate may be below 0; beyond what a decimal holds it is refused by its value, not its type.
    ({"fundingRate": lambda: funding_table([-0.0001, 1e35], [at(60), at(120)])},
     "[PLUGIN::BACKTEST] Invalid table for fundingRate: column [lastFundingRate] holds 1e+35 at row 1 "
     "(BTCUSDT-PERP): a rate is empty or a number of magnitude below 1.7e+30."),
    ({"fundingRate": lambda: funding_table([0.0001, -1e35], [at(60), at(120)])},
     "[PLUGIN::BACKTEST] Invalid table for fundingRate: column [lastFundingRate] holds -1e+35 at row 1 "
     "(BTCUSDT-PERP): a rate is empty or a number of magnitude below 1.7e+30."),
    ({"fundingRate": lambda: unnamed_funding_row(funding_table([0.0001, 0.0001], [at(60), at(120)]))},
     "[PLUGIN::BACKTEST] Invalid table for fundingRate: column [symbol] is empty at row 1: a settlement needs its "
     "symbol."),
    # A mark price is a price: beyond what a decimal holds, or below 0, it gets the price rule's refusal.
    ({"fundingRate": lambda: funding_table([0.0001, 0.0001], [at(60), at(120)], [100.0, 1e300])},
     "[PLUGIN::BACKTEST] The quote column markPrice holds 1e+300 at row 1 (BTCUSDT-PERP): a price is empty or a "
     "number from 0 and below 1.7e+30."),
    ({"fundingRate": lambda: funding_table([0.0001], [at(60)], [-1.0])},
     "[PLUGIN::BACKTEST] The quote column markPrice holds -1 at row 0 (BTCUSDT-PERP): a price is empty or a "
     "number from 0 and below 1.7e+30."),
])
def test_refused_configurations(crypto, changes, text):
    changes = {key: value() if callable(value) else value for key, value in changes.items()}  # tables made at run time
    with pytest.raises(Exception) as info:
        crypto("c4", {"initialize": cv.FunctionDef(lambda context: None),
                      "onBar": cv.FunctionDef(lambda context, msg, indicators: None)}, **changes)
    assert str(info.value).endswith(text)
    assert "c4" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


def test_an_account_without_capital_reports_no_return(crypto):
    engine = crypto("c5", {"initialize": cv.FunctionDef(lambda context: None),
                           "onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
                    cash={"spot": 100000.0, "futures": 100000.0, "option": 0.0})
    cv.plugin_backtest_appendQuotationMsg(engine, bars())
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(2 * 1440))
    summary = cv.plugin_backtest_getReturnSummary(engine, "").to_pandas().set_index("accountType")
    # Nothing to return on is no total loss: null, while the funded accounts report their 0.
    assert summary.loc["option", ["totalReturn", "annualReturn", "maxDrawdown"]].isna().all()
    assert summary.loc["spot", ["totalReturn", "maxDrawdown"]].tolist() == [0.0, 0.0]
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "option").to_pandas()
    assert len(daily) == 2 and daily[["netValue", "totalReturn", "ratio"]].isna().all().all()
    assert daily["totalEquity"].tolist() == [0, 0]


JIT_ON_BAR = """def (ctx, msg, ind) {
  if (ctx.sent == 0) {
    ctx.sent = 1
    submit(ctx.engine, ["BTCUSDT", "", ctx.tradeTime, 5, 101.0, 0.0, 0.0, 1.0, 1, 0.0, 0,
                                             ctx.tradeTime], "l", 0, "spot")
    submit(ctx.engine, ["BTCUSDT-PERP", "", ctx.tradeTime, 5, 101.0, 0.0, 0.0, 1.0, 1, 0.0, 0,
                                             ctx.tradeTime], "l", 0, "futures")
  }
}"""


def test_script_callbacks_compiled_trade_as_python_ones(crypto):
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(1)
            for symbol, account in (("BTCUSDT", "spot"), ("BTCUSDT-PERP", "futures")):
                cv.plugin_backtest_submitOrder(context["engine"], order(symbol, 101.0), "l", np.int32(0), account)

    results = []
    for name, jit, callbacks, context in (
            ("py", False, {"initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)}, None),
            ("jit", True, {"initialize": cv._global_exec("def (ctx) {}"), "onBar": cv._global_exec(JIT_ON_BAR, {"submit": cv.plugin_backtest_submitOrder})},
             {"sent": np.int64(0), "unused": ""})):
        changes = {"context": context} if context else {}
        engine = crypto(name, callbacks, jit=jit, **changes)
        cv.plugin_backtest_appendQuotationMsg(engine, bars())
        cv.plugin_backtest_appendQuotationMsg(engine, end_row(2 * 1440))
        trades = cv.plugin_backtest_getTradeDetails(engine, "").to_pandas()
        results.append(trades[["orderId", "symbol", "direction", "tradePrice", "tradeQty", "orderStatus",
                               "accountType"]])
    # Each account's buy of 1 at 101 is accepted (status 4), then filled at its limit (status 1).
    rows = [(row.orderId, row.symbol, row.orderStatus, row.tradePrice, row.tradeQty, row.accountType)
            for row in results[0].itertuples()]
    assert rows == [(1, "BTCUSDT", 4, 0, 0, "spot"), (1, "BTCUSDT", 1, 101, 1, "spot"),
                    (2, "BTCUSDT-PERP", 4, 0, 0, "futures"), (2, "BTCUSDT-PERP", 1, 101, 1, "futures")]
    pd.testing.assert_frame_equal(results[0], results[1])


QUERYING_ON_BAR = """def (ctx, msg, ind) {
  if (ctx.sent == 0) {
    ctx.sent = 1
    submit(ctx.engine, ["BTCUSDT", "", ctx.tradeTime, 5, 101.0, 0.0, 0.0, 1.0, 1, 0.0, 0, ctx.tradeTime], "l", 0, "spot")
    submit(ctx.engine, ["BTCUSDT-PERP", "", ctx.tradeTime, 5, 101.0, 0.0, 0.0, 1.0, 1, 0.0, 0, ctx.tradeTime], "l", 0,
           "futures")
  }
  for (pair in [["BTCUSDT", "spot"], ["BTCUSDT-PERP", "futures"]]) {
    p = position(ctx.engine, pair[0], pair[1])
    e = portfolios(ctx.engine, pair[1])
    keep(VALUES)
  }
}"""


def test_compiled_position_and_equity_instances_hold_the_interpreted_values(crypto):
    """A compiled run reads positions and equity as instances; an interpreted one as a dictionary
    and a one-row table. Read field by field at every bar, both give the same values."""
    probe = crypto("probe", {"initialize": cv.FunctionDef(lambda context: None),
                             "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    position_fields = list(cv.plugin_backtest_getPosition(probe, "BTCUSDT", "spot").to_dict())
    equity_fields = list(cv.plugin_backtest_getTotalPortfolios(probe, "spot").to_pandas().columns)
    assert "longPosition" in position_fields and "totalEquity" in equity_fields

    runs = {}
    for name, jit, read_position, read_equity in (("interpreted", False, 'p["{}"]', "e.{}[0]"),
                                                   ("compiled", True, "p.{}", "e.{}")):
        kept = []
        values = ", ".join([read_position.format(f) for f in position_fields] +
                           [read_equity.format(f) for f in equity_fields])
        on_bar = cv._global_exec(QUERYING_ON_BAR.replace("VALUES", values), {
            "submit": cv.plugin_backtest_submitOrder, "position": cv.plugin_backtest_getPosition,
            "portfolios": cv.plugin_backtest_getTotalPortfolios,
            "keep": cv.FunctionDef(lambda *row: kept.append(tuple(v.to_python() for v in row)))})
        engine = crypto(name, {"initialize": cv._global_exec("def (ctx) {}"), "onBar": on_bar}, jit=jit,
                        context={"sent": np.int64(0), "unused": ""})
        cv.plugin_backtest_appendQuotationMsg(engine, bars())
        cv.plugin_backtest_appendQuotationMsg(engine, end_row(2 * 1440))
        runs[name] = kept
    assert len(runs["compiled"]) == 2 * 2 * 1440
    assert runs["compiled"] == runs["interpreted"]
    last_futures = dict(zip(position_fields + equity_fields, runs["compiled"][-1]))
    assert last_futures["longPosition"] == 1 and last_futures["accountType"] == "futures"
    assert last_futures["totalFundingFee"] > 0



def reference_with(symbol, column, value):
    """The reference table with one cell of `symbol` changed."""
    table = reference().to_pandas()
    table.loc[table["symbol"] == symbol, column] = value
    types = {name: "DOUBLE" for name in table.columns}
    types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")
    return cv.convert_table(table, types)


@pytest.mark.parametrize("symbol, column, value, message", [
    ("BTCUSDT-PERP", "tradeUnit", float("nan"),
     "tradeUnit of BTCUSDT-PERP is null, should be above 0 and at most 1e+15."),
    ("BTCUSDT-PERP", "tradeUnit", 0.0, "tradeUnit of BTCUSDT-PERP is 0, should be above 0 and at most 1e+15."),
    ("BTCUSDT-PERP", "marginRatio", -0.1, "marginRatio of BTCUSDT-PERP is -0.1, should be above 0 and at most 1e+15."),
    ("BTCUSDT", "contractType", -100, "contractType of BTCUSDT is -100, should be 0, 1, 2 or 3."),
])
def test_reference_values_are_refused_naming_symbol_and_column(engines, symbol, column, value, message):
    engines.append("crypto_refused")
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_createBacktester("crypto_refused", config(), {
            "onBar": cv.FunctionDef(lambda context, msg, indicators: None)}, False, reference_with(symbol, column, value))
    assert str(info.value) == "[PLUGIN::BACKTEST] Invalid security info: " + message
    assert "crypto_refused" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


OFF_REFERENCE = ("but the security reference puts BTCUSDT-PERP in the futures account: its quotes are of "
                 "contractType 1 or 2.")


# (row, column, value, the contractType column's type, the refusal after "[PLUGIN::BACKTEST] "; None:
# taken). Rows alternate BTCUSDT (spot) and BTCUSDT-PERP (a perpetual): a row's contractType names
# the account it goes to, which must hold its symbol by the reference; 1 and 2 both name the futures
# account. A code of another number type is held to its value as given, as the reference's is (not
# cut or wrapped into 0..3); a truth value or a character column is no number column.
AT = "Invalid quotation table: at row "
OF_ANOTHER_TYPE = "Invalid table for Quotation: column [contractType] has invalid type, should be INT."
QUOTE_ACCOUNT_CASES = [
    (3, "contractType", -100, "INT", AT + "3 (BTCUSDT-PERP) contractType is -100, should be 0, 1, 2 or 3."),
    (3, "contractType", None, "INT", AT + "3 (BTCUSDT-PERP) contractType is null, should be 0, 1, 2 or 3."),
    (3, "contractType", 0, "INT", AT + "3 (BTCUSDT-PERP) contractType is 0 (the spot account), " + OFF_REFERENCE),
    (3, "contractType", 3, "INT", AT + "3 (BTCUSDT-PERP) contractType is 3 (the option account), " + OFF_REFERENCE),
    (2, "symbol", "ETHUSDT", "INT", AT + "2 (ETHUSDT) contractType is 0 (the spot account), but no row of the "
                                         "security reference names ETHUSDT: its quotes would reach no account."),
    (3, "contractType", 1, "INT", None),
    (3, "contractType", 2.5, "DOUBLE", AT + "3 (BTCUSDT-PERP) contractType is 2.5, should be 0, 1, 2 or 3."),
    (2, "contractType", -0.5, "DOUBLE", AT + "2 (BTCUSDT) contractType is -0.5, should be 0, 1, 2 or 3."),
    (3, "contractType", 2.5, "DECIMAL64(2)", AT + "3 (BTCUSDT-PERP) contractType is 2.5, should be 0, 1, 2 or 3."),
    (3, "contractType", 2**32 + 2, "LONG",
     AT + "3 (BTCUSDT-PERP) contractType is 4294967298, should be 0, 1, 2 or 3."),
    (2, "contractType", 2**32, "LONG", AT + "2 (BTCUSDT) contractType is 4294967296, should be 0, 1, 2 or 3."),
    (2, "contractType", 0, "BOOL", OF_ANOTHER_TYPE),
    (2, "contractType", 0, "CHAR", OF_ANOTHER_TYPE),
    (3, "contractType", 1, "DOUBLE", None),
    (3, "contractType", 1, "LONG", None),
    (3, "contractType", 1, "SHORT", None),
]
# The NumPy type a column of the given type is made of before conversion.
CODE_ARRAYS = {"LONG": "int64", "BOOL": "bool", "CHAR": "int8", "SHORT": "int16"}


@pytest.mark.parametrize("row, column, value, given, refusal", QUOTE_ACCOUNT_CASES,
                         ids=["-100", "null", "spot code", "option code", "unreferenced", "dated code", "DOUBLE 2.5",
                              "DOUBLE -0.5", "DECIMAL 2.5", "LONG 2^32+2", "LONG 2^32", "BOOL", "CHAR",
                              "DOUBLE 1.0", "LONG 1", "SHORT 1"])
def test_a_bar_of_an_account_its_symbol_is_not_in_is_refused_before_any_row_runs(crypto, capfd, row, column, value,
                                                                                 given, refusal):
    seen = []
    engine = crypto("crypto_bad_bar", {"onBar": cv.FunctionDef(lambda context, msg, indicators: seen.append(1))})
    table = bars(1).to_pandas()
    if column == "contractType":
        table["contractType"] = table["contractType"].astype("float64")
    table.loc[row, column] = value
    if given in CODE_ARRAYS:
        table["contractType"] = table["contractType"].astype(CODE_ARRAYS[given])
    types = {**BAR_TYPES, "contractType": given}
    if refusal is None:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, types))
        assert seen
        return
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, types))
    assert str(info.value) == "[PLUGIN::BACKTEST] " + refusal
    assert seen == []
    assert "unknown contract type" not in capfd.readouterr().err


NO_CONDITION = "[PLUGIN::BACKTEST] Must specify at least one condition in cancelOrder."
# cancelOrder's arguments after the engine: no symbol, no ids, no label, any account.
UNCONDITIONED_CANCELS = [(None, None, None), ("", [], ""), ("", [], "", ""), ("", [], "", "spot"),
                         ("", None, "", "futures")]


def test_a_cancellation_naming_no_order_symbol_or_label_is_refused_and_cancels_nothing(crypto):
    """As on every engine: without a condition the call would cancel every open order, of all three
    accounts when the account is left out or ""."""
    refusals = []

    def on_bar(context, msg, indicators):
        engine = context["engine"]
        if not refusals:
            cv.plugin_backtest_submitOrder(engine, order("BTCUSDT", 90.0), "rest", np.int32(0), "spot")
            cv.plugin_backtest_submitOrder(engine, order("BTCUSDT-PERP", 90.0), "rest", np.int32(0), "futures")
            refusals.append("sent")
            return
        for arguments in UNCONDITIONED_CANCELS:
            with pytest.raises(Exception) as info:
                cv.plugin_backtest_cancelOrder(engine, *arguments)
            refusals.append(str(info.value))

    engine = crypto("c_cancel_nothing", {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars_at([0, 1, 2]))  # the last bar waits for the next
    assert refusals == ["sent"] + [NO_CONDITION] * len(UNCONDITIONED_CANCELS)
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_cancelOrder(engine, None, None, None)
    assert str(info.value) == NO_CONDITION
    assert [len(cv.plugin_backtest_backtestGetOpenOrders(engine, "", [], "", account))
            for account in ("spot", "futures")] == [1, 1]


@pytest.mark.parametrize("cancel, rows, position", [
    (False, [(4, 0, 0), (1, 101, 1)], 1),   # accepted, then filled at the first bar
    (True, [(4, 0, 0), (2, 0, 1)], 0),      # accepted, then its 1 cancelled at the first bar
])
def test_orders_from_initialize_are_matched_against_the_first_bars(crypto, cancel, rows, position):
    """Before the first quotation the accounts already take orders: a limit buy sent from initialize
    (and cancelled there) acts once, stamped with the run's start, against the first bar; one the
    account refuses (a market order has no price yet) raises and leaves no row."""
    refusals = []

    def initialize(context):
        engine = context["engine"]
        ids = cv.plugin_backtest_submitOrder(engine, order("BTCUSDT-PERP", 101.0), "init", np.int32(0), "futures")
        if cancel:
            cv.plugin_backtest_cancelOrder(engine, "", list(ids), "", "futures")
        market = list(order("BTCUSDT", 101.0))
        market[3] = np.int32(0)
        with pytest.raises(Exception) as info:
            cv.plugin_backtest_submitOrder(engine, tuple(market), "init", np.int32(0), "spot")
        refusals.append(str(info.value))

    engine = crypto(f"c_init{int(cancel)}", {"initialize": cv.FunctionDef(initialize),
                                             "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(1440))
    assert refusals == ["[PLUGIN::BACKTEST] order price should greater than zero."]
    trades = cv.plugin_backtest_getTradeDetails(engine, "").to_pandas()
    assert [(row.orderStatus, row.tradePrice, row.tradeQty) for row in trades.itertuples()] == rows
    assert (trades["orderId"] == 1).all() and (trades["accountType"] == "futures").all()
    assert (trades["sendTime"] == pd.Timestamp(DAY)).all()
    # Sent before any quotation, it meets the first bar, which opens at the run's start.
    assert (trades["tradeTime"] == pd.Timestamp(at(0))).all()
    held = cv.plugin_backtest_getPosition(engine, "BTCUSDT-PERP", "futures")["longPosition"]
    assert Decimal(str(held)) == position


def bars_at(minutes, symbols=SYMBOLS):
    """One bar per symbol at each of `minutes` after DAY's midnight."""
    rows = [(contract, symbol, at(minute), DAY + minute // 1440, 100.0, 100.0, 99.5, 100.5, 10.0, 0.0, 0.0, 1000.0)
            for minute in minutes for symbol, contract in symbols]
    return cv.convert_table(pd.DataFrame(rows, columns=list(BAR_TYPES)), BAR_TYPES)


@pytest.mark.parametrize("minutes", [
    [600, 601, 1440 + 600, 1440 + 601],     # each day opens at 10:00
    [0, 1439, 1440 + 1, 2 * 1440 + 720],    # midnight, the day's last minute, a later opening
])
def test_before_trading_is_at_the_days_first_quote_and_its_orders_are_stamped_so(crypto, minutes):
    """beforeTrading's context time, and the stamp of an order sent there, are the day's first quote
    time: never the run's clock before any quote, nor the previous day's last quote."""
    seen = []

    def before(context):
        seen.append((np.datetime64(context["tradeDate"].to_python(), "D"),
                     np.datetime64(context["tradeTime"].to_python(), "ms")))
        when = context["tradeTime"]
        cv.plugin_backtest_submitOrder(context["engine"], ("BTCUSDT", "", when, np.int32(5), 90.0, 0.0, 0.0, 1.0,
                                                           np.int32(1), 0.0, np.int32(0), when),
                                       str(context["tradeDate"]), np.int32(0), "spot")

    engine = crypto(f"c_before{minutes[1]}", {"beforeTrading": cv.FunctionDef(before),
                                              "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars_at(minutes))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(minutes[-1] + 1))
    firsts = {}
    for minute in minutes:
        firsts.setdefault(minute // 1440, minute)
    expected = [(DAY + day, at(minute)) for day, minute in firsts.items()]
    assert seen == expected
    trades = cv.plugin_backtest_getTradeDetails(engine, "spot").to_pandas()
    sent = trades.drop_duplicates("orderId")
    assert list(sent["sendTime"]) == [pd.Timestamp(time) for _, time in expected]


@pytest.mark.parametrize("day, shown", [("1970-01-01", "1970.01.01"), ("1969-12-31", "1969.12.31")])
def test_a_trading_day_on_or_before_1970_01_01_is_refused_before_any_bar_runs(crypto, day, shown):
    # The time is of the run; the trading day, which the engine settles by, has no day of its own.
    calls = []
    engine = crypto(f"c_day{shown}", {"onBar": cv.FunctionDef(lambda context, msg, indicators: calls.append(1))})
    frame = bars_at([600, 601]).to_pandas()
    frame.loc[1, "tradingDay"] = pd.Timestamp(day)
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    assert str(info.value) == (f"[PLUGIN::BACKTEST] The trade date {shown} at row 1 (BTCUSDT-PERP) is before "
                               "1970.01.02: a quotation row's day must be 1970.01.02 or later.")
    assert calls == []


def test_an_end_marker_before_any_quotation_ends_the_run(crypto):
    calls = []
    engine = crypto("c_end", {"initialize": cv.FunctionDef(lambda context: None),
                              "onBar": cv.FunctionDef(lambda context, msg, indicators: None),
                              "finalize": cv.FunctionDef(lambda context: calls.append("finalize"))})
    cv.plugin_backtest_appendEndMarker(engine)
    assert calls == ["finalize"]
    assert len(cv.plugin_backtest_getTradeDetails(engine, "").to_pandas()) == 0
    with pytest.raises(RuntimeError, match=r"^\[PLUGIN::BACKTEST\] The engine was terminated due to receiving the "
                                           r"END quotation\.$"):
        cv.plugin_backtest_appendQuotationMsg(engine, bars(1))


@pytest.mark.parametrize("column, unit, given, expected", [
    ("tradingDay", "datetime64[ms]", "TIMESTAMP", "DATE"),
    ("tradeTime", "datetime64[ns]", "NANOTIMESTAMP", "TIMESTAMP"),
    # a time of day gets the same text as any other wrong time type
    ("tradeTime", "time", "TIME", "TIMESTAMP"),
    ("tradeTime", "time", "SECOND", "TIMESTAMP"),
])
def test_a_day_or_time_column_of_another_type_is_refused(crypto, column, unit, given, expected):
    """A pandas user's day column arrives as TIMESTAMP, a nanosecond time column as NANOTIMESTAMP:
    their integers are no dates or milliseconds, so they are refused as the futures engine refuses
    them, instead of a run that skips every row or reads times a million times too late."""
    engine = crypto("c_day", {"initialize": cv.FunctionDef(lambda context: None),
                              "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    frame = bars(1).to_pandas()
    frame[column] = [t.time() for t in frame[column]] if unit == "time" else frame[column].astype(unit)
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, {**BAR_TYPES, column: given}))
    assert str(info.value) == f"[PLUGIN::BACKTEST] Invalid data type of column {column}, should be {expected}."


# A price or amount column of numbers is read as decimals whatever its number type; one of truth
# values, characters, texts or times holds no prices and is refused before any row runs.
NUMBER_COLUMNS = [
    ("close", "BOOL", lambda v: v > 0, False), ("volume", "BOOL", lambda v: v > 0, False),
    ("close", "CHAR", lambda v: (v % 100).astype("int8"), False), ("high", "STRING", lambda v: v.astype(str), False),
    ("low", "DATE", lambda v: np.full(len(v), DAY), False),
    ("open", "TIMESTAMP", lambda v: np.full(len(v), DAY.astype("datetime64[ms]")), False),
    ("close", "SHORT", lambda v: v.astype("int16"), True), ("close", "INT", lambda v: v.astype("int32"), True),
    ("volume", "LONG", lambda v: v.astype("int64"), True), ("close", "FLOAT", lambda v: v.astype("float32"), True),
    ("close", "DOUBLE", lambda v: v, True), ("close", "DECIMAL64(2)", lambda v: [Decimal(str(x)) for x in v], True),
]


def append_judged(engine, table, column, taken):
    """Appends the table: taken, or refused naming the column before any row runs."""
    if taken:
        cv.plugin_backtest_appendQuotationMsg(engine, table)
        return
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, table)
    assert str(info.value) == (f"[PLUGIN::BACKTEST] Invalid table for Quotation: column [{column}] has invalid type, "
                               "should be DECIMAL128.")


@pytest.mark.parametrize("column, given, values, taken", NUMBER_COLUMNS,
                         ids=[f"{c}-{g}" for c, g, _, _ in NUMBER_COLUMNS])
def test_a_price_column_is_taken_only_if_it_holds_numbers(crypto, column, given, values, taken):
    seen = []
    engine = crypto("c_numbers", {"onBar": cv.FunctionDef(lambda context, msg, indicators: seen.append(1))})
    frame = bars(1).to_pandas().head(4)
    frame[column] = values(frame[column].to_numpy())
    append_judged(engine, cv.convert_table(frame, {**BAR_TYPES, column: given}), column, taken)
    assert bool(seen) == taken


@pytest.mark.parametrize("column, given, taken", [("bidPrice", "BOOL[]", False), ("bidQty", "CHAR[]", False),
                                                   ("bidQty", "INT[]", True), ("bidPrice", "FLOAT[]", True)])
def test_a_snapshot_level_column_is_taken_only_if_it_holds_numbers(crypto, column, given, taken):
    import test_backtest_crypto_cash as snapshot_run
    frame = snapshot_run.snapshots(0).to_pandas()
    frame[column] = [[1, 1]] * len(frame)
    day = np.datetime64(snapshot_run.DAY)
    engine = crypto("c_levels", {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)},
                    dataType=np.int32(1), startDate=day, endDate=day)
    append_judged(engine, cv.convert_table(frame, {**snapshot_run.SNAPSHOT_TYPES, column: given}), column, taken)


# A metric reading the book's array column by row position gives the first book kept, not the book
# of the call: refused at subscribeIndicator naming it, as on every engine, a function of the
# calling session handed the whole column too.
@pytest.mark.parametrize("metric", ["bidPrice[0][0]", "firstOfRows(bidPrice)"])
def test_a_metric_reading_the_book_by_row_position_is_refused_at_subscription(crypto, metric):
    import test_backtest_crypto_cash as snapshot_run
    cv._global_exec("def firstOfRows(x){ return x[0] }")
    answers = []

    def initialize(context):
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot",
                                                  {"x": cv._global_exec(f"<{metric}>")}, "spot")
            answers.append("subscribed")
        except RuntimeError as refusal:
            answers.append(str(refusal))

    day = np.datetime64(snapshot_run.DAY)
    engine = crypto("c_row_position", {"initialize": cv.FunctionDef(initialize),
                                       "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)},
                    dataType=np.int32(1), startDate=day, endDate=day)
    cv.plugin_backtest_appendQuotationMsg(engine, snapshot_run.snapshots(0))
    assert answers == [f"[PLUGIN::BACKTEST] subscribeIndicator: the metric x < {metric} > reads {metric}, a book's "
                       "levels by row position or whole: it would not give the book of each call. Read a level by "
                       "one position, a constant 0 or more, in the metric itself, as bidPrice[0]."]


@pytest.mark.parametrize("symbol, account, opening, closing", [
    ("BTCUSDT", "spot", 1, 3),
    ("BTCUSDT-PERP", "futures", 1, 3),
    ("BTCUSDT-PERP", "futures", 2, 4),
])
def test_on_trade_reports_the_orders_fee_and_traded_value_so_far(crypto, symbol, account, opening, closing):
    """onTrade's totalFee and totalValue are the order's fees and traded value up to this fill: over
    an order's fills they add up to what the account charged and what the fills traded."""
    fills = []

    def on_bar(context, msg, indicators):
        minute = (pd.Timestamp(context["tradeTime"].to_python()) - pd.Timestamp(DAY)) // pd.Timedelta("1min")
        if minute in (1, 30):
            buying = (opening == 1) == (minute == 1)
            direction = opening if minute == 1 else closing
            when = context["tradeTime"]
            sent = (symbol, "", when, np.int32(5), 200.0 if buying else 50.0, 0.0, 0.0, 15.0, np.int32(direction),
                    0.0, np.int32(0), when)
            cv.plugin_backtest_submitOrder(context["engine"], sent, "t", np.int32(0), account)

    def on_trade(context, trade):
        fills.append({key: trade[key].to_python() for key in ("orderId", "tradeValue", "totalFee", "totalValue",
                                                                 "totalVolume")})

    engine = crypto(f"c_fees_{account}_{opening}", {"onBar": cv.FunctionDef(on_bar), "onTrade": cv.FunctionDef(on_trade)},
                    fundingRate=cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                                                 {"symbol": "STRING", "settlementTime": "TIMESTAMP",
                                                  "lastFundingRate": "DOUBLE"}))
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(1440))
    fills = pd.DataFrame(fills)
    assert set(fills["orderId"]) == {1, 2}
    last = fills.groupby("orderId").last()
    traded = fills.groupby("orderId")["tradeValue"].sum()
    assert (last["totalVolume"] == Decimal(15)).all()
    assert (last["totalValue"] == traded).all()
    assert (fills.groupby("orderId")["totalFee"].apply(lambda fees: fees.is_monotonic_increasing)).all()
    charged = cv.plugin_backtest_getTotalPortfolios(engine, account).to_pandas()["totalFee"].iloc[0]
    assert last["totalFee"].sum() == charged > 0


FORMS = ("[PLUGIN::BACKTEST] cryptocurrency submitOrder takes one order as a tuple of 12 fields, or several orders as "
         "a table of 12 columns.")


def order_table(rows, qtys=1.0):
    """Orders as a table: the tuple's twelve fields as columns, in order, named as the caller likes."""
    when = np.datetime64("2024-01-02T00:00:00.000")
    frame = pd.DataFrame({"symbol": [symbol for symbol, _, _ in rows], "source": "", "time": when,
                          "type": np.int32(5), "price": [price for _, price, _ in rows], "low": 0.0, "up": 0.0,
                          "qty": qtys, "direction": np.array([direction for _, _, direction in rows], "int32"),
                          "slippage": 0.0, "validity": np.int32(0), "expire": when})
    return cv.convert_table(frame, {"time": "TIMESTAMP", "expire": "TIMESTAMP"})


def first_bar_answer(crypto, name, message, refusal=RuntimeError):
    """Sends `message()` to the spot account at the first bar: the order ids, or the refusal's text; and the engine."""
    answers = []

    def on_bar(context, msg, indicators):
        if answers:
            return
        try:
            answers.append(list(cv.plugin_backtest_submitOrder(context["engine"], message(), "t", np.int32(0), "spot")))
        except refusal as error:
            answers.append(str(error))

    engine = crypto(name, {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(1440))
    return answers, engine


@pytest.mark.parametrize("message, ids, error", [
    # Each row is one order, numbered in row order and filled as a tuple's would be.
    (lambda: order_table([("BTCUSDT", 101.0, 1), ("BTCUSDT", 102.0, 1)]), [1, 2], None),
    (lambda: order_table([]), [], None),
    # A row the account refuses outright sends no row of the table; the refusal names the row.
    (lambda: order_table([("BTCUSDT", 101.0, 1), ("BTCUSDT", 101.0, 2)]), [],
     "[PLUGIN::BACKTEST] spot does not support sell_open/buy_close. At row 1 (BTCUSDT)."),
    (lambda: order_table([("BTCUSDT", 101.0, 1), ("BTCUSDT-PERP", 101.0, 1)]), [],
     "[PLUGIN::BACKTEST] unknown symbol BTCUSDT-PERP in spot account. At row 1 (BTCUSDT-PERP)."),
    (lambda: order_table([("BTCUSDT", 101.0, 1)] * 3, [1.0, 1.0, 0.0]), [],
     "[PLUGIN::BACKTEST] order quantity should be greater than zero. At row 2 (BTCUSDT)."),
    # A list of tuples is no table: refused, not read as one order.
    (lambda: [order("BTCUSDT", 101.0), order("BTCUSDT", 102.0)], [], FORMS),
    (lambda: {"symbol": "BTCUSDT"}, [], "[PLUGIN::BACKTEST] Msg must be a table or a tuple."),
])
def test_orders_come_as_a_tuple_or_a_table_and_nothing_else_is_taken_silently(crypto, message, ids, error):
    answers, engine = first_bar_answer(crypto, "c_forms", message)
    assert answers == [error if error else ids]
    trades = cv.plugin_backtest_getTradeDetails(engine, "spot").to_pandas()
    assert sorted(set(trades.loc[trades["orderStatus"] == 1, "orderId"])) == ids


@pytest.mark.parametrize("index, value, error", [
    (2, "2024.01.02T00:00:00", "order timestamp should be a TIMESTAMP, but the real type is STRING."),
    (11, "never", "order expireTime should be a TIMESTAMP, but the real type is STRING."),
    (8, "buy", "order direction should be an INT, but the real type is STRING."),
    (4, "101", "order price should be a DECIMAL128, a DOUBLE or an integer, but the real type is STRING."),
    # A date or a time is no amount nor code: as one it would be a count of days, milliseconds or seconds.
    (4, np.datetime64("2024-01-01"), "order price should be a DECIMAL128, a DOUBLE or an integer, but the real type is DATE."),
    (4, datetime.date(2024, 1, 1), "order price should be a DECIMAL128, a DOUBLE or an integer, but the real type is DATE."),
    (4, datetime.datetime(2024, 1, 1),
     "order price should be a DECIMAL128, a DOUBLE or an integer, but the real type is TIMESTAMP."),
    (4, datetime.time(10), "order price should be a DECIMAL128, a DOUBLE or an integer, but the real type is NANOTIME."),
    (7, pd.Timestamp("2024-01-01"),
     "order quantity should be a DECIMAL128, a DOUBLE or an integer, but the real type is TIMESTAMP."),
    (9, np.datetime64("2024-01-01"),
     "order slippage should be a DECIMAL128, a DOUBLE or an integer, but the real type is DATE."),
    (8, np.datetime64("1970-01-02"), "order direction should be an INT, but the real type is DATE."),
    # The time is not read: the account stamps the order with its own clock.
    (2, None, None),
])
def test_an_order_field_of_the_wrong_type_is_refused_by_name(crypto, index, value, error):
    answers = []

    def on_bar(context, msg, indicators):
        if answers:
            return
        fields = list(order("BTCUSDT", 101.0))
        fields[index] = value
        try:
            answers.append(list(cv.plugin_backtest_submitOrder(context["engine"], tuple(fields), "t", np.int32(0), "spot")))
        except RuntimeError as refusal:
            answers.append(str(refusal))

    engine = crypto("c_fields", {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(1440))
    assert answers == ["[PLUGIN::BACKTEST] " + error if error else [1]]


@pytest.mark.parametrize("message, error", [
    # A frame's datetime64 column was taken as seconds since 1970.
    (lambda: pd.DataFrame(dict(zip(["symbol", "source", "time", "type", "price", "low", "up", "qty", "direction",
                                    "slippage", "validity", "expire"], map(lambda v: [v], order("BTCUSDT", 101.0)))))
     .assign(price=pd.Series(["2024-01-01"], dtype="datetime64[s]")),
     "[PLUGIN::BACKTEST] order price should be a DECIMAL128, a DOUBLE or an integer, but the real type is DATETIME."),
    # A timedelta64 is refused as the conversion refuses it anywhere, not with Python's int() error.
    (lambda: order("BTCUSDT", np.timedelta64(100, "s")),
     "Cannot convert timedelta64[s] to Scalar as it is an unsupported numpy dtype."),
    (lambda: order("BTCUSDT", 101.0, np.timedelta64(1, "s")),
     "Cannot convert timedelta64[s] to Scalar as it is an unsupported numpy dtype."),
])
def test_a_time_is_no_amount_in_a_frame_or_as_a_duration(crypto, message, error):
    answers, _ = first_bar_answer(crypto, "c_times", message, Exception)
    assert answers == [error]


def empty_unused_field(name):
    return (f"[PLUGIN::BACKTEST] The order field {name} is empty (None, a NaN or an infinity); it takes a number, "
            "0 when not used.")


def unread_field(name):
    return (f"field '{name}' of submitOrder's orders is not read by the cryptocurrency engine on minute bars "
            "(dataType 3) and is ignored.")


# (the order's fields changed, the door, the answer, what is said): lowerLimit (5), upperLimit (6) and
# slippage (9) are read by no crypto order: a value other than 0 is said once per field, an empty one is
# refused alike whether None, a NaN or an infinity the conversion empties, through a tuple or a frame.
# A tuple of another length than twelve is refused: a field beyond would be dropped without a word.
UNUSED_FIELD_CASES = [
    *[({index: value}, door, empty_unused_field(name), [])
      for index, name in ((5, "lowerLimit"), (6, "upperLimit"), (9, "slippage"))
      for value in (None, float("nan"), float("inf"), -float("inf"), Decimal("Infinity"))
      for door in ("tuple", "frame")],
    *[({index: 0.5}, door, [1], [unread_field(name)])
      for index, name in ((5, "lowerLimit"), (6, "upperLimit"), (9, "slippage")) for door in ("tuple", "frame")],
    ({5: 80.0, 6: 120.0, 9: Decimal("0.5")}, "tuple", [1],
     [unread_field("lowerLimit"), unread_field("upperLimit"), unread_field("slippage")]),
    ({5: 0, 6: Decimal(0), 9: 0.0}, "tuple", [1], []),
    ({12: "extra"}, "tuple", "[PLUGIN::BACKTEST] order tuple should have 12 fields, given 13.", []),
    ({12: float("inf"), 13: 1}, "tuple", "[PLUGIN::BACKTEST] order tuple should have 12 fields, given 14.", []),
]


@pytest.mark.parametrize("changes, door, answer, said", UNUSED_FIELD_CASES)
def test_order_fields_no_crypto_order_reads_are_said_and_an_empty_one_refused(crypto, changes, door, answer, said):
    answers = []

    def on_bar(context, msg, indicators):
        if answers:
            return
        fields = list(order("BTCUSDT", 90.0))
        for index, value in changes.items():
            fields[index:index + 1] = [value]
        sent = tuple(fields) if door == "tuple" else pd.DataFrame([fields], columns=[f"c{i}" for i in range(12)])
        try:
            answers.append(list(cv.plugin_backtest_submitOrder(context["engine"], sent, "t", np.int32(0), "spot")))
        except RuntimeError as refusal:
            answers.append(str(refusal))

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        engine = crypto("c_unused_fields", {"onBar": cv.FunctionDef(on_bar)})
        cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    assert answers == [answer]
    assert [str(w.message) for w in caught] == said


def test_cash_given_as_integers_is_taken(crypto):
    engine = crypto("c_int_cash", {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
                    cash={"spot": 100000, "futures": np.int32(5), "option": 0})
    cash = [cv.plugin_backtest_getAvailableCash(engine, account).to_python()
            for account in ("spot", "futures", "option")]
    assert cash == [Decimal(100000), Decimal(5), Decimal(0)]


# Each account's cash is its own value, whatever the others are given as: converted together, an
# int beside a np.float32 would become a FLOAT (123456789 is 123456792), a np.float32 beside a float
# the double it widens to (0.30000001), an int beside a float a double. A FLOAT between two eighth
# places is its shortest decimal rounded half away from 0, as a DOUBLE or a Decimal of it is.
@pytest.mark.parametrize("cash, expected", [
    ({"spot": np.float32(0.3), "futures": 123456789, "option": 1}, ["0.3", "123456789", "1"]),
    ({"spot": cv.Float(0.3), "futures": np.int64(123456789), "option": 1}, ["0.3", "123456789", "1"]),
    ({"spot": np.float32(0.3), "futures": 0.5, "option": 0.5}, ["0.3", "0.5", "0.5"]),
    ({"spot": 0.5, "futures": 9007199254740993, "option": 1}, ["0.5", "9007199254740993", "1"]),
    ({"spot": np.float32(0.3), "futures": Decimal("123456789.12345678"), "option": 1},
     ["0.3", "123456789.12345678", "1"]),
    ({"spot": np.float32(5e-9), "futures": np.float32(1.5e-8), "option": cv.Float(2.5e-8)},
     ["0.00000001", "0.00000002", "0.00000003"]),
    ({"spot": 5e-9, "futures": 1.5e-8, "option": Decimal("0.000000025")}, ["0.00000001", "0.00000002", "0.00000003"]),
], ids=["float32 beside int", "Float beside int64", "float32 beside float", "int beside float",
        "float32 beside Decimal", "FLOATs between places", "DOUBLE and Decimal between places"])
def test_each_account_cash_is_its_own_value(crypto, cash, expected):
    engine = crypto("c_own_cash", {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}, cash=cash)
    taken = [cv.plugin_backtest_getAvailableCash(engine, account).to_python() for account in ("spot", "futures", "option")]
    assert taken == [Decimal(value) for value in expected]


def funded_long_run(crypto, name, funding):
    """A long of 10 BTCUSDT-PERP bought at minute 0 under `funding`, run to minute 5: the futures
    account's daily rows."""
    symbols = (("BTCUSDT-PERP", 2),)

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]).endswith("00:00:00.000"):
            cv.plugin_backtest_submitOrder(context["engine"], order("BTCUSDT-PERP", 101.0, 10.0), "long",
                                           np.int32(0), "futures")

    engine = crypto(name, {"onBar": cv.FunctionDef(on_bar)}, symbols=symbols, fundingRate=funding)
    cv.plugin_backtest_appendQuotationMsg(engine, bars_at([0, 1, 5], symbols))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(5))
    return cv.plugin_backtest_getDailyTotalPortfolios(engine, "futures").to_pandas()


@pytest.mark.parametrize("rate_type", ["FLOAT", "DOUBLE"])
def test_a_funding_rate_between_places_settles_at_its_decimal_rounded(crypto, rate_type):
    """Rates of 5e-9 and 1.5e-8 are 0.00000001 and 0.00000002 as FLOAT as DOUBLE: 10 held at a
    mark of 100 pay 0.00001 and 0.00002 (a FLOAT read by its binary value would charge 0 and 0.00001)."""
    frame = pd.DataFrame({"symbol": "BTCUSDT-PERP", "settlementTime": np.array([at(2), at(3)], "datetime64[ms]"),
                          "lastFundingRate": [5e-9, 1.5e-8], "markPrice": [100.0, 100.0]})
    funding = cv.convert_table(frame, {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": rate_type,
                                       "markPrice": "DOUBLE"})
    daily = funded_long_run(crypto, f"c_rate_between_{rate_type}", funding)
    assert Decimal(str(daily["totalFundingFee"].iloc[0])) == Decimal("0.00003")


# A settlement whose payment no decimal of eight places holds ends the run naming the funding row.
@pytest.mark.parametrize("rate, mark, shown", [
    (1e30, 100.0, "lastFundingRate 1e+30, markPrice 100"),
    (0.3, 1e29, "lastFundingRate 0.3, markPrice 1e+29"),
], ids=["rate", "mark price"])
def test_a_settlement_beyond_the_decimals_names_its_funding_row(crypto, rate, mark, shown):
    funding = funding_table([0.0001, rate], [at(2), at(3)], [100.0, mark])
    with pytest.raises(RuntimeError) as info:
        funded_long_run(crypto, "c_settlement_overflow", funding)
    assert str(info.value) == (f"[PLUGIN::BACKTEST] The funding of BTCUSDT-PERP settled at 2024.01.02T00:03:00.000 "
                               f"(fundingRate: {shown}) is beyond what a decimal of eight places holds: Decimal mul "
                               "overflow.")


UNREAD_TIME_IN_FORCE = ("field 'timeInForce' of submitOrder's orders is not read by the cryptocurrency engine on "
                        "{} and is ignored.")


# (dataType, the timeInForce of the orders sent at the first and the second quote, what is said): bars
# match every order as a plain one and say so once per engine; snapshots read the field.
@pytest.mark.parametrize("data_type, sent, said", [
    (3, (0, 0), []),
    (3, (1, 2), [UNREAD_TIME_IN_FORCE.format("minute bars (dataType 3)")]),
    (3, (0, 1), [UNREAD_TIME_IN_FORCE.format("minute bars (dataType 3)")]),
    (4, (2, 0), [UNREAD_TIME_IN_FORCE.format("day bars (dataType 4)")]),
    (1, (1, 2), []),
])
def test_a_time_in_force_the_bars_do_not_read_is_said_once(runtime, engines, data_type, sent, said):
    ids = []

    def on_quote(context, msg, indicators):
        if len(ids) < len(sent):
            ids.extend(send_with_time_in_force(context, np.int32(sent[len(ids)])))

    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        run_time_in_force_orders(engines, data_type, on_quote)
    assert [str(w.message) for w in caught] == said
    assert ids == [1, 2]


def send_with_time_in_force(context, time_in_force):
    """A limit buy of one BTCUSDT at 90 on the spot account, stamped now: its ids."""
    now = context["tradeTime"]
    order = ("BTCUSDT", "", now, np.int32(5), Decimal(90), 0, 0, Decimal(1), np.int32(1), 0, time_in_force, now)
    return list(cv.plugin_backtest_submitOrder(context["engine"], order, "tif", np.int32(0), "spot"))


def run_time_in_force_orders(engines, data_type, on_quote):
    from test_backtest_crypto_cancelled_rows import NO_FUNDING, NO_FUNDING_TYPES, START, backtest_quotes
    settings = {"startDate": START.astype("datetime64[D]"), "endDate": START.astype("datetime64[D]") + 2,
                "strategyGroup": "cryptocurrency", "dataType": np.int32(data_type),
                "fundingRate": cv.convert_table(NO_FUNDING, NO_FUNDING_TYPES),
                "cash": {"spot": 100000.0, "futures": 0.0, "option": 0.0}}
    callbacks = {"onSnapshot" if data_type == 1 else "onBar": cv.FunctionDef(on_quote)}
    engines.append("c_time_in_force")
    engine = cv.plugin_backtest_createBacktester("c_time_in_force", settings, callbacks, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, backtest_quotes(data_type, 0, "BTCUSDT"))
    cv.plugin_backtest_appendEndMarker(engine)


# (dataType, whether an empty timeInForce is refused): snapshots fill by it, and read as INT's least
# value it would fill what it can at once and cancel the rest, a code nobody gave: it is refused before
# the order is numbered. Bars read none and take it.
@pytest.mark.parametrize("data_type, refused", [(1, True), (3, False)], ids=["snapshots", "minute bars"])
@pytest.mark.parametrize("empty", [None, np.nan, np.int32(-2**31), np.int8(-128)],
                         ids=["None", "nan", "int32 null", "int8 null"])
def test_an_empty_time_in_force_is_refused_where_it_is_read(runtime, engines, data_type, refused, empty):
    answers = []

    def on_quote(context, msg, indicators):
        if answers:
            return
        try:
            answers.append(send_with_time_in_force(context, empty))
        except RuntimeError as refusal:
            answers.append(str(refusal))
        answers.append(send_with_time_in_force(context, np.int32(0)))

    run_time_in_force_orders(engines, data_type, on_quote)
    empty_text = "[PLUGIN::BACKTEST] The order field timeInForce is empty (a null or a NaN); it takes a code."
    assert answers == ([empty_text, [1]] if refused else [[1], [2]])


def test_a_time_in_force_said_as_an_error_sends_no_order(runtime, engines):
    """A warning the caller turned into an error refuses the order before it is sent or numbered."""
    answers = []

    def on_bar(context, msg, indicators):
        if answers:
            return
        fields = list(order("BTCUSDT", 90.0))
        fields[10] = np.int32(1)
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            try:
                cv.plugin_backtest_submitOrder(context["engine"], tuple(fields), "t", np.int32(0), "spot")
                answers.append("sent")
            except UserWarning as refusal:
                answers.append(str(refusal))
        answers.append(list(cv.plugin_backtest_submitOrder(context["engine"], order("BTCUSDT", 90.0), "t", np.int32(0),
                                                           "spot")))

    engines.append("c_time_in_force_error")
    engine = cv.plugin_backtest_createBacktester("c_time_in_force_error", config(), {"onBar": cv.FunctionDef(on_bar)},
                                                 False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(1440))
    assert answers == [UNREAD_TIME_IN_FORCE.format("minute bars (dataType 3)"), [1]]


def test_an_order_from_initialize_is_stamped_with_the_first_quote_that_reaches_it(crypto):
    """A first trading day that opens the evening before its date (days of UTC+8 run from 16:00 UTC):
    the order sent from initialize reaches the book with the first bar, and its sendTime is that
    bar's time, never a midnight after its own acknowledgement and fill."""
    opening = at(-480)   # 16:00 of the day before DAY, labelled DAY
    rows = [(0, "BTCUSDT", opening + np.timedelta64(minute, "m"), DAY, 100.0, 100.0, 99.5, 100.5, 10.0, 0.0, 0.0,
             1000.0) for minute in range(3)]
    quotes = cv.convert_table(pd.DataFrame(rows, columns=list(BAR_TYPES)), BAR_TYPES)

    def initialize(context):
        cv.plugin_backtest_submitOrder(context["engine"], order("BTCUSDT", 101.0), "init", np.int32(0), "spot")

    engine = crypto("c_init_evening", {"initialize": cv.FunctionDef(initialize),
                                       "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(0))
    trades = cv.plugin_backtest_getTradeDetails(engine, "spot").to_pandas()
    assert list(trades["orderStatus"]) == [4, 1]
    assert (trades["sendTime"] == pd.Timestamp(opening)).all()
    assert (trades["tradeTime"] >= trades["sendTime"]).all()


# Quotes as (minute after DAY's midnight, days after DAY of its tradingDay): two days at midnight,
# and two whose days open the evening before their dates (the first at DAY-1 20:00, the next at
# 21:00 or 00:30).
MIDNIGHT_DAYS = [(0, 0), (1, 0), (1439, 0), (1440 + 1, 1), (1440 + 2, 1)]
EVENING_DAYS = [(-240, 0), (1, 0), (1140, 0), (1260, 1), (1440 + 1, 1), (1440 + 2, 1)]
LATE_EVENING_DAYS = [(-240, 0), (1, 0), (1140, 0), (1440 + 30, 1), (1440 + 31, 1)]


@pytest.mark.parametrize("quoted, settlement, day_fees", [
    (MIDNIGHT_DAYS, 1439.5, [Decimal("1"), Decimal("0")]),   # Monday 23:59:30: Monday's
    (MIDNIGHT_DAYS, 1440, [Decimal("0"), Decimal("1")]),     # Tuesday's midnight: Tuesday's
    (MIDNIGHT_DAYS, 1440 + 720, [Decimal("0"), Decimal("1")]),   # after the last quote: the end's
    # after Monday's last quote (19:00), before Tuesday's first and before Monday's midnight: Monday's,
    # though Monday opened more than 24 hours before
    (EVENING_DAYS, 1200, [Decimal("1"), Decimal("0")]),
    (LATE_EVENING_DAYS, 1200, [Decimal("1"), Decimal("0")]),
    (LATE_EVENING_DAYS, 1440 + 10, [Decimal("0"), Decimal("1")]),   # after Monday's midnight: Tuesday's
    # the last day (opened Monday 21:00) ends 24 hours after its first quote: a settlement after
    # that is beyond the run
    (EVENING_DAYS, 1260 + 1440 + 30, [Decimal("0"), Decimal("0")]),
])
def test_funding_is_booked_on_the_day_its_settlement_falls_in(crypto, quoted, settlement, day_fees):
    """A settlement due after a day's last quote is charged when that day closes, at its last price,
    and counts in its row, if due before the next day's first quote and that day's midnight; one
    due after the run's last quote, within its last day, at the end."""
    rows = [(2, "BTCUSDT-PERP", at(minute), DAY + day, 100.0, 100.0, 99.5, 100.5, 10.0, 0.0, 0.0, 1000.0)
            for minute, day in quoted]
    quotes = cv.convert_table(pd.DataFrame(rows, columns=list(BAR_TYPES)), BAR_TYPES)
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(cv.plugin_backtest_submitOrder(context["engine"], order("BTCUSDT-PERP", 101.0), "long",
                                                       np.int32(0), "futures"))

    rate = 0.01   # of the last price, 100, on a long of 1
    due = DAY.astype("datetime64[ms]") + np.timedelta64(int(settlement * 60000), "ms")
    engine = crypto(f"c_funding_{quoted[0][0]}_{int(settlement * 60)}", {"onBar": cv.FunctionDef(on_bar)},
                    startDate=DAY, endDate=DAY + 1, fundingRate=funding_table([rate], [due]))
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    last = quoted[-1][0]
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(
        end_row(last).to_pandas().assign(tradingDay=DAY + quoted[-1][1]), BAR_TYPES))
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "futures").to_pandas()
    paid = daily["totalFundingFee"].map(Decimal).diff().fillna(daily["totalFundingFee"].map(Decimal).iloc[0])
    assert list(daily["tradeDate"]) == [pd.Timestamp(DAY), pd.Timestamp(DAY + 1)]
    assert list(paid) == day_fees


def perpetual_rows(times_by_symbol):
    """Bars of both perpetual-account symbols at the given minutes after DAY's midnight, price 100."""
    rows = [(2, symbol, at(minute), DAY + minute // 1440, 100.0, 100.0, 99.5, 100.5, 10.0, 0.0, 0.0, 1000.0)
            for symbol, minutes in times_by_symbol.items() for minute in minutes]
    frame = pd.DataFrame(rows, columns=list(BAR_TYPES)).sort_values("tradeTime", kind="stable")
    return cv.convert_table(frame.reset_index(drop=True), BAR_TYPES)


PERPETUALS = (("BTCUSDT-PERP", 2), ("ETHUSDT-PERP", 2))


@pytest.mark.parametrize("data_type, btc, eth, sent_at, expected", [
    # minute bars: BTC last quoted at 00:01, the market buy sent at ETH's 00:03 fills at BTC's close then
    (3, [0, 1, 5], [0, 1, 3, 5], 3, [(4, 3), (1, 3)]),
    # day bars: BTC without a bar on the second day, the buy sent there ends with that day unfilled
    (4, [0, 2880], [0, 1440, 2880], 1440, [(-3, 1440)]),
])
def test_a_market_order_on_a_symbol_quoted_earlier_is_never_stamped_before_it_was_sent(
        crypto, data_type, btc, eth, sent_at, expected):
    """An order's rows come no earlier than the order (minute bars), and a day-bar order is matched
    only against its symbol's bar of the day it is sent on, never an earlier day's."""
    sent = []

    def on_bar(context, msg, indicators):
        if not sent and np.datetime64(context["tradeTime"].to_python(), "ms") == at(sent_at):
            when = context["tradeTime"]
            sent.append(when)
            cv.plugin_backtest_submitOrder(context["engine"], (
                "BTCUSDT-PERP", "", when, np.int32(0), 0.0, 0.0, 0.0, 1.0, np.int32(1), 0.0, np.int32(0), when),
                "market", np.int32(0), "futures")
    engine = crypto(f"c_market_quoted_earlier_{data_type}", {"onBar": cv.FunctionDef(on_bar)},
                    symbols=PERPETUALS, dataType=np.int32(data_type), fundingRate=funding_table([], []))
    cv.plugin_backtest_appendQuotationMsg(engine, perpetual_rows({"BTCUSDT-PERP": btc, "ETHUSDT-PERP": eth}))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(max(btc + eth)))
    trades = cv.plugin_backtest_getTradeDetails(engine, "futures").to_pandas()
    assert [(int(s), t) for s, t in zip(trades["orderStatus"], trades["tradeTime"])] == [
        (status, pd.Timestamp(at(minute))) for status, minute in expected]
    assert (trades["sendTime"] == pd.Timestamp(at(sent_at))).all()


# (contractSize, tradeUnit, marginRatio, contracts bought at 110, margin held at the close of 100,
# equity at the close, with cash 1,000,000 less that margin): the unit and the ratio reach the margin one after another, so a unit or a
# ratio at the small end the reference takes still holds its share of the position's value.
SMALL_FACTOR_CASES = [
    (1e-08, 1.0, 0.1, "1000000000", "100", "999900"),
    (1.0, 1e-08, 0.1, "1000000000", "100", "999900"),
    (1e-04, 1e-05, 0.1, "100000000000", "1000", "999000"),
    (1.5e-04, 1e-04, 1.0, "1000000000", "1500", "999850"),
    (0.5, 1.0, 1e-08, "200", "0.0001", "999000"),
]


def small_factor_run(engines, size, unit, ratio, closes, price, qty):
    """A perpetual of that contractSize, tradeUnit and marginRatio, free of fees, bought (qty at price by a
    limit order) at its first bar and held to the end over `closes`: the engine, ended."""
    minutes = range(len(closes))
    frame = pd.DataFrame({"contractType": 2, "symbol": "BTCUSDT-PERP", "tradeTime": np.array([at(m) for m in minutes]),
                          "tradingDay": DAY, "close": closes, "open": closes, "low": closes, "high": closes,
                          "volume": 1e13, "upLimitPrice": 0.0, "downLimitPrice": 0.0, "amount": 0.0})
    table = reference_with("BTCUSDT-PERP", "contractSize", size).to_pandas()
    table.loc[table["symbol"] == "BTCUSDT-PERP", ["tradeUnit", "marginRatio", "takerRate", "makerRate"]] = \
        [unit, ratio, 0.0, 0.0]
    types = {name: "DOUBLE" for name in table.columns}
    types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")

    def on_bar(context, msg, indicators):
        if context["tradeTime"].to_python() == at(0):
            now = context["tradeTime"]
            cv.plugin_backtest_submitOrder(context["engine"], ("BTCUSDT-PERP", "", now, np.int32(5), Decimal(price),
                                                               0.0, 0.0, Decimal(qty), np.int32(1), 0.0, np.int32(0),
                                                               now), "long", np.int32(0), "futures")

    engines.append("crypto_small_factors")
    engine = cv.plugin_backtest_createBacktester(
        "crypto_small_factors", config(endDate=DAY, cash={"spot": 0.0, "futures": 1e6, "option": 0.0},
                                       fundingRate=funding_table([], [])),
        {"onBar": cv.FunctionDef(on_bar)}, False, cv.convert_table(table, types))
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    cv.plugin_backtest_appendEndMarker(engine)
    return engine


@pytest.mark.parametrize("size, unit, ratio, qty, margin, equity", SMALL_FACTOR_CASES)
def test_a_small_unit_or_margin_ratio_keeps_its_share_of_the_margin(engines, size, unit, ratio, qty, margin, equity):
    engine = small_factor_run(engines, size, unit, ratio, [110.0, 110.0, 100.0, 100.0], "110", qty)
    details = cv.plugin_backtest_getTradeDetails(engine, "futures").to_pandas()
    day = cv.plugin_backtest_getDailyTotalPortfolios(engine, "futures").to_pandas().iloc[-1]
    assert list(details["orderStatus"]) == [4, 1]
    assert (day["margin"], day["totalEquity"]) == (Decimal(margin), Decimal(equity))
    assert day["cash"] == Decimal(1_000_000) - Decimal(margin)


# (contractSize, tradeUnit, price, contracts): a position opened by one fill averages the price paid,
# to its eighth place, however small the contract or the unit.
SMALL_FACTOR_AVERAGE_CASES = [
    (1.0, 1.0, "100.5", "3"),
    (1e-08, 1.0, "100.5", "3"),
    (1e-04, 1e-04, "100.5", "3"),
    (1e-08, 1.0, "123.45678901", "1"),
    (1e-08, 1.0, "100.5", "3000000000"),
    (1e-08, 1e-08, "0.00000007", "3"),
]


@pytest.mark.parametrize("size, unit, price, qty", SMALL_FACTOR_AVERAGE_CASES)
def test_a_small_contract_keeps_the_price_paid_as_its_average(engines, size, unit, price, qty):
    engine = small_factor_run(engines, size, unit, 0.1, [float(price)] * 4, price, qty)
    assert list(cv.plugin_backtest_getTradeDetails(engine, "futures").to_pandas()["orderStatus"]) == [4, 1]
    position = cv.plugin_backtest_getPosition(engine, "BTCUSDT-PERP", "futures")
    daily = cv.plugin_backtest_getDailyPosition(engine, "futures").to_pandas()
    assert Decimal(str(position["longPositionAvgPrice"])) == Decimal(price)
    assert [Decimal(str(v)) for v in daily["longPositionAvgPrice"]] == [Decimal(price)]


@pytest.mark.parametrize("price_type", ["FLOAT", "DOUBLE", "DECIMAL64(4)"])
def test_a_float_quote_is_the_decimal_it_stands_for_as_an_order_price_is(crypto, price_type):
    """Bars of 100.01 given as FLOAT are 100.01, as the FLOAT order price 100.01 is: a buy at the
    bar's own low fills there, and the position is marked at 100.01, never at the FLOAT's binary
    value 100.01000214."""
    rows = [(0, "BTCUSDT", at(minute), DAY, *[100.01] * 4, 10.0, 0.0, 0.0, 1000.0) for minute in range(3)]
    frame = pd.DataFrame(rows, columns=list(BAR_TYPES))
    if price_type.startswith("DECIMAL"):
        for name in ("close", "open", "low", "high"):
            frame[name] = [Decimal("100.01")] * len(frame)
    quotes = cv.convert_table(frame, {**BAR_TYPES, **{name: price_type for name in ("close", "open", "low", "high")}})
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(cv.plugin_backtest_submitOrder(context["engine"], order("BTCUSDT", np.float32(100.01)), "at_low",
                                                       np.int32(0), "spot"))

    engine = crypto(f"c_float_quote_{price_type[:7]}", {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(2))
    trades = cv.plugin_backtest_getTradeDetails(engine, "spot").to_pandas()
    assert [(int(s), Decimal(str(p))) for s, p in zip(trades["orderStatus"], trades["tradePrice"])] == [
        (4, Decimal(0)), (1, Decimal("100.01"))]
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "spot").to_pandas()
    assert Decimal(str(daily["marketValue"].iloc[0])) == Decimal("100.01")


def test_a_float_order_price_past_2_24_is_the_decimal_it_stands_for_as_cash_is(crypto):
    """Past 2^24 a FLOAT holds whole numbers only: np.float32(1.0000001e8) is 100000008 in binary, yet
    stands for 100000010, as the same FLOAT given as cash does. Each buy is rejected for cash, its row
    carrying the price as read."""
    prices = {np.float32(16777217.0): "16777216", np.float32(1.0000001e8): "100000010",
              np.float32(3e10): "30000000000", np.float32(1e20): "100000000000000000000"}
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            for price in prices:
                sent.append(cv.plugin_backtest_submitOrder(context["engine"], order("BTCUSDT", price), "big",
                                                           np.int32(0), "spot"))

    engine = crypto("c_float_past_2_24", {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    trades = cv.plugin_backtest_getTradeDetails(engine, "spot").to_pandas().drop_duplicates("orderId")
    assert [Decimal(str(p)) for p in trades["orderPrice"]] == [Decimal(text) for text in prices.values()]
    assert set(trades["orderStatus"]) == {-1}


@pytest.mark.parametrize("number_type", ["FLOAT", "DOUBLE"])
def test_float_reference_and_funding_numbers_are_the_decimals_they_stand_for(crypto, number_type):
    """contractSize and a funding rate of 0.3 and a marginRatio of 0.6 given as FLOAT are those
    decimals: a long of 10 contracts at 100 holds margin 0.3 x 0.6 x 100 x 10 = 180 and pays the
    funding 0.3 x 10 x 100 x 0.3 = 90."""
    symbols = (("BTCUSDT-PERP", 2),)
    ref = reference(symbols).to_pandas().assign(contractSize=0.3, marginRatio=0.6, takerRate=0.0, makerRate=0.0)
    ref_types = {name: number_type for name in ("contractSize", "marginRatio", "tradeUnit", "takerRate", "makerRate")}
    ref_types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")
    funding = funding_table([0.3], [at(2)]).to_pandas()
    funding_types = {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": number_type}

    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]).endswith("00:00:00.000"):
            cv.plugin_backtest_submitOrder(context["engine"], order("BTCUSDT-PERP", 101.0, 10.0), "long",
                                           np.int32(0), "futures")

    name = f"c_float_reference_{number_type}"
    engine = cv.plugin_backtest_createBacktester(
        name, config(fundingRate=cv.convert_table(funding, funding_types)), {"onBar": cv.FunctionDef(on_bar)}, False,
        cv.convert_table(ref, ref_types))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, bars_at([0, 1, 3], symbols))
        cv.plugin_backtest_appendQuotationMsg(engine, end_row(3))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "futures").to_pandas()
        assert Decimal(str(daily["margin"].iloc[0])) == Decimal("180")
        assert Decimal(str(daily["totalFundingFee"].iloc[0])) == Decimal("90")
    finally:
        cv.plugin_backtest_dropBacktestEngine(engine)
