"""Engine values to plain Python objects: every type through to_list / to_python, the containers
through to_set / to_dict / to_list, and the refusals."""
import datetime
import decimal
import os
import re

import numpy as np
import pytest

import _corvanecpp as cv
from convert_support import text_vector
from fresh_process import run_fresh


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


def element(value, type_):
    """The single element of a one-element vector of `type_`, through the engine-to-Python path."""
    return cv.convert_vector([value], 0, type_).to_list()[0]


D = decimal.Decimal

# (value given to the converter, target type, expected Python value)
ELEMENTS = [
    (None, "BOOL", None),
    (True, "BOOL", True),
    (False, "BOOL", False),
    (65, "CHAR", 65),
    (None, "CHAR", None),
    (-7, "SHORT", -7),
    (None, "INT", None),
    (2**40, "LONG", 2**40),
    (None, "LONG", None),
    (1.5, "FLOAT", 1.5),
    (None, "FLOAT", None),
    (2.25, "DOUBLE", 2.25),
    (None, "DOUBLE", None),
    ("abc", "STRING", "abc"),
    ("", "STRING", ""),
    ("sym", "SYMBOL", "sym"),
    (b"ab", "BLOB", b"ab"),
    (None, "BLOB", b""),
    ("5d212a78-cc48-e3b1-4235-b4d91473ee87", "UUID", "5d212a78-cc48-e3b1-4235-b4d91473ee87"),
    ("192.168.1.1", "IPADDR", "192.168.1.1"),
    ("e1671797c52e15f763380b45e841ec32", "INT128", "e1671797c52e15f763380b45e841ec32"),
    (D("-1.23"), ["DECIMAL32", 2], D("-1.23")),
    (D("-0.005"), ["DECIMAL64", 3], D("-0.005")),
    (D("123.45"), ["DECIMAL64", 2], D("123.45")),
    (D("-170141183460469231731687303715884105.727"), ["DECIMAL128", 3],
     D("-170141183460469231731687303715884105.727")),
    (None, ["DECIMAL128", 4], None),
    (0, "DATE", datetime.date(1970, 1, 1)),
    (-719162, "DATE", datetime.date(1, 1, 1)),
    (-719163, "DATE", -719163),
    (None, "DATE", None),
    (11, "MONTH", 11),
    (24240, "MONTH", datetime.date(2020, 1, 1)),
    (3723004, "TIME", datetime.time(1, 2, 3, 4000)),
    (62, "MINUTE", datetime.time(1, 2)),
    (3723, "SECOND", datetime.time(1, 2, 3)),
    (-1, "DATETIME", datetime.datetime(1969, 12, 31, 23, 59, 59)),
    (1500, "TIMESTAMP", datetime.datetime(1970, 1, 1, 0, 0, 1, 500000)),
    (None, "TIMESTAMP", None),
    (5, "NANOTIME", 5),
    (-5, "NANOTIMESTAMP", -5),
    (-719162 * 24, "DATEHOUR", -719162 * 24),
    (-719162 * 24 + 1, "DATEHOUR", datetime.datetime(1, 1, 1, 1, 0)),
]


@pytest.mark.parametrize("value, type_, expected", ELEMENTS)
def test_every_type_to_python(value, type_, expected):
    result = element(value, type_)
    assert type(result) is type(expected)
    assert result == expected


@pytest.mark.parametrize("value, type_, digits, exponent", [
    (D("0.0000"), ["DECIMAL128", 4], (0,), -4),
    (D("0.00"), ["DECIMAL32", 2], (0,), -2),
    (D("-0.005"), ["DECIMAL64", 3], (5,), -3),
    (D("10.50"), ["DECIMAL64", 2], (1, 0, 5, 0), -2),
])
def test_decimals_keep_their_places(value, type_, digits, exponent):
    result = element(value, type_).as_tuple()
    assert result.digits == digits and result.exponent == exponent


@pytest.mark.parametrize("value, type_, expected", [
    (24240, "MONTH", datetime.date(2020, 1, 1)),
    (-1, "DATETIME", datetime.datetime(1969, 12, 31, 23, 59, 59)),
    (5, "NANOTIMESTAMP", 5),
    (None, "DATE", None),
])
def test_temporal_scalars_to_python(value, type_, expected):
    assert cv.convert_scalar(value, type_).to_python() == expected


@pytest.mark.parametrize("value, type_, error", [
    (2932897, "DATE", OverflowError),          # past year 9999
    (120000, "MONTH", ValueError),
])
def test_out_of_range_temporals_raise_python_errors(value, type_, error):
    with pytest.raises(error):
        element(value, type_)


def test_a_time_past_one_day_is_refused_at_the_door_not_on_the_way_back():
    with pytest.raises(cv.DataError, match="outside the range of TIME; it holds a time of day"):
        element(86400000, "TIME")                # 24 hours


def test_blob_elements_keep_zero_bytes():
    assert text_vector([b"a\x00b"], "BLOB").to_list() == [b"a\x00b"]


def test_invalid_utf8_is_dropped_and_logged():
    # The engine log is written by its own thread. Reading it back through pytest's fd capture
    # races that thread (a line written between the capture's read and its truncation is lost), so
    # the conversion runs in its own interpreter, whose exit drains the log into the pipe read here.
    proc = run_fresh(f"""
        import sys
        sys.path.insert(0, {os.path.dirname(__file__)!r})
        import _corvanecpp as cv
        cv.pyobjs_init(); cv.cv_init([])
        from convert_support import text_vector
        print(text_vector([b"abc\\xff"], "STRING").to_list())
        """)
    assert proc.stdout.strip() == "['abc']"
    lines = [line for line in proc.stderr.splitlines() if "Cannot decode data" in line]
    assert len(lines) == 1
    assert " <ERROR> :Cannot decode data: abc\\xff, Please encode the string using the UTF-8 format." in lines[0]


def test_invalid_utf8_reads_back_without_its_bytes_as_an_element_and_raises_as_a_value():
    # A single value has no log line to carry the loss: its decoding error is raised instead.
    texts = text_vector([b"abc\xff", b"ok"], "STRING")
    assert texts.to_list()[0] == texts.to_numpy()[0] == "abc"
    value = cv._global_exec("v[0]", {"v": texts})
    with pytest.raises(UnicodeDecodeError):
        value.to_python()


@pytest.mark.parametrize("make, type_name", [
    (lambda: cv.convert_vector([cv.Point(1.0, 2.0)], 0), "POINT"),
    (lambda: cv.create_vector("COMPLEX", 1, 1, None), "COMPLEX"),
    (lambda: cv.convert_dictionary({1: cv.Point(1.0, 2.0)}, None, None, True), "POINT"),
])
def test_types_without_python_form_are_refused(make, type_name):
    value = make()
    convert = value.to_dict if hasattr(value, "to_dict") else value.to_list
    with pytest.raises(cv.DataError, match=re.escape(f"Cannot convert {type_name} Scalar to a python object.")):
        convert()


# ---- containers ----

def test_vectors_pairs_and_array_vectors_give_lists():
    assert cv.convert_vector([1, None, 3], 0, "INT").to_list() == [1, None, 3]
    assert cv.convert_vector([], 0, "INT").to_list() == []
    assert cv.create_pair(cv.convert_scalar(1), cv.convert_scalar(2)).to_list() == [1, 2]
    assert cv.create_array_vector([2, 3], [1, 2, 3], "INT").to_list() == [[1, 2], [3]]


def test_any_vector_gives_wrappers():
    items = cv.convert_vector([1, "a"], 1).to_list()
    assert [type(x).__name__ for x in items] == ["Long", "String"]
    assert [x.to_python() for x in items] == [1, "a"]


def test_matrix_gives_column_lists():
    matrix = cv.convert_matrix(np.array([[1, 2, 3], [4, None, 6]], dtype=object), "INT")
    assert matrix.to_list() == [[1, 4], [2, None], [3, 6]]


def test_sets_and_dictionaries():
    assert cv.convert_set({1, 2, 3}, None).to_set() == {1, 2, 3}
    assert cv.convert_set({"a", "b"}, None).to_set() == {"a", "b"}
    ordered = cv.convert_dictionary({"b": 1, "a": 2}, None, None, True).to_dict()
    assert list(ordered.items()) == [("b", 1), ("a", 2)]
    mixed = cv.convert_dictionary({"a": 1, "b": "x"}, None, None, True).to_dict()
    assert list(mixed) == ["a", "b"]
    assert [type(v).__name__ for v in mixed.values()] == ["Long", "String"]
