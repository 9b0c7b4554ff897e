#!/bin/sh
# A contacts backup of 2,000 vCards (by default) into the stand-in service: the backup manager
# (contacts_backup_client: start to completed, several runs in one process, resident set after
# each) against `curl -Z --parallel-max 5` posting the same "add" forms to the same endpoint with
# the same session, each under GNU time. Prints contacts a second, CPU seconds and peak RSS of
# each, the manager / curl ratio of wall time, and the resident set after every run of the manager.
#
#   bench/contacts_backup_vs_curl.sh [build-dir] [contacts] [runs]
#
# Needs curl and GNU time (/usr/bin/time).
set -eu

BUILD=${1:-build}
CONTACTS=${2:-2000}
RUNS=${3:-5}
CLIENT="$BUILD/bench/contacts_backup_client"
STANDIN="$BUILD/tools/standin/halvern-standin"
[ -x "$CLIENT" ] || { echo "contacts_backup_client not found at $CLIENT" >&2; exit 1; }
[ -x "$STANDIN" ] || { echo "halvern-standin not found at $STANDIN" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
command -v curl >/dev/null 2>&1 || { echo "curl is not installed" >&2; exit 1; }
CLIENT=$(cd "$(dirname "$CLIENT")" && pwd)/$(basename "$CLIENT")
STANDIN=$(cd "$(dirname "$STANDIN")" && pwd)/$(basename "$STANDIN")

WORK=$(mktemp -d "${TMPDIR:-/tmp}/halvern-contacts-bench.XXXXXX")
STANDIN_PID=""
cleanup() {
    if [ -n "$STANDIN_PID" ]; then
        kill "$STANDIN_PID" 2>/dev/null || true
        wait "$STANDIN_PID" 2>/dev/null || true
    fi
    rm -rf "$WORK"
}
trap cleanup EXIT INT TERM

export HOME="$WORK/home" XDG_CONFIG_HOME="$WORK/home/.config" XDG_DATA_HOME="$WORK/home/.local/share" \
    XDG_CACHE_HOME="$WORK/home/.cache" TMPDIR="$WORK/tmp"
mkdir -p "$XDG_DATA_HOME/contacts" "$TMPDIR" "$WORK/bodies"

# The address book, and the form each contact becomes (as the manager sends it: the strict
# escaper over compact JSON), one file a contact for curl.
python3 - "$XDG_DATA_HOME/contacts/book.vcf" "$WORK/bodies" "$CONTACTS" <<'PY'
import json, os, sys, urllib.parse
book, bodies, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
with open(book, "w", encoding="utf-8") as out:
    for i in range(count):
        out.write("BEGIN:VCARD\r\nVERSION:3.0\r\nN:Family%d;Given%d;;;\r\nTEL;TYPE=CELL:+86 138 %08d\r\n"
                  "EMAIL;TYPE=WORK:given%d@example.com\r\nEND:VCARD\r\n" % (i, i, i, i))
        record = {"name": {"first": "Given%d" % i, "last": "Family%d" % i},
                  "property": {"email": [{"label": "工作", "value": "given%d@example.com" % i}],
                               "tel": [{"label": "手机", "value": "+86 138 %08d" % i}]}}
        data = json.dumps(record, ensure_ascii=False, separators=(",", ":"))
        body = "action=add&data=" + urllib.parse.quote(data, safe="-._~")
        with open(os.path.join(bodies, "%05d.form" % i), "w", encoding="ascii") as f:
            f.write(body)
PY

"$STANDIN" --data "$WORK/data" --env-file "$WORK/env" --demo-session "$WORK/session" >/dev/null 2>"$WORK/standin.log" &
STANDIN_PID=$!
for _ in $(seq 1 100); do [ -s "$WORK/env" ] && [ -s "$WORK/session" ] && break; sleep 0.1; done
[ -s "$WORK/env" ] || { echo "the stand-in did not start" >&2; cat "$WORK/standin.log" >&2; exit 1; }
set -a; . "$WORK/env"; set +a
export HALVERN_SERVICE_DOMAIN=localhost HALVERN_BENCH_SESSION="$WORK/session" \
    HALVERN_BENCH_CA="$WORK/data/upload-certificates/authority.pem"
COOKIE=$(sed -n 2p "$WORK/session")
ADD="$HALVERN_HOST_CONTACTS/app/1.1/web/1.2/upload/web_add_contact"

times_of() { # "elapsed user system maxrss" from a GNU time -v report
    awk -F': ' '
        /Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = 0; for (i = 1; i <= n; i++) w = w * 60 + p[i] }
        /User time/ { u = $2 } /System time/ { s = $2 } /Maximum resident/ { r = $2 }
        END { printf "%s %s %s %s\n", w, u, s, r }' "$1"
}

# curl: every form once (a request of its own: "next" starts the options afresh), five at a
# time, on kept-alive connections.
: > "$WORK/curl.cfg"
for body in "$WORK"/bodies/*.form; do
    [ -s "$WORK/curl.cfg" ] && echo next >> "$WORK/curl.cfg"
    printf 'url = "%s"\ndata-binary = "@%s"\noutput = "/dev/null"\nheader = "Cookie: %s"\nheader = "Content-Type: application/x-www-form-urlencoded"\nfail\n' \
        "$ADD" "$body" "$COOKIE" >> "$WORK/curl.cfg"
done
start=$(date +%s.%N)
/usr/bin/time -v -o "$WORK/curl.time" curl -Z --parallel-max 5 -K "$WORK/curl.cfg" 2>"$WORK/curl.log" || {
    grep -v '^ *[-0-9]' "$WORK/curl.log" | tail -n 5 >&2; exit 1; }
end=$(date +%s.%N)
curl_seconds=$(python3 -c "print($end - $start)")

/usr/bin/time -v -o "$WORK/client.time" "$CLIENT" "$RUNS" > "$WORK/client.out" 2>"$WORK/client.log" || {
    tail -n 20 "$WORK/client.log" >&2; cat "$WORK/client.out" >&2; exit 1; }

python3 - "$CONTACTS" "$curl_seconds" "$(times_of "$WORK/curl.time")" "$(times_of "$WORK/client.time")" "$WORK/client.out" <<'PY'
import sys
contacts, curl_seconds = int(sys.argv[1]), float(sys.argv[2])
curl, client = ([float(x) for x in a.split()] for a in sys.argv[3:5])
runs = [dict(kv.split("=") for kv in line.split()) for line in open(sys.argv[5]) if line.strip()]
seconds = [float(r["seconds"]) for r in runs]
best = min(seconds)
print(f"contacts: {contacts}; manager runs: {len(runs)} ({', '.join(r['contacts'] + ' ' + r['outcome'] for r in runs)})")
print(f"curl -Z (5 parallel):   {contacts / curl_seconds:8.1f} contacts/s  {curl_seconds:6.3f} s  cpu {curl[1] + curl[2]:5.2f} s  peak RSS {curl[3] / 1024:6.1f} MiB")
print(f"backup manager (best):  {contacts / best:8.1f} contacts/s  {best:6.3f} s  cpu {(client[1] + client[2]) / len(runs):5.2f} s a run  peak RSS {client[3] / 1024:6.1f} MiB")
print(f"manager / curl, wall time: {best / curl_seconds:.2f} (first run {seconds[0] / curl_seconds:.2f}; aim: at most 2)")
print("resident set after each run (MiB): " + " ".join(f"{int(r['rss_kib']) / 1024:.1f}" for r in runs))
PY
