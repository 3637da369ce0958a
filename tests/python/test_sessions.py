"""Sessions, connections and contexts."""
import gc
import threading

import pytest

import _corvanecpp as cv
from fresh_process import run_fresh


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def defined(name):
    try:
        cv._global_exec(name)
    except RuntimeError:
        return False
    return True


# ---- Session ----

def test_session_operations():
    s = cv.Session()
    assert type(s) is cv.Session
    assert s.exec("x*2", {"x": 21}) == 42
    assert s.exec(scripts="x+1") == 22
    assert s.variable({"a": 1, "b": 2}) is True
    assert s.exec("a+b") == 3
    assert s.call("add", 2, 3) == 5
    assert s.undef("a") is None
    assert s.undef("a") is None
    with pytest.raises(RuntimeError):
        s.exec("a")
    assert not hasattr(s, "vars")


def test_sessions_are_independent():
    s1, s2 = cv.Session(), cv.Session()
    s1.variable({"onlyHere": 1})
    assert s1.exec("onlyHere") == 1
    with pytest.raises(RuntimeError):
        s2.exec("onlyHere")
    assert not defined("onlyHere")


def test_session_errors():
    s = cv.Session()
    with pytest.raises(cv.DatabaseError, match="^Can't recognize function: nopeXyz$"):
        s.call("nopeXyz")
    with pytest.raises(cv.ProgrammingError, match="non-string key in upload dictionary is not allowed."):
        s.variable({1: 2})
    with pytest.raises(TypeError):
        s.variable([("a", 1)])
    with pytest.raises(TypeError):
        s.exec(1)


class FullSession(cv.Session):
    def __init__(self):
        super().__init__()
        self.seen = []

    def exec(self, scripts, vars=None):
        self.seen.append(("exec", scripts, vars))
        return "exec:" + scripts

    def call(self, name, args):
        self.seen.append(("call", name, args))
        return len(args)

    def vars(self, d):
        self.seen.append(("vars", d))
        return 1

    def undef(self, name):
        self.seen.append(("undef", name))
        return "ignored"


def test_python_subclass_overrides_reached_through_the_engine_side():
    s = FullSession()
    # Calling through the base class goes through the engine-side operation, which finds the
    # subclass's methods under the operations' names.
    assert cv.Session.exec(s, "a") == "exec:a"
    assert cv.Session.call(s, "f", 1, 2, 3) == 3
    assert cv.Session.variable(s, {"k": 1}) is True     # reaches the override named "vars"
    assert cv.Session.undef(s, "k") is None
    assert s.seen == [("exec", "a", None), ("call", "f", (1, 2, 3)), ("vars", {"k": 1}), ("undef", "k")]


def test_python_subclass_vars_result_must_read_as_bool():
    class BadVars(cv.Session):
        def vars(self, d):
            return object()

    with pytest.raises(RuntimeError):
        cv.Session.variable(BadVars(), {})


class ExecOnly(cv.Session):
    def exec(self, scripts, vars=None):
        return "mine"


class VariableNotVars(cv.Session):
    def variable(self, d):
        return True


@pytest.mark.parametrize(
    "cls, call, operation",
    [
        (ExecOnly, lambda s: s.call("f", 1), "call"),
        (ExecOnly, lambda s: s.variable({}), "vars"),
        (ExecOnly, lambda s: s.undef("x"), "undef"),
        (VariableNotVars, lambda s: s.exec("1+1"), "exec"),
    ],
)
def test_missing_override_names_the_operation(cls, call, operation):
    s = cls()
    with pytest.raises(RuntimeError) as info:
        call(s)
    assert str(info.value) == f'Tried to call pure virtual function "CorvaneSession::{operation}"'


def test_subclass_defining_variable_keeps_its_own_method():
    assert VariableNotVars().variable({}) is True
    assert ExecOnly().exec("x") == "mine"


# ---- classes without constructors ----

@pytest.mark.parametrize(
    "name",
    ["ConnectionImpl", "BaseConnectionImpl", "ContextImpl", "DefaultSessionConnectionImpl",
     "MetaCodeContextImpl", "EmptyContextImpl"],
)
def test_classes_without_constructor(name):
    with pytest.raises(TypeError):
        getattr(cv, name)()


@pytest.mark.parametrize(
    "factory, cls",
    [
        (lambda: cv.DefaultSessionConnectionImpl.create(), "DefaultSessionConnectionImpl"),
        (lambda: cv.EmptyContextImpl.create(), "EmptyContextImpl"),
        (lambda: cv.MetaCodeContextImpl.create(), "MetaCodeContextImpl"),
    ],
)
def test_factories_make_new_objects(factory, cls):
    a, b = factory(), factory()
    assert type(a) is getattr(cv, cls) and a is not b
    with pytest.raises(TypeError):
        type(a).create(1)


def test_class_bases():
    assert issubclass(cv.DefaultSessionConnectionImpl, cv.BaseConnectionImpl)
    assert issubclass(cv.BaseConnectionImpl, cv.ConnectionImpl)
    assert issubclass(cv.EmptyContextImpl, cv.ContextImpl)
    assert issubclass(cv.MetaCodeContextImpl, cv.ContextImpl)


# ---- connections ----

def test_with_connection_switches_the_current_session():
    conn = cv.DefaultSessionConnectionImpl.create()
    with conn as bound:
        assert bound is conn
        cv._global_vars({"inConn": 5})
        assert cv._global_exec("inConn") == 5
    assert not defined("inConn")
    assert conn.sql("inConn") == 5


def test_nested_connections_restore():
    a = cv.DefaultSessionConnectionImpl.create()
    b = cv.DefaultSessionConnectionImpl.create()
    a.sql("1+1", vars={"who": 1})
    b.sql("1+1", vars={"who": 2})
    cv._global_undef("who")
    with a:
        assert cv._global_exec("who") == 1
        with b:
            assert cv._global_exec("who") == 2
            with a:
                assert cv._global_exec("who") == 1
            assert cv._global_exec("who") == 2
        assert cv._global_exec("who") == 1
    assert not defined("who")


def test_sql_signature():
    conn = cv.DefaultSessionConnectionImpl.create()
    assert conn.sql("x*2", vars={"x": 4}) == 8
    assert conn.sql(sql="x*2") == 8
    with pytest.raises(TypeError):
        conn.sql("x*2", {"x": 4})


def test_sql_failure_inside_and_outside_a_block():
    conn = cv.DefaultSessionConnectionImpl.create()
    with pytest.raises(RuntimeError):
        conn.sql("undefinedNameXyz + 1")
    with conn:
        with pytest.raises(RuntimeError):
            conn.sql("undefinedNameXyz + 1")
        cv._global_vars({"stillInConn": 1})
    assert conn.sql("stillInConn") == 1
    assert not defined("stillInConn")


def test_connection_session_shares_the_engine_session():
    conn = cv.DefaultSessionConnectionImpl.create()
    s = conn.session()
    assert type(s) is cv.Session
    s.variable({"shared": 9})
    assert conn.sql("shared") == 9
    del conn
    gc.collect()
    assert s.exec("shared") == 9


def test_exception_in_block_propagates_and_pops():
    conn = cv.DefaultSessionConnectionImpl.create()
    with pytest.raises(KeyError):
        with conn:
            cv._global_vars({"beforeRaise": 1})
            raise KeyError("x")
    assert not defined("beforeRaise")


def test_unmatched_exits_change_nothing():
    cv._global_vars({"survivor": 3})
    conn = cv.DefaultSessionConnectionImpl.create()
    ctx = cv.EmptyContextImpl.create()
    for _ in range(3):
        conn.__exit__(None, None, None)
        ctx.__exit__(None, None, None)
    assert cv._global_exec("survivor") == 3


def test_out_of_order_exit_removes_the_right_entry():
    a = cv.DefaultSessionConnectionImpl.create()
    b = cv.DefaultSessionConnectionImpl.create()
    a.sql("1", vars={"mark": 1})
    b.sql("1", vars={"mark": 2})
    cv._global_undef("mark")
    a.__enter__()
    b.__enter__()
    a.__exit__(None, None, None)     # a leaves although b was entered later
    assert cv._global_exec("mark") == 2
    b.__exit__(None, None, None)
    assert not defined("mark")


# ---- contexts ----

def test_empty_context_keeps_its_connection():
    conn = cv.DefaultSessionConnectionImpl.create()
    conn.sql("1", vars={"ctxVar": 4})
    with conn:
        ctx = cv.EmptyContextImpl.create()
    del conn
    gc.collect()
    with ctx as bound:
        assert bound is ctx
        assert cv._global_exec("ctxVar") == 4
    assert not defined("ctxVar")


def test_context_outside_any_block_uses_the_default_session():
    cv._global_vars({"defaultMark": 1})
    ctx = cv.MetaCodeContextImpl.create()
    cv._global_undef("defaultMark")
    with cv.EmptyContextImpl.create():
        assert not defined("defaultMark")
    del ctx


def test_context_dropped_while_entered():
    # On a thread of its own, which ends with the context still entered: the other tests keep
    # their own current context.
    def work():
        conn = cv.DefaultSessionConnectionImpl.create()
        conn.sql("1", vars={"dropped": 1})
        with conn:
            ctx = cv.EmptyContextImpl.create()
        ctx.__enter__()
        del ctx, conn
        gc.collect()
        return cv._global_exec("dropped")       # the stack keeps what it holds alive

    assert run_in_thread(work) == 1
    assert not defined("dropped")


# ---- threads ----

def run_in_thread(fn):
    box = {}

    def target():
        try:
            box["result"] = fn()
        except BaseException as e:  # noqa: BLE001 - handed back to the test thread
            box["error"] = e

    t = threading.Thread(target=target)
    t.start()
    t.join()
    if "error" in box:
        raise box["error"]
    return box.get("result")


def test_threads_get_separate_default_sessions():
    cv._global_vars({"mainOnly": 1})
    assert run_in_thread(lambda: defined("mainOnly")) is False
    run_in_thread(lambda: cv._global_vars({"threadOnly": 1}))
    assert not defined("threadOnly")
    assert cv._global_exec("mainOnly") == 1


def test_with_block_affects_only_its_thread():
    conn = cv.DefaultSessionConnectionImpl.create()
    conn.sql("1", vars={"connOnly": 1})
    with conn:
        assert run_in_thread(lambda: defined("connOnly")) is False
        assert defined("connOnly")


def test_threads_run_scripts_concurrently():
    errors = []

    def work(i):
        try:
            for j in range(50):
                cv._global_vars({"tv": i})
                assert cv._global_exec("tv*2") == 2 * i
        except BaseException as e:  # noqa: BLE001
            errors.append(e)

    threads = [threading.Thread(target=work, args=(i,)) for i in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors


# In a fresh interpreter, as a crash would end it: four threads calling functions by name on one
# session, or through one connection each enters with `with`, while others run scripts on it.
SHARED_SESSION_CALLS = """
import sys, threading, time
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
session = cv.Session()
conn = cv.DefaultSessionConnectionImpl.create()
wrong = []

def calls(i):
    deadline = time.monotonic() + 1.5
    while time.monotonic() < deadline:
        if session.call("add", i, 1) != i + 1:
            wrong.append(("call", i))
        with conn:
            if cv._global_call("add", i, 2) != i + 2:
                wrong.append(("with", i))
        if session.exec("%d * 2" % i) != 2 * i:
            wrong.append(("exec", i))

threads = [threading.Thread(target=calls, args=(i,)) for i in range(4)]
for t in threads:
    t.start()
for t in threads:
    t.join()
print(wrong[:5])
"""


def test_four_threads_call_through_one_session_and_one_connection():
    proc = run_fresh(SHARED_SESSION_CALLS)
    assert proc.stdout.strip().splitlines()[-1] == "[]"
