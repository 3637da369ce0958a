"""The rules every run of every simulator family keeps, over generated runs (see
invariants_simulator_support for the rules and the runs), and the cases they once broke."""
from decimal import Decimal as D

import pytest
from hypothesis import given, settings

from invariants_simulator_support import (DAY_MS, FAMILIES, FAMILIES_BY_NAME, FIRST_DAY, PROFILE, Order, Run, clock,
                                          execute, runs)


@pytest.mark.parametrize("family", FAMILIES, ids=lambda family: family.name)
def test_generated_runs_keep_the_invariants(runtime, family):
    @settings(PROFILE)
    @given(runs(family))
    def check(run):
        execute(run)

    check()


# ---- the orders of one level or bar share one share of it ----

def quote_at(family, clock_text, day=0, **fields):
    """One quote of the family at a clock: a book of (price, qty) levels, or a bar."""
    return family.make_quote(FIRST_DAY + day * DAY_MS + clock(clock_text), **fields)


def order_at(family, clock_text, price, qty, buy=True, kind=None, day=0, **extra):
    return Order(FIRST_DAY + day * DAY_MS + clock(clock_text), family.limit_kind if kind is None else kind,
                 D(str(price)), qty, buy,
                 {**family.order_extra, **extra})


def book(offers, bids, last, total_offer=None):
    return {"offers": offers, "bids": bids, "last": last, "total_offer": total_offer}


def shared_level_runs():
    """(name, family, config, events, what the orders fill in all)."""
    stock = FAMILIES_BY_NAME["stock_snapshot_XSHE"]
    xshg = FAMILIES_BY_NAME["stock_snapshot_XSHG"]
    futures = FAMILIES_BY_NAME["futures_snapshot"]
    crypto = FAMILIES_BY_NAME["crypto_snapshot"]
    bond = FAMILIES_BY_NAME["bond"]
    cases = []
    for family in (stock, xshg):
        offers = [(D("10.01"), 1000)]
        cases.append((f"{family.name}: four new buys on one level at 0.5", family, {"orderBookMatchingRatio": 0.5},
                      [quote_at(family, "09:30:03", **book(offers, [(D("9.99"), 3000)], D("10.00")))]
                      + [order_at(family, "09:30:03", "10.01", 400) for _ in range(4)], 500))
        cases.append((f"{family.name}: a market buy after a limit buy on one level at 0.5", family,
                      {"orderBookMatchingRatio": 0.5},
                      [quote_at(family, "09:30:03", **book(offers + [(D("10.02"), 1000)], [(D("9.99"), 3000)],
                                                          D("10.00"))),
                       order_at(family, "09:30:03", "10.01", 300),
                       order_at(family, "09:30:03", "10.02", 1000, kind=0)], 1000))
        cases.append((f"{family.name}: two resting buys against the opposite total at 0.5", family,
                      {"matchingRatio": 0.5},
                      [quote_at(family, "09:30:03", **book([(D("10.02"), 1000)], [(D("9.99"), 3000)], D("10.00"))),
                       order_at(family, "09:30:03", "10.01", 1000), order_at(family, "09:30:03", "10.01", 1000),
                       quote_at(family, "09:30:06", **book([(D("10.02"), 1000)], [(D("9.99"), 3000)], D("10.00")))],
                      500))
    cases.append(("futures snapshot: two resting buys against the last price at 0.5", futures, {"matchingRatio": 0.5},
                  [quote_at(futures, "10:00:00", **book([(D("3502"), 10)], [(D("3499"), 10)], D("3500"))),
                   order_at(futures, "10:00:00", "3501", 10), order_at(futures, "10:00:00", "3501", 10),
                   quote_at(futures, "10:00:03", **book([(D("3503"), 10)], [(D("3499"), 10)], D("3500")))], 5))
    cases.append(("crypto snapshot: two resting buys against the last price at 0.5", crypto, {"matchingRatio": 0.5},
                  [quote_at(crypto, "10:00:00", **book([(D("101"), D("2"))], [(D("99"), D("2"))], D("100"))),
                   order_at(crypto, "10:00:00", "100.5", D("2")), order_at(crypto, "10:00:00", "100.5", D("2")),
                   quote_at(crypto, "10:00:03", **book([(D("101.5"), D("2"))], [(D("99"), D("2"))], D("100")))],
                  D("1")))
    cases.append(("bond: two buys on one level at 0.5", bond, {"orderBookMatchingRatio": 0.5},
                  [quote_at(bond, "10:00:00", **book([(D("100.10"), 1_000_000)], [(D("99.90"), 500_000)], None)),
                   order_at(bond, "10:00:00", "100.10", 400_000), order_at(bond, "10:00:00", "100.10", 400_000)],
                  500_000))
    for name in ("stock_minute_bar", "futures_minute_bar", "crypto_minute_bar"):
        family = FAMILIES_BY_NAME[name]
        volume, qty, share = family.bar_case
        cases.append((f"{name}: two resting buys on one bar at 0.5", family,
                      {"orderBookMatchingRatio": 0.5},
                      [quote_at(family, "09:31:00", volume=volume),
                       order_at(family, "09:31:10", family.bar_price, qty),
                       order_at(family, "09:31:20", family.bar_price, qty),
                       quote_at(family, "09:32:00", volume=volume)], share))
    for name in ("stock_day_bar", "futures_day_bar", "crypto_day_bar"):
        family = FAMILIES_BY_NAME[name]
        volume, qty, share = family.bar_case
        cases.append((f"{name}: two buys on one day bar at 0.5", family, {"orderBookMatchingRatio": 0.5},
                      [quote_at(family, "00:00:00", volume=volume),
                       order_at(family, "10:00:00", family.bar_price, qty),
                       order_at(family, "10:30:00", family.bar_price, qty)], share))
    for family in (FAMILIES_BY_NAME["stock_tick_XSHE"], FAMILIES_BY_NAME["stock_tick_XSHG"]):
        cases.append((f"{family.name}: two buys on one level at 0.5", family, {"orderBookMatchingRatio": 0.5},
                      [quote_at(family, "09:30:00", price=D("10.00"), qty=1000, buy=False),
                       order_at(family, "09:30:01", "10.00", 400), order_at(family, "09:30:01", "10.00", 400),
                       quote_at(family, "09:30:02", price=D("9.90"), qty=100, buy=True)], 500))
    return cases


SHARED = shared_level_runs()


@pytest.mark.parametrize("name, family, config, events, total", SHARED, ids=[case[0] for case in SHARED])
def test_the_orders_of_one_level_or_bar_share_its_one_share(runtime, name, family, config, events, total):
    checker = execute(Run(family, config, events))
    assert sum(checker.filled.values()) == total, checker.filled


def regression_runs():
    """Runs the harness once failed on: (name, family, config, events, what the orders fill in all)."""
    futures = FAMILIES_BY_NAME["futures_snapshot"]
    crypto = FAMILIES_BY_NAME["crypto_snapshot"]
    return [
        # A market sell rests at its protective bound (the down limit, 3200) after one fill; when the
        # best offer it sat under moves up, it does not fill at 3200: it fills at the last price and
        # the bid only (3499 on entry, then 3500 for the new quote's one bid, taken once).
        ("futures snapshot: a resting market sell filled by a vanished best offer", futures, {},
         [quote_at(futures, "10:00:00", **book([(D("3501"), 2)], [(D("3499"), 1)], D("3500"))),
          order_at(futures, "10:00:00", "3499", 5, buy=False, kind=0),
          quote_at(futures, "10:00:03", **book([(D("3502"), 2)], [(D("3498"), 1)], D("3500")))], 2),
        # A market buy without any limit rests at the largest decimal; when the best bid it sat above
        # falls, it does not fill at the largest decimal: it fills at the last price and the offer
        # only (101 on entry, then 100 for the new quote's 0.5 offered, taken once).
        ("crypto snapshot: a resting market buy filled by a vanished best bid", crypto, {},
         [quote_at(crypto, "10:00:00", **book([(D("101"), D("0.5"))], [(D("99"), D("1"))], D("100"))),
          order_at(crypto, "10:00:00", "101", D("2"), kind=0),
          quote_at(crypto, "10:00:03", **book([(D("101.5"), D("0.5"))], [(D("98.5"), D("1"))], D("100")))],
         D("1")),
    ]


REGRESSIONS = regression_runs()


@pytest.mark.parametrize("name, family, config, events, total", REGRESSIONS, ids=[case[0] for case in REGRESSIONS])
def test_runs_the_harness_once_failed_on(runtime, name, family, config, events, total):
    checker = execute(Run(family, config, events))
    assert sum(checker.filled.values()) == total, checker.filled
