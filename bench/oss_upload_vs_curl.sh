#!/bin/sh
# Uploads one file to the stand-in object store through the object-store bridge's parallel road
# (4 parts of 1 MiB in flight), through the single-file upload operation (hash, init upload, then
# 16 MiB parts one at a time into the drive) and with `curl -T` (one signed whole-object PUT), in
# the same run, each under GNU time; RUNS times each, uncapped and with the stand-in's
# per-connection rate cap. Prints the median wall seconds, throughput, CPU seconds (user + system)
# and peak RSS of each; for the operation its part loop alone, and its hashing step next to
# `openssl dgst -sha1` and `sha1sum` on the same file, and the best its rule allows ("rule at
# best": the hash before the first request, then parts one at a time at curl's pace).
#
#   bench/oss_upload_vs_curl.sh [build-dir] [size-in-MiB] [runs] [cap-in-MiB/s]
#
# Defaults: build, 1024 MiB, 5 runs, a cap of 64 MiB/s. Needs curl and GNU time (/usr/bin/time).
set -eu

BUILD=${1:-build}
SIZE_MIB=${2:-1024}
RUNS=${3:-5}
CAP_MIB=${4:-64}
CLIENT="$BUILD/bench/oss_upload_client"
STANDIN="$BUILD/tools/standin/halvern-standin"
[ -x "$CLIENT" ] || { echo "oss_upload_client not found at $CLIENT" >&2; exit 1; }
[ -x "$STANDIN" ] || { echo "halvern-standin not found at $STANDIN" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
command -v curl >/dev/null 2>&1 || { echo "curl is not installed" >&2; exit 1; }

WORK=$(mktemp -d "${TMPDIR:-/tmp}/halvern-oss-bench.XXXXXX")
STANDIN_PID=""
stop_standin() {
    if [ -n "$STANDIN_PID" ]; then
        kill "$STANDIN_PID" 2>/dev/null || true
        wait "$STANDIN_PID" 2>/dev/null || true
        STANDIN_PID=""
    fi
}
cleanup() { stop_standin; rm -rf "$WORK"; }
trap cleanup EXIT INT TERM

head -c "$((SIZE_MIB * 1024 * 1024))" /dev/urandom > "$WORK/blob.bin"
export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
    XDG_CACHE_HOME="$WORK/home/.cache" XDG_DOCUMENTS_DIR="$WORK/home/Documents" TMPDIR="$WORK/tmp"
mkdir -p "$HOME" "$TMPDIR"

start_standin() { # $1: rate cap in bytes a second (0: none)
    rm -rf "$WORK/data" "$WORK/env" "$WORK/session"
    set -- "--data" "$WORK/data" "--env-file" "$WORK/env" "--demo-session" "$WORK/session" \
        $( [ "$1" -gt 0 ] && echo "--upload-rate-limit $1" )
    "$STANDIN" "$@" >/dev/null 2>"$WORK/standin.log" &
    STANDIN_PID=$!
    for _ in $(seq 1 100); do [ -s "$WORK/env" ] && [ -s "$WORK/session" ] && break; sleep 0.1; done
    [ -s "$WORK/env" ] || { echo "the stand-in did not start" >&2; cat "$WORK/standin.log" >&2; exit 1; }
    set -a; . "$WORK/env"; set +a
    export HALVERN_SERVICE_DOMAIN=localhost HALVERN_BENCH_SESSION="$WORK/session" \
        HALVERN_BENCH_CA="$WORK/data/upload-certificates/authority.pem"
}

# "elapsed user system maxrss" from a GNU time -v report.
times_of() {
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
        /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { r = $2 }
        END { printf "%s %s %s %s\n", w, u, s, r }' "$1"
}

run_curl() { # $1: time report
    report=$1
    "$CLIENT" sign-put bench/curl.bin > "$WORK/put.txt" 2>/dev/null
    url=$(head -n 1 "$WORK/put.txt")
    host=$(printf '%s' "$url" | sed -e 's|https://||' -e 's|/.*||')
    port=$(printf '%s' "$HALVERN_HOST_MAP" | sed -e 's|.*127.0.0.1:||' -e 's|[,;].*||')
    set --
    while IFS= read -r line; do set -- "$@" -H "$line"; done <<HEADERS
$(tail -n +2 "$WORK/put.txt")
HEADERS
    /usr/bin/time -v -o "$report" curl -sS -f -o /dev/null --cacert "$HALVERN_BENCH_CA" \
        --connect-to "$host:443:127.0.0.1:$port" -T "$WORK/blob.bin" "$@" "$url"
}

run_bridge() { # $1: time report
    /usr/bin/time -v -o "$1" "$CLIENT" bridge "$WORK/blob.bin" bench/bridge.bin >/dev/null 2>"$WORK/client.log" || {
        grep -v "OSS Bridge\] [⬆✅]" "$WORK/client.log" | tail -n 20 >&2; exit 1; }
}

run_operation() { # $1: time report, $2: where its own timings go
    # Every run uploads other bytes: the drive would take the same content by instant upload.
    date +%s%N | head -c 16 | dd of="$WORK/blob.bin" bs=1 seek=0 conv=notrunc status=none
    /usr/bin/time -v -o "$1" "$CLIENT" operation "$WORK/blob.bin" >> "$2" 2>"$WORK/client.log" || {
        tail -n 20 "$WORK/client.log" >&2; exit 1; }
}

hash_tools() { # openssl and sha1sum on the same file, warm cache: "openssl-s sha1sum-s"
    o0=$(date +%s.%N); openssl dgst -sha1 "$WORK/blob.bin" >/dev/null; o1=$(date +%s.%N)
    s0=$(date +%s.%N); sha1sum "$WORK/blob.bin" >/dev/null; s1=$(date +%s.%N)
    echo "$(echo "$o1 - $o0" | bc -l) $(echo "$s1 - $s0" | bc -l)"
}

measure() { # $1: label, $2: cap in bytes a second
    : > "$WORK/$1.curl"; : > "$WORK/$1.bridge"; : > "$WORK/$1.operation"; : > "$WORK/$1.optimes"; : > "$WORK/$1.hash"
    for i in $(seq 1 "$RUNS"); do
        # A fresh store for every run: what the runs before stored does not pile up on the disk.
        start_standin "$2"
        run_operation "$WORK/time.txt" "$WORK/$1.optimes"; times_of "$WORK/time.txt" >> "$WORK/$1.operation"
        hash_tools >> "$WORK/$1.hash"
        run_bridge "$WORK/time.txt"; times_of "$WORK/time.txt" >> "$WORK/$1.bridge"
        run_curl "$WORK/time.txt"; times_of "$WORK/time.txt" >> "$WORK/$1.curl"
        echo "  $1 run $i: bridge $(tail -n 1 "$WORK/$1.bridge" | cut -d' ' -f1) s, curl $(tail -n 1 "$WORK/$1.curl" | cut -d' ' -f1) s" >&2
        stop_standin
    done
}

measure uncapped 0
measure capped "$((CAP_MIB * 1024 * 1024))"

python3 - "$WORK" "$SIZE_MIB" "$RUNS" "$CAP_MIB" <<'PY'
import statistics, sys
work, size, runs, cap = sys.argv[1], float(sys.argv[2]), sys.argv[3], sys.argv[4]
def rows(name):
    with open(f"{work}/{name}") as f:
        return [tuple(float(x) for x in line.split()) for line in f if line.strip()]
print(f"file: {size:.0f} MiB, {runs} runs each, medians; cap: {cap} MiB/s per connection")
print(f"{'':10} {'road':16} {'wall s':>8} {'MiB/s':>8} {'CPU s':>8} {'peak RSS MiB':>13}")
for mode in ("uncapped", "capped"):
    result = {}
    for road in ("bridge", "operation", "curl"):
        r = rows(f"{mode}.{road}")
        wall = statistics.median(x[0] for x in r)
        cpu = statistics.median(x[1] + x[2] for x in r)
        rss = statistics.median(x[3] for x in r) / 1024
        result[road] = size / wall
        label = {"bridge": "bridge (4 parts)", "operation": "operation", "curl": "curl -T"}[road]
        print(f"{mode:10} {label:16} {wall:8.2f} {size / wall:8.1f} {cpu:8.2f} {rss:13.1f}")
    print(f"{mode:10} {'bridge / curl':16} {result['bridge'] / result['curl']:8.2f}x throughput")
    op = rows(f"{mode}.optimes")  # hash s, part-loop s, total s, bytes, parts, parts-only s
    hashes = rows(f"{mode}.hash")  # openssl s, sha1sum s
    loop = statistics.median(x[1] for x in op)
    curl_wall = size / result["curl"]
    parts = int(op[0][4])
    print(f"{mode:10} {'operation parts':16} {loop:8.2f} {size / loop:8.1f}   {curl_wall / loop:.2f}x curl's throughput "
          f"({parts} parts + initiate, listing, completion to the store)")
    alone = statistics.median(x[5] if len(x) > 5 else 0.0 for x in op)
    if alone > 0:
        # What one part at a time costs beyond curl's pace: the answer awaited after each part.
        per_part_ms = (alone - curl_wall) / parts * 1000
        print(f"{mode:10} {'parts alone':16} {alone:8.2f} {size / alone:8.1f}   {curl_wall / alone:.2f}x curl's throughput; "
              f"{per_part_ms:.1f} ms a part beyond curl's pace")
    h = statistics.median(x[0] for x in op)
    o = statistics.median(x[0] for x in hashes)
    s = statistics.median(x[1] for x in hashes)
    print(f"{mode:10} {'hashing step':16} {h:8.2f} s: {h / o:.2f}x openssl dgst -sha1 ({o:.2f} s), "
          f"{h / s:.2f}x sha1sum ({s:.2f} s)")
    # The best the operation's rule allows: the whole file hashed before the first request (at
    # the faster of openssl's pace and its own), the 0.1 s pause after a hash that reported
    # progress, then one part at a time at curl's pace; its CPU at least curl's plus that hash.
    hash_best = min(o, h)
    best = hash_best + 0.1 + curl_wall
    curl_cpu = statistics.median(x[1] + x[2] for x in rows(f"{mode}.curl"))
    print(f"{mode:10} {'rule at best':16} {best:8.2f} {size / best:8.1f} {curl_cpu + hash_best:8.2f}   "
          f"{curl_wall / best:.2f}x curl's throughput, {(curl_cpu + hash_best) / curl_cpu:.2f}x its CPU "
          f"(the faster hash + 0.1 s + parts at curl's pace)")
PY
