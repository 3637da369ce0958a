"""Interbank bond backtests: snapshot quotes in the current and the old column order, and bars, reach
the strategy with the prices they set."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAY = np.datetime64("2024-01-02", "D")
SNAPSHOT_TYPES = {
    "symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "bidSettlType": "INT[]",
    "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]", "askSettlType": "INT[]", "askQty": "LONG[]",
    "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]", "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]",
    "settlType": "INT[]", "yield": "DOUBLE[]"}
OLD_ORDER = ["timestamp", "symbol", "symbolSource", "bidYield", "askYield", "bidPrice", "askPrice", "bidQty", "askQty",
             "bidSettlType", "askSettlType", "settlType", "tradePrice", "yield", "tradeQty"]
BAR_TYPES = {"symbol": "STRING", "symbolName": "STRING", "tradeDate": "TIMESTAMP", "tradeClean": "DOUBLE",
             "tradeDirty": "DOUBLE", "tradeAccruedInterest": "DOUBLE", "yield": "DOUBLE", "tradeVolume": "DOUBLE"}


def at(hour, minute):
    return DAY.astype("datetime64[ms]") + np.timedelta64((hour * 60 + minute) * 60000, "ms")


def reference():
    return cv.convert_table(
        {"symbol": ["B1", "B2"], "couponRate": [2.5, 3.0], "frequency": np.array([1, 2], dtype=np.int32),
         "valueDate": np.array(["2020-01-02", "2021-06-30"], dtype="datetime64[D]"),
         "maturityDate": np.array(["2030-01-02", "2031-06-30"], dtype="datetime64[D]")},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})


def quote(symbol, time, bid=(), ask=(), trades=(), trade_yields=None):
    """One snapshot row: (price, yield) levels a side, trade prices with their yields."""
    trades = list(trades)
    return {"symbol": symbol, "symbolSource": "X_BOND", "timestamp": time,
            "bidSettlType": [1] * len(bid), "bidQty": [100] * len(bid), "bidPrice": [p for p, _ in bid],
            "bidYield": [y for _, y in bid], "askSettlType": [1] * len(ask), "askQty": [100] * len(ask),
            "askPrice": [p for p, _ in ask], "askYield": [y for _, y in ask], "tradePrice": trades,
            "tradeQty": [10] * len(trades), "settlType": [1] * len(trades),
            "yield": trade_yields if trade_yields is not None else [3.5] * len(trades)}


# An untraded bond is priced from its best quotes (one side alone when the other is empty), a traded
# one by its last trade; a row whose first trade price is null has no trades.
ROWS = [
    quote("B1", at(9, 30), bid=[(99.0, 3.1)], ask=[(101.0, 2.9)]),
    quote("B2", at(9, 30), bid=[(98.0, 3.2)], trades=[98.25, 98.5]),
    quote("B1", at(9, 31), bid=[(99.5, 3.0)], trades=[None]),
    quote("B2", at(9, 31), bid=[(97.0, 3.3)], ask=[(97.5, 3.2)]),
    quote("B1", at(9, 32), bid=[(99.0, 3.1)]),
]
PRICES = [{"B1": 100.0, "B2": 98.5}, {"B1": 99.5, "B2": 98.5}, {"B1": 99.0, "B2": 98.5}]


def settings(**changes):
    result = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "CFETSBond", "cash": 1e6}
    result.update(changes)
    return result


@pytest.fixture
def engines(runtime):
    names = []
    yield names
    for name in names:
        cv.plugin_backtest_dropBacktestEngine(name)


def nothing(context):
    pass


def test_snapshots_in_the_current_order_price_each_bond_before_the_strategy_sees_them(engines):
    seen = []

    def on_snapshot(context, msg, indicators):
        seen.append((str(msg["symbol"]), cv.plugin_backtest_getLastestPrices(context["engine"]).to_dict()))

    engine = cv.plugin_backtest_createBacktester("bond_a", settings(), {
        "initialize": cv.FunctionDef(nothing), "onSnapshot": cv.FunctionDef(on_snapshot)}, False, reference())
    engines.append("bond_a")
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(ROWS), SNAPSHOT_TYPES))
    # Every quote of a group is in before its first message; the last group's messages wait for a
    # later time.
    assert seen == [("B1", PRICES[0]), ("B2", PRICES[0]), ("B1", PRICES[1]), ("B2", PRICES[1])]
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict() == PRICES[2]


def test_snapshots_in_the_old_order_take_long_settlement_types(engines):
    seen = []

    def on_snapshot(context, msg, indicators):
        # Engines made by createBacktestEngine give one dictionary per group, keyed by symbol.
        seen.extend((str(symbol), list(msg[symbol]["bidSettlType"]), list(msg[symbol]["bidPrice"])) for symbol in msg)

    engine = old_form_engine("bond_b", on_snapshot)
    engines.append("bond_b")
    old_types = dict(SNAPSHOT_TYPES, bidSettlType="LONG[]", askSettlType="LONG[]", settlType="LONG[]")
    frame = pd.DataFrame(ROWS)[OLD_ORDER]
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, {c: old_types[c] for c in OLD_ORDER}))
    assert seen[:2] == [("B1", [1], [99.0]), ("B2", [1], [98.0])]
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict() == PRICES[2]



def old_form_engine(name, on_snapshot):
    one = cv._global_exec("def (context) {}")
    two = cv._global_exec("def (context, event) {}")
    three = cv._global_exec("def (context, msg, indicator) {}")
    return cv.plugin_backtest_createBacktestEngine(name, settings(), reference(), one, one, three,
                                                   cv.FunctionDef(on_snapshot), two, two, one, one)


@pytest.mark.parametrize("columns", [OLD_ORDER[:14], OLD_ORDER + ["extra"]])
def test_an_old_order_table_needs_fifteen_columns(engines, columns):
    engine = old_form_engine("bond_old_columns", lambda context, msg, indicators: None)
    engines.append("bond_old_columns")
    frame = pd.DataFrame(ROWS).assign(extra=1.0)[columns]
    types = dict(SNAPSHOT_TYPES, extra="DOUBLE")
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, {c: types[c] for c in columns}))
    assert str(info.value) == ("[PLUGIN::BACKTEST] Old schema of bond backtest not support no order quotation and "
                               "should has 15 columns.")


def test_bars_price_bonds_by_their_clean_price(engines):
    seen = []

    def on_bar(context, msg, indicators):
        seen.append((sorted(msg), cv.plugin_backtest_getLastestPrices(context["engine"]).to_dict()))

    engine = cv.plugin_backtest_createBacktester("bond_bars", settings(dataType=np.int32(3), matchingMode=np.int32(3)), {
        "initialize": cv.FunctionDef(nothing), "onBar": cv.FunctionDef(on_bar)}, False, reference())
    engines.append("bond_bars")
    frame = pd.DataFrame({
        "symbol": ["B1", "B2", "B1", "B2"], "symbolName": "bond",
        "tradeDate": [at(9, 31), at(9, 31), at(9, 32), at(9, 32)],
        "tradeClean": [100.5, 98.0, np.nan, 98.25], "tradeDirty": [101.0, 99.0, 101.0, 99.25],
        "tradeAccruedInterest": 0.5, "yield": 3.5, "tradeVolume": 1000.0})
    cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, BAR_TYPES))
    assert seen == [(["B1", "B2"], {"B1": 100.5, "B2": 98.0})]
    # A bar without a clean price keeps the bond's last one.
    assert cv.plugin_backtest_getLastestPrices(engine).to_dict() == {"B1": 100.5, "B2": 98.25}
