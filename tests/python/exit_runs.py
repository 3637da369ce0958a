"""Runs one snippet in many short-lived processes and reports how each ended: for behaviour at
interpreter exit, which only shows in some runs. The modules are imported once, in a parent that
forks a child per run (the children start the runtime and exit the interpreter as a script does)."""
import json
import os
import subprocess
import sys
import textwrap

FORK_SERVER = r"""
import json, os, sys, time
sys.path.insert(0, {tests!r})
import numpy, pandas
import _corvanecpp
code, runs, parallel, timeout = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), float(sys.argv[4])
running, outcomes = {{}}, []

def reap():
    # Collects the children that ended; kills those over their time (counted as -9).
    for pid, started in list(running.items()):
        if time.monotonic() - started > timeout:
            os.kill(pid, 9)
    pid, status = os.waitpid(-1, os.WNOHANG)
    if pid == 0:
        time.sleep(0.005)
        return
    running.pop(pid, None)
    outcomes.append(-os.WTERMSIG(status) if os.WIFSIGNALED(status) else os.WEXITSTATUS(status))

child = False
for _ in range(runs):
    while len(running) >= parallel:
        reap()
    pid = os.fork()
    if pid == 0:
        child = True
        break
    running[pid] = time.monotonic()
if child:
    exec(compile(code, "<run>", "exec"), {{"__name__": "__main__"}})
else:
    while running:
        reap()
    print(json.dumps(outcomes))
"""


def exit_statuses(code, runs, timeout=30.0):
    """The exit status of each of `runs` processes running `code` (a signal as its negative number,
    a hang killed after `timeout` seconds as -9)."""
    tests = os.path.dirname(os.path.abspath(__file__))
    server = FORK_SERVER.format(tests=tests)
    parallel = max(2, os.cpu_count() or 2)
    proc = subprocess.run([sys.executable, "-c", server, textwrap.dedent(code), str(runs), str(parallel), str(timeout)],
                          capture_output=True, text=True, timeout=600)
    assert proc.returncode == 0, proc.stderr[-3000:]
    return json.loads(proc.stdout.strip().splitlines()[-1]), proc.stderr
