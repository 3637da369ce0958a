"""setUniverse keeps, of the quotes appended afterwards, those of the symbols it lists. An empty list
lifts the filter however it is written, and a list set by a callback while a table is being read
takes effect from the next table: a bar time is never split between two universes."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

DAYS = inv.WEEKDAYS[:1]
A, B = "600000.XSHG", "600036.XSHG"


def two_symbol_bars(days, minutes=None, ended=True):
    """Minute bars of A and B, the two of a minute side by side; an "END" row closes them when ended."""
    frame = pd.concat([inv.bar_frame(days, A, 10.0, 11.0, 9.0), inv.bar_frame(days, B, 20.0, 22.0, 18.0)])
    if minutes is not None:
        frame = frame[frame["tradeTime"].dt.strftime("%H:%M").isin(minutes)]
    frame = frame.sort_values("tradeTime", kind="stable").reset_index(drop=True)
    return inv.ended(frame, inv.BAR_TYPES) if ended else cv.convert_table(frame, inv.BAR_TYPES)


def bar_engine(name, on_bar):
    config = dict(inv.stock_kind().config, startDate=DAYS[0], endDate=DAYS[-1])
    return cv.plugin_backtest_createBacktester(name, config, {"onBar": cv.FunctionDef(on_bar)})


EMPTY_LISTS = [
    ("a Python list", lambda: []),
    ("an object array", lambda: np.array([], dtype=object)),
    ("a text array", lambda: np.array([], dtype=str)),
    ("an engine text vector", lambda: cv._global_exec("string([])")),
    ("an engine symbol vector", lambda: cv._global_exec("symbol(string([]))")),
]


@pytest.mark.parametrize("label, empty", EMPTY_LISTS, ids=[c[0] for c in EMPTY_LISTS])
def test_an_empty_list_keeps_every_symbol_again_however_written(runtime, label, empty):
    seen = set()
    engine = bar_engine("universe", lambda context, msg, indicators: seen.update(str(s) for s in msg))
    try:
        cv.plugin_backtest_setUniverse(engine, [A])
        cv.plugin_backtest_setUniverse(engine, empty())
        cv.plugin_backtest_appendQuotationMsg(engine, two_symbol_bars(DAYS))
    finally:
        cv.plugin_backtest_dropBacktestEngine("universe")
    assert seen == {A, B}


# A symbol is taken as the quotes name it however the list writes it: bytes too, read as their text,
# as the initial positions and the prices take them, alone or mixed with str.
LISTS_OF_A = [
    ("a Python list", lambda: [A]),
    ("a tuple", lambda: (A,)),
    ("a text array", lambda: np.array([A])),
    ("a list of bytes", lambda: [A.encode()]),
    ("a bytes array", lambda: np.array([A.encode()])),
    ("an engine symbol vector", lambda: cv._global_exec(f"symbol([\"{A}\"])")),
    ("bytes and str mixed", lambda: [A.encode(), A]),
    ("str and bytes mixed in an object array", lambda: np.array([np.str_(A), A.encode()], dtype=object)),
]


@pytest.mark.parametrize("label, symbols", LISTS_OF_A, ids=[c[0] for c in LISTS_OF_A])
def test_a_list_keeps_its_symbols_however_written(runtime, label, symbols):
    seen = set()
    engine = bar_engine("universe", lambda context, msg, indicators: seen.update(str(s) for s in msg))
    try:
        cv.plugin_backtest_setUniverse(engine, symbols())
        cv.plugin_backtest_appendQuotationMsg(engine, two_symbol_bars(DAYS))
    finally:
        cv.plugin_backtest_dropBacktestEngine("universe")
    assert seen == {A}


# (the onBar call that sets the universe, counted from 1; the universe it sets)
FROM_A_CALLBACK = [(1, [B]), (2, [B]), (2, [A, B]), (2, [])]


@pytest.mark.parametrize("call, universe", FROM_A_CALLBACK)
def test_a_universe_set_from_a_callback_takes_effect_from_the_next_table(runtime, call, universe):
    seen = []

    def on_bar(context, msg, indicators):
        seen.append((str(context["tradeTime"]), sorted(str(s) for s in msg)))
        if len(seen) == call:
            cv.plugin_backtest_setUniverse(context["engine"], universe)

    engine = bar_engine("universe", on_bar)
    try:
        cv.plugin_backtest_setUniverse(engine, [A])
        cv.plugin_backtest_appendQuotationMsg(engine, two_symbol_bars(DAYS, ("09:31", "09:32"), ended=False))
        in_first = list(seen)
        seen.clear()
        cv.plugin_backtest_appendQuotationMsg(engine, two_symbol_bars(DAYS, ("14:59",)))
    finally:
        cv.plugin_backtest_dropBacktestEngine("universe")
    # the table being read keeps its universe: one call per bar time, with A alone
    times = [t for t, _ in in_first]
    assert len(times) == len(set(times)), f"a bar time handed on twice: {in_first}"
    assert {tuple(symbols) for _, symbols in in_first} == {(A,)}
    # the next table is read under the new one (an empty one keeps every symbol)
    assert sorted({s for _, symbols in seen for s in symbols}) == sorted(universe or [A, B])
