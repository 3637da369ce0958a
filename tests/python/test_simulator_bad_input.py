"""Malformed user orders and quotes through MatchingEngineSimulator, over every family: orders no
quote can mend are refused when they arrive, quote values without a positive price or quantity
trade nothing, and tick tables of another layout fail with the column's name. The price grid is
held the same way by the backtest engines that drive the stock handlers, and by their matching
mode 3, which reaches no handler."""
import math
import warnings
import re
from decimal import Decimal as D

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import intake_engines as intake
from convert_support import readback
from invariants_backtest_support import TICK_TYPES
from simulator_support import ORDER_DETAIL_TYPES, TICK_QUOTE_TYPES, USER_ORDER_TYPES, column, empty, table

DAY = np.datetime64("2024-03-01T00:00:00.000", "ms")
DEC = "DECIMAL128(8)"
QTY_TEXT = "The order qty does not match the requirements."
PRICE_TEXT = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."
NO_PRICE_TEXT = "The user order has no price: a limit order needs its price."
DIRECTION_TEXT = "The order direction must be 1, 2, 3 or 4."

SNAPSHOT_TYPES = {"symbol": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE",
                  "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]",
                  "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
TRADE_TYPES = {"tradePrice": "DOUBLE[]", "tradeQty": "LONG[]"}
HIGH_LOW_TYPES = {"highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


def decimals(types):
    return {name: type_.replace("DOUBLE", DEC).replace("LONG", DEC) if name not in ("timestamp", "tradeTime", "orderId")
            else type_ for name, type_ in types.items()}


CRYPTO_ORDER_TYPES = {**decimals(USER_ORDER_TYPES), "direction": "INT", "timeInForce": "INT"}
CRYPTO_DETAIL_TYPES = {**decimals(ORDER_DETAIL_TYPES), "direction": "INT", "orderStatus": "INT"}

# name: exchange, data type, quote columns, whether amounts are DECIMAL128
FAMILIES = {
    "tick_xshe": ("XSHE", 0, TICK_QUOTE_TYPES, False),
    "tick_xshg": ("XSHG", 0, TICK_QUOTE_TYPES, False),
    "stock_snapshot": ("XSHE", 1, SNAPSHOT_TYPES, False),
    "stock_minute": ("XSHE", 4, BAR_TYPES, False),
    "stock_day": ("XSHE", 5, BAR_TYPES, False),
    "futures_snapshot": ("equity", 6, {**SNAPSHOT_TYPES, **HIGH_LOW_TYPES}, False),
    "futures_minute": ("universal", 7, BAR_TYPES, False),
    "futures_day": ("universal", 8, BAR_TYPES, False),
    "crypto_snapshot": ("crypto", 13, decimals({**SNAPSHOT_TYPES, **HIGH_LOW_TYPES}), True),
    "crypto_minute": ("crypto", 14, decimals(BAR_TYPES), True),
    "crypto_day": ("crypto", 15, decimals(BAR_TYPES), True),
}
FUTURES_AND_CRYPTO = [name for name in FAMILIES if name.startswith(("futures", "crypto"))]


def at(clock):
    """A time of the test day, "HH:MM:SS"."""
    return DAY + (np.datetime64("1970-01-01T" + clock, "ms") - np.datetime64("1970-01-01", "ms"))


@pytest.fixture
def make(runtime):
    engines = []

    def create(family, quote_types=None, order_types=None, exchange=None, name=None, **config):
        family_exchange, data_type, family_quotes, decimal = FAMILIES[family]
        exchange = exchange or family_exchange
        quote_types = quote_types or family_quotes
        order_types = order_types or (CRYPTO_ORDER_TYPES if decimal else USER_ORDER_TYPES)
        details = empty({**(CRYPTO_DETAIL_TYPES if decimal else ORDER_DETAIL_TYPES), "rejectInfo": "STRING"})
        settings = {"dataType": float(data_type), "outputRejectDetails": 1.0,
                    **{key: float(value) for key, value in config.items()}}
        engine = cv.createMatchingEngineSimulator(name or family, exchange, settings, empty(quote_types),
                                                  {n: n for n in quote_types}, empty(order_types),
                                                  {n: n for n in order_types}, details)
        engines.append(engine)
        return engine, details

    yield create
    for engine in engines:
        engine.drop()


def orders(family, rows, symbol="000001", more=None):
    """rows: (clock, orderType, price, qty, direction); one symbol, ids from the engine. A clock of None
    is an empty time; `more`: column -> (type, values), added or replacing one."""
    decimal = FAMILIES[family][3]
    types = dict(CRYPTO_ORDER_TYPES if decimal else USER_ORDER_TYPES)
    columns = {"symbol": [symbol] * len(rows),
               "timestamp": np.array([np.datetime64("NaT") if r[0] is None else at(r[0]) for r in rows],
                                     dtype="datetime64[ms]"),
               "orderType": [r[1] for r in rows], "price": [r[2] for r in rows], "orderQty": [r[3] for r in rows],
               "direction": [r[4] for r in rows], "orderId": [0] * len(rows)}
    if decimal:
        columns["timeInForce"] = [0] * len(rows)
    for name, (type_, values) in (more or {}).items():
        types[name], columns[name] = type_, values
    return table(columns, types)


BAD_PRICES = [None, math.nan, math.inf, -math.inf, 5e-324, 0.0, -5.0]
BAD_QUANTITIES = [0, -100, None]


def refused_at_intake(make, family, price, qty, direction, text, symbol="000001", exchange=None, more=None):
    engine, details = make(family, exchange=exchange)
    engine.insert_order(orders(family, [("09:31:00", 5, price, qty, direction)], symbol, more))
    assert column(details, "orderStatus") == [4, -1]
    assert column(details, "rejectInfo")[-1] == text
    assert len(engine.get_open_orders()) == 0
    engine.reset(True)
    assert column(details, "orderStatus") == [4, -1]
    return engine


def no_price_text(family, price):
    """Why a limit price that is no positive price is refused: a price below 0 is named as sent (the
    engines of "universal" futures keep prices to 0.00001, so their bound is lower); an empty or
    empty one (None, NaN, an infinity: the conversion's null) is said to have none; a zero one meets
    the limits."""
    if price is None or not math.isfinite(price):
        return NO_PRICE_TEXT
    if price >= 0:
        return PRICE_TEXT
    bound = "92000000000000" if FAMILIES[family][0] == "universal" else "9.2e+15"
    return f"The order price {price:g} of 000001 is below 0: a price is a number from 0 and below {bound}."


@pytest.mark.parametrize("price", BAD_PRICES)
@pytest.mark.parametrize("family", [name for name, spec in FAMILIES.items() if not spec[3]])
def test_limit_orders_without_a_positive_price_are_refused(make, family, price):
    refused_at_intake(make, family, price, 100, 2, no_price_text(family, price))


@pytest.mark.parametrize("family", [name for name, spec in FAMILIES.items() if not spec[3]])
def test_a_price_on_the_double_null_marker_is_refused_before_it_reaches_the_engine(make, family):
    # NaN and None say a price is missing; the least double is a value no type holds
    engine, _ = make(family)
    with pytest.raises(cv.DataError) as refused:
        engine.insert_order(orders(family, [("09:31:00", 5, -1.7976931348623157e308, 100, 2)]))
    assert str(refused.value) == ('The value -1.7976931348623157e+308 (column "price", row 0) is outside the range of '
                                  'DOUBLE; no engine number type holds it exactly.')
    assert len(engine.get_open_orders()) == 0


@pytest.mark.parametrize("price, text", [
    (None, NO_PRICE_TEXT), (D(0), PRICE_TEXT),
    # below 0 is named as sent (the decimals hold any other price exactly), never read as 0
    (D(-5), "The order price -5.00000000 of 000001 is below 0: a price is a number from 0.")])
@pytest.mark.parametrize("family", ["crypto_snapshot", "crypto_minute", "crypto_day"])
def test_crypto_limit_orders_without_a_positive_price_are_refused(make, family, price, text):
    refused_at_intake(make, family, price, D(1), 2, text)


@pytest.mark.parametrize("qty", BAD_QUANTITIES)
@pytest.mark.parametrize("family", list(FAMILIES))
def test_quantities_are_checked_when_an_order_arrives(make, family, qty):
    if FAMILIES[family][3] and qty is not None:
        qty = D(qty)
    refused_at_intake(make, family, 10.0 if not FAMILIES[family][3] else D(10), qty, 1, QTY_TEXT)


@pytest.mark.parametrize("direction", [0, 5, 11, -1])
@pytest.mark.parametrize("family", FUTURES_AND_CRYPTO)
def test_futures_and_crypto_refuse_unknown_directions(make, family, direction):
    price, qty = (D(10), D(1)) if FAMILIES[family][3] else (10.0, 100)
    refused_at_intake(make, family, price, qty, direction, DIRECTION_TEXT)



# (engine exchange, symbol, limit price, grid named by the refusal or None): the price grid is certain
# for the A-shares' codes (0.01); funds and ETFs trade in 0.001, and a symbol that is no code has no
# known grid. Every stock price is kept in thousandths, so 20.6 as a double is on it, and a price
# between two thousandths is refused on the symbol's grid (0.001 where the code sets none), shown as
# sent: rounded, a buy at 3.4567 filled at 3.457, beyond its own limit.
PRICE_GRID = [
    ("XSHE", "000001", 9.995, "0.01"), ("XSHE", "002594.XSHE", 10.001, "0.01"), ("XSHG", "600000.XSHG", 9.995, "0.01"),
    ("XSHG", "688001", 20.005, "0.01"), ("XSHE", "000001.SZ", 0.075, "0.01"),
    ("XSHE", "000001", 20.6, None), ("XSHG", "600000", 0.07, None), ("XSHG", "600000", 1.1, None),
    ("XSHE", "159915", 1.234, None), ("XSHG", "510300.XSHG", 3.456, None), ("XSHE", "S1", 9.995, None),
    ("XSHG", "000001", 9.995, None),   # an index code on Shanghai: no stock of it
    ("XSHG", "510300.XSHG", 3.45 + 0.007, None),   # 3.4570000000000003: on the grid within the double's error
    ("XSHE", "159915", float(np.float32(2.001)), None),   # 2.000999927520752: within a FLOAT's precision
    ("XSHE", "159915", 2.0005, "0.001"), ("XSHG", "510300.XSHG", 3.4561, "0.001"), ("XSHE", "S1", 9.9951, "0.001"),
    ("XSHG", "600000.XSHG", 10.0049, "0.01"), ("XSHE", "000001", 10.0051, "0.01"),
]


def grid_refusal(symbol, price, grid):
    return f"The order price {price:.15g} is not on the price grid {grid} of {symbol}."


@pytest.mark.parametrize("direction", [1, 2], ids=["buy", "sell"])
@pytest.mark.parametrize("exchange,symbol,price,grid", PRICE_GRID)
@pytest.mark.parametrize("kind", ["tick", "stock_snapshot", "stock_minute", "stock_day"])
def test_a_limit_price_off_the_certain_price_grid_is_refused_at_once(make, kind, exchange, symbol, price, grid,
                                                                     direction):
    """Taken, a buy at 9.995 filled at 9.995, a fill no exchange gives."""
    family = f"tick_{exchange.lower()}" if kind == "tick" else kind
    engine, details = make(family, exchange=exchange)
    engine.insert_order(orders(family, [("09:31:00", 5, price, 200, direction)], symbol))
    if grid is None:
        assert column(details, "orderStatus") in ([], [4])
        assert len(engine.get_open_orders()) == 1
        return
    assert column(details, "orderStatus") == [4, -1]
    assert column(details, "rejectInfo")[-1] == grid_refusal(symbol, price, grid)
    assert len(engine.get_open_orders()) == 0


# ---- the price grid in the backtest engines ----

BACKTEST_TIMES = [intake.at(clock) for clock in ("09:31", "09:32", "09:33")]


def venue_of(symbol):
    return symbol.rsplit(".", 1)[1]


def with_end(frame, types):
    return cv.convert_table(pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")]).reset_index(drop=True), types)


def backtest_bars(symbol, close, multi):
    frame = pd.DataFrame({"symbol": symbol, "tradeTime": BACKTEST_TIMES, "open": close, "low": close - 0.1,
                          "high": close + 0.1, "close": close, "volume": 1_000_000, "upLimitPrice": close * 1.1,
                          "downLimitPrice": close * 0.9})
    if not multi:
        return with_end(frame, intake.STOCK_BAR)
    frame = frame.assign(symbolSource=venue_of(symbol), tradingDay=np.datetime64(intake.DAY), assetType=np.int32(0))
    return {"multiAsset": with_end(frame, intake.MULTI_BAR)}


def backtest_snapshots(symbol, close, multi):
    frame = pd.DataFrame([{"symbol": symbol, "symbolSource": venue_of(symbol), "timestamp": t, "lastPrice": close,
                           "upLimitPrice": close * 1.1, "downLimitPrice": close * 0.9, "totalBidQty": 100_000,
                           "totalOfferQty": 100_000, "bidPrice": [close - 0.01], "bidQty": [100_000],
                           "offerPrice": [close], "offerQty": [100_000]} for t in BACKTEST_TIMES])
    if not multi:
        return with_end(frame, intake.SNAPSHOT)
    frame = frame.assign(tradingDay=np.datetime64(intake.DAY), highPrice=close + 0.1, lowPrice=close - 0.1,
                         assetType=np.int32(0))
    return {"multiAsset": with_end(frame, {**intake.SNAPSHOT, "tradingDay": "DATE", "highPrice": "DOUBLE",
                                           "lowPrice": "DOUBLE", "assetType": "INT"})}


def backtest_ticks(symbol, close, multi):
    """At each time the exchange's snapshot, then a resting buy and sell around the close."""
    rows, seq = [], 0
    for t in BACKTEST_TIMES:
        base = {"symbol": symbol, "symbolSource": 0 if venue_of(symbol) == "XSHG" else 1, "timestamp": t,
                "orderType": 2, "qty": 100_000, "channelNo": 1, "lastPrice": close, "upLimitPrice": close * 1.1,
                "downLimitPrice": close * 0.9, "totalBidQty": 100_000, "totalOfferQty": 100_000,
                "bidPrice": [close - 0.01], "bidQty": [100_000], "offerPrice": [close], "offerQty": [100_000]}
        for source, price, direction in ((2, close, 0), (0, close - 0.01, 1), (0, close, 2)):
            seq += 1
            rows.append(dict(base, sourceType=source, price=price, direction=direction, seqNum=seq,
                             buyNo=seq if direction == 1 else 0, sellNo=seq if direction == 2 else 0))
    return with_end(pd.DataFrame(rows), TICK_TYPES)


# data kind: (dataType, quotes, callback)
BACKTEST_DATA = {"minute bars": (3, backtest_bars, "onBar"), "day bars": (4, backtest_bars, "onBar"),
                 "snapshots": (1, backtest_snapshots, "onSnapshot"), "ticks": (6, backtest_ticks, "onSnapshot")}
# Tick data is the stock engine's alone; the multi-asset engine has no matching mode 3.
BACKTEST_GRID_RUNS = [(group, data, mode) for group in ("stock", "credit", "multi-asset") for data in BACKTEST_DATA
                      for mode in (1, 3)
                      if (data != "ticks" or group == "stock") and (mode == 1 or group != "multi-asset")]
# (symbol, limit price, grid named by the refusal or None): both exchanges' A-share boards; a fund has
# no certain grid but its price is kept in thousandths like every other.
BACKTEST_GRID = [
    ("000001.XSHE", 9.995, "0.01"), ("300750.XSHE", 180.005, "0.01"), ("600000.XSHG", 9.995, "0.01"),
    ("688001.XSHG", 50.001, "0.01"), ("600036.XSHG", 10.0049, "0.01"),
    ("000001.XSHE", 9.99, None), ("600000.XSHG", 20.6, None), ("159915.XSHE", 2.005, None),
    ("159915.XSHE", 2.0005, "0.001"), ("510300.XSHG", 3.4567, "0.001"),
]


def backtest_grid_run(engines, group, data, mode, symbol, price, direction=1):
    """One limit order of 200 from the first quote callback (a sell of a position held from the day
    before): the trade-detail rows (status, info)."""
    data_type, quotes, callback = BACKTEST_DATA[data]
    config = {"startDate": np.datetime64(intake.DAY), "endDate": np.datetime64(intake.DAY),
              "dataType": np.int32(data_type), "cash": 1e7, "outputOrderInfo": True}
    multi = group == "multi-asset"
    sent = []

    def on_quote(context, msg, indicators):
        if sent:
            return
        if multi:
            order = (symbol, venue_of(symbol), context["tradeTime"], np.int32(5), price, 0.0, 0.0, np.int32(200),
                     np.int32(1), 0.0, np.int32(0), None)
            sent.append(cv.plugin_backtest_submitOrder(context["engine"], order, "", np.int32(0), "stock"))
        else:
            order = (symbol, context["tradeTime"], np.int32(5), price, np.int64(200), np.int32(direction))
            sent.append(cv.plugin_backtest_submitOrder(context["engine"], order, ""))

    name = f"grid_{group}_{data}_{mode}".replace(" ", "_").replace("-", "_")
    engines.append(name)
    callbacks = {callback: cv.FunctionDef(on_quote)}
    if data == "ticks":     # a Shenzhen ChiNext (30) order is priced against the previous close
        config["prevClosePrice"] = cv.convert_table(
            pd.DataFrame({"symbol": [symbol], "tradeDate": [np.datetime64(intake.DAY)], "prevClose": [round(price, 2)]}),
            {"symbol": "STRING", "tradeDate": "DATE", "prevClose": "DOUBLE"})
    if direction == 3:
        config["setLastDayPosition"] = cv.convert_table(
            pd.DataFrame({"symbol": [symbol], "longPosition": [1000], "costPrice": [price], "closePrice": [price]}),
            {"symbol": "STRING", "longPosition": "LONG", "costPrice": "DOUBLE", "closePrice": "DOUBLE"})
    if group == "stock":
        config.update(strategyGroup="stock", matchingMode=np.int32(mode))
        engine = cv.plugin_backtest_createBacktester(name, config, callbacks)
    elif group == "credit":
        config.update(strategyGroup="securityCreditAccount", matchingMode=np.int32(mode), lineOfCredit=1e6,
                      marginTradingInterestRate=0.08, secuLendingInterestRate=0.1, maintenanceMargin=[0.0] * 3)
        engine = cv.plugin_backtest_createBacktester(name, config, callbacks, False, intake.credit_reference(symbol))
    else:
        config.update(strategyGroup="multiAsset", cash={"stock": 1e7, "futures": 1e6},
                      multiAssetQuoteUnifiedInput=True)
        engine = cv.plugin_backtest_createBacktester(name, config, callbacks, False, intake.multi_reference(symbol))
    cv.plugin_backtest_appendQuotationMsg(engine, quotes(symbol, round(price, 2), multi))
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    cv.plugin_backtest_dropBacktestEngine(engine)
    return list(zip(trades["orderStatus"], trades["orderInfo"]))


def assert_grid_rows(rows, mode, symbol, price, grid):
    if grid is None:
        assert -1 not in [status for status, _ in rows], rows
        return
    text = grid_refusal(symbol, price, grid)
    # Matching mode 3 rejects at once, without the acknowledgement the simulator writes first.
    assert rows == ([(-1, text)] if mode == 3 else [(4, ""), (-1, text)])


@pytest.mark.parametrize("symbol,price,grid", BACKTEST_GRID)
@pytest.mark.parametrize("group,data,mode", BACKTEST_GRID_RUNS)
def test_the_backtest_engines_hold_the_price_grid_on_both_exchanges(engines, group, data, mode, symbol, price, grid):
    """The bar and snapshot handlers are made as Shanghai ones: a Shenzhen A-share's buy at 9.995
    filled there, and under matching mode 3 every off-grid price filled."""
    assert_grid_rows(backtest_grid_run(engines, group, data, mode, symbol, price), mode, symbol, price, grid)


@pytest.mark.parametrize("symbol,price,grid", [("510300.XSHG", 3.4561, "0.001"), ("159915.XSHE", 2.0004, "0.001"),
                                               ("600036.XSHG", 10.0051, "0.01"), ("510300.XSHG", 3.456, None)])
@pytest.mark.parametrize("data,mode", [(data, mode) for data in BACKTEST_DATA for mode in (1, 3)])
def test_a_sell_between_two_thousandths_is_refused_too(engines, data, mode, symbol, price, grid):
    """Rounded, a sell at 3.4561 filled at 3.456, below its own limit."""
    rows = backtest_grid_run(engines, "stock", data, mode, symbol, price, direction=3)
    assert_grid_rows(rows, mode, symbol, price, grid)


# (family, futures exchange, limit price, grid named by the refusal or None): a futures simulator
# holds a limit price to its exchange's scale, whatever quotes come.
FUTURES_SIMULATOR_GRID = [
    ("futures_minute", "commodity", 3800.0005, "0.001"), ("futures_snapshot", "equity", 3800.0004, "0.001"),
    ("futures_day", "universal", 3800.000005, "0.00001"), ("futures_minute", "commodity", 3800.001, None),
    ("futures_day", "universal", 3800.00001, None),
]


@pytest.mark.parametrize("direction", [1, 2], ids=["buy", "sell"])
@pytest.mark.parametrize("family,exchange,price,grid", FUTURES_SIMULATOR_GRID)
def test_a_futures_limit_price_between_two_points_of_the_scale_is_refused_at_once(make, family, exchange, price,
                                                                                  grid, direction):
    engine, details = make(family, exchange=exchange)
    engine.insert_order(orders(family, [("09:31:00", 5, price, 1, direction)], "RB2405"))
    if grid is None:
        assert column(details, "orderStatus") == [] and len(engine.get_open_orders()) == 1
        return
    assert column(details, "orderStatus") == [4, -1]
    assert column(details, "rejectInfo")[-1] == grid_refusal("RB2405", price, grid)
    assert len(engine.get_open_orders()) == 0


# The engines that keep prices finer than a stock's thousandths, each at its own scale: futures at
# the futuresType's (0.001 for "commodity" and "equity", 0.00001 for "universal"), options and
# interbank bonds at 0.00001, crypto at eight decimals. A limit price between two points of the scale
# is refused on that grid, shown as sent: rounded, a buy at 3800.0005 filled at 3800.001, above its
# own limit, and a sell at 3800.0004 at 3800.000, below it.
FINE_DAY = np.datetime64(intake.DAY)
FINE_TIMES = [intake.at(clock) for clock in ("10:01", "10:02", "10:03")]
CONTRACT_SNAPSHOT = {**intake.SNAPSHOT, "tradingDay": "DATE", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}
OPTION_BAR = {**intake.CONTRACT_BAR, "underlyingPrice": "DOUBLE"}


def fine_bars(symbol, close, spread, extra=None):
    frame = pd.DataFrame({"symbol": symbol, "symbolSource": "SHFE", "tradeTime": FINE_TIMES, "tradingDay": FINE_DAY,
                          "open": close, "low": close - spread, "high": close + spread, "close": close,
                          "volume": 1000, "upLimitPrice": close * 1.1, "downLimitPrice": close * 0.9, **(extra or {})})
    return frame.assign(tradeTime=frame["tradeTime"].astype("datetime64[ms]"))


def fine_snapshots(symbol, close, spread):
    return pd.DataFrame([{"symbol": symbol, "symbolSource": "SHFE", "timestamp": t, "tradingDay": FINE_DAY,
                          "lastPrice": close, "upLimitPrice": close * 1.1, "downLimitPrice": close * 0.9,
                          "totalBidQty": 1000, "totalOfferQty": 1000, "bidPrice": [close - spread], "bidQty": [1000],
                          "offerPrice": [close + spread], "offerQty": [1000], "highPrice": close + spread,
                          "lowPrice": close - spread} for t in FINE_TIMES])


def contract_order(symbol, time, price, direction):
    return (symbol, "SHFE", time, np.int32(5), price, 0.0, np.int64(1), np.int32(direction), np.int32(0))


def multi_order(symbol, time, price, direction):
    return (symbol, "SHFE", time, np.int32(5), price, 0.0, 0.0, np.int32(1), np.int32(direction), 0.0, np.int32(0),
            None)


def bond_order(symbol, time, price, direction):
    return (symbol, time, np.int32(1), np.int32(1), price, np.int64(100_000), 0.0, np.int64(0), np.int32(direction),
            np.int64(0), "X_BOND")


def crypto_order(symbol, time, price, direction):
    return (symbol, "", time, np.int32(5), price, 0.0, 0.0, 1.0, np.int32(direction), 0.0, np.int32(0), time)


def option_reference(symbol):
    day = np.datetime64("2024-03-29")
    frame = pd.DataFrame({
        "symbol": [symbol], "underlyingAssetType": np.int32([1]), "multiplier": [10000.0], "type": np.int32([1]),
        "strikePrice": [2.5], "marginRatio": [0.12], "tradeUnit": [1.0], "priceUnit": [1.0], "priceTick": [0.0001],
        "commission": [1.7], "deliveryCommissionMode": np.int32([1]), "lastTradingDay": [day], "exerciseDate": [day],
        "exerciseSettlementDate": [day]})
    types = {name: "DOUBLE" for name in frame.columns}
    types.update(symbol="STRING", underlyingAssetType="INT", type="INT", deliveryCommissionMode="INT",
                 lastTradingDay="DATE", exerciseDate="DATE", exerciseSettlementDate="DATE")
    return cv.convert_table(frame, types)


def multi_futures_reference(symbol):
    frame = intake.multi_reference(symbol).to_pandas().assign(symbol=symbol)
    return cv.convert_table(frame, {name: str(t) for name, t in zip(
        frame.columns, ["STRING", "INT", "INT", "DOUBLE", "DOUBLE", "DOUBLE", "DOUBLE", "DOUBLE", "DOUBLE", "DOUBLE",
                        "INT", "DATE", "DATE", "DATE"])})


# engine: (symbol, configuration, reference, quotes(symbol, close) -> the table or dictionary,
# callback, order(symbol, time, price, direction), submitOrder's arguments after the label)
FUTURES = {"strategyGroup": "futures", "cash": 1e7}
FINE_ENGINES = {
    "futures commodity bars": ("RB2405", dict(FUTURES, dataType=np.int32(3), futuresType="commodity"),
                               intake.futures_reference,
                               lambda s, p: cv.convert_table(fine_bars(s, p, 1.0), intake.CONTRACT_BAR),
                               "onBar", contract_order, ()),
    "futures equity snapshots": ("IF2405", dict(FUTURES, dataType=np.int32(1), futuresType="equity"),
                                 intake.futures_reference,
                                 lambda s, p: cv.convert_table(fine_snapshots(s, p, 0.2), CONTRACT_SNAPSHOT),
                                 "onSnapshot", contract_order, ()),
    "futures universal bars": ("RB2405", dict(FUTURES, dataType=np.int32(3), futuresType="universal"),
                               intake.futures_reference,
                               lambda s, p: cv.convert_table(fine_bars(s, p, 1.0), intake.CONTRACT_BAR),
                               "onBar", contract_order, ()),
    "option bars": ("10006000", {"strategyGroup": "option", "cash": 1e7, "dataType": np.int32(3)}, option_reference,
                    lambda s, p: cv.convert_table(fine_bars(s, p, 0.001, {"underlyingPrice": 2.6}), OPTION_BAR),
                    "onBar", contract_order, ()),
    "multi-asset futures bars": (
        "RB2405", {"strategyGroup": "multiAsset", "dataType": np.int32(3), "cash": {"futures": 1e7},
                   "multiAssetQuoteUnifiedInput": True}, multi_futures_reference,
        lambda s, p: {"multiAsset": cv.convert_table(fine_bars(s, p, 1.0).assign(assetType=np.int32(1)),
                                                     intake.MULTI_BAR)},
        "onBar", multi_order, (np.int32(0), "futures")),
    "interbank bond snapshots": ("B1", {"strategyGroup": "CFETSBond", "cash": 1e9, "dataType": np.int32(2)},
                                 intake.bond_reference,
                                 lambda s, p: intake.bond_quotes([(s, t, p - 0.04) for t in FINE_TIMES]),
                                 "onSnapshot", bond_order, ()),
    "crypto spot bars": ("BTCUSDT", {"strategyGroup": "cryptocurrency", "dataType": np.int32(3),
                                     "cash": {"spot": 1e7, "futures": 0.0, "option": 0.0},
                                     "fundingRate": None}, intake.crypto_reference,
                         lambda s, p: intake.crypto_bars([(s, t, p) for t in FINE_TIMES],
                                                         lambda f: f.assign(low=p - 1, high=p + 1)),
                         "onBar", crypto_order, (np.int32(0), "spot")),
}
# (engine, limit price, the grid its refusal names or None for a price on it)
FINE_GRID = [
    ("futures commodity bars", 3800.0005, "0.001"), ("futures commodity bars", 3800.00049, "0.001"),
    ("futures commodity bars", 3800.0004, "0.001"), ("futures commodity bars", 70000.0004, "0.001"),
    ("futures commodity bars", 3800.001, None), ("futures commodity bars", 3799.9 + 0.101, None),
    ("futures commodity bars", float(np.float32(3800.001)), None),   # a FLOAT's 3800.0009765625
    ("futures equity snapshots", 3800.0005, "0.001"), ("futures equity snapshots", 3800.2, None),
    ("futures universal bars", 3800.000005, "0.00001"), ("futures universal bars", 3800.00001, None),
    ("option bars", 0.123405, "0.00001"), ("option bars", 0.1234, None),
    ("multi-asset futures bars", 3800.0005, "0.001"), ("multi-asset futures bars", 3800.001, None),
    ("interbank bond snapshots", 100.000005, "0.00001"), ("interbank bond snapshots", 100.0000049, "0.00001"),
    ("interbank bond snapshots", 100.00001, None),
    ("crypto spot bars", 99.600000005, "0.00000001"), ("crypto spot bars", 99.60000001, None),
]
# Sides each engine takes without a position (a bond sell needs bonds held); matching mode 3 where
# the engine has one.
FINE_SIDES = {"interbank bond snapshots": (1,), "crypto spot bars": (1, 3)}
FINE_MODES = {"multi-asset futures bars": (1,), "crypto spot bars": (1,)}
FINE_RUNS = [(engine, price, grid, side, mode) for engine, price, grid in FINE_GRID
             for side in FINE_SIDES.get(engine, (1, 2)) for mode in FINE_MODES.get(engine, (1, 3))]


def fine_grid_run(engines, engine, price, side, mode):
    """One limit order from the first quote callback, quotes at the price on the grid: the
    trade-detail rows (status, info), or the text submitOrder raised."""
    symbol, config, reference, quotes, callback, make_order, submit_args = FINE_ENGINES[engine]
    config = {**config, "startDate": FINE_DAY, "endDate": FINE_DAY, "outputOrderInfo": True,
              "matchingMode": np.int32(mode)}
    if engine.startswith("crypto"):
        config = {key: value for key, value in config.items() if key not in ("outputOrderInfo", "matchingMode")}
        config["fundingRate"] = intake.no_funding()
    raised = []

    def on_quote(context, msg, indicators):
        if raised:
            return
        try:
            raised.append(cv.plugin_backtest_submitOrder(context["engine"],
                                                         make_order(symbol, context["tradeTime"], price, side), "",
                                                         *submit_args))
        except RuntimeError as error:
            raised.append(str(error))

    name = "fine_" + engine.replace(" ", "_").replace("-", "_")
    engines.append(name)
    handle = cv.plugin_backtest_createBacktester(name, config, {callback: cv.FunctionDef(on_quote)}, False,
                                                 reference(symbol))
    close = round(price, 2 if engine.startswith(("crypto", "interbank")) else 3)
    cv.plugin_backtest_appendQuotationMsg(handle, quotes(symbol, close))
    if isinstance(raised[0], str):
        return raised[0]
    trades = cv.plugin_backtest_getTradeDetails(handle, *(("spot",) if engine.startswith("crypto") else ())).to_pandas()
    info = trades["orderInfo"] if "orderInfo" in trades else [""] * len(trades)
    return list(zip(trades["orderStatus"], info))


@pytest.mark.parametrize("engine,price,grid,side,mode", FINE_RUNS)
def test_a_limit_price_between_two_points_of_the_engines_scale_is_refused(engines, engine, price, grid, side, mode):
    """Rounded to the engine's scale, a buy at 3800.0005 filled at 3800.001 on a commodity futures
    engine and a bid at 100.000005 at 100.00001 on an interbank one; under matching mode 3 it
    filled at a price the simulator can't hold."""
    rows = fine_grid_run(engines, engine, price, side, mode)
    if grid is None and (engine, side) == ("crypto spot bars", 3):
        assert rows == [(-1, "")]   # taken, and refused for want of the coins: the grid check comes first
        return
    if grid is None:
        assert not isinstance(rows, str) and -1 not in [status for status, _ in rows], rows
        return
    text = grid_refusal(FINE_ENGINES[engine][0], price, grid)
    if engine.startswith("crypto"):
        assert rows == "[PLUGIN::BACKTEST] " + text
    else:
        assert rows == ([(-1, text)] if mode == 3 else [(4, ""), (-1, text)])


# (engine exchange, symbol, refused): a suffix naming the other exchange can never be quoted on this
# engine; any other text (none, the engine's own names, an unknown suffix) waits for its quotes.
VENUES = [
    ("XSHG", "600000.XSHE", True), ("XSHG", "000001.SZ", True), ("XSHG", "000001.sz", True),
    ("XSHE", "600000.XSHG", True), ("XSHE", "600000.SH", True), ("XSHE", "600000.xshg", True),
    ("XSHG", "600000.XSHG", False), ("XSHG", "600000.SH", False), ("XSHG", "600000", False),
    ("XSHE", "000001.XSHE", False), ("XSHE", "000001.SZ", False), ("XSHE", "000001", False),
    ("XSHE", "000001.XSHEX", False), ("XSHE", "XSHG", False),
]


@pytest.mark.parametrize("exchange,symbol,refused", VENUES)
@pytest.mark.parametrize("kind", ["tick", "stock_snapshot", "stock_minute", "stock_day"])
def test_orders_for_a_symbol_of_the_other_exchange_are_refused_at_once(make, kind, exchange, symbol, refused):
    family = f"tick_{exchange.lower()}" if kind == "tick" else kind
    engine, details = make(family, exchange=exchange)
    # Two orders: the second finds the symbol's handler already made.
    engine.insert_order(orders(family, [("09:31:00", 5, 10.0, 100, 1), ("09:31:01", 5, 10.0, 100, 1)], symbol))
    if not refused:
        assert -1 not in column(details, "orderStatus")
        assert len(engine.get_open_orders()) == 2
        return
    assert column(details, "orderStatus") == [4, -1, 4, -1]
    assert set(column(details, "rejectInfo")[1::2]) == {
        f"The symbol {symbol} names another exchange than the engine's {exchange}."}
    assert len(engine.get_open_orders()) == 0


def test_a_parked_crypto_minute_order_of_no_quantity_is_refused(make):
    engine, details = make("crypto_minute")
    bar = {"symbol": ["000001"], "tradeTime": np.array([at("09:30:00")], dtype="datetime64[ms]"), "open": [D(10)],
           "low": [D(9)], "high": [D(11)], "close": [D(10)], "volume": [D(100)], "upLimitPrice": [D(0)],
           "downLimitPrice": [D(0)]}
    engine.insert_market(table(bar, FAMILIES["crypto_minute"][2]))
    # Its effective time is the bar's: it would wait for the next bar.
    engine.insert_order(orders("crypto_minute", [("09:30:00", 5, D(10), D(0), 1)]))
    assert column(details, "orderStatus") == [4, -1]
    assert column(details, "rejectInfo")[-1] == QTY_TEXT


def snapshot(clock, last, bids, offers, trades=None, types=SNAPSHOT_TYPES):
    """One snapshot row of symbol 000001; bids and offers are [(price, qty)], trades too."""
    columns = {"symbol": ["000001"], "timestamp": np.array([at(clock)], dtype="datetime64[ms]"), "lastPrice": [last],
               "upLimitPrice": [None], "downLimitPrice": [None], "totalBidQty": [sum(q or 0 for _, q in bids)],
               "totalOfferQty": [sum(q or 0 for _, q in offers)], "bidPrice": [[p for p, _ in bids]],
               "bidQty": [[q for _, q in bids]], "offerPrice": [[p for p, _ in offers]],
               "offerQty": [[q for _, q in offers]]}
    if trades is not None:
        columns["tradePrice"] = [[p for p, _ in trades]]
        columns["tradeQty"] = [[q for _, q in trades]]
    for name in types:
        columns.setdefault(name, [last])
    return table(columns, types)


def assert_sound_fills(engine, details, ordered):
    statuses = column(details, "orderStatus")
    fills = [(p, q) for s, p, q in zip(statuses, column(details, "tradePrice"), column(details, "tradeQty"))
             if s in (0, 1)]
    assert all(p > 0 and q > 0 for p, q in fills), fills
    open_orders = engine.get_open_orders()
    assert all(0 <= q <= ordered for q in open_orders["openQty"]), open_orders
    return fills


@pytest.mark.parametrize("trade_qty", [None, 0])
def test_snapshot_trades_without_a_positive_quantity_fill_nothing(make, trade_qty):
    types = {**SNAPSHOT_TYPES, **TRADE_TYPES}
    engine, details = make("stock_snapshot", quote_types=types, matchingMode=2)
    engine.insert_market(snapshot("09:30:00", 10.0, [(10.0, 100)], [(10.01, 100)], [], types))
    engine.insert_order(orders("stock_snapshot", [("09:30:00", 5, 10.0, 1900, 1)]))
    engine.insert_market(snapshot("09:30:03", 10.0, [(10.0, 100)], [(10.01, 100)], [(10.0, trade_qty)], types))
    assert assert_sound_fills(engine, details, 1900) == []
    # A real trade behind them still reaches the order, past the 100 queued ahead of it.
    engine.insert_market(snapshot("09:30:06", 10.0, [(10.0, 100)], [(10.01, 100)],
                                  [(10.0, trade_qty), (10.0, 300)], types))
    assert assert_sound_fills(engine, details, 1900) == [(10.0, 200)]
    assert list(engine.get_open_orders()["openQty"]) == [1700]


def test_snapshot_levels_without_a_quantity_fill_nothing(make):
    engine, details = make("stock_snapshot")
    engine.insert_market(snapshot("09:30:00", 10.0, [(9.99, None)], [(10.01, None), (10.02, None)]))
    engine.insert_order(orders("stock_snapshot", [("09:30:01", 5, 10.02, 2000, 1)]))
    engine.insert_market(snapshot("09:30:03", 10.0, [(9.99, None)], [(10.01, None)]))
    assert assert_sound_fills(engine, details, 2000) == []
    assert list(engine.get_open_orders()["openQty"]) == [2000]


@pytest.mark.parametrize("column, bids, offers, trades, mode", [
    ("bidQty", [(9.99, 100), (9.98, -100)], [(10.01, 100)], [], 1),
    ("offerQty", [(9.99, 100)], [(10.01, 100), (10.02, -1)], [], 1),
    ("tradeQty", [(9.99, 100)], [(10.01, 100)], [(10.0, -100)], 2),  # the mode that reads the trades
])
def test_a_negative_snapshot_quantity_refuses_the_table(make, column, bids, offers, trades, mode):
    types = {**SNAPSHOT_TYPES, **TRADE_TYPES}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # mode 1 says the trade roles unread
        engine, _ = make("stock_snapshot", quote_types=types, matchingMode=mode)
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(snapshot("09:30:00", 10.0, bids, offers, trades, types))
    assert f"The quote column {column} holds -" in str(info.value)
    assert "at row 0 (000001): a quantity is empty or a number not below 0." in str(info.value)


@pytest.mark.parametrize("last", [None, 0])
@pytest.mark.parametrize("family", ["futures_snapshot", "crypto_snapshot"])
def test_snapshots_without_a_last_price_fill_at_the_level(make, family, last):
    amount, qty = (D, D) if FAMILIES[family][3] else (float, int)
    last = None if last is None else amount(last)
    types = FAMILIES[family][2]
    engine, details = make(family)
    engine.insert_market(snapshot("09:30:00", last, [(amount(100), qty(1)), (amount(0), qty(1))], [],
                                  types=types))
    engine.insert_order(orders(family, [("09:30:01", 0, None, qty(2), 2)]))
    engine.insert_market(snapshot("09:30:03", last, [(amount(0), qty(3))], [(amount(0), qty(3))],
                                  types=types))
    assert assert_sound_fills(engine, details, 2) == [(amount(100), qty(1))]


TICK_ROW = {"symbol": ["000001"], "timestamp": np.array([at("09:30:00")], dtype="datetime64[ms]"), "sourceType": [0],
            "orderType": [2], "price": [10.0], "qty": [500], "buyNo": [1], "sellNo": [0], "direction": [1],
            "seqNum": [1]}
# (case, the table's column names in order, type changes, the refusal or None when the table is
# read): a column of the wrong kind or a missing one is named; columns in another order, or one
# the engine's table has not, are read by name.
TICK_LAYOUTS = [
    ("wrong_kind", list(TICK_QUOTE_TYPES), {"qty": "DOUBLE"}, "The column qty must be of category INTEGRAL"),
    ("wrong_kind_of_time", list(TICK_QUOTE_TYPES), {"timestamp": "STRING"},
     "The column timestamp must be of category TEMPORAL"),
    ("missing", [n for n in TICK_QUOTE_TYPES if n != "seqNum"], {},
     "The inserted table has no column seqNum, which the dummy table has."),
    ("swapped", ["symbol", "timestamp", "sourceType", "orderType", "qty", "price", "buyNo", "sellNo", "direction",
                 "seqNum"], {}, None),
    ("extra_column", ["symbol", "note", *list(TICK_QUOTE_TYPES)[1:]], {"note": "STRING"}, None),
]


@pytest.mark.parametrize("family", ["tick_xshe", "tick_xshg"])
@pytest.mark.parametrize("case, names, retyped, refusal", TICK_LAYOUTS, ids=[c[0] for c in TICK_LAYOUTS])
def test_tick_tables_of_another_layout_name_the_column(make, family, case, names, retyped, refusal):
    engine, details = make(family)
    row = {**TICK_ROW, "note": ["x"]}
    if "timestamp" in retyped:
        row["timestamp"] = ["09:30:00"]
    types = {**TICK_QUOTE_TYPES, **retyped}
    frame = table({n: row[n] for n in names}, {n: types[n] for n in names})
    if refusal is None:
        engine.insert_market(frame)
    else:
        with pytest.raises(RuntimeError, match=refusal):
            engine.insert_market(frame)
        assert readback(engine.symbol_list) == []
        # The layout of the engine's table still goes through.
        engine.insert_market(table(TICK_ROW, TICK_QUOTE_TYPES))
    assert readback(engine.symbol_list) == ["000001"]
    assert len(details) == 0


def test_a_resting_futures_market_sell_never_trades_at_its_price_of_zero(make):
    engine, details = make("futures_snapshot")
    # After the opening call auction, which holds an order until its end.
    engine.insert_market(snapshot("09:31:00", 100.0, [(100.0, 1)], [(101.0, 5)], types=FAMILIES["futures_snapshot"][2]))
    engine.insert_order(orders("futures_snapshot", [("09:31:00", 0, None, 2, 2)]))
    assert assert_sound_fills(engine, details, 2) == [(100.0, 1)]
    # The best offer moved up and no last price came: no evidence of a trade at any price.
    engine.insert_market(snapshot("09:31:03", None, [], [(102.0, 5)], types=FAMILIES["futures_snapshot"][2]))
    assert assert_sound_fills(engine, details, 2) == [(100.0, 1)]
    assert list(engine.get_open_orders()["openQty"]) == [1]


def test_a_closing_auction_trade_without_a_price_fills_nothing(make):
    engine, details = make("tick_xshe")

    def ticks(rows):
        """rows: (clock, sourceType, orderType, price, qty, buyNo, sellNo, direction, seqNum)."""
        columns = {"symbol": ["000001"] * len(rows), "timestamp": np.array([at(r[0]) for r in rows],
                                                                           dtype="datetime64[ms]")}
        for i, name in enumerate(list(TICK_QUOTE_TYPES)[2:], start=1):
            columns[name] = [r[i] for r in rows]
        return table(columns, TICK_QUOTE_TYPES)

    engine.insert_order(orders("tick_xshe", [("09:31:00", 5, 10.0, 100, 1)]))
    engine.insert_market(ticks([("09:32:00", 0, 2, 11.0, 100, 0, 1, 2, 1)]))
    assert len(engine.get_open_orders()) == 1   # resting below the offer
    engine.insert_market(ticks([("14:58:00", 1, 0, None, 100, 2, 1, 1, 2)]))
    assert assert_sound_fills(engine, details, 100) == []
    assert len(engine.get_open_orders()) == 1


@pytest.mark.parametrize("family", ["stock_day", "futures_day", "crypto_day"])
def test_a_negative_market_order_price_is_no_price(make, family):
    engine, details = make(family)
    price, qty = (D(-10), D(1)) if FAMILIES[family][3] else (-10.0, 100)
    engine.insert_order(orders(family, [("09:31:00", 0, price, qty, 1)]))
    # It waits for the first day bar.
    assert list(engine.get_open_orders()["price"]) == [0]
    engine.reset(True)
    assert column(details, "orderPrice") == [0, 0]


def a_value(type_):
    """One value of an engine type: enough to reach the engine's column checks."""
    element = type_.removesuffix("[]")
    value = {"STRING": "000001", "TIMESTAMP": at("09:30:00"), "DOUBLE": 10.0, "FLOAT": 10.0, "LONG": 100,
             "INT": 1, DEC: D(10)}[element]
    return [value] if type_.endswith("[]") else value


def one_row(types):
    return table({name: [a_value(type_)] for name, type_ in types.items()}, types)


def wrong_kinds():
    """(family, quote or order, column): every column an engine reads, to be given as STRING."""
    for family, (_, _, quote_types, decimal) in FAMILIES.items():
        order_types = CRYPTO_ORDER_TYPES if decimal else USER_ORDER_TYPES
        for name in quote_types:
            if name != "symbol":
                yield family, "quote", name
        for name in order_types:
            # the bar engines take no fill condition: they never read timeInForce
            if name != "symbol" and not (name == "timeInForce" and family in ("crypto_minute", "crypto_day")):
                yield family, "order", name


@pytest.mark.parametrize("family, side, name", list(wrong_kinds()))
def test_a_column_of_the_wrong_kind_is_refused_naming_it(make, family, side, name):
    decimal = FAMILIES[family][3]
    types = dict(FAMILIES[family][2] if side == "quote" else CRYPTO_ORDER_TYPES if decimal else USER_ORDER_TYPES)
    types[name] = "STRING"
    try:
        engine, _ = make(family, **{f"{side}_types": types})
    except RuntimeError as refusal:  # the column setting a crypto engine's scale: at creation
        assert f"{name} of the crypto" in str(refusal) and "must be a DECIMAL128 column." in str(refusal)
        return
    row = one_row(types)
    with pytest.raises(RuntimeError) as refusal:
        engine.insert_market(row) if side == "quote" else engine.insert_order(row)
    # named, with the types it takes
    assert re.search(rf"The column {name} must be (an array vector )?of category [A-Z]+ \(.+\), but it is STRING\.",
                     str(refusal.value)), str(refusal.value)


@pytest.mark.parametrize("limit_type", ["INT", "LONG", "FLOAT"])
def test_stock_snapshot_limits_are_read_from_any_number_column(make, limit_type):
    types = {**SNAPSHOT_TYPES, "upLimitPrice": limit_type, "downLimitPrice": limit_type}
    engine, details = make("stock_snapshot", types)
    columns = {name: [a_value(type_)] for name, type_ in types.items()}
    columns.update(upLimitPrice=[11], downLimitPrice=[9], lastPrice=[10.0], bidPrice=[[9.99]], offerPrice=[[10.01]])
    engine.insert_market(table(columns, types))
    engine.insert_order(orders("stock_snapshot", [("09:30:01", 5, 11.5, 100, 1), ("09:30:01", 5, 10.5, 100, 1)]))
    engine.insert_market(table({**columns, "timestamp": [at("09:30:03")]}, types))
    statuses, reasons = column(details, "orderStatus"), column(details, "rejectInfo")
    assert (statuses[:2], reasons[1]) == ([4, -1], PRICE_TEXT)  # above the up limit of 11
    assert statuses[2:] == [4, 1]  # within the limits: fills at the best offer


@pytest.mark.parametrize("mode", [1, 3])
@pytest.mark.parametrize("side", ["bid", "offer"])
def test_a_snapshot_row_of_unequal_levels_refuses_the_table_before_any_row_matches(make, mode, side):
    engine, details = make("stock_snapshot", matchingMode=mode)
    engine.insert_market(snapshot("09:30:00", 10.0, [(9.99, 1000)], [(10.01, 1000)]))
    engine.insert_order(orders("stock_snapshot", [("09:30:01", 5, 10.01, 100, 1)]))  # waits for the next quote
    rows = {"symbol": ["000001"] * 3, "timestamp": np.array([at("09:30:03"), at("09:30:06"), at("09:30:09")]),
            "lastPrice": [10.0] * 3, "upLimitPrice": [None] * 3, "downLimitPrice": [None] * 3,
            "totalBidQty": [1000] * 3, "totalOfferQty": [1000] * 3, "bidPrice": [[9.99]] * 3, "bidQty": [[1000]] * 3,
            "offerPrice": [[10.0]] * 3, "offerQty": [[1000]] * 3}
    rows[f"{side}Price"] = [[9.99], [9.99], [9.99, 9.98]] if side == "bid" else [[10.0], [10.0], [10.0, 10.02]]
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(table(rows, SNAPSHOT_TYPES))
    assert str(info.value) == (f"[PLUGIN::MatchingEngineSimulator]: the size of {side} price and {side} qty must be "
                               f"equal. At row 2 (000001) {side}Price holds 2 and {side}Qty 1.")
    # The rows before the bad one did not run: the order is still waiting, unfilled.
    assert column(details, "tradeQty") == []
    assert len(engine.get_open_orders()) == 1


def book_rows(family, n, bad_row, levels):
    """n snapshots a second apart, of symbols S0, S1, ...; row `bad_row` holds `levels` bid levels."""
    amount, qty = (D, D) if FAMILIES[family][3] else (float, int)
    types = FAMILIES[family][2]
    columns = {"symbol": [f"S{k}" for k in range(n)],
               "timestamp": np.array([at("09:30:00") + np.timedelta64(k, "s") for k in range(n)], dtype="datetime64[ms]"),
               "bidPrice": [[amount(10)]] * n, "bidQty": [[qty(100)]] * n, "offerPrice": [[amount(11)]] * n,
               "offerQty": [[qty(100)]] * n}
    columns["bidPrice"][bad_row] = [amount(10)] * levels
    columns["bidQty"][bad_row] = [qty(1)] * levels
    for name in types:
        columns.setdefault(name, [qty(100) if "Qty" in name else amount(10)] * n)
    return table(columns, types)


# (family, rows, the row of many levels, its levels, the refusal after the prefix; None: taken)
BOOK_LEVEL_CASES = [
    # Every engine takes a side of up to 1,024 levels (the stock and futures books keep the best 50).
    ("stock_snapshot", 1100, 1099, 4000, "the number of bidPrice, offerPrice, bidQty, offerQty must be less than "
                                         "1025. At row 1099 (S1099) bidPrice holds 4000 levels."),
    ("futures_snapshot", 3, 2, 1025, "the number of bidPrice, offerPrice, bidQty, offerQty must be less than 1025. "
                                     "At row 2 (S2) bidPrice holds 1025 levels."),
    ("stock_snapshot", 3, 2, 1024, None),
    ("futures_snapshot", 3, 2, 1024, None),
    ("crypto_snapshot", 3, 2, 1025, "the number of bidPrice, offerPrice, bidQty, offerQty must be less than 1025. "
                                    "At row 2 (S2) bidPrice holds 1025 levels."),
    ("crypto_snapshot", 3, 2, 1024, None),
]


@pytest.mark.parametrize("family, n, bad_row, levels, refusal", BOOK_LEVEL_CASES)
def test_a_book_beyond_the_readers_bound_is_refused_before_any_row(make, family, n, bad_row, levels, refusal):
    engine, _ = make(family)
    quotes = book_rows(family, n, bad_row, levels)
    if refusal is None:
        engine.insert_market(quotes)
        assert len(engine.symbol_list) == n
        return
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(quotes)
    assert str(info.value) == "[PLUGIN::MatchingEngineSimulator]: " + refusal
    assert len(engine.symbol_list) == 0  # no row was handled


def quotes_at(family, times, offer, symbols=None, symbol_type="STRING", more=None):
    """One quote of 000001 (or of `symbols`) a time, every price `offer` (a snapshot's offer, a bar's
    prices); the symbol column of `symbol_type`; `more`: column -> (type, values), added or replacing one."""
    amount, qty = (D, D) if FAMILIES[family][3] else (float, int)
    types = {**FAMILIES[family][2], "symbol": symbol_type}
    more = more or {}
    types.update({name: type_ for name, (type_, _) in more.items()})
    n = len(times)
    times = np.array(times, dtype="datetime64[ms]")
    values = {"symbol": ["000001"] * n if symbols is None else symbols, "timestamp": times, "tradeTime": times, "bidPrice": [[amount(9)]] * n,
              "bidQty": [[qty(1000)]] * n, "offerPrice": [[amount(offer)]] * n, "offerQty": [[qty(1000)]] * n,
              "volume": [qty(100_000)] * n, "upLimitPrice": [amount(11)] * n, "downLimitPrice": [amount(9)] * n,
              "totalBidQty": [qty(1000)] * n, "totalOfferQty": [qty(1000)] * n}
    if family.startswith("tick"):
        values.update(sourceType=[0] * n, orderType=[2] * n, price=[amount(offer)] * n, qty=[qty(100)] * n,
                      buyNo=[0] * n, sellNo=list(range(1, n + 1)), direction=[2] * n, seqNum=list(range(1, n + 1)))
    values.update({name: list(column_values) for name, (_, column_values) in more.items()})
    for name in types:
        values.setdefault(name, [amount(offer)] * n)
    return table({name: values[name] for name in types}, types)


@pytest.mark.parametrize("family", list(FAMILIES))
def test_a_quote_without_a_time_refuses_the_table_before_any_row_matches(make, family):
    """A resting buy that the table's first quote would fill; the table's last quote has no time.
    Taken, it was matched as earlier than any time (the snapshot engines filled the order at it)."""
    engine, details = make(family)
    decimal = FAMILIES[family][3]
    engine.insert_order(orders(family, [("09:31:00", 5, D("9.5") if decimal else 9.5, D(100) if decimal else 100, 1)]))
    before, open_before = column(details, "orderStatus"), len(engine.get_open_orders())
    name = "timestamp" if "timestamp" in FAMILIES[family][2] and not family.endswith(("minute", "day")) else "tradeTime"
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(quotes_at(family, [at("09:31:03"), at("09:31:06"), np.datetime64("NaT")], 9.2))
    assert str(info.value) == (f"[PLUGIN::MatchingEngineSimulator]: The quote column {name} is empty at row 2 "
                               "(000001): a quote needs its time.")
    assert column(details, "orderStatus") == before
    assert len(engine.get_open_orders()) == open_before == 1


@pytest.mark.parametrize("family", list(FAMILIES))
def test_a_quote_at_time_zero_refuses_the_table_and_a_time_before_it_is_taken(make, family):
    """Time 0 is the engines' "no quote yet": taken, a quote at it was matched as no quote (an order
    after it waited or was rejected, its insertTime empty). A time before it is a time like any other."""
    name = "timestamp" if "timestamp" in FAMILIES[family][2] and not family.endswith(("minute", "day")) else "tradeTime"
    engine, details = make(family)
    zero, before = np.datetime64(0, "ms"), np.datetime64(-1, "ms")
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(quotes_at(family, [before, zero, zero + np.timedelta64(1, "ms")], 10))
    assert str(info.value) == (f"[PLUGIN::MatchingEngineSimulator]: The quote column {name} is "
                               "1970.01.01T00:00:00.000 (time 0) at row 1 (000001): a quote's time must not be 0.")
    assert len(engine.symbol_list) == 0  # no row was handled
    engine.insert_market(quotes_at(family, [before], 10))
    assert readback(engine.symbol_list) == ["000001"]


# A symbol a reader takes for nothing (white space only, Unicode's too), or one that read up to a NUL
# is another's: no order could name its book.
NO_BOOK_SYMBOLS = [
    (" ", "The quote column symbol is blank at row 1: a quotation row needs its symbol.",
     "The symbol for the user order must not be blank (white space only)."),
    ("\u3000\xa0", "The quote column symbol is blank at row 1: a quotation row needs its symbol.",
     "The symbol for the user order must not be blank (white space only)."),
    ("\x1c\u200b", "The quote column symbol is blank at row 1: a quotation row needs its symbol.",
     "The symbol for the user order must not be blank (white space only)."),
    ("000001\x00x", "The quote column symbol at row 1: '000001\\x00x' holds a NUL character: a symbol ends at it, "
                    "and would be read as 000001.",
     "The symbol for the user order must not hold a NUL character: read up to it, it would name another."),
]
NO_BOOK_IDS = ["space", "ideographic and no-break spaces", "separator and zero-width space", "NUL"]


@pytest.mark.parametrize("symbol, refusal, order_text", NO_BOOK_SYMBOLS, ids=NO_BOOK_IDS)
@pytest.mark.parametrize("family", list(FAMILIES))
def test_a_quote_of_a_symbol_naming_no_book_refuses_the_table_before_any_row_matches(make, family, symbol, refusal,
                                                                                     order_text):
    engine, details = make(family)
    # A pandas string column keeps a NUL where a list of texts would be cut at it.
    quotes = quotes_at(family, [at("09:31:03"), at("09:31:06")], 9.2, pd.Series(["000001", symbol], dtype="string"))
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(quotes)
    assert str(info.value) == "[PLUGIN::MatchingEngineSimulator]: " + refusal
    assert len(engine.symbol_list) == 0


@pytest.mark.parametrize("symbol, refusal, order_text", NO_BOOK_SYMBOLS, ids=NO_BOOK_IDS)
@pytest.mark.parametrize("family", list(FAMILIES))
def test_an_order_of_a_symbol_naming_no_book_is_refused_not_left_resting(make, family, symbol, refusal, order_text):
    decimal = FAMILIES[family][3]
    engine = refused_at_intake(make, family, D(10) if decimal else 10.0, D(100) if decimal else 100, 1, order_text,
                               more={"symbol": ("STRING", pd.Series([symbol], dtype="string"))})
    # No quote may name it: it is no symbol of the engine, nor one to stop.
    assert len(engine.symbol_list) == 0
    with pytest.raises(RuntimeError) as info:      # a NumPy text keeps the NUL a str would be cut at
        cv._global_exec("MatchingEngineSimulator::stopMatchEngine(e, s[0])", {"e": engine, "s": np.array([symbol])})
    # quoted, a NUL shown: a blank symbol would otherwise be invisible in the text
    shown = symbol.replace("\x00", "\\x00")
    assert str(info.value).endswith(f" has no symbol '{shown}'."), str(info.value)


# The symbol column is judged in one pass over blocks of rows (a SYMBOL column by its distinct
# symbols): a row naming no book is found at its own row past a block's end, and a row without a
# symbol is refused first wherever it stands.
@pytest.mark.parametrize("bad_rows, refusal", [
    ({1500: " "}, "The quote column symbol is blank at row 1500: a quotation row needs its symbol."),
    ({1024: "000001\x00x", 2000: "000001\x00x"},
     "The quote column symbol at row 1024: '000001\\x00x' holds a NUL character: a symbol ends at it, and would be "
     "read as 000001."),
    ({3: "\u3000", 1100: "\x00"},
     "The quote column symbol is blank at row 3: a quotation row needs its symbol."),
    ({3: " ", 2499: ""}, "The quote column symbol is empty at row 2499: a quotation row needs its symbol."),
    ({1: "a\x00", 1030: None}, "The quote column symbol is empty at row 1030: a quotation row needs its symbol."),
], ids=["blank past a block", "NUL at a block's start", "first of two", "empty after blank", "null after NUL"])
@pytest.mark.parametrize("symbol_type", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("family", ["stock_snapshot", "tick_xshe", "crypto_minute"])
def test_a_long_quote_table_is_refused_at_its_first_row_without_a_symbol_else_naming_no_book(make, family, symbol_type,
                                                                                            bad_rows, refusal):
    engine, details = make(family)
    n = 2500
    symbols = ["000001"] * n
    for row, symbol in bad_rows.items():
        symbols[row] = symbol
    times = [at("09:31:03") + np.timedelta64(i, "ms") for i in range(n)]
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(quotes_at(family, times, 9.2, pd.Series(symbols, dtype="string"), symbol_type))
    assert str(info.value) == "[PLUGIN::MatchingEngineSimulator]: " + refusal
    assert len(engine.symbol_list) == 0


@pytest.mark.parametrize("missing", ["", None], ids=["empty", "null"])
@pytest.mark.parametrize("bad_row", [0, 1, 2])
@pytest.mark.parametrize("symbol_type", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("family", list(FAMILIES))
def test_a_quote_without_a_symbol_refuses_the_table_before_any_row_matches(make, family, symbol_type, bad_row,
                                                                           missing):
    """A resting buy that the table's other quotes would fill; one quote has no symbol. Taken, it
    ran as a symbol named "" that could never trade."""
    engine, details = make(family)
    decimal = FAMILIES[family][3]
    engine.insert_order(orders(family, [("09:31:00", 5, D("9.5") if decimal else 9.5, D(100) if decimal else 100, 1)]))
    before, books_before = column(details, "orderStatus"), sorted(engine.symbol_list)
    symbols = ["000001"] * 3
    symbols[bad_row] = missing
    quotes = quotes_at(family, [at("09:31:03"), at("09:31:06"), at("09:31:09")], 9.2, symbols, symbol_type)
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(quotes)
    assert str(info.value) == (f"[PLUGIN::MatchingEngineSimulator]: The quote column symbol is empty at row "
                               f"{bad_row}: a quotation row needs its symbol.")
    assert column(details, "orderStatus") == before
    assert len(engine.get_open_orders()) == 1
    assert sorted(engine.symbol_list) == books_before


@pytest.mark.parametrize("symbol_type", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("family, source_type, order_type, text", [
    ("tick_xshg", 0, 1, "XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)."),
    ("tick_xshg", 0, 3, "XSHG Stock Tick Mode: the order type must be LIMIT_ORDER(2)."),
    ("tick_xshe", 2, 2, "sourceType must be 0 for order or 1 for trade!"),
    ("tick_xshe", 1, 2, "orderType must be 0 for deal or 1 for cancel order!"),
    ("tick_xshg", 0, 4, "orderType must be 1,3 for market order or 2 for limit order or 10 for cancel order!"),
])
@pytest.mark.parametrize("n, bad_row", [(2, 1), (3, 0), (1025, 1023), (1025, 1024), (1026, 1025)])
def test_a_tick_record_of_codes_no_book_takes_refuses_the_table_before_any_record(
        make, family, source_type, order_type, text, n, bad_row, symbol_type):
    """The records before the bad one would fill the resting buy: checked as each record was
    replayed, they had matched when the table was refused."""
    engine, details = make(family)
    engine.insert_order(orders(family, [("09:31:00", 5, 9.5, 100, 1)]))
    before = column(details, "orderStatus")
    values = {"symbol": ["000001"] * n, "timestamp": np.array([at("09:31:03")] * n, dtype="datetime64[ms]"),
              "sourceType": [0] * n, "orderType": [2] * n, "price": [9.2] * n, "qty": [100] * n, "buyNo": [0] * n,
              "sellNo": list(range(1, n + 1)), "direction": [2] * n, "seqNum": list(range(1, n + 1))}
    values["sourceType"][bad_row], values["orderType"][bad_row] = source_type, order_type
    types = {**TICK_QUOTE_TYPES, "symbol": symbol_type}
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(table(values, types))
    assert str(info.value) == f"[PLUGIN::MatchingEngineSimulator]: {text} At row {bad_row} (000001)."
    assert column(details, "orderStatus") == before
    assert len(engine.get_open_orders()) == 1



QTY_RULE = "The order quantity must be positive."
NOT_BELOW_0 = "a quantity is empty or a number not below 0."


def tick_records(n, symbol_type, changes=None, qty_name="qty"):
    """n sell order records of 100 at 9.20 (each would fill a resting buy at 9.50), numbered from 1;
    changes: {row: {column: value}} for the records that differ; the quantity column named qty_name."""
    values = {"symbol": ["000001"] * n, "timestamp": np.array([at("09:31:03")] * n, dtype="datetime64[ms]"),
              "sourceType": [0] * n, "orderType": [2] * n, "price": [9.2] * n, "qty": [100] * n, "buyNo": [0] * n,
              "sellNo": list(range(1, n + 1)), "direction": [2] * n, "seqNum": list(range(1, n + 1))}
    for row, change in (changes or {}).items():
        for name, value in change.items():
            values[name][row] = value
    values[qty_name] = values.pop("qty")
    return table(values, {**TICK_QUOTE_TYPES, "symbol": symbol_type, qty_name: "LONG"})


@pytest.mark.parametrize("symbol_type", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("family, source_type, order_type, qty, text", [
    # A new order record rests in the book, which dropped one of no quantity with a log line only.
    ("tick_xshe", 0, 2, 0, f"{QTY_RULE} At row {{row}} (000001) qty is 0."),
    ("tick_xshg", 0, 2, 0, f"{QTY_RULE} At row {{row}} (000001) qty is 0."),
    ("tick_xshe", 0, 2, None, f"{QTY_RULE} At row {{row}} (000001) qty is empty."),
    ("tick_xshg", 0, 2, None, f"{QTY_RULE} At row {{row}} (000001) qty is empty."),
    ("tick_xshe", 0, 1, 0, f"{QTY_RULE} At row {{row}} (000001) qty is 0."),        # Shenzhen market order
    ("tick_xshe", 0, 3, None, f"{QTY_RULE} At row {{row}} (000001) qty is empty."),  # own-side best
    # Below 0 is the quantity check's, for every record.
    ("tick_xshe", 0, 2, -100, f"The quote column qty holds -100 at row {{row}} (000001): {NOT_BELOW_0}"),
    ("tick_xshg", 0, 2, -100, f"The quote column qty holds -100 at row {{row}} (000001): {NOT_BELOW_0}"),
    ("tick_xshe", 1, 1, -100, f"The quote column qty holds -100 at row {{row}} (000001): {NOT_BELOW_0}"),
    ("tick_xshg", 0, 10, -1, f"The quote column qty holds -1 at row {{row}} (000001): {NOT_BELOW_0}"),
])
@pytest.mark.parametrize("n, bad_row", [(2, 1), (3, 0), (1025, 1023), (1025, 1024), (1026, 1025)])
def test_a_tick_record_without_a_quantity_refuses_the_table_before_any_record(
        make, family, source_type, order_type, qty, text, n, bad_row, symbol_type):
    """The records before the bad one would fill the resting buy: the table is refused before any of
    them reaches a book."""
    engine, details = make(family)
    engine.insert_order(orders(family, [("09:31:00", 5, 9.5, 100, 1)]))
    before = column(details, "orderStatus")
    bad = {bad_row: {"sourceType": source_type, "orderType": order_type, "qty": qty}}
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(tick_records(n, symbol_type, bad))
    assert str(info.value) == "[PLUGIN::MatchingEngineSimulator]: " + text.format(row=bad_row)
    assert column(details, "orderStatus") == before
    assert len(engine.get_open_orders()) == 1


@pytest.mark.parametrize("symbol_type", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("family, cancel", [("tick_xshg", (0, 10)), ("tick_xshe", (1, 1))])
@pytest.mark.parametrize("qty", [0, None])
def test_trade_and_cancel_records_may_carry_no_quantity(make, family, cancel, qty, symbol_type):
    """A cancellation removes the order's whole remainder whatever its qty, and a trade of nothing
    fills nothing: such a table is taken, and its order records fill the resting buy."""
    engine, details = make(family)
    engine.insert_order(orders(family, [("09:31:00", 5, 9.5, 300, 1)]))
    engine.insert_market(tick_records(5, symbol_type, {
        1: {"price": 9.8},                                                        # rests above the buy
        2: {"sourceType": cancel[0], "orderType": cancel[1], "qty": qty, "sellNo": 2},  # cancels it
        3: {"sourceType": 1, "orderType": 0, "qty": qty, "buyNo": 9, "sellNo": 1},     # a trade of nothing
    }))
    assert sum(column(details, "tradeQty")) == 200                               # records 0 and 4
    assert len(engine.get_open_orders()) == 1


PRICE_RULE = "A limit order record rests at its price, so it needs a price above 0 once rounded to 0.001."


@pytest.mark.parametrize("symbol_type", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("family", ["tick_xshe", "tick_xshg"])
@pytest.mark.parametrize("price, shown", [(None, "empty"), (np.nan, "empty"), (0.0, "0"), (0.0004, "0.0004")],
                         ids=["None", "NaN", "zero", "rounds-to-zero"])
@pytest.mark.parametrize("direction", [1, 2], ids=["buy", "sell"])
@pytest.mark.parametrize("n, bad_row", [(2, 1), (3, 0), (1025, 1024)])
def test_a_limit_tick_record_without_a_price_refuses_the_table_before_any_record(
        make, family, price, shown, direction, n, bad_row, symbol_type):
    """Read as 0, an empty price (or one the thousandths round to 0) made a sell the best offer at
    0.00 and a buy a bid the book never showed: the table is refused before any of its records
    reaches a book."""
    engine, details = make(family)
    engine.insert_order(orders(family, [("09:31:00", 5, 9.5, 100, 1)]))
    before = column(details, "orderStatus")
    numbers = {"buyNo": bad_row + 1, "sellNo": 0} if direction == 1 else {}
    bad = {bad_row: {"price": price, "direction": direction, **numbers}}
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(tick_records(n, symbol_type, bad))
    assert str(info.value) == (f"[PLUGIN::MatchingEngineSimulator]: {PRICE_RULE} At row {bad_row} (000001) "
                               f"price is {shown}.")
    assert column(details, "orderStatus") == before
    assert len(engine.get_open_orders()) == 1


NUMBER_RULE = "An exchange record rests under or names an order number, so the number must not be empty."
UNDER_NO_NUMBER_RULE = ("A new order record rests under its own side's number, or under seqNum when that is 0, so "
                        "the two must not both be 0.")


@pytest.mark.parametrize("family", ["tick_xshe", "tick_xshg"])
@pytest.mark.parametrize("change, rule, said", [
    ({"sellNo": None}, NUMBER_RULE, "sellNo is empty"),                                  # a sell's own number
    ({"direction": 1, "buyNo": None, "sellNo": 0}, NUMBER_RULE, "buyNo is empty"),       # a buy's
    ({"sellNo": 0, "seqNum": None}, NUMBER_RULE, "seqNum is empty"),                     # seqNum standing in
    ({"orderType": 10, "buyNo": None, "sellNo": 1}, NUMBER_RULE, "buyNo is empty"),      # a cancellation naming none
    ({"orderType": 10, "sellNo": None}, NUMBER_RULE, "sellNo is empty"),
    ({"sourceType": 1, "orderType": 0, "buyNo": 9, "sellNo": None}, NUMBER_RULE, "sellNo is empty"),  # a trade
    ({"sourceType": 1, "orderType": 1, "buyNo": None, "sellNo": 1}, NUMBER_RULE, "buyNo is empty"),   # its cancel
    # 0 in a new order's own number and in seqNum alike: it rests under 0, no number either.
    ({"sellNo": 0, "seqNum": 0}, UNDER_NO_NUMBER_RULE, "sellNo and seqNum are 0"),
    ({"direction": 1, "buyNo": 0, "sellNo": 7, "seqNum": 0}, UNDER_NO_NUMBER_RULE, "buyNo and seqNum are 0"),
], ids=["sell", "buy", "seqNum", "cancel buyNo", "cancel sellNo", "trade", "trade cancel", "sell under 0",
        "buy under 0"])
@pytest.mark.parametrize("n, bad_row", [(2, 1), (1025, 1024)])
def test_a_tick_record_without_its_order_number_refuses_the_table_before_any_record(
        make, family, change, rule, said, n, bad_row):
    """Taken as the number's null, a first such order rested under a number no later record can name
    and a second collided with it and was dropped with a log line only: the table is refused before
    any of its records reaches a book."""
    engine, details = make(family)
    engine.insert_order(orders(family, [("09:31:00", 5, 9.5, 100, 1)]))
    before = column(details, "orderStatus")
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(tick_records(n, "STRING", {bad_row: change}))
    assert str(info.value) == f"[PLUGIN::MatchingEngineSimulator]: {rule} At row {bad_row} (000001) {said}."
    assert column(details, "orderStatus") == before
    assert len(engine.get_open_orders()) == 1


@pytest.mark.parametrize("family, source_type, order_type", [
    ("tick_xshe", 0, 1),    # a market order record: priced by the book
    ("tick_xshe", 0, 3),    # at its own side's best
    ("tick_xshg", 0, 10),   # a cancellation
    ("tick_xshe", 1, 1),    # a trade cancellation
])
def test_a_tick_record_that_rests_at_no_price_of_its_own_may_carry_none(make, family, source_type, order_type):
    """The table is taken, and its first order record fills the resting buy."""
    engine, details = make(family)
    engine.insert_order(orders(family, [("09:31:00", 5, 9.5, 300, 1)]))
    engine.insert_market(tick_records(3, "STRING", {
        1: {"sourceType": source_type, "orderType": order_type, "price": None, "sellNo": 9}}))
    assert 100 in column(details, "tradeQty")


@pytest.mark.parametrize("mutual_trigger", [0, 1])
def test_the_quantity_refusal_names_the_column_as_the_table_does(runtime, mutual_trigger):
    types = {("volume" if name == "qty" else name): type_ for name, type_ in TICK_QUOTE_TYPES.items()}
    quote_map = {name: name for name in TICK_QUOTE_TYPES}
    quote_map["qty"] = "volume"
    engine = cv.createMatchingEngineSimulator(
        "renamed_qty", "XSHG", {"dataType": 0.0, "mutualTrigger": float(mutual_trigger)}, empty(types), quote_map,
        empty(USER_ORDER_TYPES), {n: n for n in USER_ORDER_TYPES}, empty(ORDER_DETAIL_TYPES))
    try:
        with pytest.raises(RuntimeError) as info:
            engine.insert_market(tick_records(3, "STRING", {2: {"qty": 0}}, qty_name="volume"))
        assert str(info.value) == f"[PLUGIN::MatchingEngineSimulator]: {QTY_RULE} At row 2 (000001) volume is 0."
    finally:
        engine.drop()


def amounts(family):
    """The price and quantity makers of a family's orders."""
    return (D, D) if FAMILIES[family][3] else (float, int)


@pytest.mark.parametrize("family", list(FAMILIES))
def test_an_order_without_a_time_refuses_the_table_before_any_row_runs(make, family):
    """After a quote that fills a buy at 9.5, a table of three such buys, the last without a time.
    Taken, an order without a time was due at once: the bar, futures and crypto engines filled it
    against the quote already given, and wrote rows without a send time."""
    engine, details = make(family)
    engine.insert_market(quotes_at(family, [at("09:31:00")], 9.2))
    price, qty = amounts(family)
    buys = orders(family, [("09:31:01", 5, price("9.5"), qty(100), 1), ("09:31:02", 5, price("9.5"), qty(100), 1),
                           (None, 5, price("9.5"), qty(100), 1)])
    with pytest.raises(RuntimeError) as info:
        engine.insert_order(buys)
    assert str(info.value) == ("[PLUGIN::MatchingEngineSimulator]: The user order column timestamp is empty at row 2 "
                               "(000001): a user order needs its time.")
    assert column(details, "orderStatus") == []  # no row ran
    assert len(engine.get_open_orders()) == 0


FUTURES_ORDER_TYPES = {**USER_ORDER_TYPES, "symbolSource": "STRING", "stopPrice": "DOUBLE", "timeInForce": "INT"}


def order_layout(family, n, more=None):
    """The order columns of a family's full layout (the futures snapshot engine's extra three), for n rows."""
    if family != "futures_snapshot":
        return more or {}
    return {"symbolSource": ("STRING", ["x"] * n), "stopPrice": ("DOUBLE", [0.0] * n),
            "timeInForce": ("INT", [0] * n), **(more or {})}

# (family, quote or order, column, its declared type, a type of another kind): columns an engine takes
# and does not read, each still of the kind the schema declares
UNREAD_COLUMN_KINDS = [
    ("stock_snapshot", "quote", "highPrice", "DOUBLE", "STRING"),
    ("stock_snapshot", "quote", "lowPrice", "DOUBLE", "STRING"),
    ("stock_snapshot", "quote", "symbolSource", "STRING", "INT"),
    ("tick_xshe", "quote", "symbolSource", "STRING", "TIMESTAMP"),
    ("stock_minute", "quote", "amount", "DOUBLE", "STRING"),
    ("futures_day", "quote", "amount", "DOUBLE", "STRING"),
    ("crypto_minute", "quote", "amount", DEC, "STRING"),
    ("crypto_snapshot", "quote", "symbolSource", "STRING", "INT"),
    ("futures_snapshot", "order", "stopPrice", "DOUBLE", "STRING"),
    ("futures_snapshot", "order", "symbolSource", "STRING", "INT"),
    ("crypto_minute", "order", "timeInForce", "INT", "STRING"),
    ("crypto_day", "order", "symbolSource", "STRING", "INT"),
]


@pytest.mark.parametrize("family, side, name, declared, other", UNREAD_COLUMN_KINDS)
def test_a_column_taken_but_not_read_is_still_of_its_declared_kind(make, family, side, name, declared, other):
    price, qty = amounts(family)
    base = dict(FAMILIES[family][2] if side == "quote" else
                CRYPTO_ORDER_TYPES if FAMILIES[family][3] else FUTURES_ORDER_TYPES)
    engine, details = make(family, **{f"{side}_types": {**base, name: declared}})

    def insert(type_):
        more = {name: (type_, [a_value(type_)])}
        if side == "quote":
            engine.insert_market(quotes_at(family, [at("09:31:00")], 9.2, more=more))
        else:
            engine.insert_order(orders(family, [("09:31:01", 5, price("9.5"), qty(100), 1)],
                                       more=order_layout(family, 1, more)))

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # a value of a column never read is said; not what is tried here
        insert(declared)  # of its kind: taken
    with pytest.raises(RuntimeError) as refusal:
        insert(other)
    assert re.search(rf"The column {name} must be (an array vector )?of category [A-Z]+ \(.+\), but it is {other}\.",
                     str(refusal.value)), str(refusal.value)


# (family, quote column, its declared type, the same kind in the other shape): columns an engine takes
# and does not read hold the declared shape too, as the futures and crypto snapshot engines' do
UNREAD_COLUMN_SHAPES = [
    ("stock_snapshot", "highPrice", "DOUBLE", "DOUBLE[]"),
    ("stock_snapshot", "lowPrice", "DOUBLE", "DOUBLE[]"),
    ("stock_minute", "amount", "DOUBLE", "DOUBLE[]"),
    ("futures_day", "amount", "DOUBLE", "DOUBLE[]"),
    ("crypto_minute", "amount", DEC, DEC + "[]"),
    ("futures_snapshot", "highPrice", "DOUBLE", "DOUBLE[]"),
]


@pytest.mark.parametrize("family, name, declared, other", UNREAD_COLUMN_SHAPES)
def test_a_column_taken_but_not_read_is_still_of_its_declared_shape(make, family, name, declared, other):
    engine, _ = make(family, quote_types={**FAMILIES[family][2], name: declared})
    engine.insert_market(quotes_at(family, [at("09:31:00")], 9.2, more={name: (declared, [a_value(declared)])}))
    with pytest.raises(RuntimeError) as refusal:
        engine.insert_market(quotes_at(family, [at("09:31:01")], 9.2, more={name: (other, [a_value(other)])}))
    shape = "not " if declared == other.removesuffix("[]") else ""
    given = re.escape(re.sub(r"\(\d+\)", "", other))  # the refusal names a decimal type without its scale
    assert re.search(rf"The column {name} must {shape}be an array vector of category [A-Z]+ \(.+\), but it is "
                     rf"{given}\.", str(refusal.value)), str(refusal.value)


# (family, column, its declared type, a type of another kind or shape, the matching mode that reads
# it, one that does not): the column is checked where it is read; another mode does not take it at all
# (its role is said unread, and the column is left alone)
READ_UNDER_ONE_MODE = [
    ("stock_snapshot", "tradePrice", "DOUBLE[]", "STRING", 2, 1),
    ("stock_snapshot", "tradeQty", "LONG[]", "STRING", 2, 3),
    ("stock_snapshot", "tradePrice", "DOUBLE[]", "DOUBLE", 2, 3),
    ("stock_snapshot", "tradeQty", "LONG[]", "LONG", 2, 1),
    ("crypto_snapshot", "highPrice", DEC, "STRING", 1, 2),
    ("crypto_snapshot", "lowPrice", DEC, DEC + "[]", 3, 2),
]


@pytest.mark.parametrize("family, name, declared, other, reading, unread", READ_UNDER_ONE_MODE)
def test_a_column_read_under_one_matching_mode_is_checked_there_and_left_alone_elsewhere(make, family, name, declared,
                                                                                        other, reading, unread):
    schema = {**FAMILIES[family][2], **(TRADE_TYPES if family == "stock_snapshot" else {}), name: declared}

    def quote(clock, type_):
        # the trades come in pairs: mode 2 needs both
        trades = {n: (t, [a_value(t)]) for n, t in schema.items() if n in TRADE_TYPES}
        return quotes_at(family, [at(clock)], 9.2, more={**trades, name: (type_, [a_value(type_)])})

    with warnings.catch_warnings():
        warnings.simplefilter("ignore")  # the roles a mode leaves unread are said; not what is tried here
        engine, _ = make(family, quote_types=schema, matchingMode=reading)
        elsewhere, _ = make(family, quote_types=schema, name="elsewhere", matchingMode=unread)
    engine.insert_market(quote("09:31:00", declared))
    with pytest.raises(RuntimeError) as refusal:
        engine.insert_market(quote("09:31:01", other))
    assert re.search(rf"The column {name} must (not )?be (an array vector )?of category [A-Z]+ \(.+\), but it is ",
                     str(refusal.value)), str(refusal.value)
    elsewhere.insert_market(quote("09:31:00", other))


# (family, column, type, the engine as the warning names it): order columns an engine never reads
UNREAD_ORDER_VALUES = [
    ("futures_snapshot", "stopPrice", "DOUBLE", "futures snapshot engine (data type 6)"),
    ("crypto_minute", "timeInForce", "INT", "crypto minute bar engine (data type 14)"),
    ("crypto_day", "timeInForce", "INT", "crypto day bar engine (data type 15)"),
    ("futures_minute", "timeInForce", "INT", "futures minute bar engine (data type 7)"),
    ("futures_day", "stopPrice", "DOUBLE", "futures day bar engine (data type 8)"),
    ("stock_snapshot", "timeInForce", "INT", "stock snapshot engine (data type 1)"),
    ("stock_minute", "stopPrice", "DOUBLE", "stock minute bar engine (data type 4)"),
    ("tick_xshe", "timeInForce", "INT", "stock tick-by-tick engine (data type 0)"),
    ("crypto_snapshot", "stopPrice", "DOUBLE", "crypto snapshot engine (data type 13)"),
    ("crypto_day", "stopPrice", "DOUBLE", "crypto day bar engine (data type 15)"),
]


@pytest.mark.parametrize("family, name, type_, engine_name", UNREAD_ORDER_VALUES)
def test_a_value_in_an_order_column_the_engine_never_reads_is_said_once(make, family, name, type_, engine_name):
    """0 and empty are no value; the first other value is said, once for the engine."""
    price, qty = amounts(family)
    layout = (CRYPTO_ORDER_TYPES if FAMILIES[family][3] else
              FUTURES_ORDER_TYPES if family == "futures_snapshot" else USER_ORDER_TYPES)
    engine, _ = make(family, order_types={**layout, name: type_})
    said = []
    for values in ([0, None], [0, 5], [7, 0]):
        rows = [("09:31:01", 5, price("9.5"), qty(100), 1)] * len(values)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            engine.insert_order(orders(family, rows, more=order_layout(family, len(rows), {name: (type_, values)})))
        said.append([str(w.message) for w in caught if w.category is UserWarning])
    assert said == [[], [f"column '{name}' of the user orders is not read by the {engine_name} and is ignored."], []]


@pytest.mark.parametrize("family, name, type_, engine_name", UNREAD_ORDER_VALUES)
def test_an_order_table_whose_warning_is_raised_as_an_error_places_no_order(make, family, name, type_, engine_name):
    """Under an "error" warnings filter the warning is raised before any row runs, every time: the
    engine's one saying is spent only once it was shown, and then the table's order is placed once."""
    price, qty = amounts(family)
    layout = (CRYPTO_ORDER_TYPES if FAMILIES[family][3] else
              FUTURES_ORDER_TYPES if family == "futures_snapshot" else USER_ORDER_TYPES)
    engine, details = make(family, order_types={**layout, name: type_})
    table = orders(family, [("09:31:01", 5, price("9.5"), qty(100), 1)],
                   more=order_layout(family, 1, {name: (type_, [7])}))
    warning = f"column '{name}' of the user orders is not read by the {engine_name} and is ignored."
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        for _ in range(2):
            with pytest.raises(UserWarning, match=re.escape(warning)):
                engine.insert_order(table)
    assert len(details.to_pandas()) == 0
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        ids = engine.insert_order(table).to_list()
    assert [str(w.message) for w in caught if w.category is UserWarning] == [warning]
    assert ids == [1], "the raised tables took no order id"


# timeInForce -> (statuses, quantities) of a buy of 2,000 against an offer of 1,000, then the open orders
FILL_CONDITIONS = [
    (0, [4, 0], 1),            # the rest rests
    (1, [4, 2], 0),            # whole or nothing: nothing, cancelled
    (2, [4, 0, 2], 0),         # what fills at once, the rest cancelled
    (99, [4, 0, 2], 0),
    (-7, [4, 0, 2], 0),
]


@pytest.mark.parametrize("tif, statuses, left", FILL_CONDITIONS)
@pytest.mark.parametrize("family", ["futures_snapshot", "crypto_snapshot"])
def test_the_fill_condition_codes_and_an_empty_one(make, family, tif, statuses, left):
    price, qty = amounts(family)
    types = CRYPTO_ORDER_TYPES if FAMILIES[family][3] else FUTURES_ORDER_TYPES
    engine, details = make(family, order_types=types)
    engine.insert_market(quotes_at(family, [at("09:31:00")], 10))
    buy = ("09:31:01", 5, price(10), qty(2000), 1)
    engine.insert_order(orders(family, [buy], more=order_layout(family, 1, {"timeInForce": ("INT", [tif])})))
    engine.insert_market(quotes_at(family, [at("09:31:03")], price("10.6")))  # lets the order in; fills nothing
    assert (column(details, "orderStatus"), len(engine.get_open_orders())) == (statuses, left)
    # An empty one refuses the table before any row runs, but on a cancellation, which does not read it.
    with pytest.raises(RuntimeError) as info:
        engine.insert_order(orders(family, [buy, buy], more=order_layout(family, 2, {"timeInForce": ("INT", [0, None])})))
    assert str(info.value).startswith("[PLUGIN::MatchingEngineSimulator]: The user order column timeInForce is empty "
                                      "at row 1 (000001): an order other than a cancellation needs its fill condition")
    assert column(details, "orderStatus") == statuses
    cancel = ("09:31:02", 6, price(0), qty(0), 1)
    engine.insert_order(orders(family, [cancel], more=order_layout(family, 1, {"timeInForce": ("INT", [None]),
                                                                               "orderId": ("LONG", [1])})))
    assert len(engine.get_open_orders()) == 0


# (family, quote or order, column, a narrow integral type, a value it holds): the order columns
NARROW_INTEGERS = [(family, "order", name, kind, 100 if name == "orderQty" else 7)
                   for family in FAMILIES
                   for name in (("orderId",) if FAMILIES[family][3] else ("orderQty", "orderId"))
                   for kind in ("SHORT", "CHAR")]


@pytest.mark.parametrize("family, side, name, kind, value", NARROW_INTEGERS)
def test_an_integral_column_of_any_width_is_read_as_a_long_one(make, family, side, name, kind, value):
    """The refusal of another kind names INT, LONG, SHORT and CHAR alike: each is taken and fills as
    the LONG column does (SHORT and CHAR were refused by an inner index before)."""
    price, qty = amounts(family)
    all_orders = CRYPTO_ORDER_TYPES if FAMILIES[family][3] else USER_ORDER_TYPES

    def run(type_):
        quote_types = {**FAMILIES[family][2], name: type_} if side == "quote" else None
        order_types = {**all_orders, name: type_} if side == "order" else None
        engine, details = make(family, quote_types, order_types, registerByName=0)  # two engines of one name
        more = {name: (type_, [value])}
        engine.insert_market(quotes_at(family, [at("09:31:00")], price("9.2"),
                                       more=more if side == "quote" else None))
        engine.insert_order(orders(family, [("09:31:01", 5, price("9.5"), qty(100), 1)],
                                   more=more if side == "order" else None))
        engine.insert_market(quotes_at(family, [at("09:32:00")], price("9.2"),
                                       more=more if side == "quote" else None))
        return column(details, "orderStatus"), column(details, "tradeQty")

    taken = run("LONG")
    assert 1 in taken[0]  # the LONG column's order fills
    assert run(kind) == taken


# (up, down) of the limit table or None, the buy's price, whether it is refused; the quotes' own limits
# are 9 to 11: an order is held to both, the narrower wins
LIMITS_ON_TOP = [(None, 10.6, False), ((10.2, 9.8), 10.6, True), ((12.0, 8.0), 10.6, False),
                 ((12.0, 8.0), 11.4, True), (None, 11.4, True)]


@pytest.mark.parametrize("limits, price, refused", LIMITS_ON_TOP)
@pytest.mark.parametrize("family", ["stock_snapshot", "stock_minute", "stock_day", "futures_snapshot",
                                    "futures_minute", "futures_day"])
def test_the_limit_table_binds_on_top_of_the_quotes_own_limits(make, family, limits, price, refused):
    engine, details = make(family)
    if limits:
        assert engine.set_limit_price(table({"symbol": ["000001"], "up": [limits[0]], "down": [limits[1]]},
                                            {"symbol": "STRING", "up": "DOUBLE", "down": "DOUBLE"}))
    engine.insert_market(quotes_at(family, [at("09:31:00")], 10.0))
    engine.insert_order(orders(family, [("09:31:01", 5, price, 100, 1)]))
    engine.insert_market(quotes_at(family, [at("09:32:00")], 10.0))
    assert (column(details, "orderStatus")[-1], column(details, "rejectInfo")[-1]) == \
        ((-1, PRICE_TEXT) if refused else (1, None))


# (family, symbol, limit column type, (up, down) of the limit table, (price, direction) of a limit
# order, whether it is refused for the limits). A limit between two of the engine's steps is taken
# inward, an up limit down and a down limit up, as an A-share's is onto its 0.01 grid: rounded to
# the nearest step, an up limit of 10.6006 let a buy at 10.601 through. A FLOAT limit is the decimal
# it writes: 70000.005 held as 70000.0078125 is 70000.01, on the grid (it stayed 70000.008 between
# two points of it, and a buy at 70000.01 was refused).
LIMIT_STEPS = [
    ("stock_snapshot", "159915", "DOUBLE", (10.6006, 9.3994), (10.601, 1), True),
    ("stock_snapshot", "159915", "DOUBLE", (10.6006, 9.3994), (10.600, 1), False),
    ("stock_snapshot", "159915", "DOUBLE", (10.6006, 9.3994), (9.399, 2), True),
    ("stock_snapshot", "159915", "DOUBLE", (10.6006, 9.3994), (9.400, 2), False),
    ("futures_snapshot", "000001", "DOUBLE", (10.6006, 9.3994), (10.601, 1), True),
    ("futures_snapshot", "000001", "DOUBLE", (10.6006, 9.3994), (9.399, 2), True),
    ("futures_day", "000001", "DOUBLE", (10.600006, 9.399994), (10.60001, 1), True),
    ("futures_day", "000001", "DOUBLE", (10.600006, 9.399994), (9.39999, 2), True),
    ("futures_day", "000001", "DOUBLE", (10.600006, 9.399994), (10.6, 1), False),
    ("tick_xshe", "000001", "FLOAT", (70000.005, 0.0), (70000.01, 1), False),
    ("tick_xshe", "000001", "FLOAT", (70000.005, 0.0), (70000.02, 1), True),
    ("tick_xshe", "000001", "FLOAT", (10.005, 9.985), (10.01, 1), True),
    ("tick_xshe", "000001", "FLOAT", (10.005, 9.985), (10.00, 1), False),
    ("tick_xshe", "000001", "FLOAT", (10.005, 9.985), (9.98, 2), True),
]


@pytest.mark.parametrize("family, symbol, limit_type, limits, order, refused", LIMIT_STEPS)
def test_a_limit_off_the_engine_s_step_is_taken_inward(make, family, symbol, limit_type, limits, order, refused):
    engine, details = make(family)
    assert engine.set_limit_price(table({"symbol": [symbol], "up": [limits[0]], "down": [limits[1]]},
                                        {"symbol": "STRING", "up": limit_type, "down": limit_type}))
    price, direction = order
    engine.insert_market(quotes_at(family, [at("09:31:00")], 10.0, symbols=[symbol]))
    engine.insert_order(orders(family, [("09:31:01", 5, price, 100, direction)], symbol))
    engine.insert_market(quotes_at(family, [at("09:32:00")], 10.0, symbols=[symbol]))
    statuses = column(details, "orderStatus")
    if refused:
        assert (statuses[-1], column(details, "rejectInfo")[-1]) == (-1, PRICE_TEXT)
    else:
        assert -1 not in statuses, column(details, "rejectInfo")


@pytest.mark.parametrize("family", ["stock_snapshot", "futures_day", "tick_xshe", "crypto_snapshot", "crypto_minute"])
def test_every_engine_reads_the_first_three_columns_of_a_limit_table(make, family):
    """Columns after the third are not read, on the crypto engines as on the others (they refused
    such a table); fewer than three are refused everywhere alike."""
    engine, details = make(family)
    price, qty = amounts(family)
    limit = lambda text: frame_limit(family, text)
    assert engine.set_limit_price(pd.DataFrame({"symbol": ["000001"], "up": [limit("10.2")], "down": [limit("9.8")],
                                                "note": ["x"]}))
    engine.insert_market(quotes_at(family, [at("09:31:00")], 10.0))
    engine.insert_order(orders(family, [("09:31:01", 5, price("10.6"), qty(100), 1)]))
    engine.insert_market(quotes_at(family, [at("09:32:00")], 10.0))
    assert (column(details, "orderStatus")[-1], column(details, "rejectInfo")[-1]) == (-1, PRICE_TEXT)
    with pytest.raises(RuntimeError, match="^the columns of data must be at least 3$"):
        engine.set_limit_price(pd.DataFrame({"symbol": ["000001"], "up": [limit("10.2")]}))


def frame_limit(family, text):
    """A limit of a family's limit frame: a float, or a Decimal at the crypto engines' scale."""
    return D(text).quantize(D("1e-8")) if FAMILIES[family][3] else float(text)


@pytest.mark.parametrize("empty_value", [None, pd.NA], ids=["None", "NA"])
@pytest.mark.parametrize("family", ["stock_snapshot", "futures_snapshot", "crypto_snapshot"])
def test_a_limit_frame_column_of_empty_values_only_is_no_limit(make, family, empty_value):
    """As insert_market reads such a column: the typed column's empty value (an empty limit is no
    limit), so the buy above the table's down limit and within the quote's own fills; an empty symbol
    is refused as one. The crypto engines refused either column for its type."""
    engine, details = make(family)
    price, qty = amounts(family)
    empty_column = pd.Series([empty_value], dtype=object)
    assert engine.set_limit_price(pd.DataFrame({"symbol": ["000001"], "up": empty_column,
                                                "down": [frame_limit(family, "8")]}))
    engine.insert_market(quotes_at(family, [at("09:31:00")], 10.0))
    engine.insert_order(orders(family, [("09:31:01", 5, price("10.6"), qty(100), 1)]))
    engine.insert_market(quotes_at(family, [at("09:32:00")], 10.0))
    assert (column(details, "orderStatus")[-1], column(details, "rejectInfo")[-1]) == (1, None)
    with pytest.raises(RuntimeError, match=re.escape("the symbol of row 0 is empty: a limit names its symbol.")):
        engine.set_limit_price(pd.DataFrame({"symbol": empty_column, "up": [frame_limit(family, "11")],
                                             "down": [frame_limit(family, "9")]}))


@pytest.mark.parametrize("family", ["stock_snapshot", "futures_snapshot", "crypto_snapshot", "tick_xshe"])
def test_a_limit_frame_of_no_rows_sets_no_limit(make, family):
    """Its object columns hold nothing to give them a type: read as empty columns, as insert_market
    reads them, on every engine alike."""
    engine, _ = make(family)
    nothing = pd.Series([], dtype=object)
    assert engine.set_limit_price(pd.DataFrame({"symbol": nothing, "up": nothing, "down": nothing}))


def test_the_limit_table_s_help_says_it_binds_every_engine_on_top_of_the_quotes():
    """It spoke of the tick engines alone, as if the other engines read only their quotes' limits."""
    text = " ".join(cv.MatchingEngineSimulator.set_limit_price.__doc__.split())
    assert "on every engine" in text
    assert "bind on top of them" in text and "the narrower limit wins" in text


# (families, (up, down) of the limit table, the price beyond it the market meets): the quotes' own
# limits are 9 to 11. A market order trades only within both limits: the table's where it is the
# narrower, the quote's where the table is wider (where a wider table had been the bound, a market
# buy met an offer beyond the quote's own up limit).
MARKET_BEYOND_LIMITS = [
    (["stock_snapshot", "stock_minute", "stock_day", "futures_snapshot", "futures_minute", "futures_day",
      "crypto_snapshot", "crypto_minute", "crypto_day"], (10.2, 9.8), {1: 10.6, 2: 9.4}),
    (["futures_snapshot", "crypto_snapshot"], (12.0, 8.0), {1: 11.5, 2: 8.5}),
]
MARKET_BEYOND_CASES = [(family, limits, direction, beyond[direction])
                       for families, limits, beyond in MARKET_BEYOND_LIMITS for family in families
                       for direction in (1, 2)]


@pytest.mark.parametrize("family, limits, direction, beyond", MARKET_BEYOND_CASES)
def test_a_market_order_trades_only_within_the_limit_table_and_the_quote(make, family, limits, direction, beyond):
    price, qty = amounts(family)
    engine, details = make(family)
    limit_type = DEC if FAMILIES[family][3] else "DOUBLE"
    assert engine.set_limit_price(table({"symbol": ["000001"], "up": [price(str(limits[0]))],
                                         "down": [price(str(limits[1]))]},
                                        {"symbol": "STRING", "up": limit_type, "down": limit_type}))
    # A snapshot's offer (for a buy) or bid (for a sell) at `beyond`, its other prices within every
    # limit; a bar's every price at `beyond`.
    snapshot = "snapshot" in family
    offer = price(str(beyond)) if direction == 1 or not snapshot else price("10.1")
    more = {"bidPrice": (FAMILIES[family][2]["bidPrice"], [[price(str(beyond))]])} if snapshot and direction == 2 else None
    engine.insert_market(quotes_at(family, [at("09:31:00")], offer, more=more))
    engine.insert_order(orders(family, [("09:31:01", 0, price(0), qty(100), direction)]))
    engine.insert_market(quotes_at(family, [at("09:32:00")], offer, more=more))
    fills = [float(fill) for fill, status in zip(column(details, "tradePrice"), column(details, "orderStatus"))
             if status in (0, 1)]
    low, high = max(limits[1], 9.0), min(limits[0], 11.0)
    assert [fill for fill in fills if not low <= fill <= high] == []


# A frame given straight to the engine: a column of Python texts (dtype object, pandas 2's texts) was
# converted cut at the NUL, and a quote or an order of "000001\x00x" traded as 000001. It reaches the
# engine whole, as a typed text column does; so does a row given as a tuple or a list, whose values
# are otherwise converted one by one without a type.
SNAPSHOT_COLUMNS = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                    "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
                    "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}
ONE_ROW_FORMS = {
    "object column": lambda values: pd.DataFrame({name: pd.Series([value], dtype=object if name == "symbol" else None)
                                                  for name, value in values.items()}),
    "string column": lambda values: pd.DataFrame({name: pd.Series([value], dtype="string" if name == "symbol" else None)
                                                  for name, value in values.items()}),
    "tuple row": lambda values: tuple([v] if isinstance(v, np.ndarray) else v for v in values.values()),
    "list row": lambda values: [[v] if isinstance(v, np.ndarray) else v for v in values.values()],
    "row of lists of one": lambda values: tuple([v] for v in values.values()),
    # A value given as an array or Series of objects of one was cut at the NUL.
    "row of object arrays of one": lambda values: tuple(
        np.array([v], dtype=object) if isinstance(v, str) else [v] for v in values.values()),
    "row of Series of one": lambda values: tuple(
        pd.Series([v], dtype=object) if isinstance(v, str) else [v] for v in values.values()),
}


@pytest.mark.parametrize("form", ONE_ROW_FORMS)
@pytest.mark.parametrize("quote_symbol, order_symbol, outcome", [
    ("000001\x00x", "000001", "[PLUGIN::MatchingEngineSimulator]: The quote column symbol at row 0: '000001\\x00x' holds "
                              "a NUL character: a symbol ends at it, and would be read as 000001."),
    ("000001", "000001\x00x", [("000001\x00x", 4, 0), ("000001\x00x", -1, 0)]),
], ids=["quote", "order"])
def test_a_rows_text_keeps_a_nul_whole(runtime, quote_symbol, order_symbol, outcome, form):
    details = empty(ORDER_DETAIL_TYPES)
    engine = cv.createMatchingEngineSimulator("framed_nul", "XSHE", {"dataType": 1.0}, empty(SNAPSHOT_COLUMNS),
                                              {c: c for c in SNAPSHOT_COLUMNS}, empty(USER_ORDER_TYPES),
                                              {c: c for c in USER_ORDER_TYPES}, details)
    t0 = np.datetime64("2024-03-04T09:30:03.000", "ms")
    given = ONE_ROW_FORMS[form]
    quote = given({"symbol": quote_symbol, "symbolSource": "XSHE", "timestamp": t0, "lastPrice": 10.0,
                   "upLimitPrice": 11.0, "downLimitPrice": 9.0, "totalBidQty": 5000, "totalOfferQty": 4000,
                   "bidPrice": np.array([9.99]), "bidQty": np.array([3000]), "offerPrice": np.array([10.01]),
                   "offerQty": np.array([1500])})
    order = given({"symbol": order_symbol, "timestamp": t0, "orderType": 5, "price": 10.02, "orderQty": 1000,
                   "direction": 1, "orderId": 1})
    try:
        if isinstance(outcome, str):
            with pytest.raises(RuntimeError) as info:
                engine.insert_market(quote)
            assert str(info.value) == outcome
            assert len(engine.symbol_list) == 0
        else:
            engine.insert_market(quote)
            engine.insert_order(order)
            rows = details.to_pandas()
            assert list(zip(rows.symbol, rows.orderStatus, rows.tradeQty)) == outcome
    finally:
        engine.drop()


def limit_door(make, family, door, limit_type, up, down, symbol="000001"):
    """An engine whose limits for `symbol` are (up, down) of `limit_type`, given in the limit table
    ("table") or in every quote row's own limit columns ("quote"); and the quote maker of its rows."""
    quote_types = dict(FAMILIES[family][2])
    if door == "quote":
        quote_types.update(upLimitPrice=limit_type, downLimitPrice=limit_type)
    engine, details = make(family, quote_types=quote_types)
    if door == "table":
        assert engine.set_limit_price(table({"symbol": [symbol], "up": [up], "down": [down]},
                                            {"symbol": "STRING", "up": limit_type, "down": limit_type}))
    own = (up, down) if door == "quote" else (0.0, 0.0)
    rows = [] if family.startswith("tick") else ["upLimitPrice", "downLimitPrice"]
    sent = []

    def quotes(clock, offer):
        more = {name: (quote_types[name], [value]) for name, value in zip(rows, own)}
        sent.append(clock)
        if family.startswith("tick"):  # each record its own number
            more.update(sellNo=("LONG", [len(sent)]), seqNum=("LONG", [len(sent)]))
        return quotes_at(family, [at(clock)], offer, symbols=[symbol], more=more)
    return engine, details, quotes


# (family, symbol, limit type, (up, down), (order price, direction), refused): one limit binds alike
# whichever door gives it, every engine taking it inward onto the symbol's step; a FLOAT is the one
# price of the grid it holds (70000.01 is held as 70000.0078125, which no other 0.01 is).
LIMIT_BOTH_DOORS = [
    ("stock_snapshot", "159915", "DOUBLE", (10.6006, 9.3994), (10.601, 1), True),
    ("stock_snapshot", "159915", "DOUBLE", (10.6006, 9.3994), (10.600, 1), False),
    ("stock_snapshot", "159915", "DOUBLE", (10.6006, 9.3994), (9.399, 2), True),
    ("stock_snapshot", "159915", "DOUBLE", (10.6006, 9.3994), (9.400, 2), False),
    ("stock_snapshot", "000001", "DOUBLE", (10.005, 9.985), (10.00, 1), False),
    ("stock_snapshot", "000001", "DOUBLE", (10.005, 9.985), (9.99, 2), False),
    ("stock_snapshot", "000001", "FLOAT", (70000.01, 69000.01), (70000.01, 1), False),
    ("stock_snapshot", "000001", "FLOAT", (70000.01, 69000.01), (70000.02, 1), True),
    ("stock_snapshot", "000001", "FLOAT", (70000.01, 69000.01), (69000.01, 2), False),
    ("stock_snapshot", "000001", "FLOAT", (70000.01, 69000.01), (69000.00, 2), True),
    ("stock_day", "159915", "DOUBLE", (10.6006, 9.3994), (10.601, 1), True),
    ("stock_day", "159915", "DOUBLE", (10.6006, 9.3994), (9.399, 2), True),
    ("stock_minute", "000001", "DOUBLE", (10.005, 9.985), (10.00, 1), False),
    ("stock_minute", "000001", "FLOAT", (10.005, 9.985), (10.01, 1), True),
    ("futures_snapshot", "000001", "DOUBLE", (10.6006, 9.3994), (10.601, 1), True),
    ("futures_snapshot", "000001", "DOUBLE", (10.6006, 9.3994), (10.600, 1), False),
    ("futures_snapshot", "000001", "DOUBLE", (10.6006, 9.3994), (9.399, 2), True),
    ("futures_snapshot", "000001", "FLOAT", (10.601, 9.399), (10.601, 1), False),
    ("futures_snapshot", "000001", "FLOAT", (10.601, 9.399), (10.602, 1), True),
    ("futures_minute", "000001", "DOUBLE", (10.600006, 9.399994), (10.60001, 1), True),
    ("futures_minute", "000001", "DOUBLE", (10.600006, 9.399994), (9.39999, 2), True),
    ("futures_minute", "000001", "DOUBLE", (10.600006, 9.399994), (10.6, 1), False),
    ("futures_day", "000001", "FLOAT", (10.60001, 9.39999), (10.60001, 1), False),
    ("futures_day", "000001", "FLOAT", (10.60001, 9.39999), (10.60002, 1), True),
    ("tick_xshe", "000001", "FLOAT", (70000.01, 0.0), (70000.02, 1), True),
    # Limits computed as 5.2 * 1.1 and 8.7 * 0.9 (a rounding error above 5.72 and below 7.83) and as
    # 3799.8 * 1.1 (above 4179.78) are those points: an order at them is within the limits, one a step
    # beyond them is not.
    ("stock_snapshot", "000001", "DOUBLE", (5.2 * 1.1, 4.0), (5.72, 1), False),
    ("stock_snapshot", "000001", "DOUBLE", (5.2 * 1.1, 4.0), (5.73, 1), True),
    ("stock_snapshot", "000001", "DOUBLE", (9.0, 8.7 * 0.9), (7.83, 2), False),
    ("stock_snapshot", "000001", "DOUBLE", (9.0, 8.7 * 0.9), (7.82, 2), True),
    ("futures_snapshot", "000001", "DOUBLE", (3799.8 * 1.1, 3000.0), (4179.78, 1), False),
    ("futures_snapshot", "000001", "DOUBLE", (3799.8 * 1.1, 3000.0), (4179.781, 1), True),
]


@pytest.mark.parametrize("door", ["table", "quote"])
@pytest.mark.parametrize("family, symbol, limit_type, limits, order, refused", LIMIT_BOTH_DOORS)
def test_a_limit_binds_alike_given_in_the_table_or_in_a_quote_row(make, door, family, symbol, limit_type, limits,
                                                                   order, refused):
    """The quote rows' own limits were put on the nearest step, so a buy above the quote's up limit
    filled where the same limit in the table refused it."""
    if door == "quote" and family.startswith("tick"):
        pytest.skip("tick quotes carry no limits")
    engine, details, quotes = limit_door(make, family, door, limit_type, *limits, symbol=symbol)
    price, direction = order
    engine.insert_market(quotes("09:31:00", price))
    engine.insert_order(orders(family, [("09:31:01", 5, price, 100, direction)], symbol))
    engine.insert_market(quotes("09:32:00", price))
    statuses = column(details, "orderStatus")
    if refused:
        assert (statuses[-1], column(details, "rejectInfo")[-1]) == (-1, PRICE_TEXT)
    else:
        assert -1 not in statuses, column(details, "rejectInfo")


def held_as_text(first, last):
    return (f"which every price of the symbol's price grid from {first} to {last} is held as: a FLOAT cannot tell "
            "them apart; give the limits as DOUBLE.")


# (family, symbol, side, FLOAT limit, its shortest text, first and last price of the grid it holds)
AMBIGUOUS_FLOAT_LIMITS = [
    ("tick_xshe", "000001", "up", 150000.01, "150000.02", "150000.01", "150000.02"),
    ("stock_snapshot", "000001", "up", 150000.01, "150000.02", "150000.01", "150000.02"),
    ("stock_snapshot", "000001", "down", 150000.01, "150000.02", "150000.01", "150000.02"),
    ("stock_day", "159915", "up", 20000.01, "20000.01", "20000.009", "20000.01"),
    ("futures_snapshot", "000001", "up", 70000.004, "70000.01", "70000.004", "70000.011"),
    ("futures_minute", "000001", "down", 3000.2, "3000.2", "3000.19983", "3000.20007"),
]


@pytest.mark.parametrize("door", ["table", "quote"])
@pytest.mark.parametrize("family, symbol, side, value, text, first, last", AMBIGUOUS_FLOAT_LIMITS)
def test_a_float_limit_that_several_grid_prices_are_held_as_is_refused(make, door, family, symbol, side, value, text,
                                                                        first, last):
    """150000.01 and 150000.02 are one FLOAT: read as the shortest decimal it writes, the table's up
    limit became 150000.02 and let a buy above the 150000.01 given fill, while the quote rows read it
    as 150000.015625 and refused that buy. Nothing is set: the table's other row binds nothing, and no
    row of the quote table is read."""
    if door == "quote" and family.startswith("tick"):
        pytest.skip("tick quotes carry no limits")
    up, down = (value, 0.0) if side == "up" else (0.0, value)
    name = f"{side}LimitPrice"
    if door == "table":
        engine, details = make(family)
        limits = table({"symbol": ["000002", symbol], "up": [10.2, up], "down": [9.8, down]},
                       {"symbol": "STRING", "up": "FLOAT", "down": "FLOAT"})
        with pytest.raises(RuntimeError) as info:
            engine.set_limit_price(limits)
        assert str(info.value) == f"the {name} of {symbol} is the FLOAT {text}, " + held_as_text(first, last)
        engine.insert_market(quotes_at(family, [at("09:31:00")], 10.0, symbols=["000002"]))
        engine.insert_order(orders(family, [("09:31:01", 5, 10.5, 100, 1)], "000002"))
        assert PRICE_TEXT not in column(details, "rejectInfo")
        return
    quote_types = {**FAMILIES[family][2], "upLimitPrice": "FLOAT", "downLimitPrice": "FLOAT"}
    engine, details = make(family, quote_types=quote_types)
    engine.insert_order(orders(family, [("09:30:00", 5, 10.0, 100, 1)], "000002"))
    before = column(details, "orderStatus")
    rows = quotes_at(family, [at("09:31:00"), at("09:31:00")], 10.0, symbols=["000002", symbol],
                     more={"upLimitPrice": ("FLOAT", [0.0, up]), "downLimitPrice": ("FLOAT", [0.0, down])})
    with pytest.raises(RuntimeError) as info:
        engine.insert_market(rows)
    assert str(info.value) == (f"[PLUGIN::MatchingEngineSimulator]: The quote column {name} holds the FLOAT {text} "
                               f"at row 1 ({symbol}), " + held_as_text(first, last))
    assert column(details, "orderStatus") == before


# (family, up, down, limit type, refusal): the values named as given, never two as one.
LIMIT_TEXTS = [
    ("stock_snapshot", 150000.005, 150000.005, "DOUBLE",
     "upLimitPrice must be not less than downLimitPrice: the limits of 000001, 150000.005 and 150000.005, leave no "
     "price of the symbol's price grid between them (150000 and 150000.01 once moved onto it)."),
    ("stock_snapshot", 1234567.005, 1234567.004, "DOUBLE",
     "upLimitPrice must be not less than downLimitPrice: the limits of 000001, 1234567.005 and 1234567.004, leave no "
     "price of the symbol's price grid between them (1234567 and 1234567.01 once moved onto it)."),
    ("stock_snapshot", 10.0, 10.0000001, "DOUBLE",
     "upLimitPrice must be not less than downLimitPrice: the limits of 000001, 10 and 10.0000001, leave no "
     "price of the symbol's price grid between them (10 and 10.01 once moved onto it)."),
    ("futures_day", 3000.000005, 3000.000005, "DOUBLE",
     "upLimitPrice must be not less than downLimitPrice: the limits of 000001, 3000.000005 and 3000.000005, leave no "
     "price of the symbol's price grid between them (3000 and 3000.00001 once moved onto it)."),
    ("stock_snapshot", 10.005, 10.005, "FLOAT",
     "upLimitPrice must be not less than downLimitPrice: the limits of 000001, 10.005 and 10.005, leave no "
     "price of the symbol's price grid between them (10 and 10.01 once moved onto it)."),
    ("stock_snapshot", -1e-300, 0.0, "DOUBLE", "the upLimitPrice of 000001 is -1e-300: a limit price is empty or a "
     "number not below 0."),
    ("stock_snapshot", 0.0004, 0.0, "DOUBLE", "the upLimitPrice of 000001 is 0.0004: no price of the symbol's price "
     "grid lies above 0 and within it."),
    ("futures_day", 4e-06, 0.0, "DOUBLE", "the upLimitPrice of 000001 is 4e-06: no price of the symbol's price "
     "grid lies above 0 and within it."),
    # Within a rounding error of 0, which is no price of the grid: below the first step all the same.
    ("stock_snapshot", 1e-13, 0.0, "DOUBLE", "the upLimitPrice of 000001 is 1e-13: no price of the symbol's price "
     "grid lies above 0 and within it."),
    ("futures_day", 1e-15, 0.0, "DOUBLE", "the upLimitPrice of 000001 is 1e-15: no price of the symbol's price "
     "grid lies above 0 and within it."),
]


@pytest.mark.parametrize("family, up, down, limit_type, refusal", LIMIT_TEXTS)
def test_a_refused_limit_is_named_by_the_values_given(make, family, up, down, limit_type, refusal):
    """They were printed to six digits: "the limits of 000001, 150000 and 150000, leave no price"."""
    engine, _ = make(family)
    with pytest.raises(RuntimeError) as info:
        engine.set_limit_price(table({"symbol": ["000001"], "up": [up], "down": [down]},
                                     {"symbol": "STRING", "up": limit_type, "down": limit_type}))
    assert str(info.value) == refusal


# (family, symbol, down limit, first step): a down limit above 0 is taken inward as any other,
# however small; it was refused as "no limit" below half a step.
SMALL_DOWN_LIMITS = [
    ("stock_snapshot", "000001", 0.0004, 0.01),
    ("stock_snapshot", "159915", 0.0004, 0.001),
    ("futures_day", "000001", 4e-06, 0.00001),
    ("tick_xshe", "000001", 0.0004, 0.01),
]


@pytest.mark.parametrize("family, symbol, down, step", SMALL_DOWN_LIMITS)
def test_a_down_limit_below_the_first_step_is_that_step(make, family, symbol, down, step):
    engine, details, quotes = limit_door(make, family, "table", "DOUBLE", 0.0, down, symbol=symbol)
    engine.insert_market(quotes("09:31:00", 10.0))
    engine.insert_order(orders(family, [("09:31:01", 5, step, 100, 2)], symbol))
    engine.insert_market(quotes("09:32:00", 10.0))
    assert -1 not in column(details, "orderStatus"), column(details, "rejectInfo")


@pytest.mark.parametrize("family", ["crypto_snapshot", "crypto_minute", "crypto_day", "stock_snapshot",
                                    "futures_snapshot"])
def test_a_limit_table_refused_at_a_later_row_sets_no_row(make, family):
    """The crypto engines stored the rows before a crossed pair: a buy at 10.5 was refused by the
    10.2 of a table the call had refused."""
    engine, details = make(family)
    limit = lambda text: frame_limit(family, text)
    price, qty = amounts(family)
    with pytest.raises(RuntimeError, match="^upLimitPrice must be not less than downLimitPrice: the limits of 000002, "):
        engine.set_limit_price(pd.DataFrame({"symbol": ["000001", "000002"], "up": [limit("10.2"), limit("9")],
                                             "down": [limit("9.8"), limit("10")]}))
    engine.insert_market(quotes_at(family, [at("09:31:00")], 10.0))
    engine.insert_order(orders(family, [("09:31:01", 5, price("10.5"), qty(100), 1)]))
    engine.insert_market(quotes_at(family, [at("09:32:00")], 10.0))
    assert PRICE_TEXT not in column(details, "rejectInfo")


# (how the futures snapshot quote map is edited, the refusal's text or None when taken): role names
# read as config keys are, bytes as their text; a column name holding a NUL refused whole, not cut to
# a column the schema has.
COLUMN_MAP_KEYS = [
    (lambda m: {**m, "lowPrice": "lowPx\x00junk"},
     "quoteColMap maps lowPrice to a column name holding a NUL: 'lowPx\\x00junk' holds a NUL character: a column "
     "name ends at it, and would be read as lowPx."),
    (lambda m: {**{k: v for k, v in m.items() if k != "lowPrice"}, b"lowPrice": "lowPx"}, None),
    (lambda m: {k.encode(): v for k, v in m.items()}, None),
    (lambda m: {**m, b"lowPrice": "lowPx"}, "The quoteColMap role lowPrice is given twice (as str and as bytes)."),
    (lambda m: {**m, 5: "lowPx"}, "quoteColMap names each role by a str (or bytes): 5 given, a int."),
    # A column name of another type was refused as the whole map's type, naming neither role nor value.
    (lambda m: {**m, "lowPrice": b"lowPx"}, "quoteColMap maps lowPrice to b'lowPx', a bytes: a column name is given as a str."),
    (lambda m: {k.encode(): v.encode() for k, v in m.items()}, "', a bytes: a column name is given as a str."),
    (lambda m: {**m, "lowPrice": 5}, "quoteColMap maps lowPrice to 5, a int: a column name is given as a str."),
    (lambda m: {**m, "lowPrice": np.str_("lowPx")}, None),
]


@pytest.mark.parametrize("edit, text", COLUMN_MAP_KEYS,
                         ids=["NUL in a column name", "one bytes role", "every role bytes", "str and bytes", "int",
                              "bytes column", "every column bytes", "int column", "NumPy str column"])
def test_a_column_maps_role_names_are_read_as_config_keys_are(runtime, edit, text):
    import test_simulator_every_family as families
    family = families.BY_NAME["futures_snapshot"]
    quote_types = {**family.quote_types, "lowPx": "DOUBLE"}
    args = ("column_map_keys", family.exchange, {"dataType": 6.0}, empty(quote_types),
            edit({n: n for n in family.quote_types}), empty(family.order_types),
            {n: n for n in family.order_types}, empty(family.details))
    if text is None:
        cv.createMatchingEngineSimulator(*args).drop()
        return
    with pytest.raises(RuntimeError) as info:
        cv.createMatchingEngineSimulator(*args)
    assert text in str(info.value)
