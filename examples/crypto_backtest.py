"""A trend-following crypto backtest on minute bars: bitcoin in the spot account, an ether perpetual
in the futures account.

Ten days of seeded minute bars, around the clock, of BTCUSDT (spot) and ETHUSDT-PERP (a perpetual
contract of 1 ETH on 10 % margin), and a funding settlement every eight hours on the perpetual at
0.01 % (a long position pays it; a short one receives nothing). Fees are 0.1 % of the traded value
in the spot account, 0.05 % (taker) and 0.02 % (maker) on the perpetual. The strategy compares
each symbol's one-hour average with its twelve-hour one: above by more than 0.5 % it buys 0.5 BTC
(spot) or opens 10 ETH long (perpetual); below by as much it sells the bitcoin or opens 10 ETH
short; a position is closed when the averages cross back. Orders are limit orders 0.05 % through
the last close, matched by the simulator against the next bars. Every amount is a decimal of eight
places.

Prints the daily equity of the two accounts beside buy-and-hold of 0.5 BTC (spot) and staying flat
(perpetual), then per account the trades, gross profit, fees (funding apart) and the net result.

    python examples/crypto_backtest.py [days]
"""
import sys
from decimal import Decimal

import numpy as np
import pandas as pd

import _corvanecpp as cv

FIRST_DAY = np.datetime64("2024-03-04", "D")
# symbol: (contract type, start price, account, quantity per trade)
SYMBOLS = {"BTCUSDT": (0, 60000.0, "spot", "0.5"), "ETHUSDT-PERP": (2, 3000.0, "futures", "10")}
PRICES = ["open", "low", "high", "close", "volume", "upLimitPrice", "downLimitPrice", "amount"]
BAR_TYPES = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             **{name: "DOUBLE" for name in PRICES}}
CASH = {"spot": 100_000.0, "futures": 100_000.0, "option": 0.0}
FAST, SLOW, BAND, THROUGH = 60, 720, 0.005, 0.0005   # minutes, minutes, fractions
FUNDING_RATE = 0.0001
TREND_SIZE, TREND_MEMORY = 0.00001, 0.7              # drift per minute (log) of each six hours, carried over


def make_bars(days, seed=20240304):
    """Minute bars of both symbols, ordered by time then symbol: a log-price walk whose drift changes
    every six hours but keeps part of the last one; volumes in coins."""
    rng = np.random.default_rng(seed)
    minutes = days * 1440
    names = list(SYMBOLS)
    drift = np.zeros((minutes, len(names)))
    level = np.zeros(len(names))
    for start in range(0, minutes, 360):
        level = TREND_MEMORY * level + rng.normal(0.0, TREND_SIZE, len(names))
        drift[start:start + 360] = level
    start = np.array([SYMBOLS[s][1] for s in names])
    close = np.round(start * np.exp(np.cumsum(drift + rng.normal(0.0, 0.0006, drift.shape), axis=0)), 2)
    open_ = np.vstack([start, close[:-1]])
    spread = np.round(np.abs(rng.normal(0.0, 0.0003, close.shape)) * close, 2)
    times = FIRST_DAY.astype("datetime64[ms]") + np.arange(minutes) * np.timedelta64(60_000, "ms")
    return pd.DataFrame({
        "contractType": np.tile(np.array([SYMBOLS[s][0] for s in names], dtype="int32"), minutes),
        "symbol": np.tile(names, minutes),
        "tradeTime": np.repeat(times, len(names)),
        "tradingDay": np.repeat(times.astype("datetime64[D]"), len(names)),
        "open": open_.reshape(-1), "low": (np.minimum(open_, close) - spread).reshape(-1),
        "high": (np.maximum(open_, close) + spread).reshape(-1), "close": close.reshape(-1),
        "volume": np.round(rng.uniform(5.0, 50.0, close.size), 3),
        "upLimitPrice": 0.0, "downLimitPrice": 0.0, "amount": 0.0})   # a limit of 0: none


def funding_table(days):
    """A settlement every eight hours on the perpetual; with no markPrice column the payment is
    computed on the last price."""
    times = FIRST_DAY.astype("datetime64[ms]") + np.arange(1, days * 3 + 1) * np.timedelta64(8 * 3_600_000, "ms")
    frame = pd.DataFrame({"symbol": "ETHUSDT-PERP", "settlementTime": times, "lastFundingRate": FUNDING_RATE})
    return cv.convert_table(frame, {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})


def securities():
    """One row per symbol: contractType 0 spot, 2 perpetual; fees as rates of the traded value
    (deliveryCommissionMode 2)."""
    frame = pd.DataFrame({"symbol": list(SYMBOLS), "contractType": np.array([0, 2], dtype="int32"),
                          "contractSize": 1.0, "marginRatio": [0.0, 0.1], "tradeUnit": 1.0,
                          "takerRate": [0.001, 0.0005], "makerRate": [0.001, 0.0002],
                          "deliveryCommissionMode": np.full(2, 2, dtype="int32")})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update(symbol="STRING", contractType="INT", deliveryCommissionMode="INT")
    return cv.convert_table(frame, types)


class TrendStrategy:
    """Per symbol: long while the fast average is above the slow one by more than the band, short
    (perpetual only) while below by as much, flat once the averages cross back."""

    def __init__(self):
        self.side = {s: 0 for s in SYMBOLS}     # +1 long, -1 short, 0 flat
        self.pending = set()
        self.closes = {s: [] for s in SYMBOLS}
        self.orders = 0

    def on_bar(self, context, msg, indicators):
        for symbol, close in zip(msg.symbol.to_list(), msg.close.to_numpy().astype(float)):
            window = self.closes[symbol]
            window.append(close)
            if len(window) > SLOW:
                del window[0]
            if len(window) < SLOW or symbol in self.pending:
                continue
            fast, slow = np.mean(window[-FAST:]), np.mean(window)
            contract, _, account, quantity = SYMBOLS[symbol]
            side = self.side[symbol]
            if side > 0 and fast < slow:
                self.submit(context, symbol, close * (1 - THROUGH), quantity, 3, account)   # sell to close
            elif side < 0 and fast > slow:
                self.submit(context, symbol, close * (1 + THROUGH), quantity, 4, account)   # buy to close
            elif side == 0 and fast > slow * (1 + BAND):
                self.submit(context, symbol, close * (1 + THROUGH), quantity, 1, account)   # buy (open long)
            elif side == 0 and fast < slow * (1 - BAND) and contract != 0:
                self.submit(context, symbol, close * (1 - THROUGH), quantity, 2, account)   # sell to open short

    def submit(self, context, symbol, price, quantity, direction, account):
        self.pending.add(symbol)
        self.orders += 1
        stamp = context["tradeTime"]
        # symbol, symbolSource, time, orderType, price, lowerLimit, upperLimit, orderQty, direction,
        # slippage, timeInForce, expireTime
        order = (symbol, "", stamp, np.int32(5), Decimal(f"{price:.2f}"), Decimal(0), Decimal(0), Decimal(quantity),
                 np.int32(direction), Decimal(0), np.int32(0), stamp)
        cv.plugin_backtest_submitOrder(context["engine"], order, "trend", np.int32(0), account)

    def on_order(self, context, orders):
        for order in [orders] if isinstance(orders, cv.Dictionary) else orders:
            status = order["status"].to_python()
            if status in (1, 2, -1):     # filled, cancelled, rejected: the order is over
                symbol = order["symbol"].to_python()
                self.pending.discard(symbol)
                if status == 1:
                    direction = order["direction"].to_python()
                    self.side[symbol] = {1: 1, 2: -1, 3: 0, 4: 0}[direction]

    def callbacks(self):
        def nothing(context):
            pass

        def no_message(context, message):
            pass

        f = cv.FunctionDef
        return [f(nothing), f(nothing), f(self.on_bar), None, f(self.on_order), f(no_message), f(nothing),
                f(nothing)]


def buy_and_hold(bars):
    """Spot equity per day of 0.5 BTC bought at the first close and held, before fees."""
    btc = bars[bars["symbol"] == "BTCUSDT"]
    last = btc.groupby("tradingDay")["close"].last()
    quantity = float(SYMBOLS["BTCUSDT"][3])
    return CASH["spot"] + quantity * (last - btc["close"].iloc[0])


def run(days=10, name="crypto_backtest_example"):
    """Runs the backtest; answers (daily portfolios of every account, trade details, return summary,
    the strategy, buy-and-hold spot equity per day)."""
    bars = make_bars(days)
    config = {"startDate": FIRST_DAY, "endDate": FIRST_DAY + days - 1, "strategyGroup": "cryptocurrency",
              "dataType": np.int32(3), "msgAsTable": True, "cash": CASH, "fundingRate": funding_table(days)}
    strategy = TrendStrategy()
    engine = cv.plugin_backtest_createBacktestEngine(name, config, securities(), *strategy.callbacks())
    try:
        end = bars.iloc[[-1]].assign(symbol="END")  # the data is complete: deliver the last bars, settle
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([bars, end]), BAR_TYPES))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "").to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine, "").to_pandas()
        summary = cv.plugin_backtest_getReturnSummary(engine, "").to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, summary, strategy, buy_and_hold(bars)


def report(daily, details, summary, strategy, held):
    spot = daily[daily["accountType"] == "spot"].reset_index(drop=True)
    futures = daily[daily["accountType"] == "futures"].reset_index(drop=True)
    curve = pd.DataFrame({"tradeDate": spot["tradeDate"].dt.date,
                          "spot": spot["totalEquity"].astype(float).round(2),
                          "buyAndHoldBTC": held.to_numpy().round(2),
                          "perpetual": futures["totalEquity"].astype(float).round(2),
                          "flat": CASH["futures"]})
    print("daily equity (strategy after fees and funding, buy-and-hold before fees)")
    print(curve.to_string(index=False))
    fills = details[details["orderStatus"].isin([0, 1])]
    print(f"orders {strategy.orders}, {len(fills)} fills (an order may fill in parts)")
    for account, rows in (("spot", spot), ("futures", futures)):
        last = rows.iloc[-1]
        start = CASH[account]
        net = float(last["totalEquity"]) - start
        funding = float(last["totalFundingFee"])
        fees = float(last["totalFee"]) - funding       # totalFee carries the funding payments too
        traded = fills[fills["accountType"] == account]
        print(f"{account}: {len(traded)} fills ({(traded['direction'].isin([1, 4])).sum()} buys, "
              f"{(traded['direction'].isin([2, 3])).sum()} sells); gross P&L {net + fees + funding:,.2f}, "
              f"fees {fees:,.2f}, funding {funding:,.2f}, net P&L {net:,.2f} ({net / start:+.2%})")
    print(f"buy-and-hold 0.5 BTC {held.iloc[-1] - CASH['spot']:,.2f} "
          f"({held.iloc[-1] / CASH['spot'] - 1:+.2%}); flat 0.00")
    s = summary.set_index("accountType")
    for account in ("spot", "futures"):
        print(f"{account}: max drawdown {s.loc[account, 'maxDrawdown']:.2%}, "
              f"winning days {s.loc[account, 'dailyWinningRate']:.0%}, "
              f"highest margin ratio {s.loc[account, 'maxMarginRatio']:.2%}")


def main():
    days = int(sys.argv[1]) if len(sys.argv) > 1 else 10
    cv.pyobjs_init()
    cv.cv_init([])
    report(*run(days))
    cv.cv_uninit()


if __name__ == "__main__":
    main()
