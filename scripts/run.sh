#!/usr/bin/env bash
# Installs what is missing, builds the application and the local stand-in service (nothing else),
# starts the stand-in and the application pointed at it. Without a display it runs under Xvfb and
# says so. HALVERN_JOBS sets the number of parallel compile jobs.
#
# Stop it by closing its window, with 退出 Halvern (Ctrl+Q) in its menu, or with Ctrl+C here. The
# exit status is that of the application that ended last: after a sign-in the application starts
# a new instance of itself, and the status is that instance's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh Halvern halvern-standin halvern-last-exit ecvexo_standin
build="${HALVERN_BUILD_DIR:-build}"

envfile="$(mktemp)"
datadir="$(mktemp -d)"
keyfile="$(mktemp)"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$envfile" "$datadir" "$keyfile" "$keyfile.tmp"
}
trap cleanup EXIT
# The stand-in confirms every QR code by itself after a few seconds, as a phone would. Its
# messages (the SMS codes among them) go to this terminal and to $build/halvern-standin.log.
standin_log="$build/halvern-standin.log"
# The encoding library is the stand-in's own (a development build looks for it in
# HALVERN_DEV_FRAMEWORKS_DIR first); it hands the client's M key to the stand-in through a file.
export HALVERN_DEV_FRAMEWORKS_DIR="$(cd "$build/tools/ecvexo" && pwd)" HALVERN_STANDIN_MKEY_FILE="$keyfile"
"$build/tools/standin/halvern-standin" --env-file "$envfile" --data "$datadir" --auto-confirm-qr 5 \
  --m-key-file "$keyfile" \
  > /dev/null 2> >(tee "$standin_log" >&2) &
pids+=($!)
for _ in $(seq 50); do [ -s "$envfile" ] && break; sleep 0.1; done
set -a; . "$envfile"; set +a
# The stand-in's object store speaks https with a certificate of its own authority: the
# application trusts that authority (and only it) for this run.
export SSL_CERT_FILE="$datadir/upload-certificates/authority.pem"
echo "Stand-in service running (pid ${pids[0]}); host addresses:"
sed 's/^/  /' "$envfile"
echo "SMS codes appear here and in $standin_log as \"[standin] SMS code for <number> (<country>): <code>\"."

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

echo "Stop Halvern by closing its window, with 退出 Halvern (Ctrl+Q), or with Ctrl+C here."
# The wrapper stays until the relaunched instance has ended too and gives its exit status.
# Without a session bus the application would start one itself, and that bus would outlive it
# (the wrapper waits for everything the application leaves behind): give it one that ends with it.
session=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null 2>&1; then
  session=(dbus-run-session --)
fi
status=0
"${session[@]}" "$build/tools/lastexit/halvern-last-exit" "$build/Halvern/bin/Halvern" "$@" || status=$?
exit "$status"
