"""Contexts while the engine calls back into Python: the callback works on the calling engine heap,
and what it captures of that heap refuses use once the call has returned."""
import threading

import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def defined(name):
    try:
        cv._global_exec(name)
    except RuntimeError:
        return False
    return True


def engine_function(fn, name="cb"):
    return cv.FunctionDef(fn, name, False)


def test_callback_runs_on_the_calling_session():
    cv._global_vars({"outerVar": 5})
    seen = {}

    def cb(x):
        seen["outer"] = cv._global_exec("outerVar")
        cv._global_vars({"setInCallback": 1})
        return x

    assert cv._global_exec("f(3)", {"f": engine_function(cb)}) == 3
    assert seen["outer"] == 5
    # the borrowed session is the caller's own: it is intact, and sees what the callback set
    assert cv._global_exec("outerVar") == 5
    assert cv._global_exec("setInCallback") == 1


def test_callback_of_a_session_object_works_in_that_session():
    s = cv.Session()
    s.variable({"sessionVar": 7})
    seen = {}

    def cb(x):
        seen["value"] = cv._global_exec("sessionVar")
        return x

    s.exec("f(1)", {"f": engine_function(cb)})
    assert seen["value"] == 7
    assert not defined("sessionVar")
    assert s.exec("sessionVar") == 7


def test_context_captured_in_a_callback_refuses_after_return():
    box = {}

    def cb(x):
        box["ctx"] = cv.EmptyContextImpl.create()
        box["meta"] = cv.MetaCodeContextImpl.create()
        with box["ctx"]:
            box["inside"] = cv._global_exec("x0")
        return x

    cv._global_vars({"x0": 2})
    cv._global_exec("f(1)", {"f": engine_function(cb)})
    assert box["inside"] == 2
    for name in ("ctx", "meta"):
        with pytest.raises(cv.ProgrammingError, match="engine call that has returned"):
            with box[name]:
                cv._global_exec("1+1")
    # the failed blocks left the stack as it was
    assert cv._global_exec("x0") == 2


@pytest.mark.parametrize("failure", [ValueError("boom"), KeyError("k")])
def test_failing_callback_restores_the_stack(failure):
    cv._global_vars({"afterFailure": 1})

    def cb(x):
        raise failure

    with pytest.raises(type(failure)):
        cv._global_exec("f(1)", {"f": engine_function(cb)})
    assert cv._global_exec("afterFailure") == 1


def test_with_block_inside_a_callback():
    conn = cv.DefaultSessionConnectionImpl.create()
    conn.sql("1", vars={"connVar": 4})
    seen = {}

    def cb(x):
        with conn:
            seen["conn"] = cv._global_exec("connVar")
        seen["after"] = defined("connVar")
        return x

    cv._global_undef("connVar")
    cv._global_exec("f(1)", {"f": engine_function(cb)})
    assert seen == {"conn": 4, "after": False}


def test_callback_from_another_thread_uses_that_threads_session():
    seen = {}

    def cb(x):
        seen["value"] = cv._global_exec("threadVar")
        return x

    def work():
        cv._global_vars({"threadVar": 11})
        cv._global_exec("f(1)", {"f": engine_function(cb)})

    t = threading.Thread(target=work)
    t.start()
    t.join()
    assert seen["value"] == 11
    assert not defined("threadVar")
