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
. "$(dirname "$0")/nginx_bench.sh"
bench_setup halvern-dl-bench "$SIZE_MIB"
PORT=$(free_port)
nginx_start "server { listen 127.0.0.1:$PORT; root $WORK/www; }"
URL="http://127.0.0.1:$PORT/blob.bin"
nginx_wait "$URL"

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
