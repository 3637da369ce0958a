import pytest

import _corvanecpp as cv


@pytest.fixture(scope="session")
def runtime():
    """The engine runtime, started once for the test session."""
    cv.pyobjs_init()
    cv.cv_init([])
    return cv
