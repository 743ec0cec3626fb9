#!/usr/bin/env bash
# Installs the library's components ("library", "library-dev", "python") of a
# build into a fresh prefix, checks what they hold, then builds and runs a
# small C program on them: as a CMake project with find_package(Sorvin), and
# natively also with one compiler call from pkg-config's flags. For a
# Windows build, the project is configured with its toolchain file,
# sorvin.dll is put beside the program as Windows finds it, and the program
# runs through the build's emulator (Wine).
#   consumer_test.sh CMAKE BUILD_DIR CONSUMER_SOURCE WORK_DIR CC [TOOLCHAIN EMULATOR]
set -euo pipefail
cmake=$1 build=$2 source=$3 work=$4 cc=$5 toolchain=${6:-} emulator=${7:-}
expected="1.0.0 refused"

check() {  # what, output
    local got=${2%$'\r'}
    [[ "$got" == "$expected" ]] || { echo "$1: got '$got', not '$expected'"; exit 1; }
}

rm -rf "$work"
for component in library library-dev python; do
    "$cmake" --install "$build" --component "$component" --prefix "$work/prefix" >/dev/null
done
# What the components hold, all of it inside the prefix.
if [[ -n "$toolchain" ]]; then
    held=(bin/sorvin.dll lib/libsorvin.dll.a lib/sorvin.def share/sorvin/python/sorvin-1.0.0-py3-none-win_amd64.whl)
else
    held=(lib/libsorvin.so.1 lib/libsorvin.so share/sorvin/python/sorvin-1.0.0-py3-none-linux_x86_64.whl)
fi
held+=(include/sorvin.h lib/cmake/Sorvin/SorvinConfig.cmake lib/pkgconfig/sorvin.pc)
for file in "${held[@]}"; do
    [[ -e "$work/prefix/$file" ]] || { echo "the installed component lacks $file"; exit 1; }
done

configure=(-G Ninja -DCMAKE_PREFIX_PATH="$work/prefix")
if [[ -n "$toolchain" ]]; then
    configure+=(-DCMAKE_TOOLCHAIN_FILE="$toolchain")
else
    configure+=(-DCMAKE_C_COMPILER="$cc" -DCMAKE_BUILD_RPATH="$work/prefix/lib")
fi
"$cmake" -S "$source" -B "$work/cmake" "${configure[@]}" >/dev/null
"$cmake" --build "$work/cmake" >/dev/null
if [[ -n "$toolchain" ]]; then
    cp "$work/prefix/bin/sorvin.dll" "$work/cmake/"
    check find_package "$("$emulator" "$work/cmake/consumer.exe")"
    echo "the consumer built and ran: $expected"
    exit 0
fi
check find_package "$("$work/cmake/consumer")"

export PKG_CONFIG_PATH="$work/prefix/lib/pkgconfig"
read -ra flags <<<"$(pkg-config --cflags --libs sorvin)"
"$cc" -std=c89 -pedantic-errors -Werror -o "$work/pkgconfig_consumer" "$source/consumer.c" "${flags[@]}"
check pkg-config "$(LD_LIBRARY_PATH="$work/prefix/lib" "$work/pkgconfig_consumer")"
echo "both consumers built and ran: $expected"
