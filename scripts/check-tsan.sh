#!/usr/bin/env bash
# The ThreadSanitizer build (GCC): builds the engine test suites (platform, model, app, net,
# account, files, transfer, upload, backup) with -fsanitize=thread in their own build folder and runs each
# suite whole, as one process, with the suppressions of tests/tsan.supp (Qt, the TLS backend,
# libcrypto, libproxy and glib, which are not built with the sanitizer). Any report fails the run.
#   scripts/check-tsan.sh [build-dir]      (default: build-tsan)
# Environment: HALVERN_JOBS (compile jobs, default: all cores), HALVERN_TEST_JOBS (suites at once,
# default: twice the compile jobs: the suites spend much of their time waiting), HALVERN_TSAN_SUITES
# (default: the list below).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-build-tsan}"
case "$build" in /*) ;; *) build="$root/$build" ;; esac
jobs="${HALVERN_JOBS:-$(nproc)}"
# ccache (when installed) takes a source's headers from the compiler's dependency file instead of
# running the preprocessor a second time: a build with nothing cached costs no more than without it.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
runs="${HALVERN_TEST_JOBS:-$((2 * jobs))}"
# The longest runs first (upload_tests takes several times any other), so that none starts last
# and runs on alone.
suites=(${HALVERN_TSAN_SUITES:-upload_tests platform_tests transfer_tests files_tests net_tests account_tests backup_tests app_tests model_tests})

cc="$(command -v gcc || true)"
cxx="$(command -v g++ || true)"
if [[ -z "$cc" || -z "$cxx" ]]; then
  echo "check-tsan: gcc and g++ are required" >&2
  exit 1
fi

echo "== configure ($build)"
mkdir -p "$build"
# -O1 and line tables only: the sanitizer's reports keep file and line, and the build stays quick.
cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_C_FLAGS="-fsanitize=thread" -DCMAKE_CXX_FLAGS="-fsanitize=thread" \
  -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" -DCMAKE_SHARED_LINKER_FLAGS="-fsanitize=thread" \
  -DHALVERN_BUILD_BENCH=OFF >"$build/tsan-configure.log" 2>&1 || {
  cat "$build/tsan-configure.log" >&2
  exit 1
}

echo "== build"
cmake --build "$build" -j "$jobs" --target "${suites[@]}"

export QT_QPA_PLATFORM=offscreen
# With TZ unset, glibc's mktime reads the zone again on every call, freeing and copying its name
# under a lock of its own that the sanitizer cannot see; Qt's local-time conversions on two
# threads then look like a race inside glibc. The same zone named in TZ is read once.
export TZ="${TZ:-:/etc/localtime}"
# Cases that start a program are left out: Qt starts it through a child that shares the test's
# memory until it executes the program, and the sanitizer's fork handling, run in that child,
# marks the test process itself as a forked child, which then dies at its next new thread. They
# run in the normal build.
export HALVERN_TSAN_FILTER="${HALVERN_TSAN_FILTER:--Process.*:SingleInstance.TheLockTellsWhetherItsOwnerStillRuns:RelaunchTest.*:StandinAuthExecutable.*:TaskListKill.*:FolderResumeKill.*:UploadKillTest.*:FolderUploadKillTest.*:FileServiceTest.ANewProcessOnTheSameHomeReadsTheSavedCache:DownloadOperationTest.AKilledDownloadStartedAgainEndsWithTheRightBytes:SingleStreamDownloadTest.AKilledDownloadResumesInANewOperation:FolderDownloadTest.AKilledFolderDownloadResumesAndCompletesAfterARestart}"
# exitcode: a report fails the suite even when every case passed. second_deadlock_stack and a
# longer history give both stacks of a report.
export TSAN_OPTIONS="suppressions=$root/tests/tsan.supp halt_on_error=0 exitcode=66 second_deadlock_stack=1 history_size=4 report_signal_unsafe=0"

logs="$build/tsan-logs"
rm -rf "$logs"
mkdir -p "$logs"

# run SUITE: the suite whole from its own folder (where CTest runs it too), output in its log.
run() {
  local suite="$1"
  local binary
  binary="$(find "$build/tests" -type f -name "$suite" -perm -u+x | head -1)"
  if [[ -z "$binary" ]]; then
    echo "$suite: not built" >"$logs/$suite.log"
    return 1
  fi
  (cd "$(dirname "$binary")" && timeout 1800 "$binary" --gtest_filter="$HALVERN_TSAN_FILTER") >"$logs/$suite.log" 2>&1
}
export -f run
export build logs

echo "== run ${#suites[@]} suites whole, $runs at a time"
status=0
printf '%s\n' "${suites[@]}" | xargs -P "$runs" -I{} bash -c 'if run {}; then echo "{}: passed"; else echo "{}: FAILED (exit $?)"; fi' \
  | tee "$logs/summary.txt"
for suite in "${suites[@]}"; do
  if ! grep -qx "$suite: passed" "$logs/summary.txt"; then
    status=1
    echo "---- $suite ($logs/$suite.log)" >&2
    # The reports first, then the end of the run.
    grep -n -A40 "WARNING: ThreadSanitizer" "$logs/$suite.log" | head -200 >&2 || true
    tail -40 "$logs/$suite.log" >&2
  fi
done
reports=$(cat "$logs"/*.log | grep -c "WARNING: ThreadSanitizer" || true)
echo "check-tsan: $reports reports"
[[ $status -eq 0 ]] && echo "check-tsan: all good"
exit "$status"
