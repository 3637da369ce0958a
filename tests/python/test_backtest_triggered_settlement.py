"""Simulated trading (isBacktestMode false) settles a day when the strategy calls
triggerDailySettlement: each day once. A second call before the next day's quotations is refused,
on every engine that takes the call, instead of writing the day's row again (and charging a credit
account's interest again)."""
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

# The kinds whose engines take isBacktestMode (the crypto engine has no simulated trading).
KINDS = [name for name in inv.KINDS if not name.startswith("crypto")]


def without_end(kind, quotes):
    def cut(table):
        return cv.convert_table(table.to_pandas().iloc[:-1].reset_index(drop=True), inv.kind_types(kind))
    return {key: cut(table) for key, table in quotes.items()} if isinstance(quotes, dict) else cut(quotes)


def settling_engine(engines, kind_name, name, days, simulated=True):
    """An engine of the kind over `days`, in simulated trading unless told otherwise; returns the
    kind, the engine, and the list of the trade dates its afterTrading saw."""
    kind = inv.KINDS[kind_name]()
    if simulated:
        kind.config = dict(kind.config, isBacktestMode=False)
    engines.append(name)
    settled = []
    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: cv.FunctionDef(lambda context, msg, indicators: None),
        "afterTrading": cv.FunctionDef(lambda context: settled.append(str(context["tradeDate"])))})
    return kind, engine, settled


@pytest.mark.parametrize("kind_name", KINDS)
def test_a_day_settles_once(engines, kind_name):
    days = inv.WEEKDAYS[:2]
    kind, engine, settled = settling_engine(engines, kind_name, f"triggered_{kind_name}", days)
    cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, kind.quotes(days[:1])))
    cv.plugin_backtest_triggerDailySettlement(engine)
    with pytest.raises(RuntimeError) as again:
        cv.plugin_backtest_triggerDailySettlement(engine)
    assert str(again.value) == ("[PLUGIN::BACKTEST] The trading day 2024.03.04 is settled already: "
                                "triggerDailySettlement settles a day once, after its quotations.")
    # The next day's quotations open a day the call settles.
    cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, kind.quotes(days[1:])))
    cv.plugin_backtest_triggerDailySettlement(engine)
    assert settled == ["2024.03.04", "2024.03.05"]
    daily = kind.query("getDailyTotalPortfolios", engine).to_pandas()
    if kind.group == "multiAsset":
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()
        daily = daily[daily["assetType"] == "strategy"]
    assert daily["tradeDate"].dt.strftime("%Y.%m.%d").tolist() == settled


# Every engine that takes the call, the multi-asset engine in both input forms.
CRYPTO = [name for name in inv.KINDS if name.startswith("crypto")]
TRIGGERED = KINDS + ["multi_per_asset", "snapshot_bars_1", "snapshot_bars_2", "stock_tick_periods"]

# The price columns of every kind's quotes: the day's last quote time moves them up 2 %, so that a day
# valued at the quotes before it shows.
PRICE_COLUMNS = ("open", "low", "high", "close", "lastPrice", "price", "bidPrice", "offerPrice", "askPrice",
                 "bidClean", "askClean", "tradeClean", "bidDirty", "askDirty", "tradeDirty")


def raised(value):
    if isinstance(value, (list, np.ndarray)):
        return [round(v * 1.02, 4) for v in value]
    return value if value is None or pd.isna(value) else round(value * 1.02, 4)


def raised_last_time(frame):
    frame = frame.copy()
    time = "tradeTime" if "tradeTime" in frame and "timestamp" not in frame else "timestamp"
    last = frame[time] == frame[time].max()
    for column in PRICE_COLUMNS:
        if column in frame:
            frame[column] = [raised(value) if is_last else value for value, is_last in zip(frame[column], last)]
    return frame, frame[time].max()


def kind_of(kind_name):
    """The kind, in simulated trading; besides the
    shared kinds: "multi_per_asset", the multi-asset engine given one table per account,
    "snapshot_bars_1" and "_2", stock snapshots building bars, "stock_tick_periods", tick records."""
    if kind_name.startswith("snapshot_bars"):
        # Snapshots that also build one-minute bars (callbackForSnapshot 1) or only bars (2).
        mode = int(kind_name[-1])
        kind = inv.KINDS["stock_snapshot"]()
        kind.config = dict(kind.config, callbackForSnapshot=np.int32(mode), frequency=np.int32(60_000))
        snapshots = kind.quotes
        kind.types = dict(inv.SNAPSHOT_TYPES, open="DOUBLE", close="DOUBLE", low="DOUBLE", high="DOUBLE",
                          volume="LONG")
        kind.quotes = lambda days: cv.convert_table(snapshots(days).to_pandas().assign(
            open=lambda f: f["lastPrice"], close=lambda f: f["lastPrice"], low=lambda f: f["lastPrice"],
            high=lambda f: f["lastPrice"], volume=100), kind.types)
        kind.quote_callback = "onSnapshot" if mode == 1 else "onBar"
    elif kind_name == "stock_tick_periods":
        # Tick records without snapshots (dataType 5), handed on once per minute.
        kind = inv.KINDS["stock_tick"]()
        kind.config = dict(kind.config, dataType=np.int32(5), frequency=np.int32(60_000))
        records = kind.quotes
        kind.types = {name: inv.TICK_TYPES[name] for name in list(inv.TICK_TYPES)[:12]}
        kind.quotes = lambda days: cv.convert_table(
            records(days).to_pandas().query("sourceType != 2")[list(kind.types)].reset_index(drop=True), kind.types)
    elif kind_name != "multi_per_asset":
        kind = inv.KINDS[kind_name]()
    else:
        kind = inv.KINDS["multi"]()
        kind.config = dict(kind.config, multiAssetQuoteUnifiedInput=False)
        unified = kind.quotes
        kind.quotes = lambda days: {"futures": cv.convert_table(
            unified(days)["multiAsset"].to_pandas()[list(inv.CONTRACT_BAR_TYPES)], inv.CONTRACT_BAR_TYPES)}
        kind.types = inv.CONTRACT_BAR_TYPES
    kind.config = dict(kind.config, isBacktestMode=False)
    return kind


def day_tables(kind, day, split):
    """One day's quotes without an "END" row, in one table, in one table per time, or with the last
    time's rows cut over two tables (its last row apart)."""
    quotes = kind.quotes([day])
    key = next(iter(quotes)) if isinstance(quotes, dict) else None
    frame = (quotes[key] if key else quotes).to_pandas().iloc[:-1].reset_index(drop=True)
    frame, last_time = raised_last_time(frame)
    time = "tradeTime" if "tradeTime" in frame and "timestamp" not in frame else "timestamp"
    if split == "one":
        parts = [frame]
    elif split == "per_time":
        parts = [group for _, group in frame.groupby(time, sort=True)]
    else:
        last = frame[frame[time] == last_time]
        # A time of one row: that row alone in the second table.
        cut = min(len(frame) - 1, len(frame) - len(last) + max(1, len(last) // 2))
        parts = [frame.iloc[:cut], frame.iloc[cut:]]
    tables = [cv.convert_table(part.reset_index(drop=True), inv.kind_types(kind)) for part in parts if len(part)]
    return [{key: table} if key else table for table in tables], inv.ms(last_time)


def daily_rows(kind, engine):
    daily = kind.query("getDailyTotalPortfolios", engine)
    if kind.group == "multiAsset":
        daily = cv.plugin_backtest_getDailyTotalPortfolios(engine)
    frame = daily.to_pandas() if hasattr(daily, "to_pandas") else pd.DataFrame(daily)
    if kind.group == "multiAsset":
        frame = frame[frame["assetType"] == "strategy"]
    return frame.reset_index(drop=True)


def run_day(engines, kind_name, name, ended_by, split):
    """Simulated trading over two days, the first of which ends by the strategy's trigger or by the
    next day's first quote; its strategy buys at its first quote and again at its last. Returns what
    it saw (each quote time, and "afterTrading"), the statuses of the order sent at the last quote,
    and the first day's daily row."""
    kind = kind_of(kind_name)
    engines.append(name)
    days = inv.WEEKDAYS[:2]
    tables, last_time = day_tables(kind, days[0], split)
    seen, statuses, last_orders = [], {}, []

    def on_quote(context, msg, indicators):
        now = inv.ms(context["tradeTime"])
        first = not any(isinstance(event, int) for event in seen)
        seen.append(now)
        if first or (now == last_time and not last_orders):
            ids = kind.submit(context["engine"], context["tradeTime"], kind.price, 1, 1, "buy")
            if now == last_time:
                last_orders.extend(ids)

    def on_order(context, orders):
        for order in inv.as_list(orders):
            statuses.setdefault(int(order["orderId"].to_python()), []).append(int(order["status"].to_python()))

    callbacks = {kind.quote_callback: cv.FunctionDef(on_quote), "onOrder": cv.FunctionDef(on_order),
                 "afterTrading": cv.FunctionDef(lambda context: seen.append("afterTrading"))}
    if kind.quote_callback == "onSnapshot" and kind.config.get("callbackForSnapshot") == 1:
        callbacks["onBar"] = cv.FunctionDef(
            lambda context, msg, indicators: seen.append(("bar", inv.ms(context["tradeTime"]))))
    engine = inv.create_kind(kind, name, days, callbacks)
    for table in tables:
        cv.plugin_backtest_appendQuotationMsg(engine, table)
    if ended_by == "trigger":
        cv.plugin_backtest_triggerDailySettlement(engine)
    else:
        cv.plugin_backtest_appendQuotationMsg(engine, day_tables(kind, days[1], "per_time")[0][0])
    return seen, [statuses.get(i, []) for i in last_orders], daily_rows(kind, engine).iloc[:1], last_time


@pytest.mark.parametrize("split", ["one", "per_time", "last_time_cut"])
@pytest.mark.parametrize("kind_name", TRIGGERED)
def test_the_trigger_hands_on_the_days_last_quotes_first(engines, kind_name, split):
    """The day's last quote time, held back until a later time comes, reaches the strategy and the
    simulator before the triggered settlement: an order sent there is taken, and the day is valued at
    its last quotes, as when the next day's first quote ends the day."""
    seen, last_statuses, daily, last_time = run_day(engines, kind_name, f"held_{kind_name}_{split}", "trigger", split)
    assert "afterTrading" in seen and last_time in seen[:seen.index("afterTrading")], seen
    assert seen[-1] == "afterTrading", seen
    reference_seen, statuses, reference, _ = run_day(engines, kind_name, f"next_{kind_name}_{split}", "next_day", split)
    assert seen == reference_seen[:reference_seen.index("afterTrading") + 1]
    numbers = [c for c in reference.columns if pd.api.types.is_numeric_dtype(reference[c])]
    pd.testing.assert_frame_equal(daily[numbers], reference[numbers])
    # Taken as there (refused, it would only be rejected: "matching has ended").
    assert last_statuses and last_statuses == statuses


@pytest.mark.parametrize("kind_name", TRIGGERED)
def test_rows_of_a_settled_day_are_refused(engines, kind_name):
    """A row of the day the trigger settled, appended after it, belongs to no open day: its table is
    refused before any of its rows runs (and, as every refused table, ends the run)."""
    kind = kind_of(kind_name)
    name = f"late_{kind_name}"
    engines.append(name)
    days = inv.WEEKDAYS[:2]
    tables, _ = day_tables(kind, days[0], "last_time_cut")
    seen = []
    on_quote = cv.FunctionDef(lambda context, msg, indicators: seen.append(inv.ms(context["tradeTime"])))
    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: on_quote, "onBar": on_quote,
        "afterTrading": cv.FunctionDef(lambda context: seen.append("afterTrading"))})
    for table in tables[:-1]:
        cv.plugin_backtest_appendQuotationMsg(engine, table)
    cv.plugin_backtest_triggerDailySettlement(engine)
    before = list(seen)
    with pytest.raises(RuntimeError) as late:
        cv.plugin_backtest_appendQuotationMsg(engine, tables[-1])
    assert str(late.value).startswith("[PLUGIN::BACKTEST] The trading day 2024.03.04 is settled already: "
                                      "triggerDailySettlement ended its quotations, but row 0 (")
    assert seen == before


@pytest.mark.parametrize("kind_name", ["stock", "stock_tick", "multi_per_asset"])
def test_a_day_settled_from_its_last_quotes_is_settled_once(engines, kind_name):
    """The strategy may settle the day itself from the last quotes the trigger hands on: the trigger
    then has nothing left to settle, and the day gets one daily row."""
    kind = kind_of(kind_name)
    name = f"inner_{kind_name}"
    engines.append(name)
    days = inv.WEEKDAYS[:1]
    tables, last_time = day_tables(kind, days[0], "one")
    settled = []

    def on_quote(context, msg, indicators):
        if inv.ms(context["tradeTime"]) == last_time:
            cv.plugin_backtest_triggerDailySettlement(context["engine"])

    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: cv.FunctionDef(on_quote),
        "afterTrading": cv.FunctionDef(lambda context: settled.append(str(context["tradeDate"])))})
    for table in tables:
        cv.plugin_backtest_appendQuotationMsg(engine, table)
    cv.plugin_backtest_triggerDailySettlement(engine)
    assert settled == ["2024.03.04"]
    assert len(daily_rows(kind, engine)) == 1


@pytest.mark.parametrize("mode", [False, True])
@pytest.mark.parametrize("kind_name", CRYPTO)
def test_the_mode_is_refused_where_no_isBacktestMode_is_read(engines, kind_name, mode):
    """The crypto engine reads no isBacktestMode (its loop settles each day itself, once): the call
    that would set it after creation is refused as the key is ignored, and no day is settled on demand."""
    kind = inv.KINDS[kind_name]()
    name = f"mode_{kind_name}_{mode}"
    engines.append(name)
    engine = inv.create_kind(kind, name, inv.WEEKDAYS[:1], {kind.quote_callback: cv.FunctionDef(lambda c, m, i: None)})
    with pytest.raises(RuntimeError) as refused:
        cv.plugin_backtest_setSimulatorTradingMode(engine, mode)
    assert str(refused.value) == ("[PLUGIN::BACKTEST] setSimulatorTradingMode is not supported by the cryptocurrency "
                                  "engine: it reads no isBacktestMode and settles each trading day itself.")
    with pytest.raises(RuntimeError) as settled:
        cv.plugin_backtest_triggerDailySettlement(engine)
    assert str(settled.value) == ("[PLUGIN::BACKTEST] Not support to invoke triggerDailySettlement when "
                                  "isBacktestMode is true.")


OPTIMIZE_NEEDS_BACKTEST_MODE = "Can't enable indicator optimize when isBacktestMode is false."
BACKTEST_MODE_KEYS = [
    ({"enableIndicatorOptimize": True}, OPTIMIZE_NEEDS_BACKTEST_MODE),
    ({"enableIndicatorOptimize": True, "dataRetentionWindow": "20"}, OPTIMIZE_NEEDS_BACKTEST_MODE),
    ({"enableIndicatorOptimize": True, "dataRetentionWindow": "None"}, OPTIMIZE_NEEDS_BACKTEST_MODE),
]


@pytest.mark.parametrize("kind_name", ["stock", "stock_snapshot", "credit", "futures", "option", "bond"])
@pytest.mark.parametrize("keys, text", BACKTEST_MODE_KEYS, ids=["optimize", "retention", "retention None"])
def test_simulated_trading_is_refused_to_batch_indicators_after_creation_too(engines, kind_name, keys, text):
    """enableIndicatorOptimize and dataRetentionWindow need backtest mode: refused at creation with
    isBacktestMode false, and so by the call that would switch to simulated trading afterwards; the
    engine stays in backtest mode."""
    kind = inv.KINDS[kind_name]()
    kind.config = dict(kind.config, **keys)
    name = f"optimized_{kind_name}_{next(iter(keys))}"
    engines.append(name)
    engine = inv.create_kind(kind, name, inv.WEEKDAYS[:1], {kind.quote_callback: cv.FunctionDef(lambda c, m, i: None)})
    with pytest.raises(RuntimeError) as refused:
        cv.plugin_backtest_setSimulatorTradingMode(engine, False)
    assert str(refused.value) == "[PLUGIN::BACKTEST] " + text
    cv.plugin_backtest_setSimulatorTradingMode(engine, True)
    with pytest.raises(RuntimeError) as settled:
        cv.plugin_backtest_triggerDailySettlement(engine)
    assert "when isBacktestMode is true" in str(settled.value)


@pytest.mark.parametrize("kind_name", ["stock", "credit", "futures", "option", "bond", "multi"])
@pytest.mark.parametrize("window, said", [("20", True), ("None", False), ("5d", True)])
def test_a_retention_window_without_indicator_optimize_bars_no_simulated_trading(engines, kind_name, window, said):
    """Without enableIndicatorOptimize the window is said unread: it then bars isBacktestMode false
    neither at creation nor by the call that switches to simulated trading, "None" written out alike."""
    kind = inv.KINDS[kind_name]()
    callbacks = {kind.quote_callback: cv.FunctionDef(lambda c, m, i: None)}
    for step, keys in enumerate(({"dataRetentionWindow": window}, {"dataRetentionWindow": window,
                                                                  "isBacktestMode": False})):
        kind.config = dict(inv.KINDS[kind_name]().config, **keys)
        name = f"window_{kind_name}_{step}"
        engines.append(name)
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            engine = inv.create_kind(kind, name, inv.WEEKDAYS[:1], callbacks)
        texts = [str(w.message) for w in caught]
        assert len(texts) == (1 if said else 0) and all(
            t.startswith("config key 'dataRetentionWindow' is not read by the ") and
            t.endswith(" engine without enableIndicatorOptimize and is ignored.") for t in texts), texts
        cv.plugin_backtest_setSimulatorTradingMode(engine, False)
        # Simulated trading is in force: the call is refused only for want of a day to settle.
        with pytest.raises(RuntimeError) as refusal:
            cv.plugin_backtest_triggerDailySettlement(engine)
        assert str(refusal.value) == NO_DAY_YET
        assert mode_shown(engine) is False


def mode_shown(engine):
    return cv.plugin_backtest_getConfig(engine).to_dict()["isBacktestMode"].to_python()


@pytest.mark.parametrize("kind_name", ["stock", "credit", "futures", "bond"])
def test_getConfig_reports_the_mode_in_force(engines, kind_name):
    """getConfig shows the isBacktestMode the engine runs under after setSimulatorTradingMode, given at
    creation or not; a refused switch leaves it as it was."""
    kind = inv.KINDS[kind_name]()
    name = f"mode_shown_{kind_name}"
    engines.append(name)
    engine = inv.create_kind(kind, name, inv.WEEKDAYS[:1], {kind.quote_callback: cv.FunctionDef(lambda c, m, i: None)})
    shown = []
    for mode in (False, True, False):
        cv.plugin_backtest_setSimulatorTradingMode(engine, mode)
        shown.append(mode_shown(engine))
    assert shown == [False, True, False]
    with pytest.raises(RuntimeError):
        cv.plugin_backtest_setSimulatorTradingMode(engine, 1)
    assert mode_shown(engine) is False


ENDED = "[PLUGIN::BACKTEST] The engine was terminated due to receiving the END quotation."


@pytest.mark.parametrize("ending", ["END row", "appendEndMarker"])
@pytest.mark.parametrize("mode_given", ["at creation", "after the end"])
@pytest.mark.parametrize("kind_name", KINDS)
def test_the_end_settles_the_last_day_once(engines, kind_name, mode_given, ending):
    """The end settles the last day: a trigger afterwards is refused as appends and orders are,
    whether simulated trading was given at creation or set once the run had ended, and the day keeps
    its one daily row and its one afterTrading."""
    days = inv.WEEKDAYS[:1]
    kind, engine, settled = settling_engine(engines, kind_name, f"ended_{kind_name}", days,
                                            simulated=mode_given == "at creation")
    if ending == "END row":
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(days))
    else:
        cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, kind.quotes(days)))
        cv.plugin_backtest_appendEndMarker(engine)
    if mode_given == "after the end":
        cv.plugin_backtest_setSimulatorTradingMode(engine, False)
    for _ in range(2):
        with pytest.raises(RuntimeError) as refusal:
            cv.plugin_backtest_triggerDailySettlement(engine)
        assert str(refusal.value) == ENDED
    assert settled == ["2024.03.04"]
    assert daily_rows(kind, engine)["tradeDate"].dt.strftime("%Y.%m.%d").tolist() == settled


# (days the strategy settles itself, how the run ends): the end settles the last day unless the
# strategy did.
END_AFTER_TRIGGER = [
    (["2024.03.04"], "END row"),
    (["2024.03.04"], "appendEndMarker"),
    (["2024.03.04", "2024.03.05"], "END row"),
    (["2024.03.04", "2024.03.05"], "appendEndMarker"),
]


@pytest.mark.parametrize("triggered, ending", END_AFTER_TRIGGER,
                         ids=[f"{len(days)} settled, {ending}" for days, ending in END_AFTER_TRIGGER])
@pytest.mark.parametrize("kind_name", TRIGGERED)
def test_the_end_settles_a_last_day_the_strategy_left_open(engines, kind_name, triggered, ending):
    """The end settles the last day when the strategy has not, as a day change settles the day it
    leaves, so that no day is left without its row. A day the strategy settled keeps its one row."""
    kind = kind_of(kind_name)
    name = f"end_after_trigger_{kind_name}"
    engines.append(name)
    days = inv.WEEKDAYS[:2]
    settled = []
    on_quote = cv.FunctionDef(lambda context, msg, indicators: None)
    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: on_quote, "onBar": on_quote,
        "afterTrading": cv.FunctionDef(lambda context: settled.append(str(context["tradeDate"])))})
    for day in days:
        for table in day_tables(kind, day, "one")[0]:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        if str(day).replace("-", ".") in triggered:
            cv.plugin_backtest_triggerDailySettlement(engine)
    if ending == "END row":
        quotes = kind.quotes(days[1:])
        end = lambda table: cv.convert_table(table.to_pandas().iloc[-1:].reset_index(drop=True), inv.kind_types(kind))
        cv.plugin_backtest_appendQuotationMsg(engine, {k: end(t) for k, t in quotes.items()}
                                              if isinstance(quotes, dict) else end(quotes))
    else:
        cv.plugin_backtest_appendEndMarker(engine)
    assert settled == ["2024.03.04", "2024.03.05"]
    assert daily_rows(kind, engine)["tradeDate"].dt.strftime("%Y.%m.%d").tolist() == settled
    with pytest.raises(RuntimeError) as refusal:
        cv.plugin_backtest_triggerDailySettlement(engine)
    assert str(refusal.value) == ENDED


EARLY = "[PLUGIN::BACKTEST] The trading day 2024.03.04 can't be settled "
NO_DAY_YET = ("[PLUGIN::BACKTEST] No trading day is open yet: triggerDailySettlement settles a day after its "
              "quotations, and none has come.")
# (where the strategy settles the first of two days appended in one table, what the call answers)
SETTLED_FROM = [
    ("before the first append", NO_DAY_YET),
    ("initialize", NO_DAY_YET),
    ("beforeTrading", EARLY + "from beforeTrading: triggerDailySettlement settles a day after its quotations, "
                              "and none of them has come yet."),
    ("first quotes", EARLY + "yet: rows of it still follow in the quotations being appended; settle it from "
                                 "its last quote time or after the append."),
    ("last quote time", "taken"),
]


@pytest.mark.parametrize("where, answer", SETTLED_FROM, ids=[where for where, _ in SETTLED_FROM])
@pytest.mark.parametrize("kind_name", TRIGGERED)
def test_a_day_is_settled_only_after_its_quotations(engines, kind_name, where, answer):
    """A day settled while rows of it are still to come in the appended table would see them run
    after its daily row, with the orders sent from them rejected: the call is refused then, and the
    day is settled when its quotations end. From the day's last quotes it is taken. Before the first
    quotation no day is open: refused, and the run goes on."""
    kind = kind_of(kind_name)
    name = f"early_{kind_name}"
    engines.append(name)
    days = inv.WEEKDAYS[:2]
    quotes = without_end(kind, kind.quotes(days))
    frame = (next(iter(quotes.values())) if isinstance(quotes, dict) else quotes).to_pandas()
    time = "tradeTime" if "tradeTime" in frame and "timestamp" not in frame else "timestamp"
    first_day = frame[frame[time].dt.normalize() == pd.Timestamp(days[0])][time]
    last_time = inv.ms(first_day.max())
    answers, settled, seen = [], [], []

    def trigger(context):
        answers.append(None)  # once: the settlement's own callbacks do not call it again
        try:
            cv.plugin_backtest_triggerDailySettlement(context["engine"])
            answers[0] = "taken"
        except RuntimeError as error:
            answers[0] = str(error)

    def on_quote(context, msg, indicators):
        now = inv.ms(context["tradeTime"])
        seen.append(now)
        if not answers and (where == "first quotes" or (where == "last quote time" and now == last_time)):
            trigger(context)

    def before_trading(context):
        if where == "beforeTrading" and not answers:
            trigger(context)

    def initialize(context):
        if where == "initialize" and not answers:
            trigger(context)

    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: cv.FunctionDef(on_quote), "onBar": cv.FunctionDef(on_quote),
        "beforeTrading": cv.FunctionDef(before_trading), "initialize": cv.FunctionDef(initialize),
        "afterTrading": cv.FunctionDef(lambda context: settled.append(str(context["tradeDate"])))})
    if where == "before the first append":
        trigger({"engine": engine})
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    cv.plugin_backtest_appendEndMarker(engine)
    assert answers == [answer]
    # Every day is settled once, after all of its quotes.
    assert settled == ["2024.03.04", "2024.03.05"]
    assert daily_rows(kind, engine)["tradeDate"].dt.strftime("%Y.%m.%d").tolist() == settled
    assert last_time in seen


# Every engine that takes the call, stock in each quotation form, the multi-asset engine in both
# input forms.
SETTLED_ONCE_KINDS = ["stock", "stock_snapshot", "stock_tick", "credit", "futures", "option", "bond", "xshg_bond",
                      "multi", "multi_per_asset"]
# (how the strategy settles, the steps of the run over three days): ("append", first, last, with END),
# ("trigger",), ("mode", isBacktestMode), ("end",).
SETTLED_ONCE = [
    ("from afterTrading, one table", True, [("append", 0, 3, True)]),
    ("from afterTrading, per day", True, [("append", 0, 1, False), ("append", 1, 2, False),
                                          ("append", 2, 3, False), ("end",)]),
    ("day 1 only, per day", False, [("append", 0, 1, False), ("trigger",), ("append", 1, 2, False),
                                    ("append", 2, 3, False), ("end",)]),
    ("day 1 only, one table", False, [("append", 0, 1, False), ("trigger",), ("append", 1, 3, True)]),
    ("day 1, then backtest mode", False, [("append", 0, 1, False), ("trigger",), ("mode", True),
                                          ("append", 1, 3, True)]),
]


def settling_run(engines, kind_name, name, simulated, from_after_trading, steps):
    """A run over three days whose strategy buys at its first quote; returns the trade dates its
    afterTrading saw, what the triggers from afterTrading answered, and the daily rows."""
    kind = kind_of(kind_name)
    if not simulated:
        kind.config = dict(kind.config, isBacktestMode=True)
    engines.append(name)
    days = inv.WEEKDAYS[:3]
    settled, answers, bought = [], [], []

    def on_quote(context, msg, indicators):
        if not bought:
            bought.append(kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "buy"))

    def after_trading(context):
        settled.append(str(context["tradeDate"]))
        if not from_after_trading:
            return
        try:
            cv.plugin_backtest_triggerDailySettlement(context["engine"])
            answers.append("taken")
        except RuntimeError as error:
            answers.append(str(error))

    on_bar = cv.FunctionDef(lambda context, msg, indicators: None)
    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: cv.FunctionDef(on_quote), **({} if kind.quote_callback == "onBar" else {"onBar": on_bar}),
        "afterTrading": cv.FunctionDef(after_trading)})
    for step in steps:
        if step[0] == "append":
            _, first, last, with_end = step
            quotes = kind.quotes(days[first:last])
            cv.plugin_backtest_appendQuotationMsg(engine, quotes if with_end else without_end(kind, quotes))
        elif step[0] == "trigger":
            cv.plugin_backtest_triggerDailySettlement(engine)
        elif step[0] == "mode":
            cv.plugin_backtest_setSimulatorTradingMode(engine, step[1])
        else:
            cv.plugin_backtest_appendEndMarker(engine)
    return settled, answers, daily_rows(kind, engine)


@pytest.mark.parametrize("how, from_after_trading, steps", SETTLED_ONCE, ids=[how for how, _, _ in SETTLED_ONCE])
@pytest.mark.parametrize("kind_name", SETTLED_ONCE_KINDS)
def test_every_day_is_settled_once_whoever_settles_it(engines, kind_name, how, from_after_trading, steps):
    """A day is settled once: by the strategy's trigger, or else by the day change or the end. A
    trigger from inside a running settlement's afterTrading is refused as settled already, a day the
    strategy leaves open is settled when the next day comes, and back in backtest mode the day
    changes settle as always. Each day has one afterTrading and one daily row, the same row (its
    interest, accrual and valuation charged once) as in a run in backtest mode throughout."""
    tag = f"{kind_name}_{SETTLED_ONCE.index((how, from_after_trading, steps))}"
    settled, answers, daily = settling_run(engines, kind_name, f"once_{tag}", True, from_after_trading, steps)
    days = ["2024.03.04", "2024.03.05", "2024.03.06"]
    assert settled == days
    assert daily["tradeDate"].dt.strftime("%Y.%m.%d").tolist() == days
    if from_after_trading:
        # The day changes' settlements refuse it; the end's comes after the run has ended.
        assert answers == [f"[PLUGIN::BACKTEST] The trading day {day} is settled already: triggerDailySettlement "
                           "settles a day once, after its quotations." for day in days[:2]] + [ENDED]
    _, _, reference = settling_run(engines, kind_name, f"once_ref_{tag}", False, False,
                                   [("append", 0, 3, True)])
    numbers = [c for c in reference.columns if pd.api.types.is_numeric_dtype(reference[c])]
    pd.testing.assert_frame_equal(daily[numbers], reference[numbers])


HANDLING = "[PLUGIN::BACKTEST] Not support to invoke triggerDailySettlement when handling trade orders."
# (kind, matchingMode, the callback the strategy settles from): under matching mode 3 the order is
# sent at the day's last quote time and its acceptance is called back inside submitOrder; otherwise
# it is sent at the first quote and its fill reported by the quotations.
WHILE_ORDERS = [
    ("stock", 3, "onOrder"), ("credit", 3, "onOrder"), ("futures", 3, "onOrder"), ("option", 3, "onOrder"),
    ("stock", 3, "onTrade"), ("stock_snapshot", None, "onTrade"), ("bond", None, "onTrade"),
    ("multi", None, "onOrder"), ("multi", None, "onTrade"),
]


def ordering_run(engines, kind_name, name, mode, callback, simulated):
    """Two days whose strategy buys once on the first day and, in simulated trading, calls the
    trigger from the first `callback`; returns its answer and the daily rows."""
    kind = inv.KINDS[kind_name]()
    kind.config = dict(kind.config, isBacktestMode=not simulated,
                       **({} if mode is None else {"matchingMode": np.int32(mode)}))
    engines.append(name)
    days = inv.WEEKDAYS[:2]
    quotes = kind.quotes(days)
    frame = (next(iter(quotes.values())) if isinstance(quotes, dict) else quotes).to_pandas()
    time = "tradeTime" if "tradeTime" in frame and "timestamp" not in frame else "timestamp"
    send_at = frame[frame[time].dt.normalize() == pd.Timestamp(days[0])][time]
    send_at = inv.ms(send_at.max() if mode == 3 else send_at.min())
    answers, sent = [], []

    def on_quote(context, msg, indicators):
        if inv.ms(context["tradeTime"]) == send_at and not sent:
            sent.append(True)  # before the call: its acceptance is called back inside it
            kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "buy")

    def settle(context, message):
        if simulated and sent and not answers:
            try:
                cv.plugin_backtest_triggerDailySettlement(context["engine"])
                answers.append("taken")
            except RuntimeError as error:
                answers.append(str(error))

    engine = inv.create_kind(kind, name, days, {kind.quote_callback: cv.FunctionDef(on_quote),
                                                callback: cv.FunctionDef(settle)})
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    return answers, daily_rows(kind, engine)


@pytest.mark.parametrize("kind_name, mode, callback", WHILE_ORDERS, ids=[f"{k}-{m}-{c}" for k, m, c in WHILE_ORDERS])
def test_a_day_is_not_settled_while_an_order_is_taken_or_filled(engines, kind_name, mode, callback):
    """Settled from inside submitOrder or a fill report, the day's row would miss the order's fill
    and the next day's would hold it: every engine refuses the call there with one text, and each
    day's row is the one of a run in backtest mode."""
    tag = f"{kind_name}_{WHILE_ORDERS.index((kind_name, mode, callback))}"
    answers, daily = ordering_run(engines, kind_name, f"ordering_{tag}", mode, callback, True)
    assert answers == [HANDLING]
    _, reference = ordering_run(engines, kind_name, f"ordering_ref_{tag}", mode, callback, False)
    numbers = [c for c in reference.columns if pd.api.types.is_numeric_dtype(reference[c])]
    assert daily["tradeDate"].tolist() == reference["tradeDate"].tolist()
    pd.testing.assert_frame_equal(daily[numbers], reference[numbers])


# (kind, the callback of the triggered settlement that raises, where the trigger is called from):
# the day's last quotes the trigger hands on, its afterTrading, or the onOrder of an order the
# settlement ends (status -3); the trigger called after an append, or from the strategy's quote
# callback at the day's last quote time inside one, the strategy catching the error.
AFTER_APPEND, CAUGHT = "after an append", "caught in a quote callback"
RAISED_UNDER_TRIGGER = [
    ("stock", "last quote", AFTER_APPEND), ("stock_snapshot", "last quote", AFTER_APPEND),
    ("futures", "last quote", AFTER_APPEND), ("multi", "last quote", AFTER_APPEND),
    ("xshg_bond", "last quote", AFTER_APPEND), ("stock", "afterTrading", AFTER_APPEND),
    ("credit", "afterTrading", AFTER_APPEND), ("multi", "afterTrading", AFTER_APPEND),
    ("bond", "afterTrading", AFTER_APPEND), ("option", "onOrder -3", AFTER_APPEND),
    ("xshg_bond", "onOrder -3", AFTER_APPEND),
    ("stock", "afterTrading", CAUGHT), ("credit", "afterTrading", CAUGHT), ("futures", "afterTrading", CAUGHT),
    ("multi", "afterTrading", CAUGHT), ("bond", "afterTrading", CAUGHT),
    ("stock_snapshot", "afterTrading", CAUGHT), ("stock_tick", "afterTrading", CAUGHT),
    ("option", "onOrder -3", CAUGHT), ("bond", "onOrder -3", CAUGHT),
]


@pytest.mark.parametrize("kind_name, where, called_from", RAISED_UNDER_TRIGGER,
                         ids=[f"{k}-{w}" + ("" if c == AFTER_APPEND else f"-{c}") for k, w, c in RAISED_UNDER_TRIGGER])
def test_an_error_in_a_callback_of_the_trigger_ends_the_run(engines, kind_name, where, called_from):
    """An error the strategy raises in a callback the trigger runs ends the run as one raised under
    an append does: going on, the day's last quotes would reach the strategy twice, or the day would
    stay settled without its daily row. Every later call that feeds the engine names the error. A
    strategy that calls the trigger from its own callback and catches the error cannot undo that:
    the append it runs under stops, instead of settling later days, leaving the day settled without
    its row, or reporting an order's -3 ending twice."""
    kind = kind_of(kind_name)
    name = f"raising_{kind_name}_{RAISED_UNDER_TRIGGER.index((kind_name, where, called_from))}"
    engines.append(name)
    days = inv.WEEKDAYS[:2]
    message = f"strategy error in {where}"
    terminated = f"The engine was terminated due to receiving an error.(Error msg: ValueError: {message}"
    state = {"raised": False, "sent": False, "triggered": False}
    seen, statuses, caught, refusals = [], [], [], []

    def maybe_raise(at):
        if at == where and not state["raised"]:
            state["raised"] = True
            raise ValueError(message)

    def on_quote(context, msg, indicators):
        seen.append(inv.ms(context["tradeTime"]))
        if not state["sent"]:  # far below the market: still open when the day is settled
            state["sent"] = True
            price = 90.0 if kind.group == "CFETSBond" else kind.price * 0.5
            kind.submit(context["engine"], context["tradeTime"], price, kind.lot, 1, "low buy")
        if str(context["tradeTime"]).endswith("14:59:00.000"):
            maybe_raise("last quote")
        if called_from == CAUGHT and str(context["tradeTime"]).startswith("2024.03.04T14:59") \
                and not state["triggered"]:
            state["triggered"] = True
            try:
                cv.plugin_backtest_triggerDailySettlement(context["engine"])
            except ValueError as error:
                caught.append(str(error))
            # The strategy goes on after its error: what it sends is refused.
            try:
                kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "after the error")
            except RuntimeError as error:
                refusals.append(str(error))

    def on_order(context, orders):
        status = inv.as_list(orders)[0]["status"].to_python()
        statuses.append(status)
        if status == -3:
            maybe_raise("onOrder -3")

    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: cv.FunctionDef(on_quote), "onOrder": cv.FunctionDef(on_order),
        "afterTrading": cv.FunctionDef(lambda context: maybe_raise("afterTrading"))})
    if called_from == AFTER_APPEND:
        cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, kind.quotes(days[:1])))
        with pytest.raises(ValueError, match=message):
            cv.plugin_backtest_triggerDailySettlement(engine)
    else:
        with pytest.raises(RuntimeError) as stopped:
            cv.plugin_backtest_appendQuotationMsg(engine, without_end(kind, kind.quotes(days)))
        assert terminated in str(stopped.value) and str(stopped.value).count("was terminated") == 1
        assert len(caught) == 1 and message in caught[0]
        assert len(refusals) == 1 and terminated in refusals[0]
        assert statuses.count(-3) <= 1
    seen_before = list(seen)
    for call in (lambda: cv.plugin_backtest_triggerDailySettlement(engine),
                 lambda: cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(days[1:])),
                 lambda: cv.plugin_backtest_appendEndMarker(engine)):
        with pytest.raises(RuntimeError) as refused:
            call()
        assert terminated in str(refused.value) and str(refused.value).count("was terminated") == 1
    # No quote reached the strategy again, and no later day was opened.
    assert seen == seen_before
    assert all(time < inv.ms(days[1]) for time in seen)
    assert "2024.03.05" not in daily_rows(kind, engine)["tradeDate"].dt.strftime("%Y.%m.%d").tolist()
