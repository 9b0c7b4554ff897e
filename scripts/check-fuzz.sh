#!/usr/bin/env bash
# The sanitizer build (clang, AddressSanitizer, UndefinedBehaviorSanitizer, libFuzzer): runs
# libsigvexo's tests there, then every fuzz target at once for a bounded time, each from its seed
# corpus: sig_init, the parsers of hostile replies and state files, the upload engine's readers,
# the object-storage client's reply readers, the unpacking of large-folder resume records, the
# reader of the saved download list, that of a folder's resume file, that of a download queue's task
# file, and the Content-Range parser of ranged downloads with the segment resume file reader.
#   scripts/check-fuzz.sh [build-dir]      (default: build-sanitize)
# Environment: HALVERN_FUZZ_SECONDS (per target, default 60), HALVERN_JOBS (default: all cores).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build-sanitize}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
fuzz_seconds="${HALVERN_FUZZ_SECONDS:-60}"
jobs="${HALVERN_JOBS:-$(nproc)}"
# ccache (when installed) takes a source's headers from the compiler's dependency file instead of
# running the preprocessor a second time: a build with nothing cached costs no more than without it.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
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
cmake --build "$build" -j "$jobs" --target sigvexo sigvexo_tests sigvexo_fuzz_init sigvexo_fuzz_seeds \
  halvern_fuzz_hostile_input halvern_fuzz_seeds upload_fuzz_replies upload_fuzz_object_store_replies \
  upload_fuzz_resume_packing \
  transfer_fuzz_tasklist transfer_fuzz_tasklist_seeds transfer_fuzz_folder_resume transfer_fuzz_folder_resume_seeds \
  transfer_fuzz_queue_tasks transfer_fuzz_queue_tasks_seeds transfer_fuzz_content_range

export ASAN_OPTIONS="detect_leaks=1:abort_on_error=1:strict_string_checks=1"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
export QT_QPA_PLATFORM=offscreen

echo "== libsigvexo tests"
"$build/tests/libsigvexo/sigvexo_tests" --gtest_shuffle
(cd "$build" && ctest -R '^sigvexo_exports$' --output-on-failure)

# fuzz NAME FUZZER MAX_LEN SEEDS: SEEDS is a folder of seed files or a program that writes them
# into the folder it is given.
fuzz() {
  local name="$1" fuzzer="$2" max_len="$3" seeds="$4"
  local work="$build/fuzz-$name"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  if [[ -d "$seeds" ]]; then cp "$seeds"/* "$work/corpus/"; else "$seeds" "$work/corpus"; fi
  if ! "$fuzzer" "$work/corpus" -max_total_time="$fuzz_seconds" -max_len="$max_len" -timeout=10 \
      -rss_limit_mb=2048 -artifact_prefix="$work/artifacts/" -print_final_stats=1 2>"$work/fuzz.log"; then
    tail -60 "$work/fuzz.log" >&2
    echo "check-fuzz: $name found a failure; inputs in $work/artifacts" >&2
    return 1
  fi
  echo "$name: $(grep -E '^stat::number_of_executed_units' "$work/fuzz.log" || echo done)"
}

echo "== fuzz every target for ${fuzz_seconds}s"
pids=()
fuzz sig_init "$build/libsigvexo/fuzz/sigvexo_fuzz_init" 8192 "$build/libsigvexo/fuzz/sigvexo_fuzz_seeds" &
pids+=($!)
fuzz hostile_input "$build/tests/fuzz/halvern_fuzz_hostile_input" 65536 "$build/tests/fuzz/halvern_fuzz_seeds" &
pids+=($!)
fuzz upload_replies "$build/tests/upload/fuzz/upload_fuzz_replies" 16384 "$root/tests/upload/fuzz/seeds" &
pids+=($!)
fuzz object_store_replies "$build/tests/upload/fuzz/upload_fuzz_object_store_replies" 65536 \
  "$root/tests/upload/fuzz/store-seeds" &
pids+=($!)
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" QT_LOGGING_RULES="*=false" \
  fuzz resume_packing "$build/tests/upload/fuzz/upload_fuzz_resume_packing" 65536 \
  "$root/tests/upload/fuzz/resume-seeds" &
pids+=($!)
# Qt keeps some allocations for the life of the process; this run does not look for leaks.
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" QT_LOGGING_RULES="*=false" \
  fuzz tasklist "$build/tests/transfer/fuzz/transfer_fuzz_tasklist" 65536 "$build/tests/transfer/fuzz/transfer_fuzz_tasklist_seeds" &
pids+=($!)
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" QT_LOGGING_RULES="*=false" \
  fuzz folder_resume "$build/tests/transfer/fuzz/transfer_fuzz_folder_resume" 65536 \
  "$build/tests/transfer/fuzz/transfer_fuzz_folder_resume_seeds" &
pids+=($!)
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" QT_LOGGING_RULES="*=false" \
  fuzz queue_tasks "$build/tests/transfer/fuzz/transfer_fuzz_queue_tasks" 65536 \
  "$build/tests/transfer/fuzz/transfer_fuzz_queue_tasks_seeds" &
pids+=($!)
ASAN_OPTIONS="detect_leaks=0:abort_on_error=1" QT_LOGGING_RULES="*=false" \
  fuzz content_range "$build/tests/transfer/fuzz/transfer_fuzz_content_range" 4096 \
  "$root/tests/transfer/fuzz/content-range-seeds" &
pids+=($!)
status=0
for pid in "${pids[@]}"; do wait "$pid" || status=1; done
[[ $status -eq 0 ]] && echo "check-fuzz: all good"
exit "$status"
