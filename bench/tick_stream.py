"""A synthetic Shenzhen tick-by-tick stream of several symbols for the replay benchmark, and the same
market as market-by-order events for a peer's L3 book.

Each symbol's book is modelled while the stream is written, so every record is consistent: a
cancellation or a trade names an order that rests at that moment with at least that quantity. The
mix: passive limit orders 1 to LEVELS ticks off a fixed middle, cancellations of resting orders,
and aggressive orders that take the best opposite levels in price-time order (the exchange order
record, then one trade record per resting order it meets).

The tick records (our side) carry an aggressive order as an order record followed by its trades,
as the exchange reports it. The market-by-order events (the peer's side) carry the same market the
way such feeds do: an add per resting order, a cancel per cancellation, and per trade a fill of the
resting order followed by a modify (partly filled) or a cancel (filled) of it; the aggressive order,
filled in full, never rests.
"""
import collections
import random

import numpy as np

LEVELS = 10
TICK = 0.01
START_MS = int(np.datetime64("2024-01-02T09:30:00.000", "ms").astype(np.int64))
SPAN_MS = 2 * 3600 * 1000  # the records spread over two hours of continuous trading

# The peer's event flags (its documented constants).
EXCH, LOCAL, BUY, SELL = 1 << 31, 1 << 30, 1 << 29, 1 << 28
ADD, CANCEL, MODIFY, FILL = 10, 11, 12, 13


class _Book:
    """One symbol: FIFO queues per price tick, the live orders' open quantities."""

    def __init__(self, middle):
        self.middle = middle
        self.queues = {}                      # tick -> deque of order numbers, filled ones left in
        self.open = {}                        # order number -> (isBuy, tick, open qty)
        self.resting = []                     # order numbers, for picking a cancellation
        self.dead = collections.Counter()     # tick -> order numbers in its queue no longer open
        self.next_no = 1

    def close(self, no):
        is_buy, tick, qty = self.open.pop(no)
        self.dead[tick] += 1
        queue = self.queues[tick]
        if self.dead[tick] > 32 and 2 * self.dead[tick] > len(queue):
            self.queues[tick] = collections.deque(o for o in queue if o in self.open)
            self.dead[tick] = 0
        return is_buy, tick, qty

    def best(self, buy_side):
        ticks = range(self.middle - 1, self.middle - LEVELS - 1, -1) if buy_side else \
            range(self.middle + 1, self.middle + LEVELS + 1)
        for tick in ticks:
            queue = self.queues.get(tick)
            while queue and queue[0] not in self.open:
                queue.popleft()
                self.dead[tick] -= 1
            if queue:
                return tick
        return None


def make_stream(n, symbols, seed=20261212):
    """Returns (ticks, mbo): ticks a dict of the tick table's columns (n rows, symbol as int codes),
    mbo a list per symbol of the peer's event arrays (ev, ts ns, px, qty, order id)."""
    rng = random.Random(seed)
    books = [_Book(1000 + 500 * s) for s in range(symbols)]
    cols = {k: [] for k in ("symbol", "timestamp", "sourceType", "orderType", "price", "qty", "buyNo", "sellNo",
                            "direction", "seqNum")}
    mbo = [[] for _ in range(symbols)]
    seq = [0] * symbols
    count = 0

    def tick_row(s, source, kind, tick, qty, buy_no, sell_no, is_buy):
        nonlocal count
        seq[s] += 1
        cols["symbol"].append(s)
        cols["timestamp"].append(START_MS + count * SPAN_MS // n)
        cols["sourceType"].append(source)
        cols["orderType"].append(kind)
        cols["price"].append(tick)
        cols["qty"].append(qty)
        cols["buyNo"].append(buy_no)
        cols["sellNo"].append(sell_no)
        cols["direction"].append(1 if is_buy else 2)
        cols["seqNum"].append(seq[s])
        count += 1

    def event(s, kind, is_buy, tick, qty, no):
        mbo[s].append((kind | EXCH | LOCAL | (BUY if is_buy else SELL), START_MS + count * SPAN_MS // n, tick, qty, no))

    while count < n:
        s = rng.randrange(symbols)
        book = books[s]
        roll = rng.random()
        if roll < 0.52:
            is_buy = rng.random() < 0.5
            tick = book.middle - rng.randint(1, LEVELS) if is_buy else book.middle + rng.randint(1, LEVELS)
            qty = 100 * rng.randint(1, 10)
            no = book.next_no
            book.next_no += 1
            event(s, ADD, is_buy, tick, qty, no)
            tick_row(s, 0, 2, tick, qty, no if is_buy else 0, 0 if is_buy else no, is_buy)
            book.queues.setdefault(tick, collections.deque()).append(no)
            book.open[no] = (is_buy, tick, qty)
            book.resting.append(no)
        elif roll < 0.85:
            while book.resting:
                i = rng.randrange(len(book.resting))
                no = book.resting[i]
                book.resting[i] = book.resting[-1]
                book.resting.pop()
                if no in book.open:
                    break
            else:
                continue
            is_buy, tick, qty = book.close(no)
            event(s, CANCEL, is_buy, tick, qty, no)
            tick_row(s, 1, 1, 0, qty, no if is_buy else 0, 0 if is_buy else no, is_buy)
        else:
            # An aggressive order up to two ticks through the opposite best, for what rests there.
            is_buy = rng.random() < 0.5
            best = book.best(not is_buy)
            if best is None:
                continue
            limit = best + 2 if is_buy else best - 2
            wanted = 100 * rng.randint(1, 10)
            fills = []
            ticks = range(best, limit + 1) if is_buy else range(best, limit - 1, -1)
            for tick in ticks:
                for no in book.queues.get(tick, ()):
                    if wanted == 0:
                        break
                    entry = book.open.get(no)
                    if entry is None:
                        continue
                    take = min(wanted, entry[2])
                    fills.append((no, tick, take, entry[2] - take))
                    wanted -= take
            if count + 1 + len(fills) > n:
                continue
            qty = sum(f[2] for f in fills)
            no = book.next_no
            book.next_no += 1
            tick_row(s, 0, 2, limit, qty, no if is_buy else 0, 0 if is_buy else no, is_buy)
            for passive, tick, take, left in fills:
                event(s, FILL, is_buy, tick, take, passive)
                event(s, MODIFY if left else CANCEL, not is_buy, tick, left, passive)
                tick_row(s, 1, 0, tick, take, no if is_buy else passive, passive if is_buy else no, is_buy)
                if left:
                    book.open[passive] = (not is_buy, tick, left)
                else:
                    book.close(passive)
    ticks = {k: np.asarray(v, dtype=np.int64) for k, v in cols.items()}
    ticks["price"] = ticks["price"] * TICK
    events = []
    for rows in mbo:
        a = np.asarray(rows, dtype=np.float64) if rows else np.zeros((0, 5))
        events.append({"ev": a[:, 0].astype(np.uint64), "ts": a[:, 1].astype(np.int64) * 1_000_000,
                       "px": a[:, 2] * TICK, "qty": a[:, 3], "order_id": a[:, 4].astype(np.uint64)})
    bests = [(b.best(True), b.best(False)) for b in books]
    return ticks, events, bests
