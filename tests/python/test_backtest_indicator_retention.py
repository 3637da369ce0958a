"""dataRetentionWindow: with enableIndicatorOptimize, which rows of the tables appended before the
subscribed indicators take in when they compute a new table's rows; and the types an indicator's
expression may have with and without enableIndicatorOptimize."""
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from test_config_keys_act import BAR_TYPES

DAYS = ("2024-05-06", "2024-05-07")


def bars(day, closes):
    first = np.datetime64(f"{day}T10:01:00", "ms")
    return [dict(symbol="600000.XSHG", tradeTime=first + np.timedelta64(60_000 * k, "ms"), open=10.0, low=10.0,
                 high=10.0, close=close, volume=1000, upLimitPrice=30.0, downLimitPrice=1.0)
            for k, close in enumerate(closes)]


def second_day_counts(optimize, window):
    """The cumcount each bar of the second appended table sees."""
    seen = []

    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"n": cv._global_exec("<cumcount(close)>")})

    def on_bar(context, msg, indicators):
        seen.append(int(indicators["600000.XSHG"]["n"].to_python()))

    config = {"startDate": np.datetime64(DAYS[0]), "endDate": np.datetime64(DAYS[1]), "strategyGroup": "stock",
              "dataType": np.int32(3), "cash": 1e6, "enableIndicatorOptimize": optimize}
    if window is not None:
        config["dataRetentionWindow"] = window
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        engine = cv.plugin_backtest_createBacktester("retention", config, {"initialize": cv.FunctionDef(initialize),
                                                                           "onBar": cv.FunctionDef(on_bar)})
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(bars(DAYS[0], [1.0, 2.0, 3.0])),
                                                                       BAR_TYPES))
        later = bars(DAYS[1], [10.0, 11.0, 12.0])
        cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(
            pd.DataFrame(later + [dict(later[-1], symbol="END")]), BAR_TYPES))
    finally:
        cv.plugin_backtest_dropBacktestEngine("retention")
    return seen[3:]


@pytest.mark.parametrize("optimize, window, counts", [
    (True, None, [1, 2, 3]),      # "None" by default: each appended table starts afresh
    (True, "None", [1, 2, 3]),
    (True, "ALL", [4, 5, 6]),
    (True, "2", [3, 4, 5]),       # the last two rows of the symbol
    (True, "1d", [4, 5, 6]),      # the rows from the day before the latest row's date
    (True, "2147483647d", [4, 5, 6]),  # reaching back before year 1: every row
    (False, "2", [4, 5, 6]),      # without the blocks every row counts and the window changes nothing
    (False, None, [4, 5, 6]),
])
def test_the_retention_window_decides_what_a_new_table_takes_in(runtime, optimize, window, counts):
    assert second_day_counts(optimize, window) == counts


# Without enableIndicatorOptimize an indicator is a DOUBLE column: an expression of another type,
# known only once it is computed, is refused at the first table that computes it; with it the
# indicator keeps the expression's type.
@pytest.mark.parametrize("expression, type_name", [
    ("<second(tradeTime)>", "SECOND"), ("<date(tradeTime)>", "DATE"), ("<string(close)>", "STRING")])
@pytest.mark.parametrize("optimize", [False, True])
def test_an_indicator_that_is_no_number_is_refused_at_the_first_table_without_enable_indicator_optimize(
        runtime, expression, type_name, optimize):
    def initialize(context):
        cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"t": cv._global_exec(expression)})

    config = {"startDate": np.datetime64(DAYS[0]), "endDate": np.datetime64(DAYS[0]), "strategyGroup": "stock",
              "dataType": np.int32(3), "cash": 1e6, "enableIndicatorOptimize": optimize}
    engine = cv.plugin_backtest_createBacktester("typed", config, {
        "initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    try:
        table = cv.convert_table(pd.DataFrame(bars(DAYS[0], [1.0, 2.0])), BAR_TYPES)
        if optimize:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
            return
        with pytest.raises(RuntimeError) as refusal:
            cv.plugin_backtest_appendQuotationMsg(engine, table)
        assert str(refusal.value) == ("[PLUGIN::BACKTEST] Append table failed: Can't append to the output table: "
                                      f"The column t expects type DOUBLE but the value has type {type_name}.")
    finally:
        cv.plugin_backtest_dropBacktestEngine("typed")


# A metric calling a function nothing defines would end the run at the first append: the
# subscription is refused at its call, naming the indicator and the function, with and without the
# batch computation; a function the session defines is taken and computed at each bar.
@pytest.mark.parametrize("optimize", [False, True])
@pytest.mark.parametrize("metric, refused", [
    ("<nosuchfn(close)>", "the metric n < nosuchfn(close) > can't be computed: Can't recognize function: nosuchfn."),
    ("<mavg(close, 2) + nosuchfn(1.0)>",
     "the metric n < mavg(close, 2) + nosuchfn(1.0) > can't be computed: Can't recognize function: nosuchfn."),
    ("<[cumsum(close), nosuchfn(close)]>",
     "the metric n < [cumsum(close), nosuchfn(close)] > can't be computed: Can't recognize function: nosuchfn."),
    ("<cumcount(close) + 0 * twiceOfClose(1.0)>", None),
    ("<twiceOfClose(close) - 1>", None),
])
def test_an_indicator_calling_a_function_nothing_defines_is_refused_at_its_subscription(runtime, optimize, metric,
                                                                                        refused):
    cv._global_exec("def twiceOfClose(x) { return 2 * x }")
    answers, computed = [], []

    def initialize(context):
        try:
            cv.plugin_backtest_subscribeIndicator(context["engine"], "kline", {"n": cv._global_exec(metric)})
            answers.append(None)
        except RuntimeError as error:
            answers.append(str(error))

    config = {"startDate": np.datetime64(DAYS[0]), "endDate": np.datetime64(DAYS[0]), "strategyGroup": "stock",
              "dataType": np.int32(3), "cash": 1e6, "enableIndicatorOptimize": optimize}
    with warnings.catch_warnings():
        warnings.simplefilter("ignore")
        engine = cv.plugin_backtest_createBacktester(
            "unknown_fn", config, {"initialize": cv.FunctionDef(initialize),
                                   "onBar": cv.FunctionDef(lambda c, m, i: computed.append(float(i["600000.XSHG"]["n"].to_python())))})
    try:
        if refused is None:
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(pd.DataFrame(bars(DAYS[0], [1.0, 2.0])),
                                                                           BAR_TYPES))
            assert computed[0] == 1.0
        assert answers[0] == (None if refused is None else "[PLUGIN::BACKTEST] subscribeIndicator: " + refused)
    finally:
        cv.plugin_backtest_dropBacktestEngine("unknown_fn")
