#!/usr/bin/env bash
# Installs what is missing, builds everything (tests and benchmarks included) and runs every test.
# HALVERN_JOBS sets the number of parallel compile and test jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
jobs="${HALVERN_JOBS:-$(nproc)}"
# Includes and links point down the layers only.
python3 scripts/check-layers.py
# The sanitizer build: libsigvexo's tests, then every fuzz target for a bounded time.
HALVERN_JOBS="$jobs" bash scripts/check-fuzz.sh "${HALVERN_SANITIZE_BUILD_DIR:-build-sanitize}"
# The ThreadSanitizer build: the engine test suites, each run whole.
HALVERN_JOBS="$jobs" bash scripts/check-tsan.sh "${HALVERN_TSAN_BUILD_DIR:-build-tsan}"
HALVERN_JOBS="$jobs" bash scripts/build.sh
build="${HALVERN_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
# Every case in a process of its own, and every suite whole (<suite>.whole).
(cd "$build" && ctest --output-on-failure -j"$jobs" --timeout 300)
