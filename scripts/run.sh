#!/usr/bin/env bash
# Installs what is missing, builds the application and the local stand-in service (nothing else),
# starts the stand-in and the application pointed at it. Without a display it runs under Xvfb and
# says so. HALVERN_JOBS sets the number of parallel compile jobs.
#
#   scripts/run.sh [--fresh] [APPLICATION ARGUMENTS...]
#
# The stand-in keeps its drive in $build/run/standin (seeded with a demo tree on the first run),
# and the application gets a home of its own, $build/run/home (HOME and the XDG folders; its
# Documents and Downloads are there). --fresh (or HALVERN_RUN_FRESH=1) empties both first.
# HALVERN_RUN_REAL_HOME=1 leaves the application the real home. HALVERN_STANDIN_AUTO_CONFIRM is
# the number of seconds after which the stand-in confirms a login QR code by itself (default 5;
# 0: never, to try the other sign-ins).
#
# Stop it by closing its window, with 退出 Halvern (Ctrl+Q) in its menu, or with Ctrl+C here. The
# exit status is that of the application that ended last: after a sign-in the application starts
# a new instance of itself, and the status is that instance's. When the application is killed
# instead, the stand-in and the display stay, and a line says how to start it again.
set -euo pipefail
cd "$(dirname "$0")/.."

fresh="${HALVERN_RUN_FRESH:-0}"
args=()
for arg in "$@"; do
  if [ "$arg" = --fresh ]; then fresh=1; else args+=("$arg"); fi
done
auto_confirm="${HALVERN_STANDIN_AUTO_CONFIRM:-5}"
if ! [[ "$auto_confirm" =~ ^[0-9]+([.][0-9]+)?$ ]]; then
  echo "run.sh: HALVERN_STANDIN_AUTO_CONFIRM must be a number of seconds (0: never)" >&2
  exit 2
fi

if [ -z "${HALVERN_RUN_SKIP_BUILD:-}" ]; then
  bash scripts/install-deps.sh
  bash scripts/build.sh Halvern halvern-standin halvern-last-exit ecvexo_standin
fi
build="${HALVERN_BUILD_DIR:-build}"
build="$(cd "$build" && pwd)"
app="${HALVERN_RUN_APP:-$build/Halvern/bin/Halvern}"

# Everything of a run lives here and stays for the next one.
run="${HALVERN_RUN_DIR:-$build/run}"
if [ "$fresh" = 1 ]; then
  echo "Starting from a new seed: emptying $run"
  rm -rf "$run"
fi
datadir="$run/standin"
home="$run/home"
mkdir -p "$datadir" "$home"
envfile="$run/standin.env"
keyfile="$run/m-key"
rm -f "$envfile"

pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -f "$envfile" "$keyfile" "$keyfile.tmp" "$run/restart-halvern.sh" "$run/authorities.pem"
}
trap cleanup EXIT
# Ctrl+C reaches the application and this script alike: the script then ends the whole run.
# A restarted instance that quit normally ends it with SIGUSR1.
interrupted=0
trap 'interrupted=1' INT
trap 'interrupted=1; exit 143' TERM
trap 'interrupted=1; status=0' USR1

# The stand-in's messages (the SMS codes among them) go to this terminal and to
# $build/halvern-standin.log. It writes its drive to $datadir/drive.json every few seconds.
standin_log="$build/halvern-standin.log"
confirm=()
if [ "$auto_confirm" != 0 ]; then confirm=(--auto-confirm-qr "$auto_confirm"); fi
# The encoding library is the stand-in's own (a development build looks for it in
# HALVERN_DEV_FRAMEWORKS_DIR first); it hands the client's M key to the stand-in through a file.
export HALVERN_DEV_FRAMEWORKS_DIR="$build/tools/ecvexo" HALVERN_STANDIN_MKEY_FILE="$keyfile"
# The pages the application always asks for over https (the main window's web pages, the chat
# and the video shelf) are served over https, at 127.0.0.2.
# HALVERN_STANDIN_OPTIONS adds options of its own (see tools/standin/main.cpp).
# shellcheck disable=SC2086
"$build/tools/standin/halvern-standin" --env-file "$envfile" --data "$datadir" --demo-drive "${confirm[@]}" \
  --m-key-file "$keyfile" --https-roles album,credentials,vip,site,message,videoshelf ${HALVERN_STANDIN_OPTIONS:-} \
  > /dev/null 2> >(tee "$standin_log" >&2) &
pids+=($!)
# The first run writes the demo drive's large file before it serves.
for _ in $(seq 600); do
  [ -s "$envfile" ] && break
  kill -0 "${pids[0]}" 2>/dev/null || { echo "run.sh: the stand-in did not start (see $standin_log)" >&2; exit 1; }
  sleep 0.1
done
[ -s "$envfile" ] || { echo "run.sh: the stand-in did not start within a minute" >&2; exit 1; }
set -a; . "$envfile"; set +a
# The stand-in's object store and its web pages speak https with certificates of two authorities
# of its own: for this run, the application trusts them besides the system's.
authorities="$run/authorities.pem"
cat "$datadir/upload-certificates/authority.pem" "$datadir/page-certificates/authority.pem" >"$authorities"
export SSL_CERT_FILE="$authorities"
echo "Stand-in service running (pid ${pids[0]}), its drive kept in $datadir; host addresses:"
sed 's/^/  /' "$envfile"
echo "SMS codes appear here and in $standin_log as \"[standin] SMS code for <number> (<country>): <code>\"."
if [ "$auto_confirm" = 0 ]; then
  echo "QR codes are not confirmed by themselves (HALVERN_STANDIN_AUTO_CONFIRM=0): sign in by SMS or password."
else
  echo "The stand-in confirms a login QR code by itself after $auto_confirm s (HALVERN_STANDIN_AUTO_CONFIRM=0 turns that off)."
fi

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

if [ "${HALVERN_RUN_REAL_HOME:-0}" = 1 ]; then
  echo "Halvern uses your own home (HALVERN_RUN_REAL_HOME=1): $HOME"
  echo "  (its web engine does not trust the stand-in's pages there: the web pages show a certificate error)"
else
  export HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_STATE_HOME="$home/.local/state"
  mkdir -p "$XDG_CONFIG_HOME" "$XDG_DATA_HOME" "$XDG_CACHE_HOME" "$XDG_STATE_HOME" "$home/Documents" "$home/Downloads"
  printf 'XDG_DOCUMENTS_DIR="%s"\nXDG_DOWNLOAD_DIR="%s"\n' "$home/Documents" "$home/Downloads" >"$XDG_CONFIG_HOME/user-dirs.dirs"
  # The web engine checks certificates against the home's own certificate store (NSS), not
  # SSL_CERT_FILE: the store of this home trusts the pages' authority of this run.
  nssdb="$home/.pki/nssdb"
  rm -rf "$nssdb"
  mkdir -p "$nssdb"
  if ! { certutil -N -d "sql:$nssdb" --empty-password &&
         certutil -A -d "sql:$nssdb" -t "C,," -n "Halvern stand-in pages" -i "$datadir/page-certificates/authority.pem"; } >/dev/null 2>&1; then
    echo "run.sh: could not trust the stand-in's pages in $nssdb: the web pages will not load" >&2
  fi
  echo "Halvern's home for this run (settings, data, Documents, Downloads): $home"
  echo "  (HALVERN_RUN_REAL_HOME=1 uses your own; --fresh empties it with the stand-in's drive)"
fi

# The web engine's sandbox refuses to run as root (the engine then ends the application at its
# first web page): for root, the engine runs without it.
if [ "$(id -u)" = 0 ] && [ -z "${QTWEBENGINE_DISABLE_SANDBOX:-}" ]; then
  export QTWEBENGINE_DISABLE_SANDBOX=1
  echo "Running as root: the web pages run without the web engine's sandbox (QTWEBENGINE_DISABLE_SANDBOX=1)."
fi

# The wrapper stays until the relaunched instance has ended too and gives its exit status.
# Without a session bus the application would start one itself, and that bus would outlive it
# (the wrapper waits for everything the application leaves behind): give it one that ends with it.
session=()
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null 2>&1; then
  session=(dbus-run-session --)
fi
# The same start, for a second terminal once the application was killed: a normal quit of that
# instance ends this run too.
restart="$run/restart-halvern.sh"
{
  echo "#!/usr/bin/env bash"
  echo "# Starts Halvern again against the stand-in and display of the run.sh that wrote this file."
  for name in $(sed -n 's/^\([A-Z_][A-Z0-9_]*\)=.*/\1/p' "$envfile") SSL_CERT_FILE DISPLAY HOME XDG_CONFIG_HOME XDG_DATA_HOME \
      XDG_CACHE_HOME XDG_STATE_HOME HALVERN_DEV_FRAMEWORKS_DIR HALVERN_STANDIN_MKEY_FILE QTWEBENGINE_DISABLE_SANDBOX; do
    [ -n "${!name+x}" ] && printf 'export %s=%q\n' "$name" "${!name}"
  done
  echo "status=0"
  printf '%q ' "${session[@]}" "$build/tools/lastexit/halvern-last-exit" "$app"
  echo '"$@" || status=$?'
  printf 'if [ "$status" -lt 128 ]; then kill -USR1 %d 2>/dev/null || true; fi\nexit "$status"\n' "$$"
} >"$restart"
chmod +x "$restart"

echo "Stop Halvern by closing its window, with 退出 Halvern (Ctrl+Q), or with Ctrl+C here."
status=0
"${session[@]}" "$build/tools/lastexit/halvern-last-exit" "$app" "${args[@]}" || status=$?
if [ "$interrupted" = 0 ] && [ "$status" -ge 128 ]; then
  echo "Halvern was ended by signal $((status - 128)); the stand-in and the display stay up. Start it again with"
  echo "    bash $restart"
  echo "(a normal quit of that instance ends this run too), or press Ctrl+C here to stop everything."
  while [ "$interrupted" = 0 ] && kill -0 "${pids[0]}" 2>/dev/null; do sleep 1 & wait $! || true; done
fi
exit "$status"
