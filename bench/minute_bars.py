"""Seeded minute bars shared by the bar-backtest benchmark and its peers (numpy and pandas only, so
a peer's own environment can import it)."""
import numpy as np
import pandas as pd

FIRST_DAY = np.datetime64("2024-01-02", "D")


def symbols_of(count):
    return [f"{600000 + i:06d}.XSHG" for i in range(count)]


def minute_bars(symbols, days, seed=5, decimals=4):
    """One frame per day, rows by minute then symbol; closes follow a seeded random walk rounded to
    `decimals` (4 by default: no exact SMA ties for float noise to break between engines)."""
    rng = np.random.default_rng(seed)
    minutes = np.concatenate([np.arange(9 * 60 + 31, 11 * 60 + 31), np.arange(13 * 60 + 1, 15 * 60 + 1)])
    price = np.full(len(symbols), 20.0)
    frames, day = [], FIRST_DAY
    while len(frames) < days:
        if day.view("int64") % 7 not in (2, 3):
            walk = price * np.exp(np.cumsum(rng.normal(0, 0.002, size=(len(minutes), len(symbols))), axis=0))
            close = np.round(walk, decimals).reshape(-1)
            stamps = day.astype("datetime64[ms]") + (minutes * 60_000).astype("timedelta64[ms]")
            frames.append(pd.DataFrame({
                "symbol": np.tile(symbols, len(minutes)), "tradeTime": np.repeat(stamps, len(symbols)),
                "open": close, "low": close - 0.01, "high": close + 0.01, "close": close,
                "volume": np.full(len(close), 100_000), "upLimitPrice": close * 2, "downLimitPrice": close / 2}))
            price = walk[-1]
        day += 1
    return frames
