"""The backtest plugin's entry points published on the module, reaching the plugin's engine manager."""
import numpy as np
import pytest

import _corvanecpp as cv
import test_backtest_crypto as crypto

BACKTEST_NAMES = [
    "setUniverse", "createBacktestEngine", "dropBacktestEngine", "submitOrder", "cancelOrder",
    "getPosition", "getDailyPosition", "appendQuotationMsg", "getAvailableCash", "getTodayPnl",
    "getTradeDetails", "getContextDict", "getDailyTotalPortfolios", "getReturnSummary",
    "backtestGetOpenOrders", "getBacktestEngineList", "subscribeIndicator", "getLastestPrices",
    "getTotalPortfolios", "getMarginSecuPosition", "getMarginTradingPosition", "getSecuLendingPosition",
    "setSecurityReferenceData", "endWaitAPI", "initialize", "setRealTimeOutputTable", "genIndicatorColumns",
    "createBacktester", "triggerDailySettlement", "getStockTotalPortfolios", "getFuturesTotalPortfolios",
    "getOptionTotalPortfolios", "setSimulatorTradingMode", "updatePosition", "getCryptocurrencyPosition",
    "getCryptocurrencyTotalPortfolios", "setPosition", "getConfig", "appendEndMarker",
]


def test_attributes_in_publishing_order():
    published = [n[len("plugin_backtest_"):] for n in vars(cv) if n.startswith("plugin_backtest_")]
    assert published == BACKTEST_NAMES
    names = list(vars(cv))
    assert names.index("get_plugin_version") < names.index("plugin_backtest_setUniverse")


@pytest.mark.parametrize("name", BACKTEST_NAMES)
def test_each_attribute_is_a_function_object_named_by_its_entry(name):
    f = getattr(cv, "plugin_backtest_" + name)
    assert isinstance(f, cv.FunctionDef)
    assert str(f) == name
    assert getattr(cv, "plugin_backtest_" + name) is f       # one static object


def stock_config(**changes):
    """A configuration the reader accepts; INT keys take INT-typed values (Python ints arrive as LONG)."""
    config = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-05", "D"),
              "dataType": np.int32(1), "strategyGroup": "stock", "cash": 1e6}
    config.update(changes)
    return config


def callbacks():
    """The eight positional callbacks, as script functions."""
    one = cv._global_exec("def (context) {}")
    two = cv._global_exec("def (context, event) {}")
    three = cv._global_exec("def (context, msg, indicator) {}")
    return [one, one, three, three, two, two, one, one]


def create(name, config, reference=None):
    given = callbacks()
    if config.get("dataType") not in (3, 4):
        given[2] = None  # onBar: snapshots under callbackForSnapshot 0 never call it, and it would be said
    return cv.plugin_backtest_createBacktestEngine(name, config, reference, *given)


def listed():
    return cv.plugin_backtest_getBacktestEngineList().to_dict()


def test_no_engine_is_listed(runtime):
    assert listed() == {}
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_getBacktestEngineList(1, "surplus")
    assert str(info.value) == "[PLUGIN::BACKTEST] getBacktestEngineList takes no arguments, not 2."
    assert cv._global_exec("size(f())", {"f": cv.plugin_backtest_getBacktestEngineList}) == 0


@pytest.mark.parametrize("change, message", [
    ({"cash": 0.0}, "[PLUGIN::BACKTEST] Initial cash must greater than zero."),
    ({"strategyGroup": "nonsense"}, "[PLUGIN::BACKTEST] Invalid config: can't recognize strategyGroup nonsense. The "
                                    "strategyGroup is one of: stock, futures, universal, option, securityCreditAccount, "
                                    "cryptocurrency, CFETSBond, XSHGBond, multiAsset."),
    ({"dataType": 1}, "[PLUGIN::BACKTEST] Invalid config: dataType must be an INT scalar."),
    ({"dataType": np.int32(9)}, "[PLUGIN::BACKTEST] Invalid config: dataType must from 0 to 6."),
    ({"depth": np.int32(10_000_000)},
     "[PLUGIN::BACKTEST] Invalid config: depth must be a whole number from 0 to 1024, not 10000000."),
    ({"depth": np.int32(1025)}, "[PLUGIN::BACKTEST] Invalid config: depth must be a whole number from 0 to 1024, not 1025."),
    ({"depth": np.int32(-1)}, "[PLUGIN::BACKTEST] Invalid config: depth must be a whole number from 0 to 1024, not -1."),
])
def test_configuration_refusals_arrive_unchanged(runtime, change, message):
    with pytest.raises(Exception) as info:
        create("e", stock_config(**change))
    assert str(info.value) == message
    assert listed() == {}


def test_a_long_text_in_a_configuration_is_named_by_its_ends(runtime):
    long = "x" * 100_000
    named = "x" * 63 + "..." + "x" * 63
    for key in ("strategyGroup", "dataRetentionWindow"):
        with pytest.raises(Exception) as refused:
            create("e", stock_config(**{key: long}))
        assert len(str(refused.value)) < 500 and named in str(refused.value)
    with pytest.warns(UserWarning) as warned:
        create("e", stock_config(**{long: 1}))
    cv.plugin_backtest_dropBacktestEngine("e")
    assert [len(str(w.message)) < 300 and named in str(w.message) for w in warned] == [True]
    for refused_by in (lambda: create("e", stock_config(**{long + "\0": 1})),
                       lambda: create("e", stock_config(context={long + "\0": 1})),
                       lambda: cv.plugin_backtest_dropBacktestEngine(long)):
        with pytest.raises(Exception) as refused:
            refused_by()
        assert len(str(refused.value)) < 500 and named in str(refused.value)
    assert listed() == {}


def bond_reference():
    return cv.convert_table(
        {"symbol": ["B1", "B2"], "couponRate": [2.5, 3.0], "frequency": np.array([1, 2], dtype=np.int32),
         "valueDate": np.array(["2020-01-02", "2021-06-30"], dtype="datetime64[D]"),
         "maturityDate": np.array(["2030-01-02", "2031-06-30"], dtype="datetime64[D]")},
        {"symbol": "STRING", "couponRate": "DOUBLE", "frequency": "INT", "valueDate": "DATE", "maturityDate": "DATE"})


@pytest.mark.parametrize("group", ["CFETSBond", "cfets_bond"])
def test_a_bond_engine_reads_its_reference_table_through_both_creations(runtime, group):
    config = stock_config(strategyGroup=group, dataType=np.int32(2))
    partial = cv.convert_table({"symbol": ["A"]}, {"symbol": "STRING"})
    missing = "[PLUGIN::BACKTEST] Invalid security info: can't get column couponRate."
    with pytest.raises(RuntimeError) as info:
        create("e", config, partial)
    assert str(info.value) == missing
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("e", config, {"unread": 1}, None, partial)
    assert str(info.value) == missing
    assert listed() == {}
    create("e", config, bond_reference())
    assert list(listed()) == ["e"]
    cv.plugin_backtest_dropBacktestEngine("e")
    assert listed() == {}


def test_refusals_before_an_engine_is_reached(runtime):
    invalid = "[PLUGIN::BACKTEST] The first arg must be a valid backtest engine."
    for entry, args in [("getConfig", ("e",)), ("getPosition", ()), ("appendQuotationMsg", (12345,))]:
        with pytest.raises(Exception) as info:
            getattr(cv, "plugin_backtest_" + entry)(*args)
        assert str(info.value) == invalid
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_dropBacktestEngine("none")
    assert str(info.value) == "[PLUGIN::BACKTEST] There is currently no engine named none."
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_setSimulatorTradingMode("e", 1)
    assert str(info.value) == "[PLUGIN::BACKTEST] mode should be a bool scalar."
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_createBacktestEngine("e", stock_config())
    assert "createBacktestEngine needs at least 11 arguments" in str(info.value)
    # The session is intact after the refusals.
    assert cv._global_exec("1+1") == 2


def test_end_wait_and_jit_registration_return_nothing(runtime):
    assert isinstance(cv.plugin_backtest_endWaitAPI(1, "x"), cv.Void)
    assert isinstance(cv.plugin_backtest_initialize(), cv.Void)


def test_entries_refuse_arguments_past_their_last_up_to_and_past_128(runtime):
    # Up to 128 the call itself counts them; past 128 the registration refuses them; either names it.
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_getBacktestEngineList(*range(128))
    assert str(info.value) == "[PLUGIN::BACKTEST] getBacktestEngineList takes no arguments, not 128."
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_getBacktestEngineList(*range(129))
    assert "getBacktestEngineList" in str(info.value)
    assert listed() == {}


NONE_BARS = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


def stock_bars_with_end():
    times = np.datetime64("2024-01-02T09:31:00.000") + np.arange(3) * np.timedelta64(60_000, "ms")
    frame = {"symbol": ["600000.XSHG", "600000.XSHG", "END"], "tradeTime": times, "open": [10.0] * 3,
             "low": [10.0] * 3, "high": [10.0] * 3, "close": [10.0] * 3, "volume": [100_000] * 3,
             "upLimitPrice": [11.0] * 3, "downLimitPrice": [9.0] * 3}
    return cv.convert_table(frame, NONE_BARS)


@pytest.mark.parametrize("group", ["stock", "cryptocurrency"])
def test_positional_callbacks_may_each_be_none(runtime, group):
    """A strategy of one onBar: the seven other slots take None and the run does nothing there."""
    sent = []

    def on_bar(context, msg, indicators):
        if not sent:
            if group == "stock":
                order = ("600000.XSHG", context["tradeTime"], np.int32(5), 10.0, np.int64(100), np.int32(1))
                sent.append(list(cv.plugin_backtest_submitOrder(context["engine"], order, "")))
            else:
                sent.append(list(cv.plugin_backtest_submitOrder(context["engine"], crypto.order("BTCUSDT", 101.0),
                                                                "", np.int32(0), "spot")))

    slots = [None, None, cv.FunctionDef(on_bar), None, None, None, None, None]
    if group == "stock":
        engine = cv.plugin_backtest_createBacktestEngine("none_slots", stock_config(dataType=np.int32(3)), None,
                                                         *slots)
        cv.plugin_backtest_appendQuotationMsg(engine, stock_bars_with_end())
    else:
        engine = cv.plugin_backtest_createBacktestEngine("none_slots", crypto.config(), crypto.reference(), *slots)
        cv.plugin_backtest_appendQuotationMsg(engine, crypto.bars(1))
        cv.plugin_backtest_appendQuotationMsg(engine, crypto.end_row(1440))
    try:
        assert sent == [[1]]
        details = cv.plugin_backtest_getTradeDetails(engine, *([] if group == "stock" else [""])).to_pandas()
        assert 1 in details["orderStatus"].tolist()
    finally:
        cv.plugin_backtest_dropBacktestEngine("none_slots")


def test_a_callback_that_is_neither_a_function_nor_none_is_refused(runtime):
    slots = callbacks()
    slots[4] = "onOrder"
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_createBacktestEngine("e", stock_config(), None, *slots)
    assert str(info.value) == "[PLUGIN::BACKTEST] The onOrder param must be a function scalar with 2 parameter."
    assert listed() == {}


# An onBar is judged by whether the engine's three positional arguments can call it: keyword-only
# parameters and **kwargs are never filled by them; parameters with defaults past the third are.
def bar_keyword_only(context, msg, *, indicator=None):
    pass


def bar_keywords(context, msg, **indicator):
    pass


def bar_with_extra_default(context, msg, indicator, extra="d"):
    calls.append(extra)


def bar_all_defaults(context=None, msg=None, indicator=None, extra=None):
    calls.append(extra)


def bar_required_keyword(context, msg, indicator, *, extra):
    pass


def bar_any_number(*arguments):
    calls.append(None)


def bar_rest(context, msg, indicator, *rest):
    calls.append(None)


calls = []
ON_BARS = [(bar_keyword_only, False), (bar_keywords, False), (bar_required_keyword, False),
           (bar_with_extra_default, True), (bar_all_defaults, True), (bar_any_number, True), (bar_rest, True)]
# (door, creates an engine of the stock config and one onBar)
CALLBACK_DOORS = [
    ("dictionary", lambda name, config, on_bar: cv.plugin_backtest_createBacktester(name, config, {"onBar": on_bar})),
    ("positional", lambda name, config, on_bar: cv.plugin_backtest_createBacktestEngine(
        name, config, None, *(callbacks()[:2] + [on_bar] + callbacks()[3:]))),
]


@pytest.mark.parametrize("door, create_with", CALLBACK_DOORS, ids=[d[0] for d in CALLBACK_DOORS])
@pytest.mark.parametrize("on_bar, taken", ON_BARS, ids=[f[0].__name__ for f in ON_BARS])
def test_an_on_bar_is_taken_when_three_positional_arguments_can_call_it(runtime, door, create_with, on_bar, taken):
    config = stock_config(dataType=np.int32(3))
    calls.clear()
    if not taken:
        with pytest.raises(Exception) as info:
            create_with("callable_bar", config, cv.FunctionDef(on_bar))
        assert str(info.value) == "[PLUGIN::BACKTEST] The onBar param must be a function scalar with 3 parameter."
        assert listed() == {}
        return
    engine = create_with("callable_bar", config, cv.FunctionDef(on_bar))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, stock_bars_with_end())
        assert calls and set(calls) <= {"d", None}
    finally:
        cv.plugin_backtest_dropBacktestEngine("callable_bar")


def bar_engine(name):
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
              "strategyGroup": "stock", "dataType": np.int32(3), "cash": 1_000_000.0}
    return cv.plugin_backtest_createBacktester(name, config, {"onBar": cv.FunctionDef(lambda c, m, i: None)})


def test_keywords_take_their_places_in_the_documented_call_form(runtime):
    engine = bar_engine("keywords")
    try:
        order = ("600000.XSHG", np.datetime64("2024-03-04T09:31:00.000"), np.int32(5), 9.0, 100, np.int32(1))
        cv.plugin_backtest_submitOrder(engine, order, label="mine")
        cv.plugin_backtest_submitOrder(engine, order)
        labelled = cv.plugin_backtest_backtestGetOpenOrders(engine, label="mine")
        assert [o["orderId"].to_python() for o in labelled] == [1]
        # a keyword after a gap: the gap takes its documented default
        cv.plugin_backtest_cancelOrder(engine, orderIds=[2])
        with pytest.raises(TypeError, match="unexpected keyword argument 'nope'"):
            cv.plugin_backtest_cancelOrder(engine, nope=1)
        with pytest.raises(cv.ProgrammingError, match="missing 1 required positional arguments: engine"):
            cv.plugin_backtest_cancelOrder(orderIds=[2])
    finally:
        cv.plugin_backtest_dropBacktestEngine("keywords")
