"""The credit-account engine through the plugin entries: creation with its margin reference table,
what this build refuses, minute bars over the weekday calendar, and a drop that leaves nothing."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

FRIDAY, MONDAY = np.datetime64("2024-01-05", "D"), np.datetime64("2024-01-08", "D")
BAR_TYPES = {"symbol": "STRING", "tradeTime": "TIMESTAMP", "open": "DOUBLE", "low": "DOUBLE", "high": "DOUBLE",
             "close": "DOUBLE", "volume": "LONG", "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE"}


REF_TYPES = {"symbol": "STRING", "tradeDate": "DATE", "symbolSource": "STRING", "securityRating": "STRING",
             "marginable": "BOOL", "conversionRatio": "DOUBLE", "tradingMargin": "DOUBLE", "lendingMargin": "DOUBLE",
             "eligibleForMarginTrading": "BOOL", "eligibleForLending": "BOOL"}


def reference(days=(FRIDAY, MONDAY), drop=()):
    n = len(days)
    frame = pd.DataFrame({
        "symbol": ["600000.XSHG"] * n, "tradeDate": list(days), "symbolSource": ["XSHG"] * n,
        "securityRating": ["A"] * n, "marginable": [True] * n, "conversionRatio": [0.7, 0.6][:n],
        "tradingMargin": [0.5] * n, "lendingMargin": [0.5] * n, "eligibleForMarginTrading": [True] * n,
        "eligibleForLending": [True] * n}).drop(columns=list(drop))
    return cv.convert_table(frame, {k: v for k, v in REF_TYPES.items() if k not in drop})


def config(**changes):
    settings = {"startDate": FRIDAY, "endDate": MONDAY, "dataType": np.int32(3),
                "strategyGroup": "securityCreditAccount", "cash": 100000.0, "commission": 0.0003, "tax": 0.001,
                "lineOfCredit": 1e6, "marginTradingInterestRate": 0.0864, "secuLendingInterestRate": 0.108,
                "maintenanceMargin": [1.5, 1.3, 1.1], "matchingMode": np.int32(3)}
    settings.update(changes)
    return settings


def bars():
    rows = []
    for day, close in ((FRIDAY, 10.0), (MONDAY, 11.0)):
        for minute in (31, 32):
            t = day.astype("datetime64[ms]") + np.timedelta64((9 * 60 + minute) * 60000, "ms")
            rows.append({"symbol": "600000.XSHG", "tradeTime": t, "open": close, "low": close, "high": close,
                         "close": close, "volume": 1000, "upLimitPrice": 20.0, "downLimitPrice": 1.0})
    frame = pd.DataFrame(rows)
    end = frame.iloc[[-1]].copy()
    end["symbol"] = "END"
    return cv.convert_table(frame, BAR_TYPES), cv.convert_table(end, BAR_TYPES)


@pytest.fixture
def engines(runtime):
    made = []
    yield made
    for name in made:
        if name in cv.plugin_backtest_getBacktestEngineList():
            cv.plugin_backtest_dropBacktestEngine(name)


def test_minute_bars_reach_the_strategy_over_the_calendar(engines):
    seen = []

    def before_trading(context):
        seen.append(("day", str(context["tradeDate"])))

    def on_bar(context, msg, indicators):
        seen.append(("bar", msg["600000.XSHG"]["close"].to_python()))

    callbacks = {"beforeTrading": cv.FunctionDef(before_trading), "onBar": cv.FunctionDef(on_bar)}
    engines.append("credit_run")
    engine = cv.plugin_backtest_createBacktester("credit_run", config(), callbacks, False, reference())
    assert "credit_run" in cv.plugin_backtest_getBacktestEngineList()
    table, end = bars()
    cv.plugin_backtest_appendQuotationMsg(engine, table)
    cv.plugin_backtest_appendQuotationMsg(engine, end)
    assert [s for s in seen if s[0] == "bar"] == [("bar", 10.0), ("bar", 10.0), ("bar", 11.0), ("bar", 11.0)]
    assert [s[1] for s in seen if s[0] == "day"] == ["2024.01.05", "2024.01.08"]
    # Queries whose credit rows are not built yet refuse instead of answering in the stock layout.
    for entry in ("getPosition", "getTotalPortfolios", "getDailyTotalPortfolios"):
        with pytest.raises(RuntimeError) as info:
            getattr(cv, "plugin_backtest_" + entry)(engine)
        assert str(info.value) == (f"[PLUGIN::BACKTEST] {entry} of the securityCreditAccount engine is not "
                                   "available in this build.")
    cv.plugin_backtest_dropBacktestEngine(engine)
    assert "credit_run" not in cv.plugin_backtest_getBacktestEngineList()


CALLBACKS = {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)}


@pytest.mark.parametrize("changes, jit, message", [
    ({"dataType": np.int32(2)}, False, "[PLUGIN::BACKTEST] Invalid dataType for margin engine, only support 1, 3, 4."),
    ({"maintenanceMargin": [1.3, 1.5, 1.1]}, False,
     "[PLUGIN::BACKTEST] The caution line of marginCallRatio can't less than the margin line."),
])
def test_creation_refusals(engines, changes, jit, message):
    engines.append("credit_refused")
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_createBacktester("credit_refused", config(**changes), CALLBACKS, jit, reference())
    assert str(info.value).endswith(message)
    assert "credit_refused" not in cv.plugin_backtest_getBacktestEngineList()


def test_reference_table_is_required(engines):
    engines.append("credit_noref")
    with pytest.raises(Exception) as info:
        cv.plugin_backtest_createBacktester("credit_noref", config(), CALLBACKS, False,
                                            reference(drop=["eligibleForLending"]))
    assert str(info.value).endswith("[PLUGIN::BACKTEST] Invalid security info: can't get column eligibleForLending.")
