"""Shared timing helpers of the Python benchmark scripts."""
import glob
import os
import sys
import timeit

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
