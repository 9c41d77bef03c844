#!/usr/bin/env bash
# Builds the archive codecs (bzip2, xz-utils' liblzma, libzstd, libdeflate) and brotli's decoder as static
# MinGW-w64 libraries from Debian's own source packages, pinned to fixed versions, into a cache outside the tree:
#
#   scripts/mingw-codec-libs.sh          build what is missing, print the cache folder
#
# The cache folder ($VH_MINGW_LIBS_CACHE, default ~/.cache/varnholt/mingw-libs/<versions>) then holds
# include/ and lib/ with libbz2.a, liblzma.a, libzstd.a, libdeflate.a, libbrotlidec.a and libbrotlicommon.a; a complete
# cache is used as it is. zlib is not built here: Debian ships it for MinGW (libz-mingw-w64-dev).
#
# The sources come through apt-get with a source list and state folder of our own, so the machine's apt
# set-up is neither read for sources nor changed. The versions are those of Debian 12's main suite: the
# security suite's sources are not reachable from every machine, and one pinned set gives every machine
# the same build (README.md lists the security fixes these versions lack).
set -euo pipefail
cd "$(dirname "$0")/.."

versions=(bzip2=1.0.8-5 xz-utils=5.4.1-1+deb12u2 libzstd=1.5.4+dfsg2-5 libdeflate=1.14-1 brotli=1.0.9-2)
triplet=x86_64-w64-mingw32
# One folder per set of versions: changing a pin builds afresh beside the old set instead of mixing them.
tag=$(printf '%s\n' "${versions[@]}" | sha256sum | cut -c1-12)
cache=${VH_MINGW_LIBS_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/varnholt/mingw-libs/$tag}
outputs=(lib/libbz2.a lib/liblzma.a lib/libzstd.a lib/libdeflate.a lib/libbrotlidec.a lib/libbrotlicommon.a
         include/bzlib.h include/lzma.h include/zstd.h include/libdeflate.h include/brotli/decode.h)

complete() {
  [[ -f $cache/complete ]] || return 1
  for file in "${outputs[@]}"; do [[ -s $cache/$file ]] || return 1; done
}
if complete; then
  echo "$cache"
  exit 0
fi

cc=$triplet-gcc
command -v "$cc" >/dev/null || { echo "mingw-codec-libs: $cc is missing (scripts/setup.sh installs it)" >&2; exit 1; }
# Building twice at once into one cache would interleave; the second waits for the first, then finds it done.
mkdir -p "$cache"
exec 9>"$cache.lock"
flock 9
if complete; then
  echo "$cache"
  exit 0
fi

work=$(mktemp -d "${TMPDIR:-/tmp}/vh-mingw-libs.XXXXXX")
trap 'rm -rf "$work"' EXIT
log=$work/build.log

# Private apt state: only the deb-src form of the machine's own Debian entries, without the security suite
# (whose pinned versions would not be the ones above anyway).
apt_dir=$work/apt
mkdir -p "$apt_dir/parts" "$apt_dir/lists/partial" "$apt_dir/cache/archives/partial"
if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
  sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$apt_dir/parts/src.sources"
else
  printf 'Types: deb-src\nURIs: http://deb.debian.org/debian\nSuites: bookworm bookworm-updates\nComponents: main\nSigned-By: /usr/share/keyrings/debian-archive-keyring.gpg\n' \
    >"$apt_dir/parts/src.sources"
fi
apt_opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt_dir/parts"
          -o "Dir::State::Lists=$apt_dir/lists" -o "Dir::Cache=$apt_dir/cache")
src=$work/src
mkdir -p "$src"
echo "mingw-codec-libs: fetching ${versions[*]}" >&2
apt-get "${apt_opts[@]}" -qq update >>"$log" 2>&1 || { cat "$log" >&2; exit 1; }
(cd "$src" && apt-get "${apt_opts[@]}" -qq source --download-only "${versions[@]}") >>"$log" 2>&1 ||
  { cat "$log" >&2; exit 1; }

unpack() {  # package version -> prints the source folder
  local dsc
  dsc=$(ls "$src"/"$1"_"${2#*:}".dsc)
  dpkg-source --no-check -x "$dsc" "$src/$1" >>"$log" 2>&1
  echo "$src/$1"
}
version_of() { local pin; for pin in "${versions[@]}"; do [[ ${pin%%=*} == "$1" ]] && echo "${pin#*=}"; done; }

stage=$work/out
mkdir -p "$stage/lib" "$stage/include/brotli"
jobs=${VH_BUILD_JOBS:-2}
run() { "$@" >>"$log" 2>&1 || { echo "mingw-codec-libs: failed: $*" >&2; tail -n 40 "$log" >&2; exit 1; }; }

echo "mingw-codec-libs: building bzip2" >&2
dir=$(unpack bzip2 "$(version_of bzip2)")
run make -C "$dir" -j"$jobs" CC="$cc" AR=$triplet-ar RANLIB=$triplet-ranlib CFLAGS="-O2 -D_FILE_OFFSET_BITS=64" libbz2.a
cp "$dir/libbz2.a" "$stage/lib/" && cp "$dir/bzlib.h" "$stage/include/"

echo "mingw-codec-libs: building liblzma" >&2
dir=$(unpack xz-utils "$(version_of xz-utils)")
(cd "$dir" && run ./configure --host=$triplet --disable-shared --enable-static --disable-xz --disable-xzdec \
  --disable-lzmadec --disable-lzmainfo --disable-lzma-links --disable-scripts --disable-doc --disable-nls)
run make -C "$dir/src/liblzma" -j"$jobs"
cp "$dir/src/liblzma/.libs/liblzma.a" "$stage/lib/"
cp -r "$dir/src/liblzma/api/lzma.h" "$dir/src/liblzma/api/lzma" "$stage/include/"

echo "mingw-codec-libs: building libzstd" >&2
dir=$(unpack libzstd "$(version_of libzstd)")
# Decoding only is needed, but the full library keeps the build as upstream makes it.
run make -C "$dir/lib" -j"$jobs" libzstd.a CC="$cc" AR=$triplet-ar ZSTD_LEGACY_SUPPORT=0
cp "$dir/lib/libzstd.a" "$stage/lib/"
cp "$dir/lib/zstd.h" "$dir/lib/zstd_errors.h" "$dir/lib/zdict.h" "$stage/include/"

echo "mingw-codec-libs: building libdeflate" >&2
dir=$(unpack libdeflate "$(version_of libdeflate)")
# Its Makefile names the MinGW static library libdeflatestatic.lib (the DLL's import library takes
# libdeflate.lib); only that target is built, no DLL and no programs.
run make -C "$dir" -j"$jobs" CC="$cc" libdeflatestatic.lib
cp "$dir/libdeflatestatic.lib" "$stage/lib/libdeflate.a"
cp "$dir/libdeflate.h" "$stage/include/"

echo "mingw-codec-libs: building brotli" >&2
dir=$(unpack brotli "$(version_of brotli)")
run cmake -S "$dir" -B "$dir/build" -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_C_COMPILER="$cc" \
  -DCMAKE_RC_COMPILER=$triplet-windres -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=OFF -DBROTLI_DISABLE_TESTS=ON
run cmake --build "$dir/build" -j"$jobs" --target brotlidec-static brotlicommon-static
cp "$dir/build/libbrotlidec-static.a" "$stage/lib/libbrotlidec.a"
cp "$dir/build/libbrotlicommon-static.a" "$stage/lib/libbrotlicommon.a"
cp "$dir"/c/include/brotli/*.h "$stage/include/brotli/"

printf '%s\n' "${versions[@]}" >"$stage/versions"
rm -rf "${cache:?}"/* && cp -r "$stage"/. "$cache/"
touch "$cache/complete"
echo "$cache"
