#!/usr/bin/env bash
# Run a Windows program under Wine for CTest (CMAKE_CROSSCOMPILING_EMULATOR).
#
#   wine-run.sh [--prefix=DIR] PROGRAM.exe [ARGS...]
#
# DIR (default: $WINEPREFIX, else ~/.wine) is created on first use. Creation
# is serialised with flock, so parallel `ctest -j` runs and build-time test
# discovery do not race on a half-made prefix. Runs headless: DISPLAY and
# WAYLAND_DISPLAY are dropped (set NSEQ_WINE_KEEP_DISPLAY=1 to keep them),
# so Wine uses its null display driver and results do not depend on an X
# server. The program's exit code is passed through.
set -euo pipefail

prefix="${WINEPREFIX:-${HOME:-/root}/.wine}"
case "${1-}" in
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
esac
if [ "$#" -eq 0 ]; then
    echo "usage: wine-run.sh [--prefix=DIR] PROGRAM [ARGS...]" >&2
    exit 2
fi

export WINEPREFIX="$prefix"
export WINEDEBUG="${NSEQ_WINEDEBUG:--all}"
if [ "${NSEQ_WINE_KEEP_DISPLAY:-0}" != 1 ]; then
    unset DISPLAY WAYLAND_DISPLAY
fi

wine_bin="${NSEQ_WINE:-wine}"
ready="$prefix/.nseq-prefix-ready"

if [ ! -e "$ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    # The lock file sits beside the prefix: Wine insists on creating the
    # prefix directory itself (or finding it owned by us), so keep it out.
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -e "$ready" ]; then
        # No Mono/Gecko: nothing here needs them, and the installer would
        # only look for a download it cannot get.
        WINEDLLOVERRIDES="mscoree,mshtml=" "$wine_bin" wineboot.exe --init >/dev/null 2>&1 || {
            echo "wine-run.sh: could not create Wine prefix $prefix" >&2
            exit 1
        }
        # wineboot returns before the server has flushed the registry;
        # wait for it so the next run sees a complete prefix.
        "${NSEQ_WINESERVER:-wineserver}" -w || true
        touch "$ready"
    fi
    flock -u 9
    exec 9>&-
fi

exec "$wine_bin" "$@"
