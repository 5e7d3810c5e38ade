#!/usr/bin/env bash
# Builds the page: the core compiled to WebAssembly with Debian's emscripten
# (one thread, no file system), then one self-contained BUILD_DIR/nseq.html
# with the script, the style, the worker and the core inline.
#
#   scripts/build-web.sh [BUILD_DIR]      (default: build-web)
set -euo pipefail
cd "$(dirname "$0")/.."
out="${1:-build-web}"
mkdir -p "$out"

command -v emcc >/dev/null || {
  echo "build-web.sh: emcc not found (scripts/install-deps.sh installs emscripten)" >&2
  exit 1
}
command -v node >/dev/null || {
  echo "build-web.sh: node not found (scripts/install-deps.sh installs nodejs)" >&2
  exit 1
}
# Debian's emscripten finds acorn, for its optimizer, on the module path.
export NODE_PATH="${NODE_PATH:+$NODE_PATH:}/usr/share/nodejs"

# The engine, run in one thread: the page asks for no worker, so the
# shared-out passes start none.
sources=(rules/*.cpp interface/run/*.cpp web/nseq_web.cpp)

exports=_malloc,_free
for f in $(grep -o 'nseq_web_[a-z_]*(' web/nseq_web.h | tr -d '(' | sort -u); do
  exports+=",_$f"
done

emcc -std=c++17 -O2 -Wall -Wextra -Werror -I. "${sources[@]}" \
  -o "$out/nseq_core.js" \
  -sMODULARIZE=1 -sEXPORT_NAME=createNseqCore -sENVIRONMENT=worker \
  -sFILESYSTEM=0 -sALLOW_MEMORY_GROWTH=1 -sMAXIMUM_MEMORY=2147483648 \
  -sEXPORTED_FUNCTIONS="$exports" -sEXPORTED_RUNTIME_METHODS=[] \
  -sINCOMING_MODULE_JS_API=[wasmBinary,print,printErr] \
  -sDISABLE_EXCEPTION_CATCHING=0

node web/assemble.mjs "$out/nseq_core.js" "$out/nseq_core.wasm" "$out/nseq.html"
echo "build-web.sh: $out/nseq.html ($(wc -c <"$out/nseq.html") bytes)"
