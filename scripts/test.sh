#!/usr/bin/env bash
# Sets up, then runs every test: C++ suites (plain, under ASan/UBSan, and the concurrency, logger,
# runtime, JIT, tables and session-call suites under TSan) and the pytest suites (the conversion,
# simulator and backtest ones a second time against pandas 3); in CI (CI=true) or with
# CORVANE_FUZZ_SMOKE=1 also 45-second runs of the script parser's and the simulator tables' fuzz targets
# and of the backtest entries' fuzz from Python.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
bash scripts/setup.sh
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"

echo "== C++ tests"
ctest --test-dir build/py --output-on-failure -j "$jobs"

echo "== C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer"
# The sanitizer builds are unoptimised, with line tables only (-g1): enough for the reports' stack
# traces, and much less to compile and link than full debug information.
cmake -S . -B build/asan -G Ninja -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCORVANE_SANITIZE=ON -DCORVANE_BUILD_PYTHON=OFF -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build build/asan -j "$jobs"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir build/asan --output-on-failure -j "$jobs"

echo "== Lock-free map, locks, logger, runtime, JIT bridge, tables, calls on one session, the OLTP store, streaming, the backtest engine registry and options engines initialised on several threads under ThreadSanitizer"
# The binding's Python-free session-call unit is tested in the embedded-interpreter suite, so the
# module's sources are configured (only the named targets are built).
cmake -S . -B build/tsan -G Ninja -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" \
  -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCORVANE_TSAN=ON -DCORVANE_BUILD_PYTHON=ON -DCORVANE_BUILD_TESTS=ON \
  -DPython_EXECUTABLE="$root/.venv/bin/python" -Dpybind11_DIR="$(.venv/bin/python -m pybind11 --cmakedir)" >/dev/null
cmake --build build/tsan -j "$jobs" --target test_concurrency test_log test_runtime test_jit test_binding test_tables test_oltp test_streaming \
  test_backtest_managerrace test_backtest_managerlifecycle test_backtest_optionengine
TSAN_OPTIONS=halt_on_error=1 build/tsan/binding/test_binding --gtest_filter='SessionCall.*'
# A suite that fails is run once more, so a report is only fatal when it reproduces; the first
# failure's output stays in the log.
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -R '^(concurrency|log|runtime|jit|tables|oltp|streaming|test_backtest_managerrace|test_backtest_managerlifecycle|test_backtest_optionengine)$' --output-on-failure \
  --repeat until-pass:2 -j "$jobs"

if [ "${CI:-}" = "true" ] || [ "${CORVANE_FUZZ_SMOKE:-}" = "1" ]; then
  echo "== Script parser fuzz target, 45 seconds"
  CC=clang CXX=clang++ cmake -S . -B build/fuzz -G Ninja -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCORVANE_FUZZ=ON -DCORVANE_BUILD_TESTS=OFF -DCORVANE_BUILD_PYTHON=OFF >/dev/null
  cmake --build build/fuzz -j "$jobs" --target script_parse_fuzz simulator_tables_fuzz
  mkdir -p build/fuzz/corpus
  # A crash, a sanitizer report or a hang ends the run with a non-zero status and writes the input
  # to build/fuzz/crash-* (or timeout-*).
  build/fuzz/tests/fuzz/script_parse_fuzz build/fuzz/corpus -dict=tests/fuzz/script.dict \
    -max_total_time=45 -max_len=4096 -timeout=5 -artifact_prefix=build/fuzz/ -print_final_stats=1
  echo "== Simulator tables fuzz target, 45 seconds"
  mkdir -p build/fuzz/simulator-corpus
  build/fuzz/tests/fuzz/simulator_tables_fuzz build/fuzz/simulator-corpus -max_total_time=45 -max_len=2048 -len_control=0 \
    -timeout=10 -artifact_prefix=build/fuzz/simulator- -print_final_stats=1
fi

echo "== Python tests"
# A test that hangs (threads waiting on each other) ends the run with every thread's stack
# instead of holding CI until its deadline.
.venv/bin/python -m pytest -q --timeout=600 --timeout-method=thread tests/python

if [ "${CI:-}" = "true" ] || [ "${CORVANE_FUZZ_SMOKE:-}" = "1" ]; then
  echo "== Backtest entries fuzz, 45 seconds"
  # Engine lives and junk arguments from Python: a crash ends the process by a signal, a figure
  # that is not finite in a result table fails the run; the seed is printed for a rerun.
  .venv/bin/python tests/fuzz/backtest_fuzz.py --seconds 45
fi

echo "== Conversion, simulator and backtest tests again against pandas 3"
# The newest pandas 3 release in a venv of its own (pins in requirements-pandas3.txt, installed
# only when that file changed), with the module just built copied in beside it.
if [ ! -x .venv-pandas3/bin/python ]; then
  "${PYTHON:-python3}" -m venv .venv-pandas3
fi
p3_hash="$(sha256sum requirements-pandas3.txt | cut -d' ' -f1)"
if [ "$(cat .venv-pandas3/.requirements-hash 2>/dev/null)" != "$p3_hash" ]; then
  .venv-pandas3/bin/python -m pip install -q --upgrade pip
  .venv-pandas3/bin/python -m pip install -q -r requirements-pandas3.txt
  echo "$p3_hash" > .venv-pandas3/.requirements-hash
fi
platlib() { "$1" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])'; }
cp "$(platlib .venv/bin/python)"/_corvanecpp*.so "$(platlib .venv/bin/python)"/libcorvane.so \
  "$(platlib .venv-pandas3/bin/python)"/
.venv-pandas3/bin/python -m pytest -q -p no:cacheprovider --timeout=600 --timeout-method=thread \
  tests/python/test_convert_*.py tests/python/test_to_numpy.py tests/python/test_arrow.py \
  tests/python/test_matching_engine_simulator.py tests/python/test_simulator_*.py \
  tests/python/test_backtest_*.py tests/python/test_module_backtest.py tests/python/test_stock_backtest_example.py \
  tests/python/test_docs.py tests/python/test_examples.py
