"""Main job: start the embedded engine, load a pandas frame of trades into a session, compute
per-symbol VWAP and a 3-trade moving average with engine SQL, and bring the results back to pandas."""
import numpy as np
import pandas as pd

import _corvanecpp as cv


def make_trades(n=100_000, seed=7):
    rng = np.random.default_rng(seed)
    symbols = np.array(["AAPL", "MSFT", "NVDA", "TSLA"])
    start = np.datetime64("2024-01-05T09:30:00", "ms")
    return pd.DataFrame({
        "sym": symbols[rng.integers(0, len(symbols), n)],
        "ts": start + np.sort(rng.integers(0, 390 * 60 * 1000, n)).astype("timedelta64[ms]"),
        "price": np.round(100 + rng.standard_normal(n).cumsum() * 0.05, 2),
        "qty": rng.integers(1, 50, n) * 100,
    })


def main():
    cv.pyobjs_init()
    cv.cv_init([])
    print("engine", cv.get_server_info())

    trades = make_trades()
    cv._global_vars({"trades": trades})
    vwap = cv._global_exec(
        "select sum(price * qty) \\ sum(qty) as vwap, sum(qty) as volume, count(price) as trades "
        "from trades group by sym order by sym")
    print(vwap.to_pandas().to_string(index=False))

    smoothed = cv._global_exec(
        "select sym, ts, price, mavg(price, 3) as ma3 from trades context by sym")
    print(smoothed.to_pandas().groupby("sym").tail(2).to_string(index=False))

    cv.cv_uninit()


if __name__ == "__main__":
    main()
