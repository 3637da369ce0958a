"""A moving-average cross on two index futures, one lot long or short.

Two contracts, ten seeded days of minute bars (09:31-11:30, 13:01-15:00). When a contract's 5-minute
average crosses above its 20-minute average the strategy goes one lot long, when it crosses below
one lot short; a reversal closes the old side and opens the new one. Orders are limit orders at the
bar's close, filled at once at that price (matching mode 3). Contract unit 10 (multiplier 10,
trade unit 1), margin 10 %, commission 2 per lot.

Prints the daily account rows (margin, profit, equity), the trades per contract and the summary.

    python examples/futures_backtest.py [days]
"""
import sys
from collections import deque

import numpy as np
import pandas as pd

import _corvanecpp as cv

SYMBOLS = ["IC2403", "IF2403"]
START_PRICES = [5200.0, 3400.0]
FIRST_DAY = np.datetime64("2024-03-04", "D")  # a Monday
MINUTES = np.r_[np.arange(9 * 60 + 31, 11 * 60 + 31), np.arange(13 * 60 + 1, 15 * 60 + 1)]
CASH = 1_000_000.0
FAST, SLOW = 5, 20
BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


def reference():
    n = len(SYMBOLS)
    return pd.DataFrame({
        "symbol": SYMBOLS, "multiplier": [10.0] * n, "marginRatio": [0.1] * n, "tradeUnit": [1.0] * n,
        "priceUnit": [1.0] * n, "priceTick": [0.2] * n, "commission": [2.0] * n,
        "deliveryCommissionMode": np.array([1] * n, dtype="int32")})


def make_bars(days, seed=20240304):
    """Minute bars of both contracts, ordered by time then symbol: a log-price walk on the 0.2 grid
    within daily limits of +-10 % of the previous close."""
    rng = np.random.default_rng(seed)
    closes = np.array(START_PRICES)
    frames = []
    for day in days:
        previous = closes.copy()
        steps = rng.normal(0.0, 0.0008, (len(MINUTES), len(SYMBOLS)))
        up, down = np.round(previous * 1.1 / 0.2) * 0.2, np.round(previous * 0.9 / 0.2) * 0.2
        close = np.clip(np.round(previous * np.exp(np.cumsum(steps, axis=0)) / 0.2) * 0.2, down, up).round(1)
        open_ = np.vstack([previous, close[:-1]])
        spread = np.round(np.abs(rng.normal(0.0, 0.0004, close.shape)) * close / 0.2) * 0.2
        times = day.astype("datetime64[ms]") + MINUTES * np.timedelta64(60_000, "ms")
        frames.append(pd.DataFrame({
            "symbol": np.tile(SYMBOLS, len(MINUTES)), "symbolSource": "CFFEX",
            "tradeTime": np.repeat(times, len(SYMBOLS)), "tradingDay": day,
            "open": open_.reshape(-1), "low": (np.minimum(open_, close) - spread).reshape(-1).round(1),
            "high": (np.maximum(open_, close) + spread).reshape(-1).round(1), "close": close.reshape(-1),
            "volume": rng.integers(50, 500, close.size), "upLimitPrice": np.tile(up, len(MINUTES)),
            "downLimitPrice": np.tile(down, len(MINUTES))}))
        closes = close[-1]
    return pd.concat(frames, ignore_index=True)


class CrossStrategy:
    def __init__(self):
        self.history = {s: deque(maxlen=SLOW) for s in SYMBOLS}
        self.side = {s: 0 for s in SYMBOLS}   # +1 long, -1 short, 0 flat
        self.above = {}
        self.orders = 0

    def on_bar(self, context, msg, indicators):
        for key in msg:
            symbol, bar = key.to_python(), msg[key]
            closes = self.history[symbol]
            closes.append(bar["close"])
            if len(closes) < SLOW:
                continue
            above = sum(list(closes)[-FAST:]) / FAST > sum(closes) / SLOW
            before = self.above.get(symbol)
            self.above[symbol] = above
            if before is None or before == above:
                continue
            target = 1 if above else -1
            # Close the old side, then open the new one: directions 3 (sell close) / 4 (buy close),
            # 1 (buy open) / 2 (sell open).
            if self.side[symbol] == -target:
                self.submit(context, bar, 4 if target == 1 else 3)
            self.submit(context, bar, 1 if target == 1 else 2)
            self.side[symbol] = target

    def submit(self, context, bar, direction):
        self.orders += 1
        order = (bar["symbol"].to_python(), "CFFEX", bar["tradeTime"], np.int32(5), bar["close"], 0.0, np.int64(1),
                 np.int32(direction), np.int32(0))
        cv.plugin_backtest_submitOrder(context["engine"], order, "cross")

    def callbacks(self):
        def nothing(context):
            pass
        return {"initialize": cv.FunctionDef(nothing), "onBar": cv.FunctionDef(self.on_bar)}


def run(days=10, name="futures_backtest_example"):
    """Runs the backtest; answers (daily portfolios, trade details, return summary, orders)."""
    day_list = list(np.busday_offset(FIRST_DAY, np.arange(days), roll="forward"))
    bars = make_bars(day_list)
    config = {"startDate": day_list[0], "endDate": day_list[-1], "strategyGroup": "futures",
              "dataType": np.int32(3), "cash": CASH, "matchingMode": np.int32(3)}
    strategy = CrossStrategy()
    engine = cv.plugin_backtest_createBacktester(name, config, strategy.callbacks(), False, reference())
    try:
        end = bars.iloc[[-1]].assign(symbol="END")   # the data is complete: deliver the last bars, settle
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([bars, end]), BAR_TYPES))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, summary, strategy.orders


def report(daily, details, summary, orders):
    rows = daily[["tradeDate", "margin", "floatingPnl", "realizedPnl", "totalEquity", "pnl", "totalFee"]].copy()
    rows["tradeDate"] = rows["tradeDate"].dt.date
    print("daily account rows")
    print(rows.round(2).to_string(index=False))
    fills = details[details["orderStatus"] == 1]
    per_symbol = fills.groupby("symbol")["direction"].value_counts().unstack(fill_value=0)
    print(f"orders {orders}, fills {len(fills)} (by direction: 1 buy open, 2 sell open, 3 sell close, 4 buy close)")
    print(per_symbol.to_string())
    s = summary.iloc[0]
    net = daily["totalEquity"].iloc[-1] - CASH
    print(f"net P&L {net:,.2f} after fees {daily['totalFee'].iloc[-1]:,.2f}; max drawdown {s['maxDrawdown']:.2%}, "
          f"winning days {s['dailyWinningRate']:.0%}, max margin ratio {s['maxMarginRatio']:.2%}")


def main():
    days = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    cv.pyobjs_init()
    cv.cv_init([])
    report(*run(days))
    cv.cv_uninit()


if __name__ == "__main__":
    main()
