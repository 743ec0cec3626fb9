#!/usr/bin/env bash
# The release command: makes the whole release of the commit checked out
# (or --commit REV), from a clean clone of it, into build/release/ (or --out DIR):
#   Sorvin-VERSION-win64.zip   the portable zip (window, CLI, simulator, docs, notices)
#   Sorvin-VERSION-x64.msi     the Windows installer (packaging/Sorvin.wxs, wixl)
#   sorvin_VERSION_amd64.deb   the Debian package of the CLI and the simulator
#   libsorvin1_VERSION_amd64.deb, libsorvin-dev_VERSION_amd64.deb
#                              the Debian packages of the C library: run-time, development
#   sorvin-VERSION-py3-none-*.whl  the Python package with the library, for Linux and Windows
#   SHA256SUMS                 the SHA-256 of each of them
# VERSION is the CMake project's.
# Times come from the commit (SOURCE_DATE_EPOCH), so two runs on one commit
# give the same bytes wherever they run (--work DIR: where the clone and its
# builds go; build/release-work/ by default, emptied first). When
# SORVIN_SIGN_CERT and SORVIN_SIGN_KEY name a certificate and its key (PEM),
# the executables and the MSI are signed (cmake/SignFiles.cmake). Without
# --commit, a tree with changes that are not committed is refused: the
# release is of a commit.
set -euo pipefail
SCRIPT_NAME=release.sh
# shellcheck source=lib.sh
source "$(dirname "${BASH_SOURCE[0]}")/lib.sh"

out="$SORVIN_ROOT/build/release"
work="$SORVIN_ROOT/build/release-work"
commit=""
while [[ $# -gt 0 ]]; do
    case "$1" in
        --out) out="$2"; shift 2 ;;
        --work) work="$2"; shift 2 ;;
        --commit) commit="$2"; shift 2 ;;
        *) die "usage: release.sh [--commit REV] [--out DIR] [--work DIR]" ;;
    esac
done

"$SORVIN_SCRIPTS/setup.sh"
cd "$SORVIN_ROOT"
if [[ -z "$commit" ]]; then
    [[ -z "$(git status --porcelain --untracked-files=normal)" ]] ||
        die "the tree has changes that are not committed; the release is made of a commit (or name one with --commit)"
    commit=HEAD
fi
commit="$(git rev-parse --verify "$commit^{commit}")" || die "no commit $commit"
SOURCE_DATE_EPOCH="$(git log -1 --format=%ct "$commit")"
export SOURCE_DATE_EPOCH TZ=UTC LC_ALL=C.UTF-8

say "the release of $commit (commit time $SOURCE_DATE_EPOCH) in $work"
rm -rf "$work"
mkdir -p "$work"
src="$work/src"
git clone --quiet --no-local "$SORVIN_ROOT" "$src"
git -C "$src" checkout --quiet --detach "$commit"
cd "$src"
version="$(sed -n 's/^project(Sorvin VERSION \([0-9.]*\)$/\1/p' CMakeLists.txt)"
[[ -n "$version" ]] || die "no project version in CMakeLists.txt"

for preset in linux-release windows-release; do
    say "building the $preset preset"
    cmake --preset "$preset" >"$work/$preset.log" 2>&1 ||
        { tail -n 30 "$work/$preset.log"; die "configuring $preset failed"; }
    cmake --build --preset "$preset" -j8 >>"$work/$preset.log" 2>&1 ||
        { tail -n 30 "$work/$preset.log"; die "building $preset failed"; }
    cpack --preset "$preset" >>"$work/$preset.log" 2>&1 ||
        { tail -n 30 "$work/$preset.log"; die "packing $preset failed"; }
done

say "making the MSI"
stage="$work/msi-stage"
cmake --install build/windows-release --prefix "$stage" --strip >>"$work/msi.log" 2>&1
cmake -DDIR="$stage" -P cmake/SignFiles.cmake >>"$work/msi.log" 2>&1
msi="$work/Sorvin-$version-x64.msi"
python3 packaging/make_msi.py --stage "$stage" --version "$version" --commit "$commit" \
    --output "$msi" >>"$work/msi.log" 2>&1 || { tail -n 30 "$work/msi.log"; die "making the MSI failed"; }
cmake -DDIR="$work" -P cmake/SignFiles.cmake >>"$work/msi.log" 2>&1

rm -rf "$out"
mkdir -p "$out"
cp build/windows-release/packages/"Sorvin-$version-win64.zip" "$msi" \
   build/linux-release/packages/*_"${version}"_amd64.deb \
   build/linux-release/python/dist/*.whl build/windows-release/python/dist/*.whl "$out/"
cd "$out"
mapfile -t released < <(find . -maxdepth 1 -type f -printf '%f\n' | LC_ALL=C sort)
sha256sum "${released[@]}" >SHA256SUMS
say "the release is in $out (bytes, name; SHA-256):"
find . -maxdepth 1 -type f -printf '%12s  %f\n' | LC_ALL=C sort -k2
cat SHA256SUMS
