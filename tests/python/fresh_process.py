"""Runs a snippet in a new interpreter, for behaviour that depends on the process's history
(import state, start and stop of the runtime)."""
import os
import signal
import subprocess
import sys
import textwrap


def _default_sigint():
    # A test run started in the background (nohup, `&` in a script) inherits SIGINT ignored, and
    # Python then installs no Ctrl-C handler: the snippet starts as an interactive session would.
    signal.signal(signal.SIGINT, signal.SIG_DFL)


def run_fresh(code, env=None, expect_ok=True):
    full_env = dict(os.environ)
    if env:
        full_env.update(env)
    proc = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(code)],
        capture_output=True,
        text=True,
        # The engine log writes undecodable input as it came.
        errors="backslashreplace",
        env=full_env,
        timeout=120,
        preexec_fn=_default_sigint,
    )
    if expect_ok:
        assert proc.returncode == 0, f"exit {proc.returncode}\nstdout:\n{proc.stdout}\nstderr:\n{proc.stderr}"
    return proc
