"""An array column takes one row's array, and a later table's plain column in unionAll, by the element
rule its columns follow at every door: units move where nothing is lost, other values are refused in
the same words wherever they come."""
import datetime

import pytest

import _corvanecpp as cv

TS = datetime.datetime

# (column type, the values as script, the values taken, or the refusal's words)
CASES = [
    ("TIMESTAMP[]", "[2024.01.02]", [TS(2024, 1, 2)]),
    ("TIMESTAMP[]", "[2024.01.02, NULL]", [TS(2024, 1, 2), None]),
    ("NANOTIMESTAMP[]", "[2024.01.02T10:00:00.001]", [1704189600001000000]),
    ("SECOND[]", "[10:00:01.000, 23:59:59.000]", [datetime.time(10, 0, 1), datetime.time(23, 59, 59)]),
    ("MONTH[]", "[2024.01.01]", [datetime.date(2024, 1, 1)]),
    ("DATE[]", "[2024.01.02T00:00:00.000]", [datetime.date(2024, 1, 2)]),
    ("DOUBLE[]", "[1, 2]", [1.0, 2.0]),
    ("SECOND[]", "[10:00:01.500]",
     "The value 10:00:01.500 (column a, row 0) is not a whole number of seconds, as SECOND needs; TIME holds it."),
    ("MONTH[]", "[2024.01.02]",
     "The value 2024.01.02 (column a, row 0) is not a whole number of months, as MONTH needs; DATE holds it."),
    ("DATE[]", "[2024.01.02T10:00:00.000]",
     "The value 2024.01.02T10:00:00.000 (column a, row 0) is not a whole number of days, as DATE needs; "
     "TIMESTAMP holds it."),
    ("INT[]", "[1.5]", "The value 1.5 (column a, row 0) is not a whole number, as INT needs; DOUBLE holds it."),
    ("TIME[]", "[2024.01.02]", "The column a expects type TIME[] but the value has type DATE."),
    ("DOUBLE[]", '["x"]', "The column a expects type DOUBLE[] but the value has type STRING."),
]
IDS = [f"{column} <- {values}" for column, values, _ in CASES]

# Doors that give the values as one row's array, beside the row's symbol.
ROW_DOORS = {
    "insert into, a row of scalars": "insert into t values(`A, v)",
    "insert into, a row of one-value columns": "insert into t values([`A], v)",
    "append!, a row": "append!(t, [`A, v])",
}


def target(column_type):
    return cv.create_table({"s": "SYMBOL", "a": column_type}, 0, 0)


@pytest.mark.parametrize("door", list(ROW_DOORS))
@pytest.mark.parametrize("column_type, values, want", CASES, ids=IDS)
def test_one_rows_array_takes_the_element_rule(runtime, door, column_type, values, want):
    table = target(column_type)
    script = f"v = {values}; {ROW_DOORS[door]}"
    if isinstance(want, str):
        with pytest.raises(RuntimeError) as refused:
            cv._global_exec(script, {"t": table})
        assert want in str(refused.value)
        assert len(table) == 0
    else:
        cv._global_exec(script, {"t": table})
        assert table.a.to_list() == [want]


# A later table's plain column is one one-element row per value, in unionAll as in append!.
@pytest.mark.parametrize("door", ["append!(t, src); t", "unionAll(t, src)", "unionAll(t, src, true)"])
@pytest.mark.parametrize("column_type, values, want", CASES, ids=IDS)
def test_a_plain_column_after_an_array_column_is_a_row_per_value(runtime, door, column_type, values, want):
    column = cv._global_exec(values)
    source = cv.convert_table({"s": cv.Vector.from_list(["A"] * len(column), type="SYMBOL"), "a": column}, {})
    table = target(column_type)
    if isinstance(want, str):
        with pytest.raises(RuntimeError) as refused:
            cv._global_exec(door, {"t": table, "src": source})
        assert want in str(refused.value)
    else:
        got = cv._global_exec(door, {"t": table, "src": source})
        assert got["a"].to_list() == [[value] for value in want]
    assert len(table) == (0 if isinstance(want, str) or door.startswith("unionAll") else len(want))
