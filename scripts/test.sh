#!/usr/bin/env bash
# Installs what is missing, builds everything but the benchmarks, and runs every test.
# Every stage runs even when an earlier one failed; the end prints one line per stage (its result
# and time) and the exit status is non-zero when any stage failed.
#   scripts/test.sh [STAGE...]     stages: layers fuzz tsan build ctest (default: all, in this order)
# HALVERN_JOBS sets the number of parallel compile jobs (default: the number of processors), and
# HALVERN_TEST_JOBS the number of test processes at once (default: twice as many, and at least 8:
# the cases spend about three quarters of their time waiting on timers and sockets, so that on two
# cores 8 at once keep both busy, where 4 left them half idle). The ThreadSanitizer suites, busier
# and larger, run twice as many as the compile jobs at once unless HALVERN_TEST_JOBS is given.
set -uo pipefail
cd "$(dirname "$0")/.."
jobs="${HALVERN_JOBS:-$(nproc)}"
test_jobs="${HALVERN_TEST_JOBS:-$((2 * jobs > 8 ? 2 * jobs : 8))}"
tsan_jobs="${HALVERN_TEST_JOBS:-$((2 * jobs))}"
build="${HALVERN_BUILD_DIR:-build}"

stage_layers() {
  # Includes and links point down the layers only.
  python3 scripts/check-layers.py
}
stage_fuzz() {
  # The sanitizer build: libsigvexo's tests, then every fuzz target for a bounded time.
  HALVERN_JOBS="$jobs" bash scripts/check-fuzz.sh "${HALVERN_SANITIZE_BUILD_DIR:-build-sanitize}"
}
stage_tsan() {
  # The ThreadSanitizer build: the engine test suites, each run whole.
  HALVERN_JOBS="$jobs" HALVERN_TEST_JOBS="$tsan_jobs" bash scripts/check-tsan.sh "${HALVERN_TSAN_BUILD_DIR:-build-tsan}"
}
stage_build() {
  # Everything but the benchmarks (scripts/build.sh with no target builds those too).
  HALVERN_JOBS="$jobs" bash scripts/build.sh all
}
stage_ctest() {
  # Every case in a process of its own, and every suite whole (<suite>.whole). A case runs once: one
  # that fails on a busy machine has a fault to mend, in the test or in the code. A suite that the
  # ThreadSanitizer stage of this same run has just run whole, and passed, is not run whole again.
  local skip=() passed="" summary="${HALVERN_TSAN_BUILD_DIR:-build-tsan}/tsan-logs/summary.txt"
  if [ "${tsan_passed:-no}" = yes ] && [ -f "$summary" ]; then
    passed="$(sed -n 's/^\([a-z_]*\): passed$/\1/p' "$summary" | paste -sd'|')"
  fi
  if [ -n "$passed" ]; then
    skip=(-E "^($passed)\.whole\$")
    echo "ctest: run whole under ThreadSanitizer already: ${passed//|/ }"
  fi
  # CTest starts the cases that took longest in its last run first. A build folder that has never
  # run them has no such record: it gets one made from the slow cases of a two-core run, so that
  # those do not start last and run on alone at the end.
  local costs="$build/Testing/Temporary/CTestCostData.txt"
  if [ ! -f "$costs" ] && [ -f tests/slow-cases.txt ]; then
    mkdir -p "$(dirname "$costs")"
    { awk '!/^#/ && NF == 2 { print $1, 1, $2 }' tests/slow-cases.txt; echo ---; } >"$costs"
  fi
  local code=0
  (cd "$build" && QT_QPA_PLATFORM=offscreen ctest --output-on-failure -j"$test_jobs" --timeout 300 "${skip[@]}") || code=$?
  # A failing test's output can be thousands of lines up the log: a short account of each goes
  # after the summary, at the end of the log.
  if [ "$code" -ne 0 ]; then
    python3 scripts/ctest-failures.py "$build" >"$failures_file" 2>&1 || true
  fi
  return "$code"
}

all=(layers fuzz tsan build ctest)
stages=("${@:-${all[@]}}")
for stage in "${stages[@]}"; do
  if ! declare -F "stage_$stage" >/dev/null; then
    echo "test.sh: unknown stage \"$stage\" (stages: ${all[*]})" >&2
    exit 2
  fi
done

if ! bash scripts/install-deps.sh; then
  echo "test.sh: installing the dependencies failed" >&2
  exit 1
fi

# The main build does not wait for the sanitizer stages before it: it starts with them, at the
# lowest priority, and takes only the processor time they leave (their test runs wait on timers
# and sockets, their builds end on one link at a time). Its output is shown when its turn comes.
background_build=""
for stage in "${stages[@]}"; do
  case "$stage" in
    fuzz|tsan) [ -z "$background_build" ] && background_build=pending ;;
    build)
      if [ "$background_build" = pending ]; then
        build_log="$(mktemp)"
        (renice -n 19 "$BASHPID" >/dev/null; set -e; stage_build) >"$build_log" 2>&1 &
        background_build=$!
      fi
      break ;;
  esac
done
[ "$background_build" = pending ] && background_build=""

summary=()
failed=0
failures_file="$(mktemp)"
trap 'rm -f "$failures_file" ${build_log:+"$build_log"}' EXIT
for stage in "${stages[@]}"; do
  echo "==== $stage"
  start=$SECONDS
  code=""
  # A stage runs in a subshell of its own, so that a failing command ends that stage only (not
  # inside an if: there bash would ignore set -e).
  if [ "$stage" = ctest ] && [ "${built:-yes}" = no ]; then
    status="skipped (the build failed)"
    failed=1
  elif [ "$stage" = build ] && [ -n "$background_build" ]; then
    echo "(started with the first stage, at the lowest priority; the time below is the wait for it)"
    wait "$background_build"
    code=$?
    cat "$build_log"
  else
    (set -e; "stage_$stage")
    code=$?
  fi
  if [ -n "$code" ]; then
    [ "$stage" = tsan ] && [ "$code" -eq 0 ] && tsan_passed=yes
    if [ "$code" -eq 0 ]; then
      status="passed"
    else
      status="FAILED (exit $code)"
      failed=1
      [ "$stage" = build ] && built=no
    fi
  fi
  elapsed=$((SECONDS - start))
  summary+=("$(printf '%-7s %-28s %3dm%02ds' "$stage" "$status" $((elapsed / 60)) $((elapsed % 60)))")
done

echo "==== summary (load: $(cut -d' ' -f1-3 /proc/loadavg), $jobs build jobs, $test_jobs test jobs)"
printf '%s\n' "${summary[@]}"
if [ -s "$failures_file" ]; then
  echo "==== the tests that failed"
  cat "$failures_file"
fi
exit "$failed"
