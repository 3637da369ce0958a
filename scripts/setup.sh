#!/usr/bin/env bash
# Sets up a fresh or existing checkout: Debian build packages, .venv with the pinned
# Python packages, and the project installed into .venv. Idempotent and incremental.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"

need_apt=()
packages=(g++ cmake libgtest-dev libbenchmark-dev python3-venv)
# The fuzz smoke run of scripts/test.sh needs clang (libFuzzer).
if [ "${CI:-}" = "true" ] || [ "${CORVANE_FUZZ_SMOKE:-}" = "1" ]; then
  packages+=(clang)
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

# Build (incrementally, in build/py) and install the module and libcorvane.so into .venv.
source scripts/ccache-env.sh
export CMAKE_BUILD_PARALLEL_LEVEL="${CMAKE_BUILD_PARALLEL_LEVEL:-$(nproc)}"
# The C++ test suites are built here too (the package build alone leaves them out), for a
# developer's checkout. CI (CI=true) builds and runs them only under the sanitizers
# (scripts/test.sh); CORVANE_SETUP_TESTS=ON or OFF chooses either way.
build_tests="${CORVANE_SETUP_TESTS:-$([ "${CI:-}" = "true" ] && echo OFF || echo ON)}"
.venv/bin/python -m pip install -q --no-build-isolation --no-deps \
  --config-settings=cmake.define.CORVANE_BUILD_TESTS="$build_tests" .
