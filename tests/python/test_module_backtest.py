"""The backtest plugin's entry points published on the module."""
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


@pytest.mark.parametrize("name, args", [("setUniverse", (1, 2)), ("getConfig", ()), ("appendEndMarker", ("e",))])
def test_entries_refuse_while_the_plugin_is_not_built_in(runtime, name, args):
    with pytest.raises(RuntimeError) as info:
        getattr(cv, "plugin_backtest_" + name)(*args)
    assert str(info.value) == f"[PLUGIN::BACKTEST] {name} is not available in this build."


def test_every_entry_refuses_with_its_own_name_from_python_and_from_scripts(runtime):
    for name in BACKTEST_NAMES:
        entry = getattr(cv, "plugin_backtest_" + name)
        expected = f"[PLUGIN::BACKTEST] {name} is not available in this build."
        with pytest.raises(RuntimeError) as info:
            entry("x")
        assert str(info.value) == expected
        with pytest.raises(RuntimeError) as info:
            cv._global_exec("f(1, 2)", {"f": entry})
        assert str(info.value).endswith(expected)      # after the script's position
    # the session is intact after the refusals
    assert cv._global_exec("1+1") == 2


def test_entries_take_up_to_128_arguments(runtime):
    with pytest.raises(RuntimeError, match="not available in this build"):
        cv.plugin_backtest_getConfig(*range(128))
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_getConfig(*range(129))
    assert "not available" not in str(info.value)
