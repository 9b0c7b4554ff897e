#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
# Includes and links point down the layers only.
python3 scripts/check-layers.py
# The signature library alone under AddressSanitizer/UndefinedBehaviorSanitizer, then fuzzed.
bash scripts/check-sigvexo.sh "${HALVERN_SANITIZE_BUILD_DIR:-build-sanitize}"
# The reader of the saved download list, fuzzed for a bounded time.
TASKLIST_FUZZ_SECONDS="${TASKLIST_FUZZ_SECONDS:-45}" bash scripts/check-tasklist-fuzz.sh "${HALVERN_FUZZ_BUILD_DIR:-build-fuzz}"
bash scripts/build.sh
build="${HALVERN_BUILD_DIR:-build}"
export QT_QPA_PLATFORM=offscreen
(cd "$build" && ctest --output-on-failure -j"$(nproc)" --timeout 300)
