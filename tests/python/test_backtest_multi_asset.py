"""Multi-asset backtests from Python: two stocks and one future traded by one strategy over three
days of minute bars, in the unified and the per-asset quotation form, with separate and shared
cash."""
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

STOCKS = ["600000.XSHG", "000001.XSHE"]
FUTURE = "IF2401"
OPTION = "IO2401C3000"
DAYS = [np.datetime64("2024-01-02", "D"), np.datetime64("2024-01-03", "D"), np.datetime64("2024-01-04", "D")]
MINUTES = 6
STOCK_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
               "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
FUTURES_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                 "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
                 "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
UNIFIED_TYPES = dict(FUTURES_TYPES, assetType="INT")
PORTFOLIO_COLUMNS = ["cash", "totalMarketValue", "totalEquity", "realizedPnl", "floatingPnl", "totalFee"]


def reference(contracts=((FUTURE, 1),)):
    """The combined layout: (symbol, assetType) per contract."""
    n = len(contracts)
    types = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "strikePrice": "DOUBLE", "multiplier": "DOUBLE",
             "marginRatio": "DOUBLE", "tradeUnit": "DOUBLE", "priceUnit": "DOUBLE", "priceTick": "DOUBLE",
             "commission": "DOUBLE", "deliveryCommissionMode": "INT", "lastTradingDay": "DATE",
             "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"}
    return cv.convert_table(pd.DataFrame({
        "symbol": [c[0] for c in contracts], "assetType": np.array([c[1] for c in contracts], dtype="int32"),
        "optType": np.array([1] * n, dtype="int32"), "strikePrice": [3000.0] * n, "multiplier": [300.0] * n,
        "marginRatio": [0.1] * n, "tradeUnit": [1.0] * n, "priceUnit": [1.0] * n, "priceTick": [0.2] * n,
        "commission": [2.0] * n, "deliveryCommissionMode": np.array([1] * n, dtype="int32"),
        "lastTradingDay": [DAYS[-1]] * n, "exerciseDate": [DAYS[-1]] * n, "exerciseSettlementDate": [DAYS[-1]] * n}),
        types)


def minute(day, k):
    return day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + 31 + k) * 60000, "ms")


def rows(days=DAYS):
    """Bars of every symbol at every minute: (asset code, row dictionary)."""
    out = []
    for d, day in enumerate(days):
        for k in range(MINUTES):
            t = minute(day, k)
            for s, symbol in enumerate(STOCKS):
                price = 10.0 + s + 0.1 * (d * MINUTES + k)
                out.append((0, {"symbol": symbol, "symbolSource": "XSHG", "tradeTime": t, "tradingDay": day,
                                "open": price, "low": price - 0.5, "high": price + 0.5, "close": price,
                                "volume": 100000, "upLimitPrice": 100.0, "downLimitPrice": 1.0}))
            price = 3000.0 + 2.0 * (d * MINUTES + k)
            out.append((1, {"symbol": FUTURE, "symbolSource": "CFFEX", "tradeTime": t, "tradingDay": day,
                            "open": price, "low": price - 5, "high": price + 5, "close": price, "volume": 1000,
                            "upLimitPrice": 9000.0, "downLimitPrice": 1.0}))
    return out


def with_end(data):
    last = dict(data[-1][1])
    last["tradeTime"] = last["tradeTime"] + np.timedelta64(60000, "ms")
    return data + [(0, dict(last, symbol="END")), (1, dict(last, symbol="END"))]


def unified_message(data, underlying=False):
    """With `underlying`, the "underlyingPrice" column an option account needs."""
    frame = pd.DataFrame([dict(row, assetType=np.int32(code)) for code, row in data])
    frame["assetType"] = frame["assetType"].astype("int32")
    types = dict(UNIFIED_TYPES, underlyingPrice="DOUBLE") if underlying else UNIFIED_TYPES
    frame["underlyingPrice"] = 3000.0
    return {"multiAsset": cv.convert_table(frame[list(types)], types)}


def per_asset_message(data):
    stocks = pd.DataFrame([row for code, row in data if code == 0])[list(STOCK_TYPES)]
    futures = pd.DataFrame([row for code, row in data if code == 1])[list(FUTURES_TYPES)]
    return {"stock": cv.convert_table(stocks, STOCK_TYPES), "futures": cv.convert_table(futures, FUTURES_TYPES)}


class Strategy:
    """Buys 1,000 shares of the first stock and one lot on day 1, closes both on day 3."""

    def __init__(self):
        self.bars = []
        self.orders = {}
        self.trades = {}
        self.submitted = []

    def callbacks(self):
        def initialize(context):
            context["n"] = 0

        def on_bar(context, msg, indicators):
            self.bars.append(sorted(msg))
            context["n"] += 1
            day = context["tradeDate"]
            first_minute = context["n"] % MINUTES == 1
            stock = msg[STOCKS[0]]
            future = msg[FUTURE]
            if day == DAYS[0] and first_minute and not self.submitted:
                self.submit(context, (STOCKS[0], "XSHG", stock["tradeTime"], np.int32(5), stock["close"] + 0.5, 0.0,
                                      0.0, np.int32(1000), np.int32(1), 0.0, np.int32(0), None), "stock")
                self.submit(context, (FUTURE, "CFFEX", future["tradeTime"], np.int32(5), future["close"] + 5, 0.0,
                                      0.0, np.int32(1), np.int32(1), 0.0, np.int32(0), None), "")
            if day == DAYS[2] and first_minute and len(self.submitted) == 2:
                self.submit(context, (STOCKS[0], "XSHG", stock["tradeTime"], np.int32(5), stock["close"] - 0.5, 0.0,
                                      0.0, np.int32(1000), np.int32(3), 0.0, np.int32(0), None), "stocks")
                self.submit(context, (FUTURE, "CFFEX", future["tradeTime"], np.int32(5), future["close"] - 5, 0.0,
                                      0.0, np.int32(1), np.int32(3), 0.0, np.int32(0), None), "futures")

        # Each account numbers its own orders: an order is its symbol and its id.
        def on_order(context, order):
            self.orders.setdefault((str(order["symbol"]), int(order["orderId"])), []).append(int(order["status"]))

        def on_trade(context, trade):
            for one in trade if isinstance(trade, list) else [trade]:
                self.trades.setdefault((str(one["symbol"]), int(one["orderId"])), []).append(int(one["tradeQty"]))

        return {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar),
                "onOrder": cv.FunctionDef(on_order), "onTrade": cv.FunctionDef(on_trade)}

    def submit(self, context, order, account):
        ids = cv.plugin_backtest_submitOrder(context["engine"], order, "", np.int32(0), account)
        for order_id in (ids if hasattr(ids, "__len__") else [ids]):
            self.submitted.append((order[0], int(order_id)))


def run(engines, name, cash, unified, data):
    engines.append(name)
    strategy = Strategy()
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash, "multiAssetQuoteUnifiedInput": unified}
    engine = cv.plugin_backtest_createBacktester(name, settings, strategy.callbacks(), False, reference())
    message = unified_message if unified else per_asset_message
    cv.plugin_backtest_appendQuotationMsg(engine, message(with_end(data)))
    return engine, strategy


def daily(engine, account=""):
    return cv.plugin_backtest_getDailyTotalPortfolios(engine, account).to_pandas()


def test_one_strategy_trades_both_accounts_and_its_equity_is_theirs(engines):
    engine, strategy = run(engines, "multi_separate", {"stock": 1e6, "futures": 1e6}, True, rows())
    assert len(strategy.bars) == len(DAYS) * MINUTES
    assert all(symbols == sorted(STOCKS + [FUTURE]) for symbols in strategy.bars)
    assert len(strategy.submitted) == 4
    for order_id in strategy.submitted:
        assert order_id in strategy.orders
        assert sum(strategy.trades.get(order_id, [])) > 0, order_id
    rows_ = daily(engine)
    mine = rows_[rows_["assetType"] == "strategy"].reset_index(drop=True)
    assert len(mine) == len(DAYS)
    accounts = rows_[rows_["assetType"] != "strategy"]
    assert set(accounts["assetType"]) == {"stocks", "futures"}
    summed = accounts.groupby("tradeDate")["totalEquity"].sum().to_numpy()
    np.testing.assert_allclose(mine["totalEquity"].to_numpy(), summed, rtol=0, atol=1e-6)
    np.testing.assert_allclose(mine["cash"].iloc[-1], accounts.groupby("tradeDate")["cash"].sum().iloc[-1], atol=1e-6)
    assert mine["totalFee"].iloc[-1] > 0
    # Both positions were closed on day 3.
    for symbol, account in [(STOCKS[0], "stock"), (FUTURE, "futures")]:
        position = cv.plugin_backtest_getPosition(engine, symbol, account)
        assert int(position["longPosition"]) == 0 and int(position["shortPosition"]) == 0, account
        assert int(position["lastDayLongPosition"]) > 0, account
    strategy_only = daily(engine, "strategy")
    np.testing.assert_allclose(strategy_only["totalEquity"], mine["totalEquity"], rtol=0, atol=1e-9)


@pytest.mark.parametrize("unified", [True, False])
def test_a_futures_bar_beyond_the_simulators_range_is_refused(engines, unified):
    """Day 2's last futures bar is beyond what the futures simulator holds: the table is refused,
    naming the column and the row, before any of it runs."""
    data = rows()
    last = [i for i, (asset, row) in enumerate(data) if asset == 1 and row["tradingDay"] == DAYS[1]][-1]
    for column in ("open", "low", "high", "close"):
        data[last][1][column] = 1e308
    with pytest.raises(RuntimeError) as info:
        run(engines, f"multi_range_odd_{unified}", {"stock": 1e6, "futures": 1e6}, unified, data)
    assert str(info.value).startswith("[PLUGIN::BACKTEST] The quote column open holds 1e+308 at row ")
    assert ": a price is empty or a number from 0 and below " in str(info.value)


def test_a_unified_table_whose_trade_dates_go_back_is_refused_with_the_engines_text(engines):
    """Day 2's last futures row carries day 1's trade date: the multi-asset engine's own text, with
    the row after it."""
    data = rows()
    last = [i for i, (asset, row) in enumerate(data) if asset == 1 and row["tradingDay"] == DAYS[1]][-1]
    data[last][1]["tradingDay"] = DAYS[0]
    with pytest.raises(RuntimeError) as info:
        run(engines, "multi_unified_date_back", {"stock": 1e6, "futures": 1e6}, True, data)
    assert str(info.value).startswith(
        f"[PLUGIN::BACKTEST] The order of market trading date should be increasive. Row {last} ({FUTURE}) is of "
        "trade date 2024.01.02, after row "), info.value


def trace_run(engines, name, unified, data):
    """Runs the rows with a strategy that only records (callback, tradeDate, tradeTime, symbols)."""
    engines.append(name)
    seen = []

    def on_bar(context, msg, indicators):
        seen.append(("onBar", str(context["tradeDate"]), str(context["tradeTime"]), sorted(str(s) for s in msg)))

    def day_call(kind):
        return cv.FunctionDef(lambda context: seen.append((kind, str(context["tradeDate"]))))

    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": unified}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar),
        "beforeTrading": day_call("before"), "afterTrading": day_call("after")}, False, reference())
    message = unified_message if unified else per_asset_message
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, message(with_end(data)))
    except RuntimeError as error:
        return seen, str(error)
    return seen, None


def day_two_futures_of_day_one(minutes):
    """The rows with day 2's first `minutes` futures bars given day 1's trade date (a futures row
    of an earlier trade date at a time the stock has reached the next day)."""
    data = rows()
    futures = [i for i, (asset, row) in enumerate(data) if asset == 1 and row["tradingDay"] == DAYS[1]]
    for i in futures[:minutes]:
        data[i][1]["tradingDay"] = DAYS[0]
    return data, futures[0]


def test_a_per_asset_row_is_handed_on_in_its_own_trade_date(engines):
    """A futures row of day 1's trade date at the time of day 2's first stock bars reaches onBar in
    day 1, before day 1 is settled, as in the unified table that gives it before those stock rows."""
    data, moved = day_two_futures_of_day_one(1)
    unified_order = data[:moved - len(STOCKS)] + [data[moved]] + data[moved - len(STOCKS):moved] + data[moved + 1:]
    expected, refusal = trace_run(engines, "multi_own_day_unified", True, unified_order)
    assert refusal is None
    got, refusal = trace_run(engines, "multi_own_day_per_asset", False, data)
    assert refusal is None
    stamp = str(data[moved][1]["tradeTime"]).replace("-", ".")
    assert ("onBar", "2024.01.02", stamp, [FUTURE]) in got
    assert got == expected


def test_a_per_asset_trade_date_back_across_tables_is_refused_before_any_row_runs(engines):
    """Day 2's second futures bar still carries day 1's trade date, after the stock rows of day 2's
    first minute: refused before any callback, naming the row, the row it comes after and both tables."""
    data, moved = day_two_futures_of_day_one(2)
    seen, refusal = trace_run(engines, "multi_date_back_per_asset", False, data)
    assert refusal == (
        f"[PLUGIN::BACKTEST] The order of market trading date should be increasive. Row {MINUTES + 1} ({FUTURE}) is "
        f"of trade date 2024.01.02, after row {MINUTES * len(STOCKS) + 1} ({STOCKS[1]}) of trade date 2024.01.03 "
        'in the table given as "stock". In the table given as "futures".')
    assert seen == []


def test_the_per_asset_form_gives_the_same_days_also_with_rows_before_the_start(engines):
    unified, _ = run(engines, "multi_unified_form", {"stock": 1e6, "futures": 1e6}, True, rows())
    expected = daily(unified, "strategy")[PORTFOLIO_COLUMNS]
    early = rows([np.datetime64("2023-12-28", "D"), np.datetime64("2023-12-29", "D")])
    for name, data in [("multi_per_asset", rows()), ("multi_per_asset_early", early + rows())]:
        engine, strategy = run(engines, name, {"stock": 1e6, "futures": 1e6}, False, data)
        got = daily(engine, "strategy")
        assert len(got) == len(DAYS), name
        assert list(got["tradeDate"]) == list(daily(unified, "strategy")["tradeDate"])
        pd.testing.assert_frame_equal(got[PORTFOLIO_COLUMNS], expected, check_exact=False, rtol=0, atol=1e-6)


@pytest.mark.parametrize("end_after_ms", [0, 60000])
def test_the_group_before_an_end_row_reaches_on_bar_in_both_forms(engines, end_after_ms):
    """Every timestamp group reaches onBar once with its own time, the last one before the END rows
    included, in the per-asset form as in the unified one; an order sent at the last bar is taken
    before the run settles."""
    data = rows()
    last = dict(data[-1][1])
    last_time = last["tradeTime"]
    last["tradeTime"] = last_time + np.timedelta64(end_after_ms, "ms")
    ended = data + [(0, dict(last, symbol="END")), (1, dict(last, symbol="END"))]
    runs = {}
    for unified in (True, False):
        name = f"multi_last_group_{unified}_{end_after_ms}"
        engines.append(name)
        seen = []

        def on_bar(context, msg, indicators):
            stamp = msg[STOCKS[0]]["tradeTime"]
            seen.append((str(context["tradeTime"]), str(stamp), sorted(msg)))
            if str(stamp) == str(last_time).replace("-", "."):
                cv.plugin_backtest_submitOrder(
                    context["engine"], (STOCKS[0], "XSHG", stamp, np.int32(5), msg[STOCKS[0]]["close"] + 0.5, 0.0,
                                        0.0, np.int32(1000), np.int32(1), 0.0, np.int32(0), None),
                    "last", np.int32(0), "stock")

        settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3),
                    "strategyGroup": "multiAsset", "cash": {"stock": 1e6, "futures": 1e6},
                    "multiAssetQuoteUnifiedInput": unified}
        engine = cv.plugin_backtest_createBacktester(name, settings, {
            "initialize": cv.FunctionDef(lambda context: None), "onBar": cv.FunctionDef(on_bar)}, False, reference())
        message = unified_message if unified else per_asset_message
        cv.plugin_backtest_appendQuotationMsg(engine, message(ended))
        details = cv.plugin_backtest_getTradeDetails(engine, "stock").to_pandas()
        runs[unified] = (seen, details["label"].tolist())
    assert len(runs[True][0]) == len(DAYS) * MINUTES
    assert "last" in runs[True][1]
    assert runs[False] == runs[True]


FUTURES_SNAPSHOT_TYPES = {
    "symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE", "lastPrice": "DOUBLE",
    "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
    "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]", "highPrice": "DOUBLE",
    "lowPrice": "DOUBLE"}


@pytest.mark.parametrize("unified", [True, False])
def test_a_futures_snapshot_side_of_unequal_lengths_is_refused_in_both_forms(engines, unified):
    name = f"multi_levels_{unified}"
    engines.append(name)
    stamps = [minute(DAYS[0], 0) + np.timedelta64(3000 * k, "ms") for k in range(3)]
    frame = pd.DataFrame({
        "symbol": FUTURE, "symbolSource": "CFFEX", "timestamp": stamps, "tradingDay": DAYS[0], "lastPrice": 3000.0,
        "upLimitPrice": 3300.0, "downLimitPrice": 2700.0, "totalBidQty": 20, "totalOfferQty": 20,
        "bidPrice": [[2999.8, 2999.6]] * 3, "bidQty": [[10, 10]] * 3, "offerPrice": [[3000.2, 3000.4]] * 3,
        "offerQty": [[10, 10], [10], [10, 10]], "highPrice": 3001.0, "lowPrice": 2999.0})
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(1), "strategyGroup": "multiAsset",
                "cash": {"futures": 1e6}, "multiAssetQuoteUnifiedInput": unified}
    engine = cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(lambda context: None),
        "onSnapshot": cv.FunctionDef(lambda context, msg, indicators: None)}, False, reference())
    if unified:
        message = {"multiAsset": cv.convert_table(frame.assign(assetType=np.int32(1)),
                                                  dict(FUTURES_SNAPSHOT_TYPES, assetType="INT"))}
    else:
        message = {"futures": cv.convert_table(frame, FUTURES_SNAPSHOT_TYPES)}
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, message)
    assert str(info.value) == ("[PLUGIN::BACKTEST] the size of offer price and offer qty must be equal. At row 1 "
                               f"({FUTURE}) offerPrice holds 2 and offerQty 1." +
                               ("" if unified else ' In the table given as "futures".'))


def per_asset_engine(engines, name, seen):
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": False}
    return cv.plugin_backtest_createBacktester(name, settings, {
        "initialize": cv.FunctionDef(lambda context: None),
        "onBar": cv.FunctionDef(lambda context, msg, indicators: seen.append(1))}, False, reference())


def per_asset_frames(data):
    return {"stock": pd.DataFrame([row for code, row in data if code == 0])[list(STOCK_TYPES)],
            "futures": pd.DataFrame([row for code, row in data if code == 1])[list(FUTURES_TYPES)]}


def spoil_last(column, value):
    def edit(frame):
        frame.loc[frame.index[-1], column] = value
    return edit


# (case, the account whose table's last row is spoiled, how, the types it is given as, the refusal
# before the table's name; {row} is the spoiled row, {symbol} its symbol)
PER_ASSET_REFUSALS = [
    ("price below 0", "futures", spoil_last("close", -1.0), None,
     "The quote column close holds -1 at row {row} ({symbol}): a price is empty or a number from 0 and below "),
    ("negative volume", "stock", spoil_last("volume", -3), None,
     "The quote column volume holds -3 at row {row} ({symbol}): a quantity is empty or a number not below 0."),
    ("time back", "stock", spoil_last("tradeTime", minute(DAYS[0], 0)), None,
     "The dates of quotation must be increasive. Row {row} ({symbol}) is at 2024.01.02T09:31:00.000, before row "),
    ("row after END", "futures", spoil_last("symbol", "END"), None, None),
    # The futures account's own text for a trade date that goes back, with the place after it.
    ("trade date back", "futures", spoil_last("tradingDay", DAYS[0]), None,
     "The order of market trading date should be increasive. Row {row} ({symbol}) is of trade date 2024.01.02, "
     "after row "),
    ("empty symbol", "stock", spoil_last("symbol", ""), None,
     "The quote column symbol is empty at row {row}: a quotation row needs its symbol."),
    # White space only is as empty: no reference row or order names it.
    ("blank symbol", "futures", spoil_last("symbol", " "), None,
     "The quote column symbol is blank at row {row}: a quotation row needs its symbol."),
    ("vertical tab symbol", "futures", spoil_last("symbol", "\v"), None,
     "The quote column symbol is blank at row {row}: a quotation row needs its symbol."),
    ("ideographic space symbol", "futures", spoil_last("symbol", "\u3000"), None,
     "The quote column symbol is blank at row {row}: a quotation row needs its symbol."),
    ("no-break space and separator symbol", "futures", spoil_last("symbol", "\xa0\x1f"), None,
     "The quote column symbol is blank at row {row}: a quotation row needs its symbol."),
    # Read up to the NUL it would be IF2401's row, and the message would end there.
    ("symbol holding a NUL", "futures", spoil_last("symbol", "IF2401\x00junk"), None,
     "The quote column symbol at row {row}: 'IF2401\\x00junk' holds a NUL character: a symbol ends at it, and would "
     "be read as IF2401."),
    ("empty time", "futures", spoil_last("tradeTime", pd.NaT), None,
     "The quotation time is empty at row {row} ({symbol}): a quotation row needs its time."),
    ("column of another type", "futures", None, {"volume": "DOUBLE"},
     "Invalid data type of column volume"),
    # The stock table is held to the stock account's rules, as the unified table's stock rows are.
    ("stock symbol of no known exchange", "stock", spoil_last("symbol", "600000.SH"), None,
     "Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'. At row {row} ({symbol}): no order on it can trade."),
    ("no stock row in the trading hours", "stock", lambda frame: frame.__setitem__(
        "tradeTime", frame["tradeTime"] - pd.Timedelta(hours=8)), None,
     "No row of the quotation table falls in the trading hours (after 09:15:00 and up to 15:00:00), so every "
     "order would be rejected: the first, row 0 ("),
]


@pytest.mark.parametrize("case, account, edit, types, refusal", PER_ASSET_REFUSALS,
                         ids=[c[0] for c in PER_ASSET_REFUSALS])
def test_a_per_asset_refusal_names_the_accounts_table(engines, case, account, edit, types, refusal):
    seen = []
    engine = per_asset_engine(engines, "multi_named_" + case.replace(" ", "_"), seen)
    frames = per_asset_frames(rows())
    frame = frames[account]
    if case == "row after END":  # an END row with a row after it
        frame.loc[frame.index[-2], "symbol"] = "END"
    elif edit is not None:
        edit(frame)
    all_types = {"stock": STOCK_TYPES, "futures": FUTURES_TYPES}
    if types:
        frame[list(types)] = frame[list(types)].astype("float64")
    message = {name: cv.convert_table(f, dict(all_types[name], **(types or {}) if name == account else {}))
               for name, f in frames.items()}
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, message)
    text = str(info.value)
    last = len(frame) - 1
    if refusal is not None:
        assert text.startswith("[PLUGIN::BACKTEST] " + refusal.format(row=last, symbol=frame["symbol"].iloc[-1])), text
    assert text.endswith(f' In the table given as "{account}".'), text
    assert seen == []
    assert len(cv.plugin_backtest_getTradeDetails(engine, account).to_pandas()) == 0


def test_a_later_call_going_back_names_the_row_given_earlier_of_another_account(engines):
    """The stock table of the first call ends at 09:36, the futures one at 09:34: a futures row at
    09:35 in the next call is earlier than the last stock row given."""
    seen = []
    engine = per_asset_engine(engines, "multi_back_across_calls", seen)
    first_day = [(code, row) for code, row in rows() if row["tradingDay"] == DAYS[0]]
    first = [(code, row) for code, row in first_day if code == 0 or row["tradeTime"] <= minute(DAYS[0], 3)]
    cv.plugin_backtest_appendQuotationMsg(engine, per_asset_message(first))
    ran = len(seen)
    later = [(code, dict(row, tradeTime=minute(DAYS[0], 4))) for code, row in first_day if code == 1][:1]
    futures = pd.DataFrame([row for code, row in later])[list(FUTURES_TYPES)]
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, {"futures": cv.convert_table(futures, FUTURES_TYPES)})
    assert str(info.value) == (
        f"[PLUGIN::BACKTEST] The times of quotation must be increasive. Row 0 ({FUTURE}) is at 2024.01.02T09:35:00.000, "
        f"before a row given earlier ({STOCKS[1]}) at 2024.01.02T09:36:00.000. In the table given as \"futures\".")
    assert len(seen) == ran


def test_shared_cash_rows_show_the_shared_cash_and_no_account_equity(engines):
    engine, strategy = run(engines, "multi_shared", {"stock,futures": 2e6}, True, rows())
    rows_ = daily(engine)
    mine = rows_[rows_["assetType"] == "strategy"]
    accounts = rows_[rows_["assetType"] != "strategy"]
    assert len(mine) == len(DAYS) and len(accounts) == 2 * len(DAYS)
    for column in ["totalEquity", "netValue", "totalReturn", "ratio"]:
        assert accounts[column].isna().all(), column
    for date, group in accounts.groupby("tradeDate"):
        shared = mine[mine["tradeDate"] == date]["cash"].iloc[0]
        np.testing.assert_allclose(group["cash"], shared, rtol=0, atol=1e-9)
    assert not mine["totalEquity"].isna().any()
    futures = daily(engine, "futures")
    assert list(futures["assetType"]) == ["futures"] * len(DAYS)
    # The real-time rows of a backtester are dictionaries.
    now = cv.plugin_backtest_getTotalPortfolios(engine, "strategy")
    assert str(now["assetType"]) == "strategy"
    assert now["totalEquity"].to_python() == pytest.approx(float(mine["totalEquity"].iloc[-1]))
    account = cv.plugin_backtest_getTotalPortfolios(engine, "futures")
    assert str(account["assetType"]) == "futures" and account["totalEquity"].is_null()
    with pytest.raises(Exception, match="Argument account can't be empty"):
        cv.plugin_backtest_getTotalPortfolios(engine, "")


# With the cash shared, an account's day P&L is the change of its realized plus floating P&L since
# the day before (the first day from nothing), on each daily row; its real-time row after the run
# measures the last day from the one before it, as its daily row does.
def test_shared_cash_account_pnl_is_measured_from_the_day_before(engines):
    engine, _ = run(engines, "multi_shared_pnl", {"stock,futures": 2e6}, True, rows())
    for account in ("stocks", "futures"):
        days = daily(engine, account)
        result = days["realizedPnl"] + days["floatingPnl"]
        np.testing.assert_allclose(days["pnl"], result.diff().fillna(result), rtol=0, atol=1e-9, err_msg=account)
        assert result.diff().abs().max() > 0, account  # the days differ: a wrong day would show
        now = cv.plugin_backtest_getTotalPortfolios(engine, account)
        assert now["pnl"].to_python() == pytest.approx(float(days["pnl"].iloc[-1]), abs=1e-9), account


def test_three_accounts_build_and_a_drop_leaves_none_of_their_simulator_engines(engines, runtime):
    refs = reference(((FUTURE, 1), ("IO2401C3000", 2)))
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6, "option": 1e6}}
    noop = cv.FunctionDef(lambda context, msg, indicators: None)
    simulator_names = lambda: [entry[0] for entry in cv.MatchingEngineSimulator.list()]
    before = simulator_names()
    cv.plugin_backtest_createBacktester("multi_three", settings, {"onBar": noop}, False, refs)
    # The accounts carry the engine's name, and so do their simulator engines: the list, by name,
    # shows it once.
    assert simulator_names() == before + ["multi_three_backtest"]
    cv.plugin_backtest_dropBacktestEngine("multi_three")
    assert simulator_names() == before
    # The user's reference table is read, never written: a second engine splits it the same way.
    before_types = refs.to_pandas()["assetType"].tolist()
    cv.plugin_backtest_createBacktester("multi_three_again", settings, {"onBar": noop}, False, refs)
    cv.plugin_backtest_dropBacktestEngine("multi_three_again")
    assert refs.to_pandas()["assetType"].tolist() == before_types == [1, 2]


def test_refusals_keep_their_texts(engines, runtime):
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}}
    noop = cv.FunctionDef(lambda context, msg, indicators: None)
    with pytest.raises(Exception, match="JIT mode  in multiAsset"):
        cv.plugin_backtest_createBacktester("multi_jit", settings, {"onBar": noop}, True, reference())
    with pytest.raises(Exception, match="the cash of account stock is given twice, as stock and stocks"):
        cv.plugin_backtest_createBacktester("multi_twice", dict(settings, cash={"stock": 1.0, "stocks": 1.0}),
                                            {"onBar": noop}, False, reference())
    # The strategy's figures add the accounts up: cash past the DOUBLE range together is refused.
    engines.append("multi_huge")
    with pytest.raises(Exception, match="the cash of the accounts adds up beyond the range of DOUBLE"):
        cv.plugin_backtest_createBacktester("multi_huge", dict(settings, cash={"stock": 1e308, "futures": 1e308}),
                                            {"onBar": noop}, False, reference())


def created_or_refused(create, refusal):
    """Runs the creation: refused with the text `refusal` when one is given (False), else created (True)."""
    if not refusal:
        create()
        return True
    with pytest.raises(Exception) as info:
        create()
    assert str(info.value) == "[PLUGIN::BACKTEST] " + refusal
    return False


# securityReference=None given, by either creation form, is the reference left out: a stock-only
# engine is built, and a futures account still misses its contracts by name.
@pytest.mark.parametrize("cash, refusal", [
    ({"stock": 1e6}, None),
    ({"stock": 1e6, "futures": 1e6}, "Miss security reference data of strategy futures."),
])
def test_a_reference_given_as_none_is_one_left_out(engines, runtime, cash, refusal):
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash}
    noop = cv.FunctionDef(lambda context, msg, indicators: None)
    engines.append("multi_none_reference")
    creations = [lambda: cv.plugin_backtest_createBacktester("multi_none_reference", settings, {"onBar": noop}),
                 lambda: cv.plugin_backtest_createBacktester("multi_none_reference", settings, {"onBar": noop}, False,
                                                             None),
                 lambda: cv.plugin_backtest_createBacktester("multi_none_reference", settings, {"onBar": noop},
                                                             securityReference=None),
                 lambda: cv.plugin_backtest_createBacktestEngine("multi_none_reference", settings, None, None, None,
                                                                 noop, None, None, None, None, None)]
    for create in creations:
        if created_or_refused(create, refusal):
            cv.plugin_backtest_dropBacktestEngine("multi_none_reference")


BENCHMARK_DAILY_ONLY = ("config key 'benchmark' fills only the strategy's daily rows (benchmarkClosePrice, "
                        "benchmarkNetValue) of the multiAsset engine ")
def separate_cash(shared):
    return ("with separate cash: the return summary's account rows keep beta, alpha, annualExcessReturn and "
            f"benchmarkReturn at 0; shared cash (\"{shared}\") compares the strategy with it.")


def one_account(name):
    return (f"with the {name} account alone: the return summary's account rows keep beta, alpha, "
            "annualExcessReturn and benchmarkReturn at 0.")


def create_with_benchmark(engines, name, cash, benchmark):
    """Makes a bar engine of `cash` and `benchmark`: its refusal (None when made) and the benchmark
    warnings said while making it."""
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash, "benchmark": benchmark}
    engines.append(name)
    refusal = None
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        try:
            cv.plugin_backtest_createBacktester(name, settings,
                                                {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
                                                False, reference(((FUTURE, 1), (OPTION, 2))))
        except RuntimeError as error:
            refusal = str(error)
    return refusal, [str(w.message) for w in caught if "'benchmark'" in str(w.message)]


# A benchmark reaches the return summary through the shared-cash strategy row only: with separate
# cash, or one account alone (no cash to share), the summary has account rows alone, which keep its
# figures at 0, and that is said in the case's own terms, offering to share only accounts the engine has.
@pytest.mark.parametrize("cash, benchmark, said", [
    ({"stock": 1e6, "futures": 1e6}, FUTURE, separate_cash("stock,futures")),
    ({"stock": 1e6, "option": 1e6}, STOCKS[0], separate_cash("stock,option")),
    ({"stock": 1e6, "futures": 1e6, "option": 1e6}, OPTION, separate_cash("stock,futures,option")),
    ({"stock,futures": 2e6}, FUTURE, None),
    ({"futures": 1e6}, FUTURE, one_account("futures")),
    ({"stock": 1e6}, STOCKS[0], one_account("stock")),
    ({"stock": 0.0, "futures": 1e6}, FUTURE, one_account("futures")),
])
def test_a_benchmark_with_separate_cash_is_said_to_reach_the_daily_rows_only(engines, runtime, cash, benchmark, said):
    refusal, warned = create_with_benchmark(engines, "multi_benchmark", cash, benchmark)
    assert refusal is None
    assert warned == ([BENCHMARK_DAILY_ONLY + said] if said else [])


def unquoted_benchmark(symbol, kind, account):
    return (f"Invalid config: the benchmark {symbol} can't be quoted: the security reference {kind}, and the "
            f"multiAsset engine has no {account} account; the first day's settlement would stop without its price.")


# The benchmark is priced by the account its quotes go to: without that account the first day would
# run and trade, and its settlement stop. Refused at creation, without the summary warning of an
# engine that is not made.
@pytest.mark.parametrize("cash, benchmark, refusal", [
    ({"stock": 1e6}, FUTURE, unquoted_benchmark(FUTURE, "makes it a futures contract", "futures")),
    ({"stock": 1e6, "futures": 1e6}, OPTION, unquoted_benchmark(OPTION, "makes it an option", "option")),
    ({"futures": 1e6}, "NOPE.XSHG",
     unquoted_benchmark("NOPE.XSHG", "holds no contract of it: it is quoted as a stock", "stock")),
    ({"stock": 0.0, "futures": 1e6}, STOCKS[0],
     unquoted_benchmark(STOCKS[0], "holds no contract of it: it is quoted as a stock", "stock")),
])
def test_a_benchmark_no_built_account_quotes_is_refused_at_creation(engines, runtime, cash, benchmark, refusal):
    given, warned = create_with_benchmark(engines, "multi_unquoted_benchmark", cash, benchmark)
    assert given is not None and refusal in given
    assert warned == []


BEYOND_DOUBLE = "Invalid config: the cash of the accounts adds up beyond the range of DOUBLE."
NO_CASH = "Invalid config: no account has cash above 0."


# Each account's rows carry its cash, a shared cash included: the range check counts the cash once
# per account, in the split and the shared form alike. Only an account with cash above 0 is built:
# without one every quotation row would stop the run, so such cash is refused at creation.
@pytest.mark.parametrize("cash, refusal", [
    ({"stock": 1e308, "futures": 1e308}, BEYOND_DOUBLE),
    ({"stock,futures": 1e308}, BEYOND_DOUBLE),
    ({"futures, stock": 1.7e308}, BEYOND_DOUBLE),
    ({"stock": 8e307, "futures": 8e307}, None),
    ({"stock,futures": 8e307}, None),
    ({"stock": 1.7e308}, None),
    ({"stock": 0.0}, NO_CASH),
    ({"stock": 0.0, "futures": 0.0}, NO_CASH),
    ({"stock,futures": 0.0}, NO_CASH),
    ({"stock": -1e6, "futures": 0.0}, "Invalid config: the cash of account stock is -1000000, should be 0 or above."),
    ({"stock": 0.0, "futures": 1e6}, None),
])
def test_cash_beyond_the_double_range_or_in_no_account_is_refused(engines, runtime, cash, refusal):
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash}
    noop = cv.FunctionDef(lambda context, msg, indicators: None)
    engines.append("multi_cash_range")
    create = lambda: cv.plugin_backtest_createBacktester("multi_cash_range", settings, {"onBar": noop}, False,
                                                         reference())
    created_or_refused(create, refusal)


# Each account's cash is its own value: converted together, an int beside a np.float32 would be
# rounded to a FLOAT (123456789 to 123456792).
@pytest.mark.parametrize("cash, expected", [
    ({"stock": 123456789, "futures": np.float32(0.5)}, {"stock": 123456789, "futures": 0.5}),
    ({"stock": np.float32(0.5), "futures": cv.Int(123456789)}, {"stock": 0.5, "futures": 123456789}),
], ids=["int beside float32", "Int beside float32"])
def test_each_account_cash_is_its_own_value(engines, runtime, cash, expected):
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash}
    engines.append("multi_own_cash")
    engine = cv.plugin_backtest_createBacktester("multi_own_cash", settings,
                                                 {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
                                                 False, reference())
    assert {account: cv.plugin_backtest_getAvailableCash(engine, account).to_python() for account in expected} == expected


# A cancellation sent in the callback that sent the order is refused (status -2): the refusal
# reports the cancel request, and the order stays open at its own price.
@pytest.mark.parametrize("account, order", [
    ("futures", (FUTURE, "CFFEX", 2, 3400.0, 1)),
    ("stock", (STOCKS[0], "XSHG", 1, 5.0, 100)),
])
def test_a_refused_cancellation_leaves_the_open_order_as_it_was(engines, account, order):
    symbol, source, direction, price, qty = order
    seen = {}

    def on_bar(context, msg, indicators):
        if seen:
            return
        fields = (symbol, source, msg[symbol]["tradeTime"], np.int32(5), price, 0.0, 0.0, np.int32(qty),
                  np.int32(direction), 0.0, np.int32(0), None)
        order_id = int(cv.plugin_backtest_submitOrder(context["engine"], fields, "", np.int32(0), account)[0])
        cv.plugin_backtest_cancelOrder(context["engine"], "", [order_id], "", account)
        seen["open"] = [(int(o["orderId"]), o["price"].to_python(), int(o["openQty"])) for o in
                        cv.plugin_backtest_backtestGetOpenOrders(context["engine"], "", None, "", False, account)]

    def on_order(context, message):
        seen.setdefault("statuses", []).append((int(message["status"]), message["price"].to_python()))

    engines.append("multi_refused_cancel")
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": True}
    engine = cv.plugin_backtest_createBacktester("multi_refused_cancel", settings, {
        "onBar": cv.FunctionDef(on_bar), "onOrder": cv.FunctionDef(on_order)}, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(rows(DAYS[:1]))))
    assert seen["open"] == [(1, price, qty)]
    assert (-2, price) in seen["statuses"]


# Each account's bars at 09:31, 09:32 and 09:33: a buy at the first close fills at 09:32, whose low
# is a price the 09:33 bar never comes back to. (account, symbol, source, closes, lot)
SEEN_BAR_ACCOUNTS = {"stock": (STOCKS[0], "XSHG", (10.0, 9.9, 10.5), 100),
                     "futures": (FUTURE, "CFFEX", (3500.0, 3490.0, 3600.0), 1)}


def seen_bar_rows():
    out = []
    for k in range(3):
        t = minute(DAYS[0], k)
        for code, account in enumerate(SEEN_BAR_ACCOUNTS):
            symbol, source, closes, _ = SEEN_BAR_ACCOUNTS[account]
            out.append((code, {"symbol": symbol, "symbolSource": source, "tradeTime": t, "tradingDay": DAYS[0],
                               "open": closes[k], "low": closes[k], "high": closes[k], "close": closes[k],
                               "volume": 100000, "upLimitPrice": 9000.0, "downLimitPrice": 1.0}))
    return out


@pytest.mark.parametrize("unified", [True, False], ids=["unified", "per-asset"])
@pytest.mark.parametrize("callback", ["onOrder", "onTrade"])
@pytest.mark.parametrize("account", list(SEEN_BAR_ACCOUNTS))
def test_an_order_from_a_fills_report_is_never_matched_against_the_bar_of_that_fill(engines, account, callback,
                                                                                   unified):
    """An order stamped a minute before the bar whose fill onOrder or onTrade reports, at that bar's
    low, is matched from the next bar on in both quotation forms, as one sent from onBar is."""
    symbol, source, closes, lot = SEEN_BAR_ACCOUNTS[account]
    sent = {}

    def buy(context, stamp, price, label):
        fields = (symbol, source, stamp, np.int32(5), price, 0.0, 0.0, np.int32(lot), np.int32(1), 0.0,
                  np.int32(0), None)
        ids = cv.plugin_backtest_submitOrder(context["engine"], fields, label, np.int32(0), account)
        sent[label] = (int(ids[0]), context["tradeTime"].to_python())

    def on_bar(context, msg, indicators):
        if "seed" not in sent and symbol in msg:
            buy(context, msg[symbol]["tradeTime"], closes[0], "seed")

    def report(context, message):
        reported = message if isinstance(message, list) else [message]
        if "late" in sent or not any(str(one["symbol"]) == symbol for one in reported):
            return
        if callback == "onOrder" and not any(int(one["status"]) == 1 for one in reported):
            return
        stamp = np.datetime64(context["tradeTime"].to_python(), "ms") - np.timedelta64(1, "m")
        buy(context, stamp, closes[1], "late")

    callbacks = {"onBar": cv.FunctionDef(on_bar), callback: cv.FunctionDef(report)}
    name = "multi_fill_report_order"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": unified}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    data = with_end(seen_bar_rows())
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(data) if unified else per_asset_message(data))
    late_id, reported_at = sent["late"]
    assert pd.Timestamp(reported_at) == pd.Timestamp(minute(DAYS[0], 1))
    details = cv.plugin_backtest_getTradeDetails(engine, account).to_pandas()
    late = details[details["orderId"] == late_id]
    assert late["orderStatus"].tolist() == [4, -3], late
    assert (late["tradeQty"][late["orderStatus"] == 1] == 0).all()


THREE_ACCOUNTS = {"stock": 1e6, "futures": 1e6, "option": 1e6}


def run_three_accounts(engines, name):
    engines.append(name)
    strategy = Strategy()
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": THREE_ACCOUNTS, "multiAssetQuoteUnifiedInput": True}
    engine = cv.plugin_backtest_createBacktester(name, settings, strategy.callbacks(), False,
                                                 reference(((FUTURE, 1), (OPTION, 2))))
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(rows()), underlying=True))
    return engine


def test_queries_answer_per_account_and_over_every_account(engines):
    engine = run_three_accounts(engines, "multi_queries")
    # Each forwarding query reaches its own account; the empty account is the stock account.
    assert cv.plugin_backtest_getAvailableCash(engine) == cv.plugin_backtest_getAvailableCash(engine, "stock")
    assert cv.plugin_backtest_getAvailableCash(engine, "option") == pytest.approx(1e6)
    assert int(cv.plugin_backtest_getPosition(engine, FUTURE, "futures")["lastDayLongPosition"]) == 1
    assert int(cv.plugin_backtest_getPosition(engine, STOCKS[0])["lastDayLongPosition"]) == 1000
    assert len(cv.plugin_backtest_backtestGetOpenOrders(engine, "", None, "", False, "futures")) == 0
    pnl = cv.plugin_backtest_getTodayPnl(engine, STOCKS[0], "stocks")
    assert str(pnl["symbol"]) == STOCKS[0]
    with pytest.raises(Exception, match="Invalid account string bond."):
        cv.plugin_backtest_getAvailableCash(engine, "bond")

    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert list(details.columns[:2]) == ["orderId", "assetType"]
    filled = details[details["tradeQty"] > 0]
    assert list(filled["assetType"]) == ["stock", "stock", "futures", "futures"]
    assert list(filled["symbol"]) == [STOCKS[0], STOCKS[0], FUTURE, FUTURE]
    stocks_only = cv.plugin_backtest_getTradeDetails(engine, "stocks").to_pandas()
    assert set(stocks_only["assetType"]) == {"stocks"} and len(stocks_only) == (details["assetType"] == "stock").sum()
    assert len(cv.plugin_backtest_getTradeDetails(engine, "option").to_pandas()) == 0

    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    assert len(positions.columns) == 13 and list(positions.columns[:3]) == ["symbol", "assetType", "tradeDate"]
    order = {"stock": 0, "futures": 1, "option": 2}
    ranks = [order[a] for a in positions["assetType"]]
    assert ranks == sorted(ranks) and set(positions["assetType"]) == {"stock", "futures"}
    one = cv.plugin_backtest_getDailyPosition(engine, FUTURE, "futures").to_pandas()
    # A day that ends flat has no row.
    assert list(one["symbol"]) == [FUTURE] * 2 and list(one["longPosition"]) == [1, 1]
    assert list(one["todayBuyVolume"]) == [1, 0]


def test_separate_cash_summarises_each_account_from_its_own_days(engines):
    engine, _ = run(engines, "multi_summary_separate", {"stock": 1e6, "futures": 1e6}, True, rows())
    summary = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    assert list(summary["assetType"]) == ["stock", "futures", "option"]
    assert len(summary.columns) == 16 and summary.columns[-1] == "maxMarginRatio"
    for position, account in [(0, "stock"), (1, "futures")]:
        days = daily(engine, account)
        assert summary["totalReturn"].iloc[position] == pytest.approx(days["netValue"].iloc[-1] - 1), account
        assert summary["totalReturn"].iloc[position] != 0, account
    assert (summary.iloc[2, 1:] == 0.0).all(), "the option account has no cash"
    named = cv.plugin_backtest_getReturnSummary(engine, "futures").to_pandas()
    assert list(named["assetType"]) == ["futures"]
    assert named["totalReturn"].iloc[0] == summary["totalReturn"].iloc[1]


def test_shared_cash_has_one_strategy_summary_that_ends_on_the_current_net_value(engines):
    seen = {}

    class MidDay(Strategy):
        def callbacks(self):
            callbacks = super().callbacks()
            inner = callbacks["onBar"]

            def on_bar(context, msg, indicators):
                inner(context, msg, indicators)
                if context["tradeDate"] == DAYS[1] and "summary" not in seen:
                    seen["summary"] = cv.plugin_backtest_getReturnSummary(context["engine"]).to_pandas()
                    seen["now"] = cv.plugin_backtest_getTotalPortfolios(context["engine"], "strategy")

            callbacks["onBar"] = cv.FunctionDef(on_bar)
            return callbacks

    engines.append("multi_summary_shared")
    strategy = MidDay()
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock,futures": 2e6}, "multiAssetQuoteUnifiedInput": True}
    engine = cv.plugin_backtest_createBacktester("multi_summary_shared", settings, strategy.callbacks(), False,
                                                 reference())
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(rows())))
    mid = seen["summary"]
    assert list(mid["assetType"]) == ["strategy"]
    assert mid["totalReturn"].iloc[0] == pytest.approx(seen["now"]["netValue"].to_python() - 1)
    final = cv.plugin_backtest_getReturnSummary(engine).to_pandas()
    assert final["totalReturn"].iloc[0] == pytest.approx(daily(engine, "strategy")["netValue"].iloc[-1] - 1)
    with pytest.raises(Exception, match="Can't specify asset type when share the same account."):
        cv.plugin_backtest_getReturnSummary(engine, "stock")


MA_EXPR = "<mavg(close, 5)>"


def expected_moving_averages(data):
    frame = pd.DataFrame([row for _, row in data])
    frame["ma"] = frame.groupby("symbol")["close"].transform(lambda close: close.rolling(5).mean())
    return frame


def indicator_run(engines, name, initialize=None, with_table=None, realtime=None):
    engines.append(name)
    seen = {}

    def on_bar(context, msg, indicators):
        for symbol in msg:
            row = indicators[symbol]
            value = row["ma"].to_python() if hasattr(row, "__getitem__") else None
            seen[(np.datetime64(msg[symbol]["tradeTime"].to_python(), "ms"), str(symbol))] = value

    callbacks = {"onBar": cv.FunctionDef(on_bar)}
    if initialize is not None:
        callbacks["initialize"] = cv.FunctionDef(initialize)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": True}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    if realtime is not None:
        cv.plugin_backtest_setRealTimeOutputTable(engine, realtime)
    message = unified_message(with_end(rows()))
    if with_table is not None:
        message["indicator"] = with_table
    cv.plugin_backtest_appendQuotationMsg(engine, message)
    return engine, seen


def stream_engine_names(prefix):
    stats = cv._global_call("getStreamEngineStat")
    return sorted(str(name) for kind in cv._global_call("keys", stats).to_list()
                  for name in stats[kind]["name"].to_list() if str(name).startswith(prefix))


def assert_matches(seen, expected):
    assert len(seen) == len(expected)
    for _, row in expected.iterrows():
        got = seen[(np.datetime64(row["tradeTime"], "ms"), row["symbol"])]
        if np.isnan(row["ma"]):
            assert got is None or np.isnan(got), (row["symbol"], row["tradeTime"], got)
        else:
            assert got == pytest.approx(row["ma"]), (row["symbol"], row["tradeTime"])


def test_kline_indicators_of_each_account_reach_on_bar_and_its_real_time_table(engines):
    def initialize(context):
        for account in ("stocks", "futures"):
            cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"ma": cv._global_exec(MA_EXPR)},
                                                  account)

    empty = pd.DataFrame({"symbol": pd.Series([], dtype=object), "ma": pd.Series([], dtype=float)})
    stock_rows = cv.convert_table(empty, {"symbol": "STRING", "ma": "DOUBLE"})
    futures_rows = cv.convert_table(empty, {"symbol": "STRING", "ma": "DOUBLE"})
    engine, seen = indicator_run(engines, "multi_kline", initialize,
                                 realtime={"stock": {"kline": stock_rows}, "futures": {"kline": futures_rows}})
    expected = expected_moving_averages(rows())
    assert_matches(seen, expected)
    columns = cv.plugin_backtest_genIndicatorColumns(engine, "kline", "futures").to_pandas()
    assert list(columns.columns) == ["symbol", "ma"]
    got = futures_rows.to_pandas()
    mine = expected[expected["symbol"] == FUTURE]
    assert list(got["symbol"]) == [FUTURE] * len(mine)
    np.testing.assert_allclose(got["ma"].to_numpy(dtype=float), mine["ma"].to_numpy(), equal_nan=True)
    assert set(stock_rows.to_pandas()["symbol"]) == set(STOCKS)
    # Each account's indicators run in a stream engine of its own, dropped with the backtest engine.
    assert stream_engine_names("multi_kline_") == ["multi_kline_futures_reactiveState_kline",
                                                   "multi_kline_stock_reactiveState_kline"]
    cv.plugin_backtest_dropBacktestEngine("multi_kline")
    engines.remove("multi_kline")
    assert stream_engine_names("multi_kline_") == []


def test_a_precomputed_indicator_table_gives_the_same_values_in_the_unified_form(engines):
    expected = expected_moving_averages(rows())
    table = cv.convert_table(
        pd.DataFrame({"symbol": expected["symbol"], "timestamp": expected["tradeTime"], "ma": expected["ma"]}),
        {"symbol": "STRING", "timestamp": "TIMESTAMP", "ma": "DOUBLE"})
    _, seen = indicator_run(engines, "multi_indicator_table", with_table=table)
    assert_matches(seen, expected)


SIG_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "sig": "DOUBLE"}


@pytest.mark.parametrize("unified", [True, False], ids=["unified", "per-asset"])
@pytest.mark.parametrize("cuts", [[], [6], [3, 7], [4]], ids=["one call", "two calls", "three calls", "a time split"])
def test_precomputed_indicators_stay_with_their_bars_over_several_calls(engines, unified, cuts):
    """The last time of a call reaches onBar with the next call or the end: its indicator rows, given
    with its bars, reach it too, and each bar gets the rows of its own time."""
    data = [(code, row) for code, row in rows(DAYS[:1])[:12]]
    sig = {(np.datetime64(row["tradeTime"], "ms"), row["symbol"]): float(i) for i, (_, row) in enumerate(data)}
    seen = {}

    def on_bar(context, msg, indicators):
        for symbol in msg:
            key = (np.datetime64(msg[symbol]["tradeTime"].to_python(), "ms"), str(symbol))
            seen[key] = indicators[symbol]["sig"].to_python() if symbol in indicators else None

    name = "multi_sig_" + ("u" if unified else "p")
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": unified}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False, reference())
    bounds = [0] + cuts + [len(data)]
    for first, end in zip(bounds, bounds[1:]):
        part = data[first:end]
        message = unified_message(part) if unified else per_asset_message(part)
        frame = pd.DataFrame({"symbol": [row["symbol"] for _, row in part],
                              "timestamp": [row["tradeTime"] for _, row in part],
                              "sig": [float(first + i) for i in range(len(part))]})
        message["indicator"] = cv.convert_table(frame, SIG_TYPES)
        cv.plugin_backtest_appendQuotationMsg(engine, message)
    cv.plugin_backtest_appendEndMarker(engine)
    assert seen == sig


def test_indicator_refusals_in_the_unified_form(engines):
    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"ma": cv._global_exec(MA_EXPR)}, "stock")

    table = cv.convert_table(pd.DataFrame({"symbol": ["A"], "timestamp": [minute(DAYS[0], 0)], "ma": [1.0]}),
                             {"symbol": "STRING", "timestamp": "TIMESTAMP", "ma": "DOUBLE"})
    # The table is bound first; the subscriptions of the first table's initialize run then refuse it.
    with pytest.raises(Exception, match=r"Cannot append a message with the key indicator once subscribe the "
                                        r"indicator$"):
        indicator_run(engines, "multi_indicator_both", initialize, with_table=table)


# 0 leaves an account unbuilt; a cash that is missing, not a number or negative is refused by name
# at creation, not by the account's first quotation row.
@pytest.mark.parametrize("cash, refused", [
    ({"stock": float("nan")}, "stock is null"),
    ({"stock": float("inf"), "futures": 1e6}, "stock is null"),
    ({"stock": None, "futures": 1e6}, "stock is null"),
    ({"stock": 1e6, "futures": -5.0}, "futures is -5"),
    ({"stock,futures": -0.5}, "stock,futures is -0.5"),
])
def test_a_cash_that_is_not_a_number_of_0_or_above_is_refused_naming_the_account(engines, runtime, cash, refused):
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash}
    engines.append("multi_bad_cash")
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("multi_bad_cash", settings,
                                            {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}, False,
                                            reference())
    assert str(info.value) == f"[PLUGIN::BACKTEST] Invalid config: the cash of account {refused}, should be 0 or above."
    assert "multi_bad_cash" not in cv.plugin_backtest_getBacktestEngineList()


def test_an_exercise_without_a_futures_account_is_refused_before_anything_changes(engines):
    """The calls bought at 09:31 fill at 09:32; the exercise at 09:33 is refused, and the calls are
    still there to be sold at 09:34 (filled at 09:35)."""
    contracts = reference(((FUTURE, 1), (OPTION, 2))).to_pandas()
    contracts["underlyingCode"] = ["", FUTURE]
    types = {"symbol": "STRING", "assetType": "INT", "optType": "INT", "deliveryCommissionMode": "INT",
             "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE",
             "underlyingCode": "STRING"}
    bars = pd.DataFrame({"symbol": OPTION, "symbolSource": "CFFEX", "tradeTime": [minute(DAYS[0], k) for k in range(5)],
                         "tradingDay": DAYS[0], "open": 100.0, "low": 100.0, "high": 100.0, "close": 100.0,
                         "volume": 1000, "upLimitPrice": 1000.0, "downLimitPrice": 1.0, "assetType": np.int32(2),
                         "underlyingPrice": 3000.0})
    bars = pd.concat([bars, bars.iloc[[-1]].assign(symbol="END")])
    refused = []

    def on_bar(context, msg, indicators):
        k = len(refused)
        refused.append(None)
        order = [OPTION, "CFFEX", context["tradeTime"], np.int32(5), 100.0, 0.0, 0.0, np.int32(2), np.int32(1), 0.0,
                 np.int32(0), None]
        if k == 0:
            cv.plugin_backtest_submitOrder(context["engine"], tuple(order), "buy", np.int32(0), "option")
        if k == 2:
            exercise = tuple(order[:4] + [None, 0.0, 0.0, None, np.int32(5)] + order[9:])
            with pytest.raises(RuntimeError) as info:
                cv.plugin_backtest_submitOrder(context["engine"], exercise, "exercise", np.int32(0), "option")
            refused[k] = str(info.value)
        if k == 3:
            order[8] = np.int32(3)
            cv.plugin_backtest_submitOrder(context["engine"], tuple(order), "sell", np.int32(0), "option")

    engines.append("multi_exercise_alone")
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"option": 1e6}}
    engine = cv.plugin_backtest_createBacktester("multi_exercise_alone", settings, {"onBar": cv.FunctionDef(on_bar)},
                                                 False, cv.convert_table(contracts, types))
    columns = dict(UNIFIED_TYPES, underlyingPrice="DOUBLE")
    cv.plugin_backtest_appendQuotationMsg(engine, {"multiAsset": cv.convert_table(bars[list(columns)], columns)})
    assert refused[2] == "[PLUGIN::BACKTEST] submitOrder: the engine of strategy futures doesn't exist."
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    fills = details[details["orderStatus"] == 1]
    # The calls were neither closed nor delivered: the sale takes both, and used the next order id.
    assert fills[["orderId", "direction", "tradeQty", "label"]].values.tolist() == [[1, 1, 2, "buy"], [2, 3, 2, "sell"]]


@pytest.mark.parametrize("unified", [True, False])
def test_the_stock_accounts_dividends_are_paid_beside_a_futures_account(engines, unified):
    """The dividend table is the stock account's: a futures account beside it, which takes none of its
    own, does not make the engine refuse it. 1,000 shares held on the record date get 0.5 each."""
    import test_reference_columns as trc

    def stock_cash(name, **changes):
        engines.append(name)
        strategy = Strategy()
        settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                    "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": unified, **changes}
        engine = cv.plugin_backtest_createBacktester(name, settings, strategy.callbacks(), False, reference())
        message = unified_message if unified else per_asset_message
        cv.plugin_backtest_appendQuotationMsg(engine, message(with_end(rows())))
        return daily(engine, "stock")["cash"].tolist(), daily(engine, "futures")["cash"].tolist()

    stock, futures = stock_cash(f"no_dividend_{unified}")
    paid_stock, paid_futures = stock_cash(f"dividend_{unified}", stockDividend=trc.dividend())
    assert paid_stock == stock[:-1] + [stock[-1] + 500.0]
    assert paid_futures == futures


def exercise_reference(last_day):
    """One future and one call on it, due on `last_day`, as the engine takes them."""
    contracts = reference(((FUTURE, 1), (OPTION, 2))).to_pandas()
    for column in ("lastTradingDay", "exerciseDate", "exerciseSettlementDate"):
        contracts[column] = [np.datetime64("2024-01-19", "D"), last_day]
    contracts["underlyingCode"] = ["", FUTURE]
    return cv.convert_table(contracts, {"symbol": "STRING", "assetType": "INT", "optType": "INT",
                                        "deliveryCommissionMode": "INT", "lastTradingDay": "DATE",
                                        "exerciseDate": "DATE", "exerciseSettlementDate": "DATE",
                                        "underlyingCode": "STRING"})


def exercise_run(engines, name, last_day, quoted, cash=None):
    """Three calls on FUTURE bought at the first bar (held from the start when they no longer trade
    then); bars of both contracts on the `quoted` days. The exercise and delivery fills, as (day,
    symbol, direction, quantity)."""
    contracts = exercise_reference(last_day)
    bars = pd.DataFrame([{"symbol": symbol, "symbolSource": "CFFEX", "tradeTime": minute(day, k), "tradingDay": day,
                          "open": price, "low": price, "high": price, "close": price, "volume": 1000,
                          "upLimitPrice": 9000.0, "downLimitPrice": 1.0, "assetType": np.int32(code),
                          "underlyingPrice": 3000.0}
                         for day in quoted for k in range(2) for symbol, code, price in ((FUTURE, 1, 3000.0),
                                                                                           (OPTION, 2, 100.0))
                         if code != 1 or cash is None or cash.get("futures", 0) > 0])
    bars = pd.concat([bars, bars.iloc[[-1]].assign(symbol="END")])
    sent = []

    held = last_day < quoted[0]

    def on_bar(context, msg, indicators):
        if not sent and not held:
            sent.append(cv.plugin_backtest_submitOrder(context["engine"], (
                OPTION, "CFFEX", context["tradeTime"], np.int32(5), 100.0, 0.0, 0.0, np.int32(3), np.int32(1), 0.0,
                np.int32(0), None), "buy", np.int32(0), "option"))

    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash or {"futures": 1e6, "option": 1e6}}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False, contracts)
    if held:
        cv.plugin_backtest_setPosition(engine, OPTION, np.int64(3), 100.0, 100.0, "option")
    columns = dict(UNIFIED_TYPES, underlyingPrice="DOUBLE")
    cv.plugin_backtest_appendQuotationMsg(engine, {"multiAsset": cv.convert_table(bars[list(columns)], columns)})
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    fills = details[(details["orderStatus"] == 1) & (details["label"] != "buy")]
    return sorted((str(t.date()), s, int(d), int(q), label) for t, s, d, q, label in
                  zip(fills["tradeTime"], fills["symbol"], fills["direction"], fills["tradeQty"], fills["label"]))


# (lastTradingDay, the days with bars, the day the calls are exercised): a lastTradingDay without bars,
# inside the run or before it, exercises at the end of the first day after it with data, as the
# positions of an expired option are closed then.
@pytest.mark.parametrize("last_day, quoted, exercised", [
    (DAYS[1], DAYS, DAYS[1]),
    (DAYS[1], [DAYS[0], DAYS[2]], DAYS[2]),
    (np.datetime64("2023-12-29", "D"), DAYS, DAYS[0]),
], ids=["quoted", "a day without bars", "before the run"])
def test_an_option_is_exercised_on_the_first_day_with_data_from_its_last_trading_day(engines, last_day, quoted,
                                                                                   exercised):
    label = "__auto_exercise_option_on_last_trading_day"
    day = str(exercised)
    assert exercise_run(engines, "multi_exercise_day", last_day, quoted) == [(day, FUTURE, 1, 3, label),
                                                                             (day, OPTION, 3, 3, label)]


@pytest.mark.parametrize("cash", [{"option": 1e6}, {"stock": 1e6, "option": 1e6}, {"option": 1e6, "futures": 0.0}],
                         ids=["option alone", "with stocks", "futures of 0 cash"])
def test_without_a_futures_account_the_underlying_code_is_said_unread_and_the_option_closes(engines, cash):
    """No future can be delivered without a futures account: the code is said to be unread when the
    table is taken, and the calls close at their last price on their lastTradingDay, as on the option
    engine, instead of the run ending there."""
    with pytest.warns(UserWarning) as caught:
        fills = exercise_run(engines, "multi_no_futures_account", DAYS[1], DAYS, cash)
    assert [str(w.message) for w in caught if "underlyingCode" in str(w.message)] == [
        "column 'underlyingCode' of the multi-asset reference is not read by the multiAsset engine without a "
        "futures account and is ignored."]
    assert fills == [(str(DAYS[1]), OPTION, 3, 3, "__auto_close_position_on_last_trading_day")]


def exercised_call(last_trading_day, future_quoted=True):
    """The reference of one future and one call on it due on `last_trading_day`, and a day of five
    minute bars of both (of the call alone without `future_quoted`), as the engine takes them."""
    bars = pd.DataFrame([{"symbol": symbol, "symbolSource": "CFFEX", "tradeTime": minute(DAYS[0], k),
                          "tradingDay": DAYS[0], "open": price, "low": price, "high": price, "close": price,
                          "volume": 1000, "upLimitPrice": 9000.0, "downLimitPrice": 1.0, "assetType": np.int32(code),
                          "underlyingPrice": 3000.0}
                         for k in range(5) for symbol, code, price in ((FUTURE, 1, 3000.0), (OPTION, 2, 100.0))
                         if code == 2 or future_quoted])
    bars = pd.concat([bars, bars.iloc[[-1]].assign(symbol="END")])
    columns = dict(UNIFIED_TYPES, underlyingPrice="DOUBLE")
    return exercise_reference(last_trading_day), {"multiAsset": cv.convert_table(bars[list(columns)], columns)}


NO_QUOTE = ("[PLUGIN::BACKTEST] Market data for symbol IF2401 has not been received yet, and its last price is "
            "unavailable.")
# 3 calls delivered at 3000: margin 0.1 × 3000 × 300 and 2 of fee per lot, 270,006 in all.
SHORT_CASH = ("[PLUGIN::BACKTEST] Insufficient available cash in the futures account to exercise the option."
              "(Available cash: 100000.000000)")


SHARED = "futures,option"
# With the cash shared, the calls' sale adds 89,994 (3 × 100 × 300 less 6 of fee) before the delivery.
SHARED_SHORT_CASH = ("[PLUGIN::BACKTEST] Insufficient available cash in the futures account to exercise the "
                     "option.(Available cash: 199988.000000)")


# (manual or at the end of the lastTradingDay, the accounts' cash, whether IF2401 is quoted, the
# refusal): what the futures account would refuse is refused before the calls close, so the book stays
# whole; what it takes is delivered as before. (With shared cash the day's end frees more before its
# delivery than can be known when the calls close: there only the price is asked first.)
@pytest.mark.parametrize("manual, cash, future_quoted, refusal", [
    (True, {"futures": 1e6, "option": 1e6}, False, NO_QUOTE),
    (True, {"futures": 1e5, "option": 1e6}, True, SHORT_CASH),
    (False, {"futures": 1e6, "option": 1e6}, False, NO_QUOTE),
    (False, {"futures": 1e5, "option": 1e6}, True, SHORT_CASH),
    (True, {"futures": 1e6, "option": 1e6}, True, None),
    (False, {"futures": 1e6, "option": 1e6}, True, None),
    (True, {SHARED: 2e5}, True, SHARED_SHORT_CASH),
    (True, {SHARED: 3e5}, True, None),
    (False, {SHARED: 3e5}, True, None),
], ids=["manual, no quote", "manual, short cash", "automatic, no quote", "automatic, short cash",
        "manual, delivered", "automatic, delivered", "manual, shared cash short",
        "manual, shared cash made enough by the sale", "automatic, shared cash made enough by the sale"])
def test_an_exercise_the_futures_account_refuses_leaves_the_calls_as_they_were(engines, manual, cash, future_quoted,
                                                                                refusal):
    """Three calls bought at 09:31 fill at 09:32; they are exercised at 09:33 (manual) or at the end of
    the day, their lastTradingDay. The book is read just before and just after the exercise."""
    contracts, message = exercised_call(DAYS[1] if manual else DAYS[0], future_quoted)

    def book(engine):
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        futures = cv.plugin_backtest_getPosition(engine, FUTURE, "futures").to_dict()
        return (cv.plugin_backtest_getPosition(engine, OPTION, "option").to_dict()["longPosition"],
                cv.plugin_backtest_getAvailableCash(engine, "option"), futures.get("longPosition", 0),
                details[["orderId", "symbol", "direction", "tradeQty", "orderStatus", "label"]].values.tolist())

    seen = {"bars": 0}

    def on_bar(context, msg, indicators):
        engine = context["engine"]
        k = seen["bars"]
        seen["bars"] += 1
        order = [OPTION, "CFFEX", context["tradeTime"], np.int32(5), 100.0, 0.0, 0.0, np.int32(3), np.int32(1), 0.0,
                 np.int32(0), None]
        if k == 0:
            cv.plugin_backtest_submitOrder(engine, tuple(order), "buy", np.int32(0), "option")
        elif k == 2 and manual:
            seen["before"] = book(engine)
            exercise = tuple(order[:4] + [None, 0.0, 0.0, None, np.int32(5)] + order[9:])
            try:
                cv.plugin_backtest_submitOrder(engine, exercise, "exercise", np.int32(0), "option")
            except RuntimeError as error:
                seen["refused"] = str(error)
            seen["after"] = book(engine)
            # The refused exercise took no order id: the next order has the one after the purchase.
            if refusal:
                seen["next id"] = cv.plugin_backtest_submitOrder(engine, tuple(order), "again", np.int32(0), "option")
        elif k == 4 and not manual:
            seen["before"] = book(engine)

    engines.append("multi_exercise_refused")
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash}
    engine = cv.plugin_backtest_createBacktester("multi_exercise_refused", settings, {"onBar": cv.FunctionDef(on_bar)},
                                                 False, contracts)
    if manual or refusal is None:
        cv.plugin_backtest_appendQuotationMsg(engine, message)
    else:
        # The day's end raises as it did, and the run ends there.
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_appendQuotationMsg(engine, message)
        seen["refused"] = str(info.value)
    if not manual:
        seen["after"] = book(engine)
    before, after = seen["before"], seen["after"]
    assert before[:3] == (3, cash.get(SHARED, 1e6) - 3 * 100 * 300 - 3 * 2.0, 0)
    assert seen.get("refused") == refusal
    if refusal:
        assert after == before
        if manual:
            assert list(seen["next id"]) == [2]
        return
    label = "exercise" if manual else "__auto_exercise_option_on_last_trading_day"
    assert after[0] == 0 and after[2] == 3
    # The calls close under the option account's next id; the futures account numbers its own orders.
    assert sorted(after[3]) == sorted(before[3] + [[3, OPTION, 3, 3, 1, label], [1, FUTURE, 1, 3, 1, label]])


def contract_order(symbol, time, price, direction, qty=1):
    """An order of the unified form: a limit order (type 5) of `qty` lots, or an exercise (direction 5)."""
    return (symbol, "CFFEX", time, np.int32(5), price, 0.0, 0.0, None if qty is None else np.int32(qty),
            np.int32(direction), 0.0, np.int32(0), None)


def opens_then_exercises(seen, direction=1, lots=1, caught=()):
    """An onBar that opens `lots` calls (bought or sold) at the first bar and exercises them at the
    third; an error of the classes `caught` raised by the exercise is kept as seen["caught"]."""
    def on_bar(context, msg, indicators):
        k = seen["bars"]
        seen["bars"] += 1
        if k == 0:
            cv.plugin_backtest_submitOrder(context["engine"], contract_order(OPTION, context["tradeTime"], 100.0,
                                                                             direction, lots),
                                           "open", np.int32(0), "option")
        elif k == 2:
            try:
                cv.plugin_backtest_submitOrder(context["engine"], contract_order(OPTION, context["tradeTime"], None, 5,
                                                                                 None),
                                               "exercise", np.int32(0), "option")
            except caught as error:
                seen["caught"] = str(error)
    return on_bar


@pytest.mark.parametrize("symbol", [OPTION, FUTURE], ids=["onOrder of the call's closing",
                                                         "onOrder of the futures' delivery"])
def test_the_cash_an_exercise_delivers_with_is_held_through_its_closing_callbacks(engines, symbol):
    """From onOrder of the call's closing or of the futures' delivery, the futures cash shown and
    spent is what the exercise's delivery leaves (150,000 less 90,002 for one lot): a futures buy
    needing 60,002 is rejected there, and the exercise is delivered whole."""
    contracts, message = exercised_call(DAYS[1])
    seen = {"bars": 0}
    on_bar = opens_then_exercises(seen)

    def on_order(context, event):
        if event["label"] == "exercise" and event["symbol"] == symbol and "cash" not in seen:
            seen["cash"] = cv.plugin_backtest_getAvailableCash(context["engine"], "futures").to_python()
            cv.plugin_backtest_submitOrder(context["engine"], contract_order(FUTURE, event["updateTime"], 2000.0, 1),
                                           "buy future", np.int32(0), "futures")

    engines.append("multi_exercise_held")
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"futures": 150000.0, "option": 1e6}}
    engine = cv.plugin_backtest_createBacktester(
        "multi_exercise_held", settings, {"onBar": cv.FunctionDef(on_bar), "onOrder": cv.FunctionDef(on_order)},
        False, contracts)
    cv.plugin_backtest_appendQuotationMsg(engine, message)
    assert seen["cash"] == 150000.0 - 90002.0
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert details.loc[details["label"] == "buy future", "orderStatus"].tolist() == [-1]
    assert cv.plugin_backtest_getPosition(engine, OPTION, "option").to_dict()["longPosition"] == 0
    assert cv.plugin_backtest_getPosition(engine, FUTURE, "futures").to_dict()["longPosition"] == 1


@pytest.mark.parametrize("raised_in", [("onTrade", OPTION), ("onOrder", FUTURE)],
                         ids=["onTrade of the calls' closing", "onOrder of the futures' delivery"])
def test_an_error_raised_inside_an_exercise_ends_the_run_even_when_caught(engines, raised_in):
    """The calls have closed and the futures are not yet delivered: a strategy that catches the error
    must not go on with a half-made exercise."""
    contracts, message = exercised_call(DAYS[1])
    seen = {"bars": 0}
    on_bar = opens_then_exercises(seen, caught=ValueError)

    def raise_once(context, event):
        if event["label"] == "exercise" and event["symbol"] == raised_in[1] and "caught" not in seen:
            raise ValueError("boom")

    engines.append("multi_exercise_raised")
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"futures": 1e6, "option": 1e6}}
    engine = cv.plugin_backtest_createBacktester(
        "multi_exercise_raised", settings,
        {"onBar": cv.FunctionDef(on_bar), raised_in[0]: cv.FunctionDef(raise_once)}, False, contracts)
    with pytest.raises(RuntimeError, match="^\\[PLUGIN::BACKTEST\\] The engine was terminated due to receiving an "
                                           "error.\\(Error msg: ValueError: boom"):
        cv.plugin_backtest_appendQuotationMsg(engine, message)
    assert seen["caught"] == "boom" and seen["bars"] == 3


def test_shared_cash_shows_the_futures_side_what_an_exercise_left(engines):
    """Two calls sold, then exercised: in onTrade of their closing the futures side shows the shared
    cash as the option side does, the calls' margin freed and the two short futures' held."""
    contracts, message = exercised_call(DAYS[1])
    seen = {"bars": 0}
    on_bar = opens_then_exercises(seen, direction=2, lots=2)

    def on_trade(context, event):
        # (the option side read first: a read of the futures side refreshed both)
        if event["label"] == "exercise":
            seen.setdefault("cash", []).append([cv.plugin_backtest_getAvailableCash(context["engine"], account).to_python()
                                                for account in ("option", "futures")])

    engines.append("multi_exercise_shared_view")
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"futures,option": 4e5}}
    engine = cv.plugin_backtest_createBacktester(
        "multi_exercise_shared_view", settings, {"onBar": cv.FunctionDef(on_bar), "onTrade": cv.FunctionDef(on_trade)},
        False, contracts)
    cv.plugin_backtest_appendQuotationMsg(engine, message)
    assert len(seen["cash"]) == 2 and all(option_side == futures_side for option_side, futures_side in seen["cash"])
    assert cv.plugin_backtest_getPosition(engine, FUTURE, "futures").to_dict()["shortPosition"] == 2


def assert_refused_in_the_stock_account(engine, symbol, refusal):
    """setPosition of `symbol` into the stock account is refused naming its assetType, and moves no cash."""
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(10), 3000.0, 3000.0, "stock")
    assert str(info.value) == (f"[PLUGIN::BACKTEST] Can't set a position of {symbol} in the stock account: the "
                               f"security reference gives it {refusal}, not a stock.")
    assert cv.plugin_backtest_getAvailableCash(engine, "stock") == 1e6


# A contract set as shares would be valued without its multiplier and never marked: its quotations go to
# its own account. (symbol, the option's assetType in the reference, the refusal; None: taken)
@pytest.mark.parametrize("symbol, asset_type, refusal", [
    (FUTURE, 2, "assetType 1 (futures)"),
    (OPTION, 2, "assetType 2 (option)"),
    (OPTION, 4, "assetType 4 (option)"),
    (STOCKS[0], 2, None),
])
def test_set_position_of_a_contract_in_the_stock_account_is_refused_naming_its_asset_type(engines, symbol, asset_type,
                                                                                       refusal):
    engines.append("multi_set_contract")
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": THREE_ACCOUNTS}
    engine = cv.plugin_backtest_createBacktester("multi_set_contract", settings, Strategy().callbacks(), False,
                                                 reference(((FUTURE, 1), (OPTION, asset_type))))
    if refusal is None:
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(100), 10.0, 10.0, "stock")
        assert cv.plugin_backtest_getPosition(engine, symbol, "stock").to_dict()["longPosition"].to_python() == 100
        return
    assert_refused_in_the_stock_account(engine, symbol, refusal)


# The combined table gives a contract its asset whichever accounts are built: one whose own account is
# absent is still no stock. (accounts, symbol, the refusal)
@pytest.mark.parametrize("cash, symbol, refusal", [
    ({"stock": 1e6, "futures": 1e6}, OPTION, "assetType 2 (option)"),
    ({"stock": 1e6, "option": 1e6}, FUTURE, "assetType 1 (futures)"),
    ({"stock": 1e6}, FUTURE, "assetType 1 (futures)"),
    ({"stock": 1e6}, OPTION, "assetType 2 (option)"),
    ({"stock": 1e6, "futures": 0.0}, FUTURE, "assetType 1 (futures)"),
    ({"stock": 1e6, "futures": 0.0}, OPTION, "assetType 2 (option)"),
], ids=["option without its account", "future without its account", "stock alone, a future",
        "stock alone, an option", "futures of 0 cash, a future", "futures of 0 cash, an option"])
def test_set_position_of_a_contract_without_its_account_is_refused_in_the_stock_account(engines, cash, symbol,
                                                                                      refusal):
    engines.append("multi_set_unbuilt")
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the columns an account mix does not read are said so
        engine = cv.plugin_backtest_createBacktester("multi_set_unbuilt", settings, Strategy().callbacks(), False,
                                                     reference(((FUTURE, 1), (OPTION, 2))))
    assert_refused_in_the_stock_account(engine, symbol, refusal)


@pytest.mark.parametrize("cash", [{"stock": 1e6, "option": 1e6}, {"stock,option": 1e6}], ids=["own cash", "shared"])
def test_set_position_of_an_option_of_the_option_layout_is_refused_in_the_stock_account(engines, cash):
    """A reference in the option engine's own layout has no assetType column: its rows are options
    all the same, of assetType underlyingAssetType + 1."""
    import test_backtest_futures_options as contracts
    engines.append("multi_option_layout")
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash}
    engine = cv.plugin_backtest_createBacktester("multi_option_layout", settings, Strategy().callbacks(), False,
                                                 contracts.option_reference(asset_type=2))
    assert_refused_in_the_stock_account(engine, "10006000", "assetType 3 (option)")


# One symbol is never shares in the stock account and a contract beside them, whichever comes first: a
# table making a stock of an open stock order a future is refused, as for a set or traded stock, and a
# stock-account order of a symbol the reference makes a future is rejected at once, stamped as the
# rejection of a symbol naming no exchange is. (what comes first, the table's layout, the quote form)
@pytest.mark.parametrize("first, layout, unified", [
    ("table", "combined", True),
    ("table", "futures", False),
    ("order", "combined", False),
    ("order", "futures", True),
], ids=["table first, unified", "table first, per account, futures layout", "order first, per account",
        "order first, unified, futures layout"])
def test_a_stock_order_and_a_table_making_its_symbol_a_future_never_share_it(engines, first, layout, unified):
    import test_reference_columns as tables
    stock = STOCKS[0]
    make = tables.combined if layout == "combined" else tables.futures_layout
    table = make([("IH2401", 1, 1, 1), (stock, 1, 1, 1)])
    ids, statuses = [], []

    def on_bar(context, msg, indicators):
        if ids:
            return
        # stamped a minute ahead: a rejection carries the engine's time, the order its own
        ahead = minute(DAYS[0], 1)
        for symbol, source in (FUTURE, "CFFEX"), (stock, "XSHG"):
            ids.append(int(cv.plugin_backtest_submitOrder(
                context["engine"], (symbol, source, ahead, np.int32(5), 5.0, 0.0, 0.0, np.int32(1000), np.int32(1), 0.0,
                                    np.int32(0), None), "", np.int32(0), "stock")[0]))

    def on_order(context, order):
        statuses.append((str(order["symbol"]), int(order["status"])))

    name = "multi_stock_order_future"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": unified,
                "outputOrderInfo": True}
    callbacks = {"onBar": cv.FunctionDef(on_bar), "onOrder": cv.FunctionDef(on_order)}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    message = unified_message if unified else per_asset_message
    day = rows(DAYS[:1])
    # the bars come down to the orders' price 5.0 after the first two minutes
    later = [(code, dict(row, low=4.0) if row["symbol"] == stock else row) for code, row in day[6:]]
    if first == "table":
        cv.plugin_backtest_setSecurityReferenceData(engine, table, "futures")
        # now a future, its quotes are the futures account's (given as stock rows they are refused)
        as_future = [(1 if row["symbol"] == stock else code, row) for code, row in day[:6] + later]
        cv.plugin_backtest_appendQuotationMsg(engine, message(with_end(as_future)))
        assert ids == [1, 2] and statuses == [(FUTURE, -1), (stock, -1)]
        details = cv.plugin_backtest_getTradeDetails(engine, "stock").to_pandas()
        assert list(details["orderInfo"]) == [
            "Invalid symbol format, it should be like 'xxxxxx.XSHG'.",
            f"Can't trade {stock} in the stock account: the security reference gives it assetType 1 (futures), "
            "not a stock."]
        same = ["orderStatus", "sendTime", "tradeTime", "tradeQty"]
        assert details[same].iloc[0].equals(details[same].iloc[1])
        assert details["tradeTime"].iloc[0] == pd.Timestamp(minute(DAYS[0], 0))
        assert cv.plugin_backtest_getAvailableCash(engine, "stock") == 1e6
        return
    cv.plugin_backtest_appendQuotationMsg(engine, message(day[:6]))
    open_orders = cv.plugin_backtest_backtestGetOpenOrders(engine, "", None, "", False, "stock")
    assert [str(o["symbol"]) for o in open_orders] == [stock]
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setSecurityReferenceData(engine, table, "futures")
    refusal = ("column [assetType] holds 1 at row 1 (600000.XSHG), should be 0 as held" if layout == "combined" else
               "row 1 (600000.XSHG) is given to the futures account as assetType 1, should be 0 as held")
    assert str(info.value) == (f"[PLUGIN::BACKTEST] Invalid {'multi-asset' if layout == 'combined' else 'futures'} "
                               f"reference: {refusal}: a symbol is of one asset type.")
    # the order stays a stock order and fills as one
    cv.plugin_backtest_appendQuotationMsg(engine, message(with_end(later)))
    assert statuses[-1] == (stock, 1)
    assert cv.plugin_backtest_getPosition(engine, stock, "stock").to_dict()["longPosition"].to_python() == 1000


# A key of 0 cash builds no account: the one contract account built still takes its own engine's
# layout, as it does when the other key is left out. (cash, the layout, a contract of it)
@pytest.mark.parametrize("cash, layout, contract", [
    ({"option": 1e6, "futures": 0.0}, "option", "10006000"),
    ({"stock": 1e6, "option": 1e6, "futures": 0.0}, "option", "10006000"),
    ({"futures": 1e6, "option": 0.0}, "futures", "IF2401"),
    ({"stock": 1e6, "futures": 1e6, "option": 0.0}, "futures", "IF2401"),
], ids=["option beside 0 futures", "stock and option beside 0 futures", "futures beside 0 option",
        "stock and futures beside 0 option"])
def test_an_account_of_0_cash_leaves_the_built_accounts_own_layout(engines, cash, layout, contract):
    import test_backtest_futures_options as contracts
    name = "multi_zero_cash_layout"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": cash}
    table = contracts.option_reference(asset_type=2) if layout == "option" else contracts.futures_reference()
    engine = cv.plugin_backtest_createBacktester(name, settings, Strategy().callbacks(), False, table)
    account = "option" if layout == "option" else "futures"
    cv.plugin_backtest_setPosition(engine, contract, np.int64(1), 3000.0 if account == "futures" else 0.05,
                                   3000.0 if account == "futures" else 0.05, account)
    assert cv.plugin_backtest_getPosition(engine, contract, account).to_dict()["longPosition"].to_python() == 1


# Shares the stock account holds from before the start (setPosition) were held on any earlier record
# date: (record date, ex and pay date, the cash it pays). An event paid before the run changes nothing.
@pytest.mark.parametrize("record, ex, paid", [
    ("2024-01-01", "2024-01-03", 500.0),
    ("2023-12-28", "2024-01-03", 500.0),
    ("2023-12-27", "2023-12-29", 0.0),
], ids=["the eve of the first day", "before the eve", "paid before the run"])
def test_the_stock_accounts_shares_set_before_the_start_take_an_earlier_record_date(engines, record, ex, paid):
    import test_reference_columns as trc

    def stock_cash(name, **changes):
        engines.append(name)
        settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                    "cash": {"stock": 1e6, "futures": 1e6}, **changes}
        engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(lambda c, m, i: None)},
                                                     False, reference())
        cv.plugin_backtest_setPosition(engine, STOCKS[0], np.int64(1000), 10.0, 10.0, "stock")
        cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(rows())))
        return daily(engine, "stock")["cash"].tolist()

    day = lambda text: np.datetime64(text, "D")  # noqa: E731
    held = stock_cash("multi_held_no_dividend")
    dividend = trc.dividend(recordDate=day(record), exDate=day(ex), payDate=day(ex), divListDate=day(ex))
    assert stock_cash("multi_held_dividend", stockDividend=dividend) == [held[0]] + [c + paid for c in held[1:]]
    # the same shares allotted (0.3 at 8) and listed before the start: paid for from the cash given
    allotted = trc.dividend(recordDate=day("2023-12-27"), exDate=day("2023-12-29"), payDate=day("2024-01-03"),
                            divListDate=day("2023-12-29"), allotRatio=0.3)
    assert stock_cash("multi_held_allotted", stockDividend=allotted) == [held[0]] + [c + 500.0 for c in held[1:]]


# A futures lot set before the run holds its margin (3000 x 300 x 0.1) from the first day on: an allotment
# on the first trading day, as one a day later, pays from the cash that margin and the shares set leave
# (1,500, less the lot's fee), taking 249 of the 500 shares allotted at 6 with the warning.
@pytest.mark.parametrize("ex", [0, 1], ids=["on the first day", "on the second day"])
def test_an_allotment_pays_from_what_the_margin_of_a_position_set_leaves(engines, ex):
    import test_reference_columns as trc

    name = f"multi_allot_beside_margin_{ex}"
    engines.append(name)
    day = lambda d: np.datetime64(d, "D")  # noqa: E731
    dividend = trc.dividend(endDate=day("2023-12-20"), annDate=day("2023-12-20"),
                            recordDate=day("2024-01-01") if ex == 0 else DAYS[ex - 1], exDate=DAYS[ex],
                            payDate=DAYS[-1], divListDate=DAYS[-1], afterTaxCashDiv=0.0, allotRatio=0.25,
                            allotPrice=6.0)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock,futures": 111_500.0}, "commission": 0.0, "tax": 0.0, "stockDividend": dividend}
    flat = [(code, dict(row, open=3000.0, low=3000.0, high=3000.0, close=3000.0) if code == 1 else row)
            for code, row in rows()]
    with warnings.catch_warnings(record=True) as said:
        warnings.simplefilter("always")
        engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(lambda c, m, i: None)},
                                                     False, reference())
        cv.plugin_backtest_setPosition(engine, STOCKS[0], np.int64(2000), 10.0, 10.0, "stock")
        cv.plugin_backtest_setPosition(engine, FUTURE, np.int64(-1), 3000.0, 3000.0, "futures")
        cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(flat)))
    cash = daily(engine)
    cash = cash[cash["assetType"] == "strategy"]["cash"].tolist()
    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    held = positions[positions["symbol"] == STOCKS[0]]["longPosition"].tolist()
    assert held == [2000] * ex + [2249] * (len(DAYS) - ex)
    assert min(cash) >= 0 and cash[-1] == 4.0
    assert [str(w.message) for w in said if "allotment" in str(w.message)] == [
        f"stockDividend: the allotment of 600000.XSHG on its exDate {str(DAYS[ex]).replace('-', '.')} took 249 of "
        "the 500 shares allotted at 6, as many as the cash of 1498.000000 pays for; the other 251 are not taken."]


UNREAD_FIELD = ("field '{}' of submitOrder's orders is not read by the multiAsset engine's futures account on minute "
                "bars (dataType 3) and is ignored.")


# (the futures order's timeInForce and stopPrice, what is said): the futures account on bars matches every
# order as a plain one.
@pytest.mark.parametrize("time_in_force, stop_price, said", [
    (0, 0.0, []),
    (1, 0.0, [UNREAD_FIELD.format("timeInForce")]),
    (0, 5.0, [UNREAD_FIELD.format("stopLossPrice")]),
])
def test_futures_order_fields_the_bars_do_not_read_are_said(engines, time_in_force, stop_price, said):
    ids = []

    def on_bar(context, msg, indicators):
        if ids:
            return
        future = msg[FUTURE]
        ids.extend(cv.plugin_backtest_submitOrder(context["engine"], (
            FUTURE, "CFFEX", future["tradeTime"], np.int32(5), future["close"], stop_price, 0.0, np.int32(1),
            np.int32(1), 0.0, np.int32(time_in_force), None), "", np.int32(0), "futures"))

    engines.append("multi_unread_fields")
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": True}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        engine = cv.plugin_backtest_createBacktester("multi_unread_fields", settings,
                                                     {"onBar": cv.FunctionDef(on_bar)}, False, reference())
        cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(rows())))
    assert [str(w.message) for w in caught] == said
    assert ids == [1]


# The 12-field order's position of each field a plain order may leave unread.
ORDER_FIELD = {"stopLossPrice": 5, "takeProfitPrice": 6, "slippage": 9, "timeInForce": 10, "expireTime": 11}
EXPIRE = minute(DAYS[0], 3)


def with_option_bars(data):
    """Each futures bar followed by the option's, at a fiftieth of the price."""
    out = []
    for code, row in data:
        out.append((code, row))
        if code == 1:
            out.append((2, dict(row, symbol=OPTION, open=row["open"] / 50, low=row["low"] / 50,
                                high=row["high"] / 50, close=row["close"] / 50)))
    return out


def plain_order_run(engines, name, account, field=None, value=None):
    """On the first bar: the order with `value` in `field` under an "error" filter, then twice recorded
    (without a field, the plain order twice). Answers (the refusal or "sent", the two ids, what the two
    said) and the trade details."""
    answers = []
    symbol = {"stock": STOCKS[0], "futures": FUTURE, "option": OPTION}[account]

    def on_bar(context, msg, indicators):
        if answers:
            return
        bar = msg[symbol]
        order = [symbol, "XSHG" if account == "stock" else "CFFEX", bar["tradeTime"], np.int32(5), bar["close"], 0.0,
                 0.0, np.int32(100 if account == "stock" else 1), np.int32(1), 0.0, np.int32(0), None]
        if field is None:
            answers.append("plain")
        else:
            order[ORDER_FIELD[field]] = value
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                try:
                    cv.plugin_backtest_submitOrder(context["engine"], tuple(order), "", np.int32(0), account)
                    answers.append("sent")
                except UserWarning as refusal:
                    answers.append(str(refusal))
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            ids = [list(cv.plugin_backtest_submitOrder(context["engine"], tuple(order), "", np.int32(0), account))
                   for _ in range(2)]
        answers.extend([ids, [str(w.message) for w in caught]])

    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": THREE_ACCOUNTS, "multiAssetQuoteUnifiedInput": True}
    engine = cv.plugin_backtest_createBacktester(name, settings, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 reference(((FUTURE, 1), (OPTION, 2))))
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(with_option_bars(rows())), underlying=True))
    return answers, cv.plugin_backtest_getTradeDetails(engine, account).to_pandas()


# (account, field, value): no account's plain order reads stopLossPrice, takeProfitPrice, slippage or
# expireTime, and the stock account none of timeInForce; the futures and option accounts read it only
# on snapshots. Each is said once per account, before the order is numbered.
@pytest.mark.parametrize("account, field, value", [
    ("stock", "stopLossPrice", 5.0),
    ("stock", "takeProfitPrice", 12.0),
    ("stock", "slippage", 0.5),
    ("stock", "timeInForce", np.int32(1)),
    ("stock", "timeInForce", np.int32(-3)),
    ("stock", "expireTime", EXPIRE),
    ("stock", "expireTime", np.datetime64(0, "ms")),    # 1970-01-01T00:00:00 is a time given
    ("futures", "stopLossPrice", 2990.0),
    ("futures", "takeProfitPrice", 3010.0),
    ("futures", "slippage", 1.0),
    ("futures", "expireTime", EXPIRE),
    ("option", "stopLossPrice", 59.0),
    ("option", "takeProfitPrice", 61.0),
    ("option", "slippage", -0.2),
    ("option", "timeInForce", np.int32(2)),
    ("option", "expireTime", EXPIRE),
])
def test_a_plain_orders_field_its_account_does_not_read_is_said_once_and_changes_nothing(engines, account,
                                                                                          field, value):
    plain, plain_details = plain_order_run(engines, f"multi_plain_{account}", account)
    assert plain == ["plain", [[1], [2]], []]
    answers, details = plain_order_run(engines, f"multi_unread_{account}_{field}", account, field, value)
    said = (f"field '{field}' of submitOrder's orders is not read by the multiAsset engine's {account} account on "
            "minute bars (dataType 3) and is ignored.")
    # Refused under "error": nothing placed and no id taken; the saying is spent only when recorded.
    assert answers == [said, [[1], [2]], [said]]
    assert len(details) > 2 and details.equals(plain_details)


def test_a_refusal_in_initialize_is_answered_again_when_initialize_runs_again(engines):
    """initialize runs again at the first quotation table and sends nothing then: each call gets what it
    got the first time, a refused call its refusal, and the calls after it their own ids."""
    seen = []

    def initialize(context):
        good = (STOCKS[0], "XSHG", minute(DAYS[0], 0), np.int32(5), 10.5, 0.0, 0.0, np.int32(100), np.int32(1),
                0.0, np.int32(0), None)
        for order in (good[:8] + (np.int32(9),) + good[9:], good):
            try:
                seen.append(list(cv.plugin_backtest_submitOrder(context["engine"], order, "", np.int32(0), "stock")))
            except RuntimeError as refusal:
                seen.append(str(refusal))

    engines.append("multi_init_refusal")
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": True}
    engine = cv.plugin_backtest_createBacktester("multi_init_refusal", settings, {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(lambda c, m, i: None)}, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(rows())))
    refused = "[PLUGIN::BACKTEST] Invalid order direction 9."
    assert seen == [refused, [1], refused, [1]]
    details = cv.plugin_backtest_getTradeDetails(engine, "stock").to_pandas()
    assert set(details["orderId"]) == {1}


# An order whose end onOrder reports holds its symbol no longer there: a table making the symbol a
# future, given from that callback, is taken as it is right after. (how the order ends)
@pytest.mark.parametrize("ending", ["cancelled", "open at the day's end"])
def test_an_ended_stock_order_holds_its_symbol_no_longer_in_its_own_on_order(engines, ending):
    import test_reference_columns as tables
    stock = STOCKS[0]
    table = tables.combined([("IH2401", 1, 1, 1), (stock, 1, 1, 1)])
    sent, taken = [], []

    def on_bar(context, msg, indicators):
        if not sent:   # a buy far below the bars: it stays open
            sent.append(int(cv.plugin_backtest_submitOrder(
                context["engine"], (stock, "XSHG", context["tradeTime"], np.int32(5), 1.0, 0.0, 0.0, np.int32(1000),
                                    np.int32(1), 0.0, np.int32(0), None), "", np.int32(0), "stock")[0]))
        elif ending == "cancelled" and len(sent) == 1:
            sent.append(0)
            cv.plugin_backtest_cancelOrder(context["engine"], stock, [sent[0]], "")

    def on_order(context, order):
        if int(order["status"]) in (2, -3) and not taken:
            cv.plugin_backtest_setSecurityReferenceData(context["engine"], table, "futures")
            taken.append(int(order["status"]))

    name = "multi_ended_order"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}}
    callbacks = {"onBar": cv.FunctionDef(on_bar), "onOrder": cv.FunctionDef(on_order)}
    engine = cv.plugin_backtest_createBacktester(name, settings, callbacks, False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(rows(DAYS[:1]))))
    assert taken == [2 if ending == "cancelled" else -3]


# A contract's quotes go to the account its reference makes it of: given to the other contract account,
# the strategy would see its price while its position stays valued at the old one. Refused before any
# row runs, naming the row and the value. (quote form, the contract, whose rows it is given as, the refusal)
MISPLACED_QUOTES = [
    (True, FUTURE, 2, f"At row {{row}} ({FUTURE}) assetType is 2 (option), but the security reference makes "
                      f"{FUTURE} a futures contract (assetType 1): its quotes are of assetType 1 (futures)."),
    (True, OPTION, 1, f"At row {{row}} ({OPTION}) assetType is 1 (futures), but the security reference makes "
                      f"{OPTION} an option (assetType 2): its quotes are of assetType 2 (option)."),
    (False, FUTURE, 2, f"Row {{row}} ({FUTURE}) is given to the option account, but the security reference makes "
                       f"{FUTURE} a futures contract (assetType 1): its quotes go to the futures account. In the "
                       "table given as \"option\"."),
    (False, OPTION, 1, f"Row {{row}} ({OPTION}) is given to the futures account, but the security reference makes "
                       f"{OPTION} an option (assetType 2): its quotes go to the option account. In the table given "
                       "as \"futures\"."),
    # A stock of the reference (assetType 0) given as a contract's row, the futures account would hold its price.
    (True, STOCKS[0], 1, f"At row {{row}} ({STOCKS[0]}) assetType is 1 (futures), but the security reference makes "
                         f"{STOCKS[0]} a stock (assetType 0): its quotes are of assetType 0 (stock)."),
    (False, STOCKS[0], 1, f"Row {{row}} ({STOCKS[0]}) is given to the futures account, but the security reference "
                          f"makes {STOCKS[0]} a stock (assetType 0): its quotes go to the stock account. In the table "
                          "given as \"futures\"."),
]


@pytest.mark.parametrize("unified, symbol, given_as, refusal", MISPLACED_QUOTES,
                         ids=["unified, future as option", "unified, option as futures",
                              "per account, future in the option table", "per account, option in the futures table",
                              "unified, stock as futures", "per account, stock in the futures table"])
def test_a_quote_given_to_another_account_than_its_references_is_refused_before_any_row_runs(
        engines, unified, symbol, given_as, refusal):
    name = "multi_misplaced_quote"
    engines.append(name)
    seen = []
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": THREE_ACCOUNTS, "multiAssetQuoteUnifiedInput": unified}
    engine = cv.plugin_backtest_createBacktester(
        name, settings, {"onBar": cv.FunctionDef(lambda context, msg, indicators: seen.append(1))}, False,
        reference(((FUTURE, 1), (OPTION, 2), (STOCKS[0], 0))))
    data = with_option_bars(rows(DAYS[:1]))
    last = max(i for i, (code, row) in enumerate(data) if row["symbol"] == symbol)
    data[last] = (given_as, data[last][1])
    if unified:
        message, row = unified_message(data, underlying=True), last
    else:  # a table per account, the option's with its underlyingPrice
        types = {"stock": STOCK_TYPES, "futures": FUTURES_TYPES, "option": dict(FUTURES_TYPES, underlyingPrice="DOUBLE")}
        frames = {account: pd.DataFrame([dict(r, underlyingPrice=3000.0) for c, r in data if c == code])
                  for code, account in enumerate(types)}
        message = {account: cv.convert_table(frame[list(types[account])], types[account])
                   for account, frame in frames.items()}
        row = sum(code == given_as for code, r in data[:last])
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, message)
    assert str(info.value) == "[PLUGIN::BACKTEST] Invalid account type in quotation table. " + refusal.format(row=row)
    assert seen == []


# A reference may make a code that reads as a stock's a contract: its stock rows would price the stock
# account's 600000.XSHG while the futures position stays at the price it was set at.
@pytest.mark.parametrize("unified, refusal", [
    (True, "At row {row} (600000.XSHG) assetType is 0 (stock), but the security reference makes 600000.XSHG a "
           "futures contract (assetType 1): its quotes are of assetType 1 (futures)."),
    (False, "Row {row} (600000.XSHG) is given to the stock account, but the security reference makes 600000.XSHG "
            "a futures contract (assetType 1): its quotes go to the futures account. In the table given as \"stock\"."),
], ids=["unified", "per account"])
def test_a_contract_whose_code_reads_as_a_stock_given_as_stock_rows_is_refused(engines, unified, refusal):
    name = "multi_contract_as_stock"
    engines.append(name)
    seen = []
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": unified}
    engine = cv.plugin_backtest_createBacktester(
        name, settings, {"onBar": cv.FunctionDef(lambda context, msg, indicators: seen.append(1))}, False,
        reference(((FUTURE, 1), (STOCKS[0], 1))))
    data = rows(DAYS[:1])
    first = next(i for i, (code, row) in enumerate(data) if row["symbol"] == STOCKS[0])
    row = first if unified else sum(code == 0 for code, r in data[:first])
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, unified_message(data) if unified else per_asset_message(data))
    assert str(info.value) == "[PLUGIN::BACKTEST] Invalid account type in quotation table. " + refusal.format(row=row)
    assert seen == []


def test_a_short_option_set_before_the_start_takes_its_margin_from_its_first_quote(engines):
    """setPosition takes a short option and charges its fee; its margin needs the underlying's price,
    which only a quote of the option brings: the account's figures are refused, saying so, until then."""
    name = "multi_short_option_set"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[0], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "option": 1e6}}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the futures rows no account reads
        engine = cv.plugin_backtest_createBacktester(
            name, settings, {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}, False,
            reference(((FUTURE, 1), (OPTION, 2))))
    cv.plugin_backtest_setPosition(engine, OPTION, np.int64(-1), 60.0, 60.0, "option")
    position = cv.plugin_backtest_getPosition(engine, OPTION, "option").to_dict()
    assert position["shortPosition"].to_python() == 1
    for read in (lambda: cv.plugin_backtest_getAvailableCash(engine, "option"),
                 lambda: cv.plugin_backtest_getTotalPortfolios(engine, "option")):
        with pytest.raises(RuntimeError) as info:
            read()
        assert str(info.value) == (f"[PLUGIN::BACKTEST] The underlying price of {OPTION} is not exist: no quote of "
                                   f"{OPTION} has given its underlyingPrice yet, and a short position's margin needs "
                                   "it.")
    day = [(code, row) for code, row in with_option_bars(rows(DAYS[:1])) if code != 1]
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(day), underlying=True))
    option_day = daily(engine, "option")
    assert option_day["margin"].iloc[0] > 0
    assert option_day["totalFee"].iloc[0] == 2.0


# setPosition's lastPrice: 0, as when left out, marks the position at its price; below 0 is refused
# (in the stock account with the text of the stock initial-positions table), an empty one (NaN) as
# that table refuses an empty cell; either sets nothing. (account, symbol, quantity, price, the
# refusal of -1)
@pytest.mark.parametrize("account, symbol, qty, price, below_zero", [
    ("stock", STOCKS[0], 100, 10.0, "LastPrice in initial position should greater than zero."),
    ("futures", FUTURE, 1, 3000.0, "LastPrice in initial position should greater than zero, or 0 to take the order price.")])
def test_set_position_takes_a_last_price_of_0_as_the_order_price_and_says_so_when_refusing(engines, account, symbol,
                                                                                          qty, price, below_zero):
    name = "multi_last_price"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}}
    engine = cv.plugin_backtest_createBacktester(name, settings, Strategy().callbacks(), False, reference())
    for last, refusal in [(-1.0, below_zero), (float("nan"), "LastPrice in initial position is empty.")]:
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_setPosition(engine, symbol, np.int64(qty), price, last, account)
        assert str(info.value) == "[PLUGIN::BACKTEST] " + refusal
    assert cv.plugin_backtest_getAvailableCash(engine, account) == 1e6
    cv.plugin_backtest_setPosition(engine, symbol, np.int64(qty), price, 0.0, account)
    portfolio = cv.plugin_backtest_getTotalPortfolios(engine, account).to_dict()
    assert portfolio["floatingPnl"].to_python() == 0.0


# Each account's setPosition checks its fields in order, the quantity, the price, then the last price,
# each named empty (None, pd.NA or a NaT too, as a NaN) before it is held to its range.
# (account, symbol, setPosition's (quantity, price, last price), the refusal)
FIELD_ORDER_CASES = [
    ("stock", STOCKS[0], (None, 10.0, 0.0), "OrderQty in initial position is empty."),
    ("stock", STOCKS[0], (np.int64(100), pd.NA, 0.0), "OrderPrice in initial position is empty."),
    ("stock", STOCKS[0], (np.int64(0), None, 0.0), "OrderQty in initial position should greater than zero."),
    ("futures", FUTURE, (pd.NA, 3000.0, 0.0), "OrderQty in initial position is empty."),
    ("futures", FUTURE, (np.int64(1), pd.NaT, 0.0), "OrderPrice in initial position is empty."),
    ("futures", FUTURE, (np.int64(0), float("nan"), 0.0), "OrderQty in initial position can't equal to zero."),
    ("futures", FUTURE, (np.int64(1), 0.0, float("nan")), "OrderPrice in initial position should greater than zero."),
]


@pytest.mark.parametrize("account, symbol, call, text", FIELD_ORDER_CASES,
                         ids=[f"{c[0]}-{c[2]}" for c in FIELD_ORDER_CASES])
def test_set_position_names_the_first_field_at_fault(engines, account, symbol, call, text):
    name = "multi_field_order"
    engines.append(name)
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}}
    engine = cv.plugin_backtest_createBacktester(name, settings, Strategy().callbacks(), False, reference())
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setPosition(engine, symbol, *call, account)
    assert str(info.value) == "[PLUGIN::BACKTEST] " + text
    assert cv.plugin_backtest_getAvailableCash(engine, account) == 1e6


def test_the_stock_accounts_bonus_shares_spread_the_cost_in_the_average_price(engines):
    """1,000 shares bought on day 1 get 500 bonus shares on day 3: the stock account's average price
    from then on is the cost of the 1,000 over the 1,500, as the stock engine's is."""
    import test_reference_columns as trc

    engines.append("multi_bonus")
    settings = {"startDate": DAYS[0], "endDate": DAYS[-1], "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"stock": 1e6, "futures": 1e6}, "multiAssetQuoteUnifiedInput": True,
                "stockDividend": trc.dividend(bonusRatio=0.5, afterTaxCashDiv=0.0)}
    engine = cv.plugin_backtest_createBacktester("multi_bonus", settings, Strategy().callbacks(), False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(rows())))
    positions = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
    held = positions[positions["symbol"] == STOCKS[0]]
    assert list(held["longPosition"]) == [1000, 1000, 500]
    bought = held["longPositionAvgPrice"].iloc[0]
    assert held["longPositionAvgPrice"].iloc[2] == pytest.approx(bought * 1000 / 1500, rel=1e-12)


def test_the_futures_accounts_day_values_follow_terms_changed_during_the_day(engines):
    """A long before a doubled multiplier and a short after it, both at 100: the day's buy and sell
    values count both lots under the new terms, as the futures engine's do."""
    day = DAYS[0]
    data = [(1, {"symbol": FUTURE, "symbolSource": "CFFEX", "tradeTime": minute(day, k), "tradingDay": day,
                 "open": 100.0, "low": 100.0, "high": 100.0, "close": 100.0, "volume": 1000,
                 "upLimitPrice": 9000.0, "downLimitPrice": 1.0}) for k in range(3)]
    doubled = reference().to_pandas().assign(multiplier=600.0)
    seen = {}

    def on_bar(context, msg, indicators):
        engine, k = context["engine"], int(str(context["tradeTime"])[14:16]) - 31
        if k == 1:
            cv.plugin_backtest_setSecurityReferenceData(engine, cv.convert_table(doubled, {
                "assetType": "INT", "optType": "INT", "deliveryCommissionMode": "INT", "lastTradingDay": "DATE",
                "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"}), "futures")
        if k < 2:
            cv.plugin_backtest_submitOrder(engine, (FUTURE, "CFFEX", context["tradeTime"], np.int32(5), 100.0, 0.0, 0.0,
                                                    np.int32(1), np.int32(k + 1), 0.0, np.int32(0), None),
                                           "", np.int32(0), "futures")
        else:
            seen.update(cv.plugin_backtest_getPosition(engine, FUTURE, "futures").to_dict())

    engines.append("multi_day_values_terms")
    settings = {"startDate": day, "endDate": day, "dataType": np.int32(3), "strategyGroup": "multiAsset",
                "cash": {"futures": 1e6}, "multiAssetQuoteUnifiedInput": True}
    engine = cv.plugin_backtest_createBacktester("multi_day_values_terms", settings, {"onBar": cv.FunctionDef(on_bar)},
                                                 False, reference())
    cv.plugin_backtest_appendQuotationMsg(engine, unified_message(with_end(data)))
    assert (seen["todayBuyValue"], seen["todaySellValue"]) == (pytest.approx(60000.0), pytest.approx(60000.0))
    daily = cv.plugin_backtest_getDailyPosition(engine, "", "futures").to_pandas().iloc[0]
    assert (daily["todayBuyValue"], daily["todaySellValue"]) == (pytest.approx(60000.0), pytest.approx(60000.0))
