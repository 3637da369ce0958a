"""A limit price off the price grid is refused; every row of the refused order shows the price as
sent, in every matching mode and engine, not the price read to the engine's resolution."""
import dataclasses
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import intake_engines as intake
from intake_engines import ENGINE_KINDS, first_call_order

BAR_TYPES = {"tradeTime": "TIMESTAMP"}
from test_backtest_first_quote_orders import FUTURES_REFERENCE, FUTURES_SNAPSHOT
from test_simulator_bad_input import option_reference


@pytest.fixture(scope="module", autouse=True)
def engine_library():
    cv.pyobjs_init()
    cv.cv_init([])


def details_of(name, config, callbacks, quotes, types, reference=None):
    callbacks = {k: cv.FunctionDef(v) for k, v in callbacks.items()}
    if reference is None:
        handle = cv.plugin_backtest_createBacktester(name, config, callbacks)
    else:
        handle = cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
    try:
        cv.plugin_backtest_appendQuotationMsg(handle, cv.convert_table(quotes, types))
        cv.plugin_backtest_appendEndMarker(handle)
        return cv.plugin_backtest_getTradeDetails(handle).to_pandas()
    finally:
        cv.plugin_backtest_dropBacktestEngine(name)


def assert_refused_as_sent(details, price):
    assert list(details["orderStatus"])[-1] == -1
    assert "not on the price grid" in details["orderInfo"].iloc[-1]
    assert list(details["orderPrice"]) == [price] * len(details)


@pytest.mark.parametrize("mode", [1, 2, 3])
@pytest.mark.parametrize("symbol, price, close", [
    ("510300.XSHG", 3.4565, 3.45), ("159915.XSHE", 2.0005, 2.0), ("000001.XSHE", 9.9999, 9.99),
    ("600036.XSHG", 20.0051, 20.0)])
def test_stock_bars(mode, symbol, price, close):
    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]).endswith("09:31:00.000"):
            order = (symbol, context["tradeTime"], np.int32(5), price, np.int64(100), np.int32(1))
            cv.plugin_backtest_submitOrder(context["engine"], order, "offGrid")

    bars = pd.DataFrame({"symbol": symbol, "tradeTime": pd.to_datetime(["2024-03-04 09:31", "2024-03-04 09:32"]),
                         "open": close, "low": close - 0.01, "high": close, "close": close, "volume": 100_000,
                         "upLimitPrice": close * 1.1, "downLimitPrice": close * 0.9})
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
              "strategyGroup": "stock", "dataType": np.int32(3), "cash": 10_000_000.0, "outputOrderInfo": True,
              "matchingMode": np.int32(mode)}
    assert_refused_as_sent(details_of("offGridStock", config, {"onBar": on_bar}, bars, BAR_TYPES), price)


NO_PRICE_TEXT = "The user order price cannot be greater than upLimitPrice or less than downLimitPrice."


@pytest.mark.parametrize("mode", [1, 3])
@pytest.mark.parametrize("price", [1e-13, 0.0004, 0.0])
def test_a_price_below_the_first_thousandth_is_refused_as_no_price(mode, price):
    # Bars without limits (0): nothing but the price itself stops a buy of 100 shares for nothing.
    def on_bar(context, msg, indicators):
        if str(context["tradeTime"]).endswith("09:31:00.000"):
            order = ("600000.XSHG", context["tradeTime"], np.int32(5), price, np.int64(100), np.int32(1))
            cv.plugin_backtest_submitOrder(context["engine"], order, "belowGrid")

    bars = pd.DataFrame({"symbol": "600000.XSHG", "tradeTime": pd.to_datetime(["2024-03-04 09:31", "2024-03-04 09:32"]),
                         "open": 10.0, "low": 10.0, "high": 10.0, "close": 10.0, "volume": 100_000,
                         "upLimitPrice": 0.0, "downLimitPrice": 0.0})
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
              "strategyGroup": "stock", "dataType": np.int32(3), "cash": 10_000_000.0, "outputOrderInfo": True,
              "matchingMode": np.int32(mode)}
    details = details_of("belowGridStock", config, {"onBar": on_bar}, bars, BAR_TYPES)
    assert details[["orderStatus", "tradeQty", "orderInfo"]].values.tolist()[-1] == [-1, 0, NO_PRICE_TEXT]


@pytest.mark.parametrize("price", [3501.0004, 3501.00004])
def test_futures_snapshots(price):
    times = np.datetime64("2024-03-05T09:31", "ms") + np.arange(2) * np.timedelta64(3_000, "ms")
    quotes = pd.DataFrame({"symbol": "RB2405", "symbolSource": "SHFE", "timestamp": times,
                           "tradingDay": np.datetime64("2024-03-05"), "lastPrice": 3500.0, "upLimitPrice": 3850.0,
                           "downLimitPrice": 3150.0, "totalBidQty": 130, "totalOfferQty": 130,
                           "bidPrice": [[3499.0, 3498.0]] * 2, "bidQty": [[50, 80]] * 2,
                           "offerPrice": [[3501.0, 3502.0]] * 2, "offerQty": [[50, 80]] * 2,
                           "highPrice": 3500.0, "lowPrice": 3500.0})
    sent = []

    def on_snapshot(context, msg, indicators):
        if not sent:
            sent.append(True)
            order = ("RB2405", "SHFE", context["tradeTime"], 5, price, 0.0, 10, 1, 0)
            cv.plugin_backtest_submitOrder(context["engine"], order, "offGrid")

    config = {"startDate": np.datetime64("2024-03-05"), "endDate": np.datetime64("2024-03-05"),
              "strategyGroup": "futures", "dataType": np.int32(1), "cash": 5_000_000.0, "outputOrderInfo": True}
    reference = cv.convert_table(pd.DataFrame({
        "symbol": ["RB2405"], "multiplier": [10.0], "marginRatio": [0.1], "tradeUnit": [1.0], "priceUnit": [1.0],
        "priceTick": [1.0], "commission": [0.0001], "deliveryCommissionMode": np.array([1], dtype="int32")}),
        FUTURES_REFERENCE)
    details = details_of("offGridFutures", config, {"onSnapshot": on_snapshot}, quotes, FUTURES_SNAPSHOT, reference)
    assert_refused_as_sent(details, price)


QUOTE_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "bidSettlType": "INT[]",
               "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]", "askSettlType": "INT[]",
               "askQty": "LONG[]", "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]", "tradePrice": "DOUBLE[]",
               "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
BOND_TYPES = {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE",
              "maturityDate": "DATE"}


def bond_quote_details(mode, price):
    times = np.datetime64("2024-06-03T10:00", "ms") + np.arange(2) * np.timedelta64(60_000, "ms")
    quotes = pd.DataFrame({"symbol": "C1", "symbolSource": "X_BOND", "timestamp": times, "bidSettlType": [[1]] * 2,
                           "bidQty": [[2_000_000]] * 2, "bidPrice": [[99.47]] * 2, "bidYield": [[3.3]] * 2,
                           "askSettlType": [[1]] * 2, "askQty": [[2_000_000]] * 2, "askPrice": [[99.53]] * 2,
                           "askYield": [[3.28]] * 2, "tradePrice": [[]] * 2, "tradeQty": [[]] * 2,
                           "settlType": [[]] * 2, "yield": [[]] * 2})
    sent = []

    def on_snapshot(context, msg, indicators):
        if not sent:
            sent.append(True)
            order = ("C1", context["tradeTime"], 1, 1, price, 100_000, 0.0, 0, 1, 0, "X_BOND")
            cv.plugin_backtest_submitOrder(context["engine"], order, "offGrid")

    config = {"startDate": np.datetime64("2024-06-03"), "endDate": np.datetime64("2024-06-03"),
              "strategyGroup": "CFETSBond", "dataType": np.int32(2), "cash": 200_000_000.0, "outputOrderInfo": True,
              "matchingMode": np.int32(mode)}
    reference = cv.convert_table({"symbol": ["C1"], "couponRate": [3.1], "frequency": [2],
                                  "valueDate": np.array(["2021-06-01"], dtype="datetime64[D]"),
                                  "maturityDate": np.array(["2029-06-01"], dtype="datetime64[D]")}, BOND_TYPES)
    return details_of("offGridBond", config, {"onSnapshot": on_snapshot}, quotes, QUOTE_TYPES, reference)


# Matching mode 3 fills without the simulator and refuses as it does.
@pytest.mark.parametrize("mode, price", [(1, 99.555555), (1, 99.5555555), (3, 99.555555)])
def test_bond_quotes(mode, price):
    assert_refused_as_sent(bond_quote_details(mode, price), price)


# A price above 0 nearer 0 than the grid's first point (1e-5) is no price, as the simulator keeps it
# as 0: the same text in every matching mode.
@pytest.mark.parametrize("mode", [1, 3])
@pytest.mark.parametrize("price", [1e-300, 4e-6])
def test_a_bond_price_below_the_first_point_is_refused_as_no_price(mode, price):
    details = bond_quote_details(mode, price)
    assert details[["orderStatus", "tradeQty", "orderInfo"]].values.tolist()[-1] == [-1, 0, NO_PRICE_TEXT]


def first_order_details(engines, engine_kind, mode, price):
    """The trade details of one buy at `price` sent from the first quote callback of `engine_kind`'s
    engine under matching mode `mode` (quotes at 100.0)."""
    base = ENGINE_KINDS[engine_kind]
    kind = dataclasses.replace(base, config=lambda: {**base.config(), "matchingMode": np.int32(mode),
                                                     "outputOrderInfo": True})
    qty = np.int64(100_000 if engine_kind == "bond quotes" else 100)
    engine, _ = first_call_order(engines, kind, lambda k, t: k.order(k.symbol, t, price, qty, np.int32(1)), 100.0)
    return cv.plugin_backtest_getTradeDetails(engine).to_pandas()


# (engine, matching mode): every engine whose simulator holds prices on a grid; the multi-asset engine
# has no matching mode 3.
GRID_ENGINES = [(kind, mode) for kind in ["stock bars", "stock snapshots", "credit bars", "futures bars", "bond quotes"]
                for mode in (1, 3)] + [("multi-asset bars", 1)]


@pytest.mark.parametrize("engine_kind, mode", GRID_ENGINES)
@pytest.mark.parametrize("price", [1e-13, 1e-300, 5e-324])
def test_a_price_held_as_0_shows_as_sent_on_every_row(engines, engine_kind, mode, price):
    # Refused as no price in every mode; the rows show what was sent, not the 0 it was read to.
    details = first_order_details(engines, engine_kind, mode, price)
    assert details[["orderStatus", "orderInfo"]].values.tolist()[-1] == [-1, NO_PRICE_TEXT]
    assert details["orderPrice"].tolist() == [price] * len(details)


# (price sent, the grid point it stands for): on the grid within a double's error, or as a FLOAT
# holds it; it trades at that point in every mode.
ON_GRID = [(float(np.float32(100.01)), 100.01), (100.0 + 1e-11, 100.0), (100.02 - 1e-11, 100.02)]


@pytest.mark.parametrize("engine_kind, mode", GRID_ENGINES)
@pytest.mark.parametrize("price, point", ON_GRID)
def test_a_price_on_the_grid_trades_at_its_point_in_every_mode(engines, engine_kind, mode, price, point):
    details = first_order_details(engines, engine_kind, mode, price)
    assert details["orderPrice"].tolist() == [point] * len(details)
    # On bars a limit buy above the close fills at its own price (the book sets it on snapshots; the
    # bond quotes' asks are beyond it under matching mode 1).
    if "bars" in engine_kind or mode == 3:
        assert details.loc[details["orderStatus"] == 1, "tradePrice"].tolist() == [point]


# The FLOATs next to 100 (its neighbours are 7.6e-6 apart): the one above is 100.00001's FLOAT, the
# one after it no point's of either grid, though within one FLOAT step of a point.
FLOAT_AFTER_100 = float(np.nextafter(np.float32(100), np.float32(200)))
FLOAT_TWO_AFTER_100 = float(np.nextafter(np.float32(FLOAT_AFTER_100), np.float32(200)))
# (price sent, its point on the 0.001 grid, its point on the 0.00001 grid; None: refused off the grid).
FLOAT_PRICES = [(float(np.float32(100.01)), 100.01, 100.01), (FLOAT_AFTER_100, None, 100.00001),
                (FLOAT_TWO_AFTER_100, None, None)]


@pytest.mark.parametrize("engine_kind, mode", GRID_ENGINES)
@pytest.mark.parametrize("price, thousandths_point, bond_point", FLOAT_PRICES)
def test_a_float_price_is_the_point_whose_decimal_reads_back_as_it(engines, engine_kind, mode, price,
                                                                    thousandths_point, bond_point):
    # A FLOAT a whole FLOAT step from a point was taken as that point: a buy filled above its limit.
    point = bond_point if engine_kind == "bond quotes" else thousandths_point
    details = first_order_details(engines, engine_kind, mode, price)
    if point is None:
        assert_refused_as_sent(details, price)
    else:
        assert details["orderPrice"].tolist() == [point] * len(details)


@pytest.mark.parametrize("engine_kind, mode", GRID_ENGINES)
def test_a_price_of_minus_zero_shows_as_zero_in_every_mode(engines, engine_kind, mode):
    details = first_order_details(engines, engine_kind, mode, -0.0)
    assert details["orderStatus"].tolist()[-1] == -1
    assert [np.copysign(1.0, p) for p in details["orderPrice"]] == [1.0] * len(details)


@pytest.mark.parametrize("price", [np.float32(100.01), float(np.float32(100.01)), 100.01])
def test_a_crypto_float_price_is_the_eighth_place_it_stands_for(engines, price):
    # It was rounded to the eighth place nearest its value, 100.01000214, above the buy's limit.
    base = ENGINE_KINDS["crypto bars"]
    kind = dataclasses.replace(base, order=lambda s, t, p, q, d: (s, "", t, 5, p, 0, 0, Decimal(1), d, 0, 0, t))
    engine, answer = first_call_order(engines, kind, lambda k, t: k.order(k.symbol, t, price, None, np.int32(1)),
                                      100.0)
    assert not isinstance(answer, str), answer
    details = cv.plugin_backtest_getTradeDetails(engine, "spot").to_pandas()
    assert details["orderPrice"].tolist() == [Decimal("100.01")] * len(details)
    assert details.loc[details["orderStatus"] == 1, "tradePrice"].tolist() == [Decimal("100.01")]


def with_row_limits(kind, up, down):
    """The engine kind (or its name) whose quote rows carry the limits `up` and `down`."""
    base = ENGINE_KINDS[kind] if isinstance(kind, str) else kind

    def edit(frame):
        frame["upLimitPrice"] = up
        frame["downLimitPrice"] = down

    quotes = base.quotes
    return dataclasses.replace(base, quotes=lambda rows: quotes(rows, edit=edit))


# (engine, up limit, down limit, price, direction): a price beyond a quote row's limit once the limit
# is put inward on the symbol's grid, where to the nearest thousandth it was inside (100.0006 was 100.001).
ROW_LIMIT_CASES = [("futures bars", 100.0006, 90.0, 100.001, 1), ("futures bars", 110.0, 99.9994, 99.999, 2),
                   ("stock bars", 100.0096, 90.0, 100.01, 1), ("credit bars", 100.0096, 90.0, 100.01, 1),
                   ("multi-asset bars", 100.0096, 90.0, 100.01, 1)]


@pytest.mark.parametrize("engine_kind, up, down, price, direction", ROW_LIMIT_CASES)
def test_a_quote_rows_limit_binds_inward_on_the_symbols_grid(engines, engine_kind, up, down, price, direction):
    kind = with_row_limits(engine_kind, up, down)
    kind = dataclasses.replace(kind, config=lambda: {**ENGINE_KINDS[engine_kind].config(), "outputOrderInfo": True})
    qty = np.int64(1 if engine_kind == "futures bars" else 100)
    engine, _ = first_call_order(engines, kind, lambda k, t: k.order(k.symbol, t, price, qty, np.int32(direction)),
                                 100.0)
    details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert details["orderStatus"].tolist()[-1] == -1
    assert "upLimitPrice" in details["orderInfo"].iloc[-1]


def option_bars(rows, edit=None):
    frame = intake.bar_rows(rows, symbolSource="XSHG", volume=1000, upLimitPrice=0.0, downLimitPrice=0.0,
                            underlyingPrice=2.6)
    frame["tradingDay"] = frame["tradeTime"].dt.normalize()
    return cv.convert_table(intake.edited(frame, edit), {**intake.CONTRACT_BAR, "underlyingPrice": "DOUBLE"})


def futures_snapshots(rows, edit=None):
    frame = pd.DataFrame([{"symbol": s, "symbolSource": "CFFEX", "timestamp": t, "lastPrice": p, "highPrice": p,
                           "lowPrice": p, "bidPrice": [p - 0.2], "offerPrice": [p + 0.2]} for s, t, p in rows])
    frame = frame.assign(upLimitPrice=0.0, downLimitPrice=0.0, totalBidQty=1000, totalOfferQty=1000,
                         tradingDay=frame["timestamp"].dt.normalize())
    frame["bidQty"] = frame["offerQty"] = [[1000]] * len(frame)
    return cv.convert_table(intake.edited(frame, edit), FUTURES_SNAPSHOT)


# The contract engines ENGINE_KINDS leaves out: futures snapshots and options (the option simulator's
# grid is 0.00001).
CONTRACT_KINDS = {
    "futures snapshots": dataclasses.replace(ENGINE_KINDS["futures bars"], name="futures snapshots",
                                             quotes=futures_snapshots, callback="onSnapshot",
                                             config=lambda: {**intake.WINDOW, "strategyGroup": "futures",
                                                             "dataType": np.int32(1), "cash": 1e6}),
    "option bars": dataclasses.replace(ENGINE_KINDS["futures bars"], name="option bars", symbol="10006000",
                                       quotes=option_bars, reference=option_reference,
                                       config=lambda: {**intake.WINDOW, "strategyGroup": "option",
                                                       "dataType": np.int32(3), "cash": 1e7}),
}

# (engine, limits off the grid, the grid points they are read as, the order's price and direction, the
# refusal): quotes at 100.0. Under matchingMode 3 no simulator reads the quote row, so the engine puts
# its limits inward on the grid the simulator would (a stock's 0.01 or 0.001, a futures simulator's
# 0.001, the option simulator's 0.00001); the quote then reaches the limit, and the order is refused as
# at the limit's grid point. Read as given, each was taken.
MODE_3_ROW_LIMIT_CASES = [
    ("stock bars", (100.0096, 90.0), (100.0, 90.0), 99.99, 1, "The low price is greater than or equal to the limit up"),
    ("stock snapshots", (100.0096, 90.0), (100.0, 90.0), 99.99, 1, "The latest price is greater than or equal"),
    ("credit bars", (100.0096, 90.0), (100.0, 90.0), 99.99, 1, "The low price is greater than or equal"),
    ("futures bars", (100.0006, 90.0), (100.0, 90.0), 99.999, 1, "The low price is greater than or equal"),
    ("futures bars", (110.0, 99.9994), (110.0, 100.0), 100.001, 2, "The high price is less than or equal"),
    ("futures snapshots", (110.0, 99.9994), (110.0, 100.0), 100.001, 2, "The latest price is less than or equal"),
    ("option bars", (100.000006, 90.0), (100.0, 90.0), 99.99999, 1, "The low price is greater than or equal"),
    ("option bars", (110.0, 99.999994), (110.0, 100.0), 100.00001, 2, "The high price is less than or equal"),
]


def row_limit_answers(engines, engine_kind, limit_pairs, price, direction, quoted, mode):
    """The trade details (status, quantity, price, info) of one order at `price` sent at the first of
    quotes at `quoted`, once for each (up, down) pair of the quote rows' limits, under `mode`."""
    base = CONTRACT_KINDS.get(engine_kind) or ENGINE_KINDS[engine_kind]
    qty = np.int64(100 if base.order is intake.six_field_order else 1)
    answers = []
    for up, down in limit_pairs:
        kind = with_row_limits(base, up, down)
        kind = dataclasses.replace(kind, config=lambda: {**base.config(), "outputOrderInfo": True,
                                                         "matchingMode": np.int32(mode)})
        engine, _ = first_call_order(engines, kind,
                                     lambda k, t: k.order(k.symbol, t, price, qty, np.int32(direction)), quoted)
        details = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
        answers.append(details[["orderStatus", "tradeQty", "tradePrice", "orderInfo"]].values.tolist())
        cv.plugin_backtest_dropBacktestEngine(engines.pop())
    return answers


@pytest.mark.parametrize("engine_kind, off_grid, on_grid, price, direction, refusal", MODE_3_ROW_LIMIT_CASES)
def test_matching_mode_3_reads_a_quote_rows_limit_on_the_symbols_grid(engines, engine_kind, off_grid, on_grid,
                                                                        price, direction, refusal):
    answers = row_limit_answers(engines, engine_kind, (off_grid, on_grid), price, direction, 100.0, 3)
    assert answers[0] == answers[1]
    assert answers[0][-1][0] == -1 and refusal in answers[0][-1][3], answers



# (engine, limits as computed, the same limits as written, the order's price and direction, the quotes'
# price, whether the order is at a limit): a limit computed as a previous close times 1.1 or 0.9 lands a
# rounding error off its grid point (5.2 * 1.1 is 5.720000000000001, 8.7 * 0.9 is 7.829999999999999,
# 3799.8 * 1.1 is 4179.780000000001, 0.1234 * 0.9 is 0.11105999999999999) and is that point, so an
# order at it is at the limit (refused under matchingMode 3); an up limit above 0 below the grid's first
# step leaves no price within it and is no limit, as 0 is (the order trades). Each in every matching
# mode, as the limit written exactly.
ROUNDING_ERROR_LIMIT_CASES = [
    ("stock bars", (5.2 * 1.1, 4.0), (5.72, 4.0), 5.72, 1, 5.72, True),
    ("stock snapshots", (5.2 * 1.1, 4.0), (5.72, 4.0), 5.72, 1, 5.72, True),
    ("credit bars", (9.0, 8.7 * 0.9), (9.0, 7.83), 7.83, 2, 7.83, True),
    ("futures bars", (3799.8 * 1.1, 3000.0), (4179.78, 3000.0), 4179.78, 1, 4179.78, True),
    ("futures snapshots", (3799.8 * 1.1, 3000.0), (4179.78, 3000.0), 4179.78, 1, 4179.78, True),
    ("option bars", (1.0, 0.1234 * 0.9), (1.0, 0.11106), 0.11106, 2, 0.11106, True),
    ("stock bars", (1e-13, 9.0), (0.0, 9.0), 10.0, 1, 10.0, False),
    ("futures bars", (1e-13, 0.0), (0.0, 0.0), 100.0, 1, 100.0, False),
    ("futures snapshots", (1e-13, 0.0), (0.0, 0.0), 100.0, 1, 100.0, False),
    ("option bars", (1e-15, 0.0), (0.0, 0.0), 100.0, 1, 100.0, False),
]


@pytest.mark.parametrize("mode", [1, 3])
@pytest.mark.parametrize("engine_kind, computed, written, price, direction, quoted, at_limit", ROUNDING_ERROR_LIMIT_CASES)
def test_a_quote_rows_limit_a_rounding_error_off_its_grid_point_is_that_point(engines, engine_kind, computed, written,
                                                                              price, direction, quoted, at_limit, mode):
    answers = row_limit_answers(engines, engine_kind, (computed, written), price, direction, quoted, mode)
    assert answers[0] == answers[1], answers
    statuses = [row[0] for row in answers[0]]
    if not at_limit:
        assert 1 in statuses, answers
    elif mode == 3:
        assert statuses == [-1] and "limit" in answers[0][0][3], answers
