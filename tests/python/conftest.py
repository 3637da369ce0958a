import json
import os
import textwrap

import pytest

import _corvanecpp as cv
from fresh_process import run_fresh


@pytest.fixture(scope="session")
def runtime():
    """The engine runtime, started once for the test session."""
    cv.pyobjs_init()
    cv.cv_init([])
    return cv


@pytest.fixture
def engines(runtime):
    """Names of the backtest engines a test creates: each still registered is dropped after it."""
    made = []
    yield made
    for name in made:
        if name in cv.plugin_backtest_getBacktestEngineList():
            cv.plugin_backtest_dropBacktestEngine(name)


ACROSS_UNINIT = """
import importlib, json, sys
sys.path.insert(0, {tests!r})
import _corvanecpp as cv
t = importlib.import_module({module!r})

def listed():
    return {{"backtest": sorted(str(name) for name in cv.plugin_backtest_getBacktestEngineList().to_dict()),
            "simulator": sorted(entry[0] for entry in cv.MatchingEngineSimulator.list())}}

cv.pyobjs_init(); cv.cv_init([])
{create}
before = listed()
cv.cv_uninit()
cv.pyobjs_init(); cv.cv_init([])
print(json.dumps([before, listed()]))
cv.cv_uninit()
"""


@pytest.fixture
def engines_across_uninit():
    """Runs `create` in a new process, with the runtime started and the test module `module` imported
    as t, then cv_uninit and a restart: the backtest and simulator engines listed before cv_uninit and
    after the restart."""
    def run(module, create):
        tests = os.path.dirname(os.path.abspath(__file__))
        proc = run_fresh(ACROSS_UNINIT.format(tests=tests, module=module, create=textwrap.dedent(create).strip()))
        return json.loads(proc.stdout.strip().splitlines()[-1])
    return run


def _backtest_keys_declared():
    declared = {}
    for row in cv._config_key_tables()["backtest"]["keys"]:
        for group in row["groups"]:
            declared.setdefault(group, set()).add(row["key"])
    return declared


@pytest.fixture(autouse=True)
def backtest_reads_only_declared_keys():
    """Every test holds the backtest engines it creates to their groups' declared keys: a key an engine
    asked its configuration for that the group's declaration (and so its guide) lacks fails the test."""
    asked_keys = getattr(cv, "_backtest_config_keys_asked", None)
    if asked_keys is None:
        yield
        return
    asked_keys()
    yield
    declared = _backtest_keys_declared()
    undeclared = {group: sorted(set(keys) - declared.get(group, set())) for group, keys in asked_keys().items()}
    undeclared = {group: keys for group, keys in undeclared.items() if keys}
    assert not undeclared, f"backtest engines read configuration keys their groups do not declare: {undeclared}"
