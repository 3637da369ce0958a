"""A run ended by a refused table takes no more orders on any engine, with the termination text, while
its results still answer; a run ended by its end marker still takes them."""
import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
import test_backtest_bond as bond
import test_backtest_credit as credit
import test_backtest_crypto as crypto
import test_backtest_futures_options as futures
import test_backtest_multi_asset as multi

SENT = np.datetime64("2024-01-05T09:31:00.000")
STOCK = {"startDate": np.datetime64("2024-01-05"), "endDate": np.datetime64("2024-01-05"), "strategyGroup": "stock",
         "dataType": np.int32(3), "cash": 1e6}
STOCK_ORDER = ("600000.XSHG", SENT, np.int32(5), 10.0, np.int64(100), np.int32(1))
CONTRACT_ORDER = (SENT, np.int32(5), 0.1, 0.0, np.int64(1), np.int32(1), np.int32(0))
ALGO_ORDER = ("600000.XSHG", "XSHG", SENT, np.int32(5), 10.0, 0.0, 0.0, np.int32(100), np.int32(1), 0.0,
              np.int32(0), SENT)
CRYPTO_ORDER = ("BTCUSDT", "", SENT, np.int32(5), 100.0, 0.0, 0.0, 1.0, np.int32(1), 0.0, np.int32(0), SENT)


# group: (configuration, reference table, order, account), made once the runtime is up.
ENGINES = {
    "stock": lambda: (STOCK, None, STOCK_ORDER, None),
    "securityCreditAccount": lambda: (credit.config(), credit.reference(), STOCK_ORDER, None),
    "futures": lambda: (futures.config("futures", 3), cv.convert_table(futures.futures_reference(), {}),
                        ("IF2401", "CFFEX") + CONTRACT_ORDER, None),
    "option": lambda: (futures.config("option", 3), futures.option_reference(), ("10006000", "XSHG") + CONTRACT_ORDER,
                       None),
    "CFETSBond": lambda: (bond.settings(), bond.reference(),
                          ("B1", SENT, np.int32(5), np.int32(1), 99.0, np.int64(100000), 0.0, np.int64(0), np.int32(1),
                           np.int64(0), "X_BOND"), None),
    "cryptocurrency": lambda: (crypto.config(), crypto.reference(), CRYPTO_ORDER, "spot"),
    "multiAsset": lambda: ({"startDate": multi.DAYS[0], "endDate": multi.DAYS[-1], "dataType": np.int32(3),
                            "strategyGroup": "multiAsset", "cash": {"stock": 1e6, "futures": 1e6},
                            "multiAssetQuoteUnifiedInput": True}, multi.reference(), ALGO_ORDER, "stock"),
}


@pytest.fixture
def created(runtime):
    names = []

    def create(name, settings, reference):
        quote = cv.FunctionDef(lambda context, msg, indicators: None)
        engine = cv.plugin_backtest_createBacktester(name, settings, {"onSnapshot": quote, "onBar": quote}, False,
                                                     reference)
        names.append(name)
        return engine

    yield create
    for name in names:
        if name in cv.plugin_backtest_getBacktestEngineList().to_dict():
            cv.plugin_backtest_dropBacktestEngine(name)


@pytest.mark.parametrize("group", ENGINES)
def test_a_run_ended_by_a_refused_table_refuses_orders_and_still_answers(created, group):
    settings, reference, order, account = ENGINES[group]()
    engine = created(f"terminated_{group}", settings, reference)
    refused = cv.convert_table(pd.DataFrame({"symbol": ["600000.XSHG"], "x": [1.0]}), {})
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_appendQuotationMsg(engine, {"stock": refused} if group == "multiAsset" else refused)
    termination = f"[PLUGIN::BACKTEST] The engine was terminated due to receiving an error.(Error msg: {info.value})"
    by_account = (np.int32(0), account) if account else ()
    with pytest.raises(RuntimeError) as info:
        cv.plugin_backtest_submitOrder(engine, order, "late", *by_account)
    assert str(info.value) == termination
    details = cv.plugin_backtest_getTradeDetails(engine, *by_account[1:]).to_pandas()
    assert "late" not in set(details["label"])
    assert float(cv.plugin_backtest_getAvailableCash(engine, *by_account[1:]).to_python()) > 0


def test_a_run_ended_by_its_end_marker_takes_no_more_orders(created):
    engine = created("ended_stock", STOCK, None)
    cv.plugin_backtest_appendEndMarker(engine)
    # No data is left to match it: refused, with no id taken and no cash held.
    with pytest.raises(RuntimeError) as refusal:
        cv.plugin_backtest_submitOrder(engine, STOCK_ORDER, "after the end")
    assert str(refusal.value) == "[PLUGIN::BACKTEST] The engine was terminated due to receiving the END quotation."
    assert len(cv.plugin_backtest_getTradeDetails(engine).to_pandas()) == 0
