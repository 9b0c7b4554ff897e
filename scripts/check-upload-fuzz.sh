#!/usr/bin/env bash
# Fuzzes the upload engine's readers of outside replies (the init-upload reply and the UploadId
# extractor) with libFuzzer for a bounded time, in the clang sanitizer build that
# check-sigvexo.sh configures.
#   scripts/check-upload-fuzz.sh [build-dir]      (default: build-sanitize)
# Environment: UPLOAD_FUZZ_SECONDS (default 60), JOBS (default 2).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build-sanitize}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
fuzz_seconds="${UPLOAD_FUZZ_SECONDS:-60}"
jobs="${JOBS:-2}"
sanitize="-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer"

cc="$(command -v clang-14 || command -v clang || true)"
cxx="$(command -v clang++-14 || command -v clang++ || true)"
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "check-upload-fuzz: clang is required" >&2
  exit 1
fi

if [[ ! -f "$build/build.ninja" ]] || ! grep -q "HALVERN_FUZZ:BOOL=ON" "$build/CMakeCache.txt" 2>/dev/null; then
  echo "== configure ($build)"
  mkdir -p "$build"
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_BUILD_TYPE=Debug \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
    -DCMAKE_C_FLAGS="$sanitize" -DCMAKE_CXX_FLAGS="$sanitize" \
    -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
    -DHALVERN_FUZZ=ON -DHALVERN_BUILD_BENCH=OFF >"$build/upload-fuzz-configure.log" 2>&1 || {
    cat "$build/upload-fuzz-configure.log" >&2
    exit 1
  }
fi

echo "== build"
cmake --build "$build" -j "$jobs" --target upload_fuzz_replies

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"

echo "== fuzz the init-upload reply and the UploadId extractor for ${fuzz_seconds}s"
work="$build/upload-fuzz"
corpus="$work/corpus"
artifacts="$work/artifacts"
rm -rf "$corpus" "$artifacts"
mkdir -p "$corpus" "$artifacts"
cp "$root/tests/upload/fuzz/seeds/"* "$corpus/"
"$build/tests/upload/fuzz/upload_fuzz_replies" "$corpus" \
  -max_total_time="$fuzz_seconds" -max_len=16384 -timeout=10 -rss_limit_mb=2048 \
  -artifact_prefix="$artifacts/" -print_final_stats=1 2>"$work/fuzz.log" || {
  tail -60 "$work/fuzz.log" >&2
  echo "check-upload-fuzz: the fuzzer found a failure; inputs in $artifacts" >&2
  exit 1
}
grep -E "^(#[0-9]+.*DONE|stat::number_of_executed_units)" "$work/fuzz.log" || true
echo "check-upload-fuzz: all good"
