#!/bin/sh
# The speed and memory benchmark (make bench): sh bench/run.sh BUILD_DIR
#
# Generates a large help tree (thousands of help sources, a million topics,
# a manual index of a million lines, about 100 MB of help sources), then runs
# the program over fresh copies of it with /E /N and no terminal, and prints:
#   - MB/s of help sources and the time against `cp -r` of the same tree,
#     measured in the same run (median of RUNS runs each);
#   - the same run time (every replaced file and directory synced) against
#     minimal_rewrite on the same tree: read each file, write it to a work
#     file, sync it, rename it over the file, sync the directories;
#   - peak memory for that tree and for one with more text per topic (same
#     index, same topics), which must not grow with the help sources;
#   - the run time with the same million index lines sorted by tree key
#     against shuffled;
#   - in tmux, a window-mode run against an /E run.
# Environment: RUNS (default 5), BENCH_DIR (default BUILD_DIR/bench-data),
# BENCH_FILES and BENCH_TOPICS (units and topics per unit, 2000 and 500),
# KEEP=1 keeps the generated trees.
set -eu
build=${1:-build}
runs=${RUNS:-5}
files=${BENCH_FILES:-2000}
topics=${BENCH_TOPICS:-500}
work=${BENCH_DIR:-$build/bench-data}
program=$(cd "$build" && pwd)/torvanel
make_tree=$build/make_tree
measure=$(cd "$build" && pwd)/measure
minimal=$(cd "$build" && pwd)/minimal_rewrite
for tool in "$program" "$make_tree" "$measure" "$minimal"; do
  [ -x "$tool" ] || { echo "bench: $tool is missing (build first: make build)" >&2; exit 1; }
done
mkdir -p "$work"
work=$(cd "$work" && pwd)

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "met" : "MISSED") }'; }

generate() { # name, extra make_tree options
  name=$1
  shift
  if [ ! -f "$work/$name.done" ]; then
    rm -rf "${work:?}/$name"
    "$make_tree" "$work/$name" --files "$files" --topics-per-file "$topics" --shared 4000 \
      --max-objects 6 --extra-index 60000 --long-line-every 997 "$@" >"$work/$name.shape"
    touch "$work/$name.done"
  fi
  echo "  $name: $(cat "$work/$name.shape")"
}

# One program run over a fresh copy of tree $1 with index $2 and switches $3;
# appends "cp_wall program_wall peak_kb" to $4. With $5 = tty the run is in
# tmux (window $6).
one_run() {
  tree=$1 index=$2 switches=$3 out=$4
  rm -rf "$work/copy"
  read -r cp_wall _ <<EOF
$("$measure" -- cp -r "$work/$tree" "$work/copy")
EOF
  # shellcheck disable=SC2086
  read -r wall _ _ peak_kb code <<EOF
$("$measure" --dir "$work/copy" --log "$work/last-run.log" -- "$program" HELP.TXT "$index" $switches)
EOF
  if [ "$code" != 0 ]; then
    echo "bench: the program failed (exit $code), see $work/last-run.log" >&2
    exit 1
  fi
  echo "$cp_wall $wall $peak_kb" >>"$out"
  rm -rf "$work/copy"
}

# One minimal_rewrite run over a fresh copy of tree $1; appends
# "0 wall peak_kb" to $2.
minimal_run() {
  rm -rf "$work/copy"
  cp -r "$work/$1" "$work/copy"
  read -r wall _ _ peak_kb code <<EOF
$("$measure" --dir "$work/copy" --log "$work/last-minimal.log" -- "$minimal")
EOF
  if [ "$code" != 0 ]; then
    echo "bench: minimal_rewrite failed (exit $code), see $work/last-minimal.log" >&2
    exit 1
  fi
  echo "0 $wall $peak_kb" >>"$2"
  rm -rf "$work/copy"
}

series() { # label tree index switches
  out=$work/$1.times
  : >"$out"
  i=0
  while [ "$i" -lt "$runs" ]; do
    one_run "$2" "$3" "$4" "$out"
    i=$((i + 1))
  done
}

column() { awk -v c="$2" '{ print $c }' "$work/$1.times" | median; }

echo "TORVANEL benchmark: $runs runs per figure; $(nproc) CPUs; $(uname -sr)"
echo "Generating the trees in $work"
generate tree
generate tree-large --text-lines 3
generate index-sorted --order sorted --index-only MANUAL-SORTED.IDX
generate index-shuffled --order shuffled --index-only MANUAL-SHUFFLED.IDX
cp "$work/index-sorted/MANUAL-SORTED.IDX" "$work/index-shuffled/MANUAL-SHUFFLED.IDX" "$work/tree/"

source_mb() { awk '{ for (i = 1; i <= NF; ++i) if ($(i + 1) == "MB") { print $i; exit } }' "$work/$1.shape"; }
mb=$(source_mb tree)
mb_large=$(source_mb tree-large)

echo "Running"
series plain tree MANUAL.IDX "/E /N"
: >"$work/minimal.times"
i=0
while [ "$i" -lt "$runs" ]; do
  minimal_run tree "$work/minimal.times"
  i=$((i + 1))
done
series large tree-large MANUAL.IDX "/E /N"
series sorted tree MANUAL-SORTED.IDX "/E /N"
series shuffled tree MANUAL-SHUFFLED.IDX "/E /N"

cp_med=$(column plain 1)
run_med=$(column plain 2)
peak=$(column plain 3)
peak_large=$(column large 3)
run_large=$(column large 2)
sorted_med=$(column sorted 2)
shuffled_med=$(column shuffled 2)

minimal_med=$(column minimal 2)
copy_ratio=$(ratio "$run_med" "$cp_med")
minimal_ratio=$(ratio "$run_med" "$minimal_med")
memory_ratio=$(ratio "$peak_large" "$peak")
order_ratio=$(ratio "$sorted_med" "$shuffled_med")

echo
echo "Results (medians of $runs runs)"
printf '  %-44s %s\n' "help sources" "$mb MB (tree), $mb_large MB (large tree)"
printf '  %-44s %s s, %s MB/s\n' "run with /E /N, no terminal" "$run_med" "$(ratio "$mb" "$run_med")"
printf '  %-44s %s s\n' "cp -r of the same tree" "$cp_med"
printf '  %-44s %s   (target <= 2: %s)\n' "time against cp -r" "$copy_ratio" "$(verdict "$copy_ratio" 2)"
printf '  %-44s %s s program (syncing), %s s minimal\n' "against read-write-sync-rename" "$run_med" \
  "$minimal_med"
printf '  %-44s %s\n' "program / minimal_rewrite" "$minimal_ratio"
printf '  %-44s %s KB\n' "peak memory, tree" "$peak"
printf '  %-44s %s KB (%s s, %s MB/s)\n' "peak memory, large tree" "$peak_large" "$run_large" \
  "$(ratio "$mb_large" "$run_large")"
printf '  %-44s %s   (target: no growth, <= 1.10: %s)\n' "large / small peak memory" "$memory_ratio" \
  "$(verdict "$memory_ratio" 1.10)"
printf '  %-44s %s s sorted, %s s shuffled\n' "index sorted by key / shuffled" "$sorted_med" "$shuffled_med"
printf '  %-44s %s   (target <= 1.5: %s)\n' "sorted / shuffled" "$order_ratio" "$(verdict "$order_ratio" 1.5)"

# One help source holding a line of 100 MB: carried through without holding it.
rm -rf "$work/long-line"
mkdir -p "$work/long-line"
printf '!INCLUDE A.TXT\r\n' >"$work/long-line/HELP.TXT"
printf '{1} 2-014 Init A Circle\r\n' >"$work/long-line/MANUAL.IDX"
{
  printf '!TOPIC 1 Init\r\n\002Init\005Circle\005\r\n'
  head -c 100000000 /dev/zero | tr '\000' x
  printf '\r\n;\r\n'
} >"$work/long-line/A.TXT"
read -r long_wall _ _ long_peak long_code <<EOF
$("$measure" --dir "$work/long-line" -- "$program" HELP.TXT MANUAL.IDX /E /N)
EOF
[ "$long_code" = 0 ] || { echo "bench: the long-line run failed (exit $long_code)" >&2; exit 1; }
rm -rf "$work/long-line"
printf '  %-44s %s KB (%s s)\n' "peak memory, one help line of 100 MB" "$long_peak" "$long_wall"

if ! command -v tmux >/dev/null 2>&1; then
  echo "  window mode against /E: tmux is not installed, not measured"
else
  socket=torvanel-bench-$$
  trap 'tmux -L "$socket" kill-server 2>/dev/null || true' EXIT
  tty_series() { # label switches
    out=$work/$1.times
    switches=$2
    : >"$out"
    i=0
    while [ "$i" -lt "$runs" ]; do
      rm -rf "$work/copy" "$work/tty-result"
      cp -r "$work/tree" "$work/copy"
      tmux -L "$socket" new-session -d -x 80 -y 25 \
        "'$measure' --tty --dir '$work/copy' --result '$work/tty-result' -- '$program' HELP.TXT MANUAL.IDX $switches"
      waited=0
      while [ ! -s "$work/tty-result" ]; do
        sleep 0.2
        waited=$((waited + 1))
        [ "$waited" -lt 3000 ] || { echo "bench: the tmux run did not end" >&2; exit 1; }
      done
      read -r wall _ _ peak_kb code <"$work/tty-result"
      [ "$code" = 0 ] || { echo "bench: the tmux run failed (exit $code)" >&2; exit 1; }
      echo "0 $wall $peak_kb" >>"$out"
      i=$((i + 1))
    done
    rm -rf "$work/copy" "$work/tty-result"
  }
  tty_series window "/N"
  tty_series emulate "/E /N"
  window_med=$(column window 2)
  emulate_med=$(column emulate 2)
  window_ratio=$(ratio "$window_med" "$emulate_med")
  printf '  %-44s %s s window, %s s /E\n' "in tmux, window mode / /E" "$window_med" "$emulate_med"
  printf '  %-44s %s   (target <= 1.2: %s)\n' "window / /E" "$window_ratio" "$(verdict "$window_ratio" 1.2)"
fi
echo
echo "Per-run figures (cp_seconds program_seconds peak_kb) are in $work/*.times"
if [ "${KEEP:-0}" != 1 ]; then
  rm -rf "${work:?}/tree" "${work:?}/tree-large" "${work:?}/index-sorted" "${work:?}/index-shuffled" \
    "$work"/*.done
fi
