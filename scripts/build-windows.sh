#!/usr/bin/env bash
# Cross-builds the Windows side with Debian's MinGW-w64 into build-windows/: the launcher on WebView2
# (varnholt-launcher.exe), the game library, the archive reader, the platform layer, the developer CLI and the
# Windows tests, which run under wine (scripts/test-stages/60-windows.sh). Then packs the launcher:
#
#   build-windows/dist/varnholt-launcher.exe, WebView2Loader.dll
#   build-windows/dist/varnholt-launcher-0.1.0-windows-x64.zip   (both files)
#   build-windows/dist/varnholt-launcher-0.1.0-setup.exe         (the setup program, scripts/make-windows-setup.sh)
#   build-windows/windows-e2e/   test-only: the WebView2 runtime double (WebView2Loader.dll), the launcher built
#                                with a page for the end-to-end stand-in, and a tiny Windows game; never shipped
#
# The Windows page is built into the build folder (page/), for the stand-in at https://localhost:8443 unless
# VH_SITE_ORIGIN says otherwise: wine's WinHTTP checks certificates by DNS name only, so the address names
# localhost, not 127.0.0.1. The end-to-end variant's page (e2e-page/) is for https://localhost:PORT, a port
# chosen at the first build (VH_WINDOWS_E2E_PORT picks it), written to build-windows/windows-e2e/site-origin.
#
#   scripts/build-windows.sh            configure (first time) and build
#   VH_WINDOWS_BUILD_DIR=dir scripts/build-windows.sh
#
# The WebView2 SDK comes from NuGet (scripts/webview2-sdk.sh) and brotli is built from Debian's source
# (scripts/mingw-libs.sh), both into ~/.cache/varnholt. When either cannot be had, the build says so in one
# line and builds everything but the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}
mkdir -p "$build_dir"

webview2_sdk=""
mingw_libs=""
pack_page=""
page_dir=""
e2e_page_dir=""
if webview2_sdk=$(scripts/webview2-sdk.sh) && mingw_libs=$(scripts/mingw-libs.sh brotli); then
  # The page goes into the program by a generator that runs here, on the build machine.
  pack_page=$PWD/$build_dir/host-tools/vh-pack-page
  if [[ ! -x $pack_page || -n $(find src/app/page_pack.cpp src/app/page_pack.hpp src/app/pack_page_main.cpp \
                                   -newer "$pack_page") ]]; then
    mkdir -p "$build_dir/host-tools"
    c++ -std=c++20 -O2 -Isrc src/app/pack_page_main.cpp src/app/page_pack.cpp -lbrotlienc -o "$pack_page"
  fi
  page_dir=$PWD/$build_dir/page
  e2e_page_dir=$PWD/$build_dir/e2e-page
  e2e_origin_file=$build_dir/windows-e2e/site-origin
  mkdir -p "$build_dir/windows-e2e"
  if [[ -n ${VH_WINDOWS_E2E_PORT:-} || ! -s $e2e_origin_file ]]; then
    port=${VH_WINDOWS_E2E_PORT:-$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')}
    echo "https://localhost:$port" >"$e2e_origin_file"
  fi
  (cd ui && VH_SITE_ORIGIN=${VH_SITE_ORIGIN:-https://localhost:8443} npx vite build --logLevel warn --outDir "$page_dir" --emptyOutDir)
  (cd ui && VH_SITE_ORIGIN=$(cat "../$e2e_origin_file") npx vite build --logLevel warn --outDir "$e2e_page_dir" --emptyOutDir)
else
  echo "build-windows: the launcher is left out (see the line above); the rest of the Windows build goes on" >&2
  webview2_sdk=""
  mingw_libs=""
fi

# --- Codec libraries: Debian has no MinGW builds of libbz2, liblzma or libzstd; they are built once from
# Debian's source packages into a cache outside the tree (zlib comes from libz-mingw-w64-dev).
codec_libs=$(scripts/mingw-codec-libs.sh)
codec_args=(-DVH_WITH_CODEC_LIBS=ON "-DVH_MINGW_LIBS_DIR=$codec_libs")
# --- end of codec libraries

cmake -S . -B "$build_dir" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$PWD/cmake/mingw-w64.cmake" \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  "${codec_args[@]}" \
  -DVH_WEBVIEW2_SDK="$webview2_sdk" -DVH_MINGW_LIBS="$mingw_libs" -DVH_PACK_PAGE="$pack_page" \
  ${page_dir:+-DVH_PAGE_DIST="$page_dir"} ${e2e_page_dir:+-DVH_WINDOWS_E2E_PAGE_DIST="$e2e_page_dir"} >/dev/null
cmake --build "$build_dir" -j "${VH_BUILD_JOBS:-2}" ${VH_WINDOWS_TARGETS:+--target $VH_WINDOWS_TARGETS}

launcher=$build_dir/src/app/varnholt-launcher.exe
dist=$build_dir/dist
rm -rf "$dist"
if [[ -n $webview2_sdk && -f $launcher ]]; then
  mkdir -p "$dist"
  # The shipped program carries no debugging information.
  x86_64-w64-mingw32-strip -o "$dist/varnholt-launcher.exe" "$launcher"
  cp "$webview2_sdk/build/native/x64/WebView2Loader.dll" "$dist/"
  python3 - "$dist" <<'PY'
import pathlib, sys, zipfile
dist = pathlib.Path(sys.argv[1])
with zipfile.ZipFile(dist / "varnholt-launcher-0.1.0-windows-x64.zip", "w", zipfile.ZIP_DEFLATED) as archive:
    for name in ("varnholt-launcher.exe", "WebView2Loader.dll"):
        archive.write(dist / name, name)
PY
  echo "build-windows: $dist/varnholt-launcher-0.1.0-windows-x64.zip"
  scripts/make-windows-setup.sh "$dist" "$build_dir/resources/windows/launcher.ico"
fi
