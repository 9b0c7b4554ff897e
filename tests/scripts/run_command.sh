#!/usr/bin/env bash
# scripts/run.sh as a newcomer meets it, with the application already built: a fresh run seeds
# the drive, signs in by the QR code the stand-in confirms and lists the seeded root; when the
# application is killed the stand-in and display stay and the line to start it again is printed;
# the web pages are served over https, with an authority the run's home trusts;
# Ctrl+C then ends the whole run, and the drive stays for the next one.
#   run_command.sh SOURCE_DIR BUILD_DIR
set -euo pipefail
source_dir="$1"
build_dir="$2"
work="$(mktemp -d)"
out="$work/run.out"
summary="$work/requests.txt"
group=""
finish() {
  # Whatever the outcome, nothing of the run is left behind.
  [ -n "$group" ] && kill -KILL -- "-$group" 2>/dev/null
  rm -rf "$work"
}
trap finish EXIT
fail() {
  echo "FAILED: $*" >&2
  echo "---- run.sh said:" >&2
  cat "$out" >&2 || true
  exit 1
}
# wait_for WHAT COMMAND...: polls the command every half second, for two minutes at most (the
# first run writes a 250 MiB sparse file and the application starts twice).
wait_for() {
  local what="$1"
  shift
  for _ in $(seq 240); do
    "$@" && return 0
    kill -0 "$group" 2>/dev/null || fail "run.sh ended while waiting for $what"
    sleep 0.5
  done
  fail "no $what within two minutes"
}

# In a session of its own, so that the test can press Ctrl+C (SIGINT to the whole group) as a
# terminal would. Without a display, as on a build machine: the run starts Xvfb.
(cd "$source_dir" && exec env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS \
  HALVERN_RUN_SKIP_BUILD=1 HALVERN_BUILD_DIR="$build_dir" HALVERN_RUN_DIR="$work/run" \
  HALVERN_STANDIN_AUTO_CONFIRM=0.5 HALVERN_STANDIN_OPTIONS="--request-summary $summary" \
  setsid bash scripts/run.sh --fresh) >"$out" 2>&1 </dev/null &
group=$!

wait_for "seeded drive" grep -q "seeded the demo drive" "$out"
wait_for "line naming the run's home" grep -q "Halvern's home for this run.*$work/run/home" "$out"
wait_for "listing of the drive" grep -Eq " webapi GET /files$" "$summary"
wait_for "storage figures" grep -Eq " proapi GET /ios/" "$summary" # /ios/2.0/user/count_space_nums, summed by its first segment
[ -d "$work/run/home/.config" ] || fail "the application's settings are not in the run's home"
# The pages the application always asks for over https are served so, and the run home's
# certificate store (the web engine's) trusts their authority.
grep -q "HALVERN_HOST_SITE=https://" "$out" || fail "the site's pages are not served over https"
certutil -L -d "sql:$work/run/home/.pki/nssdb" | grep -q "Halvern stand-in pages" ||
  fail "the run's home does not trust the pages' authority"

# The application killed: the stand-in and the display stay, and say how to start it again.
# The instance started after the sign-in may have left the group: it is a descendant of the
# wrapper (its child once the first instance has gone, its grandchild until then).
wrapper=$(pgrep -g "$group" "^halvern-last-ex" | head -n1) || fail "no wrapper in the run's group"
descendants() {
  local pid
  for pid in $(pgrep -P "$1"); do
    echo "$pid"
    descendants "$pid"
  done
}
# The kill comes once the sign-in's relaunch is over: the instance started by it runs alone. A
# kill while the first instance was handing over could let an instance end on its own last, and
# the run would then end as after a quit.
relaunched_alone() {
  local pid instances=0 relaunched=0
  for pid in $(descendants "$wrapper"); do
    [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Halvern ] || continue
    instances=$((instances + 1))
    tr '\0' ' ' <"/proc/$pid/cmdline" 2>/dev/null | grep -q -- "--relaunched-from " && relaunched=1
  done
  [ "$instances" = 1 ] && [ "$relaunched" = 1 ]
}
wait_for "the instance the sign-in started, alone" relaunched_alone
app_pids=""
for pid in $(descendants "$wrapper"); do
  [ "$(cat "/proc/$pid/comm" 2>/dev/null)" = Halvern ] && app_pids="$app_pids $pid"
done
[ -n "$app_pids" ] || fail "no application process below the wrapper"
kill -KILL $app_pids
# An instance caught relaunching itself may have started its successor just now, which then no
# longer hangs below the wrapper: it names its parent on its command line.
for _ in $(seq 10); do
  for pid in $app_pids; do
    for successor in $(pgrep -f -- "--relaunched-from $pid\$" || true); do
      kill -KILL "$successor" 2>/dev/null && app_pids="$app_pids $successor"
    done
  done
  sleep 0.3
done
wait_for "line to start again" grep -q "bash $work/run/restart-halvern.sh" "$out"
standin=$(pgrep -g "$group" -x halvern-standin) || fail "the stand-in ended with the application"
pgrep -g "$group" -x Xvfb >/dev/null || fail "the display ended with the application"
[ -x "$work/run/restart-halvern.sh" ] || fail "no script to start the application again"

# Ctrl+C ends everything; the drive is kept for the next run.
kill -INT -- "-$group"
for _ in $(seq 60); do kill -0 "$group" 2>/dev/null || break; sleep 0.5; done
kill -0 "$group" 2>/dev/null && fail "run.sh still runs after Ctrl+C"
# What is left ends within moments (a process substitution's tee may still be reaped).
for _ in $(seq 20); do pgrep -g "$group" >/dev/null || break; sleep 0.5; done
pgrep -g "$group" >/dev/null && fail "processes of the run outlived it: $(pgrep -g "$group" -a)"
kill -0 "$standin" 2>/dev/null && fail "the stand-in outlived the run"
for pid in $app_pids; do kill -0 "$pid" 2>/dev/null && fail "the application outlived the run"; done
group=""
[ -s "$work/run/standin/drive.json" ] || fail "the drive was not kept"
[ ! -e "$work/run/restart-halvern.sh" ] || fail "the restart script outlived its run"
echo "run.sh: seeded, listed, kept alive after a kill, stopped by Ctrl+C"
