#!/bin/sh
# Compares the download engine (tools/download_probe: one stream, 2 and 4 ranges) with curl and
# aria2c on the same file, served by Debian's nginx on free loopback ports (sendfile on), and a
# second nginx server capped at 50 MiB/s per connection (limit_rate 50m). Each program runs under
# GNU time: elapsed, CPU (user + system) and peak RSS.
#
#   bench/ranged_download_vs_aria2.sh [build-dir] [size-in-MiB]
#
# With UNCAPPED_ONLY=1 it stops after the uncapped runs (a minute instead of several).
# With TRANSPORT_ROUNDS=n it only compares one stream over both HTTP transports of the URL session
# (HALVERN_HTTP_TRANSPORT=qt and the direct one) with curl, n rounds one after another, and prints
# each run and the medians.
#
# Capped, it also kills each program with SIGKILL halfway and starts it again (ours continues
# from its resume file, aria2c with -c, curl with -C -), and reports the bytes the server sent
# again, the total time against an uninterrupted run and whether the SHA-1 is the file's.
#
# With REFETCH_KILLS=n it only measures what kills cost in two-connection mode: the server is
# capped at 4 MiB/s per connection (REFETCH_RATE, nginx's limit_rate), and ours (2 ranges) and
# aria2c (-x2 -s2 -c) are each SIGKILLed n times and started again, the k-th run killed once the
# server has sent 1/(n+1) of the file to it (counted live from the server's sockets, so the kills
# fall at about 20 %, 40 %, 60 % and 80 % for n=4), then left to finish. It prints the bytes the
# server sent in all over the file's size (1.00x is nothing fetched twice) and whether the SHA-1
# is the file's. The file is 128 MiB unless given (a run of both takes about a minute).
# A kill loses what arrived since the download last wrote its resume file (every 3 s while bytes
# arrive for ours, every 60 s for aria2c by default), so the figure depends on where the kills fall
# against those saves: run it more than once, and on a larger file for a figure per kill that
# weighs less (each 128 MiB run lasts about 3 s, the save interval itself).
# Needs nginx, aria2 and curl (scripts/install-deps.sh installs them); REFETCH_KILLS also needs ss.
set -eu

BUILD=${1:-build}
if [ -n "${REFETCH_KILLS:-}" ]; then SIZE_MIB=${2:-128}; else SIZE_MIB=${2:-2048}; fi
CLIENT="$BUILD/tools/download_probe/download_probe"
[ -x "$CLIENT" ] || { echo "download_probe not found at $CLIENT (build the download_probe target)" >&2; exit 1; }
command -v aria2c >/dev/null || { echo "aria2c is not installed" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time is not installed" >&2; exit 1; }

. "$(dirname "$0")/nginx_bench.sh"
export QT_LOGGING_RULES="*.debug=false;*.info=false;*.warning=false"
bench_setup halvern-ranged-bench "$SIZE_MIB"
SIZE=$(stat -c %s "$WORK/www/blob.bin")
SHA1=$(sha1sum "$WORK/www/blob.bin" | cut -d' ' -f1)
PORT=$(free_port); CAPPED=$(free_port)
if [ -n "${REFETCH_KILLS:-}" ]; then CAP_RATE=${REFETCH_RATE:-4m}; else CAP_RATE=50m; fi
# The log goes in each server: the shared setup turns it off for the whole http block.
nginx_start "log_format sent '\$server_port \$body_bytes_sent';
    server { listen 127.0.0.1:$PORT; root $WORK/www; access_log $WORK/logs/access.log sent; }
    server { listen 127.0.0.1:$CAPPED; root $WORK/www; limit_rate ${CAP_RATE}; access_log $WORK/logs/access.log sent; }"
nginx_wait "http://127.0.0.1:$PORT/blob.bin"

OUT="$WORK/out/blob.bin"
fresh() { rm -rf "$WORK/out"; mkdir -p "$WORK/out"; }
# Runs a command under GNU time; prints "elapsed cpu maxrss-kib".
measure() {
    /usr/bin/time -f '%e %U %S %M' -o "$WORK/time.txt" "$@" >/dev/null 2>"$WORK/err.txt" || { cat "$WORK/err.txt" >&2; return 1; }
    awk '{ printf "%s %.2f %s\n", $1, $2 + $3, $4 }' "$WORK/time.txt"
}
check() { [ "$(sha1sum "$OUT" | cut -d' ' -f1)" = "$SHA1" ] && echo ok || echo MISMATCH; }
report() { # name elapsed cpu rss hash
    awk -v n="$1" -v e="$2" -v c="$3" -v r="$4" -v h="$5" -v s="$SIZE" \
        'BEGIN { printf "%-34s %8.1f MiB/s  cpu %6.2f s  rss %7.1f MiB  sha1 %s\n", n, s / e / 1048576, c, r / 1024, h }'
}
run() { # name url command...
    name=$1; shift
    fresh
    set -- $(measure "$@") ; report "$name" "$1" "$2" "$3" "$(check)"
}
ours() { echo "$CLIENT $1 $SIZE $OUT $2 $WORK/out/.resume bench $SHA1"; }

U="http://127.0.0.1:$PORT/blob.bin"; C="http://127.0.0.1:$CAPPED/blob.bin"
# Body bytes the capped server has sent, from its log: a request's line is written when it ends.
sent_bytes() { awk -v p="$CAPPED" '$1 == p { s += $2 } END { print s + 0 }' "$WORK/logs/access.log"; }

if [ -n "${REFETCH_KILLS:-}" ]; then
    command -v ss >/dev/null || { echo "ss (iproute2) is not installed" >&2; exit 1; }
    STEP=$((SIZE / (REFETCH_KILLS + 1)))
    # Bytes the client has acknowledged on the capped server's open connections, now.
    live_sent() {
        ss -tinH state established "( sport = :$CAPPED )" |
            awk '{ for (i = 1; i <= NF; i++) if ($i ~ /^bytes_acked:/) { split($i, f, ":"); s += f[2] } } END { print s + 0 }'
    }
    # Until the server has dropped the killed client's connections and logged their requests.
    settle() {
        for _ in $(seq 1 50); do
            [ -z "$(ss -tnH state established state close-wait "( sport = :$CAPPED )")" ] && break
            sleep 0.1
        done
        sleep 0.3
    }
    refetch_run() { # name command...
        name=$1; shift
        fresh
        before=$(sent_bytes)
        start=$(date +%s.%N)
        points=""
        for _ in $(seq 1 "$REFETCH_KILLS"); do
            "$@" >/dev/null 2>&1 &
            pid=$!
            while kill -0 "$pid" 2>/dev/null && [ "$(live_sent)" -lt "$STEP" ]; do sleep 0.05; done
            kill -KILL "$pid" 2>/dev/null || true
            wait "$pid" 2>/dev/null || true
            settle
            points="$points $(awk -v a="$(sent_bytes)" -v b="$before" -v s="$SIZE" 'BEGIN { printf "%.0f%%", (a - b) * 100 / s }')"
        done
        if "$@" >/dev/null 2>"$WORK/err.txt"; then status=ended; else status="failed: $(head -c 200 "$WORK/err.txt")"; fi
        end=$(date +%s.%N)
        settle
        awk -v n="$name" -v b="$before" -v a="$(sent_bytes)" -v s="$SIZE" -v t="$start" -v e="$end" -v h="$(check)" \
            -v p="$points" -v st="$status" \
            'BEGIN { printf "%-26s sent %7.1f MiB = %5.2fx the file (fetched again %6.1f MiB)  total %5.1f s  sha1 %s  (server had sent:%s at the kills; last run %s)\n",
                     n, (a - b) / 1048576, (a - b) / s, (a - b - s) / 1048576, e - t, h, p, st }'
    }
    echo "file: $SIZE_MIB MiB, capped at $CAP_RATE/s per connection; $REFETCH_KILLS SIGKILLs, each after 1/$((REFETCH_KILLS + 1)) of the file, then to the end"
    refetch_run "ours, 2 ranges"      $(ours "$C" 2)
    refetch_run "aria2c -c -x2 -s2"   aria2c -q -c -x2 -s2 -k1M --file-allocation=none -d "$WORK/out" -o blob.bin "$C"
    exit 0
fi
if [ -n "${TRANSPORT_ROUNDS:-}" ]; then
    echo "file: $SIZE_MIB MiB; one stream, $TRANSPORT_ROUNDS rounds"
    : > "$WORK/rounds"
    for _ in $(seq 1 "$TRANSPORT_ROUNDS"); do
        for transport in curl qt direct; do
            fresh
            if [ "$transport" = curl ]; then
                set -- $(measure curl -s -o "$OUT" "$U")
            else
                export HALVERN_HTTP_TRANSPORT=$transport
                set -- $(measure $(ours "$U" 1))
                unset HALVERN_HTTP_TRANSPORT
            fi
            report "$transport" "$1" "$2" "$3" "$(check)"
            echo "$transport $1 $2" >> "$WORK/rounds"
        done
    done
    python3 - "$WORK/rounds" "$SIZE" <<'PY'
import statistics, sys
rows = {}
for line in open(sys.argv[1]):
    name, elapsed, cpu = line.split()
    rows.setdefault(name, []).append((int(sys.argv[2]) / float(elapsed), float(cpu)))
speed = {k: statistics.median(s for s, _ in v) for k, v in rows.items()}
cpu = {k: statistics.median(c for _, c in v) for k, v in rows.items()}
for name in ("qt", "direct"):
    print(f"medians, {name:6s}: {speed[name] / 1048576:7.1f} MiB/s (x{speed[name] / speed['curl']:.3f} of curl's), "
          f"cpu {cpu[name]:.2f} s (x{cpu[name] / cpu['curl']:.3f} of curl's); curl {speed['curl'] / 1048576:.1f} MiB/s, cpu {cpu['curl']:.2f} s")
PY
    exit 0
fi
echo "file: $SIZE_MIB MiB; uncapped"
run "curl -o"                 curl -s -o "$OUT" "$U"
run "ours, one stream"        $(ours "$U" 1)
run "aria2c -x2 -s2 -k1M"     aria2c -q -x2 -s2 -k1M --file-allocation=none -d "$WORK/out" -o blob.bin "$U"
run "ours, 2 ranges"          $(ours "$U" 2)
run "aria2c -x4 -s4 -k1M"     aria2c -q -x4 -s4 -k1M --file-allocation=none -d "$WORK/out" -o blob.bin "$U"
run "ours, 4 ranges"          $(ours "$U" 4)
[ "${UNCAPPED_ONLY:-0}" = 1 ] && exit 0
echo "capped at 50 MiB/s per connection"
run "ours, one stream"        $(ours "$C" 1)
run "ours, 2 ranges"          $(ours "$C" 2)
run "aria2c -x2 -s2 -k1M"     aria2c -q -x2 -s2 -k1M --file-allocation=none -d "$WORK/out" -o blob.bin "$C"

# Killed halfway and started again, capped: bytes sent again, total time, hash.
killed_run() { # name seconds-to-half first-command -- second-command
    name=$1; half=$2; shift 2
    first=""; while [ "$1" != "--" ]; do first="$first $1"; shift; done; shift
    fresh
    before=$(sent_bytes)
    start=$(date +%s.%N)
    sh -c "exec $first" >/dev/null 2>&1 &
    pid=$!
    sleep "$half"
    kill -KILL "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    sleep 1 # nginx writes its log line when the connection closes
    "$@" >/dev/null 2>&1 || true
    end=$(date +%s.%N)
    sleep 1
    awk -v n="$name" -v b="$before" -v a="$(sent_bytes)" -v s="$SIZE" -v t="$start" -v e="$end" -v h="$(check)" \
        'BEGIN { printf "%-34s fetched again %7.1f MiB  total %6.1f s  sha1 %s\n", n, (a - b - s) / 1048576, e - t, h }'
}
HALF1=$(awk -v s="$SIZE" 'BEGIN { printf "%.1f", s / 52428800 / 2 }')
HALF2=$(awk -v s="$SIZE" 'BEGIN { printf "%.1f", s / 104857600 / 2 }')
echo "capped, SIGKILL at half and restart (uninterrupted: ${HALF1}x2 s one stream, ${HALF2}x2 s two)"
killed_run "ours, one stream"   "$HALF1" $(ours "$C" 1) -- $(ours "$C" 1)
killed_run "ours, 2 ranges"     "$HALF2" $(ours "$C" 2) -- $(ours "$C" 2)
killed_run "aria2c -c -x2 -s2"  "$HALF2" aria2c -q -c -x2 -s2 -k1M --file-allocation=none -d "$WORK/out" -o blob.bin "$C" -- \
                                         aria2c -q -c -x2 -s2 -k1M --file-allocation=none -d "$WORK/out" -o blob.bin "$C"
killed_run "curl -C -"          "$HALF1" curl -s -o "$OUT" "$C" -- curl -s -C - -o "$OUT" "$C"
