"""Bond quote engine of the simulator (data type 3) from Python, through MatchingEngineSimulator:
quotes of several channels, one- and two-sided orders, cancellations, limits, open orders and reset,
with the rows read back from the order-details table."""
import warnings

import numpy as np
import pytest

import _corvanecpp as cv
from convert_support import readback
from simulator_support import column, empty, table

NOON = np.datetime64("2024-10-08T12:00:00.000", "ms")

DETAIL_TYPES = {"orderId": "LONG", "symbol": "STRING", "direction": "INT", "sendTime": "TIMESTAMP",
                "orderPrice": "DOUBLE", "orderQty": "LONG", "tradeTime": "TIMESTAMP", "tradePrice": "DOUBLE",
                "tradeQty": "LONG", "orderStatus": "INT", "sysReceiveTime": "NANOTIMESTAMP", "yield": "DOUBLE",
                "rejectText": "STRING"}
QUOTE_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP",
               "bidMDEntryPx": "DOUBLE[]", "bidMDEntrySize": "LONG[]", "bidSettlType": "INT[]",
               "askMDEntryPx": "DOUBLE[]", "askMDEntrySize": "LONG[]", "askSettlType": "INT[]",
               "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
ORDER_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "orderType": "INT", "direction": "INT",
               "orderId": "LONG", "settlType": "INT", "bidPrice": "DOUBLE", "bidQty": "LONG", "askPrice": "DOUBLE",
               "askQty": "LONG", "channel": "STRING"}


def times(*seconds):
    return np.array([NOON + np.timedelta64(s, "s") for s in seconds], dtype="datetime64[ms]")


def quotes(rows):
    """rows: (symbol, channel, second, bids, asks, trades); levels and trades are (price, qty, settlType)."""
    columns = {"symbol": [r[0] for r in rows], "symbolSource": [r[1] for r in rows],
               "timestamp": times(*[r[2] for r in rows])}
    for prefix, size, settl, index in (("bidMDEntryPx", "bidMDEntrySize", "bidSettlType", 3),
                                       ("askMDEntryPx", "askMDEntrySize", "askSettlType", 4),
                                       ("tradePrice", "tradeQty", "settlType", 5)):
        columns[prefix] = [[level[0] for level in r[index]] for r in rows]
        columns[size] = [[level[1] for level in r[index]] for r in rows]
        columns[settl] = [[level[2] for level in r[index]] for r in rows]
    columns["yield"] = [[2.5 for _ in r[5]] for r in rows]
    return table(columns, QUOTE_TYPES)


def orders(rows, **edit):
    """rows: (second, orderType, direction, orderId, bidPrice, bidQty, askPrice, askQty, channel); a
    second of None is an empty time; `edit`: columns given whole (settlType, ...)."""
    columns = {"symbol": ["B"] * len(rows),
               "timestamp": np.array([np.datetime64("NaT") if r[0] is None else NOON + np.timedelta64(r[0], "s")
                                      for r in rows], dtype="datetime64[ms]"),
               "orderType": [r[1] for r in rows], "direction": [r[2] for r in rows],
               "orderId": [r[3] for r in rows], "settlType": [0] * len(rows), "bidPrice": [r[4] for r in rows],
               "bidQty": [r[5] for r in rows], "askPrice": [r[6] for r in rows], "askQty": [r[7] for r in rows],
               "channel": [r[8] for r in rows], **edit}
    return table(columns, ORDER_TYPES)


@pytest.fixture
def bond_engine(runtime):
    details = empty(DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "bonds", "XSHE", {"dataType": 3.0, "outputRejectDetails": 1.0}, empty(QUOTE_TYPES),
        {n: n for n in QUOTE_TYPES}, empty(ORDER_TYPES), {n: n for n in ORDER_TYPES}, details)
    yield engine, details
    engine.drop()


BOOK = [("B", "X_BOND", 10, [(99.90, 500000, 0)], [(100.10, 200000, 0), (100.20, 300000, 0)], [])]


def test_orders_match_the_latest_quote_of_their_channel(bond_engine):
    engine, details = bond_engine
    assert isinstance(engine, cv.MatchingEngineSimulator)
    engine.insert_market(quotes(BOOK + [("B", "ESP", 10, [], [(100.00, 100000, 0)], [])]))
    ids = engine.insert_order(orders([(5, 1, 1, 0, 100.20, 300000, 0.0, 0, "X_BOND"),
                                      (5, 1, 1, 0, 100.00, 100000, 0.0, 0, "ESP")]))
    assert readback(ids) == [1, 2]
    assert column(details, "orderStatus") == [4, 0, 1, 4, 1]
    assert column(details, "tradeQty") == [0, 200000, 100000, 0, 100000]
    assert column(details, "tradePrice") == [0.0, 100.10, 100.20, 0.0, 100.00]
    assert column(details, "tradeTime")[-1] == NOON + np.timedelta64(10, "s")
    assert readback(engine.symbol_list) == ["B"]


def test_two_sided_order_rests_and_one_cancel_removes_both_legs(bond_engine):
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    assert readback(engine.insert_order(orders([(5, 2, 1, 0, 99.00, 100000, 101.00, 100000, "X_BOND")]))) == [1]
    open_orders = engine.get_open_orders("B")
    assert readback(open_orders["direction"]) == [1, 2]
    assert readback(open_orders["orderId"]) == [1, 1]
    engine.insert_order(orders([(6, 6, 1, 1, 0.0, 0, 0.0, 0, "X_BOND")]))
    assert column(details, "orderStatus")[-2:] == [2, 2]
    assert len(engine.get_open_orders()) == 0


def test_refused_rows_and_rejections(bond_engine):
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    with pytest.raises(RuntimeError, match="channel must be X_BOND, ESP, CFFEX_BOND"):
        engine.insert_order(orders([(5, 1, 1, 0, 99.0, 100000, 0.0, 0, "CFFEX")]))
    with pytest.raises(RuntimeError, match="order type must be 1 when direction is 3"):
        engine.insert_order(orders([(5, 2, 3, 0, 99.0, 100000, 101.0, 100000, "X_BOND")]))
    with pytest.raises(RuntimeError, match="symbolSource must be X_BOND, ESP or CFFEX_BOND"):
        engine.insert_market(quotes([("B", "x_bond", 20, [], [], [])]))
    # Both tables were refused before any row ran, so neither took an id; a quantity off the lot rule
    # is a rejection row.
    assert readback(engine.insert_order(orders([(5, 1, 1, 0, 99.0, 120000, 0.0, 0, "X_BOND")]))) == [1]
    assert column(details, "orderStatus") == [4, -1]
    assert column(details, "rejectText")[-1] == "The order qty does not match the requirements."


@pytest.mark.parametrize("qty", [0, -100000, None])
def test_an_order_of_no_quantity_is_refused_when_it_arrives(bond_engine, qty):
    engine, details = bond_engine
    # No quote yet: a valid order would wait for one.
    engine.insert_order(orders([(5, 1, 1, 0, 99.0, qty, 0.0, 0, "X_BOND")]))
    assert column(details, "orderStatus") == [4, -1]
    assert column(details, "rejectText")[-1] == "The order qty does not match the requirements."
    assert len(engine.get_open_orders()) == 0


NO_LIMIT_TEXT = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."
NO_PRICE_TEXT = "The user order has no price: a limit order needs its price."
OTHER_LEG_NO_PRICE = "The other leg of the two-sided user order has no price: a two-sided order is refused whole."


@pytest.mark.parametrize("price, text", [
    (0.0, NO_LIMIT_TEXT), (None, NO_PRICE_TEXT),
    # a price below 0 is named as sent, not read as 0 and blamed on limits the quotes do not set
    (-5.0, "The order price -5 of B is below 0: a price is a number from 0 and below 92000000000000.")])
def test_a_limit_order_without_a_positive_price_is_refused_when_it_arrives(bond_engine, price, text):
    engine, details = bond_engine
    engine.insert_order(orders([(5, 1, 1, 0, price, 100000, 0.0, 0, "X_BOND")]))
    assert column(details, "orderStatus") == [4, -1]
    assert column(details, "rejectText")[-1] == text
    assert len(engine.get_open_orders()) == 0


# (orderType, direction, bidPrice, askPrice, the rejection text of each leg): an empty price on a
# side the order trades was read as 0 and blamed on limits the quotes do not set, its rows showing
# 0.0; the price of the side it does not trade stays unread.
EMPTY_PRICES = [
    (1, 1, np.nan, 100.10, [NO_PRICE_TEXT]),
    (1, 2, 99.90, np.nan, [NO_PRICE_TEXT]),
    (1, 1, None, 0.0, [NO_PRICE_TEXT]),
    (1, 1, np.inf, 0.0, [NO_PRICE_TEXT]),
    (7, 1, np.nan, 0.0, [NO_PRICE_TEXT]),
    (8, 2, 0.0, None, [NO_PRICE_TEXT]),
    (2, 1, np.nan, 100.30, [NO_PRICE_TEXT, OTHER_LEG_NO_PRICE]),
    (2, 1, 99.80, None, [OTHER_LEG_NO_PRICE, NO_PRICE_TEXT]),
    (1, 3, 99.80, np.nan, [OTHER_LEG_NO_PRICE, NO_PRICE_TEXT]),
]


@pytest.mark.parametrize("order_type, direction, bid, ask, texts", EMPTY_PRICES,
                         ids=["buy-nan", "sell-nan", "buy-none", "buy-inf", "type7-buy", "type8-sell", "two-sided-bid",
                              "two-sided-ask", "direction3-ask"])
def test_an_empty_price_of_a_traded_side_is_refused_as_no_price(bond_engine, order_type, direction, bid, ask, texts):
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    engine.insert_order(orders([(11, order_type, direction, 0, bid, 100000, ask, 100000, "X_BOND")]))
    engine.insert_market(quotes([("B", "X_BOND", 12, [(99.90, 500000, 0)], [(100.10, 200000, 0)], [])]))
    rows = details.to_pandas()
    assert rows["orderStatus"].tolist() == [4, -1] * len(texts), rows.to_string()
    assert rows["rejectText"].tolist()[1::2] == texts
    # Each leg's rows show its price empty, as the conversion left it (an infinity empties).
    legs = [bid, ask] if len(texts) == 2 else [bid if direction == 1 else ask]
    shown = [np.nan if price is None or np.isinf(price) else price for price in legs for _ in (0, 1)]
    assert rows["orderPrice"].tolist() == pytest.approx(shown, nan_ok=True)
    assert len(engine.get_open_orders()) == 0


@pytest.mark.parametrize("order_type, direction, bid, ask", [(1, 1, 100.10, np.nan), (1, 2, np.nan, 99.90),
                                                             (3, 1, np.nan, np.nan), (4, 2, None, None)],
                         ids=["buy-empty-ask", "sell-empty-bid", "market-buy", "market-sell"])
def test_an_empty_price_the_order_does_not_read_is_left_alone(bond_engine, order_type, direction, bid, ask):
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    engine.insert_order(orders([(11, order_type, direction, 0, bid, 100000, ask, 100000, "X_BOND")]))
    engine.insert_market(quotes([("B", "X_BOND", 12, [(99.90, 500000, 0)], [(100.10, 200000, 0)], [])]))
    rows = details.to_pandas()
    assert rows["orderStatus"].tolist() == [4, 1], rows.to_string()
    assert rows["tradePrice"].iloc[1] == pytest.approx(100.10 if direction == 1 else 99.90)


def test_limits_and_reset(bond_engine):
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    limits = cv.convert_table({"symbol": ["B"], "upLimitPrice": [100.0], "downLimitPrice": [99.0]},
                              {"symbol": "STRING", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"})
    engine.set_limit_price(limits)
    engine.insert_order(orders([(5, 1, 1, 0, 100.10, 100000, 0.0, 0, "X_BOND"),
                                (5, 1, 1, 0, 99.50, 100000, 0.0, 0, "X_BOND")]))
    assert column(details, "orderStatus") == [4, -1, 4]
    assert column(details, "rejectText")[1] == (
        "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.")
    engine.reset(True)
    assert column(details, "orderStatus")[-1] == 2
    assert len(engine.get_open_orders("B")) == 0
    assert readback(engine.insert_order(orders([(5, 1, 1, 0, 99.0, 100000, 0.0, 0, "X_BOND")]))) == [1]


# (orderType, direction, the limit table): BOOK's best bid 99.90 is below the second table's down
# limit, its offers 100.10 and 100.20 above the first's up limit
@pytest.mark.parametrize("order_type", [3, 4])
@pytest.mark.parametrize("direction, limits", [(1, (100.05, 99.0)), (2, (101.0, 100.0))], ids=["buy", "sell"])
def test_a_market_order_trades_only_within_the_limit_table(bond_engine, order_type, direction, limits):
    """Taken, a market order met the levels beyond the table a limit order of the same price is refused at."""
    engine, details = bond_engine
    engine.set_limit_price(cv.convert_table({"symbol": ["B"], "up": [limits[0]], "down": [limits[1]]},
                                            {"symbol": "STRING", "up": "DOUBLE", "down": "DOUBLE"}))
    engine.insert_market(quotes(BOOK))
    engine.insert_order(orders([(5, order_type, direction, 0, 0.0, 100000, 0.0, 100000, "X_BOND")]))
    engine.insert_market(quotes([("B", "X_BOND", 20, *BOOK[0][3:])]))
    fills = [price for price, status in zip(column(details, "tradePrice"), column(details, "orderStatus"))
             if status in (0, 1)]
    assert fills == []
    # The rest of a market order of type 4 waits at the nearest price the table allows.
    open_orders = engine.get_open_orders("B")
    assert len(open_orders) == (1 if order_type == 4 else 0)

@pytest.mark.parametrize("case, edit, refusal", [
    ("bid levels", {"bidMDEntryPx": [[99.9], [99.9, 99.8]]},
     "the number of bidPrice and bidQty must be equal. At row 1 (B) bidMDEntryPx holds 2 and bidMDEntrySize 1."),
    ("ask settlement types", {"askSettlType": [[0], [0, 0]]},
     "the number of offerPrice and offerSettlType must be equal. At row 1 (B) askMDEntryPx holds 1 and askSettlType 2."),
    ("unknown channel", {"symbolSource": ["X_BOND", "x_bond"]},
     "symbolSource must be X_BOND, ESP or CFFEX_BOND. At row 1 (B) symbolSource is 'x_bond'."),
    # Read up to its NUL it passed as X_BOND, then named no channel when its row ran.
    ("channel holding a NUL", {"symbolSource": ["X_BOND", "X_BOND\0junk"]},
     "symbolSource must be X_BOND, ESP or CFFEX_BOND. At row 1 (B) symbolSource 'X_BOND\\x00junk' holds a NUL "
     "character: a channel ends at it, and would be read as X_BOND."),
    ("no time", {"timestamp": np.array([NOON + np.timedelta64(10, "s"), "NaT"], dtype="datetime64[ms]")},
     "The quote column timestamp is empty at row 1 (B): a quote needs its time."),
    # The engine's "no quote yet" is time 0: taken, the order waited past the quote it should meet.
    ("time 0", {"timestamp": np.array([NOON + np.timedelta64(10, "s"), 0], dtype="datetime64[ms]")},
     "The quote column timestamp is 1970.01.01T00:00:00.000 (time 0) at row 1 (B): a quote's time must not be 0."),
])
def test_a_bad_quote_row_refuses_the_table_before_any_row_fills(bond_engine, case, edit, refusal):
    refused_before_any_row(bond_engine, edit, QUOTE_TYPES, refusal)


@pytest.mark.parametrize("missing", ["", None], ids=["empty", "null"])
@pytest.mark.parametrize("bad_row", [0, 1, 2])
@pytest.mark.parametrize("symbol_type", ["STRING", "SYMBOL"])
def test_a_quote_without_a_symbol_refuses_the_table_before_any_row_fills(bond_engine, symbol_type, bad_row, missing):
    """Taken, the row ran as a bond named "" that could never trade."""
    symbols = ["B"] * 3
    symbols[bad_row] = missing
    refused_before_any_row(bond_engine, {"symbol": symbols}, {**QUOTE_TYPES, "symbol": symbol_type},
                           f"The quote column symbol is empty at row {bad_row}: a quotation row needs its symbol.")


def refused_before_any_row(bond_engine, edit, types, refusal):
    """Quotes of B, each of which alone would fill a resting buy, edited by `edit` (of as many rows)."""
    engine, details = bond_engine
    engine.insert_order(orders([(5, 1, 1, 0, 100.20, 200000, 0.0, 0, "X_BOND")]))  # waits for a quote
    n = len(next(iter(edit.values())))
    columns = {"symbol": ["B"] * n, "symbolSource": ["X_BOND"] * n, "timestamp": times(*range(10, 10 + n)),
               "bidMDEntryPx": [[99.9]] * n, "bidMDEntrySize": [[500000]] * n, "bidSettlType": [[0]] * n,
               "askMDEntryPx": [[100.1]] * n, "askMDEntrySize": [[200000]] * n, "askSettlType": [[0]] * n,
               "tradePrice": [[]] * n, "tradeQty": [[]] * n, "settlType": [[]] * n, "yield": [[]] * n}
    columns.update(edit)
    books_before = sorted(engine.symbol_list)
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(table(columns, types))
    assert str(info.value) == "[PLUGIN::MatchingEngineSimulator]: " + refusal
    # Any good row alone would fill the buy: none ran.
    assert 200000 not in column(details, "tradeQty")
    assert len(engine.get_open_orders()) == 1
    assert sorted(engine.symbol_list) == books_before


@pytest.mark.parametrize("direction, price, level", [(1, 100.20, 100.10), (2, 99.80, 99.90)])
def test_the_orders_of_one_quote_share_one_share_of_each_level(runtime, direction, price, level):
    # Four orders of 200,000 at a ratio of 0.5 against a level of 400,000 fill 200,000 in all; the next
    # quote's level is whole again.
    details = empty(DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "bonds_share", "XSHE", {"dataType": 3.0, "outputRejectDetails": 1.0, "orderBookMatchingRatio": 0.5}, empty(QUOTE_TYPES),
        {n: n for n in QUOTE_TYPES}, empty(ORDER_TYPES), {n: n for n in ORDER_TYPES}, details)
    try:
        book = ("B", "X_BOND", 10, [(99.90, 400000, 0)], [(100.10, 400000, 0)], [])
        engine.insert_market(quotes([book]))
        bid, ask = (price, 200000) if direction == 1 else (0.0, 0)
        sell = (0.0, 0) if direction == 1 else (price, 200000)
        engine.insert_order(orders([(5, 1, direction, 0, bid, ask, *sell, "X_BOND")] * 4))
        filled = [q for q, s in zip(column(details, "tradeQty"), column(details, "orderStatus")) if s in (0, 1)]
        assert sum(filled) == 200000
        assert all(p == level for p, q in zip(column(details, "tradePrice"), column(details, "tradeQty")) if q > 0)
        engine.insert_market(quotes([book[:2] + (12,) + book[3:]]))
        filled = [q for q, s in zip(column(details, "tradeQty"), column(details, "orderStatus")) if s in (0, 1)]
        assert sum(filled) == 400000
    finally:
        engine.drop()


# Quotes and orders given as yields (bondPriceQuote 0), which may be below 0.
YIELD_QUOTE_TYPES = {("bidYield" if n == "bidMDEntryPx" else "askYield" if n == "askMDEntryPx" else n): t
                     for n, t in QUOTE_TYPES.items() if n != "tradePrice"}
YIELD_ORDER_TYPES = {("bidYield" if n == "bidPrice" else "askYield" if n == "askPrice" else n): t
                     for n, t in ORDER_TYPES.items()}


def yield_quote(second, bid, ask):
    return table({"symbol": ["B"], "symbolSource": ["X_BOND"], "timestamp": times(second), "bidYield": [[bid]],
                  "bidMDEntrySize": [[500000]], "bidSettlType": [[0]], "askYield": [[ask]],
                  "askMDEntrySize": [[500000]], "askSettlType": [[0]], "tradeQty": [[]], "settlType": [[]],
                  "yield": [[]]}, YIELD_QUOTE_TYPES)


def yield_order(second, kind, buy, value):
    return table({"symbol": ["B"], "timestamp": times(second), "orderType": [kind], "direction": [1 if buy else 2],
                  "orderId": [0], "settlType": [0], "bidYield": [value if buy else 0.0],
                  "bidQty": [100000 if buy else 0], "askYield": [0.0 if buy else value],
                  "askQty": [0 if buy else 100000], "channel": ["X_BOND"]}, YIELD_ORDER_TYPES)


@pytest.fixture
def yield_engine(runtime):
    details = empty(DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "bond_yields", "XSHE", {"dataType": 3.0, "bondPriceQuote": 0.0, "outputRejectDetails": 1.0},
        empty(YIELD_QUOTE_TYPES), {n: n for n in YIELD_QUOTE_TYPES}, empty(YIELD_ORDER_TYPES),
        {n: n for n in YIELD_ORDER_TYPES}, details)
    yield engine, details
    engine.drop()


@pytest.mark.parametrize("buy", [True, False], ids=["buy", "sell"])
@pytest.mark.parametrize("value", [0.0, -0.001, -0.5, -2.0])
def test_negative_yields_are_taken_and_trade(yield_engine, buy, value):
    """They were refused with the text of the up and down limits, which bond quotes do not have, and a
    quote of a negative yield was refused as a price below 0."""
    engine, details = yield_engine
    # A book of negative yields that every order of the case crosses: a buy at or above the ask's
    # yield, a sell at or below the bid's.
    engine.insert_market(yield_quote(10, value - 0.3 if buy else value + 0.2, value - 0.1 if buy else value + 0.3))
    engine.insert_order(yield_order(11, 1, buy, value))
    engine.insert_market(yield_quote(12, 9.0, 9.5))
    rows = details.to_pandas()
    assert rows["orderStatus"].tolist() == [4, 1]
    assert rows["orderPrice"].tolist() == [value, value]
    assert rows["tradePrice"].iloc[1] == pytest.approx(value - 0.1 if buy else value + 0.2)


def test_a_market_sell_reaches_a_bid_of_a_negative_yield(yield_engine):
    engine, details = yield_engine
    engine.insert_market(yield_quote(10, -0.4, -0.5))
    engine.insert_order(yield_order(11, 3, False, 0.0))
    engine.insert_market(yield_quote(12, -0.4, -0.5))
    rows = details.to_pandas()
    assert rows["orderStatus"].tolist() == [4, 1]
    assert rows["tradePrice"].iloc[1] == pytest.approx(-0.4)


def test_a_yield_beyond_the_engine_s_range_is_refused_before_any_row(yield_engine):
    engine, _ = yield_engine
    with pytest.raises(RuntimeError) as refused:
        engine.insert_market(yield_quote(10, -1e14, 2.5))
    assert str(refused.value) == ("[PLUGIN::MatchingEngineSimulator]: The quote column bidYield holds -100000000000000 at row 0 "
                                  "(B): a yield is empty or a number above -92000000000000 and below 92000000000000.")


# An order's own yield: empty is no yield (0 is one, and would fill), and one beyond the range the
# quotes are checked against is not moved to its end. Each is refused with the value as sent.
BAD_ORDER_YIELDS = [(np.nan, "The user order has no yield: a limit order on yields needs its yield."),
                    (-1e14, "The order yield -100000000000000 of B is beyond the engine's range: a yield is a number "
                            "above -92000000000000 and below 92000000000000."),
                    (1e14, "The order yield 100000000000000 of B is beyond the engine's range: a yield is a number "
                           "above -92000000000000 and below 92000000000000.")]


@pytest.mark.parametrize("buy", [True, False], ids=["buy", "sell"])
@pytest.mark.parametrize("value, reason", BAD_ORDER_YIELDS, ids=["empty", "-1e14", "1e14"])
def test_an_order_yield_empty_or_beyond_the_range_is_refused_as_sent(yield_engine, buy, value, reason):
    engine, details = yield_engine
    engine.insert_market(yield_quote(10, -0.30, -0.25))           # crossed by a buy at 0, a sell at -1e14
    engine.insert_order(yield_order(11, 1, buy, value))
    engine.insert_market(yield_quote(12, -0.30, -0.25))
    rows = details.to_pandas()
    assert rows["orderStatus"].tolist() == [4, -1], rows.to_string()
    assert rows["orderPrice"].tolist() == pytest.approx([value, value], nan_ok=True)
    assert rows["rejectText"].iloc[-1] == reason
    assert len(engine.get_open_orders()) == 0


@pytest.mark.parametrize("bid, ask", [(np.nan, -0.2), (-0.35, np.nan)], ids=["empty-bid", "empty-ask"])
def test_a_two_sided_order_with_one_empty_yield_is_refused_whole(yield_engine, bid, ask):
    """Half of it rested under the order's id as if it were the whole order."""
    engine, details = yield_engine
    engine.insert_market(yield_quote(10, -0.30, -0.25))
    order = table({"symbol": ["B"], "timestamp": times(11), "orderType": [2], "direction": [1], "orderId": [0],
                   "settlType": [0], "bidYield": [bid], "bidQty": [100000], "askYield": [ask], "askQty": [100000],
                   "channel": ["X_BOND"]}, YIELD_ORDER_TYPES)
    engine.insert_order(order)
    engine.insert_market(yield_quote(12, -0.30, -0.25))
    rows = details.to_pandas()
    assert rows["orderStatus"].tolist() == [4, -1, 4, -1], rows.to_string()
    assert rows["orderPrice"].tolist() == pytest.approx([bid, bid, ask, ask], nan_ok=True)
    no_yield, other = "The user order has no yield: a limit order on yields needs its yield.", \
        "The other leg of the two-sided user order has no yield: a two-sided order is refused whole."
    assert rows["rejectText"].tolist()[1::2] == ([no_yield, other] if np.isnan(bid) else [other, no_yield])
    assert len(engine.get_open_orders()) == 0


OTHER_LEG = "The other leg of the two-sided user order is refused: a two-sided order is refused whole."


# (bid yield, bid qty, ask yield, ask qty, (up, down) yield limits or None, the buy leg's text, the
# sell leg's): one leg refused for any reason refuses the other, when it arrives or when it meets the
# quote, so half of the order never rests or fills under the id of the whole.
ONE_LEG_REFUSED = [
    (BAD_ORDER_YIELDS[2][0], 100000, -0.2, 100000, None, BAD_ORDER_YIELDS[2][1], OTHER_LEG),
    (-0.35, 100000, BAD_ORDER_YIELDS[1][0], 100000, None, OTHER_LEG, BAD_ORDER_YIELDS[1][1]),
    (-0.35, 0, -0.2, 100000, None, "The order qty does not match the requirements.", OTHER_LEG),
    (-0.35, 100000, -0.2000001, 100000, None, OTHER_LEG,
     "The order price -0.2000001 is not on the price grid 0.00001 of B."),
    (0.35, 100000, 0.1, 100000, (0.4, 0.2), OTHER_LEG,
     "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."),
    (0.5, 100000, 0.3, 100000, (0.4, 0.2),
     "The user order price cannot be greater than upLimitPrice or less than downLimitPrice.", OTHER_LEG),
]


@pytest.mark.parametrize("bid, bid_qty, ask, ask_qty, limits, buy_text, sell_text", ONE_LEG_REFUSED,
                         ids=["bid-range", "ask-range", "bid-qty", "ask-off-grid", "ask-below-limit", "bid-above-limit"])
def test_a_two_sided_order_with_one_leg_refused_is_refused_whole(yield_engine, bid, bid_qty, ask, ask_qty, limits,
                                                                buy_text, sell_text):
    engine, details = yield_engine
    if limits is not None:
        engine.set_limit_price(cv.convert_table({"symbol": ["B"], "up": [limits[0]], "down": [limits[1]]},
                                                {"symbol": "STRING", "up": "DOUBLE", "down": "DOUBLE"}))
    engine.insert_market(yield_quote(10, -0.30, -0.25))
    engine.insert_order(table({"symbol": ["B"], "timestamp": times(11), "orderType": [2], "direction": [1],
                               "orderId": [0], "settlType": [0], "bidYield": [bid], "bidQty": [bid_qty],
                               "askYield": [ask], "askQty": [ask_qty], "channel": ["X_BOND"]}, YIELD_ORDER_TYPES))
    engine.insert_market(yield_quote(12, -0.30, -0.25))
    rows = details.to_pandas()
    assert rows["orderStatus"].tolist() == [4, -1, 4, -1], rows.to_string()
    assert rows["direction"].tolist() == [1, 1, 2, 2], rows.to_string()
    assert rows["rejectText"].tolist()[1::2] == [buy_text, sell_text]
    assert len(engine.get_open_orders()) == 0


def zero_engine(runtime, by_price):
    """An engine of price quotes (bondPriceQuote 1) or of yield quotes (0), with its quote and order tables."""
    quote_types = QUOTE_TYPES if by_price else YIELD_QUOTE_TYPES
    order_types = ORDER_TYPES if by_price else YIELD_ORDER_TYPES
    details = empty(DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator(
        "bond_zero", "XSHE", {"dataType": 3.0, "bondPriceQuote": 1.0 if by_price else 0.0, "outputRejectDetails": 1.0},
        empty(quote_types), {n: n for n in quote_types}, empty(order_types), {n: n for n in order_types}, details)
    return engine, details, quote_types, order_types


def zero_quote(types, second, bids, asks, trades=()):
    """One quote row of B: bid and ask levels and trades as value lists, each level and trade of 100,000."""
    names = [n for n in types if n.startswith(("bidMD", "bidYield"))][:1] + \
        [n for n in types if n.startswith(("askMD", "askYield"))][:1] + ["tradePrice" if "tradePrice" in types else "yield"]
    columns = {"symbol": ["B"], "symbolSource": ["X_BOND"], "timestamp": times(second)}
    for name, size, settl, values in zip(names, ("bidMDEntrySize", "askMDEntrySize", "tradeQty"),
                                         ("bidSettlType", "askSettlType", "settlType"), (bids, asks, trades)):
        columns[name] = [list(values)]
        columns[size] = [[100000] * len(values)]
        columns[settl] = [[0] * len(values)]
    if "tradePrice" in types:
        columns["yield"] = [[2.5] * len(trades)]
    return table(columns, types)


def zero_order(types, second, kind, buy, value, qty):
    bid, ask = ("bidPrice", "askPrice") if "bidPrice" in types else ("bidYield", "askYield")
    return table({"symbol": ["B"], "timestamp": times(second), "orderType": [kind], "direction": [1 if buy else 2],
                  "orderId": [0], "settlType": [0], bid: [value if buy else 0.0], "bidQty": [qty if buy else 0],
                  ask: [0.0 if buy else value], "askQty": [0 if buy else qty], "channel": ["X_BOND"]}, types)


@pytest.mark.parametrize("by_price", [True, False], ids=["price", "yield"])
@pytest.mark.parametrize("asks", [[0.0, 0.1, 0.2], [0.1, 0.15, 0.0, 0.2], [0.1, 0.2, 0.0]],
                         ids=["first", "third", "last"])
def test_a_level_at_0_is_a_level_and_hides_none_after_it(runtime, by_price, asks):
    """A price or a yield of 0 is a quote like any other (only an empty value is no level): a market buy
    of the whole side takes every level in turn, those after the one at 0 too."""
    engine, details, quote_types, order_types = zero_engine(runtime, by_price)
    try:
        engine.insert_market(zero_quote(quote_types, 10, [], asks))
        engine.insert_order(zero_order(order_types, 11, 3, True, 0.0, 100000 * len(asks)))
        # The next quote releases the order against this one.
        engine.insert_market(zero_quote(quote_types, 12, [], asks))
        rows = details.to_pandas()
        fills = rows[rows["orderStatus"].isin([0, 1])]
        assert fills["tradePrice"].tolist() == asks
        assert fills["orderStatus"].tolist()[-1] == 1
        assert 2 not in rows["orderStatus"].tolist()
    finally:
        engine.drop()


@pytest.mark.parametrize("by_price", [True, False], ids=["price", "yield"])
def test_a_trade_at_0_works_on_the_resting_orders(runtime, by_price):
    engine, details, quote_types, order_types = zero_engine(runtime, by_price)
    try:
        engine.insert_market(zero_quote(quote_types, 10, [0.05], [0.5]))
        engine.insert_order(zero_order(order_types, 11, 1, True, 0.1, 100000))
        engine.insert_market(zero_quote(quote_types, 12, [0.05], [0.5], trades=[0.0]))
        rows = details.to_pandas()
        assert rows["orderStatus"].tolist() == [4, 1]
        assert rows["tradePrice"].iloc[1] == pytest.approx(0.1)
    finally:
        engine.drop()


# An engine created on "CFFEX" keeps that exchange's own lot rule: a tradeInLots given is said unread.
@pytest.mark.parametrize("exchange, said", [
    ("CFFEX", ["config key 'tradeInLots' is not read by the bond quote engine (data type 3) on exchange CFFEX and "
               "is ignored."]),
    ("XSHE", []),
])
def test_the_lot_key_is_said_unread_where_the_exchange_keeps_its_own_rule(runtime, exchange, said):
    cffex = exchange == "CFFEX"
    details = {**DETAIL_TYPES, "quoteParty": "STRING"} if cffex else DETAIL_TYPES
    quotes = {**QUOTE_TYPES, "bidParty": "ANY", "askParty": "ANY"} if cffex else QUOTE_TYPES
    config = {"dataType": 3.0, "outputRejectDetails": 1.0, "tradeInLots": 0.0}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        engine = cv.createMatchingEngineSimulator("bond_lots", exchange, config, empty(quotes), {n: n for n in quotes},
                                                  empty(ORDER_TYPES), {n: n for n in ORDER_TYPES}, empty(details))
    engine.drop()
    assert [str(w.message) for w in caught if "tradeInLots" in str(w.message)] == said


BUY = (5, 1, 1, 0, 100.20, 200000, 0.0, 0, "X_BOND")  # crosses the ask of BOOK


def raised(refusal):
    """The channel and two-sided texts keep their established form, without the engine's prefix."""
    established = refusal.startswith(("channel must be", "order type must be"))
    return refusal if established else "[PLUGIN::MatchingEngineSimulator]: " + refusal


@pytest.mark.parametrize("case, rows, edit, refusal", [
    ("no time", [BUY, BUY[:0] + (None,) + BUY[1:]], {},
     "The user order column timestamp is empty at row 1 (B): a user order needs its time."),
    ("no settlement type", [BUY, BUY], {"settlType": [0, None]},
     "The user order column settlType is empty at row 1 (B): an order needs its settlement type."),
    ("unknown channel", [BUY, BUY[:8] + ("XBOND",)], {},
     "channel must be X_BOND, ESP, CFFEX_BOND. At row 1 (B) channel is 'XBOND'."),
    ("unknown channel on a cancellation", [BUY, (5, 6, 1, 1, 0.0, 0, 0.0, 0, "")], {},
     "channel must be X_BOND, ESP, CFFEX_BOND. At row 1 (B) channel is ''."),
    # Read up to its NUL it passed as X_BOND: the order was taken, never acknowledged, never matched.
    ("channel holding a NUL", [BUY, BUY[:8] + ("X_BOND\0junk",)], {},
     "channel must be X_BOND, ESP, CFFEX_BOND. At row 1 (B) channel 'X_BOND\\x00junk' holds a NUL character: a "
     "channel ends at it, and would be read as X_BOND."),
    ("channel of a NUL alone", [BUY, BUY[:8] + ("\0",)], {},
     "channel must be X_BOND, ESP, CFFEX_BOND. At row 1 (B) channel '\\x00' holds a NUL character: a channel "
     "ends at it, and would be read as an empty channel."),
    ("two-sided of another type", [BUY, (5, 5, 3, 0, 100.20, 200000, 100.30, 200000, "X_BOND")], {},
     "order type must be 1 when direction is 3. At row 1 (B) orderType is 5."),
    ("two-sided of no type", [BUY, (5, None, 3, 0, 100.20, 200000, 100.30, 200000, "X_BOND")], {},
     "order type must be 1 when direction is 3. At row 1 (B) orderType is empty."),
])
def test_a_bad_order_row_refuses_the_table_before_any_row(bond_engine, case, rows, edit, refusal):
    """Taken, an order without a time filled at once against the quote already given; one without a
    settlement type waited for ever, for no quote level carries none. Refused in the row loop, a bad
    channel or two-sided type left the rows before it traded while the table was refused."""
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    with pytest.raises(RuntimeError) as info:
        engine.insert_order(orders(rows, **edit))
    assert str(info.value) == raised(refusal)
    assert column(details, "orderStatus") == []
    assert len(engine.get_open_orders()) == 0
    # A refused table takes no id.
    assert readback(engine.insert_order(orders([BUY]))) == [1]


@pytest.mark.parametrize("case, rows, edit, refusal", [
    ("no time", [BUY[:0] + (None,) + BUY[1:]], {},
     "The user order column timestamp is empty at row 0 (B): a user order needs its time."),
    ("no settlement type", [BUY], {"settlType": [None]},
     "The user order column settlType is empty at row 0 (B): an order needs its settlement type."),
    ("unknown channel", [BUY[:8] + ("XBOND",)], {},
     "channel must be X_BOND, ESP, CFFEX_BOND. At row 0 (B) channel is 'XBOND'."),
])
def test_orders_given_as_a_list_of_columns_are_refused_naming_the_schema_s_column(bond_engine, case, rows, edit,
                                                                                 refusal):
    """The list form named the columns by position ("col1") in these refusals."""
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    given = orders(rows, **edit)
    with pytest.raises(RuntimeError) as info:
        engine.insert_order([given[name] for name in ORDER_TYPES])
    assert str(info.value) == raised(refusal)
    assert column(details, "orderStatus") == []


@pytest.mark.parametrize("kind", ["SHORT", "CHAR"])
def test_an_order_id_of_any_width_is_read_as_a_long_one(bond_engine, kind):
    """A buy that fills, then a cancellation of a resting sell named by a narrow id: SHORT and CHAR were
    read only at the cancellation, which raised after the buy had traded."""
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    engine.insert_order(orders([(5, 1, 2, 0, 0.0, 0, 101.00, 100000, "X_BOND")]))  # rests as id 1
    rows = [BUY, (6, 6, 2, 1, 0.0, 0, 0.0, 0, "X_BOND")]
    types = {**ORDER_TYPES, "orderId": kind}
    columns = orders(rows).to_pandas().to_dict("list")
    engine.insert_order(table(columns, types))
    assert column(details, "orderStatus") == [4, 4, 1, 2]
    assert len(engine.get_open_orders()) == 0


@pytest.mark.parametrize("kind, direction, qty", [("SHORT", 1, 300), ("CHAR", 2, 30)])
def test_a_cffex_quantity_of_any_width_is_read_as_a_long_one(runtime, kind, direction, qty):
    """The exchange takes buys in hundreds and sells of any quantity above 0: SHORT and CHAR were
    refused by an inner reader's words."""
    quote_types = {**QUOTE_TYPES, "bidParty": "ANY", "askParty": "ANY"}
    details = empty({**DETAIL_TYPES, "quoteParty": "STRING"})
    engine = cv.createMatchingEngineSimulator(
        f"bond_cffex_{kind}", "CFFEX", {"dataType": 3.0, "outputRejectDetails": 1.0}, empty(quote_types),
        {n: n for n in quote_types}, empty(ORDER_TYPES), {n: n for n in ORDER_TYPES}, details)
    try:
        book = quotes([("B", "CFFEX_BOND", 10, [(99.90, 200000, 0)], [(100.10, 200000, 0)], [])]).to_pandas()
        book["bidParty"], book["askParty"] = [["P0"]], [["P1"]]
        engine.insert_market(table(book.to_dict("list"), quote_types))
        order = orders([(5, 1, direction, 0, 100.20, qty, 99.80, qty, "CFFEX_BOND")]).to_pandas().to_dict("list")
        engine.insert_order(table(order, {**ORDER_TYPES, "bidQty": kind, "askQty": kind}))
        assert column(details, "orderStatus") == [4, 1], column(details, "rejectText")
        assert column(details, "tradeQty") == [0, qty]
    finally:
        engine.drop()


def test_an_order_of_a_settlement_type_no_level_carries_waits_for_one(bond_engine):
    engine, details = bond_engine
    engine.insert_market(quotes(BOOK))
    engine.insert_order(orders([BUY], settlType=[99]))  # any whole number is taken
    engine.insert_market(quotes([("B", "X_BOND", 20, [], [(100.10, 200000, 0)], [])]))
    assert (column(details, "orderStatus"), len(engine.get_open_orders())) == ([4], 1)
    engine.insert_market(quotes([("B", "X_BOND", 30, [], [(100.10, 200000, 99)], [])]))
    assert column(details, "orderStatus") == [4, 1]
    # A cancellation reads no settlement type: an empty one is taken.
    engine.insert_order(orders([BUY], settlType=[1]))
    engine.insert_order(orders([(35, 6, 1, 2, 0.0, 0, 0.0, 0, "X_BOND")], settlType=[None]))
    engine.insert_market(quotes([("B", "X_BOND", 40, [], [], [])]))  # the cancel takes effect
    assert column(details, "orderStatus")[-1] == 2
    assert len(engine.get_open_orders()) == 0
