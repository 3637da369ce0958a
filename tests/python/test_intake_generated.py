"""Generated cases over the one quotation intake: for each engine kind, a clean table of a random
length with one bad cell or row at a random place. Each refusal must name its row (and symbol), and
come before anything ran: no callback, no fill, no settled day. Cases that are taken (a price of 0 or
NaN is no price) must run. CORVANE_INTAKE_SEEDS widens the run (default: a few seeds per case)."""
import os
import random

import numpy as np
import pytest

from intake_engines import ENGINE_KINDS, append, at

import _corvanecpp as cv

PREFIX = "[PLUGIN::BACKTEST] "
SEEDS = range(int(os.environ.get("CORVANE_INTAKE_SEEDS", "2")))
BOOKS = {"stock snapshots": ("bidPrice", "bidQty"), "bond quotes": ("bidPrice", "bidQty")}
PRICE_COLUMN = {"stock snapshots": "lastPrice", "bond quotes": "bidPrice"}
QTY_COLUMN = {"stock snapshots": "totalBidQty", "bond quotes": "bidQty"}
# The magnitude beyond the engine's prices (none for the crypto engine's decimals).
BEYOND = {"bond quotes": 1e15, "crypto bars": None}


def times(n):
    """n times three seconds apart from 09:31."""
    return [at("09:31") + np.timedelta64(3 * i, "s") for i in range(n)]


def set_cell(frame, column, row, value):
    values = list(frame[column])
    values[row] = value
    frame[column] = values


def case_order(kind, n, k):
    stamps = times(n)
    stamps[k] = stamps[k - 1] - np.timedelta64(1, "s")
    return [(kind.symbol, t, 10.0) for t in stamps], None, f"Row {k} ({kind.symbol}) is at"


def case_duplicate(kind, n, k):
    stamps = times(n)
    stamps[k] = stamps[k - 1]
    if kind.name == "bond quotes":  # a bond's channels share a time
        return [(kind.symbol, t, 10.0) for t in stamps], None, None
    return [(kind.symbol, t, 10.0) for t in stamps], None, f"row {k} ({kind.symbol}) repeats the time"


def case_after_end(kind, n, k):
    rows = [(kind.symbol, t, 10.0) for t in times(n)]
    rows[k] = ("END", rows[k][1], 10.0)
    return rows, None, f"but {n - k - 1} row" if n - k - 1 > 0 else None


def cell_case(column_of, value, expected):
    def make(kind, n, k):
        column = column_of(kind)
        if column is None:
            return None
        rows = [(kind.symbol, t, 10.0) for t in times(n)]
        in_array = isinstance(column, str) and column in ("bidPrice", "bidQty") and kind.name == "bond quotes"

        def edit(frame):
            set_cell(frame, column, k, [value] if in_array else value)
        return rows, edit, expected(kind, column, k)
    return make


def price_column(kind):
    return PRICE_COLUMN.get(kind.name, "close")


def qty_column(kind):
    return QTY_COLUMN.get(kind.name, "volume")


def refused_at(kind, column, k):
    return f"The quote column {column} holds"


def beyond_column(kind):
    return None if kind.name in BEYOND and BEYOND[kind.name] is None else price_column(kind)


def case_levels(kind, n, k):
    if kind.name not in BOOKS:
        return None
    price, qty = BOOKS[kind.name]
    rows = [(kind.symbol, t, 10.0) for t in times(n)]

    def edit(frame):
        set_cell(frame, price, k, [9.9, 9.8])
    return rows, edit, f"the {'size of bid price and bid qty' if kind.name != 'bond quotes' else 'number of bidPrice and bidQty'} must be equal. At row {k} ({kind.symbol})"


def case_asset_type(kind, n, k):
    if kind.name != "multi-asset bars":
        return None
    rows = [(kind.symbol, t, 10.0) for t in times(n)]

    def edit(frame):
        set_cell(frame, "assetType", k, np.int32(5))
    return rows, edit, f"Invalid account type in quotation table. At row {k} ({kind.symbol}) assetType is 5"


def case_zero_time(kind, n, k):
    if kind.name == "crypto bars":  # 0 is a time like another there: an earlier row
        return None
    stamps = times(n)
    stamps[k] = np.datetime64(0, "ms")
    return [(kind.symbol, t, 10.0) for t in stamps], None, f"Quotation timestamp can'te be zero. At row {k} ({kind.symbol})"


def case_no_symbol(kind, n, k):
    rows = [(kind.symbol, t, 10.0) for t in times(n)]
    rows[k] = ("" if k % 2 else None, rows[k][1], 10.0)  # empty text or null alike
    return rows, None, f"The quote column symbol is empty at row {k}: a quotation row needs its symbol."


def case_no_time(kind, n, k):
    stamps = times(n)
    stamps[k] = np.datetime64("NaT", "ms")
    return [(kind.symbol, t, 10.0) for t in stamps], None, f"The quotation time is empty at row {k} ({kind.symbol})"


def case_before_day_one(kind, n, k):
    # The engines count days from the epoch: a row of 1970.01.01 or earlier has no day of its own.
    stamps = times(n)
    stamps[k] = np.datetime64("1970-01-01T23:59:59.999" if k % 2 else "1969-12-31T09:31:00.000", "ms")
    shown = "1970.01.01T23:59:59.999" if k % 2 else "1969.12.31T09:31:00.000"
    return [(kind.symbol, t, 10.0) for t in stamps], None, (
        f"The quotation time {shown} at row {k} ({kind.symbol}) is before 1970.01.02: a quotation row's day must "
        "be 1970.01.02 or later.")


# Engines whose orders are taken only in the stock exchanges' hours, and whose symbols name their
# exchange ("600000.XSHG").
STOCK_RULES = {"stock bars", "stock snapshots", "credit bars", "multi-asset bars"}


def case_unknown_venue(kind, n, k):
    if kind.name not in STOCK_RULES:
        return None
    rows = [(kind.symbol, t, 10.0) for t in times(n)]
    bad = random.Random(f"{kind.name}/{n}/{k}").choice(["600000.SH", "600000", "600000.XSHG.X"])
    rows[k] = (bad, rows[k][1], 10.0)
    return rows, None, f"At row {k} ({bad}): no order on it can trade."


def case_outside_hours(kind, n, k):
    # UTC times with the zone stripped: 09:31 local is 01:31.
    rows = [(kind.symbol, t - np.timedelta64(8, "h"), 10.0) for t in times(n)]
    if kind.name not in STOCK_RULES:
        return rows, None, None     # no hours rule: taken
    return rows, None, (f"No row of the quotation table falls in the trading hours (after 09:15:00 and up to "
                        f"15:00:00), so every order would be rejected: the first, row 0 ({kind.symbol}), is at "
                        "2024.03.04T01:31:00.000")


CASES = {
    "order": case_order,
    "duplicate": case_duplicate,
    "after END": case_after_end,
    "level counts": case_levels,
    "asset type": case_asset_type,
    "zero time": case_zero_time,
    "no symbol": case_no_symbol,
    "no time": case_no_time,
    "time before 1970-01-02": case_before_day_one,
    "unknown venue": case_unknown_venue,
    "all rows outside the hours": case_outside_hours,
    "negative price": cell_case(price_column, -1.0, refused_at),
    "price beyond range": cell_case(beyond_column, 1e16, refused_at),
    "negative volume": cell_case(qty_column, -3, lambda kind, column, k: f"The quote column {column} holds -3"),
    # Taken: 0 and NaN are no price.
    "price 0": cell_case(price_column, 0.0, lambda *a: None),
    "price NaN": cell_case(price_column, np.nan, lambda *a: None),
}


@pytest.mark.parametrize("seed", SEEDS)
@pytest.mark.parametrize("case", list(CASES))
@pytest.mark.parametrize("engine_kind", list(ENGINE_KINDS))
def test_one_bad_cell_is_refused_before_any_row_runs(runtime, engines, engine_kind, case, seed):
    kind = ENGINE_KINDS[engine_kind]
    rng = random.Random(f"{engine_kind}/{case}/{seed}")
    n = rng.choice([rng.randint(3, 40), rng.randint(1000, 1100)])  # some past the first 1024-row block
    k = rng.randint(1, n - 1)
    made = CASES[case](kind, n, k)
    if made is None:
        pytest.skip("the engine's table has no such column")
    rows, edit, expected = made
    calls = []
    name = f"gen_{engine_kind}_{case}_{seed}".replace(" ", "_").replace("-", "_")
    engine = kind.create(name, lambda context, msg, indicators: calls.append(1))
    engines.append(name)
    table = kind.quotes(rows, edit=edit)
    error = append(engine, table)
    if expected is None:
        assert error is None, error
        assert calls, "the table ran no callback"
        return
    assert error is not None and error.startswith(PREFIX), error
    assert expected in error, error
    assert f"row {k}" in error.lower() or case in ("after END", "all rows outside the hours"), error
    assert calls == [], "a callback ran before the refusal"
    assert len(cv.plugin_backtest_getTradeDetails(engine)) == 0 if engine_kind != "crypto bars" else True
