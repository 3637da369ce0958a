"""A hedged stock portfolio: one strategy trading a stock account and a futures account.

Three stocks and an index future, four weeks of seeded minute bars (09:31-11:30, 13:01-15:00), the
future following the stocks' average move. The strategy buys the three stocks at the first bar and
holds them; it sells one index future short (direction 2) while the future's 30-minute average is
below its one-day (240-minute) average by more than 0.2 %, and buys it back (direction 4) once the
30-minute average is back above the one-day one: the hedge is on in falls only. Stock commission
0.03 % both ways and 0.1 % stamp duty on sales; the future pays 2.3 per lot and margin of 12 %.

Prints the strategy's daily equity beside buy-and-hold of the same stocks without the hedge (the
benchmark), each account's result, then gross profit, fees and the net result.

    python examples/multi_asset_backtest.py [days]
"""
import sys

import numpy as np
import pandas as pd

import _corvanecpp as cv

STOCKS = ["600000.XSHG", "600519.XSHG", "000001.XSHE"]
STOCK_PRICES = [10.0, 18.0, 12.0]
FUTURE, FUTURE_PRICE, MULTIPLIER = "IF2404", 3500.0, 300.0
FIRST_DAY = np.datetime64("2024-03-04", "D")  # a Monday
BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "assetType": "INT"}
REFERENCE_TYPES = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE",
                   "multiplier": "DOUBLE", "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE",
                   "priceTick": "DOUBLE", "commission": "DOUBLE", "deliveryCommissionMode": "INT",
                   "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"}
MINUTES = np.r_[np.arange(9 * 60 + 31, 11 * 60 + 31), np.arange(13 * 60 + 1, 15 * 60 + 1)]
CASH = {"stock": 1_000_000.0, "futures": 500_000.0}
COMMISSION, TAX = 0.0003, 0.001
FAST, SLOW, BAND = 30, 240, 0.002
STAKE = 0.3                              # of the stock account's cash per stock
SELL_OPEN, BUY_CLOSE = 2, 4


def trading_days(count):
    return list(np.busday_offset(FIRST_DAY, np.arange(count), roll="forward"))


def make_bars(days, seed=20240324):
    """One table of both assets' minute bars (assetType 0 stock, 1 futures), ordered by time: the
    stocks share a market move with a trend of a few days, and the future follows that move."""
    rng = np.random.default_rng(seed)
    closes = np.array(STOCK_PRICES + [FUTURE_PRICE])
    drift = 0.0
    frames = []
    for day in days:
        previous = closes.copy()
        drift = 0.6 * drift + rng.normal(0.0, 0.00003)
        market = drift + rng.normal(0.0, 0.0005, len(MINUTES))
        steps = np.column_stack([market + rng.normal(0.0, 0.0006, len(MINUTES)) for _ in STOCKS]
                                + [market + rng.normal(0.0, 0.0001, len(MINUTES))])
        up, down = previous * 1.1, previous * 0.9
        close = np.clip(previous * np.exp(np.cumsum(steps, axis=0)), down, up)
        close[:, :-1] = np.round(close[:, :-1], 2)
        close[:, -1] = np.round(close[:, -1] / 0.2) * 0.2
        open_ = np.vstack([previous, close[:-1]])
        times = day.astype("datetime64[ms]") + MINUTES * np.timedelta64(60_000, "ms")
        symbols = STOCKS + [FUTURE]
        frames.append(pd.DataFrame({
            "symbol": np.tile(symbols, len(MINUTES)),
            "symbolSource": np.tile([s[-4:] for s in STOCKS] + ["CFFEX"], len(MINUTES)),
            "tradeTime": np.repeat(times, len(symbols)),
            "tradingDay": day,
            "open": open_.reshape(-1),
            "low": np.minimum(open_, close).reshape(-1),
            "high": np.maximum(open_, close).reshape(-1),
            "close": close.reshape(-1),
            "volume": np.tile([100_000] * len(STOCKS) + [2_000], len(MINUTES)),
            "upLimitPrice": np.tile(np.round(up, 2), len(MINUTES)),
            "downLimitPrice": np.tile(np.round(down, 2), len(MINUTES)),
            "assetType": np.tile(np.int32([0] * len(STOCKS) + [1]), len(MINUTES)),
        }))
        closes = close[-1]
    return pd.concat(frames, ignore_index=True)


def reference(last_day):
    """The futures contract, in the layout that carries futures and options (assetType 1: futures)."""
    return cv.convert_table(pd.DataFrame({
        "symbol": [FUTURE], "assetType": np.int32([1]), "optType": np.int32([0]), "strikePrice": [0.0],
        "multiplier": [MULTIPLIER], "marginRatio": [0.12], "tradeUnit": [1.0], "priceUnit": [1.0],
        "priceTick": [0.2], "commission": [2.3], "deliveryCommissionMode": np.int32([1]),
        "lastTradingDay": [last_day], "exerciseDate": [last_day], "exerciseSettlementDate": [last_day]}),
        REFERENCE_TYPES)


class HedgedPortfolio:
    def __init__(self):
        self.bought = False
        self.hedged = False
        self.pending = False
        self.orders = 0

    def initialize(self, context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {
            "fast": cv._global_exec(f"<mavg(close, {FAST})>"), "slow": cv._global_exec(f"<mavg(close, {SLOW})>")},
            "futures")

    def on_bar(self, context, msg, indicators):
        # msg: symbol -> that symbol's bar; indicators: symbol -> its indicator row (the future's).
        if not self.bought:
            self.bought = True
            for symbol in STOCKS:
                close = msg[symbol]["close"].to_python()
                quantity = int(CASH["stock"] * STAKE / close) // 100 * 100
                self.submit(context, symbol, "XSHG" if symbol.endswith("XSHG") else "XSHE", round(close + 0.01, 2),
                            quantity, 1, "stock")
        signal = indicators[FUTURE]
        fast, slow = signal["fast"].to_python(), signal["slow"].to_python()
        if self.pending or slow is None or np.isnan(slow):
            return
        close = msg[FUTURE]["close"].to_python()
        if not self.hedged and fast < slow * (1 - BAND):
            self.submit(context, FUTURE, "CFFEX", close - 1.0, 1, SELL_OPEN, "futures")
        elif self.hedged and fast > slow:
            self.submit(context, FUTURE, "CFFEX", close + 1.0, 1, BUY_CLOSE, "futures")

    def submit(self, context, symbol, source, price, quantity, direction, account):
        # (symbol, symbolSource, time, orderType, price, stopLossPrice, takeProfitPrice, orderQty,
        #  direction, slippage, timeInForce, expireTime); 5: a limit order
        order = (symbol, source, context["tradeTime"], np.int32(5), float(price), 0.0, 0.0, np.int32(quantity),
                 np.int32(direction), 0.0, np.int32(0), None)
        if account == "futures":
            self.pending = True
        self.orders += 1
        cv.plugin_backtest_submitOrder(context["engine"], order, "hedge", np.int32(0), account)

    def on_order(self, context, order):
        if order["symbol"].to_python() == FUTURE and order["status"].to_python() in (1, 2, -1):
            self.pending = False
            if order["status"].to_python() == 1:
                self.hedged = order["direction"].to_python() == SELL_OPEN

    def callbacks(self):
        return {"initialize": cv.FunctionDef(self.initialize), "onBar": cv.FunctionDef(self.on_bar),
                "onOrder": cv.FunctionDef(self.on_order)}


def buy_and_hold(bars, days):
    """The stock account buying the same stocks at the first close and holding them, before fees."""
    stocks = bars[bars["assetType"] == 0]
    last = stocks.groupby([stocks["tradeTime"].dt.normalize(), "symbol"])["close"].last().unstack()[STOCKS]
    first = stocks.iloc[:len(STOCKS)].set_index("symbol")["close"][STOCKS]
    shares = (CASH["stock"] * STAKE / first).astype(int) // 100 * 100
    cash = sum(CASH.values()) - (shares * first).sum()
    return pd.Series((last * shares).sum(axis=1).to_numpy() + cash, index=np.array(days, dtype="datetime64[ns]"))


def run(days=20, name="multi_asset_backtest_example"):
    """Runs the backtest; answers (daily portfolios of the strategy and its accounts, trade details,
    buy-and-hold equity per day, orders submitted)."""
    day_list = trading_days(days)
    bars = make_bars(day_list)
    config = {"startDate": day_list[0], "endDate": day_list[-1], "strategyGroup": "multiAsset",
              "dataType": np.int32(3), "cash": CASH, "commission": COMMISSION, "tax": TAX}
    strategy = HedgedPortfolio()
    engine = cv.plugin_backtest_createBacktester(name, config, strategy.callbacks(), False, reference(day_list[-1]))
    try:
        end = bars.iloc[[-1]].assign(symbol="END")
        table = cv.convert_table(pd.concat([bars, end]), BAR_TYPES)
        cv.plugin_backtest_appendQuotationMsg(engine, {"multiAsset": table})
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, buy_and_hold(bars, day_list), strategy.orders


def report(daily, details, held, orders):
    mine = daily[daily["assetType"] == "strategy"].reset_index(drop=True)
    curve = pd.DataFrame({"tradeDate": mine["tradeDate"].dt.date, "strategy": mine["totalEquity"].round(2),
                          "buyAndHold": held.to_numpy().round(2), "fees": mine["totalFee"].round(2)})
    print("daily equity of both accounts (strategy after fees, buy-and-hold before fees)")
    print(curve.to_string(index=False))
    start = sum(CASH.values())
    for account, rows in daily[daily["assetType"] != "strategy"].groupby("assetType", sort=False):
        last = rows.iloc[-1]
        print(f"{account} account: equity {last['totalEquity']:,.2f}, fees {last['totalFee']:,.2f}")
    fills = details[details["orderStatus"].isin([0, 1])]
    print(f"orders {orders}: {len(fills)} fills ({(fills['assetType'] == 'stock').sum()} stock, "
          f"{(fills['assetType'] == 'futures').sum()} futures)")
    fees = mine["totalFee"].iloc[-1]
    net = mine["totalEquity"].iloc[-1] - start
    print(f"gross P&L {net + fees:,.2f}, fees {fees:,.2f}, net P&L {net:,.2f} ({net / start:+.2%}); "
          f"buy-and-hold {held.iloc[-1] - start:,.2f} ({held.iloc[-1] / start - 1:+.2%})")


def main():
    days = int(sys.argv[1]) if len(sys.argv) > 1 else 20
    cv.pyobjs_init()
    cv.cv_init([])
    report(*run(days))
    cv.cv_uninit()


if __name__ == "__main__":
    main()
