#!/bin/sh
# The speed and memory benchmark (make bench): sh bench/run.sh BUILD_DIR
#
# Generates a help tree of about 100 MB (100 help sources of about 1 MB,
# 120,000 topics, an index of about 115,000 lines and tens of thousands of
# duplicate records), then runs the program with /E /N and no terminal over
# fresh copies of it, each figure from RUNS rounds whose order alternates
# between the two runs compared, and prints medians and their ratios:
#   - on the disk, the program (which syncs every replaced file and
#     directory) against minimal_rewrite, which reads each file in 64 KB
#     blocks, writes it to a work file, syncs it and renames it over the file,
#     one file after the other, and against minimal_rewrite --in-flight K
#     --sync-threads T (BENCH_IN_FLIGHT and BENCH_SYNC_THREADS: 8 and 4), which
#     has K files on their way at once and syncs them on T threads;
#   - on a tmpfs (BENCH_TMPFS, /dev/shm by default), the program against
#     minimal_rewrite --no-sync, for the tree and for one of BENCH_SMALL_FILES
#     (10,000) small help sources of about 3.5 KB (4 topics of 18 text lines
#     each on average), with the time per help source;
#   - the CPU time per index line with an index of 100,000 lines and of
#     BENCH_INDEX_LINES (5 million) lines, and per duplicate record (written,
#     sorted, listed in NEWXREFS.TXT) with 1,000 and BENCH_RECORDS (a million)
#     records, each against the same run without that part;
#   - peak memory for the tree and for one with ten times the text per topic
#     (the same topics, index and duplicate records), and the bytes that one
#     index entry and one duplicate record take;
#   - the run time with the index sorted by key against shuffled;
#   - peak memory with one help line of 100 MB;
#   - in tmux, a window-mode run against an /E run, as it is and with the
#     window's animation pauses of 8 ms taken out; the pauses of the opening
#     and of the closing animation are counted in one more window run under
#     strace (the 8 ms sleeps before the first rename and after the last).
# Environment: RUNS (default 5), BENCH_DIR (default BUILD_DIR/bench-data),
# BENCH_TMPFS, BENCH_FILES, BENCH_TOPICS and BENCH_TEXT (help sources,
# topics per source and text lines per topic: 100, 1200, 18),
# BENCH_INDEX_LINES, BENCH_RECORDS, BENCH_SMALL_FILES, BENCH_IN_FLIGHT,
# BENCH_SYNC_THREADS; KEEP=1 keeps the generated trees.
set -eu
build=${1:-build}
runs=${RUNS:-5}
files=${BENCH_FILES:-100}
topics=${BENCH_TOPICS:-1200}
text=${BENCH_TEXT:-18}
index_lines=${BENCH_INDEX_LINES:-5000000}
records=${BENCH_RECORDS:-1000000}
small_files=${BENCH_SMALL_FILES:-10000}
in_flight=${BENCH_IN_FLIGHT:-8}
sync_threads=${BENCH_SYNC_THREADS:-4}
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
tmpfs_root=${BENCH_TMPFS:-/dev/shm}
if [ "$(stat -f -c %T "$tmpfs_root" 2>/dev/null || echo none)" != tmpfs ]; then
  echo "bench: $tmpfs_root is no tmpfs (set BENCH_TMPFS)" >&2
  exit 1
fi
fast=$tmpfs_root/torvanel-bench-$$
mkdir -p "$fast"
socket=torvanel-bench-$$
cleanup() {
  rm -rf "${fast:?}"
  tmux -L "$socket" kill-server 2>/dev/null || true
}
trap cleanup EXIT

median() { sort -n | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else print (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
verdict() { awk -v v="$1" -v limit="$2" 'BEGIN { print (v <= limit ? "met" : "MISSED") }'; }
# (a - b) * scale / n, printed with one decimal.
per_unit() { awk -v a="$1" -v b="$2" -v n="$3" -v s="$4" 'BEGIN { printf "%.1f", (a - b) * s / n }'; }
column() { awk -v c="$2" '{ print $c }' "$work/$1.times" | median; }

generate() { # dir, shape file, make_tree options
  dir=$1 shape=$2
  shift 2
  if [ ! -f "$dir.done" ]; then
    rm -rf "$dir"
    "$make_tree" "$dir" --files "$files" --topics-per-file "$topics" --shared 4000 \
      --max-objects 6 --extra-index 0 --long-line-every 997 "$@" >"$shape"
    touch "$dir.done"
  fi
}
# The megabytes of help sources in a shape file.
shape_mb() { awk '{ for (i = 1; i <= NF; ++i) if ($(i + 1) == "MB") { print $i; exit } }' "$1"; }

# One measured run over a fresh copy of tree $1, named $2 in a failure
# message, logged to $work/$3, appending "wall cpu peak_kb" to $4; the
# command follows.
measured_run() {
  tree=$1 what=$2 log=$work/$3 out=$4
  shift 4
  copy=$(dirname "$tree")/copy
  rm -rf "$copy"
  cp -r "$tree" "$copy"
  read -r wall user sys peak_kb code <<EOF
$("$measure" --dir "$copy" --log "$log" -- "$@")
EOF
  if [ "$code" != 0 ]; then
    echo "bench: $what failed (exit $code) in $tree, see $log" >&2
    exit 1
  fi
  echo "$wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $peak_kb" >>"$out"
  rm -rf "$copy"
}

# One program run over a fresh copy of tree $1 with the index $2 and
# switches $3; appends "wall cpu peak_kb" to $4.
program_run() {
  # shellcheck disable=SC2086
  measured_run "$1" "the program" last-run.log "$4" "$program" HELP.TXT "$2" $3
}

# One minimal_rewrite run over a fresh copy of tree $1 with options $2;
# appends "wall cpu peak_kb" to $3.
minimal_run() {
  # shellcheck disable=SC2086
  measured_run "$1" minimal_rewrite last-minimal.log "$3" "$minimal" $2
}

# Rounds of runs side by side, every other round in reverse order: rounds,
# then a label and a command for each run (each command given its output
# file, $work/LABEL.times, as last word).
series() {
  rounds=$1
  shift
  n=$(($# / 2))
  label='' run=''
  k=1
  while [ "$k" -le "$n" ]; do
    eval ": >\"\$work/\${$((2 * k - 1))}.times\""
    k=$((k + 1))
  done
  i=0
  while [ "$i" -lt "$rounds" ]; do
    k=1
    while [ "$k" -le "$n" ]; do
      if [ $((i % 2)) = 0 ]; then j=$k; else j=$((n + 1 - k)); fi
      eval "label=\${$((2 * j - 1))} run=\${$((2 * j))}"
      eval "$run \"\$work/$label.times\""
      k=$((k + 1))
    done
    i=$((i + 1))
  done
}

# Rounds of two runs side by side, the order alternating: label_a, label_b,
# rounds, then the two commands.
pairs() { series "$3" "$1" "$4" "$2" "$5"; }

echo "TORVANEL benchmark: $runs rounds per figure; $(nproc) CPUs; $(uname -sr)"
echo "Generating the trees in $work and $fast"
generate "$work/tree" "$work/tree.shape" --text-lines "$text"
generate "$work/index-sorted" "$work/index-sorted.shape" --text-lines "$text" --order sorted \
  --index-only MANUAL-SORTED.IDX
generate "$work/index-shuffled" "$work/index-shuffled.shape" --text-lines "$text" \
  --order shuffled --index-only MANUAL-SHUFFLED.IDX
echo "  tree: $(cat "$work/tree.shape")"
cp -r "$work/tree" "$fast/tree"
cp "$work/index-sorted/MANUAL-SORTED.IDX" "$work/index-shuffled/MANUAL-SHUFFLED.IDX" "$fast/tree/"
generate "$fast/tree-large" "$fast/tree-large.shape" --text-lines $((text * 10))
echo "  large tree: $(cat "$fast/tree-large.shape")"
# Later switches win: the small tree's own number of files and topics.
generate "$fast/tree-small" "$fast/tree-small.shape" --text-lines 18 --files "$small_files" \
  --topics-per-file 4
echo "  small tree: $(cat "$fast/tree-small.shape")"

# The index runs: one help source of one topic, an index of N lines whose
# keys all differ, with names shaped like the bench tree's: a method of about
# ten characters (a word and syllables), a unit of four letters and a digit,
# an object of about ten; the syllables spell the line's number.
index_tree() { # dir, lines
  mkdir -p "$1"
  printf '!INCLUDE A.TXT\r\n' >"$1/HELP.TXT"
  printf '!TOPIC 1 Init\r\n\002Init\005Circle\005\r\n;\r\n' >"$1/A.TXT"
  awk -v n="$2" 'BEGIN {
    c = "bdfghklmnprstvwzcjxy"; v = "aeiou"
    for (k = 0; k < 100; ++k) syl[k] = substr(c, int(k / 5) + 1, 1) substr(v, k % 5 + 1, 1)
    split("Append Draw Init Done Store Load Select Move", verb, " ")
    split("Window Frame Item Directory Menu Picture", noun, " ")
    for (i = 0; i < n; ++i) {
      method = verb[i % 8 + 1] syl[int(i / 8) % 100] syl[int(i / 800) % 100] syl[int(i / 80000) % 100]
      unit = toupper(substr(syl[i % 100], 1, 1)) substr(syl[i % 100], 2) syl[int(i / 100) % 100] (i % 10)
      object = noun[i % 6 + 1] syl[int(i / 6) % 100]
      printf "{%d} %d-%03d %s %s %s\r\n", i % 10, 1 + i % 9, i % 1000, method, unit, object
    } }' >"$1/MANUAL.IDX"
}
index_tree "$fast/index-0" 0
index_tree "$fast/index-small" 100000
index_tree "$fast/index-big" "$index_lines"

# The record runs: one help source of N topics of 500 methods, each listed
# for two objects; in the "dup" index on consecutive lines (so every topic
# leaves a duplicate record), in the "nodup" index apart (so none does).
records_tree() { # dir, topics, dup|nodup
  mkdir -p "$1"
  printf '!INCLUDE D.TXT\r\n' >"$1/HELP.TXT"
  awk -v n="$2" 'BEGIN { for (j = 0; j < n; ++j)
    printf "!TOPIC %d Meth%d\r\n\002Meth%d\005Obj%d\005\r\nText.\r\n;\r\n", j % 60000 + 1, j % 500, j % 500, j % 2 }' \
    >"$1/D.TXT"
  if [ "$3" = dup ]; then
    awk 'BEGIN { for (k = 0; k < 500; ++k) for (o = 0; o < 2; ++o) printf "{1} 2-%03d Meth%d D Obj%d\r\n", k % 1000, k, o }' \
      >"$1/MANUAL.IDX"
  else
    awk 'BEGIN { for (o = 0; o < 2; ++o) for (k = 0; k < 500; ++k) printf "{1} 2-%03d Meth%d D Obj%d\r\n", k % 1000, k, o }' \
      >"$1/MANUAL.IDX"
  fi
}
records_tree "$fast/records-small-dup" 1000 dup
records_tree "$fast/records-small-nodup" 1000 nodup
records_tree "$fast/records-big-dup" "$records" dup
records_tree "$fast/records-big-nodup" "$records" nodup

mb=$(shape_mb "$work/tree.shape")
small_mb=$(shape_mb "$fast/tree-small.shape")

echo "Running"
series "$runs" disk "program_run '$work/tree' MANUAL.IDX '/E /N'" \
  minimal "minimal_run '$work/tree' ''" \
  minimal-overlap "minimal_run '$work/tree' '--in-flight $in_flight --sync-threads $sync_threads'"
pairs tmpfs minimal-nosync "$runs" "program_run '$fast/tree' MANUAL.IDX '/E /N'" \
  "minimal_run '$fast/tree' --no-sync"
pairs small minimal-small "$runs" "program_run '$fast/tree-small' MANUAL.IDX '/E /N'" \
  "minimal_run '$fast/tree-small' --no-sync"
# Small runs are short: three times the rounds.
pairs index-0 index-small $((runs * 3)) \
  "program_run '$fast/index-0' '$fast/index-0/MANUAL.IDX' '/E /N'" \
  "program_run '$fast/index-small' '$fast/index-small/MANUAL.IDX' '/E /N'"
pairs index-0b index-big "$runs" \
  "program_run '$fast/index-0' '$fast/index-0/MANUAL.IDX' '/E /N'" \
  "program_run '$fast/index-big' '$fast/index-big/MANUAL.IDX' '/E /N'"
pairs records-small-nodup records-small-dup $((runs * 3)) \
  "program_run '$fast/records-small-nodup' MANUAL.IDX '/E /N'" \
  "program_run '$fast/records-small-dup' MANUAL.IDX '/E /N'"
pairs records-big-nodup records-big-dup "$runs" \
  "program_run '$fast/records-big-nodup' MANUAL.IDX '/E /N'" \
  "program_run '$fast/records-big-dup' MANUAL.IDX '/E /N'"
pairs memory memory-large "$runs" "program_run '$fast/tree' MANUAL.IDX '/E /N'" \
  "program_run '$fast/tree-large' MANUAL.IDX '/E /N'"
pairs sorted shuffled "$runs" "program_run '$fast/tree' MANUAL-SORTED.IDX '/E /N'" \
  "program_run '$fast/tree' MANUAL-SHUFFLED.IDX '/E /N'"
rm -rf "${fast:?}/tree-large" "$fast/tree-large.done" "$fast/tree-small" "$fast/tree-small.done"

disk=$(column disk 1)
minimal_disk=$(column minimal 1)
disk_ratio=$(ratio "$disk" "$minimal_disk")
overlap_disk=$(column minimal-overlap 1)
overlap_ratio=$(ratio "$disk" "$overlap_disk")
tmpfs=$(column tmpfs 1)
minimal_tmpfs=$(column minimal-nosync 1)
tmpfs_ratio=$(ratio "$tmpfs" "$minimal_tmpfs")
small=$(column small 1)
minimal_small=$(column minimal-small 1)
small_ratio=$(ratio "$small" "$minimal_small")
small_us=$(per_unit "$small" 0 "$small_files" 1000000)
minimal_small_us=$(per_unit "$minimal_small" 0 "$small_files" 1000000)

line_small=$(per_unit "$(column index-small 2)" "$(column index-0 2)" 100000 1000000000)
line_big=$(per_unit "$(column index-big 2)" "$(column index-0b 2)" "$index_lines" 1000000000)
line_ratio=$(ratio "$line_big" "$line_small")
entry_bytes=$(per_unit "$(column index-big 3)" "$(column index-0b 3)" "$index_lines" 1024)
record_small=$(per_unit "$(column records-small-dup 2)" "$(column records-small-nodup 2)" 1000 \
  1000000000)
record_big=$(per_unit "$(column records-big-dup 2)" "$(column records-big-nodup 2)" "$records" \
  1000000000)
record_ratio=$(ratio "$record_big" "$record_small")
record_bytes=$(per_unit "$(column records-big-dup 3)" "$(column records-big-nodup 3)" "$records" \
  1024)

peak=$(column memory 3)
peak_large=$(column memory-large 3)
memory_ratio=$(ratio "$peak_large" "$peak")
sorted=$(column sorted 1)
shuffled=$(column shuffled 1)
order_ratio=$(ratio "$sorted" "$shuffled")

echo
echo "Results (medians of $runs rounds; of $((runs * 3)) for the small index, record and window runs)"
printf '  %-48s %s\n' "help sources" "$mb MB (tree)"
printf '  %-48s %s s, %s MB/s\n' "run on the disk, /E /N, no terminal" "$disk" "$(ratio "$mb" "$disk")"
printf '  %-48s %s s\n' "minimal_rewrite on the disk (syncing, serial)" "$minimal_disk"
printf '  %-48s %s s\n' "minimal_rewrite, $in_flight in flight, $sync_threads sync threads" \
  "$overlap_disk"
printf '  %-48s %s   (target <= 0.8: %s)\n' "disk: program / minimal" "$disk_ratio" \
  "$(verdict "$disk_ratio" 0.8)"
printf '  %-48s %s   (target <= 1.2: %s)\n' "disk: program / overlapping minimal" \
  "$overlap_ratio" "$(verdict "$overlap_ratio" 1.2)"
printf '  %-48s %s s, %s MB/s\n' "run on a tmpfs" "$tmpfs" "$(ratio "$mb" "$tmpfs")"
printf '  %-48s %s s\n' "minimal_rewrite --no-sync on a tmpfs" "$minimal_tmpfs"
printf '  %-48s %s   (target <= 2.0: %s)\n' "tmpfs: program / minimal without sync" "$tmpfs_ratio" \
  "$(verdict "$tmpfs_ratio" 2.0)"
printf '  %-48s %s help sources, %s MB (small tree)\n' "small help sources" "$small_files" \
  "$small_mb"
printf '  %-48s %s s, %s µs per help source\n' "small sources on a tmpfs" "$small" "$small_us"
printf '  %-48s %s s, %s µs per help source\n' "minimal_rewrite --no-sync, small sources" \
  "$minimal_small" "$minimal_small_us"
printf '  %-48s %s   (target <= 1.5: %s)\n' "small sources: program / minimal without sync" \
  "$small_ratio" "$(verdict "$small_ratio" 1.5)"
printf '  %-48s %s ns (100,000 lines), %s ns (%s lines)\n' "CPU per index line" "$line_small" \
  "$line_big" "$index_lines"
printf '  %-48s %s   (target <= 1.2: %s)\n' "index line cost, large / small" "$line_ratio" \
  "$(verdict "$line_ratio" 1.2)"
printf '  %-48s %s ns (1,000 records), %s ns (%s records)\n' "CPU per duplicate record" \
  "$record_small" "$record_big" "$records"
printf '  %-48s %s   (target <= 1.2: %s)\n' "record cost, large / small" "$record_ratio" \
  "$(verdict "$record_ratio" 1.2)"
printf '  %-48s %s bytes per index entry, %s per duplicate record\n' "memory" "$entry_bytes" \
  "$record_bytes"
printf '  %-48s %s KB, %s KB with ten times the text\n' "peak memory, tree" "$peak" "$peak_large"
printf '  %-48s %s   (target: no growth, <= 1.05: %s)\n' "large / small peak memory" \
  "$memory_ratio" "$(verdict "$memory_ratio" 1.05)"
printf '  %-48s %s s sorted, %s s shuffled\n' "index sorted by key / shuffled (tmpfs)" "$sorted" \
  "$shuffled"
printf '  %-48s %s   (target <= 1.5: %s)\n' "sorted / shuffled" "$order_ratio" \
  "$(verdict "$order_ratio" 1.5)"

# One help source holding a line of 100 MB: carried through without holding it.
long=$fast/long-line
mkdir -p "$long"
printf '!INCLUDE A.TXT\r\n' >"$long/HELP.TXT"
printf '{1} 2-014 Init A Circle\r\n' >"$long/MANUAL.IDX"
{
  printf '!TOPIC 1 Init\r\n\002Init\005Circle\005\r\n'
  head -c 100000000 /dev/zero | tr '\000' x
  printf '\r\n;\r\n'
} >"$long/A.TXT"
read -r long_wall _ _ long_peak long_code <<EOF
$("$measure" --dir "$long" -- "$program" HELP.TXT MANUAL.IDX /E /N)
EOF
[ "$long_code" = 0 ] || { echo "bench: the long-line run failed (exit $long_code)" >&2; exit 1; }
rm -rf "$long"
printf '  %-48s %s KB (%s s)\n' "peak memory, one help line of 100 MB" "$long_peak" "$long_wall"

if ! command -v tmux >/dev/null 2>&1; then
  echo "  window mode against /E: tmux is not installed, not measured"
else
  # One run in tmux over a fresh copy of the tree: switches, output file, and
  # words to run the program under (none, or a tracer's).
  tty_run() {
    rm -rf "$work/copy" "$work/tty-result"
    cp -r "$work/tree" "$work/copy"
    tmux -L "$socket" new-session -d -x 80 -y 25 \
      "'$measure' --tty --dir '$work/copy' --result '$work/tty-result' -- ${3:-} '$program' HELP.TXT MANUAL.IDX $1"
    waited=0
    while [ ! -s "$work/tty-result" ]; do
      sleep 0.1
      waited=$((waited + 1))
      [ "$waited" -lt 6000 ] || { echo "bench: the tmux run did not end" >&2; exit 1; }
    done
    read -r wall _ _ peak_kb code <"$work/tty-result"
    [ "$code" = 0 ] || { echo "bench: the tmux run failed (exit $code)" >&2; exit 1; }
    echo "$wall 0 $peak_kb" >>"$2"
    rm -rf "$work/copy" "$work/tty-result"
  }
  # Short runs that a 5 % target looks at closely: three times the rounds.
  pairs window emulate $((runs * 3)) "tty_run /N" "tty_run '/E /N'"
  window=$(column window 1)
  emulate=$(column emulate 1)
  window_ratio=$(ratio "$window" "$emulate")
  printf '  %-48s %s s window, %s s /E\n' "in tmux, window mode / /E" "$window" "$emulate"
  printf '  %-48s %s   (the pauses included)\n' "window / /E" "$window_ratio"
  # The animation's pauses, counted in one more window run: the sleeps of
  # 8 ms before the first rename (the window opens before any file is
  # replaced) and after the last one (it closes after the top-most file).
  trace=$work/window.trace
  if ! command -v strace >/dev/null 2>&1 || ! strace -f -o /dev/null true 2>/dev/null; then
    echo "  animation pauses: strace is missing or may not trace here, not measured"
  else
    seccomp=
    strace --seccomp-bpf -f -o /dev/null true 2>/dev/null && seccomp=--seccomp-bpf
    rm -f "$trace"
    : >"$work/window-traced.times"
    tty_run /N "$work/window-traced.times" \
      "strace -f $seccomp -o '$trace' -e trace=nanosleep,clock_nanosleep,rename,renameat,renameat2"
    read -r open_pauses close_pauses <<EOF
$(awk '/resumed>/ { next }
  /rename(at2?)?\(/ { renamed = 1; after = 0; next }
  /nanosleep\(/ && /tv_sec=0, tv_nsec=8000000\}/ { if (renamed) ++after; else ++before }
  END { print before + 0, after + 0 }' "$trace")
EOF
    net_ratio=$(awk -v w="$window" -v e="$emulate" -v p=$((open_pauses + close_pauses)) \
      'BEGIN { printf "%.2f", (e > 0 ? (w - p * 0.008) / e : 0) }')
    most=$((open_pauses > close_pauses ? open_pauses : close_pauses))
    printf '  %-48s %s opening, %s closing   (target <= 5 each: %s)\n' \
      "animation pauses of 8 ms (strace)" "$open_pauses" "$close_pauses" "$(verdict "$most" 5)"
    printf '  %-48s %s   (target <= 1.05: %s)\n' "window without its pauses / /E" "$net_ratio" \
      "$(verdict "$net_ratio" 1.05)"
    rm -f "$trace"
  fi
fi
echo
echo "Per-run figures (wall_seconds cpu_seconds peak_kb) are in $work/*.times"
if [ "${KEEP:-0}" != 1 ]; then
  rm -rf "${work:?}/tree" "${work:?}/index-sorted" "${work:?}/index-shuffled" "$work"/*.done
fi
