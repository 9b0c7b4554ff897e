#!/usr/bin/env bash
# Start-up time: from the start of the process to a visible login window, against a minimal Qt
# window in the same run, under Xvfb with the stand-in service on 127.0.0.1.
#
#   bench/startup_vs_qt.sh [build-dir] [runs]
#
# Each run starts the application in a fresh home (so it shows the login window), the minimal
# window and the minimal window with two lines of Chinese text, in turn; the medians and the
# ratios to the minimal window are printed. The target is a ratio of 1.5 or less. The text window's
# ratio is the floor under it: what loading the font database and the two Chinese faces costs any
# window; the login window's time against the text window's is printed too (aim: 1.3 or less).
# The launch floor is the text window made to do first what the launch must do before any window
# shows: load the libraries the application loads before `main` (network, SVG, keychain,
# property list) and wait for the answer of the version service's forced-upgrade check
# (sent here to the stand-in); it is timed with the libraries alone and with the request, and the
# login window is set against it too. Needs the targets Halvern, halvern-standin,
# startup_window_shown, startup_minimal_window, startup_minimal_text_window and
# startup_launch_floor_window.
set -euo pipefail

# A desktop session has a session bus; without one both programs would also pay for D-Bus's
# autolaunch when Qt looks for accessibility and global menus. Run inside a private one.
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  exec dbus-run-session -- "$0" "$@" 2> >(grep -v "Failed to set fd limit" >&2)
fi

build="${1:-build}"
runs="${2:-7}"
probe="$build/bench/startup_window_shown"
minimal="$build/bench/startup_minimal_window"
text="$build/bench/startup_minimal_text_window"
floor="$build/bench/startup_launch_floor_window"
app="$build/Halvern/bin/Halvern"
standin="$build/tools/standin/halvern-standin"
for f in "$probe" "$minimal" "$text" "$floor" "$app" "$standin"; do
  [ -x "$f" ] || { echo "missing $f (build it first)" >&2; exit 1; }
done

work="$(mktemp -d "${TMPDIR:-/tmp}/halvern-startup.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

"$standin" --env-file "$work/standin.env" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/standin.env" ] && break; sleep 0.05; done
set -a; . "$work/standin.env"; set +a

Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
export DISPLAY=":$(head -n1 "$work/display")"
export QT_QPA_PLATFORM=xcb
unset WAYLAND_DISPLAY

# One application start in a home of its own.
run_app() {
  local home="$work/home-$1"
  mkdir -p "$home/run" && chmod 700 "$home/run"
  HOME="$home" XDG_RUNTIME_DIR="$home/run" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" TMPDIR="$home" QT_LOGGING_RULES="halvern.*=false" \
    "$probe" "$app" 2>/dev/null
}

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

# A first start of each warms the file cache; it is not counted.
run_app warm >/dev/null || true
"$probe" "$minimal" >/dev/null 2>&1 || true
"$probe" "$text" >/dev/null 2>&1 || true
"$probe" "$floor" >/dev/null 2>&1 || true

: >"$work/app.times"
: >"$work/qt.times"
: >"$work/text.times"
: >"$work/libs.times"
: >"$work/floor.times"
: >"$work/pairs"
for i in $(seq "$runs"); do
  app_time="$(run_app "$i" || true)"
  [ -n "$app_time" ] && echo "$app_time" >>"$work/app.times"
  "$probe" "$minimal" 2>/dev/null >>"$work/qt.times"
  text_time="$("$probe" "$text" 2>/dev/null || true)"
  [ -n "$text_time" ] && echo "$text_time" >>"$work/text.times"
  # The two starts of one run, a few seconds apart, meet the same load on the machine.
  [ -n "$app_time" ] && [ -n "$text_time" ] && echo "$app_time $text_time" >>"$work/pairs"
  "$probe" "$floor" --without-request 2>/dev/null >>"$work/libs.times"
  "$probe" "$floor" 2>/dev/null >>"$work/floor.times"
done

app_median="$(median <"$work/app.times")"
qt_median="$(median <"$work/qt.times")"
text_median="$(median <"$work/text.times")"
libs_median="$(median <"$work/libs.times")"
floor_median="$(median <"$work/floor.times")"
echo "Halvern login window: $(tr '\n' ' ' <"$work/app.times")s -> median ${app_median}s"
echo "minimal Qt window:    $(tr '\n' ' ' <"$work/qt.times")s -> median ${qt_median}s"
echo "  with Chinese text:  $(tr '\n' ' ' <"$work/text.times")s -> median ${text_median}s"
echo "  and the libraries:  $(tr '\n' ' ' <"$work/libs.times")s -> median ${libs_median}s"
echo "  and the request:    $(tr '\n' ' ' <"$work/floor.times")s -> median ${floor_median}s"
awk -v a="$app_median" -v q="$qt_median" -v t="$text_median" -v l="$libs_median" -v f="$floor_median" \
  'BEGIN { printf "ratio: %.2f (target 1.50 or less); the text window alone: %.2f\n", a / q, t / q
           printf "against the window with the same Chinese text: %.2f (aim 1.30 or less)\n", a / t
           printf "the launch floor against the text window: %.2f with the libraries, %.2f with the request too\n", l / t, f / t
           printf "against the launch floor: %.2f\n", a / f }'
# The load of other programs on the machine moves both medians from one invocation to the next;
# the run-by-run ratio sets each login window against the text window started just after it.
paired="$(awk '{ print $1 / $2 }' "$work/pairs" | median | xargs -r printf "%.2f")"
echo "run by run, the login window against the text window started after it: median ${paired} ($(wc -l <"$work/pairs") runs)"
