"""Shared timing helpers and sample data of the Python benchmark scripts."""
import glob
import os
import sys
import timeit

import numpy as np
import pandas as pd

REPEAT = 7


def best(fn, repeat=REPEAT):
    """Best wall time of `repeat` single calls of fn, in seconds."""
    return min(timeit.repeat(fn, number=1, repeat=repeat))


def report(name, ours, theirs, label, target):
    """Prints one comparison line; True when ours / theirs is within the target ratio."""
    ratio = ours / theirs
    verdict = "ok" if ratio <= target else "SLOW"
    print(f"{name:<34} ours {ours * 1e3:8.2f} ms   {label} {theirs * 1e3:8.2f} ms   ratio {ratio:5.2f} "
          f"(target <= {target})  {verdict}")
    return ratio <= target


def output_on_build(build_dir, script, *args):
    """Standard output of `python script args` in a new process that imports the module from
    build_dir (a reference build: the module and its library copied there); None: this build's."""
    import subprocess
    env = dict(os.environ)
    if build_dir:
        env["PYTHONPATH"] = os.path.abspath(build_dir) + os.pathsep + env.get("PYTHONPATH", "")
    return subprocess.check_output([sys.executable, os.path.abspath(script), *map(str, args)], env=env, text=True)


def ensure_bench_peers(*packages):
    """Installs the packages missing from the benchmarks' own environment (build/bench-peers, never
    the project's) and makes them importable."""
    import subprocess
    peers = os.path.join(os.path.dirname(os.path.dirname(os.path.abspath(__file__))), "build", "bench-peers")
    if not os.path.exists(os.path.join(peers, "bin", "python")):
        subprocess.check_call([sys.executable, "-m", "venv", "--without-pip", peers])
    site = glob.glob(os.path.join(peers, "lib", "python3*", "site-packages"))[0]
    missing = [p for p in packages if not os.path.isdir(os.path.join(site, p))]
    if missing:
        subprocess.check_call([sys.executable, "-m", "pip", "install", "-q", "--target", site, *missing])
    sys.path.append(site)


def find_binary(name):
    """The Google Benchmark binary `name`: the path given as the first argument, else the newest
    build/*/bench/<name>."""
    if len(sys.argv) > 1:
        return sys.argv[1]
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    found = sorted(glob.glob(os.path.join(root, "build", "*", "bench", name)), key=os.path.getmtime)
    if not found:
        sys.exit(f"{name} not found; build with -DCORVANE_BUILD_BENCH=ON -DCMAKE_BUILD_TYPE=Release")
    return found[-1]


def benchmark_times(binary, repetitions=5):
    """Best real time, in seconds, of each benchmark of a Google Benchmark binary over its repetitions."""
    import json
    import subprocess
    out = subprocess.run([binary, "--benchmark_format=json", f"--benchmark_repetitions={repetitions}"],
                         check=True, capture_output=True, text=True).stdout
    times = {}
    for b in json.loads(out)["benchmarks"]:
        if b.get("run_type") == "iteration":
            name = b["run_name"].split("/")[0]
            scale = {"ms": 1e-3, "us": 1e-6, "ns": 1e-9, "s": 1.0}[b["time_unit"]]
            times[name] = min(times.get(name, float("inf")), b["real_time"] * scale)
    return times


def sample_vectors(n, seed=7):
    """A float64 and an int64 array of n random values, keyed by their NumPy dtype name."""
    rng = np.random.default_rng(seed)
    return {
        "float64": rng.standard_normal(n),
        "int64": rng.integers(-(1 << 40), 1 << 40, size=n, dtype=np.int64),
    }


def sample_frame(rows, columns, seed=8):
    """A DataFrame of alternating float64 and int64 columns c0, c1, ..."""
    rng = np.random.default_rng(seed)
    return pd.DataFrame({
        f"c{i}": (rng.standard_normal(rows) if i % 2 == 0 else rng.integers(0, 1 << 30, size=rows, dtype=np.int64))
        for i in range(columns)
    })


def add_build_pair_arguments(parser, pairs):
    """The options of a script timing this build beside another in alternating pairs on one core."""
    parser.add_argument("--base", required=True, help="the Python of the build to compare with")
    parser.add_argument("--ours", default=sys.executable, help="this build's Python")
    parser.add_argument("--pairs", type=int, default=pairs)
    parser.add_argument("--cpu", type=int, default=max(os.sched_getaffinity(0)))


def child_json(python, code, *args):
    """The JSON a fresh process of `python -c code args` prints last."""
    import json
    import subprocess
    proc = subprocess.run([python, "-c", code, *map(str, args)], capture_output=True, text=True, check=True)
    return json.loads(proc.stdout.strip().splitlines()[-1])


def build_pairs(args, measure):
    """measure(python) of the base build and ours, pair by pair, the order swapped every pair so
    drift in the machine's load falls on both alike: {"ours": [...], "base": [...]}."""
    samples = {"ours": [], "base": []}
    for pair in range(args.pairs):
        for side in (["base", "ours"] if pair % 2 == 0 else ["ours", "base"]):
            samples[side].append(measure(args.base if side == "base" else args.ours))
    return samples
