#!/usr/bin/env bash
# Builds a Release binary with the benchmarks, generates the inputs from their fixed seed and
# prints the whole-process figures of the tools, each side by side with what it is held to,
# in the same run: the commands of a figure are timed in alternating rounds, each once a round,
# and the medians are compared.
# First the goals of speed, each against its floor:
# - the realistic scripts (text.txt, 864 entries of dialogue near the 64 KiB limit, and
#   short.txt, 1,500 short entries), in editions E, J and X and once on tmpfs: vesk-coder
#   against vesk-floor (bench/vesk_floor.cpp), which reads the same inputs whole and replaces
#   a file of the same size as the coder does;
# - vesk-check against vesk-coder on those scripts: wall time, and instructions (callgrind);
# - the decoder on the file of text.txt against vesk-floor -s, which replaces and syncs a font
#   and a script of the same sizes as the decoder does;
# - scripts of escapes against `cat` of them to /dev/null: controls.txt (1 MiB of paragraph
#   breaks {1}), with its instructions per byte, cycles.txt (1 MiB of 16-bit escapes coded with
#   almost no bits), and cycles-includes.txt (17 files of 1 MiB of them through includes,
#   refused at "Too many pages"), against `cat` of the 17 files;
# - vesk-coder --table table.tbl against vesk-coder on text.txt (the table changes no byte).
# With BENCH_BEFORE=revision, the tools of that revision are built too and timed in the same
# rounds, for a column "before".
# Then the figures of memory and of the worst cases:
# - the worst case (1 MiB raw script with every byte pair, to its "File is greater than 64KB"):
#   instructions per script byte (valgrind --tool=callgrind), peak resident memory and page
#   faults (/usr/bin/time), and wall time against `cat` of the script;
# - 17 files of 1 MiB through includes against a single 1 MiB file: cost per script byte, peak
#   memory and page faults;
# - the decoder's instructions per byte of the file;
# - a deep table against a table of its one letter, on lines of 20,000 to 80,000 a (the coder
#   and the check, which refuse the line's one paragraph once they have read it), and the decoder
#   writing long lines of a with it;
# - reading two large tables, one entry of 8 MiB and 1,000,000 entries: peak resident memory
#   for each byte of the table, and wall time, of each tool.
# Then the per-stage benchmarks (Google Benchmark) unless BENCH_STAGES=0.
#
#   bench/run.sh [build folder]     (default build-bench; BENCH_RUNS rounds, default 200;
#                                    BENCH_GOALS_ONLY=1 for the goals of speed alone)
#
# Needs valgrind, time (/usr/bin/time) and libbenchmark-dev.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${1:-build-bench}
runs=${BENCH_RUNS:-200}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DVESK_BENCH=ON -DVESK_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" -j 6 --target vesk-coder vesk-decoder vesk-check \
  vesk-make-inputs vesk-worst-script vesk-floor vesk-bench >/dev/null
coder=$root/$build/vesk-coder
decoder=$root/$build/vesk-decoder
checker=$root/$build/vesk-check
floor=$root/$build/bench/vesk-floor
before=${BENCH_BEFORE:-}
if [ -n "$before" ]; then
  rm -rf "$build/before" && mkdir -p "$build/before/src"
  git archive "$before" | tar -x -C "$build/before/src"
  cmake -S "$build/before/src" -B "$build/before/build" -DCMAKE_BUILD_TYPE=Release \
    -DVESK_BUILD_TESTS=OFF >/dev/null
  cmake --build "$build/before/build" -j 6 --target vesk-coder vesk-decoder vesk-check >/dev/null
  old_coder=$root/$build/before/build/vesk-coder
  old_decoder=$root/$build/before/build/vesk-decoder
  old_checker=$root/$build/before/build/vesk-check
fi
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

# interleaved ROUNDS COMMAND... [-- COMMAND...]...: the medians of the milliseconds each command
# takes, in rounds that run each once: "first_ms second_ms ...". Each round starts one command
# later than the round before, so that every command follows each of the others as often: a
# command that replaces the file another has just written waits on its writeback.
interleaved() {
  local rounds=$1 i c t0 t1
  shift
  local commands=() current=""
  for word in "$@"; do
    if [ "$word" = "--" ]; then commands+=("$current"); current=""; else current+="$(printf '%q ' "$word")"; fi
  done
  commands+=("$current")
  for c in "${!commands[@]}"; do : >"command-$c.times"; done
  local count=${#commands[@]} k
  for ((i = 0; i < rounds; i++)); do
    for ((k = 0; k < count; k++)); do
      c=$(((i + k) % count))
      t0=$EPOCHREALTIME
      eval "${commands[$c]}" >/dev/null 2>&1 || true
      t1=$EPOCHREALTIME
      echo "$t0 $t1" >>"command-$c.times"
    done
  done
  local medians=()
  for c in "${!commands[@]}"; do medians+=("$(median "command-$c.times")"); done
  echo "${medians[*]}"
}

# instructions COMMAND...: the instructions of one run of the whole process (callgrind).
instructions() {
  valgrind --tool=callgrind --callgrind-out-file=callgrind.out "$@" >/dev/null 2>callgrind.log || true
  sed -n 's/.*Collected : \([0-9]*\).*/\1/p' callgrind.log
}

# against NAME GOAL BASE_MS MS [BEFORE_MS]: a figure's line, "ratio (goal)", with the ratio of
# the tools before when there are.
against() {
  awk -v name="$1" -v goal="$2" -v b="$3" -v t="$4" -v o="${5:-}" 'BEGIN {
    printf "%s: %.3f ms against %.3f ms, ratio %.2f (goal: at most %s)", name, t, b, t / b, goal
    if (o != "") printf "; before %.3f ms, ratio %.2f", o, o / b
    printf "\n" }'
}

# memory COMMAND...: "peak_KiB minor_page_faults" of one run.
memory() {
  /usr/bin/time -f "%M %R" -o time.log "$@" >/dev/null 2>&1 || true
  cat time.log | tail -n 1
}

echo
echo "== the realistic scripts: vesk-coder against vesk-floor, and vesk-check against vesk-coder"
for script in text.txt short.txt; do
  for mode in e j x; do
    "$coder" font.bin "$script" "out/$script-$mode.bin" "$mode" >/dev/null
    size=$(stat -c %s "out/$script-$mode.bin")
    commands=("$floor" font.bin "$script" -o "$size" "out/$script-$mode.bin"
              -- "$coder" font.bin "$script" "out/$script-$mode.bin" "$mode")
    [ -n "$before" ] && commands+=(-- "$old_coder" font.bin "$script" "out/$script-$mode.bin" "$mode")
    read -r floor_ms coder_ms old_ms <<<"$(interleaved "$runs" "${commands[@]}")"
    against "$script ($(stat -c %s "$script") bytes), edition $mode ($size bytes), vesk-coder against its floor" 1.25 "$floor_ms" "$coder_ms" "$old_ms"
  done
  commands=("$coder" font.bin "$script" "out/$script-e.bin" e -- "$checker" font.bin "$script" e)
  [ -n "$before" ] && commands+=(-- "$old_checker" font.bin "$script" e)
  read -r coder_ms check_ms old_ms <<<"$(interleaved "$runs" "${commands[@]}")"
  against "$script, edition e, vesk-check against vesk-coder" 0.9 "$coder_ms" "$check_ms" "$old_ms"
  coder_instructions=$(instructions "$coder" font.bin "$script" "out/$script-e.bin" e)
  check_instructions=$(instructions "$checker" font.bin "$script" e)
  awk -v c="$coder_instructions" -v k="$check_instructions" 'BEGIN {
    printf "  instructions: vesk-coder %d, vesk-check %d, ratio %.2f\n", c, k, k / c }'
done
tmpfs=/dev/shm/vesk-bench-$$
mkdir -p "$tmpfs"
size=$(stat -c %s out/text.txt-e.bin)
commands=("$floor" font.bin text.txt -o "$size" "$tmpfs/text-e.bin" -- "$coder" font.bin text.txt "$tmpfs/text-e.bin" e)
[ -n "$before" ] && commands+=(-- "$old_coder" font.bin text.txt "$tmpfs/text-e.bin" e)
read -r floor_ms coder_ms old_ms <<<"$(interleaved "$runs" "${commands[@]}")"
rm -rf "$tmpfs"
against "text.txt, edition e, the file written to tmpfs, vesk-coder against its floor" 1.25 "$floor_ms" "$coder_ms" "$old_ms"

echo
"$coder" font.bin text.txt out/text-e.bin e >/dev/null
"$decoder" -f out/text-e.bin out/decoded.fnt out/decoded.txt e >/dev/null
echo "== the decoder on out/text-e.bin ($(stat -c %s out/text-e.bin) bytes) against vesk-floor -s"
commands=("$floor" -s out/text-e.bin -o "$(stat -c %s out/decoded.fnt)" out/decoded.fnt
          -o "$(stat -c %s out/decoded.txt)" out/decoded.txt
          -- "$decoder" -f out/text-e.bin out/decoded.fnt out/decoded.txt e)
[ -n "$before" ] && commands+=(-- "$old_decoder" -f out/text-e.bin out/decoded.fnt out/decoded.txt e)
read -r floor_ms decoder_ms old_ms <<<"$(interleaved "$runs" "${commands[@]}")"
against "vesk-decoder against its floor (two outputs replaced and synced)" 1.5 "$floor_ms" "$decoder_ms" "$old_ms"
decoder_instructions=$(instructions "$decoder" -f out/text-e.bin out/decoded.fnt out/decoded.txt e)
awk -v n="$decoder_instructions" -v s="$(stat -c %s out/text-e.bin)" 'BEGIN {
  printf "  instructions: %d, %.1f per file byte\n", n, n / s }'

echo
echo "== scripts of escapes against cat of them"
for script in controls.txt cycles.txt; do
  verdict=$("$coder" font.bin "$script" out/escapes.bin e | tail -n 1 || true)
  commands=(cat "$script" -- "$coder" font.bin "$script" out/escapes.bin e)
  [ -n "$before" ] && commands+=(-- "$old_coder" font.bin "$script" out/escapes.bin e)
  read -r cat_ms coder_ms old_ms <<<"$(interleaved "$((runs / 2 + 1))" "${commands[@]}")"
  against "$script ($(stat -c %s "$script") bytes, \"$verdict\"), vesk-coder against cat" 3.5 "$cat_ms" "$coder_ms" "$old_ms"
  n=$(instructions "$coder" font.bin "$script" out/escapes.bin e)
  awk -v n="$n" -v s="$(stat -c %s "$script")" 'BEGIN {
    printf "  instructions: %d, %.1f per script byte (goal: at most 30)\n", n, n / s }'
done
included=()
for ((i = 0; i < 16; i++)); do included+=(cycles.txt); done
verdict=$("$coder" font.bin cycles-includes.txt out/escapes.bin e | tail -n 1 || true)
commands=(cat cycles-includes.txt "${included[@]}" -- "$coder" font.bin cycles-includes.txt out/escapes.bin e)
[ -n "$before" ] && commands+=(-- "$old_coder" font.bin cycles-includes.txt out/escapes.bin e)
read -r cat_ms coder_ms old_ms <<<"$(interleaved "$((runs / 4 + 1))" "${commands[@]}")"
against "cycles-includes.txt and 16 includes of cycles.txt (\"$verdict\"), vesk-coder against cat of the 17 files" 3 "$cat_ms" "$coder_ms" "$old_ms"
n=$(instructions "$coder" font.bin cycles-includes.txt out/escapes.bin e)
awk -v n="$n" 'BEGIN { printf "  instructions: %d, %.1f per script byte\n", n, n / (17 * 1048576) }'

echo
echo "== vesk-coder --table table.tbl against vesk-coder on text.txt, edition e"
commands=("$coder" font.bin text.txt out/text-e.bin e -- "$coder" --table table.tbl font.bin text.txt out/text-table.bin e)
[ -n "$before" ] && commands+=(-- "$old_coder" --table table.tbl font.bin text.txt out/text-table.bin e)
read -r plain_ms table_ms old_ms <<<"$(interleaved "$runs" "${commands[@]}")"
cmp -s out/text-e.bin out/text-table.bin || echo "the file made with the table differs!"
against "with a table against without" 1.1 "$plain_ms" "$table_ms" "$old_ms"

[ "${BENCH_GOALS_ONLY:-0}" != 0 ] && exit 0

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
