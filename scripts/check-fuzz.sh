#!/usr/bin/env bash
# Fuzzes the parsers of hostile input (property lists, keyed archives and the task list, encoded
# reply bodies, resume data, cookies, folder-page replies) with libFuzzer under AddressSanitizer and
# UndefinedBehaviorSanitizer for a bounded time, starting from a seed corpus of well-formed inputs.
#   scripts/check-fuzz.sh [build-dir]      (default: build-sanitize, shared with check-sigvexo.sh)
# Environment: HALVERN_FUZZ_SECONDS (default 60), JOBS (default 2).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build-sanitize}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
fuzz_seconds="${HALVERN_FUZZ_SECONDS:-60}"
jobs="${JOBS:-2}"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cc="$(command -v clang-14 || command -v clang || true)"
cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "check-fuzz: clang is required" >&2
  exit 1
fi

echo "== configure ($build)"
mkdir -p "$build"
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DHALVERN_FUZZ=ON -DHALVERN_BUILD_BENCH=OFF >"$build/fuzz-configure.log" 2>&1 || {
  cat "$build/fuzz-configure.log" >&2
  exit 1
}

echo "== build"
cmake --build "$build" -j "$jobs" --target halvern_fuzz_hostile_input halvern_fuzz_seeds

# Leaks are looked for per input by libFuzzer itself.
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

echo "== fuzz hostile input for ${fuzz_seconds}s"
out="$build/hostile-fuzz"
corpus="$out/corpus"
artifacts="$out/artifacts"
rm -rf "$corpus" "$artifacts"
mkdir -p "$corpus" "$artifacts"
"$build/tests/fuzz/halvern_fuzz_seeds" "$corpus"
"$build/tests/fuzz/halvern_fuzz_hostile_input" "$corpus" \
  -max_total_time="$fuzz_seconds" -max_len=65536 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$out/fuzz.log" || {
  tail -60 "$out/fuzz.log" >&2
  echo "check-fuzz: the fuzzer found a failure; inputs in $artifacts" >&2
  exit 1
}
grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units)" "$out/fuzz.log" || true
echo "check-fuzz: all good"
