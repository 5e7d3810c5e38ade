#!/bin/sh
# Installs the build into a fresh prefix and builds the example host
# against the installed tree alone, three ways: a plain compiler call,
# find_package(nseq) and pkg-config. Each host is run and its output
# compared. Exits 77 (skipped) after the first two when pkg-config is
# missing.
#
# install_host.sh CMAKE BUILD_DIR GENERATOR CC CFLAGS LDFLAGS HOST_SOURCE
#                 CONSUMER_DIR LIBDIR INCLUDEDIR
set -eu
cmake=$1 build=$2 generator=$3 cc=$4 cflags=$5 ldflags=$6 host=$7
consumer=$8 libdir=$9 includedir=${10}

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
prefix=$work/prefix
mkdir "$work/home"
HOME=$work/home
export HOME

"$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" ||
  { cat "$work/install.log"; exit 1; }

# DEL_N keeps N10 (GOTO10 names it) and strips N20.
printf 'N10 G00\r\nGOTO10\r\n' > "$work/expected"
check() {
  "$2" > "$work/got" || { echo "$1: the host failed"; exit 1; }
  if ! cmp -s "$work/expected" "$work/got"; then
    echo "$1: expected:"; od -c "$work/expected"
    echo "got:"; od -c "$work/got"
    exit 1
  fi
  echo "$1: the host built and ran"
}

# $cflags holds several flags or none.
# shellcheck disable=SC2086
"$cc" $cflags -I"$prefix/$includedir" "$host" -o "$work/plain_host" \
  -L"$prefix/$libdir" -lnseq -Wl,-rpath,"$prefix/$libdir" $ldflags
check "plain compiler call" "$work/plain_host"

"$cmake" -S "$consumer" -B "$work/consumer" -G "$generator" \
  -DCMAKE_C_COMPILER="$cc" -DCMAKE_C_FLAGS="$cflags" \
  -DCMAKE_EXE_LINKER_FLAGS="$ldflags" \
  -DCMAKE_PREFIX_PATH="$prefix" -DNSEQ_HOST_SOURCE="$host" \
  > "$work/consumer.log" 2>&1 &&
  "$cmake" --build "$work/consumer" >> "$work/consumer.log" 2>&1 ||
  { cat "$work/consumer.log"; exit 1; }
check "find_package(nseq)" "$work/consumer/linux_host"

if ! command -v pkg-config > /dev/null; then
  echo "pkg-config is not installed: its leg is skipped"
  exit 77
fi
PKG_CONFIG_PATH=$prefix/$libdir/pkgconfig
export PKG_CONFIG_PATH
pc_flags=$(pkg-config --cflags --libs nseq)
pc_libdir=$(pkg-config --variable=libdir nseq)
# shellcheck disable=SC2086
"$cc" $cflags "$host" -o "$work/pc_host" $pc_flags -Wl,-rpath,"$pc_libdir" \
  $ldflags
check "pkg-config" "$work/pc_host"
