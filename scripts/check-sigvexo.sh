#!/usr/bin/env bash
# Builds libsigvexo and its tests under AddressSanitizer and UndefinedBehaviorSanitizer (clang),
# runs the tests, then fuzzes sig_init with libFuzzer for a bounded time.
#   scripts/check-sigvexo.sh [build-dir]      (default: build-sanitize)
# Environment: SIGVEXO_FUZZ_SECONDS (default 60), JOBS (default: HALVERN_JOBS, else 2).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build-sanitize}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
fuzz_seconds="${SIGVEXO_FUZZ_SECONDS:-60}"
jobs="${JOBS:-${HALVERN_JOBS:-2}}"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cc="$(command -v clang-14 || command -v clang || true)"
cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "check-sigvexo: clang is required" >&2
  exit 1
fi

echo "== configure ($build)"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DHALVERN_FUZZ=ON -DHALVERN_BUILD_BENCH=OFF >"$build/sigvexo-configure.log" 2>&1 || {
  cat "$build/sigvexo-configure.log" >&2
  exit 1
}

echo "== build"
cmake --build "$build" -j "$jobs" --target sigvexo sigvexo_tests sigvexo_fuzz_init sigvexo_fuzz_seeds

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== tests"
"$build/tests/libsigvexo/sigvexo_tests" --gtest_shuffle
(cd "$build" && ctest -R '^sigvexo_exports$' --output-on-failure)

echo "== fuzz sig_init for ${fuzz_seconds}s"
corpus="$build/sigvexo-fuzz/corpus"
artifacts="$build/sigvexo-fuzz/artifacts"
rm -rf "$corpus" "$artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/libsigvexo/fuzz/sigvexo_fuzz_seeds" "$corpus"
"$build/libsigvexo/fuzz/sigvexo_fuzz_init" "$corpus" \
  -max_total_time="$fuzz_seconds" -max_len=8192 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build/sigvexo-fuzz/fuzz.log" || {
  tail -60 "$build/sigvexo-fuzz/fuzz.log" >&2
  echo "check-sigvexo: the fuzzer found a failure; inputs in $artifacts" >&2
  exit 1
}
grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units)" "$build/sigvexo-fuzz/fuzz.log" || true
echo "check-sigvexo: all good"
