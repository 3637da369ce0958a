"""A table's own to_pandas() frame goes back into it on the Python append doors, where its dtype
alone reads another kind of value: times of day (moments of 1970-01-01) and UUID, IPADDR and INT128
values (texts), plain or as rows. What the frame could hold beyond them is still refused."""
import datetime

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv

UUID = "5d212a78-cc48-e3b1-4235-b4d91473ee87"

# (column type, the values its table holds, as convert_table given the type reads them)
TYPES = [
    ("SECOND", [datetime.time(9, 30, 1), None]),
    ("MINUTE", [datetime.time(9, 30), None]),
    ("TIME", [datetime.time(9, 30, 1, 123000), None]),
    ("NANOTIME", [34201000005000, None]),
    ("SECOND[]", [[datetime.time(9, 30)], [datetime.time(23, 59, 59), None]]),
    ("TIME[]", [[datetime.time(0, 0, 0, 1000)], []]),
    ("UUID", [UUID, None]),
    ("IPADDR", ["192.168.1.13", None]),
    ("INT128", ["e1671797c52e15f763380b45e841ec32", None]),
    ("UUID[]", [[UUID], [UUID, UUID]]),
    ("IPADDR[]", [["::1"], []]),
]

DOORS = {
    "_append_": cv._append_,
    "append! by call": lambda t, frame: cv._global_call("append!", t, frame),
}


def holding(column_type, values):
    t = cv.create_stream_table({"c": column_type}, 0, 0)
    cv._global_call("append!", t, cv.convert_table({"c": values}, {"c": column_type}))
    return t


@pytest.mark.parametrize("door", list(DOORS))
@pytest.mark.parametrize("column_type, values", TYPES, ids=[t for t, _ in TYPES])
def test_a_tables_own_frame_goes_back_into_it(runtime, door, column_type, values):
    t = holding(column_type, values)
    before = t["c"].to_list()
    DOORS[door](t, t.to_pandas())
    assert t["c"].to_list() == before + before


# Only what the table wrote is read so: a moment of another day, a time finer than the column and
# a text that is no value of the column are refused, naming the value, and nothing is kept.
@pytest.mark.parametrize("door", list(DOORS))
@pytest.mark.parametrize("column_type, frame, shown", [
    ("SECOND", pd.DataFrame({"c": np.array(["1970-01-02T09:30:01"], dtype="datetime64[s]")}),
     "expects type SECOND but the value has type DATETIME"),
    ("SECOND", pd.DataFrame({"c": np.array(["1970-01-01T09:30:01.500"], dtype="datetime64[ms]")}),
     "The value 09:30:01.500 (column c, row 0) is not a whole number of seconds, as SECOND needs; TIME holds it."),
    ("SECOND", pd.DataFrame({"c": np.array(["1969-12-31T23:59:59"], dtype="datetime64[s]")}),
     "expects type SECOND but the value has type DATETIME"),
    ("SECOND[]", pd.DataFrame({"c": [np.array(["1970-01-01T09:30:01.500"], dtype="datetime64[ms]")]}),
     "is not a whole number of seconds, as SECOND needs"),
    ("UUID", pd.DataFrame({"c": [UUID, "nope"]}), 'The value nope (column "c", row 1) must be of UUID type.'),
    ("UUID[]", pd.DataFrame({"c": [[UUID], ["nope"]]}), "nope"),
], ids=["SECOND a day later", "SECOND a fraction", "SECOND before 1970", "SECOND[] a fraction", "UUID no text of one",
        "UUID[] no text of one"])
def test_what_the_table_never_wrote_is_still_refused(runtime, door, column_type, frame, shown):
    t = cv.create_stream_table({"c": column_type}, 0, 0)
    with pytest.raises(Exception) as refused:
        DOORS[door](t, frame)
    assert shown in str(refused.value)
    assert len(t) == 0
