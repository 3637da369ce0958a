"""Multi-asset backtests with one table per account, the data cut over two calls: whatever call
brings the "END" row, and whatever its time, every row reaches the strategy once, with its
indicator row, as when the whole data comes in one call."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

DAY = np.datetime64("2024-03-04", "D")
SYMBOLS = {"stock": "000001.XSHE", "futures": "IF2404", "option": "IO2404-C-3400"}
STOCK_BAR = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
FUTURES_BAR = dict(STOCK_BAR, symbolSource="STRING", tradingDay="DATE")
STOCK_SNAPSHOT = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                  "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}
FUTURES_SNAPSHOT = dict(STOCK_SNAPSHOT, tradingDay="DATE", highPrice="DOUBLE", lowPrice="DOUBLE")
LAYOUTS = {
    "bar": {"stock": STOCK_BAR, "futures": FUTURES_BAR, "option": dict(FUTURES_BAR, underlyingPrice="DOUBLE")},
    "snapshot": {"stock": STOCK_SNAPSHOT, "futures": FUTURES_SNAPSHOT,
                 "option": dict(FUTURES_SNAPSHOT, underlyingPrice="DOUBLE")}}
# The indicator each account's rows feed: the row's own price, so that each callback shows its row's.
INDICATORS = {"bar": ("kline", "<close>"), "snapshot": ("snapshot", "<lastPrice>")}
CONTRACT = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE", "multiplier": "DOUBLE",
            "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE", "priceTick": "DOUBLE",
            "commission": "DOUBLE", "deliveryCommissionMode": "INT", "lastTradingDay": "DATE", "exerciseDate": "DATE",
            "exerciseSettlementDate": "DATE"}
# The account whose rows share a call with the END row of another account's table.
OTHER = {"stock": "futures", "futures": "stock", "option": "stock"}


def contracts():
    last = np.datetime64("2024-03-15", "D")
    return cv.convert_table(pd.DataFrame({
        "symbol": [SYMBOLS["futures"], SYMBOLS["option"]], "assetType": np.int32([1, 2]), "optType": np.int32([0, 1]),
        "strikePrice": [0.0, 3400.0], "multiplier": [300.0, 100.0], "marginRatio": [0.12, 0.12],
        "tradeUnit": [1.0, 1.0], "priceUnit": [1.0, 1.0], "priceTick": [0.2, 0.2], "commission": [2.3, 5.0],
        "deliveryCommissionMode": np.int32([1, 1]), "lastTradingDay": [last] * 2, "exerciseDate": [last] * 2,
        "exerciseSettlementDate": [last] * 2}), CONTRACT)


def at(seconds):
    return DAY.astype("datetime64[ms]") + np.timedelta64((10 * 3600 + seconds) * 1000, "ms")


def row(kind, account, symbol, seconds, price):
    """One row of `account`'s table; an "END" row takes the symbol of its table's account."""
    time = at(seconds)
    source = {"stock": "XSHE"}.get(account, "CFFEX")
    if kind == "bar":
        return {"symbol": symbol, "symbolSource": source, "tradeTime": time, "tradingDay": DAY, "open": price,
                "low": price, "high": price, "close": price, "volume": 100, "upLimitPrice": price * 2,
                "downLimitPrice": price / 2, "underlyingPrice": 3400.0}
    return {"symbol": symbol, "symbolSource": source, "timestamp": time, "tradingDay": DAY, "lastPrice": price,
            "upLimitPrice": price * 2, "downLimitPrice": price / 2, "totalBidQty": 100, "totalOfferQty": 100,
            "bidPrice": [price - 0.2], "bidQty": [5], "offerPrice": [price + 0.2], "offerQty": [5],
            "highPrice": price, "lowPrice": price, "underlyingPrice": 3400.0}


def data(kind, account, end_seconds, with_other):
    """The account's rows at 0 and 6 seconds, an other account's row at the END's time when asked,
    and the END row: (account, row) in time order."""
    out = [(account, row(kind, account, SYMBOLS[account], 0, 10.0)),
           (account, row(kind, account, SYMBOLS[account], 6, 11.0))]
    if with_other:
        other = OTHER[account]
        out.append((other, row(kind, other, SYMBOLS[other], end_seconds, 12.0)))
    out.append((account, row(kind, account, "END", end_seconds, 11.0)))
    return out


def message(kind, part):
    tables = {}
    for account in dict.fromkeys(account for account, _ in part):
        layout = LAYOUTS[kind][account]
        frame = pd.DataFrame([values for owner, values in part if owner == account])[list(layout)]
        tables[account] = cv.convert_table(frame, layout)
    return tables


def price(indicators, symbol=None):
    """The value of the indicator row (of `symbol`'s row in a dictionary of them); None where the
    account has no indicator."""
    if not isinstance(indicators, cv.Dictionary):
        return None
    if symbol is not None:
        return price(indicators[symbol]) if symbol in [str(key) for key in indicators] else None
    return indicators["px"].to_python()


def run(engines, name, kind, pieces, account, calls):
    """Each callback's (time, symbol, indicator value), in order; `account`'s rows feed an indicator
    (one may be subscribed only for an account whose data has come). With `pieces`, a snapshot
    callback has every row of its time."""
    engines.append(name)
    seen = []
    indicator, expression = INDICATORS[kind]

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], indicator, {"px": cv._global_exec(expression)},
                                              account)

    def on_snapshot(context, msg, indicators):
        seen.append((str(context["tradeTime"]), str(msg["symbol"]), price(indicators)))

    def on_rows(context, msg, indicators):
        for symbol in sorted(str(s) for s in msg):
            seen.append((str(context["tradeTime"]), symbol, price(indicators, symbol)))

    callbacks = {"initialize": cv.FunctionDef(initialize)}
    callbacks["onBar" if kind == "bar" else "onSnapshot"] = cv.FunctionDef(on_snapshot if kind == "snapshot" and
                                                                            not pieces else on_rows)
    settings = {"startDate": DAY, "endDate": DAY, "dataType": np.int32(3 if kind == "bar" else 1),
                "strategyGroup": "multiAsset", "cash": {"stock": 1e6, "futures": 1e6, "option": 1e6},
                "multiAssetQuoteUnifiedInput": False, "msgAsPiecesOnSnapshot": pieces}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, contracts())
    for part in calls:
        cv.plugin_backtest_appendQuotationMsg(engine, message(kind, part))
    cv.plugin_backtest_dropBacktestEngine(name)
    engines.remove(name)
    return seen


@pytest.mark.parametrize("kind, pieces", [("snapshot", False), ("snapshot", True), ("bar", False)],
                         ids=["snapshots", "snapshots_as_pieces", "bars"])
@pytest.mark.parametrize("account", ["stock", "futures", "option"])
@pytest.mark.parametrize("end_seconds", [6, 9], ids=["end_at_the_last_time", "end_later"])
@pytest.mark.parametrize("with_other", [False, True], ids=["end_alone", "end_with_other_rows"])
def test_the_group_before_an_end_row_in_a_later_call_is_handed_on_once(engines, kind, pieces, account, end_seconds,
                                                                       with_other):
    rows = data(kind, account, end_seconds, with_other)
    name = f"multi_end_{kind}_{pieces}_{account}_{end_seconds}_{with_other}"
    whole = run(engines, name, kind, pieces, account, [rows])
    assert [px for _, symbol, px in whole if symbol == SYMBOLS[account]] == [10.0, 11.0], whole
    assert len(whole) == len(rows) - 1, whole
    # Each cut leaves the END row in the second call, with the rows after the cut.
    for cut in range(1, len(rows)):
        assert run(engines, name, kind, pieces, account, [rows[:cut], rows[cut:]]) == whole, f"cut after {cut} rows"


# ---- orders sent once the last day's matching has ended ----

REFUSED_LATE = "The day's matching has ended: an order sent from afterTrading, finalize or the onOrder of the day's end is refused."
LATE_DAYS = [np.datetime64("2024-03-04", "D"), np.datetime64("2024-03-05", "D")]
# Each day's last quote: the stock's bar, then the futures' a half hour later.
LATE_CLOSES = {day: day.astype("datetime64[ms]") + np.timedelta64(15 * 3600 * 1000, "ms") for day in LATE_DAYS}
LATE_ORDER_TIME = np.datetime64("2030-01-01T10:00:00", "ms")
LATE_ORDERS = {
    "stock": ("600000.XSHG", "XSHG", LATE_ORDER_TIME, np.int32(5), 10.0, 0.0, 0.0, np.int32(100), np.int32(1), 0.0,
              np.int32(0), None),
    "futures": (SYMBOLS["futures"], "CFFEX", LATE_ORDER_TIME, np.int32(5), 3500.0, 0.0, 0.0, np.int32(1),
                np.int32(1), 0.0, np.int32(0), None)}


def late_bars(unified):
    """A stock bar at 14:30 and a futures bar at 15:00 on each day: one table with "assetType", or
    one per account."""
    out = []
    for day in LATE_DAYS:
        close = LATE_CLOSES[day]
        for account, symbol, time, price in (("stock", "600000.XSHG", close - np.timedelta64(30, "m"), 10.0),
                                              ("futures", SYMBOLS["futures"], close, 3500.0)):
            out.append((account, {"symbol": symbol, "symbolSource": "XSHG" if account == "stock" else "CFFEX",
                                  "tradeTime": time, "tradingDay": day, "open": price, "low": price, "high": price,
                                  "close": price, "volume": 100000, "upLimitPrice": price * 1.1,
                                  "downLimitPrice": price * 0.9, "assetType": np.int32(account == "futures")}))
    if unified:
        layout = dict(FUTURES_BAR, assetType="INT")
        return {"multiAsset": cv.convert_table(pd.DataFrame([r for _, r in out])[list(layout)], layout)}
    return {account: cv.convert_table(pd.DataFrame([r for owner, r in out if owner == account])[list(layout)], layout)
            for account, layout in (("stock", STOCK_BAR), ("futures", FUTURES_BAR))}


@pytest.mark.parametrize("callback", ["afterTrading", "finalize"])
@pytest.mark.parametrize("account", ["stock", "futures"])
@pytest.mark.parametrize("unified", [True, False], ids=["one_table", "table_per_account"])
def test_an_order_sent_after_the_last_days_matching_gets_the_refusal_row(engines, unified, account, callback):
    """In either quotation form, an order sent from each day's afterTrading, the last day's
    included, or from finalize takes its id and one -1 row (with the day's-end reason where the
    account's details carry one), stamped with the day's last quote's time, and onOrder hears it;
    the run's end does not turn it into an error."""
    sent, heard, raised = {}, [], []

    def send(context):
        try:
            ids = cv.plugin_backtest_submitOrder(context["engine"], LATE_ORDERS[account], callback, np.int32(0),
                                                 account)
        except Exception as error:  # noqa: BLE001 - the fault is the raise itself
            raised.append(str(error))
            return
        sent[int(list(ids)[0])] = pd.Timestamp(context["tradeTime"].to_python())

    def on_order(context, orders):
        for order in orders if isinstance(orders, list) else [orders]:
            heard.append((int(order["orderId"].to_python()), int(order["status"].to_python())))

    callbacks = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None), "onOrder": cv.FunctionDef(on_order),
                 callback: cv.FunctionDef(send)}
    settings = {"startDate": LATE_DAYS[0], "endDate": LATE_DAYS[-1], "dataType": np.int32(3),
                "strategyGroup": "multiAsset", "cash": {"stock": 1e6, "futures": 1e6},
                "multiAssetQuoteUnifiedInput": unified}
    name = f"multi_late_{unified}_{account}_{callback}"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, contracts())
    cv.plugin_backtest_appendQuotationMsg(engine, late_bars(unified))
    cv.plugin_backtest_appendEndMarker(engine)
    assert raised == []
    days = LATE_DAYS if callback == "afterTrading" else LATE_DAYS[-1:]
    assert sorted(sent.values()) == [pd.Timestamp(LATE_CLOSES[day]) for day in days]
    trades = cv.plugin_backtest_getTradeDetails(engine, account).to_pandas()
    mine = trades[trades["orderId"].isin(list(sent))]
    assert sorted(mine["orderId"]) == sorted(sent), trades
    assert set(mine["orderStatus"]) == {-1}
    if "orderInfo" in mine:
        assert set(mine["orderInfo"]) == {REFUSED_LATE}
    assert dict(zip(mine["orderId"], mine["tradeTime"])) == sent
    assert sorted(h for h in heard if h[0] in sent) == sorted((i, -1) for i in sent)


# ---- rows given after the END row of another account's table ----

NEXT_DAY = DAY + np.timedelta64(1, "D")
AFTER_END = ('The END row must be the last row of the quotes, but row 1 (IF2404) at 2024.03.04T10:00:09.000 follows '
             'it (row 2 at 2024.03.04T10:00:06.000 in the table given as "stock"). In the table given as "futures".')
ENDED = "The engine was terminated due to receiving the END quotation."


def futures_bar(seconds, trading_day=DAY):
    return ("futures", dict(row("bar", "futures", SYMBOLS["futures"], seconds, 3500.0), tradingDay=trading_day))


STOCK_UP_TO_END = [("stock", row("bar", "stock", SYMBOLS["stock"], 0, 10.0)),
                   ("stock", row("bar", "stock", SYMBOLS["stock"], 6, 11.0)),
                   ("stock", row("bar", "stock", "END", 6, 11.0))]
STOCK_SEEN = [("2024.03.04T10:00:00.000", "2024.03.04", ["000001.XSHE", "IF2404"]),
              ("2024.03.04T10:00:06.000", "2024.03.04", ["000001.XSHE"])]


@pytest.mark.parametrize("calls, refusals, expected", [
    # A futures row later than the stock END row of its call: refused before any row runs.
    ([[futures_bar(0), futures_bar(9)] + STOCK_UP_TO_END], [AFTER_END], []),
    # In a later call: the run has ended.
    ([[futures_bar(0)] + STOCK_UP_TO_END, [futures_bar(9)]], [None, ENDED], STOCK_SEEN),
    # A row of the END row's time comes before it, of its trade date or a later one.
    ([[futures_bar(0), futures_bar(6)] + STOCK_UP_TO_END], [None],
     [STOCK_SEEN[0], ("2024.03.04T10:00:06.000", "2024.03.04", ["000001.XSHE", "IF2404"])]),
    ([[futures_bar(0), futures_bar(6, NEXT_DAY)] + STOCK_UP_TO_END], [None],
     STOCK_SEEN + [("2024.03.04T10:00:06.000", "2024.03.05", ["IF2404"])]),
], ids=["later_row_in_the_call", "row_in_a_later_call", "row_at_the_end_time", "row_at_the_end_time_of_a_later_day"])
def test_a_row_after_another_accounts_end_row_is_refused_never_dropped(engines, calls, refusals, expected):
    seen = []

    def on_bar(context, msg, indicators):
        seen.append((str(context["tradeTime"]), str(context["tradeDate"]), sorted(str(s) for s in msg)))

    settings = {"startDate": DAY, "endDate": NEXT_DAY, "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": False}
    name = "multi_row_after_end"
    engines.append(name)
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 contracts())
    raised = []
    for part in calls:
        try:
            cv.plugin_backtest_appendQuotationMsg(engine, message("bar", part))
            raised.append(None)
        except Exception as error:  # noqa: BLE001 - the refusal is what is checked
            raised.append(str(error).replace("[PLUGIN::BACKTEST] ", ""))
    assert raised == refusals
    assert seen == expected
