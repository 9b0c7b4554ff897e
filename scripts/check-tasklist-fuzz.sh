#!/usr/bin/env bash
# Builds the reader of the saved download list under AddressSanitizer, UndefinedBehaviorSanitizer
# and libFuzzer (clang) and fuzzes it for a bounded time.
#   scripts/check-tasklist-fuzz.sh [build-dir]      (default: build-fuzz)
# Environment: TASKLIST_FUZZ_SECONDS (default 60), JOBS (default 2).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build-fuzz}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
fuzz_seconds="${TASKLIST_FUZZ_SECONDS:-60}"
jobs="${JOBS:-2}"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cc="$(command -v clang-14 || command -v clang || true)"
cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "check-tasklist-fuzz: clang is required" >&2
  exit 1
fi

echo "== configure ($build)"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DHALVERN_FUZZ=ON -DHALVERN_BUILD_BENCH=OFF >"$build/tasklist-configure.log" 2>&1 || {
  cat "$build/tasklist-configure.log" >&2
  exit 1
}

echo "== build"
cmake --build "$build" -j "$jobs" --target transfer_fuzz_tasklist transfer_fuzz_tasklist_seeds

# Qt keeps some allocations for the life of the process; leaks are not what this run looks for.
export ASAN_OPTIONS="detect_leaks=0:abort_on_error=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_LOGGING_RULES="*=false"

echo "== fuzz the task-list reader for ${fuzz_seconds}s"
corpus="$build/tasklist-fuzz/corpus"
artifacts="$build/tasklist-fuzz/artifacts"
rm -rf "$corpus" "$artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/tests/transfer/fuzz/transfer_fuzz_tasklist_seeds" "$corpus"
"$build/tests/transfer/fuzz/transfer_fuzz_tasklist" "$corpus" \
  -max_total_time="$fuzz_seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$build/tasklist-fuzz/fuzz.log" || {
  tail -60 "$build/tasklist-fuzz/fuzz.log" >&2
  echo "check-tasklist-fuzz: the fuzzer found a failure; inputs in $artifacts" >&2
  exit 1
}
grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units)" "$build/tasklist-fuzz/fuzz.log" || true
echo "check-tasklist-fuzz: all good"
