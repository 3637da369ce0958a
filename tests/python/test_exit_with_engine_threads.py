"""The process exits with status 0 whatever engine and Python threads are doing at that moment:
delivery threads of subscriptions with Python handlers, and daemon threads inside engine calls
that call Python functions, subscribe and unsubscribe, create and drop backtest engines, or run the
methods of Python subclasses of engine values and enumerations with installed functions, or feed
engines that also act on the clock."""
import collections

import pytest

from exit_runs import exit_statuses

START = """
import threading, time
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
"""

SUBSCRIBED_HANDLERS = START + """
table = cv.create_stream_table({"id": "INT"}, 0, 0)
table.share("source")
topics = [table.subscribe("h%d" % i, lambda msg: None).submit() for i in range(50)]
cv._global_call("append!", table, cv.convert_table({"id": [1]}, {"id": cv.INT}))
for topic in topics:
    topic.unsubscribe()
"""

DAEMONS = START + """
def daemon(work):
    def loop():
        i = 0
        while True:
            work(i)
            i += 1
    threading.Thread(target=loop, daemon=True).start()
"""

PYTHON_FUNCTIONS = DAEMONS + """
double = cv.FunctionDef(lambda x: x * 2)
values = list(range(50))
for _ in range(6):
    daemon(lambda i: cv._global_exec("s = 0; for (v in x) { s = s + f(v) }; s", {"f": double, "x": values}))
time.sleep(0.05)
"""

SUBSCRIBE_UNSUBSCRIBE = DAEMONS + """
table = cv.create_stream_table({"id": "INT"}, 0, 0)
table.share("source")
row = cv.convert_table({"id": [1]}, {"id": cv.INT})
def churn(k):
    def work(i):
        topic = table.subscribe("c%d_%d" % (k, i), lambda msg: None).submit()
        cv._global_call("append!", table, row)
        topic.unsubscribe()
    return work
for k in range(3):
    daemon(churn(k))
time.sleep(0.05)
"""

BACKTEST_ENGINES = DAEMONS + """
import numpy as np
config = {"startDate": np.datetime64("2024-01-02", "D"), "endDate": np.datetime64("2024-01-05", "D"),
          "dataType": np.int32(1), "strategyGroup": "stock", "cash": 1e6}
def callbacks():
    one, two, three = (lambda c: None), (lambda c, e: None), (lambda c, m, i: None)
    return [cv.FunctionDef(f) for f in (one, one, three, three, two, two, one, one)]
def cycle(k):
    def work(i):
        name = "e%d_%d" % (k, i)
        cv.plugin_backtest_createBacktestEngine(name, config, None, *callbacks())
        cv.plugin_backtest_dropBacktestEngine(name)
    return work
for k in range(6):
    daemon(cycle(k))
time.sleep(0.05)
"""

SUBCLASS_HOOKS = DAEMONS + """
class Priced(cv.Constant):
    def OperatorStr(self):
        return "priced"

    def OperatorAdd(self, other):
        return other

    def isNull(self):
        return False

class Listed(cv.Vector):
    def toList(self):
        return [1, 2]

cv.VECTOR.set_function(lambda name, key: key)
def hooks(i):
    str(Priced()); Priced() + i; Priced().is_null(); Listed().to_list()
def enums(i):
    form = cv.create_form_enum(i % 4)
    form.set_function(lambda name, key: (name, key, i))
    form[i]
for _ in range(3):
    daemon(hooks)
    daemon(enums)
time.sleep(0.05)
"""

CLOCKED_ENGINES = DAEMONS + """
schema = {"sym": "SYMBOL", "px": "DOUBLE"}
dummy = cv.convert_table({"sym": [], "px": []}, schema)
engines = []
for k in range(3):
    windows = cv.convert_table({"t": [], "sym": [], "n": []}, {"t": "TIMESTAMP", "sym": "SYMBOL", "n": "LONG"})
    engines.append(cv._create_engine(cv.EngineType.TimeSeriesEngine, "w%d" % k, 5, 5, cv._global_exec("<count(px)>"), dummy,
                                     windows, None, True, "sym"))
    sections = cv.convert_table({"t": [], "n": []}, {"t": "TIMESTAMP", "n": "LONG"})
    engines.append(cv._create_engine(cv.EngineType.CrossSectionalEngine, "s%d" % k, cv._global_exec("<count(px)>"), dummy,
                                     sections, "sym", "interval", 5))
rows = cv.convert_table({"sym": ["a", "b"], "px": [1.0, 2.0]}, schema)
def feed(engine):
    return lambda i: cv._global_call("appendMsg", engine, rows)
for engine in engines:
    daemon(feed(engine))
time.sleep(0.05)
"""

# The daemons' first engine call converts NumPy values while the interpreter already exits: the
# first conversion of a process may not be where a thread is ended.
FIRST_CONVERSIONS_AT_EXIT = BACKTEST_ENGINES.replace("time.sleep(0.05)", "")

UNINIT_FIRST = PYTHON_FUNCTIONS + """
try:
    cv.cv_uninit()
except Exception:
    pass
"""


def aborted(statuses):
    # Every run must end with status 0: an abort shows as -6, a segfault as -11, a hang as -9.
    return {status: n for status, n in collections.Counter(statuses).items() if status != 0}


def test_subscriptions_with_python_handlers_exit_cleanly_every_time():
    statuses, errors = exit_statuses(SUBSCRIBED_HANDLERS, 100)
    assert len(statuses) == 100
    assert aborted(statuses) == {}, errors[-3000:]


@pytest.mark.parametrize("code", [PYTHON_FUNCTIONS, SUBSCRIBE_UNSUBSCRIBE, BACKTEST_ENGINES, SUBCLASS_HOOKS, CLOCKED_ENGINES,
                                  UNINIT_FIRST, FIRST_CONVERSIONS_AT_EXIT],
                         ids=["python-functions", "subscribe-unsubscribe", "backtest-engines", "subclass-hooks",
                              "clocked-engines", "uninit-first", "first-conversions-at-exit"])
def test_daemon_threads_inside_engine_calls_exit_cleanly(code):
    statuses, errors = exit_statuses(code, 25)
    assert len(statuses) == 25
    assert aborted(statuses) == {}, errors[-3000:]


def test_exit_hooks_that_run_after_the_modules_own_still_reach_the_engine():
    # Hooks registered before the import run after the module's: the exiting thread itself may
    # still call the engine and get the result back.
    from fresh_process import run_fresh
    proc = run_fresh("""
        import atexit
        atexit.register(lambda: print("late", cv._global_exec("1 + 2")))
        import _corvanecpp as cv
        cv.pyobjs_init()
        cv.cv_init([])
    """)
    assert proc.stdout.strip().splitlines()[-1] == "late 3"
