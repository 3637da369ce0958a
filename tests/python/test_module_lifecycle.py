"""Start and stop of the engine runtime as the process sees it: the arguments cv_init hands over,
and how often the runtime is finalised (by cv_uninit or once at process exit, never twice).

A small preloaded library stands in front of the engine library's start and stop, records each call
on stdout and passes it on."""
import os
import shutil
import subprocess

import pytest

from fresh_process import run_fresh

SHIM_SOURCE = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <stdio.h>
#include <string.h>
#include <unistd.h>

static void say(const char* text) { ssize_t ignored = write(1, text, strlen(text)); (void)ignored; }

static void* engine(const char* symbol) {
    void* library = dlopen("libcorvane.so", RTLD_LAZY | RTLD_NOLOAD);
    void* found = library ? dlsym(library, symbol) : NULL;
    if (!found) { say("[engine symbol not found]\n"); _exit(3); }
    return found;
}

void _ZN3hcx10HalcyraLib17initializeRuntimeEiPPc(int argc, char** argv) {
    char line[512];
    int at = snprintf(line, sizeof line, "[initializeRuntime argc=%d", argc);
    for (int i = 0; i <= argc && at < (int)sizeof line - 32; ++i)
        at += snprintf(line + at, sizeof line - at, " %s", argv[i] ? argv[i] : "NULL");
    snprintf(line + at, sizeof line - at, "]\n");
    say(line);
    ((void (*)(int, char**))engine("_ZN3hcx10HalcyraLib17initializeRuntimeEiPPc"))(argc, argv);
}

void _ZN3hcx10HalcyraLib15finalizeRuntimeEv(void) {
    say("[finalizeRuntime]\n");
    ((void (*)(void))engine("_ZN3hcx10HalcyraLib15finalizeRuntimeEv"))();
}
"""


@pytest.fixture(scope="module")
def runtime_shim(tmp_path_factory):
    if shutil.which("gcc") is None:
        pytest.skip("gcc is needed to build the runtime shim")
    directory = tmp_path_factory.mktemp("runtimeshim")
    source = directory / "runtimeshim.c"
    source.write_text(SHIM_SOURCE)
    library = directory / "runtimeshim.so"
    subprocess.run(["gcc", "-shared", "-fPIC", "-o", str(library), str(source), "-ldl"], check=True)
    return library


def traced(shim, code, expect_ok=True):
    proc = run_fresh(
        code,
        env={"LD_PRELOAD": " ".join(filter(None, [os.environ.get("LD_PRELOAD"), str(shim)]))},
        expect_ok=expect_ok,
    )
    return [line for line in proc.stdout.splitlines() if line]


PRELUDE = """
import _corvanecpp as cv
def mark(text):
    print(text, flush=True)
cv.pyobjs_init()
"""


@pytest.mark.parametrize(
    "steps, expected",
    [
        # still running at exit: finalised once, after everything Python did
        ("cv.cv_init([]); mark('running')",
         ["[initializeRuntime argc=0 NULL]", "running", "[finalizeRuntime]"]),
        # stopped by cv_uninit: finalised there, not again at exit
        ("cv.cv_init([]); cv.cv_uninit(); mark('stopped')",
         ["[initializeRuntime argc=0 NULL]", "[finalizeRuntime]", "stopped"]),
        ("cv.cv_init([]); cv.cv_uninit(); cv.cv_uninit(); mark('stopped twice')",
         ["[initializeRuntime argc=0 NULL]", "[finalizeRuntime]", "stopped twice"]),
        # a second cv_init while running starts nothing
        ("cv.cv_init([]); cv.cv_init(['-logLevel', '2']); mark('running')",
         ["[initializeRuntime argc=0 NULL]", "running", "[finalizeRuntime]"]),
        # restarted: stopped once by cv_uninit, the second run once at exit
        ("cv.cv_init([]); cv.cv_uninit(); cv.cv_init(['-logLevel', '2']); mark('restarted')",
         ["[initializeRuntime argc=0 NULL]", "[finalizeRuntime]",
          "[initializeRuntime argc=2 -logLevel 2 NULL]", "restarted", "[finalizeRuntime]"]),
        # never started, or stopped without a start: nothing to finalise
        ("mark('imported')", ["imported"]),
        ("cv.cv_uninit(); mark('stopped unstarted')", ["stopped unstarted"]),
    ],
)
def test_runtime_is_finalised_exactly_once(runtime_shim, steps, expected):
    assert traced(runtime_shim, PRELUDE + steps + "\n") == expected


def test_failed_start_is_not_finalised_at_exit(runtime_shim):
    lines = traced(
        runtime_shim,
        PRELUDE
        + """
try:
    cv.cv_init(["-logLevel", "9"])
except RuntimeError:
    mark("refused")
mark(str(cv.cv_check()))
""",
    )
    assert lines == ["[initializeRuntime argc=2 -logLevel 9 NULL]", "refused", "False"]


def test_arguments_reach_the_runtime_in_order_without_a_program_name(runtime_shim):
    lines = traced(runtime_shim, PRELUDE + "cv.cv_init(['-logLevel', '1', '-alias', 'n é'])\ncv.cv_uninit()\n")
    assert lines == ["[initializeRuntime argc=4 -logLevel 1 -alias n é NULL]", "[finalizeRuntime]"]


def test_runtime_finalised_at_exit_with_threads_still_holding_sessions(runtime_shim):
    lines = traced(
        runtime_shim,
        PRELUDE
        + """
import threading
cv.cv_init([])
stop = threading.Event()
def work():
    cv._global_vars({"v": 1})
    stop.wait()
threading.Thread(target=work, daemon=True).start()
cv._global_exec("1+1")
mark("exiting")
""",
    )
    assert lines == ["[initializeRuntime argc=0 NULL]", "exiting", "[finalizeRuntime]"]
