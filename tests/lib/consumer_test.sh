#!/usr/bin/env bash
# Installs the component "library" of a build into a fresh prefix, then builds
# and runs a small C program on it twice: as a CMake project with
# find_package(Sorvin), and with one compiler call from pkg-config's flags.
#   consumer_test.sh CMAKE BUILD_DIR CONSUMER_SOURCE WORK_DIR CC
set -euo pipefail
cmake=$1 build=$2 source=$3 work=$4 cc=$5
expected="1.0.0 refused"

rm -rf "$work"
"$cmake" --install "$build" --component library --prefix "$work/prefix" >/dev/null

"$cmake" -S "$source" -B "$work/cmake" -G Ninja -DCMAKE_C_COMPILER="$cc" \
    -DCMAKE_PREFIX_PATH="$work/prefix" -DCMAKE_BUILD_RPATH="$work/prefix/lib" >/dev/null
"$cmake" --build "$work/cmake" >/dev/null
got=$("$work/cmake/consumer")
[[ "$got" == "$expected" ]] || { echo "find_package: got '$got', not '$expected'"; exit 1; }

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
read -ra flags <<<"$(pkg-config --cflags --libs sorvin)"
"$cc" -std=c89 -pedantic-errors -Werror -o "$work/pkgconfig_consumer" "$source/consumer.c" "${flags[@]}"
got=$(LD_LIBRARY_PATH="$work/prefix/lib" "$work/pkgconfig_consumer")
[[ "$got" == "$expected" ]] || { echo "pkg-config: got '$got', not '$expected'"; exit 1; }
echo "both consumers built and ran: $got"
