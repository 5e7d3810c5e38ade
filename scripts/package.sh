#!/usr/bin/env bash
# Makes the Windows release from a fresh clone: configures the cross build
# (mingw-w64), builds the tool, the DLL and the page (scripts/build-web.sh,
# emscripten), and leaves in dist/ the zip and the page on its own.
#
#   scripts/package.sh [BUILD_DIR]      (default: build-package)
#
# The build folder is its own, without the tests (scripts/test-all.sh runs
# them, and the test of the zip, in build-win32). scripts/install-deps.sh
# installs what it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
build="${1:-build-package}"
jobs="${NSEQ_JOBS:-$(nproc)}"

for tool in i686-w64-mingw32-g++-posix emcc node groff; do
  command -v "$tool" >/dev/null || {
    echo "package.sh: $tool not found (scripts/install-deps.sh installs it)" >&2
    exit 1
  }
done

cmake -S . -B "$build" -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
  -DNSEQ_BUILD_TESTS=OFF
cmake --build "$build" -j"$jobs" --target package

name=$(sed -n 's/^set(CPACK_PACKAGE_FILE_NAME "\(.*\)")$/\1/p' \
  "$build/CPackConfig.cmake")
zip="$build/$name.zip"
[ -f "$zip" ] || { echo "package.sh: $zip was not made" >&2; exit 1; }
mkdir -p dist
cp "$zip" dist/
cp "$build/web/nseq.html" dist/nseq.html
echo "package.sh: dist/$name.zip, dist/nseq.html"
