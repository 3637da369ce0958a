"""What every backtest engine takes in, checked the same way in each: the order of the quotation
rows, the prices of the quotes, the fields of an order, orders after the end, and timers."""
import dataclasses
import datetime
import re
import warnings
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from intake_engines import (DAY, ENGINE_KINDS, WINDOW, append, at, first_call_order, run_quotes, six_field_order,
                            stock_bars)

ALL = list(ENGINE_KINDS)
PREFIX = "[PLUGIN::BACKTEST] "


def back_text(symbol, lead):
    """The engine's own lead for a row earlier than one given: the crypto loop's, or by dates and times."""
    return "The timestamp of quotation must be incremental." if symbol == "BTCUSDT" else lead


def backwards(symbol, row, time, earlier_row, earlier, day="2024.03.04", earlier_day="2024.03.04"):
    lead = "The dates of quotation must be increasive." if day != earlier_day else "The times of quotation must be increasive."
    return (PREFIX + f"{back_text(symbol, lead)} Row {row} ({symbol}) is at {day}T{time}.000, before "
            f"row {earlier_row} ({symbol}) at {earlier_day}T{earlier}.000.")


def repeated(symbol, row, time):
    return (PREFIX + f"The times of quotation must be increasive for each symbol: row {row} ({symbol}) repeats the "
            f"time 2024.03.04T{time}.000 of an earlier row of its symbol.")


# (case, rows of (symbol offset or time, price), the refusal or None)
ORDER_CASES = [
    ("in order", [("09:31", 10.0), ("09:32", 10.0), ("09:33", 10.0)], None),
    ("back within a day", [("09:31", 10.0), ("09:34", 10.0), ("09:33", 10.0)],
     lambda s: backwards(s, 2, "09:33:00", 1, "09:34:00")),
    # A bond is quoted on several channels at once: its rows may share a time.
    ("one time twice", [("09:31", 10.0), ("09:32", 10.0), ("09:32", 10.1)],
     lambda s: None if s == "B1" else repeated(s, 2, "09:32:00")),
    ("back a day", [("2024-03-05T09:31", 10.0), ("09:32", 10.0)],
     lambda s: backwards(s, 1, "09:32:00", 0, "09:31:00", earlier_day="2024.03.05")),
    ("rows after END", [("09:31", 10.0), ("END", 10.0), ("09:33", 10.0), ("09:34", 10.0)],
     lambda s: PREFIX + "The END row must be the last row of its table, but 2 rows follow it (row 1)."),
    # A row before the window (2024-03-04 on) after rows inside it goes back: left out, it took the
    # group before it along. The crypto loop leaves it out wherever it comes, keeping the group.
    ("back before the window", [("09:31", 10.0), ("09:32", 10.0), ("2024-03-01T09:33", 10.0)],
     lambda s: None if s == "BTCUSDT" else backwards(s, 2, "09:33:00", 1, "09:32:00", day="2024.03.01")),
]


def quote_rows(symbol, spec):
    rows = []
    for when, price in spec:
        if when == "END":
            rows.append(("END", at("09:32"), price))
        elif "T" in when:
            rows.append((symbol, np.datetime64(when, "ms"), price))
        else:
            rows.append((symbol, at(when), price))
    return rows


@pytest.mark.parametrize("engine_kind", ALL)
@pytest.mark.parametrize("case, spec, refusal", ORDER_CASES, ids=[c[0] for c in ORDER_CASES])
def test_quotation_rows_keep_their_order_per_symbol(runtime, engines, engine_kind, case, spec, refusal):
    kind = ENGINE_KINDS[engine_kind]
    seen = []
    _, error = run_quotes(engines, kind, quote_rows(kind.symbol, spec),
                          lambda context, msg, indicators: seen.append(str(context["tradeTime"])))
    expected = refusal(kind.symbol) if refusal else None
    assert error == expected
    if expected:
        assert seen == []          # refused before any row reached the strategy


@pytest.mark.parametrize("engine_kind", ["stock bars", "futures bars", "bond quotes"])
def test_a_later_table_cannot_go_back_either(runtime, engines, engine_kind):
    kind = ENGINE_KINDS[engine_kind]
    engine, error = run_quotes(engines, kind, quote_rows(kind.symbol, [("09:31", 10.0), ("09:35", 10.0)]))
    assert error is None
    assert append(engine, kind.quotes(quote_rows(kind.symbol, [("09:34", 10.0)]))) == \
        (PREFIX + f"The times of quotation must be increasive. Row 0 ({kind.symbol}) is at 2024.03.04T09:34:00.000, "
         f"before a row given earlier ({kind.symbol}) at 2024.03.04T09:35:00.000.")


# (case, the bad price, the refusal's middle); an infinite price reaches no engine from pandas (the
# conversion makes it empty), the C++ suites try it.
PRICE_CASES = [
    ("negative", -1.0, "holds -1 at row 1"),
    ("below zero by a little", -0.01, "holds -0.01 at row 1"),
    # Beyond every engine's range, the decimals' of the crypto engine too (not a column of a wrong type).
    ("beyond any range", 1e300, "holds 1e+300 at row 1"),
]


@pytest.mark.parametrize("engine_kind", ["stock bars", "stock snapshots", "credit bars", "futures bars",
                                         "bond quotes", "crypto bars", "multi-asset bars"])
@pytest.mark.parametrize("case, price, middle", PRICE_CASES, ids=[c[0] for c in PRICE_CASES])
def test_a_quote_price_that_cannot_be_a_price_is_refused_by_column_and_row(runtime, engines, engine_kind, case,
                                                                           price, middle):
    kind = ENGINE_KINDS[engine_kind]
    _, error = run_quotes(engines, kind, [(kind.symbol, at("09:31"), 10.0), (kind.symbol, at("09:32"), price)])
    assert error is not None and error.startswith(PREFIX + "The quote column ")
    assert middle in error, error


def test_an_empty_price_is_no_price_and_taken(runtime, engines):
    kind = ENGINE_KINDS["stock bars"]
    _, error = run_quotes(engines, kind, [(kind.symbol, at("09:31"), 10.0), (kind.symbol, at("09:32"), np.nan)])
    assert error is None


CRYPTO_SNAPSHOT = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "contractType": "INT",
                   "tradingDay": "DATE", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE",
                   "totalBidQty": "DOUBLE", "totalOfferQty": "DOUBLE", "bidPrice": "DOUBLE[]", "bidQty": "DOUBLE[]",
                   "offerPrice": "DOUBLE[]", "offerQty": "DOUBLE[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}


def crypto_snapshots(bid_prices, bid_qtys=None):
    """One BTCUSDT snapshot a second from 00:01 per bid side in `bid_prices`."""
    n = len(bid_prices)
    frame = pd.DataFrame({"symbol": "BTCUSDT", "symbolSource": "",
                          "timestamp": [at("00:01") + np.timedelta64(k, "s") for k in range(n)],
                          "contractType": 0, "tradingDay": pd.Timestamp(DAY), "lastPrice": 100.0,
                          "upLimitPrice": 0.0, "downLimitPrice": 0.0, "totalBidQty": 1.0, "totalOfferQty": 1.0,
                          "bidPrice": bid_prices, "bidQty": bid_qtys or [[1.0] * len(p) for p in bid_prices],
                          "offerPrice": [[101.0]] * n, "offerQty": [[1.0]] * n, "highPrice": 100.0, "lowPrice": 100.0})
    return cv.convert_table(frame, CRYPTO_SNAPSHOT)


def crypto_snapshot_engine(engines, name, on_snapshot=None):
    from intake_engines import crypto_reference, no_funding, WINDOW
    config = {**WINDOW, "strategyGroup": "cryptocurrency", "dataType": np.int32(1),
              "cash": {"spot": 1e6, "futures": 0.0, "option": 0.0}, "fundingRate": no_funding()}
    engines.append(name)
    return cv.plugin_backtest_createBacktester(
        name, config, {"onSnapshot": cv.FunctionDef(on_snapshot or (lambda c, m, i: None))}, False,
        crypto_reference("BTCUSDT"))


def test_crypto_book_arrays_of_unequal_length_are_refused(runtime, engines):
    engine = crypto_snapshot_engine(engines, "intake_crypto_book")
    assert append(engine, crypto_snapshots([[99.0], [99.0, 98.0]], [[1.0], [1.0]])) == (
        PREFIX + "the number of bidPrice and bidQty must be equal. At row 1 (BTCUSDT) bidPrice holds 2 and bidQty 1.")


def book_levels(n, top):
    return [round(top - 0.001 * k, 3) for k in range(n)]


def bond_with_levels(n):
    def edit(frame):
        frame.at[2, "bidPrice"] = book_levels(n, 100.0)
        frame.at[2, "bidQty"] = [1_000_000] * n
        frame.at[2, "bidSettlType"] = [1] * n
        frame.at[2, "bidYield"] = [2.6] * n
    kind = ENGINE_KINDS["bond quotes"]
    return kind.quotes([("B1", at(t), 100.0) for t in ("09:30", "09:31", "09:32")], edit=edit)


def crypto_with_levels(n):
    return crypto_snapshots([[99.0], [99.0], book_levels(n, 99.0)])


def stock_with_levels(n):
    def edit(frame):
        frame.at[2, "bidPrice"] = book_levels(n, 9.99)
        frame.at[2, "bidQty"] = [1000] * n
    kind = ENGINE_KINDS["stock snapshots"]
    return kind.quotes([(kind.symbol, at(t), 10.0) for t in ("09:30", "09:31", "09:32")], edit=edit)


# (engine, the table whose row 2 holds a bid side of n levels, its symbol)
LEVEL_LIMIT_ENGINES = {
    "bond quotes": (lambda engines, name, seen: ENGINE_KINDS["bond quotes"].create(name, lambda c, m, i: seen.append(1)),
                    bond_with_levels, "B1"),
    "crypto snapshots": (lambda engines, name, seen: crypto_snapshot_engine(engines, name, lambda c, m, i: seen.append(1)),
                         crypto_with_levels, "BTCUSDT"),
    "stock snapshots": (lambda engines, name, seen: ENGINE_KINDS["stock snapshots"].create(
                            name, lambda c, m, i: seen.append(1)), stock_with_levels, ENGINE_KINDS["stock snapshots"].symbol),
}


@pytest.mark.parametrize("engine_kind", list(LEVEL_LIMIT_ENGINES))
@pytest.mark.parametrize("levels", [1024, 1025])
def test_a_book_side_beyond_1024_levels_is_refused_before_any_row_runs(runtime, engines, engine_kind, levels):
    make, table, symbol = LEVEL_LIMIT_ENGINES[engine_kind]
    name = f"intake_levels_{engine_kind.replace(' ', '_')}_{levels}"
    seen = []
    engine = make(engines, name, seen)
    if name not in engines:
        engines.append(name)
    error = append(engine, table(levels))
    if levels <= 1024:
        assert error is None and seen
        return
    assert error == (PREFIX + "the number of bidPrice, offerPrice, bidQty, offerQty must be less than 1025. At row 2 "
                     f"({symbol}) bidPrice holds {levels} levels.")
    assert seen == []
    assert len(cv.plugin_backtest_getTradeDetails(engine)) == 0


@pytest.mark.parametrize("engine_kind", ["futures bars", "multi-asset bars", "crypto bars"])
def test_a_row_without_its_trade_date_is_refused_before_any_row_runs(runtime, engines, engine_kind):
    """The loops that read trade dates left such a row out, and the group before it with it."""
    kind = ENGINE_KINDS[engine_kind]

    def edit(frame):
        frame["tradingDay"] = [pd.Timestamp(DAY), pd.Timestamp(DAY), pd.NaT]
    seen = []
    name = "intake_no_trade_date_" + engine_kind.split()[0].replace("-", "_")
    engine = kind.create(name, lambda context, msg, indicators: seen.append(1))
    engines.append(name)
    rows = [(kind.symbol, at(t), 10.0) for t in ("09:31", "09:32", "09:33")]
    table = kind.quotes(rows, edit=edit)
    text = append(engine, table)
    assert text.startswith(PREFIX + f"The trade date is empty at row 2 ({kind.symbol}): a quotation row needs its "
                           "trade date."), text
    assert seen == []


def test_a_trade_date_going_back_names_both_rows(runtime, engines):
    kind = ENGINE_KINDS["futures bars"]

    def edit(frame):
        frame["tradingDay"] = [pd.Timestamp("2024-03-05"), pd.Timestamp("2024-03-04")]
    seen = []
    engine = kind.create("intake_trade_date_back", lambda context, msg, indicators: seen.append(1))
    engines.append("intake_trade_date_back")
    rows = [(kind.symbol, at("09:31"), 10.0), ("IF2404", at("09:32"), 10.0)]
    assert append(engine, kind.quotes(rows, edit=edit)) == (
        PREFIX + "The dates of quotation must be increasive. Row 1 (IF2404) is of trade date 2024.03.04, after row 0 "
        "(IF2403) of trade date 2024.03.05.")
    assert seen == []


# (engine kind, the order with a float where an integer goes, the field named, its value)
def float_direction(kind, time):
    return kind.order(kind.symbol, time, 10.0, np.int64(100) if kind.name != "crypto bars" else 1, 2.5)


WHOLE_NUMBER_CASES = [
    ("stock bars", float_direction, "direction", "2.5"),
    ("credit bars", float_direction, "direction", "2.5"),
    ("futures bars", float_direction, "direction", "2.5"),
    ("multi-asset bars", float_direction, "direction", "2.5"),
    ("crypto bars", float_direction, "direction", "2.5"),
    ("bond quotes", lambda kind, time: kind.order(kind.symbol, time, 100.0, 123_456.9, 1), "bidQty", "123456.9"),
    ("stock bars", lambda kind, time: kind.order(kind.symbol, time, 10.0, 100.5, np.int32(1)), "orderQty", "100.5"),
]


@pytest.mark.parametrize("engine_kind, make_order, field, value", WHOLE_NUMBER_CASES,
                         ids=[f"{c[0]}-{c[2]}" for c in WHOLE_NUMBER_CASES])
def test_a_float_in_an_integer_order_field_is_refused_by_name(runtime, engines, engine_kind, make_order, field, value):
    kind = ENGINE_KINDS[engine_kind]
    _, answer = first_call_order(engines, kind, make_order)
    assert isinstance(answer, str), answer
    assert answer == PREFIX + f"The order field {field} takes whole numbers, but it is {value}."


def test_a_whole_float_in_an_integer_field_is_still_taken(runtime, engines):
    kind = ENGINE_KINDS["stock bars"]
    _, answer = first_call_order(engines, kind, lambda k, t: k.order(k.symbol, t, 10.0, 100.0, 1.0))
    assert not isinstance(answer, str), answer


def order_quantity(kind):
    return {"multi-asset bars": np.int32(100), "crypto bars": 1, "bond quotes": np.int64(100_000)}.get(
        kind.name, np.int64(100))


def bond_sell_at(kind, time, price):
    return (kind.symbol, time, 1, 1, 0.0, 0, price, np.int64(100_000), 2, 0, "X_BOND")


# A NaN price is refused before the order takes an id, the bond's on the side it trades too; the
# multi-asset engine reads it as a price left out.
NAN_PRICE_ORDERS = [
    *[(kind, None, "Order price can't be NaN.")
      for kind in ["stock bars", "stock snapshots", "credit bars", "futures bars", "bond quotes"]],
    ("bond quotes", lambda k, t: bond_sell_at(k, t, np.nan), "Order price can't be NaN."),
    ("multi-asset bars", None, "Can't ignore param price in stock account."),
]


@pytest.mark.parametrize("engine_kind, make_order, refusal", NAN_PRICE_ORDERS,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(NAN_PRICE_ORDERS)])
def test_a_nan_price_is_refused_as_nan(runtime, engines, engine_kind, make_order, refusal):
    kind = ENGINE_KINDS[engine_kind]
    make_order = make_order or (lambda k, t: k.order(k.symbol, t, np.nan, order_quantity(k), np.int32(1)))
    engine, answer = first_call_order(engines, kind, make_order)
    assert answer == PREFIX + refusal
    assert cv.plugin_backtest_getTradeDetails(engine, *kind.submit_args[1:]).to_pandas().empty


# None as one order's price or quantity is the empty cell a table of orders holds there, and meets the
# same refusal; it raised a type error ("... should be a DOUBLE or FLOAT, but it is empty.").
@pytest.mark.parametrize("engine_kind", ["stock bars", "stock snapshots", "credit bars", "futures bars"])
@pytest.mark.parametrize("field, refusal", [("price", "Order price can't be NaN."),
                                            ("quantity", "Order qty must greater than zero")])
def test_none_in_one_order_is_refused_as_an_empty_cell(runtime, engines, engine_kind, field, refusal):
    kind = ENGINE_KINDS[engine_kind]
    price, quantity = (None, order_quantity(kind)) if field == "price" else (10.0, None)
    engine, answer = first_call_order(engines, kind, lambda k, t: k.order(k.symbol, t, price, quantity, np.int32(1)))
    assert isinstance(answer, str) and answer.startswith(PREFIX + refusal), answer
    assert cv.plugin_backtest_getTradeDetails(engine, *kind.submit_args[1:]).to_pandas().empty


# An infinity is refused by what it is, before the order takes an id, on every engine and every side
# of a bond order (the conversion would hold it as the null a NaN becomes).
INFINITE_PRICE_ORDERS = [
    *[(kind, lambda price: lambda k, t: k.order(k.symbol, t, price, order_quantity(k), np.int32(1))) for kind in ALL],
    ("bond quotes", lambda price: lambda k, t: bond_sell_at(k, t, price)),
]


@pytest.mark.parametrize("engine_kind, order_at", INFINITE_PRICE_ORDERS,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(INFINITE_PRICE_ORDERS)])
@pytest.mark.parametrize("price", [np.inf, -np.inf, np.float64(np.inf), np.float32(-np.inf), Decimal("Infinity")],
                         ids=["inf", "-inf", "np.inf", "np.float32 -inf", "Decimal inf"])
def test_an_infinite_price_is_refused_as_infinite(runtime, engines, engine_kind, order_at, price):
    kind = ENGINE_KINDS[engine_kind]
    engine, answer = first_call_order(engines, kind, order_at(price))
    assert answer == PREFIX + "Order price can't be infinite."
    assert cv.plugin_backtest_getTradeDetails(engine, *kind.submit_args[1:]).to_pandas().empty


# An order given as a list of its fields is one order, as its tuple is: its infinity is refused alike.
@pytest.mark.parametrize("engine_kind, order_at", INFINITE_PRICE_ORDERS,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(INFINITE_PRICE_ORDERS)])
def test_an_infinite_price_of_an_order_given_as_a_list_is_refused_as_infinite(runtime, engines, engine_kind,
                                                                              order_at):
    kind = ENGINE_KINDS[engine_kind]
    engine, answer = first_call_order(engines, kind, lambda k, t: list(order_at(np.inf)(k, t)))
    assert answer == PREFIX + "Order price can't be infinite."
    assert cv.plugin_backtest_getTradeDetails(engine, *kind.submit_args[1:]).to_pandas().empty


def two_orders_the_second_infinite(kind, time):
    good = kind.order(kind.symbol, time, 10.0, order_quantity(kind), np.int32(1))
    bad = kind.order(kind.symbol, time, np.inf, order_quantity(kind), np.int32(1))
    return good, bad


# Several orders at once: the row of the infinite price is named, as a NaN's is.
SEVERAL_ORDERS = {
    "DataFrame": lambda good, bad: pd.DataFrame([good, bad], columns=[f"field{j}" for j in range(len(good))]),
    "tuple of columns": lambda good, bad: tuple([a, b] for a, b in zip(good, bad)),
    "tuple of Series": lambda good, bad: tuple(pd.Series([a, b]) for a, b in zip(good, bad)),
    "list of columns": lambda good, bad: [[a, b] for a, b in zip(good, bad)],
    "tuple of tuples": lambda good, bad: tuple((a, b) for a, b in zip(good, bad)),
    "tuple of object arrays": lambda good, bad: tuple(np.array([a, b], dtype=object) for a, b in zip(good, bad)),
}


# (the multi-asset engine takes one order a call, the crypto engine several as a table only)
SEVERAL_ORDER_DOORS = [(k, form) for k in ALL if k != "multi-asset bars" for form in SEVERAL_ORDERS
                       if k != "crypto bars" or form == "DataFrame"]


@pytest.mark.parametrize("engine_kind, form", SEVERAL_ORDER_DOORS, ids=[f"{k}-{f}" for k, f in SEVERAL_ORDER_DOORS])
def test_an_infinite_price_among_several_orders_is_refused_as_infinite_naming_its_row(runtime, engines, engine_kind,
                                                                                     form):
    kind = ENGINE_KINDS[engine_kind]
    engine, answer = first_call_order(engines, kind, lambda k, t: SEVERAL_ORDERS[form](*two_orders_the_second_infinite(k, t)))
    assert answer == PREFIX + f"Order price can't be infinite. At row 1 ({kind.symbol})."
    assert cv.plugin_backtest_getTradeDetails(engine, *kind.submit_args[1:]).to_pandas().empty


# The rows of several orders are checked in order: a NaN price before an infinite one is named, as an
# infinite one before a NaN one, and a row's other fault before a later row's infinity.
# (the price and quantity of the two rows, the refusal naming row 0)
ROWS_IN_ORDER = [
    ((np.nan, None), (np.inf, None), "Order price can't be NaN."),
    ((np.inf, None), (np.nan, None), "Order price can't be infinite."),
    ((-np.inf, None), (-1.0, None), "Order price can't be infinite."),
    ((10.0, 0), (np.inf, None), "Order qty must greater than zero."),
]
ROW_ORDER_DOORS = [(k, form) for k in ALL if k not in ("multi-asset bars", "crypto bars", "bond quotes", "credit bars")
                   for form in ("DataFrame", "tuple of columns")]


@pytest.mark.parametrize("engine_kind, form", ROW_ORDER_DOORS, ids=[f"{k}-{f}" for k, f in ROW_ORDER_DOORS])
@pytest.mark.parametrize("first, second, refusal", ROWS_IN_ORDER, ids=["nan first", "inf first", "-inf first",
                                                                      "no quantity first"])
def test_several_orders_are_refused_at_their_first_bad_row(runtime, engines, engine_kind, form, first, second,
                                                           refusal):
    kind = ENGINE_KINDS[engine_kind]

    def rows(k, t):
        made = [k.order(k.symbol, t, price, np.int64(qty) if qty is not None else order_quantity(k), np.int32(1))
                for price, qty in (first, second)]
        return SEVERAL_ORDERS[form](*made)

    engine, answer = first_call_order(engines, kind, rows)
    assert answer == PREFIX + f"{refusal} At row 0 ({kind.symbol})."
    assert cv.plugin_backtest_getTradeDetails(engine, *kind.submit_args[1:]).to_pandas().empty


# The engine's layout decides which fields are prices: a tuple of another engine's length is refused
# by its length, whatever infinity it holds; a field that is no price keeps its own refusal.
# (engine, the order from the engine's own tuple, the refusal)
INFINITE_OUTSIDE_A_PRICE = [
    ("crypto bars", lambda o: o[:5] + (np.inf,) + o[6:] + (0,),
     "order tuple should have 12 fields, given 13."),
    ("stock bars", lambda o: o[:3] + (0, np.inf) + o[4:] + (0, 0),
     "User order msg need symbol, timestamp, order type, price, order quantity and order flag these six fields."),
    ("crypto bars", lambda o: o[:5] + (np.inf,) + o[6:],
     "The order field lowerLimit is empty (None, a NaN or an infinity); it takes a number, 0 when not used."),
]


@pytest.mark.parametrize("engine_kind, reshape, refusal", INFINITE_OUTSIDE_A_PRICE,
                         ids=["crypto 13 fields", "stock 9 fields", "crypto lowerLimit"])
def test_an_infinity_outside_the_engines_price_fields_gets_the_layouts_answer(runtime, engines, engine_kind, reshape,
                                                                              refusal):
    kind = ENGINE_KINDS[engine_kind]
    _, answer = first_call_order(
        engines, kind, lambda k, t: reshape(k.order(k.symbol, t, 10.0, order_quantity(k), np.int32(1))))
    assert answer == PREFIX + refusal


def in_utc(time, as_datetime):
    """The callback's time, read as the exchange's (Shanghai) wall time, as the same instant in UTC."""
    zoned = pd.Timestamp(time.to_python()).tz_localize("Asia/Shanghai").tz_convert("UTC")
    return zoned.to_pydatetime() if as_datetime else zoned


@pytest.mark.parametrize("engine_kind", ALL)
@pytest.mark.parametrize("as_datetime", [False, True], ids=["Timestamp", "datetime"])
@pytest.mark.parametrize("form", ["tuple", "list", "time in a 0-d array"])
def test_a_zoned_order_time_is_refused_as_an_order_table_refuses_it(runtime, engines, engine_kind, as_datetime, form):
    """Read at its wall clock, a time given in UTC would be another instant (14:00 at the exchange
    taken as a back-dated 06:00): refused before the order takes an id, naming the field, an order
    given as a list of its fields as its tuple is, and a time held in a 0-d object array as the
    time itself."""
    kind = ENGINE_KINDS[engine_kind]
    built = []

    def make_order(k, time):
        built.append(k.order(k.symbol, in_utc(time, as_datetime), 10.0, order_quantity(k), np.int32(1)))
        if form == "list":
            return list(built[0])
        if form == "time in a 0-d array":
            return tuple(np.array(value, dtype=object) if getattr(value, "tzinfo", None) is not None else value
                         for value in built[0])
        return built[0]

    engine, answer = first_call_order(engines, kind, make_order)
    field = next(i for i, value in enumerate(built[0]) if getattr(value, "tzinfo", None) is not None)
    assert answer == PREFIX + (
        f"The order time {built[0][field]} (field {field} of the order) has a time zone, which the engine's temporal "
        'types do not hold; give the exchange\'s local time without one (time.tz_convert("Asia/Shanghai").'
        "tz_localize(None)).")
    assert cv.plugin_backtest_getTradeDetails(engine, *kind.submit_args[1:]).to_pandas().empty


# (direction, quantity, the refusal): the credit account's one sign rule, and its direction range.
CREDIT_CASES = [
    (5, -5, PREFIX + "Order qty must greater than zero in direction 5."),
    (1, 0, PREFIX + "Order qty must greater than zero in direction 1."),
    (9, 100, PREFIX + "Invalid order direction 9, the range should be from 1 to 8."),
    (0, 100, PREFIX + "Invalid order direction 0, the range should be from 1 to 8."),
]


@pytest.mark.parametrize("direction, qty, refusal", CREDIT_CASES)
def test_credit_orders_refused_take_no_order_id(runtime, engines, direction, qty, refusal):
    kind = ENGINE_KINDS["credit bars"]
    answers = []

    def on_bar(context, msg, indicators):
        if answers:
            return
        engine, now = context["engine"], context["tradeTime"]
        try:
            kind.submit(engine, kind.order(kind.symbol, now, 10.0, np.int64(qty), np.int32(direction)))
        except RuntimeError as error:
            answers.append(str(error))
        answers.append(kind.submit(engine, kind.order(kind.symbol, now, 10.0, np.int64(100), np.int32(1))))

    name = "intake_credit_ids"
    engine = kind.create(name, on_bar)
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0)] * 1))
    cv.plugin_backtest_appendEndMarker(engine)
    assert answers[0] == refusal
    assert list(answers[1]) == [1]   # the next order takes the first id


@pytest.mark.parametrize("engine_kind", ALL)
def test_submit_order_after_the_end_is_refused(runtime, engines, engine_kind):
    kind = ENGINE_KINDS[engine_kind]
    name = "intake_after_end"
    engine = kind.create(name, lambda context, msg, indicators: None)
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0)]))
    cv.plugin_backtest_appendEndMarker(engine)
    qty = 1 if engine_kind in ("crypto bars", "futures bars") else (
        np.int32(100) if engine_kind == "multi-asset bars" else np.int64(100))
    order = kind.order(kind.symbol, at("09:32"), 10.0, qty, np.int32(1) if engine_kind != "crypto bars" else 1)
    with pytest.raises(RuntimeError) as refusal:
        kind.submit(engine, order, "late")
    assert str(refusal.value) == PREFIX + "The engine was terminated due to receiving the END quotation."


VENUE_CASES = [("600000", "Invalid symbol format, it should be like 'xxxxxx.XSHG'."),
               ("600000.SH", "Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'.")]


@pytest.mark.parametrize("symbol, reason", VENUE_CASES, ids=[c[0] for c in VENUE_CASES])
@pytest.mark.parametrize("engine_kind", ["stock bars", "stock snapshots", "credit bars"])
def test_a_stock_symbol_without_a_known_exchange_is_rejected_at_once(runtime, engines, engine_kind, symbol, reason):
    kind = ENGINE_KINDS[engine_kind]
    engine, ids = first_call_order(engines, kind,
                                   lambda k, t: k.order(symbol, t, 10.0, np.int64(100), np.int32(1)))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    mine = trades[trades["orderId"] == list(ids)[0]]
    assert list(mine["orderStatus"]) == [-1]
    assert list(mine["orderInfo"] if "orderInfo" in mine else []) in ([], [reason])
    assert cv.plugin_backtest_getAvailableCash(engine).to_python() == 1e6    # nothing held


def run_day_with_orders(engines, engine_kind, name, on_quote, on_order, settings=None, referenced=()):
    """An engine of `engine_kind` hearing its orders, run over quotes at 09:31, 09:32 and 09:33 to its end;
    `referenced`: more symbols its reference names (where it takes them)."""
    kind = ENGINE_KINDS[engine_kind]
    callbacks = {kind.callback: cv.FunctionDef(on_quote), "onOrder": cv.FunctionDef(on_order)}
    config = {**kind.config(), "outputOrderInfo": True, **(settings or {})}
    if kind.reference is None:
        engine = cv.plugin_backtest_createBacktester(name, config, callbacks)
    else:
        engine = cv.plugin_backtest_createBacktester(name, config, callbacks, False,
                                                     kind.reference(kind.symbol, *referenced))
    engines.append(name)
    price = 100.0 if engine_kind == "bond quotes" else 10.0
    assert append(engine, kind.quotes([(kind.symbol, at(t), price) for t in ("09:31", "09:32", "09:33")])) is None
    cv.plugin_backtest_appendEndMarker(engine)
    return engine


# (case, engine kind, a symbol of a known venue or form that no quotation of the run names, the
# order's direction). The credit account's margin buy names a symbol its reference holds: the
# refused order leaves nothing the day's settlement must price. The bond is one of the reference:
# an order on a bond without its row is raised from submitOrder.
UNQUOTED_CASES = [("stock bars", "stock bars", "600000.XSHE", 1),
                  ("stock snapshots", "stock snapshots", "600000.XSHE", 1),
                  ("multi-asset bars", "multi-asset bars", "600000.XSHE", 1), ("bond quotes", "bond quotes", "B2", 1),
                  ("credit margin buy", "credit bars", "002001.XSHE", 3),
                  ("credit collateral buy", "credit bars", "002001.XSHE", 1)]


@pytest.mark.parametrize("case, engine_kind, symbol, direction", UNQUOTED_CASES, ids=[c[0] for c in UNQUOTED_CASES])
def test_an_order_for_a_symbol_never_quoted_is_rejected_at_the_close_with_its_reason(runtime, engines, case,
                                                                                      engine_kind, symbol, direction):
    # The order may come before its symbol's first quote, so it waits; at the close it is certain
    # that it could not trade, and it is rejected saying so, instead of being reported open.
    kind = ENGINE_KINDS[engine_kind]
    seen = []
    sent = []

    def on_quote(context, msg, indicators):
        if not sent:
            qty = np.int32(100) if engine_kind == "multi-asset bars" else np.int64(100)
            if engine_kind == "bond quotes":
                order = kind.order(symbol, context["tradeTime"], 100.0, 100_000, 1)
            else:
                order = kind.order(symbol, context["tradeTime"], 10.0, qty, np.int32(direction))
            sent.append(kind.submit(context["engine"], order, "probe"))

    def on_order(context, orders):
        for order in (orders if isinstance(orders, list) else [orders]):
            seen.append((order["status"], order["orderId"]))

    name = "intake_unquoted_" + case.replace(" ", "_").replace("-", "_")
    referenced = (symbol,) if engine_kind in ("credit bars", "bond quotes") else ()
    engine = run_day_with_orders(engines, engine_kind, name, on_quote, on_order, referenced=referenced)
    order_id = list(sent[0])[0]
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    mine = trades[trades["orderId"] == order_id]
    assert list(mine["orderStatus"]) == [-1], mine
    assert list(mine["orderInfo"]) == [f"No price of {symbol} was received by the close: the order could not "
                                       "trade."]
    assert (-1, order_id) in seen and (-3, order_id) not in seen, seen
    assert list(mine["tradeQty"]) == [0]


# A refusal is written at the engine's quote time, never at the order's own field (which may lie
# ahead of every quote or years off): (case, engine kind, symbol, the order's time, extra settings,
# the refusal's text, the quote time its row and onOrder carry).
REFUSAL_TIME_CASES = [
    ("mode 3, stamped ahead", "stock bars", "600000.XSHG", at("10:00", "2024-03-05"),
     {"matchingMode": np.int32(3)},
     "matchingMode 3 fills an order at once: its time 2024.03.05T10:00:00.000 is ahead of the engine's time "
     "2024.03.04T09:31:00.000.", at("09:31")),
    ("mode 3 credit, stamped ahead", "credit bars", "600000.XSHG", at("14:00"), {"matchingMode": np.int32(3)},
     "matchingMode 3 fills an order at once: its time 2024.03.04T14:00:00.000 is ahead of the engine's time "
     "2024.03.04T09:31:00.000.", at("09:31")),
    ("no venue, years off", "stock bars", "600000", np.datetime64("2099-01-01T00:00", "ms"), {},
     "Invalid symbol format, it should be like 'xxxxxx.XSHG'.", at("09:31")),
    ("no venue, credit, ahead", "credit bars", "600000.SH", at("15:00", "2024-03-05"), {},
     "Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'.", at("09:31")),
    ("never priced, at the close", "stock bars", "600000.XSHE", at("09:31"), {},
     "No price of 600000.XSHE was received by the close: the order could not trade.", at("09:33")),
    ("never priced, snapshots", "stock snapshots", "600000.XSHE", at("09:31"), {},
     "No price of 600000.XSHE was received by the close: the order could not trade.", at("09:33")),
    ("never priced, multi-asset", "multi-asset bars", "600000.XSHE", at("09:31"), {},
     "No price of 600000.XSHE was received by the close: the order could not trade.", at("09:33")),
    ("never priced, bonds", "bond quotes", "B2", at("09:31"), {},
     "No price of B2 was received by the close: the order could not trade.", at("09:33")),
]


@pytest.mark.parametrize("case, engine_kind, symbol, sent_at, settings, reason, refused_at", REFUSAL_TIME_CASES,
                         ids=[c[0] for c in REFUSAL_TIME_CASES])
def test_a_refusal_row_carries_the_quote_time_and_the_order_its_own(runtime, engines, case, engine_kind, symbol,
                                                                      sent_at, settings, reason, refused_at):
    kind = ENGINE_KINDS[engine_kind]
    heard, sent = [], []

    def on_quote(context, msg, indicators):
        if sent:
            return
        if engine_kind == "bond quotes":
            order = kind.order(symbol, sent_at, 100.0, 100_000, 1)
        else:
            qty = np.int32(100) if engine_kind == "multi-asset bars" else np.int64(100)
            order = kind.order(symbol, sent_at, 10.0, qty, np.int32(1))
        sent.append(list(kind.submit(context["engine"], order, "probe"))[0])

    def on_order(context, orders):
        for order in (orders if isinstance(orders, list) else [orders]):
            if order["status"] == -1:
                heard.append(np.datetime64(order["updateTime"].to_python(), "ms"))

    name = "intake_refusal_time_" + case.replace(" ", "_").replace(",", "").replace("-", "_")
    referenced = (symbol,) if engine_kind == "bond quotes" else ()
    engine = run_day_with_orders(engines, engine_kind, name, on_quote, on_order, settings, referenced)
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    mine = trades[trades["orderId"] == sent[0]]
    assert list(mine["orderStatus"]) == [-1], mine
    assert list(mine["orderInfo"]) == [reason]
    assert [np.datetime64(t, "ms") for t in mine["sendTime"]] == [sent_at]      # what the order said
    assert [np.datetime64(t, "ms") for t in mine["tradeTime"]] == [refused_at]  # when the engine refused it
    assert heard == [refused_at]


# (timer dictionary builder, data type, the refusal)
def minute_timer(function):
    return cv.convert_dictionary({datetime.time(9, 35): cv.FunctionDef(function)}, "SECOND", "ANY", True)


def day_timer(function):
    return {"dateList": np.array(["2024-03-04"], dtype="datetime64[D]"), "onTimeCallback": cv.FunctionDef(function)}


TIMER_CASES = [
    (minute_timer, 3, "onTimer"),
    (day_timer, 4, "onTimeCallback"),
]


@pytest.mark.parametrize("make_timer, data_type, name", TIMER_CASES, ids=["minute", "day"])
def test_a_timer_with_the_wrong_parameter_count_is_refused_at_creation(runtime, engines, make_timer, data_type, name):
    def two(context, msg):
        return None

    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
              "strategyGroup": "stock", "dataType": np.int32(data_type), "cash": 1e6}
    with pytest.raises(RuntimeError) as refusal:
        cv.plugin_backtest_createBacktester("intake_timer", config, {"onTimer": make_timer(two)})
    # The function is named as the user wrote it, not as the wrapper's default.
    assert str(refusal.value) == PREFIX + f"{name} expect 3 parameter(s), but two has 2"
    # Three parameters are taken.
    cv.plugin_backtest_createBacktester("intake_timer", config,
                                        {"onTimer": make_timer(lambda context, msg, indicators: None)})
    engines.append("intake_timer")


# A timer is judged as onBar is, by whether (context, msg, indicators) passed by position can call it.
timer_calls = []


def timer_keyword_only(context, msg, *, indicators=None):
    pass


def timer_keywords(context, msg, **indicators):
    pass


def timer_required_keyword(context, msg, indicators=None, *, extra):
    pass


def timer_four_by_position(context, msg, indicators, extra):
    pass


def timer_extra_default(context, msg, indicators, extra="d"):
    timer_calls.append(extra)


def timer_any_number(*arguments):
    timer_calls.append(len(arguments))


NOT_BY_POSITION = "expect 3 parameter(s), but {} has {}, not all of them filled by position"
TIMER_CALLABLES = [(timer_keyword_only, NOT_BY_POSITION.format("timer_keyword_only", 3)),
                   (timer_keywords, NOT_BY_POSITION.format("timer_keywords", 3)),
                   (timer_required_keyword, NOT_BY_POSITION.format("timer_required_keyword", 4)),
                   (timer_four_by_position, "expect 3 parameter(s), but timer_four_by_position has 4"),
                   (timer_extra_default, None), (timer_any_number, None)]


@pytest.mark.parametrize("function, refusal", TIMER_CALLABLES, ids=[f[0].__name__ for f in TIMER_CALLABLES])
@pytest.mark.parametrize("make_timer, data_type, name", TIMER_CASES, ids=["minute", "day"])
def test_a_timer_is_taken_when_three_positional_arguments_can_call_it(runtime, engines, make_timer, data_type, name,
                                                                      function, refusal):
    kind = ENGINE_KINDS["stock bars"]
    config = {**kind.config(), "dataType": np.int32(data_type)}
    timer_calls.clear()
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None), "onTimer": make_timer(function)}
    engines.append("intake_callable_timer")
    if refusal is not None:
        with pytest.raises(RuntimeError) as refused:
            cv.plugin_backtest_createBacktester("intake_callable_timer", config, callbacks)
        assert str(refused.value) == PREFIX + f"{name} {refusal}"
        return
    engine = cv.plugin_backtest_createBacktester("intake_callable_timer", config, callbacks)
    times = ["09:34", "09:35", "09:36"] if data_type == 3 else ["15:00"]
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at(t), 10.0) for t in times]))
    cv.plugin_backtest_appendEndMarker(engine)
    assert timer_calls in (["d"], [3])


@pytest.mark.parametrize("dates, place", [(["2024-03-04", "NaT"], 1), (["NaT"], 0)], ids=["after a date", "alone"])
def test_a_null_among_the_timer_dates_is_refused_naming_its_place(runtime, engines, dates, place):
    kind = ENGINE_KINDS["stock bars"]
    timer = {"dateList": np.array(dates, dtype="datetime64[D]"),
             "onTimeCallback": cv.FunctionDef(lambda context, msg, indicators: None)}
    engines.append("intake_null_timer_date")
    with pytest.raises(RuntimeError) as refused:
        cv.plugin_backtest_createBacktester("intake_null_timer_date", {**kind.config(), "dataType": np.int32(4)},
                                            {"onBar": cv.FunctionDef(lambda context, msg, indicators: None),
                                             "onTimer": timer})
    assert str(refused.value) == PREFIX + f"The dateList should hold dates only: the one at index {place} is null."
    assert "intake_null_timer_date" not in cv.plugin_backtest_getBacktestEngineList()


# The crypto and multi-asset engines run no timers: a timer given them, in either form, is refused
# at creation rather than taken and never run; an empty minute dictionary asks for none and is taken.
# (engine kind, the engine's name in the refusal, JIT: the multi-asset engine refuses JIT mode itself)
UNTIMED_KINDS = [("crypto bars", "cryptocurrency", False), ("crypto bars", "cryptocurrency", True),
                 ("multi-asset bars", "multiAsset", False)]


@pytest.mark.parametrize("make_timer, data_type", [(minute_timer, 3), (day_timer, 4)], ids=["minute", "day"])
@pytest.mark.parametrize("engine_kind, named, jit", UNTIMED_KINDS,
                         ids=[k + (" jit" if jit else "") for k, _, jit in UNTIMED_KINDS])
def test_a_timer_on_an_engine_that_runs_none_is_refused_at_creation(runtime, engines, engine_kind, named, make_timer,
                                                                    data_type, jit):
    kind = ENGINE_KINDS[engine_kind]
    config = {**kind.config(), "dataType": np.int32(data_type)}
    quote = cv.FunctionDef(lambda context, msg, indicators: None)
    timer = make_timer(lambda context, msg, indicators: None)
    name = "intake_untimed"
    with pytest.raises(RuntimeError) as refusal:
        cv.plugin_backtest_createBacktester(name, config, {"onBar": quote, "onTimer": timer}, jit,
                                            kind.reference(kind.symbol))
    assert str(refusal.value) == PREFIX + f"Not support onTimer in {named} backtest yet."
    assert name not in cv.plugin_backtest_getBacktestEngineList().to_dict()
    assert not [listed for listed in cv.MatchingEngineSimulator.list() if listed[0].startswith(name)]
    if data_type == 3 and not jit:   # a Python onBar is not compiled
        empty = cv.convert_dictionary({}, "SECOND", "ANY", True)
        cv.plugin_backtest_createBacktester(name, config, {"onBar": quote, "onTimer": empty}, jit,
                                            kind.reference(kind.symbol))
        engines.append(name)


MARCH_4 = np.array(["2024-03-04"], dtype="datetime64[D]")
BOTH_DAYS = np.array(["2024-03-04", "2024-03-05"], dtype="datetime64[D]")


def unread_timer_key(key, nearest):
    return (f"key '{key}' of the onTimer dictionary is not read by any engine and is ignored; "
            f"the nearest known key is '{nearest}'.")


# (case, keys beside the callback's own, the warnings, the refusal or None). Only dateList and
# onTimeCallback are read; a twin holding more dates or a second function must not be dropped unsaid.
DAY_TIMER_KEY_CASES = [
    ("the two keys", {"dateList": MARCH_4}, [], None),
    ("keys given as NumPy texts", {np.str_("dateList"): MARCH_4}, [], None),
    ("an unknown key", {"dateList": MARCH_4, "foo": 1}, [unread_timer_key("foo", "onTimeCallback")], None),
    ("a misspelt twin with more dates", {"dateList": MARCH_4, "datelist": BOTH_DAYS},
     [unread_timer_key("datelist", "dateList")], None),
    ("a second function", {"dateList": MARCH_4, "onTimerCallback": "second"},
     [unread_timer_key("onTimerCallback", "onTimeCallback")], None),
    # Said before the refusal the missing key leads to, which names what was meant.
    ("a misspelt key alone", {"datelist": MARCH_4}, [unread_timer_key("datelist", "dateList")],
     PREFIX + "The dateList should be a date type vector."),
    ("a key holding a NUL", {"dateList": MARCH_4, "dateList\0": BOTH_DAYS}, [],
     "The key 'dateList\\x00' holds a NUL character, where a name ends: read as a name, it would be dateList."),
]


@pytest.mark.parametrize("jit", [False, True], ids=["python", "jit"])
@pytest.mark.parametrize("case, keys, said, refusal", DAY_TIMER_KEY_CASES, ids=[c[0] for c in DAY_TIMER_KEY_CASES])
def test_a_day_timer_key_that_is_not_read_is_said_at_creation(runtime, engines, case, keys, said, refusal, jit):
    """Said once, as an unknown configuration key is, and the timer still runs on dateList's dates;
    under an "error" filter the creation leaves no engine. Compiled callers run no timers: with jit the
    strategy needs its onBar, and the timer read in full is then said to be ignored."""
    fired = []

    def on_timer(context, msg, indicators):
        fired.append(str(context["tradeTime"]))

    def timer():
        given = {key: (cv.FunctionDef(lambda context, msg, indicators: fired.append("second"))
                       if isinstance(value, str) else value) for key, value in keys.items()}
        return {**given, "onTimeCallback": cv.FunctionDef(on_timer)}

    def callbacks():
        given = {"onTimer": timer()}
        if jit:
            given["onBar"] = cv._global_exec("def (ctx, msg, ind) { }")
        return given

    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-05"),
              "strategyGroup": "stock", "dataType": np.int32(4), "cash": 1e6}
    name = "intake_day_timer_keys"
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        if refusal is None:
            engine = cv.plugin_backtest_createBacktester(name, config, callbacks(), jit)
            engines.append(name)
        else:
            with pytest.raises(Exception) as refused:
                cv.plugin_backtest_createBacktester(name, config, callbacks(), jit)
            assert str(refused.value) == refusal
    ignored = ["onTimer is not run with compiled callbacks (jit) and is ignored."] if jit and refusal is None else []
    assert [str(w.message) for w in caught if issubclass(w.category, UserWarning)] == said + ignored
    if refusal is not None:
        assert name not in cv.plugin_backtest_getBacktestEngineList()
        return
    if not jit:     # run with Python callbacks: the timer fires on dateList's dates only
        bars = pd.DataFrame({"symbol": ["600000.XSHG", "600000.XSHG", "END"],
                             "tradeTime": pd.to_datetime(["2024-03-04 15:00", "2024-03-05 15:00", "2024-03-05 15:00"]),
                             "open": 10.0, "low": 9.9, "high": 10.1, "close": 10.0, "volume": 100000, "amount": 1e6,
                             "upLimitPrice": 11.0, "downLimitPrice": 9.0})
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars, {"tradeTime": "TIMESTAMP"}))
        assert fired == ["2024.03.04T15:00:00.000"]
    cv.plugin_backtest_dropBacktestEngine(name)
    if said:
        with warnings.catch_warnings():
            warnings.simplefilter("error")
            with pytest.raises(UserWarning, match=re.escape(said[0])):
                cv.plugin_backtest_createBacktester(name, config, callbacks(), jit)
        assert name not in cv.plugin_backtest_getBacktestEngineList()


def test_a_refused_crypto_order_takes_no_order_id(runtime, engines):
    kind = ENGINE_KINDS["crypto bars"]
    answers = []

    def on_bar(context, msg, indicators):
        if answers:
            return
        engine, now = context["engine"], context["tradeTime"]
        try:
            kind.submit(engine, kind.order(kind.symbol, now, 10.0, 1, 2))     # spot: no sell to open
        except RuntimeError as error:
            answers.append(str(error))
        answers.append(kind.submit(engine, kind.order(kind.symbol, now, 10.0, 1, 1)))

    name = "intake_crypto_ids"
    engine = kind.create(name, on_bar)
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0)]))
    cv.plugin_backtest_appendEndMarker(engine)
    assert answers[0] == PREFIX + "spot does not support sell_open/buy_close"
    assert list(answers[1]) == [1]


# ---- whole-table checks: each refusal comes before the first row runs ----

def test_rows_sorted_by_symbol_then_time_are_refused_before_any_day_settles(runtime, engines):
    kind = ENGINE_KINDS["stock bars"]
    days = [np.datetime64("2024-03-04") + np.timedelta64(d, "D") for d in range(2)]
    rows = [(s, at("09:31", str(day)), 10.0) for s in ("600000.XSHG", "600001.XSHG") for day in days]
    seen = []
    engine, error = run_quotes(engines, kind, rows, lambda context, msg, indicators: seen.append(1))
    assert error == (PREFIX + "The dates of quotation must be increasive. Row 2 (600001.XSHG) is at "
                     "2024.03.04T09:31:00.000, before row 1 (600000.XSHG) at 2024.03.05T09:31:00.000.")
    assert seen == []
    assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()) == 0


@pytest.mark.parametrize("engine_kind", ["stock bars", "futures bars", "crypto bars", "multi-asset bars"])
def test_two_symbols_out_of_time_order_within_a_day_are_refused(runtime, engines, engine_kind):
    kind = ENGINE_KINDS[engine_kind]
    other = {"stock bars": "600001.XSHG", "futures bars": "IF2404", "crypto bars": "ETHUSDT",
             "multi-asset bars": "600001.XSHG"}[engine_kind]
    rows = [(kind.symbol, at("09:33"), 10.0), (other, at("09:31"), 10.0)]
    seen = []
    _, error = run_quotes(engines, kind, rows, lambda context, msg, indicators: seen.append(1))
    lead = ("The timestamp of quotation must be incremental." if engine_kind == "crypto bars"
            else "The times of quotation must be increasive.")
    assert error == (PREFIX + f"{lead} Row 1 ({other}) is at 2024.03.04T09:31:00.000, before row 0 ({kind.symbol}) "
                     "at 2024.03.04T09:33:00.000.")
    assert seen == []


def test_a_bond_row_with_unequal_levels_is_refused_before_any_row_runs(runtime, engines):
    kind = ENGINE_KINDS["bond quotes"]

    def edit(frame):
        frame.at[2, "bidPrice"] = [100.0, 99.9]
    seen = []
    engine = kind.create("intake_bond_levels", lambda context, msg, indicators: seen.append(1))
    engines.append("intake_bond_levels")
    table = kind.quotes([("B1", at("09:30"), 100.0), ("B1", at("09:31"), 100.0), ("B1", at("09:32"), 100.0)],
                        edit=edit)
    assert append(engine, table) == (PREFIX + "the number of bidPrice and bidQty must be equal. At row 2 (B1) "
                                     "bidPrice holds 2 and bidQty 1.")
    assert seen == []


@pytest.mark.parametrize("engine_kind", ["stock bars", "credit bars", "stock snapshots", "multi-asset bars"])
@pytest.mark.parametrize("clocks", [["15:30"], ["15:40", "15:41"], ["16:00"], ["17:31", "17:32", "17:33"]],
                         ids=lambda clocks: "-".join(clocks))
def test_a_table_after_the_close_of_the_window_s_last_day_is_refused(runtime, engines, engine_kind, clocks):
    """The window ends at 15:30 of its last day: rows after it were left out of the hours check, so such
    a table was taken and ran nothing (no callback, no daily row), even with an END row."""
    kind = ENGINE_KINDS[engine_kind]
    last_day = str(WINDOW["endDate"])
    rows = [(kind.symbol, at(clock, last_day), 10.0) for clock in clocks] + [("END", at(clocks[-1], last_day), 10.0)]
    seen = []
    _, error = run_quotes(engines, kind, rows, lambda context, msg, indicators: seen.append(1))
    assert error == (PREFIX + "No row of the quotation table falls in the trading hours (after 09:15:00 and up to "
                     f"15:00:00), so every order would be rejected: the first, row 0 ({kind.symbol}), is at "
                     f"{last_day.replace('-', '.')}T{clocks[0]}:00.000 (times are the exchange's local times).")
    assert seen == []


NEXT_DAY = str(WINDOW["endDate"])


def clock_of(context):
    return pd.Timestamp(context["tradeTime"].to_python()).strftime("%Y-%m-%d %H:%M")


# Each call's rows as (day, clock), "END" closing the data; the quote times the callback then saw.
FEEDS = {
    "one bar a call": ([[(DAY, "14:59")], [(DAY, "15:00")], [(NEXT_DAY, "09:31"), "END"]],
                       [f"{DAY} 14:59", f"{DAY} 15:00", f"{NEXT_DAY} 09:31"]),
    "the last day's close alone": ([[(DAY, "09:31")], [(NEXT_DAY, "15:00"), "END"]],
                                   [f"{DAY} 09:31", f"{NEXT_DAY} 15:00"]),
}


@pytest.mark.parametrize("engine_kind", ["stock bars", "credit bars", "stock snapshots", "multi-asset bars"])
@pytest.mark.parametrize("feed", list(FEEDS))
def test_a_table_of_the_close_quote_alone_is_taken(runtime, engines, engine_kind, feed):
    """A live feed appends one quote per call: the 15:00:00 one, the day's last (a minute bar is
    stamped at its end) that the engine runs onBar for in a larger table, was refused as outside the
    hours, and every later append then failed as the engine was terminated."""
    kind = ENGINE_KINDS[engine_kind]
    calls, expected = FEEDS[feed]
    seen = []
    name = "intake_close_" + kind.name.replace(" ", "_").replace("-", "_")
    engine = kind.create(name, lambda context, msg, indicators: seen.append(clock_of(context)))
    engines.append(name)
    for call in calls:
        rows = [(kind.symbol, at(row[1], row[0]), 10.0) for row in call if row != "END"]
        if "END" in call:
            rows.append(("END", rows[-1][1], 10.0))
        assert append(engine, kind.quotes(rows)) is None
    assert seen == expected


@pytest.mark.parametrize("engine_kind", ["stock bars", "credit bars", "stock snapshots", "multi-asset bars"])
@pytest.mark.parametrize("clock", ["15:00:00.001", "15:00:03", "15:01", "15:40", "16:00"])
def test_a_table_after_the_close_of_a_day_is_refused(runtime, engines, engine_kind, clock):
    """After the close quote nothing trades: a table of such rows alone stays refused."""
    kind = ENGINE_KINDS[engine_kind]
    _, error = run_quotes(engines, kind, [(kind.symbol, at(clock), 10.0)])
    stamp = pd.Timestamp(f"{DAY} {clock}")
    assert error == (PREFIX + "No row of the quotation table falls in the trading hours (after 09:15:00 and up to "
                     f"15:00:00), so every order would be rejected: the first, row 0 ({kind.symbol}), is at "
                     f"{stamp.strftime('%Y.%m.%dT%H:%M:%S')}.{stamp.microsecond // 1000:03d} (times are the "
                     "exchange's local times).")


def trades_of_row_2(frame):
    frame.at[2, "tradePrice"] = [100.0, 100.01]
    frame.at[2, "tradeQty"] = [1_000_000, 1_000_000]
    frame.at[2, "settlType"] = [1, 1]
    frame.at[2, "yield"] = [2.6, 2.6]


@pytest.mark.parametrize("column, value, refusal", [
    ("symbolSource", "XSHG", "symbolSource must be X_BOND, ESP or CFFEX_BOND. At row 2 (B1) symbolSource is 'XSHG'."),
    ("symbolSource", "X_BOND\0junk", "symbolSource must be X_BOND, ESP or CFFEX_BOND. At row 2 (B1) symbolSource "
                                     "'X_BOND\\x00junk' holds a NUL character: a channel ends at it, and would be "
                                     "read as X_BOND."),
    ("settlType", [1], "the number of tradePrice and settlType must be equal. At row 2 (B1) tradePrice holds 2 and "
                       "settlType 1."),
    ("settlType", [1, 1, 1], "the number of tradePrice and settlType must be equal. At row 2 (B1) tradePrice holds 2 "
                             "and settlType 3."),
    ("yield", [2.6], "the number of tradePrice and yield must be equal. At row 2 (B1) tradePrice holds 2 and yield 1."),
    ("yield", [2.6, 2.5], None),
], ids=["symbolSource", "symbolSource holding a NUL", "short settlType", "long settlType", "short yield", "taken"])
def test_an_interbank_row_the_reader_cannot_take_is_refused_before_any_row_runs(runtime, engines, column, value,
                                                                                refusal):
    """Found by the row readers, these stopped the run after the rows before them had run (a longer
    array was not found at all)."""
    kind = ENGINE_KINDS["bond quotes"]

    def edit(frame):
        trades_of_row_2(frame)
        frame.at[2, column] = value
    seen = []
    name = "intake_bond_" + column + str(len(value)) + str(refusal is None)
    engine = kind.create(name, lambda context, msg, indicators: seen.append(1))
    engines.append(name)
    table = kind.quotes([("B1", at(t), 100.0) for t in ("09:30", "09:31", "09:32", "09:33")], edit=edit)
    if refusal is None:
        assert append(engine, table) is None and len(seen) >= 3
        return
    assert append(engine, table) == PREFIX + refusal
    assert seen == []


# Before: a row of an account the engine did not build stopped the run only where it came, after the
# rows before it had called the strategy ("Futures account engine has not been created.").
@pytest.mark.parametrize("code, refusal", [
    (5, "At row 2 (600000.XSHG) assetType is 5: it must be 0 (stock), 1 (futures) or 2 (option)."),
    (1, "At row 2 (600000.XSHG) assetType is 1 (futures), but the engine has no futures account: its cash builds "
        "stock. In the table given as \"multiAsset\"."),
    (2, "At row 2 (600000.XSHG) assetType is 2 (option), but the engine has no option account: its cash builds "
        "stock. In the table given as \"multiAsset\"."),
])
def test_a_multi_asset_row_of_an_unknown_asset_type_is_refused_before_any_row_runs(runtime, engines, code, refusal):
    kind = ENGINE_KINDS["multi-asset bars"]

    def edit(frame):
        frame["assetType"] = np.int32([0, 0, code])
    seen = []
    engine = kind.create("intake_multi_asset_type", lambda context, msg, indicators: seen.append(1))
    engines.append("intake_multi_asset_type")
    rows = [(kind.symbol, at(t), 10.0) for t in ("09:31", "09:32", "09:33")]
    assert append(engine, kind.quotes(rows, edit=edit)) == (
        PREFIX + "Invalid account type in quotation table. " + refusal)
    assert seen == []


@pytest.mark.parametrize("engine_kind", ["stock bars", "multi-asset bars", "futures bars"])
def test_a_time_of_0_after_a_row_of_its_symbol_gets_the_zero_time_text(runtime, engines, engine_kind):
    kind = ENGINE_KINDS[engine_kind]
    _, error = run_quotes(engines, kind, [(kind.symbol, at("09:31"), 10.0),
                                          (kind.symbol, np.datetime64(0, "ms"), 10.0)])
    assert error == PREFIX + f"Quotation timestamp can'te be zero. At row 1 ({kind.symbol})."


@pytest.mark.parametrize("mode", [np.int32(3), np.int32(-1)])
def test_a_callback_for_snapshot_outside_its_modes_gets_its_own_text(runtime, engines, mode):
    config = {**ENGINE_KINDS["stock snapshots"].config(), "callbackForSnapshot": mode}
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("intake_cfs", config, {"onSnapshot": cv.FunctionDef(lambda c, m, i: None)})
    engines.append("intake_cfs")
    assert str(info.value).endswith(PREFIX + "Invalid config: callbackForSnapshot must be 0, 1 or 2 on snapshots "
                                    f"(dataType 1 or 2), not {mode}.")


@pytest.mark.parametrize("engine_kind", ["stock bars", "multi-asset bars"])
def test_a_bar_priced_0_never_values_the_position(runtime, engines, engine_kind):
    kind = ENGINE_KINDS[engine_kind]
    bought = []

    def on_bar(context, msg, indicators):
        if not bought:
            bought.append(kind.submit(context["engine"], kind.order(kind.symbol, context["tradeTime"], 10.0,
                                                                    np.int64(10_000), np.int32(1))))
    name = "intake_price_0_" + engine_kind.replace(" ", "_").replace("-", "_")
    engine = kind.create(name, on_bar)
    engines.append(name)
    rows = [(kind.symbol, at("09:31"), 10.0), (kind.symbol, at("09:32"), 10.0), (kind.symbol, at("15:00"), 0.0),
            ("END", at("15:00"), 0.0)]
    assert append(engine, kind.quotes(rows)) is None
    daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    # 10,000 shares still worth 10 each: the close of 0 is no price.
    assert daily["totalEquity"].iloc[-1] > 990_000, daily


def test_a_market_order_before_any_bar_of_its_symbol_is_rejected_at_its_own_time(runtime, engines):
    # A held position can be sold before its first bar: the rejection carries the order's time.
    kind = ENGINE_KINDS["stock bars"]
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            sent.append(kind.submit(context["engine"], ("600001.XSHG", context["tradeTime"], np.int32(0), 0.0,
                                                        np.int64(100), np.int32(3))))

    held = cv.convert_table(pd.DataFrame({"symbol": ["600001.XSHG"], "longPosition": [1000], "costPrice": [10.0],
                                          "closePrice": [10.0]}), {})
    engines.append("intake_market_before_bar")
    engine = cv.plugin_backtest_createBacktester(
        "intake_market_before_bar", {**kind.config(), "outputOrderInfo": True, "setLastDayPosition": held},
        {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0),
                                                                ("600001.XSHG", at("09:32"), 10.0)]))
    rows = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert list(rows["orderStatus"]) == [4, -1]
    assert list(rows["tradeTime"]) == [pd.Timestamp("2024-03-04 09:31")] * 2


def traded_first_row(frame):
    """A bond's benchmark starts at its first trade: the first quote row holds one."""
    frame.at[0, "tradePrice"], frame.at[0, "tradeQty"] = [10.02], [100_000]
    frame.at[0, "settlType"], frame.at[0, "yield"] = [1], [2.55]


def test_a_bond_benchmark_quoted_but_not_traded_on_the_first_day_is_refused_first(runtime, engines):
    # Its start price is its first trade: quotes alone stopped the run at the first day's end.
    kind = ENGINE_KINDS["bond quotes"]
    calls = []
    engine = cv.plugin_backtest_createBacktester(
        "intake_benchmark_untraded", {**kind.config(), "benchmark": kind.symbol},
        {kind.callback: cv.FunctionDef(lambda context, msg, indicators: calls.append(1))}, False,
        kind.reference(kind.symbol))
    engines.append("intake_benchmark_untraded")
    rows = [(kind.symbol, at("09:31"), 10.0), (kind.symbol, at("09:32", "2024-03-05"), 10.0),
            ("END", at("15:00", "2024-03-05"), 10.0)]
    assert append(engine, kind.quotes(rows)) == (
        PREFIX + "The benchmark B1 has no trade on the first day of the table, which ends at row 1 (B1): each "
        "settled day values the benchmark at its price.")
    assert calls == []


# The multi-asset engine's tables given apart, one per account: the merge settles the days.
PER_ASSET_KIND = dataclasses.replace(
    ENGINE_KINDS["multi-asset bars"], name="multi-asset per-asset bars",
    quotes=lambda rows, edit=None: {"stock": stock_bars(rows, edit)},
    config=lambda: {**ENGINE_KINDS["multi-asset bars"].config(), "multiAssetQuoteUnifiedInput": False})
BENCHMARK_ENGINE_KINDS = {**ENGINE_KINDS, PER_ASSET_KIND.name: PER_ASSET_KIND}
BENCHMARK_KINDS = ["stock bars", "stock snapshots", "credit bars", "futures bars", "bond quotes", "multi-asset bars",
                   PER_ASSET_KIND.name]


def unquoted_benchmark(kind, benchmark, day, row, symbol):
    """The refusal of a first day that would settle before the benchmark had a row; the tables given
    apart name the table of the row that ends the day."""
    if kind is PER_ASSET_KIND:
        day = day.replace("of the table", "of the tables")
    text = (PREFIX + f"The benchmark {benchmark} has no quotation on the first day {day}, which ends at row {row} "
            f"({symbol}): each settled day values the benchmark at its price.")
    return text + ' In the table given as "stock".' if kind is PER_ASSET_KIND else text


@pytest.mark.parametrize("engine_kind", BENCHMARK_KINDS)
@pytest.mark.parametrize("benchmark, refused", [("NOPE.XSHG", True), (None, False)], ids=["never quoted", "quoted"])
def test_a_benchmark_no_row_prices_before_the_first_day_ends_is_refused_first(runtime, engines, engine_kind, benchmark,
                                                                             refused):
    # Each settled day values the benchmark at its price: a day ending before any price of it came
    # stopped the run at that day's settlement, after the day's rows ran.
    kind = BENCHMARK_ENGINE_KINDS[engine_kind]
    benchmark = benchmark or kind.symbol
    calls = []
    name = "intake_benchmark_" + engine_kind.replace(" ", "_").replace("-", "_")
    callbacks = {kind.callback: cv.FunctionDef(lambda context, msg, indicators: calls.append(1))}
    config = {**kind.config(), "benchmark": benchmark}
    extra = () if kind.reference is None else (False, kind.reference(kind.symbol))
    engine = cv.plugin_backtest_createBacktester(name, config, callbacks, *extra)
    engines.append(name)
    rows = [(kind.symbol, at("09:31"), 10.0), (kind.symbol, at("09:32", "2024-03-05"), 10.0),
            ("END", at("15:00", "2024-03-05"), 10.0)]
    error = append(engine, kind.quotes(rows, edit=traded_first_row if engine_kind == "bond quotes" else None))
    if not refused:
        assert error is None, error
        assert calls
        return
    assert error == unquoted_benchmark(kind, "NOPE.XSHG", "of the table", 1, kind.symbol), error
    assert calls == []


def other_symbol(kind):
    return "IF2404" if kind.symbol.startswith("IF") else "600001.XSHG"


# (case, the calls' rows given the engine's symbol and the benchmark's, the refusal's row and the
# day's wording, or None where the tables run whole)
BENCHMARK_DAY_CASES = [
    # Rows before the window are left out by the loops: they end no day.
    ("rows before the window", lambda s, b: [[(s, at("09:31", "2024-03-01"), 10.0), (s, at("09:31"), 10.0),
                                              (b, at("09:32"), 10.0), (b, at("09:31", "2024-03-05"), 10.0),
                                              ("END", at("15:00", "2024-03-05"), 10.0)]], None),
    # Its first row comes on the second day, after the first day's settlement.
    ("first quoted on the second day", lambda s, b: [[(s, at("09:31"), 10.0), (b, at("09:31", "2024-03-05"), 10.0),
                                                      ("END", at("15:00", "2024-03-05"), 10.0)]],
     (1, "of the table")),
    # A row of it whose price is empty or 0 gives it none: the first day would settle unpriced.
    *[(f"its first-day row priced {price}", lambda s, b, price=price: [[
        (s, at("09:31"), 10.0), (b, at("09:32"), price), (s, at("09:31", "2024-03-05"), 10.0),
        ("END", at("15:00", "2024-03-05"), 10.0)]], (2, "of the table")) for price in (np.nan, 0.0)],
    ("a later first-day row prices it", lambda s, b: [[(s, at("09:31"), 10.0), (b, at("09:32"), np.nan),
                                                       (b, at("09:33"), 10.0), (s, at("09:31", "2024-03-05"), 10.0),
                                                       ("END", at("15:00", "2024-03-05"), 10.0)]], None),
    # The day an earlier table left open ends at the later table's first row.
    ("the day of an earlier table", lambda s, b: [[(s, at("09:31"), 10.0)],
                                                  [(b, at("09:31", "2024-03-05"), 10.0),
                                                   ("END", at("15:00", "2024-03-05"), 10.0)]],
     (0, "given (by an earlier table)")),
]


@pytest.mark.parametrize("engine_kind", [k for k in BENCHMARK_KINDS if k != "bond quotes"])
@pytest.mark.parametrize("case, calls_of, refused", BENCHMARK_DAY_CASES, ids=[c[0] for c in BENCHMARK_DAY_CASES])
def test_the_benchmark_day_check_follows_the_days_the_loops_settle(runtime, engines, engine_kind, case, calls_of,
                                                                     refused):
    if engine_kind == "stock snapshots" and case == "its first-day row priced 0.0":
        pytest.skip("the snapshot rows bid a cent below the price, below 0 here")
    kind = BENCHMARK_ENGINE_KINDS[engine_kind]
    benchmark = other_symbol(kind)
    seen = []
    name = "intake_benchmark_day_" + engine_kind.replace(" ", "_").replace("-", "_")
    callbacks = {kind.callback: cv.FunctionDef(lambda context, msg, indicators: seen.append(1))}
    extra = () if kind.reference is None else (False, kind.reference(kind.symbol))
    engine = cv.plugin_backtest_createBacktester(name, {**kind.config(), "benchmark": benchmark}, callbacks, *extra)
    engines.append(name)
    *earlier, last = calls_of(kind.symbol, benchmark)
    for rows in earlier:
        assert append(engine, kind.quotes(rows)) is None
    before = len(seen)
    error = append(engine, kind.quotes(last))
    if refused is None:
        assert error is None, error
        return
    row, day = refused
    symbol = last[row][0]
    assert error == unquoted_benchmark(kind, benchmark, day, row, symbol), error
    assert len(seen) == before


def nanos_past(nanos=456_789):
    """The first callback's time (09:31) moved `nanos` nanoseconds on, as a NANOTIMESTAMP."""
    return np.datetime64(at("09:31"), "ns") + np.timedelta64(nanos, "ns")


def past_int(kind, time):
    return kind.order(kind.symbol, time, 10.0, np.int64(100) if kind.name != "crypto bars" else 1, np.int64(2**32 + 1))


def outside_int(field, value, holder="LONG"):
    return PREFIX + f"The value {value} of the order field {field} is outside the range of INT; {holder} holds it."


# (engine kind, the order, its refusal): a number INT cannot hold in a code field would wrap to
# another code (2**32 + 1 to 1, a buy) and trade; a time between two milliseconds would be cut.
WIDE_ORDER_FIELD_CASES = [
    ("stock bars", past_int, outside_int("direction", 4294967297)),
    ("credit bars", past_int, outside_int("direction", 4294967297)),
    ("futures bars", past_int, outside_int("direction", 4294967297)),
    ("multi-asset bars", past_int, outside_int("direction", 4294967297)),
    ("crypto bars", past_int, outside_int("direction", 4294967297)),
    ("stock bars", lambda k, t: k.order(k.symbol, t, 10.0, np.int64(100), 2**32 + 1), outside_int("direction", 4294967297)),
    ("stock bars", lambda k, t: k.order(k.symbol, t, 10.0, np.int64(100), np.int64(-2**32 + 1)),
     outside_int("direction", -4294967295)),
    ("stock bars", lambda k, t: k.order(k.symbol, t, 10.0, np.int64(100), np.int64(2**31)), outside_int("direction", 2147483648)),
    # INT's least value is its null: a number given never becomes an empty code.
    ("stock bars", lambda k, t: k.order(k.symbol, t, 10.0, np.int64(100), np.int64(-2**31)),
     outside_int("direction", -2147483648)),
    ("stock bars", lambda k, t: k.order(k.symbol, t, 10.0, np.int64(100), 4294967297.0),
     outside_int("direction", 4294967297, "DOUBLE")),
    ("stock bars", lambda k, t: (k.symbol, t, np.int64(2**32 + 5), 10.0, np.int64(100), np.int32(1)),
     outside_int("orderType", 4294967301)),
    ("futures bars", lambda k, t: (k.symbol, "CFFEX", t, 5, 10.0, 0.0, 1, 1, np.int64(2**32)),
     outside_int("timeInForce", 4294967296)),
    ("stock bars", lambda k, t: k.order(k.symbol, nanos_past(), 10.0, np.int64(100), np.int32(1)),
     PREFIX + "The value 2024.03.04T09:31:00.000456789 of the order field timestamp is not a whole number of "
     "milliseconds, as TIMESTAMP needs; NANOTIMESTAMP holds it."),
    ("futures bars", lambda k, t: k.order(k.symbol, nanos_past(1), 10.0, 1, 1),
     PREFIX + "The value 2024.03.04T09:31:00.000000001 of the order field timestamp is not a whole number of "
     "milliseconds, as TIMESTAMP needs; NANOTIMESTAMP holds it."),
]


@pytest.mark.parametrize("engine_kind, make_order, refusal", WIDE_ORDER_FIELD_CASES,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(WIDE_ORDER_FIELD_CASES)])
def test_an_order_field_its_type_cannot_hold_exactly_is_refused_naming_the_value(runtime, engines, engine_kind,
                                                                                  make_order, refusal):
    kind = ENGINE_KINDS[engine_kind]
    _, answer = first_call_order(engines, kind, make_order)
    assert answer == refusal


def test_a_whole_millisecond_nanotimestamp_order_time_is_taken(runtime, engines):
    kind = ENGINE_KINDS["stock bars"]
    _, answer = first_call_order(engines, kind,
                                 lambda k, t: k.order(k.symbol, nanos_past(0), 10.0, np.int64(100), np.int32(1)))
    assert list(answer) == [1]


def with_direction(direction):
    return lambda kind, time: kind.order(kind.symbol, time, 10.0, np.int64(100) if kind.name != "crypto bars" else 1,
                                         direction)


def with_order_type_given(order_type):
    """The kind's order with `order_type` in its orderType field (right after the time)."""
    def make(kind, time):
        order = list(kind.order(kind.symbol, time, 10.0, np.int64(100) if kind.name != "crypto bars" else 1,
                                np.int32(1)))
        order[2 if kind.order is six_field_order else 3] = order_type
        return tuple(order)
    return make


def empty_code(field):
    return PREFIX + f"The order field {field} is empty (a null or a NaN); it takes a code."


# (engine kind, the order, its refusal): an empty code (NaN, an integer type's null) is told as
# empty, never as INT's least value, on every engine; a truth value is no number; a whole number
# past LONG is refused by that range.
EMPTY_OR_UNREADABLE_FIELD_CASES = [
    *[(kind, with_direction(value), empty_code("direction"))
      for kind in ["stock bars", "credit bars", "futures bars", "crypto bars", "bond quotes"]
      for value in [np.nan, np.int8(-128), np.int32(-2**31)]],
    *[(kind, with_order_type_given(np.int8(-128)), empty_code("orderType"))
      for kind in ["stock bars", "futures bars", "crypto bars"]],
    ("multi-asset bars", with_direction(np.int8(-128)), PREFIX + "Can't ignore param direction in stock account."),
    ("crypto bars", with_direction(None), empty_code("direction")),
    ("crypto bars", with_direction(True), PREFIX + "order direction should be an INT, but the real type is BOOL."),
    ("crypto bars", with_order_type_given(True), PREFIX + "order orderType should be an INT, but the real type is BOOL."),
    ("crypto bars", lambda k, t: (k.symbol, "", t, 5, True, 0, 0, 1, 1, 0, 0, t),
     PREFIX + "order price should be a DECIMAL128, a DOUBLE or an integer, but the real type is BOOL."),
    ("crypto bars", lambda k, t: k.order(k.symbol, t, 10.0, True, 1),
     PREFIX + "order quantity should be a DECIMAL128, a DOUBLE or an integer, but the real type is BOOL."),
    ("stock bars", with_direction(True), PREFIX + "Invalid type of column 5 in user order info, should be an integer "
     "(CHAR, SHORT, INT or LONG), but the real type is BOOL."),
    ("stock bars", lambda k, t: k.order(k.symbol, t, 10.0, 1e19, np.int32(1)),
     PREFIX + "The value 1e+19 of the order field orderQty is outside the range of LONG; DOUBLE holds it."),
    ("stock bars", lambda k, t: k.order(k.symbol, t, 10.0, -1e20, np.int32(1)),
     PREFIX + "The value -1e+20 of the order field orderQty is outside the range of LONG; DOUBLE holds it."),
    ("stock bars", with_direction(1e19), outside_int("direction", "1e+19", "DOUBLE")),
    ("crypto bars", with_direction(1e19), outside_int("direction", "1e+19", "DOUBLE")),
]


@pytest.mark.parametrize("engine_kind, make_order, refusal", EMPTY_OR_UNREADABLE_FIELD_CASES,
                         ids=[f"{c[0]}-{i}" for i, c in enumerate(EMPTY_OR_UNREADABLE_FIELD_CASES)])
def test_an_empty_or_unreadable_order_field_is_refused_for_what_it_is(runtime, engines, engine_kind, make_order,
                                                                       refusal):
    kind = ENGINE_KINDS[engine_kind]
    _, answer = first_call_order(engines, kind, make_order)
    assert answer == refusal


def test_a_call_with_one_order_past_int_numbers_none_of_its_orders(runtime, engines):
    """The second order's direction is refused before the first is numbered: the next call's order
    takes the first id."""
    kind = ENGINE_KINDS["stock bars"]
    answers = []

    def on_bar(context, msg, indicators):
        if answers:
            return
        engine, now = context["engine"], context["tradeTime"]
        both = (np.array([kind.symbol] * 2), np.array([at("09:31")] * 2), np.array([5, 5], dtype=np.int32),
                np.array([10.0, 10.0]), np.array([100, 100], dtype=np.int64), np.array([1, 2**32 + 1], dtype=np.int64))
        try:
            kind.submit(engine, both)
        except RuntimeError as error:
            answers.append(str(error))
        answers.append(kind.submit(engine, kind.order(kind.symbol, now, 10.0, np.int64(100), np.int32(1))))

    engine = kind.create("intake_past_int_ids", on_bar)
    engines.append("intake_past_int_ids")
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0)]))
    cv.plugin_backtest_appendEndMarker(engine)
    assert answers[0] == outside_int("direction", 4294967297)
    assert list(answers[1]) == [1]


def order_columns(orders):
    """A tuple of equally long columns from order tuples."""
    return tuple(np.array(values) for values in zip(*orders))


def with_order_type(order, time, order_type):
    """`order` as an order of `order_type`: every layout gives the type right after the time."""
    at_type = next(i for i, value in enumerate(order) if value is time) + 1
    return order[:at_type] + (type(order[at_type])(order_type),) + order[at_type + 1:]


def bad_direction(kind, time):
    return kind.order(kind.symbol, time, 10.0, np.int64(1), np.int32(9))


def unseen_market_buy(kind, time):
    return with_order_type(kind.order("300750.XSHE", time, 0.0, np.int64(100), np.int32(1)), time, 0)


def outside_the_reference(kind, time):
    return kind.order("XX9999", time, 10.0, np.int64(1), np.int32(1))


def direction_refusal(kind, row):
    text = PREFIX + ("Invalid order direction 9, the range should be from 1 to 8." if kind.name == "credit bars"
                     else "Invalid order direction 9.")
    return text + f" At row {row} ({kind.symbol})."


# A futures engine taking two-sided quotes (algorithm type 8): each row a bid leg and an ask leg
# around the price.
TABLE_KINDS = {**ENGINE_KINDS, "futures quotes": dataclasses.replace(
    ENGINE_KINDS["futures bars"], name="futures quotes",
    config=lambda: {**ENGINE_KINDS["futures bars"].config(), "enableAlgoOrder": True},
    order=lambda symbol, time, price, qty, direction: (symbol, "CFFEX", time, np.int32(5), np.int32(1), price - 0.2,
                                                       np.int64(1), np.int32(2), price + 0.2, np.int64(1), 0.0, 0.0,
                                                       True),
    submit_args=(np.int32(8),))}

# (engine kind, the bad row's maker, its row, the table's rows, the refusal): a row check, and a
# condition placing the row would meet (no price yet, a symbol outside the reference, for a quote
# on either leg).
REFUSED_TABLE_CASES = [
    *[(name, bad_direction, row, 1100, lambda k, r: direction_refusal(k, r))
      for name in ("stock bars", "futures bars", "credit bars") for row in (5, 1050)],
    *[("stock bars", unseen_market_buy, row, rows, lambda k, r: PREFIX + "Market data for symbol 300750.XSHE has not been "
       f"received yet, and its last price is unavailable. At row {r} (300750.XSHE).")
      for row, rows in ((1, 2), (1050, 1100))],
    *[("futures bars", outside_the_reference, row, rows,
       lambda k, r: PREFIX + f"Can't get security reference data of symbol XX9999. At row {r} (XX9999).")
      for row, rows in ((1, 2), (1050, 1100))],
    *[("futures quotes", outside_the_reference, row, rows,
       lambda k, r: PREFIX + f"Can't get security reference data of symbol XX9999. At row {r} (XX9999).")
      for row, rows in ((1, 2), (1050, 1100))],
]


@pytest.mark.parametrize("engine_kind, make_bad, bad_row, rows, refusal", REFUSED_TABLE_CASES,
                         ids=[f"{c[0]}-{c[1].__name__}-row{c[2]}" for c in REFUSED_TABLE_CASES])
def test_a_refused_order_table_changes_nothing(runtime, engines, engine_kind, make_bad, bad_row, rows, refusal):
    """Refused for any row, the table places none of its rows and takes no order id: the next order,
    the cash, the positions and the trade details are those of a run that never sent it."""
    kind = TABLE_KINDS[engine_kind]

    def run(send_table):
        answers = []

        def on_bar(context, msg, indicators):
            if answers:
                return
            engine, now = context["engine"], context["tradeTime"]
            if send_table:
                orders = [kind.order(kind.symbol, now, 10.0, np.int64(1 if kind.name == "futures bars" else 100),
                                     np.int32(1)) for _ in range(rows)]
                orders[bad_row] = make_bad(kind, now)
                try:
                    kind.submit(engine, order_columns(orders), "table")
                    answers.append(None)
                except RuntimeError as error:
                    answers.append(str(error))
            answers.append(list(kind.submit(engine, kind.order(kind.symbol, now, 10.0, np.int64(1), np.int32(1)))))

        name = "intake_refused_table"
        engine = kind.create(name, on_bar)
        engines.append(name)
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0),
                                                                   (kind.symbol, at("09:32"), 10.0)]))
        cv.plugin_backtest_appendEndMarker(engine)
        state = (str(cv.plugin_backtest_getAvailableCash(engine)), str(cv.plugin_backtest_getDailyPosition(engine)),
                 str(cv.plugin_backtest_getTradeDetails(engine)))
        cv.plugin_backtest_dropBacktestEngine(name)
        engines.remove(name)
        return answers, state

    answers, state = run(True)
    without, state_without = run(False)
    assert answers[0] == refusal(kind, bad_row)
    assert answers[1] == without[0] == [1]
    assert state == state_without


def _stock_order_table(clock, time_type):
    when = pd.Timestamp(at(clock))
    return cv.convert_table({"symbol": ["600000.XSHG"], "timestamp": [when.time() if time_type == "TIME" else when],
                             "orderType": [5], "price": [10.0], "orderQty": [100], "direction": [1], "orderId": [0]},
                            {"symbol": "STRING", "timestamp": time_type, "orderType": "INT", "price": "DOUBLE",
                             "orderQty": "LONG", "direction": "INT", "orderId": "LONG"})


def _stock_bar_quote_table(clock):
    """One bar in the layout the backtest's own stock bar engine takes."""
    names = ["symbol", "tradeTime", "open", "low", "high", "close", "volume", "amount", "upLimitPrice", "downLimitPrice"]
    values = ["600000.XSHG", pd.Timestamp(at(clock)), 10.0, 10.0, 10.0, 10.0, 100_000, 1e6, 0.0, 0.0]
    types = ["STRING", "TIMESTAMP", "DOUBLE", "DOUBLE", "DOUBLE", "DOUBLE", "LONG", "DOUBLE", "DOUBLE", "DOUBLE"]
    return cv.convert_table({n: [v] for n, v in zip(names, values)}, dict(zip(names, types)))


# A backtest's own simulator engine is fed by the backtest alone: every user door that would change
# it is refused before it changes, naming the backtest. (case, the call on the engine, dropping)
OWN_ENGINE_CALLS = [
    ("time-of-day order", lambda own: own.insert_order(_stock_order_table("09:32:30", "TIME")), False),
    ("dated order", lambda own: own.insert_order(_stock_order_table("09:32:30", "TIMESTAMP")), False),
    ("quotes", lambda own: own.insert_market(ENGINE_KINDS["stock bars"].quotes(
        [("600000.XSHG", at("09:32:30"), 10.0)])), False),
    ("reset", lambda own: own.reset(True), False),
    ("limit prices", lambda own: own.set_limit_price(cv.convert_table(
        {"symbol": ["600000.XSHG"], "up": [11.0], "down": [9.0]},
        {"symbol": "STRING", "up": "DOUBLE", "down": "DOUBLE"})), False),
    ("previous closes", lambda own: own.set_prev_close({"600000.XSHG": 10.0}), False),
    ("script insertMsg", lambda own: cv._global_exec("MatchingEngineSimulator::insertMsg(e, o, 2)",
                                                     {"e": own, "o": _stock_order_table("09:32:30", "TIME")}), False),
    ("script appendMsg order", lambda own: cv._global_exec(
        'appendMsg(getStreamEngine("intake_stock_bars_backtest"), o, 2)',
        {"o": _stock_order_table("09:32:30", "TIME")}), False),
    ("script appendMsg quotes", lambda own: cv._global_exec("appendMsg(e, q, 1)", {"e": own, "q": _stock_bar_quote_table(
        "09:32:30")}), False),
    ("script stop", lambda own: cv._global_exec("MatchingEngineSimulator::stopMatchEngine(e)", {"e": own}), True),
    ("drop", lambda own: own.drop(), True),
    ("script dropStreamEngine", lambda own: cv._global_exec('dropStreamEngine("intake_stock_bars_backtest")', {}), True),
]


@pytest.mark.parametrize("case, call, dropping", OWN_ENGINE_CALLS, ids=[c[0] for c in OWN_ENGINE_CALLS])
def test_a_backtests_own_simulator_engine_takes_nothing_from_the_user(runtime, engines, case, call, dropping):
    kind = ENGINE_KINDS["stock bars"]
    engine, refusal = run_quotes(engines, kind, [(kind.symbol, at("09:31"), 10.0), (kind.symbol, at("09:32"), 10.0)])
    assert refusal is None
    own = cv.MatchingEngineSimulator.get("intake_stock_bars_backtest")
    open_before = own.get_open_orders().to_pandas()
    with pytest.raises(RuntimeError) as raised:
        call(own)
    # (a script door puts the place in the script first)
    assert str(raised.value).splitlines()[0].endswith(
        "The matching engine intake_stock_bars_backtest belongs to backtest engine intake_stock_bars: " +
        ("it is dropped with the backtest." if dropping else "give its orders and quotes through the backtest."))
    # reads stay open, and the run goes on as if nothing had been asked
    assert own.get_open_orders().to_pandas().equals(open_before)
    assert "intake_stock_bars_backtest" in [listed[0] for listed in cv.MatchingEngineSimulator.list()]
    assert append(engine, kind.quotes([(kind.symbol, at("09:33"), 10.0)])) is None


# Each one refused by the type it comes as, before its value is read. Before: the cryptocurrency
# engine cast it to an integer (a LONG 2**32 wrapped to 0, 0.6 cut to 0, a date read as its day
# count), placing a plain order, and took a Python int every other engine refuses.
ORDER_TYPES_OF_ANOTHER_TYPE = [0, np.int64(2**32), np.int64(2**32 + 7), 0.6, -0.9, 7.0, True, "0",
                               np.datetime64("1970-01-01"), np.float64("nan"), cv.Double(2.0**32), cv.Long(0)]


@pytest.mark.parametrize("engine_kind", ["stock bars", "futures bars", "crypto bars"])
def test_the_algorithm_order_type_is_read_alike_on_every_engine(runtime, engine_kind):
    """An INT, or None for a plain order (an argument left out); a null INT is empty, not INT's least
    value."""
    base = ENGINE_KINDS[engine_kind]
    account = base.submit_args[1:]

    def answer(order_type):
        made = []
        kind = dataclasses.replace(base, submit_args=(order_type, *account))
        try:
            _, got = first_call_order(made, kind, lambda k, t: k.order(k.symbol, t, 10.0, order_quantity(k), 1))
        finally:
            for name in made:
                cv.plugin_backtest_dropBacktestEngine(name)
        return got if isinstance(got, str) else list(got)

    for order_type in ORDER_TYPES_OF_ANOTHER_TYPE:
        assert answer(order_type) == PREFIX + "OrderType must be an INT scalar.", repr(order_type)
    assert answer(cv.Int()) == PREFIX + "OrderType is empty (a null); it takes an algorithm order type."
    plain = answer(np.int32(0))
    assert answer(None) == plain
    if engine_kind == "crypto bars":
        assert plain == [1]
