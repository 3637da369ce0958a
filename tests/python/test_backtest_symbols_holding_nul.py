"""A symbol holding a NUL names no instrument: read up to the NUL it would be another one, so every
door that takes a symbol refuses it and shows it whole (an order is rejected, a call or a table row
raises)."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import invariants_backtest_support as inv

DAYS = inv.WEEKDAYS[:1]


def refusal_of(symbol):
    head = symbol.split("\x00")[0]
    shown = symbol.replace("\x00", "\\x00")
    return f"The symbol '{shown}' holds a NUL character: a symbol ends at it, and would be read as {head}."


@pytest.mark.parametrize("kind_name", ["stock", "stock_snapshot", "futures", "option", "multi", "bond", "xshg_bond"])
def test_an_order_of_a_symbol_holding_a_nul_is_rejected_showing_it_whole(engines, kind_name):
    kind = inv.KINDS[kind_name]()
    plain = kind.order
    kind.order = lambda *a: (plain(*a)[0] + "\x00junk",) + tuple(plain(*a)[1:])
    name = f"nul_{kind_name}"
    engines.append(name)

    def quote(context, msg, indicators=None):
        if "sent" not in context and (kind_name != "xshg_bond" or "B1" in str(msg)):
            context["sent"] = 1
            kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "")
    engine = inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(quote)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    rows = kind.query("getTradeDetails", engine).to_pandas()
    assert rows["orderStatus"].tolist() == [-1]
    assert rows["symbol"].iloc[0].endswith("\x00junk")


def test_a_crypto_order_of_a_symbol_holding_a_nul_is_refused_showing_it_whole(engines):
    kind = inv.KINDS["crypto_spot"]()
    plain = kind.order
    kind.order = lambda *a: (plain(*a)[0] + "\x00junk",) + tuple(plain(*a)[1:])
    engines.append("nul_crypto")
    raised = []

    def quote(context, msg, indicators=None):
        if not raised:
            with pytest.raises(RuntimeError) as info:
                kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "")
            raised.append(str(info.value))
    engine = inv.create_kind(kind, "nul_crypto", DAYS, {kind.quote_callback: cv.FunctionDef(quote)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert raised and raised[0].endswith(refusal_of("BTCUSDT\x00junk"))


def test_set_position_of_a_symbol_holding_a_nul_is_refused(engines):
    kind = inv.stock_kind()
    engines.append("nul_set")
    engine = inv.create_kind(kind, "nul_set", DAYS, {"onBar": cv.FunctionDef(lambda c, m, i=None: None)})
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setPosition(engine, "600000.XSHG\x00other", np.int64(200), 10.0, 10.0)
    assert str(info.value) == "[PLUGIN::BACKTEST] setPosition: " + refusal_of("600000.XSHG\x00other")
    # A long double price reads as the number it is there too.
    cv.plugin_backtest_setPosition(engine, "600000.XSHG", np.int64(200), np.longdouble("10.5"), 10.5)
    assert cv.plugin_backtest_getPosition(engine, "600000.XSHG").to_dict()["longPosition"] == 200


def test_an_initial_position_row_of_a_symbol_holding_a_nul_is_refused(engines):
    held = cv.convert_table(pd.DataFrame({"symbol": ["600000.XSHG\x00junk"], "longPosition": np.array([100]),
                                          "costPrice": [10.0], "closePrice": [10.0]}),
                            {"symbol": "STRING", "longPosition": "LONG"})
    kind = inv.stock_kind()
    kind.config = dict(kind.config, setLastDayPosition=held)
    engines.append("nul_table")
    with pytest.raises(RuntimeError) as info:
        inv.create_kind(kind, "nul_table", DAYS, {"onBar": cv.FunctionDef(lambda c, m, i=None: None)})
    assert str(info.value).endswith("column [symbol] at row 0: " + refusal_of("600000.XSHG\x00junk"))


def test_a_bond_update_of_a_symbol_holding_a_nul_is_refused(engines):
    kind = inv.bond_kind()
    kind.config = dict(kind.config, isBacktestMode=False)
    engines.append("nul_update")
    engine = inv.create_kind(kind, "nul_update", DAYS, {"onSnapshot": cv.FunctionDef(lambda c, m, i=None: None)})
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_updatePosition(engine, "B1\x00x", np.int64(1), 1.0)
    assert str(info.value) == "[PLUGIN::BACKTEST] updatePosition: " + refusal_of("B1\x00x")


# (kind, query door): each query that takes a symbol refuses one holding a NUL as the order doors do,
# rather than answer for the symbol it would be read as, or as for one never seen.
QUERY_DOORS = [("stock", "getPosition"), ("stock", "getDailyPosition"), ("stock", "getTodayPnl"),
               ("stock", "getLastestPrices"), ("futures", "getPosition"), ("bond", "getLastestPrices"),
               ("multi", "getPosition"), ("multi", "getTodayPnl"), ("multi", "getLastestPrices"),
               ("crypto_spot", "getPosition")]


@pytest.mark.parametrize("kind_name, door", QUERY_DOORS)
def test_a_query_of_a_symbol_holding_a_nul_is_refused_showing_it_whole(engines, kind_name, door):
    kind = inv.KINDS[kind_name]()
    engine = inv.idle_engine(engines, kind, f"nul_query_{kind_name}", DAYS)
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    plain = kind.order(DAYS[0], kind.price, kind.lot, 1)[0]
    # The plain symbol has data: read up to the NUL, the refused one would answer for it.
    cv.plugin_backtest_getPosition(engine, plain, *([kind.account] if kind.account else []))
    symbol = plain + "\x00x"
    args = (symbol, kind.account) if kind.account else (symbol,)
    with pytest.raises(RuntimeError) as info:
        getattr(cv, "plugin_backtest_" + door)(engine, *args)
    assert str(info.value) == f"[PLUGIN::BACKTEST] {door}: " + refusal_of(symbol)


@pytest.mark.parametrize("kind_name", ["stock", "credit", "futures", "option", "multi", "bond", "crypto_spot"])
@pytest.mark.parametrize("door", ["backtestGetOpenOrders", "cancelOrder"])
def test_an_order_door_of_a_symbol_holding_a_nul_is_refused_showing_it_whole(engines, kind_name, door):
    """Listing or cancelling the orders of such a symbol is refused as the queries are, rather than
    listing none or cancelling none (or those of the symbol it would be read as)."""
    kind = inv.KINDS[kind_name]()
    name = f"nul_{door}_{kind_name}"
    engines.append(name)
    raised = []

    def quote(context, msg, indicators=None):
        if not raised:
            symbol = kind.order(DAYS[0], kind.price, kind.lot, 1)[0] + "\x00x"
            with pytest.raises(RuntimeError) as info:
                getattr(cv, "plugin_backtest_" + door)(context["engine"], symbol)
            raised.append((str(info.value), symbol))
    engine = inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(quote)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    text, symbol = raised[0]
    assert text.endswith(f"[PLUGIN::BACKTEST] {door}: " + refusal_of(symbol))


SYMBOL = "600000.XSHG\x00x"
# Every form a symbol list takes: read up to its NUL, an object array or Series would name
# 600000.XSHG, which holds a position.
SYMBOL_LISTS = [[SYMBOL], ["000001.XSHE", SYMBOL], np.array([SYMBOL], dtype=object), pd.Series([SYMBOL]),
                np.array([[SYMBOL]], dtype=object), np.array([SYMBOL])]


@pytest.mark.parametrize("symbols", SYMBOL_LISTS,
                         ids=["list", "list of two", "object array", "Series", "2-d object array", "text array"])
def test_a_credit_position_query_of_a_symbol_holding_a_nul_is_refused(engines, symbols):
    kind = inv.KINDS["credit"]()
    engines.append("nul_credit_positions")

    def bar(context, msg, indicators=None):
        if "sent" not in context:
            context["sent"] = 1
            kind.submit(context["engine"], context["tradeTime"], kind.price, kind.lot, 1, "")
    engine = inv.create_kind(kind, "nul_credit_positions", DAYS, {"onBar": cv.FunctionDef(bar)})
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    held = cv.plugin_backtest_getMarginSecuPosition(engine, ["600000.XSHG"]).to_dict()
    assert held["longPosition"] == kind.lot
    for door in ("getMarginSecuPosition", "getMarginTradingPosition", "getSecuLendingPosition"):
        with pytest.raises(RuntimeError) as info:
            getattr(cv, "plugin_backtest_" + door)(engine, symbols)
        assert str(info.value) == f"[PLUGIN::BACKTEST] {door}: " + refusal_of(SYMBOL)


# (kind, the symbol queried, the account holding a NUL, the refusal): shown whole, not cut to name
# an account that exists.
ACCOUNTS_HOLDING_NUL = [("multi", "IF2404", "futures\x00x", "Invalid account string futures\\x00x."),
                        ("crypto_spot", "BTCUSDT", "spot\x00x", "unknown accountType: spot\\x00x")]


@pytest.mark.parametrize("kind_name, symbol, account, refusal", ACCOUNTS_HOLDING_NUL)
def test_an_account_holding_a_nul_is_refused_showing_it_whole(engines, kind_name, symbol, account, refusal):
    kind = inv.KINDS[kind_name]()
    engine = inv.idle_engine(engines, kind, f"nul_account_{kind_name}", DAYS)
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_getPosition(engine, symbol, account)
    assert str(info.value).endswith(refusal)


# The benchmark is matched against the quotes' symbols: refused at creation, shown whole, not taken
# and cut at the first quotation to name a symbol that is quoted.
@pytest.mark.parametrize("kind_name", ["stock", "futures", "multi", "bond", "crypto_spot", "crypto_futures"])
def test_a_benchmark_holding_a_nul_is_refused_at_creation(engines, kind_name):
    kind = inv.KINDS[kind_name]()
    benchmark = "600000.XSHG\x00junk"
    kind.config = dict(kind.config, benchmark=benchmark)
    name = f"nul_benchmark_{kind_name}"
    engines.append(name)
    with pytest.raises(RuntimeError) as info:
        inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(lambda c, m, i=None: None)})
    assert str(info.value) == "[PLUGIN::BACKTEST] Invalid config: the benchmark " + refusal_of(benchmark)[len("The symbol "):]


# setUniverse keeps the quotes of the symbols it lists: one no quotation can carry would drop every
# quote of the run unseen. (symbols, refusal)
UNIVERSES_REFUSED = [
    (["600000.XSHG\x00x"], "setUniverse: " + refusal_of("600000.XSHG\x00x")),
    (["600000.XSHG", ""], "Symbol list holds a blank symbol at position 1: no quotation names one."),
    ([" \t"], "Symbol list holds a blank symbol at position 0: no quotation names one."),
    (np.array(["600000.XSHG", "600036.XSHG\x00"], dtype=object), "setUniverse: " + refusal_of("600036.XSHG\x00")),
    ([b"\xff\xfe"], "Symbol list holds the value b'\\xff\\xfe' at position 0, which is not UTF-8 text; STRING holds "
                   "UTF-8 text only."),
    (["600036.XSHG", b"600000.XSHG\xe9"], "Symbol list holds the value b'600000.XSHG\\xe9' at position 1, which is not "
                                          "UTF-8 text; STRING holds UTF-8 text only."),
    ([b"600000.XSHG", "600036.XSHG", None], "Symbol list holds a blank symbol at position 2: no quotation names one."),
]


@pytest.mark.parametrize("kind_name", ["stock", "futures", "multi", "bond", "crypto_spot"])
@pytest.mark.parametrize("symbols, refusal", UNIVERSES_REFUSED, ids=["nul", "empty", "white space", "object nul", "not utf-8", "mixed, not utf-8", "mixed, None"])
def test_a_universe_naming_a_symbol_no_quote_can_carry_is_refused(engines, kind_name, symbols, refusal):
    kind = inv.KINDS[kind_name]()
    name = f"universe_{kind_name}"
    engines.append(name)
    calls = []
    engine = inv.create_kind(kind, name, DAYS, {kind.quote_callback: cv.FunctionDef(lambda c, m, i=None: calls.append(1))})
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_setUniverse(engine, symbols)
    assert str(info.value).endswith(refusal), str(info.value)
    # the refused call leaves the engine taking every quote
    cv.plugin_backtest_appendQuotationMsg(engine, kind.quotes(DAYS))
    assert calls


# A frame handed straight to appendQuotationMsg, alone or as a value of the dictionary of frames of a
# multi-asset engine: a column of Python texts (dtype object, pandas 2's texts) was converted cut at
# the NUL, and the bar traded as 600000.XSHG. It is refused as a typed text column is.
QUOTE_FRAME_DOORS = {
    "alone": ({"strategyGroup": "stock", "cash": 1_000_000.0, "matchingMode": np.int32(3)}, lambda bars: bars, ""),
    "in a multi-asset dictionary": ({"strategyGroup": "multiAsset", "cash": {"stock": 1e6},
                                     "multiAssetQuoteUnifiedInput": False},
                                    lambda bars: {"stock": bars}, ' In the table given as "stock".'),
}


@pytest.mark.parametrize("door", QUOTE_FRAME_DOORS)
@pytest.mark.parametrize("dtype", [object, "string"])
def test_a_quote_frames_symbol_holding_a_nul_is_refused_whatever_its_dtype(runtime, dtype, door):
    group, given, place = QUOTE_FRAME_DOORS[door]
    times = np.array(["2024-03-04T09:31", "2024-03-04T09:32"], dtype="datetime64[ms]")
    config = {"startDate": np.datetime64("2024-03-04"), "endDate": np.datetime64("2024-03-04"),
              "dataType": np.int32(3), **group}
    bars = pd.DataFrame({"symbol": pd.Series(["600000.XSHG\x00x"] * 2, dtype=dtype), "tradeTime": times, "open": 10.0,
                         "low": 9.9, "high": 10.1, "close": 10.0, "volume": 100_000, "upLimitPrice": 11.0,
                         "downLimitPrice": 9.0})
    engine = cv.plugin_backtest_createBacktester("framed_nul", config, {"onBar": cv.FunctionDef(lambda context, msg, indicators: None)})
    try:
        with pytest.raises(RuntimeError) as info:
            cv.plugin_backtest_appendQuotationMsg(engine, given(bars))
        assert str(info.value) == ("[PLUGIN::BACKTEST] The quote column symbol at row 0: '600000.XSHG\\x00x' holds a NUL "
                                   "character: a symbol ends at it, and would be read as 600000.XSHG." + place)
    finally:
        cv.plugin_backtest_dropBacktestEngine("framed_nul")
