"""A bond quoted without a row of the bond reference: an order on it is raised from submitOrder (or
updatePosition) before it reaches the book, so nothing of it matches and it takes no id, trade-detail
row, cash or position; the run goes on and the referenced bond trades as ever."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import test_backtest_bond as interbank
import test_backtest_bond_xshg as exchange

LOT = 100000
UNREFERENCED = "ZZ"
MISSING_TEXT = f"[PLUGIN::BACKTEST] There is no security reference data for symbol {UNREFERENCED}."


def interbank_quotes():
    """B1 and ZZ at two times, each offering a million at 100: a bid at 100.5 on ZZ would match."""
    rows = [interbank.deep_quote(symbol, interbank.day_at(0, 9, minute), 99.0, 100.0, 99.5)
            for minute in (30, 31, 32) for symbol in ("B1", UNREFERENCED)]
    return cv.convert_table(pd.DataFrame(rows), interbank.SNAPSHOT_TYPES)


def exchange_quotes():
    rows = [exchange.row(symbol, second, bid=99.0) for second in (0, 1, 2) for symbol in ("B1", UNREFERENCED)]
    rows += [exchange.row(symbol, second, ask=100.0) for second in (0, 1, 2) for symbol in ("B1", UNREFERENCED)]
    return exchange.stream(sorted(rows, key=lambda r: r["timestamp"]))


def interbank_order(symbol, time, shape):
    return {"buy": interbank.bond_order(symbol, time, 1, 100.5, LOT),
            "sell": interbank.bond_order(symbol, time, 2, ask_price=99.0, ask_qty=LOT),
            "two-sided": interbank.bond_order(symbol, time, 3, 99.0, LOT, 100.0, LOT)}[shape]


def exchange_order(symbol, time, shape):
    bid, ask = (100.5, 0.0) if shape == "buy" else (0.0, 99.0)
    return (symbol, time, np.int32(1), np.int32(1), bid, np.int64(LOT if bid else 0), ask, np.int64(LOT if ask else 0),
            np.int32(1 if shape == "buy" else 2), np.int64(0), "CFFEX_BOND")


# (engine group, settings, order shape): every door an order reaches the bond book by.
FORMS = [
    ("CFETSBond", {}, "buy"),
    ("CFETSBond", {}, "sell"),
    ("CFETSBond", {}, "two-sided"),
    ("CFETSBond", {"latency": np.int32(60000)}, "buy"),
    ("CFETSBond", {"immediateOrderConfirmation": True}, "buy"),
    ("CFETSBond", {"matchingMode": np.int32(3)}, "buy"),
    ("CFETSBond", {"matchingMode": np.int32(3)}, "sell"),
    ("XSHGBond", {}, "buy"),
    ("XSHGBond", {"latency": np.int32(1000)}, "buy"),
    ("XSHGBond", {}, "sell"),
]


@pytest.mark.parametrize("group, changes, shape", FORMS)
def test_an_order_on_a_bond_without_reference_is_raised_before_it_reaches_the_book(engines, group, changes, shape):
    interbank_group = group == "CFETSBond"
    order = interbank_order if interbank_group else exchange_order
    caught, ids = [], []

    def on_snapshot(context, msg, indicators):
        if ids:
            return
        time = msg["timestamp"].to_python()
        try:
            cv.plugin_backtest_submitOrder(context["engine"], order(UNREFERENCED, time, shape), "unreferenced")
        except RuntimeError as error:
            caught.append(str(error))
        caught.append(len(cv.plugin_backtest_backtestGetOpenOrders(context["engine"])))
        ids.extend(cv.plugin_backtest_submitOrder(context["engine"], order("B1", time, "buy"), "referenced"))

    name = f"bond_unreferenced_{group}_{len(changes)}_{shape}"
    config = {"startDate": interbank.DAYS[0] if interbank_group else exchange.DAY,
              "endDate": interbank.DAYS[0] if interbank_group else exchange.DAY, "dataType": np.int32(2),
              "strategyGroup": group, "cash": 1e8, **changes}
    reference = interbank.reference() if interbank_group else exchange.reference()
    engine = cv.plugin_backtest_createBacktester(name, config, {"onSnapshot": cv.FunctionDef(on_snapshot)}, False,
                                                 reference)
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, interbank_quotes() if interbank_group else exchange_quotes())
    cv.plugin_backtest_appendEndMarker(engine)
    assert caught == [MISSING_TEXT, 0]
    assert ids == [1]
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert set(trades["symbol"]) == {"B1"} and set(trades["orderId"]) == {1}
    assert trades["tradeQty"].sum() == LOT
    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert positions["symbol"].tolist() == ["B1"]


def test_an_update_of_a_bond_without_reference_is_raised_before_it_takes_an_id(engines):
    engine = cv.plugin_backtest_createBacktester(
        "bond_unreferenced_update", dict(interbank.run_settings(), isBacktestMode=False),
        {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)}, False, interbank.reference())
    engines.append("bond_unreferenced_update")
    with pytest.raises(RuntimeError) as refusal:
        cv.plugin_backtest_updatePosition(engine, UNREFERENCED, np.int64(LOT), 97.0)
    assert str(refusal.value) == MISSING_TEXT
    assert cv.plugin_backtest_updatePosition(engine, "B1", np.int64(LOT), 97.0) == 1
    assert set(cv.plugin_backtest_getTradeDetails(engine).to_pandas()["symbol"]) == {"B1"}
