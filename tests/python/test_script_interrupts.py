"""Ctrl-C and KeyboardInterrupt around engine scripts: a long script stops at once and the session
stays usable; a KeyboardInterrupt raised by Python code the engine calls arrives unchanged."""
import json

import numpy as np
import pytest

import _corvanecpp as cv
from fresh_process import run_fresh

LONG_LOOP = "s = 0\nfor (i in 0:300000000) { s = s + i }\ns"

INTERRUPTED_CALLS = """
import json, os, signal, threading, time
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
cv._global_exec("kept = 7\\ndef spin() { n = 0\\n do { n = n + 1 } while (n < 300000000)\\n return n }")
results = {}
for name, call in [("exec", lambda: cv._global_exec(%r)), ("call", lambda: cv._global_call("spin"))]:
    sent = []
    def interrupt():
        time.sleep(0.3)
        sent.append(time.monotonic())
        os.kill(os.getpid(), signal.SIGINT)
    threading.Thread(target=interrupt).start()
    try:
        call()
        results[name] = "finished"
    except KeyboardInterrupt:
        results[name] = time.monotonic() - sent[0]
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
