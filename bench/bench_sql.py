#!/usr/bin/env python3
"""Times the engine's SQL and its frame conversions against DuckDB, polars, pandas and PyArrow, in one run.

Data: trades of n rows: an object-string symbol column `sym` (4 or 100 symbols), a datetime64[ms]
`time`, a float64 `price` and an int64 `qty`. Workloads:

  vwap table   VWAP `group by sym` over a table already in each engine, result to pandas
  vwap frame   the same straight from the pandas frame (upload or scan included)
  filter sort  `qty > 2500` then `order by price` (stable), result kept in the engine
  mavg         3-row moving average of price per symbol, result kept in the engine; also the
               largest error of each side against a direct window sum
  mavg pandas  the same with the result (sym, time, ma) to pandas
  text out     a table with a string column to pandas (1 M rows: ours, polars, PyArrow)
  frame in     a numeric frame to a table, against numpy.copy of its columns and PyArrow

Every side's answer is checked against ours before timing. The sides of a workload run in
interleaved rounds (each round runs every side once, in turn) and each reports its median, so a
machine busy with something else slows every side alike. The peers run single-threaded first,
then (in a child run of this script) with their default threads. DuckDB and polars are not the
project's dependencies: the first run installs them into a venv of their own under
build/bench-peers, whose packages this script appends to its path (the project's NumPy, pandas
and PyArrow stay first).

Usage: .venv/bin/python bench/bench_sql.py [--rows 1000000,10000000] [--symbols 4,100] [--repeat 5]
                                          [--threads single|default|both] [--only vwap,mavg,...]
"""
import argparse
import glob
import os
import statistics
import subprocess
import sys
import time

import numpy as np
import pandas as pd

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
PEERS = os.path.join(ROOT, "build", "bench-peers")
WINDOW = 3


def ensure_peers():
    """Creates the peers' venv on first use and puts its packages at the end of sys.path."""
    if not os.path.exists(os.path.join(PEERS, "bin", "python")):
        subprocess.check_call([sys.executable, "-m", "venv", "--without-pip", PEERS])
    site = glob.glob(os.path.join(PEERS, "lib", "python3*", "site-packages"))[0]
    if not os.path.isdir(os.path.join(site, "duckdb")) or not os.path.isdir(os.path.join(site, "polars")):
        subprocess.check_call([sys.executable, "-m", "pip", "install", "-q", "--target", site, "duckdb", "polars"])
    sys.path.append(site)


def race(sides, rounds):
    """Median wall time of each side (a dict of label to function) over interleaved rounds."""
    times = {label: [] for label in sides}
    for _ in range(rounds):
        for label, fn in sides.items():
            start = time.perf_counter()
            fn()
            times[label].append(time.perf_counter() - start)
    return {label: statistics.median(t) for label, t in times.items()}


def trades(rows, symbols, seed=11):
    rng = np.random.default_rng(seed)
    names = np.array([f"S{i:03d}" for i in range(symbols)], dtype=object)
    start = np.datetime64("2024-01-02T09:30:00.000", "ms")
    return pd.DataFrame({
        "sym": names[rng.integers(0, symbols, rows)],
        "time": start + np.sort(rng.integers(0, 6 * 3600 * 1000, rows)).astype("timedelta64[ms]"),
        "price": rng.uniform(10, 200, rows),
        "qty": rng.integers(1, 5001, rows, dtype=np.int64),
    })


class Ours:
    def __init__(self, cv, frame):
        self.cv = cv
        self.session = cv.Session()
        self.session.variable({"t": frame})

    def run(self, script, variables=None):
        return self.session.exec(script, variables) if variables is not None else self.session.exec(script)


VWAP_SQL = "select sum(price*qty)/sum(qty) as vwap from t group by sym"
FILTER_SQL = "select * from t where qty > 2500 order by price"
MAVG_SQL = f"select sym, time, mavg(price, {WINDOW}) as ma from t context by sym"


def direct_mavg(frame):
    """Moving average per symbol by a direct window sum, rows grouped by symbol in first-appearance order."""
    parts = []
    for _, group in frame.groupby("sym", sort=False):
        p = group["price"].to_numpy()
        out = np.full(len(p), np.nan)
        if len(p) >= WINDOW:
            s = p[WINDOW - 1:].copy()
            for k in range(1, WINDOW):
                s += p[WINDOW - 1 - k:len(p) - k]
            out[WINDOW - 1:] = s / WINDOW
        parts.append(out)
    return np.concatenate(parts)


def max_error(values, exact):
    values = np.asarray(values, dtype=np.float64)
    both = ~np.isnan(exact)
    if not np.array_equal(np.isnan(values), ~both):
        raise AssertionError("moving average: nulls differ from the direct window sum")
    return float(np.max(np.abs(values[both] - exact[both]))) if both.any() else 0.0


def check_vwap(name, theirs, expected):
    theirs = theirs.sort_values("sym").reset_index(drop=True)
    if list(theirs["sym"]) != list(expected["sym"]) or not np.allclose(theirs["vwap"], expected["vwap"], rtol=1e-9):
        raise AssertionError(f"vwap: {name} disagrees with ours")


def check_rows(name, theirs, expected):
    for column in ("price", "qty"):
        if not np.array_equal(np.asarray(theirs[column]), np.asarray(expected[column])):
            raise AssertionError(f"filter sort: {name} disagrees with ours on {column}")


def line(work, rows, symbols, times):
    """One workload's medians: ours first, then each peer with (ours / theirs)."""
    ours = times["ours"]
    cells = [f"{work:<12} {rows:>11,} {symbols:>4}  ours {ours * 1e3:9.1f} ms"]
    for label, theirs in times.items():
        if label != "ours":
            cells.append(f"{label} {theirs * 1e3:8.1f} ms (x{ours / theirs:5.2f})")
    print("  ".join(cells), flush=True)


def run_set(cv, duckdb, pl, rows, symbols, rounds, threads, only):
    frame = trades(rows, symbols)
    ours = Ours(cv, frame)
    con = duckdb.connect()
    if threads == "single":
        con.execute("SET threads TO 1")
    con.register("frame_view", frame)
    con.execute("CREATE TABLE t AS SELECT * FROM frame_view")
    con.unregister("frame_view")
    con.register("frame", frame)  # scanned in place by the "straight from the frame" query
    pframe = pl.from_pandas(frame)

    # ---- VWAP by symbol ----
    if "vwap" in only:
        expected = ours.run(VWAP_SQL).to_pandas().sort_values("sym").reset_index(drop=True)
        duck_sql = "SELECT sym, sum(price*qty)/sum(qty) AS vwap FROM t GROUP BY sym"
        duck_frame_sql = duck_sql.replace("FROM t", "FROM frame")
        polars_vwap = lambda f: (f.group_by("sym", maintain_order=True)  # noqa: E731
                                 .agg(((pl.col("price") * pl.col("qty")).sum() / pl.col("qty").sum()).alias("vwap"))
                                 .to_pandas())
        pandas_vwap = lambda: (frame.assign(pq=frame["price"] * frame["qty"])  # noqa: E731
                               .groupby("sym", sort=False)[["pq", "qty"]].sum()
                               .pipe(lambda g: (g["pq"] / g["qty"]).rename("vwap").reset_index()))
        check_vwap("DuckDB", con.sql(duck_sql).df(), expected)
        check_vwap("DuckDB (frame)", con.sql(duck_frame_sql).df(), expected)
        check_vwap("polars", polars_vwap(pframe), expected)
        check_vwap("pandas", pandas_vwap(), expected)
        check_vwap("ours (frame)", ours.run(VWAP_SQL, {"t": frame}).to_pandas(), expected)
        line("vwap table", rows, symbols, race({
            "ours": lambda: ours.run(VWAP_SQL).to_pandas(), "DuckDB": lambda: con.sql(duck_sql).df(),
            "polars": lambda: polars_vwap(pframe), "pandas": pandas_vwap}, rounds))
        line("vwap frame", rows, symbols, race({
            "ours": lambda: ours.run(VWAP_SQL, {"t": frame}).to_pandas(),
            "DuckDB": lambda: con.sql(duck_frame_sql).df(),
            "polars": lambda: polars_vwap(pl.from_pandas(frame)), "pandas": pandas_vwap}, rounds))
        ours.session.variable({"t": frame})

    # ---- filter + sort, kept in the engine ----
    if "sort" in only:
        ours.run(f"x = {FILTER_SQL}; 0")
        ours_rows = ours.run("select price, qty from x").to_pandas()
        pandas_sort = lambda: frame[frame["qty"] > 2500].sort_values("price", kind="stable")  # noqa: E731
        polars_sort = lambda: pframe.filter(pl.col("qty") > 2500).sort("price", maintain_order=True)  # noqa: E731
        duck_sort = "CREATE OR REPLACE TEMP TABLE x AS SELECT * FROM t WHERE qty > 2500 ORDER BY price"
        con.execute(duck_sort)
        check_rows("DuckDB", con.sql("SELECT price, qty FROM x").df(), ours_rows)
        check_rows("polars", polars_sort().to_pandas(), ours_rows)
        check_rows("pandas", pandas_sort(), ours_rows)
        line("filter sort", rows, symbols, race({
            "ours": lambda: ours.run(f"x = {FILTER_SQL}; 0"), "DuckDB": lambda: con.execute(duck_sort),
            "polars": polars_sort, "pandas": pandas_sort}, rounds))
        ours.run("x = 0")
        con.execute("DROP TABLE x")

    # ---- moving average per symbol, kept in the engine and to pandas ----
    if "mavg" in only:
        exact = direct_mavg(frame)
        ours.run(f"m = {MAVG_SQL}; 0")
        ours_ma = ours.run("exec ma from m").to_numpy()
        duck_select = (f"SELECT rowid AS r, sym, time, CASE WHEN row_number() OVER w >= {WINDOW} THEN avg(price) OVER "
                       f"(w ROWS {WINDOW - 1} PRECEDING) END AS ma FROM t WINDOW w AS (PARTITION BY sym ORDER BY rowid)")
        duck_mavg = f"CREATE OR REPLACE TEMP TABLE m AS {duck_select}"
        polars_mavg = lambda: pframe.select("sym", "time",  # noqa: E731
                                            pl.col("price").rolling_mean(WINDOW).over("sym").alias("ma"))
        pandas_mavg = lambda: frame.groupby("sym", sort=False)["price"].rolling(WINDOW).mean()  # noqa: E731
        con.execute(duck_mavg)
        # polars and DuckDB keep input row order; ours and pandas give the groups one after another.
        grouped = np.argsort(pd.Categorical(frame["sym"], categories=pd.unique(frame["sym"])).codes, kind="stable")
        errors = {"ours": max_error(ours_ma, exact),
                  "ours to pandas": max_error(ours.run(MAVG_SQL).to_pandas()["ma"].to_numpy(), exact),
                  "DuckDB": max_error(con.sql("SELECT ma FROM m ORDER BY r").df()["ma"].to_numpy()[grouped], exact),
                  "polars": max_error(polars_mavg()["ma"].to_numpy()[grouped], exact),
                  "pandas": max_error(pandas_mavg().to_numpy(), exact)}
        line("mavg", rows, symbols, race({
            "ours": lambda: ours.run(f"m = {MAVG_SQL}; 0"), "DuckDB": lambda: con.execute(duck_mavg),
            "polars": polars_mavg, "pandas": pandas_mavg}, rounds))
        line("mavg pandas", rows, symbols, race({
            "ours": lambda: ours.run(MAVG_SQL).to_pandas(), "DuckDB": lambda: con.sql(duck_select).df(),
            "polars": lambda: polars_mavg().to_pandas()}, rounds))
        print("             largest error against a direct window sum: " +
              ", ".join(f"{k} {v:.1e}" for k, v in errors.items()), flush=True)
        ours.run("m = 0")
    con.close()


def run_conversions(cv, pl, pa, rounds):
    # A table with a string column leaves for pandas.
    frame = trades(1_000_000, 100)[["sym", "price"]]
    table = cv.convert_table(frame, {})
    out = table.to_pandas()
    if not out.equals(frame):
        raise AssertionError("text out: the round trip changed the frame")
    arrow = pa.Table.from_pandas(frame, preserve_index=False)
    pframe = pl.from_pandas(frame)
    line("text out", 1_000_000, 100, race({
        "ours": table.to_pandas, "PyArrow": arrow.to_pandas, "polars": pframe.to_pandas}, rounds))

    # A numeric frame becomes a table.
    numeric = trades(10_000_000, 4)[["time", "price", "qty"]]
    columns = [numeric[c].to_numpy() for c in numeric.columns]
    line("frame in", 10_000_000, 0, race({
        "ours": lambda: cv.convert_table(numeric, {}), "numpy.copy": lambda: [np.copy(c) for c in columns],
        "PyArrow": lambda: pa.Table.from_pandas(numeric, preserve_index=False)}, rounds))


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--rows", default="1000000,10000000")
    parser.add_argument("--symbols", default="4,100")
    parser.add_argument("--repeat", type=int, default=5, help="interleaved rounds per workload")
    parser.add_argument("--threads", choices=["single", "default", "both"], default="both")
    parser.add_argument("--only", default="vwap,sort,mavg,convert",
                        help="workloads to run, of vwap, sort, mavg, convert")
    args = parser.parse_args()
    threads = "single" if args.threads == "both" else args.threads
    only = set(args.only.split(","))
    if threads == "single":
        os.environ["POLARS_MAX_THREADS"] = "1"  # read once, when polars is first imported
    ensure_peers()
    import duckdb
    import polars as pl
    import pyarrow as pa

    import _corvanecpp as cv
    cv.pyobjs_init()
    cv.cv_init([])
    print(f"peers {threads}-threaded (DuckDB {duckdb.__version__}, polars {pl.__version__}, pandas {pd.__version__}, "
          f"PyArrow {pa.__version__}); medians of {args.repeat} interleaved rounds; (xN) = ours / theirs", flush=True)
    for rows in (int(r) for r in args.rows.split(",")):
        for symbols in (int(s) for s in args.symbols.split(",")):
            run_set(cv, duckdb, pl, rows, symbols, args.repeat, threads, only)
    if threads == "single" and "convert" in only:
        run_conversions(cv, pl, pa, args.repeat)
    if args.threads == "both":
        env = {k: v for k, v in os.environ.items() if k != "POLARS_MAX_THREADS"}
        return subprocess.call([sys.executable, __file__, "--rows", args.rows, "--symbols", args.symbols,
                                "--repeat", str(args.repeat), "--threads", "default", "--only", args.only], env=env)
    return 0


if __name__ == "__main__":
    sys.exit(main())
