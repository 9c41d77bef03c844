#!/usr/bin/env bash
# Cross-builds the Windows side (game library, archive reader, platform layer, Windows tests and resources)
# into build-windows/ with Debian's MinGW-w64; the tests then run under wine (scripts/test-stages/60-windows.sh).
#
#   scripts/build-windows.sh            configure (first time) and build
#   VH_WINDOWS_BUILD_DIR=dir scripts/build-windows.sh
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}
# No MinGW builds of libbz2, liblzma or libzstd exist in Debian: the archive reader leaves those codecs out.
cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DVH_WITH_CODEC_LIBS=OFF >/dev/null
cmake --build "$build_dir" -j2
