#!/usr/bin/env bash
# Shows that the working tree codes exactly as an earlier revision does: both are built, run on
# the same generated scripts (see comparison_scripts in inputs.cpp) with two fonts in the three
# editions, and must print the same text, exit with the same status and write the same file,
# byte for byte; the coding stages' dump (trees, code words, coded stream) must match too, which
# covers the scripts the writer refuses. The third line of the banner, which carries the
# version, is left out of the comparison. Each message file written is then decoded by both
# revisions' decoders (when both have one), whole and with a byte of it changed, and they must
# agree in the same way: text, status, font and script.
#
#   bench/compare.sh [revision]     (default HEAD)
#
# Exit status 0 when everything agrees, 1 otherwise.
set -euo pipefail
cd "$(dirname "$0")/.."
revision=${1:-HEAD}
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-perf-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT

# build <source folder> <output folder>: the coder and the coding dump, straight from the sources
# (each revision's dump from that revision, as it follows the library's interface).
build() {
  local src=$1/src out=$2
  mkdir -p "$out"
  local library=()
  while IFS= read -r file; do library+=("$file"); done \
    < <(find "$src" -name '*.cpp' ! -name '*_main.cpp' | sort)
  local flags=(-std=c++20 -O2 -I"$src" -DVESK_VERSION='"compared"')
  g++ "${flags[@]}" "${library[@]}" "$src/cli/coder_main.cpp" -o "$out/vesk-coder"
  if [ -f "$src/cli/decoder_main.cpp" ]; then
    g++ "${flags[@]}" "${library[@]}" "$src/cli/decoder_main.cpp" -o "$out/vesk-decoder"
  fi
  g++ "${flags[@]}" "${library[@]}" "$1/bench/dump_coding.cpp" -o "$out/vesk-dump-coding"
}

mkdir -p "$work/reference"
git archive "$revision" src bench/dump_coding.cpp | tar -x -C "$work/reference"
build "$work/reference" "$work/old" &
build . "$work/new" &
g++ -std=c++20 -O2 -Isrc -Ibench -DVESK_VERSION='"compared"' \
  $(find src -name '*.cpp' ! -name '*_main.cpp' | sort) \
  bench/inputs.cpp bench/make_inputs.cpp -o "$work/vesk-make-inputs" &
wait
mkdir -p "$work/in"
"$work/vesk-make-inputs" --compare "$work/in"

failures=0
cases=0
# decode_cases <mode> <message file> <label>: both decoders on the file, then on a copy with one
# byte changed (one past the header, so that a later region is damaged).
decode_cases() {
  local mode=$1 file=$2 label=$3 variant build
  for variant in whole changed; do
    cases=$((cases + 1))
    for build in old new; do
      rm -rf "$work/decode-$build" && mkdir -p "$work/decode-$build"
      cp "$file" "$work/decode-$build/msg.bin"
      if [ $variant = changed ]; then
        local size
        size=$(stat -c %s "$file")
        printf '\x5a' | dd of="$work/decode-$build/msg.bin" bs=1 seek=$((size / 3)) conv=notrunc \
          status=none
      fi
      (cd "$work/decode-$build" && set +e
       "$work/$build/vesk-decoder" msg.bin font.bin script.txt "$mode" >stdout.txt
       echo "status $?" >>stdout.txt
       sed -i 3d stdout.txt)
    done
    if ! diff -r "$work/decode-old" "$work/decode-new" >/dev/null; then
      echo "DIFFERENT decoding: $label $variant"
      failures=$((failures + 1))
    fi
  done
}
for script in "$work"/in/*.raw "$work"/in/*.txt; do
  name=$(basename "$script")
  cases=$((cases + 1))
  "$work/old/vesk-dump-coding" "$work/in/font.bin" "$script" >"$work/old.dump"
  "$work/new/vesk-dump-coding" "$work/in/font.bin" "$script" >"$work/new.dump"
  if ! cmp -s "$work/old.dump" "$work/new.dump"; then
    echo "DIFFERENT coding: $name"
    failures=$((failures + 1))
  fi
  for font in font.bin empty.fnt; do
    for mode in e j x; do
      cases=$((cases + 1))
      for build in old new; do
        rm -rf "$work/run-$build" && mkdir -p "$work/run-$build"
        (cd "$work/run-$build" && set +e
         "$work/$build/vesk-coder" "$work/in/$font" "$script" out/msg.bin "$mode" >stdout.txt
         echo "status $?" >>stdout.txt
         sed -i 3d stdout.txt)
      done
      if ! diff -r "$work/run-old" "$work/run-new" >/dev/null; then
        echo "DIFFERENT run: $name $font $mode"
        failures=$((failures + 1))
      fi
      if [ -f "$work/run-old/out/msg.bin" ] && [ -x "$work/old/vesk-decoder" ] &&
         [ -x "$work/new/vesk-decoder" ]; then
        decode_cases $mode "$work/run-old/out/msg.bin" "$name $font $mode"
      fi
    done
  done
done
echo "$((cases - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
