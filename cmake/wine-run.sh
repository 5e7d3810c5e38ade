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
#
# Tuning: NSEQ_WINE (wine binary), NSEQ_WINESERVER, NSEQ_WINEDEBUG (default
# -all), NSEQ_WINE_PERSIST (seconds the server outlives the last program).
set -euo pipefail

prefix="${WINEPREFIX:-${HOME:-/root}/.wine}"
case "${1-}" in
    --prefix=*) prefix="${1#--prefix=}"; shift ;;
esac
if [ "$#" -eq 0 ]; then
    echo "usage: wine-run.sh [--prefix=DIR] PROGRAM [ARGS...]" >&2
    exit 2
fi
case "$prefix" in
    /*) ;;
    *) prefix="$PWD/$prefix" ;;
esac

export WINEPREFIX="$prefix"
export WINEDEBUG="${NSEQ_WINEDEBUG:--all}"
if [ "${NSEQ_WINE_KEEP_DISPLAY:-0}" != 1 ]; then
    unset DISPLAY WAYLAND_DISPLAY
fi

wine_bin="${NSEQ_WINE:-wine}"
wineserver_bin="${NSEQ_WINESERVER:-wineserver}"
ready="$prefix/.nseq-prefix-ready"

# Wine's helper processes (wineserver, services.exe, explorer.exe, ...) are
# spawned by whichever Windows program needs them first and inherit its
# stderr; CTest then waits for them to exit (1-3 s) before it sees the test
# finish. So start them here, detached from our stdout/stderr:
# - the server, staying up NSEQ_WINE_PERSIST seconds after the last Windows
#   program exits, so a whole ctest run shares one (it then exits by
#   itself; if one is running already, this returns at once);
# - the desktop process (explorer.exe), which serves user32 (clipboard) and
#   quits about 1 s after its last client: running rundll32.exe with no
#   arguments starts it and returns (cmd.exe would not start it).
start_server() {
    "$wineserver_bin" -p"${NSEQ_WINE_PERSIST:-10}" </dev/null >/dev/null 2>&1 || true
}

if [ ! -e "$ready" ]; then
    mkdir -p "$(dirname "$prefix")"
    # The lock file sits beside the prefix, which Wine wants to create.
    exec 9>"$prefix.lock"
    flock 9
    if [ ! -e "$ready" ]; then
        mkdir -p "$prefix"
        start_server
        # No Mono/Gecko: nothing here needs them, and their installer would
        # only look for a download it cannot get.
        if ! WINEDLLOVERRIDES="mscoree,mshtml=" "$wine_bin" wineboot.exe --init \
                </dev/null >/dev/null 2>&1; then
            echo "wine-run.sh: could not create Wine prefix $prefix" >&2
            exit 1
        fi
        # The registry lives in the server until it exits; stop it now
        # (SIGINT makes it save) so an interrupted run cannot leave a prefix
        # marked ready without its registry files.
        "$wineserver_bin" -k </dev/null >/dev/null 2>&1 || true
        touch "$ready"
    fi
    flock -u 9
    exec 9>&-
fi

start_server
timeout -k 5 60 "$wine_bin" rundll32.exe </dev/null >/dev/null 2>&1 || true

exec "$wine_bin" "$@"
