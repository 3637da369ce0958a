"""Generated runs of every simulator family and the rules every run must keep.

A run is a few days of quotes (snapshots, bars, tick records or bond quotes) and user orders
(several on one level or bar, market orders that walk levels, cancels, orders left open at the
day's end), fed in time order through the Python module, with or without `reset(True)` between
the days (after it, order ids and the tick engines' record numbers start again at 1). After every step the new result rows
are checked, and at the end (after `reset(True)`, which cancels what is still open):

- fills per bar: what the user's orders fill against one bar together is at most the bar's
  volume share (`orderBookMatchingRatio` of its volume);
- fills per snapshot level: what they take from one level of one quote together is at most the
  level's share (its quantity times the ratio; with the opposite total's share where resting
  orders also fill from it);
- prices: no fill beyond a limit order's price, none at a price the quotes never held (a limit
  order filled at its own price, as bars and resting snapshot orders are, is its own);
- statuses: every order reaches exactly one final status (1 filled, 2 cancelled, -1 rejected),
  nothing of it follows that status, its fills never exceed its quantity, and 1 comes with the
  whole quantity filled;
- times: no fill is stamped before the order's time plus the latency (day bars excepted: an
  order there trades against the latest bar, earlier than itself, and its rows carry that bar's
  time);
- one quote's volume is counted once (futures and crypto snapshots): what the user's orders fill
  against one quote, resting and new ones together, is at most what its opposite side offers (its
  total or its levels), plus the share of the best level the orders' own side lost;
- the day's limits: no fill beyond them, and a limit order priced beyond them fills nothing;
- the lot rule (stocks, every matching mode): a buy that is not a whole number of lots fills
  nothing, and every buy fill is a whole number of lots;
- time priority on minute bars: the orders one bar reaches take its share in the order they took
  effect, buys and sells alike; once one of them is left short, the later ones get at most what
  its lot could not use;
- days: a tick engine refuses the first record of a day after another without a reset, naming
  `reset()`, and takes it after one; the other engines take the next day either way;
- a refused order is acknowledged first (status 4 before its -1; the tick engines' refusal of a
  market order waiting at the open or the close excepted).

Hypothesis settings: `PROFILE` is a derandomized CI profile of a few examples per family, or with
CORVANE_INVARIANTS=long a longer random one.
"""
import os
from dataclasses import dataclass, field
from decimal import Decimal

import numpy as np
import pandas as pd
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st

import _corvanecpp as cv
from simulator_support import empty, table

settings.register_profile("simulator-invariants-ci", max_examples=25, derandomize=True, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
settings.register_profile("simulator-invariants-long", max_examples=1500, deadline=None,
                          suppress_health_check=[HealthCheck.too_slow, HealthCheck.data_too_large])
PROFILE = settings.get_profile("simulator-invariants-long" if os.environ.get("CORVANE_INVARIANTS") == "long"
                               else "simulator-invariants-ci")

DAY_MS = 86_400_000
FIRST_DAY = int(np.datetime64("2024-03-04T00:00:00", "ms").astype("int64"))
FILLED, PART, CANCELLED, REJECTED, CANCEL_REFUSED, ACCEPTED = 1, 0, 2, -1, -2, 4
FINAL = (FILLED, CANCELLED, REJECTED)
DEC = "DECIMAL128(8)"


def clock(text):
    """Milliseconds into a day of "HH:MM:SS" or "HH:MM:SS.mmm"."""
    hms, _, ms = text.partition(".")
    h, m, s = (int(part) for part in hms.split(":"))
    return ((h * 60 + m) * 60 + s) * 1000 + int(ms or 0)


def stamp(ms):
    return np.datetime64(int(ms), "ms")


# ---- the records of a run ----

@st.composite
def book_around(draw, centre, tick, sizes):
    """A snapshot book near centre: (offers, bids, last, high, low), one to three levels a side."""
    best_offer = centre + tick * draw(st.integers(-2, 2))
    best_bid = best_offer - tick * draw(st.integers(1, 2))
    offers = [(best_offer + tick * k, draw(sizes)) for k in range(draw(st.integers(1, 3)))]
    bids = [(best_bid - tick * k, draw(sizes)) for k in range(draw(st.integers(1, 3)))]
    # Now and then a last trade through the book: it and the levels both reach the resting orders.
    last = best_bid + tick * draw(st.integers(-1, int((best_offer - best_bid) / tick) + 1))
    high = max(last, best_offer) + tick * draw(st.integers(0, 2))
    low = min(last, best_bid) - tick * draw(st.integers(0, 2))
    return offers, bids, last, high, low


@dataclass
class Quote:
    time: int
    # side -> [(price, qty)], best first ("bid", "offer"); bars keep their fields in `bar`.
    levels: dict = field(default_factory=dict)
    last: object = None
    total: dict = field(default_factory=dict)
    high: object = None
    low: object = None
    bar: dict = None
    row: dict = None


@dataclass
class Order:
    time: int
    kind: int
    price: object
    qty: object
    buy: bool
    extra: dict = field(default_factory=dict)
    engine_id: int = None

    @property
    def is_limit(self):
        return self.kind in (5, 1) if self.extra.get("bond") else self.kind == 5


@dataclass
class Cancel:
    time: int
    target: Order


@dataclass
class Run:
    family: object
    config: dict
    events: list
    reset_between_days: bool = False

    def __repr__(self):
        lines = [f"{self.family.name} {self.config}" + (" reset between days" if self.reset_between_days else "")]
        for event in self.events:
            lines.append(f"  {event}")
        return "\n".join(lines)


# ---- the families ----

STOCK_ORDER = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "price": "DOUBLE",
               "orderQty": "LONG", "direction": "INT", "orderId": "LONG"}
DETAILS = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
           "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
           "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP"}
CRYPTO_DETAILS = {**DETAILS, "orderPrice": DEC, "orderQty": DEC, "tradePrice": DEC, "tradeQty": DEC}
BOND_DETAILS = {**DETAILS, "yield": "DOUBLE"}
BOOK = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
        "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
        "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
FUTURES_BOOK = {**BOOK, "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
BAR = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
       "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
TICK = {"symbol": "STRING", "timestamp": "TIMESTAMP", "sourceType": "INT", "orderType": "INT", "price": "DOUBLE",
        "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG", "direction": "INT", "seqNum": "LONG"}
CRYPTO_BOOK = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": DEC, "upLimitPrice": DEC,
               "downLimitPrice": DEC, "totalBidQty": DEC, "totalOfferQty": DEC, "bidPrice": DEC + "[]",
               "bidQty": DEC + "[]", "offerPrice": DEC + "[]", "offerQty": DEC + "[]", "highPrice": DEC,
               "lowPrice": DEC}
CRYPTO_BAR = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": DEC, "low": DEC, "high": DEC, "close": DEC,
              "volume": DEC, "upLimitPrice": DEC, "downLimitPrice": DEC}
CRYPTO_ORDER = {**STOCK_ORDER, "price": DEC, "orderQty": DEC, "timeInForce": "INT"}
BOND_QUOTE = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP",
              "bidMDEntryPx": "DOUBLE[]", "bidMDEntrySize": "LONG[]", "bidSettlType": "INT[]",
              "askMDEntryPx": "DOUBLE[]", "askMDEntrySize": "LONG[]", "askSettlType": "INT[]",
              "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
BOND_ORDER = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "direction": "INT",
              "orderId": "LONG", "settlType": "INT", "bidPrice": "DOUBLE", "bidQty": "LONG",
              "askPrice": "DOUBLE", "askQty": "LONG", "channel": "STRING"}

STOCK_QUOTE_CLOCKS = [clock("09:30:00") + 3000 * k for k in range(12)] + [clock("14:56:57"), clock("15:00:03")]
MINUTE_BAR_CLOCKS = [clock("09:31:00") + 60_000 * k for k in range(6)] + [clock("14:59:00"), clock("15:00:00")]


class Family:
    """One data type: what its quotes and orders look like, and the rules its fills keep."""

    name = ""
    data_type = 0
    exchange = "XSHE"
    symbol = "000001"
    quote_types = BOOK
    order_types = STOCK_ORDER
    details = DETAILS
    bars = False
    day_bars = False
    snapshot_levels = False   # fills per level are checked
    quote_clocks = STOCK_QUOTE_CLOCKS
    order_offsets = (0, 1, 1000, 1500, 2999)
    max_quotes_per_day = 6
    tick = Decimal("0.01")
    limit_kind = 5
    order_extra = {}
    day_limits = None        # (down, up): the day's limits the quotes carry, when they do
    lot = None               # the stock lot of a buy, where the lot rule holds

    def configs(self):
        return st.just({})

    def quote(self, time):
        raise NotImplementedError

    def order(self, time, quote):
        raise NotImplementedError

    def quote_row(self, quote):
        return quote.row

    def order_row(self, order, user_id):
        return {"symbol": [self.symbol], "timestamp": [stamp(order.time)], "orderType": [order.kind],
                "price": [float(order.price)], "orderQty": [int(order.qty)], "direction": [1 if order.buy else 2],
                "orderId": [user_id]}

    def cancel_row(self, cancel, target):
        row = self.order_row(Order(cancel.time, 6, target.price, target.qty, target.buy), target.engine_id)
        return row

    def value(self, x):
        """A number of a result row as the run's own numbers are."""
        return Decimal(str(x)).quantize(Decimal("0.00000001")) if x is not None else None

    def held(self, quote):
        """The prices a quote held."""
        prices = {price for side in quote.levels.values() for price, _ in side}
        for extra in (quote.last, quote.high, quote.low):
            if extra is not None:
                prices.add(extra)
        if quote.bar:
            prices.update(quote.bar[name] for name in ("open", "low", "high", "close"))
        return prices

    def bar_share(self, quote, ratio):
        return int(Decimal(quote.bar["volume"]) * Decimal(str(ratio)))


# Order prices beyond the day's limits, now and then (the limits are 9.00 and 11.00 on stocks).
STOCK_BEYOND = [Decimal("8.50"), Decimal("11.50")]
# Buy quantities: whole lots, and odd ones the lot rule refuses.
STOCK_BUYS = [100, 200, 300, 500, 800, 150, 50]


def priced(draw, reference, tick, beyond, span=2):
    """An order price near the reference, or now and then one beyond the day's limits."""
    if beyond and draw(st.integers(0, 7)) == 0:
        return draw(st.sampled_from(beyond))
    return reference + tick * draw(st.integers(-span, span))


class StockSnapshot(Family):
    data_type = 1
    snapshot_levels = True
    day_limits = (Decimal("9.00"), Decimal("11.00"))
    lot = 100

    def __init__(self, exchange):
        self.exchange = exchange
        self.symbol = "000001" if exchange == "XSHE" else "600000"
        self.name = f"stock_snapshot_{exchange}"

    def configs(self):
        return st.fixed_dictionaries({"matchingMode": st.sampled_from([1, 3]),
                                      "orderBookMatchingRatio": st.sampled_from([1.0, 0.5, 0.3]),
                                      "matchingRatio": st.sampled_from([1.0, 0.5]),
                                      "latency": st.sampled_from([0, 5])})

    @st.composite
    def _quote(draw, self, time):
        tick = self.tick
        best_offer = Decimal("10.00") + tick * draw(st.integers(-2, 2))
        best_bid = best_offer - tick * draw(st.integers(1, 2))
        sizes = st.sampled_from([100, 150, 200, 300, 500, 1000])
        offers = [(best_offer + tick * k, draw(sizes)) for k in range(draw(st.integers(1, 3)))]
        bids = [(best_bid - tick * k, draw(sizes)) for k in range(draw(st.integers(1, 3)))]
        last = best_bid + tick * draw(st.integers(0, int((best_offer - best_bid) / tick)))
        return self.make_quote(time, offers, bids, last,
                               sum(q for _, q in offers) + draw(st.sampled_from([0, 0, 500])),
                               sum(q for _, q in bids) + draw(st.sampled_from([0, 0, 500])))

    def quote(self, time):
        return self._quote(time)

    def make_quote(self, time, offers, bids, last, total_offer=None, total_bid=None):
        total = {"offer": total_offer or sum(q for _, q in offers), "bid": total_bid or sum(q for _, q in bids)}
        quote = Quote(time, {"bid": bids, "offer": offers}, last, total)
        quote.row = {"symbol": [self.symbol], "timestamp": [stamp(time)], "lastPrice": [float(last)],
                     "upLimitPrice": [11.0], "downLimitPrice": [9.0], "totalBidQty": [total["bid"]],
                     "totalOfferQty": [total["offer"]], "bidPrice": [[float(p) for p, _ in bids]],
                     "bidQty": [[q for _, q in bids]], "offerPrice": [[float(p) for p, _ in offers]],
                     "offerQty": [[q for _, q in offers]]}
        return quote

    @st.composite
    def _order(draw, self, time, quote):
        buy = draw(st.booleans())
        kind = draw(st.sampled_from([5, 5, 5, 5, 0, 1, 2, 3, 4]))
        reference = quote.levels["offer" if buy else "bid"][0][0] if quote else Decimal("10.00")
        price = priced(draw, reference, self.tick, STOCK_BEYOND)
        qty = draw(st.sampled_from(STOCK_BUYS)) if buy else draw(st.sampled_from([100, 150, 300, 700]))
        return Order(time, kind, price, qty, buy)

    def order(self, time, quote):
        return self._order(time, quote)


class StockBars(Family):
    bars = True
    order_offsets = (0, 1, 10_000, 20_000, 30_000)
    day_limits = (Decimal("9.00"), Decimal("11.00"))
    lot = 100
    beyond = STOCK_BEYOND

    def __init__(self, data_type):
        self.data_type = data_type
        self.day_bars = data_type == 5
        self.name = "stock_day_bar" if self.day_bars else "stock_minute_bar"
        self.quote_types = BAR
        if self.day_bars:
            self.quote_clocks = [0]
            self.order_offsets = tuple(clock(t) for t in ("09:30:00", "10:00:00", "13:00:00", "14:30:00"))
            self.max_quotes_per_day = 1
        else:
            self.quote_clocks = MINUTE_BAR_CLOCKS

    def configs(self):
        return st.fixed_dictionaries({"matchingMode": st.sampled_from([1, 2]),
                                      "orderBookMatchingRatio": st.sampled_from([1.0, 0.5, 0.2])})

    @st.composite
    def _quote(draw, self, time):
        tick = self.tick
        low = Decimal("9.95") + tick * draw(st.integers(0, 5))
        high = low + tick * draw(st.integers(0, 6))
        span = int((high - low) / tick)
        open_, close = (low + tick * draw(st.integers(0, span)) for _ in range(2))
        volume = draw(st.sampled_from([0, 99, 300, 550, 1000, 1000, 5000]))
        return self.make_quote(time, volume, open_, low, high, close)

    def quote(self, time):
        return self._quote(time)

    bar_price = Decimal("10.00")
    bar_case = (1000, 1000, 500)   # a bar's volume, two orders of this much, what they fill at 0.5
    limits = (11.0, 9.0)

    def make_quote(self, time, volume, open_=None, low=None, high=None, close=None):
        centre = self.bar_price
        open_, close = open_ or centre, close or centre
        low, high = low or centre - 5 * self.tick, high or centre + 5 * self.tick
        quote = Quote(time, bar={"open": open_, "low": low, "high": high, "close": close, "volume": volume})
        quote.row = {"symbol": [self.symbol], "tradeTime": [stamp(time)], "open": [self.number(open_)],
                     "low": [self.number(low)], "high": [self.number(high)], "close": [self.number(close)],
                     "volume": [volume], "upLimitPrice": [self.number(self.limits[0])],
                     "downLimitPrice": [self.number(self.limits[1])]}
        return quote

    @staticmethod
    def number(x):
        return float(x)

    @st.composite
    def _order(draw, self, time, quote):
        buy = draw(st.booleans())
        kind = draw(st.sampled_from([5, 5, 5, 0]))
        price = (draw(st.sampled_from(self.beyond)) if draw(st.integers(0, 7)) == 0
                 else Decimal("10.00") + self.tick * draw(st.integers(-6, 6)))
        qty = draw(st.sampled_from(STOCK_BUYS + [1000])) if buy else draw(st.sampled_from([100, 150, 300, 700]))
        return Order(time, kind, price, qty, buy)

    def order(self, time, quote):
        return self._order(time, quote)


FUTURES_BEYOND = [Decimal("3100"), Decimal("3900")]


class FuturesSnapshot(Family):
    name = "futures_snapshot"
    data_type = 6
    exchange = "universal"
    symbol = "IF2501"
    quote_types = FUTURES_BOOK
    snapshot_levels = True
    tick = Decimal("1")
    day_limits = (Decimal("3200"), Decimal("3800"))

    def configs(self):
        return st.fixed_dictionaries({"orderBookMatchingRatio": st.sampled_from([1.0, 0.5]),
                                      "matchingRatio": st.sampled_from([1.0, 0.5, 0.3]),
                                      "latency": st.sampled_from([0, 5])})

    @st.composite
    def _quote(draw, self, time):
        offers, bids, last, high, low = draw(book_around(Decimal("3500"), self.tick, st.integers(1, 8)))
        return self.make_quote(time, offers, bids, last, high=high, low=low)

    def make_quote(self, time, offers, bids, last, total_offer=None, high=None, low=None):
        total = {"offer": total_offer or sum(q for _, q in offers), "bid": sum(q for _, q in bids)}
        high = high or max(last, offers[0][0])
        low = low or min(last, bids[0][0])
        quote = Quote(time, {"bid": bids, "offer": offers}, last, total, high, low)
        quote.row = {"symbol": [self.symbol], "timestamp": [stamp(time)], "lastPrice": [float(last)],
                     "upLimitPrice": [3800.0], "downLimitPrice": [3200.0], "totalBidQty": [total["bid"]],
                     "totalOfferQty": [total["offer"]], "bidPrice": [[float(p) for p, _ in bids]],
                     "bidQty": [[q for _, q in bids]], "offerPrice": [[float(p) for p, _ in offers]],
                     "offerQty": [[q for _, q in offers]], "highPrice": [float(high)], "lowPrice": [float(low)]}
        return quote

    def quote(self, time):
        return self._quote(time)

    @st.composite
    def _order(draw, self, time, quote):
        buy = draw(st.booleans())
        kind = draw(st.sampled_from([5, 5, 5, 0]))
        reference = quote.levels["offer" if buy else "bid"][0][0] if quote else Decimal("3500")
        price = priced(draw, reference, self.tick, FUTURES_BEYOND)
        return Order(time, kind, price, draw(st.integers(1, 10)), buy)

    def order(self, time, quote):
        return self._order(time, quote)


class FuturesBars(StockBars):
    exchange = "universal"
    symbol = "IF2501"
    tick = Decimal("1")
    bar_price = Decimal("3500")
    bar_case = (10, 10, 5)
    limits = (3800.0, 3200.0)
    day_limits = (Decimal("3200"), Decimal("3800"))
    lot = None
    beyond = FUTURES_BEYOND

    def __init__(self, data_type):
        super().__init__(5 if data_type == 8 else 4)
        self.data_type = data_type
        self.name = "futures_day_bar" if self.day_bars else "futures_minute_bar"

    @st.composite
    def _quote(draw, self, time):
        tick = self.tick
        low = Decimal("3495") + tick * draw(st.integers(0, 5))
        high = low + tick * draw(st.integers(0, 6))
        span = int((high - low) / tick)
        open_, close = (low + tick * draw(st.integers(0, span)) for _ in range(2))
        return self.make_quote(time, draw(st.sampled_from([0, 1, 3, 5, 10, 10, 40])), open_, low, high, close)

    @st.composite
    def _order(draw, self, time, quote):
        buy = draw(st.booleans())
        kind = draw(st.sampled_from([5, 5, 5, 0]))
        price = (draw(st.sampled_from(self.beyond)) if draw(st.integers(0, 7)) == 0
                 else Decimal("3500") + self.tick * draw(st.integers(-6, 6)))
        return Order(time, kind, price, draw(st.integers(1, 12)), buy)


class CryptoSnapshot(Family):
    name = "crypto_snapshot"
    data_type = 13
    exchange = "crypto"
    symbol = "BTC"
    quote_types = CRYPTO_BOOK
    order_types = CRYPTO_ORDER
    details = CRYPTO_DETAILS
    snapshot_levels = True
    tick = Decimal("0.5")
    order_extra = {"timeInForce": 0}

    def configs(self):
        return st.fixed_dictionaries({"matchingMode": st.sampled_from([1, 3]),
                                      "orderBookMatchingRatio": st.sampled_from([1.0, 0.5]),
                                      "matchingRatio": st.sampled_from([1.0, 0.5, 0.3]),
                                      "latency": st.sampled_from([0, 5])})

    @st.composite
    def _quote(draw, self, time):
        sizes = st.sampled_from([Decimal(x) for x in ("0.1", "0.25", "0.5", "1", "2")])
        offers, bids, last, high, low = draw(book_around(Decimal("100"), self.tick, sizes))
        return self.make_quote(time, offers, bids, last, high=high, low=low)

    def make_quote(self, time, offers, bids, last, total_offer=None, high=None, low=None):
        total = {"offer": total_offer or sum(q for _, q in offers), "bid": sum(q for _, q in bids)}
        high = high or max(last, offers[0][0])
        low = low or min(last, bids[0][0])
        quote = Quote(time, {"bid": bids, "offer": offers}, last, total, high, low)
        quote.row = {"symbol": [self.symbol], "timestamp": [stamp(time)], "lastPrice": [last],
                     "upLimitPrice": [Decimal(0)], "downLimitPrice": [Decimal(0)], "totalBidQty": [total["bid"]],
                     "totalOfferQty": [total["offer"]], "bidPrice": [[p for p, _ in bids]],
                     "bidQty": [[q for _, q in bids]], "offerPrice": [[p for p, _ in offers]],
                     "offerQty": [[q for _, q in offers]], "highPrice": [high], "lowPrice": [low]}
        return quote

    def quote(self, time):
        return self._quote(time)

    @st.composite
    def _order(draw, self, time, quote):
        buy = draw(st.booleans())
        kind = draw(st.sampled_from([5, 5, 5, 0]))
        reference = quote.levels["offer" if buy else "bid"][0][0] if quote else Decimal("100")
        price = reference + self.tick * draw(st.integers(-2, 2))
        qty = draw(st.sampled_from([Decimal(x) for x in ("0.1", "0.3", "0.5", "1", "2.5")]))
        return Order(time, kind, price, qty, buy, {"timeInForce": draw(st.sampled_from([0, 0, 1, 2]))})

    def order(self, time, quote):
        return self._order(time, quote)

    def order_row(self, order, user_id):
        return {"symbol": [self.symbol], "timestamp": [stamp(order.time)], "orderType": [order.kind],
                "price": [Decimal(order.price)], "orderQty": [Decimal(order.qty)],
                "direction": [1 if order.buy else 2], "orderId": [user_id],
                "timeInForce": [order.extra.get("timeInForce", 0)]}

    def value(self, x):
        return Decimal(str(x)).quantize(Decimal("0.00000001")) if x is not None else None

    def bar_share(self, quote, ratio):
        # The ratio acts in whole percent, on the volume's decimal units.
        percent = int(Decimal(str(ratio)) * 100)
        return (Decimal(quote.bar["volume"]) * percent / 100).quantize(Decimal("0.00000001"), rounding="ROUND_DOWN")


class CryptoBars(StockBars):
    exchange = "crypto"
    symbol = "BTC"
    order_types = CRYPTO_ORDER
    details = CRYPTO_DETAILS
    tick = Decimal("0.5")
    order_extra = {"timeInForce": 0}
    bar_price = Decimal("100")
    bar_case = (Decimal("2"), Decimal("2"), Decimal("1"))
    limits = (Decimal(0), Decimal(0))
    day_limits = None
    lot = None

    def __init__(self, data_type):
        super().__init__(5 if data_type == 15 else 4)
        self.data_type = data_type
        self.quote_types = CRYPTO_BAR
        self.name = "crypto_day_bar" if self.day_bars else "crypto_minute_bar"

    @st.composite
    def _quote(draw, self, time):
        tick = self.tick
        low = Decimal("98") + tick * draw(st.integers(0, 5))
        high = low + tick * draw(st.integers(0, 6))
        span = int((high - low) / tick)
        open_, close = (low + tick * draw(st.integers(0, span)) for _ in range(2))
        volume = draw(st.sampled_from([Decimal(x) for x in ("0", "0.3", "1", "2.5", "10")]))
        return self.make_quote(time, volume, open_, low, high, close)

    @staticmethod
    def number(x):
        return Decimal(x)

    @st.composite
    def _order(draw, self, time, quote):
        buy = draw(st.booleans())
        kind = draw(st.sampled_from([5, 5, 5, 0]))
        price = Decimal("100") + self.tick * draw(st.integers(-6, 6))
        qty = draw(st.sampled_from([Decimal(x) for x in ("0.1", "0.3", "0.5", "1", "2.5")]))
        return Order(time, kind, price, qty, buy, {"timeInForce": 0})

    order_row = CryptoSnapshot.order_row
    value = CryptoSnapshot.value
    bar_share = CryptoSnapshot.bar_share


class Bonds(Family):
    name = "bond"
    data_type = 3
    symbol = "240001"
    quote_types = BOND_QUOTE
    order_types = BOND_ORDER
    details = BOND_DETAILS
    snapshot_levels = True
    quote_clocks = [clock("10:00:00") + 3000 * k for k in range(12)]
    limit_kind = 1
    order_extra = {"bond": True}

    def configs(self):
        return st.fixed_dictionaries({"orderBookMatchingRatio": st.sampled_from([1.0, 0.5]),
                                      "latency": st.sampled_from([0, 5])})

    @st.composite
    def _quote(draw, self, time):
        tick = self.tick
        best_offer = Decimal("100.10") + tick * draw(st.integers(-2, 2))
        best_bid = best_offer - tick * draw(st.integers(1, 3))
        sizes = st.sampled_from([100_000, 200_000, 300_000, 500_000])
        offers = [(best_offer + tick * k, draw(sizes)) for k in range(draw(st.integers(1, 3)))]
        bids = [(best_bid - tick * k, draw(sizes)) for k in range(draw(st.integers(1, 3)))]
        return self.make_quote(time, offers, bids, None)

    def make_quote(self, time, offers, bids, last=None, total_offer=None):
        quote = Quote(time, {"bid": bids, "offer": offers})
        quote.row = {"symbol": [self.symbol], "symbolSource": ["X_BOND"], "timestamp": [stamp(time)],
                     "bidMDEntryPx": [[float(p) for p, _ in bids]], "bidMDEntrySize": [[q for _, q in bids]],
                     "bidSettlType": [[0] * len(bids)], "askMDEntryPx": [[float(p) for p, _ in offers]],
                     "askMDEntrySize": [[q for _, q in offers]], "askSettlType": [[0] * len(offers)],
                     "tradePrice": [[]], "tradeQty": [[]], "settlType": [[]], "yield": [[]]}
        return quote

    def quote(self, time):
        return self._quote(time)

    @st.composite
    def _order(draw, self, time, quote):
        buy = draw(st.booleans())
        reference = quote.levels["offer" if buy else "bid"][0][0] if quote else Decimal("100.10")
        price = reference + self.tick * draw(st.integers(-2, 2))
        qty = draw(st.sampled_from([100_000, 200_000, 300_000, 600_000]))
        return Order(time, 1, price, qty, buy, {"bond": True})

    def order(self, time, quote):
        return self._order(time, quote)

    def order_row(self, order, user_id):
        buy = order.buy
        return {"symbol": [self.symbol], "timestamp": [stamp(order.time)], "orderType": [order.kind],
                "direction": [1 if buy else 2], "orderId": [user_id], "settlType": [0],
                "bidPrice": [float(order.price) if buy else 0.0], "bidQty": [int(order.qty) if buy else 0],
                "askPrice": [0.0 if buy else float(order.price)], "askQty": [0 if buy else int(order.qty)],
                "channel": ["X_BOND"]}


class StockTick(Family):
    data_type = 0
    quote_types = TICK
    day_limits = (Decimal("9.00"), Decimal("11.00"))   # set with set_limit_price
    lot = 100
    quote_clocks = [clock("09:30:00") + 500 * k for k in range(24)] + [clock("14:56:59"), clock("15:00:01")]
    order_offsets = (0, 1, 250)
    max_quotes_per_day = 10

    def __init__(self, exchange):
        self.exchange = exchange
        self.symbol = "000001" if exchange == "XSHE" else "600000"
        self.name = f"stock_tick_{exchange}"
        self.record = 0

    def configs(self):
        return st.fixed_dictionaries({"orderBookMatchingRatio": st.sampled_from([1.0, 0.5]),
                                      "latency": st.sampled_from([0, 5])})

    @st.composite
    def _quote(draw, self, time):
        # An exchange limit order that never crosses: sells from 10.00 up, buys from 9.99 down.
        buy = draw(st.booleans())
        price = (Decimal("9.99") - self.tick * draw(st.integers(0, 2)) if buy
                 else Decimal("10.00") + self.tick * draw(st.integers(0, 2)))
        return self.make_quote(time, price, draw(st.sampled_from([100, 200, 300, 500])), buy)

    def make_quote(self, time, price, qty, buy):
        quote = Quote(time, {("bid" if buy else "offer"): [(price, qty)]})
        quote.row = {"symbol": [self.symbol], "timestamp": [stamp(time)], "sourceType": [0], "orderType": [2],
                     "price": [float(price)], "qty": [qty], "buyNo": [0], "sellNo": [0],
                     "direction": [1 if buy else 2], "seqNum": [0]}
        return quote

    def quote(self, time):
        return self._quote(time)

    def quote_row(self, quote):
        # Record numbers count from 1 in each run.
        self.record += 1
        row = dict(quote.row)
        buy = row["direction"][0] == 1
        row["buyNo"], row["sellNo"], row["seqNum"] = [self.record if buy else 0], [0 if buy else self.record], [self.record]
        return row

    @st.composite
    def _order(draw, self, time, quote):
        buy = draw(st.booleans())
        kind = draw(st.sampled_from([5, 5, 5, 0, 1, 4]))
        price = priced(draw, Decimal("10.00"), self.tick, STOCK_BEYOND, span=3)
        qty = draw(st.sampled_from([100, 200, 300, 500, 150])) if buy else draw(st.sampled_from([100, 150, 300]))
        return Order(time, kind, price, qty, buy)

    def order(self, time, quote):
        return self._order(time, quote)


FAMILIES = [StockTick("XSHE"), StockTick("XSHG"), StockSnapshot("XSHE"), StockSnapshot("XSHG"), StockBars(4),
            StockBars(5), FuturesSnapshot(), FuturesBars(7), FuturesBars(8), CryptoSnapshot(), CryptoBars(14),
            CryptoBars(15), Bonds()]
FAMILIES_BY_NAME = {family.name: family for family in FAMILIES}


# ---- generating a run ----

@st.composite
def runs(draw, family):
    """A few days of quotes and orders of one family, in time order (a quote before the orders of
    its own time), with cancels of earlier orders."""
    config = draw(family.configs())
    events = []
    for day in range(draw(st.integers(1, 2))):
        base = FIRST_DAY + day * DAY_MS
        count = draw(st.integers(1, min(family.max_quotes_per_day, len(family.quote_clocks))))
        clocks = sorted(draw(st.lists(st.sampled_from(family.quote_clocks), min_size=count, max_size=count,
                                      unique=True)))
        latest = None
        for index, at in enumerate(clocks):
            quote = draw(family.quote(base + at))
            events.append(quote)
            latest = quote
            next_at = clocks[index + 1] if index + 1 < len(clocks) else None
            for _ in range(draw(st.integers(0, 4))):
                offset = draw(st.sampled_from(family.order_offsets))
                time = base + (offset if family.day_bars else at + offset)
                if next_at is not None and not family.day_bars and at + offset >= next_at:
                    time = base + next_at - 1
                order = draw(family.order(time, latest if family.snapshot_levels else None))
                events.append(order)
                if draw(st.integers(0, 5)) == 0:
                    events.append(Cancel(time + draw(st.sampled_from([0, 1, 10])), order))
    events.sort(key=lambda event: (event.time, 0 if isinstance(event, Quote) else 1))
    return Run(family, config, events, draw(st.booleans()))


# ---- running one and checking it ----

class Violation(AssertionError):
    pass


class Checker:
    """The state of one run as its result rows tell it, checked row by row."""

    def __init__(self, run):
        self.run = run
        self.family = run.family
        self.config = run.config
        latency = run.config.get("latency", 0)
        self.latency = latency if latency > 0 else 0
        self.orders = {}        # engine id -> Order
        self.filled = {}        # engine id -> quantity filled
        self.final = {}         # engine id -> final status
        self.quotes = []        # quotes as installed, in order
        self.taken = {}         # (quote index, side) -> [(fill price, quantity, resting)]
        self.bar_taken = {}     # quote index -> quantity filled against it
        self.prices_seen = set()
        self.acknowledged = set()

    def note_quote(self, quote):
        self.quotes.append(quote)
        self.prices_seen |= self.family.held(quote)

    def check_rows(self, rows, step, during_quote):
        family = self.family
        for row in rows:
            status = row["orderStatus"]
            oid = row["orderId"]
            order = self.orders.get(oid)
            if status == CANCEL_REFUSED:
                continue
            if order is None:
                raise Violation(f"a row of status {status} names {oid}, which is no order of the run (step {step})")
            if oid in self.final:
                raise Violation(f"order {oid} has a row of status {status} after its final status "
                                f"{self.final[oid]} (step {step})")
            if status == ACCEPTED:
                self.acknowledged.add(oid)
            # (The tick engines refuse a market order waiting at the open or the close without one.)
            if status == REJECTED and oid not in self.acknowledged and \
                    not (isinstance(family, StockTick) and order.kind != family.limit_kind):
                raise Violation(f"order {oid} was refused without its acknowledgement first (step {step})")
            refused_by_rule = self.refused_by_rule(order)
            if status in (PART, FILLED):
                qty = family.value(row["tradeQty"])
                price = family.value(row["tradePrice"])
                if qty <= 0:
                    raise Violation(f"order {oid}: a fill of {qty} (step {step})")
                if refused_by_rule:
                    raise Violation(f"order {oid} ({order}) breaks {refused_by_rule} yet filled {qty} (step {step})")
                if family.lot and order.buy and qty % family.lot:
                    raise Violation(f"order {oid}: a buy fill of {qty}, not a whole number of lots (step {step})")
                if family.day_limits and not family.day_limits[0] <= price <= family.day_limits[1]:
                    raise Violation(f"order {oid} filled at {price}, beyond the day's limits {family.day_limits} "
                                    f"(step {step})")
                self.filled[oid] = self.filled.get(oid, 0) + qty
                if self.filled[oid] > order.qty:
                    raise Violation(f"order {oid} of {order.qty} has filled {self.filled[oid]} (step {step})")
                if (status == FILLED) != (self.filled[oid] == order.qty):
                    raise Violation(f"order {oid}: status {status} with {self.filled[oid]} of {order.qty} filled "
                                    f"(step {step})")
                if order.is_limit and (price > order.price if order.buy else price < order.price):
                    raise Violation(f"order {oid} ({'buy' if order.buy else 'sell'} at {order.price}) filled at "
                                    f"{price}, beyond its limit (step {step})")
                if price != order.price and price not in self.prices_seen:
                    raise Violation(f"order {oid} filled at {price}, a price no quote held "
                                    f"(held: {sorted(self.prices_seen)}) (step {step})")
                # Day bars, and market orders on minute bars, trade at once against the latest bar and
                # carry its time, earlier than their own.
                if not family.day_bars and not (family.bars and order.kind == 0):
                    due = order.time + self.latency
                    traded = pd.Timestamp(row["tradeTime"]).value // 1_000_000
                    if traded < due:
                        raise Violation(f"order {oid} sent at {stamp(order.time)} (latency {self.latency}) filled "
                                        f"at {stamp(traded)} (step {step})")
                self.attribute(row, order, qty, price, during_quote, step)
            if status == CANCELLED:
                left = order.qty - self.filled.get(oid, 0)
                if family.value(row["tradeQty"]) != left:
                    raise Violation(f"order {oid}: cancelled {row['tradeQty']} with {left} open (step {step})")
            if status in FINAL:
                self.final[oid] = status

    def refused_by_rule(self, order):
        """The rule an order breaks at intake, if any: the lot rule, or a limit price beyond the day's
        limits."""
        family = self.family
        if family.lot and order.buy and order.kind != 6 and order.qty % family.lot:
            return "the lot rule"
        if family.day_limits and order.is_limit and not family.day_limits[0] <= order.price <= family.day_limits[1]:
            return "the day's limits"
        return None

    def attribute(self, row, order, qty, price, during_quote, step):
        """Charges a fill to the quote it came from and checks that quote's shares."""
        family = self.family
        if not self.quotes:
            raise Violation(f"order {row['orderId']} filled before any quote (step {step})")
        index = len(self.quotes) - 1
        flag = row.get("orderTradeFlag")
        if family.snapshot_levels and during_quote and flag == 2 and len(self.quotes) > 1:
            # Orders that fell due as the new quote came were taken in against the one before it.
            index -= 1
        quote = self.quotes[index]
        if family.bars:
            ratio = self.config.get("orderBookMatchingRatio", 1.0)
            self.bar_taken[index] = self.bar_taken.get(index, 0) + qty
            share = family.bar_share(quote, ratio)
            if self.bar_taken[index] > share:
                raise Violation(f"bar {index} at {stamp(quote.time)} of volume {quote.bar['volume']} (ratio {ratio}, "
                                f"share {share}) filled {self.bar_taken[index]} of the user's orders (step {step})")
            return
        if not family.snapshot_levels or not quote.levels:
            return
        side = "offer" if order.buy else "bid"
        entries = self.taken.setdefault((index, side), [])
        entries.append((price, qty, flag != 2))
        self.check_level_shares(index, quote, side, order.buy, step)

    def check_level_shares(self, index, quote, side, buy, step):
        """For each price p of the side: what came from levels up to p (fills at level prices up to p,
        and resting orders' fills at their own prices up to p) is at most the shares of those levels,
        plus the share of the opposite total where resting orders also fill from it."""
        family = self.family
        ratio = Decimal(str(self.config.get("orderBookMatchingRatio", 1.0)))
        if isinstance(family, (FuturesSnapshot, CryptoSnapshot)):
            ratio = Decimal(1)   # their new orders take whole levels; the ratio shares the best's leaving
        entries = self.taken[(index, side)]
        total_share = 0
        if isinstance(family, (FuturesSnapshot, CryptoSnapshot)):
            self.check_quote_counted_once(index, quote, side, buy, entries, step)
            # Their resting orders also fill from the opposite total and from the best level the own
            # side lost, at prices that do not tell which: only new orders' fills are charged here.
            entries = [e for e in entries if not e[2]]
        elif isinstance(family, StockSnapshot) and self.config.get("matchingMode") == 1 and any(e[2] for e in entries):
            total_share = int(quote.total[side] * Decimal(str(self.config.get("matchingRatio", 1.0))))
        better = (lambda a, b: a <= b) if buy else (lambda a, b: a >= b)
        for p, _ in quote.levels[side]:
            shares = sum(self.level_share(q, ratio) for lp, q in quote.levels[side] if better(lp, p))
            taken = sum(q for fp, q, _ in entries if better(fp, p))
            if taken > shares + total_share:
                raise Violation(f"quote {index} at {stamp(quote.time)}: the user's orders took {taken} from the {side}s "
                                f"up to {p} (levels {quote.levels[side]}, ratio {ratio}, share {shares}"
                                f" + {total_share} of the total) (step {step})")

    def check_quote_counted_once(self, index, quote, side, buy, entries, step):
        """What one quote fills, resting and new orders together, is at most what its opposite side
        offers (the larger of its total and its levels: the last price and the levels are the same
        resting shares), plus the share of the best level the orders' own side lost since the quote
        before (resting orders fill from that one at their own price)."""
        offered = max(self.family.value(quote.total[side]), sum(self.family.value(q) for _, q in quote.levels[side]))
        own = "bid" if buy else "offer"
        lost = 0
        if index > 0 and quote.levels.get(own) and self.quotes[index - 1].levels.get(own):
            before, now = self.quotes[index - 1].levels[own][0], quote.levels[own][0]
            if (now[0] < before[0]) if buy else (now[0] > before[0]):
                lost = self.family.value(before[1]) * Decimal(str(self.config.get("orderBookMatchingRatio", 1.0)))
        taken = sum(q for _, q, _ in entries)
        if taken > offered + lost:
            raise Violation(f"quote {index} at {stamp(quote.time)}: the user's orders took {taken} from the {side}s, "
                            f"which offered {offered} (total {quote.total[side]}, levels {quote.levels[side]}) plus "
                            f"{lost} of the lost best {own}: one quote's volume counted twice (step {step})")

    def check_time_priority(self, quote, rows, filled_before, final_before, step):
        """Minute bars: the orders the bar reaches take its share in the order they took effect,
        whatever their side. Once one of them is left short, the later ones together get at most
        what its lot could not use."""
        family = self.family
        if not family.bars or family.day_bars:
            return
        got = {}
        for row in rows:
            if row["orderStatus"] in (PART, FILLED):
                got[row["orderId"]] = got.get(row["orderId"], 0) + family.value(row["tradeQty"])
        bar = quote.bar
        reached = []
        for oid, order in self.orders.items():
            if order.kind != family.limit_kind or order.time >= quote.time or oid in final_before:
                continue
            if self.final.get(oid) in (CANCELLED, REJECTED) and oid not in got:
                continue   # cancelled or refused before the bar matched
            if (order.price < bar["low"]) if order.buy else (order.price > bar["high"]):
                continue
            reached.append((order.time, oid, order))
        reached.sort(key=lambda entry: (entry[0], entry[1]))
        slack = None
        later = 0
        for _, oid, order in reached:
            fill = got.get(oid, 0)
            if slack is not None:
                later += fill
                if later > slack:
                    raise Violation(f"bar at {stamp(quote.time)}: order {oid} ({order}) filled {fill} after an earlier "
                                    f"order of the bar was left short (step {step})")
                continue
            if fill < order.qty - filled_before.get(oid, 0):
                slack = family.lot - 1 if family.lot and order.buy else 0

    def level_share(self, qty, ratio):
        share = Decimal(qty) * ratio
        return share.quantize(Decimal("0.00000001"), rounding="ROUND_DOWN") if isinstance(self.family, CryptoSnapshot) \
            else int(share)

    def check_end(self):
        for oid, order in self.orders.items():
            if order.kind == 6:
                continue
            if oid not in self.final:
                raise Violation(f"order {oid} ({order}) reached no final status, even after reset(True)")


def read_rows(details, start):
    frame = details.to_pandas()
    return frame.iloc[start:].to_dict("records"), len(frame)


NEXT_DAY_REFUSAL = "call reset() before the records of another day"


def set_day_limits(engine, family):
    if isinstance(family, StockTick):
        down, up = family.day_limits
        engine.set_limit_price(table({"symbol": [family.symbol], "upLimitPrice": [float(up)],
                                      "downLimitPrice": [float(down)]},
                                     {"symbol": "STRING", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}))


def execute(run, name="invariants"):
    """Runs one generated run through a new engine and checks it; returns the checker."""
    family = run.family
    if isinstance(family, StockTick):
        family.record = 0
    flagged = True
    detail_types = {**family.details, **({"orderTradeFlag": "INT"} if flagged else {})}
    details = empty(detail_types)
    config = {"dataType": float(family.data_type), **{k: float(v) for k, v in run.config.items()}}
    if flagged:
        config["outputOrderTradeFlag"] = 1.0
    engine = cv.createMatchingEngineSimulator(name, family.exchange, config, empty(family.quote_types),
                                              {c: c for c in family.quote_types}, empty(family.order_types),
                                              {c: c for c in family.order_types}, details)
    checker = Checker(run)
    seen = 0
    set_day_limits(engine, family)
    day = None

    def end_day():
        """reset(True): what is open is cancelled, and every order reached its final status."""
        nonlocal seen
        engine.reset(True)
        rows, seen = read_rows(details, seen)
        checker.check_rows(rows, len(run.events), False)
        checker.check_end()

    try:
        for step, event in enumerate(run.events):
            during_quote = isinstance(event, Quote)
            if during_quote and day is not None and event.time // DAY_MS != day:
                if run.reset_between_days:
                    end_day()
                    # A new day: ids and record numbers start again, the earlier orders are gone.
                    for earlier in checker.orders.values():
                        earlier.engine_id = None
                    checker = Checker(run)
                    if isinstance(family, StockTick):
                        family.record = 0
                    set_day_limits(engine, family)
                elif isinstance(family, StockTick):
                    try:
                        engine.insert_market(table(family.quote_row(event), family.quote_types))
                    except RuntimeError as error:
                        if NEXT_DAY_REFUSAL not in str(error):
                            raise
                    else:
                        raise Violation(f"the first record of a new day without reset() was taken (step {step})")
                    break
            if during_quote:
                day = event.time // DAY_MS
            filled_before, final_before = dict(checker.filled), dict(checker.final)
            if during_quote:
                if installs(family, checker.quotes, event):
                    checker.note_quote(event)
                engine.insert_market(table(family.quote_row(event), family.quote_types))
            elif isinstance(event, Cancel):
                target = event.target
                if target.engine_id is None:
                    continue
                engine.insert_order(table(family.cancel_row(event, target), family.order_types))
            else:
                ids = engine.insert_order(table(family.order_row(event, step), family.order_types)).to_list()
                event.engine_id = ids[0]
                checker.orders[ids[0]] = event
            rows, seen_now = read_rows(details, seen)
            seen = seen_now
            checker.check_rows(rows, step, during_quote)
            if during_quote:
                checker.check_time_priority(event, rows, filled_before, final_before, step)
        end_day()
    finally:
        engine.drop()
    for event in run.events:
        if isinstance(event, Order):
            event.engine_id = None
    return checker


def installs(family, quotes, quote):
    """Whether the engine takes the quote as its current one: a stock snapshot engine closed for
    the day ignores the later quotes of that day."""
    if not isinstance(family, StockSnapshot) or not quotes:
        return True
    previous = quotes[-1].time
    if previous % DAY_MS > clock("15:00:00") and quote.time // DAY_MS <= previous // DAY_MS:
        return False
    return True
