#!/usr/bin/env bash
# Installs what is missing, builds Halvern, starts the local stand-in service and the
# application pointed at it. Without a display it runs under Xvfb and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build="${HALVERN_BUILD_DIR:-build}"

envfile="$(mktemp)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -f "$envfile"
}
trap cleanup EXIT
# The stand-in confirms every QR code by itself after a few seconds, as a phone would.
"$build/tools/standin/halvern-standin" --env-file "$envfile" --auto-confirm-qr 5 >/dev/null &
pids+=($!)
for _ in $(seq 50); do [ -s "$envfile" ] && break; sleep 0.1; done
set -a; . "$envfile"; set +a
echo "Stand-in service running (pid ${pids[0]}); host addresses:"
sed 's/^/  /' "$envfile"

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running Halvern under Xvfb."
  displayfile="$(mktemp)"
  Xvfb -displayfd 3 -screen 0 1440x900x24 -nolisten tcp 3>"$displayfile" >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 50); do [ -s "$displayfile" ] && break; sleep 0.1; done
  export DISPLAY=":$(head -n1 "$displayfile")"
  rm -f "$displayfile"
  echo "Xvfb display $DISPLAY"
fi

app="$build/Halvern/bin/Halvern"
status=0
"$app" "$@" || status=$?

# A sign-in relaunches the application: the first process ends and a new one takes over the
# single-instance lock. Stay (and keep the stand-in and the display) while an instance runs.
lock="${TMPDIR:-/tmp}/com.vexo.Halvern-MacOS.lock"
for _ in $(seq 100); do [ -f "$lock" ] && break; sleep 0.1; done
while [ -f "$lock" ] && kill -0 "$(head -n1 "$lock" 2>/dev/null || echo 0)" 2>/dev/null; do sleep 1; done
exit "$status"
