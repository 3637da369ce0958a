"""Operators and protocol methods of the wrapper family."""
import copy
import json
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from fresh_process import run_fresh


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def vec(values, type=None):
    return cv.Vector.from_list(list(values), type=type)


# ---- arithmetic, comparison and bitwise operators ----

OPERATOR_CASES = [
    # (expression, expected Python value of the wrapped result)
    (lambda: cv.Int(5) + cv.Int(2), 7),
    (lambda: cv.Int(5) + 1, 6),
    (lambda: 1 + cv.Int(5), 6),
    (lambda: cv.Int(5) - 2, 3),
    (lambda: 2 - cv.Int(5), -3),
    (lambda: cv.Int(5) * 3, 15),
    (lambda: 3 * cv.Int(5), 15),
    (lambda: cv.Int(7) / 2, 3.5),
    (lambda: 7 / cv.Int(2), 3.5),
    (lambda: cv.Int(7) // 2, 3),
    (lambda: cv.Int(-7) // 2, -4),
    (lambda: 7 // cv.Int(2), 3),
    (lambda: cv.Int(7) % 3, 1),
    (lambda: 7 % cv.Int(3), 1),
    (lambda: cv.Int(2) ** 3, 8),
    (lambda: 2 ** cv.Int(3), 8),
    (lambda: cv.Int(1) < 2, True),
    (lambda: cv.Int(2) <= 2, True),
    (lambda: cv.Int(1) > 2, False),
    (lambda: cv.Int(3) >= 2, True),
    (lambda: cv.Int(1) == cv.Int(1), True),
    (lambda: cv.Int(1) != cv.Int(1), False),
    (lambda: 2 > cv.Int(1), True),
    (lambda: cv.Int(6) & 3, 2),
    (lambda: 6 & cv.Int(3), 2),
    (lambda: cv.Int(6) | 3, 7),
    (lambda: 6 | cv.Int(3), 7),
    (lambda: cv.Int(6) ^ 3, 5),
    (lambda: 6 ^ cv.Int(3), 5),
    (lambda: -cv.Int(5), -5),
    (lambda: abs(cv.Int(-5)), 5),
    (lambda: cv.String("ab") + cv.String("cd"), "abcd"),
]


@pytest.mark.parametrize("expression, expected", OPERATOR_CASES)
def test_operators(expression, expected):
    result = expression()
    assert isinstance(result, cv.Constant)
    assert result.to_python() == expected


def test_comparison_gives_a_bool_wrapper():
    result = cv.Int(1) == cv.Int(1)
    assert type(result) is cv.Bool
    assert repr(result) == "Bool(true)"
    elementwise = vec([1, 2, 3]) == 2
    assert isinstance(elementwise, cv.Vector)
    assert elementwise.to_list() == [False, True, False]


def test_an_operand_the_converter_refuses_gives_not_implemented():
    assert cv.Int(5).__add__(object()) is NotImplemented
    assert cv.Int(5).__rsub__(object()) is NotImplemented
    with pytest.raises(TypeError):
        cv.Int(5) + object()


# (operand, the conversion's refusal): a NumPy or pandas value the conversion refuses would otherwise answer the
# reflected operation itself, element by element over the engine value (`==` all False, silently).
NUMPY_OPERANDS_REFUSED = [
    (np.longdouble(1), "Cannot convert float128 to Scalar as it is an unsupported numpy dtype."),
    (np.array([1.0, 1.0], dtype=np.longdouble), "Cannot convert from numpy dtype float128."),
    (np.array([1 + 2j, 1]), "Cannot convert from numpy dtype complex128."),
    (np.complex128(1), "Cannot convert complex128 to Scalar as it is an unsupported numpy dtype."),
    (np.timedelta64(1, "s"), "Cannot convert timedelta64[s] to Scalar as it is an unsupported numpy dtype."),
    (pd.Series([1 + 0j, 2 + 0j]), "Cannot convert from numpy dtype complex128."),
    (pd.Index([1 + 0j, 2 + 0j]), "Cannot convert from numpy dtype complex128."),
]
OPERATIONS = {"==": lambda a, b: a == b, "!=": lambda a, b: a != b, "<": lambda a, b: a < b,
              "+": lambda a, b: a + b}


@pytest.mark.parametrize("operation", OPERATIONS.values(), ids=OPERATIONS.keys())
@pytest.mark.parametrize("operand, refusal", NUMPY_OPERANDS_REFUSED,
                         ids=["longdouble", "longdouble array", "complex array", "complex", "timedelta64",
                              "complex Series", "complex Index"])
@pytest.mark.parametrize("make", [lambda: vec([1.0, 2.0]), lambda: cv.Double(1.0)], ids=["vector", "scalar"])
def test_a_numpy_operand_the_converter_refuses_raises_the_refusal(make, operand, refusal, operation):
    with pytest.raises(cv.DataError) as error:
        operation(make(), operand)
    assert str(error.value) == refusal
    if isinstance(operand, np.longdouble):   # the reflected operation too (whose own operator defers)
        with pytest.raises(cv.DataError, match=re.escape(refusal)):
            operation(operand, make())


@pytest.mark.parametrize(
    "expression",
    [lambda: cv.String("a") + cv.Int(1), lambda: cv.Int(1) + cv.String("a"), lambda: -cv.String("a")],
)
def test_operand_types_the_engine_refuses_raise_not_implemented_error(expression):
    with pytest.raises(NotImplementedError, match="Incompatible type"):
        expression()


# ---- truth value and int conversion ----

@pytest.mark.parametrize(
    "make",
    [lambda: cv.Int(1), lambda: cv.Double(1.0), lambda: vec([1]), lambda: cv.INT, lambda: cv.String("x"),
     lambda: cv.Table.from_pandas(__import__("pandas").DataFrame({"a": [1]}))],
)
def test_truth_value_is_refused(make):
    with pytest.raises(cv.NotSupportedError, match=re.escape("The truth value of a Constant is ambigous.")):
        bool(make())


@pytest.mark.parametrize("make", [lambda: cv.Double(1.5), lambda: vec([1]), lambda: cv.String("1")])
def test_int_conversion_is_refused(make):
    with pytest.raises(cv.NotSupportedError, match="Conversion to python int is not supported."):
        int(make())


# ---- item access ----

def test_item_reading_with_ints_slices_and_masks():
    v = vec([10, 20, 30, 40])
    assert v[1].to_python() == 20
    assert v[1:3].to_list() == [20, 30]
    assert v[1:10:2].to_list() == [20, 40]
    mask = cv.Vector.from_list([True, False, True, False])
    assert v[mask].to_list() == [10, 30]


# A slice's step selects as on a list, reversed and stepped alike, from a vector's items, a table's
# rows and a matrix's columns (or rows and columns given both).
STEPPED_SLICES = [slice(None, None, -1), slice(1, 5, 2), slice(None, None, 2), slice(4, 1, -2), slice(1, 5, -1),
                  slice(-1, -4, -1), slice(10, 0, -3), slice(-10, None, 3), slice(2, 3, 1)]


@pytest.mark.parametrize("key", STEPPED_SLICES, ids=repr)
def test_a_slice_step_reads_as_on_a_list(key):
    items = [10, 20, 30, 40, 50]
    assert vec(items)[key].to_list() == items[key]
    table = cv.convert_table({"a": items}, {"a": "INT"})
    assert table[key].to_pandas()["a"].tolist() == items[key]
    grid = np.arange(20).reshape(4, 5)
    matrix = cv.Matrix.from_numpy(grid)
    assert matrix[key].to_numpy().tolist() == grid[:, key].tolist()
    assert matrix[key, 1:4].to_numpy().tolist() == grid[key, 1:4].tolist()


# A table holding an array column gives its rows for every selector a table takes, the array
# column's rows picked with the others (it was refused as an array vector).
ROW_SELECTORS = STEPPED_SLICES + [[3, 0, 3], np.array([4, 1]), [True, False, True, False, True],
                                  np.array([False, True, False, True, True])]


@pytest.mark.parametrize("key", ROW_SELECTORS, ids=repr)
def test_a_table_with_an_array_column_takes_every_row_selector(key):
    ids, rows = [1, 2, 3, 4, 5], [[1], [2, 3], [], [4], [5, 6, 7]]
    picked = np.arange(5)[np.asarray(key) if isinstance(key, list) else key].tolist()
    table = cv.convert_table({"a": ids, "c": rows}, {"a": "INT", "c": "INT[]"})
    selected = table[cv.Vector.from_list(key) if isinstance(key, list) else key]
    assert selected["a"].to_list() == [ids[i] for i in picked]
    assert selected["c"].to_list() == [rows[i] for i in picked]


def test_a_script_reads_a_table_with_an_array_column_at_positions():
    table = cv.convert_table({"a": [1, 2], "c": [[1], [2, 3]]}, {"a": "INT", "c": "INT[]"})
    assert cv._global_exec("t[[1, 0]]", {"t": table})["c"].to_list() == [[2, 3], [1]]


@pytest.mark.parametrize("key", STEPPED_SLICES, ids=repr)
@pytest.mark.parametrize("type, items, given", [
    ("INT", [1, 2, 3, 4, 5], [91, 92, 93, 94, 95]),
    ("STRING", ["a", "b", "c", "d", "e"], ["v", "w", "x", "y", "z"]),
    ("BLOB", [b"a", b"b", b"c", b"d", b"e"], [b"v\0", b"w", b"x", b"y", b"z"]),
])
def test_a_slice_step_writes_as_on_a_list(key, type, items, given):
    expected = list(items)
    values = given[:len(expected[key])]
    expected[key] = values
    v = vec(items, type)
    v[key] = values
    assert v.to_list() == expected


def test_a_stepped_slice_write_of_another_length_is_refused_with_the_count_it_selects():
    v = vec([1, 2, 3])
    with pytest.raises(cv.ProgrammingError, match=re.escape("The value has 3 elements but the index selects 2.")):
        v[0:3:2] = [7, 8, 9]
    assert v.to_list() == [1, 2, 3]


# A value written into itself (or a vector of positions that is the target) is read from a copy, as
# a list copies itself given to its own slice: never from items the write already overwrote.
@pytest.mark.parametrize("type, items", [("INT", [1, 2, 3, 4, 5, 6]), ("STRING", list("abcdef"))])
@pytest.mark.parametrize("key", [slice(None, None, -1), [5, 4, 3, 2, 1, 0], slice(None, None, 1)], ids=repr)
def test_a_value_written_into_its_own_slice_is_read_whole_first(type, items, key):
    v = vec(items, type)
    v[key if isinstance(key, slice) else vec(key)] = v
    expected = list(items)
    if isinstance(key, slice):
        expected[key] = list(items)
    else:
        for position, item in zip(key, items):
            expected[position] = item
    assert v.to_list() == expected


def test_a_matrix_or_positions_written_into_themselves_are_read_whole_first():
    matrix = cv.Matrix.from_numpy(np.arange(6).reshape(2, 3))
    matrix[::-1] = matrix
    assert matrix.to_numpy().tolist() == [[2, 1, 0], [5, 4, 3]]
    positions = vec([2, 0, 1], "INT")
    positions[positions] = vec([7, 8, 9], "INT")
    assert positions.to_list() == [8, 9, 7]


class _One:
    def __index__(self):
        return 1


# A slice's bounds are read as a list reads them, whatever its step: the least LONG is a number
# (never an open bound), a bool or an __index__ object an integer, a huge bound clamped.
@pytest.mark.parametrize("start, stop", [
    (None, -2**63), (-2**63, -2**63), (None, np.int64(-2**63)), (-2**63, None), (True, None), (_One(), None),
    (10**30, None), (None, -10**30), (-10**30, 10**30), (3, 1), (-2, None), (cv.Int(1), None), (None, cv.Long(-2)),
], ids=repr)
@pytest.mark.parametrize("step", [None, 1, 2, -1])
def test_slice_bounds_read_as_on_a_list(start, stop, step):
    items = [10, 20, 30, 40, 50]
    plain = lambda bound: bound.to_python() if isinstance(bound, cv.Constant) else bound
    expected = items[slice(plain(start), plain(stop), step)]
    key = slice(start, stop, step)
    assert vec(items, "INT")[key].to_list() == expected
    assert cv.convert_table({"a": items}, {"a": "INT"})[key].to_pandas()["a"].tolist() == expected
    if step in (None, 1):
        rows = cv.ArrayVector.from_list([[item] for item in items], type="INT[]")[key].to_list()
        assert rows == [[item] for item in expected]
    written = vec(items, "INT")
    if expected:
        written[key] = [0] * len(expected)
        assert written.to_list().count(0) == len(expected)
    else:
        with pytest.raises(cv.ProgrammingError, match="The value has 5 elements but the index selects 0."):
            written[key] = [1, 2, 3, 4, 5]
        assert written.to_list() == items


@pytest.mark.parametrize("bound", [2.0, "a", cv.Double(1.0)], ids=repr)
def test_a_slice_bound_a_list_refuses_is_refused(bound):
    for key in (slice(bound, None), slice(bound, None, 2)):
        with pytest.raises(TypeError, match="slice indices must be integers"):
            vec([1, 2, 3])[key]


# A slice among a dictionary's keys is refused, read and written: its bounds are never keys.
@pytest.mark.parametrize("key", [slice(1, 3), slice(None), slice(None, None, -1), (slice(1, 2), 1)], ids=repr)
def test_a_dictionary_refuses_a_slice(key):
    d = cv.Dictionary.from_dict({1: 10, 2: 20})
    refusal = "A dictionary takes no slice"
    with pytest.raises(cv.ProgrammingError, match="__getitem__. " + refusal):
        d[key]
    with pytest.raises(cv.ProgrammingError, match="__setitem__. " + refusal):
        d[key] = 5
    assert d.to_dict() == {1: 10, 2: 20}


# A step of 0 is refused as on a list; where no step can be walked (an array vector reads a range
# only, a pair), a step other than 1 is refused, never read as 1.
@pytest.mark.parametrize("make, walks", [
    (lambda: vec([1, 2, 3]), True), (lambda: cv.ArrayVector.from_list([[1], [2, 3]], type="INT[]"), False),
    (lambda: cv._global_exec("1:3"), False),
], ids=["vector", "array vector", "pair"])
def test_a_slice_step_never_reads_as_1(make, walks):
    value = make()
    with pytest.raises(ValueError, match="slice step cannot be zero"):
        value[::0]
    if not walks:
        with pytest.raises(cv.ProgrammingError, match=re.escape("__getitem__. A slice of step -1 selects from a vector, "
                                                                "a table or a matrix only")):
            value[::-1]
        with pytest.raises(cv.ProgrammingError, match=re.escape("__setitem__. A slice of step 2 selects")):
            value[::2] = [1]


def test_item_assignment_with_a_mask():
    v = vec([10, 20, 30, 40])
    v[cv.Vector.from_list([True, False, True, False])] = 0
    assert v.to_list() == [0, 20, 0, 40]
    v[1] = 5
    assert v.to_list() == [0, 5, 0, 40]


def test_matrix_keys_and_mask_assignment():
    m = cv.Matrix.from_numpy(np.array([[1, 2, 3], [4, 5, 6]], dtype=np.int64))
    assert m[1, 2].to_python() == 6
    assert m[0:2, 1].to_list() == [2, 5]
    m[m > 4] = 0
    assert type(m) is cv.Matrix
    assert repr(m.form) == "DataForm(MATRIX, val=3)"
    assert m.to_numpy().tolist() == [[1, 2, 3], [4, 0, 0]]


def test_item_errors():
    v = vec([1, 2, 3])
    with pytest.raises(cv.ProgrammingError, match=re.escape("Invalid Index for method __getitem__. ")):
        v[100]
    with pytest.raises(cv.ProgrammingError, match=re.escape("Invalid Index for method __setitem__.")):
        v[100] = 1
    with pytest.raises(cv.DataError):
        v[object()]


def test_membership():
    v = vec([1, 2, 3])
    assert 2 in v
    assert 5 not in v
    with pytest.raises(cv.DataError, match=re.escape("Cannot convert <class 'list'> to Scalar")):
        [1, 2] in v


# (container, a value in it, a value not in it)
MEMBERSHIP_CASES = {
    "vector": (lambda: vec([1, 2, 3]), 2, 5),
    "text vector": (lambda: vec(["a", "b"]), "a", "c"),
    "pair": (lambda: cv._global_exec("1:3"), 3, "a"),
    "set": (lambda: cv.Set.from_set({1, 2}), 1, 3),
    "dictionary": (lambda: cv.Dictionary.from_dict({"amt": 1}), "amt", "qty"),
    "matrix": (lambda: cv.Matrix.from_numpy(np.array([[1, 2], [3, 4]])), 4, 5),
    "scalar": (lambda: cv.Int(1), 1, 2),
}


@pytest.mark.parametrize("make, present, absent", MEMBERSHIP_CASES.values(), ids=MEMBERSHIP_CASES)
def test_containers_answer_in(make, present, absent):
    container = make()
    assert present in container
    assert absent not in container


TABLE_FORMS = {
    "table": lambda frame: cv.convert_table(frame, {}),
    "stream table": lambda frame: cv.convert_stream_table(frame, {}),
}


@pytest.mark.parametrize("make", TABLE_FORMS.values(), ids=TABLE_FORMS)
@pytest.mark.parametrize("probe", ["IF2404", "amt", 1])
def test_a_table_refuses_in_and_names_what_answers(make, probe):
    table = make(pd.DataFrame({"sym": ["IF2404"], "amt": [1.0]}))
    message = ("A table does not answer 'in': test a column, as 'x in table[\"sym\"]', "
               "or its column names, as 'name in table.types'.")
    with pytest.raises(TypeError, match=re.escape(message)):
        probe in table
    # What the message names answers.
    assert "IF2404" in table["sym"] and "IF2405" not in table["sym"]
    assert "amt" in table.types and "qty" not in table.types


# A text holding a NUL, converted, would end at it and name "a": a column read, an `in` or a
# comparison answered for "a", which nobody gave. Each method refuses it, as a dictionary's does.
NUL_TEXT = "a\x00junk"
NUL_READ_AS = "'a\\x00junk' holds a NUL character, where a name ends: read as a name, it would be a."
NUL_DOORS = {
    "table column read": (lambda: nul_table()[NUL_TEXT], "Invalid Index for method __getitem__. The column name "),
    "table columns read": (lambda: nul_table()[["b", NUL_TEXT]], "Invalid Index for method __getitem__. The column name "),
    "table column write": (lambda: nul_table().__setitem__(NUL_TEXT, [5, 6]),
                           "Invalid Index for method __setitem__. The column name "),
    "in a set": (lambda: NUL_TEXT in cv.convert_set({"a", "b"}, None), "Invalid Index for method __contains__. The value "),
    "in a SYMBOL vector": (lambda: NUL_TEXT in vec(["a", "b"], "SYMBOL"), "Invalid Index for method __contains__. The value "),
    "in a STRING vector": (lambda: NUL_TEXT in vec(["a", "b"], "STRING"), "Invalid Index for method __contains__. The value "),
    "vector index": (lambda: vec(["a", "b"], "STRING")[NUL_TEXT], "Invalid Index for method __getitem__. The index "),
    "INT-keyed dictionary read": (lambda: cv.convert_dictionary({1: 1}, None, None, False)[NUL_TEXT],
                                  "Invalid Index for method __getitem__. The key "),
    "vector == text": (lambda: vec(["a", "b"], "STRING") == NUL_TEXT, "The operand "),
    "vector < text": (lambda: vec(["a", "b"], "STRING") < NUL_TEXT, "The operand "),
    "text + vector": (lambda: NUL_TEXT + vec(["a", "b"], "STRING"), "The operand "),
    "scalar != text": (lambda: cv.convert_scalar("a", "STRING") != NUL_TEXT, "The operand "),
}


def nul_table():
    return cv.convert_table({"a": [1, 2], "b": [3, 4]}, {"a": "INT", "b": "INT"})


@pytest.mark.parametrize("door, refusal", NUL_DOORS.values(), ids=NUL_DOORS)
def test_a_text_holding_a_nul_given_to_a_method_is_refused_not_cut(door, refusal):
    with pytest.raises(cv.ProgrammingError) as info:
        door()
    assert str(info.value) == refusal + NUL_READ_AS


def test_an_attribute_holding_a_nul_is_named_whole():
    with pytest.raises(AttributeError) as info:
        getattr(nul_table(), "zz\x00x")
    assert str(info.value) == "Attribute 'zz\\x00x' was not found."


# ---- plain protocol methods ----

def test_len_hash_copy():
    assert len(cv.Int(5)) == 1
    assert len(vec([1, 2, 3])) == 3
    assert isinstance(hash(cv.Int(5)), int)
    v = vec([1, 2, 3])
    shallow = copy.copy(v)
    deep = copy.deepcopy(v)
    assert shallow is not v and deep is not v
    shallow[0] = 9
    deep[1] = 9
    assert v.to_list() == [1, 2, 3]
    with pytest.raises(TypeError):
        v.__deepcopy__(5)


def test_two_wraps_of_one_constant_share_it():
    # A session variable read twice is one engine value behind two wrappers. (A column taken from
    # a table is not: each take is a value of its own.)
    cv._global_exec("wrapped_twice = [1, 2, 3]")
    try:
        first, second = cv._global_exec("wrapped_twice"), cv._global_exec("wrapped_twice")
        assert first is not second
        first[0] = 100
        assert second.to_list()[0] == 100
    finally:
        cv._global_exec("wrapped_twice = 0")


# ---- an empty wrapper never reaches the engine ----

EMPTY_OPERATIONS = [
    lambda x: str(x),
    lambda x: repr(x),
    lambda x: x.type,
    lambda x: x.is_null(),
    lambda x: len(x),
    lambda x: hash(x),
    lambda x: x + 1,
    lambda x: 1 + x,
    lambda x: x == 1,
    lambda x: -x,
    lambda x: abs(x),
    lambda x: 1 in x,
    lambda x: copy.copy(x),
    lambda x: copy.deepcopy(x),
]

EMPTY_CONTAINERS = [cv.Vector, cv.AnyVector, cv.ArrayVector, cv.Matrix, cv.Pair, cv.Set, cv.Dictionary, cv.Table]


# The type of a Dictionary is fixed and needs no value, so it is left out.
EMPTY_CASES = [
    (cls, operation)
    for cls in EMPTY_CONTAINERS
    for index, operation in enumerate(EMPTY_OPERATIONS)
    if not (cls is cv.Dictionary and index == 2)
]


@pytest.mark.parametrize("cls, operation", EMPTY_CASES)
def test_empty_wrappers_raise_invalid_reference(cls, operation):
    with pytest.raises(cv.InterfaceError, match=re.escape("Invalid Reference of Object.")):
        operation(cls())


EMPTY_METHODS = [
    (cv.Vector, lambda x: x[0]),
    (cv.Vector, lambda x: x.__setitem__(0, 1)),
    (cv.Vector, lambda x: iter(x)),
    (cv.Vector, lambda x: x.to_list()),
    (cv.Vector, lambda x: x.to_numpy()),
    (cv.Matrix, lambda x: x.to_numpy()),
    (cv.Matrix, lambda x: x.to_list()),
    (cv.Pair, lambda x: x.to_list()),
    (cv.Pair, lambda x: iter(x)),
    (cv.Set, lambda x: x.to_set()),
    (cv.Set, lambda x: iter(x)),
    (cv.Dictionary, lambda x: x.to_dict()),
    (cv.Dictionary, lambda x: x.items()),
    (cv.Dictionary, lambda x: x["k"]),
    (cv.Table, lambda x: x.to_pandas()),
    (cv.Table, lambda x: x.name),
    (cv.Table, lambda x: x.types),
    (cv.Table, lambda x: x.is_shared),
    (cv.Table, lambda x: x.share("never_shared")),
    (cv.Table, lambda x: iter(x)),
]


@pytest.mark.parametrize("cls, operation", EMPTY_METHODS)
def test_empty_container_methods_raise_invalid_reference(cls, operation):
    with pytest.raises(cv.InterfaceError, match=re.escape("Invalid Reference of Object.")):
        operation(cls())


def test_empty_wrappers_answer_what_needs_no_value():
    assert repr(cv.Vector().form) == "DataForm(VECTOR, val=1)"
    assert repr(cv.Matrix().form) == "DataForm(MATRIX, val=3)"
    assert repr(cv.Table().form) == "DataForm(TABLE, val=6)"
    assert repr(cv.Dictionary().type) == "DataType(DICTIONARY, val=27)"
    with pytest.raises(AttributeError, match=re.escape("Attribute 'x' was not found.")):
        cv.Table().x


# ---- made by __new__ alone ----

# In a fresh interpreter, as a crash would end it: every class's __new__ alone gives what its
# no-argument constructor gives (an empty wrapper), or a TypeError where there is none; either way
# every operation answers as it does on the empty wrapper.
BARE_NEW_CHECK = """
import json
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])

def outcome(operation, obj):
    try:
        result = operation(obj)
    except Exception as error:
        return "raised %s: %s" % (type(error).__name__, error)
    return "gave %s" % type(result).__name__

OPERATIONS = {
    "str": str, "repr": repr, "bool": bool, "len": len, "hash": hash, "iter": iter,
    "+1": lambda x: x + 1, "==1": lambda x: x == 1, "[0]": lambda x: x[0],
    "form": lambda x: x.form, "type": lambda x: x.type, "is_null": lambda x: x.is_null(),
    "to_python": lambda x: x.to_python(), "to_list": lambda x: x.to_list(),
    "to_numpy": lambda x: x.to_numpy(), "to_pandas": lambda x: x.to_pandas(),
    "convert_scalar": cv.convert_scalar, "convert_vector": lambda x: cv.convert_vector(x, 0),
    "dumps": cv.dumps, "exec": lambda x: cv._global_exec("x", {"x": x}), "call": lambda x: x(1),
}
mismatches = []
for name in sorted(dir(cv)):
    cls = getattr(cv, name)
    if not isinstance(cls, type) or issubclass(cls, BaseException):
        continue
    try:
        expected = cls()
    except TypeError:
        expected = None
    try:
        made = cls.__new__(cls)
    except TypeError:
        if expected is not None:
            mismatches.append("%s.__new__ refused, %s() did not" % (name, name))
        continue
    if expected is None:
        mismatches.append("%s.__new__ gave an object, %s() did not" % (name, name))
    if type(made) is not cls:
        mismatches.append("%s.__new__ gave a %s" % (name, type(made).__name__))
    for label, operation in OPERATIONS.items():
        if expected is not None and outcome(operation, made) != outcome(operation, expected):
            mismatches.append("%s %s: %s, not %s" % (name, label, outcome(operation, made),
                                                     outcome(operation, expected)))
print(json.dumps(mismatches))
"""


def test_new_alone_makes_what_the_no_argument_constructor_makes():
    proc = run_fresh(BARE_NEW_CHECK)
    assert json.loads(proc.stdout.strip().splitlines()[-1]) == []


def test_new_alone_of_a_python_subclass_still_runs_its_constructor():
    class Doubled(cv.Long):
        def __init__(self, value):
            super().__init__(value * 2)

    assert int(Doubled(21).to_python()) == 42


# ---- pickling: refused with a TypeError under every protocol, never an abort ----

PICKLE_SAMPLES = [
    lambda: cv.Int(5),
    lambda: vec([1, 2, 3]),
    lambda: cv.Vector(),
    lambda: cv.INT,
    lambda: cv.Session(),
    lambda: cv._global_exec("add"),
]


@pytest.mark.parametrize("make", PICKLE_SAMPLES)
@pytest.mark.parametrize("protocol", [None, 0, 1, 2, 5])
def test_pickling_is_refused(make, protocol):
    import pickle

    value = make()
    pattern = "cannot pickle '_corvanecpp.%s' object" % type(value).__name__
    with pytest.raises(TypeError, match=re.escape(pattern)):
        if protocol is None:
            value.__reduce__()
        else:
            pickle.dumps(value, protocol=protocol)


# ---- a bare Constant ----

@pytest.mark.parametrize("make", [cv.Constant, lambda: cv.Constant.__new__(cv.Constant)])
@pytest.mark.parametrize("operation", [str, repr, lambda x: x + 1, lambda x: x.form, lambda x: x.is_null()])
def test_a_bare_constant_fails_as_an_empty_wrapper(make, operation):
    with pytest.raises(cv.InterfaceError, match=re.escape("Invalid Reference of Object.")):
        operation(make())


def test_a_python_subclass_of_constant_must_define_what_it_uses():
    class Bare(cv.Constant):
        pass

    with pytest.raises(RuntimeError, match=re.escape('Tried to call pure virtual function "CorvaneConstant::OperatorStr"')):
        str(Bare())
