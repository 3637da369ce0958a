"""A kind subscribed twice for one account is refused where initialize makes the second call, on
every engine, with one text in both initialize runs; a one-account engine refuses an account it
does not have instead of taking any text as another account."""

import pytest

import _corvanecpp as cv
from intake_engines import ENGINE_KINDS, at

REPEATED = "[PLUGIN::BACKTEST] The kline indicator is already subscribed."


@pytest.fixture(scope="module", autouse=True)
def runtime():
    cv.pyobjs_init()
    cv.cv_init([])


def run_twice(kind_name, first_account, second_account):
    """Subscribes kline twice in initialize, catching the second call's refusal; appends two bars.
    Returns the refusals of each initialize run, the append's refusal and the indicators onBar got."""
    kind = ENGINE_KINDS[kind_name]
    refusals, seen = [], []

    def subscribe(engine, name, expression, account):
        extra = () if account is None else (account,)
        cv.plugin_backtest_subscribeIndicator(engine, "kline", {name: cv._global_exec(expression)}, *extra)

    def initialize(context):
        subscribe(context["engine"], "first", "<close>", first_account)
        try:
            subscribe(context["engine"], "second", "<close * 2>", second_account)
        except RuntimeError as refused:
            refusals.append(str(refused))

    def on_bar(context, msg, indicators):
        seen.append(sorted(indicators.to_dict()[kind.symbol].to_dict()))

    callbacks = {"initialize": cv.FunctionDef(initialize), "onBar": cv.FunctionDef(on_bar)}
    engine = (cv.plugin_backtest_createBacktester("repeats", kind.config(), callbacks, False,
                                                  kind.reference(kind.symbol)) if kind.reference
              else cv.plugin_backtest_createBacktester("repeats", kind.config(), callbacks))
    try:
        cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes([(kind.symbol, at("09:31"), 10.0),
                                                                   (kind.symbol, at("09:32"), 10.2)]))
        appended = None
    except RuntimeError as refused:
        appended = str(refused)
    finally:
        cv.plugin_backtest_dropBacktestEngine("repeats")
    return refusals, appended, seen


# Before: the crypto engine ran with the second dictionary, the multi-asset engine (and a one-account
# engine given another account text) took both and refused the first append with another text; a
# strategy that caught the refusal met "Can't subscribe multiple times ..." in the second run.
@pytest.mark.parametrize("kind_name, first, second", [
    ("stock bars", None, None),
    ("stock bars", None, "stock"),
    ("futures bars", None, "futures"),
    ("credit bars", "stock", None),
    ("multi-asset bars", "stock", "stocks"),
    ("crypto bars", "spot", "spot"),
])
def test_a_kind_subscribed_twice_is_refused_at_its_call_in_both_runs(kind_name, first, second):
    refusals, appended, seen = run_twice(kind_name, first, second)
    runs = 1 if kind_name == "crypto bars" else 2      # the crypto engine runs initialize once
    assert refusals == [REPEATED] * runs
    assert appended is None
    assert seen and all(names == ["first", "symbol"] for names in seen)


@pytest.mark.parametrize("kind_name, account, expected", [
    ("stock bars", "whatever",
     'The stock engine has one account: the account of subscribeIndicator must be empty or "stock", not whatever.'),
    ("stock bars", "futures",
     'The stock engine has one account: the account of subscribeIndicator must be empty or "stock", not futures.'),
    ("futures bars", "option",
     'The futures engine has one account: the account of subscribeIndicator must be empty, "stock" or "futures", '
     "not option."),
])
def test_a_one_account_engine_refuses_an_account_it_does_not_have(kind_name, account, expected):
    refusals, appended, seen = run_twice(kind_name, None, account)
    assert refusals == ["[PLUGIN::BACKTEST] " + expected] * 2
    assert appended is None
    assert seen and all(names == ["first", "symbol"] for names in seen)
