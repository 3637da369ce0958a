"""Sets, dictionaries and tables from Python; the create_* and convert_* module functions;
fast_convert."""
import datetime
import gc
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from convert_support import data_error, readback, type_name


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


# ---- sets ----

def test_set_of_integers():
    result = cv.convert_set({1, 2, 3}, None)
    assert str(result.form) == "SET"
    assert type_name(result) == "LONG"
    assert len(result) == 3


@pytest.mark.parametrize("data, type, text", [
    (set(), None, "Set keyType can't be ANY."),
    ({1}, "ANY", "Set keyType can't be ANY."),
    (frozenset({1}), None, "only support create Set from set."),
    ([1], "INT", "only support create Set from set."),
    ({None}, None, "Cannot create a Set containing only null elements."),
    ({1, "a"}, None, "Cannot create a Set with mixing incompatible types."),
])
def test_set_refusals(data, type, text):
    with data_error(text):
        cv.convert_set(data, type)


@pytest.mark.parametrize("data, type, nulls", [
    ({None, pd.NA, 1}, "INT", ("None", "<NA>")), ({None, float("nan"), 1.5}, None, ("None", "nan")),
    ({None, pd.NaT}, "DATE", ("None", "NaT")),
])
def test_two_missing_elements_of_a_set_are_refused_not_made_one(data, type, nulls):
    # distinct missing values are one null in the set: one would be lost (named in the set's order)
    with pytest.raises(cv.DataError) as info:
        cv.convert_set(data, type)
    texts = {f"The elements {a} and {b} are both the set's null: one of them would be lost." for a, b in
             (nulls, nulls[::-1])}
    assert str(info.value) in texts


def test_set_through_the_single_entry_and_typed():
    assert type_name(cv.convert_set({1, 2}, "INT")) == "INT"
    assert str(cv.create_any_vector(1, 1, {"x"})[0].form) == "SET"


# ---- dictionaries ----

def test_dictionary_keys_share_a_type_and_values_may_mix():
    result = cv.convert_dictionary({"a": 1, "b": "x"}, None, None, True)
    assert str(result.form) == "DICTIONARY"
    assert readback(result["a"]) == 1
    assert readback(result["b"]) == "x"


@pytest.mark.parametrize("data, key_type, text", [
    ({}, None, "Empty Dictionary creation requires a specific type."),
    ({1: 1, "a": 2}, None, "Cannot create a Dictionary key with mixing incompatible types."),
    ({None: 1}, None, "Cannot create a Dictionary key containing only null elements."),
    ([1], None, "Cannot convert <class 'list'> to Dictionary as it is an unsupported python type."),
])
def test_dictionary_refusals(data, key_type, text):
    with data_error(text):
        cv.convert_dictionary(data, key_type, None, True)


@pytest.mark.parametrize("data, key_type, text", [
    # a key the dictionary would hold as its null, refused as its write is, so none collapse
    ({None: 1, 2: 2}, "INT", "The key type of the dictionary is INT; a key of type VOID can't be used."),
    ({None: 1, float("nan"): 2, pd.NA: 3}, "INT", "The key type of the dictionary is INT; a key of type VOID can't be used."),
    ({float("nan"): 1, 2: 2}, "INT", "The key type of the dictionary is INT; a key of type DOUBLE can't be used."),
    ({pd.NA: 1}, "DATE", "The key type of the dictionary is DATE; a key of type VOID can't be used."),
    ({pd.NaT: 1}, "DOUBLE", "The key type of the dictionary is DOUBLE; a key of type NANOTIMESTAMP can't be used."),
    ({None: 1}, "STRING", "The key type of the dictionary is STRING; a key of type VOID can't be used."),
    ({None: 1, "a": 2}, None, "The key type of the dictionary is STRING; a key of type VOID can't be used."),
    ({None: 1, 2: 2}, None, "The key type of the dictionary is LONG; a key of type VOID can't be used."),
    # where the write takes a null key (NaN given DOUBLE), two of them would still become one
    ({float("nan"): 1, float("nan"): 2}, "DOUBLE",
     "The keys nan and nan are both the dictionary's null key: one of their values would be lost."),
    ({np.datetime64("NaT"): 1, -2**63: 2}, "LONG",
     f"The keys {np.datetime64('NaT')!r} and -9223372036854775808 are both the dictionary's null key: "
     "one of their values would be lost."),
    # the least 32-bit count is a time of day's null too, though the write wraps it within the day
    *[({-2**31: 1, -2**63: 2}, key_type,
       "The keys -2147483648 and -9223372036854775808 are both the dictionary's null key: "
       "one of their values would be lost.") for key_type in ("SECOND", "TIME", "MINUTE")],
])
def test_a_null_key_is_refused_by_every_dictionary_maker(data, key_type, text):
    with data_error(text):
        cv.convert_dictionary(data, key_type, None, True)
    with data_error(text):
        cv.Dictionary.from_dict(data, key_type=key_type)
    with data_error(text):
        cv.create_dictionary_with_key_and_val(list(data), list(data.values()), key_type, None, True)


# Two keys Python holds apart that the dictionary would hold as one (a str and an engine STRING of its
# text, in either order) would keep one value and lose the other: refused naming both.
# A key type given reads them as one alike (bytes and NumPy texts too).
@pytest.mark.parametrize("data, key_type, key", [
    ({cv.String("a"): 1, "a": 2}, None, "a"), ({"a": 1, cv.String("a"): 2}, None, "a"),
    ({"a": 1, cv.String("a"): 2}, "STRING", "a"), ({b"a": 1, "a": 2}, "STRING", "a"),
    ({np.str_("a"): 1, cv.String("a"): 2}, "SYMBOL", "a")],
    ids=["String first", "str first", "given STRING", "bytes given STRING", "numpy str given SYMBOL"])
def test_keys_a_dictionary_would_make_one_are_refused_naming_both(data, key_type, key):
    makers = [lambda: cv.convert_dictionary(data, key_type, None, True)]
    if key_type is None:
        makers.append(lambda: cv.Dictionary.from_dict(data))
    for make in makers:
        with pytest.raises(cv.DataError) as info:
            make()
        assert str(info.value).endswith(f"are both the dictionary's key {key}: one of their values would be lost.")


# FLOAT keys are floats: two doubles that round to one float are one key, on every maker.
@pytest.mark.parametrize("keys", [[0.1, 0.1000000001], [1e10, 1e10 + 1]], ids=["0.1", "1e10"])
def test_float_keys_that_round_to_one_float_are_one_key(keys):
    listed = cv.create_dictionary_with_key_and_val(keys, [1, 2], "FLOAT", None, True)
    assert list(listed.to_dict().values()) == [2]
    with pytest.raises(cv.DataError, match="are both the dictionary's key"):
        cv.convert_dictionary(dict(zip(keys, [1, 2])), "FLOAT", None, True)


# Keys given as an engine vector are judged by their values, as the one-key write judges each: a null
# of an INT vector is the INT null, one of which is taken, two refused as both the null key.
@pytest.mark.parametrize("keys, expected", [
    (lambda: cv.Vector.from_list([None, None], type="INT"),
     "The keys Int(null) and Int(null) are both the dictionary's null key: one of their values would be lost."),
    (lambda: cv.Vector.from_list([None, 3], type="INT"), {None: 7, 3: 8}),
], ids=["engine vector of nulls", "engine vector with a null"])
def test_several_keys_holding_a_null_are_judged_as_the_write_of_one_is(keys, expected):
    written = cv.Dictionary.from_dict({1: 1}, key_type="INT", val_type="LONG")
    if isinstance(expected, dict):
        assert cv.create_dictionary_with_key_and_val(keys(), [7, 8], "INT", "LONG", True).to_dict() == expected
        written[keys()] = [7, 8]
        assert written.to_dict() == {1: 1, **expected}
        return
    with data_error(expected):
        cv.create_dictionary_with_key_and_val(keys(), [7, 8], "INT", "LONG", True)
    with pytest.raises(cv.ProgrammingError, match=re.escape(expected)):
        written[keys()] = [7, 8]
    assert written.to_dict() == {1: 1}


TWO_NULLS = "The keys {} and {} are both the dictionary's null key: one of their values would be lost."
VOID_KEY = "The key type of the dictionary is {}; a key of type VOID can't be used."


@pytest.mark.parametrize("keys, key_type, good, text", [
    # a null key beside a good one is refused as it is alone, whatever form the null takes
    *[([null, good], key_type, good, VOID_KEY.format(key_type))
      for null in (None, np.ma.masked, np.ma.array(5, mask=True))
      for key_type, good in (("STRING", "z"), ("INT", 3), ("SECOND", datetime.time(1, 2, 3)))],
    ([None, np.ma.masked, "z"], "STRING", "z", VOID_KEY.format("STRING")),
    # two keys the write takes, that would both be the null key
    ([-2**31, -2**63], "SECOND", datetime.time(1, 2, 3), TWO_NULLS.format(-2**31, -2**63)),
    ([float("nan"), 2.5, float("nan")], "DOUBLE", 2.5, TWO_NULLS.format("nan", "nan")),
    # a 0-dimensional key is named by the value it is read as, never by its array's printed form
    ([np.ma.array(-2**31), np.ma.array(-2**63)], "TIME", datetime.time(1, 2, 3),
     TWO_NULLS.format("np.int64(-2147483648)", "np.int64(-9223372036854775808)")),
    ([np.array(-2**31), -2**63], "MINUTE", datetime.time(1, 2), TWO_NULLS.format("np.int64(-2147483648)", -2**63)),
], ids=repr)
def test_a_null_key_among_several_written_is_refused_before_anything_is_written(keys, key_type, good, text):
    d = cv.Dictionary.from_dict({good: 1}, key_type=key_type, val_type="INT")
    before = repr(d.to_dict())
    values = list(range(5, 5 + len(keys)))
    for given in (keys, tuple(keys)):
        with pytest.raises(cv.ProgrammingError, match=re.escape("method __setitem__. " + text) + "$"):
            d[given] = values
    assert repr(d.to_dict()) == before
    with data_error(text):
        cv.create_dictionary_with_key_and_val(keys, values, key_type, "INT", True)


@pytest.mark.parametrize("data, key_type", [({float("nan"): 1, 2.5: 2}, "DOUBLE"), ({"": 1, "a": 2}, "STRING")])
def test_one_null_key_the_write_takes_is_taken_by_the_makers_too(data, key_type):
    made = cv.Dictionary.from_dict(data, key_type=key_type, val_type="INT")
    written = cv.Dictionary.from_dict({}, key_type=key_type, val_type="INT")
    for key, value in data.items():
        written[key] = value
    assert repr(made.to_dict()) == repr(written.to_dict())


# An array of keys of two or more dimensions names its keys in a row, as a flat one does: a read
# finds the keys a write and `in` find, never a null for a key that is there.
@pytest.mark.parametrize("key_type, keys, want", [
    ("STRING", np.array([["ab"]]), [1]),
    ("STRING", np.array([["ab", "cd"]]), [1, 2]),
    ("STRING", np.array([["ab"], ["cd"]]), [1, 2]),
    ("INT", np.array([[1]], dtype="int32"), [1]),
    ("INT", np.array([[[1, 2]]]), [1, 2]),
])
def test_an_array_of_keys_of_several_dimensions_reads_as_its_keys_in_a_row(key_type, keys, want):
    d = cv.Dictionary.from_dict({"ab": 1, "cd": 2} if key_type == "STRING" else {1: 1, 2: 2},
                                key_type=key_type, val_type="LONG")
    assert d[keys].to_list() == d[keys.ravel()].to_list() == want
    if keys.size == 1:
        assert keys in d
    d[keys] = [7] * keys.size
    assert all(d[k].to_python() == 7 for k in keys.ravel().tolist())


# Several keys written with values of several dimensions pair them in NumPy's own order (row after
# row, as the keys are read): key [i][j] gets value [i][j], and the read gives back what was written.
@pytest.mark.parametrize("key_type, keys, values", [
    ("INT", np.array([[1, 2], [3, 4]]), np.array([[10, 20], [30, 40]])),
    ("STRING", np.array([["a", "b"], ["c", "d"]]), np.array([[10, 20], [30, 40]])),
    ("INT", [1, 2, 3, 4], np.array([[10, 20], [30, 40]])),
    ("INT", np.array([[1, 2], [3, 4]]), np.asfortranarray([[10, 20], [30, 40]])),
    ("INT", np.array([[[1, 2]], [[3, 4]]]), np.array([[[10, 20]], [[30, 40]]])),
    ("INT", np.array([[1, 2], [3, 4]]), [10, 20, 30, 40]),
    # an engine Matrix (held column by column) is read row after row too, beside NumPy or itself
    ("INT", np.array([[1, 2, 7], [3, 4, 8]]), lambda: cv.convert_matrix(np.array([[10, 20, 5], [30, 40, 6]]), "LONG")),
    ("INT", lambda: cv.convert_matrix(np.array([[1, 2, 7], [3, 4, 8]]), "INT"), np.array([[10, 20, 5], [30, 40, 6]])),
    ("INT", lambda: cv.convert_matrix(np.array([[1, 2, 7], [3, 4, 8]]), "INT"),
     lambda: cv.convert_matrix(np.array([[10, 20, 5], [30, 40, 6]]), "LONG")),
])
def test_several_keys_take_values_of_several_dimensions_in_numpys_order(key_type, keys, values):
    keys, values = (given() if callable(given) else given for given in (keys, values))
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    d[keys] = values
    flat_keys, flat_values = (np.ravel(given.to_numpy() if isinstance(given, cv.Matrix) else given).tolist()
                              for given in (keys, values))
    assert d.to_dict() == dict(zip(flat_keys, flat_values))
    assert d[keys].to_list() == flat_values


def test_empty_dictionary_with_a_key_type():
    result = cv.convert_dictionary({}, "STRING", "INT", True)
    assert len(result) == 0


def test_wrapped_dictionary_recast_or_kept():
    source = cv.convert_dictionary({1: 10, 2: 20}, None, None, True)
    assert cv.convert_dictionary(source, None, None, False) is not None
    recast = cv.convert_dictionary(source, "INT", None, True)
    assert readback(recast[1]) == 10


# ---- tables from dicts and wrapped tables ----

def test_table_from_dict_of_columns():
    table = cv.convert_table({"a": [1, 2], "b": ["x", "y"]}, {})
    assert readback(table["a"]) == [1, 2]
    assert readback(table["b"]) == ["x", "y"]
    typed = cv.convert_table({"a": [1, 2]}, {"a": "INT"})
    assert type_name(typed["a"]) == "INT"


@pytest.mark.parametrize("data, types, text", [
    ({"a": [1]}, {"c": "INT"}, "Cannot convert Table with unknown key: c"),
    ({"a": [1]}, {"a\x00x": "STRING"}, "Cannot convert Table with unknown key: a\\x00x"),   # not the column a
    ({1: [1]}, {}, "The dict keys must be strings indicating columns names."),
    ({"": [1]}, {}, "Cannot convert Table with empty column name."),
    ([1], {}, "Cannot convert <class 'list'> to Table as it is an unsupported python type."),
    ({"a": {"x": 1}}, {}, "Cannot convert <class 'dict'> to Vector as it is an unsupported python type."),
    ({"a": [1], b"a": [2.5]}, {}, "The column name a is given twice (as str and as bytes)."),
    ({"a": [1], b"a": [2.5]}, {"a": "INT"}, "The column name a is given twice (as str and as bytes)."),
    ({"a": [1]}, {"a": "INT", b"a": "DOUBLE"}, "The column name a is given twice (as str and as bytes)."),
])
def test_table_refusals(data, types, text):
    with data_error(text):
        cv.convert_table(data, types)


# One declared column would be dropped, the type kept depending on the key order.
@pytest.mark.parametrize("create", [
    lambda schema: cv.create_table(schema, 0, 0),
    lambda schema: cv.create_stream_table(schema, 0, 0),
    lambda schema: cv.convert_stream_table({"a": []}, schema),
    lambda schema: cv.Table.from_pandas(pd.DataFrame({"a": [1]}), types=schema),
])
@pytest.mark.parametrize("schema", [{"a": "INT", b"a": "DOUBLE"}, {b"a": "DOUBLE", "a": "INT"}])
def test_a_schema_naming_a_column_twice_is_refused(create, schema):
    with data_error("The column name a is given twice (as str and as bytes)."):
        create(schema)


def test_wrapped_table_recast():
    source = cv.convert_table({"x": [1, 2]}, {"x": "INT"})
    recast = cv.convert_table(source, {"x": "LONG"})
    assert type_name(recast["x"]) == "LONG"
    unchanged = cv.convert_table(source, {"x": None})
    assert type_name(unchanged["x"]) == "INT"
    with data_error("Cannot convert Table with unknown keys: y"):
        cv.convert_table(source, {"y": "INT"})
    with data_error("Cannot convert Table with unknown keys: x\\x00y"):
        cv.convert_table(source, {"x\x00y": "INT"})


def test_array_vector_column():
    table = cv.convert_table({"a": [[1, 2], [3]]}, {})
    assert type_name(table["a"]) == "LONG[]"


# ---- create functions ----

def test_create_vector():
    nulls = cv.create_vector("INT", 3, 0, None)
    assert type_name(nulls) == "INT"
    assert readback(nulls) == [None, None, None]
    filled = cv.create_vector("INT", 2, 2, 5)
    assert readback(filled) == [5, 5]
    assert type_name(cv.create_vector("ANY", 2, 2, None)) == "ANY"


def test_create_any_vector():
    assert len(cv.create_any_vector(0, 10, "x")) == 0
    assert readback(cv.create_any_vector(3, 3, "x")) == ["x", "x", "x"]


def test_create_matrix():
    matrix = cv.create_matrix("INT", 2, 3, 0, None)
    assert str(matrix.form) == "MATRIX"
    assert str(matrix).split("\n")[0].split() == ["#0", "#1", "#2"]
    filled = cv.create_matrix("INT", 2, 2, 0, 7)
    assert str(filled) == "#0 #1\n-- --\n7  7\n7  7\n"


def test_create_array_vector_pair_set_dictionary_table():
    av = cv.create_array_vector([2, 3], [1, 2, 3], "INT")
    assert type_name(av) == "INT[]"
    assert str(av) == "[[1,2],[3]]"
    wrapped = cv.create_array_vector([1], cv.convert_vector([7], 0), "not a type")
    assert str(wrapped) == "[[7]]"
    pair = cv.create_pair(cv.convert_scalar(1), cv.convert_scalar(2))
    assert str(pair.form) == "PAIR"
    assert str(cv.create_set("INT", 0).form) == "SET"
    dictionary = cv.create_dictionary_with_key_and_val([1, 2], ["a", "b"], None, None, True)
    assert readback(dictionary[2]) == "b"
    table = cv.create_table({"a": "INT"}, 4, 1)
    assert readback(table["a"]) == [None] * 4
    empty = cv.create_table({"a": "INT", "b": "INT[]"}, 0, 10)
    assert len(empty["a"]) == 0


@pytest.mark.parametrize("call, text", [
    (lambda: cv.create_vector(None, 1, 1, None), "Vector creation requires a specific type."),
    (lambda: cv.create_matrix(None, 1, 1, 0, None), "Matrix creation requires a specific type."),
    (lambda: cv.create_set(None, 0), "Cannot create a Set with data type unknown."),
    (lambda: cv.create_dictionary(None, "INT", False), "Cannot create a Dictionary with keys or values of unknown type."),
    (lambda: cv.create_table({"a": "INT", "b": "INT[]"}, 5, 0),
     "When a table contains an ArrayVector column, the initial size must be 0."),
    (lambda: cv.create_vector("DECIMAL32(10)", 1, 1, None),
     "Scale out of bounds for DECIMAL32: the scale must be between 0 and 9, but got 10."),
])
def test_create_refusals(call, text):
    with data_error(text):
        call()


def test_create_functions_take_positional_arguments_only():
    with pytest.raises(TypeError):
        cv.create_set(type="INT", capacity=0)
    with pytest.raises(TypeError):
        cv.create_pair(None, cv.convert_scalar(1))


# ---- convert functions ----

def test_convert_scalar_and_vector():
    assert type_name(cv.convert_scalar(data=5, type="DOUBLE")) == "DOUBLE"
    assert type_name(cv.convert_vector([[1, 2]], 2, "INT")) == "INT[]"
    assert type_name(cv.convert_vector([1, "a"], 0, "ANY")) == "ANY"
    with data_error("Cannot convert VECTOR to SCALAR."):
        cv.convert_scalar(cv.convert_vector([1], 0))


@pytest.mark.parametrize("data, type, rows, columns", [
    ([1, 2, 3], None, 3, 1),
    ([1, 2, 3], "INT", 1, 3),
    ([[1, 2], [3, 4], [5, 6]], None, 2, 3),
    ((np.array([1, 2]), np.array([3, 4])), "DOUBLE", 2, 2),
    # A flat array takes the shape a flat list takes: one column untyped, one row typed.
    (np.array([1, 2, 3]), None, 3, 1),
    (np.array([1, 2, 3]), "INT", 1, 3),
    (np.array([1.5, 2.5]), "DOUBLE", 1, 2),
])
def test_convert_matrix_shapes(data, type, rows, columns):
    matrix = cv.convert_matrix(data, type)
    assert str(matrix.form) == "MATRIX"
    header = str(matrix).split("\n")[0].split()
    assert len(header) == columns
    assert len([line for line in str(matrix).split("\n")[2:] if line.strip()]) == rows


class _LyingLength(list):
    def __len__(self):
        return 1_000_000


@pytest.mark.parametrize("type, rows, columns", [(None, 3, 1), ("INT", 1, 3)])
def test_convert_matrix_of_a_list_whose_len_lies_holds_its_items_only(type, rows, columns):
    matrix = cv.convert_matrix(_LyingLength([1, 2, 3]), type)
    assert len(str(matrix).split("\n")[0].split()) == columns
    assert [line.strip() for line in str(matrix).split("\n")[2:] if line.strip()] == \
        (["1", "2", "3"] if rows == 3 else ["1  2  3"])


@pytest.mark.parametrize("data, type, text", [
    ([], "INT", "Cannot create a Matrix with 0 rows or 0 columns."),
    ((), None, "Cannot create a Matrix with 0 rows or 0 columns."),
    (np.array([], dtype="int64"), None, "Cannot create a Matrix with 0 rows or 0 columns."),
    (np.array([], dtype="float64"), "DOUBLE", "Cannot create a Matrix with 0 rows or 0 columns."),
    ([1], "ANY", "Cannot create a Matrix with ANY type."),
    ([1], "INT[]", "Cannot create a Matrix with INT[] type."),
    ({1: 2}, None, "Cannot convert <class 'dict'> to Matrix as it is an unsupported python type."),
    ([[1, 2], [3]], None, "Each column of the Matrix must have the same length."),
    ([[1], ["a"]], None, "Cannot create a Matrix with mixing incompatible types."),
    ([[None], [None]], None, "Cannot create a Matrix with VOID type."),
])
def test_convert_matrix_refusals(data, type, text):
    with data_error(text):
        cv.convert_matrix(data, type)


def test_convert_matrix_of_flat_array_and_cast():
    matrix = cv.convert_matrix(np.array([1, 2, 3]), "DOUBLE")
    assert str(matrix.form) == "MATRIX"
    assert type_name(matrix) == "DOUBLE"


# ---- fast_convert ----

def test_fast_convert_shares_memory_and_survives_appends_and_the_table():
    table = cv.convert_table({"a": np.arange(5, dtype="int64"), "b": np.arange(5, 10, dtype="int64")}, {})
    frame = cv.fast_convert(table)
    assert list(frame.columns) == ["a", "b"]
    assert frame["a"].tolist() == [0, 1, 2, 3, 4]
    assert frame["b"].tolist() == [5, 6, 7, 8, 9]
    del table
    gc.collect()
    # the arrays keep the engine memory they view alive
    assert frame["b"].tolist() == [5, 6, 7, 8, 9]


def test_fast_convert_arrays_survive_appends_to_the_table():
    table = cv.convert_table({"a": np.arange(3, dtype="int64")}, {})
    frame = cv.fast_convert(table)
    cv._global_vars({"fastConvertTable": table})
    # grow the table well past any capacity its column had
    cv._global_exec("for (i in 0:5000) { insert into fastConvertTable values (i) }")
    assert len(table["a"]) == 5003
    gc.collect()
    assert frame["a"].tolist() == [0, 1, 2]
    cv._global_undef("fastConvertTable")


def test_fast_convert_gives_a_column_with_nulls_as_to_pandas_does():
    table = cv.convert_table({"a": [1, None, 3], "b": [4, 5, 6]}, {"a": "LONG", "b": "LONG"})
    frame = cv.fast_convert(table)
    # a null is missing, never the number -2^63
    assert frame["a"].dtype == np.float64 and frame["a"].isna().tolist() == [False, True, False]
    pd.testing.assert_frame_equal(frame, table.to_pandas())
    assert frame["b"].dtype == np.int64
    assert table["a"].to_list() == [1, None, 3]


def test_fast_convert_refusals_and_empty_table():
    with pytest.raises(RuntimeError, match="only support long."):
        cv.fast_convert(cv.convert_table({"a": [1], "b": cv.convert_vector([1], 0, "INT")}, {}))
    with pytest.raises(TypeError):
        cv.fast_convert(None)
    assert len(cv.fast_convert(cv.create_table({}, 0, 0)).columns) == 0


def test_dictionary_of_missing_values_keeps_its_nulls():
    for data in ({"a": None, "b": None}, {"a": pd.NA}):
        d = cv.convert_dictionary(data, None, None, True)
        assert repr(d).endswith("key_type=STRING, val_type=ANY)")
        assert [d[k].is_null() for k in data] == [True] * len(data)
    # A table column of missing values is a VOID column of that many nulls.
    table = cv.convert_table({"a": [None, None], "b": [1, 2]}, {})
    assert type_name(table["a"]) == "VOID" and len(table["a"]) == 2


def _self_list():
    x = [1]
    x.append(x)
    return x


def _self_dict():
    x = {"a": 1}
    x["self"] = x
    return x


def _self_through_tuple():
    x = []
    x.append((1, x))
    return x


@pytest.mark.parametrize("make", [_self_list, _self_dict, _self_through_tuple])
@pytest.mark.parametrize("convert", [
    lambda v: cv._global_call("size", v),
    lambda v: cv._global_exec("x", {"x": v}),
    lambda v: cv.Dictionary.from_dict({"k": v}),
])
def test_a_container_holding_itself_is_refused_not_a_stack_overflow(make, convert):
    with pytest.raises(RecursionError):
        convert(make())


def test_deep_but_finite_nesting_still_converts():
    nested = [1]
    for _ in range(60):
        nested = [nested]
    assert cv._global_call("size", nested) == 1
