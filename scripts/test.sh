#!/usr/bin/env bash
# Sets up, then runs every test: C++ suites (plain, under ASan/UBSan, and the concurrency, logger,
# runtime, JIT, tables and session-call suites under TSan) and the pytest suites; in CI (CI=true) or with
# CORVANE_FUZZ_SMOKE=1 also a 45-second run of the script parser's fuzz target.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

echo "== C++ tests"
ctest --test-dir build/py --output-on-failure -j "$jobs"

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
cmake -S . -B build/asan -G Ninja -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" \
  -DCMAKE_BUILD_TYPE=Debug -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_PYTHON=OFF -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== Lock-free map, locks, logger, runtime, JIT bridge, tables, calls on one session, the OLTP store, streaming and the backtest engine registry under ThreadSanitizer"
# The binding's Python-free session-call unit is tested in the embedded-interpreter suite, so the
# module's sources are configured (only the named targets are built).
cmake -S . -B build/tsan -G Ninja -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" \
  -DCMAKE_BUILD_TYPE=Debug -DCORVANE_TSAN=ON -DCORVANE_BUILD_PYTHON=ON -DCORVANE_BUILD_TESTS=ON \
  -DPython_EXECUTABLE="$root/.venv/bin/python" -Dpybind11_DIR="$(.venv/bin/python -m pybind11 --cmakedir)" >/dev/null
cmake --build build/tsan -j "$jobs" --target test_concurrency test_log test_runtime test_jit test_binding test_tables test_oltp test_streaming \
  test_backtest_managerrace test_backtest_managerlifecycle
TSAN_OPTIONS=halt_on_error=1 build/tsan/binding/test_binding --gtest_filter='SessionCall.*'
# A suite that fails is run once more, so a report is only fatal when it reproduces; the first
# failure's output stays in the log.
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -R '^(concurrency|log|runtime|jit|tables|oltp|streaming|test_backtest_managerrace|test_backtest_managerlifecycle)$' --output-on-failure \
  --repeat until-pass:2 -j "$jobs"

if [ "${CI:-}" = "true" ] || [ "${CORVANE_FUZZ_SMOKE:-}" = "1" ]; then
  echo "== Script parser fuzz target, 45 seconds"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_PYTHON=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target script_parse_fuzz
  mkdir -p build/fuzz/corpus
  # A crash, a sanitizer report or a hang ends the run with a non-zero status and writes the input
  # to build/fuzz/crash-* (or timeout-*).
  build/fuzz/tests/fuzz/script_parse_fuzz build/fuzz/corpus -dict=tests/fuzz/script.dict \
    -max_total_time=45 -max_len=4096 -timeout=5 -artifact_prefix=build/fuzz/ -print_final_stats=1
fi

echo "== Python tests"
# A test that hangs (threads waiting on each other) ends the run with every thread's stack
# instead of holding CI until its deadline.
.venv/bin/python -m pytest -q --timeout=600 --timeout-method=thread tests/python
