"""Generated runs of the stock, credit, futures and multi-asset backtests (and, for orders sent from
every callback, of every engine kind: options, both bond engines, every crypto account, stock
snapshots and tick data), and the rules every run keeps: each quotation row reaches the strategy
once, at its own time, in time order; one daily row per trading day, none dated 1970; every final
order status reaches onOrder; no fill leaves a cash account below 0; positions are the sum of the
fills and every query says so; a day's equity is its cash plus its positions, plus each engine's
margin, debt and fee terms; a maintenance stop ends the run, also when the strategy caught it.

The hypothesis profiles: "btinv-ci" (reproducible, a few runs per property) and, with
CORVANE_INVARIANTS=long, "btinv-long" (many random runs)."""
import os
from collections import Counter, defaultdict

import numpy as np
import pandas as pd
from hypothesis import HealthCheck, settings
from hypothesis import strategies as st

import _corvanecpp as cv

settings.register_profile("btinv-ci", max_examples=12, derandomize=True, deadline=None, database=None,
                          report_multiple_bugs=False,
                          suppress_health_check=list(HealthCheck))
settings.register_profile("btinv-long", max_examples=300, deadline=None, database=None,
                          suppress_health_check=list(HealthCheck))
PROFILE = settings.get_profile("btinv-long" if os.environ.get("CORVANE_INVARIANTS") == "long" else "btinv-ci")

EPS = 1e-6
WEEKDAYS = [np.datetime64(d) for d in ("2024-03-04", "2024-03-05", "2024-03-06", "2024-03-07")]
# Minute bar times: the morning's first bars, one after lunch, the day's last three (an order at
# 15:00 is past trading hours, one at 14:59 stays open into the day end).
MINUTES = ["09:31", "09:32", "09:33", "09:35", "10:00", "13:01", "14:58", "14:59", "15:00"]
STOCKS = ["600000.XSHG", "000001.XSHE", "600036.XSHG"]
FUTURES = ["IF2404", "IC2404"]
FINAL_STATUSES = {1, 2, -1, -3}
# The credit account's maintenance stop: "maintenanceMargin is …, which is less than margin call line …".
MARGIN_CALL = "which is less than margin call line"

BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
CONTRACT_BAR_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                      "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "LONG",
                      "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}
SNAPSHOT_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
                  "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
                  "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
                  "offerQty": "LONG[]"}
REFERENCE_TYPES = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
                   "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE",
                   "lendingMargin": "DOUBLE", "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"}


def ms(value):
    """An engine or numpy time as integer milliseconds since the epoch."""
    if hasattr(value, "to_python"):
        value = value.to_python()
    return int(np.datetime64(value, "ms").astype(np.int64))


def at(day, minute):
    hours, minutes = minute.split(":")
    return day.astype("datetime64[ms]") + np.timedelta64(int(hours) * 60 + int(minutes), "m")


def as_list(message):
    """onOrder and onTrade get one dictionary, or a list or engine vector of them, by creation form."""
    if isinstance(message, (list, tuple)):
        return list(message)
    if isinstance(message, cv.Dictionary):
        return [message]
    return [message[i] for i in range(len(message))]


# ---- generated runs ----

@st.composite
def quote_grid(draw, symbols, data_type):
    """The (day, time, symbol) cells that carry a row: per-symbol gaps, at least one row a time."""
    days = WEEKDAYS[:draw(st.integers(1, 3))]
    cells = []
    for day in days:
        minutes = ["15:00"] if data_type == 4 else sorted(draw(st.sets(st.sampled_from(MINUTES), min_size=2,
                                                                       max_size=5)))
        for minute in minutes:
            present = [s for s in symbols if draw(st.booleans()) or s == symbols[0]]
            cells.extend((day, minute, s) for s in present)
    return days, cells


@st.composite
def order_plans(draw, symbols, directions, market_types, quantities):
    """Orders to send: at which onBar/onSnapshot call, of which symbol, type, price offset in ticks,
    quantity and direction; and the call at which every open order is cancelled (or none)."""
    plan = draw(st.lists(st.tuples(st.integers(0, 14), st.sampled_from(symbols), st.sampled_from([5] + market_types),
                                   st.integers(-3, 3), st.sampled_from(quantities), st.sampled_from(directions)),
                         max_size=10))
    cancel_at = draw(st.one_of(st.none(), st.integers(1, 14)))
    return plan, cancel_at


@st.composite
def stock_bar_runs(draw, data_type=3, credit=False):
    symbols = draw(st.lists(st.sampled_from(STOCKS), min_size=1, max_size=3, unique=True))
    days, cells = draw(quote_grid(symbols, data_type))
    rows = []
    # Credit runs may fall (or rise) a little each row, so that leveraged positions cross the margin
    # call line; the day's limits stay out of reach.
    drift = draw(st.sampled_from([0.0, -0.03, -0.08, 0.05])) if credit else 0.0
    for k, (day, minute, symbol) in enumerate(cells):
        close = round(min(max(10 + drift * k + 0.01 * draw(st.integers(-8, 8)), 9.1), 10.9), 2)
        rows.append({"symbol": symbol, "tradeTime": at(day, minute), "open": close,
                     "low": round(close - 0.01 * draw(st.integers(0, 3)), 2),
                     "high": round(close + 0.01 * draw(st.integers(0, 3)), 2), "close": close,
                     "volume": draw(st.sampled_from([100, 300, 1000, 5000, 100_000])),
                     "upLimitPrice": 11.0, "downLimitPrice": 9.0})
    # Credit: collateral buys, margin buys, short sales and collateral sales.
    directions = [1, 3, 4, 2, 6] if credit else [1, 3]
    plan = draw(order_plans(symbols, directions, [0], [100, 200, 500, 1000, 3000]))
    if credit and draw(st.booleans()):
        # Leverage: a margin purchase of most of what the credit allows at the first bar, then more
        # orders, which meet the margin call line once the price falls.
        plan = ([(0, symbols[0], 5, 3, 3000, 3)] + plan[0], plan[1])
    start = days[draw(st.integers(0, len(days) - 1)) if len(days) > 1 and draw(st.booleans()) else 0]
    end = days[-1]
    if not credit and draw(st.integers(0, 7)) == 0:
        start = end = WEEKDAYS[len(days)]       # every row before startDate: no trading day at all
    return {"kind": "credit" if credit else "stock", "dataType": data_type, "symbols": symbols, "days": days,
            "start": start, "end": end, "rows": pd.DataFrame(rows), "plan": plan, "form": draw(st.sampled_from(["engine", "backtester"])),
            "cash": draw(st.sampled_from([3_000.0, 20_000.0, 20_000.0, 1_000_000.0])),
            "matchingMode": draw(st.sampled_from([1, 3])) if data_type == 3 else 1,
            "ratios": draw(st.lists(st.sampled_from([0.0, 0.5, 0.7, 1.0]), min_size=len(days), max_size=len(days))),
            # The caution, margin call and bottom lines: none, the usual, and lines that one margin
            # purchase with all the credit it allows already crosses.
            "lines": draw(st.sampled_from([[0.0, 0.0, 0.0], [1.5, 1.3, 1.1], [2.0, 1.8, 1.6]])) if credit else None}


@st.composite
def stock_snapshot_runs(draw):
    symbols = draw(st.lists(st.sampled_from(STOCKS[:2]), min_size=1, max_size=2, unique=True))
    days = WEEKDAYS[:draw(st.integers(1, 2))]
    rows = []
    for day in days:
        seconds = sorted(draw(st.sets(st.integers(0, 40), min_size=2, max_size=6)))
        for second in seconds:
            time = day.astype("datetime64[ms]") + np.timedelta64(9 * 3600 + 30 * 60 + 3 * second, "s")
            for symbol in symbols:
                if symbol != symbols[0] and not draw(st.booleans()):
                    continue
                last = round(10 + 0.01 * draw(st.integers(-5, 5)), 2)
                depth = draw(st.integers(1, 3))
                rows.append({"symbol": symbol, "symbolSource": symbol[-4:], "timestamp": time, "lastPrice": last,
                             "upLimitPrice": 11.0, "downLimitPrice": 9.0, "totalBidQty": 1000,
                             "totalOfferQty": 1000,
                             "bidPrice": [round(last - 0.01 * (i + 1), 2) for i in range(depth)],
                             "bidQty": [draw(st.sampled_from([100, 300, 1000])) for _ in range(depth)],
                             "offerPrice": [round(last + 0.01 * i, 2) for i in range(depth)],
                             "offerQty": [draw(st.sampled_from([100, 300, 1000])) for _ in range(depth)]})
    plan = draw(order_plans(symbols, [1, 3], [0], [100, 200, 500, 1000, 2000]))
    return {"kind": "stock", "dataType": 1, "symbols": symbols, "days": days, "start": days[0],
            "rows": pd.DataFrame(rows), "plan": plan, "form": "backtester",
            "cash": draw(st.sampled_from([3_000.0, 1_000_000.0])), "matchingMode": 1}


@st.composite
def futures_bar_runs(draw):
    symbols = draw(st.lists(st.sampled_from(FUTURES), min_size=1, max_size=2, unique=True))
    days, cells = draw(quote_grid(symbols, 3))
    rows = []
    for day, minute, symbol in cells:
        close = round(3500 + 0.2 * draw(st.integers(-20, 20)), 1)
        rows.append({"symbol": symbol, "symbolSource": "CFFEX", "tradeTime": at(day, minute), "tradingDay": day,
                     "open": close, "low": round(close - 0.2 * draw(st.integers(0, 3)), 1),
                     "high": round(close + 0.2 * draw(st.integers(0, 3)), 1), "close": close,
                     "volume": draw(st.sampled_from([1, 3, 10, 200])), "upLimitPrice": 3850.0,
                     "downLimitPrice": 3150.0})
    plan = draw(order_plans(symbols, [1, 2, 3, 4], [0], [1, 2, 5]))
    units = {s: draw(st.sampled_from([1.0, 2.0])) for s in symbols}
    return {"kind": "futures", "dataType": 3, "symbols": symbols, "days": days, "start": days[0],
            "rows": pd.DataFrame(rows), "plan": plan, "form": draw(st.sampled_from(["engine", "backtester"])),
            "cash": draw(st.sampled_from([30_000.0, 300_000.0, 5_000_000.0])), "matchingMode": 1,
            "multiplier": {s: draw(st.sampled_from([10.0, 300.0])) for s in symbols}, "tradeUnit": units}


@st.composite
def multi_bar_runs(draw):
    stocks = draw(st.lists(st.sampled_from(STOCKS[:2]), min_size=1, max_size=2, unique=True))
    futures = draw(st.lists(st.sampled_from(FUTURES), min_size=1, max_size=2, unique=True))
    days = WEEKDAYS[:draw(st.integers(1, 2))]
    rows = []
    for day in days:
        for minute in sorted(draw(st.sets(st.sampled_from(MINUTES[:-1]), min_size=2, max_size=5))):
            for symbol in stocks + futures:
                if not draw(st.booleans()):
                    continue        # gaps: an account may have no row at a time another has
                future = symbol in futures
                close = round(3500 + 0.2 * draw(st.integers(-10, 10)), 1) if future else \
                    round(10 + 0.01 * draw(st.integers(-5, 5)), 2)
                rows.append({"symbol": symbol, "symbolSource": "CFFEX" if future else symbol[-4:],
                             "tradeTime": at(day, minute), "tradingDay": day, "open": close, "low": close,
                             "high": close, "close": close, "volume": 100_000,
                             "upLimitPrice": 3850.0 if future else 11.0,
                             "downLimitPrice": 3150.0 if future else 9.0, "assetType": 1 if future else 0})
    if not rows:
        rows.append({"symbol": stocks[0], "symbolSource": stocks[0][-4:], "tradeTime": at(days[0], "09:31"),
                     "tradingDay": days[0], "open": 10.0, "low": 10.0, "high": 10.0, "close": 10.0,
                     "volume": 100_000, "upLimitPrice": 11.0, "downLimitPrice": 9.0, "assetType": 0})
    return {"kind": "multi", "dataType": 3, "symbols": stocks + futures, "futures": futures, "days": days,
            "start": days[0], "rows": pd.DataFrame(rows), "plan": ([], None),
            "unified": draw(st.booleans()), "shared": draw(st.booleans()),
            "split": draw(st.integers(0, 3))}


# ---- running ----

class Recorder:
    """What the strategy saw: quotation rows (the context's time, the row's symbol and time),
    onOrder statuses per order id, fills, and the lowest cash after any fill."""

    def __init__(self, run):
        self.run = run
        self.engine = None
        self.calls = 0
        self.delivered = []
        self.statuses = defaultdict(list)
        self.fills = []
        self.lowest_cash = None
        self.last_price = {}
        self.errors = []
        self.ended_by = None

    # quotation callbacks
    def on_rows(self, context, rows):
        now = ms(context["tradeTime"])
        for symbol, row_time, price in rows:
            self.delivered.append((now, symbol, row_time))
            self.last_price[symbol] = price
        self.send_planned(context)
        self.calls += 1

    def on_bar(self, context, msg, indicators):
        rows = []
        table = msg.to_pandas() if hasattr(msg, "to_pandas") and not hasattr(msg, "to_dict") else None
        if table is not None:
            for _, r in table.iterrows():
                rows.append((r["symbol"], ms(np.datetime64(r["tradeTime"])), float(r["close"])))
        else:
            for symbol, row in msg.to_dict().items():
                rows.append((str(symbol), ms(row["tradeTime"]), row["close"].to_python()))
        self.on_rows(context, rows)

    def on_snapshot(self, context, msg, indicators):
        self.on_rows(context, [(msg["symbol"].to_python(), ms(msg["timestamp"]), msg["lastPrice"].to_python())])

    def send_planned(self, context):
        plan, cancel_at = self.run["plan"]
        engine = context["engine"]
        if cancel_at == self.calls:
            try:
                cv.plugin_backtest_cancelOrder(engine, "", np.array([], dtype=np.int64), "")
            except RuntimeError as error:
                self.errors.append(str(error))
        for call, symbol, order_type, offset, qty, direction in plan:
            if call != self.calls or symbol not in self.last_price:
                continue
            price = round(self.last_price[symbol] + offset * self.tick(), 2)
            if order_type != 5:
                price = 0.0 if self.run["kind"] == "futures" else price
            try:
                cv.plugin_backtest_submitOrder(engine, self.order(symbol, context["tradeTime"], order_type, price,
                                                                  qty, direction), "plan")
            except RuntimeError as error:
                self.errors.append(str(error))

    def tick(self):
        return 0.2 if self.run["kind"] == "futures" else 0.01

    def order(self, symbol, time, order_type, price, qty, direction):
        if self.run["kind"] == "futures":
            return (symbol, "CFFEX", time, np.int32(order_type), float(price), 0.0, np.int32(qty), np.int32(direction),
                    np.int32(0))
        return (symbol, time, np.int32(order_type), float(price), np.int64(qty), np.int32(direction))

    def on_order(self, context, orders):
        for o in as_list(orders):
            self.statuses[int(o["orderId"].to_python())].append(int(o["status"].to_python()))

    def on_trade(self, context, trades):
        for t in as_list(trades):
            self.fills.append((int(t["orderId"].to_python()), t["tradeQty"].to_python()))
        if self.run["kind"] in ("stock", "futures"):
            portfolio = cv.plugin_backtest_getTotalPortfolios(context["engine"])
            if isinstance(portfolio, cv.Dictionary):
                cash = portfolio["cash"].to_python()
            else:
                cash = float(portfolio.to_pandas()["cash"].iloc[0])
            self.lowest_cash = cash if self.lowest_cash is None else min(self.lowest_cash, cash)


def config_of(run):
    kind = run["kind"]
    group = {"stock": "stock", "credit": "securityCreditAccount", "futures": "futures", "multi": "multiAsset"}[kind]
    config = {"startDate": run["start"], "endDate": run.get("end", run["days"][-1]), "strategyGroup": group,
              "dataType": np.int32(run["dataType"]), "cash": run.get("cash", 1_000_000.0), "outputOrderInfo": True}
    if kind in ("stock", "credit"):
        config |= {"commission": 0.0003, "tax": 0.001}
    if run.get("matchingMode", 1) != 1:
        config["matchingMode"] = np.int32(run["matchingMode"])
    if kind == "credit":
        config |= {"lineOfCredit": 200_000.0, "marginTradingInterestRate": 0.08, "secuLendingInterestRate": 0.1,
                   "maintenanceMargin": run["lines"]}
    if kind == "multi":
        config["cash"] = {"stock,futures": 1e6} if run["shared"] else {"stock": 1e6, "futures": 1e6}
        config["multiAssetQuoteUnifiedInput"] = run["unified"]
    return config


def reference_of(run):
    kind = run["kind"]
    if kind == "credit":
        frame = pd.DataFrame([{"symbol": s, "tradeDate": day, "symbolSource": s[-4:], "securityRating": "A",
                               "marginable": True, "conversionRatio": ratio, "tradingMargin": 0.5,
                               "lendingMargin": 0.5, "eligibleForMarginTrading": True, "eligibleForLending": True}
                              for day, ratio in zip(run["days"], run["ratios"]) for s in run["symbols"]])
        return cv.convert_table(frame, REFERENCE_TYPES)
    if kind in ("futures", "multi"):
        symbols = run["futures"] if kind == "multi" else run["symbols"]
        frame = pd.DataFrame({"symbol": symbols,
                              "multiplier": [run.get("multiplier", {}).get(s, 300.0) for s in symbols],
                              "marginRatio": 0.12, "tradeUnit": [run.get("tradeUnit", {}).get(s, 1.0) for s in symbols],
                              "priceUnit": 1.0, "priceTick": 0.2, "commission": 2.3,
                              "deliveryCommissionMode": np.int32(1)})
        return cv.convert_table(frame, {})
    return None


def quotation_tables(run):
    """The tables to append, each call's in turn; the last call ends with an "END" row."""
    rows = run["rows"].sort_values(run["rows"].columns[2] if run["dataType"] == 1 else "tradeTime",
                                   kind="stable").reset_index(drop=True)
    if run["kind"] == "multi":
        return multi_tables(run, rows)
    types = {"stock": BAR_TYPES, "credit": BAR_TYPES, "futures": CONTRACT_BAR_TYPES}[run["kind"]]
    if run["dataType"] == 1:
        types = SNAPSHOT_TYPES
    end = rows.iloc[[-1]].assign(symbol="END")
    return [cv.convert_table(pd.concat([rows, end]).reset_index(drop=True), types)]


def multi_tables(run, rows):
    bar = dict(CONTRACT_BAR_TYPES, assetType="INT")
    end = rows.iloc[[-1]].assign(symbol="END")
    if run["unified"]:
        return [{"multiAsset": cv.convert_table(pd.concat([rows, end]).reset_index(drop=True), bar)}]
    # Per account, in up to four calls cut at generated times; each call carries the accounts that
    # have rows in it, and the END row goes with the last.
    times = sorted(rows["tradeTime"].unique())
    cuts = [times[len(times) * k // (run["split"] + 1)] for k in range(1, run["split"] + 1)] if len(times) > 1 else []
    edges = [None] + cuts + [None]
    calls = []
    for k in range(len(edges) - 1):
        part = rows
        if edges[k] is not None:
            part = part[part["tradeTime"] >= edges[k]]
        if edges[k + 1] is not None:
            part = part[part["tradeTime"] < edges[k + 1]]
        tables = {}
        for account, code in (("stock", 0), ("futures", 1)):
            mine = part[part["assetType"] == code]
            if k == len(edges) - 2 and account == "stock":
                mine = pd.concat([mine, end])
            if len(mine):
                layout = BAR_TYPES if account == "stock" else CONTRACT_BAR_TYPES
                frame = mine[list(layout)] if account == "futures" else mine[list(layout)]
                tables[account] = cv.convert_table(frame.reset_index(drop=True), layout)
        if tables:
            calls.append(tables)
    return calls


def run_engine(run, name):
    """Creates the engine in the run's form, appends its data, and returns the recorder."""
    recorder = Recorder(run)
    config = config_of(run)
    reference = reference_of(run)
    f = cv.FunctionDef
    bars = run["dataType"] in (3, 4)
    quote = f(recorder.on_bar) if bars else f(recorder.on_snapshot)
    if run.get("form", "backtester") == "engine":
        engine = cv.plugin_backtest_createBacktestEngine(
            name, config, reference, None, None, quote if bars else None, None if bars else quote,
            f(recorder.on_order), f(recorder.on_trade), None, None)
    else:
        callbacks = {"onBar" if bars else "onSnapshot": quote, "onOrder": f(recorder.on_order),
                     "onTrade": f(recorder.on_trade)}
        engine = cv.plugin_backtest_createBacktester(name, config, callbacks, False, reference)
    recorder.engine = engine
    for table in quotation_tables(run):
        try:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        except RuntimeError as error:
            # Only an account out of money may end a run, and only one that is losing.
            if not any(text in str(error) for text in ("enough cash", "Maintainance margin", MARGIN_CALL)):
                raise
            recorder.ended_by = str(error)
            break
    return recorder


# ---- the rules ----

def expected_rows(run):
    """(symbol, time) of every row inside the backtest window."""
    rows = run["rows"]
    time_column = "timestamp" if run["dataType"] == 1 else "tradeTime"
    day = rows[time_column].values.astype("datetime64[D]")
    inside = (day >= run["start"]) & (day <= run.get("end", run["days"][-1]))
    return Counter((s, ms(t)) for s, t in zip(rows["symbol"][inside], rows[time_column][inside]))


def check_deliveries(run, recorder):
    """Every row once, at its own time (the context's), in time order."""
    seen = Counter((symbol, row_time) for _, symbol, row_time in recorder.delivered)
    assert seen == expected_rows(run), (sorted(seen.items()), sorted(expected_rows(run).items()))
    for now, symbol, row_time in recorder.delivered:
        assert now == row_time, (symbol, now, row_time)
    times = [row_time for _, _, row_time in recorder.delivered]
    assert times == sorted(times), times


def trading_days(run):
    rows = run["rows"]
    time_column = "timestamp" if run["dataType"] == 1 else "tradeTime"
    days = sorted(set(rows[time_column].values.astype("datetime64[D]")))
    return [d for d in days if run["start"] <= d <= run.get("end", run["days"][-1])]


def check_daily_rows(run, daily):
    """One row per trading day, increasing, none dated 1970."""
    dates = list(daily["tradeDate"].values.astype("datetime64[D]"))
    assert all(d > np.datetime64("1971-01-01") for d in dates), dates
    assert dates == sorted(set(dates)), dates
    expected = trading_days(run)
    if run["kind"] == "credit" and expected:     # the credit account opens every weekday of its window
        expected = [d for d in WEEKDAYS if run["start"] <= d <= run.get("end", run["days"][-1])]
    assert dates == expected, (dates, expected)


def check_order_endings(recorder, trades):
    """Every order of the trade details ends in a final status, and onOrder heard it."""
    for order_id, rows in trades.groupby("orderId", sort=False):
        final = int(rows["orderStatus"].iloc[-1])
        assert final in FINAL_STATUSES, (order_id, rows["orderStatus"].tolist())
        heard = recorder.statuses.get(int(order_id), [])
        assert heard and heard[-1] == final, (order_id, rows["orderStatus"].tolist(), heard)


def signed_fills(trades, kind):
    """Per symbol the quantity the fills add to the position (long minus short for contracts)."""
    fills = trades[trades["orderStatus"].isin([0, 1])]
    held = defaultdict(float)
    for symbol, direction, qty in zip(fills["symbol"], fills["direction"], fills["tradeQty"]):
        if kind == "futures":
            held[(symbol, "long")] += {1: qty, 3: -qty}.get(direction, 0)
            held[(symbol, "short")] += {2: qty, 4: -qty}.get(direction, 0)
        else:
            held[(symbol, "long")] += qty if direction == 1 else -qty
    return held


def check_positions(run, recorder, trades, daily):
    """Positions are the fills' sum, in getPosition and in the last day's getDailyPosition; equity
    is cash plus positions; no fill left a cash account below 0."""
    kind = run["kind"]
    engine = recorder.engine
    held = signed_fills(trades, kind)
    positions = cv.plugin_backtest_getPosition(engine).to_pandas()
    for symbol in run["symbols"]:
        mine = positions[positions["symbol"] == symbol]
        long_now = float(mine["longPosition"].sum()) if len(mine) else 0.0
        assert abs(long_now - held.get((symbol, "long"), 0.0)) < EPS, (symbol, long_now, dict(held))
        if kind == "futures":
            short_now = float(mine["shortPosition"].sum()) if len(mine) else 0.0
            assert abs(short_now - held.get((symbol, "short"), 0.0)) < EPS, (symbol, short_now, dict(held))
    if len(daily):
        last_day = daily["tradeDate"].iloc[-1]
        per_day = cv.plugin_backtest_getDailyPosition(engine).to_pandas()
        if len(per_day):
            today = per_day[per_day["tradeDate"] == last_day]
            for symbol, row in today.groupby("symbol"):
                assert abs(float(row["longPosition"].sum()) - held.get((symbol, "long"), 0.0)) < EPS, symbol
    if kind == "stock":
        assert ((daily["cash"] + daily["totalMarketValue"] - daily["totalEquity"]).abs() < 1e-6).all()
        if recorder.lowest_cash is not None:
            assert recorder.lowest_cash > -EPS, recorder.lowest_cash
    if kind == "futures":
        assert ((daily["cash"] + daily["margin"] - daily["totalEquity"]).abs() < 1e-6).all()


def check_ended_run(run, recorder):
    """A run ended for lack of cash holds a losing position, never one in profit."""
    positions = cv.plugin_backtest_getPosition(recorder.engine).to_pandas()
    floating = [c for c in positions.columns if "floating" in c.lower() or "pnl" in c.lower()]
    assert floating and (positions[floating].sum(axis=1) < 0).any(), (recorder.ended_by, positions.to_dict())


def check_stop_ends_the_run(run, recorder):
    """A maintenance stop ends the run with its message, also when the strategy caught it from
    submitOrder; the stopped day has one daily row."""
    caught = [e for e in recorder.errors if MARGIN_CALL in e]
    if caught:
        assert recorder.ended_by is not None and MARGIN_CALL in recorder.ended_by, (caught, recorder.ended_by)
    daily = cv.plugin_backtest_getDailyTotalPortfolios(recorder.engine).to_pandas()
    dates = list(daily["tradeDate"].values.astype("datetime64[D]"))
    assert dates == sorted(set(dates)), dates
    if len(daily):
        check_daily_sums(credit_kind(), daily)


def check_run(run, recorder):
    engine = recorder.engine
    if run["kind"] == "credit":
        check_stop_ends_the_run(run, recorder)
        if recorder.ended_by is not None and MARGIN_CALL in recorder.ended_by:
            return
    if recorder.ended_by is not None:
        check_ended_run(run, recorder)
        return
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    if run["kind"] == "multi":
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine, "strategy").to_pandas()
    else:
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
    check_deliveries(run, recorder)
    check_daily_rows(run, daily)
    check_order_endings(recorder, trades)
    if run["kind"] == "multi":
        check_daily_sums(multi_kind(), cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas())
    if run["kind"] in ("stock", "futures"):
        check_positions(run, recorder, trades, daily)


# ---- engines of every kind, for orders sent from every callback ----

MONDAY, TUESDAY, WEDNESDAY = WEEKDAYS[:3]
CRYPTO_BAR_TYPES = {"contractType": "INT", "symbol": "STRING", "tradeTime": "TIMESTAMP", "tradingDay": "DATE",
                    "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "close": "DOUBLE", "volume": "DOUBLE",
                    "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "amount": "DOUBLE"}
BOND_QUOTE_TYPES = {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP",
                    "bidSettlType": "INT[]", "bidQty": "LONG[]", "bidPrice": "DOUBLE[]", "bidYield": "DOUBLE[]",
                    "askSettlType": "INT[]", "askQty": "LONG[]", "askPrice": "DOUBLE[]", "askYield": "DOUBLE[]",
                    "tradePrice": "DOUBLE[]", "tradeQty": "LONG[]", "settlType": "INT[]", "yield": "DOUBLE[]"}
OPTION_BAR_TYPES = dict(CONTRACT_BAR_TYPES, underlyingPrice="DOUBLE")


class Kind:
    """One engine kind: its configuration and reference data, its quotation table over some days,
    and its orders. `price` is the quotes' price, `up` and `down` the day's limits (None: the kind
    quotes none), `lot` the quantity of one lot; the order takes a price and a signed lot count (a
    negative count sells, a fraction is an odd lot)."""

    def __init__(self, name, group, config, reference, price, tick, up, down, lot, quotes, order, account=None,
                 quote_callback="onBar", market=None, types=None):
        self.name, self.group, self.config, self.reference = name, group, config, reference
        # The kind's market order (an order of type 0 priced 0), when the harness sends one.
        self.market = market
        self.price, self.tick, self.up, self.down, self.lot = price, tick, up, down, lot
        self.quotes, self.order, self.account, self.quote_callback = quotes, order, account, quote_callback
        self.types = types

    def submit(self, engine, time, price, qty, direction, label, market=False):
        args = (np.int32(0), self.account) if self.account else ()
        order = self.market(time, qty, direction) if market else self.order(time, price, qty, direction)
        ids = cv.plugin_backtest_submitOrder(engine, order, label, *args)
        if hasattr(ids, "to_numpy"):
            ids = ids.to_numpy()
        return [int(i) for i in np.atleast_1d(ids)]

    def query(self, name, engine):
        """A query of the kind's account, for the queries that take the engine and the account alone."""
        function = getattr(cv, "plugin_backtest_" + name)
        return function(engine, self.account) if self.account else function(engine)

    def open_orders(self, engine):
        """How many orders of the kind's account are still open (the answer is a table, or an empty
        vector when none). The listing takes a symbol second: the account goes last, every symbol
        ("") and id (None) of it listed."""
        args = ("", None, "", False, self.account) if self.account else ()
        found = cv.plugin_backtest_backtestGetOpenOrders(engine, *args)
        return len(found.to_pandas()) if hasattr(found, "to_pandas") else len(found)


def minute_times(days, minutes=("09:31", "09:32", "14:59")):
    return [at(day, minute) for day in days for minute in minutes]


def bar_frame(days, symbol, close, up, down, volume=100_000, **columns):
    times = minute_times(days)
    frame = pd.DataFrame({"symbol": symbol, "tradeTime": times, "open": close, "low": close, "high": close,
                          "close": close, "volume": volume, "upLimitPrice": up, "downLimitPrice": down})
    for name, value in columns.items():
        frame[name] = value(frame) if callable(value) else value
    return frame


def ended(frame, types):
    return cv.convert_table(pd.concat([frame, frame.iloc[[-1]].assign(symbol="END")]).reset_index(drop=True), types)


def trading_day(frame):
    return frame["tradeTime"].values.astype("datetime64[D]")


def stock_kind(matching_mode=1):
    config = {"strategyGroup": "stock", "dataType": np.int32(3), "cash": 1e6, "commission": 0.0003, "tax": 0.001,
              "matchingMode": np.int32(matching_mode), "outputOrderInfo": True}
    return Kind(f"stock_mode{matching_mode}", "stock", config, lambda days: None, 10.0, 0.01, 11.0, 9.0, 100,
                lambda days: ended(bar_frame(days, "600000.XSHG", 10.0, 11.0, 9.0), BAR_TYPES),
                lambda t, p, q, d: ("600000.XSHG", t, np.int32(5), p, np.int64(q), np.int32(1 if d > 0 else 3)))


def credit_kind(matching_mode=1):
    config = {"strategyGroup": "securityCreditAccount", "dataType": np.int32(3), "cash": 1e6, "commission": 0.0003,
              "tax": 0.001, "lineOfCredit": 200_000.0, "marginTradingInterestRate": 0.08,
              "secuLendingInterestRate": 0.1, "maintenanceMargin": [0.0, 0.0, 0.0],
              "matchingMode": np.int32(matching_mode), "outputOrderInfo": True}

    def reference(days):
        return reference_of({"kind": "credit", "symbols": ["600000.XSHG"], "days": list(days),
                             "ratios": [0.7] * len(days)})
    return Kind(f"credit_mode{matching_mode}", "securityCreditAccount", config, reference, 10.0, 0.01, 11.0, 9.0,
                100, lambda days: ended(bar_frame(days, "600000.XSHG", 10.0, 11.0, 9.0), BAR_TYPES),
                # 1 and -1 buy and sell the collateral, 2 buys on margin, -2 sells short.
                lambda t, p, q, d: ("600000.XSHG", t, np.int32(5), p, np.int64(q),
                                    np.int32({1: 1, -1: 2, 2: 3, -2: 4}[d])))


def futures_kind():
    config = {"strategyGroup": "futures", "dataType": np.int32(3), "cash": 5e6, "outputOrderInfo": True}

    def quotes(days):
        frame = bar_frame(days, "IF2404", 3500.0, 3850.0, 3150.0, volume=200, symbolSource="CFFEX",
                          tradingDay=trading_day)
        return ended(frame[list(CONTRACT_BAR_TYPES)], CONTRACT_BAR_TYPES)
    return Kind("futures", "futures", config,
                lambda days: reference_of({"kind": "futures", "symbols": ["IF2404"]}), 3500.0, 0.2, 3850.0, 3150.0, 1,
                quotes, lambda t, p, q, d: ("IF2404", "CFFEX", t, np.int32(5), p, 0.0, np.int32(q),
                                            np.int32(1 if d > 0 else 2), np.int32(0)))


def option_kind():
    config = {"strategyGroup": "option", "dataType": np.int32(3), "cash": 1e6, "outputOrderInfo": True}

    def reference(days):
        frame = pd.DataFrame({
            "symbol": ["10006000"], "underlyingAssetType": np.array([1], dtype="int32"), "multiplier": [10000.0],
            "type": np.array([1], dtype="int32"), "strikePrice": [2.5], "marginRatio": [0.12], "tradeUnit": [1.0],
            "priceUnit": [1.0], "priceTick": [0.0001], "commission": [1.7],
            "deliveryCommissionMode": np.array([1], dtype="int32"),
            "lastTradingDay": np.array(["2024-12-31"], dtype="datetime64[D]"),
            "exerciseDate": np.array(["2024-12-31"], dtype="datetime64[D]"),
            "exerciseSettlementDate": np.array(["2024-12-31"], dtype="datetime64[D]")})
        types = {name: "DOUBLE" for name in frame.columns}
        types.update({"symbol": "STRING", "underlyingAssetType": "INT", "type": "INT", "deliveryCommissionMode": "INT",
                      "lastTradingDay": "DATE", "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"})
        return cv.convert_table(frame, types)

    def quotes(days):
        frame = bar_frame(days, "10006000", 0.1, 1.0, 0.0001, volume=100, symbolSource="XSHG",
                          tradingDay=trading_day, underlyingPrice=2.6)
        return ended(frame[list(OPTION_BAR_TYPES)], OPTION_BAR_TYPES)
    return Kind("option", "option", config, reference, 0.1, 0.0001, 1.0, 0.0001, 1, quotes,
                lambda t, p, q, d: ("10006000", "XSHG", t, np.int32(5), p, 0.0, np.int64(q),
                                    np.int32(1 if d > 0 else 2), np.int32(0)))


def multi_kind():
    config = {"strategyGroup": "multiAsset", "dataType": np.int32(3), "cash": {"stock": 1e6, "futures": 5e6},
              "multiAssetQuoteUnifiedInput": True, "outputOrderInfo": True}

    def quotes(days):
        frame = bar_frame(days, "IF2404", 3500.0, 3850.0, 3150.0, volume=200, symbolSource="CFFEX",
                          tradingDay=trading_day, assetType=1)
        types = dict(CONTRACT_BAR_TYPES, assetType="INT")
        return {"multiAsset": ended(frame[list(types)], types)}
    return Kind("multi", "multiAsset", config,
                lambda days: reference_of({"kind": "multi", "futures": ["IF2404"]}), 3500.0, 0.2, 3850.0, 3150.0, 1,
                quotes, lambda t, p, q, d: ("IF2404", "CFFEX", t, np.int32(5), p, 0.0, 0.0, np.int32(q),
                                            np.int32(1 if d > 0 else 2), 0.0, np.int32(0), None), account="futures")


def crypto_kind(account="spot", contract=None):
    """A crypto account's kind: spot, the perpetual (futures), a dated futures contract (contract 1,
    in the futures account) or an option."""
    symbol, contract = {("spot", None): ("BTCUSDT", 0), ("futures", None): ("BTCUSDT-PERP", 2),
                        ("futures", 1): ("BTCUSDT-240329", 1), ("option", None): ("BTC-240329-100-C", 3)}[
        (account, contract)]
    funding = cv.convert_table({"symbol": [], "settlementTime": [], "lastFundingRate": []},
                               {"symbol": "STRING", "settlementTime": "TIMESTAMP", "lastFundingRate": "DOUBLE"})
    config = {"strategyGroup": "cryptocurrency", "dataType": np.int32(3),
              "cash": {"spot": 1e6, "futures": 1e6, "option": 1e6}, "fundingRate": funding}

    def reference(days):
        return cv.convert_table(pd.DataFrame({
            "symbol": [symbol], "contractType": [contract], "contractSize": [1.0], "marginRatio": [0.1],
            "tradeUnit": [1.0], "takerRate": [0.001], "makerRate": [0.001], "deliveryCommissionMode": [2]}),
            {"contractType": "INT", "deliveryCommissionMode": "INT"})

    def quotes(days):
        frame = bar_frame(days, symbol, 100.0, 0.0, 0.0, volume=10.0, contractType=contract,
                          tradingDay=trading_day, amount=0.0)
        return ended(frame[list(CRYPTO_BAR_TYPES)], CRYPTO_BAR_TYPES)
    return Kind(f"crypto_{account}_{contract}", "cryptocurrency", config, reference, 100.0, 0.01, None, None, 1.0,
                quotes,
                lambda t, p, q, d: (symbol, "", t, np.int32(5), p, 0.0, 0.0, float(q),
                                    np.int32({1: 1, -1: 3, 2: 2, -2: 4}[d]), 0.0, np.int32(0), t), account=account,
                market=lambda t, q, d: (symbol, "", t, np.int32(0), 0.0, 0.0, 0.0, float(q),
                                        np.int32({1: 1, -1: 3, 2: 2, -2: 4}[d]), 0.0, np.int32(0), t))


def bond_reference(days):
    """The bond both bond kinds trade, B1: 2.5 % coupon, yearly, 2020 to 2030; and B2, quoted in
    the same table half a minute before each of B1's times, never traded."""
    return cv.convert_table({"symbol": ["B1", "B2"], "couponRate": [2.5, 3.0], "frequency": [1, 1],
                             "valueDate": np.array(["2020-01-02"] * 2, dtype="datetime64[D]"),
                             "maturityDate": np.array(["2030-01-02"] * 2, dtype="datetime64[D]")},
                            {"symbol": "STRING", "frequency": "INT"})


HALF_MINUTE = np.timedelta64(30_000, "ms")


def bond_kind():
    config = {"strategyGroup": "CFETSBond", "dataType": np.int32(2), "cash": 1e8, "outputOrderInfo": True}

    reference = bond_reference

    def quotes(days):
        frame = pd.DataFrame([{"symbol": symbol, "symbolSource": "X_BOND", "timestamp": time,
                               "bidSettlType": [1], "bidQty": [1_000_000], "bidPrice": [99.98], "bidYield": [2.61],
                               "askSettlType": [1], "askQty": [1_000_000], "askPrice": [100.02], "askYield": [2.59],
                               "tradePrice": [], "tradeQty": [], "settlType": [], "yield": []}
                              for t in minute_times(days) for symbol, time in (("B2", t - HALF_MINUTE), ("B1", t))])
        return ended(frame, BOND_QUOTE_TYPES)

    def order(t, p, q, d):
        bid, ask = ((p, q), (0.0, 0)) if d > 0 else ((0.0, 0), (p, q))
        return ("B1", t, np.int32(1), np.int32(1), bid[0], np.int64(bid[1]), ask[0], np.int64(ask[1]),
                np.int32(1 if d > 0 else 2), np.int64(0), "X_BOND")
    return Kind("bond", "CFETSBond", config, reference, 100.02, 0.01, None, None, 100_000, quotes, order,
                quote_callback="onSnapshot")


def stock_snapshot_kind():
    """Stock snapshots (dataType 1): each quote's last price and its first offer reach a buy at 10."""
    config = {"strategyGroup": "stock", "dataType": np.int32(1), "cash": 1e6, "commission": 0.0003, "tax": 0.001,
              "outputOrderInfo": True}

    def quotes(days):
        frame = pd.DataFrame([{"symbol": "600000.XSHG", "symbolSource": "XSHG", "timestamp": t, "lastPrice": 10.0,
                               "upLimitPrice": 11.0, "downLimitPrice": 9.0, "totalBidQty": 1000,
                               "totalOfferQty": 1000, "bidPrice": [9.99, 9.98], "bidQty": [500, 500],
                               "offerPrice": [10.0, 10.01], "offerQty": [500, 500]} for t in minute_times(days)])
        return ended(frame, SNAPSHOT_TYPES)
    return Kind("stock_snapshot", "stock", config, lambda days: None, 10.0, 0.01, 11.0, 9.0, 100, quotes,
                lambda t, p, q, d: ("600000.XSHG", t, np.int32(5), p, np.int64(q), np.int32(1 if d > 0 else 3)),
                quote_callback="onSnapshot", types=SNAPSHOT_TYPES)


TICK_TYPES = {"symbol": "STRING", "symbolSource": "INT", "timestamp": "TIMESTAMP", "sourceType": "INT",
              "orderType": "INT", "price": "DOUBLE", "qty": "LONG", "buyNo": "LONG", "sellNo": "LONG",
              "direction": "INT", "channelNo": "INT", "seqNum": "LONG", "lastPrice": "DOUBLE",
              "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
              "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"}


def stock_tick_kind():
    """Stock tick data with the exchange's snapshots (dataType 6): at each time a snapshot, then a
    resting buy at 9.99 and sell at 10.01 that later orders of the strategy can meet."""
    config = {"strategyGroup": "stock", "dataType": np.int32(6), "cash": 1e6, "commission": 0.0003, "tax": 0.001,
              "outputOrderInfo": True}

    def quotes(days):
        rows, seq = [], 0
        for t in minute_times(days):
            base = {"symbol": "600000.XSHG", "symbolSource": 0, "timestamp": t, "orderType": 2, "qty": 1000,
                    "buyNo": 0, "sellNo": 0, "channelNo": 1, "lastPrice": 10.0, "upLimitPrice": 11.0,
                    "downLimitPrice": 9.0, "totalBidQty": 1000, "totalOfferQty": 1000,
                    "bidPrice": [9.99], "bidQty": [1000], "offerPrice": [10.01], "offerQty": [1000]}
            for source, price, direction in ((2, 10.0, 0), (0, 9.99, 1), (0, 10.01, 2)):
                seq += 1
                rows.append(dict(base, sourceType=source, price=price, direction=direction, seqNum=seq,
                                 buyNo=seq if direction == 1 else 0, sellNo=seq if direction == 2 else 0))
        return ended(pd.DataFrame(rows), TICK_TYPES)
    return Kind("stock_tick", "stock", config, lambda days: None, 10.0, 0.01, 11.0, 9.0, 100, quotes,
                lambda t, p, q, d: ("600000.XSHG", t, np.int32(5), p, np.int64(q), np.int32(1 if d > 0 else 3)),
                quote_callback="onSnapshot", types=TICK_TYPES)


XSHG_BOND_TYPES = {
    "symbol": "STRING", "timestamp": "TIMESTAMP", "msgType": "INT", "symbolName": "STRING", "bidId": "INT",
    "bidTime": "TIMESTAMP", "bidParty": "STRING", "bidClean": "DOUBLE", "bidQty": "LONG", "bidDirty": "DOUBLE",
    "bidYield": "DOUBLE", "askId": "INT", "askTime": "TIMESTAMP", "askParty": "STRING", "askClean": "DOUBLE",
    "askQty": "LONG", "askDirty": "DOUBLE", "askYield": "DOUBLE", "accruedInterest": "DOUBLE",
    "tradeTime": "TIMESTAMP", "tradeClean": "DOUBLE", "tradeAccruedInterest": "DOUBLE", "tradeDirty": "DOUBLE",
    "yield": "DOUBLE", "tradeVolume": "INT", "tradeValue": "DOUBLE", "tradeType": "INT"}


def xshg_bond_kind():
    """Exchange bonds: per time one bid offer at 99.98, one ask at 100.02, and a trade at 100."""
    config = {"strategyGroup": "XSHGBond", "dataType": np.int32(2), "cash": 1e8, "outputOrderInfo": True}

    reference = bond_reference

    def quotes(days):
        rows, offer = [], 0
        # B2's offers of half a minute before and B1's offers are closed in one step, by B1's trade.
        steps = [(symbol, time, sides) for t in minute_times(days) for symbol, time, sides in (
            ("B2", t - HALF_MINUTE, ((99.97, None, None), (None, 100.03, None))),
            ("B1", t, ((99.98, None, None), (None, 100.02, None), (None, None, 100.0))))]
        for symbol, t, sides in steps:
            for bid, ask, trade in sides:
                offer += 1
                rows.append({"symbol": symbol, "timestamp": t, "msgType": 0 if trade is None else 1,
                             "symbolName": symbol, "bidId": offer if bid else None, "bidTime": t, "bidParty": "b",
                             "bidClean": bid, "bidQty": 1_000_000, "bidDirty": bid and bid + 1.2, "bidYield": 2.6,
                             "askId": offer if ask else None, "askTime": t, "askParty": "s", "askClean": ask,
                             "askQty": 1_000_000, "askDirty": ask and ask + 1.2, "askYield": 2.5,
                             "accruedInterest": 1.2, "tradeTime": t, "tradeClean": trade,
                             "tradeAccruedInterest": trade and 1.2, "tradeDirty": trade and trade + 1.2,
                             "yield": trade and 2.55, "tradeVolume": 100_000 if trade else None,
                             "tradeValue": trade and trade * 100_000, "tradeType": 0 if trade else None})
        frame = pd.DataFrame(rows)
        for column in ("bidId", "askId", "tradeVolume", "tradeType"):
            frame[column] = frame[column].astype("Int32")
        return ended(frame, XSHG_BOND_TYPES)

    def order(t, p, q, d):
        bid, ask = ((p, q), (0.0, 0)) if d > 0 else ((0.0, 0), (p, q))
        return ("B1", t, np.int32(1), np.int32(2), bid[0], np.int64(bid[1]), ask[0], np.int64(ask[1]),
                np.int32(1 if d > 0 else 2), np.int64(0), "CFFEX_BOND")
    return Kind("xshg_bond", "XSHGBond", config, reference, 100.02, 0.01, None, None, 100_000, quotes, order,
                quote_callback="onSnapshot", types=XSHG_BOND_TYPES)


KINDS = {"stock": stock_kind, "stock_mode3": lambda: stock_kind(3), "credit": credit_kind,
         "credit_mode3": lambda: credit_kind(3), "futures": futures_kind, "option": option_kind,
         "multi": multi_kind, "crypto_spot": crypto_kind, "crypto_futures": lambda: crypto_kind("futures"),
         "bond": bond_kind, "xshg_bond": xshg_bond_kind, "crypto_option": lambda: crypto_kind("option"),
         "crypto_dated": lambda: crypto_kind("futures", 1), "stock_snapshot": stock_snapshot_kind,
         "stock_tick": stock_tick_kind}


def create_kind(kind, name, days, callbacks):
    """An engine of `kind` over `days`, with the given callbacks (by their dictionary names)."""
    config = dict(kind.config, startDate=days[0], endDate=days[-1])
    return cv.plugin_backtest_createBacktester(name, config, callbacks, False, kind.reference(days))


def idle_engine(engines, kind, name, days):
    """An engine of `kind` over `days` whose quote callback does nothing, for calls made on it from
    outside a run; its name goes into `engines`, the list the tests' fixture drops."""
    engines.append(name)
    return create_kind(kind, name, days, {kind.quote_callback: cv.FunctionDef(lambda c, m, i=None: None)})


def plain(value):
    """An engine scalar or a NumPy number as a Python number."""
    if hasattr(value, "to_python"):
        value = value.to_python()
    return value.item() if isinstance(value, np.generic) else value


# ---- orders from every callback ----

PLANNED_FAILURE = "the strategy's planned failure"
AHEAD = np.timedelta64(20, "m")
CALLBACKS = ["initialize", "beforeTrading", "quote", "onOrder", "onTrade", "onTimer", "afterTrading", "finalize"]
# Kinds whose engines run an onTimer dictionary (the crypto and multi-asset engines take none; tick
# data run none and say so at creation).
TIMED_KINDS = {"stock", "stock_mode3", "stock_snapshot", "credit", "credit_mode3", "futures", "option", "bond",
               "xshg_bond"}
# What submitOrder may raise for a generated order: an order that needs a last price (matching mode
# 3, a contract's margin) before the first quotation.
CALLBACK_REFUSALS = ("has not been received yet",)


@st.composite
def callback_order_runs(draw, kind_name):
    """A run of `kind_name` over one to three days and orders sent from any callback: each order is
    (callback, lots, ticks from the quotes' price, side, market, ahead); a lot count of 0.5 or 1.5 is
    an odd lot, a tick count of "up" or "down" a price beyond the day's limit; an order `ahead` is
    stamped 20 minutes after the callback's time."""
    days = WEEKDAYS[:draw(st.integers(1, 3))]
    callbacks = [c for c in CALLBACKS if c != "onTimer" or kind_name in TIMED_KINDS]
    # A crypto market order (type 0, priced 0) in any direction of its account: 2 and -2 open and
    # close a short.
    markets = [False, True] if kind_name.startswith("crypto") else [False]
    sides = [1, -1, 2, -2] if kind_name in ("crypto_futures", "crypto_dated", "crypto_option", "credit",
                                            "credit_mode3") else [1, -1]
    plan = draw(st.lists(st.tuples(st.sampled_from(callbacks), st.sampled_from([1, 2, 0.5, 1.5]),
                                   st.sampled_from([-3, 0, 2, 5, "up", "down"]), st.sampled_from(sides),
                                   st.sampled_from(markets), st.sampled_from([False, False, True])),
                         min_size=1, max_size=8))
    # An order stamped ahead is a buy under the quotes' price: it rests, and holds nothing back.
    plan = [entry[:2] + (-3, 1, False, True) if entry[5] else entry for entry in plan]
    # The run ends with an "END" row or with appendEndMarker; afterTrading or finalize may raise
    # on the last day.
    return {"kind": kind_name, "days": days, "plan": plan,
            "ending": draw(st.sampled_from(["END row", "appendEndMarker"])),
            "raise_in": draw(st.sampled_from([None, None, "afterTrading", "finalize"]))}


class CallbackOrders:
    """Sends each planned order once, from the first call of its callback that comes; records every
    id, every onOrder status and the quotations' time."""

    def __init__(self, kind, run):
        self.kind, self.run = kind, run
        self.waiting = list(enumerate(run["plan"]))
        self.ids, self.statuses, self.errors = [], defaultdict(list), []
        # The ids of the orders stamped ahead; per quotation call, the context's time and the time
        # of the quote it shows (a quote of its own fields) or None.
        self.ahead_ids, self.clock = [], []
        self.day = -1
        self.failure = None
        self.quoted = False
        self.now = at(run["days"][0], "09:30")
        # The trade dates on which the 09:32 timer ran.
        self.timer_days = []

    def price(self, ticks):
        kind = self.kind
        if ticks == "up":
            return round((kind.up or kind.price * 1.2) + 2 * kind.tick, 6)
        if ticks == "down":
            return round(max((kind.down or kind.price * 0.8) - 2 * kind.tick, kind.tick), 6)
        return round(kind.price + ticks * kind.tick, 6)

    def send(self, context, callback):
        for entry in list(self.waiting):
            # An order sent here may call this again (onOrder): what that call sent is gone.
            if entry[1][0] != callback or entry not in self.waiting:
                continue
            self.waiting.remove(entry)
            _, lots, ticks, side, market, ahead = entry[1]
            qty = lots * self.kind.lot
            qty = qty if self.kind.group == "cryptocurrency" else max(1, int(round(qty)))
            price = self.price(ticks)
            stamp = self.now + AHEAD if ahead else self.now
            try:
                ids = self.kind.submit(context["engine"], stamp, price, qty, side, callback, market)
                self.ids.extend(ids)
                if ahead:
                    self.ahead_ids.extend(ids)
            except RuntimeError as error:
                # Before the first quotation a market order has no price.
                unpriced = not self.quoted and "order price should greater than zero." in str(error)
                if not unpriced and not any(text in str(error) for text in CALLBACK_REFUSALS):
                    self.errors.append((callback, str(error)))

    def callbacks(self):
        f = cv.FunctionDef

        def quote(context, msg, indicators):
            self.now = np.datetime64(context["tradeTime"].to_python(), "ms")
            shown = np.datetime64(msg["timestamp"].to_python(), "ms") if "timestamp" in msg else None
            self.clock.append((self.now, shown))
            self.quoted = True
            self.send(context, "quote")

        def day_start(context):
            self.day += 1
            self.now = at(self.run["days"][min(self.day, len(self.run["days"]) - 1)], "09:30")
            self.send(context, "beforeTrading")

        def on_order(context, orders):
            for o in as_list(orders):
                self.statuses[int(o["orderId"].to_python())].append(int(o["status"].to_python()))
            self.send(context, "onOrder")

        def ending(name):
            def callback(context):
                self.send(context, name)
                last_day = self.day >= len(self.run["days"]) - 1
                if self.run["raise_in"] == name and (name == "finalize" or last_day):
                    raise ValueError(PLANNED_FAILURE)
            return f(callback)

        made = {"initialize": f(lambda context: self.send(context, "initialize")), "beforeTrading": f(day_start),
                self.kind.quote_callback: f(quote), "onOrder": f(on_order),
                "onTrade": f(lambda context, trades: self.send(context, "onTrade")),
                "afterTrading": ending("afterTrading"), "finalize": ending("finalize")}
        if self.run["kind"] in TIMED_KINDS:
            import datetime
            def on_timer(context, msg, indicators):
                self.timer_days.append(str(context["tradeDate"]))
                self.send(context, "onTimer")
            timer = f(on_timer)
            made["onTimer"] = cv.convert_dictionary({datetime.time(9, 32): timer}, "SECOND", "ANY", True)
        return made


def run_callback_orders(run, name):
    """Runs the plan; a planned failure must leave the call that ran it, and every later call must
    be refused naming it."""
    kind = KINDS[run["kind"]]()
    recorder = CallbackOrders(kind, run)
    engine = create_kind(kind, name, run["days"], recorder.callbacks())
    quotes = kind.quotes(run["days"])
    calls = [lambda: cv.plugin_backtest_appendQuotationMsg(engine, quotes)]
    if run["ending"] == "appendEndMarker":
        without_end = {k: v.to_pandas().iloc[:-1] for k, v in quotes.items()} if isinstance(quotes, dict) \
            else quotes.to_pandas().iloc[:-1]
        types = {k: {c: str(t) for c, t in zip(v.columns, v.dtypes)} for k, v in without_end.items()} \
            if isinstance(without_end, dict) else None
        table = ({k: cv.convert_table(v.reset_index(drop=True), kind_types(kind)) for k, v in without_end.items()}
                 if types is not None else cv.convert_table(without_end.reset_index(drop=True), kind_types(kind)))
        calls = [lambda: cv.plugin_backtest_appendQuotationMsg(engine, table),
                 lambda: cv.plugin_backtest_appendEndMarker(engine)]
    failure = None
    for call in calls:
        try:
            call()
        except Exception as error:      # noqa: BLE001 - the planned failure is a ValueError
            assert run["raise_in"] is not None and PLANNED_FAILURE in str(error), error
            failure = str(error)
            break
    recorder.failure = failure
    if run["raise_in"] is not None and failure is not None:
        for later in (lambda: cv.plugin_backtest_appendEndMarker(engine),
                      lambda: kind.submit(engine, recorder.now, kind.price, kind.lot, 1, "later")):
            try:
                later()
            except RuntimeError as refusal:
                assert str(refusal).startswith("[PLUGIN::BACKTEST] The engine was terminated due to receiving an "
                                               "error.(Error msg: ") and PLANNED_FAILURE in str(refusal), refusal
            else:
                raise AssertionError("a call after the failed end was taken")
    return kind, recorder, engine


def kind_types(kind):
    """The column types of the kind's quotation table."""
    if kind.types is not None:
        return kind.types
    return {"stock": BAR_TYPES, "securityCreditAccount": BAR_TYPES, "futures": CONTRACT_BAR_TYPES,
            "option": OPTION_BAR_TYPES, "multiAsset": dict(CONTRACT_BAR_TYPES, assetType="INT"),
            "cryptocurrency": CRYPTO_BAR_TYPES, "CFETSBond": BOND_QUOTE_TYPES}[kind.group]


def check_callback_orders(kind, recorder, engine):
    """Every order reaches exactly one final status, which onOrder heard; none is open or holds cash
    after the run; no fill beyond the day's limits nor of an odd lot of a buy; every daily row adds
    up."""
    assert recorder.errors == [], recorder.errors
    check_clock(recorder)
    if recorder.failure is not None:
        return      # the run ended on the strategy's error: what is open stays as it was
    if recorder.run["kind"] in TIMED_KINDS:
        # A timer given runs once a day: an order planned from it is sent.
        assert len(recorder.timer_days) == len(recorder.run["days"]) == len(set(recorder.timer_days)), \
            recorder.timer_days
    trades = kind.query("getTradeDetails", engine).to_pandas()
    crypto = kind.group == "cryptocurrency"
    status = "status" if crypto and "status" in trades else "orderStatus"
    final = {1, 2, -1, -3}
    rows = trades[trades["orderId"].isin(recorder.ids)]
    for order_id in recorder.ids:
        mine = rows[rows["orderId"] == order_id]
        endings = [s for s in mine[status] if s in final]
        assert len(endings) == 1, (order_id, mine[status].tolist())
        heard = recorder.statuses.get(order_id, [])
        assert endings[0] in heard, (order_id, endings, heard)
    assert kind.open_orders(engine) == 0
    if not crypto:
        # Every other engine drops what is open at the day's end: at that day's last quote, not
        # at the next day's first.
        dropped = rows[rows[status] == -3]
        assert (dropped["tradeTime"].dt.normalize() == dropped["sendTime"].dt.normalize()).all(), dropped
    fills = rows[rows[status].isin([0, 1]) & (rows["tradeQty"] > 0)]
    if kind.up is not None:
        assert ((fills["tradePrice"] <= kind.up + 1e-9) & (fills["tradePrice"] >= kind.down - 1e-9)).all(), fills
    if kind.group in ("stock", "securityCreditAccount"):
        # A buy, and on credit any opening order (a short sale too) and a buy-back, of an odd lot
        # is refused.
        whole_lots = [1, 3, 4, 8] if kind.group == "securityCreditAccount" else [1]
        odd = rows[rows["direction"].isin(whole_lots) & (rows["orderQty"] % 100 != 0)]
        endings = odd.groupby("orderId")[status].last()
        # An order stamped ahead whose time no quote of the continuous session follows is never
        # checked: it ends open at the day's end.
        unchecked = endings.index.isin(recorder.ahead_ids) & (endings == -3)
        assert (endings[~unchecked] == -1).all(), odd
    daily = kind.query("getDailyTotalPortfolios", engine).to_pandas()
    if kind.group == "multiAsset":
        check_daily_sums(kind, cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas())
    elif kind.group == "option":
        check_daily_sums(kind, daily.assign(shortFloating=short_floating(kind, engine, daily)))
    else:
        check_daily_sums(kind, daily)
    cash = float(plain(kind.query("getAvailableCash", engine)))
    if len(daily) and kind.group in ("stock", "CFETSBond", "XSHGBond"):
        assert abs(cash - daily["cash"].iloc[-1]) < 1e-4, (cash, daily["cash"].iloc[-1])


def check_ahead_holds_back_nothing(run, recorder, engine, name):
    """Orders stamped ahead of their callback's time hold back no other order: the run again without
    them gives every other order the same rows. Compared where the orders ahead filled nothing and
    no order is sent from onOrder or onTrade (those calls depend on the orders ahead)."""
    if not recorder.ahead_ids or recorder.failure is not None:
        return
    if any(entry[0] in ("onOrder", "onTrade") for entry in run["plan"]):
        return
    kind = recorder.kind

    def rows_of(engine, ids):
        trades = kind.query("getTradeDetails", engine).to_pandas()
        status = "status" if "orderStatus" not in trades else "orderStatus"
        columns = [status, "tradeTime", "tradePrice", "tradeQty"]
        return trades, [[tuple(r) for r in trades.loc[trades["orderId"] == i, columns].itertuples(index=False)]
                        for i in ids], status

    trades, _, status = rows_of(engine, [])
    ahead = trades[trades["orderId"].isin(recorder.ahead_ids)]
    if (ahead[status].isin([0, 1]) & (ahead["tradeQty"] > 0)).any():
        return
    others = [i for i in recorder.ids if i not in recorder.ahead_ids]
    _, with_ahead, _ = rows_of(engine, others)
    alone_run = dict(run, plan=[entry for entry in run["plan"] if not entry[5]])
    try:
        _, alone, alone_engine = run_callback_orders(alone_run, name)
        assert len(alone.ids) == len(others), (alone.ids, others)
        _, without_ahead, _ = rows_of(alone_engine, alone.ids)
    finally:
        if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine(name)
    assert with_ahead == without_ahead, (with_ahead, without_ahead)


def check_clock(recorder):
    """The strategy's clock never goes back, and a quote of its own fields is shown at its own time."""
    times = [now for now, _ in recorder.clock]
    assert times == sorted(times), recorder.clock
    assert all(shown is None or shown == now for now, shown in recorder.clock), recorder.clock


def check_daily_sums(kind, daily):
    """Every daily row adds up: equity = cash + market value, plus each engine's own terms."""
    if not len(daily):
        return
    daily = daily.copy()
    for column in daily.columns:
        if daily[column].dtype == object and column not in ("accountType", "assetType"):
            daily[column] = daily[column].astype(float)
    if kind.group in ("stock", "CFETSBond", "XSHGBond"):
        rest = daily["cash"] + daily["totalMarketValue"]
    elif kind.group == "futures":
        rest = daily["cash"] + daily["margin"]
    elif kind.group == "securityCreditAccount":
        # Interest and the lending fee are owed until paid; the short-sale surplus stays outside.
        rest = daily["availableCash"] + daily["totalMarketValue"] - daily["financialFee"] - daily["secuLendingFee"]
    elif kind.group == "cryptocurrency":
        assert ((daily["floatingPnl"] + daily["realizedPnl"] - daily["totalPnl"]).abs() < 1e-6).all(), daily
        rest = daily["cash"] + daily["marketValue"]
        if kind.account != "spot":
            rest = rest + daily["margin"] + daily["floatingPnl"]
    elif kind.group == "option":
        assert ((daily["floatingPnl"] + daily["realizedPnl"] - daily["totalPnl"]).abs() < 1e-6).all(), daily
        # A long's premium is paid from cash and booked in realizedPnl, so what cash and margin hold
        # is the initial cash plus realizedPnl; the long options count again at their value.
        initial = kind.config["cash"]
        assert ((daily["cash"] + daily["margin"] - initial - daily["realizedPnl"]).abs() < 1e-6).all(), daily
        rest = daily["cash"] + daily["margin"] + daily["totalMarketValue"] + daily["shortFloating"]
    elif kind.group == "multiAsset":
        # The strategy's row: its cash (the shared cash, or the accounts' sum) plus the margin and
        # the market value of every account.
        strategy = daily[daily["assetType"] == "strategy"]
        rest = strategy["cash"] + strategy["margin"] + strategy["totalMarketValue"]
        assert ((rest - strategy["totalEquity"]).abs() < 1e-6).all(), daily
        accounts = daily[daily["assetType"] != "strategy"]
        if accounts["totalEquity"].isna().all():
            return      # shared cash: only the strategy's row has an equity
        stock = accounts["assetType"] == "stocks"
        rest = accounts["cash"] + accounts["margin"].where(~stock, accounts["totalMarketValue"])
        assert ((rest - accounts["totalEquity"]).abs() < 1e-6).all(), daily
        whole = accounts.groupby("tradeDate")["totalEquity"].sum()
        assert ((whole - strategy.set_index("tradeDate")["totalEquity"]).abs() < 1e-6).all(), daily
        return
    else:
        return
    assert ((rest - daily["totalEquity"]).abs() < 1e-6).all(), daily


def short_floating(kind, engine, daily):
    """Per daily row the short options' profit at the quotes' price, from that day's positions."""
    positions = kind.query("getDailyPosition", engine).to_pandas()
    multiplier = kind.reference(None).to_pandas()["multiplier"].iloc[0]
    if not len(positions):
        return 0.0
    profit = (positions["shortPositionAvgPrice"] - kind.price) * positions["shortPosition"] * multiplier
    per_day = profit.groupby(positions["tradeDate"]).sum()
    return daily["tradeDate"].map(per_day).fillna(0.0).to_numpy()
