#!/bin/sh
# Uploads one folder of small files (10,000 of 4 KiB by default) with the upload manager and the
# folder scheduler into the stand-in service (folder_upload_client), and the same folder with
# `rclone copy --transfers 5` and `curl -Z --parallel-max 5` (one -T upload a file) to nginx's
# WebDAV, each under GNU time in the same run. Prints files a second, requests a second, CPU
# seconds and peak RSS of each, the client's heap peak (every block it allocated, counted in the
# process), CPU and context switches per file, and its requests per file by route (the stand-in
# counts them), with the share of the upload credentials among them.
#
# The heap is counted in a run of its own after the timed rounds (HALVERN_BENCH_COUNT_HEAP=1): the
# counting costs every allocation some CPU, which the timed runs leave out.
#
#   bench/folder_upload_vs_curl.sh [build-dir] [files] [bytes-each] [rounds]
#
# Each round runs the client once, into a stand-in of its own; with
# HALVERN_BENCH_PEER_CLIENT=<another folder_upload_client> that binary runs right after it in
# every round (an older build against this one), and the medians of both are printed. The load
# average at the start of every client run is printed beside it.
#
# Needs curl, rclone, GNU time (/usr/bin/time) and Debian's nginx with its WebDAV modules
# (nginx and libnginx-mod-http-dav-ext).
set -eu

BUILD=${1:-build}
FILES=${2:-10000}
BYTES=${3:-4096}
ROUNDS=${4:-1}
PEER=${HALVERN_BENCH_PEER_CLIENT:-}
CLIENT="$BUILD/bench/folder_upload_client"
STANDIN="$BUILD/tools/standin/halvern-standin"
[ -x "$CLIENT" ] || { echo "folder_upload_client not found at $CLIENT" >&2; exit 1; }
[ -x "$STANDIN" ] || { echo "halvern-standin not found at $STANDIN" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
for tool in curl rclone; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 1; }
done
DAV_EXT=/usr/lib/nginx/modules/ngx_http_dav_ext_module.so
[ -f "$DAV_EXT" ] || { echo "nginx's WebDAV extension (libnginx-mod-http-dav-ext) is not installed" >&2; exit 1; }
CLIENT=$(cd "$(dirname "$CLIENT")" && pwd)/$(basename "$CLIENT")
if [ -n "$PEER" ]; then
    [ -x "$PEER" ] || { echo "no client at $PEER" >&2; exit 1; }
    PEER=$(cd "$(dirname "$PEER")" && pwd)/$(basename "$PEER")
fi
STANDIN=$(cd "$(dirname "$STANDIN")" && pwd)/$(basename "$STANDIN")

. "$(dirname "$0")/nginx_bench.sh"
bench_setup halvern-folder-upload-bench 0
STANDIN_PID=""
stop_standin() {
    if [ -n "$STANDIN_PID" ]; then
        kill "$STANDIN_PID" 2>/dev/null || true
        wait "$STANDIN_PID" 2>/dev/null || true
        STANDIN_PID=""
    fi
}
trap 'stop_standin; bench_cleanup' EXIT INT TERM

# The folder: files spread over 10 subfolders, bytes of their own each.
python3 - "$WORK/Bench" "$FILES" "$BYTES" <<'PY'
import os, sys
root, files, size = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
for i in range(files):
    folder = os.path.join(root, "d%02d" % (i % 10))
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "f%05d.bin" % i), "wb") as f:
        f.write(os.urandom(size))
PY

times_of() { # "elapsed user system maxrss voluntary-switches involuntary-switches" from a GNU time -v report
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
        /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { r = $2 }
        /^[ \t]*Voluntary context switches/ { v = $2 } /Involuntary context switches/ { iv = $2 }
        END { printf "%s %s %s %s %s %s\n", w, u, s, r, v + 0, iv + 0 }' "$1"
}

# nginx's WebDAV, writable by its workers.
mkdir -p "$WORK/dav/curl" "$WORK/dav/rclone"
chmod -R 777 "$WORK/dav" "$WORK/tmp"
PORT=$(free_port)
nginx_start "server { listen 127.0.0.1:$PORT; client_max_body_size 0;
    location / { root $WORK/dav; dav_methods PUT DELETE MKCOL COPY MOVE; dav_ext_methods PROPFIND OPTIONS;
                 create_full_put_path on; dav_access user:rw group:rw all:rw; autoindex on; } }" \
    "load_module $DAV_EXT;"
for _ in $(seq 1 50); do
    [ "$(curl -s -o /dev/null -w '%{http_code}' "http://127.0.0.1:$PORT/" || true)" = 200 ] && break
    sleep 0.1
done

# curl: every file once, five transfers at a time.
: > "$WORK/curl.cfg"
(cd "$WORK/Bench" && find . -type f | sort) | while IFS= read -r path; do
    path=${path#./}
    printf 'upload-file = "%s/Bench/%s"\nurl = "http://127.0.0.1:%s/curl/%s"\n' "$WORK" "$path" "$PORT" "$path" >> "$WORK/curl.cfg"
done
/usr/bin/time -v -o "$WORK/curl.time" curl -sS --no-progress-meter -f -Z --parallel-max 5 -K "$WORK/curl.cfg" -o /dev/null

# rclone: a copy into an empty folder, five transfers at a time.
RCLONE_CONFIG_DAV_TYPE=webdav RCLONE_CONFIG_DAV_URL="http://127.0.0.1:$PORT/" RCLONE_CONFIG_DAV_VENDOR=other \
    /usr/bin/time -v -o "$WORK/rclone.time" rclone --config /dev/null copy --transfers 5 "$WORK/Bench" dav:rclone \
    2>"$WORK/rclone.log" || { tail -n 20 "$WORK/rclone.log" >&2; exit 1; }
curl_files=$(find "$WORK/dav/curl" -type f | wc -l)
rclone_files=$(find "$WORK/dav/rclone" -type f | wc -l)

# The stand-in and the client: each run with a stand-in, a data folder and a home of its own.
: > "$WORK/results"
run_client() { # name binary [heap]: a timed run, or with "heap" the run that counts the heap
    run="$WORK/run"
    rm -rf "$run"
    mkdir -p "$run/home" "$run/tmp"
    load=$(cut -d' ' -f1 /proc/loadavg)
    (
        export HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" \
            XDG_CACHE_HOME="$run/home/.cache" XDG_DOCUMENTS_DIR="$run/home/Documents" TMPDIR="$run/tmp"
        "$STANDIN" --data "$run/data" --env-file "$run/env" --demo-session "$run/session" \
            --request-summary "$run/requests" >/dev/null 2>"$run/standin.log" &
        STANDIN_PID=$!
        trap 'stop_standin' EXIT
        for _ in $(seq 1 100); do [ -s "$run/env" ] && [ -s "$run/session" ] && break; sleep 0.1; done
        [ -s "$run/env" ] || { echo "the stand-in did not start" >&2; cat "$run/standin.log" >&2; exit 1; }
        set -a; . "$run/env"; set +a
        export HALVERN_SERVICE_DOMAIN=localhost HALVERN_BENCH_SESSION="$run/session" \
            HALVERN_BENCH_CA="$run/data/upload-certificates/authority.pem"
        if [ "${3:-}" = heap ]; then export HALVERN_BENCH_COUNT_HEAP=1; else unset HALVERN_BENCH_COUNT_HEAP; fi
        /usr/bin/time -v -o "$run/client.time" "$2" "$WORK/Bench" > "$run/client.out" 2>"$run/client.log" || {
            tail -n 20 "$run/client.log" >&2; cat "$run/client.out" >&2; exit 1; }
        stop_standin
    )
    if [ "${3:-}" = heap ]; then
        echo "$1 $(cat "$run/client.out" | tr '\n' ' ')" >> "$WORK/heap"
        return
    fi
    echo "$1 $load $(times_of "$run/client.time") $(cat "$run/client.out" | tr '\n' ' ')" >> "$WORK/results"
    cp "$run/requests" "$WORK/requests.$1"
}
round=0
while [ "$round" -lt "$ROUNDS" ]; do
    round=$((round + 1))
    run_client client "$CLIENT"
    [ -z "$PEER" ] || run_client peer "$PEER"
done
: > "$WORK/heap"
run_client client "$CLIENT" heap
[ -z "$PEER" ] || run_client peer "$PEER" heap

python3 - "$FILES" "$curl_files" "$rclone_files" "$(times_of "$WORK/curl.time")" "$(times_of "$WORK/rclone.time")" \
    "$WORK/results" "$WORK/requests.client" "$WORK/heap" <<'PY'
import statistics, sys
files, curl_files, rclone_files = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
curl, rclone = ([float(x) for x in a.split()] for a in sys.argv[4:6])
# The heap peak of each binary, from its counting run.
heap = {}
for line in open(sys.argv[8], encoding="utf-8").read().splitlines():
    fields = line.split()
    heap[fields[0]] = int(dict(kv.split("=") for kv in fields[1:])["heap_peak"])
runs = []
for line in open(sys.argv[6], encoding="utf-8").read().splitlines():
    fields = line.split()
    name, load = fields[0], float(fields[1])
    t = [float(x) for x in fields[2:8]]
    result = dict(kv.split("=") for kv in fields[8:])
    runs.append((name, load, t, result))
routes = [line.split(" ", 1) for line in open(sys.argv[7], encoding="utf-8").read().splitlines() if line]
requests = sum(int(n) for n, _ in routes)
def row(name, rate, req_rate, t):
    print(f"{name:24} {rate:8.1f} files/s {req_rate:8.1f} requests/s  cpu {t[1] + t[2]:6.2f} s  peak RSS {t[3] / 1024:7.1f} MiB")
print(f"files:                   {files} (curl stored {curl_files}, rclone {rclone_files})")
row("curl -Z (5 parallel):", files / curl[0], files / curl[0], curl)
row("rclone (5 transfers):", files / rclone[0], float("nan"), rclone)
summary = {}
for name, load, t, result in runs:
    seconds = float(result["seconds"])
    cpu = 1000 * (t[1] + t[2]) / files
    switches = (t[4] + t[5]) / files
    rate = files / seconds
    summary.setdefault(name, []).append((cpu, switches, rate, t[1] + t[2]))
    # A client that counts in every run (an older build) reports its own.
    peak = int(result["heap_peak"]) if int(result["heap_peak"]) >= 0 else heap.get(name, -1)
    print(f"{name:6} load {load:5.2f}: {rate:6.1f} files/s, cpu {cpu:5.2f} ms a file "
          f"(user {1000 * t[1] / files:.2f}, system {1000 * t[2] / files:.2f}), "
          f"{switches:5.1f} context switches a file ({t[4] / files:.1f} voluntary), "
          f"peak RSS {t[3] / 1024:.1f} MiB, heap peak {peak / 2**20:.1f} MiB "
          f"({peak / files / 1024:.2f} KiB a file); "
          f"{result['files']} stored, {result['failed']} failed, status {result['status']}")
for name, values in summary.items():
    cpu, switches, rate, _ = (statistics.median(v[i] for v in values) for i in range(4))
    print(f"{name:6} median of {len(values)}: {rate:.1f} files/s, cpu {cpu:.2f} ms a file, {switches:.1f} context switches a file")
client = [r for r in runs if r[0] == "client"][-1]
seconds = float(client[3]["seconds"])
print(f"manager / curl, requests a second: {(requests / seconds) / (files / curl[0]):.3f}   files a second: {(files / seconds) / (files / curl[0]):.3f}")
print(f"manager / rclone, files a second:  {(files / seconds) / (files / rclone[0]):.3f}")
print(f"requests per file: {requests / files:.2f}")
for n, route in routes:
    print(f"  {int(n) / files:6.3f}  {route}")
PY
