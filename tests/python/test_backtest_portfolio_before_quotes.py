"""The current portfolio row before the first quote: dated the start date, the day the context shows,
on every engine (not the day count 0, or the day before it)."""
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

DAYS = inv.WEEKDAYS[:2]


def trade_date(answer):
    """The tradeDate of a getTotalPortfolios answer: a dictionary, or the crypto engine's one-row table."""
    if hasattr(answer, "to_pandas"):
        return str(answer.to_pandas()["tradeDate"].iloc[0].date()).replace("-", ".")
    return str(answer.to_dict()["tradeDate"])


# (kind, the account asked, if any)
KINDS_AND_ACCOUNTS = [("stock", None), ("stock_snapshot", None), ("credit", None), ("futures", None),
                      ("option", None), ("bond", None), ("xshg_bond", None), ("stock_tick", None),
                      ("multi", "stock"), ("multi", "futures"),
                      ("crypto_spot", "spot"), ("crypto_futures", "futures")]


@pytest.mark.parametrize("kind_name, account", KINDS_AND_ACCOUNTS)
def test_a_portfolio_before_the_first_quote_is_dated_as_the_context(engines, kind_name, account):
    kind = inv.KINDS[kind_name]()
    name = f"portfolio_before_{kind_name}_{account}"
    engines.append(name)
    asked = (account,) if account else ()
    seen = []

    def initialize(context):
        seen.append((trade_date(cv.plugin_backtest_getTotalPortfolios(context["engine"], *asked)),
                     str(context["tradeDate"])))
    engine = inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(lambda c, m, i=None: None),
                                                "initialize": cv.FunctionDef(initialize)})
    start = str(DAYS[0]).replace("-", ".")
    assert seen == [(start, start)]
    assert trade_date(cv.plugin_backtest_getTotalPortfolios(engine, *asked)) == start
    # From the first quote on, the row carries the day being traded.
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert trade_date(cv.plugin_backtest_getTotalPortfolios(engine, *asked)) == str(DAYS[-1]).replace("-", ".")
