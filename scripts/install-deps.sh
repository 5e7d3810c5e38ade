#!/usr/bin/env bash
# Install everything the nseq build and test suites need on Debian 12
# (bookworm). Safe to rerun: when every package is already present it does
# no apt work at all and needs no root; otherwise it must run as root.
#
#   install-deps.sh            everything (native and Windows)
#   install-deps.sh --native   only what building the library and the tool needs
#
#   native:   cmake, g++, GoogleTest sources, Google Benchmark,
#             clang + libFuzzer runtime, valgrind, pkg-config, clang-format
#   Windows:  i686-w64-mingw32 cross compiler and 32-bit Wine
#   page:     emscripten, node-acorn, chromium, nodejs, npm
#   optional: g++-multilib (32-bit native leg); skipped with a note if
#             it cannot be installed
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive

usage() {
    echo "usage: install-deps.sh [--native]" >&2
    exit 2
}

native_only=0
for arg in "$@"; do
    case "$arg" in
    --native) native_only=1 ;;
    -h | --help)
        echo "usage: install-deps.sh [--native]"
        exit 0
        ;;
    *)
        echo "install-deps.sh: unknown argument: $arg" >&2
        usage
        ;;
    esac
done

# 32-bit Wine comes from the i386 architecture, which only an amd64 host
# can add.
if [ "$native_only" -eq 0 ] && [ "$(dpkg --print-architecture)" != amd64 ]; then
    echo "install-deps.sh: needs an amd64 Debian host (for wine32:i386)" >&2
    exit 1
fi

# Packages are named with their architecture where it is not the native one.
required=(
    cmake
    make
    g++
    googletest          # sources in /usr/src/googletest (built per toolchain)
    libgtest-dev
    libbenchmark-dev
    clang
    libclang-rt-14-dev  # libFuzzer and sanitizer runtimes for clang-14
    valgrind
    pkg-config          # the install test builds a host with nseq.pc
    clang-format        # scripts/check-format.sh
    g++-mingw-w64-i686  # i686-w64-mingw32-g++-posix / -win32
    binutils-mingw-w64-i686
    wine
    wine32:i386
    util-linux          # flock, used by cmake/wine-run.sh
    groff-base          # the man page as text in the Windows release zip
)
optional=(
    g++-multilib
)
if [ "$native_only" -eq 1 ]; then
    required=(cmake make g++)
    optional=()
fi

# The page (scripts/build-web.sh) and its browser tests: emscripten, whose
# optimizer needs acorn, Chromium driven headless, and Node with npm for
# playwright-core (Debian's only when no node or npm is there: one from
# another source already brings npm).
if [ "$native_only" -eq 0 ]; then
    required+=(emscripten node-acorn chromium)
    command -v node >/dev/null || required+=(nodejs)
    command -v npm >/dev/null || required+=(npm)
fi

# (Output is captured before matching: with pipefail, `grep -q` closing a
# pipe early could make a pipeline fail spuriously.)
installed() {
    local st
    st="$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)"
    [ "$st" = "install ok installed" ]
}

available() {
    local pol
    pol="$(apt-cache policy "$1" 2>/dev/null || true)"
    [[ "$pol" == *"Candidate: "[!\(]* ]]
}

missing=()
for p in "${required[@]}"; do
    installed "$p" || missing+=("$p")
done

need_i386=$((1 - native_only))
for a in $(dpkg --print-foreign-architectures); do
    [ "$a" = i386 ] && need_i386=0
done

opt_missing=()
for p in "${optional[@]}"; do
    installed "$p" || opt_missing+=("$p")
done

if [ "${#missing[@]}" -eq 0 ] && [ "$need_i386" -eq 0 ] && [ "${#opt_missing[@]}" -eq 0 ]; then
    echo "install-deps.sh: all packages already installed"
    exit 0
fi

if [ "$(id -u)" -ne 0 ]; then
    echo "install-deps.sh: must run as root to install:" \
         "${missing[*]} ${opt_missing[*]}" >&2
    exit 1
fi

if [ "$need_i386" -eq 1 ]; then
    echo "install-deps.sh: enabling the i386 architecture (for wine32)"
    dpkg --add-architecture i386
fi

updated=0
apt_update() {
    if [ "$updated" -eq 0 ]; then
        apt-get update -q
        updated=1
    fi
}

apt_install() {
    apt-get install -y -q --no-install-recommends "$@"
}

if [ "${#missing[@]}" -gt 0 ] || [ "$need_i386" -eq 1 ]; then
    apt_update
fi
if [ "${#missing[@]}" -gt 0 ]; then
    echo "install-deps.sh: installing ${missing[*]}"
    apt_install "${missing[@]}"
fi

# Optional packages never fail the script. One that the current package
# lists do not offer is skipped without apt work, so reruns stay fast.
for p in "${opt_missing[@]}"; do
    if ! available "$p"; then
        echo "install-deps.sh: NOTE: optional package $p is not available; its tests will be skipped" >&2
    elif apt_install "$p"; then
        echo "install-deps.sh: installed optional $p"
    else
        echo "install-deps.sh: NOTE: optional package $p could not be installed; its tests will be skipped" >&2
    fi
done

if [ "$native_only" -eq 1 ]; then
    echo "install-deps.sh: done (native build only)"
    exit 0
fi

# Sanity checks: the tools the build calls by name.
for t in cmake g++ clang valgrind i686-w64-mingw32-g++-posix i686-w64-mingw32-windres wine flock; do
    command -v "$t" >/dev/null || { echo "install-deps.sh: $t not found after install" >&2; exit 1; }
done
for t in emcc chromium node npm; do
    command -v "$t" >/dev/null || { echo "install-deps.sh: $t not found after install" >&2; exit 1; }
done
test -f /usr/src/googletest/CMakeLists.txt || { echo "install-deps.sh: /usr/src/googletest missing" >&2; exit 1; }

echo "install-deps.sh: done"
