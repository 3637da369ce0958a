"""A typed vector takes what a script writes into it as a table column takes it: a value it holds
exactly is stored, any other is refused naming the value and a type that holds it, before any
element changes. Element writes (by position, slice, mask and positions), append!, join and
unionAll all keep the vector's type; arithmetic promotes and crosses nothing. A count given a time
of day goes round within the day."""
import datetime
import decimal
import re

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

# (script, the refusal's text): every write leaves the vector as it was, checked by `x` after.
REFUSED = [
    ("x = [1h, 2h]; x[1] = 40000", "The value 40000 is outside the range of SHORT; INT holds it."),
    ("x = [1h, 2h]; x[0:2] = [1, 40000]", "The value 40000 (at index 1) is outside the range of SHORT; INT holds it."),
    ("x = [1h, 2h]; x[[true, false]] = 40000", "The value 40000 is outside the range of SHORT; INT holds it."),
    ("x = [1h, 2h]; x[[1, 0]] = [1, -40000]", "The value -40000 (at index 1) is outside the range of SHORT; INT holds it."),
    ("x = [1h, 2h]; append!(x, 40000)", "append!: The value 40000 is outside the range of SHORT; INT holds it."),
    ("x = [1h, 2h]; append!(x, [3, 40000])",
     "append!: The value 40000 (at index 1) is outside the range of SHORT; INT holds it."),
    ("x = [1, 2]; x[0] = 3000000000l", "The value 3000000000 is outside the range of INT; LONG holds it."),
    ("x = [1, 2]; x[0] = 1.7", "The value 1.7 is not a whole number, as INT needs; DOUBLE holds it."),
    ("x = [1, 2]; append!(x, 1.5)", "append!: The value 1.5 is not a whole number, as INT needs; DOUBLE holds it."),
    ("x = [1, 2]; x[0] = decimal64(1.5, 2)", "The value 1.50 is not a whole number, as INT needs; DECIMAL64(2) holds it."),
    ("x = [1c, 2c]; x[0] = 200", "The value 200 is outside the range of CHAR; INT holds it."),
    ("x = [1c, 2c]; x[0] = -128", "The value -128 is outside the range of CHAR; INT holds it."),
    ("x = [true, false]; x[0] = 5", "The value 5 is outside the range of BOOL; INT holds it."),
    ("x = [1.0f, 2.0f]; x[0] = 1e39", "The value 1e+39 is outside the range of FLOAT; DOUBLE holds it."),
    ("x = [decimal32(1.5, 2), decimal32(2, 2)]; x[0] = 1e10",
     "The value 1e+10 is outside the range of DECIMAL32(2); DECIMAL64(2) holds it."),
    ("x = [2024.01.02, 2024.01.03]; x[0] = 1099511627776l",
     "The value 1099511627776 is outside the range of DATE; LONG holds it."),
    ("x = [2024.01.02, 2024.01.03]; x[0] = 2024.01.02T10:00:00",
     "The value 2024.01.02T10:00:00 is not a whole number of days, as DATE needs; DATETIME holds it."),
    ("x = [12:00:00, 13:00:00]; x[0] = 12:00:00.001",
     "The value 12:00:00.001 is not a whole number of seconds, as SECOND needs; TIME holds it."),
    ("x = [2024.01.02, 2024.01.03]; x[0] = true", "Can't store BOOL SCALAR into a DATE VECTOR."),
    ("x = [12:00:00, 13:00:00]; x[0] = true", "Can't store BOOL SCALAR into a SECOND VECTOR."),
    ("x = [2024.01.02, 2024.01.03]; x[0] = 1.5", "Can't store DOUBLE SCALAR into a DATE VECTOR."),
    ("x = [1h, 2h]; y = join(x, 40000)", "The value 40000 is outside the range of SHORT; INT holds it."),
    ("x = [1h, 2h]; y = join(x, [3, 40000])", "The value 40000 (at index 1) is outside the range of SHORT; INT holds it."),
    ("x = [1, 2]; y = join(x, [1.5])", "The value 1.5 (at index 0) is not a whole number, as INT needs; DOUBLE holds it."),
]


@pytest.mark.parametrize("script, text", REFUSED)
def test_a_value_the_vector_cannot_hold_is_refused_and_the_vector_kept(runtime, script, text):
    before = cv._global_exec(script.split(";")[0] + "; x").to_list()
    with pytest.raises(RuntimeError, match=re.escape(text) + "$"):
        cv._global_exec(script)
    assert cv._global_exec("x").to_list() == before


# (script, the vector it leaves): values the vector holds exactly.
TAKEN = [
    ("x = [1h, 2h]; x[1] = 32767; x", [1, 32767]),
    ("x = [1h, 2h]; append!(x, [-32767, 3]); x", [1, 2, -32767, 3]),
    ("x = [1, 2]; x[0] = 2.0; x", [2, 2]),
    ("x = [1, 2]; x[0] = decimal64(3, 2); x", [3, 2]),
    ("x = [1, 2]; x[0] = NULL; x", [None, 2]),
    ("x = [true, false]; x[1] = 1; x", [True, True]),
    ("x = [1, 2]; x[0] = 2024.01.02; x", [19724, 2]),
    ("x = [2024.01.02, 2024.01.03]; x[0] = 2024.01.05T00:00:00; x", ["2024-01-05", "2024-01-03"]),
    ("x = [12:00:00, 13:00:00]; x[0] = 12:00:01.000; x", ["12:00:01", "13:00:00"]),
    ("x = [12:00:00, 13:00:00]; x[0] = 12:01m; x", ["12:01:00", "13:00:00"]),
    # a count given a time of day goes round within the day
    ("x = [12:00:00, 13:00:00]; x[0] = 90000; x", ["01:00:00", "13:00:00"]),
    ("x = [12:00:00]; append!(x, -1); x", ["12:00:00", "23:59:59"]),
    ("x = [decimal32(1.5, 2)]; x[0] = 1.555; x", ["1.56"]),
    ("x = [1.5, 2.5]; x[0] = 3; x", [3.0, 2.5]),
    ("join([1h], [3, 4])", [1, 3, 4]),
    # arithmetic promotes: no value crosses into the narrower type
    ("[1h] + 40000", [40001]),
    ("[1c] * 1000", [1000]),
]


def plain(values):
    """Dates, times and decimals as their text; numbers, texts and None as they are."""
    return [v if isinstance(v, (int, float, str, type(None))) else str(v) for v in values]


@pytest.mark.parametrize("script, want", TAKEN)
def test_a_value_the_vector_holds_is_taken(runtime, script, want):
    assert plain(cv._global_exec(script).to_list()) == want


@pytest.mark.parametrize("first, second, text", [
    ({"v": ([1, 2], "SHORT")}, {"v": ([3, 40000], "INT")},
     "The value 40000 (column v, row 1) is outside the range of SHORT; INT holds it."),
    ({"v": ([1, 2], "INT")}, {"v": ([4.5], "DOUBLE")},
     "The value 4.5 (column v, row 0) is not a whole number, as INT needs; DOUBLE holds it."),
])
@pytest.mark.parametrize("by_name", ["false", "true"])
def test_union_all_keeps_the_first_tables_column_types(runtime, first, second, text, by_name):
    def table(columns):
        return cv.convert_table({k: v for k, (v, _) in columns.items()}, {k: t for k, (_, t) in columns.items()})
    a, b = table(first), table(second)
    with pytest.raises(RuntimeError, match=re.escape(text) + "$"):
        cv._global_exec(f"unionAll(a, b, {by_name})", {"a": a, "b": b})
    # the wider first keeps every value
    assert cv._global_exec(f"unionAll(b, a, {by_name})", {"a": a, "b": b})["v"].to_list() == \
        second["v"][0] + first["v"][0]


# (type, rows of c): a column only one table has keeps its type by name, the other table's rows
# null (an empty row of an array column).
@pytest.mark.parametrize("type_name, values, null", [
    ("INT[]", [[1], [2, 3]], []),
    ("DOUBLE[]", [[1.5], []], []),
    ("UUID[]", [["5d212a78-cc48-e3b1-4235-b4d91473ee87"], []], []),
    ("SYMBOL", ["x", "y"], ""),
    ("INT", [1, 2], None),
])
def test_union_all_by_name_fills_a_missing_column_with_nulls_of_its_type(runtime, type_name, values, null):
    full = cv.convert_table({"k": [1, 2], "c": values}, {"k": "INT", "c": type_name})
    bare = cv.convert_table({"k": [3]}, {"k": "INT"})
    for a, b, want in [(full, bare, values + [null]), (bare, full, [null] + values)]:
        got = cv._global_exec("unionAll(a, b, true)", {"a": a, "b": b})
        assert str(got.types["c"]) == type_name
        assert plain(got["c"].to_list()) == plain(want)


@pytest.mark.parametrize("target", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("script", ["x = a; append!(x, b)", "y = join(a, b)", "x = a; x[0] = b[1]",
                                    "unionAll(ta, tb)"])
def test_blob_bytes_that_are_not_utf8_are_refused_by_a_text_vector(runtime, target, script):
    # Kept, the bytes would be dropped when the text is read back.
    a = cv.Vector.from_list(["s", "t"], type=target)
    b = cv.Vector.from_list([b"ok", b"ab\xff\xfe"], type="BLOB")
    given = {"a": a, "b": b, "ta": cv.convert_table({"c": a}, {}), "tb": cv.convert_table({"c": b}, {})}
    with pytest.raises(RuntimeError, match=re.escape("The value " + repr(b"ab\xff\xfe")) + ".* is not UTF-8 text; " +
                       re.escape(f"{target} holds UTF-8 text only.") + "$"):
        cv._global_exec(script, given)
    assert a.to_list() == ["s", "t"]
    text = cv.Vector.from_list([b"ok", "\u00e9".encode()], type="BLOB")
    assert cv._global_exec("x = a; append!(x, b); x", {"a": a, "b": text}).to_list() == ["s", "t", "ok", "\u00e9"]


# A value made from a BLOB and a text (the script's pair, a container filled with one value) holds
# its bytes as text too: the same rule, whichever side the bytes stand on.
@pytest.mark.parametrize("make, target, where", [
    (lambda b: cv._global_exec('b[1] : "s"', {"b": b}), "STRING", ""),
    (lambda b: cv._global_exec('`s : b[1]', {"b": b}), "STRING", ""),
    (lambda b: cv.create_pair(cv.convert_scalar("s", "STRING"), b[1]), "STRING", ""),
    (lambda b: cv.create_vector("STRING", 2, 2, b), "STRING", " (at index 1)"),
    (lambda b: cv.create_vector("SYMBOL", 1, 1, b[1]), "SYMBOL", ""),
    (lambda b: cv.create_matrix("STRING", 1, 1, 1, b[1]), "STRING", ""),
], ids=["pair", "pair symbol first", "create_pair", "create_vector", "create_vector symbol", "create_matrix"])
def test_a_text_made_with_blob_bytes_that_are_not_utf8_is_refused(runtime, make, target, where):
    b = cv.Vector.from_list([b"\xc3\xa9", b"ab\xff\xfe"], type="BLOB")
    text = f"The value b'ab\\xff\\xfe'{where} is not UTF-8 text; {target} holds UTF-8 text only."
    # the script's refusal is a RuntimeError, the conversion's a DataError
    with pytest.raises((RuntimeError, cv.DataError), match=re.escape(text) + "$"):
        make(b)
    # UTF-8 bytes are their text.
    valid = cv.Vector.from_list([b"\xc3\xa9", "\u00e9".encode()], type="BLOB")
    made = make(valid)
    assert cv._global_exec("typestr(x)", {"x": made}).to_python().startswith(target) and "\u00e9" in str(made)


# The script's own casts to text follow the same rule, for a single value and each element alike
# (a BLOB an ANY vector holds too), so no STRING or SYMBOL holds such bytes; UTF-8 bytes are their text.
@pytest.mark.parametrize("function, target", [("string", "STRING"), ("symbol", "SYMBOL")])
@pytest.mark.parametrize("script, where", [
    ("{f}(b)", " (at index 1)"),
    ("exec {f}(c) from tb", " (at index 1)"),
    ("{f}(b[1])", ""),
    ("{f}(mixed)", " (at index 1)"),
])
def test_the_scripts_text_casts_refuse_blob_bytes_that_are_not_utf8(runtime, function, target, script, where):
    b = cv.Vector.from_list([b"ok", b"ab\xff\xfe"], type="BLOB")
    given = {"b": b, "tb": cv.convert_table({"c": b}, {}), "mixed": [1, b"ab\xff\xfe"]}
    text = f"{function}: The value b'ab\\xff\\xfe'{where} is not UTF-8 text; {target} holds UTF-8 text only."
    with pytest.raises(RuntimeError, match=re.escape(text) + "$"):
        cv._global_exec(script.format(f=function), given)
    valid = cv.Vector.from_list([b"ok", "\u00e9".encode(), None], type="BLOB")
    assert cv._global_exec(f"{function}(b)", {"b": valid}).to_list() == ["ok", "\u00e9", ""]
    assert cv._global_exec(f'{function}(b[1]) == "\u00e9"', {"b": valid}).to_python() is True


CONTAINERS = {
    "vector": (lambda: cv.Vector.from_list([1, 2], type="SHORT"), lambda c: c.to_list()),
    "matrix": (lambda: cv.Matrix.from_numpy(np.array([[1, 2]], dtype="int16")), lambda c: c.to_numpy().ravel().tolist()),
    "dictionary of SHORT values": (lambda: cv.Dictionary.from_dict({0: 1, 1: 2}, key_type="INT", val_type="SHORT"),
                                   lambda c: [c[0].to_python(), c[1].to_python()]),
}


@pytest.mark.parametrize("value, text", [
    (40000, "The value 40000 is outside the range of SHORT; LONG holds it."),
    (1.5, "The value 1.5 is not a whole number, as SHORT needs; DOUBLE holds it."),
])
@pytest.mark.parametrize("container", sorted(CONTAINERS))
def test_a_python_item_write_into_a_typed_container_follows_the_rule(runtime, container, value, text):
    make, values = CONTAINERS[container]
    c = make()
    with pytest.raises(cv.ProgrammingError, match=re.escape(text) + "$"):
        c[0] = value
    c[1] = 7
    assert values(c)[1] == 7 and values(c)[0] == 1


@pytest.mark.parametrize("key_type, write, text", [
    ("SHORT", "d[40000] = 2", "The value 40000 is outside the range of SHORT; INT holds it."),
    ("SHORT", "d[[2, 40000]] = [3, 4]", "The value 40000 (at index 1) is outside the range of SHORT; INT holds it."),
    ("INT", "d[1.5] = 2", "The key type of the dictionary is INT; a key of type DOUBLE can't be used."),
    ("DATE", "d[2024.01.02T10:00:00] = 2",
     "The value 2024.01.02T10:00:00 is not a whole number of days, as DATE needs; DATETIME holds it."),
])
def test_a_typed_dictionarys_keys_are_held_exactly_or_refused(runtime, key_type, write, text):
    d = cv.Dictionary.from_dict({1: 1}, key_type=key_type, val_type="INT")
    with pytest.raises(RuntimeError, match=re.escape(text) + "$"):
        cv._global_exec(write, {"d": d})
    assert len(d) == 1


def test_a_key_of_another_unit_is_the_same_moment_in_the_keys_unit(runtime):
    d = cv.Dictionary.from_dict({1: 1}, key_type="DATE", val_type="INT")
    assert cv._global_exec("d[2024.01.02T00:00:00] = 3; d[2024.01.02]", {"d": d}).to_python() == 3


UUID_TEXT = "5d212a78-cc48-e3b1-4235-b4d91473ee87"


# (first column, second column, the refusal): columns of different kinds are refused as append!
# refuses the same values, never joined into an ANY column.
@pytest.mark.parametrize("first, second, text", [
    (("IPADDR", ["1.2.3.4"]), ("UUID", [UUID_TEXT, None]), "The column c expects type IPADDR but the value has type UUID."),
    (("UUID", [UUID_TEXT]), ("INT128", ["e1671797c52e15f763380b45e841ec32"]),
     "The column c expects type UUID but the value has type INT128."),
    (("LONG", [1, 2]), ("STRING", ["x"]), "The column c expects type LONG but the value has type STRING."),
    (("STRING", ["x"]), ("LONG", [1]), "The column c expects type STRING but the value has type LONG."),
    (("SECOND", [3600]), ("TIMESTAMP", [0]), "The column c expects type SECOND but the value has type TIMESTAMP."),
    (("DOUBLE", [1.5]), ("STRING", ["x"]), "The column c expects type DOUBLE but the value has type STRING."),
])
@pytest.mark.parametrize("by_name", ["false", "true"])
def test_union_all_refuses_a_column_of_another_kind_as_append_does(runtime, first, second, text, by_name):
    a = cv.convert_table({"c": first[1]}, {"c": first[0]})
    b = cv.convert_table({"c": second[1]}, {"c": second[0]})
    with pytest.raises(RuntimeError, match=re.escape(text) + "$"):
        cv._global_exec(f"unionAll(a, b, {by_name})", {"a": a, "b": b})
    target = cv.create_stream_table({"c": first[0]}, 0, 0)
    with pytest.raises(Exception, match=re.escape(text) + "$"):
        cv._global_call("append!", target, b)


# (the vector, the values, the refusal): join gives append!'s refusal, without its name.
@pytest.mark.parametrize("vector, values, text", [
    ("[1, 2]", '"a"', "can't append STRING values to a INT vector."),
    ('["a"]', "[1, 2]", "can't append INT values to a STRING vector."),
    ("[12:00:00]", "[2024.01.02T00:00:00]", "can't append DATETIME values to a SECOND vector."),
    ("[2024.01.02]", "[1.5]", "can't append DOUBLE values to a DATE vector."),
])
def test_join_refuses_values_of_another_kind_as_append_does(runtime, vector, values, text):
    with pytest.raises(RuntimeError, match=re.escape(text) + "$"):
        cv._global_exec(f"x = {vector}; y = join(x, {values})")
    with pytest.raises(RuntimeError, match=re.escape("append!: " + text) + "$"):
        cv._global_exec(f"x = {vector}; append!(x, {values})")


def test_join_starting_with_a_scalar_keeps_its_type(runtime):
    with pytest.raises(RuntimeError, match=re.escape("can't append STRING values to a INT vector.") + "$"):
        cv._global_exec('join(1, "a")')


@pytest.mark.parametrize("script, want", [
    ("join([1h], [3l])", [1, 3]),
    ("join([1.5], [2])", [1.5, 2.0]),
    ("join([2024.01.02], [2024.01.03T00:00:00])", ["2024-01-02", "2024-01-03"]),
    ('join(["a"], `b)', ["a", "b"]),
    ('join([1, "a"], 2.5)', [1, "a", 2.5]),                       # an ANY vector takes anything
])
def test_join_of_values_the_first_holds_keeps_its_type(runtime, script, want):
    got = cv._global_exec(script)
    assert plain([v.to_python() if isinstance(v, cv.Constant) else v for v in got.to_list()]) == want


# An ANY vector joined with a vector takes its elements end to end, as a typed vector does; a
# vector that is an element of the second stays one element. It took the whole second vector as one
# element. Groups of a query giving ANY vectors are put end to end the same way.
@pytest.mark.parametrize("script, want", [
    ("join([<a>, <c>], [<b>, <d>])", ["< a >", "< c >", "< b >", "< d >"]),
    ("join([1, `a], [2, `b])", [1, "a", 2, "b"]),
    ("join([1, `a], [2, 3])", [1, "a", 2, 3]),
    ("join([1, `a], 2:3)", [1, "a", 2, 3]),
    ("join([], [1, `a])", [1, "a"]),
    ("join([1, `a], [[2, 3], [4]])", [1, "a", [2, 3], [4]]),
    ("join([1, `a], 5)", [1, "a", 5]),
    ("t = streamTable(0:0, `k, [4]); insert into t values ([1, 1, 2, 2]); exec [1, `a] as z from t context by k",
     [1, "a", 1, "a"]),
])
def test_an_any_vector_takes_a_vectors_elements_end_to_end(runtime, script, want):
    element = lambda v: str(v) if isinstance(v, cv.MetaCode) else v.to_list() if isinstance(v, cv.Vector) else v.to_python()
    assert [element(v) for v in cv._global_exec(script).to_list()] == want


def typed_dictionary(key_type, key):
    # The key stored as a value of the key type: a dict's text is no UUID key, as a write's is not.
    return cv.create_dictionary_with_key_and_val(cv.Vector.from_list([key], type=key_type), [10], key_type, "INT", False)


# (key type, the key stored, a Python key given a read, what the read gives): a read takes its key
# as a write takes it.
@pytest.mark.parametrize("key_type, stored, key, want", [
    ("DATE", datetime.date(2024, 1, 3), datetime.datetime(2024, 1, 3), 10),
    ("DATE", datetime.date(2024, 1, 3), datetime.date(2024, 1, 3), 10),
    ("INT", 1, 1, 10),
    ("LONG", 2**40, 2**40, 10),
    ("BOOL", True, True, 10),         # a truth value is a key, not a mask
    ("BOOL", False, False, 10),
    ("INT", 1, True, 10),             # as 1, the BOOL to integer crossing
    ("DOUBLE", 0.0, False, 10),
])
def test_a_typed_dictionary_read_takes_its_key_as_a_write_does(runtime, key_type, stored, key, want):
    d = typed_dictionary(key_type, stored)
    assert d[key].to_python() == want
    assert key in d
    d[key] = 11
    assert len(d) == 1 and d[key].to_python() == 11


@pytest.mark.parametrize("key_type, stored, key, text", [
    ("UUID", UUID_TEXT, UUID_TEXT, "The key type of the dictionary is UUID; a key of type STRING can't be used."),
    ("INT", 1, "a", "The key type of the dictionary is INT; a key of type STRING can't be used."),
    ("INT", 1, None, "The key type of the dictionary is INT; a key of type VOID can't be used."),
    ("INT", 1, 2**40, "The value 1099511627776 is outside the range of INT; LONG holds it."),
    ("DATE", datetime.date(1970, 1, 2), True, "Cannot convert bool to DATE."),   # never day one
    ("SECOND", datetime.time(0, 0, 1), True, "Cannot convert bool to SECOND."),
    ("STRING", "a", False, "Cannot convert bool to STRING."),
])
def test_a_typed_dictionary_read_refuses_a_key_the_write_refuses(runtime, key_type, stored, key, text):
    d = typed_dictionary(key_type, stored)
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __setitem__. " + text) + "$"):
        d[key] = 1
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __getitem__. " + text) + "$"):
        d[key]
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __contains__. " + text) + "$"):
        key in d
    assert len(d) == 1


# A time no key can be (10:00 among days) is refused by the write, which can't store it, and is
# simply not among the keys for `in` and a read of it, as `==` answers false for it (the read refused
# it while `in` said it was not there).
def test_a_typed_dictionary_key_of_a_finer_unit_is_refused_by_a_write_and_not_found_by_a_read(runtime):
    d = typed_dictionary("DATE", datetime.date(2024, 1, 3))
    key = datetime.datetime(2024, 1, 3, 10)
    text = "The value 2024.01.03T10:00:00.000 is not a whole number of days, as DATE needs; TIMESTAMP holds it."
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __setitem__. " + text) + "$"):
        d[key] = 1
    assert d[key].to_python() is None and key not in d
    assert d[datetime.datetime(2024, 1, 3)].to_python() == 10 and datetime.datetime(2024, 1, 3) in d
    assert cv._global_exec("d[x]", {"d": d, "x": key}).to_python() is None
    assert len(d) == 1


def test_a_typed_vector_answers_in_as_an_element_write_takes_the_value(runtime):
    ids = cv.Vector.from_list([UUID_TEXT, ""], type="UUID")
    assert None in ids                                            # None writes a null, and it holds one
    assert cv.convert_scalar(UUID_TEXT, "UUID") in ids
    with pytest.raises(cv.ProgrammingError, match=re.escape("Can't store STRING SCALAR into a UUID VECTOR.") + "$"):
        ids[0] = UUID_TEXT
    with pytest.raises(cv.ProgrammingError, match=re.escape(
            "Invalid Index for method __contains__. Can't store STRING SCALAR into a UUID VECTOR.") + "$"):
        UUID_TEXT in ids
    ints = cv.Vector.from_list([1, None], type="INT")
    assert None in ints and 1 in ints and 1.0 in ints and 2 not in ints
    assert None not in cv.Vector.from_list([1, 2], type="INT")
    with pytest.raises(cv.ProgrammingError, match=re.escape("The value 1.5 is not a whole number, as INT needs; DOUBLE holds it.")):
        1.5 in ints
    days = cv.Vector.from_list([datetime.date(2024, 1, 3)], type="DATE")
    assert datetime.datetime(2024, 1, 3) in days


@pytest.mark.parametrize("type_name", ["DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(2)"])
def test_in_looks_up_decimals_at_the_vectors_scale(runtime, type_name):
    v = cv.Vector.from_list([decimal.Decimal("1.5"), None], type=type_name)
    assert decimal.Decimal("1.50") in v and 1.5 in v and None in v and decimal.Decimal("2.25") not in v
    v[1] = decimal.Decimal("2.25")
    assert decimal.Decimal("2.25") in v and None not in v
    width = type_name[7:type_name.index("(")]
    # another width or scale finds the same number; more digits than the scale keeps find nothing
    assert cv._global_exec(f"x = decimal{width}([1.5, 2.25, NULL], 2); "
                           "[decimal64(1.5, 2) in x, decimal32(2.250, 3) in x, decimal32(2.251, 3) in x, 2 in x, "
                           "1.505 in x, NULL in x, decimal128(2.25, 4) in x]").to_list() == \
        [True, True, False, False, False, True, True]
    assert cv._global_exec(f"decimal64([1.5, 3, NULL], 1) in decimal{width}([1.5, 2.25], 2)").to_list() == \
        [True, False, False]


def truth_written(how, type_name, value):
    v = cv.Vector.from_list([decimal.Decimal("5"), decimal.Decimal("5")], type=type_name)
    if how == "item":
        v[0] = value
    elif how == "slice":
        v[0:2] = value
    elif how == "dictionary value":
        d = cv.Dictionary.from_dict({"a": decimal.Decimal("5")}, key_type="STRING", val_type=type_name)
        d["a"] = value
    else:
        return value in v


# A truth value of Python or NumPy is no number a decimal place holds: refused by every write and by
# `in`, as convert_scalar and from_list with the type refuse it, never written as 1.00.
@pytest.mark.parametrize("type_name", ["DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(2)"])
@pytest.mark.parametrize("how, value", [
    ("item", True), ("item", np.False_), ("item", np.array([True])),
    ("slice", [True, False]), ("slice", (np.True_, None)), ("slice", np.array([True, False])),
    ("slice", np.array([None, False], dtype=object)), ("slice", pd.Series([True, False])),
    ("dictionary value", True), ("dictionary value", np.True_),
    ("in", True), ("in", np.False_),
])
def test_a_truth_value_is_refused_by_a_decimal_place(runtime, type_name, how, value):
    width = type_name[:type_name.index("(")]
    with pytest.raises(cv.DataError, match=re.escape(f"Cannot convert bool to {width}.")):
        truth_written(how, type_name, value)


# (type, held, x, whether x is there): `x in v` compares exactly at the vector's scale, the same from
# Python and from the script, each float as a write takes it; a value with more digits than the
# scale, or one past what the width holds, finds nothing and raises nothing.
@pytest.mark.parametrize("type_name, held, x, want", [
    ("DECIMAL128(23)", ["1.5", "1.0"], 1.5, True),
    ("DECIMAL128(23)", ["1.5", "1.0"], 1.0, True),
    ("DECIMAL128(30)", ["1.5", "1.0"], 1.0, True),
    ("DECIMAL128(37)", ["1.5", "1.0"], 1.5, True),
    ("DECIMAL128(37)", ["1.5", "1.0"], 20, False),
    ("DECIMAL128(37)", ["1.5", "1.0"], 20.0, False),
    ("DECIMAL128(37)", ["1.5", "1.0"], decimal.Decimal("20.00"), False),
    ("DECIMAL128(37)", ["1.5", "1.0"], 1, True),
    ("DECIMAL64(2)", ["2.25"], decimal.Decimal("2.251"), False),
    ("DECIMAL64(2)", ["2.25"], decimal.Decimal("2.249"), False),
    ("DECIMAL64(2)", ["2.25"], 2.2549, False),
    ("DECIMAL64(2)", ["2.25"], decimal.Decimal("2.2500"), True),
    ("DECIMAL32(0)", ["0"], 0.3, False),
    ("DECIMAL32(0)", ["0"], 1e-30, False),
    ("DECIMAL32(0)", ["0"], -0.4, False),
    ("DECIMAL32(0)", ["0"], 0, True),
    ("DECIMAL128(2)", ["1.50"], decimal.Decimal("1.499"), False),
    ("DECIMAL32(2)", ["1.5", None], None, True),
    ("DECIMAL32(2)", ["1.5"], 10**12, False),
    # a float stands for its shortest decimal, as a write takes it: 0.1 finds 0.10
    ("DECIMAL64(2)", ["0.10", "1.10", "19.99"], 0.1, True),
    ("DECIMAL64(2)", ["0.10", "1.10", "19.99"], 19.99, True),
    ("DECIMAL64(2)", ["3.47"], 3.47, True),
    ("DECIMAL32(1)", ["0.3"], 0.3, True),
    ("DECIMAL128(4)", ["0.0001"], 0.0001, True),
    ("DECIMAL64(2)", ["0.10"], 0.1000001, False),
    # a FLOAT stands for the DOUBLE it widens to, as a write rounds from it: 0.1f is 0.10000000149011612
    ("DECIMAL64(2)", ["0.10", "3.47"], np.float32(0.1), False),
    ("DECIMAL64(2)", ["0.10", "3.47"], np.float32(3.47), False),
    ("DECIMAL64(2)", ["0.50", "3.47"], np.float32(0.5), True),
    ("DECIMAL128(30)", ["0.10000000149011612"], np.float32(0.1), True),
    ("DECIMAL128(16)", ["0.1000000014901161"], np.float32(0.1), False),
    ("DECIMAL32(0)", ["16777216"], np.float32(2**24), True),
    ("DECIMAL128(0)", ["0"], np.float32(3e38), False),
    ("DECIMAL128(38)", ["0"], np.float32(1e-45), False),
])
def test_in_on_a_decimal_vector_is_exact_from_both_doors(runtime, type_name, held, x, want):
    v = cv.Vector.from_list([None if h is None else decimal.Decimal(h) for h in held], type=type_name)
    assert (x in v) is want
    assert cv._global_exec("x in v", {"x": x, "v": v}).to_python() is want


# A Decimal of any exponent is looked for exactly: a positive exponent is a whole number (a write
# takes 1E+2 as 100.00 too), and one with more places than any decimal holds is no element.
@pytest.mark.parametrize("type_name, held, x, want", [
    ("DECIMAL64(2)", ["100.00"], decimal.Decimal("1E+2"), True),
    ("DECIMAL64(2)", ["100.00"], decimal.Decimal("1.00E+2"), True),
    ("DECIMAL64(2)", ["100.00"], decimal.Decimal("1E+3"), False),
    ("DECIMAL128(0)", ["1" + "0" * 37], decimal.Decimal("1E+37"), True),
    ("DECIMAL64(2)", ["0.00"], decimal.Decimal("1E-50"), False),
    ("DECIMAL64(2)", ["0.00"], decimal.Decimal("0E-50"), True),
    ("DECIMAL64(2)", ["2.26"], decimal.Decimal("2.26" + "0" * 39 + "1"), False),
    ("DECIMAL64(2)", ["2.26"], decimal.Decimal("2.26" + "0" * 39), True),
    ("DECIMAL32(2)", ["-100.00"], decimal.Decimal("-1E+2"), True),
    ("DECIMAL128(0)", ["1"], decimal.Decimal("2E+38"), False),
    ("DECIMAL128(0)", ["1"], decimal.Decimal(2**127), False),
    ("DECIMAL64(2)", ["1.80"], decimal.Decimal("1.8" + "0" * 37 + "1"), False),
])
def test_in_looks_for_a_decimal_of_any_exponent_exactly(runtime, type_name, held, x, want):
    v = cv.Vector.from_list([decimal.Decimal(h) for h in held], type=type_name)
    assert (x in v) is want


# A FLOAT written into a decimal vector and looked up again: `in` and `==` answer alike from both
# doors; found where the scale keeps every place of the DOUBLE it widens to.
@pytest.mark.parametrize("type_name, want", [
    ("DECIMAL64(2)", False), ("DECIMAL32(8)", False), ("DECIMAL64(10)", False), ("DECIMAL64(17)", True),
    ("DECIMAL128(30)", True),
])
def test_a_float_written_into_a_decimal_vector_is_found_as_it_equals(runtime, type_name, want):
    x = np.float32(0.1)
    v = cv.Vector.from_list([decimal.Decimal(0)], type=type_name)
    v[0] = x
    assert (x in v) is want
    assert cv._global_exec("x in v", {"x": x, "v": v}).to_python() is want
    assert cv._global_exec("v[0] == x", {"x": x, "v": v}).to_python() is want


# Every door writes a FLOAT as the DOUBLE it widens to, a block as one value alone; the vector
# compares and reads back as it was written (a decimal read as a double is rounded once).
@pytest.mark.parametrize("type_name", ["DECIMAL64(17)", "DECIMAL128(28)", "DECIMAL128(30)"])
@pytest.mark.parametrize("x", [np.float32(3.47), np.float32(1.0), np.float32(16777216), 0.1, 23.75])
@pytest.mark.parametrize("write", [
    lambda x, t: cv.Vector.from_list([x], type=t),
    lambda x, t: cv._global_exec(f"{t.lower().replace('(', '([x], ')}", {"x": x}),
    lambda x, t: cv._global_exec(f"{t.lower().replace('(', '(x, ')}", {"x": np.array([x])}),
])
def test_a_float_written_by_any_door_compares_as_written(runtime, type_name, x, write):
    if "DECIMAL64" in type_name and abs(float(x)) >= 10:
        pytest.skip("past DECIMAL64(17)")
    v = write(x, type_name)
    assert v.to_list()[0] == cv.convert_scalar(x, type_name).to_python()
    assert x in v
    got = [cv._global_exec(e, {"x": x, "v": v}).to_list()[0] for e in ("v == x", "v > x", "v < x", "double(v)")]
    assert got == [True, False, False, float(x)]


def test_in_on_a_wide_decimal_vector_answers_every_element_without_raising(runtime):
    v = cv.Vector.from_list([decimal.Decimal("1.5"), decimal.Decimal("1")], type="DECIMAL128(37)")
    assert cv._global_exec("[1, 20] in v", {"v": v}).to_list() == [True, False]
    assert cv._global_exec("[1.5, 20.0, 0.1] in v", {"v": v}).to_list() == [True, False, False]
    assert cv._global_exec("decimal32(20, 2) in v", {"v": v}).to_python() is False
    assert cv._global_exec("decimal32([1.5, 20], 2) in v", {"v": v}).to_list() == [True, False]


RAW = b"ab\xff"


# (key type, how the keys are given): bytes that are not UTF-8 are refused as text keys however many
# are given at once, before any key goes in; kept, b'ab\xff' would read back as 'ab'.
@pytest.mark.parametrize("key_type", ["STRING", "SYMBOL"])
@pytest.mark.parametrize("key, value, where", [
    ([RAW], [9], " (at index 0)"),
    ([b"ok", RAW], [8, 9], " (at index 1)"),
    (np.array([RAW]), [9], " (at index 0)"),
    (lambda: cv.Vector.from_list([RAW], type="BLOB"), [9], " (at index 0)"),
    (lambda: cv.convert_scalar(RAW, "BLOB"), 9, ""),
])
def test_bytes_that_are_not_utf8_are_refused_as_several_text_keys(runtime, key_type, key, value, where):
    key = key() if callable(key) else key
    d = cv.convert_dictionary({"ab": 1}, key_type, "INT", False)
    text = f"The value b'ab\\xff'{where} is not UTF-8 text; {key_type} holds UTF-8 text only."
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __setitem__. " + text) + "$"):
        d[key] = value
    with pytest.raises(RuntimeError, match=re.escape(text) + "$"):
        cv._global_exec("d[k] = v", {"d": d, "k": key, "v": value})
    assert d.to_dict() == {"ab": 1}


# Truth values are never temporal keys, one or several, from Python or from the script.
@pytest.mark.parametrize("key_type, stored", [
    ("DATE", datetime.date(2024, 1, 2)),
    ("SECOND", datetime.time(0, 0, 5)),
    ("TIMESTAMP", datetime.datetime(2024, 1, 2)),
])
@pytest.mark.parametrize("key, where", [
    ([True, False], "The value true (at index 0): "),
    ([None, False], "The value false (at index 1): "),
    (np.array([True, False]), "The value true (at index 0): "),
    (lambda: cv.Vector.from_list([False], type="BOOL"), "The value false (at index 0): "),
])
def test_several_bools_are_refused_as_keys_of_a_temporal_dictionary(runtime, key_type, stored, key, where):
    key = key() if callable(key) else key
    d = cv.convert_dictionary({stored: 7}, key_type, "INT", False)
    text = f"{where}Cannot convert bool to {key_type}."
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __setitem__. " + text) + "$"):
        d[key] = [9, 8]
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __getitem__. " + text) + "$"):
        d[key]
    with pytest.raises(RuntimeError, match=re.escape(text) + "$"):
        cv._global_exec("d[k] = [9, 8]", {"d": d, "k": key})
    for script in ("d[true] = 9", "d[true]", "true in d", "[true, false] in d"):
        with pytest.raises(RuntimeError, match=re.escape(f"Cannot convert bool to {key_type}.") + "$"):
            cv._global_exec(script, {"d": d})
    assert len(d) == 1


# Several keys read at once give their values in key order, a null for a key not there; the keys
# are converted or refused as a write of several takes them.
@pytest.mark.parametrize("key", [[1, 3, 0], np.array([1, 3, 0]), lambda: cv.Vector.from_list([1, 3, 0], type="INT")])
def test_a_read_of_several_keys_gives_their_values_in_order(runtime, key):
    key = key() if callable(key) else key
    d = cv.convert_dictionary({1: 7, 0: 5}, "SHORT", "INT", False)
    assert d[key].to_list() == [7, None, 5]
    assert cv._global_exec("d[k]", {"d": d, "k": key}).to_list() == [7, None, 5]
    texts = cv.convert_dictionary({"a": "x"}, "STRING", "STRING", False)
    assert texts[["b", "a"]].to_list() == ["", "x"]   # the empty text is the null STRING
    text = "The value 40000 (at index 1) is outside the range of SHORT; LONG holds it."
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __getitem__. " + text) + "$"):
        d[[1, 40000]]
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __setitem__. " + text) + "$"):
        d[[1, 40000]] = [1, 2]
    assert len(d) == 2


# Bytes looked for among text keys by the script's `in` are held to the UTF-8 rule, as Python's are.
@pytest.mark.parametrize("bytes_form", ["scalar", "vector"])
def test_the_scripts_in_holds_bytes_to_the_text_keys_rule(runtime, bytes_form):
    d = cv.convert_dictionary({"ab": 1}, "STRING", "INT", False)
    raw = cv.convert_scalar(b"ab\xff", "BLOB") if bytes_form == "scalar" else \
        cv.Vector.from_list([b"ab\xff"], type="BLOB")
    with pytest.raises(RuntimeError, match=re.escape("is not UTF-8 text; STRING holds UTF-8 text only.")):
        cv._global_exec("b in d", {"d": d, "b": raw})


NS = pd.Timestamp("2024-01-02 09:30:00.000000001")
NS_LATER = pd.Timestamp("2024-01-02 09:30:00.000123456")
MS = pd.Timestamp("2024-01-02 09:30:00")


# (container, how to write, how to read back): a time finer than a millisecond written into a
# nanosecond element, value or key keeps its digits, as the typed conversion takes it, and is found
# again by `in` and a key read; its millisecond neighbour is not.
@pytest.mark.parametrize("make, key, read", [
    (lambda: cv.Vector.from_list([MS], type="NANOTIMESTAMP"), 0, lambda c: c.to_list()[0]),
    (lambda: cv.convert_matrix([[MS]], "NANOTIMESTAMP"), (0, 0), lambda c: c[0, 0].to_python()),
    (lambda: cv.convert_dictionary({"a": MS}, "STRING", "NANOTIMESTAMP", False), "a", lambda c: c["a"].to_python()),
])
@pytest.mark.parametrize("x", [NS, NS_LATER, datetime.datetime(2024, 1, 2, 9, 30, 0, 123)])
def test_a_time_finer_than_a_millisecond_keeps_its_digits_in_a_nanosecond_place(runtime, make, key, read, x):
    c = make()
    c[key] = x
    want = cv.convert_scalar(x, "NANOTIMESTAMP").to_python()
    assert read(c) == want
    if isinstance(c, cv.Vector):
        assert x in c and MS not in c


@pytest.mark.parametrize("x", [NS, datetime.datetime(2024, 1, 2, 9, 30, 0, 123)])
def test_a_nanosecond_dictionary_key_keeps_its_digits_on_write_read_and_in(runtime, x):
    d = cv.convert_dictionary({MS: 1}, "NANOTIMESTAMP", "INT", False)
    d[x] = 2
    assert d[x].to_python() == 2 and d[MS].to_python() == 1
    assert x in d and len(d) == 2


def test_a_time_of_day_finer_than_a_millisecond_keeps_its_digits_in_a_nanotime_vector(runtime):
    x = datetime.time(9, 30, 0, 5)
    v = cv.Vector.from_list([None], type="NANOTIME")
    v[0] = x
    assert v.to_list() == cv.Vector.from_list([x], type="NANOTIME").to_list()
    assert x in v and datetime.time(9, 30) not in v


def _nanos(c):
    """A vector's or matrix's values as their counts."""
    return cv._global_exec("long(flatten(c))", {"c": c}).to_list()


def _refusal(f):
    try:
        f()
    except Exception as e:  # noqa: BLE001 - the text is what is compared
        return str(e).split(". ", 1)[-1] if str(e).startswith("Invalid Index") else str(e)
    return None


# (key type, x): a key of the other temporal kind is taken as an element write of the key type
# takes it (a datetime given NANOTIME keys its time of day), or refused as that write is; never
# stored as its count in the keys' unit.
@pytest.mark.parametrize("key_type, x, stored", [
    ("NANOTIME", NS, "09:30:00.000000001"),
    ("NANOTIME", datetime.datetime(2024, 1, 2, 9, 30, 0, 123), "09:30:00.000123000"),
    ("NANOTIME", np.datetime64("2024-01-02T09:30:00.000000001"), "09:30:00.000000001"),
    ("NANOTIME", datetime.date(2024, 1, 2), None),
    ("NANOTIMESTAMP", datetime.time(9, 30, 0, 5), None),
    ("TIME", NS, None),
    ("SECOND", datetime.datetime(2024, 1, 2, 9, 30), None),
    ("DATE", datetime.time(9, 30), None),
    ("TIMESTAMP", datetime.time(9, 30), None),
    ("DATE", datetime.datetime(2024, 1, 2), "2024.01.02"),
])
def test_a_temporal_key_of_another_kind_follows_the_element_write(runtime, key_type, x, stored):
    v = cv.Vector.from_list([None], type=key_type)
    vector_refusal = _refusal(lambda: v.__setitem__(0, x))
    d = cv.convert_dictionary({}, key_type, "INT", False)
    key_refusal = _refusal(lambda: d.__setitem__(x, 7))
    if stored is None:
        assert vector_refusal and key_refusal and len(d) == 0
        assert key_refusal == (f"The key type of the dictionary is {key_type}; a key of type "
                               f"{vector_refusal.split()[2]} can't be used.")
        with pytest.raises(cv.ProgrammingError, match="can't be used"):
            x in d  # noqa: B015
    else:
        assert vector_refusal is None and key_refusal is None
        assert cv._global_exec("string(keys(d))", {"d": d}).to_list() == [stored]
        assert x in d and d[x].to_python() == 7


# (key type, the script): the script's key write, read and `in` take a key as its own element write
# does: the same moment in the keys' unit, or refused; never the count.
@pytest.mark.parametrize("key_type, script, want", [
    ("NANOTIME", "d[2024.01.02T09:30:00.000] = 7",
     "The key type of the dictionary is NANOTIME; a key of type TIMESTAMP can't be used."),
    ("DATE", "d[09:30:00.000] = 7", "The key type of the dictionary is DATE; a key of type TIME can't be used."),
    ("DATE", "09:30:00.000 in d", "The key type of the dictionary is DATE; a key of type TIME can't be used."),
    ("DATE", "d[09:30:00.000]", "The key type of the dictionary is DATE; a key of type TIME can't be used."),
    # a write can't store a time no key can be, nor can a read of several keys, as a write of several
    ("DATE", "d[2024.01.02T09:30:00.000] = 7",
     "The value 2024.01.02T09:30:00.000 is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
    ("DATE", "d[[2024.01.02T09:30:00.000]]",
     "The value 2024.01.02T09:30:00.000 (at index 0) is not a whole number of days, as DATE needs; TIMESTAMP holds it."),
])
def test_the_scripts_temporal_keys_are_refused_across_kinds(runtime, key_type, script, want):
    d = cv.convert_dictionary({}, key_type, "INT", False)
    with pytest.raises(RuntimeError, match=re.escape(want)):
        cv._global_exec(script, {"d": d})
    assert len(d) == 0


@pytest.mark.parametrize("key_type, script, want", [
    ("TIMESTAMP", "d[2024.01.02] = 7; [2024.01.02 in d, d[2024.01.02], timestamp(19724) in d, 19724 in d]",
     [True, 7, False, False]),
    ("NANOTIMESTAMP", "d[2024.01.02T09:30:00.000] = 7; [2024.01.02T09:30:00.000 in d, d[2024.01.02T09:30:00.000], "
                      "[2024.01.02T09:30:00.000] in d]", [True, 7, [True]]),
    # a read of one key the keys' unit can't hold finds nothing, as its `in` and `d[2.5]` among INT keys
    ("DATE", "d[2024.01.02] = 7; [d[2024.01.02T09:30:00.000], 2024.01.02T09:30:00.000 in d, d[2024.01.02T00:00:00.000], "
             "at(d, 2024.01.02T09:30:00.000)]", [None, False, 7, None]),
    ("NANOTIMESTAMP", "d[2024.01.02] = 7; [d[2300.01.01], 2300.01.01 in d, d[2024.01.02]]", [None, False, 7]),
    ("SECOND", "d[09:30:00] = 7; [d[09:30:00.001], 09:30:00.001 in d, d[09:30:00.000]]", [None, False, 7]),
])
def test_the_scripts_temporal_key_of_another_unit_is_the_same_moment(runtime, key_type, script, want):
    d = cv.convert_dictionary({}, key_type, "INT", False)
    got = cv._global_exec(script, {"d": d}).to_list()
    assert [g.to_list() if isinstance(g, cv.Vector) else g for g in got] == want


# The script's `in` on a temporal vector looks for the same moment, as `==` compares it: one the
# elements' unit can't hold (09:30 among days, a date past NANOTIMESTAMP's range) is simply not
# there, a null finds a null.
@pytest.mark.parametrize("script, want", [
    ("2024.01.02 in [timestamp(19724)]", False),
    ("2024.01.02 in [2024.01.02T00:00:00.000]", True),
    ("2024.01.02T09:30:00.000 in [nanotimestamp(2024.01.02T09:30:00.000)]", True),
    ("00:00:01.000 in [nanotime(1000)]", False),
    ("00:00:01.000 in [nanotime(1000000000)]", True),
    ("[2024.01.02, 2024.01.03] in [2024.01.02T00:00:00.000]", [True, False]),
    ("2024.01.02T09:30:00.001 in [2024.01.02]", False),
    ("2024.01.02T09:30:00.001 in 2024.01.02", False),
    ("[2024.01.02T09:30:00.000, 2024.01.02T00:00:00.000, NULL] in [2024.01.02, NULL]", [False, True, True]),
    ("[2024.01.01, 2024.01.15] in [2024.01M]", [True, False]),
    ("[00:00:01.500, 00:00:01.000] in [00:00:01]", [False, True]),
    ("[2024.01.02, 3000.01.01] in [nanotimestamp(2024.01.02T00:00:00.000)]", [True, False]),
])
def test_the_scripts_in_on_a_temporal_vector_compares_moments(runtime, script, want):
    got = cv._global_exec(script)
    assert (got.to_list() if isinstance(want, list) else got.to_python()) == want


@pytest.mark.parametrize("script, want", [
    ("2024.01.02T09:30:00.000 in [nanotime(1)]", "Can't store TIMESTAMP SCALAR into a NANOTIME VECTOR."),
    ("2024.01.02 in [00:00:01]", "Can't store DATE SCALAR into a SECOND VECTOR."),
    ("time(NULL) in [2024.01.02, NULL]", "Can't store TIME SCALAR into a DATE VECTOR."),   # a null too, beside dates
])
def test_the_scripts_in_refuses_a_temporal_an_element_write_refuses(runtime, script, want):
    with pytest.raises(RuntimeError, match=re.escape(want)):
        cv._global_exec(script)


# A column looked up among times of another unit picks the rows at those moments, as `=` does: a row
# at another time is simply not picked (one such row failed the whole query).
@pytest.mark.parametrize("column_type, values, where, picked", [
    ("TIMESTAMP", [np.datetime64("2024-01-01T00:00", "ms"), np.datetime64("2024-01-01T10:00", "ms")], "c in [2024.01.01]", [0]),
    ("TIMESTAMP", [np.datetime64("2024-01-01T00:00", "ms"), np.datetime64("2024-01-01T10:00", "ms")], "c = 2024.01.01", [0]),
    ("DATE", [np.datetime64("2024-01-01"), np.datetime64("2024-01-15")], "c in [2024.01M]", [0]),
    ("DATE", [np.datetime64("2024-01-01"), np.datetime64("2024-01-15")], "c in [2024.01.15T10:00:00.000]", []),
    ("TIME", [datetime.time(0, 0, 1, 500000), datetime.time(0, 0, 1)], "c in [00:00:01]", [1]),
    ("NANOTIMESTAMP", [np.datetime64("2024-01-01", "ns") + 1, np.datetime64("2024-01-01", "ns")],
     "c in [2024.01.01T00:00:00.000]", [1]),
])
def test_a_column_in_times_of_another_unit_picks_the_rows_at_those_moments(runtime, column_type, values, where, picked):
    t = cv.convert_table({"c": values, "v": list(range(len(values)))}, {"c": column_type, "v": "INT"})
    assert cv._global_exec(f"exec v from t where {where}", {"t": t}).to_list() == picked
    assert cv._global_exec(f"update t set v = -1 where {where}; exec v from t where v = -1", {"t": t}).to_list() == [-1] * len(picked)


# `in` over a vector, a set and a dictionary's keys, from the script and from Python, answers alike
# for a time of another unit: the same moment is found, one the held unit can't hold is not there
# (a set compared counts, a vector and a dictionary refused it).
@pytest.mark.parametrize("held_type, held, x, want", [
    ("DATE", datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2, 9, 30), False),
    ("DATE", datetime.date(2024, 1, 2), datetime.datetime(2024, 1, 2), True),
    ("DATE", datetime.date(2024, 1, 2), np.datetime64("2024-01-02T00:00:00.001"), False),
    ("TIMESTAMP", datetime.datetime(2024, 1, 2), datetime.date(2024, 1, 2), True),
    ("TIMESTAMP", datetime.datetime(2024, 1, 2, 0, 0, 0, 1000), np.datetime64("2024-01-02T00:00:00.000001"), False),
    ("SECOND", datetime.time(0, 0, 1), datetime.time(0, 0, 1, 500000), False),
])
def test_in_a_vector_set_or_dictionary_finds_the_same_moment(runtime, held_type, held, x, want):
    holders = {"vector": cv.Vector.from_list([held], type=held_type), "set": cv.convert_set({held}, held_type),
               "dictionary": cv.convert_dictionary({held: 1}, held_type, "INT", False)}
    for name, c in holders.items():
        assert (x in c) is want, name
        assert cv._global_exec("x in c", {"x": x, "c": c}).to_python() is want, name


def test_python_and_the_script_answer_in_alike_on_another_unit(runtime):
    v = cv.Vector.from_list([MS], type="NANOTIMESTAMP")
    assert MS in v and cv._global_exec("x in v", {"x": MS, "v": v}).to_python() is True
    far = cv.Vector.from_list([1704187800000], type="NANOTIMESTAMP")
    assert MS not in far and cv._global_exec("x in v", {"x": MS, "v": far}).to_python() is False


# (column type, a value of it): a column holding the value and a null.
NULL_HOLDERS = [
    ("INT", 1), ("DOUBLE", 1.5), ("BOOL", True), ("DECIMAL64(2)", decimal.Decimal("1.50")),
    ("TIMESTAMP", np.datetime64("2024-01-02T09:30", "ms")), ("DATE", datetime.date(2024, 1, 2)),
    ("MONTH", np.datetime64("2024-01", "M")), ("SECOND", datetime.time(9, 30)), ("NANOTIME", datetime.time(9, 30)),
    ("SYMBOL", "a"), ("STRING", "a"), ("UUID", UUID_TEXT),
]

# (a list, whether it holds a null): the script's [NULL] is a DOUBLE vector; nulls of another type,
# alone or beside a value, are nulls all the same.
NULL_LISTS = [("[NULL]", True), ("[NULL, NULL]", True), ("[int(NULL)]", True), ("[string(NULL)]", True),
              ("[timestamp(NULL)]", True), ("int(NULL)", True), ("[2, NULL]", True), ("[2, 3]", False)]


# A null is in a list holding a null, whatever the types of the two, on every form `in` is given:
# a column (`where`), a vector, one value, the untyped NULL. The script's [NULL] found the null only
# on number columns, while the stream and subscription filters given it picked the null row on all.
@pytest.mark.parametrize("column_type, value", NULL_HOLDERS, ids=[h[0] for h in NULL_HOLDERS])
def test_a_null_is_in_a_list_holding_a_null_whatever_the_types(runtime, column_type, value):
    t = cv.convert_table({"k": [value, None], "v": [0, 1]}, {"k": column_type, "v": "INT"})
    c = cv._global_exec("exec k from t", {"t": t})
    for nulls, held in NULL_LISTS:
        def answer(x):
            return cv._global_exec(f"x in {nulls}", {"x": x}).to_python()
        got = [cv._global_exec(f"x in {nulls}", {"x": c}).to_list(), answer(c[0]), answer(c[1]),
               cv._global_exec(f"NULL in {nulls}").to_python(),
               cv._global_exec(f"exec v from t where k in {nulls}", {"t": t}).to_list()]
        assert got == [[False, held], False, held, held, [1] if held else []], nulls


# The nulls of a list hold for a list of nulls of another kind too (a TIME null among days); a list
# with a value of that kind is still refused (the table above).
@pytest.mark.parametrize("script, want", [
    ("[09:00:00, NULL] in [date(NULL)]", [False, True]),
    ("time(NULL) in [date(NULL), NULL]", True),
    ("[`a, NULL] in [decimal32(NULL, 2)]", [False, True]),
    ("[1.5, NULL] in [decimal32(NULL, 2), decimal32(1.5, 2)]", [True, True]),
    ("[string(NULL), `a] in [1, NULL]", [True, False]),
    ("NULL in [1, 2]", False),
])
def test_the_scripts_in_finds_nulls_across_types(runtime, script, want):
    got = cv._global_exec(script)
    assert (got.to_list() if isinstance(got, cv.Vector) else got.to_python()) == want


# (a Python container, whether it holds a null): nulls alone become a VOID vector, which holds the
# null of every type; an empty one holds nothing. Both were refused as a VOID vector to look values up in.
PYTHON_NULLS_ONLY = [
    ("[None]", lambda: [None], True), ("[None, None]", lambda: [None, None], True), ("[pd.NA]", lambda: [pd.NA], True),
    ("(None,)", lambda: (None,), True), ("object array", lambda: np.array([None], dtype=object), True),
    ("object Series", lambda: pd.Series([None], dtype=object), True),
    ("[]", lambda: [], False), ("()", lambda: (), False), ("empty object array", lambda: np.array([], dtype=object), False),
]


@pytest.mark.parametrize("column_type, value", NULL_HOLDERS, ids=[h[0] for h in NULL_HOLDERS])
def test_python_nulls_alone_or_nothing_as_ins_container(runtime, column_type, value):
    t = cv.convert_table({"k": [value, None], "v": [0, 1]}, {"k": column_type, "v": "INT"})
    for name, make, held in PYTHON_NULLS_ONLY:
        got = [cv._global_exec("exec v from t where k in c", {"t": t, "c": make()}).to_list(),
               cv._global_exec("(exec k from t) in c", {"t": t, "c": make()}).to_list(),
               cv._global_exec("NULL in c", {"c": make()}).to_python()]
        assert got == [[1] if held else [], [False, held], held], name


# A Vector of nulls alone answers Python's `in` as the script's: a null is there, no value is (a value
# was written into it first and refused as an index).
@pytest.mark.parametrize("x, found", [(None, True), (pd.NA, True), (1, False), ("a", False), (1.5, False),
                                      (datetime.date(2024, 1, 2), False)])
def test_a_vector_of_nulls_alone_answers_in(runtime, x, found):
    v = cv.Vector.from_list([None, None])
    assert (x in v) is found
    assert cv._global_exec("x in v", {"x": x, "v": v}).to_python() is found
    assert (x in cv.Vector.from_list([])) is False


# (held type, a value of it, Python nulls): None, pd.NA (and NaT among times) are in a vector and a
# set alike, from Python and from the script, when it holds a null; a set holding one answered false.
@pytest.mark.parametrize("held_type, held, nulls", [
    ("DATE", datetime.date(2024, 1, 2), [None, pd.NA, pd.NaT]),
    ("TIMESTAMP", datetime.datetime(2024, 1, 2, 9, 30), [None, pd.NA, pd.NaT]),
    ("INT", 5, [None, pd.NA]),
    ("DOUBLE", 5.5, [None, pd.NA]),
    ("STRING", "a", [None, pd.NA]),
    ("SYMBOL", "a", [None, pd.NA]),
])
def test_python_nulls_are_in_a_vector_and_a_set_holding_a_null_alike(runtime, held_type, held, nulls):
    for with_null in (True, False):
        items = [held, None] if with_null else [held]
        holders = {"vector": cv.Vector.from_list(items, type=held_type), "set": cv.convert_set(set(items), held_type)}
        for name, c in holders.items():
            for null in nulls:
                assert (null in c) is with_null, (name, null)
                assert cv._global_exec("x in c", {"x": null, "c": c}).to_python() is with_null, (name, null)
            assert (held in c) is True, name


# (value type, x): a Dictionary of values takes a temporal of another unit as a Vector of that
# type does: the same moment, or refused in the same words.
@pytest.mark.parametrize("value_type, x", [
    ("NANOTIMESTAMP", datetime.date(2024, 1, 2)),
    ("TIMESTAMP", datetime.date(2024, 1, 2)),
    ("DATETIME", datetime.date(2024, 1, 2)),
    ("NANOTIMESTAMP", np.datetime64("2024-01-02T09:30:00", "s")),
    ("DATE", datetime.datetime(2024, 1, 2)),
])
def test_a_dictionary_value_of_another_unit_is_taken_as_a_vector_takes_it(runtime, value_type, x):
    v = cv.Vector.from_list([None], type=value_type)
    v[0] = x
    d = cv.convert_dictionary({}, "STRING", value_type, False)
    d["a"] = x
    assert cv._global_exec("string(d['a'])", {"d": d}).to_python() == cv._global_exec("string(v[0])", {"v": v}).to_python()


def test_a_dictionary_value_of_another_unit_that_is_no_whole_day_is_refused(runtime):
    d = cv.convert_dictionary({}, "STRING", "DATE", False)
    with pytest.raises(cv.ProgrammingError, match=re.escape(
            "The value 2024.01.02T09:30:00.000 is not a whole number of days, as DATE needs; TIMESTAMP holds it.")):
        d["a"] = datetime.datetime(2024, 1, 2, 9, 30)


# A datetime, datetime64 or NaT into a NANOTIME place is its time of day, as from_list takes it.
@pytest.mark.parametrize("make, key", [
    (lambda: cv.Vector.from_list([None], type="NANOTIME"), 0),
    (lambda: cv.convert_matrix([[None]], "NANOTIME"), (0, 0)),
    (lambda: cv.convert_dictionary({"a": None}, "STRING", "NANOTIME", False), "a"),
])
@pytest.mark.parametrize("x", [NS, datetime.datetime(2024, 1, 2, 9, 30, 0, 123),
                               np.datetime64("2024-01-02T09:30:00.000000001"), pd.NaT])
def test_a_datetime_into_a_nanotime_place_is_its_time_of_day(runtime, make, key, x):
    c = make()
    c[key] = x
    want = cv.Vector.from_list([x], type="NANOTIME")
    got = c[key] if not isinstance(key, tuple) else c[key[0], key[1]]
    assert cv._global_exec("string(x)", {"x": got}).to_python() == cv._global_exec("string(w[0])", {"w": want}).to_python()


NS2 = pd.Timestamp("2024-01-02 09:30:00.000123456")


# (write): a list or tuple of times into nanosecond places keeps every digit, as from_list does.
@pytest.mark.parametrize("seq", [list, tuple])
@pytest.mark.parametrize("stamps", [[NS, NS2], [datetime.datetime(2024, 1, 2, 9, 30, 0, 1),
                                                datetime.datetime(2024, 1, 2, 9, 30, 0, 123)]])
@pytest.mark.parametrize("write", ["slice", "positions", "mask", "matrix column"])
def test_a_list_of_times_keeps_its_digits_in_nanosecond_places(runtime, seq, stamps, write):
    want = cv.Vector.from_list(list(stamps), type="NANOTIMESTAMP").to_numpy().astype("int64").tolist()
    if write == "matrix column":
        c = cv.convert_matrix([[MS, MS], [MS, MS]], "NANOTIMESTAMP")
        c[0] = seq(stamps)
        c = c[0]
    else:
        c = cv.Vector.from_list([MS, MS], type="NANOTIMESTAMP")
        key = {"slice": slice(0, 2), "positions": [0, 1], "mask": [True, True]}[write]
        c[key] = seq(stamps)
    assert _nanos(c) == want


def test_a_list_of_nanosecond_keys_keeps_each_key(runtime):
    d = cv.convert_dictionary({MS: 1}, "NANOTIMESTAMP", "INT", False)
    assert d[[NS]].to_list() == [None]
    assert NS not in d
    with pytest.raises(cv.DataError, match=re.escape("Cannot convert <class 'list'> to Scalar")):
        d.__contains__([NS])   # one value only, looked up as such
    d[[NS, NS2]] = [2, 3]
    assert len(d) == 3 and d[MS].to_python() == 1 and d[[NS, NS2]].to_list() == [2, 3]
    values = cv.convert_dictionary({}, "STRING", "NANOTIMESTAMP", False)
    values[["a", "b"]] = [NS, NS2]
    assert [values["a"].to_python(), values["b"].to_python()] == [1704187800000000001, 1704187800000123456]


def test_a_list_of_times_of_day_keeps_its_digits_in_a_nanotime_slice(runtime):
    times = [datetime.time(9, 30, 0, 5), datetime.time(9, 30, 0, 7)]
    v = cv.Vector.from_list([None, None], type="NANOTIME")
    v[0:2] = times
    assert _nanos(v) == [34200000005000, 34200000007000]


# Lists given a nanosecond or float place convert with the place's type, Nones among them, as
# Vector.from_list with the type does: one None would otherwise make the rest millisecond times,
# and a Decimal past DECIMAL128 would be refused in a float place.
@pytest.mark.parametrize("type_name, start, written", [
    ("NANOTIMESTAMP", [None, None], [NS, None]),
    ("NANOTIMESTAMP", [None, None], (None, NS_LATER)),
    ("NANOTIMESTAMP", [None, None], [NS, np.datetime64("2024-01-02T09:30:00.000000003")]),
    ("NANOTIME", [None, None], [NS, pd.NaT]),
    ("NANOTIME", [None, None], [datetime.time(9, 30, 0, 5), NS]),
    ("FLOAT", [0.0, 0.0], [decimal.Decimal("1E+5"), decimal.Decimal("1e-40")]),
    ("DOUBLE", [0.0, 0.0], [decimal.Decimal("1E+5"), None]),
    ("NANOTIMESTAMP", [None, None], [NS, 5]),
    ("DOUBLE", [0.0, 0.0], [decimal.Decimal("0.1"), 1.5]),
    ("DOUBLE", [0.0, 0.0], [decimal.Decimal("sNaN"), None]),
    ("NANOTIMESTAMP", [None, None], [NS, datetime.date(2024, 1, 3)]),
    ("NANOTIMESTAMP", [None, None], [NS, pd.NA]),
    ("NANOTIMESTAMP", [None, None], [NS, np.int64(5)]),
    ("NANOTIME", [None, None], [NS, np.int32(5)]),
    ("DECIMAL64(2)", [0, 0], [decimal.Decimal("1.5"), decimal.Decimal("2.25")]),
    ("DECIMAL32(2)", [0, 0], [decimal.Decimal("1E+2"), None]),
    ("DECIMAL128(4)", [0, 0], [decimal.Decimal("1.23456"), 7]),
    ("DECIMAL64(2)", [0, 0], [decimal.Decimal("1.5"), np.int64(3)]),
    ("DECIMAL64(2)", [0, 0], (decimal.Decimal("1E+2"), np.float32(0.5))),
    ("DECIMAL64(2)", [0, 0], [decimal.Decimal("1E+2"), pd.NA]),
    ("DOUBLE", [0.0, 0.0], [decimal.Decimal("0.1"), np.int64(3)]),
])
def test_a_list_written_into_a_typed_place_converts_with_its_type(runtime, type_name, start, written):
    v = cv.Vector.from_list(start, type=type_name)
    v[0:2] = written
    assert v.to_list() == cv.Vector.from_list(list(written), type=type_name).to_list()


# A text key holding a NUL would end there and merge with its twin, one value lost: refused on
# conversion and on item writes, naming the key (a long one by its ends).
LONG_KEY = "k" * 100_000
SHOWN_LONG = repr(LONG_KEY + "\0")
@pytest.mark.parametrize("twin, text", [
    ("a", "The key 'a\\x00' holds a NUL character, where a name ends: read as a name, it would be a."),
    (LONG_KEY, "The key " + SHOWN_LONG[:64] + "..." + SHOWN_LONG[-64:] + " holds a NUL character, where a name ends: "
               "read as a name, it would be " + "k" * 64 + "..." + "k" * 64 + "."),
], ids=["short", "long"])
def test_a_dictionary_key_holding_a_nul_is_refused(runtime, twin, text):
    held = twin + "\0"
    with pytest.raises(cv.DataError, match=re.escape(text) + "$"):
        cv.convert_dictionary({held: 1.0, twin: 2.0}, "STRING", "DOUBLE", False)
    d = cv.convert_dictionary({twin: 2.0}, "STRING", "DOUBLE", False)
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __setitem__. " + text) + "$"):
        d[held] = 1.0
    with pytest.raises(cv.ProgrammingError, match=re.escape("method __getitem__. " + text) + "$"):
        d[held]
    assert d.to_dict() == {twin: 2.0}
    for several in ([held], np.array([held], dtype=object), pd.Series([held])):
        with pytest.raises(cv.ProgrammingError, match=re.escape(text) + "$"):
            d[several] = [1.0]
    assert d.to_dict() == {twin: 2.0}
    for make in (lambda: cv.convert_set({held, twin}, "STRING"),
                 lambda: cv.create_dictionary_with_key_and_val([held, twin], [1.0, 2.0], "STRING", "DOUBLE", False),
                 lambda: cv.create_dictionary_with_key_and_val(np.array([held, twin], dtype=object), [1.0, 2.0],
                                                               "STRING", "DOUBLE", False),
                 lambda: cv.create_dictionary_with_key_and_val(pd.Index([held, twin]), [1.0, 2.0], "SYMBOL", "DOUBLE",
                                                               False)):
        with pytest.raises(cv.DataError, match=re.escape(text) + "$"):
            make()


# A key starting with its NUL would be read as no key at all: the refusal says so rather than end
# on an empty name.
@pytest.mark.parametrize("key, shown", [("\0a", "'\\x00a'"), (b"\0a", "b'\\x00a'")], ids=["str", "bytes"])
def test_a_dictionary_key_starting_with_a_nul_is_refused_as_an_empty_key(runtime, key, shown):
    text = f"The key {shown} holds a NUL character, where a name ends: read as a name, it would be an empty name."
    with pytest.raises(cv.DataError, match=re.escape(text) + "$"):
        cv.convert_dictionary({key: 1.0, "b": 2.0}, "STRING", "DOUBLE", False)


# Bytes are binary data: a key or set element holding a NUL, beside the key it would be cut to, is
# kept whole where the keys stay bytes (no key type, or BLOB), as a value is; it was refused as a name
# would be. Given STRING keys, bytes are text keys and refused as above.
BLOB_KEY = b"a\0junk"


@pytest.mark.parametrize("make, read", [
    (lambda: cv.convert_set({BLOB_KEY, b"a"}, "BLOB"), lambda s: s.to_set()),
    (lambda: cv.Set.from_set({BLOB_KEY, b"a"}), lambda s: s.to_set()),
    (lambda: cv._global_call("keys", {BLOB_KEY, b"a"}), lambda v: set(v.to_list())),
    (lambda: cv._global_call("keys", {BLOB_KEY: 1, b"a": 2}), lambda v: set(v.to_list())),
    (lambda: cv._global_call("keys", {np.bytes_(BLOB_KEY): 1, b"a": 2}), lambda v: set(v.to_list())),
    (lambda: cv.Dictionary.from_dict({BLOB_KEY: 1, b"a": 2}, key_type="BLOB", val_type="LONG"), lambda d: set(d.to_dict())),
    (lambda: cv.convert_dictionary({BLOB_KEY: 1, b"a": 2}, "BLOB", "LONG", False), lambda d: set(d.to_dict())),
    (lambda: cv.create_dictionary_with_key_and_val([BLOB_KEY, b"a"], [1, 2], "BLOB", "INT", False),
     lambda d: set(d.to_dict())),
], ids=["convert_set", "Set.from_set", "set argument", "dict argument", "np.bytes_ key", "from_dict",
        "convert_dictionary", "keys and values"])
def test_a_bytes_key_holding_a_nul_is_kept_whole_among_blob_keys(runtime, make, read):
    assert read(make()) == {BLOB_KEY, b"a"}


def test_a_bytes_key_holding_a_nul_is_kept_whole_by_a_blob_dictionarys_write_and_read(runtime):
    d = cv.Dictionary.from_dict({b"a": 1}, key_type="BLOB", val_type="LONG")
    d[BLOB_KEY] = 2
    assert d.to_dict() == {b"a": 1, BLOB_KEY: 2}
    assert BLOB_KEY in d and d[BLOB_KEY].to_python() == 2


def _nul_keys_written(keys):
    d = cv.convert_dictionary({"a": 2.0}, "STRING", "DOUBLE", False)
    d[keys] = [1.0] * len(keys)
    return d


# A 0-dimensional array of such a key is that key: refused, never cut at the NUL and made its twin.
@pytest.mark.parametrize("make", [
    lambda: cv.create_dictionary_with_key_and_val([np.array("a\0b")], [1.0], "STRING", "DOUBLE", False),
    lambda: cv.create_dictionary_with_key_and_val([np.array("a\0b"), "a"], [1.0, 2.0], "SYMBOL", "DOUBLE", False),
    lambda: _nul_keys_written([np.array("a\0b")]),
    lambda: _nul_keys_written(("a", np.array("a\0b"))),
], ids=["alone", "beside its twin", "written", "written beside its twin"])
def test_a_zero_dimensional_key_holding_a_nul_is_refused(runtime, make):
    with pytest.raises((cv.DataError, cv.ProgrammingError),
                       match=re.escape("The key 'a\\x00b' holds a NUL character, where a name ends: read as a name, "
                                       "it would be a.") + "$"):
        make()


# A list holding a value its place takes only through its neighbours (a date or a text in a
# time-of-day place, a float beside a time) is refused, as that value alone is.
# A text or a NaT beside Decimals is refused as it is alone, in the engine's words; a truth value by
# the typed conversion.
@pytest.mark.parametrize("type_name", ["DECIMAL64(2)", "DOUBLE"])
@pytest.mark.parametrize("other, text", [
    ("1.5", "Can't store STRING SCALAR into a {} VECTOR."),
    (np.str_("x"), "Can't store STRING SCALAR into a {} VECTOR."),
    (pd.NaT, "Can't store NANOTIMESTAMP SCALAR into a {} VECTOR."),
    (True, "Cannot convert bool to {}."),
])
def test_a_decimal_list_takes_no_element_its_place_refuses_alone(runtime, type_name, other, text):
    v = cv.Vector.from_list([None, None], type=type_name)
    with pytest.raises((cv.ProgrammingError, cv.DataError), match=re.escape(text.format(type_name.split("(")[0]))):
        v[0:2] = [decimal.Decimal("1E+2"), other]
    assert v.to_list() == [None, None]


@pytest.mark.parametrize("type_name, moment, other", [
    ("NANOTIME", datetime.time(9, 30), datetime.date(2024, 1, 2)),
    ("NANOTIME", datetime.time(9, 30), "09:30:00"),
    ("NANOTIME", datetime.time(9, 30), float("inf")),
    ("NANOTIMESTAMP", NS, float("nan")),
    ("NANOTIMESTAMP", NS, np.float32("nan")),
    ("NANOTIMESTAMP", NS, 1.5),
])
def test_a_list_in_a_nanosecond_place_takes_no_element_it_refuses_alone(runtime, type_name, moment, other):
    v = cv.Vector.from_list([None, None], type=type_name)
    d = cv.convert_dictionary({}, "STRING", type_name, False)
    writes = (lambda: v.__setitem__(0, other), lambda: v.__setitem__(slice(0, 2), [moment, other]),
              lambda: d.__setitem__(["a", "b"], [moment, other]))
    for write in writes:
        with pytest.raises(cv.ProgrammingError):
            write()
    assert v.to_list() == [None, None] and len(d) == 0


@pytest.mark.parametrize("type_name", ["STRING", "SYMBOL", "BLOB"])
@pytest.mark.parametrize(
    "written",
    ["a\0b", ["a\0b", "c"], ("a\0b", None), ["a\0b", np.nan], ("a\0b", pd.NaT), np.array(["a\0b", "c"], dtype=object),
     np.array(["a\0b", None], dtype=object), pd.Series(["a\0b", pd.NA], dtype=object, index=[7, 3])],
    ids=repr)
def test_a_text_written_into_a_text_vector_is_stored_as_its_type_converts_it(runtime, type_name, written):
    """An item or slice write stores a text as Vector.from_list with the vector's type does: a BLOB
    keeps a NUL whole (bytes), STRING and SYMBOL end a str at it as the page says. An object array or
    Series, or a missing value beside the text, changes nothing."""
    listed = not isinstance(written, str)
    v = cv.Vector.from_list(["x", "y"], type=type_name)
    if listed:
        v[0:2] = written
    else:
        v[0] = written
    expected = cv.Vector.from_list(list(written) if listed else [written, "y"], type=type_name).to_list()
    assert v.to_list() == expected


# A month written into a vector of moments is its first moment on every write form, a list of it
# too, as the item write takes it.
@pytest.mark.parametrize("type_name", ["DATE", "DATETIME", "TIMESTAMP", "NANOTIMESTAMP"])
@pytest.mark.parametrize("write", [
    lambda v, m: v.__setitem__(0, m),
    lambda v, m: v.__setitem__(slice(0, 1), [m]),
    lambda v, m: v.__setitem__([0], [m]),
    lambda v, m: v.__setitem__(slice(0, 1), (m,)),
    lambda v, m: v.__setitem__(slice(0, 1), np.array([m])),
    lambda v, m: v.__setitem__(slice(0, 2), [m, datetime.datetime(2024, 1, 2)]),
    lambda v, m: v.__setitem__([0, 1], (m, np.datetime64("2024-01-02"))),
    lambda v, m: v.__setitem__(slice(0, 2), [m, datetime.date(2024, 1, 2)]),
    lambda v, m: v.__setitem__(slice(0, 2), [np.datetime64("2024", "Y"), datetime.datetime(2024, 1, 2)]),
], ids=["item", "slice list", "positions list", "slice tuple", "slice array", "beside a datetime",
        "beside a datetime64", "beside a date", "a year beside a datetime"])
def test_a_month_written_into_moments_is_its_first_moment_on_every_write(type_name, write):
    month = np.datetime64("2024-01", "M")
    v = cv.Vector.from_list([None, None], type=type_name)
    write(v, month)
    assert cv._global_exec("string(v[0])", {"v": v}).to_python().startswith("2024.01.01")
    # a moment beside it is read as it is alone
    beside = cv._global_exec("string(v[1])", {"v": v}).to_python()
    assert v.to_list()[1] is None or beside.startswith("2024.01.02")
