#!/usr/bin/env bash
# Builds and runs every test: the native build, the hardening legs
# (sanitizers, 32 bits, fuzzing) and the Windows DLL under Wine when the
# cross compiler and Wine are present.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs=$(nproc)

echo "== native build and tests"
cmake -S . -B build -DNSEQ_WERROR=ON
cmake --build build -j"$jobs"
ctest --test-dir build --output-on-failure -j"$jobs"

if [ -x scripts/test-hardening.sh ]; then
  scripts/test-hardening.sh
fi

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
