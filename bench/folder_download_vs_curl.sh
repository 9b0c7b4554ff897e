#!/bin/sh
# Downloads one folder of the stand-in service (2,000 files of 64 KiB and 4 of 50 MiB by default)
# with the download manager (folder_download_client: structure, one address request per child,
# five children at a time) and with `curl -Z --parallel-max 5` over the same file addresses, each
# under GNU time. Prints files a second, CPU seconds (user + system) and peak RSS of each, and
# the number and duration of the client's TransferTasks.plist and main.plist writes.
#
#   bench/folder_download_vs_curl.sh [build-dir] [small-count] [large-count] [rounds]
#
# Each round runs plain curl, then curl as the client must work ("curl, address first": the
# folder's two listing requests as the client makes them, then five curl processes, each asking
# for one child's address with the client's M-encoded request and login cookie and then
# downloading it, child after child, the children dealt in turn; the floor that the listing and
# the one address request a child set), then the client over Qt's HTTP implementation
# (HALVERN_HTTP_TRANSPORT=qt) and over the direct transport, then the direct client with two folder
# tasks over the same folder at once (their children share identifiers and contents): both must
# complete, and their files a second (of both together) are set beside the one task's. Medians
# are printed, with each client's files a second and CPU against both curl runs. The client checks
# the SHA-1 of every file it downloads, which curl does not: the CPU of that check alone (openssl
# over curl's files) is printed too, and each client's CPU is set against the address-first run
# with the check added, the floor of what the client is asked to do.
#
# The stand-in serves every run from the same cores: its CPU seconds during each run are printed
# too, with the share of the cores' time that the run and the stand-in kept busy together ("cores
# busy", the cores being those the script may run on). Near 100% the run waits for a core more than
# for anything it asked for, and its files a second follow its CPU (and the stand-in's) more than
# its waits.
#
# HALVERN_BENCH_RUNS picks the client runs (default "qt direct twice"); with
# HALVERN_BENCH_PEER_CLIENT=<another folder_download_client> a run "peer" of that binary over the
# direct transport is added after "direct" in every round (an older build against this one).
#
# Needs curl, openssl, GNU time (/usr/bin/time) and the stand-in libecvexo of the build.
set -eu

BUILD=${1:-build}
SMALL=${2:-2000}
LARGE=${3:-4}
ROUNDS=${4:-1}
CLIENT="$BUILD/bench/folder_download_client"
STANDIN="$BUILD/tools/standin/halvern-standin"
[ -x "$CLIENT" ] || { echo "folder_download_client not found at $CLIENT" >&2; exit 1; }
[ -x "$STANDIN" ] || { echo "halvern-standin not found at $STANDIN" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
for tool in curl openssl; do
    command -v "$tool" >/dev/null 2>&1 || { echo "$tool is not installed" >&2; exit 1; }
done

WORK=$(mktemp -d "${TMPDIR:-/tmp}/halvern-folder-bench.XXXXXX")
STANDIN_PID=""
cleanup() {
    [ -n "$STANDIN_PID" ] && { kill "$STANDIN_PID" 2>/dev/null || true; wait "$STANDIN_PID" 2>/dev/null || true; }
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
    XDG_CACHE_HOME="$WORK/home/.cache" TMPDIR="$WORK/tmp"
mkdir -p "$HOME" "$TMPDIR" "$WORK/curl"
"$STANDIN" --data "$WORK/data" --env-file "$WORK/env" --m-key-file "$WORK/mkey" --seed-list "$WORK/addresses" \
    --seed-pick-codes "$WORK/pickcodes" --seed-folder "Bench:${SMALL}x65536,${LARGE}x52428800" >/dev/null 2>"$WORK/standin.log" &
STANDIN_PID=$!
for _ in $(seq 1 600); do [ -s "$WORK/env" ] && break; sleep 0.1; done
[ -s "$WORK/env" ] || { echo "the stand-in did not start" >&2; cat "$WORK/standin.log" >&2; exit 1; }
set -a; . "$WORK/env"; set +a
export HALVERN_SERVICE_DOMAIN=localhost HALVERN_BENCH_MKEY_FILE="$WORK/mkey"
export HALVERN_DEV_FRAMEWORKS_DIR="$(cd "$BUILD/tools/ecvexo" && pwd)"
FILES=$((SMALL + LARGE))
RUNS=${HALVERN_BENCH_RUNS:-qt direct twice}
PEER=${HALVERN_BENCH_PEER_CLIENT:-}
if [ -n "$PEER" ]; then
    [ -x "$PEER" ] || { echo "no client at $PEER" >&2; exit 1; }
    RUNS=$(echo "$RUNS" | sed 's/\bdirect\b/direct peer/')
    case " $RUNS " in *" peer "*) ;; *) RUNS="$RUNS peer" ;; esac
fi

CORES=$(nproc)
TICKS=$(getconf CLK_TCK)
standin_ticks() { awk '{ print $14 + $15 }' "/proc/$STANDIN_PID/stat"; }
standin_cpu() { # CPU seconds of the stand-in since the given tick count
    echo "$1 $(standin_ticks) $TICKS" | awk '{ printf "%.2f", ($2 - $1) / $3 }'
}

times_of() { # "elapsed user system maxrss" from a GNU time -v report
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
        /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { r = $2 }
        END { printf "%s %s %s %s\n", w, u, s, r }' "$1"
}

# curl: every address once, five transfers at a time, each to its own file.
i=0
: > "$WORK/curl.cfg"
while IFS= read -r url; do
    [ -n "$url" ] || continue
    i=$((i + 1))
    printf 'url = "%s"\noutput = "%s/curl/%s.bin"\n' "$url" "$WORK" "$i" >> "$WORK/curl.cfg"
done < "$WORK/addresses"

# Before each timed run the previous run's files reach the disk, so that their write-back does not
# fall on the next one.
settle() { sync; sleep 1; }

# The curl runs' files: every one must be there.
count_curl_files() {
    got=$(find "$WORK/curl" -type f | wc -l)
    [ "$got" -eq "$FILES" ] || { echo "$1: $got files of $FILES" >&2; exit 1; }
    rm -rf "$WORK/curl"
}
curl_result() { # name, start and end in ns, stand-in ticks at the start
    echo "$1 $(times_of "$WORK/curl.time") seconds=$(awk -v a="$2" -v b="$3" 'BEGIN { printf "%.4f", (b - a) / 1e9 }') status=0 list_writes=0 list_write_ms=0/0 resume_writes=0 resume_write_ms=0/0 standin_cpu=$(standin_cpu "$4")" >> "$WORK/results"
}

# Each round: the two curl runs, then the client runs, each client run with a home and a folder of
# its own.
: > "$WORK/results"
: > "$WORK/checks"
for round in $(seq 1 "$ROUNDS"); do
    mkdir -p "$WORK/curl"
    settle
    ticks=$(standin_ticks)
    started=$(date +%s%N)
    /usr/bin/time -v -o "$WORK/curl.time" curl -sS --no-progress-meter -f -Z --parallel-max 5 -K "$WORK/curl.cfg"
    ended=$(date +%s%N)
    # The check the client makes of every file it downloads, by itself: the SHA-1 of curl's files.
    /usr/bin/time -f '%U %S' -o "$WORK/check.time" \
        sh -c 'find "$1" -type f -exec openssl dgst -sha1 {} + > /dev/null' check "$WORK/curl"
    awk '{ print $1 + $2 }' "$WORK/check.time" >> "$WORK/checks"
    count_curl_files curl
    curl_result curl "$started" "$ended" "$ticks"

    # The address requests are M-encoded with a key of their own, written (untimed) just before.
    mkdir -p "$WORK/curl"
    "$CLIENT" --address-requests "$WORK/pickcodes" "$WORK/floor" 5 "$WORK/curl" 2>"$WORK/client.log" || {
        tail -n 20 "$WORK/client.log" >&2; exit 1; }
    settle
    ticks=$(standin_ticks)
    started=$(date +%s%N)
    /usr/bin/time -v -o "$WORK/curl.time" sh -c '
        curl -sS --no-progress-meter -f -K "$1.listing" || exit 1
        pids=""
        for config in "$1"-*.cfg; do
            curl -sS --no-progress-meter -f -K "$config" & pids="$pids $!"
        done
        failed=0
        for pid in $pids; do wait "$pid" || failed=1; done
        exit $failed' floor "$WORK/floor"
    ended=$(date +%s%N)
    count_curl_files floor
    curl_result floor "$started" "$ended" "$ticks"

    for name in $RUNS; do
        settle
        run="$WORK/run-$name-$round"
        mkdir -p "$run/home" "$run/tmp"
        transport=$name tasks=1 client=$CLIENT
        [ "$name" = twice ] && transport=direct tasks=2
        [ "$name" = peer ] && transport=direct client=$PEER
        ticks=$(standin_ticks)
        HOME="$run/home" XDG_CONFIG_HOME="$run/home/.config" XDG_DATA_HOME="$run/home/.local/share" \
            XDG_CACHE_HOME="$run/home/.cache" TMPDIR="$run/tmp" HALVERN_HTTP_TRANSPORT=$transport \
            HALVERN_BENCH_FOLDER_TASKS=$tasks \
            /usr/bin/time -v -o "$WORK/client.time" "$client" "$run/folder" > "$WORK/client.out" 2>"$WORK/client.log" || {
            tail -n 20 "$WORK/client.log" >&2; cat "$WORK/client.out" >&2; exit 1; }
        echo "$name $(times_of "$WORK/client.time") $(cat "$WORK/client.out") standin_cpu=$(standin_cpu "$ticks")" >> "$WORK/results"
        rm -rf "$run"
    done
done

python3 - "$FILES" "$WORK/results" "$ROUNDS" "$CORES" "$WORK/checks" <<'PY'
import statistics, sys
files = int(sys.argv[1])
cores = int(sys.argv[4])
check = statistics.median(float(line) for line in open(sys.argv[5]) if line.strip())
runs = {}
for line in open(sys.argv[2]):
    parts = line.split()
    name, (_, user, system, rss) = parts[0], map(float, parts[1:5])
    result = dict(kv.split("=") for kv in parts[5:])
    seconds = float(result["seconds"])
    done = int(result["files"]) if "files" in result else files
    if name != "curl" and done != files * (2 if name == "twice" else 1):
        sys.exit(f"{name}: {done} files completed of {files * (2 if name == 'twice' else 1)} (status {result['status']})")
    standin = float(result.get("standin_cpu", 0))
    runs.setdefault(name, []).append((done / seconds, user + system, rss, result, standin,
                                      (user + system + standin) / (seconds * cores)))
med = lambda name, i: statistics.median(r[i] for r in runs[name])
print(f"files: {files}, {sys.argv[3]} rounds, medians")
print(f"curl -Z (5 parallel):     {med('curl', 0):8.1f} files/s  cpu {med('curl', 1):6.2f} s  peak RSS {med('curl', 2) / 1024:7.1f} MiB")
print(f"curl, address first:      {med('floor', 0):8.1f} files/s  cpu {med('floor', 1):6.2f} s  peak RSS {med('floor', 2) / 1024:7.1f} MiB"
      f"   x{med('floor', 0) / med('curl', 0):.3f} of curl's files/s, cpu x{med('floor', 1) / med('curl', 1):.2f} curl's")
print(f"the SHA-1 of every file:                   cpu {check:6.2f} s   curl and the check: cpu x{(med('curl', 1) + check) / med('curl', 1):.2f} curl's,"
      f" with the address first x{(med('floor', 1) + check) / med('curl', 1):.2f}")
labels = (("qt", "manager, Qt's HTTP:"), ("direct", "manager, direct:"), ("peer", "peer client, direct:"),
          ("twice", "manager, two tasks:"))
for name, label in labels:
    if name not in runs:
        continue
    print(f"{label:25s} {med(name, 0):8.1f} files/s  cpu {med(name, 1):6.2f} s  peak RSS {med(name, 2) / 1024:7.1f} MiB"
          f"   x{med(name, 0) / med('curl', 0):.3f} of curl's files/s  (status {runs[name][-1][3]['status']})")
    if name != "twice":
        print(f"  against curl: cpu x{med(name, 1) / med('curl', 1):.2f};  against curl, address first:"
              f" files/s x{med(name, 0) / med('floor', 0):.3f}, cpu x{med(name, 1) / med('floor', 1):.2f};"
              f"  cpu against address first and the check x{med(name, 1) / (med('floor', 1) + check):.2f}")
    last = runs[name][-1][3]
    total, peak = last["list_write_ms"].split("/")
    print(f"  TransferTasks.plist:    {last['list_writes']} writes, {float(total):.1f} ms in all, longest {float(peak):.1f} ms")
    total, peak = last["resume_write_ms"].split("/")
    print(f"  main.plist:             {last['resume_writes']} writes, {float(total):.1f} ms in all, longest {float(peak):.1f} ms")
print(f"stand-in CPU during each run and the cores busy ({cores} cores), medians:")
for name in ("curl", "floor", "qt", "direct", "peer", "twice"):
    if name in runs:
        print(f"  {name:7s} stand-in cpu {med(name, 4):5.2f} s, run and stand-in together {100 * med(name, 5):4.0f}% of the cores")
if "twice" in runs and "direct" in runs:
    twice, one = med("twice", 0), med("direct", 0)
    print(f"two folder tasks over one folder: {twice:.1f} files/s of both against {one:.1f} of one task"
          f" ({'not below' if twice >= one else 'BELOW'} one task's)")
if "peer" in runs and "direct" in runs:
    pairs = [(a[0] / b[0], a[1] / b[1]) for a, b in zip(runs["direct"], runs["peer"])]
    print(f"this client against the peer, round by round: files/s x{statistics.median(p[0] for p in pairs):.3f} (median),"
          f" faster in {sum(p[0] > 1 for p in pairs)} of {len(pairs)}; cpu x{statistics.median(p[1] for p in pairs):.3f},"
          f" less in {sum(p[1] < 1 for p in pairs)} of {len(pairs)}")
PY
