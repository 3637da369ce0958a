"""An empty order id (None, pd.NA, a LONG null) names no order in every form a list takes: a list
holding only such ids cancels and lists nothing, where the empty list (or None) selects every open
order of the symbol and label; a lone null in the list's place other than None is refused as a lone
id is. An id lost upstream must not widen a cancellation of one order to all of them."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

DAYS = inv.WEEKDAYS[:1]
KIND_NAMES = ["stock", "credit", "futures", "option", "multi", "bond", "crypto_spot"]
# Every form of a list holding empty ids only.
EMPTY_ID_LISTS = {"[None]": lambda: [None], "[pd.NA]": lambda: [pd.NA], "[None, None]": lambda: [None, None],
                  "object array": lambda: np.array([None], dtype=object),
                  "Series": lambda: pd.Series([None], dtype=object),
                  "LONG null": lambda: np.array([np.iinfo(np.int64).min], dtype=np.int64)}
# A lone null in the list's place other than None: refused as a lone id is, never read as no list.
LONE_NULLS = {"pd.NA": lambda: pd.NA, "pd.NA in a 0-d array": lambda: np.array(pd.NA, dtype=object),
              "LONG null scalar": lambda: np.int64(np.iinfo(np.int64).min), "NaN scalar": lambda: float("nan"),
              "an id scalar": lambda: np.int64(1)}
LONE_REFUSAL = "[PLUGIN::BACKTEST] Invalid data form of argument orders, should be VECTOR."


def listed_ids(found):
    """The order ids of a backtestGetOpenOrders answer (a table, or a vector of dictionaries)."""
    if hasattr(found, "to_pandas"):
        return [int(i) for i in found.to_pandas()["orderId"]]
    return [int(inv.plain(order["orderId"])) for order in inv.as_list(found)]


@pytest.mark.parametrize("kind_name", KIND_NAMES)
def test_an_empty_order_id_names_no_order(engines, kind_name):
    kind = inv.KINDS[kind_name]()
    name = f"empty_ids_{kind_name}"
    engines.append(name)
    symbol = kind.order(DAYS[0], kind.price, kind.lot, 1)[0]
    account = (kind.account,) if kind.account else ()
    # Bought well below the quotes: the orders stay open.
    resting = round(round(kind.price * 0.95 / kind.tick) * kind.tick, 6)
    ids, seen, steps = [], {}, []

    def open_ids(engine, selection):
        extra = (False,) if kind_name == "multi" else ()
        return listed_ids(cv.plugin_backtest_backtestGetOpenOrders(engine, symbol, selection, "", *extra, *account))

    def cancel(engine, selection):
        cv.plugin_backtest_cancelOrder(engine, symbol, selection, "", *account)

    def refusals(call, engine, selection):
        try:
            call(engine, selection)
        except RuntimeError as refused:
            return str(refused)
        return "taken"

    def quote(context, msg, indicators=None):
        if kind_name == "bond" and "B1" not in str(msg):
            return
        engine, step = context["engine"], len(steps)
        steps.append(step)
        if step == 0:
            for _ in range(3):
                ids.extend(kind.submit(engine, context["tradeTime"], resting, kind.lot, 1, "resting"))
        elif step == 1:
            for form, make in EMPTY_ID_LISTS.items():
                seen[form] = open_ids(engine, make())
                cancel(engine, make())
            for form, make in LONE_NULLS.items():
                seen[form] = (refusals(open_ids, engine, make()), refusals(cancel, engine, make()))
            seen["[] lists"] = open_ids(engine, [])
            seen["None lists"] = open_ids(engine, None)
            seen["Void lists"] = open_ids(engine, cv.Void())
            cancel(engine, [ids[1], None])
        elif step == 2:
            seen["left"] = open_ids(engine, [])
    engine = inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(quote)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert len(ids) == 3
    assert {form: seen[form] for form in EMPTY_ID_LISTS} == {form: [] for form in EMPTY_ID_LISTS}
    assert {form: seen[form] for form in LONE_NULLS} == {form: (LONE_REFUSAL,) * 2 for form in LONE_NULLS}
    assert seen["[] lists"] == seen["None lists"] == seen["Void lists"] == ids
    # The empty id beside a real one is passed over: only that one is cancelled.
    assert seen["left"] == [ids[0], ids[2]]
    trades = kind.query("getTradeDetails", engine).to_pandas()
    assert list(trades.loc[trades["orderStatus"] == 2, "orderId"]) == [ids[1]]
