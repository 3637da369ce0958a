"""A kind subscribed twice for one account is refused where initialize makes the second call, on
every engine, with one text in both initialize runs; a one-account engine refuses an account it
does not have instead of taking any text as another account. A refusal caught in either run leaves
nothing behind, and both runs check an account, and tick beside entrust or trade, alike."""

import dataclasses
import warnings

import pytest

import _corvanecpp as cv
from intake_engines import ENGINE_KINDS, at

REPEATED = "[PLUGIN::BACKTEST] The kline indicator is already subscribed."


@pytest.fixture(scope="module", autouse=True)
def runtime():
    cv.pyobjs_init()
    cv.cv_init([])


def append_two_bars(kind, callbacks, after=None):
    """Creates an engine of `kind` with `callbacks`, appends two bars, asks `after(engine)` (when
    given) and drops it; the append's refusal, or None."""
    engine = (cv.plugin_backtest_createBacktester("repeats", kind.config(), callbacks, False,
                                                  kind.reference(kind.symbol)) if kind.reference
              else cv.plugin_backtest_createBacktester("repeats", kind.config(), callbacks))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0),
                                                                   (kind.symbol, at("09:32"), 10.2)]))
        if after is not None:
            after(engine)
        return None
    except RuntimeError as refused:
        return str(refused)
    finally:
        cv.plugin_backtest_dropBacktestEngine("repeats")


def run_twice(kind_name, first_account, second_account):
    """Subscribes kline twice in initialize, catching the second call's refusal; appends two bars.
    Returns the refusals of each initialize run, the append's refusal and the indicators onBar got."""
    kind = ENGINE_KINDS[kind_name]
    refusals, seen = [], []

    def subscribe(engine, name, expression, account):
        extra = () if account is None else (account,)
        cv.plugin_backtest_subscribeIndicator(engine, "kline", {name: cv._global_exec(expression)}, *extra)

    def initialize(context):
        subscribe(context["engine"], "first", "<close>", first_account)
        try:
            subscribe(context["engine"], "second", "<close * 2>", second_account)
        except RuntimeError as refused:
            refusals.append(str(refused))

    def on_bar(context, msg, indicators):
        seen.append(sorted(indicators.to_dict()[kind.symbol].to_dict()))

    appended = append_two_bars(kind, {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)})
    return refusals, appended, seen


# Before: the crypto engine ran with the second dictionary, the multi-asset engine (and a one-account
# engine given another account text) took both and refused the first append with another text; a
# strategy that caught the refusal met "Can't subscribe multiple times ..." in the second run.
@pytest.mark.parametrize("kind_name, first, second", [
    ("stock bars", None, None),
    ("stock bars", None, "stock"),
    ("futures bars", None, "futures"),
    ("credit bars", "stock", None),
    ("multi-asset bars", "stock", "stocks"),
    ("crypto bars", "spot", "spot"),
])
def test_a_kind_subscribed_twice_is_refused_at_its_call_in_both_runs(kind_name, first, second):
    refusals, appended, seen = run_twice(kind_name, first, second)
    runs = 1 if kind_name == "crypto bars" else 2      # the crypto engine runs initialize once
    assert refusals == [REPEATED] * runs
    assert appended is None
    assert seen and all(names == ["first", "symbol"] for names in seen)


@pytest.mark.parametrize("kind_name, account, expected", [
    ("stock bars", "whatever",
     'The stock engine has one account: the account of subscribeIndicator must be empty or "stock", not whatever.'),
    ("stock bars", "futures",
     'The stock engine has one account: the account of subscribeIndicator must be empty or "stock", not futures.'),
    ("futures bars", "option",
     'The futures engine has one account: the account of subscribeIndicator must be empty, "stock" or "futures", '
     "not option."),
])
def test_a_one_account_engine_refuses_an_account_it_does_not_have(kind_name, account, expected):
    refusals, appended, seen = run_twice(kind_name, None, account)
    assert refusals == ["[PLUGIN::BACKTEST] " + expected] * 2
    assert appended is None
    assert seen and all(names == ["first", "symbol"] for names in seen)


def run_each_caught(kind_name, calls, after=None):
    """Makes each (kind, account, column) subscription of `calls` in initialize, catching each
    refusal; appends two bars. Returns each run's outcomes ("taken" or the refusal's text), the
    append's refusal and the indicator columns onBar got."""
    kind = ENGINE_KINDS[kind_name]
    runs, seen = [], []

    def initialize(context):
        outcomes = []
        for quote, account, column in calls:
            extra = () if account is None else (account,)
            try:
                cv.plugin_backtest_subscribeIndicator(context["engine"], quote, {column: cv._global_exec("<close>")},
                                                      *extra)
                outcomes.append("taken")
            except RuntimeError as refused:
                outcomes.append(str(refused).removeprefix("[PLUGIN::BACKTEST] "))
        runs.append(outcomes)

    def on_bar(context, msg, indicators):
        row = indicators.to_dict().get(kind.symbol) if hasattr(indicators, "to_dict") else None
        seen.append(sorted(row.to_dict()) if hasattr(row, "to_dict") else None)

    appended = append_two_bars(kind, {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)},
                               after)
    return runs, appended, seen


TICK_ON_BARS = "Only support to subscribe tick, entrust, trade in tick data type."
NO_SUCH_KIND = ("Only support to subscribe snapshot, snapshot_kline(snapshot_ohlc), tick, entrust, trade, kline(ohlc) "
                "and transaction.")


# Before: the refused subscription of the second run stayed queued, so every later call of that run
# was refused with its text and the kline indicator was never made (onBar got NULL).
@pytest.mark.parametrize("kind_name, refused, account, text", [
    ("stock bars", "tick", None, TICK_ON_BARS),
    ("stock bars", "KLINE", None, NO_SUCH_KIND),
    ("credit bars", "tick", None, TICK_ON_BARS),
    ("multi-asset bars", "tick", "stock", TICK_ON_BARS),
    ("multi-asset bars", "snapshot", "stock", "Only support to subscribe snapshot in snapshot and tick data type."),
])
def test_a_refusal_caught_in_the_second_run_leaves_the_next_subscription_to_be_made(kind_name, refused, account,
                                                                                      text):
    runs, appended, seen = run_each_caught(kind_name, [(refused, account, "r"), ("kline", account, "k")])
    assert runs[1] == [text, "taken"]
    assert appended is None
    assert seen and all(names == ["k", "symbol"] for names in seen)


# Before: the refused kind kept the layout of its first-run subscription, so genIndicatorColumns answered
# its columns (or, for "", refused as if two were subscribed) and a table for it was checked against
# them, then taken without the "taken unchecked" warning though nothing would ever write to it.
@pytest.mark.parametrize("kind_name, refused, account, text", [
    ("stock bars", "tick", None, TICK_ON_BARS),
    ("credit bars", "tick", None, TICK_ON_BARS),
    ("futures bars", "snapshot", None, "Only support to subscribe snapshot in snapshot and tick data type."),
    ("multi-asset bars", "snapshot", "stock", "Only support to subscribe snapshot in snapshot and tick data type."),
])
def test_a_refusal_caught_in_the_second_run_leaves_no_output_layout(kind_name, refused, account, text):
    extra = () if account is None else (account,)
    answers = {}

    def ask(engine):
        columns = lambda quote: list(cv.plugin_backtest_genIndicatorColumns(engine, quote, *extra).to_pandas().columns)
        answers["refused kind"] = columns(refused)
        answers["any kind"] = columns("")
        table = cv.convert_table({"symbol": [], "zz": []}, {"symbol": "STRING", "zz": "DOUBLE"})
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            cv.plugin_backtest_setRealTimeOutputTable(engine, {refused: table} if account is None
                                                      else {account: {refused: table}})
        answers["table warnings"] = [str(w.message) for w in caught]

    runs, appended, _ = run_each_caught(kind_name, [(refused, account, "r"), ("kline", account, "k")], ask)
    assert runs[1] == [text, "taken"]
    assert appended is None
    assert answers["refused kind"] == ["symbol"]
    assert answers["any kind"] == ["symbol", "k"]
    assert len(answers["table warnings"]) == 1 and "taken unchecked" in answers["table warnings"][0]


# Before: the multi-asset engine's first run refused an empty account and checked no account for kinds
# other than snapshot and kline, while its second run took "" as "stock" and refused with other texts.
@pytest.mark.parametrize("quote, account, text", [
    ("kline", "", "Argument account can't be empty."),
    ("kline", "Stock", "Invalid account string Stock."),
    ("kline", "stock\x00x", "Invalid account string stock\\x00x."),
    ("snapshot_kline", "whatever", "Invalid account string whatever."),
    ("tick", "", "Argument account can't be empty."),
    ("kline", "futures", "SubscribeIndicator: account futures is not exist."),
    ("kline", "options", "SubscribeIndicator: account option is not exist."),
])
def test_a_multi_asset_account_is_checked_alike_in_both_runs(quote, account, text):
    runs, appended, seen = run_each_caught("multi-asset bars", [(quote, account, "r"), ("kline", "stock", "k")])
    assert runs == [[text, "taken"]] * 2
    assert appended is None
    assert seen and all(names == ["k", "symbol"] for names in seen)


EXCLUDED = "The tick indicator excludes the entrust and trade indicators: the {} indicator is already subscribed."


# Before: the first run took "tick" with "entrust" or "trade"; the second refused the latter ("Alreday
# subscribe ...") without enableIndicatorOptimize only, and that refusal then took the snapshot
# subscription after it down. onTick gets one indicator: the tick one stands for both.
@pytest.mark.parametrize("optimize", [False, True], ids=["stream engines", "enableIndicatorOptimize"])
@pytest.mark.parametrize("first, second", [("tick", "entrust"), ("tick", "trade"), ("entrust", "tick"),
                                           ("trade", "tick")])
def test_tick_excludes_entrust_and_trade_at_the_call_in_both_runs(first, second, optimize):
    import invariants_backtest_support as inv
    kind = inv.stock_tick_kind()
    runs, snapshots = [], []

    def initialize(context):
        outcomes = []
        for quote in (first, second, "snapshot"):
            try:
                cv.plugin_backtest_subscribeIndicator(context["engine"], quote, {quote: cv._global_exec("<price>")})
                outcomes.append("taken")
            except RuntimeError as refused:
                outcomes.append(str(refused).removeprefix("[PLUGIN::BACKTEST] "))
        runs.append(outcomes)

    callbacks = {"initialize": cv.FunctionDef(initialize),
                 "onSnapshot": cv.FunctionDef(lambda context, msg, ind: snapshots.append(str(ind))),
                 "onTick": cv.FunctionDef(lambda context, msg, ind: None)}
    days = inv.WEEKDAYS[:1]
    config = dict(kind.config, startDate=days[0], endDate=days[-1], enableIndicatorOptimize=optimize,
                  enableSubscriptionToTickQuotes=True)
    engine = cv.plugin_backtest_createBacktester("tick_kinds", config, callbacks, False, kind.reference(days))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(days))
    finally:
        cv.plugin_backtest_dropBacktestEngine("tick_kinds")
    assert runs == [["taken", EXCLUDED.format(first), "taken"]] * 2
    assert snapshots and all("snapshot" in indicators for indicators in snapshots)


# Before: the text was cut at the NUL, naming the spot account the engine has.
def test_a_crypto_account_holding_a_nul_is_refused_showing_it_whole():
    runs, appended, seen = run_each_caught("crypto bars", [("kline", "spot\x00x", "r"), ("kline", "spot", "k")])
    assert runs == [["unknown contractType: spot\\x00x", "taken"]]      # the crypto engine runs initialize once
    assert appended is None
    assert seen and all(names == ["k", "symbol"] for names in seen)


ONE_KIND_OVER_ACCOUNTS = ("The kline indicator is already subscribed for the {} account: the cryptocurrency engine "
                          "takes one subscription of a kind over its accounts.")


# Before: both calls were taken, then the first append ended the run ("indicator kline is already
# subscribed"): the accounts share one strategy caller holding one indicator of a kind.
@pytest.mark.parametrize("first, second, text", [
    ("spot", "futures", ONE_KIND_OVER_ACCOUNTS.format("spot")),
    ("spot", "option", ONE_KIND_OVER_ACCOUNTS.format("spot")),
    ("option", "perp", ONE_KIND_OVER_ACCOUNTS.format("option")),
    ("futures", "perp", "The kline indicator is already subscribed."),
])
def test_a_crypto_kind_is_subscribed_for_one_account_only(first, second, text):
    runs, appended, seen = run_each_caught("crypto bars", [("kline", first, "k"), ("kline", second, "r")])
    assert runs == [["taken", text]]
    assert appended is None
    assert seen and all(names == ["k", "symbol"] for names in seen)


# Before: "ohlc" was refused by a text offering it, and "snapshot" was taken on bars, where nothing
# computes it. (calls, each run's outcomes, the indicator columns onBar gets)
@pytest.mark.parametrize("calls, outcomes, columns", [
    ([("ohlc", "spot", "k")], ["taken"], ["k", "symbol"]),
    ([("kline", "spot", "k"), ("ohlc", "spot", "r")], ["taken", "The kline indicator is already subscribed."],
     ["k", "symbol"]),
    ([("snapshot", "spot", "s"), ("kline", "spot", "k")],
     ["Only support to subscribe snapshot in snapshot data type.", "taken"], ["k", "symbol"]),
])
def test_the_crypto_engine_reads_its_kinds_as_every_engine_does(calls, outcomes, columns):
    runs, appended, seen = run_each_caught("crypto bars", calls)
    assert runs == [outcomes]
    assert appended is None
    assert seen and all(names == columns for names in seen)


OPTIMIZED = ", optimized"


def engine_kind(name):
    """The engine kind of `name`; with OPTIMIZED at its end, configured with enableIndicatorOptimize."""
    if not name.endswith(OPTIMIZED):
        return ENGINE_KINDS[name]
    kind = ENGINE_KINDS[name[:-len(OPTIMIZED)]]
    return dataclasses.replace(kind, config=lambda: {**kind.config(), "enableIndicatorOptimize": True})


class Text(str):
    """A metric given as plain text, not as meta code."""


UNKNOWN_KIND = ("[PLUGIN::BACKTEST] Only support to subscribe snapshot, snapshot_kline(snapshot_ohlc), tick, entrust, "
                "trade, kline(ohlc) and transaction.")
NO_CODE = "[PLUGIN::BACKTEST] subscribeIndicator: the metric bad is no meta code: every metric must be meta code."
# (engine kind, the kind it gives, the refused call's kind and metrics, its refusal): none needs the
# data's layout, so each is refused at its call, in both initialize runs, with one text.
REFUSED_AT_CALL = [
    ("stock bars", "kline", "Kline", {"bad": "<close>"}, UNKNOWN_KIND),
    ("stock bars", "kline", "snapshot", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Only support to subscribe snapshot in snapshot and tick data type."),
    ("stock bars", "kline", "kline", {"bad": 5}, NO_CODE),
    ("futures bars", "kline", "snapshot", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Only support to subscribe snapshot in snapshot and tick data type."),
    ("credit bars", "kline", "kline", {"bad": 5}, NO_CODE),
    ("bond quotes", "snapshot", "kline", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Only support to subscribe kline(ohlc) in bar data type."),
    ("bond quotes", "snapshot", "Snapshot", {"bad": "<close>"}, UNKNOWN_KIND),
    # With enableIndicatorOptimize: a metric is meta code as without it, and a kind neither the batch
    # computation nor the stream engines can give is refused at the call, as the first append did.
    ("stock bars" + OPTIMIZED, "kline", "kline", {"bad": Text("<close>")}, NO_CODE),
    ("stock bars" + OPTIMIZED, "kline", "kline", {"bad": 5}, NO_CODE),
    ("stock bars" + OPTIMIZED, "kline", "kline", {"bad": None}, NO_CODE),
    ("credit bars" + OPTIMIZED, "kline", "kline", {"bad": Text("<close>")}, NO_CODE),
    ("futures bars" + OPTIMIZED, "kline", "kline", {"bad": Text("<close>")}, NO_CODE),
    ("bond quotes" + OPTIMIZED, "snapshot", "snapshot", {"bad": Text("<bidPrice[0]>")}, NO_CODE),
    ("stock bars" + OPTIMIZED, "kline", "Kline", {"bad": "<close>"}, UNKNOWN_KIND),
    ("stock bars" + OPTIMIZED, "kline", "snapshot", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Should subscribe kline(ohlc) on minute or day frequency data type."),
    ("stock bars" + OPTIMIZED, "kline", "tick", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Should subscribe kline(ohlc) on minute or day frequency data type."),
    ("stock bars" + OPTIMIZED, "kline", "snapshot_kline", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Only support to subscribe snapshot_kline(snapshot_ohlc) in snapshot data type when "
     "callback for snapshot is 1 or 2."),
    ("futures bars" + OPTIMIZED, "kline", "snapshot", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Only support to subscribe snapshot in snapshot and tick data type."),
    ("credit bars" + OPTIMIZED, "kline", "trade", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Should subscribe kline(ohlc) on minute or day frequency data type."),
    ("bond quotes" + OPTIMIZED, "snapshot", "tick", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Only support to subscribe tick, entrust, trade in tick data type."),
    # The multi-asset engine, which takes no enableIndicatorOptimize, at its call too.
    ("multi-asset bars", "kline", "Kline", {"bad": "<close>"}, UNKNOWN_KIND),
    ("multi-asset bars", "kline", "snapshot", {"bad": "<close>"},
     "[PLUGIN::BACKTEST] Only support to subscribe snapshot in snapshot and tick data type."),
    ("multi-asset bars", "kline", "kline", {"bad": Text("<close>")}, NO_CODE),
]


def metrics_of(given):
    return {name: cv._global_exec(value) if isinstance(value, str) and not isinstance(value, Text) else
            str(value) if isinstance(value, Text) else value for name, value in given.items()}


@pytest.mark.parametrize("kind_name, good_kind, bad_kind, bad_metrics, refusal", REFUSED_AT_CALL)
def test_a_subscription_refused_without_the_data_layout_is_refused_at_its_call_in_both_runs(
        kind_name, good_kind, bad_kind, bad_metrics, refusal):
    kind = engine_kind(kind_name)
    refusals, seen = [], []
    price = "<bidPrice[0]>" if kind_name.startswith("bond quotes") else "<close>"
    account = ("stock",) if kind_name.startswith("multi") else ()

    def initialize(context):
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], bad_kind, metrics_of(bad_metrics), *account)
        except RuntimeError as refused:
            refusals.append(str(refused))
        cv.plugin_backtest_subscribeIndicator(context["engine"], good_kind, {"good": cv._global_exec(price)}, *account)

    def on_quote(context, msg, indicators):
        seen.append(indicators)

    appended = append_two_bars(kind, {"initialize": cv.FunctionDef(initialize),
                                      kind.callback: cv.FunctionDef(on_quote)})
    assert refusals == [refusal] * 2
    assert appended is None and seen


def test_an_uncaught_subscription_refused_at_its_call_creates_no_engine():
    kind = ENGINE_KINDS["stock bars"]

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "Kline", {"bad": cv._global_exec("<close>")})

    with pytest.raises(RuntimeError) as refused:
        cv.plugin_backtest_createBacktester("refused_at_call", kind.config(), {
            "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    assert UNKNOWN_KIND in str(refused.value)
    assert "refused_at_call" not in cv.plugin_backtest_getBacktestEngineList().to_dict()


@pytest.mark.parametrize("kind_name", ["stock bars", "stock bars" + OPTIMIZED, "futures bars" + OPTIMIZED])
def test_a_metric_named_by_a_whole_number_is_named_by_its_text_in_both_computations(kind_name):
    kind = engine_kind(kind_name)
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {1: cv._global_exec("<close>")})

    def on_bar(context, msg, indicators):
        row = indicators.to_dict()[kind.symbol].to_dict()
        seen.append({str(name): float(str(value)) for name, value in row.items() if str(name) != "symbol"})

    appended = append_two_bars(kind, {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)})
    assert appended is None
    # The first bar's group is handed on once the second's time comes.
    assert seen == [{"1": 10.0}]
