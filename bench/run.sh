#!/usr/bin/env bash
# Builds a Release binary with the benchmarks, generates the inputs from their fixed seed and
# prints the whole-process figures of vesk-coder:
# - instructions per script byte on the worst case (1 MiB raw script with every byte pair),
#   from the start of the process to its "File is greater than 64KB" verdict, counted by
#   valgrind --tool=callgrind;
# - wall time on the realistic text script (near the 64 KiB limit) in each edition, against
#   `cat script > /dev/null` on the same file, timed side by side as a loop of runs;
# - peak resident memory on the worst case, from /usr/bin/time -v.
# Then the per-stage benchmarks (Google Benchmark) unless BENCH_STAGES=0.
#
#   bench/run.sh [build folder]     (default build-bench)
#
# Needs valgrind, time (/usr/bin/time) and libbenchmark-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
runs=${BENCH_RUNS:-200}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESK_BENCH=ON -DVESK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vesk-coder vesk-check vesk-make-inputs vesk-bench >/dev/null
coder=$PWD/$build/vesk-coder
checker=$PWD/$build/vesk-check
inputs=$PWD/$build/bench-inputs
mkdir -p "$inputs"
"$build/bench/vesk-make-inputs" "$inputs"
cd "$inputs"
rm -rf out

echo
echo "== worst case: worst.raw, $(stat -c %s worst.raw) bytes"
verdict=$("$coder" font.bin worst.raw out/worst.bin e | tail -n 1 || true)
echo "verdict: $verdict"
valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$coder" font.bin worst.raw \
  out/worst.bin e >/dev/null 2>callgrind.log || true
instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' callgrind.log)
awk -v n="$instructions" 'BEGIN { printf "instructions: %d, %.1f per script byte (goal: 30)\n", n, n / 1048576 }'
/usr/bin/time -v -o time.log "$coder" font.bin worst.raw out/worst.bin e >/dev/null || true
peak=$(sed -n 's/.*Maximum resident set size (kbytes): //p' time.log)
awk -v k="$peak" 'BEGIN { printf "peak resident memory: %d KiB, %.2f MiB (goal: 8)\n", k, k / 1024 }'

# Milliseconds per run of a command, over $runs runs in a row.
per_run() {
  local start end
  start=$(date +%s%N)
  for ((i = 0; i < runs; i++)); do "$@" >/dev/null; done
  end=$(date +%s%N)
  awk -v t=$((end - start)) -v n="$runs" 'BEGIN { printf "%.3f", t / n / 1e6 }'
}

# The median of the milliseconds in a file of "start end" lines of seconds.
median() { awk '{ printf "%.3f\n", ($2 - $1) * 1000 }' "$1" | sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# The median milliseconds of `cat text.txt` and of the coder, over $runs rounds that run each
# once, one after the other: "cat_ms coder_ms".
alternating() {
  local mode=$1 i t0 t1 t2
  : >cat.times
  : >coder.times
  for ((i = 0; i < runs; i++)); do
    t0=$EPOCHREALTIME
    cat text.txt >/dev/null
    t1=$EPOCHREALTIME
    "$coder" font.bin text.txt "out/text-$mode.bin" "$mode" >/dev/null
    t2=$EPOCHREALTIME
    echo "$t0 $t1" >>cat.times
    echo "$t1 $t2" >>coder.times
  done
  echo "$(median cat.times) $(median coder.times)"
}

echo
echo "== realistic text: text.txt, $(stat -c %s text.txt) bytes; $runs runs each, in ms per run"
echo "(in a row: the mean of $runs runs of one program after the other; alternating: the medians"
echo " of $runs rounds that run cat, then vesk-coder)"
for mode in e j x; do
  cat_ms=$(per_run cat text.txt)
  coder_ms=$(per_run "$coder" font.bin text.txt "out/text-$mode.bin" "$mode")
  cat_again=$(per_run cat text.txt)
  read -r cat_median coder_median <<<"$(alternating "$mode")"
  size=$(stat -c %s "out/text-$mode.bin")
  awk -v c="$cat_ms" -v d="$cat_again" -v v="$coder_ms" -v m="$mode" -v s="$size" \
      -v cm="$cat_median" -v vm="$coder_median" 'BEGIN {
    base = (c + d) / 2
    printf "edition %s (%d bytes): in a row: vesk-coder %.3f, cat %.3f, ratio %.2f; alternating: vesk-coder %.3f, cat %.3f, ratio %.2f (goal: 2)\n", m, s, v, base, v / base, vm, cm, vm / cm }'
done

echo
echo "== vesk-check against vesk-coder on text.txt, edition e: medians of $runs alternating rounds"
: >coder.times
: >check.times
for ((i = 0; i < runs; i++)); do
  t0=$EPOCHREALTIME
  "$coder" font.bin text.txt out/text-e.bin e >/dev/null
  t1=$EPOCHREALTIME
  "$checker" font.bin text.txt e >/dev/null || true
  t2=$EPOCHREALTIME
  echo "$t0 $t1" >>coder.times
  echo "$t1 $t2" >>check.times
done
awk -v c="$(median coder.times)" -v k="$(median check.times)" 'BEGIN {
  printf "vesk-coder %.3f ms, vesk-check %.3f ms, ratio %.2f (goal: 2)\n", c, k, k / c }'

echo
echo "== vesk-coder with table.tbl against without, on text.txt, edition e: medians of $runs alternating rounds"
: >plain.times
: >table.times
for ((i = 0; i < runs; i++)); do
  t0=$EPOCHREALTIME
  "$coder" font.bin text.txt out/text-e.bin e >/dev/null
  t1=$EPOCHREALTIME
  "$coder" --table table.tbl font.bin text.txt out/text-table.bin e >/dev/null
  t2=$EPOCHREALTIME
  echo "$t0 $t1" >>plain.times
  echo "$t1 $t2" >>table.times
done
cmp -s out/text-e.bin out/text-table.bin || echo "the file made with the table differs!"
awk -v p="$(median plain.times)" -v t="$(median table.times)" 'BEGIN {
  printf "without %.3f ms, with the table %.3f ms, ratio %.2f (goal: 2)\n", p, t, t / p }'

if [ "${BENCH_STAGES:-1}" != 0 ]; then
  echo
  echo "== stages (argument 0: worst case, 1: realistic text)"
  "$root/$build/bench/vesk-bench" --benchmark_min_time=0.2
fi
