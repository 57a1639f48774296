#!/usr/bin/env bash
# The decoder's pair under SIGKILL and under a race of two runs (see decoder_loops.cpp), on the
# example: old.bin is the example's message file, new.bin the same script with other letters
# and another font.
#
#   bench/decoder_loops.sh [rounds] [decoder] [coder]
#                          (default 1000 rounds, build/vesk-decoder, build/vesk-coder)
set -euo pipefail
cd "$(dirname "$0")/.."
rounds=${1:-1000}
decoder=$(realpath "${2:-build/vesk-decoder}")
coder=$(realpath "${3:-build/vesk-coder}")
work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-decoder-loops-XXXXXX")
trap 'rm -rf "$work"' EXIT

g++ -std=c++20 -O2 bench/decoder_loops.cpp -o "$work/vesk-decoder-loops"
cp examples/font.bin examples/names.txt "$work/"
(cd "$work" && "$coder" font.bin "$OLDPWD/examples/script.txt" old.bin e >/dev/null)
# Another font of the same length, and every "e" of the messages an "o".
perl -0777 -pe '$_ = reverse $_' examples/font.bin >"$work/font.bin"
sed '/^\[/ s/e/o/g' examples/script.txt >"$work/script.txt"
(cd "$work" && "$coder" font.bin script.txt new.bin e >/dev/null)

"$work/vesk-decoder-loops" kill "$decoder" "$work" "$rounds"
"$work/vesk-decoder-loops" race "$decoder" "$work" "$rounds"
