#!/bin/sh
# Compares the URL session's download throughput with curl's on the same loopback file.
#
#   bench/download_vs_curl.sh [build-dir] [size-in-MiB]
#
# Creates a file (1 GiB by default) in a temporary folder, serves it with nginx (Debian's package;
# `apt-get install -y nginx`) on a free loopback port, downloads it three times with `curl -o` and
# three times with bench_download into the same folder, and prints the best throughput of each and
# their ratio.
set -eu

BUILD=${1:-build}
SIZE_MIB=${2:-1024}
BENCH="$BUILD/bench/bench_download"
[ -x "$BENCH" ] || { echo "bench_download not found at $BENCH (build the bench_download target)" >&2; exit 1; }
command -v nginx >/dev/null 2>&1 || [ -x /usr/sbin/nginx ] || { echo "nginx is not installed" >&2; exit 1; }
NGINX=$(command -v nginx || echo /usr/sbin/nginx)

WORK=$(mktemp -d "${TMPDIR:-/tmp}/halvern-dl-bench.XXXXXX")
NGINX_PID=""
cleanup() {
    if [ -n "$NGINX_PID" ]; then kill "$NGINX_PID" 2>/dev/null || true; fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

mkdir -p "$WORK/www" "$WORK/logs" "$WORK/tmp" "$WORK/out"
head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$WORK/www/blob.bin"
# nginx's workers run as an unprivileged user when started by root: they must be able to read it.
chmod 755 "$WORK" "$WORK/www"
chmod 644 "$WORK/www/blob.bin"

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1]); s.close()')
cat > "$WORK/nginx.conf" <<CONF
worker_processes 1;
daemon off;
pid $WORK/nginx.pid;
error_log $WORK/logs/error.log warn;
events { worker_connections 64; }
http {
    access_log off;
    sendfile on;
    tcp_nopush on;
    client_body_temp_path $WORK/tmp/body;
    proxy_temp_path $WORK/tmp/proxy;
    fastcgi_temp_path $WORK/tmp/fastcgi;
    uwsgi_temp_path $WORK/tmp/uwsgi;
    scgi_temp_path $WORK/tmp/scgi;
    server {
        listen 127.0.0.1:$PORT;
        root $WORK/www;
    }
}
CONF
"$NGINX" -p "$WORK" -c "$WORK/nginx.conf" &
NGINX_PID=$!
URL="http://127.0.0.1:$PORT/blob.bin"
for _ in 1 2 3 4 5 6 7 8 9 10; do
    [ "$(curl -s -o /dev/null -w '%{http_code}' -r 0-0 "$URL" || true)" = 206 ] && break
    sleep 0.2
done

best_curl=0
for _ in 1 2 3; do
    speed=$(curl -s -o "$WORK/out/curl.bin" -w '%{speed_download}' "$URL")
    best_curl=$(python3 -c "print(max($best_curl, $speed))")
    rm -f "$WORK/out/curl.bin"
done

# The session writes its temporary file under TMPDIR: the same folder as curl's output.
json=$(TMPDIR="$WORK/out" "$BENCH" "$URL" --benchmark_format=json --benchmark_repetitions=1 2>/dev/null)
best_session=$(printf '%s' "$json" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(max(b.get("bytes_per_second",0) for b in d["benchmarks"]))')

python3 - "$best_curl" "$best_session" "$SIZE_MIB" <<'PY'
import sys
curl, session, size = float(sys.argv[1]), float(sys.argv[2]), sys.argv[3]
mib = 1024 * 1024
print(f"file size:        {size} MiB")
print(f"curl -o:          {curl / mib:8.1f} MiB/s")
print(f"URL session:      {session / mib:8.1f} MiB/s")
print(f"session / curl:   {session / curl:8.3f}" if curl else "curl measured nothing")
PY
