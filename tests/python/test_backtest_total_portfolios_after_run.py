"""After the run, getTotalPortfolios is the last day's row of getDailyTotalPortfolios on every engine
and account: the day's ratio and pnl are measured from the day before it, not from the day's own
recorded row."""
import math

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from test_config_keys_act import SCENARIOS

# (group, data type, the multi-asset cash when it is not the scenario's, the accounts asked)
CASES = [
    ("stock", 1, None, [()]),
    ("stock", 3, None, [()]),
    ("securityCreditAccount", 3, None, [()]),
    ("futures", 1, None, [()]),
    ("option", 1, None, [()]),
    ("CFETSBond", 2, None, [()]),
    ("cryptocurrency", 1, None, [("futures",), ("spot",)]),
    ("multiAsset", 1, None, [("strategy",), ("stock",), ("futures",)]),
    # one account shared by both asset types: the per-account rows are the strategy's own
    ("multiAsset", 1, {"stock,futures": 1e8}, [("strategy",), ("stock",), ("futures",)]),
]


def row_values(result):
    """The real-time row as column -> value, a dictionary answer or a one-row table alike."""
    if hasattr(result, "to_pandas"):
        frame = result.to_pandas()
        return {column: frame[column].iloc[0] for column in frame.columns}
    return {str(key): value.to_python() for key, value in result.to_dict().items()}


def same(a, b):
    if isinstance(b, pd.Timestamp):
        return pd.Timestamp(str(a)) == b
    if isinstance(b, str) or isinstance(a, str):
        return str(a) == str(b)
    if a is None or b is None:  # a dictionary's null against a table's NaN
        return pd.isna(a) and pd.isna(b)
    a, b = float(a), float(b)
    return (math.isnan(a) and math.isnan(b)) or a == pytest.approx(b, rel=1e-12, abs=1e-9)


@pytest.mark.parametrize("group, data_type, shared_cash, accounts", CASES,
                         ids=[f"{c[0]}-{c[1]}{'-shared' if c[2] else ''}" for c in CASES])
def test_after_the_run_the_current_row_is_the_last_daily_row(runtime, group, data_type, shared_cash, accounts):
    scenario = SCENARIOS[group]
    sent = []

    def initialize(context):
        pass

    def on_quote(context, msg, indicators):
        if not sent:
            sent.append(True)
            scenario.orders(context, data_type)

    config = scenario.config(data_type)
    if shared_cash is not None:
        config["cash"] = shared_cash
    name = f"after_run_{group}_{data_type}"
    callbacks = {"initialize": cv.FunctionDef(initialize), "onSnapshot": cv.FunctionDef(on_quote),
                 "onBar": cv.FunctionDef(on_quote)}
    reference = scenario.reference()
    engine = (cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
              if reference is not None else cv.plugin_backtest_createBacktester(name, config, callbacks))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, scenario.data(data_type))
        if group == "cryptocurrency":
            cv.plugin_backtest_appendEndMarker(engine)
        assert sent
        for account in accounts:
            daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, *account).to_pandas()
            assert len(daily) >= 1
            last = daily.iloc[-1]
            current = row_values(cv.plugin_backtest_getTotalPortfolios(engine, *account))
            compared = [column for column in current if column in daily.columns]
            assert {"tradeDate", "pnl"} <= set(compared)
            differing = {column: (current[column], last[column]) for column in compared
                         if not same(current[column], last[column])}
            assert differing == {}, account
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
