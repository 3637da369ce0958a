"""Which quotation callbacks each engine calls is said by one rule, read by both creation forms and
by compiled strategies: a quotation callback the engine's data never call is said when the engine is
created, and a callback said so is never called. Each engine kind runs on its data with every
quotation callback given, recording which ones it calls: the warnings and the calls must tell the same
story, so the rule cannot be wrong for any kind of engine, data or callbackForSnapshot."""
import re
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv
import test_backtest_stock_text_messages as text_messages

QUOTE_CALLBACKS = ["onBar", "onTick", "onSnapshot", "onTransaction"]
DAYS = inv.WEEKDAYS[:2]
BAR_COLUMNS = {"open": "DOUBLE", "close": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE", "volume": "LONG"}
SAID = re.compile(r"callback '(\w+)' is not read by the (.+) and is ignored\.")
FUTURES_SNAPSHOT_TYPES = {
    "symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "tradingDay": "DATE",
    "lastPrice": "DOUBLE", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG",
    "totalOfferQty": "LONG", "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]",
    "offerQty": "LONG[]", "highPrice": "DOUBLE", "lowPrice": "DOUBLE"}


def stock_snapshots(days, mode):
    """Stock snapshots; with the bar columns that callbackForSnapshot 1 and 2 build bars of."""
    extra = {"open": 10.0, "close": 10.0, "low": 10.0, "high": 10.0, "volume": 100} if mode else {}
    frame = pd.DataFrame([{"symbol": "600000.XSHG", "symbolSource": "XSHG", "timestamp": t, "lastPrice": 10.0,
                           "upLimitPrice": 11.0, "downLimitPrice": 9.0, "totalBidQty": 1000, "totalOfferQty": 1000,
                           "bidPrice": [9.99], "bidQty": [500], "offerPrice": [10.0], "offerQty": [500], **extra}
                          for t in inv.minute_times(days)])
    return inv.ended(frame, dict(inv.SNAPSHOT_TYPES, **(BAR_COLUMNS if mode else {})))


def futures_snapshots(days, mode):
    extra = {"open": 3500.0, "close": 3500.0, "low": 3500.0, "high": 3500.0, "volume": 10} if mode else {}
    frame = pd.DataFrame([{"symbol": "IF2404", "symbolSource": "CFFEX", "timestamp": t,
                           "tradingDay": t.astype("datetime64[D]"), "lastPrice": 3500.0, "upLimitPrice": 3850.0,
                           "downLimitPrice": 3150.0, "totalBidQty": 10, "totalOfferQty": 10, "bidPrice": [3499.8],
                           "bidQty": [10], "offerPrice": [3500.2], "offerQty": [10], "highPrice": 3500.0,
                           "lowPrice": 3500.0, **extra} for t in inv.minute_times(days)])
    return inv.ended(frame, dict(FUTURES_SNAPSHOT_TYPES, **(BAR_COLUMNS if mode else {})))


def stock_text_messages(days):
    """Text messages (dataType 0): each minute an order, a trade and a snapshot of 600000.XSHG."""
    rows = [(kind, t + np.timedelta64(second, "s")) for t in inv.minute_times(days)
            for second, kind in enumerate(("entrust", "trade", "snapshot"))]
    texts = [text_messages.text(kind, t, "600000.XSHG", n) for n, (kind, t) in enumerate(rows, 1)]
    rows.append(("END", rows[-1][1]))
    frame = pd.DataFrame({"time": np.array([t for _, t in rows], dtype="datetime64[ms]"),
                          "type": [kind for kind, _ in rows], "text": texts + [""],
                          "symbol": ["600000.XSHG"] * len(texts) + ["END"]})
    return cv.convert_table(frame, text_messages.MESSAGE_TYPES)


TEXT_MESSAGES = {"dataType": np.int32(0), "enableSubscriptionToTickQuotes": True}


def snapshot_modes(mode):
    return {"callbackForSnapshot": np.int32(mode), "frequency": np.int32(60000)} if mode else {}


# label, kind (made when run), configuration changes, quotes (days -> table; None: the kind's own),
# run compiled too
CASES = [
    ("stock minute bars", inv.stock_kind, {}, None, True),
    ("stock tick data", inv.stock_tick_kind, {"enableSubscriptionToTickQuotes": True}, None, False),
    ("stock tick data as text messages", inv.stock_tick_kind, TEXT_MESSAGES, stock_text_messages, False),
    ("credit minute bars", inv.credit_kind, {}, None, False),
    ("futures minute bars", inv.futures_kind, {}, None, True),
    ("option minute bars", inv.option_kind, {}, None, False),
    ("multiAsset minute bars", inv.multi_kind, {}, None, False),
    ("crypto minute bars", inv.crypto_kind, {}, None, False),
    ("CFETSBond snapshots with trades", inv.bond_kind, {}, None, False),
    ("XSHGBond snapshots with trades", inv.xshg_bond_kind, {}, None, False),
] + [
    (f"stock snapshots, callbackForSnapshot {mode}", inv.stock_snapshot_kind, snapshot_modes(mode),
     lambda days, mode=mode: stock_snapshots(days, mode), True) for mode in (0, 1, 2)
] + [
    (f"futures snapshots, callbackForSnapshot {mode}", inv.futures_kind, {"dataType": np.int32(1), **snapshot_modes(mode)},
     lambda days, mode=mode: futures_snapshots(days, mode), True) for mode in (0, 1, 2)
]


def said_names(caught):
    return {SAID.match(str(w.message)).group(1) for w in caught if SAID.match(str(w.message))}


def run_dictionary_form(kind, changes, quotes, jit):
    """(the callbacks said never called, the callbacks called) with every quotation callback given."""
    quotes = quotes or kind.quotes
    config = dict(kind.config, startDate=DAYS[0], endDate=DAYS[-1], **changes)
    if jit:
        config["context"] = {name: np.int64(0) for name in QUOTE_CALLBACKS}
        callbacks = {name: cv._global_exec("def (ctx, msg, ind) { ctx.%s = ctx.%s + 1 }" % (name, name))
                     for name in QUOTE_CALLBACKS}
    else:
        counts = dict.fromkeys(QUOTE_CALLBACKS, 0)

        def recorder(name):
            def called(context, msg, indicators=None):
                counts[name] += 1
            return cv.FunctionDef(called)
        callbacks = {name: recorder(name) for name in QUOTE_CALLBACKS}
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        engine = cv.plugin_backtest_createBacktester("called", config, callbacks, jit, kind.reference(DAYS))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, quotes(DAYS))
        if jit:
            read = cv._global_exec("def (ctx) { return [%s] }" % ", ".join("ctx." + n for n in QUOTE_CALLBACKS))
            counts = dict(zip(QUOTE_CALLBACKS, read(cv.plugin_backtest_getContextDict(engine)).to_list()))
    finally:
        cv.plugin_backtest_dropBacktestEngine("called")
    return said_names(caught), {name for name, count in counts.items() if count}


@pytest.mark.parametrize("label, kind, changes, quotes, compiled", CASES, ids=[c[0] for c in CASES])
@pytest.mark.parametrize("jit", [False, True], ids=["interpreted", "compiled"])
def test_the_callbacks_said_never_called_are_exactly_those_the_engine_never_calls(runtime, label, kind, changes,
                                                                                  quotes, compiled, jit):
    if jit and not compiled:
        pytest.skip("this engine kind is not run compiled here")
    said, called = run_dictionary_form(kind(), changes, quotes, jit)
    assert called, "the run called no quotation callback"
    assert said & called == set(), f"said never called, yet called: {sorted(said & called)}"
    assert said | called == set(QUOTE_CALLBACKS), f"neither called nor said: {sorted(set(QUOTE_CALLBACKS) - said - called)}"


def test_compiled_callbacks_on_text_messages_are_said_never_called(runtime):
    # the text messages hand their quotes to interpreted callbacks alone; the days still run
    said, called = run_dictionary_form(inv.stock_tick_kind(), TEXT_MESSAGES, stock_text_messages, True)
    assert (said, called) == (set(QUOTE_CALLBACKS), set())
    quote = cv._global_exec("def (ctx, msg, ind) { }")
    config = dict(inv.stock_tick_kind().config, startDate=DAYS[0], endDate=DAYS[-1], **TEXT_MESSAGES)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cv.plugin_backtest_createBacktester("compiled", config, {"onTick": quote, "onSnapshot": quote}, True)
    cv.plugin_backtest_dropBacktestEngine("compiled")
    assert [str(w.message) for w in caught if SAID.match(str(w.message))] == [
        f"callback '{name}' is not read by the stock engine on tick data (dataType 0) with compiled callbacks "
        "and is ignored." for name in ("onTick", "onSnapshot")]


def positional_warnings(kind, changes, quote, on_snapshot):
    config = dict(kind.config, startDate=DAYS[0], endDate=DAYS[-1], **changes)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cv.plugin_backtest_createBacktestEngine("positional", config, kind.reference(DAYS), None, None, quote,
                                                on_snapshot, None, None, None, None)
    cv.plugin_backtest_dropBacktestEngine("positional")
    return [str(w.message) for w in caught if SAID.match(str(w.message))]


def dictionary_warnings(kind, changes, callbacks):
    config = dict(kind.config, startDate=DAYS[0], endDate=DAYS[-1], **changes)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cv.plugin_backtest_createBacktester("dictionary", config, callbacks, False, kind.reference(DAYS))
    cv.plugin_backtest_dropBacktestEngine("dictionary")
    return [str(w.message) for w in caught if SAID.match(str(w.message))]


# The positional form makes no crypto or XSHGBond engine.
POSITIONAL = [c for c in CASES if not c[0].startswith(("crypto", "XSHGBond")) and "tick" not in c[0]]


@pytest.mark.parametrize("label, kind, changes, quotes, compiled", POSITIONAL, ids=[c[0] for c in POSITIONAL])
def test_both_creation_forms_say_the_same_of_the_quote_and_snapshot_callbacks(runtime, label, kind, changes, quotes,
                                                                              compiled):
    kind = kind()
    quote = cv.FunctionDef(lambda context, msg, indicators: None)
    # the dictionary form's words are held to what the engines call by the test above
    assert positional_warnings(kind, changes, quote, quote) == dictionary_warnings(
        kind, changes, {"onBar": quote, "onSnapshot": quote})


@pytest.mark.parametrize("label, kind, changes, quotes, compiled", POSITIONAL, ids=[c[0] for c in POSITIONAL])
def test_the_positional_form_hands_back_the_callbacks_under_the_names_the_dictionary_form_takes(
        runtime, label, kind, changes, quotes, compiled):
    kind = kind()
    config = dict(kind.config, startDate=DAYS[0], endDate=DAYS[-1], **changes)
    quote = cv.FunctionDef(lambda context, msg, indicators: None)
    handed_back = cv._global_exec("BacktestPlugin::getEventCallbacks")
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        engine = cv.plugin_backtest_createBacktestEngine("positional", config, kind.reference(DAYS), None, None,
                                                         quote, quote, None, None, None, None)
        stored = handed_back(engine)
        cv.plugin_backtest_dropBacktestEngine("positional")
        engine = cv.plugin_backtest_createBacktester("dictionary", config, {"onBar": quote, "onSnapshot": quote},
                                                     False, kind.reference(DAYS))
        assert sorted(stored.to_dict()) == sorted(handed_back(engine).to_dict()) == ["onBar", "onSnapshot"]
        cv.plugin_backtest_dropBacktestEngine("dictionary")
        # what one form hands back makes the same engine through the other
        cv.plugin_backtest_createBacktester("again", config, stored, False, kind.reference(DAYS))
        cv.plugin_backtest_dropBacktestEngine("again")


def test_a_callback_a_snapshot_mode_leaves_uncalled_names_the_mode(runtime):
    kind = inv.stock_snapshot_kind()
    quote = cv.FunctionDef(lambda context, msg, indicators: None)
    assert dictionary_warnings(kind, snapshot_modes(2), {"onBar": quote, "onSnapshot": quote}) == [
        "callback 'onSnapshot' is not read by the stock engine on snapshots (dataType 1) with callbackForSnapshot 2 "
        "and is ignored."]
    assert dictionary_warnings(kind, {}, {"onBar": quote, "onSnapshot": quote, "onTick": quote}) == [
        "callback 'onBar' is not read by the stock engine on snapshots (dataType 1) with callbackForSnapshot 0 "
        "and is ignored.",
        "callback 'onTick' is not read by the stock engine on snapshots (dataType 1) and is ignored."]


# A creation refused for the callback the data come through says nothing first of one they never
# call: under an "error" warnings filter that warning would hide the refusal naming what is missing.
# (kind, configuration changes, callbacks given, refusal)
QUOTE = cv.FunctionDef(lambda context, msg, indicators: None)
REFUSED_FOR_A_MISSING_CALLBACK = [
    (inv.stock_kind, {}, {"onSnapshot": QUOTE},
     "Must set onBar in minute or day mode when not set onTimer callback."),
    (inv.stock_snapshot_kind, {}, {"onBar": QUOTE}, "Must set onSnapshot in snasphot mode 0."),
    (inv.stock_snapshot_kind, snapshot_modes(2), {"onSnapshot": QUOTE}, "Must set onBar in snasphot mode 2."),
    (inv.crypto_kind, {}, {"onSnapshot": QUOTE}, "onBar is needed when dataType is 3"),
]


@pytest.mark.parametrize("kind, changes, callbacks, refusal", REFUSED_FOR_A_MISSING_CALLBACK,
                         ids=["bars", "snapshots", "snapshot bars", "crypto bars"])
def test_a_refusal_for_a_missing_quote_callback_is_not_hidden_by_a_warning(runtime, kind, changes, callbacks, refusal):
    kind = kind()
    config = dict(kind.config, startDate=DAYS[0], endDate=DAYS[-1], **changes)
    with warnings.catch_warnings():
        warnings.simplefilter("error")
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_createBacktester("refused", config, callbacks, False, kind.reference(DAYS))
    assert str(info.value).endswith(refusal)
    assert "refused" not in cv.plugin_backtest_getBacktestEngineList().to_dict()
