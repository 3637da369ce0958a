"""Masked NumPy arrays: read as their data by the dtype's and the given type's rule, with nulls at the
masked places, on every NumPy door; a value hidden under the mask is never read."""
import re

import numpy as np
import pytest

import _corvanecpp as cv
from convert_support import VECTOR, data_error, type_name, vec


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


NS = np.array(["2024-01-02T03:04:05.123456789", "2024-02-03T04:05:06.987654321",
               "2024-03-04T05:06:07.000000001"], dtype="datetime64[ns]")
MASKS = {"first": [True, False, False], "middle": [False, True, False], "all but one": [True, True, False],
         "all": [True, True, True]}

# (data every element of which the type takes, given type, a value the type refuses hidden under the mask)
CASES = [
    (NS, "TIMESTAMP", None),
    (NS, "STRING", None),
    (NS, "NANOTIMESTAMP", None),
    (NS, None, None),
    (np.array([5, 6, 7], dtype="timedelta64[ns]"), "TIME", None),
    (np.array([0.1, 0.2, 0.3], dtype=np.float32), "STRING", None),
    (np.array([0.1, 0.2, 0.3], dtype=np.float32), None, None),
    (np.array([1, 2, 3], dtype=np.int64), "INT", 2**40),
    (np.array([1, 2, 3], dtype=np.int64), None, None),
    (np.array([1.5, 2.5, 3.5]), "FLOAT", 1e300),
    (np.array([1.0, 2.0, 3.0]), "INT", 2.5),
    (np.array(["a", "b", "a"]), "SYMBOL", None),
    (np.array(["1.5", "2", "3"]), "DOUBLE", "x"),
    (np.array(["2024-01-02", "2024-01-03", "2024-01-04"], dtype="datetime64[D]"), "DATE", None),
    (np.array([True, False, True]), None, None),
    (np.array([3, None, "x"], dtype=object), "STRING", None),
]
CASE_IDS = [f"{data.dtype}->{given}" + ("" if hidden is None else f" hiding {hidden}") for data, given, hidden in CASES]


def masked_and_expected(data, given, hidden, mask):
    """The masked array (hiding `hidden` where masked, when given) and the plain data's vector with
    nulls written at the masked places."""
    expected = vec(data, VECTOR, given)
    for i, masked in enumerate(mask):
        if masked:
            expected[i] = None
    shown = data.copy()
    if hidden is not None:
        shown[np.asarray(mask)] = hidden
    return np.ma.array(shown, mask=mask), expected


@pytest.mark.parametrize("mask", MASKS.values(), ids=MASKS.keys())
@pytest.mark.parametrize("data, given, hidden", CASES, ids=CASE_IDS)
def test_a_masked_array_is_its_data_with_nulls_at_the_masked_places(data, given, hidden, mask):
    masked, expected = masked_and_expected(data, given, hidden, mask)
    for made in (vec(masked, VECTOR, given), cv.convert_table({"c": masked}, {"c": given} if given else {})):
        if str(made.form) == "TABLE":
            wanted = cv.convert_table({"c": expected}, {}).to_pandas()
            assert made.to_pandas().equals(wanted) and made.types == cv.convert_table({"c": expected}, {}).types
        else:
            assert type_name(made) == type_name(expected) and made.to_list() == expected.to_list()
    if given is None:
        made = cv.Vector.from_numpy(masked)
        assert type_name(made) == type_name(expected) and made.to_list() == expected.to_list()


@pytest.mark.parametrize("mask", [np.ma.nomask, [False, False, False]], ids=["nomask", "nothing masked"])
@pytest.mark.parametrize("data, given, hidden", CASES, ids=CASE_IDS)
def test_a_masked_array_with_nothing_masked_is_its_data(data, given, hidden, mask):
    plain = vec(data, VECTOR, given)
    made = vec(np.ma.array(data, mask=mask), VECTOR, given)
    assert type_name(made) == type_name(plain) and made.to_list() == plain.to_list()


# An unmasked value the type refuses is refused with the plain array's text, at its own place.
@pytest.mark.parametrize("data, given, mask, text", [
    (np.array(["x", "1.5", "y"]), "DOUBLE", [True, False, False],
     'The value y (column "c", row 2) must be of DOUBLE type.'),
    (np.array([2**40, 2, 2**41]), "INT", [True, False, False],
     'The value 2199023255552 (column "c", row 2) is outside the range of INT; LONG holds it.'),
    (np.array([1.0, 2.5, 3.0]), "INT", [True, False, True],
     'The value 2.5 (column "c", row 1) is not a whole number, as INT needs; DOUBLE holds it.'),
    (np.array(["2024-01", "2024-02"], dtype="datetime64[M]"), "DATE", [True, False], "Can't cast MONTH to DATE."),
], ids=["text", "int range", "whole number", "dtype refused"])
def test_an_unmasked_value_refused_is_named_at_its_place(data, given, mask, text):
    with data_error(text):
        cv.convert_table({"c": np.ma.array(data, mask=mask)}, {"c": given})


STRUCTURED = np.array([(1, 2.0), (3, 4.0)], dtype=[("a", "<i4"), ("b", "<f8")])


@pytest.mark.parametrize("mask", [np.ma.nomask, [(False, False)] * 2, [(True, False), (False, False)]],
                         ids=["nomask", "nothing masked", "one field masked"])
@pytest.mark.parametrize("door", [lambda m: cv.Vector.from_numpy(m), lambda m: cv.convert_table({"c": m}, {})],
                         ids=["from_numpy", "table column"])
def test_a_structured_masked_array_is_refused_by_its_dtype(mask, door):
    with data_error("Cannot convert from numpy dtype [('a', '<i4'), ('b', '<f8')]."):
        door(np.ma.array(STRUCTURED, mask=mask))


@pytest.mark.parametrize("door", [lambda m: cv.convert_matrix(m, "INT"), lambda m: cv.Matrix.from_numpy(m)],
                         ids=["given INT", "from_numpy"])
@pytest.mark.parametrize("order", ["C", "F"])
def test_a_masked_matrix_has_nulls_at_its_masked_cells(door, order):
    data = np.array([[1, 2, 3], [4, 5, 2**40]], order=order)
    made = door(np.ma.array(data, mask=[[True, False, False], [False, False, True]]))
    np.testing.assert_array_equal(made.to_numpy(), [[np.nan, 2, 3], [4, 5, np.nan]])


def test_masked_values_and_keys_of_a_dictionary():
    values = np.ma.array([1e300, 2.5, 3.5], mask=[False, False, True])
    made = cv.create_dictionary_with_key_and_val([1, 2, 3], values, "INT", "DOUBLE", True)
    assert made.to_dict() == {1: 1e300, 2: 2.5, 3: None}
    written = cv.Dictionary.from_dict({1: 1.0}, key_type="INT", val_type="DOUBLE")
    written[[5, 6, 7]] = values
    assert written.to_dict() == {1: 1.0, 5: 1e300, 6: 2.5, 7: None}
    # a masked key is the null of the array's type (the value it hides is not read), taken as that
    # null alone is; two masked keys would both be the null key
    keys = np.ma.array([2**40, 9], mask=[True, False])
    assert cv.create_dictionary_with_key_and_val(keys, [1.0, 2.0], "INT", "DOUBLE", True).to_dict() == {None: 1.0, 9: 2.0}
    written[keys] = [1.0, 2.0]
    assert written.to_dict() == {1: 1.0, 5: 1e300, 6: 2.5, 7: None, None: 1.0, 9: 2.0}
    both = np.ma.array([2**40, 9], mask=[True, True])
    text = "The keys Long(null) and Long(null) are both the dictionary's null key: one of their values would be lost."
    with data_error(text):
        cv.create_dictionary_with_key_and_val(both, [1.0, 2.0], "INT", "DOUBLE", True)
    with pytest.raises(cv.ProgrammingError, match=re.escape(text)):
        written[both] = [3.0, 4.0]
    assert written.to_dict() == {1: 1.0, 5: 1e300, 6: 2.5, 7: None, None: 1.0, 9: 2.0}


def test_a_stream_table_takes_masked_columns_as_nulls():
    table = cv.create_stream_table({"id": "INT", "sym": "SYMBOL", "px": "DOUBLE"}, 0, 0)
    cv._global_call("append!", table, [np.ma.array([2**40, 2, 3], mask=[True, False, False]),
                                       np.ma.array(["a", "b", "c"], mask=[False, True, False]),
                                       np.ma.array([1e300, 2.5, 3.5], mask=[False, False, True])])
    rows = table.to_pandas()
    assert rows["id"].isna().tolist() == [True, False, False] and rows["id"].tolist()[1:] == [2, 3]
    # a null SYMBOL comes back as the missing value of the pandas in use (None, or NaN under pandas 3)
    assert rows["sym"].isna().tolist() == [False, True, False] and rows["sym"].tolist()[::2] == ["a", "c"]
    assert rows["px"].tolist()[:2] == [1e300, 2.5] and rows["px"].isna().tolist() == [False, False, True]


# Masks that change often or seldom fill the same places, for numbers, texts and decimals.
@pytest.mark.parametrize("mask", [np.arange(600) % 2 == 0, np.arange(600) < 300, np.arange(600) % 7 == 3],
                         ids=["alternating", "first half", "every seventh"])
@pytest.mark.parametrize("data, given", [
    (np.arange(600, dtype=np.int64), None), (np.arange(600, dtype=np.float64), None),
    (np.array([f"s{i % 11}" for i in range(600)]), "SYMBOL"), (np.array([f"s{i}" for i in range(600)]), None),
    (np.arange(600, dtype=np.int64), "DECIMAL64(2)"),
], ids=["int64", "float64", "symbol", "str", "decimal"])
def test_a_mask_of_many_or_few_runs_gives_nulls_at_its_places(data, given, mask):
    made = vec(np.ma.array(data, mask=mask), VECTOR, given)
    expected = vec(data, VECTOR, given)
    for i in np.flatnonzero(mask):
        expected[int(i)] = None
    assert type_name(made) == type_name(expected) and made.to_list() == expected.to_list()


RECORDS = np.array([(1, 2.0), (3, 4.0), (5, 6.0)], dtype=[("a", "<i4"), ("b", "<f8")])


# A record is masked when every field of it is, as a single masked record reads: its value is
# never shown. One with only some fields masked would show the values they hide: refused where it
# stands, once its type has been judged (no type given, the dtype's own refusal comes first).
@pytest.mark.parametrize("type_", ["STRING", "SYMBOL"])
def test_a_record_whose_every_field_is_masked_is_null(type_):
    made = cv.convert_vector(np.ma.array(RECORDS, mask=[(True, True), (False, False), (False, False)]), 0, type_)
    assert made.to_list()[1:] == ["(3, 4.0)", "(5, 6.0)"] and made.to_list()[0] in ("", None)
    assert cv._global_exec("isNull(x)", {"x": made}).to_list() == [True, False, False]


@pytest.mark.parametrize("mask", [[(True, True), (True, False), (False, False)], [(False, False), (True, False), (False, True)]])
@pytest.mark.parametrize("type_", ["STRING", "SYMBOL"])
def test_a_record_with_some_fields_masked_is_refused_never_shown_whole(mask, type_):
    for door in (lambda m: cv.convert_vector(m, 0, type_), lambda m: cv.convert_table({"c": m}, {"c": type_})):
        with pytest.raises(cv.DataError, match=re.escape(
                "The value (3, 4.0) (at index 1) is partly masked: a record is read whole, or as a null when every "
                "field is masked.")):
            door(np.ma.array(RECORDS, mask=mask))
    with pytest.raises(cv.DataError, match=re.escape("Cannot convert from numpy dtype")):
        cv.convert_vector(np.ma.array(RECORDS, mask=mask), 0, None)
