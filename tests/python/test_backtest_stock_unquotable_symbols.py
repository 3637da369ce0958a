"""A stock account holds and trades only symbols its quotations can carry: a position or a universe
naming one they cannot ("600000", a lower-case or spaced exchange, a contract, "END") would hold its
value all run and never be sold, or drop every quote unseen. Each door refuses it, naming the row or
position, with the text the quotation door refuses a quote of it with."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

DAYS = inv.WEEKDAYS[:1]
FORMAT = "Invalid symbol format, it should be like 'xxxxxx.XSHG'."
SOURCE = "Invalid symbol source, must be 'XSHG', 'XSHE' or 'XBJE'."
# (symbol, the quotation door's text)
UNQUOTABLE = [
    ("600000", FORMAT),
    ("600000.XSHG ", SOURCE),
    ("600000.xshg", SOURCE),
    ("IF2403", FORMAT),
    ("END", FORMAT),
]
IDS = ["no exchange", "trailing space", "lower case", "contract", "end marker"]


def why(symbol, text):
    return f"the symbol '{symbol}' is one no stock quotation can carry and no order can trade: {text}"


def held(symbols):
    frame = pd.DataFrame({"symbol": symbols, "longPosition": [1000] * len(symbols),
                          "costPrice": [10.0] * len(symbols), "closePrice": [12.0] * len(symbols)})
    return cv.convert_table(frame, {})


def stock_config(**extra):
    return dict(inv.stock_kind().config, startDate=DAYS[0], endDate=DAYS[-1], **extra)


def on_bar(context, msg, indicators):
    pass


@pytest.mark.parametrize("symbol, text", UNQUOTABLE, ids=IDS)
def test_a_stock_initial_position_no_quote_can_carry_is_refused_at_creation(engines, symbol, text):
    engines.append("unquotable_rows")
    config = stock_config(setLastDayPosition=held(["600036.XSHG", symbol]))
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_createBacktester("unquotable_rows", config, {"onBar": cv.FunctionDef(on_bar)})
    assert str(info.value) == ("[PLUGIN::BACKTEST] Invalid stock initial positions: column [symbol] at row 1: "
                               + why(symbol, text))


def test_stock_initial_positions_of_every_exchange_are_taken(engines):
    engines.append("quotable_rows")
    config = stock_config(setLastDayPosition=held(["600000.XSHG", "000001.XSHE", "830799.XBJE"]))
    engine = cv.plugin_backtest_createBacktester("quotable_rows", config, {"onBar": cv.FunctionDef(on_bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, inv.stock_kind().quotes(DAYS))
    assert len(cv.plugin_backtest_getDailyTotalPortfolios(engine).to_pandas()) == 1


# setPosition on the stock engine and on a multi-asset engine's stock account: (kind, extra arguments)
SET_POSITION_DOORS = [("stock", ()), ("multi", ("stock",))]


@pytest.mark.parametrize("kind_name, extra", SET_POSITION_DOORS, ids=[d[0] for d in SET_POSITION_DOORS])
@pytest.mark.parametrize("symbol, text", UNQUOTABLE, ids=IDS)
def test_set_position_of_a_symbol_no_stock_quote_can_carry_is_refused(engines, kind_name, extra, symbol, text):
    kind = inv.KINDS[kind_name]()
    engine = inv.idle_engine(engines, kind, f"unquotable_position_{kind_name}", DAYS)
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setPosition(engine, symbol, np.int64(1000), 10.0, 12.0, *extra)
    assert str(info.value) == "[PLUGIN::BACKTEST] setPosition: " + why(symbol, text)
    # the refused call leaves the account as it was: a sound symbol is still taken
    cv.plugin_backtest_setPosition(engine, "600036.XSHG", np.int64(1000), 10.0, 12.0, *extra)


@pytest.mark.parametrize("symbol, text", UNQUOTABLE, ids=IDS)
def test_a_stock_universe_naming_a_symbol_no_quote_can_carry_is_refused(engines, symbol, text):
    engines.append("unquotable_universe")
    seen = []
    engine = cv.plugin_backtest_createBacktester("unquotable_universe", stock_config(),
                                                 {"onBar": cv.FunctionDef(lambda c, m, i: seen.extend(m))})
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setUniverse(engine, ["600000.XSHG", symbol])
    assert str(info.value).endswith("Symbol list at position 1: " + why(symbol, text)), str(info.value)
    # the refused list leaves the engine taking every quote
    cv.plugin_backtest_appendQuotationMsg(engine, inv.stock_kind().quotes(DAYS))
    assert seen
