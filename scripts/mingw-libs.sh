#!/usr/bin/env bash
# Builds static MinGW-w64 libraries that Debian ships only for Linux, from Debian's own source packages, into a
# cache outside the sources, and prints the prefix (include/, lib/) that holds them. Versions are pinned, so every
# machine builds the same thing; a finished library is not built again.
#
#   scripts/mingw-libs.sh [LIBRARY...]     default: every library below
#   VH_CACHE_DIR=dir ...                   another cache (default ~/.cache/varnholt)
#
# brotli 1.0.9-2: the stored page's decoder (and encoder, for the tests' round trip). The pinned version lacks
# the fixes of Debian's security update 1.0.9-2+deb12u1 (its source is not served here); the launcher only
# decodes the page stored inside itself, which the build compressed.
#
# On failure: one line on standard error saying which step failed (its log stays in the cache), exit status 1.
set -euo pipefail
source_dir="$(cd "$(dirname "$0")/.." && pwd)"
cache=${VH_CACHE_DIR:-${XDG_CACHE_HOME:-$HOME/.cache}/varnholt}
prefix=$cache/mingw-w64
triplet=x86_64-w64-mingw32
jobs=${VH_BUILD_JOBS:-2}
mkdir -p "$prefix/include" "$prefix/lib" "$cache/mingw-src"

fail() {
  echo "mingw-libs: $1" >&2
  exit 1
}

# Debian's source packages through a private apt state, leaving the machine's own apt set-up untouched.
fetch_source() {  # package=version folder
  local spec=$1 folder=$2 apt=$cache/mingw-src/apt
  [[ -d $folder ]] && return 0
  mkdir -p "$apt/parts" "$apt/lists/partial" "$apt/cache/archives/partial" "$cache/mingw-src/download"
  local sources
  sources=/etc/apt/sources.list.d/debian.sources
  [[ -f $sources ]] || sources=$(ls /etc/apt/sources.list.d/*.sources 2>/dev/null | head -n1)
  [[ -n $sources ]] || fail "no /etc/apt/sources.list.d/*.sources to read Debian's source entries from"
  sed 's/^Types: deb$/Types: deb-src/' "$sources" >"$apt/parts/src.sources"
  local opts=(-o Dir::Etc::SourceList=/dev/null -o "Dir::Etc::SourceParts=$apt/parts" -o "Dir::State::Lists=$apt/lists"
              -o "Dir::Cache=$apt/cache" -o Debug::NoLocking=1)
  local log=$cache/mingw-src/fetch-${spec%%=*}.log
  if ! (apt-get "${opts[@]}" update && cd "$cache/mingw-src/download" &&
        apt-get "${opts[@]}" source --download-only "$spec") >"$log" 2>&1; then
    fail "fetching the source of $spec failed (log: $log)"
  fi
  local dsc
  dsc=$(ls "$cache/mingw-src/download/${spec%%=*}_"*.dsc | head -n1)
  dpkg-source -x "$dsc" "$folder" >>"$log" 2>&1 || fail "unpacking $dsc failed (log: $log)"
}

build_brotli() {
  local version=1.0.9-2 stamp=$prefix/.brotli-1.0.9-2
  [[ -f $stamp ]] && return 0
  local src=$cache/mingw-src/brotli-$version build=$cache/mingw-src/brotli-$version-build
  fetch_source "brotli=$version" "$src"
  local log=$cache/mingw-src/build-brotli.log
  if ! (cmake -S "$src" -B "$build" -G Ninja -DCMAKE_SYSTEM_NAME=Windows -DCMAKE_BUILD_TYPE=Release \
          -DCMAKE_C_COMPILER=$triplet-gcc -DBUILD_SHARED_LIBS=OFF -DBROTLI_DISABLE_TESTS=ON &&
        cmake --build "$build" -j "$jobs" --target brotlidec-static brotlienc-static) >"$log" 2>&1; then
    fail "building brotli $version for MinGW failed (log: $log)"
  fi
  cp -r "$src/c/include/brotli" "$prefix/include/"
  cp "$build/libbrotlidec-static.a" "$build/libbrotlienc-static.a" "$build/libbrotlicommon-static.a" "$prefix/lib/"
  touch "$stamp"
}

command -v $triplet-gcc >/dev/null || fail "no $triplet-gcc (apt-get install gcc-mingw-w64-x86-64)"
libraries=("$@")
((${#libraries[@]})) || libraries=(brotli)
for library in "${libraries[@]}"; do
  case $library in
    brotli) build_brotli ;;
    *) fail "unknown library $library" ;;
  esac
done
echo "$prefix"
