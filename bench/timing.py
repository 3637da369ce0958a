"""Shared timing helpers of the Python benchmark scripts."""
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
