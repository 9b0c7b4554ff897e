#!/bin/sh
# The update manager's package download against `curl -o` of the same address, with the client's
# peak RSS and the longest stall of its main loop.
#
#   bench/update_download_vs_curl.sh [build-dir] [sizes-in-MiB] [rounds]
#
# For each size (default "256 1024") the stand-in (bench_update_download serve, its own process)
# publishes a signed package of that size over https on 127.0.0.1. Each round (3 by default)
# downloads it once with `curl -o` (trusting the stand-in's certificates) and once with
# bench_update_download client (check, download, signature, verification: state 8), both into the
# same temporary folder, each file deleted right after. Prints the medians: curl's and the
# manager's throughput to the last byte, their ratio, the manager's time to a verified package,
# its peak RSS before and after the download, and the longest gap between two beats of a 1 ms
# timer on its main thread, beside the longest gap of the same timer in a process doing nothing
# else for as long (what the machine's load alone gives).
set -eu

BUILD=${1:-build}
SIZES=${2:-256 1024}
ROUNDS=${3:-3}
BENCH="$BUILD/bench/bench_update_download"
[ -x "$BENCH" ] || { echo "bench_update_download not found at $BENCH (build the bench_update_download target)" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/halvern-update-bench.XXXXXX")
SERVER=
cleanup() {
    [ -n "$SERVER" ] && kill "$SERVER" 2>/dev/null && wait "$SERVER" 2>/dev/null
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM
mkdir -p "$WORK/out" "$WORK/home"
: > "$WORK/results"

for size in $SIZES; do
    mkdir -p "$WORK/serve-$size"
    # Its own temporary folders inside ours: it is stopped with a signal and cannot remove them.
    TMPDIR="$WORK" "$BENCH" serve "$size" "$WORK/serve-$size" > "$WORK/serve-$size/log" 2>&1 &
    SERVER=$!
    while ! grep -q ready "$WORK/serve-$size/log" 2>/dev/null; do
        kill -0 "$SERVER" 2>/dev/null || { echo "the stand-in did not start" >&2; cat "$WORK/serve-$size/log" >&2; exit 1; }
        sleep 0.2
    done
    URL=$(cat "$WORK/serve-$size/url")
    for round in $(seq 1 "$ROUNDS"); do
        speed=$(curl -s --cacert "$WORK/serve-$size/certs.pem" -o "$WORK/out/curl.bin" -w '%{speed_download}' "$URL")
        rm -f "$WORK/out/curl.bin"
        echo "$size curl speed=$speed" >> "$WORK/results"
        # The manager writes under the cache home (HalvernUpdate): the same folder as curl's output.
        line=$(env $(cat "$WORK/serve-$size/env") HOME="$WORK/home" XDG_CACHE_HOME="$WORK/out" \
            XDG_CONFIG_HOME="$WORK/home/config" XDG_DATA_HOME="$WORK/home/data" "$BENCH" client "$WORK/serve-$size/certs.pem" 2>> "$WORK/client.log")
        rm -rf "$WORK/out/HalvernUpdate" "$WORK/home"/* "$WORK/home"/.[!.]* 2>/dev/null || true
        echo "$size manager $line" >> "$WORK/results"
        # The same heartbeat with nothing to do, as long as the download took: the machine's own stalls.
        secs=$(printf '%s' "$line" | sed -n 's/.*verified_s=\([0-9.]*\).*/\1/p')
        echo "$size idle $("$BENCH" idle "$secs" 2>> "$WORK/client.log")" >> "$WORK/results"
    done
    kill "$SERVER"
    wait "$SERVER" 2>/dev/null || true
    SERVER=
    rm -rf "$WORK/serve-$size"
done

python3 - "$WORK/results" "$ROUNDS" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    size, who, *pairs = line.split()
    values = dict(p.split("=") for p in pairs)
    rows.setdefault((int(size), who), []).append({k: float(v) for k, v in values.items()})
mib = 1024 * 1024
med = lambda size, who, key: statistics.median(r[key] for r in rows[(size, who)])
print(f"{sys.argv[2]} rounds per size, medians (load: see uptime)")
for size in sorted({s for s, _ in rows}):
    curl = med(size, "curl", "speed")
    bytes_ = med(size, "manager", "bytes")
    mine = bytes_ / med(size, "manager", "last_byte_s")
    print(f"{size:5d} MiB: curl -o {curl / mib:7.1f} MiB/s | manager {mine / mib:7.1f} MiB/s to the last byte"
          f" (x{mine / curl:.2f} of curl), verified package after {med(size, 'manager', 'verified_s'):.2f} s")
    print(f"           manager peak RSS {med(size, 'manager', 'rss_before_mib'):.1f} MiB before the download,"
          f" {med(size, 'manager', 'rss_peak_mib'):.1f} MiB after | longest main-loop stall"
          f" {med(size, 'manager', 'stall_to_last_byte_ms'):.2f} ms to the last byte,"
          f" {med(size, 'manager', 'stall_to_verified_ms'):.2f} ms to state 8"
          f" (worst round {max(r['stall_to_verified_ms'] for r in rows[(size, 'manager')]):.2f} ms)")
    print(f"           the same heartbeat with no download, as long: longest gap {med(size, 'idle', 'idle_stall_ms'):.2f} ms"
          f" (worst round {max(r['idle_stall_ms'] for r in rows[(size, 'idle')]):.2f} ms)")
    for who in ("curl", "manager", "idle"):
        print(f"           {who}: " + " | ".join(" ".join(f"{k}={v:g}" for k, v in r.items()) for r in rows[(size, who)]))
PY
