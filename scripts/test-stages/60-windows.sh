#!/usr/bin/env bash
# Windows build: cross-builds with MinGW-w64 (scripts/build-windows.sh) and runs the Windows tests under wine64
# in a throwaway wine prefix. Skips, saying why, when the cross compiler or wine64 is not installed.
set -euo pipefail
cd "$(dirname "$0")/../.."

wine=$(command -v wine64 || true)
[[ -n $wine || ! -x /usr/lib/wine/wine64 ]] || wine=/usr/lib/wine/wine64
wineserver=$(command -v wineserver || true)
[[ -n $wineserver || ! -x /usr/lib/wine/wineserver64 ]] || wineserver=/usr/lib/wine/wineserver64
if ! command -v x86_64-w64-mingw32-g++ >/dev/null || [[ -z $wine || -z $wineserver ]]; then
  echo "SKIP 60-windows: needs g++-mingw-w64-x86-64 and wine64 (apt-get install g++-mingw-w64-x86-64 wine64)"
  exit 0
fi

scripts/build-windows.sh
build_dir=${VH_WINDOWS_BUILD_DIR:-build-windows}

prefix=$(mktemp -d "${TMPDIR:-/tmp}/vh-wine.XXXXXX")
export WINEPREFIX=$prefix WINEDEBUG=-all WINEARCH=win64
# No Mono or Gecko installer prompts while the prefix is created.
export WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  timeout 30 "$wineserver" -k >/dev/null 2>&1 || true
  timeout 30 "$wineserver" -w >/dev/null 2>&1 || true
  rm -rf "$prefix"
}
trap cleanup EXIT

timeout 180 "$wine" wineboot --init >/dev/null 2>&1
# One server for the whole run (it ends with the prefix, in cleanup), instead of one per test process.
timeout 30 "$wineserver" -p >/dev/null 2>&1 || true
# The engine test (windows_engine) starts its own HTTPS server on 127.0.0.1 beside wine; see
# tests/windows/downloads/with_scenario_server.sh.
ctest --test-dir "$build_dir" --output-on-failure --timeout 300 -j2
echo "60-windows: ${SECONDS} s"
