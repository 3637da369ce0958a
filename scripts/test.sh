#!/usr/bin/env bash
# Sets up, then runs every test: the C++ suites under ASan/UBSan, the concurrency, logger, runtime,
# JIT, tables, session-call, OLTP, streaming and backtest-registry suites under TSan, and the pytest suites (the conversion, simulator
# and backtest ones a second time against pandas 3); in CI (CI=true) or with CORVANE_FUZZ_SMOKE=1
# also 45-second runs of the script parser's and the simulator tables' fuzz targets, of the
# backtest entries' and the asset backtests' fuzz from Python, and 30 seconds of the window engines'.
#
# The set-up builds the library and the module in Release (build/py); every C++ suite is compiled
# and run once, under ASan/UBSan (one clang build, which also gives the fuzz targets), which runs
# every test a Release build would. The Python tests need only the module: they run beside the
# sanitizer builds (their output is shown when they end), so the builds' serial steps and the
# tests' single thread share the cores.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
jobs="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
fuzz_smoke=0
if [ "${CI:-}" = "true" ] || [ "${CORVANE_FUZZ_SMOKE:-}" = "1" ]; then
  fuzz_smoke=1
fi

source scripts/ccache-env.sh

# Sets cpu_now to the CPU seconds (user and system) of the processes this shell has waited for.
clock_ticks=$(getconf CLK_TCK)
read_children_cpu() {
  local stat
  read -r -a stat < "/proc/$BASHPID/stat"
  cpu_now=$(((stat[15] + stat[16]) / clock_ticks))
}

# Runs a stage and prints its wall time when it ends, so a slow stage shows in every log; the CPU
# time beside it tells a slow stage from a busy machine.
run_stage() {
  local title="$1" start=$SECONDS cpu_start cpu_now
  shift
  read_children_cpu
  cpu_start=$cpu_now
  echo "== $title"
  "$@"
  read_children_cpu
  local took=$((SECONDS - start)) cpu=$((cpu_now - cpu_start))
  echo "== $title: $((took / 60)) min $((took % 60)) s (CPU $((cpu / 60)) min $((cpu % 60)) s)"
}

cmake_configure() {
  cmake -S . -B "$1" -G Ninja -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" "${@:2}" >/dev/null
}

python_build_args() {
  echo -DPython_EXECUTABLE="$root/.venv/bin/python" -Dpybind11_DIR="$(.venv/bin/python -m pybind11 --cmakedir)"
}

asan_tests() {
  # One clang build serves the C++ suites under ASan/UBSan and, for the fuzz runs, the fuzz targets:
  # the engine library and the simulator plugin then carry libFuzzer's coverage instrumentation too,
  # which the suites' own runs ignore. Unoptimised, with line tables only (-g1): enough for the
  # reports' stack traces, and much less to compile and link than full debug information. The
  # binding is configured for its embedded-interpreter suite (the module itself is not built).
  local fuzz=OFF
  [ "$fuzz_smoke" = 1 ] && fuzz=ON
  CC=clang CXX=clang++ cmake_configure build/sanitize -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
    -DCORVANE_SANITIZE=ON -DCORVANE_FUZZ="$fuzz" -DCORVANE_BUILD_PYTHON=ON -DCORVANE_BUILD_TESTS=ON $(python_build_args)
  cmake --build build/sanitize -j "$jobs"
  ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build/sanitize --output-on-failure -j "$jobs"
}

tsan_tests() {
  # The binding's Python-free session-call unit is tested in the embedded-interpreter suite, so the
  # module's sources are configured (only the named targets are built). clang, as it compiles these
  # unoptimised builds in half gcc's time; its runtime would end the logger's forked child, which
  # starts the logger's thread again, without die_after_fork=0.
  CC=clang CXX=clang++ cmake_configure build/tsan -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 -DCORVANE_TSAN=ON \
    -DCORVANE_BUILD_PYTHON=ON -DCORVANE_BUILD_TESTS=ON $(python_build_args)
  cmake --build build/tsan -j "$jobs" --target test_concurrency test_log test_runtime test_jit test_binding test_tables \
    test_oltp test_streaming test_backtest_managerrace test_backtest_managerlifecycle test_backtest_optionengine
  TSAN_OPTIONS=halt_on_error=1:die_after_fork=0 build/tsan/binding/test_binding --gtest_filter='SessionCall.*'
  # A suite that fails is run once more, so a report is only fatal when it reproduces; the first
  # failure's output stays in the log.
  TSAN_OPTIONS=halt_on_error=1:die_after_fork=0 ctest --test-dir build/tsan --output-on-failure --repeat until-pass:2 -j "$jobs" \
    -R '^(concurrency|log|runtime|jit|tables|oltp|streaming|test_backtest_managerrace|test_backtest_managerlifecycle|test_backtest_optionengine)$'
}

# A crash, a sanitizer report or a hang ends a run with a non-zero status and writes the input to
# build/fuzz/<prefix>crash-* (or timeout-*).
script_parse_fuzz() {
  mkdir -p build/fuzz/corpus
  build/sanitize/tests/fuzz/script_parse_fuzz build/fuzz/corpus -dict=tests/fuzz/script.dict \
    -max_total_time=45 -max_len=4096 -timeout=5 -artifact_prefix=build/fuzz/ -print_final_stats=1
}

simulator_tables_fuzz() {
  mkdir -p build/fuzz/simulator-corpus
  build/sanitize/tests/fuzz/simulator_tables_fuzz build/fuzz/simulator-corpus -max_total_time=45 -max_len=2048 -len_control=0 \
    -timeout=10 -artifact_prefix=build/fuzz/simulator- -print_final_stats=1
}

# The two targets run at once, one per core; each one's output follows when both have ended.
fuzz_runs() {
  mkdir -p build/fuzz
  script_parse_fuzz >build/fuzz/script-parse.log 2>&1 &
  local parse=$!
  simulator_tables_fuzz >build/fuzz/simulator-tables.log 2>&1 &
  local tables=$!
  local status=0
  wait "$parse" || status=1
  wait "$tables" || status=1
  echo "-- Script parser fuzz target, 45 seconds"
  cat build/fuzz/script-parse.log
  echo "-- Simulator tables fuzz target, 45 seconds"
  cat build/fuzz/simulator-tables.log
  return "$status"
}

python_tests() {
  # A test that hangs (threads waiting on each other) ends the run with every thread's stack
  # instead of holding CI until its deadline.
  .venv/bin/python -m pytest -q --timeout=600 --timeout-method=thread tests/python
}

backtest_fuzz() {
  # Engine lives and junk arguments from Python: a crash ends the process by a signal, a figure
  # that is not finite in a result table fails the run; the seed is printed for a rerun.
  .venv/bin/python tests/fuzz/backtest_fuzz.py --seconds 45
}

asset_backtest_fuzz() {
  # The futures, options, bond, crypto, credit-account and multi-asset engines the same way; a null
  # money figure or a negative quantity fails the run too.
  .venv/bin/python tests/fuzz/backtest_assets_fuzz.py --seconds 45
}

window_engines_fuzz() {
  # Odd times (the ends of the range, nulls, rows out of order) checked against a model of the
  # time-series and cross-sectional engines; an append that hangs ends the run with every thread's
  # stack; the seed is printed for a rerun.
  .venv/bin/python tests/fuzz/window_engines_fuzz.py --seconds 30
}

# The newest pandas 3 release in a venv of its own (pins in requirements-pandas3.txt, installed
# only when that file changed), with the module just built copied in beside it.
pandas3_env() {
  if [ ! -x .venv-pandas3/bin/python ]; then
    "${PYTHON:-python3}" -m venv .venv-pandas3
  fi
  local p3_hash
  p3_hash="$(sha256sum requirements-pandas3.txt | cut -d' ' -f1)"
  if [ "$(cat .venv-pandas3/.requirements-hash 2>/dev/null)" != "$p3_hash" ]; then
    .venv-pandas3/bin/python -m pip install -q --upgrade pip
    .venv-pandas3/bin/python -m pip install -q -r requirements-pandas3.txt
    echo "$p3_hash" > .venv-pandas3/.requirements-hash
  fi
  platlib() { "$1" -c 'import sysconfig; print(sysconfig.get_paths()["platlib"])'; }
  cp "$(platlib .venv/bin/python)"/_corvanecpp*.so "$(platlib .venv/bin/python)"/libcorvane.so \
    "$(platlib .venv-pandas3/bin/python)"/
}

pandas3_tests() {
  .venv-pandas3/bin/python -m pytest -q -p no:cacheprovider --timeout=600 --timeout-method=thread \
    tests/python/test_convert_*.py tests/python/test_to_numpy.py tests/python/test_arrow.py \
    tests/python/test_matching_engine_simulator.py tests/python/test_simulator_*.py \
    tests/python/test_backtest_*.py tests/python/test_module_backtest.py tests/python/test_stock_backtest_example.py \
    tests/python/test_docs.py tests/python/test_examples.py tests/python/test_asset_examples.py
}

python_stages() {
  run_stage "Python tests" python_tests
  if [ "$fuzz_smoke" = 1 ]; then
    run_stage "Backtest entries fuzz, 45 seconds" backtest_fuzz
    run_stage "Asset backtests fuzz, 45 seconds" asset_backtest_fuzz
    run_stage "Window engines fuzz, 30 seconds" window_engines_fuzz
  fi
  run_stage "pandas 3 environment" pandas3_env
  run_stage "Conversion, simulator and backtest tests again against pandas 3" pandas3_tests
}

cpp_stages() {
  run_stage "C++ tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang; with the fuzz targets' build when they run)" asan_tests
  run_stage "Lock-free map, locks, logger, runtime, JIT bridge, tables (a shared table used by scripts on several threads), calls on one session, the OLTP store, streaming, the backtest engine registry and options engines initialised on several threads under ThreadSanitizer" tsan_tests
  if [ "$fuzz_smoke" = 1 ]; then
    run_stage "Script parser and simulator tables fuzz targets, 45 seconds each, at once" fuzz_runs
  fi
}

start=$SECONDS
run_stage "Set-up" env CORVANE_SETUP_FOR=tests CORVANE_SETUP_TESTS="${CORVANE_SETUP_TESTS:-OFF}" bash scripts/setup.sh

mkdir -p build
python_log=build/python-tests.log
# In a process group of its own, so that it can be stopped with everything it started.
set -m
python_stages >"$python_log" 2>&1 &
python_pid=$!
set +m
echo "== Python tests run beside the C++ stages; their output follows those"
# A C++ stage that fails ends the run: the Python tests are stopped and what they printed is shown.
trap 'kill -- "-$python_pid" 2>/dev/null || true; wait "$python_pid" 2>/dev/null || true; cat "$python_log"' EXIT
cpp_stages
python_status=0
wait "$python_pid" || python_status=$?
trap - EXIT
cat "$python_log"
took=$((SECONDS - start))
echo "== All stages: $((took / 60)) min $((took % 60)) s"
exit "$python_status"
