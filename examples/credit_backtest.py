"""A long-short momentum strategy on a credit account: margin buying and short selling on minute bars.

Four stocks of Shanghai and Shenzhen, four weeks of seeded minute bars (09:31-11:30, 13:01-15:00)
whose daily trend carries over in part to the next day. At the first bar of each day the strategy
looks at each stock's move of the day before: after a rise of more than 0.5 % it holds the stock
long with borrowed money (a margin buy, direction 3), after a fall of as much it holds it short
with borrowed shares (a short sale, direction 4), and after a quieter day it keeps its side. A
side is turned by closing it first: shares bought on margin are sold to repay the loan (direction
6), shares sold short are bought back and returned (direction 8). Each side is a fifth of the cash
per stock, in limit orders a tick through the last close (a short sale at the last close: it may
not be priced below it). Commission 0.03 % both ways, 0.1 % stamp duty on the sales to repay and
the purchases to return, 8.35 % a year interest on the borrowed money and 10.35 % on the value of
the borrowed shares.

Prints the daily account beside a flat account (cash only, the benchmark of a market-neutral
strategy) and beside buy-and-hold of the four stocks with the same cash, then the fills by
direction, gross profit, fees, interest and the net result. The strategy's figure counts the
surplus of closed short sales, which the account keeps apart from totalEquity (column frozenFunds).

    python examples/credit_backtest.py [days]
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
REFERENCE_TYPES = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
                   "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE",
                   "lendingMargin": "DOUBLE", "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"}
MINUTES = np.r_[np.arange(9 * 60 + 31, 11 * 60 + 31), np.arange(13 * 60 + 1, 15 * 60 + 1)]
CASH = 1_000_000.0
COMMISSION, TAX = 0.0003, 0.001
BAND = 0.005                            # a day's move that sets the side
STAKE = 0.2                             # of the initial cash per stock
MARGIN_BUY, SELL_TO_REPAY, SHORT_SALE, BUY_TO_RETURN = 3, 6, 4, 8
TREND_SIZE, TREND_MEMORY = 0.00004, 0.6  # daily drift per minute (log), and how much of it carries over


def trading_days(count):
    """`count` weekdays from FIRST_DAY on (the credit account's calendar is the weekdays)."""
    return list(np.busday_offset(FIRST_DAY, np.arange(count), roll="forward"))


def make_bars(days, seed=20240311):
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


def reference(days):
    """The margin reference: a row per symbol and weekday, every stock eligible both ways."""
    rows = len(SYMBOLS) * len(days)
    return cv.convert_table(pd.DataFrame({
        "symbol": SYMBOLS * len(days), "tradeDate": np.repeat(np.array(days), len(SYMBOLS)),
        "symbolSource": [s[-4:] for s in SYMBOLS] * len(days), "securityRating": ["A"] * rows,
        "marginable": True, "conversionRatio": 0.7, "tradingMargin": 0.5, "lendingMargin": 0.5,
        "eligibleForMarginTrading": True, "eligibleForLending": True}), REFERENCE_TYPES)


class DailyMomentum:
    """Long on margin after an up-day, short after a down-day; the side is kept after a quiet day."""

    def __init__(self):
        self.day_closes = {}     # symbol -> the close of every day so far, the running day's last
        self.new_day = False
        self.orders = 0

    def before_trading(self, context):
        self.new_day = True

    def on_bar(self, context, msg, indicators):
        symbols, closes = msg.symbol.to_list(), msg.close.to_numpy()
        if not self.new_day:
            for symbol, close in zip(symbols, closes):
                self.day_closes[symbol][-1] = close
            return
        self.new_day = False                     # the day's first bar: trade on yesterday's move
        for symbol, close in zip(symbols, closes):
            history = self.day_closes.setdefault(symbol, [])
            if len(history) >= 2:
                self.follow(context, symbol, close, history[-1] / history[-2] - 1)
            history.append(close)

    def follow(self, context, symbol, close, move):
        longs, shorts = self.positions(context, symbol)
        if move > BAND and longs == 0:
            if shorts > 0:
                self.submit(context, symbol, round(close + 0.01, 2), shorts, BUY_TO_RETURN)
            self.submit(context, symbol, round(close + 0.01, 2), self.lot(close), MARGIN_BUY)
        elif move < -BAND and shorts == 0:
            if longs > 0:
                self.submit(context, symbol, round(close - 0.01, 2), longs, SELL_TO_REPAY)
            self.submit(context, symbol, close, self.lot(close), SHORT_SALE)

    @staticmethod
    def lot(price):
        return int(CASH * STAKE / price) // 100 * 100

    @staticmethod
    def positions(context, symbol):
        """(margin-bought shares, shares sold short) of the symbol."""
        engine = context["engine"]
        longs = cv.plugin_backtest_getMarginTradingPosition(engine, [symbol]).to_pandas()
        shorts = cv.plugin_backtest_getSecuLendingPosition(engine, [symbol]).to_pandas()
        return int(longs["longPosition"].sum()), int(shorts["shortPosition"].sum())

    def submit(self, context, symbol, price, quantity, direction):
        self.orders += 1
        order = (symbol, context["tradeTime"], np.int32(5), price, np.int64(quantity), np.int32(direction))
        cv.plugin_backtest_submitOrder(context["engine"], order, "momentum")

    def callbacks(self):
        # initialize, beforeTrading, onBar, onSnapshot, onOrder, onTrade, afterTrading, finalize
        f = cv.FunctionDef
        return [None, f(self.before_trading), f(self.on_bar), None, None, None, None, None]


def buy_and_hold(bars, days):
    """Equity of the four stocks bought with the cash at the first close and held, before fees, per day."""
    last = bars.groupby([bars["tradeTime"].dt.normalize(), "symbol"])["close"].last().unstack()[SYMBOLS]
    first = bars.iloc[:len(SYMBOLS)].set_index("symbol")["close"][SYMBOLS]
    shares = (CASH / len(SYMBOLS) / first).astype(int) // 100 * 100
    cash = CASH - (shares * first).sum()
    return pd.Series((last * shares).sum(axis=1).to_numpy() + cash, index=np.array(days, dtype="datetime64[ns]"))


def run(days=20, name="credit_backtest_example"):
    """Runs the backtest; answers (daily portfolios, trade details, return summary, buy-and-hold
    equity per day, orders submitted)."""
    day_list = trading_days(days)
    bars = make_bars(day_list)
    config = {"startDate": day_list[0], "endDate": day_list[-1], "strategyGroup": "securityCreditAccount",
              "dataType": np.int32(3), "msgAsTable": True, "cash": CASH, "commission": COMMISSION, "tax": TAX,
              "lineOfCredit": 2 * CASH, "marginTradingInterestRate": 0.0835, "secuLendingInterestRate": 0.1035,
              "maintenanceMargin": [1.5, 1.3, 1.1]}
    strategy = DailyMomentum()
    engine = cv.plugin_backtest_createBacktestEngine(name, config, reference(day_list), *strategy.callbacks())
    try:
        end = bars.iloc[[-1]].assign(symbol="END")   # the data is complete: deliver the last bars, settle
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([bars, end]), BAR_TYPES))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, summary, buy_and_hold(bars, day_list), strategy.orders


def result(daily, summary):
    """(gross, fees, interest, net): net counts the short-sale surplus kept outside totalEquity."""
    last = daily.iloc[-1]
    net = last["totalEquity"] + last["frozenFunds"] - CASH
    fees = summary["totalFee"].iloc[0]
    interest = summary["financialFee"].iloc[0] + summary["secuLendingFee"].iloc[0]
    return net + fees + interest, fees, interest, net


def report(daily, details, summary, held, orders):
    curve = pd.DataFrame({"tradeDate": daily["tradeDate"].dt.date,
                          "strategy": (daily["totalEquity"] + daily["frozenFunds"]).round(2),
                          "flat": CASH, "buyAndHold": held.to_numpy().round(2),
                          "marginDebt": daily["marginDebt"].round(2),
                          "secuLendingDebt": daily["secuLendingDebt"].round(2),
                          "maintenance": daily["maintenanceMargin"].round(2)})
    print("daily account (strategy: totalEquity + short-sale surplus, after fees and interest;")
    print("buy-and-hold before fees; maintenance: the maintenance margin ratio, 1000 with no debt)")
    print(curve.to_string(index=False))
    fills = details[details["orderStatus"].isin([0, 1])]
    rejected = details[details["orderStatus"] == -1]
    names = {MARGIN_BUY: "margin buys", SELL_TO_REPAY: "sales to repay", SHORT_SALE: "short sales",
             BUY_TO_RETURN: "buys to return"}
    counts = ", ".join(f"{(fills['direction'] == d).sum()} {text}" for d, text in names.items())
    print(f"orders {orders}: {len(fills)} fills ({counts}), {len(rejected)} rejected")
    gross, fees, interest, net = result(daily, summary)
    print(f"gross P&L {gross:,.2f}, fees {fees:,.2f}, interest {interest:,.2f}, net P&L {net:,.2f} "
          f"({net / CASH:+.2%}); flat 0.00; buy-and-hold {held.iloc[-1] - CASH:,.2f} ({held.iloc[-1] / CASH - 1:+.2%})")
    s = summary.iloc[0]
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
