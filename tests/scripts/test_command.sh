#!/usr/bin/env bash
# scripts/test.sh with its stages replaced by stand-ins that pass or fail as told: every stage
# runs even after a failure, the summary has one line per stage, and the status says whether
# any failed.
#   test_command.sh SOURCE_DIR
set -euo pipefail
source_dir="$1"
# The copies run in folders of their own, whatever build folders the caller's test run named.
unset HALVERN_BUILD_DIR HALVERN_TSAN_BUILD_DIR HALVERN_SANITIZE_BUILD_DIR HALVERN_TEST_JOBS
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# run NAME FAILING...: a copy of the script whose stages FAILING fail; output in $work/NAME.out.
run() {
  local name="$1"
  shift
  local tree="$work/$name"
  mkdir -p "$tree/scripts" "$tree/build"
  cp "$source_dir/scripts/test.sh" "$tree/scripts/"
  echo 'exit 0' >"$tree/scripts/install-deps.sh"
  for stage in layers fuzz tsan build; do
    local script
    case "$stage" in
      layers) script=check-layers.py ;;
      fuzz) script=check-fuzz.sh ;;
      tsan) script=check-tsan.sh ;;
      build) script=build.sh ;;
    esac
    local code=0
    [[ " $* " == *" $stage "* ]] && code=3
    if [ "$stage" = layers ]; then
      printf 'import pathlib, sys\npathlib.Path("%s/ran-layers").touch()\nsys.exit(%d)\n' "$tree" "$code" >"$tree/scripts/$script"
    elif [ "$stage" = tsan ]; then
      # The ThreadSanitizer stage's summary: two suites passed whole, one did not.
      printf 'touch "%s/ran-tsan"\nmkdir -p build-tsan/tsan-logs\nprintf "a_tests: passed\\nb_tests: FAILED (exit 66)\\nc_tests: passed\\n" >build-tsan/tsan-logs/summary.txt\n' \
        "$tree" >"$tree/scripts/$script"
      # The main build runs beside it: it shows up while this stage still runs.
      printf 'for i in $(seq 100); do [ -e "%s/ran-build" ] && break; sleep 0.1; done\n[ -e "%s/ran-build" ] && touch "%s/build-beside-tsan"\nexit %d\n' \
        "$tree" "$tree" "$tree" "$code" >>"$tree/scripts/$script"
    elif [ "$stage" = build ]; then
      printf 'echo "building at niceness $(nice)"\ntouch "%s/ran-build"\nexit %d\n' "$tree" "$code" >"$tree/scripts/$script"
    else
      printf 'touch "%s/ran-%s"\nexit %d\n' "$tree" "$stage" "$code" >"$tree/scripts/$script"
    fi
  done
  # ctest is the real one, in an empty build folder: a stand-in ctest on PATH says it ran.
  mkdir -p "$tree/bin"
  local ctest_code=0
  [[ " $* " == *" ctest "* ]] && ctest_code=8
  mkdir -p "$tree/tests"
  printf '# seconds\nSlowTest.Long 52\nSlowTest.Short 5\n' >"$tree/tests/slow-cases.txt"
  printf '#!/bin/sh\necho "$*" >"%s/ran-ctest"\ncp Testing/Temporary/CTestCostData.txt "%s/ctest-costs" 2>/dev/null\nexit %d\n' \
    "$tree" "$tree" "$ctest_code" >"$tree/bin/ctest"
  chmod +x "$tree/bin/ctest"
  # A build folder that has run the tests before keeps CTest's own record of their durations.
  if [ -n "${KNOWN_COSTS:-}" ]; then
    mkdir -p "$tree/build/Testing/Temporary"
    printf '%s\n' "$KNOWN_COSTS" >"$tree/build/Testing/Temporary/CTestCostData.txt"
  fi
  local status=0
  (cd "$tree" && PATH="$tree/bin:$PATH" HALVERN_JOBS=1 bash scripts/test.sh) >"$work/$name.out" 2>&1 || status=$?
  echo "$status"
}

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# expect NAME RESULTS...: RESULTS are "stage:passed", "stage:FAILED" or "stage:skipped".
expect() {
  local name="$1"
  shift
  local out="$work/$name.out"
  for row in "$@"; do
    local stage="${row%%:*}" result="${row#*:}"
    grep -Eq "^$stage +$result" "$out" || fail "$name: no summary line \"$stage $result\"" "$(cat "$out")"
    if [ "$result" != skipped ] && [ ! -e "$work/$name/ran-$stage" ]; then fail "$name: stage $stage did not run"; fi
  done
  [ "$(grep -c -E '^(layers|fuzz|tsan|build|ctest) ' "$out")" = 5 ] || fail "$name: not one summary line per stage"
}

status=$(run all-pass)
[ "$status" = 0 ] || fail "all-pass exits $status"
expect all-pass layers:passed fuzz:passed tsan:passed build:passed ctest:passed
# The suites that passed whole under ThreadSanitizer are not run whole again; the others are.
grep -q -- '-E ^(a_tests|c_tests)\\.whole\$' "$work/all-pass/ran-ctest" ||
  fail "all-pass: ctest ran with \"$(cat "$work/all-pass/ran-ctest")\""

# The main build started with the first stage, at the lowest priority; its output comes in its turn.
[ -e "$work/all-pass/build-beside-tsan" ] || fail "all-pass: the build did not run beside the ThreadSanitizer stage"
sed -n '/^==== build$/,/^==== ctest$/p' "$work/all-pass.out" | grep -q '^building at niceness 19$' ||
  fail "all-pass: the build's output is not in its own section, at niceness 19" "$(cat "$work/all-pass.out")"

# A build folder that never ran the tests starts the slow cases first; one that did keeps its record.
printf 'SlowTest.Long 1 52\nSlowTest.Short 1 5\n---\n' | cmp -s - "$work/all-pass/ctest-costs" ||
  fail "all-pass: CTest's durations were not made from the slow cases" "$(cat "$work/all-pass/ctest-costs" 2>&1)"
status=$(KNOWN_COSTS=$'SlowTest.Long 4 61\n---' run known-costs)
[ "$status" = 0 ] || fail "known-costs exits $status"
printf 'SlowTest.Long 4 61\n---\n' | cmp -s - "$work/known-costs/ctest-costs" ||
  fail "known-costs: CTest's own durations were replaced" "$(cat "$work/known-costs/ctest-costs" 2>&1)"

status=$(run early-failures layers tsan)
[ "$status" = 1 ] || fail "early-failures exits $status"
expect early-failures "layers:FAILED \(exit 3\)" fuzz:passed "tsan:FAILED \(exit 3\)" build:passed ctest:passed
# A failed ThreadSanitizer stage leaves every suite to be run whole.
! grep -q -- '-E' "$work/early-failures/ran-ctest" || fail "early-failures: ctest skipped whole runs"

status=$(run last-fails ctest)
[ "$status" = 1 ] || fail "last-fails exits $status"
expect last-fails layers:passed "ctest:FAILED \(exit 8\)"

status=$(run build-fails build)
[ "$status" = 1 ] || fail "build-fails exits $status"
expect build-fails "build:FAILED" "ctest:skipped"
[ ! -e "$work/build-fails/ran-ctest" ] || fail "build-fails: ctest ran on a failed build"

echo "test.sh: every stage runs, one summary line each, the status tells"
