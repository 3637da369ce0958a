"""A run ended by a refused table takes no more orders on any engine, with the termination text, while
its results still answer; a run ended by its end marker still takes them. Cancellations and position
updates on an ended run are refused as orders are, and initialize's second run books no update."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv
import test_backtest_bond as bond
import test_backtest_credit as credit
import test_backtest_crypto as crypto
import test_backtest_futures_options as futures
import test_backtest_multi_asset as multi

SENT = np.datetime64("2024-01-05T09:31:00.000")
STOCK = {"startDate": np.datetime64("2024-01-05"), "endDate": np.datetime64("2024-01-05"), "strategyGroup": "stock",
         "dataType": np.int32(3), "cash": 1e6}
STOCK_ORDER = ("600000.XSHG", SENT, np.int32(5), 10.0, np.int64(100), np.int32(1))
CONTRACT_ORDER = (SENT, np.int32(5), 0.1, 0.0, np.int64(1), np.int32(1), np.int32(0))
ALGO_ORDER = ("600000.XSHG", "XSHG", SENT, np.int32(5), 10.0, 0.0, 0.0, np.int32(100), np.int32(1), 0.0,
              np.int32(0), SENT)
CRYPTO_ORDER = ("BTCUSDT", "", SENT, np.int32(5), 100.0, 0.0, 0.0, 1.0, np.int32(1), 0.0, np.int32(0), SENT)


# group: (configuration, reference table, order, account), made once the runtime is up.
ENGINES = {
    "stock": lambda: (STOCK, None, STOCK_ORDER, None),
    "securityCreditAccount": lambda: (credit.config(), credit.reference(), STOCK_ORDER, None),
    "futures": lambda: (futures.config("futures", 3), cv.convert_table(futures.futures_reference(), {}),
                        ("IF2401", "CFFEX") + CONTRACT_ORDER, None),
    "option": lambda: (futures.config("option", 3), futures.option_reference(), ("10006000", "XSHG") + CONTRACT_ORDER,
                       None),
    "CFETSBond": lambda: (bond.settings(), bond.reference(),
                          ("B1", SENT, np.int32(5), np.int32(1), 99.0, np.int64(100000), 0.0, np.int64(0), np.int32(1),
                           np.int64(0), "X_BOND"), None),
    "cryptocurrency": lambda: (crypto.config(), crypto.reference(), CRYPTO_ORDER, "spot"),
    "multiAsset": lambda: ({"startDate": multi.DAYS[0], "endDate": multi.DAYS[-1], "dataType": np.int32(3),
                            "strategyGroup": "multiAsset", "cash": {"stock": 1e6, "futures": 1e6},
                            "multiAssetQuoteUnifiedInput": True}, multi.reference(), ALGO_ORDER, "stock"),
}


@pytest.fixture
def created(runtime):
    names = []

    def create(name, settings, reference):
        quote = cv.FunctionDef(lambda context, msg, indicators: None)
        engine = cv.plugin_backtest_createBacktester(name, settings, {"onSnapshot": quote, "onBar": quote}, False,
                                                     reference)
        names.append(name)
        return engine

    yield create
    for name in names:
        if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine(name)


@pytest.mark.parametrize("group", ENGINES)
def test_a_run_ended_by_a_refused_table_refuses_orders_and_still_answers(created, group):
    settings, reference, order, account = ENGINES[group]()
    engine = created(f"terminated_{group}", settings, reference)
    refused = cv.convert_table(pd.DataFrame({"symbol": ["600000.XSHG"], "x": [1.0]}), {})
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, {"stock": refused} if group == "multiAsset" else refused)
    termination = f"[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: {info.value})"
    by_account = (np.int32(0), account) if account else ()
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_submitOrder(engine, order, "late", *by_account)
    assert str(info.value) == termination
    details = cv.plugin_backtest_getTradeDetails(engine, *by_account[1:]).to_pandas()
    assert "late" not in set(details["label"])
    assert float(cv.plugin_backtest_getAvailableCash(engine, *by_account[1:]).to_python()) > 0


def test_a_run_ended_by_its_end_marker_takes_no_more_orders(created):
    engine = created("ended_stock", STOCK, None)
    cv.plugin_backtest_appendEndMarker(engine)
    # No data is left to match it: refused, with no id taken and no cash held.
    with pytest.raises(RuntimeError) as refusal:
        cv.plugin_backtest_submitOrder(engine, STOCK_ORDER, "after the end")
    assert str(refusal.value) == "[PLUGIN::BACKTEST] The engine was terminated due to receiving the END quotation."
    assert len(cv.plugin_backtest_getTradeDetails(engine).to_pandas()) == 0


def test_a_run_ended_by_its_end_marker_alone_takes_no_position(created):
    engine = created("ended_before_quotes", STOCK, None)
    cv.plugin_backtest_appendEndMarker(engine)
    with pytest.raises(RuntimeError) as refusal:
        cv.plugin_backtest_setPosition(engine, "600000.XSHG", np.int64(100), 10.0)
    assert str(refusal.value) == MARKER_END
    assert float(cv.plugin_backtest_getAvailableCash(engine).to_python()) == 1e6
    assert "longPosition" not in cv.plugin_backtest_getPosition(engine, "600000.XSHG").to_dict()


ERROR_END = "[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: ValueError: boom"
MARKER_END = "[PLUGIN::BACKTEST] The engine was terminated due to receiving the END quotation."


def without_end(kind, days):
    return cv.convert_table(kind.quotes(days).to_pandas().iloc[:-1].reset_index(drop=True), inv.kind_types(kind))


def status_log(log):
    def on_order(context, orders):
        for order in inv.as_list(orders):
            log.append(("onOrder", int(order["orderId"].to_python()), int(order["status"].to_python())))
    return cv.FunctionDef(on_order)


def resting_cancel(kind, engine, ids):
    return cv.plugin_backtest_cancelOrder(engine, "", ids, *(("", kind.account) if kind.account else ()))


# (kind, how the run ended): an error raised by the quote callback, or the end marker.
CANCEL_CASES = [(kind, how) for kind in ("stock", "stock_snapshot", "credit", "futures", "option", "multi",
                                         "crypto_spot", "bond") for how in ("error", "marker")]


@pytest.mark.parametrize("kind_name, how", CANCEL_CASES)
def test_a_cancellation_on_an_ended_run_is_refused_and_changes_nothing(engines, kind_name, how):
    kind = inv.KINDS[kind_name]()
    days = inv.WEEKDAYS[:2]
    log, sent = [], []

    def on_quote(context, msg, indicators):
        if not sent:
            price = 99.0 if kind.group == "CFETSBond" else round(kind.price * 0.95, 4)
            sent.extend(kind.submit(context["engine"], context["tradeTime"], price, kind.lot, 1, "resting"))
        elif how == "error":
            raise ValueError("boom")

    name = f"cancel_ended_{kind_name}_{how}"
    engines.append(name)
    engine = inv.create_kind(kind, name, days, {kind.quote_callback: cv.FunctionDef(on_quote),
                                                "onOrder": status_log(log)})
    quotes = kind.quotes(days)
    if how == "error":
        with pytest.raises(ValueError):
            cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    else:
        cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    heard, still_open = list(log), kind.open_orders(engine)
    with pytest.raises(RuntimeError) as refusal:
        resting_cancel(kind, engine, sent)
    assert str(refusal.value).startswith(ERROR_END if how == "error" else MARKER_END)
    # The results stay as the run left them: the resting order still listed, no callback ran.
    assert log == heard
    assert kind.open_orders(engine) == still_open
    if how == "error" and kind.group not in ("multiAsset", "cryptocurrency"):
        assert still_open == 1


def test_a_cancellation_after_a_caught_settlement_error_is_refused(engines):
    kind = inv.KINDS["stock"]()
    kind.config = dict(kind.config, isBacktestMode=False)
    days = inv.WEEKDAYS[:2]
    log, sent, answers = [], [], []

    def on_quote(context, msg, indicators):
        if not sent:
            sent.extend(kind.submit(context["engine"], context["tradeTime"], 9.5, kind.lot, 1, "resting"))
        elif str(context["tradeTime"]) == "2024.03.04T14:59:00.000" and not answers:
            try:
                cv.plugin_backtest_triggerDailySettlement(context["engine"])
            except ValueError:
                answers.append("caught")
            heard = list(log)
            try:
                resting_cancel(kind, context["engine"], sent)
                answers.append("taken")
            except RuntimeError as refusal:
                answers.append(str(refusal))
            answers.append(log == heard)

    def after_trading(context):
        raise ValueError("boom in afterTrading")

    engines.append("cancel_after_caught")
    engine = inv.create_kind(kind, "cancel_after_caught", days, {
        kind.quote_callback: cv.FunctionDef(on_quote), "onOrder": status_log(log),
        "afterTrading": cv.FunctionDef(after_trading)})
    with pytest.raises(RuntimeError):
        cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, days))
    assert answers[0] == "caught"
    assert answers[1].startswith(ERROR_END + " in afterTrading")
    assert answers[2] is True


def long_position(engine):
    position = cv.plugin_backtest_getPosition(engine, "B1").to_dict()
    return inv.plain(position["longPosition"]) if "longPosition" in position else 0


def cash(engine):
    return float(cv.plugin_backtest_getAvailableCash(engine).to_python())


def update_b1(engine):
    return cv.plugin_backtest_updatePosition(engine, "B1", np.int64(100000), 100.0)


# A bond engine in simulated trading (updatePosition needs it) over `day_count` days, registered
# for clean-up; onSnapshot does nothing unless `callbacks` gives one.
def simulated_bond(engines, kind_name, name, day_count, callbacks):
    kind = inv.KINDS[kind_name]()
    kind.config = dict(kind.config, isBacktestMode=False)
    days = inv.WEEKDAYS[:day_count]
    engines.append(name)
    callbacks = {"onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None), **callbacks}
    return kind, days, inv.create_kind(kind, name, days, callbacks)


# (bond kind, how the run ended): an error in onSnapshot, an error of the settlement the strategy
# triggered and caught (the call made inside the callback, then from outside), or the end marker.
UPDATE_CASES = [(kind, how) for kind in ("bond", "xshg_bond") for how in ("error", "caught", "marker")]


@pytest.mark.parametrize("kind_name, how", UPDATE_CASES)
def test_a_position_update_on_an_ended_run_is_refused_and_books_nothing(engines, kind_name, how):
    log, seen, inside, triggered = [], [], [], []

    def on_snapshot(context, msg, indicators):
        seen.append(str(context["tradeTime"]))
        if how == "error" and len(seen) == 2:
            raise ValueError("boom")
        # The day's last quotes reach the strategy once a later time comes: the next day's first.
        # The trigger hands the day's last quotes on first, running this callback again inside it.
        if how == "caught" and seen[-1] == "2024.03.04T14:59:00.000" and not triggered:
            triggered.append(True)
            try:
                cv.plugin_backtest_triggerDailySettlement(context["engine"])
            except ValueError:
                pass
            try:
                update_b1(context["engine"])
                inside.append("taken")
            except RuntimeError as refusal:
                inside.append(str(refusal))

    def after_trading(context):
        if how == "caught":
            raise ValueError("boom in afterTrading")

    kind, days, engine = simulated_bond(engines, kind_name, f"update_ended_{kind_name}_{how}", 2, {
        "onSnapshot": cv.FunctionDef(on_snapshot), "onOrder": status_log(log),
        "afterTrading": cv.FunctionDef(after_trading)})
    if how == "marker":
        cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, days))
        cv.plugin_backtest_appendEndMarker(engine)
    else:
        with pytest.raises((ValueError, RuntimeError)):
            cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, days))
    if how == "caught":
        assert len(inside) == 1 and inside[0].startswith(ERROR_END + " in afterTrading")
    # Nothing was booked inside the callback, nor is from outside.
    assert long_position(engine) == 0 and log == []
    start = cash(engine)
    with pytest.raises(RuntimeError) as refusal:
        update_b1(engine)
    assert str(refusal.value).startswith(MARKER_END if how == "marker" else ERROR_END)
    assert (long_position(engine), cash(engine), log) == (0, start, [])


@pytest.mark.parametrize("kind_name", ["bond", "xshg_bond"])
def test_a_position_update_in_initialize_is_booked_once(engines, kind_name):
    log, answers = [], []

    def initialize(context):
        answers.append(inv.plain(update_b1(context["engine"])))

    kind, days, engine = simulated_bond(engines, kind_name, f"update_in_initialize_{kind_name}", 1, {
        "initialize": cv.FunctionDef(initialize), "onOrder": status_log(log)})
    start = cash(engine)
    cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, days))
    # initialize runs again at the first table: it answers the first run's id and books nothing.
    assert answers == [1, 1]
    assert log == [("onOrder", 1, 1)]
    assert long_position(engine) == 100000
    assert cash(engine) >= start - 100000 * 100.0 * 1.01


# finalize runs after the last day is settled: an update there would change the account the daily
# results were taken from, so it is refused as one from outside after the end is.
@pytest.mark.parametrize("kind_name", ["bond", "xshg_bond"])
def test_a_position_update_from_finalize_is_refused_and_books_nothing(engines, kind_name):
    log, answers = [], []

    def finalize(context):
        try:
            update_b1(context["engine"])
            answers.append("taken")
        except RuntimeError as refusal:
            answers.append(str(refusal))

    kind, days, engine = simulated_bond(engines, kind_name, f"update_in_finalize_{kind_name}", 2, {
        "finalize": cv.FunctionDef(finalize), "onOrder": status_log(log)})
    cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, days))
    start = cash(engine)
    cv.plugin_backtest_appendEndMarker(engine)
    assert answers == [MARKER_END]
    assert (long_position(engine), cash(engine), log) == (0, start, [])
