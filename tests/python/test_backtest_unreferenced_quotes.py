"""Quotes of a symbol no row of the security reference names, on every engine whose orders need that
row: taken and handed on (a caller may quote more symbols than it trades), said once a symbol with its
first row, and every order on the symbol refused."""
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


# (kind, the table's layout, the symbol no reference row names, the engine said to take its quotes)
CASES = [
    (inv.futures_kind(), inv.CONTRACT_BAR_TYPES, "IF2406", "futures engine"),
    (inv.option_kind(), inv.OPTION_BAR_TYPES, "10006001", "option engine"),
    (inv.credit_kind(), inv.BAR_TYPES, "600036.XSHG", "securityCreditAccount engine"),
    (inv.bond_kind(), inv.BOND_QUOTE_TYPES, "ZZ", "CFETSBond engine"),
    (inv.multi_kind(), MULTI_TYPES, "IF2406", "multiAsset engine's futures account"),
    (per_account(inv.multi_kind()), inv.CONTRACT_BAR_TYPES, "IF2406", "multiAsset engine's futures account"),
]


def with_unreferenced(kind, types, days, symbol):
    """The kind's quotes of `days` without their END row, each row followed by the same row of `symbol`."""
    quotes = kind.quotes(days)
    key = next(iter(quotes)) if isinstance(quotes, dict) else None
    frame = (quotes[key] if key else quotes).to_pandas()
    frame = frame[frame["symbol"] != "END"].reset_index(drop=True)
    both = pd.concat([frame, frame.assign(symbol=symbol)]).sort_index(kind="stable").reset_index(drop=True)
    table = cv.convert_table(both, types)
    return {key: table} if key else table


def said(text):
    return [str(w.message) for w in text if "security reference" in str(w.message)]


@pytest.mark.parametrize("kind, types, symbol, holder", CASES, ids=[c[0].name for c in CASES])
def test_quotes_of_a_symbol_without_reference_are_taken_said_once_and_its_orders_refused(engines, kind, types, symbol,
                                                                                         holder):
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
    assert said(first) == [
        f"quotes of {symbol} (from row 1 of the quotation table) are taken by the {holder}, but no row of its "
        f"security reference names {symbol}: every order on it is refused."]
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
