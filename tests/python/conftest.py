import pytest

import _corvanecpp as cv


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
