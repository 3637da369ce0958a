"""The futures, options, bond and crypto examples: each runs as a user runs it and prints a result
that makes sense, and its books balance: equity is cash plus what the positions are worth, the
printed gross, fees and net agree with the account, and the strategy trades a plausible number of
times."""
import os
import re
import subprocess
import sys

import numpy as np
import pytest

EXAMPLES = os.path.join(os.path.dirname(__file__), "..", "..", "examples")
sys.path.insert(0, EXAMPLES)
import crypto_backtest  # noqa: E402
import futures_backtest  # noqa: E402

MONEY = r"(-?[\d,]+\.\d\d)"


def run_example(script, *args):
    """The example's printed output, run as a user runs it (deprecations as errors)."""
    done = subprocess.run([sys.executable, "-W", "error::DeprecationWarning", "-W", "error::FutureWarning",
                           os.path.join(EXAMPLES, script), *args], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0 and "Warning" not in done.stderr, done.stderr
    return done.stdout


def money(text):
    return float(text.replace(",", ""))


def gross_fees_net(line):
    found = re.search(rf"gross P&L {MONEY}, fees {MONEY}, (?:funding {MONEY}, )?net P&L {MONEY}", line)
    assert found, line
    gross, fees, funding, net = found.groups()
    return money(gross), money(fees), money(funding or "0.00"), money(net)


@pytest.mark.parametrize("script", ["futures_backtest.py", "options_backtest.py", "bond_backtest.py",
                                    "crypto_backtest.py"])
def test_every_example_prints_gross_fees_net_beside_a_benchmark(script):
    out = run_example(script)
    lines = [line for line in out.splitlines() if "gross P&L" in line]
    assert lines, out
    for line in lines:
        gross, fees, funding, net = gross_fees_net(line)
        assert fees > 0, line
        assert net == pytest.approx(gross - fees - funding, abs=0.011), line
    assert re.search(r"buy-and-hold|held to expiry|flat", out), out


def test_futures_example_trades_a_few_times_a_day_and_earns_more_than_its_fees():
    out = run_example("futures_backtest.py")
    orders = int(re.search(r"orders (\d+):", out).group(1))
    assert 20 <= orders <= 100, out          # a few trades a day over 20 days, not one per bar
    gross, fees, _, net = gross_fees_net(next(line for line in out.splitlines() if "gross P&L" in line))
    assert 0 < fees < gross, out             # the docstring promises a trend worth its fees


def test_futures_example_books_balance(runtime):
    daily, details, summary, orders, held = futures_backtest.run(days=5, name="futures_example_five_days")
    cash = futures_backtest.CASH
    assert len(daily) == len(held) == 5
    # Equity is the cash at the start plus every profit, and also what is free plus the margin held.
    np.testing.assert_allclose(daily["totalEquity"], cash + daily["totalPnl"], rtol=0, atol=1e-6)
    np.testing.assert_allclose(daily["totalEquity"], daily["cash"] + daily["margin"], rtol=0, atol=1e-6)
    fills = details[details["orderStatus"].isin([0, 1])]
    assert 0 < len(fills) <= orders
    # Commission: a rate of the traded value, the contract unit included.
    units = dict(zip(futures_backtest.SYMBOLS, futures_backtest.UNITS))
    traded = (fills["tradePrice"] * fills["tradeQty"] * fills["symbol"].map(units)).sum()
    assert daily["totalFee"].iloc[-1] == pytest.approx(futures_backtest.COMMISSION * traded, rel=1e-9)
    # Never more than the strategy's lots on either side of a contract.
    sign = fills["direction"].map({1: 1, 4: 1, 2: -1, 3: -1})
    for _, held_lots in (fills["tradeQty"] * sign).groupby(fills["symbol"]):
        assert set(np.cumsum(held_lots.to_numpy())) <= set(range(-futures_backtest.LOTS, futures_backtest.LOTS + 1))
    assert summary["totalReturn"].iloc[0] == pytest.approx(daily["totalEquity"].iloc[-1] / cash - 1, abs=1e-12)
    assert 0 < summary["maxMarginRatio"].iloc[0] < 1


def test_crypto_example_books_balance_per_account(runtime):
    daily, details, summary, strategy, held = crypto_backtest.run(days=2, name="crypto_example_two_days")
    assert list(daily["accountType"]) == ["spot"] * 2 + ["futures"] * 2 + ["option"] * 2   # by account, then day
    figures = {c: daily[c].astype(float) for c in ["cash", "margin", "marketValue", "floatingPnl", "totalEquity",
                                                   "realizedPnl", "totalFundingFee"]}
    books = figures["cash"] + figures["margin"] + figures["marketValue"] + figures["floatingPnl"]
    np.testing.assert_allclose(figures["totalEquity"], books, rtol=0, atol=1e-8)
    for account in ("spot", "futures"):
        rows = daily["accountType"] == account
        start = crypto_backtest.CASH[account]
        # Realised profit carries the trading fees, not the funding payments.
        expected = start + figures["floatingPnl"][rows] + figures["realizedPnl"][rows] - figures["totalFundingFee"][rows]
        np.testing.assert_allclose(figures["totalEquity"][rows], expected, rtol=0, atol=1e-8)
    assert (daily.loc[daily["accountType"] == "spot", "margin"].astype(float) == 0).all()
    fills = details[details["orderStatus"].isin([0, 1])]
    assert 0 < strategy.orders <= len(details) and set(fills["accountType"]) == {"spot", "futures"}
    # Spot orders buy and sell to close only; the perpetual goes both ways.
    assert set(fills.loc[fills["accountType"] == "spot", "direction"]) <= {1, 3}
    assert list(summary["accountType"]) == ["spot", "futures", "option"]
    assert len(held) == 2


def test_crypto_example_prints_both_accounts_and_the_funding_paid():
    out = run_example("crypto_backtest.py", "3")
    spot = next(line for line in out.splitlines() if line.startswith("spot:") and "gross" in line)
    futures = next(line for line in out.splitlines() if line.startswith("futures:") and "gross" in line)
    assert gross_fees_net(spot)[2] == 0             # no funding on spot
    assert gross_fees_net(futures)[2] != 0          # the perpetual pays or receives funding
    orders = int(re.search(r"orders (\d+)", out).group(1))
    assert 3 <= orders <= 60, out
