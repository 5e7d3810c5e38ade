#!/usr/bin/env bash
# Builds and runs every test: the native build, the hardening legs
# (sanitizers, 32 bits, fuzzing), the page in headless Chromium when
# emscripten and Chromium are present, and the Windows DLL under Wine when
# the cross compiler and Wine are present.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${NSEQ_JOBS:-$(nproc)}"  # parallel jobs

echo "== formatting (.clang-format)"
scripts/check-format.sh

echo "== native build and tests"
cmake -S . -B build -DNSEQ_WERROR=ON -DNSEQ_STRICT_WARNINGS=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

# The page: built to WebAssembly and tested in headless Chromium against the
# native tool just built; screenshots are left in build-web/page.png and
# build-web/screenshots/.
if command -v emcc >/dev/null && command -v chromium >/dev/null && command -v npm >/dev/null; then
  echo "== the page in headless Chromium"
  scripts/build-web.sh build-web
  npm ci --no-audit --no-fund
  NSEQ_WEB_BUILD=build-web NSEQ_NATIVE_BUILD=build node --test web/test/*.test.mjs
  echo "   screenshots: build-web/page.png, build-web/screenshots/"
else
  echo "== the page skipped: emcc, chromium or npm missing"
  echo "   (scripts/install-deps.sh installs them)"
fi

scripts/test-hardening.sh

if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wine >/dev/null; then
  echo "== Windows DLL and tool under Wine"
  cmake -S . -B build-win32 -DNSEQ_WERROR=ON \
    -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake
  cmake --build build-win32 -j"$jobs"
  WINEDEBUG=-all ctest --test-dir build-win32 --output-on-failure -j"$jobs"
else
  echo "== Windows DLL and tool skipped: i686-w64-mingw32-g++-posix or wine missing"
  echo "   (scripts/install-deps.sh installs them)"
fi
