#!/usr/bin/env bash
# Sets up the library and the module (no C++ test suites: CORVANE_SETUP_TESTS=ON builds them too),
# then runs the main examples.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
CORVANE_SETUP_TESTS="${CORVANE_SETUP_TESTS:-OFF}" bash scripts/setup.sh
.venv/bin/python examples/main.py
.venv/bin/python examples/tick_replay.py
.venv/bin/python examples/stock_backtest.py
.venv/bin/python examples/futures_backtest.py
.venv/bin/python examples/options_backtest.py
