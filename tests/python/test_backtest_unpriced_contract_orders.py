"""An order on a contract that has no price yet, on the futures and the options engine alike: raised
from submitOrder, where the strategy can catch it, before it takes an id, a row, cash or a
position; the run goes on, and the quoted contract still trades."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

UNPRICED = {"futures": "IC2404", "option": "10006001"}


def unpriced_text(symbol):
    return (f"[PLUGIN::BACKTEST] Market data for symbol {symbol} has not been received yet, and its last price "
            "is unavailable.")


def tables(group, empty_rows):
    """The kind's quotes of one day, with (empty_rows) the second contract's rows at every time with
    empty prices; and a reference table naming both contracts."""
    kind = inv.option_kind() if group == "option" else inv.futures_kind()
    day = inv.WEEKDAYS[:1]
    quotes = kind.quotes(day).to_pandas()
    other = UNPRICED[group]
    if empty_rows:
        extra = quotes.iloc[:-1].assign(symbol=other)
        extra[["open", "low", "high", "close"]] = np.nan
        quotes = pd.concat([quotes.iloc[:-1], extra]).sort_values("tradeTime", kind="stable")
        quotes = pd.concat([quotes, kind.quotes(day).to_pandas().iloc[[-1]]]).reset_index(drop=True)
    reference = kind.reference(day).to_pandas()
    reference = pd.concat([reference, reference.assign(symbol=other)]).reset_index(drop=True)
    reference_types = {"symbol": "STRING", "deliveryCommissionMode": "INT"}
    if group == "option":
        reference_types.update({"underlyingAssetType": "INT", "type": "INT", "lastTradingDay": "DATE",
                                "exerciseDate": "DATE", "exerciseSettlementDate": "DATE"})
    quote_types = inv.OPTION_BAR_TYPES if group == "option" else inv.CONTRACT_BAR_TYPES
    return kind, cv.convert_table(quotes, quote_types), cv.convert_table(reference, reference_types)


@pytest.mark.parametrize("group", ["futures", "option"])
@pytest.mark.parametrize("matching_mode", [1, 3])
@pytest.mark.parametrize("side", [1, -1], ids=["buy open", "sell open"])
@pytest.mark.parametrize("empty_rows", [False, True], ids=["never quoted", "empty prices"])
def test_an_order_on_an_unpriced_contract_is_raised_from_submit_and_the_run_goes_on(
        engines, group, matching_mode, side, empty_rows):
    kind, quotes, reference = tables(group, empty_rows)
    other = UNPRICED[group]
    caught, ids = [], []

    def on_bar(context, msg, indicators):
        if caught:
            return
        order = list(kind.order(context["tradeTime"], kind.price, kind.lot, side))
        try:
            cv.plugin_backtest_submitOrder(context["engine"], tuple([other] + order[1:]), "unpriced")
        except RuntimeError as error:
            caught.append(str(error))
        # The quoted contract trades as ever, from the same callback.
        ids.extend(kind.submit(context["engine"], context["tradeTime"], kind.price + 5 * kind.tick, kind.lot, 1,
                               "quoted"))

    name = f"unpriced_{group}_{matching_mode}_{side}_{empty_rows}"
    config = dict(kind.config, startDate=inv.WEEKDAYS[0], endDate=inv.WEEKDAYS[0],
                  matchingMode=np.int32(matching_mode))
    engine = cv.plugin_backtest_createBacktester(name, config, {"onBar": cv.FunctionDef(on_bar)}, False, reference)
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
    assert caught == [unpriced_text(other)]
    trades = cv.plugin_backtest_getTradeDetails(engine).to_pandas()
    assert set(trades["symbol"]) == {kind.quotes(inv.WEEKDAYS[:1]).to_pandas()["symbol"].iloc[0]}
    assert ids == [1] and 1 in trades.loc[trades["orderId"] == 1, "orderStatus"].tolist()
    assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()) == 1


@pytest.mark.parametrize("group", ["futures", "option"])
def test_a_quote_table_with_an_unpriced_later_row_is_refused_whole_naming_the_row(engines, group):
    """Two-sided quotes (algorithm type 8): both legs of every row are checked before any is placed, so
    the quoted first row rests nowhere and the table takes no id."""
    kind, quotes, reference = tables(group, False)
    other = UNPRICED[group]

    def run(send_table):
        answers = []

        def on_bar(context, msg, indicators):
            if answers:
                return
            now = context["tradeTime"]
            quoted = kind.order(now, kind.price, kind.lot, 1)[0]
            two = lambda value, dtype=None: np.array([value, value], dtype=dtype)
            table = (np.array([quoted, other]), two(kind.order(now, kind.price, kind.lot, 1)[1]),
                     two(now.to_python(), "datetime64[ms]"), two(5, np.int32), two(1, np.int32),
                     two(kind.price - kind.tick), two(1, np.int64), two(2, np.int32), two(kind.price + kind.tick),
                     two(1, np.int64), two(0.0), two(0.0), two(True))
            if send_table:
                try:
                    cv.plugin_backtest_submitOrder(context["engine"], table, "quotes", np.int32(8))
                    answers.append("placed")
                except RuntimeError as error:
                    answers.append(str(error))
            answers.append(kind.submit(context["engine"], now, kind.price, kind.lot, 1, "next"))

        name = f"unpriced_quotes_{group}_{send_table}"
        config = dict(kind.config, startDate=inv.WEEKDAYS[0], endDate=inv.WEEKDAYS[0], enableAlgoOrder=True)
        engine = cv.plugin_backtest_createBacktester(name, config, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                     reference)
        engines.append(name)
        cv.plugin_backtest_appendQuotationMsg(engine, quotes)
        return answers, cv.plugin_backtest_getTradeDetails(engine).to_pandas()

    answers, details = run(True)
    without, details_without = run(False)
    assert answers == [unpriced_text(other) + f" At row 1 ({other}).", [1]] and without == [[1]]
    assert details.equals(details_without)


@pytest.mark.parametrize("account", ["futures", ""], ids=["named", "found from the symbol"])
def test_a_multi_asset_futures_order_before_its_first_quote_is_raised_and_the_run_goes_on(engines, account):
    """The stock account quotes at 09:31, IF2404 from 09:32 on: an order on it from the 09:31 bar
    is raised from submitOrder, the stock order sent after it and a later IF2404 order fill."""
    day = inv.WEEKDAYS[0]
    rows = []
    for minute in ("09:31", "09:32", "09:33"):
        rows.append({"symbol": "600000.XSHG", "symbolSource": "XSHG", "tradeTime": inv.at(day, minute),
                     "tradingDay": day, "close": 10.0, "volume": 100_000, "upLimitPrice": 11.0,
                     "downLimitPrice": 9.0, "assetType": 0})
        if minute != "09:31":
            rows.append({"symbol": "IF2404", "symbolSource": "CFFEX", "tradeTime": inv.at(day, minute),
                         "tradingDay": day, "close": 3500.0, "volume": 200, "upLimitPrice": 3850.0,
                         "downLimitPrice": 3150.0, "assetType": 1})
    frame = pd.DataFrame(rows)
    frame["open"] = frame["low"] = frame["high"] = frame["close"]
    types = dict(inv.CONTRACT_BAR_TYPES, assetType="INT")
    caught, calls = [], []

    def order(context, symbol, source, price, qty, label):
        fields = (symbol, source, context["tradeTime"], np.int32(5), price, 0.0, 0.0, np.int32(qty), np.int32(1),
                  0.0, np.int32(0), None)
        cv.plugin_backtest_submitOrder(context["engine"], fields, label, np.int32(0),
                                       account if symbol == "IF2404" else "")

    def on_bar(context, msg, indicators):
        calls.append(True)
        if len(calls) == 1:
            try:
                order(context, "IF2404", "CFFEX", 3500.2, 1, "unpriced")
            except RuntimeError as error:
                caught.append(str(error))
            order(context, "600000.XSHG", "XSHG", 10.01, 100, "stock")
        if len(calls) == 2:
            order(context, "IF2404", "CFFEX", 3500.2, 1, "priced")

    name = f"unpriced_multi_{account or 'found'}"
    config = {"strategyGroup": "multiAsset", "dataType": np.int32(3), "cash": {"stock": 1e6, "futures": 5e6},
              "multiAssetQuoteUnifiedInput": True, "startDate": day, "endDate": day}
    engine = cv.plugin_backtest_createBacktester(name, config, {"onBar": cv.FunctionDef(on_bar)}, False,
                                                 inv.reference_of({"kind": "multi", "futures": ["IF2404"]}))
    engines.append(name)
    cv.plugin_backtest_appendQuotationMsg(engine, {"multiAsset": inv.ended(frame[list(types)], types)})
    assert caught == [unpriced_text("IF2404")]
    assert len(calls) == 3
    for book, label in (("stock", "stock"), ("futures", "priced")):
        trades = cv.plugin_backtest_getTradeDetails(engine, book).to_pandas()
        assert trades["label"].tolist() == [label, label] and trades["orderStatus"].tolist() == [4, 1], trades
