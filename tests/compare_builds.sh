#!/usr/bin/env bash
# Runs two builds of the tools side by side on the same inputs (the example, generated scripts
# and message files, failing command lines) and shows that a user sees the same from both:
# the same standard output, the same exit status and the same files, byte for byte, left in
# the folder the tool ran in.
#
#   tests/compare_builds.sh <reference build folder> <other build folder>
#
# The other build is normally the Windows one: its executables (vesk-coder.exe) are started
# through VESK_TEST_RUNNER, by default Wine (/usr/lib/wine/wine64). Exit status 0 when both
# builds agree on every case and end it with the exit status it expects, 1 otherwise.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <reference build folder> <other build folder>" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
reference_dir=$(cd "$1" && pwd)
other_dir=$(cd "$2" && pwd)
read -r -a runner <<<"${VESK_TEST_RUNNER-/usr/lib/wine/wine64}"

# The executable of `tool` in a build folder, with or without .exe.
executable() {
  local dir=$1 tool=$2
  if [ -x "$dir/$tool.exe" ]; then echo "$dir/$tool.exe"; elif [ -x "$dir/$tool" ]; then
    echo "$dir/$tool"; fi
}

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-compare-XXXXXX")
trap 'rm -rf "$work"' EXIT
inputs=$work/inputs
mkdir -p "$inputs"

# --- Inputs -------------------------------------------------------------------------------
# Every case runs in a fresh copy of this folder, with paths relative to it.
cp "$source_dir"/examples/* "$inputs"/
gen() { perl -e "$1" >"$inputs/$2"; }
# Symbols, two bytes each, high byte first; every message ends with 0x0000.
gen 'srand(7); print map { pack("n", $_) } map { (map { int(rand(0x60)) + 0x20 } 1..(1 + int(rand(40)))), 0 } 1..40' small.raw
gen 'srand(8); print map { pack("n", $_) } map { (map { int(rand(3)) ? int(rand(0x5F)) + 0x20 : int(rand(0x10000)) } 1..(1 + int(rand(60)))), (int(rand(4)) ? 1 : ()), 0 } 1..700' pages.raw
gen 'print pack("n*", 0x41, 0x42, 0, 0x43)' unterminated.raw
gen 'print pack("n*", 0x41, 0), "\x01"' odd_length.raw
gen 'print pack("n*", (0) x 4097)' too_many_pages.raw
gen 'print pack("n*", (0x41) x 255, 1, (0x42) x 255, 0)' paragraph_256.raw
gen 'print pack("n*", (0x41) x 257, 0)' paragraph_257.raw
gen 'srand(9); print pack("n*", map { (map { int(rand(0x10000)) } 1..250), 0 } 1..40)' long_message.raw
gen 'print "\0" x 256' font.bin
gen 'print "\xA5" x 65536' font_64k.bin
gen 'print "\xA5" x 65537' font_too_big.bin
gen 'print pack("n*", (0x41, 0) x 262144)' script_1m.raw
gen 'print pack("n*", (0x41, 0) x 262144), "\0"' script_too_big.raw
: >"$inputs/empty.raw"
gen 'print "[1][Hello]\r\n[2][{1F}{100}{FFFF}{{]x]\r\n; comment\r\n  \t[3][\r\nnext line]\r\n"' escapes.txt
gen 'print "[1][Hello]\n"' lf_only.txt
gen 'print "\xEF\xBB\xBF[1][Hello]\r\n"' byte_order_mark.txt
gen 'print "[1][{12G}]\r\n"' bad_hex.txt
gen 'print "[1][Hello"' unexpected_eof.txt
gen 'print "[1] [Hello]\r\n"' no_start_line.txt
gen 'print "; nothing but a comment\r\n"' no_symbols.txt
gen 'print "#\r\n"' bad_file_name.txt
gen 'print "#missing.txt\r\n"' missing_include.txt
gen 'print "#self1.txt\r\n[1][x]\r\n"' chain.txt
for i in $(seq 1 17); do printf '#self%d.txt\r\n[%d][x]\r\n' $((i + 1)) "$i" >"$inputs/self$i.txt"; done
mkdir -p "$inputs/folder" "$inputs/old" "$inputs/chapter"
cp "$inputs/names.txt" "$inputs/chapter/names.txt"
gen 'print "[1][Names:]\r\n#chapter/names.txt\r\n"' include_from_folder.txt
printf 'the previous output\n' >"$inputs/old/msg.bin"

# --- Running ------------------------------------------------------------------------------
failures=0
cases=0

# run_side <side> <executable> <runner words...> -- <arguments...>: runs in a fresh copy.
run_side() {
  local side=$1 exe=$2
  shift 2
  local prefix=()
  while [ "$1" != "--" ]; do prefix+=("$1"); shift; done
  shift
  rm -rf "${work:?}/$side"
  cp -a "$inputs" "$work/$side"
  (cd "$work/$side" && "${prefix[@]}" "$exe" "$@" >"$work/$side.out" 2>/dev/null)
  echo $? >"$work/$side.status"
}

# compare <tool> <exit status both must give> <what the case shows> <arguments...>
compare() {
  local tool=$1 expected=$2 what=$3
  shift 3
  local reference other
  reference=$(executable "$reference_dir" "$tool")
  other=$(executable "$other_dir" "$tool")
  if [ -z "$reference" ] || [ -z "$other" ]; then
    echo "MISSING $tool in one of the builds" >&2
    failures=$((failures + 1))
    return
  fi
  cases=$((cases + 1))
  run_side reference "$reference" -- "$@"
  if [ "$other" = "${other%.exe}" ]; then run_side other "$other" -- "$@"; else
    run_side other "$other" "${runner[@]}" -- "$@"
    # Now and then a run through Wine ends with none of the tool's output, where every case
    # prints at least a line (seen once in CI: exit status 1 and nothing on standard output):
    # the case runs once more, and what it shows then is what is compared.
    if [ -s "$work/reference.out" ] && [ ! -s "$work/other.out" ]; then
      echo "again $what: the runner printed nothing the first time" >&2
      run_side other "$other" "${runner[@]}" -- "$@"
    fi
  fi
  local problems=()
  [ "$(cat "$work/reference.status")" = "$expected" ] ||
    problems+=("exit status $(cat "$work/reference.status"), not $expected")
  cmp -s "$work/reference.out" "$work/other.out" || problems+=("standard output")
  cmp -s "$work/reference.status" "$work/other.status" ||
    problems+=("exit status $(cat "$work/reference.status") vs $(cat "$work/other.status")")
  diff -r -q "$work/reference" "$work/other" >/dev/null || problems+=("files")
  if [ ${#problems[@]} -eq 0 ]; then
    printf 'same  %-52s status %s, %s\n' "$what" "$(cat "$work/reference.status")" \
      "$(tail -n 1 "$work/reference.out")"
  else
    failures=$((failures + 1))
    printf 'FAIL  %s: %s\n' "$what" "$(IFS=,; echo "${problems[*]}")"
    printf '      arguments:'; printf ' %q' "$@"; printf '\n'
    diff <(od -c "$work/reference.out") <(od -c "$work/other.out") | head -20 | sed 's/^/      /'
    diff -r "$work/reference" "$work/other" | head -20 | sed 's/^/      /'
  fi
}

coder() { compare vesk-coder "$@"; }

coder 1 "no arguments: usage"
coder 1 "three arguments: usage" font.bin script.txt msg.bin
coder 1 "five arguments: usage" font.bin script.txt msg.bin e e
for switch in ee "" a 1; do
  coder 1 "switch '$switch' refused before the files" missing.bin missing.txt msg.bin "$switch"
done
for switch in e E j J x X; do
  coder 0 "example, switch $switch" font.bin script.txt msg.bin "$switch"
done
coder 0 "example into new folders named with \\" font.bin script.txt 'out\sub\msg.bin' e
coder 0 "example into new folders named with / and \\" font.bin script.txt 'out/a\b/msg.bin' x
coder 0 "example replacing an existing file" font.bin script.txt old/msg.bin j
coder 0 "example replacing an existing file named with \\" font.bin script.txt 'old\msg.bin' e
for switch in e j x; do
  coder 0 "raw script of 40 messages, $switch" font.bin small.raw msg.bin "$switch"
  coder 0 "raw script of 700 messages (3 pages), $switch" font.bin pages.raw msg.bin "$switch"
  coder 0 "text script with escapes, $switch" font.bin escapes.txt msg.bin "$switch"
done
coder 0 "empty font" empty.raw small.raw msg.bin e
coder 1 "font of 65,536 bytes: file too big" font_64k.bin small.raw msg.bin e
coder 1 "font of 65,537 bytes" font_too_big.bin small.raw msg.bin e
coder 1 "script of 1,048,576 bytes passes loading" font.bin script_1m.raw msg.bin e
coder 1 "script of 1,048,577 bytes" font.bin script_too_big.raw msg.bin e
coder 1 "empty script" font.bin empty.raw msg.bin e
coder 1 "missing font" missing.bin small.raw msg.bin e
coder 1 "missing script" font.bin missing.raw msg.bin e
coder 1 "font that is a folder" folder small.raw msg.bin e
coder 1 "script that is a folder" font.bin folder msg.bin e
coder 1 "raw script not terminated" font.bin unterminated.raw msg.bin e
coder 1 "raw script of odd length" font.bin odd_length.raw msg.bin e
coder 1 "4,097 messages: too many pages" font.bin too_many_pages.raw msg.bin e
coder 0 "paragraphs of 256 symbols" font.bin paragraph_256.raw msg.bin e
coder 1 "paragraph of 257 symbols" font.bin paragraph_257.raw msg.bin e
coder 1 "message of more than 255 coded bytes" font.bin long_message.raw msg.bin e
coder 1 "text script with LF line ends" font.bin lf_only.txt msg.bin e
coder 1 "text script with a byte-order mark" font.bin byte_order_mark.txt msg.bin e
coder 1 "bad hexadecimal escape" font.bin bad_hex.txt msg.bin e
coder 1 "text script ending inside an entry" font.bin unexpected_eof.txt msg.bin e
coder 1 "space before the message text" font.bin no_start_line.txt msg.bin e
coder 1 "text script without symbols" font.bin no_symbols.txt msg.bin e
coder 1 "include without a name" font.bin bad_file_name.txt msg.bin e
coder 0 "include from a folder named with /" font.bin include_from_folder.txt msg.bin e
coder 1 "include of a missing file" font.bin missing_include.txt msg.bin e
coder 1 "17 nested includes: too many" font.bin chain.txt msg.bin e
coder 1 "output path ending in \\" font.bin script.txt 'out\' e
coder 1 "output path that is a folder" font.bin script.txt folder e
coder 1 "output path through a file" font.bin script.txt 'font.bin\msg.bin' e
coder 1 "output that is the script" font.bin script.txt script.txt e
coder 1 "output that is the font, spelled .\\" font.bin script.txt '.\font.bin' e
coder 1 "output that is an included file" font.bin include_from_folder.txt \
  'chapter/../chapter/names.txt' e

decoder() { compare vesk-decoder "$@"; }

if [ -n "$(executable "$reference_dir" vesk-decoder)" ]; then
  # Message files made by the reference encoder, and damaged ones.
  reference_coder=$(executable "$reference_dir" vesk-coder)
  for switch in e j x; do
    (cd "$inputs" && "$reference_coder" font.bin script.txt "example_$switch.bin" "$switch" &&
      "$reference_coder" font.bin pages.raw "pages_$switch.bin" "$switch") >/dev/null
  done
  head -c 100 "$inputs/example_e.bin" >"$inputs/truncated.bin"
  head -c 2000 "$inputs/pages_e.bin" >"$inputs/cut_in_the_trees.bin"
  gen 'srand(10); print map { chr(int(rand(256))) } 1..3000' noise.bin
  gen 'print "\0" x 65537' too_big.bin

  decoder 1 "decoder, no arguments: usage"
  decoder 1 "decoder, bad switch" example_e.bin font.out script.out ee
  for switch in e j x; do
    decoder 0 "decoding the example, $switch" "example_$switch.bin" font.out script.out "$switch"
    decoder 0 "decoding 3 pages, $switch" "pages_$switch.bin" font.out script.out "$switch"
  done
  decoder 0 "decoding into new folders named with \\" example_x.bin 'out\f\font.bin' \
    'out\s\script.txt' X
  decoder 1 "decoding over an existing file without -f" example_e.bin old/msg.bin \
    'old\script.txt' e
  decoder 0 "decoding over existing files with -f" -f example_e.bin old/msg.bin \
    'old\script.txt' e
  decoder 1 "decoding into the message file" -f example_e.bin example_e.bin script.out e
  decoder 1 "decoding font and script into one file" example_e.bin out.txt '.\out.txt' e
  decoder 1 "decoding over a font whose script cannot be written" -f example_e.bin \
    old/msg.bin folder e
  decoder 1 "decoding an E file as J" example_e.bin font.out script.out j
  decoder 1 "decoding a J file as X" example_j.bin font.out script.out x
  decoder 1 "decoding a file cut short in its header" truncated.bin font.out script.out e
  decoder 1 "decoding a file cut short in its trees" cut_in_the_trees.bin font.out script.out e
  decoder 1 "decoding noise" noise.bin font.out script.out e
  decoder 1 "decoding a file of 65,537 bytes" too_big.bin font.out script.out e
  decoder 1 "decoding a missing file" missing.bin font.out script.out e
  decoder 1 "decoding a folder" folder font.out script.out e
  decoder 1 "decoding into a folder" example_e.bin folder script.out e
fi

check() { compare vesk-check "$@"; }

if [ -n "$(executable "$reference_dir" vesk-check)" ]; then
  gen 'print "[000][Hello] \r\n; a comment\r\n[001][x{0}y]\r\n[003][caf\xC3\xA9{E}]\r\n"' warned.txt
  check 0 "check: the example" font.bin script.txt e
  check 0 "check: the example as JSON, the 3 largest" --json --top 3 font.bin script.txt x
  check 2 "check: warnings" font.bin warned.txt j
  check 1 "check: limits broken" font.bin paragraph_257.raw e
  check 1 "check: a parse error with a hint" font.bin lf_only.txt e
  check 1 "check: a file over 64 KiB" font_64k.bin small.raw x
  check 3 "check: a missing include" font.bin missing_include.txt e
  check 3 "check: no arguments"
  check 0 "check: --version" --version
  if [ -n "$(executable "$reference_dir" vesk-decoder)" ]; then
    check 0 "check: against the file it came from" --against example_e.bin font.bin script.txt e
    check 2 "check: against another file" --against pages_e.bin font.bin script.txt e
  fi
fi

echo "$cases cases, $failures failed"
[ "$failures" -eq 0 ]
