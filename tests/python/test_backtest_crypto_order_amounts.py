"""A crypto order's price and quantity are decimal amounts: each number is read as the decimal it
stands for, whatever its Python type, its places or its exponent, and one past what the engine's
decimals of eight places hold is refused in one text whatever its type."""
from decimal import Decimal

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import _corvanecpp as cv
from test_backtest_crypto import bars, crypto, end_row  # noqa: F401  (crypto is a fixture)

WHEN = np.datetime64("2024-01-02T00:00:00.000")
PAST_PRICE = "[PLUGIN::BACKTEST] order price is out of range."
PAST_QUANTITY = "[PLUGIN::BACKTEST] order quantity is out of range."


def order(price, qty=Decimal("1")):
    return ("BTCUSDT", "", WHEN, np.int32(5), price, 0, 0, qty, np.int32(1), 0, np.int32(0), WHEN)


def frame(prices, qtys, price_dtype=object, qty_dtype=object):
    """Orders as a DataFrame, the price and quantity columns of the dtypes given (Python objects)."""
    n = len(prices)
    return pd.DataFrame({"symbol": ["BTCUSDT"] * n, "source": "", "time": [WHEN] * n, "type": np.int32(5),
                         "price": pd.Series(prices, dtype=price_dtype), "low": 0.0, "up": 0.0,
                         "qty": pd.Series(qtys, dtype=qty_dtype), "direction": np.int32(1), "slippage": 0.0,
                         "validity": np.int32(0), "expire": [WHEN] * n})


def submitted(crypto, messages, *extra):  # noqa: F811
    """What submitOrder answers for each message, sent from one bar (`extra` arguments after the
    account), and the trade details after."""
    answers = {}

    def on_bar(context, msg, indicators):
        if answers:
            return
        for what, message in messages.items():
            try:
                answers[what] = list(cv.plugin_backtest_submitOrder(context["engine"], message, what, np.int32(0),
                                                                    "spot", *extra))
            except (RuntimeError, cv.DataError) as refusal:
                answers[what] = str(refusal)

    engine = crypto("c_amounts", {"onBar": cv.FunctionDef(on_bar)}, cash={"spot": Decimal(10**20), "futures": 0, "option": 0})
    cv.plugin_backtest_appendQuotationMsg(engine, bars(1))
    cv.plugin_backtest_appendQuotationMsg(engine, end_row(1440))
    return answers, cv.plugin_backtest_getTradeDetails(engine, "spot").to_pandas()


# (the message, the prices its orders are recorded with)
TAKEN = {
    "a tuple of two scales": (order(Decimal("100.5"), Decimal("0.25")), [Decimal("100.5")]),
    "an exponent form": (order(Decimal("1E+2"), Decimal("1E+1")), [Decimal("100")]),
    "trailing zeros past 38 places": (order(Decimal("100.5" + "0" * 40)), [Decimal("100.5")]),
    "an integer past LONG": (order(10**20), [Decimal(10**20)]),
    "a NumPy integer past LONG": (order(np.uint64(2**64 - 1)), [Decimal(2**64 - 1)]),
    "a frame of two scales": (frame([Decimal("100.5"), Decimal("100.25")], [Decimal("0.5"), Decimal("0.25")]),
                              [Decimal("100.5"), Decimal("100.25")]),
    "a frame of exponent forms": (frame([Decimal("1E+2"), Decimal("101")], [Decimal("2E+0"), 1]),
                                  [Decimal("100"), Decimal("101")]),
    # A double is the decimal it was written as, past 2**53 too.
    "a float of 15 digits": (order(1234567890123.45), [Decimal("1234567890123.45")]),
    "a float past 2**53": (order(1e15), [Decimal(10**15)]),
    "a NumPy float": (order(np.float64(3e15), np.float64(0.1)), [Decimal(3 * 10**15)]),
    "a frame's float64 columns": (frame([1234567890123.45, 1e20], [0.1, 2.0], "float64", "float64"),
                                  [Decimal("1234567890123.45"), Decimal(10**20)]),
    "a frame's Arrow float64 columns": (frame([3e15], [0.5], pd.ArrowDtype(pa.float64()), pd.ArrowDtype(pa.float64())),
                                        [Decimal(3 * 10**15)]),
    # An unsigned NumPy integer is its value, whatever its size.
    "a small NumPy unsigned integer": (order(np.uint64(100), np.uint8(2)), [Decimal(100)]),
    "a frame's uint64 columns": (frame([100, 2**63 + 1], [1, 2], "uint64", "uint64"), [Decimal(100), Decimal(2**63 + 1)]),
}


def test_each_number_is_the_decimal_it_stands_for(crypto):  # noqa: F811
    answers, trades = submitted(crypto, {what: message for what, (message, _) in TAKEN.items()})
    for what, (_, prices) in TAKEN.items():
        assert isinstance(answers[what], list) and len(answers[what]) == len(prices), (what, answers[what])
        sent = trades[trades["orderId"].isin([int(i.to_python()) for i in answers[what]])].drop_duplicates("orderId").sort_values("orderId")
        assert list(sent["orderPrice"]) == prices, what


# One past the range in every Python type, as a price or a quantity, of one order or a frame's row.
PAST = [10**31, 1e31, Decimal(10**31), Decimal("1E+31"), 10**40, 1e40, Decimal(10**40), Decimal("1E+40"),
        Decimal("9" * 39), Decimal("1E+400"), Decimal("1" + "0" * 31 + ".000000001"), Decimal("1" + "0" * 31 + "." + "0" * 19 + "1"),
        Decimal("1" + "0" * 40 + "." + "0" * 39 + "1")]


@pytest.mark.parametrize("value", PAST, ids=lambda v: f"{type(v).__name__} {v!r}"[:40])
def test_a_number_past_the_range_is_refused_in_one_text_whatever_its_type(crypto, value):  # noqa: F811
    answers, _ = submitted(crypto, {"price": order(value), "quantity": order(Decimal("100"), value),
                                    "negative price": order(-value),
                                    "a frame's price": frame([Decimal("100"), value], [1, 1]),
                                    "a frame's quantity": frame([Decimal("100"), Decimal("101")], [1, value])})
    assert answers == {"price": PAST_PRICE, "quantity": PAST_QUANTITY, "negative price": PAST_PRICE,
                       "a frame's price": PAST_PRICE, "a frame's quantity": PAST_QUANTITY}


def test_a_trailing_none_is_an_argument_left_out(crypto):  # noqa: F811
    answers, trades = submitted(crypto, {"order": order(Decimal("100"))}, None)
    assert isinstance(answers["order"], list) and len(answers["order"]) == 1, answers


# A NumPy column of doubles or unsigned integers is read as one block where every value has eight
# places at most; any other value (a NaN, more places, past the range) sends it value by value. Both
# ways read a number as the same value in a column of Python objects does.
COLUMN_CASES = {
    "doubles on eighth places": ([100.5, 1e20, 0.00000001, 123456789012345.67], [0.1, 2.0, 3.5, 1e-8], "float64"),
    "a double of more places": ([100.5, 0.1 + 0.2], [1.0, 2.0], "float64"),
    "a quantity below an eighth place": ([100.5, 101.0], [1.0, 1e-9], "float64"),
    "a NaN": ([100.5, float("nan")], [1.0, 2.0], "float64"),
    "a price past the range": ([100.5, 2e30], [1.0, 2.0], "float64"),
    "unsigned integers": ([100, 2**64 - 1], [1, 2], "uint64"),
    "small unsigned integers": ([100, 200], [1, 2], "uint8"),
}


def test_a_numpy_column_reads_as_its_values_one_by_one(crypto):  # noqa: F811
    messages = {}
    for what, (prices, qtys, dtype) in COLUMN_CASES.items():
        messages[what] = frame(prices, qtys, dtype, dtype)
        messages[what + " (objects)"] = frame(list(np.array(prices, dtype)), list(np.array(qtys, dtype)))
    answers, trades = submitted(crypto, messages)

    def recorded(answer):
        if not isinstance(answer, list):
            return answer
        sent = trades[trades["orderId"].isin([int(i.to_python()) for i in answer])].drop_duplicates("orderId")
        return [(str(p), str(q)) for p, q in zip(sent.sort_values("orderId")["orderPrice"], sent.sort_values("orderId")["orderQty"])]

    for what in COLUMN_CASES:
        assert recorded(answers[what]) == recorded(answers[what + " (objects)"]), what
    assert isinstance(answers["doubles on eighth places"], list)
