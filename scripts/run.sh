#!/usr/bin/env bash
# Installs what is missing, builds Halvern, starts the local stand-in service and the
# application pointed at it. Without a display it runs under Xvfb and says so.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
bash scripts/build.sh
build="${HALVERN_BUILD_DIR:-build}"

envfile="$(mktemp)"
"$build/tools/standin/halvern-standin" --env-file "$envfile" >/dev/null &
standin=$!
trap 'kill $standin 2>/dev/null || true; rm -f "$envfile"' EXIT
for _ in $(seq 50); do [ -s "$envfile" ] && break; sleep 0.1; done
set -a; . "$envfile"; set +a
echo "Stand-in service running (pid $standin); host addresses:"
sed 's/^/  /' "$envfile"

app="$build/Halvern/bin/Halvern"
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  echo "No display found: running Halvern under Xvfb (xvfb-run)."
  xvfb-run -a -s "-screen 0 1440x900x24" "$app" "$@"
else
  "$app" "$@"
fi
