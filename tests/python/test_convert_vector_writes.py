"""A typed vector takes what a script writes into it as a table column takes it: a value it holds
exactly is stored, any other is refused naming the value and a type that holds it, before any
element changes. Element writes (by position, slice, mask and positions), append!, join and
unionAll all keep the vector's type; arithmetic promotes and crosses nothing. A count given a time
of day goes round within the day."""
import re

import numpy as np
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
