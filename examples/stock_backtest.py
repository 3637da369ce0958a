"""A trend-following stock backtest on minute bars, as an A-share account trades it.

Four stocks of Shanghai and Shenzhen, four weeks of seeded minute bars (09:31-11:30, 13:01-15:00).
The strategy buys a stock when its 30-minute average rises above its one-day (240-minute) average
by more than 0.4 %, and sells it when the 30-minute average falls below the one-day one by as much:
two or three trades a day across the four stocks, not one per wiggle. Orders are limit orders a
tick through the last close; shares bought today can be sold from tomorrow on (T+1,
enableSellCloseRestrict); commission 0.03 % both ways and 0.1 % stamp duty on sales.

Prints the daily equity curve beside buy-and-hold of the same four stocks, then the trades (fills
without the rows that only report a cancelled remainder), gross profit, fees and the net result.

    python examples/stock_backtest.py [days]
"""
import sys

import numpy as np
import pandas as pd

import _corvanecpp as cv

SYMBOLS = ["600000.XSHG", "600519.XSHG", "000001.XSHE", "300750.XSHE"]
START_PRICES = [10.0, 18.0, 12.0, 25.0]
FIRST_DAY = np.datetime64("2024-03-04", "D")  # a Monday
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
MINUTES = np.r_[np.arange(9 * 60 + 31, 11 * 60 + 31), np.arange(13 * 60 + 1, 15 * 60 + 1)]
CASH = 1_000_000.0
COMMISSION, TAX = 0.0003, 0.001
FAST, SLOW, BAND = 30, 240, 0.004       # minutes, minutes (a trading day), fraction of the slow average
STAKE = 0.24                            # of the initial cash per stock
TREND_SIZE, TREND_MEMORY = 0.00004, 0.6  # daily drift per minute (log), and how much of it carries over


def trading_days(count):
    """`count` weekdays from FIRST_DAY on."""
    return list(np.busday_offset(FIRST_DAY, np.arange(count), roll="forward"))


def make_bars(days, seed=20240304):
    """Minute bars of every symbol, ordered by time then symbol: a log-price walk whose drift changes
    from day to day but keeps part of yesterday's (so that trends of a few days exist), on the 0.01
    price grid within the daily limits."""
    rng = np.random.default_rng(seed)
    closes = np.array(START_PRICES)
    drift = np.zeros(len(SYMBOLS))
    frames = []
    for day in days:
        previous = closes.copy()
        drift = TREND_MEMORY * drift + rng.normal(0.0, TREND_SIZE, len(SYMBOLS))
        steps = drift + rng.normal(0.0, 0.0012, (len(MINUTES), len(SYMBOLS)))
        up, down = np.round(previous * 1.1, 2), np.round(previous * 0.9, 2)
        close = np.clip(np.round(previous * np.exp(np.cumsum(steps, axis=0)), 2), down, up)
        open_ = np.vstack([previous, close[:-1]])
        spread = np.round(np.abs(rng.normal(0.0, 0.0006, close.shape)) * close, 2)
        times = day.astype("datetime64[ms]") + MINUTES * np.timedelta64(60_000, "ms")
        frames.append(pd.DataFrame({
            "symbol": np.tile(SYMBOLS, len(MINUTES)),
            "tradeTime": np.repeat(times, len(SYMBOLS)),
            "open": open_.reshape(-1),
            "low": np.maximum(np.minimum(open_, close) - spread, down).reshape(-1),
            "high": np.minimum(np.maximum(open_, close) + spread, up).reshape(-1),
            "close": close.reshape(-1),
            "volume": rng.integers(500, 5000, close.size) * 100,
            "upLimitPrice": np.tile(up, len(MINUTES)),
            "downLimitPrice": np.tile(down, len(MINUTES)),
        }))
        closes = close[-1]
    return pd.concat(frames, ignore_index=True)


class TrendStrategy:
    """Long while the fast average is above the slow one by more than the band; flat otherwise."""

    def __init__(self):
        self.pending = set()     # symbols with an order on the way
        self.holding = set()     # symbols with shares
        self.orders = 0

    def initialize(self, context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {
            "fast": cv._global_exec(f"<mavg(close, {FAST})>"), "slow": cv._global_exec(f"<mavg(close, {SLOW})>")})

    def on_bar(self, context, msg, indicators):
        # Both arrive as tables, one row per symbol; columns come out as NumPy arrays.
        closes = dict(zip(msg.symbol.to_list(), msg.close.to_numpy()))
        fast, slow = indicators.fast.to_numpy(), indicators.slow.to_numpy()
        for symbol, f, s in zip(indicators.symbol.to_list(), fast, slow):
            if np.isnan(s) or symbol in self.pending:
                continue
            if f > s * (1 + BAND) and symbol not in self.holding:
                quantity = int(CASH * STAKE / closes[symbol]) // 100 * 100
                self.submit(context, symbol, round(closes[symbol] + 0.01, 2), quantity, 1)
            elif f < s * (1 - BAND) and symbol in self.holding:
                held, bought_today = self.position(context, symbol)
                if held - bought_today > 0:    # T+1: today's purchases are not for sale yet
                    self.submit(context, symbol, round(closes[symbol] - 0.01, 2), held - bought_today, 3)

    def position(self, context, symbol):
        row = cv.plugin_backtest_getPosition(context["engine"], symbol).to_pandas()
        return (int(row["longPosition"].iloc[0]), int(row["todayBuyVolume"].iloc[0])) if len(row) else (0, 0)

    def submit(self, context, symbol, price, quantity, direction):
        self.pending.add(symbol)
        self.orders += 1
        order = (symbol, context["tradeTime"], np.int32(5), price, np.int64(quantity), np.int32(direction))
        cv.plugin_backtest_submitOrder(context["engine"], order, "trend")

    def on_order(self, context, orders):
        # One order dictionary, or a vector of them.
        for order in [orders] if isinstance(orders, cv.Dictionary) else orders:
            if order["status"].to_python() in (1, 2, -1):   # filled, cancelled (the rest at the close), rejected
                symbol = order["symbol"].to_python()
                self.pending.discard(symbol)
                if self.position(context, symbol)[0] > 0:
                    self.holding.add(symbol)
                else:
                    self.holding.discard(symbol)

    def after_trading(self, context):
        self.pending.clear()

    def callbacks(self):
        def nothing(context):
            pass

        def no_message(context, message):
            pass

        f = cv.FunctionDef
        return [f(self.initialize), f(nothing), f(self.on_bar), None, f(self.on_order), f(no_message),
                f(self.after_trading), f(nothing)]


def buy_and_hold(bars, days):
    """Equity of the four stakes bought at the first close and held, before fees, per day."""
    last = bars.groupby([bars["tradeTime"].dt.normalize(), "symbol"])["close"].last().unstack()[SYMBOLS]
    first = bars.iloc[:len(SYMBOLS)].set_index("symbol")["close"][SYMBOLS]
    shares = (CASH * STAKE / first).astype(int) // 100 * 100
    cash = CASH - (shares * first).sum()
    return pd.Series((last * shares).sum(axis=1).to_numpy() + cash, index=np.array(days, dtype="datetime64[ns]"))


def run(days=20, name="stock_backtest_example"):
    """Runs the backtest; answers (daily portfolios, trade details, return summary, buy-and-hold
    equity per day, orders submitted)."""
    day_list = trading_days(days)
    bars = make_bars(day_list)
    config = {"startDate": day_list[0], "endDate": day_list[-1], "strategyGroup": "stock",
              "dataType": np.int32(3), "msgAsTable": True, "cash": CASH, "commission": COMMISSION, "tax": TAX,
              "enableSellCloseRestrict": True}
    strategy = TrendStrategy()
    engine = cv.plugin_backtest_createBacktestEngine(name, config, None, *strategy.callbacks())
    try:
        end = bars.iloc[[-1]].assign(symbol="END")   # the data is complete: deliver the last bars, settle
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([bars, end]), BAR_TYPES))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, summary, buy_and_hold(bars, day_list), strategy.orders


def report(daily, details, summary, held, orders):
    curve = pd.DataFrame({"tradeDate": daily["tradeDate"].dt.date, "strategy": daily["totalEquity"].round(2),
                          "buyAndHold": held.to_numpy().round(2), "invested": daily["totalMarketValue"].round(2),
                          "fees": daily["totalFee"].round(2)})
    print("daily equity (strategy after fees, buy-and-hold before fees)")
    print(curve.to_string(index=False))
    fills = details[details["orderStatus"].isin([0, 1])]
    # Rows of status 2 report a cancelled remainder (tradeQty is the quantity cancelled, not traded);
    # -1 a refusal, such as a limit order still open when the 15:00 bar arrives.
    unfilled = details[details["orderStatus"].isin([2, -1])]
    fees = daily["totalFee"].iloc[-1]
    net = daily["totalEquity"].iloc[-1] - CASH
    s = summary.iloc[0]
    traded = (fills["tradePrice"] * fills["tradeQty"]).sum()
    print(f"orders {orders}: {len(fills)} fills ({(fills['direction'] == 1).sum()} buys, "
          f"{(fills['direction'] == 3).sum()} sells), {len(unfilled)} ended with a part unfilled; "
          f"traded value {traded:,.0f}")
    print(f"gross P&L {net + fees:,.2f}, fees {fees:,.2f}, net P&L {net:,.2f} ({net / CASH:+.2%}); "
          f"buy-and-hold {held.iloc[-1] - CASH:,.2f} ({held.iloc[-1] / CASH - 1:+.2%})")
    print(f"max drawdown {s['maxDrawdown']:.2%}, Sharpe {s['sharpeRatio']:.2f}, "
          f"winning days {s['dailyWinningRate']:.0%}")


def main():
    days = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    cv.pyobjs_init()
    cv.cv_init([])
    report(*run(days))
    cv.cv_uninit()


if __name__ == "__main__":
    main()
