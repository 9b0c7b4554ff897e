#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Includes and links point down the layers only.
python3 scripts/check-layers.py
# The sanitizer build: libsigvexo's tests, then every fuzz target for a bounded time.
bash scripts/check-fuzz.sh "${HALVERN_SANITIZE_BUILD_DIR:-build-sanitize}"
bash scripts/build.sh
build="${HALVERN_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
