#!/usr/bin/env bash
# Builds a Release binary with the benchmarks, generates the inputs from their fixed seed and
# prints the whole-process figures of the tools, each side by side with what it is held to,
# in the same run: two commands are timed in alternating rounds, each once a round, and the
# medians are compared.
# - the worst case (1 MiB raw script with every byte pair, to its "File is greater than 64KB"):
#   instructions per script byte (valgrind --tool=callgrind), peak resident memory and page
#   faults (/usr/bin/time), and wall time against `cat` of the script;
# - 17 files of 1 MiB through includes against a single 1 MiB file: cost per script byte, peak
#   memory and page faults;
# - the decoder on a message file of about 64 KiB against `cat` of that file;
# - the realistic text script (near the 64 KiB limit) in each edition against `cat` of it;
# - vesk-check against vesk-coder, and vesk-coder with a table against without, on that script;
# - a deep table against a table of its one letter, on lines of 20,000 to 80,000 a (the coder
#   and the check, which refuse the line's one paragraph once they have read it), and the decoder
#   writing long lines of a with it;
# - reading two large tables, one entry of 8 MiB and 1,000,000 entries: peak resident memory
#   for each byte of the table, and wall time, of each tool.
# Then the per-stage benchmarks (Google Benchmark) unless BENCH_STAGES=0.
#
#   bench/run.sh [build folder]     (default build-bench; BENCH_RUNS rounds, default 200)
#
# Needs valgrind, time (/usr/bin/time) and libbenchmark-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
runs=${BENCH_RUNS:-200}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESK_BENCH=ON -DVESK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target vesk-coder vesk-decoder vesk-check \
  vesk-make-inputs vesk-worst-script vesk-bench >/dev/null
coder=$root/$build/vesk-coder
decoder=$root/$build/vesk-decoder
checker=$root/$build/vesk-check
inputs=$root/$build/bench-inputs
mkdir -p "$inputs/worst-scripts"
"$build/bench/vesk-make-inputs" "$inputs"
(cd "$inputs/worst-scripts" && "$root/$build/bench/vesk-worst-script" . >/dev/null)
cd "$inputs"
rm -rf out
mkdir -p out

# The median of the milliseconds in a file of "start end" lines of seconds.
median() {
  awk '{ printf "%.3f\n", ($2 - $1) * 1000 }' "$1" | sort -n |
    awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'
}

# side_by_side ROUNDS COMMAND... -- COMMAND...: the medians of the milliseconds the two commands
# take, in rounds that run each once, the first first: "first_ms second_ms".
side_by_side() {
  local rounds=$1 i t0 t1 t2
  shift
  local first=()
  while [ "$1" != "--" ]; do first+=("$1"); shift; done
  shift
  : >first.times
  : >second.times
  for ((i = 0; i < rounds; i++)); do
    t0=$EPOCHREALTIME
    "${first[@]}" >/dev/null 2>&1 || true
    t1=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    t2=$EPOCHREALTIME
    echo "$t0 $t1" >>first.times
    echo "$t1 $t2" >>second.times
  done
  echo "$(median first.times) $(median second.times)"
}

# median_of ROUNDS COMMAND...: the median of the milliseconds the command takes.
median_of() {
  local rounds=$1 i t0 t1
  shift
  : >one.times
  for ((i = 0; i < rounds; i++)); do
    t0=$EPOCHREALTIME
    "$@" >/dev/null 2>&1 || true
    t1=$EPOCHREALTIME
    echo "$t0 $t1" >>one.times
  done
  median one.times
}

# memory COMMAND...: "peak_KiB minor_page_faults" of one run.
memory() {
  /usr/bin/time -f "%M %R" -o time.log "$@" >/dev/null 2>&1 || true
  cat time.log | tail -n 1
}

echo
echo "== worst case: worst.raw, $(stat -c %s worst.raw) bytes"
verdict=$("$coder" font.bin worst.raw out/worst.bin e | tail -n 1 || true)
echo "verdict: $verdict"
valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$coder" font.bin worst.raw \
  out/worst.bin e >/dev/null 2>callgrind.log || true
instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' callgrind.log)
awk -v n="$instructions" 'BEGIN { printf "instructions: %d, %.1f per script byte (goal: 30)\n", n, n / 1048576 }'
read -r peak faults <<<"$(memory "$coder" font.bin worst.raw out/worst.bin e)"
awk -v k="$peak" -v f="$faults" 'BEGIN {
  printf "peak resident memory: %.2f MiB (goal: 8), %d page faults\n", k / 1024, f }'
read -r cat_ms coder_ms <<<"$(side_by_side "$runs" cat worst.raw -- "$coder" font.bin worst.raw out/worst.bin e)"
awk -v c="$cat_ms" -v v="$coder_ms" 'BEGIN {
  printf "vesk-coder %.3f ms, cat %.3f ms, ratio %.2f (goal: 3.5)\n", v, c, v / c }'

echo
echo "== 17 files of 1 MiB through includes (worst-includes.txt) against one (worst.txt)"
(
  cd worst-scripts
  read -r one_ms all_ms <<<"$(side_by_side $((runs / 10 + 1)) "$coder" font.bin worst.txt ../out/w.bin e -- "$coder" font.bin worst-includes.txt ../out/w.bin e)"
  read -r peak faults <<<"$(memory "$coder" font.bin worst-includes.txt ../out/w.bin e)"
  read -r one_peak one_faults <<<"$(memory "$coder" font.bin worst.txt ../out/w.bin e)"
  awk -v o="$one_ms" -v a="$all_ms" -v p="$peak" -v f="$faults" -v q="$one_peak" -v g="$one_faults" 'BEGIN {
    printf "one file %.3f ms (%.2f MiB, %d page faults), 17 files %.3f ms (%.2f MiB, %d page faults)\n", o, q / 1024, g, a, p / 1024, f
    printf "cost per script byte, 17 files against one: %.2f (goal: 1.5); peak %.2f MiB (goal: 40)\n", a / 17 / o, p / 1024 }'
)

echo
"$coder" font.bin text.txt out/text-e.bin e >/dev/null
echo "== the decoder on out/text-e.bin, $(stat -c %s out/text-e.bin) bytes"
valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$decoder" -f out/text-e.bin \
  out/decoded.fnt out/decoded.txt e >/dev/null 2>callgrind.log || true
instructions=$(sed -n 's/.*Collected : \([0-9]*\).*/\1/p' callgrind.log)
awk -v n="$instructions" -v s="$(stat -c %s out/text-e.bin)" 'BEGIN {
  printf "instructions: %d, %.1f per file byte\n", n, n / s }'
read -r cat_ms decoder_ms <<<"$(side_by_side "$runs" cat out/text-e.bin -- "$decoder" -f out/text-e.bin out/decoded.fnt out/decoded.txt e)"
awk -v c="$cat_ms" -v d="$decoder_ms" 'BEGIN {
  printf "vesk-decoder %.3f ms, cat %.3f ms, ratio %.2f (goal: 1.5)\n", d, c, d / c }'

echo
echo "== realistic text: text.txt, $(stat -c %s text.txt) bytes, against cat of it"
for mode in e j x; do
  read -r cat_ms coder_ms <<<"$(side_by_side "$runs" cat text.txt -- "$coder" font.bin text.txt "out/text-$mode.bin" "$mode")"
  awk -v c="$cat_ms" -v v="$coder_ms" -v m="$mode" -v s="$(stat -c %s "out/text-$mode.bin")" 'BEGIN {
    printf "edition %s (%d bytes): vesk-coder %.3f ms, cat %.3f ms, ratio %.2f (goal: 1.5)\n", m, s, v, c, v / c }'
done
mkdir -p /dev/shm/vesk-bench-$$
read -r cat_ms coder_ms <<<"$(side_by_side "$runs" cat text.txt -- "$coder" font.bin text.txt "/dev/shm/vesk-bench-$$/text-e.bin" e)"
rm -rf /dev/shm/vesk-bench-$$
awk -v c="$cat_ms" -v v="$coder_ms" 'BEGIN {
  printf "edition e, the file written to tmpfs: vesk-coder %.3f ms, cat %.3f ms, ratio %.2f\n", v, c, v / c }'
valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$coder" font.bin text.txt \
  out/text-e.bin e >/dev/null 2>callgrind.log || true
sed -n 's/.*Collected : \([0-9]*\).*/instructions: \1/p' callgrind.log

echo
echo "== vesk-check against vesk-coder, and vesk-coder with table.tbl against without, on text.txt, edition e"
read -r coder_ms check_ms <<<"$(side_by_side "$runs" "$coder" font.bin text.txt out/text-e.bin e -- "$checker" font.bin text.txt e)"
awk -v c="$coder_ms" -v k="$check_ms" 'BEGIN {
  printf "vesk-coder %.3f ms, vesk-check %.3f ms, ratio %.2f (goal: 2)\n", c, k, k / c }'
read -r plain_ms table_ms <<<"$(side_by_side "$runs" "$coder" font.bin text.txt out/text-e.bin e -- "$coder" --table table.tbl font.bin text.txt out/text-table.bin e)"
cmp -s out/text-e.bin out/text-table.bin || echo "the file made with the table differs!"
awk -v p="$plain_ms" -v t="$table_ms" 'BEGIN {
  printf "without a table %.3f ms, with it %.3f ms, ratio %.2f (goal: 2)\n", p, t, t / p }'

echo
echo "== a deep table (deep.tbl: 0061=a, and 0062= with 200,000 a then b) against letter.tbl (0061=a alone)"
for letters in 20000 40000 80000; do
  script=letters-$letters.txt
  read -r letter_ms deep_ms <<<"$(side_by_side $((runs / 4 + 1)) "$coder" --table letter.tbl font.bin "$script" out/letters.bin e -- "$coder" --table deep.tbl font.bin "$script" out/letters.bin e)"
  read -r check_letter_ms check_deep_ms <<<"$(side_by_side $((runs / 4 + 1)) "$checker" --table letter.tbl font.bin "$script" e -- "$checker" --table deep.tbl font.bin "$script" e)"
  awk -v n="$letters" -v l="$letter_ms" -v d="$deep_ms" -v cl="$check_letter_ms" -v cd="$check_deep_ms" 'BEGIN {
    printf "a line of %d a: vesk-coder %.3f ms against %.3f ms, ratio %.2f; vesk-check %.3f ms against %.3f ms, ratio %.2f (goal: 10)\n", n, d, l, d / l, cd, cl, cd / cl }'
done
read -r letter_ms deep_ms <<<"$(side_by_side $((runs / 4 + 1)) "$decoder" -f --table letter-break.tbl letters.bin out/letters.fnt out/letters.txt e -- "$decoder" -f --table deep-break.tbl letters.bin out/letters.fnt out/letters.txt e)"
awk -v l="$letter_ms" -v d="$deep_ms" -v s="$(stat -c %s letters.bin)" 'BEGIN {
  printf "vesk-decoder on letters.bin (%d bytes): with deep-break.tbl %.3f ms, with letter-break.tbl %.3f ms, ratio %.2f (goal: 10)\n", s, d, l, d / l }'

echo
echo "== reading large tables: entry-8mib.tbl (one entry of 8 MiB) and entries-1m.tbl (1,000,000 entries)"
"$coder" font.bin escape.txt out/escape.bin e >/dev/null
for table in entry-8mib.tbl entries-1m.tbl; do
  for tool in vesk-coder vesk-check vesk-decoder; do
    case $tool in
      vesk-coder) command=("$coder" --table "$table" font.bin escape.txt out/large.bin e) ;;
      vesk-check) command=("$checker" --table "$table" font.bin escape.txt e) ;;
      vesk-decoder) command=("$decoder" -f --table "$table" out/escape.bin out/large.fnt out/large.txt e) ;;
    esac
    read -r peak faults <<<"$(memory "${command[@]}")"
    ms=$(median_of 5 "${command[@]}")
    awk -v t="$table" -v tool="$tool" -v k="$peak" -v s="$(stat -c %s "$table")" -v ms="$ms" 'BEGIN {
      printf "%s, %s: peak resident memory %.1f MiB, %.2f bytes a byte of the table (goal: a few); %.0f ms (goal: 1000)\n", t, tool, k / 1024, k * 1024 / s, ms }'
  done
done

if [ "${BENCH_STAGES:-1}" != 0 ]; then
  echo
  echo "== stages (argument 0: worst case, 1: realistic text)"
  "$root/$build/bench/vesk-bench" --benchmark_min_time=0.2
fi
