"""The backtest plugin's entry points published on the module, reaching the plugin's engine manager."""
import numpy as np
import pytest

import _corvanecpp as cv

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
    return cv.plugin_backtest_createBacktestEngine(name, config, reference, *callbacks())


def listed():
    return cv.plugin_backtest_getBacktestEngineList().to_dict()


def test_no_engine_is_listed(runtime):
    assert listed() == {}
    assert cv.plugin_backtest_getBacktestEngineList(1, "ignored").to_dict() == {}
    assert cv._global_exec("size(f())", {"f": cv.plugin_backtest_getBacktestEngineList}) == 0


@pytest.mark.parametrize("change, message", [
    ({"cash": 0.0}, "[PLUGIN::BACKTEST] Initial cash must greater than zero."),
    ({"strategyGroup": "nonsense"}, "[PLUGIN::BACKTEST] Invalid config: can't recognize strategyGroup nonsense."),
    ({"dataType": 1}, "[PLUGIN::BACKTEST] Invalid config: dataType must be a INT scalar."),
    ({"dataType": np.int32(9)}, "[PLUGIN::BACKTEST] Invalid config: dataType must from 0 to 6."),
    ({"depth": np.int32(10_000_000)}, "[PLUGIN::BACKTEST] The value of config depth is out of range."),
    ({"depth": np.int32(1025)}, "[PLUGIN::BACKTEST] The value of config depth is out of range."),
    ({"depth": np.int32(-1)}, "[PLUGIN::BACKTEST] The value of config depth is out of range."),
])
def test_configuration_refusals_arrive_unchanged(runtime, change, message):
    with pytest.raises(Exception) as info:
        create("e", stock_config(**change))
    assert str(info.value) == message
    assert listed() == {}


@pytest.mark.parametrize("group, reference, name", [
    ("CFETSBond", "table", "BondBacktestEngine"),
])
def test_a_group_whose_engine_is_not_built_gives_its_text(runtime, group, reference, name):
    if reference == "table":
        reference = cv.convert_table({"symbol": ["A"]}, {"symbol": "STRING"})
    with pytest.raises(RuntimeError) as info:
        create("e", stock_config(strategyGroup=group), reference)
    assert str(info.value) == f"[PLUGIN::BACKTEST] {name} is not available in this build."
    # The same through createBacktester, and from a script.
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("e", stock_config(strategyGroup=group), {"unread": 1}, None, reference)
    assert str(info.value) == f"[PLUGIN::BACKTEST] {name} is not available in this build."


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


def test_entries_take_up_to_128_arguments(runtime):
    assert cv.plugin_backtest_getBacktestEngineList(*range(128)).to_dict() == {}
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_getBacktestEngineList(*range(129))
    assert "getBacktestEngineList" in str(info.value)
