"""Orders sent in every phase of a run: those sent after the day's matching has ended (from
afterTrading or finalize) are refused at once and hold nothing; the credit account's lot rule; a
maintenance stop a strategy catches still ends the run; crypto market orders in every direction; an
error of the end marker's callbacks named by later calls."""
import contextlib
import datetime

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv
import test_backtest_credit as credit

DAYS = (inv.MONDAY, inv.TUESDAY)
REFUSED_LATE = "The day's matching has ended: an order sent from afterTrading, finalize or the onOrder of the day's end is refused."


def start_cash(kind):
    cash = kind.config["cash"]
    return cash[kind.account] if isinstance(cash, dict) else cash


@pytest.mark.parametrize("kind_name", list(inv.KINDS))
def test_an_order_sent_after_the_days_matching_is_refused_and_holds_nothing(engines, kind_name):
    """A buy the next morning's quotes would fill, sent from each day's afterTrading and from
    finalize: refused with its reason, nothing reserved or left open, every daily row adds up. The
    order's own time lies years from the run (before it on Monday, after it later); the refusal's
    row carries the time the callback saw, the last quote's, for both its stamps."""
    kind = inv.KINDS[kind_name]()
    sent, heard, seen = [], [], {}
    closes = iter(DAYS)

    def send(context, label, day):
        price = round(kind.price + 5 * kind.tick, 6)
        stamp = np.datetime64("2020-01-01T10:00", "ms") if day == DAYS[0] else np.datetime64("2030-01-01T10:00", "ms")
        ids = kind.submit(context["engine"], stamp, price, kind.lot, 1, label)
        sent.extend(ids)
        seen.update((i, pd.Timestamp(context["tradeTime"].to_python())) for i in ids)

    def on_order(context, orders):
        for o in inv.as_list(orders):
            heard.append((int(o["orderId"].to_python()), int(o["status"].to_python())))

    callbacks = {kind.quote_callback: cv.FunctionDef(lambda context, msg, indicators: None),
                 "onOrder": cv.FunctionDef(on_order),
                 "afterTrading": cv.FunctionDef(lambda context: send(context, "afterTrading", next(closes))),
                 "finalize": cv.FunctionDef(lambda context: send(context, "finalize", DAYS[-1]))}
    name = f"late_{kind_name}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, callbacks)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert len(sent) == 3
    # The crypto engine's orders live across dates: Monday's is matched on Tuesday.
    crypto = kind.group == "cryptocurrency"
    refused = sent[1:] if crypto else sent
    trades = kind.query("getTradeDetails", engine).to_pandas()
    status = "orderStatus" if "orderStatus" in trades else "status"
    mine = trades[trades["orderId"].isin(refused)]
    assert sorted(mine["orderId"]) == sorted(refused), mine     # one row each: refused
    assert set(mine[status]) == {-1}
    if "orderInfo" in mine:
        assert set(mine["orderInfo"]) == {REFUSED_LATE}
    for column in ("sendTime", "tradeTime"):
        assert dict(zip(mine["orderId"], mine[column])) == {i: seen[i] for i in refused}, (column, mine)
    assert sorted(h for h in heard if h[0] in refused) == sorted((i, -1) for i in refused)
    assert kind.open_orders(engine) == 0
    daily = kind.query("getDailyTotalPortfolios", engine).to_pandas()
    assert len(daily) == 2
    if crypto:
        assert trades[trades["orderId"] == sent[0]][status].iloc[-1] == 1
        return
    assert float(inv.plain(kind.query("getAvailableCash", engine))) == pytest.approx(start_cash(kind))
    assert daily["totalEquity"].tolist() == pytest.approx([start_cash(kind)] * 2)


def test_an_order_sent_from_before_trading_waits_for_the_days_quotes(engines):
    """beforeTrading opens the day: its order is taken and filled by the day's first bar."""
    kind = inv.stock_kind()
    sent = []
    days = iter(DAYS)
    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None),
                 "beforeTrading": cv.FunctionDef(lambda context: sent.extend(
                     kind.submit(context["engine"], inv.at(next(days), "09:30"), 10.05, 100, 1, "early")))}
    engines.append("early_stock")
    engine = inv.create_kind(kind, "early_stock", DAYS, callbacks)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades.groupby("orderId")["orderStatus"].last().to_dict() == {sent[0]: 1, sent[1]: 1}


# ---- the credit account's lot rule ----

@pytest.mark.parametrize("mode", [1, 3])
@pytest.mark.parametrize("direction, qty, held, refused", [
    (1, 150, 0, True), (3, 150, 0, True), (4, 150, 0, True), (4, 50, 0, True), (4, 19_990, 0, True),
    (1, 200, 0, False), (4, 200, 0, False),
    (2, 150, 1000, True),            # an odd part of a larger holding
    (2, 1000, 1000, False),
    (2, 1050, 1050, False),          # the whole holding, odd lot included
    (2, 150, 1050, True),
    (8, 150, 1000, True),
    # A buy-back is a purchase: whole lots, also for the last odd shares lent (direction 7 returns
    # those from held shares).
    (8, 1050, 1050, True),
    (8, 1000, 1000, False),
])
def test_the_credit_account_takes_odd_lots_only_to_close_a_whole_position(engines, mode, direction, qty, held,
                                                                          refused):
    bars = []

    def on_bar(context, msg, indicators):
        bars.append(True)
        opening = 4 if direction == 8 else 1
        if len(bars) == 1 and held % 100 == 0 and held:
            credit.order(context, opening, 10.0, held)
        if len(bars) == 3:      # the next day: what the opening order bought or borrowed is closable
            credit.order(context, direction, 10.0, qty, sent_at=credit.at(credit.MONDAY, 31))

    name = f"credit_lot_{mode}_{direction}_{qty}_{held}"
    settings = credit.config(matchingMode=np.int32(mode), cash=1e6, outputOrderInfo=True)
    if held % 100 and direction == 8:      # an odd holding is one held before the run
        settings["setLastDayPosition"] = credit.initial_positions(secuLendingPosition=held,
                                                                  secuLendingSellValue=held * 10.0)
    elif held % 100:
        settings["setLastDayPosition"] = credit.initial_positions(marginSecuPosition=held, marginSecuAvgPrice=10.0)
    engine = credit.run(name, engines, settings,
                        {"onBar": cv.FunctionDef(on_bar)},
                        [(credit.FRIDAY, 31, 10.0), (credit.FRIDAY, 32, 10.0), (credit.MONDAY, 31, 10.0),
                         (credit.MONDAY, 32, 10.0)])
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    last = trades.groupby("orderId")["orderStatus"].last()
    assert set(last.iloc[:-1]) <= {1}, trades[["orderId", "direction", "orderStatus", "orderInfo"]]
    assert last.iloc[-1] == (-1 if refused else 1), trades[["orderId", "direction", "orderStatus", "orderInfo"]]
    if refused:
        assert trades["orderInfo"].iloc[-1] == "The order qty does not match the requirements."


# ---- a maintenance stop the strategy catches ----

def test_a_maintenance_stop_caught_by_the_strategy_still_ends_the_run(engines):
    caught = []

    def on_bar(context, msg, indicators):
        if not caught:
            caught.append(None)
            credit.order(context, 3, 10.0, 1000)
            return
        try:
            credit.order(context, 1, 1.5, 1)
        except RuntimeError as error:
            caught.append(str(error))

    with pytest.raises(RuntimeError) as info:
        credit.run("credit_caught_stop", engines, credit.config(cash=10000.0), {"onBar": cv.FunctionDef(on_bar)},
                   [(credit.FRIDAY, 31, 10.0), (credit.FRIDAY, 32, 1.5), (credit.FRIDAY, 33, 1.5)])
    assert str(info.value) == credit.STOP
    assert caught == [None, credit.STOP]
    engine = cv.plugin_backtest_getBacktestEngineList()["credit_caught_stop"]
    assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()) == 1
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendEndMarker(engine)
    assert credit.STOP in str(info.value)


def test_an_order_filled_as_the_caught_stop_comes_ends_once(engines):
    """The stop comes from an order sent in onTrade of a fill and the strategy catches it: the filled
    order keeps its one ending, and the settlement the stop runs gives it no -3 after it."""
    fills, caught, heard = [], [], []

    def on_bar(context, msg, indicators):
        if not fills and not heard:
            credit.order(context, 1, 1.5, 100)       # rests until the price falls to 1.5
            credit.order(context, 3, 10.0, 1000)

    def on_trade(context, trades):
        fills.append(None)
        if len(fills) == 2:      # the resting buy fills at 1.5: the account is under the line
            try:
                credit.order(context, 1, 1.5, 100, sent_at=context["tradeTime"].to_python())
            except RuntimeError as error:
                caught.append(str(error))

    def on_order(context, orders):
        heard.extend((o["orderId"].to_python(), o["status"].to_python()) for o in inv.as_list(orders))

    with pytest.raises(RuntimeError, match="maintenanceMargin is"):
        credit.run("credit_stop_in_on_trade", engines, credit.config(cash=10000.0, matchingMode=np.int32(1)),
                   {"onBar": cv.FunctionDef(on_bar), "onTrade": cv.FunctionDef(on_trade),
                    "onOrder": cv.FunctionDef(on_order)},
                   [(credit.FRIDAY, 31, 10.0), (credit.FRIDAY, 32, 10.0), (credit.FRIDAY, 33, 1.5),
                    (credit.FRIDAY, 34, 1.5)])
    assert len(caught) == 1 and "maintenanceMargin is" in caught[0]
    assert [h for h in heard if h[0] == 1] == [(1, 4), (1, 1)]
    engine = cv.plugin_backtest_getBacktestEngineList()["credit_stop_in_on_trade"]
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades[trades["orderId"] == 1]["orderStatus"].tolist() == [4, 1]


def credit_orders(context, rows):
    """Several orders in one submission: (direction, price, quantity) each, limit orders."""
    now = context["tradeTime"].to_python()
    table = pd.DataFrame({"symbol": "600000.XSHG", "time": [now] * len(rows), "orderType": np.int32(5),
                          "price": [r[1] for r in rows], "qty": np.array([r[2] for r in rows], dtype=np.int64),
                          "direction": np.array([r[0] for r in rows], dtype=np.int32)})
    return cv.plugin_backtest_submitOrder(context["engine"], cv.convert_table(table, {"time": "TIMESTAMP"}))


@pytest.mark.parametrize("mode, batch, stop, statuses", [
    # A margin buy filled at 10, then the price falls to 1.5: the next order meets the line.
    (3, False, credit.STOP, [1, -1]),
    (1, False, credit.STOP, [4, 1, -1]),
    # One submission: its open margin buy of 9,000 at 10 counts as debt at once, so the order after
    # it meets the line; the margin buy is still open when the stop settles the day.
    (1, True, credit.STOP.replace("1.149700", "1.111111"), [-1, -3]),
], ids=["matching mode 3", "matching mode 1", "one submission"])
def test_the_order_that_meets_the_credit_stop_ends_with_it(engines, mode, batch, stop, statuses):
    """The order that met the stop has its id: it ends rejected with the stop's text, in the trade
    details and in onOrder, after the rows of the order sent before it, and the run still stops with
    the stop. A later order the strategy sends after catching the stop takes no id and no row."""
    heard, caught = [], []

    def on_bar(context, msg, indicators):
        bars = len(caught) + 1
        caught.append(None)
        try:
            if batch:
                credit_orders(context, [(3, 10.0, 9000), (1, 10.0, 100)])
            elif bars == 1:
                credit.order(context, 3, 10.0, 1000, sent_at=context["tradeTime"].to_python())
            else:
                credit.order(context, 1, 1.5, 100, sent_at=context["tradeTime"].to_python())
        except RuntimeError as error:
            caught[-1] = str(error)
            with pytest.raises(RuntimeError, match="maintenanceMargin is"):
                credit.order(context, 1, 1.5, 100, sent_at=context["tradeTime"].to_python())

    def on_order(context, orders):
        heard.extend((int(o["orderId"].to_python()), int(o["status"].to_python())) for o in inv.as_list(orders))

    name = f"credit_order_at_stop_{mode}_{batch}"
    with pytest.raises(RuntimeError) as info:
        credit.run(name, engines, credit.config(cash=10000.0 if not batch else 100000.0,
                                                matchingMode=np.int32(mode), outputOrderInfo=True),
                   {"onBar": cv.FunctionDef(on_bar), "onOrder": cv.FunctionDef(on_order)},
                   [(credit.FRIDAY, 31, 10.0), (credit.FRIDAY, 32, 1.5), (credit.FRIDAY, 33, 1.5)])
    assert str(info.value) == stop
    assert caught[-1] == stop
    engine = cv.plugin_backtest_getBacktestEngineList()[name]
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert trades["orderStatus"].tolist() == statuses, trades
    met = trades[trades["orderId"] == 2]
    assert met["orderStatus"].tolist() == [-1], trades
    assert met["orderInfo"].tolist() == [stop.removeprefix("[PLUGIN::BACKTEST] ")]
    assert [h for h in heard if h[0] == 2] == [(2, -1)], heard
    assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()) == 1


UNQUOTED = "[PLUGIN::BACKTEST] Market data for symbol 600001.XSHG has not been received yet, and its last price is unavailable."


@pytest.mark.parametrize("group", ["stock", "securityCreditAccount"])
@pytest.mark.parametrize("mode", [1, 3])
@pytest.mark.parametrize("rows, raised_at", [
    # (symbol, orderType, direction) each; the order that needs a price the symbol has not had raises.
    ([("600001.XSHG", 0, 1)], 0),
    ([("600001.XSHG", 5, 1)], 0),             # under matchingMode 3 only: filled at once at a quoted price
    ([("600000.XSHG", 5, 1), ("600001.XSHG", 0, 1), ("600000.XSHG", 5, 1)], 1),
])
def test_a_raised_order_gives_its_id_back(engines, group, mode, rows, raised_at):
    """An order that raises before it is recorded or told takes no id, nor do the orders after it in
    its submission: the next order gets the id it would have had, and every id has its row. The stock
    engine checks a market order's price for the whole submission first: refused whole, it places
    none of its orders."""
    if rows[raised_at][1] == 5 and mode != 3:
        pytest.skip("a limit order waits for the symbol's quotes under matchingMode 1")
    refused_whole = group == "stock" and rows[raised_at][1] != 5
    placed = 0 if refused_whole else raised_at
    refusal = UNQUOTED + (f" At row {raised_at} ({rows[raised_at][0]})." if refused_whole and len(rows) > 1 else "")
    heard, sent = [], []

    def on_bar(context, msg, indicators):
        if sent:
            return
        now = context["tradeTime"].to_python()
        table = pd.DataFrame({"symbol": [r[0] for r in rows], "time": [now] * len(rows),
                              "orderType": np.array([r[1] for r in rows], dtype=np.int32), "price": 10.0,
                              "qty": np.int64(100), "direction": np.array([r[2] for r in rows], dtype=np.int32)})
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_submitOrder(context["engine"], cv.convert_table(table, {"time": "TIMESTAMP"}))
        assert str(info.value) == refusal
        sent.extend(credit.order(context, 1, 10.0, 100, sent_at=now).to_list())

    def on_order(context, orders):
        heard.extend(int(o["orderId"].to_python()) for o in inv.as_list(orders))

    settings = credit.config(matchingMode=np.int32(mode), outputOrderInfo=True, strategyGroup=group)
    if group == "stock":
        for key in ("lineOfCredit", "marginTradingInterestRate", "secuLendingInterestRate", "maintenanceMargin"):
            settings.pop(key)
    name = f"raised_order_id_{group}_{mode}_{len(rows)}_{rows[raised_at][1]}"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar),
                                                                  "onOrder": cv.FunctionDef(on_order)},
                                                 False, credit.reference() if group != "stock" else None)
    table, end = credit.bars([(credit.FRIDAY, 31, 10.0), (credit.FRIDAY, 32, 10.0)])
    cv.plugin_backtest_appendQuotationMsg(engine, table)
    cv.plugin_backtest_appendQuotationMsg(engine, end)
    assert sent == [placed + 1]
    recorded = sorted(set(cv.plugin_backtest_getTradeDetails(engine).to_pandas()["orderId"]))
    assert recorded == list(range(1, placed + 2)) and sorted(set(heard)) == recorded


@pytest.mark.parametrize("kind_name", ["stock", "futures", "option", "multi", "bond"])
@pytest.mark.parametrize("callback", ["onTrade", "onOrder"])
def test_a_fill_whose_callback_raises_leaves_no_open_order(engines, kind_name, callback):
    """The strategy raises in the callback of a fill: the run ends with its error, and the filled
    order is not listed as open after it."""
    kind = inv.KINDS[kind_name]()
    sent = []

    def quote(context, msg, indicators):
        if not sent:
            sent.extend(kind.submit(context["engine"], context["tradeTime"].to_python(), kind.price, kind.lot, 1, "x"))

    def fail_on_fill(context, message):
        if callback == "onTrade" or any(int(o["status"].to_python()) == 1 for o in inv.as_list(message)):
            raise ValueError("the strategy failed")

    name = f"raising_{callback}_{kind_name}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(quote),
                                                callback: cv.FunctionDef(fail_on_fill)})
    with pytest.raises(Exception, match="the strategy failed"):
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    status = "orderStatus" if "orderStatus" in trades else "status"
    assert trades[status].tolist() == [4, 1]
    assert kind.open_orders(engine) == 0


# ---- crypto market orders ----

@pytest.mark.parametrize("account, direction", [("spot", 1), ("spot", 3), ("futures", 1), ("futures", 2),
                                                ("futures", 3), ("futures", 4)])
def test_a_crypto_market_order_is_priced_at_the_last_price_in_every_direction(engines, account, direction):
    kind = inv.crypto_kind(account)
    outcome = []

    def on_bar(context, msg, indicators):
        if outcome:
            return
        engine = context["engine"]
        t = context["tradeTime"]
        symbol = kind.order(t, 0.0, 1.0, 1)[0]
        if direction in (3, 4):      # something to close first
            opening = {3: 1, 4: 2}[direction] if account == "futures" else 1
            cv.plugin_backtest_submitOrder(engine, (symbol, "", t, np.int32(5), 101.0, 0.0, 0.0, 1.0,
                                                    np.int32(opening), 0.0, np.int32(0), t), "open", np.int32(0),
                                           account)
        market = (symbol, "", t, np.int32(0), 0.0, 0.0, 0.0, 1.0, np.int32(direction), 0.0, np.int32(0), t)
        outcome.append(list(cv.plugin_backtest_submitOrder(engine, market, "market", np.int32(0), account)))

    name = f"crypto_market_{account}_{direction}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    trades = cv.plugin_backtest_getTradeDetails(engine, account).to_pandas()
    mine = trades[trades["orderId"] == outcome[0][0]]
    assert len(mine) and mine["orderPrice"].iloc[0] == pytest.approx(100.0), mine


# ---- an error of the end marker's callbacks ----

@pytest.mark.parametrize("callback", ["afterTrading", "finalize"])
@pytest.mark.parametrize("ending", ["appendEndMarker", "END row"])
def test_an_error_of_the_ending_callbacks_is_named_by_later_calls(engines, callback, ending):
    days_ended = []

    def fail(context):
        days_ended.append(None)
        if callback == "finalize" or len(days_ended) == len(DAYS):     # the run's last day
            raise ValueError("the strategy failed")

    kind = inv.stock_kind()
    name = f"end_error_{callback}_{ending.replace(' ', '_')}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {"onBar": cv.FunctionDef(lambda context, msg, indicators: None),
                                                callback: cv.FunctionDef(fail)})
    table = kind.quotes(DAYS).to_pandas()
    if ending == "appendEndMarker":
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table.iloc[:-1], inv.BAR_TYPES))
    with pytest.raises(Exception) as info:
        if ending == "appendEndMarker":
            cv.plugin_backtest_appendEndMarker(engine)
        else:
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, inv.BAR_TYPES))
    error = str(info.value)
    assert "the strategy failed" in error
    for later in (lambda: cv.plugin_backtest_appendEndMarker(engine),
                  lambda: cv.plugin_backtest_submitOrder(engine, kind.order(inv.at(DAYS[0], "09:31"), 10.0, 100, 1),
                                                         "later")):
        with pytest.raises(RuntimeError) as info:
            later()
        refusal = str(info.value)
        assert refusal.startswith("[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: ")
        assert error in refusal


@pytest.mark.parametrize("caught", [True, False])
@pytest.mark.parametrize("sender", ["onBar", "onTrade", "onOrder", "onTimer", "onBar of the last bar",
                                    "onTimer of the last bar"])
def test_a_maintenance_stop_ends_the_day_and_the_run_outside_the_refused_order(engines, capfd, sender, caught):
    """afterTrading and finalize of the stop run once, after the callback whose order met the stop
    has returned: never inside that refused submitOrder. The last bar goes out after the "END" row
    has been read, and a stop there ends the run as any other does. The log calls the stop no
    failure to apply fills: what the refused submission had queued is applied."""
    inside, calls, resting = [], [], []

    @contextlib.contextmanager
    def running(name):
        inside.append(name)
        try:
            yield
        finally:
            inside.pop()

    def under_the_line(context):
        if any(isinstance(c, tuple) and c[0] == "refused" for c in calls):
            return
        try:
            credit.order(context, 1, 1.5, 100, sent_at=context["tradeTime"].to_python())
        except RuntimeError:
            if not caught:
                raise
        calls.append(("refused", list(inside)))

    def on_bar(context, msg, indicators):
        with running("onBar"):
            calls.append("bar")
            bars = calls.count("bar")
            if bars == 1:
                # Rests until the price falls to 1.5, where the margin buy puts the account under
                # the line.
                resting.extend(int(i) for i in np.atleast_1d(credit.order(context, 1, 1.5, 100)))
                credit.order(context, 3, 10.0, 1000)
            elif (bars == 3 and sender == "onBar") or (bars == 4 and sender == "onBar of the last bar"):
                under_the_line(context)

    def on_timer(context, msg, indicators):
        with running("onTimer"):
            minute = np.datetime64(context["tradeTime"].to_python(), "m").astype(object).minute
            if sender == f"onTimer{'' if minute == 33 else ' of the last bar'}" and minute in (33, 34):
                under_the_line(context)

    def on_trade(context, trades):
        with running("onTrade"):
            if sender == "onTrade" and any(int(t["orderId"].to_python()) in resting for t in inv.as_list(trades)):
                under_the_line(context)

    def on_order(context, orders):
        with running("onOrder"):
            filled = [o for o in inv.as_list(orders) if int(o["status"].to_python()) == 1]
            if sender == "onOrder" and any(int(o["orderId"].to_python()) in resting for o in filled):
                under_the_line(context)

    def ending(name):
        def callback(context):
            calls.append((name, list(inside)))
        return cv.FunctionDef(callback)

    name = f"credit_stop_{sender.replace(' ', '_')}_{caught}"
    timer = cv.FunctionDef(on_timer)
    callbacks = {"onBar": cv.FunctionDef(on_bar), "onTrade": cv.FunctionDef(on_trade),
                 "onOrder": cv.FunctionDef(on_order), "afterTrading": ending("afterTrading"),
                 "finalize": ending("finalize"),
                 "onTimer": cv.convert_dictionary({datetime.time(9, 33): timer, datetime.time(9, 34): timer},
                                                  "SECOND", "ANY", True)}
    with pytest.raises(RuntimeError) as info:
        credit.run(name, engines, credit.config(cash=10000.0, matchingMode=np.int32(1)),
                   callbacks, [(credit.FRIDAY, 31, 10.0), (credit.FRIDAY, 32, 10.0), (credit.FRIDAY, 33, 1.5),
                               (credit.FRIDAY, 34, 1.5)])
    assert "maintenanceMargin is" in str(info.value)
    assert "Fail to apply the fills" not in capfd.readouterr().err
    endings = [c for c in calls if isinstance(c, tuple) and c[0] in ("afterTrading", "finalize")]
    assert endings == [("afterTrading", []), ("finalize", [])], calls
    # The stop's settlement completed: the day has its row.
    engine = cv.plugin_backtest_getBacktestEngineList()[name]
    assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()) == 1
    if caught:
        # The callback went on after the refusal, and only then did the day end.
        refused = [i for i, c in enumerate(calls) if isinstance(c, tuple) and c[0] == "refused"]
        assert refused and refused[0] < calls.index(endings[0]), calls


# ---- an order still open when its day (or the data) ends ----

RESTING_KINDS = [k for k in inv.KINDS if not k.endswith("mode3")]


@pytest.mark.parametrize("kind_name", RESTING_KINDS)
def test_an_order_open_when_its_day_or_the_data_ends_is_told_to_onOrder(engines, kind_name):
    """A buy below every quote rests until the day's settlement (crypto: the run's end) ends it with
    -3; onOrder hears that ending as it hears every other, an order sent from there is refused, and
    nothing stays open or reserved."""
    kind = inv.KINDS[kind_name]()
    sent, heard = [], []

    def quote(context, msg, indicators):
        if not sent:
            price = round(kind.price - 50 * kind.tick, 6)
            sent.extend(kind.submit(context["engine"], context["tradeTime"].to_python(), price, kind.lot, 1, "rest"))

    def on_order(context, orders):
        for o in inv.as_list(orders):
            heard.append((int(o["orderId"].to_python()), int(o["status"].to_python())))
            if sent and heard[-1] == (sent[0], -3):      # the day's (or the run's) matching has ended
                late.extend(kind.submit(context["engine"], context["tradeTime"].to_python(), kind.price, kind.lot,
                                        1, "late"))

    late = []
    name = f"resting_{kind_name}"
    engines.append(name)
    engine = inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(quote),
                                                "onOrder": cv.FunctionDef(on_order)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    status = "orderStatus" if "orderStatus" in trades else "status"
    assert set(trades[trades["orderId"] == sent[0]][status]) & {1, 2, -1} == set(), trades
    assert trades[trades["orderId"] == sent[0]][status].iloc[-1] == -3, trades
    assert [s for i, s in heard if i == sent[0]][-1:] == [-3], heard
    # An order sent from that onOrder is refused at once, and told.
    assert trades[trades["orderId"].isin(late)][status].tolist() == [-1], trades
    assert [s for i, s in heard if i in late] == [-1], heard
    assert kind.open_orders(engine) == 0


# ---- a futures maintenance stop met by a fill ----

def test_a_fill_that_meets_the_futures_maintenance_line_is_recorded_and_told_before_the_run_ends(engines):
    """20 lots bought at 3400 hold 81,600 of margin; at 3150 the equity, 50,000, is below 0.75 of it.
    The fill of a one-lot sale at 3150 ends the run, but only once its pass is through: the fill has
    its trade-detail row, onOrder hears it, and it is no longer listed open."""
    times = [np.datetime64(f"2024-03-04T09:{m}", "ms") for m in ("31", "32", "33", "34")]
    close = [3400.0, 3400.0, 3150.0, 3150.0]
    bars = pd.DataFrame({"symbol": "IF2403", "symbolSource": "CFFEX", "tradeTime": times,
                         "tradingDay": np.datetime64("2024-03-04"), "open": close, "low": close, "high": close,
                         "close": close, "volume": 20000, "upLimitPrice": 3740.0, "downLimitPrice": 3060.0})
    contracts = pd.DataFrame({"symbol": ["IF2403"], "multiplier": [10.0], "marginRatio": [0.12], "tradeUnit": [1.0],
                              "priceUnit": [1.0], "priceTick": [0.2], "commission": [0.0],
                              "deliveryCommissionMode": np.array([2], dtype="int32")})
    heard, bars_seen = [], []

    def on_bar(context, msg, indicators):
        bars_seen.append(1)
        orders = {1: [(3400.0, 20, 1)], 2: [(3150.0, 1, 2)]}.get(len(bars_seen), [])
        for price, qty, direction in orders:
            cv.plugin_backtest_submitOrder(context["engine"], ("IF2403", "CFFEX", context["tradeTime"], 5, price, 0.0,
                                                               qty, direction, 0), "x")

    def on_order(context, orders):
        heard.extend((int(o["orderId"].to_python()), int(o["status"].to_python())) for o in inv.as_list(orders))

    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
              "strategyGroup": "futures", "dataType": np.int32(3), "cash": 100_000.0, "matchingMode": np.int32(1)}
    engines.append("futures_line_fill")
    engine = cv.plugin_backtest_createBacktester("futures_line_fill", config, {"onBar": cv.FunctionDef(on_bar),
                                                                               "onOrder": cv.FunctionDef(on_order)},
                                                 False, contracts)
    with pytest.raises(RuntimeError, match="Maintainance margin has exceeded."):
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(bars, inv.CONTRACT_BAR_TYPES))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    sale = trades[trades["orderId"] == 2]
    assert sale["orderStatus"].tolist() == [4, 1], trades
    assert sale["tradePrice"].iloc[-1] == 3150.0
    assert (2, 1) in heard, heard
    assert len(trades) == 4 and len(inv.as_list(cv.plugin_backtest_backtestGetOpenOrders(engine))) == 0, trades


# ---- a maintenance stop met by a report ends every order before the run ends ----

STOP_MINUTES = ("09:31", "09:32", "09:33", "09:34", "09:35")


def stopped_futures(matching_mode):
    kind = inv.futures_kind()
    kind.config = dict(kind.config, cash=1.6e6, matchingMode=np.int32(matching_mode))
    return kind


def stopped_crypto(contract=None):
    kind = inv.crypto_kind("futures", contract)
    kind.config = dict(kind.config, matchingMode=np.int32(1))
    return kind


def stop_quotes(kind, closes):
    """One day of minute bars of the kind's symbol closing at `closes`, then the "END" row."""
    day = inv.MONDAY
    times = [inv.at(day, m) for m in STOP_MINUTES[:len(closes)]]
    if kind.group == "cryptocurrency":
        symbol = kind.order(times[0], 1.0, 1, 1)[0]
        frame = pd.DataFrame({"contractType": np.int32(2 if symbol.endswith("PERP") else 1), "symbol": symbol,
                              "tradeTime": times, "tradingDay": np.datetime64(day, "D"), "open": closes,
                              "low": closes, "high": closes, "close": closes, "volume": 1e9,
                              "upLimitPrice": 0.0, "downLimitPrice": 0.0, "amount": 0.0})
        return inv.ended(frame[list(inv.CRYPTO_BAR_TYPES)], inv.CRYPTO_BAR_TYPES)
    frame = pd.DataFrame({"symbol": "IF2404", "symbolSource": "CFFEX", "tradeTime": times,
                          "tradingDay": np.datetime64(day, "D"), "open": closes, "low": closes, "high": closes,
                          "close": closes, "volume": 100_000, "upLimitPrice": 3850.0, "downLimitPrice": 3150.0})
    return inv.ended(frame[list(inv.CONTRACT_BAR_TYPES)], inv.CONTRACT_BAR_TYPES)


# Per case: the kind, the closes, and per bar the orders sent (price, signed lots): a position whose
# price falls, an order whose report (its fill, its acknowledgement) then meets the line, and an
# order resting below the market.
FUTURES_STOP = ([3500.0, 3500.0, 3155.0, 3155.0, 3155.0], {1: [(3500.0, 10), (3155.0, 1), (3150.0, 1)]})
CRYPTO_STOP = ([100.0, 100.0, 80.0, 80.0, 80.0], {1: [(100.0, 90_000), (50.0, 1)], 3: [(60.0, 1)]})
REPORT_STOPS = {
    "futures_mode1": (lambda: stopped_futures(1), *FUTURES_STOP),
    "futures_mode2": (lambda: stopped_futures(2), *FUTURES_STOP),
    "crypto_perpetual": (lambda: stopped_crypto(), *CRYPTO_STOP),
    "crypto_dated_futures": (lambda: stopped_crypto(1), *CRYPTO_STOP),
}


def run_to_the_stop(engines, name, make, closes, plan, on_order):
    """Runs one stop case to its maintenance stop; gives the kind, the engine, its trade details and
    their status column."""
    kind = make()
    bars = []

    def quote(context, msg, indicators):
        bars.append(1)
        for price, lots in plan.get(len(bars), []):
            kind.submit(context["engine"], context["tradeTime"].to_python(), price, abs(lots), 1 if lots > 0 else -1,
                        "x")

    engines.append(name)
    engine = inv.create_kind(kind, name, (inv.MONDAY,), {"onBar": cv.FunctionDef(quote),
                                                           "onOrder": cv.FunctionDef(on_order)})
    with pytest.raises(RuntimeError, match="Maintainance margin has exceeded"):
        cv.plugin_backtest_appendQuotationMsg(engine, stop_quotes(kind, closes))
    trades = kind.query("getTradeDetails", engine).to_pandas()
    return kind, engine, trades, "orderStatus" if "orderStatus" in trades else "status"


@pytest.mark.parametrize("case", list(REPORT_STOPS))
def test_a_report_that_meets_the_maintenance_line_ends_every_order_before_the_run_ends(engines, case):
    """The run ends with "Maintainance margin has exceeded." as an error; before it does, every
    order that took an id has one final trade-detail row and onOrder hears that ending once: the
    order whose report met the line is told of that report, the orders still resting end with -3."""
    heard = []

    def on_order(context, orders):
        heard.extend((int(o["orderId"].to_python()), int(o["status"].to_python())) for o in inv.as_list(orders))

    kind, engine, trades, status = run_to_the_stop(engines, f"report_stop_{case}", *REPORT_STOPS[case], on_order)
    assert set(trades["orderId"]) == {i for i, _ in heard} and len(set(trades["orderId"])) >= 3, (trades, heard)
    assert (trades[status] == -3).any(), trades
    for order_id, rows in trades.groupby("orderId"):
        final = [s for s in rows[status] if s in inv.FINAL_STATUSES]
        told = [s for i, s in heard if i == order_id and s in inv.FINAL_STATUSES]
        assert len(final) == 1 and told == final, (order_id, rows[status].tolist(), heard)
        assert [s for i, s in heard if i == order_id] == rows[status].tolist(), (order_id, trades, heard)
    assert kind.open_orders(engine) == 0


# The crypto case rests two orders below the market, so that one is told after the raise.
RAISING_STOPS = {
    "futures_mode1": REPORT_STOPS["futures_mode1"],
    "futures_mode2": REPORT_STOPS["futures_mode2"],
    "crypto_perpetual": (lambda: stopped_crypto(), CRYPTO_STOP[0], {1: [(100.0, 90_000), (50.0, 1), (51.0, 1)],
                                                                   3: [(60.0, 1)]}),
    "crypto_dated_futures": (lambda: stopped_crypto(1), *CRYPTO_STOP),
}


@pytest.mark.parametrize("case", list(RAISING_STOPS))
def test_an_on_order_that_raises_while_the_stop_ends_the_orders_keeps_the_stop_and_every_ending(engines, case):
    """onOrder raises when told of an order the stop ends: the run still ends with the stop, and
    every other order still open gets its -3 row and is told of it."""
    heard = []

    def on_order(context, orders):
        for o in inv.as_list(orders):
            heard.append((int(o["orderId"].to_python()), int(o["status"].to_python())))
            if heard[-1][1] == -3 and [s for _, s in heard].count(-3) == 1:
                raise ValueError("the strategy's planned failure")

    kind, engine, trades, status = run_to_the_stop(engines, f"raising_stop_{case}", *RAISING_STOPS[case], on_order)
    assert (trades[status] == -3).any(), trades
    for order_id, rows in trades.groupby("orderId"):
        final = [s for s in rows[status] if s in inv.FINAL_STATUSES]
        told = [s for i, s in heard if i == order_id and s in inv.FINAL_STATUSES]
        assert len(final) == 1 and told == final, (order_id, rows[status].tolist(), heard)
    assert kind.open_orders(engine) == 0


@pytest.mark.parametrize("case", ["crypto_perpetual", "crypto_dated_futures"])
def test_a_cancel_sent_while_the_stop_ends_the_orders_changes_nothing(engines, case):
    """onOrder, told of the first order the stop ends, cancels every order of its symbol: the call
    returns, and each order still open ends with its one -3 row, told once, as without the cancel."""
    heard, answers = [], []

    def on_order(context, orders):
        for o in inv.as_list(orders):
            heard.append((int(o["orderId"].to_python()), int(o["status"].to_python())))
            if heard[-1][1] == -3 and not answers:
                answers.append(cv.plugin_backtest_cancelOrder(context["engine"], o["symbol"].to_python(), None, "",
                                                              "futures"))

    kind, engine, trades, status = run_to_the_stop(engines, f"cancel_in_stop_{case}", *RAISING_STOPS[case], on_order)
    assert len(answers) == 1 and answers[0].is_null()
    ended = trades[trades[status] == -3]
    assert len(ended) >= 2 and not ended["orderId"].duplicated().any(), trades
    for order_id, rows in trades.groupby("orderId"):
        final = [s for s in rows[status] if s in inv.FINAL_STATUSES]
        told = [s for i, s in heard if i == order_id and s in inv.FINAL_STATUSES]
        assert len(final) == 1 and told == final, (order_id, rows[status].tolist(), heard)
    assert kind.open_orders(engine) == 0
