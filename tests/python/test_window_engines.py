"""The time-series and cross-sectional engines against pandas on a generated stream of 100,000 rows
over 50 keys: windows per key (resample for tumbling windows, rolling over step buckets for
sliding ones) and metrics across the keys' latest rows (forward-filled pivots), with rows out of
order (ignored) and keys that appear late."""
import time
from decimal import Decimal

import numpy as np
import pandas as pd
import pytest

import _corvanecpp as cv
from streaming_support import eventually, shared_table

ROWS = 100_000
KEYS = 50
BATCH = 1_000
SCHEMA = {"t": "TIMESTAMP", "sym": "SYMBOL", "sector": "SYMBOL", "px": "DOUBLE", "qty": "LONG"}
EPOCH_2024 = 1_704_067_200_000  # ms


@pytest.fixture(autouse=True)
def _runtime(runtime):
    yield runtime
    stats = cv._global_call("getStreamEngineStat")
    for key in cv._global_call("keys", stats).to_list():
        for name in stats[key]["name"].to_list():
            cv._global_call("dropStreamEngine", name)


def stream(seed=7, rows=ROWS, late_keys=10, out_of_order=0.01):
    """Rows in time order (a few ms apart) over KEYS keys; the last `late_keys` keys appear only in
    the second half; a fraction of rows carries a time earlier than its key's latest row."""
    rng = np.random.default_rng(seed)
    t = EPOCH_2024 + 17 + np.cumsum(rng.integers(0, 20, rows))
    early = KEYS - late_keys
    sym = np.where(np.arange(rows) < rows // 2, rng.integers(0, early, rows), rng.integers(0, KEYS, rows))
    late = rng.random(rows) < out_of_order
    t = np.where(late, t - rng.integers(50, 5_000, rows), t)
    return pd.DataFrame({
        "t": t,
        "sym": [f"k{k:02d}" for k in sym],
        "sector": [f"g{k % 4}" for k in sym],
        "px": np.round(rng.normal(100, 5, rows), 4),
        "qty": rng.integers(1, 1_000, rows),
    })


def as_table(frame):
    data = frame.copy()
    data["t"] = pd.to_datetime(data["t"], unit="ms")
    return cv.convert_table({c: data[c] for c in SCHEMA}, SCHEMA)


def dummy():
    return cv.convert_table({c: [] for c in SCHEMA}, SCHEMA)


def output(**columns):
    return cv.convert_table({k: [] for k in columns}, columns)


def feed(engine, frame, batch=BATCH):
    for start in range(0, len(frame), batch):
        cv._global_call("appendMsg", engine, as_table(frame.iloc[start:start + batch]))


def kept_in_key_order(frame, key="sym"):
    """The rows an engine keeps when a row earlier than its key's latest row is ignored."""
    return frame[frame["t"] >= frame.groupby(key)["t"].cummax()]


def ms(series):
    return pd.to_datetime(series).astype("datetime64[ms]").astype("int64")


def result(out):
    frame = out.to_pandas()
    frame["t"] = ms(frame["t"])
    return frame


# ---- time-series engine ----

def time_series(name, window, step, metrics, columns):
    out = output(t="TIMESTAMP", sym="SYMBOL", **columns)
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, name, window, step, cv._global_exec(metrics), dummy(), out, "t",
                               False, "sym")
    return engine, out


def closed(expected, kept):
    """Windows a key closed: those ending at or before its latest row."""
    latest = kept.groupby("sym")["t"].max()
    return expected[expected["t"] <= expected["sym"].map(latest)]


def tumbling_expected(kept, window):
    data = kept.assign(at=pd.to_datetime(kept["t"], unit="ms")).set_index("at")
    grouped = data.groupby("sym")[["px", "qty"]].resample(f"{window}ms", origin="epoch", closed="left", label="right")
    frame = grouped.agg(total=("px", "sum"), mean=("px", "mean"), high=("px", "max"), n=("px", "count"),
                        last_qty=("qty", "last"), spread=("px", lambda p: p.max() - p.min() if len(p) else np.nan),
                        dev=("px", "std"))
    frame = frame[frame["n"] > 0].reset_index()
    frame["t"] = ms(frame["at"])
    return closed(frame.drop(columns="at"), kept)


def sliding_expected(kept, window, step):
    data = kept.assign(at=pd.to_datetime(kept["t"], unit="ms")).set_index("at")
    buckets = data.groupby("sym")[["px"]].resample(f"{step}ms", origin="epoch", closed="left", label="right")
    per_bucket = buckets.agg(total=("px", "sum"), high=("px", "max"), n=("px", "count")).reset_index()
    rolled = []
    for sym, rows in per_bucket.groupby("sym"):
        roll = rows.set_index("at")[["total", "high", "n"]].rolling(window // step, min_periods=1)
        frame = pd.DataFrame({"total": roll["total"].sum(), "high": roll["high"].max(), "n": roll["n"].sum()}).reset_index()
        frame["sym"] = sym
        rolled.append(frame)
    frame = pd.concat(rolled)
    frame = frame[frame["n"] > 0].copy()
    frame["n"] = frame["n"].astype("int64")
    frame["mean"] = frame["total"] / frame["n"]
    frame["t"] = ms(frame["at"])
    return closed(frame.drop(columns="at"), kept)


def compare(actual, expected, columns):
    actual = actual.sort_values(["sym", "t"]).reset_index(drop=True)
    expected = expected.sort_values(["sym", "t"]).reset_index(drop=True)
    assert len(actual) == len(expected)
    assert (actual["sym"].astype(str).to_numpy() == expected["sym"].astype(str).to_numpy()).all()
    assert (actual["t"].to_numpy() == expected["t"].to_numpy()).all()
    for c in columns:
        np.testing.assert_allclose(actual[c].to_numpy(dtype=float), expected[c].to_numpy(dtype=float), rtol=1e-9, atol=1e-9,
                                   err_msg=c)


def test_tumbling_windows_match_pandas_resample():
    frame = stream()
    engine, out = time_series("ts_tumbling", 60_000, 60_000,
                              "[<sum(px)>, <avg(px)>, <max(px)>, <count(px)>, <last(qty)>, <max(px) - min(px)>, <std(px)>]",
                              dict(total="DOUBLE", mean="DOUBLE", high="DOUBLE", n="LONG", last_qty="LONG", spread="DOUBLE",
                                   dev="DOUBLE"))
    feed(engine, frame)
    kept = kept_in_key_order(frame)
    assert len(kept) < len(frame)  # the stream has rows out of order, which are ignored
    expected = tumbling_expected(kept, 60_000)
    actual = result(out)
    compare(actual, expected, ["total", "mean", "high", "n", "last_qty", "spread", "dev"])
    # Late keys have windows only from the second half on, and every key has windows.
    assert actual.groupby("sym")["t"].min()["k45"] > actual.groupby("sym")["t"].min()["k05"]
    assert actual["sym"].nunique() == KEYS
    # Output rows are in window order.
    assert actual["t"].is_monotonic_increasing
    stat = engine.stat
    assert stat["num_rows"] == ROWS and stat["num_groups"] == KEYS and stat["memory_used"] > 0


def test_sliding_windows_match_pandas_rolling():
    frame = stream(seed=11)
    engine, out = time_series("ts_sliding", 30_000, 10_000, "[<sum(px)>, <max(px)>, <count(px)>, <avg(px)>]",
                              dict(total="DOUBLE", high="DOUBLE", n="LONG", mean="DOUBLE"))
    feed(engine, frame, batch=777)
    kept = kept_in_key_order(frame)
    compare(result(out), sliding_expected(kept, 30_000, 10_000), ["total", "high", "n", "mean"])


def test_windows_do_not_depend_on_batching():
    frame = stream(seed=3, rows=5_000)
    results = []
    for name, batch in (("ts_one", 1), ("ts_many", 4_999)):
        engine, out = time_series(name, 1_000, 500, "[<sum(qty)>, <first(px)>]", dict(total="LONG", first_px="DOUBLE"))
        feed(engine, frame, batch=batch)
        results.append(result(out).astype({"sym": str}).sort_values(["t", "sym"]).reset_index(drop=True))
    pd.testing.assert_frame_equal(results[0], results[1])


def brute_force_windows(kept, window, step):
    """Every window of every key, computed directly: windows end at the multiples of step from the
    first one past the key's first row up to its latest row, and cover [end - window, end)."""
    rows = []
    for sym, rows_of_key in kept.groupby("sym", sort=False):
        t, px = rows_of_key["t"].to_numpy(), rows_of_key["px"].to_numpy()
        for end in range((t[0] // step + 1) * step, t[-1] + 1, step):
            low, high = np.searchsorted(t, end - window), np.searchsorted(t, end)
            if high > low:
                window_px = px[low:high]
                rows.append((end, sym, window_px.sum(), high - low, window_px[0], window_px[-1], window_px.max()))
    return pd.DataFrame(rows, columns=["t", "sym", "total", "n", "first_px", "last_px", "high"])


@pytest.mark.parametrize("window, step", [(10, 1), (12, 4), (700, 7), (1_000, 1), (30_000, 10), (200_000, 1)])
def test_sliding_windows_match_a_brute_force_reference(window, step):
    """Many windows per row (up to 200,000): each window's rows and their order, whatever the batches."""
    rng = np.random.default_rng(window + step)
    rows = 600
    t = np.cumsum(rng.choice([0, 1, 2, 5, 40, 900], rows)) - 3_000        # equal times, gaps, negative times
    t = np.where(rng.random(rows) < 0.03, t - rng.integers(1, 500, rows), t)   # some out of order: ignored
    frame = pd.DataFrame({"t": t, "sym": rng.choice(["a", "b", "c"], rows), "px": rng.integers(0, 1_000, rows) / 8})
    schema = {"t": "LONG", "sym": "SYMBOL", "px": "DOUBLE"}
    out = cv.convert_table({"t": [], "sym": [], "total": [], "n": [], "first_px": [], "last_px": [], "high": []},
                           {"t": "LONG", "sym": "SYMBOL", "total": "DOUBLE", "n": "LONG", "first_px": "DOUBLE",
                            "last_px": "DOUBLE", "high": "DOUBLE"})
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "ts_brute", window, step,
                               cv._global_exec("[<sum(px)>, <count(px)>, <first(px)>, <last(px)>, <max(px)>]"),
                               cv.convert_table({c: [] for c in schema}, schema), out, "t", False, "sym")
    start = 0
    while start < rows:
        size = int(rng.choice([1, 7, 100, 400]))
        cv._global_call("appendMsg", engine, cv.convert_table({c: frame[c].iloc[start:start + size] for c in schema}, schema))
        start += size
    expected = brute_force_windows(kept_in_key_order(frame), window, step)
    actual = out.to_pandas()
    key = ["t", "sym"]
    actual = actual.astype({"sym": str}).sort_values(key).reset_index(drop=True)
    expected = expected.sort_values(key).reset_index(drop=True)
    assert len(actual) == len(expected) > 0
    pd.testing.assert_frame_equal(actual, expected, check_dtype=False)


def test_an_append_closing_more_windows_than_one_evaluation_takes():
    """300,000 windows closed by one append are computed in several parts and written out whole."""
    rows = 300_001
    schema = {"t": "LONG", "sym": "SYMBOL", "px": "DOUBLE"}
    frame = pd.DataFrame({"t": np.arange(rows), "sym": np.where(np.arange(rows) % 3 == 0, "x", "y"), "px": np.arange(rows) / 4})
    out = cv.convert_table({"t": [], "total": [], "n": [], "first_sym": []},
                           {"t": "LONG", "total": "DOUBLE", "n": "LONG", "first_sym": "SYMBOL"})
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "ts_many", 1, 1,
                               cv._global_exec("[<sum(px)>, <count(px)>, <first(sym)>]"),
                               cv.convert_table({c: [] for c in schema}, schema), out, "t")
    cv._global_call("appendMsg", engine, cv.convert_table({c: frame[c] for c in schema}, schema))
    actual = out.to_pandas()
    closed = frame.iloc[:-1]            # the last row's window is still open
    assert actual["t"].tolist() == (closed["t"] + 1).tolist()
    assert actual["total"].tolist() == closed["px"].tolist() and set(actual["n"]) == {1}
    assert actual["first_sym"].astype(str).tolist() == closed["sym"].tolist()


def test_window_start_time_and_an_integral_time_column():
    columns = {"t": "LONG", "sym": "SYMBOL", "px": "DOUBLE"}
    out = output(t="LONG", total="DOUBLE")
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "ts_start", 10, 10, cv._global_exec("<sum(px)>"),
                               cv.convert_table({c: [] for c in columns}, columns), out, "t", False, None, None, None, True)
    rows = cv.convert_table({"t": [-5, 1, 9, 10, 35, 3, 41], "sym": ["a"] * 7, "px": [1.0, 2, 3, 4, 5, 100, 6]}, columns)
    cv._global_call("appendMsg", engine, rows)
    # Windows start at -10, 0, 30 (10 holds nothing before 35 closes it... [10, 20) holds 10);
    # the row at 3 comes after 35 and is ignored; [40, 50) is still open.
    assert out.t.to_list() == [-10, 0, 10, 30]
    assert out.total.to_list() == [1.0, 5.0, 4.0, 5.0]


def test_time_series_engine_fed_by_a_subscription():
    table, name = shared_table("tse", SCHEMA)
    engine, out = time_series("ts_sub", 1_000, 1_000, "<sum(qty)>", dict(total="LONG"))
    topic = table.subscribe("tse", engine).submit()
    frame = pd.DataFrame({"t": [EPOCH_2024 + i * 400 for i in range(10)], "sym": ["a", "b"] * 5, "sector": ["g"] * 10,
                          "px": [1.0] * 10, "qty": list(range(10))})
    cv._global_call("append!", table, as_table(frame))
    assert eventually(lambda: len(out) == 6)
    topic.unsubscribe()
    actual = result(out)
    # a has rows at 0, 800, 1600, 2400, 3200 ms (qty 0, 2, 4, 6, 8), b at 400 ... 3600 (1, 3, 5, 7, 9):
    # the windows ending at 1, 2 and 3 s are closed for both.
    assert sorted(zip(actual["sym"], actual["t"] - EPOCH_2024, actual["total"])) == [
        ("a", 1000, 2), ("a", 2000, 4), ("a", 3000, 6), ("b", 1000, 1), ("b", 2000, 3), ("b", 3000, 12)]


@pytest.mark.parametrize("args, message", [
    ((60_000, 7_000), "multiple of the step"),
    ((0, 1), "window size must be a positive integer"),
    ((60_000, 60_000, "<px>", "t", False, "nope"), "nope is not a column"),
    ((60_000, 60_000, "<sum(px)>", "sym"), "must be temporal or integral"),
    ((60_000, 60_000, "[<sum(px)>, <avg(px)>]", "t", False, "sym"), "must have 4 columns"),
    # A name is cut at a NUL on its way in: the key column would be sym, the engine nul.
    ((60_000, 60_000, "<sum(px)>", "t", False, "sym\x00venue"), r"the name 'sym\\x00venue' holds a NUL character: .* read as sym\."),
    ((60_000, 60_000, "<sum(px)>", "t", False, ["sector", "sym\x00"]), r"the name 'sym\\x00' holds a NUL"),
    # Truth values are true or false (or 1 and 0), never any number or a text.
    ((60_000, 60_000, "<sum(px)>", "t", 0.5, "sym"), "createTimeSeriesEngine: useSystemTime must be true or false"),
    ((60_000, 60_000, "<sum(px)>", "t", "yes", "sym"), "createTimeSeriesEngine: useSystemTime must be true or false"),
    ((60_000, 60_000, "<sum(px)>", "t", False, "sym", 50_000, None, 3), "useWindowStartTime must be true or false"),
    ((60_000, 60_000, "<sum(px)>", "t", False, "sym", 50_000, None, False, "abc"), "roundTime must be true or false"),
    ((60_000, [60_000, 1], "<sum(px)>", "t", False, "sym"), "the step must be a positive integer"),
    ((60_000, 60_000, "<sum(px)>", "t", False, ["sym", "sym"]), "the key column sym is named twice"),
])
def test_time_series_creation_refusals(args, message):
    window, step, *rest = args
    metrics = cv._global_exec(rest[0]) if rest else cv._global_exec("<sum(px)>")
    more = rest[1:]
    with pytest.raises(Exception, match=message):
        cv._create_engine(cv.EngineType.TimeSeriesEngine, "bad", window, step, metrics, dummy(),
                          output(t="TIMESTAMP", sym="SYMBOL", v="DOUBLE"), *more)


# The script door refuses a name holding a NUL as the Python door does, the whole name shown: an
# engine registered under it would be found by no lookup, a column named up to it read in its place.
@pytest.mark.parametrize("script, refusal", [
    ('createTimeSeriesEngine("t\\0x", 1000, 1000, <sum(px)>, d, o3, "t", false, "sym")',
     "createTimeSeriesEngine: the name 't\\x00x' holds a NUL character: a name ends at it, and would be read as t."),
    ('createReactiveStateEngine("r\\0x", <cumsum(px)>, d, o, "sym")',
     "createReactiveStateEngine: the name 'r\\x00x' holds a NUL character: a name ends at it, and would be read as r."),
    ('createCrossSectionalEngine("c\\0x", <max(px)>, d, o, "sym")',
     "createCrossSectionalEngine: the name 'c\\x00x' holds a NUL character: a name ends at it, and would be read as c."),
    ('streamFilter("f\\0x", d, [{"handler": o}], "sym")',
     "streamFilter: the name 'f\\x00x' holds a NUL character: a name ends at it, and would be read as f."),
    ('createTimeSeriesEngine("tk", 1000, 1000, <sum(px)>, d, o3, "t", false, "sym\\0x")',
     "createTimeSeriesEngine: the name 'sym\\x00x' holds a NUL character: a name ends at it, and would be read as sym."),
    ('createTimeSeriesEngine("tt", 1000, 1000, <sum(px)>, d, o3, "t\\0")',
     "createTimeSeriesEngine: the name 't\\x00' holds a NUL character: a name ends at it, and would be read as t."),
    ('createReactiveStateEngine("rk", <cumsum(px)>, d, o, ["sector", "\\0sym"])',
     "createReactiveStateEngine: the name '\\x00sym' holds a NUL character: a name ends at it, and would be read as "
     "an empty name."),
    ('createCrossSectionalEngine("ck", <max(px)>, d, o, "sym", "perBatch", NULL, true, NULL, false, "sector\\0")',
     "createCrossSectionalEngine: the name 'sector\\x00' holds a NUL character: a name ends at it, and would be read "
     "as sector."),
    ('streamFilter("fk", d, [{"handler": o}], "sym\\0x")',
     "streamFilter: the name 'sym\\x00x' holds a NUL character: a name ends at it, and would be read as sym."),
    ('dropStreamEngine("r\\0x")',
     "dropStreamEngine: the name 'r\\x00x' holds a NUL character: a name ends at it, and would be read as r."),
], ids=["time series", "reactive", "cross-sectional", "filter", "key", "time column", "key list", "context",
        "filter column", "drop"])
def test_script_door_refuses_names_holding_a_nul(script, refusal):
    tables = {"d": dummy(), "o": output(sym="SYMBOL", m="DOUBLE"), "o3": output(t="TIMESTAMP", sym="SYMBOL", m="DOUBLE")}
    with pytest.raises(Exception) as info:
        cv._global_exec(script, tables)
    assert str(info.value).endswith(refusal)
    stats = cv._global_call("getStreamEngineStat")
    assert cv._global_call("keys", stats).to_list() == []


# The Python door refuses a name holding a NUL in the script door's words: a NUL first leaves an
# empty name, and a name holding a quote is shown in the quotes every other name is.
@pytest.mark.parametrize("name, refusal", [
    ("\x00sym", "the name '\\x00sym' holds a NUL character: a name ends at it, and would be read as an empty name."),
    ("it's\x00x", "the name 'it's\\x00x' holds a NUL character: a name ends at it, and would be read as it's."),
    ("sym\x00x", "the name 'sym\\x00x' holds a NUL character: a name ends at it, and would be read as sym."),
], ids=["nul first", "quote", "nul within"])
@pytest.mark.parametrize("create", [
    lambda name: cv._create_engine(cv.EngineType.ReactiveStateEngine, "rk", cv._global_exec("<cumsum(px)>"), dummy(),
                                   output(sym="SYMBOL", m="DOUBLE"), name),
    lambda name: cv._create_engine(cv.EngineType.ReactiveStateEngine, name, cv._global_exec("<cumsum(px)>"), dummy(),
                                   output(sym="SYMBOL", m="DOUBLE"), "sym"),
], ids=["key column", "engine name"])
def test_python_door_refuses_names_holding_a_nul_as_the_script_door(name, refusal, create):
    with pytest.raises(cv.DataError) as info:    # a refused conversion, as on every other door
        create(name)
    assert str(info.value) == "createReactiveStateEngine: " + refusal
    assert cv._global_call("keys", cv._global_call("getStreamEngineStat")).to_list() == []


# A name in a Series or an array of Python objects, or as a 0-d array's value, was converted up to
# its NUL: the engine was made, keyed on sym or named rk. Refused as a text alone is, whatever the
# engine and whichever name it is.
NAME_FORMS = {
    "Series": lambda name: pd.Series([name]),
    "object array": lambda name: np.array([name], dtype=object),
    "0-d object array": lambda name: np.array(name, dtype=object),
    "nested list": lambda name: [[name]],
    # Kept whole by the conversion, they reached the engine, whose refusal was an engine error
    # (RuntimeError) where the forms above are a refused conversion.
    "engine STRING": lambda name: cv.convert_scalar(name, "STRING"),
    "engine SYMBOL vector": lambda name: cv.Vector.from_list([name], type="SYMBOL"),
    "engine BLOB": lambda name: cv.convert_scalar(name.encode(), "BLOB"),
    "bytes": lambda name: name.encode(),
    "NumPy text array": lambda name: np.array(["ok", name]),
    "2-d NumPy text array": lambda name: np.array([[name]]),
    "NumPy bytes array": lambda name: np.array([name.encode()]),
    # Within a container they reached the engine as well: the same words, as an engine error.
    "bytes in a list": lambda name: [name.encode()],
    "bytes in a tuple": lambda name: (name.encode(),),
    "bytes in a Series": lambda name: pd.Series([name.encode()], dtype=object),
    "bytes in an object array": lambda name: np.array([name.encode()], dtype=object),
    "bytes in a 0-d object array": lambda name: np.array(name.encode(), dtype=object),
    "bytes beside a name": lambda name: ["sector", name.encode()],
    "engine STRING in a list": lambda name: [cv.convert_scalar(name, "STRING")],
    "engine STRING in a nested list": lambda name: [[cv.convert_scalar(name, "STRING")]],
}


@pytest.mark.parametrize("form", NAME_FORMS.values(), ids=NAME_FORMS.keys())
@pytest.mark.parametrize("function, create, name", [
    ("createReactiveStateEngine", lambda n: cv._create_engine(
        cv.EngineType.ReactiveStateEngine, "rk", cv._global_exec("<cumsum(px)>"), dummy(), output(sym="SYMBOL", m="DOUBLE"), n), "sym"),
    ("createReactiveStateEngine", lambda n: cv._create_engine(
        cv.EngineType.ReactiveStateEngine, n, cv._global_exec("<cumsum(px)>"), dummy(), output(sym="SYMBOL", m="DOUBLE"), "sym"), "rk"),
    ("createTimeSeriesEngine", lambda n: cv._create_engine(
        cv.EngineType.TimeSeriesEngine, "ts", 60_000, 60_000, cv._global_exec("<sum(px)>"), dummy(),
        output(t="TIMESTAMP", sym="SYMBOL", s="DOUBLE"), "t", False, n), "sym"),
    ("createTimeSeriesEngine", lambda n: cv._create_engine(
        cv.EngineType.TimeSeriesEngine, "ts", 60_000, 60_000, cv._global_exec("<sum(px)>"), dummy(),
        output(t="TIMESTAMP", sym="SYMBOL", s="DOUBLE"), n, False, "sym"), "t"),
    ("createCrossSectionalEngine", lambda n: cv._create_engine(
        cv.EngineType.CrossSectionalEngine, "cs", cv._global_exec("<sum(px)>"), dummy(), output(t="TIMESTAMP", s="DOUBLE"), n), "sym"),
    ("streamFilter", lambda n: cv._create_engine(
        cv.EngineType.StreamFilterEngine, "sf", dummy(), [{"handler": output(**SCHEMA), "condition": ["a"]}], n), "sym"),
], ids=["reactive key", "reactive engine name", "time series key", "time series time column", "cross-sectional key",
        "filter column"])
def test_python_door_refuses_names_holding_a_nul_in_every_form(function, create, name, form):
    with pytest.raises(cv.DataError) as info:
        create(form(name + "\x00x"))
    assert str(info.value) == (f"{function}: the name '{name}\\x00x' holds a NUL character: a name ends at it, "
                               f"and would be read as {name}.")
    assert cv._global_call("keys", cv._global_call("getStreamEngineStat")).to_list() == []


# The texts of a list, a tuple, a Series or an array of objects, or a 0-d array, were cut at the NUL
# as the argument alone no longer was: dropColumns! of ["a\0junk"] dropped the column a.
# A NumPy text array reached the function, which refused it in other words and another class (its
# own, a RuntimeError or a DatabaseError): a text is one whether Python holds it as a str or so.
@pytest.mark.parametrize("names", [
    ["a\x00junk"], ("a\x00junk",), [["b", "a\x00junk"]], pd.Series(["a\x00junk"]), np.array(["a\x00junk"], dtype=object),
    np.array("a\x00junk"), np.array(["a\x00junk"]), np.array([["b", "a\x00junk"]]),
], ids=["list", "tuple", "nested list", "Series", "object array", "0-d array", "text array", "2-d text array"])
# A function object called from Python is a door too: a script's own function, or a built-in's.
@pytest.mark.parametrize("door, function_name", [
    (lambda table, names: cv._global_call("dropColumns!", table, names), "dropColumns!"),
    (lambda table, names: (cv._global_exec("def dropping(t, n) { return dropColumns!(t, n) }"),
                           cv._global_exec("dropping")(table, names)), "dropping"),
    (lambda table, names: cv._global_exec("dropColumns!")(table, names), "dropColumns!"),
], ids=["by name", "script function", "built-in function"])
def test_a_called_functions_texts_holding_a_nul_are_refused_in_every_form(names, door, function_name):
    table = cv.convert_table({"a": [1], "b": [2]}, {"a": "INT", "b": "INT"})
    with pytest.raises(cv.DataError) as info:    # a refused conversion, as any other
        door(table, names)
    assert str(info.value).endswith(f"{function_name}: the argument 2 'a\\x00junk' holds a NUL character, "
                                    "where a name ends: read as a name, it would be a.")
    assert table.to_pandas().columns.tolist() == ["a", "b"]


# An engine text keeps the NUL whole, and bytes are binary data, a BLOB: the name reaches the
# function, whose refusal named "no column a", its text cut at the NUL, though the table has a; the
# NUL is named now, by the script's door too.
@pytest.mark.parametrize("names", [
    lambda: cv.Vector.from_numpy(np.array(["a\x00junk"])), lambda: cv.Vector.from_list([b"a\x00junk"]),
    lambda: cv.convert_scalar(b"a\x00junk"), lambda: cv.convert_scalar("a\x00junk", "SYMBOL"),
    lambda: np.array([b"a\x00junk"]), lambda: b"a\x00junk", lambda: [b"a\x00junk"], lambda: np.bytes_(b"a\x00junk"),
], ids=["text vector", "BLOB vector", "BLOB", "SYMBOL", "bytes array", "bytes", "list of bytes", "NumPy bytes"])
@pytest.mark.parametrize("function", ["dropColumns!", "sortBy!"])
def test_a_column_name_holding_a_nul_is_refused_naming_the_nul(function, names):
    table = cv.convert_table({"a": [2, 1], "b": [3, 4]}, {"a": "INT", "b": "INT"})
    with pytest.raises(Exception) as info:
        cv._global_call(function, table, names())
    assert str(info.value).endswith(f"{function}: the column name 'a\\x00junk' holds a NUL character: "
                                    "a name ends at it, and would be read as a.")
    assert table.to_pandas().to_dict("list") == {"a": [2, 1], "b": [3, 4]}


# A NumPy scalar with no Python counterpart gives back its own kind from tolist: the search for
# texts read it again and again until the process crashed; the conversion refuses it instead.
@pytest.mark.parametrize("value, dtype", [
    (np.longdouble(1), "float128"), (np.array(np.longdouble(1)), "float128"), (np.clongdouble(1), "complex256"),
    ([np.longdouble(1)], "float128"), (np.array([np.longdouble(1)], dtype=object), "float128"),
], ids=["long double", "0-d array of one", "complex long double", "list of one", "object array of one"])
@pytest.mark.parametrize("door", [
    lambda value: cv._global_call("typestr", value),
    lambda value: cv._global_exec("def (a) { return typestr(a) }")(value),
], ids=["by name", "function object"])
def test_a_called_functions_long_double_argument_is_refused_by_the_conversion(door, value, dtype):
    with pytest.raises(Exception) as info:
        door(value)
    assert str(info.value) == f"Cannot convert {dtype} to Scalar as it is an unsupported numpy dtype."


def test_a_function_without_a_name_refuses_a_text_holding_a_nul_by_the_arguments_place():
    # It had no name to put before the words, which began ": the argument 1".
    with pytest.raises(cv.DataError) as info:
        cv._global_exec("def (a) { return a }")("a\x00junk")
    assert str(info.value) == "The argument 1 'a\\x00junk' holds a NUL character, where a name ends: read as a name, it would be a."


# A dict's texts and a script's variables were converted cut at the NUL, and the name "a" dropped
# a column nobody named; they are walked as a call's arguments are.
NUL_NAMED_DOORS = {
    "dict value": (lambda t: cv._global_call("viaDict", t, {"k": ["a\x00junk"]}), "viaDict: the argument 2 "),
    "dict text": (lambda t: cv._global_call("viaDict", t, {"k": "a\x00junk"}), "viaDict: the argument 2 "),
    "dict in a list": (lambda t: cv._global_call("viaDict", t, {"k": [{"x": "a\x00junk"}]}), "viaDict: the argument 2 "),
    "function object": (lambda t: cv._global_exec("viaDict")(t, {"k": ["a\x00junk"]}), "viaDict: the argument 2 "),
    "Session.call": (lambda t: cv.Session().call("dropColumns!", t, {"k": "a\x00junk"}), "dropColumns!: the argument 2 "),
    "exec variable": (lambda t: cv._global_exec("dropColumns!(t, n)", {"t": t, "n": ["a\x00junk"]}), "The variable n "),
    "exec variable dict": (lambda t: cv._global_exec("dropColumns!(t, n[`k])", {"t": t, "n": {"k": "a\x00junk"}}),
                           "The variable n "),
    "Session.exec variable": (lambda t: cv.Session().exec("dropColumns!(t, n)", {"t": t, "n": "a\x00junk"}),
                              "The variable n "),
    "uploaded variable": (lambda t: (cv._global_vars({"t": t, "n": "a\x00junk"}), cv._global_exec("dropColumns!(t, n)")),
                          "The variable n "),
    "Session.variable": (lambda t: (session := cv.Session(), session.variable({"t": t, "n": ("b", "a\x00junk")}),
                                    session.exec("dropColumns!(t, n)")), "The variable n "),
    # A DataFrame's object column is converted as a Series is: d.k named column a.
    "DataFrame argument": (lambda t: cv._global_call("viaDict", t, pd.DataFrame({"k": pd.Series(["a\x00junk"], dtype=object)})),
                           "viaDict: the argument 2 "),
    "DataFrame variable": (lambda t: cv._global_exec("dropColumns!(t, d.k)",
                                                     {"t": t, "d": pd.DataFrame({"k": pd.Series(["a\x00junk"], dtype=object)})}),
                           "The variable d "),
}


@pytest.mark.parametrize("door, named", NUL_NAMED_DOORS.values(), ids=NUL_NAMED_DOORS)
def test_texts_holding_a_nul_in_a_dict_or_a_variable_are_refused(door, named):
    cv._global_exec("def viaDict(t, d) { return dropColumns!(t, d[`k]) }")
    table = cv.convert_table({"a": [1], "b": [2]}, {"a": "INT", "b": "INT"})
    with pytest.raises(cv.DataError) as info:
        door(table)
    assert str(info.value).endswith(named + "'a\\x00junk' holds a NUL character, where a name ends: read as a name, it would be a.")
    assert table.to_pandas().columns.tolist() == ["a", "b"]


def test_a_called_functions_text_argument_holding_a_nul_is_refused_not_cut():
    # Cut at the NUL it named another engine: dropStreamEngine("ts\0junk") dropped ts.
    cv._create_engine(cv.EngineType.ReactiveStateEngine, "ts", cv._global_exec("<cumsum(px)>"), dummy(),
                      output(sym="SYMBOL", m="DOUBLE"), "sym")
    try:
        with pytest.raises(cv.DataError) as info:
            cv._global_call("dropStreamEngine", "ts\x00junk")
        assert str(info.value).endswith("dropStreamEngine: the argument 1 'ts\\x00junk' holds a NUL character, "
                                        "where a name ends: read as a name, it would be ts.")
        assert cv._global_call("keys", cv._global_call("getStreamEngineStat")).to_list() != []
    finally:
        cv._global_call("dropStreamEngine", "ts")


def test_a_called_functions_text_argument_python_cannot_encode_is_refused_as_the_conversion_refuses_it():
    with pytest.raises(cv.DataError, match="not UTF-8 text"):
        cv._global_call("size", "a\udcffb")


def test_time_series_refusals_when_rows_arrive():
    out = output(t="TIMESTAMP", v="DOUBLE")
    untimed = cv._create_engine(cv.EngineType.TimeSeriesEngine, "untimed", 1000, 1000, cv._global_exec("<sum(px)>"), dummy(), out)
    with pytest.raises(Exception, match="has no time column"):
        cv._global_call("appendMsg", untimed, as_table(stream(rows=3)))
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "per_row", 1000, 1000, cv._global_exec("<px>"), dummy(), out, "t")
    with pytest.raises(Exception, match="The select item px must give one value per group"):
        cv._global_call("appendMsg", engine, as_table(stream(rows=2_000)))
    assert "px must give one value per group" in engine.stat["last_err_msg"]



# A row dropped for having no time leaves its key no place: the keys' order (of a time-series
# engine's output rows of one window time, of a cross-section's rows) follows each key's first row
# kept. A key whose rows all lacked a time came first before.
@pytest.mark.parametrize("kind, batches, expected", [
    ("TimeSeriesEngine", [[(None, "C"), (1, "A"), (2, "C")], [(12, "A"), (12, "C")]], ["A", "C"]),
    ("TimeSeriesEngine", [[(None, "C")], [(1, "A"), (2, "C")], [(12, "C"), (12, "A")]], ["A", "C"]),
    ("TimeSeriesEngine", [[(None, "C"), (None, "B")], [(1, "A"), (2, "B"), (3, "C")], [(12, "C"), (12, "B"), (12, "A")]],
     ["A", "B", "C"]),
    ("CrossSectionalEngine", [[(None, "C"), (1, "A"), (2, "C")]], ["A"]),
    ("CrossSectionalEngine", [[(None, "C")], [(1, "A"), (2, "C")]], ["A"]),
], ids=["series, one batch", "series, a batch of its own", "series, two keys", "cross, one batch", "cross, a batch of its own"])
def test_a_row_without_a_time_gives_its_key_no_place_in_the_order(kind, batches, expected):
    if kind == "TimeSeriesEngine":
        out = output(t="TIMESTAMP", sym="SYMBOL", v="DOUBLE")
        engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "untimed_order", 10, 10, cv._global_exec("<sum(px)>"), dummy(),
                                   out, "t", False, "sym")
    else:
        out = output(t="TIMESTAMP", first="STRING")
        engine = cv._create_engine(cv.EngineType.CrossSectionalEngine, "untimed_order", cv._global_exec("<first(sym)>"), dummy(),
                                   out, "sym", "perBatch", None, False, "t")
    for batch in batches:
        times = pd.array([t for t, _ in batch], dtype="Int64")
        cv._global_call("appendMsg", engine, as_table(pd.DataFrame({
            "t": times, "sym": [k for _, k in batch], "sector": "g", "px": 1.0, "qty": 1})))
    assert out.to_pandas().iloc[:, 1].tolist() == expected


# Session functions as metrics: a function defined in the session that creates the engine, one that
# calls another session function, and both kept by the engine after the session drops them.
SESSION_FUNCTIONS = """
def windowSpread(x) { return max(x) - min(x) }
def halfSpread(x) { return windowSpread(x) / 2 }
"""


@pytest.mark.parametrize("kind", ["time series", "cross-sectional"])
def test_session_functions_as_metrics(kind):
    cv._global_exec(SESSION_FUNCTIONS)
    metrics = "[<windowSpread(px)>, <halfSpread(px)>]"
    columns = dict(spread="DOUBLE", half="DOUBLE")
    frame = pd.DataFrame({"t": [EPOCH_2024 + ms for ms in (0, 300, 600, 1_000, 1_200)], "sym": ["a", "b", "a", "a", "b"],
                          "sector": ["g"] * 5, "px": [1.0, 4.0, 2.5, 9.0, 7.0], "qty": [1] * 5})
    if kind == "time series":
        engine, out = time_series("ts_session_fn", 1_000, 1_000, metrics, columns)
        expected = [(1.5, 0.75), (0.0, 0.0)]  # a's first window closes at 1000, b's at 1200
    else:
        engine, out = cross_sectional("cs_session_fn", metrics, columns, pattern="perRow")
        expected = [(0.0, 0.0), (3.0, 1.5), (1.5, 0.75), (5.0, 2.5), (2.0, 1.0)]
    cv._global_call("appendMsg", engine, as_table(frame.iloc[:4]))
    cv._global_exec('undef("windowSpread", 1); undef("halfSpread", 1)')
    cv._global_call("appendMsg", engine, as_table(frame.iloc[4:]))
    assert list(zip(out.spread.to_list(), out.half.to_list())) == expected

# ---- cross-sectional engine ----

def cross_sectional(name, metrics, columns, *more, pattern="perBatch", interval=None, context=False):
    out = output(t="TIMESTAMP", **({"sector": "SYMBOL"} if context else {}), **columns)
    engine = cv._create_engine(cv.EngineType.CrossSectionalEngine, name, cv._global_exec(metrics), dummy(), out, "sym", pattern,
                               interval, *more)
    return engine, out


CROSS_METRICS = "[<avg(px)>, <sum(qty)>, <count(px)>, <max(px) - min(px)>, <std(px)>]"
CROSS_COLUMNS = dict(mean="DOUBLE", qty="LONG", n="LONG", spread="DOUBLE", dev="DOUBLE")


def across(latest):
    """The cross-sectional metrics of latest-value pivots (one row per firing, one column per key)."""
    px, qty = latest
    return pd.DataFrame({"mean": px.mean(axis=1), "qty": qty.sum(axis=1), "n": px.count(axis=1),
                         "spread": px.max(axis=1) - px.min(axis=1), "dev": px.std(axis=1)})


def latest_after_each(frame, index):
    """Each key's latest px and qty after every row, forward-filled, indexed by `index`."""
    data = frame.assign(step=index)
    return tuple(data.pivot_table(index="step", columns="sym", values=v, aggfunc="last").ffill() for v in ("px", "qty"))


def compare_across(actual, expected):
    assert len(actual) == len(expected)
    for c in CROSS_COLUMNS:
        np.testing.assert_allclose(actual[c].to_numpy(dtype=float), expected[c].to_numpy(dtype=float), rtol=1e-9, atol=1e-9,
                                   err_msg=c)


def test_per_batch_cross_sections_match_pandas():
    frame = stream(seed=5)
    engine, out = cross_sectional("cs_batch", CROSS_METRICS, CROSS_COLUMNS)
    feed(engine, frame)
    expected = across(latest_after_each(frame, np.arange(len(frame)) // BATCH))
    compare_across(out.to_pandas(), expected)
    # System time stamps the rows.
    assert (result(out)["t"] >= EPOCH_2024).all()


def test_per_batch_over_a_time_column_ignores_rows_older_than_their_keys_latest():
    frame = stream(seed=6)
    engine, out = cross_sectional("cs_timed", CROSS_METRICS, CROSS_COLUMNS, False, "t")
    feed(engine, frame)
    kept = kept_in_key_order(frame)
    batches = pd.Series(np.arange(len(frame)) // BATCH, index=frame.index)[kept.index]
    expected = across(latest_after_each(kept, batches.to_numpy()))
    compare_across(out.to_pandas(), expected)
    # The output time is the latest time seen when the batch fired.
    times = pd.Series(frame["t"].to_numpy()).groupby(np.arange(len(frame)) // BATCH).max().cummax()
    assert (result(out)["t"].to_numpy() == times.to_numpy()).all()


def test_per_row_cross_sections_match_pandas():
    frame = stream(seed=8, rows=5_000)
    engine, out = cross_sectional("cs_row", CROSS_METRICS, CROSS_COLUMNS, pattern="perRow")
    feed(engine, frame, batch=613)
    compare_across(out.to_pandas(), across(latest_after_each(frame, np.arange(len(frame)))))


def ticks(seed, count=2_000, tick=100):
    """A cross-section per tick: most keys report once at each tick, late keys from the middle on,
    and a few rows come with an old time."""
    rng = np.random.default_rng(seed)
    frames = []
    for i in range(count):
        keys = rng.permutation(KEYS if i >= count // 2 else KEYS - 10)[: rng.integers(KEYS - 15, KEYS + 1)]
        frames.append(pd.DataFrame({"t": EPOCH_2024 + i * tick, "sym": [f"k{k:02d}" for k in keys]}))
    frame = pd.concat(frames, ignore_index=True)
    stale = rng.random(len(frame)) < 0.002
    frame.loc[stale, "t"] -= tick * 3
    frame["sector"] = [f"g{int(s[1:]) % 4}" for s in frame["sym"]]
    frame["px"] = np.round(rng.normal(100, 5, len(frame)), 4)
    frame["qty"] = rng.integers(1, 1_000, len(frame))
    return frame


def kept_in_time_order(frame):
    return frame[frame["t"] >= frame["t"].cummax()]


def test_key_count_cross_sections_match_pandas():
    frame = ticks(seed=21)
    engine, out = cross_sectional("cs_keys", CROSS_METRICS, CROSS_COLUMNS, False, "t", pattern="keyCount", interval=KEYS)
    feed(engine, frame)
    kept = kept_in_time_order(frame)
    assert len(kept) < len(frame)
    # Each tick fires once: when all keys reported, or else at the first row of the next tick; the
    # last tick waits unless it is full.
    expected = across(latest_after_each(kept, kept["t"].to_numpy()))
    full = kept.groupby("t")["sym"].nunique() == KEYS
    expected = expected[(expected.index < kept["t"].max()) | full.reindex(expected.index).to_numpy()]
    actual = result(out)
    assert (actual["t"].to_numpy() == expected.index.to_numpy()).all()
    compare_across(actual, expected)


def test_data_interval_cross_sections_match_pandas():
    frame = ticks(seed=22)
    engine, out = cross_sectional("cs_interval", CROSS_METRICS, CROSS_COLUMNS, False, "t", pattern="dataInterval", interval=1_000)
    feed(engine, frame)
    kept = kept_in_time_order(frame)
    buckets = kept["t"] // 1_000 * 1_000
    expected = across(latest_after_each(kept, buckets.to_numpy()))
    expected = expected[expected.index < buckets.max()]  # the last interval waits for a newer one
    actual = result(out)
    assert (actual["t"].to_numpy() == expected.index.to_numpy()).all()
    compare_across(actual, expected)


def test_context_groups_and_last_batch_only():
    frame = stream(seed=9, rows=20_000)
    engine, out = cross_sectional("cs_context", "[<avg(px)>, <count(px)>]", dict(mean="DOUBLE", n="LONG"), True, None, True,
                                  "sector", context=True)
    feed(engine, frame)
    # One row per sector among the keys each batch updated, over those keys' latest rows.
    batch = np.arange(len(frame)) // BATCH
    latest = frame.assign(b=batch).groupby(["b", "sym"]).last().reset_index()
    expected = latest.groupby(["b", "sector"]).agg(mean=("px", "mean"), n=("px", "count")).reset_index()
    actual = out.to_pandas()
    assert len(actual) == len(expected)
    actual["b"] = np.repeat(expected["b"].unique(), expected.groupby("b").size().to_numpy())
    actual["sector"] = actual["sector"].astype(str)
    actual = actual.sort_values(["b", "sector"]).reset_index(drop=True)
    assert actual["sector"].tolist() == expected["sector"].tolist()
    assert actual["n"].tolist() == expected["n"].tolist()
    np.testing.assert_allclose(actual["mean"], expected["mean"], rtol=1e-9)


def wait_for_rows(out, n, seconds=3.0):
    deadline = time.monotonic() + seconds
    while len(out) < n and time.monotonic() < deadline:
        time.sleep(0.005)
    return len(out)


def test_interval_fires_when_the_interval_passes_without_rows_arriving():
    # The exact moments are checked on a clock the C++ suite sets; here, on the module's clock, rows
    # appended before the interval has run out wait, and come out once it has, with no append.
    interval = 1_000
    started = time.monotonic()
    engine, out = cross_sectional("cs_clock", "<count(px)>", dict(n="LONG"), pattern="interval", interval=interval)
    frame = stream(rows=10)
    cv._global_call("appendMsg", engine, as_table(frame.iloc[:5]))
    if time.monotonic() - started < interval / 1_000:  # else the interval ran out meanwhile
        assert len(out) == 0, "the append fired before the interval had run out"
    assert wait_for_rows(out, 1, seconds=3 * interval / 1_000) == 1
    assert out.n.to_list() == [frame["sym"].iloc[:5].nunique()]
    # Appended right after that computation: they wait a whole interval from it.
    cv._global_call("appendMsg", engine, as_table(frame.iloc[5:]))
    assert wait_for_rows(out, 2, seconds=3 * interval / 1_000) == 2
    assert out.n.to_list()[1] == frame["sym"].nunique()
    first, second = result(out)["t"]
    assert second - first >= interval


# A computation the clock runs that fails (here a shared table it reads is not there yet) is kept as
# lastErrMsg and its rows wait: a later tick computes it once it can, with no append. The
# cross-sectional engine's interval pattern dropped it, so that section was never written.
@pytest.mark.parametrize("kind", ["TimeSeriesEngine", "CrossSectionalEngine"])
def test_a_computation_failing_on_the_clock_is_tried_again_at_a_later_tick(kind):
    metrics = cv._global_exec("[<sum(px) * first(clockFactors.f)>, <count(px)>]")
    if kind == "TimeSeriesEngine":
        out = output(t="TIMESTAMP", sym="SYMBOL", v="DOUBLE", n="LONG")
        engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "clock_retry", 100, 100, metrics, dummy(), out, None, True, "sym")
    else:
        out = output(t="TIMESTAMP", v="DOUBLE", n="LONG")
        engine = cv._create_engine(cv.EngineType.CrossSectionalEngine, "clock_retry", metrics, dummy(), out, "sym", "interval", 300)
    frame = stream(rows=2)
    frame["sym"], frame["px"] = ["a", "b"], [1.0, 2.0]
    cv._global_call("appendMsg", engine, as_table(frame))
    assert eventually(lambda: "clockFactors" in engine.stat["last_err_msg"], timeout=3.0)
    assert len(out) == 0
    factors = cv.convert_table({"f": [10.0]}, {"f": "DOUBLE"})
    factors.share("clockFactors")
    try:
        assert wait_for_rows(out, 2 if kind == "TimeSeriesEngine" else 1) == (2 if kind == "TimeSeriesEngine" else 1)
        got = out.to_pandas()
        assert sorted(zip(got["v"], got["n"])) == ([(10.0, 1), (20.0, 1)] if kind == "TimeSeriesEngine" else [(30.0, 2)])
    finally:
        cv._global_exec('undef("clockFactors", 2)')


@pytest.mark.parametrize("more, message", [
    (("keyCount", 3, False), "the time column must be given"),
    (("interval", 100, False, "t"), "use dataInterval"),
    (("dataInterval", 100), "needs a time column"),
    (("perBatch", None, True, None, False, "nope"), "nope is not a column"),
    (("perBatch", None, True, None, False, "sector\x00old"), r"the name 'sector\\x00old' holds a NUL character: .* read as sector\."),
    (("perBatch", None, True, None, False, None, "/tmp/snap"), "not supported"),
    (("perBatch", None, True, None, 3), "lastBatchOnly must be true or false"),
    (("perBatch", None, "no"), "useSystemTime must be true or false"),
])
def test_cross_sectional_creation_refusals(more, message):
    with pytest.raises(Exception, match=message):
        cv._create_engine(cv.EngineType.CrossSectionalEngine, "bad", cv._global_exec("<avg(px)>"), dummy(),
                          output(t="TIMESTAMP", v="DOUBLE"), "sym", *more)


# useSystemTime null, untyped or typed, is one not given: the section is stamped by the system clock,
# as by default, and the time column given beside it is not read; only false stamps it by its rows.
@pytest.mark.parametrize("flag, by_rows", [(None, False), ("NULL", False), ("bool(NULL)", False),
                                           ("int(NULL)", False), ("char(NULL)", False), ("true", False),
                                           ("false", True)])
def test_a_null_use_system_time_is_the_default_system_clock(flag, by_rows):
    given = None if flag is None else cv._global_exec(flag)
    engine, out = cross_sectional("cs_null_flag", "<count(px)>", dict(n="LONG"), given, "t")
    frame = stream(rows=4)
    before = time.time() * 1000
    cv._global_call("appendMsg", engine, as_table(frame))
    (stamp,) = result(out)["t"]
    if by_rows:
        assert stamp == frame["t"].iloc[-1]
    else:
        assert stamp >= before - 1000


# A metric holding a call that fails whatever the rows (a window the function refuses, a step that
# is no whole number, a wrong number of arguments) is refused when either engine is made, in the
# function's words; taken, it failed every append that computed, a time-series key failing again at
# each later row. A window written as a constant expression is judged by its value.
@pytest.mark.parametrize("metric, refused", [
    ("<mavg(px, 0)>", "mavg: the window must be a positive integer."),
    ("<mavg(px, int(1 - 1))>", "mavg: the window must be a positive integer."),
    ("<ema(px, 1.5)>", "ema: the window must be an integer scalar."),
    ("<move(px, 1.5)>", "move: the number of steps must be an integer scalar."),
    ("<sum(px, 2)>", "The function [sum] expects 1 argument(s), but the actual number of arguments is: 2"),
    ("<last(mavg(px))>", "The function [mavg] expects 2 argument(s), but the actual number of arguments is: 1"),
    ("<last(mavg(px, 1 + 1))>", None),
    ("<sum(px)>", None),
    # A window written as a decimal is judged as the same value written as a DOUBLE is.
    ("<last(mavg(px, decimal32(2, 0)))>", "mavg: the window must be an integer scalar."),
    ("<last(ema(px, decimal64(2, 0)))>", "ema: the window must be an integer scalar."),
    ("<last(msum(px, decimal32(2.5, 1)))>", "msum: the window must be an integer scalar."),
    # A column its function can't take, or a name that is no column, fails whatever the rows.
    ("<sum(sym)>", "Error at line 1, column 2: Incompatible type. Expected: DOUBLE, Actual: SYMBOL"),
    ("<avg(sector)>", "Error at line 1, column 2: avg: expects numbers, not SYMBOL."),
    ("<sum(px + `a)>", "Error at line 1, column 9: Incompatible type. Expected: DOUBLE, Actual: STRING"),
    ("<sum(nope)>", "nope is no column of the dummy table and no function."),
    # A failure only some rows give, or a table shared later, is left to the appends; a function
    # nothing defines when the engine is made is never seen by it, one defined later too.
    ("<last(mavg(px, int(min(qty))))>", None),
    ("<sum(px) * first(sharedLater.f)>", None),
    ("<definedLater(px)>", "Can't recognize function: definedLater."),
])
@pytest.mark.parametrize("kind", ["TimeSeriesEngine", "CrossSectionalEngine"])
def test_a_metric_failing_whatever_the_rows_is_refused_when_made(kind, metric, refused):
    if kind == "TimeSeriesEngine":
        make = lambda: cv._create_engine(cv.EngineType.TimeSeriesEngine, "unfit", 1000, 1000, cv._global_exec(metric), dummy(),
                                         output(t="TIMESTAMP", sym="SYMBOL", v="DOUBLE"), "t", False, "sym")
    else:
        make = lambda: cv._create_engine(cv.EngineType.CrossSectionalEngine, "unfit", cv._global_exec(metric), dummy(),
                                         output(t="TIMESTAMP", v="DOUBLE"), "sym", "perBatch")
    if refused is None:
        make()
        cv._global_call("dropStreamEngine", "unfit")
        return
    with pytest.raises(Exception) as info:
        make()
    function = "createTimeSeriesEngine" if kind == "TimeSeriesEngine" else "createCrossSectionalEngine"
    assert str(info.value) == f"{function}: the metric < {metric[1:-1]} > can't be computed: {refused}"
    with pytest.raises(Exception):
        cv._global_call("getStreamEngine", "unfit")


def make_with_metric(kind, name, metric):
    """An engine of `kind` over dummy() with the one metric, keyed by sym where the kind takes keys (the
    code is the filter of a reactive state engine computing cumsum(px) for "ReactiveStateEngineFilter")."""
    if kind == "TimeSeriesEngine":
        return cv._create_engine(cv.EngineType.TimeSeriesEngine, name, 1000, 1000, metric, dummy(),
                                 output(t="TIMESTAMP", sym="SYMBOL", v="DOUBLE"), "t", False, "sym")
    if kind == "CrossSectionalEngine":
        return cv._create_engine(cv.EngineType.CrossSectionalEngine, name, metric, dummy(), output(t="TIMESTAMP", v="DOUBLE"),
                                 "sym", "perBatch")
    if kind == "ReactiveStateEngineFilter":
        return cv._global_call("createReactiveStateEngine", name, cv._global_exec("<cumsum(px)>"), dummy(),
                               output(sym="SYMBOL", v="DOUBLE"), "sym", metric)
    return cv._create_engine(cv.EngineType.ReactiveStateEngine, name, metric, dummy(), output(sym="SYMBOL", v="DOUBLE"), "sym")


ENGINE_KINDS = ["TimeSeriesEngine", "CrossSectionalEngine", "ReactiveStateEngine"]


# Making an engine never acts: a metric (or filter) calling a function with effects, however it is reached, is
# not run before rows arrive, whether the engine is then taken or refused. Run as a trial, these
# dropped another engine, shared or undefined a table, or changed a shared table's rows or columns.
@pytest.mark.parametrize("metric", [
    '<0 * size(dropStreamEngine("victim")) + sum(sym)>',
    '<size(share(streamTable(1:0, `a, [4]), "sharedByTrial")) + sum(sym)>',
    '<size(undef("victimTable", 2)) + sum(sym)>',
    '<size(append!(objByName("victimTable"), objByName("victimTable"))) + sum(sym)>',
    '<size(sortBy!(objByName("victimTable"), "f")) + sum(sym)>',
    '<insert into victimTable values (3.0, 4.0)>',
    '<def(x){dropStreamEngine(x)}("victim") + sum(sym)>',
    '<eval(parseExpr("dropStreamEngine(`victim)")) + sum(sym)>',
    '<eval(makeCall(dropStreamEngine, "victim")) + sum(sym)>',
    'parseExpr("dropStreamEngine(`victim)")',
    'makeCall(dropStreamEngine, "victim")',
])
@pytest.mark.parametrize("kind", ENGINE_KINDS + ["ReactiveStateEngineFilter"])
def test_making_an_engine_runs_no_function_with_effects(kind, metric):
    cv._create_engine(cv.EngineType.ReactiveStateEngine, "victim", cv._global_exec("<cumsum(px)>"), dummy(),
                      output(sym="SYMBOL", v="DOUBLE"), "sym")
    cv.convert_table({"f": [2.0, 1.0], "g": [3.0, 4.0]}, {"f": "DOUBLE", "g": "DOUBLE"}).share("victimTable")
    try:
        try:
            make_with_metric(kind, "acting", cv._global_exec(metric))
        except Exception:
            pass
        assert cv._global_call("getStreamEngine", "victim") is not None
        shared = cv._global_exec('objByName("victimTable")')
        assert shared.to_pandas().to_dict("list") == {"f": [2.0, 1.0], "g": [3.0, 4.0]}
        with pytest.raises(Exception, match="Can't find the object with name sharedByTrial"):
            cv._global_exec('objByName("sharedByTrial")')
    finally:
        for name in ["victimTable", "sharedByTrial"]:
            try:
                cv._global_exec(f'undef("{name}", 2)')
            except Exception:
                pass


# What a metric reads of a shared object is known only at each append: one reading a table shared
# empty, or found by objByName and shared later, is taken, and its appends read the table as it
# is then. The trial over the dummy's rows refused them, since a shared table's rows are not fixed.
@pytest.mark.parametrize("metric", [
    "<sum(px) * factorsLater.f[0]>",
    "<sum(px) * first(factorsLater.f)>",
    '<sum(px) * first(objByName("factorsLater").f)>',
    '<sum(px) * first(objByName("sharedEvenLater").f)>',
])
@pytest.mark.parametrize("kind", ENGINE_KINDS)
def test_a_metric_reading_a_shared_object_is_left_to_the_appends(kind, metric):
    factors = cv.create_stream_table({"f": "DOUBLE"}, 0, 0)
    factors.share("factorsLater")
    try:
        make_with_metric(kind, "later", cv._global_exec(metric))
        assert cv._global_call("getStreamEngine", "later") is not None
    finally:
        cv._global_exec('undef("factorsLater", 2)')


# A metric built by makeCall or sqlCol is judged as a written one is when the engine is made: a name
# it reads that is no column, function or shared object, and a function nothing knows, fail every
# append, so the engine is refused in the words a written metric gets (a sqlCol name can only be a
# column). Taken, each append failed ("Unrecognized column name: nope"). Built metrics naming
# columns the dummy table has are taken.
@pytest.mark.parametrize("metric, refused", [
    ('makeCall(sum, sqlCol("nope"))', "nope is no column of the dummy table."),
    ("makeCall(sum, <nope>)", "nope is no column of the dummy table and no function."),
    ('sqlCol("nope")', "nope is no column of the dummy table."),
    ('sqlCol("nope", sum)', "nope is no column of the dummy table."),
    ('makeCall(add, <nope>, sqlCol("px", sum))', "nope is no column of the dummy table and no function."),
    ('sqlColAlias(sqlCol("nope", sum), "v")', "nope is no column of the dummy table."),
    ('expression(sqlCol("px", sum), mul, makeCall(first, sqlCol("nope")))', "nope is no column of the dummy table."),
    ("makeCall(sum, <med(px)>)", "Can't recognize function: med."),
    ('makeCall(sum, sqlCol("px"))', None),
    ('sqlCol("px", sum)', None),
    ('expression(sqlCol("px", sum), mul, 2)', None),
    ("makeCall(sum, <px * first(sharedLater.f)>)", None),
])
@pytest.mark.parametrize("kind", ENGINE_KINDS)
def test_a_built_metric_naming_nothing_is_refused_when_made(kind, metric, refused):
    code = cv._global_exec(metric)
    if refused is None:
        make_with_metric(kind, "built", code)
        cv._global_call("dropStreamEngine", "built")
        return
    with pytest.raises(Exception) as info:
        make_with_metric(kind, "built", code)
    assert str(info.value) == f"create{kind}: the metric {code} can't be computed: {refused}"
    with pytest.raises(Exception):
        cv._global_call("getStreamEngine", "built")


# A sqlCol reads a column and nothing else: naming a function (built in or the session's) or a
# shared object, or "*", which stands for every column only in a select list, it fails every append.
# Taken, each append failed ("Unrecognized column name: sum"); a session function was refused as
# "no column ... and no function".
@pytest.mark.parametrize("metric, refused", [
    ('makeCall(sum, sqlCol("sum"))', "sum is no column of the dummy table."),
    ('makeCall(sum, sqlCol("sqlColFunction"))', "sqlColFunction is no column of the dummy table."),
    ('makeCall(sum, sqlCol("sqlColShared"))', "sqlColShared is no column of the dummy table."),
    ('sqlCol("sqlColShared", first)', "sqlColShared is no column of the dummy table."),
    ('sqlCol("*")', "'*' stands for all columns only in a select list."),
    ('makeCall(sum, sqlCol("*"))', "'*' stands for all columns only in a select list."),
    ('makeCall(count, sqlCol("*"))', "'*' stands for all columns only in a select list."),
    ('makeCall(add, sqlCol("px", sum), makeCall(count, sqlCol("*")))', "'*' stands for all columns only in a select list."),
])
@pytest.mark.parametrize("kind", ENGINE_KINDS)
def test_a_sqlcol_naming_no_column_is_refused_when_made(kind, metric, refused):
    cv._global_exec("def sqlColFunction(x) { return x }")
    cv._global_exec('share(streamTable(1:0, `f, [16]), "sqlColShared")')
    try:
        code = cv._global_exec(metric)
        with pytest.raises(Exception) as info:
            make_with_metric(kind, "sqlColOnly", code)
        assert str(info.value) == f"create{kind}: the metric {code} can't be computed: {refused}"
        with pytest.raises(Exception):
            cv._global_call("getStreamEngine", "sqlColOnly")
    finally:
        cv._global_exec('undef("sqlColShared", 2)')


# A time-series append whose windows can't be written keeps none of its rows, of a key seen before
# or new: they stayed in the windows and numRows counted them, so the append sent again put them in
# twice.
def test_a_time_series_append_that_fails_keeps_none_of_its_rows():
    cv._global_exec('share(streamTable(1:0, `f, [16]), "tsFactors"); insert into tsFactors values (1.0)')
    engine, out = time_series("ts_failing", 10, 10, "[<sum(px) * first(tsFactors.f)>, <count(px)>]", dict(v="DOUBLE", n="LONG"))
    rows = lambda *r: pd.DataFrame({"t": [EPOCH_2024 + t for t, _, _ in r], "sym": [k for _, k, _ in r], "sector": "g",
                                    "px": [px for _, _, px in r], "qty": 1})
    try:
        feed(engine, rows((1, "a", 1.0), (2, "a", 2.0)))
        cv._global_exec('undef("tsFactors", 2)')
        failing = rows((11, "a", 4.0), (12, "b", 8.0), (13, "a", 16.0))
        with pytest.raises(cv.DatabaseError, match="Undefined variable: tsFactors"):
            feed(engine, failing)
        assert (engine.stat["num_rows"], engine.stat["num_groups"], len(out.to_pandas())) == (2, 1, 0)
        cv._global_exec('share(streamTable(1:0, `f, [16]), "tsFactors"); insert into tsFactors values (1.0)')
        feed(engine, failing)                                     # sent again
        feed(engine, rows((21, "a", 32.0), (22, "b", 64.0)))
        got = result(out)
        assert sorted(zip(got["t"] - EPOCH_2024, got["sym"], got["v"], got["n"])) == [
            (10, "a", 3.0, 2), (20, "a", 20.0, 2), (20, "b", 8.0, 1)]
        assert (engine.stat["num_rows"], engine.stat["num_groups"]) == (7, 2)
    finally:
        cv._global_exec('undef("tsFactors", 2)')


# Refused appends bringing many new keys keep none of them: the keys that come next, refused ones
# come back or keys never seen, give what an engine that never saw the refusals gives (windows
# closing together are written in the order their keys first came), and numGroups counts only the
# keys kept. (A window, or the cross-section, holding px 0 fails the first metric; the refused rows
# that make it fail.)
@pytest.mark.parametrize("kind, failing", [
    ("time_series", [("a", 4, 0.0), ("a", 15, 1.0)]),
    ("cross_sectional", [("a", 4, 0.0)]),
])
def test_refused_appends_keep_none_of_the_keys_they_brought(kind, failing):
    metrics, columns = "[<last(mavg(px, int(min(px))))>, <count(px)>]", dict(w="DOUBLE", n="LONG")
    if kind == "time_series":
        made = [time_series(f"ts_{name}", 10, 10, metrics, columns) for name in ("forgets", "never")]
    else:
        made = [cross_sectional(f"cs_{name}", metrics, columns, False, "t") for name in ("forgets", "never")]
    (engine, out), (never, never_out) = made
    rows = lambda r: pd.DataFrame({"t": [EPOCH_2024 + t for _, t, _ in r], "sym": [k for k, _, _ in r], "sector": "g",
                                   "px": [px for _, _, px in r], "qty": 1})
    refused = [[(f"r{k}_{i}", 3, 1.0) for i in range(300)] for k in range(3)]
    for e in (engine, never):
        feed(e, rows([("a", 1, 1.0), ("b", 2, 2.0)]))
    for keys in refused:
        with pytest.raises(cv.DatabaseError, match="mavg: the window must be a positive integer."):
            feed(engine, rows(keys + failing))
        assert engine.stat["num_rows"] == 2
        if kind == "time_series":
            assert engine.stat["num_groups"] == 2
    back = [(k, 21, float(i)) for i, (k, _, _) in enumerate(reversed(refused[1][:50] + refused[0][:50]), start=1)]
    taken = [back + [("n", 22, 5.0), ("a", 23, 2.0)], [(k, 35, 3.0) for k, _, _ in back] + [("n", 35, 1.0), ("a", 36, 4.0)]]
    for piece in taken:
        for e in (engine, never):
            feed(e, rows(piece))
    assert engine.stat["num_rows"] == never.stat["num_rows"] == 206
    if kind == "time_series":
        assert engine.stat["num_groups"] == never.stat["num_groups"] == 103
    pd.testing.assert_frame_equal(result(out), result(never_out), check_exact=True)
    assert len(result(out)) > 0


# A failed computation keeps nothing of its append: the keys' latest rows stay those before it, no
# row of it is counted and no output row of it written (perRow wrote those before the failing one),
# so the append sent again counts each row once. The rows used to stay in the cross-section.
@pytest.mark.parametrize("pattern, written", [("perBatch", 1), ("perRow", 3)])
def test_a_failed_computation_keeps_nothing_of_its_append(pattern, written):
    factor = cv.convert_table({"f": [2.0]}, {"f": "DOUBLE"})
    cv._global_vars({"crossFactor": factor})
    share = 'share(crossFactor, "crossFactorShared")'
    cv._global_exec(share)
    engine, out = cross_sectional(f"cs_failing_{pattern}", "[<sum(px) * first(crossFactorShared.f)>, <count(px)>]",
                                  dict(v="DOUBLE", n="LONG"), pattern=pattern)
    frame = stream(rows=5)
    frame["sym"] = ["a", "b", "c", "a", "d"]
    try:
        feed(engine, frame.iloc[:2])
        before = len(result(out))
        cv._global_exec('undef("crossFactorShared", 2)')
        with pytest.raises(cv.DatabaseError, match="Undefined variable: crossFactorShared"):
            feed(engine, frame.iloc[2:])
        assert engine.stat["num_rows"] == 2 and len(result(out)) == before
        cv._global_exec(share)
        feed(engine, frame.iloc[2:])                      # sent again
        assert engine.stat["num_rows"] == 5
        got = result(out).iloc[before:]
        assert len(got) == written and got["n"].iloc[-1] == 4
        latest = frame.drop_duplicates("sym", keep="last")
        assert got["v"].iloc[-1] == pytest.approx(2 * latest["px"].sum())
    finally:
        cv._global_exec('undef("crossFactorShared", 2)')


# perRow, the fourth row failing (a window its function refuses): the rows before it were computed
# and written, and their keys' latest rows kept, overwritten ones included; now none is.
def test_a_cross_section_fails_its_whole_append_when_a_later_row_fails():
    engine, out = cross_sectional("cs_later_row", "[<last(mavg(px, int(min(px))))>, <sum(px)>]",
                                  dict(w="DOUBLE", total="DOUBLE"), pattern="perRow")
    frame = stream(rows=6)
    frame["sym"] = ["a", "b", "a", "c", "b", "d"]
    frame["px"] = [2.0, 3.0, 4.0, 5.0, 0.0, 6.0]
    feed(engine, frame.iloc[:2])
    assert result(out)["total"].tolist() == [2.0, 5.0]
    with pytest.raises(cv.DatabaseError, match="mavg: the window must be a positive integer."):
        feed(engine, frame.iloc[2:])
    assert result(out)["total"].tolist() == [2.0, 5.0] and engine.stat["num_rows"] == 2
    feed(engine, frame.iloc[[2, 3]])                      # a's 4.0 over its 2.0, c new
    assert result(out)["total"].tolist() == [2.0, 5.0, 7.0, 12.0] and engine.stat["num_rows"] == 4


# A refused append that overwrote a key's latest row more than once, in several firings, leaves
# every key's latest row, each column of it, as it was before the append: what comes next gives
# what an engine that never saw the refused append gives. (pattern, interval, refused rows as
# (sym, sector, px, qty); px 0 fails the first metric.)
@pytest.mark.parametrize("pattern, interval, refused", [
    ("perRow", None, [("a", "g1", 4.0, 40), ("a", "g2", 6.0, 60), ("c", "g3", 5.0, 50), ("b", "g1", 0.0, 0)]),
    ("keyCount", 2, [("a", "g1", 4.0, 40), ("b", "g2", 3.5, 35), ("a", "g3", 6.0, 60), ("c", "g1", 5.0, 50),
                     ("b", "g1", 0.0, 0), ("d", "g2", 7.0, 70)]),
    ("perBatch", None, [("a", "g1", 4.0, 40), ("b", "g2", 0.0, 35), ("a", "g3", 6.0, 60), ("c", "g1", 5.0, 50)]),
], ids=["perRow", "keyCount", "perBatch"])
def test_a_refused_append_restores_rows_it_overwrote_several_times(pattern, interval, refused):
    metrics = "[<last(mavg(px, int(min(px))))>, <sum(px)>, <sum(qty)>, <count(px)>]"
    columns = dict(w="DOUBLE", total="DOUBLE", qty="LONG", n="LONG")
    made = [cross_sectional(name, metrics, columns, True, None, False, "sector", pattern=pattern, interval=interval, context=True)
            for name in (f"cs_restored_{pattern}", f"cs_never_{pattern}")]
    rows = lambda *r: pd.DataFrame({"t": [EPOCH_2024 + i for i in range(len(r))], "sym": [k for k, _, _, _ in r],
                                    "sector": [g for _, g, _, _ in r], "px": [p for _, _, p, _ in r],
                                    "qty": [q for _, _, _, q in r]})
    first = rows(("a", "g0", 2.0, 20), ("b", "g0", 3.0, 30), ("a", "g1", 2.5, 25))
    for engine, _ in made:
        feed(engine, first)
    (engine, out), (never, never_out) = made
    with pytest.raises(cv.DatabaseError, match="mavg: the window must be a positive integer."):
        feed(engine, rows(*refused))
    assert engine.stat["num_rows"] == 3
    after = rows(("d", "g2", 1.0, 10), ("e", "g0", 8.0, 80))
    for e in (engine, never):
        feed(e, after)
    got, expected = (o.to_pandas().drop(columns="t") for o in (out, never_out))  # t: the system time of each firing
    pd.testing.assert_frame_equal(got, expected, check_exact=True)


def test_system_time_windows_close_when_their_end_passes_without_rows_arriving():
    out = output(t="TIMESTAMP", sym="SYMBOL", n="LONG")
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "ts_clock", 100, 100, cv._global_exec("<count(px)>"), dummy(), out,
                               None, True, "sym")
    frame = stream(rows=6)
    frame["sym"] = ["a", "a", "b", "a", "b", "a"]
    cv._global_call("appendMsg", engine, as_table(frame.iloc[:3]))
    assert wait_for_rows(out, 2) == 2
    actual = result(out)
    assert sorted(zip(actual["sym"], actual["n"])) == [("a", 2), ("b", 1)]
    assert (actual["t"] % 100 == 0).all() and (actual["t"] > EPOCH_2024).all()
    assert engine.stat["use_system_time"] is True
    cv._global_call("appendMsg", engine, as_table(frame.iloc[3:]))
    assert wait_for_rows(out, 4) == 4
    assert sorted(zip(result(out)["sym"][2:], result(out)["n"][2:])) == [("a", 2), ("b", 1)]


def test_several_key_columns():
    frame = stream(seed=12, rows=20_000)
    out = output(t="TIMESTAMP", sector="SYMBOL", sym="SYMBOL", total="DOUBLE")  # key columns in the order given
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "ts_keys", 60_000, 60_000, cv._global_exec("<sum(px)>"), dummy(), out,
                               "t", False, ["sector", "sym"])
    feed(engine, frame)
    kept = kept_in_key_order(frame)
    expected = tumbling_expected(kept, 60_000)
    actual = result(out)
    assert (actual["sector"].astype(str) == actual["sym"].astype(str).map(lambda s: f"g{int(s[1:]) % 4}")).all()
    compare(actual, expected, ["total"])


# ---- times at the ends of the 64-bit range ----

TOP = 2 ** 63 - 1
BOTTOM = -(2 ** 63) + 1  # the least time: the least 64-bit value is the null
TOP_END = TOP // 1000 * 1000  # the last window end of step 1000 within the range
# (engine, time type, window, step, window start time, times (None: null), expected [(time, rows)], or the
# start of the refusal's text). Each engine sums px = 1 per row, so the value counts the window's rows.
EDGE_CASES = [
    ("top_timestamp", "TIMESTAMP", 1000, 1000, False, [TOP - 1000, TOP], [(TOP_END, 1)]),
    ("top_alone", "LONG", 1000, 1000, False, [TOP, TOP, None], []),
    ("top_after_the_last_end", "LONG", 1000, 1000, False, [TOP_END - 500, TOP_END + 100, TOP], [(TOP_END, 1)]),
    ("top_sliding", "LONG", 3000, 1000, False, [TOP_END - 2500, TOP], [(TOP_END - 2000, 1), (TOP_END - 1000, 1), (TOP_END, 1)]),
    # 7 divides 2^63 - 1: the top time is a window end, which the row at that time closes.
    ("top_is_an_end", "LONG", 7, 7, False, [TOP - 3, TOP], [(TOP, 1)]),
    ("top_start_time", "LONG", 2000, 1000, True, [TOP - 2500, TOP], [(TOP_END - 3000, 1), (TOP_END - 2000, 1)]),
    ("huge_step", "LONG", TOP, TOP, False, [BOTTOM, -1, 0, TOP - 1, TOP], [(0, 2), (TOP, 2)]),
    ("bottom", "LONG", 1000, 1000, False, [BOTTOM, BOTTOM + 500, 0], [(BOTTOM // 1000 * 1000 + 1000, 2)]),
    ("bottom_sliding", "LONG", 3000, 1000, False, [BOTTOM, 0],
     [(BOTTOM // 1000 * 1000 + 1000 * k, 1) for k in (1, 2, 3)]),
    ("bottom_start_time", "LONG", 1000, 1000, True, [5, BOTTOM, 7000], "can't take a row at time -9223372036854775807"),
    ("bottom_start_time_int", "INT", 1000, 1000, True, [-(2 ** 31) + 1], "can't take a row at time -2147483647"),
    ("top_int", "INT", 1000, 1000, False, [2 ** 31 - 1000, 2 ** 31 - 1], [(2_147_483_000, 1)]),
    ("nulls_and_out_of_order", "LONG", 10, 10, False, [5, None, 3, BOTTOM, 12, TOP, None], [(10, 1), (20, 1)]),
]
# (time type, interval, times, expected [(time, rows)] or the start of the refusal's text): a
# dataInterval cross-section counting the keys' latest rows.
CROSS_EDGE_CASES = [
    ("LONG", 1000, [TOP_END - 1, TOP, TOP], [(TOP_END - 1000, 1)]),
    ("TIMESTAMP", 1000, [TOP - 1, TOP], []),
    ("LONG", 1000, [BOTTOM, BOTTOM + 1, 0], "can't take a row at time -9223372036854775807"),
    ("INT", 1000, [-(2 ** 31) + 1, 0], "can't take a row at time -2147483647"),
    ("LONG", TOP, [BOTTOM + TOP, 5, TOP], [(0, 1)]),
    ("LONG", 10, [5, None, 3, 12, TOP], [(0, 1), (10, 1)]),
]

# Runs the cases in a process of their own: a window computation that loops for ever would hold
# this one (an append can't be interrupted), and the timeout below ends it instead.
EDGE_SCRIPT = r"""
import json, sys
import numpy as np
import _corvanecpp as cv
cv.pyobjs_init()
cv.cv_init([])
cases = json.loads(sys.stdin.read())
answers = []
for i, (kind, time_type, window, step, start_time, times) in enumerate(cases):
    schema = {"t": time_type, "sym": "SYMBOL", "px": "DOUBLE"}
    dummy = cv.convert_table({c: [] for c in schema}, schema)
    if kind == "series":
        out = cv.convert_table({"t": [], "v": []}, {"t": time_type, "v": "DOUBLE"})
        engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, f"edge{i}", window, step,
                                   cv._global_exec("<sum(px)>"), dummy, out, "t", False, None, None, None, start_time)
    else:
        out = cv.convert_table({"t": [], "v": []}, {"t": time_type, "v": "LONG"})
        engine = cv._create_engine(cv.EngineType.CrossSectionalEngine, f"edge{i}", cv._global_exec("<count(px)>"),
                                   dummy, out, "sym", "dataInterval", step, False, "t")
    if time_type == "TIMESTAMP":
        times = np.array(times, dtype="int64").view("datetime64[ms]")
    rows = cv.convert_table({"t": times, "sym": ["a"] * len(times), "px": [1.0] * len(times)}, schema)
    try:
        cv._global_call("appendMsg", engine, rows)
        frame = out.to_pandas()
        stamps = frame["t"].astype("int64") if time_type == "TIMESTAMP" else frame["t"]
        answers.append([[int(t), int(v)] for t, v in zip(stamps, frame["v"])])
    except Exception as error:
        answers.append(str(error))
    cv._global_call("dropStreamEngine", f"edge{i}")
print(json.dumps(answers))
"""


def run_edge_cases(cases):
    import json
    import subprocess
    import sys

    proc = subprocess.run([sys.executable, "-c", EDGE_SCRIPT], input=json.dumps(cases), capture_output=True, text=True,
                          timeout=60)
    assert proc.returncode == 0, proc.stderr
    return json.loads(proc.stdout.splitlines()[-1])


def test_times_at_the_ends_of_the_range_are_taken_or_refused_without_wrapping():
    cases = [("series", time_type, window, step, start, times) for _, time_type, window, step, start, times, _ in EDGE_CASES]
    cases += [("cross", time_type, None, interval, False, times) for time_type, interval, times, _ in CROSS_EDGE_CASES]
    expected = [case[-1] for case in EDGE_CASES] + [case[-1] for case in CROSS_EDGE_CASES]
    names = [case[0] for case in EDGE_CASES] + [f"cross_{i}" for i in range(len(CROSS_EDGE_CASES))]
    for name, answer, want in zip(names, run_edge_cases(cases), expected):
        if isinstance(want, str):
            assert isinstance(answer, str) and want in answer, (name, answer)
        else:
            assert answer == [list(row) for row in want], (name, answer)


# ---- keys told apart by value ----

# (key columns and their types, rows of (keys..., px)): each row a key of its own, whose texts
# joined with a separator, or a null beside a text, would read the same.
DISTINCT_KEYS = [
    ({"a": "STRING", "b": "STRING"}, [("x\x1fy", "z", 1.0), ("x", "y\x1fz", 2.0)]),
    ({"a": "STRING"}, [(None, 1.0), ("\x1e", 2.0)]),
    ({"a": "DECIMAL128(20)"}, [(Decimal("1.00000000000000000001"), 1.0), (Decimal("1.00000000000000000002"), 2.0)]),
]


@pytest.mark.parametrize("keys, rows", DISTINCT_KEYS, ids=["separator", "null", "decimals one double apart"])
@pytest.mark.parametrize("together", [True, False], ids=["one batch", "a batch each"])
def test_distinct_keys_are_never_merged(keys, rows, together):
    schema = {"t": "TIMESTAMP", **keys, "px": "DOUBLE"}
    names = list(keys)

    def table(part, at=100):
        data = {"t": np.array([at] * len(part), dtype="datetime64[ms]"), "px": [r[-1] for r in part]}
        data.update({name: [r[i] for r in part] for i, name in enumerate(names)})
        return cv.convert_table({c: data[c] for c in schema}, schema)

    series_out = output(t="TIMESTAMP", **keys, v="DOUBLE")
    series = cv._create_engine(cv.EngineType.TimeSeriesEngine, "apart", 1000, 1000, cv._global_exec("<sum(px)>"),
                               table([]), series_out, "t", False, names)
    cross_out = output(t="TIMESTAMP", n="LONG", v="DOUBLE")
    cross = cv._create_engine(cv.EngineType.CrossSectionalEngine, "apart_x", cv._global_exec("[<count(px)>, <sum(px)>]"),
                              table([]), cross_out, names, "perBatch")
    reactive_out = output(**keys, v="DOUBLE")
    reactive = cv._global_call("createReactiveStateEngine", "apart_r", cv._global_exec("<cumsum(px)>"), table([]),
                               reactive_out, names)
    for part in ([rows] if together else [[r] for r in rows]):
        cv._global_call("appendMsg", series, table(part))
        cv._global_call("appendMsg", cross, table(part))
        cv._global_call("appendMsg", reactive, table(part))
    cv._global_call("appendMsg", series, table([r[:-1] + (0.0,) for r in rows], at=2000))  # closes each key's window
    assert sorted(series_out.to_pandas()["v"].tolist()) == [r[-1] for r in rows]
    last = cross_out.to_pandas().iloc[-1]
    assert (last["n"], last["v"]) == (len(rows), sum(r[-1] for r in rows))
    assert reactive_out.to_pandas()["v"].tolist() == [r[-1] for r in rows]   # each key's running sum alone


# The engines' own working columns (the metrics' results, the window of each row) are named apart
# from the dummy table's columns, whatever those are called.
@pytest.mark.parametrize("column", ["__metric0", "__window"])
def test_dummy_columns_named_like_the_engines_own(column):
    schema = {"t": "TIMESTAMP", "sym": "SYMBOL", column: "DOUBLE", "px": "DOUBLE"}
    rows = cv.convert_table({"t": np.array([100, 200, 300, 1500, 1500, 1500], dtype="datetime64[ms]"),
                             "sym": ["A", "B", "C", "A", "B", "C"], column: [1.0, 1.0, 2.0, 9.0, 9.0, 9.0],
                             "px": [10.0, 20.0, 40.0, 0.0, 0.0, 0.0]}, schema)
    dummy_table = cv.convert_table({c: [] for c in schema}, schema)
    series_out = output(t="TIMESTAMP", sym="SYMBOL", v="DOUBLE", w="DOUBLE")
    series = cv._create_engine(cv.EngineType.TimeSeriesEngine, "own", 1000, 1000,
                               cv._global_exec(f"[<sum(px)>, <sum({column})>]"), dummy_table, series_out, "t", False, "sym")
    cv._global_call("appendMsg", series, rows)
    assert sorted(series_out.to_pandas()[["sym", "v", "w"]].values.tolist()) == [["A", 10.0, 1.0], ["B", 20.0, 1.0],
                                                                                ["C", 40.0, 2.0]]
    cross_out = output(t="TIMESTAMP", g="DOUBLE", v="DOUBLE")
    cross = cv._create_engine(cv.EngineType.CrossSectionalEngine, "own_x", cv._global_exec("<sum(px)>"), dummy_table, cross_out,
                              "sym", "perBatch", None, True, None, False, column)
    cv._global_call("appendMsg", cross, rows)
    assert cross_out.to_pandas()[["g", "v"]].values.tolist() == [[9.0, 0.0]]


def test_window_size_and_step_take_the_same_values():
    for window, step in [([60_000], 60_000), (60_000, [60_000]), ([60_000], [30_000])]:
        engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, "sizes", window, step, cv._global_exec("<sum(px)>"), dummy(),
                                   output(t="TIMESTAMP", sym="SYMBOL", v="DOUBLE"), "t", False, "sym")
        assert engine.stat["window_time"] == "60000"
        cv._global_call("dropStreamEngine", "sizes")


# (time type, step or interval, taken): windows end at multiples of the step, so a step past the
# column's largest time ends every window past what a row can reach (over a signed column all but the
# one ending at 0): a time-of-day column holds one day, any other column the values of its width.
STEPS_PAST_LARGEST_TIME = [
    ("TIME", 86_400_000, False), ("TIME", 86_399_999, True), ("TIME", 60_000, True),
    ("SECOND", 86_400, False), ("MINUTE", 1_440, False), ("MINUTE", 60, True),
    ("NANOTIME", 86_400_000_000_000, False), ("SHORT", 100_000, False), ("SHORT", 32_767, True),
    ("CHAR", 128, False), ("INT", 2**31, False), ("INT", 2**31 - 1, True), ("DATE", 2**31, False),
    ("DATETIME", 2**31, False), ("MONTH", 2**31, False), ("DATEHOUR", 2**31, False),
    ("LONG", 2**61, True), ("TIMESTAMP", 2**61, True),
]


@pytest.mark.parametrize("ttype, step, taken", STEPS_PAST_LARGEST_TIME)
@pytest.mark.parametrize("kind", ["time series", "cross-sectional"])
def test_a_step_past_the_largest_time_is_refused(kind, ttype, step, taken):
    schema = {"t": ttype, "sym": "SYMBOL", "px": "DOUBLE"}
    rows = cv.convert_table({c: [] for c in schema}, schema)
    if kind == "time series":
        make = lambda: cv._create_engine(cv.EngineType.TimeSeriesEngine, "tod", 2 * step, step, cv._global_exec("<sum(px)>"), rows,
                                         output(t=ttype, sym="SYMBOL", v="DOUBLE"), "t", False, "sym")
        what = "the step"
    else:
        make = lambda: cv._create_engine(cv.EngineType.CrossSectionalEngine, "tod", cv._global_exec("<count(px)>"), rows,
                                         output(t=ttype, n="LONG"), "sym", "dataInterval", step, False, "t")
        what = "the triggering interval"
    if taken:
        make()
        return
    with pytest.raises(Exception, match=f"{what} {step} is past the largest {ttype} \\(\\d+\\): no window of the time column could "
                                        "ever close"):
        make()


@pytest.mark.parametrize("keys, interval, taken", [(None, 2, False), (None, 1, True), ("sym", 2, True)])
def test_key_count_on_system_time_needs_a_key_column_to_count(keys, interval, taken):
    out = output(t="TIMESTAMP", v="DOUBLE")
    make = lambda: cv._create_engine(cv.EngineType.CrossSectionalEngine, "nokeys", cv._global_exec("<sum(px)>"), dummy(), out, keys,
                                     "keyCount", interval)
    if not taken:
        with pytest.raises(Exception, match="keyCount without a key column has one key and would never fire"):
            make()
        return
    engine = make()
    cv._global_call("appendMsg", engine, as_table(stream(rows=4)))
    assert len(out) > 0
