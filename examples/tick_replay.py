"""Tick replay: a synthetic Shenzhen tick-by-tick stream (exchange orders, cancellations and the
trades of aggressive orders) goes through the matching-engine simulator together with a few user
orders; the user's fills and what stays open are printed as pandas frames."""
import collections

import numpy as np
import pandas as pd

import _corvanecpp as cv

SYMBOL = "000001"
DAY = np.datetime64("2024-03-01T09:25:00.000", "ms")
TICK_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "sourceType": "INT", "orderType": "INT",
              "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG", "direction": "INT",
              "seqNum": "LONG"}
ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
               "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}
DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}


class Exchange:
    """The exchange's book of one symbol as FIFO queues per price (in cents), writing the tick
    records that the exchange would publish."""

    def __init__(self):
        self.queues = collections.defaultdict(collections.deque)   # cents -> [order number, qty]
        self.side = {}                                             # order number -> is buy
        self.records = []
        self.seq = 0                                               # an order's number is its record's

    def _record(self, ms, source, kind, cents, qty, buy_no, sell_no, is_buy):
        self.seq += 1
        self.records.append((SYMBOL, DAY + np.timedelta64(ms, "ms"), source, kind, cents / 100, qty, buy_no,
                             sell_no, 1 if is_buy else 2, self.seq))

    def best(self, buy_side):
        prices = [p for p, q in self.queues.items() if q and (self.side[q[0][0]] == buy_side)]
        return (max(prices) if buy_side else min(prices)) if prices else None

    def limit(self, ms, is_buy, cents, qty):
        """An order; what crosses trades against the opposite queues, the rest rests."""
        no = self.seq + 1
        self._record(ms, 0, 2, cents, qty, no if is_buy else 0, 0 if is_buy else no, is_buy)
        while qty > 0:
            best = self.best(not is_buy)
            if best is None or (best > cents if is_buy else best < cents):
                break
            head = self.queues[best][0]
            take = min(qty, head[1])
            self._record(ms, 1, 0, best, take, no if is_buy else head[0], head[0] if is_buy else no, is_buy)
            head[1] -= take
            qty -= take
            if head[1] == 0:
                self.queues[best].popleft()
        if qty > 0:
            self.queues[cents].append([no, qty])
            self.side[no] = is_buy

    def cancel_oldest(self, ms, cents):
        if self.queues[cents]:
            no, qty = self.queues[cents].popleft()
            is_buy = self.side[no]
            self._record(ms, 1, 1, 0, qty, no if is_buy else 0, 0 if is_buy else no, is_buy)

    def take_records(self):
        rows, self.records = self.records, []
        columns = {name: [row[i] for row in rows] for i, name in enumerate(TICK_TYPES)}
        columns["timestamp"] = np.array(columns["timestamp"], dtype="datetime64[ms]")
        return cv.convert_table(columns, TICK_TYPES)


def market_flow(exchange, rng, start_ms, end_ms, events):
    """Passive orders around 10.00, cancellations, and aggressive orders of either side."""
    for ms in np.sort(rng.integers(start_ms, end_ms, events)):
        roll = rng.random()
        if roll < 0.55:
            is_buy = rng.random() < 0.5
            best = exchange.best(not is_buy) or 1000
            cents = best - int(rng.integers(1, 5)) if is_buy else best + int(rng.integers(1, 5))
            exchange.limit(int(ms), is_buy, cents, 100 * int(rng.integers(1, 10)))
        elif roll < 0.75:
            exchange.cancel_oldest(int(ms), 1000 + int(rng.integers(-5, 6)))
        else:
            is_buy = rng.random() < 0.5
            best = exchange.best(not is_buy)
            if best is not None:
                exchange.limit(int(ms), is_buy, best + (1 if is_buy else -1), 100 * int(rng.integers(5, 20)))


def main():
    cv.pyobjs_init()
    cv.cv_init([])
    details = cv.convert_table({k: [] for k in DETAIL_TYPES}, DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "tick_replay", "XSHE", {"dataType": 0.0, "latency": 5.0},
        cv.convert_table({k: [] for k in TICK_TYPES}, TICK_TYPES), {k: k for k in TICK_TYPES},
        cv.convert_table({k: [] for k in ORDER_TYPES}, ORDER_TYPES), {k: k for k in ORDER_TYPES}, details)

    exchange = Exchange()
    rng = np.random.default_rng(20240301)
    # The opening call leaves five levels a side around 10.00.
    for level in range(5):
        exchange.limit(0, False, 1000 + level, 1000)
        exchange.limit(0, True, 999 - level, 1000)
    minute = 60_000
    market_flow(exchange, rng, 5 * minute, 10 * minute, 400)          # 09:30 to 09:35
    engine.insert_market(exchange.take_records())

    # At 09:35: a buy resting two ticks under the best bid, a market buy (it takes what the offers
    # hold, the rest is cancelled) and a sell resting two ticks over the best offer.
    bid, offer = exchange.best(True) / 100, exchange.best(False) / 100
    print(f"09:35 best bid {bid:.2f}, best offer {offer:.2f}")
    at = DAY + np.timedelta64(10 * minute, "ms")
    user = {"symbol": [SYMBOL] * 3, "timestamp": np.array([at] * 3, dtype="datetime64[ms]"),
            "orderType": [5, 1, 5], "price": [round(bid - 0.02, 2), 0.0, round(offer + 0.02, 2)],
            "orderQty": [800, 300, 500], "direction": [1, 1, 2], "orderId": [101, 102, 103]}
    ids = engine.insert_order(cv.convert_table(user, ORDER_TYPES))
    print("user order ids:", ids.to_list())

    market_flow(exchange, rng, 10 * minute, 65 * minute, 4000)        # 09:35 to 10:30
    engine.insert_market(exchange.take_records())

    rows = details.to_pandas()
    fills = rows[rows["orderStatus"].isin([0, 1])]
    print(f"{len(rows)} result rows; the fills:")
    print(fills[["orderId", "tradeTime", "tradePrice", "tradeQty", "orderStatus"]].to_string(index=False))
    still_open = engine.get_open_orders().to_pandas()
    print("still open:", "none" if still_open.empty else "")
    if not still_open.empty:
        print(still_open[["orderId", "price", "totalQty", "openQty", "direction"]].to_string(index=False))
    engine.drop()
    cv.cv_uninit()


if __name__ == "__main__":
    main()
