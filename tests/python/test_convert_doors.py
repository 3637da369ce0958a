"""One conversion rule at every door: every binding entry that takes Python values, and every engine
append or insert a table from Python reaches, gives the same value the same answer.

The doors are listed below; a check fails when the module gains an entry the list lacks. The
generated cases run door x type given x value class against one exact model (`expected`);
CORVANE_CONVERT_DOOR_CASES sets how many random value lists each type gets (default 25, a few
seconds in CI; the fixed value classes run every time)."""
import datetime
import decimal
import inspect
import math
import os
import random
import re

import numpy as np
import pandas as pd
import pyarrow as pa
import pytest

import _corvanecpp as cv
from convert_support import data_error
from table_doors_support import oltp, table_door_drivers  # noqa: F401 (oltp: a fixture)

CASES = int(os.environ.get("CORVANE_CONVERT_DOOR_CASES", "25"))
REFUSED = "refused"
D = decimal.Decimal

# ---- the doors ----

# Entries that take Python values, each converted by the one converter (the door it is driven by
# below, or the one it shares).
DOORS = {
    "convert_scalar", "convert_vector", "convert_table", "convert_matrix", "convert_set", "convert_dictionary",
    "convert_stream_table", "fast_convert", "create_vector", "create_any_vector", "create_array_vector",
    "create_matrix", "create_set", "create_dictionary", "create_dictionary_with_key_and_val", "create_pair",
    "create_table", "create_stream_table", "create_partial", "_global_vars", "_global_call", "_global_exec",
    "_global_sql", "_create_engine", "subscribe_impl_with_conn", "subscribe_impl_with_table",
    "Vector.from_list", "Vector.from_tuple", "Vector.from_numpy", "AnyVector.from_list", "AnyVector.from_tuple",
    "AnyVector.from_numpy", "ArrayVector.from_list", "ArrayVector.from_tuple", "ArrayVector.from_numpy",
    "Matrix.from_numpy", "Set.from_set", "Dictionary.from_dict", "Table.from_pandas", "Session.exec", "Session.call",
    "Session.variable", "ConnectionImpl.sql", "MetaCode.eval", "MetaCodeContextImpl.const",
    "MetaCodeContextImpl.call", "MetaCodeContextImpl.var", "EnumInt.set_function", "FunctionDef.set_meta",
    "MatchingEngineSimulator.insert_market", "MatchingEngineSimulator.insert_order",
    "MatchingEngineSimulator.set_limit_price", "MatchingEngineSimulator.set_prev_close", "SubscriptionHelper.submit",
    "SchemaImpl.create_partitioned_table", "SchemaImpl.create_dimension_table", "OLTPConnectionImpl.create_table",
    "createMatchingEngineSimulator", "dump", "set_dynamic_config",
}
# Every engine function exposed as `_name` (`_abs`, `_tableInsert`, ...) and every backtest plugin
# entry takes its arguments through the call door: one family each.
FAMILIES = ("_", "plugin_backtest_")
# Entries that take no Python value to convert (names, options, engine objects, or nothing).
NOT_DOORS = {
    "check_aggregate_function", "check_builtin_function", "check_is_nothing", "create_array_type_enum",
    "create_form_enum", "create_type_enum", "cv_check", "cv_info", "cv_init", "cv_uninit", "dumps", "load", "loads",
    "get_exec_dir", "get_function_info", "get_home_dir", "get_plugin_info", "get_plugin_version", "get_server_info",
    "get_server_version", "get_working_dir", "pyobjs_init", "_global_undef", "OLTPConnectionImpl.checkpoint_failure",
}
# Engine-side table doors a table from Python reaches (each driven in test_table_doors_refuse_what_
# the_column_cannot_hold, and every column crossing through them in test_convert_crossings): append!
# (by call, in a script, as _append_), insert into (a stream table, a table shared by name, an OLTP
# table with values from `vars`), an engine's input (appendMsg into a window engine's dummy table),
# and the writes over a table's rows (update, of a table or an OLTP table, and an element write
# t.v[i] = x). Each reaches the one append of the engine's tables, which every other table append
# shares, or the same check before a write over rows.
TABLE_DOORS = ("append!", "append! in a script", "_append_", "insert into", "insert into a shared table by name",
               "OLTP insert into", "window engine appendMsg", "update", "element write of a table's column",
               "OLTP update")


def public_entries():
    names = set()
    for name in dir(cv):
        if name.startswith("__"):
            continue
        entry = getattr(cv, name)
        if inspect.isclass(entry):
            if issubclass(entry, BaseException):
                continue
            for method, value in vars(entry).items():
                if method.startswith("_") or not callable(value) or isinstance(value, cv.Constant):
                    continue
                if type(value).__name__ in ("property",):
                    continue
                names.add(f"{name}.{method}")
        elif callable(entry):
            names.add(name)
    return names


# Methods that read back, describe or manage an object (no Python value goes in).
READERS = ("to_", "is_", "get", "list", "exists", "info", "stat", "name", "types", "engine_type", "items", "type",
           "form", "drop", "reset", "symbol_list", "unsubscribe", "remove_offset", "processed_offset", "subscribe",
           "enable_", "disable_", "clear_", "set_timestamp_column", "set_filter_column", "share", "connect",
           "session", "create", "begin_transaction", "check_transaction", "commit", "rollback", "truncate_table",
           "drop_", "undef", "col", "col_alias", "parse", "tablejoiner", "casewhen", "list_", "NULL_VALUE",
           "VOID_VALUE", "DFLT_VALUE", "value", "offset", "msg_as_table", "batch_size", "throttle", "hash",
           "reconnect", "filter", "persist_offset", "time_trigger", "handler_need_msg_id", "user_id", "password",
           "udp", "worker_id", "queue_depth", "last_", "failed_", "node_alias", "table_name", "action_name",
           "cache_", "rows_in_memory", "total_rows", "memory_used", "size_in_memory", "asyn_write", "total_size",
           "compress", "memory_offset", "retention_minutes", "persistence_dir", "hash_value", "disk_offset",
           "timestamp_column", "filter_column", "persistence_meta", "get_with_")


def is_reader(entry):
    if "." not in entry:
        return False
    method = entry.split(".", 1)[1]
    return method.startswith(READERS) or method in ("StreamBroadcastEngine", "TimeSeriesEngine",
                                                    "CrossSectionalEngine", "ReactiveStateEngine",
                                                    "StreamFilterEngine", "ExtensionEngine", "OLAP", "OLTP", "TSDB",
                                                    "PKEY", "create_schema")


def test_every_entry_that_takes_python_values_is_a_listed_door(runtime):
    unlisted = sorted(e for e in public_entries()
                      if e not in DOORS and e not in NOT_DOORS and not e.startswith(FAMILIES) and not is_reader(e))
    assert unlisted == [], f"entries neither listed as doors nor as taking no Python values: {unlisted}"
    gone = sorted(e for e in DOORS if e not in public_entries())
    assert gone == [], f"listed doors the module no longer has: {gone}"


# ---- the model ----

INT_TYPES = {"BOOL": (0, 1), "CHAR": (-2**7, 2**7 - 1), "SHORT": (-2**15, 2**15 - 1), "INT": (-2**31, 2**31 - 1),
             "LONG": (-2**63, 2**63 - 1)}
DECIMAL_TYPES = {"DECIMAL32(2)": (32, 2), "DECIMAL64(2)": (64, 2), "DECIMAL128(2)": (128, 2), "DECIMAL32(0)": (32, 0),
                 "DECIMAL64(3)": (64, 3)}
TIME_TYPES = {"SECOND": 86400, "MINUTE": 1440, "TIME": 86400000}
TYPES = list(INT_TYPES) + ["FLOAT", "DOUBLE"] + list(DECIMAL_TYPES) + list(TIME_TYPES)
FLOAT_MAX = float(np.finfo("float32").max)
DOUBLE_MAX = float(np.finfo("float64").max)
# Python forms: a list, a list in a dict of columns, an object column, one scalar each. Array forms
# without a mask: a NumPy array, a Series, a DataFrame; with one: nullable and ArrowDtype columns.
PYTHON_FORMS = ("list", "dict", "object", "scalar")
PLAIN_FORMS = ("numpy", "series", "from_pandas")
MASKED_FORMS = ("nullable", "arrow")


def missing(v):
    return v is None or v is pd.NaT or (isinstance(v, float) and not math.isfinite(v))


def time_of(count, type_name):
    if type_name == "SECOND":
        return datetime.time(count // 3600, count // 60 % 60, count % 60)
    if type_name == "MINUTE":
        return datetime.time(count // 60, count % 60)
    return datetime.time(count // 3600000, count // 60000 % 60, count // 1000 % 60, count % 1000 * 1000)


def decimal_of(exact, type_name):
    """An exact value at the decimal type's scale, half away from zero, or REFUSED past its range."""
    bits, scale = DECIMAL_TYPES[type_name]
    if abs(exact) >= 2**bits:
        return REFUSED
    with decimal.localcontext() as context:
        context.prec = 100
        rounded = exact.quantize(D(1).scaleb(-scale), rounding=decimal.ROUND_HALF_UP)
    return rounded if abs(rounded.scaleb(scale)) <= 2**(bits - 1) - 1 else REFUSED


def whole_number(w, type_name, masked):
    """An integer given a type. `masked`: the form has its own missing mask, or the value is a float,
    so a type's null marker (its least value) is a value the type does not hold; elsewhere it is the
    type's null."""
    if type_name in INT_TYPES:
        low, high = INT_TYPES[type_name]
        if type_name == "BOOL":
            if w == -128 and not masked:
                return None
            return bool(w) if w in (0, 1) else REFUSED
        if not low <= w <= high or (masked and w == low):
            return REFUSED
        return None if w == low else w
    if type_name == "FLOAT":
        return float(np.float32(w)) if abs(w) <= FLOAT_MAX else REFUSED
    if type_name == "DOUBLE":
        return float(w)
    if type_name in DECIMAL_TYPES:
        return decimal_of(D(w), type_name)
    if w == -2**31 and not masked:  # the time type's null marker
        return None
    return time_of(w, type_name) if 0 <= w < TIME_TYPES[type_name] else REFUSED


def element(v, type_name, form):
    """What one value becomes on `form` given `type_name`: a Python value, None (null) or REFUSED."""
    if missing(v):
        return None
    python = form in PYTHON_FORMS
    masked = form in MASKED_FORMS
    if isinstance(v, int):
        if v == -2**63 and not masked:
            return None  # a Python int's, and int64's, least value: its null marker in every type
        if not -2**63 <= v < 2**63:  # only Python forms hold these
            if type_name in ("FLOAT", "DOUBLE"):
                return whole_number(v, type_name, masked)
            return decimal_of(D(v), type_name) if type_name in DECIMAL_TYPES else REFUSED
        return whole_number(v, type_name, masked)
    # a finite float
    if type_name == "FLOAT":
        if abs(v) > FLOAT_MAX:
            return REFUSED
        x = float(np.float32(v))
        # NaN and None mark what is missing: a float on the null marker is a value, refused
        return REFUSED if x == -FLOAT_MAX else x
    if type_name == "DOUBLE":
        return REFUSED if v == -DOUBLE_MAX else v
    if type_name in DECIMAL_TYPES:
        return decimal_of(D(repr(v)), type_name)  # the float as repr writes it
    if python or v != math.trunc(v):
        return REFUSED  # a Python float is no value of an integral type; a fraction none of an array's
    # NaN marks a missing float: a float on the type's null marker is a value, refused as a masked one
    return whole_number(int(v), type_name, True)


def expected(values, type_name, form):
    out = [element(v, type_name, form) for v in values]
    return REFUSED if REFUSED in out else out


def same(got, want):
    if len(got) != len(want):
        return False
    for g, w in zip(got, want):
        if w is None:
            if not (g is None or (isinstance(g, float) and math.isnan(g))):
                return False
        elif isinstance(w, float):
            if not (isinstance(g, float) and g == w):
                return False
        elif g != w or type(g) is not type(w):
            return False
    return True


# ---- the forms ----

def array_of(values):
    """int64 when every value is an int int64 holds, else float64 (None as NaN), as NumPy makes them."""
    if all(isinstance(v, int) and -2**63 <= v < 2**63 for v in values):
        return np.array(values, dtype="int64")
    return np.array([math.nan if v is None or v is pd.NaT else float(v) for v in values], dtype="float64")


def convert(form, values, type_name):
    """The values through `form` given type_name, as a list; the values the form holds."""
    if form in PYTHON_FORMS:
        if form == "list":
            return values, lambda: cv.Vector.from_list(values, type=type_name).to_list()
        if form == "dict":
            return values, lambda: cv.convert_table({"c": values}, {"c": type_name})["c"].to_list()
        if form == "object":
            frame = pd.DataFrame({"c": pd.Series(values, dtype=object)})
            return values, lambda: cv.convert_table(frame, {"c": type_name})["c"].to_list()
        return values, lambda: [cv.convert_scalar(v, type_name).to_python() for v in values]
    array = array_of(values)
    held = array.tolist()
    if form == "numpy":
        return held, lambda: cv.Vector.from_numpy(array, type=type_name).to_list()
    if form == "series":
        return held, lambda: cv.convert_table(pd.DataFrame({"c": pd.Series(array)}), {"c": type_name})["c"].to_list()
    if form == "from_pandas":
        return held, lambda: cv.Table.from_pandas(pd.DataFrame({"c": array}), types={"c": type_name})["c"].to_list()
    if form == "nullable":
        column = pd.array([None if missing(v) else v for v in held], dtype="Int64" if array.dtype.kind == "i" else "Float64")
        return held, lambda: cv.convert_table(pd.DataFrame({"c": column}), {"c": type_name})["c"].to_list()
    arrow = pa.int64() if array.dtype.kind == "i" else pa.float64()
    column = pd.Series(pa.array([None if missing(v) else v for v in held], arrow), dtype=pd.ArrowDtype(arrow))
    return held, lambda: cv.convert_table(pd.DataFrame({"c": column}), {"c": type_name})["c"].to_list()


def check(form, values, type_name):
    held, run = convert(form, values, type_name)
    want = expected(held, type_name, form)
    if form == "scalar":  # each value alone
        want = [expected([v], type_name, form) for v in held]
        for v, one in zip(held, want):
            check_one(lambda: [cv.convert_scalar(v, type_name).to_python()], one, form, [v], type_name)
        return
    check_one(run, want, form, held, type_name)


def check_one(run, want, form, values, type_name):
    if want == REFUSED:
        with pytest.raises(cv.DataError):
            run()
        return
    got = run()
    assert same(got, want), (form, values, type_name, got, want)


# The value classes: each type's ends and one beyond, least values, NaN/inf/NaT/None, fractions,
# huge floats.
ENDS = sorted({e + d for low, high in INT_TYPES.values() for e in (low, high) for d in (-1, 0, 1)}
              | {0, 1, 86399, 86400, 1439, 1440, 86399999, 86400000, 21474836, 2**53 + 1})
SPECIAL_FLOATS = [math.nan, math.inf, -math.inf, 0.5, -2.5, 1.555, 2.7, 21474836.47, 21474836.48, 21474836.5,
                  92233720368547758.07, 3.5e38, 1e39, -1e300, FLOAT_MAX, -FLOAT_MAX, -DOUBLE_MAX, 86399.0, -1.0]
VALUE_CLASSES = ([[v] for v in ENDS] + [[float(v)] for v in ENDS] + [[v] for v in SPECIAL_FLOATS]
                 + [[None], [pd.NaT], [2**64], [-2**70], [1, None, -2**63], [1.0, None, 2.0]])
ALL_FORMS = PYTHON_FORMS + PLAIN_FORMS + MASKED_FORMS


def random_values(rng):
    pick = rng.random()
    if pick < 0.4:
        return [rng.choice(ENDS + [rng.randint(-300, 300), rng.randint(-2**63 + 1, 2**63 - 1)])
                for _ in range(rng.randint(1, 4))]
    if pick < 0.8:
        return [rng.choice(SPECIAL_FLOATS + [float(rng.choice(ENDS)), rng.uniform(-1e6, 1e6),
                                             round(rng.uniform(-1e6, 1e6), 2)]) for _ in range(rng.randint(1, 4))]
    return [rng.choice(ENDS + SPECIAL_FLOATS + [None, 2**64]) for _ in range(rng.randint(1, 4))]


def applies(form, values):
    """NaT is a Python value; the array forms take numbers and None only (NaT in them is a date)."""
    return form in PYTHON_FORMS or not any(v is pd.NaT for v in values)


@pytest.mark.parametrize("type_name", TYPES)
def test_every_value_class_gets_one_answer_on_every_form(runtime, type_name):
    for values in VALUE_CLASSES:
        for form in ALL_FORMS:
            if applies(form, values):
                check(form, values, type_name)


@pytest.mark.parametrize("type_name", TYPES)
def test_random_value_lists_get_one_answer_on_every_form(runtime, type_name):
    rng = random.Random(f"doors-{type_name}")
    for _ in range(CASES):
        values = random_values(rng)
        for form in ALL_FORMS:
            if applies(form, values):
                check(form, values, type_name)


# ---- the doors without a type given: the same rules in each value's own type ----

def no_type_doors():
    """Each door that takes a list of Python numbers without a type, giving back a list."""
    session = cv.Session() if hasattr(cv, "Session") and callable(cv.Session) else None

    def through_vars(values):
        cv._global_vars({"door": values})
        return cv._global_exec("door").to_list()

    def through_call(values):
        return cv._global_call("flatten", values).to_list()

    def through_builtin(values):
        return cv._flatten(values).to_list()

    yield "_global_vars", through_vars
    yield "_global_call", through_call
    yield "builtin", through_builtin
    yield "convert_vector", lambda values: cv.convert_vector(values, 0).to_list()
    yield "Vector.from_list", lambda values: cv.Vector.from_list(values).to_list()
    yield "Dictionary.from_dict", lambda values: [cv.Dictionary.from_dict({"k": v}).to_dict()["k"] for v in values]
    if session is not None:
        def through_session(values):
            session.variable({"door": values})
            return session.exec("door").to_list()
        yield "Session.variable", through_session


@pytest.mark.parametrize("values, want", [
    ([1, -2**63], [1, None]),                  # a Python int's least value is null
    ([1.5, math.nan, math.inf], [1.5, None, None]),
    ([1.0, -2**63], [1.0, None]),             # ints and floats: DOUBLE, the least int still null
])
def test_doors_without_a_type_keep_the_least_value_rule(runtime, values, want):
    for name, door in no_type_doors():
        got = door(values)
        assert same(got, want), (name, got, want)


# ---- the items, each with its exact text ----

@pytest.mark.parametrize("convert, text", [
    (lambda: cv.convert_scalar(21474836.48, "DECIMAL32(2)"),
     "The value 21474836.48 is outside the range of DECIMAL32(2); DECIMAL64(2) holds it."),
    (lambda: cv.Vector.from_list([1.0, 21474836.5], type="DECIMAL32(2)"),
     "The value 21474836.5 (at index 1) is outside the range of DECIMAL32(2); DECIMAL64(2) holds it."),
    (lambda: cv.Vector.from_numpy(np.array([92233720368547758.07]), type="DECIMAL64(2)"),
     "The value 9.223372036854776e+16 (at index 0) is outside the range of DECIMAL64(2); DECIMAL128(2) holds it."),
    (lambda: cv.convert_table({"c": np.array([1e39])}, {"c": "DECIMAL128(3)"}),
     'The value 1e+39 (column "c", row 0) is outside the range of DECIMAL128(3); no engine decimal type holds it '
     'at that scale.'),
    (lambda: cv.convert_table({"c": np.array([3.5e38])}, {"c": "DECIMAL32(0)"}),
     'The value 3.5e+38 (column "c", row 0) is outside the range of DECIMAL32(0); no engine decimal type holds it '
     'at that scale.'),
    (lambda: cv.convert_table({"c": np.array([3e30])}, {"c": "DECIMAL32(0)"}),
     'The value 3e+30 (column "c", row 0) is outside the range of DECIMAL32(0); DECIMAL128(0) holds it.'),
    (lambda: cv.convert_table({"c": np.array([30000000.0])}, {"c": "DECIMAL32(2)"}),
     'The value 30000000.0 (column "c", row 0) is outside the range of DECIMAL32(2); DECIMAL64(2) holds it.'),
    (lambda: cv.convert_scalar(D("21474836.48"), "DECIMAL32(2)"),
     "The value 21474836.48 is outside the range of DECIMAL32(2); DECIMAL64(2) holds it."),
    (lambda: cv.convert_table({"c": [D("1.00"), D("-21474836.48")]}, {"c": "DECIMAL32(2)"}),
     'The value -21474836.48 (column "c", row 1) is outside the range of DECIMAL32(2); DECIMAL64(2) holds it.'),
    (lambda: cv.convert_scalar(30000000, "DECIMAL32(2)"),
     "The value 30000000 is outside the range of DECIMAL32(2); DECIMAL64(2) holds it."),
])
def test_a_number_past_a_decimal_type_is_refused_naming_value_and_type(runtime, convert, text):
    with data_error(text):
        convert()


def test_a_float_within_a_decimal_type_is_its_written_value_rounded_half_away_from_zero(runtime):
    assert cv.convert_scalar(21474836.47, "DECIMAL32(2)").to_python() == D("21474836.47")
    assert cv.Vector.from_numpy(np.array([-21474836.47, 1.555]), type="DECIMAL32(2)").to_list() == \
        [D("-21474836.47"), D("1.56")]
    # a float is the value its repr writes, not its binary expansion
    assert cv.convert_scalar(92233720368547758.0, "DECIMAL128(2)").to_python() == D("92233720368547760.00")


LEAST_VALUE_TYPES = ["LONG", "INT", "DOUBLE", "DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(2)", "SECOND"]


@pytest.mark.parametrize("type_name", LEAST_VALUE_TYPES)
def test_a_form_without_a_mask_makes_its_least_value_null_in_every_type(runtime, type_name):
    forms = [lambda: cv.Vector.from_list([-2**63], type=type_name).to_list(),
             lambda: cv.convert_table(pd.DataFrame({"c": pd.Series([-2**63], dtype=object)}), {"c": type_name})["c"].to_list(),
             lambda: [cv.convert_scalar(-2**63, type_name).to_python()],
             lambda: cv.Vector.from_numpy(np.array([-2**63]), type=type_name).to_list()]
    for dtype in ("int8", "int16", "int32"):
        least = np.iinfo(dtype).min
        forms.append(lambda dtype=dtype, least=least: cv.Vector.from_numpy(np.array([least], dtype=dtype),
                                                                             type=type_name).to_list())
    for convert in forms:
        assert convert() == [None]


# A text type too: the missing value is the null text, never the text "-9223372036854775808", while
# any other integer stays refused alone or in a list and written as its text in an object column.
@pytest.mark.parametrize("type_name", ["STRING", "SYMBOL"])
def test_a_form_without_a_mask_makes_its_least_value_the_null_text(runtime, type_name):
    forms = [lambda: cv.Vector.from_list(["a", -2**63], type=type_name),
             lambda: cv.Vector.from_list(["a", np.int8(-2**7)], type=type_name),
             lambda: cv.convert_table(pd.DataFrame({"c": pd.Series(["a", -2**63], dtype=object)}), {"c": type_name})["c"],
             lambda: cv.Vector.from_numpy(np.array(["a", np.int16(-2**15)], dtype=object), type=type_name),
             lambda: cv.convert_table(pd.DataFrame({"c": [1, -2**63]}), {"c": type_name})["c"]]
    for dtype in ("int8", "int16", "int32", "int64"):
        forms.append(lambda dtype=dtype: cv.Vector.from_numpy(np.array([1, np.iinfo(dtype).min], dtype=dtype),
                                                              type=type_name))
    for convert in forms:
        column = convert()
        assert cv._global_exec("count(x)", {"x": column}).to_python() == 1
        assert column.to_list()[1] == ""
    assert cv.Matrix.from_numpy(np.array([[1, -2**63]]), type=type_name).to_list() == [["1"], [""]]
    assert cv.convert_table(pd.DataFrame({"c": pd.Series(["a", -2**63 + 1], dtype=object)}),
                            {"c": type_name})["c"].to_list() == ["a", "-9223372036854775807"]
    assert cv.convert_scalar(-2**63, type_name).is_null()


@pytest.mark.parametrize("dtype, least", [("Int8", -2**7), ("Int16", -2**15), ("Int32", -2**31), ("Int64", -2**63)])
def test_a_form_with_a_mask_keeps_its_least_value_in_any_type_that_holds_it(runtime, dtype, least):
    arrow = pd.ArrowDtype(getattr(pa, dtype.lower())())
    for column in (pd.Series([least, None], dtype=dtype), pd.Series([least, None], dtype=arrow)):
        frame = pd.DataFrame({"c": column})
        assert cv.convert_table(frame, {"c": "DOUBLE"})["c"].to_list() == [float(least), None]
        assert cv.convert_table(frame, {"c": "DECIMAL128(2)"})["c"].to_list() == [D(least), None]
        own = {"Int8": "CHAR", "Int16": "SHORT", "Int32": "INT", "Int64": "LONG"}[dtype]
        with pytest.raises(cv.DataError, match=f'The value {least} \\(column "c", row 0\\) is outside the range of {own}'):
            cv.convert_table(frame, {"c": own})


@pytest.mark.parametrize("column, type_name, want", [
    (pd.Series([1, 2]), "TIMESTAMP", [datetime.datetime(1970, 1, 1, 0, 0, 0, 1000), datetime.datetime(1970, 1, 1, 0, 0, 0, 2000)]),
    (pd.Series([1, None], dtype="Int64"), "DATE", [datetime.date(1970, 1, 2), None]),
    (pd.Series([5, 7], dtype="uint16"), "LONG", [5, 7]),
    (pd.Series([5, 7], dtype="uint64"), "DOUBLE", [5.0, 7.0]),
    (pd.Series([5], dtype="uint8"), "DECIMAL64(2)", [D("5.00")]),
    (pd.Series([1, None], dtype="Int8"), "DECIMAL64(2)", [D("1.00"), None]),
    (pd.Series([1.5, None], dtype="Float64"), "DECIMAL32(2)", [D("1.50"), None]),
    (pd.Series([2**64], dtype=object), "DOUBLE", [float(2**64)]),
    (pd.Series([2**64], dtype=object), "FLOAT", [float(np.float32(2**64))]),
])
def test_a_value_taken_on_one_form_is_taken_on_every_form(runtime, column, type_name, want):
    assert cv.convert_table(pd.DataFrame({"c": column}), {"c": type_name})["c"].to_list() == want
    array = column.to_numpy(dtype=object if column.dtype == object or column.hasnans else None)
    if column.dtype != object and not column.hasnans:
        assert cv.Vector.from_numpy(array, type=type_name).to_list() == want
    assert cv.Vector.from_list(column.tolist(), type=type_name).to_list() == want or column.dtype.kind == "u" \
        or isinstance(column.dtype, pd.api.extensions.ExtensionDtype)


def test_a_numpy_unsigned_array_given_a_decimal_type_is_taken(runtime):
    assert cv.Vector.from_numpy(np.uint8([5]), type="DECIMAL64(2)").to_list() == [D("5.00")]
    assert cv.Vector.from_numpy(np.array([2**64 - 1], dtype="uint64"), type="DECIMAL128(0)").to_list() == [D(2**64 - 1)]


@pytest.mark.parametrize("convert, text", [
    (lambda: cv.Vector.from_numpy(np.array([90000]), type="SECOND"),
     "The value 90000 (at index 0) is outside the range of SECOND; it holds a time of day, 0 to 86399."),
    (lambda: cv.Vector.from_list([1, 1440], type="MINUTE"),
     "The value 1440 (at index 1) is outside the range of MINUTE; it holds a time of day, 0 to 1439."),
    (lambda: cv.convert_scalar(86400000, "TIME"),
     "The value 86400000 is outside the range of TIME; it holds a time of day, 0 to 86399999."),
    (lambda: cv.convert_table({"c": np.array([-1])}, {"c": "SECOND"}),
     'The value -1 (column "c", row 0) is outside the range of SECOND; it holds a time of day, 0 to 86399.'),
    (lambda: cv.convert_table(pd.DataFrame({"c": pd.Series([90000.0])}), {"c": "SECOND"}),
     'The value 90000.0 (column "c", row 0) is outside the range of SECOND; it holds a time of day, 0 to 86399.'),
    (lambda: cv.convert_table(pd.DataFrame({"c": pd.Series([90000, None], dtype="Int64")}), {"c": "SECOND"}),
     'The value 90000 (column "c", row 0) is outside the range of SECOND; it holds a time of day, 0 to 86399.'),
    (lambda: cv.Vector.from_numpy(np.array([86400 * 10**9]), type="NANOTIME"),
     "The value 86400000000000 (at index 0) is outside the range of NANOTIME; it holds a time of day, "
     "0 to 86399999999999."),
    # pyarrow keeps any count in a time column: checked as NumPy counts are, nulls aside.
    (lambda: cv.convert_table(arrow_frame([None, 90000], pa.time32("s")), {}),
     'The value 90000 (column "c", row 1) is outside the range of SECOND; it holds a time of day, 0 to 86399.'),
    (lambda: cv.convert_vector(arrow_frame([-1], pa.time32("s"))["c"], 0),
     "The value -1 (at index 0) is outside the range of SECOND; it holds a time of day, 0 to 86399."),
    (lambda: cv.convert_table(arrow_frame([-2**31, None], pa.time32("s")), {}),
     'The value -2147483648 (column "c", row 0) is outside the range of SECOND; it holds a time of day, 0 to 86399.'),
    (lambda: cv.convert_table(arrow_frame([90000], pa.time32("s")), {"c": "MINUTE"}),
     'The value 90000 (column "c", row 0) is outside the range of SECOND; it holds a time of day, 0 to 86399.'),
    (lambda: cv.convert_table(arrow_frame([90_000_000], pa.time32("ms")), {"c": "SECOND"}),
     'The value 90000000 (column "c", row 0) is outside the range of TIME; it holds a time of day, 0 to 86399999.'),
    (lambda: cv.Table.from_pandas(arrow_frame([2 * 86400 * 10**9], pa.time64("ns"))),
     'The value 172800000000000 (column "c", row 0) is outside the range of NANOTIME; it holds a time of day, '
     "0 to 86399999999999."),
    (lambda: cv.convert_table(arrow_frame([[1], None, [2, 86400]], pa.list_(pa.time32("s"))), {}),
     'The value 86400 (column "c", row 2) is outside the range of SECOND; it holds a time of day, 0 to 86399.'),
])
def test_a_count_past_one_day_is_refused_by_a_time_of_day_type(runtime, convert, text):
    with data_error(text):
        convert()


def seconds_vector():
    return cv.Vector.from_list([None], type="SECOND")


# A value appended to a time-of-day vector from Python is read as its item write reads it: a count
# past the day refused (the engine's own append would take it round the day), NaT its null.
@pytest.mark.parametrize("append", [
    lambda v, x: cv._append_(v, x),
    lambda v, x: cv._global_call("append!", v, x),
], ids=["_append_", "append! by _global_call"])
@pytest.mark.parametrize("value, want", [
    (90000, "The value 90000 is outside the range of SECOND; it holds a time of day, 0 to 86399."),
    (-1, "The value -1 is outside the range of SECOND; it holds a time of day, 0 to 86399."),
    ([3600, 86400], "The value 86400 (at index 1) is outside the range of SECOND; it holds a time of day, 0 to 86399."),
    (np.array([3600, 90000]), "The value 90000 (at index 1) is outside the range of SECOND"),
    (3600, [None, datetime.time(1)]),
    ([0, 86399], [None, datetime.time(0), datetime.time(23, 59, 59)]),
    (pd.NaT, [None, None]),
    (np.datetime64("NaT"), [None, None]),
])
def test_a_value_appended_to_a_time_of_day_vector_is_read_as_its_item_write_reads_it(runtime, append, value, want):
    v = seconds_vector()
    if isinstance(want, str):
        with pytest.raises(cv.DataError, match=re.escape(want)):
            append(v, value)
        assert v.to_list() == [None]
    else:
        append(v, value)
        assert v.to_list() == want


def arrow_frame(values, arrow_type):
    return pd.DataFrame({"c": pd.Series(pa.array(values, arrow_type), dtype=pd.ArrowDtype(arrow_type))})


def test_a_count_within_one_day_reads_back(runtime):
    assert cv.Vector.from_numpy(np.array([0, 86399]), type="SECOND").to_list() == [datetime.time(0), datetime.time(23, 59, 59)]
    assert cv.convert_scalar(1439, "MINUTE").to_python() == datetime.time(23, 59)
    day_ends = arrow_frame([0, None, 86399], pa.time32("s"))
    assert cv.convert_table(day_ends, {})["c"].to_list() == [datetime.time(0), None, datetime.time(23, 59, 59)]
    assert cv.convert_table(arrow_frame([86400 * 10**9 - 1], pa.time64("ns")), {})["c"].to_list() == [86400 * 10**9 - 1]


@pytest.mark.parametrize("arrow_type, count, type_name, text", [
    (pa.date32(), -2**31, "DATE", 'The value -5877641-06-23 (column "c", row 0) is outside the range of DATE; '
                                   'TIMESTAMP holds it.'),
    (pa.timestamp("s"), -2**63, "DATETIME", 'The value -9223372036854775808 (column "c", row 0) is outside the range '
                                             'of DATETIME; no engine temporal type holds it.'),
    (pa.timestamp("ms"), -2**63, "TIMESTAMP", 'The value -9223372036854775808 (column "c", row 0) is outside the '
                                               'range of TIMESTAMP; no engine temporal type holds it.'),
    (pa.timestamp("ns"), -2**63, "NANOTIMESTAMP", 'The value -9223372036854775808 (column "c", row 0) is outside the '
                                                   'range of NANOTIMESTAMP; no engine temporal type holds it.'),
])
def test_an_arrow_extreme_with_its_validity_bit_set_is_a_value(runtime, arrow_type, count, type_name, text):
    column = pd.Series(pa.array([count, None], arrow_type), dtype=pd.ArrowDtype(arrow_type))
    with data_error(text):
        cv.convert_table(pd.DataFrame({"c": column}), {})
    # the missing one alone is null
    assert cv.convert_table(pd.DataFrame({"c": column[1:]}), {})["c"].to_list() == [None]


@pytest.mark.parametrize("column", [np.array([1.5, np.nan, np.inf]), np.float32([1.5, np.nan, np.inf]),
                                    pd.Series([1.5, np.nan, np.inf]),
                                    pd.Series([1.5, None, np.inf], dtype=pd.ArrowDtype(pa.float64()))])
def test_a_float_columns_nan_given_a_text_type_is_null(runtime, column):
    for type_name in ("STRING", "SYMBOL"):
        table = cv.convert_table({"x": column} if isinstance(column, np.ndarray) else pd.DataFrame({"x": column}),
                                 {"x": type_name})
        assert table["x"].to_list()[0] == "1.5"
        assert cv._global_exec("exec count(x) from t", {"t": table}).to_python() == 1


def test_a_numpy_text_past_long_is_refused_naming_it_and_its_index(runtime):
    with data_error("The value 9223372036854775808 (at index 1) is outside the range of LONG; no engine number type "
                    "holds it exactly."):
        cv.Vector.from_numpy(np.array(["1", "9223372036854775808"]), type="LONG")


# ---- the engine's table doors ----

def fractions():
    return cv.convert_table(pd.DataFrame({"v": [1.7, 2.9]}), {})["v"]


def wholes():
    return cv.convert_table(pd.DataFrame({"v": [1.0, 2.0]}), {})["v"]


def window_engine(target, vector, counter=[0]):
    """Rows into a window engine's dummy table (its v of type `target`); [1, 2] when the engine's own
    sum of what it took is theirs."""
    counter[0] += 1
    schema = {"t": "TIMESTAMP", "v": target}
    dummy = cv.convert_table({c: [] for c in schema}, schema)
    out = cv.convert_table({"t": [], "s": []}, {"t": "TIMESTAMP", "s": "LONG"})
    name = f"doors_window_{counter[0]}"
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, name, 10, 10, cv._global_exec("<sum(v)>"), dummy, out, "t")
    try:
        rows = cv.convert_table({"t": np.array([1, 2, 25], dtype="datetime64[ms]"),
                                 "v": np.append(vector.to_numpy(), 0.0)}, {"t": "TIMESTAMP"})
        cv._global_call("appendMsg", engine, rows)
        summed = cv._global_exec("exec s from o", {"o": out}).to_list() == [3]
        return cv.Vector.from_list([1, 2] if summed else [], type="LONG")
    finally:
        cv._global_call("dropStreamEngine", name)


@pytest.fixture(scope="module")
def door_drivers(oltp):
    # Stream tables: what the doors most often write in a session.
    return dict(table_door_drivers(oltp, stream=True), **{"window engine appendMsg": window_engine})


@pytest.mark.parametrize("door", sorted(TABLE_DOORS))
def test_table_doors_refuse_what_the_column_cannot_hold(runtime, door, door_drivers):
    drive = door_drivers[door]
    with pytest.raises(Exception, match=r"The value 1\.7 \(column v, row 0\) is not a whole number, as LONG needs; "
                                         r"DOUBLE holds it\."):
        drive("LONG", fractions())
    assert drive("LONG", wholes()).to_list() == [1, 2]


def frame_appended(call):
    """A frame's column c appended by `call(target, frame)` to a stream table of c of the given type."""
    def append(type_name, frame):
        t = cv.create_stream_table({"c": type_name}, 0, 0)
        call(t, frame)
        return cv._global_exec("exec c from t", {"t": t}).to_list()
    return append


def frame_to_engine(type_name, frame, counter=[0]):
    """A frame's column c into a reactive state engine (keyed by row) by appendMsg: the engine's count
    of each row's c, 0 for a null, None for each row."""
    counter[0] += 1
    name = f"doors_reactive_{counter[0]}"
    dummy = cv.convert_table({"k": [], "c": []}, {"k": "INT", "c": type_name})
    out = cv.convert_table({"k": [], "n": []}, {"k": "INT", "n": "LONG"})
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, name, cv._global_exec("<cumcount(c)>"), dummy, out, "k")
    try:
        cv._global_call("appendMsg", engine, frame.assign(k=np.arange(len(frame), dtype="int32"))[["k", "c"]])
        return [None if n == 0 else frame["c"][i] for i, n in enumerate(out.to_pandas()["n"])]
    finally:
        cv._global_call("dropStreamEngine", name)


FRAME_DOORS = {
    "convert_stream_table": lambda type_name, frame: cv.convert_stream_table(frame, {"c": type_name})["c"].to_list(),
    "append! by _global_call": frame_appended(lambda t, frame: cv._global_call("append!", t, frame)),
    "_append_": frame_appended(cv._append_),
    "appendMsg": frame_to_engine,
}


# A DataFrame appended from Python takes the column types of the table (or engine) it goes into, as
# convert_stream_table takes the types it is given: a NumPy integer column on the least value of a
# narrower column's type is that column's null, not a wider value the column cannot hold.
@pytest.mark.parametrize("door", sorted(FRAME_DOORS))
@pytest.mark.parametrize("type_name, values, dtype, held", [
    ("CHAR", [5, -2**7], "int64", [5, None]),
    ("CHAR", [5, -2**7], "int16", [5, None]),
    ("SHORT", [5, -2**15], "int32", [5, None]),
    ("INT", [5, -2**31], "int64", [5, None]),
    ("SECOND", [5, -2**31], "int64", [datetime.time(0, 0, 5), None]),
    ("DATE", [5, -2**31], "int64", [datetime.date(1970, 1, 6), None]),
    ("SHORT", [5, -2**7], "int64", [5, -128]),   # a value the column holds stays that value
    ("BOOL", [1, -2**7, 0], "int64", [True, None, False]),   # -128 is BOOL's marker, beside 1 and 0
    ("BOOL", [1, 0], "uint8", [True, False]),
    # an object column of ints (as pandas keeps them beside None) is counts too
    ("CHAR", [5, -2**7, None], object, [5, None, None]),
    ("SHORT", [5, -2**15], object, [5, None]),
    ("BOOL", [1, -2**7], object, [True, None]),
    ("DATE", [5, np.int64(-2**31), float("nan")], object, [datetime.date(1970, 1, 6), None, None]),
])
def test_a_frames_least_value_is_the_columns_null_on_every_append_door(runtime, door, type_name, values, dtype, held):
    frame = pd.DataFrame({"c": np.array(values, dtype=dtype)})
    got = FRAME_DOORS[door](type_name, frame)
    if door == "appendMsg":   # the engine shows which rows it took as null
        held = [None if h is None else v for h, v in zip(held, values)]
    assert got == held


# A frame's column whose own dtype would refuse what the column holds is read at the column's type,
# as convert_stream_table reads it given that type: a nullable or Arrow integer's least value is a
# value, a datetime64[us] of whole milliseconds a moment of any year, Decimals of several scales
# rounded to the column's. A value the column does not hold is refused naming it, its row and a type
# that holds it.
@pytest.mark.parametrize("door", sorted(FRAME_DOORS))
@pytest.mark.parametrize("type_name, column, held", [
    ("INT", lambda: pd.Series([-2**15, 5], dtype="Int16"), [-2**15, 5]),
    ("LONG", lambda: pd.Series([-2**7, None], dtype="Int8"), [-128, None]),
    ("LONG", lambda: pd.Series(pa.array([-2**31, 5], pa.int32()), dtype=pd.ArrowDtype(pa.int32())), [-2**31, 5]),
    ("SHORT", lambda: pd.Series([5, -2**15], dtype="Int16"),
     'The value -32768 (column "c", row 1) is outside the range of SHORT; INT holds it.'),
    ("TIMESTAMP", lambda: pd.Series(np.array(["1500-01-01T09:30:00.001", "2024-01-02T09:30"], dtype="datetime64[us]")),
     [datetime.datetime(1500, 1, 1, 9, 30, 0, 1000), datetime.datetime(2024, 1, 2, 9, 30)]),
    ("DATE", lambda: pd.Series(np.array(["2500-01-01", "NaT"], dtype="datetime64[us]")), [datetime.date(2500, 1, 1), None]),
    ("DECIMAL32(2)", lambda: pd.Series([D("1.5"), D("1.25"), None], dtype=object), [D("1.50"), D("1.25"), None]),
    ("DECIMAL64(1)", lambda: pd.Series([D("1.5"), D("1.25")], dtype=object), [D("1.5"), D("1.3")]),
    ("DECIMAL32(2)", lambda: pd.Series([D("1.5"), D("1E+10")], dtype=object),
     'The value 1E+10 (column "c", row 1) is outside the range of DECIMAL32(2); DECIMAL64(2) holds it.'),
])
def test_a_frames_column_is_read_at_the_columns_type_on_every_append_door(runtime, door, type_name, column, held):
    frame = pd.DataFrame({"c": column()})
    if isinstance(held, str):
        with pytest.raises(Exception, match=re.escape(held)):
            FRAME_DOORS[door](type_name, frame)
        return
    got = FRAME_DOORS[door](type_name, frame)
    if door == "appendMsg":   # the engine shows which rows it took as null
        held = [None if h is None else v for h, v in zip(held, frame["c"])]
    assert got == held


# A datetime64 or timedelta64 column appended to a number column is NumPy's own count of its unit on
# every append door, as convert_table given the column's type reads it: never the engine's cast of the
# moment its unit first gives (a microsecond column is NANOTIMESTAMP, which counts nanoseconds).
@pytest.mark.parametrize("door", sorted(set(FRAME_DOORS) - {"appendMsg"}))
@pytest.mark.parametrize("type_name, column, held", [
    ("LONG", np.array(["2024-01-05T10:00:05.123456", "NaT"], dtype="datetime64[us]"), [1704448805123456, None]),
    ("LONG", np.array(["1500-01-05T10:00:05.123456", "NaT"], dtype="datetime64[us]"), [-14831387994876544, None]),
    ("LONG", np.array(["2024-01-05T10:00:05.123", "NaT"], dtype="datetime64[ms]"), [1704448805123, None]),
    ("LONG", np.array(["2024-01-05T10:00:05.123456789", "NaT"], dtype="datetime64[ns]"), [1704448805123456789, None]),
    ("DOUBLE", np.array(["2024-01-05T10:00:05.5", "NaT"], dtype="datetime64[us]"), [1704448805500000.0, None]),
    ("LONG", np.array([5, "NaT"], dtype="timedelta64[us]"), [5, None]),
    ("SHORT", np.array([5, "NaT"], dtype="timedelta64[s]"), [5, None]),
    ("INT", np.array(["2024-01-05T10:00:05.123456", "NaT"], dtype="datetime64[us]"),
     'The value 2024-01-05T10:00:05.123456 (column "c", row 0) is outside the range of INT; LONG holds it.'),
])
def test_a_frames_time_column_is_numpys_count_in_a_number_column_on_every_append_door(runtime, door, type_name,
                                                                                     column, held):
    frame = pd.DataFrame({"c": pd.Series(column)})
    if isinstance(held, str):
        with pytest.raises(Exception, match=re.escape(held)):
            FRAME_DOORS[door](type_name, frame)
        return
    assert FRAME_DOORS[door](type_name, frame) == held
    assert cv.convert_table(frame, {"c": type_name})["c"].to_list() == held


# A datetime or pandas.Timestamp between two milliseconds is read where no type is given as a
# datetime64 of that moment is, a NANOTIMESTAMP: no digit is dropped, so a TIMESTAMP column finds no
# row for it and a TIMESTAMP place refuses it rather than take the millisecond before it.
FINER = "2024.03.04T09:30:00.000{} is not a whole number of milliseconds, as TIMESTAMP needs; NANOTIMESTAMP holds it."


@pytest.mark.parametrize("moment, digits", [
    (datetime.datetime(2024, 3, 4, 9, 30, 0, 500), "500000"),
    (pd.Timestamp("2024-03-04 09:30:00.000000001"), "000001"),
    (np.datetime64("2024-03-04T09:30:00.000500"), "500000"),
], ids=["datetime", "Timestamp", "datetime64"])
def test_a_moment_between_two_milliseconds_keeps_its_digits_where_no_type_is_given(runtime, moment, digits):
    t = cv.create_table({"ts": "TIMESTAMP", "px": "DOUBLE"}, 0, 0)
    cv._global_exec("insert into t values (2024.03.04T09:30:00.000, 1.0)", {"t": t})
    cv._global_exec("update t set px = px + 1.0 where ts = x", {"t": t, "x": moment})
    cv._global_exec("delete from t where ts in [x]", {"t": t, "x": moment})
    assert t.to_pandas()["px"].tolist() == [1.0]
    assert str(cv.convert_scalar(moment).type) == "NANOTIMESTAMP"
    assert str(cv.Vector.from_list([datetime.datetime(2024, 3, 4), moment]).type) == "NANOTIMESTAMP"
    assert cv.Vector.from_list([moment]).to_numpy()[0] == pd.Timestamp(moment).to_datetime64()
    v = cv.Vector.from_list([datetime.datetime(2024, 3, 4, 9, 30)], type="TIMESTAMP")
    assert moment not in v
    with pytest.raises(cv.ProgrammingError, match=re.escape(FINER.format(digits))):
        v[0] = moment
    stream = cv.create_stream_table({"ts": "TIMESTAMP"}, 0, 0)
    with pytest.raises(Exception, match=re.escape(FINER.format(digits).replace(" is", " (column ts, row 1) is"))):
        cv._global_call("append!", stream, pd.DataFrame({"ts": pd.Series([datetime.datetime(2024, 3, 4), moment],
                                                                          dtype=object)}))
    assert len(stream.to_pandas()) == 0


@pytest.mark.parametrize("door", sorted(set(FRAME_DOORS) - {"appendMsg"}))
def test_a_frames_count_past_the_day_is_refused_on_every_append_door(runtime, door):
    with pytest.raises(Exception, match=r"The value 90000 \(column \"?c\"?, row 1\) is outside the range of SECOND"):
        FRAME_DOORS[door]("SECOND", pd.DataFrame({"c": np.array([5, 90000])}))


# A time column is never cut to the table's unit: a finer time appended is still refused where a
# type given to convert_stream_table asks for the cut.
@pytest.mark.parametrize("door", ["append! by _global_call", "_append_"])
@pytest.mark.parametrize("type_name, times, text", [
    ("TIMESTAMP", pd.to_datetime(["2024-01-02 09:30:00.001001"]),
     "The value 2024.01.02T09:30:00.001001000 (column c, row 0) is not a whole number of milliseconds, as TIMESTAMP needs"),
    ("DATE", np.array(["2500-01-01T10:00"], dtype="datetime64[us]"),
     "The value 2500.01.01T10:00:00.000 (column c, row 0) is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
])
def test_a_frames_finer_time_is_still_refused_by_append(runtime, door, type_name, times, text):
    with pytest.raises(Exception, match=re.escape(text)):
        FRAME_DOORS[door](type_name, pd.DataFrame({"c": times}))


# A microsecond column (pandas 3's default unit) past 2262 of whole milliseconds is held by a
# TIMESTAMP or DATE column on every append door, as convert_stream_table takes it; a finer time is
# still refused, in the append's words.
@pytest.mark.parametrize("door", ["append! by _global_call", "_append_"])
@pytest.mark.parametrize("type_name, text, want", [
    ("TIMESTAMP", "2300-01-02T00:00:00.001", [datetime.datetime(2300, 1, 2, 0, 0, 0, 1000)]),
    ("TIMESTAMP", "1600-01-02T00:00:00", [datetime.datetime(1600, 1, 2)]),
    ("DATE", "2300-01-02T00:00:00", [datetime.date(2300, 1, 2)]),
    ("DATE", "2300-01-02T00:00:00.001", "is not a whole number of days, as DATE needs"),
    ("NANOTIMESTAMP", "2300-01-02T00:00:00", "is outside the range of NANOTIMESTAMP"),
    ("TIMESTAMP", "2024-01-02T09:30:00.000001", "is not a whole number of milliseconds, as TIMESTAMP needs"),
])
def test_a_frames_microseconds_past_2262_are_held_by_a_column_that_holds_them(runtime, door, type_name, text, want):
    frame = pd.DataFrame({"c": pd.Series(np.array([text, "NaT"], dtype="datetime64[us]"))})
    if isinstance(want, str):
        with pytest.raises(Exception, match=re.escape(want)):
            FRAME_DOORS[door](type_name, frame)
    else:
        assert FRAME_DOORS[door](type_name, frame) == want + [None]
        assert FRAME_DOORS["convert_stream_table"](type_name, frame) == want + [None]


def slice_written(type_name, values):
    v = cv.Vector.from_list([None] * len(values), type=type_name)
    v[0:len(values)] = values
    return v.to_list()


def written_by_positions(type_name, values):
    v = cv.Vector.from_list([None] * len(values), type=type_name)
    v[list(range(len(values)))] = values
    return v.to_list()


def written_by_keys(type_name, values):
    keys = [f"k{i}" for i in range(len(values))]
    d = cv.Dictionary.from_dict(dict.fromkeys(keys), key_type="STRING", val_type=type_name)
    d[keys] = values
    return [d.to_dict()[k] for k in keys]


PLACE_DOORS = {"slice write": slice_written, "write by positions": written_by_positions,
               "dictionary write of several keys": written_by_keys,
               **{door: (lambda type_name, values, door=door:
                         FRAME_DOORS[door](type_name, pd.DataFrame({"c": pd.Series(values, dtype=object)})))
                  for door in FRAME_DOORS if door != "convert_stream_table"}}


# Float32 values make a list given no type FLOAT, refusing an integer FLOAT would round; bound for a
# place whose type is given they are read for that type, as its typed conversion reads them.
@pytest.mark.parametrize("door", sorted(PLACE_DOORS))
@pytest.mark.parametrize("type_name, values, held", [
    ("DOUBLE", [np.float32(1.5), 123456789], [1.5, 123456789.0]),
    ("DOUBLE", [cv.Float(1.5), cv.Long(123456789)], [1.5, 123456789.0]),
    ("DOUBLE", [np.float32(0.5), None, np.int32(16777217)], [0.5, None, 16777217.0]),
    ("DOUBLE", [np.float32(0.5), 2**64 + 2**40], [0.5, 18446745173221179392.0]),
    ("FLOAT", [np.float32(1.5), 123456789], [1.5, 123456792.0]),
    ("DECIMAL64(2)", [np.float32(1.5), 123456789], [D("1.50"), D("123456789.00")]),
    ("LONG", [np.float32(2.0), 123456789], [2, 123456789]),
])
def test_float32_beside_integers_is_read_for_the_places_type(runtime, door, type_name, values, held):
    got = PLACE_DOORS[door](type_name, values)
    if door == "appendMsg":   # the engine shows which rows it took as null
        held = [None if h is None else v for h, v in zip(held, values)]
    assert got == held


def rows_written(type_name, rows, door):
    """An array vector of zeros in rows of the given lengths, after `rows` are written over it by `door`."""
    v = cv.Vector.from_list([[0] * len(row) for row in rows], type=type_name)
    key = slice(0, len(rows)) if door == "slice write" else list(range(len(rows)))
    v[key] = rows
    return v.to_list()


# Rows written into an array vector are read for its element type as an element write's values are
# (a float32 beside an integer is no FLOAT first), and a value the element type can't hold is refused
# by the element rule at its row (the row is the index, as an append names it).
@pytest.mark.parametrize("door", ["slice write", "write by positions"])
@pytest.mark.parametrize("type_name, rows, held", [
    ("DOUBLE[]", [[np.float32(1.5), 2], [3, 4]], [[1.5, 2.0], [3.0, 4.0]]),
    ("DOUBLE[]", [[1, 2], [3, 1.5]], [[1.0, 2.0], [3.0, 1.5]]),
    ("DOUBLE[]", [[1, 2], [np.float32(0.5), 16777217]], [[1.0, 2.0], [0.5, 16777217.0]]),
    ("LONG[]", [[np.float32(2.0), 2], [3, 4]], [[2, 2], [3, 4]]),
    ("INT[]", [[1, 2], [3, np.float32(1.5)]],
     "The value 1.5 (at index 1) is not a whole number, as INT needs; FLOAT holds it."),
    ("INT[]", [[1, 2], [np.float32(0.5), 16777217]],
     "The value 0.5 (at index 1) is not a whole number, as INT needs; DOUBLE holds it."),
    ("INT[]", [[1, 2], [3, 1.5]], "The value 1.5 (at index 1) is not a whole number, as INT needs; DOUBLE holds it."),
    ("DOUBLE[]", [[1, 2], [3, "x"]], "The value 'x' (at index 1): Cannot convert str to DOUBLE."),
    # Values of several kinds in a row: each is read alone, and the one refused is named.
    ("INT[]", [[1.0, "2"]], "The value '2' (at index 0): Cannot convert str to INT."),
    ("INT[]", [[1, 2], [D("1"), D("2.50")]],
     "The value 2.50 (at index 1) is not a whole number, as INT needs; DECIMAL128(2) holds it."),
    ("SHORT[]", [[D("1"), D("70000.0")]], "The value 70000.0 (at index 0) is outside the range of SHORT; "
                                          "DECIMAL128(1) holds it."),
    ("INT[]", [[1.0, D("2")], [3, 4]], [[1, 2], [3, 4]]),
    ("DATE[]", [[np.datetime64("2024-01-04"), "2024.01.05"]], [[datetime.date(2024, 1, 4), datetime.date(2024, 1, 5)]]),
    ("DATE[]", [[datetime.date(2024, 1, 4), datetime.datetime(2024, 1, 5)]],
     [[datetime.date(2024, 1, 4), datetime.date(2024, 1, 5)]]),
    # A whole type the element type takes no value of is refused as a plain vector's write refuses it.
    ("SECOND[]", [[datetime.datetime(2024, 1, 2, 10, 0, 5)]], "Can't store TIMESTAMP[] VECTOR into a SECOND[] VECTOR."),
    ("DOUBLE[]", [[np.datetime64("2024-01-01")]], "Can't store DATE[] VECTOR into a DOUBLE[] VECTOR."),
])
def test_rows_written_into_an_array_vector_are_read_for_its_element_type(runtime, door, type_name, rows, held):
    if isinstance(held, str):
        with pytest.raises((cv.ProgrammingError, cv.DataError), match=re.escape(held) + "$"):
            rows_written(type_name, rows, door)
    else:
        assert rows_written(type_name, rows, door) == held


# A row whose values are of several units is read value by value: a value its element type can't
# hold is refused by the element rule at its row, never cut to the unit, at every door.
@pytest.mark.parametrize("key", [slice(0, 1), [0], [True, False], 0], ids=["slice", "positions", "mask", "int key"])
@pytest.mark.parametrize("type_name, row, text", [
    ("DATE[]", [np.datetime64("2024-01-04"), np.datetime64("2024-01-05T10:00")],
     "The value 2024.01.05T10:00:00 (at index 0) is not a whole number of days, as DATE needs; DATETIME holds it."),
    ("DATE[]", [datetime.date(2024, 1, 4), datetime.datetime(2024, 1, 5, 10, 0)],
     "The value 2024.01.05T10:00:00.000 (at index 0) is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
    ("TIMESTAMP[]", [np.datetime64("2024-01-04"), np.datetime64("2024-01-04T10:00:00.123456789")],
     "The value 2024.01.04T10:00:00.123456789 (at index 0) is not a whole number of milliseconds, as TIMESTAMP needs; "
     "NANOTIMESTAMP holds it."),
    ("MONTH[]", [np.datetime64("2024-01"), np.datetime64("2024-03-05")],
     "The value 2024.03.05 (at index 0) is not a whole number of months, as MONTH needs; DATE holds it."),
])
def test_a_row_of_several_units_is_refused_by_the_element_rule_not_cut(runtime, key, type_name, row, text):
    v = cv.Vector.from_list([[None, None], [None]], type=type_name)
    with pytest.raises(cv.ProgrammingError, match=re.escape(text) + "$"):
        v[key] = [row]
    assert v.to_list() == [[None, None], [None]]


def row_written(type_name, row, door):
    """A one-row array vector of nulls after `row` is written over its row by `door` (_append_ adds it)."""
    v = cv.Vector.from_list([[None] * len(row)], type=type_name)
    if door == "_append_":
        cv._append_(v, [row])
        return v.to_list()[1:]
    v[{"slice": slice(0, 1), "positions": [0], "mask": [True], "int key": 0}[door]] = [row]
    return v.to_list()


# Each value of a row is read as a plain vector's write of the element type reads it, on every door,
# where one array vector of the values' own type would be refused: a moment's time of day into
# NANOTIME[], NaT as a null of a time of day, a month or year beside other values its first day, an
# int on the type's least value its null.
@pytest.mark.parametrize("door", ["slice", "positions", "mask", "int key", "_append_"])
@pytest.mark.parametrize("type_name, row, held", [
    ("NANOTIME[]", [np.datetime64("2024-01-05T10:00:05")], [36005000000000]),
    ("NANOTIME[]", [np.datetime64("2024-01-05T10:00:05.123456789"), None], [36005123456789, None]),
    ("NANOTIME[]", [datetime.datetime(2024, 1, 5, 10, 0, 5)], [36005000000000]),
    ("NANOTIME[]", [pd.Timestamp("2024-01-05 10:00:05.5"), pd.NaT], [36005500000000, None]),
    ("NANOTIME[]", [np.datetime64("NaT")], [None]),
    ("SECOND[]", [np.datetime64("NaT")], [None]),
    ("SECOND[]", [pd.NaT, None], [None, None]),
    ("MINUTE[]", [np.datetime64("NaT"), np.nan], [None, None]),
    ("TIME[]", [pd.NaT], [None]),
    ("DATE[]", [np.datetime64("2024"), None], [datetime.date(2024, 1, 1), None]),
    ("DATE[]", [np.datetime64("2024"), datetime.date(2024, 1, 2)], [datetime.date(2024, 1, 1), datetime.date(2024, 1, 2)]),
    ("DATETIME[]", [np.datetime64("2024"), pd.NaT], [datetime.datetime(2024, 1, 1), None]),
    ("NANOTIMESTAMP[]", [np.datetime64("2024-03"), None], [1709251200000000000, None]),
    ("INT[]", [1, -2**31], [1, None]),
    ("INT[]", [-2**31], [None]),
    ("SHORT[]", [1, -2**15], [1, None]),
    ("CHAR[]", [np.int16(-2**7)], [None]),
    ("INT[]", [np.int64(-2**31), 1], [None, 1]),
    # what the plain write refuses is still refused, in the row write's words
    ("INT[]", [1, -2**31 - 1], "The value -2147483649 (at index 0) is outside the range of INT; LONG holds it."),
    ("SECOND[]", [90000], "The value 90000 (at index 0) is outside the range of SECOND; it holds a time of day, 0 to 86399."),
])
def test_a_rows_values_are_read_as_the_plain_write_of_its_element_type_reads_them(runtime, door, type_name, row, held):
    if isinstance(held, str):
        with pytest.raises((cv.ProgrammingError, RuntimeError), match=re.escape(held) + "$"):
            row_written(type_name, row, door)
        return
    assert row_written(type_name, row, door) == [held]
    plain = cv.Vector.from_list([None] * len(row), type=type_name[:-2])
    plain[0:len(row)] = row
    assert plain.to_list() == held


def object_array(rows):
    array = np.empty(len(rows), dtype=object)
    array[:] = [list(row) for row in rows]
    return array


# Rows given as a pandas Series or a NumPy object array of rows, or a two-dimensional NumPy array
# (one row per line), are read as the same list of rows is: held alike, refused alike.
@pytest.mark.parametrize("form", [pd.Series, object_array, np.array], ids=["Series", "object array", "2-D array"])
@pytest.mark.parametrize("type_name, rows, held", [
    ("DOUBLE[]", [[1.0, 2.0], [3.0, 4.0]], [[1.0, 2.0], [3.0, 4.0]]),
    ("INT[]", [[1, -2**31], [3, 4]], [[1, None], [3, 4]]),
    ("NANOTIME[]", [[np.datetime64("2024-01-05T10:00"), np.datetime64("NaT")]], [[36000000000000, None]]),
    ("DATE[]", [[datetime.date(2024, 1, 4), np.datetime64("2024-01-05T10:00")]],
     "The value 2024.01.05T10:00:00 (at index 0) is not a whole number of days, as DATE needs; DATETIME holds it."),
    ("INT[]", [[1, 2], [3, 1.5]], "The value 1.5 (at index 1) is not a whole number, as INT needs; DOUBLE holds it."),
])
def test_rows_given_as_an_array_or_series_are_read_as_a_list_of_rows(runtime, form, type_name, rows, held):
    v = cv.Vector.from_list([[None] * len(row) for row in rows], type=type_name)
    if isinstance(held, str):
        with pytest.raises((cv.ProgrammingError, cv.DataError), match=re.escape(held) + "$"):
            v[0:len(rows)] = form(rows)
        with pytest.raises((cv.ProgrammingError, cv.DataError), match=re.escape(held) + "$"):
            v[0:len(rows)] = rows
        return
    v[0:len(rows)] = form(rows)
    assert v.to_list() == held


# One row's place (an int key) takes that row as a read of it gives it, a flat list, a tuple, a
# one-dimensional array or the engine vector `v[i]` read; one value still fills the row, and a row of
# another length, or an array of two dimensions given as one row, is refused by what it is.
@pytest.mark.parametrize("key, value, held", [
    (0, [1.0, 2.0], [[1.0, 2.0], [0.0, 0.0]]),
    (0, (1.0, 2.0), [[1.0, 2.0], [0.0, 0.0]]),
    (0, np.array([1.0, 2.0]), [[1.0, 2.0], [0.0, 0.0]]),
    (0, lambda: cv.Vector.from_list([[5.0, 6.0]], type="DOUBLE[]")[0], [[5.0, 6.0], [0.0, 0.0]]),
    (1, lambda: cv.Vector.from_list([5, 6], type="INT"), [[0.0, 0.0], [5.0, 6.0]]),
    (0, [[1.0, 2.0]], [[1.0, 2.0], [0.0, 0.0]]),
    (0, [7.0], [[7.0, 7.0], [0.0, 0.0]]),
    (0, [1.0, 2.0, 3.0], "The row written at index 0 holds 3 values, but that row of the array vector holds 2: "
                         "a write keeps each row's length."),
    (0, [[1.0, 2.0, 3.0]], "The row written at index 0 holds 3 values, but that row of the array vector holds 2: "
                           "a write keeps each row's length."),
    (slice(0, 1), [np.array([[1.0], [2.0]])], "(at index 0) is no row: a row of an array vector is a list, a tuple "
                                              "or a one-dimensional array (or one value, which fills the row)."),
])
def test_one_rows_place_takes_the_row_as_its_read_gives_it(runtime, key, value, held):
    v = cv.Vector.from_list([[0.0, 0.0], [0.0, 0.0]], type="DOUBLE[]")
    value = value() if callable(value) else value
    if isinstance(held, str):
        with pytest.raises((cv.ProgrammingError, cv.DataError), match=re.escape(held) + "$"):
            v[key] = value
        assert v.to_list() == [[0.0, 0.0], [0.0, 0.0]]
        return
    v[key] = value
    assert v.to_list() == held


@pytest.mark.parametrize("rows", [[{"a": 1, "b": 2}, [1.0, 2.0]], [{1.0, 2.0}, [1.0, 2.0]]], ids=["dict", "set"])
def test_a_mapping_or_set_is_no_row(runtime, rows):
    v = cv.Vector.from_list([[0.0, 0.0], [0.0, 0.0]], type="DOUBLE[]")
    with pytest.raises(cv.DataError, match=re.escape(f"The value {rows[0]!r} (at index 0) is no row: ")):
        v[0:2] = rows
    assert v.to_list() == [[0.0, 0.0], [0.0, 0.0]]


# A write keeps each row's length: rows of another length are refused naming the first, and a write
# refused at a later row leaves the rows before it as they were.
@pytest.mark.parametrize("key", [slice(0, 2), [0, 1], [True, True, False]], ids=["slice", "positions", "mask"])
def test_a_row_of_another_length_is_refused_by_its_length_and_nothing_written(runtime, key):
    v = cv.Vector.from_list([[0.0], [0.0], [0.0]], type="DOUBLE[]")
    with pytest.raises(cv.ProgrammingError, match=re.escape(
            "The row written at index 1 holds 2 values, but that row of the array vector holds 1: "
            "a write keeps each row's length.") + "$"):
        v[key] = [[1.5], [2.5, 3.5]]
    assert v.to_list() == [[0.0], [0.0], [0.0]]


ARRAY_COLUMN = "t = streamTable(10:0, `a, [67]); insert into t values ([[1, 2]]); "   # SHORT[]


@pytest.mark.parametrize("write, text", [
    ("insert into t values ([[3, 40000]])", "The value 40000 (column a, row 0)"),
    ("insert into t values ([[3, 4], [5, 1.5]])", "The value 1.5 (column a, row 1) is not a whole number, as SHORT needs"),
    ("append!(t, [[[3, 4], [-40000]]])", "The value -40000 (column a, row 1)"),
    ("t.a[0] = [5, 70000]", "The value 70000 (column a, row 0)"),
    ("update t set a = [[5, 70000]]", "The value 70000 (column a, row 0)"),
])
def test_an_array_columns_rows_are_held_exactly_or_refused(runtime, write, text):
    with pytest.raises(RuntimeError, match=re.escape(text)):
        cv._global_exec(ARRAY_COLUMN + write)
    assert [list(row) for row in cv._global_exec("t").to_pandas()["a"]] == [[1, 2]]


def test_an_array_columns_rows_from_python_are_held_exactly_or_refused(runtime):
    table = cv._global_exec("streamTable(10:0, `a, [67])")
    rows = cv.convert_table({"a": pd.Series([np.array([1, 2]), np.array([3, 40000])])}, {"a": "INT[]"})
    with pytest.raises(RuntimeError, match=re.escape("The value 40000 (column a, row 1) is outside the range of SHORT")):
        cv._append_(table, rows)
    assert len(table) == 0


def array_rows(rows, type_name):
    return cv.convert_table({"a": pd.Series([np.array(r) for r in rows], dtype=object)}, {"a": type_name})["a"]


def updated(target, vector):
    """The rows of an array column of `target` after an update with `vector` (rows of the same lengths)."""
    t = cv.create_stream_table({"v": target}, 0, 0)
    cv._append_(t, cv.convert_table({"v": [np.zeros(len(row), dtype="int64") for row in vector.to_list()]}, {"v": "LONG[]"}))
    cv._global_exec("update t set v = vs", {"t": t, "vs": vector})
    return cv._global_exec("exec v from t", {"t": t})


ARRAY_DOORS = ("append!", "append! in a script", "_append_", "insert into", "insert into a shared table by name",
               "OLTP insert into", "update")
TS = "datetime64[ms]"


# Rows of another element type cross as the plain column's values do, all at once, naming the row.
@pytest.mark.parametrize("target, rows, source, expected", [
    ("LONG[]", [[1, 2], [3]], "INT[]", [[1, 2], [3]]),
    ("INT[]", [[1.0, 2.0], [np.nan]], "DOUBLE[]", [[1, 2], [None]]),
    ("CHAR[]", [[1, -2], [3]], "LONG[]", [[1, -2], [3]]),
    ("DOUBLE[]", [[True, False]], "BOOL[]", [[1.0, 0.0]]),
    ("TIMESTAMP[]", [np.array(["2024-01-02"], dtype="datetime64[D]")], "DATE[]", [[datetime.datetime(2024, 1, 2)]]),
    ("SHORT[]", [[1, 2], [3, 40000]], "INT[]", "The value 40000 (column v, row 1) is outside the range of SHORT; "
                                               "INT holds it."),
    ("INT[]", [[1.0], [2.0, 2.5]], "DOUBLE[]", "The value 2.5 (column v, row 1) is not a whole number, as INT needs; "
                                               "DOUBLE holds it."),
    ("DATE[]", [np.array(["2024-01-02T00:00"], dtype=TS), np.array(["2024-01-03T00:00", "2024-01-03T10:00"], dtype=TS)],
     "TIMESTAMP[]", "The value 2024.01.03T10:00:00.000 (column v, row 1) is not a whole number of days, as DATE "
                    "needs; TIMESTAMP holds it."),
])
@pytest.mark.parametrize("door", ARRAY_DOORS)
def test_an_array_column_takes_rows_of_another_element_type_by_the_plain_rule(runtime, oltp, door, target, rows,
                                                                              source, expected):
    drive = updated if door == "update" else table_door_drivers(oltp, stream=True)[door]
    vector = array_rows(rows, source)
    if isinstance(expected, str):
        with pytest.raises(Exception, match=re.escape(expected)):
            drive(target, vector)
    else:
        assert drive(target, vector).to_list() == expected


# Whatever the count a date holds, within a time of day's range or past it, it is no time of day.
@pytest.mark.parametrize("target, rows, source", [
    ("SECOND[]", [np.array(["2024-01-02"], dtype="datetime64[D]")], "DATE[]"),
    ("MINUTE[]", [np.array(["2024-01-02"], dtype="datetime64[D]")], "DATE[]"),
    ("SECOND[]", [np.array(["2024-01-02T10:00"], dtype=TS)], "TIMESTAMP[]"),
    ("SECOND[]", [np.array(["1970-01-01T00:00:10"], dtype=TS)], "TIMESTAMP[]"),
])
def test_an_array_column_still_refuses_rows_its_plain_type_takes_no_value_of(runtime, target, rows, source):
    t = cv.create_stream_table({"v": target}, 0, 0)
    with pytest.raises(RuntimeError, match=re.escape(f"Failed to append a value of type {source} to column v of type "
                                                     f"{target}.")):
        cv._append_(t, cv.convert_table({"v": array_rows(rows, source)}, {}))
    assert len(t) == 0


def test_every_table_door_is_driven(door_drivers):
    assert set(door_drivers) == set(TABLE_DOORS)


# ---- forms and dtypes beyond the ones above ----

@pytest.mark.parametrize("scalar", [np.int8(-2**7), np.int16(-2**15), np.int32(-2**31), np.int64(-2**63)])
@pytest.mark.parametrize("type_name", ["BOOL", "SHORT", "LONG", "FLOAT", "DOUBLE", "DECIMAL64(2)"])
def test_a_numpy_integer_scalars_least_value_is_null_in_a_list_and_an_object_column(runtime, scalar, type_name):
    objects = pd.DataFrame({"c": pd.Series([scalar, 1], dtype=object)})
    for convert in (lambda: cv.convert_table(objects, {"c": type_name})["c"],
                    lambda: cv.Vector.from_numpy(np.array([scalar, 1], dtype=object), type=type_name),
                    lambda: cv.Vector.from_list([scalar, 1], type=type_name)):
        column = convert()
        assert column.to_list()[0] is None, (type(scalar), type_name, column.to_list())
        assert cv._global_exec("count(x)", {"x": column}).to_python() == 1


@pytest.mark.parametrize("nat", [pd.NaT, np.datetime64("NaT"), np.datetime64("NaT", "ms"), np.timedelta64("NaT"),
                                 np.timedelta64("NaT", "s")], ids=repr)
@pytest.mark.parametrize("type_name", ["BOOL", "LONG", "DOUBLE", "DECIMAL64(2)", "STRING", "SYMBOL", "BLOB", "DATE",
                                       "TIMESTAMP", "SECOND"])
def test_a_nat_in_an_object_column_is_null_in_every_type(runtime, nat, type_name):
    objects = pd.Series([nat, None], dtype=object)
    for convert in (lambda: cv.convert_table(pd.DataFrame({"c": objects}), {"c": type_name})["c"],
                    lambda: cv.Vector.from_numpy(objects.to_numpy(), type=type_name),
                    lambda: cv.Table.from_pandas(pd.DataFrame({"c": objects}), types={"c": type_name})["c"]):
        column = convert()
        assert cv._global_exec("count(x)", {"x": column}).to_python() == 0, (type_name, column.to_list())


@pytest.mark.parametrize("value", [D("1.5"), D("2"), D("-0.00"), __import__("fractions").Fraction(3, 2)])
@pytest.mark.parametrize("type_name", ["BOOL", "SHORT", "INT", "LONG"])
def test_a_number_that_is_no_integer_in_an_object_column_is_refused_by_an_integral_type(runtime, value, type_name):
    # as a Python float there is, whole or not: never cut toward zero
    with data_error(f'The value {value} (column "c", row 0) must be of {type_name} type.'):
        cv.convert_table(pd.DataFrame({"c": pd.Series([value], dtype=object)}), {"c": type_name})
    with data_error(f"The value {value} (at index 0) must be of {type_name} type."):
        cv.Vector.from_numpy(np.array([value], dtype=object), type=type_name)


def arrow_column(values, arrow_type):
    array = pa.array(values, arrow_type)
    return pd.DataFrame({"c": pd.Series(array, dtype=pd.ArrowDtype(array.type))})


@pytest.mark.parametrize("values, arrow_type, type_name", [
    ([b"a", None], pa.large_binary(), "SHORT"),
    ([1, None], pa.int8(), "STRING"),
    ([True, None], pa.bool_(), "SYMBOL"),
    ([1, 2], pa.int64(), "STRING"),                 # no missing value: the elements reach the text road as they are
    ([True], pa.bool_(), "BLOB"),
    ([datetime.date(2024, 1, 2)], pa.date32(), "SYMBOL"),
    ([3600, None], pa.time32("s"), "BOOL"),
    ([-2**31, None], pa.date32(), "DECIMAL64(2)"),
    ([1, None], pa.timestamp("ms"), "INT"),
    ([1, None], pa.int64(), "UUID"),
])
def test_an_arrow_column_the_type_cannot_take_is_refused_as_a_data_error(runtime, values, arrow_type, type_name):
    frame = arrow_column(values, arrow_type)
    dtype = frame["c"].dtype
    with data_error(f"Cannot convert pandas arrow extension type {dtype} to {type_name.split('(')[0]}."):
        cv.convert_table(frame, {"c": type_name})


# A text column given a number type is parsed on every form, a text that is no number named at its
# row; an Arrow decimal column given an integral type holds each whole value or names the first
# that is none, and given a text type is its values' texts, as an object column of Decimals is.
TEXTS = ["12", None, "x"]


@pytest.mark.parametrize("column, type_name, outcome", [
    (lambda: pd.Series(TEXTS, dtype="string"), "INT", 'The value x (column "c", row 2) must be of INT type.'),
    (lambda: pd.Series(TEXTS, dtype="string[pyarrow]"), "LONG", 'The value x (column "c", row 2) must be of LONG type.'),
    (lambda: pd.Series(TEXTS[:2], dtype="string"), "INT", [12, None]),
    (lambda: pd.Series(["1.5", None], dtype="string"), "DOUBLE", [1.5, None]),
    (lambda: pd.Series(["1.5"], dtype="string"), "INT", 'The value 1.5 (column "c", row 0) must be of INT type.'),
    (lambda: arrow_column(TEXTS, pa.string())["c"], "INT", 'The value x (column "c", row 2) must be of INT type.'),
    (lambda: arrow_column(TEXTS, pa.large_string())["c"], "DOUBLE", 'The value x (column "c", row 2) must be of DOUBLE type.'),
    (lambda: np.array(["12", ""]), "INT", 'The value "" (column "c", row 1) must be of INT type.'),
    (lambda: arrow_column([D("3.00"), None, D("1.25")], pa.decimal128(10, 2))["c"], "INT",
     'The value 1.25 (column "c", row 2) is not a whole number, as INT needs; DECIMAL128(2) holds it.'),
    (lambda: arrow_column([D("40000.00")], pa.decimal128(10, 2))["c"], "SHORT",
     'The value 40000 (column "c", row 0) is outside the range of SHORT; INT holds it.'),
    (lambda: arrow_column([D("3.00"), None], pa.decimal128(10, 2))["c"], "LONG", [3, None]),
    (lambda: arrow_column([D("1.25"), None], pa.decimal128(10, 2))["c"], "STRING", ["1.25", ""]),
    (lambda: arrow_column([D("3.10")], pa.decimal128(10, 2))["c"], "SYMBOL", ["3.10"]),
    (lambda: arrow_column([D("1E-30")], pa.decimal128(38, 30))["c"], "STRING", [str(D("1E-30"))]),
])
def test_texts_and_arrow_decimals_given_another_kind_are_read_or_named(runtime, column, type_name, outcome):
    values = column()
    data = {"c": values} if isinstance(values, np.ndarray) else pd.DataFrame({"c": values})
    if isinstance(outcome, str):
        with data_error(outcome):
            cv.convert_table(data, {"c": type_name})
    else:
        assert cv.convert_table(data, {"c": type_name})["c"].to_list() == outcome


@pytest.mark.parametrize("values, arrow_type, type_name, text", [
    ([-2**31, None], pa.date32(), "INT", 'The value -2147483648 (column "c", row 0) is outside the range of INT; '
                                         'LONG holds it.'),
    ([-2**31, None], pa.time32("s"), "INT", 'The value -2147483648 (column "c", row 0) is outside the range of INT; '
                                            'LONG holds it.'),
    ([5, None, -2**63], pa.timestamp("ms"), "LONG", 'The value -9223372036854775808 (column "c", row 2) is outside '
                                                    'the range of LONG; DOUBLE holds it.'),
])
def test_an_arrow_value_cast_onto_the_null_marker_is_refused_never_missing(runtime, values, arrow_type, type_name, text):
    with data_error(text):
        cv.convert_table(arrow_column(values, arrow_type), {"c": type_name})
    # the missing one alone stays null
    assert cv.convert_table(arrow_column(values[1:2], arrow_type), {"c": type_name})["c"].to_list() == [None]


def test_an_arrow_text_column_of_numbers_is_taken_by_every_integral_type(runtime):
    frame = arrow_column(["12", None], pa.string())
    for type_name in ("CHAR", "SHORT", "INT", "LONG", "DOUBLE"):
        assert cv.convert_table(frame, {"c": type_name})["c"].to_list() == [12, None], type_name


def past(value, type_name, holder):
    return f'The value {value} (column "c", row 0) is outside the range of {type_name}; {holder} holds it.'


# A text or decimal arrow column is read as the numbers it holds, each then by the rule every other
# form follows: BOOL takes 0 and 1 only, a time of day one day's counts, FLOAT its range. Given a
# date or time type, a text column is read as texts, as every other text form: digits are no count.
@pytest.mark.parametrize("values, type_name, expected", [
    (["0", "1", None], "BOOL", [False, True, None]),
    (["7"], "BOOL", past(7, "BOOL", "CHAR")),
    (["-1"], "BOOL", past(-1, "BOOL", "CHAR")),
    (["127"], "BOOL", past(127, "BOOL", "CHAR")),
    (["-127"], "BOOL", past(-127, "BOOL", "CHAR")),
    (["128"], "BOOL", past(128, "BOOL", "SHORT")),
    (["-128"], "BOOL", past(-128, "BOOL", "SHORT")),   # BOOL's null marker: the column has its own mask
    (["128"], "CHAR", past(128, "CHAR", "SHORT")),
    (["40000"], "SHORT", past(40000, "SHORT", "INT")),
    (["86399", None], "SECOND", [datetime.time(23, 59, 59), None]),
    (["90000"], "SECOND", 'The value 90000 (column "c", row 0) is outside the range of SECOND; it holds a time of '
                          'day, 0 to 86399.'),
    (["1e39"], "FLOAT", past("1e+39", "FLOAT", "DOUBLE")),
])
@pytest.mark.parametrize("form", ["string", "dictionary", "decimal", "list"])
def test_an_arrow_text_or_decimal_column_is_taken_by_the_rule_of_its_numbers(runtime, form, values, type_name, expected):
    if form == "decimal":
        if type_name == "FLOAT":
            pytest.skip("1e39 is past every arrow decimal")
        array = pa.array([None if v is None else D(v) for v in values], pa.decimal128(10, 0))
    elif form == "list":
        array = pa.array([values], pa.list_(pa.string()))
        type_name += "[]"
    else:
        array = pa.array(values, pa.string())
        if form == "dictionary":
            array = array.dictionary_encode()
    frame = pd.DataFrame({"c": pd.Series(array, dtype=pd.ArrowDtype(array.type))})
    if type_name.startswith("SECOND") and form != "decimal":
        expected = f'Can\'t convert "{values[0]}" to SECOND.'
    if isinstance(expected, str):
        with data_error(expected):
            cv.convert_table(frame, {"c": type_name})
    else:
        got = cv.convert_table(frame, {"c": type_name})["c"].to_list()
        assert got == ([expected] if form == "list" else expected)
    if form == "string" and isinstance(expected, str) and values != ["-128"] and None not in values:
        # a NumPy text array refuses the same (quoting the text as written); given a time type it
        # reads its texts as times, which a text of digits is not
        numpy_text = (f'Can\'t convert "{values[0]}" to {type_name}.' if type_name == "SECOND"
                      else expected.replace("1e+39", "1e39"))
        with data_error(numpy_text):
            cv.convert_table({"c": np.array(values)}, {"c": type_name})


@pytest.mark.parametrize("arrow_type, rows, type_name, text", [
    (pa.list_(pa.int64()), [[0, 1, 1], None, [7]], "BOOL[]", past(7, "BOOL", "CHAR")),
    (pa.list_(pa.string()), [["0", "1", "1"], ["7"]], "BOOL[]", past(7, "BOOL", "CHAR")),
    (pa.list_(pa.float64()), [[1.0, 2.0, 3.0], [1.5]], "INT[]", 'The value 1.5 (column "c", row 0) is not a whole '
                                                             'number, as INT needs; DOUBLE holds it.'),
    (pa.list_(pa.large_binary()), [[b"\x01" * 16], None, [b"abc"]], "UUID[]",
     'The value b\'abc\' (column "c", row 0) is 3 bytes long; UUID takes 16 bytes.'),
    (pa.list_(pa.binary(16)), [[b"\xff" * 16]], "IPADDR[]",
     'The value ' + repr(b"\xff" * 16) + ' (column "c", row 0) must be of IPADDR type.'),
])
def test_an_arrow_list_columns_refusal_names_the_row_of_the_value(runtime, arrow_type, rows, type_name, text):
    row = len(rows) - 1
    with data_error(text.replace("row 0", f"row {row}")):
        cv.convert_table(arrow_column(rows, arrow_type), {"c": type_name})


@pytest.mark.parametrize("arrow_type, rows, text", [
    (pa.list_(pa.decimal128(5, 1)), [[D("1.0")], [D("2.0"), D("1.5")]],
     "The value 1.5 (column \"c\", row 1) is not a whole number, as INT needs; DECIMAL128(1) holds it."),
    (pa.list_(pa.string()), [["1"], ["2", "1.5"]], 'The value 1.5 (column "c", row 1) must be of INT type.'),
])
def test_an_arrow_list_column_pyarrow_cannot_cast_names_the_value_and_its_row(runtime, arrow_type, rows, text):
    with data_error(text):
        cv.convert_table(arrow_column(rows, arrow_type), {"c": "INT[]"})


@pytest.mark.parametrize("column_type, values, text", [
    ("DECIMAL32(2)", [1.0, 1e10], "The value 1e+10 (column v, row 1) is outside the range of DECIMAL32(2); "
                                  "DECIMAL64(2) holds it."),
    ("DECIMAL32(2)", [30000000], "The value 30000000 (column v, row 0) is outside the range of DECIMAL32(2); "
                                 "DECIMAL64(2) holds it."),
    ("DECIMAL128(2)", [1e39], "The value 1e+39 (column v, row 0) is outside the range of DECIMAL128(2); no engine "
                              "decimal type holds it at that scale."),
    ("FLOAT", [1e39], "The value 1e+39 (column v, row 0) is outside the range of FLOAT; DOUBLE holds it."),
    ("SECOND", [5, 90000], "The value 90000 (column v, row 1) is outside the range of SECOND; it holds a time of "
                           "day, 0 to 86399."),
    ("MINUTE", [-1], "The value -1 (column v, row 0) is outside the range of MINUTE; it holds a time of day, "
                     "0 to 1439."),
])
def test_a_table_door_refuses_what_a_decimal_float_or_time_column_cannot_hold(runtime, column_type, values, text):
    # never wrapped (1e10 became -7273799.68), made null (1e39 in FLOAT) or past one day (25:00:00)
    target = cv.create_table({"v": column_type}, 0, 0)
    with pytest.raises(Exception, match=re.escape(text)):
        cv._global_call("append!", target, cv.convert_table({"v": values}, {}))
    assert cv._global_exec("size(t)", {"t": target}).to_python() == 0


def test_a_table_door_takes_what_a_decimal_float_or_time_column_holds(runtime):
    for column_type, values, want in (("DECIMAL32(2)", [21474836.47, None], [D("21474836.47"), None]),
                                      ("FLOAT", [3.0, None], [3.0, None]),
                                      ("SECOND", [0, 86399], [datetime.time(0), datetime.time(23, 59, 59)])):
        target = cv.create_table({"v": column_type}, 0, 0)
        cv._global_call("append!", target, cv.convert_table({"v": values}, {}))
        assert cv._global_exec("exec v from t", {"t": target}).to_list() == want, column_type


def _append_into(column_type, values):
    target = cv.create_table({"v": column_type}, 0, 0)
    cv._global_call("append!", target, cv.convert_table({"v": np.array(values)}, {}))
    return cv._global_exec("exec v from t", {"t": target}).to_list()


def _insert_into_stream(column_type, values):
    target = cv.create_stream_table({"v": column_type}, 0, 0)
    cv._global_exec("insert into t values(vs)", {"t": target, "vs": np.array(values)})
    return cv._global_exec("exec v from t", {"t": target}).to_list()


# Every way a DOUBLE reaches a decimal type: from Python directly, through a table door, and the
# engine's own cast of a DOUBLE vector.
DOUBLE_TO_DECIMAL_FORMS = {
    "scalar": lambda t, values: [cv.convert_scalar(v, t).to_python() for v in values],
    "array": lambda t, values: cv.Vector.from_numpy(np.array(values), type=t).to_list(),
    "list": lambda t, values: cv.Vector.from_list(values, type=t).to_list(),
    "Series": lambda t, values: cv.convert_table(pd.DataFrame({"c": values}), {"c": t})["c"].to_list(),
    "object column": lambda t, values: cv.convert_table(pd.DataFrame({"c": pd.Series(values, dtype=object)}),
                                                        {"c": t})["c"].to_list(),
    "append!": _append_into,
    "insert into a stream table": _insert_into_stream,
    "engine cast": lambda t, values: cv._global_exec(
        f"{t.split('(')[0].lower()}(x, {t.split('(')[1][:-1]})", {"x": np.array(values)}).to_list(),
}


@pytest.mark.parametrize("form", list(DOUBLE_TO_DECIMAL_FORMS))
@pytest.mark.parametrize("type_name", ["DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(2)", "DECIMAL64(3)"])
def test_a_double_given_a_decimal_type_rounds_alike_on_every_form(runtime, form, type_name):
    # halves as written (1.555 is 1.55499... in binary), a half that is one in binary, and numbers
    # near but not at a half, either side of zero
    values = [1.555, 1.005, 2.675, -1.555, 0.125, -0.0005, 1.0049999, 123456.785, 1e-9]
    if type_name == "DECIMAL128(2)":
        # large whole doubles: their written digits, not their binary ones (...5808)
        values += [-9.223372036854776e18, 1.152921504606847e18, 1e20]
    want = [decimal_of(D(repr(v)), type_name) for v in values]
    assert DOUBLE_TO_DECIMAL_FORMS[form](type_name, values) == want


def _update_from_double(t, values):
    target = cv.create_table({"v": t, "x": "DOUBLE"}, 0, 0)
    cv._global_exec("insert into t values(vs, xs)", {"t": target, "vs": np.zeros(len(values), dtype=np.int32),
                                                      "xs": np.array(values)})
    cv._global_exec("update t set v = x", {"t": target})
    return cv._global_exec("exec v from t", {"t": target}).to_list()


@pytest.mark.parametrize("form", list(DOUBLE_TO_DECIMAL_FORMS) + ["update"])
@pytest.mark.parametrize("type_name, value", [
    ("DECIMAL32(2)", 2147483647.0),      # wrapped to -1.00
    ("DECIMAL32(2)", -21474836.48),      # the type's null marker
    ("DECIMAL32(9)", 2.5),               # past 2^31 only at the scale
    ("DECIMAL32(4)", 123456789.125),
    ("DECIMAL32(0)", -2147483648.0),
    ("DECIMAL64(0)", -9.223372036854776e18),
])
def test_a_double_past_a_decimal_type_is_refused_on_every_form(runtime, form, type_name, value):
    # a whole block refuses, never wraps a value into another or into null
    convert = _update_from_double if form == "update" else DOUBLE_TO_DECIMAL_FORMS[form]
    with pytest.raises(Exception):
        got = convert(type_name, [1.0, value])
        pytest.fail(f"taken as {got}")


def test_a_float_at_the_edge_of_decimal128_is_never_its_null_marker(runtime):
    # The FLOAT 2^127 is taken as the DOUBLE it widens to, whose shortest text 1.7014118346046923e+38
    # DECIMAL128 holds: the block cast gives what the scalar one does, never the null marker; past
    # the width every door refuses.
    for value in (1.7014118e38, -1.7014118e38):
        block = cv._global_exec("decimal128(x, 0)", {"x": np.array([1.0, value], dtype=np.float32)}).to_list()[1]
        assert block == cv.convert_scalar(np.float32(value), "DECIMAL128(0)").to_python()
        assert block == decimal.Decimal(repr(float(np.float32(value))))
    for value in (3.4e38, -3.4e38):
        with pytest.raises(Exception, match="overflow|range"):
            cv._global_exec("decimal128(x, 0)", {"x": np.array([1.0, value], dtype=np.float32)}).to_list()


# A str or bytes that is no UTF-8 text, given STRING or SYMBOL: kept, its bytes would be dropped when
# read back, so every form refuses it with the same text, naming the value and where it stands.
NOT_UTF8 = [(b"ab\xff", "b'ab\\xff'"), ("a\udcff", "'a\\udcff'")]


@pytest.mark.parametrize("raw, shown", NOT_UTF8)
@pytest.mark.parametrize("type_name", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("convert, where", [
    (lambda raw, t: cv.convert_scalar(raw, t), ""),
    (lambda raw, t: cv.Vector.from_list(["ok", raw], type=t), " (at index 1)"),
    (lambda raw, t: cv.convert_vector(("ok", raw), 0, t), " (at index 1)"),
    (lambda raw, t: cv.Vector.from_numpy(np.array(["ok", raw], dtype=object), type=t), " (at index 1)"),
    (lambda raw, t: cv.convert_table(pd.DataFrame({"c": pd.Series(["ok", raw], dtype=object)}), {"c": t}), ' (column "c", row 1)'),
    (lambda raw, t: cv.convert_table({"c": np.array([b"ok", raw] if isinstance(raw, bytes) else ["ok", raw])},
                                     {"c": t}), ' (column "c", row 1)'),
    (lambda raw, t: cv.Vector.from_list(["ok"] * 40000 + [raw], type=t), " (at index 40000)"),
])
def test_text_that_is_not_utf8_is_refused_on_every_form(runtime, raw, shown, type_name, convert, where):
    with data_error(f"The value {shown}{where} is not UTF-8 text; {type_name} holds UTF-8 text only."):
        convert(raw, type_name)


# A name is text too: made of bytes that are not UTF-8 (a column's, a shared table's, an engine's),
# it would read back without those bytes, as another name or not at all, so every door refuses it
# before anything is made, naming the bytes as Python writes them.
BAD_NAME = b"a\xffb"
NAME_REFUSED = "b'a\\xffb' is not UTF-8 text; a name holds UTF-8 text only."


def _script(text):
    return lambda: cv._global_exec(text, {"bs": cv.convert_scalar(BAD_NAME, "BLOB"),
                                          "names": cv.Vector.from_list([b"ok", BAD_NAME], type="BLOB")})


def _engine_names():
    stats = cv._global_call("getStreamEngineStat")
    return [name for key in cv._global_call("keys", stats).to_list() for name in stats[key]["name"].to_list()]


@pytest.mark.parametrize("make, text", [
    (lambda: cv.convert_table({BAD_NAME: [1]}, {}), "The column name "),
    (lambda: cv.create_table({BAD_NAME: "INT"}, 0, 0), "The column name "),
    (lambda: cv.create_stream_table({"ok": "INT", BAD_NAME: "INT"}, 0, 0), "The column name "),
    (_script("streamTable(1:0, names, [4, 4])"), "The column name "),
    (_script("t = streamTable(1:0, `a, [4]); insert into t values (1); eval(sql(sqlColAlias(sqlCol(`a), bs), t))"),
     "The column name "),
    (lambda: cv.create_stream_table({"a": "INT"}, 0, 0).share(BAD_NAME), "share: the name "),
    (_script("share(streamTable(1:0, `a, [4]), bs)"), "share: the name "),
    (_script("createReactiveStateEngine(bs, <[cumsum(v)]>, streamTable(0:0, `k`v, [18, 16]), "
             "streamTable(0:0, `k`v, [18, 16]), `k)"), "The stream engine name "),
    (lambda: cv._create_engine(cv.EngineType.ReactiveStateEngine, BAD_NAME, cv._global_exec("<[cumsum(v)]>"),
                               cv._global_exec("streamTable(0:0, `k`v, [18, 16])"),
                               cv._global_exec("streamTable(0:0, `k`v, [18, 16])"), "k"), "The stream engine name "),
], ids=["dict key", "create_table", "create_stream_table", "script table", "query alias", "Python share",
        "script share", "script engine", "Python engine"])
def test_a_name_of_bytes_that_are_not_utf8_is_refused_on_every_door(runtime, make, text):
    engines = _engine_names()
    with pytest.raises(Exception) as info:
        make()
    assert text + NAME_REFUSED in str(info.value)
    assert _engine_names() == engines


# A column name holding a NUL is refused on every door that makes a table or names a column in a
# query: a script, a query and every function naming a column read a name up to the NUL, so a table
# that kept it whole had a column no function could name, and a query of it was refused naming a
# column the table has ("Unrecognized column name: a").
NUL_NAME = "a\x00junk"
NUL_REFUSED = "holds a NUL character: a name ends at it, and would be read as a."


def _nul_script(text):
    return lambda: cv._global_exec(text, {"bs": cv.convert_scalar(NUL_NAME.encode(), "BLOB"),
                                          "names": cv.Vector.from_list([b"ok", NUL_NAME.encode()], type="BLOB")})


def _engine_blob():
    return cv.convert_scalar(NUL_NAME.encode(), "BLOB")


def _engine_texts():
    return cv.Vector.from_numpy(np.array(["ok", NUL_NAME]))


@pytest.mark.parametrize("make, text", [
    (lambda: cv.convert_table({NUL_NAME: [1]}, {NUL_NAME: "INT"}), "The column name "),
    (lambda: cv.convert_table({NUL_NAME.encode(): [1]}, {}), "The column name "),
    (lambda: cv.convert_table(pd.DataFrame({NUL_NAME: [1]}), {}), "The column name "),
    (lambda: cv.create_table({NUL_NAME: "INT"}, 0, 0), "The column name "),
    (lambda: cv.create_stream_table({"ok": "INT", NUL_NAME: "INT"}, 0, 0), "The column name "),
    (_nul_script("streamTable(1:0, names, [4, 4])"), "The column name "),
    # engine texts reach the function whole (a Python text holding a NUL is refused as the argument)
    (lambda: cv._global_call("sqlCol", _engine_blob()), "sqlCol: the column name "),
    (lambda: cv._global_call("sqlCol", _engine_texts()), "sqlCol: the column name "),
    (lambda: cv._global_call("sqlCol", "a", None, _engine_blob()), "sqlCol: the alias "),
    (lambda: cv._global_call("sqlCol", "a", None, None, _engine_blob()), "sqlCol: the qualifier "),
    (lambda: cv._global_call("sqlColAlias", cv._global_exec("<a>"), _engine_blob()), "sqlColAlias: the alias "),
    (lambda: cv._global_call("sqlColAlias", cv._global_exec("[<a>, <b>]"), _engine_texts()),
     "sqlColAlias: the alias "),
], ids=["dict key", "bytes key", "DataFrame column", "create_table", "create_stream_table", "script table",
        "sqlCol name", "sqlCol names", "sqlCol alias", "sqlCol qualifier", "query alias", "query aliases"])
def test_a_column_name_holding_a_nul_is_refused_on_every_door(runtime, make, text):
    with pytest.raises(Exception) as info:
        make()
    assert text + "'a\\x00junk' " + NUL_REFUSED in str(info.value)


# A name given as a str Python can't give as UTF-8 (a lone surrogate, as errors="surrogateescape"
# makes of such bytes) is refused in the same words, naming the str as Python writes it.
SURROGATE_NAME = "a\udcffb"


@pytest.mark.parametrize("make, what", [
    (lambda: cv.convert_table({SURROGATE_NAME: [1]}, {}), "column name"),
    (lambda: cv.convert_table({"a": [1]}, {SURROGATE_NAME: "INT"}), "column name"),
    # object column labels: pandas 3 would make a text index of them, and refuses the surrogate itself
    (lambda: cv.convert_table(pd.DataFrame([[1]], columns=pd.Index([SURROGATE_NAME], dtype=object)), {}),
     "column name"),
    (lambda: cv.create_table({SURROGATE_NAME: "INT"}, 0, 0), "column name"),
    (lambda: cv.create_stream_table({"ok": "INT", SURROGATE_NAME: "INT"}, 0, 0), "column name"),
    (lambda: cv.create_stream_table({"a": "INT"}, 0, 0).share(SURROGATE_NAME), "table name"),
    (lambda: cv.create_stream_table({"a": "INT"}, 0, 0).subscribe(SURROGATE_NAME, print), "action name"),
], ids=["dict key", "types key", "DataFrame column", "create_table", "create_stream_table", "share", "subscribe"])
def test_a_name_python_cannot_give_as_utf8_is_refused_as_such(runtime, make, what):
    with pytest.raises(cv.DataError) as info:
        make()
    assert str(info.value) == f"The {what} 'a\\udcffb' is not UTF-8 text; a name holds UTF-8 text only."


def test_a_types_key_of_bytes_that_are_not_utf8_is_an_unknown_column(runtime):
    # Looked up by its bytes, as the DataFrame door looks it up, rather than decoded on the way.
    for data in [{"x": [1]}, pd.DataFrame({"x": [1]})]:
        with pytest.raises(cv.DataError, match="Cannot convert Table with unknown key: x"):
            cv.convert_table(data, {b"x\xff": "INT"})


# An item write from Python follows the same rule: a STRING or SYMBOL place, a vector's element or a
# dictionary's key or value, refuses the bytes rather than keep them cut short; a dictionary read
# takes its key as the write does.
@pytest.mark.parametrize("make, write", [
    (lambda t: cv.Vector.from_list(["a"], type=t), lambda c, raw: c.__setitem__(0, raw)),
    (lambda t: cv.convert_dictionary({"a": 1}, t, "INT", False), lambda c, raw: c.__setitem__(raw, 9)),
    (lambda t: cv.convert_dictionary({"a": 1}, t, "INT", False), lambda c, raw: c[raw]),
    (lambda t: cv.convert_dictionary({"a": 1}, t, "INT", False), lambda c, raw: raw in c),
    (lambda t: cv.convert_dictionary({1: "a"}, "INT", t, False), lambda c, raw: c.__setitem__(1, raw)),
], ids=["vector element", "dictionary key", "dictionary read", "dictionary in", "dictionary value"])
@pytest.mark.parametrize("type_name", ["STRING", "SYMBOL"])
def test_an_item_write_refuses_bytes_that_are_not_utf8(runtime, make, write, type_name):
    container = make(type_name)
    before = str(container)
    with pytest.raises(cv.ProgrammingError) as info:
        write(container, b"ab\xff")
    assert str(info.value).endswith(f". The value b'ab\\xff' is not UTF-8 text; {type_name} holds UTF-8 text only.")
    assert str(container) == before
    write(container, b"ok")   # UTF-8 bytes are text


@pytest.mark.parametrize("type_name", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("values", [[b"ok" * 8, b"\xff" * 16], [None, b"\xff" * 16]], ids=["full", "one missing"])
@pytest.mark.parametrize("arrow_type", [pa.large_binary(), pa.binary(16)], ids=str)
def test_arrow_bytes_that_are_not_utf8_are_refused_by_a_text_type(runtime, type_name, values, arrow_type):
    shown = repr(b"\xff" * 16)
    with data_error(f'The value {shown} (column "c", row 1) is not UTF-8 text; {type_name} holds UTF-8 text only.'):
        cv.convert_table(arrow_column(values, arrow_type), {"c": type_name})
    assert cv.convert_table(arrow_column(values[:1], arrow_type), {"c": type_name})["c"].to_list() == \
        ["" if values[0] is None else values[0].decode()]


def test_any_bytes_stay_a_blob_and_valid_utf8_bytes_are_text(runtime):
    assert cv.Vector.from_list([b"ab\xff", b"\x00\xfe"], type="BLOB").to_list() == [b"ab\xff", b"\x00\xfe"]
    assert cv.convert_scalar(b"ab\xff", "BLOB").to_python() == b"ab\xff"
    assert cv.Vector.from_list([b"caf\xc3\xa9"], type="STRING").to_list() == ["café"]
    assert cv.convert_table({"c": np.array([b"caf\xc3\xa9"])}, {"c": "SYMBOL"})["c"].to_list() == ["café"]



# The engine's cast of a DOUBLE vector reads most values on doubles and sends those near a half to
# the text rule: over seeded values of every size, and values a few units of the last place either
# side of a half at the scale, each must be the shortest text rounded half away from zero.
@pytest.mark.parametrize("type_name,scale", [("DECIMAL64", 2), ("DECIMAL64", 8), ("DECIMAL128", 8),
                                             ("DECIMAL128", 15), ("DECIMAL128", 22), ("DECIMAL128", 25)])
def test_a_double_vector_cast_to_a_decimal_takes_the_shortest_text_near_and_far_from_halves(runtime, type_name,
                                                                                           scale):
    rng = np.random.default_rng(scale)
    top = 2.0**51 / 10**scale
    values = [float(x) for x in rng.uniform(-1, 1, 300) * np.logspace(-scale, np.log10(top), 300)]
    for whole in rng.integers(0, 10**12, 60):
        half = (float(whole) + 0.5) / 10**scale
        values += [float(x) for x in (half, np.nextafter(half, 0), np.nextafter(half, np.inf),
                                      np.nextafter(np.nextafter(half, np.inf), np.inf), -half)]
    with decimal.localcontext() as context:
        context.prec = 100
        want = [D(repr(v)).quantize(D(1).scaleb(-scale), rounding=decimal.ROUND_HALF_UP) for v in values]
    got = cv._global_exec(f"{type_name.lower()}(x, {scale})", {"x": np.array(values)}).to_list()
    assert [D(str(g)) for g in got] == want


# A NumPy unsigned integer or float16 in an object column: refused alone and in a list (no engine
# scalar type is theirs), but in an object column given a type it is taken as the Python int or float
# of the same value is there, in every type: the integral and float types took it already, the
# decimal and temporal types refused it.
# A float16 NaN or infinity is empty, as a Python float's is.
NUMPY_ELEMENTS = [np.uint8(200), np.uint16(65535), np.uint32(7), np.uint64(2**64 - 1), np.float16(1.5), np.float16(-0.25),
                  np.float16("nan"), np.float16("inf"), np.float16("-inf")]
OBJECT_FORMS = {
    "frame column": lambda values, t: cv.convert_table(pd.DataFrame({"c": pd.Series(values, dtype=object)}),
                                                       {"c": t})["c"].to_list(),
    "object array": lambda values, t: cv.Vector.from_numpy(np.array(values, dtype=object), type=t).to_list(),
}


def _outcome(convert):
    try:
        return convert()
    except cv.DataError as e:
        return "refused: " + str(e)


@pytest.mark.parametrize("form", list(OBJECT_FORMS))
@pytest.mark.parametrize("type_name", ["DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(0)", "DATE", "SECOND", "TIMESTAMP",
                                       "BOOL", "CHAR", "SHORT", "INT", "LONG", "FLOAT", "DOUBLE", "STRING", "SYMBOL"])
@pytest.mark.parametrize("element", NUMPY_ELEMENTS, ids=repr)
def test_a_numpy_scalar_in_an_object_column_is_taken_as_its_python_value(runtime, form, type_name, element):
    python = int(element) if isinstance(element, np.integer) else float(element)
    convert = OBJECT_FORMS[form]
    want = _outcome(lambda: convert([python, None], type_name))
    assert _outcome(lambda: convert([element, None], type_name)) == want


@pytest.mark.parametrize("type_name", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("values", [[True, False], [True, None]])
def test_an_arrow_bool_column_given_a_text_type_is_refused_by_name(runtime, type_name, values):
    with data_error(f"Cannot convert pandas arrow extension type bool[pyarrow] to {type_name}."):
        cv.convert_table(arrow_column(values, pa.bool_()), {"c": type_name})


@pytest.mark.parametrize("type_name", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("values, arrow_type, shown", [
    ([1, None], pa.int64(), "int64[pyarrow]"),
    ([datetime.date(2024, 1, 2), None], pa.date32(), "date32[day][pyarrow]"),
    ([datetime.datetime(2024, 1, 2, 9, 30), None], pa.timestamp("ms"), "timestamp[ms][pyarrow]"),
])
def test_an_arrow_column_that_holds_no_text_is_refused_by_a_text_type_but_a_float_one(runtime, type_name, values,
                                                                                     arrow_type, shown):
    with data_error(f"Cannot convert pandas arrow extension type {shown} to {type_name}."):
        cv.convert_table(arrow_column(values, arrow_type), {"c": type_name})
    floats = cv.convert_table(arrow_column([1.5, None], pa.float64()), {"c": type_name})["c"]
    assert floats.to_list() == ["1.5", ""]


# Nullable and ArrowDtype number columns given a decimal type are converted a whole block at a time:
# the same values as one at a time (missing ones null, NaN null, least values kept, halves as written),
# and the first value the type cannot hold refused naming its row, past the first thousands of rows.
MASKED_NUMBER_COLUMNS = {
    "Int64": lambda values: pd.Series(values, dtype="Int64"),
    "Float64": lambda values: pd.Series(values, dtype="Float64"),
    "ArrowDtype int64": lambda values: pd.Series(pa.array(values, pa.int64()), dtype=pd.ArrowDtype(pa.int64())),
    "ArrowDtype float64": lambda values: pd.Series(pa.array(values, pa.float64()), dtype=pd.ArrowDtype(pa.float64())),
}
MASKED_NUMBERS = {
    "int": [0, None, 7, -2**63, 2**63 - 1, -21474836, 21474836, 5000],
    "float": [0.0, None, 1.555, -2.675, 0.125, 1e-9, 92233720368547758.07, -21474836.47, 21474836.47, 1e10],
}


@pytest.mark.parametrize("form", list(MASKED_NUMBER_COLUMNS))
@pytest.mark.parametrize("type_name", ["DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(2)", "DECIMAL32(0)"])
def test_a_masked_number_column_given_a_decimal_type_agrees_with_one_value_at_a_time(runtime, form, type_name):
    values = MASKED_NUMBERS["int" if "int" in form.lower() else "float"]
    rows = [v for _ in range(1000) for v in values]   # a few thousand rows, every value at many places
    want = [None if v is None else decimal_of(D(v) if isinstance(v, int) else D(repr(v)), type_name) for v in values]
    column = MASKED_NUMBER_COLUMNS[form](rows)
    if REFUSED in want:
        bad = want.index(REFUSED)
        with pytest.raises(cv.DataError, match=re.escape(f'(column "c", row {bad}) is outside the range of {type_name}')):
            cv.convert_table(pd.DataFrame({"c": column}), {"c": type_name})
        kept = [v for v, w in zip(values, want) if w is not REFUSED]
        column = MASKED_NUMBER_COLUMNS[form]([v for _ in range(1000) for v in kept])
        want = [w for w in want if w is not REFUSED]
    got = cv.convert_table(pd.DataFrame({"c": column}), {"c": type_name})["c"].to_list()
    assert got == want * 1000


# Plain NumPy number arrays given a decimal type are converted a whole block at a time: each value
# as the scalar conversion takes it (a signed dtype's least value and NaN null, halves as written),
# and the first value the type cannot hold refused by the scalar's text, naming its place.
PLAIN_NUMBERS = {
    "float64": [0.0, 1.555, 1.005, -2.675, 0.125, -0.0005, float("nan"), float("inf"), 1e-9, -0.0,
                21474836.47, -21474836.47, 92233720368547758.07, -9.223372036854776e18, 1e20],
    "float32": [0.0, 1.555, 0.125, -2.675, float("nan"), -float("inf"), 21474836.0, 1e10, 3.4e38],
    "float16": [0.0, 1.5, -2.675, float("nan"), 65504.0],
    "int64": [0, 7, -2**63, 2**63 - 1, -2**63 + 1, -21474836, 21474836, 21474837, -21474837],
    "int32": [0, 7, -2**31, 2**31 - 1, -21474836, 21474837],
    "int8": [0, -128, 127],
    "uint8": [0, 255, 7],
    "uint32": [0, 2**32 - 1, 21474836],
    # Beyond int64 too: exact, or refused naming the value.
    "uint64": [0, 7, 21474836, 21474837, 92233720368547758, 92233720368547759, 2**63 - 1, 2**63, 10**19, 2**64 - 1],
    ">u8": [0, 2**63, 21474836, 2**64 - 1],
}


def _scalar_of(element):
    """An array element as the element path hands it to the scalar conversion."""
    if isinstance(element, np.unsignedinteger):
        return int(element)
    return float(element) if isinstance(element, np.float16) else element


@pytest.mark.parametrize("dtype", list(PLAIN_NUMBERS))
@pytest.mark.parametrize("type_name", ["DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(2)", "DECIMAL32(0)", "DECIMAL128(38)"])
@pytest.mark.parametrize("form, where", [
    (lambda a, t: cv.Vector.from_numpy(a, type=t).to_list(), "(at index {})"),
    (lambda a, t: cv.convert_table({"c": a}, {"c": t})["c"].to_list(), '(column "c", row {})'),
])
def test_a_numpy_number_array_given_a_decimal_type_agrees_with_the_scalar_conversion(runtime, dtype, type_name, form, where):
    values = np.array(PLAIN_NUMBERS[dtype], dtype=dtype)
    want = []
    for element in values:
        try:
            want.append(cv.convert_scalar(_scalar_of(element), type_name).to_python())
        except cv.DataError as e:
            want.append(e)
    rows = np.tile(values, 300)   # a few thousand rows, every value at many places
    refused = [i for i, w in enumerate(want) if isinstance(w, Exception)]
    if refused:
        first = refused[0]
        text = str(want[first]).replace(" is outside", " " + where.format(first) + " is outside", 1)
        with pytest.raises(cv.DataError, match=re.escape(text) + "$"):
            form(rows, type_name)
        rows = np.tile(np.delete(values, refused), 300)
        want = [w for i, w in enumerate(want) if i not in refused]
    assert form(rows, type_name) == want * 300


# ---- refusals whose fixed text names nothing: a note (the exception's __notes__) names it ----

ZONED = pd.Series(pd.to_datetime(["2024-01-02 09:30"]).tz_localize("Asia/Shanghai").astype("datetime64[ms, Asia/Shanghai]"))
ZONE_FIX = (", which no engine temporal type keeps: give them in the exchange's zone without a zone, as "
            "column.dt.tz_convert(\"Asia/Shanghai\").dt.tz_localize(None) does for an exchange in Asia/Shanghai.")


@pytest.mark.parametrize("refuse, error, text, note", [
    (lambda: cv.convert_scalar(300, "CHAR"), cv.DataError, "int cannot be converted because it exceeds the range of CHAR.",
     "The value 300 is outside the range of CHAR; SHORT holds it."),
    (lambda: cv.convert_scalar(-40000, "SHORT"), cv.DataError,
     "int cannot be converted because it exceeds the range of SHORT.",
     "The value -40000 is outside the range of SHORT; INT holds it."),
    (lambda: cv._global_vars({"big": 2**64}), cv.DataError, "int cannot be converted because it exceeds the range of LONG.",
     "The value 18446744073709551616 is outside the range of LONG; no engine number type holds it exactly."),
    (lambda: cv.convert_table(pd.DataFrame({"t": ZONED}), {}), cv.DataError,
     "Cannot convert from pandas extension dtype datetime64[ms, Asia/Shanghai].",
     'Column "t" holds times with the zone Asia/Shanghai' + ZONE_FIX),
    (lambda: cv.convert_table(pd.DataFrame({"t": ZONED}), {"t": "TIMESTAMP"}), cv.DataError,
     "Cannot convert from pandas extension dtype datetime64[ms, Asia/Shanghai].",
     'Column "t" holds times with the zone Asia/Shanghai' + ZONE_FIX),
    (lambda: cv._global_vars({"t": ZONED}), cv.DataError, "Cannot convert from pandas extension dtype "
     "datetime64[ms, Asia/Shanghai].", "The column holds times with the zone Asia/Shanghai" + ZONE_FIX),
    (lambda: cv._tableInsert(cv.create_table({"v": "LONG"}, 0, 0), 1), cv.InterfaceError, "Invalid Reference of Object.",
     "The engine has no function tableInsert: _tableInsert holds nothing to call."),
    (lambda: cv._table("x"), cv.InterfaceError, "Invalid Reference of Object.",
     "The engine has no function table: _table holds nothing to call."),
])
def test_a_refusal_whose_text_is_fixed_names_what_it_refuses_in_a_note(runtime, refuse, error, text, note):
    with pytest.raises(error) as info:
        refuse()
    assert str(info.value) == text
    assert getattr(info.value, "__notes__", None) == [note]


def test_a_value_refused_in_a_list_or_column_carries_no_note(runtime):
    # its own text names it already
    with pytest.raises(cv.DataError) as info:
        cv.Vector.from_list([1, 300], type="CHAR")
    assert str(info.value) == "The value 300 (at index 1) is outside the range of CHAR; SHORT holds it."
    assert not hasattr(info.value, "__notes__")


@pytest.mark.parametrize("column_type, source, text", [
    ("DECIMAL64(2)", ("DECIMAL128(2)", [decimal.Decimal("1E+19")]),
     "The value 10000000000000000000.00 (column v, row 0) is outside the range of DECIMAL64(2); DECIMAL128(2) holds it."),
    ("DECIMAL64(4)", ("DECIMAL64(2)", [decimal.Decimal("92233720368547758.00")]),
     "The value 92233720368547758.00 (column v, row 0) is outside the range of DECIMAL64(4); DECIMAL128(4) holds it."),
])
def test_a_decimal_past_a_decimal_columns_range_is_refused_naming_it(runtime, column_type, source, text):
    # was "Decimal math overflow in getDecimal64Const"
    target = cv.create_table({"v": column_type}, 0, 0)
    with pytest.raises(Exception) as info:
        cv._global_call("append!", target, cv.convert_table({"v": source[1]}, {"v": source[0]}))
    assert str(info.value).endswith(text)


# ---- truth values on every form: a column of them is 0 and 1 to a number type; a Python bool alone
# or in a list is no number; no form counts time with them ----

BOOL_FORMS = {
    "numpy": (lambda v, t: cv.Vector.from_numpy(np.array(v), type=t), "Cannot convert bool to {}."),
    "dict": (lambda v, t: cv.convert_table({"c": np.array(v)}, {"c": t})["c"], "Cannot convert bool to {}."),
    "series": (lambda v, t: cv.convert_table(pd.DataFrame({"c": v}), {"c": t})["c"], "Cannot convert pandas dtype bool to {}"),
    "boolean": (lambda v, t: cv.convert_table(pd.DataFrame({"c": pd.Series(v, dtype="boolean")}), {"c": t})["c"],
                "Cannot convert pandas dtype boolean to {}."),
    "arrow": (lambda v, t: cv.convert_table(pd.DataFrame({"c": pd.Series(v, dtype=pd.ArrowDtype(pa.bool_()))}),
                                            {"c": t})["c"], "Cannot convert pandas arrow extension type bool[pyarrow] to {}."),
    "object": (lambda v, t: cv.convert_table(pd.DataFrame({"c": pd.Series(v, dtype=object)}), {"c": t})["c"],
               'The value True (column "c", row 0) must be of {} type.'),
    "list": (lambda v, t: cv.Vector.from_list(v, type=t), "Cannot convert bool to {}."),
    "scalar": (lambda v, t: cv.Vector.from_list([cv.convert_scalar(x, t).to_python() for x in v], type=t),
               "Cannot convert bool to {}."),
    # the engine's own BOOL values cross as an item write takes them: 1 and 0 to a number, no time
    "engine scalar": (lambda v, t: cv.Vector.from_list([cv.convert_scalar(cv.Bool(x), t).to_python() for x in v], type=t),
                      "Cannot convert BOOL to {}."),
    "scalar class": (lambda v, t: cv.Vector.from_list([getattr(cv, CLASS_OF[t])(cv.Bool(x)).to_python() for x in v], type=t),
                     "Cannot convert BOOL to {}."),
    "engine list": (lambda v, t: cv.Vector.from_list([cv.Bool(x) for x in v], type=t), "Cannot convert BOOL to {}."),
    "engine vector": (lambda v, t: cv.convert_table({"c": cv.Vector.from_list(v)}, {"c": t})["c"], "Cannot convert BOOL to {}."),
    "engine null vector": (lambda v, t: cv.convert_table({"c": cv.Vector.from_list([None] * len(v), type="BOOL")}, {"c": t})["c"],
                           "Cannot convert BOOL to {}."),
}
CLASS_OF = {"BOOL": "Bool", "CHAR": "Char", "LONG": "Long", "DOUBLE": "Double", "DATE": "Date", "SECOND": "Second",
            "TIMESTAMP": "Timestamp", "NANOTIME": "NanoTime"}
BOOL_COLUMNS = ("numpy", "dict", "series", "boolean", "arrow", "object", "engine scalar", "scalar class", "engine list",
                "engine vector", "engine null vector")


@pytest.mark.parametrize("form", list(BOOL_FORMS))
@pytest.mark.parametrize("type_name", ["BOOL", "CHAR", "LONG", "DOUBLE", "DATE", "SECOND", "TIMESTAMP", "NANOTIME"])
def test_truth_values_follow_one_rule_on_every_form(runtime, form, type_name):
    convert, refusal = BOOL_FORMS[form]
    if type_name == "BOOL" or (type_name in ("CHAR", "LONG", "DOUBLE") and form in BOOL_COLUMNS):
        want = [True, False] if type_name == "BOOL" else [1, 0]
        if form == "engine null vector":
            want = [None, None]
        assert convert([True, False], type_name).to_list()[:2] == want
        return
    with data_error(refusal.format(type_name)):   # a temporal type: never a count of days or seconds
        convert([True, False], type_name)


@pytest.mark.parametrize("values, type_name, want", [
    (np.float16([0.5, 2]), "DOUBLE", [0.5, 2.0]),
    (np.array([3600, 0], dtype="m8[s]"), "TIME", [datetime.time(1), datetime.time(0)]),
    (np.array([3600, 0], dtype="m8[s]"), "LONG", [3600, 0]),
])
def test_a_series_without_an_engine_type_of_its_own_is_taken_given_a_type_as_its_array_is(runtime, values, type_name, want):
    assert cv.Vector.from_numpy(values, type=type_name).to_list() == want
    assert cv.convert_table(pd.DataFrame({"c": values}), {"c": type_name})["c"].to_list() == want
    with data_error(f"Cannot convert from numpy dtype {values.dtype}."):
        cv.convert_table(pd.DataFrame({"c": values}), {})


# A frame's column of a dtype no engine type holds is refused naming the column in the note: a
# reference table or a position table is such a frame.
# The way in it names is one that works: only unsigned and half-float numbers go in under a named type.
@pytest.mark.parametrize("column, shown, way_in", [
    (pd.Categorical(["600000.XSHG"]), "pandas extension dtype category", "convert the column first."),
    (np.array([1], dtype="uint64"), "numpy dtype uint64", "convert the column first, or name its type."),
    (np.array([1 + 2j]), "numpy dtype complex128", "convert the column first."),
    (np.array([1.5], dtype=np.longdouble), "numpy dtype float128", "convert the column first."),
    (pd.array([1], dtype="UInt16"), "pandas extension dtype UInt16", "convert the column first."),
])
def test_a_frame_column_of_no_engine_type_is_refused_naming_the_column(runtime, column, shown, way_in):
    with pytest.raises(cv.DataError) as refused:
        cv.convert_table(pd.DataFrame({"symbol": column}), {})
    assert str(refused.value) == f"Cannot convert from {shown}."
    assert refused.value.__notes__ == [f'Column "symbol" has the dtype {shown.split()[-1]}, which no engine type holds: '
                                       + way_in]


# ---- UUID, IPADDR, INT128: texts ----

NIL_UUID = "00000000-0000-0000-0000-000000000000"
# Every form a text column of these types takes, each with the place its refusal names.
TEXT_FORMS = [
    ("list", lambda values, t: cv.convert_table({"c": values}, {"c": t}), ' (column "c", row 1)'),
    ("numpy", lambda values, t: cv.convert_table({"c": np.array(values)}, {"c": t}), ' (column "c", row 1)'),
    ("object column", lambda values, t: cv.convert_table(pd.DataFrame({"c": pd.Series(values, dtype=object)}), {"c": t}),
     ' (column "c", row 1)'),
    ("from_list", lambda values, t: cv.Vector.from_list(values, type=t), " (at index 1)"),
    ("scalar", lambda values, t: cv.convert_scalar(values[1], t), ""),
    ("arrow string column", lambda values, t: cv.convert_table(
        pd.DataFrame({"c": pd.Series(values, dtype=pd.ArrowDtype(pa.string()))}), {"c": t}), ' (column "c", row 1)'),
]
SIXTEEN_BYTE_VALUES = {"UUID": "5d212a78-cc48-e3b1-4235-b4d91473ee87", "IPADDR": "1.2.3.4",
                       "INT128": "e1671797c52e15f763380b45e841ec32"}


# All-zero bytes are these types' null marker: a valid text reading as them is a value that the
# marker would take, refused like an integer type's least value on a masked form, never made missing.
@pytest.mark.parametrize("form, convert, place", TEXT_FORMS, ids=[f[0] for f in TEXT_FORMS])
@pytest.mark.parametrize("type_name, zero", [("IPADDR", "0.0.0.0"), ("IPADDR", "::"), ("IPADDR", "::ffff:0:0"),
                                             ("UUID", NIL_UUID), ("INT128", "0" * 32)])
def test_a_text_reading_as_the_null_marker_is_refused_naming_it(runtime, form, convert, place, type_name, zero):
    with data_error(f"The value {zero}{place} is outside the range of {type_name}; STRING holds it."):
        convert([SIXTEEN_BYTE_VALUES[type_name], zero], type_name)


@pytest.mark.parametrize("form, convert, place", TEXT_FORMS, ids=[f[0] for f in TEXT_FORMS])
@pytest.mark.parametrize("type_name, bad", [("UUID", "{5d212a78-cc48-e3b1-4235-b4d91473ee87}"),
                                            ("IPADDR", "1.2.3.256"), ("INT128", "1"),
                                            # a NUL is read, never taken as the end of the text
                                            ("UUID", "\x005d212a78-cc48-e3b1-4235-b4d91473ee87"),
                                            ("UUID", "5d212a78-cc48-e3b1-4235-b4d91473ee87\x00junk"),
                                            ("IPADDR", "\x001.2.3.4"), ("IPADDR", "1.2.3.4\x00garbage"),
                                            ("INT128", "\x00zz")])
def test_a_malformed_text_is_refused_naming_it_on_every_form(runtime, form, convert, place, type_name, bad):
    shown = bad.replace("\x00", "\\x00")
    with data_error(f"The value {shown}{place} must be of {type_name} type."):
        convert([SIXTEEN_BYTE_VALUES[type_name], bad], type_name)


# A date, time or decimal is parsed from the whole text: one holding a NUL is no value, never the
# part before the NUL, and the refusal shows the NUL.
ARROW_DICTIONARY_FORM = ("arrow dictionary column", lambda values, t: cv.convert_table(pd.DataFrame({"c": pd.Series(
    pa.array(values).dictionary_encode(), dtype=pd.ArrowDtype(pa.dictionary(pa.int32(), pa.string())))}), {"c": t}),
    ' (column "c", row 1)')
PARSED_TEXT_FORMS = TEXT_FORMS + [
    ("numpy vector", lambda values, t: cv.Vector.from_numpy(np.array(values), type=t), " (at index 1)"),
    ("string column", lambda values, t: cv.convert_table(pd.DataFrame({"c": pd.Series(values, dtype="string")}),
                                                         {"c": t}), ' (column "c", row 1)'),
    ARROW_DICTIONARY_FORM]


@pytest.mark.parametrize("form, convert, place", PARSED_TEXT_FORMS, ids=[f[0] for f in PARSED_TEXT_FORMS])
@pytest.mark.parametrize("type_name, good, bad", [
    ("DATE", "2024-01-01", "2024-01-02\x00junk"),
    ("TIMESTAMP", "2024-01-01 10:00:00", "2024-01-02 10:00:00\x00junk"),
    ("MONTH", "2024-01", "2024-01\x00junk"),
    ("SECOND", "10:00:00", "\x0010:00:00"),
    ("DATETIME", "2024-01-01 10:00:00", "2024-01-02 10:00:00\x00x"),
    ("DATEHOUR", "2024-01-01T10", "2024-01-02\x00junk"),
    ("DECIMAL64(2)", "1.5", "1.5\x00x"),
])
def test_a_parsed_text_holding_a_nul_is_refused_naming_it(runtime, form, convert, place, type_name, good, bad):
    if form == "string column" and type_name.startswith("DECIMAL"):
        pytest.skip("a pandas string column is refused by its dtype given a decimal type")
    shown = bad.replace("\x00", "\\x00")
    with data_error(f"The value {shown}{place} must be of {type_name.split('(')[0]} type."):
        convert([good, bad], type_name)


# The texts of a NumPy array and of an Arrow column given a number type are read as numbers: one
# holding a NUL is no number, never the number before the NUL.
NUMBER_TEXT_FORMS = [f for f in PARSED_TEXT_FORMS if f[0] in ("numpy", "numpy vector", "arrow string column")] + [
    ARROW_DICTIONARY_FORM]


@pytest.mark.parametrize("form, convert, place", NUMBER_TEXT_FORMS, ids=[f[0] for f in NUMBER_TEXT_FORMS])
@pytest.mark.parametrize("type_name, bad", [("DOUBLE", "1.5\x00junk"), ("FLOAT", "2.75\x009"), ("DOUBLE", "\x001.5")])
def test_a_number_text_holding_a_nul_is_refused_naming_it(runtime, form, convert, place, type_name, bad):
    shown = bad.replace("\x00", "\\x00")
    with data_error(f"The value {shown}{place} must be of {type_name} type."):
        convert(["1.5", bad], type_name)


# Refused bytes are shown as Python shows them (b'...', each byte past ASCII or a control byte
# escaped), in a list and alone as in an object column.
@pytest.mark.parametrize("type_name", ["UUID", "INT128"])
@pytest.mark.parametrize("convert, place", [
    (lambda raw, t: cv.Vector.from_list([raw], type=t), " (at index 0)"),
    (lambda raw, t: cv.convert_scalar(raw, t), ""),
    (lambda raw, t: cv.convert_table(pd.DataFrame({"c": pd.Series([raw], dtype=object)}), {"c": t}),
     ' (column "c", row 0)'),
])
def test_refused_bytes_are_shown_as_python_shows_them(runtime, type_name, convert, place):
    raw = b"]!*x\xccH\xe3\x14s\xee\x87"
    with data_error(f"The value {raw!r}{place} must be of {type_name} type."):
        convert(raw, type_name)


@pytest.mark.parametrize("form, convert, place", TEXT_FORMS[:4], ids=[f[0] for f in TEXT_FORMS[:4]])
@pytest.mark.parametrize("type_name", list(SIXTEEN_BYTE_VALUES))
def test_none_and_the_empty_text_stay_null_and_come_back_alike_from_every_method(runtime, form, convert, place,
                                                                                type_name):
    value = SIXTEEN_BYTE_VALUES[type_name]
    given = [value, "", value] if form == "numpy" else [value, None, ""]
    got = convert(given, type_name)
    column = got if isinstance(got, cv.Vector) else got["c"]
    back = [value, "", ""] if form != "numpy" else [value, "", value]
    assert column.to_list() == back
    assert list(column.to_numpy()) == back
    assert list(cv.convert_table({"c": column}, {}).to_pandas()["c"]) == back


# The 16-byte Arrow form carries its own validity: a valid all-zero value is the null marker's and
# refused, a missing one is null, in a column and inside a column of lists alike.
@pytest.mark.parametrize("type_name, shown", [("UUID", NIL_UUID), ("INT128", "0" * 32)])
def test_an_arrow_binary_value_of_zero_bytes_is_refused_a_missing_one_is_null(runtime, type_name, shown):
    one = b"\x01" * 16
    column = pd.Series([one, None, b"\x00" * 16], dtype=pd.ArrowDtype(pa.binary(16)))
    with data_error(f'The value {shown} (column "c", row 2) is outside the range of {type_name}; BLOB holds it.'):
        cv.convert_table(pd.DataFrame({"c": column}), {"c": type_name})
    kept = cv.convert_table(pd.DataFrame({"c": column[:2]}), {"c": type_name})["c"].to_list()
    assert kept[1] == "" and kept[0] != ""
    rows = pd.Series([[one, b"\x00" * 16]], dtype=pd.ArrowDtype(pa.list_(pa.binary(16))))
    with data_error(f'The value {shown} (column "c", row 0) is outside the range of {type_name}; BLOB holds it.'):
        cv.convert_table(pd.DataFrame({"c": rows}), {"c": type_name + "[]"})


# Arrow forms that pyarrow itself cannot cast to 16 bytes are read as they are: texts as texts, bytes
# of another width refused by name and row.
@pytest.mark.parametrize("values, arrow_type, type_name, want", [
    ([SIXTEEN_BYTE_VALUES["UUID"], None], pa.dictionary(pa.int32(), pa.string()), "UUID",
     [SIXTEEN_BYTE_VALUES["UUID"], ""]),
    ([b"\x01" * 16, b"abc"], pa.large_binary(), "UUID", 'The value b\'abc\' (column "c", row 1) is 3 bytes long; '
                                                       'UUID takes 16 bytes.'),
    ([b"\x01" * 16, b"\x01" * 17], pa.large_binary(), "INT128",
     'The value ' + repr(b"\x01" * 17) + ' (column "c", row 1) is 17 bytes long; INT128 takes 16 bytes.'),
    ([None, b"\xff" * 16], pa.binary(16), "IPADDR",
     'The value ' + repr(b"\xff" * 16) + ' (column "c", row 1) must be of IPADDR type.'),
])
def test_an_arrow_16_byte_form_is_read_as_it_is(runtime, values, arrow_type, type_name, want):
    frame = arrow_column(values, arrow_type)
    if isinstance(want, str):
        with data_error(want):
            cv.convert_table(frame, {"c": type_name})
    else:
        assert cv.convert_table(frame, {"c": type_name})["c"].to_list() == want


# A nested row names the element it refuses and the row, as the flat and Arrow list forms do.
@pytest.mark.parametrize("rows, type_name, text", [
    ([["1.2.3.4"], ["1.2.3.4", "0.0.0.0"]], "IPADDR[]",
     "The value 0.0.0.0 (at index 1) is outside the range of IPADDR; STRING holds it."),
    ([[NIL_UUID]], "UUID[]", f"The value {NIL_UUID} (at index 0) is outside the range of UUID; STRING holds it."),
    ([[1], [1, 40000]], "SHORT[]", "The value 40000 (at index 1) is outside the range of SHORT; INT holds it."),
    ([[1], [2, 1.5]], "INT[]", "The value 1.5 (at index 1): Cannot convert float to INT."),
    ([[1], [2, 2.0]], "INT[]", "The value 2.0 (at index 1): Cannot convert float to INT."),
    ([[1], [True]], "INT[]", "The value True (at index 1): Cannot convert bool to INT."),
    ([[datetime.date(2024, 1, 2)], [datetime.time(1)]], "DATE[]",
     "The value datetime.time(1, 0) (at index 1): Cannot convert datetime.time to DATE."),
    ([["1", "a"]], "CHAR[]", "The value '1' (at index 0): Cannot convert str to CHAR."),   # CHAR is a number
])
def test_an_array_row_names_the_element_it_refuses(runtime, rows, type_name, text):
    with data_error(text):
        cv.Vector.from_list(rows, type=type_name)
    with data_error(text.replace("(at index", '(column "c", row')):
        cv.convert_table(pd.DataFrame({"c": pd.Series(rows, dtype=object)}), {"c": type_name})


# INT128 takes texts and 16-byte values, never a number: every int gets one text, whatever its size.
@pytest.mark.parametrize("value", [5, 2**64, -2**100])
@pytest.mark.parametrize("convert", [lambda v: cv.convert_scalar(v, "INT128"),
                                     lambda v: cv.Vector.from_list([v], type="INT128")])
def test_an_int_of_any_size_is_refused_by_int128_with_one_text(runtime, value, convert):
    with data_error("Cannot convert int to INT128."):
        convert(value)


@pytest.mark.parametrize("type_name", list(SIXTEEN_BYTE_VALUES))
def test_an_arrow_text_column_gives_these_types_their_texts_and_nulls(runtime, type_name):
    value = SIXTEEN_BYTE_VALUES[type_name]
    column = pd.Series([value, None, ""], dtype=pd.ArrowDtype(pa.string()))
    assert cv.convert_table(pd.DataFrame({"c": column}), {"c": type_name})["c"].to_list() == [value, "", ""]


# A decimal given FLOAT rounds once to the nearest float on every door; through a double it would
# round twice (16777217.000000000001 would become 16777216, not 16777218).
TWICE_ROUNDED = [(decimal.Decimal("16777217.000000000001"), 16777218.0),
                 (decimal.Decimal("1.000000059604644775390625000001"), 1.0000001192092896)]


@pytest.mark.parametrize("value, nearest", TWICE_ROUNDED)
@pytest.mark.parametrize("door", [
    lambda d: cv.convert_scalar(d, "FLOAT").to_python(),
    lambda d: cv.Vector.from_list([d], type="FLOAT").to_list()[0],
    lambda d: cv.convert_table(pd.DataFrame({"c": pd.Series([d], dtype=object)}), {"c": "FLOAT"}).to_pandas()["c"][0],
    lambda d: cv.convert_table(pd.DataFrame({"c": pd.array([d], dtype=pd.ArrowDtype(pa.decimal128(38, 30)))}),
                               {"c": "FLOAT"}).to_pandas()["c"][0],
    lambda d: cv._global_exec("w = float([0.0]); w[0] = v[0]; w", {"v": cv.Vector.from_list([d], type="DECIMAL128(30)")}).to_list()[0],
    lambda d: cv._global_exec("float(v)", {"v": cv.Vector.from_list([d], type="DECIMAL128(30)")}).to_list()[0],
])
def test_a_decimal_given_float_rounds_once_on_every_door(runtime, value, nearest, door):
    assert float(np.float32(door(value))) == nearest


def test_an_arrow_decimal_column_given_double_is_each_value_rounded_once(runtime):
    values = [decimal.Decimal("3.38525335E-9"), decimal.Decimal("32935.32904602277"), None]
    column = pd.array(values, dtype=pd.ArrowDtype(pa.decimal128(38, 20)))
    got = cv.convert_table(pd.DataFrame({"c": column}), {"c": "DOUBLE"}).to_pandas()["c"].tolist()
    assert got[:2] == [float(v) for v in values[:2]] and np.isnan(got[2])


# The script's `in` looks a decimal up among plain numbers, and a float among integers, as `==`
# compares them: a fraction finds no integer.
@pytest.mark.parametrize("script, want", [
    ("decimal32(7, 2) in [1, 7]", True),
    ("decimal32(7.5, 2) in [1, 7]", False),
    ("decimal32(7.5, 2) in [7.5]", True),
    ("decimal128(7, 30) in [7l]", True),
    ("7.0 in [1, 7]", True),
    ("7.5 in [1, 7]", False),
    ("decimal32([7, 7.5, NULL], 2) in [1, 7, NULL]", [True, False, True]),
    ("[7.0, 1e30, NULL] in [7, NULL]", [True, False, True]),
    ("1.0 in [true]", True),
    ("decimal32(0, 2) in [false]", True),
    ("9.21e18 in [9210000000000000000]", True),
])
def test_a_decimal_or_float_is_found_among_plain_numbers_as_it_equals(runtime, script, want):
    got = cv._global_exec(script)
    assert (got.to_list() if isinstance(want, list) else got.to_python()) == want


# Sets and dictionary keys are looked up by the same rule from the script; from Python a set's `in`
# takes its value as a vector's does, so a fraction among integers is refused there, as a vector's
# `in` refuses it.
@pytest.mark.parametrize("x, held, held_type, want, from_python", [
    ("decimal32(7, 2)", [1, 7], "INT", True, True),
    ("7.0", [1, 7], "LONG", True, True),
    ("7.5", [1, 7], "INT", False, "The value 7.5 is not a whole number, as INT needs; DOUBLE holds it."),
    ("decimal32(7, 2)", [7.0], "DOUBLE", True, True),
])
def test_a_set_or_dictionary_key_is_found_as_it_equals(runtime, x, held, held_type, want, from_python):
    s = cv.convert_set(set(held), held_type)
    d = cv.convert_dictionary({k: 1 for k in held}, held_type, "INT", False)
    assert cv._global_exec(f"{x} in s", {"s": s}).to_python() is want
    assert cv._global_exec(f"{x} in d", {"d": d}).to_python() is want
    if isinstance(from_python, str):
        with pytest.raises(cv.ProgrammingError, match=re.escape(from_python)):
            cv._global_exec(x).to_python() in s
    else:
        assert (cv._global_exec(x).to_python() in s) is from_python


# ---- a text holding a NUL ----

# Every door that stores a text keeps it whole, its NUL too, in every text type and beside missing
# values of any kind: a text cut at its NUL would meet its twin ("a\0b" read as "a") without a word.
def _nul_text_doors(oltp):
    tables = table_door_drivers(oltp)

    def item_writes(type_name, values):
        v = cv.Vector.from_list([None] * len(values), type=type_name)
        for i, value in enumerate(values):
            v[i] = value
        return v.to_list()

    def slice_write(type_name, values):
        v = cv.Vector.from_list([None] * len(values), type=type_name)
        v[0:len(values)] = values
        return v.to_list()

    def two_dimensional_slice_write(type_name, values):
        v = cv.Vector.from_list([None] * len(values), type=type_name)
        column = np.empty((len(values), 1), dtype=object)
        column[:, 0] = values
        v[0:len(values)] = column
        return v.to_list()

    def frame(values):
        return pd.DataFrame({"c": pd.Series(values, dtype=object)})

    return {
        "convert_scalar": lambda t, values: cv.Vector.from_list([cv.convert_scalar(x, t) for x in values],
                                                                 type=t).to_list(),
        "Vector.from_list": lambda t, values: cv.Vector.from_list(values, type=t).to_list(),
        "Vector.from_numpy of objects": lambda t, values: cv.Vector.from_numpy(
            np.array(values, dtype=object), type=t).to_list(),
        "convert_table of a list": lambda t, values: cv.convert_table({"c": values}, {"c": t})["c"].to_list(),
        "convert_table of an object column": lambda t, values: cv.convert_table(frame(values), {"c": t})["c"].to_list(),
        "item write": item_writes,
        "slice write": slice_write,
        "slice write of a 2-d object array": two_dimensional_slice_write,
        "append! of a converted table": lambda t, values: tables["append!"](
            t, cv.Vector.from_list(values, type=t)).to_list(),
        "OLTP insert of a converted vector": lambda t, values: tables["OLTP insert into"](
            t, cv.Vector.from_list(values, type=t)).to_list(),
    }


NUL_TEXTS = [
    (["a\0b", None], ["a\0b", None]),
    (["a\0b", "a"], ["a\0b", "a"]),
    (["\0b", "c"], ["\0b", "c"]),
    ([b"a\0b", b"c"], ["a\0b", "c"]),
]


@pytest.mark.parametrize("type_name, values, stored",
                         [(t, v, s) for t in ("STRING", "SYMBOL", "BLOB") for v, s in NUL_TEXTS], ids=repr)
def test_a_text_holding_a_nul_is_kept_whole_on_every_door(runtime, oltp, type_name, values, stored):
    if type_name == "BLOB":
        stored = [None if x is None else x.encode() for x in stored]
    answers = {}
    for door, write in _nul_text_doors(oltp).items():
        try:
            # A null text reads back as an empty one.
            answers[door] = [None if x in ("", b"") else x for x in write(type_name, list(values))]
        except Exception as e:   # noqa: BLE001 (every door's answer is compared)
            answers[door] = f"{type(e).__name__}: {e}"
    assert answers == {door: stored for door in answers}


@pytest.mark.parametrize("values", [["a\0b"], np.array(["a\0b"], dtype=object), pd.Series(["a\0b"], dtype=object)],
                         ids=["list", "object array", "object Series"])
def test_a_text_holding_a_nul_is_kept_whole_with_no_type_given(runtime, values):
    assert cv.convert_scalar("a\0b").to_python() == "a\0b"
    assert cv.convert_table({"c": values}, {})["c"].to_list() == ["a\0b"]
    assert cv.Vector.from_list(["a\0b", "a"]).to_list() == ["a\0b", "a"]


@pytest.mark.parametrize("written", [["a\0b", D("NaN")], np.array(["a\0b", D("sNaN")], dtype=object),
                                     ["a\0b", math.nan], np.array([["a\0b"], ["c"]], dtype=object)], ids=repr)
def test_a_blob_slice_write_keeps_a_text_holding_a_nul_whole_beside_anything(runtime, written):
    v = cv.Vector.from_list(["x", "y"], type="BLOB")
    v[0:2] = written
    assert v.to_list()[0] == b"a\0b"


UUID_TEXT = "5d212a78-cc48-e3b1-4235-b4d91473ee87"
# Each value door given an engine text; what it gives back as Python values (a matrix flattened).
ENGINE_TEXT_DOORS = {
    "convert_scalar": lambda texts, t: cv.Vector.from_list([cv.convert_scalar(x, t) for x in texts], type=t).to_list(),
    "from_list": lambda texts, t: cv.Vector.from_list(texts, type=t).to_list(),
    "from_dict": lambda texts, t: list(cv.Dictionary.from_dict(dict(enumerate(texts)), key_type="INT",
                                                               val_type=t).to_dict().values()),
    "engine vector column": lambda texts, t: cv.convert_table({"c": cv.Vector.from_list(texts)}, {"c": t})["c"].to_list(),
    "engine matrix": lambda texts, t: [x for row in cv.convert_matrix(cv.convert_matrix([texts], "STRING"), t).to_list()
                                       for x in row],
}


# An engine text is read on every value door as the Python str of it is: a date's, an address's or
# a UUID's text is that value, a STRING given BLOB its bytes; one that is none of the type's values is
# refused as the Python str is.
@pytest.mark.parametrize("door", sorted(ENGINE_TEXT_DOORS))
@pytest.mark.parametrize("type_name, texts", [
    ("DATE", ["2024.01.02", "2024.01.03"]),
    ("UUID", [UUID_TEXT, UUID_TEXT]),
    ("IPADDR", ["192.168.1.1", "::1"]),
    ("INT128", ["e1671797c52e15f763380b45e841ec32", "e1671797c52e15f763380b45e841ec33"]),
    ("BLOB", ["ab", "cd"]),
    ("UUID", [UUID_TEXT, "zz"]),
])
def test_an_engine_text_is_read_as_its_python_str(runtime, door, type_name, texts):
    convert = ENGINE_TEXT_DOORS[door]
    try:
        want = cv.Vector.from_list(texts, type=type_name).to_list()
    except cv.DataError:
        with pytest.raises(cv.DataError, match=re.escape("The value zz")):
            convert([cv.String(x) for x in texts], type_name)
        return
    assert convert([cv.String(x) for x in texts], type_name) == want


def _item_written(value, type_name):
    v = cv.Vector.from_list([None], type=type_name)
    v[0] = value
    return v[0]


def _dictionary_value(value, type_name):
    d = cv.Dictionary.from_dict({"a": None}, key_type="STRING", val_type=type_name)
    d["a"] = value
    return d["a"]


def _appended(value, type_name):
    v = cv.Vector.from_list([], type=type_name)
    cv._append_(v, value)
    return v[0]


ONE_VALUE_DOORS = {
    "convert_scalar": lambda value, type_name: cv.convert_scalar(value, type_name),
    "from_list": lambda value, type_name: cv.Vector.from_list([value], type=type_name)[0],
    "convert_table": lambda value, type_name: cv.convert_table({"c": [value]}, {"c": type_name})["c"][0],
    "item write": _item_written,
    "dictionary value": _dictionary_value,
    "_append_": _appended,
}


# A null of a dated type is no time of day on any door, as a null BOOL is no number: refused by its
# kind. NaT, Python's missing moment, is the null of a time of day on every door.
@pytest.mark.parametrize("door", sorted(ONE_VALUE_DOORS))
@pytest.mark.parametrize("type_name", ["SECOND", "MINUTE", "TIME"])
@pytest.mark.parametrize("value, refused", [
    (lambda: cv.Date(), True),
    (lambda: cv.Timestamp(), True),
    (lambda: pd.NaT, False),
    (lambda: np.datetime64("NaT"), False),
    (lambda: np.datetime64("NaT", "ms"), False),
], ids=["Date()", "Timestamp()", "pd.NaT", "np NaT", "np NaT ms"])
def test_a_null_moment_given_a_time_of_day_gets_one_answer_on_every_door(runtime, door, type_name, value, refused):
    if refused:
        with pytest.raises(Exception) as refusal:
            ONE_VALUE_DOORS[door](value(), type_name)
        assert str(value().type) in str(refusal.value) and type_name in str(refusal.value)
    else:
        held = ONE_VALUE_DOORS[door](value(), type_name)
        assert held.to_python() is None and str(held.type) == type_name


# Such a null among other values is named at its place, as a refused value is (in an object column
# the text named an empty value: `The value  (column "c", row 0) must be of SECOND type.`).
@pytest.mark.parametrize("convert, text", [
    (lambda: cv.Vector.from_list([None, cv.Date()], type="SECOND"), "Can't cast DATE (at index 1) to SECOND."),
    (lambda: cv.convert_table(pd.DataFrame({"c": pd.Series([cv.Date()], dtype=object)}), {"c": "SECOND"}),
     'Can\'t cast DATE (column "c", row 0) to SECOND.'),
    (lambda: cv.Vector.from_numpy(np.array([1, cv.Timestamp()], dtype=object), type="MINUTE"),
     "Can't cast TIMESTAMP (at index 1) to MINUTE."),
])
def test_a_null_moment_among_values_given_a_time_of_day_is_named_at_its_place(runtime, convert, text):
    with data_error(text):
        convert()


NAT_FORMS = {
    "[pd.NaT]": lambda: [pd.NaT],
    "[NaT, None]": lambda: [np.datetime64("NaT", "ns"), None],
    "datetime64[ns] array": lambda: np.array(["NaT"], dtype="datetime64[ns]"),
    "datetime64[D] array": lambda: np.array(["NaT"], dtype="datetime64[D]"),
    "Series": lambda: pd.Series([pd.NaT]),
}


NAT_WRITES = {
    "slice write": lambda v, nats: v.__setitem__(slice(0, len(nats)), nats),
    "positions write": lambda v, nats: v.__setitem__(list(range(len(nats))), nats),
    "mask write": lambda v, nats: v.__setitem__([True] * len(nats) + [False] * (2 - len(nats)), nats),
    "_append_": lambda v, nats: cv._append_(v, nats),
}


# NaT, Python's missing moment, is the null of a time of day in every form and on every write, as a
# single NaT is (a list, an array or a Series of them read by itself was null moments, which a
# time-of-day vector refused).
@pytest.mark.parametrize("write", list(NAT_WRITES))
@pytest.mark.parametrize("form", list(NAT_FORMS))
@pytest.mark.parametrize("type_name", ["SECOND", "MINUTE", "TIME", "NANOTIME"])
def test_nat_in_any_form_is_the_null_of_a_time_of_day(runtime, type_name, form, write):
    nats = NAT_FORMS[form]()
    v = cv.Vector.from_list([3600, 7200] if type_name == "SECOND" else [1, 2], type=type_name)
    before = v.to_list()
    NAT_WRITES[write](v, nats)
    n = len(nats)
    want = before + [None] * n if write == "_append_" else [None] * n + before[n:]
    assert str(v.type) == type_name and v.to_list() == want


@pytest.mark.parametrize("door", sorted(FRAME_DOORS))
@pytest.mark.parametrize("type_name", ["SECOND", "MINUTE", "TIME", "NANOTIME"])
def test_a_frames_column_of_nat_is_the_null_of_a_time_of_day_on_every_append_door(runtime, door, type_name):
    frame = pd.DataFrame({"c": [pd.NaT, pd.NaT]})
    got = FRAME_DOORS[door](type_name, frame)
    assert got == [None, None]


MOMENT_APPEND_DOORS = {
    **{door: FRAME_DOORS[door] for door in ("convert_stream_table", "append! by _global_call", "_append_")},
    "Session.call": frame_appended(lambda t, frame: cv.Session().call("append!", t, frame)),
}


# A frame's seconds column (pandas keeps NumPy's days so too) past 2038, DATETIME's last year, is
# held by a DATE, TIMESTAMP or NANOTIMESTAMP column on every append door from Python, as
# convert_stream_table takes it given the type: read for the column as the TIMESTAMP that holds
# each second; before, every door but the typed one refused it as past DATETIME. A DATETIME column
# still refuses it.
@pytest.mark.parametrize("door", list(MOMENT_APPEND_DOORS))
@pytest.mark.parametrize("unit, text, type_name, want", [
    ("s", "2050-01-02", "DATE", datetime.date(2050, 1, 2)),
    ("D", "2050-01-02", "DATE", datetime.date(2050, 1, 2)),
    ("s", "2050-01-02T00:00:01", "TIMESTAMP", datetime.datetime(2050, 1, 2, 0, 0, 1)),
    ("s", "1800-01-02T00:00:01", "TIMESTAMP", datetime.datetime(1800, 1, 2, 0, 0, 1)),
    ("D", "2050-01-02", "NANOTIMESTAMP", np.datetime64("2050-01-02", "ns")),
    ("s", "2050-01-02", "DATETIME", "outside the range of DATETIME"),
])
def test_a_frames_seconds_past_2038_are_held_by_a_column_that_holds_them(runtime, door, unit, text, type_name, want):
    frame = pd.DataFrame({"c": pd.Series(np.array([text, "NaT"], dtype=f"datetime64[{unit}]"))})
    if isinstance(want, str):
        with pytest.raises(Exception, match=re.escape(want)):
            MOMENT_APPEND_DOORS[door](type_name, frame)
        return
    got = MOMENT_APPEND_DOORS[door](type_name, frame)
    if type_name == "NANOTIMESTAMP":
        got = [None if g is None else np.datetime64(g, "ns") for g in got]
    assert got == [want, None]


def _matrix_item_written(value, type_name):
    if type_name.startswith("DECIMAL"):
        pytest.skip("no decimal matrix")
    m = cv.convert_matrix(np.zeros((1, 2)), type_name)
    m[0, 1] = value
    return m.to_numpy()[0][1].item()


BIG_INT_DOORS = {
    **ONE_VALUE_DOORS,
    "slice write": lambda value, type_name: _written_slice(value, type_name),
    "dictionary key": lambda value, type_name: next(iter(_dictionary_with_key(value, type_name).to_dict())),
    "matrix item write": _matrix_item_written,
}


def _written_slice(value, type_name):
    v = cv.Vector.from_list([None, None], type=type_name)
    v[0:2] = [value, 1]
    return v[0]


def _dictionary_with_key(value, type_name):
    if type_name.startswith("DECIMAL"):
        pytest.skip("no decimal key type")
    d = cv.Dictionary.from_dict({}, key_type=type_name, val_type="INT")
    d[value] = 1
    return d


# An int past 64 bits written into a float or decimal place is read for the place, as the typed
# conversions read it (the write doors refused it as past LONG); `in` looks for it so too.
@pytest.mark.parametrize("door", list(BIG_INT_DOORS))
@pytest.mark.parametrize("value, type_name", [
    (2**70, "DOUBLE"), (-2**70, "FLOAT"), (2**70, "DECIMAL128(2)"), (2**64, "DOUBLE"),
])
def test_an_int_past_64_bits_is_read_for_a_float_or_decimal_place_on_every_door(runtime, door, value, type_name):
    want = cv.convert_scalar(value, type_name).to_python()
    got = BIG_INT_DOORS[door](value, type_name)
    assert (got.to_python() if hasattr(got, "to_python") else got) == want
    assert value in cv.Vector.from_list([want], type=type_name)


TRUTH_COLUMNS = {
    "bool": lambda: pd.Series([True, False]),
    "boolean": lambda: pd.Series([True, None], dtype="boolean"),
    "ArrowDtype bool": lambda: pd.Series([True, False], dtype=pd.ArrowDtype(pa.bool_())),
    "object": lambda: pd.Series([True, False], dtype=object),
}


# A frame's column of truth values is refused by a decimal column on every append door from Python,
# as convert_stream_table given the type refuses it; the append doors took it as 1.00 and 0.00.
@pytest.mark.parametrize("door", list(MOMENT_APPEND_DOORS))
@pytest.mark.parametrize("column", list(TRUTH_COLUMNS))
@pytest.mark.parametrize("type_name", ["DECIMAL32(2)", "DECIMAL64(4)", "DECIMAL128(8)"])
def test_a_frames_truth_values_are_refused_by_a_decimal_column_on_every_append_door(runtime, door, column, type_name):
    frame = pd.DataFrame({"c": TRUTH_COLUMNS[column]()})
    kind = type_name.split("(")[0]
    with pytest.raises(cv.DataError, match=rf"(The value True \(column \"c\", row 0\) must be of {kind} type|"
                                           rf"Cannot convert pandas dtype boolean to {kind})\.$"):
        MOMENT_APPEND_DOORS[door](type_name, frame)


ROW_WRITES = {
    "slice write": lambda v, rows: v.__setitem__(slice(0, len(rows)), rows),
    "write by positions": lambda v, rows: v.__setitem__(list(range(len(rows))), rows),
    "_append_": cv._append_,
}


# Rows of truth values only, written into or appended to an array vector of decimals, are refused as
# a plain decimal vector's write refuses each (they were read as BOOL[] and taken as 1.00 and 0.00);
# the engine's own BOOL is 1 and 0, as an item write takes it.
@pytest.mark.parametrize("door", list(ROW_WRITES))
@pytest.mark.parametrize("type_name", ["DECIMAL32(2)[]", "DECIMAL64(2)[]", "DECIMAL128(2)[]"])
@pytest.mark.parametrize("rows, held", [
    ([[True]], "The value True (at index 0): Cannot convert bool to {}."),
    ([[np.True_, np.False_]], "The value np.True_ (at index 0): Cannot convert bool to {}."),
    ([[D("1.5")], [False]], "The value False (at index 1): Cannot convert bool to {}."),
    ([[cv.Bool(True), cv.Bool(False)]], [[D("1.00"), D("0.00")]]),
])
def test_truth_values_in_rows_are_refused_by_an_array_vector_of_decimals(runtime, door, type_name, rows, held):
    v = cv.Vector.from_list([[None] * len(row) for row in rows], type=type_name)
    before = v.to_list()
    if isinstance(held, str):
        with pytest.raises(cv.DataError, match=re.escape(held.format(type_name.split("(")[0])) + "$"):
            ROW_WRITES[door](v, rows)
        assert v.to_list() == before
    else:
        ROW_WRITES[door](v, rows)
        assert v.to_list()[-len(rows):] == held


def _array_row_written(value, type_name):
    v = cv.Vector.from_list([[None, None]], type=type_name + "[]")
    v[0:1] = [[1, value]]
    return v[0]


# Such an int a decimal place can't hold is refused naming the place's own type and scale, and the
# decimal type that would hold it at that scale, on every door alike (the write doors named scale 0,
# and DECIMAL128(20) was refused by several error classes).
@pytest.mark.parametrize("door", list(BIG_INT_DOORS) + ["array row write"])
@pytest.mark.parametrize("value, type_name, text", [
    (-2**70, "DECIMAL32(2)", "is outside the range of DECIMAL32(2); DECIMAL128(2) holds it."),
    (2**70, "DECIMAL64(4)", "is outside the range of DECIMAL64(4); DECIMAL128(4) holds it."),
    (2**70, "DECIMAL128(20)", "is outside the range of DECIMAL128(20); no engine decimal type holds it at that scale."),
])
def test_an_int_past_64_bits_a_decimal_place_cant_hold_is_refused_naming_its_scale(runtime, door, value, type_name, text):
    write = _array_row_written if door == "array row write" else BIG_INT_DOORS[door]
    with pytest.raises(cv.DataError, match=rf"^The value {value}( \((at index|column \"c\", row) \d\))? {re.escape(text)}$"):
        write(value, type_name)


MIXED_SCALES = [D("1.5"), D("2.25"), None]
MIXED_SCALE_DOORS = {
    "convert_table of a frame": lambda: cv.convert_table(pd.DataFrame({"c": MIXED_SCALES}), {}),
    "convert_table of a dict": lambda: cv.convert_table({"c": MIXED_SCALES}, {}),
    "append! in a script": lambda: cv._global_exec("append!(t, f)", {
        "t": cv.create_stream_table({"c": "DECIMAL64(4)"}, 0, 0), "f": pd.DataFrame({"c": MIXED_SCALES})}),
    "Session.exec": lambda: cv.Session().exec("f", {"f": pd.DataFrame({"c": MIXED_SCALES})}),
}


# A column of Decimals of several scales given no type is refused naming the column and its scales,
# on every door that reads it untyped (the text named an ArrayVector nobody made); given a type, or
# appended by _append_ to a table's decimal column, it is taken.
@pytest.mark.parametrize("door", list(MIXED_SCALE_DOORS))
def test_a_column_of_decimals_of_several_scales_given_no_type_is_refused_naming_them(runtime, door):
    with pytest.raises(cv.DataError, match=re.escape(
            'The column "c" holds Decimals of the scales 1 and 2, and no type is given for it: give it a decimal type '
            '(convert_table(data, {"c": "DECIMAL64(2)"}), or append it to a table\'s column by _append_), or Decimals '
            'of one scale.') + "$"):
        MIXED_SCALE_DOORS[door]()
    t = cv.create_stream_table({"c": "DECIMAL64(4)"}, 0, 0)
    cv._append_(t, pd.DataFrame({"c": MIXED_SCALES}))
    assert cv._global_exec("exec c from t", {"t": t}).to_list() == [D("1.5000"), D("2.2500"), None]


# Rows appended to an array vector of decimals are read as its item write reads them: Decimals of
# several scales or beside an int in a row were refused as ANY values, and a row of None appended
# as an empty row.
@pytest.mark.parametrize("rows, held", [
    ([[D("1.5"), D("2.25")]], [[D("1.50"), D("2.25")]]),
    ([[D("1.5"), 2]], [[D("1.50"), D("2.00")]]),
    ([[None]], [[None]]),
    ([[1.555], [D("1.25")]], [[D("1.56")], [D("1.25")]]),
])
def test_rows_appended_to_an_array_vector_of_decimals_are_read_as_its_write_reads_them(runtime, rows, held):
    appended = cv.Vector.from_list([[D("0")]], type="DECIMAL64(2)[]")
    cv._append_(appended, rows)
    written = cv.Vector.from_list([[D("0")] * len(row) for row in rows], type="DECIMAL64(2)[]")
    written[0:len(rows)] = rows
    assert appended.to_list() == [[D("0.00")]] + held
    assert written.to_list() == held
