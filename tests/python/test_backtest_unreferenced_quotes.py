"""Quotes of a symbol no row of the security reference names, on every engine whose orders need that
row: taken and handed on (a caller may quote more symbols than it trades), said once a symbol in one
warning a table naming the first symbols with their first rows, and every order on the symbol refused
while no row names it."""
import warnings

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

MULTI_TYPES = dict(inv.CONTRACT_BAR_TYPES, assetType="INT")


def per_account(kind):
    config = dict(kind.config, multiAssetQuoteUnifiedInput=False)
    return inv.Kind("multi_per_account", kind.group, config, kind.reference, kind.price, kind.tick, kind.up, kind.down,
                    kind.lot, lambda days: {"futures": kind.quotes(days)["multiAsset"]}, kind.order,
                    account=kind.account)


FUTURES = ["IF2406", "IF2409", "IF2412", "IF2503", "IF2506"]
# (kind, the table's layout, symbols no reference row names, the engine said to take their quotes)
CASES = [
    (inv.futures_kind(), inv.CONTRACT_BAR_TYPES, FUTURES, "futures engine"),
    (inv.option_kind(), inv.OPTION_BAR_TYPES, ["10006001", "10006002", "10006003", "10006004"], "option engine"),
    (inv.credit_kind(), inv.BAR_TYPES, ["600036.XSHG", "000001.XSHE", "600016.XSHG", "600519.XSHG"],
     "securityCreditAccount engine"),
    (inv.bond_kind(), inv.BOND_QUOTE_TYPES, ["ZZ", "YY", "XX", "WW"], "CFETSBond engine"),
    (inv.multi_kind(), MULTI_TYPES, FUTURES, "multiAsset engine's futures account"),
    (per_account(inv.multi_kind()), inv.CONTRACT_BAR_TYPES, FUTURES, "multiAsset engine's futures account"),
]


def with_unreferenced(kind, types, days, *symbols):
    """The kind's quotes of `days` without their END row, each row followed by the same row of each of `symbols`."""
    quotes = kind.quotes(days)
    key = next(iter(quotes)) if isinstance(quotes, dict) else None
    frame = (quotes[key] if key else quotes).to_pandas()
    frame = frame[frame["symbol"] != "END"].reset_index(drop=True)
    parts = [frame] + [frame.assign(symbol=symbol) for symbol in symbols]
    table = cv.convert_table(pd.concat(parts).sort_index(kind="stable").reset_index(drop=True), types)
    return {key: table} if key else table


def one_symbol_text(symbol, holder):
    return (f"quotes of {symbol} (from row 1 of the quotation table) are taken by the {holder}, but no row of its "
            f"security reference names {symbol}: orders on it are refused until a row names it.")


def said(text):
    return [str(w.message) for w in text if "security reference" in str(w.message)]


@pytest.mark.parametrize("kind, types, symbols, holder", CASES, ids=[c[0].name for c in CASES])
def test_quotes_of_a_symbol_without_reference_are_taken_said_once_and_its_orders_refused(engines, kind, types, symbols,
                                                                                         holder):
    symbol = symbols[0]
    seen, answers = set(), []

    def on_quote(context, msg, indicators):
        keys = [str(key) for key, _ in msg.items()]
        # A bar message is keyed by symbol; a bond snapshot is one symbol's row.
        seen.update([str(msg["symbol"])] if "symbol" in keys else keys)
        if answers:
            return
        order = list(kind.order(context["tradeTime"], kind.price, kind.lot, 1))
        order[0] = symbol
        try:
            account = (np.int32(0), kind.account) if kind.account else ()
            answers.append(cv.plugin_backtest_submitOrder(context["engine"], tuple(order), "unreferenced", *account))
        except RuntimeError as error:
            answers.append(str(error))

    name = f"unreferenced_quotes_{kind.name}"
    config = dict(kind.config, startDate=inv.WEEKDAYS[0], endDate=inv.WEEKDAYS[1])
    engine = cv.plugin_backtest_createBacktester(name, config, {kind.quote_callback: cv.FunctionDef(on_quote)}, False,
                                                 kind.reference(inv.WEEKDAYS[:2]))
    engines.append(name)
    with warnings.catch_warnings(record=True) as first:
        warnings.simplefilter("always")
        cv.plugin_backtest_appendQuotationMsg(engine, with_unreferenced(kind, types, inv.WEEKDAYS[:1], symbol))
    assert said(first) == [one_symbol_text(symbol, holder)]
    assert symbol in seen
    # The next table of the symbol says nothing more.
    with warnings.catch_warnings(record=True) as second:
        warnings.simplefilter("always")
        cv.plugin_backtest_appendQuotationMsg(engine, with_unreferenced(kind, types, inv.WEEKDAYS[1:2], symbol))
    assert said(second) == []
    cv.plugin_backtest_appendEndMarker(engine)
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    refused = trades[trades["symbol"] == symbol]
    # Raised from submitOrder, or rejected with its reason: never filled.
    assert isinstance(answers[0], str) or (len(refused) and set(refused["orderStatus"]) == {-1})
    assert refused.get("tradeQty", pd.Series(dtype=float)).sum() == 0


def test_a_benchmark_without_reference_is_not_said(engines):
    """The benchmark is quoted to value the run, not to trade."""
    kind = inv.futures_kind()
    config = dict(kind.config, startDate=inv.WEEKDAYS[0], endDate=inv.WEEKDAYS[0], benchmark="IF2406")
    engine = cv.plugin_backtest_createBacktester("unreferenced_benchmark", config,
                                                 {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
                                                 False, kind.reference(inv.WEEKDAYS[:1]))
    engines.append("unreferenced_benchmark")
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cv.plugin_backtest_appendQuotationMsg(
            engine, with_unreferenced(kind, inv.CONTRACT_BAR_TYPES, inv.WEEKDAYS[:1], "IF2406"))
    assert said(caught) == []


def test_a_table_refused_says_nothing_of_its_unreferenced_quotes(engines):
    kind = inv.futures_kind()
    config = dict(kind.config, startDate=inv.WEEKDAYS[0], endDate=inv.WEEKDAYS[0])
    engine = cv.plugin_backtest_createBacktester("unreferenced_refused", config,
                                                 {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)},
                                                 False, kind.reference(inv.WEEKDAYS[:1]))
    engines.append("unreferenced_refused")
    table = with_unreferenced(kind, inv.CONTRACT_BAR_TYPES, inv.WEEKDAYS[:1], "IF2406").to_pandas()
    table.loc[table.index[-1], "close"] = -1.0
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        with pytest.raises(RuntimeError):
            cv.plugin_backtest_appendQuotationMsg(engine, cv.convert_table(table, inv.CONTRACT_BAR_TYPES))
    assert said(caught) == []


@pytest.mark.parametrize("kind, types, symbols, holder", CASES, ids=[c[0].name for c in CASES])
def test_many_unreferenced_symbols_of_a_table_are_said_in_one_warning(engines, kind, types, symbols, holder):
    name = f"unreferenced_many_{kind.name}"
    config = dict(kind.config, startDate=inv.WEEKDAYS[0], endDate=inv.WEEKDAYS[0])
    engine = cv.plugin_backtest_createBacktester(name, config, {kind.quote_callback: cv.FunctionDef(
        lambda context, msg, indicators: None)}, False, kind.reference(inv.WEEKDAYS[:1]))
    engines.append(name)
    with warnings.catch_warnings(record=True) as caught:
        warnings.simplefilter("always")
        cv.plugin_backtest_appendQuotationMsg(engine, with_unreferenced(kind, types, inv.WEEKDAYS[:1], *symbols))
    more = f", and {len(symbols) - 3} more" if len(symbols) > 3 else ""
    assert said(caught) == [
        f"quotes of {len(symbols)} symbols ({symbols[0]} from row 1, {symbols[1]} from row 2, {symbols[2]} from row 3"
        f"{more} of the quotation table) are taken by the {holder}, but no row of its security reference names "
        f"them: orders on them are refused until a row names them."]


@pytest.mark.parametrize("kind, types, symbols, holder", CASES, ids=[c[0].name for c in CASES])
def test_an_error_filter_on_the_unreferenced_warning_refuses_the_table_and_leaves_the_run_as_it_was(
        engines, kind, types, symbols, holder):
    def run(name, refused_first):
        seen = []
        config = dict(kind.config, startDate=inv.WEEKDAYS[0], endDate=inv.WEEKDAYS[1])
        engine = cv.plugin_backtest_createBacktester(name, config, {kind.quote_callback: cv.FunctionDef(
            lambda context, msg, indicators: seen.append(str(context["tradeTime"])))}, False,
            kind.reference(inv.WEEKDAYS[:2]))
        engines.append(name)
        table = with_unreferenced(kind, types, inv.WEEKDAYS[:1], symbols[0])
        if refused_first:
            with warnings.catch_warnings():
                warnings.simplefilter("error")
                with pytest.raises(UserWarning, match="security reference"):
                    cv.plugin_backtest_appendQuotationMsg(engine, table)
            assert seen == []
        with warnings.catch_warnings(record=True) as caught:
            warnings.simplefilter("always")
            cv.plugin_backtest_appendQuotationMsg(engine, table)
            cv.plugin_backtest_appendQuotationMsg(engine, with_unreferenced(kind, types, inv.WEEKDAYS[1:2], symbols[0]))
        cv.plugin_backtest_appendEndMarker(engine)
        account = (kind.account,) if kind.account else ()
        portfolios = cv.plugin_backtest_getTotalPortfolios(engine, *account)
        return seen, said(caught), {str(key): str(value) for key, value in portfolios.items()}

    refused = run(f"unreferenced_error_{kind.name}", True)
    clean = run(f"unreferenced_clean_{kind.name}", False)
    # The refused table is said again when it is taken: the warning never reached the run.
    assert refused == clean and refused[1] == [one_symbol_text(symbols[0], holder)] and refused[0]
