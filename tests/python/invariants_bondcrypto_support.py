"""What the bond and crypto invariant harnesses share: the hypothesis profiles (a short reproducible one
for CI, a long random one with CORVANE_INVARIANTS=long), the engines' life, and the checks every
engine's results must pass whatever generated them."""
import os
import numpy as np
from hypothesis import HealthCheck, settings

settings.register_profile(
    "bondcrypto-ci", max_examples=40, derandomize=True, deadline=None, database=None, print_blob=True,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much])
settings.register_profile(
    "bondcrypto-long", max_examples=600, deadline=None, print_blob=True,
    suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large, HealthCheck.filter_too_much])


def profile():
    """The settings the harnesses run under; applied per test, so other harnesses keep their own."""
    return settings.get_profile("bondcrypto-long" if os.environ.get("CORVANE_INVARIANTS") == "long"
                                else "bondcrypto-ci")


class EngineRun:
    """A backtest engine made for one generated case and dropped after it, whatever happened."""

    def __init__(self, cv, name):
        self.cv = cv
        self.name = name

    def __enter__(self):
        if self.name in self.cv.plugin_backtest_getBacktestEngineList():
            self.cv.plugin_backtest_dropBacktestEngine(self.name)
        return self

    def __exit__(self, *exc):
        if self.name in self.cv.plugin_backtest_getBacktestEngineList():
            self.cv.plugin_backtest_dropBacktestEngine(self.name)
        return False


def plain(value):
    """An engine scalar, a Decimal or a NumPy number as a Python number (Decimals kept exact)."""
    if hasattr(value, "to_python"):
        value = value.to_python()
    if isinstance(value, np.generic):
        value = value.item()
    return value


def close(a, b, tolerance=1e-6):
    """Two figures agree within a relative tolerance (Decimals compared as floats)."""
    a, b = float(a), float(b)
    return abs(a - b) <= tolerance * max(1.0, abs(a), abs(b))


def check_daily_dates(dates, trading_days):
    """One daily row per trading day with data, in increasing order, none dated 1970."""
    dates = [np.datetime64(d, "D") for d in dates]
    assert np.datetime64("1970-01-01") not in dates, dates
    assert dates == sorted(set(dates)), dates
    assert dates == sorted(trading_days), (dates, sorted(trading_days))


def check_rows_seen_once_in_order(seen, sent):
    """Every data row reached the strategy once, at its own time, in time order: `seen` and `sent` are
    (time, symbol) pairs."""
    times = [time for time, _ in seen]
    assert times == sorted(times), "rows out of time order"
    assert sorted(seen) == sorted(sent), "a row missing or seen twice"


def check_final_statuses_reach_on_order(final_statuses, on_order_statuses, unseen=()):
    """The final status of each order (its last trade-detail row) reached onOrder, except those in
    `unseen`, which the page names."""
    for order_id, status in final_statuses.items():
        if status in unseen:
            continue
        assert status in on_order_statuses.get(order_id, []), (order_id, status, on_order_statuses.get(order_id))
