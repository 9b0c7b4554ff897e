#!/bin/sh
# What one small request costs: `count` GETs of a 512-byte file from nginx, five at a time, by the
# URL session (url_session_requests_client: a session of its own, each answer reported on the
# main queue, as the request client has them) and by `curl -Z --parallel-max 5` over the same
# address. Prints each one's requests a second, CPU microseconds a request (user + system) and,
# for the client, context switches a request; medians over the rounds, the load average at the
# start of each round beside it.
#
#   bench/url_session_requests_vs_curl.sh [build-dir] [count] [rounds]
#
# Needs curl, GNU time (/usr/bin/time) and Debian's nginx.
set -eu

BUILD=${1:-build}
COUNT=${2:-20000}
ROUNDS=${3:-3}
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

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

round=1
while [ "$round" -le "$ROUNDS" ]; do
    load=$(cut -d' ' -f1 /proc/loadavg)
    /usr/bin/time -f '%e %U %S' -o "$WORK/curl.time" curl -s --no-progress-meter -Z --parallel-max 5 -K "$WORK/curl.cfg" 2>/dev/null
    read -r wall user system < "$WORK/curl.time"
    awk -v c="$COUNT" -v w="$wall" -v u="$user" -v s="$system" -v l="$load" 'BEGIN {
        printf "curl   load %5.2f: %8.0f requests/s, cpu %6.1f us a request\n", l, c / w, (u + s) * 1e6 / c }' \
        | tee -a "$WORK/curl.lines"
    line=$("$CLIENT" "$URL" "$COUNT" 5)
    echo "$line" | awk -v l="$load" '{
        printf "client load %5.2f: %8.0f requests/s, cpu %6.1f us a request (user %.1f, system %.1f), %.2f context switches a request (%.2f voluntary)\n",
            l, $2 / $6, $8 + $10, $8, $10, $12 + $14, $12 }' | tee -a "$WORK/client.lines"
    round=$((round + 1))
done

curl_rate=$(awk '{ print $4 }' "$WORK/curl.lines" | median)
curl_cpu=$(awk '{ print $7 }' "$WORK/curl.lines" | median)
client_rate=$(awk '{ print $4 }' "$WORK/client.lines" | median)
client_cpu=$(awk '{ print $7 }' "$WORK/client.lines" | median)
awk -v cr="$curl_rate" -v cc="$curl_cpu" -v lr="$client_rate" -v lc="$client_cpu" 'BEGIN {
    printf "medians: curl %.0f requests/s, %.1f us a request; client %.0f requests/s, %.1f us a request\n", cr, cc, lr, lc
    printf "client / curl: requests a second x%.2f, cpu a request x%.2f\n", lr / cr, lc / cc }'
