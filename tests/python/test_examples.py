"""Every example runs as a user runs it (a new interpreter, deprecations as errors, no warning
printed), and the backtest examples' printed results make sense: fees below the gross profit where
the example says so, and books that balance every day."""
import glob
import os
import re
import subprocess
import sys

import numpy as np
import pytest

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
sys.path.insert(0, EXAMPLES)

# Run as scripts by their own test files: the stock backtest by test_stock_backtest_example.py, the
# futures and crypto backtests by test_asset_examples.py.
RUN_ELSEWHERE = {"stock_backtest.py", "futures_backtest.py", "crypto_backtest.py"}
# Arguments that keep a run short where the example takes a number of days.
SHORT = {"credit_backtest.py": ["10"], "multi_asset_backtest.py": ["10"]}


def run_example(name):
    done = subprocess.run([sys.executable, "-W", "error::DeprecationWarning", "-W", "error::FutureWarning",
                           os.path.join(EXAMPLES, name), *SHORT.get(name, [])],
                          capture_output=True, text=True, timeout=300, cwd=os.path.join(EXAMPLES, ".."))
    assert done.returncode == 0, f"{name}\nstdout:\n{done.stdout}\nstderr:\n{done.stderr}"
    assert "Warning" not in done.stderr, done.stderr
    return done.stdout


def money(text, label):
    """The amount printed after `label` ("gross P&L 1,234.56")."""
    match = re.search(re.escape(label) + r" (-?[\d,]+\.\d\d)", text)
    assert match, f"no {label!r} in:\n{text}"
    return float(match.group(1).replace(",", ""))


@pytest.mark.parametrize("name", sorted(os.path.basename(p) for p in glob.glob(os.path.join(EXAMPLES, "*.py"))
                                        if os.path.basename(p) not in RUN_ELSEWHERE))
def test_example_runs_cleanly(name):
    out = run_example(name)
    assert out.strip(), name + " printed nothing"
    if name in ("credit_backtest.py", "multi_asset_backtest.py"):
        gross, fees, net = money(out, "gross P&L"), money(out, "fees"), money(out, "net P&L")
        assert 0 < fees < gross, out               # the strategy trades, and not for the fees' sake
        assert net < gross, out


def test_credit_example_books_balance_and_closes_wait_a_day(runtime):
    import credit_backtest as example
    daily, details, summary, held, orders = example.run(days=6, name="credit_example_test")
    cash = example.CASH
    assert len(daily) == 6 and orders > 0 and len(held) == 6
    # Equity is cash plus the positions' net worth less the interest and fees accrued; the surplus of
    # closed short sales is kept apart.
    np.testing.assert_allclose(daily["totalEquity"], daily["availableCash"] + daily["totalMarketValue"]
                               - daily["financialFee"] - daily["secuLendingFee"], rtol=0, atol=1e-6)
    np.testing.assert_allclose(daily["netValue"], daily["totalEquity"] / cash, rtol=1e-12)
    gross, fees, interest, net = example.result(daily, summary)
    assert net == pytest.approx(daily["totalEquity"].iloc[-1] + daily["frozenFunds"].iloc[-1] - cash)
    fills = details[details["orderStatus"].isin([0, 1])]
    # Commission on every fill, stamp duty on the sales (to repay, and the purchases to return).
    value = fills["tradePrice"] * fills["tradeQty"]
    rate = np.where(fills["direction"].isin([6, 8]), example.COMMISSION + example.TAX, example.COMMISSION)
    assert fees == pytest.approx((value * rate).sum(), rel=1e-9)
    assert interest > 0 and gross == pytest.approx(net + fees + interest)
    assert set(fills["direction"]) <= {3, 4, 6, 8}
    # A side is closed only from the day after it was opened.
    day = fills["tradeTime"].dt.normalize()
    for opening, closing in ((3, 6), (4, 8)):
        for (symbol, when), closed in fills[fills["direction"] == closing].groupby(["symbol", day]):
            before = fills[(fills["symbol"] == symbol) & (day < when)]
            opened = before[before["direction"] == opening]["tradeQty"].sum()
            closed_before = before[before["direction"] == closing]["tradeQty"].sum()
            assert closed["tradeQty"].sum() <= opened - closed_before, (symbol, when)


def test_multi_asset_example_accounts_add_up_to_the_strategy(runtime):
    import multi_asset_backtest as example
    daily, details, held, orders = example.run(days=6, name="multi_asset_example_test")
    mine = daily[daily["assetType"] == "strategy"].reset_index(drop=True)
    stocks = daily[daily["assetType"] == "stocks"].reset_index(drop=True)
    futures = daily[daily["assetType"] == "futures"].reset_index(drop=True)
    assert len(mine) == len(stocks) == len(futures) == 6 and orders > 3 and len(held) == 6
    # Each account's equity is its cash and positions (the futures account: cash and the margin
    # its positions hold); the strategy's is both accounts'.
    np.testing.assert_allclose(stocks["totalEquity"], stocks["cash"] + stocks["totalMarketValue"], atol=1e-6)
    np.testing.assert_allclose(futures["totalEquity"], futures["cash"] + futures["margin"], atol=1e-6)
    np.testing.assert_allclose(mine["totalEquity"], stocks["totalEquity"] + futures["totalEquity"], atol=1e-6)
    np.testing.assert_allclose(mine["totalEquity"], mine["cash"] + mine["totalMarketValue"] + mine["margin"],
                               atol=1e-6)
    np.testing.assert_allclose(mine["totalFee"], stocks["totalFee"] + futures["totalFee"], atol=1e-9)
    # Fees: commission on the stock fills, 2.3 a lot on the futures fills.
    fills = details[details["orderStatus"].isin([0, 1])]
    stock_fills = fills[fills["assetType"] == "stock"]
    futures_fills = fills[fills["assetType"] == "futures"]
    assert stocks["totalFee"].iloc[-1] == pytest.approx(
        (stock_fills["tradePrice"] * stock_fills["tradeQty"]).sum() * example.COMMISSION)
    assert futures["totalFee"].iloc[-1] == pytest.approx(2.3 * futures_fills["tradeQty"].sum())
    assert set(futures_fills["direction"]) <= {2, 4} and set(stock_fills["direction"]) == {1}
