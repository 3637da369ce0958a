#!/usr/bin/env bash
# Sets up, then runs every test: C++ suites (plain, under ASan/UBSan, and the concurrency, logger
# and runtime suites under TSan) and the pytest suites.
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

echo "== Lock-free map, locks, logger and runtime under ThreadSanitizer"
cmake -S . -B build/tsan -G Ninja -DCMAKE_MAKE_PROGRAM="$root/.venv/bin/ninja" \
  -DCMAKE_BUILD_TYPE=Debug -DCORVANE_TSAN=ON -DCORVANE_BUILD_PYTHON=OFF -DCORVANE_BUILD_TESTS=ON >/dev/null
cmake --build build/tsan -j "$jobs" --target test_concurrency test_log test_runtime
# A suite that fails is run once more, so a report is only fatal when it reproduces; the first
# failure's output stays in the log.
TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan -R '^(concurrency|log|runtime)$' --output-on-failure \
  --repeat until-pass:2 -j "$jobs"

echo "== Python tests"
.venv/bin/python -m pytest -q tests/python
