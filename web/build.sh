#!/usr/bin/env bash
# Builds the web page into the folder OUT: index.html and the two scripts it loads, vesk-core.js
# (the core compiled to WebAssembly from the sources in src/, the module held inside the script)
# and app.js (the page, with CodeMirror, bundled by esbuild). The page needs no server: open
# OUT/index.html from disk.
#
#   web/build.sh OUT
#
# Needs Debian's emscripten (em++) and node with npm; runs `npm ci` in web/ first when
# web/node_modules is missing. EMXX names another em++, JOBS the compilations run at once
# (default 6).
set -euo pipefail
if [ $# -ne 1 ]; then
  echo "usage: $0 OUT" >&2
  exit 2
fi
web=$(cd "$(dirname "$0")" && pwd)
root=$(dirname "$web")
mkdir -p "$1"
out=$(cd "$1" && pwd)
emxx=${EMXX:-em++}
jobs=${JOBS:-6}
# Debian's emscripten runs its optimizer with the node on the PATH, which finds the acorn
# parser only among Debian's node modules.
export NODE_PATH=${NODE_PATH:-/usr/share/nodejs}

for tool in "$emxx" node npm; do
  if ! command -v "$tool" >/dev/null; then
    echo "$0: $tool not found (apt-get install emscripten nodejs npm)" >&2
    exit 1
  fi
done

# The core's sources and the version, as CMakeLists.txt gives them.
mapfile -t sources < <(sed -n '/^add_library(vesk_core STATIC/,/^)/s/^ *\(src\/[^ ]*\.cpp\) *$/\1/p' \
  "$root/CMakeLists.txt")
version=$(sed -n 's/^project(vesk-coder VERSION \([0-9.]*\) .*/\1/p' "$root/CMakeLists.txt")
if [ ${#sources[@]} -eq 0 ] || [ -z "$version" ]; then
  echo "$0: no core sources or version found in CMakeLists.txt" >&2
  exit 1
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vesk-web-XXXXXX")
trap 'rm -rf "$work"' EXIT

# The core and the binding, at -O3, with WebAssembly's own exceptions (the core's one failure
# path is an exception, and JavaScript-emulated ones would slow every call that may throw).
flags=(-std=c++20 -O3 -fwasm-exceptions -Wall -Wextra -Wpedantic -I"$root/src"
       "-DVESK_VERSION=\"$version\"" ${VESK_WEB_CXXFLAGS:-})
printf '%s\n' "${sources[@]}" web/binding.cpp |
  xargs -P "$jobs" -I{} sh -c \
    'source=$1 root=$2 work=$3; shift 3; exec "$@" -c "$root/$source" -o "$work/$(echo "$source" | tr / _).o"' \
    _ {} "$root" "$work" "$emxx" "${flags[@]}"
"$emxx" "${flags[@]}" --bind "$work"/*.o -o "$work/vesk-core.js" \
  -sMODULARIZE=1 -sEXPORT_NAME=createVeskCore -sSINGLE_FILE=1 -sENVIRONMENT=web,node \
  -sALLOW_MEMORY_GROWTH=1 -sFILESYSTEM=0 \
  -sEXPORTED_RUNTIME_METHODS=[]

if [ ! -d "$web/node_modules" ]; then
  (cd "$web" && npm ci --no-audit --no-fund)
fi
"$web/node_modules/.bin/esbuild" "$web/main.js" --bundle --minify --format=iife \
  --target=es2020 --legal-comments=none --outfile="$out/app.js" --log-level=warning

cp "$work/vesk-core.js" "$out/vesk-core.js"
sed "s/@VERSION@/$version/g" "$web/index.html" >"$out/index.html"
cp "$web/style.css" "$out/style.css"
echo "web/build.sh: $out/index.html, $(cat "$out/index.html" "$out/style.css" "$out/app.js" "$out/vesk-core.js" | wc -c) bytes in all"
