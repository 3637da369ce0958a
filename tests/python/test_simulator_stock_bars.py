"""Stock bar engines of the simulator from Python: minute bars (data type 4) and day bars (5)
through MatchingEngineSimulator, fed with pandas frames of bars and orders, with the rows read
back from the order-details table."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from convert_support import readback
from simulator_support import ORDER_DETAIL_TYPES, USER_ORDER_TYPES, column, empty

DAY = np.datetime64("2024-10-08T00:00:00.000", "ms")

DETAIL_TYPES = {**ORDER_DETAIL_TYPES, "rejectInfo": "STRING", "orderTradeFlag": "INT"}
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
ORDER_TYPES = USER_ORDER_TYPES
MARKET, LIMIT, CANCEL = 0, 5, 6
BUY, SELL = 1, 2


def at(hhmm, seconds=0):
    hours, minutes = divmod(hhmm, 100)
    return DAY + np.timedelta64((hours * 60 + minutes) * 60 + seconds, "s")


def bars(rows, close_dtype="float64"):
    """rows: (symbol, hhmm, open, low, high, close, volume); no limits (null)."""
    return pd.DataFrame({
        "symbol": [r[0] for r in rows],
        "tradeTime": np.array([at(r[1]) for r in rows], dtype="datetime64[ms]"),
        "open": [float(r[2]) for r in rows], "low": [float(r[3]) for r in rows],
        "high": [float(r[4]) for r in rows], "close": np.array([r[5] for r in rows], dtype=close_dtype),
        "volume": np.array([r[6] for r in rows], dtype="int64"),
        "upLimitPrice": [np.nan] * len(rows), "downLimitPrice": [np.nan] * len(rows)})


def orders(rows, type_dtype="int32"):
    """rows: (symbol, (hhmm, seconds), orderType, price, qty, direction, orderId)."""
    return pd.DataFrame({
        "symbol": [r[0] for r in rows],
        "timestamp": np.array([at(*r[1]) for r in rows], dtype="datetime64[ms]"),
        "orderType": np.array([r[2] for r in rows], dtype=type_dtype),
        "price": [np.nan if r[3] is None else float(r[3]) for r in rows],
        "orderQty": np.array([r[4] for r in rows], dtype="int64"),
        "direction": np.array([r[5] for r in rows], dtype="int32"),
        "orderId": np.array([r[6] for r in rows], dtype="int64")})


@pytest.fixture
def make(runtime):
    engines = []

    def create(name, data_type, **config):
        details = empty(DETAIL_TYPES)
        settings = {"dataType": float(data_type), "outputRejectDetails": 1.0, "outputOrderTradeFlag": 1.0}
        settings.update({key: float(value) for key, value in config.items()})
        engine = cv.createMatchingEngineSimulator(name, "XSHE", settings, empty(BAR_TYPES),
                                                  {n: n for n in BAR_TYPES}, empty(ORDER_TYPES),
                                                  {n: n for n in ORDER_TYPES}, details)
        engines.append(engine)
        return engine, details

    yield create
    for engine in engines:
        engine.drop()


def test_minute_bars_rest_limit_orders_and_flag_first_fills(make):
    engine, details = make("stock_minute", 4)
    assert isinstance(engine, cv.MatchingEngineSimulator)
    ids = engine.insert_order(orders([("000001", (930,), LIMIT, 10.0, 1000, BUY, 0)]))
    assert readback(ids) == [1]
    assert column(details, "orderStatus") == []   # waits for a later bar
    engine.insert_market(bars([("000001", 931, 10.1, 10.01, 10.3, 10.2, 5000)]))
    assert column(details, "orderStatus") == [4]  # the low never reached 10.00
    engine.insert_market(bars([("000001", 932, 10.0, 9.9, 10.1, 10.0, 300),
                               ("000001", 933, 10.0, 9.9, 10.1, 10.0, 5000)]))
    assert column(details, "orderStatus") == [4, 0, 1]
    assert column(details, "tradeQty") == [0, 300, 700]
    assert column(details, "tradePrice") == [0.0, 10.0, 10.0]   # its own price, not the low
    assert column(details, "orderTradeFlag") == [0, 2, 1]
    assert len(engine.get_open_orders()) == 0


def test_an_order_stamped_ahead_holds_back_no_order_stamped_before_it(make):
    """Waiting orders go in the order of their time, not of their insertion: a buy stamped 13:01,
    inserted after one stamped 13:30, fills at the 13:02 bar as it would alone."""
    engine, details = make("stock_minute_ahead", 4)
    engine.insert_market(bars([("000001", 1300, 10.0, 10.0, 10.0, 10.0, 5000)]))
    engine.insert_order(orders([("000001", (1330,), LIMIT, 9.0, 100, BUY, 0),
                                ("000001", (1301,), LIMIT, 10.0, 100, BUY, 0)]))
    engine.insert_market(bars([("000001", 1302, 10.0, 10.0, 10.0, 10.0, 5000)]))
    assert column(details, "orderStatus") == [4, 1]
    assert column(details, "orderId") == [2, 2]
    engine.insert_market(bars([("000001", 1331, 10.0, 10.0, 10.0, 10.0, 5000)]))
    assert column(details, "orderStatus") == [4, 1, 4]   # the one stamped 13:30, at its time


def test_a_cancellation_stamped_ahead_holds_back_no_cancellation_stamped_before_it(make):
    """Waiting cancellations too go in the order of their time: the cancellation of order 2
    stamped 13:05, inserted after one of order 1 stamped 13:30, cancels at the 13:10 bar."""
    engine, details = make("stock_minute_cancel_ahead", 4)
    engine.insert_market(bars([("000001", 1300, 10.0, 10.0, 10.0, 10.0, 5000)]))
    engine.insert_order(orders([("000001", (1300,), LIMIT, 9.0, 100, BUY, 0),
                                ("000001", (1300,), LIMIT, 9.0, 100, BUY, 0)]))
    engine.insert_market(bars([("000001", 1301, 10.0, 10.0, 10.0, 10.0, 5000)]))
    engine.insert_order(orders([("000001", (1330,), CANCEL, None, 100, BUY, 1),
                                ("000001", (1305,), CANCEL, None, 100, BUY, 2)]))
    engine.insert_market(bars([("000001", 1310, 10.0, 10.0, 10.0, 10.0, 5000)]))
    assert list(zip(column(details, "orderId"), column(details, "orderStatus"))) == [(1, 4), (2, 4), (2, 2)]
    engine.insert_market(bars([("000001", 1331, 10.0, 10.0, 10.0, 10.0, 5000)]))
    assert list(zip(column(details, "orderId"), column(details, "orderStatus")))[3:] == [(1, 2)]


def test_minute_market_orders(make):
    engine, details = make("stock_minute_market", 4)
    engine.insert_order(orders([("000001", (930,), MARKET, None, 1000, BUY, 0)]))
    assert column(details, "orderStatus") == [4, -1]
    assert column(details, "rejectInfo")[-1] == \
        "There are no available quotes earlier than the market order time when dataType is 4."
    engine.insert_market(bars([("000001", 931, 9.9, 9.8, 10.2, 10.0, 300)]))
    engine.insert_order(orders([("000001", (931, 10), MARKET, None, 1000, BUY, 0)]))
    assert column(details, "orderStatus")[2:] == [4, 0, 2]
    assert column(details, "tradeQty")[2:] == [0, 300, 700]
    assert column(details, "orderPrice")[-1] == 10.0   # the close it was measured against


def test_board_units_volume_ratio_and_limit_up_bars(make):
    engine, details = make("stock_minute_units", 4, orderBookMatchingRatio=0.5)
    engine.insert_order(orders([("000001", (930,), LIMIT, 10.0, 1000, BUY, 0),
                                ("123456", (930,), LIMIT, 10.0, 1000, SELL, 0),
                                ("000002", (930,), LIMIT, 11.0, 1000, BUY, 0)]))
    frame = bars([("000001", 931, 10.0, 9.9, 10.1, 10.0, 1001),    # 500.5 -> 500
                  ("123456", 931, 10.0, 9.9, 10.1, 10.0, 1114),    # 557 -> 550 (board 2)
                  ("000002", 931, 11.0, 11.0, 11.0, 11.0, 9000)])  # locked at its upper limit
    frame.loc[2, "upLimitPrice"] = 11.0
    engine.insert_market(frame)
    fills = [(s, q) for s, q in zip(column(details, "symbol"), column(details, "tradeQty")) if q]
    assert fills == [("000001", 500), ("123456", 550)]
    assert readback(engine.symbol_list) == ["000001", "000002", "123456"]


def test_ids_float_close_column_and_refusals(make):
    engine, details = make("stock_minute_ids", 4, matchingMode=2)
    engine.insert_order(orders([("000001", (930,), LIMIT, 5.0, 100, BUY, 0)] * 9))
    ids = engine.insert_order(orders([("000001", (930, 1), LIMIT, 5.0, 100, BUY, 7),
                                      ("000001", (930, 2), CANCEL, None, 0, BUY, 3),
                                      ("000001", (930, 3), LIMIT, 5.0, 100, BUY, 8)]))
    assert readback(ids) == [10, 3, 11]
    assert readback(engine.insert_order(orders([("000001", (930, 4), LIMIT, 5.0, 100, BUY, 0)]))) == [12]

    # A FLOAT close column is read as well; mode 2 trades an order due at the current bar at its close.
    engine.insert_market(bars([("000002", 931, 10.0, 9.5, 10.5, 9.8, 1000)], close_dtype="float32"))
    engine.insert_order(orders([("000002", (931,), LIMIT, 10.0, 100, BUY, 0)]))
    assert column(details, "orderStatus")[-2:] == [4, 1]
    assert column(details, "tradePrice")[-1] == 10.0

    before = len(column(details, "orderStatus"))
    engine.insert_order(orders([("000002", (931, 5), kind, 10.0, 100, BUY, 0) for kind in (1, 2, 3, 4, 7)]))
    assert column(details, "orderStatus")[before:] == [4, -1] * 5
    assert set(column(details, "rejectInfo")[before + 1::2]) == {"order type must be 0, 5 or 6."}

    with pytest.raises(RuntimeError, match=r"The column orderType must be of category INTEGRAL \(INT, LONG, SHORT or CHAR\), "
                                             r"but it is DOUBLE"):
        engine.insert_order(orders([("000002", (931, 6), LIMIT, 10.0, 100, BUY, 0)], type_dtype="float64"))


@pytest.mark.parametrize("mode, statuses, quantities", [
    (1, [4, 1], [0, 1000]),    # against the close, 9.80
    (2, [4, 2], [0, 1000]),    # against the open, 10.20: nothing, all cancelled
])
def test_day_bars(make, mode, statuses, quantities):
    engine, details = make(f"stock_day_{mode}", 5, matchingMode=mode)
    engine.insert_market(bars([("000001", 1500, 10.2, 9.7, 10.3, 9.8, 100000)]))
    engine.insert_order(orders([("000001", (1505,), LIMIT, 10.0, 1000, BUY, 0)]))
    assert column(details, "orderStatus") == statuses
    assert column(details, "tradeQty") == quantities
    assert column(details, "orderTradeFlag")[1] == (2 if mode == 1 else 3)
    assert len(engine.get_open_orders()) == 0


def test_reset_cancels_open_orders_and_restarts_ids(make):
    engine, details = make("stock_minute_reset", 4)
    engine.insert_order(orders([("000001", (930,), LIMIT, 10.0, 100, BUY, 0),
                                ("000002", (930,), LIMIT, 10.0, 200, SELL, 0)]))
    open_orders = engine.get_open_orders()
    assert len(open_orders) == 2
    assert readback(open_orders["isMatching"]) == [False, False]
    engine.reset(True)
    assert column(details, "orderStatus") == [4, 2, 4, 2]
    assert column(details, "tradeQty") == [0, 100, 0, 200]
    assert len(engine.get_open_orders()) == 0
    assert readback(engine.insert_order(orders([("000001", (931,), LIMIT, 10.0, 100, BUY, 0)]))) == [1]


def test_a_cancel_before_the_first_day_bar_waits_for_it_and_carries_its_time(make):
    """No bar has come: the cancels wait for the symbol's first bar, as the order does, and are
    answered there before the order could trade, every row at the bar's time."""
    engine, details = make("stock_day_early_cancel", 5)
    engine.insert_order(orders([("000001", (930,), LIMIT, 10.0, 1000, BUY, 0)]))
    engine.insert_order(orders([("000001", (931,), CANCEL, None, 0, BUY, 1),
                                ("000001", (932,), CANCEL, None, 0, BUY, 9)]))   # no such order
    assert column(details, "orderStatus") == []
    engine.insert_market(bars([("000001", 1500, 10.2, 9.7, 10.3, 9.8, 100000)]))
    assert column(details, "orderStatus") == [4, 2, -2]
    assert column(details, "tradeTime") == [at(1500)] * 3
    assert len(engine.get_open_orders()) == 0
