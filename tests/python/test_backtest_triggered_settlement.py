"""Simulated trading (isBacktestMode false) settles a day when the strategy calls
triggerDailySettlement: each day once. A second call before the next day's quotations is refused,
on every engine that takes the call, instead of writing the day's row again (and charging a credit
account's interest again)."""
import numpy as np
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

# The kinds whose engines take isBacktestMode (the crypto engine has no simulated trading).
KINDS = [name for name in inv.KINDS if not name.startswith("crypto")]


def without_end(kind, quotes):
    def cut(table):
        return cv.convert_table(table.to_pandas().iloc[:-1].reset_index(drop=True), inv.kind_types(kind))
    return {key: cut(table) for key, table in quotes.items()} if isinstance(quotes, dict) else cut(quotes)


@pytest.mark.parametrize("kind_name", KINDS)
def test_a_day_settles_once(engines, kind_name):
    kind = inv.KINDS[kind_name]()
    kind.config = dict(kind.config, isBacktestMode=False)
    name = f"triggered_{kind_name}"
    engines.append(name)
    settled = []
    days = inv.WEEKDAYS[:2]
    engine = inv.create_kind(kind, name, days, {
        kind.quote_callback: cv.FunctionDef(lambda context, msg, indicators: None),
        "afterTrading": cv.FunctionDef(lambda context: settled.append(str(context["tradeDate"])))})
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
