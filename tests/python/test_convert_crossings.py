"""A typed column handed to a table column of another type, at every door that writes a table from
Python: each value is held exactly or refused naming it, its row and a type that holds it; never cut
toward zero, wrapped, made null or moved to another unit. Every source column type x every target
column type x values inside, at the ends and just past, against one exact model (`expected`)."""
import decimal

import numpy as np
import pytest

import _corvanecpp as cv
from convert_support import raw_counts
from table_doors_support import column_of, oltp, table_door_drivers  # noqa: F401 (oltp: a fixture)
from test_convert_doors import TABLE_DOORS

D = decimal.Decimal
REFUSED = "refused"

INTEGRAL = {"BOOL": (0, 1), "CHAR": (-2**7, 2**7 - 1), "SHORT": (-2**15, 2**15 - 1), "INT": (-2**31, 2**31 - 1),
            "LONG": (-2**63, 2**63 - 1)}
DECIMALS = {"DECIMAL32(2)": (32, 2), "DECIMAL64(2)": (64, 2), "DECIMAL128(2)": (128, 2), "DECIMAL64(4)": (64, 4),
            "DECIMAL32(0)": (32, 0), "DECIMAL32(3)": (32, 3)}
NANOS = {"DATE": 86400 * 10**9, "DATEHOUR": 3600 * 10**9, "DATETIME": 10**9, "TIMESTAMP": 10**6, "NANOTIMESTAMP": 1,
         "MINUTE": 60 * 10**9, "SECOND": 10**9, "TIME": 10**6, "NANOTIME": 1}
UNIT_NAMES = {"DATE": "days", "MONTH": "months", "DATEHOUR": "hours", "DATETIME": "seconds", "SECOND": "seconds",
              "MINUTE": "minutes", "TIMESTAMP": "milliseconds", "TIME": "milliseconds", "NANOTIMESTAMP": "nanoseconds",
              "NANOTIME": "nanoseconds"}
DATED = ("DATE", "MONTH", "DATEHOUR", "DATETIME", "TIMESTAMP", "NANOTIMESTAMP")
PER_DAY = {"MINUTE": 1440, "SECOND": 86400, "TIME": 86400000, "NANOTIME": 86400 * 10**9}
WIDE = ("TIMESTAMP", "NANOTIMESTAMP", "NANOTIME")
FLOAT_MAX = D(float(np.finfo("float32").max))

NUMBER_SOURCES = list(INTEGRAL) + ["FLOAT", "DOUBLE", "DECIMAL32(2)", "DECIMAL64(2)", "DECIMAL128(2)", "DECIMAL64(4)"]
TEMPORAL_SOURCES = ["DATE", "DATETIME", "TIMESTAMP", "NANOTIMESTAMP", "SECOND", "TIME", "NANOTIME"]
TARGETS = (list(INTEGRAL) + ["FLOAT", "DOUBLE"] + list(DECIMALS) + list(DATED) + list(PER_DAY))

# Whole numbers at every integral type's ends and just past, at the ends of one day of each time of
# day, and at DECIMAL32(2)'s and DECIMAL64(2)'s ends.
WHOLES = sorted({0, 1, 2, -1} | {e + d for low, high in INTEGRAL.values() for e in (low + 1, high) for d in (-1, 0, 1)}
                | {n + d for n in PER_DAY.values() for d in (-1, 0)} | {21474836, 21474837, -21474837,
                                                                      92233720368547758, 92233720368547759})
# 2147483.6475 as a DOUBLE is 2147483.64749999...: its text rounds past DECIMAL32(3), its binary value not
FRACTIONS = [D("0.5"), D("1.5"), D("-2.5"), D("21474836.47"), D("21474836.48"), D("0.0050"), D("21474836.4749"),
             D("-21474836.4750"), D("2147483.6475"), D("-2147483.6475")]
# Temporal counts: whole units of one type that are fractions of another, one day's ends, and the
# ends of the 32-bit counts and of NANOTIMESTAMP's range in milliseconds.
COUNTS = sorted({0, 1, -1, 1000, 60000, 3600000, 86399999, 86400000, 10**6, 10**6 + 1, 86400 * 10**9,
                 86400 * 10**9 - 1, 2**31 - 1, 2**31, -(2**31 - 1), -(2**31), 9223372036854, 9223372036855,
                 9223372036854775807, 1704153600, 1704153601})


def exact(v, source):
    """The exact value a source column holds for `v`."""
    if source == "FLOAT":
        return D(float(np.float32(v)))
    if source == "DOUBLE":
        return D(float(v))
    return D(v)


def source_values(source):
    if source in INTEGRAL:
        low, high = INTEGRAL[source]
        return [v for v in WHOLES if low < v <= high] if source != "BOOL" else [0, 1]
    if source in ("FLOAT", "DOUBLE"):
        values = [float(v) for v in WHOLES + FRACTIONS if abs(v) < (2**60 if source == "DOUBLE" else 2**40)]
        # -2^63 is LONG's null marker, no value: refused, as -2^31 is by INT
        # FLOAT's least value (and a DOUBLE just inside it that rounds to it) is FLOAT's null marker
        return values + ([1e39, -3.5e38, 3.5e38, -2.0**63, 2.0**63, -3.4028234663852886e38, -3.40282346e38,
                          3.4028234663852886e38] if source == "DOUBLE" else [])
    bits, scale = DECIMALS[source]
    limit = D(2**(bits - 1) - 1).scaleb(-scale)
    return [D(v).quantize(D(1).scaleb(-scale)) for v in WHOLES + FRACTIONS
            if abs(D(v)) <= limit and D(v) == D(v).quantize(D(1).scaleb(-scale))]


def temporal_values(source):
    if source in PER_DAY:
        return [c for c in COUNTS if 0 <= c < PER_DAY[source]]
    return [c for c in COUNTS if abs(c) < (2**63 if source in WIDE else 2**31)]


def decimal_holder(target, raw):
    bits, scale = DECIMALS[target]
    for wider in (64, 128):
        if wider > bits and scale <= (18 if wider == 64 else 38) and abs(raw) <= 2**(wider - 1) - 1:
            return f"DECIMAL{wider}({scale}) holds it."
    return "no engine decimal type holds it at that scale."


def month_of(nanos):
    """The MONTH count of a moment that is the first of a month at midnight, else None."""
    if nanos % NANOS["DATE"]:
        return None
    day = np.datetime64(nanos // NANOS["DATE"], "D")
    month = day.astype("datetime64[M]")
    return int(month.astype("int64")) + 1970 * 12 if month.astype("datetime64[D]") == day else None


def expected(source, target, v):
    """What the target column makes of the source's value v: ("ok", value) or (REFUSED, the reason
    after the value's place, or the whole text of a type refusal)."""
    type_refusal = (REFUSED, f"The column v expects type {target.split('(')[0]} but the value has type "
                             f"{source.split('(')[0]}.")
    if source in TEMPORAL_SOURCES:
        if target in INTEGRAL and target != "BOOL":
            low, high = INTEGRAL[target]
            return ("ok", v) if low < v <= high else (REFUSED, f" is outside the range of {target}; {source} holds it.")
        family = DATED if target in DATED else PER_DAY if target in PER_DAY else ()
        if source not in family:
            return type_refusal
        nanos = v * NANOS[source]
        count = month_of(nanos) if target == "MONTH" else nanos // NANOS[target] if nanos % NANOS[target] == 0 else None
        if count is None:
            return (REFUSED, f" is not a whole number of {UNIT_NAMES[target]}, as {target} needs; {source} holds it.")
        if abs(count) >= 2**(63 if target in WIDE else 31):
            return (REFUSED, f" is outside the range of {target}; {source} holds it.")
        return ("ok", count)
    x = exact(v, source)
    if target in INTEGRAL:
        low, high = INTEGRAL[target]
        if x != x.to_integral_value():
            return (REFUSED, f" is not a whole number, as {target} needs; {source} holds it.")
        if not (low < x <= high if target != "BOOL" else 0 <= x <= 1):
            return (REFUSED, f" is outside the range of {target}; {source} holds it.")
        return ("ok", bool(x) if target == "BOOL" else int(x))
    if target == "FLOAT":
        if source == "DOUBLE" and (x.copy_abs() > FLOAT_MAX or np.float32(float(x)) == -np.float32(FLOAT_MAX)):
            return (REFUSED, " is outside the range of FLOAT; DOUBLE holds it.")
        return ("ok", float(np.float32(float(x))))
    if target == "DOUBLE":
        return ("ok", float(x))
    if target in DECIMALS:
        bits, scale = DECIMALS[target]
        # a float's written value: the shortest text of the double it is
        written = D(repr(float(x))) if source in ("FLOAT", "DOUBLE") else x
        with decimal.localcontext() as context:
            context.prec = 100
            rounded = written.quantize(D(1).scaleb(-scale), rounding=decimal.ROUND_HALF_UP)
        raw = int(rounded.scaleb(scale))
        if abs(raw) > 2**(bits - 1) - 1:
            return (REFUSED, f" is outside the range of {target}; {decimal_holder(target, raw)}")
        return ("ok", rounded)
    if source not in INTEGRAL or source == "BOOL":
        return type_refusal
    if target in PER_DAY:
        return ("ok", int(x)) if 0 <= x < PER_DAY[target] else (
            REFUSED, f" is outside the range of {target}; it holds a time of day, 0 to {PER_DAY[target] - 1}.")
    if target not in WIDE and abs(x) > 2**31 - 1:
        return (REFUSED, f" is outside the range of {target}; {source} holds it.")
    return ("ok", int(x))


def source_vector(source, values):
    if source in TEMPORAL_SOURCES:
        return cv.Vector.from_numpy(np.array(values, dtype="int64"), type=source)
    return cv.Vector.from_list(list(values), type=source)


def read_back(target, vector):
    if target in DATED or target in PER_DAY:
        return raw_counts(vector)
    return vector.to_list()


# ---- the doors: each writes a source vector into a new table of one column of the target type ----

def append_into(t):
    """A writer that appends to the table `t` (of one column v) with append!."""
    def write(target, vector):
        cv._global_call("append!", t, cv.convert_table({"v": vector}, {}))
        return column_of(t)
    return write


def test_every_table_door_is_crossed(oltp):
    # the window engine's input (a fixed schema of its own) is driven in test_convert_doors
    assert set(TABLE_DOORS) - {"window engine appendMsg"} == set(table_door_drivers(oltp))


def outcome(write, target, column):
    try:
        return read_back(target, write(target, column))
    except Exception as error:  # the doors raise DataError, DatabaseError or RuntimeError
        return error


def check_crossings(source, values, oltp):
    """Every target, every door: the taken values read back as the model says; a column with the
    refused values after them is refused naming the first; each refused value alone is refused at
    the first door, which appends nothing. Returns what differs."""
    wrong = []
    for target in TARGETS:
        if target == source:
            continue
        outcomes = [expected(source, target, v) for v in values]
        taken = [v for v, o in zip(values, outcomes) if o[0] == "ok"]
        want = [o[1] for o in outcomes if o[0] == "ok"]
        refused = [(v, o[1]) for v, o in zip(values, outcomes) if o[0] == REFUSED]
        for door, write in table_door_drivers(oltp).items():
            if taken:
                got = outcome(write, target, source_vector(source, taken))
                if got != want:
                    wrong.append((target, door, "taken", want, got))
            if refused:
                column = source_vector(source, taken + [v for v, _ in refused])
                got = outcome(write, target, column)
                reason = refused[0][1]
                text = reason if reason.startswith("The column") else (
                    f"The value {column[len(taken)]} (column v, row {len(taken)}){reason}")
                if not isinstance(got, Exception) or text not in str(got):
                    wrong.append((target, door, "refused", text, got))
        for v, reason in refused[1:]:
            column = source_vector(source, [v])
            t = cv.create_table({"v": target}, 0, 0)
            got = outcome(append_into(t), target, column)
            text = reason if reason.startswith("The column") else f"The value {column[0]} (column v, row 0){reason}"
            if not isinstance(got, Exception) or text not in str(got) or len(column_of(t)) != 0:
                wrong.append((target, "append!", "refused alone", text, got))
    return wrong


@pytest.mark.parametrize("source", NUMBER_SOURCES)
def test_a_number_column_crossing_into_another_type_is_held_exactly_or_refused(runtime, oltp, source):
    assert check_crossings(source, source_values(source), oltp) == []


@pytest.mark.parametrize("source", TEMPORAL_SOURCES)
def test_a_temporal_column_crossing_into_another_type_is_held_exactly_or_refused(runtime, oltp, source):
    assert check_crossings(source, temporal_values(source), oltp) == []


@pytest.mark.parametrize("target", ["STRING", "SYMBOL"])
def test_blob_bytes_cross_into_text_only_when_they_are_utf8_text(runtime, oltp, target):
    # Bytes that are not UTF-8 would be dropped when the text is read back: refused at every door
    # with the Python door's text, before any row is written.
    wrong = []
    for door, write in table_door_drivers(oltp).items():
        got = outcome(write, target, cv.Vector.from_list([b"ok", "\u00e9t\u00e9".encode()], type="BLOB"))
        if got != ["ok", "\u00e9t\u00e9"]:
            wrong.append((door, "taken", got))
        # shown as Python shows the bytes
        for values, row in [([b"ok", b"ab\xff\xfe"], 1), ([b"\xc0\x80"], 0),    # an overlong NUL
                            ([b"ok", b"\xed\xa0\x80\t'"], 1)]:                   # a surrogate, a quote
            text = f"The value {values[row]!r} (column v, row {row}) is not UTF-8 text; {target} holds UTF-8 text only."
            got = outcome(write, target, cv.Vector.from_list(values, type="BLOB"))
            if not isinstance(got, Exception) or text not in str(got):
                wrong.append((door, "refused", text, got))
    assert wrong == []
    t = cv.create_table({"v": target}, 0, 0)
    with pytest.raises(cv.DatabaseError, match="is not UTF-8 text"):
        append_into(t)(target, cv.Vector.from_list([b"ok", b"\xff"], type="BLOB"))
    assert len(column_of(t)) == 0


@pytest.mark.parametrize("target", ["STRING", "SYMBOL", "BLOB", "DOUBLE"])
@pytest.mark.parametrize("rows", [1, 3])
def test_a_column_of_only_nulls_is_nulls_in_every_column(runtime, oltp, target, rows):
    # A column of only nulls has no type of its own (VOID): each row is a null, never the printed
    # form of the whole column.
    wrong = []
    for door, write in table_door_drivers(oltp).items():
        got = outcome(write, target, cv.convert_table({"v": [None] * rows}, {})["v"])
        if got != [None] * rows and got != [""] * rows and got != [b""] * rows:
            wrong.append((door, got))
    assert wrong == []


def test_a_frames_time_columns_take_a_tables_temporal_types_when_that_loses_nothing(runtime, oltp):
    import pandas as pd
    frame = pd.DataFrame({"id": [1, 2], "ts": pd.to_datetime(["2024-01-02 09:30:00.001", "2024-01-02 09:31:00.000"]),
                          "day": pd.to_datetime(["2024-01-02", "2024-01-03"])})
    assert str(cv.convert_table(frame, {}).types["ts"]) == "NANOTIMESTAMP"
    conn_table = "crossing_frames"
    oltp.create_table(conn_table, types={"id": "INT", "ts": "TIMESTAMP", "day": "DATE"}, primary="id", secondary=[])
    oltp.sql(f"t = objByName(`{conn_table}); append!(t, rows)", vars={"rows": frame})
    stream = cv.create_stream_table({"id": "INT", "ts": "TIMESTAMP", "day": "DATE"}, 0, 0)
    cv._global_exec("append!(t, rows)", {"t": stream, "rows": frame})
    for back in (oltp.sql(f"select * from objByName(`{conn_table})").to_pandas(), stream.to_pandas()):
        assert back["ts"].tolist() == frame["ts"].tolist() and back["day"].tolist() == frame["day"].tolist()
    finer = pd.DataFrame({"id": [3], "ts": pd.to_datetime(["2024-01-02 09:30:00.0000015"]),
                          "day": pd.to_datetime(["2024-01-02"])})
    with pytest.raises(RuntimeError, match=r"The value 2024\.01\.02T09:30:00\.000001500 \(column ts, row 0\) is not a "
                                           r"whole number of milliseconds, as TIMESTAMP needs; NANOTIMESTAMP holds it\."):
        oltp.sql(f"t = objByName(`{conn_table}); insert into t values (rows.id, rows.ts, rows.day)", vars={"rows": finer})
    noon = pd.DataFrame({"id": [4], "ts": finer["ts"].dt.floor("ms"), "day": pd.to_datetime(["2024-01-02 12:00"])})
    with pytest.raises(RuntimeError, match=r"The value 2024\.01\.02T12:00:00\.000000000 \(column day, row 0\) is not a "
                                           r"whole number of days, as DATE needs; NANOTIMESTAMP holds it\."):
        cv._global_exec("append!(t, rows)", {"t": stream, "rows": noon})
    assert len(stream.to_pandas()) == 2


# A table's plain columns appended to array columns stay its rows, by every door that takes a table;
# values given one by one to a table of only array columns are one row's arrays (a row of book levels).
@pytest.mark.parametrize("script, rows", [
    ("t = streamTable(0:0, `bid`ask, [80, 80]); append!(t, p); t", [[[1.0], [4.0]], [[2.0], [5.0]], [[3.0], [6.0]]]),
    ("t = streamTable(0:0, `bid`ask, [80, 80]); append!(t, select * from p); t",
     [[[1.0], [4.0]], [[2.0], [5.0]], [[3.0], [6.0]]]),
    ("t = streamTable(0:0, `bid`ask, [80, 80]); insert into t values([1.0, 2.0, 3.0], [4.0, 5.0]); t",
     [[[1.0, 2.0, 3.0], [4.0, 5.0]]]),
    ("t = streamTable(0:0, `bid`ask, [80, 80]); insert into t values([1.0, 2.0], [4.0, 5.0]); t",
     [[[1.0, 2.0], [4.0, 5.0]]]),
], ids=["append! a table", "append! a select", "a row of unequal arrays", "a row of equal arrays"])
def test_plain_columns_into_array_columns_keep_their_rows(runtime, script, rows):
    source = cv.convert_table({"bid": [1.0, 2.0, 3.0], "ask": [4.0, 5.0, 6.0]}, {})
    got = cv._global_exec(script, {"p": source}).to_pandas()
    assert [[list(row.bid), list(row.ask)] for row in got.itertuples()] == rows
