#!/usr/bin/env python3
"""Times reading query results, and the first write to a held one, on a table of 1,000,000 rows.

A result (`select`, `exec`, `t.l`) is a value of its own that shares its source's storage until one
of them is written. Reads should cost what they cost when results shared the very columns, and a
write pays for the copy. Workloads, each one script statement over the table t (l LONG, d DOUBLE,
i INT, s SYMBOL of 100 names, text STRING):

  select *          select * from t
  select 3 columns  select l, d, s from t
  exec              exec l from t
  sum(t.l)          sum(t.l)
  t.l to a function f(t.l), with def f(x) { return size(x) }
  select where      select l, d from t where i < 100000   (a tenth of the rows)
  group by          select sum(l) from t group by s
  write held result u = select * from t; u.l[0] = 0       (the copy of one column)

With --reference DIR, an older build runs beside this one in the same run: DIR is a built checkout
(its .venv), a venv, or a directory holding the build's module (_corvanecpp*.so and libcorvane.so),
which this interpreter then imports. Each side runs in a process of its own, in rounds that alternate
which side goes first; every figure is the median over its side's rounds of each round's median, and
beside it the best round's median, which a busy machine disturbs least.

Usage: .venv/bin/python bench/bench_query_results.py [--rows 1000000] [--repeat 15] [--rounds 3]
                                                     [--reference DIR] [--target 1.2]
"""
import argparse
import glob
import json
import os
import statistics
import subprocess
import sys
import time

WORKLOADS = [
    ("select *", "select * from t"),
    ("select 3 columns", "select l, d, s from t"),
    ("exec", "exec l from t"),
    ("sum(t.l)", "sum(t.l)"),
    ("t.l to a function", "f(t.l)"),
    ("select where", "select l, d from t where i < 100000"),
    ("group by", "select sum(l) from t group by s"),
    ("write held result", "u = select * from t; u.l[0] = 0"),
]
WRITE = "write held result"


def worker(rows, repeat):
    """Runs in the side's own process: prints {workload: median seconds} as JSON."""
    import numpy as np

    import _corvanecpp as cv

    cv.pyobjs_init()
    cv.cv_init([])
    rng = np.random.default_rng(5)
    names = np.array([f"S{k:03d}" for k in range(100)], dtype=object)
    columns = {
        "l": rng.integers(0, 1_000_000, rows, dtype=np.int64),
        "d": rng.uniform(0, 100, rows),
        "i": rng.integers(0, 1_000_000, rows, dtype=np.int64).astype(np.int32),
        "s": names[rng.integers(0, 100, rows)],
        "text": names[rng.integers(0, 100, rows)],
    }
    table = cv.convert_table(columns, {"l": "LONG", "d": "DOUBLE", "i": "INT", "s": "SYMBOL", "text": "STRING"})
    cv._global_vars({"t": table})
    cv._global_exec("def f(x) { return size(x) }")
    # What each statement gives, checked once: both sides must compute the same thing.
    answers = {
        "rows": int(cv._global_exec("size(select * from t)")),
        "sum": int(cv._global_exec("sum(t.l)")),
        "where": int(cv._global_exec("size(select l, d from t where i < 100000)")),
        "groups": int(cv._global_exec("size(select sum(l) from t group by s)")),
    }
    times = {}
    for name, text in WORKLOADS:
        cv._global_exec(text)  # warm up
        samples = []
        for _ in range(repeat):
            start = time.perf_counter()
            result = cv._global_exec(text)
            samples.append(time.perf_counter() - start)
            del result
        times[name] = statistics.median(samples)
        cv._global_exec("u = 0")
    # The held result's write leaves the source as it was (the build before the last round wrote it).
    answers["source kept"] = int(cv._global_exec("u = select * from t; u.l[0] = -1; sum(t.l)")) == answers["sum"]
    print(json.dumps({"times": times, "answers": answers}))


def python_of(directory):
    """The interpreter to run the side with and the PYTHONPATH it needs (None: its own)."""
    if glob.glob(os.path.join(directory, "_corvanecpp*.so")):
        return sys.executable, os.path.abspath(directory)
    for candidate in (os.path.join(directory, ".venv", "bin", "python"), os.path.join(directory, "bin", "python")):
        if os.path.exists(candidate):
            return candidate, None
    sys.exit(f"no built venv under {directory} (looked for .venv/bin/python and bin/python) and no module in it")


def run_side(side, rows, repeat):
    python, module_dir = side
    env = dict(os.environ)
    if module_dir:
        env["PYTHONPATH"] = module_dir + os.pathsep + env.get("PYTHONPATH", "")
    out = subprocess.check_output([python, os.path.abspath(__file__), "--worker", "--rows", str(rows),
                                   "--repeat", str(repeat)], env=env, text=True)
    return json.loads(out.strip().splitlines()[-1])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rows", type=int, default=1_000_000)
    parser.add_argument("--repeat", type=int, default=15)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--reference")
    parser.add_argument("--target", type=float, default=1.2)
    parser.add_argument("--worker", action="store_true", help=argparse.SUPPRESS)
    args = parser.parse_args()
    if args.worker:
        worker(args.rows, args.repeat)
        return
    sides = {"ours": (sys.executable, None)}
    if args.reference:
        sides["reference"] = python_of(args.reference)
    runs = {side: [] for side in sides}
    for k in range(args.rounds):
        # Both orders: each round after the first swaps which side runs first.
        order = list(sides) if k % 2 == 0 else list(reversed(sides))
        for side in order:
            runs[side].append(run_side(sides[side], args.rows, args.repeat))
    figures = {side: {name: statistics.median(r["times"][name] for r in results) for name, _ in WORKLOADS}
               for side, results in runs.items()}
    best = {side: {name: min(r["times"][name] for r in results) for name, _ in WORKLOADS}
            for side, results in runs.items()}
    print(f"{args.rows:,} rows, {args.repeat} calls per round, {args.rounds} rounds per side")
    if "reference" not in sides:
        for name, _ in WORKLOADS:
            print(f"{name:<20} {figures['ours'][name] * 1e3:9.3f} ms")
        return
    ours_answers, ref_answers = runs["ours"][0]["answers"], runs["reference"][0]["answers"]
    for key in ("rows", "sum", "where", "groups"):
        if ours_answers[key] != ref_answers[key]:
            sys.exit(f"the builds disagree on {key}: {ours_answers[key]} against {ref_answers[key]}")
    slow = []
    for name, _ in WORKLOADS:
        ours, theirs = figures["ours"][name], figures["reference"][name]
        ratio = ours / theirs if theirs > 0 else float("inf")
        if name == WRITE:
            verdict = "(the copy a first write pays)"
        else:
            verdict = "ok" if ratio <= args.target else "SLOW"
            if ratio > args.target:
                slow.append(name)
        best_ratio = best["ours"][name] / best["reference"][name] if best["reference"][name] > 0 else float("inf")
        print(f"{name:<20} ours {ours * 1e3:9.3f} ms   reference {theirs * 1e3:9.3f} ms   ratio {ratio:6.2f}  {verdict}"
              f"   (best rounds: {best['ours'][name] * 1e3:.3f} ms against {best['reference'][name] * 1e3:.3f} ms,"
              f" {best_ratio:.2f})")
    print(f"a held result's write leaves its source alone: ours {ours_answers['source kept']}, "
          f"reference {ref_answers['source kept']}")
    if slow:
        print("beyond the target: " + ", ".join(slow))


if __name__ == "__main__":
    main()
