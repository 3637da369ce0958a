"""Seeded level-2 snapshots of four stocks of Shanghai and Shenzhen for backtest tests: 3-second
snapshots with ten levels a side over 09:30-11:30 and 13:00-15:00, one frame per trading day."""
import numpy as np
import pandas as pd

import _corvanecpp as cv

SYMBOLS = ["600000.XSHG", "600519.XSHG", "000001.XSHE", "300750.XSHE"]
START_PRICES = [10.0, 18.0, 12.0, 25.0]
FIRST_DAY = np.datetime64("2024-03-04", "D")  # a Monday
LEVELS = 10
SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                  "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}


def trading_days(count):
    """`count` weekdays from FIRST_DAY on."""
    return list(np.busday_offset(FIRST_DAY, np.arange(count), roll="forward"))


def session_times(day):
    """3-second stamps of 09:30-11:30 and 13:00-15:00."""
    base = day.astype("datetime64[ms]")
    step = np.timedelta64(3000, "ms")
    morning = base + np.timedelta64(9 * 3600 + 30 * 60, "s") + step * np.arange(2400)
    afternoon = base + np.timedelta64(13 * 3600, "s") + step * np.arange(2400)
    return np.concatenate([morning, afternoon])


def make_snapshots(days, seed=20240304):
    """One frame per day; rows ordered by time, then symbol."""
    rng = np.random.default_rng(seed)
    prices = np.array(START_PRICES)
    frames = []
    for day in days:
        times = session_times(day)
        prev_close = prices.copy()
        # Trending moves: a slowly changing drift plus tick noise, on the 0.01 grid.
        shocks = rng.normal(0.0, 0.000006, size=(len(times), len(SYMBOLS)))
        drift = np.zeros_like(shocks)
        for t in range(1, len(times)):
            drift[t] = 0.99 * drift[t - 1] + shocks[t]
        paths = np.round(prev_close * (1 + np.cumsum(drift, axis=0)), 2)
        paths = np.clip(paths, np.round(prev_close * 0.9 + 0.01, 2), np.round(prev_close * 1.1 - 0.01, 2))
        prices = paths[-1]
        n = len(times) * len(SYMBOLS)
        last = paths.reshape(-1)
        ticks = np.arange(1, LEVELS + 1) * 0.01
        bid = np.round(last[:, None] - ticks[None, :], 2)
        offer = np.round(last[:, None] + ticks[None, :], 2)
        bid_qty = rng.integers(1, 50, size=(n, LEVELS)) * 100
        offer_qty = rng.integers(1, 50, size=(n, LEVELS)) * 100
        up = np.tile(np.round(prev_close * 1.1, 2), len(times))
        down = np.tile(np.round(prev_close * 0.9, 2), len(times))
        frames.append(pd.DataFrame({
            "symbol": np.tile(SYMBOLS, len(times)),
            "symbolSource": np.tile([s[-4:] for s in SYMBOLS], len(times)),
            "timestamp": np.repeat(times, len(SYMBOLS)),
            "lastPrice": last,
            "upLimitPrice": up,
            "downLimitPrice": down,
            "totalBidQty": bid_qty.sum(axis=1),
            "totalOfferQty": offer_qty.sum(axis=1),
            "bidPrice": list(bid),
            "bidQty": list(bid_qty),
            "offerPrice": list(offer),
            "offerQty": list(offer_qty),
        }))
    return frames


def py(value):
    """An engine value handed to a callback as a Python value (None for null)."""
    return value.to_python() if hasattr(value, "to_python") else value


def append_days(engine, frames):
    """Hands the engine one table per day; an "END" row after the last day ends the run."""
    for i, frame in enumerate(frames):
        if i == len(frames) - 1:
            end = frame.iloc[[-1]].copy()
            end["symbol"] = "END"
            frame = pd.concat([frame, end], ignore_index=True)
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, SNAPSHOT_TYPES))
