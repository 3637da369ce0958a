"""A stock backtest over synthetic snapshots: four symbols of Shanghai and Shenzhen, 3-second
snapshots with ten levels a side (seeded), a subscribed 20-row moving average of lastPrice; buy
1,000 shares when lastPrice crosses above it, close when it crosses below. Prints the daily equity
curve and a trade summary with the return summary.

    python examples/stock_backtest.py [days]
"""
import sys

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
CASH = 100_000.0
LOT = 1000


def trading_days(count):
    days = []
    day = FIRST_DAY
    while len(days) < count:
        if day.astype("datetime64[D]").view("int64") % 7 not in (2, 3):  # 1970-01-01 was a Thursday
            days.append(day)
        day += 1
    return days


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


class CrossStrategy:
    """Buys LOT when lastPrice crosses above its 20-row average, closes when it crosses below."""

    def __init__(self):
        self.above = {}
        self.pending = set()
        self.orders = 0
        self.engine = None

    def initialize(self, context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "snapshot",
                                              {"ma20": cv._global_exec("<mavg(lastPrice, 20)>")})

    def before_trading(self, context):
        self.pending.clear()

    def on_snapshot(self, context, msg, indicators):
        engine = context["engine"]
        for key, snapshot in msg.items():
            symbol = py(key)
            average = py(indicators[key]["ma20"])
            if average is None:
                continue
            above = py(snapshot["lastPrice"]) > average
            crossed = self.above.get(symbol)
            self.above[symbol] = above
            if crossed is None or crossed == above or symbol in self.pending:
                continue
            held = cv.plugin_backtest_getPosition(engine, symbol)
            held = int(held["longPosition"][0]) if len(held) else 0
            if above and held == 0:
                self.submit(engine, symbol, snapshot, py(py(snapshot["offerPrice"])[0]), LOT, 1)
            elif not above and held > 0:
                self.submit(engine, symbol, snapshot, py(py(snapshot["bidPrice"])[0]), held, 3)

    def submit(self, engine, symbol, snapshot, price, qty, direction):
        # Marked first: an order that fills at once reports before submitOrder returns.
        self.pending.add(symbol)
        self.orders += 1
        cv.plugin_backtest_submitOrder(engine, (symbol, py(snapshot["timestamp"]), np.int32(5), float(price),
                                                np.int64(qty), np.int32(direction)), "cross")

    def on_order(self, context, orders):
        for order in [orders] if isinstance(orders, cv.Dictionary) else orders:
            if py(order["status"]) in (1, 2, -1):  # filled, cancelled or rejected
                self.pending.discard(py(order["symbol"]))

    def on_trade(self, context, trades):
        pass

    def after_trading(self, context):
        self.pending.clear()

    def finalize(self, context):
        pass

    def callbacks(self):
        f = cv.FunctionDef
        return [f(self.initialize), f(self.before_trading), None, f(self.on_snapshot), f(self.on_order),
                f(self.on_trade), f(self.after_trading), f(self.finalize)]


def append_days(engine, frames):
    """Hands the engine one table per day; an "END" row after the last day ends the run."""
    for i, frame in enumerate(frames):
        if i == len(frames) - 1:
            end = frame.iloc[[-1]].copy()
            end["symbol"] = "END"
            frame = pd.concat([frame, end], ignore_index=True)
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(frame, SNAPSHOT_TYPES))


def run(days=5, name="stock_backtest_example"):
    """Runs the backtest; answers (daily portfolios, trade details, return summary, orders submitted)."""
    day_list = trading_days(days)
    frames = make_snapshots(day_list)
    settings = {"startDate": day_list[0], "endDate": day_list[-1], "dataType": np.int32(1),
                "strategyGroup": "stock", "cash": CASH, "commission": 0.0003, "tax": 0.001}
    strategy = CrossStrategy()
    engine = cv.plugin_backtest_createBacktestEngine(name, settings, None, *strategy.callbacks())
    try:
        append_days(engine, frames)
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, summary, strategy.orders


def main():
    days = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    cv.pyobjs_init()
    cv.cv_init([])
    daily, details, summary, orders = run(days)
    pd.set_option("display.width", 160)
    print("daily equity curve")
    print(daily[["tradeDate", "cash", "totalEquity", "netValue"]].to_string(index=False))
    fills = details[details["tradeQty"] > 0] if "tradeQty" in details else details
    print(f"orders submitted {orders}, fills {len(fills)}, fees {daily['totalFee'].iloc[-1]:.2f}")
    print("return summary")
    print(summary.T.rename(columns={0: "value"}).to_string())
    cv.cv_uninit()


if __name__ == "__main__":
    main()
