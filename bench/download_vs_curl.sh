#!/bin/sh
# Compares the URL session's download throughput and CPU time with curl's on the same loopback
# file, for both HTTP transports of the session.
#
#   bench/download_vs_curl.sh [build-dir] [size-in-MiB] [rounds]
#
# Creates a file (1 GiB by default) in a temporary folder, serves it with nginx (Debian's package;
# `apt-get install -y nginx`) on a free loopback port. Each round (3 by default) downloads it once
# with `curl -o`, then with bench_download (three downloads in one process) over Qt's HTTP
# implementation (HALVERN_HTTP_TRANSPORT=qt) and over the direct transport, one after another and
# into the same folder, each under GNU time. Prints the median throughput and CPU seconds (user +
# system) per download of each, and their ratios to curl's.
set -eu

BUILD=${1:-build}
SIZE_MIB=${2:-1024}
ROUNDS=${3:-3}
BENCH="$BUILD/bench/bench_download"
[ -x "$BENCH" ] || { echo "bench_download not found at $BENCH (build the bench_download target)" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
. "$(dirname "$0")/nginx_bench.sh"
bench_setup halvern-dl-bench "$SIZE_MIB"
PORT=$(free_port)
nginx_start "server { listen 127.0.0.1:$PORT; root $WORK/www; }"
URL="http://127.0.0.1:$PORT/blob.bin"
nginx_wait "$URL"

cpu_of() { # user + system seconds of a GNU time -v report
    awk -F': ' '/User time/ { u = $2 } /System time/ { s = $2 } END { printf "%s\n", u + s }' "$1"
}

: > "$WORK/results"
for round in $(seq 1 "$ROUNDS"); do
    speed=$(/usr/bin/time -v -o "$WORK/curl.time" curl -s -o "$WORK/out/curl.bin" -w '%{speed_download}' "$URL")
    rm -f "$WORK/out/curl.bin"
    echo "curl $speed $(cpu_of "$WORK/curl.time")" >> "$WORK/results"
    for transport in qt direct; do
        # The session writes its temporary file under TMPDIR: the same folder as curl's output.
        json=$(HALVERN_HTTP_TRANSPORT=$transport TMPDIR="$WORK/out" /usr/bin/time -v -o "$WORK/session.time" \
            "$BENCH" "$URL" --benchmark_format=json --benchmark_repetitions=1 2>/dev/null)
        speed=$(printf '%s' "$json" | python3 -c 'import json,sys; d=json.load(sys.stdin); print(max(b.get("bytes_per_second",0) for b in d["benchmarks"]))')
        cpu=$(python3 -c "print($(cpu_of "$WORK/session.time") / 3)") # three downloads per run
        echo "$transport $speed $cpu" >> "$WORK/results"
    done
done

python3 - "$WORK/results" "$SIZE_MIB" "$ROUNDS" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, speed, cpu = line.split()
    rows.setdefault(name, []).append((float(speed), float(cpu)))
mib = 1024 * 1024
speed = {k: statistics.median(s for s, _ in v) for k, v in rows.items()}
cpu = {k: statistics.median(c for _, c in v) for k, v in rows.items()}
print(f"file size: {sys.argv[2]} MiB, {sys.argv[3]} rounds, medians per download")
for name, values in rows.items():
    print(f"  {name:7s} " + "  ".join(f"{s / mib:7.1f} MiB/s {c:5.2f} s" for s, c in values))
for name, label in (("curl", "curl -o"), ("qt", "session, Qt's HTTP"), ("direct", "session, direct")):
    line = f"{label:20s} {speed[name] / mib:8.1f} MiB/s  cpu {cpu[name]:6.2f} s"
    if name != "curl":
        line += f"   throughput x{speed[name] / speed['curl']:.3f}  cpu x{cpu[name] / cpu['curl']:.3f} of curl's"
    print(line)
PY
