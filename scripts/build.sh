#!/usr/bin/env bash
# Configures Halvern into ./build (or $HALVERN_BUILD_DIR) and builds the given targets, or every
# target, the benchmarks included, when none is given (`all` alone leaves the benchmarks out).
#   scripts/build.sh [TARGET...]
# HALVERN_JOBS sets the number of parallel compile jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
build="${HALVERN_BUILD_DIR:-build}"
jobs="${HALVERN_JOBS:-$(nproc)}"
# ccache (when installed) takes a source's headers from the compiler's dependency file instead of
# running the preprocessor a second time: a build with nothing cached costs no more than without it.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
if [ ! -f "$build/build.ninja" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
targets=()
for target in "$@"; do targets+=(--target "$target"); done
if [ $# -eq 0 ]; then
  targets=(--target all)
  # The benchmarks are not part of `all`; a folder configured without them has no such target.
  if ninja -C "$build" -t targets all 2>/dev/null | grep -q '^benchmarks:'; then targets+=(--target benchmarks); fi
fi
cmake --build "$build" -j"$jobs" "${targets[@]}"
