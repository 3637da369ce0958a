"""A seeded Shenzhen tick-by-tick stream of many symbols whose books stay a realistic size, for the
fair replay benchmark, and the same market as market-by-order events for a peer's L3 book.

Each symbol's book is modelled while the stream is written, so every record is consistent: a
cancellation or a trade names an order resting at that moment with at least that quantity. Per
event of a symbol: a passive limit order 1 to SPREAD ticks off the book's current middle, a
cancellation of a resting order picked at random, or an aggressive order that takes the best
opposite orders in price-time order up to two ticks through the best (the order record, then one
trade record per resting order it meets; filled in full, it never rests). Cancellations grow more
likely as the book grows, so each book settles around 2,000 resting orders; since passive orders
follow the middle and aggressive ones move it, prices drift.

The tick records (our side) carry the market as the exchange reports it. The market-by-order events
(the peer's side) carry it the way such feeds do: an add per resting order, a cancel per
cancellation, and per trade a fill of the resting order followed by a modify (partly filled) or a
cancel (filled) of it.
"""
import collections
import random

import numpy as np

CANCEL_SCALE = 2500     # a cancellation is as likely as not when this many orders rest
SPREAD = 30             # passive orders rest 1 to SPREAD ticks off the middle
AGGRESSIVE = 0.06       # share of events that are aggressive orders
TICK = 0.01
START_MS = int(np.datetime64("2024-01-02T09:30:00.000", "ms").astype(np.int64))
SPAN_MS = 2 * 3600 * 1000  # the records spread over two hours of continuous trading

# The peer's event flags (its documented constants).
EXCH, LOCAL, BUY, SELL = 1 << 31, 1 << 30, 1 << 29, 1 << 28
ADD, CANCEL, MODIFY, FILL = 10, 11, 12, 13


class _Side:
    """One side's FIFO queues by price tick; cancelled or filled numbers are dropped lazily."""

    def __init__(self, is_buy):
        self.is_buy = is_buy
        self.queues = {}
        self.dead = collections.Counter()
        self.best = None

    def add(self, tick, no):
        self.queues.setdefault(tick, collections.deque()).append(no)
        if self.best is None or (tick > self.best if self.is_buy else tick < self.best):
            self.best = tick

    def remove(self, tick, open_orders):
        """An order at tick left the book; forgets the tick when nothing open rests there."""
        self.dead[tick] += 1
        queue = self.queues[tick]
        if self.dead[tick] == len(queue):
            del self.queues[tick]
            del self.dead[tick]
            if tick == self.best:
                self.best = (max if self.is_buy else min)(self.queues) if self.queues else None
        elif self.dead[tick] > 32 and 2 * self.dead[tick] > len(queue):
            self.queues[tick] = collections.deque(o for o in queue if o in open_orders)
            self.dead[tick] = 0


class _Book:
    def __init__(self, middle):
        self.sides = (_Side(False), _Side(True))  # indexed by is_buy
        self.open = {}          # order number -> [is_buy, tick, open qty]
        self.resting = []       # open order numbers, for a uniform pick
        self.slot = {}          # order number -> its place in resting
        self.next_no = 1
        self.middle = middle

    def mid(self):
        bid, ask = self.sides[1].best, self.sides[0].best
        if bid is not None and ask is not None:
            self.middle = (bid + ask) // 2
        elif bid is not None:
            self.middle = bid + 1
        elif ask is not None:
            self.middle = ask - 1
        return self.middle

    def rest(self, no, is_buy, tick, qty):
        self.sides[is_buy].add(tick, no)
        self.open[no] = [is_buy, tick, qty]
        self.slot[no] = len(self.resting)
        self.resting.append(no)

    def close(self, no):
        is_buy, tick, qty = self.open.pop(no)
        i = self.slot.pop(no)
        last = self.resting.pop()
        if last != no:
            self.resting[i] = last
            self.slot[last] = i
        self.sides[is_buy].remove(tick, self.open)
        return is_buy, tick, qty

    def best_level(self, is_buy):
        """(best tick, its open quantity) of one side, or (None, 0)."""
        side = self.sides[is_buy]
        if side.best is None:
            return None, 0
        return side.best, sum(self.open[o][2] for o in side.queues[side.best] if o in self.open)


def make_stream(n, symbols, seed=20261212):
    """Returns (ticks, events, bests): ticks a dict of the tick table's columns (n rows, symbol as int
    codes); events a dict of the peer's event columns of all symbols (sym, ev, ts ns, px, qty, order
    id), grouped by symbol, with `offsets` giving each symbol's slice; bests per symbol
    (best bid tick, its qty, best offer tick, its qty), -1 for an empty side."""
    rng = random.Random(seed)
    books = [_Book(10000 + 100 * (s % 50)) for s in range(symbols)]
    sym_c, src_c, kind_c, px_c, qty_c, buy_c, sell_c, dir_c, seq_c = ([] for _ in range(9))
    ev_sym, ev_kind, ev_row, ev_px, ev_qty, ev_no = ([] for _ in range(6))
    seq = [0] * symbols
    randint, random_, randrange = rng.randint, rng.random, rng.randrange

    def tick_row(s, source, kind, tick, qty, buy_no, sell_no, is_buy):
        seq[s] += 1
        sym_c.append(s)
        src_c.append(source)
        kind_c.append(kind)
        px_c.append(tick)
        qty_c.append(qty)
        buy_c.append(buy_no)
        sell_c.append(sell_no)
        dir_c.append(1 if is_buy else 2)
        seq_c.append(seq[s])

    def event(s, kind, is_buy, tick, qty, no):
        ev_sym.append(s)
        ev_kind.append(kind | EXCH | LOCAL | (BUY if is_buy else SELL))
        ev_row.append(len(sym_c))
        ev_px.append(tick)
        ev_qty.append(qty)
        ev_no.append(no)

    while len(sym_c) < n:
        s = randrange(symbols)
        book = books[s]
        roll = random_()
        size = len(book.resting)
        if roll < AGGRESSIVE:
            is_buy = random_() < 0.5
            opposite = book.sides[not is_buy]
            best = opposite.best
            if best is None:
                continue
            limit = best + 2 if is_buy else best - 2
            wanted = 100 * randint(1, 20)
            fills = []
            for tick in (range(best, limit + 1) if is_buy else range(best, limit - 1, -1)):
                for no in opposite.queues.get(tick, ()):
                    if wanted == 0:
                        break
                    entry = book.open.get(no)
                    if entry is None:
                        continue
                    take = min(wanted, entry[2])
                    fills.append((no, tick, take, entry[2] - take))
                    wanted -= take
            if len(sym_c) + 1 + len(fills) > n:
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
                    book.open[passive][2] = left
                else:
                    book.close(passive)
        elif size and random_() < size / (size + CANCEL_SCALE):
            no = book.resting[randrange(size)]
            is_buy, tick, qty = book.close(no)
            event(s, CANCEL, is_buy, tick, qty, no)
            tick_row(s, 1, 1, 0, qty, no if is_buy else 0, 0 if is_buy else no, is_buy)
        else:
            is_buy = random_() < 0.5
            middle = book.mid()
            tick = middle - randint(1, SPREAD) if is_buy else middle + randint(1, SPREAD)
            # Never through the opposite best: a passive order rests.
            other = book.sides[not is_buy].best
            if other is not None and (tick >= other if is_buy else tick <= other):
                tick = other - 1 if is_buy else other + 1
            if tick < 1:
                continue
            qty = 100 * randint(1, 10)
            no = book.next_no
            book.next_no += 1
            event(s, ADD, is_buy, tick, qty, no)
            tick_row(s, 0, 2, tick, qty, no if is_buy else 0, 0 if is_buy else no, is_buy)
            book.rest(no, is_buy, tick, qty)

    rows = np.arange(n, dtype=np.int64)
    ticks = {"symbol": np.asarray(sym_c, dtype=np.int32), "timestamp": START_MS + rows * SPAN_MS // n,
             "sourceType": np.asarray(src_c, dtype=np.int32), "orderType": np.asarray(kind_c, dtype=np.int32),
             "price": np.asarray(px_c, dtype=np.int64) * TICK, "qty": np.asarray(qty_c, dtype=np.int64),
             "buyNo": np.asarray(buy_c, dtype=np.int64), "sellNo": np.asarray(sell_c, dtype=np.int64),
             "direction": np.asarray(dir_c, dtype=np.int32), "seqNum": np.asarray(seq_c, dtype=np.int64)}
    sym = np.asarray(ev_sym, dtype=np.int32)
    order = np.argsort(sym, kind="stable")
    row = np.asarray(ev_row, dtype=np.int64)[order]
    events = {"ev": np.asarray(ev_kind, dtype=np.uint64)[order],
              "ts": (START_MS + row * SPAN_MS // n) * 1_000_000,
              "px": np.asarray(ev_px, dtype=np.float64)[order] * TICK,
              "qty": np.asarray(ev_qty, dtype=np.float64)[order],
              "order_id": np.asarray(ev_no, dtype=np.uint64)[order],
              "offsets": np.searchsorted(sym[order], np.arange(symbols + 1)).astype(np.int64)}
    bests = []
    for b in books:
        bid, bid_qty = b.best_level(True)
        ask, ask_qty = b.best_level(False)
        bests.append((-1 if bid is None else bid, bid_qty, -1 if ask is None else ask, ask_qty))
    resting = [len(b.resting) for b in books]
    return ticks, events, np.asarray(bests, dtype=np.int64), np.asarray(resting, dtype=np.int64)
