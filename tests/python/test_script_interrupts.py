"""Ctrl-C and KeyboardInterrupt around engine scripts: a long script stops at once and the session
stays usable; a KeyboardInterrupt raised by Python code the engine calls arrives unchanged."""
import json

import numpy as np
import pytest

import _corvanecpp as cv
from fresh_process import run_fresh

LONG_LOOP = "s = 0\nfor (i in 0:300000000) { s = s + i }\ns"

# Sends Ctrl-C to the snippet's own process 0.3 s into a call: the seconds from the signal to the
# KeyboardInterrupt, or "finished" when the call ran to its end.
INTERRUPT_AFTER = """
def interrupted_after(call):
    import os, signal, threading, time
    sent = []
    def interrupt():
        time.sleep(0.3)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=interrupt).start()
    try:
        call()
        return "finished"
    except KeyboardInterrupt:
        return time.monotonic() - sent[0]
"""

INTERRUPTED_CALLS = INTERRUPT_AFTER + """
import json, os, signal, threading, time
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
cv._global_exec("kept = 7\\ndef spin() { n = 0\\n do { n = n + 1 } while (n < 300000000)\\n return n }")
results = {}
for name, call in [("exec", lambda: cv._global_exec(%r)), ("call", lambda: cv._global_call("spin"))]:
    results[name] = interrupted_after(call)
    results[name + " then"] = int(cv._global_exec("kept + 1"))
print(json.dumps(results))
""" % LONG_LOOP


def test_ctrl_c_stops_a_long_script_at_once_and_the_session_runs_on():
    results = json.loads(run_fresh(INTERRUPTED_CALLS).stdout)
    for name in ("exec", "call"):
        assert results[name] != "finished"
        # The loop alone runs for tens of seconds.
        assert results[name] < 5.0
        assert results[name + " then"] == 8


ENGINE_CODE_FROM_PYTHON = INTERRUPT_AFTER + """
import json, os, signal, threading, time
import numpy as np
import pandas as pd
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
cv._global_exec("def spin(context, msg, indicators) { n = 0\\n do { n = n + 1 } while (n < 300000000)\\n return n }")
cv._global_exec("def spinAlone() { return spin(0, 0, 0) }")
spin, spin_alone = cv._global_exec("spin"), cv._global_exec("spinAlone")
f = cv.FunctionDef
def one(context):
    pass
def two(context, msg):
    pass
settings = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-05", "D"),
            "dataType": np.int32(1), "strategyGroup": "stock", "cash": 1e6}
engine = cv.plugin_backtest_createBacktestEngine("looping", settings, None, f(one), f(one), None, spin, f(two),
                                                 f(two), f(one), f(one))
day = np.datetime64("2024-01-02T09:30:00.000", "ms")
quotes = cv.convert_table(pd.DataFrame({
    "symbol": ["600000.XSHG"] * 2, "symbolSource": ["XSHG"] * 2,
    "timestamp": np.array([day, day + np.timedelta64(3000, "ms")]), "lastPrice": [10.0] * 2,
    "upLimitPrice": [11.0] * 2, "downLimitPrice": [9.0] * 2, "totalBidQty": [100] * 2, "totalOfferQty": [100] * 2,
    "bidPrice": [np.array([9.99])] * 2, "bidQty": [np.array([100], dtype="int64")] * 2,
    "offerPrice": [np.array([10.01])] * 2, "offerQty": [np.array([100], dtype="int64")] * 2}),
    {"symbol": "STRING", "symbolSource": "STRING", "timestamp": "TIMESTAMP", "lastPrice": "DOUBLE",
     "upLimitPrice": "DOUBLE", "downLimitPrice": "DOUBLE", "totalBidQty": "LONG", "totalOfferQty": "LONG",
     "bidPrice": "DOUBLE[]", "bidQty": "LONG[]", "offerPrice": "DOUBLE[]", "offerQty": "LONG[]"})
results = {}
calls = [("backtest", lambda: cv.plugin_backtest_appendQuotationMsg(engine, quotes)), ("function", spin_alone)]
for name, call in calls:
    results[name] = interrupted_after(call)
try:
    cv.plugin_backtest_appendQuotationMsg(engine, quotes)
except RuntimeError as e:
    results["next batch"] = str(e)
cv.plugin_backtest_dropBacktestEngine("looping")
results["engines"] = list(cv.plugin_backtest_getBacktestEngineList().to_dict())
results["then"] = int(cv._global_exec("1 + 1"))
print(json.dumps(results))
"""


def test_ctrl_c_stops_engine_code_run_by_a_function_called_from_python():
    results = json.loads(run_fresh(ENGINE_CODE_FROM_PYTHON).stdout)
    for name in ("backtest", "function"):
        assert results[name] != "finished"
        assert results[name] < 5.0
    # The interrupted run is ended as by any error in a callback, and the engine can be dropped.
    assert results["next batch"] == ("[PLUGIN::BACKTEST] The engine was terminated due to receiving an error."
                                     "(Error msg: The script was interrupted.)")
    assert results["engines"] == []
    assert results["then"] == 2


HANDLER_SET_LATER = """
import json, os, signal, threading, time
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
cv._global_exec("1 + 1")
class Stop(Exception):
    pass
seen = []
def handler(number, frame):
    seen.append(number)
    raise Stop()
signal.signal(signal.SIGINT, handler)
def interrupt():
    time.sleep(0.3)
    os.kill(os.getpid(), signal.SIGINT)
threading.Thread(target=interrupt).start()
try:
    cv._global_exec(%r)
    outcome = "finished"
except Stop:
    outcome = "stopped"
print(json.dumps({"outcome": outcome, "seen": seen}))
""" % LONG_LOOP


def test_ctrl_c_reaches_a_handler_python_set_after_an_earlier_call():
    assert json.loads(run_fresh(HANDLER_SET_LATER).stdout) == {"outcome": "stopped", "seen": [2]}


def test_a_keyboard_interrupt_from_a_python_function_arrives_unchanged(runtime):
    raised = KeyboardInterrupt("from Python")

    def stop():
        raise raised

    with pytest.raises(KeyboardInterrupt) as info:
        cv._global_exec("for (i in 0:10) { stop() }", {"stop": cv.FunctionDef(stop)})
    assert info.value is raised
    assert cv._global_exec("1 + 1") == 2


def test_a_keyboard_interrupt_from_initialize_arrives_as_such_and_drops_the_engine(runtime):
    def initialize(context):
        raise KeyboardInterrupt()

    def one(context):
        pass

    def three(context, msg, indicators):
        pass

    def two(context, msg):
        pass

    settings = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-05", "D"),
                "dataType": np.int32(1), "strategyGroup": "stock", "cash": 1e6}
    f = cv.FunctionDef
    with pytest.raises(KeyboardInterrupt):
        cv.plugin_backtest_createBacktestEngine("interrupted", settings, None, f(initialize), f(one), None,
                                                f(three), f(two), f(two), f(one), f(one))
    assert "interrupted" not in cv.plugin_backtest_getBacktestEngineList().to_dict()
