"""Fuzzes the time-series and cross-sectional engines for a fixed time with odd times: the ends of
the 64-bit (and 32-bit) range, nulls, rows out of order, equal times, windows and steps up to the
largest count. Each engine life feeds random batches and checks every output row against a model
of the engines' documented rules kept in Python's unbounded integers. A crash ends the process (the
caller sees its status), an append that does not return within the watchdog's time ends it with
every thread's stack, and a wrong or non-finite figure fails the run; refusals are expected only
where the model refuses too (a window or interval that would start below the range).

    python tests/fuzz/window_engines_fuzz.py --seconds 30 [--seed N]
"""
import argparse
import faulthandler
import math
import random
import sys
import time

import numpy as np

import _corvanecpp as cv

LONG_TOP, LONG_BOTTOM = 2 ** 63 - 1, -(2 ** 63) + 1  # the least 64-bit value is the null
INT_TOP, INT_BOTTOM = 2 ** 31 - 1, -(2 ** 31) + 1
RANGES = {"LONG": (LONG_BOTTOM, LONG_TOP), "TIMESTAMP": (LONG_BOTTOM, LONG_TOP), "INT": (INT_BOTTOM, INT_TOP)}
# 7, 73 and 127 divide 2^63 - 1: the top time is then a window end.
STEPS = [1, 7, 10, 73, 127, 1000, 60_000, 2 ** 31 - 1, 2 ** 62, LONG_TOP]
KEYS = ["a", "b", "c", "d"]
PATTERNS = ["perBatch", "perRow", "keyCount", "dataInterval"]


class Failure(Exception):
    pass


# Output rows checked and refusals seen, for the closing line.
TALLY = {"rows": 0, "refusals": 0}


def odd_time(rng, state, low, high, extremes):
    """A time near an end of the range (when `extremes`), near the last one sent, null, or anywhere."""
    last = state["last"]
    pick = rng.random()
    if pick < 0.1:
        return None
    if pick < 0.3 and extremes:
        return rng.choice([high, high - 1, high - rng.randint(0, 5000), low, low + 1, low + rng.randint(0, 5000)])
    if pick < 0.45 and last is not None:
        return min(high, max(low, last - rng.randint(1, 5000)))  # out of order
    if pick < 0.8 and last is not None:
        return min(high, last + rng.choice([0, 0, 1, 3, 999, 1000, 1001, 60_000]))
    return rng.randint(low, high) if rng.random() < 0.5 else rng.randint(-10 ** 6, 10 ** 6)


def batch(rng, state, low, high):
    rows = rng.randint(1, 12)
    # Half the batches keep off the ends, so that lives whose engines refuse times near the bottom
    # go on past such a batch.
    extremes = rng.random() < 0.5
    times, keys, values = [], [], []
    for _ in range(rows):
        t = odd_time(rng, state, low, high, extremes)
        if t is not None:
            state["last"] = t
        times.append(t)
        keys.append(rng.choice(KEYS))
        values.append(float(rng.randint(-50, 50)))
    return times, keys, values


def as_table(time_type, times, keys, values):
    schema = {"t": time_type, "sym": "SYMBOL", "px": "DOUBLE"}
    if time_type == "TIMESTAMP":
        raw = np.array([LONG_BOTTOM - 1 if t is None else t for t in times], dtype="int64")
        column = raw.view("datetime64[ms]")  # the least value is NaT, the null
    else:
        column = times
    return cv.convert_table({"t": column, "sym": keys, "px": values}, schema)


def read_times(out, time_type):
    column = out.to_pandas()["t"]
    return [int(v) for v in (column.to_numpy().view("int64") if time_type == "TIMESTAMP" else column)]


def read_column(out, name):
    return list(out.to_pandas()[name])


def appended(engine, table, hang):
    """Appends under the watchdog; the engine's error text, or None."""
    faulthandler.dump_traceback_later(hang, exit=True)
    try:
        cv._global_call("appendMsg", engine, table)
        return None
    except Exception as error:  # a refusal: checked against the model
        return str(error)
    finally:
        faulthandler.cancel_dump_traceback_later()


def first_end_after(t, step):
    return (t // step + 1) * step


# ---- the time-series engine ----

class SeriesModel:
    """Windows of `window` ending at multiples of `step`, per key; a window closes when a row of
    its key arrives at or after its end and gives a row when it holds rows."""

    def __init__(self, window, step, start_time, low):
        self.window, self.step, self.start_time, self.low = window, step, start_time, low
        self.rows = {}      # key -> [(t, px)] taken
        self.latest = {}    # key -> latest time taken
        self.emitted = {}   # key -> window ends written
        self.order = []     # keys in order of first appearance

    def append(self, times, keys, values):
        """The rows the append writes ([(time, key, sum, count)]), or "refused"."""
        present = [t for t in times if t is not None]
        if self.start_time and present and first_end_after(min(present), self.step) - self.window < self.low:
            return "refused"
        touched = []
        for t, key, px in zip(times, keys, values):
            # A row without a time gives its key no place in the order.
            if t is not None and key not in self.order:
                self.order.append(key)
            if t is None or t < self.latest.get(key, -math.inf):
                continue
            self.latest[key] = t
            self.rows.setdefault(key, []).append((t, px))
            if key not in touched:
                touched.append(key)
        out = []
        for key in touched:
            latest, done = self.latest[key], self.emitted.setdefault(key, set())
            ends = set()
            for t, _ in self.rows[key]:
                first = first_end_after(t, self.step)
                ends.update(first + k * self.step for k in range(self.window // self.step))
            for end in sorted(e for e in ends if e <= latest and e not in done):
                inside = [px for t, px in self.rows[key] if end - self.window <= t < end]
                done.add(end)
                out.append((end, self.order.index(key), key, sum(inside), len(inside)))
        out.sort(key=lambda row: (row[0], row[1]))
        return [(end - self.window if self.start_time else end, key, total, n) for end, _, key, total, n in out]


def series_life(rng, life, deadline, hang):
    time_type = rng.choice(["LONG", "LONG", "TIMESTAMP", "INT"])
    low, high = RANGES[time_type]
    # A step past the largest time of the column is refused at creation: only steps it can hold.
    step = rng.choice([s for s in STEPS if s <= high])
    window = step * rng.choice([1, 1, 2, 3])
    if window > high:
        window = step
    start_time = rng.random() < 0.3
    name = f"fuzz_series_{life}"
    schema = {"t": time_type, "sym": "SYMBOL", "px": "DOUBLE"}
    dummy = cv.convert_table({c: [] for c in schema}, schema)
    out = cv.convert_table({"t": [], "sym": [], "total": [], "n": []},
                           {"t": time_type, "sym": "SYMBOL", "total": "DOUBLE", "n": "LONG"})
    engine = cv._create_engine(cv.EngineType.TimeSeriesEngine, name, window, step,
                               cv._global_exec("[<sum(px)>, <count(px)>]"), dummy, out, "t", False, "sym",
                               rng.choice([None, 1, 50000]), None, start_time)
    model = SeriesModel(window, step, start_time, low)
    state = {"last": None}
    expected = []
    try:
        for _ in range(rng.randint(1, 30)):
            if time.monotonic() > deadline:
                break
            rows, context = append_batch(engine, model, rng, state, time_type, low, high, hang,
                                         f"time-series life {life} ({time_type}, window {window}, step {step}, "
                                         f"start {start_time})")
            if rows == "refused":
                continue
            expected += rows
            actual = list(zip(read_times(out, time_type), [str(k) for k in read_column(out, "sym")],
                              read_column(out, "total"), read_column(out, "n")))
            if any(not math.isfinite(total) for _, _, total, _ in actual):
                raise Failure(f"{context}: a figure that is not finite: {actual}")
            if actual != expected:
                raise Failure(f"{context}:\n engine {actual}\n model  {expected}")
            TALLY["rows"] += len(rows)
    finally:
        cv._global_call("dropStreamEngine", name)


def append_batch(engine, model, rng, state, time_type, low, high, hang, life):
    """Appends one random batch to the engine and to its model: answers (the model's answer, the
    batch's description); the answer is "refused" when both refused the batch, and any other
    disagreement on refusing fails."""
    times, keys, values = batch(rng, state, low, high)
    error = appended(engine, as_table(time_type, times, keys, values), hang)
    answer = model.append(times, keys, values)
    context = f"{life}, times {times}"
    if answer == "refused":
        if error is None or "would start before the earliest" not in error:
            raise Failure(f"{context}: expected a refusal, got {error!r}")
        TALLY["refusals"] += 1
        return answer, context
    if error is not None:
        raise Failure(f"{context}: refused: {error}")
    return answer, context


# ---- the cross-sectional engine ----

class CrossModel:
    """The keys' latest rows over a time column, fired by the pattern."""

    def __init__(self, pattern, interval, low):
        self.pattern, self.interval, self.low = pattern, interval, low
        self.latest = {}       # key -> px
        self.key_times = {}
        self.now = None
        self.waiting = []
        self.out = []

    def fire(self, when):
        self.waiting = []
        values = list(self.latest.values())
        self.out.append((when, sum(values), len(values), max(values)))

    def append(self, times, keys, values):
        present = [t for t in times if t is not None]
        if self.pattern == "dataInterval" and present and min(present) // self.interval * self.interval < self.low:
            return "refused"
        sectioned = self.pattern in ("keyCount", "dataInterval")
        for t, key, px in zip(times, keys, values):
            floor = self.now if sectioned else self.key_times.get(key)
            if t is None or (floor is not None and t < floor):
                continue
            if self.waiting and t > self.now and (
                    self.pattern == "keyCount" or
                    (self.pattern == "dataInterval" and t // self.interval > self.now // self.interval)):
                self.fire(self.now // self.interval * self.interval if self.pattern == "dataInterval" else self.now)
            self.now = t if self.now is None else max(self.now, t)
            self.key_times[key] = t
            self.latest[key] = px
            if key not in self.waiting:
                self.waiting.append(key)
            if self.pattern == "perRow" or (self.pattern == "keyCount" and len(self.waiting) >= self.interval):
                self.fire(self.now)
        if self.pattern == "perBatch" and self.waiting:
            self.fire(self.now)
        return None


def cross_life(rng, life, deadline, hang):
    time_type = rng.choice(["LONG", "LONG", "TIMESTAMP", "INT"])
    low, high = RANGES[time_type]
    pattern = rng.choice(PATTERNS)
    interval = rng.choice([1, 2, 3, 5]) if pattern == "keyCount" else rng.choice([s for s in STEPS if s <= high])
    name = f"fuzz_cross_{life}"
    schema = {"t": time_type, "sym": "SYMBOL", "px": "DOUBLE"}
    dummy = cv.convert_table({c: [] for c in schema}, schema)
    out = cv.convert_table({"t": [], "total": [], "n": [], "high": []},
                           {"t": time_type, "total": "DOUBLE", "n": "LONG", "high": "DOUBLE"})
    engine = cv._create_engine(cv.EngineType.CrossSectionalEngine, name,
                               cv._global_exec("[<sum(px)>, <count(px)>, <max(px)>]"), dummy, out, "sym", pattern,
                               interval, False, "t")
    model = CrossModel(pattern, interval, low)
    state = {"last": None}
    checked = 0
    try:
        for _ in range(rng.randint(1, 30)):
            if time.monotonic() > deadline:
                break
            verdict, context = append_batch(engine, model, rng, state, time_type, low, high, hang,
                                            f"cross-sectional life {life} ({time_type}, {pattern} {interval})")
            if verdict == "refused":
                continue
            actual = list(zip(read_times(out, time_type), read_column(out, "total"), read_column(out, "n"),
                              read_column(out, "high")))
            if any(not (math.isfinite(total) and math.isfinite(top)) for _, total, _, top in actual):
                raise Failure(f"{context}: a figure that is not finite: {actual}")
            if actual != model.out:
                raise Failure(f"{context}:\n engine {actual}\n model  {model.out}")
            TALLY["rows"] = TALLY["rows"] + len(actual) - checked
            checked = len(actual)
    finally:
        cv._global_call("dropStreamEngine", name)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--seconds", type=float, default=30.0)
    parser.add_argument("--seed", type=int, default=None)
    parser.add_argument("--hang", type=float, default=20.0, help="seconds one append may take")
    args = parser.parse_args()
    seed = args.seed if args.seed is not None else random.randrange(2 ** 32)
    print(f"window engines fuzz: seed {seed}", flush=True)
    rng = random.Random(seed)
    cv.pyobjs_init()
    cv.cv_init([])
    deadline = time.monotonic() + args.seconds
    lives = 0
    try:
        while time.monotonic() < deadline:
            (series_life if lives % 2 == 0 else cross_life)(rng, lives, deadline, args.hang)
            lives += 1
    except Failure as failure:
        print(f"window engines fuzz: seed {seed}: {failure}", flush=True)
        return 1
    print(f"window engines fuzz: {lives} engine lives, {TALLY['rows']} output rows checked, "
          f"{TALLY['refusals']} refusals, no fault", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
