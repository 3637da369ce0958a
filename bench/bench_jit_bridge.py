#!/usr/bin/env python3
"""Times a script function called through its compiled JIT entry against direct interpreter calls.

Runs the Google Benchmark binary bench_jit_bridge, which makes both calls in the same run:
`def (price, qty) { return price * qty + 1 }` through the bridge (argument cells in, result cell
out) and by `FunctionDef::call` with engine constants, made per call or made once and reused.
Target: the bridged call costs at most 1.2 x the direct call with reused arguments (the stricter
reference). Times are CPU times of the calling thread.
Usage: bench_jit_bridge.py [path to bench_jit_bridge]; by default the newest build/*/bench/bench_jit_bridge.
"""
from bench_script import ours
from timing import find_binary

TARGET = 1.2


def main():
    times = ours(find_binary("bench_jit_bridge"))
    bridged = times["BM_BridgedCall"]
    ok = True
    print(f"{'reference':34} {'direct ns':>10} {'bridged ns':>11} {'ratio':>7}  target")
    for key, label, target in [("BM_DirectCallReusedArguments", "direct call, arguments reused", TARGET),
                               ("BM_DirectCall", "direct call, arguments made", None)]:
        ratio = bridged / times[key]
        if target is not None:
            ok &= ratio <= target
        bound = f"<= {target}" if target is not None else "(for information)"
        print(f"{label:34} {times[key] * 1e9:10.0f} {bridged * 1e9:11.0f} {ratio:7.2f}  {bound}")
    print("target met" if ok else "target NOT met")


if __name__ == "__main__":
    main()
