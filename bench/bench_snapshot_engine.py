"""Stock snapshot engine throughput: one trading day of 3-second level-2 snapshots (10 levels a
side) for 1,000 symbols, about 4.8 M rows, with a few thousand user orders, through
MatchingEngineSimulator from Python. Reports rows per second from pandas frames (conversion
included; target >= 1,000,000 rows/s) and from engine tables (the engine alone).

Usage: bench_snapshot_engine.py [symbols] [snapshots per symbol]"""
import sys
import time

import numpy as np
import pandas as pd
import pyarrow as pa

import _corvanecpp as cv

SYMBOLS = 1_000
SNAPSHOTS = 4_800          # 09:30-11:30 and 13:00-15:00 every 3 s
LEVELS = 10
ORDERS = 5_000
STEPS_PER_MESSAGE = 100    # 100 snapshot times of every symbol per message
TARGET = 1_000_000
DAY = np.datetime64("2024-10-08T00:00:00.000", "ms")

QUOTE_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
               "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
               "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
               "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}
DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}


def session_times(count):
    """Snapshot times of the continuous sessions, 3 s apart (ms since the epoch)."""
    morning = np.arange(count // 2) * 3000 + (9 * 3600 + 30 * 60) * 1000
    afternoon = np.arange(count - count // 2) * 3000 + 13 * 3600 * 1000 + 3000
    return DAY.astype(np.int64) + np.concatenate([morning, afternoon])


def list_column(values, element):
    """An Arrow-backed pandas column of equal-length lists from a (rows, LEVELS) array."""
    rows = values.shape[0]
    offsets = pa.array(np.arange(rows + 1, dtype=np.int32) * values.shape[1])
    lists = pa.ListArray.from_arrays(offsets, pa.array(values.reshape(-1), type=element))
    return pd.Series(lists, dtype=pd.ArrowDtype(pa.list_(element)))


class Market:
    """Random-walk prices of every symbol, one message of STEPS_PER_MESSAGE times at a time."""

    def __init__(self, symbols, rng):
        self.names = np.array([f"{600000 + i:06d}" for i in range(symbols)], dtype=object)
        self.price = rng.uniform(5.0, 50.0, symbols).round(2)
        self.rng = rng

    def frame(self, times):
        n, steps = len(self.names), len(times)
        walk = self.rng.integers(-1, 2, size=(steps, n)).cumsum(axis=0) * 0.01
        last = np.maximum(self.price + walk, 1.0).round(2)
        self.price = last[-1]
        last = last.reshape(-1)
        rows = last.size
        ticks = np.arange(1, LEVELS + 1) * 0.01
        bid_prices = (last[:, None] - ticks).round(2)
        offer_prices = (last[:, None] + ticks).round(2)
        bid_qtys = self.rng.integers(1, 100, size=(rows, LEVELS)) * 100
        offer_qtys = self.rng.integers(1, 100, size=(rows, LEVELS)) * 100
        return pd.DataFrame({
            "symbol": np.tile(self.names, steps),
            "timestamp": np.repeat(times, n).astype("datetime64[ms]"),
            "lastPrice": last,
            "upLimitPrice": np.full(rows, np.nan),
            "downLimitPrice": np.full(rows, np.nan),
            "totalBidQty": bid_qtys.sum(axis=1),
            "totalOfferQty": offer_qtys.sum(axis=1),
            "bidPrice": list_column(bid_prices, pa.float64()),
            "bidQty": list_column(bid_qtys, pa.int64()),
            "offerPrice": list_column(offer_prices, pa.float64()),
            "offerQty": list_column(offer_qtys, pa.int64()),
        })


def order_frame(market, rng, count, time):
    picks = rng.integers(0, len(market.names), count)
    buy = rng.integers(0, 2, count) == 1
    # Limit orders around the last price: some cross the book, some rest.
    offset = rng.integers(-3, 4, count) * 0.01
    return pd.DataFrame({
        "symbol": market.names[picks],
        "timestamp": np.full(count, time).astype("datetime64[ms]"),
        "orderType": np.full(count, 5, dtype=np.int32),
        "price": (market.price[picks] + offset).round(2),
        "orderQty": rng.integers(1, 10, count) * 100,
        "direction": np.where(buy, 1, 2).astype(np.int32),
        "orderId": np.arange(count, dtype=np.int64),
    })


def run(symbols, snapshots, pre_convert):
    """Feeds the day; answers (rows, seconds in the engine calls, order-detail rows)."""
    details = cv.create_table(DETAIL_TYPES, 0, 1)
    engine = cv.createMatchingEngineSimulator(
        "bench_snapshot" + ("_tables" if pre_convert else "_frames"), "XSHE", {"dataType": 1.0},
        cv.create_table(QUOTE_TYPES, 0, 1), {n: n for n in QUOTE_TYPES}, cv.create_table(ORDER_TYPES, 0, 1),
        {n: n for n in ORDER_TYPES}, details)
    rng = np.random.default_rng(7)
    market = Market(symbols, rng)
    times = session_times(snapshots)
    messages = range(0, len(times), STEPS_PER_MESSAGE)
    orders_per_message = max(1, ORDERS // len(messages))
    rows = 0
    spent = 0.0
    for start in messages:
        chunk = times[start:start + STEPS_PER_MESSAGE]
        quotes = market.frame(chunk)
        orders = order_frame(market, rng, orders_per_message, chunk[-1])
        if pre_convert:
            quotes = cv.convert_table(quotes, QUOTE_TYPES)
            orders = cv.convert_table(orders, ORDER_TYPES)
        begin = time.perf_counter()
        engine.insert_market(quotes)
        engine.insert_order(orders)
        spent += time.perf_counter() - begin
        rows += len(chunk) * symbols
    produced = len(details)
    engine.drop()
    return rows, spent, produced


def main():
    symbols = int(sys.argv[1]) if len(sys.argv) > 1 else SYMBOLS
    snapshots = int(sys.argv[2]) if len(sys.argv) > 2 else SNAPSHOTS
    cv.pyobjs_init()
    cv.cv_init([])
    rows, seconds, produced = run(symbols, snapshots, pre_convert=False)
    rate = rows / seconds
    ok = rate >= TARGET
    print(f"snapshot engine, pandas frames   {rows:,} rows in {seconds:6.2f} s  {rate:12,.0f} rows/s  "
          f"({produced:,} order-detail rows)  target >= {TARGET:,}  {'ok' if ok else 'SLOW'}")
    rows, seconds, produced = run(symbols, snapshots, pre_convert=True)
    print(f"snapshot engine, engine tables   {rows:,} rows in {seconds:6.2f} s  {rows / seconds:12,.0f} rows/s  "
          f"({produced:,} order-detail rows)")
    cv.cv_uninit()
    return 0 if ok else 1


if __name__ == "__main__":
    sys.exit(main())
