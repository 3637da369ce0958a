"""A crypto backtest on minute bars: one spot pair and two perpetual contracts in one engine.

Seeded minute bars of BTCUSDT (spot), BTCUSDT-PERP and ETHUSDT-PERP (perpetuals on 10 % margin, value
fees of 0.04 % taker and 0.02 % maker), and a funding settlement every eight hours on each
perpetual. The strategy follows a moving-average cross per symbol: when the 5-minute average crosses
above the 20-minute one it buys (spot) or opens a long (perpetual) with a marketable limit order
0.5 % through the close; when it crosses below it sells what it holds the same way.

Prints the daily equity of each account (spot, futures, option: the option account is left unused)
and the return summary per account.

    python examples/crypto_backtest.py [days]
"""
import sys
from collections import deque

import numpy as np
import pandas as pd

import _corvanecpp as cv

FIRST_DAY = np.datetime64("2024-03-04", "D")
SYMBOLS = {"BTCUSDT": (0, 60000.0, 0.01), "BTCUSDT-PERP": (2, 60000.0, 0.05), "ETHUSDT-PERP": (2, 3000.0, 1.0)}
PRICES = ["close", "open", "low", "high", "volume", "upLimitPrice", "downLimitPrice", "amount"]
BAR_TYPES = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             **{name: "DOUBLE" for name in PRICES}}
CASH = {"spot": 100000.0, "futures": 100000.0, "option": 100000.0}
FAST, SLOW, SLIPPAGE = 5, 20, 0.005


def make_bars(days, symbols=SYMBOLS, seed=20240304):
    """Minute bars of every symbol, ordered by time then symbol: a seeded log-price walk."""
    rng = np.random.default_rng(seed)
    minutes = days * 1440
    names = list(symbols)
    start = np.array([symbols[s][1] for s in names])
    close = start * np.exp(np.cumsum(rng.normal(0.0, 0.0008, (minutes, len(names))), axis=0))
    open_ = np.vstack([start, close[:-1]])
    spread = np.abs(rng.normal(0.0, 0.0004, close.shape)) * close
    times = FIRST_DAY.astype("datetime64[ms]") + np.arange(minutes) * np.timedelta64(60000, "ms")
    return pd.DataFrame({
        "contractType": np.tile(np.array([symbols[s][0] for s in names], dtype="int32"), minutes),
        "symbol": np.tile(names, minutes),
        "tradeTime": np.repeat(times, len(names)),
        "tradingDay": np.repeat(times.astype("datetime64[D]"), len(names)),
        "close": close.reshape(-1), "open": open_.reshape(-1),
        "low": (np.minimum(open_, close) - spread).reshape(-1), "high": (np.maximum(open_, close) + spread).reshape(-1),
        "volume": rng.uniform(1.0, 50.0, close.size), "upLimitPrice": 0.0, "downLimitPrice": 0.0,
        "amount": 0.0})


def funding_table(days, symbols=SYMBOLS, seed=7):
    """A settlement every eight hours on each perpetual, at a small seeded rate, without a mark price."""
    rng = np.random.default_rng(seed)
    perpetuals = [s for s, (contract, _, _) in symbols.items() if contract == 2]
    times = FIRST_DAY.astype("datetime64[ms]") + np.arange(1, days * 3 + 1) * np.timedelta64(8 * 3600000, "ms")
    frame = pd.DataFrame({"symbol": np.repeat(perpetuals, len(times)), "settlementTime": np.tile(times, len(perpetuals)),
                          "lastFundingRate": rng.normal(0.0001, 0.00005, len(times) * len(perpetuals))})
    return cv.convert_table(frame, {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})


def securities(symbols=SYMBOLS):
    names = list(symbols)
    frame = pd.DataFrame({"symbol": names, "contractType": np.array([symbols[s][0] for s in names], dtype="int32"),
                          "contractSize": 1.0, "marginRatio": 0.1, "tradeUnit": 1.0, "takerRate": 0.0004,
                          "makerRate": 0.0002, "deliveryCommissionMode": np.full(len(names), 2, dtype="int32")})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")
    return cv.convert_table(frame, types)


class CrossStrategy:
    """Per symbol: long while the fast average is above the slow one, flat otherwise."""

    def __init__(self, symbols=SYMBOLS):
        self.accounts = {s: ("spot" if contract == 0 else "futures") for s, (contract, _, _) in symbols.items()}
        self.quantity = {s: q for s, (_, _, q) in symbols.items()}
        self.closes = {s: deque(maxlen=SLOW) for s in symbols}
        self.above = {}
        self.holding = set()
        self.entries = self.exits = 0

    def on_bar(self, context, msg, indicators):
        engine = None
        for symbol, close in zip(msg["symbol"].to_numpy(), msg["close"].to_numpy()):
            window = self.closes[symbol]
            window.append(close)
            if len(window) < SLOW:
                continue
            values = np.fromiter(window, float, SLOW)
            above = values[-FAST:].mean() > values.mean()
            before = self.above.get(symbol)
            self.above[symbol] = above
            if before is None or before == above or (above == (symbol in self.holding)):
                continue
            if engine is None:
                engine = context["engine"]
            price = close * (1 + SLIPPAGE) if above else close * (1 - SLIPPAGE)
            direction = 1 if above else 3
            stamp = context["tradeTime"]
            order = (symbol, "", stamp, np.int32(5), float(price), 0.0, 0.0, self.quantity[symbol],
                     np.int32(direction), 0.0, np.int32(0), stamp)
            cv.plugin_backtest_submitOrder(engine, order, "cross", np.int32(0), self.accounts[symbol])
            self.holding.symmetric_difference_update({symbol})
            if above:
                self.entries += 1
            else:
                self.exits += 1

    def callbacks(self):
        def nothing(context):
            pass

        def no_message(context, message):
            pass

        f = cv.FunctionDef
        return [f(nothing), f(nothing), f(self.on_bar), None, f(no_message), f(no_message), f(nothing), f(nothing)]


def run(days=3, name="crypto_backtest_example", symbols=SYMBOLS):
    """Runs the backtest; answers (daily portfolios of every account, trade details, return summary,
    the strategy)."""
    bars = make_bars(days, symbols)
    config = {"startDate": FIRST_DAY, "endDate": FIRST_DAY + days - 1, "strategyGroup": "cryptocurrency",
              "dataType": np.int32(3), "msgAsTable": True, "cash": CASH, "fundingRate": funding_table(days, symbols)}
    strategy = CrossStrategy(symbols)
    engine = cv.plugin_backtest_createBacktestEngine(name, config, securities(symbols), *strategy.callbacks())
    try:
        end = bars.iloc[[-1]].assign(symbol="END")  # the data is complete: deliver the last bars, settle
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([bars, end]), BAR_TYPES))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "").to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine, "").to_pandas()
        summary = cv.plugin_backtest_getReturnSummary(engine, "").to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, summary, strategy


def report(daily, details, summary, strategy):
    columns = ["tradeDate", "accountType", "cash", "margin", "marketValue", "floatingPnl", "totalEquity",
               "totalFee", "totalFundingFee"]
    curve = daily[columns].copy()
    curve["tradeDate"] = curve["tradeDate"].dt.date
    print("daily equity per account")
    print(curve.to_string(index=False))
    fills = details[details["orderStatus"].isin([0, 1])]
    print(f"orders: {strategy.entries} entries, {strategy.exits} exits; {len(fills)} fill rows")
    print(summary[["accountType", "totalReturn", "maxDrawdown", "sharpeRatio", "dailyWinningRate",
                   "maxMarginRatio"]].to_string(index=False))


def main():
    days = int(sys.argv[1]) if len(sys.argv) > 1 else 3
    cv.pyobjs_init()
    cv.cv_init([])
    report(*run(days))
    cv.cv_uninit()


if __name__ == "__main__":
    main()
