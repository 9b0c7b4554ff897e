#!/usr/bin/env bash
# Compares AFSHAUtility's whole-file SHA-1 with sha1sum (coreutils) and `openssl dgst -sha1` (OpenSSL's
# SHA-1 with the processor's SHA instructions where it has them) on one 1 GiB file in the same run,
# with a warm page cache for all three. Each figure is the median of five runs.
#   bench/sha1_vs_sha1sum.sh [build-dir] [size-MiB]
set -euo pipefail
build="${1:-build}"
mib="${2:-1024}"
bench="$build/bench/bench_sha1"
[ -x "$bench" ] || { echo "build $bench first (cmake --build $build --target bench_sha1)" >&2; exit 1; }

dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
file="$dir/sha1-bench.bin"
head -c "$((mib * 1024 * 1024))" /dev/urandom > "$file"
sha1sum "$file" > /dev/null   # warm the cache

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
timed() { # command… → seconds of one run
  local start end
  start=$(date +%s.%N); "$@" > /dev/null; end=$(date +%s.%N)
  echo "$end - $start" | bc -l
}
sums=(); ossl=()
for _ in 1 2 3 4 5; do
  sums+=("$(timed sha1sum "$file")")
  ossl+=("$(timed openssl dgst -sha1 "$file")")
done
sha1sum_s=$(printf '%s\n' "${sums[@]}" | median)
openssl_s=$(printf '%s\n' "${ossl[@]}" | median)

json="$dir/bench.json"
HALVERN_BENCH_SHA1_FILE="$file" "$bench" --benchmark_filter=BM_AFSHAUtilityFile --benchmark_repetitions=5 \
  --benchmark_out="$json" --benchmark_out_format=json > /dev/null
ours_ms=$(python3 -c "import json,statistics; d=json.load(open('$json')); print(statistics.median(b['real_time'] for b in d['benchmarks'] if b.get('run_type')=='iteration'))")
rss=$(python3 -c "import json; d=json.load(open('$json')); print(max(b.get('rss_growth_KiB',0) for b in d['benchmarks'] if b.get('run_type')=='iteration'))")

python3 - "$mib" "$sha1sum_s" "$openssl_s" "$ours_ms" "$rss" <<'PY'
import sys
mib, sums, ossl, ours_ms, rss = int(sys.argv[1]), float(sys.argv[2]), float(sys.argv[3]), float(sys.argv[4]), float(sys.argv[5])
ours = ours_ms / 1000
print(f"file: {mib} MiB (medians of 5)")
print(f"sha1sum:         {sums:.3f} s  {mib / sums:8.1f} MiB/s")
print(f"openssl dgst:    {ossl:.3f} s  {mib / ossl:8.1f} MiB/s")
print(f"AFSHAUtility:    {ours:.3f} s  {mib / ours:8.1f} MiB/s  (peak RSS growth {rss:.0f} KiB)")
print(f"ratio: {sums / ours * 100:.1f} % of sha1sum's speed, {ossl / ours * 100:.1f} % of openssl's (goal: at least 90 %)")
PY
