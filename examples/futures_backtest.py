"""A trend-following backtest of two index futures on minute bars, long or short or flat.

Two contracts (unit 300 and 200 a point, margin 12 %, commission 0.0023 % of the traded value),
four weeks of seeded minute bars (09:31-11:30, 13:01-15:00). The strategy goes long two lots when a
contract's 30-minute average rises above its one-day (240-minute) average by more than 0.4 %, short
two lots when it falls below by as much, and closes the position when the fast average crosses back
over the slow one: a few trades a day across both contracts, not one per wiggle. Orders are limit
orders a tick through the last close, matched by the simulator against the next bars; an order
still open at the end of the day lapses.

Prints the daily account rows beside buy-and-hold (one lot of each contract bought at the first
close, before fees), then the trades, gross profit, fees and the net result.

    python examples/futures_backtest.py [days]
"""
import sys

import numpy as np
import pandas as pd

import _corvanecpp as cv

SYMBOLS = ["IC2403", "IF2403"]
START_PRICES = [5200.0, 3400.0]
UNITS = [200.0, 300.0]                  # money per index point of one lot
TICK = 0.2
FIRST_DAY = np.datetime64("2024-03-04", "D")  # a Monday
MINUTES = np.r_[np.arange(9 * 60 + 31, 11 * 60 + 31), np.arange(13 * 60 + 1, 15 * 60 + 1)]
CASH = 2_000_000.0
MARGIN, COMMISSION = 0.12, 0.000023     # margin rate; commission rate on the traded value
FAST, SLOW, BAND = 30, 240, 0.004       # minutes, minutes (a trading day), fraction of the slow average
LOTS = 2
TREND_SIZE, TREND_MEMORY = 0.00003, 0.6  # daily drift per minute (log), and how much of it carries over
BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


def trading_days(count):
    """`count` weekdays from FIRST_DAY on."""
    return list(np.busday_offset(FIRST_DAY, np.arange(count), roll="forward"))


def reference():
    """One row per contract: unit = multiplier x tradeUnit; deliveryCommissionMode 2 charges the
    commission as a rate of the traded value."""
    n = len(SYMBOLS)
    return pd.DataFrame({
        "symbol": SYMBOLS, "multiplier": UNITS, "marginRatio": [MARGIN] * n, "tradeUnit": [1.0] * n,
        "priceUnit": [1.0] * n, "priceTick": [TICK] * n, "commission": [COMMISSION] * n,
        "deliveryCommissionMode": np.full(n, 2, dtype="int32")})


def on_grid(prices):
    return (np.round(np.asarray(prices) / TICK) * TICK).round(1)


def make_bars(days, seed=20240304):
    """Minute bars of both contracts, ordered by time then symbol: a log-price walk whose drift
    changes from day to day but keeps part of yesterday's, on the 0.2 grid within daily limits of
    +-10 % of the previous close."""
    rng = np.random.default_rng(seed)
    closes = np.array(START_PRICES)
    drift = np.zeros(len(SYMBOLS))
    frames = []
    for day in days:
        previous = closes.copy()
        drift = TREND_MEMORY * drift + rng.normal(0.0, TREND_SIZE, len(SYMBOLS))
        steps = drift + rng.normal(0.0, 0.0008, (len(MINUTES), len(SYMBOLS)))
        up, down = on_grid(previous * 1.1), on_grid(previous * 0.9)
        close = np.clip(on_grid(previous * np.exp(np.cumsum(steps, axis=0))), down, up)
        open_ = np.vstack([previous, close[:-1]])
        spread = on_grid(np.abs(rng.normal(0.0, 0.0003, close.shape)) * close)
        times = day.astype("datetime64[ms]") + MINUTES * np.timedelta64(60_000, "ms")
        frames.append(pd.DataFrame({
            "symbol": np.tile(SYMBOLS, len(MINUTES)), "symbolSource": "CFFEX",
            "tradeTime": np.repeat(times, len(SYMBOLS)), "tradingDay": day,
            "open": open_.reshape(-1),
            "low": np.maximum(np.minimum(open_, close) - spread, down).reshape(-1).round(1),
            "high": np.minimum(np.maximum(open_, close) + spread, up).reshape(-1).round(1),
            "close": close.reshape(-1), "volume": rng.integers(50, 500, close.size),
            "upLimitPrice": np.tile(up, len(MINUTES)), "downLimitPrice": np.tile(down, len(MINUTES))}))
        closes = close[-1]
    return pd.concat(frames, ignore_index=True)


class TrendStrategy:
    """Per contract: long while the fast average is above the slow one by more than the band, short
    while below by as much; a position is closed when the averages cross back."""

    def __init__(self):
        self.side = {s: 0 for s in SYMBOLS}  # lots held: +LOTS long, -LOTS short, 0 flat
        self.pending = set()                  # contracts with an order on the way
        self.orders = 0

    def initialize(self, context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {
            "fast": cv._global_exec(f"<mavg(close, {FAST})>"), "slow": cv._global_exec(f"<mavg(close, {SLOW})>")})

    def on_bar(self, context, msg, indicators):
        closes = dict(zip(msg.symbol.to_list(), msg.close.to_numpy()))
        for symbol, f, s in zip(indicators.symbol.to_list(), indicators.fast.to_numpy(), indicators.slow.to_numpy()):
            if np.isnan(s) or symbol in self.pending:
                continue
            side, close = self.side[symbol], closes[symbol]
            if side > 0 and f < s:
                self.submit(context, symbol, close - TICK, side, 3)        # sell to close the long
            elif side < 0 and f > s:
                self.submit(context, symbol, close + TICK, -side, 4)       # buy to close the short
            elif side == 0 and f > s * (1 + BAND):
                self.submit(context, symbol, close + TICK, LOTS, 1)        # buy to open
            elif side == 0 and f < s * (1 - BAND):
                self.submit(context, symbol, close - TICK, LOTS, 2)        # sell to open

    def submit(self, context, symbol, price, lots, direction):
        self.pending.add(symbol)
        self.orders += 1
        order = (symbol, "CFFEX", context["tradeTime"], np.int32(5), round(price, 1), 0.0, np.int64(lots),
                 np.int32(direction), np.int32(0))
        cv.plugin_backtest_submitOrder(context["engine"], order, "trend")

    def on_order(self, context, orders):
        for order in [orders] if isinstance(orders, cv.Dictionary) else orders:
            if order["status"].to_python() in (1, 2, -1):   # filled, cancelled, rejected: the order is over
                symbol = order["symbol"].to_python()
                self.pending.discard(symbol)
                position = cv.plugin_backtest_getPosition(context["engine"], symbol).to_pandas()
                lots = position["longPosition"] - position["shortPosition"]
                self.side[symbol] = int(lots.iloc[0]) if len(position) else 0

    def after_trading(self, context):
        self.pending.clear()    # the engine drops every open order at the end of the day

    def callbacks(self):
        def nothing(context):
            pass

        def no_message(context, message):
            pass

        f = cv.FunctionDef
        return [f(self.initialize), f(nothing), f(self.on_bar), None, f(self.on_order), f(no_message),
                f(self.after_trading), f(nothing)]


def buy_and_hold(bars, days):
    """Equity of one lot of each contract bought at the first close and held, before fees, per day."""
    last = bars.groupby(["tradingDay", "symbol"])["close"].last().unstack()[SYMBOLS]
    first = bars.iloc[:len(SYMBOLS)].set_index("symbol")["close"][SYMBOLS]
    gain = ((last - first) * np.array(UNITS)).sum(axis=1)
    return pd.Series(CASH + gain.to_numpy(), index=np.array(days, dtype="datetime64[ns]"))


def run(days=20, name="futures_backtest_example"):
    """Runs the backtest; answers (daily portfolios, trade details, return summary, orders submitted,
    buy-and-hold equity per day)."""
    day_list = trading_days(days)
    bars = make_bars(day_list)
    config = {"startDate": day_list[0], "endDate": day_list[-1], "strategyGroup": "futures",
              "dataType": np.int32(3), "msgAsTable": True, "cash": CASH}
    strategy = TrendStrategy()
    engine = cv.plugin_backtest_createBacktestEngine(name, config, reference(), *strategy.callbacks())
    try:
        end = bars.iloc[[-1]].assign(symbol="END")   # the data is complete: deliver the last bars, settle
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([bars, end]), BAR_TYPES))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, summary, strategy.orders, buy_and_hold(bars, day_list)


def report(daily, details, summary, orders, held):
    curve = pd.DataFrame({"tradeDate": daily["tradeDate"].dt.date, "strategy": daily["totalEquity"].round(2),
                          "buyAndHold": held.to_numpy().round(2), "margin": daily["margin"].round(2),
                          "fees": daily["totalFee"].round(2)})
    print("daily equity (strategy after fees, buy-and-hold of one lot each before fees)")
    print(curve.to_string(index=False))
    fills = details[details["orderStatus"].isin([0, 1])]
    lapsed = details[details["orderStatus"].isin([2, -1, -3])]
    counts = fills.groupby("direction")["tradeQty"].sum().reindex([1, 2, 3, 4], fill_value=0)
    print(f"orders {orders}: {len(fills)} fills, lots by direction: {counts[1]} buy open, {counts[2]} sell open, "
          f"{counts[3]} sell close, {counts[4]} buy close; {len(lapsed)} ended unfilled")
    fees = daily["totalFee"].iloc[-1]
    net = daily["totalEquity"].iloc[-1] - CASH
    s = summary.iloc[0]
    print(f"gross P&L {net + fees:,.2f}, fees {fees:,.2f}, net P&L {net:,.2f} ({net / CASH:+.2%}); "
          f"buy-and-hold {held.iloc[-1] - CASH:,.2f} ({held.iloc[-1] / CASH - 1:+.2%})")
    print(f"max drawdown {s['maxDrawdown']:.2%}, Sharpe {s['sharpeRatio']:.2f}, "
          f"winning days {s['dailyWinningRate']:.0%}, highest margin ratio {s['maxMarginRatio']:.2%}")


def main():
    days = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    cv.pyobjs_init()
    cv.cv_init([])
    report(*run(days))
    cv.cv_uninit()


if __name__ == "__main__":
    main()
