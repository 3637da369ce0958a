"""A long straddle on ETF options over minute bars.

One underlying walks on seeded minute bars (09:31-11:30, 13:01-15:00) for five days; a call and a
put struck at the first price expire at the end of day five. Their bars are priced from the
underlying by the Black-Scholes formula (volatility 20 %). On the first bar the strategy buys one
lot of each; when the underlying has moved more than 5 % from the strike it sells both and stays
flat. Whatever is still held on the last trading day is closed there by the engine at the day's last
price. Contract unit 10,000, commission 1.7 per lot, orders filled at once at the bar's close.

Prints the daily account rows, the fills, gross profit, fees and the net result beside the straddle
held to expiry (before fees).

    python examples/options_backtest.py [days]
"""
import math
import sys

import numpy as np
import pandas as pd

import _corvanecpp as cv

CALL, PUT = "10007000", "10007001"
FIRST_DAY = np.datetime64("2024-03-04", "D")  # a Monday
MINUTES = np.r_[np.arange(9 * 60 + 31, 11 * 60 + 31), np.arange(13 * 60 + 1, 15 * 60 + 1)]
CASH = 100_000.0
UNDERLYING_START, VOLATILITY, MOVE = 3.0, 0.2, 0.05
UNIT = 10000.0   # contract unit: multiplier x tradeUnit
BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
             "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
             "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "underlyingPrice": "DOUBLE"}


def reference(last_day):
    frame = pd.DataFrame({
        "symbol": [CALL, PUT], "underlyingAssetType": np.array([3, 3], dtype="int32"),
        "multiplier": [UNIT] * 2, "type": np.array([1, 2], dtype="int32"), "strikePrice": [UNDERLYING_START] * 2,
        "marginRatio": [0.12] * 2, "tradeUnit": [1.0] * 2, "priceUnit": [1.0] * 2, "priceTick": [0.0001] * 2,
        "commission": [1.7] * 2, "deliveryCommissionMode": np.array([1, 1], dtype="int32"),
        "lastTradingDay": [last_day] * 2, "exerciseDate": [last_day] * 2, "exerciseSettlementDate": [last_day] * 2})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update({"symbol": "STRING", "underlyingAssetType": "INT", "type": "INT", "deliveryCommissionMode": "INT",
                  "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"})
    return cv.convert_table(frame, types)


def option_price(kind, spot, strike, years):
    """Black-Scholes price without rates, on the 0.0001 tick."""
    if years <= 0:
        value = max(spot - strike, 0.0) if kind == CALL else max(strike - spot, 0.0)
    else:
        d1 = (math.log(spot / strike) + 0.5 * VOLATILITY ** 2 * years) / (VOLATILITY * math.sqrt(years))
        d2 = d1 - VOLATILITY * math.sqrt(years)
        n = lambda x: 0.5 * (1 + math.erf(x / math.sqrt(2)))  # noqa: E731
        call = spot * n(d1) - strike * n(d2)
        value = call if kind == CALL else call - spot + strike
    return max(round(value, 4), 0.0001)


def make_bars(days, seed=20240304):
    """Bars of both options, ordered by time then symbol, each carrying the underlying's price."""
    rng = np.random.default_rng(seed)
    spot = UNDERLYING_START
    rows = []
    per_day = len(MINUTES)
    for d, day in enumerate(days):
        path = spot * np.exp(np.cumsum(rng.normal(0.0, 0.0012, per_day)))
        for m, minute in enumerate(MINUTES):
            stamp = day.astype("datetime64[ms]") + np.timedelta64(int(minute) * 60_000, "ms")
            # Years left: whole days to expiry plus the part of today still to trade.
            years = (len(days) - 1 - d + (per_day - 1 - m) / per_day) / 365.0
            for symbol in (CALL, PUT):
                close = option_price(symbol, path[m], UNDERLYING_START, years)
                rows.append((symbol, "XSHG", stamp, day, close, close, close, close, 10, 1.0, 0.0, path[m]))
        spot = path[-1]
    return pd.DataFrame(rows, columns=list(BAR_TYPES))


class Straddle:
    def __init__(self):
        self.opened = False
        self.closed = False

    def on_bar(self, context, msg, indicators):
        if self.closed or CALL not in [k.to_python() for k in msg]:
            return
        underlying = msg[CALL]["underlyingPrice"].to_python()
        if not self.opened:
            self.opened = True
            for symbol in (CALL, PUT):
                self.submit(context, msg[symbol], 1, "open straddle")
        elif abs(underlying / UNDERLYING_START - 1) > MOVE:
            self.closed = True
            for symbol in (CALL, PUT):
                self.submit(context, msg[symbol], 3, "take profit")

    @staticmethod
    def submit(context, bar, direction, label):
        order = (bar["symbol"].to_python(), "XSHG", bar["tradeTime"], np.int32(5), bar["close"], 0.0, np.int64(1),
                 np.int32(direction), np.int32(0))
        cv.plugin_backtest_submitOrder(context["engine"], order, label)

    def callbacks(self):
        return {"initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(self.on_bar)}


def run(days=5, name="options_backtest_example"):
    """Runs the backtest; answers (daily portfolios, trade details, return summary, profit before fees of
    the straddle held to expiry)."""
    day_list = list(np.busday_offset(FIRST_DAY, np.arange(days), roll="forward"))
    bars = make_bars(day_list)
    config = {"startDate": day_list[0], "endDate": day_list[-1], "strategyGroup": "option",
              "dataType": np.int32(3), "cash": CASH, "matchingMode": np.int32(3)}
    engine = cv.plugin_backtest_createBacktester(name, config, Straddle().callbacks(), False, reference(day_list[-1]))
    try:
        end = bars.iloc[[-1]].assign(symbol="END")   # the data is complete: deliver the last bars, settle
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.concat([bars, end]), BAR_TYPES))
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)
    return daily, details, summary, hold_to_expiry(bars)


def hold_to_expiry(bars):
    """Profit, before fees, of the straddle bought at the first bar and held to the last one."""
    first = bars.groupby("symbol")["close"].first()
    last = bars.groupby("symbol")["close"].last()
    return float((last - first).sum() * UNIT)


def report(daily, details, summary, held):
    rows = daily[["tradeDate", "cash", "totalMarketValue", "totalEquity", "pnl", "totalFee"]].copy()
    rows["tradeDate"] = rows["tradeDate"].dt.date
    print("daily account rows")
    print(rows.round(2).to_string(index=False))
    fills = details[details["orderStatus"] == 1][["symbol", "direction", "tradeQty", "tradePrice", "label"]]
    print("fills (direction 1: buy to open, 3: sell to close)")
    print(fills.to_string(index=False))
    fees = daily["totalFee"].iloc[-1]
    net = daily["totalEquity"].iloc[-1] - CASH
    print(f"gross P&L {net + fees:,.2f}, fees {fees:,.2f}, net P&L {net:,.2f} ({net / CASH:+.2%}); "
          f"held to expiry {held:,.2f} ({held / CASH:+.2%}); max drawdown {summary.iloc[0]['maxDrawdown']:.2%}")


def main():
    days = int(sys.argv[1]) if len(sys.argv) > 1 else 5
    cv.pyobjs_init()
    cv.cv_init([])
    report(*run(days))
    cv.cv_uninit()


if __name__ == "__main__":
    main()
