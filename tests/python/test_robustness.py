"""Crash hunt over the whole Python surface: every module function and every public method and
property of every class is called with a table of hostile arguments. Any Python exception is fine;
a crash, an abort or a hang is not.

Each group runs in its own interpreter (run as `python test_robustness.py <group>`), which prints
the call it is about to make before making it, so a dead process is reported with the call that
killed it instead of taking pytest down. The groups run side by side to stay within the time budget."""
import math
import os
import subprocess
import sys
import time

import pytest

# seconds for all groups, which run side by side; sanitizer builds run slower and may ask for more
GROUP_TIMEOUT = float(os.environ.get("CORVANE_ROBUSTNESS_TIMEOUT", "120"))
CALL_MARK = "CALL "

# Engine functions whose purpose is to wait or to run without end on valid input; they are
# called with no arguments only.
SLOW_BY_DESIGN = {"_sleep", "_loop", "_ploop", "_iterate", "_stateIterate", "_genericStateIterate",
                  "_genericTStateIterate", "_conditionalIterate", "_replay", "_replayDS"}


# ----------------------------------------------------------------------------------------------
# The hostile values (built in the child process).

def hostile_values():
    import numpy as np
    import pandas as pd

    values = {}

    def add(label, make):
        try:
            values[label] = make()
        except Exception:  # a value this NumPy/pandas cannot build is simply not used
            pass

    add("None", lambda: None)
    add("True", lambda: True)
    add("0", lambda: 0)
    add("-1", lambda: -1)
    add("2**63", lambda: 2 ** 63)
    add("-2**63-1", lambda: -2 ** 63 - 1)
    add("2**64", lambda: 2 ** 64)
    add("10**400", lambda: 10 ** 400)
    add("-2**31", lambda: -2 ** 31)
    add("nan", lambda: math.nan)
    add("inf", lambda: math.inf)
    add("-inf", lambda: -math.inf)
    add("1e308", lambda: 1e308)
    add("complex", lambda: 1 + 2j)
    add("''", lambda: "")
    add("'x'", lambda: "x")
    add("str-nul", lambda: "a\x00b")
    add("str-surrogate", lambda: "\ud800")
    add("str-huge", lambda: "y" * 200_000)
    add("bytes", lambda: b"\x00\xff\xfe")
    add("bytearray", lambda: bytearray(b"ab"))
    add("memoryview", lambda: memoryview(b"abcd"))
    add("[]", lambda: [])
    add("()", lambda: ())
    add("{}", lambda: {})
    add("set()", lambda: set())
    add("[None]", lambda: [None, None])
    add("mixed-list", lambda: [1, "a", None, 2.5, b"x", [1]])
    add("nested-list", lambda: [[1, 2], [3], []])
    add("ragged-deep", lambda: [[[1]], [[2, 3]], 4])
    add("huge-list", lambda: list(range(200_000)))
    add("huge-dict", lambda: {i: str(i) for i in range(50_000)})

    def self_list():
        x = [1]
        x.append(x)
        return x

    def self_dict():
        x = {"a": 1}
        x["self"] = x
        return x

    add("self-list", self_list)
    add("self-dict", self_dict)
    add("dict-mixed-keys", lambda: {1: "a", "b": 2, None: 3, (1, 2): 4})
    add("dict-list-values", lambda: {"a": [1, 2], "b": [3]})
    add("set-mixed", lambda: {1, "a", None, 2.5})
    add("frozenset", lambda: frozenset({1, 2}))
    add("range", lambda: range(5))
    add("range-huge", lambda: range(2 ** 62))
    add("generator", lambda: (i for i in range(3)))
    add("lambda", lambda: (lambda *a: a))
    add("object", lambda: object())
    add("type", lambda: int)

    class BadLen:
        def __len__(self):
            raise RuntimeError("len")

        def __iter__(self):
            raise RuntimeError("iter")

        def __getitem__(self, i):
            raise RuntimeError("getitem")

    class LyingLen(list):
        def __len__(self):
            return 10 ** 6

    class HugeIndex:
        def __index__(self):
            return 2 ** 70

        def __float__(self):
            raise RuntimeError("float")

    add("bad-len", BadLen)
    add("lying-len", lambda: LyingLen([1, 2]))
    add("huge-index", HugeIndex)

    # NumPy arrays of odd dtypes, shapes and strides.
    add("np-0d", lambda: np.array(5))
    add("np-0d-obj", lambda: np.array(None, dtype=object))
    add("np-3d", lambda: np.zeros((2, 3, 4)))
    add("np-empty", lambda: np.array([], dtype=np.float64))
    add("np-empty-2d", lambda: np.zeros((0, 3)))
    add("np-empty-2d-T", lambda: np.zeros((3, 0)))
    add("np-strided", lambda: np.arange(20, dtype=np.int64)[::3])
    add("np-negstride", lambda: np.arange(10, dtype=np.int32)[::-1])
    add("np-2d-strided", lambda: np.arange(40.0).reshape(5, 8)[::2, ::3])
    add("np-fortran", lambda: np.asfortranarray(np.arange(12.0).reshape(3, 4)))
    add("np-byteswapped", lambda: np.arange(6, dtype=">i4"))
    add("np-byteswapped-f8", lambda: np.arange(6, dtype=">f8"))

    def read_only():
        a = np.arange(5, dtype=np.int64)
        a.flags.writeable = False
        return a

    add("np-readonly", read_only)
    add("np-frombuffer", lambda: np.frombuffer(b"\x01\x00\x00\x00" * 4, dtype=np.int32))
    add("np-bool", lambda: np.array([True, False]))
    add("np-f16", lambda: np.array([1.5, np.nan], dtype=np.float16))
    add("np-c128", lambda: np.array([1 + 1j]))
    add("np-u64", lambda: np.array([2 ** 64 - 1], dtype=np.uint64))
    add("np-u8", lambda: np.array([255], dtype=np.uint8))
    add("np-i8", lambda: np.array([-128], dtype=np.int8))
    add("np-dt64-ns", lambda: np.array(["2020-01-01", "NaT"], dtype="datetime64[ns]"))
    add("np-dt64-Y", lambda: np.array(["2020", "NaT"], dtype="datetime64[Y]"))
    add("np-dt64-generic", lambda: np.array(["NaT"], dtype="datetime64"))
    add("np-dt64-as", lambda: np.array([1], dtype="datetime64[as]"))
    add("np-td64", lambda: np.array([1, -1], dtype="timedelta64[s]"))
    add("np-U", lambda: np.array(["abc", ""], dtype="U5"))
    add("np-S", lambda: np.array([b"ab", b""], dtype="S3"))
    add("np-V", lambda: np.zeros(2, dtype="V8"))
    add("np-structured", lambda: np.zeros(2, dtype=[("a", "i4"), ("b", "f8")]))
    add("np-obj-arrays", lambda: np.array([np.arange(3), np.arange(2)], dtype=object))
    add("np-obj-arrays-2d", lambda: np.array([np.zeros((2, 2)), None], dtype=object))
    add("np-obj-mixed", lambda: np.array([1, "a", None, 2.5, b"x"], dtype=object))
    add("np-obj-self", lambda: (lambda a: (a.__setitem__(0, a), a)[1])(np.empty(1, dtype=object)))
    add("np-2d-obj", lambda: np.array([[1, "a"], [None, 2.0]], dtype=object))
    add("np-huge-empty", lambda: np.empty((1 << 20,), dtype=np.int8))
    add("np-matrix-big-shape", lambda: np.zeros((1, 0, 0)))
    add("np-scalar-i64", lambda: np.int64(-2 ** 63))
    add("np-scalar-f32", lambda: np.float32("nan"))
    add("np-scalar-dt", lambda: np.datetime64("NaT"))
    add("np-scalar-dt-Y", lambda: np.datetime64("1970", "Y"))
    add("np-scalar-str", lambda: np.str_("z"))
    add("np-scalar-void", lambda: np.void(b"ab"))

    # pandas frames and series.
    add("pd-empty-frame", lambda: pd.DataFrame())
    add("pd-dup-columns", lambda: pd.DataFrame([[1, 2], [3, 4]], columns=["a", "a"]))
    add("pd-multiindex-cols", lambda: pd.DataFrame(
        [[1, 2]], columns=pd.MultiIndex.from_tuples([("a", "x"), ("a", "y")])))
    add("pd-multiindex-rows", lambda: pd.DataFrame(
        {"v": [1, 2]}, index=pd.MultiIndex.from_tuples([("a", 1), ("b", 2)])))
    add("pd-nonstr-cols", lambda: pd.DataFrame({1: [1], None: [2], 2.5: [3]}))
    add("pd-categorical", lambda: pd.DataFrame({"c": pd.Categorical(["a", "b", None])}))
    add("pd-cat-int", lambda: pd.Series(pd.Categorical([1, 2, 1])))
    add("pd-tz", lambda: pd.DataFrame({"t": pd.date_range("2020-01-01", periods=3, tz="Asia/Tokyo")}))
    add("pd-tz-series", lambda: pd.Series(pd.date_range("2020-01-01", periods=2, tz="UTC")))
    add("pd-period", lambda: pd.Series(pd.period_range("2020-01", periods=2, freq="M")))
    add("pd-interval", lambda: pd.Series(pd.interval_range(0, 3)))
    add("pd-sparse", lambda: pd.Series(pd.arrays.SparseArray([0, 0, 1])))
    add("pd-nullable", lambda: pd.DataFrame({"i": pd.array([1, None], dtype="Int64"),
                                             "b": pd.array([True, None], dtype="boolean"),
                                             "s": pd.array(["a", None], dtype="string")}))
    add("pd-obj-col", lambda: pd.DataFrame({"o": [[1], {"a": 1}, None]}))
    add("pd-series-empty", lambda: pd.Series([], dtype=object))
    add("pd-series-mixed", lambda: pd.Series([1, "a", None]))
    add("pd-index", lambda: pd.Index([1, 2, 3]))
    add("pd-timestamp", lambda: pd.Timestamp("2020-01-01", tz="UTC"))
    add("pd-NaT", lambda: pd.NaT)
    add("pd-NA", lambda: pd.NA)
    add("pd-arrow", lambda: pd.Series([1, None], dtype="int64[pyarrow]"))
    add("pd-arrow-list", lambda: pd.Series([[1, 2], None], dtype=pd.ArrowDtype(__import__("pyarrow").list_(
        __import__("pyarrow").int64()))))
    return values


def engine_samples(cv):
    """One wrapper of every form the engine hands out, plus every class made with no arguments."""
    samples = {}
    scripts = {
        "scalar-int": "1",
        "scalar-null": "00i",
        "scalar-string": "`abc",
        "scalar-date": "2020.01.01",
        "scalar-decimal": "decimal64(1.5, 2)",
        "vector-int": "1 2 3",
        "vector-empty": "array(INT, 0)",
        "vector-string": "[`a, `b]",
        "vector-symbol": "symbol(`a`b)",
        "vector-any": "(1, `a, 2.5)",
        "vector-array": "arrayVector(2 3, 1 2 3)",
        "vector-void": "[NULL, NULL]",
        "pair": "1:3",
        "matrix": "1..6$2:3",
        "matrix-empty": "matrix(INT, 0, 0)",
        "set": "set(1 2 3)",
        "set-empty": "set(array(INT, 0))",
        "dict": "dict(`a`b, 1 2)",
        "dict-any": "dict(STRING, ANY)",
        "table": "table(1 2 as a, `x`y as b)",
        "table-empty": "table(1:0, `a`b, [INT, STRING])",
        "function": "add",
        "partial": "add{1}",
        "lambda": "x -> x + 1",
        "meta": "<1 + 2>",
        "vector-deep": "x = 1; for(i in 0:100000){ x = [x] }; x",
    }
    for label, script in scripts.items():
        try:
            samples[label] = cv._global_exec(script)
        except Exception:
            pass
    for name in dir(cv):
        obj = getattr(cv, name)
        if isinstance(obj, type) and not issubclass(obj, BaseException) and not name.startswith("_"):
            try:
                samples["empty-" + name] = obj()
            except Exception:
                pass
    return samples


# ----------------------------------------------------------------------------------------------
# The child process.

def mark(text):
    os.write(1, (CALL_MARK + text.replace("\n", " ")[:300] + "\n").encode("utf-8", "replace"))


def short(value):
    try:
        text = repr(value)
    except Exception:
        text = "<unrepresentable %s>" % type(value).__name__
    return text[:60]


def attempt(label, fn, *args, **kwargs):
    mark(label)
    try:
        result = fn(*args, **kwargs)
    except BaseException as error:  # any Python exception is an acceptable answer
        if isinstance(error, (KeyboardInterrupt, SystemExit)):
            raise
        return None
    try:  # what comes back must be usable too
        repr(result)
    except BaseException:
        pass
    return result


def argument_lists(values, extra, pairs=True):
    """Argument tuples for one callable: none, each value alone, pairs, too many."""
    items = list(values.items()) + list(extra.items())
    lists = [("()", ())]
    lists += [(label, (value,)) for label, value in items]
    first = items[: len(items) // 3] if pairs else []
    lists += [(a + "," + b, (va, vb)) for (a, va), (b, vb) in zip(first, reversed(items))]
    lists.append(("too-many", tuple(range(40))))
    return lists


def module_functions(cv):
    return sorted(n for n in dir(cv)
                  if not n.startswith("__") and callable(getattr(cv, n))
                  and type(getattr(cv, n)).__name__ == "builtin_function_or_method")


def function_defs(cv):
    return sorted(n for n in dir(cv) if type(getattr(cv, n)).__name__ == "FunctionDef")


def classes(cv):
    return sorted(n for n in dir(cv) if isinstance(getattr(cv, n), type)
                  and not issubclass(getattr(cv, n), BaseException))


def call_module_functions(cv, values, samples):
    skip = {"cv_uninit", "cv_init", "pyobjs_init"}
    for name in module_functions(cv):
        if name in skip:
            continue
        fn = getattr(cv, name)
        for label, args in argument_lists(values, samples):
            attempt("%s(%s)" % (name, label), fn, *args)
        # keyword-shaped hostility
        attempt("%s(**bogus)" % name, fn, bogus=1)


KEYWORDS = [{"x": 1}, {"type": None}, {"": 1}, {"a" * 1000: [1]}, {"self": 1}, {"args": 2 ** 63},
            {"kwargs": {}}]


def call_with_keywords(cv, samples):
    """Keyword arguments nobody declared, to functions, function objects, partials and methods."""
    names = [n for n in module_functions(cv) if n not in ("cv_uninit", "cv_init")]
    names += [n for n in function_defs(cv)[::5] if n not in SLOW_BY_DESIGN]
    for name in names:
        fn = getattr(cv, name)
        for kw in KEYWORDS:
            key = list(kw)[0][:10]
            attempt("%s(**%s)" % (name, key), fn, **kw)
            attempt("%s(1, **%s)" % (name, key), fn, 1, **kw)
    partial = attempt("create_partial(_add, 1)", cv.create_partial, cv._add, 1)
    for kw in KEYWORDS:
        attempt("create_partial(_add, **%s)" % list(kw)[0][:10], cv.create_partial, cv._add, **kw)
        if partial is not None:
            attempt("partial(**%s)" % list(kw)[0][:10], partial, **kw)
    for label, obj in samples.items():
        for member in public_members(type(obj)):
            bound = attempt("%s.%s [attr]" % (label, member), getattr, obj, member)
            if callable(bound) and member not in ("__init__", "__new__"):
                for kw in KEYWORDS[:3]:
                    attempt("%s.%s(**%s)" % (label, member, list(kw)[0][:10]), bound, **kw)


def call_function_defs(cv, values, samples, part, parts):
    names = function_defs(cv)[part::parts]
    some_values = {k: v for k, v in values.items()
                   if not k.endswith("huge") and k not in ("huge-list", "huge-dict", "range-huge")}
    for name in names:
        fn = getattr(cv, name)
        if name in SLOW_BY_DESIGN:
            attempt("%s()" % name, fn)
            continue
        for label, args in argument_lists(some_values, samples):
            attempt("%s(%s)" % (name, label), fn, *args)


def public_members(cls):
    return [n for n in dir(cls) if not n.startswith("_") or n in DUNDERS]


DUNDERS = {"__getitem__", "__setitem__", "__delitem__", "__len__", "__contains__", "__iter__",
           "__next__", "__call__", "__add__", "__sub__", "__mul__", "__truediv__", "__floordiv__",
           "__mod__", "__pow__", "__and__", "__or__", "__xor__", "__lshift__", "__rshift__", "__neg__",
           "__abs__", "__invert__", "__eq__", "__ne__", "__lt__", "__le__", "__gt__", "__ge__",
           "__hash__", "__bool__", "__int__", "__float__", "__index__", "__str__", "__repr__",
           "__enter__", "__exit__", "__copy__", "__deepcopy__", "__reduce__", "__reduce_ex__",
           "__getstate__", "__setstate__", "__radd__", "__rsub__", "__rmul__", "__iadd__", "__format__"}


def exercise_instance(label, obj, values, samples, narrow=False):
    cls = type(obj)
    vals = values
    if narrow:
        vals = {k: v for k, v in values.items() if k in NARROW_VALUES}
    for member in public_members(cls):
        if member in ("__init__", "__new__"):
            continue
        try:
            raw = getattr(cls, member)
        except Exception:
            continue
        if isinstance(raw, property):
            attempt("%s.%s [get]" % (label, member), getattr, obj, member)
            for vlabel, value in vals.items():
                attempt("%s.%s = %s" % (label, member, vlabel), setattr, obj, member, value)
            continue
        bound = attempt("%s.%s [attr]" % (label, member), getattr, obj, member)
        if not callable(bound):
            continue
        for alabel, args in argument_lists(vals, {} if narrow else samples, pairs=narrow):
            attempt("%s.%s(%s)" % (label, member, alabel), bound, *args)


NARROW_VALUES = {"None", "0", "-1", "2**63", "-2**63-1", "nan", "'x'", "bytes", "[]", "{}",
                 "self-list", "np-0d", "np-3d", "np-strided", "np-obj-arrays", "pd-dup-columns",
                 "huge-index", "bad-len", "lying-len", "object"}


def call_class_constructors(cv, values, samples):
    for name in classes(cv):
        cls = getattr(cv, name)
        for label, args in argument_lists(values, samples):
            attempt("%s(%s)" % (name, label), cls, *args)


def call_bare_instances(cv, values, samples):
    """Objects made by __new__ alone, with no constructor run: every method, and as arguments."""
    bare = {}
    for name in classes(cv):
        cls = getattr(cv, name)
        made = attempt("%s.__new__(%s)" % (name, name), cls.__new__, cls)
        if made is not None:
            bare["new-" + name] = made
        attempt("%s.__new__(%s, 1, x=2)" % (name, name), cls.__new__, cls, 1, x=2)
        attempt("%s.__new__(int)" % name, cls.__new__, int)
    for label, obj in bare.items():
        exercise_instance(label, obj, values, samples, narrow=True)
    for name in module_functions(cv):
        if name in ("cv_uninit", "cv_init", "pyobjs_init"):
            continue
        for label, obj in bare.items():
            attempt("%s(%s)" % (name, label), getattr(cv, name), obj)
    for name in function_defs(cv)[::3]:
        if name not in SLOW_BY_DESIGN:
            for label, obj in bare.items():
                attempt("%s(%s)" % (name, label), getattr(cv, name), obj)


def call_methods(cv, values, samples, part, parts):
    # The full table once per class, on its first value made by the engine; the other samples of
    # a class and the wrappers made with no arguments (refused before the engine) get the narrow one.
    seen = set()
    for index, label in enumerate(sorted(samples, key=lambda k: (k.startswith("empty-"), k))):
        cls = type(samples[label])
        narrow = cls in seen or label.startswith("empty-")
        seen.add(cls)
        if index % parts == part:
            exercise_instance(label, samples[label], values, samples, narrow=narrow)


def after_uninit(cv, values, samples):
    # Iterators and bound members taken while the runtime runs, used after it stopped.
    iterators = {}
    for label, obj in samples.items():
        try:
            iterators[label] = iter(obj)
        except Exception:
            pass
    cv.cv_uninit()
    for label, obj in samples.items():
        exercise_instance("uninit:" + label, obj, values, samples, narrow=True)
    for label, it in iterators.items():
        attempt("uninit:next(iter(%s))" % label, next, it, None)
    for name in module_functions(cv):
        if name in ("cv_uninit", "cv_init"):
            continue
        fn = getattr(cv, name)
        attempt("uninit:%s()" % name, fn)
        attempt("uninit:%s(1)" % name, fn, 1)
        attempt("uninit:%s('1+1')" % name, fn, "1+1")
    for name in function_defs(cv)[::7]:
        attempt("uninit:%s(1)" % name, getattr(cv, name), 1)
    # ... and once the runtime is back (one sample of each class).
    cv.cv_init([])
    seen = set()
    for label, obj in samples.items():
        if type(obj) not in seen:
            seen.add(type(obj))
            exercise_instance("reinit:" + label, obj, values, samples, narrow=True)


def random_programs(cv, values, samples, seconds=12):
    """Seeded random chains: results of one call are fed to the next, so wrappers made from
    hostile input are themselves used as input."""
    import random
    rng = random.Random(20261212)
    pool = list(values.values()) + list(samples.values())
    labels = list(values.keys()) + list(samples.keys())
    fns = [getattr(cv, n) for n in function_defs(cv) if n not in SLOW_BY_DESIGN]
    fn_names = [n for n in function_defs(cv) if n not in SLOW_BY_DESIGN]
    deadline = time.monotonic() + seconds
    step = 0
    while time.monotonic() < deadline:
        step += 1
        i = rng.randrange(len(fns))
        argc = rng.randrange(4)
        picks = [rng.randrange(len(pool)) for _ in range(argc)]
        label = "%s(%s)" % (fn_names[i], ", ".join(labels[p] for p in picks))
        result = attempt("step %d: %s" % (step, label), fns[i], *[pool[p] for p in picks])
        if result is not None and len(pool) < 2000:
            pool.append(result)
            labels.append("<%s>" % label[:80])
        if rng.random() < 0.3 and samples:
            obj = pool[rng.randrange(len(pool))]
            if type(obj).__module__ != "_corvanecpp":  # only the module's own classes are under test
                continue
            members = [m for m in dir(type(obj)) if not m.startswith("_")]
            if members:
                m = rng.choice(members)
                arg = pool[rng.randrange(len(pool))]
                bound = attempt("step %d: [%s].%s" % (step, short(obj), m), getattr, obj, m)
                if callable(bound):
                    attempt("step %d: [%s].%s(%s)" % (step, short(obj), m, short(arg)), bound, arg)


def type_arguments(cv):
    """Every way of naming a target type, sound and not."""
    names = ["INT", "INT[]", "ANY", "ANY[]", "VOID", "BLOB", "SYMBOL", "SYMBOL[]", "STRING[]",
             "DECIMAL32(2)", "DECIMAL64(18)", "DECIMAL128(38)", "DECIMAL32(-1)", "DECIMAL64(100)",
             "DECIMAL128(2)[]", "INT[][]", "FOO", "", "int", "DATETIME", "NANOTIMESTAMP[]",
             "UUID", "IPADDR", "INT128", "COMPLEX", "POINT", "DURATION", "DICTIONARY", "BOOL",
             "CHAR", "FLOAT", "DATEHOUR", "MONTH", "HANDLE", "CODE", "OBJECT", "FUNCTIONDEF"]
    # (codes nesting arrays millions deep, whose names are megabytes long, are tried on their own)
    codes = list(range(-2, 45)) + [64 + 4, 64 + 17, 64 + 25, 64 + 37, 127, 128, 255, 4 + 64 * 1000,
                                   -2 ** 31, 2 ** 63]
    enums = [getattr(cv, n) for n in dir(cv) if type(getattr(cv, n)).__name__ == "DataType"]
    typed = {}
    for n in names:
        typed["'%s'" % n] = n
    for c in codes:
        typed["code %d" % c] = c
    for e in enums:
        typed["enum %s" % e] = e
    typed["None"] = None
    typed["float"] = 4.0
    typed["list"] = ["INT"]
    for k in ("DECIMAL32", "DECIMAL64", "DECIMAL128", "INT"):
        for scale in (-1, 0, 9, 39, 2 ** 15):
            try:
                typed["create_type_enum(%s,%d)" % (k, scale)] = cv.create_type_enum(getattr(cv, k), scale)
            except Exception:
                pass
    return typed


def typed_data(values):
    """The data fed to typed conversions: sound values of each kind and the hostile ones."""
    import numpy as np
    import pandas as pd
    data = {
        "ints": [1, 2, None], "floats": [1.5, None, math.nan], "strs": ["a", None, ""],
        "bytes-list": [b"a", b"", None], "bools": [True, None], "nested": [[1, 2], None, [3]],
        "dates": [np.datetime64("2020-01-01"), None], "decimals": [__import__("decimal").Decimal("1.25"),
                                                                   __import__("decimal").Decimal("NaN")],
        "uuid-str": ["5d212a78-cc48-e3b1-4235-b4d91473ee87"], "ip-str": ["192.168.1.1", "::1", "x"],
        "complex-list": [1 + 2j, None], "dict": {"a": 1, "b": None}, "dict-int-keys": {1: "a", 2: "b"},
        "set": {1, 2}, "frame": pd.DataFrame({"a": [1, 2], "b": ["x", "y"]}),
        "np-int": np.arange(4), "np-2d": np.arange(6).reshape(2, 3), "np-str": np.array(["a", "b"]),
        "np-dt": np.array(["2020-01-01"], dtype="datetime64[D]"),
    }
    skip = ("huge", "huge-list", "huge-dict", "range-huge", "str-huge", "np-huge-empty")
    data.update({k: v for k, v in values.items() if k not in skip})
    return data


def call_typed_functions(cv, values, samples, part, parts):
    """The conversion and creation functions with every kind of target type over every kind of
    data, and with hostile sizes."""
    types = type_arguments(cv)
    data = typed_data(values)
    sizes = {"0": 0, "1": 1, "3": 3, "-1": -1, "-2**31": -2 ** 31, "2**31": 2 ** 31, "2**63": 2 ** 63, "None": None}
    tasks = []
    # Every type over a few data of each kind, and a type of each kind over all the data.
    few_data = {k: data[k] for k in ("ints", "floats", "strs", "nested", "dict", "frame", "np-2d", "None",
                                     "2**63", "self-list", "np-obj-arrays", "pd-dup-columns") if k in data}
    few_types = {k: types[k] for k in ("'INT'", "'INT[]'", "'ANY'", "'SYMBOL'", "'DECIMAL64(18)'",
                                       "'DECIMAL128(2)[]'", "'UUID'", "'DATETIME'", "'BLOB'", "'VOID'",
                                       "code 64004", "code -1", "code 41", "code 42", "None") if k in types}
    pairs = [(tl, t, dl, d) for tl, t in types.items() for dl, d in few_data.items()]
    pairs += [(tl, t, dl, d) for tl, t in few_types.items() for dl, d in data.items() if dl not in few_data]
    for tl, t in types.items():
        tasks.append(("create_set(%s, 0)" % tl, cv.create_set, (t, 0)))
        tasks.append(("create_dictionary(None, %s, False)" % tl, cv.create_dictionary, (None, t, False)))
        tasks.append(("create_dictionary(%s, 'INT', True)" % tl, cv.create_dictionary, (t, "INT", True)))
        tasks.append(("create_table({'a': %s}, 1, 1)" % tl, cv.create_table, ({"a": t}, 1, 1)))
        tasks.append(("create_array_type_enum(%s)" % tl, cv.create_array_type_enum, (t,)))
        for sl, size in sizes.items():
            tasks.append(("create_vector(%s, %s, 3, None)" % (tl, sl), cv.create_vector, (t, size, 3, None)))
            tasks.append(("create_vector(%s, 3, %s, 7)" % (tl, sl), cv.create_vector, (t, 3, size, 7)))
            tasks.append(("create_matrix(%s, %s, 2, 0, None)" % (tl, sl), cv.create_matrix, (t, size, 2, 0, None)))
            tasks.append(("create_matrix(%s, 2, %s, 0, 1)" % (tl, sl), cv.create_matrix, (t, 2, size, 0, 1)))
    for tl, t, dl, d in pairs:
        tasks.append(("convert_scalar(%s, %s)" % (dl, tl), cv.convert_scalar, (d, t)))
        tasks.append(("convert_vector(%s, 0, %s)" % (dl, tl), cv.convert_vector, (d, 0, t)))
        tasks.append(("convert_vector(%s, 1, %s)" % (dl, tl), cv.convert_vector, (d, 1, t)))
        tasks.append(("convert_matrix(%s, %s)" % (dl, tl), cv.convert_matrix, (d, t)))
        tasks.append(("convert_set(%s, %s)" % (dl, tl), cv.convert_set, (d, t)))
        tasks.append(("convert_dictionary(%s, %s, None, True)" % (dl, tl), cv.convert_dictionary, (d, t, None, True)))
        tasks.append(("convert_dictionary(%s, None, %s, False)" % (dl, tl), cv.convert_dictionary, (d, None, t, False)))
        tasks.append(("convert_table({'a': %s}, {'a': %s})" % (dl, tl), cv.convert_table, ({"a": d}, {"a": t})))
        tasks.append(("create_vector(%s, 2, 2, %s)" % (tl, dl), cv.create_vector, (t, 2, 2, d)))
        tasks.append(("create_matrix(%s, 2, 2, 0, %s)" % (tl, dl), cv.create_matrix, (t, 2, 2, 0, d)))
        tasks.append(("create_array_vector([2, 1], %s, %s)" % (dl, tl), cv.create_array_vector, ([2, 1], d, t)))
        tasks.append(("create_array_vector(%s, [1, 2, 3], %s)" % (dl, tl), cv.create_array_vector, (d, [1, 2, 3], t)))
        tasks.append(("create_dictionary_with_key_and_val(%s, %s, %s, None, True)" % (dl, dl, tl),
                      cv.create_dictionary_with_key_and_val, (d, d, t, None, True)))
    for sl, size in sizes.items():
        for dl, d in list(data.items())[:40]:
            tasks.append(("create_any_vector(%s, 3, %s)" % (sl, dl), cv.create_any_vector, (size, 3, d)))
            tasks.append(("create_any_vector(2, %s, %s)" % (sl, dl), cv.create_any_vector, (2, size, d)))
            tasks.append(("create_table({'a': 'INT'}, %s, 2)" % sl, cv.create_table, ({"a": "INT"}, size, 2)))
            tasks.append(("create_type_enum(4, %s)" % sl, cv.create_type_enum, (4, size)))
            tasks.append(("create_type_enum(%s, 2)" % sl, cv.create_type_enum, (size, 2)))
            tasks.append(("create_form_enum(%s)" % sl, cv.create_form_enum, (size,)))
    for deep in (2 ** 31 - 1, 2 ** 30 + 4):
        tasks += [("create_set(%d, 0)" % deep, cv.create_set, (deep, 0)),
                  ("create_vector(%d, 1, 1, None)" % deep, cv.create_vector, (deep, 1, 1, None)),
                  ("convert_scalar(1, %d)" % deep, cv.convert_scalar, (1, deep)),
                  ("convert_vector([1], 0, %d)" % deep, cv.convert_vector, ([1], 0, deep)),
                  ("create_table({'a': %d}, 1, 1)" % deep, cv.create_table, ({"a": deep}, 1, 1))]
    for label, fn, args in tasks[part::parts]:
        attempt(label, fn, *args)


def generated_values(cv, values, samples):
    """Seeded generated nesting of Python values (lists, tuples, dicts, sets of scalars of every
    kind) through every conversion entry, with every kind of target type."""
    import datetime
    import decimal
    from hypothesis import HealthCheck, given, settings, strategies as st

    scalars = st.one_of(
        st.none(), st.booleans(), st.integers(), st.integers(-2 ** 64, 2 ** 64),
        st.floats(allow_nan=True, allow_infinity=True), st.text(max_size=6), st.binary(max_size=6),
        st.decimals(allow_nan=True, allow_infinity=False, places=None), st.complex_numbers(),
        st.datetimes(timezones=st.none() | st.timezones() if hasattr(st, "timezones") else st.none()),
        st.dates(), st.times(), st.timedeltas(), st.sampled_from(list(values.values())))
    nested = st.recursive(scalars, lambda inner: st.one_of(
        st.lists(inner, max_size=5), st.tuples(inner, inner),
        st.dictionaries(st.one_of(st.text(max_size=3), st.integers(), st.none()), inner, max_size=4),
        st.sets(st.one_of(st.integers(), st.text(max_size=2)), max_size=4)), max_leaves=16)
    types = list(type_arguments(cv).items())
    entries = [
        ("convert_scalar", lambda v, t: cv.convert_scalar(v, t)),
        ("convert_vector0", lambda v, t: cv.convert_vector(v, 0, t)),
        ("convert_vector1", lambda v, t: cv.convert_vector(v, 1, t)),
        ("convert_matrix", lambda v, t: cv.convert_matrix(v, t)),
        ("convert_set", lambda v, t: cv.convert_set(v, t)),
        ("convert_dictionary", lambda v, t: cv.convert_dictionary(v, None, t, True)),
        ("convert_table", lambda v, t: cv.convert_table(v if isinstance(v, dict) else {"a": v}, {})),
        ("_global_exec", lambda v, t: cv._global_exec("x", {"x": v})),
        ("_global_call", lambda v, t: cv._global_call("size", v)),
        ("dumps", lambda v, t: cv.loads(cv.dumps(v))),
    ]

    @settings(max_examples=1500, deadline=None, derandomize=True, database=None,
              suppress_health_check=list(HealthCheck))
    @given(nested, st.sampled_from(types), st.sampled_from(entries))
    def run(value, type_pair, entry):
        label = "%s(%s, %s)" % (entry[0], short(value), type_pair[0])
        result = attempt(label, entry[1], value, type_pair[1])
        if result is not None:
            for method in ("to_list", "to_numpy", "to_dict", "to_pandas", "to_python"):
                fn = getattr(result, method, None)
                if fn is not None:
                    attempt("%s.%s()" % (label, method), fn)

    run()


GROUPS = ["module", "constructors", "bare-new", "uninit", "random", "generated"] + ["typed-%d" % i for i in range(2)] + \
         ["defs-%d" % i for i in range(4)] + ["methods-%d" % i for i in range(3)]


def child(group):
    started = time.monotonic()
    import _corvanecpp as cv
    cv.pyobjs_init()
    cv.cv_init([])
    values = hostile_values()
    samples = engine_samples(cv)
    if group == "module":
        call_module_functions(cv, values, samples)
        call_with_keywords(cv, samples)
    elif group == "constructors":
        call_class_constructors(cv, values, samples)
    elif group == "bare-new":
        call_bare_instances(cv, values, samples)
    elif group == "uninit":
        after_uninit(cv, values, samples)
    elif group == "random":
        random_programs(cv, values, samples)
    elif group == "generated":
        generated_values(cv, values, samples)
    elif group.startswith("typed-"):
        call_typed_functions(cv, values, samples, int(group[6:]), 2)
    elif group.startswith("defs-"):
        call_function_defs(cv, values, samples, int(group[5:]), 4)
    elif group.startswith("methods-"):
        call_methods(cv, values, samples, int(group[8:]), 3)
    mark("DONE")
    os.write(1, ("took %.1fs\n" % (time.monotonic() - started)).encode())
    os._exit(0)  # exit without finalising: the group is over


# ----------------------------------------------------------------------------------------------
# The pytest side.

@pytest.fixture(scope="module")
def group_results(tmp_path_factory):
    workdir = tmp_path_factory.mktemp("robustness")  # file-writing engine functions write here
    env = dict(os.environ, PYTHONFAULTHANDLER="1", PYTHONHASHSEED="0")
    # At most one group per core runs at a time, and each group's clock starts when it starts: a
    # loaded or small machine makes the run longer, not a group "hung".
    width = max(2, os.cpu_count() or 2)
    waiting = list(GROUPS)
    running = {}
    results = {}
    sizes = {}

    def finish(group, timed_out):
        proc, out, _ = running.pop(group)
        out.seek(0)
        text = out.read().decode("utf-8", "replace")
        out.close()
        results[group] = (proc.returncode, timed_out, text)

    while waiting or running:
        while waiting and len(running) < width:
            group = waiting.pop(0)
            out = open(workdir / ("%s.out" % group), "w+b")
            proc = subprocess.Popen([sys.executable, os.path.abspath(__file__), group],
                                    cwd=workdir, stdout=out, stderr=subprocess.STDOUT, env=env)
            running[group] = (proc, out, time.monotonic() + GROUP_TIMEOUT)
        for group, (proc, out, deadline) in list(running.items()):
            # A group hangs when it writes nothing for GROUP_TIMEOUT seconds: every call prints a
            # line first, so a slow machine moves the deadline on and only a stuck call reaches it.
            grown = os.fstat(out.fileno()).st_size
            if grown != sizes.get(group):
                sizes[group] = grown
                deadline = time.monotonic() + GROUP_TIMEOUT
                running[group] = (proc, out, deadline)
            if proc.poll() is not None:
                finish(group, False)
            elif time.monotonic() > deadline:
                proc.kill()
                proc.wait()
                finish(group, True)
        time.sleep(0.05)
    return results


@pytest.mark.parametrize("group", GROUPS)
def test_hostile_calls_never_crash_or_hang(group_results, group):
    returncode, timed_out, text = group_results[group]
    calls = [line[len(CALL_MARK):] for line in text.splitlines() if line.startswith(CALL_MARK)]
    last = calls[-1] if calls else "<before the first call>"
    tail = "\n".join(text.splitlines()[-25:])
    assert not timed_out, "group %s hung (no call for %ss) in: %s\n%s" % (group, GROUP_TIMEOUT, last, tail)
    assert returncode == 0 and last == "DONE", \
        "group %s died (exit %s) in: %s\n%s" % (group, returncode, last, tail)


if __name__ == "__main__":
    child(sys.argv[1])
