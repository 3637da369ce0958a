#!/usr/bin/env python3
"""The minute-bar SMA(5)/SMA(20) cross strategy on NautilusTrader, run in the peer's own environment
by bench_bar_backtest.py. Prints one JSON line: bars per second, filled orders, final equity."""
import json
import os
import sys
import time
from decimal import Decimal

import numpy as np
import pandas as pd

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from minute_bars import minute_bars, symbols_of  # noqa: E402

from nautilus_trader.backtest.engine import BacktestEngine, BacktestEngineConfig  # noqa: E402
from nautilus_trader.config import LoggingConfig  # noqa: E402
from nautilus_trader.indicators import SimpleMovingAverage  # noqa: E402
from nautilus_trader.model.currencies import CNY  # noqa: E402
from nautilus_trader.model.data import Bar, BarType  # noqa: E402
from nautilus_trader.model.enums import AccountType, OmsType, OrderSide  # noqa: E402
from nautilus_trader.model.identifiers import InstrumentId, Symbol, Venue  # noqa: E402
from nautilus_trader.model.instruments import Equity  # noqa: E402
from nautilus_trader.model.objects import Money, Price, Quantity  # noqa: E402
from nautilus_trader.trading.strategy import Strategy  # noqa: E402

VENUE = Venue("XSHG")


class Cross(Strategy):
    def __init__(self, bar_types, qty):
        super().__init__()
        self.bar_types = bar_types
        self.qty = Quantity.from_int(qty)
        self.fast = {}
        self.slow = {}
        self.previous = {}
        self.holding = set()

    def on_start(self):
        for bar_type in self.bar_types:
            self.fast[bar_type] = SimpleMovingAverage(5)
            self.slow[bar_type] = SimpleMovingAverage(20)
            self.register_indicator_for_bars(bar_type, self.fast[bar_type])
            self.register_indicator_for_bars(bar_type, self.slow[bar_type])
            self.subscribe_bars(bar_type)

    def on_bar(self, bar: Bar):
        bar_type = bar.bar_type
        slow = self.slow[bar_type]
        if not slow.initialized:
            return
        above = self.fast[bar_type].value > slow.value
        before = self.previous.get(bar_type)
        self.previous[bar_type] = above
        if before is None or before == above:
            return
        held = bar_type in self.holding
        if above and not held:
            side = OrderSide.BUY
        elif not above and held:
            side = OrderSide.SELL
        else:
            return
        self.submit_order(self.order_factory.market(bar_type.instrument_id, side, self.qty))
        self.holding.symmetric_difference_update({bar_type})


def run(symbol_count, days, cash, qty, fee):
    frames = minute_bars(symbols_of(symbol_count), days)
    whole = pd.concat(frames, ignore_index=True)
    engine = BacktestEngine(BacktestEngineConfig(logging=LoggingConfig(bypass_logging=True)))
    engine.add_venue(venue=VENUE, oms_type=OmsType.NETTING, account_type=AccountType.CASH, base_currency=CNY,
                     starting_balances=[Money(cash, CNY)])
    bar_types, bars = [], []
    stamps = whole["tradeTime"].to_numpy().astype("datetime64[ns]").astype("int64")
    for symbol, rows in whole.groupby("symbol", sort=True):
        code = symbol.split(".")[0]
        instrument = Equity(InstrumentId(Symbol(code), VENUE), Symbol(code), CNY, 4, Price.from_str("0.0001"),
                            Quantity.from_int(100), 0, 0, maker_fee=Decimal(str(fee)), taker_fee=Decimal(str(fee)))
        engine.add_instrument(instrument)
        bar_type = BarType.from_str(f"{instrument.id}-1-MINUTE-LAST-EXTERNAL")
        bar_types.append(bar_type)
        ts = stamps[rows.index.to_numpy()]
        bars.extend([Bar(bar_type, Price(o, 4), Price(h, 4), Price(l, 4), Price(c, 4), Quantity(v, 0), t, t)
                         for o, h, l, c, v, t in zip(rows["open"], rows["high"], rows["low"], rows["close"],
                                                     rows["volume"], ts)])
    bars.sort(key=lambda bar: bar.ts_init)
    engine.add_data(bars)
    strategy = Cross(bar_types, qty)
    engine.add_strategy(strategy)
    start = time.perf_counter()
    engine.run()
    elapsed = time.perf_counter() - start
    account = engine.portfolio.account(VENUE)
    last = whole.groupby("symbol", sort=True)["close"].last()
    held = sum(float(p.signed_qty) * last[p.instrument_id.symbol.value + ".XSHG"]
               for p in engine.cache.positions_open())
    orders = sum(1 for o in engine.cache.orders() if o.is_closed and float(o.filled_qty) > 0)
    equity = float(account.balance_total(CNY)) + held
    engine.dispose()
    return {"bars_per_second": len(whole) / elapsed, "orders": orders, "equity": equity}


if __name__ == "__main__":
    symbols, days, cash, qty, fee = sys.argv[1:6]
    print(json.dumps(run(int(symbols), int(days), float(cash), int(qty), float(fee))))
