#!/usr/bin/env bash
# Incremental rebuild of the application after a change to one page: the wall time of
# `ninja Halvern` after touching the file that declares the page's methods and the page's source
# file, in two checkouts built side by side (for example main before and after a change to the
# main window's shape), in the same run, in turn.
#
#   bench/page_rebuild.sh BEFORE_TREE AFTER_TREE [rounds]
#
# Each tree must have been built once in its `build` folder (scripts/build.sh Halvern). A page is
# named by a pair of files in each tree: the header that declares its methods and a source file of
# it. The touched files are put back as they were (only their times change). ccache is bypassed, so
# that a recompiled file costs what it costs a developer who changed it.
set -euo pipefail

before="${1:?before tree}"
after="${2:?after tree}"
rounds="${3:-3}"

# page name | before header | before source | after header | after source
pages=(
  "transfer cells|mainwindow/AFMainWindowController.h|transferpages/AFMainWindowController_transferCells.cpp|transferpages/AFTransferPage.h|transferpages/AFTransferPage_cells.cpp"
  "drive grid|mainwindow/AFMainWindowController.h|browser/AFMainWindowController_grid.cpp|browser/AFDriveGrid.h|browser/AFDriveGrid.cpp"
)

export CCACHE_DISABLE=1
seconds() { date +%s.%N; }

rebuild() { # tree header source -> seconds
  local tree="$1" header="$2" source="$3"
  ninja -C "$tree/build" Halvern >/dev/null
  touch "$tree/$header" "$tree/$source"
  local t0 t1
  t0=$(seconds)
  ninja -C "$tree/build" Halvern >/dev/null
  t1=$(seconds)
  awk -v a="$t0" -v b="$t1" 'BEGIN {print b - a}'
}

median() { sort -n | awk '{a[NR]=$1} END {print (NR % 2) ? a[(NR+1)/2] : (a[NR/2] + a[NR/2+1]) / 2}'; }

printf '%-16s %10s %10s %8s\n' page before_s after_s ratio
for entry in "${pages[@]}"; do
  IFS='|' read -r name bh bs ah as <<<"$entry"
  # A page whose files one of the trees does not have (it was moved earlier or later) is skipped.
  if [ ! -f "$before/$bh" ] || [ ! -f "$before/$bs" ] || [ ! -f "$after/$ah" ] || [ ! -f "$after/$as" ]; then
    printf '%-16s %10s\n' "$name" "(skipped: not in both trees)"
    continue
  fi
  b=() a=()
  for ((i = 0; i < rounds; i++)); do
    b+=("$(rebuild "$before" "$bh" "$bs")")
    a+=("$(rebuild "$after" "$ah" "$as")")
  done
  mb=$(printf '%s\n' "${b[@]}" | median)
  ma=$(printf '%s\n' "${a[@]}" | median)
  printf '%-16s %10.1f %10.1f %8.2f\n' "$name" "$mb" "$ma" "$(awk -v a="$ma" -v b="$mb" 'BEGIN {print a / b}')"
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) cores, $rounds rounds, medians"
