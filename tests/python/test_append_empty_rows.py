"""Rows of no element, appended from Python to an array column, take the column's element type on
every door: a frame of them (the table's own to_pandas() frame, a plain list of empty lists) goes in
as empty rows rather than being refused as rows of no type."""
import datetime
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

# (column type, a filled row as Python gives it back)
TYPES = [
    ("INT[]", [7]),
    ("DOUBLE[]", [1.5]),
    ("DATE[]", [datetime.date(2024, 1, 2)]),
    ("DECIMAL32(2)[]", [Decimal("1.25")]),
    ("BOOL[]", [True]),
]
TYPE_IDS = [column_type for column_type, _ in TYPES]


def _table_door(append):
    def door(column_type, frame):
        t = cv.create_stream_table({"c": column_type}, 0, 0)
        append(t, frame)
        return t["c"].to_list()
    return door


def _engine_door(column_type, frame):
    # a reactive state engine counts the rows it is given, whatever their levels hold
    schema = {"sym": "SYMBOL", "c": column_type}
    out = cv.convert_table({"sym": [], "n": []}, {"sym": "SYMBOL", "n": "LONG"})
    engine = cv._create_engine(cv.EngineType.ReactiveStateEngine, "empty_rows", cv._global_exec("[<cumcount(sym)>]"),
                               cv.convert_table({"sym": [], "c": []}, schema), out, "sym")
    try:
        cv._global_call("appendMsg", engine, frame.assign(sym=["A"] * len(frame))[["sym", "c"]])
    finally:
        cv._global_call("dropStreamEngine", "empty_rows")
    return [[]] * out["n"].to_list()[-1]


DOORS = {
    "_append_": _table_door(cv._append_),
    "append! by call": _table_door(lambda t, frame: cv._global_call("append!", t, frame)),
    "appendMsg into an engine": _engine_door,
}


def own_frame(column_type, rows):
    """The to_pandas() frame of a table holding `rows` empty rows: each an empty array of the
    element's dtype."""
    t = cv.create_stream_table({"c": column_type}, 0, 0)
    cv._global_call("append!", t, cv.convert_table({"c": [[]] * rows}, {"c": column_type}))
    return t.to_pandas()


FRAMES = {
    "own to_pandas()": own_frame,
    "lists": lambda column_type, rows: pd.DataFrame({"c": [[] for _ in range(rows)]}),
    "tuples": lambda column_type, rows: pd.DataFrame({"c": [() for _ in range(rows)]}),
}


@pytest.mark.parametrize("frame_kind", list(FRAMES))
@pytest.mark.parametrize("door", list(DOORS))
@pytest.mark.parametrize("column_type", TYPE_IDS)
def test_empty_rows_take_the_columns_element_type(runtime, door, frame_kind, column_type):
    assert DOORS[door](column_type, FRAMES[frame_kind](column_type, 2)) == [[], []]


@pytest.mark.parametrize("door", ["_append_", "append! by call"])
@pytest.mark.parametrize("column_type, filled", TYPES, ids=TYPE_IDS)
def test_empty_rows_beside_a_filled_one_and_a_refusal_are_unchanged(runtime, door, column_type, filled):
    # a filled row beside empty ones gave the type before; it still does
    assert DOORS[door](column_type, pd.DataFrame({"c": [[], filled]})) == [[], filled]
    # a row that is no row is still refused, naming it, and nothing is kept
    t = cv.create_stream_table({"c": column_type}, 0, 0)
    with pytest.raises(cv.DataError, match=r"The value None \(column \"c\", row 1\)"):
        cv._append_(t, pd.DataFrame({"c": [[], None]}))
    assert len(t) == 0


# A frame handed to a script is converted with no type: an empty row that is a typed array still
# names its element type, so the table's own frame goes back; empty lists name none.
@pytest.mark.parametrize("column_type", ["INT[]", "DOUBLE[]", "DATE[]", "BOOL[]"])
def test_own_frame_of_empty_rows_goes_back_through_a_script_variable(runtime, column_type):
    t = cv.create_stream_table({"c": column_type}, 0, 0)
    cv._global_exec("append!(t, d)", {"t": t, "d": own_frame(column_type, 2)})
    assert t["c"].to_list() == [[], []]
    assert cv.convert_table(own_frame(column_type, 2), {})["c"].to_list() == [[], []]


def test_empty_lists_with_no_type_are_still_refused(runtime):
    with pytest.raises(cv.DataError, match=r"^Cannot create an ArrayVector with VOID type\.$"):
        cv.convert_table(pd.DataFrame({"c": [[], []]}), {})
    with pytest.raises(cv.DataError, match=r"^Cannot create an ArrayVector with VOID type\.$"):
        cv.convert_table(pd.DataFrame({"c": [np.array([], dtype=object)] * 2}), {})


# An empty row whose dtype no engine type is made from adds no type, as an empty list adds none:
# a filled row beside it still gives the type, on every door and with no type given.
@pytest.mark.parametrize("dtype", ["uint64", "uint32", "float16", "timedelta64[s]", "datetime64[Y]"])
@pytest.mark.parametrize("place", [0, 1])
def test_an_empty_row_of_a_dtype_no_type_is_made_from_beside_a_filled_one(runtime, dtype, place):
    rows = [[1, 2]]
    rows.insert(place, np.array([], dtype=dtype))
    frame = pd.DataFrame({"c": pd.Series(rows, dtype=object)})
    expected = [[1.0, 2.0]]
    expected.insert(place, [])
    for door in ("_append_", "append! by call"):
        assert DOORS[door]("DOUBLE[]", frame) == expected
    assert cv.convert_table(frame, {})["c"].to_list() == [[] if isinstance(row, np.ndarray) else row for row in rows]
