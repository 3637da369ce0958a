"""The exchange bond stream: each closing of a bond's offers (a later quote time, or a trade row of
any bond) makes a book of its own, stamped with its own time and sorted best first. A book still
waiting to be handed on is never added to by a later closing, whatever the form the strategy takes
its books in and however the rows are split over appends."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from test_backtest_bond_xshg import DAY, LOT, at, reference, row, stream

# B1 bids 98 at 09:30:00 and 99.2 at 09:30:01; a trade of B2 closes B1's 09:30:01 offers; B1 bids
# 99.5 later in the same second, and 90 at 09:30:02.
BETWEEN_TIMES = [row("B1", 0, bid=98.0), row("B1", 1, bid=99.2), row("B2", 1, trade=(99.0, 1.0, 100.0, 3.0)),
                 row("B1", 1, bid=99.5), row("B1", 2, bid=90.0)]
BETWEEN_TIMES_BOOKS = [("B1", 0, [98.0], []), ("B1", 1, [99.2], []), ("B1", 1, [99.5], []), ("B2", 1, [], [99.0]),
                       ("B1", 2, [90.0], [])]
# A trade of B1 closes its 09:30:00 book; its second trade closes B2's 09:30:01 offers, so B1's
# first trade comes in a book of 09:30:01, not stamped onto its 09:30:00 book; the later trades join
# the books closed after them.
TRADE_AFTER_BOOK = [row("B1", 0, bid=98.0), row("B1", 1, trade=(98.5, 1.0, 99.5, 3.0)),
                    row("B2", 1, bid=97.0, ask=97.5), row("B1", 1, trade=(99.0, 1.0, 100.0, 3.0)),
                    row("B3", 1, trade=(95.0, 1.0, 96.0, 3.0)), row("B1", 2, bid=90.0)]
TRADE_AFTER_BOOK_BOOKS = [("B1", 0, [98.0], []), ("B1", 1, [], [98.5]), ("B2", 1, [97.0], []),
                          ("B1", 2, [90.0], [99.0]), ("B3", 2, [], [95.0])]
# Two trades of other bonds in one second close B1's offers of that second twice: two books of that
# second, each sorted, neither holding the other's levels.
CLOSED_TWICE = [row("B1", 1, bid=99.2), row("B1", 1, bid=99.1), row("B2", 1, trade=(99.0, 1.0, 100.0, 3.0)),
                row("B1", 1, bid=99.4), row("B1", 1, bid=99.5), row("B3", 1, trade=(95.0, 1.0, 96.0, 3.0)),
                row("B1", 2, bid=90.0)]
CLOSED_TWICE_BOOKS = [("B1", 1, [99.2, 99.1], []), ("B1", 1, [99.5, 99.4], []), ("B2", 1, [], [99.0]),
                      ("B1", 2, [90.0], []), ("B3", 2, [], [95.0])]

# B1's own trade and B2's trades close B1's offers of one second three times: three books of B1 in
# one step, its trade in the second.
OWN_TRADE_BETWEEN = [row("B1", 0, bid=99.0), row("B1", 0, trade=(98.5, 1.0, 99.5, 3.0)), row("B1", 0, bid=99.5),
                     row("B2", 0, trade=(97.0, 1.0, 98.0, 3.0)), row("B1", 0, bid=99.7),
                     row("B2", 0, trade=(97.1, 1.0, 98.1, 3.0)), row("B1", 1, bid=90.0)]
OWN_TRADE_BETWEEN_BOOKS = [("B1", 0, [99.0], []), ("B1", 0, [99.5], [98.5]), ("B1", 0, [99.7], []),
                           ("B2", 0, [], [97.0]), ("B1", 1, [90.0], []), ("B2", 1, [], [97.1])]

STREAMS = {"a trade between two times": (BETWEEN_TIMES, BETWEEN_TIMES_BOOKS),
           "a trade after a closed book": (TRADE_AFTER_BOOK, TRADE_AFTER_BOOK_BOOKS),
           "closed twice in one second": (CLOSED_TWICE, CLOSED_TWICE_BOOKS),
           "a bond's own trade between its books": (OWN_TRADE_BETWEEN, OWN_TRADE_BETWEEN_BOOKS)}
# One append, each row its own append, or the rows split just after the first trade row.
SPLITS = {"one append": lambda rows: [rows],
          "row by row": lambda rows: [[r] for r in rows],
          "after the first trade": lambda rows: [rows[:first_trade(rows) + 1], rows[first_trade(rows) + 1:]]}

def first_trade(rows):
    return next(i for i, r in enumerate(rows) if r["msgType"] == 1)


def second(stamp):
    return int((np.datetime64(stamp, "ms") - at(0)) // np.timedelta64(1000, "ms"))


def book_of(symbol, msg):
    return (symbol, second(msg["timestamp"].to_python()), list(msg["bidClean"].to_list()),
            list(msg["tradePrice"].to_list()))


def run_interpreted(engines, name, rows, split, pieces):
    seen = []

    def on_snapshot(context, msg, indicators):
        if pieces:
            # One book per bond in a step: the later of a bond's books is the one kept.
            seen.append(sorted(book_of(str(symbol), book) for symbol, book in msg.items()))
        else:
            seen.append(book_of(str(msg["symbol"]), msg))

    run_closings(engines, name, {"onSnapshot": cv.FunctionDef(on_snapshot)}, split(rows),
                 msgAsPiecesOnSnapshot=pieces)
    return seen



def run_closings(engines, name, callbacks, parts, jit=False, **changes):
    """An exchange bond engine of one day given the stream in `parts`, one append each, then the end."""
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(2), "strategyGroup": "XSHGBond",
                "cash": 1e8, **changes}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, jit, reference())
    engines.append(name)
    for part in parts:
        cv.plugin_backtest_appendQuotationMsg(engine, stream(part))
    cv.plugin_backtest_appendEndMarker(engine)
    return engine

JIT_ON_SNAPSHOT = """def (ctx, msg, ind) {
  s = msg.symbol + "@" + string(second(msg.timestamp)) + ":"
  for (x in msg.bidClean) { s = s + string(x) + "," }
  s = s + "|"
  for (x in msg.tradePrice) { s = s + string(x) + "," }
  ctx.seen = ctx.seen + s + ";"
}"""


def jit_book(symbol, sec, bids, trades):
    text = lambda values: "".join(f"{v:g}," for v in values)
    return f"{symbol}@09:30:{sec:02d}:{text(bids)}|{text(trades)}"


def run_jit(engines, name, rows, split):
    engine = run_closings(engines, name, {"onSnapshot": cv._global_exec(JIT_ON_SNAPSHOT)}, split(rows), jit=True,
                          context={"seen": ""})
    return str(cv._global_exec("def (c) { return c.seen }")(cv.plugin_backtest_getContextDict(engine))).split(";")[:-1]


@pytest.mark.parametrize("split", SPLITS, ids=list(SPLITS))
@pytest.mark.parametrize("case", STREAMS, ids=list(STREAMS))
def test_each_closing_of_a_bonds_offers_is_a_book_of_its_own_time(engines, case, split):
    rows, books = STREAMS[case]
    # The step's books come in time order, then by symbol, a bond's books of one time in the order
    # they were closed.
    expected = sorted(books, key=lambda b: (b[1], b[0]))
    assert run_interpreted(engines, "xshg_closings", rows, SPLITS[split], False) == expected
    assert run_jit(engines, "xshg_closings_jit", rows, SPLITS[split]) == [jit_book(*b) for b in expected]
    # In pieces no book holds another time's levels: each bond's piece is its latest book of the
    # step, whose levels are its own closing's; it carries the trades of the books it replaced, so
    # each trade row reaches the strategy once, in order.
    shown = {}
    for pieces in run_interpreted(engines, "xshg_closings_pieces", rows, SPLITS[split], True):
        for symbol, sec, bids, trades in pieces:
            assert (symbol, sec, bids) in [b[:3] for b in books], (symbol, sec, bids, books)
            shown.setdefault(symbol, []).extend(trades)
    traded = {}
    for symbol, _, _, trades in books:
        traded.setdefault(symbol, []).extend(trades)
    assert {s: t for s, t in shown.items() if t} == {s: t for s, t in traded.items() if t}


def test_a_resting_sell_meets_each_books_own_best_bid(engines):
    """A sell of B1 at 99.1 rests from B2's 09:30:00 book. B1's 09:30:01 book bids 99.2 for half a lot,
    and a trade row closes it while B1's 09:30:00 book (bid 98) still waits: the sell fills half there,
    as that book's best bid is 99.2, and the rest at the later 99.5 book."""
    held = cv.convert_table({"symbol": ["B1"], "longPosition": [LOT], "longPositionAvgPrice": [100.0]},
                            {"symbol": "STRING", "longPosition": "LONG", "longPositionAvgPrice": "DOUBLE"})
    bids, sent = [], []

    def on_snapshot(context, msg, indicators):
        bids.append((str(msg["symbol"]), second(msg["timestamp"].to_python()), msg["bidClean"].to_list(),
                     msg["bidQty"].to_list()))
        if str(msg["symbol"]) == "B2" and not sent:
            sent.append(True)
            cv.plugin_backtest_submitOrder(context["engine"], (
                "B1", context["tradeTime"], np.int32(1), np.int32(2), 0.0, np.int64(0), 99.1, np.int64(LOT),
                np.int32(2), np.int64(0), "CFFEX_BOND"), "sell")

    half = row("B1", 1, bid=99.2)
    half["bidQty"] = LOT // 2
    rows = [row("B2", 0, bid=97.0), row("B1", 0, bid=98.0), half, row("B2", 1, trade=(99.0, 1.0, 100.0, 3.0)),
            row("B1", 1, bid=99.5), row("B1", 2, bid=90.0)]
    engine = run_closings(engines, "xshg_closings_sell", {"onSnapshot": cv.FunctionDef(on_snapshot)}, [rows],
                          setLastDayPosition=held)
    assert [b for b in bids if b[0] == "B1"] == [("B1", 0, [98.0], [LOT]), ("B1", 1, [99.2], [LOT // 2]),
                                                 ("B1", 1, [99.5], [LOT]), ("B1", 2, [90.0], [LOT])]
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    filled = trades[trades["tradeQty"] > 0]
    assert list(zip(filled["tradePrice"], filled["tradeQty"])) == [(99.1, LOT // 2), (99.1, LOT // 2)], trades
    assert all(pd.Timestamp(t) == pd.Timestamp(at(1)) for t in filled["tradeTime"])


# B1's 09:30:01 offers are closed twice (by B2's and B3's trades): two books of B1 at that time.
TWO_BOOKS_AT_THE_TIMER = [row("B1", 0, bid=98.0), row("B1", 1, bid=99.2), row("B2", 1, trade=(99.0, 1.0, 100.0, 3.0)),
                          row("B1", 1, bid=99.4), row("B3", 1, trade=(95.0, 1.0, 96.0, 3.0)), row("B1", 2, bid=90.0),
                          row("B1", 3, bid=91.0)]


@pytest.mark.parametrize("split", SPLITS, ids=list(SPLITS))
@pytest.mark.parametrize("pieces", [False, True], ids=["by book", "in pieces"])
def test_a_timer_sees_each_bonds_last_book_once(engines, pieces, split):
    """A 09:30:01 timer that bids B1 at its best bid sees each bond whose book has that time once, with
    the bond's last book of that time: B1's 99.4 book (not also the 99.2 book it replaced), so it
    sends one order, at 99.4."""
    import datetime
    seen, sent = [], []

    def timer(context, msg, indicators):
        books = msg.items() if pieces else [(msg["symbol"], msg)]
        for symbol, book in books:
            seen.append(book_of(str(symbol), book)[:3])
            if str(symbol) == "B1":
                sent.append(book["bidClean"].to_list()[0])
                cv.plugin_backtest_submitOrder(context["engine"], (
                    "B1", context["tradeTime"], np.int32(1), np.int32(2), sent[-1], np.int64(LOT), 0.0, np.int64(0),
                    np.int32(1), np.int64(0), "CFFEX_BOND"), "timer")

    timers = cv.convert_dictionary({datetime.time(9, 30, 1): cv.FunctionDef(timer)}, "SECOND", "ANY", True)
    callbacks = {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None), "onTimer": timers}
    engine = run_closings(engines, "xshg_closings_timer", callbacks, SPLITS[split](TWO_BOOKS_AT_THE_TIMER),
                          msgAsPiecesOnSnapshot=pieces)
    assert sorted(seen) == [("B1", 1, [99.4]), ("B2", 1, [])]
    assert sent == [99.4]
    orders = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert sorted(orders["orderPrice"].unique()) == [99.4], orders
