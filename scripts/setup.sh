#!/usr/bin/env bash
# Sets up a fresh or existing checkout: Debian build packages, .venv with the pinned
# Python packages, and the project installed into .venv. Idempotent and incremental.
#
# CORVANE_SETUP_TESTS=ON or OFF chooses whether the C++ test suites are built in Release too
# (build/py): ON by default for a developer's checkout, OFF in CI (CI=true); scripts/main.sh and
# scripts/test.sh (whose sanitizer builds compile the suites) set OFF unless it is given.
# CORVANE_SETUP_FOR=tests (set by scripts/test.sh) also installs what the sanitizer and fuzz builds
# need.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

build_tests="${CORVANE_SETUP_TESTS:-$([ "${CI:-}" = "true" ] && echo OFF || echo ON)}"
for_tests=0
[ "${CORVANE_SETUP_FOR:-}" = "tests" ] && for_tests=1

need_apt=()
packages=(g++ python3-venv)
if [ "$build_tests" = "ON" ] || [ "$for_tests" = 1 ]; then
  # GoogleTest for the suites, Google Benchmark for the benchmarks' compile check.
  packages+=(libgtest-dev libbenchmark-dev)
fi
if [ "$for_tests" = 1 ]; then
  # The sanitizer builds configure with cmake; the AddressSanitizer one is clang's, so that it
  # serves the fuzz targets (libFuzzer) too.
  packages+=(cmake clang)
fi
for pkg in "${packages[@]}"; do
  dpkg -s "$pkg" >/dev/null 2>&1 || need_apt+=("$pkg")
done
if [ ${#need_apt[@]} -gt 0 ]; then
  echo "setup: installing Debian packages: ${need_apt[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq "${need_apt[@]}" >/dev/null
fi

python="${PYTHON:-python3}"
if [ ! -x .venv/bin/python ]; then
  "$python" -m venv .venv
fi
# Reinstall the pins only when requirements.txt changed.
req_hash="$(sha256sum requirements.txt | cut -d' ' -f1)"
if [ "$(cat .venv/.requirements-hash 2>/dev/null)" != "$req_hash" ]; then
  .venv/bin/python -m pip install -q --upgrade pip
  .venv/bin/python -m pip install -q -r requirements.txt
  echo "$req_hash" > .venv/.requirements-hash
fi

# Build (incrementally, in build/py) and install the module and libcorvane.so into .venv. Turning
# the suites off and on again rebuilds nothing: their objects stay in build/py.
source scripts/ccache-env.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# The extension keeps its link-time optimisation in CI too: its heavy template units then compile
# their code once, at the link, which costs less CPU than compiling each unit's copy.
.venv/bin/python -m pip install -q --no-build-isolation --no-deps \
  --config-settings=cmake.define.CORVANE_BUILD_TESTS="$build_tests" .
