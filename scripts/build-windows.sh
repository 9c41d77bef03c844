#!/usr/bin/env bash
# Cross-builds the Windows side (game library, archive reader, platform layer, Windows tests and resources)
# into build-windows/ with Debian's MinGW-w64; the tests then run under wine (scripts/test-stages/60-windows.sh).
#
#   scripts/build-windows.sh            configure (first time) and build
#   VH_WINDOWS_BUILD_DIR=dir scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}

# --- Codec libraries: Debian has no MinGW builds of libbz2, liblzma, libzstd or brotli; they are built once
# from Debian's source packages into a cache outside the tree (zlib comes from libz-mingw-w64-dev).
codec_libs=$(scripts/mingw-codec-libs.sh)
codec_args=(-DVH_WITH_CODEC_LIBS=ON "-DVH_MINGW_LIBS_DIR=$codec_libs")
# --- end of codec libraries

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${codec_args[@]}" >/dev/null
cmake --build "$build_dir" -j2
