#!/usr/bin/env bash
# Checks the two archives as a user gets them: the list of files in each, the line ends of
# every text file, the version on the man pages and in the tools, the manuals as text without
# overstrikes, and, in the Windows kit, that the example scripts are the project's own, that the
# manuals name the documents as the kit has them, and that the batch files run the tools the way
# a double-click does: encode.bat (vesk-check first, a question on warnings), then decode.bat (a
# question before it replaces anything), the window kept open by `pause` when they stop, and the
# questions answered through standard input, as `set /p` reads it.
#
#   tests/check_packages.sh <vesk-coder-V-linux-x86_64.tar.gz> <vesk-coder-V-win64.zip>
#
# The batch files run under VESK_TEST_RUNNER, by default Wine (/usr/lib/wine/wine64); without
# it that part is skipped, and said. Exit status 0 when every check passes, 1 otherwise.
set -uo pipefail

if [ $# -ne 2 ]; then
  echo "usage: $0 <linux .tar.gz> <windows .zip>" >&2
  exit 2
fi
source_dir=$(cd "$(dirname "$0")/.." && pwd)
linux_archive=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
windows_archive=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
read -r -a runner <<<"${VESK_TEST_RUNNER-/usr/lib/wine/wine64}"

# The tools every archive holds; those that print a banner, whose third line has the version;
# those that take --version. The examples every archive holds, and the documents of the tar.gz.
tools=(vesk-coder vesk-decoder vesk-check)
banner_tools=(vesk-coder vesk-decoder)
version_tools=(vesk-decoder vesk-check)
examples=(font.bin script.txt names.txt table.tbl table-script.txt)
documents=(guide tables format development web)
kit_documents=(guide tables format)
# The files of the web page, in a folder web/ of each archive where it was built; with
# VESK_REQUIRE_WEB=1, as CI sets it, an archive without them fails.
web_files=(index.html style.css app.js vesk-core.js)

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-packages-XXXXXX")
trap 'rm -rf "$work"' EXIT
failures=0
checks=0
check() {  # check <what> <command...>: runs the command, counts a failure if it fails
  local what=$1
  shift
  checks=$((checks + 1))
  if "$@"; then
    echo "ok    $what"
  else
    echo "FAIL  $what"
    failures=$((failures + 1))
  fi
}

# The files (not folders) in an archive, sorted.
listing() { cmake -E tar tf "$1" | grep -v '/$' | LC_ALL=C sort; }
same_list() {  # same_list <archive> <expected file names...>
  local archive=$1
  shift
  if ! diff <(printf '%s\n' "$@" | LC_ALL=C sort) <(listing "$archive") >"$work/list.diff"; then
    sed 's/^/      /' "$work/list.diff"
    return 1
  fi
}
# Whether every line of a file ends with CR LF (the last one too), or with LF alone.
crlf_only() { perl -0777 -ne 'exit((/(?<!\r)\n|\r(?!\n)/ || !/\r\n\z/) ? 1 : 0)' "$1"; }
lf_only() { perl -0777 -ne 'exit((/\r/ || !/\n\z/) ? 1 : 0)' "$1"; }
# Whether a file holds a text, which may span lines.
contains() { perl -0777 -ne 'BEGIN { $text = shift @ARGV } exit(index($_, $text) < 0)' "$2" "$1"; }
# Whether a file is free of backspaces, which groff uses to overstrike in ASCII: a viewer of a
# text file shows them as "+^Ho" where the manual meant a bullet.
no_overstrikes() {
  if grep -n $'\b' "$1" | cat -v | sed 's/^/      /' | grep .; then return 1; fi
}

# --- Linux -------------------------------------------------------------------------------
linux_name=$(basename "$linux_archive" .tar.gz)
version=${linux_name#vesk-coder-}
version=${version%-linux-*}
doc=share/doc/vesk-coder
expected=("$linux_name/$doc/README.md" "$linux_name/$doc/LICENSE")
for document in "${documents[@]}"; do expected+=("$linux_name/$doc/docs/$document.md"); done
for example in "${examples[@]}"; do expected+=("$linux_name/$doc/examples/$example"); done
for tool in "${tools[@]}"; do
  expected+=("$linux_name/bin/$tool" "$linux_name/share/man/man1/$tool.1" "$linux_name/$doc/$tool.txt")
done
expected+=("$linux_name/$doc/docs/web-page.png")
# Whether the archives carry the web page: the Linux one decides, and the Windows one must agree.
with_web=0
if listing "$linux_archive" | grep -qxF "$linux_name/$doc/web/index.html"; then
  with_web=1
  for file in "${web_files[@]}"; do expected+=("$linux_name/$doc/web/$file"); done
elif [ "${VESK_REQUIRE_WEB:-0}" = 1 ]; then
  check "$linux_name.tar.gz: holds the web page (VESK_REQUIRE_WEB=1)" false
else
  echo "skip  the web page: the archives were made without it (no emscripten where they were built)"
fi
check "$linux_name.tar.gz: the files" same_list "$linux_archive" "${expected[@]}"
mkdir -p "$work/linux"
(cd "$work/linux" && cmake -E tar xf "$linux_archive")
top=$work/linux/$linux_name
for tool in "${tools[@]}"; do
  check "$tool.1: version $version on its title line" \
    grep -qE "^\.TH .* \"vesk-coder $version\"" "$top/share/man/man1/$tool.1"
  check "$tool.txt: version $version, LF line ends" \
    eval 'contains "$top/$doc/$tool.txt" "vesk-coder $version" && lf_only "$top/$doc/$tool.txt"'
  check "$tool.txt: no overstrikes" no_overstrikes "$top/$doc/$tool.txt"
done
for tool in "${banner_tools[@]}"; do
  check "bin/$tool: banner with version $version" \
    eval '{ "$top/bin/$tool" || true; } | sed -n 3p | grep -qxF "vesk-coder $version, (c) the vesk-coder authors, MIT licence"'
done
for tool in "${version_tools[@]}"; do
  check "bin/$tool --version" eval '[ "$("$top/bin/$tool" --version)" = "$tool $version" ]'
done
check "README.md: names version $version" contains "$top/$doc/README.md" "$version"
for text in README.md LICENSE "${documents[@]/#/docs/}"; do
  [[ $text = docs/* ]] && text=$text.md
  check "$doc/$text: LF line ends" lf_only "$top/$doc/$text"
done
for example in "${examples[@]}"; do
  check "$doc/examples/$example: as in the sources" cmp -s "$source_dir/examples/$example" \
    "$top/$doc/examples/$example"
done
# Every link from one document to another leads to a file of the archive, and to a heading
# of it when it names one (as a heading's anchor: lower case, spaces as -, no punctuation).
anchors() { perl -ne 'if (s/^#+ +//) { chomp; $_ = lc; s/[^a-z0-9 _-]//g; s/ /-/g; print "$_\n" }' "$1"; }
broken_links() {
  local file link target anchor status=0
  for file in "$top/$doc"/README.md "$top/$doc"/docs/*.md; do
    while read -r link; do
      target=${link%%#*}
      anchor=${link#"$target"}
      anchor=${anchor#\#}
      if [ -z "$target" ]; then target=$file; else target=$(dirname "$file")/$target; fi
      if [ ! -e "$target" ]; then
        echo "      ${file#"$top/"} links $link: no such file"
        status=1
      elif [ -n "$anchor" ] && ! anchors "$target" | grep -qxF -- "$anchor"; then
        echo "      ${file#"$top/"} links $link: no such heading"
        status=1
      fi
    done < <(perl -ne 'print "$1\n" while /\]\(([^):]+)\)/g' "$file")
  done
  return $status
}
check "$doc: the documents' links lead to files of the archive" broken_links

# --- Windows -----------------------------------------------------------------------------
windows_name=$(basename "$windows_archive" .zip)
check "$windows_name.zip: same version as $linux_name.tar.gz" \
  [ "$windows_name" = "vesk-coder-$version-win64" ]
expected=()
for file in README.txt LICENSE.txt "${kit_documents[@]/%/.txt}" "${examples[@]/#/examples/}" \
    examples/encode.bat examples/decode.bat; do
  expected+=("$windows_name/$file")
done
for tool in "${tools[@]}"; do expected+=("$windows_name/$tool.exe" "$windows_name/$tool.txt"); done
if [ "$with_web" = 1 ]; then
  for file in "${web_files[@]}"; do expected+=("$windows_name/web/$file"); done
fi
check "$windows_name.zip: the files" same_list "$windows_archive" "${expected[@]}"
mkdir -p "$work/windows"
(cd "$work/windows" && cmake -E tar xf "$windows_archive")
kit=$work/windows/$windows_name
# The kit's own texts have CR LF line ends; the web page's files are as built.
while read -r file; do
  case $file in
    *.exe | *.bin | "$windows_name"/web/*) ;;
    *) check "${file#"$windows_name/"}: CR LF line ends only" crlf_only "$work/windows/$file" ;;
  esac
done < <(listing "$windows_archive")
if [ "$with_web" = 1 ]; then
  for file in "${web_files[@]}"; do
    check "web/$file: the same in both archives" cmp -s "$top/$doc/web/$file" "$kit/web/$file"
  done
  check "web/index.html: loads the core and the page, and nothing from the network" eval \
    'contains "$kit/web/index.html" "<script src=\"vesk-core.js\">" && contains "$kit/web/index.html" "<script src=\"app.js\">" && ! grep -qiE "(src|href)=\"(https?:)?//" "$kit/web/index.html"'
  check "web/: at most 1 MiB in all" eval '[ "$(cat "$kit"/web/* | wc -c)" -le 1048576 ]'
  check "README.txt: tells of web\\index.html" contains "$kit/README.txt" 'web\index.html'
fi
check "README.txt: version $version on its first line" \
  eval 'head -n 1 "$kit/README.txt" | grep -qF "vesk-coder $version"'
for tool in "${tools[@]}"; do
  check "$tool.txt: version $version, no overstrikes" \
    eval 'contains "$kit/$tool.txt" "vesk-coder $version" && no_overstrikes "$kit/$tool.txt"'
done
# The manuals and the documents name the documents as the kit has them, as .txt beside them.
names_kit_documents() {
  local file=$1 document status=0
  for document in "${kit_documents[@]}"; do
    if contains "$file" "$document.md"; then
      echo "      names $document.md"
      status=1
    fi
  done
  return $status
}
for text in vesk-coder.txt vesk-decoder.txt vesk-check.txt guide.txt tables.txt; do
  check "$text: names the kit's documents as .txt" names_kit_documents "$kit/$text"
done
check "vesk-coder.txt: points to guide.txt and tables.txt" \
  eval 'contains "$kit/vesk-coder.txt" "guide.txt" && contains "$kit/vesk-coder.txt" "tables.txt"'
check "guide.txt: is the guide, and links tables.txt" \
  eval 'contains "$kit/guide.txt" "# User guide" && contains "$kit/guide.txt" "(tables.txt)"'
check "tables.txt: is the description of table files" contains "$kit/tables.txt" "# Table files"
for example in "${examples[@]}"; do
  check "examples/$example: as in the sources" cmp -s "$source_dir/examples/$example" \
    "$kit/examples/$example"
done

# The batch files, run in a fresh copy of the kit as `cmd /c`, as a double-click runs them, with
# `answer` (empty: none) on standard input, which `set /p` reads. `pause` prints its prompt and,
# with no more input, goes on.
answer=
batch() {  # batch <name> <expected exit status> <text the output must hold> [<text it must not>]
  local name=$1 expected=$2 wanted=$3 unwanted=${4-}
  (cd "$run/examples" && { [ -z "$answer" ] || printf '%s\r\n' "$answer"; } |
     "${runner[@]}" cmd /c "$name" >"$work/batch.out" 2>/dev/null)
  local status=$?
  local problems=()
  [ "$status" = "$expected" ] || problems+=("exit status $status, not $expected")
  contains "$work/batch.out" "$wanted" || problems+=("no '$wanted'")
  if [ -n "$unwanted" ] && contains "$work/batch.out" "$unwanted"; then
    problems+=("'$unwanted'")
  fi
  if [ ${#problems[@]} -ne 0 ]; then
    printf '      %s\n' "${problems[@]}"
    sed 's/^/      | /' "$work/batch.out"
    return 1
  fi
}
answering() {  # answering <answer> batch ...: batch with that answer on standard input
  answer=$1
  shift
  "$@"
  local status=$?
  answer=
  return $status
}
fresh_kit() { rm -rf "$work/run" && cp -R "$kit" "$work/run" && run=$work/run; }
if [ ${#runner[@]} -gt 0 ] && command -v "${runner[0]}" >/dev/null; then
  fresh_kit
  check "decode.bat before encode.bat: says so and pauses" \
    batch decode.bat 1 "run encode.bat first" && check "  and writes nothing" \
    [ ! -e "$run/examples/decoded" ]
  check "encode.bat: checks, then encodes the example, no pause" \
    batch encode.bat 0 $'No errors or warnings.\n\r\nRunning: ..\\vesk-coder.exe' "Press any key"
  check "  msg.bin is the example encoded for edition E" cmp -s "$run/examples/msg.bin" \
    "$source_dir/tests/data/example-e.bin"
  check "decode.bat: decodes msg.bin, no pause" batch decode.bat 0 "Done" "Press any key"
  check "  the decoded script encodes to the same file" eval \
    '(cd "$run/examples" && "${runner[@]}" ../vesk-coder.exe decoded/font.bin decoded/script.txt again.bin e >/dev/null 2>&1) &&
     cmp -s "$run/examples/msg.bin" "$run/examples/again.bin"'

  # Decoded again: a question before anything is replaced.
  cp "$run/examples/decoded/script.txt" "$work/decoded.txt"
  printf '[000][Traduit.]\r\n' >"$work/translated.txt"
  cp "$work/translated.txt" "$run/examples/decoded/script.txt"
  check "decode.bat again, no answer: asks, replaces nothing, pauses" \
    batch decode.bat 1 "Replace them? (y/n)" && check "  says so and pauses" eval \
    'contains "$work/batch.out" "Nothing was replaced" && contains "$work/batch.out" "Press any key"' \
    && check "  the translated script is as it was" \
    cmp -s "$work/translated.txt" "$run/examples/decoded/script.txt"
  check "decode.bat again, answered n: replaces nothing" \
    answering n batch decode.bat 1 "Nothing was replaced" && check "  the script as it was" \
    cmp -s "$work/translated.txt" "$run/examples/decoded/script.txt"
  check "decode.bat again, answered y: replaces both, no pause" \
    answering y batch decode.bat 0 "Done" "Press any key" && check "  the script decoded anew" \
    cmp -s "$work/decoded.txt" "$run/examples/decoded/script.txt"

  # A script with warnings: a question; with errors, nothing is encoded.
  cp "$run/examples/script.txt" "$work/script.txt"
  perl -pi -e 's/\Q[009][Ilse: Then\E/[009][Ilse:{0} Then/' "$run/examples/script.txt"
  rm "$run/examples/msg.bin"
  check "encode.bat, a warning, no answer: the report, a question, nothing encoded" \
    batch encode.bat 1 "[zero-in-message]" && check "  asked and paused" eval \
    'contains "$work/batch.out" "Encode all the same? (y/n)" && contains "$work/batch.out" "Press any key"' \
    && check "  and no msg.bin" [ ! -e "$run/examples/msg.bin" ]
  check "encode.bat, a warning, answered y: encodes, no pause" \
    answering y batch encode.bat 0 "Done" "Press any key" && check "  msg.bin made" \
    [ -e "$run/examples/msg.bin" ]
  rm "$run/examples/msg.bin"
  perl -pi -e 's/\Q[00B][]\E/"[00B][" . ("a" x 300) . "]"/e' "$run/examples/script.txt"
  check "encode.bat, an error: the report, nothing encoded, a pause, no question" \
    answering y batch encode.bat 1 "[long-paragraph]" "Encode all the same" && check \
    "  said and paused" eval \
    'contains "$work/batch.out" "vesk-check found errors" && contains "$work/batch.out" "Press any key"' \
    && check "  and no msg.bin" [ ! -e "$run/examples/msg.bin" ]
  rm "$run/examples/script.txt"
  check "encode.bat, the script missing: vesk-check says why, then a pause" \
    batch encode.bat 1 "script.txt: error: cannot be read: File open error: no such file" && check \
    "  and its prompt" contains "$work/batch.out" "Press any key"
  for tool in "${version_tools[@]}"; do
    check "$tool.exe --version" eval \
      '[ "$("${runner[@]}" "$kit/$tool.exe" --version 2>/dev/null | tr -d "\r")" = "$tool $version" ]'
  done
else
  echo "skip  the batch files and the Windows tools: no ${runner[0]-runner} to run them"
fi

echo "$((checks - failures)) passed, $failures failed"
[ "$failures" -eq 0 ]
