"""Several keys at once, written (`d[keys] = values`) or given to create_dictionary_with_key_and_val:
both take the same keys by the one-key write's rule, and refuse the same keys in the same words,
before anything is written."""
import datetime
import decimal
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv


@pytest.fixture(autouse=True)
def _runtime(runtime):
    return runtime


D1, D2 = datetime.date(2024, 1, 2), datetime.date(2024, 1, 3)
U1 = "5d212a78-cc48-e3b1-4235-b4d91473ee87"


def void_key(key_type):
    return f"The key type of the dictionary is {key_type}; a key of type VOID can't be used."


def other_kind(key_type, given_type):
    return f"The key type of the dictionary is {key_type}; a key of type {given_type} can't be used."


def other_kind_container(key_type, given_type):
    return f"The key type of the container is {key_type}; a key of type {given_type} can't be used."


OUTSIDE_BOOL = "The value 2 (at index 1) is outside the range of BOOL; LONG holds it."
null_date = {"DATE": D1, "INT": 19724, "TIMESTAMP": datetime.datetime(2024, 1, 2)}

NOT_WHOLE_MONTH = "The value 2024.01.02 (at index 0) is not a whole number of months, as MONTH needs; DATE holds it."

# key type, keys (made fresh for each door), a dict when taken or the refusal's text
CASES = [
    # None among keys the cast moves to the key type has no type: the one-key write refuses it
    ("INT", lambda: [D1, None], void_key("INT")),
    ("DOUBLE", lambda: [None, False], void_key("DOUBLE")),
    # a null of a typed engine vector is that type's null, taken as the one-key write takes it
    ("INT", lambda: cv.Vector.from_list([D1, None], type="DATE"), {19724: 7, None: 8}),
    ("SHORT", lambda: cv.Vector.from_list([None, False], type="BOOL"), {None: 7, 0: 8}),
    ("LONG", lambda: cv.Vector.from_list([True, None], type="BOOL"), {1: 7, None: 8}),
    # a null UUID, IPADDR or INT128 element is the null key (shown as ''), never its text read again
    ("UUID", lambda: cv.Vector.from_list([U1, None], type="UUID"), {U1: 7, "": 8}),
    ("IPADDR", lambda: cv.Vector.from_list(["192.168.1.1", None], type="IPADDR"), {"192.168.1.1": 7, "": 8}),
    ("INT128", lambda: cv.Vector.from_list(["e1671797c52e15f763380b45e841ec32", None], type="INT128"),
     {"e1671797c52e15f763380b45e841ec32": 7, "": 8}),
    # keys the one-key write takes are taken by both
    ("INT", lambda: [D1, D2], {19724: 7, 19725: 8}),
    ("LONG", lambda: [True, False], {1: 7, 0: 8}),
    ("DOUBLE", lambda: [True, False], {1.0: 7, 0.0: 8}),
    ("INT", lambda: cv.Vector.from_list([D1, D2], type="DATE"), {19724: 7, 19725: 8}),
    ("INT", lambda: np.array([D1, D2], "datetime64[D]"), {19724: 7, 19725: 8}),
    ("DATE", lambda: np.array(["2024-01", "2024-02"], "datetime64[M]"),
     {datetime.date(2024, 1, 1): 7, datetime.date(2024, 2, 1): 8}),
    ("LONG", lambda: [1, 2], {1: 7, 2: 8}),
    ("INT", lambda: cv.Vector.from_list([1, 2], type="LONG"), {1: 7, 2: 8}),
    # keys it refuses are refused by both: never cut to the key's unit, where two would become one
    ("MONTH", lambda: [D1, D2], NOT_WHOLE_MONTH),
    ("MONTH", lambda: np.array([D1, D2], "datetime64[D]"), NOT_WHOLE_MONTH),
    ("MONTH", lambda: cv.Vector.from_list([D1, D2], type="DATE"), NOT_WHOLE_MONTH),
    ("TIME", lambda: cv.Vector.from_list([D1, D2], type="DATE"),
     "The key type of the dictionary is TIME; a key of type DATE can't be used."),
    ("DATE", lambda: [datetime.datetime(2024, 1, 2, 3), datetime.datetime(2024, 1, 2, 4)],
     "The value 2024.01.02T03:00:00.000 (at index 0) is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
    # BOOL keys hold true and false only: no date or time is either, however small its count
    ("BOOL", lambda: [D1, D2], other_kind("BOOL", "DATE")),
    ("BOOL", lambda: np.array([D1, D2], "datetime64[D]"), other_kind("BOOL", "DATE")),
    ("BOOL", lambda: np.array(["1970-01-01", "1970-01-02"], "datetime64[D]"), other_kind("BOOL", "DATE")),
    ("BOOL", lambda: cv.Vector.from_list([D1, D2], type="DATE"), other_kind("BOOL", "DATE")),
    ("BOOL", lambda: [datetime.datetime(2024, 1, 2, 3), datetime.datetime(2024, 1, 2, 4)],
     other_kind("BOOL", "TIMESTAMP")),
    ("BOOL", lambda: [datetime.time(0, 0, 0, 1000), datetime.time(1)], other_kind("BOOL", "NANOTIME")),
    ("BOOL", lambda: [0, 1], {False: 7, True: 8}),
    ("BOOL", lambda: cv.Vector.from_list([True, False], type="BOOL"), {True: 7, False: 8}),
    # a number other than 0 or 1 is no truth value, named by the type the write reads it as
    *[("BOOL", keys, OUTSIDE_BOOL) for keys in (lambda: [1, 2], lambda: np.array([1, 2]),
                                                lambda: cv.Vector.from_list([1, 2], type="LONG"))],
    # an array of keys is read as the write reads it, never by the typed column's wider crossings
    *[(key_type, keys, other_kind_container(key_type, given_type)) for key_type, keys, given_type in (
        ("STRING", lambda: np.array([1, 2]), "LONG"),
        ("SYMBOL", lambda: np.array([1, 2]), "LONG"),
        ("STRING", lambda: np.array([D1, D2], "datetime64[D]"), "DATE"),
        ("STRING", lambda: np.array([decimal.Decimal("1.5"), decimal.Decimal("2.5")], object), "DECIMAL128"),
        ("INT", lambda: np.array(["1", "2"]), "STRING"),
        ("DOUBLE", lambda: np.array([D1, D2], "datetime64[D]"), "DATE"),
        ("FLOAT", lambda: np.array([D1, D2], "datetime64[D]"), "DATE"),
        ("INT", lambda: np.array([1.0, 2.0]), "DOUBLE"),
        ("INT", lambda: cv.Vector.from_list([1.0, 2.0], type="DOUBLE"), "DOUBLE"),
        ("DATE", lambda: np.array([1.0, 2.0]), "DOUBLE"),
    )],
    ("STRING", lambda: np.array([True, False]), "The value true (at index 0): Cannot convert bool to STRING."),
    # what both take as a list, both take as an array
    ("STRING", lambda: np.array(["a", "b"]), {"a": 7, "b": 8}),
    ("SYMBOL", lambda: np.ma.array(np.array(["a", "b"]), mask=[False, False]), {"a": 7, "b": 8}),
    ("INT", lambda: np.array([1, 2], np.int8), {1: 7, 2: 8}),
    ("DOUBLE", lambda: np.array([1, 2]), {1.0: 7, 2.0: 8}),
    ("INT", lambda: np.array([True, False]), {1: 7, 0: 8}),
    ("BOOL", lambda: np.array([1, 0]), {True: 7, False: 8}),
    # a 0-dimensional array is the value it holds: a wider one on the key type's least value is the null key
    *[(key_type, (lambda least=least: [np.array(np.int64(least)), 2]), {None: 7, 2: 8})
      for key_type, least in (("CHAR", -2**7), ("SHORT", -2**15), ("INT", -2**31))],
    # NaT is the null key, as given alone, whatever holds it
    *[(key_type, keys, {null_date[key_type]: 7, None: 8}) for key_type in ("DATE", "INT", "TIMESTAMP")
      for keys in (lambda: np.array([D1, "NaT"], "datetime64[D]"),
                   lambda: [np.datetime64(D1), np.datetime64("NaT")])],
    # a masked place of a datetime64 array is the null of its type, as a NaT is
    ("DATE", lambda: np.ma.array(np.array([D1, D2], "datetime64[D]"), mask=[False, True]), {D1: 7, None: 8}),
    # two dates given NANOTIME keys are both the time of day 0: refused, never one key
    ("NANOTIME", lambda: [np.datetime64(D1), np.datetime64(D2)],
     "The keys np.datetime64('2024-01-02') and np.datetime64('2024-01-03') are both the dictionary's key 0: "
     "one of their values would be lost."),
]


@pytest.mark.parametrize("key_type, keys, expected", CASES)
def test_several_keys_write_and_maker_agree(key_type, keys, expected):
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    if isinstance(expected, dict):
        d[keys()] = [7, 8]
        assert d.to_dict() == expected
        assert cv.create_dictionary_with_key_and_val(keys(), [7, 8], key_type, "LONG", True).to_dict() == expected
        return
    with pytest.raises(cv.ProgrammingError) as written:
        d[keys()] = [7, 8]
    assert str(written.value) == "Invalid Index for method __setitem__. " + expected
    assert d.to_dict() == {}
    with pytest.raises(cv.DataError) as made:
        cv.create_dictionary_with_key_and_val(keys(), [7, 8], key_type, "LONG", True)
    assert str(made.value) == expected


# The makers read texts given keys read from text (UUID, IPADDR, INT128, the temporal types) as a typed
# column reads them, as they always have; a write of keys refuses a text there. Two texts read as one
# key are refused by every maker, never a value lost.
UUIDS = ["5d212a78-cc48-e3b1-4235-b4d91473ee87", "5d212a78-cc48-e3b1-4235-b4d91473ee88"]


@pytest.mark.parametrize("key_type, keys, expected", [
    ("DATE", ["2024-01-02", "2024-01-03"], {datetime.date(2024, 1, 2): 7, datetime.date(2024, 1, 3): 8}),
    ("UUID", UUIDS, dict(zip(UUIDS, [7, 8]))),
    ("IPADDR", ["192.168.1.1", "10.0.0.1"], {"192.168.1.1": 7, "10.0.0.1": 8}),
])
@pytest.mark.parametrize("form", [list, np.array], ids=["list", "array"])
def test_the_makers_read_text_keys_as_a_typed_column_does(key_type, keys, expected, form):
    assert cv.create_dictionary_with_key_and_val(form(keys), [7, 8], key_type, "LONG", True).to_dict() == expected
    assert cv.convert_dictionary(dict(zip(keys, [7, 8])), key_type, "LONG", True).to_dict() == expected
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    with pytest.raises(cv.ProgrammingError, match=f"The key type of the (container|dictionary) is {key_type}; a key of "
                                                  "type STRING can't be used."):
        d[form(keys)] = [7, 8]


@pytest.mark.parametrize("maker", [
    lambda keys: cv.create_dictionary_with_key_and_val(keys, [7, 8], "DATE", "LONG", True),
    lambda keys: cv.convert_dictionary(dict(zip(keys, [7, 8])), "DATE", "LONG", True),
    lambda keys: cv.Dictionary.from_dict(dict(zip(keys, [7, 8])), key_type="DATE", val_type="LONG"),
], ids=["create_dictionary_with_key_and_val", "convert_dictionary", "from_dict"])
def test_two_texts_read_as_one_key_are_refused_by_every_maker(maker):
    with pytest.raises(cv.DataError, match="one of their values would be lost"):
        maker(["2024-01-02", "2024.01.02"])


# One date or time at each door of a BOOL-keyed dictionary: refused, never found or stored by its count
# (1970.01.02 counts one day, and once read as the key True).
ONE_KEY_DOORS = {
    "write": lambda d, k: d.__setitem__(k, 9),
    "read": lambda d, k: d[k],
    "in": lambda d, k: k in d,
    "script write": lambda d, k: cv._global_exec("d[k] = 9", {"d": d, "k": k}),
    "script read": lambda d, k: cv._global_exec("d[k]", {"d": d, "k": k}),
    "script in": lambda d, k: cv._global_exec("k in d", {"d": d, "k": k}),
}
ONE_KEYS = [
    (datetime.date(1970, 1, 2), "DATE"),
    (D1, "DATE"),
    (np.datetime64("1970-01-01", "D"), "DATE"),
    (datetime.datetime(1970, 1, 1, 0, 0, 0, 1000), "TIMESTAMP"),
    (datetime.time(0, 0, 0, 1000), "NANOTIME"),
]


@pytest.mark.parametrize("door", ONE_KEY_DOORS)
@pytest.mark.parametrize("key, given_type", ONE_KEYS)
def test_bool_keys_refuse_one_date_or_time(door, key, given_type):
    d = cv.Dictionary.from_dict({True: 5, False: 6}, key_type="BOOL", val_type="LONG")
    with pytest.raises(Exception) as refused:
        ONE_KEY_DOORS[door](d, key)
    assert str(refused.value).endswith(other_kind("BOOL", given_type)), str(refused.value)
    assert d.to_dict() == {True: 5, False: 6}
    assert cv._global_call("keys", d).to_list() == [True, False]


# Keys no key is read from (a duration, an unsigned count): refused by both as the conversion refuses
# them, never read by their counts (two DATE keys of one day made one).
@pytest.mark.parametrize("key_type, keys, text", [
    *[(key_type, lambda: np.array([1000, 2000], "timedelta64[ms]"), "Cannot convert from numpy dtype timedelta64[ms].")
      for key_type in ("DATE", "MINUTE", "DATEHOUR", "LONG", "TIMESTAMP")],
    ("LONG", lambda: np.array([1, 2], np.uint64), "Cannot convert from numpy dtype uint64."),
])
def test_keys_the_conversion_refuses_are_refused_by_write_and_maker(key_type, keys, text):
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    for door in (lambda: d.__setitem__(keys(), [7, 8]),
                 lambda: cv.create_dictionary_with_key_and_val(keys(), [7, 8], key_type, "LONG", True)):
        with pytest.raises(cv.DataError) as refused:
            door()
        assert str(refused.value) == text
    assert d.to_dict() == {}


# A Python dict given a key type, at convert_dictionary and Dictionary.from_dict: its keys read as the
# maker reads them, never two keys made one with a value lost.
DICT_DOORS = {
    "convert_dictionary": lambda given, key_type: cv.convert_dictionary(given, key_type, "LONG", True),
    "from_dict": lambda given, key_type: cv.Dictionary.from_dict(given, key_type=key_type, val_type="LONG"),
    "maker": lambda given, key_type: cv.create_dictionary_with_key_and_val(
        list(given), list(given.values()), key_type, "LONG", True),
}
NANO_1, NANO_2 = np.datetime64("2024-01-02T09:30:00.000000001"), np.datetime64("2024-01-02T09:30:00.000000002")


@pytest.mark.parametrize("door", DICT_DOORS)
@pytest.mark.parametrize("key_type, keys, expected", [
    ("MONTH", [D1, D2], NOT_WHOLE_MONTH),
    ("DATE", [datetime.datetime(2024, 1, 2, 9, 30), datetime.datetime(2024, 1, 2, 10)],
     "The value 2024.01.02T09:30:00.000 (at index 0) is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
    ("TIME", [D1, D2], other_kind("TIME", "DATE")),
    ("SECOND", [np.datetime64(D1), np.datetime64(D2)], other_kind("SECOND", "DATE")),
    ("NANOTIME", [np.datetime64(D1), np.datetime64(D2)],
     "The keys np.datetime64('2024-01-02') and np.datetime64('2024-01-03') are both the dictionary's key 0: "
     "one of their values would be lost."),
    ("DATETIME", [NANO_1, NANO_2],
     "The value 2024.01.02T09:30:00.000000001 (at index 0) is not a whole number of seconds, as DATETIME needs; "
     "NANOTIMESTAMP holds it."),
    # what the maker takes, both take (texts given DATE or UUID keys as a typed column reads them)
    ("DATE", ["2024-01-02", "2024-01-03"], {datetime.date(2024, 1, 2): 7, datetime.date(2024, 1, 3): 8}),
    ("UUID", [U1, U1[:-1] + "8"], {U1: 7, U1[:-1] + "8": 8}),
    ("INT", [D1, D2], {19724: 7, 19725: 8}),
    ("MONTH", [datetime.date(2024, 1, 1), datetime.date(2024, 2, 1)],
     {datetime.date(2024, 1, 1): 7, datetime.date(2024, 2, 1): 8}),
    ("DOUBLE", [decimal.Decimal("1.5"), decimal.Decimal("2.5")], {1.5: 7, 2.5: 8}),
    ("STRING", ["a", "b"], {"a": 7, "b": 8}),
])
def test_dict_doors_read_keys_as_the_maker(door, key_type, keys, expected):
    given = dict(zip(keys, [7, 8]))
    if isinstance(expected, dict):
        assert DICT_DOORS[door](given, key_type).to_dict() == expected
        return
    with pytest.raises(cv.DataError) as refused:
        DICT_DOORS[door](given, key_type)
    # the maker's keys are a list, a refused one named by its index; a dict's keys have none to find
    assert str(refused.value) == (expected if door == "maker" else expected.replace(" (at index 0)", " (a key)"))


@pytest.mark.parametrize("door", ["convert_dictionary", "from_dict"])
@pytest.mark.parametrize("key_type", ["MONTH", "DATE", "UUID", "NANOTIME", "STRING", "DOUBLE"])
def test_empty_dict_with_a_key_type_takes_writes(door, key_type):
    d = DICT_DOORS[door]({}, key_type)
    assert d.to_dict() == {}
    assert repr(d).endswith(f"key_type={key_type}, val_type=LONG)")


DECIMALS = [decimal.Decimal("1.5"), decimal.Decimal("2.5")]


def decimal_forms():
    pd = pytest.importorskip("pandas")
    return {
        "list": lambda: list(DECIMALS),
        "object ndarray": lambda: np.array(DECIMALS, object),
        "masked": lambda: np.ma.array(np.array(DECIMALS, object), mask=[False, False]),
        "Series": lambda: pd.Series(DECIMALS, dtype=object),
        "Index": lambda: pd.Index(DECIMALS, dtype=object),
    }


# Decimals given FLOAT or DOUBLE keys: each its nearest float, whatever holds them.
@pytest.mark.parametrize("key_type", ["FLOAT", "DOUBLE"])
@pytest.mark.parametrize("form", ["list", "object ndarray", "masked", "Series", "Index"])
def test_decimal_keys_given_float_keys_in_every_form(key_type, form):
    keys = decimal_forms()[form]
    made = cv.create_dictionary_with_key_and_val(keys(), [7, 8], key_type, "LONG", True)
    assert made.to_dict() == {1.5: 7, 2.5: 8}
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    d[keys()] = [7, 8]
    assert d.to_dict() == {1.5: 7, 2.5: 8}
    assert d[keys()].to_list() == [7, 8]


def test_a_masked_decimal_key_is_refused_as_none():
    keys = np.ma.array(np.array(DECIMALS, object), mask=[False, True])
    d = cv.Dictionary.from_dict({}, key_type="DOUBLE", val_type="LONG")
    with pytest.raises(cv.ProgrammingError) as written:
        d[keys] = [7, 8]
    assert str(written.value) == "Invalid Index for method __setitem__. " + void_key("DOUBLE")
    assert d.to_dict() == {}


# Keys of several kinds, each taken alone (a count beside a date): taken together as each is alone;
# a key the key type refuses alone is refused in its own words, nothing written.
MIXED_KEYS = {
    "list": lambda keys: list(keys),
    "object ndarray": lambda keys: np.array(keys, object),
}


@pytest.mark.parametrize("form", MIXED_KEYS)
@pytest.mark.parametrize("key_type", ["DATE", "DATETIME", "TIMESTAMP", "DATEHOUR", "INT", "LONG"])
def test_mixed_keys_are_taken_as_each_alone(form, key_type):
    one_by_one = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    one_by_one[1] = 7
    one_by_one[D1] = 8
    expected = one_by_one.to_dict()
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    d[MIXED_KEYS[form]([1, D1])] = [7, 8]
    assert d.to_dict() == expected
    made = cv.create_dictionary_with_key_and_val(MIXED_KEYS[form]([1, D1]), [7, 8], key_type, "LONG", True)
    assert made.to_dict() == expected
    assert d[MIXED_KEYS[form]([1, D1])].to_list() == [7, 8]


@pytest.mark.parametrize("key_type, keys, text", [
    ("TIME", [1, D1], other_kind("TIME", "DATE")),
    # two kinds that become one key are refused, never one value lost
    ("INT", [19724, D1], "The keys 19724 and datetime.date(2024, 1, 2) are both the dictionary's key 19724: "
                         "one of their values would be lost."),
])
def test_mixed_keys_refused_by_the_key_refused_alone(key_type, keys, text):
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    with pytest.raises(cv.ProgrammingError) as written:
        d[keys] = [7, 8]
    assert str(written.value) == "Invalid Index for method __setitem__. " + text
    assert d.to_dict() == {}
    with pytest.raises(cv.DataError) as made:
        cv.create_dictionary_with_key_and_val(keys, [7, 8], key_type, "LONG", True)
    assert str(made.value) == text


# Keys given twice are stored once, the later value kept, whether or not the cast moved them; only
# keys that differ and become one are refused.
@pytest.mark.parametrize("key_type, keys, expected", [
    ("LONG", lambda: np.array([1, 1], np.int64), {1: 8}),
    ("LONG", lambda: np.array([1, 1], np.int32), {1: 8}),
    ("LONG", lambda: cv.Vector.from_list([1, 1], type="INT"), {1: 8}),
    ("INT", lambda: np.array([D1, D1], "datetime64[D]"), {19724: 8}),
    ("NANOTIME", lambda: [np.datetime64(D1), np.datetime64(D1)], {0: 8}),
    ("DOUBLE", lambda: [decimal.Decimal("1.5"), decimal.Decimal("1.50")], {1.5: 8}),
])
def test_keys_given_twice_are_taken(key_type, keys, expected):
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    d[keys()] = [7, 8]
    assert {k if key_type != "NANOTIME" else 0: v for k, v in d.to_dict().items()} == expected
    made = cv.create_dictionary_with_key_and_val(keys(), [7, 8], key_type, "LONG", True)
    assert len(made.to_dict()) == 1 and list(made.to_dict().values()) == [8]


# An engine dictionary given another key type: two keys the cast makes one are refused, never a value
# lost; keys the cast keeps apart are taken.
@pytest.mark.parametrize("key_type, keys, expected", [
    ("MONTH", [D1, D2], NOT_WHOLE_MONTH),
    ("MONTH", [datetime.date(2024, 1, 1), datetime.date(2024, 2, 1)],
     {datetime.date(2024, 1, 1): 7, datetime.date(2024, 2, 1): 8}),
    ("INT", [D1, D2], {19724: 7, 19725: 8}),
])
def test_engine_dictionary_given_a_key_type_loses_no_key(key_type, keys, expected):
    given = cv.create_dictionary_with_key_and_val(keys, [7, 8], "DATE", "LONG", True)
    if isinstance(expected, dict):
        assert cv.convert_dictionary(given, key_type, "LONG", True).to_dict() == expected
        return
    with pytest.raises(cv.DataError) as refused:
        cv.convert_dictionary(given, key_type, "LONG", True)
    assert str(refused.value) == expected
    assert given.to_dict() == {D1: 7, D2: 8}


# A key the cast would change or make null, alone, is refused as the maker refuses it: never cut,
# wrapped or made the null key.
@pytest.mark.parametrize("given_type, keys, key_type, expected", [
    ("LONG", [2**40, 5], "INT", "The value 1099511627776 (at index 0) is outside the range of INT; LONG holds it."),
    ("LONG", [2**31, 5], "INT", "The value 2147483648 (at index 0) is outside the range of INT; LONG holds it."),
    ("TIME", [datetime.time(9, 30, 0, 500000), datetime.time(10)], "SECOND",
     "The value 09:30:00.500 (at index 0) is not a whole number of seconds, as SECOND needs; TIME holds it."),
])
def test_engine_dictionary_given_a_narrower_key_type_changes_no_key(given_type, keys, key_type, expected):
    given = cv.create_dictionary_with_key_and_val(keys, [7, 8], given_type, "LONG", True)
    with pytest.raises(cv.DataError) as refused:
        cv.convert_dictionary(given, key_type, "LONG", True)
    assert str(refused.value) == expected


# A LONG among DOUBLE keys, and a float among LONG keys, is judged at its exact value on every door,
# as `==` and `in` judge it: 2^53 + 1 was read as its nearest double, so a read gave 2^53's value and
# a write overwrote it while `in` said the key was absent; the script's d[2.0] on LONG keys gave null
# while `2.0 in d` was true.
NO_DOUBLE = "The key 9007199254740993 is no DOUBLE: DOUBLE keys would hold 9007199254740992 in its place."


@pytest.mark.parametrize("script, wanted", [
    ("d = {9007199254740992.0: 1}; [d[9007199254740993l], 9007199254740993l in d, d[9007199254740992l]]", [None, 0, 1]),
    ("d = {9007199254740992.0: 1}; d[9007199254740993l] = 7", NO_DOUBLE),
    ("d = {9007199254740992.0: 1}; d[[9007199254740993l]]", NO_DOUBLE.replace(" is no", " (at index 0) is no")),
    ("d = {2l: 1}; [d[2.0], 2.0 in d, d[2.5], 2.5 in d]", [1, 1, None, 0]),
    # A decimal finds the key it equals among whole numbers and floats, as `==` and `in` judge it.
    ("d = {2l: 1}; [d[decimal32(2.0, 1)], decimal32(2.0, 1) in d, d[decimal64(2.5, 3)], decimal64(2.5, 3) in d]", [1, 1, None, 0]),
    ("d = {2h: 1}; [d[decimal128(2, 3)], decimal128(2, 3) in d]", [1, 1]),
    ("d = {2.0: 1}; [d[decimal64(2, 3)], decimal64(2, 3) in d, d[decimal64(2.001, 3)], decimal64(2.001, 3) in d]", [1, 1, None, 0]),
    ("d = {2.5: 1}; [d[decimal64(2.5, 3)], decimal64(2.5, 3) in d]", [1, 1]),
    ("d = {2.5f: 1}; [d[decimal32(2.5, 2)], decimal32(2.5, 2) in d]", [1, 1]),
    ("d = {true: 1}; [d[decimal32(1, 0)], decimal32(1, 0) in d]", [1, 1]),
])
def test_a_number_key_of_the_other_kind_is_judged_exactly(script, wanted):
    if isinstance(wanted, str):
        with pytest.raises(Exception, match=re.escape(wanted)):
            cv._global_exec(script)
        return
    got = cv._global_exec(script)
    assert [None if got[i].is_null() else int(got[i]) for i in range(len(wanted))] == wanted


def test_a_python_long_no_double_holds_is_refused_among_double_keys():
    d = cv._global_exec("{9007199254740992.0: 1}")
    for door in (lambda: d[2**53 + 1], lambda: 2**53 + 1 in d, lambda: d.__setitem__(2**53 + 1, 7)):
        with pytest.raises(Exception, match=re.escape(NO_DOUBLE)):
            door()
    assert d[2**53] == 1 and len(d) == 1


# A typed null among keys (an integer's least value, an engine null, the null of a typed engine vector,
# a masked place of a typed array) is that type's null key on every door: one is taken, as the write
# of that null alone takes it, two are refused as both the null key. None has no type: refused.
TYPED_NULL_KEYS = {
    "NumPy least value": lambda *k: np.array([-2**31 if x is None else x for x in k], "int32"),
    "engine null in a list": lambda *k: [cv.Int() if x is None else x for x in k],
    "engine INT vector": lambda *k: cv.Vector.from_list(list(k), type="INT"),
    "masked array": lambda *k: np.ma.array(np.array([0 if x is None else x for x in k], "int32"),
                                           mask=[x is None for x in k]),
    "pandas Int64 Series": lambda *k: pd.Series(list(k), dtype="Int64"),
    "pandas Int32 Index": lambda *k: pd.Index(pd.array(list(k), dtype="Int32")),
}


def _written(keys):
    d = cv.Dictionary.from_dict({}, key_type="INT", val_type="LONG")
    d[keys] = [7, 8]
    assert d[keys].to_list() == [7, 8]      # read back by the same keys
    return d.to_dict()


NULL_KEY_DOORS = {
    "write": _written,
    "maker": lambda keys: cv.create_dictionary_with_key_and_val(keys, [7, 8], "INT", "LONG", True).to_dict(),
    "script write": lambda keys: cv._global_exec("d[k] = [7, 8]; d", {
        "d": cv.Dictionary.from_dict({}, key_type="INT", val_type="LONG"), "k": keys}).to_dict(),
}


@pytest.mark.parametrize("door", list(NULL_KEY_DOORS))
@pytest.mark.parametrize("form", list(TYPED_NULL_KEYS))
def test_a_typed_null_key_is_the_null_key_on_every_door(form, door):
    assert NULL_KEY_DOORS[door](TYPED_NULL_KEYS[form](None, 3)) == {None: 7, 3: 8}
    if door == "script write":
        # A script's keys given twice are taken as the later one; its untyped NULL is refused as None
        # is (a Python list handed to a script is a typed vector first).
        with pytest.raises(RuntimeError, match=re.escape(void_key("INT"))):
            cv._global_exec("d[NULL] = 7", {"d": cv.Dictionary.from_dict({}, key_type="INT", val_type="LONG")})
        return
    with pytest.raises((cv.DataError, cv.ProgrammingError), match="are both the dictionary's null key"):
        NULL_KEY_DOORS[door](TYPED_NULL_KEYS[form](None, None))
    with pytest.raises((cv.DataError, cv.ProgrammingError), match=re.escape(void_key("INT"))):
        NULL_KEY_DOORS[door]([None, 3])


# A read of several keys judges each null as the read of it alone does: None (in a list, an object
# array) is refused whatever its neighbours, as d[None] is; a typed null finds the null key.
NULL_KEY_READS = {
    "INT": (cv.Int, 3),
    "STRING": (lambda: cv._global_exec("string(NULL)"), "a"),
    "DATE": (lambda: cv._global_exec("date(NULL)"), np.datetime64("2024-01-02")),
    "DOUBLE": (lambda: cv._global_exec("double(NULL)"), 1.5),
}


@pytest.mark.parametrize("key_type", list(NULL_KEY_READS))
def test_a_read_of_several_keys_judges_none_as_the_read_of_it_alone(key_type):
    null, key = NULL_KEY_READS[key_type]
    d = cv.Dictionary.from_dict({}, key_type=key_type, val_type="LONG")
    d[null()] = 7
    d[key] = 8
    for keys in ([None], [None, key], [key, None], [None, None], np.array([None, key], dtype=object),
                 np.ma.array(np.array([None, key], dtype=object), mask=[True, False])):
        with pytest.raises(cv.ProgrammingError, match=re.escape(void_key(key_type))):
            d[keys]
    with pytest.raises(cv.ProgrammingError, match=re.escape(void_key(key_type))):
        d[None]
    assert d[[null(), key]].to_list() == [7, 8]


def test_a_read_of_several_int_keys_refuses_nan_as_the_read_of_it_alone():
    d = cv.Dictionary.from_dict({}, key_type="INT", val_type="LONG")
    d[cv.Int()] = 7
    d[3] = 8
    refusal = "The key type of the dictionary is INT; a key of type DOUBLE can't be used."
    for keys in (np.nan, [np.nan, 3], np.array([np.nan, 3.0])):
        with pytest.raises(cv.ProgrammingError, match=re.escape(refusal)):
            d[keys]
    assert d[np.ma.array(np.array([0, 3], "int32"), mask=[True, False])].to_list() == [7, 8]
    assert d[pd.Series([None, 3], dtype="Int64")].to_list() == [7, 8]


@pytest.mark.parametrize("maker", [
    lambda keys: cv.convert_dictionary(dict(zip(keys, [7, 8])), "INT", "LONG", True),
    lambda keys: cv.Dictionary.from_dict(dict(zip(keys, [7, 8])), key_type="INT", val_type="LONG"),
    lambda keys: cv.Dictionary.from_dict(dict(zip(keys, [7, 8]))),
], ids=["convert_dictionary", "from_dict", "from_dict with no type"])
def test_a_dicts_typed_null_key_is_the_null_key(maker):
    for null in (np.int32(-2**31), cv.Int()):
        assert maker([null, 3]).to_dict() == {None: 7, 3: 8}
    with pytest.raises(cv.DataError, match="VOID"):
        maker([None, 3])


# FLOAT elements and keys: a number looked up is read as the FLOAT its write there stores. An integer
# written into a FLOAT vector is its nearest FLOAT, so the script's `in` finds that FLOAT, as it finds
# a double's nearest; a FLOAT key's write refuses an integer no FLOAT holds, as DOUBLE keys do, so the
# script's read and `in` of one find nothing. `==` compares the values exactly either way.
@pytest.mark.parametrize("script, wanted", [
    ("[16777217 in [16777216f], 16777217l in [16777216f], 16777217.0 in [16777216f], 123456789 in [123456792f],"
     " 16777218 in [16777216f], 16777217 in 16777216f]", [True, True, True, True, False, True]),
    ("[16777217, 16777218, int(NULL)] in [16777216f, float(NULL)]", [True, False, True]),
    ("v = [1f]; v[0] = 16777217; [16777217 in v, 16777217l in v]", [True, True]),
    ("[16777217 == 16777216f, 0.1f == 0.1, 123456789 == 123456792f]", [False, False, False]),
    ("d = {16777216f: 1}; [16777217 in d, 16777217.0 in d, isNull(d[16777217]), d[16777217.0] == 1]",
     [False, True, True, True]),
])
def test_a_number_among_float_elements_is_read_as_its_write_stores_it(script, wanted):
    assert cv._global_exec(script).to_list() == wanted


def test_an_integer_is_found_in_a_float_set_as_its_element_write_stores_it():
    s = cv.convert_set({16777216.0, 2.0}, "FLOAT")
    assert 16777217 in s and 16777217 in cv.convert_set({16777217}, "FLOAT")
    assert cv._global_exec("[16777217 in s, 16777217l in s, 16777217.0 in s, 16777218 in s]", {"s": s}).to_list() == \
        [True, True, True, False]


def test_a_query_picks_integers_among_float_elements_as_in_does():
    t = cv.convert_table({"k": [16777217, 5, 123456789]}, {"k": "INT"})
    assert cv._global_exec("exec k from t where k in [16777216f, 123456792f]", {"t": t}).to_list() == [16777217, 123456789]


# An array vector's rows hold several values each: `in` refuses one on its left, as `==` and Python's
# `in` refuse it, rather than answer false for rows that hold the values.
@pytest.mark.parametrize("type_", ["INT[]", "LONG[]", "DOUBLE[]"])
@pytest.mark.parametrize("script", ["a in [1, 2]", "a in 2", "a in [16777216f]", "a in a",
                                    "exec id from t where v in [2]"])
def test_an_array_vector_on_the_left_of_in_is_refused(type_, script):
    a = cv.ArrayVector.from_list([[16777217, 1], [2]], type=type_)
    t = cv.convert_table({"id": [1, 2], "v": [[16777217, 1], [2]]}, {"id": "INT", "v": type_})
    refusal = f"in can't look up the rows of an array vector ({type_}): each row holds several values."
    with pytest.raises(RuntimeError, match=re.escape(refusal)):
        cv._global_exec(script, {"a": a, "t": t})
    # one row is a plain vector, looked up element by element
    assert cv._global_exec("a[1] in [2]", {"a": a}).to_list() == [True]


def test_an_integer_no_float_holds_is_refused_as_a_float_key():
    refusal = "The key 16777217 is no FLOAT: FLOAT keys would hold 16777216 in its place."
    with pytest.raises(RuntimeError, match=re.escape(refusal)):
        cv._global_exec("d = {16777216f: 1}; d[16777217] = 2")
    d = cv._global_exec("{16777216f: 1}")
    for door in (lambda: d[16777217], lambda: 16777217 in d, lambda: d.__setitem__(16777217, 7)):
        with pytest.raises(cv.ProgrammingError, match=re.escape(refusal)):
            door()
    assert 16777217 in cv.Vector.from_list([16777216.0], type="FLOAT")
