#!/bin/sh
# What one small request costs: `count` GETs of a 512-byte file from nginx, five at a time, by the
# URL session alone (url_session_requests_client: a session of its own, each answer reported on
# the main queue), by the request client on top of it (--request-client: AFNetworkManager, which
# prepares, logs and checks each request and answer) and by `curl -Z --parallel-max 5` over the
# same address. Prints each one's requests a second, CPU microseconds a request (user + system)
# and, for the two clients, context switches a request; medians over the rounds, with the load
# average at the start of each round.
#
# The request client is also run paced ("paced"): each of its five lanes waits PAUSE_MS (10 by
# default) after an answer before its next request, about the pace of a folder upload (whose
# files wait a tenth of a second after hashing). A process that sleeps between requests wakes for
# each of them, and on a virtual machine each wake-up costs far more than the work it wakes for:
# this is what a request costs at that pace.
#
# Two floors stand beside it: the same paced requests over bare sockets (url_session_requests_client
# --raw: no HTTP library, one thread and one connection a lane, the kernel's and the machine's share
# alone), busy and paced; and curl paced the same way (five curl processes, each `--rate` one
# request every PAUSE_MS, their start taken off by five runs of one request each).
#
#   bench/url_session_requests_vs_curl.sh [build-dir] [count] [rounds]
#
# Needs curl, GNU time (/usr/bin/time) and Debian's nginx.
set -eu

BUILD=${1:-build}
COUNT=${2:-20000}
ROUNDS=${3:-3}
PAUSE_MS=${PAUSE_MS:-10}
[ "$PAUSE_MS" -gt 0 ] || { echo "PAUSE_MS must be 1 or more" >&2; exit 1; }
PACED_COUNT=$((COUNT / 10 < 500 ? 500 : COUNT / 10))
CLIENT="$BUILD/bench/url_session_requests_client"
[ -x "$CLIENT" ] || { echo "url_session_requests_client not found at $CLIENT" >&2; exit 1; }
[ -x /usr/bin/time ] || { echo "GNU time (/usr/bin/time) is not installed" >&2; exit 1; }
command -v curl >/dev/null 2>&1 || { echo "curl is not installed" >&2; exit 1; }

. "$(dirname "$0")/nginx_bench.sh"
bench_setup halvern-requests-bench 0
head -c 512 /dev/urandom > "$WORK/www/small.bin"
chmod 644 "$WORK/www/small.bin"
PORT=$(free_port)
nginx_start "server { listen 127.0.0.1:$PORT; root $WORK/www; keepalive_requests 1000000; }"
URL="http://127.0.0.1:$PORT/small.bin"
nginx_wait "$URL"

i=0
while [ "$i" -lt "$COUNT" ]; do echo "url = \"$URL\""; echo "output = /dev/null"; i=$((i + 1)); done > "$WORK/curl.cfg"
# Paced curl: each of five processes asks for a fifth of the paced count; one request alone gives
# a process's start.
LANE_COUNT=$((PACED_COUNT / 5))
i=0
while [ "$i" -lt "$LANE_COUNT" ]; do echo "url = \"$URL\""; echo "output = /dev/null"; i=$((i + 1)); done > "$WORK/lane.cfg"
printf 'url = "%s"\noutput = /dev/null\n' "$URL" > "$WORK/one.cfg"
# The request client keeps its files (cookies, the URL cache) in a home of its own.
mkdir -p "$WORK/home"

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

client_line() { # name, load, the client's output line
    echo "$3" | awk -v n="$1" -v l="$2" '{
        printf "%-8s load %5.2f: %8.0f requests/s, cpu %6.1f us a request (user %.1f, system %.1f), %.2f context switches a request\n",
            n, l, $2 / $6, $8 + $10, $8, $10, $12 + $14 }'
}

round=1
while [ "$round" -le "$ROUNDS" ]; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -f '%e %U %S' -o "$WORK/curl.time" curl -s --no-progress-meter -Z --parallel-max 5 -K "$WORK/curl.cfg" 2>/dev/null
    read -r wall user system < "$WORK/curl.time"
    awk -v c="$COUNT" -v w="$wall" -v u="$user" -v s="$system" -v l="$load" 'BEGIN {
        printf "curl     load %5.2f: %8.0f requests/s, cpu %6.1f us a request\n", l, c / w, (u + s) * 1e6 / c }' \
        | tee -a "$WORK/curl.lines"
    client_line session "$load" "$("$CLIENT" "$URL" "$COUNT" 5)" | tee -a "$WORK/session.lines"
    client_line client "$load" "$(HOME="$WORK/home" "$CLIENT" --request-client "$URL" "$COUNT" 5 2>/dev/null)" \
        | tee -a "$WORK/client.lines"
    client_line paced "$load" "$(HOME="$WORK/home" "$CLIENT" --request-client "$URL" "$PACED_COUNT" 5 "$PAUSE_MS" 2>/dev/null)" \
        | tee -a "$WORK/paced.lines"
    client_line raw "$load" "$("$CLIENT" --raw "$URL" "$COUNT" 5)" | tee -a "$WORK/raw.lines"
    client_line rawpaced "$load" "$("$CLIENT" --raw "$URL" "$PACED_COUNT" 5 "$PAUSE_MS")" | tee -a "$WORK/rawpaced.lines"
    /usr/bin/time -f '%e %U %S' -o "$WORK/one.time" sh -c 'for k in 1 2 3 4 5; do curl -s -K "$1" & done; wait' x "$WORK/one.cfg"
    /usr/bin/time -f '%e %U %S' -o "$WORK/curlpaced.time" \
        sh -c 'for k in 1 2 3 4 5; do curl -s --rate "$2/s" -K "$1" & done; wait' x "$WORK/lane.cfg" $((1000 / PAUSE_MS))
    read -r wall user system < "$WORK/curlpaced.time"
    read -r _ user1 system1 < "$WORK/one.time"
    awk -v c=$((LANE_COUNT * 5)) -v w="$wall" -v u="$user" -v s="$system" -v u1="$user1" -v s1="$system1" -v l="$load" 'BEGIN {
        printf "curlpace load %5.2f: %8.0f requests/s, cpu %6.1f us a request (its five starts taken off)\n",
            l, c / w, (u + s - u1 - s1) * 1e6 / c }' | tee -a "$WORK/curlpaced.lines"
    round=$((round + 1))
done

for name in curl session client paced raw rawpaced curlpaced; do
    echo "$name $(awk '{ print $4 }' "$WORK/$name.lines" | median) $(awk '{ print $7 }' "$WORK/$name.lines" | median)"
done > "$WORK/medians"
awk '{ rate[$1] = $2; cpu[$1] = $3 } END {
    printf "medians: curl %.0f requests/s, %.1f us a request; session %.0f, %.1f us; request client %.0f, %.1f us\n",
        rate["curl"], cpu["curl"], rate["session"], cpu["session"], rate["client"], cpu["client"]
    printf "cpu a request against curl: session x%.2f, request client x%.2f (the client adds %.1f us to the session)\n",
        cpu["session"] / cpu["curl"], cpu["client"] / cpu["curl"], cpu["client"] - cpu["session"]
    printf "request client paced (%s ms between a lane'"'"'s requests): %.1f us a request, x%.2f its cpu unpaced\n",
        pause, cpu["paced"], cpu["paced"] / cpu["client"]
    printf "floors at that pace: bare sockets %.1f us a request (%.1f busy), curl %.1f; the request client x%.2f the sockets, x%.2f curl\n",
        cpu["rawpaced"], cpu["raw"], cpu["curlpaced"], cpu["paced"] / cpu["rawpaced"], cpu["paced"] / cpu["curlpaced"] }' pause="$PAUSE_MS" "$WORK/medians"
