"""Function objects built from Python callables and script text, calls with signatures and keyword
aliases, methods through __get__, and Python callables called by the engine."""
import gc
import inspect
import threading
import weakref

import pytest

import _corvanecpp as cv
from fresh_process import run_fresh


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def value(obj):
    return obj.to_python()


# ---- construction ----

def test_from_lambda():
    f = cv.FunctionDef(lambda x, y=1: x)
    assert str(f) == "<lambda>"
    assert repr(f) == "FunctionDef(<lambda>)"
    assert f.type == cv.FunctionDef(lambda: 0).type
    assert int(f.type) == 20
    assert f.to_python() is f
    assert cv.check_builtin_function(f) is False
    # The result comes back as an engine value, not the Python object passed in.
    result = f(1)
    assert type(result) is cv.Long and value(result) == 1


def test_from_callable_with_name_and_aggregation():
    def plain(a, b):
        return a

    f = cv.FunctionDef(plain, "myAgg", True)
    assert str(f) == "myAgg"
    assert cv.check_aggregate_function(f) is True
    g = cv.FunctionDef(plain, aggregation=None)
    assert cv.check_aggregate_function(g) is False


def test_engine_parameters_follow_the_signature():
    seen = []

    def f(a, b=2, *args):
        seen.append((a, b, args))
        return 0

    fd = cv.FunctionDef(f, "f")
    # *args takes any number of arguments, none too: it was counted as one required parameter, and a
    # call without it refused as "missing 0 required positional arguments".
    fd(1, 5)
    assert (value(seen[-1][0]), value(seen[-1][1]), seen[-1][2]) == (1, 5, ())
    fd(1)
    assert value(seen[-1][0]) == 1 and seen[-1][1:] == (2, ())
    fd(1, 5, 6, 7)
    a, b, args = seen[-1]
    assert (value(a), value(b), tuple(value(x) for x in args)) == (1, 5, (6, 7))
    with pytest.raises(cv.ProgrammingError, match="^f missing 1 required positional arguments: a$"):
        fd()
    # A script call is not bound through the signature: the callable gets what the script passes.
    assert value(cv._global_exec("fd(4)", {"fd": fd})) == 0
    assert value(seen[-1][0]) == 4 and seen[-1][1] == 2


def test_from_script_text():
    f = cv.FunctionDef("def (a, b=1) {return a+b}")
    assert value(f(1)) == 2
    assert value(f(1, 5)) == 6
    assert value(f(a=1, b=3)) == 4
    # Left out, b is passed as the default placeholder and trimmed: the engine applies its own 7.
    assert value(cv.FunctionDef("def (p, q=7) {return q}")(0)) == 7


def test_set_meta_none_keeps_none():
    f = cv.FunctionDef("def (a, b=1) {return b}")
    with pytest.raises(AttributeError):
        f.set_meta(None, None)
    # The stored None takes the path without signature: positional arguments pass as they are,
    # keywords are refused, not dropped.
    assert value(f(1, 9)) == 9
    with pytest.raises(cv.ProgrammingError, match="can't pass keyword arguments to the engine: b$"):
        f(1, 9, b=4)


def test_script_text_state_and_refusals():
    f = cv.FunctionDef("def (x) {return x}", True)
    g = cv.FunctionDef("def (x) {return x}", state=None)
    assert value(f(3)) == 3 and value(g(3)) == 3
    with pytest.raises(cv.ProgrammingError, match="Invalid user defined function code."):
        cv.FunctionDef("1+1")
    with pytest.raises(RuntimeError):
        cv.FunctionDef("def (")


@pytest.mark.parametrize("args", [(42,), (None,), (lambda: 0, 5), ("code", "state")])
def test_constructor_mismatch(args):
    with pytest.raises(TypeError):
        cv.FunctionDef(*args)


def test_callable_without_signature_is_refused():
    with pytest.raises(ValueError):
        cv.FunctionDef(type)
    with pytest.raises(cv.DataError):
        cv.FunctionDef(lambda x=object(): x)


# ---- calls from Python ----

def test_signature_binding_and_missing_arguments():
    f = cv.FunctionDef(lambda b, a: a, "ba")
    with pytest.raises(cv.ProgrammingError) as err:
        f()
    # Names in byte order, not signature order.
    assert str(err.value) == "ba missing 2 required positional arguments: a, b"
    # An anonymous script function has an empty name.
    with pytest.raises(cv.ProgrammingError, match="^ missing 2 required positional arguments: B, a$"):
        cv.FunctionDef("def (a, B) {return a}")()
    f = cv.FunctionDef("def (b, a) {return a}")
    with pytest.raises(cv.ProgrammingError) as err:
        f(1)
    assert str(err.value).endswith("missing 1 required positional arguments: a")
    with pytest.raises(TypeError):
        f(1, 2, 3)
    with pytest.raises(TypeError):
        f(1, 2, zz=3)


def test_keyword_only_given_by_keyword():
    f = cv.FunctionDef(lambda a, *, k: 0, "kw")
    # The keyword-only parameter is bound but never reaches the engine: it is named as such, where the
    # call was said to miss "0 required positional arguments".
    with pytest.raises(cv.ProgrammingError) as err:
        f(1, k=1)
    assert str(err.value) == "kw can't pass keyword arguments to the engine: k"


def test_keywords_the_engine_cannot_take_are_refused():
    seen = []
    f = cv.FunctionDef(lambda a: seen.append(a) or 0, "kwf")
    f.set_meta(inspect.signature(lambda a, *, k=5, **extra: 0), None)
    f(1)
    assert len(seen) == 1
    for kwargs in ({"k": 2}, {"other": 3}):
        with pytest.raises(cv.ProgrammingError, match="kwf can't pass keyword arguments to the engine"):
            f(1, **kwargs)
    assert len(seen) == 1


def test_keyword_aliases():
    f = cv.FunctionDef(lambda n: n, "sized")
    sig = inspect.signature(lambda n: n)
    with pytest.raises(TypeError):
        f(size=3)
    f.set_meta(sig, {"size": "n"})
    assert value(f(size=3)) == 3
    assert value(f(n=4)) == 4
    # A refused alias map leaves the object as it was.
    with pytest.raises(RuntimeError):
        f.set_meta(sig, {"size": 1})
    with pytest.raises(RuntimeError):
        f.set_meta(sig, ["size"])
    assert value(f(size=5)) == 5


def test_builtin_with_meta():
    f = cv._size
    assert f.set_meta(inspect.signature(lambda X: 0), {"x": "X"}) is None
    assert value(f(x=cv._global_exec("[1, 2, 3]"))) == 3
    assert value(f(cv._global_exec("[1, 2]"))) == 2


DFLT = cv.Void.DFLT_VALUE


def test_default_placeholders_are_trimmed():
    seen = []
    placeholders = inspect.signature(lambda a, b=DFLT, c=DFLT, d=DFLT: 0)
    f = cv.FunctionDef(lambda a, b=1, c=2, d=3: seen.append((a, b, c, d)) or 0, "trim")
    f.set_meta(placeholders, None)
    # One required and three optional parameters: the engine receives one argument.
    f(1, DFLT, DFLT)
    assert [x if type(x) is int else value(x) for x in seen[-1]] == [1, 1, 2, 3]
    # A placeholder followed by a value is passed on as it is.
    f(1, DFLT, 7)
    b = seen[-1][1]
    assert isinstance(b, cv.Void) and value(seen[-1][2]) == 7
    # One optional parameter: only one placeholder is trimmed.
    g = cv.FunctionDef(lambda a, b, c=1: seen.append((a, b, c)) or 0, "one")
    g.set_meta(inspect.signature(lambda a, b=DFLT, c=DFLT: 0), None)
    g(1, DFLT, DFLT)
    assert isinstance(seen[-1][1], cv.Void) and seen[-1][2] == 1


# ---- methods ----

class Holder:
    # The instance reaches the engine as the value it carries.
    __cv_constant__ = cv.Int(7)
    method = cv.FunctionDef(lambda self, x: self + x, "method")


def test_get_passes_the_instance():
    seen = []
    h = Holder()
    assert value(h.method(5)) == 12
    Holder.probe = cv.FunctionDef(lambda first, x: seen.append(first) or x, "probe")
    try:
        Holder.probe(2)  # read through the class: None is the first argument
        assert isinstance(seen[-1], cv.Void)
    finally:
        del Holder.probe


def test_bound_method_keeps_function_and_instance_alive():
    class Owner:
        pass

    owner = Owner()
    ref_owner = weakref.ref(owner)
    fd = cv.FunctionDef(lambda self, x: x, "bm")
    ref_fd = weakref.ref(fd)
    bound = fd.__get__(owner, Owner)
    del owner, fd
    gc.collect()
    assert ref_fd() is not None
    with pytest.raises(cv.DataError):
        bound(1)  # the instance is not an engine value, but it is still there
    assert ref_owner() is not None
    del bound
    gc.collect()
    assert ref_fd() is None and ref_owner() is None


# ---- Python callables called by the engine ----

def test_script_calls_python_function_with_wrapped_arguments():
    seen = []

    def handler(a, b):
        seen.append((type(a), type(b)))
        return a + b

    s = cv.Session()
    assert value(s.exec("f(2, 3)", {"f": cv.FunctionDef(handler, "handler")})) == 5
    assert seen == [(cv.Int, cv.Int)]
    assert value(cv._global_exec("g(1.5)", {"g": cv.FunctionDef(lambda x: None, "g")})) is None


def test_callback_runs_on_the_calling_heap_and_pops_its_context():
    s = cv.Session()
    s.variable({"onlyInS": 11})
    observed = []

    def probe():
        observed.append(value(cv._global_exec("onlyInS")))
        return 1

    def failing():
        raise KeyError("from the callback")

    s.variable({"probe": cv.FunctionDef(probe, "probe"), "failing": cv.FunctionDef(failing, "failing")})
    s.exec("probe()")
    assert observed == [11]
    with pytest.raises(KeyError, match="from the callback"):
        s.exec("failing()")
    # Back on the default context after both calls.
    with pytest.raises(RuntimeError):
        cv._global_exec("onlyInS")


def test_callback_inside_meta_code_context_runs_calls():
    results = []

    def inner(x):
        results.append(cv._add(x, 1))
        return 0

    s = cv.Session()
    s.variable({"inner": cv.FunctionDef(inner, "inner")})
    ctx = cv.MetaCodeContextImpl.create()
    with ctx:
        assert type(cv._add(1, 2)) is cv.MetaCode
        s.exec("inner(4)")
    assert type(results[0]) is not cv.MetaCode and value(results[0]) == 5


def test_callback_from_another_thread():
    seen = []
    fd = cv.FunctionDef(lambda x: seen.append(threading.get_ident()) or x * 2, "twice")
    out = []

    def worker():
        s = cv.Session()
        out.append(value(s.exec("twice(21)", {"twice": fd})))

    threads = [threading.Thread(target=worker) for _ in range(4)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert out == [42] * 4
    assert threading.get_ident() not in seen and len(set(seen)) >= 1


def test_python_definition_released_after_finalisation():
    # A shared table keeps the only reference to the definition until the runtime is finalised
    # at process exit, after the interpreter has gone: the release must neither crash nor hang.
    proc = run_fresh(
        """
        import gc
        import pandas as pd
        import _corvanecpp as cv
        cv.pyobjs_init()
        cv.cv_init([])
        f = cv.FunctionDef(lambda x: x, "kept")
        t = cv.Table.from_pandas(pd.DataFrame({"fn": [f, 1]}), types={"fn": 25})
        t.share("keptFunctions")
        del t, f
        gc.collect()
        print("done")
        """
    )
    assert proc.stdout.strip() == "done"


def test_engine_function_values_are_callable_and_take_attributes():
    f = cv._global_exec("def (a, b) {return a * b}")
    assert type(f) is cv.FunctionDef
    assert value(f(6, 7)) == 42
    f.note = "kept"
    assert f.note == "kept"
    # Engine definitions come back to the engine unchanged.
    assert value(cv._global_exec("g(2, 3)", {"g": f})) == 6
